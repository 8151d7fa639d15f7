// File GUIDs of the applications that setup and the start-up menu start from a firmware volume, and the package
// list of the setup strings alone.
#pragma once

#define BIOS_UPDATE_APP_FILE_GUID                                                                                      \
  {                                                                                                                    \
    0xB1DAC9BD, 0x132E, 0x4F9F, {                                                                                      \
      0xB2, 0xCA, 0x14, 0xFD, 0xC6, 0x5B, 0xD6, 0x61                                                                   \
    }                                                                                                                  \
  }
#define DIAGNOSTICS_APP_FILE_GUID                                                                                      \
  {                                                                                                                    \
    0xAF8898C9, 0x9B92, 0x4556, {                                                                                      \
      0x83, 0x18, 0xE4, 0x25, 0xC9, 0xDE, 0x0A, 0x65                                                                   \
    }                                                                                                                  \
  }
#define SETUP_STRINGS_PACKAGE_LIST_GUID                                                                                \
  {                                                                                                                    \
    0xA0A3FEC9, 0xFE9D, 0x4CE7, {                                                                                      \
      0x8D, 0xB4, 0x9C, 0x54, 0xF3, 0xF1, 0x9E, 0x5A                                                                   \
    }                                                                                                                  \
  }

/// The setup application (load option "1": the system-information box, "2": setup), the boot menu (load option
/// 0x01: network options only) and the option-ROM manager.
#define SETUP_UI_APP_FILE_GUID                                                                                         \
  {                                                                                                                    \
    0x96D0626B, 0x71D5, 0x4001, {                                                                                      \
      0xAC, 0x71, 0xE0, 0x5B, 0x10, 0x3B, 0xD4, 0x5D                                                                   \
    }                                                                                                                  \
  }
#define BOOT_MENU_APP_FILE_GUID                                                                                        \
  {                                                                                                                    \
    0xEB6B71C3, 0x0659, 0x4A8A, {                                                                                      \
      0x8A, 0xE1, 0xDA, 0xD2, 0xF5, 0x19, 0x2C, 0x62                                                                   \
    }                                                                                                                  \
  }
#define OPTION_ROM_MANAGER_APP_FILE_GUID                                                                               \
  {                                                                                                                    \
    0xC426C295, 0x9829, 0x441E, {                                                                                      \
      0x93, 0x1E, 0x9C, 0xE3, 0x5E, 0x3F, 0x9F, 0xE6                                                                   \
    }                                                                                                                  \
  }

extern EFI_GUID gBiosUpdateAppFileGuid;
extern EFI_GUID gDiagnosticsAppFileGuid;
extern EFI_GUID gSetupStringsPackageListGuid;
extern EFI_GUID gSetupUiAppFileGuid;
extern EFI_GUID gBootMenuAppFileGuid;
extern EFI_GUID gOptionRomManagerAppFileGuid;

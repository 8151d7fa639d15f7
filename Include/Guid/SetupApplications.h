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

extern EFI_GUID gBiosUpdateAppFileGuid;
extern EFI_GUID gDiagnosticsAppFileGuid;
extern EFI_GUID gSetupStringsPackageListGuid;

// GUIDs around the boot driver: the files it starts or reads from firmware volumes, its string package list, the
// variables it keeps, and the signals it gives or waits for.
#pragma once

/// The start-up menu application.
#define PELLAVINE_FILE_GUID                                                                                            \
  {                                                                                                                    \
    0x9D8243E8, 0x8381, 0x453D, {                                                                                      \
      0xAC, 0xEB, 0xC3, 0x50, 0xEE, 0x77, 0x57, 0xCA                                                                   \
    }                                                                                                                  \
  }
/// The boot driver's string package list (also its module GUID).
#define QUILLABAR_PACKAGE_LIST_GUID                                                                                    \
  {                                                                                                                    \
    0xD77C900D, 0xA1C7, 0x41C5, {                                                                                      \
      0xB9, 0x89, 0x0C, 0x3D, 0x37, 0xFC, 0xA4, 0x32                                                                   \
    }                                                                                                                  \
  }
/// UEFI drivers of docking-station network adapters.
#define DOCK_NIC_DRIVER_FILE_GUID                                                                                      \
  {                                                                                                                    \
    0xA17522AF, 0x9E76, 0x4F11, {                                                                                      \
      0x44, 0xB9, 0x0C, 0x6B, 0x97, 0xB8, 0xF0, 0x95                                                                   \
    }                                                                                                                  \
  }
#define DOCK_NIC_DRIVER2_FILE_GUID                                                                                     \
  {                                                                                                                    \
    0x4EF6D074, 0xCF71, 0x4C60, {                                                                                      \
      0x80, 0x1D, 0x21, 0xE9, 0x66, 0x17, 0xBB, 0xF4                                                                   \
    }                                                                                                                  \
  }
/// The legacy option ROM of the built-in network controller, and the place kept for a docking adapter's ROM.
#define LEGACY_LAN_ROM_FILE_GUID                                                                                       \
  {                                                                                                                    \
    0xC865FBE5, 0x112C, 0xAF43, {                                                                                      \
      0x9F, 0xAE, 0x90, 0x5C, 0x50, 0xEA, 0xB3, 0x8D                                                                   \
    }                                                                                                                  \
  }
#define DOCK_NIC_MATCH_GUID                                                                                            \
  {                                                                                                                    \
    0x70727203, 0x5519, 0x480A, {                                                                                      \
      0xB2, 0x0F, 0xAC, 0x05, 0xD6, 0x44, 0x91, 0xE6                                                                   \
    }                                                                                                                  \
  }
/// The data GUID the boot driver leaves in the boot manager's hook record.
#define PLATFORM_BDS_DATA_GUID                                                                                         \
  {                                                                                                                    \
    0xC358B1F8, 0x8A88, 0x40B6, {                                                                                      \
      0x89, 0xBB, 0x28, 0xEC, 0xD6, 0xED, 0xDB, 0x24                                                                   \
    }                                                                                                                  \
  }
/// Event group signalled before the console's text mode is chosen.
#define CONSOLE_MODE_EVENT_GROUP_GUID                                                                                  \
  {                                                                                                                    \
    0xB441DF87, 0x8D94, 0x4811, {                                                                                      \
      0x85, 0xF7, 0x0F, 0x9A, 0x7B, 0xF8, 0x9D, 0x2A                                                                   \
    }                                                                                                                  \
  }
/// Installed by the boot manager once the consoles may be redirected.
#define CONSOLE_REDIRECT_READY_PROTOCOL_GUID                                                                           \
  {                                                                                                                    \
    0x97D59F89, 0x7B5B, 0x477D, {                                                                                      \
      0x9F, 0xC4, 0x72, 0xB3, 0x06, 0x5B, 0x5A, 0x51                                                                   \
    }                                                                                                                  \
  }
/// Vendor GUID of "ConInBackup" and "ConInModify" while AMT locks the console input.
#define CONSOLE_INPUT_BACKUP_VARIABLE_GUID                                                                             \
  {                                                                                                                    \
    0xD9AAF1E5, 0xCD14, 0x4312, {                                                                                      \
      0x9C, 0xA4, 0x85, 0xC3, 0x0A, 0xDE, 0x43, 0xE8                                                                   \
    }                                                                                                                  \
  }
/// "RestoreBootSettings": secure boot was turned off for a redirected boot and is to be turned on again.
#define RESTORE_BOOT_SETTINGS_VARIABLE_GUID                                                                            \
  {                                                                                                                    \
    0x118B3C6F, 0x98D6, 0x4D05, {                                                                                      \
      0x96, 0xB2, 0x90, 0xE4, 0xCB, 0xB7, 0x40, 0x34                                                                   \
    }                                                                                                                  \
  }
/// "SecureBootEnable", the platform's secure-boot switch (one byte).
#define SECURE_BOOT_ENABLE_VARIABLE_GUID                                                                               \
  {                                                                                                                    \
    0xF0A30BC7, 0xAF08, 0x4556, {                                                                                      \
      0x99, 0xC4, 0x00, 0x10, 0x09, 0xC9, 0x3A, 0x44                                                                   \
    }                                                                                                                  \
  }

extern EFI_GUID gPellavineFileGuid;
extern EFI_GUID gQuillabarPackageListGuid;
extern EFI_GUID gDockNicDriverFileGuid;
extern EFI_GUID gDockNicDriver2FileGuid;
extern EFI_GUID gLegacyLanRomFileGuid;
extern EFI_GUID gDockNicMatchGuid;
extern EFI_GUID gPlatformBdsDataGuid;
extern EFI_GUID gConsoleModeEventGroupGuid;
extern EFI_GUID gConsoleRedirectReadyProtocolGuid;
extern EFI_GUID gConsoleInputBackupVariableGuid;
extern EFI_GUID gRestoreBootSettingsVariableGuid;
extern EFI_GUID gSecureBootEnableVariableGuid;

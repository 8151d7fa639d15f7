// Markers of the setup browser: signals that it installs with no interface and takes away at once (a session
// started, the answers were submitted, the answers were discarded), and the marker whose presence at the first start
// puts the browser and its dialogs on the text console.
#pragma once

#define BROWSER_SESSION_START_SIGNAL_PROTOCOL_GUID                                                                     \
  {                                                                                                                    \
    0x8199DE6A, 0xAB2B, 0x4F6A, {                                                                                      \
      0xAF, 0xC0, 0xA1, 0x97, 0x4F, 0x8A, 0x51, 0xCB                                                                   \
    }                                                                                                                  \
  }
#define BROWSER_SUBMITTED_SIGNAL_PROTOCOL_GUID                                                                         \
  {                                                                                                                    \
    0x24026E90, 0x1D96, 0x4321, {                                                                                      \
      0x97, 0x62, 0xC9, 0x8B, 0x47, 0x9C, 0xBB, 0x26                                                                   \
    }                                                                                                                  \
  }
#define BROWSER_DISCARDED_SIGNAL_PROTOCOL_GUID                                                                         \
  {                                                                                                                    \
    0xB8AA8A00, 0xD5B1, 0x41D0, {                                                                                      \
      0x87, 0x00, 0x99, 0x63, 0x4C, 0xF7, 0xB8, 0x63                                                                   \
    }                                                                                                                  \
  }
#define TEXT_MODE_UI_PROTOCOL_GUID                                                                                     \
  {                                                                                                                    \
    0x1EB375B8, 0x384D, 0x4393, {                                                                                      \
      0x80, 0x1B, 0xA4, 0x89, 0xFF, 0x92, 0xEC, 0x23                                                                   \
    }                                                                                                                  \
  }
/// Vendor of the one-byte variable F10_COLD_BOOT_ON_EXIT, read just before the browser resets the machine.
#define COLD_BOOT_ON_EXIT_VARIABLE_GUID                                                                                \
  {                                                                                                                    \
    0x5C2C2907, 0x4208, 0x44EA, {                                                                                      \
      0xAE, 0xCB, 0x22, 0xDE, 0xCF, 0x54, 0x99, 0x6F                                                                   \
    }                                                                                                                  \
  }

extern EFI_GUID gBrowserSessionStartSignalProtocolGuid;
extern EFI_GUID gBrowserSubmittedSignalProtocolGuid;
extern EFI_GUID gBrowserDiscardedSignalProtocolGuid;
extern EFI_GUID gTextModeUiProtocolGuid;
extern EFI_GUID gColdBootOnExitVariableGuid;

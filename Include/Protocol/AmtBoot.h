// The boot driver's AMT interface: the management engine's remote-boot state and requests, the AMT hot keys and
// the ASF watchdog, for the platform boot manager's hooks and the start-up menu.
#pragma once

#include <Protocol/SimpleTextInEx.h>

#define AMT_BOOT_PROTOCOL_GUID                                                                                         \
  {                                                                                                                    \
    0x919383DE, 0xEBAC, 0x4924, {                                                                                      \
      0x01, 0x94, 0x52, 0x59, 0xE0, 0x0D, 0x65, 0x7A                                                                   \
    }                                                                                                                  \
  }

/// A marker with no interface: while it is installed, the setup browser and its dialogs use the text console.
#define TEXT_MODE_UI_PROTOCOL_GUID                                                                                     \
  {                                                                                                                    \
    0x1EB375B8, 0x384D, 0x4393, {                                                                                      \
      0x80, 0x1B, 0xA4, 0x89, 0xFF, 0x92, 0xEC, 0x23                                                                   \
    }                                                                                                                  \
  }

/// AmtBootGet queries.
#define AMT_BOOT_GET_TERMINAL_PATH 1 ///< InOut: EFI_DEVICE_PATH_PROTOCOL ** receives the SOL terminal path
#define AMT_BOOT_GET_BOOT_OPTIONS 2  ///< InOut: UINT16 * receives the ASF record's boot-option bits
#define AMT_BOOT_GET_IS_SOL_DEVICE 3 ///< InOut: EFI_HANDLE in, BOOLEAN out (the handle is the SOL controller)

/// AmtBootSet actions.
#define AMT_BOOT_SET_BIOS_WATCHDOG 1
#define AMT_BOOT_SET_STOP_WATCHDOG 2
#define AMT_BOOT_SET_TEXT_MODE_UI 3
#define AMT_BOOT_SET_OS_WATCHDOG 4

typedef EFI_STATUS(EFIAPI *AMT_BOOT_INIT)(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
typedef BOOLEAN(EFIAPI *AMT_BOOT_GET)(IN UINTN Type, IN OUT VOID *InOut);
typedef BOOLEAN(EFIAPI *AMT_BOOT_SET)(IN UINTN Type);
typedef BOOLEAN(EFIAPI *AMT_BOOT_QUERY)(VOID);
typedef EFI_STATUS(EFIAPI *AMT_BOOT_PROCESS_ASF_BOOT)(VOID);
typedef EFI_STATUS(EFIAPI *AMT_BOOT_GET_HOT_KEY_PROMPT)(IN OUT UINTN *Index, OUT CHAR16 **Prompt);
typedef EFI_STATUS(EFIAPI *AMT_BOOT_HOT_KEY_PRESSED)(IN EFI_KEY_DATA *Key);
typedef EFI_STATUS(EFIAPI *AMT_BOOT_GET_HOT_KEY_LIST)(OUT UINTN *Count, OUT EFI_KEY_DATA **Keys);

typedef struct {
  AMT_BOOT_INIT               AmtBootInit; ///< refreshes the cached AMT state
  AMT_BOOT_GET                AmtBootGet;
  AMT_BOOT_SET                AmtBootSet;
  AMT_BOOT_QUERY              AmtBootBootOptionsPresent; ///< an ASF boot request is pending
  AMT_BOOT_QUERY              AmtBootIsIdeRedirectionEnabled;
  AMT_BOOT_QUERY              AmtBootIsPowerOnMenuRequested;
  AMT_BOOT_QUERY              AmtBootIsBootPauseRequested;
  AMT_BOOT_QUERY              AmtBootIsRemoteControlActive;
  AMT_BOOT_QUERY              AmtBootQuery8;
  AMT_BOOT_QUERY              AmtBootIsConsoleInputLocked;
  AMT_BOOT_QUERY              AmtBootIsSolActive;
  AMT_BOOT_PROCESS_ASF_BOOT   AmtBootProcessAsfBoot;
  AMT_BOOT_GET_HOT_KEY_PROMPT AmtBootGetHotKeyPrompt; ///< the prompt is static: not to be freed
  AMT_BOOT_HOT_KEY_PRESSED    AmtBootHotKeyPressed;
  AMT_BOOT_GET_HOT_KEY_LIST   AmtBootGetHotKeyList; ///< the caller frees the list
} AMT_BOOT_PROTOCOL;

extern EFI_GUID gAmtBootProtocolGuid;
extern EFI_GUID gTextModeUiProtocolGuid;

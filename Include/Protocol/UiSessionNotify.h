// Told when a module of the boot manager starts and ends drawing its own user interface.
#pragma once

#define UI_SESSION_NOTIFY_PROTOCOL_GUID                                                                                \
  {                                                                                                                    \
    0x73C12846, 0x1516, 0x4EF7, {                                                                                      \
      0xB0, 0x03, 0xE0, 0x69, 0x33, 0x24, 0x90, 0x2E                                                                   \
    }                                                                                                                  \
  }

/// Caller is the file GUID of the module that begins or ends its session.
typedef EFI_STATUS(EFIAPI *UI_SESSION_NOTIFY)(IN CONST EFI_GUID *Caller);

typedef struct {
  UI_SESSION_NOTIFY Begin;
  UI_SESSION_NOTIFY End;
} UI_SESSION_NOTIFY_PROTOCOL;

extern EFI_GUID gUiSessionNotifyProtocolGuid;

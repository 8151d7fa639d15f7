// The platform's audio alert. The members take no arguments; the dialogs sound the third.
#pragma once

#define BEEP_PROTOCOL_GUID                                                                                             \
  {                                                                                                                    \
    0xB4E3E727, 0xA140, 0x4F8E, {                                                                                      \
      0xBC, 0xD5, 0x2D, 0x71, 0xD3, 0xDD, 0x52, 0x41                                                                   \
    }                                                                                                                  \
  }

typedef VOID(EFIAPI *BEEP_SOUND)(VOID);

typedef struct {
  BEEP_SOUND Short;
  BEEP_SOUND Long;
  BEEP_SOUND Alert;
} BEEP_PROTOCOL;

extern EFI_GUID gBeepProtocolGuid;

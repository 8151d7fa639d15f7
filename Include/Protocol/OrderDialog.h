// A list dialog in which the user picks one entry; it is called again until it decides.
#pragma once

#include <Protocol/Dialog.h>

#define ORDER_DIALOG_PROTOCOL_GUID                                                                                     \
  {                                                                                                                    \
    0xF66B5D32, 0x5D22, 0x4C7F, {                                                                                      \
      0x9B, 0xD0, 0xDE, 0xEB, 0x17, 0x48, 0x94, 0x2B                                                                   \
    }                                                                                                                  \
  }

/// EFI_SUCCESS with *Value = Options[*Selected].Value once chosen; EFI_ABORTED after Esc; EFI_NOT_STARTED in
/// graphics mode when the pending input did not decide (*Selected keeps the position between calls).
typedef EFI_STATUS(EFIAPI *ORDER_DIALOG_SHOW)(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                              IN DialogOption **Options, IN DialogLine **LinesAfter,
                                              IN OUT UINT16 *Selected, OUT UINT64 *Value, IN BOOLEAN DrawCursor);

typedef struct {
  ORDER_DIALOG_SHOW ShowOrderDialog;
} ORDER_DIALOG_PROTOCOL;

extern EFI_GUID gOrderDialogProtocolGuid;

// The browser's dialogs as the rest of the driver sees them: the two interfaces the driver installs for the whole
// platform (the dialog services and the order dialog), and the help bubble that statements and the general help
// show. The dialogs start the browser's screen through the installed session interface, as any module would.
#pragma once

#include <Cpp/Edk2Dxe.h>

extern "C" {
#include <Protocol/Dialog.h>
#include <Protocol/OrderDialog.h>
}

/// The dialog services, ready to be installed under gDialogProtocolGuid.
extern DIALOG_PROTOCOL gDialogInterface;
/// The order dialog, ready to be installed under gOrderDialogProtocolGuid.
extern ORDER_DIALOG_PROTOCOL gOrderDialogInterface;

/// The help bubble. With a title and a non-zero anchor it points at the anchor (a statement's help mark);
/// without a title the screen behind it is darkened and it is centred (the general help). It waits for Esc, Enter
/// or its close button, and leaves the back buffer as it was: the caller redraws. Nothing in text mode, or when
/// Text is NULL or only spaces.
EFI_STATUS ShowHelpText(CHAR16 *Title, CHAR16 *Text, UINT32 AnchorX, UINT32 AnchorY);

/// The caption of the help bubble's close button: the session points it at its browser string, which it may replace
/// when the language changes. While it (or the string) is NULL the button shows "***".
extern CHAR16 **gHelpCloseCaption;

// The browser's dialogs as the rest of the driver sees them: the two interfaces the driver installs for the whole
// platform (the dialog services and the order dialog), the help bubble that statements and the general help show,
// and the one hook through which the dialogs ask the session to prepare the screen.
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

/// The session's start, which the dialogs call before they draw: Full FALSE readies fonts, strings and the
/// screen; TRUE also loads the form sets (the system-information box shows one of their forms). The session sets
/// it before it installs the interfaces; while it is NULL the dialogs use the screen as they find it.
using DialogBrowserStart = EFI_STATUS (*)(BOOLEAN Full);
extern DialogBrowserStart gDialogBrowserStart;

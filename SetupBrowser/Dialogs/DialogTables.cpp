// The interfaces the driver installs: the dialog services in their slot order, and the order dialog.
#include "Dialogs.h"

namespace {

/// The slot the form browser's SendForm once had: nothing is sent to a form from here.
EFI_STATUS EFIAPI NotSupported() {
  return EFI_UNSUPPORTED;
}

} // namespace

DIALOG_PROTOCOL gDialogInterface = {
    ShowInfoBox,  ShowSystemInfoBox, ShowMessageBoxTimeout, ShowMessageBox, ShowInputBox,
    NotSupported, ShowPopupList,     ShowPasswordBox,       ShowInputBoxEx, ShowMenuBox,
    ShowDialog,   ShowInputField,    ShowInputFieldEx,
};

ORDER_DIALOG_PROTOCOL gOrderDialogInterface = {ShowOrderDialog};

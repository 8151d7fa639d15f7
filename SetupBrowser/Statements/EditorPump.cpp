// The editors' input in the firmware: the browser's input pump, with its pointer reports handed to the editors as
// they are, so that they can follow hover and clicks on their own fields, lists and widgets. The library's
// constructor makes it the editors' reader; host tests point the reader at scripts instead.
#include "StatementKinds.h"

#include "../Include/BrowserInput.h"

namespace {

/// A key that came in the same report as a pointer event waits for the next read.
EFI_INPUT_KEY mPendingKey;
BOOLEAN       mKeyPending = FALSE;

} // namespace

EFI_STATUS ReadEditorInputFromPump(EditorInput *Input) {
  if (Input == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Input = {};
  if (mKeyPending) {
    mKeyPending = FALSE;
    Input->Key  = mPendingKey;
    return EFI_SUCCESS;
  }
  UiImage *Screen  = gScreen != nullptr && gScreen->Screen.Pixels != nullptr ? &gScreen->Screen : nullptr;
  BOOLEAN  Started = FALSE;
  if (!gBrowserTextMode && Screen != nullptr) {
    Started = StartPointerSession(Screen, FALSE);
  }
  Qz::ScopeGuard End([&] {
    if (Started) {
      EndPointerSession();
    }
  });
  InputReport    Report{};
  EFI_STATUS     Status = WaitForInput(Screen, Screen != nullptr ? &gScreen->PickScreen : nullptr, &Report);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!Report.HasPointer) {
    Input->Key = Report.Key;
    return EFI_SUCCESS;
  }
  Input->IsPointer = TRUE;
  Input->X         = static_cast<INT64>(Report.Pointer.X);
  Input->Y         = static_cast<INT64>(Report.Pointer.Y);
  Input->LeftClick = Report.Pointer.LeftClick;
  if (Report.HasKey) {
    mPendingKey = Report.Key;
    mKeyPending = TRUE;
  }
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI BrowserStatementsLibConstructor(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *) {
  gReadEditorInput = ReadEditorInputFromPump;
  return EFI_SUCCESS;
}

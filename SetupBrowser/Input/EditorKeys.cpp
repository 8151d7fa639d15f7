// The editors' keys: the keyboard through the pump, and clicks on the editor's widgets as the keys they stand for.
// The triangles lie side by side just left of Accept (the up one on the left), the buttons where the editor drew
// them; the widgets are hit by their rectangles, since the editor's screen paints no picks.
#include "../Include/BrowserInput.h"

namespace {

constexpr INT64 WidgetGap = 5;

bool Inside(UINT64 X, UINT64 Y, INT64 Left, INT64 Top, UINT32 Width, UINT32 Height) {
  return Width != 0 && Height != 0 && static_cast<INT64>(X) >= Left && static_cast<INT64>(X) < Left + Width &&
         static_cast<INT64>(Y) >= Top && static_cast<INT64>(Y) < Top + Height;
}

/// The key a click at (X, Y) on the editor's widgets stands for; FALSE when it hit none.
BOOLEAN WidgetKey(UINT64 X, UINT64 Y, EFI_INPUT_KEY *Key) {
  const BrowserScreen &Screen = *gScreen;
  const UiImage       &Accept = Screen.Accept.Images[WidgetNormal];
  const UiImage       &Cancel = Screen.Cancel.Images[WidgetNormal];
  const UiImage       &Up     = Screen.TrianglePieces[0];
  const UiImage       &Down   = Screen.TrianglePieces[1];
  INT64                UpLeft = Screen.Accept.X - WidgetGap - Down.Width - Up.Width;
  *Key                        = {};
  if (Inside(X, Y, Screen.Accept.X, Screen.Accept.Y, Accept.Width, Accept.Height)) {
    Key->UnicodeChar = CHAR_CARRIAGE_RETURN;
  } else if (Inside(X, Y, Screen.Cancel.X, Screen.Cancel.Y, Cancel.Width, Cancel.Height)) {
    Key->ScanCode = SCAN_ESC;
  } else if (Inside(X, Y, UpLeft, Screen.Accept.Y, Up.Width, Up.Height)) {
    Key->ScanCode = SCAN_UP;
  } else if (Inside(X, Y, UpLeft + Up.Width, Screen.Accept.Y, Down.Width, Down.Height)) {
    Key->ScanCode = SCAN_DOWN;
  } else {
    return FALSE;
  }
  return TRUE;
}

} // namespace

EFI_STATUS ReadEditorKey(EFI_INPUT_KEY *Key) {
  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Started = FALSE;
  if (!gBrowserTextMode && gScreen != nullptr && gScreen->Screen.Pixels != nullptr) {
    Started = StartPointerSession(&gScreen->Screen, FALSE);
  }
  Qz::ScopeGuard End([&] {
    if (Started) {
      EndPointerSession();
    }
  });
  for (;;) {
    InputReport Report{};
    UiImage    *Screen = gScreen != nullptr && gScreen->Screen.Pixels != nullptr ? &gScreen->Screen : nullptr;
    EFI_STATUS  Status = WaitForInput(Screen, Screen != nullptr ? &gScreen->PickScreen : nullptr, &Report);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Report.HasPointer && Report.Pointer.LeftClick && Screen != nullptr &&
        WidgetKey(Report.Pointer.X, Report.Pointer.Y, Key)) {
      return EFI_SUCCESS;
    }
    if (Report.HasKey) {
      *Key = Report.Key;
      return EFI_SUCCESS;
    }
  }
}

// The in-place editors' screen: the screen dimmed once when the edit starts, the statement in its selected state
// at its place, beside its value the arrow pair (up on the left half, down on the right) and the Accept and Cancel
// buttons, and the editor's help lines at the client area's left under them. The editors read their input here
// too: keys, and pointer reports that they hit-test against these widgets.
#include "StatementKinds.h"

extern "C" {
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/BrowserStrings.h>
}

namespace {

constexpr UINT32 WidgetGap   = 5;
constexpr UINT32 ValueGap    = 10;
constexpr UINT32 HelpGap     = 4;
constexpr UINT32 HelpPadding = 3;
constexpr UINT32 MidGrey     = 0x80808080; ///< every byte 0x80, alpha included

constexpr UINTN BrowserStringsSize = sizeof(BROWSER_STRINGS_PROTOCOL);

bool Contains(const ScreenRect &Rect, INT64 X, INT64 Y) {
  return X >= Rect.X && Y >= Rect.Y && X < INT64{Rect.X} + Rect.Width && Y < INT64{Rect.Y} + Rect.Height;
}

INT64 StatementTop(const StatementRecord *Statement) {
  return INT64{ClientRect.Y} + Statement->Row - gScreen->Scroll.ScrollOffset;
}

const UiImage &ButtonImage(const ScreenWidget &Widget, bool Hovered) {
  const UiImage &Hover = Widget.Images[WidgetHover];
  return Hovered && Hover.Pixels != nullptr ? Hover : Widget.Images[WidgetNormal];
}

} // namespace

VOID DrawStatementRows(UiImage *Target, const StatementRecord *Statement, const UiImage &Image) {
  if (gScreen == nullptr || Target == nullptr || Statement == nullptr) {
    return;
  }
  INT64 Top   = StatementTop(Statement);
  INT64 First = MAX(Top, INT64{ClientRect.Y});
  INT64 Last  = MIN(Top + Image.Height, INT64{ClientRect.Y} + ClientRect.Height);
  if (First < Last) {
    BltImageRows(Target, &Image, static_cast<UINT32>(First - Top), static_cast<UINT32>(Last - First),
                 static_cast<UINT32>(First), ClientRect.X);
  }
}

EFI_STATUS ReadEditorInput(EditorInput *Input) {
  if (Input == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Input = {};
  if (gReadEditorInput != nullptr) {
    return gReadEditorInput(Input);
  }
  if (gReadEditorKey != nullptr) {
    return gReadEditorKey(&Input->Key);
  }
  return EFI_NOT_READY;
}

BOOLEAN EditorInputAvailable() {
  return gReadEditorInput != nullptr || gReadEditorKey != nullptr;
}

CHAR16 *LoadBrowserString(UINTN Offset) {
  VOID *Record = nullptr;
  if (gBS == nullptr || Offset + sizeof(EFI_STRING_ID) > BrowserStringsSize || Offset < sizeof(EFI_HII_HANDLE) ||
      EFI_ERROR(gBS->LocateProtocol(&gBrowserStringsProtocolGuid, nullptr, &Record)) || Record == nullptr) {
    return nullptr;
  }
  // The record is packed: its fields are copied out, never referenced.
  EFI_HII_HANDLE Handle = nullptr;
  EFI_STRING_ID  Id     = 0;
  CopyMem(&Handle, Record, sizeof Handle);
  CopyMem(&Id, static_cast<UINT8 *>(Record) + Offset, sizeof Id);
  CHAR16 *Text = nullptr;
  if (Handle != nullptr && Id != 0) {
    RefreshHiiString(Handle, Id, &Text);
  }
  return Text;
}

EFI_STATUS BuildDimmedScreen(UiImage *Dimmed) {
  if (Dimmed == nullptr || gScreen == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The screen made opaque, grayed (which halves its alpha) and blended onto mid-grey.
  StatementImages Work{};
  EFI_STATUS      Status = CopyImage(&Work.Normal, &gScreen->Screen);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Pixels = UINTN{Work.Normal.Height} * Work.Normal.Width;
  for (UINTN Index = 0; Index < Pixels; ++Index) {
    Work.Normal.Pixels[Index].Reserved = 0xFF;
  }
  Status = MakeGrayedImage(&Work);
  if (!EFI_ERROR(Status)) {
    Status = AllocateImage(Dimmed, Work.Normal.Height, Work.Normal.Width);
  }
  if (!EFI_ERROR(Status)) {
    FillImage(Dimmed, MidGrey);
    AlphaBlitImage(Dimmed, &Work.Grayed, 0, 0);
  }
  FreeImage(&Work.Normal);
  FreeImage(&Work.Grayed);
  return Status;
}

BOOLEAN OpenEditorScreen(EditorScreen *Editor) {
  *Editor = {};
  if (gBrowserTextMode || gScreen == nullptr) {
    return FALSE;
  }
  if (EFI_ERROR(CopyImage(&Editor->Under, &gScreen->Screen)) || EFI_ERROR(BuildDimmedScreen(&Editor->Dimmed))) {
    FreeImage(&Editor->Under);
    FreeImage(&Editor->Dimmed);
    return FALSE;
  }
  Editor->Open   = TRUE;
  Editor->Arrows = TRUE;
  return TRUE;
}

VOID SetEditorHelp(EditorScreen *Editor, std::initializer_list<UINTN> Offsets) {
  UINTN Line = 0;
  for (UINTN Offset : Offsets) {
    if (Line == EditorHelpLines) {
      break;
    }
    TextLabel &Label = Editor->Help[Line++];
    CHAR16    *Text  = LoadBrowserString(Offset);
    if (Label.Text == nullptr || Text == nullptr || StrCmp(Label.Text, Text) != 0) {
      FreeTextLabel(&Label);
      if (Text != nullptr && Editor->Open && !EFI_ERROR(SetLabelText(&Label, Text))) {
        RenderLabel(&Label, StateColours(StateSelected));
      }
    }
    if (Text != nullptr) {
      FreePool(Text);
    }
  }
  for (; Line < EditorHelpLines; ++Line) {
    FreeTextLabel(&Editor->Help[Line]);
  }
}

VOID CloseEditorScreen(EditorScreen *Editor) {
  if (Editor->Open && gScreen != nullptr) {
    // What lay under the editor comes back before the statement shows its new value.
    BltImage(&gScreen->Screen, &Editor->Under, 0, 0);
  }
  FreeImage(&Editor->Under);
  FreeImage(&Editor->Dimmed);
  for (TextLabel &Label : Editor->Help) {
    FreeTextLabel(&Label);
  }
  *Editor = {};
}

VOID DrawEditorScreen(EditorScreen *Editor, const StatementRecord *Statement, UINT32 ValueRight, UINT32 ValueRow) {
  if (Editor == nullptr || !Editor->Open || gScreen == nullptr || Statement == nullptr) {
    return;
  }
  BltImage(&gScreen->Screen, &Editor->Dimmed, 0, 0);
  const UiImage &Shown = Statement->Images.Selected;
  DrawStatementRows(&gScreen->Screen, Statement, Shown);

  // The arrow pair and the buttons in a row from just right of the value; above the statement when they would
  // leave the screen's bottom.
  const UiImage &Up     = gScreen->TrianglePieces[0];
  const UiImage &Down   = gScreen->TrianglePieces[1];
  const UiImage &Accept = ButtonImage(gScreen->Accept, Editor->Hover == EditorWidget::Accept);
  const UiImage &Cancel = ButtonImage(gScreen->Cancel, Editor->Hover == EditorWidget::Cancel);
  UINT32         Height = MAX(MAX(Up.Height, Down.Height), MAX(Accept.Height, Cancel.Height));
  INT64          Top    = StatementTop(Statement);
  INT64          Y      = Top + ValueRow;
  if (Y + Height > gScreen->Screen.Height) {
    Y = Top - Height;
  }
  UINT32 Row        = static_cast<UINT32>(MAX(Y, INT64{0}));
  UINT32 X          = ClientRect.X + ValueRight + ValueGap;
  Editor->ArrowPair = {};
  if (Editor->Arrows) {
    Editor->ArrowPair = {static_cast<INT32>(X), static_cast<INT32>(Row), Up.Width + Down.Width, Height};
    AlphaBlitImage(&gScreen->Screen, &Up, Row + (Height - Up.Height) / 2, X);
    AlphaBlitImage(&gScreen->Screen, &Down, Row + (Height - Down.Height) / 2, X + Up.Width);
    X += Up.Width + Down.Width + WidgetGap;
  }
  Editor->AcceptRect = {static_cast<INT32>(X), static_cast<INT32>(Row), Accept.Width, Accept.Height};
  gScreen->Accept.X  = Editor->AcceptRect.X;
  gScreen->Accept.Y  = Editor->AcceptRect.Y;
  AlphaBlitImage(&gScreen->Screen, &Accept, Row, X);
  X += Accept.Width + WidgetGap;
  Editor->CancelRect = {static_cast<INT32>(X), static_cast<INT32>(Row), Cancel.Width, Cancel.Height};
  gScreen->Cancel.X  = Editor->CancelRect.X;
  gScreen->Cancel.Y  = Editor->CancelRect.Y;
  AlphaBlitImage(&gScreen->Screen, &Cancel, Row, X);

  // The help lines at the client area's left, under the widgets and the statement, or over both when there is no
  // room below.
  // They stand on a band of the client area's width, so that they cover whole lines of what lies beneath.
  UINT32 HelpHeight = 0;
  for (const TextLabel &Label : Editor->Help) {
    HelpHeight += Label.Image.Height;
  }
  if (HelpHeight != 0) {
    UINT32 Band  = HelpHeight + 2 * HelpPadding;
    INT64  Below = MAX(INT64{Row} + Height, Top + Shown.Height) + HelpGap;
    INT64  Above = MIN(INT64{Row}, Top) - HelpGap - Band;
    INT64  Line  = Below + Band <= gScreen->Screen.Height ? Below : MAX(Above, INT64{0});
    FillImageRect(&gScreen->Screen, static_cast<UINT32>(Line), ClientRect.X, Band, ClientRect.Width,
                  StateColours(StateSelected).Background);
    Line += HelpPadding;
    for (const TextLabel &Label : Editor->Help) {
      BltImage(&gScreen->Screen, &Label.Image, static_cast<UINT32>(Line), ClientRect.X + HelpPadding);
      Line += Label.Image.Height;
    }
  }
  PresentScreen(TRUE);
}

EditorWidget EditorWidgetAt(const EditorScreen &Editor, INT64 X, INT64 Y) {
  if (!Editor.Open) {
    return EditorWidget::None;
  }
  if (Editor.Arrows && Contains(Editor.ArrowPair, X, Y)) {
    return X < INT64{Editor.ArrowPair.X} + Editor.ArrowPair.Width / 2 ? EditorWidget::Up : EditorWidget::Down;
  }
  if (Contains(Editor.AcceptRect, X, Y)) {
    return EditorWidget::Accept;
  }
  if (Contains(Editor.CancelRect, X, Y)) {
    return EditorWidget::Cancel;
  }
  return EditorWidget::None;
}

BOOLEAN FollowEditorPointer(EditorScreen *Editor, const EditorInput &Input, EFI_INPUT_KEY *Key) {
  *Key = {};
  if (!Input.IsPointer) {
    return FALSE;
  }
  EditorWidget Under = EditorWidgetAt(*Editor, Input.X, Input.Y);
  // Only the buttons have hover images.
  EditorWidget Hover   = Under == EditorWidget::Accept || Under == EditorWidget::Cancel ? Under : EditorWidget::None;
  BOOLEAN      Changed = Hover != Editor->Hover;
  Editor->Hover        = Hover;
  if (Input.LeftClick) {
    switch (Under) {
      case EditorWidget::Up:
        Key->ScanCode = SCAN_UP;
        break;
      case EditorWidget::Down:
        Key->ScanCode = SCAN_DOWN;
        break;
      case EditorWidget::Accept:
        Key->UnicodeChar = CHAR_CARRIAGE_RETURN;
        break;
      case EditorWidget::Cancel:
        Key->ScanCode = SCAN_ESC;
        break;
      case EditorWidget::None:
        break;
    }
  }
  return Changed;
}

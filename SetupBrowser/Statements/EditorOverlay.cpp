// The in-place editors' screen: the screen dimmed once when the edit starts, the statement in its selected state
// at its place, and beside its value the arrow pair (up on the left half, down on the right) and the Accept and
// Cancel buttons, whose places the pointer code reads from the screen's widgets.
#include "StatementKinds.h"

namespace {

constexpr UINT32 WidgetGap = 5;
constexpr UINT32 ValueGap  = 10;
constexpr UINT32 MidGrey   = 0x80808080; ///< every byte 0x80, alpha included

/// The rows of the statement's image that lie inside the client area, drawn onto the screen.
VOID DrawStatementOnScreen(const StatementRecord *Statement, const UiImage &Image) {
  INT64 Top   = INT64{ClientRect.Y} + Statement->Row - gScreen->Scroll.ScrollOffset;
  INT64 First = MAX(Top, INT64{ClientRect.Y});
  INT64 Last  = MIN(Top + Image.Height, INT64{ClientRect.Y} + ClientRect.Height);
  if (First < Last) {
    BltImageRows(&gScreen->Screen, &Image, static_cast<UINT32>(First - Top), static_cast<UINT32>(Last - First),
                 static_cast<UINT32>(First), ClientRect.X);
  }
}

} // namespace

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

VOID DrawEditorScreen(const UiImage &Dimmed, const StatementRecord *Statement, UINT32 ValueRight, UINT32 ValueRow) {
  if (gScreen == nullptr || Statement == nullptr) {
    return;
  }
  BltImage(&gScreen->Screen, &Dimmed, 0, 0);
  DrawStatementOnScreen(Statement, Statement->Images.Selected);

  // The arrow pair and the buttons in a row from just right of the value; above the statement's row when they
  // would leave the screen's bottom.
  const UiImage &Up     = gScreen->TrianglePieces[0];
  const UiImage &Down   = gScreen->TrianglePieces[1];
  const UiImage &Accept = gScreen->Accept.Images[WidgetNormal];
  const UiImage &Cancel = gScreen->Cancel.Images[WidgetNormal];
  UINT32         Height = MAX(MAX(Up.Height, Down.Height), MAX(Accept.Height, Cancel.Height));
  INT64          Y      = INT64{ClientRect.Y} + Statement->Row - gScreen->Scroll.ScrollOffset + ValueRow;
  if (Y + Height > gScreen->Screen.Height) {
    Y = INT64{ClientRect.Y} + Statement->Row - gScreen->Scroll.ScrollOffset - Height;
  }
  UINT32 Top = static_cast<UINT32>(MAX(Y, INT64{0}));
  UINT32 X   = ClientRect.X + ValueRight + ValueGap;
  AlphaBlitImage(&gScreen->Screen, &Up, Top, X);
  AlphaBlitImage(&gScreen->Screen, &Down, Top, X + Up.Width);
  X += Up.Width + Down.Width + WidgetGap;
  gScreen->Accept.X = static_cast<INT32>(X);
  gScreen->Accept.Y = static_cast<INT32>(Top);
  AlphaBlitImage(&gScreen->Screen, &Accept, Top, X);
  X += Accept.Width + WidgetGap;
  gScreen->Cancel.X = static_cast<INT32>(X);
  gScreen->Cancel.Y = static_cast<INT32>(Top);
  AlphaBlitImage(&gScreen->Screen, &Cancel, Top, X);
  PresentScreen(TRUE);
}

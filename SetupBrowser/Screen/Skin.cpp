// Loads the skin pictures into the screen record: pictures of several parts are cut into their parts, and the
// pictures that sit beside a line of text are grown to the line's height.
#include "../Include/BrowserScreen.h"
#include "../Include/SkinPictures.h"
#include "Screen.h"

namespace {

/// A loaded picture, freed with its scope.
class LoadedPicture {
public:
  LoadedPicture(SkinPictureId Picture, SkinPictureId Mask = SkinPictureId::Count) {
    const SkinPicture &Bmp = SkinPictureOf(Picture);
    if (Mask == SkinPictureId::Count) {
      LoadBmpImage(&mImage, Bmp.Bmp, Bmp.Size);
    } else {
      const SkinPicture &MaskBmp = SkinPictureOf(Mask);
      LoadBmpWithMask(&mImage, Bmp.Bmp, Bmp.Size, MaskBmp.Bmp, MaskBmp.Size);
    }
  }
  LoadedPicture(const LoadedPicture &)            = delete;
  LoadedPicture &operator=(const LoadedPicture &) = delete;
  ~LoadedPicture() { FreeImageRecord(mImage); }

  const UiImage *operator->() const { return mImage != nullptr ? mImage : &mEmpty; }
  const UiImage *Get() const { return mImage != nullptr ? mImage : &mEmpty; }

  /// Out = the rows Row to Row + Rows - 1, or the columns Column to Column + Columns - 1.
  EFI_STATUS Rows(UiImage *Out, UINT32 Row, UINT32 Count) const {
    EFI_STATUS Status = AllocateImage(Out, Count, Get()->Width);
    return EFI_ERROR(Status) ? Status : CopyImageRect(Out, Get(), Row, 0);
  }
  EFI_STATUS Columns(UiImage *Out, UINT32 Column, UINT32 Count) const {
    EFI_STATUS Status = AllocateImage(Out, Get()->Height, Count);
    return EFI_ERROR(Status) ? Status : CopyImageRect(Out, Get(), 0, Column);
  }

private:
  UiImage *mImage = nullptr;
  UiImage  mEmpty{};
};

/// The REF arrow: the arrow is the frame's left edge, its last two rows the bottom-left corner, and an underline
/// of two opaque rows over three clear ones the bottom edge.
EFI_STATUS LoadRefArrow(SkinPictureId Picture, UINT32 Underline, UiImage (&Pieces)[3], FramePieces *Frame,
                        UINT32 LineHeight) {
  LoadedPicture Arrow(Picture);
  UINT32        Height = Arrow->Height;
  UINT32        Lower  = MIN(Height, 2U);
  EFI_STATUS    Status = Arrow.Rows(&Pieces[0], 0, Height - Lower);
  if (!EFI_ERROR(Status)) {
    Status = Arrow.Rows(&Pieces[1], Height - Lower, Lower);
  }
  if (!EFI_ERROR(Status)) {
    Status = AllocateImage(&Pieces[2], 5, 1);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FillImageRect(&Pieces[2], 0, 0, 2, 1, Underline);
  GrowImageHeightBottom(&Pieces[0], LineHeight);
  *Frame            = {};
  Frame->LeftEdge   = &Pieces[0];
  Frame->BottomLeft = &Pieces[1];
  Frame->BottomEdge = &Pieces[2];
  return EFI_SUCCESS;
}

/// A picture of several equal bands, one above the other.
EFI_STATUS CutBand(const LoadedPicture &Picture, UINT32 Band, UINT32 BandHeight, UiImage *Out) {
  return Picture.Rows(Out, Band * BandHeight, BandHeight);
}

} // namespace

EFI_STATUS LoadSkin(BrowserScreen *Screen) {
  const UINT32 LineHeight = TextLineHeight();

  LoadedPicture Accent(SkinPictureId::AccentBlock);
  CopyImage(&Screen->AccentBlock, Accent.Get());
  LoadedPicture Frame(SkinPictureId::InputFrame);
  CopyImage(&Screen->InputFrame, Frame.Get());
  LoadedPicture ProgressOn(SkinPictureId::ProgressOn);
  CopyImage(&Screen->ProgressOn, ProgressOn.Get());
  LoadedPicture ProgressOff(SkinPictureId::ProgressOff);
  CopyImage(&Screen->ProgressOff, ProgressOff.Get());

  LoadedPicture Icons(SkinPictureId::HelpIcons, SkinPictureId::HelpIconsMask);
  CutBand(Icons, 0, 16, &Screen->HelpIconBlue);
  CutBand(Icons, 1, 16, &Screen->HelpIconGrey);
  CutBand(Icons, 2, 16, &Screen->HelpIconInverse);

  LoadedPicture Caps(SkinPictureId::ButtonCaps);
  for (UINT32 Part = 0; Part < 3; Part++) {
    Caps.Columns(&Screen->ButtonCaps[Part], Part * 11, 11);
  }
  for (ColourPair &Pair : Screen->ButtonTextColours) {
    Pair = {0xFFFFFFFF, 0x00FFFFFF};
  }

  LoadRefArrow(SkinPictureId::RefArrow, 0xFF000000, Screen->RefPieces[0], &Screen->RefArrow, LineHeight);
  LoadRefArrow(SkinPictureId::RefArrowHighlighted, AccentColour, Screen->RefPieces[1], &Screen->RefArrowHighlighted,
               LineHeight);

  LoadedPicture Triangles(SkinPictureId::Triangles, SkinPictureId::TrianglesMask);
  CutBand(Triangles, 0, 8, &Screen->TrianglePieces[0]);
  CutBand(Triangles, 1, 8, &Screen->TrianglePieces[1]);
  LoadedPicture CheckBoxes(SkinPictureId::CheckBoxes);
  CutBand(CheckBoxes, 0, 15, &Screen->CheckBoxPieces[0]);
  CutBand(CheckBoxes, 2, 15, &Screen->CheckBoxPieces[1]);
  for (UiImage *Piece : {&Screen->TrianglePieces[0], &Screen->TrianglePieces[1], &Screen->CheckBoxPieces[0],
                         &Screen->CheckBoxPieces[1]}) {
    GrowImageHeightCentered(Piece, LineHeight);
  }
  Screen->UpTriangle   = {.LeftEdge = &Screen->TrianglePieces[0]};
  Screen->DownTriangle = {.LeftEdge = &Screen->TrianglePieces[1]};
  Screen->CheckBoxOff  = {.LeftEdge = &Screen->CheckBoxPieces[0]};
  Screen->CheckBoxOn   = {.LeftEdge = &Screen->CheckBoxPieces[1]};

  // The in-place editors' Accept and Cancel buttons: normal and hover image of each.
  LoadedPicture Edit(SkinPictureId::EditButtons);
  CutBand(Edit, 0, 18, &Screen->Accept.Images[WidgetNormal]);
  CutBand(Edit, 1, 18, &Screen->Accept.Images[WidgetHover]);
  CutBand(Edit, 2, 18, &Screen->Cancel.Images[WidgetNormal]);
  CutBand(Edit, 3, 18, &Screen->Cancel.Images[WidgetHover]);
  return EFI_SUCCESS;
}

EFI_STATUS LoadBackground(UiImage *Background, UINT32 Height, UINT32 Width) {
  // The picture is converted into its own image and copied, so that a screen of another size is neither overrun
  // nor left partly unset; where the picture does not reach, the screen is white.
  EFI_STATUS Status = AllocateImage(Background, Height, Width);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FillImage(Background, 0xFFFFFFFF);
  LoadedPicture Picture(SkinPictureId::Background);
  return BltImage(Background, Picture.Get(), 0, 0);
}

// The help bubble: a rounded box with a shadow holding a title, the wrapped help text and a close button. A
// statement's bubble points at its help mark with a small triangle and unfolds from that side; the general help
// darkens the screen and sits in its middle.
#include "HelpBubble.h"

#include "../Include/BrowserInput.h"
#include "../Include/BrowserPointer.h"
#include "../Include/SkinPictures.h"

CHAR16 **gHelpCloseCaption = nullptr;

namespace {

constexpr UINT32 BubbleInk       = 0xFF000000;
constexpr UINT32 BubbleGround    = 0xFFF8F8F8;
constexpr UINT32 BubbleBorder    = 0xFF000000;
constexpr UINT32 ShadowColour    = 0x60000000;
constexpr UINT32 DarkenColour    = 0xC0000000;
constexpr UINT32 WrapWidth       = 800;
constexpr UINT32 MinimumContent  = 400;
constexpr UINT32 SideMargin      = 20;
constexpr UINT32 TitleLeft       = 15;
constexpr UINT32 TitleTop        = 10;
constexpr UINT32 TextTop         = 15; ///< below the title
constexpr UINT32 ButtonRoom      = 10;
constexpr UINT32 ButtonClearance = 4;
constexpr UINT32 ShadowColumns   = 2;
constexpr UINT32 PointerRows     = 8;
constexpr UINT32 PointerWidth    = 15;
constexpr UINT32 PointerTip      = 7; ///< the tip's column in the pointer pictures
constexpr UINT32 BodyRowBelow    = 7; ///< where the body starts when the pointer is above it
constexpr UINT32 RevealSteps     = 40;

UiImage SkinView(SkinPixelsId Id) {
  const SkinPixels &Source = SkinPixelsOf(Id);
  return {reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(const_cast<UINT32 *>(Source.Pixels)), Source.Height,
          Source.Width};
}

BOOLEAN HasText(const CHAR16 *Text) {
  for (; Text != nullptr && *Text != 0; Text++) {
    if (*Text != L' ') {
      return TRUE;
    }
  }
  return FALSE;
}

/// The filled box: the bubble's ground inside a one-pixel border, its corners rounded off.
VOID DrawBody(UiImage *Image, UINT32 Row, UINT32 Width, UINT32 Height) {
  FillImageRect(Image, Row, 0, Height, Width, BubbleBorder);
  if (Width > 2 && Height > 2) {
    FillImageRect(Image, Row + 1, 1, Height - 2, Width - 2, BubbleGround);
  }
  for (UINT32 Bottom : {0U, 1U}) {
    for (UINT32 Right : {0U, 1U}) {
      UINT32 R = Bottom != 0 ? Row + Height - 1 : Row, C = Right != 0 ? Width - 1 : 0;
      PixelAt(*Image, R, C) = PixelOf(0);
      // The border turns the corner one pixel in.
      UINT32 InR = Bottom != 0 ? R - 1 : R + 1, InC = Right != 0 ? C - 1 : C + 1;
      PixelAt(*Image, InR, InC) = PixelOf(BubbleBorder);
    }
  }
}

/// The shadow to the right of and below a body at Row of Width x Height.
VOID DrawShadow(UiImage *Image, UINT32 Row, UINT32 Width, UINT32 Height) {
  FillImageRect(Image, Row + 2, Width, Height - 2, 1, ShadowColour);
  FillImageRect(Image, Row + 3, Width + 1, Height > 4 ? Height - 4 : 0, 1, ShadowColour);
  PixelAt(*Image, Row + Height - 1, Width - 1) = PixelOf(ShadowColour);
  FillImageRect(Image, Row + Height, 2, 1, Width - 2 + 1, ShadowColour);
  FillImageRect(Image, Row + Height + 1, 3, 1, Width > 4 ? Width - 4 : 0, ShadowColour);
}

/// Presents a rectangle of Work.
VOID PresentRect(UiImage *Work, INT64 X, INT64 Y, UINT32 Width, UINT32 Height) {
  if (Work == nullptr || Work->Pixels == nullptr || X >= Work->Width || Y >= Work->Height) {
    return;
  }
  X        = MAX(X, INT64{0});
  Y        = MAX(Y, INT64{0});
  UINT32 W = MIN(Width, static_cast<UINT32>(Work->Width - X)), H = MIN(Height, static_cast<UINT32>(Work->Height - Y));
  if (W != 0 && H != 0) {
    FlushScreen(FALSE, Work->Pixels, static_cast<UINTN>(X), static_cast<UINTN>(Y), static_cast<UINTN>(X),
                static_cast<UINTN>(Y), W, H, UINTN{Work->Width} * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  }
}

} // namespace

HelpBubble::~HelpBubble() {
  FreeImage(&Image);
  FreeImage(&Button);
  FreeImage(&ButtonHover);
}

EFI_STATUS BuildHelpBubble(HelpBubble *Bubble, CHAR16 *Title, CHAR16 *Text, UINT32 AnchorX, UINT32 AnchorY,
                           UINT32 ScreenWidth, UINT32 ScreenHeight) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Ink = PixelOf(BubbleInk), Ground = PixelOf(BubbleGround);
  TextLabel                     Wrapped{}, TitleLabel{};
  Qz::ScopeGuard                FreeLabels([&] {
    FreeTextLabel(&Wrapped);
    FreeTextLabel(&TitleLabel);
  });
  SetLabelText(&Wrapped, Text);
  WrapText(&Wrapped, &Ink, &Ground, WrapWidth, 0);
  if (Title != nullptr) {
    SetLabelText(&TitleLabel, Title);
    RenderText(&TitleLabel, &Ink, &Ground, nullptr, 0, BodyTextScale);
  }
  const CHAR16 *Caption = gHelpCloseCaption != nullptr && *gHelpCloseCaption != nullptr ? *gHelpCloseCaption : u"***"_s;
  ColourPair    Colours = gScreen != nullptr ? gScreen->ButtonTextColours[0] : ColourPair{0xFFFFFFFF, 0x00FFFFFF};
  UiImage       Empty{};
  BuildButtonImage(&Bubble->Button, gScreen != nullptr ? &gScreen->ButtonCaps[0] : &Empty, Caption, Colours);
  BuildButtonImage(&Bubble->ButtonHover, gScreen != nullptr ? &gScreen->ButtonCaps[1] : &Empty, Caption, Colours);

  UINT32 TextHeight  = Wrapped.Image.Height;
  UINT32 TitleHeight = TitleLabel.Image.Height;
  UINT32 Content     = MAX(MAX(Wrapped.Image.Width, TitleLabel.Image.Width), MAX(Bubble->Button.Width, MinimumContent));
  UINT32 BodyWidth   = Content + SideMargin;
  // The button sits under the text, with the room of a title above it; without a title it still keeps clear of
  // the text's last line.
  UINT32 TextBottom = TitleHeight + TextTop + TextHeight;
  UINT32 ButtonRow  = MAX(TextHeight + 2 * TitleHeight, TextBottom + ButtonClearance);
  UINT32 BodyHeight = ButtonRow + Bubble->Button.Height + ButtonRoom;

  // Where it goes: pointing at the anchor from above or below it, or in the middle of the screen.
  Bubble->Anchored = Title != nullptr && AnchorY != 0;
  Bubble->Below    = AnchorY <= BodyHeight + PointerRows;
  UINT32 Height    = BodyHeight + PointerRows + (Bubble->Below ? 1 : 0);
  UINT32 Width     = BodyWidth + ShadowColumns;
  if (Bubble->Anchored && INT64{AnchorY} + Height > ScreenHeight) {
    Bubble->Anchored = FALSE; // no room: the bubble is centred instead
  }
  UINT32 BodyRow = Bubble->Below ? BodyRowBelow : 0;
  INT64  X = 0, Y = 0, PointerColumn = 0;
  if (Bubble->Anchored) {
    Y = Bubble->Below ? INT64{AnchorY} : INT64{AnchorY} - Height;
    if (AnchorX >= Width / 2 && AnchorX + Width / 2 <= ScreenWidth) {
      X = INT64{AnchorX} - Width / 2;
    } else if (AnchorX >= Width / 2) {
      X = INT64{ScreenWidth} - Width; // near the right edge the bubble ends at the edge
    }
    X             = MAX(X, INT64{0});
    PointerColumn = INT64{AnchorX} - X - PointerTip;
    PointerColumn = MIN(MAX(PointerColumn, INT64{1}), INT64{BodyWidth} - PointerWidth - 1);
  } else {
    X = MAX((INT64{ScreenWidth} - Width) / 2, INT64{0});
    Y = MAX((INT64{ScreenHeight} - Height) / 2, INT64{0});
  }
  Bubble->X = static_cast<INT32>(X);
  Bubble->Y = static_cast<INT32>(Y);

  EFI_STATUS Status = AllocateImage(&Bubble->Image, Height, Width);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  DrawBody(&Bubble->Image, BodyRow, BodyWidth, BodyHeight);
  DrawShadow(&Bubble->Image, BodyRow, BodyWidth, BodyHeight);
  BltImage(&Bubble->Image, &TitleLabel.Image, BodyRow + TitleTop, TitleLeft);
  BltImage(&Bubble->Image, &Wrapped.Image, BodyRow + TitleHeight + TextTop, TitleLeft);
  if (Bubble->Anchored) {
    UiImage Pointer = SkinView(Bubble->Below ? SkinPixelsId::BubblePointerUp : SkinPixelsId::BubblePointerDown);
    UINT32  Row     = Bubble->Below ? 0 : BodyHeight - 1; // its base covers the border: bubble and pointer join
    // Copied with its own alpha wherever it has any: the bubble's image is itself blended onto the screen later.
    for (UINT32 Y = 0; Y < Pointer.Height && Row + Y < Height; Y++) {
      for (UINT32 X = 0; X < Pointer.Width && PointerColumn + X < Width; X++) {
        if (PixelAt(Pointer, Y, X).Reserved != 0) {
          PixelAt(Bubble->Image, Row + Y, static_cast<UINT32>(PointerColumn) + X) = PixelAt(Pointer, Y, X);
        }
      }
    }
  }

  // The close button, at the bottom of the body: in its middle when anchored, at the right when centred.
  UINT32 ButtonTop  = BodyRow + ButtonRow;
  INT64  ButtonLeft = Bubble->Anchored ? INT64{Width / 2} - Bubble->Button.Width / 2
                                       : INT64{SideMargin / 2} + Content - Bubble->Button.Width;
  Bubble->ButtonX   = Bubble->X + static_cast<INT32>(ButtonLeft);
  Bubble->ButtonY   = Bubble->Y + static_cast<INT32>(ButtonTop);
  return EFI_SUCCESS;
}

EFI_STATUS ShowHelpText(CHAR16 *Title, CHAR16 *Text, UINT32 AnchorX, UINT32 AnchorY) {
  if (gBrowserTextMode || !HasText(Text) || gScreen == nullptr || gScreen->Screen.Pixels == nullptr) {
    return EFI_SUCCESS;
  }
  DialogScope Scope(DialogStep::UiPcd | DialogStep::DrainKeys);
  Scope.StartPointer();
  UiImage        Back{}, Work{};
  Qz::ScopeGuard FreeImages([&] {
    FreeImage(&Back);
    FreeImage(&Work);
  });
  if (EFI_ERROR(CopyImage(&Back, &gScreen->Screen))) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Title == nullptr) {
    UiImage Shade{};
    if (!EFI_ERROR(AllocateImage(&Shade, Back.Height, Back.Width))) {
      FillImage(&Shade, DarkenColour);
      AlphaBlitImage(&Back, &Shade, 0, 0);
      FreeImage(&Shade);
    }
  }
  HelpBubble Bubble;
  EFI_STATUS Status = BuildHelpBubble(&Bubble, Title, Text, AnchorX, AnchorY, Back.Width, Back.Height);
  if (EFI_ERROR(Status) || EFI_ERROR(CopyImage(&Work, &Back))) {
    return Status;
  }
  const UiImage &Image = Bubble.Image;
  if (Bubble.Anchored) {
    // Unfolding from the pointer's side, one fortieth of the height at a time.
    UINT32 Step = MAX(Image.Height / RevealSteps, 1U);
    for (UINT32 Shown = Step; Shown < Image.Height + Step; Shown += Step) {
      UINT32 Rows  = MIN(Shown, Image.Height);
      UINT32 First = Bubble.Below ? 0 : Image.Height - Rows;
      AlphaBlitImageRows(&Work, &Image, First, Rows, static_cast<UINT32>(Bubble.Y) + First,
                         static_cast<UINT32>(Bubble.X));
      PresentRect(&Work, Bubble.X, Bubble.Y, Image.Width, Image.Height);
    }
  } else {
    DrawAt(&Work, &Image, Bubble.X, Bubble.Y);
  }
  DrawAt(&Work, &Bubble.Button, Bubble.ButtonX, Bubble.ButtonY);
  PresentWork(&Work, TRUE);

  BOOLEAN Hover = FALSE;
  for (;;) {
    InputReport Input{};
    if (EFI_ERROR(WaitForInput(&Work, nullptr, &Input))) {
      continue;
    }
    if (Input.HasKey &&
        (Input.Key.ScanCode == SCAN_ESC || (Input.Key.ScanCode == SCAN_NULL && Input.Key.UnicodeChar == EnterChar))) {
      return EFI_SUCCESS;
    }
    if (!Input.HasPointer) {
      continue;
    }
    const PointerEvent &Pointer = Input.Pointer;
    BOOLEAN Over = Pointer.X >= UINT64(MAX(Bubble.ButtonX, 0)) && Pointer.Y >= UINT64(MAX(Bubble.ButtonY, 0)) &&
                   Pointer.X < UINT64(MAX(Bubble.ButtonX, 0)) + Bubble.Button.Width &&
                   Pointer.Y < UINT64(MAX(Bubble.ButtonY, 0)) + Bubble.Button.Height;
    if (Over && Pointer.LeftClick) {
      return EFI_SUCCESS;
    }
    if (Over != Hover) {
      Hover = Over;
      BltImageRows(&Work, &Back, static_cast<UINT32>(MAX(Bubble.ButtonY, 0)), Bubble.Button.Height,
                   static_cast<UINT32>(MAX(Bubble.ButtonY, 0)), 0);
      // The bubble under the button is drawn again before the button's new face.
      UINT32 BubbleRow = static_cast<UINT32>(MAX(Bubble.ButtonY - Bubble.Y, 0));
      AlphaBlitImageRows(&Work, &Image, BubbleRow, Bubble.Button.Height, static_cast<UINT32>(MAX(Bubble.ButtonY, 0)),
                         static_cast<UINT32>(Bubble.X));
      DrawAt(&Work, Hover ? &Bubble.ButtonHover : &Bubble.Button, Bubble.ButtonX, Bubble.ButtonY);
      PresentRect(&Work, Bubble.ButtonX, Bubble.ButtonY, Bubble.Button.Width, Bubble.Button.Height);
    }
  }
}

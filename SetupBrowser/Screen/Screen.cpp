// Building the browser's screen: the graphics mode, the back buffer with the background, the panels, the skin,
// the widgets of the screen and their pick images.
#include "Screen.h"

#include <Cpp/Pool.h>

BrowserScreen *gScreen = nullptr;

namespace {

constexpr UINT32 White = 0xFFFFFFFF;

/// The rows of the dialog background that dialogs draw on.
constexpr UINT32 DialogBandTop    = 115;
constexpr UINT32 DialogBandBottom = 721;

constexpr ScreenPoint BackArrowAt{46, 198};
constexpr UINT32      BackArrowWidth  = 38;
constexpr UINT32      BackArrowHeight = 32;

constexpr ScreenPoint ScrollUpAt{873, 185};
constexpr ScreenPoint ScrollDownAt{873, 631};
constexpr UINT32      ScrollButtonWidth  = 33;
constexpr UINT32      ScrollButtonHeight = 17;
constexpr UINT32      ScrollBarHeight    = 463;

/// The help line under the client area, and the help button at its right end.
constexpr UINT32 HelpLineLeft   = 116;
constexpr UINT32 HelpLineRight  = 906;
constexpr UINT32 HelpLineTop    = 654;
constexpr UINT32 HelpLineBottom = 709;
constexpr UINT32 HelpButtonY    = 655;

constexpr UINT32 ButtonHeight   = 23;
constexpr UINT32 ButtonMinimum  = 80;
constexpr UINT32 CapWidth       = 11;
constexpr UINT32 ThumbRowColour = 0x30000000;

/// Out = the part of Source at Point, Height x Width (what lies outside Source is transparent).
EFI_STATUS CopyOut(UiImage *Out, const UiImage *Source, ScreenPoint Point, UINT32 Height, UINT32 Width) {
  EFI_STATUS Status = AllocateImage(Out, Height, Width);
  return EFI_ERROR(Status) ? Status : CopyImageRect(Out, Source, Point.Y, Point.X);
}

/// Copies a widget's pick image into the pick screen at the widget's place.
VOID PaintWidgetPick(BrowserScreen *Screen, const ScreenWidget &Widget) {
  if (Widget.X >= 0 && Widget.Y >= 0) {
    BltImage(&Screen->PickScreen, &Widget.Pick, static_cast<UINT32>(Widget.Y), static_cast<UINT32>(Widget.X));
  }
}

/// A widget whose normal image is the screen under it at Point.
EFI_STATUS PlaceScreenWidget(BrowserScreen *Screen, ScreenWidget *Widget, ScreenPoint Point, UINT32 Height,
                             UINT32 Width, WidgetHandler OnClick) {
  Widget->X         = Point.X;
  Widget->Y         = Point.Y;
  Widget->OnClick   = OnClick;
  EFI_STATUS Status = CopyOut(&Widget->Images[WidgetNormal], &Screen->Screen, Point, Height, Width);
  return EFI_ERROR(Status) ? Status : CreatePickImage(Widget);
}

EFI_STATUS BuildHelpLine(BrowserScreen *Screen) {
  ScreenWidget &Help = Screen->HelpButton;
  for (UINT32 Image = 0; Image < 4; Image++) {
    FreeImage(&Help.Images[Image]);
  }
  EFI_STATUS Status = BuildButtonImage(&Help.Images[WidgetNormal], &Screen->ButtonCaps[0], Screen->Setup.HelpCaption,
                                       Screen->ButtonTextColours[0]);
  if (!EFI_ERROR(Status)) {
    Status = BuildButtonImage(&Help.Images[WidgetHover], &Screen->ButtonCaps[1], Screen->Setup.HelpCaption,
                              Screen->ButtonTextColours[1]);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FillImageRect(&Screen->Screen, HelpLineTop, HelpLineLeft, HelpLineBottom - HelpLineTop + 1,
                HelpLineRight - HelpLineLeft + 1, White);
  FillImageRect(&Screen->PickScreen, HelpLineTop, HelpLineLeft, 66, HelpLineRight - HelpLineLeft + 1, 0);
  Help.OnClick = Screen->Setup.ShowGeneralHelp;
  Help.X       = static_cast<INT32>(HelpLineRight - Help.Images[WidgetNormal].Width);
  Help.Y       = HelpButtonY;
  AlphaBlitImage(&Screen->Screen, &Help.Images[WidgetNormal], HelpButtonY, static_cast<UINT32>(Help.X));
  return CreatePickImage(&Help);
}

EFI_STATUS BuildScrollBar(BrowserScreen *Screen) {
  EFI_STATUS Status =
      PlaceScreenWidget(Screen, &Screen->ScrollUp, ScrollUpAt, ScrollButtonHeight, ScrollButtonWidth, ScrollUpStep);
  if (!EFI_ERROR(Status)) {
    Status = PlaceScreenWidget(Screen, &Screen->ScrollDown, ScrollDownAt, ScrollButtonHeight, ScrollButtonWidth,
                               ScrollDownStep);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The track parts get their ids now and their heights with every frame.
  struct {
    ScreenWidget *Widget;
    WidgetHandler OnClick;
  } const Track[] = {
      {&Screen->TrackAbove, ScrollUpStep},
      {&Screen->Thumb, ScrollBarThumbDragStep},
      {&Screen->TrackBelow, ScrollDownStep},
  };
  for (const auto &Part : Track) {
    Part.Widget->OnClick = Part.OnClick;
    Part.Widget->PickId  = AllocatePickId(Part.Widget);
    Part.Widget->X       = ThumbColumn;
    Part.Widget->Y       = TrackTop;
    FreeImage(&Part.Widget->Pick);
    Part.Widget->Pick.Width = ThumbWidth;
  }
  Status = AllocateImage(&Screen->ThumbRow, 1, ThumbWidth);
  if (!EFI_ERROR(Status)) {
    FillImage(&Screen->ThumbRow, ThumbRowColour);
    Status = CopyOut(&Screen->ScrollBarBackground, &Screen->Screen, ScrollUpAt, ScrollBarHeight, ScrollButtonWidth);
  }
  if (!EFI_ERROR(Status)) {
    Status = CopyOut(&Screen->TrackBackground, &Screen->Screen, {static_cast<INT32>(ScrollBarX), TrackTop}, TrackHeight,
                     ScrollButtonWidth);
  }
  return Status;
}

EFI_STATUS BuildBackWidget(BrowserScreen *Screen) {
  ScreenWidget &Back = Screen->Back;
  Back.X             = BackArrowAt.X;
  Back.Y             = BackArrowAt.Y;
  Back.OnClick       = Screen->Setup.GoToFirstForm;
  EFI_STATUS Status =
      CopyOut(&Back.Images[WidgetNormal], &Screen->Background, BackArrowAt, BackArrowHeight, BackArrowWidth);
  if (!EFI_ERROR(Status)) {
    Status = AllocateImage(&Back.Images[WidgetHidden], BackArrowHeight, BackArrowWidth);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FillImage(&Back.Images[WidgetHidden], White);
  return CreatePickImage(&Back);
}

} // namespace

EFI_STATUS BuildButtonImage(UiImage *Out, const UiImage *Cap, const CHAR16 *Caption, const ColourPair &Colours) {
  TextLabel Label{};
  SetLabelText(&Label, Caption != nullptr ? Caption : u""_s);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Foreground = PixelOf(Colours.Foreground);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background = PixelOf(Colours.Background);
  RenderText(&Label, &Foreground, &Background, nullptr, 0, BodyTextScale);
  Qz::ScopeGuard FreeLabel([&] { FreeTextLabel(&Label); });

  UINT32         Width = MAX(Label.Image.Width + CapWidth, ButtonMinimum);
  UiImage        Button{}, Stretched{};
  Qz::ScopeGuard FreeButton([&] {
    FreeImage(&Button);
    FreeImage(&Stretched);
  });
  if (EFI_ERROR(AllocateImage(&Button, ButtonHeight, Width)) || EFI_ERROR(StretchImage(&Stretched, Cap, Width))) {
    return EFI_OUT_OF_RESOURCES;
  }
  BltImage(&Button, &Stretched, 0, 0);
  UINT32 Top  = Label.Image.Height < ButtonHeight ? (ButtonHeight - Label.Image.Height) / 2 : 0;
  UINT32 Left = Label.Image.Width < Width ? (Width - Label.Image.Width) / 2 : 0;
  AlphaBlitImage(&Button, &Label.Image, Top, Left);

  EFI_STATUS Status = AllocateImage(Out, ButtonHeight + 2, Width + 2);
  if (!EFI_ERROR(Status)) {
    BltImage(Out, &Button, 1, 1);
  }
  return Status;
}

EFI_STATUS CreatePickImage(ScreenWidget *Widget) {
  if (Widget == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Widget->PickId == 0) {
    Widget->PickId = AllocatePickId(Widget);
  }
  const UiImage &Normal = Widget->Images[WidgetNormal];
  EFI_STATUS     Status = AllocateImage(&Widget->Pick, Normal.Height, Normal.Width);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 Flags = PickWidget | PickClick | (Widget->Images[WidgetHover].Pixels != nullptr ? PickHover : 0);
  FillImage(&Widget->Pick, (Widget->PickId << 8) | Flags);
  if (gScreen != nullptr) {
    PaintWidgetPick(gScreen, *Widget);
  }
  return EFI_SUCCESS;
}

EFI_STATUS DrawFilledBand(UiImage *Target, UiImage *Band, const UINT32 *Colour, UINT32 Column, UINT32 Top,
                          UINT32 Bottom) {
  if (Target == nullptr || Band == nullptr || Colour == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32     Width  = Band->Width;
  EFI_STATUS Status = AllocateImage(Band, Bottom > Top ? Bottom - Top : 0, Width);
  Band->Width       = Width; // an empty band keeps its width for the next frame
  if (EFI_ERROR(Status) || Band->Pixels == nullptr) {
    return Status;
  }
  FillImage(Band, *Colour);
  return BltImage(Target, Band, Top, Column);
}

EFI_STATUS DrawStatementHelpIcon(StatementImages *Images, const CHAR16 *HelpText, UINT32 Kind, UINT32 PickValue,
                                 UINT32 Column, UINT32 CentreRow) {
  if (gBrowserTextMode || gScreen == nullptr || Images == nullptr || HelpText == nullptr) {
    return EFI_SUCCESS;
  }
  while (*HelpText == L' ') {
    HelpText++;
  }
  if (*HelpText == 0) {
    return EFI_SUCCESS;
  }
  const UiImage *Icon   = Kind == 1 || Kind == 2 ? &gScreen->HelpIconBlue : &gScreen->HelpIconGrey;
  UiImage       *Target = Kind == 1 ? &Images->Selected : Kind == 2 ? &Images->Highlighted : &Images->Normal;
  UINT32         Top    = CentreRow > Icon->Height / 2 ? CentreRow - Icon->Height / 2 : 0;
  BltImage(Target, Icon, Top, Column);
  if (PickValue != 0) {
    FillImageRect(&Images->Pick, Top, Column, Icon->Height, Icon->Width, PickValue);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ComposeFramedImage(const FramePieces *Frame, const ScreenRect *Rect) {
  if (gScreen == nullptr || Rect == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UiImage Content{};
  UiImage Composed{};
  if (EFI_ERROR(AllocateImage(&Content, Rect->Height, Rect->Width))) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = ComposeTextImage(&Composed, &Content, Frame, TRUE);
  if (!EFI_ERROR(Status)) {
    // The content area falls on the rectangle; the frame lies around it.
    FramePieces Pieces = Frame != nullptr ? *Frame : FramePieces{};
    auto        Width  = [](const UiImage *Piece) { return Piece != nullptr ? Piece->Width : 0U; };
    auto        Height = [](const UiImage *Piece) { return Piece != nullptr ? Piece->Height : 0U; };
    INT32       Left =
        Rect->X - static_cast<INT32>(MAX(MAX(Width(Pieces.TopLeft), Width(Pieces.LeftEdge)), Width(Pieces.BottomLeft)));
    INT32 Top =
        Rect->Y - static_cast<INT32>(MAX(MAX(Height(Pieces.TopLeft), Height(Pieces.TopEdge)), Height(Pieces.TopRight)));
    AlphaBlitImage(&gScreen->Screen, &Composed, static_cast<UINT32>(MAX(Top, 0)), static_cast<UINT32>(MAX(Left, 0)));
  }
  FreeImage(&Content);
  FreeImage(&Composed);
  return Status;
}

EFI_STATUS BuildScreenImages(BrowserScreen *Screen, UINT32 Height, UINT32 Width, const ScreenSetup *Setup) {
  if (Screen == nullptr || Setup == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  gScreen            = Screen;
  Screen->Setup      = *Setup;
  Screen->Scroll     = {0, DefaultScrollStep, NoSelection, TRUE, TRUE, 0};
  Screen->FrontIndex = 1; // the first full frame goes to the second front buffer
  LoadFontTable();

  EFI_STATUS Status = AllocateImage(&Screen->Screen, Height, Width);
  if (!EFI_ERROR(Status)) {
    Status = AllocateImage(&Screen->PickScreen, Height, Width);
  }
  if (!EFI_ERROR(Status)) {
    Status = LoadBackground(&Screen->Background, Height, Width);
  }
  if (!EFI_ERROR(Status)) {
    Status = CopyImage(&Screen->DialogBackground, &Screen->Background);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FillImageRect(&Screen->DialogBackground, DialogBandTop, 0, DialogBandBottom - DialogBandTop + 1, Width, White);
  BltImage(&Screen->Screen, &Screen->Background, 0, 0);

  Screen->Client.Rect       = ClientRect;
  Screen->Client.Colours[0] = {0xFF000000, 0x00000000};
  Screen->Client.Colours[1] = {0xFF000000, 0xFFC8C8C8};
  Screen->Client.Colours[2] = {0xFFFFFFFF, AccentColour};
  ComposeFramedImage(&Screen->Client.Frame, &Screen->Client.Rect);
  CopyOut(&Screen->Client.Background, &Screen->Screen, {ClientRect.X, ClientRect.Y}, ClientRect.Height,
          ClientRect.Width);

  LoadSkin(Screen);

  Screen->Tabs.Rect       = TabPanelRect;
  Screen->Tabs.Colours[0] = {0xFF767676, 0x00FFFFFF};
  Screen->Tabs.Colours[1] = {AccentColour, 0x00FFFFFF};
  Screen->Tabs.Colours[2] = {0xFF000000, 0x00FFFFFF};
  Screen->TabLayout       = 28;
  CopyOut(&Screen->Tabs.Background, &Screen->Screen, {TabPanelRect.X, TabPanelRect.Y}, TabPanelRect.Height,
          TabPanelRect.Width);

  Status = BuildBackWidget(Screen);
  if (!EFI_ERROR(Status)) {
    Status = BuildTabTitleImages(Setup);
  }
  if (!EFI_ERROR(Status)) {
    Status = BuildScrollBar(Screen);
  }
  return Status;
}

EFI_STATUS BuildTabTitleImages(const ScreenSetup *Setup) {
  if (gScreen == nullptr || Setup == nullptr) {
    return EFI_NOT_READY;
  }
  gScreen->Setup    = *Setup;
  EFI_STATUS Status = BuildTabWidgets(gScreen);
  if (!EFI_ERROR(Status) && !gBrowserTextMode) {
    // The help button's caption is a browser string too: it changes with the language.
    Status = BuildHelpLine(gScreen);
  }
  return Status;
}

EFI_STATUS SetGopMode1024x768() {
  if (gScreen == nullptr || gScreen->Gop == nullptr) {
    return EFI_NOT_READY;
  }
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = gScreen->Gop;
  for (UINT32 Mode = 0; Mode < Gop->Mode->MaxMode; Mode++) {
    UINTN                                 Size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
    if (EFI_ERROR(Gop->QueryMode(Gop, Mode, &Size, &Info))) {
      continue;
    }
    bool Wanted = Info->HorizontalResolution == 1024 && Info->VerticalResolution == 768;
    FreePool(Info);
    if (Wanted) {
      return Mode == Gop->Mode->Mode ? EFI_SUCCESS : Gop->SetMode(Gop, Mode);
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS BuildScreen(const ScreenSetup *Setup) {
  if (gScreen != nullptr) {
    if (gScreen->Gop != nullptr) {
      const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = gScreen->Gop->Mode->Info;
      if (Info->HorizontalResolution > gScreen->Screen.Width || Info->VerticalResolution > gScreen->Screen.Height) {
        SetGopMode1024x768();
      }
    }
    return EFI_ALREADY_STARTED;
  }
  if (Setup == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Screen = static_cast<BrowserScreen *>(AllocateZeroPool(sizeof(BrowserScreen)));
  if (Screen == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  gScreen            = Screen;
  Screen->Setup      = *Setup;
  Screen->Scroll     = {0, DefaultScrollStep, NoSelection, TRUE, TRUE, 0};
  Screen->FrontIndex = 1; // the first full frame goes to the second front buffer
  InitialiseTextMirror(&Screen->Mirror);
  if (gBrowserTextMode) {
    return BuildTextScreen(Screen);
  }
  if (EFI_ERROR(gBS->HandleProtocol(gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid,
                                    reinterpret_cast<VOID **>(&Screen->Gop)))) {
    Screen->Gop = nullptr;
    return EFI_SUCCESS; // nothing to draw on; every drawing then goes nowhere
  }
  SetGopMode1024x768();
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = Screen->Gop->Mode->Info;
  EFI_STATUS Status = BuildScreenImages(Screen, Info->VerticalResolution, Info->HorizontalResolution, Setup);
  return Status == EFI_OUT_OF_RESOURCES ? Status : EFI_SUCCESS;
}

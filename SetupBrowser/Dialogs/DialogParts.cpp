// The parts every dialog is built from, and where they go: the content band under the title is filled from a top
// that centres the parts, the option buttons are stretched from the skin's caps, the progress bars from its two
// bar pictures.
#include "Dialogs.h"

extern "C" {
#include <Library/PrintLib.h>
}

#include "../Include/FormSetModel.h"

namespace {

constexpr UINT32 LowestContentTop  = 232; ///< the parts start here at the latest, however little they are
constexpr UINT32 ButtonTextRoom    = 11;  ///< the button's width beyond its widest caption
constexpr UINT32 ProgressBarWidth  = 307;
constexpr UINT32 ProgressBarHeight = 9;
constexpr UINT32 ProgressBarStart  = 7; ///< an empty bar still shows its start
constexpr UINT32 ProgressStep      = 3; ///< pixels per percent
constexpr UINT32 ProgressLabelX    = 310;
constexpr UINT32 ProgressRowGap    = 3;
constexpr UINT32 ProgressRightRoom = 55;
constexpr UINT8  FullPercent       = 100;

constexpr UINT32 ButtonGrey   = 0;
constexpr UINT32 ButtonAccent = 1;

} // namespace

UiImage *RenderBodyTextImage(const CHAR16 *Text, UINT32 Foreground, UINT32 Background) {
  TextLabel Label{};
  if (EFI_ERROR(SetLabelText(&Label, Text != nullptr ? Text : u""_s))) {
    return nullptr;
  }
  Qz::ScopeGuard                Free([&] { FreeTextLabel(&Label); });
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Ink    = PixelOf(Foreground);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Ground = PixelOf(Background);
  if (EFI_ERROR(RenderText(&Label, &Ink, &Ground, nullptr, 0, BodyTextScale))) {
    return nullptr;
  }
  auto Record = Qz::PoolPtr<UiImage>::Zeroed();
  if (!Record) {
    return nullptr;
  }
  if (Label.Image.Pixels == nullptr) {
    // Nothing to draw still takes a line: a blank line keeps its place among the others.
    if (EFI_ERROR(AllocateImage(Record.Get(), TextLineHeight(), 1))) {
      return nullptr;
    }
    FillImage(Record.Get(), Background);
    return Record.Release();
  }
  *Record     = Label.Image;
  Label.Image = {}; // now the record's
  return Record.Release();
}

namespace {

/// The number of TABs in a text.
UINT32 TabCount(const CHAR16 *Text) {
  UINT32 Count = 0;
  for (; Text != nullptr && *Text != 0; Text++) {
    Count += *Text == TabChar ? 1 : 0;
  }
  return Count;
}

/// The position just after the Nth TAB of Text, or NULL when it has fewer.
const CHAR16 *AfterTab(const CHAR16 *Text, UINT32 Nth) {
  for (; Text != nullptr && *Text != 0; Text++) {
    if (*Text == TabChar && --Nth == 0) {
      return Text + 1;
    }
  }
  return nullptr;
}

/// A line's image in its own colour, grayed when it is dimmed.
UiImage *RenderLine(const DialogLine &Line, const CHAR16 *Text, UINT32 DefaultColour, UINT32 Background) {
  OwnedImage Image(RenderBodyTextImage(Text, Line.Colour != 0 ? Line.Colour : DefaultColour, Background));
  if (!Image || Line.Dimmed == 0) {
    return Image.Release();
  }
  StatementImages Work{};
  Work.Normal       = *Image.Get();
  EFI_STATUS Status = MakeGrayedImage(&Work);
  if (!EFI_ERROR(Status)) {
    FreeImage(Image.Get());
    *Image.Get() = Work.Grayed;
  }
  return Image.Release();
}

/// A button of Width from a cap of the skin, its caption centred.
EFI_STATUS DrawOptionButton(UiImage *List, const UiImage &Caption, UINT32 Cap, UINT32 Width, UINT32 Row,
                            UINT32 Column) {
  UiImage    Button{};
  UiImage    Empty{};
  EFI_STATUS Status = StretchImage(&Button, gScreen != nullptr ? &gScreen->ButtonCaps[Cap] : &Empty, Width);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BltImage(List, &Button, Row, Column);
  FreeImage(&Button);
  UINT32 Top  = Caption.Height < OptionButtonHeight ? (OptionButtonHeight - Caption.Height) / 2 : 0;
  UINT32 Left = Caption.Width < Width ? (Width - Caption.Width) / 2 : 0;
  // The caption is blended within the button only, so that a long one does not reach the next.
  UiImage Clipped{};
  if (Caption.Pixels != nullptr &&
      !EFI_ERROR(AllocateImage(&Clipped, MIN(Caption.Height, OptionButtonHeight), MIN(Caption.Width, Width)))) {
    CopyImageRect(&Clipped, &Caption, 0, 0);
    AlphaBlitImage(List, &Clipped, Row + Top, Column + Left);
    FreeImage(&Clipped);
  }
  return EFI_SUCCESS;
}

} // namespace

VOID DrawAt(UiImage *Target, const UiImage *Image, INT32 X, INT32 Y) {
  if (Target != nullptr && Image != nullptr && X >= 0 && Y >= 0) {
    AlphaBlitImage(Target, Image, static_cast<UINT32>(Y), static_cast<UINT32>(X));
  }
}

INT32 ContentTopFor(INT64 StackedHeight) {
  INT64 Half = (INT64{ContentHeight} - StackedHeight) / 2;
  INT64 Top  = Half >= INT64{LowestContentTop} - ContentBandTop ? INT64{LowestContentTop} : ContentBandTop + Half;
  return static_cast<INT32>(MAX(Top, INT64{0})); // parts taller than the band start at the top, never above it
}

UINT32 OptionListRoom(INT64 OtherParts) {
  INT64 Room = INT64{ContentHeight} - 1 - OtherParts;
  return static_cast<UINT32>(MAX(Room, INT64{MinimumOptionRoom}));
}

INT32 TextColumnFor(const DialogPicture *Picture) {
  return Picture != nullptr && Picture->Placement == DialogPictureLeft ? PictureSideX : ContentLeft;
}

INT32 SidePictureTop(UINT32 PictureHeight, UINT32 TitleHeight) {
  INT64 Free = INT64{ContentHeight} - PictureHeight - TitleHeight;
  return static_cast<INT32>(MAX(ContentBandTop + INT64{TitleHeight} + Free / 2, INT64{0}));
}

ColourPair DialogTextColours() {
  return gScreen != nullptr ? gScreen->Client.Colours[ClientNormalText] : ColourPair{0xFF000000, 0x00000000};
}

UiImage *CreateTitleImage(const CHAR16 *Title) {
  return CreateLabelImage(Title);
}

UiImage *CreatePictureImage(const DialogPicture *Picture) {
  if (Picture == nullptr || Picture->Data == nullptr) {
    return nullptr;
  }
  if (Picture->Kind == DialogPictureImage) {
    auto Copy = Qz::PoolPtr<UiImage>::Zeroed();
    if (!Copy || EFI_ERROR(CopyImage(Copy.Get(), static_cast<const UiImage *>(Picture->Data)))) {
      return nullptr;
    }
    return Copy.Release();
  }
  if (Picture->Kind == DialogPictureBmp) {
    UiImage *Image = nullptr;
    LoadBmpImage(&Image, static_cast<const UINT8 *>(Picture->Data), static_cast<UINTN>(Picture->Size));
    return Image; // a BMP too short to hold one gives an empty image
  }
  return nullptr;
}

UINT16 CountEntries(VOID *const *List) {
  UINT16 Count = 0;
  while (List != nullptr && List[Count] != nullptr && Count < MAX_UINT16 - 2) {
    Count++;
  }
  return Count;
}

UiImage *RenderDialogLines(DialogLine **Lines, const UINT32 *DefaultColour, const UINT32 *Background) {
  UINT16 Count = CountEntries(reinterpret_cast<VOID *const *>(Lines));
  if (Count == 0) {
    return nullptr;
  }
  UINT32 Ink    = DefaultColour != nullptr ? *DefaultColour : DialogTextColours().Foreground;
  UINT32 Ground = Background != nullptr ? *Background : DialogTextColours().Background;

  // With TABs, everything before each line's last column is a block of its own, rendered the same way, so that
  // the last columns of all lines start at one X.
  UINT32 Tabs = 0;
  for (UINT16 Index = 0; Index < Count; Index++) {
    Tabs = MAX(Tabs, TabCount(Lines[Index]->Text));
  }
  OwnedImage Left;
  if (Tabs > 0) {
    auto Copies  = Qz::PoolArray<DialogLine>::Zeroed(Count);
    auto List    = Qz::PoolArray<DialogLine *>::Zeroed(Count + 1U);
    auto Buffers = Qz::PoolArray<CHAR16 *>::Zeroed(Count);
    if (!Copies || !List || !Buffers) {
      return nullptr;
    }
    Qz::ScopeGuard FreeCopies([&] {
      for (UINT16 Index = 0; Index < Count; Index++) {
        if (Buffers[Index] != nullptr) {
          FreePool(Buffers[Index]);
        }
      }
    });
    for (UINT16 Index = 0; Index < Count; Index++) {
      const CHAR16 *Text  = Lines[Index]->Text != nullptr ? Lines[Index]->Text : u""_s;
      const CHAR16 *After = AfterTab(Text, Tabs);
      UINTN         Cut   = After != nullptr ? static_cast<UINTN>(After - 1 - Text) : StrLen(Text);
      Buffers[Index]      = static_cast<CHAR16 *>(AllocateZeroPool((Cut + 1) * sizeof(CHAR16)));
      if (Buffers[Index] == nullptr) {
        return nullptr;
      }
      CopyMem(Buffers[Index], Text, Cut * sizeof(CHAR16));
      Copies[Index]      = *Lines[Index];
      Copies[Index].Text = Buffers[Index];
      List[Index]        = &Copies[Index];
    }
    Left.Reset(RenderDialogLines(List.Data(), &Ink, &Ground));
  }

  auto Images = Qz::PoolArray<UiImage *>::Zeroed(Count);
  if (!Images) {
    return nullptr;
  }
  Qz::ScopeGuard FreeImages([&] {
    for (UINT16 Index = 0; Index < Count; Index++) {
      FreeImageRecord(Images[Index]);
    }
  });
  UINT32         Widest = 0;
  UINT32         Height = 0;
  for (UINT16 Index = 0; Index < Count; Index++) {
    const CHAR16 *Text = Lines[Index]->Text;
    if (Tabs > 0) {
      const CHAR16 *After = AfterTab(Text, Tabs);
      Text                = After != nullptr && *After != 0 ? After : u" "_s;
    }
    Images[Index] = RenderLine(*Lines[Index], Text, Ink, Ground);
    if (Images[Index] == nullptr) {
      return nullptr;
    }
    Widest = MAX(Widest, Images[Index]->Width);
    Height += Images[Index]->Height + 1;
  }
  UINT32   LeftWidth = Left.Width();
  UiImage *Result    = NewImageRecord(MAX(Height, Left.Height()), LeftWidth + Widest);
  if (Result == nullptr) {
    return nullptr;
  }
  FillImage(Result, Ground);
  if (Left) {
    BltImage(Result, Left.Get(), 0, 0);
  }
  UINT32 Row = 0;
  for (UINT16 Index = 0; Index < Count; Index++) {
    BltImage(Result, Images[Index], Row, LeftWidth);
    Row += Images[Index]->Height + 1;
  }
  CropImageColumns(Result, &Ground);
  return Result;
}

UiImage *RenderSingleLine(const CHAR16 *Text) {
  ColourPair Colours = DialogTextColours();
  return RenderBodyTextImage(Text, Colours.Foreground, Colours.Background);
}

UiImage *RenderOptionList(DialogOption **Options, BOOLEAN Vertical, UINT16 Selected, UINT32 MaxHeight,
                          UINT32 **HitTable) {
  UINT16 Count = CountOptions(Options);
  if (HitTable != nullptr) {
    *HitTable = nullptr;
  }
  if (Count == 0) {
    return nullptr;
  }
  auto Captions = Qz::PoolArray<UiImage *>::Zeroed(Count);
  auto Hits     = Qz::PoolArray<UINT32>::Zeroed(Count + 2U);
  if (!Captions || !Hits) {
    return nullptr;
  }
  Qz::ScopeGuard FreeCaptions([&] {
    for (UINT16 Index = 0; Index < Count; Index++) {
      FreeImageRecord(Captions[Index]);
    }
  });
  ColourPair     Colours = gScreen != nullptr ? gScreen->ButtonTextColours[0] : ColourPair{0xFFFFFFFF, 0x00FFFFFF};
  UINT32         Widest  = 0;
  for (UINT16 Index = 0; Index < Count; Index++) {
    const CHAR16 *Text = Options[Index]->Text;
    if (Text != nullptr && Text[0] != 0) {
      Captions[Index] = RenderBodyTextImage(Text, Colours.Foreground, Colours.Background);
      Widest          = MAX(Widest, Captions[Index] != nullptr ? Captions[Index]->Width : 0);
    }
  }
  UINT32 ButtonWidth = Widest + ButtonTextRoom;
  UINT32 Pitch       = (Vertical ? OptionButtonHeight : ButtonWidth) + OptionGap;
  UINT32 FullHeight  = Vertical ? Count * Pitch : OptionButtonHeight;
  UINT32 Width       = Vertical ? ButtonWidth : Count * Pitch;

  OwnedImage List(NewImageRecord(FullHeight, Width));
  if (!List) {
    return nullptr;
  }
  for (UINT16 Index = 0; Index < Count; Index++) {
    Hits[Index] = Index * Pitch;
    if (Captions[Index] != nullptr) {
      DrawOptionButton(List.Get(), *Captions[Index], Index == Selected ? ButtonAccent : ButtonGrey, ButtonWidth,
                       Vertical ? Hits[Index] : 0, Vertical ? 0 : Hits[Index]);
    }
  }
  Hits[Count] = Hits[Count + 1] = NoHit;

  // A list taller than its room keeps the window that holds the selection, centred when it can be.
  MaxHeight = MAX(MaxHeight, MinimumOptionRoom);
  if (FullHeight > MaxHeight) {
    // Whole buttons only: the window is a number of buttons high and starts at a button.
    MaxHeight          = MaxHeight / Pitch * Pitch;
    UINT32 SelectedTop = Selected < Count ? Hits[Selected] : 0;
    UINT32 First       = 0;
    if (SelectedTop + OptionButtonHeight / 2 >= MaxHeight / 2) {
      First = MIN(SelectedTop + OptionButtonHeight / 2 - MaxHeight / 2, FullHeight - MaxHeight);
      First = First / Pitch * Pitch;
    }
    OwnedImage Window(NewImageRecord(MaxHeight, Width));
    if (!Window) {
      return nullptr;
    }
    CopyImageRect(Window.Get(), List.Get(), First, 0);
    List = static_cast<OwnedImage &&>(Window);
    for (UINT16 Index = 0; Index < Count; Index++) {
      Hits[Index] = Hits[Index] + OptionButtonHeight <= First ? NoHit : (Hits[Index] > First ? Hits[Index] - First : 0);
    }
  }
  if (HitTable != nullptr) {
    *HitTable = Hits.Release();
  }
  return List.Release();
}

UINT16 OptionAt(const UINT32 *HitTable, UINT16 Count, UINT32 Offset) {
  UINT16 Found = Count;
  for (UINT16 Index = 0; HitTable != nullptr && Index < Count; Index++) {
    if (HitTable[Index] != NoHit && HitTable[Index] <= Offset) {
      Found = Index;
    }
  }
  return Found;
}

UiImage *RenderProgressItems(DialogProgressItem **Items) {
  UINT16 Count = CountEntries(reinterpret_cast<VOID *const *>(Items));
  if (Count == 0) {
    return nullptr;
  }
  auto Labels = Qz::PoolArray<UiImage *>::Zeroed(Count);
  if (!Labels) {
    return nullptr;
  }
  Qz::ScopeGuard FreeLabels([&] {
    for (UINT16 Index = 0; Index < Count; Index++) {
      FreeImageRecord(Labels[Index]);
    }
  });
  ColourPair     Colours = DialogTextColours();
  UINT32         Widest = 0, Height = 0;
  for (UINT16 Index = 0; Index < Count; Index++) {
    Labels[Index] = RenderBodyTextImage(Items[Index]->Label, Colours.Foreground, Colours.Background);
    if (Labels[Index] == nullptr) {
      return nullptr;
    }
    Widest = MAX(Widest, Labels[Index]->Width);
    Height += Labels[Index]->Height + ProgressRowGap;
  }
  OwnedImage Result(NewImageRecord(Height, ProgressLabelX + Widest + ProgressRightRoom));
  if (!Result) {
    return nullptr;
  }
  UiImage Empty{};
  UINT32  Row = 0;
  for (UINT16 Index = 0; Index < Count; Index++) {
    if (Items[Index]->Percent > FullPercent) {
      Items[Index]->Percent = FullPercent; // the caller's record keeps what was drawn
    }
    UINT32  RowHeight = Labels[Index]->Height + ProgressRowGap;
    UINT32  BarTop    = Row + (RowHeight > ProgressBarHeight ? (RowHeight - ProgressBarHeight) / 2 : 0);
    UiImage Bar{};
    StretchImage(&Bar, gScreen != nullptr ? &gScreen->ProgressOff : &Empty, ProgressBarWidth);
    BltImage(Result.Get(), &Bar, BarTop, 0);
    StretchImage(&Bar, gScreen != nullptr ? &gScreen->ProgressOn : &Empty,
                 ProgressBarStart + ProgressStep * Items[Index]->Percent);
    BltImage(Result.Get(), &Bar, BarTop, 0);
    FreeImage(&Bar);
    BltImage(Result.Get(), Labels[Index], Row, ProgressLabelX + (Widest - Labels[Index]->Width) / 2);
    Row += RowHeight;
  }
  return Result.Release();
}

UiImage *RenderCountdown(UINT16 Seconds) {
  CHAR16 Text[8];
  UnicodeSPrint(Text, sizeof(Text), u"%u"_s, static_cast<UINT32>(Seconds));
  return RenderSingleLine(Text);
}

EFI_STATUS DrawEscButton(UiImage *Target) {
  Qz::PoolString Word(GetBuiltInEscString());
  DialogOption   Option{Word ? Word.Get() : u"Esc"_s, 0};
  DialogOption  *List[] = {&Option, nullptr};
  OwnedImage     Button(RenderOptionList(List, FALSE, MAX_UINT16, OptionButtonHeight, nullptr));
  DrawAt(Target, Button.Get(), EscButtonRect.X, EscButtonRect.Y);
  return EFI_SUCCESS;
}

bool CopyInto(UiImage *Work, const UiImage *Source) {
  if (Work == nullptr || Source == nullptr || Source->Pixels == nullptr) {
    return false;
  }
  if (Work->Pixels != nullptr && Work->Height == Source->Height && Work->Width == Source->Width) {
    // A dialog draws itself again and again: its work image is reused, not made anew each time.
    CopyMem(Work->Pixels, Source->Pixels, UINTN{Source->Height} * Source->Width * sizeof(*Work->Pixels));
    return true;
  }
  return !EFI_ERROR(CopyImage(Work, Source)) && Work->Pixels != nullptr;
}

bool CopyDialogBackground(UiImage *Work) {
  return gScreen != nullptr && CopyInto(Work, &gScreen->DialogBackground);
}

EFI_STATUS PresentWork(UiImage *Work, BOOLEAN DrawCursor) {
  if (Work == nullptr || Work->Pixels == nullptr) {
    return EFI_NOT_READY;
  }
  return FlushScreen(DrawCursor, Work->Pixels, 0, 0, 0, 0, Work->Width, Work->Height, 0);
}

// The input boxes: a framed entry field under the title, picture and lines, with an optional list of choices beside
// a caption under it, and the password box, which shows only a line of stars.
#include "InputBoxes.h"

#include "../Include/BrowserInput.h"
#include "../Include/BrowserPointer.h"
#include "../Include/SkinPictures.h"

namespace {

constexpr UINT32 FieldGap         = 20; ///< between the lines and the field, and the field and the choices
constexpr UINT32 ChoiceRowGap     = 15;
constexpr INT32  ChoiceBoxX       = 303;
constexpr INT32  ChoiceListX      = 310;
constexpr UINT32 FieldHeight      = 22;
constexpr UINT32 FieldMinimum     = 100;
constexpr UINT32 FieldTextRoom    = 14;
constexpr UINT32 ShownCharacters  = 128; ///< the end of a long entry that the field shows
constexpr UINT16 ListWindowRows   = 20;
constexpr UINT32 ListRowRoom      = 4;
constexpr UINT32 BoxExtraWidth    = 14;
constexpr UINT32 ListBottomLimit  = 720;
constexpr UINT32 ListPointerSlack = 4;
constexpr UINT32 ArrowGap         = 6; ///< around the arrow, so that it keeps clear of the entry and the cap

/// Restores the pointer mode the field found when it ends, however it ends.
class PointerModeKeeper {
public:
  PointerModeKeeper() { GetPointerMode(&mEntry); }
  ~PointerModeKeeper() { SetPointerMode(&mEntry); }
  PointerModeKeeper(const PointerModeKeeper &)            = delete;
  PointerModeKeeper &operator=(const PointerModeKeeper &) = delete;
  /// Touch is not polled while the field waits for a key.
  VOID WhileWaiting() {
    UINT32 Mode = POINTER_MODE_MOUSE_ONLY;
    SetPointerMode(&Mode);
  }
  VOID AfterKey(const EFI_INPUT_KEY &Key) {
    if (Key.UnicodeChar != L' ' && Key.UnicodeChar != BackspaceChar) {
      SetPointerMode(&mEntry);
    }
  }

private:
  UINT32 mEntry = POINTER_MODE_TOUCH;
};

/// The colour of the top-left pixel of a button cap: the ground of list rows and of the closed box.
UINT32 CapGround(UINT32 Cap) {
  const UiImage *Image = gScreen != nullptr ? &gScreen->ButtonCaps[Cap] : nullptr;
  return Image != nullptr && Image->Pixels != nullptr ? PixelValue(Image->Pixels[0]) : 0xFF808080;
}

/// The skin's small pictures as read-only views.
UiImage SkinView(SkinPixelsId Id) {
  const SkinPixels &Source = SkinPixelsOf(Id);
  return {reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(const_cast<UINT32 *>(Source.Pixels)), Source.Height,
          Source.Width};
}

bool Inside(const PointerEvent &Pointer, INT64 Left, INT64 Top, INT64 Width, INT64 Height) {
  INT64 X = static_cast<INT64>(Pointer.X), Y = static_cast<INT64>(Pointer.Y);
  return X >= Left && X < Left + Width && Y >= Top && Y < Top + Height;
}

} // namespace

// --- The field --------------------------------------------------------------------------------------------------

UiImage *RenderInputField(const CHAR16 *Shown, UINT16 Length) {
  UINT16     From = Length > ShownCharacters ? static_cast<UINT16>(Length - ShownCharacters) : 0;
  OwnedImage Text;
  if (Length != 0) {
    DialogLine  Line{0, 0, const_cast<CHAR16 *>(Shown + From)};
    DialogLine *Lines[] = {&Line, nullptr};
    Text.Reset(RenderDialogLines(Lines, nullptr, nullptr));
  }
  UINT32     Width = MAX(Text.Width() + FieldTextRoom, FieldMinimum);
  UiImage    Empty{};
  OwnedImage Field(NewImageRecord(FieldHeight, Width));
  if (!Field) {
    return nullptr;
  }
  UiImage Frame{};
  StretchImage(&Frame, gScreen != nullptr ? &gScreen->InputFrame : &Empty, Width);
  BltImage(Field.Get(), &Frame, 0, 0);
  FreeImage(&Frame);
  if (Text) {
    UINT32 Top = Text.Height() < FieldHeight ? (FieldHeight - Text.Height()) / 2 : 0;
    AlphaBlitImage(Field.Get(), Text.Get(), Top, (Width - Text.Width()) / 2);
  }
  return Field.Release();
}

// --- Choices ----------------------------------------------------------------------------------------------------

InputChoices *ChoicesOf(InputChoices **Choices) {
  return Choices != nullptr && *Choices != nullptr && CountOptions((*Choices)->Entries) != 0 ? *Choices : nullptr;
}

UINT16 CurrentChoice(const InputChoices *Choices) {
  UINT16 Count = CountOptions(Choices->Entries);
  return Choices->Current < Count ? Choices->Current : 0;
}

ChoiceList::ChoiceList(InputChoices *Choices) : mChoices(Choices), mCount(CountOptions(Choices->Entries)) {
  ColourPair Colours = DialogTextColours();
  mCaption.Reset(RenderBodyTextImage(Choices->Caption, Colours.Foreground, Colours.Background));
  auto Rows = Qz::PoolArray<UiImage *>::Zeroed(mCount);
  if (!Rows) {
    mCount = 0;
    return;
  }
  mTexts        = Rows.Release();
  ColourPair On = gScreen != nullptr ? gScreen->ButtonTextColours[0] : ColourPair{0xFFFFFFFF, 0x00FFFFFF};
  for (UINT16 Index = 0; Index < mCount; Index++) {
    mTexts[Index] = RenderBodyTextImage(Choices->Entries[Index]->Text, On.Foreground, On.Background);
    mRowWidth     = MAX(mRowWidth, (mTexts[Index] != nullptr ? mTexts[Index]->Width : 0) + ListRowRoom);
    mRowHeight    = MAX(mRowHeight, mTexts[Index] != nullptr ? mTexts[Index]->Height : 0);
  }
}

ChoiceList::~ChoiceList() {
  for (UINT16 Index = 0; mTexts != nullptr && Index < mCount; Index++) {
    FreeImageRecord(mTexts[Index]);
  }
  if (mTexts != nullptr) {
    FreePool(mTexts);
  }
}

VOID ChoiceList::DrawRow(UiImage *Target, UINT16 Index, BOOLEAN Selected, UINT32 Row, UINT32 Column) const {
  FillImageRect(Target, Row, Column, mRowHeight, mRowWidth, CapGround(Selected ? 1 : 0));
  if (mTexts[Index] != nullptr) {
    AlphaBlitImage(Target, mTexts[Index], Row, Column);
  }
}

UiImage *ChoiceList::RenderClosedBox() const {
  // The caps at both ends, cut to the box's height (their top rows and their last two, so that the rounded
  // outline closes), the left cap's inner column between them; the current entry and, clear of it, the arrow.
  UiImage    Arrow  = SkinView(SkinPixelsId::DropDownArrow);
  UINT32     Width  = mRowWidth + BoxExtraWidth + Arrow.Width + ArrowGap;
  UINT32     Height = mRowHeight + 2;
  OwnedImage Box(NewImageRecord(Height, Width));
  if (!Box) {
    return nullptr;
  }
  UiImage Left = SkinView(SkinPixelsId::ValueCapLeft), Right = SkinView(SkinPixelsId::ValueCapRight);
  if (Left.Height >= 2 && Left.Width != 0 && Right.Height == Left.Height && Width >= Left.Width + Right.Width) {
    for (UINT32 Row = 0; Row < Height; Row++) {
      UINT32 CapRow = Row + 2 < Height ? MIN(Row, Left.Height - 3) : Left.Height - (Height - Row);
      for (UINT32 Column = 0; Column < Width; Column++) {
        PixelAt(*Box.Get(), Row, Column) = Column < Left.Width ? PixelAt(Left, CapRow, Column)
                                           : Column >= Width - Right.Width
                                               ? PixelAt(Right, CapRow, Column - (Width - Right.Width))
                                               : PixelAt(Left, CapRow, Left.Width - 1);
      }
    }
  } else {
    FillImage(Box.Get(), CapGround(0));
  }
  if (mCount != 0) {
    DrawRow(Box.Get(), CurrentChoice(mChoices), FALSE, 1, 7);
  }
  UINT32 ArrowTop = Height > Arrow.Height ? (Height - Arrow.Height) / 2 : 0;
  AlphaBlitImage(Box.Get(), &Arrow, ArrowTop, 7 + mRowWidth + ArrowGap / 2);
  return Box.Release();
}

UiImage *ChoiceList::RenderWindow(UINT16 Selected, UINT16 First, UINT16 Last) const {
  if (mCount == 0 || First > Last || Last >= mCount) {
    return nullptr;
  }
  OwnedImage List(NewImageRecord((Last - First + 1U) * mRowHeight, mRowWidth));
  for (UINT16 Index = First; List && Index <= Last; Index++) {
    DrawRow(List.Get(), Index, Index == Selected, (Index - First) * mRowHeight, 0);
  }
  return List.Release();
}

UINT32 ChoiceList::ListHeight() const {
  return MIN(mCount, ListWindowRows) * mRowHeight;
}

INT32 ChoiceList::ListTop(INT32 BoxTop) const {
  UINT32 Height = ListHeight();
  if (Height >= ContentHeight) {
    return ContentBandTop;
  }
  INT64 Top = MIN(INT64{BoxTop}, INT64{ListBottomLimit} - Height);
  return static_cast<INT32>(MAX(Top, INT64{0}));
}

UINT16 ChoiceList::Run(UiImage *Work, INT32 Top) {
  UINT16  Current  = CurrentChoice(mChoices);
  UINT16  Selected = Current;
  UINT16  Window   = MIN(mCount, ListWindowRows);
  UINT16  First    = 0;
  UINT16  Last     = static_cast<UINT16>(Window - 1);
  UiImage Base{};
  if (Window == 0 || EFI_ERROR(CopyImage(&Base, Work))) {
    return Current;
  }
  Qz::ScopeGuard FreeBase([&] { FreeImage(&Base); });
  ClampListWindow(&First, &Last, &Window, mCount, Selected);
  UINT32 Height = Window * mRowHeight;

  auto Draw = [&](BOOLEAN Whole) {
    BltImage(Work, &Base, 0, 0);
    OwnedImage List(RenderWindow(Selected, First, Last));
    DrawAt(Work, List.Get(), ChoiceListX, Top);
    if (Whole) {
      PresentWork(Work, TRUE);
    } else if (List) {
      UINTN Delta = UINTN{Work->Width} * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
      FlushScreen(FALSE, Work->Pixels, ChoiceListX, static_cast<UINTN>(Top), ChoiceListX, static_cast<UINTN>(Top),
                  MIN(List.Width(), Work->Width - MIN(Work->Width, UINT32(ChoiceListX))),
                  MIN(List.Height(), Work->Height - MIN(Work->Height, UINT32(Top))), Delta);
    }
  };
  Draw(TRUE);
  for (;;) {
    InputReport Input{};
    if (EFI_ERROR(WaitForInput(Work, nullptr, &Input))) {
      continue;
    }
    UINT16 Was = Selected;
    if (Input.HasPointer) {
      const PointerEvent &Pointer = Input.Pointer;
      bool                Over    = Inside(Pointer, ChoiceListX, Top, mRowWidth, INT64{Height} - ListPointerSlack);
      if (Over) {
        Selected = static_cast<UINT16>(MIN((Pointer.Y - UINT64(Top)) / mRowHeight + First, UINT64{mCount} - 1));
      }
      if (Pointer.LeftClick) {
        return Inside(Pointer, ChoiceListX, Top, mRowWidth, Height) ? Selected : Current;
      }
    }
    if (Input.HasKey) {
      const EFI_INPUT_KEY &Key = Input.Key;
      if (Key.ScanCode == SCAN_NULL && Key.UnicodeChar == EnterChar) {
        return Selected;
      }
      if (Key.ScanCode == EscScanCode || Key.UnicodeChar == TabChar) {
        return Current;
      }
      if (Key.ScanCode == SCAN_UP && Selected > 0) {
        Selected--;
      } else if (Key.ScanCode == SCAN_DOWN && Selected + 1 < mCount) {
        Selected++;
      }
    }
    if (Selected != Was) {
      ClampListWindow(&First, &Last, &Window, mCount, Selected);
      Draw(FALSE);
    }
  }
}

VOID ChoiceList::Choose(UINT16 Index) {
  if (mChoices->Chosen != nullptr && Index < mCount) {
    mChoices->Chosen(mChoices->Entries[Index]->Value);
    mChoices->Current = Index;
  }
}

// --- The graphics input field -------------------------------------------------------------------------------------

InputFieldScreen::InputFieldScreen(CHAR16 *Title, DialogPicture *Picture, DialogLine **Lines, InputChoices *Choices)
    : mTitle(CreateTitleImage(Title)), mPicture(CreatePictureImage(Picture)), mChoices(Choices) {
  ColourPair Colours = DialogTextColours();
  mLines.Reset(RenderDialogLines(Lines, &Colours.Foreground, &Colours.Background));
}

InputFieldScreen::~InputFieldScreen() {
  FreeImage(&mBase);
  FreeImage(&mWork);
}

VOID InputFieldScreen::Compose(const LineEditor &Editor) {
  OwnedImage Field(RenderInputField(Editor.Shown(), Editor.Length()));
  if (!CopyDialogBackground(&mBase)) {
    return;
  }
  DrawAt(&mBase, mTitle.Get(), TitleAt.X, TitleAt.Y);
  ContentStack Stack(INT64{mPicture.Height()} + mLines.Height() + FieldHeight);
  DrawAt(&mBase, mPicture.Get(), ContentLeft, Stack.Place(mPicture.Height()));
  DrawAt(&mBase, mLines.Get(), ContentLeft, Stack.Place(mLines.Height()));
  Stack.Place(FieldGap);
  mFieldTop = Stack.Next();
  mBoxTop   = mFieldTop + static_cast<INT32>(FieldHeight + FieldGap + ChoiceRowGap);
  if (mChoices != nullptr) {
    ChoiceList List(mChoices);
    OwnedImage Box(List.RenderClosedBox());
    DrawAt(&mBase, List.Caption(), ContentLeft, mBoxTop);
    DrawAt(&mBase, Box.Get(), ChoiceBoxX, mBoxTop);
  }
  CopyInto(&mWork, &mBase);
  DrawAt(&mWork, Field.Get(), ContentLeft, mFieldTop);
}

VOID InputFieldScreen::DrawAll(const LineEditor &Editor) {
  Compose(Editor);
  PresentWork(&mWork, mChoices != nullptr);
}

VOID InputFieldScreen::DrawField(const LineEditor &Editor) {
  if (mChoices != nullptr || mBase.Pixels == nullptr || mFieldTop < 0) {
    DrawAll(Editor); // with choices the whole screen is presented every time
    return;
  }
  OwnedImage Field(RenderInputField(Editor.Shown(), Editor.Length()));
  UINT32     Top  = static_cast<UINT32>(mFieldTop);
  UINT32     Rows = Top < mWork.Height ? MIN(FieldHeight, mWork.Height - Top) : 0;
  BltImageRows(&mWork, &mBase, Top, Rows, Top, 0);
  DrawAt(&mWork, Field.Get(), ContentLeft, mFieldTop);
  if (Rows != 0) {
    FlushScreen(FALSE, mWork.Pixels, 0, Top, 0, Top, mWork.Width, Rows,
                UINTN{mWork.Width} * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  }
}

BOOLEAN InputFieldScreen::OpensList(const PointerEvent &Pointer) const {
  if (mChoices == nullptr || !Pointer.LeftClick) {
    return FALSE;
  }
  ChoiceList List(mChoices);
  INT32      Top = List.ListTop(mBoxTop);
  return Inside(Pointer, ChoiceBoxX, Top, INT64{ChoiceListX - ChoiceBoxX} + List.RowWidth(), List.ListHeight());
}

UINT16 InputFieldScreen::RunList() {
  ChoiceList List(mChoices);
  UINT16     Index = List.Run(&mWork, List.ListTop(mBoxTop));
  List.Choose(Index);
  return Index;
}

namespace {

EFI_STATUS RunInputField(CHAR16 *Title, DialogPicture *Picture, DialogLine **Lines, LIST_ENTRY *ExitKeys,
                         EFI_INPUT_KEY *ExitKey, BOOLEAN Password, UINT16 MaxLength, InputChoices **ChoiceList,
                         UINT16 *Length, CHAR16 **Text) {
  DialogScope Scope; // first: the browser's first start decides between graphics and the text console
  if (gBrowserTextMode) {
    return TextModeInputBox(Title, Lines, Password, MaxLength, Length, Text);
  }
  LineEditor Editor(MaxLength, Password);
  if (!Editor.Ready()) {
    LineEditor::Abort(Length, Text);
    return EFI_OUT_OF_RESOURCES;
  }
  InputChoices *Choices = ChoicesOf(ChoiceList);
  if (Choices != nullptr) {
    Scope.StartPointer();
  }
  LIST_ENTRY       *Exits = ExitKey != nullptr ? ExitKeys : nullptr;
  InputFieldScreen  Screen(Title, Picture, Lines, Choices);
  PointerModeKeeper Mode;
  Screen.DrawAll(Editor);
  for (;;) {
    Mode.WhileWaiting();
    InputReport Input{};
    // The pointer is followed only where there is a list to open.
    if (EFI_ERROR(WaitForInput(Choices != nullptr ? Screen.Work() : nullptr, nullptr, &Input))) {
      continue;
    }
    if (Input.HasPointer && Screen.OpensList(Input.Pointer)) {
      Screen.RunList();
      Screen.DrawAll(Editor);
      continue;
    }
    if (!Input.HasKey) {
      continue;
    }
    const EFI_INPUT_KEY &Key = Input.Key;
    Mode.AfterKey(Key);
    if (Choices != nullptr && Key.ScanCode == SCAN_NULL && Key.UnicodeChar == TabChar) {
      Screen.RunList();
      Screen.DrawAll(Editor);
      continue;
    }
    switch (Editor.Apply(Key, Exits, Choices == nullptr)) {
      case EntryKey::Finished:
        ClearTouchInput();
        return Editor.Finish(Length, Text);
      case EntryKey::Aborted:
        if (Key.UnicodeChar == 0) {
          ClearTouchInput();
        }
        return LineEditor::Abort(Length, Text);
      case EntryKey::ExitKey:
        *ExitKey = Key;
        return EFI_SUCCESS;
      case EntryKey::Changed:
        Screen.DrawField(Editor);
        break;
      case EntryKey::Ignored:
        break;
    }
  }
}

} // namespace

EFI_STATUS EFIAPI ShowInputFieldEx(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                   IN LIST_ENTRY *ExitKeys, OUT EFI_INPUT_KEY *ExitKey, IN BOOLEAN Password,
                                   IN UINT16 MaxLength, IN InputChoices **Choices, OUT UINT16 *Length,
                                   OUT CHAR16 **Text) {
  return RunInputField(Title, Picture, Lines, ExitKeys, ExitKey, Password, MaxLength, Choices, Length, Text);
}

EFI_STATUS EFIAPI ShowInputField(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                 IN LIST_ENTRY *ExitKeys, OUT EFI_INPUT_KEY *ExitKey, IN BOOLEAN Password,
                                 IN UINT16 MaxLength, OUT UINT16 *Length, OUT CHAR16 **Text) {
  return RunInputField(Title, Picture, Lines, ExitKeys, ExitKey, Password, MaxLength, nullptr, Length, Text);
}

EFI_STATUS EFIAPI ShowInputBoxEx(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                 IN BOOLEAN Password, IN UINT16 MaxLength, IN InputChoices **Choices,
                                 OUT UINT16 *Length, OUT CHAR16 **Text) {
  return RunInputField(Title, Picture, Lines, nullptr, nullptr, Password, MaxLength, Choices, Length, Text);
}

EFI_STATUS EFIAPI ShowInputBox(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines, IN BOOLEAN Password,
                               IN UINT16 MaxLength, OUT UINT16 *Length, OUT CHAR16 **Text) {
  return RunInputField(Title, Picture, Lines, nullptr, nullptr, Password, MaxLength, nullptr, Length, Text);
}

// --- The password box ---------------------------------------------------------------------------------------------

VOID ComposePasswordBox(UiImage *Work, const UiImage *TitleImage, const LineEditor &Editor) {
  if (!CopyDialogBackground(Work)) {
    return;
  }
  DrawAt(Work, TitleImage, TitleAt.X, TitleAt.Y);
  OwnedImage   Stars(Editor.Length() != 0 ? RenderSingleLine(Editor.Shown()) : nullptr);
  UINT32       Height = Stars ? Stars.Height() : TextLineHeight();
  ContentStack Stack(Height);
  DrawAt(Work, Stars.Get(), ContentLeft, Stack.Next() + static_cast<INT32>(FieldGap));
}

EFI_STATUS EFIAPI ShowPasswordBox(IN CHAR16 *Title, IN UINT16 MaxLength, OUT UINT16 *Length, OUT CHAR16 **Text) {
  DialogScope Scope; // first: the browser's first start decides between graphics and the text console
  if (gBrowserTextMode) {
    return TextModeInputBox(Title, nullptr, TRUE, MaxLength, Length, Text);
  }
  LineEditor Editor(MaxLength, TRUE);
  if (!Editor.Ready()) {
    LineEditor::Abort(Length, Text);
    return EFI_OUT_OF_RESOURCES;
  }
  Scope.StartPointer();
  OwnedImage     TitleImage(CreateTitleImage(Title));
  UiImage        Work{};
  Qz::ScopeGuard FreeWork([&] { FreeImage(&Work); });
  auto           Draw = [&] {
    ComposePasswordBox(&Work, TitleImage.Get(), Editor);
    PresentWork(&Work, TRUE);
  };
  Draw();
  for (;;) {
    InputReport Input{};
    if (EFI_ERROR(WaitForInput(&Work, nullptr, &Input))) {
      continue;
    }
    if (!Input.HasKey) {
      Draw(); // the pointer only delays the keys
      continue;
    }
    switch (Editor.Apply(Input.Key, nullptr, FALSE)) {
      case EntryKey::Finished:
        return Editor.Finish(Length, Text);
      case EntryKey::Aborted:
        return LineEditor::Abort(Length, Text);
      case EntryKey::Changed:
        Draw();
        break;
      default:
        break;
    }
  }
}

// ONE_OF questions: a one-byte answer shown in a drop-down value box beside the prompt and chosen from a list of
// the options inside the question's scope. Up and Down change the answer at once; Enter confirms and tells the
// driver, Esc puts back the answer the list opened with.
#include "StatementKinds.h"

#include <Cpp/Pool.h>

#include "../FormSet/FormConversion.h"
#include "../Include/SkinPictures.h"

namespace {

constexpr UINT32 WidePrompt         = 300;
constexpr UINT32 WideBox            = 420;
constexpr UINT32 MinimumBox         = 80;
constexpr UINT32 ArrowRoom          = 14;
constexpr UINT32 PromptTop          = 11;
constexpr UINT32 HelpMarkGap        = 10;
constexpr UINTN  ValueCell          = 44;
constexpr UINTN  ValueCells         = 33;
constexpr UINT32 ListFrame          = 0xFF606060;
constexpr UINT32 ListGround         = 0xFFFFFFFF;
constexpr UINT8  NoOption           = 0xFF;
constexpr CHAR16 EnterCharacter     = 0x0D;
constexpr UINT8  OptionCallbackFlag = 0x04;

OneOfStatement *OneOfOf(StatementRecord *Statement) {
  return reinterpret_cast<OneOfStatement *>(Statement);
}
OptionStatement *OptionOf(const OneOfStatement *OneOf, UINT8 Index) {
  return reinterpret_cast<OptionStatement *>(OneOf->Options[Index]);
}

AnswerBytes OneOfAnswer(const OneOfStatement *OneOf) {
  return AnswerOf(OneOf->VarStoreId, OneOf->VarOffset, 1);
}

/// The option whose value is the answer, or NoOption.
UINT8 CurrentOption(const OneOfStatement *OneOf, AnswerBytes Answer) {
  if (!Answer.Valid()) {
    return NoOption;
  }
  for (UINT8 Index = 0; Index < OneOf->OptionCount; ++Index) {
    if (OptionOf(OneOf, Index)->Value == Answer.Read()) {
      return Index;
    }
  }
  return NoOption;
}

/// Collects the options once, refreshes their texts at every render and measures the value box again.
VOID LoadOptions(OneOfStatement *OneOf) {
  if (!OneOf->Collected) {
    UINT8 Count = 0;
    if (!EFI_ERROR(CollectOptionStatements(&OneOf->Head, &Count, &OneOf->Options))) {
      OneOf->OptionCount = Count;
    }
    OneOf->Collected = TRUE;
  }
  UINT32 Widest = MinimumBox;
  for (UINT8 Index = 0; Index < OneOf->OptionCount; ++Index) {
    StatementRecord *Option = OneOf->Options[Index];
    OptionLoadText(Option);
    for (const UiImage *Image : {&Option->Images.Normal, &Option->Images.Selected, &Option->Images.Highlighted}) {
      Widest = MAX(Widest, Image->Width);
    }
  }
  UINT32 BoxWidth = Widest + ArrowRoom;
  if (BoxWidth != OneOf->BoxWidth && !gBrowserTextMode) {
    FreeStatementImages(&OneOf->Head.Images); // an option text changed its width: the box is drawn again
    OneOf->BoxWidth = BoxWidth;
  }
}

/// A cap picture of the skin as an image view (it is only read).
UiImage SkinView(SkinPixelsId Id) {
  const SkinPixels &Source = SkinPixelsOf(Id);
  return {reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(const_cast<UINT32 *>(Source.Pixels)), Source.Height,
          Source.Width};
}

/// The value box: the caps at both ends (their top rows and their last two), the left cap's inner column between.
EFI_STATUS DrawOneOfBox(UiImage *Box, UINT32 Width, UINT32 Height) {
  EFI_STATUS Status = AllocateImage(Box, Height, Width);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UiImage Left  = SkinView(SkinPixelsId::ValueCapLeft);
  UiImage Right = SkinView(SkinPixelsId::ValueCapRight);
  if (Left.Height < 2 || Left.Width == 0 || Right.Height != Left.Height || Width < Left.Width + Right.Width) {
    return FillImage(Box, ListGround);
  }
  for (UINT32 Row = 0; Row < Height; ++Row) {
    UINT32 CapRow = Row + 2 < Height ? MIN(Row, Left.Height - 3) : Left.Height - (Height - Row);
    for (UINT32 Column = 0; Column < Width; ++Column) {
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel;
      if (Column < Left.Width) {
        Pixel = PixelAt(Left, CapRow, Column);
      } else if (Column >= Width - Right.Width) {
        Pixel = PixelAt(Right, CapRow, Column - (Width - Right.Width));
      } else {
        Pixel = PixelAt(Left, CapRow, Left.Width - 1);
      }
      PixelAt(*Box, Row, Column) = Pixel;
    }
  }
  return EFI_SUCCESS;
}

/// The last column of the image that differs from Ground, or 0 when none does.
UINT32 LastInkedColumn(const UiImage &Image, UINT32 Ground) {
  for (UINT32 Column = Image.Width; Column-- > 0;) {
    for (UINT32 Row = 0; Row < Image.Height; ++Row) {
      if (PixelValue(PixelAt(Image, Row, Column)) != Ground) {
        return Column;
      }
    }
  }
  return 0;
}

bool IsWide(const OneOfStatement *OneOf) {
  return OneOf->Prompt.Image.Width > WidePrompt || OneOf->BoxWidth > WideBox;
}

EFI_STATUS OneOfRenderState(StatementRecord *Statement, UINTN State) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  OneOfStatement *OneOf  = OneOfOf(Statement);
  AnswerBytes     Answer = OneOfAnswer(OneOf);
  RefreshLabel(Statement, &OneOf->Prompt);
  RefreshHelp(Statement, OneOf->HelpId, &OneOf->Help);
  UINT16 Shown = Answer.Valid() ? static_cast<UINT16>(Answer.Read()) : NoCachedAnswer;
  if (Shown != OneOf->CachedAnswer) {
    FreeStatementImages(&Statement->Images);
    OneOf->CachedAnswer = Shown;
  }
  LoadOptions(OneOf);
  UINT8 Current = CurrentOption(OneOf, Answer);

  if (gBrowserTextMode) {
    EFI_STATUS Status = BuildTextRow(Statement, OneOf->Prompt.Text, nullptr, nullptr);
    if (!EFI_ERROR(Status) && Current != NoOption) {
      const CHAR16 *Row = OneOf->Options[Current]->Images.TextRow;
      for (UINTN Cell = 0; Row != nullptr && Cell < ValueCells && Row[Cell] != 0; ++Cell) {
        Statement->Images.TextRow[ValueCell + Cell] = Row[Cell];
      }
    }
    return Status;
  }
  UiImage *Target = StateImage(Statement, State);
  if (Target->Pixels != nullptr) {
    return EFI_SUCCESS;
  }
  if (gScreen == nullptr) {
    return EFI_NOT_READY;
  }
  ColourPair Colours = StateColours(State);
  EFI_STATUS Status  = RenderLabel(&OneOf->Prompt, Colours);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 LineHeight = TextLineHeight();
  bool   Wide       = IsWide(OneOf);
  Status            = AllocateImage(Target, LineHeight + (Wide ? 47 : 22), ClientRect.Width);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FillImage(Target, Colours.Background);
  BltImage(Target, &OneOf->Prompt.Image, PromptTop, 0);
  if (Current == NoOption) {
    FreeImage(&Statement->Images.Pick);
    return AllocateImage(&Statement->Images.Pick, Target->Height, Target->Width); // the prompt alone
  }

  const UiImage &Value = OneOf->Options[Current]->Images.Normal;
  UiImage        Box{};
  Status = DrawOneOfBox(&Box, OneOf->BoxWidth, Value.Height + 2);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  AlphaBlitImage(&Box, &Value, 1, 1);
  UiImage Arrow = SkinView(SkinPixelsId::DropDownArrow);
  AlphaBlitImage(&Box, &Arrow, 2, Box.Width > ArrowRoom ? Box.Width - ArrowRoom : 0);
  OneOf->BoxRow    = Wide ? 35 : 10;
  OneOf->BoxColumn = Wide ? 0 : Target->Width * 40 / 100;
  // The box is opaque but for its corners: on a coloured ground they show the ground; on the transparent one
  // they stay clear (a blend would leave the whole box transparent there).
  if (Colours.Background != 0) {
    AlphaBlitImage(Target, &Box, OneOf->BoxRow, OneOf->BoxColumn);
  } else {
    BltImage(Target, &Box, OneOf->BoxRow, OneOf->BoxColumn);
  }
  FreeImage(&Box);

  if (OneOf->PickId == 0) {
    OneOf->PickId = AllocatePickId(Statement);
  }
  if (State == StateNormal) {
    FreeImage(&Statement->Images.Pick);
    Status = AllocateImage(&Statement->Images.Pick, Target->Height, Target->Width);
    if (!EFI_ERROR(Status) && Target->Height > 2 * PromptTop) {
      // Rows 11 to height - 12, both included.
      FillImageRect(&Statement->Images.Pick, PromptTop, 0, Target->Height - 2 * PromptTop, Target->Width,
                    StatementPickValue(OneOf->PickId));
    }
  }
  if (HasHelpText(OneOf->Help)) {
    const UiImage &Icon   = State == StateSelected      ? gScreen->HelpIconInverse
                            : State == StateHighlighted ? gScreen->HelpIconBlue
                                                        : gScreen->HelpIconGrey;
    UINT32         Column = LastInkedColumn(*Target, Colours.Background) + HelpMarkGap;
    UINT32         Row    = Target->Height > Icon.Height ? (Target->Height - Icon.Height) / 2 : 0;
    if (Colours.Background != 0) {
      AlphaBlitImage(Target, &Icon, Row, Column);
    } else {
      BltImage(Target, &Icon, Row, Column);
    }
    if (State == StateNormal) {
      OneOf->Mark = {TRUE, Row, Column};
      FillImageRect(&Statement->Images.Pick, Row, Column, Icon.Height, Icon.Width, HelpMarkPickValue(OneOf->PickId));
    }
  }
  return Status;
}

/// Where the list of options opens on the screen: under the value box, or over it when it would pass the bottom
/// of the client area, and never off the screen.
ScreenRect ListPlace(const OneOfStatement *OneOf, UINT32 ItemHeight) {
  ScreenRect Place{};
  Place.Width  = OneOf->BoxWidth;
  Place.Height = OneOf->OptionCount * ItemHeight + 2;
  Place.X      = static_cast<INT32>(ClientRect.X + OneOf->BoxColumn);
  INT64 BoxTop = INT64{ClientRect.Y} + OneOf->Head.Row + OneOf->BoxRow - gScreen->Scroll.ScrollOffset;
  INT64 Below  = BoxTop + OneOf->Options[0]->Images.Normal.Height + 2;
  INT64 Top    = Below + Place.Height <= INT64{ClientRect.Y} + ClientRect.Height ? Below : BoxTop - Place.Height;
  INT64 Lowest = INT64{gScreen->Screen.Height} - Place.Height;
  Place.Y      = static_cast<INT32>(MAX(INT64{0}, MIN(Top, MAX(Lowest, INT64{0}))));
  return Place;
}

/// Draws the list on the screen over Ground, the option of the answer selected and the one under the pointer
/// highlighted, and presents it.
VOID DrawList(const OneOfStatement *OneOf, const UiImage &Ground, const ScreenRect &Place, UINT32 ItemHeight,
              UINT8 Current, UINT8 Hover) {
  BltImage(&gScreen->Screen, &Ground, 0, 0);
  UiImage List{};
  if (EFI_ERROR(AllocateImage(&List, Place.Height, Place.Width))) {
    return;
  }
  FillImage(&List, ListFrame);
  if (List.Height > 2 && List.Width > 2) {
    FillImageRect(&List, 1, 1, List.Height - 2, List.Width - 2, ListGround);
  }
  for (UINT8 Index = 0; Index < OneOf->OptionCount; ++Index) {
    const StatementImages &Images = OneOf->Options[Index]->Images;
    UINTN                  State  = Index == Current ? StateSelected : Index == Hover ? StateHighlighted : StateNormal;
    const UiImage         &Item   = State == StateSelected      ? Images.Selected
                                    : State == StateHighlighted ? Images.Highlighted
                                                                : Images.Normal;
    UINT32                 Top    = 1 + Index * ItemHeight;
    if (State != StateNormal) {
      FillImageRect(&List, Top, 1, ItemHeight, List.Width - 2, StateColours(State).Background);
    }
    AlphaBlitImage(&List, &Item, Top + (ItemHeight - MIN(Item.Height, ItemHeight)) / 2, 3);
  }
  RoundImageCorners(&List, TRUE, TRUE, TRUE, TRUE, ListFrame);
  AlphaBlitImage(&gScreen->Screen, &List, static_cast<UINT32>(Place.Y), static_cast<UINT32>(Place.X));
  FreeImage(&List);
  PresentScreen(TRUE);
}

/// The option of the list under a screen position, or NoOption.
UINT8 OptionAt(const OneOfStatement *OneOf, const ScreenRect &Place, UINT32 ItemHeight, INT64 X, INT64 Y) {
  if (X < Place.X || X >= INT64{Place.X} + Place.Width || Y <= Place.Y || Y >= INT64{Place.Y} + Place.Height - 1) {
    return NoOption;
  }
  INT64 Index = (Y - Place.Y - 1) / ItemHeight;
  return Index < OneOf->OptionCount ? static_cast<UINT8>(Index) : NoOption;
}

/// Inside the list's frame, counting its border.
bool InsideList(const ScreenRect &Place, INT64 X, INT64 Y) {
  return X >= Place.X && X < INT64{Place.X} + Place.Width && Y >= Place.Y && Y < INT64{Place.Y} + Place.Height;
}

/// The text console's choice: a message box of the options. An option that asks for a callback carries the
/// question's id in bits 16 to 31 of its value, and only such a choice tells the driver.
EFI_STATUS ChooseInTextMode(OneOfStatement *OneOf, AnswerBytes Answer) {
  UINT8 Count   = OneOf->OptionCount;
  auto  Items   = Qz::PoolArray<DialogOption>::Zeroed(Count);
  auto  Entries = Qz::PoolArray<DialogOption *>::Zeroed(Count + 1);
  if (!Items || !Entries) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT8 Index = 0; Index < Count; ++Index) {
    OptionStatement *Option = OptionOf(OneOf, Index);
    Items[Index].Text       = Option->Text.Text;
    Items[Index].Value      = Option->Value;
    if ((Option->OptionFlags & OptionCallbackFlag) != 0) {
      Items[Index].Value |= UINT64{OneOf->QuestionId} << 16;
    }
    Entries[Index] = &Items[Index];
  }
  UINT8  Current = CurrentOption(OneOf, Answer);
  UINT64 Chosen  = 0;
  if (EFI_ERROR(gShowOptionBox(OneOf->Prompt.Text, nullptr, nullptr, Entries.Data(), TRUE,
                               Current == NoOption ? 0 : Current, &Chosen, FALSE, 0))) {
    return EFI_SUCCESS; // Esc: nothing changes
  }
  Answer.Write(Chosen & 0xFF);
  UINT16 Callback = static_cast<UINT16>(Chosen >> 16);
  if (Callback != 0 && OneOf->Head.Form != nullptr) {
    FormSetQuestionCallback(OneOf->Head.Form->FormSet, Callback);
  }
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS OneOfCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **) {
  if (Out == nullptr || OpCode == nullptr || OpCode[0] != IfrOp::OneOf) {
    return EFI_UNSUPPORTED;
  }
  *Out = nullptr;
  QuestionHeader Header{};
  if (!ReadQuestionHeader(StreamOpcode(OpCode), Header)) {
    return EFI_SUCCESS;
  }
  auto OneOf = NewQuestionStatement<OneOfStatement>(IfrOp::OneOf, Header);
  if (!OneOf) {
    return EFI_OUT_OF_RESOURCES;
  }
  OneOf->HelpId       = Header.Help;
  OneOf->CachedAnswer = NoCachedAnswer;
  *Out                = &OneOf.Release()->Head;
  return EFI_SUCCESS;
}

EFI_STATUS OneOfDestroy(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  OneOfStatement *OneOf = OneOfOf(Statement);
  FreeTextLabel(&OneOf->Prompt);
  for (VOID *Owned : {static_cast<VOID *>(OneOf->Help), static_cast<VOID *>(OneOf->Options)}) {
    if (Owned != nullptr) {
      FreePool(Owned);
    }
  }
  FreeStatementImages(&Statement->Images);
  FreePool(OneOf);
  return EFI_SUCCESS;
}

EFI_STATUS OneOfRender(StatementRecord *Statement) {
  return OneOfRenderState(Statement, StateNormal);
}
EFI_STATUS OneOfRenderSelected(StatementRecord *Statement) {
  return OneOfRenderState(Statement, StateSelected);
}
EFI_STATUS OneOfRenderHighlighted(StatementRecord *Statement) {
  return OneOfRenderState(Statement, StateHighlighted);
}

EFI_STATUS OneOfActivate(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  OneOfStatement *OneOf  = OneOfOf(Statement);
  AnswerBytes     Answer = OneOfAnswer(OneOf);
  if (!Answer.Valid()) {
    return EFI_SUCCESS;
  }
  LoadOptions(OneOf);
  if (OneOf->OptionCount == 0) {
    return EFI_SUCCESS;
  }
  if (gBrowserTextMode) {
    EFI_STATUS Status = gShowOptionBox != nullptr ? ChooseInTextMode(OneOf, Answer) : EFI_SUCCESS;
    RepaintStatement(Statement);
    return Status;
  }
  if (!EditorInputAvailable() || gScreen == nullptr) {
    return EFI_SUCCESS;
  }
  const UINT64 Original   = Answer.Read();
  UINT8        Current    = CurrentOption(OneOf, Answer);
  UINT32       ItemHeight = TextLineHeight() + 5;
  ScreenRect   Place      = ListPlace(OneOf, ItemHeight);

  // The list opens over the screen as it is, with the question shown selected under it.
  UiImage Ground{};
  if (EFI_ERROR(CopyImage(&Ground, &gScreen->Screen))) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!EFI_ERROR(OneOfRenderState(Statement, StateSelected))) {
    DrawStatementRows(&Ground, Statement, Statement->Images.Selected);
  }
  bool  Confirmed = false;
  bool  Redraw    = true;
  UINT8 Hover     = NoOption;
  for (;;) {
    if (Redraw) {
      DrawList(OneOf, Ground, Place, ItemHeight, Current, Hover);
    }
    Redraw = false;
    EditorInput Input{};
    if (EFI_ERROR(ReadEditorInput(&Input))) {
      Answer.Write(Original);
      break;
    }
    if (Input.IsPointer) {
      UINT8 Under = OptionAt(OneOf, Place, ItemHeight, Input.X, Input.Y);
      if (Input.LeftClick && Under != NoOption) {
        Answer.Write(OptionOf(OneOf, Under)->Value);
        Confirmed = true;
        break;
      }
      if (Input.LeftClick && !InsideList(Place, Input.X, Input.Y)) {
        Answer.Write(Original); // a click elsewhere leaves as Esc does
        break;
      }
      Redraw = Under != Hover;
      Hover  = Under;
      continue;
    }
    const EFI_INPUT_KEY &Key = Input.Key;
    if (Key.ScanCode == SCAN_ESC) {
      Answer.Write(Original);
      break;
    }
    if (Key.UnicodeChar == EnterCharacter) {
      Confirmed = true;
      break;
    }
    // Without an option of the answer, the first step picks the first option.
    if (Key.ScanCode == SCAN_UP) {
      Current = Current == NoOption ? 0 : Current > 0 ? Current - 1 : Current;
    } else if (Key.ScanCode == SCAN_DOWN) {
      Current = Current == NoOption ? 0 : Current + 1 < OneOf->OptionCount ? Current + 1 : Current;
    } else {
      continue;
    }
    Answer.Write(OptionOf(OneOf, Current)->Value);
    Redraw = true;
  }
  BltImage(&gScreen->Screen, &Ground, 0, 0);
  FreeImage(&Ground);
  if (Confirmed && OneOf->QuestionId != 0) {
    FormSetQuestionCallback(Statement->Form != nullptr ? Statement->Form->FormSet : nullptr, OneOf->QuestionId);
  }
  RepaintStatement(Statement);
  return EFI_SUCCESS;
}

EFI_STATUS OneOfShowHelp(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  OneOfStatement *OneOf = OneOfOf(Statement);
  return ShowStatementHelp(Statement, OneOf->Prompt, OneOf->Help, OneOf->Mark);
}

EFI_STATUS OneOfGetStorageInfo(StatementRecord *Statement, UINT16 *ItemId, CHAR16 **VarStoreName,
                               EFI_GUID *VarStoreGuid) {
  if (Statement == nullptr || ItemId == nullptr || VarStoreName == nullptr || VarStoreGuid == nullptr ||
      Statement->OpCode != IfrOp::OneOf) {
    return EFI_INVALID_PARAMETER;
  }
  OneOfStatement *OneOf = OneOfOf(Statement);
  *ItemId               = OneOf->Prompt.StringId;
  return GetVarStoreNameAndGuid(Statement, OneOf->VarStoreId, VarStoreName, VarStoreGuid);
}

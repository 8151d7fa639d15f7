// ORDERED_LIST questions: the values of the options, one byte each, in the order the user puts them. The list
// shows the entries under its prompt; its editor moves one entry at a time up or down.
#include "StatementKinds.h"

#include <Cpp/Pool.h>

#include "../FormSet/FormConversion.h"

#include <Cpp/Boot.h>

extern "C" {
#include <Guid/FactoryDataVariable.h>
#include <Guid/SetupVariables.h>
#include <Library/PcdLib.h>
}

namespace {

constexpr UINTN  MaxContainersField   = 13;
constexpr UINT32 PromptTop            = 11;
constexpr UINT32 EntryColumn          = 40;
constexpr UINTN  SummaryCell          = 44;
constexpr UINT8  OptionCallback       = 0x04;
constexpr CHAR16 EnterCharacter       = 0x0D;
constexpr UINT32 EntryGap             = 5;
constexpr UINT32 CursorMargin         = 4;
constexpr UINT32 GripWidth            = 30; ///< a click this close to the client area's left edge picks an entry up
constexpr UINT32 MovingGround         = 0xFFFFFFFF;
constexpr UINT8  NoEntry              = 0xFF;
constexpr UINT32 ConsoleFirstEntryRow = 2;
constexpr UINT32 ConsoleHelpGap       = 4; ///< the key help's row: this far below the first entry's row index 0
// Help texts among the browser strings, and the other pair that the factory's pointer-mode setting chooses.
constexpr UINTN BrowsingHelpString      = 40;
constexpr UINTN ConsoleHelpString       = 42;
constexpr UINTN BrowsingHelpStringOther = 44;
constexpr UINTN MovingHelpString        = 46;
constexpr UINTN MovingHelpStringOther   = 48;

OrderedListStatement *ListOf(StatementRecord *Statement) {
  return reinterpret_cast<OrderedListStatement *>(Statement);
}

UINT8 *AnswerOfList(const OrderedListStatement *List) {
  return List->MaxContainers != 0 ? FindAnswer(List->VarStoreId, List->VarOffset, List->MaxContainers) : nullptr;
}

/// The option whose value is Value, or NULL.
OptionStatement *OptionWithValue(const OrderedListStatement *List, UINT8 Value) {
  for (UINT8 Index = 0; Index < List->OptionCount; ++Index) {
    auto *Option = reinterpret_cast<OptionStatement *>(List->Options[Index]);
    if (Option->Value == Value) {
      return Option;
    }
  }
  return nullptr;
}

VOID LoadOptions(OrderedListStatement *List) {
  if (!List->Collected) {
    UINT8 Count = 0;
    if (!EFI_ERROR(CollectOptionStatements(&List->Head, &Count, &List->Options))) {
      List->OptionCount = Count;
    }
    List->Collected = TRUE;
  }
  for (UINT8 Index = 0; Index < List->OptionCount; ++Index) {
    StatementRecord *Option = List->Options[Index];
    OptionLoadText(Option);
    if (gBrowserTextMode) {
      continue;
    }
    for (UINTN State : {StateNormal, StateSelected, StateHighlighted}) {
      UINT32 Ground = StateColours(State).Background;
      CropImageColumns(StateImage(Option, State), &Ground);
    }
  }
}

EFI_STATUS OrderedListRenderState(StatementRecord *Statement, UINTN State) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  OrderedListStatement *List = ListOf(Statement);
  RefreshLabel(Statement, &List->Prompt);
  LoadOptions(List);
  if (List->CachedAnswer == nullptr && List->MaxContainers != 0) {
    List->CachedAnswer = static_cast<UINT8 *>(AllocateZeroPool(List->MaxContainers));
    if (List->CachedAnswer == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  UINT8 *Answer  = AnswerOfList(List);
  UINT8  Entries = OrderedListEntries(List);
  if (Answer != nullptr && CompareMem(Answer, List->CachedAnswer, Entries) != 0) {
    FreeStatementImages(&Statement->Images);
  }

  if (gBrowserTextMode) {
    EFI_STATUS Status = BuildTextRow(Statement, List->Prompt.Text, nullptr, nullptr);
    if (!EFI_ERROR(Status) && Answer != nullptr) {
      PutTextRowCells(Statement, SummaryCell, u"[...]"_s);
    }
    return Status;
  }
  UiImage *Target = StateImage(Statement, State);
  if (Target->Pixels != nullptr) {
    return EFI_SUCCESS;
  }
  if (Answer != nullptr) {
    CopyMem(List->CachedAnswer, Answer, List->MaxContainers);
  }
  ColourPair Colours = StateColours(State);
  EFI_STATUS Status  = RenderLabel(&List->Prompt, Colours);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 ItemHeight = TextLineHeight() + 5;
  UINT32 Shown      = Answer != nullptr ? Entries : 0;
  Status            = AllocateImage(Target, ItemHeight * (Shown + 1) + 17, ClientRect.Width);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FillImage(Target, Colours.Background);
  BltImage(Target, &List->Prompt.Image, PromptTop, 0);
  for (UINT32 Index = 0; Index < Shown; ++Index) {
    OptionStatement *Option = OptionWithValue(List, Answer[Index]);
    if (Option != nullptr) {
      const UiImage *Entry = StateImage(&Option->Head, State);
      BltImage(Target, Entry, PromptTop + (Entry->Height + 5) * (Index + 1), EntryColumn);
    }
  }
  if (State == StateNormal) {
    if (List->PickId == 0) {
      List->PickId = AllocatePickId(Statement);
    }
    FreeImage(&Statement->Images.Pick);
    Status = AllocateImage(&Statement->Images.Pick, Target->Height, Target->Width);
    if (!EFI_ERROR(Status) && Answer != nullptr && Target->Height > 2 * PromptTop) {
      // Rows 11 to height - 12, both included.
      FillImageRect(&Statement->Images.Pick, PromptTop, 0, Target->Height - 2 * PromptTop, Target->Width,
                    StatementPickValue(List->PickId));
    }
  }
  return Status;
}

/// True when the factory set the BitLocker pointer mode and the platform allows it: the dialog then shows the
/// other pair of help texts.
bool UsesOtherHelp() {
  auto Flags = Qz::ReadVariable<FACTORY_CONFIG_FLAGS>(u"FactoryConfigFlags"_s, gFactoryDataVariableGuid);
  return Flags && Flags->BitLockerPointerMode != 0 && PcdGetBool(PcdBitLockerPointerModeAllowed);
}

/// Tells the driver about the entry at Position when its option asks for it.
VOID EntryCallback(OrderedListStatement *List, const UINT8 *Answer, UINT8 Position) {
  OptionStatement *Option = OptionWithValue(List, Answer[Position]);
  if (Option == nullptr || (Option->OptionFlags & OptionCallback) == 0 || List->Head.Form == nullptr) {
    return;
  }
  EFI_IFR_TYPE_VALUE Value = {};
  Value.u16                = Option->Value;
  InvokeConfigAccessCallback(List->Head.Form->FormSet, List->QuestionId, &Value);
  FreeStatementImages(&Option->Head.Images); // a changed text shows at the next render
}

VOID Swap(UINT8 *Answer, UINT8 First, UINT8 Second) {
  UINT8 Kept     = Answer[First];
  Answer[First]  = Answer[Second];
  Answer[Second] = Kept;
}

bool IsUp(const EFI_INPUT_KEY &Key) {
  return Key.ScanCode == SCAN_UP || Key.ScanCode == SCAN_PAGE_UP || Key.UnicodeChar == u'+' || Key.UnicodeChar == u'=';
}
bool IsDown(const EFI_INPUT_KEY &Key) {
  return Key.ScanCode == SCAN_DOWN || Key.ScanCode == SCAN_PAGE_DOWN || Key.UnicodeChar == u'-' ||
         Key.UnicodeChar == u'_';
}
bool IsEnter(const EFI_INPUT_KEY &Key) {
  return Key.UnicodeChar == EnterCharacter || Key.UnicodeChar == u' ';
}

/// The ordered list's editor on the text console: the prompt on row 0, one entry a row from row 2 with ">" at the
/// cursor, and the key help under the entries. The keys always move the entry under the cursor.
VOID EditOnConsole(OrderedListStatement *List, UINT8 *Answer, UINT8 Entries) {
  if (gScreen == nullptr) {
    return;
  }
  TextConsoleMirror *Saved =
      static_cast<TextConsoleMirror *>(AllocateCopyPool(sizeof gScreen->Mirror, &gScreen->Mirror));
  if (Saved == nullptr) {
    return;
  }
  UINT8 AtEntry[MAX_UINT8];
  CopyMem(AtEntry, Answer, Entries);
  CHAR16 *Help   = LoadBrowserString(ConsoleHelpString);
  UINT8   Cursor = 0;
  for (;;) {
    TextConsoleMirror &Mirror = gScreen->Mirror;
    for (UINT32 Row = 0; Row < TextRows; ++Row) {
      ClearMirrorRow(&Mirror, Row);
      if (Row != 0) {
        Mirror.Attributes[Row] = FormRowAttribute::Selectable; // the title row keeps its colours
      }
    }
    WriteMirrorText(&Mirror, 0, 0, List->Prompt.Text);
    for (UINT8 Index = 0; Index < Entries; ++Index) {
      UINT32           Row    = ConsoleFirstEntryRow + Index;
      OptionStatement *Option = OptionWithValue(List, Answer[Index]);
      if (Index == Cursor) {
        WriteMirrorText(&Mirror, Row, 0, u">"_s);
      }
      if (Option != nullptr) {
        WriteMirrorText(&Mirror, Row, 1, Option->Head.Images.TextRow, 1 + FormTextColumns);
      }
    }
    WriteMirrorText(&Mirror, Entries + ConsoleHelpGap, 0, Help);
    PresentTextMirror(&Mirror);

    EditorInput Input{};
    if (EFI_ERROR(ReadEditorInput(&Input))) {
      break;
    }
    const EFI_INPUT_KEY &Key = Input.Key;
    if (Input.IsPointer) {
      continue;
    }
    if (Key.ScanCode == SCAN_ESC) {
      CopyMem(Answer, AtEntry, Entries);
      break;
    }
    if (Key.UnicodeChar == EnterCharacter) {
      EntryCallback(List, Answer, Cursor);
      break;
    }
    if (Key.ScanCode == SCAN_UP || Key.ScanCode == SCAN_DOWN) {
      Cursor = Key.ScanCode == SCAN_UP ? (Cursor > 0 ? Cursor - 1 : 0) : (Cursor + 1 < Entries ? Cursor + 1 : Cursor);
    } else if (IsUp(Key) && Cursor > 0) {
      Swap(Answer, Cursor, Cursor - 1);
      --Cursor;
    } else if (IsDown(Key) && Cursor + 1 < Entries) {
      Swap(Answer, Cursor, Cursor + 1);
      ++Cursor;
    }
  }
  CopyMem(&gScreen->Mirror, Saved, sizeof gScreen->Mirror);
  FreePool(Saved);
  if (Help != nullptr) {
    FreePool(Help);
  }
  PresentTextMirror(&gScreen->Mirror);
}

/// The height of one entry's line in the statement's image.
UINT32 EntryLineHeight(const OrderedListStatement *List) {
  UINT32 Height = TextLineHeight();
  for (UINT8 Index = 0; Index < List->OptionCount; ++Index) {
    Height = MAX(Height, List->Options[Index]->Images.Normal.Height);
  }
  return Height + EntryGap;
}

/// Marks the entry at the cursor in the statement's selected image: a grey band with the entry's hover image
/// while browsing, a white band with its normal image while it moves.
VOID DrawCursor(OrderedListStatement *List, const UINT8 *Answer, UINT8 Cursor, bool Moving, UINT32 Widest) {
  UiImage         &Image  = List->Head.Images.Selected;
  OptionStatement *Option = OptionWithValue(List, Answer[Cursor]);
  if (Image.Pixels == nullptr || Option == nullptr) {
    return;
  }
  const UiImage &Entry  = Moving ? Option->Head.Images.Normal : Option->Head.Images.Highlighted;
  UINT32         Top    = PromptTop + (Entry.Height + EntryGap) * (Cursor + 1);
  UINT32         Ground = Moving ? MovingGround : StateColours(StateHighlighted).Background;
  FillImageRect(&Image, Top - 2, EntryColumn - CursorMargin, Entry.Height + 4, Widest + 2 * CursorMargin, Ground);
  AlphaBlitImage(&Image, &Entry, Top, EntryColumn);
}

/// The entry whose line lies under a screen position, or NoEntry.
UINT8 EntryAt(const OrderedListStatement *List, UINT8 Entries, INT64 X, INT64 Y) {
  INT64  Top  = INT64{ClientRect.Y} + List->Head.Row - gScreen->Scroll.ScrollOffset + PromptTop;
  UINT32 Line = EntryLineHeight(List);
  if (X < ClientRect.X || X >= INT64{ClientRect.X} + ClientRect.Width || Y < Top + Line) {
    return NoEntry;
  }
  INT64 Index = (Y - Top) / Line - 1;
  return Index < Entries ? static_cast<UINT8>(Index) : NoEntry;
}

/// The ordered list's editor on the screen: browsing moves a cursor over the entries, Enter picks the entry up and
/// the arrows then move it; Esc while moving puts it back, Esc while browsing ends and keeps the moves made.
VOID EditOnScreen(OrderedListStatement *List, UINT8 *Answer, UINT8 Entries) {
  StatementRecord *Statement = &List->Head;
  UINT8            AtMove[MAX_UINT8];
  UINT8            Cursor     = 0;
  UINT8            MoveCursor = 0;
  UINT8            Clicked    = NoEntry; ///< the entry a first click selected
  bool             Moving     = false;
  EditorScreen     Editor{};
  OpenEditorScreen(&Editor);
  bool Redraw = true;
  bool Helped = false; ///< the help lines shown are those of the current mode
  bool Other  = UsesOtherHelp();
  for (;;) {
    if (!Helped) {
      SetEditorHelp(&Editor, {Moving ? (Other ? MovingHelpStringOther : MovingHelpString)
                                     : (Other ? BrowsingHelpStringOther : BrowsingHelpString)});
      Helped = true;
    }
    if (Redraw && Editor.Open) {
      FreeImage(&Statement->Images.Selected);
      OrderedListRenderState(Statement, StateSelected);
      UINT32 Widest = 0;
      for (UINT8 Index = 0; Index < List->OptionCount; ++Index) {
        Widest = MAX(Widest, List->Options[Index]->Images.Selected.Width);
      }
      DrawCursor(List, Answer, Cursor, Moving, Widest);
      Editor.Arrows = Moving;
      // The widgets go beside the prompt and the entries, whichever reaches further.
      UINT32 Right = MAX(EntryColumn + Widest + CursorMargin, List->Prompt.Image.Width);
      DrawEditorScreen(&Editor, Statement, Right, PromptTop);
    }
    Redraw = false;
    EditorInput Input{};
    if (EFI_ERROR(ReadEditorInput(&Input))) {
      break;
    }
    EFI_INPUT_KEY Key = Input.Key;
    if (Input.IsPointer) {
      Redraw = FollowEditorPointer(&Editor, Input, &Key);
      if (Input.LeftClick && IsNoKey(Key)) {
        UINT8 Entry = EntryAt(List, Entries, Input.X, Input.Y);
        if (Moving) {
          if (Entry == Cursor) {
            Key.ScanCode = SCAN_F5;
          }
        } else if (Entry == NoEntry) {
          Key.ScanCode = SCAN_ESC;
        } else if (Input.X < INT64{ClientRect.X} + GripWidth) {
          Cursor          = Entry;
          Key.UnicodeChar = EnterCharacter;
        } else if (Entry == Clicked) {
          Cursor       = Entry;
          Key.ScanCode = SCAN_F5;
        } else {
          Cursor  = Entry;
          Clicked = Entry;
          Redraw  = true;
          continue;
        }
      } else if (Moving && Key.ScanCode == SCAN_UP) {
        Key.ScanCode = SCAN_PAGE_UP; // the arrow pair moves the entry
      } else if (Moving && Key.ScanCode == SCAN_DOWN) {
        Key.ScanCode = SCAN_PAGE_DOWN;
      }
      if (IsNoKey(Key)) {
        continue;
      }
    }
    if (!Input.IsPointer) {
      Clicked = NoEntry;
    }
    Redraw = true;
    if (Key.ScanCode == SCAN_F5) {
      EntryCallback(List, Answer, Cursor);
    } else if (!Moving) {
      if (Key.ScanCode == SCAN_ESC) {
        break; // the moves made so far stay
      }
      if (Key.ScanCode == SCAN_UP && Cursor > 0) {
        --Cursor;
      } else if (Key.ScanCode == SCAN_DOWN && Cursor + 1 < Entries) {
        ++Cursor;
      } else if (IsEnter(Key)) {
        Moving     = true;
        Helped     = false;
        MoveCursor = Cursor;
        CopyMem(AtMove, Answer, Entries);
      }
    } else if (Key.ScanCode == SCAN_ESC) {
      CopyMem(Answer, AtMove, Entries);
      Cursor = MoveCursor;
      Moving = false;
      Helped = false;
    } else if (IsEnter(Key)) {
      EntryCallback(List, Answer, Cursor);
      Moving = false;
      Helped = false;
    } else if (IsUp(Key) && Cursor > 0) {
      Swap(Answer, Cursor, Cursor - 1);
      --Cursor;
    } else if (IsDown(Key) && Cursor + 1 < Entries) {
      Swap(Answer, Cursor, Cursor + 1);
      ++Cursor;
    }
  }
  CloseEditorScreen(&Editor);
}

} // namespace

UINT8 OrderedListEntries(const OrderedListStatement *List) {
  return MIN(List->OptionCount, List->MaxContainers);
}

EFI_STATUS OrderedListCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **) {
  if (Out == nullptr || OpCode == nullptr || OpCode[0] != IfrOp::OrderedList) {
    return EFI_UNSUPPORTED;
  }
  *Out                  = nullptr;
  Qz::IfrOpcode  Opcode = StreamOpcode(OpCode);
  QuestionHeader Header{};
  UINT8          MaxContainers = 0;
  if (!ReadQuestionHeader(Opcode, Header) || !Opcode.Read(MaxContainersField, MaxContainers)) {
    return EFI_SUCCESS;
  }
  auto List = NewQuestionStatement<OrderedListStatement>(IfrOp::OrderedList, Header);
  if (!List) {
    return EFI_OUT_OF_RESOURCES;
  }
  List->MaxContainers = MaxContainers;
  *Out                = &List.Release()->Head;
  return EFI_SUCCESS;
}

EFI_STATUS OrderedListDestroy(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  OrderedListStatement *List = ListOf(Statement);
  FreeTextLabel(&List->Prompt);
  for (VOID *Owned : {static_cast<VOID *>(List->CachedAnswer), static_cast<VOID *>(List->Options)}) {
    if (Owned != nullptr) {
      FreePool(Owned);
    }
  }
  FreeStatementImages(&Statement->Images);
  FreePool(List);
  return EFI_SUCCESS;
}

EFI_STATUS OrderedListRender(StatementRecord *Statement) {
  return OrderedListRenderState(Statement, StateNormal);
}
EFI_STATUS OrderedListRenderSelected(StatementRecord *Statement) {
  return OrderedListRenderState(Statement, StateSelected);
}
EFI_STATUS OrderedListRenderHighlighted(StatementRecord *Statement) {
  return OrderedListRenderState(Statement, StateHighlighted);
}

EFI_STATUS OrderedListActivate(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  OrderedListStatement *List = ListOf(Statement);
  LoadOptions(List);
  UINT8 *Answer  = AnswerOfList(List);
  UINT8  Entries = OrderedListEntries(List);
  if (Answer == nullptr || Entries == 0 || !EditorInputAvailable()) {
    return EFI_SUCCESS;
  }
  if (gBrowserTextMode) {
    EditOnConsole(List, Answer, Entries);
  } else {
    EditOnScreen(List, Answer, Entries);
  }
  FreeStatementImages(&Statement->Images);
  RepaintStatement(Statement);
  return EFI_SUCCESS;
}

EFI_STATUS OrderedListGetStorageInfo(StatementRecord *Statement, UINT16 *ItemId, CHAR16 **VarStoreName,
                                     EFI_GUID *VarStoreGuid) {
  if (Statement == nullptr || ItemId == nullptr || VarStoreName == nullptr || VarStoreGuid == nullptr ||
      Statement->OpCode != IfrOp::OrderedList) {
    return EFI_INVALID_PARAMETER;
  }
  OrderedListStatement *List = ListOf(Statement);
  *ItemId                    = List->Prompt.StringId;
  return GetVarStoreNameAndGuid(Statement, List->VarStoreId, VarStoreName, VarStoreGuid);
}

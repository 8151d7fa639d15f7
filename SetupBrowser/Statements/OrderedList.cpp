// ORDERED_LIST questions: the values of the options, one byte each, in the order the user puts them. The list
// shows the entries under its prompt; its editor moves one entry at a time up or down.
#include "StatementKinds.h"

#include <Cpp/Pool.h>

#include "../FormSet/FormConversion.h"

namespace {

constexpr UINTN  MaxContainersField = 13;
constexpr UINT32 PromptTop          = 11;
constexpr UINT32 EntryColumn        = 40;
constexpr UINTN  SummaryCell        = 44;
constexpr UINT8  OptionCallback     = 0x04;
constexpr CHAR16 EnterCharacter     = 0x0D;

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
    if (!EFI_ERROR(Status) && Answer != nullptr && Target->Height > 2 * PromptTop + 1) {
      FillImageRect(&Statement->Images.Pick, PromptTop, 0, Target->Height - 2 * PromptTop - 1, Target->Width,
                    StatementPickValue(List->PickId));
    }
  }
  return Status;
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
  if (Answer == nullptr || Entries == 0 || gReadEditorKey == nullptr) {
    return EFI_SUCCESS;
  }
  UINT8 AtEntry[MAX_UINT8];
  UINT8 AtMove[MAX_UINT8];
  CopyMem(AtEntry, Answer, Entries);
  UINT8 Cursor     = 0;
  UINT8 MoveCursor = 0;
  // The text console has no browsing mode: its keys always move the entry under the cursor.
  bool    Moving = false;
  UiImage Dimmed{};
  UiImage Under{};
  bool    Overlay = !gBrowserTextMode && gScreen != nullptr && !EFI_ERROR(CopyImage(&Under, &gScreen->Screen)) &&
                 !EFI_ERROR(BuildDimmedScreen(&Dimmed));
  for (;;) {
    if (Overlay) {
      FreeImage(&Statement->Images.Selected);
      OrderedListRenderState(Statement, StateSelected);
      UINT32 Widest = 0;
      for (UINT8 Index = 0; Index < List->OptionCount; ++Index) {
        Widest = MAX(Widest, List->Options[Index]->Images.Selected.Width);
      }
      DrawEditorScreen(Dimmed, Statement, EntryColumn + Widest, PromptTop);
    }
    EFI_INPUT_KEY Key{};
    if (EFI_ERROR(gReadEditorKey(&Key))) {
      break;
    }
    if (gBrowserTextMode) {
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
      continue;
    }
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
        MoveCursor = Cursor;
        CopyMem(AtMove, Answer, Entries);
      }
    } else if (Key.ScanCode == SCAN_ESC) {
      CopyMem(Answer, AtMove, Entries);
      Cursor = MoveCursor;
      Moving = false;
    } else if (IsEnter(Key)) {
      EntryCallback(List, Answer, Cursor);
      Moving = false;
    } else if (IsUp(Key) && Cursor > 0) {
      Swap(Answer, Cursor, Cursor - 1);
      --Cursor;
    } else if (IsDown(Key) && Cursor + 1 < Entries) {
      Swap(Answer, Cursor, Cursor + 1);
      ++Cursor;
    }
  }
  if (Overlay) {
    BltImage(&gScreen->Screen, &Under, 0, 0);
  }
  FreeImage(&Dimmed);
  FreeImage(&Under);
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

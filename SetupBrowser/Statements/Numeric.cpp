// NUMERIC questions: a number shown beside its prompt and changed in place, a step at a time, between its limits.
// The answer changes in the edit buffer at every step; Esc puts back the number the edit started with.
#include "StatementKinds.h"

#include <Cpp/Pool.h>

#include "../FormSet/FormConversion.h"

extern "C" {
#include <Library/PrintLib.h>
}

namespace {

constexpr UINTN  NumericFlags     = 13;
constexpr UINTN  NumericLimits    = 14;
constexpr UINT32 WidePrompt       = 300;
constexpr UINTN  NumberCell       = 44;
constexpr CHAR16 EnterCharacter   = 0x0D;
constexpr UINTN  NumberHelpString = 38; ///< the number editor's key help among the browser strings
constexpr UINT32 ConsoleValueRow  = 22; ///< the text console's lower rule, which the editor borrows
constexpr UINT32 ConsoleHelpRow   = 23;

NumericStatement *NumericOf(StatementRecord *Statement) {
  return reinterpret_cast<NumericStatement *>(Statement);
}

/// Reads a limit of Width bytes; false when the opcode is too short for it.
bool ReadLimit(const Qz::IfrOpcode &Opcode, UINTN Offset, UINTN Width, UINT64 &Value) {
  Value = 0;
  if (!Opcode.Holds(Offset, Width)) {
    return false;
  }
  CopyMem(&Value, Opcode.Bytes.Data() + Offset, Width);
  return true;
}

/// The answer in decimal, right-aligned in a field of at least 2, 3 or 4 characters as the maximum needs.
VOID FormatNumber(const NumericStatement *Numeric, UINT64 Value, CHAR16 (&Text)[24]) {
  UINTN Field = Numeric->Maximum < 100 ? 2 : Numeric->Maximum < 1000 ? 3 : 4;
  UnicodeSPrint(Text, sizeof Text, u"%*lu"_s, Field, Value);
}

/// The text console's editor: the prompt and the number over the lower rule, the key help on the row under it.
VOID ShowNumberOnConsole(const NumericStatement *Numeric, UINT64 Value, const CHAR16 *Help) {
  TextConsoleMirror &Mirror = gScreen->Mirror;
  CHAR16             Number[24];
  FormatNumber(Numeric, Value, Number);
  ClearMirrorRow(&Mirror, ConsoleValueRow);
  ClearMirrorRow(&Mirror, ConsoleHelpRow);
  WriteMirrorText(&Mirror, ConsoleValueRow, 1, Numeric->Prompt.Text, 1 + NumberCell);
  WriteMirrorText(&Mirror, ConsoleValueRow, 1 + NumberCell, u"["_s);
  WriteMirrorText(&Mirror, ConsoleValueRow, 2 + NumberCell, Number);
  WriteMirrorText(&Mirror, ConsoleValueRow, static_cast<UINT32>(2 + NumberCell + StrLen(Number)), u"]"_s);
  WriteMirrorText(&Mirror, ConsoleHelpRow, 1, Help);
  PresentTextMirror(&Mirror);
}

VOID DropImages(StatementRecord *Statement) {
  FreeStatementImages(&Statement->Images);
}

EFI_STATUS NumericRenderState(StatementRecord *Statement, UINTN State) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  NumericStatement *Numeric = NumericOf(Statement);
  AnswerBytes       Answer  = NumericAnswer(Numeric);
  RefreshLabel(Statement, &Numeric->Prompt);
  UINT64 Value = Answer.Read();
  if (!Numeric->Cached || Value != Numeric->CachedValue) {
    DropImages(Statement);
    Numeric->CachedValue = Value;
    Numeric->Cached      = TRUE;
  }
  CHAR16 Number[24];
  FormatNumber(Numeric, Value, Number);

  if (gBrowserTextMode) {
    EFI_STATUS Status = BuildTextRow(Statement, Numeric->Prompt.Text, nullptr, nullptr);
    if (!EFI_ERROR(Status) && Answer.Valid()) {
      PutTextRowCells(Statement, NumberCell, u"["_s);
      PutTextRowCells(Statement, NumberCell + 1, Number);
      PutTextRowCells(Statement, NumberCell + 1 + StrLen(Number), u"]"_s);
    }
    return Status;
  }
  UiImage *Target = StateImage(Statement, State);
  if (Target->Pixels != nullptr) {
    return EFI_SUCCESS;
  }
  ColourPair Colours = StateColours(State);
  EFI_STATUS Status  = RenderLabel(&Numeric->Prompt, Colours);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  bool Wide = Numeric->Prompt.Image.Width > WidePrompt;
  Status    = AllocateImage(Target, Numeric->Prompt.Image.Height + (Wide ? 27 : 2), ClientRect.Width);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FillImage(Target, Colours.Background);
  BltImage(Target, &Numeric->Prompt.Image, 1, 0);
  if (Answer.Valid() && !EFI_ERROR(SetLabelText(&Numeric->Number, Number)) &&
      !EFI_ERROR(RenderLabel(&Numeric->Number, Colours))) {
    CropImageColumns(&Numeric->Number.Image, &Colours.Background);
    BltImage(Target, &Numeric->Number.Image, Wide ? 26 : 1, Wide ? 40 : Target->Width * 40 / 100);
  }
  if (State == StateNormal) {
    if (Numeric->PickId == 0) {
      Numeric->PickId = AllocatePickId(Statement);
    }
    FreeImage(&Statement->Images.Pick);
    Status = AllocateImage(&Statement->Images.Pick, Target->Height, Target->Width);
    if (!EFI_ERROR(Status) && Answer.Valid() && Target->Height > 2) {
      FillImageRect(&Statement->Images.Pick, 1, 0, Target->Height - 2, Target->Width,
                    StatementPickValue(Numeric->PickId));
    }
  }
  return Status;
}

} // namespace

AnswerBytes NumericAnswer(const NumericStatement *Numeric) {
  return AnswerOf(Numeric->VarStoreId, Numeric->VarOffset, Numeric->Width);
}

VOID RepaintStatement(StatementRecord *Statement) {
  QuestionOps *Ops = OpsOf(Statement);
  if (Ops == nullptr || Ops->Render == nullptr) {
    return;
  }
  Ops->Render(Statement);
  if (Ops->RenderSelected != nullptr) {
    Ops->RenderSelected(Statement);
  }
  if (gBrowserTextMode) {
    return;
  }
  const UiImage &Shown = Statement->Images.Selected;
  if (Statement->Form != nullptr) {
    BltImage(&Statement->Form->FormImage, &Shown, Statement->Row, 0);
  }
  if (gScreen == nullptr) {
    return;
  }
  DrawStatementRows(&gScreen->Screen, Statement, Shown);
  PresentScreen(TRUE);
}

EFI_STATUS NumericCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **) {
  if (Out == nullptr || OpCode == nullptr || OpCode[0] != IfrOp::Numeric) {
    return EFI_UNSUPPORTED;
  }
  *Out                  = nullptr;
  Qz::IfrOpcode  Opcode = StreamOpcode(OpCode);
  QuestionHeader Header{};
  UINT8          Flags = 0;
  if (!ReadQuestionHeader(Opcode, Header) || !Opcode.Read(NumericFlags, Flags)) {
    return EFI_SUCCESS;
  }
  // The limits and the answer have the width the size bits of the flags give.
  UINTN  Width = AnswerWidthOf(Flags);
  UINT64 Limits[3];
  for (UINTN Index = 0; Index < 3; ++Index) {
    if (!ReadLimit(Opcode, NumericLimits + Index * Width, Width, Limits[Index])) {
      return EFI_SUCCESS;
    }
  }
  auto Numeric = NewQuestionStatement<NumericStatement>(IfrOp::Numeric, Header);
  if (!Numeric) {
    return EFI_OUT_OF_RESOURCES;
  }
  Numeric->Width       = static_cast<UINT8>(Width);
  Numeric->HasCallback = (Header.Flags & EFI_IFR_FLAG_CALLBACK) != 0;
  Numeric->Minimum     = Limits[0];
  Numeric->Maximum     = Limits[1];
  Numeric->Step        = Limits[2];
  *Out                 = &Numeric.Release()->Head;
  return EFI_SUCCESS;
}

EFI_STATUS NumericDestroy(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  NumericStatement *Numeric = NumericOf(Statement);
  FreeTextLabel(&Numeric->Prompt);
  FreeTextLabel(&Numeric->Number);
  FreeStatementImages(&Statement->Images);
  FreePool(Numeric);
  return EFI_SUCCESS;
}

EFI_STATUS NumericRender(StatementRecord *Statement) {
  return NumericRenderState(Statement, StateNormal);
}
EFI_STATUS NumericRenderSelected(StatementRecord *Statement) {
  return NumericRenderState(Statement, StateSelected);
}
EFI_STATUS NumericRenderHighlighted(StatementRecord *Statement) {
  return NumericRenderState(Statement, StateHighlighted);
}

EFI_STATUS NumericActivate(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  NumericStatement *Numeric = NumericOf(Statement);
  AnswerBytes       Answer  = NumericAnswer(Numeric);
  if (!Answer.Valid() || !EditorInputAvailable()) {
    return EFI_SUCCESS;
  }
  const UINT64 Original = Answer.Read();
  EditorScreen Editor{};
  OpenEditorScreen(&Editor);
  SetEditorHelp(&Editor, {NumberHelpString});
  TextConsoleMirror *Saved =
      gBrowserTextMode && gScreen != nullptr
          ? static_cast<TextConsoleMirror *>(AllocateCopyPool(sizeof gScreen->Mirror, &gScreen->Mirror))
          : nullptr;
  CHAR16 *TextHelp = Saved != nullptr ? LoadBrowserString(NumberHelpString) : nullptr;
  bool    Redraw   = true;
  for (;;) {
    if (Redraw && Editor.Open) {
      NumericRenderState(Statement, StateSelected);
      bool   Wide  = Numeric->Prompt.Image.Width > WidePrompt;
      UINT32 Right = (Wide ? 40 : ClientRect.Width * 40 / 100) + Numeric->Number.Image.Width;
      DrawEditorScreen(&Editor, Statement, Right, Wide ? 26 : 1);
    } else if (Redraw && Saved != nullptr) {
      ShowNumberOnConsole(Numeric, Answer.Read(), TextHelp);
    }
    Redraw = false;
    EditorInput Input{};
    if (EFI_ERROR(ReadEditorInput(&Input))) {
      Answer.Write(Original); // the input went away: leave as Esc does
      break;
    }
    EFI_INPUT_KEY Key = Input.Key;
    if (Input.IsPointer) {
      Redraw = FollowEditorPointer(&Editor, Input, &Key);
    }
    UINT64 Value = Answer.Read();
    if (Key.ScanCode == SCAN_UP || Key.UnicodeChar == u'+' || Key.UnicodeChar == u'=') {
      if (Value != Numeric->Maximum) {
        Answer.Write(Value > Numeric->Maximum || Numeric->Maximum - Value < Numeric->Step ? Numeric->Maximum
                                                                                          : Value + Numeric->Step);
      }
      Redraw = true;
    } else if (Key.ScanCode == SCAN_DOWN || Key.UnicodeChar == u'-' || Key.UnicodeChar == u'_') {
      if (Value != Numeric->Minimum) {
        Answer.Write(Value < Numeric->Minimum || Value - Numeric->Minimum < Numeric->Step ? Numeric->Minimum
                                                                                          : Value - Numeric->Step);
      }
      Redraw = true;
    } else if (Key.UnicodeChar == EnterCharacter) {
      if (Numeric->HasCallback && Statement->Form != nullptr) {
        FormSetQuestionCallback(Statement->Form->FormSet, Numeric->QuestionId);
      }
      break;
    } else if (Key.ScanCode == SCAN_ESC) {
      Answer.Write(Original);
      break;
    }
  }
  CloseEditorScreen(&Editor);
  if (Saved != nullptr) {
    CopyMem(&gScreen->Mirror, Saved, sizeof gScreen->Mirror);
    FreePool(Saved);
    PresentTextMirror(&gScreen->Mirror);
  }
  if (TextHelp != nullptr) {
    FreePool(TextHelp);
  }
  RepaintStatement(Statement);
  return EFI_SUCCESS;
}

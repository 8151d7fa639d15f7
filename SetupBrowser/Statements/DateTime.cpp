// DATE and TIME questions: three numeric fields beside the prompt, edited in place one field at a time. A question
// with storage edits its bytes in the edit buffer; one without (VarStoreId 0) shows the real-time clock and writes
// the edited fields to it when the user confirms.
#include "StatementKinds.h"

#include <Cpp/Pool.h>

#include "../FormSet/FormConversion.h"

extern "C" {
#include <Library/PrintLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace {

constexpr UINTN  DateTimeFlagsField = 13;
constexpr UINTN  DefaultValueField  = 5;
constexpr UINT32 FieldsAt           = 40; ///< percent of the image width where the fields start
constexpr UINT32 FieldGap           = 8;
constexpr UINTN  FieldsCell         = 44;
constexpr UINT8  NoField            = 0xFF;
constexpr UINT16 FirstYear          = 2010;
constexpr UINT16 LastYear           = 2097;
constexpr UINT16 ByteFieldLimit     = 100; ///< a field whose maximum is above this is a UINT16
// The date and time editor's two help lines among the browser strings.
constexpr UINTN FirstHelpString  = 60;
constexpr UINTN SecondHelpString = 62;

/// Where each field lies in the value, and its limits, for DATE (EFI_HII_DATE) and TIME (EFI_HII_TIME).
struct FieldLayout {
  UINT8  Offset;
  UINT16 Minimum;
  UINT16 Maximum;
  UINT8  SuppressBit;
};
constexpr FieldLayout DateFields[DateTimeFieldCount] = {
    {OFFSET_OF(EFI_HII_DATE, Month), 1, 12, EFI_QF_DATE_MONTH_SUPPRESS},
    {OFFSET_OF(EFI_HII_DATE, Day), 1, 31, EFI_QF_DATE_DAY_SUPPRESS},
    {OFFSET_OF(EFI_HII_DATE, Year), FirstYear, LastYear, EFI_QF_DATE_YEAR_SUPPRESS},
};
constexpr FieldLayout TimeFields[DateTimeFieldCount] = {
    {OFFSET_OF(EFI_HII_TIME, Hour), 0, 23, QF_TIME_HOUR_SUPPRESS},
    {OFFSET_OF(EFI_HII_TIME, Minute), 0, 59, QF_TIME_MINUTE_SUPPRESS},
    {OFFSET_OF(EFI_HII_TIME, Second), 0, 59, QF_TIME_SECOND_SUPPRESS},
};

DateTimeStatement *DateTimeOf(StatementRecord *Statement) {
  return reinterpret_cast<DateTimeStatement *>(Statement);
}

bool IsDate(const DateTimeStatement *Question) {
  return Question->Head.OpCode == IfrOp::Date;
}

UINTN ValueWidth(const DateTimeStatement *Question) {
  return IsDate(Question) ? sizeof(EFI_HII_DATE) : sizeof(EFI_HII_TIME);
}

bool HasStorage(const DateTimeStatement *Question) {
  return Question->VarStoreId != 0;
}

/// The value's bytes: in the edit buffer, or the statement's own copy of the clock; NULL when the question has
/// storage but no place in a buffer.
UINT8 *ValueBytes(DateTimeStatement *Question) {
  if (!HasStorage(Question)) {
    return Question->Clock;
  }
  return FindAnswer(Question->VarStoreId, Question->VarOffset, ValueWidth(Question));
}

UINT16 FieldValue(const DateTimeField &Field) {
  if (Field.Value == nullptr) {
    return 0;
  }
  UINT16 Value = Field.Value[0];
  if (Field.Maximum > ByteFieldLimit) {
    CopyMem(&Value, Field.Value, sizeof Value);
  }
  return Value;
}

VOID SetFieldValue(DateTimeField &Field, UINT16 Value) {
  if (Field.Value == nullptr) {
    return;
  }
  if (Field.Maximum > ByteFieldLimit) {
    CopyMem(Field.Value, &Value, sizeof Value);
  } else {
    Field.Value[0] = static_cast<UINT8>(Value);
  }
}

/// Points the three fields into the value (or at nothing).
VOID PointFields(DateTimeStatement *Question, UINT8 *Value) {
  for (UINTN Index = 0; Index < DateTimeFieldCount; ++Index) {
    const FieldLayout &Layout     = (IsDate(Question) ? DateFields : TimeFields)[Index];
    Question->Fields[Index].Value = Value != nullptr ? Value + Layout.Offset : nullptr;
  }
}

UINT8 FocusedField(const DateTimeStatement *Question) {
  UINT8 Focused = NoField;
  for (UINT8 Index = 0; Index < DateTimeFieldCount; ++Index) {
    if (Question->Fields[Index].Focused) {
      Focused = Index;
    }
  }
  return Focused;
}

VOID Focus(DateTimeStatement *Question, UINT8 Field) {
  for (UINT8 Index = 0; Index < DateTimeFieldCount; ++Index) {
    Question->Fields[Index].Focused = Index == Field;
  }
}

/// The first field from From on, in Step's direction and wrapping round, that is shown; NoField when none is.
UINT8 NextShownField(const DateTimeStatement *Question, UINT8 From, INT32 Step) {
  for (INT32 Tried = 0; Tried < static_cast<INT32>(DateTimeFieldCount); ++Tried) {
    INT32 Index = (static_cast<INT32>(From) + Step * Tried + 3 * static_cast<INT32>(DateTimeFieldCount)) %
                  static_cast<INT32>(DateTimeFieldCount);
    if (!Question->Fields[Index].Suppressed) {
      return static_cast<UINT8>(Index);
    }
  }
  return NoField;
}

/// The days of a month of a year (February by the Gregorian rule).
UINT16 DaysInMonth(UINT16 Year, UINT8 Month) {
  switch (Month) {
    case 2:
      return (Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0)) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

/// The digits of a field, zero-padded to 2, or 4 for the year.
VOID FormatField(const DateTimeField &Field, CHAR16 (&Text)[8]) {
  UnicodeSPrint(Text, sizeof Text, Field.Maximum > ByteFieldLimit ? u"%04u"_s : u"%02u"_s, FieldValue(Field));
}

const CHAR16 *SeparatorOf(const DateTimeStatement *Question) {
  return IsDate(Question) ? u"/"_s : u":"_s;
}

EFI_STATUS BuildFieldsRow(DateTimeStatement *Question, bool Valid) {
  StatementRecord *Statement = &Question->Head;
  EFI_STATUS       Status    = BuildTextRow(Statement, Question->Prompt.Text, nullptr, nullptr);
  if (EFI_ERROR(Status) || !Valid) {
    return Status;
  }
  UINTN Cell = FieldsCell;
  PutTextRowCells(Statement, Cell++, u"["_s);
  bool First = true;
  for (const DateTimeField &Field : Question->Fields) {
    if (Field.Suppressed) {
      continue;
    }
    if (!First) {
      PutTextRowCells(Statement, Cell++, SeparatorOf(Question));
    }
    CHAR16 Digits[8];
    FormatField(Field, Digits);
    PutTextRowCells(Statement, Cell, Digits);
    Cell += StrLen(Digits);
    First = false;
  }
  PutTextRowCells(Statement, Cell, u"]"_s);
  return EFI_SUCCESS;
}

/// Renders one text of the fields' row in a colour pair into Label; its image is empty on failure.
VOID RenderPiece(TextLabel *Label, const CHAR16 *Text, const ColourPair &Colours) {
  if (EFI_ERROR(SetLabelText(Label, Text)) || EFI_ERROR(RenderLabel(Label, Colours))) {
    FreeImage(&Label->Image);
  }
}

EFI_STATUS BuildFieldsImage(DateTimeStatement *Question, UINTN State, bool Valid) {
  StatementRecord *Statement = &Question->Head;
  UiImage         *Target    = StateImage(Statement, State);
  ColourPair       Colours   = StateColours(State);
  EFI_STATUS       Status    = RenderLabel(&Question->Prompt, Colours);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = AllocateImage(Target, Question->Prompt.Image.Height + 2, ClientRect.Width);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FillImage(Target, Colours.Background);
  BltImage(Target, &Question->Prompt.Image, 1, 0);
  if (!Valid) {
    FreeImage(&Statement->Images.Pick); // the prompt alone: the value has no place, and nothing can be picked
    return AllocateImage(&Statement->Images.Pick, Target->Height, Target->Width);
  }
  // The fields from 40 percent of the width, whatever the prompt's width: the focused one dark on the state's
  // ground, the others in the state's pair, with the separator between the shown ones.
  UINT32 Column = Target->Width * FieldsAt / 100;
  bool   First  = true;
  for (DateTimeField &Field : Question->Fields) {
    Field.Left = Field.Right = 0;
    if (Field.Suppressed) {
      continue;
    }
    if (!First) {
      RenderPiece(&Question->Piece, SeparatorOf(Question), Colours);
      BltImage(Target, &Question->Piece.Image, 1, Column);
      Column += Question->Piece.Image.Width + FieldGap;
    }
    First = false;
    CHAR16 Digits[8];
    FormatField(Field, Digits);
    Field.Left = ClientRect.X + Column;
    if (Field.Focused) {
      RenderPiece(&Question->Piece, Digits, StateColours(StateNormal));
      AlphaBlitImage(Target, &Question->Piece.Image, 1, Column);
    } else {
      RenderPiece(&Question->Piece, Digits, Colours);
      BltImage(Target, &Question->Piece.Image, 1, Column);
    }
    Column += Question->Piece.Image.Width + FieldGap;
    Field.Right = ClientRect.X + Column;
  }
  if (State == StateNormal || Statement->Images.Pick.Pixels == nullptr) {
    // The pick id stays the statement's for its life; its area is painted again at every rebuild.
    if (Question->PickId == 0) {
      Question->PickId = AllocatePickId(Statement);
    }
    FreeImage(&Statement->Images.Pick);
    Status = AllocateImage(&Statement->Images.Pick, Target->Height, Target->Width);
    if (!EFI_ERROR(Status) && Target->Height > 2) {
      FillImageRect(&Statement->Images.Pick, 1, 0, Target->Height - 2, Target->Width,
                    StatementPickValue(Question->PickId));
    }
  }
  return Status;
}

/// The field under the pointer's cursor when the cursor lies over the statement's fields; NoField otherwise.
UINT8 FieldUnderCursor(const DateTimeStatement *Question) {
  if (gScreen == nullptr || gScreen->Cursor.Hidden || gScreen->Cursor.Image == nullptr) {
    return NoField;
  }
  INT64 X   = gScreen->Cursor.X;
  INT64 Y   = gScreen->Cursor.Y;
  INT64 Top = INT64{ClientRect.Y} + Question->Head.Row - gScreen->Scroll.ScrollOffset;
  if (Y < Top || Y >= Top + Question->Head.Images.Normal.Height) {
    return NoField; // the fields record only their columns: the rows must be the statement's
  }
  for (UINT8 Index = 0; Index < DateTimeFieldCount; ++Index) {
    const DateTimeField &Field = Question->Fields[Index];
    if (!Field.Suppressed && X >= Field.Left && X < Field.Right) {
      return Index;
    }
  }
  return NoField;
}

/// The field a click at a screen position falls on, within the statement's rows; NoField when none.
UINT8 FieldAt(const DateTimeStatement *Question, INT64 X, INT64 Y) {
  INT64 Top = INT64{ClientRect.Y} + Question->Head.Row - gScreen->Scroll.ScrollOffset;
  if (Y < Top || Y >= Top + Question->Head.Images.Selected.Height) {
    return NoField;
  }
  for (UINT8 Index = 0; Index < DateTimeFieldCount; ++Index) {
    const DateTimeField &Field = Question->Fields[Index];
    if (!Field.Suppressed && X >= Field.Left && X < Field.Right) {
      return Index;
    }
  }
  return NoField;
}

VOID CallUpdateDays(StatementRecord *Statement) {
  QuestionOps *Ops = OpsOf(Statement);
  if (Ops != nullptr && Ops->UpdateDaysInMonth != nullptr) {
    Ops->UpdateDaysInMonth(Statement);
  }
}

/// Draws the editor: the statement rendered normal and then selected with the focused field marked.
VOID DrawEditor(DateTimeStatement *Question, EditorScreen *Editor) {
  StatementRecord *Statement = &Question->Head;
  QuestionOps     *Ops       = OpsOf(Statement);
  Ops->RenderFields(Statement, StateNormal);
  Ops->RenderFields(Statement, StateSelected);
  UINT32 Right = 0;
  for (const DateTimeField &Field : Question->Fields) {
    if (!Field.Suppressed && Field.Right > ClientRect.X) {
      Right = MAX(Right, Field.Right - ClientRect.X);
    }
  }
  DrawEditorScreen(Editor, Statement, Right, 1);
}

/// Creates a DATE or TIME statement; Fields gives the layout of its value.
EFI_STATUS CreateDateTime(StatementRecord **Out, CONST UINT8 *OpCode, UINT8 Code) {
  if (Out == nullptr || OpCode == nullptr || OpCode[0] != Code) {
    return EFI_UNSUPPORTED;
  }
  *Out                  = nullptr;
  Qz::IfrOpcode  Opcode = StreamOpcode(OpCode);
  QuestionHeader Header{};
  UINT8          Flags = 0;
  if (!ReadQuestionHeader(Opcode, Header) || !Opcode.Read(DateTimeFlagsField, Flags)) {
    return EFI_SUCCESS;
  }
  auto Question = NewQuestionStatement<DateTimeStatement>(Code, Header);
  if (!Question) {
    return EFI_OUT_OF_RESOURCES;
  }
  Question->QuestionFlags   = Flags;
  Question->ShownFocus      = NoField;
  const FieldLayout *Layout = Code == IfrOp::Date ? DateFields : TimeFields;
  for (UINTN Index = 0; Index < DateTimeFieldCount; ++Index) {
    Question->Fields[Index].Minimum    = Layout[Index].Minimum;
    Question->Fields[Index].Maximum    = Layout[Index].Maximum;
    Question->Fields[Index].Suppressed = (Flags & Layout[Index].SuppressBit) != 0;
  }
  // A DEFAULT right after the question replaces a stored value that is not set: a date with a zero field, a time
  // with a field out of its range.
  UINTN         Width = ValueWidth(Question.Get());
  UINT8        *Value = ValueBytes(Question.Get());
  CONST UINT8  *After = OpCode + Opcode.Length();
  Qz::IfrOpcode Default;
  if (HasStorage(Question.Get()) && Value != nullptr && After[0] == IfrOp::Default &&
      (After[1] & Qz::IfrOpcode::LengthMask) >= DefaultValueField + Width) {
    Default = StreamOpcode(After);
    PointFields(Question.Get(), Value);
    bool Unset = false;
    for (const DateTimeField &Field : Question->Fields) {
      UINT16 Current = FieldValue(Field);
      Unset          = Unset || (Code == IfrOp::Date ? Current == 0 : Current > Field.Maximum);
    }
    if (Unset) {
      CopyMem(Value, Default.Bytes.Data() + DefaultValueField, Width);
    }
  }
  PointFields(Question.Get(), Value);
  *Out = &Question.Release()->Head;
  if (Code == IfrOp::Date) {
    DateUpdateDaysInMonth(*Out);
  }
  return EFI_SUCCESS;
}

EFI_STATUS RenderInState(StatementRecord *Statement, UINTN State) {
  QuestionOps *Ops = OpsOf(Statement);
  if (Statement == nullptr || Ops == nullptr || Ops->RenderFields == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Ops->RenderFields(Statement, State);
}

EFI_STATUS Activate(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gBrowserTextMode) {
    return EFI_UNSUPPORTED; // dates and times are not edited on the text console
  }
  DateTimeStatement *Question = DateTimeOf(Statement);
  UINT8             *Value    = ValueBytes(Question);
  if (Value == nullptr || NextShownField(Question, 0, 1) == NoField || !EditorInputAvailable()) {
    return EFI_SUCCESS;
  }
  UINT8 Remembered[sizeof(EFI_HII_DATE)];
  CopyMem(Remembered, Value, ValueWidth(Question));
  PointFields(Question, Value);
  BOOLEAN    Cancelled = DateTimeEdit(Statement, Question->Fields, OpsOf(Statement));
  EFI_STATUS Status    = EFI_SUCCESS;
  if (Cancelled) {
    CopyMem(Value, Remembered, ValueWidth(Question));
  } else if (!HasStorage(Question)) {
    // The clock takes the edited fields and keeps the others as they stand now.
    EFI_TIME Now{};
    Status = gRT->GetTime != nullptr ? gRT->GetTime(&Now, nullptr) : EFI_UNSUPPORTED;
    if (!EFI_ERROR(Status)) {
      if (IsDate(Question)) {
        CopyMem(&Now.Year, Value + OFFSET_OF(EFI_HII_DATE, Year), sizeof Now.Year);
        Now.Month = Value[OFFSET_OF(EFI_HII_DATE, Month)];
        Now.Day   = Value[OFFSET_OF(EFI_HII_DATE, Day)];
      } else {
        Now.Hour   = Value[OFFSET_OF(EFI_HII_TIME, Hour)];
        Now.Minute = Value[OFFSET_OF(EFI_HII_TIME, Minute)];
        Now.Second = Value[OFFSET_OF(EFI_HII_TIME, Second)];
      }
      Status = gRT->SetTime(&Now);
    }
  }
  RepaintStatement(Statement);
  return Status;
}

} // namespace

BOOLEAN DateTimeEdit(StatementRecord *Statement, DateTimeField *Fields, QuestionOps *Members) {
  if (Statement == nullptr || Fields == nullptr || Members == nullptr || Members->RenderFields == nullptr) {
    return TRUE;
  }
  auto *Question = DateTimeOf(Statement);
  UINT8 Focused  = FieldUnderCursor(Question);
  if (Focused == NoField) {
    Focused = NextShownField(Question, 0, 1);
  }
  if (Focused == NoField) {
    return TRUE;
  }
  Focus(Question, Focused);
  CallUpdateDays(Statement);
  EditorScreen Editor{};
  OpenEditorScreen(&Editor);
  SetEditorHelp(&Editor, {FirstHelpString, SecondHelpString});
  BOOLEAN Cancelled = TRUE;
  bool    Redraw    = true;
  for (;;) {
    if (Redraw && Editor.Open) {
      DrawEditor(Question, &Editor);
    }
    Redraw = false;
    EditorInput Input{};
    if (EFI_ERROR(ReadEditorInput(&Input))) {
      break; // the input went away: leave as Esc does
    }
    EFI_INPUT_KEY Key = Input.Key;
    if (Input.IsPointer) {
      Redraw = FollowEditorPointer(&Editor, Input, &Key);
      if (Input.LeftClick && IsNoKey(Key) && Editor.Open) {
        UINT8 Clicked = FieldAt(Question, Input.X, Input.Y);
        if (Clicked != NoField) {
          Focused = Clicked;
          Focus(Question, Focused);
          CallUpdateDays(Statement);
          Redraw = true;
        }
      }
      if (IsNoKey(Key)) {
        continue;
      }
    }
    DateTimeField &Field = Fields[Focused];
    UINT16         Value = FieldValue(Field);
    if (Key.ScanCode == SCAN_UP) {
      if (Value < Field.Maximum) {
        SetFieldValue(Field, Value + 1);
      }
    } else if (Key.ScanCode == SCAN_DOWN) {
      if (Value > Field.Minimum) {
        SetFieldValue(Field, Value - 1);
      }
    } else if (Key.ScanCode == SCAN_RIGHT || Key.UnicodeChar == CHAR_TAB || Key.ScanCode == SCAN_LEFT) {
      INT32 Step = Key.ScanCode == SCAN_LEFT ? -1 : 1;
      Focused    = NextShownField(Question, static_cast<UINT8>((Focused + DateTimeFieldCount + Step) % 3), Step);
      Focus(Question, Focused);
      CallUpdateDays(Statement);
    } else if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      Cancelled = FALSE;
      break;
    } else if (Key.ScanCode == SCAN_ESC) {
      break;
    } else {
      continue;
    }
    Redraw = true;
  }
  Focus(Question, NoField);
  CloseEditorScreen(&Editor);
  return Cancelled;
}

EFI_STATUS DateCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **) {
  return CreateDateTime(Out, OpCode, IfrOp::Date);
}
EFI_STATUS TimeCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **) {
  return CreateDateTime(Out, OpCode, IfrOp::Time);
}

EFI_STATUS DateTimeDestroy(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DateTimeStatement *Question = DateTimeOf(Statement);
  FreeTextLabel(&Question->Prompt);
  FreeTextLabel(&Question->Piece);
  FreeStatementImages(&Statement->Images);
  FreePool(Question);
  return EFI_SUCCESS;
}

EFI_STATUS DateTimeRenderFields(StatementRecord *Statement, UINTN State) {
  if (Statement == nullptr || (Statement->OpCode != IfrOp::Date && Statement->OpCode != IfrOp::Time)) {
    return EFI_INVALID_PARAMETER;
  }
  DateTimeStatement *Question = DateTimeOf(Statement);
  UINT8              Focused  = FocusedField(Question);
  UINT8             *Value    = ValueBytes(Question);
  if (!HasStorage(Question) && Focused == NoField) {
    // The clock as it is now; a failing clock leaves the copy as it was.
    EFI_TIME Now{};
    if (gRT != nullptr && gRT->GetTime != nullptr && !EFI_ERROR(gRT->GetTime(&Now, nullptr))) {
      if (IsDate(Question)) {
        CopyMem(Question->Clock + OFFSET_OF(EFI_HII_DATE, Year), &Now.Year, sizeof Now.Year);
        Question->Clock[OFFSET_OF(EFI_HII_DATE, Month)] = Now.Month;
        Question->Clock[OFFSET_OF(EFI_HII_DATE, Day)]   = Now.Day;
      } else {
        Question->Clock[OFFSET_OF(EFI_HII_TIME, Hour)]   = Now.Hour;
        Question->Clock[OFFSET_OF(EFI_HII_TIME, Minute)] = Now.Minute;
        Question->Clock[OFFSET_OF(EFI_HII_TIME, Second)] = Now.Second;
      }
    }
  }
  UINT8 Shown[sizeof(EFI_HII_DATE)] = {};
  if (Value != nullptr) {
    CopyMem(Shown, Value, ValueWidth(Question));
  }
  if (!Question->ShownValid || CompareMem(Shown, Question->Shown, sizeof Shown) != 0 ||
      Focused != Question->ShownFocus) {
    FreeStatementImages(&Statement->Images);
    CopyMem(Question->Shown, Shown, sizeof Shown);
    Question->ShownFocus = Focused;
    Question->ShownValid = TRUE;
  }
  PointFields(Question, Value);
  RefreshLabel(Statement, &Question->Prompt);
  if (gBrowserTextMode) {
    return BuildFieldsRow(Question, Value != nullptr);
  }
  if (StateImage(Statement, State)->Pixels != nullptr) {
    return EFI_SUCCESS;
  }
  if (gScreen == nullptr) {
    return EFI_NOT_READY;
  }
  return BuildFieldsImage(Question, State, Value != nullptr);
}

EFI_STATUS DateUpdateDaysInMonth(StatementRecord *Statement) {
  if (Statement == nullptr || Statement->OpCode != IfrOp::Date) {
    return EFI_INVALID_PARAMETER;
  }
  DateTimeStatement *Question = DateTimeOf(Statement);
  UINT8             *Value    = ValueBytes(Question);
  if (Value == nullptr) {
    return EFI_SUCCESS;
  }
  UINT16 Year = 0;
  CopyMem(&Year, Value + OFFSET_OF(EFI_HII_DATE, Year), sizeof Year);
  Question->Fields[1].Maximum = DaysInMonth(Year, Value[OFFSET_OF(EFI_HII_DATE, Month)]);
  return EFI_SUCCESS;
}

EFI_STATUS DateTimeRender(StatementRecord *Statement) {
  return RenderInState(Statement, StateNormal);
}
EFI_STATUS DateTimeRenderSelected(StatementRecord *Statement) {
  return RenderInState(Statement, StateSelected);
}
EFI_STATUS DateTimeRenderHighlighted(StatementRecord *Statement) {
  return RenderInState(Statement, StateHighlighted);
}
EFI_STATUS DateTimeActivate(StatementRecord *Statement) {
  return Activate(Statement);
}

// Reading answers through the question index, and evaluating the expressions of SUPPRESS_IF and GRAY_OUT_IF.
//
// The setup form sets compare answers with constants and combine the results with AND, OR and NOT; TRUE, FALSE,
// comparisons of two answers and of an answer with a list are understood too. Any other expression opcode makes
// the whole condition FALSE, so a form set from elsewhere that uses richer expressions shows its statements.
#include "FormConversion.h"

namespace {

/// A stack of booleans for a postfix expression. A value missing below the bottom reads as FALSE.
class ConditionStack {
public:
  static constexpr UINTN Capacity = 255;

  bool Push(bool Value) {
    if (mDepth == Capacity) {
      return false;
    }
    mValues[mDepth++] = Value;
    return true;
  }
  bool Pop() { return mDepth != 0 ? mValues[--mDepth] : false; }
  bool Top() const { return mDepth != 0 ? mValues[mDepth - 1] : false; }

private:
  bool  mValues[Capacity] = {};
  UINTN mDepth            = 0;
};

/// EQ_ID_VAL {QuestionId, Value}, EQ_ID_ID {QuestionId, QuestionId}, EQ_ID_VAL_LIST {QuestionId, Count, Values}.
constexpr UINTN FirstOperand  = 2;
constexpr UINTN SecondOperand = 4;
constexpr UINTN ListValues    = 6;

/// Evaluates one opcode onto the stack; false when the expression cannot be evaluated.
bool Evaluate(const FormSetRecord *FormSet, const Qz::IfrOpcode &Opcode, ConditionStack &Stack) {
  UINT16 First  = 0;
  UINT16 Second = 0;
  switch (Opcode.Code) {
    case IfrOp::EqIdVal:
      if (!Opcode.Read(FirstOperand, First) || !Opcode.Read(SecondOperand, Second)) {
        return false;
      }
      return Stack.Push(ReadQuestionAnswer(FormSet, First) == Second);
    case IfrOp::EqIdId:
      if (!Opcode.Read(FirstOperand, First) || !Opcode.Read(SecondOperand, Second)) {
        return false;
      }
      return Stack.Push(ReadQuestionAnswer(FormSet, First) == ReadQuestionAnswer(FormSet, Second));
    case IfrOp::EqIdValList: {
      UINT16 Count = 0;
      if (!Opcode.Read(FirstOperand, First) || !Opcode.Read(SecondOperand, Count) ||
          !Opcode.Holds(ListValues, Count * sizeof(UINT16))) {
        return false;
      }
      UINT64 Answer = ReadQuestionAnswer(FormSet, First);
      bool   Found  = false;
      for (UINTN Index = 0; Index < Count && !Found; ++Index) {
        UINT16 Value = 0;
        Opcode.Read(ListValues + Index * sizeof(UINT16), Value);
        Found = Answer == Value;
      }
      return Stack.Push(Found);
    }
    case IfrOp::And: {
      bool Right = Stack.Pop();
      bool Left  = Stack.Pop();
      return Stack.Push(Left && Right);
    }
    case IfrOp::Or: {
      bool Right = Stack.Pop();
      bool Left  = Stack.Pop();
      return Stack.Push(Left || Right);
    }
    case IfrOp::Not:
      return Stack.Push(!Stack.Pop());
    case IfrOp::True:
      return Stack.Push(true);
    case IfrOp::False:
      return Stack.Push(false);
    default:
      return false;
  }
}

} // namespace

const QuestionIndexEntry *FindQuestion(const FormSetRecord *FormSet, UINT16 QuestionId) {
  if (FormSet == nullptr || FormSet->Questions == nullptr) {
    return nullptr;
  }
  UINT32 Low  = 0;
  UINT32 High = FormSet->QuestionCount;
  while (Low < High) {
    UINT32                    Middle = Low + (High - Low) / 2;
    const QuestionIndexEntry &Entry  = FormSet->Questions[Middle];
    if (Entry.QuestionId == QuestionId) {
      return &Entry;
    }
    if (Entry.QuestionId < QuestionId) {
      Low = Middle + 1;
    } else {
      High = Middle;
    }
  }
  return nullptr;
}

UINT64 ReadQuestionAnswer(const FormSetRecord *FormSet, UINT16 QuestionId) {
  const QuestionIndexEntry *Entry = FindQuestion(FormSet, QuestionId);
  if (Entry == nullptr) {
    return 0;
  }
  return AnswerOf(Entry->VarStoreId, Entry->VarOffset, AnswerWidthOf(Entry->TypeFlags)).Read();
}

BOOLEAN IsExpressionOpcode(UINT8 OpCode) {
  return (OpCode >= 0x12 && OpCode <= 0x17) || (OpCode >= 0x20 && OpCode <= 0x22) ||
         (OpCode >= 0x2A && OpCode <= 0x2C) || (OpCode >= 0x2F && OpCode <= 0x59) || OpCode == 0x5E || OpCode == 0x60 ||
         OpCode == 0x64;
}

BOOLEAN EvaluateConditionExpression(const FormSetRecord *FormSet, CONST UINT8 *Expression, UINTN Length) {
  ConditionStack      Stack;
  Qz::IfrOpcodeWalker Walker(Qz::ByteSpan(Expression, Length), false);
  Qz::IfrOpcode       Opcode;
  while (Walker.Next(Opcode)) {
    if (!Evaluate(FormSet, Opcode, Stack)) {
      return FALSE;
    }
  }
  if (Walker.Damaged()) {
    return FALSE;
  }
  return Stack.Top() ? TRUE : FALSE;
}

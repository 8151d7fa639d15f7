// Markers and conditions. A condition's scope is every statement after it up to the end marker that closes it;
// conditions inside it open and close their own scopes within it.
#include "Conditions.h"

#include <Cpp/Pool.h>

#include "../FormSet/FormConversion.h"

EFI_STATUS MarkerCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **) {
  if (Out == nullptr || OpCode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Marker = Qz::PoolPtr<StatementRecord>::Zeroed();
  if (!Marker) {
    return EFI_OUT_OF_RESOURCES;
  }
  Marker->OpCode = OpCode[0];
  *Out           = Marker.Release();
  return EFI_SUCCESS;
}

EFI_STATUS ConditionCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **) {
  if (Out == nullptr || OpCode == nullptr || (OpCode[0] != IfrOp::SuppressIf && OpCode[0] != IfrOp::GrayOutIf)) {
    return EFI_INVALID_PARAMETER;
  }
  // The opcode's scope is now carried by the end markers; the stream keeps the opcode without its scope bit.
  const_cast<UINT8 *>(OpCode)[1] &= Qz::IfrOpcode::LengthMask;

  // A form stream ends in the one-byte end marker, which is no expression opcode, so the walk below stops on it
  // before reading a length that is not there.
  UINTN Length   = StreamOpcode(OpCode).Length();
  UINTN Operands = 0;
  while (Operands < MaxConditionOperands && IsExpressionOpcode(OpCode[Length])) {
    Length += StreamOpcode(OpCode + Length).Length();
    ++Operands;
  }

  auto Condition = Qz::PoolPtr<ConditionStatement>::Zeroed();
  if (!Condition) {
    return EFI_OUT_OF_RESOURCES;
  }
  Condition->Expression = static_cast<UINT8 *>(AllocateCopyPool(Length, OpCode));
  if (Condition->Expression == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Condition->ExpressionLength = Length;
  Condition->Head.OpCode      = OpCode[0];
  *Out                        = &Condition.Release()->Head;
  return EFI_SUCCESS;
}

EFI_STATUS ConditionDestroy(StatementRecord *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Condition = reinterpret_cast<ConditionStatement *>(Statement);
  if (Condition->Expression != nullptr) {
    FreePool(Condition->Expression);
  }
  FreePool(Condition);
  return EFI_SUCCESS;
}

EFI_STATUS ConditionEvaluate(StatementRecord *Statement) {
  if (Statement == nullptr || Statement->Form == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto       *Condition = reinterpret_cast<ConditionStatement *>(Statement);
  FormRecord *Form      = Statement->Form;
  UINTN       Own       = StreamOpcode(Condition->Expression).Length();
  if (!EvaluateConditionExpression(Form->FormSet, Condition->Expression + Own, Condition->ExpressionLength - Own)) {
    return EFI_SUCCESS;
  }
  UINT8 Mark = Statement->OpCode == IfrOp::SuppressIf ? StatementFlag::Suppressed : StatementFlag::Grayed;

  UINT32 Index = 0;
  while (Index < Form->StatementCount && Form->Statements[Index] != Statement) {
    ++Index;
  }
  UINTN Depth = 1;
  for (++Index; Index < Form->StatementCount; ++Index) {
    StatementRecord *Inside = Form->Statements[Index];
    if (Inside->OpCode == StreamMarker::ConditionEnd && --Depth == 0) {
      break;
    }
    if (Inside->OpCode == IfrOp::SuppressIf || Inside->OpCode == IfrOp::GrayOutIf) {
      ++Depth;
    }
    Inside->Flags |= Mark;
  }
  return EFI_SUCCESS;
}

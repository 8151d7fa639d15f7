// The statements that carry no picture: the markers that end a scope, and the conditions SUPPRESS_IF and
// GRAY_OUT_IF, which hide or gray the statements inside their scope whenever their expression holds.
#pragma once

#include "../Include/StatementRecord.h"

/// A SUPPRESS_IF or GRAY_OUT_IF with a copy of its opcode and the expression that follows it.
struct ConditionStatement {
  StatementRecord Head;
  UINT8          *Expression; ///< the condition opcode, then the expression opcodes
  UINTN           ExpressionLength;
};

/// The most expression opcodes a condition takes; the setup form sets need far fewer.
constexpr UINTN MaxConditionOperands = 101;

/// A bare statement that holds only its opcode: the FORM, end-of-scope and other markers.
EFI_STATUS MarkerCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table);

EFI_STATUS ConditionCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table);
EFI_STATUS ConditionDestroy(StatementRecord *Statement);
/// Evaluates the condition and, when it holds, marks every statement of its scope suppressed or grayed. Runs as
/// the condition's render, so that a layout evaluates the conditions in list order, outer ones first.
EFI_STATUS ConditionEvaluate(StatementRecord *Statement);

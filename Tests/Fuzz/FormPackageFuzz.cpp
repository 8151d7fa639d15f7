// Feeds arbitrary bytes to everything that reads a forms package from another driver: the package and opcode
// walks, the conversion into form streams, the statement walk over each stream and the evaluation of every
// condition found there. Nothing may read outside its buffer, hang or leak.
#include <Cpp/IfrWalker.h>

#include "../../SetupBrowser/FormSet/FormConversion.h"
#include "../../SetupBrowser/Statements/Conditions.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

/// Statements that copy their whole opcode, so that a wrong opcode pointer or length shows as a bad read.
EFI_STATUS CopyingCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **) {
  Qz::IfrOpcode Opcode    = StreamOpcode(OpCode);
  auto         *Copy      = static_cast<UINT8 *>(AllocateCopyPool(Opcode.Length(), Opcode.Bytes.Data()));
  auto         *Statement = static_cast<StatementRecord *>(AllocateZeroPool(sizeof(StatementRecord) + sizeof(VOID *)));
  Statement->OpCode       = Copy[0];
  *reinterpret_cast<UINT8 **>(Statement + 1) = Copy;
  *Out                                       = Statement;
  return EFI_SUCCESS;
}

QuestionOps Copying   = {CopyingCreate};
QuestionOps Condition = {ConditionCreate, ConditionDestroy, nullptr, ConditionEvaluate};

bool IsCondition(const StatementRecord *Statement) {
  return Statement->OpCode == 0x0A || Statement->OpCode == 0x19;
}

VOID IgnoreVarStore(FormSetRecord *, const Qz::IfrOpcode &) {}

/// Evaluates the expression that follows each condition of the form, as far as the stream holds expression
/// opcodes.
VOID EvaluateConditions(const FormSetRecord *FormSet, const FormRecord &Form) {
  Qz::ByteSpan        Stream(Form.Stream, Form.StreamLength);
  Qz::IfrOpcodeWalker Walker(Stream, false);
  Qz::IfrOpcode       Opcode;
  UINT8               Next = 0;
  while (Walker.Peek(Next) && Next != StreamMarker::FormEnd && Walker.Next(Opcode)) {
    if (Opcode.Code != 0x0A && Opcode.Code != 0x19) {
      continue;
    }
    UINTN Start = Walker.Offset();
    UINTN End   = Start;
    while (End < Stream.Size() && IsExpressionOpcode(Stream[End]) && End + 1 < Stream.Size() &&
           (Stream[End + 1] & 0x7F) >= 2) {
      End += Stream[End + 1] & 0x7F;
    }
    if (End > Stream.Size()) {
      End = Stream.Size();
    }
    EvaluateConditionExpression(FormSet, Stream.Data() + Start, End - Start);
  }
}

VOID FuzzFormsPackage(const UINT8 *Data, size_t Size) {
  std::vector<UINT8> Package(Data, Data + Size);
  if (Package.size() >= 4) {
    UINT32 Length = static_cast<UINT32>(Package.size());
    std::memcpy(Package.data(), &Length, 3);
    Package[3] = 0x02;
  }
  Qz::IsSoundIfr(Qz::ByteSpan(Package.data(), Package.size()).Sub(4));

  static QuestionIndexEntry Slots[QuestionSlotCount];
  std::memset(Slots, 0, sizeof Slots);
  QuestionScratch Scratch = {Slots, 0};
  FormSetRecord   FormSet = {};
  FormRecord      Work[8] = {};
  UINT16          Count   = 0;
  if (EFI_ERROR(ConvertFormOpcodes(&FormSet, Qz::ByteSpan(Package.data(), Package.size()), Work, 8, &Count, &Scratch,
                                   IgnoreVarStore))) {
    return;
  }
  std::vector<QuestionIndexEntry> Questions;
  for (const QuestionIndexEntry &Slot : Slots) {
    if (Slot.QuestionId != 0) {
      Questions.push_back(Slot);
    }
  }
  FormSet.Questions     = Questions.data();
  FormSet.QuestionCount = static_cast<UINT32>(Questions.size());

  QuestionOps *Table[StatementOpcodeCount] = {};
  for (UINTN Code = 0; Code < StatementOpcodeCount; ++Code) {
    Table[Code] = &Copying;
  }
  Table[0x0A] = &Condition;
  Table[0x19] = &Condition;
  for (UINT16 Index = 0; Index < Count; ++Index) {
    FormRecord &Form = Work[Index];
    ParseFormStatements(&Form, Table);
    EvaluateConditions(&FormSet, Form);
    for (UINT32 Statement = 0; Statement < Form.StatementCount; ++Statement) {
      if (IsCondition(Form.Statements[Statement])) {
        ConditionEvaluate(Form.Statements[Statement]);
      }
    }
    for (UINT32 Statement = 0; Statement < Form.StatementCount; ++Statement) {
      if (IsCondition(Form.Statements[Statement])) {
        ConditionDestroy(Form.Statements[Statement]);
        continue;
      }
      FreePool(*reinterpret_cast<UINT8 **>(Form.Statements[Statement] + 1));
      FreePool(Form.Statements[Statement]);
    }
    if (Form.Statements != nullptr) {
      FreePool(Form.Statements);
    }
    FreePool(Form.Stream);
  }
}

VOID FuzzPackageList(const UINT8 *Data, size_t Size) {
  Qz::HiiPackageWalker Packages(Qz::ByteSpan(Data, Size));
  Qz::HiiPackage       Package;
  while (Packages.Next(Package)) {
    if (Package.Type == 0x02) {
      Qz::IsSoundIfr(Package.Bytes.Sub(4));
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const UINT8 *Data, size_t Size) {
  FuzzPackageList(Data, Size);
  FuzzFormsPackage(Data, Size);
  return 0;
}

// The options of a ONE_OF or ORDERED_LIST question, and the Esc button that the dialogs add.
#include <Cpp/Boot.h>

#include "FormConversion.h"

extern "C" {
#include <Library/HiiLib.h>
#include <Library/PlatformCommonLib.h>
}

namespace {

constexpr EFI_STRING_ID EscStringId = 2;
constexpr UINTN         MaxOptions  = MAX_UINT8;

OptionOps *OptionOpsOf(const StatementRecord *Statement) {
  return Statement->OpCode < StatementOpcodeCount ? gOptionOpsTable[Statement->OpCode] : nullptr;
}

bool IsOption(const StatementRecord *Statement) {
  OptionOps *Ops = OptionOpsOf(Statement);
  return Ops != nullptr && Ops->LoadText != nullptr;
}

} // namespace

EFI_STATUS CollectOptionStatements(StatementRecord *Question, UINT8 *Count, StatementRecord ***Options) {
  if (Question == nullptr || Count == nullptr || Options == nullptr || *Count != 0 || Question->Form == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Options          = nullptr;
  FormRecord *Form  = Question->Form;
  UINT32      First = 0;
  while (First < Form->StatementCount && Form->Statements[First] != Question) {
    ++First;
  }
  if (First == Form->StatementCount) {
    return EFI_SUCCESS;
  }

  // The options run to the question's end marker. Conditions between them (a SUPPRESS_IF around an option) are
  // stepped over: every option is offered. Options beyond what the one-byte count holds are left out.
  auto Scan = [&](auto Visit) {
    UINTN Seen = 0;
    for (UINT32 Index = First + 1; Index < Form->StatementCount && Seen < MaxOptions; ++Index) {
      StatementRecord *Statement = Form->Statements[Index];
      if (Statement->OpCode == StreamMarker::QuestionEnd) {
        break;
      }
      if (IsOption(Statement)) {
        Visit(Statement, Seen++);
      }
    }
    return Seen;
  };
  UINTN Total = Scan([](StatementRecord *, UINTN) {});
  if (Total == 0) {
    return EFI_SUCCESS;
  }
  auto List = Qz::PoolArray<StatementRecord *>::Zeroed(Total);
  if (!List) {
    return EFI_OUT_OF_RESOURCES;
  }
  Scan([&](StatementRecord *Option, UINTN Index) {
    OptionOpsOf(Option)->LoadText(Option);
    List[Index] = Option;
  });
  *Count   = static_cast<UINT8>(Total);
  *Options = List.Release();
  return EFI_SUCCESS;
}

CHAR16 *GetBuiltInEscString(VOID) {
  Qz::PoolPtr<EFI_HII_HANDLE> Handles(HiiGetHiiHandles(&gVelloquinPackageListGuid));
  if (!Handles || Handles.Get()[0] == nullptr) {
    return nullptr;
  }
  return HiiGetStringWithFallback(Handles.Get()[0], EscStringId);
}

EFI_STATUS BuildEscButtonOption(DialogOption **Options, UINTN *Count) {
  if (Options == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Count != 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto Option = Qz::PoolPtr<DialogOption>::Zeroed();
  if (!Option) {
    return EFI_OUT_OF_RESOURCES;
  }
  Option->Text = GetBuiltInEscString();
  if (Option->Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  Option->Value = 0;
  Options[0]    = Option.Release();
  *Count        = 1;
  return EFI_SUCCESS;
}

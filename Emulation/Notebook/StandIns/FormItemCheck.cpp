// Stand-in for a platform module that checks the statements of the setup pages. It asks the browser where each
// statement belongs and, on the fixture's first form, takes the choice away from one check box and grays another.
//
// Scenario opt/qz/item-check: "fixture" installs the interface; otherwise it is left out, so the browser sees no
// provider at all.
#include "../Include/Scenario.h"

extern "C" {
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/FormItemCheck.h>
}

namespace {

/// What the stand-in does to a statement of the fixture's form set.
enum class Verdict { Keep, Unselectable, Gray };

struct Rule {
  UINT16          FormId;
  const char16_t *Prompt;
  Verdict         Action;
};

// Matched by form and by the English text of the prompt, so that the stand-in needs none of the fixture's string ids.
constexpr Rule mRules[] = {
    {1, u"Deutsch", Verdict::Unselectable},
    {1, u"Hide X", Verdict::Gray},
};

Verdict VerdictFor(const StatementInfo &Info) {
  if (Info.VarStoreName == nullptr || StrCmp(Info.VarStoreName, u"FixtureData"_s) != 0) {
    return Verdict::Keep;
  }
  EFI_STRING Prompt = HiiGetString(Info.HiiHandle, Info.ItemId, "en-US");
  if (Prompt == nullptr) {
    return Verdict::Keep;
  }
  Qz::ScopeGuard FreePrompt([&] { FreePool(Prompt); });
  for (const Rule &Entry : mRules) {
    if (Entry.FormId == Info.FormId && StrCmp(Prompt, reinterpret_cast<const CHAR16 *>(Entry.Prompt)) == 0) {
      return Entry.Action;
    }
  }
  return Verdict::Keep;
}

EFI_STATUS EFIAPI CheckStatement(IN UINT8 OpCode, IN VOID *Statement, IN STATEMENT_INFO_QUERY Query,
                                 IN OUT StatementState *State) {
  if (Query == nullptr || State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  StatementInfo Info   = {};
  EFI_STATUS    Status = Query(Statement, &Info);
  if (EFI_ERROR(Status)) {
    // Scope markers and other statements without a question have nothing to tell; leave them as they are.
    DEBUG((DEBUG_INFO, "FormItemCheck stand-in: opcode 0x%02x query %r, kept\n", OpCode, Status));
    return EFI_SUCCESS;
  }
  Verdict Action = VerdictFor(Info);
  DEBUG((DEBUG_INFO, "FormItemCheck stand-in: opcode 0x%02x form %u item 0x%04x varstore %s: %a\n", OpCode, Info.FormId,
         Info.ItemId, Info.VarStoreName != nullptr ? Info.VarStoreName : u"(none)"_s,
         Action == Verdict::Unselectable ? "not selectable"
         : Action == Verdict::Gray       ? "grayed"
                                         : "kept"));
  if (Info.VarStoreName != nullptr) {
    FreePool(Info.VarStoreName);
  }
  if (Action == Verdict::Unselectable) {
    State->Selectable = FALSE;
  } else if (Action == Verdict::Gray) {
    State->Grayed = TRUE;
  }
  return EFI_SUCCESS;
}

FORM_ITEM_CHECK_PROTOCOL mItemCheck = {CheckStatement};

} // namespace

extern "C" EFI_STATUS EFIAPI FormItemCheckStandInEntry(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *) {
  if (!Scenario::Is("item-check", "fixture")) {
    return EFI_SUCCESS;
  }
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(&Handle, &gFormItemCheckProtocolGuid, &mItemCheck, nullptr);
  DEBUG((DEBUG_INFO, "FormItemCheck stand-in: installed (%r)\n", Status));
  return Status;
}

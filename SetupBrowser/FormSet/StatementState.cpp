// Whether a statement is shown, grayed or selectable: its own flags, as the conditions of the last layout left
// them, and then what the platform's item-check providers say about it.
#include <Cpp/Boot.h>

#include "FormConversion.h"

namespace {

VOID ApplyProvider(FORM_ITEM_CHECK_PROTOCOL *Provider, StatementRecord *Statement, StatementState *State) {
  if (Provider == nullptr || Provider->Check == nullptr) {
    return;
  }
  StatementState Answer = *State;
  if (EFI_ERROR(Provider->Check(Statement->OpCode, Statement, QueryStatementInfo, &Answer))) {
    return;
  }
  State->Suppressed = (State->Suppressed || Answer.Suppressed) ? TRUE : FALSE;
  State->Grayed     = (State->Grayed || Answer.Grayed) ? TRUE : FALSE;
  State->Selectable = (State->Selectable && Answer.Selectable && !State->Suppressed && !State->Grayed) ? TRUE : FALSE;
}

} // namespace

VOID LoadItemCheckProviders(UINTN *Count) {
  FormSetModel &Model = gFormSetModel;
  if (Model.ItemCheckProviderCount == 0) {
    Model.ItemCheckScanned  = TRUE;
    Qz::HandleRange Handles = Qz::HandlesWith(gFormItemCheckProtocolGuid);
    if (Handles.Count() != 0) {
      auto  Providers = Qz::PoolArray<FORM_ITEM_CHECK_PROTOCOL *>::Zeroed(Handles.Count());
      UINTN Found     = 0;
      for (EFI_HANDLE Handle : Handles) {
        VOID *Interface = nullptr;
        if (Providers && !EFI_ERROR(gBS->HandleProtocol(Handle, &gFormItemCheckProtocolGuid, &Interface)) &&
            Interface != nullptr) {
          Providers[Found++] = static_cast<FORM_ITEM_CHECK_PROTOCOL *>(Interface);
        }
      }
      if (Found != 0) {
        Model.ItemCheckProviders     = Providers.Release();
        Model.ItemCheckProviderCount = Found;
      }
    }
  }
  if (Count != nullptr) {
    *Count = Model.ItemCheckProviderCount;
  }
}

EFI_STATUS GetStatementState(StatementRecord *Statement, StatementState *State) {
  if (Statement == nullptr || State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  State->Suppressed = (Statement->Flags & StatementFlag::Suppressed) != 0 ? TRUE : FALSE;
  State->Grayed     = (Statement->Flags & StatementFlag::Grayed) != 0 ? TRUE : FALSE;
  State->Selectable = (Statement->Flags & StatementFlag::StateMask) == StatementFlag::Selectable ? TRUE : FALSE;

  FormSetModel        &Model   = gFormSetModel;
  PointerControlBytes *Control = Model.PointerControl;
  if (Control != nullptr ? Control->RescanItemChecks != 0 : !Model.ItemCheckScanned) {
    LoadItemCheckProviders(nullptr);
    if (Control != nullptr) {
      Control->RescanItemChecks = 0;
    }
  }
  for (UINTN Index = 0; Index < Model.ItemCheckProviderCount; ++Index) {
    ApplyProvider(Model.ItemCheckProviders[Index], Statement, State);
  }
  return EFI_SUCCESS;
}

BOOLEAN IsStatementSelectable(StatementRecord *Statement) {
  StatementState State = {};
  if (Statement == nullptr || EFI_ERROR(GetStatementState(Statement, &State))) {
    return FALSE;
  }
  return State.Selectable;
}

EFI_STATUS EFIAPI QueryStatementInfo(VOID *Statement, StatementInfo *Info) {
  if (Statement == nullptr || Info == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ZeroMem(Info, sizeof(*Info));
  auto        *Record = static_cast<StatementRecord *>(Statement);
  QuestionOps *Ops    = OpsOf(Record);
  if (Ops == nullptr || Ops->GetQuestionInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = Ops->GetQuestionInfo(Record, &Info->ItemId, &Info->VarStoreName, &Info->VarStoreGuid);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Record->Form != nullptr) {
    Info->FormId = Record->Form->FormId;
    if (Record->Form->FormSet != nullptr) {
      Info->HiiHandle      = Record->Form->FormSet->HiiHandle;
      Info->FormSetTitleId = Record->Form->FormSet->TitleId;
    }
  }
  return EFI_SUCCESS;
}

// The form sets' configuration access: every buffer varstore is served straight from the UEFI variable of the
// same name and GUID, and question callbacks go to the handlers the platform's dispatcher hands back.
#include "SetupDriver.h"

#include <Cpp/Boot.h>

extern "C" {
#include <Guid/SetupVariable.h>
#include <Library/HiiLib.h>
#include <Library/UefiHiiServicesLib.h>
}

#include "../FormSets/FormVariables.h"

namespace {

using Qz::PoolArray;
using Qz::PoolPtr;

/// The longest texts that the factory-data stores take, in characters.
constexpr UINTN FactoryConfigMaxChars = 250;
constexpr UINTN BuildIdMaxChars       = 56;

/// A NUL-terminated copy of the CHAR16 text in Bytes, at most MaxChars characters: a stored text need not end in
/// a NUL, and never reaches past the variable's end here.
PoolArray<CHAR16> TerminatedText(const UINT8 *Bytes, UINTN Size, UINTN MaxChars) {
  UINTN Chars = Size / sizeof(CHAR16);
  Chars       = Chars < MaxChars ? Chars : MaxChars;
  auto Text   = PoolArray<CHAR16>::Zeroed(Chars + 1);
  if (Text) {
    CopyMem(Text.Data(), Bytes, Chars * sizeof(CHAR16));
    Text[Chars] = u'\0';
  }
  return Text;
}

EFI_STATUS StoreFactoryText(UINT8 Command, const UINT8 *Bytes, UINTN Size, UINTN MaxChars) {
  auto Text = TerminatedText(Bytes, Size, MaxChars);
  if (!Text) {
    return EFI_OUT_OF_RESOURCES;
  }
  FACTORY_DATA_SMM_REQUEST Request{};
  Request.Command = Command;
  Request.Data    = reinterpret_cast<UINTN>(Text.Data());
  Request.Status  = EFI_INVALID_PARAMETER;
  return SmmFactoryDataRequest(&Request);
}

/// The factory-data store may change the TPM choices; the browser's copy follows them.
void RefreshBrowserTpmOptions() {
  auto Tpm = Qz::ReadVariable<TPM_OPTIONS>(u"TpmOptions"_s, gSetupVariableGuid);
  if (Tpm) {
    HiiSetBrowserData(&gSetupVariableGuid, u"TpmOptions"_s, sizeof(TPM_OPTIONS), reinterpret_cast<UINT8 *>(Tpm.Get()),
                      nullptr);
  }
}

/// Writes the new contents of a varstore where they belong.
EFI_STATUS WriteVarStore(const CHAR16 *Name, const EFI_GUID &Guid, UINT32 Attributes, UINT8 *Data, UINTN Size) {
  if (StrCmp(Name, u"FactoryConfig"_s) == 0) {
    EFI_STATUS Status = StoreFactoryText(FactoryDataStoreFactoryConfig, Data, Size, FactoryConfigMaxChars);
    RefreshBrowserTpmOptions();
    return Status;
  }
  if (StrCmp(Name, u"BuildId"_s) == 0) {
    return StoreFactoryText(FactoryDataStoreBuildId, Data, Size, BuildIdMaxChars);
  }
  return gRT->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), Attributes, Size, Data);
}

EFI_STATUS LocateDispatcher() {
  if (gQuestionDispatch != nullptr) {
    return EFI_SUCCESS;
  }
  VOID      *Interface = nullptr;
  EFI_STATUS Status    = gBS->LocateProtocol(&gQuestionDispatchProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Interface == nullptr) {
    return EFI_NOT_FOUND;
  }
  gQuestionDispatch = static_cast<QUESTION_DISPATCH_PROTOCOL *>(Interface);
  return EFI_SUCCESS;
}

void RegisterQuestionHandlers() {
  if (gQuestionHandlersRegistered || EFI_ERROR(LocateDispatcher())) {
    return;
  }
  gQuestionHandlersRegistered = TRUE;
  for (const SetupQuestionEntry &Entry : gSetupQuestionHandlers) {
    gQuestionDispatch->RegisterQuestionHandler(Entry.QuestionId, Entry.Handler);
  }
}

bool TextModeUefiDriverActive() {
  auto Flag = Qz::ReadVariable<UINT8>(u"QZ_IsTextModeUefiDriver"_s, gSetupVariableGuid);
  return Flag && *Flag != 0;
}

} // namespace

QUESTION_DISPATCH_PROTOCOL *gQuestionDispatch           = nullptr;
BOOLEAN                     gQuestionHandlersRegistered = FALSE;

EFI_STATUS EFIAPI SetupExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Request,
                                     OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  if (Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Request == nullptr) {
    return EFI_NOT_FOUND; // a request for every varstore at once is not served
  }
  *Progress = Request;

  EFI_GUID   Guid;
  CHAR16    *RawName = nullptr;
  EFI_STATUS Status  = ParseConfigHeader(Request, &Guid, &RawName);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Qz::PoolString    Name(RawName);
  Qz::VariableBytes Variable = Qz::ReadVariableBytes(Name.Get(), Guid);
  if (EFI_ERROR(Variable.Status)) {
    return Variable.Status;
  }

  Status = gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Request, Variable.Bytes.Data(), Variable.Bytes.Count(),
                                            Results, Progress);
  if (!EFI_ERROR(Status) && StrStr(Request, u"OFFSET"_s) == nullptr) {
    *Progress = Request + StrLen(Request);
  }
  return Status;
}

EFI_STATUS EFIAPI SetupRouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN CONST EFI_STRING Configuration,
                                   OUT EFI_STRING *Progress) {
  if (Configuration == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;

  EFI_GUID   Guid;
  CHAR16    *RawName = nullptr;
  EFI_STATUS Status  = ParseConfigHeader(Configuration, &Guid, &RawName);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Qz::PoolString Name(RawName);
  if (StrCmp(Name.Get(), u"FactoryConfigFlags"_s) == 0) {
    return EFI_SUCCESS; // read-only to setup
  }

  // The variable must exist: a save never creates one. Its size and attributes are kept as they are.
  UINT32 Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  UINTN  Size       = 0;
  Status            = gRT->GetVariable(Name.Get(), &Guid, &Attributes, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  auto Data = PoolArray<UINT8>::Zeroed(Size);
  if (!Data) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Read = Size;
  Status     = gRT->GetVariable(Name.Get(), &Guid, &Attributes, &Read, Data.Data());
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Size = Read;

  PoolPtr<UINT8> Old = PoolPtr<UINT8>::CopyOf(Data.Data(), Size);

  // The routing protocol reports the largest offset it changed in the size it is given, not the block's size:
  // hand it a scratch copy, so that the write keeps the variable whole.
  UINTN BlockSize = Size;
  Status = gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Configuration, Data.Data(), &BlockSize, Progress);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  if (!Old || CompareMem(Old.Get(), Data.Data(), Size) != 0) {
    Status = WriteVarStore(Name.Get(), Guid, Attributes, Data.Data(), Size);
  }

  if (!EFI_ERROR(Status) && gPasswordChangedFlag) {
    CommitPasswordChanges(TRUE);
    gPasswordChangedFlag = FALSE;
  }
  return Status;
}

EFI_STATUS EFIAPI SetupCallback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, IN EFI_BROWSER_ACTION Action,
                                IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *Value,
                                OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  RegisterQuestionHandlers();
  if (TextModeUefiDriverActive()) {
    return EFI_UNSUPPORTED;
  }

  SETUP_QUESTION_CONTEXT Context;
  ZeroMem(&Context, sizeof(Context));
  Context.This          = const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(This);
  Context.Action        = Action;
  Context.QuestionId    = QuestionId;
  Context.Type          = Type;
  Context.Value         = Value;
  Context.ActionRequest = ActionRequest;

  EFI_STATUS Status = LocateDispatcher();
  if (EFI_ERROR(Status)) {
    return Status;
  }

  EFI_STATUS Result = EFI_SUCCESS;
  EFI_STATUS Lookup;
  do {
    SETUP_QUESTION_HANDLER Handler = nullptr;
    Lookup                         = gQuestionDispatch->GetQuestionHandler(QuestionId, &Handler);
    if ((Lookup == EFI_SUCCESS || Lookup == EFI_VOLUME_FULL) && Handler != nullptr) {
      Result = Handler(&Context);
    }
  } while (Lookup == EFI_VOLUME_FULL);
  return Result;
}

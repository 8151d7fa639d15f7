// Stands in for the platform's question dispatcher: keeps the handlers registered per question id and hands them
// out one after the other (EFI_VOLUME_FULL while more follow, EFI_SUCCESS for the last, then from the start again).
// It also brings the platform's own handler of "Select Language", which makes the browser's choice the platform
// language; it acts only for the Advanced form set, since small question ids repeat across form sets.
#include <Cpp/Edk2Dxe.h>
#include <Cpp/Support.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Guid/SetupFormSets.h>
#include <Guid/SetupVariable.h>
#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/QuestionDispatch.h>
#include <Protocol/SetupFormSetHandle.h>
}

namespace {

constexpr UINTN  MaxHandlers      = 64;
constexpr UINT16 SelectLanguageId = 0x3003;

struct Registration {
  UINT64                 QuestionId;
  SETUP_QUESTION_HANDLER Handler;
};
Registration mHandlers[MaxHandlers];
UINTN        mCount = 0;

/// The question whose handlers are being handed out, and how many of them were.
UINT64 mCursorQuestion = 0;
UINTN  mCursor         = 0;

/// In the order of QZ_SetupLanguage's values.
const CHAR8 *const Languages[] = {"en-US", "de-DE", "es-ES", "it-IT", "fr-FR", "ja-JA", "pt-PT",
                                  "da-DA", "sv-SV", "nl-BE", "no-NO", "fi-FI", "zh-CN", "zh-TW"};

EFI_STATUS EFIAPI Register(IN UINT64 QuestionId, IN SETUP_QUESTION_HANDLER Handler) {
  if (Handler == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mCount == MaxHandlers) {
    return EFI_OUT_OF_RESOURCES;
  }
  mHandlers[mCount++] = {QuestionId, Handler};
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Unregister(IN UINT64 QuestionId, IN SETUP_QUESTION_HANDLER Handler) {
  for (UINTN Index = 0; Index < mCount; Index++) {
    if (mHandlers[Index].QuestionId == QuestionId && mHandlers[Index].Handler == Handler) {
      CopyMem(&mHandlers[Index], &mHandlers[Index + 1], (mCount - Index - 1) * sizeof(Registration));
      mCount--;
      mCursor = 0;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI GetHandler(IN UINT64 QuestionId, OUT SETUP_QUESTION_HANDLER *Handler) {
  if (Handler == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (QuestionId != mCursorQuestion) {
    mCursorQuestion = QuestionId;
    mCursor         = 0;
  }
  UINTN Seen = 0;
  for (UINTN Index = 0; Index < mCount; Index++) {
    if (mHandlers[Index].QuestionId != QuestionId) {
      continue;
    }
    if (Seen++ < mCursor) {
      continue;
    }
    *Handler = mHandlers[Index].Handler;
    mCursor++;
    for (UINTN Later = Index + 1; Later < mCount; Later++) {
      if (mHandlers[Later].QuestionId == QuestionId) {
        return EFI_VOLUME_FULL;
      }
    }
    mCursor = 0;
    return EFI_SUCCESS;
  }
  mCursor = 0;
  return EFI_NOT_FOUND;
}

/// True when This is the configuration access of the Advanced form set.
bool IsAdvancedFormSet(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  SETUP_FORMSET_HANDLE_PROTOCOL *FormSets = nullptr;
  EFI_HII_DATABASE_PROTOCOL     *Database = nullptr;
  if (This == nullptr ||
      EFI_ERROR(gBS->LocateProtocol(&gSetupFormSetHandleProtocolGuid, nullptr, reinterpret_cast<VOID **>(&FormSets))) ||
      EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Database)))) {
    return false;
  }
  EFI_HII_HANDLE HiiHandle = FormSets->GetFormSetHiiHandle(&gAdvancedFormSetGuid);
  EFI_HANDLE     Driver    = nullptr;
  if (HiiHandle == nullptr || EFI_ERROR(Database->GetPackageListHandle(Database, HiiHandle, &Driver))) {
    return false;
  }
  VOID *Access = nullptr;
  return !EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiHiiConfigAccessProtocolGuid, &Access)) && Access == This;
}

EFI_STATUS EFIAPI OnSelectLanguage(IN SETUP_QUESTION_CONTEXT *Context) {
  if (Context == nullptr || Context->QuestionId != SelectLanguageId || !IsAdvancedFormSet(Context->This)) {
    return EFI_SUCCESS; // another form set's question with the same id
  }
  QZ_SETUP_LANGUAGE Choice;
  if (!HiiGetBrowserData(&gSetupVariableGuid, u"QZ_SetupLanguage"_s, sizeof(Choice),
                         reinterpret_cast<UINT8 *>(&Choice)) ||
      Choice.Language >= ARRAY_SIZE(Languages)) {
    return EFI_NOT_FOUND;
  }
  const CHAR8 *Tag = Languages[Choice.Language];
  return gRT->SetVariable(u"PlatformLang"_s, &gEfiGlobalVariableGuid,
                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                          AsciiStrSize(Tag), const_cast<CHAR8 *>(Tag));
}

QUESTION_DISPATCH_PROTOCOL mDispatch = {Register, Unregister, GetHandler};

} // namespace

extern "C" EFI_STATUS EFIAPI QuestionDispatchEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Register(SelectLanguageId, OnSelectLanguage);
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gQuestionDispatchProtocolGuid, &mDispatch, nullptr);
}

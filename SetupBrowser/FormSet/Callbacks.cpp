// Calls into a form set's configuration-access Callback. The browser always reports a change in progress, with
// no value and no action request: a callback can neither save nor leave the browser. A callback may switch the
// platform language; the browser's texts follow it.
#include <Cpp/Boot.h>

#include "FormConversion.h"

extern "C" {
#include <Guid/GlobalVariable.h>
}

namespace {

bool SameLanguage(const Qz::VariableBytes &Before, const Qz::VariableBytes &After) {
  bool HadBefore = !EFI_ERROR(Before.Status);
  bool HasAfter  = !EFI_ERROR(After.Status);
  if (HadBefore != HasAfter) {
    return false;
  }
  return !HadBefore || (Before.Bytes.Count() == After.Bytes.Count() &&
                        CompareMem(Before.Bytes.Data(), After.Bytes.Data(), Before.Bytes.Count()) == 0);
}

} // namespace

EFI_STATUS InvokeConfigAccessCallback(FormSetRecord *FormSet, UINT16 QuestionId, EFI_IFR_TYPE_VALUE *Value) {
  Qz::VariableBytes LanguageBefore = Qz::ReadVariableBytes(u"PlatformLang"_s, gEfiGlobalVariableGuid);

  EFI_IFR_TYPE_VALUE Zero   = {};
  EFI_STATUS         Status = EFI_UNSUPPORTED; // a form set without a driver interface has nobody to tell
  if (FormSet != nullptr && FormSet->ConfigAccess != nullptr && FormSet->ConfigAccess->Callback != nullptr) {
    Status = FormSet->ConfigAccess->Callback(FormSet->ConfigAccess, EFI_BROWSER_ACTION_CHANGING, QuestionId,
                                             EFI_IFR_TYPE_NUM_SIZE_8, Value != nullptr ? Value : &Zero, nullptr);
  }

  Qz::VariableBytes LanguageAfter = Qz::ReadVariableBytes(u"PlatformLang"_s, gEfiGlobalVariableGuid);
  if (!SameLanguage(LanguageBefore, LanguageAfter) && gFormSetModel.LanguageChanged != nullptr) {
    gFormSetModel.LanguageChanged();
  }
  Qz::SignalByProtocol(gQuestionCallbackSignalProtocolGuid);
  return Status;
}

EFI_STATUS FormSetQuestionCallback(FormSetRecord *FormSet, UINT16 QuestionId) {
  EFI_IFR_TYPE_VALUE Value = {};
  return InvokeConfigAccessCallback(FormSet, QuestionId, &Value);
}

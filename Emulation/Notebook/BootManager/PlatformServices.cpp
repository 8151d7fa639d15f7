// Stand-ins for what the notebook's own boot manager offers the other modules before they start: its hook record
// (zeroed, for the boot driver to fill), the access check of protected start-up actions and the language switch.
//
// Scenario opt/qz/password-check: words "refuse-0" and "refuse-5" make member 0 (any password) or member 5 (the
// administrator) refuse; "absent" installs no access check at all. Every call is logged with its count.
#include "BootManager.h"

extern "C" {
#include <Protocol/LanguageSelect.h>
#include <Protocol/PasswordCheck.h>
}

namespace {

UINTN mAccessChecks;
UINTN mAdministratorChecks;

EFI_STATUS Answer(const CHAR8 *Refusal, UINTN &Count, UINTN Member) {
  ++Count;
  auto    Words   = Scenario::Read("password-check");
  BOOLEAN Refused = Words && Scenario::HasWord(Words.Get(), Refusal);
  DEBUG((DEBUG_INFO, "PasswordCheck: member %u call %u: %a\n", Member, Count, Refused ? "refused" : "granted"));
  return Refused ? EFI_ACCESS_DENIED : EFI_SUCCESS;
}

EFI_STATUS EFIAPI CheckAccess() {
  return Answer("refuse-0", mAccessChecks, 0);
}

EFI_STATUS EFIAPI CheckAdministrator() {
  return Answer("refuse-5", mAdministratorChecks, 5);
}

constinit PASSWORD_CHECK_PROTOCOL mPasswordCheck = {CheckAccess, {}, CheckAdministrator};

/// The start-up menu's language list, in its own order (not the order of the string packages).
const CHAR8 *const MenuLanguages[] = {"en-US", "de-DE", "es-ES", "it-IT", "fr-FR", "ja-JA", "pt-PT",
                                      "da-DA", "sv-SV", "nl-BE", "no-NO", "fi-FI", "zh-CN", "zh-TW"};

EFI_STATUS EFIAPI GetCurrentLanguage(UINT8 *Index) {
  if (Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR8 Language[16] = {};
  UINTN Size         = sizeof Language - 1;
  if (EFI_ERROR(gRT->GetVariable(u"PlatformLang"_s, &gEfiGlobalVariableGuid, nullptr, &Size, Language))) {
    *Index = 0;
    return EFI_SUCCESS;
  }
  for (UINT8 Entry = 0; Entry < Qz::CountOf(MenuLanguages); ++Entry) {
    if (AsciiStrCmp(Language, MenuLanguages[Entry]) == 0) {
      *Index = Entry;
      return EFI_SUCCESS;
    }
  }
  *Index = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetLanguage(UINT8 Index, BOOLEAN) {
  if (Index >= Qz::CountOf(MenuLanguages)) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR8 *Language = MenuLanguages[Index];
  EFI_STATUS   Status   = gRT->SetVariable(u"PlatformLang"_s, &gEfiGlobalVariableGuid, Bds::StoredAttributes,
                                           AsciiStrSize(Language), const_cast<CHAR8 *>(Language));
  DEBUG((DEBUG_INFO, "LanguageSelect: PlatformLang = %a (%r)\n", Language, Status));
  return Status;
}

constinit LANGUAGE_SELECT_PROTOCOL mLanguageSelect = {GetCurrentLanguage, SetLanguage};

} // namespace

namespace Bds {

PlatformBdsHookRecord *gHooks;

EFI_STATUS InstallPlatformServices() {
  gHooks = static_cast<PlatformBdsHookRecord *>(AllocateZeroPool(sizeof(PlatformBdsHookRecord)));
  if (gHooks == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&Handle, &gPlatformBdsHookProtocolGuid, gHooks,
                                                             &gLanguageSelectProtocolGuid, &mLanguageSelect, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Scenario::Is("password-check", "absent")) {
    return EFI_SUCCESS;
  }
  Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gPasswordCheckProtocolGuid, &mPasswordCheck, nullptr);
}

} // namespace Bds

// Setup passwords: creating and changing the administrator and power-on passwords, the administrator check before
// protected actions, the clear-password-jumper check and the commit of pending changes. The platform's password
// service keeps, checks and stores the passwords and its dialog reads them; this file only runs the flows. Every
// password read is wiped from memory on every way out, and none is ever logged.
#include "SetupDialogs.h"
#include "SetupDriver.h"

#include <Cpp/Boot.h>
#include <Cpp/Pool.h>

extern "C" {
#include <Guid/SetupVariable.h>
#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Library/PlatformCommonLib.h>
#include <Library/PrintLib.h>
#include <Protocol/PasswordDialog.h>
#include <Protocol/PasswordService.h>
}

#include "../FormSets/SetupFormSets.h"

using Qz::PoolString;

namespace {

constexpr UINTN PolicyLineBytes = 1000;

/// A password as the dialog returned it: wiped and freed when the holder goes. No text is the empty password.
class Secret {
public:
  Secret()                          = default;
  Secret(const Secret &)            = delete;
  Secret &operator=(const Secret &) = delete;
  ~Secret() { Wipe(); }

  CHAR16 **Receive() {
    Wipe();
    return &mText;
  }
  UINT16 *LengthOut() { return &mLength; }

  const CHAR16 *Text() const { return mText != nullptr ? mText : u""_s; }
  UINTN         Length() const { return mText != nullptr ? StrLen(mText) : 0; }
  bool          Empty() const { return Length() == 0; }
  UINTN         Bytes() const { return Length() * sizeof(CHAR16); }
  bool          Equals(const Secret &Other) const { return StrCmp(Text(), Other.Text()) == 0; }

private:
  void Wipe() {
    if (mText != nullptr) {
      ZeroMem(mText, StrSize(mText));
      FreePool(mText);
      mText = nullptr;
    }
    mLength = 0;
  }
  CHAR16 *mText   = nullptr;
  UINT16  mLength = 0;
};

struct PasswordServices {
  PASSWORD_SERVICE_PROTOCOL *Service = nullptr;
  PASSWORD_DIALOG_PROTOCOL  *Dialog  = nullptr;
};

template <class T>
EFI_STATUS Locate(const EFI_GUID &Guid, T *&Interface) {
  VOID      *Found  = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(const_cast<EFI_GUID *>(&Guid), nullptr, &Found);
  if (!EFI_ERROR(Status) && Found == nullptr) {
    Status = EFI_NOT_FOUND;
  }
  Interface = EFI_ERROR(Status) ? nullptr : static_cast<T *>(Found);
  return Status;
}

/// Both services, ready for use; the lookup's error, or EFI_DEVICE_ERROR when the service is not ready.
EFI_STATUS LocateReadyServices(PasswordServices &Services) {
  EFI_STATUS Status = Locate(gPasswordServiceProtocolGuid, Services.Service);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = Locate(gPasswordDialogProtocolGuid, Services.Dialog);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = Services.Service->IsServiceReady();
  return Status == EFI_SUCCESS || Status == EFI_ALREADY_STARTED ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

enum class PasswordKind { Admin, PowerOn, Other };

PasswordKind KindOf(const CHAR16 *Name) {
  if (Name != nullptr && StrCmp(Name, u"AdminPW"_s) == 0) {
    return PasswordKind::Admin;
  }
  if (Name != nullptr && StrCmp(Name, u"PowerOnPW"_s) == 0) {
    return PasswordKind::PowerOn;
  }
  return PasswordKind::Other;
}

/// Reads one entry under the title and the prompt string; a missing prompt string shows an empty prompt.
EFI_STATUS ReadEntry(const PasswordServices &Services, const CHAR16 *Title, EFI_STRING_ID PromptId, Secret &Entry) {
  PoolString Prompt(GetSetupMessageString(PromptId));
  CHAR16    *Prompts[] = {const_cast<CHAR16 *>(Prompt.Text())};
  return Services.Dialog->ReadPassword(Title, 1, Prompts, TRUE, PASSWORD_MAX_LENGTH, Entry.LengthOut(),
                                       Entry.Receive());
}

void ShowMessage(EFI_STRING_ID TitleId, EFI_STRING_ID LineId) {
  ShowSetupMessageBox(TitleId, FALSE, 0, STR_OK, {LineId});
}

EFI_STATUS GetInfo(PASSWORD_SERVICE_PROTOCOL *Service, const CHAR16 *Name, PASSWORD_INFO &Info, UINTN &Installed) {
  const UINT32 Zero = 0;
  UINTN        Size = sizeof(Info);
  ZeroMem(&Info, sizeof(Info));
  Installed = 0;
  return Service->GetPasswordInfo(Name, &Zero, &Size, &Info, &Installed);
}

void Beep(bool Success) {
  if (AudioAlertsEnabled()) {
    (Success ? gBeep->Long : gBeep->Short)();
  }
}

} // namespace

BOOLEAN gPasswordChangedFlag = FALSE;

EFI_STATUS GetSmcInProgress(OUT UINT8 *Value) {
  UINT8      Byte   = 0;
  UINTN      Size   = sizeof(Byte);
  EFI_STATUS Status = gRT->GetVariable(u"SmcInProgress"_s, &gSetupVariableGuid, nullptr, &Size, &Byte);
  if (Status == EFI_NOT_FOUND) {
    *Value = 0;
  } else if (!EFI_ERROR(Status)) {
    *Value = Byte;
  }
  return Status;
}

VOID NotifyPasswordChanged(IN CONST CHAR16 *Name, IN BOOLEAN Set) {
  PASSWORD_CHANGED_PROTOCOL *Changed = nullptr;
  if (!EFI_ERROR(Locate(gPasswordChangedProtocolGuid, Changed))) {
    Changed->PasswordChanged(Name, Set);
  }
}

VOID ShowPasswordPolicyMessage(IN PASSWORD_DIALOG_PROTOCOL *Dialog) {
  auto Options = Qz::ReadVariable<QZ_SECURITY_OPTIONS>(u"QZ_SecurityOptions"_s, gSetupVariableGuid);
  if (Dialog == nullptr || gSetupStringsHiiHandle == nullptr || !Options) {
    return;
  }
  CHAR16 *Lines[MaxMessageLines + 1] = {};
  UINTN   Count                      = 0;
  auto    FreeLines                  = Qz::ScopeGuard([&] {
    for (UINTN Index = 0; Index < Count; Index++) {
      FreePool(Lines[Index]);
    }
  });
  AddMessageLine(Lines, &Count, STR_POLICY_NOT_MET);
  AddMessageLine(Lines, &Count, STR_POLICY_CRITERIA);
  PoolString Label(GetSetupMessageString(STR_PASSWORD_MINIMUM_LENGTH));
  auto      *Length = static_cast<CHAR16 *>(AllocateZeroPool(PolicyLineBytes));
  if (Length != nullptr) {
    UnicodeSPrint(Length, PolicyLineBytes, u"%s : %d characters"_s, Label.Text(),
                  static_cast<UINT32>(Options->MinimumPasswordLength));
    Lines[Count++] = Length;
  }
  const struct {
    UINT8         Required;
    EFI_STRING_ID Line;
  } Rules[] = {
      {Options->SymbolRequired, STR_POLICY_SYMBOL},
      {Options->NumberRequired, STR_POLICY_NUMBER},
      {Options->UpperCaseRequired, STR_POLICY_UPPER_CASE},
      {Options->LowerCaseRequired, STR_POLICY_LOWER_CASE},
      {static_cast<UINT8>(Options->SpacesAllowed == 0), STR_POLICY_NO_SPACES},
  };
  for (const auto &Rule : Rules) {
    if (Rule.Required != 0) {
      AddMessageLine(Lines, &Count, Rule.Line);
    }
  }
  PoolString Title(GetSetupMessageString(STR_PASSWORD_POLICIES));
  PoolString Ok(GetSetupMessageString(STR_OK));
  CHAR16    *Buttons[] = {const_cast<CHAR16 *>(Ok.Text()), nullptr};
  Dialog->ShowPasswordMessage(Title.Text(), static_cast<UINT8>(Count), Lines, 1, Buttons, 0, 0);
}

EFI_STATUS CreateSetupPassword(IN CONST CHAR16 *Name) {
  PasswordServices Services;
  EFI_STATUS       Status = LocateReadyServices(Services);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PasswordKind  Kind     = KindOf(Name);
  EFI_STRING_ID TitleId  = Kind == PasswordKind::Admin     ? STR_ADMIN_PASSWORD_TITLE
                           : Kind == PasswordKind::PowerOn ? STR_POWER_ON_PASSWORD_TITLE
                                                           : STR_EMPTY;
  EFI_STRING_ID PromptId = Kind == PasswordKind::Admin     ? STR_ENTER_ADMIN_PASSWORD
                           : Kind == PasswordKind::PowerOn ? STR_ENTER_POWER_ON_PASSWORD
                                                           : STR_EMPTY;

  PASSWORD_INFO Info;
  UINTN         Installed = 0;
  if (GetInfo(Services.Service, Name, Info, Installed) != EFI_NOT_FOUND || Installed != 0) {
    return EFI_ALREADY_STARTED;
  }

  PoolString Title(GetSetupMessageString(TitleId));
  Secret     Entry, Confirmation;
  Status = ReadEntry(Services, Title.Text(), PromptId, Entry);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ReadEntry(Services, Title.Text(), STR_CONFIRM_PASSWORD, Confirmation);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Entry.Empty() || Confirmation.Empty()) {
    ShowMessage(TitleId, STR_PASSWORD_EMPTY);
    return EFI_INVALID_PARAMETER;
  }
  if (!Entry.Equals(Confirmation)) {
    ShowMessage(TitleId, STR_PASSWORDS_DIFFER);
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Attributes = PASSWORD_ATTRIBUTES_ALL;
  Status            = Services.Service->SetPassword(Name, Entry.Text(), &Attributes);
  if (Status == EFI_SECURITY_VIOLATION) {
    ShowPasswordPolicyMessage(Services.Dialog);
  } else if (Status == EFI_SUCCESS) {
    gPasswordChangedFlag = TRUE;
    NotifyPasswordChanged(Name, TRUE);
  }
  return Status;
}

EFI_STATUS ChangeSetupPassword(IN CONST CHAR16 *Name) {
  PasswordServices Services;
  EFI_STATUS       Status = LocateReadyServices(Services);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PasswordKind  Kind    = KindOf(Name);
  EFI_STRING_ID TitleId = Kind == PasswordKind::Admin     ? STR_CHANGE_BIOS_ADMINISTRATOR_PASSWORD
                          : Kind == PasswordKind::PowerOn ? STR_CHANGE_POST_POWER_ON_PASSWORD
                                                          : STR_EMPTY;
  PoolString    Title(GetSetupMessageString(TitleId));

  Secret Old, New, Confirmation;
  Status = ReadEntry(Services, Title.Text(), STR_OLD_PASSWORD, Old);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PASSWORD_INFO Info;
  UINTN         Installed = 0;
  Status                  = GetInfo(Services.Service, Name, Info, Installed);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Installed != 1 || !Services.Service->VerifyPassword(Info.Handle, TRUE, nullptr, Old.Text(), Old.Bytes())) {
    ShowMessage(TitleId, STR_INVALID_PASSWORD);
    return EFI_ACCESS_DENIED;
  }
  Status = ReadEntry(Services, Title.Text(), STR_NEW_PASSWORD, New);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ReadEntry(Services, Title.Text(), STR_CONFIRM_PASSWORD, Confirmation);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  if (New.Empty()) {
    // An empty new password and an empty confirmation remove the password.
    if (!Confirmation.Empty()) {
      ShowMessage(TitleId, STR_PASSWORDS_DIFFER);
      return EFI_INVALID_PARAMETER;
    }
    if (!Services.Service->ClearPassword(Info.Handle)) {
      return EFI_DEVICE_ERROR;
    }
    gPasswordChangedFlag = TRUE;
    NotifyPasswordChanged(Name, FALSE);
    return EFI_SUCCESS;
  }
  if (Confirmation.Empty() || !New.Equals(Confirmation)) {
    ShowMessage(TitleId, STR_PASSWORDS_DIFFER);
    return EFI_INVALID_PARAMETER;
  }
  Status = Services.Service->ChangePassword(Info.Handle, TRUE, Old.Text(), New.Text());
  if (Status == EFI_SECURITY_VIOLATION) {
    ShowPasswordPolicyMessage(Services.Dialog);
  } else if (Status == EFI_ACCESS_DENIED) {
    ShowMessage(TitleId, STR_INVALID_PASSWORD);
  } else if (Status == EFI_SUCCESS) {
    gPasswordChangedFlag = TRUE; // pending until the next save
  }
  return Status;
}

BOOLEAN VerifyAdminPassword() {
  UINT8 SmcInProgress = 0;
  if (!EFI_ERROR(GetSmcInProgress(&SmcInProgress)) && SmcInProgress != 0) {
    return TRUE;
  }
  PASSWORD_SERVICE_PROTOCOL *Service = nullptr;
  if (EFI_ERROR(Locate(gPasswordServiceProtocolGuid, Service))) {
    return TRUE; // no password service: there is no password to ask for
  }
  PASSWORD_INFO Info;
  UINTN         Installed = 0;
  EFI_STATUS    Status    = GetInfo(Service, u"AdminPW"_s, Info, Installed);
  if (Status == EFI_NOT_FOUND || (Status == EFI_SUCCESS && Installed != 1)) {
    return TRUE; // no administrator password
  }
  PasswordServices Services;
  Services.Service = Service;
  if (EFI_ERROR(Status) || EFI_ERROR(Locate(gPasswordDialogProtocolGuid, Services.Dialog))) {
    return FALSE; // a password that cannot be asked for, or that the service cannot tell about, is not given
  }

  PoolString Title(GetSetupMessageString(STR_ADMIN_PASSWORD_TITLE));
  Secret     Entry;
  Status = ReadEntry(Services, Title.Text(), STR_ENTER_ADMIN_PASSWORD, Entry);
  if (Status == EFI_ABORTED) {
    return FALSE;
  }
  if (EFI_ERROR(Status)) {
    ShowMessage(STR_ADMIN_PASSWORD_TITLE, STR_INVALID_PASSWORD);
    return FALSE;
  }
  if (Service->VerifyPassword(Info.Handle, TRUE, nullptr, Entry.Text(), Entry.Bytes())) {
    Beep(true);
    return TRUE;
  }
  Beep(false);
  ShowMessage(STR_ADMIN_PASSWORD_TITLE, STR_INVALID_PASSWORD);
  return FALSE;
}

EFI_STATUS CheckClearPasswordJumper() {
  QZ_SECURITY_OPTIONS Options;
  ZeroMem(&Options, sizeof(Options));
  bool                      Read = HiiGetBrowserData(&gSetupVariableGuid, u"QZ_SecurityOptions"_s, sizeof(Options),
                                                     reinterpret_cast<UINT8 *>(&Options)) != FALSE;
  PLATFORM_FLAG_SMM_MESSAGE Message{PlatformFlagClearPasswordJumperState, 0};
  SmmQueryPlatformFlag(reinterpret_cast<UINT8 *>(&Message));
  if (!Read) {
    return EFI_INVALID_PARAMETER;
  }
  if (Message.Answer != 0 && Options.HonorClearPasswordJumper == 1) {
    ShowSetupMessageBox(STR_JUMPER_ERROR_TITLE, FALSE, 0, STR_CONFIRM,
                        {STR_JUMPER_REMOVED, STR_JUMPER_REPLACE, STR_JUMPER_EMPTY_LINE});
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

VOID CommitPasswordChanges(IN BOOLEAN Commit) {
  PASSWORD_SERVICE_PROTOCOL *Service = nullptr;
  if (EFI_ERROR(Locate(gPasswordServiceProtocolGuid, Service))) {
    return;
  }
  UINT8 Before = QueryPlatformState();
  Service->CommitPendingChanges(Commit);
  if (Before != 1 || QueryPlatformState() != 0) {
    return;
  }
  // The service has just rewritten the security options: the forms show its values.
  if (auto Options = Qz::ReadVariable<QZ_SECURITY_OPTIONS>(u"QZ_SecurityOptions"_s, gSetupVariableGuid)) {
    HiiSetBrowserData(&gSetupVariableGuid, u"QZ_SecurityOptions"_s, sizeof(QZ_SECURITY_OPTIONS),
                      reinterpret_cast<UINT8 *>(Options.Get()), nullptr);
  }
}

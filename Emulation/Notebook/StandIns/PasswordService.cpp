// Stands in for the platform's password service, its password prompt and its change listener. Passwords are kept
// as salted SHA-256 hashes in the variable QzStandInPasswords; a created, changed or cleared password is pending
// in memory until CommitPendingChanges (TRUE) writes the store, or (FALSE) reads it back. New passwords are
// checked against the policy bytes of QZ_SecurityOptions. The prompt and the message are drawn by the browser's
// dialog service. No password is ever logged.
#include <Cpp/Boot.h>
#include <Cpp/Edk2Dxe.h>
#include <Cpp/Support.h>

#include "Sha256.h"

extern "C" {
#include <Guid/SetupVariable.h>
#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Protocol/Dialog.h>
#include <Protocol/PasswordDialog.h>
#include <Protocol/PasswordService.h>
}

namespace {

constexpr UINTN SaltSize = 16;

#pragma pack(push, 1)
struct StoredPassword {
  UINT8 Installed;
  UINT8 Salt[SaltSize];
  UINT8 Hash[Sha256::DigestSize];
};
struct PasswordStore {
  StoredPassword Slots[2]; // administrator, power-on
};
#pragma pack(pop)

PasswordStore mPending;
UINT64        mSaltCounter = 0;

/// char16_t: a constant table, made by no constructor.
constexpr const char16_t *Names[] = {u"AdminPW", u"PowerOnPW"};

INTN SlotOf(const CHAR16 *Name) {
  for (UINTN Index = 0; Index < ARRAY_SIZE(Names); Index++) {
    if (Name != nullptr && StrCmp(Name, reinterpret_cast<const CHAR16 *>(Names[Index])) == 0) {
      return static_cast<INTN>(Index);
    }
  }
  return -1;
}
INTN SlotOfHandle(UINT64 Handle) {
  return Handle == 1 || Handle == 2 ? static_cast<INTN>(Handle - 1) : -1;
}

void LoadStore() {
  ZeroMem(&mPending, sizeof(mPending));
  if (auto Stored = Qz::ReadVariable<PasswordStore>(u"QzStandInPasswords"_s, gSetupVariableGuid)) {
    mPending = *Stored;
  }
}

void HashOf(const UINT8 (&Salt)[SaltSize], const CHAR16 *Password, UINT8 (&Digest)[Sha256::DigestSize]) {
  Sha256::Hasher Hash;
  Hash.Update(Salt, SaltSize);
  Hash.Update(Password, StrLen(Password) * sizeof(CHAR16));
  Hash.Final(Digest);
}

bool Matches(const StoredPassword &Slot, const CHAR16 *Password) {
  if (Slot.Installed == 0 || Password == nullptr) {
    return false;
  }
  UINT8 Digest[Sha256::DigestSize];
  HashOf(Slot.Salt, Password, Digest);
  bool Same = CompareMem(Digest, Slot.Hash, sizeof(Digest)) == 0;
  ZeroMem(Digest, sizeof(Digest));
  return Same;
}

/// The policy of the stored security options; a password without them is taken as it is.
bool MeetsPolicy(const CHAR16 *Password) {
  auto Options = Qz::ReadVariable<QZ_SECURITY_OPTIONS>(u"QZ_SecurityOptions"_s, gSetupVariableGuid);
  if (!Options) {
    return true;
  }
  bool Symbol = false, Number = false, Upper = false, Lower = false, Space = false;
  for (const CHAR16 *C = Password; *C != 0; C++) {
    Number = Number || (*C >= u'0' && *C <= u'9');
    Upper  = Upper || (*C >= u'A' && *C <= u'Z');
    Lower  = Lower || (*C >= u'a' && *C <= u'z');
    Space  = Space || *C == u' ';
    Symbol = Symbol || (*C > u' ' && *C < 0x7F &&
                        !((*C >= u'0' && *C <= u'9') || (*C >= u'A' && *C <= u'Z') || (*C >= u'a' && *C <= u'z')));
  }
  return StrLen(Password) >= Options->MinimumPasswordLength && (!Options->SymbolRequired || Symbol) &&
         (!Options->NumberRequired || Number) && (!Options->UpperCaseRequired || Upper) &&
         (!Options->LowerCaseRequired || Lower) && (Options->SpacesAllowed || !Space);
}

void Store(StoredPassword &Slot, const CHAR16 *Password) {
  // The salt only has to differ between passwords: the clock, a counter and the time stamp.
  EFI_TIME Time;
  ZeroMem(&Time, sizeof(Time));
  gRT->GetTime(&Time, nullptr);
  UINT64 Seed[2] = {AsmReadTsc() ^ (++mSaltCounter << 48), *reinterpret_cast<UINT64 *>(&Time)};
  CopyMem(Slot.Salt, Seed, SaltSize);
  HashOf(Slot.Salt, Password, Slot.Hash);
  Slot.Installed = 1;
}

EFI_STATUS EFIAPI SetPassword(IN CONST CHAR16 *Name, IN CONST CHAR16 *NewPassword, IN UINT32 *Attributes) {
  INTN Slot = SlotOf(Name);
  if (Slot < 0 || NewPassword == nullptr || Attributes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!MeetsPolicy(NewPassword)) {
    return EFI_SECURITY_VIOLATION;
  }
  Store(mPending.Slots[Slot], NewPassword);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ChangePassword(IN UINT64 Handle, IN BOOLEAN Pending, IN CONST CHAR16 *OldPassword,
                                 IN CONST CHAR16 *NewPassword) {
  INTN Slot = SlotOfHandle(Handle);
  if (Slot < 0 || NewPassword == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Matches(mPending.Slots[Slot], OldPassword)) {
    return EFI_ACCESS_DENIED;
  }
  if (!MeetsPolicy(NewPassword)) {
    return EFI_SECURITY_VIOLATION;
  }
  Store(mPending.Slots[Slot], NewPassword);
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI ClearPassword(IN UINT64 Handle) {
  INTN Slot = SlotOfHandle(Handle);
  if (Slot < 0) {
    return FALSE;
  }
  ZeroMem(&mPending.Slots[Slot], sizeof(StoredPassword));
  return TRUE;
}

BOOLEAN EFIAPI VerifyPassword(IN UINT64 Handle, IN BOOLEAN Pending, IN VOID *Reserved, IN CONST CHAR16 *Password,
                              IN UINTN PasswordBytes) {
  INTN Slot = SlotOfHandle(Handle);
  return Slot >= 0 && Password != nullptr && PasswordBytes == StrLen(Password) * sizeof(CHAR16) &&
         Matches(mPending.Slots[Slot], Password);
}

EFI_STATUS EFIAPI GetPasswordInfo(IN CONST CHAR16 *Name, IN CONST UINT32 *Zero, IN OUT UINTN *InfoSize, OUT VOID *Info,
                                  OUT UINTN *Installed) {
  INTN Slot = SlotOf(Name);
  if (Slot < 0 || InfoSize == nullptr || Installed == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*InfoSize < PASSWORD_INFO_SIZE || Info == nullptr) {
    *InfoSize = PASSWORD_INFO_SIZE;
    return EFI_BUFFER_TOO_SMALL;
  }
  auto *Record = static_cast<PASSWORD_INFO *>(Info);
  ZeroMem(Record, sizeof(*Record));
  Record->Handle = static_cast<UINT64>(Slot + 1);
  *Installed     = mPending.Slots[Slot].Installed;
  return *Installed != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI IsServiceReady() {
  return EFI_SUCCESS;
}

VOID EFIAPI CommitPendingChanges(IN BOOLEAN Commit) {
  if (Commit) {
    gRT->SetVariable(u"QzStandInPasswords"_s, &gSetupVariableGuid,
                     EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(mPending), &mPending);
    DEBUG((DEBUG_INFO, "PasswordService stand-in: pending changes committed\n"));
  } else {
    LoadStore();
    DEBUG((DEBUG_INFO, "PasswordService stand-in: pending changes dropped\n"));
  }
}

EFI_STATUS EFIAPI Reserved() {
  return EFI_UNSUPPORTED;
}

PASSWORD_SERVICE_PROTOCOL mService = {
    SetPassword,
    ChangePassword,
    ClearPassword,
    VerifyPassword,
    {Reserved, Reserved, Reserved},
    GetPasswordInfo,
    {Reserved, Reserved, Reserved, Reserved, Reserved},
    IsServiceReady,
    CommitPendingChanges,
};

// --- The prompt, drawn by the browser's dialogs ---------------------------------------------------------------------

DIALOG_PROTOCOL *Dialogs() {
  DIALOG_PROTOCOL *Dialog = nullptr;
  gBS->LocateProtocol(&gDialogProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Dialog));
  return Dialog;
}

/// Line records for Count texts (at most 16), ending with NULL.
struct Lines {
  DialogLine  Records[16] = {};
  DialogLine *List[17]    = {};
  Lines(CHAR16 **Texts, UINTN Count) {
    for (UINTN Index = 0; Index < Count && Index < 16 && Texts != nullptr; Index++) {
      Records[Index].Text = Texts[Index];
      List[Index]         = &Records[Index];
    }
  }
};

EFI_STATUS EFIAPI ReadPassword(IN CONST CHAR16 *Title, IN UINTN PromptCount, IN CHAR16 **Prompts, IN BOOLEAN Masked,
                               IN UINT16 MaxLength, OUT UINT16 *Length, OUT CHAR16 **Password) {
  if (Length == nullptr || Password == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Password               = nullptr;
  *Length                 = 0;
  DIALOG_PROTOCOL *Dialog = Dialogs();
  if (Dialog == nullptr) {
    return EFI_NOT_READY;
  }
  Lines      Prompt(Prompts, PromptCount);
  EFI_STATUS Status =
      Dialog->ShowInputBox(const_cast<CHAR16 *>(Title), nullptr, Prompt.List, Masked, MaxLength, Length, Password);
  if (*Password != nullptr && (EFI_ERROR(Status) || *Length == 0)) {
    ZeroMem(*Password, StrSize(*Password));
    FreePool(*Password);
    *Password = nullptr;
    *Length   = 0;
  }
  return Status;
}

EFI_STATUS EFIAPI ShowPasswordMessage(IN CONST CHAR16 *Title, IN UINT8 LineCount, IN CHAR16 **Texts,
                                      IN UINT8 ButtonCount, IN CHAR16 **Buttons, IN UINTN, IN UINTN) {
  DIALOG_PROTOCOL *Dialog = Dialogs();
  if (Dialog == nullptr) {
    return EFI_NOT_READY;
  }
  Lines         Message(Texts, LineCount);
  DialogOption  Options[4]    = {};
  DialogOption *OptionList[5] = {};
  for (UINTN Index = 0; Index < ButtonCount && Index < 4 && Buttons != nullptr; Index++) {
    Options[Index]    = {Buttons[Index], Index};
    OptionList[Index] = &Options[Index];
  }
  UINT64 Value = 0;
  return Dialog->ShowMessageBox(const_cast<CHAR16 *>(Title), nullptr, Message.List, OptionList, TRUE, FALSE, 0, &Value,
                                FALSE, 0);
}

PASSWORD_DIALOG_PROTOCOL mPrompt = {ReadPassword, ShowPasswordMessage};

/// The forms turn "Create" into "Change" by the password flags of the browser's copy of SetupMiscMemFlags.
VOID EFIAPI PasswordChanged(IN CONST CHAR16 *Name, IN BOOLEAN Set) {
  INTN                 Slot = SlotOf(Name);
  SETUP_MISC_MEM_FLAGS Flags;
  if (Slot < 0 || !HiiGetBrowserData(&gSetupVariableGuid, u"SetupMiscMemFlags"_s, sizeof(Flags),
                                     reinterpret_cast<UINT8 *>(&Flags))) {
    return;
  }
  (Slot == 0 ? Flags.AdminPasswordSet : Flags.PowerOnPasswordSet) = Set ? 1 : 0;
  HiiSetBrowserData(&gSetupVariableGuid, u"SetupMiscMemFlags"_s, sizeof(Flags), reinterpret_cast<UINT8 *>(&Flags),
                    nullptr);
}

PASSWORD_CHANGED_PROTOCOL mChanged = {Reserved, PasswordChanged};

} // namespace

/// Whether each password is in the store (not counting pending changes).
VOID StoredPasswords(OUT BOOLEAN *AdminSet, OUT BOOLEAN *PowerOnSet) {
  auto Stored = Qz::ReadVariable<PasswordStore>(u"QzStandInPasswords"_s, gSetupVariableGuid);
  *AdminSet   = Stored && Stored->Slots[0].Installed != 0;
  *PowerOnSet = Stored && Stored->Slots[1].Installed != 0;
}

EFI_STATUS ArmAccessFlags();

extern "C" EFI_STATUS EFIAPI PasswordServiceEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  LoadStore();
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&Handle, &gPasswordServiceProtocolGuid, &mService,
                                                             &gPasswordDialogProtocolGuid, &mPrompt,
                                                             &gPasswordChangedProtocolGuid, &mChanged, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return ArmAccessFlags();
}

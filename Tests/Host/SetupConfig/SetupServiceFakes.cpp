// The fakes of SetupServiceFakes.h, and what the driver's other files would otherwise provide to the files under
// test: the package-list handles by GUID and the form-set records.
#include "SetupServiceFakes.h"

extern "C" {
#include <Guid/SetupFormSets.h>
#include <Library/HiiLib.h>
#include <Library/PlatformCommonLib.h>
#include <Protocol/MmCommunication.h>
}

#include <cstring>
#include <fstream>
#include <sstream>

using namespace Qz::Host;

// --- What the driver's entry would have set up ---------------------------------------------------------------------

SetupFormSetPrivate *gSetupFormSets         = nullptr;
EFI_HII_HANDLE       gSetupStringsHiiHandle = nullptr;

namespace {

std::vector<std::pair<EFI_GUID, EFI_HII_HANDLE>> gHandles;

std::string ToUtf8(const std::u16string &Text) {
  std::string Out;
  for (char16_t C : Text) {
    if (C < 0x80) {
      Out += static_cast<char>(C);
    } else if (C < 0x800) {
      Out += static_cast<char>(0xC0 | (C >> 6));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
      Out += static_cast<char>(0xE0 | (C >> 12));
      Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    }
  }
  return Out;
}

std::u16string FromUtf8(const std::string &Text) {
  std::u16string Out;
  for (size_t Index = 0; Index < Text.size();) {
    unsigned char C = static_cast<unsigned char>(Text[Index]);
    if (C < 0x80) {
      Out += static_cast<char16_t>(C);
      Index += 1;
    } else if ((C & 0xE0) == 0xC0) {
      Out += static_cast<char16_t>(((C & 0x1F) << 6) | (Text[Index + 1] & 0x3F));
      Index += 2;
    } else {
      Out += static_cast<char16_t>(((C & 0x0F) << 12) | ((Text[Index + 1] & 0x3F) << 6) | (Text[Index + 2] & 0x3F));
      Index += 3;
    }
  }
  return Out;
}

/// The quoted text at the end of a string-table line, with its escapes undone.
std::string Quoted(const std::string &Line) {
  auto        Start = Line.find('"');
  std::string Text;
  for (size_t Index = Start + 1; Index < Line.size() && Line[Index] != '"'; Index++) {
    if (Line[Index] == '\\' && Index + 1 < Line.size()) {
      Index++;
      Text += Line[Index] == 'n' ? '\n' : Line[Index];
    } else {
      Text += Line[Index];
    }
  }
  return Text;
}

/// The strings of en-US.txt and de-DE.txt: (id, English, German or empty).
struct TableString {
  EFI_STRING_ID  Id;
  std::u16string English, German;
};
const std::vector<TableString> &StringTable() {
  static std::vector<TableString> Table = [] {
    std::vector<TableString>      Result;
    std::map<std::string, size_t> BySymbol;
    std::ifstream                 English(QZ_STRINGS_DIR "/en-US.txt");
    std::string                   Line;
    while (std::getline(English, Line)) {
      if (Line.empty() || Line[0] == '#') {
        continue;
      }
      std::istringstream Words(Line);
      unsigned           Id = 0;
      std::string        Symbol;
      Words >> Id >> Symbol;
      BySymbol[Symbol] = Result.size();
      Result.push_back({static_cast<EFI_STRING_ID>(Id), FromUtf8(Quoted(Line)), {}});
    }
    std::ifstream German(QZ_STRINGS_DIR "/de-DE.txt");
    while (std::getline(German, Line)) {
      if (Line.empty() || Line[0] == '#') {
        continue;
      }
      auto Found = BySymbol.find(Line.substr(0, Line.find(' ')));
      if (Found != BySymbol.end()) {
        Result[Found->second].German = FromUtf8(Quoted(Line));
      }
    }
    return Result;
  }();
  return Table;
}

EFI_HII_HANDLE NewPackageList(const EFI_GUID &Guid, bool WithTable) {
  EFI_HII_HANDLE Handle = Hii::NewHandle();
  gHandles.push_back({Guid, Handle});
  Hii::AddString(Handle, "en-US", 0xFFFF, u"");
  Hii::AddString(Handle, "de-DE", 0xFFFF, u"");
  if (WithTable) {
    for (const auto &Entry : StringTable()) {
      Hii::AddString(Handle, "en-US", Entry.Id, Entry.English);
      if (!Entry.German.empty()) {
        Hii::AddString(Handle, "de-DE", Entry.Id, Entry.German);
      }
    }
  }
  return Handle;
}

Fakes::Services &Now() {
  return *Fakes::Services::Current;
}

std::string Text(const CHAR16 *Wide) {
  return Wide != nullptr ? ToUtf8(reinterpret_cast<const char16_t *>(Wide)) : std::string("(null)");
}

// --- SMBIOS and the string setter ----------------------------------------------------------------------------------

EFI_STATUS EFIAPI SmbiosGetNext(IN CONST EFI_SMBIOS_PROTOCOL *This, IN OUT EFI_SMBIOS_HANDLE *Handle,
                                IN EFI_SMBIOS_TYPE *Type OPTIONAL, OUT EFI_SMBIOS_TABLE_HEADER **Record,
                                OUT EFI_HANDLE *ProducerHandle OPTIONAL) {
  auto  &Records = Now().Smbios;
  size_t Next    = 0;
  if (*Handle != SMBIOS_HANDLE_PI_RESERVED) {
    while (Next < Records.size() && *reinterpret_cast<UINT16 *>(&Records[Next][2]) != *Handle) {
      Next++;
    }
    Next++;
  }
  if (Next >= Records.size()) {
    return EFI_NOT_FOUND;
  }
  *Record = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Records[Next].data());
  *Handle = (*Record)->Handle;
  return EFI_SUCCESS;
}
EFI_SMBIOS_PROTOCOL gSmbios = {nullptr, nullptr, nullptr, SmbiosGetNext, 3, 0};

EFI_STATUS EFIAPI SetString(IN UINT32 Index, IN CHAR16 *Line) {
  Now().Lines[Index] = Text(Line);
  Now().LineCalls[Index]++;
  return EFI_SUCCESS;
}
SETUP_STRING_UPDATE_PROTOCOL gStringUpdate = {SetString};

// --- The browser's dialogs -----------------------------------------------------------------------------------------

Fakes::MessageBox Box(CHAR16 *Title, DialogLine **Lines) {
  Fakes::MessageBox Shown;
  Shown.Title = Text(Title);
  for (UINTN Index = 0; Lines != nullptr && Lines[Index] != nullptr; Index++) {
    Shown.Lines.push_back(Text(Lines[Index]->Text));
    Shown.Dimmed.push_back(Lines[Index]->Dimmed != 0);
  }
  return Shown;
}

EFI_STATUS EFIAPI ShowMessageBox(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                 IN DialogOption **Options, IN BOOLEAN Vertical, IN BOOLEAN Centred,
                                 IN UINT16 DefaultIndex, OUT UINT64 *Value, IN BOOLEAN ShowCountdown,
                                 IN UINT8 TimeoutSeconds) {
  Fakes::MessageBox Shown = Box(Title, Lines);
  for (UINTN Index = 0; Options != nullptr && Options[Index] != nullptr; Index++) {
    Shown.Buttons.push_back(Text(Options[Index]->Text));
  }
  Now().MessageBoxes.push_back(Shown);
  *Value = 0;
  return Now().MessageBoxResult;
}

EFI_STATUS EFIAPI ShowInputBox(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines, IN BOOLEAN Password,
                               IN UINT16 MaxLength, OUT UINT16 *Length, OUT CHAR16 **Answer) {
  Fakes::MessageBox Shown = Box(Title, Lines);
  Shown.MaxLength         = MaxLength;
  Now().InputBoxes.push_back(Shown);
  Fakes::Answer Given = Now().InputAnswers.empty() ? Fakes::Answer{EFI_ABORTED} : Now().InputAnswers.front();
  if (!Now().InputAnswers.empty()) {
    Now().InputAnswers.pop_front();
  }
  *Answer = nullptr;
  *Length = 0;
  if (Given.Text) {
    *Answer = static_cast<CHAR16 *>(AllocateCopyPool((Given.Text->size() + 1) * 2, Given.Text->c_str()));
    *Length = static_cast<UINT16>(Given.Text->size());
  }
  if (Given.Length >= 0) {
    *Length = static_cast<UINT16>(Given.Length);
  }
  return Given.Status;
}

DIALOG_PROTOCOL gDialog = [] {
  DIALOG_PROTOCOL Dialog{};
  Dialog.ShowMessageBox = ShowMessageBox;
  Dialog.ShowInputBox   = ShowInputBox;
  return Dialog;
}();

// --- SMM -------------------------------------------------------------------------------------------------------------

EFI_STATUS EFIAPI Communicate(IN CONST EFI_SMM_COMMUNICATION_PROTOCOL *This, IN OUT VOID *Buffer, IN OUT UINTN *Size) {
  auto *Header = static_cast<EFI_MM_COMMUNICATE_HEADER *>(Buffer);
  if (CompareGuid(&Header->HeaderGuid, &gFactoryDataSmmHandlerGuid)) {
    FACTORY_DATA_SMM_REQUEST Request;
    std::memcpy(&Request, Header->Data, sizeof(Request));
    std::string Sent = Request.Data != 0 ? Text(reinterpret_cast<const CHAR16 *>(Request.Data)) : "";
    Now().SmmCommands.push_back(Request.Command);
    Now().SmmTexts.push_back(Sent);
    Request.Status =
        Request.Command == FactoryDataCheckFeatureByte && !Sent.empty() && Sent[0] == '!' ? EFI_CRC_ERROR : EFI_SUCCESS;
    std::memcpy(Header->Data, &Request, sizeof(Request));
  } else if (CompareGuid(&Header->HeaderGuid, &gPlatformFlagSmmHandlerGuid)) {
    Header->Data[1] = Header->Data[0] == PlatformFlagClearPasswordJumperState ? Now().JumperRemoved : 0;
  }
  return EFI_SUCCESS;
}
EFI_SMM_COMMUNICATION_PROTOCOL gSmm = {Communicate};

// --- The password service ------------------------------------------------------------------------------------------

const std::u16string NameOf(UINT64 Handle) {
  return Handle == 1 ? u"AdminPW" : u"PowerOnPW";
}
std::u16string Wide16(const CHAR16 *Text) {
  return Text != nullptr ? std::u16string(reinterpret_cast<const char16_t *>(Text)) : u"(null)";
}

EFI_STATUS EFIAPI SetPassword(IN CONST CHAR16 *Name, IN CONST CHAR16 *NewPassword, IN UINT32 *Attributes) {
  Now().ServiceCalls.push_back("Set:" + Text(Name) + ":" + std::to_string(*Attributes));
  if (Now().SetResult == EFI_SUCCESS) {
    Now().Passwords[Wide16(Name)] = Wide16(NewPassword);
  }
  return Now().SetResult;
}
EFI_STATUS EFIAPI ChangePassword(IN UINT64 Handle, IN BOOLEAN Pending, IN CONST CHAR16 *Old, IN CONST CHAR16 *New) {
  Now().ServiceCalls.push_back("Change:" + std::to_string(Handle) + ":" + Text(Old) + ">" + Text(New));
  if (Now().ChangeResult) {
    return *Now().ChangeResult;
  }
  Now().Passwords[NameOf(Handle)] = Wide16(New);
  return EFI_SUCCESS;
}
BOOLEAN EFIAPI ClearPassword(IN UINT64 Handle) {
  Now().ServiceCalls.push_back("Clear:" + std::to_string(Handle));
  if (Now().ClearResult) {
    Now().Passwords.erase(NameOf(Handle));
  }
  return Now().ClearResult;
}
BOOLEAN EFIAPI VerifyPassword(IN UINT64 Handle, IN BOOLEAN Pending, IN VOID *Reserved, IN CONST CHAR16 *Password,
                              IN UINTN Bytes) {
  Now().ServiceCalls.push_back("Verify:" + std::to_string(Handle));
  auto Found = Now().Passwords.find(NameOf(Handle));
  return Found != Now().Passwords.end() && Password != nullptr && Found->second == Wide16(Password) &&
         Bytes == Found->second.size() * 2;
}
EFI_STATUS EFIAPI GetPasswordInfo(IN CONST CHAR16 *Name, IN CONST UINT32 *Zero, IN OUT UINTN *InfoSize, OUT VOID *Info,
                                  OUT UINTN *Installed) {
  EXPECT_EQ(*Zero, 0u);
  EXPECT_EQ(*InfoSize, static_cast<UINTN>(PASSWORD_INFO_SIZE));
  if (Now().InfoResult) {
    return *Now().InfoResult;
  }
  std::u16string Wanted = Wide16(Name);
  bool           Found  = Now().Passwords.count(Wanted) != 0;
  *Installed            = Found ? 1 : 0;
  UINT64 Handle         = Wanted == u"AdminPW" ? 1 : 2;
  std::memcpy(Info, &Handle, sizeof(Handle));
  return Found ? EFI_SUCCESS : EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI IsServiceReady() {
  return Now().ReadyResult;
}
VOID EFIAPI CommitPendingChanges(IN BOOLEAN Commit) {
  Now().ServiceCalls.push_back(Commit ? "Commit:1" : "Commit:0");
  if (Now().PlatformState == 1) {
    Now().PlatformState = 0;
  }
}
PASSWORD_SERVICE_PROTOCOL gService = [] {
  PASSWORD_SERVICE_PROTOCOL Service{};
  Service.SetPassword          = SetPassword;
  Service.ChangePassword       = ChangePassword;
  Service.ClearPassword        = ClearPassword;
  Service.VerifyPassword       = VerifyPassword;
  Service.GetPasswordInfo      = GetPasswordInfo;
  Service.IsServiceReady       = IsServiceReady;
  Service.CommitPendingChanges = CommitPendingChanges;
  return Service;
}();

EFI_STATUS EFIAPI ReadPassword(IN CONST CHAR16 *Title, IN UINTN PromptCount, IN CHAR16 **Prompts, IN BOOLEAN Masked,
                               IN UINT16 MaxLength, OUT UINT16 *Length, OUT CHAR16 **Password) {
  EXPECT_EQ(PromptCount, 1u);
  EXPECT_TRUE(Masked);
  EXPECT_EQ(MaxLength, PASSWORD_MAX_LENGTH);
  Now().Prompts.push_back(Text(Title) + "|" + Text(Prompts[0]));
  Fakes::Answer Given = Now().Entries.empty() ? Fakes::Answer{EFI_ABORTED} : Now().Entries.front();
  if (!Now().Entries.empty()) {
    Now().Entries.pop_front();
  }
  *Password = nullptr;
  *Length   = 0;
  if (Given.Text) {
    *Password = static_cast<CHAR16 *>(AllocateCopyPool((Given.Text->size() + 1) * 2, Given.Text->c_str()));
    *Length   = static_cast<UINT16>(Given.Text->size());
    Now().HandedOut.insert(*Password);
  }
  return Given.Status;
}
EFI_STATUS EFIAPI ShowPasswordMessage(IN CONST CHAR16 *Title, IN UINT8 LineCount, IN CHAR16 **Lines,
                                      IN UINT8 ButtonCount, IN CHAR16 **Buttons, IN UINTN, IN UINTN) {
  Fakes::MessageBox Shown;
  Shown.Title = Text(Title);
  for (UINT8 Index = 0; Index < LineCount; Index++) {
    Shown.Lines.push_back(Text(Lines[Index]));
  }
  for (UINT8 Index = 0; Index < ButtonCount; Index++) {
    Shown.Buttons.push_back(Text(Buttons[Index]));
  }
  Now().PolicyBoxes.push_back(Shown);
  return EFI_SUCCESS;
}
PASSWORD_DIALOG_PROTOCOL gPrompt = {ReadPassword, ShowPasswordMessage};

VOID EFIAPI PasswordChanged(IN CONST CHAR16 *Name, IN BOOLEAN Set) {
  Now().Notifications.push_back(Text(Name) + ":" + (Set ? "1" : "0"));
}
PASSWORD_CHANGED_PROTOCOL gChanged = {nullptr, PasswordChanged};

UINT8 EFIAPI QueryState() {
  return Now().PlatformState;
}
PLATFORM_STATE_QUERY_PROTOCOL gStateQuery = {QueryState};

VOID EFIAPI ShortBeep() {
  Now().Beeps.push_back("short");
}
VOID EFIAPI LongBeep() {
  Now().Beeps.push_back("long");
}
BEEP_PROTOCOL gBeepFake = {ShortBeep, LongBeep, ShortBeep};

EFI_STATUS EFIAPI GetTime(OUT EFI_TIME *Time, OUT EFI_TIME_CAPABILITIES *Capabilities) {
  *Time = Now().Clock;
  return EFI_SUCCESS;
}

} // namespace

extern "C" {

EFI_HII_HANDLE *EFIAPI HiiGetHiiHandles(IN CONST EFI_GUID *PackageListGuid OPTIONAL) {
  std::vector<EFI_HII_HANDLE> Found;
  for (const auto &[Guid, Handle] : gHandles) {
    if (PackageListGuid == nullptr || CompareGuid(&Guid, PackageListGuid)) {
      Found.push_back(Handle);
    }
  }
  if (Found.empty()) {
    return nullptr;
  }
  Found.push_back(nullptr);
  return static_cast<EFI_HII_HANDLE *>(AllocateCopyPool(Found.size() * sizeof(EFI_HII_HANDLE), Found.data()));
}

UINT64 EFIAPI AsmReadMsr64(IN UINT32 Index) {
  return Now().Msrs[Index];
}
/// Writes are recorded only: the signature register keeps the revision it was given, as the processor reloads it
/// at the next CPUID.
UINT64 EFIAPI AsmWriteMsr64(IN UINT32 Index, IN UINT64 Value) {
  Now().MsrWrites.push_back(Index);
  return Value;
}
UINT32 EFIAPI AsmCpuid(IN UINT32 Index, OUT UINT32 *Eax OPTIONAL, OUT UINT32 *Ebx OPTIONAL, OUT UINT32 *Ecx OPTIONAL,
                       OUT UINT32 *Edx OPTIONAL) {
  Now().Cpuids++;
  return Index;
}

} // extern "C"

namespace Fakes {

void AddDialogStrings(EFI_HII_HANDLE Handle) {
  for (const auto &Entry : StringTable()) {
    Hii::AddString(Handle, "en-US", Entry.Id, Entry.English);
  }
}

std::string Services::LineString(UINT32 Index, const std::string &Language) {
  EFI_HII_HANDLE Handle = nullptr;
  EFI_STRING_ID  Id     = 0;
  if (EFI_ERROR(GetSetupStringToken(Index, &Handle, &Id))) {
    return "(no string)";
  }
  CHAR16     *Found  = HiiGetString(Handle, Id, Language.c_str());
  std::string Result = Found != nullptr ? Text(Found) : "";
  if (Found != nullptr) {
    FreePool(Found);
  }
  return Result;
}

void Services::SetUp() {
  Current = this;
  gHandles.clear();
  MainStrings            = NewPackageList(gMainFormSetGuid, false);
  SecurityStrings        = NewPackageList(gSecurityFormSetGuid, false);
  AdvancedStrings        = NewPackageList(gAdvancedFormSetGuid, false);
  SetupStrings           = NewPackageList(gSetupStringsPackageListGuid, true);
  gSetupStringsHiiHandle = SetupStrings;

  mInstalled.push_back(Boot::Install(gDialogProtocolGuid, &gDialog));
  DialogHandle = mInstalled.back();
  mInstalled.push_back(Boot::Install(gPasswordServiceProtocolGuid, &gService));
  ServiceHandle = mInstalled.back();
  mInstalled.push_back(Boot::Install(gPasswordDialogProtocolGuid, &gPrompt));
  PromptHandle = mInstalled.back();
  mInstalled.push_back(Boot::Install(gPasswordChangedProtocolGuid, &gChanged));
  ChangedHandle = mInstalled.back();
  mInstalled.push_back(Boot::Install(gPlatformStateQueryProtocolGuid, &gStateQuery));
  gSetupDialog      = nullptr;
  gSmmCommunication = nullptr;
  gBeep             = nullptr;
  gRT->GetTime      = GetTime;

  // A communication region of four one-page descriptors, the first of which is left alone.
  constexpr UINTN Entries = 4;
  mRegionTable            = static_cast<UINT8 *>(
      AllocateZeroPool(sizeof(EDKII_PI_SMM_COMMUNICATION_REGION_TABLE) + Entries * sizeof(EFI_MEMORY_DESCRIPTOR)));
  auto *Table            = reinterpret_cast<EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *>(mRegionTable);
  Table->Version         = 1;
  Table->NumberOfEntries = Entries;
  Table->DescriptorSize  = sizeof(EFI_MEMORY_DESCRIPTOR);
  auto *Descriptors      = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Table + 1);
  for (UINTN Index = 0; Index < Entries; Index++) {
    mPages.push_back(AllocateZeroPool(EFI_PAGE_SIZE));
    Descriptors[Index].Type          = EfiConventionalMemory;
    Descriptors[Index].PhysicalStart = reinterpret_cast<UINTN>(mPages.back());
    Descriptors[Index].NumberOfPages = 1;
  }
  mConfigTable              = {gEdkiiPiSmmCommunicationRegionTableGuid, mRegionTable};
  mSavedCount               = gST->NumberOfTableEntries;
  mSavedTable               = gST->ConfigurationTable;
  gST->NumberOfTableEntries = 1;
  gST->ConfigurationTable   = &mConfigTable;
  mInstalled.push_back(Boot::Install(gEfiSmmCommunicationProtocolGuid, &gSmm));

  // Password buffers must be zero when they are freed.
  Pool::OnFree([this](const void *Bytes, size_t Size) {
    if (HandedOut.erase(Bytes) == 0) {
      return;
    }
    bool Zero = true;
    for (size_t Index = 0; Index < Size; Index++) {
      Zero = Zero && static_cast<const UINT8 *>(Bytes)[Index] == 0;
    }
    (Zero ? Wiped : Unwiped)++;
  });
}

void Services::TearDown() {
  EXPECT_EQ(Unwiped, 0u) << "a password buffer was freed without being wiped";
  EXPECT_TRUE(HandedOut.empty()) << "a password buffer was never freed";
  Pool::OnFree(nullptr);
  gST->NumberOfTableEntries = mSavedCount;
  gST->ConfigurationTable   = mSavedTable;
  for (VOID *Page : mPages) {
    FreePool(Page);
  }
  FreePool(mRegionTable);
  gSetupDialog      = nullptr;
  gSmmCommunication = nullptr;
  gBeep             = nullptr;
  gRT->GetTime      = nullptr;
  FreePoolAndNull(reinterpret_cast<VOID **>(&gAudioAlertSetting));
  gSetupStringsHiiHandle = nullptr;
  gHandles.clear();
  Current = nullptr;
}

bool Services::RegionAllFree() {
  auto *Table       = reinterpret_cast<EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *>(mRegionTable);
  auto *Descriptors = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Table + 1);
  for (UINTN Index = 0; Index < Table->NumberOfEntries; Index++) {
    if (Descriptors[Index].Type != EfiConventionalMemory) {
      return false;
    }
  }
  return true;
}

void Services::RemoveDialog() {
  Boot::Uninstall(DialogHandle, gDialogProtocolGuid, &gDialog);
  gSetupDialog = nullptr;
}
void Services::RemovePasswordService() {
  Boot::Uninstall(ServiceHandle, gPasswordServiceProtocolGuid, &gService);
}
void Services::RemovePasswordPrompt() {
  Boot::Uninstall(PromptHandle, gPasswordDialogProtocolGuid, &gPrompt);
}
void Services::InstallBeep() {
  Boot::Install(gBeepProtocolGuid, &gBeepFake);
}

void Services::InstallSystemInfo() {
  if (SmbiosInstalled) {
    Boot::Install(gEfiSmbiosProtocolGuid, &gSmbios);
  }
  if (StringUpdateInstalled) {
    Boot::Install(gSetupStringUpdateProtocolGuid, &gStringUpdate);
  }
}

void Services::RunSystemInfo() {
  InstallSystemInfo();
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetupInfoSmbiosNotify, nullptr, &Event), EFI_SUCCESS);
  SetupInfoSmbiosNotify(Event, nullptr);
  EXPECT_TRUE(Boot::Events().back().Closed) << "the fill runs once: its event is closed";
}

} // namespace Fakes

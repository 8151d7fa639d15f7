// The fakes behind MenuWorld.h.
#include "MenuWorld.h"

extern "C" {
#include <Guid/BootDriver.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/FvLaunchLib.h>
#include <Library/HiiLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Protocol/LoadedImage.h>

EFI_STATUS EFIAPI PowerOnMenuEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
}

#include <deque>
#include <map>
#include <memory>

using namespace Qz::Host;

namespace Menu {

World *gWorld = nullptr;

namespace {

std::string Text(const CHAR16 *Value) {
  return Narrow(Value);
}

// --- Strings ------------------------------------------------------------------------------------------------------

/// Package lists by GUID, as HiiAddPackages registered them.
std::vector<std::pair<EFI_GUID, EFI_HII_HANDLE>> gPackageLists;

const std::pair<EFI_STRING_ID, const char16_t *> OwnStrings[] = {
    {1, u"English"},
    {2, u"System Information (F1)"},
    {3, u"Startup Menu"},
    {4, u"System Diagnostics (F2)"},
    {5, u"3rd Party Option ROM Management (F3)"},
    {6, u"Boot Menu (F9)"},
    {7, u"BIOS Setup (F10)"},
    {8, u"System Restore (F11)"},
    {9, u"Network (PXE) Boot (F12)"},
    {10, u"Update System BIOS"},
    {11, u"Continue Boot"},
    {12, u"Keyboard layout will be changed to the selected language's layout"},
    {13, u" "},
};

const char16_t *const LanguageNames[] = {
    u"English", u"Deutsch", u"Español",    u"Italiano", u"Français", u"Japanese",           u"Português",
    u"Dansk",   u"Svenska", u"Nederlands", u"Norsk",    u"Suomi",    u"Simplified Chinese", u"Traditional Chinese"};
constexpr EFI_STRING_ID SelectLanguageId = 536;

EFI_HII_HANDLE gSetupStrings = nullptr;

EFI_STATUS EFIAPI GetToken(IN UINT32 LogicalIndex, OUT EFI_HII_HANDLE *Handle, OUT EFI_STRING_ID *Id) {
  if (LogicalIndex < SetupStringSelectLanguage || LogicalIndex > SetupStringFirstLanguage + 13) {
    return EFI_NOT_FOUND;
  }
  *Handle = gSetupStrings;
  *Id     = static_cast<EFI_STRING_ID>(SelectLanguageId + LogicalIndex - SetupStringSelectLanguage);
  return EFI_SUCCESS;
}
SETUP_STRING_TOKEN_PROTOCOL gTokens = {GetToken};

// --- Dialogs, access check, language ------------------------------------------------------------------------------

std::vector<std::string> Texts(DialogOption **Options) {
  std::vector<std::string> Out;
  for (UINTN Index = 0; Options != nullptr && Options[Index] != nullptr; ++Index) {
    Out.push_back(Text(Options[Index]->Text));
  }
  return Out;
}

EFI_STATUS Answer(std::deque<MenuAnswer> &Answers, UINT64 *Value, UINT64 Default) {
  MenuAnswer Next = Answers.empty() ? MenuAnswer{EFI_SUCCESS, Default} : Answers.front();
  if (!Answers.empty()) {
    Answers.pop_front();
  }
  if (Next.Written) {
    *Value = Next.Value;
  }
  return Next.Status;
}

EFI_STATUS EFIAPI ShowMenuBox(IN CHAR16 *Title, IN DialogPicture *, IN DialogLine **, IN DialogOption **Options,
                              IN UINT16 *HotKeys, IN BOOLEAN, IN BOOLEAN, IN UINT16, OUT UINT64 *Value, IN BOOLEAN,
                              IN UINT8) {
  gWorld->Titles.push_back(Text(Title));
  gWorld->MenuShown.push_back(Texts(Options));
  gWorld->HotKeysShown.emplace_back(HotKeys, HotKeys + gWorld->MenuShown.back().size());
  return Answer(gWorld->MenuAnswers, Value, MenuKey::ContinueBoot);
}

EFI_STATUS EFIAPI ShowMessageBox(IN CHAR16 *, IN DialogPicture *, IN DialogLine **Lines, IN DialogOption **Options,
                                 IN BOOLEAN, IN BOOLEAN, IN UINT16, OUT UINT64 *Value, IN BOOLEAN, IN UINT8) {
  EXPECT_NE(Lines, nullptr);
  gWorld->LanguagesShown.push_back(Texts(Options));
  return Answer(gWorld->LanguageAnswers, Value, DIALOG_VALUE_NONE);
}

EFI_STATUS EFIAPI CheckAccess() {
  gWorld->AccessAsked++;
  return gWorld->Access;
}
EFI_STATUS EFIAPI CheckAdministrator() {
  gWorld->AdministratorAsked++;
  return gWorld->Administrator;
}

EFI_STATUS EFIAPI GetLanguage(OUT UINT8 *Index) {
  *Index = gWorld->CurrentLanguage;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SetLanguage(IN UINT8 Index, IN BOOLEAN) {
  gWorld->LanguagesSet.push_back(Index);
  gWorld->CurrentLanguage = Index;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PluginHandler(IN UINTN Key, IN OUT BOOLEAN *, IN OUT BOOLEAN *) {
  gWorld->Starts.push_back({});
  gWorld->Starts.back().Options = Bytes{static_cast<UINT8>(Key)};
  return EFI_SUCCESS;
}

// --- Images -------------------------------------------------------------------------------------------------------

struct Image {
  EFI_LOADED_IMAGE_PROTOCOL Loaded{};
  EFI_HANDLE                Handle = nullptr;
  Started                   Start;
};
std::deque<Image> gImages;

/// The file GUID of a path that ends in a firmware-volume file node.
bool FvFileOf(const EFI_DEVICE_PATH_PROTOCOL *Path, EFI_GUID &File) {
  const EFI_DEVICE_PATH_PROTOCOL *Last = nullptr;
  for (auto *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    Last = Node;
  }
  if (Last == nullptr || DevicePathType(Last) != MEDIA_DEVICE_PATH ||
      DevicePathSubType(Last) != MEDIA_PIWG_FW_FILE_DP) {
    return false;
  }
  File = reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(Last)->FvFileName;
  return true;
}

EFI_STATUS EFIAPI FakeLoadImage(BOOLEAN, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *Path, VOID *, UINTN, EFI_HANDLE *Out) {
  *Out = nullptr;
  Started Start;
  Start.Path = Fixture::Of(Path);
  if (!FvFileOf(Path, Start.File)) {
    bool Present = false;
    for (const Bytes &File : gWorld->BootFiles) {
      Present = Present || File == Start.Path;
    }
    if (!Present) {
      return EFI_NOT_FOUND;
    }
  }
  Image &New = gImages.emplace_back();
  New.Start  = Start;
  New.Handle = Boot::Install(gEfiLoadedImageProtocolGuid, &New.Loaded);
  *Out       = New.Handle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeStartImage(EFI_HANDLE Handle, UINTN *ExitDataSize, CHAR16 **) {
  for (Image &I : gImages) {
    if (I.Handle == Handle) {
      auto *Options = static_cast<const UINT8 *>(I.Loaded.LoadOptions);
      I.Start.Options.assign(Options, Options + (Options != nullptr ? I.Loaded.LoadOptionsSize : 0));
      I.Start.Width = gWorld->Width;
      gWorld->Starts.push_back(I.Start);
      if (ExitDataSize != nullptr) {
        *ExitDataSize = 0;
      }
      return EFI_SUCCESS;
    }
  }
  ADD_FAILURE() << "StartImage of an image never loaded";
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI FakeUnloadImage(EFI_HANDLE) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI              FakeInstall(IN OUT EFI_HANDLE *Handle, IN EFI_GUID *Protocol, IN EFI_INTERFACE_TYPE Type,
                                           IN VOID *Interface);
EFI_INSTALL_PROTOCOL_INTERFACE gRealInstall = nullptr;
EFI_STATUS EFIAPI              FakeInstall(IN OUT EFI_HANDLE *Handle, IN EFI_GUID *Protocol, IN EFI_INTERFACE_TYPE Type,
                                           IN VOID *Interface) {
               if (CompareGuid(Protocol, &gBootMenuEnterSignalProtocolGuid)) {
                 gWorld->BootMenuSignals++;
  }
               return gRealInstall(Handle, Protocol, Type, Interface);
}

EFI_STATUS EFIAPI FakeClearScreen(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *) {
  return EFI_SUCCESS;
}
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  gConOut{};
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *gSavedConOut = nullptr;

VOID EFIAPI FakeReset(IN EFI_RESET_TYPE Type, IN EFI_STATUS, IN UINTN, IN VOID *) {
  gWorld->Resets.push_back(Type);
  throw ResetDone{Type};
}

} // namespace

// --- MenuTest -----------------------------------------------------------------------------------------------------

void MenuTest::SetUp() {
  BootTest::SetUp();
  gWorld                        = &W;
  SavedBs                       = *gBS;
  SavedRt                       = *gRT;
  gBS->LoadImage                = FakeLoadImage;
  gBS->StartImage               = FakeStartImage;
  gBS->UnloadImage              = FakeUnloadImage;
  gRealInstall                  = gBS->InstallProtocolInterface;
  gBS->InstallProtocolInterface = FakeInstall;
  gRT->ResetSystem              = FakeReset;
  gConOut.ClearScreen           = FakeClearScreen;
  gSavedConOut                  = gST->ConOut;
  gST->ConOut                   = &gConOut;

  Dialog.ShowMenuBox          = ShowMenuBox;
  Dialog.ShowMessageBox       = ShowMessageBox;
  Password.CheckAccess        = CheckAccess;
  Password.CheckAdministrator = CheckAdministrator;
  Language.GetCurrentLanguage = GetLanguage;
  Language.SetLanguage        = SetLanguage;
  DialogHandle                = Boot::Install(gDialogProtocolGuid, &Dialog);
  PasswordHandle              = Boot::Install(gPasswordCheckProtocolGuid, &Password);
  LanguageHandle              = Boot::Install(gLanguageSelectProtocolGuid, &Language);
  TokenHandle                 = Boot::Install(gSetupStringTokenProtocolGuid, &gTokens);

  gSetupStrings = Hii::NewHandle();
  Hii::AddString(gSetupStrings, "en-US", SelectLanguageId, u"Select Language");
  for (UINTN Index = 0; Index < LanguageCount; ++Index) {
    Hii::AddString(gSetupStrings, "en-US", static_cast<EFI_STRING_ID>(SelectLanguageId + 1 + Index),
                   LanguageNames[Index]);
  }

  // The settings that let a disk option boot.
  Fixture::SetRecord(u"QZ_UefiBootOrder", Fixture::OrderRecord{{}, {}, true}.ToBytes());
  Fixture::SetRecord(u"QZ_LegacyBootOrder", Fixture::OrderRecord{{}, {}, true}.ToBytes());
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, Bytes{0, 0, 0, 0, 1, 1});
}

void MenuTest::TearDown() {
  for (Image &I : gImages) {
    Boot::Uninstall(I.Handle, gEfiLoadedImageProtocolGuid, &I.Loaded); // its options belong to whoever loaded it
  }
  gImages.clear();
  for (UINTN Slot = 0; Slot < 5; ++Slot) {
    if (PluginHandles[Slot] != nullptr) {
      static EFI_GUID *const Guids[] = {&gCiraMenuItemProtocolGuid, &gMenuItemF5ProtocolGuid,
                                        &gMebxMenuItemProtocolGuid, &gMenuItemF7ProtocolGuid, &gMenuItemF8ProtocolGuid};
      Boot::Uninstall(PluginHandles[Slot], *Guids[Slot], &Plugins[Slot]);
    }
  }
  Boot::Uninstall(DialogHandle, gDialogProtocolGuid, &Dialog);
  Boot::Uninstall(PasswordHandle, gPasswordCheckProtocolGuid, &Password);
  Boot::Uninstall(LanguageHandle, gLanguageSelectProtocolGuid, &Language);
  Boot::Uninstall(TokenHandle, gSetupStringTokenProtocolGuid, &gTokens);
  gPackageLists.clear();
  gST->ConOut = gSavedConOut;
  *gBS        = SavedBs;
  *gRT        = SavedRt;
  gWorld      = nullptr;
  BootTest::TearDown();
}

void MenuTest::RunMenu(const Bytes &LoadOptions) {
  Self                    = {};
  std::vector<UINT8> Copy = LoadOptions;
  Self.LoadOptions        = Copy.empty() ? nullptr : Copy.data();
  Self.LoadOptionsSize    = static_cast<UINT32>(Copy.size());
  EFI_HANDLE Handle       = Boot::Install(gEfiLoadedImageProtocolGuid, &Self);
  EXPECT_EQ(PowerOnMenuEntry(Handle, gST), EFI_SUCCESS);
  Boot::Uninstall(Handle, gEfiLoadedImageProtocolGuid, &Self);
  for (const auto &Entry : gPackageLists) {
    EXPECT_FALSE(CompareGuid(&Entry.first, &gPellavineFileGuid)) << "the menu's strings are removed again";
  }
}

void MenuTest::AddPlugin(UINTN Slot, const std::u16string &Label, UINT8 ExitMenu) {
  static EFI_GUID        PackageGuids[5] = {{0xA1}, {0xA2}, {0xA3}, {0xA4}, {0xA5}};
  static EFI_GUID *const Guids[] = {&gCiraMenuItemProtocolGuid, &gMenuItemF5ProtocolGuid, &gMebxMenuItemProtocolGuid,
                                    &gMenuItemF7ProtocolGuid, &gMenuItemF8ProtocolGuid};
  EFI_HII_HANDLE         Handle  = Hii::NewHandle();
  Hii::AddString(Handle, "en-US", 7, Label);
  gPackageLists.push_back({PackageGuids[Slot], Handle});
  Plugins[Slot]       = {7, &PackageGuids[Slot], PluginHandler, ExitMenu};
  PluginHandles[Slot] = Boot::Install(*Guids[Slot], &Plugins[Slot]);
}

void MenuTest::OfferNetworkBoot() {
  using namespace Fixture;
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, Bytes{1, 0, 0, 0, 1, 1});
  SetBootOption(3, LoadOption(1, u"Network ", PciRoot() + Pci(0x19, 0) + Mac() + Ipv4() + End()));
  SetOrder(u"BootOrder", {3});
}

std::vector<Started> MenuTest::StartsOf(const EFI_GUID &File) const {
  std::vector<Started> Out;
  for (const Started &S : W.Starts) {
    if (CompareGuid(&S.File, &File)) {
      Out.push_back(S);
    }
  }
  return Out;
}

} // namespace Menu

// --- Library fakes: the applications the menu starts, the graphics mode, the HII package lists -------------------

extern "C" {

EFI_STATUS EFIAPI LaunchFvApplication(IN CONST EFI_GUID *FileGuid, IN CONST VOID *LoadOptions OPTIONAL,
                                      IN UINT32 LoadOptionsSize, IN OUT EFI_HANDLE *ImageHandle) {
  Menu::Started Start;
  Start.File = *FileGuid;
  if (LoadOptions != nullptr) {
    auto *Bytes = static_cast<const UINT8 *>(LoadOptions);
    Start.Options.assign(Bytes, Bytes + LoadOptionsSize);
  }
  Start.Width = Menu::gWorld->Width;
  Menu::gWorld->Starts.push_back(Start);
  return EFI_SUCCESS;
}

VOID EFIAPI LaunchFvFile(IN CONST EFI_GUID *FileGuid) {
  EFI_HANDLE Image = nullptr;
  LaunchFvApplication(FileGuid, nullptr, 0, &Image);
}

EFI_STATUS EFIAPI BuildFvFileDevicePath(IN CONST EFI_GUID *FileGuid, OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH Node;
  EfiInitializeFwVolDevicepathNode(&Node, FileGuid);
  *DevicePath = AppendDevicePathNode(nullptr, &Node.Header);
  return *DevicePath != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

VOID EFIAPI SetLargestGraphicsMode(VOID) {
  Menu::gWorld->Width = 2560;
  Menu::gWorld->LargestModeCalls++;
}

VOID EFIAPI SetGraphicsMode1024x768(VOID) {
  Menu::gWorld->Width = 1024;
}

EFI_HII_HANDLE EFIAPI HiiAddPackages(IN CONST EFI_GUID *PackageListGuid, IN EFI_HANDLE, ...) {
  EFI_HII_HANDLE Handle = Qz::Host::Hii::NewHandle();
  if (CompareGuid(PackageListGuid, &gPellavineFileGuid)) {
    for (auto [Id, Text] : Menu::OwnStrings) {
      Qz::Host::Hii::AddString(Handle, "en-US", Id, Text);
    }
  }
  Menu::gPackageLists.push_back({*PackageListGuid, Handle});
  return Handle;
}

VOID EFIAPI HiiRemovePackages(IN EFI_HII_HANDLE HiiHandle) {
  std::erase_if(Menu::gPackageLists, [&](const auto &Entry) { return Entry.second == HiiHandle; });
}

EFI_HII_HANDLE *EFIAPI HiiGetHiiHandles(IN CONST EFI_GUID *PackageListGuid OPTIONAL) {
  std::vector<EFI_HII_HANDLE> Found;
  for (const auto &[Guid, Handle] : Menu::gPackageLists) {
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

} // extern "C"

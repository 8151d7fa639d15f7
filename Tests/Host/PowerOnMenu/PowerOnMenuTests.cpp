// The start-up menu: its items, the keys it dispatches and the access checks in front of them, the command of the
// load options, the language switch, and System Restore's boots, reset and refusals.
#include "MenuWorld.h"

extern "C" {
#include <Guid/SetupApplications.h>
#include <Library/CmosAccessLib.h>
#include <Protocol/LegacyRegion2.h>
#include <Protocol/StorageSecurityCommand.h>
}

using namespace Menu;
using namespace Fixture;
namespace Variables = Qz::Host::Variables;
namespace Boot      = Qz::Host::Boot;

namespace {

const std::vector<std::string> BasicItems = {
    "Continue Boot",     "System Information (F1)", "System Diagnostics (F2)", "3rd Party Option ROM Management (F3)",
    "Boot Menu (F9)",    "BIOS Setup (F10)",        "System Restore (F11)",    "Select Language",
    "Update System BIOS"};

TEST_F(MenuTest, TheBasicMenuAndEscapeShowsItAgain) {
  W.MenuAnswers = {{EFI_ABORTED, 0}, Choose(MenuKey::ContinueBoot)};
  RunMenu();
  ASSERT_EQ(W.MenuShown.size(), 2u) << "Esc shows the menu again";
  EXPECT_EQ(W.MenuShown[0], BasicItems);
  EXPECT_EQ(W.MenuShown[1], BasicItems);
  EXPECT_EQ(W.Titles[0], "Startup Menu");
  EXPECT_EQ(W.HotKeysShown[0], (std::vector<UINT16>{0, SCAN_F1, SCAN_F2, SCAN_F3, SCAN_F9, SCAN_F10, SCAN_F11, 0, 0}));
  EXPECT_TRUE(W.Starts.empty());
}

TEST_F(MenuTest, EveryPluginAndTheNetworkMakeFifteenItemsInOrder) {
  const char16_t *Labels[] = {u"Cira (F4)", u"Five (F5)", u"Mebx (F6)", u"Seven (F7)", u"Eight (F8)"};
  for (UINTN Slot = 0; Slot < 5; ++Slot) {
    AddPlugin(Slot, Labels[Slot]);
  }
  OfferNetworkBoot();
  RunMenu();
  ASSERT_EQ(W.MenuShown.size(), 1u);
  EXPECT_EQ(W.MenuShown[0],
            (std::vector<std::string>{"Continue Boot", "System Information (F1)", "System Diagnostics (F2)",
                                      "3rd Party Option ROM Management (F3)", "Cira (F4)", "Five (F5)", "Mebx (F6)",
                                      "Seven (F7)", "Eight (F8)", "Boot Menu (F9)", "BIOS Setup (F10)",
                                      "System Restore (F11)", "Network (PXE) Boot (F12)", "Select Language",
                                      "Update System BIOS"}));
  EXPECT_EQ(W.HotKeysShown[0], (std::vector<UINT16>{0, SCAN_F1, SCAN_F2, SCAN_F3, SCAN_F4, SCAN_F5, SCAN_F6, SCAN_F7,
                                                    SCAN_F8, SCAN_F9, SCAN_F10, SCAN_F11, SCAN_F12, 0, 0}));
}

TEST_F(MenuTest, WithoutTheAccessCheckOrTheDialogsNoMenuIsShown) {
  Boot::Uninstall(PasswordHandle, gPasswordCheckProtocolGuid, &Password);
  RunMenu({0xF1, 0x00});
  EXPECT_TRUE(W.MenuShown.empty());
  EXPECT_TRUE(W.Starts.empty());
  PasswordHandle = Boot::Install(gPasswordCheckProtocolGuid, &Password);
}

TEST_F(MenuTest, TheCommandOfTheLoadOptionsActsOnceAndAShortOneIsNoCommand) {
  RunMenu({0xF1, 0x00});
  ASSERT_EQ(StartsOf(gSetupUiAppFileGuid).size(), 1u);
  EXPECT_EQ(StartsOf(gSetupUiAppFileGuid)[0].Options, Bytes{'1'});
  EXPECT_EQ(W.MenuShown.size(), 1u) << "then the menu";

  W = {};
  RunMenu({0xF1}); // a single byte holds no key
  EXPECT_TRUE(W.Starts.empty());
  EXPECT_EQ(W.MenuShown.size(), 1u);
}

TEST_F(MenuTest, AFailedMenuBoxDoesNotRepeatTheEarlierChoice) {
  W.MenuAnswers = {Choose(MenuKey::SystemInfo), {EFI_DEVICE_ERROR, 0, false}};
  RunMenu();
  EXPECT_EQ(StartsOf(gSetupUiAppFileGuid).size(), 1u) << "the failure continues the boot";
  EXPECT_EQ(W.MenuShown.size(), 2u);
}

/// A key chosen in the menu, and the starts it gives.
struct DispatchCase {
  const char *Name;
  UINT64      Key;
  EFI_GUID    File;
  Bytes       Options;
  UINT32      Width;
};

class Dispatch : public MenuTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(Dispatch, TheKeyStartsItsApplicationWithItsOptions) {
  const DispatchCase &Case = GetParam();
  if (Case.Key == MenuKey::NetworkBoot) {
    OfferNetworkBoot();
  }
  W.MenuAnswers = {Choose(Case.Key)};
  RunMenu();
  auto Started = StartsOf(Case.File);
  ASSERT_EQ(Started.size(), 1u);
  EXPECT_EQ(Started[0].Options, Case.Options);
  if (Case.Width != 0) {
    EXPECT_EQ(Started[0].Width, Case.Width);
  }
  EXPECT_EQ(W.Starts.size(), 1u) << "nothing else starts";
  EXPECT_EQ(W.MenuShown.size(), 2u) << "the menu comes back";
}

Bytes UpdateRequest() {
  Bytes Request(24, 0);
  Request[0] = 0x17;
  return Request;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Dispatch,
    ::testing::Values(DispatchCase{"F1", MenuKey::SystemInfo, gSetupUiAppFileGuid, {'1'}, 0},
                      DispatchCase{"F10", MenuKey::Setup, gSetupUiAppFileGuid, {'2'}, 1024},
                      DispatchCase{"F12", MenuKey::NetworkBoot, gBootMenuAppFileGuid, {0x01}, 0},
                      DispatchCase{"F9", MenuKey::BootMenu, gBootMenuAppFileGuid, {}, 0},
                      DispatchCase{"F3", MenuKey::OptionRoms, gOptionRomManagerAppFileGuid, {}, 2560},
                      DispatchCase{"F2", MenuKey::Diagnostics, gDiagnosticsAppFileGuid, {}, 2560},
                      DispatchCase{"Update", MenuKey::BiosUpdate, gBiosUpdateAppFileGuid, UpdateRequest(), 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(MenuTest, DiagnosticsFromTheCommandGetTheWholeOptionsAndFromTheMenuNone) {
  W.MenuAnswers = {Choose(MenuKey::Diagnostics)};
  RunMenu({0xF2, 0x00, 0xAA, 0xBB});
  auto Started = StartsOf(gDiagnosticsAppFileGuid);
  ASSERT_EQ(Started.size(), 2u);
  EXPECT_EQ(Started[0].Options, (Bytes{0xF2, 0x00, 0xAA, 0xBB}));
  EXPECT_EQ(Started[1].Options, Bytes{});
  EXPECT_EQ(Started[0].Width, 2560u) << "the diagnostics run in the largest mode";
}

TEST_F(MenuTest, ARefusedAccessCheckStartsNothing) {
  W.Access      = EFI_ACCESS_DENIED;
  W.MenuAnswers = {Choose(MenuKey::OptionRoms), Choose(MenuKey::Setup), Choose(MenuKey::BiosUpdate),
                   Choose(MenuKey::Language), Choose(MenuKey::SystemInfo)};
  RunMenu();
  EXPECT_EQ(W.AccessAsked, 4u);
  EXPECT_TRUE(W.LanguagesShown.empty());
  ASSERT_EQ(W.Starts.size(), 1u) << "only F1, which has no check";
  EXPECT_EQ(W.Starts[0].Options, Bytes{'1'});
  EXPECT_EQ(W.MenuShown.size(), 6u);
}

TEST_F(MenuTest, TheBootMenuSignalsAndThenAsksForTheAdministratorWhenTheSettingSaysSo) {
  Bytes Security(15, 0);
  Security[0]  = 8;
  Security[12] = 1;
  Variables::Set(u"QZ_SecurityOptions", gSetupVariableGuid, Security);
  W.Administrator = EFI_ACCESS_DENIED;
  W.MenuAnswers   = {Choose(MenuKey::BootMenu)};
  RunMenu();
  EXPECT_EQ(W.BootMenuSignals, 1u);
  EXPECT_EQ(W.AdministratorAsked, 1u);
  EXPECT_TRUE(W.Starts.empty());

  // A shorter record that still holds the boot menu's byte asks as well.
  W = {};
  Security.resize(13);
  Variables::Set(u"QZ_SecurityOptions", gSetupVariableGuid, Security);
  W.Administrator = EFI_ACCESS_DENIED;
  W.MenuAnswers   = {Choose(MenuKey::BootMenu)};
  RunMenu();
  EXPECT_EQ(W.AdministratorAsked, 1u);
  EXPECT_TRUE(W.Starts.empty());

  W = {};
  Variables::Set(u"QZ_SecurityOptions", gSetupVariableGuid, Bytes(15, 0));
  W.MenuAnswers = {Choose(MenuKey::BootMenu)};
  RunMenu();
  EXPECT_EQ(W.AdministratorAsked, 0u);
  EXPECT_EQ(StartsOf(gBootMenuAppFileGuid).size(), 1u);
}

TEST_F(MenuTest, KeysThatLeaveTheMenu) {
  // No network option: F12 continues the boot; F11 without a recovery partition too; so does an unknown key.
  for (UINT16 Key : {MenuKey::NetworkBoot, MenuKey::SystemRestore, UINT16{0x1234}}) {
    W             = {};
    W.MenuAnswers = {Choose(Key)};
    RunMenu();
    EXPECT_EQ(W.MenuShown.size(), 1u) << std::hex << Key;
    EXPECT_TRUE(W.Starts.empty());
    EXPECT_EQ(W.Width, 2560u) << "the boot goes on in the largest mode";
  }
}

TEST_F(MenuTest, APluginIsCalledAndItsExitFlagDecides) {
  AddPlugin(2, u"Mebx (F6)", 1);
  AddPlugin(4, u"Eight (F8)", 0);
  W.MenuAnswers = {Choose(MenuKey::PluginF8), Choose(MenuKey::PluginF5), Choose(MenuKey::Mebx)};
  RunMenu();
  ASSERT_EQ(W.Starts.size(), 2u) << "F5 has no plug-in and does nothing";
  EXPECT_EQ(W.Starts[0].Options, Bytes{0xF8});
  EXPECT_EQ(W.Starts[1].Options, Bytes{0xF6});
  EXPECT_EQ(W.MenuShown.size(), 3u) << "the F6 entry leaves the menu";
}

TEST_F(MenuTest, ChoosingAnotherLanguageRebuildsTheItemsAndTheSameOneDoesNot) {
  W.CurrentLanguage = 0;
  W.LanguageAnswers = {Choose(0), Choose(7)};
  W.MenuAnswers     = {Choose(MenuKey::Language), Choose(MenuKey::Language)};
  RunMenu();
  ASSERT_EQ(W.LanguagesShown.size(), 2u);
  EXPECT_EQ(W.LanguagesShown[0].size(), 14u);
  EXPECT_EQ(W.LanguagesShown[0][7], "Dansk");
  EXPECT_EQ(W.LanguagesSet, std::vector<UINT8>{7}) << "the language in use is not set again";
  EXPECT_EQ(W.MenuShown.size(), 3u);
}

// --- System Restore -----------------------------------------------------------------------------------------------

const Bytes RecoveryDisk = PciRoot() + Pci(0x17, 0) + Sata(0) + Gpt(4, 0x5E);

Bytes HandleBytes(EFI_HANDLE Handle) {
  auto  Value = reinterpret_cast<UINT64>(Handle);
  Bytes Out;
  Put32(Out, static_cast<UINT32>(Value));
  Put32(Out, static_cast<UINT32>(Value >> 32));
  return Out;
}

/// A drive that answers the discovery with the given version byte and locking flags.
struct SecurityDrive {
  EFI_STORAGE_SECURITY_COMMAND_PROTOCOL Protocol{};
  UINT8                                 Version, Locking;
  static EFI_STATUS EFIAPI Receive(IN EFI_STORAGE_SECURITY_COMMAND_PROTOCOL *This, IN UINT32 MediaId, IN UINT64,
                                   IN UINT8 SecurityProtocol, IN UINT16 SpecificData, IN UINTN Size, OUT VOID *Buffer,
                                   OUT UINTN *Transferred) {
    auto *Drive = reinterpret_cast<SecurityDrive *>(This);
    EXPECT_EQ(SecurityProtocol, 1);
    EXPECT_EQ(SpecificData, 0x0100);
    EXPECT_EQ(Size, 512u);
    auto *Answer = static_cast<UINT8 *>(Buffer);
    Answer[66]   = Drive->Version;
    Answer[68]   = Drive->Locking;
    *Transferred = Size;
    return EFI_SUCCESS;
  }
  SecurityDrive(UINT8 V, UINT8 L) : Version(V), Locking(L) { Protocol.ReceiveData = Receive; }
};

class Restore : public MenuTest {
protected:
  Bytes      DiskPath      = RecoveryDisk + End();
  EFI_HANDLE Disk          = nullptr;
  Bytes      OsBootManager = RecoveryDisk + FilePath(u"EFI\\Microsoft\\Boot\\bootmgfw.efi") + End();

  void SetUp() override {
    MenuTest::SetUp();
    Disk        = Boot::Install(gEfiDevicePathProtocolGuid, DiskPath.data());
    W.BootFiles = {OsBootManager};
    Qz::Host::Files::Put(OsBootManager, Bytes{'M', 'Z', 0x90, 0});
    SetBootOption(0, LoadOption(1, u"TEST DISK ", PciRoot() + Pci(0x17, 0) + Sata(0) + End()));
    SetOrder(u"BootOrder", {0});
    Variables::Set(u"Gpt_OS_Recovery_Handle", gSetupVariableGuid, HandleBytes(Disk));
  }
  void TearDown() override {
    Boot::Uninstall(Disk, gEfiDevicePathProtocolGuid, DiskPath.data());
    MenuTest::TearDown();
  }
  std::vector<Started> Boots() const {
    std::vector<Started> Out;
    for (const Started &S : W.Starts) {
      if (!S.Path.empty() && S.File.Data1 == 0) {
        Out.push_back(S);
      }
    }
    return Out;
  }
};

TEST_F(Restore, TheOsBootManagerStartsInItsRecoveryConfigurationWhenTheLoaderIsMissing) {
  Qz::Host::Io::Cmos(0x72, CMOS_FAST_BOOT_FLAGS) = 0x05;
  W.MenuAnswers                                  = {Choose(MenuKey::SystemRestore)};
  RunMenu();
  EXPECT_EQ(Qz::Host::Io::Cmos(0x72, CMOS_FAST_BOOT_FLAGS), 0x04) << "fast boot off, the other bits kept";
  auto Started = Boots();
  ASSERT_EQ(Started.size(), 1u) << Qz::Host::DebugLog();
  EXPECT_EQ(Started[0].Path, OsBootManager);
  const char16_t Arguments[] = u" /RecoveryBCD";
  EXPECT_EQ(Started[0].Options, Bytes(reinterpret_cast<const UINT8 *>(Arguments),
                                      reinterpret_cast<const UINT8 *>(Arguments) + sizeof Arguments));
  EXPECT_EQ(Started[0].Options.size(), 28u);
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{0}) << "BootOrder is unchanged";
  EXPECT_EQ(W.MenuShown.size(), 1u) << "then the boot goes on";
  EXPECT_EQ(W.Width, 2560u);
}

TEST_F(Restore, ALockingDriveResetsOnceAndTheSecondPassBoots) {
  SecurityDrive Locking(0x10, 3), Plain(0x10, 1);
  EFI_HANDLE    A = Boot::Install(gEfiStorageSecurityCommandProtocolGuid, &Locking.Protocol);
  EFI_HANDLE    B = Boot::Install(gEfiStorageSecurityCommandProtocolGuid, &Plain.Protocol);

  EXPECT_THROW(StartSystemRestore(), ResetDone);
  EXPECT_EQ(W.Resets, std::vector<EFI_RESET_TYPE>{EfiResetCold});
  EXPECT_EQ(Variables::Get(u"F11ColdReset", gSetupVariableGuid), Bytes{0});
  EXPECT_EQ(Variables::AttributesOf(u"F11ColdReset", gSetupVariableGuid),
            EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
  EXPECT_TRUE(Boots().empty());

  W             = {};
  W.BootFiles   = {OsBootManager};
  W.MenuAnswers = {Choose(MenuKey::SystemRestore)};
  RunMenu();
  EXPECT_TRUE(W.Resets.empty());
  EXPECT_EQ(Variables::Get(u"F11ColdReset", gSetupVariableGuid), std::nullopt);
  EXPECT_EQ(Boots().size(), 1u);

  Boot::Uninstall(A, gEfiStorageSecurityCommandProtocolGuid, &Locking.Protocol);
  Boot::Uninstall(B, gEfiStorageSecurityCommandProtocolGuid, &Plain.Protocol);
}

TEST_F(Restore, AMarkerThatCannotBeWrittenMeansNoResetAndTheRestoreGoesOn) {
  SecurityDrive Locking(0x10, 3);
  EFI_HANDLE    A = Boot::Install(gEfiStorageSecurityCommandProtocolGuid, &Locking.Protocol);
  Variables::FailWrites(EFI_OUT_OF_RESOURCES);
  StartSystemRestore();
  Variables::FailWrites(EFI_SUCCESS);
  EXPECT_TRUE(W.Resets.empty());
  EXPECT_EQ(Variables::Get(u"F11ColdReset", gSetupVariableGuid), std::nullopt);
  Boot::Uninstall(A, gEfiStorageSecurityCommandProtocolGuid, &Locking.Protocol);
}

TEST_F(Restore, ARecoveryHandleCountsOnlyWithEightBytesAndADevicePath) {
  EFI_HANDLE               NoPath  = Boot::Install(gEfiLoadedImageProtocolGuid, &Self); // a handle that is no device
  const Bytes              Whole   = HandleBytes(Disk);
  const std::vector<Bytes> Refused = {Bytes(Whole.begin(), Whole.begin() + 4), HandleBytes(NoPath), Whole + Bytes{0}};
  for (const Bytes &Value : Refused) {
    W           = {};
    W.BootFiles = {OsBootManager};
    Variables::Set(u"Gpt_OS_Recovery_Handle", gSetupVariableGuid, Value);
    StartSystemRestore();
    EXPECT_TRUE(Boots().empty()) << Value.size() << " bytes";
    EXPECT_EQ(Variables::Get(u"Boot0001", gEfiGlobalVariableGuid), std::nullopt) << "no option is written";
  }
  Boot::Uninstall(NoPath, gEfiLoadedImageProtocolGuid, &Self);
}

TEST_F(Restore, TheLegacyFlagIsSetOnlyWhenTheLegacySideIsThere) {
  struct Region {
    EFI_LEGACY_REGION2_PROTOCOL Protocol{};
    unsigned                    Unlocks = 0, Locks = 0;
    static EFI_STATUS EFIAPI    Unlock(EFI_LEGACY_REGION2_PROTOCOL *This, UINT32 Start, UINT32 Length, UINT32 *) {
         EXPECT_EQ(Start, 0xF8000u);
         EXPECT_EQ(Length, 133u);
         reinterpret_cast<Region *>(This)->Unlocks++;
         return EFI_SUCCESS;
    }
    static EFI_STATUS EFIAPI Lock(EFI_LEGACY_REGION2_PROTOCOL *This, UINT32, UINT32, UINT32 *) {
      reinterpret_cast<Region *>(This)->Locks++;
      return EFI_SUCCESS;
    }
  } Fake;
  Fake.Protocol.UnLock = Region::Unlock;
  Fake.Protocol.Lock   = Region::Lock;
  EFI_HANDLE Handle    = Boot::Install(gEfiLegacyRegion2ProtocolGuid, &Fake.Protocol);
  UINT8      Memory[LegacyRecoveryRegionSize];
  UINTN      Saved      = gLegacyRecoveryRegion;
  gLegacyRecoveryRegion = reinterpret_cast<UINTN>(Memory);

  std::memset(Memory, 0xFF, sizeof Memory);
  EXPECT_EQ(SetLegacyRecoveryFlag(), EFI_SUCCESS);
  EXPECT_EQ(Memory[0x7A], 0xFF) << "0xFFFFFFFF at 0x7B: no legacy side";
  Memory[0x7B] = 0;
  EXPECT_EQ(SetLegacyRecoveryFlag(), EFI_SUCCESS);
  EXPECT_EQ(Memory[0x7A], 1);
  EXPECT_EQ(Fake.Unlocks, 2u);
  EXPECT_EQ(Fake.Locks, 2u);

  gLegacyRecoveryRegion = Saved;
  Boot::Uninstall(Handle, gEfiLegacyRegion2ProtocolGuid, &Fake.Protocol);
}

} // namespace

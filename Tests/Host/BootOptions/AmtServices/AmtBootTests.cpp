// The boot driver's AMT interface: hot keys and menu items, the ASF watchdog messages, the secure-boot switch
// around an IDE-redirection boot, and the remote boot's choice of device.
#include "AmtFixture.h"

using namespace AmtFixture;
using namespace Fixture;
using namespace Qz::Host;

namespace {

constexpr UINT8 AllAmtFlags = ME_PLATFORM_HOT_KEYS_ALLOWED | ME_PLATFORM_WATCHDOG_ON | ME_PLATFORM_WATCHDOG_VALID;

EFI_KEY_DATA Key(UINT16 ScanCode) {
  EFI_KEY_DATA Data{};
  Data.Key.ScanCode = ScanCode;
  return Data;
}

class AmtHotKeys : public AmtTest {
protected:
  /// The gate open: the engine ready, AMT hot keys allowed, no SOL and no remote control.
  void OpenGate(BOOLEAN WithMebx = TRUE) {
    SetHobs(AllAmtFlags, 0, 0);
    InstallStatus();
    InstallHeci();
    if (WithMebx) {
      InstallMebx(MEBX_FLAG_START_CIRA);
    }
    Amt::gState.CiraOffered = TRUE;
  }
};

TEST_F(AmtHotKeys, F6ThenF4TakesOnlyTheSetupRequest) {
  OpenGate();
  EFI_KEY_DATA F6 = Key(SCAN_F6), F4 = Key(SCAN_F4);
  EXPECT_EQ(Amt::gAmtBootProtocol.AmtBootHotKeyPressed(&F6), EFI_SUCCESS);
  EXPECT_EQ(Mebx.Entry.Flags & (MEBX_FLAG_ENTER_SETUP | MEBX_FLAG_START_CIRA), UINT32{MEBX_FLAG_ENTER_SETUP});
  EXPECT_EQ(Amt::gAmtBootProtocol.AmtBootHotKeyPressed(&F4), EFI_NOT_FOUND);
  EXPECT_EQ(Mebx.Entry.Flags & MEBX_FLAG_START_CIRA, 0U);
}

TEST_F(AmtHotKeys, WithoutTheMebxRecordNothingIsWrittenAndTheKeyIsNotTaken) {
  OpenGate(FALSE);
  EFI_KEY_DATA F6 = Key(SCAN_F6);
  EXPECT_EQ(Amt::gAmtBootProtocol.AmtBootHotKeyPressed(&F6), EFI_NOT_FOUND);
  EXPECT_EQ(Amt::AmtMenuEnterMebxSetup(0, nullptr, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Amt::AmtMenuStartCira(0, nullptr, nullptr), EFI_NOT_FOUND);
  // Once the record exists the same key is still taken: the first press did not count.
  InstallMebx(0);
  EXPECT_EQ(Amt::gAmtBootProtocol.AmtBootHotKeyPressed(&F6), EFI_SUCCESS);
  EXPECT_EQ(Mebx.Entry.Flags, UINT32{MEBX_FLAG_ENTER_SETUP});
}

TEST_F(AmtHotKeys, GateAndPrompts) {
  OpenGate();
  UINTN   Index  = 0;
  CHAR16 *Prompt = nullptr;
  EXPECT_EQ(Amt::gAmtBootProtocol.AmtBootGetHotKeyPrompt(&Index, &Prompt), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Prompt), "\n\nPress [F6] to enter the MEBx Setup Menu.") << "CIRA is not offered by the extension";
  EXPECT_EQ(Index, 1U);
  EXPECT_EQ(Amt::gAmtBootProtocol.AmtBootGetHotKeyPrompt(&Index, &Prompt), EFI_NOT_FOUND);
  EXPECT_EQ(Prompt, nullptr);

  ME_BIOS_EXTENSION_SETUP Setup{};
  Setup.CiraOffered = 1;
  Setup.SolFlags    = 1;
  auto *SetupBytes  = reinterpret_cast<const UINT8 *>(&Setup);
  Variables::Set(u"MeBiosExtensionSetup", gMeBiosExtensionSetupVariableGuid,
                 Bytes(SetupBytes, SetupBytes + sizeof Setup));
  Index = 0;
  EXPECT_EQ(Amt::gAmtBootProtocol.AmtBootGetHotKeyPrompt(&Index, &Prompt), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Prompt), "\n\nPress [F4] to initiate CIRA.\n\rPress [F6] to enter the MEBx Setup Menu.");

  // Serial-over-LAN closes the gate; so does a firmware without AMT.
  Status.Answers[AmtStatusSerialOverLan] = TRUE;
  Index                                  = 0;
  EXPECT_EQ(Amt::gAmtBootProtocol.AmtBootGetHotKeyPrompt(&Index, &Prompt), EFI_NOT_FOUND);
  Status.Answers[AmtStatusSerialOverLan] = FALSE;
  Amt::gState.FirmwareType               = ME_FIRMWARE_TYPE_NO_AMT;
  EXPECT_EQ(Amt::gAmtBootProtocol.AmtBootGetHotKeyPrompt(&Index, &Prompt), EFI_NOT_FOUND);
}

TEST_F(AmtHotKeys, KeyListHasF4AndF6WithoutModifiers) {
  OpenGate();
  UINTN         Count = 0;
  EFI_KEY_DATA *Keys  = nullptr;
  ASSERT_EQ(Amt::gAmtBootProtocol.AmtBootGetHotKeyList(&Count, &Keys), EFI_SUCCESS);
  Qz::PoolPtr<EFI_KEY_DATA> Owned(Keys);
  ASSERT_EQ(Count, 2U);
  EXPECT_EQ(Keys[0].Key.ScanCode, SCAN_F4);
  EXPECT_EQ(Keys[1].Key.ScanCode, SCAN_F6);
  EXPECT_EQ(Keys[1].KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID);
}

class AmtWatchdog : public AmtTest {};

TEST_F(AmtWatchdog, BiosAndOsMessagesCarryTheTimeOuts) {
  SetHobs(AllAmtFlags, 600, 300);
  InstallStatus();
  InstallHeci();
  InstallMebx(MEBX_FLAG_WATCHDOG_ALLOWED);
  EXPECT_TRUE(Amt::gAmtBootProtocol.AmtBootSet(AMT_BOOT_SET_BIOS_WATCHDOG));
  EXPECT_TRUE(Amt::gAmtBootProtocol.AmtBootSet(AMT_BOOT_SET_OS_WATCHDOG));
  ASSERT_EQ(Heci.Sent.size(), 2U);
  EXPECT_EQ(Heci.Sent[0], (Bytes{0x02, 0x12, 0x13, 0x10, 0x2C, 0x01, 0x23, 0x6F, 0x00, 0x00,
                                 0x10, 0xFF, 0xFF, 0x00, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Heci.Sent[1], (Bytes{0x02, 0x12, 0x13, 0x10, 0x58, 0x02, 0x23, 0x6F, 0x00, 0x48,
                                 0x10, 0xFF, 0xFF, 0x00, 0x00, 0x40, 0x04, 0x00, 0x00, 0x00}));
}

struct WatchdogRefusal {
  const char *Name;
  UINT8       AmtFlags;
  UINT16      BiosTimeout;
  UINT32      MebxFlags;
  UINT32      HeciMode;
  UINT32      HeciStatus;
};

TEST_F(AmtWatchdog, NothingIsSentWhenAnyConditionFails) {
  const WatchdogRefusal Cases[] = {
      {"time-out 0", AllAmtFlags, 0, MEBX_FLAG_WATCHDOG_ALLOWED, 0, 0},
      {"watchdog not allowed by the extension", AllAmtFlags, 300, 0, 0, 0},
      {"watchdog settings not valid", ME_PLATFORM_WATCHDOG_ON, 300, MEBX_FLAG_WATCHDOG_ALLOWED, 0, 0},
      {"engine not in normal mode", AllAmtFlags, 300, MEBX_FLAG_WATCHDOG_ALLOWED, 3, 0},
      {"engine status bit outside the mask", AllAmtFlags, 300, MEBX_FLAG_WATCHDOG_ALLOWED, 0, 0x200},
  };
  for (const WatchdogRefusal &Case : Cases) {
    Amt::gState = {};
    Heci.Sent.clear();
    SetHobs(Case.AmtFlags, 600, Case.BiosTimeout);
    Heci.Mode        = Case.HeciMode;
    Heci.Status      = Case.HeciStatus;
    Mebx.Entry.Flags = Case.MebxFlags;
    InstallMebx(Case.MebxFlags);
    InstallHeci();
    Amt::gAmtBootProtocol.AmtBootSet(AMT_BOOT_SET_BIOS_WATCHDOG);
    EXPECT_TRUE(Heci.Sent.empty()) << Case.Name;
  }
  // The ignored status bits (0x180) leave the engine able to take messages.
  Amt::gState = {};
  Heci.Status = 0x180;
  Heci.Mode   = 0;
  SetHobs(AllAmtFlags, 600, 300);
  InstallMebx(MEBX_FLAG_WATCHDOG_ALLOWED);
  Amt::gAmtBootProtocol.AmtBootSet(AMT_BOOT_SET_BIOS_WATCHDOG);
  EXPECT_EQ(Heci.Sent.size(), 1U);
}

TEST_F(AmtWatchdog, EngineReadyStopsTheWatchdog) {
  SetHobs(AllAmtFlags, 600, 300);
  InstallStatus();
  InstallHeci();
  InstallMebx(MEBX_FLAG_WATCHDOG_ALLOWED);
  static UINT8 ImageMarker;
  EFI_HANDLE   Image = Boot::Install(gEfiCallerIdGuid, &ImageMarker);
  ASSERT_EQ(Amt::AmtBootEntryPoint(Image, gST), EFI_SUCCESS);
  VOID *Items[2] = {};
  EXPECT_EQ(gBS->LocateProtocol(&gCiraMenuItemProtocolGuid, nullptr, &Items[0]), EFI_SUCCESS);
  EXPECT_EQ(gBS->LocateProtocol(&gMebxMenuItemProtocolGuid, nullptr, &Items[1]), EFI_SUCCESS);
  EXPECT_EQ(static_cast<MENU_ITEM_PROTOCOL *>(Items[1])->StringId, STR_ME_SETUP);
  // The driver never frees its menu items: they live as long as the firmware.
  for (VOID *Item : Items) {
    FreePool(Item);
  }
  EXPECT_TRUE(Heci.Sent.empty()) << "the notification fires only for the engine's signal";
  Boot::Install(gMeReadyProtocolGuid, nullptr);
  ASSERT_EQ(Heci.Sent.size(), 1U);
  EXPECT_EQ(Heci.Sent[0], (Bytes{0x02, 0x02, 0x14, 0x10}));
}

// A fast boot becomes a full one when AMT wants the start-up menu; a full boot is left alone.
class AmtStart : public AmtTest {
protected:
  /// Starts the driver with the start-up menu requested; TRUE when it overrode fast boot.
  BOOLEAN OverridesFastBoot(UINT8 FastBootFlag) {
    Status.Answers[AmtStatusPowerOnMenu] = TRUE;
    InstallStatus();
    Io::Cmos(0x72, 0x6B) = FastBootFlag;
    static UINT8 ImageMarker;
    EFI_HANDLE   Image = Boot::Install(gEfiCallerIdGuid, &ImageMarker);
    EXPECT_EQ(Amt::AmtBootEntryPoint(Image, gST), EFI_SUCCESS);
    for (EFI_GUID *Item : {&gCiraMenuItemProtocolGuid, &gMebxMenuItemProtocolGuid}) {
      VOID *Record = nullptr;
      if (!EFI_ERROR(gBS->LocateProtocol(Item, nullptr, &Record))) {
        FreePool(Record); // the driver keeps its menu items for the life of the firmware
      }
    }
    VOID *Marker = nullptr;
    return !EFI_ERROR(gBS->LocateProtocol(&gFastBootOverrideProtocolGuid, nullptr, &Marker));
  }
};

TEST_F(AmtStart, AFastBootIsOverriddenForTheStartupMenu) {
  EXPECT_TRUE(OverridesFastBoot(0x01));
}

TEST_F(AmtStart, AFullBootIsLeftAlone) {
  EXPECT_FALSE(OverridesFastBoot(0x00));
}

// --- Secure boot around an IDE-redirection boot ------------------------------------------------------------------

class AmtSecureBoot : public AmtTest {
protected:
  void SetUp() override {
    AmtTest::SetUp();
    InstallStatus();
  }
  /// One start of the driver's state: the first refresh that finds the ASF record runs the switch.
  void Start() {
    Amt::gState = {};
    Qz::Host::Boot::Install(gAsfBootOptionsProtocolGuid, &Asf.Protocol);
    try {
      Amt::RefreshState();
    } catch (const ResetRequested &) {
    }
  }
  std::optional<Bytes> SecureBoot() { return Variables::Get(u"SecureBootEnable", gSecureBootEnableVariableGuid); }
  std::optional<Bytes> Marker() { return Variables::Get(u"RestoreBootSettings", gRestoreBootSettingsVariableGuid); }
};

TEST_F(AmtSecureBoot, RoundTripTurnsSecureBootOffAndBackOnWithOneResetEach) {
  Variables::Set(u"SecureBootEnable", gSecureBootEnableVariableGuid, {1});
  Status.Answers[AmtStatusIdeRedirection] = TRUE;
  Start();
  EXPECT_EQ(SecureBoot(), Bytes{0});
  EXPECT_EQ(Marker(), Bytes{1});
  EXPECT_EQ(Variables::AttributesOf(u"RestoreBootSettings", gRestoreBootSettingsVariableGuid),
            UINT32{EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS});
  EXPECT_EQ(Resets, std::vector<EFI_RESET_TYPE>{EfiResetCold});

  Status.Answers[AmtStatusIdeRedirection] = FALSE;
  Start();
  EXPECT_EQ(SecureBoot(), Bytes{1});
  EXPECT_FALSE(Marker().has_value());
  EXPECT_EQ(Resets.size(), 2U);

  Start(); // a third boot has nothing to do
  EXPECT_EQ(Resets.size(), 2U);
}

TEST_F(AmtSecureBoot, KeepRequestLeavesSecureBootOnAndRestoresIt) {
  Variables::Set(u"SecureBootEnable", gSecureBootEnableVariableGuid, {1});
  Status.Answers[AmtStatusIdeRedirection] = TRUE;
  Status.Answers[AmtStatusKeepSecureBoot] = TRUE;
  Start();
  EXPECT_EQ(SecureBoot(), Bytes{1});
  EXPECT_TRUE(Resets.empty());

  Variables::Set(u"SecureBootEnable", gSecureBootEnableVariableGuid, {0});
  Variables::Set(u"RestoreBootSettings", gRestoreBootSettingsVariableGuid, {1});
  Start(); // redirection still on, but the engine asks to keep secure boot: it goes back on
  EXPECT_EQ(SecureBoot(), Bytes{1});
  EXPECT_EQ(Resets.size(), 1U);
}

TEST_F(AmtSecureBoot, FailingWriteResetsNothingAndLeavesNoHalfState) {
  Variables::Set(u"SecureBootEnable", gSecureBootEnableVariableGuid, {1});
  Status.Answers[AmtStatusIdeRedirection] = TRUE;
  Variables::FailWrites(EFI_WRITE_PROTECTED);
  Amt::gState = {};
  Boot::Install(gAsfBootOptionsProtocolGuid, &Asf.Protocol);
  Amt::gState.Status = &Status.Protocol;
  EXPECT_EQ(Amt::RestoreSecureBootSetting(), EFI_WRITE_PROTECTED);
  Variables::FailWrites(EFI_SUCCESS);
  EXPECT_TRUE(Resets.empty());
  EXPECT_EQ(SecureBoot(), Bytes{1});
  EXPECT_FALSE(Marker().has_value());

  // Turning it on again: a failed write keeps the marker, so that the next boot tries again.
  Variables::Set(u"SecureBootEnable", gSecureBootEnableVariableGuid, {0});
  Variables::Set(u"RestoreBootSettings", gRestoreBootSettingsVariableGuid, {1});
  Status.Answers[AmtStatusIdeRedirection] = FALSE;
  Variables::FailWrites(EFI_DEVICE_ERROR);
  EXPECT_EQ(Amt::RestoreSecureBootSetting(), EFI_DEVICE_ERROR);
  Variables::FailWrites(EFI_SUCCESS);
  EXPECT_TRUE(Resets.empty());
  EXPECT_EQ(Marker(), Bytes{1});
}

} // namespace

namespace {

TEST_F(AmtTest, UsbFilterKeepsTheRedirectionPortOnlyForARedirectedBoot) {
  // A PCH of the second family: the engine's redirected drive sits on USB port 11.
  Io::MapMmio(0xF80F8002, [](UINT8) { return 0x9D4EU; });
  InstallStatus();
  Amt::RefreshState();
  UINT8                    Device = 0, Context = 0;
  USB_INTERFACE_DESCRIPTOR Storage{};
  Storage.InterfaceClass = USB_MASS_STORE_CLASS;

  EXPECT_TRUE(Amt::AmtBootOptionFilter(nullptr, &Storage, &Context, 11)) << "nothing to judge";
  EXPECT_FALSE(Amt::AmtBootOptionFilter(&Device, &Storage, &Context, 3)) << "no QZ_BootOptions: storage refused";
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, {1, 0, 0, 0, 1, 0});
  EXPECT_FALSE(Amt::AmtBootOptionFilter(&Device, &Storage, &Context, 3)) << "USB storage boot off";
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, {1, 0, 0, 0, 1, 1});
  EXPECT_TRUE(Amt::AmtBootOptionFilter(&Device, &Storage, &Context, 3));
  EXPECT_FALSE(PcdGetBool(PcdAmtRedirectionPortKept));

  EXPECT_FALSE(Amt::AmtBootOptionFilter(&Device, nullptr, &Context, 11)) << "the redirection port without redirection";
  Status.Answers[AmtStatusIdeRedirection] = TRUE;
  EXPECT_TRUE(Amt::AmtBootOptionFilter(&Device, nullptr, &Context, 11));
  EXPECT_TRUE(PcdGetBool(PcdAmtRedirectionPortKept));
  EXPECT_TRUE(Amt::AmtBootOptionFilter(&Device, nullptr, &Context, 15)) << "port 15 is the first family's";
  EXPECT_FALSE(PcdGetBool(PcdAmtRedirectionPortKept));
}

} // namespace

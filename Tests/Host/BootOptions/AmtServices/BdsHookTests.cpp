// The boot driver's hooks of the platform boot manager: the ASF hard-drive boot from the boot hook, the console
// redirection to the SOL terminal with the input lock, the text mode under SOL, the ME firmware-state warnings,
// and the docking adapter's tables and legacy ROM check.
#include "AmtFixture.h"

extern "C" {
#include <IndustryStandard/Pci.h>
#include <Protocol/BlockIo.h>
#include <Protocol/PlatformInfo.h>
#include <Protocol/SimpleTextInEx.h>
}

using namespace AmtFixture;
using namespace Fixture;
using namespace Qz::Host;

namespace {

/// A block device at a path, its medium removable or fixed.
struct FakeDisk {
  EFI_BLOCK_IO_MEDIA    Media{};
  EFI_BLOCK_IO_PROTOCOL BlockIo{};
  Bytes                 Path;
  FakeDisk(Bytes DevicePath, BOOLEAN Removable) : Path(std::move(DevicePath)) {
    Media.RemovableMedia = Removable;
    Media.MediaPresent   = TRUE;
    Media.BlockSize      = 512;
    BlockIo.Media        = &Media;
    PathHandle(Path, &gEfiBlockIoProtocolGuid, &BlockIo);
  }
};

/// The settings the boot library's policy reads, with the two options in the UEFI record in this order.
void SetBootSettings(const std::vector<UINT16> &UefiEntries) {
  OrderRecord Uefi;
  for (UINT16 Number : UefiEntries) {
    Uefi.Entries.push_back({Number, true});
    Uefi.Positions.push_back(static_cast<UINT8>(Uefi.Positions.size() + 1));
  }
  SetRecord(u"QZ_UefiBootOrder", Uefi.ToBytes());
  SetRecord(u"QZ_LegacyBootOrder", OrderRecord{}.ToBytes());
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, {1, 0, 0, 0, 1, 1});
}

struct Keyboard {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL Protocol{};
  unsigned                          Registered = 0;
} Board;
EFI_STATUS EFIAPI CountKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *, EFI_KEY_DATA *, EFI_KEY_NOTIFY_FUNCTION,
                                 VOID **) {
  ++Board.Registered;
  return EFI_SUCCESS;
}

class AsfHardDriveBoot : public AmtTest {
protected:
  void SetUp() override {
    AmtTest::SetUp();
    SetHobs(0, 0, 0);
    InstallStatus();
    InstallAsf(ASF_BOOT_OPTIONS_PRESENT, ASF_BOOT_HARD_DRIVE);
    Boot::Install(gAmtBootProtocolGuid, &Amt::gAmtBootProtocol);
    Stick.emplace(PciRoot() + Pci(0x14, 0) + Usb(1) + End(), TRUE);
    Disk.emplace(PciRoot() + Pci(0x17, 0) + Sata(0) + End(), FALSE);
    SetBootOption(1, LoadOption(LOAD_OPTION_ACTIVE, u"Stick", Stick->Path));
    SetBootOption(2, LoadOption(LOAD_OPTION_ACTIVE, u"Disk", Disk->Path));
    SetOrder(u"BootOrder", {1, 2});
    SetBootSettings({1, 2});
  }
  std::optional<FakeDisk> Stick, Disk;
};

TEST_F(AsfHardDriveBoot, BootHookBootsTheFixedDiskAlthoughAStickIsFirst) {
  Amt::RefreshState(); // as the driver's start does
  EXPECT_FALSE(Amt::AmtBdsAfterConsoleHook()) << "a remote boot is pending and no docking adapter started";
  Amt::AmtBdsBootHook();
  EXPECT_EQ(Booted(), std::vector<UINTN>{2});
}

TEST_F(AsfHardDriveBoot, PendingRequestRegistersNoHotKeys) {
  Board                            = {};
  Board.Protocol.RegisterKeyNotify = CountKeyNotify;
  InstallHeci();
  Boot::Install(gEfiSimpleTextInputExProtocolGuid, &Board.Protocol);
  Amt::AmtRegisterHotKeys();
  Boot::Install(gEfiSimpleTextInputExProtocolGuid, &Board.Protocol); // a keyboard plugged in later
  EXPECT_EQ(Board.Registered, 0U);

  Asf.Record.SubCommand = 0;
  Boot::Install(gEfiSimpleTextInputExProtocolGuid, &Board.Protocol);
  EXPECT_GE(Board.Registered, 2U) << "F4 and F6 once no remote boot is pending";
}

TEST_F(AsfHardDriveBoot, DiagnosticsBootNothingAndAreUnsupported) {
  Asf.Record.SpecialCommand = ASF_BOOT_DIAGNOSTICS;
  Amt::RefreshState();
  EXPECT_EQ(Amt::gAmtBootProtocol.AmtBootProcessAsfBoot(), EFI_UNSUPPORTED);
  EXPECT_TRUE(Booted().empty());
}

TEST_F(AsfHardDriveBoot, UnreadableRecordBootsNothing) {
  SetRecord(u"QZ_UefiBootOrder", Bytes(50, 0));
  Amt::RefreshState();
  EXPECT_EQ(Amt::gAmtBootProtocol.AmtBootProcessAsfBoot(), EFI_NOT_FOUND) << "no legacy BIOS: its status";
  EXPECT_TRUE(Booted().empty());
}

// --- IDE redirection --------------------------------------------------------------------------------------------

TEST_F(AmtTest, RedirectionPassesTakeTheirOwnKindOfOption) {
  const Bytes                            UsbrPath = PciRoot() + Pci(0x14, 0) + Usb(11) + End();
  FakeDisk                               Usbr{UsbrPath, TRUE};
  static EFI_SIMPLE_FILE_SYSTEM_PROTOCOL FileSystem{};
  const Bytes FsPath = PciRoot() + Pci(0x14, 0) + Usb(11) + HardDrive(1, 2, Bytes(16, 7)) + End();
  PathHandle(FsPath, &gEfiSimpleFileSystemProtocolGuid, &FileSystem);

  BootManagerLoadOption Options[3]{};
  const Bytes           Legacy = Bbs(3, "USBr CD") + Pci(0x14, 0) + End();
  ASSERT_EQ(EfiBootManagerInitializeLoadOption(&Options[0], 0, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE,
                                               u"Intel USBr CD"_s, AsPath(Legacy),
                                               reinterpret_cast<const UINT8 *>("\x12\x00"), 2),
            EFI_SUCCESS);
  ASSERT_EQ(EfiBootManagerInitializeLoadOption(&Options[1], 1, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE,
                                               u"Intel USBR disk"_s, AsPath(UsbrPath), nullptr, 0),
            EFI_SUCCESS);
  ASSERT_EQ(EfiBootManagerInitializeLoadOption(&Options[2], 2, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE,
                                               u"Intel USBr disk"_s, AsPath(UsbrPath), nullptr, 0),
            EFI_SUCCESS);
  EXPECT_EQ(Amt::FindAsfIdeRedirectionOption(Options, 3, TRUE), 2) << "the tenth character differs in option 1";
  EXPECT_EQ(Amt::FindAsfIdeRedirectionOption(Options, 3, FALSE), 0);
  for (auto &Option : Options) {
    EfiBootManagerFreeLoadOption(&Option);
  }
}

TEST_F(AmtTest, TimedOutKeyboardCommandSendsNoScanCode) {
  Io::Map(
      0x64, [](UINT8) { return 0x01U; }, nullptr); // the output buffer never empties
  EXPECT_EQ(Amt::InjectKeystrokeCommand(), EFI_TIMEOUT);
  EXPECT_EQ(Stalls.size(), 0x20000U);
  for (const Io::Access &Access : Io::Log()) {
    EXPECT_FALSE(Access.Write) << "port 0x" << std::hex << Access.Port;
  }
  Io::Map(
      0x64, [](UINT8) { return 0x00U; }, nullptr);
  EXPECT_EQ(Amt::InjectKeystrokeCommand(), EFI_SUCCESS);
  EXPECT_EQ(Amt::InjectKeystrokeData(), EFI_SUCCESS);
  std::vector<std::pair<UINT16, UINT32>> Writes;
  for (const Io::Access &Access : Io::Log()) {
    if (Access.Write) {
      Writes.push_back({Access.Port, Access.Value});
    }
  }
  EXPECT_EQ(Writes, (std::vector<std::pair<UINT16, UINT32>>{{0x64, 0xD2}, {0x60, 0x39}}));
}

// --- Serial over LAN and the input lock -------------------------------------------------------------------------

class SolRedirection : public AmtTest {
protected:
  void SetUp() override {
    AmtTest::SetUp();
    InstallStatus();
    Boot::Install(gAmtBootProtocolGuid, &Amt::gAmtBootProtocol);
    Variables::Set(u"ConIn", gEfiGlobalVariableGuid, Keyboard);
  }
  void                 Redirect() { Amt::AmtSolConsoleRedirect(nullptr, nullptr); }
  std::optional<Bytes> Get(const std::u16string &Name) { return Variables::Get(Name, gConsoleInputBackupVariableGuid); }
  static Bytes         Terminal() {
            EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
            EXPECT_TRUE(Amt::gAmtBootProtocol.AmtBootGet(AMT_BOOT_GET_TERMINAL_PATH, &Path));
            return Of(Path);
  }
  const Bytes Keyboard =
      PciRoot() + Pci(0x1F, 0) + Node(ACPI_DEVICE_PATH, ACPI_DP, {0xD0, 0x41, 0x03, 0x03, 0, 0, 0, 0}) + End();
};

TEST_F(SolRedirection, LockedConsoleHoldsOnlyTheTerminalAlsoOnTheSecondBoot) {
  Status.Answers[AmtStatusSerialOverLan] = TRUE;
  Status.Answers[AmtStatusConsoleLocked] = TRUE;
  Redirect();
  EXPECT_EQ(Get(u"ConInModify"), Bytes{1});
  EXPECT_EQ(Get(u"ConInBackup"), Keyboard);
  EXPECT_EQ(Variables::Get(u"ConIn", gEfiGlobalVariableGuid), Terminal());
  const Bytes Path = Terminal();
  EXPECT_EQ(Bytes(Path.begin(), Path.begin() + 18), PciRoot() + Pci(0x16, 3));
  VOID *TextMode = nullptr;
  EXPECT_EQ(gBS->LocateProtocol(&gTextModeUiProtocolGuid, nullptr, &TextMode), EFI_SUCCESS) << "the menu draws as text";

  // The next boot's console hook adds its keyboards again; the lock still holds.
  Amt::AmtBdsConsoleHook();
  Redirect();
  EXPECT_EQ(Variables::Get(u"ConIn", gEfiGlobalVariableGuid), Terminal());
  EXPECT_EQ(Get(u"ConInBackup"), Keyboard) << "the first copy is kept";

  // Unlocked: ConIn comes back and the copy goes.
  Status.Answers[AmtStatusSerialOverLan] = FALSE;
  Status.Answers[AmtStatusConsoleLocked] = FALSE;
  Redirect();
  EXPECT_EQ(Variables::Get(u"ConIn", gEfiGlobalVariableGuid), Keyboard);
  EXPECT_FALSE(Get(u"ConInModify").has_value());
  EXPECT_FALSE(Get(u"ConInBackup").has_value());
}

TEST_F(SolRedirection, TerminalTypeFollowsMeOptions) {
  auto TerminalType = [] {
    Bytes Path = Terminal();
    return Bytes(Path.end() - 20, Path.end() - 4);
  };
  auto GuidBytes = [](const EFI_GUID &Guid) {
    auto *Start = reinterpret_cast<const UINT8 *>(&Guid);
    return Bytes(Start, Start + sizeof Guid);
  };
  EXPECT_EQ(TerminalType(), GuidBytes(gEfiPcAnsiGuid)) << "no setting";
  Variables::Set(u"MeOptions", gSetupVariableGuid, Bytes(42, 0));
  EXPECT_EQ(TerminalType(), GuidBytes(gEfiPcAnsiGuid));
  Bytes Vt100(42, 0);
  Vt100[1] = 1;
  Variables::Set(u"MeOptions", gSetupVariableGuid, Vt100);
  EXPECT_EQ(TerminalType(), GuidBytes(gEfiVT100PlusGuid));
  Variables::Set(u"MeOptions", gSetupVariableGuid, {1});
  EXPECT_EQ(TerminalType(), GuidBytes(gEfiPcAnsiGuid)) << "too short to hold the mode";
}

// --- Text mode under SOL ----------------------------------------------------------------------------------------

const std::vector<std::pair<UINTN, UINTN>> Modes = {{80, 25}, {80, 50}, {100, 31}};
INT32                                      SetTo = -1;
EFI_STATUS EFIAPI QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Number, UINTN *Columns, UINTN *Rows) {
  *Columns = Modes[Number].first;
  *Rows    = Modes[Number].second;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Number) {
  SetTo = static_cast<INT32>(Number);
  return EFI_SUCCESS;
}

TEST_F(AmtTest, SolChoosesEighty24OrElseTheLastEightyColumnMode) {
  SetTo = -1;
  EFI_SIMPLE_TEXT_OUTPUT_MODE Mode{};
  Mode.MaxMode                         = static_cast<INT32>(Modes.size());
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  Out->Mode                            = &Mode;
  Out->QueryMode                       = QueryMode;
  Out->SetMode                         = SetMode;
  InstallStatus();
  Boot::Install(gAmtBootProtocolGuid, &Amt::gAmtBootProtocol);
  Amt::AmtBdsConsoleModeHook();
  EXPECT_EQ(SetTo, -1) << "no SOL: the mode stays";
  Status.Answers[AmtStatusSerialOverLan] = TRUE;
  Amt::AmtBdsConsoleModeHook();
  EXPECT_EQ(SetTo, 1);
  Out->Mode = nullptr;
}

unsigned          Waited = 0;
EFI_STATUS EFIAPI CountWait(UINTN, EFI_EVENT *, UINTN *Index) {
  ++Waited;
  *Index = 0;
  return EFI_SUCCESS;
}

TEST_F(AmtTest, PauseRequestWinsOverTheMenuRequest) {
  Waited = 0;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL In{};
  In.WaitForKey                           = reinterpret_cast<EFI_EVENT>(0x1234);
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *SavedIn = gST->ConIn;
  gST->ConIn                              = &In;
  EFI_WAIT_FOR_EVENT SavedWait            = gBS->WaitForEvent;
  gBS->WaitForEvent                       = CountWait;
  InstallStatus();
  Boot::Install(gAmtBootProtocolGuid, &Amt::gAmtBootProtocol);
  Status.Answers[AmtStatusBootPause]   = TRUE;
  Status.Answers[AmtStatusPowerOnMenu] = TRUE;
  Amt::AmtBdsBootHook();
  gBS->WaitForEvent = SavedWait;
  gST->ConIn        = SavedIn;
  EXPECT_EQ(Waited, 1U);
  EXPECT_TRUE(Booted().empty());
}

// --- ME firmware-state warnings --------------------------------------------------------------------------------

UINT8 EFIAPI UnlockAllowed() {
  return 1;
}

class MeWarnings : public AmtTest {
protected:
  void Hfsts1(UINT32 Value, UINT16 DeviceId = 0x9D3A) {
    Io::MapMmio(0xF80B0002, [DeviceId](UINT8) { return DeviceId; });
    Io::MapMmio(0xF80B0040, [Value](UINT8) { return Value; });
  }
  EFI_STATUS Warn() {
    try {
      return Amt::MeFirmwareStateWarnings();
    } catch (const ResetRequested &) {
      return EFI_ABORTED;
    }
  }
};

TEST_F(MeWarnings, UncommittedAndSoftDisabled) {
  Hfsts1(0x00030015);
  EXPECT_EQ(Warn(), EFI_NOT_FOUND);
  EXPECT_EQ(Printed, u"WARNING!! - Machine is not in committed state!\r"
                     u"Soft Temporary Disable. To enable ME, check Active Management (AMT) option in F10 Setup\r");
}

TEST_F(MeWarnings, UnlockWithoutThePlatformStateIsRefusedWithAShutdown) {
  Hfsts1(0x00040015);
  EXPECT_EQ(Warn(), EFI_ABORTED);
  EXPECT_EQ(Printed, u"ME Unlock is forbidden in production mode.\r");
  EXPECT_EQ(Stalls, std::vector<UINTN>{5000000});
  EXPECT_EQ(Resets, std::vector<EFI_RESET_TYPE>{EfiResetShutdown});
}

TEST_F(MeWarnings, AllowedUnlockAndOtherModes) {
  static PLATFORM_STATE_QUERY_PROTOCOL Allowed = {UnlockAllowed};
  Boot::Install(gPlatformStateQueryProtocolGuid, &Allowed);
  struct Case {
    UINT32         Value;
    std::u16string Expected;
  };
  const Case Cases[] = {
      {0x00040015, u"Asserted HDA_SDO.\r"},
      {0x00040005, u"HDA_SDO. To lock SPI, do global reset or remove AC & DC then boot after updating SPI.\r"},
      {0x00050005, u"HMRFPO Enable MEI. To lock ME, do global reset or remove AC & DC then boot after updating ME.\r"},
      {0x00022014, u""}, // debug mode in recovery after an image fault: no committed-state warning
      {0x00000015, u"WARNING!! - Machine is not in committed state!\r"},
      {0x00000000, u""},
  };
  for (const Case &Entry : Cases) {
    Printed.clear();
    Hfsts1(Entry.Value);
    EXPECT_EQ(Warn(), EFI_NOT_FOUND);
    EXPECT_EQ(Printed, Entry.Expected) << std::hex << Entry.Value;
  }
  EXPECT_TRUE(Resets.empty());
}

TEST_F(MeWarnings, HiddenInterfaceTakesTheSavedStatusWord) {
  Hfsts1(0, 0xFFFF);
  EXPECT_EQ(Warn(), EFI_NOT_FOUND);
  EXPECT_EQ(Printed, u"") << "no HOB: no warning";
  SetHobs(0, 0, 0, 0, {{gMeFwStateHobGuid, {0x05, 0x00, 0x03, 0x00}}});
  EXPECT_EQ(Warn(), EFI_NOT_FOUND);
  EXPECT_EQ(Printed, u"Soft Temporary Disable. To enable ME, check Active Management (AMT) option in F10 Setup\r");
}

// --- Docking adapter --------------------------------------------------------------------------------------------

TEST(DockNic, BoardTablesOfTheTwoBuilds) {
  UINTN Count = 0;
  auto *First = Amt::BoardNicTable(0, &Count);
  ASSERT_EQ(Count, 4U);
  EXPECT_EQ(First[0].BoardId, 0xFFF000B3U);
  EXPECT_EQ(First[3].BoardId, 0xFFF000B0U);
  auto *Second = Amt::BoardNicTable(1, &Count);
  ASSERT_EQ(Count, 1U);
  EXPECT_EQ(Second[0].BoardId, 0xFFF000B6U);
  EXPECT_EQ(Second[0].Count, 6U);
  EXPECT_EQ(Second[0].List[5].VendorId, 0xFFFF);
}

/// A legacy ROM image: header with its data-structure offset, the "PCIR" structure, an optional device list.
Bytes Rom(UINT16 PcirOffset, UINT16 Vendor, UINT16 Device, UINT8 Revision, UINT16 ListOffset, const Bytes &List,
          UINTN Size) {
  Bytes Image(Size, 0);
  auto  Put = [&](UINTN At, UINT16 Value) {
    if (At + 1 < Image.size()) {
      Image[At]     = static_cast<UINT8>(Value);
      Image[At + 1] = static_cast<UINT8>(Value >> 8);
    }
  };
  Put(0, 0xAA55);
  Put(0x18, PcirOffset);
  Put(PcirOffset + 4, Vendor);
  Put(PcirOffset + 6, Device);
  Put(PcirOffset + 8, ListOffset);
  if (PcirOffset + 12U < Image.size()) {
    Image[PcirOffset + 12] = Revision;
  }
  for (UINTN Index = 0; Index < List.size() && PcirOffset + ListOffset + Index < Image.size(); ++Index) {
    Image[PcirOffset + ListOffset + Index] = List[Index];
  }
  return Image;
}

TEST(DockNic, LegacyRomCheckStaysInsideTheImage) {
  struct Case {
    const char *Name;
    Bytes       Image;
    bool        Taken;
  };
  const Case Cases[] = {
      {"device ID matches", Rom(0x40, 0x8086, 0x15BB, 0, 0, {}, 0x80), true},
      {"other vendor", Rom(0x40, 0x10EC, 0x15BB, 0, 0, {}, 0x80), false},
      {"device in the list", Rom(0x40, 0x8086, 0x1111, 3, 0x20, {0x22, 0x22, 0xBB, 0x15, 0, 0}, 0x80), true},
      {"list before revision 3", Rom(0x40, 0x8086, 0x1111, 2, 0x20, {0xBB, 0x15, 0, 0}, 0x80), false},
      {"data structure beyond the image", Rom(0x7E, 0x8086, 0x15BB, 0, 0, {}, 0x80), false},
      {"list running off the image", Rom(0x40, 0x8086, 0x1111, 3, 0x3C, {0x22, 0x22, 0x22, 0x22}, 0x80), false},
      {"header only", Bytes{0x55, 0xAA}, false},
  };
  for (const Case &Entry : Cases) {
    EXPECT_EQ(Amt::IsLegacyRomFor(Qz::ByteSpan(Entry.Image.data(), Entry.Image.size()), 0x8086, 0x15BB) != FALSE,
              Entry.Taken)
        << Entry.Name;
  }
}

} // namespace

// The console variables: adding and removing instances, the ConIn copy while ConIn is replaced (and what failed
// writes leave), the hot-key service with a planted hot key, and the encrypted-volume sector test.
#include "BootFixtures.h"

#include <map>

#include "BootManagerInternal.h"

extern "C" {
#include <Library/PcdLib.h>
}

using namespace Fixture;
namespace Variables = Qz::Host::Variables;

namespace {

const EFI_GUID Vendor = {0xD9AAF1E5, 0xCD14, 0x4312, {0x9C, 0xA4, 0x85, 0xC3, 0x0A, 0xDE, 0x43, 0xE8}};

const Bytes Keyboard = PciRoot() + Pci(0x1F, 0) + Node(ACPI_DEVICE_PATH, ACPI_DP, Bytes(8, 0x03));
const Bytes Usb      = PciRoot() + Pci(0x14, 0) + Fixture::Usb(2);
const Bytes Terminal = PciRoot() + Pci(0x16, 3) + Node(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, Bytes(16, 0x7E));

Bytes Multi(std::vector<Bytes> Instances) {
  Bytes Out;
  for (size_t Index = 0; Index < Instances.size(); Index++) {
    Out = Out + Instances[Index] + (Index + 1 < Instances.size() ? EndInstance() : End());
  }
  return Out;
}

std::optional<Bytes> ConIn() {
  return Variables::Get(u"ConIn", gEfiGlobalVariableGuid);
}

class ConsoleTest : public BootTest {};

TEST_F(ConsoleTest, ConsoleVariablesGainAndLoseInstances) {
  Variables::Set(u"ConOut", gEfiGlobalVariableGuid, Multi({Keyboard, Usb}));
  const Bytes Added = Terminal + End();
  const Bytes Gone  = Keyboard + End();

  EXPECT_EQ(EfiBootManagerUpdateConsoleVariable(ConsoleType::ConOut, AsPath(Added), AsPath(Gone)), EFI_SUCCESS);
  EXPECT_EQ(Variables::Get(u"ConOut", gEfiGlobalVariableGuid), Multi({Usb, Terminal}));
  EXPECT_EQ(EfiBootManagerUpdateConsoleVariable(ConsoleType::ConOut, AsPath(Added), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Variables::Get(u"ConOut", gEfiGlobalVariableGuid), Multi({Usb, Terminal})) << "no second copy";

  EXPECT_EQ(EfiBootManagerUpdateConsoleVariable(ConsoleType::ConInDev, AsPath(Added), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Variables::AttributesOf(u"ConInDev", gEfiGlobalVariableGuid),
            EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
  EXPECT_EQ(Variables::AttributesOf(u"ConOut", gEfiGlobalVariableGuid), Variables::NvBsRt);

  // A damaged variable is replaced, not walked.
  Variables::Set(u"ErrOut", gEfiGlobalVariableGuid, Bytes{1, 1, 2, 0, 0x7F, 0xFF});
  EXPECT_EQ(EfiBootManagerUpdateConsoleVariable(ConsoleType::ErrOut, AsPath(Added), AsPath(Gone)), EFI_SUCCESS);
  EXPECT_EQ(Variables::Get(u"ErrOut", gEfiGlobalVariableGuid), Added);

  EXPECT_EQ(EfiBootManagerUpdateConsoleVariable(static_cast<ConsoleType>(6), AsPath(Added), nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(EfiBootManagerUpdateConsoleVariable(ConsoleType::ConIn, nullptr, nullptr), EFI_UNSUPPORTED);
}

/// Leaves only the serial terminal, as the input lock does.
VOID OnlyTerminal(EFI_DEVICE_PATH_PROTOCOL **Path, UINTN *Size) {
  static Bytes Kept;
  Kept  = Terminal + End();
  *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Kept.size(), Kept.data()));
  *Size = Kept.size();
}
VOID Empty(EFI_DEVICE_PATH_PROTOCOL **Path, UINTN *Size) {
  *Path = nullptr;
  *Size = 0;
}

TEST_F(ConsoleTest, LockedConInIsKeptInACopyAndComesBack) {
  const Bytes Original = Multi({Keyboard, Usb});
  Variables::Set(u"ConIn", gEfiGlobalVariableGuid, Original);

  EXPECT_EQ(UpdateConInWithBackup(&Vendor, OnlyTerminal), EFI_SUCCESS);
  EXPECT_EQ(ConIn(), Terminal + End());
  EXPECT_EQ(Variables::Get(u"ConInBackup", Vendor), Original);
  EXPECT_EQ(Variables::Get(u"ConInModify", Vendor), Bytes{1});

  // A second locked boot: the console drivers added the keyboards again. The copy of the original stays.
  Variables::Set(u"ConIn", gEfiGlobalVariableGuid, Multi({Terminal, Keyboard}));
  EXPECT_EQ(UpdateConInWithBackup(&Vendor, OnlyTerminal), EFI_SUCCESS);
  EXPECT_EQ(ConIn(), Terminal + End()) << "the lock holds on the second boot";
  EXPECT_EQ(Variables::Get(u"ConInBackup", Vendor), Original);

  EXPECT_EQ(UpdateConInWithBackup(&Vendor, nullptr), EFI_SUCCESS);
  EXPECT_EQ(ConIn(), Original);
  EXPECT_FALSE(Variables::Get(u"ConInBackup", Vendor).has_value());
  EXPECT_FALSE(Variables::Get(u"ConInModify", Vendor).has_value());
  EXPECT_EQ(UpdateConInWithBackup(&Vendor, nullptr), EFI_SUCCESS) << "unlocked and unmodified: nothing to do";
  EXPECT_EQ(ConIn(), Original);
}

EFI_SET_VARIABLE  gStoreSetVariable = nullptr;
EFI_STATUS EFIAPI RefuseBackup(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN Size, VOID *Data) {
  if (StrCmp(Name, u"ConInBackup"_s) == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  return gStoreSetVariable(Name, Guid, Attributes, Size, Data);
}

TEST_F(ConsoleTest, FailedWritesNeverLoseConIn) {
  const Bytes Original = Multi({Keyboard, Usb});
  Variables::Set(u"ConIn", gEfiGlobalVariableGuid, Original);

  // Only the copy cannot be written.
  gStoreSetVariable = gRT->SetVariable;
  gRT->SetVariable  = RefuseBackup;
  EXPECT_EQ(UpdateConInWithBackup(&Vendor, Empty), EFI_OUT_OF_RESOURCES);
  gRT->SetVariable = gStoreSetVariable;
  EXPECT_EQ(ConIn(), Original);
  EXPECT_FALSE(Variables::Get(u"ConInModify", Vendor).has_value()) << "no marker without a copy";

  ASSERT_EQ(UpdateConInWithBackup(&Vendor, Empty), EFI_SUCCESS);
  EXPECT_FALSE(ConIn().has_value());
  Variables::FailWrites(EFI_DEVICE_ERROR);
  EXPECT_EQ(UpdateConInWithBackup(&Vendor, nullptr), EFI_DEVICE_ERROR);
  Variables::FailWrites(EFI_SUCCESS);
  EXPECT_EQ(Variables::Get(u"ConInBackup", Vendor), Original) << "the copy outlives a failed restore";
  EXPECT_TRUE(Variables::Get(u"ConInModify", Vendor).has_value());
  EXPECT_EQ(UpdateConInWithBackup(&Vendor, nullptr), EFI_SUCCESS);
  EXPECT_EQ(ConIn(), Original);
}

TEST_F(ConsoleTest, AbsentConInNeedsNoCopy) {
  EXPECT_EQ(UpdateConInWithBackup(&Vendor, OnlyTerminal), EFI_SUCCESS);
  EXPECT_EQ(ConIn(), Terminal + End());
  EXPECT_FALSE(Variables::Get(u"ConInBackup", Vendor).has_value());
  EXPECT_EQ(UpdateConInWithBackup(&Vendor, nullptr), EFI_SUCCESS);
  EXPECT_EQ(ConIn(), Terminal + End()) << "without a copy ConIn is left alone";
  EXPECT_FALSE(Variables::Get(u"ConInModify", Vendor).has_value());
}

// --- Hot keys ---------------------------------------------------------------------------------------------------

EFI_HII_HANDLE gMessages = nullptr;
std::u16string gPrinted;

EFI_STATUS EFIAPI CollectOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *Text) {
  gPrinted += reinterpret_cast<const char16_t *>(Text);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI IgnoreAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN) {
  return EFI_SUCCESS;
}

} // namespace

extern "C" EFI_HII_HANDLE *EFIAPI HiiGetHiiHandles(IN CONST EFI_GUID *PackageListGuid OPTIONAL) {
  static const EFI_GUID Messages = {0x2A340805, 0x9FB8, 0x44D6, {0x9A, 0xB6, 0xEB, 0xA3, 0x52, 0x6E, 0x50, 0x7E}};
  if (gMessages == nullptr || PackageListGuid == nullptr || !CompareGuid(PackageListGuid, &Messages)) {
    return nullptr;
  }
  auto *Handles = static_cast<EFI_HII_HANDLE *>(AllocateZeroPool(2 * sizeof(EFI_HII_HANDLE)));
  Handles[0]    = gMessages;
  return Handles;
}

namespace {

EFI_KEY_DATA Key(UINT16 ScanCode, CHAR16 Character = 0, UINT32 Shift = 0) {
  EFI_KEY_DATA Data{};
  Data.Key.ScanCode           = ScanCode;
  Data.Key.UnicodeChar        = Character;
  Data.KeyState.KeyShiftState = Shift;
  return Data;
}

TEST_F(ConsoleTest, PlantedHotKeyBootsItsOptionAndShowsItsMessage) {
  SetBootOption(7, LoadOption(1, u"Diagnostics", PciRoot() + Pci(0x1F, 2) + End()));
  gMessages = Qz::Host::Hii::NewHandle();
  Qz::Host::Hii::AddString(gMessages, "en-US", 9, u"Entering System Diagnostics...");
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Out{};
  Out.OutputString = CollectOutput;
  Out.SetAttribute = IgnoreAttribute;
  gST->ConOut      = &Out;
  gPrinted.clear();
  Qz::Host::Io::Cmos(0x72, 0x6D) = 0x55;

  auto *HotKey       = static_cast<Bm::HotKey *>(AllocateZeroPool(sizeof(Bm::HotKey)));
  HotKey->BootOption = 7;
  HotKey->CodeCount  = 2;
  HotKey->KeyData[0] = Key(SCAN_NULL, L'd', EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED);
  HotKey->KeyData[1] = Key(SCAN_F2);
  InsertTailList(&Bm::HotKeyList(), &HotKey->Link);

  EFI_KEY_DATA Wrong = Key(SCAN_NULL, L'd', EFI_SHIFT_STATE_VALID | EFI_LEFT_ALT_PRESSED);
  EFI_KEY_DATA First = Key(SCAN_NULL, L'd', EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED);
  EFI_KEY_DATA F2    = Key(SCAN_F2);
  BmHotkeyCallback(&Wrong);
  BmHotkeyCallback(&F2);
  EXPECT_EQ(Bm::HotKeyBootOption().OptionNumber, LoadOptionNumberUnassigned) << "F2 alone completes nothing";
  BmHotkeyCallback(&First);
  BmHotkeyCallback(&F2);

  EXPECT_EQ(Bm::HotKeyBootOption().OptionNumber, 7u);
  EXPECT_EQ(Text(Bm::HotKeyBootOption().Description), "Diagnostics");
  EXPECT_EQ(Qz::Host::Io::Cmos(0x72, 0x6D), 0) << "the CMOS record is cleared";
  EXPECT_NE(gPrinted.find(u"Entering System Diagnostics..."), std::u16string::npos);
  EXPECT_TRUE(PcdGetBool(PcdHotKeyMessageShown));

  EfiBootManagerStopHotkeyService(nullptr, nullptr);
  EXPECT_TRUE(IsListEmpty(&Bm::HotKeyList()));
  EfiBootManagerFreeLoadOption(&Bm::HotKeyBootOption());
  Bm::HotKeyBootOption().OptionNumber = LoadOptionNumberUnassigned;
  gST->ConOut                         = nullptr;
  gMessages                           = nullptr;
}

unsigned    gWarmResets = 0;
VOID EFIAPI CountWarmReset(EFI_RESET_TYPE Type, EFI_STATUS, UINTN, VOID *) {
  EXPECT_EQ(Type, EfiResetWarm);
  gWarmResets++;
}

TEST_F(ConsoleTest, HotKeyOfAFastBootIsLeftInCmosForTheFullBoot) {
  Qz::Host::Io::Cmos(0x72, 0x6B) = 1; // fast boot
  gRT->ResetSystem               = CountWarmReset;
  gWarmResets                    = 0;
  auto *HotKey                   = static_cast<Bm::HotKey *>(AllocateZeroPool(sizeof(Bm::HotKey)));
  HotKey->BootOption             = 1;
  HotKey->CodeCount              = 1;
  HotKey->KeyData[0]             = Key(SCAN_F10, 0, EFI_SHIFT_STATE_VALID | EFI_RIGHT_ALT_PRESSED);
  InsertTailList(&Bm::HotKeyList(), &HotKey->Link);

  EFI_KEY_DATA Pressed = Key(SCAN_F10, 0, EFI_SHIFT_STATE_VALID | EFI_RIGHT_ALT_PRESSED);
  BmHotkeyCallback(&Pressed);

  EXPECT_EQ(gWarmResets, 1u);
  EXPECT_EQ(Qz::Host::Io::Cmos(0x72, 0x6D), SCAN_F10);
  EXPECT_EQ(Qz::Host::Io::Cmos(0x72, 0x6C), 4) << "alt";
  EXPECT_EQ(Qz::Host::Io::Cmos(0x72, 0x6E), 0);
  EfiBootManagerStopHotkeyService(nullptr, nullptr);
}

// --- Encrypted volumes --------------------------------------------------------------------------------------------

Bytes VolumeSector() {
  Bytes Sector(512, 0);
  std::memcpy(Sector.data() + 3, "-FVE-FS-", 8);
  Sector[13] = 8; // sectors per cluster: not looked at
  return Sector;
}

TEST_F(ConsoleTest, EncryptedVolumeBootSectorNeedsEveryField) {
  struct Case {
    const char *What;
    size_t      Offset;
    UINT8       Value;
    bool        Volume;
  };
  const Case Cases[] = {
      {"as written", 0, 0, true},        {"other signature", 4, 'X', false},   {"nonzero byte 14", 14, 1, false},
      {"nonzero byte 20", 20, 1, false}, {"nonzero word at 22", 23, 1, false}, {"nonzero long at 32", 35, 1, false},
  };
  for (const Case &Given : Cases) {
    SCOPED_TRACE(Given.What);
    Bytes Sector = VolumeSector();
    if (Given.Offset != 0) {
      Sector[Given.Offset] = Given.Value;
    }
    EXPECT_EQ(IsBitLockerBootSector(Sector.data()) != FALSE, Given.Volume);
  }
}

/// A disk of 512-byte sectors held in memory.
struct MemoryDisk {
  EFI_BLOCK_IO_PROTOCOL    BlockIo{}; // first
  EFI_BLOCK_IO_MEDIA       Media{};
  std::map<EFI_LBA, Bytes> Sectors;

  MemoryDisk() {
    BlockIo.Media      = &Media;
    BlockIo.ReadBlocks = Read;
    Media.BlockSize    = 512;
    Media.MediaPresent = TRUE;
  }
  static EFI_STATUS EFIAPI Read(EFI_BLOCK_IO_PROTOCOL *This, UINT32, EFI_LBA Lba, UINTN Size, VOID *Buffer) {
    auto &Disk  = *reinterpret_cast<MemoryDisk *>(This);
    auto  Found = Disk.Sectors.find(Lba);
    if (Found == Disk.Sectors.end()) {
      return EFI_DEVICE_ERROR;
    }
    std::memcpy(Buffer, Found->second.data(), Size);
    return EFI_SUCCESS;
  }
};

TEST_F(ConsoleTest, PartitionTableIsSearchedForAnEncryptedVolume) {
  auto Mbr = [](std::vector<UINT32> Starts) {
    Bytes Sector(512, 0);
    for (size_t Index = 0; Index < Starts.size(); Index++) {
      std::memcpy(Sector.data() + 446 + 16 * Index + 8, &Starts[Index], 4);
    }
    Sector[510] = 0x55;
    Sector[511] = 0xAA;
    return Sector;
  };
  MemoryDisk Disk;
  Disk.Sectors[0]    = Mbr({2048, 4096, 8192, 16384});
  Disk.Sectors[2048] = Bytes(512, 0);
  Disk.Sectors[8192] = VolumeSector();
  EXPECT_TRUE(ScanMbrForBitLocker(&Disk.BlockIo)) << "the third partition, past one that cannot be read";
  Disk.Sectors.erase(8192);
  EXPECT_FALSE(ScanMbrForBitLocker(&Disk.BlockIo));
  Disk.Sectors[0] = VolumeSector();
  EXPECT_TRUE(ScanMbrForBitLocker(&Disk.BlockIo)) << "a volume without a partition table";
}

} // namespace

// Legacy options against a fake legacy BIOS: options made from the BBS table, devices that move or go, changed
// descriptions, and the boot priorities a legacy boot hands to the BIOS.
#include "BootFixtures.h"

#include <map>

#include "LegacyInternal.h"

extern "C" {
#include <Protocol/DiskInfo.h>
#include <Protocol/PciRootBridgeIo.h>
}

#include <sys/mman.h>

using namespace Fixture;
namespace Variables = Qz::Host::Variables;
namespace Boot      = Qz::Host::Boot;

namespace {

/// Real-mode memory for the BIOS's strings: segment 0x9000.
constexpr UINTN  LowBase    = 0x90000;
// One full real-mode segment, so a 16-bit offset cannot point outside the mapping.
constexpr UINTN  LowSize    = 0x10000;
// Segment times 16 plus offset gives the address: 0x9000 and offset 0x100 stand for 0x90100.
constexpr UINT16 LowSegment = LowBase / 16;

// BBS entries name their strings by segment and offset, and the code under test reads them at the
// address these give. The strings must therefore lie at a real low address in the test process,
// and ordinary heap memory will not do. The mapping lasts as long as this object.
struct LowMemory {
  UINT8 *Base = nullptr;
  UINTN  Used = 0x100;
  LowMemory() {
    // The flag makes the call fail rather than replace something already mapped there. A kernel
    // that does not know the flag may choose another address, so the result is compared with the
    // wanted one. In either case Base stays null and SetUp stops the test.
    void *Mapped = mmap(reinterpret_cast<void *>(LowBase), LowSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (Mapped == reinterpret_cast<void *>(LowBase)) {
      Base = static_cast<UINT8 *>(Mapped);
    }
  }
  ~LowMemory() {
    if (Base != nullptr) {
      munmap(Base, LowSize);
    }
  }
  /// The offset in the segment of a new NUL-terminated copy of Text.
  UINT16 Put(const std::string &Text) {
    // Strings are laid one after the other and stay until the mapping goes: "ACME" at 0x100 takes
    // 5 bytes with its NUL, so the next string starts at 0x105.
    UINT16 Offset = static_cast<UINT16>(Used);
    std::memcpy(Base + Used, Text.c_str(), Text.size() + 1);
    Used += Text.size() + 1;
    return Offset;
  }
};

/// The legacy BIOS: a table of 29 entries, all "ignore" until a test fills one; LegacyBoot records the priorities.
struct FakeLegacyBios {
  // The callbacks cast the protocol pointer to the whole fake, which works only while this member
  // is at offset zero.
  EFI_LEGACY_BIOS_PROTOCOL Protocol{}; // first
  BBS_TABLE                Table[29]{};
  EFI_STATUS               InfoResult = EFI_SUCCESS;
  unsigned                 Boots      = 0;
  // Indexed by table slot, not by boot order: Priorities[5] is the priority that entry 5 had when
  // LegacyBoot was called.
  std::vector<UINT16>      Priorities;
  Bytes                    BootedPath;

  FakeLegacyBios() {
    // Just these three functions are set; the other pointers are null, so a call to one of them
    // would crash the test.
    Protocol.GetBbsInfo  = GetBbsInfo;
    Protocol.CheckPciRom = CheckPciRom;
    Protocol.LegacyBoot  = LegacyBoot;
    for (BBS_TABLE &Entry : Table) {
      // A zeroed entry would have priority 0, the one the booted device gets, so unused slots need
      // an explicit "ignore".
      Entry.BootPriority = Bm::BbsPriority::Ignore;
    }
  }
  static FakeLegacyBios   &Of(EFI_LEGACY_BIOS_PROTOCOL *This) { return *reinterpret_cast<FakeLegacyBios *>(This); }
  static EFI_STATUS EFIAPI GetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL *This, UINT16 *HddCount, HDD_INFO **Hdd,
                                      UINT16 *BbsCount, BBS_TABLE **Table) {
    // The live table is handed out, not a copy. Priorities the code under test writes stay in it
    // from one boot to the next until a test resets them.
    FakeLegacyBios &Bios = Of(This);
    *HddCount            = 0;
    *Hdd                 = nullptr;
    *BbsCount            = ARRAY_SIZE(Bios.Table);
    *Table               = Bios.Table;
    return Bios.InfoResult;
  }
  static EFI_STATUS EFIAPI CheckPciRom(EFI_LEGACY_BIOS_PROTOCOL *, EFI_HANDLE, VOID **, UINTN *, UINTN *) {
    // No PCI function yields a legacy ROM image here, so the code under test has to manage without
    // one.
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI LegacyBoot(EFI_LEGACY_BIOS_PROTOCOL *This, BBS_BBS_DEVICE_PATH *Path, UINT32, VOID *) {
    FakeLegacyBios &Bios = Of(This);
    Bios.Boots++;
    // A snapshot of the latest boot alone: the table may be changed afterwards without touching
    // what was recorded.
    Bios.Priorities.clear();
    for (const BBS_TABLE &Entry : Bios.Table) {
      Bios.Priorities.push_back(Entry.BootPriority);
    }
    // The path is copied as bytes because the option that owns it may be freed before the test
    // compares it.
    Bios.BootedPath = Of(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path));
    return EFI_SUCCESS;
  }
  // Inside this struct the name Of hides the fixture's function, so this overload passes device
  // paths on to it.
  static Bytes Of(const EFI_DEVICE_PATH_PROTOCOL *Path) { return Fixture::Of(Path); }
};

/// A PCI function with a location and a device path.
struct FakePci {
  EFI_PCI_IO_PROTOCOL Protocol{}; // first
  // The bus is reported by GetLocation but does not show in the path, which is the root plus
  // device and function. Nic, on bus 2, has the path of device 0 directly below the root, so an
  // entry for it has to be matched by location.
  UINTN               Bus, Device, Function;
  Bytes               Path;
  EFI_HANDLE          Handle = nullptr;

  FakePci(UINTN AtBus, UINTN AtDevice, UINTN AtFunction)
      : Bus(AtBus), Device(AtDevice), Function(AtFunction),
        Path(PciRoot() + Pci(static_cast<UINT8>(AtDevice), static_cast<UINT8>(AtFunction)) + End()) {
    Protocol.GetLocation = GetLocation;
    // The handle database now points into this object, so it must not be moved or copied while the
    // handle is in use.
    Handle               = PathHandle(Path, &gEfiPciIoProtocolGuid, &Protocol);
  }
  static EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device,
                                       UINTN *Function) {
    auto &Pci = *reinterpret_cast<FakePci *>(This);
    *Segment  = 0;
    *Bus      = Pci.Bus;
    *Device   = Pci.Device;
    *Function = Pci.Function;
    return EFI_SUCCESS;
  }
};

/// A drive behind a controller: its path, DiskInfo of a kind, and BlockIo over sectors in memory.
struct FakeDrive;
// BlockIo cannot come first in FakeDrive as well, since DiskInfo has that place. This wrapper puts
// it at offset zero of its own struct and leads back to the drive through a pointer.
struct DriveBlockIo {
  EFI_BLOCK_IO_PROTOCOL Protocol{}; // first
  FakeDrive            *Drive = nullptr;
};

struct FakeDrive {
  // Inquiry casts this pointer straight to FakeDrive.
  EFI_DISK_INFO_PROTOCOL   Info{}; // first
  DriveBlockIo             Block;
  // A second name for the protocol inside Block. In a copied FakeDrive it would still refer to the
  // original, so drives are built in place.
  EFI_BLOCK_IO_PROTOCOL   &BlockIo = Block.Protocol;
  EFI_BLOCK_IO_MEDIA       Media{};
  UINT8                    InquiryType = 0;
  // Content by block address. A block that is not in the map reads as "no media", which is how a
  // drive without a disc is played although MediaPresent is set.
  std::map<EFI_LBA, Bytes> Sectors;
  Bytes                    Path;
  EFI_HANDLE               Handle = nullptr;

  FakeDrive(const Bytes &DrivePath, const EFI_GUID &Interface, bool Removable, UINT32 BlockSize = 512)
      : Path(DrivePath) {
    Block.Drive          = this;
    Info.Interface       = Interface;
    Info.Inquiry         = Inquiry;
    BlockIo.Media        = &Media;
    BlockIo.ReadBlocks   = Read;
    Media.RemovableMedia = Removable;
    Media.MediaPresent   = TRUE;
    Media.BlockSize      = BlockSize;
    Handle               = PathHandle(Path, &gEfiDiskInfoProtocolGuid, &Info);
    // Added to the handle that already carries DiskInfo, so both protocols and the path describe
    // one device.
    Boot::Install(gEfiBlockIoProtocolGuid, &BlockIo, Handle);
  }
  static FakeDrive &OfBlockIo(EFI_BLOCK_IO_PROTOCOL *This) { return *reinterpret_cast<DriveBlockIo *>(This)->Drive; }
  static EFI_STATUS EFIAPI Inquiry(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size) {
    auto &Drive                   = *reinterpret_cast<FakeDrive *>(This);
    // Byte 0 of inquiry data is the peripheral device type, the one field a test chooses here. The
    // fake asks for room for the 36 bytes of standard inquiry data but fills in no others.
    static_cast<UINT8 *>(Data)[0] = Drive.InquiryType;
    return *Size >= 36 ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
  }
  static EFI_STATUS EFIAPI Read(EFI_BLOCK_IO_PROTOCOL *This, UINT32, EFI_LBA Lba, UINTN Size, VOID *Buffer) {
    FakeDrive &Drive = OfBlockIo(This);
    auto       Found = Drive.Sectors.find(Lba);
    if (Found == Drive.Sectors.end()) {
      return EFI_NO_MEDIA;
    }
    // Clearing first pads a stored sector that is shorter than the read; a longer one is cut to
    // the size asked for. A read over several blocks gets the first block's content and zeros
    // after it.
    std::memset(Buffer, 0, Size);
    std::memcpy(Buffer, Found->second.data(), std::min<size_t>(Size, Found->second.size()));
    return EFI_SUCCESS;
  }
  /// A bootable El Torito disc: the boot record at 17 names a catalog with a bootable initial entry.
  void InsertBootableDisc() {
    Bytes Record(2048, 0);
    std::memcpy(Record.data() + 1, "CD001", 5);
    std::memcpy(Record.data() + 7, "EL TORITO SPECIFICATION", 23);
    // The boot record holds the catalog's block address from byte 0x47 in little-endian order, so
    // 40 here has to agree with the key used for Catalog below.
    Record[0x47] = 40;
    Bytes Catalog(2048, 0);
    // The catalog opens with a 32-byte validation entry: header ID 1 at the start and the key
    // bytes 0x55, 0xAA at its end. The initial entry follows at byte 32, where 0x88 means bootable
    // and 0 means not.
    Catalog[0]  = 1;
    Catalog[30] = 0x55;
    Catalog[31] = 0xAA;
    Catalog[32] = 0x88;
    Sectors[17] = Record;
    Sectors[40] = Catalog;
  }
};

// The drive that the entry made by SataDisk stands for. The two belong together: a change to the
// port or the controller here needs the matching change there, or the entry no longer leads to
// this path.
const Bytes AhciSata3 = PciRoot() + Pci(0x17, 0) + Sata(3, 0xFFFF, 0) + End();

// The base for all tests here: a BIOS with an empty table and three PCI functions. The functions
// install themselves when the fixture object is built, which is before SetUp runs.
class LegacyTest : public BootTest {
protected:
  LowMemory      Low;
  FakeLegacyBios Bios;
  FakePci        Ahci{0, 0x17, 0};
  FakePci        Xhci{0, 0x14, 0};
  FakePci        Nic{2, 0, 0};
  EFI_HANDLE     BiosHandle = nullptr;

  void SetUp() override {
    BootTest::SetUp();
    // The library holds on to a copy of the legacy order between calls. It is dropped before and
    // after each test so that one test's order cannot reach the next.
    Bm::ForgetLegacyOrderCopy();
    // A fatal failure in SetUp keeps the test body from running, so Put is not reached with a null
    // base.
    ASSERT_NE(Low.Base, nullptr) << "real-mode memory could not be mapped";
    BiosHandle = Boot::Install(gEfiLegacyBiosProtocolGuid, &Bios.Protocol);
  }
  void TearDown() override {
    Bm::ForgetLegacyOrderCopy();
    BootTest::TearDown();
  }

  // Fills a slot from scratch and returns a reference into the live table, so later changes
  // through it are seen by the BIOS. Hardware fields not passed in, such as Class and the IBV
  // values, are zero and must be set by the caller.
  BBS_TABLE &Entry(UINT16 Index, UINT16 DeviceType, UINTN Device, UINTN Function, const std::string &Mfg = "",
                   const std::string &Desc = "", UINTN Bus = 0) {
    BBS_TABLE &Slot   = Bios.Table[Index];
    Slot              = {};
    Slot.BootPriority = Bm::BbsPriority::Unprioritized;
    Slot.Bus          = static_cast<UINT32>(Bus);
    Slot.Device       = static_cast<UINT32>(Device);
    Slot.Function     = static_cast<UINT32>(Function);
    Slot.DeviceType   = DeviceType;
    // An empty string leaves segment and offset at zero, which is how an entry says that it has no
    // such text.
    if (!Mfg.empty()) {
      Slot.MfgStringSegment = LowSegment;
      Slot.MfgStringOffset  = Low.Put(Mfg);
    }
    if (!Desc.empty()) {
      Slot.DescStringSegment = LowSegment;
      Slot.DescStringOffset  = Low.Put(Desc);
    }
    return Slot;
  }
  BBS_TABLE &SataDisk(UINT16 Index) {
    BBS_TABLE &Slot = Entry(Index, Bm::BbsType::HardDisk, 0x17, 0, "ACME", "Disk 1");
    Slot.IBV1       = 0x13;
    Slot.IBV2       = 0xFFFF;
    return Slot;
  }
  void Forget(UINT16 Index) {
    Bios.Table[Index]              = {};
    // The cleared slot needs its priority set again, because the zero left by the line above would
    // rank it first.
    Bios.Table[Index].BootPriority = Bm::BbsPriority::Ignore;
  }
};

// Reads the option back from its variable, so it shows what was stored and not what some caller
// still holds. The bytes are copied into the result before the guard frees the option.
Bytes StoredOptionalData(UINT16 Number) {
  BootManagerLoadOption Option{};
  // A function that returns a value cannot use ASSERT_EQ, so a failed read is noted and the
  // function goes on.
  EXPECT_EQ(GetBootOptionByNumber(Number, &Option), EFI_SUCCESS);
  LoadOptionGuard Guard(Option);
  return Bytes(Option.OptionalData, Option.OptionalData + Option.OptionalDataSize);
}

TEST_F(LegacyTest, SataDiskGetsOneOptionThatKeepsItsNumberWhenItMoves) {
  FakeDrive Disk(AhciSata3, gEfiDiskInfoAhciInterfaceGuid, false);
  SataDisk(2);

  EXPECT_EQ(LegacyBmRefreshAllBootOption(), EFI_SUCCESS);

  // The first 2 is the BBS device type for a hard disk. The {2, 0} in the optional data below is
  // the table index as a 16-bit little-endian number. Manufacturer and description are joined by a
  // colon and a space.
  const Bytes Path = Bbs(2, "ACME: Disk 1") + PciRoot() + Pci(0x17, 0) + Sata(3, 0xFFFF, 0) + End();
  EXPECT_EQ(Variables::Get(u"Boot0000", gEfiGlobalVariableGuid),
            LoadOption(LOAD_OPTION_ACTIVE, u"ACME: Disk 1", Path, Bytes{2, 0}, true, TrailerBits::DeviceClassOther));
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{0});
  EXPECT_EQ(LegacyBmRefreshAllBootOption(), EFI_SUCCESS);
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{0}) << "a second refresh adds nothing";

  // The same drive now appears in slot 5 instead of 2. The refresh must recognise it and rewrite
  // the index in Boot0000 from {2, 0} to {5, 0} rather than add a Boot0001.
  Forget(2);
  SataDisk(5);
  EXPECT_EQ(LegacyBmRefreshAllBootOption(), EFI_SUCCESS);
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{0});
  EXPECT_EQ(StoredOptionalData(0), (Bytes{5, 0}));
  EXPECT_FALSE(Variables::Get(u"Boot0001", gEfiGlobalVariableGuid).has_value());

  // Booting it: its entry goes first, also when BootNext lists it a second time.
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, Bytes{1, 0, 0, 0, 1, 1});
  SetRecord(u"QZ_UefiBootOrder", OrderRecord{{}, {}, true}.ToBytes());
  SetRecord(u"QZ_LegacyBootOrder", OrderRecord{{}, {}, true}.ToBytes());
  // BootNext names the very option that is booted below. Its entry must be placed once, at
  // priority 0, and keep that place when BootNext is gone through.
  Variables::Set(u"BootNext", gEfiGlobalVariableGuid, Order({0}));
  BootManagerLoadOption Option{};
  ASSERT_EQ(GetBootOptionByNumber(0, &Option), EFI_SUCCESS);
  LoadOptionGuard Guard(Option);
  // Entry leaves the slot unprioritized, so "ignore" is written over it afterwards. No fake drive
  // stands behind this entry.
  Entry(3, Bm::BbsType::CdRom, 0x17, 0).BootPriority = Bm::BbsPriority::Ignore; // an empty drive
  EXPECT_EQ(LegacyBmBoot(&Option), EFI_SUCCESS);
  EXPECT_EQ(Option.Status, EFI_SUCCESS);
  ASSERT_EQ(Bios.Boots, 1u);
  EXPECT_EQ(Bios.Priorities[5], 0);
  EXPECT_EQ(Bios.Priorities[3], Bm::BbsPriority::DoNotBoot) << "an empty CD drive, even one marked ignore";
  EXPECT_EQ(Bios.Priorities[2], Bm::BbsPriority::Ignore);
  // The path did not change with the slot: its 2 is the device type, and the index lives in the
  // optional data.
  EXPECT_EQ(Bios.BootedPath, Path);
}

// A drive the legacy BIOS lists twice: the first entry that holds the option's device decides, here the earlier,
// so the option moves there and the later entry gets an option of its own.
TEST_F(LegacyTest, TheFirstEntryOfADeviceListedTwiceTakesItsOption) {
  FakeDrive Disk(AhciSata3, gEfiDiskInfoAhciInterfaceGuid, false);
  SataDisk(5);
  EXPECT_EQ(LegacyBmRefreshAllBootOption(), EFI_SUCCESS);
  EXPECT_EQ(StoredOptionalData(0), (Bytes{5, 0}));

  // Slot 5 stays filled, so two entries lead to one drive. Slot 3 comes first in the table and
  // takes option 0, whose index goes from 5 to 3; slot 5 is then left without an option and gets
  // number 1.
  SataDisk(3);
  EXPECT_EQ(LegacyBmRefreshAllBootOption(), EFI_SUCCESS);
  EXPECT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{0, 1}));
  EXPECT_EQ(StoredOptionalData(0), (Bytes{3, 0}));
  EXPECT_EQ(StoredOptionalData(1), (Bytes{5, 0}));
}

TEST_F(LegacyTest, DescriptionsAndHardwarePaths) {
  // No fake drive is installed in this test, so a hardware path ends at the controller or in a
  // generic node.
  Entry(6, Bm::BbsType::HardDisk, 0x17, 0);             // no strings
  Entry(19, 5, 0x14, 0, "USB", "");                     // manufacturer only
  // Device 0x14 is the USB controller. With no drive to be found behind it the expected path has a
  // USB node of 0xFF values, and with one string there is no colon in the description.
  Entry(22, Bm::BbsType::Network, 0, 0, "", "iPXE", 2); // description only
  Entry(23, 0x80, 0x17, 0, std::string(70, 'M'), "X");  // cut
  // None of the fixture's PCI functions is at 0x1F, so the entry has no hardware path and must not
  // get an option.
  Entry(24, 0x80, 0x1F, 0, "Gone", "Device");           // no such device

  EXPECT_EQ(LegacyBmRefreshAllBootOption(), EFI_SUCCESS);

  struct Expect {
    UINT16         Index;
    std::u16string Description;
    Bytes          Hardware;
    UINT32         Trailer;
  };
  // In order of table index, which is also the order in which the options get their numbers, from
  // 0 to 3.
  const Expect Expected[] = {
      {6, u"Harddisk", PciRoot() + Pci(0x17, 0), TrailerBits::DeviceClassOther},
      {19, u"USB", PciRoot() + Pci(0x14, 0) + Usb(0xFF, 0xFF), TrailerBits::DeviceClassOther},
      {22, u"iPXE", PciRoot() + Pci(0, 0) + Node(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, Bytes(23, 0)),
       TrailerBits::DeviceClassOther},
      // 59 characters of each string at most, and 60 in all.
      {23, std::u16string(59, u'M') + u":", PciRoot() + Pci(0x17, 0), TrailerBits::DeviceClassOther},
  };
  ASSERT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{0, 1, 2, 3})) << "the entry without hardware has none";
  for (UINT16 Number = 0; Number < 4; Number++) {
    const Expect &Want = Expected[Number];
    SCOPED_TRACE(Want.Index);
    std::string  Ascii(Want.Description.begin(), Want.Description.end());
    // The BBS node repeats the entry's own device type, so it is taken from the table rather than
    // listed again.
    const UINT16 Type = Bios.Table[Want.Index].DeviceType;
    EXPECT_EQ(Variables::Get(BootName(Number), gEfiGlobalVariableGuid),
              LoadOption(LOAD_OPTION_ACTIVE, Want.Description, Bbs(Type, Ascii) + Want.Hardware + End(),
                         Bytes{static_cast<UINT8>(Want.Index), 0}, true, Want.Trailer));
  }
}

TEST_F(LegacyTest, OptionsWhoseEntryIsGoneLeaveUnlessKept) {
  FakeDrive Disk(AhciSata3, gEfiDiskInfoAhciInterfaceGuid, false);
  SataDisk(2);
  // Same controller as the SATA disk, but without its IBV values: a separate entry, which becomes
  // option 1.
  Entry(4, Bm::BbsType::HardDisk, 0x17, 0, "Spare", "");
  ASSERT_EQ(LegacyBmRefreshAllBootOption(), EFI_SUCCESS);
  ASSERT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{0, 1}));
  // Option 1 is kept whatever happens to its device; a UEFI option and a damaged variable are not the layer's.
  auto Kept = *Variables::Get(u"Boot0001", gEfiGlobalVariableGuid);
  // The flag bits of the trailer start eight bytes before the end of the variable, and Keep lies
  // in their lowest byte, so one byte is enough to change.
  Kept[Kept.size() - 8] |= TrailerBits::Keep;
  SetBootOption(1, Kept);
  SetBootOption(2, LoadOption(1, u"UEFI disk", PciRoot() + Pci(0x17, 0) + Sata(0) + End()));
  // Four attribute bytes are followed by a path length of 0x7FFF, far more than the variable
  // holds, so it cannot be read as an option.
  SetBootOption(3, Bytes{1, 0, 0, 0, 0xFF, 0x7F});
  // Number 9 has no variable behind it. Of the five, 0 loses its entry, 3 cannot be read and 9
  // does not exist, which leaves 1 and 2.
  SetOrder(u"BootOrder", {0, 1, 2, 3, 9});
  SetRecord(u"QZ_LegacyBootOrder", OrderRecord{{{0, true}, {1, true}}, {1, 2}}.ToBytes());

  Forget(2);
  Forget(4);
  // The result tells whether an entry gave an option, not whether the clean-up worked: the checks
  // below show that it was done all the same.
  EXPECT_EQ(LegacyBmRefreshAllBootOption(), EFI_NOT_FOUND) << "no entry gave an option";

  // The damaged variable survives the fix-up; the option list read after it drops it from BootOrder.
  EXPECT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{1, 2}));
  EXPECT_TRUE(Variables::Get(u"Boot0003", gEfiGlobalVariableGuid).has_value());
  EXPECT_FALSE(Variables::Get(u"Boot0000", gEfiGlobalVariableGuid).has_value());
  EXPECT_EQ(Variables::Get(u"Boot0001", gEfiGlobalVariableGuid), Kept);
  // The platform's record is cleaned along with BootOrder: option 0 goes, and option 1 moves up to
  // the first place with position 1.
  PlatformBootOrderRecord Record = GetRecord(u"QZ_LegacyBootOrder");
  UINT16                  Count = Record.Count, First = Record.OptionNumber[0];
  EXPECT_EQ(Count, 1);
  EXPECT_EQ(First, 1);
  EXPECT_EQ(Record.Position[0], 1);
}

TEST_F(LegacyTest, KeptOptionTakesTheNewDescriptionOfItsDevice) {
  FakeDrive Disk(AhciSata3, gEfiDiskInfoAhciInterfaceGuid, false);
  SataDisk(2);
  ASSERT_EQ(LegacyBmRefreshAllBootOption(), EFI_SUCCESS);
  auto Kept = *Variables::Get(u"Boot0000", gEfiGlobalVariableGuid);
  Kept[Kept.size() - 8] |= TrailerBits::Keep;
  SetBootOption(0, Kept);

  // Nothing but the text changes; slot, type and hardware stay the same, so the entry still
  // belongs to option 0.
  Bios.Table[2].DescStringOffset = Low.Put("Disk 2");
  EXPECT_EQ(LegacyBmRefreshAllBootOption(), EFI_SUCCESS);

  // Keep protects an option from removal but not from updates: no second option is made for the
  // renamed disk.
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{0});
  BootManagerLoadOption Option{};
  ASSERT_EQ(GetBootOptionByNumber(0, &Option), EFI_SUCCESS);
  LoadOptionGuard Guard(Option);
  EXPECT_EQ(Text(Option.Description), "ACME: Disk 2");
  EXPECT_TRUE(Bm::IsBbsPath(Option.FilePath));
}

/// A legacy option as a variable: BBS node of a type, the hardware path, the index and the trailer bits.
Bytes LegacyVariable(UINT16 Index, UINT16 DeviceType, UINT32 Trailer, const Bytes &Hardware) {
  return LoadOption(LOAD_OPTION_ACTIVE, u"Legacy", Bbs(DeviceType, "Legacy") + Hardware + End(),
                    Bytes{static_cast<UINT8>(Index), 0}, true, Trailer);
}

TEST_F(LegacyTest, BootedGroupComesFirstThenTheRestInOrder) {
  // The group number starts at bit 11 of the trailer bits: 5 gives 0x2800 for one group, 6 gives
  // 0x3000 for the other.
  constexpr UINT32 GroupG = TrailerBits::Keep | (5u << 11);
  constexpr UINT32 GroupH = TrailerBits::Keep | (6u << 11);
  // All entries share one controller and type, so just the index in the optional data ties an
  // option to its entry.
  for (UINT16 Index : {1, 2, 3, 4, 6}) {
    Entry(Index, Bm::BbsType::HardDisk, 0x17, 0);
  }
  const Bytes Hardware = PciRoot() + Pci(0x17, 0);
  SetBootOption(0, LegacyVariable(1, Bm::BbsType::HardDisk, GroupG, Hardware));
  SetBootOption(1, LegacyVariable(4, Bm::BbsType::HardDisk, TrailerBits::DeviceClassOther, Hardware));
  SetBootOption(2, LegacyVariable(2, Bm::BbsType::HardDisk, GroupG, Hardware));
  SetBootOption(3, LegacyVariable(3, Bm::BbsType::HardDisk, GroupG | TrailerBits::Frozen, Hardware));
  SetBootOption(4, LegacyVariable(6, Bm::BbsType::HardDisk, GroupH, Hardware));
  SetBootOption(5, Bytes{1, 0, 0, 0, 0xFF, 0x7F}); // damaged, skipped
  // In this order the options name entries 1, 4, none, 2, 3 and 6. Entry 1 is booted and gets 0,
  // entry 2 shares its group and gets 1. Then the order is followed from the start: entry 4 gets
  // 2, the damaged option is skipped, entry 2 is already placed, and entry 3 gets 3.
  SetOrder(u"BootOrder", {0, 1, 5, 2, 3, 4});
  Entry(7, Bm::BbsType::HardDisk, 0x17, 0);
  // Option 4, which names entry 6, is switched off in this record, so that entry is barred instead
  // of getting the next number.
  SetRecord(u"QZ_LegacyBootOrder", OrderRecord{{{4, false}}, {1}}.ToBytes());

  BootManagerLoadOption Option{};
  ASSERT_EQ(GetBootOptionByNumber(0, &Option), EFI_SUCCESS);
  LoadOptionGuard Guard(Option);
  EXPECT_EQ(LegacyBmBoot(&Option), EFI_SUCCESS);

  ASSERT_EQ(Bios.Boots, 1u);
  EXPECT_EQ(Bios.Priorities[1], 0) << "the booted option";
  EXPECT_EQ(Bios.Priorities[2], 1) << "its group follows at once";
  EXPECT_EQ(Bios.Priorities[4], 2) << "then BootOrder";
  EXPECT_EQ(Bios.Priorities[3], 3) << "a frozen option joins no group";
  EXPECT_EQ(Bios.Priorities[6], Bm::BbsPriority::DoNotBoot) << "disabled in the legacy boot-order record";
  EXPECT_EQ(Bios.Priorities[7], Bm::BbsPriority::Unprioritized) << "no option names it";
}

TEST_F(LegacyTest, LegacyBootRefusals) {
  const Bytes Hardware = PciRoot() + Pci(0x17, 0);
  Entry(2, Bm::BbsType::HardDisk, 0x17, 0);
  struct Case {
    const char *What;
    Bytes       Variable;
    EFI_STATUS  Expected;
  };
  // One byte is too short for the 16-bit index; a CD-ROM option does not fit the hard disk in slot
  // 2; and index 40 lies outside the 29 entries and must be caught before the table is read.
  const Case Cases[] = {
      {"no index in the optional data",
       LoadOption(1, u"Legacy", Bbs(2, "Legacy") + Hardware + End(), Bytes{2}, true, 16), EFI_NOT_FOUND},
      {"another device type than the entry's", LegacyVariable(2, Bm::BbsType::CdRom, 16, Hardware), EFI_NOT_FOUND},
      {"an index beyond the table", LegacyVariable(40, Bm::BbsType::HardDisk, 16, Hardware), EFI_NOT_FOUND},
  };
  for (const Case &Given : Cases) {
    SCOPED_TRACE(Given.What);
    SetBootOption(0, Given.Variable);
    SetOrder(u"BootOrder", {0});
    BootManagerLoadOption Option{};
    ASSERT_EQ(GetBootOptionByNumber(0, &Option), EFI_SUCCESS);
    LoadOptionGuard Guard(Option);
    EXPECT_EQ(LegacyBmBoot(&Option), Given.Expected);
    // The result is also stored in the option, where a caller of the boot routine finds it.
    EXPECT_EQ(Option.Status, Given.Expected);
  }
  // All refusals come before the BIOS is called, so no boot was attempted.
  EXPECT_EQ(Bios.Boots, 0u);

  Boot::Uninstall(BiosHandle, gEfiLegacyBiosProtocolGuid, &Bios.Protocol);
  BootManagerLoadOption Option{};
  ASSERT_EQ(GetBootOptionByNumber(0, &Option), EFI_SUCCESS);
  LoadOptionGuard Guard(Option);
  // Boot0000 still holds the last case, with index 40, which gave "not found" while the BIOS was
  // there. The different result shows that the protocol is looked for before the index is checked.
  EXPECT_EQ(LegacyBmBoot(&Option), EFI_UNSUPPORTED);
  EXPECT_EQ(LegacyBmRefreshAllBootOption(), EFI_NOT_FOUND);
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{0}) << "without a legacy BIOS nothing changes";
}

TEST_F(LegacyTest, UsbOpticalEntryNeedsABootableDisc) {
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, Bytes{1, 0, 0, 0, 1, 1});
  SetRecord(u"QZ_UefiBootOrder", OrderRecord{{}, {}, true}.ToBytes());
  SetRecord(u"QZ_LegacyBootOrder", OrderRecord{{}, {}, true}.ToBytes());
  // Behind the USB controller that entry 18 points to, removable and with the 2048-byte blocks of
  // a disc. It has no sectors yet and so counts as empty.
  FakeDrive Drive(PciRoot() + Pci(0x14, 0) + Usb(2) + End(), gEfiDiskInfoUsbInterfaceGuid, true, 2048);
  Drive.InquiryType = 5;
  Entry(18, 5, 0x14, 0);
  const Bytes Hardware = PciRoot() + Pci(0x17, 0);
  // The option that is booted belongs to this hard disk. No option names entry 18, so its priority
  // shows the outcome of the disc check alone.
  Entry(2, Bm::BbsType::HardDisk, 0x17, 0);
  SetBootOption(0, LegacyVariable(2, Bm::BbsType::HardDisk, 16, Hardware));
  SetOrder(u"BootOrder", {0});
  BootManagerLoadOption Option{};
  ASSERT_EQ(GetBootOptionByNumber(0, &Option), EFI_SUCCESS);
  LoadOptionGuard Guard(Option);

  EXPECT_EQ(LegacyBmBoot(&Option), EFI_SUCCESS);
  EXPECT_EQ(Bios.Priorities[18], Bm::BbsPriority::DoNotBoot) << "no disc";
  // The priorities stay in the BIOS's table; each attempt here starts from a fresh table entry.
  Drive.InsertBootableDisc();
  // The disc is now readable and its catalog valid; just the boot indicator of the initial entry
  // says no.
  Drive.Sectors[40][32]       = 0x00;
  Bios.Table[18].BootPriority = Bm::BbsPriority::Unprioritized;
  EXPECT_EQ(LegacyBmBoot(&Option), EFI_SUCCESS);
  EXPECT_EQ(Bios.Priorities[18], Bm::BbsPriority::DoNotBoot) << "a disc whose initial entry does not boot";
  Drive.Sectors[40][32]       = 0x88;
  Bios.Table[18].BootPriority = Bm::BbsPriority::Unprioritized;
  EXPECT_EQ(LegacyBmBoot(&Option), EFI_SUCCESS);
  // With a bootable disc the entry keeps the priority it had: the check bars entries and does not
  // rank them.
  EXPECT_EQ(Bios.Priorities[18], Bm::BbsPriority::Unprioritized);
  // The last byte alone differs from the value set at the start, and with it USB storage boot is
  // off.
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, Bytes{1, 0, 0, 0, 1, 0});
  // The earlier boots have already read the settings; unless these are released, the changed
  // variable would not be noticed.
  FreeBootOrderSettings();
  Bios.Table[18].BootPriority = Bm::BbsPriority::Unprioritized;
  EXPECT_EQ(LegacyBmBoot(&Option), EFI_SUCCESS);
  // The bootable disc is still in the drive, so the switch by itself bars the entry.
  EXPECT_EQ(Bios.Priorities[18], Bm::BbsPriority::DoNotBoot) << "USB storage boot off";
}

} // namespace

namespace {

TEST_F(LegacyTest, AddInCardTakesItsNewSlotAndKeptGroupOptionsAreRestoredOrDropped) {
  // Bus 2, device 0 is the place of the fixture's Nic, which gives the card its hardware path.
  Entry(21, 0x80, 0, 0, "RAID", "Array", 2);
  ASSERT_EQ(LegacyBmRefreshAllBootOption(), EFI_SUCCESS);
  ASSERT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{0});
  const Bytes Hardware = PciRoot() + Pci(0, 0);
  // Differs from the stored Boot0001 in index and trailer bits, so the test can tell which of the
  // two is there afterwards.
  const Bytes Restored = LegacyVariable(25, 0x80, TrailerBits::Keep | TrailerBits::DeviceClassOther, Hardware);
  SetBootOption(1, LegacyVariable(24, 0x80, TrailerBits::Keep, Hardware));
  // A saved copy lies under the setup GUID, with the option number written in eight digits instead
  // of four.
  Variables::Set(u"Boot00000001", gSetupVariableGuid, Restored);
  Bytes Inactive = LegacyVariable(26, 0x80, TrailerBits::Keep, Hardware);
  // The attributes are the first four bytes in little-endian order, so clearing byte 0 clears the
  // active bit.
  Inactive[0]    = 0; // not LOAD_OPTION_ACTIVE
  SetBootOption(2, Inactive);
  SetOrder(u"BootOrder", {0, 1, 2});

  Forget(21);
  // Type, strings and PCI location match the entry just removed; the slot alone is new, and the
  // option's index should follow it.
  Entry(23, 0x80, 0, 0, "RAID", "Array", 2);
  EXPECT_EQ(LegacyBmRefreshAllBootOption(), EFI_SUCCESS);

  EXPECT_EQ(StoredOptionalData(0), (Bytes{23, 0})) << "same card, new slot, same number";
  // Neither index 24 nor 25 has a filled entry. The kept option is therefore replaced by its copy
  // byte for byte, and not rebuilt from the table.
  EXPECT_EQ(Variables::Get(u"Boot0001", gEfiGlobalVariableGuid), Restored);
  EXPECT_FALSE(Variables::Get(u"Boot00000001", gSetupVariableGuid).has_value()) << "the copy is used up";
  // Keep alone does not save this one: it is inactive and has no copy to be restored from.
  EXPECT_FALSE(Variables::Get(u"Boot0002", gEfiGlobalVariableGuid).has_value());
  EXPECT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{0, 1}));
}

} // namespace

namespace {

// The replacement below is a plain function and cannot capture anything, so the real service is
// kept in a global.
EFI_GET_VARIABLE  gStoreGetVariable = nullptr;
// Fails for BootOrder alone and passes other names on, so the options themselves can still be
// read.
EFI_STATUS EFIAPI BootOrderUnreadable(CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size, VOID *Data) {
  if (StrCmp(Name, u"BootOrder"_s) == 0) {
    // A device error, unlike "not found", does not mean that the list is absent. Code that took it
    // for an empty list would overwrite the stored order.
    return EFI_DEVICE_ERROR;
  }
  return gStoreGetVariable(Name, Guid, Attributes, Size, Data);
}

TEST_F(LegacyTest, UnreadableBootOrderIsNeverWrittenBackEmpty) {
  SetBootOption(0, LoadOption(1, u"UEFI disk", PciRoot() + Pci(0x17, 0) + Sata(0) + End()));
  SetOrder(u"BootOrder", {0});
  gStoreGetVariable = gRT->GetVariable;
  // The real service has to be saved before this line, or the replacement would end up calling
  // itself.
  gRT->GetVariable  = BootOrderUnreadable;
  EXPECT_EQ(LegacyBmFixBootOrder(nullptr, 0), EFI_DEVICE_ERROR);
  // Put back before the order is read again. The check above is not fatal, so this line is reached
  // even when it fails.
  gRT->GetVariable = gStoreGetVariable;
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{0});
}

} // namespace

namespace {

Bytes NvmeNamespace(UINT32 Id) {
  Bytes Body;
  Put32(Body, Id);
  // With the 4-byte ID this makes a body of 12 bytes.
  Body.resize(Body.size() + 8, 0); // EUI-64
  return Node(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, Body);
}

TEST_F(LegacyTest, NvmeEntryIsFoundByItsNamespaceOnItsController) {
  FakePci    Controller(0, 0x1D, 0);
  FakeDrive  First(PciRoot() + Pci(0x1D, 0) + NvmeNamespace(1) + End(), gEfiDiskInfoNvmeInterfaceGuid, false);
  FakeDrive  Second(PciRoot() + Pci(0x1D, 0) + NvmeNamespace(2) + End(), gEfiDiskInfoNvmeInterfaceGuid, false);
  // A decoy with the wanted namespace number on another controller. A search by number alone could
  // pick it; First, in turn, would be picked by a search that looked at the controller alone.
  FakeDrive  Elsewhere(PciRoot() + Pci(0x17, 0) + NvmeNamespace(2) + End(), gEfiDiskInfoNvmeInterfaceGuid, false);
  BBS_TABLE &Slot = Entry(8, Bm::BbsType::HardDisk, 0x1D, 0, "NVMe", "");
  // PCI class 1 with subclass 8 is non-volatile memory storage, which marks the entry as an NVMe
  // one.
  Slot.Class      = 0x01;
  Slot.SubClass   = 0x08;
  // For such an entry this field holds the namespace ID: 2 leads to Second, whose path the option
  // must carry.
  Slot.IBV2       = 2;

  EXPECT_EQ(LegacyBmRefreshAllBootOption(), EFI_SUCCESS);
  EXPECT_EQ(Variables::Get(u"Boot0000", gEfiGlobalVariableGuid),
            LoadOption(LOAD_OPTION_ACTIVE, u"NVMe",
                       Bbs(2, "NVMe") + PciRoot() + Pci(0x1D, 0) + NvmeNamespace(2) + End(), Bytes{8, 0}, true,
                       TrailerBits::DeviceClassOther));

  // Slot refers to the table itself, so the change is what the next refresh sees. The option was
  // made without Keep and does not outlive its entry.
  Slot.IBV2 = 3; // no such namespace: the entry gets no option, and the fix-up drops the old one
  EXPECT_EQ(LegacyBmRefreshAllBootOption(), EFI_NOT_FOUND);
  EXPECT_FALSE(Variables::Get(u"Boot0000", gEfiGlobalVariableGuid).has_value());
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{});
}

} // namespace

namespace {

TEST_F(LegacyTest, BootRoutineHandsALegacyOptionToTheLegacyLayer) {
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, Bytes{1, 0, 0, 0, 1, 1});
  SetRecord(u"QZ_UefiBootOrder", OrderRecord{{}, {}, true}.ToBytes());
  SetRecord(u"QZ_LegacyBootOrder", OrderRecord{{}, {}, true}.ToBytes());
  FakeDrive Disk(AhciSata3, gEfiDiskInfoAhciInterfaceGuid, false);
  SataDisk(2);
  ASSERT_EQ(LegacyBmRefreshAllBootOption(), EFI_SUCCESS);
  BootManagerLoadOption Option{};
  ASSERT_EQ(GetBootOptionByNumber(0, &Option), EFI_SUCCESS);
  LoadOptionGuard Guard(Option);
  // The hook is a global that outlasts the test, so its old value is put back right after the
  // call, before an assertion can leave the function.
  auto            Saved = gBmLegacyBootHook;
  gBmLegacyBootHook     = LegacyBmBoot;

  // Returns nothing; the outcome of the legacy boot comes back in the option's status.
  EfiBootManagerBoot(&Option);
  gBmLegacyBootHook = Saved;

  EXPECT_EQ(Option.Status, EFI_SUCCESS);
  ASSERT_EQ(Bios.Boots, 1u);
  EXPECT_EQ(Bios.Priorities[2], 0);
  // The boot routine records which option it is starting in BootCurrent for legacy options too.
  EXPECT_EQ(Variables::Get(u"BootCurrent", gEfiGlobalVariableGuid), Order({0}));
}

} // namespace

// The boot-option refresh: options for the devices present, stale ones out of BootOrder, partition short forms kept
// through refreshes, the platform's hook and its excluded descriptions.
#include "BootFixtures.h"

extern "C" {
#include <Protocol/BootEnumerationHook.h>
#include <Protocol/DiskInfo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/PlatformBdsHook.h>
}

using namespace Fixture;
namespace Variables = Qz::Host::Variables;

extern "C" EFI_GUID gAutoCreateBootOptionGuid;
extern "C" EFI_GUID gFastBootOverrideProtocolGuid;

namespace {

/// ATA identify data behind a DiskInfo interface.
struct IdentifyAnswer {
  EFI_DISK_INFO_PROTOCOL DiskInfo; // first, so that the interface pointer is the answer
  UINT8                  Identify[512];

  // Copies 512 bytes without looking at the size passed in, so the caller's buffer must hold at
  // least that much.
  static EFI_STATUS EFIAPI Answer(EFI_DISK_INFO_PROTOCOL *This, VOID *Buffer, UINT32 *Size) {
    std::memcpy(Buffer, reinterpret_cast<IdentifyAnswer *>(This)->Identify, 512);
    *Size = 512;
    return EFI_SUCCESS;
  }
};

/// A block device with a model name (through DiskInfo) and its medium.
struct FakeBlockDevice {
  EFI_BLOCK_IO_PROTOCOL BlockIo{};
  EFI_BLOCK_IO_MEDIA    Media{};
  IdentifyAnswer        Info{};
  Bytes                 Path;
  EFI_HANDLE            Handle = nullptr;

  // Installs interfaces that point into this object, so it must not move while its handle is in
  // use. Nothing is uninstalled on destruction: a test that destroys a device and goes on must
  // take its protocols off the handle first, as the removed-stick test does.
  FakeBlockDevice(Bytes DevicePath, const std::string &Model, bool Removable, bool Partition = false)
      : Path(std::move(DevicePath)) {
    BlockIo.Media          = &Media;
    Media.RemovableMedia   = Removable;
    Media.LogicalPartition = Partition;
    Media.BlockSize        = 512;
    Handle                 = PathHandle(Path, &gEfiBlockIoProtocolGuid, &BlockIo);
    // Without a model there is no DiskInfo on the handle, so a description has to come from
    // elsewhere, such as the USB device.
    if (!Model.empty()) {
      std::string Padded = Model;
      // ATA identify data holds the model as 40 characters padded with spaces, from byte 54 on,
      // with the two bytes of each 16-bit word swapped. "TEST" is stored as "ETTS". A longer model
      // is cut to 40.
      Padded.resize(40, ' ');
      for (size_t Index = 0; Index < 40; Index += 2) {
        Info.Identify[54 + Index]     = static_cast<UINT8>(Padded[Index + 1]);
        Info.Identify[54 + Index + 1] = static_cast<UINT8>(Padded[Index]);
      }
      Info.DiskInfo.Interface = gEfiDiskInfoAhciInterfaceGuid;
      Info.DiskInfo.Identify  = IdentifyAnswer::Answer;
      Qz::Host::Boot::Install(gEfiDiskInfoProtocolGuid, &Info.DiskInfo, Handle);
    }
  }
};

Bytes Guid(const EFI_GUID &Value) {
  auto *Start = reinterpret_cast<const UINT8 *>(&Value);
  return Bytes(Start, Start + sizeof Value);
}

class RefreshTest : public BootTest {
protected:
  // The counter is static and survives from test to test, so it is cleared here. The override
  // protocol has no interface: being installed is all the refresh needs, and
  // NothingHappensWithoutTheOverride takes it away again.
  void SetUp() override {
    BootTest::SetUp();
    gBmLegacyRefreshHook = CountLegacyRefresh;
    LegacyRefreshes      = 0;
    Override             = Qz::Host::Boot::Install(gFastBootOverrideProtocolGuid, nullptr);
  }
  void TearDown() override {
    // The hook is a global that outlives the fixture, so it is cleared to keep other suites from
    // calling into this one.
    gBmLegacyRefreshHook = nullptr;
    BootTest::TearDown();
  }
  // Static because the hook is a plain function pointer. Its EFI_NOT_FOUND is what a full refresh
  // returns in the tests below.
  static EFI_STATUS CountLegacyRefresh() {
    LegacyRefreshes++;
    return EFI_NOT_FOUND;
  }
  static inline unsigned LegacyRefreshes = 0;
  EFI_HANDLE             Override        = nullptr;
};

const Bytes DiskPath = PciRoot() + Pci(0x17, 0) + Sata(0) + End();
const Bytes StickPath =
    PciRoot() + Pci(0x14, 0) + Usb(2) + Node(MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP, {0}) + End();

TEST_F(RefreshTest, FreshStoreGetsOneOptionForTheDisk) {
  FakeBlockDevice Disk(DiskPath, "TEST DISK", false);
  EXPECT_EQ(EfiBootManagerRefreshAllBootOption(), EFI_NOT_FOUND); // the legacy refresh's answer
  EXPECT_EQ(LegacyRefreshes, 1U);
  auto Stored = Variables::Get(u"Boot0000", gEfiGlobalVariableGuid);
  ASSERT_TRUE(Stored);
  // These are fixed bytes beside the comparison with LoadOption, so a change made to both the
  // helper and the firmware's stored format still shows up.
  Bytes Trailer{0x10, 0, 0, 0, 0x49, 0x53, 0x5A, 0x51};
  EXPECT_EQ(*Stored, LoadOption(LOAD_OPTION_ACTIVE, u"TEST DISK ", DiskPath, Guid(gAutoCreateBootOptionGuid), true,
                                TrailerBits::DeviceClassOther));
  EXPECT_EQ(Bytes(Stored->end() - 8, Stored->end()), Trailer);
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{0});

  // A second refresh must recognise its own option and add no Boot0001.
  EfiBootManagerRefreshAllBootOption();
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{0});
  EXPECT_FALSE(Variables::Get(u"Boot0001", gEfiGlobalVariableGuid));
}

TEST_F(RefreshTest, NothingHappensWithoutTheOverride) {
  FakeBlockDevice Disk(DiskPath, "TEST DISK", false);
  Qz::Host::Boot::Uninstall(Override, gFastBootOverrideProtocolGuid, nullptr);
  EXPECT_EQ(EfiBootManagerRefreshAllBootOption(), EFI_NOT_FOUND);
  EXPECT_FALSE(Variables::Get(u"Boot0000", gEfiGlobalVariableGuid));
  // The status is the same as for a full refresh, so only the missing variable and this count
  // prove that nothing ran.
  EXPECT_EQ(LegacyRefreshes, 0U);
}

// Follows one stick through arrival, removal and return. It first gets number 0 ahead of the disk.
// On removal it leaves BootOrder while its variable stays, and on return it takes number 0 again
// but goes to the end of the order.
TEST_F(RefreshTest, RemovedStickLeavesBootOrderAndComesBackOnce) {
  FakeBlockDevice Disk(DiskPath, "TEST DISK", false);
  auto            Stick = std::make_unique<FakeBlockDevice>(StickPath, "", true);
  FakeUsbDevice   Usb(0x0781, 0x5567, 0, 0);
  Usb.Strings[1]            = u"SanDisk";
  // This is the stick's path without the logical-unit node, so the USB interface sits on the
  // parent of the block device. The namespace is spelled out because the local Usb hides the
  // function.
  const Bytes UsbDevicePath = PciRoot() + Pci(0x14, 0) + Fixture::Usb(2) + End();
  EFI_HANDLE  UsbHandle     = PathHandle(UsbDevicePath, &gEfiUsbIoProtocolGuid, &Usb.UsbIo);
  EfiBootManagerRefreshAllBootOption();
  // Removable media come first.
  EXPECT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{0, 1}));
  BootManagerLoadOption First{};
  ASSERT_EQ(GetBootOptionByNumber(0, &First), EFI_SUCCESS);
  EXPECT_EQ(Text(First.Description), "SanDisk ");
  EXPECT_EQ(First.TrailerAttributes, TrailerBits::DeviceClassRemovable);
  EfiBootManagerFreeLoadOption(&First);

  // The interfaces point into *Stick, so they must come off the handle before the pointer is given
  // a new object below.
  Qz::Host::Boot::Uninstall(Stick->Handle, gEfiBlockIoProtocolGuid, &Stick->BlockIo);
  Qz::Host::Boot::Uninstall(Stick->Handle, gEfiDevicePathProtocolGuid, const_cast<UINT8 *>(Stick->Path.data()));
  Qz::Host::Boot::Uninstall(UsbHandle, gEfiUsbIoProtocolGuid, &Usb.UsbIo);
  EfiBootManagerRefreshAllBootOption();
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{1});
  EXPECT_TRUE(Variables::Get(u"Boot0000", gEfiGlobalVariableGuid));

  Stick = std::make_unique<FakeBlockDevice>(StickPath, "", true);
  Qz::Host::Boot::Install(gEfiUsbIoProtocolGuid, &Usb.UsbIo, UsbHandle = PathHandle(UsbDevicePath));
  // The refresh runs twice so that a returned stick that gets listed again each time would show
  // up.
  EfiBootManagerRefreshAllBootOption();
  EfiBootManagerRefreshAllBootOption();
  EXPECT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{1, 0}));
}

TEST_F(RefreshTest, TwoShortFormsOnOneDiskBothStay) {
  FakeBlockDevice Disk(DiskPath, "TEST DISK", false);
  // Cuts the 4-byte end node off, so that partition and file nodes can follow the disk's path.
  const Bytes     Base = Bytes(DiskPath.begin(), DiskPath.end() - 4);
  FakeBlockDevice First(Base + Gpt(1, 0xA1) + End(), "", false, true);
  FakeBlockDevice Second(Base + Gpt(2, 0xA2) + End(), "", false, true);
  const Bytes     Grub = FilePath(u"\\EFI\\debian\\grubx64.efi");
  const Bytes     Boot = FilePath(u"\\EFI\\systemd\\systemd-bootx64.efi");
  // The loaders must exist behind the partitions' full paths, since the stored options name only
  // partition and file.
  Qz::Host::Files::Put(Base + Gpt(1, 0xA1) + Grub + End(), Bytes{'M', 'Z'});
  Qz::Host::Files::Put(Base + Gpt(2, 0xA2) + Boot + End(), Bytes{'M', 'Z'});
  SetBootOption(1, LoadOption(LOAD_OPTION_ACTIVE, u"debian", Gpt(1, 0xA1) + Grub + End()));
  SetBootOption(2, LoadOption(LOAD_OPTION_ACTIVE, u"systemd", Gpt(2, 0xA2) + Boot + End()));
  SetOrder(u"BootOrder", {1, 2});
  // The same option listed twice through BootNext is handled once.
  Variables::Set(u"BootNext", gEfiGlobalVariableGuid, Order({2}));

  // Several rounds are needed, as an option may survive one refresh and be dropped by the next
  // when it is taken for a duplicate.
  for (int Refresh = 0; Refresh < 3; Refresh++) {
    SCOPED_TRACE(Refresh);
    EfiBootManagerRefreshAllBootOption();
    std::vector<UINT16> Order = GetOrder(u"BootOrder");
    EXPECT_NE(std::find(Order.begin(), Order.end(), 1), Order.end());
    EXPECT_NE(std::find(Order.begin(), Order.end(), 2), Order.end());
  }
  // The order is unchanged, which also shows that the disk got no entry of its own beside the two
  // short forms.
  EXPECT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{1, 2}));
}

// No block device exists here, so the partition cannot be found. The variable itself is deleted,
// whereas the option of a removed stick only leaves BootOrder.
TEST_F(RefreshTest, GonePartitionTakesItsShortFormAway) {
  SetBootOption(3, LoadOption(LOAD_OPTION_ACTIVE, u"old", Gpt(1, 0xEE) + FilePath(u"\\a.efi") + End()));
  SetOrder(u"BootOrder", {3});
  EfiBootManagerRefreshAllBootOption();
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{});
  EXPECT_FALSE(Variables::Get(u"Boot0003", gEfiGlobalVariableGuid));
}

BOOLEAN mVetoed = FALSE;
/// Keeps the first device it is asked about out, and says nothing about the others.
EFI_STATUS EFIAPI VetoFirst(EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN *Keep) {
  // Later calls leave *Keep as the caller set it. This exposes a caller that sets the flag once
  // and not before each device: the first veto would then carry over to the rest.
  if (!mVetoed) {
    mVetoed = TRUE;
    *Keep   = FALSE;
  }
  return EFI_SUCCESS;
}

TEST_F(RefreshTest, HookVetoCountsForOneDeviceOnly) {
  FakeBlockDevice                Disk(DiskPath, "TEST DISK", false);
  FakeBlockDevice                Other(PciRoot() + Pci(0x17, 0) + Sata(1) + End(), "OTHER DISK", false);
  BOOT_ENUMERATION_HOOK_PROTOCOL Hook{VetoFirst};
  // The flag is a global, so it is cleared in case the test runs more than once in a process.
  mVetoed = FALSE;
  Qz::Host::Boot::Install(gBootEnumerationHookProtocolGuid, &Hook);
  EfiBootManagerRefreshAllBootOption();
  // One device is vetoed and the other still gets an option, numbered 0 because the vetoed one
  // used no number.
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{0});
  BootManagerLoadOption Option{};
  ASSERT_EQ(GetBootOptionByNumber(0, &Option), EFI_SUCCESS);
  EXPECT_EQ(Text(Option.Description), "OTHER DISK ");
  EfiBootManagerFreeLoadOption(&Option);
}

TEST_F(RefreshTest, ExcludedDescriptionsAreLeftAlone) {
  // An auto-created option of a device that is gone, whose description the platform excludes.
  SetBootOption(4, LoadOption(LOAD_OPTION_ACTIVE, u"Recovery", StickPath, Guid(gAutoCreateBootOptionGuid)));
  // Same missing device and same kind of option as number 4, so the description alone decides that
  // this one leaves the order.
  SetBootOption(5, LoadOption(LOAD_OPTION_ACTIVE, u"Gone", StickPath, Guid(gAutoCreateBootOptionGuid)));
  SetOrder(u"BootOrder", {4, 5});
  CHAR16                         *Names[] = {u"Recovery"_s};
  PlatformBdsExcludedDescriptions Excluded{Names, 1};
  auto                            Record = std::make_unique<PlatformBdsHookRecord>();
  Record->ExcludedDescriptions           = &Excluded;
  Qz::Host::Boot::Install(gPlatformBdsHookProtocolGuid, Record.get());
  EfiBootManagerRefreshAllBootOption();
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{4});
}

// The option is matched to the disk by its path, although the model name has changed. Number,
// position and trailer bits stay, only the description is rewritten, and no second option appears.
TEST_F(RefreshTest, KeptOptionTakesTheNewModelName) {
  FakeBlockDevice Disk(DiskPath, "TEST DISK 2.0", false);
  const UINT32    Kept = TrailerBits::Keep | TrailerBits::DeviceClassOther;
  SetBootOption(
      3, LoadOption(LOAD_OPTION_ACTIVE, u"TEST DISK 1.0", DiskPath, Guid(gAutoCreateBootOptionGuid), true, Kept));
  SetOrder(u"BootOrder", {3});
  EfiBootManagerRefreshAllBootOption();
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{3});
  EXPECT_EQ(Variables::Get(u"Boot0003", gEfiGlobalVariableGuid),
            LoadOption(LOAD_OPTION_ACTIVE, u"TEST DISK 2.0 ", DiskPath, Guid(gAutoCreateBootOptionGuid), true, Kept));
}

// With the Frozen bit the stored bytes must not change at all. The option then does not count as
// the disk's own, so a new one is made under the free number 0 and placed behind it.
TEST_F(RefreshTest, FrozenDescriptionStaysAndTheDiskGetsItsOwnOption) {
  FakeBlockDevice Disk(DiskPath, "TEST DISK 2.0", false);
  const UINT32    Frozen = TrailerBits::Keep | TrailerBits::Frozen | TrailerBits::DeviceClassOther;
  const Bytes     Stored =
      LoadOption(LOAD_OPTION_ACTIVE, u"My disk", DiskPath, Guid(gAutoCreateBootOptionGuid), true, Frozen);
  SetBootOption(3, Stored);
  SetOrder(u"BootOrder", {3});
  EfiBootManagerRefreshAllBootOption();
  EXPECT_EQ(Variables::Get(u"Boot0003", gEfiGlobalVariableGuid), Stored);
  EXPECT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{3, 0}));
}

TEST_F(RefreshTest, KeptOptionOfAMissingDeviceIsRestoredFromItsCopy) {
  const UINT32 Kept = TrailerBits::Keep | TrailerBits::DeviceClassOther;
  const Bytes  Current =
      LoadOption(LOAD_OPTION_ACTIVE, u"Rewritten", StickPath, {}, true, Kept | TrailerBits::Rewritten);
  const Bytes Original = LoadOption(LOAD_OPTION_ACTIVE, u"Original", StickPath, {}, true, Kept);
  SetBootOption(5, Current);
  // The copy is kept under the setup GUID with eight digits in its name, for the option with the
  // same number in four digits.
  Variables::Set(u"Boot00000005", gSetupVariableGuid, Original);
  // An inactive kept option of a missing device only leaves BootOrder.
  SetBootOption(6, LoadOption(0, u"Off", StickPath, {}, true, Kept));
  SetOrder(u"BootOrder", {5, 6});
  EfiBootManagerRefreshAllBootOption();
  // The original bytes are back, without the Rewritten bit, and the copy is deleted since it has
  // done its work. The active option keeps its place in BootOrder even though its device is
  // missing.
  EXPECT_EQ(Variables::Get(u"Boot0005", gEfiGlobalVariableGuid), Original);
  EXPECT_FALSE(Variables::Get(u"Boot00000005", gSetupVariableGuid));
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{5});
  EXPECT_TRUE(Variables::Get(u"Boot0006", gEfiGlobalVariableGuid));
}

// The copy may be deleted only after the original has been written back. If a failed write were
// ignored, the original description would be lost for good.
TEST_F(RefreshTest, FailedRestoreKeepsTheCopy) {
  const UINT32 Kept = TrailerBits::Keep | TrailerBits::DeviceClassOther;
  SetBootOption(5, LoadOption(LOAD_OPTION_ACTIVE, u"Rewritten", StickPath, {}, true, Kept));
  const Bytes Original = LoadOption(LOAD_OPTION_ACTIVE, u"Original", StickPath, {}, true, Kept);
  Variables::Set(u"Boot00000005", gSetupVariableGuid, Original);
  SetOrder(u"BootOrder", {5});
  // Writes fail only during the refresh: the setup above has to succeed first, and the failure is
  // lifted again before the results are read.
  Variables::FailWrites(EFI_WRITE_PROTECTED);
  EfiBootManagerRefreshAllBootOption();
  Variables::FailWrites(EFI_SUCCESS);
  EXPECT_EQ(Variables::Get(u"Boot00000005", gSetupVariableGuid), Original);
  EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{5});
}

TEST_F(RefreshTest, NetworkDevicesOnlyWithNetworkBoot) {
  // Only the first byte differs between the two settings in this test: 1 lets the network device
  // in, 0 keeps it out.
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, Bytes{1, 0, 0, 0, 1, 1});
  const Bytes NetPath  = PciRoot() + Pci(0x1F, 6) + Mac() + Ipv4() + End();
  int         LoadFile = 0;
  PathHandle(NetPath, &gEfiLoadFileProtocolGuid, &LoadFile);
  UINTN                  Count   = 0;
  BootManagerLoadOption *Options = BmEnumerateBootOptions(&Count);
  ASSERT_EQ(Count, 1U);
  EXPECT_EQ(Text(Options[0].Description), "IPV4 Network");
  EXPECT_EQ(Options[0].TrailerAttributes, 0U);
  EfiBootManagerFreeLoadOptions(Options, Count);

  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, Bytes{0, 0, 0, 0, 1, 1});
  // With nothing to list the result is null and Count is set to 0, so the 1 left from the first
  // call must not survive.
  EXPECT_EQ(BmEnumerateBootOptions(&Count), nullptr);
  EXPECT_EQ(Count, 0U);
}

TEST_F(RefreshTest, NetworkDescriptionNamesTheControllerInAt99Characters) {
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, Bytes{1, 0, 0, 0, 1, 1});
  FakeDriver  Driver(std::u16string(u"Intel(R) Ethernet Connection ") + std::u16string(80, u'x'));
  int         PciIo = 0, Mac = 0, LoadFile = 0;
  const Bytes NicPath = PciRoot() + Pci(0x1F, 6) + End();
  const Bytes MacPath = PciRoot() + Pci(0x1F, 6) + Fixture::Mac() + End();
  const Bytes NetPath = PciRoot() + Pci(0x1F, 6) + Fixture::Mac() + Ipv4() + End();
  EFI_HANDLE  Nic     = PathHandle(NicPath, &gEfiPciIoProtocolGuid, &PciIo);
  // Any GUID will do: the parent only needs a protocol that the driver can open on behalf of its
  // child.
  EFI_GUID    MacGuid = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EFI_HANDLE  Parent  = PathHandle(MacPath, &MacGuid, &Mac);
  EFI_HANDLE  Boot    = PathHandle(NetPath, &gEfiLoadFileProtocolGuid, &LoadFile);
  VOID       *Opened  = nullptr;
  // These two calls record what a started network driver leaves behind: it manages the PCI device,
  // and it has the boot handle as a child of the MAC handle. The description needs such records to
  // get from the boot handle to a driver that can name the controller.
  gBS->OpenProtocol(Nic, &gEfiPciIoProtocolGuid, &Opened, Driver.Handle, Nic, EFI_OPEN_PROTOCOL_BY_DRIVER);
  gBS->OpenProtocol(Parent, &MacGuid, &Opened, Driver.Handle, Boot, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  Driver.Controller = Parent;
  Driver.Child      = Boot;

  UINTN                  Count   = 0;
  BootManagerLoadOption *Options = BmEnumerateBootOptions(&Count);
  ASSERT_EQ(Count, 1U);
  std::string Expected = "IPV4 Network - Intel(R) Ethernet Connection " + std::string(80, 'x');
  // The whole text would be 15 + 29 + 80 = 124 characters. Cut at 99, it keeps the full prefix and
  // 55 of the 80 x's.
  EXPECT_EQ(Text(Options[0].Description), Expected.substr(0, 99));
  EfiBootManagerFreeLoadOptions(Options, Count);
}

} // namespace

// What an operating system's boot-option tool writes: a short form for a loader on the disk, outside BootOrder,
// reached through BootNext. Neither it nor the disk's own option may be lost.
TEST_F(RefreshTest, ShortFormOutsideBootOrderStaysBesideTheDisksOption) {
  FakeBlockDevice Disk(DiskPath, "TEST DISK", false);
  // This first refresh gives the disk its Boot0000 before the foreign option exists, so number 1
  // is free for it.
  EfiBootManagerRefreshAllBootOption();
  ASSERT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{0});
  const Bytes     Base = Bytes(DiskPath.begin(), DiskPath.end() - 4);
  FakeBlockDevice Esp(Base + Gpt(1, 0xA1) + End(), "", false, true);
  const Bytes     Loader = FilePath(u"\\EFI\\qz\\TestLoader.efi");
  Qz::Host::Files::Put(Base + Gpt(1, 0xA1) + Loader + End(), Bytes{'M', 'Z'});
  const Bytes Created = LoadOption(LOAD_OPTION_ACTIVE, u"Interop test loader", Gpt(1, 0xA1) + Loader + End());
  SetBootOption(1, Created);
  Variables::Set(u"BootNext", gEfiGlobalVariableGuid, Order({1}));

  for (int Refresh = 0; Refresh < 2; Refresh++) {
    SCOPED_TRACE(Refresh);
    EfiBootManagerRefreshAllBootOption();
    EXPECT_TRUE(Variables::Get(u"Boot0000", gEfiGlobalVariableGuid));
    EXPECT_EQ(Variables::Get(u"Boot0001", gEfiGlobalVariableGuid), Created);
    // The short form keeps its variable unchanged but is not pulled into BootOrder, and it does
    // not replace the disk's own entry there. The second round checks that this state is stable.
    EXPECT_EQ(GetOrder(u"BootOrder"), std::vector<UINT16>{0});
  }
}

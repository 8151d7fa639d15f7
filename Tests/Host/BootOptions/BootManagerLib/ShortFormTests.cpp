// Short-form paths: partitions by signature and the "HDDP" cache, USB devices by class and serial number, and the
// resolution of an option's path to the image it names.
#include "BootFixtures.h"
#include "PciIo.h"

using namespace Fixture;
namespace Variables = Qz::Host::Variables;

// Runs the boot manager's path code against a faked platform: fixtures publish handles with device
// paths, USB and PCI devices, variables and files, and the tests compare whole paths byte for
// byte. The match functions are tried on their own first; expansion and image loading then go
// through the published handles and the cache variable. BmExpandPartitionDevicePath and
// BmGetLoadOptionBuffer replace the caller's path through a pointer, so those tests start from a
// pool copy and free what comes back. Handles, variables and files must be in place before the
// call under test, since their state decides the outcome.
extern "C" EFI_GUID gHddDevicePathVariableGuid;

namespace {

// Gives a path without an end node, so that callers can append a partition or file node and then
// close it with End(). The port is what tells one disk from another.
Bytes DiskOn(UINT16 Port) {
  return PciRoot() + Pci(0x17, 0) + Sata(Port);
}

TEST(PartitionMatchTest, SignaturesAndPartitionNumbers) {
  struct Case {
    const char *What;
    Bytes       Partition;
    Bytes       ShortForm;
    bool        Matches;
  };
  // A GPT signature names one partition, so a differing partition number does not matter. The
  // MBR-against-GPT case uses 0x34 on both sides (the low byte of 0x1234), so the kind of
  // signature has to count too. The last short form has four bytes of payload, far less than a
  // hard drive node, and must be refused by its length rather than read past its end.
  const Case Cases[] = {
      {"GPT, same signature", DiskOn(0) + Gpt(1, 0xA1), Gpt(1, 0xA1), true},
      {"GPT, same signature, other partition number", DiskOn(0) + Gpt(2, 0xA1), Gpt(1, 0xA1), true},
      {"GPT, other signature", DiskOn(0) + Gpt(1, 0xA2), Gpt(1, 0xA1), false},
      {"MBR, same disk and partition", DiskOn(0) + Mbr(2, 0x1234), Mbr(2, 0x1234), true},
      // The MBR signature is the disk's: the partition number tells its partitions apart.
      {"MBR, same disk, other partition", DiskOn(0) + Mbr(1, 0x1234), Mbr(2, 0x1234), false},
      {"MBR against GPT", DiskOn(0) + Mbr(1, 0x1234), Gpt(1, 0x34), false},
      {"no partition node", DiskOn(0), Gpt(1, 0xA1), false},
      {"short form cut short", DiskOn(0) + Gpt(1, 0xA1), Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, {1, 0, 0, 0}),
       false},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.What);
    // Named locals keep the bytes alive while the matcher works on pointers into them.
    const Bytes Partition = Each.Partition + End();
    const Bytes ShortForm = Each.ShortForm + End();
    EXPECT_EQ(BmMatchPartitionDevicePathNode(
                  AsPath(Partition), reinterpret_cast<const HARDDRIVE_DEVICE_PATH *>(ShortForm.data())) != FALSE,
              Each.Matches);
  }
}

/// Partitions that are present: each a handle with a path and BlockIo.
struct Partitions {
  std::vector<Bytes> Paths;
  // Stores its own copy before making the handle, because callers pass temporaries. The BlockIo
  // interface is nullptr, so the code under test can look for the protocol but has nothing to call
  // through it.
  void               Add(const Bytes &Path) {
                  Paths.push_back(Path);
                  PathHandle(Paths.back(), &gEfiBlockIoProtocolGuid, nullptr);
  }
  // Room for 32 entries keeps push_back from moving earlier elements, so a reference to
  // Paths.back() given out by Add stays valid. Beyond 32 partitions that no longer holds.
  Partitions() { Paths.reserve(32); }
};

// Joins full partition paths into one multi-instance path: A, B, C become A EndInstance B
// EndInstance C End. An empty list gives no bytes at all, not even an end node.
Bytes Cache(const std::vector<Bytes> &Instances) {
  Bytes Out;
  for (size_t Index = 0; Index < Instances.size(); Index++) {
    Out = Out + Instances[Index] + (Index + 1 < Instances.size() ? EndInstance() : End());
  }
  return Out;
}

// An empty optional means that the variable does not exist, which lets a test tell a deleted cache
// from a stored one.
std::optional<Bytes> StoredCache() {
  return Variables::Get(u"HDDP", gHddDevicePathVariableGuid);
}

TEST(PartitionCacheTest, HitMovesTheInstanceToTheFront) {
  const Bytes First  = DiskOn(0) + Gpt(1, 0x11);
  const Bytes Second = DiskOn(1) + Gpt(1, 0x22);
  const Bytes Third  = DiskOn(2) + Gpt(3, 0x33);
  Variables::Set(u"HDDP", gHddDevicePathVariableGuid, Cache({First, Second, Third}));
  Partitions Present;
  // Only the third cached partition has a handle, and it is also the one whose signature the short
  // form carries.
  Present.Add(Third + End());

  const Bytes               ShortForm = Gpt(3, 0x33) + FilePath(u"\\EFI\\debian\\grubx64.efi") + End();
  EFI_DEVICE_PATH_PROTOCOL *Path =
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(ShortForm.size(), ShortForm.data()));
  BmExpandPartitionDevicePath(&Path);
  ASSERT_NE(Path, nullptr);
  EXPECT_EQ(Of(Path), Third + FilePath(u"\\EFI\\debian\\grubx64.efi") + End());
  FreePool(Path);
  // The instance that was hit goes first and the others keep their order: {First, Second, Third}
  // becomes {Third, First, Second}.
  EXPECT_EQ(StoredCache(), Cache({Third, First, Second}));
  // Found in the cache: nothing else was connected.
  EXPECT_EQ(Qz::Host::Dxe::Dispatches(), 0U);
}

TEST(PartitionCacheTest, MissGoesThroughEveryPartitionAndKeepsTwelve) {
  std::vector<Bytes> Old;
  // Fills the cache with twelve instances, signatures 1 to 12 on ports 0 to 11. None of them is
  // the 0x77 asked for below, so the cache cannot answer.
  for (UINT16 Port = 0; Port < 12; Port++) {
    Old.push_back(DiskOn(Port) + Gpt(1, static_cast<UINT8>(Port + 1)));
  }
  Variables::Set(u"HDDP", gHddDevicePathVariableGuid, Cache(Old));
  Partitions  Present;
  const Bytes New = DiskOn(20) + Gpt(1, 0x77);
  // The partition that does not match is published first, so the search has to go on past it.
  Present.Add(DiskOn(21) + Gpt(1, 0x78) + End());
  Present.Add(New + End());

  const Bytes               ShortForm = Gpt(1, 0x77) + End();
  EFI_DEVICE_PATH_PROTOCOL *Path =
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(ShortForm.size(), ShortForm.data()));
  BmExpandPartitionDevicePath(&Path);
  ASSERT_NE(Path, nullptr);
  EXPECT_EQ(Of(Path), New + End());
  FreePool(Path);
  // One new instance in front and the first eleven old ones make twelve; the last old one, port 11
  // with signature 12, drops out.
  std::vector<Bytes> Expected{New};
  Expected.insert(Expected.end(), Old.begin(), Old.begin() + 11);
  EXPECT_EQ(StoredCache(), Cache(Expected));
  EXPECT_EQ(Qz::Host::Dxe::Dispatches(), 1U); // the search connected everything first
  EXPECT_EQ(Variables::AttributesOf(u"HDDP", gHddDevicePathVariableGuid), Variables::NvBsRt);
}

TEST(PartitionCacheTest, DamagedCacheIsDeletedAndNothingFoundGivesNull) {
  // The second node claims a length of 0, less than its own four-byte header, so a walk that
  // trusted it would never move on.
  Variables::Set(u"HDDP", gHddDevicePathVariableGuid, DiskOn(0) + Bytes{4, 1, 0, 0} + End());
  const Bytes               ShortForm = Gpt(1, 0x77) + End();
  EFI_DEVICE_PATH_PROTOCOL *Path =
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(ShortForm.size(), ShortForm.data()));
  BmExpandPartitionDevicePath(&Path);
  EXPECT_EQ(Path, nullptr);
  // No partition is published, so there is nothing to write back after the damaged value is
  // dropped.
  EXPECT_FALSE(StoredCache());
}

TEST(PartitionCacheTest, FailedCacheWriteStillExpands) {
  Partitions  Present;
  const Bytes Partition = DiskOn(0) + Gpt(1, 0x55);
  Present.Add(Partition + End());
  Variables::FailWrites(EFI_OUT_OF_RESOURCES);
  // This variant leaves its input alone and returns a new pool path, so a temporary will do as the
  // argument. The cache is an aid only: the refused write must not cost the caller the expansion.
  EFI_DEVICE_PATH_PROTOCOL *Expanded = BmExpandHardDriveShortForm(AsPath(Gpt(1, 0x55) + End()));
  ASSERT_NE(Expanded, nullptr);
  EXPECT_EQ(Of(Expanded), Partition + End());
  FreePool(Expanded);
  // A full path starts at the PCI root, not at a hard drive node, so it is no short form and gives
  // null.
  EXPECT_EQ(BmExpandHardDriveShortForm(AsPath(Partition + End())), nullptr);
}

TEST(UsbShortFormTest, SerialNumberMatchesTheEndOfTheDeviceSerial) {
  FakeUsbDevice Stick(0x0781, 0x5567, 0, 0);
  Stick.Strings[3] = u"4C530001230405115232";
  struct Case {
    const char *What;
    Bytes       Node;
    bool        Matches;
  };
  // The node's serial is compared with the tail of the device's 20 characters: "05115232" is its
  // last eight, and a closing NUL is not counted. 21 characters cannot fit and must fail before
  // any offset is formed. The cases for another interface and another vendor use "5232", a tail
  // that does match, so the one differing field decides them.
  const Case Cases[] = {
      {"whole serial", UsbWwid(0, 0x0781, 0x5567, u"4C530001230405115232", false), true},
      {"serial ending in NUL", UsbWwid(0, 0x0781, 0x5567, u"05115232", true), true},
      {"other serial", UsbWwid(0, 0x0781, 0x5567, u"05115233", true), false},
      {"serial longer than the device's", UsbWwid(0, 0x0781, 0x5567, u"X4C530001230405115232", false), false},
      {"other interface", UsbWwid(1, 0x0781, 0x5567, u"5232", false), false},
      {"other vendor", UsbWwid(0, 0x0782, 0x5567, u"5232", false), false},
      {"node shorter than its fixed part", Node(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, {0, 0, 0x81}), false},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.What);
    const Bytes Path = Each.Node + End();
    EXPECT_EQ(BmMatchUsbWwid(&Stick.UsbIo, reinterpret_cast<const USB_WWID_DEVICE_PATH *>(Path.data())) != FALSE,
              Each.Matches);
  }
  // Without a language no serial string can be fetched, so even the matching tail "5232" is
  // refused.
  Stick.Languages.clear();
  const Bytes Path = UsbWwid(0, 0x0781, 0x5567, u"5232", false) + End();
  EXPECT_FALSE(BmMatchUsbWwid(&Stick.UsbIo, reinterpret_cast<const USB_WWID_DEVICE_PATH *>(Path.data())));
}

TEST(UsbShortFormTest, ClassMatchWithWildcards) {
  FakeUsbDevice Stick(0x0781, 0x5567, 0, 0); // class told by the interface: mass storage
  struct Case {
    Bytes Node;
    bool  Matches;
  };
  // 0xFFFF for vendor or product and 0xFF for class, subclass or protocol match anything. Each
  // refused case has a single field that is not a wildcard, so that field alone causes the
  // refusal.
  const Case Cases[] = {
      {UsbClass(0xFFFF, 0xFFFF, 8, 6, 0x50), true},
      {UsbClass(0x0781, 0xFFFF, 0xFF, 0xFF, 0xFF), true},
      {UsbClass(0xFFFF, 0xFFFF, 3, 0xFF, 0xFF), false},
      {UsbClass(0x1234, 0xFFFF, 0xFF, 0xFF, 0xFF), false},
  };
  for (const Case &Each : Cases) {
    const Bytes Path = Each.Node + End();
    EXPECT_EQ(BmMatchUsbClass(&Stick.UsbIo, reinterpret_cast<const USB_CLASS_DEVICE_PATH *>(Path.data())) != FALSE,
              Each.Matches);
  }
}

TEST(UsbShortFormTest, FindsTheDevicesUnderThePrefix) {
  FakeUsbDevice Stick(0x0781, 0x5567, 0, 0), Keyboard(0x046D, 0xC31C, 0, 0);
  Keyboard.Interface.InterfaceClass = 3;
  const Bytes StickPath             = PciRoot() + Pci(0x14, 0) + Usb(1) + End();
  const Bytes KeyboardPath          = PciRoot() + Pci(0x14, 0) + Usb(2) + End();
  PathHandle(StickPath, &gEfiUsbIoProtocolGuid, &Stick.UsbIo);
  PathHandle(KeyboardPath, &gEfiUsbIoProtocolGuid, &Keyboard.UsbIo);
  const Bytes Option = UsbClass(0xFFFF, 0xFFFF, 8, 0xFF, 0xFF) + End();
  UINTN       Count  = 0;
  // The option begins with its USB node, so the prefix before it has size 0. The array of handles
  // comes from the pool and is the caller's to free.
  EFI_HANDLE *Found  = BmFindUsbDevice(AsPath(Option), 0, &Count);
  ASSERT_EQ(Count, 1U);
  EXPECT_EQ(Of(DevicePathFromHandle(Found[0])), StickPath);
  FreePool(Found);
}

TEST(LoadOptionBufferTest, PartitionShortFormResolvesToTheFile) {
  Partitions  Present;
  const Bytes Partition = DiskOn(0) + Gpt(2, 0x42);
  Present.Add(Partition + End());
  const Bytes File = FilePath(u"\\EFI\\debian\\shimx64.efi");
  // The file exists under the full path only, so the load succeeds only if the partition node was
  // expanded first.
  Qz::Host::Files::Put(Partition + File + End(), Bytes{'M', 'Z', 1, 2});

  const Bytes               ShortForm = Gpt(2, 0x42) + File + End();
  EFI_DEVICE_PATH_PROTOCOL *Path =
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(ShortForm.size(), ShortForm.data()));
  UINTN Size  = 0;
  VOID *Image = BmGetLoadOptionBuffer(&Path, &Size);
  ASSERT_NE(Image, nullptr);
  EXPECT_EQ(Size, 4U);
  EXPECT_EQ(Of(Path), Partition + File + End());
  // The cache started out absent and now holds the partition alone, without the file node.
  EXPECT_EQ(StoredCache(), Partition + End());
  FreePool(Image);
  FreePool(Path);
}

TEST(LoadOptionBufferTest, NothingToLoadFreesThePath) {
  const Bytes               Missing = DiskOn(0) + FilePath(u"\\nothing.efi") + End();
  EFI_DEVICE_PATH_PROTOCOL *Path =
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Missing.size(), Missing.data()));
  // A starting value other than 0 shows that the failing call really clears the size. It also
  // frees the path and sets it to null, so nothing is left to free here.
  UINTN Size = 7;
  EXPECT_EQ(BmGetLoadOptionBuffer(&Path, &Size), nullptr);
  EXPECT_EQ(Path, nullptr);
  EXPECT_EQ(Size, 0U);
}

TEST(LoadOptionBufferTest, UsbShortFormTriesTheMatchingDevice) {
  FakeUsbDevice Stick(0x0781, 0x5567, 0, 0);
  Stick.Strings[3]      = u"AA55";
  const Bytes StickPath = PciRoot() + Pci(0x14, 0) + Usb(4) + End();
  PathHandle(StickPath, &gEfiUsbIoProtocolGuid, &Stick.UsbIo);
  const Bytes File = FilePath(u"\\EFI\\BOOT\\BOOTX64.EFI");
  // The nodes are spelled out again because StickPath already ends in an end node, and anything
  // appended after that would not belong to the path.
  Qz::Host::Files::Put(PciRoot() + Pci(0x14, 0) + Usb(4) + File + End(), Bytes{'M', 'Z'});

  const Bytes               ShortForm = UsbWwid(0, 0x0781, 0x5567, u"AA55", false) + File + End();
  EFI_DEVICE_PATH_PROTOCOL *Path =
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(ShortForm.size(), ShortForm.data()));
  UINTN Size  = 0;
  VOID *Image = BmGetLoadOptionBuffer(&Path, &Size);
  ASSERT_NE(Image, nullptr);
  EXPECT_EQ(Size, 2U);
  EXPECT_EQ(Of(Path), PciRoot() + Pci(0x14, 0) + Usb(4) + File + End());
  FreePool(Image);
  FreePool(Path);
}

TEST(UsbShortFormTest, ConnectsOnlyUsbHostControllers) {
  Qz::Host::PciDevice Xhci(PCI_CLASS_SERIAL, PCI_CLASS_SERIAL_USB, 0x30), Ahci(PCI_CLASS_MASS_STORAGE, 6, 1);
  EFI_HANDLE          XhciHandle = Xhci.Install();
  Ahci.Install();
  const Bytes ShortForm = UsbClass(0xFFFF, 0xFFFF, 8, 0xFF, 0xFF) + End();
  EXPECT_EQ(BmConnectUsbShortFormDevicePath(AsPath(ShortForm)), EFI_SUCCESS);
  // The SATA controller must not appear among the connect calls, and the USB one is connected
  // without its children.
  ASSERT_EQ(Qz::Host::Boot::Connected().size(), 1U);
  EXPECT_EQ(Qz::Host::Boot::Connected()[0].Controller, XhciHandle);
  EXPECT_FALSE(Qz::Host::Boot::Connected()[0].Recursive);

  // A plain USB port node is neither a class nor a serial number short form, so it is refused.
  // Below, the failure of the only USB controller becomes the result of the call.
  EXPECT_EQ(BmConnectUsbShortFormDevicePath(AsPath(Usb(1) + End())), EFI_INVALID_PARAMETER);
  Qz::Host::Boot::SetConnectResult(XhciHandle, EFI_NOT_FOUND);
  EXPECT_EQ(BmConnectUsbShortFormDevicePath(AsPath(ShortForm)), EFI_NOT_FOUND);
}

TEST(BlockIoHandleTest, FoundForFullPathsAndShortForms) {
  Partitions  Present;
  const Bytes Partition = DiskOn(0) + Gpt(1, 0x31);
  Present.Add(Partition + End());
  const Bytes Full      = Partition + FilePath(u"\\EFI\\x.efi") + End();
  const Bytes ShortForm = Gpt(1, 0x31) + FilePath(u"\\EFI\\x.efi") + End();
  // The BBS node in front makes this a legacy option, which gives no handle even though a present
  // partition follows it.
  const Bytes Legacy    = Bbs(2) + Partition + End();
  for (const Bytes *Path : {&Full, &ShortForm}) {
    BootManagerLoadOption Option{};
    ASSERT_EQ(EfiBootManagerInitializeLoadOption(&Option, 1, 0, 1, u"D"_s, AsPath(*Path), nullptr, 0), EFI_SUCCESS);
    EXPECT_NE(BmGetBlockIoHandle(&Option), nullptr);
    EfiBootManagerFreeLoadOption(&Option);
    // Empties the cache after each round, so that no lookup is answered by what an earlier one
    // stored.
    Variables::Set(u"HDDP", gHddDevicePathVariableGuid, {});
  }
  BootManagerLoadOption Option{};
  ASSERT_EQ(EfiBootManagerInitializeLoadOption(&Option, 1, 0, 1, u"D"_s, AsPath(Legacy), nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(BmGetBlockIoHandle(&Option), nullptr);
  EfiBootManagerFreeLoadOption(&Option);
}

} // namespace

// Descriptions of boot devices: disk models, USB strings, NVMe controller names, the platform's own names and the
// kinds of device a path tells, in the order the handlers are asked.
#include "BootFixtures.h"

extern "C" {
#include <Protocol/DiskInfo.h>
}

using namespace Fixture;

// The platform-name test installs a UTF-16 string as the interface under this GUID; the handler
// for platform names looks it up.
extern "C" EFI_GUID gBootDescriptionProtocolGuid;

namespace {

// Takes ownership of a pool string: the text is copied out before the buffer is freed, so a test
// can compare a description in one expression without leaking it. A null pointer is not freed.
std::string Take(CHAR16 *Text) {
  std::string Result = Fixture::Text(Text);
  if (Text != nullptr) {
    FreePool(Text);
  }
  return Result;
}

TEST(DescriptionTest, ExtraSpacesAreSqueezed) {
  // Leading spaces go, a run inside shrinks to one space, and a run at the end also leaves one. A
  // string of nothing but spaces becomes empty.
  const std::pair<std::u16string, std::string> Cases[] = {
      {u"  TEST   DISK                 ", "TEST DISK "},
      {u"A B", "A B"},
      {u"    ", ""},
      {u"", ""},
  };
  for (const auto &[Given, Expected] : Cases) {
    // The function works in place, so each case is copied from the const table into a buffer it
    // may change.
    std::u16string Text = Given;
    BmEliminateExtraSpaces(reinterpret_cast<CHAR16 *>(Text.data()));
    EXPECT_EQ(Qz::Host::Narrow(reinterpret_cast<CHAR16 *>(Text.data())), Expected);
  }
}

TEST(DescriptionTest, NvmeNameGivesModelThenSerial) {
  // The driver's name has fixed columns: the serial padded to 20 characters, a dash at index 20,
  // the model padded to 40 from index 21, then a dash and the revision. The result swaps model and
  // serial and drops the padding and the revision.
  std::u16string Name = u"S1234";
  Name.resize(20, u' ');
  Name += u"-";
  std::u16string Model = u"ModelX";
  Model.resize(40, u' ');
  Name += Model + u"-1.0";
  EXPECT_EQ(Take(BmNvmeDescriptionFromName(Qz::Host::Wide(Name))), "ModelX-S1234");
  EXPECT_EQ(BmNvmeDescriptionFromName(u"NoDashHere"_s), nullptr);
  // A short name: the serial part is the first characters of the whole name, dash included.
  EXPECT_EQ(Take(BmNvmeDescriptionFromName(u"SN-"_s)), "-SN-");
}

/// A disk that answers identify or inquiry with fixed bytes.
struct FakeDisk {
  // Must stay the first member: Answer gets a pointer to this protocol and casts it to the whole
  // FakeDisk.
  EFI_DISK_INFO_PROTOCOL   DiskInfo{};
  Bytes                    Data;
  static EFI_STATUS EFIAPI Answer(EFI_DISK_INFO_PROTOCOL *This, VOID *Buffer, UINT32 *Size) {
    auto &Disk = *reinterpret_cast<FakeDisk *>(This);
    // A buffer that is too small is refused before a byte is copied; on success the size becomes
    // the number of bytes given.
    if (*Size < Disk.Data.size()) {
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(Buffer, Disk.Data.data(), Disk.Data.size());
    *Size = static_cast<UINT32>(Disk.Data.size());
    return EFI_SUCCESS;
  }
  // Identify and Inquiry share one answer, so the interface GUID alone tells the code under test
  // how to read the bytes.
  FakeDisk(const EFI_GUID &Interface, Bytes Answered) : Data(std::move(Answered)) {
    DiskInfo.Interface = Interface;
    DiskInfo.Identify  = Answer;
    DiskInfo.Inquiry   = Answer;
  }
};

TEST(DescriptionTest, DiskModelFromIdentifyOrInquiry) {
  // The ATA model: two characters to a word, the first in the high byte; padded with spaces.
  Bytes       Identify(512, 0);
  std::string Model = "TEST DISK";
  Model.resize(40, ' ');
  // The model fills bytes 54 to 93. "TE" is stored as 'E' at 54 and 'T' at 55, so a reader that
  // does not swap each pair would get "ETTSD ...".
  for (size_t Index = 0; Index < 40; Index += 2) {
    Identify[54 + Index]     = static_cast<UINT8>(Model[Index + 1]);
    Identify[54 + Index + 1] = static_cast<UINT8>(Model[Index]);
  }
  FakeDisk    Ata(gEfiDiskInfoAhciInterfaceGuid, Identify);
  const Bytes AtaPath   = PciRoot() + Pci(0x1F, 2) + Sata(0) + End();
  EFI_HANDLE  AtaHandle = PathHandle(AtaPath, &gEfiDiskInfoProtocolGuid, &Ata.DiskInfo);
  // The padding up to 40 characters is squeezed to one space, which stays at the end of the
  // description.
  EXPECT_EQ(Take(BmGetDescriptionFromDiskInfo(AtaHandle)), "TEST DISK ");
  EXPECT_EQ(Take(BmGetBootDescription(AtaHandle)), "TEST DISK ");

  // Standard inquiry data has the vendor in 8 bytes at offset 8 and the product in 16 bytes at
  // offset 16. Both are padded with spaces, which shrink to one between the two and one at the
  // end.
  Bytes Inquiry(96, ' ');
  std::memcpy(Inquiry.data() + 8, "QEMU    ", 8);
  std::memcpy(Inquiry.data() + 16, "QEMU HARDDISK   ", 16);
  FakeDisk    Scsi(gEfiDiskInfoScsiInterfaceGuid, Inquiry);
  const Bytes ScsiPath   = PciRoot() + Pci(3, 0) + End();
  EFI_HANDLE  ScsiHandle = PathHandle(ScsiPath, &gEfiDiskInfoProtocolGuid, &Scsi.DiskInfo);
  EXPECT_EQ(Take(BmGetDescriptionFromDiskInfo(ScsiHandle)), "QEMU QEMU HARDDISK ");

  FakeDisk    Nvme(gEfiDiskInfoNvmeInterfaceGuid, Bytes(8, 0));
  const Bytes NvmePath   = PciRoot() + Pci(4, 0) + End();
  EFI_HANDLE  NvmeHandle = PathHandle(NvmePath, &gEfiDiskInfoProtocolGuid, &Nvme.DiskInfo);
  // The fake would answer with eight bytes, yet an NVMe interface gives no description here; that
  // name comes from the controller's driver, as NvmeDiskIsNamedByItsDriver shows.
  EXPECT_EQ(BmGetDescriptionFromDiskInfo(NvmeHandle), nullptr);
}

TEST(DescriptionTest, UsbStringsJoinedBySpaces) {
  FakeUsbDevice Stick(0x0781, 0x5567, 0, 0);
  // The spaces around the first string check the squeezing: none is left in front, one stands
  // between the strings and one remains after the last.
  Stick.Strings[1]       = u"  SanDisk ";
  Stick.Strings[2]       = u"Cruzer";
  const Bytes DevicePath = PciRoot() + Pci(0x14, 0) + Usb(1) + End();
  PathHandle(DevicePath, &gEfiUsbIoProtocolGuid, &Stick.UsbIo);
  // The disk on the stick: a child handle below the USB device.
  const Bytes DiskPath =
      PciRoot() + Pci(0x14, 0) + Usb(1) + Node(MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP, {0}) + End();
  // This handle carries no USB protocol of its own, so the strings can be found only by going up
  // the path to the device.
  EFI_HANDLE Disk = PathHandle(DiskPath);
  EXPECT_EQ(Take(BmGetUsbDescription(Disk)), "SanDisk Cruzer ");

  Stick.Strings[1].clear();
  Stick.Strings[2].clear();
  // With both strings empty the result is null rather than an empty text, which lets
  // BmGetBootDescription go on to the next handler.
  EXPECT_EQ(BmGetUsbDescription(Disk), nullptr);
  // Then the path tells the kind: USB with only a logical unit after it.
  EXPECT_EQ(Take(BmGetBootDescription(Disk)), "USB Device");
}

TEST(DescriptionTest, PlatformNameComesBeforeThePathKind) {
  std::u16string Name   = u"Dock Ethernet";
  const Bytes    Path   = PciRoot() + Pci(0x1C, 0) + Mac() + End();
  // The string buffer itself is the installed interface, so Name has to outlive the lookups. Take
  // frees what comes back, so the description must be a pool copy and not this buffer.
  EFI_HANDLE     Handle = PathHandle(Path, &gBootDescriptionProtocolGuid, Name.data());
  EXPECT_EQ(Take(BmGetBootDescription(Handle)), "Dock Ethernet");
  // Asked directly, the path handler ignores the platform name: a MAC node with no IP node after
  // it is a "Misc Device".
  EXPECT_EQ(Take(BmGetMiscDescription(Handle)), "Misc Device");
}

TEST(DescriptionTest, PathKinds) {
  struct Case {
    Bytes       Path;
    const char *Description;
  };
  Bytes Floppy;
  // The body of an ACPI node is two 32-bit values, the hardware ID and then the unique ID; PNP0604
  // is the ID that makes it a floppy.
  Put32(Floppy, EISA_PNP_ID(0x0604));
  Put32(Floppy, 0);
  // The cases differ in what follows the controller. MAC alone names nothing, an IPv4 node after
  // it gives "IPV4 Network", and a URI node after that turns the answer into "Http".
  const Case Cases[] = {
      {PciRoot() + Pci(0x1F, 6) + Mac() + Ipv4() + End(), "IPV4 Network"},
      {PciRoot() + Pci(0x1F, 6) + Mac() + Node(MESSAGING_DEVICE_PATH, MSG_IPv6_DP, Bytes(56, 0)) + End(),
       "IPV6 Network"},
      {PciRoot() + Pci(0x1F, 6) + Mac() + Ipv4() + Node(MESSAGING_DEVICE_PATH, MSG_URI_DP, {}) + End(), "Http"},
      {PciRoot() + Pci(0x1F, 6) + Mac() + End(), "Misc Device"},
      {PciRoot() + Pci(0x1F, 0) + Node(ACPI_DEVICE_PATH, ACPI_DP, Floppy) + End(), "Floppy"},
      {PciRoot() + Pci(3, 0) + Node(MESSAGING_DEVICE_PATH, MSG_SCSI_DP, {0, 0, 0, 0}) + End(), "SCSI Device"},
      // A messaging node with another after it does not name the device.
      {PciRoot() + Pci(3, 0) + Node(MESSAGING_DEVICE_PATH, MSG_SCSI_DP, {0, 0, 0, 0}) + Ipv4() + End(), "IPV4 Network"},
      // Without BlockIo an ATA or controller path cannot tell fixed from removable.
      {PciRoot() + Pci(0x17, 0) + Sata(0) + End(), "Misc Device"},
      {PciRoot() + Pci(0x17, 0) + Node(HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, {0, 0, 0, 0}) + End(), "Misc Device"},
      {PciRoot() + End(), "Misc Device"},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Description);
    EFI_HANDLE Handle = PathHandle(Each.Path);
    EXPECT_EQ(Take(BmGetMiscDescription(Handle)), Each.Description);
  }
}

TEST(DescriptionTest, RemovableMediaFromBlockIo) {
  EFI_BLOCK_IO_MEDIA    Media{};
  EFI_BLOCK_IO_PROTOCOL BlockIo{};
  BlockIo.Media        = &Media;
  // The local variable hides the fixture function of the same name even in its own initialiser,
  // hence the qualified call.
  const Bytes Sata     = PciRoot() + Pci(0x17, 0) + Fixture::Sata(1) + End();
  EFI_HANDLE  Handle   = PathHandle(Sata, &gEfiBlockIoProtocolGuid, &BlockIo);
  Media.RemovableMedia = TRUE;
  EXPECT_EQ(Take(BmGetMiscDescription(Handle)), "DVD/CDROM");
  // Flipping the flag on the same handle changes the answer, so the media must be read at each
  // call and not remembered.
  Media.RemovableMedia = FALSE;
  EXPECT_EQ(Take(BmGetMiscDescription(Handle)), "Hard Drive");
}

TEST(DescriptionTest, NvmeDiskIsNamedByItsDriver) {
  std::u16string Name = u"S1234";
  Name.resize(20, u' ');
  std::u16string Model = u"ModelX";
  Model.resize(40, u' ');
  FakeDriver  Driver(Name + u"-" + Model + u"-1.0");
  // Just an address to install as the interface; the test makes no call through it.
  int         PciIo          = 0;
  const Bytes ControllerPath = PciRoot() + Pci(0x1D, 0) + Pci(0, 0) + End();
  EFI_HANDLE  Controller     = PathHandle(ControllerPath, &gEfiPciIoProtocolGuid, &PciIo);
  VOID       *Opened         = nullptr;
  // Opening by driver records Driver.Handle as the agent that manages the controller. The name
  // lookup depends on this record to get from the disk to its driver.
  ASSERT_EQ(gBS->OpenProtocol(Controller, &gEfiPciIoProtocolGuid, &Opened, Driver.Handle, Controller,
                              EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  FakeDisk Nvme(gEfiDiskInfoNvmeInterfaceGuid, {});
  // A namespace node's body is a 32-bit namespace ID, here 1 in little-endian order, followed by
  // an 8-byte EUI-64.
  Bytes    Namespace(12, 0);
  Namespace[0] = 1;
  const Bytes DiskPath =
      PciRoot() + Pci(0x1D, 0) + Pci(0, 0) + Node(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, Namespace) + End();
  EFI_HANDLE Disk   = PathHandle(DiskPath, &gEfiDiskInfoProtocolGuid, &Nvme.DiskInfo);
  // The fake driver is told its controller and child only now, because both handles had to exist
  // first.
  Driver.Controller = Controller;
  Driver.Child      = Disk;
  EXPECT_EQ(Take(BmGetNvmeDescription(Disk)), "ModelX-S1234");
  EXPECT_EQ(Take(BmGetBootDescription(Disk)), "ModelX-S1234");

  // Without the driver's open there is no name, and the path tells the kind.
  ASSERT_EQ(gBS->CloseProtocol(Controller, &gEfiPciIoProtocolGuid, Driver.Handle, Controller), EFI_SUCCESS);
  EXPECT_EQ(BmGetNvmeDescription(Disk), nullptr);
  EXPECT_EQ(Take(BmGetBootDescription(Disk)), "Misc Device");
}

} // namespace

// Removable media and firmware-volume files: the default boot file's headers decide which file system boots, the
// platform can keep internal disks out, and a firmware-volume file is looked for in the volumes that are there.
#include "BootFixtures.h"

extern "C" {
#include <Guid/FileInfo.h>
#include <IndustryStandard/PeImage.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/SimpleFileSystem.h>
}

using namespace Fixture;

// The tests below install this GUID on a file system's own handle, next to its file-system
// interface, to mark that volume for the platform's boot-device policy.
extern "C" EFI_GUID gBootDevicePolicyProtocolGuid;

namespace {

/// A file system that holds one file, the default boot file, with the given bytes.
struct FakeFileSystem {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL FileSystem{}; // first: the interface pointer is the file system
  EFI_FILE_PROTOCOL               Root{};
  EFI_FILE_PROTOCOL               File{};
  Bytes                           Image;
  // Read offset of the one file. OpenFile sets it back to 0, and opening a second time would move
  // the first reader too, as both share it.
  UINT64                          Position = 0;
  // Counts the volume roots and files now open. Each successful open adds one and each close takes
  // one away, so anything but 0 after a call means that a handle was left open.
  unsigned                        Open     = 0;

  // The callbacks get only a pointer to the embedded protocol, so the object is found by stepping
  // back over the members before it. Root follows FileSystem directly, and File lies one
  // EFI_FILE_PROTOCOL further on. A wrong IsRoot gives an address off by the size of that
  // protocol, so CloseRoot and CloseFile must stay separate functions.
  static FakeFileSystem *From(EFI_FILE_PROTOCOL *This, bool IsRoot) {
    auto *Bytes = reinterpret_cast<UINT8 *>(This);
    return reinterpret_cast<FakeFileSystem *>(
        Bytes - (IsRoot ? sizeof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL)
                        : sizeof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL) + sizeof(EFI_FILE_PROTOCOL)));
  }
  static EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
    auto *Self = reinterpret_cast<FakeFileSystem *>(This);
    Self->Open++;
    *Root = &Self->Root;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI OpenFile(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **New, CHAR16 *Name, UINT64, UINT64) {
    FakeFileSystem *Self = From(This, true);
    // An empty Image stands for a volume without a default boot file. The refusal comes before
    // Open is raised, so a failed open leaves nothing to close.
    if (Self->Image.empty() || StrCmp(Name, u"\\EFI\\BOOT\\BOOTX64.EFI"_s) != 0) {
      return EFI_NOT_FOUND;
    }
    Self->Open++;
    Self->Position = 0;
    *New           = &Self->File;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI CloseRoot(EFI_FILE_PROTOCOL *This) {
    From(This, true)->Open--;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI CloseFile(EFI_FILE_PROTOCOL *This) {
    From(This, false)->Open--;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer) {
    FakeFileSystem *Self = From(This, false);
    // The comparison keeps the unsigned subtraction from wrapping when the position lies past the
    // end. With 648 bytes and a position of 0xFFFF, Left is 0 and the read succeeds with zero
    // bytes, so a caller learns of the end from *Size and not from the status.
    UINTN           Left = Self->Position < Self->Image.size() ? Self->Image.size() - Self->Position : 0;
    *Size                = MIN(*Size, Left);
    std::memcpy(Buffer, Self->Image.data() + Self->Position, *Size);
    Self->Position += *Size;
    return EFI_SUCCESS;
  }
  // Takes any offset without a check, as a file position may lie past the end. Read deals with
  // that case.
  static EFI_STATUS EFIAPI SetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
    From(This, false)->Position = Position;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *, UINTN *Size, VOID *Buffer) {
    // Room for the fixed part and the file name: 11 characters and the terminator, 24 bytes in
    // UTF-16. A caller that offers less gets the needed size back and is expected to call again
    // with a larger buffer.
    UINTN Needed = SIZE_OF_EFI_FILE_INFO + sizeof(u"BOOTX64.EFI");
    if (*Size < Needed) {
      *Size = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    auto *Info     = static_cast<EFI_FILE_INFO *>(Buffer);
    // Only Size and FileSize are filled in. Code that comes to depend on another field, such as
    // the name or the attributes, needs it set here first.
    Info->Size     = Needed;
    Info->FileSize = From(This, false)->Image.size();
    return EFI_SUCCESS;
  }

  // Operations that are not assigned here stay null. If the code under test starts to use another
  // one, it must be added here or the call goes through a null pointer.
  explicit FakeFileSystem(Bytes Contents) : Image(std::move(Contents)) {
    FileSystem.OpenVolume = OpenVolume;
    Root.Open             = OpenFile;
    Root.Close            = CloseRoot;
    File.Close            = CloseFile;
    File.Read             = Read;
    File.SetPosition      = SetPosition;
    File.GetInfo          = GetInfo;
  }
};
// From relies on this offset for the root. Padding or a new member between the two would make it
// return a wrong address.
static_assert(OFFSET_OF(FakeFileSystem, Root) == sizeof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL));

/// A PE image header: DOS stub pointing at a PE32+ header of the given machine and subsystem.
Bytes PeImage(UINT16 Machine, UINT16 Subsystem, UINT16 Magic = EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
  // The buffer has 0x80 bytes up to the PE header, 264 for the header itself and 0x100 zero bytes
  // behind it, 648 in all. Fields that are not set below stay zero.
  Bytes                  Image(0x80 + sizeof(EFI_IMAGE_NT_HEADERS64) + 0x100, 0);
  EFI_IMAGE_DOS_HEADER   Dos{};
  EFI_IMAGE_NT_HEADERS64 Pe{};
  Dos.e_magic                 = EFI_IMAGE_DOS_SIGNATURE;
  Dos.e_lfanew                = 0x80;
  Pe.Signature                = EFI_IMAGE_NT_SIGNATURE;
  Pe.FileHeader.Machine       = Machine;
  Pe.OptionalHeader.Magic     = Magic;
  Pe.OptionalHeader.Subsystem = Subsystem;
  std::memcpy(Image.data(), &Dos, sizeof Dos);
  std::memcpy(Image.data() + 0x80, &Pe, sizeof Pe);
  return Image;
}

// Each bad image differs from the good one in one respect, so a failing case points at one check.
// Every rejection must give EFI_LOAD_ERROR and still close what was opened.
TEST(BootImageHeaderTest, ChecksSignaturesAndSizes) {
  struct Case {
    const char *What;
    Bytes       Image;
    EFI_STATUS  Status;
  };
  Bytes BadDos  = PeImage(EFI_IMAGE_MACHINE_X64, 10);
  BadDos[0]     = 'X';
  Bytes BadPe   = PeImage(EFI_IMAGE_MACHINE_X64, 10);
  BadPe[0x80]   = 'X';
  Bytes FarPe   = PeImage(EFI_IMAGE_MACHINE_X64, 10);
  // Bytes 60 to 63 of the DOS header hold e_lfanew, low byte first. Two bytes of 0xFF make it
  // 0xFFFF, far past the 648 bytes of the file.
  FarPe[60]     = 0xFF; // e_lfanew beyond the file
  FarPe[61]     = 0xFF;
  Bytes ShortPe = PeImage(EFI_IMAGE_MACHINE_X64, 10);
  // The PE header now starts inside the file, but only 100 of its 264 bytes are there. Checking
  // the start offset alone would let this image pass.
  ShortPe.resize(0x80 + 100);
  const Case Cases[] = {
      {"good", PeImage(EFI_IMAGE_MACHINE_X64, 10), EFI_SUCCESS},
      {"no MZ", BadDos, EFI_LOAD_ERROR},
      {"no PE", BadPe, EFI_LOAD_ERROR},
      {"header beyond the file", FarPe, EFI_LOAD_ERROR},
      {"header cut short", ShortPe, EFI_LOAD_ERROR},
      {"other optional-header magic", PeImage(EFI_IMAGE_MACHINE_X64, 10, 0x107), EFI_LOAD_ERROR},
      {"shorter than a DOS header", Bytes{'M', 'Z'}, EFI_LOAD_ERROR},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.What);
    FakeFileSystem         Volume(Each.Image);
    EFI_HANDLE             Handle = Qz::Host::Boot::Install(gEfiSimpleFileSystemProtocolGuid, &Volume.FileSystem);
    EFI_IMAGE_DOS_HEADER   Dos;
    EFI_IMAGE_NT_HEADERS64 Pe;
    EXPECT_EQ(BmGetBootImageHeader(Handle, &Dos, &Pe), Each.Status);
    EXPECT_EQ(Volume.Open, 0U) << "the file and the volume are closed";
    // Volume ends with this iteration, so its interface has to leave the handle first. Otherwise
    // later lookups would find a pointer to a dead object.
    Qz::Host::Boot::Uninstall(Handle, gEfiSimpleFileSystemProtocolGuid, &Volume.FileSystem);
  }
}

// Three partitions sit below one controller, and only the last one installed may boot. Taking the
// first file system found, or the first with a default boot file, gives a wrong handle.
TEST(RemovableMediaTest, OnlyX64ApplicationsOnEligibleFileSystems) {
  const Bytes    Controller = PciRoot() + Pci(0x17, 0) + End();
  const Bytes    Internal   = PciRoot() + Pci(0x17, 0) + Sata(0) + Gpt(1, 1) + End();
  const Bytes    Ia32       = PciRoot() + Pci(0x17, 0) + Sata(1) + Gpt(1, 2) + End();
  const Bytes    Good       = PciRoot() + Pci(0x17, 0) + Sata(2) + Gpt(1, 3) + End();
  FakeFileSystem InternalVolume(PeImage(EFI_IMAGE_MACHINE_X64, 10));
  FakeFileSystem Ia32Volume(PeImage(EFI_IMAGE_MACHINE_IA32, 10));
  FakeFileSystem GoodVolume(PeImage(EFI_IMAGE_MACHINE_X64, 10));
  EFI_HANDLE     InternalHandle = PathHandle(Internal, &gEfiSimpleFileSystemProtocolGuid, &InternalVolume.FileSystem);
  int            Policy         = 0;
  // Internal and Good carry the same image, so apart from their paths this tag is what sets them
  // apart.
  Qz::Host::Boot::Install(gBootDevicePolicyProtocolGuid, &Policy, InternalHandle);
  PathHandle(Ia32, &gEfiSimpleFileSystemProtocolGuid, &Ia32Volume.FileSystem);
  EFI_HANDLE GoodHandle = PathHandle(Good, &gEfiSimpleFileSystemProtocolGuid, &GoodVolume.FileSystem);
  PathHandle(Controller);
  EXPECT_EQ(BmExpandMediaDevicePath(AsPath(Controller)), GoodHandle);
  // Naming a partition directly does not get round the checks: the wrong machine type and the
  // policy each still give null.
  EXPECT_EQ(BmExpandMediaDevicePath(AsPath(Ia32)), nullptr);
  EXPECT_EQ(BmExpandMediaDevicePath(AsPath(Internal)), nullptr);
}

TEST(RemovableMediaTest, UsbStickMayBootDespiteThePolicy) {
  const Bytes    Stick = PciRoot() + Pci(0x14, 0) + Usb(1) + End();
  FakeFileSystem Volume(PeImage(EFI_IMAGE_MACHINE_X64, 10));
  EFI_HANDLE     Handle = PathHandle(Stick, &gEfiSimpleFileSystemProtocolGuid, &Volume.FileSystem);
  int            Policy = 0;
  // The same tag that rules out the SATA partition in the test above. Here the path runs through
  // USB, and the volume stays eligible.
  Qz::Host::Boot::Install(gBootDevicePolicyProtocolGuid, &Policy, Handle);
  // The path passed in stops at the USB controller, so the stick has to be found below it. The
  // temporary bytes live until the end of the statement, which covers the call.
  EXPECT_EQ(BmExpandMediaDevicePath(AsPath(PciRoot() + Pci(0x14, 0) + End())), Handle);
}

/// A firmware volume that holds the files named.
struct FakeVolume {
  EFI_FIRMWARE_VOLUME2_PROTOCOL Volume{}; // first
  std::vector<EFI_GUID>         Files;
  // Answers only whether the file is there and how large it is. Buffer, type and attributes are
  // left untouched, so callers must not read them after success.
  static EFI_STATUS EFIAPI      ReadFile(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, CONST EFI_GUID *Name, VOID **,
                                         UINTN *Size, EFI_FV_FILETYPE *, EFI_FV_FILE_ATTRIBUTES *, UINT32 *) {
         for (const EFI_GUID &File : reinterpret_cast<const FakeVolume *>(This)->Files) {
           if (CompareGuid(&File, Name)) {
             *Size = 0x1000;
             return EFI_SUCCESS;
      }
    }
         return EFI_NOT_FOUND;
  }
  FakeVolume() { Volume.ReadFile = ReadFile; }
};

// The node body is a memory type followed by a start and an end address of 64 bits each, low half
// first. The loop writes Start for both, since the tests need paths that differ and no real range:
// 0xFF800000 gives 0xFF800000, 0, 0xFF800000, 0.
Bytes MemoryMapped(UINT64 Start) {
  Bytes Body;
  Put32(Body, EfiMemoryMappedIO);
  for (int Half = 0; Half < 2; Half++) {
    Put32(Body, static_cast<UINT32>(Start));
    Put32(Body, static_cast<UINT32>(Start >> 32));
  }
  return Node(HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, Body);
}
Bytes FvFile(const EFI_GUID &Name) {
  auto *Start = reinterpret_cast<const UINT8 *>(&Name);
  return Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, Bytes(Start, Start + sizeof Name));
}

const EFI_GUID MenuFile = {0x1A2B3C4D, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(FirmwareVolumeFileTest, FileIsLookedForInTheVolumesThatAreThere) {
  FakeVolume Empty, Holding;
  Holding.Files             = {MenuFile};
  const Bytes EmptyPath     = MemoryMapped(0xFF000000);
  const Bytes HoldingPath   = MemoryMapped(0xFF800000);
  const Bytes EmptyVolume   = EmptyPath + End();
  const Bytes HoldingVolume = HoldingPath + End();
  // The volume without the file is installed first, so the search has to go on after a volume that
  // answers EFI_NOT_FOUND.
  PathHandle(EmptyVolume, &gEfiFirmwareVolume2ProtocolGuid, &Empty.Volume);
  PathHandle(HoldingVolume, &gEfiFirmwareVolume2ProtocolGuid, &Holding.Volume);

  // Built for another flash layout: its volume is not there.
  const Bytes Stale = MemoryMapped(0xFFC00000) + FvFile(MenuFile) + End();
  // The path is copied to pool memory because BmAdjustFvFilePath gets the address of the pointer
  // and may replace it. The test then frees whatever path it gets back.
  auto       *Path  = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Stale.size(), Stale.data()));
  BmAdjustFvFilePath(&Path);
  ASSERT_NE(Path, nullptr);
  // Only the volume part changes, and the file node is carried over as it was.
  EXPECT_EQ(Of(Path), HoldingPath + FvFile(MenuFile) + End());
  FreePool(Path);

  // Its volume is there but does not hold the file.
  const Bytes Missing = EmptyPath + FvFile(MenuFile) + End();
  Path                = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Missing.size(), Missing.data()));
  BmAdjustFvFilePath(&Path);
  // The path becomes null although Holding has the file. A volume that is present but lacks the
  // file ends the matter, and only an absent volume starts a search elsewhere.
  EXPECT_EQ(Path, nullptr);
}

TEST(FirmwareVolumeFileTest, NoVolumeHoldsItAndThePathStays) {
  // This image was not loaded from a volume, and none holds the file: the search ends.
  FakeVolume  Empty;
  const Bytes EmptyVolume = MemoryMapped(0xFF000000) + End();
  PathHandle(EmptyVolume, &gEfiFirmwareVolume2ProtocolGuid, &Empty.Volume);
  const Bytes Stale = MemoryMapped(0xFFC00000) + FvFile(MenuFile) + End();
  auto       *Path  = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Stale.size(), Stale.data()));
  BmAdjustFvFilePath(&Path);
  ASSERT_NE(Path, nullptr);
  // Unlike the case of a present volume without the file, a fruitless search returns the path byte
  // for byte, and it is still the caller's to free.
  EXPECT_EQ(Of(Path), Stale);
  FreePool(Path);
}

} // namespace

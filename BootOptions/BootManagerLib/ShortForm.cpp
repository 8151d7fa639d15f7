// Short-form device paths and what they name: a partition found by its signature (with the "HDDP" cache of full
// partition paths), a USB device found by class or serial number, a file in some firmware volume, and the default
// boot file of a removable medium. BmGetLoadOptionBuffer resolves any of them to the image to load.
#include "BootManagerInternal.h"

extern "C" {
#include <Guid/FileInfo.h>
#include <IndustryStandard/PeImage.h>
#include <Library/DxeServicesLib.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>
}

extern "C" EFI_GUID gHddDevicePathVariableGuid;
extern "C" EFI_GUID gBootDevicePolicyProtocolGuid;

namespace {

using Qz::PoolPtr;
using PathPtr = PoolPtr<EFI_DEVICE_PATH_PROTOCOL>;

constexpr UINTN PartitionCacheInstances = 12;
// Functions, not pointer globals: a pointer initialised by the literal operator would need a constructor, and
// firmware runs none.
const CHAR16 *PartitionCacheName() {
  return u"HDDP"_s;
}
const CHAR16 *DefaultBootFile() {
  return u"\\EFI\\BOOT\\BOOTX64.EFI"_s;
}
constexpr UINT32 FileInfoFirstSize            = 280;
constexpr UINT16 ImageSubsystemEfiApplication = EFI_IMAGE_SUBSYSTEM_EFI_APPLICATION;

PathPtr InstanceCopy(const UINT8 *Start, UINTN Size) {
  auto Copy = PoolPtr<UINT8>::Zeroed(Size + END_DEVICE_PATH_LENGTH);
  if (!Copy) {
    return {};
  }
  CopyMem(Copy.Get(), Start, Size);
  SetDevicePathEndNode(Copy.Get() + Size);
  return PathPtr(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Copy.Release()));
}

/// The cached partition paths, dropped (and deleted) when they are not a valid multi-instance path.
PathPtr ReadPartitionCache() {
  Qz::VariableBytes Bytes = Qz::ReadVariableBytes(PartitionCacheName(), gHddDevicePathVariableGuid);
  if (EFI_ERROR(Bytes.Status)) {
    return {};
  }
  auto *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes.Bytes.Data());
  if (Bm::ValidMultiPathSize(Path, Bytes.Bytes.Count()) != Bytes.Bytes.Count()) {
    gRT->SetVariable(const_cast<CHAR16 *>(PartitionCacheName()), &gHddDevicePathVariableGuid, 0, 0, nullptr);
    return {};
  }
  return PathPtr(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes.Bytes.Release()));
}

/// Writes the cache with First in front of Rest's instances, at most PartitionCacheInstances of them. A failed
/// write only costs a search later.
VOID WritePartitionCache(const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Rest) {
  PathPtr Cache(DuplicateDevicePath(First));
  UINTN   Count = 1;
  if (Rest != nullptr) {
    Bm::ForEachInstance(Rest, [&](const UINT8 *Start, UINTN Size) {
      if (Count >= PartitionCacheInstances || !Cache) {
        return false;
      }
      PathPtr Instance = InstanceCopy(Start, Size);
      if (Instance) {
        Cache = PathPtr(AppendDevicePathInstance(Cache.Get(), Instance.Get()));
        Count++;
      }
      return true;
    });
  }
  if (Cache) {
    gRT->SetVariable(const_cast<CHAR16 *>(PartitionCacheName()), &gHddDevicePathVariableGuid,
                     Bm::StoredVariableAttributes, Bm::SizeOf(Cache.Get()), Cache.Get());
  }
}

const HARDDRIVE_DEVICE_PATH *HardDriveNodeOf(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return reinterpret_cast<const HARDDRIVE_DEVICE_PATH *>(Path);
}

/// Looks the short form up in the cache; the full path, or NULL.
PathPtr ExpandFromCache(const EFI_DEVICE_PATH_PROTOCOL *ShortForm, const PathPtr &Cache) {
  PathPtr Result;
  UINTN   Index = 0;
  Bm::ForEachInstance(Cache.Get(), [&](const UINT8 *Start, UINTN Size) {
    PathPtr Instance = InstanceCopy(Start, Size);
    if (Instance && BmMatchPartitionDevicePathNode(Instance.Get(), HardDriveNodeOf(ShortForm)) &&
        !EFI_ERROR(EfiBootManagerConnectDevicePath(Instance.Get()))) {
      Result = PathPtr(AppendDevicePath(Instance.Get(), Bm::AfterFirstNode(ShortForm)));
      if (Index != 0) {
        // The partition used last comes first.
        PathPtr Others(BmDeleteMatchingInstance(Cache.Get(), Instance.Get()));
        WritePartitionCache(Instance.Get(), Others.Get());
      }
      return false;
    }
    Index++;
    return true;
  });
  return Result;
}

PathPtr ExpandBySearch(const EFI_DEVICE_PATH_PROTOCOL *ShortForm, const PathPtr &Cache) {
  EfiBootManagerConnectAll();
  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiBlockIoProtocolGuid)) {
    EFI_DEVICE_PATH_PROTOCOL *Partition = Bm::PathOf(Handle);
    if (Partition == nullptr || !BmMatchPartitionDevicePathNode(Partition, HardDriveNodeOf(ShortForm))) {
      continue;
    }
    PathPtr Result(AppendDevicePath(Partition, Bm::AfterFirstNode(ShortForm)));
    if (Cache && BmMatchDevicePaths(Cache.Get(), Partition)) {
      PathPtr Others(BmDeleteMatchingInstance(Cache.Get(), Partition));
      WritePartitionCache(Partition, Others.Get());
    } else {
      WritePartitionCache(Partition, Cache.Get());
    }
    return Result;
  }
  return {};
}

/// What a firmware volume says about a file path MemoryMapped(...)/FvFile(name).
enum class VolumeAnswer { NoVolume, HoldsFile, LacksFile };

VolumeAnswer AskVolume(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  auto       Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  EFI_HANDLE Handle    = nullptr;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Handle))) {
    return VolumeAnswer::NoVolume;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Volume)))) {
    return VolumeAnswer::NoVolume;
  }
  Bm::PathNode FileNode;
  if (!Bm::FindNode(Path, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, &FileNode) ||
      FileNode.Length < sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
    return VolumeAnswer::LacksFile;
  }
  EFI_GUID Name;
  FileNode.Read(OFFSET_OF(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH, FvFileName), Name);
  UINTN                  Size = 0;
  EFI_FV_FILETYPE        Type;
  EFI_FV_FILE_ATTRIBUTES Attributes;
  UINT32                 Authentication = 0;
  EFI_STATUS             Status = Volume->ReadFile(Volume, &Name, nullptr, &Size, &Type, &Attributes, &Authentication);
  return EFI_ERROR(Status) ? VolumeAnswer::LacksFile : VolumeAnswer::HoldsFile;
}

/// The volume's path with the file node, when that volume holds the file.
PathPtr CandidateOn(EFI_HANDLE Volume, const EFI_DEVICE_PATH_PROTOCOL *FileNode) {
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = Bm::PathOf(Volume);
  if (VolumePath == nullptr) {
    return {};
  }
  PathPtr Candidate(AppendDevicePathNode(VolumePath, FileNode));
  if (Candidate && AskVolume(Candidate.Get()) == VolumeAnswer::HoldsFile) {
    return Candidate;
  }
  return {};
}

BOOLEAN IsFvFileShortForm(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Index = 0;
  for (Bm::PathNode Node : Bm::PathWalk(Path)) {
    BOOLEAN Expected = Index == 0 ? Node.Is(HARDWARE_DEVICE_PATH, HW_MEMMAP_DP)
                                  : Index == 1 && Node.Is(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP);
    if (!Expected) {
      return FALSE;
    }
    Index++;
  }
  return Index == 2;
}

/// The first USB short-form node of a path: its offset and length.
BOOLEAN FindUsbShortForm(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN &Offset, UINTN &Length) {
  Offset = 0;
  for (Bm::PathNode Node : Bm::PathWalk(Path)) {
    if (Node.Is(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP) || Node.Is(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP)) {
      Length = Node.Length;
      return TRUE;
    }
    Offset += Node.Length;
  }
  return FALSE;
}

VOID *LoadOptionBuffer(EFI_DEVICE_PATH_PROTOCOL **DevicePath, UINTN *FileSize, UINTN Depth);

/// Tries the USB devices that a short-form node names; Path becomes the path tried last.
VOID *LoadFromUsbShortForm(EFI_DEVICE_PATH_PROTOCOL **DevicePath, UINTN *FileSize, UINTN Offset, UINTN Length,
                           UINTN Depth) {
  EFI_DEVICE_PATH_PROTOCOL *Path = *DevicePath;
  auto                     *Rest =
      reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(Path) + Offset + Length);
  BOOLEAN                   Tried = FALSE;
  EFI_DEVICE_PATH_PROTOCOL *Last  = nullptr;
  for (UINTN Attempt = 0; Attempt < 2; Attempt++) {
    UINTN               Count = 0;
    PoolPtr<EFI_HANDLE> Handles(BmFindUsbDevice(Path, Offset, &Count));
    for (UINTN Index = 0; Index < Count; Index++) {
      EFI_DEVICE_PATH_PROTOCOL *Full = AppendDevicePath(Bm::PathOf(Handles.Get()[Index]), Rest);
      if (Full == nullptr) {
        continue;
      }
      FreePoolAndNull(reinterpret_cast<VOID **>(&Last));
      Tried      = TRUE;
      VOID *File = LoadOptionBuffer(&Full, FileSize, Depth + 1);
      Last       = Full;
      if (File != nullptr) {
        FreePool(*DevicePath);
        *DevicePath = Last;
        return File;
      }
    }
    // A short form at the very start may name a device whose host controller is not connected yet.
    if (Attempt != 0 || Offset != 0 || EFI_ERROR(BmConnectUsbShortFormDevicePath(Path))) {
      break;
    }
  }
  if (Tried) {
    FreePool(*DevicePath);
    *DevicePath = Last;
  } else {
    FreePoolAndNull(reinterpret_cast<VOID **>(&Last));
  }
  return nullptr;
}

VOID *ReadFileAt(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN *FileSize) {
  UINT32 Authentication = 0;
  return GetFileBufferByFilePath(TRUE, Path, FileSize, &Authentication);
}

VOID *LoadOptionBuffer(EFI_DEVICE_PATH_PROTOCOL **DevicePath, UINTN *FileSize, UINTN Depth) {
  EfiBootManagerConnectDevicePath(*DevicePath);
  *FileSize = 0;

  if (Bm::IsHardDriveShortForm(*DevicePath)) {
    BmExpandPartitionDevicePath(DevicePath);
    if (*DevicePath == nullptr) {
      return nullptr;
    }
  }
  // The devices a USB short form names carry full paths; one level of expansion is all there is.
  UINTN Offset = 0, Length = 0;
  if (Depth == 0 && FindUsbShortForm(*DevicePath, Offset, Length)) {
    return LoadFromUsbShortForm(DevicePath, FileSize, Offset, Length, Depth);
  }
  if (IsFvFileShortForm(*DevicePath)) {
    BmAdjustFvFilePath(DevicePath);
    if (*DevicePath == nullptr) {
      return nullptr;
    }
  }
  if (VOID *File = ReadFileAt(*DevicePath, FileSize)) {
    return File;
  }
  if (EFI_HANDLE FileSystem = BmExpandMediaDevicePath(*DevicePath)) {
    EFI_DEVICE_PATH_PROTOCOL *Default = FileDevicePath(FileSystem, DefaultBootFile());
    if (Default != nullptr) {
      FreePool(*DevicePath);
      *DevicePath = Default;
      if (VOID *File = ReadFileAt(*DevicePath, FileSize)) {
        return File;
      }
    }
  }
  FreePoolAndNull(reinterpret_cast<VOID **>(DevicePath));
  *FileSize = 0;
  return nullptr;
}

struct FileCloser {
  EFI_FILE_PROTOCOL *File = nullptr;
  ~FileCloser() {
    if (File != nullptr) {
      File->Close(File);
    }
  }
};

} // namespace

BOOLEAN BmMatchPartitionDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *BlockIoPath, const HARDDRIVE_DEVICE_PATH *Node) {
  Bm::PathNode Partition;
  Bm::PathNode Wanted;
  if (Node == nullptr || !Bm::FindNode(BlockIoPath, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, &Partition) ||
      !Bm::FirstNode(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Node), Wanted)) {
    return FALSE;
  }
  HARDDRIVE_DEVICE_PATH Have{}, Want{};
  if (!Partition.Read(0, Have) || !Wanted.Read(0, Want)) {
    return FALSE;
  }
  if (Have.MBRType != Want.MBRType || Have.SignatureType != Want.SignatureType) {
    return FALSE;
  }
  switch (Want.SignatureType) {
    case SIGNATURE_TYPE_MBR:
      // An MBR signature names the disk; the partition number names the partition on it.
      return CompareMem(Have.Signature, Want.Signature, sizeof(UINT32)) == 0 &&
             Have.PartitionNumber == Want.PartitionNumber;
    case SIGNATURE_TYPE_GUID:
      return CompareMem(Have.Signature, Want.Signature, sizeof(EFI_GUID)) == 0;
    default:
      return FALSE;
  }
}

VOID BmExpandPartitionDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (DevicePath == nullptr || !Bm::IsHardDriveShortForm(*DevicePath)) {
    return;
  }
  PathPtr Cache  = ReadPartitionCache();
  PathPtr Result = Cache ? ExpandFromCache(*DevicePath, Cache) : PathPtr();
  if (!Result) {
    Result = ExpandBySearch(*DevicePath, Cache);
  }
  FreePool(*DevicePath);
  *DevicePath = Result.Release();
}

EFI_DEVICE_PATH_PROTOCOL *BmExpandHardDriveShortForm(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (!Bm::IsHardDriveShortForm(DevicePath)) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePath(DevicePath);
  if (Copy != nullptr) {
    BmExpandPartitionDevicePath(&Copy);
  }
  return Copy;
}

EFI_HANDLE BmGetBlockIoHandle(const BootManagerLoadOption *Option) {
  if (Option == nullptr || Option->FilePath == nullptr || Bm::IsBbsPath(Option->FilePath)) {
    return nullptr;
  }
  auto       Remaining = Option->FilePath;
  EFI_HANDLE Handle    = nullptr;
  if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Handle))) {
    return Handle;
  }
  PathPtr Expanded(BmExpandHardDriveShortForm(Option->FilePath));
  if (!Expanded) {
    return nullptr;
  }
  Remaining = Expanded.Get();
  Handle    = nullptr;
  return EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Handle)) ? nullptr : Handle;
}

BOOLEAN BmMatchUsbClass(EFI_USB_IO_PROTOCOL *UsbIo, const USB_CLASS_DEVICE_PATH *Node) {
  Bm::PathNode Short;
  if (UsbIo == nullptr || !Bm::FirstNode(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Node), Short) ||
      !Short.Is(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP)) {
    return FALSE;
  }
  USB_CLASS_DEVICE_PATH     Want{};
  EFI_USB_DEVICE_DESCRIPTOR Device{};
  if (!Short.Read(0, Want) || EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device))) {
    return FALSE;
  }
  if ((Want.VendorId != 0xFFFF && Want.VendorId != Device.IdVendor) ||
      (Want.ProductId != 0xFFFF && Want.ProductId != Device.IdProduct)) {
    return FALSE;
  }
  UINT8 Class = Device.DeviceClass, SubClass = Device.DeviceSubClass, Protocol = Device.DeviceProtocol;
  if (Class == 0) {
    // The class is told per interface.
    EFI_USB_INTERFACE_DESCRIPTOR Interface{};
    if (EFI_ERROR(UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface))) {
      return FALSE;
    }
    Class    = Interface.InterfaceClass;
    SubClass = Interface.InterfaceSubClass;
    Protocol = Interface.InterfaceProtocol;
  }
  return (Want.DeviceClass == 0xFF || Want.DeviceClass == Class) &&
         (Want.DeviceSubClass == 0xFF || Want.DeviceSubClass == SubClass) &&
         (Want.DeviceProtocol == 0xFF || Want.DeviceProtocol == Protocol);
}

BOOLEAN BmMatchUsbWwid(EFI_USB_IO_PROTOCOL *UsbIo, const USB_WWID_DEVICE_PATH *Node) {
  Bm::PathNode Short;
  if (UsbIo == nullptr || !Bm::FirstNode(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Node), Short) ||
      !Short.Is(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP)) {
    return FALSE;
  }
  USB_WWID_DEVICE_PATH Want{};
  if (!Short.Read(0, Want)) {
    return FALSE; // too short for its fixed fields
  }
  EFI_USB_DEVICE_DESCRIPTOR    Device{};
  EFI_USB_INTERFACE_DESCRIPTOR Interface{};
  if (EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device)) ||
      EFI_ERROR(UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface)) || Device.IdVendor != Want.VendorId ||
      Device.IdProduct != Want.ProductId || Interface.InterfaceNumber != Want.InterfaceNumber) {
    return FALSE;
  }
  // The node's serial number, without a closing NUL.
  Qz::ByteSpan Serial = Short.Bytes().Sub(sizeof(USB_WWID_DEVICE_PATH));
  UINTN        Length = Serial.Size() / sizeof(CHAR16);
  UINT16       Last   = 0;
  if (Length != 0 && Serial.Read((Length - 1) * sizeof(CHAR16), Last) && Last == 0) {
    Length--;
  }
  UINT16 *Languages = nullptr;
  UINT16  TableSize = 0;
  if (EFI_ERROR(UsbIo->UsbGetSupportedLanguages(UsbIo, &Languages, &TableSize)) || Languages == nullptr ||
      TableSize < sizeof(UINT16)) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < TableSize / sizeof(UINT16); Index++) {
    PoolPtr<CHAR16> Text;
    if (EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, Languages[Index], Device.StrSerialNumber, Text.Receive())) ||
        !Text) {
      continue;
    }
    UINTN TextLength = StrLen(Text.Get());
    if (TextLength >= Length &&
        CompareMem(Text.Get() + TextLength - Length, Serial.Data(), Length * sizeof(CHAR16)) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_HANDLE *BmFindUsbDevice(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN ParentSize, UINTN *Count) {
  *Count                  = 0;
  Qz::HandleRange Handles = Qz::HandlesWith(gEfiUsbIoProtocolGuid);
  if (Handles.Count() == 0) {
    return nullptr;
  }
  auto  Kept = Qz::PoolArray<EFI_HANDLE>::Zeroed(Handles.Count());
  auto *ShortForm =
      reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(DevicePath) + ParentSize);
  if (!Kept) {
    return nullptr;
  }
  for (EFI_HANDLE Handle : Handles) {
    EFI_USB_IO_PROTOCOL *UsbIo = nullptr;
    if (!Bm::SameLeadingBytes(DevicePath, ParentSize, Bm::PathOf(Handle)) ||
        EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **>(&UsbIo)))) {
      continue;
    }
    if (BmMatchUsbClass(UsbIo, reinterpret_cast<const USB_CLASS_DEVICE_PATH *>(ShortForm)) ||
        BmMatchUsbWwid(UsbIo, reinterpret_cast<const USB_WWID_DEVICE_PATH *>(ShortForm))) {
      Kept[(*Count)++] = Handle;
    }
  }
  if (*Count == 0) {
    return nullptr;
  }
  return Kept.Release();
}

VOID BmAdjustFvFilePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (DevicePath == nullptr || *DevicePath == nullptr) {
    return;
  }
  switch (AskVolume(*DevicePath)) {
    case VolumeAnswer::HoldsFile:
      return;
    case VolumeAnswer::LacksFile:
      FreePoolAndNull(reinterpret_cast<VOID **>(DevicePath));
      return;
    case VolumeAnswer::NoVolume:
      break;
  }
  // The volume of the path is not there (another flash layout): look for the file in the volumes that are.
  const EFI_DEVICE_PATH_PROTOCOL *FileNode = Bm::AfterFirstNode(*DevicePath);
  EFI_LOADED_IMAGE_PROTOCOL      *Image    = nullptr;
  EFI_HANDLE                      Own      = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Image)))) {
    Own = Image->DeviceHandle;
  }
  VOID   *Volume = nullptr;
  PathPtr Found;
  if (Own != nullptr && !EFI_ERROR(gBS->HandleProtocol(Own, &gEfiFirmwareVolume2ProtocolGuid, &Volume))) {
    Found = CandidateOn(Own, FileNode);
  }
  if (!Found) {
    for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiFirmwareVolume2ProtocolGuid)) {
      if (Handle != Own && (Found = CandidateOn(Handle, FileNode))) {
        break;
      }
    }
  }
  if (Found) {
    FreePool(*DevicePath);
    *DevicePath = Found.Release();
  }
}

EFI_STATUS BmGetBootImageHeader(EFI_HANDLE FileSystemHandle, EFI_IMAGE_DOS_HEADER *DosHeader,
                                EFI_IMAGE_NT_HEADERS64 *PeHeader) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  if (DosHeader == nullptr || PeHeader == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(FileSystemHandle, &gEfiSimpleFileSystemProtocolGuid,
                                    reinterpret_cast<VOID **>(&FileSystem)))) {
    return EFI_LOAD_ERROR;
  }
  FileCloser Root, File;
  if (EFI_ERROR(FileSystem->OpenVolume(FileSystem, &Root.File)) ||
      EFI_ERROR(
          Root.File->Open(Root.File, &File.File, const_cast<CHAR16 *>(DefaultBootFile()), EFI_FILE_MODE_READ, 0))) {
    return EFI_LOAD_ERROR;
  }
  UINTN                  InfoSize = FileInfoFirstSize;
  PoolPtr<EFI_FILE_INFO> Info     = PoolPtr<EFI_FILE_INFO>::Zeroed(InfoSize);
  EFI_STATUS             Status =
      Info ? File.File->GetInfo(File.File, &gEfiFileInfoGuid, &InfoSize, Info.Get()) : EFI_OUT_OF_RESOURCES;
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Info   = PoolPtr<EFI_FILE_INFO>::Zeroed(InfoSize);
    Status = Info ? File.File->GetInfo(File.File, &gEfiFileInfoGuid, &InfoSize, Info.Get()) : EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(Status)) {
    return EFI_LOAD_ERROR;
  }
  UINTN Size = sizeof *DosHeader;
  if (EFI_ERROR(File.File->Read(File.File, &Size, DosHeader)) || Size < sizeof *DosHeader ||
      DosHeader->e_magic != EFI_IMAGE_DOS_SIGNATURE || DosHeader->e_lfanew >= Info->FileSize) {
    return EFI_LOAD_ERROR;
  }
  Size = sizeof *PeHeader;
  if (EFI_ERROR(File.File->SetPosition(File.File, DosHeader->e_lfanew)) ||
      EFI_ERROR(File.File->Read(File.File, &Size, PeHeader)) || Size < sizeof *PeHeader ||
      PeHeader->Signature != EFI_IMAGE_NT_SIGNATURE ||
      (PeHeader->OptionalHeader.Magic != EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC &&
       PeHeader->OptionalHeader.Magic != EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC)) {
    return EFI_LOAD_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_HANDLE BmExpandMediaDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == nullptr) {
    return nullptr;
  }
  auto       Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
  EFI_HANDLE Handle    = nullptr;
  if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiBlockIoProtocolGuid, &Remaining, &Handle))) {
    // Reading the first block makes a newly inserted medium known.
    gBS->ConnectController(Handle, nullptr, nullptr, TRUE);
    EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) &&
        BlockIo->Media->BlockSize != 0) {
      auto Block = PoolPtr<VOID>::Zeroed(BlockIo->Media->BlockSize);
      if (Block) {
        BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, 0, BlockIo->Media->BlockSize, Block.Get());
      }
    }
  } else {
    Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
    if (EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Handle))) {
      Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
      if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Handle))) {
        gBS->ConnectController(Handle, nullptr, nullptr, TRUE);
      }
    }
  }

  for (EFI_HANDLE FileSystem : Qz::HandlesWith(gEfiSimpleFileSystemProtocolGuid)) {
    EFI_DEVICE_PATH_PROTOCOL *Path   = Bm::PathOf(FileSystem);
    VOID                     *Policy = nullptr;
    // An internal disk that the platform keeps out of removable-media boot is never a candidate; USB always is.
    BOOLEAN Eligible =
        IsUsbDevicePath(Path) || EFI_ERROR(gBS->HandleProtocol(FileSystem, &gBootDevicePolicyProtocolGuid, &Policy));
    if (!Eligible || !Bm::IsPathPrefix(DevicePath, Path)) {
      continue;
    }
    EFI_IMAGE_DOS_HEADER   Dos;
    EFI_IMAGE_NT_HEADERS64 Pe;
    if (EFI_ERROR(BmGetBootImageHeader(FileSystem, &Dos, &Pe))) {
      continue;
    }
    if ((Pe.FileHeader.Machine == EFI_IMAGE_MACHINE_X64 || Pe.FileHeader.Machine == EFI_IMAGE_MACHINE_EBC) &&
        Pe.OptionalHeader.Subsystem == ImageSubsystemEfiApplication) {
      return FileSystem;
    }
  }
  return nullptr;
}

VOID *BmGetLoadOptionBuffer(EFI_DEVICE_PATH_PROTOCOL **DevicePath, UINTN *FileSize) {
  if (DevicePath == nullptr || *DevicePath == nullptr || FileSize == nullptr) {
    return nullptr;
  }
  return LoadOptionBuffer(DevicePath, FileSize, 0);
}

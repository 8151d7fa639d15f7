// Device paths: the bounded walk over their nodes, comparisons between paths, and connecting the controllers
// along a path.
#include "BootManagerInternal.h"

extern "C" {
#include <IndustryStandard/Pci.h>
#include <Library/DxeServicesTableLib.h>
#include <Protocol/PciIo.h>
}

namespace {

using Bm::NodeHeaderSize;

BOOLEAN IsEndNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE;
}

using Bm::NodeLength;

/// The nodes of one instance, without its end node; stops at the first end node or malformed node.
struct InstanceSpan {
  const UINT8 *Start;
  UINTN        Size; ///< bytes of the nodes, end node excluded
};

InstanceSpan InstanceOf(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Size = 0;
  for (Bm::PathNode Node : Bm::PathWalk(Path)) {
    Size += Node.Length;
  }
  return {reinterpret_cast<const UINT8 *>(Path), Size};
}

UINTN NodeCount(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Count = 0;
  for ([[maybe_unused]] Bm::PathNode Node : Bm::PathWalk(Path)) {
    Count++;
  }
  return Count;
}

} // namespace

namespace Bm {

PathWalk::PathWalk(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Size)
    : mBase(reinterpret_cast<const UINT8 *>(Path)), mSize(Path != nullptr ? Size : 0) {
  mAtNode = Load(0);
}

PathWalk::PathWalk(const EFI_DEVICE_PATH_PROTOCOL *Path) : PathWalk(Path, SizeOf(Path)) {}

bool PathWalk::Load(UINTN Offset) {
  mAtNode = false;
  if (Offset > mSize || mSize - Offset < NodeHeaderSize) {
    return false;
  }
  UINT16 Length = NodeLength(mBase + Offset);
  if (Length < NodeHeaderSize || Length > mSize - Offset) {
    return false;
  }
  auto *Header = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(mBase + Offset);
  if (IsEndNode(Header)) {
    return false;
  }
  mOffset = Offset;
  mNode   = {Header, Length};
  mAtNode = true;
  return true;
}

UINTN ValidPathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Limit) {
  if (Path == nullptr) {
    return 0;
  }
  const UINT8 *Base   = reinterpret_cast<const UINT8 *>(Path);
  UINTN        Offset = 0;
  while (Limit - Offset >= NodeHeaderSize) {
    UINT16 Length = NodeLength(Base + Offset);
    if (Length < NodeHeaderSize || Length > Limit - Offset) {
      return 0;
    }
    if (Base[Offset] == END_DEVICE_PATH_TYPE && Base[Offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Offset + Length;
    }
    Offset += Length;
  }
  return 0;
}

UINTN ValidMultiPathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Limit) {
  // End-of-instance nodes are ordinary nodes to this walk; only the end of the whole path ends it.
  return ValidPathSize(Path, Limit);
}

UINTN SizeOf(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return Path != nullptr ? GetDevicePathSize(Path) : 0;
}

EFI_DEVICE_PATH_PROTOCOL *PathOf(EFI_HANDLE Handle) {
  return DevicePathFromHandle(Handle);
}

BOOLEAN FirstNode(const EFI_DEVICE_PATH_PROTOCOL *Path, PathNode &Node) {
  PathWalk Walk(Path);
  for (PathNode First : Walk) {
    Node = First;
    return TRUE;
  }
  return FALSE;
}

BOOLEAN FindNode(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Type, UINT8 SubType, PathNode *Found) {
  for (PathNode Node : PathWalk(Path)) {
    if (Node.Is(Type, SubType)) {
      if (Found != nullptr) {
        *Found = Node;
      }
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN IsBbsPath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  PathNode Node;
  return FirstNode(Path, Node) && Node.Is(BBS_DEVICE_PATH, BBS_BBS_DP);
}

BOOLEAN IsHardDriveShortForm(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  PathNode Node;
  return FirstNode(Path, Node) && Node.Is(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
}

BOOLEAN SameLeadingBytes(const EFI_DEVICE_PATH_PROTOCOL *Reference, UINTN Count, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Reference == nullptr || Path == nullptr) {
    return FALSE;
  }
  return SizeOf(Path) >= Count && CompareMem(Reference, Path, Count) == 0;
}

BOOLEAN IsPathPrefix(const EFI_DEVICE_PATH_PROTOCOL *Prefix, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Prefix == nullptr || Path == nullptr) {
    return FALSE;
  }
  UINTN Size = SizeOf(Prefix);
  return Size >= END_DEVICE_PATH_LENGTH && SameLeadingBytes(Prefix, Size - END_DEVICE_PATH_LENGTH, Path);
}

BOOLEAN PathBeginsWithWhole(const EFI_DEVICE_PATH_PROTOCOL *Reference, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return Reference != nullptr && SameLeadingBytes(Reference, SizeOf(Reference), Path);
}

const EFI_DEVICE_PATH_PROTOCOL *AfterFirstNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  PathNode Node;
  if (!FirstNode(Path, Node)) {
    return Path;
  }
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(Path) + Node.Length);
}

} // namespace Bm

BOOLEAN BmDevicePathEqual(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B) {
  if (A == nullptr || B == nullptr) {
    return FALSE;
  }
  UINTN Size = Bm::SizeOf(A);
  return Size == Bm::SizeOf(B) && CompareMem(A, B, Size) == 0;
}

BOOLEAN BmMatchDevicePaths(const EFI_DEVICE_PATH_PROTOCOL *Multi, const EFI_DEVICE_PATH_PROTOCOL *Single) {
  if (Multi == nullptr || Single == nullptr) {
    return FALSE;
  }
  InstanceSpan Wanted = InstanceOf(Single);
  BOOLEAN      Found  = FALSE;
  Bm::ForEachInstance(Multi, [&](const UINT8 *Start, UINTN Size) {
    Found = Size == Wanted.Size && CompareMem(Start, Wanted.Start, Size) == 0;
    return !Found;
  });
  return Found;
}

EFI_DEVICE_PATH_PROTOCOL *BmDeleteMatchingInstance(const EFI_DEVICE_PATH_PROTOCOL *Multi,
                                                   const EFI_DEVICE_PATH_PROTOCOL *Single) {
  if (Multi == nullptr) {
    return nullptr;
  }
  InstanceSpan              Wanted = InstanceOf(Single);
  EFI_DEVICE_PATH_PROTOCOL *Kept   = nullptr;
  Bm::ForEachInstance(Multi, [&](const UINT8 *Start, UINTN Size) {
    UINTN Shorter = MIN(Size, Wanted.Size);
    if (Single != nullptr && CompareMem(Start, Wanted.Start, Shorter) == 0) {
      return true;
    }
    // The instance as a path of its own, to append.
    auto Instance = Qz::PoolPtr<UINT8>::Zeroed(Size + END_DEVICE_PATH_LENGTH);
    if (!Instance) {
      return true;
    }
    CopyMem(Instance.Get(), Start, Size);
    SetDevicePathEndNode(Instance.Get() + Size);
    EFI_DEVICE_PATH_PROTOCOL *Longer =
        AppendDevicePathInstance(Kept, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Instance.Get()));
    if (Longer != nullptr) {
      FreePoolAndNull(reinterpret_cast<VOID **>(&Kept));
      Kept = Longer;
    }
    return true;
  });
  return Kept;
}

BOOLEAN BmMatchDevicePathOrdered(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B) {
  UINTN CountA = NodeCount(A);
  UINTN CountB = NodeCount(B);
  if (CountB < CountA) {
    return FALSE;
  }
  if (CountA == 0) {
    return TRUE;
  }
  auto Used = Qz::PoolArray<UINT8>::Zeroed(CountB);
  if (!Used) {
    return FALSE;
  }
  for (Bm::PathNode NodeA : Bm::PathWalk(A)) {
    BOOLEAN Found = FALSE;
    UINTN   Index = 0;
    for (Bm::PathNode NodeB : Bm::PathWalk(B)) {
      if (Used[Index] == 0 && NodeB.Length == NodeA.Length &&
          CompareMem(NodeA.Header, NodeB.Header, NodeA.Length) == 0) {
        Used[Index] = 1;
        Found       = TRUE;
        break;
      }
      Index++;
    }
    if (!Found) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN BmMatchDevicePathByPciNodes(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B) {
  Bm::PathWalk WalkB(B);
  auto         NextB = WalkB.begin();
  for (Bm::PathNode NodeA : Bm::PathWalk(A)) {
    if (!NodeA.Is(HARDWARE_DEVICE_PATH, HW_PCI_DP)) {
      continue;
    }
    PCI_DEVICE_PATH PciA{};
    if (!NodeA.Read(0, PciA)) {
      return FALSE;
    }
    // The next PCI node of B, its other nodes skipped.
    BOOLEAN Met = FALSE;
    for (; NextB != WalkB.end(); ++NextB) {
      Bm::PathNode NodeB = *NextB;
      if (NodeB.Is(HARDWARE_DEVICE_PATH, HW_PCI_DP)) {
        PCI_DEVICE_PATH PciB{};
        Met = NodeB.Read(0, PciB) && PciB.Device == PciA.Device && PciB.Function == PciA.Function;
        ++NextB;
        break;
      }
    }
    if (!Met) {
      return FALSE;
    }
  }
  return BmMatchDevicePathOrdered(A, B);
}

BOOLEAN IsUsbDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return Bm::FindNode(Path, MESSAGING_DEVICE_PATH, MSG_USB_DP);
}

BOOLEAN FindSataNode(const EFI_DEVICE_PATH_PROTOCOL *Path, SATA_DEVICE_PATH **Node) {
  Bm::PathNode Found;
  if (!Bm::FindNode(Path, MESSAGING_DEVICE_PATH, MSG_SATA_DP, &Found) || Found.Length < sizeof(SATA_DEVICE_PATH)) {
    return FALSE;
  }
  if (Node != nullptr) {
    *Node = reinterpret_cast<SATA_DEVICE_PATH *>(const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Found.Header));
  }
  return TRUE;
}

BOOLEAN FindNvmeNode(const EFI_DEVICE_PATH_PROTOCOL *Path, NVME_NAMESPACE_DEVICE_PATH **Node) {
  Bm::PathNode Found;
  if (!Bm::FindNode(Path, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, &Found) ||
      Found.Length < sizeof(NVME_NAMESPACE_DEVICE_PATH)) {
    return FALSE;
  }
  if (Node != nullptr) {
    *Node = reinterpret_cast<NVME_NAMESPACE_DEVICE_PATH *>(const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Found.Header));
  }
  return TRUE;
}

EFI_STATUS AllocateSectorBuffer(VOID **Buffer) {
  if (Buffer == nullptr || *Buffer != nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = AllocateZeroPool(512);
  return *Buffer != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EfiBootManagerConnectAll() {
  UINTN       Count  = 0;
  EFI_HANDLE *Buffer = nullptr;
  EFI_STATUS  Status = gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Buffer);
  if (!EFI_ERROR(Status)) {
    Qz::PoolArray<EFI_HANDLE> All(Buffer, Count);
    for (EFI_HANDLE Handle : All) {
      gBS->ConnectController(Handle, nullptr, nullptr, TRUE);
    }
  }
  return gDS->Dispatch();
}

EFI_STATUS EfiBootManagerConnectDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE *MatchingHandle) {
  if (DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL Current = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Current);

  EFI_HANDLE                Previous  = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Remaining = nullptr;
  do {
    Remaining         = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
    EFI_HANDLE Handle = nullptr;
    EFI_STATUS Status = gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Handle);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Handle == Previous) {
      // No progress since the last pass: only newly dispatched drivers can take the path further.
      Status = Current == TPL_APPLICATION ? gDS->Dispatch() : EFI_NOT_FOUND;
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    Previous = Handle;
    gBS->ConnectController(Handle, nullptr, IsDevicePathEnd(Remaining) ? nullptr : Remaining, FALSE);
    if (MatchingHandle != nullptr) {
      *MatchingHandle = Handle;
    }
  } while (!IsDevicePathEnd(Remaining));
  return EFI_SUCCESS;
}

EFI_STATUS BmConnectUsbShortFormDevicePath(const EFI_DEVICE_PATH_PROTOCOL *UsbShortFormNode) {
  Bm::PathNode Node;
  if (!Bm::FirstNode(UsbShortFormNode, Node) ||
      !(Node.Is(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP) || Node.Is(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP))) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Connected = FALSE;
  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiPciIoProtocolGuid)) {
    EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo)))) {
      continue;
    }
    // Programming interface, sub-class, base class.
    UINT8 ClassCode[3] = {};
    if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, PCI_CLASSCODE_OFFSET, sizeof ClassCode, ClassCode)) ||
        ClassCode[2] != PCI_CLASS_SERIAL || ClassCode[1] != PCI_CLASS_SERIAL_USB) {
      continue;
    }
    if (!EFI_ERROR(
            gBS->ConnectController(Handle, nullptr, const_cast<EFI_DEVICE_PATH_PROTOCOL *>(UsbShortFormNode), FALSE))) {
      Connected = TRUE;
    }
  }
  return Connected ? EFI_SUCCESS : EFI_NOT_FOUND;
}

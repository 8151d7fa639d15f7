// Booting a legacy option: every BBS entry is enabled or disabled by the setup settings, the chosen entry gets
// priority 0, its group and the other legacy options of BootNext and BootOrder follow, and the legacy BIOS boots.
// Also the test for a bootable disc in an optical drive.
#include "LegacyInternal.h"

extern "C" {
#include <Protocol/DiskInfo.h>
}

namespace {

using Qz::PoolPtr;

/// Only the entries that no option has prioritized yet take a priority.
BOOLEAN IsOpen(const BBS_TABLE &Entry) {
  return Entry.BootPriority == Bm::BbsPriority::Unprioritized;
}

/// The group of an option: Keep set, Frozen clear, and the group key.
struct GroupKey {
  UINT16 BbsIndex;
  UINT32 TrailerAttributes;
};

/// Gives consecutive priorities to the options of List that belong to Reference's group, and takes them out of it.
EFI_STATUS LegacyBmPrioritizeSameClass(const GroupKey &Reference, BootManagerLoadOption *List, UINTN *Count,
                                       UINT16 *NextPriority, BBS_TABLE *Table, UINT16 BbsCount) {
  if ((Reference.TrailerAttributes & TrailerBits::Frozen) != 0) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < *Count;) {
    BootManagerLoadOption &Option   = List[Index];
    UINT16                 BbsIndex = 0;
    if (Bm::IsBbsPath(Option.FilePath) && (Option.TrailerAttributes & TrailerBits::Keep) != 0 &&
        (Option.TrailerAttributes & TrailerBits::Frozen) == 0 &&
        ((Option.TrailerAttributes ^ Reference.TrailerAttributes) & TrailerBits::GroupKeyMask) == 0 &&
        LegacyOptionBbsIndex(Option, BbsIndex) && BbsIndex != Reference.BbsIndex && BbsIndex < BbsCount &&
        IsOpen(Table[BbsIndex])) {
      Table[BbsIndex].BootPriority = (*NextPriority)++;
      LegacyBmRemoveFromArray(List, Count, Index);
      continue;
    }
    Index++;
  }
  return EFI_SUCCESS;
}

/// Whether the setup settings let entry Index of the table boot.
BOOLEAN IsEntryEnabled(const BBS_TABLE &Entry, UINT16 Index) {
  using namespace Bm;
  if (Index >= BbsIndex::FirstUsbStorage && Index <= BbsIndex::LastUsb) {
    return LoadBootOrderSettings() && gBootSettings.BootOptions->UsbStorageBoot != 0 &&
           (Index != BbsIndex::UsbOptical || IsBootableCdBbs(&Entry, TRUE)) && IsLegacyOptionEnabled(Index);
  }
  if (Entry.DeviceType == BbsType::CdRom) {
    return LoadBootOrderSettings() && gBootSettings.BootOptions->CdRomBoot != 0 && IsBootableCdBbs(&Entry, FALSE) &&
           IsLegacyOptionEnabled(Index);
  }
  return IsLegacyOptionEnabled(Index);
}

/// The module's copy of the legacy boot-order record (a plain pointer: nothing runs global constructors or
/// destructors).
PlatformBootOrderRecord *mLegacyOrderCopy = nullptr;

/// One block of the medium, read (once more after a media change).
Qz::PoolArray<UINT8> ReadBlock(EFI_BLOCK_IO_PROTOCOL *BlockIo, EFI_LBA Lba) {
  UINT32 Size  = BlockIo->Media->BlockSize;
  auto   Block = Qz::PoolArray<UINT8>::Zeroed(Size);
  if (!Block) {
    return {};
  }
  EFI_STATUS Status = BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, Lba, Size, Block.Data());
  if (Status == EFI_MEDIA_CHANGED) {
    Status = BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, Lba, Size, Block.Data());
  }
  return EFI_ERROR(Status) ? Qz::PoolArray<UINT8>() : std::move(Block);
}

BOOLEAN IsUsbOpticalDrive(EFI_HANDLE Handle) {
  EFI_DISK_INFO_PROTOCOL *Info = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDiskInfoProtocolGuid, reinterpret_cast<VOID **>(&Info))) ||
      Info == nullptr || !CompareGuid(&Info->Interface, &gEfiDiskInfoUsbInterfaceGuid)) {
    return FALSE;
  }
  UINT8  Inquiry[36] = {0};
  UINT32 Size        = sizeof Inquiry;
  // Peripheral device types 5 (CD/DVD) and 7 (optical memory).
  return !EFI_ERROR(Info->Inquiry(Info, Inquiry, &Size)) && (Inquiry[0] == 5 || Inquiry[0] == 7);
}

/// The handle's path leads through the entry's PCI device to the entry's drive.
BOOLEAN IsDriveOfEntry(EFI_DEVICE_PATH_PROTOCOL *Path, const BBS_TABLE &Entry, BOOLEAN Usb) {
  BOOLEAN Marked = FALSE;
  for (Bm::PathNode Node : Bm::PathWalk(Path)) {
    PCI_DEVICE_PATH Pci;
    if (Node.Is(HARDWARE_DEVICE_PATH, HW_PCI_DP) && Node.Read(0, Pci) &&
        Pci.Device == static_cast<UINT8>(Entry.Device) && Pci.Function == static_cast<UINT8>(Entry.Function)) {
      Marked = TRUE;
      continue;
    }
    if (!Marked) {
      continue;
    }
    if (Usb && Node.Is(MESSAGING_DEVICE_PATH, MSG_USB_DP)) {
      return TRUE;
    }
    SATA_DEVICE_PATH Sata;
    if (Node.Is(MESSAGING_DEVICE_PATH, MSG_SATA_DP) && Node.Read(0, Sata) && (Entry.IBV1 & Bm::BbsSataEntry) != 0 &&
        Sata.HBAPortNumber == static_cast<UINT16>(Entry.IBV1 & ~Bm::BbsSataEntry)) {
      return TRUE;
    }
  }
  return FALSE;
}

} // namespace

namespace Bm {
VOID ForgetLegacyOrderCopy() {
  if (mLegacyOrderCopy != nullptr) {
    FreePool(mLegacyOrderCopy);
    mLegacyOrderCopy = nullptr;
  }
}
} // namespace Bm

EFI_STATUS LegacyBmRemoveFromArray(BootManagerLoadOption *List, UINTN *Count, UINTN Index) {
  if (List == nullptr || Count == nullptr || Index >= *Count) {
    return EFI_INVALID_PARAMETER;
  }
  EfiBootManagerFreeLoadOption(&List[Index]);
  CopyMem(&List[Index], &List[Index + 1], (*Count - Index - 1) * sizeof *List);
  (*Count)--;
  ZeroMem(&List[*Count], sizeof *List);
  return EFI_SUCCESS;
}

BOOLEAN IsLegacyOptionEnabled(UINT16 BbsIndex) {
  // The copy is taken once and kept for the life of the module.
  if (mLegacyOrderCopy == nullptr) {
    mLegacyOrderCopy = ReadPlatformBootOrder(PLATFORM_LEGACY_BOOT_ORDER_NAME).Release();
  }
  if (mLegacyOrderCopy == nullptr) {
    return TRUE;
  }
  const PlatformBootOrderRecord &Record = *mLegacyOrderCopy;
  for (UINTN Entry = 0; Entry < Record.Count && Entry < PLATFORM_BOOT_ORDER_ENTRIES; Entry++) {
    BootManagerLoadOption Option{};
    if (EFI_ERROR(GetBootOptionByNumber(Record.OptionNumber[Entry], &Option))) {
      continue;
    }
    LoadOptionGuard Guard(Option);
    UINT16          Index = 0;
    if (Bm::IsBbsPath(Option.FilePath) && LegacyOptionBbsIndex(Option, Index) && Index == BbsIndex) {
      return Record.EntryEnabled[Entry] != 0;
    }
  }
  return TRUE;
}

EFI_STATUS LegacyBmSetBbsPriorities(const BootManagerLoadOption *Option) {
  Bm::BbsTableView Table = Bm::ReadBbsTable();
  if (EFI_ERROR(Table.Status)) {
    return Table.Status;
  }
  for (UINT16 Index = 0; Index < Table.Count; Index++) {
    BBS_TABLE &Entry = Table.Entries[Index];
    if (Bm::IsAssignable(Entry) || Entry.DeviceType == Bm::BbsType::CdRom) {
      Entry.BootPriority = IsEntryEnabled(Entry, Index) ? Bm::BbsPriority::Unprioritized : Bm::BbsPriority::DoNotBoot;
    }
  }

  UINTN                  Count = 0;
  BootManagerLoadOption *List  = EfiBootManagerGetLoadOptions(&Count);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  struct ListGuard {
    BootManagerLoadOption *List;
    UINTN                 &Count;
    ~ListGuard() { EfiBootManagerFreeLoadOptions(List, Count); }
  } FreeList{List, Count};

  UINT16     NextPriority = 0;
  EFI_STATUS Status       = EFI_NOT_FOUND;
  if (Option != nullptr && Bm::IsBbsPath(Option->FilePath)) {
    UINT16 Chosen = 0, NodeType = 0;
    if (!LegacyOptionBbsIndex(*Option, Chosen) || !Bm::BbsNodeDeviceType(*Option, NodeType) || Chosen >= Table.Count ||
        !Bm::IsAssignable(Table.Entries[Chosen]) || Table.Entries[Chosen].DeviceType != NodeType) {
      return EFI_NOT_FOUND;
    }
    Table.Entries[Chosen].BootPriority = 0;
    NextPriority                       = 1;
    Status                             = EFI_SUCCESS;
    for (UINTN Index = 0; Index < Count; Index++) {
      UINT16 Other = 0, OtherType = 0;
      if (LegacyOptionBbsIndex(List[Index], Other) && Bm::BbsNodeDeviceType(List[Index], OtherType) &&
          Other == Chosen && OtherType == NodeType) {
        LegacyBmRemoveFromArray(List, &Count, Index);
        if ((Option->TrailerAttributes & TrailerBits::Keep) != 0) {
          LegacyBmPrioritizeSameClass({Chosen, Option->TrailerAttributes}, List, &Count, &NextPriority, Table.Entries,
                                      Table.Count);
        }
        break;
      }
    }
  }

  // The other legacy options, in BootNext and BootOrder order, each followed by its group.
  for (UINTN Index = 0; Index < Count;) {
    BootManagerLoadOption &Next     = List[Index];
    UINT16                 BbsIndex = 0;
    if (!Bm::IsBbsPath(Next.FilePath) || !LegacyOptionBbsIndex(Next, BbsIndex) || BbsIndex >= Table.Count ||
        !IsOpen(Table.Entries[BbsIndex])) {
      Index++;
      continue;
    }
    Table.Entries[BbsIndex].BootPriority = NextPriority++;
    GroupKey Key{BbsIndex, Next.TrailerAttributes};
    LegacyBmRemoveFromArray(List, &Count, Index);
    if ((Key.TrailerAttributes & TrailerBits::Keep) != 0) {
      LegacyBmPrioritizeSameClass(Key, List, &Count, &NextPriority, Table.Entries, Table.Count);
    }
  }
  return Status;
}

EFI_STATUS LegacyBmBoot(BootManagerLoadOption *Option) {
  if (Option == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(&LegacyBios));
  if (EFI_ERROR(Status) || LegacyBios == nullptr) {
    Status = EFI_UNSUPPORTED;
  } else {
    Status = LegacyBmSetBbsPriorities(Option);
    if (!EFI_ERROR(Status)) {
      Status = LegacyBios->LegacyBoot(LegacyBios, reinterpret_cast<BBS_BBS_DEVICE_PATH *>(Option->FilePath),
                                      Option->OptionalDataSize, Option->OptionalData);
    }
  }
  Option->Status = Status;
  return Status;
}

EFI_BLOCK_IO_PROTOCOL *LegacyBmFindBlockIoForBbs(const BBS_TABLE *Entry, BOOLEAN Usb) {
  if (Entry == nullptr) {
    return nullptr;
  }
  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiBlockIoProtocolGuid)) {
    EFI_DEVICE_PATH_PROTOCOL *Path = Bm::PathOf(Handle);
    if (Path == nullptr || !IsDriveOfEntry(Path, *Entry, Usb)) {
      continue;
    }
    EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) ||
        BlockIo == nullptr || BlockIo->Media == nullptr) {
      continue;
    }
    if (Usb ? IsUsbOpticalDrive(Handle) : BlockIo->Media->RemovableMedia != FALSE) {
      return BlockIo;
    }
  }
  return nullptr;
}

BOOLEAN IsElToritoBootRecord(EFI_BLOCK_IO_PROTOCOL *BlockIo, UINT32 *CatalogLba) {
  static constexpr UINT8 Standard[] = {'C', 'D', '0', '0', '1'};
  static constexpr UINT8 ElTorito[] = {'E', 'L', ' ', 'T', 'O', 'R', 'I', 'T', 'O', ' ', 'S', 'P',
                                       'E', 'C', 'I', 'F', 'I', 'C', 'A', 'T', 'I', 'O', 'N'};
  constexpr UINTN        BootRecord = 17;
  constexpr UINTN        CatalogAt  = 0x47;
  if (BlockIo == nullptr || BlockIo->Media == nullptr || BlockIo->Media->BlockSize < CatalogAt + sizeof(UINT32)) {
    return FALSE;
  }
  Qz::PoolArray<UINT8> Block = ReadBlock(BlockIo, BootRecord);
  if (!Block || CompareMem(&Block[1], Standard, sizeof Standard) != 0 ||
      CompareMem(&Block[7], ElTorito, sizeof ElTorito) != 0) {
    return FALSE;
  }
  if (CatalogLba != nullptr) {
    *CatalogLba = ReadUnaligned32(reinterpret_cast<const UINT32 *>(&Block[CatalogAt]));
  }
  return TRUE;
}

BOOLEAN IsBootableCdBbs(const BBS_TABLE *Entry, BOOLEAN Usb) {
  constexpr UINTN        ValidationHeader = 0, KeyFirst = 30, KeySecond = 31, BootIndicator = 32;
  EFI_BLOCK_IO_PROTOCOL *BlockIo = LegacyBmFindBlockIoForBbs(Entry, Usb);
  UINT32                 Catalog = 0;
  if (BlockIo == nullptr || !BlockIo->Media->RemovableMedia || !IsElToritoBootRecord(BlockIo, &Catalog)) {
    return FALSE;
  }
  Qz::PoolArray<UINT8> Block = ReadBlock(BlockIo, Catalog);
  return Block && Block[ValidationHeader] == 1 && Block[KeyFirst] == 0x55 && Block[KeySecond] == 0xAA &&
         Block[BootIndicator] == 0x88;
}

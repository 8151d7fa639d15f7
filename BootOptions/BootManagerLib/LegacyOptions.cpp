// Legacy options from the BBS table of the legacy BIOS: one Boot#### per entry that can boot, with the entry's
// index as optional data, kept in step with the table: moved devices take their new index, changed descriptions are
// taken over, and options whose entry is gone leave BootOrder and the legacy boot-order record.
#include "LegacyInternal.h"

extern "C" {
#include <Guid/SetupVariable.h>
#include <IndustryStandard/Pci.h>
#include <Protocol/DiskInfo.h>
#include <Protocol/PciRootBridgeIo.h>
}

namespace {

using Qz::PoolPtr;

/// Room for a description of 60 characters.
constexpr UINTN DescriptionBytes = 122;
/// Manufacturer and description strings are read up to this many bytes.
constexpr UINTN BbsStringBytes = 60;

const CHAR16 *TypeName(UINT16 DeviceType) {
  switch (DeviceType) {
    case 1:
      return u"Floppy"_s;
    case 2:
      return u"Harddisk"_s;
    case 3:
      return u"CDROM"_s;
    case 4:
      return u"PCMCIAe"_s;
    case 5:
      return u"USB"_s;
    case 6:
      return u"Network"_s;
    case 0x80:
      return u"BEVe"_s;
    default:
      return u"Unknown"_s;
  }
}

/// A real-mode string of the legacy BIOS, widened; at most BbsStringBytes - 1 characters.
VOID ReadBbsString(UINTN Address, CHAR16 (&Text)[BbsStringBytes]) {
  CHAR8 Bytes[BbsStringBytes + 1];
  CopyMem(Bytes, reinterpret_cast<const VOID *>(Address), BbsStringBytes);
  Bytes[BbsStringBytes] = '\0';
  UnicodeSPrint(Text, sizeof Text, u"%a"_s, Bytes);
}

UINTN RealModeAddress(UINT16 Segment, UINT16 Offset) {
  return static_cast<UINTN>(Segment) * 16 + Offset;
}

#pragma pack(1)
struct BbsNodeHead {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16                   DeviceType;
  UINT16                   StatusFlag;
};
#pragma pack()
static_assert(sizeof(BbsNodeHead) == 8);

/// The node of a USB entry: the port and interface are not known.
PoolPtr<EFI_DEVICE_PATH_PROTOCOL> UsbTail() {
  USB_DEVICE_PATH Node{};
  Node.Header.Type      = MESSAGING_DEVICE_PATH;
  Node.Header.SubType   = MSG_USB_DP;
  Node.ParentPortNumber = 0xFF;
  Node.InterfaceNumber  = 0xFF;
  SetDevicePathNodeLength(&Node.Header, sizeof Node);
  return PoolPtr<EFI_DEVICE_PATH_PROTOCOL>(AppendDevicePathNode(nullptr, &Node.Header));
}

PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Ipv4Tail() {
  IPv4_DEVICE_PATH Node{};
  Node.Header.Type    = MESSAGING_DEVICE_PATH;
  Node.Header.SubType = MSG_IPv4_DP;
  SetDevicePathNodeLength(&Node.Header, sizeof Node);
  return PoolPtr<EFI_DEVICE_PATH_PROTOCOL>(AppendDevicePathNode(nullptr, &Node.Header));
}
static_assert(sizeof(IPv4_DEVICE_PATH) == 27 && sizeof(USB_DEVICE_PATH) == 6);

/// The device path of the hardware behind entry Index, as a new path; empty when it cannot be found.
PoolPtr<EFI_DEVICE_PATH_PROTOCOL> HardwarePathOf(const BBS_TABLE &Entry, UINT16 Index) {
  using namespace Bm;
  const EFI_DEVICE_PATH_PROTOCOL *Found = nullptr;
  if ((Entry.IBV1 & BbsSataEntry) != 0 && Index <= BbsIndex::LastPortLookup) {
    Found = FindSataDiskByPciPort(Entry.Bus, Entry.Device, Entry.Function, Entry.IBV1 & ~BbsSataEntry, Entry.IBV2);
    return PoolPtr<EFI_DEVICE_PATH_PROTOCOL>(Found != nullptr ? DuplicateDevicePath(Found) : nullptr);
  }
  if (Entry.Class == PCI_CLASS_MASS_STORAGE && Entry.SubClass == PCI_CLASS_MASS_STORAGE_SOLID_STATE &&
      Index <= BbsIndex::LastPortLookup) {
    Found = FindNvmeDiskByPciNamespace(Entry.Bus, Entry.Device, Entry.Function, Entry.IBV2);
    return PoolPtr<EFI_DEVICE_PATH_PROTOCOL>(Found != nullptr ? DuplicateDevicePath(Found) : nullptr);
  }
  Found = FindPciHandleByBdf(Entry.Bus, Entry.Device, Entry.Function);
  if (Found == nullptr) {
    return {};
  }
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Tail;
  if (Index >= BbsIndex::FirstUsb && Index <= BbsIndex::LastUsb) {
    Tail = UsbTail();
  } else if (Index >= BbsIndex::FirstAddIn && Index <= BbsIndex::LastAddIn && Entry.DeviceType == BbsType::Network) {
    Tail = Ipv4Tail();
  } else {
    return PoolPtr<EFI_DEVICE_PATH_PROTOCOL>(DuplicateDevicePath(Found));
  }
  return PoolPtr<EFI_DEVICE_PATH_PROTOCOL>(Tail ? AppendDevicePath(Found, Tail.Get()) : nullptr);
}

BOOLEAN SameText(const CHAR16 *A, const CHAR16 *B) {
  return A != nullptr && B != nullptr && StrCmp(A, B) == 0;
}

BOOLEAN SameOptionalData(const BootManagerLoadOption &A, const BootManagerLoadOption &B) {
  return CompareBuffers(A.OptionalData, A.OptionalDataSize, B.OptionalData, B.OptionalDataSize);
}

/// A BBS option's path with the StatusFlag of its node cleared, for comparisons that leave it out.
PoolPtr<EFI_DEVICE_PATH_PROTOCOL> WithoutStatusFlag(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Copy(DuplicateDevicePath(Path));
  Bm::PathNode                      First{};
  if (!Copy || !Bm::FirstNode(Copy.Get(), First) || First.Length < sizeof(BbsNodeHead)) {
    return {};
  }
  reinterpret_cast<BbsNodeHead *>(Copy.Get())->StatusFlag = 0;
  return Copy;
}

/// The StatusFlag of a BBS option's node; FALSE when the node is too short to hold one.
BOOLEAN NodeStatusFlag(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT16 &Flag) {
  Bm::PathNode First{};
  BbsNodeHead  Head;
  if (!Bm::FirstNode(Path, First) || !First.Is(BBS_DEVICE_PATH, BBS_BBS_DP) || !First.Read(0, Head)) {
    return FALSE;
  }
  Flag = Head.StatusFlag;
  return TRUE;
}

/// The existing option X has the device of item I under a new description.
BOOLEAN IsChangedDescription(const BootManagerLoadOption &X, const BootManagerLoadOption &I) {
  if (SameText(X.Description, I.Description) || !SameOptionalData(X, I)) {
    return FALSE;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Hardware = Bm::AfterFirstNode(I.FilePath);
  return Hardware != nullptr && Bm::AfterFirstNode(X.FilePath) != nullptr &&
         Bm::SameLeadingBytes(Hardware, Bm::SizeOf(Hardware), Bm::AfterFirstNode(X.FilePath));
}

/// The existing option X is item I, whatever the status its node recorded.
BOOLEAN IsSameOption(const BootManagerLoadOption &X, const BootManagerLoadOption &I) {
  if (!SameText(X.Description, I.Description) || !SameOptionalData(X, I)) {
    return FALSE;
  }
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Item     = WithoutStatusFlag(I.FilePath);
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Existing = WithoutStatusFlag(X.FilePath);
  return Item && Existing && Bm::SameLeadingBytes(Item.Get(), Bm::SizeOf(Item.Get()), Existing.Get());
}

VOID Rewrite(BootManagerLoadOption &Option) {
  if (Option.OptionNumber < LoadOptionNumberUnassigned) {
    EfiBootManagerLoadOptionToVariable(&Option);
  }
}

/// Connects the PCI devices of every root bridge, and those whose legacy ROM the BIOS would run.
VOID ConnectLegacyDevices(EFI_LEGACY_BIOS_PROTOCOL *LegacyBios) {
  for (EFI_HANDLE RootBridge : Qz::HandlesWith(gEfiPciRootBridgeIoProtocolGuid)) {
    gBS->ConnectController(RootBridge, nullptr, nullptr, FALSE);
    for (EFI_HANDLE Pci : Qz::HandlesWith(gEfiPciIoProtocolGuid)) {
      UINTN Flags = 0;
      if (!EFI_ERROR(LegacyBios->CheckPciRom(LegacyBios, Pci, nullptr, nullptr, &Flags))) {
        gBS->ConnectController(Pci, nullptr, nullptr, FALSE);
      }
    }
  }
}

/// The first disk handle of the given DiskInfo kind on the PCI device at (Bus, Device, Function) whose path
/// passes Accept.
template <class Acceptor>
EFI_DEVICE_PATH_PROTOCOL *FindDiskOnPci(const EFI_GUID &Interface, UINT32 Bus, UINT32 Device, UINT32 Function,
                                        Acceptor Accept) {
  Qz::HandleRange Controllers = Qz::HandlesWith(gEfiPciIoProtocolGuid);
  for (EFI_HANDLE Disk : Qz::HandlesWith(gEfiDiskInfoProtocolGuid)) {
    EFI_DISK_INFO_PROTOCOL   *Info = nullptr;
    EFI_DEVICE_PATH_PROTOCOL *Path = Bm::PathOf(Disk);
    if (Path == nullptr ||
        EFI_ERROR(gBS->HandleProtocol(Disk, &gEfiDiskInfoProtocolGuid, reinterpret_cast<VOID **>(&Info))) ||
        Info == nullptr || !CompareGuid(&Info->Interface, &Interface)) {
      continue;
    }
    for (EFI_HANDLE Controller : Controllers) {
      EFI_PCI_IO_PROTOCOL *PciIo   = nullptr;
      UINTN                Segment = 0, AtBus = 0, AtDevice = 0, AtFunction = 0;
      if (EFI_ERROR(gBS->HandleProtocol(Controller, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo))) ||
          PciIo == nullptr || EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &AtBus, &AtDevice, &AtFunction)) ||
          AtBus != Bus || AtDevice != Device || AtFunction != Function || !IsSamePciLocation(Path, PciIo)) {
        continue;
      }
      if (Accept(Path)) {
        return Path;
      }
    }
  }
  return nullptr;
}

/// The options of BootOrder, one at a time, parsed; unreadable ones are skipped.
template <class Visitor>
VOID ForEachBootOrderOption(Visitor Visit) {
  Bm::OrderVariable Order = Bm::ReadOrderVariable(u"BootOrder"_s);
  for (UINTN Index = 0; Index < Order.Count; Index++) {
    BootManagerLoadOption Option{};
    if (EFI_ERROR(GetBootOptionByNumber(Order.Numbers.Get()[Index], &Option))) {
      continue;
    }
    LoadOptionGuard Guard(Option);
    Visit(Option);
  }
}

} // namespace

namespace Bm {

BbsTableView ReadBbsTable() {
  BbsTableView View;
  View.Status = gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(&View.LegacyBios));
  if (EFI_ERROR(View.Status) || View.LegacyBios == nullptr) {
    View.LegacyBios = nullptr;
    return View;
  }
  UINT16     HddCount = 0, BbsCount = 0;
  HDD_INFO  *Hdd   = nullptr;
  BBS_TABLE *Table = nullptr;
  View.Status      = View.LegacyBios->GetBbsInfo(View.LegacyBios, &HddCount, &Hdd, &BbsCount, &Table);
  if (!EFI_ERROR(View.Status) && Table != nullptr) {
    View.Entries = Table;
    View.Count   = BbsCount;
  }
  return View;
}

BOOLEAN BbsNodeDeviceType(const BootManagerLoadOption &Option, UINT16 &DeviceType) {
  PathNode    First{};
  BbsNodeHead Head;
  if (Option.FilePath == nullptr || !FirstNode(Option.FilePath, First) || !First.Is(BBS_DEVICE_PATH, BBS_BBS_DP) ||
      !First.Read(0, Head)) {
    return FALSE;
  }
  DeviceType = Head.DeviceType;
  return TRUE;
}

} // namespace Bm

VOID LegacyBmBuildDescription(const BBS_TABLE *Entry, UINTN BufferSize, CHAR16 *Buffer) {
  UnicodeSPrint(Buffer, BufferSize, u"%s"_s, TypeName(Entry->DeviceType));
  UINTN Mfg  = RealModeAddress(Entry->MfgStringSegment, Entry->MfgStringOffset);
  UINTN Desc = RealModeAddress(Entry->DescStringSegment, Entry->DescStringOffset);
  if (Mfg == 0 && Desc == 0) {
    return;
  }
  // Manufacturer, ": ", description; either alone is the text by itself.
  CHAR16 First[BbsStringBytes]  = {0};
  CHAR16 Second[BbsStringBytes] = {0};
  if (Mfg != 0) {
    ReadBbsString(Mfg, First);
  }
  BOOLEAN Both = FALSE;
  if (Desc != 0 && Desc != Mfg) {
    ReadBbsString(Desc, Second);
    Both = Mfg != 0;
  }
  UnicodeSPrint(Buffer, BufferSize, u"%s%s%s"_s, First, Both ? u": "_s : u""_s, Second);
}

EFI_STATUS LegacyBmCreateBootOption(BootManagerLoadOption *Option, const BBS_TABLE *Entry, UINT16 BbsIndex) {
  if (Option == nullptr || Entry == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 Description[DescriptionBytes / sizeof(CHAR16)];
  LegacyBmBuildDescription(Entry, sizeof Description, Description);

  UINTN Length   = StrLen(Description);
  UINTN NodeSize = sizeof(BbsNodeHead) + Length + 1;
  auto  Node     = Qz::PoolArray<UINT8>::Zeroed(NodeSize + END_DEVICE_PATH_LENGTH);
  if (!Node) {
    return EFI_OUT_OF_RESOURCES;
  }
  BbsNodeHead Head{};
  Head.Header.Type    = BBS_DEVICE_PATH;
  Head.Header.SubType = BBS_BBS_DP;
  SetDevicePathNodeLength(&Head.Header, NodeSize);
  Head.DeviceType = Entry->DeviceType;
  Head.StatusFlag = Bm::StatusFlagsOf(*Entry);
  CopyMem(Node.Data(), &Head, sizeof Head);
  for (UINTN Index = 0; Index < Length; Index++) {
    Node[sizeof Head + Index] = static_cast<UINT8>(Description[Index]);
  }
  SetDevicePathEndNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node.Data() + NodeSize));

  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Hardware = HardwarePathOf(*Entry, BbsIndex);
  if (!Hardware) {
    return EFI_INVALID_PARAMETER;
  }
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Full(
      AppendDevicePath(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node.Data()), Hardware.Get()));
  if (!Full) {
    return EFI_OUT_OF_RESOURCES;
  }
  LoadOptionTrailer Trailer{Entry->DeviceType == Bm::BbsType::CdRom ? TrailerBits::DeviceClassRemovable
                                                                    : TrailerBits::DeviceClassOther,
                            LoadOptionTrailerSignature};
  return EfiBootManagerInitializeLoadOption(Option, LoadOptionNumberUnassigned, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE,
                                            Description, Full.Get(), reinterpret_cast<const UINT8 *>(&BbsIndex),
                                            sizeof BbsIndex, &Trailer);
}

BOOLEAN LegacyBmMatchOption(const BootManagerLoadOption *Option, const BootManagerLoadOption *Item, UINTN Mode) {
  if (Option == nullptr || Item == nullptr || Option->FilePath == nullptr || Item->FilePath == nullptr ||
      !SameText(Option->Description, Item->Description) ||
      !Bm::SameLeadingBytes(Option->FilePath, Bm::SizeOf(Option->FilePath), Item->FilePath) ||
      Option->OptionalDataSize != Item->OptionalDataSize) {
    return FALSE;
  }
  BOOLEAN SameData = Option->OptionalDataSize == 0 ||
                     CompareMem(Option->OptionalData, Item->OptionalData, Option->OptionalDataSize) == 0;
  switch (Mode) {
    case LegacyMatchExact:
      return SameData;
    case LegacyMatchMoved:
      return Option->OptionalDataSize != 0 && !SameData;
    default:
      return FALSE;
  }
}

EFI_STATUS LegacyBmDeleteBootOption(UINT16 OptionNumber, UINT16 *BootOrder, UINTN *BootOrderSize) {
  CHAR16 Name[16];
  UnicodeSPrint(Name, sizeof Name, u"Boot%04x"_s, OptionNumber);
  EFI_STATUS Status = gRT->SetVariable(Name, &gEfiGlobalVariableGuid, 0, 0, nullptr);
  if (BootOrder != nullptr && BootOrderSize != nullptr) {
    UINTN Count = *BootOrderSize / sizeof(UINT16);
    for (UINTN Index = 0; Index < Count; Index++) {
      if (BootOrder[Index] == OptionNumber) {
        CopyMem(&BootOrder[Index], &BootOrder[Index + 1], (Count - Index - 1) * sizeof(UINT16));
        *BootOrderSize -= sizeof(UINT16);
        break;
      }
    }
  }
  DeleteFromPlatformBootOrder(PLATFORM_LEGACY_BOOT_ORDER_NAME, OptionNumber);
  return Status;
}

VOID LegacyBmUpdateBbsOptions(const BootManagerLoadOption *Items, UINTN ItemCount) {
  if (Items == nullptr || ItemCount == 0) {
    return;
  }
  ForEachBootOrderOption([&](BootManagerLoadOption &Option) {
    UINT16 Index = 0;
    if ((Option.TrailerAttributes & TrailerBits::Keep) != 0 || !Bm::IsBbsPath(Option.FilePath) ||
        !LegacyOptionBbsIndex(Option, Index) || Index < Bm::BbsIndex::FirstOnboardDisk ||
        Index > Bm::BbsIndex::LastOnboardDisk) {
      return;
    }
    // The first entry that holds the option's device decides: its own (nothing changes) or another one (moved).
    for (UINTN Item = 0; Item < ItemCount; Item++) {
      if (LegacyBmMatchOption(&Option, &Items[Item], LegacyMatchExact)) {
        return;
      }
      if (LegacyBmMatchOption(&Option, &Items[Item], LegacyMatchMoved)) {
        CopyMem(Option.OptionalData, Items[Item].OptionalData, Option.OptionalDataSize);
        Rewrite(Option);
        return;
      }
    }
    if (Option.OptionType <= LoadOptionTypeDriver && Option.OptionNumber <= MAX_UINT16 &&
        !EFI_ERROR(EfiBootManagerDeleteLoadOptionVariable(Option.OptionNumber, Option.OptionType))) {
      CHAR16 Name[16];
      UnicodeSPrint(Name, sizeof Name, u"Boot%04x"_s, Option.OptionNumber);
      gRT->SetVariable(Name, &gEfiGlobalVariableGuid, 0, 0, nullptr);
    }
  });
}

EFI_STATUS LegacyBmFixBootOrder(const BootManagerLoadOption *Items, UINTN ItemCount) {
  Bm::BbsTableView Table = Bm::ReadBbsTable();
  if (Table.LegacyBios == nullptr) {
    return Table.Status;
  }
  Bm::OrderVariable Order = Bm::ReadOrderVariable(u"BootOrder"_s);
  if (EFI_ERROR(Order.Status) && Order.Status != EFI_NOT_FOUND) {
    // An order that exists but cannot be read now must not be written back empty.
    return Order.Status;
  }
  UINTN   Size    = Order.Count * sizeof(UINT16);
  UINT16 *Numbers = Order.Numbers.Get();
  LegacyBmUpdateBbsOptions(Items, ItemCount);

  for (UINTN Position = 0; Position < Size / sizeof(UINT16);) {
    UINT16 Number = Numbers[Position];
    CHAR16 Name[16];
    UnicodeSPrint(Name, sizeof Name, u"Boot%04x"_s, Number);
    Qz::VariableBytes Stored = Qz::ReadVariableBytes(Name, gEfiGlobalVariableGuid);
    if (EFI_ERROR(Stored.Status)) {
      // Missing altogether: nothing of it is left to boot.
      LegacyBmDeleteBootOption(Number, Numbers, &Size);
      continue;
    }
    Position++;
    BootManagerLoadOption Option{};
    if (EFI_ERROR(EfiBootManagerVariableToLoadOption(Name, &Option))) {
      continue; // present but unreadable: kept, it may be another firmware's
    }
    LoadOptionGuard Guard(Option);
    UINT16          Index = 0, NodeType = 0;
    if ((Option.TrailerAttributes & TrailerBits::Keep) != 0 || !Bm::IsBbsPath(Option.FilePath) ||
        !LegacyOptionBbsIndex(Option, Index) || !Bm::BbsNodeDeviceType(Option, NodeType)) {
      continue;
    }
    BOOLEAN Stale = Index >= Table.Count;
    if (!Stale) {
      const BBS_TABLE &Entry = Table.Entries[Index];
      CHAR16           Description[DescriptionBytes / sizeof(CHAR16)];
      LegacyBmBuildDescription(&Entry, sizeof Description, Description);
      BootManagerLoadOption Created{};
      Stale = Entry.BootPriority == Bm::BbsPriority::Ignore || Entry.BootPriority == Bm::BbsPriority::DoNotBoot ||
              Entry.DeviceType != NodeType || !SameText(Option.Description, Description) ||
              EFI_ERROR(LegacyBmCreateBootOption(&Created, &Entry, Index));
      if (!Stale) {
        LoadOptionGuard CreatedGuard(Created);
        Stale = !Bm::SameLeadingBytes(Option.FilePath, Bm::SizeOf(Option.FilePath), Created.FilePath);
      }
    }
    if (Stale) {
      Position--;
      LegacyBmDeleteBootOption(Number, Numbers, &Size);
    }
  }
  return gRT->SetVariable(u"BootOrder"_s, &gEfiGlobalVariableGuid, Bm::StoredVariableAttributes, Size,
                          Size != 0 ? Numbers : nullptr);
}

VOID LegacyBmReconcileBootOrder(const BootManagerLoadOption *Items, UINTN ItemCount) {
  if (Items == nullptr) {
    return;
  }
  // Add-in devices that moved to another slot take the index of their new entry.
  ForEachBootOrderOption([&](BootManagerLoadOption &Option) {
    UINT16 Index = 0;
    if (!Bm::IsBbsPath(Option.FilePath) || !LegacyOptionBbsIndex(Option, Index) || Index < Bm::BbsIndex::FirstAddIn ||
        Index > Bm::BbsIndex::LastAddIn) {
      return;
    }
    for (UINTN Item = 0; Item < ItemCount; Item++) {
      if (LegacyBmMatchOption(&Option, &Items[Item], LegacyMatchMoved)) {
        CopyMem(Option.OptionalData, Items[Item].OptionalData, sizeof(UINT16));
        Rewrite(Option);
        return;
      }
    }
  });

  // Kept group options that match no entry any more: back to their copy, or gone when inactive.
  Bm::OrderVariable Walked  = Bm::ReadOrderVariable(u"BootOrder"_s);
  Bm::OrderVariable Edited  = Bm::ReadOrderVariable(u"BootOrder"_s);
  UINTN             Size    = Edited.Count * sizeof(UINT16);
  BOOLEAN           Deleted = FALSE;
  for (UINTN Position = 0; Position < Walked.Count && Edited.Numbers; Position++) {
    UINT16                Number = Walked.Numbers.Get()[Position];
    BootManagerLoadOption Option{};
    if (EFI_ERROR(GetBootOptionByNumber(Number, &Option))) {
      continue;
    }
    LoadOptionGuard Guard(Option);
    if (!Bm::IsBbsPath(Option.FilePath) || (Option.TrailerAttributes & TrailerBits::Keep) == 0 ||
        (Option.TrailerAttributes & TrailerBits::Frozen) != 0) {
      continue;
    }
    BOOLEAN Matched = FALSE;
    for (UINTN Item = 0; Item < ItemCount && !Matched; Item++) {
      Matched = LegacyBmMatchOption(&Option, &Items[Item], LegacyMatchExact);
    }
    if (Matched) {
      continue;
    }
    if ((Option.Attributes & LOAD_OPTION_ACTIVE) != 0) {
      BmRestoreBootOptionFromCopy(Number);
    } else if (!EFI_ERROR(LegacyBmDeleteBootOption(Number, Edited.Numbers.Get(), &Size))) {
      Deleted = TRUE;
    }
  }
  if (Deleted) {
    gRT->SetVariable(u"BootOrder"_s, &gEfiGlobalVariableGuid, Bm::StoredVariableAttributes, Size,
                     Size != 0 ? Edited.Numbers.Get() : nullptr);
  }
}

EFI_STATUS LegacyBmRefreshAllBootOption() {
  Bm::BbsTableView Table = Bm::ReadBbsTable();
  if (Table.LegacyBios == nullptr) {
    return Table.Status;
  }
  ConnectLegacyDevices(Table.LegacyBios);
  Table = Bm::ReadBbsTable();

  Qz::PoolArray<BootManagerLoadOption> Items     = Qz::PoolArray<BootManagerLoadOption>::Zeroed(Table.Count);
  UINTN                                ItemCount = 0;
  for (UINT16 Index = 0; Index < Table.Count && Items; Index++) {
    if (Bm::IsAssignable(Table.Entries[Index]) &&
        !EFI_ERROR(LegacyBmCreateBootOption(&Items[ItemCount], &Table.Entries[Index], Index))) {
      ItemCount++;
    }
  }
  struct ItemsGuard {
    BootManagerLoadOption *Items;
    UINTN                 &Count;
    ~ItemsGuard() {
      for (UINTN Index = 0; Index < Count; Index++) {
        EfiBootManagerFreeLoadOption(&Items[Index]);
      }
    }
  } FreeItems{Items.Data(), ItemCount};

  LegacyBmReconcileBootOrder(Items.Data(), ItemCount);
  LegacyBmFixBootOrder(Items.Data(), ItemCount);

  LoadOptionList Existing;
  for (UINTN Item = 0; Item < ItemCount; Item++) {
    BootManagerLoadOption &I       = Items[Item];
    BOOLEAN                Present = FALSE;
    for (BootManagerLoadOption &X : Existing) {
      if (!Bm::IsBbsPath(X.FilePath)) {
        continue;
      }
      if (IsChangedDescription(X, I)) {
        Qz::PoolString                    Description = Qz::PoolString::CopyOf(I.Description);
        PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(DuplicateDevicePath(I.FilePath));
        if (Description && Path) {
          FreePool(X.Description);
          FreePool(X.FilePath);
          X.Description = Description.Release();
          X.FilePath    = Path.Release();
          Rewrite(X);
        }
        Present = TRUE;
        break;
      }
      if (IsSameOption(X, I)) {
        UINT16 Own = 0, Current = 0;
        if (NodeStatusFlag(X.FilePath, Own) && NodeStatusFlag(I.FilePath, Current) && Own != Current) {
          reinterpret_cast<BbsNodeHead *>(X.FilePath)->StatusFlag = Current;
          Rewrite(X);
        }
        Present = TRUE;
        break;
      }
    }
    if (!Present) {
      EfiBootManagerAddLoadOptionVariable(&I);
    }
  }
  return ItemCount != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_DEVICE_PATH_PROTOCOL *FindSataDiskByPciPort(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Port,
                                                UINT32 Multiplier) {
  return FindDiskOnPci(gEfiDiskInfoAhciInterfaceGuid, Bus, Device, Function, [&](EFI_DEVICE_PATH_PROTOCOL *Path) {
    SATA_DEVICE_PATH *Sata = nullptr;
    return FindSataNode(Path, &Sata) && ReadUnaligned16(&Sata->HBAPortNumber) == Port &&
           ReadUnaligned16(&Sata->PortMultiplierPortNumber) == Multiplier;
  });
}

EFI_DEVICE_PATH_PROTOCOL *FindNvmeDiskByPciNamespace(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 NamespaceId) {
  return FindDiskOnPci(gEfiDiskInfoNvmeInterfaceGuid, Bus, Device, Function, [&](EFI_DEVICE_PATH_PROTOCOL *Path) {
    NVME_NAMESPACE_DEVICE_PATH *Nvme = nullptr;
    return FindNvmeNode(Path, &Nvme) && ReadUnaligned32(&Nvme->NamespaceId) == NamespaceId;
  });
}

EFI_DEVICE_PATH_PROTOCOL *FindPciHandleByBdf(UINT32 Bus, UINT32 Device, UINT32 Function) {
  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiPciIoProtocolGuid)) {
    EFI_PCI_IO_PROTOCOL *PciIo   = nullptr;
    UINTN                Segment = 0, AtBus = 0, AtDevice = 0, AtFunction = 0;
    if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo))) &&
        PciIo != nullptr && !EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &AtBus, &AtDevice, &AtFunction)) &&
        AtBus == Bus && AtDevice == Device && AtFunction == Function) {
      if (EFI_DEVICE_PATH_PROTOCOL *Path = Bm::PathOf(Handle)) {
        return Path;
      }
    }
  }
  return nullptr;
}

BOOLEAN IsSamePciLocation(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_PCI_IO_PROTOCOL *PciIo) {
  if (DevicePath == nullptr || PciIo == nullptr) {
    return FALSE;
  }
  auto                *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
  EFI_HANDLE           Handle    = nullptr;
  EFI_PCI_IO_PROTOCOL *OnPath    = nullptr;
  UINTN                Segment = 0, Bus = 0, Device = 0, Function = 0;
  UINTN                OtherSegment = 0, OtherBus = 0, OtherDevice = 0, OtherFunction = 0;
  return !EFI_ERROR(gBS->LocateDevicePath(&gEfiPciIoProtocolGuid, &Remaining, &Handle)) &&
         !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&OnPath))) &&
         OnPath != nullptr && !EFI_ERROR(OnPath->GetLocation(OnPath, &Segment, &Bus, &Device, &Function)) &&
         !EFI_ERROR(PciIo->GetLocation(PciIo, &OtherSegment, &OtherBus, &OtherDevice, &OtherFunction)) &&
         Bus == OtherBus && Device == OtherDevice && Function == OtherFunction;
}

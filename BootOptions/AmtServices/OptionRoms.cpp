// Option ROMs and the docking station's network adapter: which PCI devices' legacy ROMs the legacy BIOS installs,
// the UEFI driver of a USB network adapter in a docking station (chosen by board and USB identity), and the legacy
// network ROMs kept in firmware volumes.
#include "AmtInternal.h"

extern "C" {
#include <IndustryStandard/Pci.h>
#include <Library/DxeServicesLib.h>
#include <Library/FvLaunchLib.h>
#include <Protocol/BoardId.h>
#include <Protocol/LegacyBios.h>
#include <Protocol/NetworkInterfaceIdentifier.h>
#include <Protocol/PciIo.h>
}

namespace Amt {

namespace {

#pragma pack(1)
/// QZ_DeviceOptions and QZ_SecurityOptions, as far as this file reads them.
struct DeviceOptionsSetting {
  UINT8 Reserved0[3];
  UINT8 OptionRomPolicy; ///< 0 all legacy, 1 all UEFI, 2 all UEFI but video
};
struct SecurityOptionsSetting {
  UINT8 Reserved0[7];
  UINT8 LegacyBootSupport;
};
#pragma pack()

constexpr UsbNicEntry DockNics[] = {
    {0x0BDA, 0x8153, nullptr, &gDockNicDriverFileGuid},  {0x17E9, 0x4352, nullptr, &gDockNicDriver2FileGuid},
    {0x17E9, 0x4351, nullptr, &gDockNicDriver2FileGuid}, {0x17E9, 0x430A, nullptr, &gDockNicDriver2FileGuid},
    {0x17E9, 0x4327, nullptr, &gDockNicDriver2FileGuid}, {0xFFFF, 0xFFFF, nullptr, nullptr},
};
constexpr UINT8 DockNicCount = sizeof DockNics / sizeof DockNics[0];

constexpr UINT32 BoardId(UINT16 Board) {
  return (static_cast<UINT32>(FixedPcdGet16(PcdMakerPciVendorId)) << 16) | Board;
}
constexpr BoardNicTableEntry FirstBuildBoards[] = {
    {BoardId(0x00B3), DockNics, DockNicCount},
    {BoardId(0x00B1), DockNics, DockNicCount},
    {BoardId(0x00B2), DockNics, DockNicCount},
    {BoardId(0x00B0), DockNics, DockNicCount},
};
constexpr BoardNicTableEntry SecondBuildBoards[] = {
    {BoardId(0x00B6), DockNics, DockNicCount},
};

/// The legacy network ROMs that may be installed; the second place is armed for a docking adapter's ROM.
struct LegacyNicRomCandidate {
  BOOLEAN   Active;
  EFI_GUID *RomFile;
};
constinit LegacyNicRomCandidate mRomCandidates[2] = {{TRUE, &gLegacyLanRomFileGuid}, {FALSE, &gDockNicMatchGuid}};

EFI_LEGACY_BIOS_PROTOCOL *LocateLegacyBios(EFI_STATUS &Status) {
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = nullptr;
  Status = gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(&LegacyBios));
  return EFI_ERROR(Status) ? nullptr : LegacyBios;
}

/// The end marker never matches an adapter.
const UsbNicEntry *FindUsbNic(const UsbNicEntry *List, UINT8 Count, const EFI_USB_DEVICE_DESCRIPTOR &Device) {
  for (UINT8 Index = 0; List != nullptr && Index < Count; ++Index) {
    if (List[Index].VendorId == 0xFFFF && List[Index].ProductId == 0xFFFF) {
      break;
    }
    if (List[Index].VendorId == Device.IdVendor && List[Index].ProductId == Device.IdProduct) {
      return &List[Index];
    }
  }
  return nullptr;
}

BOOLEAN DeviceDescriptorOf(EFI_HANDLE Handle, EFI_USB_DEVICE_DESCRIPTOR &Device) {
  EFI_USB_IO_PROTOCOL *UsbIo = nullptr;
  return !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **>(&UsbIo))) &&
         UsbIo != nullptr && !EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device));
}

/// The PCI ROM header and data structure, as far as the check reads them.
constexpr UINT16 RomSignature          = 0xAA55;
constexpr UINTN  RomPcirOffsetField    = 0x18;
constexpr UINTN  PcirVendorIdField     = 4;
constexpr UINTN  PcirDeviceIdField     = 6;
constexpr UINTN  PcirDeviceListField   = 8;
constexpr UINTN  PcirRevisionField     = 12;
constexpr UINTN  PcirCodeTypeField     = 20;
constexpr UINT8  CodeTypeX86           = 0;
constexpr UINT8  FirstRevisionWithList = 3;

} // namespace

BOOLEAN IsLegacyRomFor(Qz::ByteSpan Image, UINT16 VendorId, UINT16 DeviceId) {
  UINT16 Signature = 0, PcirOffset = 0;
  if (!Image.Read(0, Signature) || Signature != RomSignature || !Image.Read(RomPcirOffsetField, PcirOffset)) {
    return FALSE;
  }
  Qz::ByteSpan Pcir   = Image.Sub(PcirOffset);
  UINT16       Vendor = 0, Device = 0, ListOffset = 0;
  UINT8        Revision = 0, CodeType = 0xFF;
  if (!Pcir.Read(PcirVendorIdField, Vendor) || !Pcir.Read(PcirDeviceIdField, Device) ||
      !Pcir.Read(PcirDeviceListField, ListOffset) || !Pcir.Read(PcirRevisionField, Revision) ||
      !Pcir.Read(PcirCodeTypeField, CodeType)) {
    return FALSE;
  }
  if (CodeType != CodeTypeX86 || Vendor != VendorId) {
    return FALSE;
  }
  if (Device == DeviceId) {
    return TRUE;
  }
  if (Revision < FirstRevisionWithList || ListOffset == 0) {
    return FALSE;
  }
  // The device list is zero-terminated; one that runs off the image matches nothing.
  Qz::ByteSpan List = Pcir.Sub(ListOffset);
  for (UINTN Offset = 0;; Offset += sizeof(UINT16)) {
    UINT16 Listed = 0;
    if (!List.Read(Offset, Listed) || Listed == 0) {
      return FALSE;
    }
    if (Listed == DeviceId) {
      return TRUE;
    }
  }
}

const BoardNicTableEntry *BoardNicTable(UINT8 Set, UINTN *Count) {
  if (Set == 1) {
    *Count = Qz::CountOf(SecondBuildBoards);
    return SecondBuildBoards;
  }
  *Count = Qz::CountOf(FirstBuildBoards);
  return FirstBuildBoards;
}

EFI_STATUS GetBoardUsbNicTable(const UsbNicEntry **List, UINT8 *Count) {
  *List                    = nullptr;
  *Count                   = 0;
  BOARD_ID_PROTOCOL *Board = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gBoardIdProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Board))) ||
      Board == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN                     Boards = 0;
  const BoardNicTableEntry *Table  = BoardNicTable(FixedPcdGet8(PcdDockNicBoardSet), &Boards);
  for (UINTN Index = 0; Index < Boards; ++Index) {
    if (Table[Index].BoardId == Board->BoardId) {
      *List  = Table[Index].List;
      *Count = Table[Index].Count;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS StartDockNicDriver() {
  if (IsFastBootActive()) {
    return EFI_UNSUPPORTED;
  }
  auto Device   = Qz::ReadVariable<DeviceOptionsSetting>(u"QZ_DeviceOptions"_s, gSetupVariableGuid);
  auto Security = Qz::ReadVariable<SecurityOptionsSetting>(u"QZ_SecurityOptions"_s, gSetupVariableGuid);
  if (!Device || !Security || (Device->OptionRomPolicy == 0 && Security->LegacyBootSupport != 0)) {
    return EFI_UNSUPPORTED;
  }
  // Another network driver for the dock has already taken the adapter.
  VOID *Policy = nullptr;
  if (gBS->LocateProtocol(&gEfiNetworkInterfaceIdentifierProtocolGuid_31, nullptr, &Policy) != EFI_NOT_FOUND) {
    return EFI_UNSUPPORTED;
  }
  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiUsbIoProtocolGuid)) {
    EFI_USB_DEVICE_DESCRIPTOR Descriptor;
    const UsbNicEntry        *List  = nullptr;
    UINT8                     Count = 0;
    if (!DeviceDescriptorOf(Handle, Descriptor) || EFI_ERROR(GetBoardUsbNicTable(&List, &Count))) {
      continue;
    }
    if (const UsbNicEntry *Nic = FindUsbNic(List, Count, Descriptor)) {
      EFI_HANDLE Driver = nullptr;
      return LaunchFvApplication(Nic->DriverFile, nullptr, 0, &Driver);
    }
  }
  return EFI_UNSUPPORTED;
}

VOID RecordDockNicDevices(DockNicRecord &Record) {
  Record.Count = 0;
  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiUsbIoProtocolGuid)) {
    EFI_USB_DEVICE_DESCRIPTOR Descriptor;
    const UsbNicEntry        *List  = nullptr;
    UINT8                     Count = 0;
    if (!DeviceDescriptorOf(Handle, Descriptor) || EFI_ERROR(GetBoardUsbNicTable(&List, &Count))) {
      continue;
    }
    const UsbNicEntry *Nic = FindUsbNic(List, Count, Descriptor);
    if (Nic == nullptr || Nic->LegacyRomFile == nullptr || Record.Count >= MaxDockNics) {
      continue;
    }
    for (LegacyNicRomCandidate &Candidate : mRomCandidates) {
      if (CompareGuid(Candidate.RomFile, &gDockNicMatchGuid)) {
        Candidate.RomFile = Nic->LegacyRomFile;
        Candidate.Active  = TRUE;
        break;
      }
    }
    if (Nic->DriverFile != nullptr) {
      UINTN Size = sizeof(EFI_GUID);
      PcdSetPtrS(PcdDockNicDriverFile, &Size, Nic->DriverFile);
    }
    Record.Paths[Record.Count]    = DevicePathFromHandle(Handle);
    Record.RomFiles[Record.Count] = Nic->LegacyRomFile;
    ++Record.Count;
  }
}

BOOLEAN MatchDockNicPciPath(const DockNicRecord &Record, const EFI_DEVICE_PATH_PROTOCOL *PciPath) {
  for (UINTN Index = 0; Index < Record.Count; ++Index) {
    Bm::PathWalk Adapter(Record.Paths[Index]);
    Bm::PathWalk Device(PciPath);
    auto         A     = Adapter.begin();
    auto         D     = Device.begin();
    auto         AtEnd = [&]() { return !(A != Adapter.end()) || !(D != Device.end()); };
    // Walk both while their nodes are equal, up to a PCI node of the device's path.
    while (!AtEnd() && !(*D).Is(HARDWARE_DEVICE_PATH, HW_PCI_DP) && (*A).Length == (*D).Length &&
           CompareMem((*A).Header, (*D).Header, (*A).Length) == 0) {
      ++A;
      ++D;
    }
    if (AtEnd() || !(*A).Is(HARDWARE_DEVICE_PATH, HW_PCI_DP) || !(*D).Is(HARDWARE_DEVICE_PATH, HW_PCI_DP) ||
        (*A).Length < sizeof(PCI_DEVICE_PATH) || (*D).Length < sizeof(PCI_DEVICE_PATH)) {
      continue;
    }
    auto AdapterPci = reinterpret_cast<const PCI_DEVICE_PATH *>((*A).Header);
    auto DevicePci  = reinterpret_cast<const PCI_DEVICE_PATH *>((*D).Header);
    if (AdapterPci->Device == DevicePci->Device && AdapterPci->Function == DevicePci->Function) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS EFIAPI DockNicLegacyHook(BOOLEAN Enable) {
  EFI_STATUS                Status     = EFI_SUCCESS;
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = LocateLegacyBios(Status);
  if (LegacyBios == nullptr) {
    return Status;
  }
  DockNicRecord Record{};
  RecordDockNicDevices(Record);
  if (!Enable) {
    for (LegacyNicRomCandidate &Candidate : mRomCandidates) {
      Candidate.Active = FALSE;
    }
  }
  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiPciIoProtocolGuid)) {
    EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo)))) {
      continue;
    }
    UINT16 Ids[2] = {};
    if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, PCI_VENDOR_ID_OFFSET, 2, Ids))) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handle);
    for (LegacyNicRomCandidate &Candidate : mRomCandidates) {
      if (!Candidate.Active) {
        continue;
      }
      VOID *Image = nullptr;
      UINTN Size  = 0;
      if (EFI_ERROR(GetSectionFromAnyFv(Candidate.RomFile, EFI_SECTION_RAW, 0, &Image, &Size))) {
        continue;
      }
      Qz::PoolPtr<VOID> Owned(Image);
      if (!IsLegacyRomFor(Qz::ByteSpan(Image, Size), Ids[0], Ids[1])) {
        continue;
      }
      BOOLEAN Recorded = FALSE;
      for (UINTN Index = 0; Index < Record.Count; ++Index) {
        Recorded = Recorded || CompareGuid(Record.RomFiles[Index], Candidate.RomFile);
      }
      if (Record.Count != 0 && Recorded && (Path == nullptr || !MatchDockNicPciPath(Record, Path))) {
        continue;
      }
      // The legacy BIOS keeps the image it installs.
      UINTN Flags = 0;
      VOID *Rom   = Owned.Release();
      LegacyBios->InstallPciRom(LegacyBios, Handle, &Rom, &Flags, nullptr, nullptr, nullptr, nullptr);
      break;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PlatformOptionRomPolicy(BOOLEAN InstallStorageRoms, BOOLEAN InstallOtherRoms) {
  EFI_STATUS                Status     = EFI_SUCCESS;
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = LocateLegacyBios(Status);
  if (LegacyBios == nullptr) {
    return Status;
  }
  auto Device = Qz::ReadVariable<DeviceOptionsSetting>(u"QZ_DeviceOptions"_s, gSetupVariableGuid);
  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiPciIoProtocolGuid)) {
    EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo))) ||
        PciIo->RomImage == nullptr || PciIo->RomSize == 0) {
      continue;
    }
    UINTN Segment = 0, Bus = 0, DeviceNumber = 0, Function = 0;
    if (EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &Bus, &DeviceNumber, &Function)) || Bus == 0) {
      continue;
    }
    UINT8 ClassCode[3] = {};
    if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, PCI_CLASSCODE_OFFSET, sizeof ClassCode, ClassCode))) {
      continue;
    }
    UINT8 SubClass = ClassCode[1], BaseClass = ClassCode[2];
    if (BaseClass == PCI_CLASS_DISPLAY && (SubClass & 0x7D) == 0 && SubClass != 0x82) {
      continue;
    }
    if (BaseClass == PCI_CLASS_OLD && SubClass == PCI_CLASS_OLD_VGA) {
      continue;
    }
    BOOLEAN Storage = BaseClass == PCI_CLASS_MASS_STORAGE || (BaseClass == PCI_CLASS_INTELLIGENT_IO && SubClass == 0);
    if (Storage ? !InstallStorageRoms : !InstallOtherRoms) {
      continue;
    }
    if (Device && BaseClass == PCI_CLASS_NETWORK && SubClass == PCI_CLASS_NETWORK_ETHERNET &&
        Device->OptionRomPolicy != 0) {
      continue;
    }
    UINT16 Ids[2] = {};
    PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, PCI_VENDOR_ID_OFFSET, 2, Ids);
    PciIo->Attributes(PciIo, EfiPciIoAttributeOperationEnable,
                      EFI_PCI_IO_ATTRIBUTE_IO | EFI_PCI_IO_ATTRIBUTE_MEMORY | EFI_PCI_IO_ATTRIBUTE_BUS_MASTER, nullptr);
    UINTN Flags     = 0;
    UINT8 DiskStart = 0, DiskEnd = 0;
    LegacyBios->CheckPciRom(LegacyBios, Handle, nullptr, nullptr, &Flags);
    LegacyBios->InstallPciRom(LegacyBios, Handle, nullptr, &Flags, &DiskStart, &DiskEnd, nullptr, nullptr);
  }
  return EFI_SUCCESS;
}

} // namespace Amt

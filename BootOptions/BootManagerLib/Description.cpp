// Names of boot devices, as boot options show them: the USB strings, the model of an ATA or SCSI disk, the
// controller name of an NVMe disk, a name the platform attached to the handle, or the kind of device its path
// tells. The first description function that answers names the device.
#include "BootManagerInternal.h"

extern "C" {
#include <IndustryStandard/Atapi.h>
#include <IndustryStandard/Scsi.h>
#include <Protocol/ComponentName.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/DiskInfo.h>
#include <Protocol/PciIo.h>
}

extern "C" EFI_GUID gBootDescriptionProtocolGuid;

namespace {

using Qz::PoolPtr;
using Qz::PoolString;

constexpr UINT16 UsbEnglish = 0x0409;

/// The model number of ATA identify data: 40 characters from byte 54, two to a word, high byte first.
constexpr UINTN IdentifyDataSize  = 512;
constexpr UINTN IdentifyModelFrom = 54;
constexpr UINTN IdentifyModelSize = 40;
/// Vendor and product identification in SCSI inquiry data.
constexpr UINTN InquiryDataSize    = 96;
constexpr UINTN InquiryVendorFrom  = 8;
constexpr UINTN InquiryVendorSize  = 8;
constexpr UINTN InquiryProductFrom = 16;
constexpr UINTN InquiryProductSize = 16;

/// The parts of an NVMe controller name "serial-model-...".
constexpr UINTN NvmeModelLength  = 39;
constexpr UINTN NvmeSerialLength = 19;

/// The EISA identifier of a floppy controller, in the upper half of an ACPI HID.
constexpr UINT32 FloppyHidUpper = 0x0604;

PoolString UsbString(EFI_USB_IO_PROTOCOL *UsbIo, UINT8 Index) {
  PoolString Text;
  if (Index != 0 && !EFI_ERROR(UsbIo->UsbGetStringDescriptor(UsbIo, UsbEnglish, Index, Text.Receive()))) {
    return Text;
  }
  return {};
}

/// Count bytes of ASCII as a pool CHAR16 string.
PoolString Widen(const UINT8 *Text, UINTN Count) {
  auto Wide = PoolPtr<CHAR16>::Zeroed((Count + 1) * sizeof(CHAR16));
  if (!Wide) {
    return {};
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    Wide.Get()[Index] = Text[Index];
  }
  return PoolString(Wide.Release());
}

VOID TrimTrailingSpaces(CHAR16 *Text) {
  UINTN Length = StrLen(Text);
  while (Length > 0 && Text[Length - 1] == L' ') {
    Text[--Length] = 0;
  }
}

BOOLEAN IsRemovable(EFI_HANDLE Handle, BOOLEAN &Removable) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) ||
      BlockIo->Media == nullptr) {
    return FALSE;
  }
  Removable = BlockIo->Media->RemovableMedia;
  return TRUE;
}

/// The handle of the PCI controller on a path.
EFI_HANDLE PciControllerOf(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) {
    return nullptr;
  }
  auto       Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  EFI_HANDLE Handle    = nullptr;
  return EFI_ERROR(gBS->LocateDevicePath(&gEfiPciIoProtocolGuid, &Remaining, &Handle)) ? nullptr : Handle;
}

/// Calls Visit(protocol, entry) for every open of every protocol on Handle, until Visit returns true.
template <class Visitor>
BOOLEAN ForEachOpen(EFI_HANDLE Handle, Visitor Visit) {
  EFI_GUID **Protocols = nullptr;
  UINTN      Count     = 0;
  if (EFI_ERROR(gBS->ProtocolsPerHandle(Handle, &Protocols, &Count))) {
    return FALSE;
  }
  PoolPtr<EFI_GUID *> ProtocolList(Protocols);
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN                                Opens   = 0;
    if (EFI_ERROR(gBS->OpenProtocolInformation(Handle, Protocols[Index], &Entries, &Opens))) {
      continue;
    }
    PoolPtr<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> EntryList(Entries);
    for (UINTN Open = 0; Open < Opens; Open++) {
      if (Visit(*Protocols[Index], Entries[Open])) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

/// The driver that opened one of the controller's protocols BY_DRIVER for the controller itself.
EFI_HANDLE DriverOf(EFI_HANDLE Controller) {
  EFI_HANDLE Driver = nullptr;
  ForEachOpen(Controller, [&](const EFI_GUID &, const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Entry) {
    if ((Entry.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 && Entry.ControllerHandle == Controller) {
      Driver = Entry.AgentHandle;
      return true;
    }
    return false;
  });
  return Driver;
}

/// A pool copy of the controller name that Driver gives (component name 2 first, then the older interface).
PoolString ControllerNameFrom(EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child, BOOLEAN AllowOlder) {
  EFI_COMPONENT_NAME2_PROTOCOL *Name2 = nullptr;
  CHAR16                       *Name  = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiComponentName2ProtocolGuid, reinterpret_cast<VOID **>(&Name2))) &&
      !EFI_ERROR(Name2->GetControllerName(Name2, Controller, Child, Name2->SupportedLanguages, &Name)) &&
      Name != nullptr) {
    return PoolString::CopyOf(Name);
  }
  EFI_COMPONENT_NAME_PROTOCOL *Name1 = nullptr;
  if (AllowOlder &&
      !EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiComponentNameProtocolGuid, reinterpret_cast<VOID **>(&Name1))) &&
      !EFI_ERROR(Name1->GetControllerName(Name1, Controller, Child, Name1->SupportedLanguages, &Name)) &&
      Name != nullptr) {
    return PoolString::CopyOf(Name);
  }
  return {};
}

const CHAR16 *MiscDescriptionOf(EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *Path = Bm::PathOf(Handle);
  // A messaging node names the device only when nothing but logical units follows it.
  UINTN Last  = 0;
  UINTN Index = 0;
  for (Bm::PathNode Node : Bm::PathWalk(Path)) {
    Index++;
    if (!Node.Is(MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP)) {
      Last = Index;
    }
  }
  Index = 0;
  for (Bm::PathNode Node : Bm::PathWalk(Path)) {
    Index++;
    BOOLEAN Removable = FALSE;
    if (Node.Is(HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP)) {
      if (!IsRemovable(Handle, Removable)) {
        return u"Misc Device"_s;
      }
      return Removable ? u"Removable Disk"_s : u"Hard Drive"_s;
    }
    if (Node.Is(ACPI_DEVICE_PATH, ACPI_DP)) {
      UINT32 Hid = 0;
      if (Node.Read(OFFSET_OF(ACPI_HID_DEVICE_PATH, HID), Hid) && (Hid >> 16) == FloppyHidUpper) {
        return u"Floppy"_s;
      }
      continue;
    }
    if (Node.Type() != MESSAGING_DEVICE_PATH || Index != Last) {
      continue;
    }
    switch (Node.SubType()) {
      case MSG_ATAPI_DP:
      case MSG_SATA_DP:
        if (!IsRemovable(Handle, Removable)) {
          return u"Misc Device"_s;
        }
        return Removable ? u"DVD/CDROM"_s : u"Hard Drive"_s;
      case MSG_SCSI_DP:
        return u"SCSI Device"_s;
      case MSG_USB_DP:
        return u"USB Device"_s;
      case MSG_MAC_ADDR_DP:
      case MSG_VLAN_DP:
      case MSG_NVME_NAMESPACE_DP:
        return u"Misc Device"_s;
      case MSG_IPv4_DP:
        return u"IPV4 Network"_s;
      case MSG_IPv6_DP:
        return u"IPV6 Network"_s;
      case MSG_URI_DP:
        return u"Http"_s;
      default:
        break;
    }
  }
  return u"Misc Device"_s;
}

} // namespace

const BmDescriptionHandler BmDescriptionHandlers[5] = {BmGetUsbDescription, BmGetDescriptionFromDiskInfo,
                                                       BmGetNvmeDescription, BmGetDescriptionFromProtocol,
                                                       BmGetMiscDescription};

CHAR16 *BmGetBootDescription(EFI_HANDLE Handle) {
  for (BmDescriptionHandler Handler : BmDescriptionHandlers) {
    if (CHAR16 *Description = Handler(Handle)) {
      return Description;
    }
  }
  return nullptr;
}

VOID BmEliminateExtraSpaces(CHAR16 *String) {
  if (String == nullptr) {
    return;
  }
  UINTN To = 0;
  for (UINTN From = 0; String[From] != 0; From++) {
    if (String[From] == L' ' && (To == 0 || String[To - 1] == L' ')) {
      continue;
    }
    String[To++] = String[From];
  }
  String[To] = 0;
}

CHAR16 *BmGetUsbDescription(EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *Path = Bm::PathOf(Handle);
  if (Path == nullptr) {
    return nullptr;
  }
  auto                      Remaining = Path;
  EFI_HANDLE                Device    = nullptr;
  EFI_USB_IO_PROTOCOL      *UsbIo     = nullptr;
  EFI_USB_DEVICE_DESCRIPTOR Descriptor{};
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiUsbIoProtocolGuid, &Remaining, &Device)) ||
      EFI_ERROR(gBS->HandleProtocol(Device, &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **>(&UsbIo))) ||
      EFI_ERROR(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Descriptor))) {
    return nullptr;
  }
  PoolString Manufacturer = UsbString(UsbIo, Descriptor.StrManufacturer);
  PoolString Product      = UsbString(UsbIo, Descriptor.StrProduct);
  PoolString Serial       = UsbString(UsbIo, Descriptor.StrSerialNumber);
  if (Manufacturer.Length() == 0 && Product.Length() == 0 && Serial.Length() == 0) {
    return nullptr;
  }
  CHAR16 *Text = CatSPrint(nullptr, u"%s %s %s"_s, Manufacturer.Text(), Product.Text(), Serial.Text());
  BmEliminateExtraSpaces(Text);
  return Text;
}

CHAR16 *BmGetDescriptionFromDiskInfo(EFI_HANDLE Handle) {
  EFI_DISK_INFO_PROTOCOL *DiskInfo = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDiskInfoProtocolGuid, reinterpret_cast<VOID **>(&DiskInfo)))) {
    return nullptr;
  }
  PoolString Text;
  if (CompareGuid(&DiskInfo->Interface, &gEfiDiskInfoIdeInterfaceGuid) ||
      CompareGuid(&DiskInfo->Interface, &gEfiDiskInfoAhciInterfaceGuid)) {
    auto   Identify = PoolPtr<UINT8>::Zeroed(IdentifyDataSize);
    UINT32 Size     = IdentifyDataSize;
    if (!Identify || EFI_ERROR(DiskInfo->Identify(DiskInfo, Identify.Get(), &Size))) {
      return nullptr;
    }
    UINT8 Model[IdentifyModelSize];
    for (UINTN Index = 0; Index < IdentifyModelSize; Index += 2) {
      Model[Index]     = Identify.Get()[IdentifyModelFrom + Index + 1];
      Model[Index + 1] = Identify.Get()[IdentifyModelFrom + Index];
    }
    Text = Widen(Model, IdentifyModelSize);
  } else if (CompareGuid(&DiskInfo->Interface, &gEfiDiskInfoScsiInterfaceGuid)) {
    auto   Inquiry = PoolPtr<UINT8>::Zeroed(InquiryDataSize);
    UINT32 Size    = InquiryDataSize;
    if (!Inquiry || EFI_ERROR(DiskInfo->Inquiry(DiskInfo, Inquiry.Get(), &Size))) {
      return nullptr;
    }
    PoolString Vendor  = Widen(Inquiry.Get() + InquiryVendorFrom, InquiryVendorSize);
    PoolString Product = Widen(Inquiry.Get() + InquiryProductFrom, InquiryProductSize);
    if (!Vendor || !Product) {
      return nullptr;
    }
    Text = PoolString(CatSPrint(nullptr, u"%s %s"_s, Vendor.Get(), Product.Get()));
  } else {
    return nullptr;
  }
  if (!Text) {
    return nullptr;
  }
  BmEliminateExtraSpaces(Text.Get());
  return Text.Release();
}

CHAR16 *BmNvmeDescriptionFromName(const CHAR16 *Name) {
  if (Name == nullptr) {
    return nullptr;
  }
  const CHAR16 *Dash = StrStr(Name, u"-"_s);
  if (Dash == nullptr) {
    return nullptr;
  }
  CHAR16 Model[NvmeModelLength + 1]   = {};
  CHAR16 Serial[NvmeSerialLength + 1] = {};
  StrnCpyS(Model, NvmeModelLength + 1, Dash + 1, NvmeModelLength);
  StrnCpyS(Serial, NvmeSerialLength + 1, Name, NvmeSerialLength);
  TrimTrailingSpaces(Model);
  TrimTrailingSpaces(Serial);
  return CatSPrint(nullptr, u"%s%s%s"_s, Model, u"-"_s, Serial);
}

CHAR16 *BmGetNvmeDescription(EFI_HANDLE Handle) {
  PoolString Name(GetControllerDriverName(Handle));
  return BmNvmeDescriptionFromName(Name.Get());
}

CHAR16 *BmGetDescriptionFromProtocol(EFI_HANDLE Handle) {
  CHAR16 *Text = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gBootDescriptionProtocolGuid, reinterpret_cast<VOID **>(&Text))) ||
      Text == nullptr) {
    return nullptr;
  }
  return PoolString::CopyOf(Text).Release();
}

CHAR16 *BmGetMiscDescription(EFI_HANDLE Handle) {
  return PoolString::CopyOf(MiscDescriptionOf(Handle)).Release();
}

EFI_STATUS IsNvmeDiskInfo(EFI_HANDLE Handle, EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  EFI_DISK_INFO_PROTOCOL *DiskInfo = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDiskInfoProtocolGuid, reinterpret_cast<VOID **>(&DiskInfo))) ||
      !CompareGuid(&DiskInfo->Interface, &gEfiDiskInfoNvmeInterfaceGuid)) {
    return EFI_NOT_FOUND;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = Bm::PathOf(Handle);
  if (Path == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (DevicePath != nullptr) {
    *DevicePath = Path;
  }
  return EFI_SUCCESS;
}

CHAR16 *GetControllerDriverName(EFI_HANDLE NvmeHandle) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  if (EFI_ERROR(IsNvmeDiskInfo(NvmeHandle, &Path))) {
    return nullptr;
  }
  EFI_HANDLE Controller = PciControllerOf(Path);
  EFI_HANDLE Driver     = Controller != nullptr ? DriverOf(Controller) : nullptr;
  if (Driver == nullptr) {
    return nullptr;
  }
  return ControllerNameFrom(Driver, Controller, NvmeHandle, FALSE).Release();
}

CHAR16 *BmGetLoadFileControllerName(EFI_HANDLE Handle) {
  // The controller whose driver made this handle as its child.
  EFI_HANDLE  Parent = nullptr;
  UINTN       Count  = 0;
  EFI_HANDLE *Buffer = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Buffer))) {
    return nullptr;
  }
  Qz::PoolArray<EFI_HANDLE> All(Buffer, Count);
  for (EFI_HANDLE Candidate : All) {
    BOOLEAN Found = ForEachOpen(Candidate, [&](const EFI_GUID &, const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Entry) {
      return (Entry.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 && Entry.ControllerHandle == Handle;
    });
    if (Found) {
      Parent = Candidate;
      break;
    }
  }
  EFI_HANDLE Pci    = PciControllerOf(Bm::PathOf(Handle));
  EFI_HANDLE Driver = nullptr;
  if (Pci != nullptr) {
    ForEachOpen(Pci, [&](const EFI_GUID &Protocol, const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Entry) {
      if (CompareGuid(&Protocol, &gEfiPciIoProtocolGuid) && (Entry.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
        Driver = Entry.AgentHandle;
        return true;
      }
      return false;
    });
  }
  if (Parent == nullptr || Driver == nullptr) {
    return nullptr;
  }
  return ControllerNameFrom(Driver, Parent, Handle, TRUE).Release();
}

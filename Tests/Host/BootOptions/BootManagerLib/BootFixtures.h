// Device paths, load-option variables and boot-order records as bytes, for the boot-manager library's tests.
#pragma once

#include "Host.h"

#include <Library/BootManagerLib.h>

extern "C" {
#include <Guid/SetupVariable.h>
}

#include <cstring>
#include <string>
#include <vector>

namespace Fixture {

using Bytes = std::vector<UINT8>;

inline Bytes operator+(Bytes A, const Bytes &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

inline void Put16(Bytes &Out, UINT16 Value) {
  Out.push_back(static_cast<UINT8>(Value));
  Out.push_back(static_cast<UINT8>(Value >> 8));
}
inline void Put32(Bytes &Out, UINT32 Value) {
  Put16(Out, static_cast<UINT16>(Value));
  Put16(Out, static_cast<UINT16>(Value >> 16));
}

/// A node of the given kind with Body behind its header.
inline Bytes Node(UINT8 Type, UINT8 SubType, const Bytes &Body = {}) {
  Bytes Out{Type, SubType};
  Put16(Out, static_cast<UINT16>(4 + Body.size()));
  return Out + Body;
}
inline Bytes End() {
  return Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE);
}
inline Bytes EndInstance() {
  return Node(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE);
}
inline Bytes PciRoot() {
  Bytes Body;
  Put32(Body, EISA_PNP_ID(0x0A03));
  Put32(Body, 0);
  return Node(ACPI_DEVICE_PATH, ACPI_DP, Body);
}
inline Bytes Pci(UINT8 Device, UINT8 Function) {
  return Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {Function, Device});
}
inline Bytes Sata(UINT16 Port, UINT16 Multiplier = 0xFFFF, UINT16 Lun = 0) {
  Bytes Body;
  Put16(Body, Port);
  Put16(Body, Multiplier);
  Put16(Body, Lun);
  return Node(MESSAGING_DEVICE_PATH, MSG_SATA_DP, Body);
}
inline Bytes Usb(UINT8 Port, UINT8 Interface = 0) {
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, {Port, Interface});
}
inline Bytes Ipv4() {
  return Node(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, Bytes(23, 0));
}
inline Bytes Mac() {
  return Node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Bytes(33, 0));
}
/// A hard-drive node with an MBR (4-byte) or GPT (16-byte) signature.
inline Bytes HardDrive(UINT32 Partition, UINT8 SignatureType, const Bytes &Signature) {
  Bytes Body;
  Put32(Body, Partition);
  Body.resize(Body.size() + 16, 0); // start and size
  Bytes Padded = Signature;
  Padded.resize(16, 0);
  Body = Body + Padded;
  Body.push_back(SignatureType == SIGNATURE_TYPE_GUID ? MBR_TYPE_EFI_PARTITION_TABLE_HEADER : MBR_TYPE_PCAT);
  Body.push_back(SignatureType);
  return Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, Body);
}
inline Bytes Gpt(UINT32 Partition, UINT8 Seed) {
  return HardDrive(Partition, SIGNATURE_TYPE_GUID, Bytes(16, Seed));
}
inline Bytes Mbr(UINT32 Partition, UINT32 DiskSignature) {
  Bytes Signature;
  Put32(Signature, DiskSignature);
  return HardDrive(Partition, SIGNATURE_TYPE_MBR, Signature);
}
inline Bytes FilePath(const std::u16string &Name) {
  Bytes Body;
  for (char16_t Character : Name) {
    Put16(Body, Character);
  }
  Put16(Body, 0);
  return Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, Body);
}
/// A BBS node of a device type, with a description.
inline Bytes Bbs(UINT16 DeviceType, const std::string &Text = "Disk") {
  Bytes Body;
  Put16(Body, DeviceType);
  Put16(Body, 0);
  Body.insert(Body.end(), Text.begin(), Text.end());
  Body.push_back(0);
  return Node(BBS_DEVICE_PATH, BBS_BBS_DP, Body);
}

inline const EFI_DEVICE_PATH_PROTOCOL *AsPath(const Bytes &Path) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
}
inline Bytes Of(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  auto *Start = reinterpret_cast<const UINT8 *>(Path);
  return Bytes(Start, Start + GetDevicePathSize(Path));
}

/// The bytes of a load-option variable; with HasTrailer, the platform trailer follows the optional data.
inline Bytes LoadOption(UINT32 Attributes, const std::u16string &Description, const Bytes &Path,
                        const Bytes &Optional = {}, bool HasTrailer = true, UINT32 TrailerAttributes = 0) {
  Bytes Out;
  Put32(Out, Attributes);
  Put16(Out, static_cast<UINT16>(Path.size()));
  for (char16_t Character : Description) {
    Put16(Out, Character);
  }
  Put16(Out, 0);
  Out = Out + Path + Optional;
  if (HasTrailer) {
    Put32(Out, TrailerAttributes);
    Put32(Out, LoadOptionTrailerSignature);
  }
  return Out;
}

inline std::u16string BootName(UINT16 Number) {
  static const char Hex[] = "0123456789ABCDEF";
  std::u16string    Name  = u"Boot";
  for (int Shift = 12; Shift >= 0; Shift -= 4) {
    Name += static_cast<char16_t>(Hex[(Number >> Shift) & 0xF]);
  }
  return Name;
}

inline void SetBootOption(UINT16 Number, const Bytes &Variable) {
  Qz::Host::Variables::Set(BootName(Number), gEfiGlobalVariableGuid, Variable);
}

inline Bytes Order(const std::vector<UINT16> &Numbers) {
  Bytes Out;
  for (UINT16 Number : Numbers) {
    Put16(Out, Number);
  }
  return Out;
}
inline void SetOrder(const std::u16string &Name, const std::vector<UINT16> &Numbers) {
  Qz::Host::Variables::Set(Name, gEfiGlobalVariableGuid, Order(Numbers));
}
inline std::vector<UINT16> GetOrder(const std::u16string &Name) {
  auto                Stored = Qz::Host::Variables::Get(Name, gEfiGlobalVariableGuid);
  std::vector<UINT16> Numbers;
  if (Stored) {
    for (size_t Index = 0; Index + 1 < Stored->size(); Index += 2) {
      Numbers.push_back(static_cast<UINT16>((*Stored)[Index] | ((*Stored)[Index + 1] << 8)));
    }
  }
  return Numbers;
}

/// A boot-order record: entries (number, enabled) in order, the boot order as 1-based entry indexes.
struct OrderRecord {
  std::vector<std::pair<UINT16, bool>> Entries;
  std::vector<UINT8>                   Positions;
  bool                                 TypeEnabled = true;

  Bytes ToBytes() const {
    PlatformBootOrderRecord Record{};
    Record.Count = static_cast<UINT16>(Entries.size());
    for (size_t Index = 0; Index < Entries.size(); Index++) {
      Record.OptionNumber[Index] = Entries[Index].first;
      Record.EntryEnabled[Index] = Entries[Index].second ? 1 : 0;
    }
    for (size_t Index = 0; Index < Positions.size(); Index++) {
      Record.Position[Index] = Positions[Index];
    }
    Record.BootTypeEnabled = TypeEnabled ? 1 : 0;
    auto *Start            = reinterpret_cast<const UINT8 *>(&Record);
    return Bytes(Start, Start + sizeof Record);
  }
};

inline void SetRecord(const std::u16string &Name, const Bytes &Record) {
  Qz::Host::Variables::Set(Name, gSetupVariableGuid, Record);
}
inline PlatformBootOrderRecord GetRecord(const std::u16string &Name) {
  PlatformBootOrderRecord Record{};
  auto                    Stored = Qz::Host::Variables::Get(Name, gSetupVariableGuid);
  EXPECT_TRUE(Stored.has_value() && Stored->size() == sizeof Record)
      << "the record " << std::string(Name.begin(), Name.end());
  if (Stored && Stored->size() == sizeof Record) {
    std::memcpy(&Record, Stored->data(), sizeof Record);
  }
  return Record;
}

/// Frees the records of the library when the test ends.
struct OwnedOptions {
  BootManagerLoadOption *Options = nullptr;
  UINTN                  Count   = 0;
  ~OwnedOptions() {
    if (Options != nullptr) {
      EfiBootManagerFreeLoadOptions(Options, Count);
    }
  }
};

inline std::string Text(const CHAR16 *Value) {
  return Qz::Host::Narrow(Value);
}

/// Every test starts and ends with the library's settings cache empty, as at module start.
class BootTest : public ::testing::Test {
protected:
  void SetUp() override { FreeBootOrderSettings(); }
  void TearDown() override { FreeBootOrderSettings(); }
};

} // namespace Fixture

namespace Fixture {

/// A USB device behind EFI_USB_IO_PROTOCOL: its descriptors and strings (index 1 manufacturer, 2 product, 3 serial).
struct FakeUsbDevice {
  EFI_USB_IO_PROTOCOL          UsbIo{}; // first, so that the interface pointer is the device
  EFI_USB_DEVICE_DESCRIPTOR    Device{};
  EFI_USB_INTERFACE_DESCRIPTOR Interface{};
  std::vector<UINT16>          Languages{0x0409};
  std::u16string               Strings[4];

  FakeUsbDevice(UINT16 Vendor, UINT16 Product, UINT8 Class, UINT8 InterfaceNumber) {
    UsbIo.UsbGetDeviceDescriptor    = GetDevice;
    UsbIo.UsbGetInterfaceDescriptor = GetInterface;
    UsbIo.UsbGetSupportedLanguages  = GetLanguages;
    UsbIo.UsbGetStringDescriptor    = GetString;
    Device.IdVendor                 = Vendor;
    Device.IdProduct                = Product;
    Device.DeviceClass              = Class;
    Device.StrManufacturer          = 1;
    Device.StrProduct               = 2;
    Device.StrSerialNumber          = 3;
    Interface.InterfaceNumber       = InterfaceNumber;
    Interface.InterfaceClass        = 8; // mass storage
    Interface.InterfaceSubClass     = 6;
    Interface.InterfaceProtocol     = 0x50;
  }
  static FakeUsbDevice    &Of(EFI_USB_IO_PROTOCOL *This) { return *reinterpret_cast<FakeUsbDevice *>(This); }
  static EFI_STATUS EFIAPI GetDevice(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_DESCRIPTOR *Out) {
    *Out = Of(This).Device;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetInterface(EFI_USB_IO_PROTOCOL *This, EFI_USB_INTERFACE_DESCRIPTOR *Out) {
    *Out = Of(This).Interface;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetLanguages(EFI_USB_IO_PROTOCOL *This, UINT16 **Table, UINT16 *Size) {
    *Table = Of(This).Languages.data();
    *Size  = static_cast<UINT16>(Of(This).Languages.size() * sizeof(UINT16));
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetString(EFI_USB_IO_PROTOCOL *This, UINT16 Language, UINT8 Index, CHAR16 **String) {
    if (Index == 0 || Index > 3 || Of(This).Strings[Index].empty()) {
      return EFI_NOT_FOUND;
    }
    const std::u16string &Text = Of(This).Strings[Index];
    *String = static_cast<CHAR16 *>(AllocateCopyPool((Text.size() + 1) * sizeof(CHAR16), Text.c_str()));
    return EFI_SUCCESS;
  }
};

inline Bytes UsbWwid(UINT16 Interface, UINT16 Vendor, UINT16 Product, const std::u16string &Serial, bool Nul) {
  Bytes Body;
  Put16(Body, Interface);
  Put16(Body, Vendor);
  Put16(Body, Product);
  for (char16_t Character : Serial) {
    Put16(Body, Character);
  }
  if (Nul) {
    Put16(Body, 0);
  }
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, Body);
}

inline Bytes UsbClass(UINT16 Vendor, UINT16 Product, UINT8 Class, UINT8 SubClass, UINT8 Protocol) {
  Bytes Body;
  Put16(Body, Vendor);
  Put16(Body, Product);
  Body.push_back(Class);
  Body.push_back(SubClass);
  Body.push_back(Protocol);
  return Node(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, Body);
}

/// A handle with a device path and, optionally, another protocol with its interface.
inline EFI_HANDLE PathHandle(const Bytes &Path, const EFI_GUID *Protocol = nullptr, void *Interface = nullptr) {
  EFI_HANDLE Handle = Qz::Host::Boot::Install(gEfiDevicePathProtocolGuid, const_cast<UINT8 *>(Path.data()));
  if (Protocol != nullptr) {
    Qz::Host::Boot::Install(*Protocol, Interface, Handle);
  }
  return Handle;
}

} // namespace Fixture

extern "C" {
#include <Protocol/ComponentName2.h>
#include <Protocol/PciIo.h>
}

namespace Fixture {

/// A driver that names the controllers it manages: one name for every (controller, child).
struct FakeDriver {
  EFI_COMPONENT_NAME2_PROTOCOL Names{}; // first
  std::u16string               Name;
  EFI_HANDLE                   Controller = nullptr;
  EFI_HANDLE                   Child      = nullptr;
  EFI_HANDLE                   Handle     = nullptr;

  static EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller,
                                             EFI_HANDLE Child, CHAR8 *Language, CHAR16 **Name) {
    auto &Driver = *reinterpret_cast<FakeDriver *>(This);
    if (Controller != Driver.Controller || Child != Driver.Child || AsciiStrCmp(Language, "en") != 0) {
      return EFI_UNSUPPORTED;
    }
    *Name = reinterpret_cast<CHAR16 *>(Driver.Name.data());
    return EFI_SUCCESS;
  }
  explicit FakeDriver(std::u16string ControllerName) : Name(std::move(ControllerName)) {
    Names.GetControllerName  = GetControllerName;
    Names.SupportedLanguages = const_cast<CHAR8 *>("en");
    Handle                   = Qz::Host::Boot::Install(gEfiComponentName2ProtocolGuid, &Names);
  }
};

} // namespace Fixture

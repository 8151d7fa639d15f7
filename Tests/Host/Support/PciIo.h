// A PCI device for host tests: an EFI_PCI_IO_PROTOCOL whose configuration reads come from a 256-byte space.
#pragma once

#include "Host.h"

extern "C" {
#include <IndustryStandard/Pci.h>
#include <Protocol/PciIo.h>
}

#include <array>
#include <cstring>

namespace Qz::Host {

struct PciDevice {
  EFI_PCI_IO_PROTOCOL    Protocol{}; // first, so that the protocol's address is the device's
  std::array<UINT8, 256> Config{};
  EFI_STATUS             ConfigReadResult = EFI_SUCCESS;
  unsigned               ConfigReads      = 0;

  /// A device of the given class; Install puts it on a new handle.
  PciDevice(UINT8 BaseClass, UINT8 SubClass, UINT8 Interface) {
    Protocol.Pci.Read                = ReadConfig;
    Config[PCI_CLASSCODE_OFFSET]     = Interface;
    Config[PCI_CLASSCODE_OFFSET + 1] = SubClass;
    Config[PCI_CLASSCODE_OFFSET + 2] = BaseClass;
  }
  PciDevice(const PciDevice &)            = delete;
  PciDevice &operator=(const PciDevice &) = delete;

  EFI_HANDLE Install() { return Handle = Boot::Install(gEfiPciIoProtocolGuid, &Protocol); }
  EFI_HANDLE Handle = nullptr;

private:
  static EFI_STATUS EFIAPI ReadConfig(IN EFI_PCI_IO_PROTOCOL *This, IN EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                      IN UINT32 Offset, IN UINTN Count, IN OUT VOID *Buffer) {
    auto *Device = reinterpret_cast<PciDevice *>(This);
    Device->ConfigReads++;
    if (EFI_ERROR(Device->ConfigReadResult)) {
      return Device->ConfigReadResult;
    }
    UINTN Unit = Width == EfiPciIoWidthUint8    ? 1
                 : Width == EfiPciIoWidthUint16 ? 2
                 : Width == EfiPciIoWidthUint32 ? 4
                                                : 0;
    if (Unit == 0 || Buffer == nullptr || Offset + Count * Unit > Device->Config.size()) {
      return EFI_INVALID_PARAMETER;
    }
    std::memcpy(Buffer, Device->Config.data() + Offset, Count * Unit);
    return EFI_SUCCESS;
  }
};

} // namespace Qz::Host

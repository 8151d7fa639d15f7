// The exported address decoder and encoder. They run long after memory initialisation, from any module, so they
// reach the hardware through the I/O library rather than through a run's service table.
#include "../Include/AddressMap.h"
#include "AddressDecoder.h"

extern "C" {
#include <Library/IoLib.h>
}

#include <type_traits>

// Both go into the exported-function slots of the services block.
static_assert(std::is_same_v<decltype(MemoryAddressDecode), MemoryAddressDecodeFn>);
static_assert(std::is_same_v<decltype(MemoryAddressEncode), MemoryAddressEncodeFn>);

namespace {

UINT32 PortRead32(UINT32 Port) {
  return IoRead32(Port);
}
VOID PortWrite32(UINT32 Port, UINT32 Value) {
  IoWrite32(Port, Value);
}
UINT32 Read32(UINT64 Address) {
  return MmioRead32(static_cast<UINTN>(Address));
}
UINT64 Read64(UINT64 Address) {
  return MmioRead64(static_cast<UINTN>(Address));
}

constexpr AddrMapAccess HardwareAccess = {PortRead32, PortWrite32, Read32, Read64};

} // namespace

EFI_STATUS EFIAPI MemoryAddressDecode(UINT64 Address, MrcDramAddress *Location) {
  if (Location == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return AddrDecode(HardwareAccess, Address, *Location);
}

EFI_STATUS EFIAPI MemoryAddressEncode(const MrcDramAddress *Location, UINT64 *Address) {
  if (Location == nullptr || Address == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return AddrEncode(HardwareAccess, *Location, *Address);
}

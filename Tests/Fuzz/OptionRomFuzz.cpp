// Option ROMs as a card supplies them: the input is the ROM. The pre-memory walk over its images decides whether
// the display device has only a legacy image, reading the ROM through its memory-mapped window, which here is the
// ROM's own pool buffer; the boot driver's check of a legacy network ROM reads the PCI data structure and the
// device list for the vendor and device named in the ROM's first PCI data structure, and for another device.
#include "Host.h"

#include "../../BootOptions/AmtServices/AmtInternal.h"
#include "Cpu/CpuPreMem.h"
#include "Pch/PchLib.h"
#include "Peg/PciScan.h"

extern "C" {
#include <Library/PciExpressLib.h>
}

#include <cstring>

namespace {
const UINT8 *gRom     = nullptr;
size_t       gRomSize = 0;
} // namespace

extern "C" UINT8 EFIAPI MmioRead8(IN UINTN Address) {
  // The walk may read only inside the window it was given, which is exactly the ROM.
  auto *Byte = reinterpret_cast<const volatile UINT8 *>(Address);
  if (Byte < gRom || Byte >= gRom + gRomSize) {
    __builtin_trap();
  }
  return *Byte;
}

// The search for the display device behind the bridges is linked with the walk, never reached here.
UINT32 GetCpuFamilyModel() {
  __builtin_trap();
}
BOOLEAN IsPegCapableSku(UINT32) {
  __builtin_trap();
}
UINT32 GetPchMaxPciePortNum() {
  __builtin_trap();
}
EFI_STATUS GetPchPcieRpDevFun(UINT32, UINT8 *, UINT8 *) {
  __builtin_trap();
}
extern "C" {
UINT16 EFIAPI PciExpressRead16(IN UINTN) {
  __builtin_trap();
}
UINT32 EFIAPI PciExpressRead32(IN UINTN) {
  __builtin_trap();
}
UINT32 EFIAPI PciExpressWrite32(IN UINTN, IN UINT32) {
  __builtin_trap();
}
UINT16 EFIAPI PciExpressOr16(IN UINTN, IN UINT16) {
  __builtin_trap();
}
UINT16 EFIAPI PciExpressAnd16(IN UINTN, IN UINT16) {
  __builtin_trap();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  auto *Rom = static_cast<UINT8 *>(AllocateCopyPool(Size, Data));
  gRom      = Rom;
  gRomSize  = Size;
  Silicon::Scan::IsLegacyOnlyOptionRom(static_cast<UINT32>(Size), reinterpret_cast<UINTN>(Rom));

  UINT16 Vendor = 0x8086, Device = 0x15B7;
  if (Size >= 0x1A) {
    UINT16 Pcir = 0;
    std::memcpy(&Pcir, Rom + 0x18, sizeof Pcir);
    if (Pcir + 8U <= Size) {
      std::memcpy(&Vendor, Rom + Pcir + 4, sizeof Vendor);
      std::memcpy(&Device, Rom + Pcir + 6, sizeof Device);
    }
  }
  Qz::ByteSpan Image(Rom, Size);
  Amt::IsLegacyRomFor(Image, Vendor, Device);
  Amt::IsLegacyRomFor(Image, Vendor, static_cast<UINT16>(Device + 1));
  FreePool(Rom);
  return 0;
}

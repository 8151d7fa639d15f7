// The CPU strap word held by the SPI controller (or, unless overridden, by the flash soft straps) and the CPU
// configuration bits in the PWRM space.
#include <Ppi/Spi.h>

#include "PchLib.h"

namespace {

struct SpiStrapOverride {
  static constexpr UINT32 Lock    = 0xF0;
  static constexpr UINT32 Control = 0xF4;
  static constexpr UINT32 Value   = 0xF8;
  static constexpr Field  Enable{0};
};

UINT32 SpiMmioBase() {
  return PciExpressRead32(PchSpi.At(PciBar0Register)) & ~0xFFFU;
}

} // namespace

EFI_STATUS PchCpuStrapAccess(StrapAction Action, UINT16 *Value) {
  UINT32 Base = SpiMmioBase();
  switch (Action) {
    case StrapAction::Get: {
      if (SpiStrapOverride::Enable.IsSet(MmioRead8(Base + SpiStrapOverride::Control))) {
        *Value = MmioRead16(Base + SpiStrapOverride::Value);
        return EFI_SUCCESS;
      }
      SpiPpi *Spi = nullptr;
      if (EFI_ERROR(PeiServicesLocatePpi(&gSpiPpiGuid, 0, nullptr, reinterpret_cast<VOID **>(&Spi)))) {
        return EFI_UNSUPPORTED;
      }
      UINT8 Bytes[2] = {};
      if (EFI_ERROR(Spi->ReadCpuSoftStrap(Spi, 0, sizeof Bytes, Bytes))) {
        return EFI_UNSUPPORTED;
      }
      *Value = static_cast<UINT16>(Bytes[0] | Bytes[1] << 8);
      return EFI_SUCCESS;
    }
    case StrapAction::Set:
      MmioWrite16(Base + SpiStrapOverride::Value, *Value);
      MmioOr8(Base + SpiStrapOverride::Control, static_cast<UINT8>(SpiStrapOverride::Enable.Mask()));
      MmioOr8(Base + SpiStrapOverride::Lock, 1);
      return EFI_SUCCESS;
    case StrapAction::Lock:
      MmioOr8(Base + SpiStrapOverride::Lock, 1);
      return EFI_SUCCESS;
    default:
      return EFI_SUCCESS;
  }
}

EFI_STATUS PchCpuConfigBitsAccess(StrapAction Action, UINT32 *Value) {
  UINT32 Pwrm = 0;
  if (EFI_ERROR(PchPwrmBaseGet(&Pwrm)) || Pwrm == 0) {
    return EFI_UNSUPPORTED;
  }
  UINT32 Address = Pwrm + Pwrm::CpuConfigBits;
  switch (Action) {
    case StrapAction::Get: {
      UINT32 Register = MmioRead32(Address);
      if (Register == 0xFFFFFFFF) {
        return EFI_UNSUPPORTED;
      }
      *Value = Register & 3;
      return EFI_SUCCESS;
    }
    case StrapAction::Set:
      MmioAndThenOr32(Address, ~3U, *Value & 3);
      return EFI_SUCCESS;
    default:
      return EFI_SUCCESS;
  }
}

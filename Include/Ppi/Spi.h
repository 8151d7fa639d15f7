// Access to the SPI flash through the PCH's hardware sequencing.
#pragma once

#include <Cpp/Edk2Base.h>

extern "C" {
extern EFI_GUID gSpiPpiGuid;
}

/// The flash regions of the descriptor; All is the whole flash.
enum class SpiRegion : UINT32 {
  Descriptor      = 0,
  Bios            = 1,
  Me              = 2,
  Gbe             = 3,
  PlatformData    = 4,
  DeviceExpansion = 5,
  All             = 6,
};

/// The flash component of an SFDP or JEDEC-id read.
enum class SpiComponent : UINT32 {
  First  = 0,
  Second = 1,
};

struct SpiPpi;

struct SpiPpi {
  UINT32 Revision;
  EFI_STATUS(EFIAPI *FlashRead)(SpiPpi *This, SpiRegion Region, UINT32 Address, UINT32 ByteCount, UINT8 *Buffer);
  EFI_STATUS(EFIAPI *FlashWrite)(SpiPpi *This, SpiRegion Region, UINT32 Address, UINT32 ByteCount, UINT8 *Buffer);
  EFI_STATUS(EFIAPI *FlashErase)(SpiPpi *This, SpiRegion Region, UINT32 Address, UINT32 ByteCount);
  EFI_STATUS(EFIAPI *FlashReadSfdp)
  (SpiPpi *This, SpiComponent Component, UINT32 Address, UINT32 ByteCount, UINT8 *Buffer);
  EFI_STATUS(EFIAPI *FlashReadJedecId)(SpiPpi *This, SpiComponent Component, UINT32 ByteCount, UINT8 *Buffer);
  EFI_STATUS(EFIAPI *FlashWriteStatus)(SpiPpi *This, UINT32 ByteCount, UINT8 *Buffer);
  EFI_STATUS(EFIAPI *FlashReadStatus)(SpiPpi *This, UINT32 ByteCount, UINT8 *Buffer);
  EFI_STATUS(EFIAPI *GetRegionAddress)(SpiPpi *This, SpiRegion Region, UINT32 *BaseAddress, UINT32 *RegionSize);
  EFI_STATUS(EFIAPI *ReadPchSoftStrap)(SpiPpi *This, UINT32 SoftStrapAddress, UINT32 ByteCount, VOID *Buffer);
  EFI_STATUS(EFIAPI *ReadCpuSoftStrap)(SpiPpi *This, UINT32 SoftStrapAddress, UINT32 ByteCount, VOID *Buffer);
};

constexpr UINT32 SpiPpiRevision = 1;
#if defined(MDE_CPU_IA32)
static_assert(sizeof(SpiPpi) == 44);
#endif

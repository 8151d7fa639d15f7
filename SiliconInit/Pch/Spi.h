// The SPI PPI's private record.
#pragma once

#include <Ppi/Spi.h>

#include "PchPreMem.h"
#include "SpiRegs.h"

struct PchSpiPrivate {
  EFI_PEI_PPI_DESCRIPTOR Descriptor;
  UINT32                 Signature;
  UINT32                 Reserved;
  SpiPpi                 Interface;
  UINT16                 AcpiBase;
  UINTN                  PciConfigSpace; ///< The MMIO address of D31 F5's configuration space.
  UINT8                  ReadPermission;
  UINT8                  WritePermission;
  UINT32                 ComponentCapabilities[2];
  UINT16                 PchStrapBase;
  UINT16                 PchStrapSize;
  UINT16                 CpuStrapBase;
  UINT16                 CpuStrapSize;
  UINT8                  ComponentCountField; ///< 0: one flash component, 1: two.
  UINT32                 Component0Size;
  UINT32                 TotalFlashSize;
};
#if defined(MDE_CPU_IA32)
static_assert(sizeof(PchSpiPrivate) == 104);
#endif

constexpr UINT32 PchSpiPrivateSignature = SIGNATURE_32('P', 'S', 'P', 'I');

VOID       SpiInstanceInit(PchSpiPrivate *Private);
EFI_STATUS SpiHwSequencingCycle(SpiPpi *This, SpiRegion Region, SpiCycle Cycle, UINT32 Address, UINT32 ByteCount,
                                UINT8 *Buffer);
BOOLEAN    SpiWaitCycleDone(SpiPpi *This, UINT32 Bar, BOOLEAN CheckError);

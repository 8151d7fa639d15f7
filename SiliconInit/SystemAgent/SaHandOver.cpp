// Weak definitions of the steps that other parts of the module own (the processor's identification and
// overclocking are the processor code's own). They do nothing until their owners' definitions replace them: no DMI
// link training or virtual channels, no graphics-port training, and display scans that find nothing (so the MMIO
// size is decided on the integrated graphics device alone).
#include "SaHandOver.h"

#include "SaPreMem.h"

__attribute__((weak)) EFI_STATUS DmiLinkInit(DmiPegPreMemConfig *) {
  return EFI_UNSUPPORTED;
}

__attribute__((weak)) VOID DmiRetrainIfNeeded() {}

__attribute__((weak)) VOID DmiVcInit(DmiPegPreMemConfig *) {}

__attribute__((weak)) EFI_STATUS PegInit(SaMiscPreMemConfig *, DmiPegPreMemConfig *) {
  return EFI_UNSUPPORTED;
}

__attribute__((weak)) VOID PchRpScanMmioAndRoms(UINT64 *MmioTotal, UINT8 *DisplayFound, UINT32, UINT32, BOOLEAN,
                                                BOOLEAN *LegacyRom) {
  *MmioTotal    = 0;
  *DisplayFound = 0;
  *LegacyRom    = FALSE;
}

__attribute__((weak)) VOID CheckOffboardVga(UINT8 *DisplayFound, UINT8, UINT64 *MmioTotal, UINT32, UINT32, BOOLEAN,
                                            BOOLEAN *LegacyRom) {
  *MmioTotal = 0;
  *LegacyRom = FALSE;
  (void)DisplayFound; // left as the root-port scan found it
}

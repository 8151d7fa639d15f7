// Weak definitions of the steps that other parts of the module own. The processor's identification is complete
// here, since the system agent depends on it; the others do nothing until their owners' definitions replace them:
// no DMI link training or virtual channels, no graphics-port training, and display scans that find nothing (so the
// MMIO size is decided on the integrated graphics device alone).
#include "SaHandOver.h"

#include "SaPreMem.h"

__attribute__((weak)) UINT32 GetCpuFamilyModel() {
  UINT32 Eax = 0;
  AsmCpuid(1, &Eax, nullptr, nullptr, nullptr);
  return Eax & 0x0FFF0FF0;
}

__attribute__((weak)) UINT8 GetCpuSku() {
  struct Entry {
    UINT32 FamilyModel;
    UINT16 HostBridge;
    UINT8  Sku;
  };
  static constexpr Entry Table[] = {
      {0x406E0, 0x1904, 0}, {0x406E0, 0x5904, 0}, {0x406E0, 0x190C, 2}, {0x406E0, 0x590C, 2}, {0x406E0, 0x1924, 2},
      {0x506E0, 0x1900, 3}, {0x506E0, 0x1908, 3}, {0x506E0, 0x1910, 3}, {0x506E0, 0x1918, 3}, {0x506E0, 0x5900, 3},
      {0x506E0, 0x5908, 3}, {0x506E0, 0x5910, 3}, {0x506E0, 0x5918, 3}, {0x506E0, 0x190F, 1}, {0x506E0, 0x191F, 1},
      {0x506E0, 0x3E1F, 1}, {0x506E0, 0x3EC2, 1}, {0x506E0, 0x3EC6, 1}, {0x506E0, 0x3ECA, 1}, {0x506E0, 0x590F, 1},
      {0x506E0, 0x591F, 1}, {0x806E0, 0x5904, 0}, {0x806E0, 0x5914, 0}, {0x806E0, 0x590C, 2}, {0x906E0, 0x5900, 3},
      {0x906E0, 0x5908, 3}, {0x906E0, 0x5910, 3}, {0x906E0, 0x5918, 3}, {0x906E0, 0x3E1F, 1}, {0x906E0, 0x3EC2, 1},
      {0x906E0, 0x3EC6, 1}, {0x906E0, 0x3ECA, 1}, {0x906E0, 0x590F, 1}, {0x906E0, 0x591F, 1},
  };
  const UINT32 FamilyModel = GetCpuFamilyModel();
  const UINT16 HostBridge  = PciExpressRead16(Silicon::SystemAgent::HostBridge.At(0x02));
  for (const Entry &Each : Table) {
    if (Each.FamilyModel == FamilyModel && Each.HostBridge == HostBridge) {
      return Each.Sku;
    }
  }
  return 4;
}

__attribute__((weak)) BOOLEAN IsPegCapableSku(UINT32 FamilyModel) {
  const UINT16 HostBridge = PciExpressRead16(Silicon::SystemAgent::HostBridge.At(0x02));
  return (FamilyModel == 0x506E0 || FamilyModel == 0x906E0) && ((HostBridge >> 1) & 3) != 2;
}

__attribute__((weak)) VOID SaOverclockingInit(SaOverclockingPreMemConfig *) {}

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

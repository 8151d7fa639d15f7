// The integrated graphics device before memory: whether it stays enabled, its stolen-memory and translation-table
// sizes in the host bridge's graphics control, a few fixed register values through a temporary BAR, and the MMIO
// its BARs need.
#include <Ppi/Spi.h>

#include "SaHandOver.h"
#include "SaPreMem.h"

using namespace Silicon;
using namespace Silicon::SystemAgent;

namespace {

constexpr UINT32 Command = 0x04, Bar0 = 0x10, Bar2 = 0x18, Register62 = 0x62;
constexpr UINT16 MemoryAndBusMaster = BIT1 | BIT2;

} // namespace

VOID GraphicsDisableIgd(GraphicsPreMemConfig &Graphics) {
  const UINT16 Control = PciExpressRead16(HostBridge.At(GraphicsControl));
  PciExpressWrite16(HostBridge.At(GraphicsControl), static_cast<UINT16>((Control & 0x3D) | BIT1));
  // Memory initialisation reads these: a disabled device gets no stolen memory.
  Graphics.Options     = static_cast<UINT32>(GraphicsPreMemConfig::StolenSizeCode.Set(Graphics.Options, 0));
  Graphics.GttSizeCode = 0;
  PciExpressAnd32(HostBridge.At(DeviceEnable), ~DeviceEnableIgd);
}

VOID PciSumMmioBarSizes(UINT8 Bus, UINT8 Device, UINT8 Function, UINT64 *Total) {
  *Total = 0;
  if (PciExpressRead8(PCI_EXPRESS_LIB_ADDRESS(Bus, Device, Function, 0x0B)) == 0x06) {
    return;
  }
  for (UINT32 Register = 0x10; Register <= 0x24; Register += 4) {
    const UINTN  At    = PCI_EXPRESS_LIB_ADDRESS(Bus, Device, Function, Register);
    const UINT32 Saved = PciExpressRead32(At);
    PciExpressWrite32(At, 0);
    PciExpressWrite32(At, 0xFFFFFFFF);
    const UINT32 Sized = PciExpressRead32(At);
    if (Sized != Saved && (Sized & BIT0) == 0) {
      *Total += static_cast<UINT32>(0u - (Sized & ~0xFu));
    }
    PciExpressWrite32(At, Saved);
    if ((Sized & BIT0) == 0 && ((Sized >> 1) & 3) == 2) {
      Register += 4;
    }
  }
}

VOID GraphicsPreMemInit(GraphicsPreMemConfig &Graphics, UINT8 DisplayFound, UINT64 *IgdMmio) {
  *IgdMmio = 0;
  if (!Igd.Present()) {
    GraphicsDisableIgd(Graphics);
    return;
  }
  if (Graphics.GttMmioBar == 0) {
    return;
  }
  PciExpressWrite32(Igd.At(Bar0), Graphics.GttMmioBar & 0xFF000000);
  PciExpressWrite32(Igd.At(Bar2), Graphics.ApertureBar);
  PciExpressOr16(Igd.At(Command), MemoryAndBusMaster);

  const UINT32 Primary = static_cast<UINT32>(GraphicsPreMemConfig::PrimaryDisplay.Get(Graphics.Options));
  const UINT32 Mode    = static_cast<UINT32>(GraphicsPreMemConfig::IgdMode.Get(Graphics.Options));
  const bool   Enabled = (DisplayFound != 0 && Primary != 0) ? Mode == 1 : Mode != 0;
  if (!Enabled) {
    GraphicsDisableIgd(Graphics);
  } else {
    UINT16 Control = PciExpressRead16(HostBridge.At(GraphicsControl));
    Control =
        static_cast<UINT16>((Control & 0x00FF) | (GraphicsPreMemConfig::StolenSizeCode.Get(Graphics.Options) << 8));
    if (Graphics.GttSizeCode != 0) {
      Control = static_cast<UINT16>((Control & ~0xC0) | ((Graphics.GttSizeCode & 3) << 6));
    }
    PciExpressWrite8(Igd.At(Register62), static_cast<UINT8>((PciExpressRead8(Igd.At(Register62)) & 0xE1) | 1));
    Control = static_cast<UINT16>((Primary != 0 && DisplayFound != 0) ? (Control | BIT1) : (Control & ~BIT1));
    PciExpressWrite16(HostBridge.At(GraphicsControl), Control);

    const UINTN   Mmio     = PciExpressRead32(Igd.At(Bar0)) & ~0xFu;
    EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
    PeiServicesGetBootMode(&BootMode);
    if (GraphicsPreMemConfig::PanelPowerFixup.Get(Graphics.Options) && BootMode != BOOT_ON_S3_RESUME &&
        ((MmioRead32(Mmio + 0xC7200) >> 27) & 7) == 0) {
      MmioOr32(Mmio + 0xC7204, BIT3);
    }
    MmioWrite32(Mmio + 0x12482C, (MmioRead32(Mmio + 0x12482C) & 0xFEFF) | 0xB40100);
    MmioWrite32(Mmio + 0x1300B4, (MmioRead32(Mmio + 0x1300B4) & 0xFFFE) | 0xB40001);
    const bool Bit30 = (MmioRead32(Mmio + 0xD00) & BIT30) != 0 || (AsmReadMsr64(0xCE) & BIT27) != 0;
    MmioWrite32(Mmio + 0xD00, 0x80000000u | (Bit30 ? BIT30 : 0));
    if (GetCpuSku() == CpuSku::Ultra) {
      SpiPpi *Spi   = nullptr;
      UINT8   Strap = 0;
      if (!EFI_ERROR(PeiServicesLocatePpi(&gSpiPpiGuid, 0, nullptr, reinterpret_cast<VOID **>(&Spi))) &&
          !EFI_ERROR(Spi->ReadPchSoftStrap(Spi, 196, 1, &Strap))) {
        MmioAndThenOr32(Mmio + 0x4F074, ~3u, (Strap >> 1) & 3);
      }
    }
  }

  // The temporary decode goes away whatever was decided.
  PciExpressAnd16(Igd.At(Command), static_cast<UINT16>(~MemoryAndBusMaster));
  PciExpressWrite32(Igd.At(Bar0), 0);
  PciExpressWrite8(Igd.At(Register62), static_cast<UINT8>((PciExpressRead8(Igd.At(Register62)) & 0xE0) |
                                                          GraphicsPreMemConfig::Register62Value.Get(Graphics.Options)));
  PciExpressWrite32(Igd.At(Bar2), 0);

  if (Enabled) {
    PciSumMmioBarSizes(0, Igd.Device, Igd.Function, IgdMmio);
  }
}

// The display and MMIO scans of the hierarchies behind the PCH root ports and the graphics ports, with temporary
// bus numbers and a temporary option-ROM window that are all taken back before the scans return.
#pragma once

#include <SiliconAccess.h>

namespace Silicon::Scan {

/// Highest bus number that a scan hands out: the configuration window decodes buses 0 to 63.
constexpr UINT8 HighestBus = 63;

struct PciAddress {
  UINT8 Bus;
  UINT8 Device;
  UINT8 Function;

  UINTN  At(UINT32 Register) const { return PCI_EXPRESS_LIB_ADDRESS(Bus, Device, Function, Register); }
  bool   Present() const { return PciExpressRead16(At(0)) != 0xFFFF; }
  UINT16 ClassWord() const { return PciExpressRead16(At(0x0A)); }
};

/// Gives bus numbers to the bridges below Bus, depth first; the highest bus number given (Bus when none).
UINT8 PciAssignBusNumbersBelow(UINT8 Bus);

/// TRUE when a ROM of RomSize bytes at RomImage holds a legacy image and no UEFI image that this machine runs.
/// Every read stays inside RomSize.
BOOLEAN IsLegacyOnlyOptionRom(UINT32 RomSize, UINTN RomImage);

/// Whether the option ROM of Target is legacy-only, opening the window on each bridge of its path.
BOOLEAN PciFindLegacyOptionRom(UINT32 RomBase, UINT32 RomLimit, const PciAddress &Target);

/// The first display device below a graphics port; its MMIO is added to *MmioTotal and, when TestRoms, *LegacyRom
/// tells about its option ROM.
BOOLEAN PciScanBus1ForDisplay(UINT8 Device, UINT8 Function, UINT64 *MmioTotal, UINT32 RomBase, UINT32 RomLimit,
                              BOOLEAN TestRoms, BOOLEAN *LegacyRom);

} // namespace Silicon::Scan

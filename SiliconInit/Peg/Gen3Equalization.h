// Gen3 equalisation shared by the graphics ports and the DMI link: the preset-to-coefficient conversion, the
// lane equalisation access register, the packing of the lane equalisation control registers and the fixed
// equalisation programming of the PHY bundles and lanes.
#pragma once

#include <SiliconAccess.h>

namespace Silicon::Peg {

using Qz::Field;

/// A block of registers: a PCI function's configuration space (the graphics root port) or an MMIO window (DMIBAR).
struct RegisterWindow {
  bool  Config; ///< true: Base is a PciExpressLib address; false: a physical MMIO address.
  UINTN Base;

  UINT32 Read32(UINT32 Offset) const;
  VOID   Write32(UINT32 Offset, UINT32 Value) const;
  VOID   AndThenOr32(UINT32 Offset, UINT32 And, UINT32 Or) const { Write32(Offset, (Read32(Offset) & And) | Or); }

  /// D1 F0's configuration space, or the function given.
  static RegisterWindow PegPort(UINT8 Function = 0) {
    return {true, static_cast<UINTN>(PCI_EXPRESS_LIB_ADDRESS(0, 1, Function, 0))};
  }
  static RegisterWindow Mmio(UINTN Base) { return {false, Base}; }
};

/// Pre-cursor, cursor and post-cursor of a Gen3 transmitter preset for the full swing FullSwing (presets above 9
/// are taken as P7).
VOID PcieGen3PresetToCoefficients(UINT8 Preset, UINT8 FullSwing, UINT8 *Pre, UINT8 *Cursor, UINT8 *Post);

/// The lane equalisation access register: the full swing that Lane reports (a lane above 15 reads lane 0).
UINT8 LaneEqReadFullSwing(const RegisterWindow &Window, UINT8 Lane);
/// Programs the coefficients of Lane through the access register; nothing for a lane above 15 or a value of 64
/// or more.
VOID LaneEqWriteCoefficients(const RegisterWindow &Window, UINT8 Lane, UINT8 Pre, UINT8 Cursor, UINT8 Post);

/// One lane's fields in a lane equalisation control register.
struct LanePresets {
  UINT8 Downstream; ///< Root port (or system agent) transmitter preset, bits 3:0.
  UINT8 Upstream;   ///< Endpoint transmitter preset, bits 11:8.
  UINT8 Hint;       ///< Endpoint receiver preset hint, bits 14:12.
};
/// A lane-pair register: Old's reserved bits kept, the even lane in the low half, the odd one in the high half.
UINT32 PackLanePair(UINT32 Old, const LanePresets &Even, const LanePresets &Odd);

/// The fixed equalisation programming of the PHY: on D1 F0 (16 lanes) when Dmi is FALSE, on Window (DMIBAR,
/// 4 lanes) when it is TRUE; then Presets[b] into each bundle b below both the bundle count and Count. Stops at
/// the first preset above 15.
VOID PcieProgramGen3Eq(const RegisterWindow &Window, const UINT8 *Presets, UINT8 Count, BOOLEAN Option, BOOLEAN Dmi);

} // namespace Silicon::Peg

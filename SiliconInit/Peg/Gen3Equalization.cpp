// Gen3 equalisation shared by the graphics ports and the DMI link.
#include "Gen3Equalization.h"

#include "../Cpu/CpuPreMem.h"

namespace Silicon::Peg {

// Programs Gen3 equalisation for 16 graphics lanes or 4 DMI lanes through a register window, whose
// accessors choose between configuration space and MMIO so that callers need not.
// PcieProgramGen3Eq runs the link's constant table of masked writes, then further fixed values,
// then PHY writes through an MSR on some SKUs, and the caller's presets last. The other public
// functions are independent helpers that turn a preset into coefficients, use the lane access
// register or pack a pair of lanes.
UINT32 RegisterWindow::Read32(UINT32 Offset) const {
  return Config ? PciExpressRead32(Base + Offset) : MmioRead32(Base + Offset);
}

VOID RegisterWindow::Write32(UINT32 Offset, UINT32 Value) const {
  if (Config) {
    PciExpressWrite32(Base + Offset, Value);
  } else {
    MmioWrite32(Base + Offset, Value);
  }
}

namespace {

/// Pre-cursor and post-cursor of each preset, in thousandths of the full swing.
struct PresetRatio {
  UINT16 Pre;
  UINT16 Post;
};
// Indexed by preset number. Pre and Post together never exceed 300, so the cursor left after
// subtracting both cannot fall below zero.
constexpr PresetRatio PresetRatios[] = {{0, 250}, {0, 167}, {0, 200},   {0, 125},   {0, 0},
                                        {100, 0}, {125, 0}, {100, 200}, {125, 125}, {166, 0}};
constexpr UINT8       DefaultPreset  = 7;

// Rounds half up in integers: 36 at 125 per mille is 4500, that is 4 with a remainder of 500, so
// 5.
UINT8 ShareOf(UINT8 FullSwing, UINT16 PerMille) {
  const UINT32 Product = static_cast<UINT32>(FullSwing) * PerMille;
  return static_cast<UINT8>(Product / 1000 + (Product % 1000 >= 500 ? 1 : 0));
}

/// The lane equalisation access register and its fields.
struct LaneEqAccess {
  static constexpr UINT32 Offset = 0x384;
  static constexpr Field  PostCursor{5, 0}, PreCursor{11, 6}, Cursor{17, 12}, Program{18}, Lane{22, 19};
  static constexpr Field  FullSwing{11, 6};
  static constexpr UINT32 ReadFullSwing = 0x2840000;
};

struct LaneEqControlLayout {
  static constexpr UINT32 Kept = 0x80F080F0;
  static constexpr Field  Downstream{3, 0}, Upstream{11, 8}, Hint{14, 12};
};

UINT32 PackLane(const LanePresets &Lane) {
  return static_cast<UINT32>(LaneEqControlLayout::Downstream.Of(Lane.Downstream) |
                             LaneEqControlLayout::Upstream.Of(Lane.Upstream) | LaneEqControlLayout::Hint.Of(Lane.Hint));
}

/// One read-modify-write of the fixed equalisation programming: once, per lane or per bundle.
enum class Repeat : UINT8 { Once, PerLane, PerBundle };
struct EqRow {
  UINT32 Offset;
  Repeat Over;
  UINT32 And;
  UINT32 Or;
};

constexpr UINT32 ClearForBit11 = ~(BIT13 | BIT12 | BIT10);

// Rows run in order. For 0x910 the first sets bits 13:10 to 0010; the second keeps those and
// clears 9:6, which BundlePreset fills later.
constexpr EqRow PegRows[] = {
    {0x904, Repeat::PerBundle, ~(7U << 22), 0},
    {0x908, Repeat::PerBundle, 0x3FC00001, 0x40060854},
    {0x90C, Repeat::PerBundle, 0xC21FF81F, 0x10600100},
    {0x910, Repeat::PerBundle, ClearForBit11, BIT11},
    {0x910, Repeat::PerBundle, 0x01FFFC3F, 0x60000000},
    {0xA00, Repeat::PerLane, ~0x15U, 0xA},
    {0xA04, Repeat::PerLane, ~0U, BIT11},
    {0x70C, Repeat::PerLane, 0xFF8000FF, 0x500000},
    {0x808, Repeat::PerLane, 0xFFFF8FFF, 0x3000},
    {0x91C, Repeat::PerBundle, 0x8479993F, 0x19000000},
};

// Here 0x910 keeps bits 9:6, so a bundle that gets no preset retains its old one. The two rows for
// 0xDD8 set bit 0 and then bit 1 in separate writes; merging them would change the sequence the
// hardware sees.
constexpr EqRow DmiRows[] = {
    {0x904, Repeat::PerBundle, 0xE000F3FF, 0x060A0C00},
    {0x908, Repeat::PerBundle, 0x3F400001, 0x40810228},
    {0x90C, Repeat::PerBundle, 0xC21FF81F, 0x10600140},
    {0x910, Repeat::PerBundle, ClearForBit11, BIT11},
    {0x910, Repeat::PerBundle, 0x01FFFFFF, 0x80000000},
    {0xC04, Repeat::Once, 0xBFFF3FFF, 0x20010000},
    {0xC08, Repeat::Once, 0xFFFBFC4F, 0xB8040},
    {0xA00, Repeat::PerLane, ~0x15U, 0xA},
    {0xA04, Repeat::PerLane, 0xFFFFF60F, 0x8C0},
    {0x70C, Repeat::PerLane, 0xFF8000FF, 0x508800},
    {0x808, Repeat::PerLane, 0xFFFF883F, 0x280},
    {0x91C, Repeat::PerBundle, 0x8478193F, 0x19808000},
    {0x25C, Repeat::Once, 0xFFFFA7FF, 0x2000},
    {0xDD8, Repeat::Once, ~0U, BIT0},
    {0xDD8, Repeat::Once, ~0U, BIT1},
};

struct FixedValue {
  UINT32 Offset;
  UINT32 Value;
};
constexpr FixedValue PegPhyValues[] = {{0xDC0, 0x32012B00}, {0xDC4, 0x3B000C}, {0xDC8, 0xF802B4}, {0xDCC, 0x34280D88},
                                       {0xDD0, 0x09369200}, {0xDD4, 0xC8C26C}, {0xDDC, 0x15A40}};

/// The PHY's own registers, written through MSR 0x791 (register in the high dword, value in the low one).
constexpr UINT32     PhyAccessMsr = 0x791;
constexpr FixedValue PegPhyMsr[]  = {{0x200, 0x02048000}, {0x210, 0x01805576}, {0x204, 0x4000A}};
constexpr FixedValue DmiPhyMsr[]  = {{0xA00, 0x02010000}, {0xA10, 0x01805576}, {0xA04, 0x40002}};

constexpr UINT32 PegPortControl = 0xDD8;
constexpr Field  BundlePreset{9, 6};

VOID ApplyRows(const RegisterWindow &Window, const EqRow *Rows, UINTN Count, UINT8 Lanes) {
  for (UINTN Index = 0; Index < Count; Index++) {
    const EqRow &Row = Rows[Index];
    switch (Row.Over) {
      case Repeat::Once:
        Window.AndThenOr32(Row.Offset, Row.And, Row.Or);
        break;
      case Repeat::PerLane:
        for (UINT32 Lane = 0; Lane < Lanes; Lane++) {
          Window.AndThenOr32(Row.Offset + 16 * Lane, Row.And, Row.Or);
        }
        break;
      case Repeat::PerBundle:
        for (UINT32 Bundle = 0; Bundle < Lanes / 2U; Bundle++) {
          // Two lanes share a bundle. Eight bundles take row 0x91C up to 0x9FC, just below the
          // lane registers that start at 0xA00.
          Window.AndThenOr32(Row.Offset + 32 * Bundle, Row.And, Row.Or);
        }
        break;
    }
  }
}

// Has to be asked before PhyAccessMsr is written, because WRMSR to an MSR the processor lacks
// raises a general protection fault.
bool SkuHasPhyMsr() {
  const CpuSku Sku = GetCpuSku();
  return Sku == CpuSku::DesktopAlt || Sku == CpuSku::Desktop;
}

} // namespace

// Just Pre and Post are rounded; the cursor takes the rest, so the three add up to FullSwing.
// Preset 7 at 63 gives products 6300 and 12600, hence Pre 6, Post 13 and Cursor 44.
VOID PcieGen3PresetToCoefficients(UINT8 Preset, UINT8 FullSwing, UINT8 *Pre, UINT8 *Cursor, UINT8 *Post) {
  const PresetRatio &Ratio = PresetRatios[Preset < Qz::CountOf(PresetRatios) ? Preset : DefaultPreset];
  *Pre                     = ShareOf(FullSwing, Ratio.Pre);
  *Post                    = ShareOf(FullSwing, Ratio.Post);
  *Cursor                  = static_cast<UINT8>(FullSwing - *Pre - *Post);
}

UINT8 LaneEqReadFullSwing(const RegisterWindow &Window, UINT8 Lane) {
  Window.Write32(LaneEqAccess::Offset,
                 static_cast<UINT32>(LaneEqAccess::Lane.Of(Lane > 15 ? 0 : Lane)) | LaneEqAccess::ReadFullSwing);
  // The read belongs between the two writes: the first places the request and the second withdraws
  // it.
  const UINT32 Value = Window.Read32(LaneEqAccess::Offset);
  Window.Write32(LaneEqAccess::Offset, 0);
  return static_cast<UINT8>(LaneEqAccess::FullSwing.Get(Value));
}

VOID LaneEqWriteCoefficients(const RegisterWindow &Window, UINT8 Lane, UINT8 Pre, UINT8 Cursor, UINT8 Post) {
  // A coefficient field has six bits, 0 to 63. A larger value leaves the register untouched
  // instead of being cut to fit.
  if (Lane > 15 || Pre >= 64 || Cursor >= 64 || Post >= 64) {
    return;
  }
  Window.Write32(LaneEqAccess::Offset,
                 static_cast<UINT32>(LaneEqAccess::PostCursor.Of(Post) | LaneEqAccess::PreCursor.Of(Pre) |
                                     LaneEqAccess::Cursor.Of(Cursor) | LaneEqAccess::Program.Mask() |
                                     LaneEqAccess::Lane.Of(Lane)));
  Window.Write32(LaneEqAccess::Offset, 0);
}

// The shift binds tighter than the OR, so only Odd moves up. Presets 7 and 7 with hint 2 pack to
// 0x2707; two such lanes over an Old of 0 give 0x27072707.
UINT32 PackLanePair(UINT32 Old, const LanePresets &Even, const LanePresets &Odd) {
  return (Old & LaneEqControlLayout::Kept) | PackLane(Even) | PackLane(Odd) << 16;
}

VOID PcieProgramGen3Eq(const RegisterWindow &Window, const UINT8 *Presets, UINT8 Count, BOOLEAN Option, BOOLEAN Dmi) {
  const UINT8 Lanes   = Dmi ? 4 : 16;
  const UINT8 Bundles = Lanes / 2;
  if (Dmi) {
    ApplyRows(Window, DmiRows, Qz::CountOf(DmiRows), Lanes);
    for (UINT32 Lane = 0; Lane < Lanes; Lane++) {
      // By the LaneEqAccess fields, 0x560C7 is post-cursor 7, pre-cursor 3, cursor 22 and the
      // Program bit. The second write clears Program and bits 20:19, which are enough for lanes 0
      // to 3, and leaves the coefficients in place.
      Window.Write32(LaneEqAccess::Offset, Lane << 19 | 0x560C7);
      Window.AndThenOr32(LaneEqAccess::Offset, ~(BIT20 | BIT19 | BIT18), 0);
    }
  } else {
    ApplyRows(Window, PegRows, Qz::CountOf(PegRows), Lanes);
    for (UINT8 Function = 0; Function < 3; Function++) {
      RegisterWindow::PegPort(Function).AndThenOr32(PegPortControl, 0x000FFFFE, 0xF9400001);
    }
    for (const FixedValue &Each : PegPhyValues) {
      Window.Write32(Each.Offset, Each.Value);
    }
  }
  if (SkuHasPhyMsr()) {
    const FixedValue *Writes = Dmi ? DmiPhyMsr : PegPhyMsr;
    for (UINT32 Bundle = 0; Bundle < Bundles; Bundle++) {
      for (UINTN Index = 0; Index < 3; Index++) {
        UINT32 Value = Writes[Index].Value;
        // Index 2 ties this to the order of PegPhyMsr. The DMI table already holds 0x40002 in that
        // position.
        if (!Dmi && Index == 2 && Option) {
          Value = 0x40002;
        }
        AsmWriteMsr64(PhyAccessMsr, LShiftU64(Writes[Index].Offset + 32 * Bundle, 32) | Value);
      }
    }
  }
  // Must follow the tables, since the graphics row for 0x910 clears this field. Presets 7, 7, 255
  // program bundles 0 and 1 and leave the later ones as the table left them.
  for (UINT32 Bundle = 0; Bundle < Bundles && Bundle < Count; Bundle++) {
    if (Presets[Bundle] > 15) {
      return;
    }
    Window.AndThenOr32(0x910 + 32 * Bundle, static_cast<UINT32>(~BundlePreset.Mask()),
                       static_cast<UINT32>(BundlePreset.Of(Presets[Bundle])));
  }
}

} // namespace Silicon::Peg

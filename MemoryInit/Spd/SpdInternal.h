// What the SPD decoder's files share: a bounded view of a slot's image, the walk over the slots, and the clock
// conversions.
#pragma once

#include "../Include/McAccess.h"
#include "../Include/Spd.h"
#include "SpdLayout.h"

/// The layout an image is read in.
enum class SpdLayout : UINT8 {
  Ddr3,    // 256-byte layout: DDR3, and LPDDR3 keyed 0xF1
  Ddr4,    // 512-byte layout: DDR4, and LPDDR3 keyed 0x0F
  Unknown, // no layout: nothing is read
};

/// A slot's SPD image. Reads beyond the image give 0.
class SpdImage {
public:
  explicit SpdImage(const MrcDimmInput &Input) : mBytes(Input.Spd, MrcSpdImageSize) {}

  UINT8  Byte(UINT16 Index) const { return mBytes[Index]; }
  INT8   Fine(UINT16 Index) const { return static_cast<INT8>(mBytes[Index]); }
  UINT16 Word(UINT16 Index) const { return static_cast<UINT16>(Byte(Index) | Byte(Index + 1) << 8); }
  UINT32 Dword(UINT16 Index) const { return Word(Index) | static_cast<UINT32>(Word(Index + 2)) << 16; }
  UINT8  Key() const { return Byte(SpdCommon::Key); }

  SpdLayout Layout() const {
    switch (Key()) {
      case SpdKey::Ddr3:
      case SpdKey::Lpddr3Legacy:
        return SpdLayout::Ddr3;
      case SpdKey::Ddr4:
      case SpdKey::Lpddr3:
        return SpdLayout::Ddr4;
      default:
        return SpdLayout::Unknown;
    }
  }
  bool IsLpddr3() const { return Key() == SpdKey::Lpddr3 || Key() == SpdKey::Lpddr3Legacy; }

private:
  Qz::ByteSpan mBytes;
};

/// One slot of the controller, with its input and output records.
struct SpdSlot {
  UINT32         Channel;
  UINT32         Dimm;
  MrcDimmInput  &Input;
  MrcDimmOutput &Output;

  SpdImage Image() const { return SpdImage(Input); }
  bool     IsPresent() const { return Output.State == MrcRecordState::Present; }
};

/// Calls Visit(Context, slot) for every slot of both channels, or only for the DIMMs that passed validation and
/// are used, in channel then DIMM order. The templates below give it a caller's function.
void ForEachSlotCall(MrcHostRecord &Host, bool PresentOnly, VOID (*Visit)(VOID *Context, SpdSlot &Slot), VOID *Context);

template <class Visit>
void ForEachSlotOf(MrcHostRecord &Host, bool PresentOnly, Visit &&Do) {
  ForEachSlotCall(
      Host, PresentOnly,
      [](VOID *Context, SpdSlot &Slot) { (*static_cast<std::remove_reference_t<Visit> *>(Context))(Slot); },
      const_cast<VOID *>(static_cast<const VOID *>(&Do)));
}

/// Calls Visit(slot) for every slot of both channels, in channel then DIMM order.
template <class Visit>
void ForEachSlot(MrcHostRecord &Host, Visit &&Do) {
  ForEachSlotOf(Host, false, Do);
}

/// Calls Visit(slot) for the DIMMs that passed validation and are used.
template <class Visit>
void ForEachPresentDimm(MrcHostRecord &Host, Visit &&Do) {
  ForEachSlotOf(Host, true, Do);
}

/// Clocks of a time: the ceiling, forgiving up to 1 % of a clock. 0 when tCK is 0; saturates at 0xFFFF.
UINT16 SpdTimeToClocks(MrcHostRecord &Host, UINT64 TimeFs, UINT32 TckFs);
/// Clocks of a time by the plain ceiling in whole picoseconds of the period, without the 1 % rule.
UINT16 SpdTimeToClocksPs(MrcHostRecord &Host, UINT64 TimeFs, UINT32 TckFs);
/// Units x base + fine x fine base, in femtoseconds; a negative sum is 0.
UINT64 SpdTime(MrcHostRecord &Host, UINT32 Units, UINT32 MediumFs, INT8 Fine, UINT32 FineFs);

/// The timing-table steps, in the order they run.
using SpdTimingStep = BOOLEAN (*)(MrcHostRecord &Host);
extern const SpdTimingStep SpdTimingTable[];
extern const UINT32        SpdTimingStepCount;

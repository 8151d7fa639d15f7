// The battery-backed real-time clock and its CMOS RAM. Ports 0x70/0x71 reach the first 128 bytes (bit 7 of the
// index masks NMIs), 0x74/0x75 are the same without the NMI bit, and 0x72/0x73 reach all 256 bytes. Bytes 0..9
// are the time, counted from the board's "rtc.time" setting on the virtual clock; A to D are the control registers.
// Everything survives every kind of reset.
#pragma once

#include <array>

#include "Emulation/Board/Board.h"

namespace Emulation {

class RealTimeClock final : public Device, public RegisterBlock {
public:
  explicit RealTimeClock(const Wiring &Wires);

  void Reset(ResetKind) override {}
  U64  Read(U32 Offset, unsigned Size) override;
  void Write(U32 Offset, unsigned Size, U64 Value) override;

  U8   Cmos(U8 Index) const { return mRam[Index]; }
  bool NmiMasked() const { return mNmiMasked; }

private:
  U8   ReadByte(U8 Index);
  void WriteByte(U8 Index, U8 Value);
  U64  Seconds() const; ///< Since 1970, at this instant of virtual time.

  Clock              &mTime;
  std::array<U8, 256> mRam{};
  U8                  mLowIndex = 0, mHighIndex = 0;
  bool                mNmiMasked = false;
  U64                 mBase      = 0; ///< Seconds since 1970 at virtual time 0, moved by writes to the time bytes.
};

} // namespace Emulation

// The high-precision event timer.
#include "Emulation/Board/Hpet.h"

namespace Emulation {

// Models a timer whose counter is never stepped: Counter computes it from a base value plus the
// virtual time since the timer was enabled. Starting or stopping through Write folds the value so
// far into that base. The constructor claims the window at the first base, Reset fills the
// registers, and Decode moves or hides the window.
Hpet::Hpet(const Wiring &Wires) : mBus(Wires.Lines), mTime(Wires.Time), mStart(Wires.Settings.Number("hpet.start", 0)) {
  mClaim = mBus.ClaimMmio("HPET", FirstBase, 0x400, *this);
}

// Clearing the registers also clears the enable bit, so the counter stands still at mStart; the
// old mEnabledAt does not matter until Write sets it again.
void Hpet::Reset(ResetKind) {
  mRegisters.Clear();
  // Counter period in femtoseconds, vendor, 64-bit counter, eight timers, revision 1.
  mRegisters.Set64(Capabilities, U64{1000000000000000 / Hertz} << 32 | 0x8086u << 16 | Bit(13) | 7u << 8 | 1);
  for (U32 Timer = 0; Timer < 8; ++Timer) {
    mRegisters.Set64(0x100 + 0x20 * Timer, Bit(5) | Bit(4)); // 64-bit capable, periodic capable
    mRegisters.Set64(0x108 + 0x20 * Timer, ~U64{0});
  }
  mCounterAtEnable = mStart;
  mReads           = 0;
  Decode(true, 0);
}

void Hpet::Decode(bool On, unsigned Select) {
  mBus.Move(mClaim, FirstBase + 0x1000 * (Select & 3));
  mBus.Enable(mClaim, On);
}

U64 Hpet::Counter() const {
  if (!mRegisters.Test(Configuration, 0)) {
    return mCounterAtEnable;
  }
  const Nanoseconds Running = mTime.Now() - mEnabledAt;
  // The product needs 128 bits: nanoseconds times 24,000,000 would overflow 64 bits within a
  // quarter of an hour. The final addition wraps at 64 bits, as the counter does.
  return mCounterAtEnable + static_cast<U64>(static_cast<unsigned __int128>(Running) * Hertz / Second);
}

U64 Hpet::Read(U32 Offset, unsigned Size) {
  if (Touches(Offset, Size, MainCounter) || Touches(Offset, Size, MainCounter + 4)) {
    ++mReads;
    const U64 Value = Counter();
    return (Value >> 8 * (Offset - MainCounter)) & AllOnes(Size);
  }
  return mRegisters.Get(Offset, Size);
}

void Hpet::Write(U32 Offset, unsigned Size, U64 Value) {
  if (Offset >= Capabilities && Offset < Capabilities + 8) {
    return; // read-only
  }
  if (Offset >= MainCounter && Offset < MainCounter + 8) {
    if (!mRegisters.Test(Configuration, 0)) { // the counter is writable only while it is stopped
      // A scratch register merges a partial write: four bytes at 0xF4 replace the upper half and
      // keep the lower.
      RegisterStore Counter(8);
      Counter.Set64(0, mCounterAtEnable);
      Counter.Set(Offset - MainCounter, Size, Value);
      mCounterAtEnable = Counter.Get64(0);
    }
    return;
  }
  if (Offset >= Configuration && Offset < Configuration + 8) {
    const bool Was = mRegisters.Test(Configuration, 0);
    // Taken before the register changes, because Counter depends on the enable bit; after a stop
    // it would return the old base and lose the time that ran.
    const U64  Now = Counter();
    mRegisters.Set(Offset, Size, Value);
    const bool Is = mRegisters.Test(Configuration, 0);
    if (Was != Is) {
      mCounterAtEnable = Now;
      mEnabledAt       = mTime.Now();
    }
    return;
  }
  mRegisters.Set(Offset, Size, Value);
}

void Hpet::Describe(Report &Out) const {
  Out.Add("hpet", Format("%s, counter 0x%llX, %llu reads", mRegisters.Test(Configuration, 0) ? "running" : "stopped",
                         static_cast<unsigned long long>(Counter()), static_cast<unsigned long long>(mReads)));
}

} // namespace Emulation

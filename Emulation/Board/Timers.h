// The timers that the firmware reads, all driven by the board's virtual clock.
#pragma once

#include "Emulation/Board/Clock.h"
#include "Emulation/Board/Device.h"

namespace Emulation {

/// What one I/O or uncached MMIO read costs; every timer read moves time on by this much, so that a loop that
/// polls a timer ends.
constexpr Nanoseconds ReadCost = 250;

/// The ACPI power-management timer: 24 bits counting at 3.579545 MHz from power-on. The power controller's model
/// serves it at its ACPI base + 8 by forwarding the read here.
class PmTimer final : public RegisterBlock {
public:
  static constexpr U64 Hertz = 3579545;

  explicit PmTimer(Clock &Time) : mTime(Time) {}

  U32 Count() const { return static_cast<U32>(mTime.Now() * Hertz / Second) & 0xFFFFFF; }

  U64 Read(U32 Offset, unsigned Size) override {
    mTime.Advance(ReadCost);
    return (U64{Count()} >> 8 * (Offset & 3)) & AllOnes(Size);
  }
  void Write(U32, unsigned, U64) override {}

private:
  Clock &mTime;
};

/// The processor's time-stamp counter at a fixed rate; RDTSC reads it.
class TimeStampCounter {
public:
  TimeStampCounter(Clock &Time, U64 Hertz) : mTime(Time), mHertz(Hertz) {}

  U64 Read() {
    mTime.Advance(ReadCost / 10);
    return static_cast<U64>(static_cast<unsigned __int128>(mTime.Now()) * mHertz / Second);
  }
  U64 Hertz() const { return mHertz; }

private:
  Clock &mTime;
  U64    mHertz;
};

} // namespace Emulation

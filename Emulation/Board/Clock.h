// Virtual time. It moves only when the firmware reads a timer or waits, so a run is the same on every machine.
#pragma once

#include "Emulation/Board/Bits.h"

namespace Emulation {

using Nanoseconds = U64;

constexpr Nanoseconds Microsecond = 1000;
constexpr Nanoseconds Millisecond = 1000 * Microsecond;
constexpr Nanoseconds Second      = 1000 * Millisecond;

class Clock {
public:
  /// The time since the board was made; resets do not restart it.
  Nanoseconds Now() const { return mNow; }
  void        Advance(Nanoseconds Span) { mNow += Span; }

private:
  Nanoseconds mNow = 0;
};

} // namespace Emulation

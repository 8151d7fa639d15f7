// Virtual time. It moves only when the firmware reads a timer or waits, so a run is the same on every machine.
#pragma once

#include <functional>
#include <map>

#include "Emulation/Board/Bits.h"

namespace Emulation {

using Nanoseconds = U64;

constexpr Nanoseconds Microsecond = 1000;
constexpr Nanoseconds Millisecond = 1000 * Microsecond;
constexpr Nanoseconds Second      = 1000 * Millisecond;

class Clock {
public:
  using AlarmId = U64;

  /// The time since the board was made; resets do not restart it.
  Nanoseconds Now() const { return mNow; }

  /// Moves time on, running every alarm that falls due on the way in order of its time. An alarm may end the
  /// boot (a watchdog): then time stands at that alarm.
  void Advance(Nanoseconds Span);

  /// Runs Action once time reaches When. The id cancels it.
  AlarmId At(Nanoseconds When, std::function<void()> Action);
  void    Cancel(AlarmId Alarm);

  /// Whether any alarm is pending, and the time of the first.
  bool        HasAlarm() const { return !mAlarms.empty(); }
  Nanoseconds NextAlarm() const { return mAlarms.empty() ? ~Nanoseconds{0} : mAlarms.begin()->first.When; }

private:
  struct Key {
    Nanoseconds When;
    AlarmId     Id;
    auto        operator<=>(const Key &) const = default;
  };

  Nanoseconds                          mNow    = 0;
  AlarmId                              mNextId = 1;
  std::map<Key, std::function<void()>> mAlarms;
};

} // namespace Emulation

// Virtual time and its alarms.
#include "Emulation/Board/Clock.h"

namespace Emulation {

void Clock::Advance(Nanoseconds Span) {
  const Nanoseconds Target = mNow + Span;
  while (!mAlarms.empty() && mAlarms.begin()->first.When <= Target) {
    auto Due = mAlarms.extract(mAlarms.begin());
    mNow     = std::max(mNow, Due.key().When);
    Due.mapped()();
  }
  mNow = Target;
}

Clock::AlarmId Clock::At(Nanoseconds When, std::function<void()> Action) {
  const AlarmId Id = mNextId++;
  mAlarms.emplace(Key{When, Id}, std::move(Action));
  return Id;
}

void Clock::Cancel(AlarmId Alarm) {
  std::erase_if(mAlarms, [Alarm](const auto &Each) { return Each.first.Id == Alarm; });
}

} // namespace Emulation

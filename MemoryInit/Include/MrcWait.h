// Time in the memory code: stalls on the HPET counter and the bounded waits on the platform time stamp.
#pragma once

#include "McAccess.h"

/// One millisecond of the HPET, which counts at 14.318 MHz.
inline constexpr UINT32 MrcHpetTicksPerMs = 14318;

/// Busy-waits for Ticks HPET ticks. Short stalls are counted controller reads instead, two ticks a read.
VOID MrcStall(MrcHostRecord &Host, UINT32 Ticks);

/// The deadline of one bounded wait: MrcWaitTimeout (or Units) units of the platform time stamp from its creation.
class MrcDeadline {
public:
  explicit MrcDeadline(MrcHostRecord &Host, UINT64 Units = MrcWaitTimeout);
  /// True once the time stamp has reached the deadline.
  bool Passed() const;

private:
  MrcHostRecord &mHost;
  UINT64         mEnd;
};

/// Waits until Done(Context) holds or the deadline passes; true when it held.
bool MrcWaitUntilCall(MrcHostRecord &Host, bool (*Done)(VOID *Context), VOID *Context);

/// Waits until Done() holds or the deadline passes; true when it held. All waits share one loop.
template <class Condition>
bool MrcWaitUntil(MrcHostRecord &Host, Condition Done) {
  return MrcWaitUntilCall(
      Host, [](VOID *Context) -> bool { return (*static_cast<Condition *>(Context))(); }, &Done);
}

/// Starts a compensation cycle and waits for it; Failure on time-out.
MrcStatus MrcTriggerAndWaitClear(MrcHostRecord &Host);
/// Sends the controller's idle command with a delay.
VOID McCommandWithDelay(MrcHostRecord &Host);
/// Sends the idle command and waits for self-refresh to end; Failure on time-out.
MrcStatus McCommandWaitIdle(MrcHostRecord &Host);

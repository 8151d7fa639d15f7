// Stalls and bounded waits.
#include "../Include/MrcWait.h"
#include "../Include/Registers/Controller.h"
#include "../Include/Registers/Platform.h"

namespace {

// Below this many ticks a stall is made of controller reads, which take about two ticks each.
constexpr UINT32 ShortStallTicks = 120;

UINT64 TimeStamp(MrcHostRecord &Host) {
  return Target(MrcServices(Host).Platform.GetTimeStamp)(&Host);
}

// Reads the timer through the service table directly, as the address is not relative to MchBar and
// the access is not counted.
UINT32 HpetNow(MrcHostRecord &Host) {
  return Target(MrcServices(Host).Platform.MmioRead32)(Host.Input.HpetBase + HpetCounter::Offset);
}

} // namespace

// Short stalls round up to whole reads: 24 ticks make 12 reads, 119 make 60 and 0 makes none. From
// 120 ticks on, the HPET counter is polled instead.
VOID MrcStall(MrcHostRecord &Host, UINT32 Ticks) {
  if (Ticks < ShortStallTicks) {
    for (UINT32 Read = 0; Read < (Ticks + 1) / 2; Read++) {
      McRegRead32(Host, StallRegister::Offset);
    }
    return;
  }
  // The elapsed count is taken modulo 2^32, so a counter that wraps between two polls still ends the stall.
  UINT32 Start = HpetNow(Host);
  while (static_cast<UINT32>(HpetNow(Host) - Start) < Ticks) {
  }
}

// An end time that would overflow is held at the largest value, so a huge Units gives a very long
// wait and not one that has already passed.
MrcDeadline::MrcDeadline(MrcHostRecord &Host, UINT64 Units) : mHost(Host) {
  UINT64 Start = TimeStamp(Host);
  mEnd         = Start > ~UINT64{0} - Units ? ~UINT64{0} : Start + Units;
}

bool MrcDeadline::Passed() const {
  return TimeStamp(mHost) >= mEnd;
}

// The condition is tested before the deadline, so Done runs at least once even when the time is
// already up.
bool MrcWaitUntilCall(MrcHostRecord &Host, bool (*Done)(VOID *Context), VOID *Context) {
  MrcDeadline Deadline(Host);
  for (;;) {
    if (Done(Context)) {
      return true;
    }
    if (Deadline.Passed()) {
      return false;
    }
  }
}

// Sets Start while keeping the other bits of the register, then waits for it to read clear. A
// timeout returns Failure at once, without the closing stall.
MrcStatus MrcTriggerAndWaitClear(MrcHostRecord &Host) {
  McRegWrite32(Host, CompCycle::Offset, CompCycle::Start.Set(McRegRead32(Host, CompCycle::Offset), 1));
  if (!MrcWaitUntil(Host, [&] { return !CompCycle::Start.IsSet(McRegRead32(Host, CompCycle::Offset)); })) {
    return MrcStatus::Failure;
  }
  MrcStall(Host, 240);
  return MrcStatus::Success;
}

// The 24 ticks are below the HPET threshold, so the delay consists of 12 controller reads.
VOID McCommandWithDelay(MrcHostRecord &Host) {
  McRegWrite32(Host, McCommand::Offset, McCommand::IdleWithDelay);
  MrcStall(Host, 24);
}

// Sends the idle command first, then waits for the self-refresh status bit to clear.
MrcStatus McCommandWaitIdle(MrcHostRecord &Host) {
  McRegWrite32(Host, McCommand::Offset, McCommand::Idle);
  bool Idle = MrcWaitUntil(
      Host, [&] { return !McSelfRefreshStatus::InSelfRefresh.IsSet(McRegRead32(Host, McSelfRefreshStatus::Offset)); });
  return Idle ? MrcStatus::Success : MrcStatus::Failure;
}

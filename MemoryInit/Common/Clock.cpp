// Ratio, data rate and clock period. The 64-bit products and quotients go through the platform's arithmetic
// services, as everything 64-bit in the memory code does.
#include "../Include/McAccess.h"
#include "../Include/McHandshakes.h"
#include "../Include/MrcClock.h"
#include "../Include/MrcWait.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/Controller.h"
#include "../Include/Registers/TestEngine.h"

namespace {

constexpr UINT32 DefaultBaseClockHz = 100000000;

UINT64 Mult(MrcHostRecord &Host, UINT64 Value, UINT32 Factor) {
  return Target(MrcServices(Host).Platform.MultU64x32)(Value, Factor);
}

UINT64 Div(MrcHostRecord &Host, UINT64 Dividend, UINT64 Divisor) {
  return Target(MrcServices(Host).Platform.DivU64x64)(Dividend, Divisor, nullptr);
}

UINT32 BaseOrDefault(UINT32 BaseClockHz) {
  return BaseClockHz != 0 ? BaseClockHz : DefaultBaseClockHz;
}

bool HalfStep(const MrcHostRecord &Host) {
  return Host.Output.HalfStep != 0;
}

} // namespace

UINT32 MrcRatioToDataRate(MrcHostRecord &Host, UINT32 Ratio, MrcReferenceClock Reference, UINT32 BaseClockHz) {
  UINT32 Base = BaseOrDefault(BaseClockHz);
  UINT32 Step = Reference == MrcReferenceClock::Ref100Mhz ? 200000000 : 266666667;
  if (HalfStep(Host) && Ratio != 0) {
    Ratio = 2 * Ratio + 1;
    Step  = Reference == MrcReferenceClock::Ref100Mhz ? 100000000 : 133333333;
  }
  // Ratio x base is kept in 64 bits: a half-step ratio near the top at a raised base clock passes 2^32.
  UINT64 Product = Mult(Host, Mult(Host, Ratio, Base), Step);
  return static_cast<UINT32>(Div(Host, Product + 50000000000000ULL, 100000000000000ULL));
}

UINT32 MrcRatioToTck(MrcHostRecord &Host, UINT32 Ratio, MrcReferenceClock Reference, UINT32 BaseClockHz) {
  UINT32 Base    = BaseOrDefault(BaseClockHz) / 100000;
  UINT32 Divisor = Reference == MrcReferenceClock::Ref100Mhz ? 1000000000 : 1333333333;
  if (HalfStep(Host) && Ratio != 0) {
    Ratio   = 2 * Ratio + 1;
    Divisor = Reference == MrcReferenceClock::Ref100Mhz ? 500000000 : 666666666;
  }
  UINT64 Period = Mult(Host, Mult(Host, Base, Divisor), Ratio);
  if (Period == 0) {
    return 0;
  }
  return static_cast<UINT32>(Div(Host, 10000000000000000000ULL, Period));
}

UINT32 MrcDataRateToRatio(MrcHostRecord &Host, UINT32 DataRate, MrcReferenceClock Reference, UINT32 BaseClockHz) {
  UINT32 Scale   = BaseClockHz != 0 ? BaseClockHz / 100000 : 1000;
  UINT64 Divisor = Mult(Host, Scale, Reference == MrcReferenceClock::Ref100Mhz ? 200000 : 266667);
  if (Divisor == 0) {
    return 0;
  }
  UINT64 Thousandths = Div(Host, Mult(Host, DataRate, 1000000000), Divisor);
  // In half-step mode ratio n runs at n + 1/2 steps, so the ratio is the whole part, not the nearest whole number.
  if (!HalfStep(Host)) {
    Thousandths += 500;
  }
  return static_cast<UINT32>(Div(Host, Thousandths, 1000));
}

MrcRunningRatio MrcReadCurrentDdrRatio(MrcHostRecord &Host) {
  UINT32          Request = McRegRead32(Host, DdrRatioRequest::Offset);
  UINT32          Status  = McRegRead32(Host, DdrRatioStatus::Offset);
  MrcRunningRatio Running{};
  Running.Reference =
      DdrRatioRequest::Reference100Mhz.IsSet(Request) ? MrcReferenceClock::Ref100Mhz : MrcReferenceClock::Ref133Mhz;
  Running.Ratio    = DdrRatioStatus::Ratio.Get(Status);
  Running.Flag     = DdrRatioStatus::Flag.IsSet(Status);
  UINT32 Base      = Host.Input.Policy.BaseClockHz;
  Running.DataRate = MrcRatioToDataRate(Host, Running.Ratio, Running.Reference, Base);
  Running.TckFs    = MrcRatioToTck(Host, Running.Ratio, Running.Reference, Base);
  return Running;
}

MrcStatus MrcProgramDdrRatio(MrcHostRecord &Host) {
  const bool SecondOfTwo =
      static_cast<MrcPassSelection>(Host.Input.Policy.PassSelection) == MrcPassSelection::BothPasses &&
      Target(Host.Sequencer)->Pass == 1;
  MrcRunningRatio Running = MrcReadCurrentDdrRatio(Host);
  if (Running.DataRate != 0 && !SecondOfTwo) {
    // A controller that already runs keeps its ratio.
    Host.Output.DataRate       = Running.DataRate;
    Host.Output.TckFs          = Running.TckFs;
    Host.Output.ReferenceClock = Running.Reference;
    Host.Output.DdrRatio       = static_cast<UINT8>(Running.Ratio);
    return MrcStatus::Success;
  }
  if (Host.Input.BootFlow == MrcBootFlow::Cold) {
    const bool User      = Host.Input.Policy.Profile == MrcMemoryProfile::User && Host.Input.Policy.UserRatio != 0;
    UINT32     Ratio     = User ? Host.Input.Policy.UserRatio
                                : MrcDataRateToRatio(Host, Host.Output.DataRate, Host.Output.ReferenceClock,
                                                     Host.Input.Policy.BaseClockHz);
    Host.Output.DdrRatio = static_cast<UINT8>(Ratio < 0xFF ? Ratio : 0xFF);
  }
  const UINT32 Ratio = Host.Output.DdrRatio;
  if (Ratio < 3 || Ratio > 15) {
    return MrcStatus::FrequencyNotReached;
  }
  if (SecondOfTwo) {
    McRegWrite32(Host, SchedulerConfig::Offset, McRegRead32(Host, SchedulerConfig::Offset) | (1u << 30));
  }
  UINT32 Request = DdrRatioRequest::Busy.Of(1) | DdrRatioRequest::Ratio.Of(Ratio);
  Request |= DdrRatioRequest::HalfStep.Of(Host.Output.HalfStep & 1);
  Request |= DdrRatioRequest::Reference100Mhz.Of(Host.Output.ReferenceClock != MrcReferenceClock::Ref133Mhz ? 1 : 0);
  McRegWrite32(Host, DdrRatioRequest::Offset, Request);
  if (!MrcWaitUntil(Host, [&] { return !DdrRatioRequest::Busy.IsSet(McRegRead32(Host, DdrRatioRequest::Offset)); })) {
    return MrcStatus::FrequencyNotReached;
  }
  Running              = MrcReadCurrentDdrRatio(Host);
  Host.Output.DataRate = Running.DataRate;
  if (Running.Ratio != Ratio) {
    return MrcStatus::FrequencyNotReached;
  }
  if (const MrcStatus Status = MrcWaitForMcInitDone(Host); Status != MrcStatus::Success) {
    return Status;
  }
  MrcStall(Host, 240);
  if (!SecondOfTwo) {
    return MrcStatus::Success;
  }
  McRegWrite32(Host, SchedulerConfig::Offset, McRegRead32(Host, SchedulerConfig::Offset) & ~(1u << 30));
  const UINT32 Refresh = McRegRead32(Host, ChannelMisc28::Offset);
  McRegWrite32(Host, ChannelMisc28::Broadcast, static_cast<UINT32>(Refresh | ChannelMisc28::Update.Mask()));
  McRegWrite32(Host, McInitControl::Offset,
               static_cast<UINT32>(McRegRead32(Host, McInitControl::Offset) & ~McInitControl::Bit3.Mask()));
  if (McCommandWaitIdle(Host) != MrcStatus::Success) {
    return MrcStatus::Failure;
  }
  McRegWrite32(Host, ChannelMisc28::Broadcast, static_cast<UINT32>(Refresh & ~ChannelMisc28::Update.Mask()));
  McRegWrite32(Host, CpgcChannelControl::For(0), static_cast<UINT32>(CpgcChannelControl::Bit12.Mask()));
  McRegWrite32(Host, CpgcChannelControl::For(1), static_cast<UINT32>(CpgcChannelControl::Bit12.Mask()));
  return MrcIoReset(Host);
}

// Ratio, data rate and clock period. The 64-bit products and quotients go through the platform's arithmetic
// services, as everything 64-bit in the memory code does.
#include "../Include/McAccess.h"
#include "../Include/MrcClock.h"
#include "../Include/Registers/Controller.h"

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

// Arithmetic between DDR ratio, data rate and clock period. A base clock of 0 means 100 MHz; in half-step mode
// (the output's HalfStep byte) a ratio n stands for n + 1/2 of the full reference step.
#pragma once

#include "HostRecord.h"

/// Data rate in MT/s of a ratio.
UINT32 MrcRatioToDataRate(MrcHostRecord &Host, UINT32 Ratio, MrcReferenceClock Reference, UINT32 BaseClockHz);
/// Clock period in femtoseconds of a ratio; 0 for ratio 0.
UINT32 MrcRatioToTck(MrcHostRecord &Host, UINT32 Ratio, MrcReferenceClock Reference, UINT32 BaseClockHz);
/// The ratio of a data rate: the nearest one, or in half-step mode the one at or below it.
UINT32 MrcDataRateToRatio(MrcHostRecord &Host, UINT32 DataRate, MrcReferenceClock Reference, UINT32 BaseClockHz);

/// What the controller runs now.
struct MrcRunningRatio {
  UINT32            DataRate; // MT/s
  UINT32            TckFs;
  UINT32            Ratio;
  MrcReferenceClock Reference;
  bool              Flag;
};
MrcRunningRatio MrcReadCurrentDdrRatio(MrcHostRecord &Host);

/// Sets the DDR PLL to the ratio of the run (a controller that already runs keeps its own) and waits for the
/// controller. FrequencyNotReached when the ratio is outside 3..15 or the PLL does not lock to it.
MrcStatus MrcProgramDdrRatio(MrcHostRecord &Host);

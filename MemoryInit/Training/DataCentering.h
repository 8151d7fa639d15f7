// Centring of the data bus after receive enable and write levelling: the sweep engine that moves one parameter
// around the centring of another, the two-dimensional timing-by-voltage centring, the per-bit centring of the DRAM
// reference voltage, and the small functions the other training steps share with them. The steps themselves are
// declared with the task table's other steps.
#pragma once

#include "../Include/HostRecord.h"

/// What MrcSweepParameter1D runs at each point of its sweep.
enum class MrcSweepInner : UINT8 {
  Center1D = 0, // the one-dimensional centring of the inner parameter
  ReadMpr  = 1, // read MPR training
};

/// The step of the coarse sweeps: 8, 4 for DDR4 at 2400 MT/s and above, 1 when the fine step is asked for and a
/// non-standard memory profile runs.
UINT8 MrcGetSweepStep(const MrcHostRecord &Host, BOOLEAN FineStep);

/// Switches the address-bit loop generator off on every populated channel.
VOID MrcClearChannelOverride(MrcHostRecord &Host);

/// Sweeps Swept from Start to Stop in steps of Step on the channels of ChannelMask that hold a rank of RankMask,
/// runs Inner's training at every point, and keeps per channel the point whose worst lane window (low + high of
/// Inner's class) is widest; ties keep the earlier point. The best point is programmed and trained once more; the
/// result is the status of that last inner run. Dimm is not used.
MrcStatus MrcSweepParameter1D(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankMask, MarginParameter Inner,
                              MarginParameter Swept, INT8 Start, INT8 Stop, UINT8 Step, UINT8 Dimm,
                              MrcSweepInner InnerKind);

/// Centres the read voltage against the read timing at up to three read-timing offsets and, one rank at a time,
/// the per-bit receiver offset codes. Returns the status of the last parameter write.
MrcStatus TimingCentering2D(MrcHostRecord &Host, MarginResultTable &Results, UINT8 ChannelMask, BOOLEAN PerRank,
                            BOOLEAN ResetPerBit, UINT8 LoopCount, BOOLEAN AllVrefPoints);

/// DDR4: centres each device's reference voltage against the write timing at three write-timing offsets, for the
/// first rank of RankMask. Returns the status of the last parameter write.
MrcStatus PerBitCentering(MrcHostRecord &Host, MarginResultTable &Results, UINT8 ChannelMask, UINT8 RankMask);

/// The write-voltage sweep around write-timing centring, one DIMM at a time, under a relaxed turnaround.
MrcStatus SweepWriteCentering(MrcHostRecord &Host);

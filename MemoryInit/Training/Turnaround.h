// Tightening of the controller's timing fields: the sweep engine that walks one timing field from its relaxed end
// and keeps each channel's tightest value whose margins stay within 90 % of the relaxed ones, the turnaround step,
// and the receive-window programming of the byte lanes that the controller set-up also uses.
#pragma once

#include "../Include/HostRecord.h"

/// How the sweep selects ranks for its margin measurements.
enum class MrcSweepRanks : UINT8 {
  AllTogether = 1, // every valid rank in one measurement
  EachRank    = 2, // one measurement per rank; the worst counts
};

/// One sweep of a timing field.
struct MrcTimingSweep {
  UINT8                  Field; // the timing id of MrcSetTimingField
  const MarginParameter *Tests;
  UINT8                  TestCount;
  INT32                  Start; // the tight end
  INT32                  Stop;  // the relaxed end
  UINT8                  LoopCount;
  MrcSweepRanks          Ranks;
  UINT8                  RankMask;    // the rank of a latency sweep (one bit)
  bool                   CommonValue; // both channels must end on one value
};

/// Walks the field from its relaxed end toward its tight end (the receive-window start, id 10, the other way),
/// and keeps on each channel the last value before the first one at which a lane's score falls below 90 % of the
/// relaxed value's. Returns Success, or Failure when CommonValue is asked and the channels end apart.
MrcStatus MrcSweepTimingParameter(MrcHostRecord &Host, const MrcTimingSweep &Sweep, MarginResultTable &Results);

/// Moves the command timing of the ranks of RankMask on the channels of ChannelMask to Value (a trial) and
/// re-initialises the DRAM.
MrcStatus ApplyCommandTimingToRanks(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankMask, INT32 Value);
/// Sets each channel's clock to its value and every command and chip-select group to that value plus the rank's
/// stored phase, then re-initialises the DRAM.
MrcStatus ApplyTimingToRanks(MrcHostRecord &Host, UINT8 ChannelMask, const INT32 Values[MrcChannelCount]);

/// The receive ODT and sense-amplifier windows of every lane from the spread of its receive-enable delays.
VOID ProgramRxOdtSampWindows(MrcHostRecord &Host);
/// The further receive-window field of every lane from its read strobe delays.
VOID ProgramRxOdtSampDuration(MrcHostRecord &Host);

// Command training: the command, chip-select and clock phases of each channel and the command voltage, for DDR3 and
// DDR4 by running the test engine across the command window, for LPDDR3 with the DRAM's own command/address
// feedback. The window measurements here are also what the margin check and the optimiser use to score command
// timing. The task steps themselves are declared in TaskSteps.h.
#pragma once

#include "../Include/HostRecord.h"

/// The status a command window returns when it is too narrow and training failures are fatal.
inline constexpr MrcStatus MrcCommandWindowTooNarrow = static_cast<MrcStatus>(12);

/// Per-channel bounds of a command-window sweep (offsets of a relative group, or phases of an absolute one).
struct MrcCommandBounds {
  INT32 Low[MrcChannelCount];
  INT32 High[MrcChannelCount];
};

/// The bounds within which the clock of the ranks can move before a data delay of the rank leaves its field:
/// low = -(the smallest data delay, at most 64), high = 64, or less when the largest delay + 64 passes 511.
MrcCommandBounds CommandMarginBounds(MrcHostRecord &Host, UINT8 RankMask);

/// Sweeps Group over each channel's bounds in steps of Step (2 on LPDDR3), re-initialising the DRAM and running the
/// test at every point, and keeps each channel's longest passing run. Its edges (x10) go to the command-timing class
/// of every rank of RankMask. With ApplyMiddle the group is set to the run's middle and kept; without it nothing
/// moves. VoltageLoop repeats each test at command voltage offsets -8 and +8. Returns the closing JEDEC reset's
/// status, or MrcCommandWindowTooNarrow when training failures are fatal and a window is too narrow.
MrcStatus MeasureCommandWindow(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankMask, CommandGroup Group,
                               const MrcCommandBounds &Bounds, UINT8 Step, bool ApplyMiddle, bool VoltageLoop);

/// Finds the best common chip-select/command start setting by measuring the clock window at five settings, then
/// centres the clock in it. Returns the status of the last window measurement.
MrcStatus CommandClockSweep(MrcHostRecord &Host);

/// Centres the command groups one after the other (LPDDR3: group 3, then both halves of group 2; others group 2,
/// then group 1) with a binary search for each edge. ConfigureTest sets up the training test with LoopCount first
/// (and clears the channel override again at the end). Returns the status of the closing JEDEC reset.
MrcStatus CommandTimingCentering(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 LoopCount, bool ConfigureTest,
                                 bool Store);

/// Searches both edges of Group's window on the ranks of RankMask from each channel's Start value and sets the group
/// to the window's middle (kept when Store). LaneMask picks an LPDDR3 half of group 2. Without Start only the upper
/// edge is searched, from the full range, and the result is InvalidArgument. A window narrower than MinimumWidth
/// (0: no minimum) gives MrcCommandWindowTooNarrow.
MrcStatus CommandWindowEdges(MrcHostRecord &Host, CommandGroup Group, UINT8 RankMask, UINT8 MinimumWidth,
                             const UINT8 *Start, UINT8 LaneMask, bool Store);

/// Binary search of both edges of a command window per channel: the upper edge between Low and 127... see
/// CommandWindowEdges. Low and High hold the start phase on entry and the edges on return, per channel.
VOID CommandWindowSweep(MrcHostRecord &Host, CommandGroup Group, UINT8 ChannelMask, UINT8 RankMask, UINT8 LaneMask,
                        INT32 Low[MrcChannelCount], INT32 High[MrcChannelCount]);

/// Moves every command, chip-select and clock phase of the channel, and the data timing with the clock, by Shift.
MrcStatus ApplyClockCommandShift(MrcHostRecord &Host, UINT8 Channel, INT32 Shift);

/// LPDDR3: walks the clock of the ranks away from their trained value by Step up to Limit on every channel that has
/// not failed yet; a channel's margin is the first failing offset, or |Limit| when it never fails.
MrcStatus MeasureCommandMarginSide(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankMask, INT32 Limit, INT32 Step,
                                   UINT32 Margin[MrcChannelCount]);
/// LPDDR3: both sides of the command timing margin, x10, into the command-timing class of every rank of RankMask.
MrcStatus MeasureCommandMargins(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankMask);

// LPDDR3 command/address training.

/// The mode-register commands of command/address training.
enum class Lpddr3CaMode : UINT8 {
  EnterMr41 = 0, // CA 0-3 and 5-8
  EnterMr48 = 1, // CA 4 and 9
  Exit      = 2,
};

/// One pattern of the command/address pattern generator: the entries to replay and the three pattern dwords.
struct Lpddr3CaPattern {
  UINT8         Start; // first entry of the list to load
  const UINT64 *Entries;
  UINT8         EntryCount;
  UINT32        Words[3];
};

/// Coarse, shift-pattern, fine and centring steps in turn; then the feedback map and the done flag.
MrcStatus TrainLpddr3CommandAddress(MrcHostRecord &Host);
MrcStatus Lpddr3SetCaTrainingMode(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankMask, Lpddr3CaMode Kind);
VOID      WriteCadbPattern(MrcHostRecord &Host, UINT8 Channel, UINT32 Word0, UINT32 Word1, UINT32 Word2);
VOID      ProgramCadb(const Lpddr3CaPattern &Pattern, MrcHostRecord &Host, UINT8 Channel);
/// The pattern-generator entry that drives Rising on the rising and Falling on the falling clock edge, to Rank.
UINT64 Lpddr3CaEntry(UINT16 Rising, UINT16 Falling, UINT8 Rank);
VOID   ProgramLpddr3CaFeedbackMap(MrcHostRecord &Host);
VOID   EnterCaTrainingIoMode(MrcHostRecord &Host);
VOID   ExitCaTrainingIoMode(MrcHostRecord &Host);
/// The mask of valid ranks whose command/address feedback is right on every channel that holds them; Status
/// receives a failed mode-register write (the mask is then 0).
UINT8     SampleCaFeedback(MrcHostRecord &Host, MrcStatus &Status);
MrcStatus Lpddr3CaCoarseTraining(MrcHostRecord &Host);
/// The edge arrays are indexed channel x 36 + rank x 9 + lane. Start holds each channel's start phase.
MrcStatus SweepCaFeedback(MrcHostRecord &Host, UINT8 Rank, const UINT8 Start[MrcChannelCount], INT32 Stop, INT32 Step,
                          UINT8 Edges[72]);
MrcStatus SweepCaFeedbackFine(MrcHostRecord &Host, UINT8 Rank, const UINT8 Start[MrcChannelCount], INT32 Stop,
                              INT32 Step, UINT8 Edges[72]);
/// Centre of each channel's two command halves over the present ranks.
VOID FindCaWindow(MrcHostRecord &Host, const UINT8 Low[72], const UINT8 High[72], UINT8 Half[MrcChannelCount][2]);
/// Each rank's chip-select phase (the mean of its two half centres) and each half's clock phase (kept).
VOID FindCaWindowFine(MrcHostRecord &Host, const UINT8 Low[72], const UINT8 High[72],
                      UINT8 RankPhase[MrcChannelCount][MrcRanksPerChannel], UINT8 Half[MrcChannelCount][2]);
/// Step Step of the shift pattern lit DRAM DQ Step of every feedback byte: records which controller bit showed it.
/// Failure when a feedback lane shows not exactly one bit.
MrcStatus FindFirstPassBit(MrcHostRecord &Host, UINT8 Channel, const UINT8 Readings[MrcLaneCount], UINT8 Step);
UINT32    RotateLeft24(UINT32 Word);
MrcStatus Lpddr3CaShiftPatternTraining(MrcHostRecord &Host);
MrcStatus Lpddr3CaFineTraining(MrcHostRecord &Host);
MrcStatus Lpddr3CaCenterRanks(MrcHostRecord &Host);

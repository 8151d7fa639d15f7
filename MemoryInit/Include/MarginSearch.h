// The margin searches: how far a parameter can move either way before the test engine reports errors, per channel,
// rank and byte lane, and the centring engines that put it in the middle of the passing window. Results are kept
// in tenths of a step in a MarginResultTable (the run's own, or a caller's of the same shape).
#pragma once

#include "ParameterAccess.h"
#include "TestEngine.h"

/// Counters of the edge searches' final steps, by where the two error scales lie relative to 7; the fourth counts
/// steps whose first scale was already at or past the second. Kept by the caller across searches.
struct MarginStepStats {
  UINT32 Below  = 0;
  UINT32 Across = 0;
  UINT32 Above  = 0;
  UINT32 Flat   = 0;
};

/// Per-bit positions of a per-bit eye search: [channel][lane][bit][edge].
struct MarginPerBitValues {
  UINT32 Value[MrcChannelCount][MrcLaneCount][MrcBitsPerLane][2];
};
/// Lane margins of an eye search, tenths: [channel][lane][edge].
struct MarginLaneResults {
  UINT32 Value[MrcChannelCount][MrcLaneCount][2];
};

/// The lanes an edge search walks: entry b names the lane whose error counter b watches (0x7F: counter b unused).
using MarginLaneList = UINT8[MrcLaneCount];
/// Lanes 0..8 in order.
inline constexpr UINT8 MarginAllLanes[MrcLaneCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

/// The four per-iteration bytes of a command-stress point test, from the run's test kind and loop byte.
VOID MarginPointTestBytes(const MrcHostRecord &Host, UINT8 Bytes[4]);

/// Sweeps the parameter over its range per rank, keeps each lane's longest passing run and moves the parameter to
/// its centre. InvalidArgument for ids other than read/write timing, read/write voltage, receive enable and command
/// voltage; WindowTooNarrow when a window is narrower than the sweep step and training failures are fatal.
/// ResetPerBit sets the side's per-bit codes to the middle first. FineThreshold asks for the fine sweep step as the
/// least width.
MrcStatus MarginCenter1D(MrcHostRecord &Host, UINT8 ChannelMask, MarginParameter Id, BOOLEAN ResetPerBit,
                         UINT8 LoopExponent, BOOLEAN FineThreshold);

/// Walks each lane from its previous result to its edge on both sides and stores the margins (tenths) in Results
/// [class][rank][channel][lane]. Limit bounds the search for ids without a headroom rule. PointKind is the point
/// test run at each position. Returns the status of putting the parameter back; Failure when the walk's state
/// becomes inconsistent (the parameter is put back and the counters cleared first).
MrcStatus MarginFindEdges(MrcHostRecord &Host, MarginResultTable &Results, UINT8 ChannelMask, UINT8 Rank,
                          UINT8 HeadroomRank, MarginParameter Id, CpgcTestKind PointKind, const MarginLaneList &Lanes,
                          UINT8 Limit, MarginStepStats &Stats);
/// The same walk with one position per channel (the command voltage moves through the generator and a JEDEC reset).
/// Precise: interpolate the edge from the error scales; otherwise stop repeating a position once every channel
/// failed and report 10 x the last passing position.
MrcStatus MarginFindEdgesWithVref(MrcHostRecord &Host, MarginResultTable &Results, UINT8 ChannelMask, UINT8 Rank,
                                  UINT8 HeadroomRank, MarginParameter Id, CpgcTestKind PointKind, BOOLEAN Precise,
                                  UINT8 Limit, MarginStepStats &Stats);
/// Per-bit search of the deskew ids (8, 9, 10) against their paired lane parameter, or a bit-wise edge walk of
/// another id. PerBit receives the bits' positions, LaneMargins holds the lanes' margins (tenths) and receives the
/// new ones for per-lane ids. Returns the status of the final reset.
MrcStatus MarginEyeSearch(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 Rank, MarginPerBitValues &PerBit,
                          MarginLaneResults &LaneMargins, MarginParameter Id);
/// Timing-by-voltage centring of read (ReadTiming) or write (WriteTiming) timing per rank: timing edges at up to
/// seven voltage points, weighted to one centre. ReadPhases above 0 centres the two read strobe phases separately.
/// InvalidArgument for another type; Failure when the weights are all zero.
MrcStatus MarginMeasureEdges(MrcHostRecord &Host, MarginResultTable &Results, UINT8 ChannelMask, MarginParameter Type,
                             UINT8 Flag, UINT8 ReadPhases, BOOLEAN ResetPerBit, UINT8 LoopExponent, BOOLEAN Use2D);
/// The voltage margins at nominal timing that feed the 2-D centring: per lane the total margin in steps and the
/// half margin (capped at 24).
MrcStatus MarginMeasureEdgesPerBit(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 Rank, MarginParameter VoltageId,
                                   const MarginLaneList &Lanes, UINT32 Totals[MrcChannelCount][MrcLaneCount],
                                   UINT32 Halves[MrcChannelCount][MrcLaneCount], MarginStepStats &Stats);
/// The edge in tenths from the last passing position and the error scales at the two failing positions beyond it.
UINT32 MarginStepStatistics(UINT32 LastPass, UINT8 FirstScale, UINT8 SecondScale, MarginStepStats &Stats);
/// How far the id can move toward the side before its field runs out, at most Limit (Rank 4 or more: all ranks).
UINT32 MarginFieldHeadroom(MrcHostRecord &Host, MarginParameter Id, UINT8 Channel, UINT8 Rank, UINT8 Lane,
                           MarginEdge Side, UINT32 Limit);
/// Step limited so that the voltage stays inside its range.
UINT32 MarginLimitOffset(MrcHostRecord &Host, UINT8 ChannelOrSelector, UINT8 RankMask, MarginParameter Id,
                         MarginEdge Side, UINT32 Step);

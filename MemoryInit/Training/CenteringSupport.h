// What the centring, receiver-offset and margin-check steps share beyond the common training helpers: moving a
// margin parameter on one lane, one channel or everywhere, the per-byte result words, and the rank's mode-register
// shadow.
#pragma once

#include "../Include/MarginSearch.h"
#include "TrainingCommon.h"

/// The parameter on one lane of one rank (a trial unless Store).
inline MrcStatus ShiftLane(MrcHostRecord &Host, MarginParameter Id, INT32 Value, UINT8 Channel, UINT8 Rank, UINT8 Lane,
                           bool Store) {
  return MrcShiftMarginParameter(Host, Id, Value, 0, FALSE, Channel, Rank, Lane, Store ? TRUE : FALSE, FALSE,
                                 MrcRankSource::Given);
}

/// The parameter on a whole channel: the channel's broadcast block, or for the write voltage every lane of the
/// ranks (a rank mask on DDR4).
inline MrcStatus ShiftChannel(MrcHostRecord &Host, MarginParameter Id, INT32 Value, UINT8 Channel, UINT8 Ranks,
                              bool Store) {
  const UINT16 Lane = Id == MarginParameter::WriteVoltage ? 0 : MrcLaneBroadcast;
  return MrcShiftMarginParameter(Host, Id, Value, 0, FALSE, Channel, Ranks, Lane, Store ? TRUE : FALSE, FALSE,
                                 MrcRankSource::Given);
}

/// The parameter on every lane of both channels (the per-bit ids: of Rank, 0xFF for every rank).
inline MrcStatus ShiftAll(MrcHostRecord &Host, MarginParameter Id, INT32 Value, bool Store, UINT8 Rank = 0) {
  return MrcShiftMarginParameter(Host, Id, Value, 0, TRUE, 0, Rank, 0, Store ? TRUE : FALSE, FALSE,
                                 MrcRankSource::Given);
}

/// Clears the channel's per-byte result words (the copies of the lanes' offset registers). They lie unaligned in the
/// packed record, so the byte fill clears them rather than the dword fill.
inline VOID ClearResultWords(MrcHostRecord &Host, UINT8 Channel) {
  auto *Words = reinterpret_cast<UINT8 *>(&Host.Output.Channels[Channel]) + offsetof(MrcChannelOutput, LaneOffsetWord);
  Target(MrcServices(Host).Platform.SetMem)(Words, sizeof(MrcChannelOutput::LaneOffsetWord), 0);
}

/// The mode-register shadow of a rank.
inline MrcModeRegisterShadow &RankShadow(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  return Host.Output.Channels[Channel].Dimms[Rank / MrcRanksPerDimm].ModeRegisters[Rank % MrcRanksPerDimm];
}

/// The lowest rank of a mask (0 for an empty mask).
inline UINT8 LowestRank(UINT8 RankMask) {
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if ((RankMask & (1U << Rank)) != 0) {
      return Rank;
    }
  }
  return 0;
}

/// The present ranks of one channel, as (channel, rank) pairs.
inline MrcPresentWalk<2> RanksOf(const MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask = 0xF) {
  return PresentRanks(Host, static_cast<UINT8>(1U << Channel), RankMask);
}

inline INT32 DivideRound(INT32 Numerator, INT32 Denominator) {
  return static_cast<INT32>(MrcDivideRound(Numerator, Denominator));
}

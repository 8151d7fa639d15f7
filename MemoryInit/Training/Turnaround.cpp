// Tightening of the turnaround and receive-window timing fields. Each field is walked from its relaxed end toward
// its tight end while the margins of a set of tests stay within 90 % of what they were at the relaxed end; each
// channel keeps the last value before its first failure.
#include "Turnaround.h"
#include "../Include/ControllerConfig.h"
#include "../Include/MarginSearch.h"
#include "../Include/McAccess.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/DdrIo.h"
#include "../Include/TaskSteps.h"
#include "TrainingCommon.h"

namespace {

constexpr bool IsSet(UINT32 Mask, UINT32 Bit) {
  return ((Mask >> Bit) & 1) != 0;
}

// Six tests are the most a list may hold: SweepScores has six rows, and MrcSweepTimingParameter
// returns before programming anything when a sweep names more.
constexpr MarginParameter FullList[]  = {MarginParameter::ReadVoltage,   MarginParameter::ReadTiming,
                                         MarginParameter::WriteVoltage,  MarginParameter::WriteTiming,
                                         MarginParameter::ReceiveEnable, MarginParameter::WriteTimingAndOffset};
constexpr MarginParameter ShortList[] = {MarginParameter::ReadVoltage, MarginParameter::ReadTiming,
                                         MarginParameter::ReceiveEnable};
// The write-to-write sweeps use this list, so they are judged by the write margins alone.
constexpr MarginParameter PairList[]  = {MarginParameter::WriteVoltage, MarginParameter::WriteTiming};

constexpr UINT8 SweepLoopCount = 12;

/// A lane fails when its score falls below 90 % of the relaxed value's score.
constexpr UINT32 KeepPercent = 90;

// An empty mask gives 0, which a caller cannot tell from rank 0.
UINT8 FirstRank(UINT8 RankMask) {
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if (((RankMask >> Rank) & 1) != 0) {
      return Rank;
    }
  }
  return 0;
}

INT32 Clamp(INT32 Value, INT32 Low, INT32 High) {
  return Value < Low ? Low : (Value > High ? High : Value);
}

UINT8 PopulatedChannels(const MrcHostRecord &Host) {
  return Host.Output.ChannelMask & ((1u << MrcChannelCount) - 1);
}

MrcSequencerState &Sequencer(MrcHostRecord &Host) {
  return *Target(Host.Sequencer);
}

/// The search limit of a margin parameter.
UINT8 SearchLimit(const MrcHostRecord &Host, MarginParameter Test) {
  switch (Test) {
    case MarginParameter::ReadVoltage:
      return 63;
    case MarginParameter::WriteVoltage:
      return Host.Output.DramType == MrcDramType::Ddr4 ? 36 : 63;
    // Of the parameters in the lists above, ReadTiming, WriteTiming, ReceiveEnable and
    // WriteTimingAndOffset take this limit.
    default:
      return 31;
  }
}

/// The score of a lane: the smaller edge weighs three times, and a closed eye still scores 20.
UINT32 LaneScore(UINT32 Low, UINT32 High) {
  // A lopsided eye scores below a centred one of the same width: edges 10 and 30 give (30 + 30) /
  // 2 = 30, edges 20 and 20 give 40. Because of the floor of 20, a lane whose reference is already
  // 20 can never fail the 90 % test.
  const UINT32 Small = Low < High ? Low : High, Large = Low < High ? High : Low;
  const UINT32 Score = (3 * Small + Large) / 2;
  return Score < 20 ? 20 : Score;
}

// The first index is the test's position in the sweep's list, not the MarginParameter value.
// MAX_UINT32 marks a lane that was not measured.
struct SweepScores {
  UINT32 Score[6][MrcChannelCount][MrcLaneCount];
};

/// Measures every test of the sweep on the channels of Mask and scores each lane (the worst over the measured
/// ranks).
VOID MeasureScores(MrcHostRecord &Host, const MrcTimingSweep &Sweep, UINT8 Mask, MarginResultTable &Results,
                   SweepScores &Out) {
  // Scores are lowered by taking minimums, so each entry starts at the largest value. Only the
  // rows of the sweep's own tests are filled; the rest of Out stays unset and must not be read.
  for (UINT32 T = 0; T < Sweep.TestCount; ++T) {
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      for (UINT32 Lane = 0; Lane < MrcLaneCount; ++Lane) {
        Out.Score[T][Channel][Lane] = MAX_UINT32;
      }
    }
  }
  // The measured rank sets: one rank for a latency sweep, every valid rank at once, or each valid rank in turn.
  UINT8  Sets[MrcRanksPerChannel] = {};
  UINT32 SetCount                 = 0;
  // A rank mask in the sweep takes precedence over its Ranks choice. In the EachRank case a host
  // mask of 0b0101 gives the two sets 0b0001 and 0b0100.
  if (Sweep.RankMask != 0) {
    Sets[SetCount++] = Sweep.RankMask & Host.Output.RankMask;
  } else if (Sweep.Ranks == MrcSweepRanks::EachRank) {
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (IsSet(Host.Output.RankMask, Rank)) {
        Sets[SetCount++] = static_cast<UINT8>(1u << Rank);
      }
    }
  } else {
    Sets[SetCount++] = Host.Output.RankMask;
  }

  for (UINT32 S = 0; S < SetCount; ++S) {
    // The lowest rank of the set is the index under which the whole set's edges are found and read
    // back: for the set 0b1100 the results are taken from rank 2.
    const UINT8 Rank    = FirstRank(Sets[S]);
    UINT8       Covered = 0;
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (IsSet(Mask, Channel)) {
        Covered |= CpgcSelectRanks(Host, Channel, Sets[S]);
      }
    }
    // With no channel holding a rank of this set there is nothing to test, and the scores stay at
    // their unmeasured value.
    if (Covered == 0) {
      continue;
    }
    for (UINT32 T = 0; T < Sweep.TestCount; ++T) {
      const MarginParameter Test = Sweep.Tests[T];
      MarginStepStats       Stats{};
      MarginInitEdgeResults(Host, Results, Test, Rank, Sets[S]);
      MarginFindEdges(Host, Results, Covered, Rank, Rank, Test, CpgcTestKind::WriteRead, MarginAllLanes,
                      SearchLimit(Host, Test), Stats);
      // The result table is indexed by the class that MarginParamStepLimit returns, not by the
      // parameter itself. The last index selects the low (0) or high (1) edge.
      const auto &Class = Results.Entry[static_cast<UINT32>(MarginParamStepLimit(Test))];
      for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
        if (!IsSet(Covered, Channel) || !IsSet(Host.Output.Channels[Channel].RankPresent, Rank)) {
          continue;
        }
        for (UINT32 Lane = 0; Lane < Host.Output.LaneCount; ++Lane) {
          const UINT32 Score = LaneScore(Class[Rank][Channel][Lane][0], Class[Rank][Channel][Lane][1]);
          UINT32      &Kept  = Out.Score[T][Channel][Lane];
          // Taking the minimum over the sets makes one weak rank enough to pull down the lane's
          // score.
          Kept               = Score < Kept ? Score : Kept;
        }
      }
    }
  }
}

/// The latency pairs of the ranks, kept aside so that every trial of a latency sweep starts from them.
struct LatencyPairs {
  UINT8 Io[MrcChannelCount][MrcRanksPerChannel];
  UINT8 RoundTrip[MrcChannelCount][MrcRanksPerChannel];
};

// Taken once, before the first trial touches the latencies. It is a copy by value, so later
// changes to the host record do not reach it.
VOID SaveLatency(const MrcHostRecord &Host, LatencyPairs &Pairs) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    CopyMem(Pairs.Io[Channel], Host.Output.Channels[Channel].IoLatency, MrcRanksPerChannel);
    CopyMem(Pairs.RoundTrip[Channel], Host.Output.Channels[Channel].RoundTripLatency, MrcRanksPerChannel);
  }
}

// This puts back only the host record's arrays, and only for one channel; no register is written
// here. In SetField the MrcSetTimingField call that follows does the programming.
VOID RestoreLatency(MrcHostRecord &Host, UINT8 Channel, const LatencyPairs &Pairs) {
  CopyMem(Host.Output.Channels[Channel].IoLatency, Pairs.Io[Channel], MrcRanksPerChannel);
  CopyMem(Host.Output.Channels[Channel].RoundTripLatency, Pairs.RoundTrip[Channel], MrcRanksPerChannel);
}

/// Programs the field of one channel at Value. The receive-window fields are relative to the image and set on every
/// lane; a latency trial starts from the saved pairs.
VOID SetField(MrcHostRecord &Host, const MrcTimingSweep &Sweep, UINT8 Channel, INT32 Value, bool Keep,
              const LatencyPairs &Pairs) {
  const MrcTimingField Field = static_cast<MrcTimingField>(Sweep.Field);
  // The window fields exist once per lane, so they are set lane by lane with an empty rank mask.
  // Other fields need a single call for the channel, with lane 0.
  if (Field == MrcTimingField::OdtWindowStart || Field == MrcTimingField::OdtWindowLength) {
    for (UINT8 Lane = 0; Lane < Host.Output.LaneCount; ++Lane) {
      MrcSetTimingField(Channel, Host, Lane, Field, Value, Keep, 0);
    }
    return;
  }
  if (Field == MrcTimingField::RankLatency) {
    RestoreLatency(Host, Channel, Pairs);
  }
  MrcSetTimingField(Channel, Host, 0, Field, Value, Keep, Sweep.RankMask & Host.Output.Channels[Channel].RankPresent);
}

} // namespace

// Walks one field from its relaxed to its tight end on all suitable channels at once, scoring
// every test at each value, then programs each channel's kept value with Keep set. Results is both
// input and output: the searches start from what the caller passes in. Start must not lie above
// Stop; otherwise no value is measured and the relaxed end is programmed untested. Failure is
// returned only for a CommonValue sweep whose two channels ended apart.
MrcStatus MrcSweepTimingParameter(MrcHostRecord &Host, const MrcTimingSweep &Sweep, MarginResultTable &Results) {
  UINT8 Mask = 0;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    // A channel takes part only if it has at least one of the ranks to be measured; otherwise its
    // field is left alone.
    const UINT8 Ranks = Sweep.RankMask != 0 ? Sweep.RankMask : Host.Output.RankMask;
    if (IsSet(PopulatedChannels(Host), Channel) && (Host.Output.Channels[Channel].RankPresent & Ranks) != 0) {
      Mask |= static_cast<UINT8>(1u << Channel);
    }
  }
  // Nothing to sweep counts as success: no field is programmed and Results stays as it was. The
  // upper bound matches the first dimension of SweepScores.
  if (Mask == 0 || Sweep.TestCount == 0 || Sweep.TestCount > 6) {
    return MrcStatus::Success;
  }
  // The relaxed end is the high value, except for the receive-window start, where a later start is the tighter.
  const bool  Upward = static_cast<MrcTimingField>(Sweep.Field) == MrcTimingField::OdtWindowStart;
  // With Start 4 and Stop 7 an ordinary field is tried at 7, 6, 5, 4, and the window start with 0
  // and 3 at 0, 1, 2, 3. The first value serves as the reference.
  const INT32 First  = Upward ? Sweep.Start : Sweep.Stop;
  const INT32 Last   = Upward ? Sweep.Stop : Sweep.Start;
  const INT32 Step   = Upward ? 1 : -1;

  LatencyPairs Pairs;
  SaveLatency(Host, Pairs);
  CpgcPresetMargin(Host, Mask, Sweep.LoopCount, CpgcErrorMode::Continue);

  // The edge searches start from the results they find; every value starts from the same ones, so that equal eyes
  // measure equal.
  const MarginResultTable Start = Results;
  // Reference is filled on the first pass and Scores on each later one. The comparison is reached
  // only from the second pass on, so both are filled by then.
  SweepScores             Reference, Scores;
  // Starting at the relaxed end means that a channel failing at the very first step goes back to
  // it. The initialiser names both channels, so it has to grow with MrcChannelCount.
  INT32                   Kept[MrcChannelCount] = {First, First};
  // Channels still moving. A channel leaves at its first failure and never comes back, so a
  // tighter value that might pass again is not tried; the loop ends early once none is left.
  UINT8                   Open                  = Mask;
  for (INT32 Value = First; Open != 0 && (Upward ? Value <= Last : Value >= Last); Value += Step) {
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (IsSet(Open, Channel)) {
        SetField(Host, Sweep, Channel, Value, false, Pairs);
      }
    }
    CopyMem(&Results, &Start, sizeof(Results));
    // Only open channels are measured. The entries of a stopped channel stay at MAX_UINT32, and
    // the comparison below skips that channel.
    MeasureScores(Host, Sweep, Open, Results, Value == First ? Reference : Scores);

    if (Value == First) {
      continue;
    }
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (!IsSet(Open, Channel)) {
        continue;
      }
      bool Failed = false;
      for (UINT32 T = 0; T < Sweep.TestCount; ++T) {
        for (UINT32 Lane = 0; Lane < Host.Output.LaneCount; ++Lane) {
          // The products need 64 bits, since 90 times a large 32-bit score would overflow. A lane
          // without a reference is left out, because any real score would look like a failure
          // against MAX_UINT32. With a reference of 40, a score of 36 still passes (3600 is not
          // below 3600) and 35 fails.
          const UINT64 Ref = Reference.Score[T][Channel][Lane];
          if (Ref != MAX_UINT32 && 100ull * Scores.Score[T][Channel][Lane] < KeepPercent * Ref) {
            Failed = true;
          }
        }
      }
      if (Failed) {
        // The channel stops here; it waits at its kept value while the other goes on.
        Open &= static_cast<UINT8>(~(1u << Channel));
        SetField(Host, Sweep, Channel, Kept[Channel], false, Pairs);
      } else {
        Kept[Channel] = Value;
      }
    }
  }

  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (IsSet(Mask, Channel)) {
      // The trials ran with Keep false, so the accepted value is programmed again with Keep true,
      // also on a channel that reached the tight end without failing.
      SetField(Host, Sweep, Channel, Kept[Channel], true, Pairs);
    }
  }
  for (UINT32 T = 0; T < Sweep.TestCount; ++T) {
    MarginAdjustForParam(Host, Results, Sweep.Tests[T], FirstRank(Host.Output.RankMask));
  }
  // A mask of 3 means both channels were swept; a single channel cannot disagree with itself. The
  // differing values are already programmed and kept when Failure is returned.
  if (Sweep.CommonValue && Mask == 3 && Kept[0] != Kept[1]) {
    return MrcStatus::Failure;
  }
  return MrcStatus::Success;
}

namespace {

/// The largest current value of a turnaround field over the populated channels, from the register images.
INT32 LargestCurrent(MrcHostRecord &Host, MrcTimingField Field) {
  // The images are decoded instead of reading the hardware. The table gives each field its image
  // word and bit range, for example bits 21 to 16 of Timing4010 for OtherRankReadToWrite. A newly
  // swept field needs a row here; without one the result is 0 and RunTurnaroundSweeps builds its
  // range around 0.
  enum class Word : UINT8 { T400C, T4010, T4014, T4018 };
  struct Place {
    MrcTimingField Field;
    Word           Image;
    Qz::Field      Bits;
  };
  static constexpr Place Places[] = {
      {MrcTimingField::SameRankReadToRead, Word::T400C, {21, 16}},
      {MrcTimingField::OtherDimmReadToRead, Word::T400C, {29, 24}},
      {MrcTimingField::SameRankWriteToWrite, Word::T4018, {21, 16}},
      {MrcTimingField::OtherDimmWriteToWrite, Word::T4018, {29, 24}},
      {MrcTimingField::OtherRankReadToWrite, Word::T4010, {21, 16}},
      {MrcTimingField::OtherDimmReadToWrite, Word::T4010, {29, 24}},
      {MrcTimingField::OtherRankWriteToRead, Word::T4014, {21, 16}},
      {MrcTimingField::OtherDimmWriteToRead, Word::T4014, {29, 24}},
      {MrcTimingField::WriteToReadLong, Word::T4014, {6, 0}},
      {MrcTimingField::WriteToReadShort, Word::T4014, {13, 8}},
      {MrcTimingField::ReadToWriteLong, Word::T4010, {5, 0}},
      {MrcTimingField::ReadToWriteShort, Word::T4010, {13, 8}},
  };
  // Both channels share one range, so the larger value decides: with 6 and 8 the sweep is built
  // around 8, and its first trial puts 9 on both channels.
  INT32 Largest = 0;
  for (const Place &P : Places) {
    if (P.Field != Field) {
      continue;
    }
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (!IsSet(PopulatedChannels(Host), Channel)) {
        continue;
      }
      const MrcChannelRegisterImage &Image   = Sequencer(Host).Channels[Channel];
      const UINT32                   Value   = P.Image == Word::T400C   ? Image.Timing400C
                                               : P.Image == Word::T4010 ? Image.Timing4010
                                               : P.Image == Word::T4014 ? Image.Timing4014
                                                                        : Image.Timing4018;
      const INT32                    Current = static_cast<INT32>(P.Bits.Get(Value));
      Largest                                = Current > Largest ? Current : Largest;
    }
  }
  return Largest;
}

/// One sweep of the turnaround step: the field, its range around the largest current value, and the tests.
struct TurnaroundSweep {
  // FloorAbove5 acts as a switch; its size does not matter, and when it is set Below is ignored.
  MrcTimingField         Field;
  INT8                   Below;       // start = largest - Below ...
  INT8                   FloorAbove5; // ... or, when not 0, largest - 1 above 5 and 4 otherwise
  const MarginParameter *Tests;
  UINT8                  TestCount;
};

// N is deduced from the array, so the test count cannot drift from the list.
template <UINT32 N>
constexpr TurnaroundSweep Sweep(MrcTimingField Field, INT8 Below, const MarginParameter (&Tests)[N], INT8 Floor = 0) {
  return {Field, Below, Floor, Tests, N};
}

constexpr TurnaroundSweep SameRankSweeps[]     = {Sweep(MrcTimingField::WriteToReadLong, 1, FullList),
                                                  Sweep(MrcTimingField::ReadToWriteLong, 1, FullList)};
constexpr TurnaroundSweep Ddr4SameRankSweeps[] = {Sweep(MrcTimingField::WriteToReadShort, 1, FullList),
                                                  Sweep(MrcTimingField::ReadToWriteShort, 1, FullList)};
// The read-to-read entries have Below 0, so their range is the largest current value and one
// above: they never go tighter than what is already programmed. Entries with Below 1 may gain one
// step.
constexpr TurnaroundSweep TwoDimmSweeps[]      = {Sweep(MrcTimingField::OtherDimmReadToRead, 0, ShortList),
                                                  Sweep(MrcTimingField::OtherDimmWriteToWrite, 1, PairList),
                                                  Sweep(MrcTimingField::OtherDimmWriteToRead, 1, FullList, 1),
                                                  Sweep(MrcTimingField::OtherDimmReadToWrite, 1, FullList)};
constexpr TurnaroundSweep TwoRankSweeps[]      = {Sweep(MrcTimingField::SameRankReadToRead, 0, ShortList),
                                                  Sweep(MrcTimingField::SameRankWriteToWrite, 1, PairList),
                                                  Sweep(MrcTimingField::OtherRankWriteToRead, 1, FullList, 1),
                                                  Sweep(MrcTimingField::OtherRankReadToWrite, 1, FullList)};

MrcStatus RunTurnaroundSweeps(MrcHostRecord &Host, const TurnaroundSweep *Sweeps, UINT32 Count) {
  for (UINT32 Index = 0; Index < Count; ++Index) {
    const TurnaroundSweep &S       = Sweeps[Index];
    // Read afresh for each entry, so a range reflects what the earlier sweeps left in the images.
    const INT32            Largest = LargestCurrent(Host, S.Field);
    // A largest value of 8 with Below 1 gives the range 7 to 9, walked as 9, 8, 7. With the floor
    // rule 8 also starts at 7, while 5 starts at 4.
    const INT32            Start   = S.FloorAbove5 != 0 ? (Largest > 5 ? Largest - 1 : 4) : Largest - S.Below;
    MrcTimingSweep         Run{static_cast<UINT8>(S.Field), S.Tests, S.TestCount, Start, Largest + 1, SweepLoopCount,
                       MrcSweepRanks::AllTogether,  0,       false};
    if (MrcSweepTimingParameter(Host, Run, Host.Output.Margins) != MrcStatus::Success) {
      return MrcStatus::TurnaroundSweepFailed;
    }
  }
  return MrcStatus::Success;
}
template <UINT32 N>
MrcStatus RunTurnaroundSweeps(MrcHostRecord &Host, const TurnaroundSweep (&Sweeps)[N]) {
  return RunTurnaroundSweeps(Host, Sweeps, N);
}

} // namespace

// Tightens the turnaround fields first, then derives the receive windows and tightens those, so
// the window margins are measured with the new turnarounds in place. The first failing sweep ends
// the step, and fields kept by earlier sweeps stay as they are.
MrcStatus OptimizeTurnarounds(MrcHostRecord &Host) {
  // The sweeps run with the low byte of 0x403C opened; it is put back on every way out.
  MrcLatencyControlGuard Open(Host);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (IsSet(PopulatedChannels(Host), Channel)) {
      // Only the low byte is raised, on top of the value the guard read: 0x1234 would become
      // 0x12FF.
      McRegWrite32(Host, ChannelMisc3C::For(Channel), static_cast<UINT32>(Open.Saved(Channel)) | 0xFF);
    }
  }

  // One channel with two DIMMs, or one present DIMM with two ranks, is enough to run the matching
  // sweeps, which then cover all populated channels.
  bool TwoDimms = false, TwoRanks = false;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(PopulatedChannels(Host), Channel)) {
      continue;
    }
    const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
    TwoDimms                   = TwoDimms || Ch.DimmCount == 2;
    for (const MrcDimmOutput &Dimm : Ch.Dimms) {
      TwoRanks = TwoRanks || (Dimm.State == MrcRecordState::Present && Dimm.Ranks == 2);
    }
  }

  MrcStatus Status = RunTurnaroundSweeps(Host, SameRankSweeps);
  // Each later group runs only while the status is still Success, so the check after the chain
  // catches a failure from any of them.
  if (Status == MrcStatus::Success && Host.Output.DramType == MrcDramType::Ddr4) {
    Status = RunTurnaroundSweeps(Host, Ddr4SameRankSweeps);
  }
  if (Status == MrcStatus::Success && TwoDimms) {
    Status = RunTurnaroundSweeps(Host, TwoDimmSweeps);
  }
  if (Status == MrcStatus::Success && TwoRanks) {
    Status = RunTurnaroundSweeps(Host, TwoRankSweeps);
  }
  if (Status != MrcStatus::Success) {
    return Status;
  }

  // This has to come before the window sweeps: their values are offsets to the image, and this
  // call writes the image they start from.
  ProgramRxOdtSampWindows(Host);
  // Both sweeps take offset 0, the windows just programmed, as their reference. The start then
  // moves through 1, 2, 3 and the length through -1, -2. Each rank is measured by itself, and the
  // worst one decides.
  const MrcTimingSweep Windows[] = {
      {static_cast<UINT8>(MrcTimingField::OdtWindowStart), ShortList, 3, 0, 3, SweepLoopCount, MrcSweepRanks::EachRank,
       0, false},
      {static_cast<UINT8>(MrcTimingField::OdtWindowLength), ShortList, 3, -2, 0, SweepLoopCount,
       MrcSweepRanks::EachRank, 0, false},
  };
  // The start goes first, so the length is trimmed with the kept start already in place.
  for (const MrcTimingSweep &Run : Windows) {
    if (MrcSweepTimingParameter(Host, Run, Host.Output.Margins) != MrcStatus::Success) {
      return MrcStatus::TurnaroundSweepFailed;
    }
  }
  return MrcStatus::Success;
}

// Moves only the clock group, and only on ranks that are both requested and present. The reset at
// the end runs even if no channel matched.
MrcStatus ApplyCommandTimingToRanks(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankMask, INT32 Value) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const UINT8 Ranks = RankMask & Host.Output.Channels[Channel].RankPresent;
    if (IsSet(ChannelMask & PopulatedChannels(Host), Channel) && Ranks != 0) {
      MrcSetCommandTiming(Host, Channel, CommandGroup::Clock, Ranks, 3, Value, FALSE);
    }
  }
  return MrcJedecReset(Host);
}

// Shifts a channel's clock, chip-select and command groups together: the clock is set to the
// channel's value itself, and the other groups to that value plus their stored phase. A value of
// 10 with a chip-select phase of 5 gives 15.
MrcStatus ApplyTimingToRanks(MrcHostRecord &Host, UINT8 ChannelMask, const INT32 Values[MrcChannelCount]) {
  const bool Lp = Host.Output.DramType == MrcDramType::Lpddr3;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
    if (!IsSet(ChannelMask & PopulatedChannels(Host), Channel) || Ch.RankPresent == 0) {
      continue;
    }
    const INT32                 Value = Values[Channel];
    // Ch refers into the host record, which MrcSetCommandTiming receives as modifiable. Working
    // from copies makes every group shift from its phase at entry, whatever those calls do to the
    // record.
    const MrcCommandGroupCopies Kept  = Ch.CommandGroups;
    UINT8                       ChipSelect[MrcRanksPerChannel];
    CopyMem(ChipSelect, Ch.ChipSelectPhase, sizeof(ChipSelect));
    MrcSetCommandTiming(Host, Channel, CommandGroup::Clock, Ch.RankPresent, 3, Value, FALSE);
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (IsSet(Ch.RankPresent, Rank)) {
        // Chip select has a phase per rank, so each rank gets its own call.
        MrcSetCommandTiming(Host, Channel, CommandGroup::ChipSelect, static_cast<UINT8>(1u << Rank), 1,
                            Value + ChipSelect[Rank], FALSE);
      }
    }
    MrcSetCommandTiming(Host, Channel, CommandGroup::Command2, Ch.RankPresent, 1,
                        Value + static_cast<INT32>(Lp ? Kept.Group2Half0 : Kept.Group2), FALSE);
    MrcSetCommandTiming(Host, Channel, CommandGroup::Command1, Ch.RankPresent, Lp ? 2 : 0,
                        Value + static_cast<INT32>(Lp ? Kept.Group1Half1 : Kept.Group1Half0), FALSE);
    MrcSetCommandTiming(Host, Channel, CommandGroup::Command3, Ch.RankPresent, 1,
                        Value + static_cast<INT32>(Kept.Group3), FALSE);
    // On LPDDR3 the two halves of Command2 have separate phases; the call above used Group2Half0,
    // and this one sets the second half.
    if (Lp) {
      MrcSetCommandTiming(Host, Channel, CommandGroup::Command2, Ch.RankPresent, 2,
                          Value + static_cast<INT32>(Kept.Group2Half1), FALSE);
    }
  }
  // One reset follows once all channels have moved, and its status is the function's result.
  return MrcJedecReset(Host);
}

// Derives one receive window per lane from the smallest and largest receive-enable delay of the
// channel's ranks, because the lane's register serves all ranks. The termination and sampling
// fields get the same start and length.
VOID ProgramRxOdtSampWindows(MrcHostRecord &Host) {
  constexpr Qz::Field OdtStart{17, 14}, OdtLength{20, 18}, SampStart{24, 21}, SampLength{27, 25};
  const UINT32        BitTime = Host.Output.UnitIntervalPs;
  // A unit interval of 625 gives 128 and one of 500 gives 160. Longer intervals give less than
  // 128, which the start calculation below raises back to 128. The zero check avoids a division by
  // zero.
  const INT32         Early   = BitTime == 0 ? 128 : static_cast<INT32>(80000 / BitTime);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(PopulatedChannels(Host), Channel)) {
      continue;
    }
    const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
    for (UINT32 Lane = 0; Lane < Host.Output.LaneCount; ++Lane) {
      INT32 Lo = MAX_INT32, Hi = MIN_INT32;
      for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
        if (IsSet(Ch.RankPresent, Rank)) {
          // The receive-enable delay is a signed 16-bit value; it may have gone below 0 before it was settled.
          const INT32 Delay = static_cast<INT16>(Ch.ReadR0[Lane + MrcLaneCount * Rank]);
          Lo                = Delay < Lo ? Delay : Lo;
          Hi                = Delay > Hi ? Delay : Hi;
        }
      }
      // The limits are still crossed only when no rank was found; the lane's image and register
      // are then left unchanged.
      if (Lo > Hi) {
        continue;
      }
      // With Lo 500 and Early 128, 372 >> 6 is 5 and the start becomes 4. A Lo of 100 gives -28 >>
      // 6 = -1 and a start of -2, since the shift rounds down.
      const INT32 Start                              = Clamp(((Lo - (Early > 128 ? Early : 128)) >> 6) - 1, -4, 6);
      // Counted from the clamped start, so it must come after it: Hi 600 with a start of 4 gives 9
      // + 1 - 4 = 6. The limit of 7 is the most the three-bit field holds.
      const INT32 Length                             = Clamp(Hi / 64 + 1 - Start, 0, 7);
      UINT32      Word                               = Sequencer(Host).Channels[Channel].Lane6C[Lane];
      // A negative start is stored in four bits as two's complement, so -2 becomes 0xE; the mask
      // keeps the sign bits out of neighbouring fields.
      Word                                           = OdtStart.Set(Word, static_cast<UINT32>(Start) & 0xF);
      Word                                           = SampStart.Set(Word, static_cast<UINT32>(Start) & 0xF);
      Word                                           = OdtLength.Set(Word, static_cast<UINT32>(Length));
      Word                                           = SampLength.Set(Word, static_cast<UINT32>(Length));
      // The image has to follow the register, because ProgramRxOdtSampDuration and the window
      // sweeps build on it; a stale image would undo these windows.
      Sequencer(Host).Channels[Channel].Lane6C[Lane] = Word;
      McRegWrite32(Host, LaneControl6C::For(Channel, Lane), Word);
    }
  }
}

// Changes only bits 7 to 9 of each lane's word and takes the rest, including the windows, from the
// image.
VOID ProgramRxOdtSampDuration(MrcHostRecord &Host) {
  constexpr Qz::Field Enable{7}, Duration{9, 8};
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(PopulatedChannels(Host), Channel)) {
      continue;
    }
    const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
    for (UINT32 Lane = 0; Lane < Host.Output.LaneCount; ++Lane) {
      // With no rank present this stays 0 and the lane is still written, with a duration of 3.
      UINT32 Largest = 0;
      for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
        if (IsSet(Ch.RankPresent, Rank)) {
          const UINT32 K = Lane + MrcLaneCount * Rank;
          Largest        = Ch.ReadR1[K] > Largest ? Ch.ReadR1[K] : Largest;
          Largest        = Ch.ReadR3[K] > Largest ? Ch.ReadR3[K] : Largest;
        }
      }
      // Larger delays give a smaller code: 0 to 15 gives 3, 16 to 31 gives 2, 32 to 47 gives 1 and
      // 48 to 63 gives 0. For 40, 40 / 8 is 5, halved to 2, and 3 - 2 leaves 1.
      const UINT32 Word = Duration.Set(Enable.Set(Sequencer(Host).Channels[Channel].Lane6C[Lane], 0u),
                                       (3u - ((Largest / 8) >> 1)) & 3u);
      Sequencer(Host).Channels[Channel].Lane6C[Lane] = Word;
      McRegWrite32(Host, LaneControl6C::For(Channel, Lane), Word);
    }
  }
}

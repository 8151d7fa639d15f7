// Command training of DDR3 and DDR4: the early search of a common command phase with MPR reads, the clock sweep and
// the binary searches of the command and chip-select windows, the command voltage, and the final shift of all
// phases toward the low end of their fields. The command-window measurement here also scores command timing for the
// margin check and the optimiser; the LPDDR3 margin walk lives here too, beside it.
#include "CommandTraining.h"
#include "../Include/DramCommands.h"
#include "../Include/MarginSearch.h"
#include "../Include/McAccess.h"
#include "../Include/McHandshakes.h"
#include "../Include/MrcWait.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/DdrIo.h"
#include "../Include/Registers/TestEngine.h"
#include "../Include/TaskSteps.h"
#include "DataCentering.h"
#include "TrainingCommon.h"

namespace {

// Bit must be below 32, as it is used directly as a shift count.
constexpr bool IsSet(UINT32 Mask, UINT32 Bit) {
  return ((Mask >> Bit) & 1) != 0;
}

constexpr UINT8  MprModeRegister = 3;
constexpr UINT16 MprModeOn       = 4; // MR3 bit 2: reads come from the DRAM's pattern register

/// The clock settings the clock sweep tries for the chip-select and command groups.
constexpr UINT8 ClockSweepSettings[] = {32, 48, 64, 80, 96};
/// Rank sets whose chip selects are centred together: rank 0, rank 1, and ranks 2-3 (one DIMM's pair).
constexpr UINT8 ChipSelectRankSets[] = {0x1, 0x2, 0xC};

/// The command voltage is moved in steps of the voltage generator; the window searches test at both sides.
constexpr INT32 CommandVoltageProbe = 8;

// The top of the seven-bit phase field. Searches that treat the field as a circle use PhaseTop + 1
// = 128 as its length.
constexpr INT32 PhaseTop = 127;

bool IsLpddr3(const MrcHostRecord &Host) {
  return Host.Output.DramType == MrcDramType::Lpddr3;
}

// When this policy is off, most steps here note a failed window and carry on with the settings
// they have.
bool FailuresFatal(const MrcHostRecord &Host) {
  return MemoryConfigFlags2::FailuresFatal.IsSet(Host.Input.Policy.Flags2);
}

UINT8 PopulatedChannels(const MrcHostRecord &Host) {
  return Host.Output.ChannelMask & ((1u << MrcChannelCount) - 1);
}

// True if the channel is in use and holds at least one rank of RankMask, not necessarily all of
// them.
bool ChannelHas(const MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask) {
  return IsSet(PopulatedChannels(Host), Channel) && (Host.Output.Channels[Channel].RankPresent & RankMask) != 0;
}

/// The stored phase of a group (for a per-rank group the rank's; for LPDDR3 group 2 the half of LaneMask).
INT32 StoredGroupPhase(const MrcHostRecord &Host, UINT8 Channel, CommandGroup Group, UINT8 Rank, UINT8 LaneMask) {
  const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
  // Reads the kept copies only, not the registers, so trial settings made without Store do not
  // show up here. Rank matters for the clock and the chip selects and is ignored for the command
  // groups.
  switch (Group) {
    case CommandGroup::Clock:
      return Ch.ClockPhase[Rank];
    case CommandGroup::ChipSelect:
      return Ch.ChipSelectPhase[Rank];
    case CommandGroup::Command3:
      return static_cast<INT32>(Ch.CommandGroups.Group3);
    case CommandGroup::Command2:
      if (!IsLpddr3(Host)) {
        return static_cast<INT32>(Ch.CommandGroups.Group2);
      }
      // A LaneMask other than 2 reads the first half, including 3, which names both halves.
      return static_cast<INT32>(LaneMask == 2 ? Ch.CommandGroups.Group2Half1 : Ch.CommandGroups.Group2Half0);
    case CommandGroup::Command1:
      return static_cast<INT32>(IsLpddr3(Host) && LaneMask == 2 ? Ch.CommandGroups.Group1Half1
                                                                : Ch.CommandGroups.Group1Half0);
  }
  return 0;
}

// An empty mask gives 0, the same as rank 0, so callers have to rule out an empty mask wherever
// the difference matters.
UINT8 FirstRank(UINT8 RankMask) {
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if (IsSet(RankMask, Rank)) {
      return Rank;
    }
  }
  return 0;
}

/// The voltage generator of a channel's command voltage: DDR4 has one per channel, the others share one.
UINT8 CommandVoltageSelector(const MrcHostRecord &Host, UINT8 Channel) {
  return Host.Output.DramType == MrcDramType::Ddr4 && Channel == 1 ? 3 : 2;
}

/// Sets the command voltage of the channels of ChannelMask to Offset from its kept value (kept itself with Store).
VOID SetCommandVoltage(MrcHostRecord &Host, UINT8 ChannelMask, INT32 Offset, bool Store) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(ChannelMask, Channel)) {
      continue;
    }
    const UINT8 Selector = CommandVoltageSelector(Host, Channel);
    MrcSetDramVref(Host, Selector, Store ? TRUE : FALSE, Offset, 0, 0, FALSE, FALSE);
    if (Host.Output.DramType != MrcDramType::Ddr4) {
      // Without this return a second selected channel would program the same generator again.
      return; // one generator serves both channels
    }
  }
}

/// One point test of the command window; bit c set for each channel of ChannelMask that failed.
UINT8 RunCommandTest(MrcHostRecord &Host, UINT8 ChannelMask) {
  // WriteRead has a single iteration and uses no iteration bytes, so null is enough. Old errors
  // are cleared at the start, which makes each result stand for the current setting alone.
  return CpgcRunPointTest(Host, ChannelMask, CpgcTestKind::WriteRead, nullptr, TRUE, CpgcPlainIoReset);
}

/// Fails at either command-voltage probe, the second skipped when every channel already failed.
UINT8 RunCommandTestWithProbes(MrcHostRecord &Host, UINT8 ChannelMask) {
  SetCommandVoltage(Host, ChannelMask, -CommandVoltageProbe, false);
  UINT8 Failed = RunCommandTest(Host, ChannelMask);
  // The second probe can add failures but never remove one, so it is worth its time only while
  // some channel has passed.
  if ((Failed & ChannelMask) != ChannelMask) {
    SetCommandVoltage(Host, ChannelMask, CommandVoltageProbe, false);
    Failed |= RunCommandTest(Host, ChannelMask);
  }
  // The kept voltage is restored whatever the probes found, because the next setting is judged
  // from the same starting point.
  SetCommandVoltage(Host, ChannelMask, 0, false);
  return Failed & ChannelMask;
}

/// Stores a rank-level command margin (x10) in every lane entry of the rank, so that per-lane readers see it too.
VOID StoreCommandMargin(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, UINT32 Low, UINT32 High) {
  // Entry 0 of a pair is the low side and entry 1 the high side. Both are unsigned, so callers
  // pass magnitudes.
  auto &Table = Host.Output.Margins.Entry[static_cast<UINT32>(MarginClass::CommandTiming)];
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if (!IsSet(RankMask, Rank)) {
      continue;
    }
    for (UINT32 Lane = 0; Lane < MrcLaneCount; ++Lane) {
      Table[Rank][Channel][Lane][0] = Low;
      Table[Rank][Channel][Lane][1] = High;
    }
  }
}

VOID ClearLaneResultWords(MrcHostRecord &Host, UINT8 ChannelMask) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (IsSet(ChannelMask, Channel)) {
      SetMem(Host.Output.Channels[Channel].LaneOffsetWord, sizeof(Host.Output.Channels[Channel].LaneOffsetWord), 0);
    }
  }
}

// --- Early command training -----------------------------------------------------------------------------------

/// What the early search found for one (channel, rank): its longest run of passing codes, and the first read-timing
/// offset at which every lane passed for the code before.
struct EarlyCommandTrack {
  // Created with step 2 and length 128 in TrainEarlyCommand, so codes 126 and 0 count as
  // neighbours.
  MrcPassRun Runs;
  // Has a meaning only while PreviousRecorded is true.
  INT32      PreviousFirstOffset;
  bool       PreviousRecorded;
};

// Eight offsets at most are tried per code: -32, -24 and so on up to 24.
constexpr INT32 EarlyOffsetFirst = -32, EarlyOffsetLast = 24, EarlyOffsetStep = 8;
constexpr INT32 EarlyOffsetRise = 16; // the first passing offset may climb this much from one code to the next
// Compared with the distance between the first and last passing code. Codes go in steps of 2, so a
// distance of 16 still counts as short and 18 does not.
constexpr INT32 EarlyShortRun   = 17; // a window shorter than this keeps the neutral phase
constexpr UINT8 NeutralPhase    = 64;

/// Reads every lane's MPR result of the channels of ChannelMask at the current setting: bit l of Passed[c] for a
/// lane that read the pattern right.
VOID SampleMprLanes(MrcHostRecord &Host, UINT8 ChannelMask, UINT32 Passed[MrcChannelCount]) {
  {
    // The MPR sample mode of the lanes: bits 5-6 of 0x70, and bits 0 and 24 of the broadcast 0x80.
    MrcLaneModeGuard Mode(Host, ChannelMask);
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (IsSet(ChannelMask, Channel)) {
        Mode.Set70(Channel, 0x60);
        Mode.Set80(Channel, 0x1000001);
      }
    }
    // The order matters: the lanes are reset before the run and again while it is going, and the
    // run is stopped before the results are read.
    MrcIoReset(Host);
    McRegWrite32(Host, CpgcStart::Offset, CpgcStart::RunAndClear);
    MrcStall(Host, 2);
    MrcIoReset(Host);
    MrcStall(Host, 2);
    McRegWrite32(Host, CpgcStart::Offset, CpgcStart::Stop);
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (!IsSet(ChannelMask, Channel)) {
        continue;
      }
      for (UINT32 Lane = 0; Lane < Host.Output.LaneCount; ++Lane) {
        if (McRegRead32(Host, LaneModeRegisterCopy::For(Channel, Lane, 0)) == 1) {
          // Passes accumulate over the read-timing offsets of one code, since the caller clears
          // Passed once per code. The lanes of a channel therefore need not all pass at the same
          // offset.
          Passed[Channel] |= 1u << Lane;
        }
      }
    }
  }
  // This reset comes after the guard's scope has closed, so the lanes are reset once more outside
  // the sampling mode.
  MrcIoReset(Host);
}

/// One code of the early search for one rank: sweeps the read timing until every lane of each channel holding the
/// rank has read the pattern right, and says for which channels the code passes.
UINT8 EarlyCommandCode(MrcHostRecord &Host, UINT8 Rank, EarlyCommandTrack Track[MrcChannelCount][MrcRanksPerChannel]) {
  const UINT8  Rank1    = static_cast<UINT8>(1u << Rank);
  // One bit per lane in use, for example 0xFF for eight lanes.
  const UINT32 AllLanes = (1u << Host.Output.LaneCount) - 1;
  UINT8        Holding  = 0;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (ChannelHas(Host, Channel, Rank1)) {
      // Holding collects the channels that really have the rank. If it stays 0, the sweep below
      // ends at once, because Complete already equals it.
      Holding |= CpgcSelectRanks(Host, Channel, Rank1);
      MrcWriteModeRegister(Host, Channel, Rank1, MprModeRegister, MprModeOn);
      const UINT32 Source = CpgcReadSource::For(Channel);
      McRegWrite32(Host, Source, McRegRead32(Host, Source) | static_cast<UINT32>(CpgcReadSource::Mpr.Mask()));
    }
  }

  UINT32 Passed[MrcChannelCount] = {};
  INT32  First[MrcChannelCount]  = {};
  UINT8  Complete                = 0;
  for (INT32 Offset = EarlyOffsetFirst; Offset <= EarlyOffsetLast && Complete != Holding; Offset += EarlyOffsetStep) {
    // The offset is applied everywhere, also to channels that are already complete; their result
    // is fixed because they are no longer sampled.
    MrcShiftMarginParameter(Host, MarginParameter::ReadTiming, Offset, 0, TRUE, 0, 0, 0, FALSE, FALSE,
                            MrcRankSource::EngineFirst);
    SampleMprLanes(Host, Holding & ~Complete, Passed);
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (IsSet(Holding & ~Complete, Channel) && (Passed[Channel] & AllLanes) == AllLanes) {
        // The first offset at which the last missing lane has passed, which the rise rule below
        // compares with the previous code's.
        First[Channel] = Offset;
        Complete |= static_cast<UINT8>(1u << Channel);
      }
    }
  }

  UINT8 CodePasses = 0;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(Holding, Channel)) {
      continue;
    }
    EarlyCommandTrack &T = Track[Channel][Rank];
    if (IsSet(Complete, Channel)) {
      // A code whose predecessor recorded nothing passes the rise rule.
      if (!T.PreviousRecorded || First[Channel] <= T.PreviousFirstOffset + EarlyOffsetRise) {
        CodePasses |= static_cast<UINT8>(1u << Channel);
      }
      // Recorded even when the rise rule fails the code, so a single jump costs one code and the
      // next is measured against the new level.
      T.PreviousFirstOffset = First[Channel];
      T.PreviousRecorded    = true;
    } else {
      // A code where some lane never passed breaks the chain, so the following code is not held to
      // an older offset.
      T.PreviousRecorded = false;
    }
    const UINT32 Source = CpgcReadSource::For(Channel);
    McRegWrite32(Host, Source, McRegRead32(Host, Source) & ~static_cast<UINT32>(CpgcReadSource::Mpr.Mask()));
  }
  return CodePasses;
}

} // namespace

// Finds one common clock phase per rank before finer training is possible. For each phase code all
// ranks are read through the MPR, the passing codes form a run per channel and rank, and the
// middle of the longest run becomes the rank's phase. LPDDR3 takes its own path, and a rank
// without a usable run ends training with NoPassingWindow whatever the failure policy says.
MrcStatus TrainEarlyCommand(MrcHostRecord &Host) {
  if (IsLpddr3(Host)) {
    return TrainLpddr3CommandAddress(Host);
  }
  const UINT8 Channels = PopulatedChannels(Host);
  const UINT8 Valid    = Host.Output.RankMask;

  // On request the read strobes of all present lanes start from the middle value 32, in the kept
  // copies as well as in the registers.
  if (Host.Input.PresetReadStrobes == 1) {
    constexpr UINT8 StrobeMiddle = 32;
    for (auto [Channel, Rank, Lane] : PresentRankLanes(Host)) {
      MrcChannelOutput &Ch                  = Host.Output.Channels[Channel];
      Ch.ReadR1[Lane + MrcLaneCount * Rank] = StrobeMiddle;
      Ch.ReadR3[Lane + MrcLaneCount * Rank] = StrobeMiddle;
      MrcSetRxTiming(Host, Channel, Rank, Lane, RxTimingField::R1AndR3, StrobeMiddle);
    }
  }
  ClearLaneResultWords(Host, Channels);
  CpgcPresetReadTraining(Host, Channels);
  // Must follow the preset, which writes its own loop count into these registers. SampleMprLanes
  // ends each run with an explicit stop.
  McRegWrite32(Host, CpgcLoopPower::For(0), 0);
  McRegWrite32(Host, CpgcLoopPower::For(1), 0);

  EarlyCommandTrack Track[MrcChannelCount][MrcRanksPerChannel];
  for (auto &Row : Track) {
    for (auto &T : Row) {
      // The run has to know the code step and the circle length to recognise a window that wraps
      // from 126 to 0.
      T.Runs                = MrcPassRun(2, PhaseTop + 1);
      T.PreviousFirstOffset = 0;
      T.PreviousRecorded    = false;
    }
  }
  constexpr INT32 LastCode = 126;
  for (INT32 Code = 0; Code <= LastCode; Code += 2) {
    // The factor has bits 0, 7, 14 and 21 set, so it copies the code into the seven-bit fields of
    // all four ranks: code 2 gives 0x408102. A code above 127 would spill into the next rank's
    // field.
    McRegWrite32(Host, ClockGroupPhase::BothChannels, static_cast<UINT32>(Code) * 0x204081u);
    // Moving the clock can upset the DRAM, so it is reset at each new code before any rank is
    // read.
    MrcJedecReset(Host);
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (!IsSet(Valid, Rank)) {
        continue;
      }
      const UINT8 Passes = EarlyCommandCode(Host, Rank, Track);
      for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
        if (ChannelHas(Host, Channel, static_cast<UINT8>(1u << Rank))) {
          // A failing code is added as well; without it the run could not tell where a window
          // ends.
          Track[Channel][Rank].Runs.Add(Code, IsSet(Passes, Channel));
        }
      }
    }
  }

  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(Channels, Channel)) {
      continue;
    }
    MrcChannelOutput &Ch   = Host.Output.Channels[Channel];
    UINT32            Word = 0;
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (IsSet(Ch.RankPresent & Valid, Rank)) {
        const MrcPassRun &Run = Track[Channel][Rank].Runs;
        // A single passing code is treated like none at all, because it has no width to centre in.
        if (Run.Length() <= 1) {
          return MrcStatus::NoPassingWindow;
        }
        // A window that wraps from 126 to 0 ends past 127; its middle is taken round the circle, so that it stays
        // inside the rank's own field.
        Ch.ClockPhase[Rank] =
            Run.Last() - Run.First() < EarlyShortRun ? NeutralPhase : static_cast<UINT8>(Run.Middle());
      }
      // Absent ranks contribute their kept phase, so the single register write below gives all
      // four fields a defined value.
      Word = ClockGroupPhase::Rank[Rank].Set(Word, Ch.ClockPhase[Rank]);
    }
    McRegWrite32(Host, ClockGroupPhase::For(Channel), Word);
  }
  ClearLaneResultWords(Host, Channels);
  // Takes back the read-timing offset left by the last code, so later steps start from the stored
  // read timing.
  MrcShiftMarginParameter(Host, MarginParameter::ReadTiming, 0, 0, TRUE, 0, 0, 0, FALSE, FALSE,
                          MrcRankSource::EngineLast);
  return MrcJedecReset(Host);
}

// --- Command window measurement --------------------------------------------------------------------------------

MrcCommandBounds CommandMarginBounds(MrcHostRecord &Host, UINT8 RankMask) {
  // Limits a relative clock sweep so that the data timings which move with the clock stay within 0
  // to 511. A lowest timing of 40 and a highest of 470 allow -40 to +41; with enough room on both
  // sides the range is -64 to +64. Channels without the ranks keep 0 for both.
  constexpr INT32  Reach = 64, FieldTop = 511;
  MrcCommandBounds Bounds{};
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!ChannelHas(Host, Channel, RankMask)) {
      continue;
    }
    UINT16 Lowest = 0, Highest = 0;
    MrcGetRankTimingBounds(Host, Channel, RankMask, Lowest, Highest);
    Bounds.Low[Channel]  = -static_cast<INT32>(Lowest < Reach ? Lowest : Reach);
    Bounds.High[Channel] = Highest + Reach > FieldTop ? FieldTop - Highest : Reach;
  }
  return Bounds;
}

// Sweeps one group over its bounds, finds each channel's longest passing run and stores its ends
// as the command margin. With ApplyMiddle the middle of the run is kept; otherwise the old setting
// is put back. Both channels are tested together, and the DRAM is reset after each change of
// timing.
MrcStatus MeasureCommandWindow(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankMask, CommandGroup Group,
                               const MrcCommandBounds &Bounds, UINT8 Step, bool ApplyMiddle, bool VoltageLoop) {
  // A step of 0 becomes 1, since the sweep would otherwise never advance. LPDDR3 ignores Step and
  // uses 2.
  const INT32 Stride = IsLpddr3(Host) ? 2 : (Step == 0 ? 1 : Step);
  const UINT8 Lanes  = IsLpddr3(Host) ? 3 : 0;
  UINT8       Mask   = 0;
  // The limits start out inverted so that the first channel taking part replaces both; afterwards
  // they span the union of the channels' ranges.
  INT32       From = PhaseTop, To = -PhaseTop;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (IsSet(ChannelMask, Channel) && ChannelHas(Host, Channel, RankMask)) {
      Mask |= static_cast<UINT8>(1u << Channel);
      From = Bounds.Low[Channel] < From ? Bounds.Low[Channel] : From;
      To   = Bounds.High[Channel] > To ? Bounds.High[Channel] : To;
    }
  }
  if (Mask == 0) {
    return MrcStatus::Success;
  }

  // Only a sweep that reaches the top of the field can wrap round to its bottom.
  const INT32 Period                = From == 0 && To >= PhaseTop - Stride ? PhaseTop + 1 : 0;
  MrcPassRun  Runs[MrcChannelCount] = {MrcPassRun(Stride, Period), MrcPassRun(Stride, Period)};
  for (INT32 Value = From; Value <= To; Value += Stride) {
    UINT8 Active = 0;
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      // A channel joins in only within its own bounds, even when the other channel's range is
      // wider.
      if (IsSet(Mask, Channel) && Value >= Bounds.Low[Channel] && Value <= Bounds.High[Channel]) {
        MrcSetCommandTiming(Host, Channel, Group, RankMask & Host.Output.Channels[Channel].RankPresent, Lanes, Value,
                            FALSE);
        Active |= static_cast<UINT8>(1u << Channel);
      }
    }
    MrcJedecReset(Host);
    UINT8 Failed = 0;
    if (VoltageLoop) {
      Failed = RunCommandTestWithProbes(Host, Active);
    } else {
      Failed = RunCommandTest(Host, Active);
    }
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (IsSet(Active, Channel)) {
        // Settings at which a channel was not active are not added, so they count neither as a
        // pass nor as a failure for it.
        Runs[Channel].Add(Value, !IsSet(Failed, Channel));
      }
    }
  }

  MrcStatus Status = MrcStatus::Success;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(Mask, Channel)) {
      continue;
    }
    const UINT8       Ranks = RankMask & Host.Output.Channels[Channel].RankPresent;
    const MrcPassRun &Run   = Runs[Channel];
    // A single passing setting is a window of no width: it reports no margin on either side.
    const bool  Open  = Run.Length() > 1;
    const INT32 Start = Open ? Run.First() : 0;
    const INT32 End   = Open ? Run.Last() : 0;
    const INT32 Width = End - Start;
    // Two results count as bad: a window below three steps, and one as wide as the bounds, in
    // which no edge was found. With bounds of -64 to 64 a width of 128 is refused.
    if (FailuresFatal(Host) && (Width < 3 * Stride || Width >= Bounds.High[Channel] - Bounds.Low[Channel])) {
      Status = MrcCommandWindowTooNarrow;
    }
    // A relative group is back at its kept value with 0; an absolute one is set back from its kept copies.
    if (ApplyMiddle && Run.Found()) {
      // A run of a single setting still has a middle and is applied here, although its reported
      // margin is zero.
      MrcSetCommandTiming(Host, Channel, Group, Ranks, Lanes, Run.Middle(), TRUE);
    } else {
      const INT32 Kept = Group == CommandGroup::Clock ? 0 : StoredGroupPhase(Host, Channel, Group, FirstRank(Ranks), 1);
      MrcSetCommandTiming(Host, Channel, Group, Ranks, Lanes, Kept, FALSE);
    }
    // The table holds magnitudes in tenths of a step, so a window from -12 to 9 is stored as 120
    // and 90.
    StoreCommandMargin(Host, Channel, Ranks, static_cast<UINT32>(10 * (Start < 0 ? -Start : Start)),
                       static_cast<UINT32>(10 * (End < 0 ? -End : End)));
  }
  // Ends any probe offset that might still be set before the closing reset.
  SetCommandVoltage(Host, Mask, 0, false);
  const MrcStatus Reset = MrcJedecReset(Host);
  // A window that is too narrow takes precedence over the status of the final reset.
  return Status != MrcStatus::Success ? Status : Reset;
}

// Looks for the chip-select and command setting that leaves the clock the widest window. Five
// settings are scored with a coarse clock sweep in steps of 6, the middle of the best ones is
// kept, and a last sweep in steps of 4 then centres the clock. It expects the clocks to start at
// the low end of their field, since the sweep runs upward from there.
MrcStatus CommandClockSweep(MrcHostRecord &Host) {
  const UINT8 Channels                      = PopulatedChannels(Host);
  const UINT8 Valid                         = Host.Output.RankMask;
  UINT8       FirstPresent[MrcChannelCount] = {};
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    // One rank is enough to read a channel's score, because StoreCommandMargin writes the same
    // result for all of the channel's measured ranks.
    FirstPresent[Channel] = FirstRank(Host.Output.Channels[Channel].RankPresent & Valid);
  }
  MrcCommandBounds Whole{};
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    Whole.Low[Channel]  = 0;
    Whole.High[Channel] = PhaseTop;
  }

  // Stores the setting, because the clock measurement restores only the clock and leaves these
  // groups where they are.
  auto SetGroups = [&](UINT8 Channel, INT32 Value) {
    const UINT8 Ranks = Host.Output.Channels[Channel].RankPresent;
    MrcSetCommandTiming(Host, Channel, CommandGroup::ChipSelect, Ranks, 0, Value, TRUE);
    MrcSetCommandTiming(Host, Channel, CommandGroup::Command1, Ranks, 0, Value, TRUE);
    MrcSetCommandTiming(Host, Channel, CommandGroup::Command2, Ranks, 0, Value, TRUE);
  };

  // A score cannot be negative here, so starting at -1 makes the first setting the initial best
  // even if it has no window.
  INT32 Best[MrcChannelCount] = {-1, -1}, First[MrcChannelCount] = {}, Last[MrcChannelCount] = {};
  for (UINT8 Setting : ClockSweepSettings) {
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (IsSet(Channels, Channel)) {
        SetGroups(Channel, Setting);
      }
    }
    // The status is not needed; the result is read from the margin table, where a failed
    // measurement shows up as a width of 0.
    MeasureCommandWindow(Host, Channels, Valid, CommandGroup::Clock, Whole, 6, false, false);
    const auto &Table = Host.Output.Margins.Entry[static_cast<UINT32>(MarginClass::CommandTiming)];
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (!IsSet(Channels, Channel)) {
        continue;
      }
      const auto &Entry = Table[FirstPresent[Channel]][Channel][0];
      // With bounds from 0 upward both entries are positions, and their difference is the window
      // width: a window from 30 to 78 is stored as 300 and 780 and scores 48.
      const INT32 Score = static_cast<INT32>(Entry[1] / 10) - static_cast<INT32>(Entry[0] / 10);
      if (Score > Best[Channel]) {
        Best[Channel]  = Score;
        First[Channel] = Setting;
        Last[Channel]  = Setting;
      } else if (Score == Best[Channel]) {
        // Equal scores widen the range without restarting it. If 48 and 80 tie for the best, the
        // setting used is 64.
        Last[Channel] = Setting;
      }
    }
  }
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (IsSet(Channels, Channel)) {
      SetGroups(Channel, (First[Channel] + Last[Channel]) / 2);
    }
  }
  return MeasureCommandWindow(Host, Channels, Valid, CommandGroup::Clock, Whole, 4, true, false);
}

// --- Binary searches of the command windows --------------------------------------------------------------------

VOID CommandWindowSweep(MrcHostRecord &Host, CommandGroup Group, UINT8 ChannelMask, UINT8 RankMask, UINT8 LaneMask,
                        INT32 Low[MrcChannelCount], INT32 High[MrcChannelCount]) {
  // On entry Low and High both hold the starting phase, which is taken as passing and is not
  // tested itself. On return they hold the edges for the channels of ChannelMask. A channel whose
  // neighbouring settings all fail gets the start back as both edges.
  bool  ResetPending = false;
  INT32 Edge[2][MrcChannelCount]{};
  // Direction 1 searches the upper edge between the start and the top, direction 0 the lower edge between the
  // bottom and the start. The side that passes keeps the middle; the failing side moves one past it.
  for (INT32 Direction = 1; Direction >= 0; --Direction) {
    INT32 Lo[MrcChannelCount], Hi[MrcChannelCount];
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      // The upper search uses Low and the lower one High before either is overwritten, which is
      // why the edges are collected in Edge until both are done.
      Lo[Channel] = Direction == 1 ? Low[Channel] : 0;
      Hi[Channel] = Direction == 1 ? PhaseTop : High[Channel];
    }
    for (;;) {
      UINT8 Searching = 0;
      INT32 Middle[MrcChannelCount]{};
      for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
        if (IsSet(ChannelMask, Channel) && Lo[Channel] < Hi[Channel]) {
          // The upper search rounds up and the lower one down, so the middle is never the bound
          // that a pass would keep. With 10 and 11 left, rounding the upper search down would test
          // 10 again and again.
          Middle[Channel] = (Lo[Channel] + Hi[Channel] + Direction) / 2;
          MrcSetCommandTiming(Host, Channel, Group, RankMask & Host.Output.Channels[Channel].RankPresent, LaneMask,
                              Middle[Channel], FALSE);
          Searching |= static_cast<UINT8>(1u << Channel);
        }
      }
      if (Searching == 0) {
        break;
      }
      // After a failure the DRAM is reset only once the next setting is in place, so it does not
      // come up again at the setting that failed. A failure in the upper search is carried over
      // into the lower one in the same way.
      if (ResetPending) {
        MrcJedecReset(Host);
        ResetPending = false;
      }
      // A setting passes only if it works at both command voltages, which makes the edges found
      // here hold with some voltage margin.
      const UINT8 Failed = RunCommandTestWithProbes(Host, Searching);
      for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
        if (!IsSet(Searching, Channel)) {
          continue;
        }
        const bool Passed = !IsSet(Failed, Channel);
        if (Direction == 1) {
          (Passed ? Lo[Channel] : Hi[Channel]) = Passed ? Middle[Channel] : Middle[Channel] - 1;
        } else {
          (Passed ? Hi[Channel] : Lo[Channel]) = Passed ? Middle[Channel] : Middle[Channel] + 1;
        }
      }
      // A failure in the last round leaves a reset outstanding when the function returns; the
      // caller has to reset the DRAM after setting the final timing.
      ResetPending = Failed != 0;
    }
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      Edge[Direction][Channel] = Direction == 1 ? Lo[Channel] : Hi[Channel];
    }
  }
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (IsSet(ChannelMask, Channel)) {
      Low[Channel]  = Edge[0][Channel];
      High[Channel] = Edge[1][Channel];
    }
  }
}

// Selects the ranks, searches both edges from the starting phases and sets the centre between
// them, as a trial or stored. Start is indexed by channel and may be null. A MinimumWidth of 0
// turns the width check off, and the timing is set even when the check fails.
MrcStatus CommandWindowEdges(MrcHostRecord &Host, CommandGroup Group, UINT8 RankMask, UINT8 MinimumWidth,
                             const UINT8 *Start, UINT8 LaneMask, bool Store) {
  UINT8 Mask = 0;
  INT32 Low[MrcChannelCount]{}, High[MrcChannelCount]{};
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (ChannelHas(Host, Channel, RankMask)) {
      // The selection returns the channel's bit, so Mask ends up with just the channels whose
      // ranks the engine will test.
      Mask |= CpgcSelectRanks(Host, Channel, RankMask);
      Low[Channel] = High[Channel] = Start != nullptr ? Start[Channel] : 0;
    }
  }
  // Without start values nothing is known to pass: the search starts at the bottom of the field, so that only the
  // upper edge is searched.
  CommandWindowSweep(Host, Group, Mask, RankMask, LaneMask, Low, High);

  // A missing start is reported as InvalidArgument although the search still runs and the timing
  // is still set. That status is not replaced by a width error.
  MrcStatus Status = Start == nullptr ? MrcStatus::InvalidArgument : MrcStatus::Success;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(Mask, Channel)) {
      continue;
    }
    // The centre is rounded up: edges 40 and 91 give 66.
    MrcSetCommandTiming(Host, Channel, Group, RankMask & Host.Output.Channels[Channel].RankPresent, LaneMask,
                        (Low[Channel] + High[Channel] + 1) / 2, Store);
    if (MinimumWidth != 0 && High[Channel] - Low[Channel] < MinimumWidth && Status == MrcStatus::Success) {
      Status = MrcCommandWindowTooNarrow;
    }
  }
  // Also serves a reset that CommandWindowSweep left outstanding, now at the centred timing.
  MrcJedecReset(Host);
  return Status;
}

// Centres the command groups one after another, each with the ones before it already at their new
// setting. With ConfigureTest false the caller must have set up the engine and must clear the
// channel override itself.
MrcStatus CommandTimingCentering(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 LoopCount, bool ConfigureTest,
                                 bool Store) {
  const UINT8 Mask  = ChannelMask & PopulatedChannels(Host);
  const UINT8 Valid = Host.Output.RankMask;
  if (ConfigureTest) {
    CpgcPresetTraining(Host, Mask, LoopCount, CpgcErrorMode::Continue);
  }
  struct Pass {
    CommandGroup Group;
    UINT8        LaneMask;
  };
  // LPDDR3 centres group 3 first and then the two halves of group 2 separately; the order in the
  // table is the order of training.
  constexpr Pass Lpddr3Passes[] = {
      {CommandGroup::Command3, 1}, {CommandGroup::Command2, 1}, {CommandGroup::Command2, 2}};
  constexpr Pass OtherPasses[] = {{CommandGroup::Command2, 0}, {CommandGroup::Command1, 0}};
  const Pass    *Passes        = IsLpddr3(Host) ? Lpddr3Passes : OtherPasses;
  const UINT32   PassCount     = IsLpddr3(Host) ? 3 : 2;
  for (UINT32 I = 0; I < PassCount; ++I) {
    UINT8 Start[MrcChannelCount] = {};
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      // The kept phase serves as the starting point that the search takes as passing. The rank
      // argument has no effect for these groups.
      Start[Channel] = static_cast<UINT8>(StoredGroupPhase(Host, Channel, Passes[I].Group, 0, Passes[I].LaneMask));
    }
    const MrcStatus Status = CommandWindowEdges(Host, Passes[I].Group, Valid, 0, Start, Passes[I].LaneMask, Store);
    if (Status != MrcStatus::Success && FailuresFatal(Host)) {
      return Status;
    }
  }
  if (ConfigureTest) {
    MrcClearChannelOverride(Host);
  }
  return MrcJedecReset(Host);
}

// --- Task steps ------------------------------------------------------------------------------------------------

MrcStatus TrainCommandTiming(MrcHostRecord &Host) {
  const UINT8 Channels = PopulatedChannels(Host);
  const UINT8 Valid    = Host.Output.RankMask;
  // Runs the whole command timing step: clock sweep, command groups, then chip selects. Each part
  // relies on the one before, because its search starts from phases that are assumed to work
  // already.
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (IsSet(Channels, Channel)) {
      CpgcSelectRanks(Host, Channel, Valid);
    }
  }
  constexpr UINT8 LoopCount = 14;
  CpgcPresetTraining(Host, Channels, LoopCount, CpgcErrorMode::Continue);
  MrcStatus Status = MrcStatus::Success;

  if (!IsLpddr3(Host)) {
    const UINT32 Profile  = static_cast<UINT32>(Host.Input.Policy.Profile);
    bool         TwoClock = false;
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      // One channel with a command rate of 2 is enough to start both channels from the later phase
      // of 85 instead of 64.
      TwoClock =
          TwoClock || (IsSet(Channels, Channel) && Host.Output.Channels[Channel].Timings[Profile].CommandRate == 2);
    }
    const INT32 CommandStart = TwoClock ? 85 : 64;
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (!IsSet(Channels, Channel)) {
        continue;
      }
      MrcChannelOutput &Ch = Host.Output.Channels[Channel];
      // Bring every clock to the bottom of its field, with the data timing as far down as it can follow, so that
      // the clock sweep can walk the whole field upward.
      for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
        if (!IsSet(Ch.RankPresent, Rank)) {
          continue;
        }
        UINT16 Lowest = 0, Highest = 0;
        MrcGetRankTimingBounds(Host, Channel, static_cast<UINT8>(1u << Rank), Lowest, Highest);
        // The clock moves down by its own phase or by the lowest data timing, whichever is
        // smaller. With a phase of 64 and a lowest timing of 50 it moves by 50 and stops at 14.
        const INT32 Down = Lowest < Ch.ClockPhase[Rank] ? Lowest : Ch.ClockPhase[Rank];
        // The clock takes a relative value, hence the minus sign; the groups set below take
        // absolute phases.
        MrcSetCommandTiming(Host, Channel, CommandGroup::Clock, static_cast<UINT8>(1u << Rank), 0, -Down, TRUE);
      }
      MrcSetCommandTiming(Host, Channel, CommandGroup::Command2, Ch.RankPresent, 0, CommandStart, TRUE);
      MrcSetCommandTiming(Host, Channel, CommandGroup::Command1, Ch.RankPresent, 0, CommandStart, TRUE);
      MrcSetCommandTiming(Host, Channel, CommandGroup::ChipSelect, Ch.RankPresent, 0, NeutralPhase, TRUE);
    }
    Status = CommandClockSweep(Host);
    if (Status != MrcStatus::Success && FailuresFatal(Host)) {
      return Status;
    }
  }

  // The engine was configured above, so no new setup is asked for, and the centres are stored
  // because the chip-select search depends on them.
  Status = CommandTimingCentering(Host, Channels, LoopCount, false, true);
  if (Status != MrcStatus::Success && FailuresFatal(Host)) {
    return Status;
  }

  if (IsLpddr3(Host)) {
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (!IsSet(Channels, Channel)) {
        continue;
      }
      // The chip-select search gets its own short walk. It is programmed after the command groups
      // are done, because their tests still need the preset's walk.
      McRegWrite32(Host, CpgcAddressOrder::For(Channel), 0);
      McRegWrite64(Host, CpgcAddressIncrements::For(Channel), 0x8008002000080008ull);
      McRegWrite32(Host, CpgcLoopGeneratorEnable::For(Channel), 0x2C08);
      McRegWrite8(Host, CpgcRefreshWindowA::For(Channel), 0xFF);
      McRegWrite64(Host, CpgcStartAddress::For(Channel), 0);
      // Only column bits are set, so the walk ends at column 1016 of bank 0 and row 0.
      // CommandWindowEdges selects the ranks again after this write.
      McRegWrite64(Host, CpgcEndAddress::For(Channel), 0x3F8);
    }
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (!IsSet(Valid, Rank)) {
        continue;
      }
      UINT8 Start[MrcChannelCount] = {};
      for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
        // A channel without this rank also gets a value here, but CommandWindowEdges leaves such a
        // channel out.
        Start[Channel] = Host.Output.Channels[Channel].ChipSelectPhase[Rank];
      }
      Status = CommandWindowEdges(Host, CommandGroup::ChipSelect, static_cast<UINT8>(1u << Rank), 0, Start, 0, true);
      if (Status != MrcStatus::Success && FailuresFatal(Host)) {
        return Status;
      }
    }
  } else {
    // Narrower chip-select windows are reported as failures on DDR3 and DDR4; the LPDDR3 branch
    // passes 0 and so has no minimum.
    constexpr UINT8 MinimumChipSelectWidth = 12;
    for (UINT8 Set : ChipSelectRankSets) {
      const UINT8 Ranks = Set & Valid;
      if (Ranks == 0) {
        continue;
      }
      UINT8 Start[MrcChannelCount] = {};
      for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
        const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
        // The ranks of a set are moved together to one centre, and the search starts from the
        // phase of the first of them that is present.
        Start[Channel]             = Ch.ChipSelectPhase[FirstRank(Ranks & Ch.RankPresent)];
      }
      Status = CommandWindowEdges(Host, CommandGroup::ChipSelect, Ranks, MinimumChipSelectWidth, Start, 0, true);
      if (Status != MrcStatus::Success && FailuresFatal(Host)) {
        return Status;
      }
    }
  }
  MrcClearChannelOverride(Host);
  return MrcJedecReset(Host);
}

// Centres the command voltage at the trained timing: it measures the voltage margins, takes the
// smallest on each side and moves the kept voltage by half the difference. A voltage generator
// shared by both channels must suit both, so their margins are combined in that case.
MrcStatus CenterCommandWithVref(MrcHostRecord &Host) {
  const UINT8     Channels  = PopulatedChannels(Host);
  const UINT8     Valid     = Host.Output.RankMask;
  constexpr UINT8 LoopCount = 10;
  if (IsLpddr3(Host)) {
    CpgcPresetTraining(Host, Channels, LoopCount, CpgcErrorMode::Continue);
    // The ranks are selected after the preset, which rewrites the control and address registers
    // that hold part of the selection.
    MrcSelectRankOnChannels(Host, Valid);
    ClearLaneResultWords(Host, Channels);
    MarginStepStats Stats{};
    MarginFindEdgesWithVref(Host, Host.Output.Margins, Channels, FirstRank(Valid), FirstRank(Valid),
                            MarginParameter::CommandVoltage, CpgcTestKind::WriteRead, TRUE, 63, Stats);
    MrcJedecReset(Host);
  } else {
    MarginCenter1D(Host, Channels, MarginParameter::CommandVoltage, FALSE, LoopCount, FALSE);
  }

  // The smallest edges over the present ranks (LPDDR3: of the first one) give the shift to the window's centre. DDR4
  // has a command voltage generator per channel, so each channel is centred on its own ranks; the other types share
  // one generator, centred on both channels together.
  const auto &Table                = Host.Output.Margins.Entry[static_cast<UINT32>(MarginClass::CommandVoltage)];
  const bool  Separate             = Host.Output.DramType == MrcDramType::Ddr4;
  // The largest value marks an entry with no measurement and loses against any real margin in the
  // minimum below.
  UINT32      Low[MrcChannelCount] = {MAX_UINT32, MAX_UINT32}, High[MrcChannelCount] = {MAX_UINT32, MAX_UINT32};
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(Channels, Channel)) {
      continue;
    }
    // With a shared generator all results go into entry 0; entry 1 then keeps its marker and is
    // skipped when the shifts are applied.
    const UINT8 Into  = Separate ? Channel : 0;
    const UINT8 Ranks = Host.Output.Channels[Channel].RankPresent & Valid;
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (!IsSet(Ranks, Rank) || (IsLpddr3(Host) && Rank != FirstRank(Valid))) {
        continue;
      }
      Low[Into]  = Table[Rank][Channel][0][0] < Low[Into] ? Table[Rank][Channel][0][0] : Low[Into];
      High[Into] = Table[Rank][Channel][0][1] < High[Into] ? Table[Rank][Channel][0][1] : High[Into];
    }
  }
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (Low[Channel] == MAX_UINT32) {
      continue;
    }
    // The margins are in tenths and the centre is half the difference, hence 20: a low side of 100
    // and a high side of 140 move the voltage up by 2 steps. The division drops any fraction.
    const INT32 Shift = (static_cast<INT32>(High[Channel]) - static_cast<INT32>(Low[Channel])) / 20;
    SetCommandVoltage(Host, Separate ? static_cast<UINT8>(1u << Channel) : Channels, Shift, true);
  }
  return MrcStatus::Success;
}

// Moves the clock, chip-select and command phases of a channel by the same amount, so their
// relation to each other stays as trained. The clock takes the shift itself, while the other
// groups need their kept phase plus the shift. The caller must have checked that no phase leaves
// its field, and must reset the DRAM afterwards.
MrcStatus ApplyClockCommandShift(MrcHostRecord &Host, UINT8 Channel, INT32 Shift) {
  MrcChannelOutput &Ch = Host.Output.Channels[Channel];
  // Read every kept phase first: the writes below update the copies.
  const MrcCommandGroupCopies Kept = Ch.CommandGroups;
  UINT8                       ChipSelect[MrcRanksPerChannel];
  // A copy of the rank phases is needed for the same reason as the copy of the group phases above.
  CopyMem(ChipSelect, Ch.ChipSelectPhase, sizeof(ChipSelect));
  const bool Lp      = IsLpddr3(Host);
  const bool DropOne = MemoryConfigFlags2::DropRankOne.IsSet(Host.Input.Policy.Flags2);
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if (!IsSet(Ch.RankPresent, Rank)) {
      continue;
    }
    const UINT8 One = static_cast<UINT8>(1u << Rank);
    // On DDR3 and DDR4 the clock is shifted rank by rank, except for rank 1 when the policy drops
    // it; LPDDR3 clocks are handled by halves further down.
    if (!Lp && !(DropOne && Rank == 1)) {
      MrcSetCommandTiming(Host, Channel, CommandGroup::Clock, One, 0, Shift, TRUE);
    }
    MrcSetCommandTiming(Host, Channel, CommandGroup::ChipSelect, One, 0, Shift + ChipSelect[Rank], TRUE);
  }
  MrcSetCommandTiming(Host, Channel, CommandGroup::Command2, Ch.RankPresent, 1,
                      Shift + static_cast<INT32>(Lp ? Kept.Group2Half0 : Kept.Group2), TRUE);
  if (Lp) {
    for (UINT8 Half = 0; Half < 2; ++Half) {
      // A half without data lanes assigned to it in the board's map has its clock left alone.
      if (Host.Input.Channels[Channel].Lpddr3DqByteMap.HalfLanes[Half] != 0) {
        MrcSetCommandTiming(Host, Channel, CommandGroup::Clock, Ch.RankPresent, static_cast<UINT8>(1u << Half), Shift,
                            TRUE);
      }
    }
    MrcSetCommandTiming(Host, Channel, CommandGroup::Command3, Ch.RankPresent, 1,
                        Shift + static_cast<INT32>(Kept.Group3), TRUE);
    MrcSetCommandTiming(Host, Channel, CommandGroup::Command2, Ch.RankPresent, 2,
                        Shift + static_cast<INT32>(Kept.Group2Half1), TRUE);
    MrcSetCommandTiming(Host, Channel, CommandGroup::Command1, Ch.RankPresent, 2,
                        Shift + static_cast<INT32>(Kept.Group1Half1), TRUE);
  } else {
    MrcSetCommandTiming(Host, Channel, CommandGroup::Command1, Ch.RankPresent, 0,
                        Shift + static_cast<INT32>(Kept.Group1Half0), TRUE);
  }
  return MrcStatus::Success;
}

// Lowers all phases of a channel together, which shortens delays without changing how they relate.
// The distance is the smallest value among the phases and timings that move, limited further so
// that the write data delay stays at one clock or more.
MrcStatus ShiftClockCommandStep(MrcHostRecord &Host) {
  const UINT8 Channels = PopulatedChannels(Host);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(Channels, Channel)) {
      continue;
    }
    const MrcChannelOutput &Ch       = Host.Output.Channels[Channel];
    const bool              Lp       = IsLpddr3(Host);
    UINT32                  Smallest = 0xFFFF; // the smallest write data delay
    UINT32                  Room     = 0xFFFF; // how far every phase can move down
    auto                    Fold     = [](UINT32 &Min, UINT32 Value) { Min = Value < Min ? Value : Min; };
    Fold(Room, Ch.CommandGroups.Group3);
    if (Lp) {
      Fold(Room, Ch.CommandGroups.Group2Half0);
      Fold(Room, Ch.CommandGroups.Group2Half1);
      Fold(Room, Ch.CommandGroups.Group1Half1);
    } else {
      Fold(Room, Ch.CommandGroups.Group2);
      Fold(Room, Ch.CommandGroups.Group1Half0);
    }
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (!IsSet(Ch.RankPresent, Rank)) {
        continue;
      }
      Fold(Room, Ch.ChipSelectPhase[Rank]);
      // Both kept chip-select phases limit the move, since neither may fall below zero.
      Fold(Room, Ch.ChipSelectPhase2[Rank]);
      for (UINT32 Lane = 0; Lane < Host.Output.LaneCount; ++Lane) {
        const UINT32 K = Lane + MrcLaneCount * Rank;
        Fold(Smallest, Ch.WriteW0[K]);
        // The data timings count as well, because they follow the clock when it is shifted.
        Fold(Room, Ch.WriteW1[K]);
        Fold(Room, Ch.WriteW0[K]);
        Fold(Room, Ch.ReadR0[K]);
      }
    }
    // Everything moves down together, as far as the write data delay allows without dropping below a clock.
    constexpr UINT32 OneClock = 128;
    // With a smallest write delay of 200 and 50 steps of room the move is 50; with 150 it is 22,
    // which leaves 128; below 128 nothing moves.
    const UINT32     Down     = Smallest < OneClock ? 0 : (Room < Smallest - OneClock ? Room : Smallest - OneClock);
    ApplyClockCommandShift(Host, Channel, -static_cast<INT32>(Down));
  }
  MrcJedecReset(Host);
  return MrcStatus::Success;
}

// --- LPDDR3 command margins ------------------------------------------------------------------------------------

MrcStatus MeasureCommandMarginSide(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankMask, INT32 Limit, INT32 Step,
                                   UINT32 Margin[MrcChannelCount]) {
  // Open holds the channels that have not failed yet. Each is tested on its own merits, and the
  // walk ends when none is left or Limit has been passed.
  UINT8 Open = 0;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (IsSet(ChannelMask, Channel) && ChannelHas(Host, Channel, RankMask)) {
      Open |= static_cast<UINT8>(1u << Channel);
      // A channel that never fails has the whole reach as its margin.
      Margin[Channel] = static_cast<UINT32>(Limit < 0 ? -Limit : Limit);
    }
  }
  const UINT8 Lanes  = IsLpddr3(Host) ? 3 : 0;
  MrcStatus   Status = MrcStatus::Success;
  // Step must not be 0 and must have the sign of Limit, or the walk would not end properly. Offset
  // 0 is tested first, so a channel that fails without any shift gets a margin of 0.
  for (INT32 Offset = 0; Open != 0 && (Step > 0 ? Offset <= Limit : Offset >= Limit); Offset += Step) {
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (IsSet(Open, Channel)) {
        MrcSetCommandTiming(Host, Channel, CommandGroup::Clock, RankMask & Host.Output.Channels[Channel].RankPresent,
                            Lanes, Offset, FALSE);
      }
    }
    Status             = MrcJedecReset(Host);
    // Only open channels are tested, so the failure of a channel that has already dropped out
    // cannot change its margin.
    const UINT8 Failed = RunCommandTest(Host, Open);
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (IsSet(Open & Failed, Channel)) {
        // The margin is the first failing offset, not the last passing one: a failure at -5 is
        // recorded as 5.
        Margin[Channel] = static_cast<UINT32>(Offset < 0 ? -Offset : Offset);
      }
    }
    Open &= static_cast<UINT8>(~Failed);
  }
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (IsSet(ChannelMask, Channel) && ChannelHas(Host, Channel, RankMask)) {
      // Puts the clock back to its kept value on all measured channels, including those that
      // dropped out early and were left at their failing offset.
      MrcSetCommandTiming(Host, Channel, CommandGroup::Clock, RankMask & Host.Output.Channels[Channel].RankPresent,
                          Lanes, 0, FALSE);
    }
  }
  return Status;
}

// Measures the upper side, then the lower, each up to 32 steps from the kept clock, and stores
// both in tenths. A channel that does not fail within reach is stored as 320. If both walks report
// an error, the upper one's is returned.
MrcStatus MeasureCommandMargins(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankMask) {
  constexpr INT32 Reach                 = 32;
  UINT32          High[MrcChannelCount] = {}, Low[MrcChannelCount] = {};
  const MrcStatus Upper  = MeasureCommandMarginSide(Host, ChannelMask, RankMask, Reach, 1, High);
  const MrcStatus Lower  = MeasureCommandMarginSide(Host, ChannelMask, RankMask, -Reach, -1, Low);
  const MrcStatus Status = Upper != MrcStatus::Success ? Upper : Lower;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (IsSet(ChannelMask, Channel) && ChannelHas(Host, Channel, RankMask)) {
      StoreCommandMargin(Host, Channel, RankMask & Host.Output.Channels[Channel].RankPresent, 10 * Low[Channel],
                         10 * High[Channel]);
    }
  }
  return Status;
}

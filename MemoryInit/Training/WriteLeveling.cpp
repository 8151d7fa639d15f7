// Write levelling: each lane's write strobe is aligned with the clock as the DRAM sees it. In levelling mode the
// DRAM samples the clock with the strobe and shows the level on its data lines, which finds the clock edge modulo
// one clock. A write-and-read search with the test engine then finds the whole clock, and a last check brings the
// ranks of a channel to consistent clock offsets, centres the delays under the command and clock phases and widens
// the turnarounds by the skew that is left.
#include "../Include/ControllerConfig.h"
#include "../Include/DramCommands.h"
#include "../Include/McAccess.h"
#include "../Include/McHandshakes.h"
#include "../Include/MrcMath.h"
#include "../Include/MrcWait.h"
#include "../Include/ParameterAccess.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/DdrIo.h"
#include "../Include/Registers/TestEngine.h"
#include "../Include/TaskSteps.h"
#include "../Include/TestEngine.h"
#include "EarlyTraining.h"

namespace {

/// Write delays are ticks; 128 make one clock, which is one unit of a rank's field in 0x4278.
constexpr INT32 Clock      = 128;
constexpr INT32 DelayLimit = 511;
/// The levelling feedback: a lane sampled the clock high at 16 or more of its samples.
constexpr UINT32 SampledHigh = 16;
/// The write data follows the strobe by a quarter clock.
constexpr INT32 DataAfterStrobe = 32;
/// The sweep covers one clock, 2 ticks a step.
constexpr INT32 SweepFirst = 128, SweepLast = 254, SweepStep = 2;
/// The start of a lane that found no window: its strobe then goes half a clock after it.
constexpr INT32 NoWindowStart = -2;

// DDR-I/O settings of the levelling sweep.
constexpr UINT32 LevelingLaneSet = 0x20, LevelingLaneClear = 0x40, LevelingLaneFast = 1u << 18;
constexpr UINT32 LevelingModeKeep = 0xFF2FFFFF, LevelingModeSet = 0x200082;
constexpr UINT32 CompControlLeveling = 0x800000;
/// Mode-register bits: levelling on (MR1 bit 7), outputs off (MR1 bit 12), LPDDR3 levelling (MR2 bit 7), DLL reset
/// (MR0 bit 8).
constexpr UINT16 Mr1Leveling = 0x80, Mr1OutputsOff = 0x1000, Lpddr3Mr2Leveling = 0x80, Mr0DllReset = 0x100;

// The whole-clock search's test.
constexpr CpgcAddressSet SearchAddresses = {
    .Start = {0, 0, 0, 0}, .End = {0, 0, 0, 1023}, .Order = {}, .Increments = {}, .Controls = {0, 0, 0, 1}};
constexpr CpgcTestShape SearchShape             = {1, 0, 3, 0};
constexpr UINT32        SearchPatternWords[3]   = {0x00AAAAAA, 0x00CCCCCC, 0x00F0F0F0};
constexpr UINT32        TrainingPatternWords[3] = {0x00A10CA1, 0x00EF0D08, 0x00AD0A1E};
constexpr UINT8         SearchIndexList[8]      = {0, 0, 1, 1, 1, 1, 0, 0};
constexpr UINT8         SearchLaneTables[4][2]  = {{0x00, 0xFF}, {0xFF, 0x00}, {0xC3, 0x3C}, {0x3C, 0xC3}};
constexpr INT8          SearchWriteOffsets[]    = {-15, -10, -5, 0, 5, 10, 15};
constexpr UINT8         SearchIterationBytes[7] = {1, 1, 1, 1, 1, 1, 1};
constexpr UINT32        SearchSequenceControl   = 0x8049;
constexpr UINT32        SearchTurnaroundClear   = 0x2121;
constexpr UINT32        SearchTurnaroundSet     = 0x1E1E;
constexpr UINT32        FixedPatternSeeds       = 0x01010101;

bool IsLpddr3(const MrcHostRecord &Host) {
  return Host.Output.DramType == MrcDramType::Lpddr3;
}

UINT32 Index(UINT8 Rank, UINT8 Lane) {
  return Rank * MrcLaneCount + Lane;
}

/// The guard band the delays keep from the ends of their field.
INT32 GuardBand(const MrcHostRecord &Host) {
  if (Host.Input.Policy.Profile != MrcMemoryProfile{}) {
    return 0;
  }
  return Host.Output.DataRate > 2133 ? 16 : 32;
}

VOID ForceWriteUpdate(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  MrcForceTimingUpdate(Host, Channel, TRUE, Rank, MrcRankSource::Given, 0, FALSE, TRUE);
}

/// Writes every lane of the rank from its stored copies and makes the lanes take it.
VOID RewriteRank(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
    MrcWriteTxTimingFields(Host, Channel, Rank, Lane, TxTimingField::FromCopies, 0);
  }
  ForceWriteUpdate(Host, Channel, Rank);
}

/// Moves both write delays of every lane of the rank by Delta, in the copies and in the lanes.
VOID MoveRank(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, INT32 Delta) {
  MrcChannelOutput &Ch = Host.Output.Channels[Channel];
  for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
    Ch.WriteW0[Index(Rank, Lane)] = static_cast<UINT16>(Ch.WriteW0[Index(Rank, Lane)] + Delta);
    Ch.WriteW1[Index(Rank, Lane)] = static_cast<UINT16>(Ch.WriteW1[Index(Rank, Lane)] + Delta);
  }
  RewriteRank(Host, Channel, Rank);
}

/// The channel's whole-clock offsets as this step keeps them; every write of the register keeps its retry bit.
struct ClockOffsets {
  UINT32 Word[MrcChannelCount] = {};

  UINT32 Field(UINT8 Channel, UINT8 Rank) const { return WriteClockOffset::Rank[Rank].Get(Word[Channel]); }
  VOID   SetField(UINT8 Channel, UINT8 Rank, UINT32 Value) {
      Word[Channel] = WriteClockOffset::Rank[Rank].Set(Word[Channel], Value);
  }
  VOID Write(MrcHostRecord &Host, UINT8 Channel) const {
    const UINT32 Register = WriteClockOffset::For(Channel);
    const UINT32 Retry    = static_cast<UINT32>(McRegRead32(Host, Register) & WriteClockOffset::RetryAllowed.Mask());
    McRegWrite32(Host, Register, Retry | (Word[Channel] & ~static_cast<UINT32>(WriteClockOffset::RetryAllowed.Mask())));
  }
};

/// A whole-clock offset j as the rank's field (0..2) and the shift of the delays that covers the rest.
struct ClockSplit {
  UINT32 Field;
  INT32  Shift;
};
ClockSplit SplitClocks(INT32 J) {
  if (J < 0) {
    return {0, Clock * J};
  }
  if (J <= 2) {
    return {static_cast<UINT32>(J), 0};
  }
  return {2, Clock * (J - 2)};
}

/// LPDDR3 needs nothing; DDR3 and DDR4 re-lock the DRAM's DLL of the rank on the channels of the mask after their
/// clock offset moved.
VOID ResetDll(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 Rank) {
  if (IsLpddr3(Host)) {
    return;
  }
  MrcIoReset(Host);
  for (const auto [Channel, Unused] : PresentRanks(Host, ChannelMask, static_cast<UINT8>(1u << Rank))) {
    MrcWriteModeRegister(Host, Channel, static_cast<UINT8>(1u << Rank), 0,
                         static_cast<UINT16>(RankShadow(Host, Channel, Rank).Mr[0] | Mr0DllReset));
  }
  MrcStall(Host, 24);
}

// --- The levelling sweep --------------------------------------------------------------------------------------

/// Puts the rank into write-levelling mode on one channel; Failure when the board has no termination row.
MrcStatus EnterLeveling(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  const MrcModeRegisterShadow &Shadow   = RankShadow(Host, Channel, Rank);
  const UINT8                  Mask     = static_cast<UINT8>(1u << Rank);
  const bool                   TwoDimms = Host.Output.Channels[Channel].DimmCount == 2;
  switch (Host.Output.DramType) {
    case MrcDramType::Lpddr3:
      Lpddr3ModeRegisterWrite(Host, Channel, Rank, 2, static_cast<UINT8>(Shadow.Mr[2] | Lpddr3Mr2Leveling), false,
                              false);
      break;
    case MrcDramType::Ddr4: {
      const MrcOdtRow *Row = GetOdtTableEntry(Host, Channel, static_cast<UINT8>(Rank >> 1));
      if (Row == nullptr) {
        return MrcStatus::Failure;
      }
      const UINT16 Park = Row->RttWr == 255 ? 0 : Row->RttWr;
      MrcWriteModeRegister(Host, Channel, Mask, 5, EncodeRttPark(Park, Shadow.Mr[5]));
      MrcWriteModeRegister(Host, Channel, Mask, 1, static_cast<UINT16>((Shadow.Mr[1] & ~Mr1OutputsOff) | Mr1Leveling));
      break;
    }
    default: {
      const MrcOdtRow *Row = GetOdtTableEntry(Host, Channel, static_cast<UINT8>(Rank >> 1));
      if (Row == nullptr) {
        return MrcStatus::Failure;
      }
      const UINT16 Z     = Row->RttWr;
      const UINT16 First = (Z == 120 || Z == 60 || Z == 40) ? Z : 120;
      UINT16       Value = EncodeDdr3RttNom(First, static_cast<UINT16>((Shadow.Mr[1] & ~Mr1OutputsOff) | Mr1Leveling));
      if (TwoDimms) {
        Value = EncodeDdr3RttNom(Z, Value);
      }
      MrcWriteModeRegister(Host, Channel, Mask, 1, Value);
      break;
    }
  }
  // The rank terminates itself; with two DIMMs the other DIMM's first rank terminates too.
  UINT32 Odt = 1u << Rank;
  if (TwoDimms) {
    Odt |= Rank < 2 ? 1u << 2 : 1u << 0;
  }
  if (Host.Output.DramType == MrcDramType::Ddr3) {
    McRegWrite32(Host, CpgcReadSource::For(Channel), (Odt & 0xF) << 16 | 0xF);
  } else if (IsLpddr3(Host)) {
    McRegWrite32(Host, CpgcReadSource::For(Channel), 0x00010001);
  }
  return MrcStatus::Success;
}

VOID LeaveLeveling(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  const MrcModeRegisterShadow &Shadow = RankShadow(Host, Channel, Rank);
  const UINT8                  Mask   = static_cast<UINT8>(1u << Rank);
  McRegWrite32(Host, CpgcReadSource::For(Channel), 0);
  if (IsLpddr3(Host)) {
    Lpddr3ModeRegisterWrite(Host, Channel, Rank, 2, static_cast<UINT8>(Shadow.Mr[2]), false, false);
    return;
  }
  // Outputs stay off until every rank is levelled.
  MrcWriteModeRegister(Host, Channel, Mask, 1, static_cast<UINT16>(Shadow.Mr[1] | Mr1OutputsOff));
  if (Host.Output.DramType == MrcDramType::Ddr4) {
    MrcWriteModeRegister(Host, Channel, Mask, 5, Shadow.Mr[5]);
  }
}

/// Sweeps the strobe over one clock and returns, per lane, the widest run of high samples (the clock taken as
/// circular).
VOID SweepStrobe(MrcHostRecord &Host, UINT8 Rank, UINT32 SettleTicks,
                 MrcPassRun (&Runs)[MrcChannelCount][MrcLaneCount]) {
  const MrcSequencerState &Seq = *Target(Host.Sequencer);
  for (INT32 At = SweepFirst; At <= SweepLast; At += SweepStep) {
    for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        MrcWriteTxTimingFields(Host, Channel, Rank, Lane, TxTimingField::W1, static_cast<UINT32>(At));
      }
      McRegWrite32(Host, LaneUpdate::For(Channel, McAllLanes),
                   (Seq.Channels[Channel].LaneBroadcast80 & LevelingModeKeep) | (Rank & 3u) << 22 | LevelingModeSet);
    }
    if (At == SweepFirst) {
      MrcStall(Host, SettleTicks);
    }
    MrcIoReset(Host);
    MrcStall(Host, SettleTicks);
    for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        const bool High = (McRegRead32(Host, LaneTrainingResult::For(Channel, Lane)) & 0x1FF) >= SampledHigh;
        Runs[Channel][Lane].Add(At, High);
      }
    }
  }
}

/// Levels one rank: the strobe of each lane goes to the clock edge the sweep found.
MrcStatus LevelRank(MrcHostRecord &Host, UINT8 Rank, UINT32 SettleTicks) {
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    if (const MrcStatus Status = EnterLeveling(Host, Channel, Rank); Status != MrcStatus::Success) {
      return Status;
    }
  }
  MrcPassRun Runs[MrcChannelCount][MrcLaneCount];
  for (auto &PerChannel : Runs) {
    for (MrcPassRun &Run : PerChannel) {
      Run = MrcPassRun(SweepStep, Clock);
    }
  }
  SweepStrobe(Host, Rank, SettleTicks, Runs);

  const MrcSequencerState &Seq = *Target(Host.Sequencer);
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    LeaveLeveling(Host, Channel, Rank);
    MrcChannelOutput &Ch       = Host.Output.Channels[Channel];
    const bool        Wide16   = Ch.Dimms[Rank >> 1].DeviceWidth == 16;
    INT32             Previous = 0;
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      // A window is two high samples or more, or the first sample alone; a lane without one keeps the width 0 at
      // -2 that the tracker starts from.
      const MrcPassRun &Run    = Runs[Channel][Lane];
      const bool        Window = Run.Length() >= 2 || (Run.Found() && Run.First() == SweepFirst);
      const INT32       Width  = Window ? Run.Last() - Run.First() : 0;
      if ((Width <= 32 || Width >= 96) && TrainingFailuresFatal(Host)) {
        return MrcStatus::WriteLevelingFailed;
      }
      INT32 Start = Window ? Run.First() : NoWindowStart;
      // Both bytes of a 16-bit device see the same clock: keep the odd byte within half a clock of the even one.
      if (Wide16 && (Lane & 1) != 0) {
        if (Start > Previous + 64) {
          Start -= Clock;
        }
        if (Start < Previous - 64) {
          Start += Clock;
        }
      }
      const INT32 Final             = Start + 64;
      Previous                      = Final;
      Ch.WriteW1[Index(Rank, Lane)] = static_cast<UINT16>(Final);
      Ch.WriteW0[Index(Rank, Lane)] = static_cast<UINT16>(Final + DataAfterStrobe);
      MrcWriteTxTimingFields(Host, Channel, Rank, Lane, TxTimingField::FromCopies, 0);
    }
    ForceWriteUpdate(Host, Channel, Rank);
  }
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    McRegWrite32(Host, LaneUpdate::For(Channel, McAllLanes), Seq.Channels[Channel].LaneBroadcast80);
  }
  MrcIoReset(Host);
  return MrcStatus::Success;
}

MrcStatus ProgramMr1(MrcHostRecord &Host, bool OutputsOff) {
  switch (Host.Output.DramType) {
    case MrcDramType::Ddr3:
      return ProgramDdr3Mr1(Host, OutputsOff);
    case MrcDramType::Ddr4:
      return ProgramDdr4Mr1(Host, OutputsOff);
    default:
      return MrcStatus::Success;
  }
}

// --- The whole-clock search -------------------------------------------------------------------------------------

/// The rank's whole-clock candidates on a channel: as far back as the strobe delays allow and as far forward as the
/// data delays do.
VOID CandidateRange(const MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, INT32 &Lo, INT32 &Hi) {
  const MrcChannelOutput &Ch    = Host.Output.Channels[Channel];
  INT32                   MinW1 = DelayLimit, MaxW0 = 0;
  for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
    MinW1 = Ch.WriteW1[Index(Rank, Lane)] < MinW1 ? Ch.WriteW1[Index(Rank, Lane)] : MinW1;
    MaxW0 = Ch.WriteW0[Index(Rank, Lane)] > MaxW0 ? Ch.WriteW0[Index(Rank, Lane)] : MaxW0;
  }
  Lo = -(MinW1 >> 7);
  Hi = (DelayLimit - MaxW0) / Clock + 2;
}

/// The offset trial of the whole-clock search: every lane of the rank moved by j clocks, the copies kept.
VOID TryClockOffset(MrcHostRecord &Host, ClockOffsets &Offsets, UINT8 Channel, UINT8 Rank, INT32 J) {
  const MrcChannelOutput &Ch    = Host.Output.Channels[Channel];
  const ClockSplit        Split = SplitClocks(J);
  Offsets.SetField(Channel, Rank, Split.Field);
  for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
    const INT32  W1  = Ch.WriteW1[Index(Rank, Lane)] + Split.Shift;
    const UINT32 Raw = static_cast<UINT32>(LaneWriteTiming::W1.Of(static_cast<UINT32>(W1)) |
                                           LaneWriteTiming::W0.Of(static_cast<UINT32>(W1 + DataAfterStrobe)) |
                                           LaneWriteTiming::W2.Of(Ch.WriteW2[Index(Rank, Lane)]));
    MrcWriteTxTimingFields(Host, Channel, Rank, Lane, TxTimingField::Raw, Raw);
  }
  ForceWriteUpdate(Host, Channel, Rank);
  Offsets.Write(Host, Channel);
}

/// Writes and reads a pattern at every write-timing offset; a lane without errors is found at this clock offset.
/// True when every channel holding the rank has found all its lanes: a channel whose candidate range starts later
/// than the other's is not tested at the first offsets, and ending on the other channel alone would leave it
/// unsearched.
bool TestClockOffset(MrcHostRecord &Host, UINT8 Rank, UINT8 ChannelMask, UINT8 Tested, INT32 J,
                     UINT16 (&Found)[MrcChannelCount], INT32 (&Sum)[MrcChannelCount],
                     INT8 (&Offset)[MrcChannelCount][MrcLaneCount], UINT8 (&LaneTables)[4][2]) {
  const UINT16 AllLanes = static_cast<UINT16>((1u << MrcLanes(Host)) - 1);
  for (const INT8 WriteOffset : SearchWriteOffsets) {
    MrcShiftMarginParameter(Host, MarginParameter::WriteTiming, WriteOffset, 0, TRUE, 0, Rank, 0, FALSE, FALSE,
                            MrcRankSource::Given);
    for (UINT8 Table = 0; Table < 4; ++Table) {
      CpgcBuildVictimAggressorPattern(Host, LaneTables[Table], SearchIndexList, 8, Table);
      LaneTables[Table][0] = static_cast<UINT8>(~LaneTables[Table][0]);
      LaneTables[Table][1] = static_cast<UINT8>(~LaneTables[Table][1]);
    }
    CpgcRunPointTest(Host, ChannelMask, CpgcTestKind::WriteRead, SearchIterationBytes, TRUE, CpgcPlainIoReset);
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if ((Tested & (1u << Channel)) == 0) {
        continue;
      }
      const UINT16 Errors =
          static_cast<UINT16>(CpgcLaneErrors::LaneBits.Get(McRegRead64(Host, CpgcLaneErrors::For(Channel))) & AllLanes);
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        const UINT16 Bit = static_cast<UINT16>(1u << Lane);
        if ((Errors & Bit) == 0 && (Found[Channel] & Bit) == 0) {
          Found[Channel]        = static_cast<UINT16>(Found[Channel] | Bit);
          Offset[Channel][Lane] = static_cast<INT8>(J);
          Sum[Channel] += J;
        }
      }
    }
    bool AllFound = true;
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      AllFound = AllFound && ((ChannelMask & (1u << Channel)) == 0 || Found[Channel] == AllLanes);
    }
    if (AllFound) {
      return true;
    }
  }
  return false;
}

/// Places the rank at the mean clock offset of its lanes, moving it by whole clocks until the delays keep the guard
/// band; Failure when four placements do not fit.
MrcStatus PlaceRank(MrcHostRecord &Host, ClockOffsets &Offsets, UINT8 Channel, UINT8 Rank, INT32 Sum,
                    const INT8 (&Offset)[MrcLaneCount]) {
  const MrcChannelOutput &Ch    = Host.Output.Channels[Channel];
  const INT32             Guard = GuardBand(Host);
  INT32                   N     = static_cast<INT32>(MrcDivideRound(Sum, static_cast<INT32>(MrcLanes(Host))));
  for (UINT32 Move = 0;; ++Move) {
    if (Move == 4) {
      return MrcStatus::Failure;
    }
    const ClockSplit Split = SplitClocks(N);
    INT32            Step  = 0;
    for (UINT8 Lane = 0; Lane < MrcLanes(Host) && Step == 0; ++Lane) {
      const INT32 E = Split.Shift + (Offset[Lane] - N) * Clock;
      if (Ch.WriteW0[Index(Rank, Lane)] + E > DelayLimit - Guard) {
        Step = 1;
      } else if (Ch.WriteW1[Index(Rank, Lane)] + E < Guard) {
        Step = -1;
      }
    }
    if (Step != 0) {
      N += Step;
      continue;
    }
    MrcChannelOutput &Out = Host.Output.Channels[Channel];
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      const INT32 E                  = Split.Shift + (Offset[Lane] - N) * Clock;
      Out.WriteW0[Index(Rank, Lane)] = static_cast<UINT16>(Out.WriteW0[Index(Rank, Lane)] + E);
      Out.WriteW1[Index(Rank, Lane)] = static_cast<UINT16>(Out.WriteW1[Index(Rank, Lane)] + E);
    }
    RewriteRank(Host, Channel, Rank);
    Offsets.SetField(Channel, Rank, Split.Field);
    Offsets.Write(Host, Channel);
    ResetDll(Host, static_cast<UINT8>(1u << Channel), Rank);
    return MrcStatus::Success;
  }
}

/// Result of the search of one rank.
enum class RankSearch { Placed, Restart, Failed, Unplaceable };

RankSearch SearchRank(MrcHostRecord &Host, ClockOffsets &Offsets, UINT8 Rank, UINT8 (&LaneTables)[4][2]) {
  const UINT8 ChannelMask = MrcSelectRankOnChannels(Host, static_cast<UINT8>(1u << Rank));
  if ((Host.Output.RankMask & (1u << Rank)) == 0) {
    return RankSearch::Placed;
  }
  INT32  Lo[MrcChannelCount] = {}, Hi[MrcChannelCount] = {};
  INT32  J = 0, G = 0;
  UINT16 Found[MrcChannelCount]                = {};
  INT32  Sum[MrcChannelCount]                  = {};
  INT8   Offset[MrcChannelCount][MrcLaneCount] = {};
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    CandidateRange(Host, Channel, Rank, Lo[Channel], Hi[Channel]);
    J = Lo[Channel] < J ? Lo[Channel] : J;
    G = Hi[Channel] > G ? Hi[Channel] : G;
  }
  for (INT32 Candidate = J; Candidate <= G; ++Candidate) {
    UINT8 Tested = 0;
    for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
      if (Candidate < Lo[Channel] || Candidate > Hi[Channel]) {
        continue;
      }
      Tested = static_cast<UINT8>(Tested | (1u << Channel));
      TryClockOffset(Host, Offsets, Channel, Rank, Candidate);
    }
    if (Tested != 0) {
      ResetDll(Host, Tested, Rank);
    }
    if (TestClockOffset(Host, Rank, ChannelMask, Tested, Candidate, Found, Sum, Offset, LaneTables)) {
      break;
    }
  }
  const UINT16 AllLanes = static_cast<UINT16>((1u << MrcLanes(Host)) - 1);
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    if (Found[Channel] == AllLanes &&
        PlaceRank(Host, Offsets, Channel, Rank, Sum[Channel], Offset[Channel]) != MrcStatus::Success) {
      return RankSearch::Unplaceable;
    }
  }
  bool Restart = false;
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    if (Found[Channel] == AllLanes) {
      continue;
    }
    const UINT32 Register = WriteClockOffset::For(Channel);
    const UINT32 Current  = McRegRead32(Host, Register);
    if (!WriteClockOffset::RetryAllowed.IsSet(Current)) {
      return RankSearch::Failed;
    }
    // The one retry: the controller's clock offset moves back by one, and the search starts again.
    McRegWrite32(Host, Register, static_cast<UINT32>(Current & ~WriteClockOffset::RetryAllowed.Mask()));
    Restart = true;
  }
  return Restart ? RankSearch::Restart : RankSearch::Placed;
}

/// A rank whose data delays are all early comes forward by one clock when its field allows it.
VOID PullEarlyRanks(MrcHostRecord &Host, ClockOffsets &Offsets) {
  const INT32 Guard = GuardBand(Host);
  for (const UINT8 Channel : PresentChannels(Host)) {
    const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
    for (const auto [Unused, Rank] : RanksOf(Host, Channel)) {
      INT32 MinW0 = DelayLimit, MaxW0 = 0;
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        MinW0 = Ch.WriteW0[Index(Rank, Lane)] < MinW0 ? Ch.WriteW0[Index(Rank, Lane)] : MinW0;
        MaxW0 = Ch.WriteW0[Index(Rank, Lane)] > MaxW0 ? Ch.WriteW0[Index(Rank, Lane)] : MaxW0;
      }
      const UINT32 Field = Offsets.Field(Channel, Rank);
      if (MinW0 < Clock && Field != 0 && MaxW0 + Clock <= DelayLimit - Guard) {
        Offsets.SetField(Channel, Rank, Field - 1);
        Offsets.Write(Host, Channel);
        MoveRank(Host, Channel, Rank, Clock);
      }
    }
  }
}

// --- The consistency check ----------------------------------------------------------------------------------------

bool RankIn(const MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  return (Host.Output.Channels[Channel].RankPresent & (1u << Rank)) != 0;
}

INT32 Distance(INT32 A, INT32 B) {
  return A > B ? A - B : B - A;
}

/// Brings the two ranks of a dual-rank DIMM to one clock offset where their delays allow it; otherwise returns the
/// offset difference that the turnarounds must absorb.
UINT32 AlignRankPair(MrcHostRecord &Host, ClockOffsets &Offsets, UINT8 Channel, UINT8 Even) {
  MrcChannelOutput &Ch    = Host.Output.Channels[Channel];
  const UINT32      Fe    = Offsets.Field(Channel, Even);
  const UINT32      Fo    = Offsets.Field(Channel, static_cast<UINT8>(Even + 1));
  const UINT8       X     = Fe < Fo ? Even : static_cast<UINT8>(Even + 1);
  const UINT8       Y     = Fe < Fo ? static_cast<UINT8>(Even + 1) : Even;
  const UINT32      D     = Fe < Fo ? Fo - Fe : Fe - Fo;
  const INT32       Q     = Clock * static_cast<INT32>(D);
  const INT32       Guard = GuardBand(Host);
  bool              A = false, B = false;
  // Every lane is tested for both: a lane too early for X to move could still take Y past the end of its field.
  for (UINT8 Lane = 0; Lane < MrcLanes(Host) && !(A && B); ++Lane) {
    if (Ch.WriteW0[Index(X, Lane)] < Q || Ch.WriteW1[Index(X, Lane)] < Q) {
      A = true;
    }
    if (Ch.WriteW0[Index(Y, Lane)] + Q + Guard > DelayLimit || Ch.WriteW1[Index(Y, Lane)] + Q + Guard > DelayLimit) {
      B = true;
    }
  }
  if (!B) {
    Offsets.SetField(Channel, Y, Offsets.Field(Channel, X));
    Offsets.Write(Host, Channel);
    MoveRank(Host, Channel, Y, Q);
    return 0;
  }
  if (!A) {
    Offsets.SetField(Channel, X, Offsets.Field(Channel, Y));
    Offsets.Write(Host, Channel);
    MoveRank(Host, Channel, X, -Q);
    return 0;
  }
  return D;
}

/// Centres each rank's delays in their field by moving the rank's clock and chip select, and the command groups by
/// the mean of those moves.
VOID PlaceCommandAndClock(MrcHostRecord &Host, UINT8 Channel) {
  MrcChannelOutput &Ch    = Host.Output.Channels[Channel];
  const bool        Lp    = IsLpddr3(Host);
  INT32             Total = 0;
  INT32             Count = 0;
  for (const auto [Unused, Rank] : RanksOf(Host, Channel)) {
    ++Count;
    UINT16 Lo = 0, Hi = 0;
    MrcGetRankTimingBounds(Host, Channel, static_cast<UINT8>(1u << Rank), Lo, Hi);
    const INT32 Low  = static_cast<INT32>(Lo);
    const INT32 Room = DelayLimit - static_cast<INT32>(Hi);
    INT32       T    = 0;
    if (Low < 64) {
      T = Room < 32 ? (Room - Low + 32) / 2 : (64 - Low < Room - 32 ? 64 - Low : Room - 32);
    } else if (Room < 32) {
      T = -(Low - 64 < 32 - Room ? Low - 64 : 32 - Room);
    } else {
      continue;
    }
    const UINT8 Mask = static_cast<UINT8>(1u << Rank);
    if (!Lp) {
      MrcSetCommandTiming(Host, Channel, CommandGroup::Clock, Mask, Mask, T, TRUE);
    }
    MrcSetCommandTiming(Host, Channel, CommandGroup::ChipSelect, Mask, 1, Ch.ChipSelectPhase[Rank] + T, TRUE);
    Total += T;
  }
  if (Total == 0) {
    return;
  }
  const INT32 A     = Total / Count;
  const UINT8 Ranks = Ch.RankPresent;
  const auto &Copy  = Ch.CommandGroups;
  // Group 2 keeps its copy where its setter does: one word on DDR3 and DDR4, the first half's on LPDDR3.
  const UINT32 Group2 = Lp ? Copy.Group2Half0 : Copy.Group2;
  MrcSetCommandTiming(Host, Channel, CommandGroup::Command2, Ranks, 1, static_cast<INT32>(Group2) + A, TRUE);
  if (!Lp) {
    MrcSetCommandTiming(Host, Channel, CommandGroup::Command1, Ranks, 1, static_cast<INT32>(Copy.Group1Half0) + A,
                        TRUE);
    return;
  }
  const MrcLpddr3HalfMap &Map = Host.Input.Channels[Channel].Lpddr3DqByteMap;
  for (UINT8 Slot = 0; Slot < MrcDimmsPerChannel; ++Slot) {
    if (Map.HalfLanes[Slot] != 0) {
      MrcSetCommandTiming(Host, Channel, CommandGroup::Clock, Ranks, static_cast<UINT8>(1u << Slot), A, TRUE);
    }
  }
  MrcSetCommandTiming(Host, Channel, CommandGroup::Command3, Ranks, 1, static_cast<INT32>(Copy.Group3) + A, TRUE);
  MrcSetCommandTiming(Host, Channel, CommandGroup::Command2, Ranks, 2, static_cast<INT32>(Copy.Group2Half1) + A, TRUE);
  MrcSetCommandTiming(Host, Channel, CommandGroup::Command1, Ranks, 2, static_cast<INT32>(Copy.Group1Half1) + A, TRUE);
}

/// The largest difference of the write delays of two ranks, over the lanes.
INT32 Spread(const MrcChannelOutput &Ch, UINT8 Lanes, UINT8 R, UINT8 U) {
  INT32 Largest = 0;
  for (UINT8 Lane = 0; Lane < Lanes; ++Lane) {
    const INT32 D0 = Distance(Ch.WriteW0[Index(R, Lane)], Ch.WriteW0[Index(U, Lane)]);
    const INT32 D1 = Distance(Ch.WriteW1[Index(R, Lane)], Ch.WriteW1[Index(U, Lane)]);
    Largest        = D0 > Largest ? D0 : Largest;
    Largest        = D1 > Largest ? D1 : Largest;
  }
  return Largest;
}

/// Adds Clocks to a 6-bit turnaround field of an image, at most to the field's top.
UINT32 Widen(UINT32 Image, Qz::Field Field, UINT32 Clocks) {
  const UINT32 Value = Field.Get(Image) + Clocks;
  return Field.Set(Image, Value > Field.Largest() ? Field.Largest() : Value);
}

VOID CheckChannel(MrcHostRecord &Host, ClockOffsets &Offsets, UINT8 Channel) {
  const MrcChannelOutput &Ch       = Host.Output.Channels[Channel];
  const bool              Two      = Ch.DimmCount == 2;
  UINT32                  DimmSkew = 0, PairSkew = 0;
  for (const auto [Unused, Rank] : RanksOf(Host, Channel)) {
    if (Two && Rank < 2) {
      for (UINT8 Other = 2; Other < 4; ++Other) {
        if (RankIn(Host, Channel, Other)) {
          const UINT32 D = static_cast<UINT32>(Distance(static_cast<INT32>(Offsets.Field(Channel, Rank)),
                                                        static_cast<INT32>(Offsets.Field(Channel, Other))));
          DimmSkew       = D > DimmSkew ? D : DimmSkew;
        }
      }
    }
    if ((Rank & 1) == 0 && RankIn(Host, Channel, static_cast<UINT8>(Rank + 1)) &&
        Offsets.Field(Channel, Rank) != Offsets.Field(Channel, static_cast<UINT8>(Rank + 1))) {
      const UINT32 D = AlignRankPair(Host, Offsets, Channel, Rank);
      PairSkew       = D > PairSkew ? D : PairSkew;
    }
  }

  PlaceCommandAndClock(Host, Channel);

  INT32 DimmSpread = 0, PairSpread = 0;
  for (const auto [Unused, Rank] : RanksOf(Host, Channel)) {
    if (Two && Rank < 2) {
      for (UINT8 Other = 2; Other < 4; ++Other) {
        if (RankIn(Host, Channel, Other)) {
          const INT32 S = Spread(Ch, static_cast<UINT8>(MrcLanes(Host)), Rank, Other);
          DimmSpread    = S > DimmSpread ? S : DimmSpread;
        }
      }
    }
    if ((Rank & 1) == 0 && RankIn(Host, Channel, static_cast<UINT8>(Rank + 1))) {
      const INT32 S = Spread(Ch, static_cast<UINT8>(MrcLanes(Host)), Rank, static_cast<UINT8>(Rank + 1));
      PairSpread    = S > PairSpread ? S : PairSpread;
    }
  }
  PairSkew += PairSpread > 64 ? 1 : 0;
  DimmSkew += DimmSpread > 64 ? 1 : 0;
  if (DimmSkew == 0 && PairSkew == 0) {
    return;
  }
  MrcChannelRegisterImage &Image = Target(Host.Sequencer)->Channels[Channel];
  if (DimmSkew != 0) {
    Image.Timing4014 = Widen(Image.Timing4014, TcTurnaroundC::Field3, DimmSkew);
    Image.Timing4018 = Widen(Image.Timing4018, TcTurnaroundD::Field3, DimmSkew);
  }
  if (PairSkew != 0) {
    Image.Timing4014 = Widen(Image.Timing4014, TcTurnaroundC::Field2, PairSkew);
    Image.Timing4018 = Widen(Image.Timing4018, TcTurnaroundD::Field2, PairSkew);
  }
  McRegWrite32(Host, TcTurnaroundD::For(Channel), Image.Timing4018);
  McRegWrite32(Host, TcTurnaroundC::For(Channel), Image.Timing4014);
}

} // namespace

MrcStatus CheckWriteLevelingConsistency(MrcHostRecord &Host) {
  ClockOffsets Offsets;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    Offsets.Word[Channel] = McRegRead32(Host, WriteClockOffset::For(Channel));
  }
  for (const UINT8 Channel : PresentChannels(Host)) {
    CheckChannel(Host, Offsets, Channel);
  }
  MrcJedecReset(Host);
  return MrcStatus::Success;
}

MrcStatus WriteLevelingSearch(MrcHostRecord &Host) {
  const MrcSequencerState &Seq = *Target(Host.Sequencer);
  CpgcWritePatternBuffers(Host, SearchPatternWords);
  CpgcConfigureTest(Host, Host.Output.ChannelMask, CpgcTestKind::WriteRead, 2, 4, SearchAddresses,
                    CpgcErrorMode::Continue, SearchShape, FALSE, 0);
  for (const UINT8 Channel : PresentChannels(Host)) {
    McRegWrite32(Host, CpgcSequenceControl::For(Channel), SearchSequenceControl);
    McRegWrite32(Host, TcTurnaroundD::For(Channel),
                 (Seq.Channels[Channel].Timing4018 & ~SearchTurnaroundClear) | SearchTurnaroundSet);
  }
  ClockOffsets Offsets;
  UINT8        LaneTables[4][2];
  for (UINT8 Table = 0; Table < 4; ++Table) {
    LaneTables[Table][0] = SearchLaneTables[Table][0];
    LaneTables[Table][1] = SearchLaneTables[Table][1];
  }
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    switch (SearchRank(Host, Offsets, Rank, LaneTables)) {
      case RankSearch::Placed:
        break;
      case RankSearch::Restart:
        Rank = static_cast<UINT8>(-1); // the loop's increment starts again at rank 0
        break;
      case RankSearch::Failed:
        return MrcStatus::WriteLevelingFailed;
      case RankSearch::Unplaceable:
        return MrcStatus::Failure;
    }
  }
  PullEarlyRanks(Host, Offsets);

  CpgcProgramPatternControl(Host, 0, FixedPatternSeeds, 8, 0);
  CpgcWritePatternBuffers(Host, TrainingPatternWords);
  for (const UINT8 Channel : PresentChannels(Host)) {
    McRegWrite32(Host, TcTurnaroundD::For(Channel), Seq.Channels[Channel].Timing4018);
  }
  CheckWriteLevelingConsistency(Host);
  McRegWrite32(Host, LaneOffsets::AllChannels, 0);
  return MrcIoReset(Host);
}

MrcStatus TrainWriteLeveling(MrcHostRecord &Host) {
  const UINT8  ShadowsValid = Host.Output.ShadowsValid;
  const bool   Fast     = IsLpddr3(Host) || (Host.Output.DramType == MrcDramType::Ddr4 && Host.Output.DataRate > 1333);
  const UINT32 Bits     = Fast ? 2048 : 1024;
  const UINT32 SettleUs = (Bits * Host.Output.UnitIntervalPs + 999999) / 1000000;
  const UINT32 SettleTicks = 24 * SettleUs;
  Host.Output.ShadowsValid = 0;

  MrcSequencerState &Seq = *Target(Host.Sequencer);
  for (const UINT8 Channel : PresentChannels(Host)) {
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      McRegWrite32(Host, LaneControl70::For(Channel, Lane),
                   (Seq.Channels[Channel].Lane70[Lane] & ~LevelingLaneClear) | LevelingLaneSet |
                       (Fast ? LevelingLaneFast : 0));
    }
  }
  McRegWrite32(Host, CompControl::Offset, Seq.CompControl | CompControlLeveling);
  if (const MrcStatus Status = ProgramMr1(Host, TRUE); Status != MrcStatus::Success) {
    return Status;
  }

  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if ((Host.Output.RankMask & (1u << Rank)) == 0) {
      continue;
    }
    if (const MrcStatus Status = LevelRank(Host, Rank, SettleTicks); Status != MrcStatus::Success) {
      return Status;
    }
  }

  for (const UINT8 Channel : PresentChannels(Host)) {
    McRegWrite32(Host, LaneUpdate::For(Channel, McAllLanes), Seq.Channels[Channel].LaneBroadcast80);
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      McRegWrite32(Host, LaneControl70::For(Channel, Lane), Seq.Channels[Channel].Lane70[Lane]);
    }
  }
  McRegWrite32(Host, CompControl::Offset, Seq.CompControl);
  ProgramMr1(Host, false);
  Host.Output.ShadowsValid = ShadowsValid;
  return WriteLevelingSearch(Host);
}

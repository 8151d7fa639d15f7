// LPDDR3 command/address training. In training mode the DRAM echoes the levels it samples on the command/address
// lines on its DQs: rising-edge CA k on DQ 2k, falling-edge CA k on DQ 2k + 1 (CA 0-3 on byte 0 and CA 5-8 on
// byte 1 after MR41). A correct echo of a pattern that drives every line high on one edge and low on the other shows
// exactly four bits per byte, and the next pattern shows the other four. The steps walk the chip selects and the
// command groups through their fields and centre them where the echo stays right.
#include "../Include/DramCommands.h"
#include "../Include/McAccess.h"
#include "../Include/MrcMath.h"
#include "../Include/MrcWait.h"
#include "../Include/ParameterAccess.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/DdrIo.h"
#include "../Include/Registers/TestEngine.h"
#include "../Include/TaskSteps.h"
#include "CommandTraining.h"
#include "TrainingCommon.h"

namespace {

constexpr bool IsSet(UINT32 Mask, UINT32 Bit) {
  return ((Mask >> Bit) & 1) != 0;
}

/// The rank-enable word of the command/address training mode: the channel's present ranks in bits 19:16.
struct CaTrainingControl : McChannelBlockRegister<0x4190> {
  static constexpr Qz::Field Ranks{19, 16}, Idle{3, 0};
  static constexpr UINT32    IdleValue = 15;
};

/// The pattern generator's three pattern dwords follow its control word; bit 22 of the first picks the entry that
/// drives the bus (0 or 1).
inline constexpr UINT32 CadbControl    = CpgcLoopGenerator::Offset;
inline constexpr UINT32 CadbControlSet = 0x111, CadbControlClear = 0x222;
inline constexpr UINT32 CadbStride = 0x400;

struct CaModeCommand {
  UINT8 Register;
  UINT8 Value;
};
constexpr CaModeCommand CaModeCommands[] = {{41, 0xA4}, {48, 0xC0}, {42, 0xA8}};

/// Points of the coarse search, in the order they are tried.
constexpr UINT8  CoarseChipSelectPoints[] = {64, 48, 32, 16, 0, 112, 96, 80};
constexpr UINT8  CoarseCommandPoints[]    = {96, 80, 64, 48, 32, 16, 0, 112};
constexpr UINT32 CoarsePassesWanted       = 3;

/// The two samples of a feedback check: the first drives entry 0, the second entry 1.
constexpr UINT32 FirstSample = 0x300000, SecondSample = 0x700000, SampleWord1 = 0x400000;
constexpr UINT32 SampleWait = 24;

/// The rising-edge and falling-edge words of the check patterns.
constexpr UINT16 AllCaLines = 0x3FF;

/// Bits fed into the shift-pattern words, one entry a step: bit w goes into word w. Word 0 stays 0, so that the
/// pattern generator keeps driving its first entry.
constexpr UINT8 ShiftPatternBits[24] = {2, 4, 6, 0, 2, 6, 4, 0, 6, 2, 4, 0, 2, 4, 6, 0, 4, 2, 6, 0, 6, 4, 2, 0};

constexpr UINT32 EdgeIndex(UINT8 Channel, UINT8 Rank, UINT32 Lane) {
  return Channel * 36u + Rank * 9u + Lane;
}

UINT8 PopulatedChannels(const MrcHostRecord &Host) {
  return Host.Output.ChannelMask & ((1u << MrcChannelCount) - 1);
}

/// The channels that hold Rank.
UINT8 ChannelsHolding(const MrcHostRecord &Host, UINT8 Rank) {
  UINT8 Mask = 0;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (IsSet(PopulatedChannels(Host), Channel) && IsSet(Host.Output.Channels[Channel].RankPresent, Rank)) {
      Mask |= static_cast<UINT8>(1u << Channel);
    }
  }
  return Mask;
}

/// Whether the lane's DRAM byte echoes the command/address lines; the board marks the others.
bool LaneHasFeedback(const MrcHostRecord &Host, UINT8 Channel, UINT32 Lane) {
  constexpr UINT8 NoFeedback = 0x2;
  const bool      X32        = Host.Output.Channels[Channel].Dimms[0].DeviceWidth == 32;
  return !(X32 && Lane < 8 && (Host.Input.Channels[Channel].Lpddr3DqsByteMap[Lane] & NoFeedback) != 0);
}

UINT8 ReadEcho(MrcHostRecord &Host, UINT8 Channel, UINT32 Lane) {
  return static_cast<UINT8>(McRegRead32(Host, LaneModeRegisterCopy::For(Channel, Lane, 0)));
}

/// The check-pattern table: all lines high on the rising edge, then all high on the falling edge, twice.
struct CheckPattern {
  UINT64          Entries[4];
  Lpddr3CaPattern Pattern;
};

VOID BuildCheckPattern(CheckPattern &Out, UINT8 Rank) {
  Out.Entries[0] = Out.Entries[2] = Lpddr3CaEntry(AllCaLines, 0, Rank);
  Out.Entries[1] = Out.Entries[3] = Lpddr3CaEntry(0, AllCaLines, Rank);
  Out.Pattern                     = {0, Out.Entries, 4, {FirstSample, SampleWord1, 0}};
}

/// Both samples of a feedback check on the channels of Mask, first and second reading per lane.
VOID TakeTwoSamples(MrcHostRecord &Host, UINT8 Mask, UINT8 First[MrcChannelCount][MrcLaneCount],
                    UINT8 Second[MrcChannelCount][MrcLaneCount]) {
  const UINT32 Samples[2] = {FirstSample, SecondSample};
  for (UINT32 S = 0; S < 2; ++S) {
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (IsSet(Mask, Channel)) {
        WriteCadbPattern(Host, Channel, Samples[S], SampleWord1, 0);
      }
    }
    McSetRankOdtMask(Host, Mask);
    MrcStall(Host, SampleWait);
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      for (UINT32 Lane = 0; IsSet(Mask, Channel) && Lane < Host.Output.LaneCount; ++Lane) {
        (S == 0 ? First : Second)[Channel][Lane] = ReadEcho(Host, Channel, Lane);
      }
    }
  }
}

/// A reading is right when it shows exactly the four lines of one edge.
bool EchoRight(UINT8 Reading) {
  return MrcPopCount(Reading) == 4;
}

VOID SetCommandGroupsTo(MrcHostRecord &Host, UINT8 Channel, UINT8 Ranks, INT32 Value, BOOLEAN Store) {
  MrcSetCommandTiming(Host, Channel, CommandGroup::Command1, Ranks, 3, Value, Store);
  MrcSetCommandTiming(Host, Channel, CommandGroup::Command2, Ranks, 3, Value, Store);
  MrcSetCommandTiming(Host, Channel, CommandGroup::Command3, Ranks, 3, Value, Store);
}

} // namespace

UINT64 Lpddr3CaEntry(UINT16 Rising, UINT16 Falling, UINT8 Rank) {
  UINT32 A = 0, B = 0, C = 0;
  MrcEncodeMrFields(Falling, Rising, A, B, C);
  const UINT32 Low  = B << 24 | A;
  const UINT32 High = 0x0F000000u | C << 8 | (0xFu & ~(1u << Rank));
  return static_cast<UINT64>(High) << 32 | Low;
}

VOID WriteCadbPattern(MrcHostRecord &Host, UINT8 Channel, UINT32 Word0, UINT32 Word1, UINT32 Word2) {
  const UINT32 Base = CadbControl + CadbStride * Channel;
  McRegWrite32(Host, Base + 4, Word0);
  McRegWrite32(Host, Base + 8, Word1);
  McRegWrite32(Host, Base + 12, Word2);
}

VOID ProgramCadb(const Lpddr3CaPattern &Pattern, MrcHostRecord &Host, UINT8 Channel) {
  const UINT32 Base = CadbControl + CadbStride * Channel;
  McRegWrite32(Host, Base, (McRegRead32(Host, Base) & ~CadbControlClear) | CadbControlSet);
  WriteCadbPattern(Host, Channel, Pattern.Words[0], Pattern.Words[1], Pattern.Words[2]);
  McRegWrite32(Host, MrsReset::For(Channel), MrsReset::Value);
  for (UINT32 I = Pattern.Start; I < Pattern.EntryCount; ++I) {
    McRegWrite64(Host, MrsEntry::For(Channel), Pattern.Entries[I]);
  }
}

MrcStatus Lpddr3SetCaTrainingMode(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankMask, Lpddr3CaMode Kind) {
  if (static_cast<UINT32>(Kind) >= sizeof(CaModeCommands) / sizeof(CaModeCommands[0])) {
    return MrcStatus::Failure;
  }
  const CaModeCommand Command = CaModeCommands[static_cast<UINT32>(Kind)];
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(ChannelMask & PopulatedChannels(Host), Channel)) {
      continue;
    }
    const UINT8 Present = Host.Output.Channels[Channel].RankPresent & 0xF;
    McRegWrite32(Host, CaTrainingControl::For(Channel),
                 static_cast<UINT32>(CaTrainingControl::Ranks.Of(Present)) | CaTrainingControl::IdleValue);
    MrcStall(Host, 1);
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (IsSet(Present & RankMask, Rank)) {
        const MrcStatus Status =
            Lpddr3ModeRegisterWrite(Host, Channel, Rank, Command.Register, Command.Value, false, false);
        if (Status != MrcStatus::Success) {
          return Status;
        }
      }
    }
    if (Kind != Lpddr3CaMode::Exit) {
      MrcStall(Host, 1);
    }
    McRegWrite32(Host, CaTrainingControl::For(Channel), CaTrainingControl::IdleValue);
  }
  return MrcStatus::Success;
}

VOID EnterCaTrainingIoMode(MrcHostRecord &Host) {
  MrcSequencerState &State = *Target(Host.Sequencer);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(PopulatedChannels(Host), Channel)) {
      continue;
    }
    const MrcChannelRegisterImage &Image = State.Channels[Channel];
    for (UINT32 Lane = 0; Lane < Host.Output.LaneCount; ++Lane) {
      McRegWrite32(Host, LaneControl70::For(Channel, Lane), Image.Lane70[Lane] | 0x60u);
    }
    McRegWrite32(Host, LaneUpdate::For(Channel, McAllLanes), Image.LaneBroadcast80 | 0x1000008u);
  }
}

VOID ExitCaTrainingIoMode(MrcHostRecord &Host) {
  MrcSequencerState &State = *Target(Host.Sequencer);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(PopulatedChannels(Host), Channel)) {
      continue;
    }
    const MrcChannelRegisterImage &Image = State.Channels[Channel];
    for (UINT32 Lane = 0; Lane < Host.Output.LaneCount; ++Lane) {
      McRegWrite32(Host, LaneControl70::For(Channel, Lane), Image.Lane70[Lane]);
    }
    McRegWrite32(Host, LaneUpdate::For(Channel, McAllLanes), Image.LaneBroadcast80);
  }
}

UINT8 SampleCaFeedback(MrcHostRecord &Host, MrcStatus &Status) {
  UINT8 Right = 0;
  Status      = MrcStatus::Success;
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    const UINT8 Holding = ChannelsHolding(Host, Rank);
    if (!IsSet(Host.Output.RankMask, Rank) || Holding == 0) {
      continue;
    }
    CheckPattern Check;
    BuildCheckPattern(Check, Rank);
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (IsSet(Holding, Channel)) {
        ProgramCadb(Check.Pattern, Host, Channel);
      }
    }
    Status = Lpddr3SetCaTrainingMode(Host, Holding, static_cast<UINT8>(1u << Rank), Lpddr3CaMode::EnterMr41);
    if (Status != MrcStatus::Success) {
      return 0;
    }
    UINT8 First[MrcChannelCount][MrcLaneCount] = {}, Second[MrcChannelCount][MrcLaneCount] = {};
    TakeTwoSamples(Host, Holding, First, Second);
    bool AllRight = true;
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      for (UINT32 Lane = 0; IsSet(Holding, Channel) && Lane < Host.Output.LaneCount; ++Lane) {
        if (LaneHasFeedback(Host, Channel, Lane) &&
            (Second[Channel][Lane] == First[Channel][Lane] || !EchoRight(Second[Channel][Lane]))) {
          AllRight = false;
        }
      }
    }
    Status = Lpddr3SetCaTrainingMode(Host, Holding, static_cast<UINT8>(1u << Rank), Lpddr3CaMode::Exit);
    if (Status != MrcStatus::Success) {
      return 0;
    }
    if (AllRight) {
      Right |= static_cast<UINT8>(1u << Rank);
    }
  }
  return Right;
}

MrcStatus Lpddr3CaCoarseTraining(MrcHostRecord &Host) {
  const UINT8 Channels    = PopulatedChannels(Host);
  const UINT8 Valid       = Host.Output.RankMask;
  auto        ForChannels = [&](auto Do) {
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (IsSet(Channels, Channel)) {
        Do(Channel, static_cast<UINT8>(Valid & Host.Output.Channels[Channel].RankPresent));
      }
    }
  };
  EnterCaTrainingIoMode(Host);
  MrcStatus Status = MrcStatus::Success;
  auto      Right  = [&] { return SampleCaFeedback(Host, Status) == Valid; };

  // First a chip-select point at which three command points echo right, then the middle of those three.
  UINT32 Passing[CoarsePassesWanted] = {};
  UINT32 Count                       = 0;
  for (UINT8 ChipSelect : CoarseChipSelectPoints) {
    ForChannels([&](UINT8 Channel, UINT8 Ranks) {
      MrcSetCommandTiming(Host, Channel, CommandGroup::ChipSelect, Ranks, 0, ChipSelect, TRUE);
    });
    Count = 0;
    for (UINT8 Command : CoarseCommandPoints) {
      ForChannels([&](UINT8 Channel, UINT8 Ranks) { SetCommandGroupsTo(Host, Channel, Ranks, Command, TRUE); });
      const bool Passed = Right();
      if (Status != MrcStatus::Success) {
        ExitCaTrainingIoMode(Host);
        return Status;
      }
      if (Passed) {
        Passing[Count++] = Command;
        if (Count == CoarsePassesWanted) {
          break;
        }
      }
    }
    if (Count == CoarsePassesWanted) {
      break;
    }
  }
  if (Count < CoarsePassesWanted) {
    ExitCaTrainingIoMode(Host);
    return MrcStatus::Failure;
  }
  MrcSortDescending(Passing, CoarsePassesWanted);
  ForChannels([&](UINT8 Channel, UINT8 Ranks) {
    SetCommandGroupsTo(Host, Channel, Ranks, static_cast<INT32>(Passing[1]), TRUE);
  });

  // Then the chip selects alone, at the command point found.
  Count = 0;
  for (UINT8 ChipSelect : CoarseChipSelectPoints) {
    ForChannels([&](UINT8 Channel, UINT8 Ranks) {
      MrcSetCommandTiming(Host, Channel, CommandGroup::ChipSelect, Ranks, 0, ChipSelect, TRUE);
    });
    const bool Passed = Right();
    if (Status != MrcStatus::Success) {
      ExitCaTrainingIoMode(Host);
      return Status;
    }
    if (Passed) {
      Passing[Count++] = ChipSelect;
      if (Count == CoarsePassesWanted) {
        break;
      }
    }
  }
  if (Count < CoarsePassesWanted) {
    ExitCaTrainingIoMode(Host);
    return MrcStatus::Failure;
  }
  MrcSortDescending(Passing, CoarsePassesWanted);
  ForChannels([&](UINT8 Channel, UINT8 Ranks) {
    MrcSetCommandTiming(Host, Channel, CommandGroup::ChipSelect, Ranks, 0, static_cast<INT32>(Passing[1]), TRUE);
  });
  ExitCaTrainingIoMode(Host);
  return MrcStatus::Success;
}

UINT32 RotateLeft24(UINT32 Word) {
  return ((Word << 1) | (Word >> 23)) & 0xFFFFFF;
}

MrcStatus FindFirstPassBit(MrcHostRecord &Host, UINT8 Channel, const UINT8 Readings[MrcLaneCount], UINT8 Step) {
  UINT8 *Map = Host.Input.Channels[Channel].Lpddr3CaFeedbackMap;
  for (UINT32 Lane = 0; Lane < Host.Output.LaneCount && Lane < 8; ++Lane) {
    if (!LaneHasFeedback(Host, Channel, Lane)) {
      continue;
    }
    if (MrcPopCount(Readings[Lane]) != 1) {
      return MrcStatus::Failure;
    }
    // The step lit DRAM DQ Step: the controller bit that shows it carries that DQ.
    Map[8 * Lane + Step] = static_cast<UINT8>(MrcHighestSetBit(Readings[Lane]) - 1);
  }
  return MrcStatus::Success;
}

MrcStatus Lpddr3CaShiftPatternTraining(MrcHostRecord &Host) {
  UINT32 Words[3] = {};
  for (UINT8 Bits : ShiftPatternBits) {
    for (UINT32 W = 0; W < 3; ++W) {
      Words[W] = RotateLeft24(Words[W]) | ((Bits >> W) & 1u);
    }
  }
  for (UINT32 &Word : Words) {
    Word = RotateLeft24(Word);
  }

  UINT8 Mask = 0;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    SetMem(Host.Input.Channels[Channel].Lpddr3CaFeedbackMap, sizeof(Host.Input.Channels[Channel].Lpddr3CaFeedbackMap),
           0xFF);
  }
  Mask = ChannelsHolding(Host, 0);
  if (Mask == 0) {
    return MrcStatus::Success;
  }
  // The echo is on the lanes only while their command/address feedback mode is on.
  EnterCaTrainingIoMode(Host);
  MrcStatus Status = Lpddr3SetCaTrainingMode(Host, Mask, 1, Lpddr3CaMode::EnterMr41);
  for (UINT8 Step = 0; Step < 8 && Status == MrcStatus::Success; ++Step) {
    // Step i drives one line per byte, CA i/2 and CA i/2 + 5, on the rising edge for even i: DRAM DQ i.
    const UINT16 Lines   = static_cast<UINT16>(1u << (Step / 2) | 1u << (Step / 2 + 5));
    const UINT64 Entry   = (Step & 1) == 0 ? Lpddr3CaEntry(Lines, 0, 0) : Lpddr3CaEntry(0, Lines, 0);
    const UINT64 List[2] = {Entry, Entry};
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (IsSet(Mask, Channel)) {
        ProgramCadb({0, List, 2, {Words[0], Words[1], Words[2]}}, Host, Channel);
      }
    }
    McSetRankOdtMask(Host, Mask);
    MrcStall(Host, SampleWait);
    for (UINT8 Channel = 0; Channel < MrcChannelCount && Status == MrcStatus::Success; ++Channel) {
      if (!IsSet(Mask, Channel)) {
        continue;
      }
      UINT8 Readings[MrcLaneCount] = {};
      for (UINT32 Lane = 0; Lane < Host.Output.LaneCount; ++Lane) {
        Readings[Lane] = LaneHasFeedback(Host, Channel, Lane) ? ReadEcho(Host, Channel, Lane) : 0;
      }
      Status = FindFirstPassBit(Host, Channel, Readings, Step);
    }
  }
  const MrcStatus Exit = Lpddr3SetCaTrainingMode(Host, Mask, 1, Lpddr3CaMode::Exit);
  ExitCaTrainingIoMode(Host);
  return Status != MrcStatus::Success ? Status : Exit;
}

namespace {

/// Walks a phase from each channel's start by Step until Stop, recording in Edges the first phase at which a lane's
/// echo goes wrong. The fine walk moves the rank's chip select and checks both patterns at each phase; the other
/// moves the rank's command groups and checks one reading.
MrcStatus WalkCaFeedback(MrcHostRecord &Host, UINT8 Rank, const UINT8 Start[MrcChannelCount], INT32 Stop, INT32 Step,
                         UINT8 Edges[72], bool Fine) {
  const bool TwoSamples = Fine;
  const auto Set        = [&](UINT8 Channel, INT32 Phase) {
    if (Fine) {
      MrcSetCommandTiming(Host, Channel, CommandGroup::ChipSelect, static_cast<UINT8>(1u << Rank), 1, Phase, TRUE);
    } else {
      SetCommandGroupsTo(Host, Channel, static_cast<UINT8>(1u << Rank), Phase, FALSE);
    }
  };
  const UINT8  Holding                   = ChannelsHolding(Host, Rank);
  UINT32       Finished[MrcChannelCount] = {};
  const UINT32 AllLanes                  = (1u << Host.Output.LaneCount) - 1;
  UINT8        Open                      = Holding;
  for (INT32 I = 0; Open != 0; ++I) {
    UINT8 Active = 0;
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      const INT32 Phase = Start[Channel] + I * Step;
      if (IsSet(Open, Channel) && (Step > 0 ? Phase <= Stop : Phase >= Stop)) {
        Set(Channel, Phase);
        Active |= static_cast<UINT8>(1u << Channel);
      }
    }
    if (Active == 0) {
      break;
    }
    UINT8 First[MrcChannelCount][MrcLaneCount] = {}, Second[MrcChannelCount][MrcLaneCount] = {};
    if (TwoSamples) {
      TakeTwoSamples(Host, Active, First, Second);
    } else {
      McSetRankOdtMask(Host, Active);
      MrcStall(Host, SampleWait);
    }
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (!IsSet(Active, Channel)) {
        continue;
      }
      const INT32 Phase = Start[Channel] + I * Step;
      for (UINT32 Lane = 0; Lane < Host.Output.LaneCount; ++Lane) {
        if (IsSet(Finished[Channel], Lane)) {
          continue;
        }
        if (!LaneHasFeedback(Host, Channel, Lane)) {
          Finished[Channel] |= 1u << Lane;
          continue;
        }
        const UINT8 Reading = TwoSamples ? Second[Channel][Lane] : ReadEcho(Host, Channel, Lane);
        const bool  Wrong   = !EchoRight(Reading) || (TwoSamples && Reading == First[Channel][Lane]);
        if (Wrong) {
          Edges[EdgeIndex(Channel, Rank, Lane)] = static_cast<UINT8>(Phase);
          Finished[Channel] |= 1u << Lane;
        }
      }
      if ((Finished[Channel] & AllLanes) == AllLanes) {
        Open &= static_cast<UINT8>(~(1u << Channel));
      }
    }
    Open &= Active;
  }
  return MrcStatus::Success;
}

/// The half of a lane for the window of the command groups: half 0 holds the lanes of the board's first mask.
UINT8 CommandHalfOf(const MrcHostRecord &Host, UINT8 Channel, UINT32 Lane) {
  return IsSet(Host.Input.Channels[Channel].Lpddr3DqByteMap.HalfMasks[0], Lane) ? 0 : 1;
}

/// Largest low edge and smallest high edge over the lanes of LaneMask and the ranks of RankMask.
VOID WindowOver(const MrcHostRecord &Host, const UINT8 Low[72], const UINT8 High[72], UINT8 Channel, UINT8 RankMask,
                UINT32 LaneMask, UINT8 &Lo, UINT8 &Hi) {
  Lo = 0;
  Hi = 127;
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if (!IsSet(RankMask, Rank)) {
      continue;
    }
    for (UINT32 Lane = 0; Lane < Host.Output.LaneCount; ++Lane) {
      if (IsSet(LaneMask, Lane)) {
        Lo = Low[EdgeIndex(Channel, Rank, Lane)] > Lo ? Low[EdgeIndex(Channel, Rank, Lane)] : Lo;
        Hi = High[EdgeIndex(Channel, Rank, Lane)] < Hi ? High[EdgeIndex(Channel, Rank, Lane)] : Hi;
      }
    }
  }
}

} // namespace

MrcStatus SweepCaFeedback(MrcHostRecord &Host, UINT8 Rank, const UINT8 Start[MrcChannelCount], INT32 Stop, INT32 Step,
                          UINT8 Edges[72]) {
  return WalkCaFeedback(Host, Rank, Start, Stop, Step, Edges, false);
}

MrcStatus SweepCaFeedbackFine(MrcHostRecord &Host, UINT8 Rank, const UINT8 Start[MrcChannelCount], INT32 Stop,
                              INT32 Step, UINT8 Edges[72]) {
  return WalkCaFeedback(Host, Rank, Start, Stop, Step, Edges, true);
}

VOID FindCaWindow(MrcHostRecord &Host, const UINT8 Low[72], const UINT8 High[72], UINT8 Half[MrcChannelCount][2]) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(PopulatedChannels(Host), Channel)) {
      continue;
    }
    for (UINT8 H = 0; H < 2; ++H) {
      UINT32 Lanes = 0;
      for (UINT32 Lane = 0; Lane < Host.Output.LaneCount; ++Lane) {
        Lanes |= CommandHalfOf(Host, Channel, Lane) == H ? 1u << Lane : 0;
      }
      UINT8 Lo = 0, Hi = 0;
      WindowOver(Host, Low, High, Channel, Host.Output.Channels[Channel].RankPresent, Lanes, Lo, Hi);
      Half[Channel][H] = static_cast<UINT8>((Lo + Hi) / 2);
    }
  }
}

VOID FindCaWindowFine(MrcHostRecord &Host, const UINT8 Low[72], const UINT8 High[72],
                      UINT8 RankPhase[MrcChannelCount][MrcRanksPerChannel], UINT8 Half[MrcChannelCount][2]) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(PopulatedChannels(Host), Channel)) {
      continue;
    }
    const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (!IsSet(Ch.RankPresent, Rank)) {
        continue;
      }
      // The chip select of the rank sits between the centres of its two halves; the halves keep their clocks.
      UINT32 Sum = 0, Count = 0;
      for (UINT8 H = 0; H < 2; ++H) {
        const UINT32 Lanes = Host.Input.Channels[Channel].Lpddr3DqByteMap.HalfLanes[H];
        if (Lanes == 0) {
          continue;
        }
        UINT8 Lo = 0, Hi = 0;
        WindowOver(Host, Low, High, Channel, static_cast<UINT8>(1u << Rank), Lanes, Lo, Hi);
        Sum += (Lo + Hi) / 2u;
        ++Count;
      }
      RankPhase[Channel][Rank] = static_cast<UINT8>(Count == 0 ? Ch.ChipSelectPhase[Rank] : Sum / Count);
    }
    Half[Channel][0] = Ch.ClockPhase[0];
    Half[Channel][1] = Ch.ClockPhase[1];
  }
}

namespace {

/// The edges of both late passes: for every trained rank the channels holding it enter CA training, the phase walks
/// up to 127 and down to 0 from where the rank stands, and the rank is put back. The fine pass walks the chip
/// select, the other the command groups. A failing entry into CA training ends it with that status.
MrcStatus MeasureCaEdges(MrcHostRecord &Host, bool Fine, UINT8 High[72], UINT8 Low[72]) {
  SetMem(High, 72, 127);
  SetMem(Low, 72, 0);
  EnterCaTrainingIoMode(Host);
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    const UINT8 Holding = ChannelsHolding(Host, Rank);
    if (!IsSet(Host.Output.RankMask, Rank) || Holding == 0) {
      continue;
    }
    const UINT8  Ranks                  = static_cast<UINT8>(1u << Rank);
    UINT8        Start[MrcChannelCount] = {};
    CheckPattern Check;
    BuildCheckPattern(Check, Rank);
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (!IsSet(Holding, Channel)) {
        continue;
      }
      const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
      Start[Channel]             = Fine ? Ch.ChipSelectPhase[Rank] : static_cast<UINT8>(Ch.CommandGroups.Group3);
      const MrcStatus Status =
          Lpddr3SetCaTrainingMode(Host, static_cast<UINT8>(1u << Channel), Ranks, Lpddr3CaMode::EnterMr41);
      if (Status != MrcStatus::Success) {
        ExitCaTrainingIoMode(Host);
        return Status;
      }
      ProgramCadb(Check.Pattern, Host, Channel);
    }
    WalkCaFeedback(Host, Rank, Start, 127, 2, High, Fine);
    WalkCaFeedback(Host, Rank, Start, 0, -2, Low, Fine);
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (!IsSet(Holding, Channel)) {
        continue;
      }
      if (Fine) {
        MrcSetCommandTiming(Host, Channel, CommandGroup::ChipSelect, Ranks, 1, Start[Channel], TRUE);
      } else {
        MrcSetCommandTiming(Host, Channel, CommandGroup::Command2, Ranks, 3, Start[Channel], TRUE);
        MrcSetCommandTiming(Host, Channel, CommandGroup::Command3, Ranks, 1, Start[Channel], TRUE);
        MrcSetCommandTiming(Host, Channel, CommandGroup::Command1, Ranks, 2, Start[Channel], TRUE);
      }
      Lpddr3SetCaTrainingMode(Host, static_cast<UINT8>(1u << Channel), Ranks, Lpddr3CaMode::Exit);
    }
  }
  ExitCaTrainingIoMode(Host);
  return MrcStatus::Success;
}

} // namespace

MrcStatus Lpddr3CaFineTraining(MrcHostRecord &Host) {
  UINT8 High[72], Low[72];
  if (const MrcStatus Status = MeasureCaEdges(Host, true, High, Low); Status != MrcStatus::Success) {
    return Status;
  }

  UINT8 RankPhase[MrcChannelCount][MrcRanksPerChannel] = {}, Half[MrcChannelCount][2] = {};
  FindCaWindowFine(Host, Low, High, RankPhase, Half);
  bool Moved = false;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(PopulatedChannels(Host), Channel)) {
      continue;
    }
    MrcChannelOutput       &Ch  = Host.Output.Channels[Channel];
    const MrcLpddr3HalfMap &Map = Host.Input.Channels[Channel].Lpddr3DqByteMap;
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (IsSet(Ch.RankPresent, Rank)) {
        MrcSetCommandTiming(Host, Channel, CommandGroup::ChipSelect, static_cast<UINT8>(1u << Rank), 1,
                            RankPhase[Channel][Rank], TRUE);
      }
    }
    for (UINT8 H = 0; H < 2; ++H) {
      const INT32 Difference = static_cast<INT32>(Half[Channel][H]) - Ch.ClockPhase[H];
      if (Difference == 0) {
        continue;
      }
      const MrcCommandGroupCopies Kept = Ch.CommandGroups;
      MrcSetCommandTiming(Host, Channel, CommandGroup::Clock, Host.Output.RankMask, static_cast<UINT8>(1u << H),
                          Difference, TRUE);
      if (Map.HalfLanes[H] == Map.HalfMasks[0]) {
        MrcSetCommandTiming(Host, Channel, CommandGroup::Command2, Host.Output.RankMask, 1,
                            static_cast<INT32>(Kept.Group2Half0) + Difference, TRUE);
        MrcSetCommandTiming(Host, Channel, CommandGroup::Command3, Host.Output.RankMask, 1,
                            static_cast<INT32>(Kept.Group3) + Difference, TRUE);
      }
      if (Map.HalfLanes[H] == Map.HalfMasks[1]) {
        MrcSetCommandTiming(Host, Channel, CommandGroup::Command2, Host.Output.RankMask, 2,
                            static_cast<INT32>(Kept.Group2Half1) + Difference, TRUE);
        MrcSetCommandTiming(Host, Channel, CommandGroup::Command1, Host.Output.RankMask, 2,
                            static_cast<INT32>(Kept.Group1Half1) + Difference, TRUE);
      }
      Moved = true;
    }
  }
  return Moved ? MrcJedecReset(Host) : MrcStatus::Success;
}

MrcStatus Lpddr3CaCenterRanks(MrcHostRecord &Host) {
  UINT8 High[72], Low[72];
  if (const MrcStatus Status = MeasureCaEdges(Host, false, High, Low); Status != MrcStatus::Success) {
    return Status;
  }

  UINT8 Half[MrcChannelCount][2] = {};
  FindCaWindow(Host, Low, High, Half);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(PopulatedChannels(Host), Channel)) {
      continue;
    }
    const UINT8 Ranks = Host.Output.RankMask;
    MrcSetCommandTiming(Host, Channel, CommandGroup::Command2, Ranks, 1, Half[Channel][0], TRUE);
    MrcSetCommandTiming(Host, Channel, CommandGroup::Command3, Ranks, 1, Half[Channel][0], TRUE);
    MrcSetCommandTiming(Host, Channel, CommandGroup::Command2, Ranks, 2, Half[Channel][1], TRUE);
    MrcSetCommandTiming(Host, Channel, CommandGroup::Command1, Ranks, 2, Half[Channel][1], TRUE);
  }
  return MrcStatus::Success;
}

VOID ProgramLpddr3CaFeedbackMap(MrcHostRecord &Host) {
  // Register 0x4230 describes DRAM byte 0 (lane 0), 0x4234 DRAM byte 1 (lane 1): field k = the DRAM DQ that
  // controller bit k carries. Where training left no entry the wiring is taken as straight.
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsSet(PopulatedChannels(Host), Channel)) {
      continue;
    }
    const UINT8 *Map = Host.Input.Channels[Channel].Lpddr3CaFeedbackMap;
    for (UINT32 Byte = 0; Byte < 2; ++Byte) {
      UINT32 Word = 0;
      for (UINT32 Bit = 0; Bit < 8; ++Bit) {
        UINT32 Dq = Bit;
        for (UINT32 J = 0; J < 8; ++J) {
          if (Map[8 * Byte + J] == Bit) {
            Dq = J;
          }
        }
        Word |= Dq << (3 * Bit);
      }
      McRegWrite32(Host, Lpddr3DqMap::For(Channel) + 4 * Byte, Word);
    }
  }
}

MrcStatus TrainLpddr3CommandAddress(MrcHostRecord &Host) {
  MrcStatus (*const Steps[])(MrcHostRecord &) = {Lpddr3CaCoarseTraining, Lpddr3CaShiftPatternTraining,
                                                 Lpddr3CaFineTraining, Lpddr3CaCenterRanks};
  for (auto Step : Steps) {
    const MrcStatus Status = Step(Host);
    if (Status != MrcStatus::Success) {
      return Status;
    }
  }
  ProgramLpddr3CaFeedbackMap(Host);
  Host.Output.Lpddr3ModeRegistersDone = 1;
  return MrcStatus::Success;
}

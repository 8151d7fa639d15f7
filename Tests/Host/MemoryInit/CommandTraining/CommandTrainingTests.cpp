// Command training against the simulated channels: where the steps put the clock, chip-select and command phases
// and the command voltage, judged by the model's own pass functions (its window of each phase, found by walking the
// phase with everything else held); the LPDDR3 feedback steps on a board with shuffled DQ wiring; and the timing
// field sweeps against the model's least working turnarounds.
#include "ChannelFixture.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "CommandTraining.h"
#include "ControllerConfig.h"
#include "DramCommands.h"
#include "McAccess.h"
#include "ParameterAccess.h"
#include "Registers/ChannelTiming.h"
#include "Registers/DdrIo.h"
#include "ServiceTable.h"
#include "TaskSteps.h"
#include "TrainingCommon.h"
#include "Turnaround.h"

namespace MrcTest {
namespace {

constexpr UINT64 Seeds[] = {1, 2, 3, 4, 5};

UINT32 Field(UINT32 Word, UINT32 High, UINT32 Low) {
  return (Word >> Low) & ((1u << (High - Low + 1)) - 1);
}

INT32 CircularDistance(INT32 A, INT32 B) {
  const INT32 D = ((A - B) % 128 + 128) % 128;
  return std::min(D, 128 - D);
}

/// The model's window of one 7-bit phase: every setting of the field at which Ok holds, the rest of the register and
/// every other register left as they are. Returns the middle of the longest run (round the circle when Wrap), and
/// its length in settings; -1 when nothing passes.
struct Window {
  INT32 Middle = -1;
  INT32 Width  = 0; // last - first setting
};
/// The window of a phase that SetValue(v) puts in place, v = 0, Step, ... 127; the caller puts things back.
template <class Setter, class Predicate>
Window ProbeWith(INT32 Step, bool Wrap, Setter SetValue, Predicate Ok) {
  bool Pass[128]{};
  for (INT32 V = 0; V < 128; V += Step) {
    SetValue(V);
    Pass[V] = Ok();
  }
  // Walk the settings once from just after a failing one, so that a run across the top joins its continuation.
  const INT32 Points = 128 / Step;
  INT32       Origin = 0;
  while (Origin < Points && Pass[Origin * Step]) {
    ++Origin;
  }
  Window W;
  if (Origin == Points) {
    W.Middle = 64;
    W.Width  = 128;
    return W;
  }
  INT32 BestStart = -1, BestLength = 0, Start = -1, Length = 0;
  for (INT32 I = 1; I <= Points; ++I) {
    INT32 Index = Origin + I;
    if (!Wrap && Index >= Points) {
      break;
    }
    Index %= Points;
    if (Pass[Index * Step]) {
      Start = Length == 0 ? Origin + I : Start;
      ++Length;
      if (Length > BestLength) {
        BestStart  = Start;
        BestLength = Length;
      }
    } else {
      Length = 0;
    }
  }
  if (!Wrap && Origin > 0) { // the run from 0 up to the first failure
    if (Origin > BestLength) {
      BestStart  = 0;
      BestLength = Origin;
    }
  }
  if (BestStart < 0) {
    return W;
  }
  W.Width  = (BestLength - 1) * Step;
  W.Middle = (BestStart * Step + W.Width / 2) % 128;
  return W;
}

/// The window of the 7-bit field at Low of Register, the rest of the register and every other one as they are.
template <class Predicate>
Window ProbeWindow(ChannelPlatform &P, UINT32 Register, UINT32 Low, INT32 Step, bool Wrap, Predicate Ok) {
  const UINT32 Saved = static_cast<UINT32>(P.Register(Register));
  const Window W     = ProbeWith(
          Step, Wrap,
          [&](INT32 V) { P.Model().Write(Register, 4, (Saved & ~(0x7Fu << Low)) | static_cast<UINT32>(V) << Low); }, Ok);
  P.Model().Write(Register, 4, Saved);
  return W;
}

/// What receiver-offset training leaves on the read path, from the model's hidden values: each bit's receiver
/// code, the read deskew in the middle and the read voltage at the lane's centre.
void LeaveReadPathTrained(ChannelPlatform &P) {
  MrcHostRecord &H = P.Host();
  for (UINT8 Channel = 0; Channel < 2; ++Channel) {
    MrcChannelOutput &Ch = H.Output.Channels[Channel];
    for (UINT8 Lane = 0; Lane < H.Output.LaneCount; ++Lane) {
      const auto &Hidden = P.Model().Hidden(Channel);
      Ch.ReadR4[Lane]    = static_cast<INT8>(Hidden.Vr[Lane] / 2);
      for (UINT8 Rank = 0; Rank < 4; ++Rank) {
        if ((Ch.RankPresent >> Rank & 1) == 0) {
          continue;
        }
        UINT32 Codes = 0;
        for (UINT32 Bit = 0; Bit < 8; ++Bit) {
          Codes |= static_cast<UINT32>(Hidden.N[Lane][Bit]) << (4 * Bit);
        }
        McRegWrite32(H, LaneReceiverDeskew::For(Channel, Lane, Rank), Codes);
        McRegWrite32(H, LaneReadDeskew::For(Channel, Lane, Rank), 0x88888888);
        McRegWrite32(H, LaneWriteDeskew::For(Channel, Lane, Rank), 0x88888888);
        MrcSetRxTiming(H, Channel, Rank, Lane, RxTimingField::FromCopies, 0);
      }
    }
  }
}

/// Puts every data delay of every present rank where the model's eyes are, as the data training steps would leave
/// them for the current clock: receive enable and latencies, read strobes, write strobe and data, write voltage.
void LeaveDataPathTrained(ChannelPlatform &P) {
  LeaveReadPathTrained(P);
  MrcHostRecord     &H = P.Host();
  Sim::ChannelModel &M = P.Model();
  for (UINT8 Channel = 0; Channel < 2; ++Channel) {
    MrcChannelOutput &Ch = H.Output.Channels[Channel];
    if (Ch.State != MrcRecordState::Present) {
      continue;
    }
    const auto &Hidden = M.Hidden(Channel);
    McRegWrite32(H, WriteClockOffset::For(Channel), 0);
    for (UINT8 Lane = 0; Lane < H.Output.LaneCount; ++Lane) {
      const UINT32 Window = (P.Sequencer().Channels[Channel].Lane6C[Lane] & ~0x0FFFC000u) | 7u << 18 | 7u << 25;
      P.Sequencer().Channels[Channel].Lane6C[Lane] = Window; // the receive windows open wide
      McRegWrite32(H, LaneControl6C::For(Channel, Lane), Window);
    }
    for (UINT8 Rank = 0; Rank < 4; ++Rank) {
      if ((Ch.RankPresent >> Rank & 1) == 0) {
        continue;
      }
      INT32 Target[9]{}, Lowest = 1 << 20;
      for (UINT8 Lane = 0; Lane < H.Output.LaneCount; ++Lane) {
        Target[Lane] = M.ExpectedTime(Channel, Rank, Lane) - 64 + Hidden.Lane[Rank][Lane].G;
        Lowest       = std::min(Lowest, Target[Lane]);
      }
      const INT32 Clocks        = (Lowest - 64) / 64;
      Ch.IoLatency[Rank]        = 4;
      Ch.RoundTripLatency[Rank] = static_cast<UINT8>(4 + Clocks);
      ProgramOdtTiming(H, Channel);
      ProgramOdtStretch(H, Channel);
      for (UINT8 Lane = 0; Lane < H.Output.LaneCount; ++Lane) {
        const UINT32 K = Lane + 9u * Rank;
        Ch.ReadR0[K]   = static_cast<UINT16>(Target[Lane] - 64 * Clocks);
        Ch.ReadR1[K]   = static_cast<UINT8>(32 + Hidden.Lane[Rank][Lane].Xp);
        Ch.ReadR3[K]   = static_cast<UINT8>(32 + Hidden.Lane[Rank][Lane].Xn);
        MrcSetRxTiming(H, Channel, Rank, Lane, RxTimingField::FromCopies, 0);
      }
      // The write strobes: the rank's write clock offset that puts every lane's strobe delay inside its field, with
      // the smallest delays (so that the clock has room to drag them up).
      const UINT32 Level = static_cast<UINT32>(P.Register(WriteClockOffset::For(Channel)));
      for (INT32 Offset = 3; Offset >= 0; --Offset) {
        McRegWrite32(H, WriteClockOffset::For(Channel), WriteClockOffset::Rank[Rank].Set(Level, Offset));
        bool Fits = true;
        for (UINT8 Lane = 0; Lane < H.Output.LaneCount && Fits; ++Lane) {
          const UINT32 K       = Lane + 9u * Rank;
          const INT32  Arrival = Hidden.Lane[Rank][Lane].S + M.EffectiveClock(Channel, Rank, Lane) - 64;
          const INT32  Y       = Hidden.Lane[Rank][Lane].Y;
          bool         Placed  = false;
          for (INT32 Clock = -6; Clock <= 6 && !Placed; ++Clock) {
            const INT32 W1 = Arrival + 128 * Clock;
            if (W1 < 0 || W1 + 32 + Y > 511) {
              continue;
            }
            Ch.WriteW1[K] = static_cast<UINT16>(W1);
            Ch.WriteW0[K] = static_cast<UINT16>(W1 + 32 + Y);
            Ch.WriteW2[K] = 0;
            MrcSetTxTiming(H, Channel, Rank, Lane, TxTimingField::FromCopies, 0);
            Placed = M.StrobeOk(Channel, Rank, Lane);
          }
          Fits = Placed;
        }
        if (Fits) {
          break;
        }
      }
    }
  }
  if (H.Output.DramType != MrcDramType::Ddr4) {
    const UINT32 Generator = (P.Sequencer().VrefGenerator & 0x7F) | (static_cast<UINT32>(M.Hidden(0).Vw) & 0x7F) << 14 |
                             (static_cast<UINT32>(M.Hidden(1).Vw) & 0x7F) << 7;
    P.Sequencer().VrefGenerator = Generator;
    McRegWrite32(H, VrefGeneratorsBroadcast, Generator);
  }
  for (UINT8 Channel = 0; Channel < 2; ++Channel) {
    for (UINT8 Rank = 0; Rank < 4; ++Rank) {
      if ((H.Output.Channels[Channel].RankPresent >> Rank & 1) != 0) {
        std::string Why;
        for (UINT8 Lane = 0; Lane < H.Output.LaneCount; ++Lane) {
          Why += " " + std::to_string(M.GateOk(Channel, Rank, Lane)) + std::to_string(M.ReadOk(Channel, Rank, Lane)) +
                 std::to_string(M.StrobeOk(Channel, Rank, Lane)) + std::to_string(M.WriteOk(Channel, Rank, Lane));
        }
        ASSERT_TRUE(M.Passes(Channel, Rank)) << "the data path of channel " << int(Channel) << " rank " << int(Rank)
                                             << ": ready " << M.Dram().Ready(Channel, Rank) << " command "
                                             << M.CommandOk(Channel, Rank) << " gate/read/strobe/write" << Why;
      }
    }
  }
}

UINT32 ClockRegister(UINT8 Channel) {
  return 0x180C + 0x100 * Channel;
}

// --- Early command training ------------------------------------------------------------------------------------

struct EarlyCase {
  const char *Name;
  INT32       ChipSelect; // 0x1C18 fields; -1 leaves the configuration's
  INT32       Command1, Command2;
};

class EarlyCommandTest : public ChannelTest, public testing::WithParamInterface<EarlyCase> {};

TEST_P(EarlyCommandTest, TheClockEndsInTheMiddleOfTheModelsCommandWindow) {
  const EarlyCase &Case = GetParam();
  for (UINT64 Seed : Seeds) {
    SCOPED_TRACE(Seed);
    ChannelPlatform &P = Make(TrainingBoard::Ddr3Unequal, Seed);
    P.InitialiseDram();
    LeaveReadPathTrained(P);
    Host().Input.PresetReadStrobes = 1;
    for (UINT8 Channel = 0; Channel < 2; ++Channel) {
      if (Case.ChipSelect >= 0) {
        McRegWrite32(Host(), 0x1C18 + 0x100 * Channel, static_cast<UINT32>(Case.ChipSelect) * 0x204081u);
        McRegWrite32(Host(), 0x1408 + 0x100 * Channel, static_cast<UINT32>(Case.Command1) * 0x81u);
        McRegWrite32(Host(), 0x1A08 + 0x100 * Channel, static_cast<UINT32>(Case.Command2) * 0x81u);
      }
    }
    // The window the step should find, per (channel, rank): where commands reach the rank.
    Window Expected[2][4];
    bool   AnyClosed = false;
    for (UINT8 Channel = 0; Channel < 2; ++Channel) {
      for (UINT8 Rank = 0; Rank < 4; ++Rank) {
        if ((Host().Output.Channels[Channel].RankPresent >> Rank & 1) != 0) {
          Expected[Channel][Rank] = ProbeWindow(P, ClockRegister(Channel), 7 * Rank, 2, true,
                                                [&] { return P.Model().CommandOk(Channel, Rank); });
          AnyClosed               = AnyClosed || Expected[Channel][Rank].Width == 0;
        }
      }
    }
    const MrcStatus Status = TrainEarlyCommand(Host());
    if (AnyClosed) {
      EXPECT_EQ(Status, MrcStatus::NoPassingWindow);
      continue;
    }
    ASSERT_EQ(Status, MrcStatus::Success);
    for (UINT8 Channel = 0; Channel < 2; ++Channel) {
      MrcChannelOutput &Ch = Host().Output.Channels[Channel];
      for (UINT8 Rank = 0; Rank < 4; ++Rank) {
        if ((Ch.RankPresent >> Rank & 1) == 0) {
          continue;
        }
        SCOPED_TRACE(testing::Message() << "channel " << int(Channel) << " rank " << int(Rank));
        const INT32 K =
            static_cast<INT32>(Field(static_cast<UINT32>(P.Register(ClockRegister(Channel))), 7 * Rank + 6, 7 * Rank));
        EXPECT_EQ(Ch.ClockPhase[Rank], K) << "the kept copy is the trained phase";
        const Window &W = Expected[Channel][Rank];
        if (W.Width < 17) {
          EXPECT_EQ(K, 64);
        } else {
          EXPECT_LE(CircularDistance(K, W.Middle), 2) << "window middle " << W.Middle << " width " << W.Width;
        }
      }
      // A relative move of 0 keeps the trained phases.
      const UINT32 Before = static_cast<UINT32>(P.Register(ClockRegister(Channel)));
      MrcSetCommandTiming(Host(), Channel, CommandGroup::Clock, Ch.RankPresent, 0, 0, TRUE);
      EXPECT_EQ(static_cast<UINT32>(P.Register(ClockRegister(Channel))) & 0x0FFFFFFF, Before & 0x0FFFFFFF);
    }
    EXPECT_EQ(P.Register(0x7C), 0u) << "the read-timing offset is back at 0";
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, EarlyCommandTest,
                         testing::Values(EarlyCase{"Centred", 64, 64, 64}, EarlyCase{"Skewed", 64, 80, 52},
                                         // Chip select and commands at 0: the window wraps from 127 to 0.
                                         EarlyCase{"Wrapping", 0, 0, 0},
                                         // Commands far apart: a short window (or none) between them.
                                         EarlyCase{"Narrow", 64, 92, 36}, EarlyCase{"Closed", 64, 110, 18}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(ChannelTest, EarlyCommandWithADeadLaneFindsNoWindow) {
  Sim::ChannelFaults Faults;
  Faults.StuckLane   = 3;
  ChannelPlatform &P = Make(TrainingBoard::Ddr3Unequal, 1, Faults);
  P.InitialiseDram();
  EXPECT_EQ(TrainEarlyCommand(Host()), MrcStatus::NoPassingWindow);
}

// --- Command timing, chip selects and the final shift ---------------------------------------------------------

struct BoardSeed {
  TrainingBoard Board;
  UINT64        Seed;
};

class CommandTimingTest : public ChannelTest, public testing::WithParamInterface<BoardSeed> {
protected:
  /// Early command training, then the data path trained, with chip select and commands started mid-field.
  void TrainUpToCommandTiming() {
    ChannelPlatform &P = Make(GetParam().Board, GetParam().Seed);
    MrcProgramTimingRegisters(Host());
    P.InitialiseDram();
    for (UINT8 Channel = 0; Channel < 2; ++Channel) {
      const UINT8 Ranks = Host().Output.Channels[Channel].RankPresent;
      if (Ranks != 0) {
        MrcSetCommandTiming(Host(), Channel, CommandGroup::ChipSelect, Ranks, 0, 64, TRUE);
        MrcSetCommandTiming(Host(), Channel, CommandGroup::Command1, Ranks, 0, 64, TRUE);
        MrcSetCommandTiming(Host(), Channel, CommandGroup::Command2, Ranks, 0, 64, TRUE);
      }
    }
    LeaveReadPathTrained(P);
    Host().Input.PresetReadStrobes = 1;
    ASSERT_EQ(TrainEarlyCommand(Host()), MrcStatus::Success);
    LeaveDataPathTrained(P);
  }
};

/// Ok at the command voltage 8 steps below and above its setting, as the window searches test.
template <class Predicate>
bool AtBothProbes(ChannelPlatform &P, UINT8 Channel, Predicate Ok) {
  const UINT32 Saved = static_cast<UINT32>(P.Register(0x84));
  const UINT32 Low   = P.Host().Output.DramType == MrcDramType::Ddr4 && Channel == 1 ? 7 : 0;
  bool         All   = true;
  for (INT32 Offset : {-8, 8}) {
    const INT32 Field7 = static_cast<INT32>(static_cast<INT8>(static_cast<UINT8>((Saved >> Low) << 1)) >> 1);
    P.Model().Write(0x84, 4, (Saved & ~(0x7Fu << Low)) | (static_cast<UINT32>(Field7 + Offset) & 0x7F) << Low);
    All = All && Ok();
  }
  P.Model().Write(0x84, 4, Saved);
  return All;
}

TEST_P(CommandTimingTest, EveryPhaseEndsInTheMiddleOfItsWindowAndTheDataStillPasses) {
  ASSERT_NO_FATAL_FAILURE(TrainUpToCommandTiming());
  ChannelPlatform &P = Platform();
  ASSERT_EQ(TrainCommandTiming(Host()), MrcStatus::Success);
  // The window searches probe the command voltage on both sides and leave it where it was kept.
  EXPECT_EQ(P.Register(0x84) & 0x3FFF, P.Sequencer().VrefGenerator & 0x3FFF);
  for (UINT8 Channel = 0; Channel < 2; ++Channel) {
    const MrcChannelOutput &Ch = Host().Output.Channels[Channel];
    if (Ch.State != MrcRecordState::Present) {
      continue;
    }
    SCOPED_TRACE(testing::Message() << "channel " << int(Channel));
    auto AllRanks = [&](auto Ok) {
      for (UINT8 Rank = 0; Rank < 4; ++Rank) {
        if ((Ch.RankPresent >> Rank & 1) != 0 && !Ok(Rank)) {
          return false;
        }
      }
      return true;
    };
    const UINT32 Clock = ClockRegister(Channel), ChipSelect = 0x1C18 + 0x100 * Channel;
    const UINT32 Clocks = static_cast<UINT32>(P.Register(Clock));
    for (UINT8 Rank = 0; Rank < 4; ++Rank) {
      if ((Ch.RankPresent >> Rank & 1) == 0) {
        continue;
      }
      EXPECT_TRUE(P.Model().Passes(Channel, Rank)) << "rank " << int(Rank);
      EXPECT_EQ(Ch.ClockPhase[Rank], Field(Clocks, 7 * Rank + 6, 7 * Rank)) << "the kept clock of rank " << int(Rank);
      const Window Cs = ProbeWindow(P, ChipSelect, 7 * Rank, 1, false, [&] {
        return AtBothProbes(P, Channel, [&] { return P.Model().CommandOk(Channel, Rank); });
      });
      EXPECT_LE(std::abs(static_cast<INT32>(Ch.ChipSelectPhase[Rank]) - Cs.Middle), 2) << "chip select " << int(Rank);
    }
    // The clocks of a channel's ranks move together in the clock sweep: their common offset is centred.
    // A clock moved past either end of its field does not pass.
    bool         InField = true;
    const Window K       = ProbeWith(
              1, false,
              [&](INT32 V) {
          UINT32 Word = Clocks;
          InField     = true;
          for (UINT8 Rank = 0; Rank < 4; ++Rank) {
            const INT32 Moved = static_cast<INT32>(Field(Clocks, 7 * Rank + 6, 7 * Rank)) + V - 64;
            InField           = InField && ((Ch.RankPresent >> Rank & 1) == 0 || (Moved >= 0 && Moved <= 127));
            Word = (Word & ~(0x7Fu << 7 * Rank)) | (static_cast<UINT32>(std::clamp(Moved, 0, 127)) << 7 * Rank);
          }
          P.Model().Write(Clock, 4, Word);
        },
              [&] { return InField && AllRanks([&](UINT8 Rank) { return P.Model().CommandOk(Channel, Rank); }); });
    P.Model().Write(Clock, 4, Clocks);
    // The command groups are shared by the ranks of a channel and searched before the chip selects are centred
    // rank by rank, so with several ranks a phase is only sure to lie well inside its final window.
    const bool OneRank = (Ch.RankPresent & (Ch.RankPresent - 1)) == 0;
    auto       Allowed = [&](const Window &W) { return OneRank ? 2 : std::max(2, W.Width / 2 - 2); };
    EXPECT_LE(std::abs(K.Middle - 64), Allowed(K)) << "clock offset window " << K.Middle - 64 << " wide " << K.Width;
    for (UINT32 Group : {0x1408u, 0x1A08u}) {
      const Window W = ProbeWindow(P, Group + 0x100 * Channel, 0, 1, false, [&] {
        return AtBothProbes(P, Channel,
                            [&] { return AllRanks([&](UINT8 Rank) { return P.Model().CommandOk(Channel, Rank); }); });
      });
      EXPECT_LE(std::abs(static_cast<INT32>(Field(static_cast<UINT32>(P.Register(Group + 0x100 * Channel)), 6, 0)) -
                         W.Middle),
                Allowed(W))
          << std::hex << Group;
    }
  }
}

TEST_P(CommandTimingTest, TheFinalShiftMovesEveryPhaseDownTogether) {
  ASSERT_NO_FATAL_FAILURE(TrainUpToCommandTiming());
  ChannelPlatform &P = Platform();
  ASSERT_EQ(TrainCommandTiming(Host()), MrcStatus::Success);
  // The room below every phase and the smallest write data delay, before the shift.
  INT32            Expected[2] = {};
  Sim::LaneMargins Before[2][4][9];
  for (UINT8 Channel = 0; Channel < 2; ++Channel) {
    const MrcChannelOutput &Ch = Host().Output.Channels[Channel];
    INT32 Room = std::min({Ch.CommandGroups.Group3, Ch.CommandGroups.Group2, Ch.CommandGroups.Group1Half0}),
          Data = 1 << 20;
    for (UINT8 Rank = 0; Rank < 4; ++Rank) {
      if ((Ch.RankPresent >> Rank & 1) == 0) {
        continue;
      }
      Room = std::min({Room, INT32(Ch.ChipSelectPhase[Rank]), INT32(Ch.ChipSelectPhase2[Rank])});
      for (UINT8 Lane = 0; Lane < Host().Output.LaneCount; ++Lane) {
        const UINT32 K              = Lane + 9u * Rank;
        Data                        = std::min(Data, INT32(Ch.WriteW0[K]));
        Room                        = std::min({Room, INT32(Ch.WriteW0[K]), INT32(Ch.WriteW1[K]), INT32(Ch.ReadR0[K])});
        Before[Channel][Rank][Lane] = P.Model().Margins(Channel, Rank, Lane);
      }
    }
    Expected[Channel] = Data < 128 ? Data : Data - std::min(Room, Data - 128);
  }
  ASSERT_EQ(ShiftClockCommandStep(Host()), MrcStatus::Success);
  for (UINT8 Channel = 0; Channel < 2; ++Channel) {
    const MrcChannelOutput &Ch = Host().Output.Channels[Channel];
    if (Ch.State != MrcRecordState::Present) {
      continue;
    }
    INT32 Data = 1 << 20;
    for (UINT8 Rank = 0; Rank < 4; ++Rank) {
      if ((Ch.RankPresent >> Rank & 1) == 0) {
        continue;
      }
      EXPECT_TRUE(P.Model().Passes(Channel, Rank));
      for (UINT8 Lane = 0; Lane < Host().Output.LaneCount; ++Lane) {
        Data                       = std::min(Data, INT32(Ch.WriteW0[Lane + 9u * Rank]));
        const Sim::LaneMargins Now = P.Model().Margins(Channel, Rank, Lane);
        EXPECT_EQ(Now.ReadTiming, Before[Channel][Rank][Lane].ReadTiming);
        EXPECT_EQ(Now.WriteTiming, Before[Channel][Rank][Lane].WriteTiming);
      }
    }
    EXPECT_EQ(Data, Expected[Channel]) << "channel " << int(Channel);
  }
}

TEST_P(CommandTimingTest, TheCommandVoltageEndsAtItsCentre) {
  ASSERT_NO_FATAL_FAILURE(TrainUpToCommandTiming());
  ChannelPlatform &P = Platform();
  ASSERT_EQ(TrainCommandTiming(Host()), MrcStatus::Success);
  ASSERT_EQ(CenterCommandWithVref(Host()), MrcStatus::Success);
  for (UINT8 Channel = 0; Channel < 2; ++Channel) {
    if (Host().Output.Channels[Channel].State != MrcRecordState::Present) {
      continue;
    }
    const UINT32 Low    = Host().Output.DramType == MrcDramType::Ddr4 && Channel == 1 ? 7 : 0;
    const INT32 Voltage = static_cast<INT8>(static_cast<UINT8>(static_cast<UINT32>(P.Register(0x84)) >> Low << 1)) >> 1;
    if (Host().Output.DramType == MrcDramType::Ddr4 || Host().Output.ChannelMask != 3) {
      EXPECT_LE(std::abs(Voltage - P.Model().Hidden(Channel).Vc), 1) << "channel " << int(Channel);
    } else {
      // One generator serves both channels: it ends between their centres.
      const INT32 A = P.Model().Hidden(0).Vc, B = P.Model().Hidden(1).Vc;
      EXPECT_GE(Voltage, std::min(A, B) - 1) << "channel " << int(Channel);
      EXPECT_LE(Voltage, std::max(A, B) + 1) << "channel " << int(Channel);
    }
    for (UINT8 Rank = 0; Rank < 4; ++Rank) {
      if ((Host().Output.Channels[Channel].RankPresent >> Rank & 1) != 0) {
        EXPECT_TRUE(P.Model().Passes(Channel, Rank));
      }
    }
  }
}

TEST_P(CommandTimingTest, TheCommandWindowMeasurementReportsTheMarginsAndMovesNothing) {
  ASSERT_NO_FATAL_FAILURE(TrainUpToCommandTiming());
  ChannelPlatform &P = Platform();
  ASSERT_EQ(TrainCommandTiming(Host()), MrcStatus::Success);
  const UINT8 Valid = Host().Output.RankMask;
  MrcSelectRankOnChannels(Host(), Valid); // the caller selects the ranks the measurement moves
  const MrcCommandBounds Bounds = CommandMarginBounds(Host(), Valid);
  UINT32                 Clocks[2], Data[2];
  for (UINT8 Channel = 0; Channel < 2; ++Channel) {
    Clocks[Channel] = static_cast<UINT32>(P.Register(ClockRegister(Channel)));
    Data[Channel]   = static_cast<UINT32>(P.Register(LaneReadTiming::For(Channel, 0, 0)));
  }
  ASSERT_EQ(
      MeasureCommandWindow(Host(), Host().Output.ChannelMask, Valid, CommandGroup::Clock, Bounds, 1, false, false),
      MrcStatus::Success);
  for (UINT8 Channel = 0; Channel < 2; ++Channel) {
    const MrcChannelOutput &Ch = Host().Output.Channels[Channel];
    if (Ch.State != MrcRecordState::Present) {
      continue;
    }
    SCOPED_TRACE(testing::Message() << "channel " << int(Channel));
    EXPECT_EQ(P.Register(ClockRegister(Channel)), Clocks[Channel]);
    EXPECT_EQ(P.Register(LaneReadTiming::For(Channel, 0, 0)), Data[Channel]) << "the data timing is back too";
    // The model's window of the common clock offset, inside the bounds.
    INT32 First = 1000, Last = -1000;
    for (INT32 Offset = Bounds.Low[Channel]; Offset <= Bounds.High[Channel]; ++Offset) {
      UINT32 Word = Clocks[Channel];
      bool   In   = true;
      for (UINT8 Rank = 0; Rank < 4; ++Rank) {
        const INT32 Moved = static_cast<INT32>(Field(Clocks[Channel], 7 * Rank + 6, 7 * Rank)) + Offset;
        In                = In && ((Ch.RankPresent >> Rank & 1) == 0 || (Moved >= 0 && Moved <= 127));
        Word              = (Word & ~(0x7Fu << 7 * Rank)) | (static_cast<UINT32>(Moved & 0x7F) << 7 * Rank);
      }
      P.Model().Write(ClockRegister(Channel), 4, Word);
      bool Ok = In;
      for (UINT8 Rank = 0; Rank < 4 && Ok; ++Rank) {
        Ok = (Ch.RankPresent >> Rank & 1) == 0 || P.Model().CommandOk(Channel, Rank);
      }
      if (Ok && Offset <= 0 && First == 1000) {
        First = Offset;
      }
      if (Ok && Offset >= 0) {
        Last = Offset;
      }
      if (!Ok && Offset < 0) {
        First = 1000;
      }
      if (!Ok && Offset > 0 && Last >= 0) {
        break;
      }
    }
    P.Model().Write(ClockRegister(Channel), 4, Clocks[Channel]);
    const auto &Entry = Host().Output.Margins.Entry[static_cast<UINT32>(MarginClass::CommandTiming)];
    for (UINT8 Rank = 0; Rank < 4; ++Rank) {
      if ((Ch.RankPresent >> Rank & 1) != 0) {
        EXPECT_NEAR(static_cast<INT32>(Entry[Rank][Channel][0][0]), 10 * -First, 10) << "rank " << int(Rank);
        EXPECT_NEAR(static_cast<INT32>(Entry[Rank][Channel][0][1]), 10 * Last, 10) << "rank " << int(Rank);
      }
    }
  }
}

TEST_F(ChannelTest, ACommandWindowOfOneSettingReportsNoMargin) {
  ChannelPlatform &P = Make(TrainingBoard::Ddr3Unequal, 1);
  P.InitialiseDram();
  INT32 Kept[2];
  for (UINT8 Channel = 0; Channel < 2; ++Channel) {
    Kept[Channel] = static_cast<INT32>(Field(static_cast<UINT32>(P.Register(ClockRegister(Channel))), 6, 0));
  }
  // Channel 0 passes at clock offset +3 alone, channel 1 from +2 to +8.
  P.AfterEngineRun = [&](Sim::ChannelModel &Model) {
    UINT32 Failed = 0;
    for (UINT8 Channel = 0; Channel < 2; ++Channel) {
      const INT32 Offset =
          static_cast<INT32>(Field(static_cast<UINT32>(Model.Read(ClockRegister(Channel), 4)), 6, 0)) - Kept[Channel];
      const bool Passes = Channel == 0 ? Offset == 3 : Offset >= 2 && Offset <= 8;
      Failed |= Passes ? 0u : 1u << Channel;
    }
    Model.Write(0x4804, 4, (static_cast<UINT32>(Model.Read(0x4804, 4)) & ~3u) | Failed);
  };
  MrcSelectRankOnChannels(Host(), 1);
  const MrcCommandBounds Bounds{{-10, -10}, {10, 10}};
  MeasureCommandWindow(Host(), 3, 1, CommandGroup::Clock, Bounds, 1, false, false);
  const auto &Entry = Host().Output.Margins.Entry[static_cast<UINT32>(MarginClass::CommandTiming)][0];
  EXPECT_EQ(Entry[0][0][0], 0u);
  EXPECT_EQ(Entry[0][0][1], 0u);
  EXPECT_EQ(Entry[1][0][0], 20u);
  EXPECT_EQ(Entry[1][0][1], 80u);
  for (UINT8 Channel = 0; Channel < 2; ++Channel) {
    EXPECT_EQ(static_cast<INT32>(Field(static_cast<UINT32>(P.Register(ClockRegister(Channel))), 6, 0)), Kept[Channel]);
  }
}

/// Every 32-bit controller write while installed, as (offset, value); the writes still reach the model.
struct ControllerWriteLog {
  explicit ControllerWriteLog(MrcHostRecord &Host) : mTable(*Target(Host.Input.Services)) {
    Forward                     = Target(mTable.Platform.MmioWrite32);
    Current                     = this;
    mTable.Platform.MmioWrite32 = Record;
  }
  ~ControllerWriteLog() {
    mTable.Platform.MmioWrite32 = Forward;
    Current                     = nullptr;
  }
  /// The value of the first write to Offset, or -1 when there was none.
  INT64 First(UINT32 Offset) const {
    for (const auto &[At, Value] : Writes) {
      if (At == Offset) {
        return Value;
      }
    }
    return -1;
  }

  std::vector<std::pair<UINT32, UINT32>> Writes;

private:
  static VOID EFIAPI Record(UINT32 Address, UINT32 Value) {
    Current->Writes.emplace_back(Address - MchBar, Value);
    Current->Forward(Address, Value);
  }
  static inline ControllerWriteLog *Current = nullptr;
  MrcServiceTable                  &mTable;
  MrcMmioWrite32Fn                 *Forward = nullptr;
};

TEST_F(ChannelTest, TwoClockCommandRateStartsCommandGroupsOneAndTwoAt85) {
  // One channel at two clocks a command is enough to start both channels' groups there.
  for (UINT16 Rate : {1, 2, 3}) {
    SCOPED_TRACE(Rate);
    ChannelPlatform &P = Make(TrainingBoard::Ddr3Unequal, 1);
    MrcProgramTimingRegisters(Host());
    P.InitialiseDram();
    const UINT32 Profile                                   = static_cast<UINT32>(Host().Input.Policy.Profile);
    Host().Output.Channels[0].Timings[Profile].CommandRate = 1;
    Host().Output.Channels[1].Timings[Profile].CommandRate = Rate;
    const UINT32       Start                               = Rate == 2 ? 85 : 64;
    ControllerWriteLog Log(Host());
    TrainCommandTiming(Host());
    for (UINT8 Channel = 0; Channel < 2; ++Channel) {
      SCOPED_TRACE(testing::Message() << "channel " << int(Channel));
      EXPECT_EQ(Log.First(0x1408 + 0x100 * Channel), Start * 0x81) << "group 1";
      EXPECT_EQ(Log.First(0x1A08 + 0x100 * Channel), Start * 0x81) << "group 2";
      EXPECT_EQ(Log.First(0x1C18 + 0x100 * Channel) & 0x7F, 64) << "rank 0's chip select";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, CommandTimingTest,
                         testing::Values(BoardSeed{TrainingBoard::Ddr3Unequal, 1},
                                         BoardSeed{TrainingBoard::Ddr3Unequal, 2},
                                         BoardSeed{TrainingBoard::Ddr3Unequal, 3}, BoardSeed{TrainingBoard::F, 1},
                                         BoardSeed{TrainingBoard::F, 2}, BoardSeed{TrainingBoard::Ddr4Channel1, 3}));

// --- Turnarounds ------------------------------------------------------------------------------------------------

/// A turnaround field the step sweeps: its register (channel 0), low bit and width, where its sweep starts below
/// the largest current value, and which rank pairs the DRAM checks it between.
enum class Pair { Any, SameDimm, OtherDimm };
struct SweptField {
  UINT32 Register, Low, Bits;
  bool   Ddr4Only; // on the other types these bits follow the field below them
  INT32  Below;    // the sweep starts this far below the largest value; -1: at 4 unless the largest is above 5
  Pair   Between;
};
constexpr SweptField SweptFields[] = {
    {0x4014, 0, 7, false, 1, Pair::Any},         {0x4010, 0, 6, false, 1, Pair::Any},
    {0x4014, 8, 6, true, 1, Pair::Any},          {0x4010, 8, 6, true, 1, Pair::Any},
    {0x400C, 24, 6, false, 0, Pair::OtherDimm},  {0x4018, 24, 6, false, 1, Pair::OtherDimm},
    {0x4014, 24, 6, false, -1, Pair::OtherDimm}, {0x4010, 24, 6, false, 1, Pair::OtherDimm},
    {0x400C, 16, 6, false, 0, Pair::SameDimm},   {0x4018, 16, 6, false, 1, Pair::SameDimm},
    {0x4014, 16, 6, false, -1, Pair::SameDimm},  {0x4010, 16, 6, false, 1, Pair::SameDimm},
};

class TurnaroundTest : public CommandTimingTest {};

TEST_P(TurnaroundTest, FieldsWithRoomEndOneLowerTheOthersStayAndNoneGrows) {
  ASSERT_NO_FATAL_FAILURE(TrainUpToCommandTiming());
  ChannelPlatform &P                                 = Platform();
  UINT32           Before[2][std::size(SweptFields)] = {}, Control[2] = {};
  for (UINT8 Channel = 0; Channel < 2; ++Channel) {
    Control[Channel] = static_cast<UINT32>(P.Register(0x403C + 0x400 * Channel));
    for (UINT32 I = 0; I < std::size(SweptFields); ++I) {
      Before[Channel][I] = Field(static_cast<UINT32>(P.Register(SweptFields[I].Register + 0x400 * Channel)),
                                 SweptFields[I].Low + SweptFields[I].Bits - 1, SweptFields[I].Low);
    }
  }
  bool TwoDimms = false, TwoRanks = false;
  for (const MrcChannelOutput &Ch : Host().Output.Channels) {
    TwoDimms = TwoDimms || Ch.DimmCount == 2;
    TwoRanks = TwoRanks || (Ch.RankPresent & 3) == 3 || (Ch.RankPresent & 12) == 12;
  }
  ASSERT_EQ(OptimizeTurnarounds(Host()), MrcStatus::Success);
  for (UINT8 Channel = 0; Channel < 2; ++Channel) {
    const MrcChannelOutput &Ch = Host().Output.Channels[Channel];
    if (Ch.State != MrcRecordState::Present) {
      continue;
    }
    EXPECT_EQ(P.Register(0x403C + 0x400 * Channel), Control[Channel]) << "0x403C is as before";
    for (UINT32 I = 0; I < std::size(SweptFields); ++I) {
      const SweptField &F = SweptFields[I];
      const UINT32      After =
          Field(static_cast<UINT32>(P.Register(F.Register + 0x400 * Channel)), F.Low + F.Bits - 1, F.Low);
      const INT32 Least = P.Model().TurnaroundMinimum(Channel, F.Register, F.Low);
      SCOPED_TRACE(testing::Message() << "channel " << int(Channel) << " field " << std::hex << F.Register << "/"
                                      << std::dec << F.Low << " from " << Before[Channel][I] << " least " << Least);
      EXPECT_LE(After, Before[Channel][I]) << "no field grows";
      // Only a field that this channel's DRAM checks, and that the step sweeps on its own, has a sure outcome.
      const bool Own   = !F.Ddr4Only || Host().Output.DramType == MrcDramType::Ddr4;
      const bool Swept = Own && (F.Between != Pair::OtherDimm || TwoDimms) && (F.Between != Pair::SameDimm || TwoRanks);
      const bool Checked = F.Between == Pair::Any || (F.Between == Pair::OtherDimm && Ch.DimmCount == 2) ||
                           (F.Between == Pair::SameDimm && ((Ch.RankPresent & 3) == 3 || (Ch.RankPresent & 12) == 12));
      if (!Own || !Checked) {
        continue;
      }
      const INT32 Largest = static_cast<INT32>(std::max(Before[0][I], Before[1][I]));
      const INT32 Start   = F.Below < 0 ? (Largest > 5 ? Largest - 1 : 4) : Largest - F.Below;
      const INT32 Room    = static_cast<INT32>(Before[Channel][I]) - 1;
      if (Swept && Least == Room && Start <= Room) {
        EXPECT_EQ(static_cast<INT32>(After), Room) << "a field with room ends one lower";
      } else {
        EXPECT_EQ(After, Before[Channel][I]) << "the others stay";
      }
    }
    for (UINT8 Rank = 0; Rank < 4; ++Rank) {
      if ((Host().Output.Channels[Channel].RankPresent >> Rank & 1) != 0) {
        EXPECT_TRUE(P.Model().Passes(Channel, Rank)) << "rank " << int(Rank);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, TurnaroundTest,
                         testing::Values(BoardSeed{TrainingBoard::Ddr3Unequal, 1}, BoardSeed{TrainingBoard::F, 2},
                                         BoardSeed{TrainingBoard::Ddr4Channel1, 3}));

TEST_F(ChannelTest, ReceiveWindowsFollowTheSpreadOfTheReceiveEnableDelays) {
  struct Case {
    UINT16 Delays[2]; // ranks 0 and 1 of lane 0
    UINT16 BitTimePs;
    INT32  Start;
    UINT32 Length;
  };
  // e = 80000 / bit time; start = ((lowest - max(e, 128)) >> 6) - 1 within -4..6; length = highest / 64 + 1 - start
  // within 0..7.
  constexpr Case Cases[] = {
      {{300, 420}, 416, 0, 7}, {{100, 200}, 416, -3, 7}, {{700, 705}, 625, 6, 6}, {{0xFFF0, 40}, 416, -4, 5}};
  for (const Case &C : Cases) {
    ChannelPlatform &P = Make(TrainingBoard::Ddr3Unequal, 1);
    SCOPED_TRACE(testing::Message() << C.Delays[0] << "/" << C.Delays[1] << " at " << C.BitTimePs << " ps");
    Host().Output.UnitIntervalPs        = C.BitTimePs;
    Host().Output.Channels[0].ReadR0[0] = C.Delays[0];
    Host().Output.Channels[0].ReadR0[9] = C.Delays[1];
    P.Sequencer().Channels[0].Lane6C[0] = 0xF0000123;
    ProgramRxOdtSampWindows(Host());
    const UINT32 Word  = static_cast<UINT32>(P.Register(LaneControl6C::For(0, 0)));
    const UINT32 Image = P.Sequencer().Channels[0].Lane6C[0];
    EXPECT_EQ(Word, Image) << "the image follows";
    EXPECT_EQ(static_cast<INT32>(Field(Word, 17, 14) << 28) >> 28, C.Start);
    EXPECT_EQ(static_cast<INT32>(Field(Word, 24, 21) << 28) >> 28, C.Start);
    EXPECT_EQ(Field(Word, 20, 18), C.Length);
    EXPECT_EQ(Field(Word, 27, 25), C.Length);
    EXPECT_EQ(Word & 0xF0003FFF, 0xF0000123u) << "the other bits stay";
  }
}

// --- LPDDR3 command/address training ---------------------------------------------------------------------------

/// The board's LPDDR3 wiring tables: lanes 0-3 are command half 0 and 4-7 half 1; the upper two bytes of each
/// x32 device echo nothing. The clocks of both halves start in the middle of their field, and the DRAM is out of
/// reset with its clock running, as the initialisation before command training leaves it.
void WireLpddr3Board(ChannelPlatform &P) {
  MrcHostRecord &H = P.Host();
  MrcDramResetSequence(H);
  for (UINT8 Channel = 0; Channel < 2; ++Channel) {
    MrcChannelInput &In = H.Input.Channels[Channel];
    for (UINT8 Lane = 0; Lane < 8; ++Lane) {
      In.Lpddr3DqsByteMap[Lane] = Lane % 4 > 1 ? 2 : 0;
    }
    In.Lpddr3DqByteMap.HalfLanes[0] = In.Lpddr3DqByteMap.HalfMasks[0] = 0x0F;
    In.Lpddr3DqByteMap.HalfLanes[1] = In.Lpddr3DqByteMap.HalfMasks[1] = 0xF0;
    if (H.Output.Channels[Channel].State == MrcRecordState::Present) {
      H.Output.Channels[Channel].ClockPhase[0] = H.Output.Channels[Channel].ClockPhase[1] = 64;
      McRegWrite32(H, ClockRegister(Channel), 64 | 64 << 7);
    }
  }
}

class Lpddr3CaTest : public ChannelTest {};

TEST_F(Lpddr3CaTest, FeedbackTrainingCentresChipSelectsAndHalvesAndLearnsTheWiring) {
  for (UINT64 Seed : Seeds) {
    SCOPED_TRACE(Seed);
    ChannelPlatform &P = Make(TrainingBoard::Lpddr3LowPower, Seed);
    WireLpddr3Board(P);
    ASSERT_EQ(TrainEarlyCommand(Host()), MrcStatus::Success);
    EXPECT_EQ(Host().Output.Lpddr3ModeRegistersDone, 1);
    for (UINT8 Channel = 0; Channel < 2; ++Channel) {
      const MrcChannelOutput &Ch = Host().Output.Channels[Channel];
      if (Ch.State != MrcRecordState::Present) {
        continue;
      }
      SCOPED_TRACE(testing::Message() << "channel " << int(Channel));
      const UINT8 *Map = Host().Input.Channels[Channel].Lpddr3CaFeedbackMap;
      for (UINT8 Lane : {0, 1, 4, 5}) {
        for (UINT8 Dq = 0; Dq < 8; ++Dq) {
          EXPECT_EQ(Map[8 * Lane + Dq], P.Model().Hidden(Channel).Wiring[Lane][Dq]) << "lane " << int(Lane);
        }
      }
      // Through the learnt map a mode-register read comes back as the DRAM holds it.
      UINT8 Result[4] = {};
      ASSERT_EQ(Lpddr3ModeRegisterWrite(Host(), Channel, 0, 5, 0xA5, false, false), MrcStatus::Success);
      ASSERT_EQ(Lpddr3ModeRegisterRead(Host(), Channel, 0, 5, Result), MrcStatus::Success);
      EXPECT_EQ(Result[0], 0xA5);
      for (UINT8 Rank = 0; Rank < 4; ++Rank) {
        if ((Ch.RankPresent >> Rank & 1) == 0) {
          continue;
        }
        const UINT32 ChipSelect = 0x1C18 + 0x100 * Channel;
        const Window Cs =
            ProbeWindow(P, ChipSelect, 7 * Rank, 1, true, [&] { return P.Model().ChipSelectOk(Channel, Rank); });
        const INT32 Ctl =
            static_cast<INT32>(Field(static_cast<UINT32>(P.Register(ChipSelect)), 7 * Rank + 6, 7 * Rank));
        EXPECT_LE(CircularDistance(Ctl, Cs.Middle), 2) << "chip select " << Ctl << " window " << Cs.Middle;
        // Each half's two command groups move together.
        struct HalfFields {
          UINT32 RegisterA, LowA, RegisterB, LowB;
        };
        const HalfFields Halves[2] = {{0x1208, 0, 0x1A08, 0}, {0x1408, 0, 0x1A08, 7}};
        for (UINT8 Half = 0; Half < 2; ++Half) {
          const HalfFields F = Halves[Half];
          const UINT32     A = F.RegisterA + 0x100 * Channel, B = F.RegisterB + 0x100 * Channel;
          const UINT32     SavedA = static_cast<UINT32>(P.Register(A)), SavedB = static_cast<UINT32>(P.Register(B));
          const INT32      Now = static_cast<INT32>(Field(SavedA, F.LowA + 6, F.LowA));
          EXPECT_EQ(Now, static_cast<INT32>(Field(SavedB, F.LowB + 6, F.LowB)));
          const Window W = ProbeWith(
              1, false,
              [&](INT32 V) {
                P.Model().Write(A, 4, (SavedA & ~(0x7Fu << F.LowA)) | static_cast<UINT32>(V) << F.LowA);
                const UINT32 NowB = static_cast<UINT32>(P.Register(B));
                P.Model().Write(B, 4, (NowB & ~(0x7Fu << F.LowB)) | static_cast<UINT32>(V) << F.LowB);
              },
              [&] { return P.Model().CaOk(Channel, Rank, Half); });
          P.Model().Write(A, 4, SavedA);
          P.Model().Write(B, 4, SavedB);
          EXPECT_LE(std::abs(Now - W.Middle), 2) << "half " << int(Half) << " window " << W.Middle;
        }
      }
    }
    // Every entry into command/address training is left again before the next one.
    bool Inside[2][4] = {};
    for (const auto &Write : P.Model().ModeRegisterLog()) {
      if (Write.Register == 41 || Write.Register == 48) {
        EXPECT_FALSE(Inside[Write.Channel][Write.Rank]);
        EXPECT_EQ(Write.Value, Write.Register == 41 ? 0xA4u : 0xC0u);
        Inside[Write.Channel][Write.Rank] = true;
      } else if (Write.Register == 42) {
        EXPECT_TRUE(Inside[Write.Channel][Write.Rank]);
        EXPECT_EQ(Write.Value, 0xA8u);
        Inside[Write.Channel][Write.Rank] = false;
      }
    }
    for (auto &Channel : Inside) {
      for (bool In : Channel) {
        EXPECT_FALSE(In);
      }
    }
  }
}

TEST_F(Lpddr3CaTest, ACommandRegisterThatNeverFinishesEndsTraining) {
  Sim::ChannelFaults Faults;
  Faults.MrwStuck    = true;
  ChannelPlatform &P = Make(TrainingBoard::Lpddr3LowPower, 1, Faults);
  WireLpddr3Board(P);
  EXPECT_EQ(TrainEarlyCommand(Host()), MrcStatus::HandshakeTimeout);
  EXPECT_EQ(Host().Output.Lpddr3ModeRegistersDone, 0);
}

TEST_F(Lpddr3CaTest, CommandMarginsAreTheFirstFailingOffsetsAndTheWholeReachWithoutAFailure) {
  ChannelPlatform &P = Make(TrainingBoard::Lpddr3LowPower, 1);
  WireLpddr3Board(P);
  // Channel 0 fails five steps away from its trained clock on either side; channel 1 never fails.
  P.AfterEngineRun = [&](Sim::ChannelModel &Model) {
    const INT32  Offset = static_cast<INT32>(Field(static_cast<UINT32>(Model.Read(ClockRegister(0), 4)), 6, 0)) - 64;
    const UINT32 Status = static_cast<UINT32>(Model.Read(0x4804, 4)) & ~3u;
    Model.Write(0x4804, 4, Status | (std::abs(Offset) >= 5 ? 1u : 0u));
  };
  MrcSelectRankOnChannels(Host(), 1);
  MeasureCommandMargins(Host(), 3, 1);
  const auto &Entry = Host().Output.Margins.Entry[static_cast<UINT32>(MarginClass::CommandTiming)][0];
  EXPECT_EQ(Entry[0][0][0], 50u);
  EXPECT_EQ(Entry[0][0][1], 50u);
  EXPECT_EQ(Entry[1][0][0], 320u);
  EXPECT_EQ(Entry[1][0][1], 320u);
  EXPECT_EQ(Field(static_cast<UINT32>(P.Register(ClockRegister(0))), 6, 0), 64u) << "the clock is back";
}

TEST(Lpddr3CaPatterns, RotationWrapsBitTwentyThreeToBitZero) {
  EXPECT_EQ(RotateLeft24(0x800000), 0x000001u);
  EXPECT_EQ(RotateLeft24(0x400001), 0x800002u);
  EXPECT_EQ(RotateLeft24(0xFFFFFF), 0xFFFFFFu);
}

} // namespace
} // namespace MrcTest

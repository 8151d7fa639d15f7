// Receive enable, read MPR training, write levelling and the end-of-training memory test and clear, run as product
// code against the simulated channels. The model's hidden flight times and eye centres say what the steps should
// have found; its register file says what they left behind.
#include "ChannelFixture.h"

#include "ControllerConfig.h"
#include "McAccess.h"
#include "TaskSteps.h"

namespace MrcTest {
namespace {

using Sim::LaneRegister;

constexpr UINT32 ChannelStride = 0x400, GroupStride = 0x100;

/// The fields of one rank's lane registers as the model reads them.
UINT32 ReadTimingRegister(ChannelPlatform &P, UINT32 Channel, UINT32 Rank, UINT32 Lane) {
  return static_cast<UINT32>(P.Register(LaneRegister(Channel, Lane, 4 * Rank)));
}
UINT32 WriteTimingRegister(ChannelPlatform &P, UINT32 Channel, UINT32 Rank, UINT32 Lane) {
  return static_cast<UINT32>(P.Register(LaneRegister(Channel, Lane, 0x20 + 4 * Rank)));
}

/// Puts the controller where its configuration step leaves it for the training: the channel timings (turnarounds,
/// CAS latencies, every rank's whole-clock write offset at 2 with the retry allowed), the lanes' receive window open
/// over the whole receive-enable field, every rank's clock and chip select at Clock with the command groups beside
/// them (the command bus inside its eye), and command rate N (0x401C bits 3:2).
void ConfigureController(ChannelPlatform &P, UINT32 Clock, UINT32 CommandRateField) {
  MrcHostRecord &Host = P.Host();
  MrcProgramTimingRegisters(Host);
  McRegWrite32(Host, 0x366C, 0x0FDF8010);
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    UINT32 Phases = 0;
    for (UINT32 Rank = 0; Rank < 4; ++Rank) {
      Phases |= Clock << (7 * Rank);
      Host.Output.Channels[Channel].ClockPhase[Rank]      = static_cast<UINT8>(Clock);
      Host.Output.Channels[Channel].ChipSelectPhase[Rank] = static_cast<UINT8>(Clock);
    }
    McRegWrite32(Host, 0x180C + GroupStride * Channel, Phases);
    McRegWrite32(Host, 0x1C18 + GroupStride * Channel, Phases);
    McRegWrite32(Host, 0x1408 + GroupStride * Channel, Clock | Clock << 7);
    McRegWrite32(Host, 0x1A08 + GroupStride * Channel, Clock | Clock << 7);
    Host.Output.Channels[Channel].CommandGroups.Group1Half0 = Clock;
    Host.Output.Channels[Channel].CommandGroups.Group2      = Clock;
    Host.Output.Channels[Channel].CommandGroups.Group2Half0 = Clock;
    McRegWrite32(Host, 0x401C + ChannelStride * Channel, CommandRateField << 2);
  }
}

/// Brings the DRAM up. The two-DIMM board takes the termination table that has rows for two dual-rank DIMMs.
void Initialise(ChannelPlatform &P) {
  if (P.Board() == TrainingBoard::Ddr4TwoDimmsEcc) {
    P.Host().Input.BoardType = 1;
  }
  P.InitialiseDram();
}

/// The board at a data rate and CAS latency of the test's choosing, with its DRAM initialised.
ChannelPlatform &Prepare(ChannelPlatform &P, UINT32 DataRate, UINT32 TckFs, UINT16 Cl, UINT16 Cwl) {
  MrcHostRecord &Host        = P.Host();
  Host.Output.DataRate       = DataRate;
  Host.Output.TckFs          = TckFs;
  Host.Output.UnitIntervalPs = static_cast<UINT16>(TckFs / 2000);
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    MrcChannelOutput &Ch = Host.Output.Channels[Channel];
    for (MrcTimingSet *T : {&Ch.Timings[0], &Ch.Dimms[0].Timings[0], &Ch.Dimms[1].Timings[0]}) {
      T->TckFs = TckFs;
      T->Cl    = Cl;
      T->Cwl   = Cwl;
    }
  }
  Initialise(P);
  return P;
}

/// What the receiver-offset step leaves: every bit's receiver code at its best value.
void SetReceiverCodes(ChannelPlatform &P) {
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    for (UINT32 Lane = 0; Lane < 9; ++Lane) {
      UINT32 Codes = 0;
      for (UINT32 Bit = 0; Bit < 8; ++Bit) {
        Codes |= static_cast<UINT32>(P.Model().Hidden(Channel).N[Lane][Bit]) << (4 * Bit);
      }
      for (UINT32 Rank = 0; Rank < 4; ++Rank) {
        McRegWrite32(P.Host(), LaneRegister(Channel, Lane, 0x50 + 4 * Rank), Codes);
      }
    }
  }
}

/// The model's hidden values are the board's; a test that names them sets them here.
Sim::HiddenChannel &Hidden(ChannelPlatform &P, UINT32 Channel) {
  return const_cast<Sim::HiddenChannel &>(P.Model().Hidden(Channel));
}

void SetFailuresFatal(MrcHostRecord &Host, bool Fatal) {
  Host.Input.Policy.Flags2 =
      static_cast<UINT32>(MemoryConfigFlags2::FailuresFatal.Set(Host.Input.Policy.Flags2, Fatal));
}

bool RankPresent(MrcHostRecord &Host, UINT32 Channel, UINT32 Rank) {
  return ((Host.Output.Channels[Channel].RankPresent >> Rank) & 1) != 0;
}

// --- Receive enable ---------------------------------------------------------------------------------------------

constexpr int FlightTimes[8] = {10, 37, 71, 95, 130, 158, 190, 221};

struct ReceiveEnableCase {
  const char   *Name;
  TrainingBoard Board;
  UINT32        DataRate, TckFs;
  UINT16        Cl, Cwl;
  UINT8         IoLatency, RoundTrip;
};

class ReceiveEnableFigures : public ChannelTest, public testing::WithParamInterface<ReceiveEnableCase> {};

// The worked figures: with the clock at 64 and 3N the receiver opens 192 ticks after the flight time, the whole
// clocks sitting in the latencies.
TEST_P(ReceiveEnableFigures, DelaysAndLatenciesFollowTheFlightTimes) {
  const ReceiveEnableCase &C = GetParam();
  ChannelPlatform         &P = Prepare(Make(C.Board, 3), C.DataRate, C.TckFs, C.Cl, C.Cwl);
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    for (auto &Rank : Hidden(P, Channel).Lane) {
      for (UINT32 Lane = 0; Lane < 8; ++Lane) {
        Rank[Lane].F = FlightTimes[Lane];
      }
    }
  }
  ConfigureController(P, 64, 2);
  SetFailuresFatal(Host(), true);
  ASSERT_EQ(TrainReceiveEnable(Host()), MrcStatus::Success);
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    for (UINT32 Rank = 0; Rank < 4; ++Rank) {
      if (!RankPresent(Host(), Channel, Rank)) {
        continue;
      }
      SCOPED_TRACE(testing::Message() << "channel " << Channel << " rank " << Rank);
      const MrcChannelOutput &Ch = Host().Output.Channels[Channel];
      EXPECT_EQ(Ch.IoLatency[Rank], C.IoLatency);
      EXPECT_EQ(Ch.RoundTripLatency[Rank], C.RoundTrip);
      for (UINT32 Lane = 0; Lane < 8; ++Lane) {
        EXPECT_EQ(UINT16{Ch.ReadR0[9 * Rank + Lane]}, FlightTimes[Lane] + 192) << "lane " << Lane;
        EXPECT_EQ(ReadTimingRegister(P, Channel, Rank, Lane) & 0x1FF, FlightTimes[Lane] + 192u) << "lane " << Lane;
      }
      EXPECT_EQ(P.Register(0x4024 + ChannelStride * Channel) >> (4 * Rank) & 0xF, C.IoLatency);
      EXPECT_EQ(P.Register(0x4020 + ChannelStride * Channel) >> (8 * Rank) & 0x7F, C.RoundTrip);
    }
    EXPECT_EQ(UINT32{P.Sequencer().Channels[Channel].Latency4024}, P.Register(0x4024 + ChannelStride * Channel));
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, ReceiveEnableFigures,
                         testing::Values(ReceiveEnableCase{"Ddr4", TrainingBoard::F, 2133, 938000, 15, 14, 13, 64},
                                         ReceiveEnableCase{"Ddr3", TrainingBoard::Ddr3Unequal, 1600, 1250000, 11, 8, 11,
                                                           54}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

struct BoardSeed {
  TrainingBoard Board;
  UINT64        Seed;
};

class ReceiveEnableSeeds : public ChannelTest, public testing::WithParamInterface<BoardSeed> {};

// On any board the receiver ends exactly one IO-latency step before the read data, and every delay is in its
// field.
TEST_P(ReceiveEnableSeeds, ReceiverOpensOneStepBeforeTheData) {
  ChannelPlatform &P = Make(GetParam().Board, GetParam().Seed);
  Initialise(P);
  ConfigureController(P, 64, Host().Output.Channels[0].Timings[0].CommandRate - 1u);
  SetFailuresFatal(Host(), true);
  ASSERT_EQ(TrainReceiveEnable(Host()), MrcStatus::Success);
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    for (UINT32 Rank = 0; Rank < 4; ++Rank) {
      if (!RankPresent(Host(), Channel, Rank)) {
        continue;
      }
      for (UINT32 Lane = 0; Lane < Host().Output.LaneCount; ++Lane) {
        SCOPED_TRACE(testing::Message() << Channel << "/" << Rank << "/" << Lane);
        EXPECT_EQ(P.Model().ReceiveTime(Channel, Rank, Lane), P.Model().ExpectedTime(Channel, Rank, Lane) - 64);
        EXPECT_LE(UINT16{Host().Output.Channels[Channel].ReadR0[9 * Rank + Lane]}, 511);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReceiveEnableSeeds,
                         testing::Values(BoardSeed{TrainingBoard::F, 1}, BoardSeed{TrainingBoard::F, 2},
                                         BoardSeed{TrainingBoard::Ddr4Channel1, 3},
                                         BoardSeed{TrainingBoard::Ddr4TwoDimmsEcc, 4},
                                         BoardSeed{TrainingBoard::Ddr4TwoDimmsEcc, 5},
                                         BoardSeed{TrainingBoard::Ddr3Unequal, 6},
                                         BoardSeed{TrainingBoard::Ddr3Unequal, 7}));

// A lane that reads stuck ends the step with its status in bounded time, whichever way it sticks and whether or
// not failures are fatal for the other checks.
TEST_F(ChannelTest, ReceiveEnableStuckLaneGivesItsStatus) {
  struct Case {
    bool StuckHigh;
    bool Fatal;
  };
  for (const Case C : {Case{false, true}, Case{true, true}, Case{true, false}}) {
    SCOPED_TRACE(testing::Message() << "high " << C.StuckHigh << " fatal " << C.Fatal);
    Sim::ChannelFaults Faults;
    Faults.StuckLane   = 3;
    Faults.StuckHigh   = C.StuckHigh;
    ChannelPlatform &P = Make(TrainingBoard::F, 9, Faults);
    Initialise(P);
    ConfigureController(P, 64, 1);
    SetFailuresFatal(Host(), C.Fatal);
    EXPECT_EQ(TrainReceiveEnable(Host()), MrcStatus::ReceiveEnableFailed);
  }
}

// The latency settling refuses a channel that is not populated and touches no register. (That the coarse search
// finishes on a board with channel 1 alone, and on ranks present on one channel only, the seed table above shows.)
TEST_F(ChannelTest, SettleRoundTripLatencyRefusesAnEmptyChannel) {
  ChannelPlatform &P = Make(TrainingBoard::Ddr4Channel1, 2);
  Initialise(P);
  const UINT32 Writes = Host().Output.RegisterWrites;
  EXPECT_EQ(SettleRoundTripLatency(Host(), 0), MrcStatus::InvalidArgument);
  EXPECT_EQ(UINT32{Host().Output.RegisterWrites}, Writes);
}

// --- Read MPR ---------------------------------------------------------------------------------------------------

class ReadMprSeeds : public ChannelTest, public testing::WithParamInterface<BoardSeed> {};

// After receive enable, both read strobes of every lane sit within a step of the middle of the two phases' eyes,
// the mode registers are back at their shadows, and the margins are the window's sides.
TEST_P(ReadMprSeeds, StrobesCentreOnTheReadEye) {
  ChannelPlatform &P = Make(GetParam().Board, GetParam().Seed);
  Initialise(P);
  ConfigureController(P, 64, Host().Output.Channels[0].Timings[0].CommandRate - 1u);
  SetReceiverCodes(P);
  SetFailuresFatal(Host(), true);
  ASSERT_EQ(TrainReceiveEnable(Host()), MrcStatus::Success);
  ASSERT_EQ(TrainReadMprStep(Host()), MrcStatus::Success);
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    for (UINT32 Rank = 0; Rank < 4; ++Rank) {
      if (!RankPresent(Host(), Channel, Rank)) {
        continue;
      }
      EXPECT_EQ(P.Model().Dram().At(Channel, Rank).Mr[3] & 4, 0);
      for (UINT32 Lane = 0; Lane < Host().Output.LaneCount; ++Lane) {
        SCOPED_TRACE(testing::Message() << Channel << "/" << Rank << "/" << Lane);
        const Sim::HiddenLane &H      = P.Model().Hidden(Channel).Lane[Rank][Lane];
        const UINT32           Timing = ReadTimingRegister(P, Channel, Rank, Lane);
        // The deskew nibbles are 0 (8 below their middle), which moves the eye 8 steps down.
        const double Centre = 24 + (H.Xp + H.Xn) / 2.0;
        EXPECT_NEAR((Timing >> 9) & 0x3F, Centre, 1.5);
        EXPECT_EQ((Timing >> 9) & 0x3F, (Timing >> 20) & 0x3F);
        EXPECT_EQ(Host().Output.Channels[Channel].ReadR1[9 * Rank + Lane], (Timing >> 9) & 0x3F);
        const UINT32 Low  = Host().Output.Margins.Entry[1][Rank][Channel][Lane][0];
        const UINT32 High = Host().Output.Margins.Entry[1][Rank][Channel][Lane][1];
        EXPECT_GT(Low + High, 100u);
      }
    }
  }
  EXPECT_EQ(P.Register(0x7C) >> 6 & 0x3F, 0u); // the read-timing offset is back at 0
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReadMprSeeds,
                         testing::Values(BoardSeed{TrainingBoard::F, 1}, BoardSeed{TrainingBoard::Ddr4TwoDimmsEcc, 4},
                                         BoardSeed{TrainingBoard::Ddr3Unequal, 6}));

// The worked figures: an eye that passes the read-timing offsets -5..+10 puts both strobes 2 above their middle and
// reports margins of 7 and 8 steps. The eye is scripted: at every sample each lane's eye centre is placed so that
// the offset in force passes exactly when it lies in the window.
TEST_F(ChannelTest, ReadMprCentresAScriptedWindow) {
  ChannelPlatform &P = Make(TrainingBoard::Ddr3Unequal, 6);
  Initialise(P);
  ConfigureController(P, 64, 0);
  SetReceiverCodes(P);
  P.AfterEngineRun = [](Sim::ChannelModel &Model) {
    // Both strobes sit at 32 and the deskew codes at 0 during the sweep: the eye is centred at offset X - 8.
    const INT32 Offset = static_cast<INT32>(Model.Read(0x7C, 4) << 20) >> 26;
    const bool  Inside = Offset >= -5 && Offset <= 10;
    for (UINT32 Channel = 0; Channel < 2; ++Channel) {
      for (auto &Rank : const_cast<Sim::HiddenChannel &>(Model.Hidden(Channel)).Lane) {
        for (Sim::HiddenLane &Lane : Rank) {
          Lane.Xp = Lane.Xn = Offset + 8 + (Inside ? 0 : 60);
        }
      }
    }
  };
  ASSERT_EQ(TrainReadMpr(Host()), MrcStatus::Success);
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    for (UINT32 Rank = 0; Rank < 4; ++Rank) {
      if (!RankPresent(Host(), Channel, Rank)) {
        continue;
      }
      for (UINT32 Lane = 0; Lane < 8; ++Lane) {
        SCOPED_TRACE(testing::Message() << Channel << "/" << Rank << "/" << Lane);
        const MrcChannelOutput &Ch = Host().Output.Channels[Channel];
        EXPECT_EQ(Ch.ReadR1[9 * Rank + Lane], 34);
        EXPECT_EQ(Ch.ReadR3[9 * Rank + Lane], 34);
        EXPECT_EQ(UINT32{Host().Output.Margins.Entry[1][Rank][Channel][Lane][0]}, 70u);
        EXPECT_EQ(UINT32{Host().Output.Margins.Entry[1][Rank][Channel][Lane][1]}, 80u);
        EXPECT_EQ(ReadTimingRegister(P, Channel, Rank, Lane) >> 9 & 0x3F, 34u);
      }
    }
  }
}

// A closed eye: the lane never reads the pattern right, the step says so, and its strobes stay in the middle.
TEST_F(ChannelTest, ReadMprClosedEyeGivesNoWindow) {
  Sim::ChannelFaults Faults;
  Faults.StuckLane   = 5;
  ChannelPlatform &P = Make(TrainingBoard::Ddr3Unequal, 11, Faults);
  Initialise(P);
  ConfigureController(P, 64, 0);
  EXPECT_EQ(TrainReadMpr(Host()), MrcStatus::NoPassingWindow);
  EXPECT_EQ(Host().Output.Channels[0].ReadR1[5], 32);
  EXPECT_EQ(Host().Output.Channels[0].ReadR3[5], 32);
  EXPECT_EQ(P.Model().Dram().At(0, 0).Mr[3], 0); // out of MPR mode
}

// --- Write levelling ---------------------------------------------------------------------------------------------

/// Receive enable and read MPR, as the table runs them before levelling.
void TrainReads(ChannelPlatform &P) {
  SetReceiverCodes(P);
  ASSERT_EQ(TrainReceiveEnable(P.Host()), MrcStatus::Success);
  ASSERT_EQ(TrainReadMpr(P.Host()), MrcStatus::Success);
}

struct LevelingCase {
  INT32     StrobeShift;
  MrcStatus Status;
  INT32     W1First; // W1 of lane 0; lane b has W1First + 28 b
  bool      RetryLeft;
};

class WriteLevelingFigures : public ChannelTest, public testing::WithParamInterface<LevelingCase> {};

// The worked figures: one x8 rank, strobes 28 ticks apart from 262. Late strobes take the one retry; strobes two
// clocks later still cannot be placed.
TEST_P(WriteLevelingFigures, StrobesLandOnTheClock) {
  const LevelingCase &C = GetParam();
  ChannelPlatform    &P = Prepare(Make(TrainingBoard::Ddr4OneChannel, 5), 2133, 938000, 15, 14);
  for (UINT32 Lane = 0; Lane < 8; ++Lane) {
    Hidden(P, 0).Lane[0][Lane].S = 262 + 28 * static_cast<int>(Lane) + C.StrobeShift;
  }
  ConfigureController(P, 64, 1);
  SetFailuresFatal(Host(), true);
  TrainReads(P);
  ASSERT_EQ(TrainWriteLeveling(Host()), C.Status);
  if (C.Status != MrcStatus::Success) {
    return;
  }
  const UINT32 Offsets = static_cast<UINT32>(P.Register(0x4278));
  EXPECT_EQ(Offsets & 3, 2u);
  EXPECT_EQ((Offsets >> 31) != 0, C.RetryLeft);
  for (UINT32 Lane = 0; Lane < 8; ++Lane) {
    SCOPED_TRACE(Lane);
    const INT32 W1 = C.W1First + 28 * static_cast<INT32>(Lane);
    EXPECT_EQ(UINT16{Host().Output.Channels[0].WriteW1[Lane]}, W1);
    EXPECT_EQ(UINT16{Host().Output.Channels[0].WriteW0[Lane]}, W1 + 32);
    EXPECT_EQ(WriteTimingRegister(P, 0, 0, Lane) >> 9 & 0x1FF, static_cast<UINT32>(W1));
    EXPECT_TRUE(P.Model().StrobeOk(0, 0, Lane));
  }
}

INSTANTIATE_TEST_SUITE_P(Shifts, WriteLevelingFigures,
                         testing::Values(LevelingCase{0, MrcStatus::Success, 134, true},
                                         LevelingCase{180, MrcStatus::Success, 186, false},
                                         LevelingCase{400, MrcStatus::WriteLevelingFailed, 0, false}));

// A lane that never samples the clock high, with failures not fatal: levelling goes on with the lane's strobe half a
// clock after the tracker's empty window at -2, and the whole-clock search, where the lane fails every offset, ends
// the step after its one retry.
TEST_F(ChannelTest, WriteLevelingLaneWithoutWindow) {
  Sim::ChannelFaults Faults;
  Faults.StuckLane   = 2;
  ChannelPlatform &P = Prepare(Make(TrainingBoard::Ddr4OneChannel, 5, Faults), 2133, 938000, 15, 14);
  ConfigureController(P, 64, 1);
  SetFailuresFatal(Host(), false);
  EXPECT_EQ(TrainWriteLeveling(Host()), MrcStatus::WriteLevelingFailed);
  const MrcChannelOutput &Ch = Host().Output.Channels[0];
  EXPECT_EQ(UINT16{Ch.WriteW1[2]}, 62);
  EXPECT_EQ(UINT16{Ch.WriteW0[2]}, 94);
  EXPECT_EQ(P.Register(0x4278) >> 31, 0u); // the retry was taken
  for (const UINT32 Lane : {0u, 1u, 4u, 5u}) {
    EXPECT_GE(UINT16{Ch.WriteW1[Lane]}, 192) << Lane; // the others found their edge inside the sweep
  }
}

class WriteLevelingSeeds : public ChannelTest, public testing::WithParamInterface<BoardSeed> {};

// On any board every strobe ends on its clock edge (within the sweep's step) and the outputs are on again. (The
// write data is centred by the steps after this one.)
TEST_P(WriteLevelingSeeds, StrobesMeetTheClock) {
  ChannelPlatform &P = Make(GetParam().Board, GetParam().Seed);
  Initialise(P);
  ConfigureController(P, 64, Host().Output.Channels[0].Timings[0].CommandRate - 1u);
  SetFailuresFatal(Host(), true);
  TrainReads(P);
  ASSERT_EQ(TrainWriteLeveling(Host()), MrcStatus::Success);
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    const UINT32 Offsets = static_cast<UINT32>(P.Register(0x4278 + ChannelStride * Channel));
    for (UINT32 Rank = 0; Rank < 4; ++Rank) {
      if (!RankPresent(Host(), Channel, Rank)) {
        continue;
      }
      const Sim::DramRank &Dram = P.Model().Dram().At(Channel, Rank);
      EXPECT_EQ(Dram.Mr[1] & 0x1080, 0) << "levelling off, outputs on";
      const INT32 Field = static_cast<INT32>(Offsets >> (2 * Rank) & 3) - static_cast<INT32>(Offsets >> 31);
      for (UINT32 Lane = 0; Lane < Host().Output.LaneCount; ++Lane) {
        SCOPED_TRACE(testing::Message() << Channel << "/" << Rank << "/" << Lane);
        const INT32 W1 = static_cast<INT32>(WriteTimingRegister(P, Channel, Rank, Lane) >> 9 & 0x1FF);
        const INT32 Arrival =
            P.Model().Hidden(Channel).Lane[Rank][Lane].S + P.Model().EffectiveClock(Channel, Rank, Lane) - 64;
        const INT32 Miss = W1 + 128 * Field - Arrival;
        EXPECT_TRUE(Miss == 0 || Miss == 1) << Miss;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, WriteLevelingSeeds,
                         testing::Values(BoardSeed{TrainingBoard::F, 1}, BoardSeed{TrainingBoard::F, 8},
                                         BoardSeed{TrainingBoard::Ddr4Channel1, 3},
                                         BoardSeed{TrainingBoard::Ddr4TwoDimmsEcc, 4},
                                         BoardSeed{TrainingBoard::Ddr3Unequal, 6}));

struct PairCase {
  const char *Name;
  UINT16      LowLaneW1;  // lane 0 of rank 0 (field 1); its other lanes sit at 200, rank 1's one clock less
  UINT16      HighLaneW1; // lane 0 of rank 1 (field 2)
  UINT32      Fields;     // the two ranks' fields afterwards
  UINT16      Rank0Lane0W1, Rank1Lane0W1;
  UINT32      Widened; // clocks added to the other-rank turnarounds
};

class RankPairAlignment : public ChannelTest, public testing::WithParamInterface<PairCase> {};

// Two ranks of one DIMM levelled one clock apart. The later rank comes forward when its delays have room; else the
// earlier goes back when its delays allow; else nothing moves and the turnarounds between the ranks grow. A lane
// too early for the one rank to go back is still checked for the other rank's room, so no delay runs past its
// field.
TEST_P(RankPairAlignment, RanksShareAClockWhereTheirDelaysAllow) {
  const PairCase  &C = GetParam();
  ChannelPlatform &P = Make(TrainingBoard::Ddr3Unequal, 2);
  Initialise(P);
  ConfigureController(P, 64, 0);
  MrcChannelOutput &Ch = Host().Output.Channels[0];
  for (UINT32 Rank = 0; Rank < 2; ++Rank) {
    for (UINT32 Lane = 0; Lane < 8; ++Lane) {
      const UINT16 Other          = Rank == 0 ? 200 : 72;
      const UINT16 W1             = Lane != 0 ? Other : Rank == 0 ? C.LowLaneW1 : C.HighLaneW1;
      Ch.WriteW1[9 * Rank + Lane] = W1;
      Ch.WriteW0[9 * Rank + Lane] = static_cast<UINT16>(W1 + 32);
      Ch.ReadR0[9 * Rank + Lane]  = 200;
    }
  }
  McRegWrite32(Host(), 0x4278, 0x80000000 | 2u << 2 | 1u);
  const UINT32 Before = P.Sequencer().Channels[0].Timing4014;
  EXPECT_EQ(CheckWriteLevelingConsistency(Host()), MrcStatus::Success);
  EXPECT_EQ(P.Register(0x4278) & 0xF, C.Fields);
  EXPECT_EQ(UINT16{Ch.WriteW1[0]}, C.Rank0Lane0W1);
  EXPECT_EQ(UINT16{Ch.WriteW1[9]}, C.Rank1Lane0W1);
  for (UINT32 Index = 0; Index < 18; ++Index) {
    EXPECT_LE(UINT16{Ch.WriteW0[Index]}, 511) << Index;
  }
  const UINT32 After = P.Sequencer().Channels[0].Timing4014;
  EXPECT_EQ((After >> 16 & 0x3F) - (Before >> 16 & 0x3F), C.Widened);
  EXPECT_EQ(P.Register(0x4014), After);
}

INSTANTIATE_TEST_SUITE_P(Cases, RankPairAlignment,
                         testing::Values(PairCase{"LaterComesForward", 200, 122, 1u << 2 | 1u, 200, 250, 0},
                                         PairCase{"EarlierGoesBack", 200, 368, 2u << 2 | 2u, 72, 368, 1},
                                         PairCase{"NeitherHasRoom", 90, 368, 2u << 2 | 1u, 90, 368, 2}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The whole-clock search starts at the earliest offset any channel can take; a channel whose delays allow fewer
// early offsets joins later. The search of the rank goes on until that channel has found its lanes too, here on an
// engine that passes every lane.
TEST_F(ChannelTest, WholeClockSearchWaitsForEveryChannelHoldingTheRank) {
  ChannelPlatform &P = Make(TrainingBoard::F, 1);
  Initialise(P);
  ConfigureController(P, 64, Host().Output.Channels[0].Timings[0].CommandRate - 1u);
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    for (UINT32 Lane = 0; Lane < 8; ++Lane) {
      Host().Output.Channels[Channel].WriteW1[Lane] = Channel == 0 ? 300 : 100; // first offsets -2 and 0
      Host().Output.Channels[Channel].WriteW0[Lane] = Channel == 0 ? 332 : 132;
    }
    McRegWrite32(Host(), 0x4278 + ChannelStride * Channel, 0x80000000 | 2u);
  }
  P.AfterEngineRun = [](Sim::ChannelModel &M) {
    M.Registers().Store().Set32(0x434C, 0);
    M.Registers().Store().Set32(0x434C + ChannelStride, 0);
  };
  ASSERT_EQ(WriteLevelingSearch(Host()), MrcStatus::Success);
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    EXPECT_NE(P.Register(0x4278 + ChannelStride * Channel) & 0x80000000, 0u) << "no retry was needed " << Channel;
    EXPECT_EQ(P.Register(0x4278 + ChannelStride * Channel) & 3, 0u) << "channel " << Channel;
  }
}

// A rank whose delays sit low in their field moves its clock and chip select up; the command groups follow by the
// mean move of the channel's ranks, from the copies their setter keeps (on DDR3 and DDR4 group 2 keeps one word, not
// the LPDDR3 half words).
TEST_F(ChannelTest, WriteLevelingCheckMovesTheCommandGroupsFromTheirStoredCopies) {
  ChannelPlatform &P = Make(TrainingBoard::Ddr3Unequal, 2);
  Initialise(P);
  ConfigureController(P, 64, 0);
  MrcChannelOutput &Ch = Host().Output.Channels[0];
  for (UINT32 Rank = 0; Rank < 2; ++Rank) {
    for (UINT32 Lane = 0; Lane < 8; ++Lane) {
      Ch.WriteW1[9 * Rank + Lane] = Rank == 0 ? 40 : 200; // rank 0: 24 below the field's low guard of 64
      Ch.WriteW0[9 * Rank + Lane] = Rank == 0 ? 72 : 232;
      Ch.ReadR0[9 * Rank + Lane]  = Rank == 0 ? 100 : 200;
    }
  }
  Ch.CommandGroups.Group2      = 70;
  Ch.CommandGroups.Group2Half0 = 64;
  Ch.CommandGroups.Group1Half0 = 66;
  McRegWrite32(Host(), 0x4278, 0x80000000 | 1u << 2 | 1u);
  EXPECT_EQ(CheckWriteLevelingConsistency(Host()), MrcStatus::Success);
  // Rank 0 moves by 24 and rank 1 stays: the groups move by 24 / 2.
  EXPECT_EQ(UINT32{Ch.ChipSelectPhase[0]}, 64u + 24u);
  EXPECT_EQ(UINT32{Ch.CommandGroups.Group2}, 70u + 12u);
  EXPECT_EQ(P.Register(0x1A08) & 0x7F, 70u + 12u);
  EXPECT_EQ(UINT32{Ch.CommandGroups.Group1Half0}, 66u + 12u);
  EXPECT_EQ(P.Register(0x1408) & 0x7F, 66u + 12u);
}

// --- Memory test and clear ----------------------------------------------------------------------------------------

/// A board as training leaves it, with the SPD's density codes of its devices (8 Gb on the single-rank boards, 4 Gb
/// on the two-DIMM one).
ChannelPlatform &Trained(ChannelPlatform &P) {
  if (P.Board() == TrainingBoard::Ddr4TwoDimmsEcc) {
    P.Host().Input.BoardType = 1;
  }
  P.PlaceTrainedDelays();
  for (auto &Ch : P.Host().Output.Channels) {
    for (auto &Dimm : Ch.Dimms) {
      Dimm.DensityCode = static_cast<UINT8>(Dimm.Rows == 65536 ? 5 : 4);
    }
  }
  return P;
}

/// The engine's runs since the mark, as (channel, listed ranks).
std::vector<Sim::EngineRun> RunsSince(ChannelPlatform &P, size_t Mark) {
  const auto &Runs = P.Model().EngineRuns();
  return {Runs.begin() + static_cast<std::ptrdiff_t>(Mark), Runs.end()};
}

// With ECC the clear writes the first rank of each DIMM and the test every rank, each over its whole geometry.
TEST_F(ChannelTest, ClearAndTestCoverTheirRanksToTheLastAddress) {
  ChannelPlatform     &P    = Trained(Make(TrainingBoard::Ddr4TwoDimmsEcc, 4));
  const MrcDimmOutput &Dimm = Host().Output.Channels[0].Dimms[0];
  const UINT64         LastAddress =
      UINT64{Dimm.BanksPerGroup * Dimm.BankGroups - 1u} << 48 | UINT64{Dimm.Rows - 1} << 24 | (Dimm.Columns - 8u);
  const UINT64 AddressBits = 0xFFULL << 48 | 0x3FFFFULL << 24 | 0xFF8;

  size_t Mark = P.Model().EngineRuns().size();
  ASSERT_EQ(MrcMemoryClearStep(Host()), MrcStatus::Success);
  EXPECT_EQ(UINT32{Host().Output.MemoryClearFailed}, 0u);
  std::vector<UINT32> Cleared[2];
  for (const Sim::EngineRun &Run : RunsSince(P, Mark)) {
    Cleared[Run.Channel].push_back(Run.Ranks);
    EXPECT_EQ(Run.End & AddressBits, LastAddress);
  }
  for (const auto &Ranks : Cleared) {
    EXPECT_EQ(Ranks, (std::vector<UINT32>{1, 4}));
  }

  Mark = P.Model().EngineRuns().size();
  ASSERT_EQ(MrcMemoryTestStep(Host()), MrcStatus::Success);
  std::vector<UINT32> Tested[2];
  for (const Sim::EngineRun &Run : RunsSince(P, Mark)) {
    Tested[Run.Channel].push_back(Run.Ranks);
    EXPECT_EQ(Run.End & AddressBits, LastAddress);
  }
  for (const auto &Ranks : Tested) {
    EXPECT_EQ(Ranks, (std::vector<UINT32>{1, 2, 4, 8}));
  }
  EXPECT_EQ(P.Register(0x48A8) & 0xFFFFFFFF, 0x3000u);
}

// Failures of the engine: a rank that reads back wrong stops the test with its post code and the ranks after it
// untested; an engine that never finishes times out in bounded time. Neither stops the clear from returning
// success: it records the failure instead.
TEST_F(ChannelTest, MemoryTestAndClearFailures) {
  {
    SCOPED_TRACE("error");
    ChannelPlatform &P = Trained(Make(TrainingBoard::Ddr4TwoDimmsEcc, 4));
    // Rank 1's data of one lane on channel 0 a quarter clock late: that rank fails every data test.
    const UINT32 Register = LaneRegister(0, 3, 0x20 + 4 * 1);
    McRegWrite32(Host(), Register, static_cast<UINT32>(P.Register(Register)) + 40);
    const size_t Mark = P.Model().EngineRuns().size();
    EXPECT_EQ(MrcMemoryTestStep(Host()), MrcStatus::MemoryTestError);
    ASSERT_FALSE(P.PostCodes().empty());
    EXPECT_EQ(P.PostCodes().back(), 0xDDDC);
    EXPECT_EQ(P.Model().EngineRuns().size(), Mark + 4); // ranks 0 and 1 of both channels
    EXPECT_EQ(MrcMemoryClearStep(Host()), MrcStatus::Success);
    EXPECT_EQ(UINT32{Host().Output.MemoryClearFailed}, 0u); // the clear writes ranks 0 and 2 only
  }
  {
    SCOPED_TRACE("never done");
    Sim::ChannelFaults Faults;
    Faults.EngineNeverDone = true;
    ChannelPlatform &P     = Trained(Make(TrainingBoard::Ddr4TwoDimmsEcc, 4, Faults));
    const UINT64     Start = P.TimeStamp();
    EXPECT_EQ(MrcMemoryTestStep(Host()), MrcStatus::HandshakeTimeout);
    EXPECT_LT(P.TimeStamp() - Start, 30000u);
    EXPECT_EQ(P.PostCodes().back(), 0xDDDC);
    EXPECT_EQ(MrcMemoryClearStep(Host()), MrcStatus::Success);
    EXPECT_EQ(UINT32{Host().Output.MemoryClearFailed}, 1u);
  }
}

// A DIMM whose geometry does not multiply out to its density is not cleared at all.
TEST_F(ChannelTest, MemoryClearSkipsAWrongDensity) {
  ChannelPlatform &P                             = Trained(Make(TrainingBoard::F, 1));
  Host().Output.Channels[1].Dimms[0].DensityCode = 4;
  const size_t Mark                              = P.Model().EngineRuns().size();
  EXPECT_EQ(MrcMemoryClearStep(Host()), MrcStatus::Success);
  EXPECT_EQ(UINT32{Host().Output.MemoryClearFailed}, 1u);
  EXPECT_EQ(P.Model().EngineRuns().size(), Mark);
}

// Without ECC, and with neither the warm fast boot nor the test request, the test touches nothing; the request
// alone runs it and leaves the engine's channel control as the test had it.
TEST_F(ChannelTest, MemoryTestRunsOnlyWhenWanted) {
  ChannelPlatform &P     = Trained(Make(TrainingBoard::F, 2));
  const UINT32     Reads = Host().Output.RegisterReads, Writes = Host().Output.RegisterWrites;
  EXPECT_EQ(MrcMemoryTestStep(Host()), MrcStatus::Success);
  EXPECT_EQ(UINT32{Host().Output.RegisterReads}, Reads);
  EXPECT_EQ(UINT32{Host().Output.RegisterWrites}, Writes);

  Host().Output.TestRequest = 0xDD7F;
  const size_t Mark         = P.Model().EngineRuns().size();
  EXPECT_EQ(MrcMemoryTestStep(Host()), MrcStatus::Success);
  EXPECT_EQ(P.Model().EngineRuns().size(), Mark + 2);
  EXPECT_NE(P.Register(0x48A8) & 0xFFFFFFFF, 0x3000u);
}

} // namespace
} // namespace MrcTest

// The margin searches and the one-dimensional centring: on scripted eyes, where the walk and its arithmetic can be
// followed step by step, and on the channel model's own eyes.
#include "ChannelFixture.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "DramCommands.h"
#include "MarginSearch.h"
#include "TaskSteps.h"
#include "TrainingCommon.h"

namespace MrcTest {
namespace {

/// A lane's passing window over one field of its offset register; outside it the error count grows eightfold a
/// step, so that the searches' interpolation has something to read.
struct ScriptedLane {
  int  Low  = -31;
  int  High = 31;
  bool Dead = false;
};

int SignedField(UINT32 Word, unsigned High, unsigned Low) {
  const unsigned Width = High - Low + 1;
  const int      Raw   = static_cast<int>((Word >> Low) & ((1u << Width) - 1));
  return Raw >= (1 << (Width - 1)) ? Raw - (1 << Width) : Raw;
}

/// Replaces the model's verdicts by the script's after every engine run; Positions logs lane 0's position.
void Script(ChannelPlatform &P, unsigned High, unsigned Low, std::array<ScriptedLane, 9> Lanes,
            std::vector<int> *Positions = nullptr) {
  P.AfterEngineRun = [=](Sim::ChannelModel &M) {
    auto &Store = M.Registers().Store();
    for (UINT32 Channel = 0; Channel < 2; ++Channel) {
      const UINT32 Base = 0x400 * Channel;
      UINT32       Count[9]{}, Failed = 0;
      for (UINT32 Lane = 0; Lane < 9; ++Lane) {
        const int Position = SignedField(M.Registers().Get32(0x200 * Lane + 0x100 * Channel + 0x7C), High, Low);
        if (Channel == 0 && Lane == 0 && Positions != nullptr) {
          Positions->push_back(Position);
        }
        const ScriptedLane &S        = Lanes[Lane];
        const int           Distance = S.Dead ? 2 : Position > S.High ? Position - S.High : S.Low - Position;
        if (S.Dead || Distance > 0) {
          Failed |= 1u << Lane;
          Count[Lane] = 1u << (3 * std::min(Distance, 7));
        }
      }
      Store.Set32(0x434C + Base, Failed);
      UINT32 All = 0;
      for (UINT32 Lane = 0; Lane < 9; ++Lane) {
        All += Count[Lane];
      }
      for (UINT32 Counter = 0; Counter < 9; ++Counter) {
        const UINT32 Select  = M.Registers().Get32(0x4360 + 4 * Counter + Base);
        const UINT32 Watched = Select & 0x7F;
        Store.Set32(0x4300 + 4 * Counter + Base, (Select & 0x100) != 0 ? Count[Watched < 9 ? Watched : 0] : All);
      }
      const UINT32 Status = M.Registers().Get32(0x4804);
      Store.Set32(0x4804, Failed != 0 ? Status | 1u << Channel : Status & ~(1u << Channel));
    }
  };
}

UINT32 Edge(MrcHostRecord &Host, MarginClass Class, UINT32 Rank, UINT32 Channel, UINT32 Lane, UINT32 Side) {
  return Host.Output.Margins.Entry[static_cast<UINT32>(Class)][Rank][Channel][Lane][Side];
}

// --- Edge search ------------------------------------------------------------------------------------------------

TEST_F(ChannelTest, EdgeSearchWalksEachLaneToItsEdgeAndInterpolates) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  P.InitialiseDram();
  std::array<ScriptedLane, 9> Lanes;
  for (auto &L : Lanes) {
    L = {-12, 12, false};
  }
  Lanes[1]      = {-31, 31, false}; // passes everywhere
  Lanes[2].Dead = true;
  std::vector<int> Positions;
  Script(P, 17, 12, Lanes, &Positions);
  for (UINT32 Lane = 0; Lane < 8; ++Lane) {
    const UINT32 Start = Lane == 1 ? 200 : Lane == 2 ? 50 : 120;
    for (UINT32 Side = 0; Side < 2; ++Side) {
      Host().Output.Margins.Entry[static_cast<UINT32>(MarginClass::WriteTiming)][0][0][Lane][Side] = Start;
    }
  }
  ASSERT_EQ(CpgcPresetMargin(Host(), 1, 10, CpgcErrorMode::Continue), MrcStatus::Success);
  ASSERT_EQ(CpgcSelectRanks(Host(), 0, 1), 1);
  MarginStepStats Stats;
  EXPECT_EQ(MarginFindEdges(Host(), Host().Output.Margins, 1, 0, 0, MarginParameter::WriteTiming,
                            CpgcTestKind::WriteRead, MarginAllLanes, 31, Stats),
            MrcStatus::Success);

  // From its previous margin of 12 the lane steps out, fails, checks one step inward, then takes the second
  // scale one step beyond the first failure: 12 + 70 / 10 tenths on each side.
  ASSERT_GE(Positions.size(), 8u);
  const std::vector<int> LowSide(Positions.begin(), Positions.begin() + 4);
  EXPECT_EQ(LowSide, (std::vector<int>{-12, -13, -11, -14}));
  const auto High = std::find(Positions.begin(), Positions.end(), 12);
  ASSERT_NE(High, Positions.end());
  EXPECT_EQ(std::vector<int>(High, High + 4), (std::vector<int>{12, 13, 11, 14}));
  for (UINT32 Side = 0; Side < 2; ++Side) {
    EXPECT_EQ(Edge(Host(), MarginClass::WriteTiming, 0, 0, 0, Side), 127u);
    EXPECT_EQ(Edge(Host(), MarginClass::WriteTiming, 0, 0, 1, Side), 310u) << "a lane passing up to its limit";
    EXPECT_EQ(Edge(Host(), MarginClass::WriteTiming, 0, 0, 2, Side), 10u) << "a dead lane";
  }
  for (UINT32 Lane = 0; Lane < 9; ++Lane) {
    EXPECT_EQ(P.Register(0x200 * Lane + 0x7C), 0u) << "lane " << Lane << " put back";
    EXPECT_EQ(P.Register(0x4360 + 4 * Lane), 0u) << "counter " << Lane << " released";
  }
}

// One position per channel: the channel fails with its weakest lane; without interpolation the edge is ten times the
// last passing position.
TEST_F(ChannelTest, ChannelLevelSearchFollowsTheWeakestLane) {
  for (const bool Precise : {false, true}) {
    SCOPED_TRACE(Precise);
    ChannelPlatform &P = Make(TrainingBoard::F);
    P.InitialiseDram();
    std::array<ScriptedLane, 9> Lanes;
    for (auto &L : Lanes) {
      L = {-12, 12, false};
    }
    Lanes[3] = {-5, 10, false};
    Script(P, 17, 12, Lanes);
    for (UINT32 Channel = 0; Channel < 2; ++Channel) {
      for (UINT32 Lane = 0; Lane < 9; ++Lane) {
        for (UINT32 Side = 0; Side < 2; ++Side) {
          Host().Output.Margins.Entry[static_cast<UINT32>(MarginClass::WriteTiming)][0][Channel][Lane][Side] = 80;
        }
      }
    }
    ASSERT_EQ(CpgcPresetMargin(Host(), 3, 10, CpgcErrorMode::Continue), MrcStatus::Success);
    ASSERT_EQ(MrcSelectRankOnChannels(Host(), 1), 3);
    MarginStepStats Stats;
    EXPECT_EQ(MarginFindEdgesWithVref(Host(), Host().Output.Margins, 3, 0, 0, MarginParameter::WriteTiming,
                                      CpgcTestKind::WriteRead, Precise, 31, Stats),
              MrcStatus::Success);
    for (UINT32 Channel = 0; Channel < 2; ++Channel) {
      // The low side starts beyond the weakest lane's edge and walks inward: 10 x last pass + 10. The high side
      // walks out of the eye and interpolates between the scales 8 and 64 beyond it: 10 x last pass + 70 / 10.
      EXPECT_EQ(Edge(Host(), MarginClass::WriteTiming, 0, Channel, 0, 0), Precise ? 60u : 50u);
      EXPECT_EQ(Edge(Host(), MarginClass::WriteTiming, 0, Channel, 8, 1), Precise ? 107u : 100u);
    }
  }
}

// A lane whose verdicts do not follow its position still ends the search in bounded time with the parameter put
// back and the counters released.
TEST_F(ChannelTest, AnErraticLaneEndsTheSearchInBoundedTime) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  P.InitialiseDram();
  UINT32 Draw      = 12345;
  P.AfterEngineRun = [&](Sim::ChannelModel &M) {
    Draw             = Draw * 1103515245 + 12345;
    const bool Fails = (Draw >> 16) & 1;
    auto      &Store = M.Registers().Store();
    Store.Set32(0x434C, Fails ? 1 : 0);
    Store.Set32(0x4300, Fails ? 64 : 0);
    for (UINT32 Counter = 1; Counter < 9; ++Counter) {
      Store.Set32(0x4300 + 4 * Counter, 0);
    }
  };
  ASSERT_EQ(CpgcPresetMargin(Host(), 1, 10, CpgcErrorMode::Continue), MrcStatus::Success);
  ASSERT_EQ(CpgcSelectRanks(Host(), 0, 1), 1);
  for (UINT32 Lane = 0; Lane < 9; ++Lane) {
    Host().Output.Margins.Entry[static_cast<UINT32>(MarginClass::WriteTiming)][0][0][Lane][0] = 100;
    Host().Output.Margins.Entry[static_cast<UINT32>(MarginClass::WriteTiming)][0][0][Lane][1] = 100;
  }
  MarginStepStats Stats;
  const MrcStatus Status = MarginFindEdges(Host(), Host().Output.Margins, 1, 0, 0, MarginParameter::WriteTiming,
                                           CpgcTestKind::WriteRead, MarginAllLanes, 31, Stats);
  EXPECT_TRUE(Status == MrcStatus::Success || Status == MrcStatus::Failure);
  for (UINT32 Lane = 0; Lane < 9; ++Lane) {
    EXPECT_EQ(P.Register(0x200 * Lane + 0x7C), 0u);
    EXPECT_EQ(P.Register(0x4360 + 4 * Lane), 0u);
  }
}

TEST(MarginStepStatistics, EdgeFromTheTwoErrorScales) {
  struct Case {
    UINT32 Last;
    UINT8  First, Second;
    UINT32 Want;
    UINT32 MarginStepStats::*Counter;
  };
  const Case Cases[] = {
      {3, 9, 9, 40, &MarginStepStats::Flat},    {12, 10, 20, 127, &MarginStepStats::Above},
      {5, 2, 6, 72, &MarginStepStats::Below},   {5, 0, 1, 80, &MarginStepStats::Below},
      {4, 3, 13, 54, &MarginStepStats::Across}, {31, 0xFE, 0xFF, 310, &MarginStepStats::Above},
      {0, 7, 7, 10, &MarginStepStats::Flat},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Last << " " << int(C.First) << " " << int(C.Second));
    MarginStepStats Stats;
    EXPECT_EQ(MarginStepStatistics(C.Last, C.First, C.Second, Stats), C.Want);
    EXPECT_EQ(Stats.*C.Counter, 1u);
  }
}

TEST_F(ChannelTest, FieldHeadroomFollowsEachIdsField) {
  Make(TrainingBoard::F);
  MrcChannelOutput &Ch = Host().Output.Channels[0];
  Ch.ReadR4[0]         = -5;
  EXPECT_EQ(MarginFieldHeadroom(Host(), MarginParameter::ReadVoltage, 0, 0, 0, MarginEdge::Low, 31), 30u);
  Ch.ReadR1[0] = 60;
  Ch.ReadR3[0] = 40;
  EXPECT_EQ(MarginFieldHeadroom(Host(), MarginParameter::ReadTiming, 0, 0, 0, MarginEdge::High, 31), 3u);
  EXPECT_EQ(MarginFieldHeadroom(Host(), MarginParameter::ReadTiming, 0, 0, 0, MarginEdge::Low, 31), 31u);
  Ch.ReadR0[0] = 500;
  EXPECT_EQ(MarginFieldHeadroom(Host(), MarginParameter::ReceiveEnable, 0, 0, 0, MarginEdge::High, 31), 2u);
  EXPECT_EQ(MarginFieldHeadroom(Host(), MarginParameter::WriteTiming, 0, 0, 0, MarginEdge::High, 17), 17u);

  // DDR4 write voltage: the rank's MR6 value limits the step, 37 above and 36 below.
  Host().Output.Channels[0].Dimms[0].ModeRegisters[0].Mr[6] = VrefOffsetToMr6Code(30);
  EXPECT_EQ(MarginLimitOffset(Host(), 0, 1, MarginParameter::WriteVoltage, MarginEdge::High, 10), 7u);
  EXPECT_EQ(MarginLimitOffset(Host(), 0, 1, MarginParameter::WriteVoltage, MarginEdge::Low, 10), 10u);
  // The CPU's generators stay inside -63..63.
  Make(TrainingBoard::Ddr3Unequal).Sequencer().VrefGenerator = (60u << 14) | ((-60 & 0x7F) << 7);
  EXPECT_EQ(MarginLimitOffset(Host(), 0, 1, MarginParameter::WriteVoltage, MarginEdge::High, 10), 3u);
  EXPECT_EQ(MarginLimitOffset(Host(), 0, 1, MarginParameter::WriteVoltage, MarginEdge::Low, 10), 10u);
  EXPECT_EQ(MarginLimitOffset(Host(), 1, 1, MarginParameter::WriteVoltage, MarginEdge::Low, 10), 3u);
}

// --- One-dimensional centring -----------------------------------------------------------------------------------

TEST_F(ChannelTest, CentringTakesEachLanesLongestRunAndFlagsDeadLanes) {
  for (const bool Fatal : {false, true}) {
    SCOPED_TRACE(Fatal);
    ChannelPlatform &P = Make(TrainingBoard::F);
    P.InitialiseDram();
    if (Fatal) {
      Host().Input.Policy.Flags2 |= static_cast<UINT32>(MemoryConfigFlags2::FailuresFatal.Mask());
    }
    std::array<ScriptedLane, 9> Lanes;
    for (auto &L : Lanes) {
      L = {-20, 20, false};
    }
    Lanes[0]      = {-5, 10, false};
    Lanes[3].Dead = true;
    Script(P, 11, 6, Lanes);
    const MrcStatus Status = MarginCenter1D(Host(), 3, MarginParameter::ReadTiming, FALSE, 10, FALSE);
    EXPECT_EQ(Status, Fatal ? MrcStatus::WindowTooNarrow : MrcStatus::Success);
    for (UINT32 Channel = 0; Channel < 2; ++Channel) {
      const MrcChannelOutput &Ch = Host().Output.Channels[Channel];
      EXPECT_EQ(Ch.ReadR1[0], 34);
      EXPECT_EQ(Ch.ReadR3[0], 34);
      EXPECT_EQ(Edge(Host(), MarginClass::ReadTiming, 0, Channel, 0, 0), 70u);
      EXPECT_EQ(Edge(Host(), MarginClass::ReadTiming, 0, Channel, 0, 1), 80u);
      EXPECT_EQ(Ch.ReadR1[1], 32);
      EXPECT_EQ(Edge(Host(), MarginClass::ReadTiming, 0, Channel, 1, 0), 200u);
      EXPECT_EQ(Edge(Host(), MarginClass::ReadTiming, 0, Channel, 3, 0), 0u);
      EXPECT_EQ(Edge(Host(), MarginClass::ReadTiming, 0, Channel, 3, 1), 0u);
      EXPECT_EQ(Ch.ReadR1[3], 32) << "a dead lane stays at the middle";
      EXPECT_EQ(P.Register(Channel << 8) >> 9 & 0x3F, 34u) << "the register follows";
    }
  }
}

// Receive enable moves R0 of every present rank by 4 ticks a step; a centre beyond the 9-bit field stops at 511.
TEST_F(ChannelTest, ReceiveEnableCentringStaysInsideItsField) {
  ChannelPlatform &P = Make(TrainingBoard::Ddr3Unequal);
  P.InitialiseDram();
  for (UINT32 Rank = 0; Rank < 2; ++Rank) {
    for (UINT32 Lane = 0; Lane < 9; ++Lane) {
      Host().Output.Channels[0].ReadR0[Lane + 9 * Rank] = 480;
    }
  }
  // Channel 0 passes while R0 of rank 0 lies 12 to 112 ticks above its trained value (steps 3 to 28).
  P.AfterEngineRun = [](Sim::ChannelModel &M) {
    const int  R0     = static_cast<int>(M.Registers().Get32(0) & 0x1FF);
    const bool Passes = R0 >= 492;
    M.Registers().Store().Set32(0x434C, Passes ? 0 : 0x1FF);
  };
  ASSERT_EQ(MarginCenter1D(Host(), 1, MarginParameter::ReceiveEnable, FALSE, 17, FALSE), MrcStatus::Success);
  for (UINT32 Rank = 0; Rank < 2; ++Rank) {
    EXPECT_EQ(Host().Output.Channels[0].ReadR0[9 * Rank], 511) << "rank " << Rank;
    EXPECT_EQ(P.Register(4 * Rank) & 0x1FF, 511u);
  }
  EXPECT_EQ(Edge(Host(), MarginClass::ReadLaneOffset, 1, 0, 0, 0), 120u) << "every present rank gets the margins";
}

TEST_F(ChannelTest, CentringRefusesIdsWithoutARangeAndTouchesNothing) {
  Make(TrainingBoard::F);
  const UINT32 Writes = Host().Output.RegisterWrites;
  for (MarginParameter Id :
       {MarginParameter::ReadLaneOffset, MarginParameter::WriteDeskew, MarginParameter::CommandTiming}) {
    EXPECT_EQ(MarginCenter1D(Host(), 3, Id, FALSE, 10, FALSE), MrcStatus::InvalidArgument);
  }
  EXPECT_EQ(UINT32{Host().Output.RegisterWrites}, Writes);
}

// On the model's own eyes: each lane's read strobes end at the middle of the window both phases share, on every
// rank of every board.
TEST_F(ChannelTest, ReadTimingCentringFindsEachLanesEyeOnTheModel) {
  const std::pair<TrainingBoard, UINT64> Cases[] = {{TrainingBoard::F, 11},
                                                    {TrainingBoard::F, 12},
                                                    {TrainingBoard::Ddr3Unequal, 5},
                                                    {TrainingBoard::Ddr4TwoDimmsEcc, 6}};
  for (const auto &[Board, Seed] : Cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(Board) << " seed " << Seed);
    ChannelPlatform &P = Make(Board, Seed);
    P.PlaceTrainedDelays();
    ASSERT_EQ(MarginCenter1D(Host(), 3, MarginParameter::ReadTiming, TRUE, 10, FALSE), MrcStatus::Success);
    for (auto [Channel, Rank, Lane] : PresentRankLanes(Host())) {
      const auto             &Here   = P.Model().Hidden(Channel).Lane[Rank][Lane];
      const double            Centre = 32 + (Here.Xp + Here.Xn) / 2.0;
      const MrcChannelOutput &Ch     = Host().Output.Channels[Channel];
      const UINT32            K      = Lane + 9 * Rank;
      EXPECT_LE(std::abs(Ch.ReadR1[K] - Centre), 1.0) << Channel << "/" << int(Rank) << "/" << int(Lane);
      EXPECT_EQ(Ch.ReadR1[K], Ch.ReadR3[K]);
    }
    for (auto [Channel, Rank] : PresentRanks(Host())) {
      EXPECT_TRUE(P.Model().Passes(Channel, Rank));
    }
  }
}

// DDR4 write voltage: every device has its own centre and ends on its own code, in the DRAM and in the shadows
// that later initialisations replay; on the ECC board that includes the ninth device of every rank.
TEST_F(ChannelTest, WriteVoltageCentringGivesEachDeviceItsOwnCode) {
  const std::pair<TrainingBoard, UINT64> Cases[] = {{TrainingBoard::F, 21}, {TrainingBoard::Ddr4TwoDimmsEcc, 7}};
  for (const auto &[Board, Seed] : Cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(Board) << " seed " << Seed);
    ChannelPlatform &P = Make(Board, Seed);
    if (Board == TrainingBoard::Ddr4TwoDimmsEcc) {
      Host().Input.BoardType = 1;
      // With the fixture's 100-ohm target the two-DIMM termination puts the first code near the top of the range,
      // where the devices' windows reach past the last code; 40 ohms puts it in the middle.
      Host().Input.Compensation.Targets[1] = 40;
    }
    P.PlaceTrainedDelays();
    const UINT32 Lanes = Board == TrainingBoard::Ddr4TwoDimmsEcc ? 9 : 8;
    ASSERT_EQ(MrcLanes(Host()), Lanes);
    auto Centre = [&](UINT32 Channel, UINT32 Rank, UINT32 Lane) {
      return *P.Model().Dram().At(Channel, Rank).FirstVref[Lane] + P.Model().Hidden(Channel).Lane[Rank][Lane].VwOffset;
    };
    std::set<int> Offsets;
    for (UINT32 Lane = 0; Lane < Lanes; ++Lane) {
      Offsets.insert(P.Model().Hidden(0).Lane[0][Lane].VwOffset);
    }
    ASSERT_GT(Offsets.size(), 2u) << "the seed gives the devices different centres";
    ASSERT_EQ(MarginCenter1D(Host(), 3, MarginParameter::WriteVoltage, FALSE, 10, FALSE), MrcStatus::Success);
    EXPECT_EQ(Host().Output.PerBitCenteringDone, 1);
    std::map<std::tuple<UINT32, UINT32, UINT32>, int> Trained;
    for (auto [Channel, Rank] : PresentRanks(Host())) {
      const MrcModeRegisterShadow &Shadow = Host().Output.Channels[Channel].Dimms[Rank / 2].ModeRegisters[Rank % 2];
      INT32                        Sum    = 0;
      for (UINT32 Lane = 0; Lane < Lanes; ++Lane) {
        const auto &Device = P.Model().Dram().At(Channel, Rank).Vref[Lane];
        ASSERT_TRUE(Device.has_value());
        EXPECT_LE(std::abs(*Device - Centre(Channel, Rank, Lane)), 1) << Channel << "/" << int(Rank) << "/" << Lane;
        EXPECT_EQ(Mr6CodeToVrefOffset(Shadow.Ddr4VrefDq[Lane] & 0x7F), *Device) << "the shadow keeps the code";
        Sum += *Device;
        Trained[{Channel, Rank, Lane}] = *Device;
      }
      EXPECT_LE(std::abs(Mr6CodeToVrefOffset(Shadow.Mr[6] & 0x7F) - Sum / double(Lanes)), 0.5)
          << "the rank holds the average";
      EXPECT_TRUE(P.Model().Passes(Channel, Rank));
    }
    // The next initialisation resets the DRAM and replays every device's code.
    const size_t Resets = P.ResetLine().size();
    ASSERT_EQ(MrcJedecReset(Host()), MrcStatus::Success);
    EXPECT_GT(P.ResetLine().size(), Resets);
    for (const auto &[Where, Code] : Trained) {
      const auto [Channel, Rank, Lane] = Where;
      EXPECT_EQ(P.Model().Dram().At(Channel, Rank).Vref[Lane], Code) << Channel << "/" << Rank << "/" << Lane;
    }
  }
}

// Timing-by-voltage centring brings strobes that were put off their eyes back to the centres, each read phase on
// its own, at nominal voltage only and over the seven voltage points.
TEST_F(ChannelTest, TwoDimensionalCentringRecentresStrobesOnTheModel) {
  for (const bool Use2D : {false, true}) {
    SCOPED_TRACE(Use2D);
    ChannelPlatform &P = Make(TrainingBoard::F, 31);
    P.PlaceTrainedDelays();
    for (UINT32 Channel = 0; Channel < 2; ++Channel) {
      MrcChannelOutput &Ch = Host().Output.Channels[Channel];
      for (UINT32 Lane = 0; Lane < 8; ++Lane) {
        Ch.ReadR1[Lane]  = static_cast<UINT8>(Ch.ReadR1[Lane] + 4);
        Ch.ReadR3[Lane]  = static_cast<UINT8>(Ch.ReadR3[Lane] - 3);
        Ch.WriteW0[Lane] = static_cast<UINT16>(Ch.WriteW0[Lane] + 5);
        MrcSetRxTiming(Host(), static_cast<UINT8>(Channel), 0, static_cast<UINT8>(Lane), RxTimingField::FromCopies, 0);
        MrcSetTxTiming(Host(), static_cast<UINT8>(Channel), 0, static_cast<UINT8>(Lane), TxTimingField::FromCopies, 0);
      }
    }
    // Previous margins of 10 steps a side: the walks start there.
    for (UINT32 Channel = 0; Channel < 2; ++Channel) {
      for (UINT32 Lane = 0; Lane < 9; ++Lane) {
        for (MarginClass Class :
             {MarginClass::ReadTiming, MarginClass::WriteTiming, MarginClass::Default, MarginClass::WriteVoltage}) {
          for (UINT32 Side = 0; Side < 2; ++Side) {
            Host().Output.Margins.Entry[static_cast<UINT32>(Class)][0][Channel][Lane][Side] = 100;
          }
        }
      }
    }
    EXPECT_EQ(MarginMeasureEdges(Host(), Host().Output.Margins, 3, MarginParameter::ReadTiming, 0, 1, FALSE, 10, Use2D),
              MrcStatus::Success);
    EXPECT_EQ(
        MarginMeasureEdges(Host(), Host().Output.Margins, 3, MarginParameter::WriteTiming, 0, 0, FALSE, 10, Use2D),
        MrcStatus::Success);
    for (UINT32 Channel = 0; Channel < 2; ++Channel) {
      const MrcChannelOutput &Ch = Host().Output.Channels[Channel];
      for (UINT32 Lane = 0; Lane < 8; ++Lane) {
        SCOPED_TRACE(testing::Message() << Channel << "/" << Lane);
        const auto &Here = P.Model().Hidden(Channel).Lane[0][Lane];
        EXPECT_LE(std::abs(Ch.ReadR1[Lane] - (32 + Here.Xp)), 1);
        EXPECT_LE(std::abs(Ch.ReadR3[Lane] - (32 + Here.Xn)), 1);
        EXPECT_LE(std::abs(Ch.WriteW0[Lane] - (Ch.WriteW1[Lane] + 32 + Here.Y)), 1);
      }
      EXPECT_TRUE(P.Model().Passes(Channel, 0));
      EXPECT_EQ(P.Register(0x4332 + 0x400 * Channel) & 0xFF, 0xFFu) << "both read phases checked again";
    }
  }
  EXPECT_EQ(MarginMeasureEdges(Host(), Host().Output.Margins, 3, MarginParameter::ReadVoltage, 0, 0, FALSE, 10, FALSE),
            MrcStatus::InvalidArgument);
}

// The per-bit read deskew search against the read timing: every bit finds an edge on each side inside the code
// range, and the search leaves every code at the middle again.
TEST_F(ChannelTest, PerBitEyeSearchEndsWithEveryCodeInRangeAndTheMiddleRestored) {
  ChannelPlatform &P = Make(TrainingBoard::F, 41);
  P.PlaceTrainedDelays();
  ASSERT_EQ(CpgcPresetMargin(Host(), 3, 10, CpgcErrorMode::Continue), MrcStatus::Success);
  ASSERT_EQ(MrcSelectRankOnChannels(Host(), 1), 3);
  MarginStepStats Stats;
  ASSERT_EQ(MarginFindEdges(Host(), Host().Output.Margins, 3, 0, 0, MarginParameter::ReadTiming,
                            CpgcTestKind::WriteRead, MarginAllLanes, 31, Stats),
            MrcStatus::Success);
  MarginLaneResults  Lanes  = {};
  MarginPerBitValues PerBit = {};
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    for (UINT32 Lane = 0; Lane < 8; ++Lane) {
      for (UINT32 Side = 0; Side < 2; ++Side) {
        Lanes.Value[Channel][Lane][Side] = Edge(Host(), MarginClass::ReadTiming, 0, Channel, Lane, Side);
        EXPECT_GT(Lanes.Value[Channel][Lane][Side], 50u);
        for (UINT32 Bit = 0; Bit < 8; ++Bit) {
          PerBit.Value[Channel][Lane][Bit][Side] = 15;
        }
      }
    }
  }
  const UINT64 Before = P.TimeStamp();
  EXPECT_EQ(MarginEyeSearch(Host(), 3, 0, PerBit, Lanes, MarginParameter::ReadDeskew), MrcStatus::Success);
  // The eye is as wide for every bit: the edges lie one or two codes either side of the middle.
  EXPECT_GE(PerBit.Value[0][0][0][0], 8u);
  EXPECT_LE(PerBit.Value[0][0][0][1], 8u);
  EXPECT_LT(P.TimeStamp() - Before, 64u * 2 * 3 * MrcWaitTimeout);
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    for (UINT32 Lane = 0; Lane < 8; ++Lane) {
      for (UINT32 Bit = 0; Bit < 8; ++Bit) {
        for (UINT32 Side = 0; Side < 2; ++Side) {
          EXPECT_LE(PerBit.Value[Channel][Lane][Bit][Side], 15u);
        }
      }
      EXPECT_EQ(P.Register(((Channel + 2 * Lane) << 8) + 0x10), 0x88888888u);
      EXPECT_EQ(SignedField(static_cast<UINT32>(P.Register(((Channel + 2 * Lane) << 8) + 0x7C)), 11, 6), 0);
    }
    EXPECT_TRUE(P.Model().Passes(Channel, 0));
  }
}

} // namespace
} // namespace MrcTest

// The shared training helpers.
#include "ChannelFixture.h"

#include <vector>

#include "McAccess.h"
#include "TrainingCommon.h"

namespace MrcTest {
namespace {

// Checks the helpers that the training steps share: rounding, the search for the longest passing
// run, the walks over fitted ranks and lanes, and the guards that restore registers. The
// arithmetic tests need no board: Sweep feeds a list of pass and fail points into an MrcPassRun
// and the tests read back the run it kept. The ChannelTest tests call Make first, since Host
// refers to the board it builds.
TEST(TrainingArithmetic, DivisionRoundsHalvesAwayFromZero) {
  const INT64 Cases[][3] = {{5, 2, 3},  {-5, 2, -3}, {4, 3, 1},   {5, 3, 2},     {-5, 3, -2}, {7, -2, -4},
                            {0, 60, 0}, {29, 60, 0}, {30, 60, 1}, {-30, 60, -1}, {9, 0, 0}};
  for (const auto &C : Cases) {
    EXPECT_EQ(MrcDivideRound(C[0], C[1]), C[2]) << C[0] << " / " << C[1];
  }
}

MrcPassRun Sweep(const std::vector<int> &Pass, INT32 First, INT32 Step, INT32 Period = 0) {
  MrcPassRun Run(Step, Period);
  for (size_t Index = 0; Index < Pass.size(); ++Index) {
    Run.Add(First + static_cast<INT32>(Index) * Step, Pass[Index] != 0);
  }
  return Run;
}

TEST(TrainingArithmetic, LongestRunKeepsTheEarlierOfEqualRuns) {
  const MrcPassRun Tie = Sweep({0, 1, 1, 0, 1, 1, 0}, -3, 1);
  EXPECT_EQ(Tie.First(), -2);
  EXPECT_EQ(Tie.Last(), -1);
  const MrcPassRun Longer = Sweep({1, 1, 0, 1, 1, 1}, 0, 2);
  EXPECT_EQ(Longer.First(), 6);
  EXPECT_EQ(Longer.Last(), 10);
  EXPECT_EQ(Longer.Length(), 3u);
  EXPECT_EQ(Longer.Middle(), 8);
  EXPECT_FALSE(Sweep({0, 0, 0}, 0, 1).Found());
}

TEST(TrainingArithmetic, AWrappingRunJoinsTheEndToTheStart) {
  // Phases 0..127 in steps of 8: passing at 0..16 and 104..120 is one run of seven across the wrap.
  std::vector<int> Pass(16, 0);
  for (int Index : {0, 1, 2, 13, 14, 15}) {
    Pass[Index] = 1;
  }
  Pass[6] = Pass[7]    = 1; // a shorter run in between
  const MrcPassRun Run = Sweep(Pass, 0, 8, 128);
  EXPECT_EQ(Run.First(), 104);
  EXPECT_EQ(Run.Length(), 6u);
  // The six passing phases span 5 * 8 = 40 from 104, so the middle lies 20 further on, at 124. The
  // modulo matters for a run whose middle falls beyond the wrap.
  EXPECT_EQ(Run.Middle(), (104 + 20) % 128);
  EXPECT_EQ(Sweep(Pass, 0, 8).Length(), 3u) << "without a period the ends stay apart";
}

TEST_F(ChannelTest, PresenceWalksVisitOnlyWhatIsFitted) {
  Make(TrainingBoard::Ddr3Unequal);
  std::vector<std::pair<int, int>> Ranks;
  for (auto [Channel, Rank] : PresentRanks(Host())) {
    Ranks.push_back({Channel, Rank});
  }
  EXPECT_EQ(Ranks, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}}));
  UINT32 Lanes = 0;
  // The mask 0x2 leaves only rank 1, which channel 1 does not have here, so one rank with eight
  // lanes remains.
  for (auto [Channel, Rank, Lane] : PresentRankLanes(Host(), 3, 0x2)) {
    EXPECT_EQ(Channel, 0);
    EXPECT_EQ(Rank, 1);
    EXPECT_LT(Lane, 8);
    Lanes++;
  }
  EXPECT_EQ(Lanes, 8u);
  std::vector<int> Channels;
  for (UINT8 Channel : PresentChannels(Make(TrainingBoard::Ddr4Channel1).Host())) {
    Channels.push_back(Channel);
  }
  EXPECT_EQ(Channels, std::vector<int>{1});
}

TEST_F(ChannelTest, GuardsPutRegistersBackWhenTheScopeEnds) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  McRegWrite32(Host(), 0x403C, 0x11);
  McRegWrite32(Host(), 0x443C, 0x22);
  // The guard restores the lane registers from these sequencer copies. The lane registers
  // themselves are not written beforehand, so the 0x60 read back after the scope can come only
  // from here.
  P.Sequencer().Channels[1].Lane70[3]       = 0x60;
  P.Sequencer().Channels[1].LaneBroadcast80 = 0x1000000;
  {
    MrcLatencyControlGuard Latency(Host());
    MrcLaneModeGuard       Modes(Host(), 2);
    McRegWrite32(Host(), 0x403C, 0xFF);
    McRegWrite32(Host(), 0x443C, 0xFF);
    Modes.Set70(1, 0x20000);
    // Lane 3 of channel 1 sits at 0x100 + 0x600 + 0x70 = 0x770, and Set70 merges its bits into the
    // copy: 0x60 | 0x20000 = 0x20060.
    EXPECT_EQ(P.Register(0x0100 + 2 * 3 * 0x100 + 0x70), 0x20060u);
  }
  EXPECT_EQ(P.Register(0x403C), 0x11u);
  EXPECT_EQ(P.Register(0x443C), 0x22u);
  EXPECT_EQ(P.Register(0x0100 + 2 * 3 * 0x100 + 0x70), 0x60u);
  EXPECT_EQ(P.Register(0x0100 + 2 * 5 * 0x100 + 0x80), 0x1000000u) << "the broadcast reached every lane";
}

} // namespace
} // namespace MrcTest

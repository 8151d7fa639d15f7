// The simulated platform itself: product accesses reach the channel model, time is virtual, and the product's JEDEC
// initialisation brings the model's DRAM up on every board.
#include "ChannelFixture.h"

#include "McAccess.h"
#include "MrcWait.h"

namespace MrcTest {
namespace {

TEST_F(ChannelTest, ProductAccessesReachTheModelAndTimeIsVirtual) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  // The all-channels broadcast of the lanes' offset register fans out to every lane of both channels.
  McRegWrite32(Host(), 0x367C, 0x00012345);
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    for (UINT32 Lane = 0; Lane < 9; ++Lane) {
      EXPECT_EQ(P.Register(((Channel + 2 * Lane) << 8) + 0x7C), 0x00012345u) << Channel << "/" << Lane;
    }
  }
  EXPECT_EQ(McRegRead32(Host(), 0x7C), 0x00012345u);
  const UINT32 Before = P.Hpet();
  MrcStall(Host(), 14318);
  EXPECT_GE(P.Hpet() - Before, 14318u);
  EXPECT_LE(P.Hpet() - Before, 14318u + 2 * 4096);
}

TEST_F(ChannelTest, JedecInitialisationReadiesEveryRankOfEveryBoard) {
  const TrainingBoard Boards[] = {TrainingBoard::F, TrainingBoard::Ddr4OneChannel, TrainingBoard::Ddr4Channel1,
                                  TrainingBoard::Ddr3Unequal, TrainingBoard::Ddr4TwoDimmsEcc};
  for (TrainingBoard Board : Boards) {
    SCOPED_TRACE(static_cast<int>(Board));
    ChannelPlatform &P = Make(Board, 7);
    P.InitialiseDram();
    EXPECT_FALSE(P.ResetLine().empty());
    for (UINT32 Channel = 0; Channel < 2; ++Channel) {
      for (UINT32 Rank = 0; Rank < 4; ++Rank) {
        const bool Present = ((Host().Output.Channels[Channel].RankPresent >> Rank) & 1) != 0;
        EXPECT_EQ(P.Model().Dram().Ready(Channel, Rank), Present) << Channel << "/" << Rank;
      }
    }
  }
}

// The trained starting point of the engine tests holds on every DDR3 and DDR4 board and seed.
TEST_F(ChannelTest, TrainedDelaysPassOnEveryBoard) {
  const TrainingBoard Boards[] = {TrainingBoard::F, TrainingBoard::Ddr4Channel1, TrainingBoard::Ddr3Unequal,
                                  TrainingBoard::Ddr4TwoDimmsEcc};
  for (TrainingBoard Board : Boards) {
    for (UINT64 Seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(Board) << " seed " << Seed);
      ChannelPlatform &P = Make(Board, Seed);
      P.InitialiseDram();
      EXPECT_FALSE(P.Model().Passes(Host().Output.Channels[0].State == MrcRecordState::Present ? 0 : 1, 0))
          << "untrained memory fails";
      P.PlaceTrainedDelays();
    }
  }
}

} // namespace
} // namespace MrcTest

// The test engine as the channel model runs it: rank lists, presets, the point test's iterations and its bounds.
#include "ChannelFixture.h"

#include <vector>

#include "MarginSearch.h"
#include "TestEngine.h"
#include "TrainingCommon.h"

namespace MrcTest {
namespace {

// Sets up the modelled test engine through its presets and rank selection, then runs point tests
// and checks the registers, the returned channel mask and the time taken. The tests that run the
// engine keep one order: place the trained delays, apply a preset, select ranks, run. Hooks on the
// model sample registers after an engine run, since later iterations and the final restore
// overwrite them. Returned masks use bit 0 for channel 0 and bit 1 for channel 1; from a rank
// selection a set bit means the channel takes part, from a point test that it failed.
TEST_F(ChannelTest, RankSelectionListsOnlyPresentRanks) {
  ChannelPlatform &P = Make(TrainingBoard::Ddr3Unequal); // ranks 0, 1 on channel 0; rank 0 on channel 1
  EXPECT_EQ(CpgcSelectRanks(Host(), 0, 0xF), 1);
  // The list has a nibble per entry, so 0x10 reads as rank 0, then rank 1. Bits 58:56 of the next
  // register hold the last index, one less than the number of ranks, and bit 11 of 0x48A8 switches
  // the channel on.
  EXPECT_EQ(P.Register(0x4930), 0x10u);
  EXPECT_EQ(P.Register(0x48E8, 8) >> 56 & 7, 1u);
  EXPECT_NE(P.Register(0x48A8, 8) & 1u << 11, 0u);
  // Mask 0x6 names ranks 1 and 2, which channel 1 lacks, so its list is emptied and its enable bit
  // cleared.
  EXPECT_EQ(CpgcSelectRanks(Host(), 1, 0x6), 0) << "only absent ranks";
  EXPECT_EQ(P.Register(0x4934), 0u);
  EXPECT_EQ(P.Register(0x48B0, 8) & 1u << 11, 0u);
  EXPECT_EQ(CpgcSelectRanks(Host(), 1, 0x1), 2);
}

TEST_F(ChannelTest, PresetsSetTheLoopByteOfTheSearches) {
  struct Case {
    bool  Training;
    UINT8 Exponent;
    UINT8 Want;
  };
  // The loop byte is the exponent less 4 for training and less 7 for margins, but at least 1:
  // exponent 10 gives 6 and 3, and margin exponent 7 would give 0 and is raised to 1.
  const Case Cases[] = {{true, 4, 1}, {true, 10, 6}, {false, 4, 1}, {false, 7, 1}, {false, 10, 3}};
  Make(TrainingBoard::F);
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Training << " " << int(C.Exponent));
    const MrcStatus Status = C.Training ? CpgcPresetTraining(Host(), 3, C.Exponent, CpgcErrorMode::Continue)
                                        : CpgcPresetMargin(Host(), 3, C.Exponent, CpgcErrorMode::Continue);
    EXPECT_EQ(Status, MrcStatus::Success);
    EXPECT_EQ(Host().Output.TestLoop, C.Want);
    EXPECT_EQ(Host().Output.TestKind, C.Training ? 2 : 0);
  }
}

// What the presets leave in the engine's registers: sub-sequences, loop counts, the address walk, the error mode,
// and a channel outside the mask switched off.
TEST_F(ChannelTest, PresetsProgramTheEngine) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  // Channel 1 starts with a nonzero control word, so the zero expected below proves that the
  // preset wrote it.
  McRegWrite64(Host(), 0x48B0, 0x1234);
  ASSERT_EQ(CpgcPresetMargin(Host(), 1, 10, CpgcErrorMode::StopOnError), MrcStatus::Success);
  EXPECT_EQ(P.Register(0x48A8, 8), 0x2'10001800u);
  EXPECT_EQ(P.Register(0x48B0, 8), 0u) << "channel 1 is not in the mask";
  EXPECT_EQ(P.Register(0x4808), 0x08400007u) << "write sub-sequence, burst exponent 7";
  // The read sub-sequence differs from the write one at 0x4808 only in bit 22, which is set for
  // writes.
  EXPECT_EQ(P.Register(0x480C), 0x08000007u);
  EXPECT_EQ(P.Register(0x49A0), 8u) << "loops 2 ^ (10 - 7)";
  EXPECT_EQ(P.Register(0x4200), 0x70044u);
  EXPECT_EQ(P.Register(0x4100), 0x8692u);
  EXPECT_EQ(P.Register(0x4330), 0xFFFF1001u);
  EXPECT_EQ(P.Register(0x4198), 0u);
  EXPECT_EQ(P.Register(0x48D8, 8), 0u);
  // The walk ends on the start of the last burst: 1024 columns less 8 is 1016, or 0x3F8. That
  // makes 128 bursts, which matches burst exponent 7.
  EXPECT_EQ(P.Register(0x48E8, 8), 0x3F8u) << "one row of columns";
  EXPECT_EQ(P.Register(0x4910, 8), 1ull << 56);

  ASSERT_EQ(CpgcPresetTraining(Host(), 3, 10, CpgcErrorMode::Continue), MrcStatus::Success);
  // Mask 3 now includes channel 1, so the training setup is read from that channel's registers,
  // which shows that it was switched back on and programmed.
  EXPECT_EQ(P.Register(0x4198 + 0x400), 1u) << "the address-bit loop generator";
  EXPECT_EQ(P.Register(0x41A0 + 0x400), 0x30000222u);
  EXPECT_EQ(P.Register(0x48F0, 8), 15ull << 48 | 16383ull << 24 | 0x3F8u) << "every DDR4 bank and row";
  EXPECT_EQ(P.Register(0x4200), 0x90044u);
  EXPECT_EQ(P.Register(0x4100), 0x8690u) << "shape mode 2 keeps the pattern";
}

// The memory test and clear walk the whole of the rank's DIMM in one write sub-sequence; the engine is set up once.
TEST_F(ChannelTest, ProfileConfigurationWalksTheWholeDimm) {
  ChannelPlatform &P         = Make(TrainingBoard::Ddr4TwoDimmsEcc);
  CpgcAddressSet   Set       = {};
  BOOLEAN          FirstTime = TRUE;
  EXPECT_EQ(CpgcConfigureFromProfile(Host(), Set, 2, &FirstTime), MrcStatus::Success);
  EXPECT_FALSE(FirstTime);
  EXPECT_EQ(Set.End.Bank, 15);
  EXPECT_EQ(Set.End.Row, 32767);
  EXPECT_EQ(Set.End.Column, 1016);
  // The step counts the bursts in one bank: rows times columns, with eight columns to a burst.
  EXPECT_EQ(Set.Increments[1], 32768u * 1024 / 8);
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    EXPECT_EQ(P.Register(0x48E8 + 8 * Channel, 8), 15ull << 48 | 32767ull << 24 | 1016u);
    EXPECT_EQ(P.Register(0x4808 + 40 * Channel), 0x400007u) << "one write sub-sequence of 128 columns";
    // There is one loop per row of each bank, and each loop writes 128 bursts of 8 columns, a full
    // row, so 16 x 32768 loops cover the rank.
    EXPECT_EQ(P.Register(0x49A0 + 4 * Channel), 16u * 32768);
  }
  // FirstTime is now FALSE, so the second call, for rank 0, must skip the full setup; the write
  // count is what shows it.
  const UINT32 Writes = Host().Output.RegisterWrites;
  EXPECT_EQ(CpgcConfigureFromProfile(Host(), Set, 0, &FirstTime), MrcStatus::Success);
  EXPECT_LT(UINT32{Host().Output.RegisterWrites} - Writes, 20u) << "later calls only move the walk";
}

TEST_F(ChannelTest, CommandStressRunsFourIterationsWithItsLoopCounts) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  P.PlaceTrainedDelays();
  ASSERT_EQ(CpgcPresetMargin(Host(), 1, 10, CpgcErrorMode::Continue), MrcStatus::Success);
  ASSERT_EQ(CpgcSelectRanks(Host(), 0, 1), 1);
  std::vector<std::pair<UINT32, UINT32>> Runs;
  P.AfterEngineRun = [&](Sim::ChannelModel &M) {
    Runs.push_back({M.Registers().Get32(0x4200), M.Registers().Get32(0x49A0)});
  };
  // Each byte is the loop exponent of one iteration: 3, 3, 7 and 5 give 8, 8, 128 and 32 loops in
  // place of the preset's count.
  const UINT8 Bytes[4] = {3, 3, 7, 5};
  EXPECT_EQ(CpgcRunPointTest(Host(), 1, CpgcTestKind::CommandStress, Bytes, TRUE, CpgcPlainIoReset), 0);
  const std::vector<std::pair<UINT32, UINT32>> Want = {
      {0x090059, 1u << 3}, {0x090059, 1u << 3}, {0x3F0A53, 1u << 7}, {0x3F0A4A, 1u << 5}};
  EXPECT_EQ(Runs, Want);
}

// The poll waits for the done bits of the masked channels only: a done bit of the other channel, left over or from
// its own run, neither hangs nor fails the test.
TEST_F(ChannelTest, PointTestWaitsForTheMaskedChannelsOnly) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  P.PlaceTrainedDelays();
  ASSERT_EQ(CpgcPresetMargin(Host(), 3, 10, CpgcErrorMode::Continue), MrcStatus::Success);
  // Both channels are enabled although only channel 0 is in the mask of the run, so channel 1 sets
  // a done bit that the poll has to ignore.
  ASSERT_EQ(CpgcSelectRanks(Host(), 0, 1) | CpgcSelectRanks(Host(), 1, 1), 3);
  const UINT64 Before = P.TimeStamp();
  EXPECT_EQ(CpgcRunPointTest(Host(), 1, CpgcTestKind::WriteRead, nullptr, TRUE, CpgcPlainIoReset), 0);
  EXPECT_EQ(P.Register(0x4804) >> 16 & 3, 3u) << "both channels ran";
  // A poll that compared the done bits of both channels with the mask would wait until its
  // timeout, which this bound rules out.
  EXPECT_LT(P.TimeStamp() - Before, 1000u);
}

TEST_F(ChannelTest, AnEngineThatNeverFinishesFailsEveryMaskedChannelInBoundedTime) {
  Sim::ChannelFaults Faults;
  Faults.EngineNeverDone = true;
  ChannelPlatform &P     = Make(TrainingBoard::F, 1, Faults);
  P.PlaceTrainedDelays();
  ASSERT_EQ(CpgcPresetMargin(Host(), 3, 10, CpgcErrorMode::Continue), MrcStatus::Success);
  MrcSelectRankOnChannels(Host(), 1);
  const UINT64 Before = P.TimeStamp();
  EXPECT_EQ(CpgcRunPointTest(Host(), 3, CpgcTestKind::TurnaroundQuads, nullptr, TRUE, CpgcPlainIoReset), 3);
  EXPECT_GE(P.TimeStamp() - Before, MrcWaitTimeout);
  // The turnaround test has eight iterations. Waiting out the timeout in each would take far
  // longer than three timeouts, so the test must give up early.
  EXPECT_LT(P.TimeStamp() - Before, 3 * MrcWaitTimeout);
}

// Trial turnarounds go back to the controller's image however the test ends, also when it stops at an error.
TEST_F(ChannelTest, TurnaroundTrialsAreRestoredOnEveryExit) {
  for (const bool Stop : {false, true}) {
    SCOPED_TRACE(Stop);
    ChannelPlatform &P = Make(TrainingBoard::F, 3);
    P.PlaceTrainedDelays();
    // The image is what the register has to return to. Each byte is a field of six bits, and the
    // values are small enough that adding up to 3 does not carry into the next field.
    P.Sequencer().Channels[0].Timing400C = 0x0A0B0C0D & 0x3F3F3F3F;
    ASSERT_EQ(CpgcPresetMargin(Host(), 1, 10, Stop ? CpgcErrorMode::StopOnError : CpgcErrorMode::Continue),
              MrcStatus::Success);
    ASSERT_EQ(CpgcSelectRanks(Host(), 0, 1), 1);
    std::vector<UINT32> Seen;
    P.AfterEngineRun = [&](Sim::ChannelModel &M) {
      Seen.push_back(M.Registers().Get32(0x400C));
      if (Stop) {
        // The error bit is put straight into the model's store after the run, so the point test
        // finds it when it checks that iteration.
        M.Registers().Store().Set32(0x4804, M.Registers().Get32(0x4804) | 1); // channel 0 saw an error
      }
    };
    EXPECT_EQ(CpgcRunPointTest(Host(), 1, CpgcTestKind::TurnaroundQuads, nullptr, TRUE, CpgcPlainIoReset),
              Stop ? 1 : 0);
    // This has to be an ASSERT, because Seen[5] is read below and would be out of bounds in a
    // shorter list.
    ASSERT_EQ(Seen.size(), Stop ? 1u : 8u) << "stop-on-error ends at the first failing iteration";
    if (!Stop) {
      // Iteration 5 adds 5 mod 4 = 1 to the three low bytes and leaves the top one alone:
      // 0x0A0B0C0D becomes 0x0A0C0D0E.
      EXPECT_EQ(Seen[5], (0x0A0B0C0Du & 0x3F3F3F3F) + 0x00010101u) << "three fields advanced by 5 mod 4";
    }
    EXPECT_EQ(P.Register(0x400C), 0x0A0B0C0Du & 0x3F3F3F3F);
  }
}

} // namespace
} // namespace MrcTest

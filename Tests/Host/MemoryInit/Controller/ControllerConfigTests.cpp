// The controller's configuration and final set-up, over the simulated channels: the timing-field setter and its
// register images, the configuration step on the reference board, the decoder and ODT edge cases, the power weights,
// divisors made of policy values, and the bounded handshakes and range search.
#include "ChannelFixture.h"

#include "ControllerConfig.h"
#include "McAccess.h"
#include "TaskSteps.h"
#include "TaskTable.h"

namespace MrcTest {
namespace {

constexpr UINT32 ChannelBlock = 0x400;

/// Runs the configuration step with the DDR clock skipped: the channel model has no PLL (the board has).
MrcStatus Configure(ChannelPlatform &P) {
  P.HookAnswers[static_cast<UINT32>(MrcTaskId::ProgramDdrRatio)] = 1;
  return MrcMcConfiguration(P.Host());
}

TEST(FindBestPairInGrid, NearestSumOfTwoStepsFirstFoundWins) {
  struct Case {
    INT16 Target;
    UINT8 Index;
  };
  // Steps {0, -125, -62, -31, 250, 125, 62, 31}; the index is j + 8 i of the first pair at the smallest distance.
  const Case Cases[] = {{0, 0}, {250, 4}, {500, 36}, {-250, 9}, {93, 55}, {-1000, 9}, {40, 7}, {1000, 36}};
  for (const Case &C : Cases) {
    EXPECT_EQ(FindBestPairInGrid(C.Target), C.Index) << C.Target;
  }
}

TEST_F(ChannelTest, TimingFieldTrialsLeaveTheImageAndKeptValuesUpdateIt) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  ASSERT_EQ(Configure(P), MrcStatus::Success);
  const UINT32 Image = P.Sequencer().Channels[1].Timing400C;
  // A trial of field 0 (0x400C bits 21:16) on channel 1: the register moves, the image does not.
  MrcSetTimingField(1, Host(), 0, MrcTimingField::SameRankReadToRead, 9, FALSE, 0);
  EXPECT_EQ((P.Register(0x400C + ChannelBlock) >> 16) & 0x3F, 9u);
  EXPECT_EQ(UINT32{P.Sequencer().Channels[1].Timing400C}, Image);
  // The next trial starts from the image again, so the earlier trial is gone; kept values land in both. A value
  // beyond the field is clamped.
  MrcSetTimingField(1, Host(), 0, MrcTimingField::OtherDimmReadToRead, 99, TRUE, 0);
  EXPECT_EQ(P.Register(0x400C + ChannelBlock), (Image & ~0x3F000000u) | 63u << 24);
  EXPECT_EQ(UINT32{P.Sequencer().Channels[1].Timing400C}, (Image & ~0x3F000000u) | 63u << 24);
  // DDR4 keeps the long and short write-to-read fields apart; field 8 is value + 2 in three bits.
  const UINT32 Before4014 = P.Sequencer().Channels[0].Timing4014;
  MrcSetTimingField(0, Host(), 0, MrcTimingField::WriteToReadLong, 20, TRUE, 0);
  EXPECT_EQ(UINT32{P.Sequencer().Channels[0].Timing4014}, (Before4014 & ~0x7Fu) | 20u);
  MrcSetTimingField(0, Host(), 0, MrcTimingField::CasAdjust, 6, TRUE, 0);
  EXPECT_EQ(P.Register(0x4070) & 7, 0u);
  // An id that names no field changes nothing.
  const UINT32 Writes = Host().Output.RegisterWrites;
  MrcSetTimingField(0, Host(), 0, static_cast<MrcTimingField>(40), 3, TRUE, 0);
  EXPECT_EQ(UINT32{Host().Output.RegisterWrites}, Writes);
}

TEST_F(ChannelTest, ReceiveWindowFieldsAreRelativeAndClamped) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  ASSERT_EQ(Configure(P), MrcStatus::Success);
  const UINT32 Lane6C = 0x36C; // channel 1, lane 1
  for (const INT32 Move : {0, 3, 5, -20}) {
    MrcSetTimingField(1, Host(), 1, MrcTimingField::OdtWindowStart, Move, TRUE, 0);
  }
  // 0 + 3 + 5 clamps at 6, then -20 clamps at -4; both copies of the field follow.
  const UINT32 Word = static_cast<UINT32>(P.Register(Lane6C));
  EXPECT_EQ((Word >> 14) & 0xF, 0xCu);
  EXPECT_EQ((Word >> 21) & 0xF, 0xCu);
  EXPECT_EQ(UINT32{P.Sequencer().Channels[1].Lane6C[1]}, Word);
  // The length starts at 7 (the configuration's start value): -2 gives 5, +10 stops at 7, -9 at 0.
  MrcSetTimingField(1, Host(), 1, MrcTimingField::OdtWindowLength, -2, TRUE, 0);
  EXPECT_EQ((P.Register(Lane6C) >> 18) & 7, 5u);
  MrcSetTimingField(1, Host(), 1, MrcTimingField::OdtWindowLength, 10, TRUE, 0);
  EXPECT_EQ((P.Register(Lane6C) >> 25) & 7, 7u);
  MrcSetTimingField(1, Host(), 1, MrcTimingField::OdtWindowLength, -9, TRUE, 0);
  EXPECT_EQ((P.Register(Lane6C) >> 18) & 7, 0u);
}

TEST_F(ChannelTest, RankLatencyMovesTheRoundTripAndTheIoLatencyTogether) {
  ChannelPlatform  &P   = Make(TrainingBoard::F);
  MrcChannelOutput &C   = Host().Output.Channels[0];
  C.RoundTripLatency[0] = 60;
  C.IoLatency[0]        = 2;
  MrcSetTimingField(0, Host(), 0, MrcTimingField::RankLatency, 57, TRUE, 1);
  EXPECT_EQ(UINT32{C.RoundTripLatency[0]}, 57u);
  EXPECT_EQ(UINT32{C.IoLatency[0]}, 0u); // 2 - 3, clamped
  EXPECT_EQ(P.Register(0x4020) & 0x7F, 57u);
  EXPECT_EQ(P.Register(0x4024) & 0xF, 0u);
  EXPECT_EQ((P.Register(0x4024) >> 25) & 7, 7u);
}

TEST_F(ChannelTest, RoundTripGroupsAddToTheirFieldsOnly) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  ASSERT_EQ(Configure(P), MrcStatus::Success);
  const UINT32 A = P.Sequencer().Channels[0].Timing400C, B = P.Sequencer().Channels[0].Timing4010;
  const UINT32 D = P.Sequencer().Channels[0].Timing4018;
  ProgramTcRoundTrip(Host(), 0, 8, 2);
  EXPECT_EQ(UINT32{P.Sequencer().Channels[0].Timing400C}, A + (2u << 16) + (2u << 24));
  EXPECT_EQ(UINT32{P.Sequencer().Channels[0].Timing4010}, B + 2u + (2u << 8) + (2u << 16) + (2u << 24));
  EXPECT_EQ(UINT32{P.Sequencer().Channels[0].Timing4018}, D);
  ProgramTcRoundTrip(Host(), 0, 7, 5);
  EXPECT_EQ(UINT32{P.Sequencer().Channels[0].Timing4010}, B + 2u + (2u << 8) + (2u << 16) + (2u << 24));
}

TEST_F(ChannelTest, ConfigurationOfTheReferenceBoard) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  ASSERT_EQ(Configure(P), MrcStatus::Success);
  // Timings of DDR4-2400 CL 17, CWL 16, tWR 18, tRTP 9 on both channels, written to registers and images alike.
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    EXPECT_EQ(P.Register(0x400C + ChannelBlock * Channel), 0x07060406u);
    EXPECT_EQ(P.Register(0x4010 + ChannelBlock * Channel), 0x0B0A0A0Au);
    EXPECT_EQ(UINT32{P.Sequencer().Channels[Channel].Timing4010}, 0x0B0A0A0Au);
    EXPECT_EQ((P.Register(0x4000 + ChannelBlock * Channel) >> 24) & 0x7F, 38u);
    EXPECT_EQ(P.Register(0x4278 + ChannelBlock * Channel), 0x800000AAu); // CWL - 1 = 15 >= 7
  }
  EXPECT_EQ(UINT32{Host().Output.ChannelMask}, 3u);
  EXPECT_EQ(UINT32{Host().Output.UnitIntervalPs}, 416u);
  // The decoder: one 8 GB single-rank x8 DIMM each, decoder bits 8 and 9 of the policy, equal channels.
  EXPECT_EQ(P.Register(0x500C), 8u);
  EXPECT_EQ(P.Register(0x5004), 0x110u);
  EXPECT_EQ(P.Register(0x5000), 0x8000u);
  // The rank start values of the training arrays.
  EXPECT_EQ(UINT32{Host().Output.Channels[1].WriteW0[0]}, 96u);
  EXPECT_EQ(UINT32{Host().Output.Channels[1].ReadR1[8]}, 32u);
  // The DRAM type and populated ranks leave the DDR I/O with a rank enable per channel.
  EXPECT_EQ(P.Register(0x1800), 1u);
  EXPECT_EQ(P.Register(0x1900), 1u);
}

TEST_F(ChannelTest, DecoderPutsTheLargerDimmFirstAndTwoDimmChannelsGetTheOdtMatrix) {
  ChannelPlatform  &P = Make(TrainingBoard::Ddr4TwoDimmsEcc);
  MrcChannelOutput &C = Host().Output.Channels[0];
  C.Dimms[1].SizeMb   = 2 * C.Dimms[0].SizeMb;
  ASSERT_EQ(Configure(P), MrcStatus::Success);
  // Channel 0: DIMM 1 is larger, so it is the low half and bit 0 of 0x5004 says so; channel 1 keeps DIMM 0.
  const UINT32 Sizes0 = static_cast<UINT32>(P.Register(0x500C)), Sizes1 = static_cast<UINT32>(P.Register(0x5010));
  EXPECT_EQ(UINT32{Sizes0 & 0x3F}, (2 * C.Dimms[0].SizeMb) >> 10);
  EXPECT_EQ((Sizes0 >> 16) & 0x3F, C.Dimms[0].SizeMb >> 10);
  EXPECT_EQ(P.Register(0x5004) & 1, 1u);
  EXPECT_EQ(P.Register(0x5008) & 1, 0u);
  EXPECT_EQ(UINT32{Sizes1 & 0x3F}, (Sizes1 >> 16) & 0x3F);
  EXPECT_EQ(P.Register(0x5004) & 0x1000, 0x1000u); // ECC
  // Two DIMMs a channel: the fixed matrix whatever the ranks, and 0x401C's ODT bit.
  EXPECT_EQ(P.Register(0x4080), 0x11441144u);
  EXPECT_EQ(P.Register(0x4480), 0x11441144u);
  EXPECT_NE(P.Register(0x401C) & 0x8000000, 0u);
  // Mirrored odd ranks show in the scheduler word.
  EXPECT_NE(P.Register(0x401C) & 0x300, 0u);
}

TEST_F(ChannelTest, SplitModeNeedsEqualChannels) {
  ChannelPlatform &P = Make(TrainingBoard::Ddr3Unequal);
  Host().Input.Policy.Flags |= static_cast<UINT32>(MemoryConfigFlags::SplitMode.Mask());
  MrcProgramChannelOrder(Host());
  EXPECT_FALSE(MemoryConfigFlags::SplitMode.IsSet(Host().Input.Policy.Flags));
  EXPECT_EQ(P.Register(0x5024) & 0x10000000, 0u);
  // Channel 0 holds two ranks, channel 1 one: channel 1 is the smaller.
  EXPECT_EQ(UINT32{Host().Output.Channels[1].SmallerChannel}, 1u);
  EXPECT_EQ(UINT32{Host().Output.Channels[0].SmallerChannel}, 0u);
}

TEST_F(ChannelTest, Ddr3At1333OnTheSecondCpuTypeRaisesTheGroupControls) {
  ChannelPlatform &P     = Make(TrainingBoard::Ddr3Unequal);
  Host().Input.CpuType   = MrcCpuType::Second;
  Host().Output.DataRate = 1333;
  ASSERT_EQ(Configure(P), MrcStatus::Success);
  EXPECT_EQ(P.Register(0x1810) & 0x1F, 0x17u);
  EXPECT_EQ(P.Register(0x121C) & 0x1F, 0x17u);
  Make(TrainingBoard::Ddr3Unequal);
  Host().Input.CpuType = MrcCpuType::First;
  ASSERT_EQ(Configure(Platform()), MrcStatus::Success);
  EXPECT_EQ(Platform().Register(0x1810) & 0x1F, 0x10u);
}

TEST_F(ChannelTest, DivisorsOfPolicyValuesGiveTheCapNotAFault) {
  // VDD 1800 with an 850 mV DDR-IO supply makes the supply term of 0x3A1C divide by zero; zero comp words make
  // the slew terms divide by zero.
  ChannelPlatform &P                   = Make(TrainingBoard::F);
  Host().Input.DdrIoSupplyMv           = 850;
  Host().Output.VddMv[0]               = 1800;
  Host().Input.Compensation.Targets[2] = 0;
  ASSERT_EQ(Configure(P), MrcStatus::Success);
  EXPECT_EQ((P.Register(0x3A1C) >> 24) & 0x7F, 127u);
  EXPECT_EQ((P.Register(0x3A28) >> 8) & 0xF, 15u);
  EXPECT_EQ((P.Register(0x3A28) >> 12) & 0x1F, 31u);
}

// The refresh control word takes each channel's MR2 value and a double-refresh bit for a DIMM that needs double
// refresh and has no auto self-refresh.
TEST_F(ChannelTest, RefreshControlFollowsMr2AndDoubleRefresh) {
  ChannelPlatform &P = Make(TrainingBoard::Ddr3Unequal);
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    MrcDimmOutput &D  = Host().Output.Channels[Channel].Dimms[0];
    D.DoubleRefresh   = 1;
    D.AutoSelfRefresh = Channel == 0 ? 0 : 1;
  }
  P.InitialiseDram();
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    SCOPED_TRACE(Channel);
    const UINT32 Word = static_cast<UINT32>(P.Register(0x424C + ChannelBlock * Channel));
    const UINT16 Mr2  = Host().Output.Channels[Channel].Dimms[0].ModeRegisters[0].Mr[2];
    EXPECT_EQ(Word & 0x3FFF, Mr2 & 0x3FFFu);
    EXPECT_EQ((Word >> 14) & 3, Channel == 0 ? 1u : 0u);
  }
}

TEST_F(ChannelTest, PowerWeightsFromTheTableAndNoneForTheUserProfile) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  ProgramDimmPowerWeights(Host());
  // DDR4 takes the default row: scale 5, weights 200, 150, 143, 7, 11 in 0x426C, 0x4270, 0x4268, 0x4264, 0x4260,
  // each counted as (w + 1) >> (s - S), so w + 1 at one scale; DIMM 1 (absent) in the high byte stays 0.
  EXPECT_EQ(P.Register(0x426C), 201u);
  EXPECT_EQ(P.Register(0x4270), 151u);
  EXPECT_EQ(P.Register(0x4260 + ChannelBlock), 12u);
  EXPECT_EQ(P.Register(0x5884), 5u);
  Make(TrainingBoard::F);
  Host().Input.Policy.Profile = MrcMemoryProfile::User;
  ProgramDimmPowerWeights(Host());
  EXPECT_EQ(Platform().Register(0x426C), 0u);
  EXPECT_EQ(Platform().Register(0x5884), 0u);
}

TEST_F(ChannelTest, FinalSetUpClearsEachChannelsOwnSchedulerBit) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  ASSERT_EQ(Configure(P), MrcStatus::Success);
  McRegWrite32(Host(), 0x401C + ChannelBlock, McRegRead32(Host(), 0x401C + ChannelBlock) | 1u << 23);
  McRegWrite32(Host(), 0x411C, 0x00800000); // channel 0's pattern word, which an offset of 0x100 would hit
  MrcTaskFinalizeController(Host());
  EXPECT_EQ(P.Register(0x401C + ChannelBlock) & 1u << 23, 0u);
  EXPECT_EQ(P.Register(0x411C), 0x00800000u);
}

TEST_F(ChannelTest, HandshakesAndTheRandomRangeSearchEndInBoundedTime) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  // The channel model alone never finishes the controller's self-refresh handshake: a time-out, not a hang.
  Host().Input.Policy.PassSelection = static_cast<UINT8>(MrcPassSelection::BothPasses);
  EXPECT_EQ(MrcTaskMcInitHandshake(Host()), MrcStatus::HandshakeTimeout);
  // Random ranges in a memory map that holds no usable address: each entry gives up after its tries.
  Host().Input.Policy.AddressRangeCount = 8;
  Host().Output.Touud                   = 0;
  Host().Output.TotalMemoryMb           = 0;
  const UINT64 Before                   = P.TimeStamp();
  MrcTaskFinalizeController(Host());
  EXPECT_EQ(UINT32{Host().Output.AddressRangeCount}, 0u);
  EXPECT_LT(P.TimeStamp() - Before, 100000u);
}

} // namespace
} // namespace MrcTest

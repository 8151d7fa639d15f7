// Parameter access: what each margin parameter, command group and voltage selector writes, as the channel model's
// registers hold it.
#include "ChannelFixture.h"

#include "McAccess.h"
#include "ParameterAccess.h"

namespace MrcTest {
namespace {

// Drives the margin-parameter writers, the command timing and voltage setters and the margin
// result helpers against a modelled channel, then compares register fields with hand-worked
// values. A test first builds a board with Make, which also supplies the Host() that the calls
// work on; the mode register split at the end needs neither. Two states are watched: the model's
// registers and the copies in Host().Output, because a trial may change only the former while a
// stored write changes both. SignedField supports these checks by cutting a bit range out of a
// word and sign-extending it: 0x3C in six bits is 60, which is at least 32, so it reads as 60 - 64
// = -4.
int SignedField(UINT64 Word, unsigned High, unsigned Low) {
  const unsigned Width = High - Low + 1;
  const int      Raw   = static_cast<int>((Word >> Low) & ((1u << Width) - 1));
  return Raw >= (1 << (Width - 1)) ? Raw - (1 << Width) : Raw;
}

TEST_F(ChannelTest, OffsetParametersClampAndFillTheirFields) {
  struct Case {
    MarginParameter Id;
    INT32           Value;
    UINT8           Slope;
    int             Want[5]; // bits 5:0, 11:6, 17:12, 23:18, 30:24
  };
  // Six-bit fields saturate at -32 and 31 and the seven-bit one at -64, so 40 becomes 31 and -70
  // becomes -64 instead of wrapping into a wrong sign. Fields that a parameter does not drive are
  // expected to be zero, which also catches leftovers from the case before, since the cases share
  // one board.
  const Case Cases[] = {
      {MarginParameter::ReadTiming, 40, 0, {0, 31, 0, 0, 0}},
      {MarginParameter::ReadVoltage, -70, 0, {0, 0, 0, 0, -64}},
      {MarginParameter::ReadLaneOffset, -33, 0, {-32, 0, 0, 0, 0}},
      {MarginParameter::WriteTimingAndOffset, 7, 0, {0, 0, 7, 7, 0}},
      {MarginParameter::ReadVoltageWithTiming, 30, 1, {0, 10, 0, 0, 30}},     // slope 1: w = v / 3
      {MarginParameter::ReadVoltageWithTimingWide, 20, 0, {0, 0, 0, 0, 25}},  // slope 0: the voltage is v x 5 / 4
      {MarginParameter::ReadVoltageWithTimingWide, 12, 3, {0, 24, 0, 0, 12}}, // o = 3 (9 - 5) / 2 = 6
  };
  ChannelPlatform &P = Make(TrainingBoard::F);
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << int(C.Id) << " " << C.Value);
    EXPECT_EQ(
        MrcShiftMarginParameter(Host(), C.Id, C.Value, C.Slope, FALSE, 1, 0, 3, FALSE, TRUE, MrcRankSource::Given),
        MrcStatus::Success);
    // Lane registers are 0x200 apart and the two channels 0x100 apart within a lane, so channel 1,
    // lane 3 gives (7 << 8) + 0x7C = 0x77C.
    const UINT64 Word   = P.Register(((1 + 2 * 3) << 8) + 0x7C);
    const int    Got[5] = {SignedField(Word, 5, 0), SignedField(Word, 11, 6), SignedField(Word, 17, 12),
                           SignedField(Word, 23, 18), SignedField(Word, 30, 24)};
    for (int Field = 0; Field < 5; ++Field) {
      EXPECT_EQ(Got[Field], C.Want[Field]) << "field " << Field;
    }
    EXPECT_EQ(UINT32{Host().Output.Channels[1].LaneOffsetWord[3]}, 0u) << "a trial leaves the copy";
  }
  // A broadcast reaches every lane of both channels and, stored, every copy.
  MrcShiftMarginParameter(Host(), MarginParameter::WriteTiming, -4, 0, TRUE, 0, 0, 0, TRUE, TRUE, MrcRankSource::Given);
  // Registers are read on channel 0 and copies on channel 1, so one loop covers both channels and
  // both places the value has to reach.
  for (UINT32 Lane = 0; Lane < 9; ++Lane) {
    EXPECT_EQ(SignedField(P.Register(((0 + 2 * Lane) << 8) + 0x7C), 17, 12), -4);
    EXPECT_EQ(SignedField(Host().Output.Channels[1].LaneOffsetWord[Lane], 17, 12), -4);
  }
}

TEST_F(ChannelTest, UnknownParametersWriteNothing) {
  Make(TrainingBoard::F);
  // The count is taken after Make, so that only writes made by the rejected calls can change it.
  // The calls ask for a stored write, the case in which a late check of the id would do the most
  // damage.
  const UINT32 Writes = Host().Output.RegisterWrites;
  for (UINT8 Id : {7, 12, 13, 20}) {
    EXPECT_EQ(MrcShiftMarginParameter(Host(), static_cast<MarginParameter>(Id), 5, 0, FALSE, 0, 0, 0, TRUE, TRUE,
                                      MrcRankSource::Given),
              MrcStatus::InvalidArgument);
  }
  EXPECT_EQ(UINT32{Host().Output.RegisterWrites}, Writes);
}

// The receiver-offset codes of lane b, rank r of channel c lie at ((c + 2 b) << 8) + 0x50 + 4 r, so lanes 4 to 8
// do not land on the result and mode registers 0x60-0x70 of other lanes.
TEST_F(ChannelTest, ReceiverOffsetCodesReachTheirOwnLaneAndRank) {
  ChannelPlatform &P = Make(TrainingBoard::Ddr4TwoDimmsEcc);
  for (UINT8 Lane = 0; Lane < 9; ++Lane) {
    // The low nibble carries the lane number, 0 to 8, so a value that lands on the wrong lane can
    // be told from the right one.
    MrcShiftMarginParameter(Host(), MarginParameter::ReceiverOffsetDeskew, static_cast<INT32>(0x12345670 + Lane), 0,
                            FALSE, 1, 3, Lane, TRUE, TRUE, MrcRankSource::Given);
  }
  // Reading starts only after all nine lanes are written; checking inside the first loop would
  // miss a later lane overwriting an earlier one.
  for (UINT32 Lane = 0; Lane < 9; ++Lane) {
    EXPECT_EQ(P.Register(((1 + 2 * Lane) << 8) + 0x50 + 4 * 3), 0x12345670u + Lane);
    EXPECT_EQ(P.Register(((1 + 2 * Lane) << 8) + 0x70), 0u);
    // The word is also kept split into nibbles, one per bit of the lane: for 0x12345670 + Lane,
    // nibble 0 is the lane number and nibble 7 is 1.
    EXPECT_EQ(Host().Output.Channels[1].ReceiverOffset.Bit[3][Lane][0].Value, Lane);
    EXPECT_EQ(Host().Output.Channels[1].ReceiverOffset.Bit[3][Lane][7].Value, 1);
  }
}

TEST_F(ChannelTest, CommandGroupsClampDoubleAndMoveRelative) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  EXPECT_EQ(MrcSetCommandTiming(Host(), 0, CommandGroup::Command3, 1, 0, 200, FALSE), 127);
  // The clamped 127 sits in two adjacent seven-bit fields: 127 | 127 << 7 = 0x3FFF.
  EXPECT_EQ(P.Register(0x1208), 0x3FFFu);
  // A group number outside the known ones is answered with 1, so the return value is not a delay
  // in that case.
  EXPECT_EQ(MrcSetCommandTiming(Host(), 0, static_cast<CommandGroup>(5), 1, 0, 9, TRUE), 1);
  // Group 0 moves from the stored phase and drags the rank's data timing along.
  MrcChannelOutput &Ch = Host().Output.Channels[0];
  // The values are chosen so that the clock phase wraps while the data timings do not: 120 + 10 =
  // 130 leaves 2 in seven bits, whereas 100 and 200 become 110 and 210 in nine-bit fields.
  Ch.ClockPhase[0]     = 120;
  Ch.ReadR0[0]         = 100;
  Ch.WriteW1[0]        = 200;
  Ch.WriteW0[0]        = 232;
  MrcSetCommandTiming(Host(), 0, CommandGroup::Clock, 1, 0, 10, FALSE);
  EXPECT_EQ(P.Register(0x180C) & 0x7F, 2u) << "the phase wraps in 7 bits";
  EXPECT_EQ(P.Register(0) & 0x1FF, 110u);
  EXPECT_EQ(P.Register(0x20) >> 9 & 0x1FF, 210u);
  EXPECT_EQ(Ch.ClockPhase[0], 120) << "a trial";
  // Because the move counts from the stored phase and not from the register, the earlier trial of
  // 10 does not add up, and an offset of 0 undoes it for the data timing as well.
  MrcSetCommandTiming(Host(), 0, CommandGroup::Clock, 1, 0, 0, FALSE);
  EXPECT_EQ(P.Register(0x180C) & 0x7F, 120u) << "value 0 puts the stored phase back";
  EXPECT_EQ(P.Register(0) & 0x1FF, 100u);
  // Rank mask 0x2 selects rank 1, whose field is bits 13:7. This call stores, so both phase copies
  // must follow the register.
  MrcSetCommandTiming(Host(), 0, CommandGroup::ChipSelect, 0x2, 0, 70, TRUE);
  EXPECT_EQ(P.Register(0x1C18) >> 7 & 0x7F, 70u);
  EXPECT_EQ(Ch.ChipSelectPhase[1], 70);
  EXPECT_EQ(Ch.ChipSelectPhase2[1], 70);
  // LPDDR3's second word has a field per command line, each following the rank its line serves: channel 0's nibble
  // 0b0101 gives lines 0 and 2 to rank 1.
  ChannelPlatform &L                       = Make(TrainingBoard::Lpddr3LowPower);
  Host().Input.Policy.Lpddr3CommandLineMap = 0x35;
  MrcChannelOutput &Lp                     = Host().Output.Channels[0];
  Lp.ChipSelectPhase2[1]                   = 9;
  Lp.ChipSelectPhase2[3]                   = 11;
  MrcSetCommandTiming(Host(), 0, CommandGroup::ChipSelect, 0x2, 0, 40, TRUE);
  EXPECT_EQ(L.Register(0x1C18), 40u << 7);
  EXPECT_EQ(L.Register(0x1218), 40u | 9u << 7 | 40u << 14 | 11u << 21);
  EXPECT_EQ(Lp.ChipSelectPhase2[2], 40);
}

TEST_F(ChannelTest, GeneratorSelectorsMoveTheirOwnField) {
  ChannelPlatform &P          = Make(TrainingBoard::Ddr3Unequal);
  // Starting from a zero word makes a change in a neighbouring selector's field visible.
  P.Sequencer().VrefGenerator = 0;
  EXPECT_EQ(MrcSetDramVref(Host(), 3, TRUE, 5, 0, 0, FALSE, FALSE), MrcStatus::Success);
  EXPECT_EQ(SignedField(P.Sequencer().VrefGenerator, 13, 7), 5) << "selector 3 is selector 1";
  EXPECT_EQ(MrcSetDramVref(Host(), 0, FALSE, -70, 0, 0, FALSE, TRUE), MrcStatus::Success);
  // The limit is symmetric: -70 stops at -63, although seven signed bits could hold -64.
  EXPECT_EQ(SignedField(P.Register(0x84), 20, 14), -63) << "clamped";
  EXPECT_EQ(SignedField(P.Sequencer().VrefGenerator, 20, 14), 0) << "not stored";
  EXPECT_EQ(MrcSetDramVref(Host(), 5, FALSE, 1, 0, 0, FALSE, TRUE), static_cast<MrcStatus>(2));
}

TEST_F(ChannelTest, ResultBookkeepingScalesOnlyItsIds) {
  Make(TrainingBoard::Ddr3Unequal);
  MarginResultTable &R      = Host().Output.Margins;
  const UINT32       Class2 = static_cast<UINT32>(MarginClass::WriteVoltage);
  R.Entry[0][0][0][0][0]    = 100;
  MarginAdjustForParam(Host(), R, MarginParameter::ReadTiming, 0);
  MarginAdjustForParam(Host(), R, MarginParameter::ReadVoltage, 0);
  EXPECT_EQ(R.Entry[0][0][0][0][0], 100u);
  MarginAdjustForParam(Host(), R, MarginParameter::ReadVoltageWithTiming, 0);
  // Only the voltage-with-timing id scales the entry, by 3 / 2, so 100 becomes 150; the two calls
  // before it must leave 100 alone.
  EXPECT_EQ(R.Entry[0][0][0][0][0], 150u);
  // The minimum over the present ranks, times 7 / 10 for the voltage-with-timing ids.
  R.Entry[Class2][0][0][2][1] = 200;
  // Rank 1 holds the least value of the fitted ranks, so 80 x 7 / 10 = 56 is expected in slot 3.
  // Counting the absent rank 2 would give 10 x 7 / 10 = 7, even though the mask 0xF names it.
  R.Entry[Class2][1][0][2][1] = 80;
  R.Entry[Class2][2][0][2][1] = 10; // rank 2 is not fitted
  EXPECT_EQ(MarginInitEdgeResults(Host(), R, MarginParameter::WriteVoltageWithTiming, 3, 0xF), MrcStatus::Success);
  EXPECT_EQ(R.Entry[Class2][3][0][2][1], 56u);
  EXPECT_EQ(MarginInitEdgeResults(Host(), R, MarginParameter::WriteLaneOffset, 3, 0xF), MrcStatus::InvalidArgument);
  EXPECT_EQ(MarginSaveChannelResults(Host(), R, MarginParameter::WriteVoltage, 0x3, 0), MrcStatus::Success);
  EXPECT_EQ(R.Entry[Class2][0][0][0][1], 0u) << "the least lane of the channel";
}

TEST_F(ChannelTest, UpdatesKeepTheModeBitsOfTheLaneRegister) {
  ChannelPlatform &P = Make(TrainingBoard::F);
  // Bits 24 and 2 are set beforehand to show that the update merges into the register of channel
  // 0, lane 2. It may replace the rank number in bits 23:22, here 3, but a plain overwrite would
  // lose the two mode bits.
  McRegWrite32(Host(), ((0 + 2 * 2) << 8) + 0x80, 1u << 24 | 1u << 2);
  MrcForceTimingUpdate(Host(), 0, FALSE, 3, MrcRankSource::Given, 2, TRUE, FALSE);
  const UINT64 Word = P.Register(((0 + 2 * 2) << 8) + 0x80);
  EXPECT_EQ(Word & (1u << 24 | 1u << 2), 1u << 24 | 1u << 2);
  EXPECT_EQ(Word >> 22 & 3, 3u);
}

TEST_F(ChannelTest, ReadFieldFromTerminationNeverDividesByZero) {
  Make(TrainingBoard::Ddr3Unequal);
  // With the target, the supply and the termination argument all zero, the field must come out as
  // 0. Integer division by zero is undefined in C++ and traps on x86, so a missing guard would end
  // the test program.
  Host().Input.Compensation.Targets[0] = 0;
  Host().Output.VddMv[0]               = 0;
  MrcAverageRankTiming(Host(), 0, 0);
  EXPECT_EQ(Host().Output.Channels[0].ReadR4[0], 0);
  Host().Input.Compensation.Targets[0] = 100;
  Host().Output.VddMv[0]               = 1350;
  MrcAverageRankTiming(Host(), 0, 60);
  EXPECT_NE(Host().Output.Channels[0].ReadR4[0], 0) << "a real termination gives a field";
}

// DDR3: a lane whose smallest window on every rank is wider than the average of the read limits (280 tenths) gives up
// its per-bit codes and moves its strobes 8 ticks earlier; the others stay.
TEST_F(ChannelTest, Ddr3NudgeMovesOnlyTheWideLanes) {
  ChannelPlatform  &P  = Make(TrainingBoard::Ddr3Unequal);
  MrcChannelOutput &Ch = Host().Output.Channels[0];
  for (UINT32 Rank = 0; Rank < 2; ++Rank) {
    for (UINT32 Lane = 0; Lane < 8; ++Lane) {
      // Timing arrays keep nine lanes per rank even though this loop fills eight, so rank 1, lane
      // 0 is index 9.
      const UINT32 K = Lane + 9 * Rank;
      Ch.ReadR1[K] = Ch.ReadR3[K] = 40;
      // The two edges add up to the window: 150 + 150 = 300 is above the limit of 280, while 130 +
      // 130 = 260 is below it.
      const UINT32 Half           = Lane == 2 && Rank == 1 ? 130 : 150; // lane 2 is narrow on rank 1
      Host().Output.Margins.Entry[1][Rank][0][Lane][0] = Host().Output.Margins.Entry[1][Rank][0][Lane][1] = Half;
    }
  }
  EXPECT_TRUE(MrcTrainingStepHelper(Host(), Host().Output.Margins, MarginParameter::ReadTiming));
  EXPECT_EQ(Ch.ReadR1[0], 32);
  EXPECT_EQ(Ch.ReadR3[9], 32);
  // Index 2 is lane 2 on rank 0, where the window is a wide 300. It stays at 40 because the lane
  // is judged by its smallest window over the ranks, the 260 on rank 1.
  EXPECT_EQ(Ch.ReadR1[2], 40) << "the narrow lane stays";
  EXPECT_EQ(P.Register(((0 + 2 * 0) << 8) + 0x10 + 4), 0u) << "per-bit codes cleared";
  // Bit 30 of the lane's register at 0x70 is set for the moved lane 0 and stays clear for lane 2,
  // so it tells the two apart.
  EXPECT_NE(P.Register(((0 + 2 * 0) << 8) + 0x70) & 1u << 30, 0u);
  EXPECT_EQ(P.Register(((0 + 2 * 2) << 8) + 0x70) & 1u << 30, 0u);
  EXPECT_FALSE(MrcTrainingStepHelper(Host(), Host().Output.Margins, MarginParameter::ReadVoltage));
}

TEST(ModeRegisterFields, SplitIntoTheThreeEntryWords) {
  UINT32 A = 0, B = 0, C = 0;
  // All 17 set bits of the two inputs must arrive: 14 in A and 3 in C.
  MrcEncodeMrFields(0x7F, 0x3FF, A, B, C);
  EXPECT_EQ(A, 0x3FFFu);
  EXPECT_EQ(B, 0u);
  EXPECT_EQ(C, 7u);
  // The top three bits of the first value, 0x380, reach B as 7. The second value keeps only its
  // low ten bits, so 0x1234 becomes 0x234 in A.
  MrcEncodeMrFields(0x380, 0x1234, A, B, C);
  EXPECT_EQ(A, 0x234u);
  EXPECT_EQ(B, 7u);
  EXPECT_EQ(C, 0u);
}

} // namespace
} // namespace MrcTest

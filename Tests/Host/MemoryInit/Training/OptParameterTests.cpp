// The optimisation parameters as the registers and mode registers take them: encodings, clamps, trials that must
// not undo each other, and the DRAM terminations read back through their ohm tables.
#include <Host.h>

#include "ChannelFixture.h"
#include "Optimizer.h"

namespace {

using namespace MrcTest;

class OptParameterTest : public ChannelTest {
protected:
  UINT32                  Read(UINT32 Offset) { return static_cast<UINT32>(Platform().Register(Offset)); }
  static constexpr UINT32 Lane(UINT32 Channel, UINT32 Byte, UINT32 Offset) {
    return ((Channel + 2 * Byte) << 8) | Offset;
  }
};

TEST_F(OptParameterTest, RankFieldsTakeTheirRegisterEncodings) {
  Make(TrainingBoard::Ddr3Unequal, 1);
  struct Case {
    OptParam Param;
    INT16    Value;
    UINT32   High, Low, Want;
  };
  const Case Cases[] = {
      {OptParam::WriteEqualisation, -1, 25, 20, 0x30}, {OptParam::WriteEqualisation, 5, 25, 20, 0x35},
      {OptParam::WriteEqualisation, 20, 25, 20, 0x3F}, {OptParam::ReadEqualisation, 5, 19, 15, 9},
      {OptParam::ReadEqualisation, 16, 19, 15, 31},    {OptParam::ReadEqualisation, 40, 19, 15, 31},
      {OptParam::ReadEqualisation, 0, 19, 15, 0},
  };
  for (const Case &C : Cases) {
    ASSERT_EQ(MrcApplyOptParameter(Host(), 0, 1, 3, C.Param, C.Value, true), MrcStatus::Success);
    const UINT32 Register = Read(Lane(0, 3, C.Param == OptParam::WriteEqualisation ? 0x20 : 0x00));
    EXPECT_EQ((Register >> C.Low) & ((1U << (C.High - C.Low + 1)) - 1), C.Want)
        << static_cast<int>(C.Param) << " value " << C.Value;
  }
  // The reset writes the fields themselves with 0.
  MrcApplyOptParameter(Host(), 0, 1, 3, OptParam::ResetLaneSettings, 0, true);
  EXPECT_EQ((Read(Lane(0, 3, 0x20)) >> 20) & 0x3F, 0u);
  EXPECT_EQ((Read(Lane(0, 3, 0x00)) >> 15) & 0x1F, 0u);
}

TEST_F(OptParameterTest, LaneFieldsClampAndTrialsKeepTheOtherField) {
  Make(TrainingBoard::Ddr3Unequal, 1);
  MrcApplyOptParameter(Host(), 0, 3, 2, OptParam::Drive, 40, true);
  EXPECT_EQ(Read(Lane(0, 2, 0x68)) & 0xFFF, 31u | 31u << 6);
  EXPECT_EQ(MrcGetOptParamLaneValue(Host(), 0, 2, OptParam::DriveDown), 31);
  // A trial of the second fine field keeps the first one's trial (both sit in one register).
  MrcApplyOptParameter(Host(), 0, 3, 2, OptParam::DriveUpFine, -3, false);
  MrcApplyOptParameter(Host(), 0, 3, 2, OptParam::DriveDownFine, 5, false);
  EXPECT_EQ(Read(Lane(0, 2, 0x68)) & 0xFFF, (static_cast<UINT32>(-12) & 0x3F) | 20u << 6);
  EXPECT_EQ(MrcGetOptParamLaneValue(Host(), 0, 2, OptParam::DriveUp), 31); // a trial keeps no copy
  // Slew -17 switches the lane's slew off.
  MrcApplyOptParameter(Host(), 0, 3, 2, OptParam::Slew, -17, true);
  EXPECT_NE(Read(Lane(0, 2, 0x70)) & 0x80000000u, 0u);
  EXPECT_EQ(MrcGetOptParamLaneValue(Host(), 0, 2, OptParam::Slew), -17);
}

TEST_F(OptParameterTest, DramTerminationsReadBackInOhms) {
  struct Case {
    TrainingBoard Board;
    OptParam      Kind;
    INT16         Index;
    UINT16        Ohms;
  };
  const Case Cases[] = {
      {TrainingBoard::Ddr3Unequal, OptParam::RttNom, 1, 60},
      {TrainingBoard::Ddr3Unequal, OptParam::RttNom, 3, 40},
      {TrainingBoard::Ddr3Unequal, OptParam::RttNom, 5, 30},
      {TrainingBoard::Ddr3Unequal, OptParam::RttWr, 2, 120},
      {TrainingBoard::Ddr3Unequal, OptParam::DramDriver, 1, 34},
      {TrainingBoard::Ddr3Unequal, OptParam::RttWr, 0, 0xFFFF},
      {TrainingBoard::Ddr4TwoDimmsEcc, OptParam::RttWr, 4, 80},
      {TrainingBoard::Ddr4TwoDimmsEcc, OptParam::RttWr, 3, 0xFFFF},
      {TrainingBoard::Ddr4TwoDimmsEcc, OptParam::RttPark, 7, 34},
      {TrainingBoard::Ddr4TwoDimmsEcc, OptParam::DramDriver, 1, 48},
  };
  for (const Case &C : Cases) {
    Make(C.Board, 1);
    MrcApplyOptParameter(Host(), 0, 1, OptAllLanes, C.Kind, C.Index, true);
    EXPECT_EQ(GetRankTermination(Host(), 0, 0, C.Kind, false, 0), C.Ohms) << static_cast<int>(C.Kind) << " " << C.Index;
  }
  // DDR3 RTT_NOM sits in MR1 bits 2, 6 and 9.
  Make(TrainingBoard::Ddr3Unequal, 1);
  MrcApplyOptParameter(Host(), 0, 1, OptAllLanes, OptParam::RttNom, 5, true);
  EXPECT_EQ(Host().Output.Channels[0].Dimms[0].ModeRegisters[0].Mr[1] & 0x244, 0x204);
  // A trial leaves the shadow alone.
  MrcApplyOptParameter(Host(), 0, 1, OptAllLanes, OptParam::RttNom, 1, false);
  EXPECT_EQ(GetRankTermination(Host(), 0, 0, OptParam::RttNom, false, 0), 30);
}

} // namespace

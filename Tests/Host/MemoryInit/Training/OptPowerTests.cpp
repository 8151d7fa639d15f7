// The power model, the power meter and the comp reference targets, on the simulated channels.
#include <Host.h>

#include "ChannelFixture.h"
#include "Compensation.h"
#include "McAccess.h"
#include "Optimizer.h"
#include "TaskSteps.h"

namespace {

using namespace MrcTest;

constexpr UINT32 PowerSavings = 0x59B8;

UINT32 Field(UINT32 Word, unsigned High, unsigned Low) {
  return (Word >> Low) & ((1U << (High - Low + 1)) - 1);
}

class OptPowerTest : public ChannelTest {
protected:
  void   Write(UINT32 Offset, UINT32 Value) { Platform().MmioWrite(MchBar + Offset, 4, Value); }
  UINT32 Read(UINT32 Offset) { return static_cast<UINT32>(Platform().Register(Offset)); }
};

TEST_F(OptPowerTest, PowerMeterArmsFirstAndReportsTheSaving) {
  Make(TrainingBoard::Ddr4TwoDimmsEcc, 2);
  for (UINT8 C = 0; C < 2; ++C) {
    MrcApplyOptParameter(Host(), C, 0xF, OptAllLanes, OptParam::RttWr, 1, true);      // 120 ohms
    MrcApplyOptParameter(Host(), C, 0xF, OptAllLanes, OptParam::DramDriver, 0, true); // 34 ohms
  }
  Write(PowerSavings, 0x12345678);
  ASSERT_EQ(ReportPowerSavings(Host()), MrcStatus::Success);
  EXPECT_EQ(Host().Output.PowerMeterArmed, 1);
  EXPECT_EQ(Read(PowerSavings), 0x12345678u); // the first run only arms the meter
  const UINT16 BaseIo = Host().Output.BaselinePower[0], BaseTerm = Host().Output.BaselinePower[1];
  EXPECT_GT(BaseIo, 0);
  EXPECT_GT(BaseTerm, 0);
  // Nothing changed: nothing saved.
  ASSERT_EQ(ReportPowerSavings(Host()), MrcStatus::Success);
  EXPECT_EQ(Read(PowerSavings), 0u);
  // Stronger DRAM terminations and a weaker driver cost less.
  for (UINT8 C = 0; C < 2; ++C) {
    MrcApplyOptParameter(Host(), C, 0xF, OptAllLanes, OptParam::RttWr, 2, true);      // 240 ohms
    MrcApplyOptParameter(Host(), C, 0xF, OptAllLanes, OptParam::DramDriver, 1, true); // 48 ohms
  }
  ASSERT_EQ(ReportPowerSavings(Host()), MrcStatus::Success);
  const UINT32 Saved = Read(PowerSavings);
  const UINT16 Io = Host().Output.CurrentPower[0], Term = Host().Output.CurrentPower[1];
  EXPECT_LT(Io, BaseIo);
  EXPECT_EQ(Field(Saved, 7, 0), (BaseIo - Io) * 256u / BaseIo);
  EXPECT_EQ(Field(Saved, 15, 8), Term < BaseTerm ? (BaseTerm - Term) * 256u / BaseTerm : 0u);
  EXPECT_EQ(Field(Saved, 31, 24), Field(Saved, 15, 8));
  EXPECT_EQ(Field(Saved, 23, 16), 0u);
}

TEST_F(OptPowerTest, PowerTablesCoverEveryKey) {
  UINT32                  Count = 0;
  const PowerModelRecord *Table = PowerTerminationTable(&Count);
  ASSERT_EQ(Count, 23u);
  struct Case {
    UINT32 Ohms, Type, Rate, WantOhms, WantRate;
  };
  // Exact keys, keys between records, DDR4 below its slowest rate (the type's first record), off as 0 ohms.
  const Case Cases[] = {{120, 0, 1333, 120, 1333}, {60, 0, 2133, 0, 1867},   {240, 0, 1600, 240, 1600},
                        {120, 0, 1067, 0, 1333},   {0, 1, 1067, 0, 1067},    {120, 1, 1867, 120, 1867},
                        {34, 2, 1600, 0, 1600},    {240, 2, 2133, 240, 1867}};
  for (const Case &C : Cases) {
    PowerLookupCache        Cache;
    const PowerModelRecord *Found = LookupPowerTable((C.Ohms << 2 | C.Type) << 16 | C.Rate, Cache, Table, Count);
    ASSERT_NE(Found, nullptr);
    EXPECT_EQ(static_cast<UINT32>(Found->Key), (C.WantOhms << 2 | C.Type) << 16 | C.WantRate)
        << C.Ohms << " ohms, type " << C.Type << ", " << C.Rate;
  }
  // The model falls as the impedance rises, and never goes below 0.
  const INT32 Low[6] = {35, 60, 60, 34, 100, 100}, High[6] = {65, 500, 500, 48, 700, 500};
  EXPECT_GT(EvalPowerModel(Table[1], Low, 6), EvalPowerModel(Table[1], High, 6));
  PowerModelRecord Negative = Table[1];
  Negative.Constant         = -1000000;
  EXPECT_EQ(EvalPowerModel(Negative, Low, 6), 0);
}

TEST_F(OptPowerTest, ReferenceTargetAndImpedanceAreInverses) {
  Make(TrainingBoard::Ddr4TwoDimmsEcc, 1);
  // The receiver termination's reference: resistor 200 / 2 = 100 ohms, 96 steps, target field -16..15.
  for (UINT16 Ohms : {60, 80, 100, 150}) {
    ASSERT_EQ(SetCompVrefParameter(Host(), 0, Ohms), 0u);
    const UINT32 Back = UpdateCompForOdt(Host(), 0, 0, 0, 4, nullptr, nullptr);
    EXPECT_NEAR(static_cast<double>(Back), Ohms, Ohms * 0.05) << Ohms;
  }
  // Beyond the field the target saturates: 15 steps is 100 x 66 / 126 = 52 ohms.
  ASSERT_EQ(SetCompVrefParameter(Host(), 0, 40), 0u);
  EXPECT_EQ(UpdateCompForOdt(Host(), 0, 0, 0, 4, nullptr, nullptr), 52u);
  // A lane offset moves the lane's impedance against the code: code / (code + offset).
  const UINT32 Code   = ReadCompCodes(Host(), CompCodeKind::Termination, CompCodeMode::First);
  const INT16  Offset = 8;
  EXPECT_EQ(UpdateCompForOdt(Host(), 0, 0, 0, 4, &Offset, nullptr), 52u * Code / (Code + 8));
  EXPECT_EQ(SetCompVrefParameter(Host(), 5, 60), 1u);
  EXPECT_EQ(SetSlewRate(Host(), 9, 60), 1u);
}

} // namespace

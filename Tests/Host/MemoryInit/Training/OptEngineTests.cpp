// The optimiser against the simulated channels: the power model and meter, the comp walk, and the engine choosing
// electrical settings whose best values the channel model hides.
#include <Host.h>

#include <algorithm>
#include <set>

#include "ChannelFixture.h"
#include "Compensation.h"
#include "ControllerConfig.h"
#include "DramCommands.h"
#include "MarginSearch.h"
#include "McAccess.h"
#include "MrcWait.h"
#include "Optimizer.h"
#include "ParameterAccess.h"
#include "TaskSteps.h"
#include "TestEngine.h"

namespace {

using namespace MrcTest;

constexpr UINT32 Lane(UINT32 Channel, UINT32 Byte, UINT32 Offset) {
  return ((Channel + 2 * Byte) << 8) | Offset;
}

UINT32 SetField(UINT32 Word, unsigned High, unsigned Low, INT32 Value) {
  const UINT32 Mask = ((1U << (High - Low + 1)) - 1) << Low;
  return (Word & ~Mask) | ((static_cast<UINT32>(Value) << Low) & Mask);
}

class OptTest : public ChannelTest {
protected:
  /// The receive slew class the controller set-up gives a 1600 MT/s channel.
  static constexpr UINT32 ReceiveSlewStart = 10;

  /// Writes a controller register the way the firmware would (the model latches the first value it sees).
  void   Write(UINT32 Offset, UINT32 Value) { Platform().MmioWrite(MchBar + Offset, 4, Value); }
  UINT32 Read(UINT32 Offset) { return static_cast<UINT32>(Platform().Register(Offset)); }

  /// A channel as training leaves it, with the electrical settings at their start values: drive offsets 0 and the
  /// write equalisation in the middle of the optimiser's range (the model draws each best value near its start).
  void PlaceTrained() {
    MrcHostRecord &H = Host();
    ASSERT_EQ(MrcTriggerAndWaitClear(H), MrcStatus::Success); // mid-range comp codes
    for (UINT8 C = 0; C < MrcChannelCount; ++C) {
      if (H.Output.Channels[C].State == MrcRecordState::Present) {
        ProgramTcTurnaround(H, C); // the turnarounds as the controller set-up leaves them
      }
    }
    for (UINT8 C = 0; C < MrcChannelCount; ++C) {
      MrcChannelOutput &Out = H.Output.Channels[C];
      for (UINT8 B = 0; B < H.Output.LaneCount; ++B) {
        Write(Lane(C, B, 0x68), 0);
        Out.LaneRegister68[B] = 0;
        for (UINT8 R = 0; R < MrcRanksPerChannel; ++R) {
          Write(Lane(C, B, 0x20 + 4 * R), 0x3AU << 20);
        }
        Write(Lane(C, B, 0x6C), ReceiveSlewStart << 10);
      }
    }
    Platform().PlaceTrainedDelays();
    for (UINT8 C = 0; C < MrcChannelCount; ++C) {
      for (UINT8 R = 0; R < MrcRanksPerChannel; ++R) {
        if ((H.Output.Channels[C].RankPresent >> R & 1) == 0) {
          continue;
        }
        for (UINT8 B = 0; B < H.Output.LaneCount; ++B) {
          H.Output.Channels[C].WriteW2[B + MrcLaneCount * R] = 0x3A;
          MrcSetTxTiming(H, C, R, B, TxTimingField::FromCopies, 0);
        }
      }
      for (UINT8 B = 0; B < H.Output.LaneCount; ++B) {
        const UINT32 Image = SetField(Platform().Sequencer().Channels[C].Lane6C[B], 13, 10, ReceiveSlewStart);
        Platform().Sequencer().Channels[C].Lane6C[B] = Image;
        Write(Lane(C, B, 0x6C), Image);
      }
    }
  }

  /// The write eye's shrink of a lane summed over the channel's ranks.
  int WriteShrink(UINT8 C, UINT8 B) {
    int Sum = 0;
    for (UINT8 R = 0; R < MrcRanksPerChannel; ++R) {
      if ((Host().Output.Channels[C].RankPresent >> R & 1) != 0) {
        Sum += Platform().Model().Shrink(C, R, B, 1);
      }
    }
    return Sum;
  }

  /// The least write shrink the lane could have over the engine's grid of parameters 3 and 0 (registers put back).
  int BestWriteShrink(UINT8 C, UINT8 B, INT32 Start3, INT32 Stop3, INT32 Start0, INT32 Stop0) {
    const UINT32 Saved68 = Read(Lane(C, B, 0x68));
    UINT32       Saved20[MrcRanksPerChannel];
    for (UINT8 R = 0; R < MrcRanksPerChannel; ++R) {
      Saved20[R] = Read(Lane(C, B, 0x20 + 4 * R));
    }
    int Best = 1 << 20;
    for (INT32 V3 = Start3; V3 <= Stop3; ++V3) {
      for (INT32 V0 = Start0; V0 <= Stop0; ++V0) {
        for (UINT8 R = 0; R < MrcRanksPerChannel; ++R) {
          Write(Lane(C, B, 0x20 + 4 * R), SetField(Saved20[R], 25, 20, V3 < 16 ? (V3 | 0x30) : 0x3F));
        }
        Write(Lane(C, B, 0x68), SetField(SetField(Saved68, 5, 0, V0), 11, 6, V0));
        Best = std::min(Best, WriteShrink(C, B));
      }
    }
    Write(Lane(C, B, 0x68), Saved68);
    for (UINT8 R = 0; R < MrcRanksPerChannel; ++R) {
      Write(Lane(C, B, 0x20 + 4 * R), Saved20[R]);
    }
    return Best;
  }
};

TEST_F(OptTest, EachLaneEndsNearItsOwnBestWriteSettings) {
  // The other CPU: parameter 3 over 6..15 and parameter 0 over -9..10, no power weight.
  std::set<std::vector<UINT32>> Choices;
  for (UINT64 Seed : {3, 8}) {
    Make(TrainingBoard::Ddr3Unequal, Seed);
    ASSERT_NO_FATAL_FAILURE(PlaceTrained());
    int Before[2][9];
    for (UINT8 C = 0; C < 2; ++C) {
      for (UINT8 B = 0; B < 8; ++B) {
        Before[C][B] = WriteShrink(C, B);
      }
    }
    // The request of the step that runs it (slot 34): a checkerboard over both, write voltage and timing weighted 1
    // and 2, ranges from the table.
    OptRunRequest Request;
    Request.Params[0] = OptParam::WriteEqualisation, Request.Params[1] = OptParam::Drive;
    Request.ParamCount = 2;
    Request.GridMode   = OptGridMode::CheckerEven;
    Request.Tests[0] = MarginParameter::WriteVoltage, Request.Tests[1] = MarginParameter::WriteTiming;
    Request.TestCount  = 2;
    Request.Weights[0] = 1, Request.Weights[1] = 2;
    Request.LoopCount = 16;
    OptRequestRanges(Host(), Request);
    ASSERT_EQ(Request.Start[0], 6);
    ASSERT_EQ(Request.Stop[1], 10);
    OptResultRecord Result;
    MrcOptimizeParameters(Host(), Result, Request);
    std::vector<UINT32> Chosen;
    for (UINT8 C = 0; C < 2; ++C) {
      for (UINT8 B = 0; B < 8; ++B) {
        const int After = WriteShrink(C, B);
        const int Best  = BestWriteShrink(C, B, 6, 15, -9, 10);
        EXPECT_LE(After, Before[C][B]) << "seed " << Seed << " channel " << int(C) << " lane " << int(B);
        EXPECT_LE(After, Best + 4) << "seed " << Seed << " channel " << int(C) << " lane " << int(B);
        const UINT32 Kept68 = Host().Output.Channels[C].LaneRegister68[B];
        const UINT32 KeptW2 = Host().Output.Channels[C].WriteW2[B];
        Chosen.push_back(Kept68);
        Chosen.push_back(KeptW2);
      }
      for (UINT8 R = 0; R < MrcRanksPerChannel; ++R) {
        if ((Host().Output.Channels[C].RankPresent >> R & 1) != 0) {
          EXPECT_TRUE(Platform().Model().Passes(C, R));
        }
      }
    }
    Choices.insert(Chosen);
  }
  // Other hidden optima, other settings.
  EXPECT_EQ(Choices.size(), 2u);
}

TEST_F(OptTest, WithEqualPowersTheBestMarginWins) {
  // Parameter 3 alone does not change the power estimate: every point costs the same, power has weight 1.
  Make(TrainingBoard::Ddr3Unequal, 5);
  ASSERT_NO_FATAL_FAILURE(PlaceTrained());
  OptRunRequest Request;
  Request.Params[0]  = OptParam::WriteEqualisation;
  Request.ParamCount = 1;
  Request.Tests[0] = MarginParameter::WriteVoltage, Request.Tests[1] = MarginParameter::WriteTiming;
  Request.TestCount  = 2;
  Request.Weights[0] = 1, Request.Weights[1] = 2, Request.Weights[2] = 1;
  Request.Start[0] = 6, Request.Stop[0] = 15;
  Request.LoopCount = 16;
  OptResultRecord Result;
  MrcOptimizeParameters(Host(), Result, Request);
  int Moved = 0;
  for (UINT8 C = 0; C < 2; ++C) {
    for (UINT8 B = 0; B < 8; ++B) {
      Moved += Result.ChosenIndex[C][B] != 0 ? 1 : 0;
      EXPECT_LE(WriteShrink(C, B), BestWriteShrink(C, B, 6, 15, 0, 0) + 4);
    }
  }
  EXPECT_GT(Moved, 0);
}

TEST_F(OptTest, CompWalkKeepsEveryLanesAbsoluteSetting) {
  Make(TrainingBoard::Ddr4TwoDimmsEcc, 4);
  ASSERT_EQ(MrcTriggerAndWaitClear(Host()), MrcStatus::Success);
  // Lanes carry drive offsets averaging +6: the comp target should take most of it.
  const INT32 Offsets[9] = {4, 6, 8, 5, 7, 6, 6, 5, 7};
  for (UINT8 C = 0; C < 2; ++C) {
    for (UINT8 B = 0; B < 9; ++B) {
      MrcApplyOptParameter(Host(), C, 0xF, B, OptParam::Drive, static_cast<INT16>(Offsets[B]), true);
    }
  }
  const INT32 Before = static_cast<INT32>(ReadCompCodes(Host(), CompCodeKind::Drive, CompCodeMode::First));
  const INT32 After  = static_cast<INT32>(OptimizeCompParameters(Host(), 0));
  EXPECT_GT(After, Before);
  INT32 Sum = 0;
  for (UINT8 C = 0; C < 2; ++C) {
    for (UINT8 B = 0; B < 9; ++B) {
      const INT32 Up = MrcGetOptParamLaneValue(Host(), C, B, OptParam::DriveUp);
      const INT32 Dn = MrcGetOptParamLaneValue(Host(), C, B, OptParam::DriveDown);
      EXPECT_EQ(After + Up, Before + Offsets[B]);
      EXPECT_EQ(After + Dn, Before + Offsets[B]);
      Sum += Up;
    }
  }
  EXPECT_LT(std::abs(Sum), 6 * 18);
  // A mean of 0 changes nothing.
  for (UINT8 C = 0; C < 2; ++C) {
    for (UINT8 B = 0; B < 9; ++B) {
      MrcApplyOptParameter(Host(), C, 0xF, B, OptParam::Drive, static_cast<INT16>(B % 2 == 0 ? 1 : -1), true);
    }
    MrcApplyOptParameter(Host(), C, 0xF, 8, OptParam::Drive, 0, true);
  }
  const UINT32 Target = Platform().Sequencer().CompTargetA;
  EXPECT_EQ(OptimizeCompParameters(Host(), 0), ReadCompCodes(Host(), CompCodeKind::Drive, CompCodeMode::First));
  const UINT32 Kept = Platform().Sequencer().CompTargetA;
  EXPECT_EQ(Kept, Target);
}

TEST_F(OptTest, EveryStepKeepsTheChannelWorkingAndItsMargins) {
  // The signal-integrity steps in table order on a trained DDR3 channel: after each one every rank passes and every
  // lane keeps at least 80 % of the true read plus write timing margin it started with (the steps centre timing only
  // now and then, so a step may cost a tick or two). The comp walk moves the lanes' offsets against the comp code,
  // which keeps code + offset; its own test checks that.
  Make(TrainingBoard::Ddr3Unequal, 6);
  ASSERT_NO_FATAL_FAILURE(PlaceTrained());
  struct Step {
    MrcStatus (*Run)(MrcHostRecord &);
    const char *Name;
  };
  const Step Steps[] = {
      {OptimizeParams3And0TweakStep, "params 3 and 0, relaxed"},
      {OptimizeCompCodesB, "command drive"},
      {OptimizeCompCodesA, "command slew"},
      {ReportPowerSavings, "power baseline"},
      {OptimizeParamByDramTypeStep, "DRAM driver"},
      {OptimizeDimmOdtStep, "DIMM termination"},
      {OptimizeParams3And0Step, "params 3 and 0"},
      {OptimizeParams18And19Step, "fine drive"},
      {OptimizeParam4Step, "read termination"},
      {OptimizeParam1Step, "slew"},
      {OptimizeParam5Step, "read equalisation"},
      {OptimizeParams6And7Step, "receive slew and bias"},
      {OptimizeCompStep, "comp targets"},
  };
  auto      &M     = Platform().Model();
  const auto Total = [&](UINT8 C, UINT8 R, UINT8 B) {
    const auto L = M.Margins(C, R, B);
    return L.ReadTiming + L.WriteTiming;
  };
  int Start[2][4][9] = {};
  for (UINT8 C = 0; C < 2; ++C) {
    for (UINT8 R = 0; R < 4; ++R) {
      for (UINT8 B = 0; B < 8; ++B) {
        Start[C][R][B] = Total(C, R, B);
      }
    }
  }
  const UINT32 Turnaround = Read(0x400C);
  for (const Step &S : Steps) {
    const MrcStatus Status = S.Run(Host());
    EXPECT_TRUE(Status == MrcStatus::Success) << S.Name << ": " << static_cast<UINT32>(Status);
    for (UINT8 C = 0; C < 2; ++C) {
      for (UINT8 R = 0; R < 4; ++R) {
        if ((Host().Output.Channels[C].RankPresent >> R & 1) == 0) {
          continue;
        }
        EXPECT_TRUE(M.Passes(C, R)) << S.Name << ": channel " << int(C) << " rank " << int(R);
        for (UINT8 B = 0; B < 8 && S.Run != OptimizeCompStep; ++B) {
          EXPECT_GE(Total(C, R, B) * 10, Start[C][R][B] * 8)
              << S.Name << ": channel " << int(C) << " rank " << int(R) << " lane " << int(B);
        }
      }
    }
    if (S.Run == OptimizeParams3And0TweakStep) {
      EXPECT_EQ(Read(0x400C), Turnaround); // the relaxed turnaround is put back
    }
  }
  // The second power report compares with the baseline the first one took.
  EXPECT_EQ(Host().Output.PowerMeterArmed, 1);
}

} // namespace

// Receiver offset, the margin limits and the retrain check, on the simulated channels: the model's hidden values
// say what the steps should have found.
#include "ChannelFixture.h"

#include "DataCentering.h"
#include "MarginCheck.h"
#include "McAccess.h"
#include "ParameterAccess.h"
#include "TaskSteps.h"
#include "TaskTable.h"

namespace MrcTest {
namespace {

/// A copy of a packed field, which the test macros cannot bind to.
template <class T>
T ValueOf(T Field) {
  return Field;
}

UINT32 Nibble(UINT32 Word, UINT32 Index) {
  return (Word >> (4 * Index)) & 0xF;
}

INT32 SignedField(UINT32 Word, UINT32 High, UINT32 Low) {
  const UINT32 Width = High - Low + 1;
  const UINT32 Value = (Word >> Low) & ((1U << Width) - 1);
  return (Value & (1U << (Width - 1))) != 0 ? static_cast<INT32>(Value) - static_cast<INT32>(1U << Width)
                                            : static_cast<INT32>(Value);
}

UINT32 LaneRegister(UINT32 Channel, UINT32 Lane, UINT32 Offset) {
  return ((Channel + 2 * Lane) << 8) + Offset;
}

/// The worst true margin of a kind over the present ranks and lanes of a channel.
int WorstMargin(ChannelPlatform &P, UINT32 Channel, int Sim::LaneMargins::*Kind) {
  int Worst = 1 << 20;
  for (UINT32 Rank = 0; Rank < 4; ++Rank) {
    if ((P.Host().Output.Channels[Channel].RankPresent >> Rank) & 1) {
      for (UINT32 Lane = 0; Lane < P.Host().Output.LaneCount; ++Lane) {
        Worst = std::min(Worst, P.Model().Margins(Channel, Rank, Lane).*Kind);
      }
    }
  }
  return Worst;
}

// Slot 10: every lane's per-bit receiver codes end on the DRAM's best codes, the strobe receiver code on its own,
// and where the lane offset is kept it balances the receiver offset.
TEST_F(ChannelTest, ReceiverOffsetFindsTheHiddenCodes) {
  struct Case {
    TrainingBoard Board;
    UINT64        Seed;
    bool          KeepsLaneOffset; // DDR3 and LPDDR3 on the other processors
  };
  const Case Cases[] = {
      {TrainingBoard::Ddr3Unequal, 1, true},     {TrainingBoard::Ddr3Unequal, 2, true},
      {TrainingBoard::Ddr3Unequal, 3, true},     {TrainingBoard::F, 4, false},
      {TrainingBoard::Ddr4Channel1, 5, false},   {TrainingBoard::Ddr4TwoDimmsEcc, 6, false},
      {TrainingBoard::Lpddr3LowPower, 7, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << "board " << static_cast<int>(C.Board) << " seed " << C.Seed);
    ChannelPlatform &P = Make(C.Board, C.Seed);
    ASSERT_EQ(TrainReceiverOffset(Host()), MrcStatus::Success);
    const bool Lpddr3 = C.Board == TrainingBoard::Lpddr3LowPower;
    for (UINT32 Channel = 0; Channel < 2; ++Channel) {
      const MrcChannelOutput &Out = Host().Output.Channels[Channel];
      if (Out.State != MrcRecordState::Present) {
        continue;
      }
      const auto &Hidden = P.Model().Hidden(Channel);
      for (UINT32 Lane = 0; Lane < Host().Output.LaneCount; ++Lane) {
        SCOPED_TRACE(testing::Message() << "channel " << Channel << " lane " << Lane);
        for (UINT32 Rank = 0; Rank < 4; ++Rank) {
          const UINT32 Codes = static_cast<UINT32>(P.Register(LaneRegister(Channel, Lane, 0x50 + 4 * Rank)));
          for (UINT32 Bit = 0; Bit < 8; ++Bit) {
            EXPECT_EQ(Nibble(Codes, Bit), static_cast<UINT32>(Hidden.N[Lane][Bit]))
                << "rank " << Rank << " bit " << Bit;
            EXPECT_EQ(ValueOf(Out.ReceiverOffset.Bit[Rank][Lane][Bit].Value), Hidden.N[Lane][Bit]);
          }
        }
        const UINT32 Strobe = (Target(Host().Sequencer)->Channels[Channel].Lane70[Lane] >> 9) & 0xF;
        const UINT32 Expected =
            Lpddr3 ? std::min(15, Hidden.ReceiverCode[Lane] + 8) : static_cast<UINT32>(Hidden.ReceiverCode[Lane]);
        EXPECT_EQ(Strobe, Expected);
        // The lane registers are back at their images; the sensing mode is off.
        EXPECT_EQ(P.Register(LaneRegister(Channel, Lane, 0x70)),
                  ValueOf(Target(Host().Sequencer)->Channels[Channel].Lane70[Lane]));
        if (C.KeepsLaneOffset) {
          EXPECT_EQ(ValueOf(Out.ReadR4[Lane]), Hidden.Z[Lane] / 2);
          for (UINT32 Rank = 0; Rank < 4; ++Rank) {
            if ((Out.RankPresent >> Rank) & 1) {
              EXPECT_EQ(SignedField(static_cast<UINT32>(P.Register(LaneRegister(Channel, Lane, 4 * Rank))), 31, 26),
                        Hidden.Z[Lane] / 2);
            }
          }
        }
      }
      // The lane offsets are back at 0.
      EXPECT_EQ(SignedField(static_cast<UINT32>(P.Register(LaneRegister(Channel, 0, 0x7C))), 30, 24), 0);
    }
  }
}

// The limits of a pass: the row's column, then the corrections of the DRAM type, the rate and the processor.
TEST_F(ChannelTest, MarginLimitsCarryTheirCorrections) {
  using C = MrcMarginLimitColumn;
  struct Case {
    TrainingBoard   Board;
    UINT32          DataRate;
    UINT32          OtherCpu;
    bool            RawCardF;
    MarginParameter Parameter;
    C               Column;
    UINT16          Limit;
  };
  const Case Cases[] = {
      {TrainingBoard::Ddr3Unequal, 1600, 0, false, MarginParameter::ReadTiming, C::Upm, 240},
      {TrainingBoard::Ddr3Unequal, 1600, 1, false, MarginParameter::ReadTiming, C::Power, 320 + 120},
      {TrainingBoard::Ddr3Unequal, 1600, 1, false, MarginParameter::ReadTiming, C::Retrain, 90},
      {TrainingBoard::Ddr3Unequal, 1600, 0, true, MarginParameter::WriteVoltage, C::Upm, 400 + 100},
      {TrainingBoard::Ddr3Unequal, 1600, 0, true, MarginParameter::WriteVoltage, C::Retrain, 170},
      {TrainingBoard::Ddr3Unequal, 2133, 1, true, MarginParameter::WriteVoltage, C::Power, 520 + 100 + 160 + 120},
      {TrainingBoard::Lpddr3LowPower, 1867, 0, true, MarginParameter::WriteVoltage, C::Upm, 400},
      {TrainingBoard::Lpddr3LowPower, 2133, 0, false, MarginParameter::WriteVoltage, C::Upm, 400 + 160},
      {TrainingBoard::F, 2400, 0, false, MarginParameter::WriteVoltage, C::Upm, (400 + 160) * 10 / 25},
      {TrainingBoard::F, 2400, 0, false, MarginParameter::WriteVoltage, C::Retrain, 170 * 10 / 25},
      {TrainingBoard::F, 2400, 0, false, MarginParameter::ReceiveEnable, C::Power, 380},
      {TrainingBoard::F, 2400, 0, false, MarginParameter::ReadLaneOffset, C::Upm, 0}, // no row
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(testing::Message() << "parameter " << static_cast<int>(Row.Parameter) << " column "
                                    << static_cast<int>(Row.Column) << " rate " << Row.DataRate);
    Make(Row.Board);
    Host().Output.DataRate                     = Row.DataRate;
    Host().Input.OtherCpu                      = Row.OtherCpu;
    Host().Output.Channels[0].Dimms[0].RawCard = Row.RawCardF ? 5 : 0;
    EXPECT_EQ(MrcGetMarginLimit(Host(), Row.Parameter, Row.Column), Row.Limit);
  }
  // Outside a pass there is no limit table.
  Make(TrainingBoard::F);
  Target(Host().Sequencer)->MarginLimits = nullptr;
  EXPECT_EQ(MrcGetMarginLimit(Host(), MarginParameter::ReadTiming, C::Upm), 0);
}

// Slot 49 on memory whose margins are all too small: the table is to run again, with the aim and power limits of
// both failure kinds raised by 80 in the pass's copy and the retrain limits as they were.
TEST_F(ChannelTest, RetrainCheckRaisesTheLimitsOfWhatFailed) {
  Make(TrainingBoard::Lpddr3LowPower, 3);
  MrcMarginLimitTable &Limits = *Target(Target(Host().Sequencer)->MarginLimits);
  Limits.Row[3].Power         = 65460; // write voltage: the raise stops at the top
  ASSERT_EQ(CheckMarginsForRetrain(Host()), MrcStatus::RestartTable);
  using C = MrcMarginLimitColumn;
  EXPECT_EQ(MrcGetMarginLimit(Host(), MarginParameter::ReadTiming, C::Upm), 320);
  EXPECT_EQ(MrcGetMarginLimit(Host(), MarginParameter::ReadTiming, C::Power), 400);
  EXPECT_EQ(MrcGetMarginLimit(Host(), MarginParameter::ReadVoltage, C::Upm), 480);
  EXPECT_EQ(MrcGetMarginLimit(Host(), MarginParameter::ReadVoltage, C::Power), 600);
  EXPECT_EQ(MrcGetMarginLimit(Host(), MarginParameter::WriteTiming, C::Upm), 320);
  EXPECT_EQ(ValueOf(Limits.Row[3].Upm), 480);
  EXPECT_EQ(ValueOf(Limits.Row[3].Power), 65535);
  EXPECT_EQ(MrcGetMarginLimit(Host(), MarginParameter::ReadTiming, C::Retrain), 90);
  EXPECT_EQ(MrcGetMarginLimit(Host(), MarginParameter::ReceiveEnable, C::Upm), 330); // not a searched parameter
}

} // namespace
} // namespace MrcTest

namespace MrcTest {
namespace {

/// A trained DDR3 board of the seed, with one quantity moved away by the test.
class CentringTest : public ChannelTest {
protected:
  ChannelPlatform &Trained(UINT64 Seed, const Sim::ChannelFaults &Faults = {},
                           TrainingBoard Board = TrainingBoard::Ddr3Unequal) {
    ChannelPlatform &P = Make(Board, Seed, Faults);
    P.PlaceTrainedDelays();
    return P;
  }
  /// Every present (channel, rank, lane).
  template <class Body>
  void ForEachLane(Body Check) {
    for (UINT32 Channel = 0; Channel < 2; ++Channel) {
      const MrcChannelOutput &Out = Host().Output.Channels[Channel];
      for (UINT32 Rank = 0; Rank < 4; ++Rank) {
        if (Out.State == MrcRecordState::Present && ((Out.RankPresent >> Rank) & 1) != 0) {
          for (UINT32 Lane = 0; Lane < Host().Output.LaneCount; ++Lane) {
            SCOPED_TRACE(testing::Message() << "channel " << Channel << " rank " << Rank << " lane " << Lane);
            Check(Channel, Rank, Lane);
          }
        }
      }
    }
  }
  UINT32 Reg(UINT32 Channel, UINT32 Lane, UINT32 Offset) {
    return static_cast<UINT32>(Platform().Register(LaneRegister(Channel, Lane, Offset)));
  }
};

constexpr UINT64 Seeds[] = {11, 12, 13};

TEST_F(CentringTest, TheHiddenSettingsPass) {
  for (UINT64 Seed : Seeds) {
    SCOPED_TRACE(Seed);
    Trained(Seed);
  }
}

// Slot 23: both read strobe delays come back to the read eye's centre of each strobe phase.
TEST_F(CentringTest, ReadTimingCentringFindsTheReadEye) {
  for (UINT64 Seed : Seeds) {
    SCOPED_TRACE(Seed);
    ChannelPlatform &P = Trained(Seed);
    ForEachLane([&](UINT32 Channel, UINT32 Rank, UINT32 Lane) {
      MrcChannelOutput &Out = Host().Output.Channels[Channel];
      Out.ReadR1[Lane + 9 * Rank] += 5;
      Out.ReadR3[Lane + 9 * Rank] += 5;
      MrcSetRxTiming(Host(), Channel, Rank, Lane, RxTimingField::FromCopies, 0);
    });
    ASSERT_EQ(CenterParam1Step(Host()), MrcStatus::Success);
    ForEachLane([&](UINT32 Channel, UINT32 Rank, UINT32 Lane) {
      const auto  &Here   = P.Model().Hidden(Channel).Lane[Rank][Lane];
      const UINT32 Timing = Reg(Channel, Lane, 4 * Rank);
      EXPECT_NEAR(static_cast<int>((Timing >> 9) & 0x3F), 32 + Here.Xp, 1);
      EXPECT_NEAR(static_cast<int>((Timing >> 20) & 0x3F), 32 + Here.Xn, 1);
    });
  }
}

// Slot 20: the write data delay comes back to the write eye's centre, and the relaxed turnaround is undone.
TEST_F(CentringTest, WriteTimingCentringFindsTheWriteEye) {
  for (UINT64 Seed : Seeds) {
    SCOPED_TRACE(Seed);
    ChannelPlatform &P        = Trained(Seed);
    const UINT32     Before[] = {McRegRead32(Host(), 0x400C), McRegRead32(Host(), 0x440C)};
    ForEachLane([&](UINT32 Channel, UINT32 Rank, UINT32 Lane) {
      Host().Output.Channels[Channel].WriteW0[Lane + 9 * Rank] -= 6;
      MrcSetTxTiming(Host(), Channel, Rank, Lane, TxTimingField::FromCopies, 0);
    });
    ASSERT_EQ(CenterParam0Step(Host()), MrcStatus::Success);
    ForEachLane([&](UINT32 Channel, UINT32 Rank, UINT32 Lane) {
      const auto  &Here   = P.Model().Hidden(Channel).Lane[Rank][Lane];
      const UINT32 Timing = Reg(Channel, Lane, 0x20 + 4 * Rank);
      const int    Y      = static_cast<int>(Timing & 0x1FF) - static_cast<int>((Timing >> 9) & 0x1FF) - 32 - Here.Y;
      EXPECT_NEAR(Y, 0, 1);
    });
    EXPECT_EQ(McRegRead32(Host(), 0x400C), Before[0]);
    EXPECT_EQ(McRegRead32(Host(), 0x440C), Before[1]);
  }
}

// Slot 45: read voltage and the per-bit receiver codes end in the middle of every bit's read eye.
TEST_F(CentringTest, TimingByVoltageCentringFindsEveryBitsVoltage) {
  for (UINT64 Seed : Seeds) {
    SCOPED_TRACE(Seed);
    ChannelPlatform &P = Trained(Seed);
    ForEachLane([&](UINT32 Channel, UINT32 Rank, UINT32 Lane) {
      if (Rank == 0) {
        Host().Output.Channels[Channel].ReadR4[Lane] += 3;
      }
      MrcSetRxTiming(Host(), Channel, Rank, Lane, RxTimingField::FromCopies, 0);
    });
    ASSERT_EQ(TimingCentering2DStep(Host()), MrcStatus::Success);
    ForEachLane([&](UINT32 Channel, UINT32 Rank, UINT32 Lane) {
      const auto  &Hidden = P.Model().Hidden(Channel);
      const int    R4     = SignedField(Reg(Channel, Lane, 4 * Rank), 31, 26);
      const int    O4     = SignedField(Reg(Channel, Lane, 0x7C), 30, 24);
      const UINT32 Codes  = Reg(Channel, Lane, 0x50 + 4 * Rank);
      for (UINT32 Bit = 0; Bit < 8; ++Bit) {
        const int V = 2 * R4 + O4 - Hidden.Vr[Lane] + 2 * (static_cast<int>(Nibble(Codes, Bit)) - Hidden.N[Lane][Bit]);
        EXPECT_NEAR(V, 0, 2) << "bit " << Bit;
      }
    });
  }
}

// Slots 46 and 47: the two-dimensional edge measurements end with each lane's strobes or data delay in the middle
// of its eye, counted with the per-bit codes the wide-window nudge may have cleared.
TEST_F(CentringTest, EdgeMeasurementsCentreReadAndWriteTiming) {
  for (UINT64 Seed : Seeds) {
    SCOPED_TRACE(Seed);
    ChannelPlatform &P = Trained(Seed);
    ForEachLane([&](UINT32 Channel, UINT32 Rank, UINT32 Lane) {
      MrcChannelOutput &Out = Host().Output.Channels[Channel];
      Out.ReadR1[Lane + 9 * Rank] += 4;
      Out.ReadR3[Lane + 9 * Rank] += 4;
      Out.WriteW0[Lane + 9 * Rank] += 4;
      MrcSetRxTiming(Host(), Channel, Rank, Lane, RxTimingField::FromCopies, 0);
      MrcSetTxTiming(Host(), Channel, Rank, Lane, TxTimingField::FromCopies, 0);
    });
    ASSERT_EQ(CenterParam2Step(Host()), MrcStatus::Success);
    ASSERT_EQ(CenterParam1WithLimitsStep(Host()), MrcStatus::Success);
    ForEachLane([&](UINT32 Channel, UINT32 Rank, UINT32 Lane) {
      const auto  &Here = P.Model().Hidden(Channel).Lane[Rank][Lane];
      const UINT32 Read = Reg(Channel, Lane, 4 * Rank), Write = Reg(Channel, Lane, 0x20 + 4 * Rank);
      const int    ReadBit  = static_cast<int>(Nibble(Reg(Channel, Lane, 0x10 + 4 * Rank), 0)) - 8;
      const int    WriteBit = static_cast<int>(Nibble(Reg(Channel, Lane, 0x30 + 4 * Rank), 0)) - 8;
      EXPECT_NEAR(static_cast<int>((Read >> 9) & 0x3F) - ReadBit, 32 + Here.Xp, 1);
      EXPECT_NEAR(static_cast<int>((Read >> 20) & 0x3F) - ReadBit, 32 + Here.Xn, 1);
      const int Y = static_cast<int>(Write & 0x1FF) - static_cast<int>((Write >> 9) & 0x1FF) - 32 + WriteBit - Here.Y;
      EXPECT_NEAR(Y, 0, 1);
    });
  }
}

// Slot 48: the receive-enable delays move back to where the gate is widest.
TEST_F(CentringTest, ReceiveEnableCentringFindsTheGate) {
  for (UINT64 Seed : Seeds) {
    SCOPED_TRACE(Seed);
    ChannelPlatform &P = Trained(Seed);
    // One round trip less and the delays a clock later leave the read enable where it was, with room below the
    // delays for the whole passing window; then every delay 16 ticks late.
    for (UINT8 Channel = 0; Channel < 2; ++Channel) {
      MrcChannelOutput &Out = Host().Output.Channels[Channel];
      if (Out.State == MrcRecordState::Present) {
        UINT32 RoundTrips = McRegRead32(Host(), 0x4020 + 0x400 * Channel);
        for (UINT32 Rank = 0; Rank < 4; ++Rank) {
          if ((Out.RankPresent >> Rank) & 1) {
            Out.RoundTripLatency[Rank] -= 1;
            RoundTrips -= 1U << (8 * Rank);
          }
        }
        McRegWrite32(Host(), 0x4020 + 0x400 * Channel, RoundTrips);
      }
    }
    ForEachLane([&](UINT32 Channel, UINT32 Rank, UINT32 Lane) {
      Host().Output.Channels[Channel].ReadR0[Lane + 9 * Rank] += 64 + 16;
      MrcSetRxTiming(Host(), Channel, Rank, Lane, RxTimingField::FromCopies, 0);
    });
    ASSERT_EQ(CenterParam11Step(Host()), MrcStatus::Success);
    ForEachLane([&](UINT32 Channel, UINT32 Rank, UINT32 Lane) {
      const int Gate = P.Model().ReceiveTime(Channel, Rank, Lane) - (P.Model().ExpectedTime(Channel, Rank, Lane) - 64);
      EXPECT_NEAR(Gate, P.Model().Hidden(Channel).Lane[Rank][Lane].G, 4);
    });
  }
}

// Slots 11 and 22: the read voltage field sweeps its grid (-12..12 in steps of 4 on this processor) around read
// MPR training or read-timing centring and settles on a grid point near the lanes' read-voltage centres, with the
// read eye trained there.
TEST_F(CentringTest, ReadVoltageSweepsSettleNearTheReadVoltageCentre) {
  for (MrcTaskFunction *Step : {&EarlySweepCenteringStep, &SweepCenteringStep}) {
    for (UINT64 Seed : Seeds) {
      SCOPED_TRACE(Seed);
      ChannelPlatform &P = Trained(Seed, {}, TrainingBoard::F);
      ASSERT_EQ(Step(Host()), MrcStatus::Success);
      for (UINT32 Channel = 0; Channel < 2; ++Channel) {
        const auto &Hidden = P.Model().Hidden(Channel);
        int         Sum    = 0;
        for (UINT32 Lane = 0; Lane < 8; ++Lane) {
          Sum += Hidden.Vr[Lane];
        }
        const int R4 = SignedField(Reg(Channel, 0, 0), 31, 26);
        EXPECT_EQ((R4 + 12) % 4, 0) << "on the grid";
        EXPECT_NEAR(2 * R4, Sum / 8, 8) << "channel " << Channel;
        EXPECT_TRUE(P.Model().Passes(Channel, 0));
      }
    }
  }
}

// Slot 44: the write voltage comes back to the middle of the write eye: the channel's generator on DDR3, each
// device's own reference code on DDR4.
TEST_F(CentringTest, PerBitCentringFindsTheWriteVoltage) {
  for (UINT64 Seed : Seeds) {
    SCOPED_TRACE(Seed);
    ChannelPlatform &P = Trained(Seed);
    for (UINT8 Channel = 0; Channel < 2; ++Channel) {
      ASSERT_EQ(MrcSetDramVref(Host(), Channel, TRUE, 8, 0, 0, FALSE, FALSE), MrcStatus::Success);
    }
    ASSERT_EQ(PerBitCenteringStep(Host()), MrcStatus::Success);
    const UINT32 Generator = static_cast<UINT32>(P.Register(0x84));
    EXPECT_NEAR(SignedField(Generator, 20, 14), P.Model().Hidden(0).Vw, 1);
    EXPECT_NEAR(SignedField(Generator, 13, 7), P.Model().Hidden(1).Vw, 1);
  }
  for (UINT64 Seed : Seeds) {
    SCOPED_TRACE(Seed);
    ChannelPlatform &P = Trained(Seed, {}, TrainingBoard::F);
    for (UINT8 Channel = 0; Channel < 2; ++Channel) {
      ASSERT_EQ(MrcSetDramVref(Host(), Channel, TRUE, 5, 1, 0xFF, TRUE, FALSE), MrcStatus::Success);
    }
    ASSERT_EQ(PerBitCenteringStep(Host()), MrcStatus::Success);
    EXPECT_EQ(ValueOf(Host().Output.PerBitCenteringDone), 1);
    ForEachLane([&](UINT32 Channel, UINT32 Rank, UINT32 Lane) {
      const auto &Dram   = P.Model().Dram().At(Channel, Rank);
      const int   Centre = Dram.FirstVref[Lane].value_or(0) + P.Model().Hidden(Channel).Lane[Rank][Lane].VwOffset;
      ASSERT_TRUE(Dram.Vref[Lane].has_value());
      EXPECT_NEAR(*Dram.Vref[Lane], Centre, 1);
    });
  }
}

// Slot 42: every rank's IO latency comes down to the least that works, its round trip with it, so that the read
// enable still arrives at the same time; 0x403C and the other-processor flag are as before.
TEST_F(CentringTest, LatencyStepLowersTheIoLatency) {
  for (UINT64 Seed : Seeds) {
    SCOPED_TRACE(Seed);
    ChannelPlatform &P = Trained(Seed);
    // Every rank three IO-latency steps late, its round trip as much: the read enable arrives as before.
    for (UINT8 Channel = 0; Channel < 2; ++Channel) {
      MrcChannelOutput &Out = Host().Output.Channels[Channel];
      if (Out.State != MrcRecordState::Present) {
        continue;
      }
      UINT32 RoundTrips = McRegRead32(Host(), 0x4020 + 0x400 * Channel);
      UINT32 Latencies  = McRegRead32(Host(), 0x4024 + 0x400 * Channel);
      for (UINT32 Rank = 0; Rank < 4; ++Rank) {
        if ((Out.RankPresent >> Rank) & 1) {
          Out.IoLatency[Rank] += 3;
          Out.RoundTripLatency[Rank] += 3;
          RoundTrips += 3U << (8 * Rank);
          Latencies += 3U << (4 * Rank);
        }
      }
      McRegWrite32(Host(), 0x4020 + 0x400 * Channel, RoundTrips);
      McRegWrite32(Host(), 0x4024 + 0x400 * Channel, Latencies);
      Target(Host().Sequencer)->Channels[Channel].Latency4024 = Latencies;
    }
    INT32 Before[2][4][9] = {};
    ForEachLane([&](UINT32 Channel, UINT32 Rank, UINT32 Lane) {
      Before[Channel][Rank][Lane] = P.Model().ReceiveTime(Channel, Rank, Lane);
    });
    const UINT32 Control[] = {McRegRead32(Host(), 0x403C), McRegRead32(Host(), 0x443C)};
    ASSERT_EQ(OptimizeLatencyStep(Host()), MrcStatus::Success);
    EXPECT_EQ(ValueOf(Host().Input.OtherCpu), 1u);
    EXPECT_EQ(McRegRead32(Host(), 0x403C), Control[0]);
    EXPECT_EQ(McRegRead32(Host(), 0x443C), Control[1]);
    ForEachLane([&](UINT32 Channel, UINT32 Rank, UINT32 Lane) {
      const UINT32 Io = (McRegRead32(Host(), 0x4024 + 0x400 * Channel) >> (4 * Rank)) & 0xF;
      EXPECT_EQ(Io, static_cast<UINT32>(Sim::ChannelModel::LeastIoLatency));
      EXPECT_EQ(P.Model().ReceiveTime(Channel, Rank, Lane), Before[Channel][Rank][Lane]);
    });
  }
}

// Slot 49: healthy margins let the table go on; a lane with a narrow eye asks for a second run with raised
// timing limits.
TEST_F(CentringTest, RetrainCheckPassesHealthyMarginsAndCatchesANarrowEye) {
  for (TrainingBoard Board : {TrainingBoard::Ddr3Unequal, TrainingBoard::F}) {
    for (UINT64 Seed : Seeds) {
      SCOPED_TRACE(Seed);
      Trained(Seed, {}, Board);
      EXPECT_EQ(CheckMarginsForRetrain(Host()), MrcStatus::Success) << static_cast<int>(Board);
    }
    EXPECT_EQ(MrcGetMarginLimit(Host(), MarginParameter::ReadTiming, MrcMarginLimitColumn::Upm), 240);
  }
  Sim::ChannelFaults Narrow;
  Narrow.NarrowLane = 2;
  Trained(Seeds[0], Narrow);
  EXPECT_EQ(CheckMarginsForRetrain(Host()), MrcStatus::RestartTable);
  EXPECT_EQ(MrcGetMarginLimit(Host(), MarginParameter::ReadTiming, MrcMarginLimitColumn::Upm), 320);
  EXPECT_EQ(MrcGetMarginLimit(Host(), MarginParameter::ReadVoltage, MrcMarginLimitColumn::Power), 520 + 80 + 120);
}

// Slot 50: nothing moves, and the report is within two steps of the true margins.
TEST_F(CentringTest, MarginCheckReportsTheTrueMargins) {
  for (UINT64 Seed : Seeds) {
    SCOPED_TRACE(Seed);
    ChannelPlatform &P       = Trained(Seed);
    const UINT32     Timing0 = Reg(0, 0, 0), Write0 = Reg(0, 0, 0x20);
    ASSERT_EQ(MrcMarginCheck(Host()), MrcStatus::Success);
    EXPECT_EQ(Reg(0, 0, 0), Timing0);
    EXPECT_EQ(Reg(0, 0, 0x20), Write0);
    for (UINT32 Channel = 0; Channel < 2; ++Channel) {
      const MrcChannelOutput &Out = Host().Output.Channels[Channel];
      if (Out.State != MrcRecordState::Present) {
        continue;
      }
      SCOPED_TRACE(Channel);
      const auto &Read      = Out.ReadDeskew.Bit[0][0][0];
      const auto &Write     = Out.WriteDeskew.Bit[0][0][0];
      const int   ReadTrue  = WorstMargin(P, Channel, &Sim::LaneMargins::ReadTiming);
      const int   WriteTrue = WorstMargin(P, Channel, &Sim::LaneMargins::WriteTiming);
      EXPECT_NEAR(std::min<int>(Read.ReportA, Read.ReportB), ReadTrue, 2);
      EXPECT_NEAR(std::min<int>(Write.ReportA, Write.ReportB), WriteTrue, 2);
      EXPECT_TRUE(P.Model().Passes(Channel, 0));
    }
  }
}

} // namespace
} // namespace MrcTest

namespace MrcTest {
namespace {

// Slot 21, LPDDR3: each channel's generator goes to the middle of the window the engine reports, here -10..+30
// steps around the trained value (the engine's verdicts are scripted from the generator field).
TEST_F(ChannelTest, Lpddr3WriteVoltageMovesToTheMiddleOfItsWindow) {
  ChannelPlatform &P = Make(TrainingBoard::Lpddr3LowPower, 5);
  P.AfterEngineRun   = [](Sim::ChannelModel &M) {
    auto        &Store     = M.Registers().Store();
    const UINT32 Generator = M.Registers().Get32(0x84);
    for (UINT32 Channel = 0; Channel < 2; ++Channel) {
      const int    Voltage = Channel == 0 ? SignedField(Generator, 20, 14) : SignedField(Generator, 13, 7);
      const UINT64 Lanes   = Voltage >= -10 && Voltage <= 30 ? 0 : 0x1FFULL << 32;
      Store.Set64(0x4348 + 0x400 * Channel, Lanes);
      Store.Set32(0x4804, (Store.Get32(0x4804) & ~(1U << Channel)) | (Lanes != 0 ? 1U << Channel : 0));
    }
  };
  ASSERT_EQ(CenterParam5WithVrefStep(Host()), MrcStatus::Success);
  const UINT32 Generator = static_cast<UINT32>(P.Register(0x84));
  EXPECT_EQ(SignedField(Generator, 20, 14), 10);
  EXPECT_EQ(SignedField(Generator, 13, 7), 10);
  EXPECT_EQ(ValueOf(Host().Output.Margins.Entry[2][0][0][0][0]), 100u);
  EXPECT_EQ(ValueOf(Host().Output.Margins.Entry[2][0][0][0][1]), 300u);
}

TEST_F(ChannelTest, CenterParam5WithVrefIsNotForDdr3) {
  Make(TrainingBoard::Ddr3Unequal);
  EXPECT_EQ(CenterParam5WithVrefStep(Host()), MrcStatus::UnsupportedModule);
}

} // namespace
} // namespace MrcTest

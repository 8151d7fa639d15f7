// The DRAM command layer against the board's channel model: the LPDDR3 mode-register read through the board's DQ
// wiring and a stuck command register, and the DDR4 per-device reference voltage over a DRAM reset. The model sees only
// register writes and the reset line, as on the board.
#include "ChannelFixture.h"
#include "DramCommands.h"
#include "ParameterAccess.h"
#include "TaskSteps.h"

namespace {

using namespace MrcTest;

/// Puts the command bus of every rank inside its eye, as command training leaves it, so that what is sent arrives:
/// every clock phase at 64, each chip select against its rank's skew, each command group against its own.
void CentreCommandBus(ChannelPlatform &P) {
  Sim::ChannelModel &M = P.Model();
  M.Write(0x84, 4, (static_cast<UINT32>(M.Hidden(0).Vc) & 0x7F) | (static_cast<UINT32>(M.Hidden(1).Vc) & 0x7F) << 7);
  const auto Phase = [](int Value) { return static_cast<UINT32>(Value) & 0x7F; };
  for (UINT32 C = 0; C < MrcChannelCount; ++C) {
    const Sim::HiddenChannel &H     = M.Hidden(C);
    UINT32                    Clock = 0, Select = 0;
    for (UINT32 R = 0; R < MrcRanksPerChannel; ++R) {
      Clock |= Phase(64) << 7 * R;
      Select |= Phase(64 - H.Hc[R]) << 7 * R;
    }
    M.Write(0x180C + 0x100 * C, 4, Clock);
    M.Write(0x1C18 + 0x100 * C, 4, Select);
    M.Write(0x1208 + 0x100 * C, 4, Phase(64 - H.H1[0]));
    M.Write(0x1408 + 0x100 * C, 4, Phase(64 - H.H1[1]));
    M.Write(0x1A08 + 0x100 * C, 4, Phase(64 - H.H2[0]) | Phase(64 - H.H2[1]) << 7);
    for (UINT32 R = 0; R < MrcRanksPerChannel; ++R) {
      if ((P.Host().Output.Channels[C].RankPresent & (1u << R)) != 0) {
        ASSERT_TRUE(M.CommandOk(C, R)) << "channel " << C << " rank " << R;
      }
    }
  }
}

/// The LPDDR3 board with its command bus centred and the DQ map that command training would find.
ChannelPlatform &Lpddr3Board(std::unique_ptr<ChannelPlatform> &Slot, UINT64 Seed,
                             const Sim::ChannelFaults &Faults = {}) {
  Slot               = std::make_unique<ChannelPlatform>(TrainingBoard::Lpddr3LowPower, Seed, Faults);
  ChannelPlatform &P = *Slot;
  P.Model().SetDramReset(false); // LPDDR3 has no reset line: the board holds it released
  P.Model().Write(0x5084, 4, 1u << 16);
  for (UINT32 C = 0; C < MrcChannelCount; ++C) {
    MrcChannelInput &In = P.Host().Input.Channels[C];
    for (UINT8 Lane = 0; Lane < 8; ++Lane) {
      In.Lpddr3DqsByteMap[Lane] = Lane;
    }
    P.Host().Output.Channels[C].Lpddr3CommandLines = P.Host().Output.Channels[C].RankPresent;
  }
  CentreCommandBus(P);
  return P;
}

/// Copies the model's hidden DQ wiring into the channel inputs, as LPDDR3 command training records it.
void RecordWiring(ChannelPlatform &P) {
  for (UINT32 C = 0; C < MrcChannelCount; ++C) {
    for (UINT32 Lane = 0; Lane < 8; ++Lane) {
      for (UINT32 Dq = 0; Dq < 8; ++Dq) {
        P.Host().Input.Channels[C].Lpddr3CaFeedbackMap[8 * Lane + Dq] = P.Model().Hidden(C).Wiring[Lane][Dq];
      }
    }
  }
}

class DramOnChannelModel : public ChannelTest {};

// --- LPDDR3 mode-register reads -----------------------------------------------------------------------------------

TEST_F(DramOnChannelModel, Lpddr3ModeRegisterReadUndoesTheBoardWiring) {
  for (UINT64 Seed : {11u, 12u}) {
    SCOPED_TRACE(Seed);
    ChannelPlatform &P = Lpddr3Board(mPlatform, Seed);
    for (UINT8 C = 0; C < 2; ++C) {
      ASSERT_EQ(Lpddr3ModeRegisterWrite(P.Host(), C, 0, 5, 0xA5, false, false), MrcStatus::Success);
      ASSERT_EQ(Lpddr3ModeRegisterWrite(P.Host(), C, 0, 3, 0x01, false, false), MrcStatus::Success);
    }
    // Without the trained map the value comes back as the wires scramble it.
    UINT8 Result[4] = {};
    ASSERT_EQ(Lpddr3ModeRegisterRead(P.Host(), 1, 0, 5, Result), MrcStatus::Success);
    bool Scrambled = false;
    for (UINT8 Byte : Result) {
      Scrambled = Scrambled || Byte != 0xA5;
    }
    EXPECT_TRUE(Scrambled) << "the seed shuffles the wiring";
    // With the map, every byte reads the register.
    RecordWiring(P);
    for (UINT8 C = 0; C < 2; ++C) {
      for (UINT8 Mr : {3, 5}) {
        ASSERT_EQ(Lpddr3ModeRegisterRead(P.Host(), C, 0, Mr, Result), MrcStatus::Success);
        for (UINT8 Byte = 0; Byte < 4; ++Byte) {
          EXPECT_EQ(Result[Byte], P.Model().Dram().At(C, 0).Mr[Mr]) << "channel " << +C << " MR" << +Mr;
        }
      }
    }
  }
}

TEST(Lpddr3ReadData, MapsEachByteThroughItsLaneAndReadsStraightWhereTheMapSaysNothing) {
  MrcChannelInput Wiring = {};
  // DRAM byte 0 on controller lane 2, whose bits are reversed; the other bytes straight on lanes 0, 1, 3.
  const UINT8 Dqs[8] = {2, 0, 1, 3, 4, 5, 6, 7};
  std::copy(std::begin(Dqs), std::end(Dqs), Wiring.Lpddr3DqsByteMap);
  for (UINT8 Dq = 0; Dq < 8; ++Dq) {
    Wiring.Lpddr3CaFeedbackMap[8 * 2 + Dq] = static_cast<UINT8>(7 - Dq);
    Wiring.Lpddr3CaFeedbackMap[8 * 3 + Dq] = Dq == 0 ? 9 : Dq; // an entry out of range reads straight
  }
  UINT8 Result[4] = {};
  Lpddr3UnscrambleReadData(Wiring, 0x81402201u, Result);
  EXPECT_EQ(Result[0], 0x80) << "bit 0 of the carried byte is DRAM DQ 7";
  EXPECT_EQ(Result[1], 0x22) << "lane 0's row was never filled";
  EXPECT_EQ(Result[2], 0x40);
  EXPECT_EQ(Result[3], 0x81);
}

TEST_F(DramOnChannelModel, Lpddr3StuckCommandRegisterEndsInATimeOut) {
  Sim::ChannelFaults Stuck;
  Stuck.MrwStuck     = true;
  ChannelPlatform &P = Lpddr3Board(mPlatform, 3, Stuck);
  EXPECT_EQ(Lpddr3ModeRegisterWrite(P.Host(), 0, 0, 2, 28, false, false), MrcStatus::HandshakeTimeout);
  UINT8 Result[4] = {};
  EXPECT_EQ(Lpddr3ModeRegisterRead(P.Host(), 0, 0, 5, Result), MrcStatus::HandshakeTimeout);
  EXPECT_EQ(Lpddr3SendCommand(P.Host(), 0, 0, 0x10, 0), MrcStatus::HandshakeTimeout);
  EXPECT_EQ(WaitCommandIdleAndTrigger(P.Host()), MrcStatus::HandshakeTimeout);
  EXPECT_LT(P.TimeStamp(), 100000u) << "every wait is bounded";
}

// --- DDR4 per-device reference voltage ----------------------------------------------------------------------------

TEST(Ddr4PerDevice, SelectPatternDrivesDq0LowOnTheChosenLanes) {
  EXPECT_EQ(Ddr4PerDeviceSelectPattern(0), ~0ULL);
  EXPECT_EQ(Ddr4PerDeviceSelectPattern(1u << 3), 0xFFFFFFFF'FEFFFFFFULL);
  EXPECT_EQ(Ddr4PerDeviceSelectPattern(0x1FF), 0xFEFEFEFE'FEFEFEFEULL) << "the ECC lane is not in the pattern";
}

// Two dual-rank ECC DIMMs a channel, the odd ranks mirrored: each of the nine devices of a mirrored rank takes its
// own code, the ECC device last (per-device addressing cannot reach it, so the whole rank is written and the others
// get theirs back), and the next DRAM initialisation gives every device its own code back.
TEST_F(DramOnChannelModel, Ddr4EachDeviceKeepsItsOwnReferenceVoltageOverAReset) {
  ChannelPlatform &P       = Make(TrainingBoard::Ddr4TwoDimmsEcc, 9);
  P.Host().Input.BoardType = 1; // the board type with termination rows for two DIMMs a channel
  CentreCommandBus(P);
  P.InitialiseDram();
  const Sim::DramRanks &Dram = P.Model().Dram();
  ASSERT_TRUE(Dram.Ready(1, 1));
  const int    RankCode      = *Dram.At(1, 1).Vref[8]; // what the initialisation gave the whole rank
  const UINT64 PatternBefore = P.Register(0x429C + 0x400, 8);
  for (UINT8 Lane = 0; Lane < 9; ++Lane) {
    ASSERT_EQ(MrcSetDramVref(P.Host(), 1, TRUE, Lane - 4, 1u << 1, static_cast<UINT16>(1u << Lane), TRUE, FALSE),
              MrcStatus::Success);
  }
  const auto Expect = [&](const char *When) {
    SCOPED_TRACE(When);
    for (UINT8 Lane = 0; Lane < 9; ++Lane) {
      ASSERT_TRUE(Dram.At(1, 1).Vref[Lane].has_value());
      EXPECT_EQ(*Dram.At(1, 1).Vref[Lane], RankCode + Lane - 4) << "lane " << +Lane;
    }
    EXPECT_EQ(*Dram.At(1, 0).Vref[0], RankCode) << "the other rank is untouched";
    EXPECT_EQ(*Dram.At(0, 1).Vref[0], RankCode) << "the other channel is untouched";
    EXPECT_EQ(Dram.At(1, 1).Mr[3] & 0x10, 0) << "per-device mode is left";
    EXPECT_TRUE(Dram.Ready(1, 1));
  };
  Expect("after training");
  EXPECT_EQ(P.Register(0x429C + 0x400, 8), PatternBefore) << "the pattern line is put back";
  // Each of the three writes to a device reached that device alone; the ECC device's code put the other eight
  // back once more.
  int PerDevice = 0;
  for (const Sim::ModeRegisterWrite &W : P.Model().ModeRegisterLog()) {
    PerDevice += W.Device >= 0 ? 1 : 0;
  }
  EXPECT_EQ(PerDevice, 2 * 8 * 3);

  // A training step resets the DRAM: the reset clears the devices, the initialisation replays the kept codes.
  ASSERT_EQ(MrcJedecReset(P.Host()), MrcStatus::Success);
  Expect("after the next reset");
}

TEST_F(DramOnChannelModel, Ddr4WriteEyeKeepsItsVoltageCentreOverResetsAndPowerCycles) {
  ChannelPlatform &P       = Make(TrainingBoard::Ddr4TwoDimmsEcc, 9);
  P.Host().Input.BoardType = 1;
  CentreCommandBus(P);
  P.InitialiseDram();
  const Sim::DramRanks &Dram = P.Model().Dram();
  std::optional<int>    First[9];
  for (UINT8 Lane = 0; Lane < 9; ++Lane) {
    First[Lane] = Dram.At(1, 1).FirstVref[Lane];
    ASSERT_TRUE(First[Lane].has_value()) << "lane " << +Lane;
  }
  // Training moves the rank's code, so the next initialisation starts the devices from another value: the eye's
  // centre, which belongs to the device and its wiring, stays where it was.
  ASSERT_EQ(MrcSetDramVref(P.Host(), 1, TRUE, -3, 1u << 1, 0, FALSE, FALSE), MrcStatus::Success);
  ASSERT_EQ(MrcJedecReset(P.Host()), MrcStatus::Success);
  ASSERT_NE(*Dram.At(1, 1).Vref[0], *First[0]) << "the rank's code moved";
  P.Model().PowerOn();
  P.Model().SetDramReset(false);
  for (UINT8 Lane = 0; Lane < 9; ++Lane) {
    EXPECT_EQ(Dram.At(1, 1).FirstVref[Lane], First[Lane]) << "lane " << +Lane;
  }
}

} // namespace

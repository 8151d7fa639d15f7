// LPDDR3 initialisation on the board's channel model: the reset with MR63, the mode registers until every rank is
// ready, the replay from the shadows, the rates the write latency has a code for, and the second write-latency set.
#include "ChannelFixture.h"
#include "DramCommands.h"
#include "TaskSteps.h"

namespace {

using namespace MrcTest;

/// Puts the command bus of every rank inside its eye, as command training leaves it.
void CentreCommandBus(ChannelPlatform &P) {
  Sim::ChannelModel &M = P.Model();
  // Both channels share this word as 7-bit fields, channel 0 in bits 6:0 and channel 1 in bits
  // 13:7. The masks keep the sign bits of a negative Vc out of the neighbouring field.
  M.Write(0x84, 4, (static_cast<UINT32>(M.Hidden(0).Vc) & 0x7F) | (static_cast<UINT32>(M.Hidden(1).Vc) & 0x7F) << 7);
  // Wraps a phase into its 7-bit field, so a difference outside 0..127 cannot spill into the next
  // rank's bits: -3 becomes 0x7D.
  const auto Phase = [](int Value) { return static_cast<UINT32>(Value) & 0x7F; };
  for (UINT32 C = 0; C < MrcChannelCount; ++C) {
    const Sim::HiddenChannel &H     = M.Hidden(C);
    UINT32                    Clock = 0, Select = 0;
    for (UINT32 R = 0; R < MrcRanksPerChannel; ++R) {
      // Every rank's clock sits at 64, and its select at 64 less the rank's hidden offset, so that
      // setting and offset add up to the clock's phase. An offset of 5 gives 59; rank 2's fields
      // start at bit 14.
      Clock |= Phase(64) << 7 * R;
      Select |= Phase(64 - H.Hc[R]) << 7 * R;
    }
    M.Write(0x180C + 0x100 * C, 4, Clock);
    M.Write(0x1C18 + 0x100 * C, 4, Select);
    M.Write(0x1208 + 0x100 * C, 4, Phase(64 - H.H1[0]));
    M.Write(0x1408 + 0x100 * C, 4, Phase(64 - H.H1[1]));
    M.Write(0x1A08 + 0x100 * C, 4, Phase(64 - H.H2[0]) | Phase(64 - H.H2[1]) << 7);
  }
}

class Lpddr3Init : public ChannelTest {
protected:
  // Call this before a test uses the host record or the model. Changes for a single case, such as
  // another data rate, go in after it and before the initialisation runs.
  ChannelPlatform &Board(UINT64 Seed, const Sim::ChannelFaults &Faults = {}) {
    ChannelPlatform &P = Make(TrainingBoard::Lpddr3LowPower, Seed, Faults);
    P.Model().SetDramReset(false); // LPDDR3 has no reset line: the board holds it released
    // No frequency step runs in these tests, so the PLL lock bit, bit 16, is set by hand.
    P.Model().Write(0x5084, 4, 1u << 16);
    for (UINT32 C = 0; C < MrcChannelCount; ++C) {
      MrcChannelOutput &Ch  = P.Host().Output.Channels[C];
      // Copied once from the ranks present now; a rank that a test adds to RankPresent later is
      // not included.
      Ch.Lpddr3CommandLines = Ch.RankPresent;
      for (UINT32 Lane = 0; Lane < 8; ++Lane) {
        // Bytes map straight through, while the bits below follow the model's own wiring, eight
        // entries a lane: lane 2, bit 3 is entry 19.
        P.Host().Input.Channels[C].Lpddr3DqsByteMap[Lane] = static_cast<UINT8>(Lane);
        for (UINT32 Dq = 0; Dq < 8; ++Dq) {
          P.Host().Input.Channels[C].Lpddr3CaFeedbackMap[8 * Lane + Dq] = P.Model().Hidden(C).Wiring[Lane][Dq];
        }
      }
    }
    CentreCommandBus(P);
    return P;
  }
  /// The cold bring-up as the task table runs it: the reset, then the mode registers.
  MrcStatus ColdInit() {
    // The mode registers are programmed only after a successful reset; a failed reset's status is
    // passed on unchanged.
    const MrcStatus Status = MrcJedecReset(Host());
    return Status == MrcStatus::Success ? Lpddr3ProgramModeRegisters(Host()) : Status;
  }
  // Reads what the simulated device holds, whereas Shadow reads what the host recorded. Checking
  // both shows that a value was sent and also kept for the replay.
  const Sim::DramRank         &Rank(unsigned C, unsigned R) { return Platform().Model().Dram().At(C, R); }
  const MrcModeRegisterShadow &Shadow(unsigned C, unsigned R) {
    // Ranks are numbered across the channel, two to a DIMM: rank 3 is entry 1 of DIMM 1.
    return Host().Output.Channels[C].Dimms[R >> 1].ModeRegisters[R & 1];
  }
};

TEST_F(Lpddr3Init, RanksAreReadyAfterTheResetAndTheModeRegisters) {
  for (UINT64 Seed : {1u, 7u, 23u}) {
    SCOPED_TRACE(Seed);
    ChannelPlatform &P = Board(Seed);
    ASSERT_EQ(MrcJedecReset(Host()), MrcStatus::Success);
    EXPECT_FALSE(P.Model().Dram().Ready(0, 0)) << "MR63 alone does not initialise a rank";
    EXPECT_EQ(+Host().Output.ShadowsValid, 1);
    ASSERT_EQ(Lpddr3ProgramModeRegisters(Host()), MrcStatus::Success);
    for (unsigned C = 0; C < 2; ++C) {
      EXPECT_TRUE(P.Model().Dram().Ready(C, 0)) << C;
      EXPECT_EQ(Rank(C, 0).Mr[2], 28) << "write latency of 1867 MT/s, set A";
      EXPECT_EQ(Rank(C, 0).Mr[1], 0x43);
      EXPECT_EQ(Rank(C, 0).Mr[3], 0x01);
      EXPECT_EQ(+Shadow(C, 0).Mr[2], 28);
      EXPECT_EQ(P.Register(0x1C20 + 0x100 * C) & 0x30, 0x30u);
    }
    EXPECT_EQ(+Host().Output.Lpddr3ModeRegistersDone, 1);
    EXPECT_EQ(+Host().Output.JedecInitDone, 1);
    EXPECT_TRUE(P.ResetLine().empty()) << "the LPDDR3 path drives no reset line";

    // A later reset puts every rank back from its shadows, so what training changed stays.
    const UINT16 Trained                                      = 0x02;
    // Only the host's copy changes here. The device still holds 0x01, so finding 0x02 in it after
    // the reset proves the replay; channel 0 keeps its old value as the control.
    Host().Output.Channels[1].Dimms[0].ModeRegisters[0].Mr[3] = Trained;
    ASSERT_EQ(MrcJedecReset(Host()), MrcStatus::Success);
    EXPECT_TRUE(P.Model().Dram().Ready(0, 0));
    EXPECT_TRUE(P.Model().Dram().Ready(1, 0));
    EXPECT_EQ(Rank(1, 0).Mr[3], Trained) << "the shadow, not a fresh value";
    EXPECT_EQ(Rank(0, 0).Mr[3], 0x01);
  }
}

TEST_F(Lpddr3Init, RatesAndTheHighRateTermination) {
  struct Case {
    UINT32    Rate;
    UINT8     HighRate, SecondRank;
    MrcStatus Want;
    UINT8     Mr2, Mr11;
    UINT32    Termination;
  };
  // The MR2 value rises by 2 from one rate to the next, with 28 at 1867 checked in the test above.
  // MR11 becomes 4 only when the high rate and a second rank come together, and the high rate
  // alone lowers the termination field to 0x20.
  const Case Cases[] = {{1333, 0, 0, MrcStatus::Success, 24, 0, 0x30},
                        {1600, 0, 1, MrcStatus::Success, 26, 0, 0x30},
                        {2133, 1, 0, MrcStatus::Success, 30, 0, 0x20},
                        {2133, 1, 1, MrcStatus::Success, 30, 4, 0x20},
                        {2400, 0, 0, MrcStatus::FrequencyNotReached, 0, 0, 0}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Rate << " " << +C.SecondRank);
    ChannelPlatform &P             = Board(5);
    Host().Output.DataRate         = C.Rate;
    Host().Output.LowPowerHighRate = C.HighRate;
    if (C.SecondRank != 0) {
      Host().Output.Channels[0].RankPresent |= 2; // a rank the board does not answer for: only the shadows show
    }
    ASSERT_EQ(ColdInit(), C.Want);
    // A refused rate must not leave the mode registers marked as done. The remaining expectations
    // of that row are not compared.
    if (C.Want != MrcStatus::Success) {
      EXPECT_EQ(+Host().Output.Lpddr3ModeRegistersDone, 0);
      continue;
    }
    EXPECT_EQ(Rank(0, 0).Mr[2], C.Mr2);
    EXPECT_EQ(+Shadow(0, 0).Lpddr3Mr11, C.Mr11) << "MR11 on every rank of a channel with rank 1";
    EXPECT_EQ(+Shadow(1, 0).Lpddr3Mr11, 0) << "channel 1 has one rank";
    EXPECT_EQ(P.Register(0x1C20) & 0x30, C.Termination);
  }
}

TEST_F(Lpddr3Init, AStuckCommandRegisterEndsTheResetWithATimeOut) {
  Sim::ChannelFaults Stuck;
  Stuck.MrwStuck     = true;
  ChannelPlatform &P = Board(3, Stuck);
  EXPECT_EQ(MrcJedecReset(Host()), MrcStatus::HandshakeTimeout);
  // Called despite the failed reset, to show that this step also gives up by itself. The time
  // limit below covers both calls together.
  EXPECT_EQ(Lpddr3ProgramModeRegisters(Host()), MrcStatus::HandshakeTimeout);
  EXPECT_LT(P.TimeStamp(), 100000u) << "every wait is bounded";
}

TEST_F(Lpddr3Init, SecondWriteLatencySetWhenEveryDeviceOffersIt) {
  struct Case {
    bool   DevicesOffer, PolicyAllows;
    UINT16 Cwl;
  };
  // The second set, with a write latency of 12, needs both the devices' offer and the policy's
  // consent; if either is missing, the latency stays at 8.
  const Case Cases[] = {{true, true, 12}, {true, false, 8}, {false, true, 8}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << C.DevicesOffer << C.PolicyAllows);
    ChannelPlatform &P = Board(17);
    // Detection starts from initialised ranks, with 28 in MR2 and valid shadows, which the checks
    // below build on.
    ASSERT_EQ(ColdInit(), MrcStatus::Success);
    // The register's data starts at bit 8 of the word, so the offer bit lands on bit 14:
    // 0x80044000 with the offer, 0x80040000 without.
    for (UINT32 Ch = 0; Ch < 2; ++Ch) {
      // The devices' own MR0 (read-only on a real device): bit 6 offers the second set.
      P.Model().Write(0x4214 + 0x400 * Ch, 4, 0x80040000u | (C.DevicesOffer ? 0x40u : 0u) << 8);
    }
    Host().Input.Policy.Flags2 = C.PolicyAllows ? 1u << 6 : 0;
    ASSERT_EQ(DetectLpddr3WriteLatencySet(Host()), MrcStatus::Success);
    EXPECT_EQ(+Host().Output.Channels[1].Timings[0].Cwl, C.Cwl);
    EXPECT_EQ(+Host().Output.Lpddr3WriteLatencySetB, C.Cwl == 12 ? 1 : 0);
    EXPECT_EQ(+Host().Output.ShadowsValid, 1) << "put back after the reads";
    if (C.Cwl == 12) {
      for (UINT32 Ch = 0; Ch < 2; ++Ch) {
        // Choosing the second set adds bit 6 and leaves the latency code alone: 0x1C becomes 0x5C.
        EXPECT_EQ(Rank(Ch, 0).Mr[2], 28 | 0x40) << "the devices were told, and the shadows keep it";
        EXPECT_EQ(+Shadow(Ch, 0).Mr[2], 28 | 0x40);
        EXPECT_TRUE(P.Model().Dram().Ready(Ch, 0));
      }
    }
    // The flag is set whichever set was chosen, and a repeated call must still succeed.
    EXPECT_EQ(+Host().Output.WriteLatencyDetected, 1);
    EXPECT_EQ(DetectLpddr3WriteLatencySet(Host()), MrcStatus::Success) << "once per run";
  }
}

} // namespace

// The channel model must tell trained memory from untrained: these tests drive it through its registers the way
// a controller would, put delays at the hidden optimum (read through the test accessors) and move them off it.
#include <gtest/gtest.h>

#include <set>

#include "Emulation/Board/Silicon/Memory/ChannelModel.h"

namespace Emulation::Silicon::Memory {
namespace {

constexpr U32 Stride = 0x400;

/// A mode-register write, ZQ or other command through the controller's command sequence (one entry).
void SendCommand(ChannelModel &M, unsigned C, unsigned Rank, unsigned Code, unsigned Bank, U32 Address) {
  M.Write(0x41C0 + Stride * C, 4, 16);
  const U64 High = 0x0F000000ULL | Code << 8 | (0xFU & ~(1U << Rank));
  M.Write(0x41C8 + Stride * C, 8, High << 32 | U64{Bank} << 24 | Address);
  M.Write(0x419C + Stride * C, 4, 0x30000083);
  M.Write(0x48B8 + 4 * C, 4, 5);
}

void WriteField(ChannelModel &M, U32 Offset, unsigned High, unsigned Low, U64 Value) {
  M.Write(Offset, 4, WithBits(M.Read(Offset, 4), High, Low, Value));
}

/// Brings a DDR4 or DDR3 rank out of reset with CL 15 / CWL 11 (DDR4) or CL 11 / CWL 8 (DDR3).
void InitialiseRank(ChannelModel &M, DramKind Kind, unsigned C, unsigned Rank) {
  M.SetDramReset(false);
  const bool     Ddr4 = Kind == DramKind::Ddr4;
  const unsigned Mrs = Ddr4 ? 7 : 4, Code = Ddr4 ? 8 : 0;
  for (unsigned Mr = 0; Mr < Mrs; ++Mr) {
    U32 Value = 0;
    if (Mr == 0) {
      Value = Ddr4 ? 0x30 : 0x70; // DDR4 CL 15 (code 6); DDR3 CL 11
    } else if (Mr == 1) {
      Value = Ddr4 ? 1 : 0;
    } else if (Mr == 2) {
      Value = Ddr4 ? 0x10 : 0x18; // DDR4 CWL 11; DDR3 CWL 8
    } else if (Mr == 6) {
      Value = 0x80 | 20; // VrefDQ training on, code 20 of range 1
    }
    SendCommand(M, C, Rank, Code, Mr, Value);
  }
  SendCommand(M, C, Rank, Ddr4 ? 14 : 6, 0, 0x400);
}

/// Puts every delay and voltage of (c, r) on its hidden optimum, with the clock at Clock ticks.
void Train(ChannelModel &M, unsigned C, unsigned Rank, unsigned LaneCount, int Cwl) {
  const HiddenChannel &H = M.Hidden(C);
  // The command bus: every phase lined up on the clock, the command voltage on its centre.
  WriteField(M, 0x84, 6, 0, static_cast<U32>(H.Vc) & 0x7F);
  WriteField(M, 0x4070 + Stride * C, 25, 21, static_cast<U32>(Cwl - 1));
  int Lowest = 1 << 20;
  for (unsigned B = 0; B < LaneCount; ++B) {
    Lowest = std::min(Lowest, M.ExpectedTime(C, Rank, B) - 64 + H.Lane[Rank][B].G);
  }
  const int L = 4, Clocks = (Lowest - 32) / 64;
  WriteField(M, 0x4024 + Stride * C, 4 * Rank + 3, 4 * Rank, L);
  WriteField(M, 0x4020 + Stride * C, 8 * Rank + 6, 8 * Rank, static_cast<U32>(L + Clocks));
  for (unsigned B = 0; B < LaneCount; ++B) {
    const HiddenLane &Here = H.Lane[Rank][B];
    const int         R0   = M.ExpectedTime(C, Rank, B) - 64 + Here.G - 64 * Clocks;
    const int         R4   = H.Vr[B] / 2;
    const U32 Read = static_cast<U32>(R0) | static_cast<U32>(24 + Here.Xp) << 9 | static_cast<U32>(24 + Here.Xn) << 20 |
                     (static_cast<U32>(R4) & 0x3F) << 26;
    M.Write(LaneRegister(C, B, 4 * Rank), 4, Read);
    U32 Codes = 0;
    for (unsigned Bit = 0; Bit < 8; ++Bit) {
      Codes |= static_cast<U32>(H.N[B][Bit]) << 4 * Bit;
    }
    M.Write(LaneRegister(C, B, 0x50 + 4 * Rank), 4, Codes);
    // The receive window is the lane's, for all ranks: open it from the earliest enable on.
    int Earliest = R0;
    for (unsigned Other = 0; Other < Rank; ++Other) {
      const int Theirs = static_cast<int>(M.Registers().Field(LaneRegister(C, B, 4 * Other), 8, 0));
      Earliest         = Theirs != 0 ? std::min(Earliest, Theirs) : Earliest;
    }
    WriteField(M, LaneRegister(C, B, 0x6C), 20, 14, (7U << 4) | static_cast<U32>(Earliest / 64 - 1));
    const int W1 = Here.S + M.EffectiveClock(C, Rank, B) - 64, W0 = W1 + 40 + Here.Y;
    M.Write(LaneRegister(C, B, 0x20 + 4 * Rank), 4, static_cast<U32>(W0) | static_cast<U32>(W1) << 9);
  }
}

ChannelLayout Ddr4Board(U64 Seed) {
  ChannelLayout Layout;
  Layout.Kind        = DramKind::Ddr4;
  Layout.RankMask[0] = 0x3;
  Layout.RankMask[1] = 0x3;
  Layout.Seed        = Seed;
  return Layout;
}

/// A DDR4 rank with its write voltage per device on its centre, through the DRAM's per-device mode.
void CentreDeviceVoltages(ChannelModel &M, unsigned C, unsigned Rank) {
  SendCommand(M, C, Rank, 8, 3, 0x10);
  for (unsigned B = 0; B < 8; ++B) {
    const int Target = M.Hidden(C).Lane[Rank][B].VwOffset + 7; // the first code 20 is step 7
    M.Write(0x429C + Stride * C, 4, B < 4 ? ~(1U << 8 * B) : ~0U);
    M.Write(0x42A0 + Stride * C, 4, B < 4 ? ~0U : ~(1U << 8 * (B - 4)));
    SendCommand(M, C, Rank, 8, 6, 0x80 | static_cast<U32>(Target + 13));
  }
  SendCommand(M, C, Rank, 8, 3, 0);
}

ChannelModel TrainedDdr4(U64 Seed, unsigned Rank = 0) {
  ChannelModel M(Ddr4Board(Seed));
  InitialiseRank(M, DramKind::Ddr4, 0, Rank);
  Train(M, 0, Rank, 8, 11);
  CentreDeviceVoltages(M, 0, Rank);
  return M;
}

TEST(ChannelModel, UntrainedMemoryFails) {
  ChannelModel Cold(Ddr4Board(7));
  EXPECT_FALSE(Cold.Passes(0, 0)) << "no reset sequence, no mode registers";
  InitialiseRank(Cold, DramKind::Ddr4, 0, 0);
  EXPECT_TRUE(Cold.Dram().Ready(0, 0));
  EXPECT_FALSE(Cold.Passes(0, 0)) << "initialised but every delay at its reset value";

  // Trained delays without the DRAM's set-up fail too.
  ChannelModel NoInit(Ddr4Board(7));
  NoInit.SetDramReset(false);
  Train(NoInit, 0, 0, 8, 11);
  EXPECT_FALSE(NoInit.Passes(0, 0));
}

TEST(ChannelModel, TheHiddenOptimumPassesWithTheWholeEye) {
  for (const U64 Seed : {1ULL, 2ULL, 99ULL, 12345ULL}) {
    const ChannelModel M = TrainedDdr4(Seed);
    EXPECT_TRUE(M.Passes(0, 0)) << "seed " << Seed;
    for (unsigned B = 0; B < 8; ++B) {
      const LaneMargins Got = M.Margins(0, 0, B);
      EXPECT_GE(Got.ReadTiming, Got.BestReadTiming - 1) << "seed " << Seed << " lane " << B;
      EXPECT_EQ(Got.WriteTiming, Got.BestWriteTiming) << "seed " << Seed << " lane " << B;
      EXPECT_EQ(Got.WriteVoltage, Got.BestWriteVoltage) << "seed " << Seed << " lane " << B;
      EXPECT_LE(Got.BestReadTiming, ChannelModel::Hx);
      EXPECT_GE(Got.BestReadTiming, ChannelModel::Hx * 65 / 100) << "the settings shrink an eye by at most 35 %";
    }
  }
}

TEST(ChannelModel, ASettingAFewTicksOffDropsTheMargin) {
  const struct {
    const char *What;
    U32         Offset; ///< lane 3, rank 0
    unsigned    High, Low;
    int         Delta;
    bool        StillPasses;
  } Cases[] = {
      {"read strobe +3", 0x00, 14, 9, 3, true},      {"read strobe +25", 0x00, 14, 9, 25, false},
      {"write data +4", 0x20, 8, 0, 4, true},        {"write data -30", 0x20, 8, 0, -30, false},
      {"receive enable +48", 0x00, 8, 0, 48, false}, {"write strobe +40", 0x20, 17, 9, 40, false},
      {"receiver code +3", 0x50, 3, 0, 3, true},
  };
  for (const auto &Case : Cases) {
    ChannelModel      M      = TrainedDdr4(5);
    const LaneMargins Before = M.Margins(0, 0, 3);
    const U32         At     = LaneRegister(0, 3, Case.Offset);
    WriteField(M, At, Case.High, Case.Low,
               static_cast<U32>(static_cast<int>(M.Registers().Field(At, Case.High, Case.Low)) + Case.Delta));
    const LaneMargins After = M.Margins(0, 0, 3);
    EXPECT_EQ(M.Passes(0, 0), Case.StillPasses) << Case.What;
    EXPECT_LT(After.ReadTiming + After.WriteTiming + After.ReadVoltage + After.WriteVoltage,
              Before.ReadTiming + Before.WriteTiming + Before.ReadVoltage + Before.WriteVoltage)
        << Case.What;
  }
  // The lane offsets move the same eyes: read timing offset -3 costs three ticks.
  ChannelModel M      = TrainedDdr4(5);
  const int    Before = M.Margins(0, 0, 3).ReadTiming;
  M.Write(LaneRegister(0, 3, 0x7C), 4, 0x3DU << 6);
  EXPECT_EQ(M.Margins(0, 0, 3).ReadTiming, Before - 3);
}

TEST(ChannelModel, TheSeedDecidesTheHiddenValues) {
  const ChannelModel A(Ddr4Board(11)), B(Ddr4Board(11)), C(Ddr4Board(12));
  const auto         Flights = [](const ChannelModel &M) {
    std::vector<int> Out;
    for (unsigned Ch = 0; Ch < 2; ++Ch) {
      for (unsigned R = 0; R < 4; ++R) {
        for (unsigned L = 0; L < 9; ++L) {
          const HiddenLane &H = M.Hidden(Ch).Lane[R][L];
          Out.insert(Out.end(), {H.F, H.S, H.Xp, H.Xn, H.Y, H.G});
        }
      }
    }
    return Out;
  };
  EXPECT_EQ(Flights(A), Flights(B));
  EXPECT_NE(Flights(A), Flights(C));
  // Different per channel, rank and lane, and inside the stated ranges.
  std::set<int> Distinct;
  for (unsigned Ch = 0; Ch < 2; ++Ch) {
    for (unsigned R = 0; R < 4; ++R) {
      int Low = 1000, High = -1000;
      for (unsigned L = 0; L < 9; ++L) {
        const HiddenLane &H = A.Hidden(Ch).Lane[R][L];
        Distinct.insert(H.F);
        Low  = std::min(Low, H.F);
        High = std::max(High, H.F);
        EXPECT_TRUE(H.F >= 0 && H.F <= 320 && H.S >= 200 && H.S <= 480 && std::abs(H.Xp - H.Xn) <= 2);
      }
      EXPECT_LE(High - Low, 220);
    }
    for (unsigned L = 0; L < 9; ++L) {
      const int *N = A.Hidden(Ch).N[L];
      EXPECT_EQ(*std::min_element(N, N + 8) + *std::max_element(N, N + 8), 16);
      EXPECT_EQ(A.Hidden(Ch).Z[L] % 2, 0);
    }
  }
  EXPECT_GT(Distinct.size(), 30U);
}

TEST(ChannelRegisters, BroadcastsReachTheirRegisters) {
  const struct {
    U32              Write;
    std::vector<U32> Reached;
  } Cases[] = {
      {0x3004, {0x0004, 0x0204, 0x0404, 0x0604, 0x0804, 0x0A04, 0x0C04, 0x0E04, 0x1004}},
      {0x317C, {0x017C, 0x037C, 0x057C, 0x077C, 0x097C, 0x0B7C, 0x0D7C, 0x0F7C, 0x117C}},
      {0x3684, {0x0084, 0x0184, 0x0284, 0x1084, 0x1184}},
      {0x4C20, {0x4020, 0x4420}},
      {0x390C, {0x180C, 0x190C}},
      {0x3208, {0x1408, 0x1A08}},
      {0x3308, {0x1508, 0x1B08}},
      {0x3418, {0x1C18, 0x1218}},
      {0x3514, {0x1D14, 0x1314}},
  };
  for (const auto &Case : Cases) {
    ChannelRegisters Regs;
    Regs.Write(Case.Write, 4, 0x00012345);
    for (const U32 Target : Case.Reached) {
      EXPECT_EQ(Regs.Get32(Target), 0x00012345U) << std::hex << Case.Write << " -> " << Target;
    }
  }
  ChannelRegisters Regs;
  Regs.Write(0x3004, 4, 1);
  EXPECT_EQ(Regs.Get32(0x0104), 0U) << "a channel's broadcast stays on its channel";
  // Byte and 64-bit accesses share one store.
  Regs.Write(0x4028, 8, 0x1122334455667788ULL);
  EXPECT_EQ(Regs.Read(0x402C, 4), 0x11223344U);
  Regs.Write(0x4029, 1, 0xAB);
  EXPECT_EQ(Regs.Read(0x4028, 4), 0x5566AB88U);
}

TEST(ChannelRegisters, SelfClearingAndDoneBits) {
  ChannelRegisters Regs;
  Regs.Write(0x5030, 4, 1U << 24 | 1U << 5);
  EXPECT_EQ(Regs.Get32(0x5030), 1U << 5);
  Regs.Write(0x5F08, 4, 0x100 | 0x3);
  EXPECT_EQ(Regs.Get32(0x5F08), 0x3U);
  Regs.Write(0x4614, 4, 0x80000000U | 0x1234);
  EXPECT_EQ(Regs.Get32(0x4614), 0x1234U);
  Regs.Write(0x3680, 4, 0x00F00005); // through the broadcast: update bits clear, rank and modes stay
  EXPECT_EQ(Regs.Get32(0x0A80), 0x00C00005U);
  EXPECT_EQ(Regs.Read(0x5084, 4) & 0x10000, 0x10000U);
  EXPECT_EQ(Regs.Read(0x5086, 1), 1U);
  const struct { U32 Go, Done; } Generators[] = {{21, 29}, {22, 31}, {23, 30}};
  for (const auto &G : Generators) {
    Regs.Write(0x84, 4, 0x7F | 1U << G.Go);
    EXPECT_EQ(Regs.Get32(0x84), 0x7FU | 1U << G.Done) << G.Go;
  }
}

TEST(DramState, CommandsOutsideTheEyeAreLostAndWedgeTheRank) {
  ChannelModel M(Ddr4Board(3));
  M.SetDramReset(false);
  ASSERT_TRUE(M.CommandOk(0, 1));
  WriteField(M, 0x180C, 13, 7, 64); // rank 1's clock half a cycle off
  EXPECT_FALSE(M.CommandOk(0, 1));
  EXPECT_TRUE(M.CommandOk(0, 0));
  SendCommand(M, 0, 1, 8, 0, 0x30);
  EXPECT_FALSE(M.ModeRegisterLog().back().Arrived);
  EXPECT_TRUE(M.Dram().At(0, 1).Wedged);
  EXPECT_EQ(M.Dram().At(0, 1).Mr[0], 0);
  WriteField(M, 0x180C, 13, 7, 0);
  InitialiseRank(M, DramKind::Ddr4, 0, 1);
  EXPECT_FALSE(M.Dram().Ready(0, 1)) << "still wedged until the next reset";
  M.SetDramReset(true);
  InitialiseRank(M, DramKind::Ddr4, 0, 1);
  EXPECT_TRUE(M.Dram().Ready(0, 1));
  EXPECT_EQ(M.ModeRegisterLog().back().Register, 6U);
  EXPECT_TRUE(M.ModeRegisterLog().back().Arrived);
}

TEST(DramState, MirroredOddRanksAreUnmirroredAndPerDeviceVoltagesStick) {
  ChannelLayout Layout = Ddr4Board(3);
  Layout.Mirrored[0]   = 1;
  ChannelModel M(Layout);
  M.SetDramReset(false);
  // MR3 (bank 3) value bit 3 as the controller sends it to a mirrored odd rank: bank bits and A3/A4 swapped.
  SendCommand(M, 0, 1, 8, 0x3, 1U << 4);
  EXPECT_EQ(M.Dram().At(0, 1).Mr[3], 1U << 3);
  SendCommand(M, 0, 0, 8, 0x3, 1U << 4);
  EXPECT_EQ(M.Dram().At(0, 0).Mr[3], 1U << 4) << "the even rank takes the address as sent";

  const ChannelModel Trained = TrainedDdr4(21);
  for (unsigned B = 0; B < 8; ++B) {
    EXPECT_EQ(Trained.Dram().At(0, 0).Vref[B], 7 + Trained.Hidden(0).Lane[0][B].VwOffset) << B;
  }
  EXPECT_EQ(Trained.Dram().At(0, 0).Vref[8], 7) << "the ECC device keeps the rank's code";
  EXPECT_EQ(DramRanks::VrefOfCode(0x40 | 40), 4);
}

TEST(ChannelModel, ReceiveEnableAndLevellingFollowTheStatedRelations) {
  // DDR4 CL 15 and DDR3 CL 11, both at 3N with the clock at 64: R0 = F + 192 puts the enable 64 ticks early with
  // IO latency 13 / round trip 64 (DDR4) and 11 / 54 (DDR3).
  const struct {
    DramKind Kind;
    unsigned Latency, RoundTrip;
  } Cases[] = {{DramKind::Ddr4, 13, 64}, {DramKind::Ddr3, 11, 54}};
  for (const auto &Case : Cases) {
    ChannelLayout Layout = Ddr4Board(8);
    Layout.Kind          = Case.Kind;
    ChannelModel M(Layout);
    const int    Hc = M.Hidden(0).Hc[0];
    M.Write(0x401C, 4, 2U << 2);
    M.Write(0x1C18, 4, static_cast<U32>(64 - Hc));
    M.Write(0x180C, 4, 64);
    M.Write(0x1408, 4, static_cast<U32>(64 - M.Hidden(0).H1[0]));
    M.Write(0x1A08, 4, static_cast<U32>(64 - M.Hidden(0).H2[0]));
    ASSERT_EQ(M.EffectiveClock(0, 0), 64);
    ASSERT_TRUE(M.CommandOk(0, 0));
    InitialiseRank(M, Case.Kind, 0, 0);
    ASSERT_TRUE(M.Dram().Ready(0, 0));
    M.Write(0x4024, 4, Case.Latency);
    M.Write(0x4020, 4, Case.RoundTrip);
    if (Case.Kind == DramKind::Ddr4) {
      SendCommand(M, 0, 0, 8, 3, 4);
      SendCommand(M, 0, 0, 8, 4, 0x400);
    }
    M.Write(0x3680, 4, 4); // receive-enable mode on every lane
    for (unsigned B = 0; B < 8; ++B) {
      const int F = M.Hidden(0).Lane[0][B].F;
      // A late lane whose delay would not fit the 9-bit field takes whole clocks from the round trip instead.
      const auto Feedback = [&](int R0) {
        const int Clocks = std::max(0, (R0 - 448 + 63) / 64);
        M.Write(0x4020, 4, Case.RoundTrip + static_cast<U32>(Clocks));
        M.Write(LaneRegister(0, B, 0), 4, static_cast<U32>(R0 - 64 * Clocks));
        return M.Read(LaneRegister(0, B, 0x60), 4);
      };
      EXPECT_EQ(Feedback(F + 192), 0U);
      EXPECT_EQ(M.ReceiveTime(0, 0, B), M.ExpectedTime(0, 0, B) - 64) << B;
      EXPECT_EQ(Feedback(F + 256), 64U) << B;
      EXPECT_EQ(Feedback(F + 319), 64U) << B;
      EXPECT_EQ(Feedback(F + 320), 0U) << B;
    }
  }

  // Write levelling: 0x4278 field 2 with bit 31 set; the strobe lines up at W1 = S - 128, where the feedback
  // falls from 32 to 0.
  ChannelModel M(Ddr4Board(9));
  M.Write(0x1C18, 4, static_cast<U32>(64 - M.Hidden(0).Hc[0]) | static_cast<U32>(64 - M.Hidden(0).Hc[1]) << 7);
  M.Write(0x180C, 4, 64 | 64 << 7);
  M.Write(0x1408, 4, static_cast<U32>(64 - M.Hidden(0).H1[0]));
  M.Write(0x1A08, 4, static_cast<U32>(64 - M.Hidden(0).H2[0]));
  InitialiseRank(M, DramKind::Ddr4, 0, 0);
  M.Write(0x4070, 4, 10U << 21);
  M.Write(0x4278, 4, 0x800000AA);
  SendCommand(M, 0, 0, 8, 1, 0x81); // levelling on, outputs on (the only rank fitted in this test)
  M.Write(0x3680, 4, 2);
  for (unsigned B = 0; B < 8; ++B) {
    const int S = M.Hidden(0).Lane[0][B].S;
    M.Write(LaneRegister(0, B, 0x20), 4, static_cast<U32>(S - 129) << 9);
    EXPECT_EQ(M.Read(LaneRegister(0, B, 0x60), 4), 0U) << "rank 1 is not quiet yet";
  }
  SendCommand(M, 0, 1, 8, 1, 1U << 12);
  for (unsigned B = 0; B < 8; ++B) {
    const int S = M.Hidden(0).Lane[0][B].S;
    M.Write(LaneRegister(0, B, 0x20), 4, static_cast<U32>(S - 129) << 9);
    EXPECT_EQ(M.Read(LaneRegister(0, B, 0x60), 4), 32U) << B;
    M.Write(LaneRegister(0, B, 0x20), 4, static_cast<U32>(S - 128) << 9);
    EXPECT_EQ(M.Read(LaneRegister(0, B, 0x60), 4), 0U) << B;
    EXPECT_TRUE(M.StrobeOk(0, 0, B)) << B;
  }
}

TEST(ChannelModel, ReceiverOffsetAndMprFeedback) {
  ChannelLayout Layout = Ddr4Board(4);
  Layout.Kind          = DramKind::Ddr3;
  ChannelModel M(Layout);
  InitialiseRank(M, DramKind::Ddr3, 0, 0);
  const HiddenChannel &H = M.Hidden(0);
  for (unsigned B = 0; B < 8; ++B) {
    M.Write(LaneRegister(0, B, 0), 4, (static_cast<U32>(H.Z[B] / 2) & 0x3F) << 26);
    U32 AtBest = 0, Above = 0;
    for (unsigned Bit = 0; Bit < 8; ++Bit) {
      AtBest |= static_cast<U32>(H.N[B][Bit]) << 4 * Bit;
      Above |= static_cast<U32>(H.N[B][Bit] + 1) << 4 * Bit;
    }
    M.Write(LaneRegister(0, B, 0x80), 4, 8);
    M.Write(LaneRegister(0, B, 0x80), 4, 0); // the mode bit is clear again when the result is read
    M.Write(LaneRegister(0, B, 0x50), 4, AtBest);
    M.Write(LaneRegister(0, B, 0x70), 4, static_cast<U32>(H.ReceiverCode[B]) << 9);
    EXPECT_EQ(M.Read(LaneRegister(0, B, 0x60), 4), 0x1FFU) << B;
    M.Write(LaneRegister(0, B, 0x50), 4, Above);
    M.Write(LaneRegister(0, B, 0x70), 4, static_cast<U32>(H.ReceiverCode[B] + 1) << 9);
    EXPECT_EQ(M.Read(LaneRegister(0, B, 0x60), 4), 0U) << B;
  }
  // MPR reads: 1 inside the read eye, 2 outside, 0 while the DRAM is not in MPR mode.
  M.Write(0x3680, 4, 1);
  M.Write(0x4194, 4, 1U << 31);
  EXPECT_EQ(M.Read(LaneRegister(0, 2, 0x60), 4), 0U);
  SendCommand(M, 0, 0, 0, 3, 4);
  const U32 Centre = static_cast<U32>(24 + H.Lane[0][2].Xp) << 9 | static_cast<U32>(24 + H.Lane[0][2].Xn) << 20;
  M.Write(LaneRegister(0, 2, 0), 4, Centre | (static_cast<U32>(H.Vr[2] / 2) & 0x3F) << 26);
  U32 Codes = 0;
  for (unsigned Bit = 0; Bit < 8; ++Bit) {
    Codes |= static_cast<U32>(H.N[2][Bit]) << 4 * Bit;
  }
  M.Write(LaneRegister(0, 2, 0x50), 4, Codes);
  EXPECT_EQ(M.Read(LaneRegister(0, 2, 0x60), 4), 1U);
  M.Write(LaneRegister(0, 2, 0), 4, (Centre + (30U << 9)) | (static_cast<U32>(H.Vr[2] / 2) & 0x3F) << 26);
  EXPECT_EQ(M.Read(LaneRegister(0, 2, 0x60), 4), 2U);
}

TEST(ChannelModel, TestEngineRecordsErrorsPerBitLaneAndChannel) {
  ChannelModel M = TrainedDdr4(5);
  M.Write(0x4930, 4, 0);               // rank 0 alone
  M.Write(0x48E8, 8, 0);               // one listed rank
  M.Write(0x48A8, 8, 1U << 11);        // channel 0 takes part
  M.Write(0x4360 + 4 * 3, 4, 1U << 8); // counter 3 counts lane 3 only
  M.Write(0x4800, 4, 5);
  EXPECT_EQ(M.Read(0x4804, 4), 1U << 16) << "done and no error";
  ASSERT_EQ(M.EngineRuns().size(), 1U);
  EXPECT_EQ(M.EngineRuns()[0].Ranks, 1U);
  EXPECT_EQ(M.EngineRuns()[0].Control, 1U << 11);
  EXPECT_EQ(M.Read(0x434C, 4), 0U);
  // Lane 5's write data far off: its bits fail, counters 3 (lane 3) stays and counter 0 (any lane) grows.
  WriteField(M, LaneRegister(0, 5, 0x20), 8, 0, 0);
  M.Write(0x4800, 4, 1);
  M.Write(0x4800, 4, 1);
  EXPECT_EQ(M.Read(0x4804, 4), 1U << 16 | 1U);
  EXPECT_EQ(M.Read(0x434C, 4), 1U << 5);
  EXPECT_EQ(M.Read(0x4344, 4), 0xFFU << 8);
  EXPECT_EQ(M.Read(0x4300, 4), 128U);
  EXPECT_EQ(M.Read(0x430C, 4), 0U);
  M.Write(0x4800, 4, 4);
  EXPECT_EQ(M.Read(0x434C, 4) | M.Read(0x4344, 4) | (M.Read(0x4804, 4) & 3), 0U);
  // Lane 5 back; lane 6 reads 8 ticks early, and its bit 2 another 15 through its deskew: only that bit fails.
  WriteField(M, LaneRegister(0, 5, 0x20), 8, 0,
             M.Hidden(0).Lane[0][5].S + M.EffectiveClock(0, 0, 5) - 64 + 40 + M.Hidden(0).Lane[0][5].Y);
  const U32 Lane6 = LaneRegister(0, 6, 0);
  WriteField(M, Lane6, 14, 9, M.Registers().Field(Lane6, 14, 9) - 8);
  WriteField(M, Lane6, 25, 20, M.Registers().Field(Lane6, 25, 20) - 8);
  M.Write(LaneRegister(0, 6, 0x10), 4, 15U << 8);
  M.Write(0x4800, 4, 5);
  EXPECT_EQ(M.Read(0x434C, 4), 1U << 6);
  EXPECT_EQ(M.Read(0x4344, 4), 1U << 18);

  ChannelFaults Dead;
  Dead.EngineNeverDone = true;
  ChannelModel Never(Ddr4Board(5), Dead);
  Never.Write(0x48A8, 8, 1U << 11);
  Never.Write(0x4800, 4, 1);
  EXPECT_EQ(Never.Read(0x4804, 4) & 0x30000, 0U);
}

TEST(ChannelModel, Lpddr3ReadsComeBackThroughTheWiringAndTrainingCommandsAlwaysArrive) {
  ChannelLayout Layout = Ddr4Board(6);
  Layout.Kind          = DramKind::Lpddr3;
  ChannelModel M(Layout);
  // LPDDR3 has no reset pin: from power-on the devices take commands without the line ever being released, and
  // the line does not reset them.
  M.PowerOn();
  M.SetDramReset(true);
  EXPECT_FALSE(M.CommandOk(0, 0)) << "the command bus is out of its eye until it is trained";
  M.Write(0x4214, 4, 0x80000000U | 1U << 18 | 0xA4U << 8 | 41);
  ASSERT_FALSE(M.ModeRegisterLog().empty());
  EXPECT_TRUE(M.ModeRegisterLog().back().Arrived);
  EXPECT_FALSE(M.Dram().At(0, 0).Wedged);
  EXPECT_EQ(M.Read(0x4214, 4) >> 31, 0U);
  M.Write(0x4214, 4, 0x80000000U | 1U << 18 | 0x55U << 8 | 2);
  EXPECT_FALSE(M.ModeRegisterLog().back().Arrived);
  EXPECT_TRUE(M.Dram().At(0, 0).Wedged);
  M.Write(0x4214, 4, 0x80000000U | 3U << 18 | 63);
  EXPECT_FALSE(M.Dram().At(0, 0).Wedged) << "MR63 resets the device";

  // With the command bus lined up, MR5 reads back through the board's DQ wiring.
  const HiddenChannel &H = M.Hidden(0);
  M.Write(0x1208, 4, static_cast<U32>(-H.H1[0]));
  M.Write(0x1408, 4, static_cast<U32>(-H.H1[1]));
  M.Write(0x1A08, 4, static_cast<U32>(-H.H2[0]) | static_cast<U32>(-H.H2[1]) << 7);
  M.Write(0x84, 4, static_cast<U32>(H.Vc) & 0x7F);
  ASSERT_TRUE(M.CommandOk(0, 0));
  M.Write(0x4214, 4, 0x80000000U | 1U << 18 | 0x3CU << 8 | 5);
  M.Write(0x4214, 4, 0x80000100U | 5);
  const U32 Data = static_cast<U32>(M.Read(0x4218, 4));
  for (unsigned Byte = 0; Byte < 4; ++Byte) {
    U32 Unscrambled = 0;
    for (unsigned Dq = 0; Dq < 8; ++Dq) {
      Unscrambled |= ((Data >> (8 * Byte + H.Wiring[Byte][Dq])) & 1) << Dq;
    }
    EXPECT_EQ(Unscrambled, 0x3CU) << Byte;
  }

  ChannelFaults Stuck;
  Stuck.MrwStuck = true;
  ChannelModel Busy(Layout, Stuck);
  Busy.Write(0x4214, 4, 0x80000000U | 1U << 18 | 41);
  EXPECT_EQ(Busy.Read(0x4214, 4) >> 31, 1U);
}

TEST(ChannelModel, Lpddr3CommandTrainingEchoesThePatternPerHalf) {
  ChannelLayout Layout = Ddr4Board(13);
  Layout.Kind          = DramKind::Lpddr3;
  ChannelModel M(Layout);
  M.SetDramReset(false);
  const HiddenChannel &H = M.Hidden(0);
  M.Write(0x1208, 4, static_cast<U32>(-H.H1[0]));
  M.Write(0x1408, 4, static_cast<U32>(-H.H1[1]));
  M.Write(0x1A08, 4, static_cast<U32>(-H.H2[0]) | static_cast<U32>(-H.H2[1]) << 7);
  M.Write(0x84, 4, static_cast<U32>(H.Vc) & 0x7F);
  M.Write(0x4214, 4, 0x80000000U | 1U << 18 | 0xA4U << 8 | 41);
  M.Write(0x41C0, 4, 16);
  M.Write(0x41C8, 8, 0x0F00000EULL << 32 | 0x3FF); // rising CA word all ones, falling all zeros
  M.Write(0x3680, 4, 8);
  const auto Echo = [&M, &H](unsigned Lane) {
    M.Write(0x4800, 4, 1);
    const U32 Raw = static_cast<U32>(M.Read(LaneRegister(0, Lane, 0x60), 4));
    U32       Out = 0;
    for (unsigned Dq = 0; Dq < 8; ++Dq) {
      Out |= ((Raw >> H.Wiring[Lane][Dq]) & 1) << Dq;
    }
    return Raw == 0xFF ? 0xFFU : Out;
  };
  EXPECT_EQ(Echo(0), 0x55U);
  EXPECT_EQ(Echo(1), 0x55U);
  EXPECT_EQ(Echo(2), 0U) << "no feedback on DRAM bytes 2 and 3";
  EXPECT_EQ(Echo(4), 0x55U);
  M.Write(0x1208, 4, static_cast<U32>(-H.H1[0] + 40)); // half 0's command group out of its eye
  EXPECT_EQ(Echo(0), 0xFFU);
  EXPECT_EQ(Echo(4), 0x55U);
  M.Write(0x1208, 4, static_cast<U32>(-H.H1[0]));
  EXPECT_EQ(Echo(0), 0x55U);
  M.Write(0x41C0, 4, 16);
  M.Write(0x41C8, 8, 0x0F00000EULL << 32);
  M.Write(0x1C18, 4, 60); // chip select out of its eye: the DQs keep the last pattern
  EXPECT_EQ(Echo(0), 0x55U);
  M.Write(0x1C18, 4, 0);
  EXPECT_EQ(Echo(0), 0U);
}

// In command/address training the generator repeats one entry: the echo sees the command eye as the best settings
// give it, and a start sends the ranks no command they could lose. Afterwards the narrowed eye holds again.
TEST(ChannelModel, Lpddr3CommandTrainingSeesTheWholeEyeAndLosesNoCommands) {
  ChannelLayout Layout = Ddr4Board(13);
  Layout.Kind          = DramKind::Lpddr3;
  ChannelModel M(Layout);
  M.SetDramReset(false);
  const HiddenChannel &H = M.Hidden(0);
  M.Write(0x1A0C, 4, 0); // a command setting, latched a step away from its best value
  ASSERT_GE(M.Shrink(0, 0, 0, 2), 4);
  M.Write(0x1208, 4, static_cast<U32>(-H.H1[0] + 25)); // inside the whole eye (26), outside the narrowed one
  M.Write(0x1408, 4, static_cast<U32>(-H.H1[1]));
  M.Write(0x1A08, 4, static_cast<U32>(-H.H2[0]) | static_cast<U32>(-H.H2[1]) << 7);
  M.Write(0x84, 4, static_cast<U32>(H.Vc) & 0x7F);
  ASSERT_FALSE(M.CommandOk(0, 0));
  M.Write(0x4214, 4, 0x80000000U | 1U << 18 | 0xA4U << 8 | 41);
  M.Write(0x41C0, 4, 16);
  M.Write(0x41C8, 8, 0x0F00000EULL << 32 | 0x3FF);
  M.Write(0x3680, 4, 8);
  M.Write(0x4930, 4, 0);
  M.Write(0x48A8, 8, 1U << 11); // the start also runs channel 0's test on rank 0
  M.Write(0x4800, 4, 1);
  U32 Echo = 0;
  for (unsigned Dq = 0; Dq < 8; ++Dq) {
    Echo |= ((static_cast<U32>(M.Read(LaneRegister(0, 0, 0x60), 4)) >> H.Wiring[0][Dq]) & 1) << Dq;
  }
  EXPECT_EQ(Echo, 0x55U);
  EXPECT_FALSE(M.Dram().At(0, 0).Wedged);
  M.Write(0x4214, 4, 0x80000000U | 1U << 18 | 0xA8U << 8 | 42);
  M.Write(0x4800, 4, 1);
  EXPECT_TRUE(M.Dram().At(0, 0).Wedged) << "out of the training the test's commands are lost";
}

TEST(ChannelModel, ElectricalSettingsShrinkTheEyesAwayFromTheirOptimum) {
  for (const U64 Seed : {5ULL, 6ULL, 7ULL}) {
    ChannelModel M        = TrainedDdr4(Seed);
    const int    Start    = M.Shrink(0, 0, 2, 1);
    const int    ReadEye  = M.Shrink(0, 0, 2, 0);
    const int    EyeStart = M.Margins(0, 0, 2).BestWriteTiming;
    EXPECT_GT(Start, 0) << "the start settings are not the best ones";
    EXPECT_LE(Start, 35);
    // The termination for writes (MR2 bits 11:9): one code is best, and it is not the one the firmware started with.
    int BestCode = -1, Least = 100;
    for (U32 Code = 0; Code < 8; ++Code) {
      SendCommand(M, 0, 0, 8, 2, 0x10 | Code << 9);
      if (M.Shrink(0, 0, 2, 1) < Least) {
        Least    = M.Shrink(0, 0, 2, 1);
        BestCode = static_cast<int>(Code);
      }
    }
    EXPECT_NE(BestCode, 0) << Seed;
    EXPECT_LT(Least, Start) << Seed;
    SendCommand(M, 0, 0, 8, 2, 0x10 | static_cast<U32>(BestCode) << 9);
    EXPECT_GE(M.Margins(0, 0, 2).BestWriteTiming, EyeStart);
    EXPECT_EQ(M.Shrink(0, 0, 2, 0), ReadEye) << "the read eye does not depend on it";
    // A lane's own setting: the write drive offsets of 0x68 about the comp codes, first used, then moved.
    M.Write(LaneRegister(0, 2, 0x68), 4, 0);
    M.Write(0x5F08, 4, 0x100);
    M.Read(LaneRegister(0, 2, 0x60), 4);
    const int Before = M.Shrink(0, 0, 2, 1), OtherLane = M.Shrink(0, 0, 3, 1);
    M.Write(LaneRegister(0, 2, 0x68), 4, 15U << 27 | 31 | 31 << 6);
    EXPECT_GT(M.Shrink(0, 0, 2, 1), Before) << Seed;
    EXPECT_EQ(M.Shrink(0, 0, 3, 1), OtherLane) << "another lane keeps its eye";
  }
}

TEST(ChannelModel, APowerCycleKeepsTheBoardsOptimaSoRestoredSettingsGiveTheSameMargins) {
  ChannelModel M = TrainedDdr4(17);
  for (U32 Offset = 0; Offset < 0x2000; Offset += 4) {
    M.Write(Offset, 4, M.Registers().Get32(Offset)); // every setting programmed once, as a cold boot does
  }
  WriteField(M, LaneRegister(0, 2, 0x20), 25, 20, 5); // and one moved after its first programming
  const int              Shrunk = M.Shrink(0, 0, 2, 1);
  const LaneMargins      Before = M.Margins(0, 0, 2);
  std::vector<U32>       Saved;
  const std::vector<U32> Kept = {0x84, 0x4020, 0x4024, 0x4070, 0x401C, 0x4278};
  for (U32 Offset = 0; Offset < 0x2000; Offset += 4) {
    Saved.push_back(M.Registers().Get32(Offset));
  }
  for (const U32 Offset : Kept) {
    Saved.push_back(M.Registers().Get32(Offset));
  }
  M.PowerOn();
  EXPECT_FALSE(M.Passes(0, 0));
  EXPECT_TRUE(M.ModeRegisterLog().empty());
  M.SetDramReset(true);
  for (U32 Offset = 0, I = 0; Offset < 0x2000; Offset += 4, ++I) {
    M.Write(Offset, 4, Saved[I]);
  }
  for (size_t I = 0; I < Kept.size(); ++I) {
    M.Write(Kept[I], 4, Saved[0x800 + I]);
  }
  InitialiseRank(M, DramKind::Ddr4, 0, 0);
  CentreDeviceVoltages(M, 0, 0);
  EXPECT_TRUE(M.Passes(0, 0));
  EXPECT_EQ(M.Shrink(0, 0, 2, 1), Shrunk);
  EXPECT_EQ(M.Margins(0, 0, 2).WriteTiming, Before.WriteTiming);
  EXPECT_EQ(M.Margins(0, 0, 2).ReadTiming, Before.ReadTiming);
}

TEST(ChannelModel, TurnaroundsBelowTheirLeastValueFailOnlyForTheRankPairsTheyGovern) {
  ChannelModel M = TrainedDdr4(5);
  M.Write(0x4C0C, 4, 7U << 24 | 6U << 16 | 5U); // through the both-channels window
  const int SameRank = M.TurnaroundMinimum(0, 0x400C, 0), OtherDimm = M.TurnaroundMinimum(1, 0x400C, 24);
  ASSERT_TRUE(SameRank == 5 || SameRank == 4);
  ASSERT_TRUE(OtherDimm == 7 || OtherDimm == 6);
  M.Write(0x48A8, 8, 1U << 11);
  const auto Run = [&M](U32 List, unsigned Count) {
    M.Write(0x4930, 4, List);
    M.Write(0x48E8, 8, U64{Count - 1} << 56);
    M.Write(0x4800, 4, 5);
    return M.Read(0x434C, 4);
  };
  EXPECT_EQ(Run(0, 1), 0U);
  M.Write(0x400C, 4, 7U << 24 | 6U << 16 | static_cast<U32>(SameRank));
  EXPECT_TRUE(M.Passes(0, 0)) << "the least value itself works";
  M.Write(0x400C, 4, static_cast<U32>(SameRank - 1));
  EXPECT_FALSE(M.Passes(0, 0));
  EXPECT_EQ(Run(0, 1), 0xFFU);
  // Fields between ranks matter only when the list holds such a pair: ranks 0 and 1 share a DIMM.
  InitialiseRank(M, DramKind::Ddr4, 0, 1);
  Train(M, 0, 1, 8, 11);
  CentreDeviceVoltages(M, 0, 1);
  const int OtherRank = M.TurnaroundMinimum(0, 0x400C, 16);
  M.Write(0x400C, 4, static_cast<U32>(SameRank) | static_cast<U32>(OtherRank) << 16);
  EXPECT_EQ(Run(0x10, 2), 0U) << "an other-DIMM field of 0 does not matter within one DIMM";
  EXPECT_EQ(Run(0, 1), 0U);
  M.Write(0x400C, 4, static_cast<U32>(SameRank) | static_cast<U32>(OtherRank - 1) << 16);
  EXPECT_EQ(Run(0, 1), 0U);
  EXPECT_EQ(Run(0x10, 2), 0xFFU);
}

TEST(ChannelModel, TheCompCycleSetsEachCodeFromItsTarget) {
  ChannelModel M(Ddr4Board(1));
  const struct {
    U32      Target;
    unsigned High, Low;
    U32      Value, Code, CodeHigh, CodeLow, Expected;
  } Cases[] = {
      {0x3A14, 19, 15, 0x1F, 0x3A04, 5, 0, 30},  // kind 0: 32 + 2 x (-1)
      {0x3A14, 14, 11, 0x7, 0x3A00, 5, 0, 63},   // kind 1: 32 + 35, clamped
      {0x3A14, 23, 20, 0x8, 0x3A08, 17, 12, 0},  // kind 2: 32 - 40, clamped
      {0x3A14, 31, 28, 0x2, 0x3A10, 16, 11, 42}, // kind 4
      {0x3A18, 4, 0, 0x13, 0x3A00, 24, 20, 11},  // kind 5: 8 + (t & 15)
      {0x3A18, 9, 5, 0x12, 0x3A08, 5, 0, 47},    // kind 6, fast: 3 cells, 68 - 21
      {0x3A18, 9, 5, 0x10, 0x3A08, 5, 0, 61},    // one cell
      {0x3A18, 9, 5, 3, 0x3A08, 5, 0, 12},       // slow: two cells a step, 8 cells
      {0x3A18, 14, 10, 0x1F, 0x3A0C, 5, 0, 0},   // kind 7: 16 cells, clamped
      {0x3A18, 19, 15, 0x15, 0x3A10, 4, 0, 26},  // kind 8: 6 cells
      {0x3A14, 23, 20, 0x1, 0x3A08, 23, 18, 37}, // kind 2's second code
      {0x3A14, 31, 28, 0xF, 0x3A10, 22, 17, 27}, // kind 4's second code
  };
  for (const auto &Case : Cases) {
    M.Write(0x3A14, 4, 0);
    M.Write(0x3A18, 4, 0);
    WriteField(M, Case.Target, Case.High, Case.Low, Case.Value);
    M.Write(0x5F08, 4, 0x100);
    EXPECT_EQ(M.Registers().Field(Case.Code, Case.CodeHigh, Case.CodeLow), Case.Expected) << Case.Low;
    EXPECT_EQ(M.Read(0x5F08, 4), 0U);
  }
  EXPECT_EQ(M.Registers().Field(0x3A04, 31, 26), M.Registers().Field(0x3A04, 5, 0)) << "second code = first";
}

/// Runs a compensation cycle with the given targets and uses the channel once, so that the optima are drawn.
void CompCycle(ChannelModel &M, U32 Targets, U32 Targets2) {
  M.Write(0x3A14, 4, Targets);
  M.Write(0x3A18, 4, Targets2);
  M.Write(0x5F08, 4, 0x100);
  M.Read(LaneRegister(0, 0, 0x60), 4);
}

TEST(ChannelModel, CompensatedSettingsArePricedAsCodePlusOffset) {
  // Each case: the target field, the code's step per target step, the offsets' register and fields, the eye.
  const struct {
    U32      TargetHigh, TargetLow, Word; // Word 0: 0x3A14, 1: 0x3A18
    int      Step;
    U32      Offsets;
    unsigned High[2], Low[2], Parts, Kind;
    unsigned Lane;
  } Cases[] = {
      {19, 15, 0, 2, LaneRegister(0, 2, 0x68), {16, 21}, {12, 17}, 2, 0, 2}, // receiver reference (id 4)
      {14, 11, 0, 5, LaneRegister(0, 2, 0x68), {5, 11}, {0, 6}, 2, 1, 2},    // write drive (id 0)
      {4, 0, 1, 1, LaneRegister(0, 2, 0x68), {31, 0}, {27, 0}, 1, 1, 2},     // write slew (id 1)
      {9, 5, 1, -7, 0x1404, {4, 0}, {0, 0}, 1, 2, 0},                        // command slew (26)
      {23, 20, 0, 5, 0x1404, {12, 16}, {9, 13}, 2, 2, 0},                    // command drive (29)
  };
  for (const U64 Seed : {3ULL, 4ULL}) {
    for (const auto &Case : Cases) {
      ChannelModel M    = TrainedDdr4(Seed);
      const U32    Base = Case.Word == 1 ? 0x10U : 0U; // slew targets: fast, one cell + the field
      const auto   At   = [&](int Target, int Offset) {
        for (unsigned P = 0; P < Case.Parts; ++P) {
          WriteField(M, Case.Offsets, Case.High[P], Case.Low[P], static_cast<U32>(Offset));
        }
        const U32 Field = (Base + static_cast<U32>(Target)) & ((1U << (Case.TargetHigh - Case.TargetLow + 1)) - 1);
        CompCycle(M, Case.Word == 0 ? Field << Case.TargetLow : 0, Case.Word == 1 ? Field << Case.TargetLow : 0x10);
        return M.Shrink(0, 0, Case.Lane, Case.Kind);
      };
      const int     Start = At(2, 0);
      std::set<int> Seen;
      for (int Target = 1; Target <= 3; ++Target) {
        EXPECT_EQ(At(Target, (2 - Target) * Case.Step), Start)
            << "the code moved and the offset took the difference: " << Case.TargetLow << " seed " << Seed;
        Seen.insert(At(Target, 0));
      }
      EXPECT_GT(Seen.size(), 1U) << "the code alone moves the eye: " << Case.TargetLow << " seed " << Seed;
    }
  }
}

TEST(ChannelModel, Ddr3TerminationAndDriverShrinkTheirEyes) {
  for (const U64 Seed : {9ULL, 10ULL}) {
    ChannelLayout Layout;
    Layout.Kind        = DramKind::Ddr3;
    Layout.RankMask[0] = 1;
    Layout.Seed        = Seed;
    ChannelModel M(Layout);
    InitialiseRank(M, DramKind::Ddr3, 0, 0);
    const int     Read = M.Shrink(0, 0, 2, 0);
    std::set<int> Write, Driver;
    for (U32 Code = 0; Code < 3; ++Code) { // RTT_WR, MR2 bits 10:9
      SendCommand(M, 0, 0, 0, 2, 0x18 | Code << 9);
      Write.insert(M.Shrink(0, 0, 2, 1));
      EXPECT_EQ(M.Shrink(0, 0, 2, 0), Read) << "the read eye does not depend on it";
    }
    for (U32 Code : {0U, 0x2U, 0x20U, 0x22U}) { // the driver, MR1 bits 1 and 5
      SendCommand(M, 0, 0, 0, 1, Code);
      Driver.insert(M.Shrink(0, 0, 2, 0));
    }
    EXPECT_GT(Write.size(), 1U) << Seed;
    EXPECT_GT(Driver.size(), 1U) << Seed;
  }
}

} // namespace
} // namespace Emulation::Silicon::Memory

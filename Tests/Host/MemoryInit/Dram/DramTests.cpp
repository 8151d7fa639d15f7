// The DRAM command layer: field encoders and reference-voltage codes, address mirroring, and the initialisation
// sequence as a DRAM model sees it through the controller's mode-register state machine.
#include <Host.h>

#include <map>
#include <string>
#include <vector>

#include "DramCommands.h"
#include "HostRecord.h"
#include "McAccess.h"
#include "ServiceTable.h"
#include "TaskSteps.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

// The library's direct MMIO reads yield zero here. The model below is reached only through the
// service table that the fixture fills in, so a read that goes round the table sees none of its
// registers.
extern "C" UINT32 EFIAPI MmioRead32(UINTN) {
  return 0;
}
extern "C" UINT64 EFIAPI MmioRead64(UINTN) {
  return 0;
}

namespace {

constexpr UINT32 MchBar = 0xFED10000, HpetBase = 0xFED00000;

// The model's own register map of the command path.
constexpr UINT32 EntryReset = 0x41C0, EntryWrite = 0x41C8, EntryCount = 0x419C, SequenceControl = 0x48A8;
// In EngineStatus, bit 0 or 1 is the error flag of that channel and bit 16 or 17 its done flag.
constexpr UINT32 SequenceCommand = 0x48B8, EngineStatus = 0x4804, InitControl = 0x5030, InitStatus = 0x5084;

/// One command as a DRAM rank received it.
struct Received {
  // The fields are cut from a 64-bit queue entry: address in bits 0 to 15, bank in 24 to 27,
  // command in 40 to 43. Bits 32 to 35 select the ranks, and an entry for two ranks is logged
  // twice, once for each.
  UINT8  Channel;
  UINT8  Rank;
  UINT8  Command;
  UINT8  Bank;
  UINT16 Address;
};

// State of the simulated controller and DRAM. The callbacks below change it as a side effect of
// register writes, and the tests set its flags to provoke errors and then inspect the log.
struct DramModel {
  std::map<UINT32, UINT32> Registers;
  // One queue for each channel. Running a batch does not empty it; only writing 16 to the
  // channel's EntryReset register does, so a sequence that omits this sends its old entries again.
  std::vector<UINT64>      Entries[2];
  std::vector<Received>    Log;
  std::vector<std::string> Events; // reset-line and clock changes, and every command batch
  UINT32                   Hpet         = 0;
  UINT64                   TimeStamp    = 0;
  bool                     NeverDone    = false; // the state machine never reports done
  bool                     ReportsError = false;
  // The DRAM starts in reset with its clock off. Both must change before a command reaches the
  // log, which is how a wrong start-up order shows.
  bool                     InReset      = true;
  bool                     ClockOn      = false;
  UINT32                   Ignored      = 0; // commands sent while the DRAM could not take them
};
// The service callbacks carry no context argument for the model, so they find it through this
// pointer. SetUp must set it before any of them, or Reg, is used.
DramModel *Model;

UINT32 &Reg(UINT32 Offset) {
  return Model->Registers[Offset];
}

UINT32 EFIAPI Read32(UINT32 Address) {
  if (Address == HpetBase + 0xF0) {
    // Each read moves the timer on by 4096 counts, so a loop waiting on it ends after a number of
    // reads and not after real time.
    Model->Hpet += 4096;
    return Model->Hpet;
  }
  return Model->Registers[Address - MchBar];
}
// Only the low 32 bits are modelled: the upper half reads as zero, and Write64 drops it when it
// stores a plain register.
UINT64 EFIAPI Read64(UINT32 Address) {
  return Read32(Address);
}
VOID EFIAPI Write8(UINT32, UINT8) {}
// The value is stored first and the side effects follow, so they can alter what a later read
// returns and can consult registers written earlier, such as the entry count and the sequence
// control.
VOID EFIAPI Write32(UINT32 Address, UINT32 Value) {
  const UINT32 Offset = Address - MchBar;
  Reg(Offset)         = Value;
  if (Offset == InitControl) {
    Reg(Offset) &= ~(1u << 24); // the I/O reset ends at once
    // The clock event is recorded once. Nothing in the model turns the clock off again, so a
    // second initialisation on the same model adds no further "clock".
    if ((Value & 0x400000) != 0 && !Model->ClockOn) {
      Model->ClockOn = true;
      Model->Events.push_back("clock");
    }
  }
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    if (Offset == EntryReset + 0x400 * Channel && Value == 16) {
      Model->Entries[Channel].clear();
    }
    if (Offset == SequenceCommand + 4 * Channel) {
      // Clearing comes before starting, so a single write of 5 drops the old done and error flags
      // and then posts those of the new batch. In the other order the new result would be lost.
      if ((Value & 4) != 0) {
        Reg(EngineStatus) &= ~(1u << Channel | 1u << (16 + Channel));
      }
      // A batch runs only while the two-bit field at bit 12 of the channel's sequence control
      // holds 2. With NeverDone set, nothing is logged and no status appears, so the caller can
      // only time out.
      if ((Value & 1) != 0 && ((Reg(SequenceControl + 8 * Channel) >> 12) & 3) == 2 && !Model->NeverDone) {
        // The count field holds one less than the number of entries: 0 means one, 7 means eight.
        // The loop also stops at the end of the queue if fewer were written.
        const UINT32 Count = ((Reg(EntryCount + 0x400 * Channel) >> 16) & 7) + 1;
        for (UINT32 N = 0; N < Count && N < Model->Entries[Channel].size(); ++N) {
          const UINT64 E = Model->Entries[Channel][N];
          for (UINT8 Rank = 0; Rank < 4; ++Rank) {
            // The rank select bits are active low: 0xE in bits 32 to 35 addresses rank 0 alone,
            // and a set bit skips its rank.
            if ((~(E >> 32) & (1u << Rank)) == 0) {
              continue;
            }
            if (Model->InReset || !Model->ClockOn) {
              Model->Ignored++;
              continue;
            }
            Model->Log.push_back({static_cast<UINT8>(Channel), Rank, static_cast<UINT8>((E >> 40) & 0xF),
                                  static_cast<UINT8>((E >> 24) & 0xF), static_cast<UINT16>(E)});
          }
        }
        // Done is raised even when an error is reported, so a caller that looks at the done flag
        // alone would miss the failure.
        Reg(EngineStatus) |= (Model->ReportsError ? 1u << Channel : 0u) | 1u << (16 + Channel);
      }
    }
  }
}
VOID EFIAPI Write64(UINT32 Address, UINT64 Value) {
  const UINT32 Offset = Address - MchBar;
  for (UINT32 Channel = 0; Channel < 2; ++Channel) {
    if (Offset == EntryWrite + 0x400 * Channel) {
      // The entry port acts as a queue: repeated writes to the same address append, and the value
      // is not kept as a register.
      Model->Entries[Channel].push_back(Value);
      return;
    }
  }
  Reg(Offset) = static_cast<UINT32>(Value);
}
UINT64 EFIAPI TimeStamp(VOID *) {
  // Time advances by one with each call, which keeps time-outs repeatable and independent of the
  // host's speed.
  return Model->TimeStamp++;
}
VOID EFIAPI DramReset(UINT32, UINT32 Level) {
  Model->InReset = Level == 0;
  Model->Events.push_back(Level == 0 ? "assert" : "release");
}

class DramCommands : public testing::Test {
protected:
  void SetUp() override {
    Model                 = &mModel;
    mHost                 = static_cast<MrcHostRecord *>(AllocateZeroPool(sizeof(MrcHostRecord)));
    mTable                = static_cast<MrcServiceTable *>(AllocateZeroPool(sizeof(MrcServiceTable)));
    auto &P               = mTable->Platform;
    P.MmioRead32          = Read32;
    P.MmioRead64          = Read64;
    P.MmioWrite8          = Write8;
    P.MmioWrite32         = Write32;
    P.MmioWrite64         = Write64;
    P.GetTimeStamp        = TimeStamp;
    P.DramResetControl    = DramReset;
    mHost->Input.Services = mTable;
    mHost->Input.MchBar   = MchBar;
    mHost->Input.HpetBase = HpetBase;
    // Nothing in the model raises this bit by itself, so it is set up front.
    Reg(InitStatus)       = 1u << 16;
  }
  void TearDown() override {
    FreePool(mHost);
    FreePool(mTable);
  }

  /// One DDR4-2400 single-rank DIMM on channel 0 of board type 0, behind a low-power processor.
  void Ddr4Board() {
    // Safe to call again within a test: it puts the good timings back, so a case that spoiled them
    // does not affect the next one.
    auto &Out                                                    = mHost->Output;
    Out.DramType                                                 = MrcDramType::Ddr4;
    Out.DataRate                                                 = 2400;
    auto &Ch                                                     = Out.Channels[0];
    Ch.State                                                     = MrcRecordState::Present;
    Ch.RankPresent                                               = 1;
    Ch.DimmCount                                                 = 1;
    Ch.Dimms[0].Ranks                                            = 1;
    Ch.Dimms[0].DramType                                         = MrcDramType::Ddr4;
    MrcTimingSet T                                               = {};
    T.Cl                                                         = 17;
    T.Cwl                                                        = 16;
    T.Twr                                                        = 18;
    T.Trtp                                                       = 9;
    // The timings go into the slot of the policy's active profile, the same one that Timing()
    // returns for a test to adjust.
    Ch.Timings[static_cast<UINT32>(mHost->Input.Policy.Profile)] = T;
    mHost->Input.LowPowerCpu                                     = 1;
  }

  MrcTimingSet &Timing() { return mHost->Output.Channels[0].Timings[static_cast<UINT32>(mHost->Input.Policy.Profile)]; }

  DramModel        mModel;
  MrcHostRecord   *mHost  = nullptr;
  MrcServiceTable *mTable = nullptr;
};

// --- Encoders and codes ---------------------------------------------------------------------------------------

TEST(DramEncoders, TerminationFieldsClearTheirBitsFirst) {
  struct Case {
    UINT16 (*Encode)(UINT16, UINT16);
    UINT16 Ohms, Base, Want;
  };
  // The bases hold bits inside and outside the field. For example, 60 ohms has no RttWr code, so
  // 0xFFFF becomes 0xF1FF: bits 9 to 11 are cleared and the rest survive. The DDR3 RttNom field is
  // split over bits 2, 6 and 9, hence 0x0244 for all three.
  const Case Cases[] = {
      {EncodeRttWr, 80, 0x0E00, 0x0800},     {EncodeRttWr, 255, 0, 0x0600},        {EncodeRttWr, 60, 0xFFFF, 0xF1FF},
      {EncodeRttPark, 34, 0, 0x01C0},        {EncodeRttPark, 240, 0x01C0, 0x0100}, {EncodeDdr4RttNom, 48, 1, 0x0501},
      {EncodeDdr4RttNom, 0, 0x0701, 0x0001}, {EncodeDdr3RttNom, 40, 0, 0x0044},    {EncodeDdr3RttNom, 30, 0, 0x0204},
      {EncodeDdr3RttNom, 0, 0x0244, 0},      {EncodeDdr3RttNom, 77, 0, 0x0244}, // unknown: all three bits
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Ohms << " ohms on 0x" << std::hex << C.Base);
    EXPECT_EQ(C.Encode(C.Ohms, C.Base), C.Want);
  }
}

TEST(DramEncoders, VrefDqOffsetsMapToBothRangesAndBack) {
  // From -13 up the code is the offset plus 13, so 36 gives 49 (0x31). Below that, bit 6 selects
  // the other range and the rest is the offset plus 36, so -14 gives 0x40 + 22 = 0x56. Offsets
  // beyond either end take the code of the end.
  const std::pair<INT32, UINT8> Cases[] = {{-14, 0x56}, {-13, 0x00}, {0, 13},    {36, 0x31},
                                           {37, 0x31},  {-35, 0x41}, {-99, 0x41}};
  for (const auto &[Offset, Code] : Cases) {
    SCOPED_TRACE(Offset);
    EXPECT_EQ(VrefOffsetToMr6Code(Offset), Code);
  }
  // These are the limits within which each offset has its own code; past them several share one
  // and could not be turned back.
  for (INT32 Offset = -35; Offset <= 36; ++Offset) {
    EXPECT_EQ(Mr6CodeToVrefOffset(VrefOffsetToMr6Code(Offset)), Offset);
  }
  EXPECT_EQ(Mr6CodeToVrefOffset(51), 37);
}

TEST(DramEncoders, MirroredRanksSwapAddressAndBankLines) {
  MrcDimmOutput Dimm = {};
  Dimm.DramType      = MrcDramType::Ddr4;
  Dimm.DeviceWidth   = 8;
  // Address bits 3, 5, 7, 11 and bank bits 0, 2.
  EXPECT_EQ(MirrorRankAddress(Dimm, 0x5, 0x08A8), 0xAu << 24 | 0x2150);
  // With 16-bit devices only bank bits 0 and 1 trade places and bit 2 stays, so 0x5 becomes 0x6
  // instead of 0xA. DDR3 likewise leaves address bit 11 alone.
  Dimm.DeviceWidth = 16;
  EXPECT_EQ(MirrorRankAddress(Dimm, 0x5, 0x08A8), 0x6u << 24 | 0x2150);
  Dimm.DramType = MrcDramType::Ddr3;
  EXPECT_EQ(MirrorRankAddress(Dimm, 0x1, 0x0808), 0x2u << 24 | 0x0810);
}

// --- State machine and initialisation -------------------------------------------------------------------------

TEST_F(DramCommands, Ddr4InitialisationSendsTheRegistersInOrderAfterTheReset) {
  Ddr4Board();
  ASSERT_EQ(MrcJedecReset(*mHost), MrcStatus::Success);
  // No command was sent before the reset line was released and the clock was running.
  EXPECT_EQ(mModel.Ignored, 0u);
  EXPECT_EQ(mModel.Events, (std::vector<std::string>{"release", "assert", "release", "clock"}));
  struct Want {
    UINT8  Command, Bank;
    UINT16 Address;
  };
  // The values follow from the board's timings. In MR0, 0x0964 has code 4 in bits 9 to 11 for a
  // tWR of 18, and MR2's 0x02E8 has code 5 in bits 3 to 5 for a CWL of 16. Command 14 is the
  // closing ZQ calibration.
  const Want Sequence[] = {{8, 3, 0x0200}, {8, 6, 0x0800}, {8, 5, 0x0020}, {8, 4, 0x0008},
                           {8, 2, 0x02E8}, {8, 1, 0x0001}, {8, 0, 0x0964}, {14, 0, 0x0400}};
  ASSERT_GE(mModel.Log.size(), std::size(Sequence) + 3);
  for (size_t N = 0; N < std::size(Sequence); ++N) {
    SCOPED_TRACE(N);
    EXPECT_EQ(mModel.Log[N].Command, Sequence[N].Command);
    EXPECT_EQ(mModel.Log[N].Bank, Sequence[N].Bank);
    EXPECT_EQ(mModel.Log[N].Address, Sequence[N].Address);
    EXPECT_EQ(mModel.Log[N].Rank, 0);
  }
  // The reference voltage: three MR6 writes, training mode on, on, off.
  for (size_t N = 0; N < 3; ++N) {
    const Received &R = mModel.Log[std::size(Sequence) + N];
    EXPECT_EQ(R.Bank, 6);
    EXPECT_EQ((R.Address & 0x80) != 0, N < 2);
  }
  EXPECT_EQ(mHost->Output.ShadowsValid, 1);
  EXPECT_EQ(mHost->Output.JedecInitDone, 1);
  EXPECT_EQ(mHost->Output.Channels[0].Dimms[0].ModeRegisters[0].Mr[0], 0x0964);
  // The command path is handed back to the test engine.
  EXPECT_EQ(Reg(SequenceCommand), 4u);
}

TEST_F(DramCommands, ReplayWithValidShadowsSendsEachRanksOwnValues) {
  Ddr4Board();
  ASSERT_EQ(MrcJedecReset(*mHost), MrcStatus::Success);
  // The first reset marked the shadows valid, so the second must send this edited value and not
  // build MR1 afresh. MR1 is sixth in the order, hence index 5.
  mHost->Output.Channels[0].Dimms[0].ModeRegisters[0].Mr[1] = 0x0301; // as training left it
  mModel.Log.clear();
  ASSERT_EQ(MrcJedecReset(*mHost), MrcStatus::Success);
  ASSERT_GE(mModel.Log.size(), 6u);
  EXPECT_EQ(mModel.Log[5].Bank, 1);
  EXPECT_EQ(mModel.Log[5].Address, 0x0301);
}

TEST_F(DramCommands, BuilderRefusalsEndTheSequence) {
  struct Case {
    UINT16    Twr, Trtp, Cl;
    MrcStatus Want;
  };
  // MR0 codes tWR and tRTP in one field, so tWR must be twice tRTP: 18 with 8 is a mismatch, while
  // 22 with 11 is a proper pair that has no code.
  const Case Cases[] = {
      {22, 11, 17, MrcStatus::WriteRecoveryNotCoded},
      {18, 8, 17, MrcStatus::WriteRecoveryMismatch},
      {18, 9, 23, MrcStatus::CasLatencyNotCoded},
      {24, 12, 17, MrcStatus::Success},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Twr);
    mModel.Log.clear();
    // Valid shadows would be replayed, and the changed timings would then never reach the code
    // that builds the registers.
    mHost->Output.ShadowsValid  = 0;
    mHost->Output.JedecInitDone = 0;
    Ddr4Board();
    Timing().Twr  = C.Twr;
    Timing().Trtp = C.Trtp;
    Timing().Cl   = C.Cl;
    EXPECT_EQ(MrcJedecReset(*mHost), C.Want);
    if (C.Want == MrcStatus::Success) {
      EXPECT_EQ((mHost->Output.Channels[0].Dimms[0].ModeRegisters[0].Mr[0] >> 9) & 7, 6) << "tWR 24 is code 6";
    } else {
      for (const Received &R : mModel.Log) {
        EXPECT_NE(R.Command, 14) << "no ZQ after a refused MR0";
      }
    }
  }
}

TEST_F(DramCommands, StateMachineErrorsAndTimeOutsAreReportedAndTheEngineRestored) {
  Ddr4Board();
  // A recognisable setting that each failing call below must leave in place, whichever way it
  // ends.
  Reg(SequenceControl)   = 0x0000A800;
  const UINT16 Values[2] = {0x10, 0x10};
  mModel.ReportsError    = true;
  // No initialisation runs in this test, so the clock and the reset line are set by hand to let
  // the DRAM accept commands.
  mModel.ClockOn         = true;
  mModel.InReset         = false;
  EXPECT_EQ(MrcSendMrsToRanks(*mHost, 0, 1, 2, Values), MrcStatus::Failure);
  EXPECT_EQ(Reg(SequenceControl), 0x0000A800u);
  mModel.ReportsError = false;
  mModel.NeverDone    = true;
  EXPECT_EQ(MrcSendMrsToRanks(*mHost, 0, 1, 2, Values), MrcStatus::HandshakeTimeout);
  EXPECT_EQ(Reg(SequenceControl), 0x0000A800u);
  EXPECT_EQ(Reg(SequenceCommand), 4u);
  EXPECT_EQ(MrcSendMrsToRanks(*mHost, 0, 2, 2, Values), MrcStatus::Failure) << "rank 1 is absent: nothing sent";
}

TEST_F(DramCommands, Ddr3TerminationOfTwoDualRankDimmsOnBoard3) {
  auto &Out                     = mHost->Output;
  Out.DramType                  = MrcDramType::Ddr3;
  auto &Ch                      = Out.Channels[0];
  Ch.State                      = MrcRecordState::Present;
  Ch.RankPresent                = 0xF;
  Ch.DimmCount                  = 2;
  Ch.Dimms[0].Ranks             = 2;
  Ch.Dimms[1].Ranks             = 2;
  mHost->Input.BoardType        = 3;
  mHost->Input.Ddr3RttNomEnable = 1;
  const MrcOdtRow *Row          = GetOdtTableEntry(*mHost, 0, 1);
  ASSERT_NE(Row, nullptr);
  // 0x44 is the DDR3 code for 40 ohms, as in the encoder test above.
  EXPECT_EQ(EncodeDdr3RttNom(Row->RttNom, 0), 0x44);
  EXPECT_EQ(Row->RttWr, 60);
  mHost->Input.BoardType = 4;
  EXPECT_EQ(GetOdtTableEntry(*mHost, 0, 0), nullptr);
  mHost->Input.BoardType = 0;
  EXPECT_EQ(GetOdtTableEntry(*mHost, 0, 0), nullptr) << "board 0 has no two-DIMM rows";
}

TEST_F(DramCommands, RestoreReinitialisesEveryPresentRank) {
  Ddr4Board();
  // Set after Ddr4Board, which marks rank 0 alone as present.
  mHost->Output.Channels[0].RankPresent = 3;
  Reg(0x80)                             = 0x00000042;
  ASSERT_EQ(MrcReinitRanksAfterRestore(*mHost), MrcStatus::Success);
  // The model keeps just the latest value of a register, so only the final rank's write can be
  // seen. Its low byte carries the 0x42 placed in register 0x80.
  EXPECT_EQ(Reg(0x3080), 0x00500042u) << "the last write is for rank 1";
  EXPECT_EQ(Reg(0x4254) & 0x10, 0x10u);
  EXPECT_EQ(Reg(0x4228), 0x02020202u);
}

} // namespace

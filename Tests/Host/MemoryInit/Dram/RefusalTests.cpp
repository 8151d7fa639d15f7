// The refusals of the first cold steps - SPD processing, the capability checks, the controller set-up, the memory
// map and the DRAM initialisation - run as the task table runs them, on the board's channel model: each ends the
// run with its own status at its own step, within bounded time.
#include <cstdio>
#include <cstring>
#include <string>

#include "ChannelFixture.h"
#include "McAccess.h"
#include "Sequencer.h"
#include "Spd.h"
#include "TaskSteps.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

namespace {

using namespace MrcTest;
using SpdBytes = std::vector<UINT8>;

SpdBytes BoardSpd(const char *Name) {
  const std::string Path = std::string(QZ_SPD_IMAGE_DIR) + "/" + Name;
  FILE             *File = std::fopen(Path.c_str(), "rb");
  EXPECT_NE(File, nullptr) << Path;
  SpdBytes Image(MrcSpdImageSize, 0);
  if (File != nullptr) {
    EXPECT_GT(std::fread(Image.data(), 1, Image.size(), File), 0U);
    std::fclose(File);
  }
  return Image;
}

SpdBytes With(SpdBytes Image, std::initializer_list<std::pair<UINTN, UINT8>> Bytes) {
  for (const auto &[At, Value] : Bytes) {
    Image[At] = Value;
  }
  return Image;
}

// Faults of the platform's side that the channel model does not carry.
struct PlatformFaults {
  bool IoResetStuck = false; // 0x5030 bit 24 never clears
  bool MrsNeverDone = false; // the mode-register sequence never reports done
};
PlatformFaults gFaults;

constexpr UINT32 PllRequest = 0x5E00, PllStatus = 0x5E04, InitStatus = 0x5084, InitControl = 0x5030;
constexpr UINT32 SequenceStatus = 0x4804;

UINT32 EFIAPI FaultyRead32(UINT32 Address) {
  UINT32 Value = ChannelPlatform::Current->MmioRead32(Address);
  if (Address == MchBar + SequenceStatus && gFaults.MrsNeverDone) {
    Value &= ~0x30000u;
  }
  return Value;
}

VOID EFIAPI FaultyWrite32(UINT32 Address, UINT32 Value) {
  ChannelPlatform &P = *ChannelPlatform::Current;
  P.MmioWrite(Address, 4, Value);
  if (Address == MchBar + PllRequest && (Value & 0x80000000u) != 0) {
    // The DDR PLL locks at once on the ratio asked for (the board's controller does this outside the model).
    P.MmioWrite(Address, 4, Value & 0x7FFFFFFFu);
    P.MmioWrite(MchBar + PllStatus, 4, Value & 0xF);
    P.MmioWrite(MchBar + InitStatus, 4, P.MmioRead32(MchBar + InitStatus) | 1u << 16);
  }
  if (Address == MchBar + InitControl && gFaults.IoResetStuck && (Value & (1u << 24)) != 0) {
    P.Model().Registers().Store().SetBit(InitControl, 24);
  }
}

UINT64 EFIAPI Multiply(UINT64 Value, UINT32 Factor) {
  return Value * Factor;
}
UINT64 EFIAPI Divide(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder) {
  EXPECT_NE(Divisor, 0U) << "division by zero through the service table";
  if (Divisor == 0) {
    return 0;
  }
  if (Remainder != nullptr) {
    *Remainder = Dividend % Divisor;
  }
  return Dividend / Divisor;
}

// Capability registers of the host bridge.
constexpr UINT32 CapabilityA = 0xE4, CapabilityB = 0xE8;
constexpr UINT32 Ddr3Allowed = 1u << 0, AllTypesB = 1u << 2 | 1u << 3, EccForced = 1u << 24;

struct Outcome {
  MrcStatus Status;
  UINT16    PostCode; // of the step that ended the run
};

/// Runs the cold flow's entries of the shipped table from SPD processing through the first DRAM initialisation,
/// stopping at the first that fails, as the sequencer does.
Outcome RunColdSteps(MrcHostRecord &Host) {
  const MrcTaskTableView Table   = MrcTaskTable();
  bool                   Started = false;
  for (UINT32 Index = 0; Index < Table.Count; ++Index) {
    const MrcTaskStep &Step = Table.Steps[Index];
    Started                 = Started || Step.TaskId == MrcTaskId::SpdProcessing;
    if (!Started || !MrcTaskFlowFlag::Cold.IsSet(Step.Flags) || Step.Function == nullptr) {
      continue;
    }
    const MrcStatus Status = Step.Function(Host);
    if (Status != MrcStatus::Success || Step.TaskId == MrcTaskId::JedecReset) {
      return {Status, Step.PostCode};
    }
  }
  return {MrcStatus::Failure, 0};
}

class Refusals : public ChannelTest {};

TEST_F(Refusals, EachEndsTheColdRunWithItsStatusAtItsStep) {
  const SpdBytes Ddr4 = BoardSpd("Ddr4-2400-8G-1R.spd");
  const SpdBytes Ddr3 = BoardSpd("Ddr3L-1600-8G-2R.spd");
  const SpdBytes None;
  struct Case {
    const char    *What;
    SpdBytes       Channel0, Channel1; // slot 0 of each channel; empty: not fitted
    UINT32         CapA, CapB;
    PlatformFaults Faults;
    MrcStatus      Status;
    UINT16         PostCode; // 0: any step
  };
  const Case Cases[] = {
      {"registered module",
       With(Ddr4, {{3, 0x01}}),
       Ddr4,
       Ddr3Allowed,
       AllTypesB,
       {},
       MrcStatus::UnsupportedModule,
       0xDD20},
      {"DDR3 beside DDR4", Ddr4, Ddr3, Ddr3Allowed, AllTypesB, {}, MrcStatus::MixedDramTypes, 0xDD20},
      {"no module at all", None, None, Ddr3Allowed, AllTypesB, {}, MrcStatus::ConfigNotSupported, 0xDD20},
      {"density code 13",
       With(Ddr4, {{4, 0x8D}}),
       None,
       Ddr3Allowed,
       AllTypesB,
       {},
       MrcStatus::ConfigNotSupported,
       0xDD20},
      {"no usable CAS latency",
       With(Ddr4, {{20, 0}, {21, 0}, {22, 0}, {23, 0}}),
       None,
       Ddr3Allowed,
       AllTypesB,
       {},
       MrcStatus::ConfigNotSupported,
       0xDD20},
      {"DDR4 not allowed by the processor", Ddr4, Ddr4, Ddr3Allowed, 1u << 2, {}, MrcStatus::DimmAbsent, 0xDD22},
      {"ECC forced, modules without it",
       Ddr4,
       Ddr4,
       Ddr3Allowed | EccForced,
       AllTypesB,
       {},
       MrcStatus::UnsupportedModule,
       0xDD22},
      {"DDR-I/O reset that never ends",
       Ddr4,
       Ddr4,
       Ddr3Allowed,
       AllTypesB,
       {.IoResetStuck = true},
       MrcStatus::HandshakeTimeout,
       0},
      {"mode-register sequence never done",
       Ddr4,
       Ddr4,
       Ddr3Allowed,
       AllTypesB,
       {.MrsNeverDone = true},
       MrcStatus::HandshakeTimeout,
       0xDD26},
      {"the reference board", Ddr4, Ddr4, Ddr3Allowed, AllTypesB, {}, MrcStatus::Success, 0xDD26},
  };
  MemoryConfig *Policy = static_cast<MemoryConfig *>(AllocateZeroPool(sizeof(MemoryConfig)));
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    ChannelPlatform &P    = Make(TrainingBoard::F, 3);
    MrcHostRecord   &Host = P.Host();
    // The record as the input fill leaves it on a cold boot: nothing decoded yet, the slots as the board has them.
    std::memset(&Host.Output, 0, sizeof(Host.Output));
    Host.Output.Size              = sizeof(MrcOutputRegion);
    Host.Input.PolicyBlock        = Policy;
    Host.Input.Policy.BaseClockHz = 100000000;
    Host.Input.Policy.Flags       = 1u << 2 | 1u << 8 | 1u << 9;
    const SpdBytes *Fitted[]      = {&C.Channel0, &C.Channel1};
    for (UINT32 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      for (MrcDimmInput &Dimm : Host.Input.Channels[Channel].Dimms) {
        Dimm.State = static_cast<MrcRecordState>(4); // not fitted
      }
      if (!Fitted[Channel]->empty()) {
        MrcDimmInput &Dimm = Host.Input.Channels[Channel].Dimms[0];
        Dimm.State         = MrcRecordState::Enabled;
        std::memcpy(Dimm.Spd, Fitted[Channel]->data(), MrcSpdImageSize);
      }
    }
    P.MmioWrite(PciExpressBase + CapabilityA, 4, C.CapA);
    P.MmioWrite(PciExpressBase + CapabilityB, 4, C.CapB);
    MrcPlatformServices &Services = Target(Host.Input.Services)->Platform;
    Services.MmioRead32           = FaultyRead32;
    Services.MmioWrite32          = FaultyWrite32;
    Services.MultU64x32           = Multiply;
    Services.DivU64x64            = Divide;
    gFaults                       = C.Faults;

    const Outcome Got = RunColdSteps(Host);
    EXPECT_EQ(Got.Status, C.Status);
    if (C.PostCode != 0) {
      EXPECT_EQ(Got.PostCode, C.PostCode);
    }
    EXPECT_LT(P.TimeStamp(), 200000U) << "every wait ends";
    if (Got.PostCode == 0xDD20 && C.Status != MrcStatus::Success) {
      EXPECT_EQ(+Host.Output.Controller.PopulatedChannels, 0) << "a refused configuration populates nothing";
    }
  }
  gFaults = {};
  FreePool(Policy);
}

// Any SPD bytes - board images with random bit flips and random timing bytes - through the same steps: every run
// ends in a configuration the DRAM initialisation accepts or in a status, within bounded time, without a fault
// (AddressSanitizer and UBSan watch, and the service table's division fails the test on a zero divisor).
TEST_F(Refusals, AnySpdBytesEndTheFirstColdStepsInAConfigurationOrARefusal) {
  const char *const Boards[] = {"Ddr4-2400-8G-1R.spd", "Ddr4-2133-8G-2R-Ecc.spd", "Ddr4-2400-8G-1R-Xmp2666.spd",
                                "Ddr3L-1600-8G-2R.spd", "Ddr3L-1600-4G-1R.spd"};
  MemoryConfig     *Policy   = static_cast<MemoryConfig *>(AllocateZeroPool(sizeof(MemoryConfig)));
  UINT64            Seed     = 20261229;
  const auto        Next     = [&Seed] {
    Seed = Seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<UINT32>(Seed >> 33);
  };
  UINT32 Successes = 0, Refusals = 0;
  for (UINT32 Round = 0; Round < 600; ++Round) {
    SCOPED_TRACE(Round);
    SpdBytes Image = BoardSpd(Boards[Next() % 5]);
    if (Round % 2 == 0) {
      for (UINT32 Flip = Next() % 8 + 1; Flip > 0; --Flip) {
        Image[Next() % 128] ^= static_cast<UINT8>(1u << (Next() % 8));
      }
    } else {
      const bool Small = Image[2] == 0x0B;
      for (UINT32 At = Small ? 10 : 17; At < (Small ? 42u : 50u); ++At) {
        Image[At] = static_cast<UINT8>(Next());
      }
    }
    ChannelPlatform &P    = Make(TrainingBoard::F, Round);
    MrcHostRecord   &Host = P.Host();
    std::memset(&Host.Output, 0, sizeof(Host.Output));
    Host.Output.Size              = sizeof(MrcOutputRegion);
    Host.Input.PolicyBlock        = Policy;
    Host.Input.Policy.BaseClockHz = 100000000;
    Host.Input.Policy.Flags       = 1u << 2 | 1u << 8 | 1u << 9;
    for (MrcChannelInput &Channel : Host.Input.Channels) {
      Channel.Dimms[0].State = MrcRecordState::Enabled;
      Channel.Dimms[1].State = static_cast<MrcRecordState>(4);
      std::memcpy(Channel.Dimms[0].Spd, Image.data(), MrcSpdImageSize);
    }
    P.MmioWrite(PciExpressBase + CapabilityA, 4, Ddr3Allowed);
    P.MmioWrite(PciExpressBase + CapabilityB, 4, AllTypesB);
    MrcPlatformServices &Services = Target(Host.Input.Services)->Platform;
    Services.MmioRead32           = FaultyRead32;
    Services.MmioWrite32          = FaultyWrite32;
    Services.MultU64x32           = Multiply;
    Services.DivU64x64            = Divide;
    gFaults                       = {};
    const Outcome Got             = RunColdSteps(Host);
    EXPECT_LT(P.TimeStamp(), 200000U) << "every wait ends";
    if (Got.Status == MrcStatus::Success) {
      ++Successes;
      EXPECT_EQ(Got.PostCode, 0xDD26);
    } else {
      ++Refusals;
    }
    if (HasFailure()) {
      break;
    }
  }
  RecordProperty("Successes", static_cast<int>(Successes));
  RecordProperty("Refusals", static_cast<int>(Refusals));
  EXPECT_GT(Successes, 10U) << Successes << " successes, " << Refusals << " refusals";
  EXPECT_GT(Refusals, 10U) << Successes << " successes, " << Refusals << " refusals";
  FreePool(Policy);
}

} // namespace

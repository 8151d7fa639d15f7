// What one boot keeps for the next: the saved record's layout as the platform stores it, the registers it brings
// back, and the fast-boot check that decides whether the next boot may use it - run over the cold steps of the
// reference board on the simulated channels.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ChannelFixture.h"
#include "McAccess.h"
#include "SaveData.h"
#include "Spd.h"
#include "TaskSteps.h"
#include "TaskTable.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

namespace MrcTest {
namespace {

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

// The host bridge's capability registers, as the board's processor reports them.
constexpr UINT32 CapabilityA = 0xE4, CapabilityB = 0xE8;
constexpr UINT32 Ddr3Allowed = 1u << 0, AllTypesB = 1u << 2 | 1u << 3;
// The SPD's first serial-number byte (the identity block of the 512-byte layout starts at 320).
constexpr UINTN SerialByte = 325;
// The record layout counts the saved data from 8 bytes before the frame that the platform stores first.
constexpr UINTN RecordBase = 8;

/// The reference board as SPD processing and the controller set-up leave it: one 8 GB DDR4-2400 single-rank
/// SO-DIMM in slot 0 of each channel on processor 0x806E0, and in slot 1 of channel 0 a module the policy disables.
class SavedData : public ChannelTest {
protected:
  void SetUp() override {
    mPolicy               = static_cast<MemoryConfig *>(AllocateZeroPool(sizeof(MemoryConfig)));
    ChannelPlatform &P    = Make(TrainingBoard::F, 3);
    MrcHostRecord   &Host = P.Host();
    const MrcCpuId   Cpu  = Host.Input.CpuId;
    ASSERT_EQ(Cpu, MrcCpuId::LowPowerB);
    std::memset(&Host.Output, 0, sizeof(Host.Output));
    Host.Output.Size              = sizeof(MrcOutputRegion);
    Host.Input.PolicyBlock        = mPolicy;
    Host.Input.Policy.BaseClockHz = 100000000;
    Host.Input.Policy.Flags       = 1u << 2 | 1u << 8 | 1u << 9;
    const SpdBytes Image          = BoardSpd("Ddr4-2400-8G-1R.spd");
    for (UINT32 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      for (UINT32 Slot = 0; Slot < MrcDimmsPerChannel; ++Slot) {
        MrcDimmInput &Dimm = Host.Input.Channels[Channel].Dimms[Slot];
        const bool    Fit  = Slot == 0 || Channel == 0;
        Dimm.State = Slot == 1 ? (Fit ? MrcRecordState::Disabled : static_cast<MrcRecordState>(4)) // 4: not fitted
                               : MrcRecordState::Enabled;
        std::memset(Dimm.Spd, 0, MrcSpdImageSize);
        if (Fit) {
          std::memcpy(Dimm.Spd, Image.data(), MrcSpdImageSize);
        }
      }
    }
    P.MmioWrite(PciExpressBase + CapabilityA, 4, Ddr3Allowed);
    P.MmioWrite(PciExpressBase + CapabilityB, 4, AllTypesB);
    MrcPlatformServices &Services = Target(Host.Input.Services)->Platform;
    Services.MultU64x32           = Multiply;
    Services.DivU64x64            = Divide;
    // The channel model has no PLL (the board has): the DDR clock step is skipped.
    P.HookAnswers[static_cast<UINT32>(MrcTaskId::ProgramDdrRatio)] = 1;
    ASSERT_EQ(MrcSpdProcessing(Host), MrcStatus::Success);
    ASSERT_EQ(MrcTaskInitOutputs(Host), MrcStatus::Success);
    ASSERT_EQ(MrcTaskCheckCapabilities(Host), MrcStatus::Success);
    ASSERT_EQ(MrcMcConfiguration(Host), MrcStatus::Success);
    ASSERT_EQ(MrcTaskSaveTrainingData(Host), MrcStatus::Success);
  }
  void TearDown() override {
    mPlatform.reset();
    FreePool(mPolicy);
  }

  UINT32 RecordWord(UINTN Offset) {
    UINT32 Word = 0;
    std::memcpy(&Word, reinterpret_cast<const UINT8 *>(&Host().Save) + Offset - RecordBase, sizeof(Word));
    return Word;
  }

  MemoryConfig *mPolicy = nullptr;
};

TEST_F(SavedData, TheRecordHoldsEachRegisterAtItsPlaceAndGivesItBack) {
  MrcHostRecord &H = Host();
  EXPECT_EQ(UINT32{H.Save.Frame.Size}, 6246u);
  EXPECT_EQ(RecordWord(16), UINT32{Ddr3Allowed});
  EXPECT_EQ(RecordWord(20), UINT32{AllTypesB});
  // The decoder's channel map is the 42nd word of the first set, the timing word 0x4000 the 44th of the second.
  EXPECT_NE(McRegRead32(H, 0x5000), 0u);
  EXPECT_NE(McRegRead32(H, 0x4000), 0u);
  EXPECT_EQ(RecordWord(188), McRegRead32(H, 0x5000));
  EXPECT_EQ(RecordWord(1572), McRegRead32(H, 0x4000));
  EXPECT_EQ(RecordWord(1400), McRegRead32(H, 0x84)) << "the second set starts with the voltage generators";

  const UINT32 Map = McRegRead32(H, 0x5000), Timing = McRegRead32(H, 0x4400);
  McRegWrite32(H, 0x5000, 0);
  McRegWrite32(H, 0x4400, 0);
  ASSERT_EQ(MrcTaskRestoreRegisters(H), MrcStatus::Success);
  EXPECT_EQ(McRegRead32(H, 0x5000), Map);
  EXPECT_EQ(McRegRead32(H, 0x4400), Timing);
}

TEST_F(SavedData, TheFastBootCheckFollowsTheModulesAndTheProcessor) {
  MrcHostRecord &H = Host();
  EXPECT_EQ(UINT32{H.Save.Channels[0].Dimms[1].IdentityCrc}, 0u) << "a disabled module keeps no identity";
  EXPECT_NE(UINT32{H.Save.Channels[1].Dimms[0].IdentityCrc}, 0u);
  struct Case {
    const char *What;
    void (*Change)(ChannelPlatform &);
    MrcStatus Status;
  };
  const Case Cases[] = {
      {"nothing changed (the disabled module stays fast)", [](ChannelPlatform &) {}, MrcStatus::Success},
      {"another module's serial number",
       [](ChannelPlatform &P) { P.Host().Input.Channels[1].Dimms[0].Spd[SerialByte] ^= 0x01; },
       MrcStatus::SavedDataUnusable},
      {"the processor's second capability register",
       [](ChannelPlatform &P) { P.MmioWrite(PciExpressBase + CapabilityB, 4, AllTypesB | 1u << 4); },
       MrcStatus::SavedDataUnusable},
      {"the disabled module enabled",
       [](ChannelPlatform &P) { P.Host().Input.Channels[0].Dimms[1].State = MrcRecordState::Enabled; },
       MrcStatus::SavedDataUnusable},
  };
  const MrcInputRegion Input = H.Input;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    H.Input               = Input;
    H.Output.ShadowsValid = 0;
    Platform().MmioWrite(PciExpressBase + CapabilityB, 4, AllTypesB);
    C.Change(Platform());
    EXPECT_EQ(MrcTaskFastBootCheck(H), C.Status);
    EXPECT_EQ(+H.Output.ShadowsValid, C.Status == MrcStatus::Success ? 1 : 0) << "the saved shadows are sent only then";
  }
}

} // namespace
} // namespace MrcTest

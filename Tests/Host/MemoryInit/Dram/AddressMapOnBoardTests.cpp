// The memory map of the reference board as the cold steps program it - SPD processing through the memory map and
// the controller's decoder registers - and then the exported address decoder and encoder, which read those
// registers back through the configuration ports and the PCI Express window as a later module would.
#include <cstdio>
#include <cstring>
#include <string>

#include "AddressMap.h"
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

UINT64 EFIAPI Multiply(UINT64 Value, UINT32 Factor) {
  return Value * Factor;
}
UINT64 EFIAPI Divide(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder) {
  EXPECT_NE(Divisor, 0U);
  if (Divisor == 0) {
    return 0;
  }
  if (Remainder != nullptr) {
    *Remainder = Dividend % Divisor;
  }
  return Dividend / Divisor;
}
VOID EFIAPI LockingPll(UINT32 Address, UINT32 Value) {
  ChannelPlatform &P = *ChannelPlatform::Current;
  P.MmioWrite(Address, 4, Value);
  if (Address == MchBar + 0x5E00 && (Value & 0x80000000u) != 0) {
    // The DDR PLL locks at once on the ratio asked for (the board's controller does this outside the model).
    P.MmioWrite(Address, 4, Value & 0x7FFFFFFFu);
    P.MmioWrite(MchBar + 0x5E04, 4, Value & 0xF);
    P.MmioWrite(MchBar + 0x5084, 4, P.MmioRead32(MchBar + 0x5084) | 1u << 16);
  }
}

UINT32 gConfigAddress = 0; // the configuration-address port's latch

class AddressMapOnBoard : public ChannelTest {
protected:
  /// The reference board - one 8 GB DDR4-2400 single-rank module per channel - with 32 MB for the engine, 1 GB of
  /// MMIO, 32 MB of graphics memory, an 8 MB translation table and 8 MB of TSEG, taken from SPD to the memory map.
  void ColdStepsOfTheReferenceBoard() {
    ChannelPlatform &P    = Make(TrainingBoard::F, 5);
    MrcHostRecord   &Host = P.Host();
    std::memset(&Host.Output, 0, sizeof(Host.Output));
    Host.Output.Size              = sizeof(MrcOutputRegion);
    mPolicy                       = static_cast<MemoryConfig *>(AllocateZeroPool(sizeof(MemoryConfig)));
    Host.Input.PolicyBlock        = mPolicy;
    Host.Input.Policy.BaseClockHz = 100000000;
    Host.Input.Policy.Flags       = 1u << 2 | 1u << 8 | 1u << 9;
    Host.Input.MeMemoryMb         = 32;
    Host.Input.LowMmioMb          = 1024;
    Host.Input.GraphicsStolenMb   = 32;
    Host.Input.GttSizeMb          = 8;
    Host.Input.TsegMb             = 8;
    std::string Path              = std::string(QZ_SPD_IMAGE_DIR) + "/Ddr4-2400-8G-1R.spd";
    FILE       *File              = std::fopen(Path.c_str(), "rb");
    ASSERT_NE(File, nullptr);
    UINT8 Spd[MrcSpdImageSize] = {};
    ASSERT_EQ(std::fread(Spd, 1, sizeof Spd, File), sizeof Spd);
    std::fclose(File);
    for (MrcChannelInput &Channel : Host.Input.Channels) {
      Channel.Dimms[0].State = MrcRecordState::Enabled;
      Channel.Dimms[1].State = static_cast<MrcRecordState>(4); // not fitted
      std::memcpy(Channel.Dimms[0].Spd, Spd, sizeof Spd);
    }
    P.MmioWrite(PciExpressBase + 0xE4, 4, 1);                 // DDR3 allowed
    P.MmioWrite(PciExpressBase + 0xE8, 4, 1u << 2 | 1u << 3); // LPDDR3 and DDR4 allowed
    P.MmioWrite(PciExpressBase + 0x54, 4, 1u << 4);           // graphics enabled
    MrcPlatformServices &Services  = Target(Host.Input.Services)->Platform;
    Services.MmioWrite32           = LockingPll;
    Services.MultU64x32            = Multiply;
    Services.DivU64x64             = Divide;
    const MrcTaskTableView Table   = MrcTaskTable();
    bool                   Started = false;
    for (UINT32 Index = 0; Index < Table.Count; ++Index) {
      const MrcTaskStep &Step = Table.Steps[Index];
      Started                 = Started || Step.TaskId == MrcTaskId::SpdProcessing;
      if (Started && MrcTaskFlowFlag::Cold.IsSet(Step.Flags) && Step.Function != nullptr) {
        ASSERT_EQ(Step.Function(Host), MrcStatus::Success) << Step.Name;
      }
      if (Step.TaskId == MrcTaskId::CalculateMemoryMap) {
        break;
      }
    }
    // A later module finds the host bridge's bars through the configuration ports, the rest by MMIO.
    namespace Io = Qz::Host::Io;
    Io::Map(
        0xCF8, [](UINT8) { return gConfigAddress; }, [](UINT8, UINT32 Value) { gConfigAddress = Value; });
    Io::Map(
        0xCFC,
        [](UINT8) -> UINT32 {
          const UINT32 Register = gConfigAddress & 0xFC;
          return Register == 0x48 ? MchBar | 1 : Register == 0x60 ? PciExpressBase | 1 : 0xFFFFFFFF;
        },
        [](UINT8, UINT32) {});
    const auto Board = [](UINT32 Address) {
      Io::MapMmio(Address, [Address](UINT8) -> UINT32 {
        return ChannelPlatform::Current != nullptr ? ChannelPlatform::Current->MmioRead32(Address) : 0xFFFFFFFF;
      });
    };
    for (UINT32 Register : {0xBCu, 0x90u, 0x94u, 0x98u, 0x9Cu, 0xA0u, 0xA4u}) {
      Board(PciExpressBase + Register);
    }
    for (UINT32 Register : {0x5000u, 0x5004u, 0x5008u, 0x500Cu, 0x5010u, 0x5024u}) {
      Board(MchBar + Register);
    }
  }
  void TearDown() override {
    if (mPolicy != nullptr) {
      FreePool(mPolicy);
    }
  }

  MemoryConfig *mPolicy = nullptr;
};

TEST_F(AddressMapOnBoard, TheExportedDecoderReadsTheMapTheColdStepsProgrammed) {
  ColdStepsOfTheReferenceBoard();
  if (HasFatalFailure()) {
    return;
  }
  ChannelPlatform &P = Platform();
  EXPECT_EQ(P.MmioRead32(PciExpressBase + 0xBC), 0xC0000000u) << "TOLUD";
  EXPECT_EQ(P.MmioRead64(PciExpressBase + 0x90), 0x3FE000000ull) << "REMAPBASE";
  EXPECT_EQ(P.MmioRead64(PciExpressBase + 0xA0), 0x400000000ull) << "TOM";

  MrcDramAddress L{};
  ASSERT_EQ(MemoryAddressDecode(0x12345678, &L), EFI_SUCCESS);
  EXPECT_EQ(L.Channel, 1);
  EXPECT_EQ(L.Dimm, 0);
  EXPECT_EQ(L.Rank, 0);
  EXPECT_EQ(L.BankGroup, 3);
  EXPECT_EQ(L.Bank, 2);
  EXPECT_EQ(+L.Row, 0x48Du);
  EXPECT_EQ(+L.Column, 0x2B7);
  ASSERT_EQ(MemoryAddressDecode(0x3FE000000ull, &L), EFI_SUCCESS);
  EXPECT_EQ(L.Channel, 0);
  EXPECT_EQ(+L.Row, 0x3000u);
  EXPECT_EQ(L.Rank | L.BankGroup | L.Bank | L.Column | L.Dimm, 0);
  EXPECT_EQ(MemoryAddressDecode(0xC0000000ull, &L), EFI_UNSUPPORTED) << "the MMIO hole";

  // Addresses of DRAM round-trip through the exported pair.
  UINT64 Seed = 0x5EED;
  for (UINT32 Trial = 0; Trial < 2000; ++Trial) {
    Seed                 = Seed * 6364136223846793005ull + 1442695040888963407ull;
    const UINT64 Address = (Seed >> 20) % 0x43E000000ull;
    if (Address >= 0xC0000000ull && Address < 0x100000000ull) {
      continue;
    }
    MrcDramAddress Location{};
    ASSERT_EQ(MemoryAddressDecode(Address, &Location), EFI_SUCCESS) << std::hex << Address;
    UINT64 Back = 0;
    ASSERT_EQ(MemoryAddressEncode(&Location, &Back), EFI_SUCCESS) << std::hex << Address;
    EXPECT_EQ(Back, Address & ~7ull);
  }
}

} // namespace

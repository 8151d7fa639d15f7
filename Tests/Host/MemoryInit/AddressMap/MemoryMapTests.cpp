// The memory map: what the host bridge and the reserved-range block are programmed with, and the map outputs, for a
// few populations and policies; the refusals; the usable-memory test.
#include <Host.h>

#include <map>
#include <random>
#include <vector>

#include "AddressMap.h"
#include "HostRecord.h"
#include "ServiceTable.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

namespace {

// HostBridge and Written add a bare register offset to this base, which works because bus 0,
// device 0, function 0 contributes nothing to PciExpressOffset.
constexpr UINT32 PciExpressBase = 0xE0000000;
constexpr UINT32 RangeBlock     = 0xFED20000;

// The host bridge's configuration space in the PCI Express window, and the reserved-range block.
struct BusModel {
  std::map<UINT32, UINT32> Memory;
  std::vector<UINT32>      Writes; // addresses, in order
};
// The MMIO callbacks are plain functions with no context argument, so they reach the model through
// this pointer. SetUp points it at the fixture's mBus; assigning a fresh BusModel to mBus empties
// the model but leaves the pointer valid.
BusModel *Bus;

UINT32 EFIAPI MmioRead32(UINT32 Address) {
  // Indexing the map creates a zero entry for an address not seen before, so an unprogrammed
  // register reads as 0 and a read also leaves an entry behind.
  return Bus->Memory[Address];
}
VOID EFIAPI MmioWrite32(UINT32 Address, UINT32 Value) {
  // The log tells a register written with 0 apart from one never written, which Memory alone
  // cannot do. Values stored directly into Memory by a test do not appear here.
  Bus->Writes.push_back(Address);
  Bus->Memory[Address] = Value;
}
UINT32 EFIAPI PciExpressOffset(UINT8 BusNumber, UINT8 Device, UINT8 Function, UINT32 Register) {
  // Bus, device, function and register occupy separate bit ranges, so OR adds them: device 2,
  // function 0, register 0x10 gives 0x10010.
  return static_cast<UINT32>(BusNumber) << 20 | Device << 15 | Function << 12 | Register;
}

template <class T>
T ValueOf(T Field) {
  // Returning by value hands the gtest macros an ordinary copy. They take their arguments by
  // reference, and this keeps them from binding to a member inside the record, whatever its
  // alignment.
  return Field;
}

// One board and its settings. Sizes are in MB, DimmMb is indexed by channel and then slot, and a
// size of 0 means an empty slot.
struct Policy {
  UINT32 DimmMb[2][2];
  UINT32 MeMb, LowMmioMb, GraphicsMb, GttMb, TsegMb, DmaProtectedMb, RangeMb;
  // An initializer that stops after RangeMb gets this default, so a test has to spell out a ninth
  // value to turn remapping off or to set other flags.
  UINT32 Flags = 1U << 2; // remap allowed
};

// Each test gets a zeroed host record and service table wired to the bus model. The usual order is
// Use, then the call under test, then checks on both the record's outputs and the registers.
class MemoryMap : public testing::Test {
protected:
  void SetUp() override {
    Bus                                  = &mBus;
    // Zeroed memory matters: whatever neither SetUp nor Use fills in, such as the reserved-range
    // switches, starts at 0.
    mHost                                = static_cast<MrcHostRecord *>(AllocateZeroPool(sizeof(MrcHostRecord)));
    mTable                               = static_cast<MrcServiceTable *>(AllocateZeroPool(sizeof(MrcServiceTable)));
    mTable->Platform.MmioRead32          = MmioRead32;
    mTable->Platform.MmioWrite32         = MmioWrite32;
    mTable->Platform.GetPciExpressOffset = PciExpressOffset;
    mHost->Input.Services                = mTable;
    mHost->Input.PciExpressBase          = PciExpressBase;
    mHost->Input.RangeBlockBase          = RangeBlock;
    // High enough not to limit the boards used here, the largest channel being 16384 + 4096 =
    // 20480 MB. ChannelSizes lowers it to see the cap at work.
    mHost->Output.CapacityLimitMb        = 32768;
  }
  void TearDown() override {
    FreePool(mHost);
    FreePool(mTable);
  }

  // Overwrites just the fields a Policy describes. Results of an earlier calculation, other
  // settings and the bus model stay as they were, so a test that maps twice has to reset mBus
  // itself before checking what was written.
  void Use(const Policy &P) {
    MrcHostRecord &H = *mHost;
    for (UINT32 Channel = 0; Channel < 2; Channel++) {
      BOOLEAN Any = FALSE;
      for (UINT32 Slot = 0; Slot < 2; Slot++) {
        H.Output.Channels[Channel].Dimms[Slot].SizeMb = P.DimmMb[Channel][Slot];
        H.Output.Channels[Channel].Dimms[Slot].State =
            P.DimmMb[Channel][Slot] != 0 ? MrcRecordState::Present : MrcRecordState::Disabled;
        Any = Any || P.DimmMb[Channel][Slot] != 0;
      }
      // A channel counts as present as soon as one of its slots is filled; with both empty it is
      // disabled.
      H.Output.Channels[Channel].State = Any ? MrcRecordState::Present : MrcRecordState::Disabled;
    }
    H.Input.MeMemoryMb        = P.MeMb;
    H.Input.LowMmioMb         = P.LowMmioMb;
    H.Output.GraphicsStolenMb = P.GraphicsMb;
    H.Output.GttSizeMb        = P.GttMb;
    H.Input.TsegMb            = P.TsegMb;
    H.Input.SaDataRangesMb    = P.DmaProtectedMb;
    H.Input.SecurityRangeMb   = P.RangeMb;
    H.Input.Policy.Flags      = P.Flags;
  }

  UINT32 HostBridge(UINT32 Register) { return mBus.Memory[PciExpressBase + Register]; }
  UINT64 HostBridge64(UINT32 Register) {
    // The upper half is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined. With 0 at 0xA0 and 4 at 0xA4 the result is 0x400000000, or 16 GB.
    return HostBridge(Register) | static_cast<UINT64>(HostBridge(Register + 4)) << 32;
  }
  BOOLEAN Written(UINT32 Register) {
    // Searches the log of the current mBus, so the answer covers every calculation since the model
    // was last reset.
    for (UINT32 Address : mBus.Writes) {
      if (Address == PciExpressBase + Register) {
        return TRUE;
      }
    }
    return FALSE;
  }

  MrcHostRecord &Host() { return *mHost; }

  BusModel         mBus;
  MrcHostRecord   *mHost  = nullptr;
  MrcServiceTable *mTable = nullptr;
};

// Two 8 GB channels, 32 MB for the engine, 1 GB of MMIO, 32 MB graphics, 8 MB table, 8 MB TSEG.
const Policy ReferenceBoard{{{8192, 0}, {8192, 0}}, 32, 1024, 32, 8, 8, 0, 0};

TEST_F(MemoryMap, HostBridgeOfTwoEightGbChannels) {
  Use(ReferenceBoard);
  ASSERT_EQ(MrcCalculateMemoryMap(Host()), MrcStatus::Success);
  // The low areas stack downwards from 4096 - 1024 = 3072 MB: graphics at 3072 - 32 = 3040, its
  // table at 3040 - 8 = 3032 and TSEG at 3032 - 8 = 3024. Shifted left by 20 these are the four
  // values below.
  EXPECT_EQ(HostBridge(0xBC), 0xC0000000U);
  EXPECT_EQ(HostBridge(0xB0), 0xBE000000U);
  EXPECT_EQ(HostBridge(0xB4), 0xBD800000U);
  EXPECT_EQ(HostBridge(0xB8), 0xBD000000U);
  EXPECT_EQ(HostBridge64(0xA0), 0x400000000ULL);
  // Remapping starts where memory left after the engine's share ends, 16384 - 32 = 16352 MB, which
  // is also the engine's base. The 1024 MB hidden by the hole then reach up to 17376 MB, the value
  // at 0xA8.
  EXPECT_EQ(HostBridge64(0x90), 0x3FE000000ULL);
  EXPECT_EQ(HostBridge64(0x70), 0x3FE000000ULL);
  // The limit is inclusive in 1 MB steps: 17375 MB, one below the end at 17376.
  EXPECT_EQ(HostBridge64(0x98), 0x43DF00000ULL);
  EXPECT_EQ(HostBridge64(0xA8), 0x43E000000ULL);
  // A size mask: 2^39 less 32 MB is 0x7FFE000000, with bit 11 set in addition.
  EXPECT_EQ(HostBridge64(0x78), 0x7FFE000800ULL);
  EXPECT_EQ(HostBridge(0x50), 0x01C0U);
  EXPECT_FALSE(Written(0x5C)); // no DMA-protected range
  // The reserved ranges are off: only their control word is written.
  EXPECT_EQ(mBus.Memory[RangeBlock + 0x24], 4U);
  // count is used instead of indexing because indexing would insert the entry. As reads insert one
  // too, 0 shows that the register was not touched at all.
  EXPECT_EQ(mBus.Memory.count(RangeBlock + 0x18), 0U);

  // Tom in the record already excludes the engine's 32 MB, whereas register 0xA0 above holds the
  // full 16384 MB.
  EXPECT_EQ(ValueOf(Host().Output.Tom), 16352U);
  EXPECT_EQ(ValueOf(Host().Output.TotalMemoryMb), 16384U);
  EXPECT_EQ(ValueOf(Host().Output.MeBase), 16352U);
  EXPECT_EQ(ValueOf(Host().Output.RemapEnabled), 1);
  EXPECT_EQ(ValueOf(Host().Output.TopOfUsableLowBytes), 3024U << 20);
  EXPECT_EQ(ValueOf(Host().Output.Channels[1].SizeMb), 8192U);
}

TEST_F(MemoryMap, ProcessorReservedRange) {
  Policy P         = ReferenceBoard;
  P.DmaProtectedMb = 4;
  P.RangeMb        = 128;
  Use(P);
  ASSERT_EQ(MrcCalculateMemoryMap(Host()), MrcStatus::Success);
  // TSEG first lands at 3024. Taking off 4 for DMA and 128 for the range gives 2892, rounded down
  // to a multiple of 128: 2816. Going back up, 2816 + 128 + 4 = 2948 is aligned to the 8 MB TSEG
  // size, 2952, and TOLUD follows at 2952 + 8 + 8 + 32 = 3000.
  EXPECT_EQ(ValueOf(Host().Output.SecurityRangeBase), 2816U);
  EXPECT_EQ(ValueOf(Host().Output.TsegBase), 2952U);
  EXPECT_EQ(ValueOf(Host().Output.Tolud), 3000U);
  EXPECT_EQ(ValueOf(Host().Output.TopOfUsableLowBytes), 2816U << 20);
  EXPECT_EQ(HostBridge(0x5C), 4U << 4 | 4U); // size and enable
  EXPECT_EQ(HostBridge(0xBC), 3000U << 20);

  // A 1 MB range sits just below the DMA-protected range; TSEG keeps its place.
  mBus      = BusModel{};
  P.RangeMb = 1;
  Use(P);
  ASSERT_EQ(MrcCalculateMemoryMap(Host()), MrcStatus::Success);
  // 3024 - 4 - 1 = 3019, with no rounding to 128 MB, so nothing above it has to move.
  EXPECT_EQ(ValueOf(Host().Output.SecurityRangeBase), 3019U);
  EXPECT_EQ(ValueOf(Host().Output.TsegBase), 3024U);
  EXPECT_EQ(ValueOf(Host().Output.Tolud), 3072U);

  // A range of 2..31 MB cannot be programmed: status 1, and nothing is written.
  for (UINT32 Size : {2U, 16U, 31U}) {
    // The successful call above filled the log, so it is emptied before checking that a refusal
    // writes nothing.
    mBus      = BusModel{};
    P.RangeMb = Size;
    Use(P);
    EXPECT_EQ(MrcCalculateMemoryMap(Host()), MrcStatus::Failure) << Size;
    EXPECT_TRUE(mBus.Writes.empty()) << Size;
  }
}

// Aligning TSEG up after the range's rounding must not raise TOLUD above where the graphics areas put it.
TEST_F(MemoryMap, AligningTsegUpNeverRaisesTolud) {
  for (UINT32 Range : {32U, 64U, 96U, 128U, 256U}) {
    for (UINT32 Tseg : {1U, 2U, 4U, 8U, 16U}) {
      mBus = BusModel{};
      Policy P{{{2048, 0}, {2048, 0}}, 0, 1024, 64, 4, Tseg, 4, Range};
      Use(P);
      ASSERT_EQ(MrcCalculateMemoryMap(Host()), MrcStatus::Success);
      UINT32 Tolud = Host().Output.Tolud, TsegBase = Host().Output.TsegBase, Base = Host().Output.SecurityRangeBase;
      SCOPED_TRACE(testing::Message() << "range " << Range << " tseg " << Tseg);
      EXPECT_LE(Tolud, 3072U);
      EXPECT_EQ(TsegBase % Tseg, 0U);
      EXPECT_EQ(Base % 128, 0U);
      // The 4 MB DMA-protected range must still fit between the end of the reserved range and
      // TSEG.
      EXPECT_LE(Base + Range, TsegBase - 4);
      EXPECT_EQ(Tolud - TsegBase, 64U + 4 + Tseg); // the areas above TSEG keep their sizes
    }
  }
}

TEST_F(MemoryMap, FourGbWithRemap) {
  Use({{{2048, 0}, {2048, 0}}, 0, 1024, 0, 0, 8, 0, 0});
  ASSERT_EQ(MrcCalculateMemoryMap(Host()), MrcStatus::Success);
  EXPECT_EQ(ValueOf(Host().Output.Tolud), 3072U);
  // With 4096 MB of memory and TOLUD at 3072, 1024 MB lie under the hole. They reappear from 4096
  // to 5120, and the limit is the last MB, 5119.
  EXPECT_EQ(ValueOf(Host().Output.RemapBase), 4096U);
  EXPECT_EQ(ValueOf(Host().Output.Touud), 5120U);
  EXPECT_EQ(ValueOf(Host().Output.RemapLimit), 5119U);
  EXPECT_FALSE(Written(0x78)); // no engine memory
  EXPECT_FALSE(Written(0x70));

  // Without remapping the memory under the hole is lost, and the window is not programmed.
  mBus = BusModel{};
  // The ninth value clears the flags, including the remap bit that the call above got by default.
  Use({{{2048, 0}, {2048, 0}}, 0, 1024, 0, 0, 8, 0, 0, 0});
  ASSERT_EQ(MrcCalculateMemoryMap(Host()), MrcStatus::Success);
  EXPECT_EQ(ValueOf(Host().Output.RemapEnabled), 0);
  EXPECT_EQ(ValueOf(Host().Output.Touud), 4096U);
  EXPECT_FALSE(Written(0x90));
  EXPECT_FALSE(Written(0x98));
}

// 8 GB with a 2 GB hole: what the memory-map publisher builds its resource ranges from.
TEST_F(MemoryMap, EightGbWithTwoGbOfMmio) {
  Use({{{4096, 0}, {4096, 0}}, 32, 2048, 64, 8, 4, 4, 0});
  ASSERT_EQ(MrcCalculateMemoryMap(Host()), MrcStatus::Success);
  EXPECT_EQ(ValueOf(Host().Output.Tolud), 2048U);
  EXPECT_EQ(ValueOf(Host().Output.GraphicsStolenBase), 1984U);
  EXPECT_EQ(ValueOf(Host().Output.GttBase), 1976U);
  EXPECT_EQ(ValueOf(Host().Output.TsegBase), 1972U);
  // 1972 less the 4 MB DMA-protected range is 1968 MB, or 0x7B000000.
  EXPECT_EQ(ValueOf(Host().Output.TopOfUsableLowBytes), 0x7B000000U);
  // Engine memory comes off first, 8192 - 32 = 8160, and the 2048 MB under the hole follow, ending
  // at 10208.
  EXPECT_EQ(ValueOf(Host().Output.RemapBase), 8160U);
  EXPECT_EQ(ValueOf(Host().Output.Touud), 10208U);
  EXPECT_EQ(HostBridge(0x5C), 4U << 4 | 4U);
}

TEST_F(MemoryMap, SplitModeWidensTheMmioHole) {
  Use({{{1024, 0}, {1024, 0}}, 0, 512, 0, 0, 0, 0, 0, 1U << 2 | 1U << 12});
  ASSERT_EQ(MrcCalculateMemoryMap(Host()), MrcStatus::Success);
  // A 512 MB hole alone would allow TOLUD up to 3584, above the 2048 MB fitted. Flag bit 12 brings
  // it down to 1024, so the other 1024 MB move above 4 GB and end at 5120.
  EXPECT_EQ(ValueOf(Host().Output.Tolud), 1024U);
  EXPECT_EQ(ValueOf(Host().Output.Touud), 5120U);
}

TEST_F(MemoryMap, GraphicsControlCodes) {
  // Graphics sizes in multiples of 32 MB are coded as size / 32 from bit 8 up; 4 to 60 MB use 240
  // + size / 4 - 1, so 60 gives 254. The table size sits at bit 6: 2 MB gives 1, 8 and 16 MB both
  // give 3, and 1 MB gives 0.
  struct Case {
    UINT32 GraphicsMb, GttMb, Code;
  } Cases[] = {
      {0, 0, 0x0000},     {4, 0, 240 << 8}, {60, 0, 254 << 8}, {32, 0, 1 << 8},    {64, 2, 2 << 8 | 1 << 6},
      {1024, 1, 32 << 8}, {32, 8, 0x1C0},   {32, 16, 0x1C0},   {2048, 0, 64 << 8},
  };
  for (const Case &C : Cases) {
    mBus                               = BusModel{};
    mBus.Memory[PciExpressBase + 0x50] = 0x0001; // the lock bit as read is kept
    Use({{{8192, 0}, {8192, 0}}, 0, 1024, C.GraphicsMb, C.GttMb, 8, 0, 0});
    ASSERT_EQ(MrcCalculateMemoryMap(Host()), MrcStatus::Success);
    EXPECT_EQ(HostBridge(0x50), C.Code | 1) << C.GraphicsMb << " " << C.GttMb;
  }
  Host().Input.GgcBit2 = 1;
  ASSERT_EQ(MrcCalculateMemoryMap(Host()), MrcStatus::Success);
  EXPECT_EQ(HostBridge(0x50) & 4, 4U);
}

TEST_F(MemoryMap, ReservedRanges) {
  Use(ReferenceBoard);
  // Use does not touch these three fields, and the sizes count units of 8 MB.
  Host().Output.ReservedRangesEnabled = 1;
  Host().Output.ReservedRangeASize8Mb = 2;
  Host().Output.ReservedRangeBSize8Mb = 1;
  ASSERT_EQ(MrcCalculateMemoryMap(Host()), MrcStatus::Success);
  // Below TSEG (3024): A is 16 MB at a 64 MB boundary, B 8 MB with a 64 MB gap below it.
  EXPECT_EQ(ValueOf(Host().Output.ReservedRangeABase), 3008U);
  // A ends at 3024, and 3024 - 16 = 3008 is already 47 * 64. B ends 64 MB below A, at 2944, and so
  // starts at 2944 - 8 = 2936, which becomes the top of usable low memory.
  EXPECT_EQ(ValueOf(Host().Output.ReservedRangeASize), 16U);
  EXPECT_EQ(ValueOf(Host().Output.ReservedRangeBBase), 2936U);
  EXPECT_EQ(ValueOf(Host().Output.TopOfUsableLowBytes), 2936U << 20);
  // One word holds both ends in 8 MB units, the end in the upper half and the base in the lower:
  // 378 and 376 for A.
  EXPECT_EQ(mBus.Memory[RangeBlock + 0x18], (3024U & 0x7FFF8) << 13 | 3008U >> 3);
  EXPECT_EQ(mBus.Memory[RangeBlock + 0x10], 3008U << 14);
  EXPECT_EQ(mBus.Memory[RangeBlock + 0x14], 0U);
  EXPECT_EQ(mBus.Memory[RangeBlock + 0x28], (2944U & 0x7FFF8) << 13 | 2936U >> 3);
  EXPECT_EQ(mBus.Memory[RangeBlock + 0x20], 2936U << 14);
  EXPECT_EQ(mBus.Memory[RangeBlock + 0x24], 4U);
}

// Carved areas larger than the memory, or a TSEG of 0 with a reserved range, must not wrap or divide by 0.
TEST_F(MemoryMap, RangesThatDoNotFitAreRefused) {
  // The refused cases each ask for more than there is. With 256 MB fitted, for example, an 8 MB
  // TSEG leaves 248 MB, too little for a 256 MB range.
  struct Case {
    const char *What;
    Policy      P;
    MrcStatus   Status;
  } Cases[] = {
      {"graphics above memory", {{{256, 0}, {0, 0}}, 0, 1024, 512, 0, 8, 0, 0}, MrcStatus::Failure},
      {"engine above memory", {{{256, 0}, {0, 0}}, 512, 1024, 0, 0, 8, 0, 0}, MrcStatus::Failure},
      {"range above memory", {{{256, 0}, {0, 0}}, 0, 1024, 0, 0, 8, 0, 256}, MrcStatus::Failure},
      {"MMIO above 4 GB", {{{8192, 0}, {0, 0}}, 0, 5000, 0, 0, 8, 0, 0}, MrcStatus::Failure},
      {"tseg 0 with a range", {{{8192, 0}, {0, 0}}, 0, 1024, 0, 0, 0, 0, 64}, MrcStatus::Success},
      {"tseg 0 with one MB", {{{8192, 0}, {0, 0}}, 0, 1024, 0, 0, 0, 0, 1}, MrcStatus::Success},
  };
  for (const Case &C : Cases) {
    mBus = BusModel{};
    Use(C.P);
    EXPECT_EQ(MrcCalculateMemoryMap(Host()), C.Status) << C.What;
    if (C.Status != MrcStatus::Success) {
      EXPECT_TRUE(mBus.Writes.empty()) << C.What;
    }
  }
}

// Arbitrary policies: either a refusal with nothing written, or a map whose areas are in order below TOLUD.
TEST_F(MemoryMap, AnyPolicyGivesAnOrderedMapOrARefusal) {
  // The fixed seed and the left-to-right evaluation of a braced list make each trial reproducible,
  // so the trial number in a failure message identifies its policy.
  std::mt19937 Random(0x3A9);
  auto Pick = [&Random](std::initializer_list<UINT32> Values) { return *(Values.begin() + Random() % Values.size()); };
  UINT32 Mapped = 0;
  for (UINT32 Trial = 0; Trial < 3000; Trial++) {
    mBus = BusModel{};
    Policy P{{{Pick({0, 512, 2048, 8192, 16384}), Pick({0, 4096})}, {Pick({0, 1024, 8192}), 0}},
             Pick({0, 1, 32, 600}),
             Pick({0, 256, 1024, 2048, 3900}),
             Pick({0, 4, 32, 60, 64, 1024}),
             Pick({0, 1, 2, 8}),
             Pick({0, 1, 3, 8, 16, 256}),
             Pick({0, 1, 4, 200}),
             Pick({0, 1, 2, 32, 64, 128, 512}),
             Pick({0, 1U << 2, 1U << 12, 1U << 2 | 1U << 12})};
    Use(P);
    Host().Output.ReservedRangesEnabled = Random() % 2;
    Host().Output.ReservedRangeASize8Mb = Random() % 4;
    Host().Output.ReservedRangeBSize8Mb = Random() % 4;
    if (MrcCalculateMemoryMap(Host()) != MrcStatus::Success) {
      EXPECT_TRUE(mBus.Writes.empty());
      continue;
    }
    Mapped++;
    const MrcOutputRegion &O     = Host().Output;
    UINT32                 Tolud = O.Tolud, Tom = O.Tom, Touud = O.Touud, Bdsm = O.GraphicsStolenBase, Bgsm = O.GttBase;
    UINT32                 Tseg = O.TsegBase, Usable = O.TopOfUsableLowBytes >> 20;
    SCOPED_TRACE(testing::Message() << "trial " << Trial);
    EXPECT_LE(Tolud, Tom);
    EXPECT_LE(Tolud, 4096U - P.LowMmioMb);
    EXPECT_EQ(Tolud - Bdsm, P.GraphicsMb);
    EXPECT_EQ(Bdsm - Bgsm, P.GttMb);
    // An inequality, unlike the graphics areas above, because aligning TSEG may leave a gap below
    // the graphics table.
    EXPECT_LE(Tseg + P.TsegMb, Bgsm);
    EXPECT_LE(Usable, Tseg);
    EXPECT_GE(Touud, Tom < Tolud ? Tom : Tolud);
  }
  // Keeps the test from passing merely because nearly everything was refused.
  EXPECT_GT(Mapped, 500U);
}

TEST_F(MemoryMap, ChannelSizes) {
  Use({{{4096, 2048}, {8192, 0}}, 0, 1024, 0, 0, 8, 0, 0});
  Host().Output.Channels[0].Dimms[1].State = MrcRecordState::Disabled; // fitted but not used
  MrcGetChannelMemorySize(Host());
  // Slot 1 still records 2048 MB, but its state is Disabled, so channel 0 counts 4096 and the
  // total is 4096 + 8192 = 12288.
  EXPECT_EQ(ValueOf(Host().Output.Channels[0].SizeMb), 4096U);
  EXPECT_EQ(ValueOf(Host().Output.TotalMemoryMb), 12288U);

  Host().Output.ThreeQuarterDensity = 1;
  Host().Output.CapacityLimitMb     = 4096;
  MrcGetChannelMemorySize(Host());
  // Three quarters of 4096 is 3072. The cap applies to each channel after this scaling, not to the
  // sum, so the total of 7168 may exceed it.
  EXPECT_EQ(ValueOf(Host().Output.Channels[0].SizeMb), 3072U);
  EXPECT_EQ(ValueOf(Host().Output.Channels[1].SizeMb), 4096U); // 6144, capped
  EXPECT_EQ(ValueOf(Host().Output.TotalMemoryMb), 7168U);
}

TEST_F(MemoryMap, UsableMemoryTest) {
  Use(ReferenceBoard);
  ASSERT_EQ(MrcCalculateMemoryMap(Host()), MrcStatus::Success);
  constexpr UINT64 Mb = 1ULL << 20;
  // The function returns 1 for an address outside usable memory and 0 for one inside. The edges
  // are TOLUD at 3072 MB, 4 GB, and the end of remapped memory at 17376 MB; the stolen areas just
  // below TOLUD still count as inside.
  struct Case {
    UINT64 Address;
    UINT32 Outside;
  } Cases[] = {
      {0, 0},         {3072 * Mb - 1, 0},  {3072 * Mb, 1},  {4096 * Mb - 1, 1},
      {4096 * Mb, 0}, {17376 * Mb - 1, 0}, {17376 * Mb, 1}, {~0ULL, 1},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(MrcIsAddressInUsableMemory(Host(), C.Address), C.Outside) << std::hex << C.Address;
  }
}

} // namespace

// The memory code's common library: counted controller access, stalls and bounded waits, clock arithmetic and the
// integer helpers, over a small controller model that answers through the service table.
#include <Host.h>

#include <map>

#include "HostRecord.h"
#include "McAccess.h"
#include "MrcClock.h"
#include "MrcMath.h"
#include "MrcWait.h"
#include "Registers/Controller.h"
#include "Registers/DdrIo.h"
#include "Registers/Platform.h"
#include "ServiceWiring.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

namespace {

// Every model address is absolute. Controller registers are keyed by MchBar plus their offset, and
// the HPET answers at its own base, so the two ranges cannot collide in the one register store.
constexpr UINT32 MchBar   = 0xFED10000;
constexpr UINT32 HpetBase = 0xFED00000;

// The controller as the services see it: a register store, self-clearing bits and a free-running HPET.
struct ControllerModel {
  // Keyed by absolute address. Lookups go through operator[], so a register that was never written
  // reads as 0.
  std::map<UINT32, UINT32> Registers;
  UINT32                   StuckBits = 0; // bits of the compensation and self-refresh registers that never clear
  UINT32                   Hpet      = 0;
  // Ticks added by each counter read. Time stands still between reads, so a test can work out how
  // many polls a wait of known length takes.
  UINT32                   HpetStep  = 4096;
  UINT32                   HpetReads = 0;
  // Advances by one per GetTimeStamp call, so a difference of two values is a number of calls.
  UINT64                   TimeStamp = 0;
  std::vector<UINT32>      Writes; // offsets of the 32-bit writes, in order
  std::vector<UINT32>      Values;
};
// The services are plain function pointers with no context for the model, so they reach it through
// this global. It has to point at the running test's model before a service is called.
ControllerModel *Model;

UINT32 EFIAPI MmioRead32(UINT32 Address) {
  // The counter advances before it is returned, so the first read gives Hpet + HpetStep. A test
  // that wants a given start value presets Hpet one step below it.
  if (Address == HpetBase + HpetCounter::Offset) {
    Model->HpetReads++;
    Model->Hpet += Model->HpetStep;
    return Model->Hpet;
  }
  UINT32 Value = Model->Registers[Address];
  // The caller gets the value from before the clearing, so bit 8 is seen set once and clear on the
  // next read: 0x115 reads as 0x115, then as 0x15. With 0x100 in StuckBits the mask becomes all
  // ones and the bit stays set.
  if (Address == MchBar + CompCycle::Offset || Address == MchBar + McSelfRefreshStatus::Offset) {
    Model->Registers[Address] = Value & (~0x100U | Model->StuckBits);
  }
  return Value;
}
UINT64 EFIAPI MmioRead64(UINT32 Address) {
  // The upper half is zero. Going through the 32-bit read keeps the HPET step and the
  // self-clearing bits working for 64-bit reads too.
  return MmioRead32(Address);
}
// Replaces the whole stored word, not one byte of it, and is not logged in Writes.
VOID EFIAPI MmioWrite8(UINT32 Address, UINT8 Value) {
  Model->Registers[Address] = Value;
}
// Offset and value are pushed together, so Writes[i] and Values[i] describe the same write.
VOID EFIAPI MmioWrite32(UINT32 Address, UINT32 Value) {
  Model->Writes.push_back(Address - MchBar);
  Model->Values.push_back(Value);
  Model->Registers[Address] = Value;
}
// Keeps the low 32 bits only and leaves no entry in Writes.
VOID EFIAPI MmioWrite64(UINT32 Address, UINT64 Value) {
  Model->Registers[Address] = static_cast<UINT32>(Value);
}
UINT64 EFIAPI MultU64x32(UINT64 Value, UINT32 Factor) {
  return Value * Factor;
}
UINT64 EFIAPI DivU64x64(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder) {
  if (Remainder != nullptr) {
    *Remainder = Dividend % Divisor;
  }
  return Dividend / Divisor;
}
// Returns the value before the increment, so a preset TimeStamp is the first value the code under
// test sees.
UINT64 EFIAPI GetTimeStamp(VOID *) {
  return Model->TimeStamp++;
}

UINT32      CopyMemCalls;
// Counts its calls so that the wiring test can tell a copy made through the service from one made
// directly.
VOID EFIAPI CopyMemService(VOID *Destination, const VOID *Source, UINT32 Count) {
  CopyMemCalls++;
  memcpy(Destination, Source, Count);
}
// This stub and the three after it do nothing useful when called; the wiring test compares their
// addresses with what ends up in the tables.
VOID EFIAPI       PostCode(VOID *, UINT16) {}
VOID EFIAPI       ProgramPrmrr(UINT64, UINT64) {}
EFI_STATUS EFIAPI TxtHook() {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI Decode(UINT64, MrcDramAddress *) {
  return EFI_SUCCESS;
}

std::vector<std::pair<UINT32, UINT32>> PortWrites;
// Bus 0, device 31, function 2, register 0xA0 gives 0x80000000 + 0xF800 + 0x200 + 0xA0 =
// 0x8000FAA0.
UINT32 EFIAPI                          Cf8Address(UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register) {
                           return 0x80000000U | Bus << 16 | Device << 11 | Function << 8 | Register;
}
VOID EFIAPI IoWrite32(UINT32 Port, UINT32 Value) {
  PortWrites.push_back({Port, Value});
}
UINT32 EFIAPI IoRead32(UINT32 Port) {
  // Only the test's own data port answers with data, so a read from the usual 0xCFC would return 0
  // and fail the test.
  return Port == 0x1CFC ? 0xA5A5 : 0;
}

// Gives each test a fresh model, host record and service table, already linked to one another.
class MrcCommon : public testing::Test {
protected:
  void SetUp() override {
    Model                 = &mModel;
    // Zeroed memory matters: record states start as not present, the counters start at 0, and
    // services that SetUp does not fill stay null.
    mHost                 = static_cast<MrcHostRecord *>(AllocateZeroPool(sizeof(MrcHostRecord)));
    mTable                = static_cast<MrcServiceTable *>(AllocateZeroPool(sizeof(MrcServiceTable)));
    // Only register access, 64-bit arithmetic and the time stamp are wired here. A test whose code
    // calls any other service must fill that entry first, as the configuration read test does.
    auto &P               = mTable->Platform;
    P.MmioRead32          = MmioRead32;
    P.MmioRead64          = MmioRead64;
    P.MmioWrite8          = MmioWrite8;
    P.MmioWrite32         = MmioWrite32;
    P.MmioWrite64         = MmioWrite64;
    P.MultU64x32          = MultU64x32;
    P.DivU64x64           = DivU64x64;
    P.GetTimeStamp        = GetTimeStamp;
    mHost->Input.Services = mTable;
    mHost->Input.MchBar   = MchBar;
    mHost->Input.HpetBase = HpetBase;
  }
  void TearDown() override {
    FreePool(mHost);
    FreePool(mTable);
  }

  MrcHostRecord &Host() { return *mHost; }
  // Direct access to the store by controller offset. It bypasses the services, so it is not
  // counted or logged and does not trigger the self-clearing.
  UINT32        &Register(UINT32 Offset) { return mModel.Registers[MchBar + Offset]; }

  ControllerModel  mModel;
  MrcHostRecord   *mHost  = nullptr;
  MrcServiceTable *mTable = nullptr;
};

// A field of a packed record, by value: gtest's macros take their arguments by reference.
template <class T>
T ValueOf(T Field) {
  return Field;
}

constexpr auto Ref100 = MrcReferenceClock::Ref100Mhz;
constexpr auto Ref133 = MrcReferenceClock::Ref133Mhz;

// --- Clock arithmetic ----------------------------------------------------------------------------------------

struct RatioCase {
  UINT32            Ratio;
  MrcReferenceClock Reference;
  UINT32            BaseHz;
  bool              HalfStep;
  UINT32            DataRate;
  // Clock period in femtoseconds, two transfers per clock: 1600 MT/s gives 1250000, and 1700 MT/s
  // gives 1176470 with the fraction cut off. A 0 beside a non-zero ratio means the period is not
  // checked.
  UINT32            TckFs;
};

TEST_F(MrcCommon, RatioGivesDataRateAndClockPeriod) {
  const RatioCase Cases[] = {
      {8, Ref100, 100000000, false, 1600, 1250000},
      {8, Ref133, 0, false, 2133, 937500},
      {8, Ref100, 0, true, 1700, 1176470},
      {0, Ref100, 0, false, 0, 0},
      {0, Ref100, 0, true, 0, 0},
      // Half-step ratio 15 at a raised base clock: ratio x base passes 2^32 and must not wrap.
      {15, Ref133, 139000000, true, 5745, 0},
  };
  for (const RatioCase &Case : Cases) {
    SCOPED_TRACE(testing::Message() << "ratio " << Case.Ratio << " half " << Case.HalfStep);
    // Half-step mode is taken from the host record, not passed as an argument, so it must be set
    // before the conversion: ratio 8 on 100 MHz is 8 x 200 = 1600, or 8.5 x 200 = 1700 with the
    // half step.
    Host().Output.HalfStep = Case.HalfStep;
    EXPECT_EQ(MrcRatioToDataRate(Host(), Case.Ratio, Case.Reference, Case.BaseHz), Case.DataRate);
    if (Case.TckFs != 0 || Case.Ratio == 0) {
      EXPECT_EQ(MrcRatioToTck(Host(), Case.Ratio, Case.Reference, Case.BaseHz), Case.TckFs);
    }
  }
}

TEST_F(MrcCommon, DataRateGivesNearestRatioOrTheHalfStepBelow) {
  // 1700 on the 100 MHz reference is 8.5 steps of 200: whole-step mode rounds it up to 9, while
  // half-step mode takes the 8 and lets the mode supply the half.
  struct {
    UINT32            DataRate;
    MrcReferenceClock Reference;
    bool              HalfStep;
    UINT32            Ratio;
  } const Cases[] = {
      {1600, Ref100, false, 8},
      {2133, Ref133, false, 8},
      {1700, Ref100, false, 9},
      // In half-step mode ratio n runs at n + 1/2: the ratio of a half-step rate is its whole part.
      {1700, Ref100, true, 8},
      {2267, Ref133, true, 8},
      {1733, Ref133, true, 6},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.DataRate << " MT/s, half " << Case.HalfStep);
    Host().Output.HalfStep = Case.HalfStep;
    UINT32 Ratio           = MrcDataRateToRatio(Host(), Case.DataRate, Case.Reference, 0);
    EXPECT_EQ(Ratio, Case.Ratio);
    // The round trip holds here because the half-step rates are exact. In whole-step mode 1700
    // becomes ratio 9, which runs at 1800.
    if (Case.HalfStep) {
      EXPECT_EQ(MrcRatioToDataRate(Host(), Ratio, Case.Reference, 0), Case.DataRate);
    }
  }
}

TEST_F(MrcCommon, RunningRatioReadsTheReferenceFromItsOwnBit) {
  // 1700 MT/s: 100 MHz reference with the half-step bit beside it.
  Register(DdrRatioRequest::Offset) = DdrRatioRequest::Reference100Mhz.Of(1) | DdrRatioRequest::HalfStep.Of(1);
  Register(DdrRatioStatus::Offset)  = 8 | DdrRatioStatus::Flag.Of(1);
  Host().Output.HalfStep            = 1;
  MrcRunningRatio Running           = MrcReadCurrentDdrRatio(Host());
  EXPECT_EQ(Running.Reference, Ref100);
  EXPECT_EQ(Running.Ratio, 8U);
  EXPECT_TRUE(Running.Flag);
  EXPECT_EQ(Running.DataRate, 1700U);
  // Reading the running ratio costs exactly two counted register reads.
  EXPECT_EQ(ValueOf(Host().Output.RegisterReads), 2U);
}

// --- Register access -----------------------------------------------------------------------------------------

TEST_F(MrcCommon, ControllerAccessIsCountedAndReturnsWhatItWrote) {
  EXPECT_EQ(McRegWrite32(Host(), 0x4000, 0x12345678), 0x12345678U);
  EXPECT_EQ(McRegWrite8(Host(), 0x48B8, 4), 4);
  EXPECT_EQ(McRegRead32(Host(), 0x4000), 0x12345678U);
  // The 8-bit write counts the same as the 32-bit one.
  EXPECT_EQ(ValueOf(Host().Output.RegisterWrites), 2U);
  EXPECT_EQ(ValueOf(Host().Output.RegisterReads), 1U);
}

TEST_F(MrcCommon, ReceiverOffsetRegistersOfEveryLaneAreTheirOwn) {
  // Each lane's register of each rank is distinct and lies in that lane's block, the ECC lane included.
  std::map<UINT32, int> Seen;
  for (UINT8 Channel = 0; Channel < 2; Channel++) {
    for (UINT8 Lane = 0; Lane < 9; Lane++) {
      for (UINT8 Rank = 0; Rank < 4; Rank++) {
        McWriteChannelRankByteRegister(Host(), Channel, Lane, Rank, 1);
        UINT32 Offset = mModel.Writes.back();
        // Blocks are 0x100 bytes and the channels alternate within a lane: channel 1, lane 8, rank
        // 3 is block 1 + 16 = 0x11 and low byte 0x50 + 12 = 0x5C, so offset 0x115C.
        EXPECT_EQ(Offset >> 8, Channel + 2U * Lane);
        EXPECT_EQ(Offset & 0xFF, 0x50U + 4 * Rank);
        Seen[Offset]++;
      }
    }
  }
  // 2 channels x 9 lanes x 4 ranks. Two combinations sharing an offset would make the map smaller.
  EXPECT_EQ(Seen.size(), 72U);

  // Drops the 72 lane writes so that the comparison below sees only the group writes.
  mModel.Writes.clear();
  McWriteByteGroupRegister(Host(), 2, 7);
  // 0xFF addresses all four groups, written in ascending order after the single write to group 2.
  McWriteByteGroupRegister(Host(), 0xFF, 7);
  EXPECT_EQ(mModel.Writes, (std::vector<UINT32>{0x3658, 0x3650, 0x3654, 0x3658, 0x365C}));
}

TEST_F(MrcCommon, ConfigurationReadsUseThePolicysPorts) {
  mTable->Platform.GetPciCf8Address = Cf8Address;
  mTable->Platform.IoWrite32        = IoWrite32;
  mTable->Platform.IoRead32         = IoRead32;
  // Ports other than the usual 0xCF8 and 0xCFC show that the policy's values are used.
  Host().Input.Policy.PciIndexPort  = 0x1CF8;
  Host().Input.Policy.PciDataPort   = 0x1CFC;
  // The log is a global and outlives a single test.
  PortWrites.clear();
  EXPECT_EQ(MrcPciRead32Cf8(Host(), 0, 31, 2, 0xA0), 0xA5A5U);
  EXPECT_EQ(PortWrites, (std::vector<std::pair<UINT32, UINT32>>{{0x1CF8, 0x8000FAA0}}));
}

// --- Stalls and waits ----------------------------------------------------------------------------------------

TEST_F(MrcCommon, ShortStallsAreControllerReadsAndLongOnesPollTheTimer) {
  MrcStall(Host(), 0);
  EXPECT_EQ(ValueOf(Host().Output.RegisterReads), 0U);
  // 119 ticks cost 60 controller reads and no HPET read, while 120 below goes to the timer, so the
  // switch lies exactly between them.
  MrcStall(Host(), 119);
  EXPECT_EQ(ValueOf(Host().Output.RegisterReads), 60U);
  EXPECT_EQ(mModel.HpetReads, 0U);

  // At one tick per read, the number of HPET reads shows the elapsed ticks directly.
  mModel.HpetStep = 1;
  MrcStall(Host(), 120);
  EXPECT_EQ(mModel.HpetReads, 121U); // the start, then until 120 ticks have passed
  EXPECT_EQ(ValueOf(Host().Output.RegisterReads), 60U);
}

TEST_F(MrcCommon, StallEndsOnTimeWhenTheTimerWraps) {
  // The end lies just below 2^32 and the timer wraps past it between two polls.
  mModel.Hpet     = 0xFFFFF000 - 4096;
  mModel.HpetStep = 4096;
  MrcStall(Host(), 0x800);
  // The start is read as 0xFFFFF000, so the end is 0xFFFFF800, and the next poll returns 0.
  // Elapsed ticks taken modulo 2^32 are 0x1000, enough for 0x800; a plain comparison of 0 with the
  // end would go on waiting.
  EXPECT_EQ(mModel.HpetReads, 2U);

  // The end itself lies past the wrap.
  mModel.Hpet      = 0xFFFF0000 - 4096;
  mModel.HpetReads = 0;
  MrcStall(Host(), 40000);
  // One read for the start, then ten polls: 9 x 4096 = 36864 falls short of 40000 and 10 x 4096 =
  // 40960 reaches it.
  EXPECT_EQ(mModel.HpetReads, 11U);
}

TEST_F(MrcCommon, CompensationCycleWaitsForItsBitAndTimesOut) {
  Register(CompCycle::Offset) = 0x15;
  EXPECT_EQ(MrcTriggerAndWaitClear(Host()), MrcStatus::Success);
  // Must be fatal on a mismatch, because Values[0] is indexed next.
  ASSERT_EQ(mModel.Writes, std::vector<UINT32>{CompCycle::Offset});
  EXPECT_EQ(mModel.Values[0], 0x115U); // bit 8 set, the rest kept
  EXPECT_GT(mModel.HpetReads, 1U);     // the settling stall after the cycle

  mModel.StuckBits = 0x100;
  UINT64 Start     = mModel.TimeStamp;
  EXPECT_EQ(MrcTriggerAndWaitClear(Host()), MrcStatus::Failure);
  // The time stamp moves one per call, so these bounds say that the wait gave up no sooner than
  // its limit and at most two calls after it.
  EXPECT_GE(mModel.TimeStamp - Start, MrcWaitTimeout);
  EXPECT_LE(mModel.TimeStamp - Start, MrcWaitTimeout + 2);
}

TEST_F(MrcCommon, IdleHandshakeSendsItsCommandAndTimesOut) {
  // The first status read returns bit 8 set and clears it, so the handshake has to poll again to
  // succeed.
  Register(McSelfRefreshStatus::Offset) = 0x100;
  EXPECT_EQ(McCommandWaitIdle(Host()), MrcStatus::Success);
  EXPECT_EQ(Register(McCommand::Offset), McCommand::Idle);

  // Seeded again because the successful handshake cleared the bit, and StuckBits only keeps a set
  // bit from clearing; it does not set one.
  Register(McSelfRefreshStatus::Offset) = 0x100;
  mModel.StuckBits                      = 0x100;
  EXPECT_EQ(McCommandWaitIdle(Host()), MrcStatus::Failure);
}

TEST_F(MrcCommon, DeadlineDoesNotWrapAtTheEndOfTheTimeStamp) {
  // Five ticks below the maximum. An end computed as start plus timeout would wrap to a small
  // number and look as if it had already passed.
  mModel.TimeStamp = ~UINT64{0} - 5;
  MrcDeadline Deadline(Host());
  EXPECT_FALSE(Deadline.Passed());
}

// --- Service table ------------------------------------------------------------------------------------------

TEST_F(MrcCommon, WiringFillsTheTableAndHandsOutTheExports) {
  // Separate from the fixture's own table, so that what the wiring fills in starts out as zero.
  auto *Block              = static_cast<MemoryServicesConfig *>(AllocateZeroPool(sizeof(MemoryServicesConfig)));
  auto *Table              = static_cast<MrcServiceTable *>(AllocateZeroPool(sizeof(MrcServiceTable)));
  auto *Policy             = static_cast<MemoryConfig *>(AllocateZeroPool(sizeof(MemoryConfig)));
  Block->Services          = mTable->Platform;
  // The wiring copies the platform services through this entry, so it must be set before the call.
  Block->Services.CopyMem  = CopyMemService;
  Block->Services.PostCode = PostCode;
  Policy->PciIndexPort     = 0xCF8;
  Policy->PciDataPort      = 0xCFC;
  MrcMemoryConfigExports Exports{};
  Exports.MemoryAddressDecode = Decode;
  Exports.MrcSignExtendField  = MrcSignExtendField;
  CopyMemCalls                = 0;

  MrcWireServiceTable(Host(), *Table, *Policy, *Block, Exports, {0x806E0, 9, ProgramPrmrr, TxtHook});

  // The whole platform table crosses in a single copy, which the byte comparison below then
  // confirms.
  EXPECT_EQ(CopyMemCalls, 1U);
  EXPECT_EQ(memcmp(&Table->Platform, &Block->Services, sizeof(MrcPlatformServices)), 0);
  EXPECT_EQ(Target(Table->Platform.PostCode), PostCode);
  EXPECT_EQ(Target(Table->ProgramUncorePrmrr), ProgramPrmrr);
  EXPECT_EQ(Target(Table->TxtScleanHook), TxtHook);
  // Exports travel the other way, from the memory code into the caller's configuration block.
  EXPECT_EQ(Target(Block->Exports.MemoryAddressDecode), Decode);
  EXPECT_EQ(Target(Block->Exports.MrcSignExtendField)(0x20, 6, 8), 0xE0U);
  EXPECT_EQ(ValueOf(Host().Input.Policy.PciIndexPort), 0xCF8);
  EXPECT_EQ(ValueOf(Host().Input.Policy.PciDataPort), 0xCFC);
  EXPECT_EQ(ValueOf(Host().Input.CpuFamilyModel), 0x806E0U);
  EXPECT_EQ(ValueOf(Host().Input.CpuStepping), 9);
  FreePool(Block);
  FreePool(Table);
  FreePool(Policy);
}

// --- Integer helpers -----------------------------------------------------------------------------------------

TEST(MrcMath, IntegerHelpers) {
  // Bit positions count from one, which leaves 0 free for no bit set: 0x30 has bits 5 and 4 set
  // and gives 6.
  EXPECT_EQ(MrcHighestSetBit(0x80000000), 32U);
  EXPECT_EQ(MrcHighestSetBit(1), 1U);
  EXPECT_EQ(MrcHighestSetBit(0x30), 6U);
  EXPECT_EQ(MrcHighestSetBit(0), 0U);
  // All ones also gives 0, so a caller cannot tell this input from zero by the result.
  EXPECT_EQ(MrcHighestSetBit(0xFFFFFFFF), 0U);

  EXPECT_EQ(MrcSignedShift32(0x81, 0), 0x81U);
  EXPECT_EQ(MrcSignedShift32(1, 31), 0x80000000U);
  // Negative counts shift right and fill with zeros, whatever the top bit.
  EXPECT_EQ(MrcSignedShift32(0x80000000, -31), 1U);
  // Counts of 32 and more in either direction give 0; the language leaves such a shift of a 32-bit
  // value undefined, so the helper has to handle them itself.
  EXPECT_EQ(MrcSignedShift32(0xFFFFFFFF, 32), 0U);
  EXPECT_EQ(MrcSignedShift32(0xFFFFFFFF, -32), 0U);

  // Bit 5 is the sign of a 6-bit field. 0x20 has it set, so bits 6 and 7 are filled in and give
  // 0xE0; 0x1F has it clear and stays as it is.
  EXPECT_EQ(MrcSignExtendField(0x20, 6, 8), 0xE0U);
  EXPECT_EQ(MrcSignExtendField(0x1F, 6, 8), 0x1FU);
  EXPECT_EQ(MrcSignExtendField(0xFF, 6, 8), 0xFFU);
  EXPECT_EQ(MrcSignExtendField(0x05, 6, 8), 0x05U);
  EXPECT_EQ(MrcSignExtendField(0x20, 0, 8), 0x20U); // no sign bit: the byte as it is

  // Ten per factor of eight, rounded to nearest: 9 is about 10.57 and gives 11, 71 is about 20.499
  // and gives 20. Inputs 0 and 1 have results of their own, 0 and 1.
  const std::pair<UINT32, UINT32> Logs[] = {{0, 0}, {1, 1}, {8, 10}, {64, 20}, {512, 30}, {9, 11}, {71, 20}};
  for (auto [Value, Expected] : Logs) {
    EXPECT_EQ(MrcLogScale(Value), Expected) << Value;
  }

  EXPECT_EQ(MrcPopCount(0), 0U);
  EXPECT_EQ(MrcPopCount(0xF0F0F0F1), 17U);

  const UINT8 Bytes[] = {5, 7, 7, 9};
  EXPECT_EQ(MrcFindByteIndex(7, Bytes, 4), 2U);
  // The 9 sits at index 3, outside the three bytes searched, and a failed search returns 0.
  EXPECT_EQ(MrcFindByteIndex(9, Bytes, 3), 0U);
}

TEST(MrcMath, SortIsDescendingAndUnsigned) {
  // 0x80000000 would sort last if compared as signed, and the repeated 3 must survive twice.
  UINT32 Values[] = {3, 0x80000000, 7, 3, 0};
  MrcSortDescending(Values, 5);
  EXPECT_EQ(std::vector<UINT32>(Values, Values + 5), (std::vector<UINT32>{0x80000000, 7, 3, 3, 0}));
  // An empty range only has to return; there is no result to check.
  MrcSortDescending(Values, 0);
}

TEST(MrcMath, Crc32IsTheIeeeCrc) {
  EXPECT_EQ(MrcCrc32("abc", 3), 0x352441C2U);
  // The standard check value of CRC-32 for this string.
  EXPECT_EQ(MrcCrc32("123456789", 9), 0xCBF43926U);
  // With no bytes the initial value and the final inversion cancel to 0, and the null pointer is
  // not read.
  EXPECT_EQ(MrcCrc32(nullptr, 0), 0U);
}

// --- Version and presence ------------------------------------------------------------------------------------

TEST_F(MrcCommon, VersionFollowsTheProcessorType) {
  // Starts from nines so that a field the call fails to write shows up, above all in the all-zero
  // case.
  MrcVersion Version{9, 9, 9, 9};
  Host().Input.CpuType = MrcCpuType::First;
  MrcReadVersion(Host(), &Version);
  EXPECT_EQ(Version.Major, 2);
  EXPECT_EQ(Version.Build, 6);
  Host().Input.CpuType = MrcCpuType::Second;
  MrcReadVersion(Host(), &Version);
  EXPECT_EQ(Version.Minor, 5);
  EXPECT_EQ(Version.Revision, 1);
  Host().Input.CpuType = MrcCpuType::Unknown;
  MrcReadVersion(Host(), &Version);
  EXPECT_EQ(Version.Major | Version.Minor | Version.Revision | Version.Build, 0);
  // A null destination must be tolerated.
  MrcReadVersion(Host(), nullptr);
}

TEST_F(MrcCommon, PresenceNamesWhatIsMissing) {
  // Checks run from the outside in: with no controller present, that is reported whatever the
  // channel and DIMM numbers are.
  EXPECT_EQ(MrcDimmPresenceStatus(Host(), 2, 0), MrcStatus::ControllerAbsent);
  Host().Output.Controller.State = MrcRecordState::Present;
  // Channel 2 gets the same answer as a channel that is merely absent, and DIMM 2 below is
  // likewise reported as an absent DIMM.
  EXPECT_EQ(MrcDimmPresenceStatus(Host(), 2, 0), MrcStatus::ChannelAbsent);
  EXPECT_EQ(MrcDimmPresenceStatus(Host(), 1, 0), MrcStatus::ChannelAbsent);
  Host().Output.Channels[1].State = MrcRecordState::Present;
  EXPECT_EQ(MrcDimmPresenceStatus(Host(), 1, 0), MrcStatus::DimmAbsent);
  EXPECT_EQ(MrcDimmPresenceStatus(Host(), 1, 2), MrcStatus::DimmAbsent);
  Host().Output.Channels[1].Dimms[0].State = MrcRecordState::Present;
  EXPECT_EQ(MrcDimmPresenceStatus(Host(), 1, 0), MrcStatus::Success);

  EXPECT_TRUE(MrcIsChannelPopulated(&Host().Output, 1));
  EXPECT_FALSE(MrcIsChannelPopulated(&Host().Output, 0));
  EXPECT_FALSE(MrcIsChannelPopulated(&Host().Output, 2));
}

} // namespace

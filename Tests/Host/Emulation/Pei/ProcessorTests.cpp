// The PEI runner's processor: small machine-code fixtures in flash show what ends a boot and how accesses reach
// the board.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "Emulation/Board/PostCodes.h"
#include "Emulation/Board/RegisterStore.h"
#include "Emulation/Pei/Runner/Processor.h"

namespace Emulation::Pei {
namespace {

constexpr U32 CodeAddress = 0xFFFFF000;
constexpr U32 DataAddress = 0xFFFFF800; // a "global" in flash

/// x86 encodings used by the fixtures.
struct Code {
  std::vector<U8> Bytes;

  Code &Raw(std::initializer_list<U8> More) {
    Bytes.insert(Bytes.end(), More);
    return *this;
  }
  Code &Imm32(U32 Value) {
    for (int Byte = 0; Byte < 4; ++Byte) {
      Bytes.push_back(static_cast<U8>(Value >> 8 * Byte));
    }
    return *this;
  }
  Code &Store(U32 Address, U32 Value) { return Raw({0xC7, 0x05}).Imm32(Address).Imm32(Value); }
  Code &Load(U32 Address) { return Raw({0xA1}).Imm32(Address); }
  Code &MovEcx(U32 Value) { return Raw({0xB9}).Imm32(Value); }
  Code &HandOff(U32 HobList) { return Raw({0xB8}).Imm32(HobList).Raw({0xBB}).Imm32(0x46464F48).Raw({0xFA, 0xF4}); }
};

/// A processor model that answers leaf 1 only.
class Identity final : public CpuidSource {
public:
  CpuidResult Cpuid(U32 Leaf, U32 Subleaf) override {
    if (Leaf != 1) {
      throw BootEnd(EndKind::Fault, Format("CPUID leaf 0x%X", Leaf));
    }
    return {0x806E9, 0x00100800 | Subleaf, 0, 0};
  }
};

/// Safer-mode extensions that answer CAPABILITIES only while CR4 enables them.
class SaferMode final : public GetsecSource {
public:
  void Getsec(GetsecState &State) override {
    if ((State.Cr4 & (1u << 14)) == 0) {
      throw BootEnd(EndKind::Fault, "GETSEC with CR4.SMXE clear");
    }
    State.Eax = 0x7F;
  }
};

/// A device that makes DRAM usable when it is written to, as a memory controller does when it is initialised.
class DramSwitch final : public Device, public RegisterBlock {
public:
  explicit DramSwitch(Bus &Lines) : mBus(Lines), mDram(0x100000) { Lines.ClaimMmio("switch", 0xFEE00000, 4, *this); }
  void Reset(ResetKind) override {}
  U64  Read(U32, unsigned) override { return 0; }
  void Write(U32, unsigned, U64) override { mBus.AddMemory("DRAM", 0x100000, mDram, true); }

  Bus            &mBus;
  std::vector<U8> mDram;
};

struct Fixture : ::testing::Test {
  Description            Settings;
  std::unique_ptr<Board> Machine;

  Outcome Run(const Code &Program, Nanoseconds Limit = 600 * Second, U64 SliceBlocks = Processor::SliceBlocks) {
    Machine    = std::make_unique<Board>(Settings);
    auto Flash = Machine->Flash().Bytes();
    std::memcpy(&Flash[CodeAddress - Machine->Flash().MappedBase()], Program.Bytes.data(), Program.Bytes.size());
    Machine->Start(ResetKind::PowerOn);
    Processor Cpu(*Machine, CodeAddress, 0x1000, CodeAddress);
    return Cpu.Run({}, Limit, SliceBlocks);
  }
};

TEST_F(Fixture, AWriteToAGlobalInFlashFailsTheBoot) {
  const auto End = Run(Code().Store(DataAddress, 1).HandOff(0));
  EXPECT_EQ(End.Kind, EndKind::Fault);
  EXPECT_NE(End.Reason.find("0xFFFFF800"), std::string::npos) << End.Reason;
  EXPECT_NE(End.Reason.find("read-only flash"), std::string::npos) << End.Reason;
}

TEST_F(Fixture, AnUnclaimedAddressFailsTheBootWithThatAddress) {
  for (const U32 Address : {0xFED1C000u, 0x00001000u}) {
    const auto End = Run(Code().Load(Address).HandOff(0));
    EXPECT_EQ(End.Kind, EndKind::Fault);
    EXPECT_NE(End.Reason.find(Format("0x%X", Address)), std::string::npos) << End.Reason;
  }
}

TEST_F(Fixture, PortsMsrsAndTheHandOffReachTheBoard) {
  RegisterStore Msrs(8 * 4);
  Msrs.Set64(8, 0x1122334455667788);
  Code Program;
  Program.Raw({0xB0, 0x0B, 0xE6, 0x81, 0xB0, 0x02, 0xE6, 0x80}); // post code 0xB02 as two bytes
  Program.MovEcx(0x101).Raw({0x0F, 0x32});                       // RDMSR 0x101
  Program.MovEcx(0x102).Raw({0x0F, 0x30});                       // WRMSR 0x102 with the value read
  Program.HandOff(0x1234);

  Machine.reset();
  Settings = Description();
  Machine  = std::make_unique<Board>(Settings);
  Machine->Lines().ClaimMsr("test", 0x100, 4, Msrs);
  auto Flash = Machine->Flash().Bytes();
  std::memcpy(&Flash[CodeAddress - Machine->Flash().MappedBase()], Program.Bytes.data(), Program.Bytes.size());
  Machine->Start(ResetKind::PowerOn);
  Processor  Cpu(*Machine, CodeAddress, 0x1000, CodeAddress);
  const auto End = Cpu.Run({});

  EXPECT_EQ(End.Kind, EndKind::HandOff) << End.Reason;
  EXPECT_EQ(End.HobList, 0x1234u);
  EXPECT_EQ(Msrs.Get64(16), 0x1122334455667788u);
  EXPECT_EQ(Machine->Find<PostCodePorts>()->Codes(), std::vector<U32>{0xB02});
}

TEST_F(Fixture, MemoryThatBecomesUsableIsMappedAtOnce) {
  Machine = std::make_unique<Board>(Settings);
  DramSwitch Switch(Machine->Lines());
  const auto Program = Code().Store(0xFEE00000, 1).Store(0x100010, 0xCAFEF00D).Load(0x100010).HandOff(0);
  auto       Flash   = Machine->Flash().Bytes();
  std::memcpy(&Flash[CodeAddress - Machine->Flash().MappedBase()], Program.Bytes.data(), Program.Bytes.size());
  Machine->Start(ResetKind::PowerOn);
  Processor  Cpu(*Machine, CodeAddress, 0x1000, CodeAddress);
  const auto End = Cpu.Run({});
  EXPECT_EQ(End.Kind, EndKind::HandOff) << End.Reason << " at 0x" << std::hex << End.Eip;
  U32 Stored = 0;
  std::memcpy(&Stored, &Switch.mDram[0x10], 4);
  EXPECT_EQ(Stored, 0xCAFEF00Du);
}

TEST_F(Fixture, AWaitWithoutEndIsADeadLoopUnlessATimerEndsIt) {
  const auto Dead = Run(Code().Raw({0xEB, 0xFE}));
  EXPECT_EQ(Dead.Kind, EndKind::DeadLoop);
  EXPECT_EQ(Dead.Eip, CodeAddress);

  Machine    = std::make_unique<Board>(Settings);
  auto Flash = Machine->Flash().Bytes();
  std::memcpy(&Flash[CodeAddress - Machine->Flash().MappedBase()], "\xEB\xFE", 2);
  Machine->Start(ResetKind::PowerOn);
  Machine->Time().At(Second, [&] { Machine->Lines().Reset(ResetKind::Cold, "watchdog expired"); });
  Processor  Cpu(*Machine, CodeAddress, 0x1000, CodeAddress);
  const auto Reset = Cpu.Run({});
  EXPECT_EQ(Reset.Kind, EndKind::Reset);
  EXPECT_EQ(Reset.Next, ResetKind::Cold);
  EXPECT_EQ(Machine->Time().Now(), Second);
}

TEST_F(Fixture, ALongRunGoesOnFromWhereEachSliceStopped) {
  // Two blocks a turn, in slices of 100 blocks, so that every slice stops at the start of B. Block A counts in ESI,
  // block B reads the HPET and counts in EBP. A slice that went on from anywhere but the start of the block at which
  // it stopped, or that let that block run before stopping, would make the counts differ at the hand-off.
  Code Program;
  Program.Raw({0xBF}).Imm32(1000).Raw({0xEB, 0x00});                   // mov edi, turns; a first block ends
  Program.Raw({0x31, 0xF6, 0x31, 0xED, 0xEB, 0x00});                   // xor esi, esi; xor ebp, ebp; a second
  Program.Raw({0x53, 0x46, 0x5B, 0xEB, 0x00});                         // A: push ebx; inc esi; pop ebx
  Program.Raw({0xA1}).Imm32(0xFED000F0).Raw({0x45, 0x4F, 0x75, 0xF2}); // B: mov eax, [hpet]; inc ebp; dec edi; jnz A
  Program.Raw({0x89, 0xF0, 0x29, 0xE8, 0x05}).Imm32(0x1000);           // eax = esi - ebp + 0x1000
  Program.Raw({0xBB}).Imm32(0x46464F48).Raw({0xFA, 0xF4});             // hand off with it
  const auto End = Run(Program, 600 * Second, 100);
  EXPECT_EQ(End.Kind, EndKind::HandOff) << End.Reason;
  EXPECT_EQ(End.HobList, 0x1000u);
  EXPECT_EQ(Machine->Lines().AccessCount(), 1000u); // B ran once a turn
}

TEST_F(Fixture, APollOfADeviceThatNeverAnswersEndsAtTheTimeLimit) {
  // Read the HPET's capabilities for ever: every read costs virtual time, so the limit is reached.
  const auto End = Run(Code().Load(0xFED00000).Raw({0xEB, 0xF9}), 20 * Millisecond);
  EXPECT_EQ(End.Kind, EndKind::DeadLoop);
  EXPECT_NE(End.Reason.find("still busy"), std::string::npos) << End.Reason;
}

TEST_F(Fixture, GetsecReachesTheSaferModeModelWithTheControlRegister) {
  SaferMode  Smx;
  const auto Program = Code()
                           .Raw({0x0F, 0x20, 0xE0, 0x0D})
                           .Imm32(1u << 14)                           // mov eax, cr4; or eax, SMXE
                           .Raw({0x0F, 0x22, 0xE0})                   // mov cr4, eax
                           .Raw({0x31, 0xC0, 0x31, 0xDB, 0x0F, 0x37}) // GETSEC[CAPABILITIES] with EBX = 0
                           .Raw({0x89, 0xC1})                         // mov ecx, eax
                           .Raw({0xBB})
                           .Imm32(0x46464F48)
                           .Raw({0xFA, 0xF4});
  Machine = std::make_unique<Board>(Settings);
  Machine->Lines().ClaimGetsec(Smx);
  auto Flash = Machine->Flash().Bytes();
  std::memcpy(&Flash[CodeAddress - Machine->Flash().MappedBase()], Program.Bytes.data(), Program.Bytes.size());
  Machine->Start(ResetKind::PowerOn);
  Processor  Cpu(*Machine, CodeAddress, 0x1000, CodeAddress);
  const auto End = Cpu.Run({});
  EXPECT_EQ(End.Kind, EndKind::HandOff) << End.Reason;
  EXPECT_EQ(End.HobList, 0x7Fu); // EAX at the hand-off: the capabilities

  const auto Refused = Run(Code().Raw({0x31, 0xC0, 0x0F, 0x37}).HandOff(0)); // no model on the board
  EXPECT_EQ(Refused.Kind, EndKind::Fault);
  EXPECT_NE(Refused.Reason.find("GETSEC"), std::string::npos) << Refused.Reason;
}

TEST_F(Fixture, CpuidIsAnsweredByTheBoardsProcessorModel) {
  Identity   Cpu;
  const auto Program = Code()
                           .Raw({0xB8})
                           .Imm32(1)
                           .Raw({0xB9})
                           .Imm32(5)                      // leaf 1, subleaf 5
                           .Raw({0x0F, 0xA2, 0x89, 0xD8}) // CPUID; mov eax, ebx
                           .Raw({0xBB})
                           .Imm32(0x46464F48)
                           .Raw({0xFA, 0xF4});
  Settings.Parse("cpu.model = no\n", "test.board"); // the test's own model answers
  Machine = std::make_unique<Board>(Settings);
  Machine->Lines().ClaimCpuid(Cpu);
  auto Flash = Machine->Flash().Bytes();
  std::memcpy(&Flash[CodeAddress - Machine->Flash().MappedBase()], Program.Bytes.data(), Program.Bytes.size());
  Machine->Start(ResetKind::PowerOn);
  Processor  Core(*Machine, CodeAddress, 0x1000, CodeAddress);
  const auto End = Core.Run({});
  EXPECT_EQ(End.Kind, EndKind::HandOff) << End.Reason;
  EXPECT_EQ(End.HobList, 0x00100805u); // EBX of the model, not of the host

  const auto Absent = Run(Code().Raw({0x31, 0xC0, 0x0F, 0xA2}).HandOff(0));
  EXPECT_EQ(Absent.Kind, EndKind::Fault);
  EXPECT_NE(Absent.Reason.find("CPUID"), std::string::npos) << Absent.Reason;
}

} // namespace
} // namespace Emulation::Pei

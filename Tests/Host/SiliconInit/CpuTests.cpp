// The processor's set-up before memory against the simulated processor: straps, mailboxes, overclocking, the
// self-test result and the processor-reserved range.
#include <Guid/CpuBistHob.h>

#include "Cpu/CpuPreMem.h"
#include "SiliconFixture.h"

extern "C" {
#include <Ppi/SecPlatformInformation.h>
extern EFI_GUID gEfiPeiMasterBootModePpiGuid;
extern EFI_GUID gEfiSecPlatformInformationPpiGuid;
}

namespace Qz::Host::Pei {
namespace {

using Emulation::ResetKind;
using Emulation::Silicon::Processor;

bool Contains(const std::vector<UINT32> &Codes, UINT32 Code) {
  return std::find(Codes.begin(), Codes.end(), Code) != Codes.end();
}

class CpuTest : public SiliconTest {
protected:
  explicit CpuTest(const std::string &BoardText = "") : SiliconTest(BoardText) {}

  /// Runs Body as one boot that must return.
  void Run(const std::function<void()> &Body) {
    Outcome End = Board.Boot(Body);
    ASSERT_TRUE(End.Returned) << End.Reason;
  }
};

TEST_F(CpuTest, DefaultPassEnablesSseAndLeavesTheStrapsAlone) {
  Run([this] { EnterWithPolicy(); });
  auto Codes = Board.PostCodes();
  auto From  = std::find(Codes.begin(), Codes.end(), 0xC20U);
  auto To    = std::find(From, Codes.end(), 0xA00U); // the system agent's step follows
  ASSERT_NE(From, Codes.end());
  EXPECT_EQ(std::vector<UINT32>(From, To),
            (std::vector<UINT32>{0xC20, 0xC2F, 0xC3F, 0xC4F, 0xC5F, 0xC0A, 0xC14, 0xC6F, 0xC26, 0xC7F}));
  EXPECT_EQ(gControl.Cr0 & 0x2, 0x2U);
  EXPECT_EQ(gControl.Cr4 & 0x600, 0x600U);
  EXPECT_TRUE(Cpu().Commands().empty()) << "overclocking is off";
}

TEST_F(CpuTest, StrapChangesAskForTheResetTheyNeed) {
  struct Case {
    const char *Name;
    UINT32      Options;
    UINT16      Strap;
    ResetKind   Reset;
  };
  const Case Cases[] = {
      {"two active cores", 0x1 | 2 << 4, 0x0004, ResetKind::Cold},
      {"threading off", 0, 0x0001, ResetKind::Warm},
      {"strap bit 13", 0x1 | 1 << 9, 0x2000, ResetKind::Warm},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    Platform      Fresh;
    SiliconPolicy Fields;
    Fields.Cpu->Options = Each.Options;
    Outcome End         = Fresh.Boot([&] {
      SiPreMemEntryPoint(nullptr, nullptr);
      Fresh.Install(gSiPreMemPolicyPpiGuid, Fields.Table.Build());
    });
    ASSERT_FALSE(End.Returned);
    EXPECT_EQ(End.Next, Each.Reset);
    EXPECT_TRUE(Contains(Fresh.PostCodes(), 0xC13));
    EXPECT_FALSE(Contains(Fresh.PostCodes(), 0xC14));
    EXPECT_EQ(Fresh.Board().Find<Emulation::Silicon::SpiController>()->StrapOverride(), Each.Strap);
    // The next boot finds the straps as it wants them and goes on.
    Outcome Next = Fresh.Boot([&] {
      SiPreMemEntryPoint(nullptr, nullptr);
      Fresh.Install(gSiPreMemPolicyPpiGuid, Fields.Table.Build());
    });
    ASSERT_TRUE(Next.Returned) << Next.Reason;
    EXPECT_TRUE(Contains(Fresh.PostCodes(), 0xC14));
  }
}

class SingleThreadTest : public CpuTest {
protected:
  SingleThreadTest() : CpuTest("cpu.threads-per-core = 1\n") {}
};

TEST_F(SingleThreadTest, OneThreadPerCoreSetsTheStrapWithoutAReset) {
  Run([this] { EnterWithPolicy(); });
  EXPECT_TRUE(Contains(Board.PostCodes(), 0xC14));
  EXPECT_FALSE(Contains(Board.PostCodes(), 0xC13));
  auto *Config = static_cast<CpuPreMemConfig *>(Policy.Table.Find(gCpuPreMemConfigGuid));
  EXPECT_EQ(Config->Options & 1, 0U) << "the policy learns that there is no threading";
}

// --- Mailboxes --------------------------------------------------------------------------------------------------

TEST_F(CpuTest, MailboxesRoundTripThroughEachType) {
  Run([this] {
    UINT32 Status = 0xFF, Data = 0;
    ASSERT_EQ(MailboxWrite(MailboxType::Pcode, 0x8000002D | 2 << 8, 0x15, &Status), EFI_SUCCESS);
    EXPECT_EQ(Status, 0U);
    ASSERT_EQ(MailboxRead(MailboxType::Pcode, 0x8000002C | 2 << 8, &Data, &Status), EFI_SUCCESS);
    EXPECT_EQ(Data, 0x15U);
    ASSERT_EQ(MailboxRead(MailboxType::Overclocking, 0x01, &Data, &Status), EFI_SUCCESS);
    EXPECT_EQ(Data, 0x753U);
    ASSERT_EQ(MailboxWrite(MailboxType::MsrPair, 0x36, 0, &Status), EFI_SUCCESS);
    EXPECT_EQ(Status, 0U);
    ASSERT_EQ(MailboxWrite(MailboxType::MsrPair, 0x77, 0, &Status), EFI_SUCCESS);
    EXPECT_NE(Status, 0U) << "an unknown command's completion code comes back";
    EXPECT_EQ(MailboxWrite(static_cast<MailboxType>(4), 0, 0, &Status), EFI_UNSUPPORTED);
  });
}

TEST_F(CpuTest, ThePcodeMailboxMovesWithTheHostBridgesMchBar) {
  Run([this] {
    Board.Lines().WritePci({0, 0, 0}, 0x48, 4, 0xFED20000 | 1);
    UINT32 Status = 0xFF, Data = 0;
    ASSERT_EQ(MailboxWrite(MailboxType::Pcode, 0x8000002D | 2 << 8, 0x15, &Status), EFI_SUCCESS);
    EXPECT_EQ(Status, 0U);
    ASSERT_EQ(MailboxRead(MailboxType::Pcode, 0x8000002C | 2 << 8, &Data, &Status), EFI_SUCCESS);
    EXPECT_EQ(Data, 0x15U);
    EXPECT_EQ(Cpu().Commands().size(), 2U);
  });
}

class MailboxStuckTest : public CpuTest {
protected:
  MailboxStuckTest() : CpuTest("cpu.mailbox-stuck = 2\ncpu.mailbox-hang = 1\n") {}
};

TEST_F(MailboxStuckTest, BusyAndHungMailboxesTimeOut) {
  Run([this] {
    UINT32 Status = 0x55, Data = 0;
    // Busy before the command: nothing is posted.
    EXPECT_EQ(MailboxWrite(MailboxType::Overclocking, 0x11, 1, &Status), EFI_TIMEOUT);
    EXPECT_TRUE(Cpu().Commands().empty());
    // Posted, but never finished: the answer is not trusted.
    EXPECT_EQ(MailboxRead(MailboxType::Pcode, 0x8000002C, &Data, &Status), EFI_TIMEOUT);
    EXPECT_EQ(Cpu().Commands().size(), 1U);
    EXPECT_EQ(Status, 0x55U);
  });
}

// --- Overclocking -----------------------------------------------------------------------------------------------

constexpr UINT32 WantedItem = 0xF9B46628; // ratio 40, 1100 mV, mode 1, -50 mV

class OverclockingTest : public CpuTest {
protected:
  explicit OverclockingTest(const std::string &BoardText = "") : CpuTest(BoardText) {
    Policy.CpuOc->Options           = 1 | 1 << 2;
    Policy.CpuOc->CoreMaxRatio      = 40;
    Policy.CpuOc->CoreVoltageTarget = 1100;
    Policy.CpuOc->CoreVoltageOffset = -50;
  }

  std::vector<UINT64> ItemWrites() const {
    std::vector<UINT64> Writes;
    for (const auto &Each : Cpu().Commands()) {
      if (Each.Type == Processor::Overclocking && (Each.Command & 0xFF) == 0x11) {
        Writes.push_back(UINT64{Each.Command | 0x80000000U} << 32 | Each.Data);
      }
    }
    return Writes;
  }
  Processor &Cpu() const { return *const_cast<Platform &>(Board).Board().Find<Processor>(); }
};

TEST_F(OverclockingTest, CoreItemIsWrittenForCoreAndRingUnderTheWatchdog) {
  Run([this] { EnterWithPolicy(); });
  EXPECT_EQ(ItemWrites(), (std::vector<UINT64>{0x80000011F9B46628ULL, 0x80000211F9B46628ULL}));
  ASSERT_FALSE(Pmc().WatchdogWrites().empty());
  EXPECT_EQ(Pmc().WatchdogWrites().back() & 0x3FF, 59U);
  EXPECT_EQ(Cpu().OcItem(0), WantedItem);
  EXPECT_FALSE(Contains(Board.PostCodes(), 0xC27)) << "no pcode setting changed";
}

class OverclockingStoredTest : public OverclockingTest {
protected:
  OverclockingStoredTest() : OverclockingTest("cpu.oc-item.0 = 0xF9B46628\n") {}
};

TEST_F(OverclockingStoredTest, AnItemAlreadyStoredIsLeftAlone) {
  Run([this] { EnterWithPolicy(); });
  EXPECT_TRUE(ItemWrites().empty());
  auto Writes = Pmc().WatchdogWrites();
  EXPECT_TRUE(std::none_of(Writes.begin(), Writes.end(), [](UINT32 Value) { return (Value & 0x3FF) == 59; }));
}

class OverclockingRefusedTest : public OverclockingTest {
protected:
  OverclockingRefusedTest() : OverclockingTest("cpu.oc-completion = 1\ncpu.pcode-completion = 1\n") {}
};

TEST_F(OverclockingRefusedTest, UnreadableSettingsAreSkippedButTheMiscCommandIsSent) {
  Policy.CpuOc->Options |= 3 << 3; // a pcode setting that differs from the stored one
  Run([this] { EnterWithPolicy(); });
  std::vector<UINT32> Kinds;
  for (const auto &Each : Cpu().Commands()) {
    Kinds.push_back(Each.Type << 8 | (Each.Command & 0xFF));
  }
  // Five pcode reads, no pcode write; the ring and field reads; the misc write; the capability read.
  EXPECT_EQ(Kinds, (std::vector<UINT32>{0x218, 0x12C, 0x12C, 0x12C, 0x12C, 0x12C, 0x21A, 0x215, 0x201}));
  EXPECT_FALSE(Contains(Board.PostCodes(), 0xC27));
}

class OverclockingPcodeTest : public OverclockingTest {};

TEST_F(OverclockingPcodeTest, AChangedPcodeSettingEndsInAWarmReset) {
  Policy.CpuOc->Options |= 3 << 3;
  Outcome End = Board.Boot([this] { EnterWithPolicy(); });
  ASSERT_FALSE(End.Returned);
  EXPECT_EQ(End.Next, ResetKind::Warm);
  EXPECT_TRUE(Contains(Board.PostCodes(), 0xC27));
  // The setting survives the reset, so the next boot has nothing to change.
  Outcome Next = Board.Boot([this] { EnterWithPolicy(); });
  ASSERT_TRUE(Next.Returned) << Next.Reason;
  EXPECT_TRUE(Contains(Board.PostCodes(), 0xC7F));
}

TEST(OverclockingConversion, VoltagesRoundAndClamp) {
  struct Case {
    UINT32    Value;
    OcConvert Direction;
    UINT16    Expected;
  };
  for (const Case &Each : {Case{1000, OcConvert::ToUnits, 1024}, Case{5000, OcConvert::ToUnits, 4193},
                           Case{1100, OcConvert::ToUnits, 1126}, Case{1126, OcConvert::ToMillivolts, 1100},
                           Case{0, OcConvert::ToMillivolts, 0}}) {
    UINT16 Out = 0xAAAA;
    OcConvertVoltageTarget(Each.Value, &Out, Each.Direction);
    EXPECT_EQ(Out, Each.Expected) << Each.Value;
  }
  UINT16 Untouched = 7;
  OcConvertVoltageTarget(1000, &Untouched, static_cast<OcConvert>(2));
  EXPECT_EQ(Untouched, 7);

  INT16 Offset = 0;
  OcConvertVoltageOffset(-600, &Offset, OcConvert::ToUnits);
  EXPECT_EQ(Offset, -512);
  OcConvertVoltageOffset(0x7CD, &Offset, OcConvert::ToMillivolts);
  EXPECT_EQ(Offset, -50);
  OcConvertVoltageOffset(51, &Offset, OcConvert::ToMillivolts);
  EXPECT_EQ(Offset, 50);
}

TEST(OverclockingConversion, HighTargetsSaturateTheFieldInsteadOfSettingTheModeBit) {
  OcVfItem Item      = {};
  Item.VoltageTarget = 4050; // 4147 units: more than 12 bits
  Item.VoltageMode   = 0;
  EXPECT_EQ((OcEncodeVfItem(Item) >> 8) & 0x1FFF, 0xFFFU);
}

// --- Identification ---------------------------------------------------------------------------------------------

TEST(CpuIdentification, SkuClassFollowsFamilyAndHostBridge) {
  struct Case {
    UINT32 FamilyModel;
    UINT16 HostBridge;
    CpuSku Expected;
  };
  for (const Case &Each : {Case{0x806E0, 0x5904, CpuSku::Mobile}, Case{0x806E0, 0x590C, CpuSku::Ultra},
                           Case{0x806E0, 0x5900, CpuSku::Unknown}, Case{0x406E0, 0x1924, CpuSku::Ultra},
                           Case{0x506E0, 0x3EC2, CpuSku::Desktop}, Case{0x906E0, 0x5918, CpuSku::DesktopAlt},
                           Case{0x306A0, 0x5904, CpuSku::Unknown}}) {
    EXPECT_EQ(CpuSkuFor(Each.FamilyModel, Each.HostBridge), Each.Expected)
        << std::hex << Each.FamilyModel << " " << Each.HostBridge;
  }
}

class UnsupportedCpuTest : public CpuTest {
protected:
  UnsupportedCpuTest() : CpuTest("cpu.signature = 0x306A9\nsa.host-bridge = 0x0154\n") {}
};

TEST_F(UnsupportedCpuTest, AnUnknownProcessorIsClassedUnknownAndTheBootGoesOn) {
  Run([this] {
    EXPECT_EQ(GetCpuFamilyModel(), 0x306A0U);
    EXPECT_EQ(GetCpuStepping(), 9U);
    EXPECT_EQ(GetCpuSku(), CpuSku::Unknown);
    EXPECT_FALSE(IsPegCapableSku(GetCpuFamilyModel()));
  });
  Run([this] { EnterWithPolicy(); });
  EXPECT_TRUE(Contains(Board.PostCodes(), 0xC7F));
}

// --- Self-test result -------------------------------------------------------------------------------------------

UINT32 gBist = 0;

EFI_STATUS EFIAPI PlatformInformation(CONST EFI_PEI_SERVICES **, UINT64 *Size,
                                      EFI_SEC_PLATFORM_INFORMATION_RECORD *Record) {
  if (*Size < sizeof(UINT32)) {
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Record, &gBist, sizeof gBist);
  return EFI_SUCCESS;
}

class BistTest : public CpuTest {
protected:
  BistTest() : CpuTest("cpu.apic-id = 3\n") {}
};

TEST_F(BistTest, TheSelfTestResultIsKeptAndAFailureReported) {
  for (UINT32 Bist : {0U, 0x40U}) {
    SCOPED_TRACE(Bist);
    gBist                                        = Bist;
    static EFI_SEC_PLATFORM_INFORMATION_PPI Info = {PlatformInformation};
    Platform                                Fresh("cpu.apic-id = 3\n");
    SiliconPolicy                           Fields;
    const size_t                            Before = StatusCodes::Reported().size();
    Outcome                                 End    = Fresh.Boot([&] {
      SiPreMemEntryPoint(nullptr, nullptr);
      Fresh.Install(gEfiSecPlatformInformationPpiGuid, &Info);
      Fresh.Install(gSiPreMemPolicyPpiGuid, Fields.Table.Build());
      Fresh.Install(gEfiPeiMasterBootModePpiGuid, nullptr);
    });
    ASSERT_TRUE(End.Returned) << End.Reason;
    auto Hobs = Fresh.GuidHobs(gCpuBistHobGuid);
    ASSERT_EQ(Hobs.size(), 1U);
    ASSERT_EQ(Hobs[0].size(), sizeof(CpuBistData));
    CpuBistData Data;
    std::memcpy(&Data, Hobs[0].data(), sizeof Data);
    EXPECT_EQ(Data.ApicId, 3U);
    EXPECT_EQ(Data.Bist, Bist);
    const auto &Codes  = StatusCodes::Reported();
    size_t      Errors = std::count_if(Codes.begin() + static_cast<std::ptrdiff_t>(Before), Codes.end(),
                                       [](const auto &Each) { return Each.Value == 0x00011004; });
    EXPECT_EQ(Errors, Bist == 0 ? 0U : 1U);
  }
}

// --- Processor-reserved memory ------------------------------------------------------------------------------------

TEST_F(CpuTest, PrmrrIsProgrammedOnceAndLockedAfterwards) {
  Run([this] {
    ProgramUncorePrmrr(0x7E000000, 0x2000000);
    EXPECT_EQ(Cpu().Msr(0x2F4), 0x7E000000U);
    EXPECT_EQ(Cpu().Msr(0x2F5), 0x7FFE000000ULL | 0xC00);
    // A locked range is left alone: the simulated processor ends the boot on any write.
    ProgramUncorePrmrr(0x10000000, 0x1000000);
    ProgramUncorePrmrr(0x10000000, 0);
    EXPECT_EQ(Cpu().Msr(0x2F4), 0x7E000000U);
  });
}

TEST(Prmrr, WithoutTheAddressSizeLeafTheWidthIs36Bits) {
  Platform Fresh("cpu.highest-extended-leaf = 0x80000004\n");
  Outcome  End = Fresh.Boot([] { ProgramUncorePrmrr(0x7E000000, 0x2000000); });
  ASSERT_TRUE(End.Returned) << End.Reason;
  EXPECT_EQ(Fresh.Board().Find<Processor>()->Msr(0x2F5), 0xFFE000000ULL | 0xC00);
}

TEST_F(CpuTest, PrmrrSizeZeroOnlyLocks) {
  Run([this] {
    ProgramUncorePrmrr(0x7E000000, 0);
    EXPECT_EQ(Cpu().Msr(0x2F5), 0x400U);
    EXPECT_EQ(Cpu().Msr(0x2F4), 0U);
  });
}

} // namespace
} // namespace Qz::Host::Pei

namespace Qz::Host::Pei {
namespace {

// --- Resets asked for by the engine and by a locked feature control -------------------------------------------

TEST(CpuResets, TheEnginesResetRequestIsHonouredOnlyWhereTheFamilyAsksForIt) {
  struct Case {
    const char *Board;
    bool        Resets;
  };
  for (const Case &Each : {Case{"cpu.signature = 0x906EA\nme.reset-request = yes\n", true},
                           Case{"me.reset-request = yes\n", false}, Case{"cpu.signature = 0x906EA\n", false}}) {
    SCOPED_TRACE(Each.Board);
    Platform      Fresh(Each.Board);
    SiliconPolicy Fields;
    Outcome       End = Fresh.Boot([&] {
      SiPreMemEntryPoint(nullptr, nullptr);
      Fresh.Install(gSiPreMemPolicyPpiGuid, Fields.Table.Build());
      SaOverclockingInit(static_cast<SaOverclockingPreMemConfig *>(Fields.Table.Find(gSaOverclockingPreMemConfigGuid)));
    });
    EXPECT_EQ(End.Returned, !Each.Resets) << End.Reason;
    if (Each.Resets) {
      EXPECT_EQ(End.Next, ResetKind::Warm);
      auto Writes = Fresh.Board().Find<Emulation::Silicon::PowerManagement>()->WatchdogWrites();
      ASSERT_FALSE(Writes.empty());
      EXPECT_EQ(Writes.back() & 0x3FF, 59U) << "the reset runs under the watchdog";
    }
  }
}

TEST(CpuResets, ALockedFeatureControlThatDisagreesWithThePolicyAsksForAColdReset) {
  for (UINT32 Expected : {0U, 1U}) {
    Platform      Fresh("cpu.feature-control = 5\n"); // locked, VMX outside SMX on
    SiliconPolicy Fields;
    Fields.Cpu->Options |= Expected << 11;
    Outcome End = Fresh.Boot([&] {
      SiPreMemEntryPoint(nullptr, nullptr);
      Fresh.Install(gSiPreMemPolicyPpiGuid, Fields.Table.Build());
    });
    EXPECT_EQ(End.Returned, Expected == 1) << End.Reason;
    if (!End.Returned) {
      EXPECT_EQ(End.Next, ResetKind::Cold);
    }
  }
}

} // namespace
} // namespace Qz::Host::Pei

namespace Qz::Host::Pei {
namespace {

TEST(SaOverclocking, DomainsOneThreeAndFourGetTheirItemsAndThePcodeBitFollows) {
  Platform      Fresh;
  SiliconPolicy Fields;
  Outcome       End = Fresh.Boot([&] {
    SiPreMemEntryPoint(nullptr, nullptr);
    Fresh.Install(gSiPreMemPolicyPpiGuid, Fields.Table.Build());
    auto *Block = static_cast<SaOverclockingPreMemConfig *>(Fields.Table.Find(gSaOverclockingPreMemConfigGuid));
    Block->Options             = 1 | 1 << 1 | 1 << 3; // on, domain 1 in mode 1, pcode bit set
    Block->SaRatio             = 12;
    Block->SaVoltageTarget     = 1000;
    Block->IoRatio             = 9;
    Block->IoAdaptiveTarget    = 1000;
    Block->AnalogVoltageOffset = -20;
    SaOverclockingInit(Block);
  });
  ASSERT_TRUE(End.Returned) << End.Reason;
  auto                                  &Cpu = *Fresh.Board().Find<Processor>();
  std::vector<std::pair<UINT32, UINT32>> Writes;
  for (const auto &Each : Cpu.Commands()) {
    if ((Each.Type == Processor::Overclocking && (Each.Command & 0xFF) == 0x11) ||
        (Each.Type == Processor::Pcode && (Each.Command & 0xFF) == 0x0A)) {
      Writes.emplace_back(Each.Type << 16 | (Each.Command & 0xFFFF), Each.Data);
    }
  }
  // 1000 mV is 1024 units; -20 mV is -20 units, an 11-bit field at bit 21.
  EXPECT_EQ(Writes, (std::vector<std::pair<UINT32, UINT32>>{
                        {0x1000A, 1}, {0x20111, 0x0014000C}, {0x20311, 0x00040009}, {0x20411, 0xFD800000}}));
}

} // namespace
} // namespace Qz::Host::Pei

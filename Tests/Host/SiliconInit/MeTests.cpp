// The HECI transport and the engine's pre-memory messages against the board's engine, and the ChipsetInit check
// that depends on them.
#include <Guid/ChipsetInitInfoHob.h>
#include <Guid/PttInfoHob.h>
#include <Ppi/PchReset.h>

#include "Emulation/Board/Silicon/ManagementEngine.h"
#include "Me/Heci.h"
#include "Me/MeMessages.h"
#include "SiliconFixture.h"

#include <cstring>

namespace Qz::Host::Pei {
namespace {

class MeTest : public SiliconTest {
protected:
  explicit MeTest(const std::string &Text = "") : SiliconTest(Text) {}

  Emulation::Silicon::ManagementEngine &Engine() { return *Board.Board().Find<Emulation::Silicon::ManagementEngine>(); }

  HeciPpi *Heci() const { return static_cast<HeciPpi *>(Board.Locate(gHeciPpiGuid)); }

  /// How often the engine was sent a message whose first body dword is Request.
  size_t Sent(UINT32 Request) {
    const auto &Words = Engine().Received();
    size_t      Count = 0;
    for (size_t Index = 0; Index + 1 < Words.size(); Index++) {
      Count += (Words[Index] & 0xFF) == 7 && Words[Index + 1] == Request ? 1 : 0;
    }
    return Count;
  }

  Outcome Run(const std::function<void()> &Body, EFI_BOOT_MODE Mode = BOOT_WITH_FULL_CONFIGURATION) {
    return Board.Boot(
        [&] {
          EnterWithPolicy();
          ASSERT_NE(Heci(), nullptr);
          Body();
        },
        Mode);
  }

  /// The first register of the ChipsetInit table, which a written table sets.
  UINT32 FirstModPhyRegister() { return Pch().Port(0xA8).Get32(0x8000); }
};

// --- ChipsetInit ----------------------------------------------------------------------------------------------

class ChipsetInitTest : public MeTest {
protected:
  explicit ChipsetInitTest(const std::string &Text = "") : MeTest(Text) {
    Policy.Hsio->Options = static_cast<UINT32>(PchHsioPreMemConfig::ChipsetInitVersionCheck.Mask());
  }
  std::vector<UINT8> InfoHob() {
    auto Hobs = Board.GuidHobs(gChipsetInitInfoHobGuid);
    return Hobs.size() == 1 ? Hobs[0] : std::vector<UINT8>{};
  }
};

TEST_F(ChipsetInitTest, AMatchingEngineGetsTheTablesWritten) {
  Run([] {});
  const auto &Words = Engine().Received();
  ASSERT_GE(Words.size(), 2U);
  EXPECT_EQ(Words[0], 0x80040007U);
  EXPECT_EQ(Words[1], 0x000001F2U);
  EXPECT_EQ(FirstModPhyRegister(), 0x0013003EU);
  EXPECT_EQ(InfoHob(), (std::vector<UINT8>{1, 0, 0, 0, 0xEC, 0x1A, 0xEC, 0x1A}));
}

class MismatchTest : public ChipsetInitTest {
protected:
  MismatchTest() : ChipsetInitTest("me.chipset-init-version = 0x1234\n") {}
};

TEST_F(MismatchTest, AnotherVersionLeavesTheLanesAndSlowsTheDmiLink) {
  Run([] {});
  EXPECT_EQ(FirstModPhyRegister(), 0U);
  EXPECT_EQ(InfoHob(), (std::vector<UINT8>{1, 0, 0, 0, 0x34, 0x12, 0xEC, 0x1A}));
  auto *Dmi = static_cast<DmiPegPreMemConfig *>(Policy.Table.Find(gDmiPegPreMemConfigGuid));
  EXPECT_EQ(DmiPegPreMemConfig::MaxLinkSpeed.Get(Dmi->DmiOptions), 1U);
}

TEST_F(MismatchTest, OnS3ResumeTheTablesAreWrittenWithoutAsking) {
  Run([] {}, BOOT_ON_S3_RESUME);
  EXPECT_EQ(Sent(0x000001F2), 0U);
  EXPECT_EQ(FirstModPhyRegister(), 0x0013003EU);
}

// --- Transport ------------------------------------------------------------------------------------------------

TEST_F(MeTest, MessagesAreSplitIntoFragmentsThatFitTheBuffer) {
  Run([this] {
    UINT32 Message[32] = {0x000001F9};
    ASSERT_EQ(Heci()->SendMsg(0, Message, 125, 0, 7), EFI_SUCCESS);
    const auto &Words = Engine().Received();
    ASSERT_EQ(Words.size(), 1 + 31 + 1 + 1U);
    EXPECT_EQ(Words[0], 0x007C0007U);
    EXPECT_EQ(Words[32], 0x80010007U);
  });
}

class FragmentedReplyTest : public MeTest {
protected:
  FragmentedReplyTest() : MeTest("me.reply-fragments = 5 3\nme.chipset-init-version = 0x4321\n") {}
};

TEST_F(FragmentedReplyTest, AReplyInPiecesArrivesWhole) {
  Run([] {
    UINT16 Version = 0;
    ASSERT_EQ(MeGetChipsetInitVersion(&Version), EFI_SUCCESS);
    EXPECT_EQ(Version, 0x4321);
  });
}

class OversizedReplyTest : public MeTest {
protected:
  OversizedReplyTest() : MeTest("me.oversized-replies = 1\n") {}
};

TEST_F(OversizedReplyTest, AReplyTooLargeIsDroppedAndTheNextExchangeWorks) {
  Run([this] {
    UINT32 Buffer[4] = {0x000001F2};
    UINT32 Length    = sizeof Buffer;
    EXPECT_EQ(Heci()->SendwAck(0, Buffer, 4, &Length, 0, 7), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(Length, 0U);
    EXPECT_EQ(Sent(0x000001F2), 1U);
    UINT16 Version = 0;
    EXPECT_EQ(MeGetChipsetInitVersion(&Version), EFI_SUCCESS);
    EXPECT_EQ(Version, 0x1AEC);
  });
}

class SilentEngineTest : public MeTest, public ::testing::WithParamInterface<bool> {
protected:
  SilentEngineTest() : MeTest("me.silent = yes\n") {
    if (GetParam()) {
      Policy.Me->Options |= static_cast<UINT32>(MePreMemConfig::SingleHeciTry.Mask());
    }
  }
};

TEST_P(SilentEngineTest, AnEngineThatNeverAnswersIsAskedThreeTimesUnlessOnceIsAsked) {
  Run([this] {
    UINT32 Buffer[4] = {0x000001F2};
    UINT32 Length    = sizeof Buffer;
    EXPECT_EQ(Heci()->SendwAck(0, Buffer, 4, &Length, 0, 7), EFI_TIMEOUT);
    EXPECT_EQ(Sent(0x000001F2), GetParam() ? 1U : 3U);
  });
}

INSTANTIATE_TEST_SUITE_P(Tries, SilentEngineTest, ::testing::Bool());

class FilteredEngineTest : public MeTest {
protected:
  FilteredEngineTest() : MeTest("me.status1 = 0x3205\n") {}
};

TEST_F(FilteredEngineTest, AnEngineInErrorRefusesMessagesUnlessTheFilterIsOff) {
  Run([this] {
    UINT32 Buffer[2] = {0x000001F2, 0};
    EXPECT_EQ(Heci()->SendMsg(0, Buffer, 4, 0, 7), EFI_UNSUPPORTED);
    EXPECT_TRUE(Engine().Received().empty());
    Policy.Me = static_cast<MePreMemConfig *>(Policy.Table.Find(gMePreMemConfigGuid));
    Policy.Me->Options |= static_cast<UINT32>(MePreMemConfig::NoMessageFilter.Mask());
    EXPECT_EQ(Heci()->SendMsg(0, Buffer, 4, 0, 7), EFI_SUCCESS);
  });
}

TEST(HeciFilter, TheAllowedMaskFollowsTheFirmwareState) {
  struct Case {
    UINT32 Status1;
    UINT32 Status3;
    UINT32 Mask;
  };
  for (Case Each : {Case{0x000F0002, 0, 0x0A0C0061}, Case{0x00003000, 0, 0x040E0000}, Case{0x00000805, 0, 0x01008000},
                    Case{0x00000005, 1U << 9, 0x090F0000}, Case{0x00020005, 0, 0x080F0000}}) {
    EXPECT_EQ(HeciGetAllowedMessageMask(Each.Status1, Each.Status3), Each.Mask) << std::hex << Each.Status1;
  }
}

// --- DRAM-init-done and the global reset ----------------------------------------------------------------------

TEST_F(MeTest, AfterDramInitDoneAGlobalResetTellsTheEngine) {
  Outcome End = Run([this] {
    // The host bridge's graphics-memory registers, which the system agent has set by now.
    Board.Lines().WritePci({0, 0, 0}, 0x74, 4, 1);
    Board.Lines().WritePci({0, 0, 0}, 0x70, 4, 0xFE000000);
    ASSERT_EQ(MeDramInitDone(3, 0), EFI_SUCCESS);
    EXPECT_TRUE(Board.Has(gMeDramInitDonePpiGuid));
    EXPECT_EQ(Sent(0x000001F0), 1U);
    const auto &Words = Engine().Received();
    ASSERT_GE(Words.size(), 3U);
    EXPECT_EQ(std::vector<UINT32>(Words.end() - 3, Words.end()),
              (std::vector<UINT32>{0x80080007, 0x000001F0, 0x13001FE0}));
    auto *Reset = static_cast<PchResetPpi *>(Board.Locate(gPchResetPpiGuid));
    Reset->Reset(Reset, PchResetType::Global);
  });
  EXPECT_EQ(End.Next, Emulation::ResetKind::Global) << End.Reason;
  const auto &Words = Engine().Received();
  ASSERT_GE(Words.size(), 3U);
  EXPECT_EQ(std::vector<UINT32>(Words.end() - 3, Words.end()),
            (std::vector<UINT32>{0x80060007, 0x00000B00, 0x00000102}));
  auto Codes = Board.PostCodes();
  EXPECT_EQ(std::vector<UINT32>(Codes.end() - 4, Codes.end()), (std::vector<UINT32>{0xE01, 0xE21, 0xE06, 0xE26}));
}

TEST_F(MeTest, BeforeDramInitDoneAGlobalResetSendsNothing) {
  Outcome End = Run([this] {
    auto *Reset = static_cast<PchResetPpi *>(Board.Locate(gPchResetPpiGuid));
    Reset->Reset(Reset, PchResetType::Global);
  });
  EXPECT_EQ(End.Next, Emulation::ResetKind::Global) << End.Reason;
  EXPECT_EQ(Sent(0x00000B00), 0U);
}

class GlobalResetActionTest : public MeTest {
protected:
  GlobalResetActionTest() : MeTest("me.action = 6\n") {}
};

TEST_F(GlobalResetActionTest, AnEngineThatAsksForAGlobalResetGetsOne) {
  Outcome End = Run([] { MeDramInitDone(0, 0); });
  EXPECT_FALSE(End.Returned);
  EXPECT_EQ(End.Next, Emulation::ResetKind::Global) << End.Reason;
}

class FailingEngineTest : public MeTest {
protected:
  FailingEngineTest() : MeTest("me.result = 1\nme.action = 6\n") {}
};

TEST_F(FailingEngineTest, AFailedReplyIsNoResetRequest) {
  Outcome End = Run([this] {
    EXPECT_EQ(MeDramInitDone(0, 0), EFI_SUCCESS);
    EXPECT_TRUE(Board.Has(gMeDramInitDonePpiGuid));
  });
  EXPECT_TRUE(End.Returned) << End.Reason;
  EXPECT_EQ(Board.PostCodes().back(), 0xEA1U);
}

class PttTest : public MeTest {
protected:
  PttTest() : MeTest("txt.ptt-status = 0x70000\n") {}
};

TEST_F(PttTest, DramInitDoneHandsTheTpmItsCommandBuffer) {
  Run([this] {
    ASSERT_EQ(MeDramInitDone(0, 0x12345678), EFI_SUCCESS);
    EXPECT_EQ(Engine().TpmCommandBuffer(), 0x12345678U);
    auto Hobs = Board.GuidHobs(gPttInfoHobGuid);
    ASSERT_EQ(Hobs.size(), 1U);
    ASSERT_EQ(Hobs[0].size(), sizeof(PttInfo));
    PttInfo Info;
    std::memcpy(&Info, Hobs[0].data(), sizeof Info);
    EXPECT_EQ(Info.PttValue, 0x12345678U);
    EXPECT_EQ(Info.Reserved0, 0U);
    EXPECT_EQ(Info.TpmAccess, 0x81U);
    EXPECT_EQ(Info.Reserved1, 0U);
  });
}

TEST_F(MeTest, WithoutTheTpmInterfaceNoPttHobIsMade) {
  Run([this] {
    ASSERT_EQ(MeDramInitDone(0, 0x12345678), EFI_SUCCESS);
    EXPECT_TRUE(Board.GuidHobs(gPttInfoHobGuid).empty());
  });
}

class NoTrainingIndicationTest : public MeTest {
protected:
  NoTrainingIndicationTest() : MeTest("me.status2 = 0\n") {
    Policy.Me->Options |= static_cast<UINT32>(MePreMemConfig::SkipRetrainWait.Mask());
  }
};

TEST_F(NoTrainingIndicationTest, RetrainIsRequiredWithoutWaiting) {
  Run([this] {
    UINT64 Before  = Board.Board().Time().Now();
    UINT8  Retrain = 0;
    EXPECT_EQ(MeCheckRetrainRequired(&Retrain), EFI_SUCCESS);
    EXPECT_EQ(Retrain, 1);
    EXPECT_LT(Board.Board().Time().Now() - Before, 1000000U);
  });
}

} // namespace
} // namespace Qz::Host::Pei

// TXT before memory on the simulated board: the info HOB and the two PPIs, the launch of the BIOS ACM after a wake
// error with an established measured launch, the global reset, the relaunch that memory initialisation asks for,
// and a module that cannot be used.
#include <ConfigBlockLookup.h>
#include <Guid/CpuSecurityPreMemConfig.h>
#include <Guid/SaHobs.h>
#include <Guid/SaMiscPreMemConfig.h>
#include <Guid/TxtInfoHob.h>
#include <Guid/TxtPreMemConfig.h>

#include <cstring>

#include "Emulation/Board/Silicon/ManagementEngine.h"
#include "Emulation/Board/Silicon/SaferMode.h"
#include "SiliconFixture.h"
#include "Txt/TxtPreMem.h"

using namespace Qz::Host::Pei;
using Emulation::Silicon::SaferMode;

namespace {

constexpr EFI_GUID TpmInitialized     = {0xE9DB0D58, 0xD48D, 0x47F6, {0x9C, 0x6E, 0x6F, 0x40, 0xE8, 0x6C, 0x7B, 0x41}};
constexpr EFI_GUID TpmInitializedDone = {0xA030D115, 0x54DD, 0x447B, {0x90, 0x64, 0xF2, 0x06, 0x88, 0x3D, 0x7C, 0xCC}};
constexpr EFI_GUID EndOfPei           = {0x605EA650, 0xC65C, 0x42E1, {0xBA, 0x80, 0x91, 0xA5, 0x2A, 0xB6, 0x18, 0xC6}};

class TxtTest : public SiliconTest {
protected:
  explicit TxtTest(const std::string &Text = "") : SiliconTest("cpu.smx = yes\n" + Text) {
    auto &Security     = Policy.Table.Add<CpuSecurityPreMemConfig>(gCpuSecurityPreMemConfigGuid);
    Security.Options   = static_cast<UINT32>(CpuSecurityPreMemConfig::TxtEnabled.Mask());
    Txt                = &Policy.Table.Add<TxtPreMemConfig>(gTxtPreMemConfigGuid);
    Txt->BiosAcmBase   = SaferMode::AcmBase;
    Txt->ApStartupBase = 0x9A000;
    Txt->TxtMemoryBase = 0x7F000000;
    Txt->TxtMemorySize = 0x300000;
    Txt->Dword84       = 0x84;
  }

  SaferMode                &Smx() { return *Board.Board().Find<SaferMode>(); }
  Emulation::RegisterStore &TxtRegisters() { return Board.Board().Find<Emulation::Silicon::ManagementEngine>()->Txt(); }

  /// The boot up to the TPM's signals, then Then.
  Outcome Run(const std::function<void()> &Then = {}) {
    return Board.Boot([&] {
      EnterWithPolicy();
      Board.Install(TpmInitialized, nullptr);
      Board.Install(TpmInitializedDone, nullptr);
      if (Then) {
        Then();
      }
    });
  }

  std::vector<UINT8> Hob() {
    auto Hobs = Board.GuidHobs(gTxtInfoHobGuid);
    if (Hobs.size() != 1) {
      return {};
    }
    std::vector<UINT8> Whole(sizeof(EFI_HOB_GUID_TYPE), 0);
    Whole.insert(Whole.end(), Hobs[0].begin(), Hobs[0].end());
    return Whole;
  }
  template <class T>
  static T At(const std::vector<UINT8> &Bytes, size_t Offset) {
    T Value{};
    if (Offset + sizeof(T) <= Bytes.size()) {
      std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
    }
    return Value;
  }
  size_t PpiIndex(const EFI_GUID &Guid) {
    for (size_t Index = 0; Index < Board.Ppis().size(); Index++) {
      if (CompareGuid(&Board.Ppis()[Index].Guid, &Guid)) {
        return Index;
      }
    }
    return ~size_t{0};
  }

  TxtPreMemConfig *Txt;
};

TEST_F(TxtTest, WithoutAWakeErrorTheSettingsGoToTheHobAndTheStepEnds) {
  const Outcome End = Run([&] { Board.Install(EndOfPei, nullptr); });
  ASSERT_TRUE(End.Returned) << End.Reason;
  auto Info = Hob();
  ASSERT_EQ(Info.size(), 164U);
  EXPECT_EQ(At<UINT32>(Info, 160), 0x00131800U) << "ACPI base, chipset present, TXT enabled, SMX";
  EXPECT_EQ(At<UINT64>(Info, 56), SaferMode::AcmBase);
  EXPECT_EQ(At<UINT64>(Info, 64), 0x8000U) << "the size from the module's header";
  EXPECT_EQ(At<UINT64>(Info, 48), 0x300000U);
  EXPECT_EQ(At<UINT64>(Info, 88), 0x84U);
  EXPECT_EQ(At<UINT64>(Info, 120), 0x9A000U);
  EXPECT_EQ(At<UINT64>(Info, 40), 0U) << "at End of PEI the memory map's base (not placed yet) replaces the policy's";
  EXPECT_TRUE(Smx().MsrWritten(0x2E6));
  EXPECT_LT(PpiIndex(gTxtDone2PpiGuid), PpiIndex(gTxtDonePpiGuid));
  EXPECT_NE(PpiIndex(gTxtDonePpiGuid), ~size_t{0});
  EXPECT_TRUE(Smx().Launches().empty());
}

TEST_F(TxtTest, AtEndOfPeiTheRangeBaseIsTheMemoryMapsFirstTxtEntry) {
  const Outcome End = Run([&] {
    auto *Data = static_cast<SaDataHob *>(GetFirstGuidHob(&gSaDataHobGuid));
    if (Data == nullptr) {
      auto *Body = static_cast<UINT8 *>(BuildGuidHob(&gSaDataHobGuid, sizeof(SaDataHob) - sizeof(EFI_HOB_GUID_TYPE)));
      ASSERT_NE(Body, nullptr);
      ZeroMem(Body, sizeof(SaDataHob) - sizeof(EFI_HOB_GUID_TYPE));
      Data = reinterpret_cast<SaDataHob *>(Body - sizeof(EFI_HOB_GUID_TYPE));
    }
    Data->TxtRange.Type      = 2; // the first entry is of another kind
    Data->TxtRange.Base      = 0x7E000000;
    Data->SecurityRange.Type = 1;
    Data->SecurityRange.Base = 0x7F400000;
    Board.Install(EndOfPei, nullptr);
  });
  ASSERT_TRUE(End.Returned) << End.Reason;
  EXPECT_EQ(At<UINT64>(Hob(), 40), 0x7F400000U);
}

class WakeErrorTest : public TxtTest {
protected:
  WakeErrorTest() : TxtTest("txt.error-status = 0x40\ntxt.tpm-access = 0x80\n") {}
};

TEST_F(WakeErrorTest, AnEstablishedLaunchWithAWakeErrorRunsTheAcmToClearTheSecrets) {
  const Outcome End = Run();
  ASSERT_FALSE(End.Returned);
  EXPECT_EQ(End.Kind, Emulation::EndKind::Reset);
  ASSERT_EQ(Smx().Launches().size(), 1U);
  EXPECT_EQ(Smx().Launches()[0].Function, 0U);
  EXPECT_EQ(Smx().Launches()[0].Base, SaferMode::AcmBase);
  EXPECT_EQ(Smx().Launches()[0].Size, 0x8000U);
  EXPECT_EQ(TxtRegisters().Get32(0x27C), SaferMode::AcmBase);
  EXPECT_EQ(TxtRegisters().Get32(0x290), 0x9A000U);
  EXPECT_EQ(PpiIndex(gTxtDonePpiGuid), ~size_t{0}) << "the module does not come back";
  // The module cleared the secrets: the next boot goes through.
  EXPECT_TRUE(Run().Returned);
  EXPECT_NE(PpiIndex(gTxtDonePpiGuid), ~size_t{0});
}

/// A wake error that does not count: the TPM is not established, or nothing answers at the TPM, or the firmware TPM
/// says the access register is not to be polled.
class UnestablishedTest : public TxtTest, public ::testing::WithParamInterface<const char *> {
protected:
  UnestablishedTest() : TxtTest(std::string("txt.error-status = 0x40\n") + GetParam()) {}
};

TEST_P(UnestablishedTest, AWakeErrorWithoutAnEstablishedLaunchLaunchesNothing) {
  ASSERT_TRUE(Run().Returned);
  EXPECT_TRUE(Smx().Launches().empty());
  EXPECT_TRUE(Smx().MsrWritten(0x2E6));
  EXPECT_NE(PpiIndex(gTxtDonePpiGuid), ~size_t{0});
}

INSTANTIATE_TEST_SUITE_P(Tpm, UnestablishedTest,
                         ::testing::Values("txt.tpm-access = 0x81\n", "txt.tpm-access = 0xFF\n",
                                           "txt.tpm-access = 0x80\ntxt.ptt-status = 0x70000\n"));

class WakeErrorWithResetTest : public TxtTest {
protected:
  WakeErrorWithResetTest() : TxtTest("txt.error-status = 0x41\ntxt.tpm-access = 0x80\n") {}
};

TEST_F(WakeErrorWithResetTest, AWakeErrorWithTheResetStatusEndsInAGlobalReset) {
  const Outcome End = Run();
  ASSERT_FALSE(End.Returned);
  EXPECT_EQ(End.Kind, Emulation::EndKind::Reset);
  EXPECT_EQ(End.Next, Emulation::ResetKind::Global);
  EXPECT_TRUE(Smx().Launches().empty());
}

TEST_F(WakeErrorTest, AnUnalignedModuleIsRefusedAndTheBootGoesOn) {
  Txt->BiosAcmBase = SaferMode::AcmBase + 0x10;
  ASSERT_TRUE(Run().Returned);
  EXPECT_EQ(At<UINT32>(Hob(), 160) & BIT17, 0U);
  EXPECT_TRUE(Smx().Launches().empty());
  EXPECT_NE(PpiIndex(gTxtDonePpiGuid), ~size_t{0});
}

class RelaunchTest : public TxtTest {
protected:
  RelaunchTest() : TxtTest("txt.error-code = 0xC00040B0\n") {}
};

TEST_F(RelaunchTest, TheErrorCodeThatAsksForItRelaunchesTheAcmWithFunction7) {
  EFI_STATUS    Status = EFI_SUCCESS;
  const Outcome End    = Run([&] { Status = TxtRelaunchAcmIfRequired(); });
  ASSERT_FALSE(End.Returned) << "status " << Status;
  ASSERT_EQ(Smx().Launches().size(), 1U);
  EXPECT_EQ(Smx().Launches()[0].Function, 7U);
}

TEST_F(TxtTest, WithoutTheErrorCodeOrARequestNoRelaunchIsDue) {
  EFI_STATUS Status = EFI_SUCCESS;
  ASSERT_TRUE(Run([&] { Status = TxtRelaunchAcmIfRequired(); }).Returned);
  EXPECT_EQ(Status, EFI_UNSUPPORTED);
  EXPECT_TRUE(Smx().Launches().empty());
}

class NoSmxTest : public TxtTest {
protected:
  NoSmxTest() : TxtTest("cpu.smx = no\n") {}
};

TEST_F(NoSmxTest, AProcessorWithoutSmxStillGetsTheHobAndBothSignals) {
  Txt->BiosAcmBase = 0; // no module on such a platform
  ASSERT_TRUE(Run([&] { Board.Install(EndOfPei, nullptr); }).Returned);
  auto Info = Hob();
  ASSERT_EQ(Info.size(), 164U);
  EXPECT_EQ(At<UINT32>(Info, 160) & (BIT16 | BIT20), 0U);
  EXPECT_EQ(At<UINT64>(Info, 40), 0x7F000000U) << "no End-of-PEI callback was registered";
  EXPECT_NE(PpiIndex(gTxtDone2PpiGuid), ~size_t{0});
  EXPECT_NE(PpiIndex(gTxtDonePpiGuid), ~size_t{0});
}

} // namespace

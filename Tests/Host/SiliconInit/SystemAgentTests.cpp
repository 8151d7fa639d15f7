// The system agent before memory, on the simulated board: base addresses, the three hand-over HOBs, the integrated
// graphics decision and the MMIO size that memory initialisation gets.
#include <ConfigBlockLookup.h>
#include <Guid/CpuSecurityPreMemConfig.h>
#include <Guid/TxtPreMemConfig.h>

#include <cstring>

#include "Emulation/Board/Silicon/HostBridge.h"
#include "SiliconFixture.h"
#include "SystemAgent/SaPreMem.h"

using namespace Qz::Host::Pei;

namespace {

class SystemAgentTest : public SiliconTest {
protected:
  explicit SystemAgentTest(const std::string &Text = "") : SiliconTest(Text) {
    Misc           = &Policy.Table.Add<SaMiscPreMemConfig>(gSaMiscPreMemConfigGuid);
    Misc->MchBar   = 0xFED10000;
    Misc->DmiBar   = 0xFED18000;
    Misc->EpBar    = 0xFED19000;
    Misc->GdxcBar  = 0xFED84000;
    Misc->EdramBar = 0xFED80000;
    Misc->IedSize  = 0x400000;
    Graphics       = &Policy.Table.Add<GraphicsPreMemConfig>(gGraphicsPreMemConfigGuid);
    Graphics->Options =
        static_cast<UINT32>(GraphicsPreMemConfig::IgdMode.Set(0, 1) | GraphicsPreMemConfig::StolenSizeCode.Set(0, 2));
    Graphics->GttMmioBar  = 0xDF123456;
    Graphics->GttSizeCode = 3;
    Graphics->ApertureBar = 0xC0000000;
    Peg                   = &Policy.Table.Add<PegPreMemConfig>(gPegPreMemConfigGuid);
    Security              = &Policy.Table.Add<CpuSecurityPreMemConfig>(gCpuSecurityPreMemConfigGuid);
    Txt                   = &Policy.Table.Add<TxtPreMemConfig>(gTxtPreMemConfigGuid);
  }

  Emulation::Silicon::HostBridge &Bridge() { return *Board.Board().Find<Emulation::Silicon::HostBridge>(); }

  Outcome Run(EFI_BOOT_MODE Mode = BOOT_WITH_FULL_CONFIGURATION) {
    return Board.Boot([&] { EnterWithPolicy(); }, Mode);
  }

  /// A block of the installed policy, as the firmware left it.
  template <class T>
  T *Installed(const EFI_GUID &Guid) {
    return FindConfigBlock<T>(static_cast<ConfigBlockTable *>(Board.Locate(gSiPreMemPolicyPpiGuid)), Guid);
  }

  /// A HOB as later modules see it: offsets count from the start of the HOB, its 24-byte GUID header included.
  std::vector<UINT8> Hob(const EFI_GUID &Guid) {
    auto Hobs = Board.GuidHobs(Guid);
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

  std::vector<UINT32> SaPostCodes() {
    std::vector<UINT32> Codes;
    for (UINT32 Code : Board.PostCodes()) {
      if (Code >= 0xA00 && Code <= 0xA7F) {
        Codes.push_back(Code);
      }
    }
    return Codes;
  }

  SaMiscPreMemConfig      *Misc;
  GraphicsPreMemConfig    *Graphics;
  PegPreMemConfig         *Peg;
  CpuSecurityPreMemConfig *Security;
  TxtPreMemConfig         *Txt;
};

// --- The flow and the base addresses --------------------------------------------------------------------------

TEST_F(SystemAgentTest, TheFlowPlacesEveryWindowAndEndsWithItsLastCode) {
  Outcome End = Run();
  ASSERT_TRUE(End.Returned) << Emulation::Name(End.Kind) << ": " << End.Reason;
  EXPECT_EQ(SaPostCodes(), (std::vector<UINT32>{0xA00, 0xA06, 0xA08, 0xA0A, 0xA1F, 0xA20, 0xA3F, 0xA40, 0xA42, 0xA44,
                                                0xA50, 0xA52, 0xA7F}));
  EXPECT_EQ(Bridge().WindowBase("MCHBAR"), 0xFED10000U);
  EXPECT_EQ(Bridge().WindowBase("DMIBAR"), 0xFED18000U);
  EXPECT_EQ(Bridge().WindowBase("EPBAR"), 0xFED19000U);
  EXPECT_EQ(Bridge().WindowBase("GDXC"), 0xFED84000U);
  EXPECT_EQ(Bridge().WindowBase("EDRAM"), 0U) << "placed only on processors with embedded DRAM";
  EXPECT_EQ(Bridge().Config().Get32(0x4C) | Bridge().Config().Get32(0x6C) | Bridge().Config().Get32(0x44), 0U);
  EXPECT_EQ(Bridge().DmiBar().Get32(0xD64), 0x02050100U);
  EXPECT_EQ(Bridge().DmiBar().Get32(0xD68), 0x02050100U);
  EXPECT_EQ(Bridge().MchBarAgent().Get32(0x0008), 0x800000F8U);
  EXPECT_EQ(Bridge().MchBarAgent().Get32(0x101C), 0x400000U);
}

class EdramTest : public SystemAgentTest {
protected:
  EdramTest() : SystemAgentTest("cpu.platform-info = 0x0200000008000000\n") {}
};

TEST_F(EdramTest, AProcessorWithEmbeddedDramGetsItsWindowToo) {
  ASSERT_TRUE(Run().Returned);
  EXPECT_EQ(Bridge().WindowBase("EDRAM"), 0xFED80000U);
  EXPECT_EQ(Bridge().MchBarBases().Get32(0x0C), 0U);
  EXPECT_EQ(Bridge().IgdRegisters().Get32(0xD00), 0xC0000000U) << "bit 27 of the platform information";
}

class PegCapableTest : public SystemAgentTest {
protected:
  PegCapableTest() : SystemAgentTest("cpu.signature = 0x906E9\nsa.host-bridge = 0x5910\n") {}
};

TEST_F(PegCapableTest, AProcessorWithGraphicsPortsTrainsTheLinkAndThePorts) {
  const Outcome End = Run();
  ASSERT_TRUE(End.Returned) << Emulation::Name(End.Kind) << ": " << End.Reason;
  EXPECT_EQ(SaPostCodes(), (std::vector<UINT32>{0xA00, 0xA06, 0xA08, 0xA0A, 0xA10, 0xA1F, 0xA20, 0xA30, 0xA40, 0xA42,
                                                0xA44, 0xA50, 0xA52, 0xA7F}));
}

TEST_F(SystemAgentTest, WithoutItsOwnBlockTheFlowStillRunsAndTouchesNoWindow) {
  Policy.Table = PolicyTable();
  Policy       = SiliconPolicy();
  Outcome End  = Run();
  ASSERT_TRUE(End.Returned) << Emulation::Name(End.Kind) << ": " << End.Reason;
  EXPECT_EQ(SaPostCodes().back(), 0xA7FU);
  EXPECT_EQ(Bridge().WindowBase("DMIBAR"), 0U);
  EXPECT_EQ(Hob(gSaDataHobGuid).size() >= 126, true);
}

// --- The hand-over HOBs ---------------------------------------------------------------------------------------

TEST_F(SystemAgentTest, TheHobsHaveTheirLayoutsAndThePolicyValues) {
  Misc->SaDataOption        = 0x5A;
  Misc->SaDataWord98        = 0x1234;
  Misc->SaDataWord100       = 0xBEEF;
  Misc->IgdSubsystemId      = 0x0100;
  Security->Options         = static_cast<UINT32>(CpuSecurityPreMemConfig::TxtEnabled.Mask() |
                                          CpuSecurityPreMemConfig::SecurityRangeEnabled.Mask());
  Security->SecurityRangeKb = 3072;
  Txt->TxtMemorySize        = 0x300000;
  // Port 0 copies everything, port 1 (mode 2) only its bytes, port 2 (mode 0) only its mode.
  for (UINTN Port = 0; Port < 3; Port++) {
    PegPortPreMemConfig &Entry = Peg->Ports[Port];
    Entry.Mode                 = static_cast<UINT8>(Port == 0 ? 1 : Port == 1 ? 2 : 0);
    Entry.Byte0                = static_cast<UINT8>(0x10 + Port);
    Entry.Byte1                = static_cast<UINT8>(0x20 + Port);
    Entry.Byte8                = static_cast<UINT8>(0x30 + Port);
    Entry.Byte9                = static_cast<UINT8>(0x40 + Port);
    Entry.Dword4               = 0x11111111 * static_cast<UINT32>(Port + 1);
    Entry.Dword12              = 0x01020304;
    Entry.Dword16              = 0x0A0B0C0D;
    Peg->PortBytes66[Port]     = static_cast<UINT8>(0x60 + Port);
  }
  Peg->Byte64 = 0x64;
  Peg->Byte65 = 0x65;
  ASSERT_TRUE(Run().Returned);

  auto MiscHob = Hob(gSaMiscHobGuid);
  ASSERT_GE(MiscHob.size(), 32U);
  EXPECT_EQ(At<UINT32>(MiscHob, 24), 0x400000U);
  EXPECT_EQ(At<UINT32>(MiscHob, 28), 0U);
  EXPECT_GE(Hob(gSaConfigHobGuid).size(), 56U);

  auto Data = Hob(gSaDataHobGuid);
  ASSERT_GE(Data.size(), 126U);
  EXPECT_EQ(At<UINT16>(Data, 24), 0x0301) << "type 1, TXT range of 3 MB";
  EXPECT_EQ(At<UINT16>(Data, 32), 0x0402) << "type 2, 3072 KB of security range rounds to 4 MB";
  EXPECT_EQ(At<UINT32>(Data, 26) | At<UINT32>(Data, 34), 0U) << "the bases are the memory map's";
  EXPECT_EQ(At<UINT32>(Data, 41), 0x5AU);
  EXPECT_EQ(At<UINT16>(Data, 45), 0x6564);
  const std::vector<UINT8> Port0(Data.begin() + 47, Data.begin() + 64);
  EXPECT_EQ(Port0, (std::vector<UINT8>{1, 0x10, 0x11, 0x11, 0x11, 0x11, 0x20, 0x30, 0x04, 0x03, 0x02, 0x01, 0x40, 0x0D,
                                       0x0C, 0x0B, 0x0A}));
  const std::vector<UINT8> Port1(Data.begin() + 64, Data.begin() + 81);
  EXPECT_EQ(Port1, (std::vector<UINT8>{2, 0x11, 0, 0, 0, 0, 0x21, 0x31, 0, 0, 0, 0, 0x41, 0, 0, 0, 0}));
  const std::vector<UINT8> Port2(Data.begin() + 81, Data.begin() + 98);
  EXPECT_EQ(Port2, std::vector<UINT8>(17, 0));
  EXPECT_EQ(At<UINT16>(Data, 98), 0x1234);
  EXPECT_EQ(At<UINT16>(Data, 100), 0xBEEF);
  EXPECT_EQ((std::vector<UINT8>(Data.begin() + 102, Data.begin() + 105)), (std::vector<UINT8>{0x60, 0x61, 0}));
  EXPECT_EQ(Bridge().IgdConfig().Get16(0x2E), 0x0100);
}

TEST(SystemAgentRanges, SecurityRangeSizesRoundUpToAnEvenMegabyteCount) {
  struct Case {
    UINT16 Kb;
    UINT32 Options;
    UINT8  Mb;
  };
  constexpr UINT32 On = 1, Off = 1 | 8;
  for (Case Each : {Case{3072, On, 4}, Case{2560, On, 4}, Case{1024, On, 2}, Case{1536, On, 4}, Case{0, On, 2},
                    Case{3072, Off, 0}, Case{3072, 0, 0}}) {
    CpuSecurityPreMemConfig Security{};
    Security.SecurityRangeKb = Each.Kb;
    Security.Options         = Each.Options;
    EXPECT_EQ(Silicon::SystemAgent::SecurityRangeSizeMb(&Security), Each.Mb) << Each.Kb << " KB";
  }
  EXPECT_EQ(Silicon::SystemAgent::SecurityRangeSizeMb(nullptr), 0);
}

// --- The MMIO size --------------------------------------------------------------------------------------------

TEST(SystemAgentMmio, TheSizeFollowsTheTotalAndTheAdjustment) {
  struct Case {
    UINT64 Total;
    UINT16 Adjustment;
    UINT16 Mb;
  };
  for (Case Each :
       {Case{0, 0, 1152}, Case{0x0FFFFFFF, 0, 1152}, Case{0x10000000, 0, 1408}, Case{0x20000000, 0, 1664},
        Case{0x30000000, 0, 1920}, Case{0x40000000, 0, 2176}, Case{0x1'00000000, 0, 2176}, Case{0, 0xFC00, 128},
        Case{0, static_cast<UINT16>(-1152), 1024}, Case{0x40000000, 1665, 1024}, Case{0x40000000, 1664, 3840}}) {
    EXPECT_EQ(Silicon::SystemAgent::MmioSizeMb(Each.Total, Each.Adjustment), Each.Mb)
        << std::hex << Each.Total << " " << Each.Adjustment;
  }
}

// --- Integrated graphics --------------------------------------------------------------------------------------

TEST_F(SystemAgentTest, AnEnabledDeviceGetsItsSizesAndItsTemporaryBarsAreClosedAgain) {
  ASSERT_TRUE(Run().Returned);
  EXPECT_EQ(Bridge().Config().Get16(0x50), 0x02C0);
  EXPECT_TRUE(Bridge().Config().Test(0x54, 4));
  EXPECT_EQ(Bridge().IgdConfig().Get32(0x10) & ~0xFU, 0U);
  EXPECT_EQ(Bridge().IgdConfig().Get32(0x18) & ~0xFU, 0U);
  EXPECT_EQ(Bridge().IgdConfig().Get16(0x04) & 6, 0);
  EXPECT_EQ(Bridge().IgdRegisters().Get32(0x12482C), 0xB40100U);
  EXPECT_EQ(Bridge().IgdRegisters().Get32(0x1300B4), 0xB40001U);
  EXPECT_EQ(Bridge().IgdRegisters().Get32(0xD00), 0x80000000U);
  // 16 MB of registers and a 256 MB aperture.
  EXPECT_EQ(Installed<SaMiscPreMemConfig>(gSaMiscPreMemConfigGuid)->MmioSizeMb, 1408);
  auto *Graphics = Installed<GraphicsPreMemConfig>(gGraphicsPreMemConfigGuid);
  EXPECT_EQ(GraphicsPreMemConfig::StolenSizeCode.Get(Graphics->Options), 2U);
}

TEST_F(SystemAgentTest, ADisabledDeviceVanishesAndGetsNoMemory) {
  Graphics->Options = static_cast<UINT32>(GraphicsPreMemConfig::StolenSizeCode.Set(0, 2) |
                                          GraphicsPreMemConfig::Register62Value.Set(0, 0x25));
  ASSERT_TRUE(Run().Returned);
  EXPECT_EQ(Bridge().Config().Get16(0x50), 0x0002);
  EXPECT_FALSE(Bridge().Config().Test(0x54, 4));
  EXPECT_EQ(Board.Lines().ReadPci({0, 2, 0}, 0, 2), 0xFFFFU);
  auto *Graphics = Installed<GraphicsPreMemConfig>(gGraphicsPreMemConfigGuid);
  EXPECT_EQ(GraphicsPreMemConfig::StolenSizeCode.Get(Graphics->Options), 0U);
  EXPECT_EQ(Graphics->GttSizeCode, 0);
  EXPECT_EQ(Installed<SaMiscPreMemConfig>(gSaMiscPreMemConfigGuid)->MmioSizeMb, 1152);
}

TEST_F(SystemAgentTest, ThePanelPowerFixUpIsLeftAloneOnResume) {
  Graphics->Options |= static_cast<UINT32>(GraphicsPreMemConfig::PanelPowerFixup.Mask());
  ASSERT_TRUE(Run().Returned);
  EXPECT_TRUE(Bridge().IgdRegisters().Test(0xC7204, 3));
  ASSERT_TRUE(Run(BOOT_ON_S3_RESUME).Returned);
  EXPECT_FALSE(Bridge().IgdRegisters().Test(0xC7204, 3));
}

class NoIgdTest : public SystemAgentTest {
protected:
  NoIgdTest() : SystemAgentTest("sa.igd = no\n") {}
};

TEST_F(NoIgdTest, AMissingDeviceIsTreatedAsDisabled) {
  ASSERT_TRUE(Run().Returned);
  EXPECT_EQ(Bridge().Config().Get16(0x50), 0x0002);
  EXPECT_FALSE(Bridge().Config().Test(0x54, 4));
  auto *Graphics = Installed<GraphicsPreMemConfig>(gGraphicsPreMemConfigGuid);
  EXPECT_EQ(GraphicsPreMemConfig::StolenSizeCode.Get(Graphics->Options), 0U);
  EXPECT_EQ(Installed<SaMiscPreMemConfig>(gSaMiscPreMemConfigGuid)->MmioSizeMb, 1152);
}

TEST(SystemAgentData, WithoutItsHobOnlyTheSubsystemIdentifierIsUpdated) {
  Platform Board;
  Outcome  End = Board.Boot([&] {
    SaMiscPreMemConfig Misc{};
    Misc.IgdSubsystemId = 0x8001;
    EXPECT_EQ(UpdateSaDataHob(nullptr, Misc), EFI_NOT_FOUND);
    EXPECT_EQ(Board.Lines().ReadPci({0, 2, 0}, 0x2E, 2), 0x8001U);
    EXPECT_TRUE(Board.GuidHobs(gSaDataHobGuid).empty());
  });
  EXPECT_TRUE(End.Returned) << End.Reason;
}

TEST_F(SystemAgentTest, AGivenMmioSizeIsKept) {
  Misc->MmioSizeMb = 2048;
  ASSERT_TRUE(Run().Returned);
  EXPECT_EQ(Installed<SaMiscPreMemConfig>(gSaMiscPreMemConfigGuid)->MmioSizeMb, 2048);
}

TEST(SystemAgentGraphics, AnExternalPrimaryDisplayDisablesTheAutomaticModes) {
  // Mode 2 with a display found and a fixed primary choice: disabled. The same with mode 1: enabled.
  struct Case {
    UINT32 Mode;
    UINT8  Found;
    UINT32 Primary;
    bool   Enabled;
  };
  for (Case Each :
       {Case{2, 1, 1, false}, Case{1, 1, 1, true}, Case{2, 1, 0, true}, Case{2, 0, 1, true}, Case{0, 0, 0, false}}) {
    Platform Board;
    Outcome  End = Board.Boot([&] {
      GraphicsPreMemConfig Graphics{};
      Graphics.Options     = static_cast<UINT32>(GraphicsPreMemConfig::IgdMode.Set(0, Each.Mode) |
                                             GraphicsPreMemConfig::PrimaryDisplay.Set(0, Each.Primary) |
                                             GraphicsPreMemConfig::StolenSizeCode.Set(0, 5));
      Graphics.GttMmioBar  = 0xDF000000;
      Graphics.ApertureBar = 0xC0000000;
      UINT64 Mmio          = 0;
      GraphicsPreMemInit(Graphics, Each.Found, &Mmio);
      EXPECT_EQ(Mmio, Each.Enabled ? 0x11000000U : 0U) << Each.Mode << Each.Found << Each.Primary;
      EXPECT_EQ(GraphicsPreMemConfig::StolenSizeCode.Get(Graphics.Options), Each.Enabled ? 5U : 0U);
      // The graphics control's primary bit: set only for a fixed choice with a display found.
      const UINT16 Control = static_cast<UINT16>(Board.Lines().ReadPci({0, 0, 0}, 0x50, 2));
      EXPECT_EQ((Control & 2) != 0, !Each.Enabled || (Each.Primary != 0 && Each.Found != 0));
    });
    EXPECT_TRUE(End.Returned) << End.Reason;
  }
}

} // namespace

// The graphics ports on the simulated board: training, equalisation, the preset search and its saved results,
// recovery, power-down and the HOBs that later phases read. The board hides each lane's best preset; the tests
// look at the links and presets the board ends with, not at the registers the code wrote.
#include <ConfigBlockLookup.h>
#include <Guid/DmiPegPreMemConfig.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Emulation/Board/Silicon/DmiLink.h"
#include "Emulation/Board/Silicon/GraphicsPorts.h"
#include "Emulation/Board/Silicon/HostBridge.h"
#include "Emulation/Board/Silicon/PciTree.h"
#include "Peg/Gen3Equalization.h"
#include "Peg/PegPorts.h"
#include "SiliconFixture.h"
#include "SystemAgent/SaPreMem.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

using namespace Qz::Host::Pei;
using Emulation::Silicon::GraphicsPorts;

namespace {

/// A desktop processor with graphics ports, an H-series PCH and a Gen3 x16 card in the first slot.
constexpr const char *PegBoard = "cpu.signature = 0x906E9\n"
                                 "sa.host-bridge = 0x5910\n"
                                 "pch.lpc-device = 0xA145\n"
                                 "peg.ports = yes\n"
                                 "peg.slot-reset = 0xAF 0x428\n"
                                 "device.gpu.id = 0x1B8110DE\n"
                                 "device.gpu.link = 3 16\n"
                                 "device.gpu.bars = 0x1000000 0x10000000 64\n";

// Must name the same pad as peg.slot-reset in PegBoard above, since the board counts slot reset
// pulses on that pad.
constexpr UINT32 SlotResetPad = 0x01000005; // H-series group 0, pad 5: community 0xAF, register 0x428

// Common fixture. It appends a subclass's board text to PegBoard and fills the policy in the
// constructor. A test then adjusts the policy through Misc, Graphics and Dmi, calls Run, and reads
// the board. Policy changes must come before the Run they are meant for.
class PegTest : public SiliconTest {
protected:
  // The default text puts the card into the first slot. A subclass that passes its own text
  // replaces that default, so it has to name its slots itself, as NarrowCardTest does.
  explicit PegTest(const std::string &Text = "slot.peg0 = gpu\n") : SiliconTest(std::string(PegBoard) + Text) {
    Misc                  = &Policy.Table.Add<SaMiscPreMemConfig>(gSaMiscPreMemConfigGuid);
    Misc->MchBar          = 0xFED10000;
    Misc->DmiBar          = 0xFED18000;
    Misc->EpBar           = 0xFED19000;
    Misc->GdxcBar         = 0xFED84000;
    Misc->EdramBar        = 0xFED80000;
    // A plain assignment, so SkipDisplayScan is the one option set here. ScanTest later overwrites
    // the word to turn the display scan on.
    Misc->Options         = static_cast<UINT32>(SaMiscPreMemConfig::SkipDisplayScan.Mask());
    Graphics              = &Policy.Table.Add<GraphicsPreMemConfig>(gGraphicsPreMemConfigGuid);
    // Unlike the two blocks added above, this one is looked up, so it has to be in the policy
    // before this constructor body runs.
    Dmi                   = static_cast<DmiPegPreMemConfig *>(Policy.FindBlock(gDmiPegPreMemConfigGuid));
    Dmi->SearchDwellUs    = 50;
    Dmi->SearchThreshold  = 20;
    Dmi->SearchDwell2Us   = 50;
    Dmi->SearchThreshold2 = 20;
    Dmi->SlotResetGpio    = SlotResetPad;
    Dmi->SlotResetLevel   = 1;
    // Each lane starts with endpoint preset 7. That is the preset behind the coefficients 6, 44
    // and 13 expected when the policy's values are loaded, so a change here changes those numbers
    // too.
    SetMem(Dmi->PegEndpointPreset, sizeof(Dmi->PegEndpointPreset), 7);
    SetPort(0, 2, 0, 1, 0);
    SetPort(1, 2, 0, 1, 0);
    SetPort(2, 2, 0, 1, 0);
  }

  /// Enable setting, speed, equalisation setting and mode of a port.
  VOID SetPort(UINT8 Port, UINT8 Enable, UINT8 Speed, UINT8 EqSetting, UINT8 Mode) {
    // Enable and speed are fields of DmiOptions, equalisation setting and mode are fields of
    // PegOptions. Each Set replaces one field and keeps the rest, so options a test has already
    // switched on survive. In these tests speed 0 leaves the hardware's own speed and 2 limits the
    // port to Gen2; mode 2 asks for the preset search and mode 3 uses the policy's presets.
    Dmi->DmiOptions = DmiPegPreMemConfig::PortEnable(Port).Set(Dmi->DmiOptions, Enable);
    Dmi->DmiOptions = DmiPegPreMemConfig::PortSpeed(Port).Set(Dmi->DmiOptions, Speed);
    Dmi->PegOptions = DmiPegPreMemConfig::PortEqSetting(Port).Set(Dmi->PegOptions, EqSetting);
    Dmi->PegOptions = DmiPegPreMemConfig::PortEqMode(Port).Set(Dmi->PegOptions, Mode);
  }

  GraphicsPorts                  &Ports() { return *Board.Board().Find<GraphicsPorts>(); }
  Emulation::Silicon::HostBridge &Bridge() { return *Board.Board().Find<Emulation::Silicon::HostBridge>(); }

  // Boots the board once with the policy as it stands and may be called again in the same test.
  // Tests with two boots rely on WindowEverOpened and SlotResetPulses describing the latest boot
  // alone. EXPECT is used because an ASSERT cannot stand in a function that returns a value.
  Outcome Run(EFI_BOOT_MODE Mode = BOOT_WITH_FULL_CONFIGURATION) {
    Outcome End = Board.Boot([&] { EnterWithPolicy(); }, Mode);
    EXPECT_TRUE(End.Returned) << Emulation::Name(End.Kind) << ": " << End.Reason;
    return End;
  }

  // Returns the HOB with offsets counted from the start of its header. The header takes 24 bytes,
  // so index 24 is the first data byte and a size of 56 means 32 bytes of data.
  std::vector<UINT8> Hob(const EFI_GUID &Guid) {
    auto Hobs = Board.GuidHobs(Guid);
    // No HOB and a duplicate HOB both give an empty vector, so a test that checks the size first
    // fails cleanly in either case.
    if (Hobs.size() != 1) {
      return {};
    }
    // The header bytes are zeros that only keep the offsets right; they are not the real header
    // and must not be tested.
    std::vector<UINT8> Whole(sizeof(EFI_HOB_GUID_TYPE), 0);
    Whole.insert(Whole.end(), Hobs[0].begin(), Hobs[0].end());
    return Whole;
  }

  // BIT3, BIT2 and BIT1 stand for ports 0, 1 and 2, and BIT14 for the window device the search
  // uses. A cleared bit hides the device.
  UINT32                DeviceEnable() { return Bridge().Config().Get32(0x54); }
  // Takes the offset as counted from MCHBAR, while the agent's own registers start at 0x6000:
  // Mch(0x7400) reads agent offset 0x1400. An offset below 0x6000 would wrap around.
  UINT32                Mch(UINT32 Offset) { return Bridge().MchBarAgent().Get32(Offset - 0x6000); }
  bool                  PortsGoneReported() { return (Ports().PortsGone() & BIT3) != 0; }
  UINT32                PortRegister(unsigned Port, UINT32 Offset) { return Ports().PortConfig(Port).Get32(Offset); }
  // A bundle is two lanes, so bundle 7 is lanes 14 and 15 with its register at 0x91C + 0xE0 =
  // 0x9FC. The registers of all eight bundles sit in port 0's configuration space, even for lanes
  // that belong to port 1 or 2.
  bool                  Gated(unsigned Bundle) { return (PortRegister(0, 0x91C + 32 * Bundle) & BIT31) != 0; }
  // Presets the board ended with for Count lanes from First, by lane number across the ports:
  // Presets(8, 8) is port 1 on a board split into two x8 ports.
  std::vector<unsigned> Presets(unsigned First, unsigned Count) {
    std::vector<unsigned> Found;
    for (unsigned Lane = First; Lane < First + Count; Lane++) {
      Found.push_back(Ports().LanePreset(Lane));
    }
    return Found;
  }

  SaMiscPreMemConfig   *Misc;
  GraphicsPreMemConfig *Graphics;
  DmiPegPreMemConfig   *Dmi;
};

// --- Training with the policy's coefficients ------------------------------------------------------------------

class PolicyCoefficientsTest : public PegTest {};

// Mode 3 together with LoadLanePresets uses the presets from the policy and does no search, hence
// the closed window and the zero in byte 52.
TEST_F(PolicyCoefficientsTest, AGen3CardTrainsAtFullWidthWithThePolicyCoefficientsOnEveryLane) {
  SetPort(0, 2, 0, 1, 3);
  Dmi->PegOptions |= static_cast<UINT32>(DmiPegPreMemConfig::LoadLanePresets.Mask());
  Run();
  EXPECT_EQ(Ports().Speed(0), 3U);
  EXPECT_EQ(Ports().Width(0), 16U);
  for (unsigned Lane = 0; Lane < 16; Lane++) {
    const UINT32 Word = Ports().LaneCoefficients(Lane);
    // The lane word holds the post-cursor in bits 0 to 5, the pre-cursor in bits 6 to 11 and the
    // cursor in bits 12 to 17. The expression regroups them into one byte each, so a single
    // comparison covers the three values.
    EXPECT_EQ((Word >> 6 & 0x3F) | (Word >> 12 & 0x3F) << 8 | (Word & 0x3F) << 16, 6U | 44U << 8 | 13U << 16)
        << "lane " << Lane << " latched pre-cursor 6, cursor 44, post-cursor 13";
  }
  // Worked out: 13 | 6 << 6 | 44 << 12 gives 0x2C18D, and bit 18, which the regrouping above
  // leaves out, makes it 0x6C18D.
  EXPECT_EQ(Ports().LaneCoefficients(0), 0x6C18DU);
  auto Config = Hob(gSaConfigHobGuid);
  ASSERT_EQ(Config.size(), 56U);
  EXPECT_EQ(Config[52], 0) << "no port searches";
  // Byte 53 has a bit set for a port without a link, and the bits above the three ports stay set
  // as well. Port 0 alone clears bit 0 and gives 0xFE; ports 0 and 1 give 0xFC, port 1 alone 0xFD
  // and no link 0xFF.
  EXPECT_EQ(Config[53], 0xFE) << "only port 0 has a link";
  EXPECT_NE(DeviceEnable() & BIT3, 0U);
  EXPECT_EQ(Mch(0x7400), 0U) << "with ports 1 and 2 gone the PHY constants stay";
  EXPECT_FALSE(Ports().WindowEverOpened());
  // The flow's last progress code. The fault tests check it too, to show that the flow ran to its
  // end.
  EXPECT_EQ(Board.PostCodes().back(), 0xA7FU);
}

// --- Bifurcation and power-down -------------------------------------------------------------------------------

class SplitTest : public PegTest {
protected:
  // Strap 0 splits the sixteen lanes into x8, x4 and x4: port 0 has lanes 0 to 7, port 1 lanes 8
  // to 11 and port 2 lanes 12 to 15. The third slot stays empty.
  SplitTest() : PegTest("peg.strap = 0\nslot.peg0 = gpu\nslot.peg1 = gpu\n") {}
};

TEST_F(SplitTest, TwoCardsOnAThreeWaySplitPowerDownOnlyTheEmptyPort) {
  Run();
  EXPECT_EQ(Ports().Width(0), 8U);
  EXPECT_EQ(Ports().Width(1), 4U);
  EXPECT_EQ(DeviceEnable() & (BIT3 | BIT2 | BIT1), BIT3 | BIT2);
  // Lanes 12 to 15 of the empty port 2 are bundles 6 and 7. Bundles 0, 4 and 5 belong to ports
  // with a card and must stay powered.
  EXPECT_TRUE(Gated(6) && Gated(7));
  EXPECT_FALSE(Gated(0) || Gated(4) || Gated(5));
  // Port 1 survives here, so the PHY constants are written; with port 0 alone the same register
  // reads 0.
  EXPECT_EQ(Mch(0x7400), 0x08241051U);
  EXPECT_EQ(Mch(0x7410), 0x758U);
  EXPECT_EQ(Mch(0x746C), 0x48AU);
  EXPECT_EQ(Hob(gSaConfigHobGuid)[53], 0xFC);
}

class NoCardTest : public PegTest {
protected:
  NoCardTest() : PegTest("peg.strap = 0\n") {}
};

// With no link anywhere port 0 may lose its device bit as well, unlike the case where a later port
// still has a card.
TEST_F(NoCardTest, WithoutCardsEveryPortGoesAndTheProcessorIsToldSo) {
  Run();
  EXPECT_EQ(DeviceEnable() & (BIT3 | BIT2 | BIT1), 0U);
  EXPECT_TRUE(PortsGoneReported());
  EXPECT_EQ(Hob(gSaConfigHobGuid)[53], 0xFF);
}

class SecondPortOnlyTest : public PegTest {
protected:
  SecondPortOnlyTest() : PegTest("peg.strap = 2\nslot.peg1 = gpu\n") {}
};

// Ports 0 to 2 are functions of one PCI device, and enumeration finds the later functions through
// function 0. Hiding port 0 would therefore lose port 1's card, so its link is disabled and its
// lanes are gated while the device stays visible.
TEST_F(SecondPortOnlyTest, AnEmptyFirstPortIsDisabledAndGatedButKeepsItsDevice) {
  Run();
  EXPECT_EQ(Ports().Speed(1), 3U);
  EXPECT_EQ(Ports().Width(1), 8U);
  EXPECT_NE(PortRegister(0, 0xB0) & BIT4, 0U) << "port 0's link is disabled";
  // Strap 2 gives two x8 ports, so port 0's lanes 0 to 7 are bundles 0 to 3 and bundle 4 is the
  // first of port 1.
  EXPECT_TRUE(Gated(0) && Gated(1) && Gated(2) && Gated(3));
  EXPECT_FALSE(Gated(4));
  EXPECT_NE(DeviceEnable() & BIT3, 0U);
  EXPECT_FALSE(PortsGoneReported());
  EXPECT_EQ(Hob(gSaConfigHobGuid)[53], 0xFD);
}

class NarrowCardTest : public PegTest {
protected:
  NarrowCardTest() : PegTest("slot.peg0 = small\ndevice.small.link = 3 4\n") {}
};

TEST_F(NarrowCardTest, AnX4CardLeavesTheUpperTwelveLanesPoweredDown) {
  // Gating the unused lanes of a port that does have a link is a separate option for each port and
  // has to be switched on here.
  Dmi->PegOptions |= static_cast<UINT32>(DmiPegPreMemConfig::PortIdleLanePowerDown(0).Mask());
  Run();
  EXPECT_EQ(Ports().Width(0), 4U);
  EXPECT_FALSE(Gated(0) || Gated(1));
  // The x4 card occupies lanes 0 to 3, which are bundles 0 and 1; the remaining twelve lanes are
  // bundles 2 to 7.
  for (unsigned Bundle = 2; Bundle < 8; Bundle++) {
    EXPECT_TRUE(Gated(Bundle)) << Bundle;
  }
  EXPECT_EQ(Hob(gSaDataHobGuid)[120], 0xFF);
}

class MissingMiddlePortTest : public PegTest {
protected:
  MissingMiddlePortTest() : PegTest("peg.strap = 0\nslot.peg2 = narrow\ndevice.narrow.link = 3 2\n") {}
};

// Guards against numbering ports by the functions that answer. Port 2 owns lanes 12 to 15 and its
// x2 card uses 12 and 13, so bundle 7 is idle. If port 2 were taken for the second port, with
// lanes 8 to 11, bundle 5 would be gated instead.
TEST_F(MissingMiddlePortTest, ThePortAfterAnAbsentFunctionKeepsItsOwnLanes) {
  Dmi->PegOptions |= static_cast<UINT32>(DmiPegPreMemConfig::PortIdleLanePowerDown(2).Mask());
  // Boots directly instead of through Run because the function has to be hidden inside the boot,
  // before the code under test looks for the ports.
  Outcome End = Board.Boot(
      [&] {
        PciExpressAnd32(PCI_EXPRESS_LIB_ADDRESS(0, 0, 0, 0x54), ~static_cast<UINT32>(BIT2)); // hides D1 F1
        EnterWithPolicy();
      },
      BOOT_WITH_FULL_CONFIGURATION);
  ASSERT_TRUE(End.Returned) << End.Reason;
  EXPECT_EQ(Ports().Width(2), 2U);
  EXPECT_TRUE(Gated(7)) << "lanes 14 and 15 idle";
  EXPECT_FALSE(Gated(5) || Gated(6)) << "lanes 10 to 13 are not the port's idle lanes";
}

// --- The preset search ----------------------------------------------------------------------------------------

class SearchTest : public PegTest {
protected:
  // One optimum for each lane, from lane 0 upwards. The value 15 on lane 0 means that no preset is
  // better than another there.
  explicit SearchTest(const std::string &Text = "slot.peg0 = gpu\n"
                                                "peg.lane-optima = 15 3 8 3 8 3 8 3 8 3 8 3 8 3 8 3\n")
      : PegTest(Text) {
    SetPort(0, 2, 0, 1, 2);
  }
};

// Three boots in a row: a search that leaves a record, a boot that reuses the record, and a boot
// that searches although the record is valid.
TEST_F(SearchTest, EachLaneEndsWithItsBestCandidateAndTheResultIsKeptForTheNextBoot) {
  Run();
  const std::vector<unsigned> Expected{7, 3, 8, 3, 8, 3, 8, 3, 8, 3, 8, 3, 8, 3, 8, 3};
  EXPECT_EQ(Presets(0, 16), Expected) << "lane 0 does as well with any preset and keeps the first candidate";
  EXPECT_EQ(Ports().Speed(0), 3U);
  EXPECT_EQ(Ports().Width(0), 16U);
  auto Config = Hob(gSaConfigHobGuid);
  ASSERT_EQ(Config.size(), 56U);
  // Layout of the kept record, counted from the HOB's data at index 24: the card's ID in bytes 0
  // to 3, sixteen lane presets in bytes 12 to 27 and the searched flag in byte 28. In the HOB
  // these are indexes 24, 36 to 51 and 52.
  EXPECT_EQ((std::vector<unsigned>(Config.begin() + 36, Config.begin() + 52)), Expected);
  UINT32 Id = 0;
  std::memcpy(&Id, &Config[24], 4);
  EXPECT_EQ(Id, 0x1B8110DEU);
  EXPECT_EQ(Config[52], 1);
  EXPECT_TRUE(Ports().WindowEverOpened());
  EXPECT_EQ(DeviceEnable() & BIT14, 0U) << "the window device is gone again";
  // Margining left on would disturb the link after the search, so the enable bit is checked lane
  // by lane. The registers are 16 bytes apart in port 0's space, with lane 15 at 0xAF0.
  for (unsigned Lane = 0; Lane < 16; Lane++) {
    EXPECT_EQ(PortRegister(0, 0xA00 + 16 * Lane) & BIT10, 0U) << "lane " << Lane << " margining is off";
  }
  EXPECT_EQ(Hob(gSaMiscHobGuid)[28], 0) << "no link needed a slot reset";

  // The next boot hands the kept bytes back: no search, no slot reset, the same presets.
  auto *Saved = static_cast<UINT8 *>(AllocatePool(32));
  std::memcpy(Saved, &Config[24], 32);
  // The policy carries the record as a 32-bit address, so the buffer must lie below 4 GB. It also
  // has to stay allocated until the last Run that reads it.
  Dmi->SavedPegData = static_cast<UINT32>(reinterpret_cast<UINTN>(Saved));
  Run();
  EXPECT_EQ(Presets(0, 16), Expected);
  EXPECT_FALSE(Ports().WindowEverOpened());
  EXPECT_EQ(Ports().SlotResetPulses(), 0U);

  // Forcing the search brings it back.
  Dmi->PegOptions |= static_cast<UINT32>(DmiPegPreMemConfig::SearchForced.Mask());
  Run();
  EXPECT_TRUE(Ports().WindowEverOpened());
  EXPECT_EQ(Presets(0, 16), Expected);
  FreePool(Saved);
}

// The record is valid except for its card ID. If it were used anyway, lanes 1 and 2 would end with
// preset 5 instead of their optima 3 and 8.
TEST_F(SearchTest, ANewCardIsSearchedAgain) {
  std::vector<UINT8> Kept(32, 5);
  UINT32             Other = 0x12345678;
  std::memcpy(Kept.data(), &Other, 4);
  // Byte 28 marks the record as the result of a search, so the different ID is what makes it
  // unusable.
  Kept[28]    = 1;
  auto *Saved = static_cast<UINT8 *>(AllocatePool(32));
  std::memcpy(Saved, Kept.data(), 32);
  Dmi->SavedPegData = static_cast<UINT32>(reinterpret_cast<UINTN>(Saved));
  Run();
  EXPECT_TRUE(Ports().WindowEverOpened());
  EXPECT_EQ(Presets(1, 2), (std::vector<unsigned>{3, 8}));
  FreePool(Saved);
}

class RetrainAnswerTest : public SearchTest {
protected:
  RetrainAnswerTest()
      : SearchTest("slot.peg0 = gpu\npeg.lane-optima = 15 3 8 3 8 3 8 3 8 3 8 3 8 3 8 3\n"
                   "me.status2 = 0x110\n") {} // memory init done, retrain required
};

// The record comes from the first boot with the same card, so it would be reused if the engine's
// status did not ask for a retrain.
TEST_F(RetrainAnswerTest, TheEnginesRetrainAnswerBringsTheSearchBackDespiteKeptResults) {
  Run();
  auto Config = Hob(gSaConfigHobGuid);
  ASSERT_EQ(Config.size(), 56U);
  auto *Saved = static_cast<UINT8 *>(AllocatePool(32));
  std::memcpy(Saved, &Config[24], 32);
  Dmi->SavedPegData = static_cast<UINT32>(reinterpret_cast<UINTN>(Saved));
  Run();
  EXPECT_TRUE(Ports().WindowEverOpened()) << "same card, but the engine asks for a retrain";
  EXPECT_EQ(Presets(1, 2), (std::vector<unsigned>{3, 8}));
  FreePool(Saved);
}

class ReversedSearchTest : public SearchTest {
protected:
  ReversedSearchTest()
      : SearchTest("slot.peg0 = gpu\npeg.lane-reversal = yes\n"
                   "peg.lane-optima = 15 3 8 3 8 5 8 3 8 3 0 3 8 3 8 8\n") {}
};

// Lanes 5 and 10 mirror each other (15 - 10 = 5) and have different optima, 5 and 0. A result
// stored or applied under the mirrored number would swap them, which the last two checks would
// show.
TEST_F(ReversedSearchTest, UnderLaneReversalEveryLaneStillEndsWithItsOwnBest) {
  // Setting 1 widens the search to nine candidates.
  Dmi->PegOptions = DmiPegPreMemConfig::SearchCandidates.Set(Dmi->PegOptions, 1);
  Run();
  EXPECT_EQ(Ports().Width(0), 16U);
  // Starts at lane 1 because lane 0 has no best preset to compare with.
  for (unsigned Lane = 1; Lane < 16; Lane++) {
    EXPECT_EQ(Ports().LanePreset(Lane), Ports().LaneOptimum(Lane)) << "lane " << Lane;
  }
  auto Config = Hob(gSaConfigHobGuid);
  ASSERT_EQ(Config.size(), 56U);
  EXPECT_EQ(Config[36 + 10], 0) << "kept by lane number: lane 10 is best with P0";
  EXPECT_EQ(Config[36 + 5], 5);
}

class SeededSearchTest : public SearchTest {
protected:
  SeededSearchTest() : SearchTest("slot.peg0 = gpu\nseed = 7\n") {}
};

// The optima are not spelled out in this test: the board text gives a seed instead of a list, and
// LaneOptimum tells what the board hides. Lane 0 is compared as well.
TEST_F(SeededSearchTest, TheSearchFindsTheHiddenOptimaOfEveryLane) {
  Dmi->PegOptions2 = DmiPegPreMemConfig::SecondPass.Set(Dmi->PegOptions2, 1);
  Run();
  for (unsigned Lane = 0; Lane < 16; Lane++) {
    EXPECT_EQ(Ports().LanePreset(Lane), Ports().LaneOptimum(Lane)) << "lane " << Lane;
  }
  EXPECT_TRUE(Ports().CodesAsAtReset()) << "the second pass puts every lane's receiver codes back";
}

// The fixture's mode 0 means that no port searches. The record is filled with fives, so anything
// carried over into the new HOB would show as a value other than 0.
TEST_F(PegTest, KeptResultsAreDroppedWhenNoPortSearchesAnyMore) {
  std::vector<UINT8> Kept(32, 5);
  Kept[28]    = 1; // the boot that kept them searched
  auto *Saved = static_cast<UINT8 *>(AllocatePool(32));
  std::memcpy(Saved, Kept.data(), 32);
  Dmi->SavedPegData = static_cast<UINT32>(reinterpret_cast<UINTN>(Saved));
  Run();
  auto Config = Hob(gSaConfigHobGuid);
  ASSERT_EQ(Config.size(), 56U);
  EXPECT_EQ(std::vector<UINT8>(Config.begin() + 24, Config.begin() + 52), std::vector<UINT8>(28, 0));
  EXPECT_EQ(Config[52], 0);
  FreePool(Saved);
}

class WidePresetTest : public SearchTest {
protected:
  WidePresetTest() : SearchTest("slot.peg0 = gpu\npeg.lane-optima = 5 9 5 9 5 9 5 9 5 9 5 9 5 9 5 9\n") {}
};

// The even lanes prove that the short candidate list works and includes P5, the odd lanes that P9
// is missing from it. The second boot has no saved record, so it searches again with the longer
// list.
TEST_F(WidePresetTest, ALaneBestWithP9GetsItOnlyWhenAllNineCandidatesAreTried) {
  Run();
  EXPECT_EQ(Presets(0, 2)[0], 5U);
  EXPECT_NE(Presets(0, 2)[1], 9U);
  Dmi->PegOptions = DmiPegPreMemConfig::SearchCandidates.Set(Dmi->PegOptions, 1);
  Run();
  EXPECT_EQ(Presets(0, 2), (std::vector<unsigned>{5, 9}));
}

class MixedModesTest : public PegTest {
protected:
  MixedModesTest()
      : PegTest("peg.strap = 2\nslot.peg0 = gpu\nslot.peg1 = gpu\n"
                "peg.lane-optima = 3 3 3 3 3 3 3 3 0 0 0 0 0 0 0 0\n") {}
};

// Port 0 searches lanes 0 to 7 while port 1 takes lanes 8 to 15 from the policy. Those lanes have
// optimum 0 on the board, so both a stray search result and an empty record would differ from the
// expected 8.
TEST_F(MixedModesTest, APortOutsideTheSearchKeepsThePolicyPresets) {
  SetPort(0, 2, 0, 1, 2);
  SetPort(1, 2, 0, 1, 3);
  // SetMem takes the length before the value: eight entries starting at lane 8 become preset 8.
  SetMem(Dmi->PegEndpointPreset + 8, 8, 8);
  Run();
  EXPECT_EQ(Presets(0, 8), std::vector<unsigned>(8, 3));
  EXPECT_EQ(Presets(8, 8), std::vector<unsigned>(8, 8)) << "not the zeros of the empty saved record";
}

class SearchWithoutGen3Test : public SearchTest {
protected:
  SearchWithoutGen3Test() : SearchTest("slot.peg0 = gpu\n") {}
};

// Mode 2 asks for a search, but presets matter from Gen3 on, so the limit to Gen2 has to win and
// the window must stay closed.
TEST_F(SearchWithoutGen3Test, APortLimitedToGen2IsNotSearched) {
  SetPort(0, 2, 2, 1, 2);
  SetPort(1, 2, 2, 1, 0);
  SetPort(2, 2, 2, 1, 0);
  Run();
  EXPECT_EQ(Ports().Speed(0), 2U);
  EXPECT_FALSE(Ports().WindowEverOpened());
}

class NoGen3PartTest : public PegTest {
protected:
  NoGen3PartTest() : PegTest("slot.peg0 = gpu\nsa.capabilities = 0 0x100000\n") {}
};

// The speed field is 0 here, so the limit comes from the processor's capabilities and not from the
// policy. The search has to look at the speed the part can reach.
TEST_F(NoGen3PartTest, APortLeftAtTheHardwareSpeedRunsAtGen2OnAPartWithoutGen3) {
  SetPort(0, 2, 0, 1, 2);
  Run();
  EXPECT_EQ(Ports().Speed(0), 2U);
  EXPECT_EQ(Ports().Width(0), 16U);
  EXPECT_FALSE(Ports().WindowEverOpened()) << "nothing to search below Gen3";
}

// --- Recovery -------------------------------------------------------------------------------------------------

class DroppingLinkTest : public SearchTest {
protected:
  DroppingLinkTest() : SearchTest("slot.peg0 = gpu\npeg.fault = drops\n") {}
};

TEST_F(DroppingLinkTest, ALinkThatFallsBackDuringMarginingIsBroughtBackBySlotReset) {
  Dmi->SlotResetRetry = 1;
  Run();
  // A lower bound only, because the number of pulses needed is not part of what is being tested.
  EXPECT_GE(Ports().SlotResetPulses(), 1U);
  EXPECT_EQ(Ports().Speed(0), 3U);
  EXPECT_EQ(Ports().Width(0), 16U);
  EXPECT_EQ(Hob(gSaMiscHobGuid)[28], 1);
  // Byte 28 of the HOB reports a recovery by slot reset. The second boot has the same fault and
  // recovers again, but with the search forced the byte has to stay 0.
  Dmi->PegOptions |= static_cast<UINT32>(DmiPegPreMemConfig::SearchForced.Mask());
  Run();
  EXPECT_EQ(Ports().Speed(0), 3U);
  EXPECT_EQ(Hob(gSaMiscHobGuid)[28], 0) << "a forced search does not report the recovery";
}

class StuckLinkTest : public PegTest {
protected:
  StuckLinkTest() : PegTest("slot.peg0 = gpu\npeg.fault = stuck\n") {}
};

TEST_F(StuckLinkTest, ALinkThatTrainsOnlyAfterADisableIsRecovered) {
  Run();
  EXPECT_EQ(Ports().Speed(0), 3U);
  EXPECT_EQ(Hob(gSaConfigHobGuid)[53], 0xFE);
}

class DeadLinkTest : public PegTest {
protected:
  DeadLinkTest() : PegTest("slot.peg0 = gpu\npeg.fault = dead\n") {}
};

// A search is requested on a port that never gets a link. It must be skipped without holding up
// the flow, and since no other port is left, port 0 loses its device bit too.
TEST_F(DeadLinkTest, ALinkThatNeverTrainsEndsTheFlowWithThePortDown) {
  SetPort(0, 2, 0, 1, 2);
  Run();
  EXPECT_EQ(Board.PostCodes().back(), 0xA7FU);
  EXPECT_EQ(Hob(gSaConfigHobGuid)[53], 0xFF);
  EXPECT_EQ(DeviceEnable() & BIT3, 0U) << "the port went with the other two";
  EXPECT_FALSE(Ports().WindowEverOpened());
}

class LoopingCapabilitiesTest : public PegTest {
protected:
  LoopingCapabilitiesTest() : PegTest("slot.peg0 = loopy\ndevice.loopy.capabilities = loop\n") {}
};

// A walk that trusted the list to end would never return, so the check inside Run that the boot
// came back is part of this test.
TEST_F(LoopingCapabilitiesTest, ACapabilityListThatLoopsIsLeftAndTheLinkStillTrains) {
  SetPort(0, 2, 0, 1, 3);
  Run();
  EXPECT_EQ(Ports().Speed(0), 3U);
  EXPECT_EQ(Hob(gSaConfigHobGuid)[53], 0xFE);
}

// --- DMI ------------------------------------------------------------------------------------------------------

class DmiTest : public PegTest {
protected:
  explicit DmiTest(const std::string &Text = "") : PegTest(Text) {}
  Emulation::Silicon::DmiLink &Link() { return *Board.Board().Find<Emulation::Silicon::DmiLink>(); }
  // Agent reads the processor's side of the link through DMIBAR, PchSide the PCH's side through
  // its port 0xEF. Settings such as the virtual channels have to agree on both.
  UINT32                       Agent(UINT32 Offset) { return Bridge().DmiBar().Get32(Offset); }
  UINT32                       PchSide(UINT32 Offset) { return Pch().Port(0xEF).Get32(Offset); }

  VOID Gen3Policy() {
    Dmi->DmiOptions = DmiPegPreMemConfig::DmiEqualisationMethod.Set(Dmi->DmiOptions, 3);
    Dmi->DmiOptions = DmiPegPreMemConfig::DmiEqualisationChoice.Set(Dmi->DmiOptions, 1);
    Dmi->DmiOptions |= static_cast<UINT32>(DmiPegPreMemConfig::DmiProgramPresets.Mask());
    // One value in each array is out of range on purpose: 12 downstream, 11 upstream and hint 9.
    // Clamping turns them into 4, 7 and 2, the same as the neighbouring entries, so the four lanes
    // end up alike.
    const UINT8 Down[] = {12, 4, 4, 4}, Up[] = {7, 7, 7, 11}, Hint[] = {2, 2, 2, 9};
    std::memcpy(Dmi->DmiDownstreamPreset, Down, 4);
    std::memcpy(Dmi->DmiUpstreamPreset, Up, 4);
    std::memcpy(Dmi->DmiUpstreamHint, Hint, 4);
  }
};

TEST_F(DmiTest, BothSidesReachGen3WithThePolicyPresetsAndCoefficients) {
  Gen3Policy();
  Run();
  EXPECT_EQ(Link().Speed(), 3U);
  EXPECT_TRUE(Link().Equalised());
  // Each lane has a 16-bit half: 0x2704 is hint 2, upstream preset 7 and downstream preset 4. The
  // two words cover the four lanes, and an unclamped value would break the repeated pattern.
  EXPECT_EQ(Agent(0xDA0), 0x27042704U);
  EXPECT_EQ(Agent(0xDA4), 0x27042704U);
  // Looks in the installed policy, where later readers find the block.
  auto *Installed = FindConfigBlock<DmiPegPreMemConfig>(
      static_cast<ConfigBlockTable *>(Board.Locate(gSiPreMemPolicyPpiGuid)), gDmiPegPreMemConfigGuid);
  EXPECT_EQ((std::vector<UINT8>{Installed->DmiDownstreamPreset[0], Installed->DmiUpstreamPreset[3],
                                Installed->DmiUpstreamHint[3]}),
            (std::vector<UINT8>{4, 7, 2}))
      << "the clamped presets are written back";
  // Split like the graphics lane word, 0x16114A gives post-cursor 10, pre-cursor 5 and cursor 33,
  // which add up to the full swing of 48.
  EXPECT_EQ(Link().LaneCoefficients(2), 0x16114AU) << "P7 at full swing 48 on lane 2";
  EXPECT_EQ(Bridge().DmiBar().Get16(0x8A) & 0xF, 3);
  EXPECT_EQ(PchSide(0x21AA) & 0xF, 3U);
  EXPECT_EQ(Agent(0xC28) & 0xFC000000, 0x40000000U);
}

TEST_F(DmiTest, ASpeedLimitOfTwoStopsAtGen2OnBothSides) {
  Gen3Policy();
  Dmi->DmiOptions = DmiPegPreMemConfig::MaxLinkSpeed.Set(Dmi->DmiOptions, 2);
  Run();
  EXPECT_EQ(Link().Speed(), 2U);
  EXPECT_EQ(PchSide(0x21B0) & 0xF, 2U);
  EXPECT_EQ(Agent(0xC28) & 0xFC000000, 0x20000000U);
  EXPECT_EQ(Agent(0xDA0), 0U) << "presets are for Gen3";
}

TEST_F(DmiTest, VirtualChannelsMatchOnBothSidesAndADisabledOneStaysUntouched) {
  Dmi->DmiOptions |= static_cast<UINT32>(DmiPegPreMemConfig::VcmEnabled.Mask());
  Run();
  // Bits 0 to 7 map traffic classes, bits 24 to 26 hold the channel number and bit 31 enables the
  // channel. So 0x80000003 is channel 0 with classes 0 and 1, and 0x87000080 is channel 7 with
  // class 7.
  EXPECT_EQ(Agent(0x14), 0x80000003U) << "VC0 takes traffic class 1 of the disabled VC1";
  EXPECT_EQ(Agent(0x38), 0x87000080U);
  EXPECT_EQ(PchSide(0x2014), 0x80000003U);
  EXPECT_EQ(PchSide(0x2040), 0x87000080U);
  // The two sides are combined with OR, so a single bit set on either one fails the check.
  EXPECT_EQ(Agent(0x20) | PchSide(0x2020), 0U);
}

class StuckDmiTest : public DmiTest {
protected:
  StuckDmiTest() : DmiTest("dmi.fault = training-stuck\n") {}
};

TEST_F(StuckDmiTest, TrainingThatNeverEndsStillLetsTheFlowFinish) {
  Gen3Policy();
  Run();
  EXPECT_EQ(Board.PostCodes().back(), 0xA7FU);
}

// --- Display, MMIO and option-ROM scans -----------------------------------------------------------------------

/// One option-ROM image: legacy (code type 0) or UEFI (3) for a machine, Units x 512 bytes, with the last-image bit.
std::vector<UINT8> RomImage(UINT8 CodeType, UINT16 Machine, UINT16 Units, bool Last) {
  // A length of 0 still gets a full 512 bytes, so that the headers fit while the length field
  // written below says 0.
  std::vector<UINT8> Image(Units == 0 ? 512 : Units * 512U, 0);
  Image[0] = 0x55, Image[1] = 0xAA;
  // Fields of two bytes are stored low byte first: machine 0x8664 becomes 0x64 at 0x0A and 0x86 at
  // 0x0B. The word at 0x18 points to the PCIR structure at 0x1C, and the offsets added to 0x1C
  // below are counted from there.
  Image[0x0A] = static_cast<UINT8>(Machine), Image[0x0B] = static_cast<UINT8>(Machine >> 8);
  Image[0x18] = 0x1C;
  std::memcpy(&Image[0x1C], "PCIR", 4);
  Image[0x1C + 0x10] = static_cast<UINT8>(Units), Image[0x1C + 0x11] = static_cast<UINT8>(Units >> 8);
  Image[0x1C + 0x14] = CodeType;
  Image[0x1C + 0x15] = Last ? 0x80 : 0;
  return Image;
}

std::string RomFile(const std::string &Name, const std::vector<std::vector<UINT8>> &Images) {
  // The path depends on the name alone, so a second call with the same name overwrites the file.
  // Images that must exist side by side need different names.
  const auto    Path = std::filesystem::temp_directory_path() / ("QzPegScan-" + Name + ".rom");
  std::ofstream Out(Path, std::ios::binary);
  for (const auto &Each : Images) {
    Out.write(reinterpret_cast<const char *>(Each.data()), static_cast<std::streamsize>(Each.size()));
  }
  return Path.string();
}

// Turns on what the base fixture skips: the display scan with option-ROM tests, with a PEG port
// chosen as the primary display. The integrated display is switched off ahead of Text, so
// IgdFirstTest can switch it on again with a later line.
class ScanTest : public PegTest {
protected:
  explicit ScanTest(const std::string &Text) : PegTest("sa.igd = no\n" + Text) {
    Misc->Options              = static_cast<UINT32>(SaMiscPreMemConfig::TestOptionRoms.Mask());
    // The window runs from 0xA0000000 to 0xA00FFFFF inclusive, which is exactly 1 MB.
    // OversizedRomTest depends on this size.
    Misc->OptionRomWindowBase  = 0xA0000000;
    Misc->OptionRomWindowLimit = 0xA00FFFFF;
    Graphics->Options          = static_cast<UINT32>(GraphicsPreMemConfig::PrimaryDisplay.Set(0, 1));
  }
  Emulation::Silicon::PciTree &Tree() { return *Board.Board().Find<Emulation::Silicon::PciTree>(); }
  UINT8                        LegacyOnly() { return Hob(gSaMiscHobGuid)[29]; }
  // In the bridge control register bit 2 is ISA enable, bit 3 VGA enable and bit 4 VGA 16-bit
  // decode. The mask 0x1C in the tests keeps these three.
  UINT16                       BridgeControl(unsigned Port) { return Ports().PortConfig(Port).Get16(0x3E); }
  SaMiscPreMemConfig          *InstalledMisc() {
             return FindConfigBlock<SaMiscPreMemConfig>(static_cast<ConfigBlockTable *>(Board.Locate(gSiPreMemPolicyPpiGuid)),
                                               gSaMiscPreMemConfigGuid);
  }
};

struct RomCase {
  const char *Name;
  UINT16      SecondMachine; ///< 0: a single legacy image of length 0 without the last bit.
  UINT8       LegacyOnly;
};

class PchDisplayTest : public ScanTest, public ::testing::WithParamInterface<RomCase> {
protected:
  PchDisplayTest()
      : ScanTest("slot.rp0 = bridge bridge vga\n"
                 "device.vga.bars = 0x10000000 0x1000000\n"
                 "device.vga.rom-size = 0x10000\n"
                 "device.vga.rom = " +
                 Rom() + "\n") {}
  // Static because it runs while the argument for the base constructor is being built, before the
  // fixture's bases exist.
  static std::string Rom() {
    const RomCase &Case = GetParam();
    if (Case.SecondMachine == 0) {
      // A zero length without the last-image bit gives the scan no next image to move on to; the
      // walk must stop there instead of reading the same header again.
      return RomFile(Case.Name, {RomImage(0, 0, 0, false)});
    }
    return RomFile(Case.Name, {RomImage(0, 0, 1, false), RomImage(3, Case.SecondMachine, 1, true)});
  }
};

// To reach the display the scan has to assign bus numbers, bridge windows and a ROM address for a
// while. The checks after the ROM read make sure that these are zero again at the root port, at
// both bridges and at the display.
TEST_P(PchDisplayTest, ADisplayBehindTwoBridgesIsCountedTestedAndLeftWithoutTemporaryResources) {
  Run();
  EXPECT_EQ(InstalledMisc()->MmioSizeMb, 1408) << "256 MB and 16 MB of BARs";
  EXPECT_EQ(LegacyOnly(), GetParam().LegacyOnly);
  EXPECT_GE(Tree().RomHighestRead("rp0", 2), 0) << "the ROM was read";
  EXPECT_EQ(Board.Lines().ReadPci({0, 28, 0}, 0x18, 4), 0U);
  for (unsigned Depth = 0; Depth < 2; Depth++) {
    // The low 24 bits of 0x18 are the primary, secondary and subordinate bus numbers. The top byte
    // is a different register and is masked out. Offset 0x20 is the memory window.
    EXPECT_EQ(Tree().NodeConfig("rp0", Depth)->Get32(0x18) & 0xFFFFFF, 0U) << "bridge " << Depth;
    EXPECT_EQ(Tree().NodeConfig("rp0", Depth)->Get32(0x20), 0U);
  }
  EXPECT_EQ(Tree().NodeConfig("rp0", 2)->Get32(0x30), 0U);
}

// Legacy-only is expected unless the ROM holds a UEFI image for x64: the image for machine 0x014C
// does not count, and the empty chain ends with its legacy image.
INSTANTIATE_TEST_SUITE_P(Roms, PchDisplayTest,
                         ::testing::Values(RomCase{"ia32", 0x014C, 1}, RomCase{"x64", 0x8664, 0},
                                           RomCase{"empty", 0, 1}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

class DeepBridgesTest : public ScanTest {
protected:
  DeepBridgesTest() : ScanTest("slot.rp0 = " + Bridges(70) + "vga\n") {}
  static std::string Bridges(unsigned Count) {
    std::string Text;
    for (unsigned Each = 0; Each < Count; Each++) {
      Text += "bridge ";
    }
    return Text;
  }
};

// The first bridge sits on bus 1 and gets bus 2 behind it, so bridge n gets bus n + 2. Bridge 62
// would need bus 64, while the window ends with bus 63; its secondary bus number at 0x19 therefore
// stays 0.
TEST_F(DeepBridgesTest, BusNumbersStopAtTheEndOfTheConfigurationWindow) {
  Run();
  EXPECT_EQ(Tree().NodeConfig("rp0", 62)->Get8(0x19), 0) << "bus 64 would lie outside the window";
  EXPECT_EQ(LegacyOnly(), 0) << "the display behind the unconfigured bridges is not reached";
}

class OversizedRomTest : public ScanTest {
protected:
  OversizedRomTest() : ScanTest("slot.rp0 = vga\ndevice.vga.rom-size = 0x400000\ndevice.vga.rom = " + Chain() + "\n") {}
  /// Legacy images that never say they are the last, on past the 1 MB window.
  static std::string Chain() {
    // 2100 images of 512 bytes make 1,075,200 bytes, 52 images more than the 2048 that fill 1 MB.
    // Image 0 is legacy and the others are UEFI images for machine 0x014C, so the walk finds
    // nothing that lets it stop early and the answer remains legacy-only.
    std::vector<std::vector<UINT8>> Images(2100, RomImage(3, 0x014C, 1, false));
    Images[0] = RomImage(0, 0, 1, false);
    return RomFile("chain", Images);
  }
};

TEST_F(OversizedRomTest, AROMLargerThanTheWindowIsReadOnlyInsideTheWindow) {
  Run();
  EXPECT_EQ(LegacyOnly(), 1);
  EXPECT_LT(Tree().RomHighestRead("rp0", 0), 0x100000) << "nothing past the 1 MB window";
}

// The graphics card is in port 0 and a network card in port 1, so the tests can tell the port with
// the display from one that merely has a link.
class PegDisplayTest : public ScanTest {
protected:
  explicit PegDisplayTest(const std::string &Extra = "")
      : ScanTest("peg.strap = 2\nslot.peg0 = gpu\nslot.peg1 = nic\ndevice.nic.class = 0x0200\n"
                 "device.nic.link = 3 8\n" +
                 Extra) {}
};

class IgdFirstTest : public PegDisplayTest {
protected:
  IgdFirstTest() : PegDisplayTest("sa.igd = yes\n") {}
};

TEST_F(PegDisplayTest, APrimaryPegDisplayGetsTheVgaRangesAndTheOtherPortIsaDecode) {
  Run();
  // 0x18 is VGA enable with 16-bit decode and no ISA enable. The other port gets just ISA enable,
  // 0x04, which keeps it away from the legacy VGA I/O aliases.
  EXPECT_EQ(BridgeControl(0) & 0x1C, 0x18);
  EXPECT_EQ(BridgeControl(1) & 0x1C, 0x04);
}

TEST_F(IgdFirstTest, WithTheIntegratedDisplayFirstNoBridgeControlChanges) {
  // Option word 0 selects the integrated display in place of the PEG choice made by ScanTest.
  Graphics->Options = 0;
  Run();
  EXPECT_EQ((BridgeControl(0) | BridgeControl(1)) & 0x1C, 0);
}

class PegBridgedDisplayTest : public ScanTest {
protected:
  explicit PegBridgedDisplayTest(const std::string &Extra = "")
      : ScanTest("peg.strap = 2\nslot.peg0 = bridge gpu\nslot.peg1 = nic\ndevice.nic.class = 0x0200\n"
                 "device.nic.link = 3 8\n" +
                 Extra) {}
};

// The port's direct child is a bridge, so the scan has to look past the first device to find the
// display.
TEST_F(PegBridgedDisplayTest, ADisplayBehindABridgeOnAPegPortIsSelectedToo) {
  Run();
  EXPECT_EQ(BridgeControl(0) & 0x1C, 0x18);
  EXPECT_EQ(BridgeControl(1) & 0x1C, 0x04);
}

class PchAndPegDisplayTest : public PegBridgedDisplayTest {
protected:
  PchAndPegDisplayTest() : PegBridgedDisplayTest("slot.rp0 = vga\n") {}
};

// Port 0 has a display here as well, so its untouched bridge control shows that the display behind
// the PCH takes precedence.
TEST_F(PchAndPegDisplayTest, ADisplayBehindThePchKeepsTheVgaRangesFromEveryPegPort) {
  Run();
  EXPECT_EQ((BridgeControl(0) | BridgeControl(1)) & 0x1C, 0) << "not even behind a bridge";
}

// --- The arithmetic of margining ------------------------------------------------------------------------------

TEST(PegMarginMath, PresetsConvertWithHalvesRoundingUp) {
  struct Case {
    UINT8 Preset, FullSwing, Pre, Cursor, Post;
  };
  // P7 at full swing 48: a tenth is 4.8 and rounds to 5, a fifth is 9.6 and rounds to 10, and the
  // cursor takes the remaining 48 - 5 - 10 = 33. Preset 12 is outside the table and gives the same
  // result as P7.
  for (const Case &Each : {Case{8, 63, 8, 47, 8}, Case{7, 63, 6, 44, 13}, Case{12, 63, 6, 44, 13},
                           Case{4, 48, 0, 48, 0}, Case{9, 48, 8, 40, 0}, Case{7, 48, 5, 33, 10}}) {
    UINT8 Pre = 0, Cursor = 0, Post = 0;
    Silicon::Peg::PcieGen3PresetToCoefficients(Each.Preset, Each.FullSwing, &Pre, &Cursor, &Post);
    EXPECT_EQ((std::vector<UINT8>{Pre, Cursor, Post}), (std::vector<UINT8>{Each.Pre, Each.Cursor, Each.Post}))
        << "preset " << int{Each.Preset};
  }
}

// The logarithm is 100 * ln(x / 100) in integers: 2718 gives 100 * ln(27.18), about 330, and
// 4000000 gives 100 * ln(40000), about 1060. Input 0 has no logarithm and is defined as 0.
TEST(PegMarginMath, TheLogarithmAndTheScoreInterpolateBetweenSteps) {
  using namespace Silicon::Peg;
  EXPECT_EQ(PegLog100(0), 0);
  EXPECT_EQ(PegLog100(100), 0);
  EXPECT_NEAR(PegLog100(2718), 330, 3) << "a hundred times the logarithm of a hundredth";
  EXPECT_NEAR(PegLog100(4000000), 1060, 15) << "no overflow near the top of the range";
  // Going up, errors pass the threshold at margining step 5: the score lies between that step and the one below.
  const INT32 Score = PegComputeMarginScore(100, 400, 10, 5);
  // A score counts a hundred for each margining step, so a crossing between steps 4 and 5 lies
  // between 400 and 500. With step 0 the interpolation would fall below zero, which is why the
  // last check expects 0.
  EXPECT_GT(Score, 400);
  EXPECT_LT(Score, 500);
  EXPECT_GT(PegComputeMarginScore(100, 120, 10, 5), Score) << "fewer errors past the threshold: a wider margin";
  EXPECT_EQ(PegComputeMarginScore(100, 400, 10, 0), 0) << "never below 0";
}

TEST(PegMarginMath, ACodeLadderIsOrderedByValueAndRejectsInvalidCodes) {
  using namespace Silicon::Peg;
  PegCodeLadder Ladder{};
  // The fields combine to 0x913, with 3 in the low four bits. Index 0 of the ladder is this
  // starting code, so lower codes have negative indexes and higher ones positive.
  const UINT16  Code = static_cast<UINT16>(BIT11 | 2U << 7 | 1U << 4 | 3U);
  ASSERT_EQ(PegBuildCodeLadder(Code, &Ladder), EFI_SUCCESS);
  EXPECT_EQ(Ladder.At(0), Code);
  EXPECT_EQ(Ladder.Highest - Ladder.Lowest + 1, 89);
  // Strictly rising values mean that no two rungs are equal, so a search along the ladder can stop
  // at the first rung that is far enough away.
  for (INT32 Index = Ladder.Lowest; Index < Ladder.Highest; Index++) {
    EXPECT_LT(PegCodeValue(Ladder.At(Index)), PegCodeValue(Ladder.At(Index + 1))) << Index;
  }
  INT32 Found = 0;
  ASSERT_EQ(PegFindCodeOffset(170, Ladder, &Found), EFI_SUCCESS);
  // The offset asked for need not fall on a rung, so the result may be further away than 170 but
  // not nearer. An offset of 2000 lies beyond the highest rung and gives EFI_ABORTED.
  EXPECT_GE(PegCodeValue(Ladder.At(Found)) - PegCodeValue(Code), 170);
  EXPECT_EQ(PegFindCodeOffset(2000, Ladder, &Found), EFI_ABORTED);
  EXPECT_EQ(PegBuildCodeLadder(13, &Ladder), EFI_DEVICE_ERROR) << "L above 12";
}

} // namespace

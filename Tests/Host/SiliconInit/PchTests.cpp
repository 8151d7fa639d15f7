// The module's entry and the PCH set-up on the policy, the watchdog across boots, the resets and the lookups of the
// PCH library, against the simulated board.
#include <ConfigBlockLookup.h>
#include <Ppi/PchReset.h>
#include <Ppi/Spi.h>
#include <Ppi/Wdt.h>

#include "Pch/PchLib.h"
#include "Pch/PchPreMem.h"
#include "SiliconFixture.h"

extern "C" {
#include <Ppi/Reset2.h>
}

namespace Qz::Host::Pei {
namespace {

using Emulation::EndKind;
using Emulation::ResetKind;

std::vector<UINT32> After(const std::vector<UINT32> &Codes, UINT32 Code) {
  auto Found = std::find(Codes.begin(), Codes.end(), Code);
  return Found == Codes.end() ? std::vector<UINT32>{} : std::vector<UINT32>(Found + 1, Codes.end());
}

class EntryTest : public SiliconTest {};

TEST_F(EntryTest, InstallsItsPpisInOrderAndClaimsThePrivateWindow) {
  Outcome End = Board.Boot(Enter);
  ASSERT_TRUE(End.Returned) << End.Reason;

  std::vector<const EFI_GUID *> Expected = {&gPchResetCallbackPpiGuid, &gWdtPpiGuid, &gPchResetPpiGuid,
                                            &gEfiPeiReset2PpiGuid, &gSpiPpiGuid};
  ASSERT_EQ(Board.Ppis().size(), Expected.size());
  for (size_t Index = 0; Index < Expected.size(); Index++) {
    EXPECT_TRUE(CompareGuid(&Board.Ppis()[Index].Guid, Expected[Index])) << "PPI " << Index;
  }
  ASSERT_GE(Board.MmioHobs().size(), 2U);
  EXPECT_EQ(Board.MmioHobs()[0].Base, 0xFD000000U);
  EXPECT_EQ(Board.MmioHobs()[0].Length, 0x1800000U);
  EXPECT_TRUE(Board.MmioHobs()[0].Resource);
  EXPECT_FALSE(Board.MmioHobs()[1].Resource);
  EXPECT_EQ(Board.PostCodes(), (std::vector<UINT32>{0xB00, 0xB02, 0xB7F}));
  // Port 0x80 decodes to LPC, in the bridge and in its DMI mirror.
  EXPECT_EQ(Pch().LpcGenericRange(0), 0x000C0081U);
  EXPECT_EQ(Pch().Port(0xEF).Get32(0x2730), 0x000C0081U);
  // A PEIM that runs from flash must leave P2SB as it found it and the sideband idle.
  EXPECT_FALSE(Pch().Messages().empty());
}

TEST_F(EntryTest, PolicyRunsThePchSetUpInOrder) {
  Outcome End = Board.Boot([this] { EnterWithPolicy(); });
  ASSERT_TRUE(End.Returned) << End.Reason;
  EXPECT_EQ(After(Board.PostCodes(), 0xB7F),
            (std::vector<UINT32>{0xE03, 0xE23, 0xB48, 0xB49, 0xB4A, 0xB4D, 0xB15, 0xB52, 0xB55, 0xC20, 0xC2F,
                                 0xC3F, 0xC4F, 0xC5F, 0xC0A, 0xC14, 0xC6F, 0xC26, 0xC7F, 0xA00, 0xA06, 0xA08,
                                 0xA0A, 0xA1F, 0xA20, 0xA3F, 0xA40, 0xA42, 0xA44, 0xA50, 0xA52, 0xA7F}));
  EXPECT_EQ(Pch().Port(0xEF).Get32(0x27B4), 0x00FC1801U);
  EXPECT_EQ(Pch().Port(0xEF).Get32(0x27B8), 0x23A0U);
  EXPECT_EQ(Pch().Port(0xEF).Get32(0x27B0), 0x800023A0U);
  EXPECT_NE(Smbus(), nullptr);
  // The policy keeps no port 0x80 decode: the range goes again, in both places.
  EXPECT_EQ(Pch().LpcGenericRange(0), 0U);
  EXPECT_EQ(Pch().Port(0xEF).Get32(0x2730), 0U);
  // The HPET page gets its pair of HOBs too.
  EXPECT_EQ(Board.MmioHobs().back().Base, 0xFED00000U);
}

TEST_F(EntryTest, NothingRunsOnThePolicyWhenTheSiliconIsDoneAlready) {
  static int Done = 0;
  Outcome    End  = Board.Boot([this] {
    Board.Install(gSiPreMemDonePpiGuid, &Done);
    EnterWithPolicy();
  });
  ASSERT_TRUE(End.Returned) << End.Reason;
  EXPECT_EQ(Board.PostCodes(), (std::vector<UINT32>{0xB00, 0xB02, 0xB7F}));
  EXPECT_EQ(Smbus(), nullptr);
}

TEST_F(EntryTest, APolicyWithoutBlocksSkipsTheirStepsButShowsEveryCode) {
  PolicyTable Empty;
  Outcome     End = Board.Boot([&] {
    Enter();
    Board.Install(gSiPreMemPolicyPpiGuid, Empty.Build());
  });
  ASSERT_TRUE(End.Returned) << End.Reason;
  EXPECT_EQ(After(Board.PostCodes(), 0xB7F),
            (std::vector<UINT32>{0xB48, 0xB49, 0xB4A, 0xB4D, 0xB15, 0xB52, 0xB55, 0xC20, 0xC2F, 0xC3F,
                                 0xC4F, 0xC5F, 0xC0A, 0xC14, 0xC6F, 0xC26, 0xC7F, 0xA00, 0xA06, 0xA08,
                                 0xA0A, 0xA1F, 0xA20, 0xA3F, 0xA40, 0xA42, 0xA44, 0xA50, 0xA52, 0xA7F}));
  EXPECT_EQ(Smbus(), nullptr);
}

class RootPortTest : public SiliconTest {
protected:
  RootPortTest() : SiliconTest("pch.root-port-split = 3\n") {}
};

TEST_F(RootPortTest, PortsOffInThePolicyOrSwallowedByAWideLinkAreDisabled) {
  Policy.Pcie->RootPortEnabledMask = 0xFFFFFF & ~(1U << 5);
  Outcome End                      = Board.Boot([this] { EnterWithPolicy(); });
  ASSERT_TRUE(End.Returned) << End.Reason;
  auto Disabled = [this](UINT32 Register) { return (Pch().Port(0xBA).Get32(Register) & (1U << 8)) != 0; };
  EXPECT_TRUE(Disabled(0x263C)); // port 5, by the policy
  EXPECT_TRUE(Disabled(0x2A3C)); // ports 1 to 3: controller 0 is one x4 link
  EXPECT_TRUE(Disabled(0x293C));
  EXPECT_TRUE(Disabled(0x283C));
  EXPECT_FALSE(Disabled(0x2B3C)); // port 0 carries the link
  EXPECT_FALSE(Disabled(0x273C));
}

TEST_F(EntryTest, LaneTuningReachesTheLanesThatTheFiaGivesEachPort) {
  auto *Sata = static_cast<PchSataHsioPreMemConfig *>(Policy.Table.Find(gPchSataHsioPreMemConfigGuid));
  auto *Pcie = static_cast<PchPcieHsioPreMemConfig *>(Policy.Table.Find(gPchPcieHsioPreMemConfigGuid));
  // SATA port 0 (lane 10, PHY port 0xA9 at its first lane): two fields of one register, one of another.
  Sata->Port[0][0] = 1 | 0x15 << 1 | 1U << 7 | 0x2A << 8;
  Sata->Port[0][1] = 1U << 21 | 0x07U << 22;
  // Root port 0 (lane 4, PHY port 0xEA, fifth lane): the 5-bit field of +0x164.
  Pcie->Port[0][0]          = 1 | 0x3F << 1;
  Pcie->E9EqualisationIndex = 3;
  Outcome End               = Board.Boot([this] { EnterWithPolicy(); });
  ASSERT_TRUE(End.Returned) << End.Reason;
  EXPECT_EQ(Pch().Port(0xA9).Get32(0x154), 0x152AU);
  EXPECT_EQ(Pch().Port(0xA9).Get32(0x98), 0x0700U);
  EXPECT_EQ(Pch().Port(0xA9).Get32(0xA0), 0U);
  EXPECT_EQ(Pch().Port(0xEA).Get32(4 * 0x200 + 0x164), 0x3F0000U);
  EXPECT_EQ(Pch().Port(0xE9).Get32(0x8108), 0x14U << 16 | 1U << 10);
  EXPECT_EQ(Pch().Port(0xE9).Get32(0x810C), 1U);
}

// --- Watchdog -------------------------------------------------------------------------------------------------

class WatchdogTest : public SiliconTest {
protected:
  /// A boot that starts the watchdog and then resets through Leave, as a crash would, without announcing it.
  Outcome StartAndLeave(const std::function<void()> &Leave) {
    return Board.Boot([&] {
      Enter();
      auto *Wdt = static_cast<WdtPpi *>(Board.Locate(gWdtPpiGuid));
      ASSERT_EQ(Wdt->ReloadAndStart(30), EFI_SUCCESS);
      Leave();
    });
  }
};

TEST_F(WatchdogTest, AnUnannouncedResetEndsInAWatchdogResetAndTheNextBootSeesIt) {
  Outcome First = StartAndLeave([] { IoWrite8(0xCF9, 0x06); });
  ASSERT_EQ(First.Kind, EndKind::Reset);

  Outcome Second = Board.Boot(Enter);
  ASSERT_FALSE(Second.Returned);
  EXPECT_EQ(Second.Kind, EndKind::Reset);
  EXPECT_NE(Second.Reason.find("watchdog"), std::string::npos) << Second.Reason;
  const auto &Writes = Pmc().WatchdogWrites();
  ASSERT_GE(Writes.size(), 2U);
  EXPECT_EQ(Writes[0], 0x0040E000U);
  EXPECT_EQ(Writes[1], 0x8040E000U);

  UINT8   Failure = 0;
  Outcome Third   = Board.Boot([&] {
    Enter();
    Failure = static_cast<WdtPpi *>(Board.Locate(gWdtPpiGuid))->CheckStatus();
  });
  ASSERT_TRUE(Third.Returned) << Third.Reason;
  EXPECT_EQ(Failure, 1);
}

TEST_F(WatchdogTest, AWakeFromS3IsNotAnUnannouncedReset) {
  Outcome First = StartAndLeave([] { IoWrite32(0x1804, 5U << 10 | 1U << 13); });
  ASSERT_EQ(First.Kind, EndKind::PowerOff);
  ASSERT_EQ(First.Next, ResetKind::Resume);
  Outcome Second = Board.Boot(Enter);
  EXPECT_TRUE(Second.Returned) << Second.Reason;
}

TEST_F(WatchdogTest, AnAnnouncedResetIsNoFailure) {
  Outcome First = StartAndLeave([this] {
    auto *Reset = static_cast<PchResetPpi *>(Board.Locate(gPchResetPpiGuid));
    Reset->Reset(Reset, PchResetType::Warm);
  });
  ASSERT_EQ(First.Kind, EndKind::Reset);
  EXPECT_TRUE(Board.Boot(Enter).Returned);
}

TEST_F(WatchdogTest, TimeoutsOutsideOneTo1023SecondsAreRefused) {
  Board.Boot([this] {
    Enter();
    auto *Wdt = static_cast<WdtPpi *>(Board.Locate(gWdtPpiGuid));
    EXPECT_EQ(Wdt->ReloadAndStart(0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Wdt->ReloadAndStart(1024), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Wdt->ReloadAndStart(1), EFI_SUCCESS);
    EXPECT_EQ(Pmc().Watchdog() & 0x3FF, 0U);
    EXPECT_EQ(Wdt->IsEnabled(), 1);
    Wdt->Disable();
    EXPECT_EQ(Wdt->IsEnabled(), 0);
  });
}

TEST_F(WatchdogTest, APolicyThatAsksForItStopsARunningWatchdogAndLocksIt) {
  reinterpret_cast<PchWdtPreMemConfig *>(Policy.Table.Find(gPchWdtPreMemConfigGuid))->Options = 1;
  Outcome End                                                                                 = Board.Boot([this] {
    Enter();
    static_cast<WdtPpi *>(Board.Locate(gWdtPpiGuid))->ReloadAndStart(30);
    Board.Install(gSiPreMemPolicyPpiGuid, Policy.Table.Build());
  });
  ASSERT_TRUE(End.Returned) << End.Reason;
  const auto &Writes = Pmc().WatchdogWrites();
  ASSERT_GE(Writes.size(), 2U);
  EXPECT_EQ(std::vector<UINT32>(Writes.end() - 2, Writes.end()), (std::vector<UINT32>{0x03000000, 0x00001000}));
  EXPECT_EQ(Pmc().Watchdog() & (1U << 14), 0U);
  EXPECT_NE(Pmc().Watchdog() & (1U << 12), 0U);
}

// --- Resets ---------------------------------------------------------------------------------------------------

std::vector<PchResetType> gCallbacks;
EFI_STATUS EFIAPI         RecordReset(PchResetType Type) {
          gCallbacks.push_back(Type);
          return EFI_SUCCESS;
}
PchResetCallbackPpi gRecorder = {RecordReset};

class ResetTest : public SiliconTest {
protected:
  /// Runs Body after the entry, with a second reset callback that records what it is told.
  Outcome Run(const std::function<void(PchResetPpi *, EFI_PEI_RESET2_PPI *)> &Body) {
    gCallbacks.clear();
    return Board.Boot([&] {
      Enter();
      Board.Install(gPchResetCallbackPpiGuid, &gRecorder);
      Body(static_cast<PchResetPpi *>(Board.Locate(gPchResetPpiGuid)),
           static_cast<EFI_PEI_RESET2_PPI *>(Board.Locate(gEfiPeiReset2PpiGuid)));
    });
  }
};

TEST_F(ResetTest, EachResetTypeTellsTheCallbacksAndEndsAsItShould) {
  struct Case {
    PchResetType Type;
    EndKind      Kind;
    ResetKind    Next;
  };
  for (Case Each : {Case{PchResetType::Cold, EndKind::Reset, ResetKind::Cold},
                    Case{PchResetType::Warm, EndKind::Reset, ResetKind::Warm},
                    Case{PchResetType::Shutdown, EndKind::PowerOff, ResetKind::PowerOn},
                    Case{PchResetType::Global, EndKind::Reset, ResetKind::Global}}) {
    Outcome End = Run([&](PchResetPpi *Reset, EFI_PEI_RESET2_PPI *) { Reset->Reset(Reset, Each.Type); });
    EXPECT_FALSE(End.Returned) << static_cast<int>(Each.Type);
    EXPECT_EQ(End.Kind, Each.Kind) << End.Reason;
    EXPECT_EQ(End.Next, Each.Next) << End.Reason;
    EXPECT_EQ(gCallbacks, std::vector<PchResetType>{Each.Type});
  }
}

TEST_F(ResetTest, UnknownTypesAndShortResetDataDoNothing) {
  Outcome End = Run([](PchResetPpi *Reset, EFI_PEI_RESET2_PPI *Reset2) {
    EXPECT_EQ(Reset->Reset(Reset, static_cast<PchResetType>(3)), EFI_INVALID_PARAMETER);
    UINT8 Short[8] = {};
    Reset2->ResetSystem(EfiResetPlatformSpecific, EFI_SUCCESS, sizeof Short, Short);
    Reset2->ResetSystem(EfiResetPlatformSpecific, EFI_SUCCESS, 16, nullptr);
    EXPECT_EQ(PchResetCf9(static_cast<Cf9ResetType>(3)), EFI_INVALID_PARAMETER);
  });
  EXPECT_TRUE(End.Returned) << End.Reason;
  EXPECT_TRUE(gCallbacks.empty());
  for (const auto &Write : Board.PortWrites()) {
    EXPECT_NE(Write.Port, 0xCF9U);
  }
}

TEST_F(ResetTest, APlatformResetWithTheGlobalGuidIsAGlobalReset) {
  Outcome End = Run([](PchResetPpi *, EFI_PEI_RESET2_PPI *) { PchGlobalResetWithData(); });
  EXPECT_EQ(End.Kind, EndKind::Reset) << End.Reason;
  EXPECT_EQ(End.Next, ResetKind::Global) << End.Reason;
  EXPECT_EQ(gCallbacks, std::vector<PchResetType>{PchResetType::Global});
}

// --- Library --------------------------------------------------------------------------------------------------

TEST(ConfigBlockLookup, ADamagedTableNeverLeadsOutsideItself) {
  PolicyTable Table;
  Table.AddRaw(gPchWdtPreMemConfigGuid, 32);
  Table.AddRaw(gPchHpetPreMemConfigGuid, 36);
  auto *Header = static_cast<ConfigBlockTable *>(Table.Build());
  VOID *Block  = nullptr;

  EXPECT_EQ(GetConfigBlock(Header, gPchHpetPreMemConfigGuid, &Block), EFI_SUCCESS);
  EXPECT_EQ(static_cast<UINT8 *>(Block) - reinterpret_cast<UINT8 *>(Header), 36 + 32);
  EXPECT_EQ(GetConfigBlock(Header, gPchDebugPreMemConfigGuid, &Block), EFI_NOT_FOUND);

  // A length that ends inside the second block's header: the second block is not looked at.
  Header->Length = 36 + 32 + 27;
  EXPECT_EQ(GetConfigBlock(Header, gPchHpetPreMemConfigGuid, &Block), EFI_NOT_FOUND);
  Header->Length = 36 + 32 + 28;
  EXPECT_EQ(GetConfigBlock(Header, gPchHpetPreMemConfigGuid, &Block), EFI_SUCCESS);

  // A block that claims no length, and a table that claims no blocks.
  Header->Length                                                                        = 36 + 32 + 36;
  reinterpret_cast<ConfigBlockHeader *>(reinterpret_cast<UINT8 *>(Header) + 36)->Length = 0;
  EXPECT_EQ(GetConfigBlock(Header, gPchHpetPreMemConfigGuid, &Block), EFI_NOT_FOUND);
  Header->BlockCount = 0;
  EXPECT_EQ(GetConfigBlock(Header, gPchWdtPreMemConfigGuid, &Block), EFI_NOT_FOUND);
}

class PchLibTest : public SiliconTest {};

TEST_F(PchLibTest, GenericIoRangesMergeOnlyWithEnabledCoveringRanges) {
  Board.Boot([this] {
    // 0x78/0x10 overlaps 0x80/0x10 but does not cover it: the entry is widened to 0x78..0x8F.
    PciExpressWrite32(PCI_EXPRESS_LIB_ADDRESS(0, 31, 0, 0x84), 0x000C0079);
    EXPECT_EQ(PchLpcGenIoRangeSet(0x80, 0x10), EFI_SUCCESS);
    EXPECT_EQ(Pch().LpcGenericRange(0), 0x00140079U);
    // A switched-off range that covers the request is programmed again.
    PciExpressWrite32(PCI_EXPRESS_LIB_ADDRESS(0, 31, 0, 0x84), 0x000C0080);
    EXPECT_EQ(PchLpcGenIoRangeSet(0x80, 0x10), EFI_SUCCESS);
    EXPECT_EQ(Pch().LpcGenericRange(0), 0x000C0081U);
    // An enabled covering range leaves nothing to do.
    EXPECT_EQ(PchLpcGenIoRangeSet(0x84, 0x4), EFI_SUCCESS);
    EXPECT_EQ(Pch().LpcGenericRange(1), 0U);
    // Outside the windows, and with every range taken.
    EXPECT_EQ(PchLpcGenIoRangeSet(0x30, 0x4), EFI_INVALID_PARAMETER);
    for (UINT32 Index = 1; Index < 4; Index++) {
      PciExpressWrite32(PCI_EXPRESS_LIB_ADDRESS(0, 31, 0, 0x84 + 4 * Index), 0x00040001 + 0x10 * Index);
    }
    EXPECT_EQ(PchLpcGenIoRangeSet(0xC0, 0x10), EFI_OUT_OF_RESOURCES);
  });
}

TEST_F(PchLibTest, BaseSettersRefuseBadAddressesAndALockedDecode) {
  Board.Boot([this] {
    EXPECT_EQ(PchAcpiBaseSet(0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(PchAcpiBaseSet(0x1810), EFI_INVALID_PARAMETER);
    Pch().Port(0xEF).SetBit(0x2234, 31);
    EXPECT_EQ(PchAcpiBaseSet(0x1800), EFI_UNSUPPORTED);
    EXPECT_EQ(PchPwrmBaseSet(), EFI_UNSUPPORTED);
    EXPECT_EQ(PchLpcGenIoRangeSet(0x80, 0x10), EFI_UNSUPPORTED);
    EXPECT_EQ(Pch().Port(0xEF).Get32(0x27B4), 0U);
  });
}

TEST_F(PchLibTest, PrivateAccessesOfABadSizeOrAlignmentDoNothing) {
  Board.Boot([this] {
    UINT32 Data = 0x1234;
    EXPECT_EQ(PchPcrRead(PchPid::Dmi, 0x2232, 4, &Data), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Data, 0x1234U);
    EXPECT_EQ(PchPcrWrite(PchPid::Dmi, 0x2230, 3, 1), EFI_INVALID_PARAMETER);
    EXPECT_EQ(PchPcrWrite(PchPid::Dmi, 0x2230, 0, 1), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Pch().Port(0xEF).Get32(0x2230), 0U);
    UINT8 Device = 0, Function = 0;
    EXPECT_EQ(GetPchPcieRpDevFun(12, &Device, &Function), EFI_INVALID_PARAMETER);
    EXPECT_EQ(GetPchPcieRpDevFun(5, &Device, &Function), EFI_SUCCESS);
    EXPECT_EQ(Device, 28);
    EXPECT_EQ(Function, 1);
    PchPid Port  = PchPid{0};
    UINT8  Owner = 0;
    EXPECT_EQ(PchFiaGetLaneOwner(16, &Port, &Owner), EFI_INVALID_PARAMETER);
    EXPECT_EQ(GpioSetOutputValue(0x02000001, 2), EFI_INVALID_PARAMETER);
    EXPECT_EQ(GpioSetOutputValue(0x01000001, 1), EFI_INVALID_PARAMETER);
  });
}

TEST_F(PchLibTest, GpioOutputsChangeOnlyOnHostOwnedPads) {
  Board.Boot([this] {
    // LP pad 5 of group 1: community 0xAF, its configuration at 0x4C0 + 8 x 5, ownership at 0x30.
    EXPECT_EQ(GpioSetOutputValue(0x02010005, 1), EFI_SUCCESS);
    EXPECT_EQ(Pch().Port(0xAF).Get32(0x4C0 + 8 * 5), 1U);
    EXPECT_EQ(GpioSetOutputValue(0x02010005, 0), EFI_SUCCESS);
    EXPECT_EQ(Pch().Port(0xAF).Get32(0x4C0 + 8 * 5), 0U);
    Pch().Port(0xAF).Set32(0x30, 1U << 20); // pad 5 belongs to another owner
    EXPECT_EQ(GpioSetOutputValue(0x02010005, 1), EFI_UNSUPPORTED);
    EXPECT_EQ(Pch().Port(0xAF).Get32(0x4C0 + 8 * 5), 0U);
    EXPECT_FALSE(GpioIsPadValid(0x02070000 + 12)); // group 7 has 12 pads
    EXPECT_TRUE(GpioIsPadValid(0x02070000 + 11));
    EXPECT_FALSE(GpioIsPadValid(0x02080000));
  });
}

TEST_F(PchLibTest, LanesOfPortsFollowTheFiaOwners) {
  Board.Boot([] {
    UINT32 Lane = 0;
    EXPECT_EQ(PchGetSataLaneNum(0, &Lane), EFI_SUCCESS);
    EXPECT_EQ(Lane, 10U);
    EXPECT_EQ(PchGetSataLaneNum(2, &Lane), EFI_UNSUPPORTED); // lane 15 is PCI Express on this board
    EXPECT_EQ(PchGetPcieLaneNum(0, &Lane), EFI_SUCCESS);
    EXPECT_EQ(Lane, 4U);
    EXPECT_EQ(PchGetPcieLaneNum(6, &Lane), EFI_UNSUPPORTED); // lane 10 is SATA
    HsioLane Record{};
    PchGetHsioLanePort(7, &Record);
    EXPECT_EQ(Record.Port, PchPid::ModPhy1);
    EXPECT_EQ(Record.Base, 0x200);
  });
}

TEST_F(PchLibTest, SidebandMessagesRunAndAStuckEngineTimesOutWithP2sbHiddenAgain) {
  Board.Boot([this] {
    UINT32 Data     = 0;
    UINT8  Response = 0;
    EXPECT_EQ(PchSbiExecution(PchPid::Dmi, 0, 8, 0, &Data, &Response), EFI_INVALID_PARAMETER);
    EXPECT_TRUE(Pch().Messages().empty());
    UINT32 Split = 0;
    EXPECT_EQ(GetPchPcieControllerConfig(0, &Split), EFI_SUCCESS);
    EXPECT_EQ(Split, 0U);
    // A port that nothing answers reports its status.
    EXPECT_EQ(PchSbiExecution(PchPid{0x55}, 0, 6, 0, &Data, &Response), EFI_DEVICE_ERROR);
    EXPECT_EQ(Response, 1);
  });
}

class StuckSidebandTest : public SiliconTest {
protected:
  StuckSidebandTest() : SiliconTest("pch.sideband-stuck = yes\n") {}
};

TEST_F(StuckSidebandTest, TimesOutAndHidesP2sbAgain) {
  Board.Boot([] {
    PciExpressWrite8(PCI_EXPRESS_LIB_ADDRESS(0, 31, 1, 0xE1), 1);
    UINT32 Data     = 0;
    UINT8  Response = 0;
    EXPECT_EQ(PchSbiExecution(PchPid::SerialIo, 0x84, 4, 0xC9, &Data, &Response), EFI_DEVICE_ERROR);
    EXPECT_EQ(PciExpressRead16(PCI_EXPRESS_LIB_ADDRESS(0, 31, 1, 0)), 0xFFFF);
  });
}

} // namespace
} // namespace Qz::Host::Pei

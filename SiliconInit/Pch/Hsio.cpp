// High-speed I/O: whether the ChipsetInit tables fit the management engine, the table engine, the lane fix-ups,
// and the SATA and PCI Express lane tuning that the policy asks for.
#include <ConfigBlockLookup.h>
#include <Guid/ChipsetInitInfoHob.h>
#include <Guid/DmiPegPreMemConfig.h>
#include <Guid/PchPreMemConfig.h>

#include "../Me/MeMessages.h"
#include "Hsio.h"

namespace {

/// An owner-class check over a run of lanes.
bool AnyLaneOwnedBy(const FiaLaneOwners &Owners, UINT32 First, UINT32 Last, UINT8 OwnerClass) {
  for (UINT32 Lane = First; Lane <= Last; Lane++) {
    if (Owners.Of(Lane) == OwnerClass) {
      return true;
    }
  }
  return false;
}

/// Lane-specific entries lie in the lane blocks of a PHY port's register space.
bool IsLaneSpecific(UINT16 Offset) {
  return Offset >= 0x8000 && Offset <= 0xBFFF && Field{13, 9}.Get(Offset) != 0;
}

/// And-then-or on a lane register, read back afterwards.
VOID LaneAndThenOr(const HsioLane &Lane, UINT32 Register, UINT32 AndMask, UINT32 OrMask) {
  PchPcrAndThenOr32(Lane.Port, Lane.Base + Register, AndMask, OrMask);
  (VOID) PcrRead32(Lane.Port, Lane.Base + Register);
}

/// Collects the tuning fields that go to one register into a single write.
struct RegisterUpdate {
  UINT32 Clear = 0;
  UINT32 Set   = 0;

  VOID Add(UINT32 Word, HsioTuningField Source, UINT8 Low) {
    if (Source.Enabled(Word)) {
      Clear |= 0x3FU << Low;
      Set |= Source.Value(Word) << Low;
    }
  }
  bool Any() const { return Clear != 0; }
  VOID Apply(const HsioLane &Lane, UINT32 Register) const {
    if (Any()) {
      LaneAndThenOr(Lane, Register, ~Clear, Set);
    }
  }
};

VOID TuneSataPort(const HsioLane &Lane, const UINT32 (&Words)[3]) {
  RegisterUpdate R154, R150, RA0, R98;
  R154.Add(Words[0], TuningField0, 8);
  R154.Add(Words[0], TuningField1, 0);
  R150.Add(Words[0], TuningField2, 24);
  RA0.Add(Words[0], TuningField3, 8);
  RA0.Add(Words[1], TuningField0, 16);
  RA0.Add(Words[1], TuningField1, 24);
  R98.Add(Words[1], TuningField2, 0);
  R98.Add(Words[1], TuningField3, 8);
  R98.Add(Words[2], TuningField0, 16);

  R154.Apply(Lane, 0x154);
  if (R150.Any()) {
    LaneAndThenOr(Lane, 0x168, ~0U, 1U << 16);
    R150.Apply(Lane, 0x150);
  }
  RA0.Apply(Lane, 0xA0);
  R98.Apply(Lane, 0x98);
}

constexpr UINT32 LinkControl = 0x50;
constexpr UINT32 LinkStatus  = 0x52;
constexpr UINT16 LinkDisable = 1U << 4;
constexpr UINT16 LinkActive  = 1U << 13;

/// Tunes one root port's lane; true when its link was up and went down for the tuning.
bool TunePciePort(UINT32 RootPort, const HsioLane &Lane, const UINT32 (&Words)[2]) {
  UINT32 E0 = Words[0];
  UINT32 E1 = Words[1];
  if (TuningField0.Enabled(E0)) {
    LaneAndThenOr(Lane, 0x164, 0xFFE0FFFF, TuningField0.Value(E0) << 16);
  }
  bool   NeedsLinkDown = TuningField1.Enabled(E0) || TuningField0.Enabled(E1);
  UINT32 Port          = GetPchPcieRpBase(RootPort);
  bool   WasUp         = false;
  if (NeedsLinkDown) {
    WasUp = MmioRead16(Port + PciVendorIdRegister) != 0xFFFF && (MmioRead16(Port + LinkStatus) & LinkActive) != 0;
    MmioOr16(Port + LinkControl, LinkDisable);
  }
  RegisterUpdate RA0, R94, R98;
  RA0.Add(E0, TuningField1, 8);
  RA0.Add(E0, TuningField2, 16);
  RA0.Add(E0, TuningField3, 24);
  R94.Add(E1, TuningField0, 8);
  R94.Add(E1, TuningField1, 16);
  R98.Add(E1, TuningField2, 8);
  RA0.Apply(Lane, 0xA0);
  R94.Apply(Lane, 0x94);
  R98.Apply(Lane, 0x98);
  if (NeedsLinkDown) {
    MmioAnd16(Port + LinkControl, static_cast<UINT16>(~LinkDisable));
  }
  return WasUp;
}

/// Waits up to 100 ms for the links that were up before the tuning to come back.
VOID WaitForLinks(UINT32 Ports) {
  for (UINT32 Pass = 0; Pass < 100 && Ports != 0; Pass++) {
    for (UINT32 RootPort = 0; RootPort < 32; RootPort++) {
      if ((Ports & (1U << RootPort)) != 0 && (MmioRead16(GetPchPcieRpBase(RootPort) + LinkStatus) & LinkActive) != 0) {
        Ports &= ~(1U << RootPort);
      }
    }
    if (Ports != 0) {
      MicroSecondDelay(1000);
    }
  }
}

constexpr UINT8 E9EqualisationTable[] = {0x00, 0x06, 0x0D, 0x14, 0x1A, 0x21, 0x28, 0x2E, 0x35, 0x3C, 0x42,
                                         0x49, 0x50, 0x56, 0x5D, 0x64, 0x6A, 0x71, 0x78, 0x7E, 0x85};

} // namespace

EFI_STATUS PchChipsetInitVersionCheck() {
  EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
  PeiServicesGetBootMode(&BootMode);
  if (BootMode == BOOT_ON_S3_RESUME) {
    return EFI_SUCCESS;
  }
  ModPhyTable Table = PchModPhyTable();
  if (Table.Count == 0) {
    return EFI_UNSUPPORTED;
  }
  ConfigBlockTable *Policy = LocateSiPreMemPolicy();
  if (Policy == nullptr) {
    return EFI_UNSUPPORTED;
  }
  auto *Hsio = FindConfigBlock<PchHsioPreMemConfig>(Policy, gPchHsioPreMemConfigGuid);
  if (Hsio == nullptr || !PchHsioPreMemConfig::ChipsetInitVersionCheck.IsSet(Hsio->Options)) {
    return EFI_SUCCESS;
  }

  ChipsetInitInfo *Info = nullptr;
  if (VOID *Hob = GetFirstGuidHob(&gChipsetInitInfoHobGuid); Hob != nullptr) {
    Info = static_cast<ChipsetInitInfo *>(GET_GUID_HOB_DATA(Hob));
  } else {
    UINT16     Version = 0;
    EFI_STATUS Status  = MeGetChipsetInitVersion(&Version);
    if (EFI_ERROR(Status)) {
      // The engine cannot say: the tables are applied as they are.
      return EFI_SUCCESS;
    }
    Info = static_cast<ChipsetInitInfo *>(BuildGuidHob(&gChipsetInitInfoHobGuid, sizeof(ChipsetInitInfo)));
    if (Info == nullptr) {
      return EFI_ABORTED;
    }
    *Info = {1, {0, 0, 0}, Version, Table.ExpectedVersion};
    if (Status != EFI_SUCCESS) {
      return EFI_SUCCESS;
    }
  }
  if (Info->MeChipsetInitVersion == Table.ExpectedVersion) {
    return EFI_SUCCESS;
  }
  // The tables do not fit the engine's: leave the lanes as they are and keep the DMI link at its first speed.
  if (auto *DmiPeg = FindConfigBlock<DmiPegPreMemConfig>(Policy, gDmiPegPreMemConfigGuid); DmiPeg != nullptr) {
    DmiPeg->DmiOptions = DmiPegPreMemConfig::MaxLinkSpeed.Set(DmiPeg->DmiOptions, 1);
  }
  return EFI_UNSUPPORTED;
}

FiaLaneOwners HsioReadLaneOwners() {
  bool          H = GetPchSeries() == PchSeries::H;
  FiaLaneOwners Owners{};
  Owners.Register[0] = PcrRead32(PchPid::Fia, 0x250);
  Owners.Register[1] = PcrRead32(PchPid::Fia, 0x254);
  Owners.Register[2] = H ? PcrRead32(PchPid::Fia, 0x258) : 0;
  Owners.Register[3] = H ? PcrRead32(PchPid::Fia, 0x25C) : 0;
  return Owners;
}

EFI_STATUS HsioCheckLaneOwnership(PchPid Port, UINT8 OwnerClass, PchSeries Series, const FiaLaneOwners &Owners) {
  bool Lp = Series == PchSeries::Lp;
  bool H  = Series == PchSeries::H;
  bool Owned;
  switch (Port) {
    case PchPid::ModPhy0:
      Owned = (Lp || H) && AnyLaneOwnedBy(Owners, 0, 5, OwnerClass);
      break;
    case PchPid::ModPhy1:
      Owned = (Lp || H) && AnyLaneOwnedBy(Owners, 6, Lp ? 9 : 13, OwnerClass);
      break;
    case PchPid::ModPhy2:
      Owned = (Lp || H) && AnyLaneOwnedBy(Owners, Lp ? 10 : 14, Lp ? 15 : 21, OwnerClass);
      break;
    case PchPid::ModPhy3:
      Owned = Lp || (H && AnyLaneOwnedBy(Owners, 22, 29, OwnerClass));
      break;
    case PchPid::ModPhy4:
      Owned = OwnerClass == 0;
      break;
    default:
      Owned = true;
      break;
  }
  return Owned ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

VOID HsioWriteModPhyEntries(const ModPhyTableEntry *Entries, UINTN Count, PchSeries Series,
                            const FiaLaneOwners &Owners) {
  for (UINTN Index = 0; Index < Count; Index++) {
    const ModPhyTableEntry &Entry = Entries[Index];
    if (IsLaneSpecific(Entry.Offset) &&
        EFI_ERROR(HsioCheckLaneOwnership(Entry.Port, Entry.OwnerClass, Series, Owners))) {
      continue;
    }
    PchPcrWrite(Entry.Port, Entry.Offset, 4, Entry.Value);
  }
}

VOID HsioApplyModPhyTable() {
  FiaLaneOwners Owners = HsioReadLaneOwners();
  ModPhyTable   Table  = PchModPhyTable();
  HsioWriteModPhyEntries(Table.Entries, Table.Count, GetPchSeries(), Owners);
  if (GetPchGeneration() == PchGeneration::Second) {
    (VOID) PcrRead32(PchPid::ModPhy3, 0x38);
    PcrWrite32(PchPid::ModPhy3, 0x8238, 0x7A);
  }
  HsioLaneFixupH();
  HsioPcieLaneFixup();
}

VOID HsioLaneFixupH() {
  if (GetPchSeries() != PchSeries::H) {
    return;
  }
  for (UINT32 Index = 14; Index <= 17; Index++) {
    HsioLane Lane{};
    PchGetHsioLanePort(Index, &Lane);
    bool High = (PcrRead32(Lane.Port, Lane.Base) & (1U << 31)) != 0;
    LaneAndThenOr(Lane, 0x13C, ~(1U << 29), High ? 0 : 1U << 29);
  }
}

VOID HsioPcieLaneFixup() {
  UINT16 Id      = PchLpcDeviceId();
  bool   Applies = GetPchGeneration() == PchGeneration::Second;
  for (UINT16 Listed : {UINT16{0x9D4B}, UINT16{0x9D4E}, UINT16{0x9D50}, UINT16{0xA152}, UINT16{0xA153}, UINT16{0xA154},
                        UINT16{0xA156}}) {
    Applies = Applies || Id == Listed;
  }
  if (!Applies) {
    return;
  }
  for (UINT32 Index = 0; Index <= 34; Index++) {
    PchPid Port  = PchPid{0};
    UINT8  Owner = 0xFF;
    if (EFI_ERROR(PchFiaGetLaneOwner(Index, &Port, &Owner)) || Owner != static_cast<UINT8>(FiaOwner::PciExpress)) {
      continue;
    }
    HsioLane Lane{static_cast<UINT8>(Index), Port, 0};
    PchGetHsioLanePort(Index, &Lane);
    LaneAndThenOr(Lane, 0x4, ~0U, 3U << 14);
    LaneAndThenOr(Lane, 0xDC, ~0U, 1U << 25);
  }
}

VOID HsioApplyLaneTuning(ConfigBlockTable *Policy) {
  if (auto *Sata = FindConfigBlock<PchSataHsioPreMemConfig>(Policy, gPchSataHsioPreMemConfigGuid); Sata != nullptr) {
    UINT32 Ports = MIN(GetPchMaxSataPortNum(), static_cast<UINT32>(PchMaxSataPorts));
    for (UINT32 SataPort = 0; SataPort < Ports; SataPort++) {
      UINT32 LaneNumber = 0;
      if (EFI_ERROR(PchGetSataLaneNum(SataPort, &LaneNumber))) {
        continue;
      }
      HsioLane Lane{};
      PchGetHsioLanePort(LaneNumber, &Lane);
      TuneSataPort(Lane, Sata->Port[SataPort]);
    }
  }
  if (auto *Pcie = FindConfigBlock<PchPcieHsioPreMemConfig>(Policy, gPchPcieHsioPreMemConfigGuid); Pcie != nullptr) {
    UINT32 Ports = MIN(GetPchMaxPciePortNum(), static_cast<UINT32>(PchMaxPcieRootPorts));
    UINT32 Down  = 0;
    for (UINT32 RootPort = 0; RootPort < Ports; RootPort++) {
      UINT32 LaneNumber = 0;
      if (EFI_ERROR(PchGetPcieLaneNum(RootPort, &LaneNumber))) {
        continue;
      }
      HsioLane Lane{};
      PchGetHsioLanePort(LaneNumber, &Lane);
      if (TunePciePort(RootPort, Lane, Pcie->Port[RootPort])) {
        Down |= 1U << RootPort;
      }
    }
    WaitForLinks(Down);
  }
}

VOID HsioProgramE9Table(ConfigBlockTable *Policy) {
  auto *Pcie = FindConfigBlock<PchPcieHsioPreMemConfig>(Policy, gPchPcieHsioPreMemConfigGuid);
  if (Pcie == nullptr || Pcie->E9EqualisationIndex == 0xFF) {
    return;
  }
  UINT8 Value = E9EqualisationTable[MIN(Pcie->E9EqualisationIndex, UINT8{20})];
  PchPcrAndThenOr32(PchPid::ModPhy1, 0x8108, ~(1U << 10), 0);
  PchPcrAndThenOr32(PchPid::ModPhy1, 0x8108, ~(0xFFU << 16), static_cast<UINT32>(Value) << 16);
  PchPcrAndThenOr32(PchPid::ModPhy1, 0x810C, ~0U, 1);
  PchPcrAndThenOr32(PchPid::ModPhy1, 0x8108, ~0U, 1U << 10);
  (VOID) PcrRead32(PchPid::ModPhy1, 0x8108);
}

// The primary scalable fabric (function disabling, root-port routing), the flexible-I/O lane owners and the
// high-speed I/O lane map.
#include "PchLib.h"

namespace {

/// The function-disable bit of a PSF function's configuration register.
constexpr UINT32 PsfFunctionDisable = 1U << 8;
constexpr UINT32 PsfConfigRegister  = 0x1C;

bool IsLp() {
  return GetPchSeries() == PchSeries::Lp;
}

bool IsSecondGeneration() {
  return GetPchGeneration() == PchGeneration::Second;
}

constexpr UINT16 HeciFunctionBaseH[]  = {0x0600, 0x0400, 0x0300};
constexpr UINT16 HeciFunctionBaseLp[] = {0x0A00, 0x0800, 0x0700};
constexpr UINT16 Psf3FunctionBaseH[]  = {0x1100, 0x1000, 0x0F00, 0x0E00, 0, 0, 0x0A00, 0x0900, 0x0C00, 0x0B00, 0x0D00};
constexpr UINT16 Psf3FunctionBaseLp[] = {0x1300, 0x1200, 0x1100, 0x1000, 0x0900, 0x0E00,
                                         0x0B00, 0x0A00, 0x0D00, 0x0C00, 0x0F00};
constexpr UINT16 Psf2FunctionBase[]   = {0x0500, 0x0400, 0x0300, 0x0200};

/// The PHY ports and the first and last lane each serves.
struct PhyPortLanes {
  PchPid Port;
  UINT8  First;
  UINT8  Last;
};
constexpr PhyPortLanes LpPhyPorts[] = {{PchPid::ModPhy0, 0, 5}, {PchPid::ModPhy1, 6, 9}, {PchPid::ModPhy2, 10, 15}};
constexpr PhyPortLanes HPhyPorts[]  = {{PchPid::ModPhy0, 0, 5},
                                       {PchPid::ModPhy1, 6, 13},
                                       {PchPid::ModPhy2, 14, 21},
                                       {PchPid::ModPhy3, 22, 29},
                                       {PchPid::ModPhy4, 30, 33}};

/// The number of PHY ports of the running PCH in HPhyPorts or LpPhyPorts.
UINTN PhyPortCount(const PhyPortLanes *&Table) {
  if (IsLp()) {
    Table = LpPhyPorts;
    return Qz::CountOf(LpPhyPorts);
  }
  Table = HPhyPorts;
  return IsSecondGeneration() ? Qz::CountOf(HPhyPorts) : Qz::CountOf(HPhyPorts) - 1;
}

/// The lane-owner codes of the FIA: eight 4-bit fields per register from 0x250 on.
constexpr UINT32 FiaLaneOwnerRegister = 0x250;

UINT8 ReadFiaOwner(UINT32 Lane) {
  UINT32 Register = PcrRead32(PchPid::Fia, FiaLaneOwnerRegister + 4 * (Lane / 8));
  return static_cast<UINT8>((Register >> (4 * (Lane % 8))) & 0xF);
}

/// Per-lane index bytes into the two PSF1 register arrays of a root-port controller.
struct ControllerLaneIndexes {
  UINT8 A[4][2];
  UINT8 C[4];
};

constexpr ControllerLaneIndexes HControllerIndexes[] = {
    {{{0x0B, 0x0C}, {0x0E, 0x0F}, {0x11, 0x12}, {0x14, 0x15}}, {0x00, 0x01, 0x02, 0x03}},
    {{{0x18, 0x19}, {0x1B, 0x1C}, {0x1E, 0x1F}, {0x21, 0x22}}, {0x04, 0x05, 0x06, 0x07}},
    {{{0x25, 0x26}, {0x28, 0x29}, {0x2B, 0x2C}, {0x2E, 0x2F}}, {0x0C, 0x0D, 0x0E, 0x0F}},
    {{{0x32, 0x33}, {0x35, 0x36}, {0x38, 0x39}, {0x3B, 0x3C}}, {0x14, 0x15, 0x16, 0x17}},
    {{{0x3F, 0x40}, {0x42, 0x43}, {0x45, 0x46}, {0x48, 0x49}}, {0x1C, 0x1D, 0x1E, 0x1F}},
    {{{0xB6, 0xB7}, {0xB9, 0xBA}, {0xBC, 0xBD}, {0xBF, 0xC0}}, {0x20, 0x21, 0x22, 0x23}},
};
constexpr ControllerLaneIndexes LpControllerIndexes[] = {
    {{{0x05, 0x06}, {0x08, 0x09}, {0x0B, 0x0C}, {0x0E, 0x0F}}, {0x04, 0x05, 0x06, 0x07}},
    {{{0x13, 0x14}, {0x16, 0x17}, {0x19, 0x1A}, {0x1C, 0x1D}}, {0x0C, 0x0D, 0x0E, 0x0F}},
    {{{0x21, 0x22}, {0x24, 0x25}, {0x27, 0x28}, {0x2A, 0x2B}}, {0x14, 0x15, 0x16, 0x17}},
};

/// The value of each of a controller's four lanes for its lane split.
constexpr UINT8 LaneSplitValues[4][4] = {{1, 1, 1, 1}, {2, 4, 1, 1}, {2, 4, 2, 4}, {4, 4, 4, 4}};

} // namespace

// --- Function disabling ---------------------------------------------------------------------------------------

VOID PsfDisableFunctionAt(PchPid Port, UINT32 Register) {
  PchPcrAndThenOr32(Port, Register, ~0U, PsfFunctionDisable);
}

UINT32 PsfRootPortConfigOffset(UINT32 RootPort) {
  UINT32 Base = IsLp() ? 0x2B3C : IsSecondGeneration() ? 0x373C : 0x333C;
  return Base - 0x100 * RootPort;
}

VOID PsfDisableRootPort(UINT32 RootPort) {
  PsfDisableFunctionAt(PchPid::Psf1, PsfRootPortConfigOffset(RootPort));
}

VOID PsfDisableHeciFunction(UINT32 Function) {
  if (Function < 1 || Function > 3) {
    return;
  }
  UINT16 Base = IsLp() ? HeciFunctionBaseLp[Function - 1] : HeciFunctionBaseH[Function - 1];
  PsfDisableFunctionAt(PchPid::Psf1, Base + PsfConfigRegister);
}

VOID PsfEnableHeciFunction(UINT32 Function) {
  if (Function < 1 || Function > 3) {
    return;
  }
  UINT16 Base = IsLp() ? HeciFunctionBaseLp[Function - 1] : HeciFunctionBaseH[Function - 1];
  PchPcrAndThenOr32(PchPid::Psf1, Base + PsfConfigRegister, ~PsfFunctionDisable, 0);
}

VOID PsfDisablePsf3Function(UINT32 Index) {
  if (Index >= Qz::CountOf(Psf3FunctionBaseH)) {
    return;
  }
  UINT16 Base = IsLp() ? Psf3FunctionBaseLp[Index] : Psf3FunctionBaseH[Index];
  PsfDisableFunctionAt(PchPid::Psf3, Base + PsfConfigRegister);
}

VOID PsfDisablePsf2Function(UINT32 Index) {
  if (Index >= Qz::CountOf(Psf2FunctionBase)) {
    return;
  }
  PsfDisableFunctionAt(PchPid::Psf2, Psf2FunctionBase[Index] + PsfConfigRegister);
}

VOID PsfDisableFixedFunction() {
  PsfDisableFunctionAt(PchPid::Psf1, IsLp() ? 0x101C : 0x0C1C);
}

// --- Root-port routing ----------------------------------------------------------------------------------------

EFI_STATUS PsfConfigureRootPortController(UINT32 Controller, UINT32 Config) {
  if (Config >= Qz::CountOf(LaneSplitValues)) {
    return EFI_INVALID_PARAMETER;
  }
  const ControllerLaneIndexes *Indexes = nullptr;
  UINT32                       A       = 0;
  UINT32                       B       = 0;
  if (IsLp()) {
    if (Controller >= Qz::CountOf(LpControllerIndexes)) {
      return EFI_INVALID_PARAMETER;
    }
    Indexes = &LpControllerIndexes[Controller];
    A       = 0x41CC;
    B       = 0x45D0;
  } else {
    if (Controller >= Qz::CountOf(HControllerIndexes)) {
      return EFI_INVALID_PARAMETER;
    }
    Indexes = &HControllerIndexes[Controller];
    A       = IsSecondGeneration() ? 0x42D8 : 0x4214;
    B       = IsSecondGeneration() ? 0x4834 : 0x46DC;
  }
  for (UINT32 Lane = 0; Lane < 4; Lane++) {
    UINT32 Value = LaneSplitValues[Config][Lane];
    PchPcrAndThenOr32(PchPid::Psf1, A + 4 * Indexes->A[Lane][0], 0xFFFFFFE0, Value);
    PchPcrAndThenOr32(PchPid::Psf1, A + 4 * Indexes->A[Lane][1], 0xFFFFFFE0, Value);
    PchPcrAndThenOr32(PchPid::Psf1, B + 4 * Indexes->C[Lane], 0xFFFFFFE0, Value);
  }
  return EFI_SUCCESS;
}

VOID PsfSetRootPortDestinationIds() {
  UINT32 Table = IsLp() ? 0x4198 : IsSecondGeneration() ? 0x4274 : 0x41C0;
  UINT32 Ports = GetPchMaxPciePortNum();
  for (UINT32 Port = 0; Port < 24; Port++) {
    if (Port >= 8 && Port >= Ports) {
      break;
    }
    UINT32 Group = Port < 8 ? 0x1C0 : Port < 16 ? 0x1D0 : 0x1B0;
    PcrWrite32(PchPid::Psf1, Table + 4 * Port, Group + 2 * (Port % 8));
  }
}

// --- Lanes ----------------------------------------------------------------------------------------------------

EFI_STATUS PchFiaGetLaneOwner(UINT32 Lane, PchPid *PortId, UINT8 *Owner) {
  if (PortId == nullptr || Owner == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool Lp = IsLp();
  if ((Lp && Lane > 15) || (!Lp && !IsSecondGeneration() && Lane >= 30) || Lane > 33) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Lp && Lane >= 30) {
    *PortId = PchPid::ModPhy4;
    *Owner  = 0;
    return EFI_SUCCESS;
  }
  HsioLane Record{};
  Record.Port = PchPid{0};
  PchGetHsioLanePort(Lane, &Record);
  *PortId = Record.Port;
  *Owner  = ReadFiaOwner(Lane);
  return EFI_SUCCESS;
}

VOID PchGetHsioLanePort(UINT32 Lane, HsioLane *Record) {
  const PhyPortLanes *Table = nullptr;
  UINTN               Count = PhyPortCount(Table);
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Lane >= Table[Index].First && Lane <= Table[Index].Last) {
      Record->Lane = static_cast<UINT8>(Lane);
      Record->Port = Table[Index].Port;
      Record->Base = static_cast<UINT16>(0x200 * (Lane - Table[Index].First));
      return;
    }
  }
}

namespace {
EFI_STATUS LaneWithOwner(UINT32 Lane, FiaOwner Wanted, UINT32 *Result) {
  PchPid Port  = PchPid{0};
  UINT8  Owner = 0xFF;
  if (EFI_ERROR(PchFiaGetLaneOwner(Lane, &Port, &Owner)) || Owner != static_cast<UINT8>(Wanted)) {
    return EFI_UNSUPPORTED;
  }
  *Result = Lane;
  return EFI_SUCCESS;
}

/// The first of two lanes that can serve a port and carries the wanted owner.
EFI_STATUS EitherLane(UINT32 First, UINT32 Second, FiaOwner Wanted, UINT32 *Lane) {
  if (!EFI_ERROR(LaneWithOwner(First, Wanted, Lane))) {
    return EFI_SUCCESS;
  }
  return LaneWithOwner(Second, Wanted, Lane);
}
} // namespace

EFI_STATUS PchGetSataLaneNum(UINT32 SataPort, UINT32 *Lane) {
  if (Lane == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsLp()) {
    switch (SataPort) {
      case 0:
        return LaneWithOwner(10, FiaOwner::Sata, Lane);
      case 1:
        return EitherLane(11, 14, FiaOwner::Sata, Lane);
      case 2:
        return LaneWithOwner(15, FiaOwner::Sata, Lane);
      default:
        return EFI_UNSUPPORTED;
    }
  }
  switch (SataPort) {
    case 0:
      return EitherLane(18, 22, FiaOwner::Sata, Lane);
    case 1:
      return EitherLane(19, 23, FiaOwner::Sata, Lane);
    default:
      return SataPort <= 7 ? LaneWithOwner(SataPort + 22, FiaOwner::Sata, Lane) : EFI_UNSUPPORTED;
  }
}

EFI_STATUS PchGetPcieLaneNum(UINT32 RootPort, UINT32 *Lane) {
  if (Lane == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsLp()) {
    return RootPort < 12 ? LaneWithOwner(RootPort + 4, FiaOwner::PciExpress, Lane) : EFI_UNSUPPORTED;
  }
  if (RootPort < 8) {
    return LaneWithOwner(RootPort + 6, FiaOwner::PciExpress, Lane);
  }
  if (RootPort < 20) {
    return LaneWithOwner(RootPort + 10, FiaOwner::PciExpress, Lane);
  }
  if (RootPort < 24 && IsSecondGeneration()) {
    // These lanes have no owner field in the FIA.
    *Lane = RootPort + 10;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

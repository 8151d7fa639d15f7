// The graphics ports' set-up: the port records, the per-port policy accessors, the two operation tables through
// which the flow and the preset search reach the ports, and the preset search's own records.
#pragma once

#include <Guid/DmiPegPreMemConfig.h>
#include <Guid/SaHobs.h>
#include <Guid/SaMiscPreMemConfig.h>

#include "Gen3Equalization.h"
#include "PegRegs.h"

namespace Silicon::Peg {

// --- Policy ---------------------------------------------------------------------------------------------------

/// Equalisation modes of a port.
enum class EqMode : UINT8 { Search = 2, Policy = 3, Retrain = 4 };

UINT8 GetPegPortEqMode(UINT8 Port, const DmiPegPreMemConfig *Policy);
/// The width limit in lanes (0 none, 1, 2, 4, 8).
UINT8   GetPegPortMaxWidth(UINT8 Port, const DmiPegPreMemConfig *Policy);
UINT8   GetPegPortMaxSpeed(UINT8 Port, const DmiPegPreMemConfig *Policy);
BOOLEAN IsPegPortDisabled(UINT8 Port, const DmiPegPreMemConfig *Policy);
BOOLEAN IsPegPortEqSettingOn(UINT8 Port, const DmiPegPreMemConfig *Policy);
BOOLEAN IsPegPortIdleLanePowerDown(UINT8 Port, const DmiPegPreMemConfig *Policy);
UINT8   GetPegPortEnableSetting(UINT8 Port, const DmiPegPreMemConfig *Policy);

// --- Port records ---------------------------------------------------------------------------------------------

struct PegPortRecord {
  UINT8   Bus;
  UINT8   Device;
  UINT8   Function; ///< Also the port index.
  UINTN   Config;   ///< PciExpressLib address of the root port's configuration space.
  UINT8   CapOffset;
  UINT8   Lanes;
  UINT8   MaxSpeed;
  UINT8   LaneNumbers[MaxPegLanes]; ///< The port's lanes, in order.
  BOOLEAN HasEndpoint;
  UINT32  EndpointId; ///< 0xFFFFFFFF without an endpoint.
  UINT8   EndpointSpeed;
  UINT8   EndpointWidth;
  UINT8   CommonSpeed;
  UINT8   CommonWidth;
  UINT8   Searched;     ///< The preset search runs on this port in this boot.
  UINT8   Excluded;     ///< Not margined for the current candidate.
  UINT8   CounterStill; ///< The error counter stood still for the current candidate.
  UINT8   NegotiatedWidth;
  UINT8   ActiveLanes[MaxPegLanes]; ///< The first ActiveCount() lanes of LaneNumbers.

  UINT8 Port() const { return Function; }
  /// The active lanes that the record holds: the negotiated width, at most the port's lane count.
  UINT8 ActiveCount() const { return NegotiatedWidth < Lanes ? NegotiatedWidth : Lanes; }
  UINTN At(UINT32 Register) const { return Config + Register; }
};

struct PegPresetPolicyEntry {
  PegPortRecord *Record;
  UINT8          RootPortPreset[MaxPegLanes];
  UINT8          EndpointPreset[MaxPegLanes];
  UINT8          EndpointHint[MaxPegLanes];
};

// --- Preset search records ------------------------------------------------------------------------------------

struct PegSearchPortItem {
  PegPortRecord *Record;
  UINT8          PolicyPreset[MaxPegLanes];
  UINT8          SavedPreset[MaxPegLanes];
  UINT32         SavedEndpointId;
  UINT32         GpioUsable;
  UINT32         GpioPad;
  UINT32         GpioLevel;
  UINT8          Mode2;
};

constexpr UINT8 MaxCandidates = 9, CandidateBlocks = 11;

struct PegSearchContext {
  PegSearchPortItem *Items;
  UINT8              ItemCount;
  UINT8              SavedResults;
  UINT8              Candidates[MaxCandidates];
  UINT8              CandidateCount;
  UINT8              Forced;
  UINT32             DwellUs;
  UINT16             Threshold;
  UINT32             Dwell2Us;
  UINT16             Threshold2;
  UINT8              SecondPass;
};

struct PegCandidateBlock {
  INT32 Score[MaxPegLanes];
  UINT8 Preset;
};

struct PegSearchPortState {
  PegPortRecord    *Record;
  INT32             Result[MaxPegLanes];
  UINT8             Chosen[MaxPegLanes];
  INT32             Best[MaxPegLanes];
  PegCandidateBlock Blocks[CandidateBlocks];
};

/// What PegInit saves of the search in SaConfigHob: endpoint identifiers per port, then presets per lane number.
struct PegSavedData {
  UINT32 EndpointId[MaxPegPorts];
  UINT8  Preset[MaxPegLanes];
  UINT8  SearchRan;
  UINT8  LinksDown;
  UINT16 Word;
};
static_assert(sizeof(PegSavedData) == 32);

// --- Operation tables -----------------------------------------------------------------------------------------

struct PcieRpOps;
using Record = PegPortRecord;

struct SaPegOps {
  UINT64              DmiBar;
  UINT32              MchBar;
  UINT32              GdxcBase;
  DmiPegPreMemConfig *Policy;

  BOOLEAN (*IsGen3Allowed)(PcieRpOps *);
  EFI_STATUS (*PreTrainingSetup)(PcieRpOps *, Record *, UINT8);
  VOID (*ProgramGen3Eq)(const RegisterWindow &, const UINT8 *, UINT8, BOOLEAN, BOOLEAN);
  VOID (*SetTargetSpeeds)(PcieRpOps *, Record *, UINT8, BOOLEAN);
  VOID (*SelectLane)(PcieRpOps *, UINT8);
  VOID (*ApplyPortPowerSetting)(PcieRpOps *);
  VOID (*SetPortControl25CBit9)(PcieRpOps *, Record *, BOOLEAN);
  VOID (*ProgramPortEqualization)(PcieRpOps *, Record *, UINT8);
  VOID (*ReadLaneEqStatus)(PcieRpOps *, UINT8, UINT8 *);
  VOID (*SetLaneCoefficients)(PcieRpOps *, UINT8, UINT8, UINT8, UINT8);
  VOID (*ConfigureEqPerPolicy)(PcieRpOps *, Record *, UINT8);
  VOID (*SetLanePresetField)(PcieRpOps *, Record *, BOOLEAN, UINT8, UINT8);
  VOID (*PowerDownIdleLanes)(PcieRpOps *, Record *);
  VOID (*PowerDownPortLanes)(PcieRpOps *, UINT8);
  EFI_STATUS (*SetMaxLinkWidth)(PcieRpOps *, Record *, UINT8);
  VOID (*StartEqOverride)(PcieRpOps *, Record *);
  VOID (*PowerDownPorts)(PcieRpOps *, UINT8);
  VOID (*ProgramPhyConstants)(PcieRpOps *, UINT8);
  VOID (*SetLaneControlBit17)(PcieRpOps *, Record *, BOOLEAN);
  EFI_STATUS (*ClearPortD2CField)(PcieRpOps *);
  VOID (*ClearHsioE9Bit10)(PcieRpOps *);
};

struct PcieRpOps {
  SaPegOps *Sa;

  VOID (*GetEndpointInfo)(PcieRpOps *, Record *, UINT8);
  UINT8 (*GetPcieCapOffset)(PcieRpOps *, Record *);
  BOOLEAN (*IsVcNegotiated)(PcieRpOps *, Record *);
  BOOLEAN (*IsPresenceDetected)(PcieRpOps *, Record *);
  VOID (*SetLinkDisable)(PcieRpOps *, Record *, BOOLEAN);
  VOID (*RetrainLink)(PcieRpOps *, Record *);
  UINT8 (*GetNegotiatedWidth)(PcieRpOps *, Record *);
  UINT8 (*GetCurrentLinkSpeed)(PcieRpOps *, Record *);
  UINT8 (*GetTargetLinkSpeed)(PcieRpOps *, Record *);
  VOID (*SetTargetLinkSpeed)(PcieRpOps *, Record *, UINT8);
  EFI_STATUS (*DrivePortResetGpio)(PcieRpOps *, Record *, const PegSearchContext *, BOOLEAN);
  EFI_STATUS (*EnsureLinkSpeed)(PcieRpOps *, Record *, const PegSearchContext *, UINT8, UINT8, UINT8 *);
  BOOLEAN (*IsRootPortPresent)(PcieRpOps *);
  VOID (*GetPortList)(PcieRpOps *, Record *, UINT8 *);
  EFI_STATUS (*SanitizePresetPolicy)(PcieRpOps *, PegPresetPolicyEntry *, UINT8);
  VOID (*SetPortControlBit15)(PcieRpOps *, Record *, UINT8, BOOLEAN);
  VOID (*NoOperation)(PcieRpOps *, Record *);
  EFI_STATUS (*WaitEqComplete)(PcieRpOps *, Record *);
  EFI_STATUS (*ResetSlotAndWaitEq)(PcieRpOps *, Record *, const PegSearchContext *);
  EFI_STATUS (*RaiseLinkWidth)(PcieRpOps *, Record *, UINT8);
  EFI_STATUS (*SetGpioOutput)(PcieRpOps *, UINT32, UINT32);
  UINT32 (*OpenPhyWindow)(PcieRpOps *);
  VOID (*ClosePhyWindow)(PcieRpOps *, UINT32);
  UINT32 (*ReadPhyWindowStatus)(PcieRpOps *, UINT32, Record *);
  VOID (*ReinitPhyWindow)(PcieRpOps *, UINT32);
  EFI_STATUS (*SetControl444Bit13)(PcieRpOps *, Record *, UINT8, BOOLEAN);
  VOID (*ProgramGen3Presets)(PcieRpOps *, Record *, const UINT8 *);
  VOID (*SetAllLanePresets)(PcieRpOps *, Record *, UINT8);
  EFI_STATUS(*RunMarginTest)
  (PcieRpOps *, Record *, UINT8, const PegSearchContext *, UINT32, UINT8, PegSearchPortState *, UINT8 *);
};

/// Fills the tables; EFI_UNSUPPORTED on a processor without graphics ports.
EFI_STATUS BuildSaPegOps(SaPegOps *Sa, const SaMiscPreMemConfig *Misc, DmiPegPreMemConfig *Policy);
EFI_STATUS BuildPcieRpOps(PcieRpOps *Ops, SaPegOps *Sa);

// --- Shared steps ---------------------------------------------------------------------------------------------

/// Waits 1 ms up to 100 times until Done(); true when it came.
template <class DoneFunction>
bool WaitMilliseconds100(DoneFunction Done) {
  for (UINT32 Try = 0; Try < 100; Try++) {
    if (Done()) {
      return true;
    }
    MicroSecondDelay(1000);
  }
  return Done();
}

/// The distinct bundles (lane / 2) of the first min (Count, 16) lanes, in first-seen order.
VOID GetUniqueBundleList(const UINT8 *Lanes, UINT8 Count, UINT8 *Bundles, UINT8 *BundleCount);
/// Asks a record's link for speed 1, retrains, then for equalisation and speed 3, and retrains again. Waits
/// between when Wait.
VOID PegRetrainWithEqualisation(PcieRpOps *Ops, Record *Records, UINT8 Count, const BOOLEAN *Selected);
/// Disables the three ports' links, drives the slot-reset pad asserted, waits and releases; the disables are
/// taken back in every case. The result of the last GPIO call.
EFI_STATUS PegPulseSlotReset(PcieRpOps *Ops, UINT32 Pad, UINT32 AssertedLevel, BOOLEAN *LastCallSucceeded);
/// The first lane of a port: 0, 8 or 12.
UINT8 PegPortFirstLane(UINT8 Port);

VOID       PcieRpWaitVcNegotiated(PcieRpOps *Ops, Record *Records, UINT8 Count, BOOLEAN Initialise, UINT32 Pending[8]);
VOID       PcieRpWaitLinkUp(PcieRpOps *Ops, Record *Rec);
EFI_STATUS PegLoadPresetPolicy(PcieRpOps *Ops, DmiPegPreMemConfig *Policy, Record *Records, UINT8 Count);
VOID       PegWaitLinksAndRecordDown(PcieRpOps *Ops, Record *Records, UINT8 Count, SaConfigHob *Hob);
VOID       PegRecoverStuckLinks(PcieRpOps *Ops, Record *Records, UINT8 Count);
VOID       PegRecoverStuckLinksLaneGated(PcieRpOps *Ops, Record *Records, UINT8 Count);

// --- Preset search --------------------------------------------------------------------------------------------

VOID PegGen3PresetSearch(PcieRpOps *Ops, Record *Records, UINT8 Count, DmiPegPreMemConfig *Policy, SaConfigHob *Hob);
EFI_STATUS PegRecoverPort(PcieRpOps *Ops, const PegSearchContext *Context, Record *Rec, UINT8 Speed, UINT8 Width,
                          UINT8 *R);
EFI_STATUS PegToggleSlotReset(PcieRpOps *Ops, Record *Rec, const PegSearchContext *Context);
BOOLEAN    PcieRpLinkDiffers(PcieRpOps *Ops, Record *Rec, UINT8 Speed, UINT8 Width);
EFI_STATUS PegRunMarginTest(PcieRpOps *Ops, Record *Records, UINT8 Count, const PegSearchContext *Context,
                            UINT32 Window, UINT8 Pass, PegSearchPortState *States, UINT8 *R);

// --- Margining arithmetic -------------------------------------------------------------------------------------

INT32 PegLog100(UINT32 Value);
INT32 PegComputeMarginScore(UINT32 Threshold, UINT32 U, UINT32 V, INT32 Step);
INT32 PegCodeValue(UINT16 Code);

constexpr UINT8 LadderSize = 89;
struct PegCodeLadder {
  UINT16 Codes[2 * LadderSize + 1]; ///< Indexed by index + LadderSize.
  INT32  Lowest;
  INT32  Highest;

  UINT16 At(INT32 Index) const { return Codes[Index + LadderSize]; }
};
EFI_STATUS PegBuildCodeLadder(UINT16 Code, PegCodeLadder *Ladder);
/// The index whose value differs from index 0's by at least |Offset|, stepping by Offset's sign.
EFI_STATUS PegFindCodeOffset(INT32 Offset, const PegCodeLadder &Ladder, INT32 *Index);

} // namespace Silicon::Peg

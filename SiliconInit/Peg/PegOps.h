// The operations that fill the two tables, for the files that define them and the table builder.
#pragma once

#include "PegPorts.h"

namespace Silicon::Peg {

// Generic root-port operations.
UINT8      PcieFindPcieCapability(UINT8 Bus, UINT8 Device, UINT8 Function);
VOID       PcieRpGetEndpointInfo(PcieRpOps *Ops, Record *Records, UINT8 Count);
UINT8      PcieRpGetPcieCapOffset(PcieRpOps *Ops, Record *Rec);
BOOLEAN    PcieRpIsVcNegotiated(PcieRpOps *Ops, Record *Rec);
BOOLEAN    PcieRpIsPresenceDetected(PcieRpOps *Ops, Record *Rec);
VOID       PcieRpSetLinkDisable(PcieRpOps *Ops, Record *Rec, BOOLEAN Disable);
VOID       PcieRpRetrainLink(PcieRpOps *Ops, Record *Rec);
UINT8      PcieRpGetNegotiatedWidth(PcieRpOps *Ops, Record *Rec);
UINT8      PcieRpGetCurrentLinkSpeed(PcieRpOps *Ops, Record *Rec);
UINT8      PcieRpGetTargetLinkSpeed(PcieRpOps *Ops, Record *Rec);
VOID       PcieRpSetTargetLinkSpeed(PcieRpOps *Ops, Record *Rec, UINT8 Speed);
VOID       PcieRpNoOperation(PcieRpOps *Ops, Record *Rec);
EFI_STATUS PcieRpWaitEqComplete(PcieRpOps *Ops, Record *Rec);
EFI_STATUS PcieRpRaiseLinkWidth(PcieRpOps *Ops, Record *Rec, UINT8 Width);
EFI_STATUS PcieRpEnsureLinkSpeed(PcieRpOps *Ops, Record *Rec, const PegSearchContext *Context, UINT8 Speed, UINT8 Width,
                                 UINT8 *R);
VOID       PcieRpSetAllLanePresets(PcieRpOps *Ops, Record *Rec, UINT8 Preset);

// Graphics-port operations of PcieRpOps.
BOOLEAN    PegIsRootPortPresent(PcieRpOps *Ops);
VOID       PegGetPortList(PcieRpOps *Ops, Record *Records, UINT8 *Count);
EFI_STATUS PegSanitizePresetPolicy(PcieRpOps *Ops, PegPresetPolicyEntry *Entries, UINT8 Count);
VOID       PegSetPortControlBit15(PcieRpOps *Ops, Record *Records, UINT8 Count, BOOLEAN Set);
EFI_STATUS PegDrivePortResetGpio(PcieRpOps *Ops, Record *Rec, const PegSearchContext *Context, BOOLEAN Assert);
EFI_STATUS PegResetSlotAndWaitEq(PcieRpOps *Ops, Record *Rec, const PegSearchContext *Context);
EFI_STATUS PegSetGpioOutput(PcieRpOps *Ops, UINT32 Pad, UINT32 Value);
UINT32     PegOpenPhyWindow(PcieRpOps *Ops);
VOID       PegClosePhyWindow(PcieRpOps *Ops, UINT32 Window);
UINT32     PegReadPhyWindowStatus(PcieRpOps *Ops, UINT32 Window, Record *Rec);
VOID       PegReinitPhyWindow(PcieRpOps *Ops, UINT32 Window);
EFI_STATUS PegSetControl444Bit13(PcieRpOps *Ops, Record *Records, UINT8 Count, BOOLEAN Clear);
VOID       PegProgramGen3Presets(PcieRpOps *Ops, Record *Rec, const UINT8 *Presets);

// SaPegOps.
BOOLEAN    SaIsPegGen3Allowed(PcieRpOps *Ops);
EFI_STATUS PegPreTrainingSetup(PcieRpOps *Ops, Record *Records, UINT8 Count);
VOID       PegSetTargetSpeeds(PcieRpOps *Ops, Record *Records, UINT8 Count, BOOLEAN Gen3);
VOID       PegSelectLane(PcieRpOps *Ops, UINT8 Lane);
VOID       PegApplyPortPowerSetting(PcieRpOps *Ops);
VOID       PegSetPortControl25CBit9(PcieRpOps *Ops, Record *Rec, BOOLEAN Set);
VOID       PegProgramPortEqualization(PcieRpOps *Ops, Record *Records, UINT8 Count);
VOID       PegReadLaneEqStatus(PcieRpOps *Ops, UINT8 Lane, UINT8 *FullSwing);
VOID       PegSetLaneCoefficients(PcieRpOps *Ops, UINT8 Lane, UINT8 Pre, UINT8 Cursor, UINT8 Post);
VOID       PegConfigureEqPerPolicy(PcieRpOps *Ops, Record *Records, UINT8 Count);
VOID       PegSetLanePresetField(PcieRpOps *Ops, Record *Rec, BOOLEAN Endpoint, UINT8 Preset, UINT8 Lane);
VOID       PegPowerDownIdleLanes(PcieRpOps *Ops, Record *Rec);
VOID       PegPowerDownPortLanes(PcieRpOps *Ops, UINT8 Port);
EFI_STATUS PegSetMaxLinkWidth(PcieRpOps *Ops, Record *Rec, UINT8 Width);
VOID       PegStartEqOverride(PcieRpOps *Ops, Record *Rec);
VOID       PegPowerDownPorts(PcieRpOps *Ops, UINT8 Mask);
VOID       SaProgramPegPhyConstants(PcieRpOps *Ops, UINT8 Mask);
VOID       PegSetLaneControlBit17(PcieRpOps *Ops, Record *Rec, BOOLEAN Set);
EFI_STATUS PegClearPortD2CField(PcieRpOps *Ops);
VOID       PchClearHsioE9Bit10(PcieRpOps *Ops);

/// Steps shared by the equalisation operations: speed 1 and retrain; equalisation request, speed 3 and retrain.
VOID PegDropToGen1(PcieRpOps *Ops, Record *Rec);
VOID PegRequestGen3(PcieRpOps *Ops, Record *Rec);

} // namespace Silicon::Peg

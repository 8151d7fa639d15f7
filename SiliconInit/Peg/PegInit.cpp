// The graphics ports before memory: ports from the strap, speeds and widths from the policy, equalisation (with
// the preset search where the policy asks for it), links that did not come up retried, idle ports and lanes
// powered down, and the outcome left in the system agent's HOBs for later phases and for the next boot.
#include "PegOps.h"

#include "../Cpu/CpuPreMem.h"
#include "../Pch/PchRegs.h"

namespace Silicon::Peg {

namespace {

constexpr UINT32 PmcOptions = 0xA0;
constexpr Field  PmcKeepLinksDown{21};

bool AnyPortInMode(const DmiPegPreMemConfig *Policy, EqMode Mode) {
  for (UINT8 Port = 0; Port < MaxPegPorts; Port++) {
    if (GetPegPortEqMode(Port, Policy) == static_cast<UINT8>(Mode)) {
      return true;
    }
  }
  return false;
}

bool PegSkuClass() {
  const CpuSku Sku = GetCpuSku();
  return Sku == CpuSku::DesktopAlt || Sku == CpuSku::Desktop;
}

/// Still waiting for its link although a card is there and the port is wanted.
bool IsStuck(PcieRpOps *Ops, Record *Rec) {
  return !Ops->IsVcNegotiated(Ops, Rec) && Ops->IsPresenceDetected(Ops, Rec) &&
         !IsPegPortDisabled(Rec->Port(), Ops->Sa->Policy);
}

/// Ports that leave equalisation off and name no mode retrain with equalisation.
VOID CleanUpPolicy(DmiPegPreMemConfig *Policy) {
  for (UINT8 Port = 0; Port < MaxPegPorts; Port++) {
    const UINT8 Mode = GetPegPortEqMode(Port, Policy);
    if (!IsPegPortEqSettingOn(Port, Policy) && (Mode == 0 || Mode == 1)) {
      Policy->PegOptions =
          DmiPegPreMemConfig::PortEqMode(Port).Set(Policy->PegOptions, static_cast<UINT8>(EqMode::Retrain));
    }
  }
}

/// What the previous boot kept comes back into SaConfigHob; the idle-lane settings go to SaDataHob.
VOID RestoreSavedData(DmiPegPreMemConfig *Policy, SaConfigHob *Config) {
  if (Config == nullptr) {
    return;
  }
  const UINT8 SearchNow = AnyPortInMode(Policy, EqMode::Search) ? 1 : 0;
  if (Policy->SavedPegData != 0) {
    CopyMem(reinterpret_cast<UINT8 *>(Config) + offsetof(SaConfigHob, PresetSearchResults),
            reinterpret_cast<VOID *>(static_cast<UINTN>(Policy->SavedPegData)), sizeof(PegSavedData));
    if (SearchNow != Config->PresetSearchRan && SearchNow == 0) {
      ZeroMem(Config->PresetSearchResults, sizeof(Config->PresetSearchResults));
    }
  }
  if (auto *Data = static_cast<SaDataHob *>(GetFirstGuidHob(&gSaDataHobGuid)); Data != nullptr) {
    for (UINT8 Port = 0; Port < MaxPegPorts; Port++) {
      Data->PegIdleLanePowerDown[Port] = IsPegPortIdleLanePowerDown(Port, Policy) ? 0xFF : 0;
    }
  }
  Config->PresetSearchRan = SearchNow;
}

/// Width limits, equalisation override and idle lanes; returns the ports that stay powered.
UINT8 ApplyWidthsAndOverrides(PcieRpOps *Ops, Record *Records, UINT8 Count) {
  SaPegOps *Sa    = Ops->Sa;
  UINT8     Empty = 0b111;
  for (UINT8 Index = 0; Index < Count; Index++) {
    Record     *Rec   = &Records[Index];
    const UINT8 Port  = Rec->Port();
    const UINT8 Limit = GetPegPortMaxWidth(Port, Sa->Policy);
    if (Limit != 0 && Rec->HasEndpoint && Ops->GetNegotiatedWidth(Ops, Rec) != Limit) {
      Sa->SetMaxLinkWidth(Ops, Rec, Limit);
    }
    if (Rec->HasEndpoint) {
      Empty &= static_cast<UINT8>(~(1U << Port));
      Sa->StartEqOverride(Ops, Rec);
    }
    if (IsPegPortIdleLanePowerDown(Port, Sa->Policy)) {
      Sa->PowerDownIdleLanes(Ops, Rec);
    }
  }
  return Empty;
}

/// Which ports go down.
UINT8 PortsToPowerDown(PcieRpOps *Ops, const Record *Records, UINT8 Count, UINT8 Mask) {
  for (UINT8 Port = 0; Port < MaxPegPorts; Port++) {
    const UINT8 Bit = static_cast<UINT8>(1U << Port);
    if (GetPegPortEnableSetting(Port, Ops->Sa->Policy) == 1) {
      Mask &= static_cast<UINT8>(~Bit);
    } else if (IsPegPortDisabled(Port, Ops->Sa->Policy)) {
      Mask |= Bit;
    }
    const Record *Found = nullptr;
    for (UINT8 Index = 0; Index < Count; Index++) {
      Found = Records[Index].Function == Port ? &Records[Index] : Found;
    }
    if (Found == nullptr || !Found->HasEndpoint) {
      Mask |= Bit;
    }
  }
  return Mask;
}

} // namespace

EFI_STATUS PegLoadPresetPolicy(PcieRpOps *Ops, DmiPegPreMemConfig *Policy, Record *Records, UINT8 Count) {
  if (Count > MaxPegPorts) {
    return EFI_SUCCESS;
  }
  PegPresetPolicyEntry Entries[MaxPegPorts] = {};
  for (UINT8 Index = 0; Index < Count; Index++) {
    PegPresetPolicyEntry &Entry = Entries[Index];
    Entry.Record                = &Records[Index];
    for (UINT8 Lane = 0; Lane < Records[Index].Lanes && Lane < MaxPegLanes; Lane++) {
      const UINT8 Number         = Records[Index].LaneNumbers[Lane] & 15;
      Entry.RootPortPreset[Lane] = Policy->PegRootPortPreset[Number];
      Entry.EndpointPreset[Lane] = Policy->PegEndpointPreset[Number];
      Entry.EndpointHint[Lane]   = Policy->PegEndpointHint[Number];
    }
  }
  return Ops->SanitizePresetPolicy(Ops, Entries, Count);
}

VOID PegWaitLinksAndRecordDown(PcieRpOps *Ops, Record *Records, UINT8 Count, SaConfigHob *Hob) {
  UINT8 Skip = 0xFF;
  for (UINT8 Port = 0; Port < MaxPegPorts; Port++) {
    if (!IsPegPortDisabled(Port, Ops->Sa->Policy)) {
      Skip &= static_cast<UINT8>(~(1U << Port));
    }
  }
  EFI_BOOT_MODE Mode = BOOT_WITH_FULL_CONFIGURATION;
  PeiServicesGetBootMode(&Mode);
  if (Mode == BOOT_ON_S3_RESUME || PmcKeepLinksDown.IsSet(PciExpressRead32(PchPmc.At(PmcOptions)))) {
    if (Hob != nullptr && Hob->LinksDown != 0) {
      Skip = Hob->LinksDown;
    }
  }
  UINT32 Pending[8];
  SetMem32(Pending, sizeof(Pending), 0xFFFFFFFF);
  bool Any = false;
  for (UINT8 Index = 0; Index < Count; Index++) {
    if ((Skip & (1U << Records[Index].Port())) == 0) {
      Pending[Index / 32] &= ~(1U << (Index % 32));
      Any = true;
    }
  }
  if (Any) {
    PcieRpWaitVcNegotiated(Ops, Records, Count, FALSE, Pending);
  }
  if (Hob != nullptr) {
    UINT8 Down = 0xFF;
    for (UINT8 Index = 0; Index < Count; Index++) {
      if ((Pending[Index / 32] & (1U << (Index % 32))) == 0) {
        Down &= static_cast<UINT8>(~(1U << Records[Index].Port()));
      }
    }
    Hob->LinksDown = Down;
  }
}

VOID PegRecoverStuckLinks(PcieRpOps *Ops, Record *Records, UINT8 Count) {
  bool Retried[MaxPegPorts] = {};
  bool Any                  = false;
  for (UINT8 Index = 0; Index < Count && Index < MaxPegPorts; Index++) {
    Record *Rec = &Records[Index];
    if (IsStuck(Ops, Rec)) {
      Ops->SetLinkDisable(Ops, Rec, TRUE);
      Ops->Sa->SetPortControl25CBit9(Ops, Rec, TRUE);
      Ops->SetLinkDisable(Ops, Rec, FALSE);
      Retried[Index] = Any = true;
    }
  }
  if (!Any) {
    return;
  }
  UINT32 Pending[8];
  PcieRpWaitVcNegotiated(Ops, Records, Count, TRUE, Pending);
  for (UINT8 Index = 0; Index < Count && Index < MaxPegPorts; Index++) {
    if (Retried[Index]) {
      Ops->RetrainLink(Ops, &Records[Index]);
    }
  }
  PcieRpWaitVcNegotiated(Ops, Records, Count, TRUE, Pending);
}

VOID PegRecoverStuckLinksLaneGated(PcieRpOps *Ops, Record *Records, UINT8 Count) {
  const auto Cycle = [&](BOOLEAN Gate) {
    for (UINT8 Index = 0; Index < Count; Index++) {
      Record *Rec = &Records[Index];
      if (IsStuck(Ops, Rec)) {
        Ops->Sa->SetLaneControlBit17(Ops, Rec, Gate);
        Ops->SetLinkDisable(Ops, Rec, TRUE);
        MicroSecondDelay(1);
        Ops->SetLinkDisable(Ops, Rec, FALSE);
      }
    }
  };
  Cycle(FALSE);
  UINT32 Pending[8];
  PcieRpWaitVcNegotiated(Ops, Records, Count, TRUE, Pending);
  Cycle(TRUE);
}

} // namespace Silicon::Peg

using namespace Silicon::Peg;

EFI_STATUS PegInit(SaMiscPreMemConfig *Misc, DmiPegPreMemConfig *Policy) {
  CleanUpPolicy(Policy);
  if (!PegSkuClass()) {
    return EFI_UNSUPPORTED;
  }
  SaPegOps  Sa{};
  PcieRpOps Ops{};
  if (EFI_ERROR(BuildPcieRpOps(&Ops, &Sa)) || EFI_ERROR(BuildSaPegOps(&Sa, Misc, Policy))) {
    return EFI_UNSUPPORTED;
  }
  if (!Ops.IsRootPortPresent(&Ops)) {
    return EFI_UNSUPPORTED;
  }
  Record Records[MaxPegPorts] = {};
  UINT8  Count                = 0;
  Ops.GetPortList(&Ops, Records, &Count);
  if (Count > MaxPegPorts) {
    return EFI_INVALID_PARAMETER;
  }

  auto *Config = static_cast<SaConfigHob *>(GetFirstGuidHob(&gSaConfigHobGuid));
  RestoreSavedData(Policy, Config);

  Sa.PreTrainingSetup(&Ops, Records, Count);
  const BOOLEAN Gen3 = Sa.IsGen3Allowed(&Ops);
  if (Gen3 && DmiPegPreMemConfig::LoadLanePresets.IsSet(Policy->PegOptions)) {
    PegLoadPresetPolicy(&Ops, Policy, Records, Count);
  }
  Sa.SetTargetSpeeds(&Ops, Records, Count, Gen3);
  if (DmiPegPreMemConfig::SelectLane.IsSet(Policy->PegOptions2)) {
    Sa.SelectLane(&Ops, static_cast<UINT8>(DmiPegPreMemConfig::SelectedLane.Get(Policy->PegOptions2)));
  }
  if (DmiPegPreMemConfig::ClearHsioBit.IsSet(Policy->PegOptions2)) {
    Sa.ClearHsioE9Bit10(&Ops);
  }
  for (UINT8 Index = 0; Index < Count; Index++) {
    const UINT8 Mode = GetPegPortEqMode(Records[Index].Port(), Policy);
    if (Mode == static_cast<UINT8>(EqMode::Search) || Mode == static_cast<UINT8>(EqMode::Retrain) ||
        !IsPegPortEqSettingOn(Records[Index].Port(), Policy)) {
      Ops.SetPortControlBit15(&Ops, &Records[Index], 1, TRUE);
    }
  }
  const bool LaneGated = PciExpressRead16(PegPort(0).At(2)) == LaneGatedPortId;
  if (LaneGated) {
    for (UINT8 Index = 0; Index < Count; Index++) {
      Sa.SetLaneControlBit17(&Ops, &Records[Index], TRUE);
    }
  }
  Sa.ApplyPortPowerSetting(&Ops);

  PegWaitLinksAndRecordDown(&Ops, Records, Count, Config);
  if (LaneGated) {
    PegRecoverStuckLinksLaneGated(&Ops, Records, Count);
  }
  PegRecoverStuckLinks(&Ops, Records, Count);

  Ops.GetEndpointInfo(&Ops, Records, Count);
  for (UINT8 Index = 0; Index < Count; Index++) {
    Record &Rec = Records[Index];
    if (Rec.HasEndpoint && IsPegPortDisabled(Rec.Port(), Policy)) {
      Rec.EndpointId    = 0xFFFFFFFF;
      Rec.HasEndpoint   = FALSE;
      Rec.EndpointSpeed = Rec.EndpointWidth = Rec.CommonSpeed = Rec.CommonWidth = 0;
    }
  }
  Sa.ProgramPortEqualization(&Ops, Records, Count);

  if (AnyPortInMode(Policy, EqMode::Search)) {
    bool SpeedAllowsGen3 = false;
    for (UINT8 Port = 0; Port < MaxPegPorts; Port++) {
      const UINT8 Speed = GetPegPortMaxSpeed(Port, Policy);
      SpeedAllowsGen3   = SpeedAllowsGen3 || Speed == 0 || Speed == 3;
    }
    if (SpeedAllowsGen3) {
      PegGen3PresetSearch(&Ops, Records, Count, Policy, Config);
    }
  }
  Sa.ConfigureEqPerPolicy(&Ops, Records, Count);

  UINT8 Down = ApplyWidthsAndOverrides(&Ops, Records, Count);
  Down       = PortsToPowerDown(&Ops, Records, Count, Down);
  Sa.PowerDownPorts(&Ops, Down);
  for (UINT8 Index = 0; Index < Count; Index++) {
    if ((Down & (1U << Records[Index].Port())) == 0) {
      PcieRpWaitLinkUp(&Ops, &Records[Index]);
      Ops.NoOperation(&Ops, &Records[Index]);
    }
  }
  if (Config != nullptr) {
    UINT8 Up = 0;
    for (UINT8 Index = 0; Index < Count; Index++) {
      if (Ops.IsVcNegotiated(&Ops, &Records[Index])) {
        Up |= static_cast<UINT8>(1U << Records[Index].Port());
      }
    }
    const UINT8 LinksDown = static_cast<UINT8>(~Up);
    if (Config->LinksDown != LinksDown) {
      Config->LinksDown = LinksDown;
    }
  }
  Sa.ProgramPhyConstants(&Ops, Down);
  return Sa.ClearPortD2CField(&Ops);
}

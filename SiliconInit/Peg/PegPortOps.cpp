// The graphics-port operations of both tables: the port list, speeds and widths, preset policy, equalisation,
// lane selection and the two operation tables themselves.
#include "PegOps.h"

#include "../Cpu/CpuPreMem.h"
#include "../Pch/PchLib.h"

namespace Silicon::Peg {

namespace {

constexpr UINT8 StrapX8x4x4 = 0, StrapX8x8 = 2, StrapX16All = 3;

UINT8 BifurcationStrap() {
  return static_cast<UINT8>(Bifurcation::Strap.Get(PciExpressRead32(PegPort(0).At(Bifurcation::Offset))));
}

BOOLEAN LaneReversal() {
  return LaneSelect::Reversal.IsSet(PciExpressRead32(PegPort(0).At(LaneSelect::Offset)));
}

/// How many functions the strap calls for, and the lanes of each.
UINT8 StrapFunctions(UINT8 Strap, UINT8 Lanes[MaxPegPorts]) {
  if (Strap == StrapX8x4x4) {
    Lanes[0] = 8, Lanes[1] = 4, Lanes[2] = 4;
    return 3;
  }
  if (Strap == StrapX8x8) {
    Lanes[0] = 8, Lanes[1] = 8;
    return 2;
  }
  Lanes[0] = 16;
  return 1;
}

DmiPegPreMemConfig *PolicyOf(PcieRpOps *Ops) {
  return Ops->Sa->Policy;
}

UINT8 Clamp(UINT8 Value, UINT8 Highest, UINT8 Replacement) {
  return Value > Highest ? Replacement : Value;
}

} // namespace

// --- PcieRpOps: the graphics-port slots -----------------------------------------------------------------------

BOOLEAN PegIsRootPortPresent(PcieRpOps *) {
  return IsPegCapableSku(GetCpuFamilyModel()) && PegPort(0).Present();
}

VOID PegGetPortList(PcieRpOps *Ops, Record *Records, UINT8 *Count) {
  UINT8         Lanes[MaxPegPorts] = {};
  const UINT8   Functions          = StrapFunctions(BifurcationStrap(), Lanes);
  const BOOLEAN Gen3               = Ops->Sa->IsGen3Allowed(Ops);
  const BOOLEAN Reversed           = LaneReversal();
  *Count                           = 0;
  for (UINT8 Function = 0; Function < Functions; Function++) {
    if (!PegPort(Function).Present()) {
      continue;
    }
    Record &Rec = Records[(*Count)++];
    SetMem(&Rec, sizeof(Rec), 0);
    Rec.Bus        = 0;
    Rec.Device     = PegDevice;
    Rec.Function   = Function;
    Rec.Config     = PegPort(Function).At(0);
    Rec.CapOffset  = Ops->GetPcieCapOffset(Ops, &Rec);
    Rec.Lanes      = Lanes[Function];
    UINT8 Speed    = GetPegPortMaxSpeed(Function, PolicyOf(Ops));
    Speed          = Speed == 0 ? 3 : Speed;
    Rec.MaxSpeed   = (!Gen3 && Speed > 2) ? 2 : Speed;
    Rec.EndpointId = 0xFFFFFFFF;
    Rec.Searched   = 1;
    // A port's lanes start where its function says, whether or not the functions before it answer.
    const UINT8 First = Reversed ? static_cast<UINT8>(15 - PegPortFirstLane(Function)) : PegPortFirstLane(Function);
    for (UINT8 Lane = 0; Lane < Rec.Lanes && Lane < MaxPegLanes; Lane++) {
      Rec.LaneNumbers[Lane] = Reversed ? static_cast<UINT8>(First - Lane) : static_cast<UINT8>(First + Lane);
    }
  }
}

EFI_STATUS PegSanitizePresetPolicy(PcieRpOps *, PegPresetPolicyEntry *Entries, UINT8 Count) {
  for (UINT8 Index = 0; Index < Count; Index++) {
    PegPresetPolicyEntry &Entry = Entries[Index];
    const Record         *Rec   = Entry.Record;
    for (UINT8 Lane = 0; Lane < Rec->Lanes && Lane < MaxPegLanes; Lane++) {
      Entry.RootPortPreset[Lane] = Clamp(Entry.RootPortPreset[Lane], 9, 8);
      Entry.EndpointPreset[Lane] = Clamp(Entry.EndpointPreset[Lane], 9, 7);
      Entry.EndpointHint[Lane]   = Clamp(Entry.EndpointHint[Lane], 6, 2);
    }
    if (Rec->Lanes <= 1) {
      continue;
    }
    for (UINT8 Pair = 0; Pair < Rec->Lanes / 2 && Pair < MaxPegLanes / 2; Pair++) {
      const UINT8       Even = 2 * Pair, Odd = 2 * Pair + 1;
      const LanePresets EvenLane{Entry.RootPortPreset[Even], Entry.EndpointPreset[Even], Entry.EndpointHint[Even]};
      const LanePresets OddLane{Entry.RootPortPreset[Odd], Entry.EndpointPreset[Odd], Entry.EndpointHint[Odd]};
      const UINTN       At = Rec->At(LaneEqControl::Offset + 4U * Pair);
      PciExpressWrite32(At, PackLanePair(PciExpressRead32(At), EvenLane, OddLane));
    }
  }
  return EFI_SUCCESS;
}

VOID PegSetPortControlBit15(PcieRpOps *, Record *Records, UINT8 Count, BOOLEAN Set) {
  for (UINT8 Index = 0; Index < Count; Index++) {
    const UINTN At = Records[Index].At(PortControlDD8::Offset);
    PciExpressWrite32(At, PortControlDD8::Bit15.Set(PciExpressRead32(At), Set ? 1 : 0));
  }
}

EFI_STATUS PegSetGpioOutput(PcieRpOps *, UINT32 Pad, UINT32 Value) {
  return EFI_ERROR(GpioSetOutputValue(Pad, Value)) ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

EFI_STATUS PegDrivePortResetGpio(PcieRpOps *Ops, Record *Rec, const PegSearchContext *Context, BOOLEAN Assert) {
  if (Context == nullptr || Context->ItemCount == 0) {
    return EFI_NOT_FOUND;
  }
  for (UINT8 Index = 0; Index < Context->ItemCount; Index++) {
    const PegSearchPortItem &Item = Context->Items[Index];
    const Record            *Of   = Item.Record;
    if (Of->Bus != Rec->Bus || Of->Device != Rec->Device || Of->Function != Rec->Function) {
      continue;
    }
    if (Item.GpioUsable != 1) {
      return EFI_UNSUPPORTED;
    }
    const UINT32 Value = Assert ? (Item.GpioLevel != 0 ? 1 : 0) : (Item.GpioLevel == 0 ? 1 : 0);
    return Ops->SetGpioOutput(Ops, Item.GpioPad, Value);
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS PegSetControl444Bit13(PcieRpOps *, Record *Records, UINT8 Count, BOOLEAN Clear) {
  UINT8       Lanes[MaxPegPorts] = {};
  const UINT8 Functions          = StrapFunctions(BifurcationStrap(), Lanes);
  for (UINT8 Function = 0; Function < Functions; Function++) {
    bool Held = false;
    for (UINT8 Index = 0; Index < Count; Index++) {
      Held = Held || Records[Index].Function == Function;
    }
    if (!Held) {
      return EFI_UNSUPPORTED;
    }
  }
  const UINTN At = PegPort(0).At(PortControl444::Offset);
  PciExpressWrite32(At, PortControl444::Bit13.Set(PciExpressRead32(At), Clear ? 0 : 1));
  return EFI_SUCCESS;
}

VOID PegDropToGen1(PcieRpOps *Ops, Record *Rec) {
  Ops->SetTargetLinkSpeed(Ops, Rec, 1);
  Ops->RetrainLink(Ops, Rec);
}

VOID PegRequestGen3(PcieRpOps *Ops, Record *Rec) {
  PciExpressOr32(Rec->At(LinkControl3::Offset), static_cast<UINT32>(LinkControl3::PerformEqualisation.Mask()));
  Ops->SetTargetLinkSpeed(Ops, Rec, 3);
  Ops->RetrainLink(Ops, Rec);
}

VOID PegRetrainWithEqualisation(PcieRpOps *Ops, Record *Records, UINT8 Count, const BOOLEAN *Selected) {
  const auto Chosen = [&](UINT8 Index) {
    return (Selected == nullptr || Selected[Index]) && Records[Index].HasEndpoint;
  };
  for (UINT8 Index = 0; Index < Count; Index++) {
    if (Chosen(Index)) {
      PegDropToGen1(Ops, &Records[Index]);
    }
  }
  for (UINT8 Index = 0; Index < Count; Index++) {
    if (Chosen(Index)) {
      Ops->WaitEqComplete(Ops, &Records[Index]);
    }
  }
  for (UINT8 Index = 0; Index < Count; Index++) {
    if (Chosen(Index)) {
      PegRequestGen3(Ops, &Records[Index]);
    }
  }
  for (UINT8 Index = 0; Index < Count; Index++) {
    if (Chosen(Index)) {
      Ops->WaitEqComplete(Ops, &Records[Index]);
    }
  }
}

VOID PegProgramGen3Presets(PcieRpOps *Ops, Record *Rec, const UINT8 *Presets) {
  if (Rec->CommonSpeed < 3) {
    return;
  }
  SaPegOps     *Sa       = Ops->Sa;
  const BOOLEAN Reversed = LaneReversal();
  UINT8         Swing    = 0;
  Sa->ReadLaneEqStatus(Ops, PegPortFirstLane(Rec->Port()), &Swing);
  const auto Physical = [&](UINT8 Lane) { return Reversed ? static_cast<UINT8>(15 - Lane) : Lane; };
  for (UINT8 Index = 0; Index < Rec->ActiveCount(); Index++) {
    const UINT8 Lane = Rec->ActiveLanes[Index];
    UINT8       Pre = 0, Cursor = 0, Post = 0;
    PcieGen3PresetToCoefficients(Presets[Lane & 15], Swing, &Pre, &Cursor, &Post);
    Sa->SetLaneCoefficients(Ops, Physical(Lane), Pre, Cursor, Post);
  }
  PegDropToGen1(Ops, Rec);
  Ops->WaitEqComplete(Ops, Rec);
  for (UINT8 Index = 0; Index < Rec->ActiveCount(); Index++) {
    const UINT8 Lane = Rec->ActiveLanes[Index];
    Sa->SetLanePresetField(Ops, Rec, TRUE, Presets[Lane & 15], Physical(Lane));
  }
  PegRequestGen3(Ops, Rec);
}

VOID PcieRpSetAllLanePresets(PcieRpOps *Ops, Record *Rec, UINT8 Preset) {
  if (Rec->NegotiatedWidth > MaxPegLanes) {
    return;
  }
  UINT8 Presets[MaxPegLanes];
  SetMem(Presets, sizeof(Presets), 7);
  for (UINT8 Index = 0; Index < Rec->ActiveCount(); Index++) {
    Presets[Rec->ActiveLanes[Index] & 15] = Preset;
  }
  Ops->ProgramGen3Presets(Ops, Rec, Presets);
}

// --- SaPegOps -------------------------------------------------------------------------------------------------

BOOLEAN SaIsPegGen3Allowed(PcieRpOps *) {
  return !Gen3Disabled.IsSet(PciExpressRead32(HostBridgeFunction.At(HostCapabilityB)));
}

EFI_STATUS PegPreTrainingSetup(PcieRpOps *Ops, Record *Records, UINT8 Count) {
  PciExpressAnd32(PegPort(0).At(PortControl490::Offset), static_cast<UINT32>(~PortControl490::Bit28.Mask()));
  for (UINT32 Bundle = 0; Bundle < MaxBundles; Bundle++) {
    PciExpressAnd32(PegPort(0).At(BundleControl918::Offset + 32 * Bundle),
                    static_cast<UINT32>(~BundleControl918::Bits3To2.Mask()));
  }
  for (UINT8 Index = 0; Index < Count; Index++) {
    const Record &Rec = Records[Index];
    PciExpressOr32(Rec.At(AllowedWidths::Offset), static_cast<UINT32>(AllowedWidths::Mask.Mask()));
    for (UINT32 Register : {0x308U, 0x314U, 0x32CU, 0x330U}) {
      PciExpressWrite32(Rec.At(Register), PciExpressRead32(Rec.At(Register)));
    }
    PciExpressAndThenOr32(Rec.At(PortControlCD4::Offset), static_cast<UINT32>(~PortControlCD4::Bits29To24.Mask()),
                          static_cast<UINT32>(PortControlCD4::Bit30.Mask()));
    PciExpressAndThenOr32(Rec.At(0x208), ~(BIT31 | BIT30), BIT30);
  }
  DmiPegPreMemConfig *Policy = PolicyOf(Ops);
  Ops->Sa->ProgramGen3Eq(RegisterWindow::PegPort(0), Policy->PegBundlePreset, MaxBundles,
                         DmiPegPreMemConfig::EqOption.IsSet(Policy->PegOptions2), FALSE);
  return EFI_SUCCESS;
}

VOID PegSetTargetSpeeds(PcieRpOps *Ops, Record *Records, UINT8 Count, BOOLEAN Gen3) {
  for (UINT8 Index = 0; Index < Count; Index++) {
    Record *Rec = &Records[Index];
    if (PciExpressRead16(Rec->At(0)) == 0xFFFF) {
      continue;
    }
    const UINT32 Capabilities = PciExpressRead32(Rec->At(LinkCapabilities::Offset));
    UINT8        Speed        = GetPegPortMaxSpeed(Rec->Port(), PolicyOf(Ops));
    if (Speed == 0) {
      Speed = static_cast<UINT8>(LinkCapabilities::MaxSpeed.Get(Capabilities));
    }
    if (!Gen3 && Speed >= 3) {
      Speed = 2;
    }
    PciExpressWrite32(Rec->At(LinkCapabilities::Offset), (Capabilities & ~0x3FFU) | Rec->Lanes << 4 | Speed);
    Ops->SetTargetLinkSpeed(Ops, Rec, Speed);
  }
}

VOID PegSelectLane(PcieRpOps *Ops, UINT8 Lane) {
  PciExpressAndThenOr32(PegPort(0).At(LaneSelect::Offset), static_cast<UINT32>(~LaneSelect::Lane.Mask()),
                        static_cast<UINT32>(LaneSelect::Lane.Of(Lane)));
  for (UINT32 Each = 0; Each < MaxPegLanes; Each++) {
    const UINTN At = PegPort(0).At(LaneControl::Offset + 16 * Each);
    PciExpressWrite32(At, LaneControl::Deselect.Set(PciExpressRead32(At), Each == Lane ? 0 : 1));
  }
  if (DmiPegPreMemConfig::SelectLaneSetup.IsSet(PolicyOf(Ops)->PegOptions2)) {
    for (UINT8 Function = 0; Function < MaxPegPorts; Function++) {
      PciExpressAndThenOr32(PegPort(Function).At(PortControl444::Offset),
                            static_cast<UINT32>(~PortControl444::Bit9.Mask()),
                            static_cast<UINT32>(PortControl444::Bit10.Mask() | PortControl444::Bit8.Mask()));
    }
  }
}

VOID PegApplyPortPowerSetting(PcieRpOps *Ops) {
  for (UINT8 Port = 0; Port < MaxPegPorts; Port++) {
    if (!IsPegPortDisabled(Port, PolicyOf(Ops))) {
      PciExpressAnd32(PegPort(Port).At(PortPowerC24::Offset), static_cast<UINT32>(~PortPowerC24::Bit16.Mask()));
    }
  }
}

VOID PegSetPortControl25CBit9(PcieRpOps *, Record *Rec, BOOLEAN Set) {
  const UINTN At = Rec->At(PortControl25C::Offset);
  PciExpressWrite32(At, PortControl25C::Bit9.Set(PciExpressRead32(At), Set ? 1 : 0));
}

VOID PegReadLaneEqStatus(PcieRpOps *, UINT8 Lane, UINT8 *FullSwing) {
  *FullSwing = LaneEqReadFullSwing(RegisterWindow::PegPort(0), Lane);
}

VOID PegSetLaneCoefficients(PcieRpOps *, UINT8 Lane, UINT8 Pre, UINT8 Cursor, UINT8 Post) {
  LaneEqWriteCoefficients(RegisterWindow::PegPort(0), Lane, Pre, Cursor, Post);
}

VOID PegProgramPortEqualization(PcieRpOps *Ops, Record *Records, UINT8 Count) {
  DmiPegPreMemConfig *Policy = PolicyOf(Ops);
  bool                Gen3 = false, PolicyCoefficients = false;
  UINT8               WithDevice = 0;
  for (UINT8 Index = 0; Index < Count; Index++) {
    Gen3 = Gen3 || Records[Index].CommonSpeed >= 3;
    WithDevice |= Records[Index].HasEndpoint ? static_cast<UINT8>(1U << Records[Index].Port()) : 0;
  }
  for (UINT8 Index = 0; Index < Count; Index++) {
    Record     *Rec  = &Records[Index];
    const UINT8 Mode = GetPegPortEqMode(Rec->Port(), Policy);
    if (Mode == static_cast<UINT8>(EqMode::Search) || Mode == static_cast<UINT8>(EqMode::Policy)) {
      PciExpressOr32(Rec->At(PortControlDD8::Offset), static_cast<UINT32>(PortControlDD8::Bit1.Mask()));
      PolicyCoefficients = true;
      if (IsPegPortEqSettingOn(Rec->Port(), Policy)) {
        Ops->SetPortControlBit15(Ops, Rec, 1, FALSE);
      }
    }
  }
  if (!Gen3 || !PolicyCoefficients) {
    return;
  }
  const BOOLEAN Reversed = LaneReversal();
  UINT8         Swing    = 0;
  for (UINT8 Lane = 0; Lane < MaxPegLanes; Lane++) {
    if (Lane == 0 || (Lane == 8 && (WithDevice & BIT1) != 0) || (Lane == 12 && (WithDevice & BIT2) != 0)) {
      Ops->Sa->ReadLaneEqStatus(Ops, Lane, &Swing);
    }
    const UINT8 PolicyLane = Reversed ? static_cast<UINT8>(15 - Lane) : Lane;
    UINT8       Pre = 0, Cursor = 0, Post = 0;
    PcieGen3PresetToCoefficients(Policy->PegEndpointPreset[PolicyLane], Swing, &Pre, &Cursor, &Post);
    Ops->Sa->SetLaneCoefficients(Ops, Lane, Pre, Cursor, Post);
  }
  PegRetrainWithEqualisation(Ops, Records, Count, nullptr);
}

EFI_STATUS PegPulseSlotReset(PcieRpOps *Ops, UINT32 Pad, UINT32 AssertedLevel, BOOLEAN *LastCallSucceeded) {
  const auto Disable = [](BOOLEAN On) {
    for (UINT8 Function = 0; Function < MaxPegPorts; Function++) {
      const UINTN  At      = PegPort(Function).At(LinkControl::Offset);
      const UINT16 Control = PciExpressRead16(At);
      PciExpressWrite16(At, LinkControl::Disable.Set(Control, On ? 1 : 0));
    }
  };
  Disable(TRUE);
  EFI_STATUS Status = Ops->SetGpioOutput(Ops, Pad, AssertedLevel);
  if (EFI_ERROR(Status)) {
    Disable(FALSE);
    *LastCallSucceeded = FALSE;
    return Status;
  }
  MicroSecondDelay(100);
  Disable(FALSE);
  Status             = Ops->SetGpioOutput(Ops, Pad, AssertedLevel == 0 ? 1 : 0);
  *LastCallSucceeded = !EFI_ERROR(Status);
  return Status;
}

VOID PegConfigureEqPerPolicy(PcieRpOps *Ops, Record *Records, UINT8 Count) {
  DmiPegPreMemConfig *Policy                = PolicyOf(Ops);
  BOOLEAN             Selected[MaxPegPorts] = {};
  for (UINT8 Index = 0; Index < Count && Index < MaxPegPorts; Index++) {
    Record     *Rec   = &Records[Index];
    const UINT8 Speed = GetPegPortMaxSpeed(Rec->Port(), Policy);
    const UINT8 Mode  = GetPegPortEqMode(Rec->Port(), Policy);
    if ((Speed == 0 || Speed >= 3) &&
        (Mode == static_cast<UINT8>(EqMode::Search) || Mode == static_cast<UINT8>(EqMode::Retrain))) {
      Selected[Index] = TRUE;
      PciExpressOr32(Rec->At(PortControlDD8::Offset), static_cast<UINT32>(PortControlDD8::Bit14.Mask()));
    }
  }
  for (UINT8 Index = 0; Index < Count && Index < MaxPegPorts; Index++) {
    Record     *Rec   = &Records[Index];
    const UINT8 Speed = GetPegPortMaxSpeed(Rec->Port(), Policy);
    if (Speed == 0 || Speed > 2) {
      if (IsPegPortEqSettingOn(Rec->Port(), Policy)) {
        Selected[Index] = TRUE;
        Ops->SetPortControlBit15(Ops, Rec, 1, FALSE);
      } else {
        Ops->SetPortControlBit15(Ops, Rec, 1, TRUE);
      }
    }
  }
  PegRetrainWithEqualisation(Ops, Records, Count < MaxPegPorts ? Count : MaxPegPorts, Selected);
  if (Policy->SlotResetRetry == 0) {
    return;
  }
  for (UINT8 Index = 0; Index < Count && Index < MaxPegPorts; Index++) {
    Record *Rec = &Records[Index];
    if (!Selected[Index]) {
      continue;
    }
    const bool Degraded = (Ops->GetCurrentLinkSpeed(Ops, Rec) < 3 && Rec->CommonSpeed >= 3) ||
                          Ops->GetNegotiatedWidth(Ops, Rec) < Rec->CommonWidth;
    if (Degraded) {
      BOOLEAN Succeeded = FALSE;
      PegPulseSlotReset(Ops, Policy->SlotResetGpio, Policy->SlotResetLevel & 1, &Succeeded);
      if (Succeeded) {
        Ops->WaitEqComplete(Ops, Rec);
      }
    }
    Ops->NoOperation(Ops, Rec);
  }
}

VOID PegSetLanePresetField(PcieRpOps *, Record *Rec, BOOLEAN Endpoint, UINT8 Preset, UINT8 Lane) {
  const UINT8 First = PegPortFirstLane(Rec->Port());
  if (Lane < First || Lane >= MaxPegLanes) {
    return;
  }
  Lane               = static_cast<UINT8>(Lane - First);
  Preset             = Preset > 9 ? 7 : Preset;
  const bool  Odd    = (Lane & 1) != 0;
  const Field Target = Odd ? (Endpoint ? LaneEqControl::OddEndpoint : LaneEqControl::OddRootPort)
                           : (Endpoint ? LaneEqControl::EvenEndpoint : LaneEqControl::EvenRootPort);
  const UINTN At     = Rec->At(LaneEqControl::Offset + 4U * (Lane / 2));
  PciExpressWrite32(At, Target.Set(PciExpressRead32(At), Preset));
}

EFI_STATUS PegSetMaxLinkWidth(PcieRpOps *Ops, Record *Rec, UINT8 Width) {
  if (Width == 0) {
    return EFI_SUCCESS;
  }
  const UINT32 Mask = Width == 1 ? 0x1 : Width == 2 ? 0x3 : Width == 4 ? 0x7 : Width == 8 ? 0xF : 0x1F;
  PciExpressAndThenOr32(Rec->At(AllowedWidths::Offset), static_cast<UINT32>(~AllowedWidths::Mask.Mask()), Mask);
  Ops->SetLinkDisable(Ops, Rec, TRUE);
  MicroSecondDelay(1);
  Ops->SetLinkDisable(Ops, Rec, FALSE);
  return Ops->WaitEqComplete(Ops, Rec);
}

VOID PegStartEqOverride(PcieRpOps *Ops, Record *Rec) {
  PciExpressAndThenOr32(Rec->At(EqOverride::Offset), ~0xDFDFU, 0x2020);
  PciExpressOr32(Rec->At(PortControl258::Offset), static_cast<UINT32>(PortControl258::Bit29.Mask()));
  PciExpressOr32(Rec->At(PortControlD2C::Offset), static_cast<UINT32>(PortControlD2C::Bit31.Mask()));
  if (Ops->IsVcNegotiated(Ops, Rec)) {
    Ops->RetrainLink(Ops, Rec);
    WaitMilliseconds100([&] { return LinkStatus::Training.IsSet(PciExpressRead16(Rec->At(LinkStatus::Offset))); });
  }
}

VOID PegSetLaneControlBit17(PcieRpOps *, Record *Rec, BOOLEAN Set) {
  UINT8 Bundles[MaxPegLanes] = {}, Count = 0;
  GetUniqueBundleList(Rec->LaneNumbers, Rec->Lanes, Bundles, &Count);
  for (UINT8 Index = 0; Index < Count && Index < MaxBundles; Index++) {
    const UINTN At = PegPort(0).At(BundleControlE04::Offset + 32U * Bundles[Index]);
    PciExpressWrite32(At, BundleControlE04::Bit17.Set(PciExpressRead32(At), Set ? 1 : 0));
  }
}

EFI_STATUS PegClearPortD2CField(PcieRpOps *Ops) {
  const CpuSku Sku = GetCpuSku();
  if (Sku == CpuSku::DesktopAlt || Sku == CpuSku::Desktop) {
    for (UINT8 Function = 0; Function < MaxPegPorts; Function++) {
      PciExpressAnd32(PegPort(Function).At(PortControlD2C::Offset),
                      static_cast<UINT32>(~PortControlD2C::Bits29To27.Mask()));
    }
    MmioAnd32(static_cast<UINTN>(Ops->Sa->DmiBar) + PortControlD2C::Offset,
              static_cast<UINT32>(~PortControlD2C::Bits29To27.Mask()));
  }
  return EFI_SUCCESS;
}

VOID PchClearHsioE9Bit10(PcieRpOps *) {
  PchPcrAndThenOr32(PchPid::ModPhy1, 0x8108, ~BIT10, 0);
}

// --- The tables -----------------------------------------------------------------------------------------------

EFI_STATUS BuildSaPegOps(SaPegOps *Sa, const SaMiscPreMemConfig *Misc, DmiPegPreMemConfig *Policy) {
  const CpuSku Sku = GetCpuSku();
  if (Sku != CpuSku::DesktopAlt && Sku != CpuSku::Desktop) {
    return EFI_UNSUPPORTED;
  }
  Sa->DmiBar                  = PciExpressRead32(HostBridgeFunction.At(0x68)) & ~1ULL;
  Sa->MchBar                  = PciExpressRead32(HostBridgeFunction.At(0x48)) & ~1U;
  Sa->GdxcBase                = Misc->GdxcBar;
  Sa->Policy                  = Policy;
  Sa->IsGen3Allowed           = SaIsPegGen3Allowed;
  Sa->PreTrainingSetup        = PegPreTrainingSetup;
  Sa->ProgramGen3Eq           = PcieProgramGen3Eq;
  Sa->SetTargetSpeeds         = PegSetTargetSpeeds;
  Sa->SelectLane              = PegSelectLane;
  Sa->ApplyPortPowerSetting   = PegApplyPortPowerSetting;
  Sa->SetPortControl25CBit9   = PegSetPortControl25CBit9;
  Sa->ProgramPortEqualization = PegProgramPortEqualization;
  Sa->ReadLaneEqStatus        = PegReadLaneEqStatus;
  Sa->SetLaneCoefficients     = PegSetLaneCoefficients;
  Sa->ConfigureEqPerPolicy    = PegConfigureEqPerPolicy;
  Sa->SetLanePresetField      = PegSetLanePresetField;
  Sa->PowerDownIdleLanes      = PegPowerDownIdleLanes;
  Sa->PowerDownPortLanes      = PegPowerDownPortLanes;
  Sa->SetMaxLinkWidth         = PegSetMaxLinkWidth;
  Sa->StartEqOverride         = PegStartEqOverride;
  Sa->PowerDownPorts          = PegPowerDownPorts;
  Sa->ProgramPhyConstants     = SaProgramPegPhyConstants;
  Sa->SetLaneControlBit17     = PegSetLaneControlBit17;
  Sa->ClearPortD2CField       = PegClearPortD2CField;
  Sa->ClearHsioE9Bit10        = PchClearHsioE9Bit10;
  return EFI_SUCCESS;
}

EFI_STATUS BuildPcieRpOps(PcieRpOps *Ops, SaPegOps *Sa) {
  Ops->Sa                   = Sa;
  Ops->GetEndpointInfo      = PcieRpGetEndpointInfo;
  Ops->GetPcieCapOffset     = PcieRpGetPcieCapOffset;
  Ops->IsVcNegotiated       = PcieRpIsVcNegotiated;
  Ops->IsPresenceDetected   = PcieRpIsPresenceDetected;
  Ops->SetLinkDisable       = PcieRpSetLinkDisable;
  Ops->RetrainLink          = PcieRpRetrainLink;
  Ops->GetNegotiatedWidth   = PcieRpGetNegotiatedWidth;
  Ops->GetCurrentLinkSpeed  = PcieRpGetCurrentLinkSpeed;
  Ops->GetTargetLinkSpeed   = PcieRpGetTargetLinkSpeed;
  Ops->SetTargetLinkSpeed   = PcieRpSetTargetLinkSpeed;
  Ops->DrivePortResetGpio   = PegDrivePortResetGpio;
  Ops->EnsureLinkSpeed      = PcieRpEnsureLinkSpeed;
  Ops->IsRootPortPresent    = PegIsRootPortPresent;
  Ops->GetPortList          = PegGetPortList;
  Ops->SanitizePresetPolicy = PegSanitizePresetPolicy;
  Ops->SetPortControlBit15  = PegSetPortControlBit15;
  Ops->NoOperation          = PcieRpNoOperation;
  Ops->WaitEqComplete       = PcieRpWaitEqComplete;
  Ops->ResetSlotAndWaitEq   = PegResetSlotAndWaitEq;
  Ops->RaiseLinkWidth       = PcieRpRaiseLinkWidth;
  Ops->SetGpioOutput        = PegSetGpioOutput;
  Ops->OpenPhyWindow        = PegOpenPhyWindow;
  Ops->ClosePhyWindow       = PegClosePhyWindow;
  Ops->ReadPhyWindowStatus  = PegReadPhyWindowStatus;
  Ops->ReinitPhyWindow      = PegReinitPhyWindow;
  Ops->SetControl444Bit13   = PegSetControl444Bit13;
  Ops->ProgramGen3Presets   = PegProgramGen3Presets;
  Ops->SetAllLanePresets    = PcieRpSetAllLanePresets;
  Ops->RunMarginTest        = PegRunMarginTest;
  return EFI_SUCCESS;
}

} // namespace Silicon::Peg

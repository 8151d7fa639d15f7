// Generic link operations of a PCI Express root port, as the graphics-port tables hold them: link state, width
// and speed, retraining, the capability walk and the waits for equalisation and for the virtual channel.
#include "PegPorts.h"

namespace Silicon::Peg {

namespace {

constexpr UINT32 BusNumbers = 0x18, CapabilityPointer = 0x34;
constexpr UINT8  PcieCapabilityId = 0x10;
/// A capability list longer than this loops.
constexpr UINT32 MaxCapabilities = 48;

UINT16 Read16(const Record *Rec, UINT32 Register) {
  return PciExpressRead16(Rec->At(Register));
}

} // namespace

UINT8 PcieFindPcieCapability(UINT8 Bus, UINT8 Device, UINT8 Function) {
  UINT8 Pointer = PciExpressRead8(PCI_EXPRESS_LIB_ADDRESS(Bus, Device, Function, CapabilityPointer));
  for (UINT32 Entry = 0; Entry < MaxCapabilities && Pointer != 0 && Pointer != 0xFF; Entry++) {
    Pointer &= 0xFC;
    if (PciExpressRead8(PCI_EXPRESS_LIB_ADDRESS(Bus, Device, Function, Pointer)) == PcieCapabilityId) {
      return Pointer;
    }
    Pointer = PciExpressRead8(PCI_EXPRESS_LIB_ADDRESS(Bus, Device, Function, Pointer + 1U));
  }
  return 0;
}

UINT8 PcieRpGetPcieCapOffset(PcieRpOps *, Record *Rec) {
  if (Rec->Bus == 0 && Rec->Device == PegDevice) {
    return PegCapability;
  }
  return PcieFindPcieCapability(Rec->Bus, Rec->Device, Rec->Function);
}

BOOLEAN PcieRpIsVcNegotiated(PcieRpOps *, Record *Rec) {
  return !Vc0Status::Pending.IsSet(Read16(Rec, Vc0Status::Offset));
}

BOOLEAN PcieRpIsPresenceDetected(PcieRpOps *, Record *Rec) {
  return SlotStatus::PresenceDetect.IsSet(Read16(Rec, SlotStatus::Offset));
}

VOID PcieRpSetLinkDisable(PcieRpOps *, Record *Rec, BOOLEAN Disable) {
  const UINT16 Control = Read16(Rec, LinkControl::Offset);
  PciExpressWrite16(Rec->At(LinkControl::Offset), LinkControl::Disable.Set(Control, Disable ? 1 : 0));
}

VOID PcieRpRetrainLink(PcieRpOps *, Record *Rec) {
  PciExpressOr16(Rec->At(LinkControl::Offset), static_cast<UINT16>(LinkControl::Retrain.Mask()));
}

UINT8 PcieRpGetNegotiatedWidth(PcieRpOps *, Record *Rec) {
  return static_cast<UINT8>(LinkStatus::Width.Get(Read16(Rec, LinkStatus::Offset)));
}

UINT8 PcieRpGetCurrentLinkSpeed(PcieRpOps *, Record *Rec) {
  return static_cast<UINT8>(LinkStatus::Speed.Get(Read16(Rec, LinkStatus::Offset)));
}

UINT8 PcieRpGetTargetLinkSpeed(PcieRpOps *, Record *Rec) {
  return static_cast<UINT8>(LinkControl2::TargetSpeed.Get(Read16(Rec, LinkControl2::Offset)));
}

VOID PcieRpSetTargetLinkSpeed(PcieRpOps *, Record *Rec, UINT8 Speed) {
  const UINT16 Control = Read16(Rec, LinkControl2::Offset);
  PciExpressWrite16(Rec->At(LinkControl2::Offset), LinkControl2::TargetSpeed.Set(Control, Speed));
}

VOID PcieRpNoOperation(PcieRpOps *, Record *) {}

VOID PcieRpGetEndpointInfo(PcieRpOps *Ops, Record *Records, UINT8 Count) {
  for (UINT8 Index = 0; Index < Count; Index++) {
    Record     *Rec = &Records[Index];
    const UINT8 N   = Ops->GetNegotiatedWidth(Ops, Rec);
    // The hardware's width field reaches 63; the record keeps it, but holds only the port's own lanes.
    Rec->NegotiatedWidth = N;
    for (UINT8 Lane = 0; Lane < Rec->ActiveCount(); Lane++) {
      Rec->ActiveLanes[Lane] = Rec->LaneNumbers[Lane];
    }
    if (Ops->IsVcNegotiated(Ops, Rec)) {
      Rec->HasEndpoint = TRUE;
      PciExpressWrite32(Rec->At(BusNumbers), 0x00010100);
      PciExpressWrite16(PCI_EXPRESS_LIB_ADDRESS(1, 0, 0, 0), 0);
      Rec->EndpointId = PciExpressRead32(PCI_EXPRESS_LIB_ADDRESS(1, 0, 0, 0));
      const UINT8 Cap = PcieFindPcieCapability(1, 0, 0);
      if (Cap != 0) {
        const UINT32 Capabilities = PciExpressRead32(PCI_EXPRESS_LIB_ADDRESS(1, 0, 0, Cap + 0x0CU));
        Rec->EndpointSpeed        = static_cast<UINT8>(LinkCapabilities::MaxSpeed.Get(Capabilities));
        Rec->EndpointWidth        = static_cast<UINT8>(LinkCapabilities::MaxWidth.Get(Capabilities));
      } else {
        Rec->EndpointSpeed = Ops->GetCurrentLinkSpeed(Ops, Rec);
        Rec->EndpointWidth = N;
      }
      PciExpressAnd32(Rec->At(BusNumbers), ~0x00FFFF00U);
      Rec->CommonSpeed = Rec->EndpointSpeed < Rec->MaxSpeed ? Rec->EndpointSpeed : Rec->MaxSpeed;
      Rec->CommonWidth = Rec->EndpointWidth < Rec->Lanes ? Rec->EndpointWidth : Rec->Lanes;
    }
    if (!Ops->IsVcNegotiated(Ops, Rec)) {
      Rec->EndpointId    = 0xFFFFFFFF;
      Rec->HasEndpoint   = FALSE;
      Rec->EndpointSpeed = Rec->EndpointWidth = Rec->CommonSpeed = Rec->CommonWidth = 0;
    }
    Ops->NoOperation(Ops, Rec);
  }
}

EFI_STATUS PcieRpWaitEqComplete(PcieRpOps *, Record *Rec) {
  UINT32 Budget = 100;
  if (Rec->EndpointSpeed > 2) {
    while (!LinkStatus2::EqualisationComplete.IsSet(Read16(Rec, LinkStatus2::Offset))) {
      if (Budget == 0) {
        return EFI_TIMEOUT;
      }
      Budget--;
      MicroSecondDelay(1000);
    }
  }
  while (LinkState::State.Get(PciExpressRead32(Rec->At(LinkState::Offset))) != LinkState::Up) {
    if (Budget == 0) {
      return EFI_TIMEOUT;
    }
    Budget--;
    MicroSecondDelay(1000);
  }
  return EFI_SUCCESS;
}

EFI_STATUS PcieRpRaiseLinkWidth(PcieRpOps *Ops, Record *Rec, UINT8 Width) {
  if (Ops->GetNegotiatedWidth(Ops, Rec) >= Width) {
    return EFI_SUCCESS;
  }
  PciExpressAndThenOr32(Rec->At(AllowedWidths::Offset), static_cast<UINT32>(~AllowedWidths::Mask.Mask()),
                        static_cast<UINT32>(AllowedWidths::Mask.Of(Width)));
  Ops->SetLinkDisable(Ops, Rec, TRUE);
  MicroSecondDelay(1);
  Ops->SetLinkDisable(Ops, Rec, FALSE);
  const EFI_STATUS Status = Ops->WaitEqComplete(Ops, Rec);
  PciExpressOr32(Rec->At(AllowedWidths::Offset), static_cast<UINT32>(AllowedWidths::Mask.Mask()));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Ops->GetNegotiatedWidth(Ops, Rec) == Width ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS PcieRpEnsureLinkSpeed(PcieRpOps *Ops, Record *Rec, const PegSearchContext *Context, UINT8 Speed, UINT8 Width,
                                 UINT8 *R) {
  const auto Recover = [&] { return PegRecoverPort(Ops, Context, Rec, Speed, Width, R); };
  if (EFI_ERROR(Ops->RaiseLinkWidth(Ops, Rec, Width))) {
    const EFI_STATUS Status = Recover();
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (Ops->GetCurrentLinkSpeed(Ops, Rec) < Speed) {
    Ops->RetrainLink(Ops, Rec);
    if (EFI_ERROR(Ops->WaitEqComplete(Ops, Rec)) || Ops->GetCurrentLinkSpeed(Ops, Rec) < Speed) {
      const EFI_STATUS Status = Recover();
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  EFI_STATUS Status = Ops->WaitEqComplete(Ops, Rec);
  if (!EFI_ERROR(Status)) {
    return Status;
  }
  Ops->RetrainLink(Ops, Rec);
  Status = Ops->WaitEqComplete(Ops, Rec);
  if (!EFI_ERROR(Status)) {
    return Status;
  }
  return Recover();
}

BOOLEAN PcieRpLinkDiffers(PcieRpOps *Ops, Record *Rec, UINT8 Speed, UINT8 Width) {
  return Ops->GetCurrentLinkSpeed(Ops, Rec) != Speed || Ops->GetNegotiatedWidth(Ops, Rec) != Width;
}

VOID PcieRpWaitVcNegotiated(PcieRpOps *Ops, Record *Records, UINT8 Count, BOOLEAN Initialise, UINT32 Pending[8]) {
  if (Initialise) {
    for (UINT32 Word = 0; Word < 8; Word++) {
      Pending[Word] = 0xFFFFFFFF;
    }
    for (UINT32 Index = 0; Index < Count; Index++) {
      Pending[Index / 32] &= ~(1U << (Index % 32));
    }
  }
  UINT32 Done[8] = {};
  for (UINT32 Try = 0; Try < 100; Try++) {
    for (UINT32 Index = 0; Index < Count; Index++) {
      const UINT32 Bit = 1U << (Index % 32);
      if ((Pending[Index / 32] & Bit) == 0 && (Done[Index / 32] & Bit) == 0 &&
          Ops->IsVcNegotiated(Ops, &Records[Index])) {
        Done[Index / 32] |= Bit;
      }
    }
    bool All = true;
    for (UINT32 Word = 0; Word < 8; Word++) {
      All = All && (Pending[Word] | Done[Word]) == 0xFFFFFFFF;
    }
    if (All) {
      break;
    }
    MicroSecondDelay(1000);
  }
  for (UINT32 Word = 0; Word < 8; Word++) {
    Pending[Word] = ~Done[Word];
  }
}

VOID PcieRpWaitLinkUp(PcieRpOps *Ops, Record *Rec) {
  WaitMilliseconds100([&] { return Ops->IsVcNegotiated(Ops, Rec) != FALSE; });
}

} // namespace Silicon::Peg

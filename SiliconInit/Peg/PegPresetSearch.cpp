// The Gen3 preset search: each candidate transmitter preset is tried on the searched ports, every active lane is
// margined, and each lane keeps the candidate with the best margin. Results are kept for the next boot, which
// programs them directly while the card stays the same and nothing asks for a new search.
#include "PegOps.h"

#include "../Me/MeMessages.h"

namespace Silicon::Peg {

namespace {

constexpr UINT8 CandidateOrder[MaxCandidates] = {7, 8, 3, 5, 0, 1, 2, 6, 9};
constexpr UINT8 DefaultPreset                 = 7;

bool SameFunction(const Record *A, const Record *B) {
  return A->Bus == B->Bus && A->Device == B->Device && A->Function == B->Function;
}

const PegSearchPortItem *ItemOf(const PegSearchContext *Context, const Record *Rec) {
  for (UINT8 Index = 0; Context != nullptr && Index < Context->ItemCount; Index++) {
    if (SameFunction(Context->Items[Index].Record, Rec)) {
      return &Context->Items[Index];
    }
  }
  return nullptr;
}

PegSearchPortState *StateOf(PegSearchPortState *States, UINT8 Count, const Record *Rec) {
  for (UINT8 Index = 0; Index < Count; Index++) {
    if (SameFunction(States[Index].Record, Rec)) {
      return &States[Index];
    }
  }
  return nullptr;
}

VOID SetLinkDisableOnPorts(BOOLEAN Disable) {
  for (UINT8 Function = 0; Function < MaxPegPorts; Function++) {
    const UINTN  At      = PegPort(Function).At(LinkControl::Offset);
    const UINT16 Control = PciExpressRead16(At);
    PciExpressWrite16(At, LinkControl::Disable.Set(Control, Disable ? 1 : 0));
  }
}

/// True when a margin pass failed because a link came back narrower than it should be.
bool AnyLinkNarrowed(PcieRpOps *Ops, Record *Records, UINT8 Count) {
  for (UINT8 Index = 0; Index < Count; Index++) {
    if (Ops->GetNegotiatedWidth(Ops, &Records[Index]) < Records[Index].CommonWidth) {
      return true;
    }
  }
  return false;
}

VOID ForgetStillCounters(Record *Records, UINT8 Count) {
  for (UINT8 Index = 0; Index < Count; Index++) {
    Records[Index].CounterStill = 0;
  }
}

/// Which records are searched in this boot; false when no record has a Gen3 endpoint.
bool DecideSearchedPorts(PcieRpOps *Ops, Record *Records, UINT8 Count, const PegSearchContext *Context, UINT8 Retrain) {
  bool Gen3Endpoint = false;
  for (UINT8 Index = 0; Index < Count; Index++) {
    Record                  *Rec     = &Records[Index];
    const PegSearchPortItem *Item    = ItemOf(Context, Rec);
    bool                     Changed = true, Known = false, Mode2 = false;
    if (Item != nullptr) {
      Mode2 = Item->Mode2 != 0;
      if (Context->SavedResults) {
        Known   = true;
        Changed = Item->SavedEndpointId != Rec->EndpointId;
      }
    }
    Ops->NoOperation(Ops, Rec);
    Rec->Searched = (Mode2 && (!Known || Changed || Retrain != 0 || Context->Forced != 0)) ? 1 : 0;
    if (Rec->CommonSpeed < 3 || !Rec->HasEndpoint) {
      Rec->Searched = 0;
    } else {
      Gen3Endpoint = true;
    }
  }
  return Gen3Endpoint;
}

/// The candidate on every searched link, and whether the error counter stands still.
VOID PrepareCandidate(PcieRpOps *Ops, Record *Records, UINT8 Count, const PegSearchContext *Context,
                      PegSearchPortState *States, UINT8 Candidate, UINT32 Window, UINT8 *R) {
  for (UINT8 Index = 0; Index < Count; Index++) {
    Record             *Rec   = &Records[Index];
    PegSearchPortState *State = StateOf(States, Count, Rec);
    if (State != nullptr) {
      State->Blocks[Candidate].Preset = Context->Candidates[Candidate];
      for (INT32 &Score : State->Blocks[Candidate].Score) {
        Score = 0;
      }
    }
    Rec->Excluded = 0;
    if (Rec->CommonSpeed < 3 || Rec->Searched != 1) {
      continue;
    }
    Ops->SetAllLanePresets(Ops, Rec, Context->Candidates[Candidate]);
    Ops->WaitEqComplete(Ops, Rec);
    const UINT8 Width = Ops->GetNegotiatedWidth(Ops, Rec);
    Ops->EnsureLinkSpeed(Ops, Rec, Context, 3, Width, R);
    if (Ops->GetCurrentLinkSpeed(Ops, Rec) >= 3) {
      const UINT32 First = Ops->ReadPhyWindowStatus(Ops, Window, Rec);
      MicroSecondDelay(Context->DwellUs);
      const UINT32 Second = Ops->ReadPhyWindowStatus(Ops, Window, Rec);
      if (First == Second) {
        Rec->CounterStill = 1;
      } else {
        Rec->Excluded = 1;
      }
    } else {
      Rec->Excluded = 1;
    }
  }
}

/// Every candidate on the searched ports, both margin passes.
VOID TryCandidates(PcieRpOps *Ops, Record *Records, UINT8 Count, const PegSearchContext *Context,
                   PegSearchPortState *States, UINT8 *R) {
  const UINT32 Window = Ops->OpenPhyWindow(Ops);
  Ops->SetControl444Bit13(Ops, Records, Count, FALSE);
  for (UINT8 Candidate = 0; Candidate < Context->CandidateCount; Candidate++) {
    PrepareCandidate(Ops, Records, Count, Context, States, Candidate, Window, R);
    if (EFI_ERROR(Ops->RunMarginTest(Ops, Records, Count, Context, Window, 0, States, R))) {
      if (AnyLinkNarrowed(Ops, Records, Count)) {
        ForgetStillCounters(Records, Count);
        break;
      }
      for (UINT8 Index = 0; Index < Count; Index++) {
        for (INT32 &Score : States[Index].Blocks[Candidate].Score) {
          Score = 0;
        }
      }
    } else {
      for (UINT8 Index = 0; Index < Count; Index++) {
        CopyMem(States[Index].Blocks[Candidate].Score, States[Index].Result, sizeof(States[Index].Result));
      }
    }
    if (Context->SecondPass == 0) {
      continue;
    }
    if (EFI_ERROR(Ops->RunMarginTest(Ops, Records, Count, Context, Window, 2, States, R))) {
      if (AnyLinkNarrowed(Ops, Records, Count)) {
        ForgetStillCounters(Records, Count);
        break;
      }
    } else {
      for (UINT8 Index = 0; Index < Count; Index++) {
        PegSearchPortState &State = States[Index];
        for (UINT8 Lane = 0; Lane < MaxPegLanes; Lane++) {
          if (State.Result[Lane] != -1 && State.Blocks[Candidate].Score[Lane] >= 400) {
            State.Blocks[Candidate].Score[Lane] += State.Result[Lane];
          }
        }
      }
    }
  }
  Ops->SetControl444Bit13(Ops, Records, Count, TRUE);
  Ops->ClosePhyWindow(Ops, Window);
}

/// Each lane takes the first candidate with the best score.
VOID SelectPresets(PegSearchPortState *States, UINT8 Count, const PegSearchContext *Context) {
  for (UINT8 Index = 0; Index < Count; Index++) {
    PegSearchPortState &State = States[Index];
    for (UINT8 Lane = 0; Lane < MaxPegLanes; Lane++) {
      for (UINT8 Candidate = 0; Candidate < Context->CandidateCount; Candidate++) {
        const INT32 Score = State.Blocks[Candidate].Score[Lane];
        if (Score != -1 && Score > State.Best[Lane]) {
          State.Best[Lane]   = Score;
          State.Chosen[Lane] = State.Blocks[Candidate].Preset;
        }
      }
    }
  }
}

/// The preset each lane ends with.
VOID DecidePresets(PegSearchPortState *States, UINT8 Count, const PegSearchContext *Context) {
  for (UINT8 Index = 0; Index < Count; Index++) {
    PegSearchPortState      &State = States[Index];
    const Record            *Rec   = State.Record;
    const PegSearchPortItem *Item  = ItemOf(Context, Rec);
    if (Rec->CommonSpeed < 3) {
      continue;
    }
    for (UINT8 Lane = 0; Lane < Rec->Lanes && Lane < MaxPegLanes; Lane++) {
      UINT8 Preset = DefaultPreset;
      if (Item != nullptr) {
        if (Rec->Searched == 1 && Rec->CounterStill == 1) {
          Preset = State.Chosen[Lane];
        } else if (Rec->Searched != 1 && Context->SavedResults && Item->Mode2 &&
                   Item->SavedEndpointId == Rec->EndpointId) {
          // Saved presets belong to the card that was searched; any other port takes the policy's.
          Preset = Item->SavedPreset[Lane];
        } else {
          Preset = Item->PolicyPreset[Lane];
        }
      }
      State.Chosen[Lane] = Preset;
    }
  }
}

VOID ProgramChosenPresets(PcieRpOps *Ops, Record *Records, UINT8 Count, PegSearchPortState *States, bool Searched,
                          const PegSearchContext *Context) {
  if (Searched) {
    for (UINT8 Index = 0; Index < Count; Index++) {
      Ops->SetLinkDisable(Ops, &Records[Index], TRUE);
    }
    for (UINT8 Index = 0; Index < Count; Index++) {
      Ops->DrivePortResetGpio(Ops, &Records[Index], Context, TRUE);
    }
  }
  for (UINT8 Index = 0; Index < Count; Index++) {
    UINT8 Presets[MaxPegLanes];
    SetMem(Presets, sizeof(Presets), DefaultPreset);
    for (UINT8 Lane = 0; Lane < Records[Index].Lanes && Lane < MaxPegLanes; Lane++) {
      Presets[Records[Index].LaneNumbers[Lane] & 15] = States[Index].Chosen[Lane];
    }
    Ops->ProgramGen3Presets(Ops, &Records[Index], Presets);
  }
  if (Searched) {
    MicroSecondDelay(100);
    for (UINT8 Index = 0; Index < Count; Index++) {
      Ops->SetLinkDisable(Ops, &Records[Index], FALSE);
    }
    for (UINT8 Index = 0; Index < Count; Index++) {
      Ops->DrivePortResetGpio(Ops, &Records[Index], Context, FALSE);
    }
  }
  for (UINT8 Index = 0; Index < Count; Index++) {
    Ops->WaitEqComplete(Ops, &Records[Index]);
    Ops->NoOperation(Ops, &Records[Index]);
  }
}

VOID PegRunPresetSearch(PcieRpOps *Ops, Record *Records, UINT8 Count, const PegSearchContext *Context,
                        PegSearchPortState *States, UINT8 *R) {
  if (Context->CandidateCount == 0) {
    return;
  }
  for (UINT8 Index = 0; Index < Count; Index++) {
    for (UINT8 Lane = 0; Lane < MaxPegLanes; Lane++) {
      States[Index].Best[Lane]   = -1;
      States[Index].Chosen[Lane] = Context->Candidates[0];
    }
  }
  UINT8 Retrain = 0;
  if (Context->SavedResults) {
    MeCheckRetrainRequired(&Retrain);
  }
  for (UINT8 Index = 0; Index < Count; Index++) {
    if (Ops->GetCurrentLinkSpeed(Ops, &Records[Index]) < 3 && Records[Index].CommonSpeed >= 3) {
      Ops->ResetSlotAndWaitEq(Ops, &Records[Index], Context);
    }
  }
  if (!DecideSearchedPorts(Ops, Records, Count, Context, Retrain)) {
    return;
  }
  bool AnySearched = false;
  for (UINT8 Index = 0; Index < Count; Index++) {
    AnySearched = AnySearched || Records[Index].Searched == 1;
  }
  if (AnySearched) {
    TryCandidates(Ops, Records, Count, Context, States, R);
    SelectPresets(States, Count, Context);
  }
  DecidePresets(States, Count, Context);
  ProgramChosenPresets(Ops, Records, Count, States, AnySearched, Context);
}

} // namespace

VOID PegGen3PresetSearch(PcieRpOps *Ops, Record *Records, UINT8 Count, DmiPegPreMemConfig *Policy, SaConfigHob *Hob) {
  PegSearchPortItem  Items[MaxPegPorts]  = {};
  PegSearchPortState States[MaxPegPorts] = {};
  Count                                  = Count < MaxPegPorts ? Count : MaxPegPorts;
  const auto *Saved = Hob != nullptr ? reinterpret_cast<const PegSavedData *>(Hob->PresetSearchResults) : nullptr;
  for (UINT8 Index = 0; Index < Count; Index++) {
    Record            *Rec  = &Records[Index];
    PegSearchPortItem &Item = Items[Index];
    Item.Record             = Rec;
    for (UINT8 Lane = 0; Lane < Rec->Lanes && Lane < MaxPegLanes; Lane++) {
      const UINT8 Number      = Rec->LaneNumbers[Lane] & 15;
      Item.PolicyPreset[Lane] = Policy->PegEndpointPreset[Number];
      Item.SavedPreset[Lane]  = Saved != nullptr ? Saved->Preset[Number] : 0;
    }
    Item.SavedEndpointId = Saved != nullptr ? Saved->EndpointId[Rec->Port()] : 0;
    Item.GpioUsable      = Policy->SlotResetRetry != 0 ? 1 : 0;
    Item.GpioPad         = Policy->SlotResetGpio;
    Item.GpioLevel       = Policy->SlotResetLevel & 1;
    Item.Mode2           = GetPegPortEqMode(Rec->Port(), Policy) == static_cast<UINT8>(EqMode::Search) ? 1 : 0;

    PegSearchPortState &State = States[Index];
    State.Record              = Rec;
    for (UINT8 Lane = 0; Lane < MaxPegLanes; Lane++) {
      State.Result[Lane] = -1;
      State.Chosen[Lane] = DefaultPreset;
      State.Best[Lane]   = 0;
    }
    for (PegCandidateBlock &Block : State.Blocks) {
      for (INT32 &Score : Block.Score) {
        Score = -1;
      }
      Block.Preset = DefaultPreset;
    }
  }
  PegSearchContext Context{};
  Context.Items        = Items;
  Context.ItemCount    = Count;
  Context.SavedResults = Hob != nullptr ? 1 : 0;
  CopyMem(Context.Candidates, CandidateOrder, sizeof(CandidateOrder));
  Context.CandidateCount = DmiPegPreMemConfig::SearchCandidates.Get(Policy->PegOptions) == 1 ? 9 : 4;
  Context.Forced         = DmiPegPreMemConfig::SearchForced.IsSet(Policy->PegOptions) ? 1 : 0;
  Context.DwellUs        = Policy->SearchDwellUs;
  Context.Threshold      = Policy->SearchThreshold;
  Context.Dwell2Us       = Policy->SearchDwell2Us;
  Context.Threshold2     = Policy->SearchThreshold2;
  Context.SecondPass     = DmiPegPreMemConfig::SecondPass.Get(Policy->PegOptions2) != 0 ? 1 : 0;

  UINT8 R = 0;
  PegRunPresetSearch(Ops, Records, Count, &Context, States, &R);

  if (Hob == nullptr) {
    return;
  }
  auto *Keep = reinterpret_cast<PegSavedData *>(Hob->PresetSearchResults);
  for (UINT8 Index = 0; Index < Count; Index++) {
    const Record *Rec = &Records[Index];
    for (UINT8 Lane = 0; Lane < Rec->Lanes && Lane < MaxPegLanes; Lane++) {
      Keep->Preset[Rec->LaneNumbers[Lane] & 15] = States[Index].Chosen[Lane];
    }
    Keep->EndpointId[Rec->Port()] = Rec->HasEndpoint ? Rec->EndpointId : 0xFFFFFFFF;
  }
  if (auto *Misc = static_cast<SaMiscHob *>(GetFirstGuidHob(&gSaMiscHobGuid)); Misc != nullptr) {
    Misc->PegPresetRecovery = R;
  }
}

EFI_STATUS PegToggleSlotReset(PcieRpOps *Ops, Record *Rec, const PegSearchContext *Context) {
  SetLinkDisableOnPorts(TRUE);
  const EFI_STATUS Status = Ops->DrivePortResetGpio(Ops, Rec, Context, TRUE);
  if (EFI_ERROR(Status)) {
    SetLinkDisableOnPorts(FALSE);
    return Status;
  }
  MicroSecondDelay(100);
  SetLinkDisableOnPorts(FALSE);
  return Ops->DrivePortResetGpio(Ops, Rec, Context, FALSE);
}

EFI_STATUS PegResetSlotAndWaitEq(PcieRpOps *Ops, Record *Rec, const PegSearchContext *Context) {
  const PegSearchPortItem *Item = ItemOf(Context, Rec);
  if (Item == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (UINT8 Index = 0; Index < Context->ItemCount; Index++) {
    const PegSearchPortItem &Other = Context->Items[Index];
    if (Other.GpioUsable == Item->GpioUsable && Other.GpioPad == Item->GpioPad && Other.GpioLevel == Item->GpioLevel) {
      Ops->SetPortControlBit15(Ops, Other.Record, 1, TRUE);
    }
  }
  const EFI_STATUS Status = PegToggleSlotReset(Ops, Rec, Context);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (WaitMilliseconds100(
          [&] { return LinkStatus2::EqualisationComplete.IsSet(PciExpressRead16(Rec->At(LinkStatus2::Offset))); })) {
    PcieRpWaitLinkUp(Ops, Rec);
    return Status;
  }
  return EFI_TIMEOUT;
}

EFI_STATUS PegRecoverPort(PcieRpOps *Ops, const PegSearchContext *Context, Record *Rec, UINT8 Speed, UINT8 Width,
                          UINT8 *R) {
  *R                      = (Context != nullptr && Context->Forced != 0) ? 0 : 1;
  const EFI_STATUS Status = Ops->ResetSlotAndWaitEq(Ops, Rec, Context);
  if (Ops->GetNegotiatedWidth(Ops, Rec) < Width || Ops->GetCurrentLinkSpeed(Ops, Rec) < Speed) {
    return EFI_TIMEOUT;
  }
  return Status;
}

} // namespace Silicon::Peg

// Lane margining on the graphics ports: the first pass steps each lane's receiver margin up and down while the PHY
// window's error counter is watched; the second pass offsets the lane's receiver codes both ways.
#include "PegOps.h"

namespace Silicon::Peg {

namespace {

constexpr UINT8 MarginSteps = 24, MaxMeasurements = 30;
constexpr INT32 NeverFails = 2500, WideEye = 3000, CodeOffset = 170;
constexpr UINT8 CodeRegister49 = 49, CodeRegister50 = 50;

struct MarginStep {
  UINT8 A, B, K;
};
constexpr MarginStep MarginStepTable[MarginSteps] = {
    {0x28, 0x01, 0}, {0x3C, 0x02, 0}, {0x44, 0x03, 0}, {0x68, 0x04, 0}, {0x7B, 0x05, 0}, {0x90, 0x07, 0},
    {0xA8, 0x08, 0}, {0xBB, 0x08, 0}, {0xD5, 0x0B, 0}, {0xDD, 0x0C, 0}, {0xEE, 0x0B, 0}, {0x86, 0x0F, 1},
    {0x93, 0x11, 1}, {0x99, 0x0E, 1}, {0xA8, 0x11, 1}, {0xB1, 0x10, 1}, {0xBF, 0x14, 1}, {0xC6, 0x13, 1},
    {0xCD, 0x14, 1}, {0xD8, 0x16, 1}, {0xE3, 0x18, 1}, {0xF3, 0x1D, 1}, {0xF6, 0x18, 1}, {0xF8, 0x17, 1},
};

/// What a margining pass needs of its port.
struct LaneRun {
  PcieRpOps              *Ops;
  Record                 *Rec;
  const PegSearchContext *Context;
  UINT32                  Window;
  UINT8                   Speed;
  UINT8                   Width;
  UINT8                  *R;

  UINT32 Counter() const { return Ops->ReadPhyWindowStatus(Ops, Window, Rec); }
  /// Errors counted during one dwell after Base was read.
  UINT32 ErrorsSince(UINT32 Base, UINT32 DwellUs) const {
    MicroSecondDelay(DwellUs);
    return Counter() - Base;
  }
  bool       LinkDiffers() const { return PcieRpLinkDiffers(Ops, Rec, Speed, Width) != FALSE; }
  EFI_STATUS EnsureLink() const { return Ops->EnsureLinkSpeed(Ops, Rec, Context, Speed, Width, R); }
};

INT32 Abs(INT32 Value) {
  return Value < 0 ? -Value : Value;
}

INT32 MaxOf(INT32 A, INT32 B) {
  return A > B ? A : B;
}

// --- Margining step -------------------------------------------------------------------------------------------

EFI_STATUS PegSetMarginStep(const UINT8 *Lanes, UINT8 Count, UINT8 Step) {
  if (Step > MarginSteps) {
    return EFI_INVALID_PARAMETER;
  }
  const MarginStep Values = Step == 0 ? MarginStep{0, 0, 0} : MarginStepTable[Step - 1];
  const UINT8      Used   = Count < MaxPegLanes ? Count : MaxPegLanes;
  for (UINT8 Index = 0; Index < Used; Index++) {
    PciExpressAnd32(PegPort(0).At(LaneControl::Offset + 16U * Lanes[Index]),
                    static_cast<UINT32>(~LaneControl::MarginEnable.Mask()));
  }
  UINT8 Bundles[MaxPegLanes] = {}, BundleCount = 0;
  GetUniqueBundleList(Lanes, Used, Bundles, &BundleCount);
  for (UINT8 Index = 0; Index < BundleCount && Index < MaxBundles; Index++) {
    const UINTN  A   = PegPort(0).At(BundleMarginA::Offset + 32U * Bundles[Index]);
    const UINTN  B   = PegPort(0).At(BundleMarginB::Offset + 32U * Bundles[Index]);
    const UINT32 Old = PciExpressRead32(A);
    PciExpressWrite32(A, BundleMarginA::K.Set(BundleMarginA::A.Set(Old, Values.A), Values.K));
    PciExpressWrite32(B, BundleMarginB::B.Set(PciExpressRead32(B), Values.B));
  }
  if (Step != 0) {
    for (UINT8 Index = 0; Index < Used; Index++) {
      PciExpressOr32(PegPort(0).At(LaneControl::Offset + 16U * Lanes[Index]),
                     static_cast<UINT32>(LaneControl::MarginEnable.Mask()));
    }
  }
  return EFI_SUCCESS;
}

/// How a measurement ended.
enum class Ending : UINT8 { Measured, LostGoingUp, LostGoingDown };

/// One measurement of a lane, starting at Start: the result in hundredths of a step (Previous when the link changed
/// on the way down).
INT32 MeasureLane(const LaneRun &Run, UINT8 Lane, INT32 Start, INT32 Previous, Ending *How) {
  const UINT32 Threshold = Run.Context->Threshold;
  const UINT32 Dwell     = Run.Context->DwellUs;
  *How                   = Ending::Measured;
  UINT32 Base            = Run.Counter();
  PegSetMarginStep(&Lane, 1, static_cast<UINT8>(Start));
  UINT32 Errors = Run.ErrorsSince(Base, Dwell);
  if (Errors >= Threshold && Start == 0) {
    return 0;
  }
  const INT32 Direction = Errors < Threshold ? 1 : -1;
  for (INT32 Step = Start + Direction; Step >= 0 && Step <= MarginSteps; Step += Direction) {
    if (Run.LinkDiffers()) {
      *How = Direction < 0 ? Ending::LostGoingDown : Ending::LostGoingUp;
      return Direction < 0 ? Previous : (Step == 0 ? 0 : (Step - 1) * 100);
    }
    Base = Run.Counter();
    PegSetMarginStep(&Lane, 1, static_cast<UINT8>(Step));
    const UINT32 Now = Run.ErrorsSince(Base, Dwell);
    if (Direction > 0 && Now >= Threshold) {
      return PegComputeMarginScore(Threshold, Now, Errors, Step);
    }
    if (Direction < 0 && Now < Threshold) {
      return PegComputeMarginScore(Threshold, Errors, Now, Step);
    }
    Errors = Now;
  }
  return Direction < 0 ? 0 : NeverFails;
}

/// The first pass over the record's active lanes, one lane at a time.
EFI_STATUS PegMarginLaneSteps(const LaneRun &Run, INT32 *Results) {
  INT32 LaneStart = 0;
  for (UINT8 Position = 0; Position < Run.Rec->ActiveCount(); Position++) {
    UINT8 Lane       = Run.Rec->ActiveLanes[Position];
    INT32 Result     = 0;
    INT32 Start      = LaneStart;
    bool  HavePrior  = false;
    INT32 Prior      = 0;
    UINT8 Agreements = 0;
    for (UINT8 Measurement = 0; Measurement < MaxMeasurements; Measurement++) {
      Ending How = Ending::Measured;
      Result     = MeasureLane(Run, Lane, Start, Result, &How);
      // The link may also have changed during the measurement's last dwell.
      if (How != Ending::Measured || Run.LinkDiffers()) {
        PegSetMarginStep(&Lane, 1, 0);
      }
      if (How == Ending::LostGoingDown) {
        HavePrior  = false;
        Agreements = 0;
      } else {
        Agreements = (HavePrior && Abs(Result - Prior) <= 100) ? static_cast<UINT8>(Agreements + 1) : 0;
        Prior      = Result;
        HavePrior  = true;
      }
      Start = MaxOf(0, Result / 100 - 1);
      for (UINT8 Failures = 0; EFI_ERROR(Run.EnsureLink());) {
        PegSetMarginStep(&Lane, 1, 0);
        MicroSecondDelay(10000);
        Start = 0;
        if (++Failures == 3) {
          break;
        }
      }
      if (Agreements > 1) {
        break;
      }
    }
    PegSetMarginStep(&Lane, 1, 0);
    Results[Position] = Result;
    LaneStart         = MaxOf(0, Result / 100 - 1);
  }
  return EFI_SUCCESS;
}

// --- Receiver offset codes ------------------------------------------------------------------------------------

UINTN LaneAccess(UINT8 Lane) {
  return PegPort(0).At(BundleLaneAccess::Offset + 32U * (Lane / 2));
}

UINT32 LaneSelectBit(UINT8 Lane) {
  return (Lane & 1) != 0 ? static_cast<UINT32>(BundleLaneAccess::OddLane.Mask())
                         : static_cast<UINT32>(BundleLaneAccess::EvenLane.Mask());
}

UINT16 PegReadLaneRegister(UINT8 Lane, UINT8 Register) {
  const UINT32 Old = PciExpressRead32(LaneAccess(Lane));
  PciExpressWrite32(LaneAccess(Lane),
                    LaneSelectBit(Lane) | static_cast<UINT32>(Register & 0x3F) << 21 | (Old & 0x7FFE) | 0x68008000);
  return static_cast<UINT16>(BundleLaneAccess::Data.Get(PciExpressRead32(LaneAccess(Lane))));
}

VOID PegWriteLaneEqRegisters(UINT8 Lane, UINT16 Code49, UINT16 Code50) {
  PciExpressWrite32(LaneAccess(Lane), 0x76200000 | static_cast<UINT32>(Code49 & 0xFFF) << 1 | LaneSelectBit(Lane));
  PciExpressWrite32(LaneAccess(Lane), 0x76400000 | static_cast<UINT32>(Code50 & 0xFFF) << 1 | LaneSelectBit(Lane));
}

struct LaneLadders {
  UINT16        Code49, Code50;
  PegCodeLadder First, Second;
};

EFI_STATUS PegLoadLaneCodeLadders(UINT8 Lane, LaneLadders *Ladders) {
  Ladders->Code49   = PegReadLaneRegister(Lane, CodeRegister49) & 0xFFF;
  Ladders->Code50   = PegReadLaneRegister(Lane, CodeRegister50) & 0xFFF;
  EFI_STATUS Status = PegBuildCodeLadder(Ladders->Code49, &Ladders->First);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return PegBuildCodeLadder(Ladders->Code50, &Ladders->Second);
}

EFI_STATUS PegApplyCodeOffset(UINT8 Lane, const LaneLadders &Ladders, INT32 Offset) {
  INT32 First = 0, Second = 0;
  if (EFI_ERROR(PegFindCodeOffset(Offset, Ladders.First, &First)) ||
      EFI_ERROR(PegFindCodeOffset(Offset, Ladders.Second, &Second))) {
    return EFI_ABORTED;
  }
  PegWriteLaneEqRegisters(Lane, Ladders.First.At(First), Ladders.Second.At(Second));
  return EFI_SUCCESS;
}

EFI_STATUS PegMarginReceiverOffset(const LaneRun &Run, INT32 *Results) {
  const UINT32 Threshold = Run.Context->Threshold2;
  const UINT32 Dwell     = Run.Context->Dwell2Us;
  for (UINT8 Position = 0; Position < Run.Rec->ActiveCount(); Position++) {
    const UINT8 Lane = Run.Rec->ActiveLanes[Position];
    LaneLadders Ladders;
    EFI_STATUS  Status = PegLoadLaneCodeLadders(Lane, &Ladders);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    const auto Holds = [&](INT32 Offset) {
      const UINT32 Base = Run.Counter();
      return PegApplyCodeOffset(Lane, Ladders, Offset) != EFI_ABORTED && Run.ErrorsSince(Base, Dwell) < Threshold &&
             !Run.LinkDiffers();
    };
    for (UINT8 Attempt = 0; Attempt < 3; Attempt++) {
      bool Wide = false;
      if (Holds(CodeOffset) && Holds(-CodeOffset)) {
        Results[Position] = WideEye;
        Wide              = true;
      }
      PegWriteLaneEqRegisters(Lane, Ladders.Code49, Ladders.Code50);
      bool Retried = false;
      for (UINT8 Failures = 0; EFI_ERROR(Status = Run.EnsureLink());) {
        PegWriteLaneEqRegisters(Lane, Ladders.Code49, Ladders.Code50);
        MicroSecondDelay(10000);
        Retried = true;
        if (++Failures == 3) {
          return Status;
        }
      }
      if (Retried) {
        Status = PegLoadLaneCodeLadders(Lane, &Ladders);
        if (EFI_ERROR(Status)) {
          return Status;
        }
      }
      if (Wide) {
        break;
      }
    }
  }
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS PegRunMarginTest(PcieRpOps *Ops, Record *Records, UINT8 Count, const PegSearchContext *Context,
                            UINT32 Window, UINT8 Pass, PegSearchPortState *States, UINT8 *R) {
  EFI_STATUS First = EFI_SUCCESS;
  for (UINT8 Index = 0; Index < Count; Index++) {
    Record             *Rec   = &Records[Index];
    PegSearchPortState *State = nullptr;
    for (UINT8 Each = 0; Each < Count; Each++) {
      if (States[Each].Record->Function == Rec->Function) {
        State = &States[Each];
      }
    }
    if (State == nullptr) {
      continue;
    }
    for (UINT8 Lane = 0; Lane < Rec->Lanes && Lane < MaxPegLanes; Lane++) {
      State->Result[Lane] = -1;
    }
    if (Rec->NegotiatedWidth > MaxPegLanes) {
      return EFI_INVALID_PARAMETER;
    }
    if (Rec->Searched == 0 || Rec->Excluded == 1) {
      continue;
    }
    const LaneRun Run{Ops,
                      Rec,
                      Context,
                      Window,
                      Rec->CommonSpeed >= 3 ? static_cast<UINT8>(3) : Ops->GetCurrentLinkSpeed(Ops, Rec),
                      Ops->GetNegotiatedWidth(Ops, Rec),
                      R};
    // Every record is margined; the first failure is the one reported.
    const EFI_STATUS Status =
        Pass == 0 ? PegMarginLaneSteps(Run, State->Result) : PegMarginReceiverOffset(Run, State->Result);
    if (EFI_ERROR(Status) && !EFI_ERROR(First)) {
      First = Status;
    }
  }
  return First;
}

} // namespace Silicon::Peg

// The arithmetic of lane margining: the logarithm and the score of an error-count measurement, and the ladders of
// receiver offset codes. Nothing here touches hardware.
#include "PegPorts.h"

namespace Silicon::Peg {

namespace {

/// A receiver offset code: magnitude in three fields, bit 11 set for a positive offset.
struct OffsetCode {
  static constexpr Field  Low{3, 0}, Middle{6, 4}, High{10, 7}, Positive{11};
  static constexpr UINT32 MaxLow = 12, MaxMiddle = 4, MaxHigh = 8;
};

struct CodeParts {
  UINT32 L, M, H;
  bool   operator==(const CodeParts &) const = default;
};

UINT16 MakeCode(const CodeParts &Parts, bool Positive) {
  return static_cast<UINT16>(OffsetCode::Low.Of(Parts.L) | OffsetCode::Middle.Of(Parts.M) |
                             OffsetCode::High.Of(Parts.H) | (Positive ? OffsetCode::Positive.Mask() : 0));
}

/// One step away from zero; false at the largest magnitude.
bool StepOutward(CodeParts &Parts) {
  if (Parts == CodeParts{OffsetCode::MaxLow, OffsetCode::MaxMiddle, OffsetCode::MaxHigh}) {
    return false;
  }
  if (Parts.L < OffsetCode::MaxLow) {
    Parts.L++;
  } else if (Parts.M < OffsetCode::MaxMiddle) {
    Parts.L--;
    Parts.M++;
  } else {
    Parts.M--;
    Parts.H++;
  }
  return true;
}

/// One step towards zero; false at zero.
bool StepInward(CodeParts &Parts) {
  if (Parts == CodeParts{0, 0, 0}) {
    return false;
  }
  if (Parts.L > 0) {
    Parts.L--;
  } else if (Parts.M > 0) {
    Parts.L++;
    Parts.M--;
  } else {
    Parts.M++;
    Parts.H--;
  }
  return true;
}

INT32 G(UINT32 Count) {
  return PegLog100((Count < 40000 ? Count : 40000) * 100);
}

} // namespace

INT32 PegLog100(UINT32 Value) {
  if (Value == 0 || Value == 100) {
    return 0;
  }
  INT32 K = 0;
  while (Value >= 272) {
    Value = Value * 1000 / 2718;
    K += 100;
  }
  const INT32 X = static_cast<INT32>(Value);
  return K + ((11578 - 16 * X) * X - 978860) / 10000;
}

INT32 PegComputeMarginScore(UINT32 Threshold, UINT32 U, UINT32 V, INT32 Step) {
  const INT32 D        = 100 * (G(Threshold) - G(V));
  const INT32 Spread   = G(U) - G(V);
  const INT32 Quotient = Spread != 0 ? D / Spread : 0;
  if (Step >= 0) {
    const INT32 H = 100 * Step - 100 + Quotient;
    return H < 0 ? 0 : H;
  }
  const INT32 H = 100 * Step + 100 - Quotient;
  return H <= 0 ? H : 0;
}

INT32 PegCodeValue(UINT16 Code) {
  const INT32 Magnitude = static_cast<INT32>(80 * OffsetCode::High.Get(Code) + 40 * OffsetCode::Middle.Get(Code) +
                                             15 * OffsetCode::Low.Get(Code));
  return OffsetCode::Positive.IsSet(Code) ? Magnitude : -Magnitude;
}

EFI_STATUS PegBuildCodeLadder(UINT16 Code, PegCodeLadder *Ladder) {
  CodeParts Start{OffsetCode::Low.Get(Code), OffsetCode::Middle.Get(Code), OffsetCode::High.Get(Code)};
  if (Start.L > OffsetCode::MaxLow || Start.M > OffsetCode::MaxMiddle || Start.H > OffsetCode::MaxHigh) {
    return EFI_DEVICE_ERROR;
  }
  const bool  Positive = OffsetCode::Positive.IsSet(Code);
  const INT32 D        = Positive ? 1 : -1;
  UINT32      Entries  = 0;
  const auto  Put      = [&](INT32 Index, UINT16 Value) {
    if (++Entries > LadderSize || Index < -static_cast<INT32>(LadderSize) || Index > LadderSize) {
      return false;
    }
    Ladder->Codes[Index + LadderSize] = Value;
    Ladder->Lowest                    = Index < Ladder->Lowest ? Index : Ladder->Lowest;
    Ladder->Highest                   = Index > Ladder->Highest ? Index : Ladder->Highest;
    return true;
  };
  Ladder->Lowest  = 0;
  Ladder->Highest = 0;
  Put(0, MakeCode(Start, Positive));

  CodeParts Parts = Start;
  for (INT32 Index = D; StepOutward(Parts); Index += D) {
    if (!Put(Index, MakeCode(Parts, Positive))) {
      return EFI_INVALID_PARAMETER;
    }
  }
  Parts       = Start;
  INT32 Index = -D;
  for (; StepInward(Parts); Index -= D) {
    if (!Put(Index, MakeCode(Parts, Positive))) {
      return EFI_INVALID_PARAMETER;
    }
  }
  Parts = CodeParts{1, 0, 0};
  do {
    if (!Put(Index, MakeCode(Parts, !Positive))) {
      return EFI_INVALID_PARAMETER;
    }
    Index -= D;
  } while (StepOutward(Parts));
  return EFI_SUCCESS;
}

EFI_STATUS PegFindCodeOffset(INT32 Offset, const PegCodeLadder &Ladder, INT32 *Index) {
  const INT32 Step   = Offset < 0 ? -1 : 1;
  const INT32 Wanted = Offset < 0 ? -Offset : Offset;
  const INT32 Origin = PegCodeValue(Ladder.At(0));
  for (INT32 At = 0; At >= Ladder.Lowest && At <= Ladder.Highest; At += Step) {
    const INT32 Distance = PegCodeValue(Ladder.At(At)) - Origin;
    if ((Distance < 0 ? -Distance : Distance) >= Wanted) {
      *Index = At;
      return EFI_SUCCESS;
    }
  }
  return EFI_ABORTED;
}

VOID GetUniqueBundleList(const UINT8 *Lanes, UINT8 Count, UINT8 *Bundles, UINT8 *BundleCount) {
  *BundleCount = 0;
  for (UINT8 Index = 0; Index < Count && Index < MaxPegLanes; Index++) {
    const UINT8 Bundle = Lanes[Index] / 2;
    bool        Seen   = false;
    for (UINT8 Known = 0; Known < *BundleCount; Known++) {
      Seen = Seen || Bundles[Known] == Bundle;
    }
    if (!Seen) {
      Bundles[(*BundleCount)++] = Bundle;
    }
  }
}

} // namespace Silicon::Peg

// The pure half of the optimisation engine: grid coordinates, smoothing of the measured margins, the power score and
// the margin/power trade-off that picks a point. Nothing here touches the hardware or the host record.
#include "Optimizer.h"

namespace {

// Has to stay equal to OptFields::SlewOff, the value ApplyLaneField recognises as slew off.
constexpr INT16 SlewOffValue = -17;

// Points must be at least 1, since with 0 there is no valid index to return.
UINT16 ClampIndex(INT32 Index, UINT16 Points) {
  return static_cast<UINT16>(Index < 0 ? 0 : (Index >= Points ? Points - 1 : Index));
}

// Counts the significant bits, so 0 gives 0, 1 gives 1 and 8 gives 4. The sum of the counts of
// several factors bounds the width of their product.
UINT32 HighestBit64(UINT64 Value) {
  UINT32 Bit = 0;
  while (Value != 0) {
    ++Bit;
    Value >>= 1;
  }
  return Bit;
}

// Adds half of the divisor before shifting: 6 shifted by 2 gives 2, not 1. Shift 0 is separate
// because the half would need a shift by -1.
UINT64 ShiftRounded(UINT64 Value, UINT32 Shift) {
  return Shift == 0 ? Value : (Value + (1ULL << (Shift - 1))) >> Shift;
}

} // namespace

// Turns a linear grid index into one or two parameter values. The result depends on the mode and
// the index only; the values are filled in whichever way it comes out. Values[1] is left untouched
// when there is one parameter.
BOOLEAN OptParamToGridOffsets(INT16 Values[2], UINT8 ParamCount, OptGridMode Mode, UINT16 Index, const INT8 Start[2],
                              const UINT8 Size[2]) {
  if (ParamCount < 2) {
    switch (Mode) {
      case OptGridMode::Reverse:
        // Counts down from the top of the range: start -4 and size 8 give 3 for index 0 and -4 for
        // index 7.
        Values[0] = static_cast<INT16>(Start[0] + Size[0] - Index - 1);
        break;
      case OptGridMode::FirstIsOff:
        // Off takes the place of the start value, and index 1 continues at Start + 1.
        Values[0] = Index == 0 ? SlewOffValue : static_cast<INT16>(Start[0] + Index);
        break;
      default:
        Values[0] = static_cast<INT16>(Start[0] + Index);
        break;
    }
    return Mode == OptGridMode::EvenOnly && (Index & 1) != 0;
  }
  // A size of 0 counts as 1 to avoid dividing by zero. The first parameter moves fastest: with
  // size 5, index 13 is step 3 of the first and step 2 of the second.
  const UINT16 Size0 = Size[0] == 0 ? 1 : Size[0];
  const UINT16 I0 = Index % Size0, I1 = Index / Size0;
  Values[0]             = static_cast<INT16>(Start[0] + I0);
  Values[1]             = static_cast<INT16>(Start[1] + I1);
  // The two checker modes return opposite answers for the same index, so together they split the
  // grid without overlap.
  const bool SameParity = ((Index ^ I1) & 1) == 0;
  if (Mode == OptGridMode::CheckerEven) {
    return SameParity;
  }
  if (Mode == OptGridMode::CheckerOdd) {
    return !SameParity;
  }
  return FALSE;
}

// Replaces each point by a weighted mean of its 3 by 3 surroundings. Larger centre weights smooth
// less; 0 is treated as 1, the plain mean of nine.
VOID SmoothMarginGrid(UINT16 *Row, UINT16 Size0, UINT16 Points, UINT8 CentreWeight) {
  if (Points <= 1 || Size0 == 0 || Points > OptMaxPoints) {
    return;
  }
  // The row is overwritten as the loop runs, so the neighbours must be read from a copy or
  // smoothed values would feed into later points.
  UINT16 Copy[OptMaxPoints];
  for (UINT16 P = 0; P < Points; ++P) {
    Copy[P] = Row[P];
  }
  const INT32 Width = Size0, Height = (Points + Size0 - 1) / Size0;
  for (INT32 P = 0; P < Points; ++P) {
    const INT32 X = P % Width, Y = P / Width;
    UINT32      Sum = 0;
    for (INT32 Dy = -1; Dy <= 1; ++Dy) {
      for (INT32 Dx = -1; Dx <= 1; ++Dx) {
        // Edges are replicated: a neighbour outside the grid (or past its last point) is the nearest one inside.
        const INT32 Nx = X + Dx < 0 ? 0 : (X + Dx >= Width ? Width - 1 : X + Dx);
        const INT32 Ny = Y + Dy < 0 ? 0 : (Y + Dy >= Height ? Height - 1 : Y + Dy);
        INT32       N  = Ny * Width + Nx;
        // In a part-filled last row the missing cell is replaced by the centre point. With 12
        // points in rows of 5, point 9 would look at 13 and 14 and counts itself instead.
        if (N >= Points) {
          N = P;
        }
        Sum += Copy[N];
      }
    }
    const UINT32 Weight = CentreWeight == 0 ? 1 : CentreWeight;
    // Sum already holds the centre once, so Weight - 1 more are added and the weights total Weight
    // + 8. A centre of 90 among zeros with weight 2 gives 180 / 10 = 18.
    Row[P]              = static_cast<UINT16>((Copy[P] * (Weight - 1) + Sum) / (Weight + 8));
  }
}

// Fills gaps and then lowers points beside a drop, so that a peak next to a bad setting is not
// chosen. A value of 0 means no measurement here.
VOID AverageMarginWindow(UINT16 *Row, UINT16 Points, UINT16 Size0) {
  if (Points == 0 || Size0 == 0 || Points > OptMaxPoints) {
    return;
  }
  const INT32 Width      = Size0;
  // Visits the up to four direct neighbours. The tests on X stop the end of one grid row from
  // being joined to the start of the next.
  const auto  Neighbours = [&](INT32 P, auto Visit) {
    const INT32 X = P % Width;
    if (X > 0) {
      Visit(P - 1);
    }
    if (X + 1 < Width && P + 1 < Points) {
      Visit(P + 1);
    }
    if (P - Width >= 0) {
      Visit(P - Width);
    }
    if (P + Width < Points) {
      Visit(P + Width);
    }
  };
  // Points the grid mode skipped take the mean of their measured neighbours.
  UINT16 Filled[OptMaxPoints];
  for (INT32 P = 0; P < Points; ++P) {
    Filled[P] = Row[P];
    if (Row[P] == 0) {
      UINT32 Sum = 0, Count = 0;
      Neighbours(P, [&](INT32 N) {
        // Reads Row, not Filled, so a gap is filled from measured points only and the order of the
        // loop does not matter. With no measured neighbour it stays 0.
        if (Row[N] != 0) {
          Sum += Row[N];
          ++Count;
        }
      });
      Filled[P] = static_cast<UINT16>(Count == 0 ? 0 : Sum / Count);
    }
  }
  // A point next to a cliff loses the height of the cliff.
  for (INT32 P = 0; P < Points; ++P) {
    INT32 Drop = 0;
    Neighbours(P, [&](INT32 N) {
      const INT32 D = static_cast<INT32>(Filled[P]) - static_cast<INT32>(Filled[N]);
      Drop          = D > Drop ? D : Drop;
    });
    // Taking off the largest drop leaves the lowest of the point and its neighbours: 50 beside 45
    // and 20 becomes 20.
    Row[P] = static_cast<UINT16>(Filled[P] > Drop ? Filled[P] - Drop : 0);
  }
}

// Rewrites the power row, which follows the test rows at index TestCount, as a score on the scale
// of the margins. Afterwards a higher number means less power.
VOID FindBestSetting(UINT16 (*Grid)[OptMaxPoints], UINT16 Points, UINT8 TestCount) {
  if (Points == 0 || Points > OptMaxPoints) {
    return;
  }
  const UINT8 Tests = TestCount < OptMaxTests ? TestCount : OptMaxTests;
  UINT32      Sum   = 0;
  for (UINT8 T = 0; T < Tests; ++T) {
    UINT16 Largest = 0;
    for (UINT16 P = 0; P < Points; ++P) {
      Largest = Grid[T][P] > Largest ? Grid[T][P] : Largest;
    }
    Sum += Largest;
  }
  const INT64 Margin = Tests == 0 ? 0 : Sum / Tests;
  UINT16     *Power  = Grid[TestCount];
  UINT16      Most = 0, Least = 0xFFFF;
  for (UINT16 P = 0; P < Points; ++P) {
    Most  = Power[P] > Most ? Power[P] : Most;
    Least = Power[P] < Least ? Power[P] : Least;
  }
  for (UINT16 P = 0; P < Points; ++P) {
    // Equal power everywhere gives no preference. The resulting zero row is neutralised later by
    // FindBestMarginPowerTradeoff.
    if (Most == Least || Most == 0) {
      Power[P] = 0;
      continue;
    }
    // The cheapest point gets the full mean margin, and others lose by their extra power relative
    // to the most expensive. With margin 200, least 50 and most 100, a power of 100 scores 100.
    // The difference is zero or negative, so signed arithmetic is needed.
    const INT64 Score = Margin * (100 + (static_cast<INT64>(Least) - Power[P]) * 100 / Most) / 100;
    Power[P]          = static_cast<UINT16>(Score < 0 ? 0 : (Score > 0xFFFF ? 0xFFFF : Score));
  }
}

// Smooths and weights every row, combines them into one score per point, then picks a point by
// score, UPM limits and power. Weights needs TestCount + 1 entries, the last for the power row;
// Clip and Upm may be null. Rejected input leaves the cleared Selection.
VOID FindBestMarginPowerTradeoff(OptSelection &Selection, UINT16 (*Grid)[OptMaxPoints], UINT16 Points, UINT8 TestCount,
                                 const UINT8 *Weights, const UINT8 *Clip, UINT8 Window, BOOLEAN EdgeFlag,
                                 const UINT16 *Upm, UINT8 PowerSelector, UINT8 GuardBand) {
  Selection = {};
  if (Points == 0 || Points > OptMaxPoints || TestCount > OptMaxTests) {
    return;
  }
  const UINT8 Rows  = static_cast<UINT8>(TestCount + 1);
  const UINT8 Width = Window == 0 ? 1 : Window;

  static_assert(OptMaxRows * OptMaxPoints * sizeof(UINT64) <= 10240);
  UINT64 S[OptMaxRows][OptMaxPoints];
  UINT64 Max[OptMaxRows], Min[OptMaxRows], ScaledUpm[OptMaxRows];
  bool   Active[OptMaxRows];
  UINT8  ActiveCount = 0;

  // The examined range: without the edge flag a window that does not cover the row drops the two end points.
  UINT16 First = 0, Last = static_cast<UINT16>(Points - 1);
  if (!EdgeFlag && Width < Points && Width / 2 > 0 && Points > 2) {
    First = 1;
    Last  = static_cast<UINT16>(Points - 2);
  }

  for (UINT8 T = 0; T < Rows; ++T) {
    const UINT64 Weight = Weights[T];
    Active[T]           = false;
    Max[T] = Min[T] = 1;
    ScaledUpm[T]    = 0;
    if (Weight == 0) {
      for (UINT16 P = 0; P < Points; ++P) {
        S[T][P] = 1;
      }
      continue;
    }
    UINT32 Average[OptMaxPoints];
    UINT64 Largest = 0, Smallest = ~0ULL;
    for (UINT16 P = 0; P < Points; ++P) {
      UINT32 Sum = 0;
      for (INT32 K = 0; K < Width; ++K) {
        // Indices beyond the ends repeat the end point: with window 3, point 0 uses 0, 0 and 1. An
        // even window reaches one point further down than up.
        Sum += Grid[T][ClampIndex(P - Width / 2 + K, Points)];
      }
      Average[P] = Sum / Width;
      S[T][P]    = Weight * Sum;
      if (P >= First && P <= Last) {
        Largest  = S[T][P] > Largest ? S[T][P] : Largest;
        Smallest = S[T][P] < Smallest ? S[T][P] : Smallest;
      }
    }
    for (UINT16 P = 0; P < Points; ++P) {
      // The caller's grid receives the averages. This waits until the row is finished because the
      // window still reads the raw neighbours.
      Grid[T][P] = static_cast<UINT16>(Average[P]);
    }
    if (Largest == 0) {
      // A row that is zero everywhere says nothing; as a factor it would zero every product.
      for (UINT16 P = 0; P < Points; ++P) {
        S[T][P] = 1;
      }
      if (T == PowerSelector) {
        PowerSelector = OptNoPower;
      }
      continue;
    }
    Active[T]    = true;
    Max[T]       = Largest;
    Min[T]       = Smallest;
    // S holds the undivided window sum times the weight, so the limit is scaled by both as well:
    // weight 2, limit 100 and window 3 give 600.
    ScaledUpm[T] = T < TestCount && Upm != nullptr ? Weight * Upm[T] * Width : 0;
    ++ActiveCount;
  }

  // Keep the products inside 64 bits.
  UINT32 Bits = 11;
  for (UINT8 T = 0; T < Rows; ++T) {
    Bits += HighestBit64(Max[T]);
  }
  if (Bits > 64 && ActiveCount > 0) {
    // Spreads the excess bits over the active rows, rounded up: 70 bits and four rows give a shift
    // of 2 each.
    const UINT32 Shift = ((Bits - 65) + ActiveCount) / ActiveCount;
    for (UINT8 T = 0; T < Rows; ++T) {
      // Inactive rows hold the constant 1, which a shift of 2 or more would turn into 0, and every
      // product with it.
      if (!Active[T]) {
        continue;
      }
      for (UINT16 P = 0; P < Points; ++P) {
        S[T][P] = ShiftRounded(S[T][P], Shift);
      }
      Max[T]       = ShiftRounded(Max[T], Shift);
      ScaledUpm[T] = ShiftRounded(ScaledUpm[T], Shift);
    }
  }
  if (Clip != nullptr) {
    for (UINT8 T = 0; T < TestCount; ++T) {
      if (Clip[T] != 0 && Active[T]) {
        for (UINT16 P = 0; P < Points; ++P) {
          // Margin beyond the limit earns no further score. A clipped row still meets its limit,
          // because it is cut to exactly that value. Clip needs Upm, since without it the limits
          // are 0.
          S[T][P] = S[T][P] < ScaledUpm[T] ? S[T][P] : ScaledUpm[T];
        }
      }
    }
  }

  UINT64 Score[OptMaxPoints]    = {};
  bool   MeetsUpm[OptMaxPoints] = {};
  UINT16 Best                   = First;
  for (UINT16 P = First; P <= Last; ++P) {
    UINT64 Sum = 0, Least = ~0ULL;
    bool   Meets = true;
    for (UINT8 T = 0; T < Rows; ++T) {
      UINT64 Product = S[T][P];
      for (UINT8 U = 0; U < Rows; ++U) {
        if (U != T) {
          // Multiplying by the other rows' maxima compares each row with its own best without
          // dividing. With maxima 10 and 20, values 5 and 20 give 100 + 200.
          Product *= Max[U];
        }
      }
      Sum += Product;
      if (Active[T]) {
        Least = S[T][P] < Least ? S[T][P] : Least;
        Meets = Meets && S[T][P] >= ScaledUpm[T];
      }
    }
    UINT64 Power = ActiveCount == 0 ? 0 : 1;
    for (UINT8 I = 0; I < ActiveCount; ++I) {
      // The weakest active row, raised to the number of active rows, favours balanced points. In
      // the example above it adds 5 * 5 = 25.
      Power *= Least;
    }
    Score[P]    = Sum + Power;
    MeetsUpm[P] = Meets;
    // Only a strictly higher score replaces the choice, so a tie goes to the lower index.
    if (Score[P] > Score[Best]) {
      Best = P;
    }
  }

  UINT16 Result       = Best;
  INT32  FirstMeeting = -1;
  for (UINT16 P = First; P <= Last; ++P) {
    if (MeetsUpm[P]) {
      FirstMeeting = P;
      break;
    }
  }
  if (FirstMeeting >= 0 && PowerSelector >= 1 && PowerSelector <= OptMaxTests) {
    // The cheapest point that still meets every UPM limit.
    Result = static_cast<UINT16>(FirstMeeting);
    for (UINT16 P = static_cast<UINT16>(FirstMeeting); P <= Last; ++P) {
      // The power row is a score where more is better, so the largest value is the cheapest point.
      if (MeetsUpm[P] && Grid[PowerSelector][P] > Grid[PowerSelector][Result]) {
        Result = P;
      }
    }
  } else if (FirstMeeting >= 0 && PowerSelector >= 5 && PowerSelector < OptNoPower) {
    for (UINT16 P = static_cast<UINT16>(FirstMeeting); P <= Last; ++P) {
      // Here PowerSelector is a percentage: 95 accepts the first point that reaches 95 % of the
      // best score. Dividing before multiplying keeps the result inside 64 bits.
      if (Score[P] >= Score[Best] / 100 * PowerSelector) {
        Result = P;
        break;
      }
    }
  }

  // Guard band: step towards the band's end while the score stays above 90 % of the choice.
  INT16 Offset = 0;
  if (GuardBand != 0) {
    INT32        TargetIndex = Result + GuardBand;
    const UINT64 Floor       = Score[Result] - Score[Result] / 10;
    TargetIndex              = TargetIndex > Last ? Last : TargetIndex;
    // Starts at the far end and stops at the first point that passes, so the step is as large as
    // possible. With choice 4 and band 3 it tries 7, 6, 5; if only 7 fails, the offset is 2.
    for (INT32 P = TargetIndex; P > Result; --P) {
      if (Score[P] > Floor) {
        Offset = static_cast<INT16>(P - Result);
        break;
      }
    }
  }
  Selection.Index       = Result;
  Selection.GuardOffset = Offset;
  Selection.Score       = Score[Result];
}

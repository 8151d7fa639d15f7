// The optimisation engine's pure functions: grid coordinates, smoothing, the power score and the margin/power
// trade-off, on hand-made grids.
#include <Host.h>

#include <vector>

#include "Optimizer.h"

namespace {

/// A grid of rows 0..tests (the last is the power row), filled row by row.
struct Grid {
  UINT16 Rows[OptMaxRows][OptMaxPoints] = {};
  Grid(std::initializer_list<std::vector<UINT16>> Values) {
    UINT32 R = 0;
    for (const auto &Row : Values) {
      for (UINT32 P = 0; P < Row.size(); ++P) {
        Rows[R][P] = Row[P];
      }
      ++R;
    }
  }
};

struct GridCase {
  UINT8       Count;
  OptGridMode Mode;
  UINT16      Index;
  INT16       Want0, Want1;
  BOOLEAN     Skip;
};

TEST(OptScoring, GridOffsetsFollowTheModes) {
  const INT8     Start[2] = {-3, 5};
  const UINT8    Size[2]  = {4, 3};
  const GridCase Cases[]  = {
       {1, OptGridMode::Full, 2, -1, 0, FALSE},
       {1, OptGridMode::EvenOnly, 3, 0, 0, TRUE},
       {1, OptGridMode::EvenOnly, 2, -1, 0, FALSE},
       {1, OptGridMode::FirstIsOff, 0, -17, 0, FALSE},
       {1, OptGridMode::FirstIsOff, 1, -2, 0, FALSE},
       {1, OptGridMode::Reverse, 0, 0, 0, FALSE},
       {1, OptGridMode::Reverse, 3, -3, 0, FALSE},
       {2, OptGridMode::Full, 6, -1, 6, FALSE},
       // Mode 0 skips when the index and the second coordinate have the same parity, mode 1 when they differ.
       {2, OptGridMode::CheckerEven, 5, -2, 6, TRUE},
       {2, OptGridMode::CheckerEven, 4, -3, 6, FALSE},
       {2, OptGridMode::CheckerOdd, 4, -3, 6, TRUE},
       {2, OptGridMode::CheckerOdd, 8, -3, 7, FALSE},
  };
  for (const GridCase &Case : Cases) {
    INT16 Values[2] = {};
    EXPECT_EQ(OptParamToGridOffsets(Values, Case.Count, Case.Mode, Case.Index, Start, Size), Case.Skip)
        << static_cast<int>(Case.Mode) << " index " << Case.Index;
    if (!Case.Skip) {
      EXPECT_EQ(Values[0], Case.Want0);
      if (Case.Count == 2) {
        EXPECT_EQ(Values[1], Case.Want1);
      }
    }
  }
}

TEST(OptScoring, SmoothingAveragesTheNeighbourhood) {
  // One row: the 3 x 3 neighbourhood is three copies of left, centre and right (edges replicated).
  UINT16 Row[4] = {90, 0, 90, 90};
  SmoothMarginGrid(Row, 4, 4, 1);
  EXPECT_EQ(Row[0], 60); // (90 + 90 + 0) x 3 / 9
  EXPECT_EQ(Row[1], 60);
  EXPECT_EQ(Row[2], 60);
  EXPECT_EQ(Row[3], 90);
  // A heavier centre keeps more of the point itself: (v x (w - 1) + neighbourhood) / (w + 8).
  UINT16 Square[9] = {0, 0, 0, 0, 90, 0, 0, 0, 0};
  SmoothMarginGrid(Square, 3, 9, 3);
  EXPECT_EQ(Square[4], (90 * 2 + 90) / 11);
  EXPECT_EQ(Square[0], 90 / 11);
  UINT16 Single[1] = {77};
  SmoothMarginGrid(Single, 1, 1, 1);
  EXPECT_EQ(Single[0], 77);
}

TEST(OptScoring, WindowFillsSkippedPointsAndPunishesCliffs) {
  // 3 x 2 grid, point 1 skipped (0): it takes the mean of 100, 100 (left, right) and 40 (below).
  UINT16 Row[6] = {100, 0, 100, 100, 40, 100};
  AverageMarginWindow(Row, 6, 3);
  // Filled: {100, 80, 100, 100, 40, 100}; each point loses its largest drop to a neighbour.
  EXPECT_EQ(Row[0], 100 - 20);
  EXPECT_EQ(Row[1], 80 - 40);
  EXPECT_EQ(Row[3], 100 - 60);
  EXPECT_EQ(Row[4], 40);
}

TEST(OptScoring, PowerScoreIsZeroWhenAllPowersAreEqual) {
  Grid Equal{{100, 120, 80}, {50, 60, 70}, {500, 500, 500}};
  FindBestSetting(Equal.Rows, 3, 2);
  EXPECT_EQ(Equal.Rows[2][0], 0);
  EXPECT_EQ(Equal.Rows[2][2], 0);
  // M = (120 + 70) / 2 = 95; p becomes 95 x (100 + (400 - p) x 100 / 800) / 100.
  Grid Varying{{100, 120, 80}, {50, 60, 70}, {400, 800, 600}};
  FindBestSetting(Varying.Rows, 3, 2);
  EXPECT_EQ(Varying.Rows[2][0], 95);
  EXPECT_EQ(Varying.Rows[2][1], 95 * 50 / 100);
  EXPECT_EQ(Varying.Rows[2][2], 95 * 75 / 100);
}

OptSelection Choose(Grid &G, UINT16 Points, UINT8 Tests, std::vector<UINT8> Weights, std::vector<UINT16> Upm,
                    UINT8 Selector, UINT8 Window = 1, UINT8 Guard = 0, const UINT8 *Clip = nullptr,
                    BOOLEAN Edge = TRUE) {
  OptSelection Selection;
  FindBestMarginPowerTradeoff(Selection, G.Rows, Points, Tests, Weights.data(), Clip, Window, Edge, Upm.data(),
                              Selector, Guard);
  return Selection;
}

TEST(OptScoring, EqualPowersLetTheBestMarginWin) {
  // Power weighted, but every point costs the same: the power row scores 0 everywhere and must not zero the
  // products (which would leave point 0).
  Grid G{{60, 90, 140, 100}, {80, 100, 150, 90}, {300, 300, 300, 300}};
  FindBestSetting(G.Rows, 4, 2);
  EXPECT_EQ(Choose(G, 4, 2, {1, 2, 1}, {0, 0}, 2).Index, 2);
}

TEST(OptScoring, PowerPreferenceTakesTheCheapestPointMeetingUpm) {
  // Points 1 and 2 meet the limits; point 1 is cheaper. Point 2 has the best margins.
  Grid G{{50, 100, 140, 30}, {50, 100, 140, 30}, {0, 0, 0, 0}};
  G.Rows[2][0] = 90, G.Rows[2][1] = 80, G.Rows[2][2] = 10, G.Rows[2][3] = 95;
  EXPECT_EQ(Choose(G, 4, 2, {1, 1, 1}, {80, 80}, 2).Index, 1);
  // Without a power preference the best score wins.
  Grid H{{50, 100, 140, 30}, {50, 100, 140, 30}, {90, 80, 10, 95}};
  EXPECT_EQ(Choose(H, 4, 2, {1, 1, 0}, {80, 80}, OptNoPower).Index, 2);
  // Point 3 is by far the cheapest: it wins while every point meets the limits, and when none does the best score
  // is taken even with a power preference.
  Grid I{{50, 100, 140, 30}, {50, 100, 140, 30}, {10, 10, 10, 95}};
  EXPECT_EQ(Choose(I, 4, 2, {1, 1, 1}, {20, 20}, 2).Index, 3);
  Grid J{{50, 100, 140, 30}, {50, 100, 140, 30}, {10, 10, 10, 95}};
  EXPECT_EQ(Choose(J, 4, 2, {1, 1, 1}, {200, 200}, 2).Index, 2);
}

TEST(OptScoring, PercentSelectorTakesTheFirstPointNearTheBest) {
  // One test: the score is 2 x margin + the largest margin, so {120, 180, 260, 300}. The first point from the first
  // UPM-meeting one (point 1) on whose score reaches the share of the best is taken.
  Grid G{{10, 40, 80, 100}, {0, 0, 0, 0}};
  EXPECT_EQ(Choose(G, 4, 1, {1, 0}, {30}, OptNoPower).Index, 3);
  Grid H{{10, 40, 80, 100}, {0, 0, 0, 0}};
  EXPECT_EQ(Choose(H, 4, 1, {1, 0}, {30}, 80).Index, 2);
  Grid I{{10, 40, 80, 100}, {0, 0, 0, 0}};
  EXPECT_EQ(Choose(I, 4, 1, {1, 0}, {30}, 50).Index, 1);
  Grid J{{10, 40, 80, 100}, {0, 0, 0, 0}};
  EXPECT_EQ(Choose(J, 4, 1, {1, 0}, {50}, 50).Index, 2);
}

TEST(OptScoring, TiesKeepTheEarlierPointAndClipsCapAtUpm) {
  Grid G{{70, 90, 90, 60}, {0, 0, 0, 0}};
  EXPECT_EQ(Choose(G, 4, 1, {1, 0}, {0}, OptNoPower).Index, 1);
  // Test 0 clipped at its limit 50: its extra margin at point 3 no longer counts, test 1 decides.
  Grid        H{{40, 50, 60, 200}, {100, 90, 95, 80}, {0, 0, 0, 0}};
  const UINT8 Clip[2] = {1, 0};
  EXPECT_EQ(Choose(H, 4, 2, {1, 1, 0}, {50, 0}, OptNoPower, 1, 0, Clip).Index, 2);
  Grid I{{40, 50, 60, 200}, {100, 90, 95, 80}, {0, 0, 0, 0}};
  EXPECT_EQ(Choose(I, 4, 2, {1, 1, 0}, {50, 0}, OptNoPower).Index, 3);
}

TEST(OptScoring, GuardBandStepsAwayWhileTheScoreHolds) {
  Grid         G{{50, 100, 95, 92, 40}, {0, 0, 0, 0, 0}};
  OptSelection S = Choose(G, 5, 1, {1, 0}, {0}, OptNoPower, 1, 2);
  EXPECT_EQ(S.Index, 1);
  EXPECT_EQ(S.GuardOffset, 2); // 92 > 90 % of 100
  // A band pointing past the grid is clamped to its last point, which is too poor: the next one inward is taken.
  Grid H{{50, 100, 95, 40}, {0, 0, 0, 0}};
  S = Choose(H, 4, 1, {1, 0}, {0}, OptNoPower, 1, 9);
  EXPECT_EQ(S.GuardOffset, 1);
}

TEST(OptScoring, WindowAndEdgesShapeTheChoice) {
  // A lone spike loses to a broad plateau once the window averages over three points.
  Grid G{{20, 20, 150, 20, 20, 100, 110, 100, 20}, {0}};
  EXPECT_EQ(Choose(G, 9, 1, {1, 0}, {0}, OptNoPower, 1).Index, 2);
  Grid H{{20, 20, 150, 20, 20, 100, 110, 100, 20}, {0}};
  EXPECT_EQ(Choose(H, 9, 1, {1, 0}, {0}, OptNoPower, 3).Index, 6);
  // Without the edge flag the end points are not examined (they still count in their neighbours' windows).
  Grid I{{300, 10, 20, 10, 300}, {0}};
  EXPECT_EQ(Choose(I, 5, 1, {1, 0}, {0}, OptNoPower, 3, 0, nullptr, TRUE).Index, 0);
  Grid J{{300, 10, 20, 10, 300}, {0}};
  EXPECT_EQ(Choose(J, 5, 1, {1, 0}, {0}, OptNoPower, 3, 0, nullptr, FALSE).Index, 1);
}

TEST(OptScoring, LargeScoresDoNotOverflow) {
  // Four heavy tests and a power row: without the shift the products pass 64 bits and wrap.
  Grid G{
      {60000, 61000, 65000}, {60000, 61000, 65000}, {60000, 61000, 65000}, {60000, 61000, 65000}, {1000, 2000, 3000}};
  EXPECT_EQ(Choose(G, 3, 4, {255, 255, 255, 255, 255}, {0, 0, 0, 0}, OptNoPower, 7).Index, 2);
}

} // namespace

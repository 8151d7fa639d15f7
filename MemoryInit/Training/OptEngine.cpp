// The optimisation engine's walk over its grid on the hardware: apply each point, measure the tests, then smooth,
// weigh against power, choose and keep per channel and byte lane.
#include "Optimizer.h"

#include <initializer_list>

#include "../Include/MarginSearch.h"
#include "../Include/MrcWait.h"
#include "../Include/TaskSteps.h"
#include "CommandTraining.h"
#include "Compensation.h"
#include "DataCentering.h"
#include "OptSupport.h"

namespace {

/// The measured margins of one run: [channel][setting][row][point], tenths. Rows are the tests and the power row.
struct OptGrid {
  // With TestCount tests, rows 0 to TestCount - 1 hold margins and row TestCount holds power.
  // Per-channel parameters use setting 0 only. The whole grid is a local variable, so larger
  // dimensions cost stack, which the static_assert in MrcOptimizeParameters bounds.
  UINT16 Value[MrcChannelCount][MrcLaneCount][OptMaxRows][OptMaxPoints];
};

bool IsOneOf(OptParam Param, std::initializer_list<UINT8> Ids) {
  for (UINT8 Id : Ids) {
    if (static_cast<UINT8>(Param) == Id) {
      return true;
    }
  }
  return false;
}

/// Parameters set once per channel rather than per byte lane.
bool PerChannelParam(OptParam Param) {
  // Such a parameter cannot be tuned lane by lane, so its point is judged by the weakest lane of
  // the channel.
  return IsOneOf(Param, {8, 9, 10, 11, 12, 13, 14, 15, 26, 29, 30});
}

/// Parameters that move a comp code or sit on one: the comp block is refreshed after each of their points.
bool RefreshesComp(OptParam Param) {
  return IsOneOf(Param, {0, 18, 19, 4, 2, 1, 26, 29, 30});
}

UINT8 SearchLimit(const MrcHostRecord &Host, MarginParameter Test) {
  const UINT8 Id = static_cast<UINT8>(Test);
  // Must stay ahead of the next test, which lists the same three ids for the other DRAM types: id
  // 5 is searched up to 36 on DDR4 and up to 63 elsewhere.
  if (Host.Output.DramType == MrcDramType::Ddr4 && (Id == 5 || Id == 17 || Id == 33)) {
    return 36;
  }
  if (Id == 4 || Id == 16 || Id == 32 || Id == 5 || Id == 17 || Id == 33 || Id == 13) {
    return 63;
  }
  return 31;
}

// Gives the lowest rank set in the mask, so 0b1100 yields 2. An empty mask also yields 0, so
// callers have to rule it out themselves.
UINT8 FirstRankOf(UINT8 Mask) {
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if ((Mask >> Rank & 1) != 0) {
      return Rank;
    }
  }
  return 0;
}

/// Narrows the range of a parameter that adds to a comp code so that code + value keeps a margin from both ends.
VOID NarrowToCompCode(MrcHostRecord &Host, OptParam Param, INT8 &Start, INT8 &Stop) {
  // The id is used as the comp code kind as well, so for the six ids handled here both
  // enumerations must keep the same numbers.
  const UINT8 Id = static_cast<UINT8>(Param);
  if (!IsOneOf(Param, {0, 18, 19, 4, 2, 1})) {
    return;
  }
  const INT32 Code = static_cast<INT32>(ReadCompCodes(Host, static_cast<CompCodeKind>(Id), CompCodeMode::FarthestOf));
  const INT32 Maximum  = Id == 1 ? 31 : (Id == 18 || Id == 19 ? 15 : 63);
  const INT32 Keep     = Id == 18 || Id == 19 ? 1 : 3;
  // Positive when code + Start falls below Keep. For id 0 with code 10 and a range of -12 to 12,
  // Raise is -(-12 - 3 + 10) = 5, so the range starts at -7 and the lowest sum is 3. With code 55,
  // Lower is 7, so the range stops at 5 and the highest sum is 60, 3 below the maximum of 63.
  const INT32 Raise    = -(Start - Keep + Code);
  const INT32 Lower    = -(Maximum - Stop - Keep - Code);
  INT32       NewStart = Start + (Raise > 0 ? Raise : 0);
  INT32       NewStop  = Stop - (Lower > 0 ? Lower : 0);
  // If the two limits cross, the range shrinks to the single point NewStart rather than turning
  // inside out.
  NewStop              = NewStop < NewStart ? NewStart : NewStop;
  Start                = static_cast<INT8>(NewStart);
  Stop                 = static_cast<INT8>(NewStop);
}

} // namespace

// Runs in four stages: prepare the ranks, grid and limits; walk the grid on the hardware; choose a
// point per channel and setting from the stored margins; write the choice to the hardware and the
// result record. The choice works on stored numbers, so nothing is measured again after the walk.
VOID MrcOptimizeParameters(MrcHostRecord &Host, OptResultRecord &Result, OptRunRequest &Request) {
  const UINT8 Ranks      = Request.RankMask & Host.Output.RankMask;
  const UINT8 ParamCount = Request.ParamCount == 2 ? 2 : 1;
  const UINT8 TestCount  = Request.TestCount < OptMaxTests ? Request.TestCount : OptMaxTests;
  // Filled with 0xFF ("not chosen") byte by byte: the fill service widens the byte into a signed shift.
  UINT8 *ResultBytes = reinterpret_cast<UINT8 *>(&Result);
  for (UINT32 I = 0; I < sizeof(Result); ++I) {
    ResultBytes[I] = 0xFF;
  }

  UINT8 Loop = Request.LoopCount;
  // The turnaround kinds run with a smaller loop value: a LoopCount of 15 becomes 14 for pairs and
  // 12 for quads. The count is an unsigned byte, so it must be at least 1 for pairs and 3 for
  // quads.
  if (Request.KindOverride == static_cast<UINT8>(CpgcTestKind::TurnaroundPairs)) {
    Loop = static_cast<UINT8>(Loop - 1);
  } else if (Request.KindOverride == static_cast<UINT8>(CpgcTestKind::TurnaroundQuads)) {
    Loop = static_cast<UINT8>(Loop - 3);
  }
  CpgcPresetMargin(Host, Request.ChannelMask, Loop, CpgcErrorMode::Continue);
  // Written after the preset so that the requested kind is the one in the record when the walk
  // reads it back as PointKind.
  if (Request.KindOverride != 0) {
    Host.Output.TestKind = Request.KindOverride;
  }

  // The channels and their ranks.
  UINT8 Selected                      = 0;
  UINT8 ChannelRanks[MrcChannelCount] = {};
  UINT8 FirstRank[MrcChannelCount]    = {};
  for (UINT8 Channel : PresentChannels(Host, Request.ChannelMask)) {
    ChannelRanks[Channel] = static_cast<UINT8>(MrcRanksOf(Host, Channel) & Ranks);
    Selected |= CpgcSelectRanks(Host, Channel, ChannelRanks[Channel]);
    for (UINT32 Lane = 0; Lane < MrcLaneCount; ++Lane) {
      Host.Output.Channels[Channel].LaneOffsetWord[Lane] = 0;
    }
    FirstRank[Channel] = FirstRankOf(ChannelRanks[Channel]);
  }
  // With no rank to work on, the result record stays filled with 0xFF, which callers can read as
  // nothing chosen.
  if (Selected == 0) {
    return;
  }
  // One rank index serves all searches, the lowest found on either channel. With rank 2 on channel
  // 0 and rank 0 on channel 1 it is 0, while FirstRank still keeps 2 and 0 apart for the power
  // estimate and the final results.
  const UINT8 SearchRank = FirstRankOf(static_cast<UINT8>(ChannelRanks[0] | ChannelRanks[1]));

  bool PerChannel = true, Refresh = false, FirstFigure = false;
  for (UINT8 P = 0; P < ParamCount; ++P) {
    // Every parameter must be a per-channel one for the channel to be treated as a whole. For
    // Refresh and FirstFigure a single matching parameter is enough. Ids 8 and 4 together are
    // therefore tuned per lane, with a comp refresh.
    PerChannel  = PerChannel && PerChannelParam(Request.Params[P]);
    Refresh     = Refresh || RefreshesComp(Request.Params[P]);
    FirstFigure = FirstFigure || IsOneOf(Request.Params[P], {4, 5, 6, 7, 15});
    // The range is narrowed in the caller's request itself, so the grid, the result record and the
    // caller all see the narrowed start and stop.
    NarrowToCompCode(Host, Request.Params[P], Request.Start[P], Request.Stop[P]);
  }
  const UINT8 Settings = PerChannel ? 1 : static_cast<UINT8>(MrcLanes(Host));

  // The weight after those of the tests belongs to the power row. If it is zero, or if there are
  // six or more tests, power takes no part in the choice.
  UINT8 PowerSelector = TestCount < 6 && Request.Weights[TestCount] != 0 ? TestCount : OptNoPower;

  // The grid.
  UINT8       Size[2] = {1, 1};
  OptGridMode Mode    = Request.GridMode;
  for (UINT8 P = 0; P < ParamCount; ++P) {
    // Both ends count: -7 to 12 gives 20 points. A stop below the start gives one point, and a
    // longer range is cut at OptMaxPoints.
    const INT32 Span = Request.Stop[P] - Request.Start[P] + 1;
    Size[P] = static_cast<UINT8>(Span < 1 ? 1 : (Span > static_cast<INT32>(OptMaxPoints) ? OptMaxPoints : Span));
  }
  // The first axis keeps its size and the second is cut until the product fits. Size[0] is at most
  // OptMaxPoints, so the quotient is at least 1.
  if (ParamCount == 2 && Size[0] * Size[1] > static_cast<INT32>(OptMaxPoints)) {
    Size[1] = static_cast<UINT8>(OptMaxPoints / Size[0]);
  }
  UINT16 Points = static_cast<UINT16>(Size[0] * (ParamCount == 2 ? Size[1] : 1));
  // A trial applies nothing: it measures one point at the settings in force and reports those
  // margins.
  if (Request.TrialOnly) {
    Points = 1;
    Mode   = OptGridMode::Full;
  }
  UINT32 Guard = Request.GuardBand;
  // Points are stored in rows of Size[0], so one step of the second parameter is Size[0] points
  // apart. A guard band of 2 with rows of 5 becomes 10 points. The product is capped at 255 when
  // it is passed on.
  if (ParamCount == 2 && Request.Params[1] == OptParam::Drive) {
    Guard *= Size[0];
  }
  Result.ParamCount = ParamCount;
  Result.GridMode   = static_cast<UINT8>(Mode);
  for (UINT8 P = 0; P < 2; ++P) {
    Result.GridStart[P] = Request.Start[P];
    Result.GridSize[P]  = Size[P];
  }

  // The tests' limits and search bounds.
  bool             CommandTests       = false;
  UINT16           Upm[OptMaxTests]   = {};
  UINT8            Limit[OptMaxTests] = {};
  MrcCommandBounds CommandBounds      = {};
  for (UINT8 T = 0; T < TestCount; ++T) {
    const MarginParameter Test = Request.Tests[T];
    Upm[T]                     = MrcGetMarginLimit(Host, Test, MrcMarginLimitColumn::Upm);
    const UINT16 Power         = MrcGetMarginLimit(Host, Test, MrcMarginLimitColumn::Power);
    if (Test == MarginParameter::CommandTiming || Test == MarginParameter::CommandVoltage) {
      CpgcPresetTraining(Host, Selected, Loop, CpgcErrorMode::Continue);
      CommandTests = true;
    }
    MarginInitEdgeResults(Host, Host.Output.Margins, Test, SearchRank, Ranks);
    Limit[T] = SearchLimit(Host, Test);
    // A grid value adds both edges in tenths, so dividing by 20 gives whole steps for one side. A
    // power limit of 400 ends the search at 20 instead of 31. Margin beyond that point does not
    // need measuring.
    if (Power / 20 < Limit[T]) {
      Limit[T] = static_cast<UINT8>(Power / 20);
    }
    if (Test == MarginParameter::CommandTiming) {
      CommandBounds = CommandMarginBounds(Host, Ranks);
    }
  }

  // Walk the grid: every byte of every selected channel takes the point's values, then each test is measured.
  static_assert(sizeof(OptGrid) <= 46 * 1024);
  OptGrid         Grid;
  MarginStepStats Stats;
  // Points that the walk skips keep this zero until the smoothing fills them in.
  Target(MrcServices(Host).Platform.SetMem)(&Grid, sizeof(Grid), 0);
  const CpgcTestKind PointKind = static_cast<CpgcTestKind>(Host.Output.TestKind);
  for (UINT16 Index = 0; Index < Points; ++Index) {
    INT16 Values[2] = {};
    if (!Request.TrialOnly) {
      // A true return marks a point that the grid mode leaves out; nothing is applied or measured
      // for it.
      if (OptParamToGridOffsets(Values, ParamCount, Mode, Index, Request.Start, Size)) {
        continue;
      }
      for (UINT8 Channel : PresentChannels(Host, Selected)) {
        for (UINT8 P = 0; P < ParamCount; ++P) {
          MrcApplyOptParameter(Host, Channel, ChannelRanks[Channel], OptAllLanes, Request.Params[P], Values[P], false);
        }
      }
      // Must come after all channels have taken the point's values and before the first test, or
      // the margins would be measured with the comp codes of the point before.
      if (Refresh) {
        MrcTriggerAndWaitClear(Host);
      }
    }
    for (UINT8 T = 0; T < TestCount; ++T) {
      const MarginParameter Test  = Request.Tests[T];
      const UINT32          Class = static_cast<UINT32>(MarginParamStepLimit(Test));
      if (Test == MarginParameter::CommandTiming) {
        // The point's values can shift the command window, so command timing is centred anew
        // before each command test.
        CommandTimingCentering(Host, Selected, Loop, false, false);
        if (Host.Output.DramType == MrcDramType::Lpddr3) {
          MeasureCommandMargins(Host, Selected, Ranks);
        } else {
          MeasureCommandWindow(Host, Selected, Ranks, CommandGroup::Clock, CommandBounds, 1, false, false);
        }
        // The sweep leaves the clock group displaced. Its offset goes back to 0 for each rank, and
        // the reset then re-initialises the DRAM, before the next test relies on working commands.
        for (auto [Channel, Rank] : PresentRanks(Host, Selected, Ranks)) {
          MrcSetCommandTiming(Host, Channel, CommandGroup::Clock, static_cast<UINT8>(1U << Rank), 3, 0, FALSE);
        }
        MrcJedecReset(Host);
      } else if (Test == MarginParameter::CommandVoltage) {
        CommandTimingCentering(Host, Selected, Loop, false, false);
        MarginFindEdgesWithVref(Host, Host.Output.Margins, Selected, SearchRank, SearchRank, Test, PointKind, TRUE,
                                Limit[T], Stats);
        MrcJedecReset(Host);
      } else {
        MarginFindEdges(Host, Host.Output.Margins, Selected, SearchRank, SearchRank, Test, PointKind, MarginAllLanes,
                        Limit[T], Stats);
      }
      for (UINT8 Channel : PresentChannels(Host, Selected)) {
        UINT32 Smallest = 0xFFFF;
        for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
          const UINT32 *Edge = Host.Output.Margins.Entry[Class][SearchRank][Channel][Lane];
          const UINT32  Low = Edge[0], High = Edge[1];
          // The plain figure is the full window: edges of 140 and 160 give 300.
          UINT32        Value = Low + High;
          if (Test == MarginParameter::CommandTiming || Test == MarginParameter::CommandVoltage) {
            // Rank-level results sit in lane 0.
            const UINT32 *RankEdge = Host.Output.Margins.Entry[Class][SearchRank][Channel][0];
            // Command timing counts twice its shorter side, so a lopsided window gets no credit
            // for the long one: 120 and 180 give 240, not 300. Command voltage keeps the plain
            // sum.
            Value = Test == MarginParameter::CommandTiming ? 2 * (RankEdge[0] < RankEdge[1] ? RankEdge[0] : RankEdge[1])
                                                           : RankEdge[0] + RankEdge[1];
          }
          // The grid stores 16-bit values, and a larger sum would wrap into a small margin.
          Value = Value > 0xFFFF ? 0xFFFF : Value;
          if (PerChannel) {
            Smallest = Value < Smallest ? Value : Smallest;
          } else {
            Grid.Value[Channel][Lane][T][Index] = static_cast<UINT16>(Value);
          }
        }
        if (PerChannel) {
          // A per-channel setting is only as good as its weakest lane, so the smallest value goes
          // into setting 0, the only one the choice reads.
          Grid.Value[Channel][0][T][Index] = static_cast<UINT16>(Smallest);
        }
      }
    }
    if (CommandTests) {
      MrcClearChannelOverride(Host);
    }
  }

  // Choose per channel and setting, and keep the choice.
  INT32 CompValues[MrcChannelCount] = {}, CompFields[MrcChannelCount] = {};
  for (UINT8 Channel : PresentChannels(Host, Selected)) {
    for (UINT8 Setting = 0; Setting < Settings; ++Setting) {
      UINT16(*Rows)[OptMaxPoints] = Grid.Value[Channel][Setting];
      // The width handed to the choice for smoothing. It stays 1 where the rows were already
      // smoothed here or where neighbouring points should not be mixed.
      UINT8 Window                = 1;
      if (ParamCount == 1) {
        const OptParam Param = Request.Params[0];
        if (IsOneOf(Param, {8, 9, 15, 26})) {
          Window = 1;
        } else if (Param == OptParam::ReceiveSlew) {
          Window = 3;
        } else if (Param == OptParam::ReadEqualisation) {
          // Values 1..8 of the read equalisation form two rows of four in its register encoding.
          for (UINT8 T = 0; T < TestCount; ++T) {
            if (Points > 1) {
              // Point 0 lies outside the two rows and is left unsmoothed. With 9 points the rows
              // are points 1 to 4 and 5 to 8. This fits the encoding when the range starts at 0,
              // so that index and value agree.
              SmoothMarginGrid(&Rows[T][1], 4, static_cast<UINT16>(Points - 1), 1);
            }
          }
          Window = 1;
        } else {
          // The widest window is 7 points, and a short range uses one less than its length: 12
          // points give 7, 5 give 4, and a single point gives 1.
          Window = static_cast<UINT8>(Points < 7 ? (Points > 1 ? Points - 1 : 1) : 7);
        }
      } else {
        for (UINT8 T = 0; T < TestCount; ++T) {
          if (Mode == OptGridMode::CheckerEven || Mode == OptGridMode::CheckerOdd) {
            // The checker modes leave gaps of zero between measured points. They are filled from
            // their neighbours first, because the smoothing would otherwise pull good points down
            // towards zero.
            AverageMarginWindow(Rows[T], Points, Size[0]);
          }
          SmoothMarginGrid(Rows[T], Size[0], Points, 1);
        }
      }

      // The power of each point for the channel's first rank.
      const UINT8 Lane = PerChannel ? 0 : Setting;
      for (UINT16 Index = 0; Index < Points; ++Index) {
        INT16         Values[2] = {};
        PowerOverride Overrides[2];
        // The return value is ignored here, so power is estimated for the skipped points too and
        // the power row has no gaps.
        OptParamToGridOffsets(Values, ParamCount, Mode, Index, Request.Start, Size);
        for (UINT8 P = 0; P < ParamCount; ++P) {
          Overrides[P] = {Request.Params[P], Values[P]};
        }
        MrcPowerRecord Power = {};
        // A trial passes no overrides, so the estimate describes the settings in force.
        EstimateSettingPower(Host, Channel, FirstRank[Channel], Lane, Overrides, Request.TrialOnly ? 0 : ParamCount,
                             Power);
        Rows[TestCount][Index] = FirstFigure ? Power.Io : Power.Termination;
      }
      FindBestSetting(Rows, Points, TestCount);

      OptSelection Selection;
      FindBestMarginPowerTradeoff(Selection, Rows, Points, TestCount, Request.Weights,
                                  Request.UseClip ? Request.Clip : nullptr, Window, TRUE, Upm, PowerSelector,
                                  static_cast<UINT8>(Guard > 255 ? 255 : Guard));
      // The guard offset moves the choice away from the selected point: index 6 with an offset of
      // 2 applies point 8.
      const UINT16 Chosen = static_cast<UINT16>(Selection.Index + Selection.GuardOffset);
      for (UINT8 T = 0; T < TestCount; ++T) {
        // Overwrites point 0, so it must come after the selection has finished with the rows. From
        // here on point 0 means the chosen point.
        Rows[T][0] = Rows[T][Chosen]; // the chosen point's margins, for the report below
      }

      if (!Request.TrialOnly) {
        INT16 Values[2] = {};
        OptParamToGridOffsets(Values, ParamCount, Mode, Chosen, Request.Start, Size);
        for (UINT8 P = 0; P < ParamCount; ++P) {
          // A per-channel choice goes to all lanes at once; otherwise only the lane of this
          // setting is written. The last argument is true here, unlike in the walk, where points
          // are only tried out.
          MrcApplyOptParameter(Host, Channel, ChannelRanks[Channel], PerChannel ? OptAllLanes : Setting,
                               Request.Params[P], Values[P], true);
          if (Request.Params[P] == OptParam::CommandSlew || Request.Params[P] == OptParam::CommandDrive) {
            // Kept aside until every channel has chosen, because the averaging after the loop
            // works from the values of all channels.
            CompValues[Channel] = Values[P];
            CompFields[Channel] =
                static_cast<INT32>(Request.Params[P] == OptParam::CommandSlew
                                       ? ReadCompCodes(Host, CompCodeKind::CommandSlew, CompCodeMode::First)
                                       : ReadCompCodes(Host, CompCodeKind::CommandDrive, CompCodeMode::First));
          }
        }
      }
      // A per-channel choice is recorded for every lane, so readers of the result can index by
      // lane in both cases.
      for (UINT8 L = Setting; L < (PerChannel ? MrcLaneCount : Setting + 1); ++L) {
        Result.ChosenIndex[Channel][L] = Chosen;
      }
    }
  }
  for (UINT8 P = 0; P < ParamCount && !Request.TrialOnly; ++P) {
    if (Request.Params[P] == OptParam::CommandSlew || Request.Params[P] == OptParam::CommandDrive) {
      AverageCompAcrossBytes(Host, CompValues, CompFields, static_cast<UINT8>(Request.Params[P]));
    }
  }

  // The chosen margins go back into the result table and the report.
  for (UINT8 T = 0; T < TestCount; ++T) {
    const UINT32 Class = static_cast<UINT32>(MarginParamStepLimit(Request.Tests[T]));
    for (UINT8 Channel : PresentChannels(Host, Selected)) {
      UINT16 Smallest = 0xFFFF;
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        const UINT16 Value = Grid.Value[Channel][PerChannel ? 0 : Lane][T][0];
        UINT32      *Edge  = Host.Output.Margins.Entry[Class][FirstRank[Channel]][Channel][Lane];
        // Only the combined figure survived the choice, so it is split evenly: 300 is stored as
        // 150 on each side, even if the measured edges were 140 and 160. It goes to the channel's
        // own first rank, which may differ from SearchRank.
        Edge[0] = Edge[1] = Value / 2U;
        Smallest          = Value < Smallest ? Value : Smallest;
      }
      Result.ChosenMargin[T][Channel] = Smallest;
      Result.TestId[T][Channel]       = static_cast<UINT8>(Request.Tests[T]);
    }
  }
  Result.ChannelMask = Selected;
  // The final values were applied after the last refresh of the walk, so the comp block needs one
  // more to take them up.
  if (Refresh) {
    MrcTriggerAndWaitClear(Host);
  }
}

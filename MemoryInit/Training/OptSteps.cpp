// The signal-integrity steps of the cold flow: each is an engine run (or a few) over one or two electrical settings,
// kept in one table, plus the DRAM termination search per DIMM and the comp-code steps of the command side.
#include "../Include/MarginSearch.h"
#include "../Include/MrcWait.h"
#include "../Include/Registers/RegisterKinds.h"
#include "../Include/TaskSteps.h"
#include "CommandTraining.h"
#include "Compensation.h"
#include "DataCentering.h"
#include "OptSupport.h"
#include "Optimizer.h"

namespace {

MrcSequencerState &State(MrcHostRecord &Host) {
  return *Target(Host.Sequencer);
}

bool IsLpddr3(const MrcHostRecord &Host) {
  return Host.Output.DramType == MrcDramType::Lpddr3;
}

/// The power weight of the steps that give power a say: none on the other CPUs.
UINT8 PowerWeight(const MrcHostRecord &Host) {
  return Host.Input.OtherCpu == 1 ? 0 : 1;
}

/// One engine run of a step, as data.
struct OptStepRun {
  // MakeRequest copies the first ParamCount entries; the rest are unused.
  OptParam        Params[2];
  UINT8           ParamCount;
  OptGridMode     Mode;
  MarginParameter Tests[3];
  UINT8           TestCount;
  // Runs parallel to Tests. The power weight has no entry here, because MakeRequest puts it in the
  // request slot right after the last test.
  UINT8           Weights[3];
  bool            PowerWeighted; // power weight 1, except on the other CPUs
  UINT8           ClipMask;      // bit t: clip test t at its UPM
  // A default: OptimizeParams3And0 replaces it with its caller's count.
  UINT8           LoopCount;
  UINT8           KindOverride;
  UINT8           GuardBand;
};

constexpr MarginParameter ReadV = MarginParameter::ReadVoltage, ReadT = MarginParameter::ReadTiming;
constexpr MarginParameter WriteV = MarginParameter::WriteVoltage, WriteT = MarginParameter::WriteTiming;
constexpr MarginParameter CmdV = MarginParameter::CommandVoltage, CmdT = MarginParameter::CommandTiming;
constexpr MarginParameter RcvEn = MarginParameter::ReceiveEnable;

// clang-format off
constexpr OptStepRun Params3And0    = {{OptParam::WriteEqualisation, OptParam::Drive}, 2, OptGridMode::CheckerEven,
                                       {WriteV, WriteT}, 2, {1, 2}, true, 0, 16, 0, 0};
// The clip mask 1 << 1 is binary 10, so only test 1, the write timing, is clipped at its UPM.
constexpr OptStepRun Params18And19  = {{OptParam::DriveUpFine, OptParam::DriveDownFine}, 2, OptGridMode::CheckerEven,
                                       {WriteV, WriteT}, 2, {1, 1}, true, 1 << 1, 16, 0, 0};
constexpr OptStepRun Param4         = {{OptParam::ReadTermination}, 1, OptGridMode::Full,
                                       {ReadV, ReadT}, 2, {1, 2}, false, 0, 17, 14, 0};
// LPDDR3 adds receive enable as a third test, so the request's power weight moves to slot 3; it is
// 0 here.
constexpr OptStepRun Param4Lpddr3   = {{OptParam::ReadTermination}, 1, OptGridMode::Full,
                                       {ReadV, ReadT, RcvEn}, 3, {1, 2, 2}, false, 0, 17, 15, 0};
constexpr OptStepRun Param1         = {{OptParam::Slew}, 1, OptGridMode::FirstIsOff,
                                       {WriteV, WriteT}, 2, {1, 2}, false, 0, 15, 0, 0};
constexpr OptStepRun Param5         = {{OptParam::ReadEqualisation}, 1, OptGridMode::Full,
                                       {ReadV, ReadT}, 2, {1, 2}, false, 0, 15, 0, 0};
constexpr OptStepRun Params6And7    = {{OptParam::ReceiveSlew, OptParam::ReceiverBias}, 2, OptGridMode::Full,
                                       {ReadV, ReadT, RcvEn}, 3, {1, 2, 1}, true, 0, 15, 0, 1};
// This parameter has no row in OptRanges, so the step that uses this run has to set Start and Stop
// itself.
constexpr OptStepRun DramDriver     = {{OptParam::DramDriver}, 1, OptGridMode::Reverse,
                                       {ReadV, ReadT}, 2, {1, 2}, true, 0, 15, 0, 0};
constexpr OptStepRun CompCodesB     = {{OptParam::CommandDrive, OptParam::CommandEqualisation}, 2,
                                       OptGridMode::CheckerEven, {CmdV, CmdT}, 2, {1, 2}, false, 0, 12, 0, 0};
constexpr OptStepRun CompCodesA     = {{OptParam::CommandSlew}, 1, OptGridMode::Full,
                                       {CmdV, CmdT}, 2, {1, 2}, false, 0, 14, 0, 0};
// This run and the next sweep one parameter each, because ApplyDimmOdtCombination replays only
// records whose ParamCount is 1.
constexpr OptStepRun OdtDrive       = {{OptParam::Drive}, 1, OptGridMode::Full,
                                       {WriteV, WriteT}, 2, {1, 2}, false, 0, 15, 0, 0};
constexpr OptStepRun OdtTermination = {{OptParam::ReadTermination}, 1, OptGridMode::Full,
                                       {ReadV, ReadT}, 2, {1, 2}, false, 0, 15, 0, 0};
// clang-format on

/// The request of a run; the ranges come from the range table unless the caller sets them afterwards.
OptRunRequest MakeRequest(const MrcHostRecord &Host, const OptStepRun &Run, UINT8 RankMask = 0xF) {
  // Builds a request that a step may still adjust before the engine runs. By default it covers
  // both channels and all four ranks; OptimizeParam5Step and the DIMM search pass a narrower rank
  // mask.
  OptRunRequest Request;
  Request.ChannelMask = 3;
  Request.RankMask    = RankMask;
  Request.ParamCount  = Run.ParamCount;
  Request.GridMode    = Run.Mode;
  Request.TestCount   = Run.TestCount;
  for (UINT8 P = 0; P < Run.ParamCount; ++P) {
    Request.Params[P] = Run.Params[P];
  }
  for (UINT8 T = 0; T < Run.TestCount; ++T) {
    Request.Tests[T]   = Run.Tests[T];
    Request.Weights[T] = Run.Weights[T];
    // The shift binds before the mask: with ClipMask 2, test 0 gets 0 and test 1 gets 1.
    Request.Clip[T]    = static_cast<UINT8>(Run.ClipMask >> T & 1);
  }
  // Slot TestCount holds the power weight: index 2 after two tests, index 3 after three. A run
  // without PowerWeighted gets 0 there on every CPU.
  Request.Weights[Run.TestCount] = Run.PowerWeighted ? PowerWeight(Host) : 0;
  Request.UseClip                = Run.ClipMask != 0;
  Request.LoopCount              = Run.LoopCount;
  Request.KindOverride           = Run.KindOverride;
  Request.GuardBand              = Run.GuardBand;
  // Has to come after ParamCount and Params are filled in, since the range lookup reads both.
  OptRequestRanges(Host, Request);
  return Request;
}

/// The receiver-termination comp codes of the last comp cycle.
struct TerminationCodes : McRegister<0x3A04> {
  // Two six-bit codes at opposite ends of the word, bits 5..0 and 31..26, each from 0 to 63.
  static constexpr Qz::Field First{5, 0}, Second{31, 26};
};

VOID RunEngine(MrcHostRecord &Host, OptRunRequest &Request) {
  // The record is dropped when the function returns. Callers that need the chosen settings later,
  // as SweepDimmOdtCombination does, call MrcOptimizeParameters directly with a record of their
  // own.
  OptResultRecord Result;
  MrcOptimizeParameters(Host, Result, Request);
}

/// The write turnaround relaxed by eight on both fields of 0x400C while the guard lives.
class RelaxedTurnaround {
public:
  // The guard is built in the initialiser list, so it exists before the loop changes the first
  // register.
  explicit RelaxedTurnaround(MrcHostRecord &Host) : mGuard(Host, 0x400C, 0x400, 4) {
    for (UINT8 Channel : PresentChannels(Host)) {
      const UINT32 Image = State(Host).Channels[Channel].Timing400C;
      // The new values are computed from the kept image, not from a register read. A low field of
      // 0x10 becomes 0x18, and the field at bits 13..8 is treated the same way.
      const UINT32 Low   = (Image + 8) & 0x3F;
      const UINT32 High  = ((Image >> 8) + 8) & 0x3F;
      // The mask clears bits 5..0 and 13..8 only, so the other bits of the register keep their
      // image values.
      McRegWrite32(Host, 0x400C + 0x400 * Channel, (Image & ~0x3F3FU) | Low | High << 8);
    }
  }

private:
  MrcChannelRegisterGuard mGuard;
};

MrcStatus MeasureEdges(MrcHostRecord &Host, MarginParameter Type, UINT8 LoopCount) {
  // Measures on both channels and stores into the host's shared margin results, which the centring
  // calls in these steps use as well.
  return MarginMeasureEdges(Host, Host.Output.Margins, 3, Type, 0, 0, FALSE, LoopCount, TRUE);
}

// Shared by the plain step (16 loops) and the tweak step (13 loops). RunEngine yields no status,
// so the result is always success.
MrcStatus OptimizeParams3And0(MrcHostRecord &Host, UINT8 LoopCount) {
  OptRunRequest Request = MakeRequest(Host, Params3And0);
  Request.LoopCount     = LoopCount;
  RunEngine(Host, Request);
  return MrcStatus::Success;
}

/// The command side after a comp-code run: centre the command groups (kept), then the command voltage.
MrcStatus FinishCommandComp(MrcHostRecord &Host) {
  const MrcStatus Status = CommandTimingCentering(Host, 3, 10, true, true);
  // If the timing centring fails, the voltage centring is not attempted and the caller gets the
  // timing status.
  if (Status != MrcStatus::Success) {
    return Status;
  }
  return CenterCommandWithVref(Host);
}

/// A trial of a comp parameter: the code it reads back, the hardware target put back from the image afterwards.
UINT32 TrialCode(MrcHostRecord &Host, CompParameter Kind, INT32 Value) {
  return MrcSetCompParameter(Host, Kind, Value, false, false);
}

} // namespace

MrcStatus OptimizeParams3And0TweakStep(MrcHostRecord &Host) {
  // Lives to the end of the function, so the engine run, the per-bit centring and the closing
  // measurement all see the relaxed turnaround. The return value is computed before the guard is
  // destroyed.
  RelaxedTurnaround Relaxed(Host);
  OptimizeParams3And0(Host, 13);
  // This status is deliberately not passed on; the step reports the status of the closing
  // write-timing measurement instead.
  const MrcStatus Status = PerBitCenteringStep(Host);
  (void)Status;
  return MeasureEdges(Host, WriteT, 13);
}

MrcStatus OptimizeParams3And0Step(MrcHostRecord &Host) {
  return OptimizeParams3And0(Host, 16);
}

MrcStatus OptimizeParams18And19Step(MrcHostRecord &Host) {
  OptRunRequest Request = MakeRequest(Host, Params18And19);
  RunEngine(Host, Request);
  // New drive strengths move the write eye, so the bits are centred again; the status of that
  // centring is the status of the step.
  return PerBitCenteringStep(Host);
}

MrcStatus OptimizeParam4Step(MrcHostRecord &Host) {
  OptRunRequest Request = MakeRequest(Host, IsLpddr3(Host) ? Param4Lpddr3 : Param4);
  // Both termination codes plus the offset stay inside their 6-bit field, on every processor: the code pair is read
  // from the register itself, not through the kind that the low-power processors read as its first code only.
  const UINT32 Codes  = McRegRead32(Host, TerminationCodes::Offset);
  const INT32  First  = static_cast<INT32>(TerminationCodes::First.Get(Codes));
  const INT32  Second = static_cast<INT32>(TerminationCodes::Second.Get(Codes));
  // The smaller code limits how far down the offset may go and the larger one how far up, because
  // one offset applies to both codes.
  const INT32  Least = First < Second ? First : Second, Most = First > Second ? First : Second;
  // With codes 10 and 50 and a table range of -15..15, the start rises to -10 (10 - 10 = 0) and
  // the stop falls to 13 (50 + 13 = 63).
  if (Request.Start[0] < -Least) {
    Request.Start[0] = static_cast<INT8>(-Least);
  }
  if (Request.Stop[0] > 63 - Most) {
    Request.Stop[0] = static_cast<INT8>(63 - Most);
  }
  RunEngine(Host, Request);
  // The chosen termination shifts the read eye, so read timing is centred in two dimensions before
  // its edges are measured again.
  TimingCentering2D(Host, Host.Output.Margins, 3, FALSE, FALSE, 15, TRUE);
  return MeasureEdges(Host, ReadT, 15);
}

MrcStatus OptimizeParam1Step(MrcHostRecord &Host) {
  OptRunRequest Request = MakeRequest(Host, Param1);
  RunEngine(Host, Request);
  return MrcStatus::Success;
}

MrcStatus OptimizeParam5Step(MrcHostRecord &Host) {
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    // Each present rank gets its own engine run with a one-bit rank mask, so rank 2 runs with mask
    // 4. Absent ranks are skipped.
    if ((Host.Output.RankMask >> Rank & 1) == 0) {
      continue;
    }
    OptRunRequest Request = MakeRequest(Host, Param5, static_cast<UINT8>(1U << Rank));
    RunEngine(Host, Request);
  }
  return MrcStatus::Success;
}

MrcStatus OptimizeParams6And7Step(MrcHostRecord &Host) {
  OptRunRequest Request = MakeRequest(Host, Params6And7);
  RunEngine(Host, Request);
  // Refreshes the stored read-timing margins, which were taken with the old receiver settings.
  return MeasureEdges(Host, ReadT, 15);
}

MrcStatus OptimizeParamByDramTypeStep(MrcHostRecord &Host) {
  OptRunRequest Request = MakeRequest(Host, DramDriver);
  // OptRanges has no row for this parameter, so both bounds come back as 0 and are set here. They
  // are driver codes: 0..1 covers DDR4's two and 0..2 LPDDR3's three, as counted by
  // OptTerminationCodeCount.
  Request.Start[0]      = 0;
  Request.Stop[0]       = Host.Output.DramType == MrcDramType::Ddr4 ? 1 : 2;
  RunEngine(Host, Request);
  return MrcStatus::Success;
}

MrcStatus OptimizeCompStep(MrcHostRecord &Host) {
  // The kinds run one after another in this order, which is not numeric; keep it when adding a
  // kind.
  for (UINT8 Kind : {0, 4, 1}) {
    OptimizeCompParameters(Host, Kind);
  }
  return MrcStatus::Success;
}

// Tunes command drive and equalisation together. Only the drive range, index 0, is narrowed by
// trial; equalisation keeps its table range. The command side is centred again at the end.
MrcStatus OptimizeCompCodesB(MrcHostRecord &Host) {
  OptRunRequest Request = MakeRequest(Host, CompCodesB);
  // The drive range, widened by one each way, then narrowed to where the code stays inside 3..60.
  INT32      Start  = Request.Start[0] - 1;
  INT32      Stop   = Request.Stop[0] + 1;
  // Each check is a real trial on the hardware: it programs the value and reads the resulting
  // code, so it has a side effect on the comp target.
  const auto Usable = [&](INT32 Value) {
    const UINT32 Code = TrialCode(Host, CompParameter::CommandDrive, Value);
    return Code >= 3 && Code <= 60;
  };
  // The table's -8..7 widens to -9..8 and the clamp brings it back to -8..7, the limits for any
  // wider row too.
  Start = OptClamp(Start, -8, 7);
  Stop  = OptClamp(Stop, -8, 7);
  // If -8 and -7 give codes 1 and 2 and -6 gives 3, Start ends at -6. Both loops stop when the
  // bounds meet, so one point always remains, even if no value is usable.
  while (Start < Stop && !Usable(Start)) {
    ++Start;
  }
  while (Stop > Start && !Usable(Stop)) {
    --Stop;
  }
  Request.Start[0] = static_cast<INT8>(Start);
  Request.Stop[0]  = static_cast<INT8>(Stop);
  // The trials went through this register, so the kept target is written back before the engine
  // starts from it.
  McRegWrite32(Host, 0x3A14, State(Host).CompTargetA);
  RunEngine(Host, Request);
  return FinishCommandComp(Host);
}

// Tunes the command slew alone. The range is trimmed by trial as in OptimizeCompCodesB, but each
// value is first turned into a cell count by GetSlewRateCells, and the result is that count's
// code.
MrcStatus OptimizeCompCodesA(MrcHostRecord &Host) {
  OptRunRequest Request = MakeRequest(Host, CompCodesA);
  INT32         Start   = Request.Start[0];
  INT32         Stop    = Request.Stop[0];
  if (IsLpddr3(Host)) {
    // LPDDR3 takes the range from the data slew in the comp image.
    const UINT32 Image = State(Host).CompTargetB;
    const UINT32 Bits  = Image >> 5 & 0xF;
    // With bit 9 set the four bits are used as they are; with it clear they are doubled, so 5
    // becomes 10.
    const INT32  E     = static_cast<INT32>((Image >> 9 & 1) != 0 ? Bits : (Bits * 2) & 0x1F);
    // Adding 35 before dividing by 70 rounds to the nearest whole number: 625 ps gives 660 / 70 =
    // 9.
    const INT32  Fit   = (static_cast<INT32>(Host.Output.UnitIntervalPs) + 35) / 70;
    Stop               = E + 6;
    // With E = 10 and Fit = 9 the range is 8..16; with E = 6 it is 6..12. Start is never above E,
    // so it stays below Stop.
    Start              = (E + 1 < Fit ? E + 1 : Fit) - 1;
  }
  const auto Code = [&](INT32 Value) {
    return TrialCode(Host, CompParameter::CommandSlew, static_cast<INT32>(GetSlewRateCells(Host, Value)));
  };
  // The trimming relies on the code falling as the value rises: Start climbs past values with
  // codes above 61, then the next loop looks for codes that are too small.
  while (Start < Stop && Code(Start) > 61) {
    ++Start;
  }
  // Scans upwards and ends the range at the first value whose code is 2 or less. If there is none,
  // Stop keeps its value.
  for (INT32 Value = Start; Value < Stop; ++Value) {
    if (Code(Value) <= 2) {
      Stop = Value;
      break;
    }
  }
  Request.Start[0] = static_cast<INT8>(Start);
  // The loops never push the bounds past each other, so this matters only for a range that was
  // reversed from the beginning.
  Request.Stop[0]  = static_cast<INT8>(Stop < Start ? Start : Stop);
  // Puts the kept target back after the trials. The trigger has to follow this write and finish
  // before the engine measures anything.
  McRegWrite32(Host, 0x3A18, State(Host).CompTargetB);
  MrcTriggerAndWaitClear(Host);
  RunEngine(Host, Request);
  return FinishCommandComp(Host);
}

// --- DIMM termination ----------------------------------------------------------------------------------------------

namespace {

// Bounds the combination and record arrays as well as the running time, since every combination
// costs a full round of centring and engine runs.
inline constexpr UINT8 OdtMaxCombinations = 8;
// Two kinds with four candidates each would make 16 combinations, which is why OptimizeDimmOdt
// cuts the second list.
inline constexpr UINT8 OdtMaxCandidates   = 4;

/// One termination combination: a value for each kind optimised.
struct OdtCombination {
  OptParam Kind[2];
  // A mode-register code, or for RttNomPark two codes packed as Nom << 4 | Park.
  INT16    Value[2];
  UINT8    Count;
};

/// The engine runs of one combination, by parameter class: the drive (write side) and the read termination.
struct OdtRecords {
  // Filled by SweepDimmOdtCombination and replayed by ApplyDimmOdtCombination if its combination
  // wins.
  OptResultRecord Drive;
  OptResultRecord Termination;
};

/// The code tables' candidates of a kind, the current value first. High impedance is no candidate.
UINT8 OdtCandidates(MrcHostRecord &Host, UINT8 Channel, UINT8 RankPair, OptParam Kind, INT16 *Values) {
  // The first rank stands for the whole DIMM: mask 0x3 gives rank 0 and mask 0xC gives rank 2.
  const UINT8 Rank      = static_cast<UINT8>((RankPair & 3) != 0 ? 0 : 2);
  const UINT8 OtherSlot = GetOtherDimmRankPair(Host, Channel, RankPair);
  // The helper returns a slot number, not a mask, so it is scaled to a rank. With the other slot
  // empty it returns the DIMM's own slot, and Other then equals Rank.
  const UINT8 Other     = static_cast<UINT8>(OtherSlot * MrcRanksPerDimm);
  UINT8       Count     = 0;
  // Ignores duplicates and drops whatever exceeds OdtMaxCandidates. The current value is added
  // first, so the limit can never push it out.
  const auto  Add       = [&](INT16 Value) {
    for (UINT8 I = 0; I < Count; ++I) {
      if (Values[I] == Value) {
        return;
      }
    }
    if (Count < OdtMaxCandidates) {
      Values[Count++] = Value;
    }
  };
  const auto CodeOf = [&](OptParam K, UINT8 R) {
    // The current code: the one whose ohms match the rank's present termination.
    const UINT16 Now = GetRankTermination(Host, Channel, R, K, false, 0);
    // Codes are compared by their ohms, so the lowest code with the same ohms is returned. If
    // nothing matches, or the DRAM type has no codes for the kind, the result is 0.
    for (UINT8 Code = 0; Code < OptTerminationCodeCount(Host, K); ++Code) {
      if (GetRankTermination(Host, Channel, R, K, true, Code) == Now) {
        return static_cast<INT16>(Code);
      }
    }
    return static_cast<INT16>(0);
  };
  // Only the Nom half is varied; Park stays as read. With Nom 3 and Park 2 the list is 0x32, 0x02,
  // 0x12, 0x22, and there the limit of four is reached.
  if (Kind == OptParam::RttNomPark) {
    const INT16 Nom  = CodeOf(OptParam::RttNom, Other);
    const INT16 Park = CodeOf(OptParam::RttPark, Other);
    Add(static_cast<INT16>(Nom << 4 | Park));
    for (UINT8 Code = 0; Code < OptTerminationCodeCount(Host, OptParam::RttNom); ++Code) {
      Add(static_cast<INT16>(Code << 4 | Park));
    }
    return Count;
  }
  // The other-DIMM kinds take their current code from a rank of the other DIMM, the remaining
  // kinds from this one.
  const UINT8 Target = Kind == OptParam::OtherDimmRttNom || Kind == OptParam::OtherDimmRttPark ? Other : Rank;
  Add(CodeOf(Kind, Target));
  for (UINT8 Code = 0; Code < OptTerminationCodeCount(Host, Kind); ++Code) {
    // Codes whose ohms read 0xFFFF are left out, except code 0, which is always offered.
    if (GetRankTermination(Host, Channel, Target, Kind, true, Code) != 0xFFFF || Code == 0) {
      Add(static_cast<INT16>(Code));
    }
  }
  return Count;
}

/// Applies a combination (and the engine results recorded with it) to the channels' rank pair.
MrcStatus ApplyDimmOdtCombination(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankPair,
                                  const OdtCombination &Combination, bool SkipComp, const OdtRecords *Records) {
  MrcStatus Status = MrcStatus::Success;
  for (UINT8 Channel : PresentChannels(Host, ChannelMask)) {
    for (UINT8 I = 0; I < Combination.Count; ++I) {
      Status =
          MrcApplyOptParameter(Host, Channel, RankPair, OptAllLanes, Combination.Kind[I], Combination.Value[I], true);
    }
  }
  // Comes after the terminations are applied and before any recorded engine result is replayed.
  if (!SkipComp) {
    SetCompVrefParameter(Host, 0, Host.Input.Compensation.Targets[0]);
  }
  // The measuring pass has no results yet and passes null; only the final call hands over the
  // winner's records.
  if (Records == nullptr) {
    return Status;
  }
  for (const OptResultRecord *Record : {&Records->Drive, &Records->Termination}) {
    const OptParam Param = Record == &Records->Drive ? OptParam::Drive : OptParam::ReadTermination;
    // A record that does not hold a one-parameter run has nothing that can be replayed here.
    if (Record->ParamCount != 1) {
      continue;
    }
    // Limited to channels that are both requested and covered by the recorded run.
    for (UINT8 Channel : PresentChannels(Host, ChannelMask & Record->ChannelMask)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        INT16 Values[2] = {};
        // The record stores a grid index for each lane, so the index is converted back to a
        // parameter value using the grid mode, start and size of that same run.
        OptParamToGridOffsets(Values, 1, static_cast<OptGridMode>(Record->GridMode), Record->ChosenIndex[Channel][Lane],
                              Record->GridStart, Record->GridSize);
        Status = MrcApplyOptParameter(Host, Channel, RankPair, Lane, Param, Values[0], true);
      }
    }
  }
  return Status;
}

/// The data-side engine runs of a combination, recorded for it.
VOID SweepDimmOdtCombination(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankPair, OdtRecords &Records) {
  for (const OptStepRun *Run : {&OdtDrive, &OdtTermination}) {
    OptRunRequest Request = MakeRequest(Host, *Run, RankPair);
    // MakeRequest always asks for both channels, so the caller's mask has to replace that here.
    Request.ChannelMask   = ChannelMask;
    MrcOptimizeParameters(Host, Run == &OdtDrive ? Records.Drive : Records.Termination, Request);
  }
}

/// The smallest recorded margin of a test over the channels of a record.
UINT16 RecordedMargin(const OptResultRecord &Record, UINT8 Test) {
  UINT16 Least = 0xFFFF;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    // A channel mask of 0xFF counts as no record, so no channel contributes and the result is 0.
    if ((Record.ChannelMask >> Channel & 1) != 0 && Record.ChannelMask != 0xFF) {
      Least = Record.ChosenMargin[Test][Channel] < Least ? Record.ChosenMargin[Test][Channel] : Least;
    }
  }
  // Margins of 42 and 37 give 37. If nothing was recorded the result is 0, so a missing
  // measurement cannot pass for a huge margin.
  return Least == 0xFFFF ? 0 : Least;
}

} // namespace

// Tries up to eight termination combinations on one DIMM. Each is applied, centred and measured
// into a column of Rows; the best trade-off is applied again with its recorded engine results, and
// the data bus is centred around it. At most two kinds are used.
MrcStatus OptimizeDimmOdt(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankPair, bool PowerFlag, const OptParam *Kinds,
                          UINT8 KindCount) {
  KindCount       = KindCount > 2 ? 2 : KindCount;
  UINT8 Reference = 0xFF;
  for (UINT8 Channel : PresentChannels(Host, ChannelMask)) {
    // The first channel with a rank in this pair supplies the candidates, and they are then
    // applied to all channels of the mask.
    if ((MrcRanksOf(Host, Channel) & RankPair) != 0 && Reference == 0xFF) {
      Reference = Channel;
    }
  }
  if (Reference == 0xFF || KindCount == 0) {
    return MrcStatus::Success;
  }

  // The combinations: every candidate of the first kind with every candidate of the second, current values first.
  INT16 Candidates[2][OdtMaxCandidates] = {};
  UINT8 CandidateCount[2]               = {1, 1};
  for (UINT8 K = 0; K < KindCount; ++K) {
    CandidateCount[K] = OdtCandidates(Host, Reference, RankPair, Kinds[K], Candidates[K]);
    // At least one candidate is kept, which also keeps the division below valid.
    CandidateCount[K] = CandidateCount[K] == 0 ? 1 : CandidateCount[K];
  }
  if (KindCount == 2 && CandidateCount[0] * CandidateCount[1] > OdtMaxCombinations) {
    // Four by four is 16, so the second list shrinks to 8 / 4 = 2; three by three is 9, which
    // leaves 8 / 3 = 2. The current value heads the list and survives the cut.
    CandidateCount[1] = static_cast<UINT8>(OdtMaxCombinations / CandidateCount[0]);
  }
  OdtCombination Combinations[OdtMaxCombinations] = {};
  UINT8          Count                            = 0;
  for (UINT8 A = 0; A < CandidateCount[0]; ++A) {
    // Combination 0 therefore holds the current values of both kinds.
    for (UINT8 B = 0; B < (KindCount == 2 ? CandidateCount[1] : 1) && Count < OdtMaxCombinations; ++B) {
      OdtCombination &C = Combinations[Count++];
      C.Count           = KindCount;
      C.Kind[0]         = Kinds[0];
      C.Value[0]        = Candidates[0][A];
      if (KindCount == 2) {
        C.Kind[1]  = Kinds[1];
        C.Value[1] = Candidates[1][B];
      }
    }
  }

  // Measure each combination: margins of the data-side runs, power of the DIMM's ranks.
  OdtRecords Records[OdtMaxCombinations];
  // Each combination takes one column of Rows, so the point limit has to cover them all.
  static_assert(OptMaxPoints >= OdtMaxCombinations);
  UINT16 Rows[OptMaxRows][OptMaxPoints] = {};
  for (UINT8 I = 0; I < Count; ++I) {
    // The order matters: the termination is applied first, then timing and voltages are centred
    // for it, and only then is it swept. Otherwise a combination would be judged around the
    // centres of the previous one.
    ApplyDimmOdtCombination(Host, ChannelMask, RankPair, Combinations[I], false, nullptr);
    MrcAverageOdtTiming(Host);
    MarginCenter1D(Host, ChannelMask, WriteV, FALSE, 10, FALSE);
    CenterParam5WithVrefStep(Host); // on DDR3 it reports 30, which means nothing here
    SweepDimmOdtCombination(Host, ChannelMask, RankPair, Records[I]);
    // Rows 0 to 3 must stay in the order of Tests and Weights below: write voltage, write timing,
    // read voltage, read timing. Row 4 is power.
    Rows[0][I] = RecordedMargin(Records[I].Drive, 0);
    Rows[1][I] = RecordedMargin(Records[I].Drive, 1);
    Rows[2][I] = RecordedMargin(Records[I].Termination, 0);
    Rows[3][I] = RecordedMargin(Records[I].Termination, 1);
    UINT32 Sum = 0, Entries = 0;
    for (auto [Channel, Rank, Lane] : PresentRankLanes(Host, ChannelMask, RankPair)) {
      MrcPowerRecord Power = {};
      EstimateSettingPower(Host, Channel, Rank, Lane, nullptr, 0, Power);
      Sum += Power.Combined;
      ++Entries;
    }
    // The mean over all present rank lanes of the DIMM, so the figure does not grow with the
    // number of lanes; 0 if there are none.
    Rows[4][I] = static_cast<UINT16>(Entries == 0 ? 0 : Sum / Entries);
  }

  // Choose.
  const MarginParameter Tests[4]   = {WriteV, WriteT, ReadV, ReadT};
  UINT16                Upm[4]     = {};
  // Timing counts twice as much as voltage, and power counts once if the caller asked for it.
  const UINT8           Weights[5] = {1, 2, 1, 2, static_cast<UINT8>(PowerFlag ? 1 : 0)};
  for (UINT8 T = 0; T < 4; ++T) {
    Upm[T] = MrcGetMarginLimit(Host, Tests[T], MrcMarginLimitColumn::Upm);
  }
  FindBestSetting(Rows, Count, 4);
  OptSelection Selection;
  // Power is read from row 4, or left out altogether through OptNoPower.
  FindBestMarginPowerTradeoff(Selection, Rows, Count, 4, Weights, nullptr, 1, TRUE, Upm, PowerFlag ? 4 : OptNoPower, 0);
  const UINT8 Chosen = static_cast<UINT8>(Selection.Index);

  // Keep it, with its engine results, and centre the data bus again around it.
  ApplyDimmOdtCombination(Host, ChannelMask, RankPair, Combinations[Chosen], false, &Records[Chosen]);
  // The hardware was last centred for the final combination tried, not for the chosen one, so the
  // whole centring sequence runs again.
  MrcAverageOdtTiming(Host);
  MarginCenter1D(Host, ChannelMask, WriteV, FALSE, 10, FALSE);
  MarginCenter1D(Host, ChannelMask, ReadV, FALSE, 10, FALSE);
  CenterParam5WithVrefStep(Host);
  TimingCentering2D(Host, Host.Output.Margins, ChannelMask, TRUE, FALSE, 15, FALSE);
  MarginMeasureEdges(Host, Host.Output.Margins, ChannelMask, WriteT, 0, 0, FALSE, 15, TRUE);
  // Per-bit centring changes the write timing just measured, so the edges are measured once more;
  // the status of that last measurement is returned.
  PerBitCenteringStep(Host);
  return MarginMeasureEdges(Host, Host.Output.Margins, ChannelMask, WriteT, 0, 0, FALSE, 15, TRUE);
}

// Picks the termination kinds from DRAM type, CPU and DIMM population, then runs the search for
// one DIMM after the other.
MrcStatus OptimizeDimmOdtStep(MrcHostRecord &Host) {
  bool TwoDimms = false;
  for (UINT8 Channel : PresentChannels(Host)) {
    // One channel with two DIMMs is enough to select the two-DIMM kinds for both channels.
    TwoDimms = TwoDimms || Host.Output.Channels[Channel].DimmCount == 2;
  }
  const bool Other = Host.Input.OtherCpu == 1;
  OptParam   Kinds[2];
  UINT8      KindCount       = 1;
  UINT8      SecondDimmKinds = 0; // 0: the same kinds
  // Kinds has room for two entries, so a list must not be longer than that.
  const auto Set             = [&](std::initializer_list<OptParam> List) {
    KindCount = 0;
    for (OptParam Kind : List) {
      Kinds[KindCount++] = Kind;
    }
  };
  switch (Host.Output.DramType) {
    case MrcDramType::Ddr3:
      if (!TwoDimms) {
        Set({OptParam::RttWr});
      } else if (Other) {
        Set({OptParam::RttNomPark});
      } else {
        Set({OptParam::OtherDimmRttNom, OptParam::RttWr});
      }
      break;
    case MrcDramType::Ddr4:
      if (!TwoDimms) {
        Other ? Set({OptParam::RttNomPark}) : Set({OptParam::RttWr});
      } else if (Other) {
        Set({OptParam::RttNomPark, OptParam::OtherDimmRttPark});
        // The second DIMM uses only the first kind, RttNomPark; the other DIMM's park value is
        // searched only in the first DIMM's pass.
        SecondDimmKinds = 1;
      } else {
        Set({OptParam::OtherDimmRttNom, OptParam::RttWr});
      }
      break;
    default:
      Set({OptParam::RttWr});
      break;
  }
  const bool Power = Other || TwoDimms;
  for (UINT8 Dimm = 0; Dimm < MrcDimmsPerChannel; ++Dimm) {
    // DIMM 0 gives mask 0x3 and DIMM 1 gives 0xC.
    const UINT8 Pair = static_cast<UINT8>(3U << (MrcRanksPerDimm * Dimm));
    if ((Host.Output.RankMask & Pair) == 0) {
      continue;
    }
    const UINT8     Count  = Dimm == 1 && SecondDimmKinds != 0 ? SecondDimmKinds : KindCount;
    const MrcStatus Status = OptimizeDimmOdt(Host, 3, Pair, Power, Kinds, Count);
    // The first failure ends the step, so a later DIMM is then not searched.
    if (Status != MrcStatus::Success) {
      return Status;
    }
  }
  return MrcStatus::Success;
}

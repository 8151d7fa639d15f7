// Centring of the data bus: the sweep engine, the read and write centring steps, the two-dimensional and per-bit
// centring, and the latency step.
#include "DataCentering.h"

#include "../Include/ControllerConfig.h"
#include "../Include/DramCommands.h"
#include "../Include/McHandshakes.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/DdrIo.h"
#include "../Include/Registers/TestEngine.h"
#include "../Include/TaskSteps.h"
#include "CenteringSupport.h"
#include "MarginCheck.h"
#include "Turnaround.h"

// The step also defines what counts as a narrow window in PerBitCentering, so a change here moves
// that threshold as well.
UINT8 MrcGetSweepStep(const MrcHostRecord &Host, BOOLEAN FineStep) {
  UINT8 Step = 8;
  if (Host.Output.DramType == MrcDramType::Ddr4 && Host.Output.DataRate >= 2400) {
    Step = 4;
  }
  // The profile check comes last and overrides the speed-based step, but only for callers that ask
  // for a fine step.
  if (FineStep && Host.Input.Policy.Profile != MrcMemoryProfile::Standard) {
    Step = 1;
  }
  return Step;
}

VOID MrcClearChannelOverride(MrcHostRecord &Host) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (Host.Output.Channels[Channel].State == MrcRecordState::Present) {
      McRegWrite32(Host, CpgcLoopGeneratorEnable::For(Channel), 0);
    }
  }
}

// ------------------------------------------------------------------------------------------------------------------
// The sweep engine

namespace {

// The first index of the margin table. Several functions compare windows across lanes and ranks
// within one class.
UINT32 ClassIndex(MarginParameter Parameter) {
  return static_cast<UINT32>(MarginParamStepLimit(Parameter));
}

/// The point test the searches run: the kind the last preset (or the step) left in the record.
CpgcTestKind PointKind(const MrcHostRecord &Host) {
  return static_cast<CpgcTestKind>(Host.Output.TestKind);
}

/// The channels of the mask that hold a rank of RankMask.
UINT8 ChannelsWithRanks(const MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankMask) {
  UINT8 Mask = 0;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcChannelOutput &Out = Host.Output.Channels[Channel];
    // A channel needs its mask bit, a populated state and at least one of the ranks; a rank mask
    // of 0 selects no channel.
    if ((ChannelMask & (1U << Channel)) != 0 && Out.State == MrcRecordState::Present &&
        (Out.RankPresent & RankMask) != 0) {
      Mask = static_cast<UINT8>(Mask | 1U << Channel);
    }
  }
  return Mask;
}

/// Sets the swept parameter of one channel to Value: the read voltage field of every lane of the ranks, or a margin
/// parameter of the whole channel.
MrcStatus ProgramSweptValue(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, MarginParameter Swept, INT32 Value,
                            bool Store) {
  MrcChannelOutput &Out = Host.Output.Channels[Channel];
  if (Swept == MarginParameter::ReadVoltage) {
    // ReadR4 has one entry per lane and none per rank, so the ranks of a channel share the value.
    // RankMask only decides which ranks' registers are written from it. Store plays no part here,
    // because the copy itself is changed.
    for (auto [C, Rank] : RanksOf(Host, Channel)) {
      if ((RankMask & (1U << Rank)) == 0) {
        continue;
      }
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        Out.ReadR4[Lane] = static_cast<INT8>(Value);
        MrcWriteRxTimingFields(Host, Channel, Rank, Lane, RxTimingField::FromCopies, 0);
      }
      // Follows the writes of all lanes, once for the rank.
      MrcForceTimingUpdate(Host, Channel, TRUE, Rank, MrcRankSource::Given, 0, TRUE, FALSE);
    }
    return MrcStatus::Success;
  }
  // DDR4 write voltage is addressed to the ranks the channel really holds; other parameters go out
  // with 0xFF.
  const UINT8 Ranks =
      Host.Output.DramType == MrcDramType::Ddr4 && Swept == MarginParameter::WriteVoltage ? Out.RankPresent : 0xFF;
  return ShiftChannel(Host, Swept, Value, Channel, Ranks, Store);
}

MrcStatus RunInner(MrcHostRecord &Host, UINT8 ChannelMask, MarginParameter Inner, MrcSweepInner Kind) {
  // The MPR variant takes neither the channel mask nor the inner parameter; it runs the read
  // training step on the whole record.
  if (Kind == MrcSweepInner::ReadMpr) {
    return TrainReadMpr(Host);
  }
  return MarginCenter1D(Host, ChannelMask, Inner, FALSE, 10, TRUE);
}

/// The channel's narrowest lane window (low + high) of the class over the present ranks of RankMask.
UINT32 WorstWindow(const MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, UINT32 Class) {
  // Both the channel's own ranks and the record's global rank mask have to allow a rank. If none
  // is left the result is 0, which cannot win a comparison in the sweep.
  const UINT8 Ranks = Host.Output.Channels[Channel].RankPresent & RankMask & Host.Output.RankMask;
  UINT32      Worst = 0;
  bool        Found = false;
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if ((Ranks & (1U << Rank)) == 0) {
      continue;
    }
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      const auto  &Entry  = Host.Output.Margins.Entry[Class][Rank][Channel][Lane];
      const UINT32 Window = Entry[0] + Entry[1];
      // Found lets the first lane set the value, so a real window of 0 is told apart from the
      // initial 0.
      if (!Found || Window < Worst) {
        Worst = Window;
        Found = true;
      }
    }
  }
  return Worst;
}

} // namespace

// Moves Swept through its range, runs the inner centring at each point and scores the point by
// each channel's narrowest lane window. Every channel then gets its own best value, and the inner
// step runs once more there. RankMask should name at least one rank, since its lowest rank is
// looked up.
MrcStatus MrcSweepParameter1D(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankMask, MarginParameter Inner,
                              MarginParameter Swept, INT8 Start, INT8 Stop, UINT8 Step, UINT8 Dimm,
                              MrcSweepInner InnerKind) {
  (void)Dimm;
  UINT16 BestScore[MrcChannelCount] = {};
  INT32  BestValue[MrcChannelCount] = {};
  MarginInitEdgeResults(Host, Host.Output.Margins, Inner, LowestRank(RankMask), RankMask);
  const UINT32 Class  = ClassIndex(Inner);
  const UINT8  Active = ChannelsWithRanks(Host, ChannelMask, RankMask);
  // A step of 0 or a stop below the start visits the start alone.
  const INT32 Points = Step == 0 || Stop < Start ? 0 : (Stop - Start) / Step;

  MrcStatus Status = MrcStatus::Success;
  // Both ends are visited when the step divides the range: -32..24 in steps of 8 gives 56 / 8 = 7,
  // so 8 points. With a step of 5, -12..12 would give 4 and end at 8.
  for (INT32 Index = 0; Index <= Points; ++Index) {
    const INT32 Value = Start + Index * Step;
    // All active channels are moved before the inner step runs, so one run scores them together.
    for (UINT8 Channel : PresentChannels(Host, Active)) {
      ProgramSweptValue(Host, Channel, RankMask, Swept, Value, false);
      if (Index == 0) {
        // The start value is the fallback: the initial score is 0, so a channel whose windows are
        // 0 at all points ends up at Start.
        BestValue[Channel] = Value;
      }
    }
    Status = RunInner(Host, ChannelMask, Inner, InnerKind); // the outer points are meant to fail
    for (UINT8 Channel : PresentChannels(Host, Active)) {
      const UINT32 Score = WorstWindow(Host, Channel, RankMask, Class);
      if (Score > BestScore[Channel]) { // ties keep the earlier point
        BestScore[Channel] = static_cast<UINT16>(Score > 0xFFFF ? 0xFFFF : Score);
        BestValue[Channel] = Value;
      }
    }
  }
  (void)Status;

  for (UINT8 Channel : PresentChannels(Host, Active)) {
    // Trial points are written without Store; the winner is stored. Read voltage needs no Store,
    // because ProgramSweptValue already leaves the value in ReadR4.
    ProgramSweptValue(Host, Channel, RankMask, Swept, BestValue[Channel], Swept != MarginParameter::ReadVoltage);
    ClearResultWords(Host, Channel);
  }
  // The inner step last ran at the final sweep point, so it is repeated here to leave centring and
  // margins that belong to the chosen value. Its status is the one returned; those of the sweep
  // points are dropped.
  Status = RunInner(Host, ChannelMask, Inner, InnerKind);
  if (InnerKind == MrcSweepInner::Center1D) {
    MrcIoReset(Host);
  }
  return Status;
}

// ------------------------------------------------------------------------------------------------------------------
// One-dimensional centring steps

namespace {

bool Ddr4(const MrcHostRecord &Host) {
  return Host.Output.DramType == MrcDramType::Ddr4;
}

/// While it lives, both 6-bit fields of the first turnaround register stand 8 clocks (modulo 64) above their image
/// on every populated channel, so that write centring is not limited by them; the registers are put back after.
class RelaxedTurnaround {
public:
  // mSaved is built in the initialiser list, before the body writes, so it captures the registers
  // as they were. The raised values start from the image, which is left alone.
  explicit RelaxedTurnaround(MrcHostRecord &Host) : mSaved(Host, TcTurnaroundA::Offset, 0x400, 4) {
    for (UINT8 Channel : PresentChannels(Host)) {
      UINT32 Value = Target(Host.Sequencer)->Channels[Channel].Timing400C;
      Value        = TcTurnaroundA::Field0.Set(Value, (TcTurnaroundA::Field0.Get(Value) + Relax) % 64);
      Value        = TcTurnaroundA::Field1.Set(Value, (TcTurnaroundA::Field1.Get(Value) + Relax) % 64);
      McRegWrite32(Host, TcTurnaroundA::For(Channel), Value);
    }
  }

private:
  static constexpr UINT32 Relax = 8;
  // Owns the restore: an object of this class has to stay in scope for the whole measurement.
  MrcChannelRegisterGuard mSaved;
};

bool FineProfile(const MrcHostRecord &Host) {
  return Host.Input.Policy.Profile != MrcMemoryProfile::Standard;
}

UINT8 AllChannels(const MrcHostRecord &Host) {
  return Host.Output.ChannelMask;
}

} // namespace

// With step 4 this visits 7 points in the narrow range and 15 in the wide one; the fine profile
// makes that 25 and 57 runs of the MPR read training.
MrcStatus EarlySweepCenteringStep(MrcHostRecord &Host) {
  const bool  Family = Host.Input.LowPowerCpu != 0;
  const UINT8 Step   = FineProfile(Host) ? 1 : 4;
  return MrcSweepParameter1D(Host, AllChannels(Host), Host.Output.RankMask, MarginParameter::ReadTiming,
                             MarginParameter::ReadVoltage, Family ? -12 : -32, Family ? 12 : 24, Step, 0,
                             MrcSweepInner::ReadMpr);
}

// The same read-voltage sweep as the early step, but scored with margin tests. The wide range goes
// in steps of 8 (8 points), the narrow one in steps of 4 (7 points).
MrcStatus SweepCenteringStep(MrcHostRecord &Host) {
  const bool Wide = Ddr4(Host) && Host.Input.LowPowerCpu == 0;
  UINT8      Step = Wide ? 8 : 4;
  if (FineProfile(Host)) {
    Step = 1;
  }
  return MrcSweepParameter1D(Host, AllChannels(Host), Host.Output.RankMask, MarginParameter::ReadTiming,
                             MarginParameter::ReadVoltage, Wide ? -32 : -12, Wide ? 24 : 12, Step, 0,
                             MrcSweepInner::Center1D);
}

// Sweeps the DRAM voltage one DIMM at a time, so each DIMM's ranks are scored without the other's.
// The returned status is that of the last DIMM present.
MrcStatus SweepWriteCentering(MrcHostRecord &Host) {
  RelaxedTurnaround Relaxed(Host);
  const bool        Fine   = FineProfile(Host);
  const INT8        Range  = Ddr4(Host) ? 12 : 24;
  // Range and step scale together: both DRAM families visit 9 points, or 25 with the fine profile.
  const UINT8       Step   = Ddr4(Host) ? (Fine ? 1 : 3) : (Fine ? 2 : 6);
  MrcStatus         Status = MrcStatus::Success;
  for (UINT8 Dimm = 0; Dimm < MrcDimmsPerChannel; ++Dimm) {
    // DIMM 0 covers ranks 0 and 1 (mask 0x3), DIMM 1 ranks 2 and 3 (mask 0xC). The mask is cut to
    // the ranks in use and an empty DIMM is skipped.
    const UINT8 Ranks = static_cast<UINT8>((3U << (2 * Dimm)) & Host.Output.RankMask);
    if (Ranks == 0) {
      continue;
    }
    Status =
        MrcSweepParameter1D(Host, AllChannels(Host), Ranks, MarginParameter::WriteTiming, MarginParameter::WriteVoltage,
                            static_cast<INT8>(-Range), Range, Step, Dimm, MrcSweepInner::Center1D);
  }
  return Status;
}

MrcStatus SweepWriteCenteringStep(MrcHostRecord &Host) {
  return SweepWriteCentering(Host);
}

MrcStatus CenterParam0Step(MrcHostRecord &Host) {
  RelaxedTurnaround Relaxed(Host);
  return MarginCenter1D(Host, AllChannels(Host), MarginParameter::WriteTiming, TRUE, 10, FALSE);
}

MrcStatus CenterParam1Step(MrcHostRecord &Host) {
  const MrcStatus Status = MarginCenter1D(Host, AllChannels(Host), MarginParameter::ReadTiming, TRUE, 10, FALSE);
  // The reset runs before the status is returned, so it also follows a failed centring.
  MrcIoReset(Host);
  return Status;
}

MrcStatus CenterParam11Step(MrcHostRecord &Host) {
  return MarginCenter1D(Host, AllChannels(Host), MarginParameter::ReceiveEnable, FALSE, 17, FALSE);
}

namespace {

/// LPDDR3: the DRAM reference voltage of each channel moves to the middle of its write-voltage window. A side whose
/// search ran into the end of its range takes the largest margin among the lanes that did; the window's middle is
/// then on the far side of the trained value.
VOID CentreLpddr3WriteVoltage(MrcHostRecord &Host) {
  const UINT32 Class = ClassIndex(MarginParameter::WriteVoltage);
  for (UINT8 Channel : PresentChannels(Host)) {
    bool   Flagged[2]  = {};
    // All ones marks a side without a reading; it is still there after the loops only when the
    // channel has no present rank.
    UINT32 Smallest[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    UINT32 Largest[2]  = {};
    for (auto [C, Rank] : RanksOf(Host, Channel)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        for (UINT32 Side = 0; Side < 2; ++Side) {
          const UINT32 Margin = Host.Output.Margins.Entry[Class][Rank][Channel][Lane][Side];
          Smallest[Side]      = Margin < Smallest[Side] ? Margin : Smallest[Side];
          if (Host.Output.EdgeFlags.Flag[Rank][Channel][Lane][Side] != 0) {
            Flagged[Side] = true;
            Largest[Side] = Margin > Largest[Side] ? Margin : Largest[Side];
          }
        }
      }
    }
    if (Smallest[0] == 0xFFFFFFFF) {
      continue; // no present rank
    }
    // A side without a flag is limited by its weakest lane. A flagged side uses only the lanes
    // whose search hit the end.
    const INT32 Low  = static_cast<INT32>(Flagged[0] ? Largest[0] : Smallest[0]);
    const INT32 High = static_cast<INT32>(Flagged[1] ? Largest[1] : Smallest[1]);
    INT32       Shift;
    // Margins are in tenths of a step. Low 60 and High 100 without flags give +20, two steps up.
    // With the low side flagged, 80 and 120 give +100, ten steps up. When both sides are flagged
    // the low side decides.
    if (Flagged[0]) {
      Shift = (Low + High) / 2; // the whole window lies above the trained value
    } else if (Flagged[1]) {
      Shift = -(Low + High) / 2; // ... below it
    } else {
      Shift = (High - Low) / 2;
    }
    // The division drops the tenths towards zero: a shift of 25 moves two steps up, -25 two steps
    // down.
    MrcSetDramVref(Host, Channel, TRUE, Shift / 10, Host.Output.Channels[Channel].RankPresent, 0, FALSE, FALSE);
  }
}

} // namespace

MrcStatus CenterParam5WithVrefStep(MrcHostRecord &Host) {
  switch (Host.Output.DramType) {
    case MrcDramType::Ddr3:
      return MrcStatus::UnsupportedModule; // DDR3 centres its reference voltage in the per-bit step
    case MrcDramType::Ddr4: {
      // The braces tie the guard to this case. The return value is computed before the guard is
      // destroyed, so the whole measurement runs with the relaxed turnaround.
      RelaxedTurnaround Relaxed(Host);
      return MarginCenter1D(Host, AllChannels(Host), MarginParameter::WriteVoltage, FALSE, 10, FALSE);
    }
    default: {
      const MrcStatus Status = MarginCenter1D(Host, AllChannels(Host), MarginParameter::WriteVoltage, FALSE, 10, FALSE);
      // The shift is applied whatever the measurement returned; the caller gets the measurement's
      // status.
      CentreLpddr3WriteVoltage(Host);
      return Status;
    }
  }
}

// ------------------------------------------------------------------------------------------------------------------
// Latency

namespace {

/// The read tests that a latency change is scored with.
constexpr MarginParameter LatencyTests[]      = {MarginParameter::ReadVoltage, MarginParameter::ReadTiming,
                                                 MarginParameter::ReceiveEnable};
constexpr UINT8           LatencyIoLatencyMax = 15;

/// Lowers every rank's round-trip latency as far as the margins allow, taking its IO latency along.
MrcStatus SweepRankLatencies(MrcHostRecord &Host) {
  // Ranks are swept one after the other, each on all channels that hold it, and a failed sweep
  // ends the walk with the later ranks untouched.
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if ((Host.Output.RankMask & (1U << Rank)) == 0) {
      continue;
    }
    UINT8 SmallestIo = LatencyIoLatencyMax, LargestRoundTrip = 0;
    for (UINT8 Channel : PresentChannels(Host)) {
      const MrcChannelOutput &Out = Host.Output.Channels[Channel];
      // RankMask covers all channels together, so a rank in it may be absent on this one.
      if ((Out.RankPresent & (1U << Rank)) == 0) {
        continue;
      }
      SmallestIo       = Out.IoLatency[Rank] < SmallestIo ? Out.IoLatency[Rank] : SmallestIo;
      LargestRoundTrip = Out.RoundTripLatency[Rank] > LargestRoundTrip ? Out.RoundTripLatency[Rank] : LargestRoundTrip;
    }
    // The round trip can shrink by as much as the smallest IO latency, which moves down with it: a
    // round trip of 50 and an IO latency of 6 give a sweep from 44 to 50. A smaller round trip
    // than IO latency starts at 0.
    const INT32    Tightest = LargestRoundTrip > SmallestIo ? LargestRoundTrip - SmallestIo : 0;
    MrcTimingSweep Sweep{};
    Sweep.Field       = static_cast<UINT8>(MrcTimingField::RankLatency);
    Sweep.Tests       = LatencyTests;
    Sweep.TestCount   = sizeof(LatencyTests) / sizeof(LatencyTests[0]);
    Sweep.Start       = Tightest;
    Sweep.Stop        = LargestRoundTrip;
    Sweep.LoopCount   = 10;
    Sweep.Ranks       = MrcSweepRanks::AllTogether;
    Sweep.RankMask    = static_cast<UINT8>(1U << Rank);
    Sweep.CommonValue = false;
    // Only Failure is turned into an error; any other status lets the next rank go on.
    if (MrcSweepTimingParameter(Host, Sweep, Host.Output.Margins) == MrcStatus::Failure) {
      return MrcStatus::LatencySweepFailed;
    }
  }
  return MrcStatus::Success;
}

/// Ranks may not lag the channel's slowest rank by more than the read-to-read turnaround covers.
VOID LimitRankLatencySpread(MrcHostRecord &Host) {
  for (UINT8 Channel : PresentChannels(Host)) {
    const MrcChannelOutput &Out   = Host.Output.Channels[Channel];
    const UINT32            Image = Target(Host.Sequencer)->Channels[Channel].Timing400C;
    // The smaller of the two read turnaround fields, less 4, is the slack. With fields 6 and 7 it
    // is 2, so Limit is 4; with a field of 4 or less Limit is 0 and all ranks are brought up to
    // the slowest one.
    const INT32 Turnaround = static_cast<INT32>(TcTurnaroundA::Field2.Get(Image) < TcTurnaroundA::Field3.Get(Image)
                                                    ? TcTurnaroundA::Field2.Get(Image)
                                                    : TcTurnaroundA::Field3.Get(Image)) -
                             4;
    const INT32 Limit   = 2 * Turnaround > 0 ? 2 * Turnaround : 0;
    INT32       Largest = 0;
    for (auto [C, Rank] : RanksOf(Host, Channel)) {
      Largest = Out.RoundTripLatency[Rank] > Largest ? Out.RoundTripLatency[Rank] : Largest;
    }
    for (auto [C, Rank] : RanksOf(Host, Channel)) {
      // Only ranks that became too fast are changed, and they are only raised: with a largest
      // latency of 50 and a limit of 4, a rank at 44 goes to 46.
      if (Largest - Out.RoundTripLatency[Rank] > Limit) {
        MrcSetTimingField(Channel, Host, 0, MrcTimingField::RankLatency, Largest - Limit, TRUE,
                          static_cast<UINT8>(1U << Rank));
      }
    }
  }
}

} // namespace

namespace {

/// The latency sweep runs with the other-processor flag cleared; it comes back however the step ends.
class OtherCpuFlagCleared {
public:
  // The old flag goes into mSaved before the body clears it; the destructor writes it back to the
  // record held in mHost, which therefore has to outlive this object.
  explicit OtherCpuFlagCleared(MrcHostRecord &Host) : mHost(Host), mSaved(Host.Input.OtherCpu) {
    Host.Input.OtherCpu = 0;
  }
  ~OtherCpuFlagCleared() { mHost.Input.OtherCpu = mSaved; }
  // A copy would restore the flag a second time, possibly in the middle of the sweep.
  OtherCpuFlagCleared(const OtherCpuFlagCleared &)            = delete;
  OtherCpuFlagCleared &operator=(const OtherCpuFlagCleared &) = delete;

private:
  MrcHostRecord &mHost;
  UINT32         mSaved;
};

constexpr UINT32 LatencyControlOpen = 0xFF;

} // namespace

MrcStatus OptimizeLatencyStep(MrcHostRecord &Host) {
  // Both the flag and 0x403C are put back on every exit, also when a sweep fails.
  OtherCpuFlagCleared    Cleared(Host);
  MrcLatencyControlGuard Saved(Host);
  for (UINT8 Channel : PresentChannels(Host)) {
    // Sets the low eight bits on top of the saved value, so the upper bits stay as they were
    // during the sweep.
    McRegWrite32(Host, ChannelMisc3C::For(Channel), static_cast<UINT32>(Saved.Saved(Channel)) | LatencyControlOpen);
  }
  if (const MrcStatus Status = SweepRankLatencies(Host); Status != MrcStatus::Success) {
    return Status;
  }
  // Has to come after the sweep, which lowers each rank without regard to the others and can leave
  // them far apart.
  LimitRankLatencySpread(Host);
  return MrcStatus::Success;
}

// ------------------------------------------------------------------------------------------------------------------
// Two-dimensional and per-bit centring

namespace {

/// The timing offsets at which the voltage window is measured, in twelfths of the lane's timing half-window.
constexpr MrcCentringPoint CentringPoints[3]       = {{0, 1}, {-8, 1}, {8, 1}};
// The nominal timing comes last, so the margins left in the result table are those at timing
// offset 0. The outer points lie at a third of the half-window, against two thirds in the list
// above.
constexpr MrcCentringPoint Ddr3CentringPoints[3]   = {{-4, 1}, {4, 1}, {0, 1}};
constexpr UINT32           ScaleLimit              = 12;
constexpr UINT32           PerBitMiddle            = 8;
constexpr UINT32           PerBitCodeMax           = 15;
// Eight nibbles of 8, one middle code for each bit of a lane.
constexpr UINT32           AllPerBitCodesMiddle    = 0x88888888;
constexpr UINT32           StopOnEveryErrorControl = 0xFFFF3001;

/// The lane's timing half-window in steps, from its window of the class; 0 and anything above the limit count as
/// the limit.
UINT32 TimingScale(const MarginResultTable &Results, UINT32 Class, UINT8 Rank, UINT8 Channel, UINT8 Lane) {
  // Margins are in tenths and the window has two sides, hence the 20: 90 + 110 gives 10 steps. The
  // outer points then lie at 8 x 10 / 12 = 6 steps either way. A window of 300 would give 15 and
  // is cut to 12.
  const UINT32 Scale =
      (Results.Entry[Class][Rank][Channel][Lane][0] + Results.Entry[Class][Rank][Channel][Lane][1]) / 20;
  return Scale == 0 || Scale > ScaleLimit ? ScaleLimit : Scale;
}

INT32 Clamp(INT32 Value, INT32 Low, INT32 High) {
  return Value < Low ? Low : Value > High ? High : Value;
}

/// Moves both kept margins of an entry by Steps: the low side gains what the high side loses.
VOID MoveMargins(UINT32 Entry[2], INT32 Steps) {
  // Keeps the table right without a new measurement: margins of 60 and 100 after a move of 2 steps
  // become 80 and 80. The sum, and so the window, does not change.
  Entry[0] = static_cast<UINT32>(static_cast<INT32>(Entry[0]) + 10 * Steps);
  Entry[1] = static_cast<UINT32>(static_cast<INT32>(Entry[1]) - 10 * Steps);
}

/// The kept receiver codes of a lane, eight nibbles.
UINT32 PackedCodes(const MrcPerBitFamily &Family, UINT8 Rank, UINT8 Lane) {
  UINT32 Packed = 0;
  for (UINT32 Bit = 0; Bit < MrcBitsPerLane; ++Bit) {
    // Bit 0 sits in the lowest nibble, the same layout CentreReceiverCodes writes.
    Packed |= static_cast<UINT32>(Family.Bit[Rank][Lane][Bit].Value & 0xF) << (4 * Bit);
  }
  return Packed;
}

/// Per-bit receiver codes of the rank: measured per bit at each timing point, then moved to the middle.
MrcStatus CentreReceiverCodes(MrcHostRecord &Host, MarginResultTable &Results, UINT8 Selected, UINT8 Rank,
                              const UINT32 Scale[MrcChannelCount][MrcLaneCount], UINT32 PointCount) {
  const UINT32 VoltageClass = ClassIndex(MarginParameter::ReadVoltage);
  for (UINT8 Channel : PresentChannels(Host, Selected)) {
    McRegWrite32(Host, CpgcErrorControl::For(Channel), StopOnEveryErrorControl);
  }
  INT32             Sum[MrcChannelCount][MrcLaneCount][MrcBitsPerLane] = {};
  MarginLaneResults Lanes{};
  for (UINT8 Channel : PresentChannels(Host, Selected)) {
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      // The lane voltage margins seed the eye search, so the caller must have measured and entered
      // them for this rank first.
      Lanes.Value[Channel][Lane][0] = Results.Entry[VoltageClass][Rank][Channel][Lane][0];
      Lanes.Value[Channel][Lane][1] = Results.Entry[VoltageClass][Rank][Channel][Lane][1];
    }
  }
  MrcStatus Status = MrcStatus::Success;
  for (UINT32 Point = 0; Point < PointCount; ++Point) {
    for (UINT8 Channel : PresentChannels(Host, Selected)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        ShiftLane(Host, MarginParameter::ReadTiming,
                  CentringPoints[Point].Point * static_cast<INT32>(Scale[Channel][Lane]) / 12, Channel, Rank, Lane,
                  false);
      }
    }
    MarginPerBitValues Bits;
    for (auto &ChannelBits : Bits.Value) {
      for (auto &LaneBits : ChannelBits) {
        for (auto &Pair : LaneBits) {
          // Both edges of each bit start from the middle code at every timing point; nothing
          // carries over from the point before.
          Pair[0] = Pair[1] = PerBitMiddle;
        }
      }
    }
    Host.Output.TestLoop = 1;
    MarginEyeSearch(Host, Selected, Rank, Bits, Lanes, MarginParameter::ReceiverOffsetDeskew);
    for (UINT8 Channel : PresentChannels(Host, Selected)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        for (UINT32 Bit = 0; Bit < MrcBitsPerLane; ++Bit) {
          // Edges 5 and 13 add up to 18, which is 2 above twice the middle. The division by 2 x
          // PointCount further down turns that into a move of +1 for a single point.
          Sum[Channel][Lane][Bit] +=
              CentringPoints[Point].Weight *
              (static_cast<INT32>(Bits.Value[Channel][Lane][Bit][0] + Bits.Value[Channel][Lane][Bit][1]) -
               2 * static_cast<INT32>(PerBitMiddle));
        }
      }
    }
  }
  for (UINT8 Channel : PresentChannels(Host, Selected)) {
    MrcChannelOutput &Out = Host.Output.Channels[Channel];
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      UINT32 Packed = 0;
      for (UINT32 Bit = 0; Bit < MrcBitsPerLane; ++Bit) {
        MrcPerBitRecord &Record = Out.ReceiverOffset.Bit[Rank][Lane][Bit];
        // The correction is added to the code already kept, and the sum has to stay in 0..15
        // because it goes into one nibble.
        const INT32      Code   = Clamp(static_cast<INT32>(Record.Value) +
                                            DivideRound(Sum[Channel][Lane][Bit], static_cast<INT32>(2 * PointCount)),
                                        0, static_cast<INT32>(PerBitCodeMax));
        Record.Value            = static_cast<UINT8>(Code);
        Packed |= static_cast<UINT32>(Code) << (4 * Bit);
      }
      // All eight codes of the lane go out in one packed write, after the last bit has been
      // updated.
      Status =
          ShiftLane(Host, MarginParameter::ReceiverOffsetDeskew, static_cast<INT32>(Packed), Channel, Rank, Lane, true);
    }
  }
  return Status;
}

} // namespace

// Centres the read voltage against read timing. With PerRank each rank gets its own pass and then
// its per-bit codes are centred; without it a single pass measures all ranks together and files
// the result under rank 0. With AllVrefPoints the measurement runs at three timing offsets, and
// the scale for them needs read-timing results of rank 0 in the table.
MrcStatus TimingCentering2D(MrcHostRecord &Host, MarginResultTable &Results, UINT8 ChannelMask, BOOLEAN PerRank,
                            BOOLEAN ResetPerBit, UINT8 LoopCount, BOOLEAN AllVrefPoints) {
  CpgcPresetMargin(Host, ChannelMask, LoopCount, CpgcErrorMode::Continue);
  const UINT32    PointCount   = AllVrefPoints ? 3 : 1;
  const UINT32    TimingClass  = ClassIndex(MarginParameter::ReadTiming);
  const UINT32    VoltageClass = ClassIndex(MarginParameter::ReadVoltage);
  MrcStatus       Status       = MrcStatus::Success;
  MarginStepStats Stats{};

  for (UINT8 Pass = 0; Pass < (PerRank ? MrcRanksPerChannel : 1); ++Pass) {
    const UINT8 RankMask   = PerRank ? static_cast<UINT8>(1U << Pass) : 0x0F;
    const UINT8 ResultRank = PerRank ? Pass : 0;
    // Done before the rank is selected, so the middle codes are stored even for a pass that is
    // then skipped. TimingCentering2DStep asks for this only on its first run, since later runs
    // must keep the centred codes.
    if (ResetPerBit) {
      Status = ShiftAll(Host, MarginParameter::ReceiverOffsetDeskew, static_cast<INT32>(AllPerBitCodesMiddle), true,
                        PerRank ? Pass : 0xFF);
    }
    const UINT8 Selected = static_cast<UINT8>(ChannelMask & MrcSelectRankOnChannels(Host, RankMask));
    if (Selected == 0) {
      continue;
    }
    for (UINT8 Channel : PresentChannels(Host, Selected)) {
      ClearResultWords(Host, Channel);
    }

    UINT32 Scale[MrcChannelCount][MrcLaneCount] = {};
    for (UINT8 Channel : PresentChannels(Host, Selected)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        // With one point the offset is 0 whatever the scale is.
        Scale[Channel][Lane] = AllVrefPoints ? TimingScale(Results, TimingClass, 0, Channel, Lane) : 1;
      }
    }

    MrcWeightedCentre Centring;
    UINT32            Kept[3][MrcChannelCount][MrcLaneCount][2] = {};
    for (UINT32 Point = 0; Point < PointCount; ++Point) {
      for (UINT8 Channel : PresentChannels(Host, Selected)) {
        for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
          ShiftLane(Host, MarginParameter::ReadTiming,
                    CentringPoints[Point].Point * static_cast<INT32>(Scale[Channel][Lane]) / 12, Channel, ResultRank,
                    Lane, false);
        }
      }
      // Each measurement overwrites the entry of the table, so the margins are copied into Kept
      // before the next point starts.
      MarginFindEdges(Host, Results, Selected, PerRank ? Pass : 0xFF, PerRank ? Pass : MrcRanksPerChannel,
                      MarginParameter::ReadVoltage, PointKind(Host), MarginAllLanes, 63, Stats);
      for (UINT8 Channel : PresentChannels(Host, Selected)) {
        for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
          const UINT32 *Entry           = Results.Entry[VoltageClass][ResultRank][Channel][Lane];
          Kept[Point][Channel][Lane][0] = Entry[0];
          Kept[Point][Channel][Lane][1] = Entry[1];
          Centring.Add(Channel, Lane, CentringPoints[Point].Weight, Entry[0], Entry[1]);
        }
      }
    }

    for (UINT8 Channel : PresentChannels(Host, Selected)) {
      MrcChannelOutput &Out = Host.Output.Channels[Channel];
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        const INT32 Centre = Centring.Offset(Channel, Lane, PointCount);
        // The field moves by half of Centre while the margins below move by all of it, so one step
        // of the field counts as two margin steps. A Centre of 5 moves the field by 2.
        Out.ReadR4[Lane]   = static_cast<INT8>(Clamp(Out.ReadR4[Lane] + Centre / 2, -31, 31));
        // The value is shared by the lane's ranks, so every present rank is written, also those
        // outside this pass.
        for (auto [C, Rank] : RanksOf(Host, Channel)) {
          MrcSetRxTiming(Host, Channel, Rank, Lane, RxTimingField::R4, static_cast<UINT32>(INT32{Out.ReadR4[Lane]}));
        }
        for (UINT32 Point = 0; Point < PointCount; ++Point) {
          MoveMargins(Kept[Point][Channel][Lane], Centre);
        }
        // Point 0 is the nominal timing, so the table ends up with the moved margins at timing
        // offset 0 and not with those of the last outer point.
        Results.Entry[VoltageClass][ResultRank][Channel][Lane][0] = Kept[0][Channel][Lane][0];
        Results.Entry[VoltageClass][ResultRank][Channel][Lane][1] = Kept[0][Channel][Lane][1];
      }
      ClearResultWords(Host, Channel);
      for (auto [C, Rank] : RanksOf(Host, Channel)) {
        if ((RankMask & (1U << Rank)) != 0) {
          MrcForceTimingUpdate(Host, Channel, TRUE, Rank, MrcRankSource::Given, 0, TRUE, FALSE);
        }
      }
    }

    if (PerRank) {
      // Comes after the voltage centring because the eye search is seeded with the voltage margins
      // just entered for this rank.
      Status = CentreReceiverCodes(Host, Results, Selected, Pass, Scale, PointCount);
    }
  }
  if (PerRank) {
    // Each rank's eye search ends by setting the codes of every rank back to the middle: the ranks centred before
    // get their kept codes back.
    for (auto [Channel, Rank] : PresentRanks(Host, ChannelMask)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        Status = ShiftLane(Host, MarginParameter::ReceiverOffsetDeskew,
                           static_cast<INT32>(PackedCodes(Host.Output.Channels[Channel].ReceiverOffset, Rank, Lane)),
                           Channel, Rank, Lane, false);
      }
    }
  }
  (void)Status;
  // The status of the last parameter write: read timing back at its trained value.
  return ShiftAll(Host, MarginParameter::ReadTiming, 0, false);
}

// The order matters: the first run resets and centres the per-bit codes rank by rank at nominal
// timing, then the joint runs centre the voltage over three timing points with those codes in
// place. DDR4 with two DIMMs on some channel gets an extra joint run with a lower loop count
// first.
MrcStatus TimingCentering2DStep(MrcHostRecord &Host) {
  const UINT8 Channels = AllChannels(Host);
  MrcStatus   Status   = TimingCentering2D(Host, Host.Output.Margins, Channels, TRUE, TRUE, 15, FALSE);
  if (Status != MrcStatus::Success) {
    return Status;
  }
  bool TwoDimms = false;
  for (UINT8 Channel : PresentChannels(Host)) {
    TwoDimms = TwoDimms || Host.Output.Channels[Channel].DimmCount == 2;
  }
  if (Ddr4(Host) && TwoDimms) {
    Status = TimingCentering2D(Host, Host.Output.Margins, Channels, FALSE, FALSE, 10, TRUE);
  }
  // The last run is skipped only when the extra DDR4 run failed, whose status is then returned.
  if (Status == MrcStatus::Success) {
    Status = TimingCentering2D(Host, Host.Output.Margins, Channels, FALSE, FALSE, 15, TRUE);
  }
  return Status;
}

// DDR4 only in this document's calls: measures each lane's write-voltage window at three
// write-timing points and moves that lane's DRAM reference code to the weighted middle. Only the
// lowest valid rank of RankMask is handled, so the step calls it once per rank.
MrcStatus PerBitCentering(MrcHostRecord &Host, MarginResultTable &Results, UINT8 ChannelMask, UINT8 RankMask) {
  // Set before the rank check, so the flag is up even when no rank is valid.
  Host.Output.PerBitCenteringDone = 1;
  const UINT8 Valid               = RankMask & Host.Output.RankMask;
  if (Valid == 0) {
    return MrcStatus::Success;
  }
  const UINT8  Rank         = LowestRank(Valid);
  const UINT8  Ranks        = static_cast<UINT8>(1U << Rank);
  const UINT32 TimingClass  = ClassIndex(MarginParameter::WriteTiming);
  const UINT32 VoltageClass = ClassIndex(MarginParameter::WriteVoltage);
  // A lane window narrower than a coarse sweep step means the per-device values cannot be trusted.
  const UINT32 NarrowWindow = 10U * MrcGetSweepStep(Host, FALSE);
  CpgcPresetMargin(Host, ChannelMask, 15, CpgcErrorMode::Continue);
  const UINT8 Selected = static_cast<UINT8>(ChannelMask & MrcSelectRankOnChannels(Host, Ranks));

  UINT32 Scale[MrcChannelCount][MrcLaneCount] = {};
  for (UINT8 Channel : PresentChannels(Host, Selected)) {
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      // Here a lane without a window keeps the smallest scale instead of the largest.
      const UINT32 *Entry  = Results.Entry[TimingClass][Rank][Channel][Lane];
      Scale[Channel][Lane] = static_cast<UINT32>(Clamp(static_cast<INT32>((Entry[0] + Entry[1]) / 20), 1, ScaleLimit));
    }
  }
  MrcWeightedCentre Centring;
  bool              Marked[MrcChannelCount] = {};
  MarginStepStats   Stats{};
  for (UINT32 Point = 0; Point < 3; ++Point) {
    for (UINT8 Channel : PresentChannels(Host, Selected)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        ShiftLane(Host, MarginParameter::WriteTiming,
                  CentringPoints[Point].Point * static_cast<INT32>(Scale[Channel][Lane]) / 12, Channel, Rank, Lane,
                  false);
      }
    }
    MarginFindEdges(Host, Results, Selected, Ranks, Rank, MarginParameter::WriteVoltage, PointKind(Host),
                    MarginAllLanes, 36, Stats);
    for (UINT8 Channel : PresentChannels(Host, Selected)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        const UINT32 *Entry = Results.Entry[VoltageClass][Rank][Channel][Lane];
        Centring.Add(Channel, Lane, CentringPoints[Point].Weight, Entry[0], Entry[1]);
        // The mark sticks: one narrow lane at one timing point is enough for the whole channel.
        Marked[Channel] = Marked[Channel] || Entry[0] + Entry[1] < NarrowWindow;
      }
    }
  }

  MrcStatus Status = MrcStatus::Success;
  for (UINT8 Channel : PresentChannels(Host, Selected)) {
    MrcModeRegisterShadow &Shadow = RankShadow(Host, Channel, Rank);
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      const INT32 Move        = Centring.Offset(Channel, Lane, 3);
      // The move is made on the decoded linear offset and encoded again, because the register code
      // cannot be added to directly. The limit of 36 equals the search range given to
      // MarginFindEdges.
      const INT32 Offset      = Clamp(Mr6CodeToVrefOffset(Shadow.Ddr4VrefDq[Lane]) + Move, -36, 36);
      Shadow.Ddr4VrefDq[Lane] = VrefOffsetToMr6Code(Offset);
      MoveMargins(Results.Entry[VoltageClass][Rank][Channel][Lane], Move);
    }
  }
  MrcReadVrefSettings(Host, Ranks);
  for (UINT8 Channel : PresentChannels(Host, Selected)) {
    Status = MrcSetDramVref(Host, Channel, FALSE, 0, Ranks, 0, FALSE, TRUE);
    // A marked channel gets only the first of the two reference writes.
    if (!Marked[Channel]) {
      Status = MrcSetDramVref(Host, Channel, TRUE, 0, Ranks, 0x1FF, TRUE, FALSE);
    }
    ClearResultWords(Host, Channel);
    MrcForceTimingUpdate(Host, Channel, TRUE, Rank, MrcRankSource::Given, 0, FALSE, TRUE);
  }
  // The write timing still stands at the last measuring point, so it goes back to its trained
  // value. An error of the reference writes takes precedence over the status of this one.
  const MrcStatus Reset = ShiftAll(Host, MarginParameter::WriteTiming, 0, false);
  return Status != MrcStatus::Success ? Status : Reset;
}

namespace {

/// DDR3 and LPDDR3: the channel's reference voltage centred against the write timing at three timing points.
MrcStatus CentreChannelWriteVoltage(MrcHostRecord &Host) {
  MarginResultTable &Results      = Host.Output.Margins;
  const UINT32       TimingClass  = ClassIndex(MarginParameter::WriteTiming);
  const UINT32       VoltageClass = ClassIndex(MarginParameter::WriteVoltage);
  const UINT8        Channels     = AllChannels(Host);
  CpgcPresetMargin(Host, Channels, 15, CpgcErrorMode::Continue);
  const UINT8 Selected = static_cast<UINT8>(Channels & MrcSelectRankOnChannels(Host, Host.Output.RankMask));

  UINT32 Scale[MrcChannelCount] = {};
  for (UINT8 Channel : PresentChannels(Host, Selected)) {
    // The reference belongs to the channel, so one scale taken from rank 0, lane 0 serves all
    // lanes; the voltage results are read from the same place.
    Scale[Channel] = TimingScale(Results, TimingClass, 0, Channel, 0);
  }
  MrcWeightedCentre Centring;
  MarginStepStats   Stats{};
  MrcStatus         Status = MrcStatus::Success;
  for (UINT32 Point = 0; Point < 3; ++Point) {
    for (UINT8 Channel : PresentChannels(Host, Selected)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        ShiftLane(Host, MarginParameter::WriteTiming,
                  Ddr3CentringPoints[Point].Point * static_cast<INT32>(Scale[Channel]) / 12, Channel, 0xFF, Lane,
                  false);
      }
    }
    Status = MarginFindEdgesWithVref(Host, Results, Selected, 0xFF, MrcRanksPerChannel, MarginParameter::WriteVoltage,
                                     PointKind(Host), TRUE, 63, Stats);
    for (UINT8 Channel : PresentChannels(Host, Selected)) {
      const UINT32 *Entry = Results.Entry[VoltageClass][0][Channel][0];
      Centring.Add(Channel, 0, Ddr3CentringPoints[Point].Weight, Entry[0], Entry[1]);
    }
  }
  for (UINT8 Channel : PresentChannels(Host, Selected)) {
    const INT32 Move = Centring.Offset(Channel, 0, 3);
    // Stored, so the moved reference becomes the new trained value. The margins are corrected to
    // match, without another measurement.
    Status           = ShiftChannel(Host, MarginParameter::WriteVoltage, Move, Channel, 0xFF, true);
    MoveMargins(Results.Entry[VoltageClass][0][Channel][0], Move);
    ClearResultWords(Host, Channel);
  }
  // Needed even though the last point has offset 0 only in this list: it restores write timing
  // independently of the order of the points.
  const MrcStatus Reset = ShiftAll(Host, MarginParameter::WriteTiming, 0, false);
  return Status != MrcStatus::Success ? Status : Reset;
}

} // namespace

// For DDR4 the ranks are centred one by one and a failure does not stop the loop; the status
// returned is that of the last rank in use.
MrcStatus PerBitCenteringStep(MrcHostRecord &Host) {
  if (!Ddr4(Host)) {
    return CentreChannelWriteVoltage(Host);
  }
  MrcStatus Status = MrcStatus::Success;
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if ((Host.Output.RankMask & (1U << Rank)) != 0) {
      Status = PerBitCentering(Host, Host.Output.Margins, AllChannels(Host), static_cast<UINT8>(1U << Rank));
    }
  }
  return Status;
}

// ------------------------------------------------------------------------------------------------------------------
// Edge measurements

namespace {

/// The two settings MarginMeasureEdges is run with: a plain centring at nominal voltage first, then the centring
/// weighted over the voltage window.
MrcStatus MeasureEdges(MrcHostRecord &Host, MarginParameter Type, bool Final) {
  // The phase argument is 1 only in the final read measurement; write edges and the first pass use
  // 0.
  const UINT8 ReadPhases = Final && Type == MarginParameter::ReadTiming ? 1 : 0;
  return MarginMeasureEdges(Host, Host.Output.Margins, AllChannels(Host), Type, 0, ReadPhases, FALSE, 15,
                            Final ? TRUE : FALSE);
}

constexpr MarginParameter ReadEdges = MarginParameter::ReadTiming, WriteEdges = MarginParameter::WriteTiming;
/// The read strobe delays of a lane whose window is wide: its per-bit deskew goes to 0 and both strobes come 8
/// earlier, which trades excess read-timing margin for power.
constexpr UINT8 StrobePull = 8;

} // namespace

MrcStatus CenterParam2Step(MrcHostRecord &Host) {
  if (const MrcStatus Status = MeasureEdges(Host, WriteEdges, false); Status != MrcStatus::Success) {
    return Status;
  }
  // DDR3 gets an extra adjustment from the first pass's margins; the final measurement then
  // follows on the adjusted settings.
  if (Host.Output.DramType == MrcDramType::Ddr3) {
    MrcTrainingStepHelper(Host, Host.Output.Margins, WriteEdges);
  }
  return MeasureEdges(Host, WriteEdges, true);
}

// Measures the read edges, gives up timing margin on lanes that have more than enough, and
// measures again so that the final centring works on the changed delays. If the first measurement
// fails, no delay is changed.
MrcStatus CenterParam1WithLimitsStep(MrcHostRecord &Host) {
  if (const MrcStatus Status = MeasureEdges(Host, ReadEdges, false); Status != MrcStatus::Success) {
    return Status;
  }
  const UINT32 Power = MrcGetMarginLimit(Host, MarginParameter::ReadTiming, MrcMarginLimitColumn::Power);
  const UINT32 Upm   = MrcGetMarginLimit(Host, MarginParameter::ReadTiming, MrcMarginLimitColumn::Upm);
  const UINT32 Class = ClassIndex(MarginParameter::ReadTiming);
  for (UINT8 Channel : PresentChannels(Host)) {
    MrcChannelOutput        &Out     = Host.Output.Channels[Channel];
    MrcChannelRegisterImage &Images  = Target(Host.Sequencer)->Channels[Channel];
    bool                     Changed = false;
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      UINT32 Smallest = 0xFFFFFFFF;
      for (auto [C, Rank] : RanksOf(Host, Channel)) {
        const UINT32 *Entry = Host.Output.Margins.Entry[Class][Rank][Channel][Lane];
        // The decision is made per lane, so the weakest rank's window counts for all of them.
        Smallest            = Entry[0] + Entry[1] < Smallest ? Entry[0] + Entry[1] : Smallest;
      }
      // All ones means that no rank was present. The threshold is the mean of the two limits: with
      // 120 and 160 a window of exactly 140 is left alone and 141 is pulled.
      if (Smallest == 0xFFFFFFFF || Smallest <= (Power + Upm) / 2) {
        continue;
      }
      for (auto [C, Rank] : RanksOf(Host, Channel)) {
        ShiftLane(Host, MarginParameter::ReadDeskew, 0, Channel, Rank, Lane, true);
        const UINT32 Index = Lane + MrcLaneCount * Rank;
        // The pull stops at 0, as the delays are unsigned: 20 becomes 12 and 5 becomes 0. The
        // arrays hold one block of lanes per rank.
        Out.ReadR1[Index]  = static_cast<UINT8>(Out.ReadR1[Index] > StrobePull ? Out.ReadR1[Index] - StrobePull : 0);
        Out.ReadR3[Index]  = static_cast<UINT8>(Out.ReadR3[Index] > StrobePull ? Out.ReadR3[Index] - StrobePull : 0);
        // Deskew and both copies have to be updated before this call, which builds the register
        // from the copies.
        MrcSetRxTiming(Host, Channel, Rank, Lane, RxTimingField::FromCopies, 0);
      }
      // Only the image is marked here; the registers follow once the channel's lanes are all done.
      // Lanes that were not pulled are then rewritten with their unchanged image.
      Images.Lane70[Lane] = LaneControl70::ReadNudged.Set(Images.Lane70[Lane], 1);
      Changed             = true;
    }
    if (Changed) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        McRegWrite32(Host, LaneControl70::For(Channel, Lane), Images.Lane70[Lane]);
      }
    }
  }
  return MeasureEdges(Host, ReadEdges, true);
}

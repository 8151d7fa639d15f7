// Receive enable: when each byte lane's receiver must open so that it sees the start of the read strobe. The DRAM
// sends its preamble pattern; a sweep of the fine delay finds where the lane samples the strobe high, a coarse walk
// backwards moves every lane onto the clock just before the strobe, a fine walk forwards lands on its first edge,
// and the whole clocks are then folded into the per-rank IO and round-trip latencies.
#include "../Include/ControllerConfig.h"
#include "../Include/DramCommands.h"
#include "../Include/McAccess.h"
#include "../Include/MrcMath.h"
#include "../Include/ParameterAccess.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/DdrIo.h"
#include "../Include/Registers/TestEngine.h"
#include "../Include/TaskSteps.h"
#include "../Include/TestEngine.h"
#include "EarlyTraining.h"

namespace {

/// Receive-enable delays are fine ticks; 64 make one step of the IO latency, 128 one clock.
constexpr INT32 IoLatencyStep = 64;
constexpr INT32 Clock         = 128;
/// A lane's feedback counts the strobe samples it saw high: it sees the strobe at half the samples or more.
constexpr UINT32 SeenStrobe = 32;
/// Pattern and DDR-I/O settings of the sweep.
constexpr UINT32 ReceiveEnableMode = 0x1000004; // byte-broadcast 0x80: bits 24 and 2
constexpr UINT32 ReceiveEnableLane = 0x40;      // 0x70 bit 6
constexpr UINT32 AddedLatency      = 21;
/// The coarse and fine searches are bounded; a healthy channel needs a handful of coarse steps and some 40 fine
/// steps.
constexpr UINT32 SearchLimit = 64;
/// The DDR-I/O reset before each point test also clears the byte-broadcast bit 24.
constexpr UINT8 ByteControlReset = 16;

constexpr CpgcAddressSet ReceiveEnableAddresses = {
    .Start = {0, 0, 0, 0}, .End = {0, 1, 0, 1023}, .Order = {}, .Increments = {}, .Controls = {0, 1, 0, 1}};

constexpr CpgcTestShape ReceiveEnableShape = {32, 0, 9, 0};

/// The read-enable delay of a lane, as a signed value: the coarse search may leave it below 0 for a while.
INT32 DelayOf(const MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Lane) {
  return static_cast<INT16>(Host.Output.Channels[Channel].ReadR0[Rank * MrcLaneCount + Lane]);
}

VOID SetDelay(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Lane, INT32 Value) {
  Host.Output.Channels[Channel].ReadR0[Rank * MrcLaneCount + Lane] = static_cast<UINT16>(Value);
}

VOID ForceReadUpdate(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  MrcForceTimingUpdate(Host, Channel, TRUE, Rank, MrcRankSource::Given, 0, TRUE, FALSE);
}

/// Writes every lane of the rank from its stored copies and makes the lanes take it.
VOID RewriteRank(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
    MrcWriteRxTimingFields(Host, Channel, Rank, Lane, RxTimingField::FromCopies, 0);
  }
  ForceReadUpdate(Host, Channel, Rank);
}

/// The lanes of a channel whose feedback says they saw the strobe.
UINT16 LanesSeeingStrobe(MrcHostRecord &Host, UINT8 Channel, bool WholeWord) {
  UINT16 Mask = 0;
  for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
    UINT32 Feedback = McRegRead32(Host, LaneTrainingResult::For(Channel, Lane));
    if (!WholeWord) {
      Feedback &= 0x1FF;
    }
    if (Feedback >= SeenStrobe) {
      Mask = static_cast<UINT16>(Mask | (1u << Lane));
    }
  }
  return Mask;
}

/// How many whole IO-latency steps the channel's latency budget still has for the rank.
INT32 Slack(const MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
  const INT32             K  = Host.Output.DramType == MrcDramType::Lpddr3 ? 1 : 4;
  return static_cast<INT32>(Ch.RoundTripLatency[Rank]) - K - static_cast<INT32>(Ch.AddedLatency) -
         static_cast<INT32>(Ch.IoLatency[Rank]);
}

/// Moves one lane's delay back by Step: a delay just short of it lands on 0, one far below cannot move.
bool StepBack(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Lane, INT32 Step) {
  const INT32 Value = DelayOf(Host, Channel, Rank, Lane);
  if (Value >= Step) {
    SetDelay(Host, Channel, Rank, Lane, Value - Step);
  } else if (Value >= Step - 28) {
    SetDelay(Host, Channel, Rank, Lane, 0);
  } else {
    return false;
  }
  return true;
}

/// The outcome of one coarse step: going on, or the step's failure.
enum class Coarse { Moved, Failed };

/// One coarse step of a channel: the lanes that still see the strobe move one clock earlier, by the latencies where
/// the budget allows and by their fine delays otherwise; lanes that no longer see it keep their place.
Coarse CoarseStep(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT16 Passing) {
  MrcChannelOutput &Ch       = Host.Output.Channels[Channel];
  const UINT16      AllLanes = static_cast<UINT16>((1u << MrcLanes(Host)) - 1);
  const INT32       S        = Slack(Host, Channel, Rank);
  const bool        Fatal    = TrainingFailuresFatal(Host);
  bool              Failed   = false;
  auto              Step     = [&](UINT16 Lanes, INT32 By) {
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      if ((Lanes & (1u << Lane)) != 0 && !StepBack(Host, Channel, Rank, Lane, By)) {
        Failed = true;
      }
    }
  };
  auto Raise = [&](UINT16 Lanes, INT32 By, INT32 Limit) {
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      if ((Lanes & (1u << Lane)) == 0) {
        continue;
      }
      const INT32 Value = DelayOf(Host, Channel, Rank, Lane);
      if (Value < Limit) {
        SetDelay(Host, Channel, Rank, Lane, Value + By);
      } else {
        Failed = true;
      }
    }
  };

  if (Passing == 0) {
    return Coarse::Moved;
  }
  if (Passing == AllLanes) {
    if (S >= 2 && S <= 4) {
      Step(AllLanes, Clock);
    } else if (S == 5) {
      Ch.RoundTripLatency[Rank] = static_cast<UINT8>(Ch.RoundTripLatency[Rank] - 1);
      ProgramOdtStretch(Host, Channel);
      Step(AllLanes, IoLatencyStep);
    } else {
      // Only the round trip moves: the fine delays stay as they are.
      Ch.RoundTripLatency[Rank] = static_cast<UINT8>(Ch.RoundTripLatency[Rank] - 2);
      ProgramOdtStretch(Host, Channel);
      return Coarse::Moved;
    }
  } else {
    const UINT16 Failing = static_cast<UINT16>(AllLanes & ~Passing);
    if (S >= 2 && S <= 4) {
      Step(Passing, Clock);
    } else if (S == 5) {
      Ch.IoLatency[Rank] = static_cast<UINT8>(Ch.IoLatency[Rank] + 1);
      ProgramOdtTiming(Host, Channel);
      Raise(Failing, IoLatencyStep, 448);
      Step(Passing, IoLatencyStep);
    } else {
      Ch.IoLatency[Rank] = static_cast<UINT8>(Ch.IoLatency[Rank] + 2);
      ProgramOdtTiming(Host, Channel);
      Raise(Failing, Clock, 384);
    }
  }
  if (Failed && Fatal) {
    return Coarse::Failed;
  }
  RewriteRank(Host, Channel, Rank);
  return Coarse::Moved;
}

/// The whole-clock search of one rank: back, one clock at a time, until no lane sees the strobe any more.
MrcStatus CoarseSearch(MrcHostRecord &Host, UINT8 Rank, UINT8 ChannelMask) {
  // A channel without the rank has nothing to find.
  UINT16 Passing[MrcChannelCount] = {};
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    Passing[Channel] = 0x1FF;
  }
  for (UINT32 Iteration = 0; (Passing[0] | Passing[1]) != 0; ++Iteration) {
    if (Iteration == SearchLimit) {
      return MrcStatus::ReceiveEnableFailed;
    }
    CpgcRunPointTest(Host, ChannelMask, CpgcTestKind::WriteRead, nullptr, TRUE, ByteControlReset);
    for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
      Passing[Channel] = LanesSeeingStrobe(Host, Channel, false);
      if (CoarseStep(Host, Channel, Rank, Passing[Channel]) == Coarse::Failed) {
        return MrcStatus::ReceiveEnableFailed;
      }
    }
  }
  return MrcStatus::Success;
}

/// Folds the step of IO latency that the coarse search went too far back into the latencies.
MrcStatus FoldLatency(MrcHostRecord &Host, UINT8 Rank) {
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    MrcChannelOutput &Ch      = Host.Output.Channels[Channel];
    const INT32       Spare   = 16 - static_cast<INT32>(Ch.IoLatency[Rank]);
    const INT32       N       = Spare < 5 ? Spare : 5;
    Ch.RoundTripLatency[Rank] = static_cast<UINT8>(Ch.RoundTripLatency[Rank] + N);
    Ch.IoLatency[Rank]        = static_cast<UINT8>(Ch.IoLatency[Rank] + N);
    ProgramOdtStretch(Host, Channel);
    ProgramOdtTiming(Host, Channel);
  }
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    MrcChannelOutput &Ch = Host.Output.Channels[Channel];
    Ch.IoLatency[Rank]   = static_cast<UINT8>(Ch.IoLatency[Rank] - 1);
    ProgramOdtTiming(Host, Channel);
    bool High = false;
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      High = High || DelayOf(Host, Channel, Rank, Lane) > 447;
    }
    if (!High) {
      continue;
    }
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      const INT32 Value = DelayOf(Host, Channel, Rank, Lane);
      if (Value < IoLatencyStep && TrainingFailuresFatal(Host)) {
        return MrcStatus::ReceiveEnableFailed;
      }
      // Below one step the delay goes negative; the latency settling repairs it.
      SetDelay(Host, Channel, Rank, Lane, Value - IoLatencyStep);
    }
    RewriteRank(Host, Channel, Rank);
    Ch.IoLatency[Rank] = static_cast<UINT8>(Ch.IoLatency[Rank] - 1);
    ProgramOdtTiming(Host, Channel);
  }
  return MrcStatus::Success;
}

/// Forwards one tick at a time until every lane sees the first edge of the strobe.
MrcStatus FineSearch(MrcHostRecord &Host, UINT8 Rank, UINT8 ChannelMask) {
  UINT16       Found[MrcChannelCount] = {};
  const UINT16 AllLanes               = static_cast<UINT16>((1u << MrcLanes(Host)) - 1);
  for (UINT32 Iteration = 0; Iteration < SearchLimit; ++Iteration) {
    CpgcRunPointTest(Host, ChannelMask, CpgcTestKind::WriteRead, nullptr, TRUE, ByteControlReset);
    bool Done = true;
    for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        if ((Found[Channel] & (1u << Lane)) != 0) {
          continue;
        }
        if (McRegRead32(Host, LaneTrainingResult::For(Channel, Lane)) >= SeenStrobe) {
          Found[Channel] = static_cast<UINT16>(Found[Channel] | (1u << Lane));
        } else {
          SetDelay(Host, Channel, Rank, Lane, DelayOf(Host, Channel, Rank, Lane) + 1);
          MrcWriteRxTimingFields(Host, Channel, Rank, Lane, RxTimingField::FromCopies, 0);
        }
      }
      ForceReadUpdate(Host, Channel, Rank);
      Done = Done && Found[Channel] == AllLanes;
    }
    if (Done) {
      return MrcStatus::Success;
    }
  }
  return TrainingFailuresFatal(Host) ? MrcStatus::ReceiveEnableFailed : MrcStatus::Success;
}

/// The sweep of one rank: per lane the widest run of delays at which the lane sees the strobe, and its centre.
MrcStatus SweepRank(MrcHostRecord &Host, UINT8 Rank, UINT8 ChannelMask) {
  const bool      FastDdr4 = Host.Output.DramType == MrcDramType::Ddr4 && Host.Output.DataRate >= 1867;
  const INT32     First    = FastDdr4 ? 0 : 128;
  const INT32     End      = FastDdr4 ? 192 : 320;
  constexpr INT32 Step     = 8;

  MrcPassRun Runs[MrcChannelCount][MrcLaneCount];
  for (auto &PerChannel : Runs) {
    for (MrcPassRun &Run : PerChannel) {
      Run = MrcPassRun(Step);
    }
  }
  for (INT32 At = First; At < End; At += Step) {
    for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        MrcWriteRxTimingFields(Host, Channel, Rank, Lane, RxTimingField::R0, static_cast<UINT32>(At));
      }
      ForceReadUpdate(Host, Channel, Rank);
    }
    CpgcRunPointTest(Host, ChannelMask, CpgcTestKind::WriteRead, nullptr, TRUE, ByteControlReset);
    for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
      const UINT16 Seen = LanesSeeingStrobe(Host, Channel, true);
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        Runs[Channel][Lane].Add(At, (Seen & (1u << Lane)) != 0);
      }
    }
  }
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      // A window is two passing points or more, or the first point alone; a lane without one keeps the width 0 at
      // -8 that the tracker starts from.
      const MrcPassRun &Run    = Runs[Channel][Lane];
      const bool        Window = Run.Length() >= 2 || (Run.Found() && Run.First() == First);
      const INT32       Start  = Window ? Run.First() : -Step;
      const INT32       End    = Window ? Run.Last() : -Step;
      if ((End - Start < 32 || End - Start > 96) && TrainingFailuresFatal(Host)) {
        return MrcStatus::ReceiveEnableFailed;
      }
      SetDelay(Host, Channel, Rank, Lane, (Start + End) / 2);
    }
    RewriteRank(Host, Channel, Rank);
  }
  return MrcStatus::Success;
}

/// DDR4 sends its preamble pattern only in MPR mode with read-preamble training on.
VOID EnterPreambleMode(MrcHostRecord &Host, UINT8 Rank) {
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    if (Host.Output.DramType == MrcDramType::Ddr4) {
      const MrcModeRegisterShadow &Shadow = RankShadow(Host, Channel, Rank);
      MrcWriteModeRegister(Host, Channel, static_cast<UINT8>(1u << Rank), 3, static_cast<UINT16>(Shadow.Mr[3] | 4));
      MrcWriteModeRegister(Host, Channel, static_cast<UINT8>(1u << Rank), 4, static_cast<UINT16>(Shadow.Mr[4] | 0x400));
      const UINT32 Source = CpgcReadSource::For(Channel);
      McRegWrite32(Host, Source, static_cast<UINT32>(McRegRead32(Host, Source) | CpgcReadSource::Mpr.Mask()));
    }
  }
}

VOID LeavePreambleMode(MrcHostRecord &Host, UINT8 Rank) {
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    if (Host.Output.DramType == MrcDramType::Ddr4) {
      const UINT32 Source = CpgcReadSource::For(Channel);
      McRegWrite32(Host, Source, static_cast<UINT32>(McRegRead32(Host, Source) & ~CpgcReadSource::Mpr.Mask()));
      const MrcModeRegisterShadow &Shadow = RankShadow(Host, Channel, Rank);
      MrcWriteModeRegister(Host, Channel, static_cast<UINT8>(1u << Rank), 4, Shadow.Mr[4]);
      MrcWriteModeRegister(Host, Channel, static_cast<UINT8>(1u << Rank), 3, Shadow.Mr[3]);
    }
  }
}

MrcStatus TrainRank(MrcHostRecord &Host, UINT8 Rank) {
  const UINT8 ChannelMask = MrcSelectRankOnChannels(Host, static_cast<UINT8>(1u << Rank));
  EnterPreambleMode(Host, Rank);
  for (auto Step : {SweepRank, CoarseSearch}) {
    if (const MrcStatus Status = Step(Host, Rank, ChannelMask); Status != MrcStatus::Success) {
      return Status;
    }
  }
  if (const MrcStatus Status = FoldLatency(Host, Rank); Status != MrcStatus::Success) {
    return Status;
  }
  if (const MrcStatus Status = FineSearch(Host, Rank, ChannelMask); Status != MrcStatus::Success) {
    return Status;
  }
  // The fine search stopped on the strobe's first edge; the receiver opens one step before it.
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      SetDelay(Host, Channel, Rank, Lane, DelayOf(Host, Channel, Rank, Lane) - IoLatencyStep);
    }
    RewriteRank(Host, Channel, Rank);
  }
  LeavePreambleMode(Host, Rank);
  return MrcStatus::Success;
}

/// The starting latencies: generous enough that the strobe arrives inside the sweep for any board.
VOID PrepareChannel(MrcHostRecord &Host, UINT8 Channel) {
  MrcChannelOutput  &Ch  = Host.Output.Channels[Channel];
  MrcSequencerState &Seq = *Target(Host.Sequencer);
  const UINT32       Cl  = Ch.Timings[static_cast<UINT32>(Host.Input.Policy.Profile)].Cl;
  const UINT8        Io  = Host.Output.DataRate == 1067 ? 3 : 4;
  for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
    McRegWrite32(Host, LaneControl70::For(Channel, Lane), Seq.Channels[Channel].Lane70[Lane] | ReceiveEnableLane);
  }
  McRegWrite32(Host, LaneUpdate::For(Channel, McAllLanes), Seq.Channels[Channel].LaneBroadcast80 | ReceiveEnableMode);
  Ch.AddedLatency = AddedLatency;
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    Ch.IoLatency[Rank]        = Io;
    Ch.RoundTripLatency[Rank] = static_cast<UINT8>(Io + 31 + 2 * Cl);
  }
  ProgramOdtTiming(Host, Channel);
  ProgramOdtStretch(Host, Channel);
}

VOID RestoreChannel(MrcHostRecord &Host, UINT8 Channel) {
  const MrcSequencerState &Seq = *Target(Host.Sequencer);
  McRegWrite32(Host, LaneUpdate::For(Channel, McAllLanes), Seq.Channels[Channel].LaneBroadcast80);
  for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
    McRegWrite32(Host, LaneControl70::For(Channel, Lane), Seq.Channels[Channel].Lane70[Lane]);
  }
}

} // namespace

MrcStatus TrainReceiveEnable(MrcHostRecord &Host) {
  CpgcConfigureTest(Host, Host.Output.ChannelMask, CpgcTestKind::AddressLoops, 8,
                    static_cast<UINT8>(MrcHighestSetBit(8) + 5), ReceiveEnableAddresses, CpgcErrorMode::Continue,
                    ReceiveEnableShape, FALSE, 4);
  {
    ReadTrainingBankMap BankMap(Host);
    for (const UINT8 Channel : PresentChannels(Host)) {
      PrepareChannel(Host, Channel);
    }
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if ((Host.Output.RankMask & (1u << Rank)) == 0) {
        continue;
      }
      if (const MrcStatus Status = TrainRank(Host, Rank); Status != MrcStatus::Success) {
        return Status;
      }
    }
    for (const UINT8 Channel : PresentChannels(Host)) {
      RestoreChannel(Host, Channel);
    }
  }
  MrcStatus Status = MrcSetByteControlBits(Host, ByteControlReset);
  for (const UINT8 Channel : PresentChannels(Host)) {
    Status = SettleRoundTripLatency(Host, Channel);
  }
  // The latency fold may leave a delay below 0 for a moment; after the settling none may stay there.
  for (const auto [Channel, Rank, Lane] : PresentRankLanes(Host)) {
    if (DelayOf(Host, Channel, Rank, Lane) < 0) {
      return MrcStatus::ReceiveEnableFailed;
    }
  }
  return Status;
}

MrcStatus SettleRoundTripLatency(MrcHostRecord &Host, UINT8 Channel) {
  if (!MrcChannelPresent(Host, Channel)) {
    return MrcStatus::InvalidArgument;
  }
  MrcChannelOutput &Ch = Host.Output.Channels[Channel];
  const INT32       K  = Host.Output.DramType == MrcDramType::Lpddr3 ? 1 : 4;
  for (const auto [Unused, Rank] : RanksOf(Host, Channel)) {
    INT32 Lo = 4096, Hi = -4096;
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      const INT32 E = static_cast<INT16>(DelayOf(Host, Channel, Rank, Lane) - IoLatencyStep * Ch.IoLatency[Rank]);
      Lo            = E < Lo ? E : Lo;
      Hi            = E > Hi ? E : Hi;
    }
    const INT32 T = 320 - (Lo + Hi) / 2;
    INT32       N = static_cast<INT8>(MrcDivideRound(T, IoLatencyStep));
    const INT32 Limit =
        static_cast<INT32>(Ch.RoundTripLatency[Rank]) - K - static_cast<INT32>(Ch.AddedLatency & 0xFF) - 4;
    N = N < Limit ? N : Limit;
    if (IoLatencyStep * N + Lo < 64) {
      N += (127 - (IoLatencyStep * N + Lo)) / IoLatencyStep;
    }
    if (IoLatencyStep * N + Hi > 447) {
      N -= (IoLatencyStep * N + Hi - 384) / IoLatencyStep;
    }
    if (N < 0 || N > 15) {
      continue;
    }
    const INT32 Shift = IoLatencyStep * (N - static_cast<INT32>(Ch.IoLatency[Rank]));
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      SetDelay(Host, Channel, Rank, Lane, DelayOf(Host, Channel, Rank, Lane) + Shift);
    }
    RewriteRank(Host, Channel, Rank);
    Ch.IoLatency[Rank] = static_cast<UINT8>(N);
  }
  ProgramOdtTiming(Host, Channel);
  Target(Host.Sequencer)->Channels[Channel].Latency4024 = McRegRead32(Host, IoLatency::For(Channel));
  return MrcStatus::Success;
}

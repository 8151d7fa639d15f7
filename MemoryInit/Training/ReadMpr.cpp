// Read MPR training: the DRAM answers reads from its multi-purpose register with a fixed pattern, so the read
// strobe can be centred in each lane's data eye before anything has been written. The read-timing offset sweeps
// -31..+31 on all lanes at once; each lane's widest passing run gives the centre of both strobe delays.
#include "../Include/DramCommands.h"
#include "../Include/McAccess.h"
#include "../Include/McHandshakes.h"
#include "../Include/MrcWait.h"
#include "../Include/ParameterAccess.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/DdrIo.h"
#include "../Include/Registers/TestEngine.h"
#include "../Include/TaskSteps.h"
#include "../Include/TestEngine.h"
#include "EarlyTraining.h"

namespace {

/// The read-timing offset runs over -Reach..+Reach; the strobe delays sit at Middle with offset 0.
constexpr INT32 Reach  = 31;
constexpr UINT8 Middle = 32;
/// A lane's feedback is exactly 1 when it read the pattern right (2 when it read it wrong, 0 when it read nothing).
constexpr UINT32 ReadRight = 1;
/// DDR-I/O settings of one sample: 0x70 bits 5 and 6 on, 7 and 8 off; byte-broadcast 0x80 bit 0, bit 24 (LPDDR3:
/// bit 30), bit 29 off.
constexpr UINT32 SampleLaneSet = 0x60, SampleLaneClear = 0x180;
constexpr UINT32 SampleModeSet = 0x1, SampleModeDdr = 0x1000000, SampleModeLpddr3 = 0x40000000,
                 SampleModeClear = 0x20000000;
/// DDR4 reads the MPR page while bit 6 of 0x4028 is set.
constexpr UINT32 Ddr4MprReadBit = 0x40;

bool IsDdr4(const MrcHostRecord &Host) {
  return Host.Output.DramType == MrcDramType::Ddr4;
}

/// The copies of the lanes' offset registers start from 0 again. The words lie unaligned in the packed record, so
/// they are cleared one by one rather than by the platform's aligned fill.
VOID ClearLaneOffsetWords(MrcHostRecord &Host, UINT8 Channel) {
  MrcChannelOutput &Ch = Host.Output.Channels[Channel];
  for (UINT32 Lane = 0; Lane < MrcLaneCount; ++Lane) {
    Ch.LaneOffsetWord[Lane] = 0;
  }
}

/// Puts the rank into MPR reads where it is present: DDR3 and DDR4 through MR3, LPDDR3 needs nothing.
VOID EnterMprMode(MrcHostRecord &Host, UINT8 Rank) {
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    const UINT8 Mask = static_cast<UINT8>(1u << Rank);
    if (Host.Output.DramType == MrcDramType::Ddr3) {
      MrcWriteModeRegister(Host, Channel, Mask, 3, 4);
    } else if (IsDdr4(Host)) {
      MrcWriteModeRegister(Host, Channel, Mask, 3, static_cast<UINT16>(RankShadow(Host, Channel, Rank).Mr[3] | 4));
    }
    const UINT32 Source = CpgcReadSource::For(Channel);
    McRegWrite32(Host, Source, static_cast<UINT32>(McRegRead32(Host, Source) | CpgcReadSource::Mpr.Mask()));
  }
}

VOID LeaveMprMode(MrcHostRecord &Host, UINT8 Rank) {
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    const UINT8  Mask   = static_cast<UINT8>(1u << Rank);
    const UINT32 Source = CpgcReadSource::For(Channel);
    McRegWrite32(Host, Source, static_cast<UINT32>(McRegRead32(Host, Source) & ~CpgcReadSource::Mpr.Mask()));
    if (Host.Output.DramType == MrcDramType::Ddr3) {
      MrcWriteModeRegister(Host, Channel, Mask, 3, 0);
    } else if (IsDdr4(Host)) {
      MrcWriteModeRegister(Host, Channel, Mask, 3, RankShadow(Host, Channel, Rank).Mr[3]);
    }
    ClearLaneOffsetWords(Host, Channel);
  }
}

VOID ForceReadUpdate(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  MrcForceTimingUpdate(Host, Channel, TRUE, Rank, MrcRankSource::Given, 0, TRUE, FALSE);
}

/// Every lane's read-timing register of every present rank, with both strobes at Value or from the copies.
VOID WriteStrobes(MrcHostRecord &Host, RxTimingField Field, UINT32 Value) {
  for (const auto [Channel, Rank] : PresentRanks(Host)) {
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      MrcWriteRxTimingFields(Host, Channel, Rank, Lane, Field, Value);
    }
    ForceReadUpdate(Host, Channel, Rank);
  }
}

VOID ShiftReadTiming(MrcHostRecord &Host, INT32 Offset, MrcRankSource Source) {
  MrcShiftMarginParameter(Host, MarginParameter::ReadTiming, Offset, 0, TRUE, 0, 0, 0, FALSE, FALSE, Source);
}

} // namespace

/// One read of the MPR pattern on every channel that holds the rank: per channel the lanes that read it right.
VOID MrcSampleMpr(MrcHostRecord &Host, UINT8 Rank, UINT16 (&Right)[MrcChannelCount]) {
  const MrcSequencerState &Seq  = *Target(Host.Sequencer);
  const UINT32             Mode = Host.Output.DramType == MrcDramType::Lpddr3 ? SampleModeLpddr3 : SampleModeDdr;
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      McRegWrite32(Host, LaneControl70::For(Channel, Lane),
                   (Seq.Channels[Channel].Lane70[Lane] & ~SampleLaneClear) | SampleLaneSet);
    }
    McRegWrite32(Host, LaneUpdate::For(Channel, McAllLanes),
                 ((Seq.Channels[Channel].LaneBroadcast80 | Mode) & ~SampleModeClear) | SampleModeSet);
  }
  MrcIoReset(Host);
  McRegWrite32(Host, CpgcStart::Offset, CpgcStart::Run);
  MrcStall(Host, 2);
  MrcIoReset(Host);
  MrcStall(Host, 2);
  McRegWrite32(Host, CpgcStart::Offset, CpgcStart::Stop);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    Right[Channel] = 0;
  }
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      if (McRegRead32(Host, LaneTrainingResult::For(Channel, Lane)) == ReadRight) {
        Right[Channel] = static_cast<UINT16>(Right[Channel] | (1u << Lane));
      }
    }
  }
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    McRegWrite32(Host, LaneUpdate::For(Channel, McAllLanes), Seq.Channels[Channel].LaneBroadcast80);
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      McRegWrite32(Host, LaneControl70::For(Channel, Lane), Seq.Channels[Channel].Lane70[Lane]);
    }
  }
  MrcIoReset(Host);
}

namespace {

/// Sweeps the read-timing offset for one rank and centres both strobes of each lane in its window; false when a
/// lane never read the pattern right.
bool TrainRank(MrcHostRecord &Host, UINT8 Rank) {
  MrcSelectRankOnChannels(Host, static_cast<UINT8>(1u << Rank));
  EnterMprMode(Host, Rank);
  MrcPassRun Runs[MrcChannelCount][MrcLaneCount];
  for (INT32 Offset = -Reach; Offset <= Reach; ++Offset) {
    ShiftReadTiming(Host, Offset, MrcRankSource::EngineFirst);
    UINT16 Right[MrcChannelCount];
    MrcSampleMpr(Host, Rank, Right);
    for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        Runs[Channel][Lane].Add(Offset, (Right[Channel] & (1u << Lane)) != 0);
      }
    }
  }
  LeaveMprMode(Host, Rank);
  bool Found = true;
  for (const auto [Channel, Unused] : HoldingRank(Host, Rank)) {
    MrcChannelOutput &Ch = Host.Output.Channels[Channel];
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      // A window of one point or none counts as no window at all, centred on the strobes' middle.
      const MrcPassRun &Run   = Runs[Channel][Lane];
      INT32             Start = Run.Found() ? Run.First() : 0;
      INT32             End   = Run.Found() ? Run.Last() : 0;
      INT32             Mid   = Start + (End - Start) / 2;
      if (End == Start) {
        Found = false;
        Start = End = Mid = 0;
      }
      const UINT32 Index = Rank * MrcLaneCount + Lane;
      Ch.ReadR1[Index]   = static_cast<UINT8>(Mid + Middle);
      Ch.ReadR3[Index]   = static_cast<UINT8>(Mid + Middle);
      auto &Entry        = Host.Output.Margins.Entry[static_cast<UINT32>(MarginClass::ReadTiming)][Rank][Channel][Lane];
      Entry[0]           = static_cast<UINT32>(10 * (Start > Mid ? Start - Mid : Mid - Start));
      Entry[1]           = static_cast<UINT32>(10 * (End > Mid ? End - Mid : Mid - End));
    }
  }
  return Found;
}

} // namespace

MrcStatus TrainReadMpr(MrcHostRecord &Host) {
  UINT32 Misc28 = 0;
  WriteStrobes(Host, RxTimingField::R1AndR3, Middle);
  for (const UINT8 Channel : PresentChannels(Host)) {
    ClearLaneOffsetWords(Host, Channel);
    Misc28 = McRegRead32(Host, ChannelMisc28::For(Channel));
  }
  MrcStatus Status = MrcStatus::Success;
  {
    ReadTrainingBankMap BankMap(Host);
    if (IsDdr4(Host)) {
      McRegWrite32(Host, ChannelMisc28::Broadcast, Misc28 | Ddr4MprReadBit);
    }
    CpgcPresetReadTraining(Host, Host.Output.ChannelMask);
    McRegWrite32(Host, CpgcLoopPower::For(0), 0);
    McRegWrite32(Host, CpgcLoopPower::For(1), 0);
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if ((Host.Output.RankMask & (1u << Rank)) != 0 && !TrainRank(Host, Rank)) {
        Status = MrcStatus::NoPassingWindow;
      }
    }
    if (IsDdr4(Host)) {
      McRegWrite32(Host, ChannelMisc28::Broadcast, Misc28 & ~Ddr4MprReadBit);
    }
  }
  if (Status != MrcStatus::Success) {
    return Status;
  }
  WriteStrobes(Host, RxTimingField::FromCopies, 0);
  ShiftReadTiming(Host, 0, MrcRankSource::EngineLast);
  return MrcIoReset(Host);
}

MrcStatus TrainReadMprStep(MrcHostRecord &Host) {
  return TrainReadMpr(Host);
}

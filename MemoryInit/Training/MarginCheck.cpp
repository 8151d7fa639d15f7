// The margin limits of a pass, the retrain check and the margin measurement.
#include "MarginCheck.h"

#include "../Include/McAccess.h"
#include "../Include/ParameterAccess.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/TestEngine.h"
#include "../Include/TaskSteps.h"
#include "CenteringSupport.h"
#include "CommandTraining.h"
#include "DataCentering.h"
#include "Optimizer.h"

namespace {

/// Raw card F: the reference design whose write-voltage eye the limits allow more for.
constexpr UINT8 RawCardF = 5;

// One such DIMM on a present channel is enough, and the answer holds for the whole host: the
// channels without that card get the wider limit too. Records of absent channels and DIMMs are
// skipped, so their raw card field never counts.
bool HasRawCardF(const MrcHostRecord &Host) {
  for (const MrcChannelOutput &Channel : Host.Output.Channels) {
    if (Channel.State != MrcRecordState::Present) {
      continue;
    }
    for (const MrcDimmOutput &Dimm : Channel.Dimms) {
      if (Dimm.State == MrcRecordState::Present && Dimm.RawCard == RawCardF) {
        return true;
      }
    }
  }
  return false;
}

} // namespace

// Finds the parameter's row in the pass's table, takes the column, then adds the corrections and
// scales last. The order matters: a DDR4 write-voltage power limit of 200 at a data rate of 2133
// becomes 200 + 160 = 360, then 360 * 10 / 25 = 144. Scaling first would give 80 + 160 = 240.
UINT16 MrcGetMarginLimit(const MrcHostRecord &Host, MarginParameter Parameter, MrcMarginLimitColumn Column) {
  const MrcMarginLimitTable *Table = Target(Target(Host.Sequencer)->MarginLimits);
  if (Table == nullptr) {
    return 0; // outside a pass there are no limits
  }
  const MrcMarginLimit *Row = nullptr;
  // The first matching row wins; a second row for the same parameter would never be read.
  for (const MrcMarginLimit &Candidate : Table->Row) {
    if (Candidate.Parameter == Parameter) {
      Row = &Candidate;
      break;
    }
  }
  if (Row == nullptr) {
    return 0;
  }
  UINT32            Limit = Column == MrcMarginLimitColumn::Upm     ? Row->Upm
                            : Column == MrcMarginLimitColumn::Power ? Row->Power
                                                                    : Row->Retrain;
  const MrcDramType Type  = Host.Output.DramType;
  // The retrain limit takes none of the additions below, so it stays the plain table value apart
  // from the DDR4 scaling.
  if (Column != MrcMarginLimitColumn::Retrain) {
    if (Parameter == MarginParameter::WriteVoltage) {
      if (Type == MrcDramType::Ddr3 && HasRawCardF(Host)) {
        Limit += 100;
      }
      // The additions stack: a DDR3 host with raw card F above 1867 gets 100 + 160 = 260 tenths,
      // or 26 whole steps, on top of its row.
      if (Host.Output.DataRate > 1867) {
        Limit += 160;
      }
    }
    if (Column == MrcMarginLimitColumn::Power && Host.Input.OtherCpu == 1) {
      Limit += 120;
    }
  }
  if (Type == MrcDramType::Ddr4 && Parameter == MarginParameter::WriteVoltage) {
    Limit = Limit * 10 / 25; // the DDR4 devices count their reference voltage on a scale of their own
  }
  return static_cast<UINT16>(Limit);
}

// ------------------------------------------------------------------------------------------------------------------
// Retrain check

namespace {

/// The searches of the retrain check: which failure a small margin counts as, and the search limit.
struct RetrainSearch {
  // The flag splits the searches by direction: the two read parameters carry true and the two
  // write parameters false. RaiseLimits groups its rows the same way, so a small read timing
  // margin raises the read timing and read voltage rows together. Keep both groupings in step.
  MarginParameter Parameter;
  bool            Timing; // a timing failure; else a voltage failure
  UINT8           Limit;
};
// Order matters: ReadTiming and ReadVoltage each switch the engine's test kind, and the write
// search after each one runs with the kind just set.
constexpr RetrainSearch RetrainSearches[] = {
    {MarginParameter::ReadTiming, true, 31},
    {MarginParameter::WriteTiming, false, 31},
    {MarginParameter::ReadVoltage, true, 63},
    {MarginParameter::WriteVoltage, false, 63},
};
constexpr UINT8  Ddr4WriteVoltageLimit = 36;
// In tenths, as the table is, so a raise adds 8 whole steps.
constexpr UINT16 RetrainRaise          = 80;
constexpr UINT16 LimitCeiling          = 65535;

CpgcTestKind PointKind(const MrcHostRecord &Host) {
  return static_cast<CpgcTestKind>(Host.Output.TestKind);
}

UINT8 SearchLimit(const MrcHostRecord &Host, MarginParameter Parameter, UINT8 Limit) {
  return Host.Output.DramType == MrcDramType::Ddr4 && Parameter == MarginParameter::WriteVoltage ? Ddr4WriteVoltageLimit
                                                                                                 : Limit;
}

/// The rank argument of a channel-level search: DDR4 moves the reference voltage of the ranks of a mask.
UINT8 SearchRank(const MrcHostRecord &Host, MarginParameter Parameter, UINT8 Rank) {
  // Rank 2 becomes the mask 4 for a DDR4 write-voltage search and stays 2 for the others. The
  // callers still pass the plain rank beside it, as the index of the result table.
  return Host.Output.DramType == MrcDramType::Ddr4 && Parameter == MarginParameter::WriteVoltage
             ? static_cast<UINT8>(1U << Rank)
             : Rank;
}

/// Raises the aim and power limits of the failed kind's parameters in the pass's copy.
VOID RaiseLimits(MrcHostRecord &Host, bool Timing) {
  // The change is made in the table that MrcGetMarginLimit reads, so every later lookup of this
  // pass sees the raised values. The retrain column is left alone, and the threshold of this check
  // does not move with the raise.
  MrcMarginLimitTable *Table = Target(Target(Host.Sequencer)->MarginLimits);
  if (Table == nullptr) {
    return;
  }
  for (MrcMarginLimit &Row : Table->Row) {
    const MarginParameter Parameter = Row.Parameter;
    const bool            Failed    = Timing
                                          ? Parameter == MarginParameter::ReadTiming || Parameter == MarginParameter::ReadVoltage
                                          : Parameter == MarginParameter::WriteTiming || Parameter == MarginParameter::WriteVoltage;
    if (!Failed) {
      continue;
    }
    const UINT16 Upm   = Row.Upm;
    const UINT16 Power = Row.Power;
    // The sum saturates instead of wrapping: 200 becomes 280, while anything from 65455 up becomes
    // 65535. A wrapped sum would turn a strict limit into a tiny one.
    Row.Upm            = Upm >= LimitCeiling - RetrainRaise ? LimitCeiling : static_cast<UINT16>(Upm + RetrainRaise);
    Row.Power = Power >= LimitCeiling - RetrainRaise ? LimitCeiling : static_cast<UINT16>(Power + RetrainRaise);
  }
}

} // namespace

// Measures four margins of every rank first and judges them afterwards from the result table. When
// a margin is too small it raises the limits of the failed group and returns RestartTable, so that
// the next run of the task table aims higher.
MrcStatus CheckMarginsForRetrain(MrcHostRecord &Host) {
  const UINT8 Channels = Host.Output.ChannelMask;
  CpgcPresetMargin(Host, Channels, 17, CpgcErrorMode::Continue);
  MrcStatus       Status = MrcStatus::Success;
  MarginStepStats Stats{};
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    const UINT8 Selected = static_cast<UINT8>(Channels & MrcSelectRankOnChannels(Host, static_cast<UINT8>(1U << Rank)));
    if (Selected == 0) {
      continue;
    }
    // The result words are cleared per rank, before its first search, so that nothing left from
    // the rank before enters this one.
    for (UINT8 Channel : PresentChannels(Host, Selected)) {
      ClearResultWords(Host, Channel);
    }
    for (const RetrainSearch &Search : RetrainSearches) {
      // The kind is kept in the output record and read back by PointKind at each search, so it
      // also holds for the WriteTiming and WriteVoltage searches that follow.
      if (Search.Parameter == MarginParameter::ReadTiming) {
        Host.Output.TestKind = static_cast<UINT8>(CpgcTestKind::TurnaroundPairs);
      } else if (Search.Parameter == MarginParameter::ReadVoltage) {
        Host.Output.TestKind = static_cast<UINT8>(CpgcTestKind::WriteRead);
      }
      Status = MarginFindEdgesWithVref(Host, Host.Output.Margins, Selected, SearchRank(Host, Search.Parameter, Rank),
                                       Rank, Search.Parameter, PointKind(Host), TRUE,
                                       SearchLimit(Host, Search.Parameter, Search.Limit), Stats);
    }
  }

  // Both loops end early once both groups have failed, since further margins could not change the
  // outcome.
  bool TimingFailed = false, VoltageFailed = false;
  for (UINT8 Channel = 0; Channel < MrcChannelCount && !(TimingFailed && VoltageFailed); ++Channel) {
    const MrcChannelOutput &Out = Host.Output.Channels[Channel];
    if (Out.State != MrcRecordState::Present) {
      continue;
    }
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel && !(TimingFailed && VoltageFailed); ++Rank) {
      if ((Out.RankPresent & (1U << Rank)) == 0) {
        continue;
      }
      for (const RetrainSearch &Search : RetrainSearches) {
        const UINT32  Limit = MrcGetMarginLimit(Host, Search.Parameter, MrcMarginLimitColumn::Retrain) / 10;
        // Only lane 0 is read, with the two edges of the window as its two entries.
        const UINT32 *Entry =
            Host.Output.Margins.Entry[static_cast<UINT32>(MarginParamStepLimit(Search.Parameter))][Rank][Channel][0];
        // Both sides are cut to whole steps before the comparison, and equality fails. With a
        // limit of 100 tenths an edge of 109 still fails (10 <= 10), and 110 passes. One short
        // edge is enough, however wide the other is.
        if (Entry[0] / 10 <= Limit || Entry[1] / 10 <= Limit) {
          (Search.Timing ? TimingFailed : VoltageFailed) = true;
        }
      }
    }
  }
  if (!TimingFailed && !VoltageFailed) {
    return Status;
  }
  // Both groups may have failed, and then all four rows are raised before the single restart.
  if (TimingFailed) {
    RaiseLimits(Host, true);
  }
  if (VoltageFailed) {
    RaiseLimits(Host, false);
  }
  return MrcStatus::RestartTable;
}

// ------------------------------------------------------------------------------------------------------------------
// Margin check

namespace {

struct ReportSearch {
  MarginParameter Parameter;
  UINT8           Limit;
};
// ReadLaneOffset comes before the entry that selects TurnaroundPairs, so it runs with the kind the
// record holds at that moment. WriteTimingAndOffset comes last and runs with WriteRead, set by
// ReadVoltage.
constexpr ReportSearch ReportSearches[] = {
    {MarginParameter::ReadLaneOffset, 31}, {MarginParameter::ReadTiming, 31},
    {MarginParameter::WriteTiming, 31},    {MarginParameter::ReadVoltage, 63},
    {MarginParameter::WriteVoltage, 63},   {MarginParameter::WriteTimingAndOffset, 31},
};
/// The engine's channel control while the margins of a fast boot are measured, and after.
constexpr UINT32 EngineControlMeasuring = 0x1000, EngineControlNormal = 0x3000;

VOID SetEngineControl(MrcHostRecord &Host, UINT32 Value) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    McRegWrite32(Host, CpgcChannelControl::For(Channel), Value);
  }
}

// Tenths are cut, not rounded: 157 is reported as 15. The byte can hold margins up to 2559 tenths.
UINT8 ReportByte(UINT32 Margin) {
  return static_cast<UINT8>(Margin / 10);
}

/// The margin report of the rank: bytes of whole steps in the channel record.
VOID StoreReport(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  const auto &Margins = Host.Output.Margins;
  // Reads lane 0 of the result table for the given class and side; every report field below is
  // filled through it.
  const auto  Pair    = [&](MarginClass Class, UINT32 Side) {
    return ReportByte(Margins.Entry[static_cast<UINT32>(Class)][Rank][Channel][0][Side]);
  };
  MrcChannelOutput &Out                 = Host.Output.Channels[Channel];
  // The voltage pair is stored with its sides swapped against the timing pair, the same convention
  // as in the per-bit reports below.
  Out.CommandMargins[Rank]              = {Pair(MarginClass::CommandTiming, 0), Pair(MarginClass::CommandTiming, 1),
                                           Pair(MarginClass::CommandVoltage, 1), Pair(MarginClass::CommandVoltage, 0)};
  Out.ReadLaneOffsetMargins[Rank][0]    = Pair(MarginClass::ReadLaneOffset, 0);
  Out.ReadLaneOffsetMargins[Rank][1]    = Pair(MarginClass::ReadLaneOffset, 1);
  Out.WriteTimingOffsetMargins[Rank][0] = Pair(MarginClass::WriteTimingAndOffset, 0);
  Out.WriteTimingOffsetMargins[Rank][1] = Pair(MarginClass::WriteTimingAndOffset, 1);
  // The margins are known per rank and channel here, so every bit of every lane receives the same
  // pair. Differences between the bits of one report carry no meaning.
  for (UINT8 Lane = 0; Lane < MrcLaneCount; ++Lane) {
    for (UINT8 Bit = 0; Bit < MrcBitsPerLane; ++Bit) {
      // Timing reports keep {low, code, high}; voltage reports {high, code, low}.
      Out.ReadDeskew.Bit[Rank][Lane][Bit].ReportA     = Pair(MarginClass::ReadTiming, 0);
      Out.ReadDeskew.Bit[Rank][Lane][Bit].ReportB     = Pair(MarginClass::ReadTiming, 1);
      Out.WriteDeskew.Bit[Rank][Lane][Bit].ReportA    = Pair(MarginClass::WriteTiming, 0);
      Out.WriteDeskew.Bit[Rank][Lane][Bit].ReportB    = Pair(MarginClass::WriteTiming, 1);
      Out.ReceiverOffset.Bit[Rank][Lane][Bit].ReportA = Pair(MarginClass::Default, 1);
      Out.ReceiverOffset.Bit[Rank][Lane][Bit].ReportB = Pair(MarginClass::Default, 0);
      Out.WriteVoltage.Bit[Rank][Lane][Bit].ReportA   = Pair(MarginClass::WriteVoltage, 1);
      Out.WriteVoltage.Bit[Rank][Lane][Bit].ReportB   = Pair(MarginClass::WriteVoltage, 0);
    }
  }
}

/// Command timing, then command voltage, of the rank. Returns the status of the last DRAM re-initialisation.
MrcStatus MeasureCommandMarginsOfRank(MrcHostRecord &Host, UINT8 Selected, UINT8 Rank, MarginStepStats &Stats) {
  const UINT8 Ranks = static_cast<UINT8>(1U << Rank);
  // This replaces the margin preset of the engine, which is why MrcMarginCheck loads its own
  // preset again for each rank.
  CpgcPresetTraining(Host, Selected, 17, CpgcErrorMode::Continue);
  if (Host.Output.DramType == MrcDramType::Lpddr3) {
    MeasureCommandMargins(Host, Selected, Ranks);
  } else {
    MeasureCommandWindow(Host, Selected, Ranks, CommandGroup::Clock, CommandMarginBounds(Host, Ranks), 1, false, false);
  }
  const UINT8 LaneMask = Host.Output.DramType == MrcDramType::Lpddr3 ? 3 : 0;
  for (UINT8 Channel : PresentChannels(Host, Selected)) {
    // The sweep moves the command timing of the clock group, so the offset is put back to 0 before
    // the voltage search. Otherwise the voltage edges would be measured at a displaced timing.
    MrcSetCommandTiming(Host, Channel, CommandGroup::Clock, Ranks, LaneMask, 0, 0);
  }
  // Commands that fail at the edge of a sweep can leave the DRAM in an undefined state, so it is
  // re-initialised after the timing sweep and again after the voltage search.
  MrcJedecReset(Host);
  MarginFindEdgesWithVref(Host, Host.Output.Margins, Selected, Rank, Rank, MarginParameter::CommandVoltage,
                          PointKind(Host), TRUE, 63, Stats);
  return MrcJedecReset(Host);
}

} // namespace

// Measures the data margins and then the command margins rank by rank, and copies each rank's
// results into the channel record once both are done. The register changes made at the start are
// undone at the end, so a new early return in between would have to undo them too.
MrcStatus MrcMarginCheck(MrcHostRecord &Host) {
  const bool Fast = Host.Input.BootFlow == MrcBootFlow::Fast;
  if (Fast) {
    SetEngineControl(Host, EngineControlMeasuring);
  }
  const bool KeepBit23 = MemoryConfigFlags::KeepPatternBit23.IsSet(Host.Input.Policy.Flags);
  // The bit is cleared only for the time of the measurement. The same condition guards the block
  // that sets it again, so a host that keeps the bit sees neither write.
  if (!KeepBit23) {
    for (UINT8 Channel : PresentChannels(Host)) {
      const UINT32 Register = SchedulerControl::For(Channel);
      McRegWrite32(Host, Register, SchedulerControl::Bit23.Set(McRegRead32(Host, Register), 0));
    }
  }
  MrcPowerRecords Power{};
  CalcSystemPower(Host, Power);

  const UINT8     Channels = Host.Output.ChannelMask;
  MrcStatus       Status   = MrcStatus::Success;
  MarginStepStats Stats{};
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    const UINT8 Selected = static_cast<UINT8>(Channels & MrcSelectRankOnChannels(Host, static_cast<UINT8>(1U << Rank)));
    if (Selected == 0) {
      continue;
    }
    for (UINT8 Channel : PresentChannels(Host, Selected)) {
      ClearResultWords(Host, Channel);
    }
    // Needed for every rank, because the command measurement of the rank before left the engine
    // with the training preset.
    CpgcPresetMargin(Host, Selected, 17, CpgcErrorMode::Continue);
    for (const ReportSearch &Search : ReportSearches) {
      if (Search.Parameter == MarginParameter::ReadTiming) {
        Host.Output.TestKind = static_cast<UINT8>(CpgcTestKind::TurnaroundPairs);
      } else if (Search.Parameter == MarginParameter::ReadVoltage) {
        Host.Output.TestKind = static_cast<UINT8>(CpgcTestKind::WriteRead);
      }
      // DDR4 write voltage is searched with a rank mask and the smaller bound of 36, and its
      // results are saved to the channel explicitly. The continue keeps the general search below
      // from measuring it again with 63.
      if (Host.Output.DramType == MrcDramType::Ddr4 && Search.Parameter == MarginParameter::WriteVoltage) {
        const UINT8 Ranks = static_cast<UINT8>(1U << Rank);
        MarginFindEdges(Host, Host.Output.Margins, Selected, Ranks, Rank, Search.Parameter, PointKind(Host),
                        MarginAllLanes, Ddr4WriteVoltageLimit, Stats);
        MarginSaveChannelResults(Host, Host.Output.Margins, Search.Parameter, Ranks, Rank);
        continue;
      }
      MarginFindEdgesWithVref(Host, Host.Output.Margins, Selected, Rank, Rank, Search.Parameter, PointKind(Host), TRUE,
                              Search.Limit, Stats);
    }
    Status = MeasureCommandMarginsOfRank(Host, Selected, Rank, Stats);
    for (UINT8 Channel : PresentChannels(Host, Selected)) {
      // Must follow the command measurement, since the report takes command timing and voltage
      // from the same result table as the data margins.
      StoreReport(Host, Channel, Rank);
    }
  }

  MrcClearChannelOverride(Host);
  if (!KeepBit23) {
    for (UINT8 Channel : PresentChannels(Host)) {
      const UINT32 Register = SchedulerControl::For(Channel);
      // Sets the bit to 1 whatever it was before the measurement; the earlier value is not
      // remembered.
      McRegWrite32(Host, Register, SchedulerControl::Bit23.Set(McRegRead32(Host, Register), 1));
    }
  }
  if (Fast) {
    SetEngineControl(Host, EngineControlNormal);
  }
  return Status;
}

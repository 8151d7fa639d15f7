// The margin limits of a pass, the retrain check and the margin measurement.
#include "MarginCheck.h"

#include "../Include/McAccess.h"

namespace {

/// Raw card F: the reference design whose write-voltage eye the limits allow more for.
constexpr UINT8 RawCardF = 5;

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

UINT16 MrcGetMarginLimit(const MrcHostRecord &Host, MarginParameter Parameter, MrcMarginLimitColumn Column) {
  const MrcMarginLimitTable *Table = Target(Target(Host.Sequencer)->MarginLimits);
  if (Table == nullptr) {
    return 0; // outside a pass there are no limits
  }
  const MrcMarginLimit *Row = nullptr;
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
  if (Column != MrcMarginLimitColumn::Retrain) {
    if (Parameter == MarginParameter::WriteVoltage) {
      if (Type == MrcDramType::Ddr3 && HasRawCardF(Host)) {
        Limit += 100;
      }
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

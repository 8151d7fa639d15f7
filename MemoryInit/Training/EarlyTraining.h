// What the receive-enable, read-MPR, write-levelling and end-of-training steps share beyond the common training
// helpers: the walk over the channels that hold a rank, the rank's mode-register shadows, the policy's "failures are
// fatal" bit and the DDR4 bank map of the read-training steps.
#pragma once

#include "../Include/McAccess.h"
#include "../Include/Registers/TestEngine.h"
#include "TrainingCommon.h"

/// The populated channels that hold the rank, as (channel, rank) pairs.
inline MrcPresentWalk<2> HoldingRank(const MrcHostRecord &Host, UINT8 Rank) {
  return PresentRanks(Host, 3, static_cast<UINT8>(1u << Rank));
}

/// The present ranks of one channel, as (channel, rank) pairs.
inline MrcPresentWalk<2> RanksOf(const MrcHostRecord &Host, UINT8 Channel) {
  return PresentRanks(Host, static_cast<UINT8>(1u << Channel));
}

inline const MrcModeRegisterShadow &RankShadow(const MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  return Host.Output.Channels[Channel].Dimms[Rank >> 1].ModeRegisters[Rank & 1];
}

/// Input flags 2 bit 3: a step that finds a bad window ends with its status instead of going on.
inline bool TrainingFailuresFatal(const MrcHostRecord &Host) {
  return MemoryConfigFlags2::FailuresFatal.IsSet(Host.Input.Policy.Flags2);
}

/// DDR4 reads its preamble and MPR patterns through the read-training bank map. The map is set on every populated
/// channel for as long as this object lives and then put back; other DRAM types keep theirs untouched.
class ReadTrainingBankMap {
public:
  explicit ReadTrainingBankMap(MrcHostRecord &Host) : mGuard(Host) {
    if (Host.Output.DramType != MrcDramType::Ddr4) {
      mGuard.Dismiss();
      return;
    }
    for (const UINT8 Channel : PresentChannels(Host)) {
      McRegWrite64(Host, CpgcBankMap::For(Channel), CpgcBankMap::ReadTraining);
    }
  }

private:
  MrcBankMapGuard mGuard;
};

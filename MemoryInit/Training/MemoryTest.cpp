// The end of training: the clear writes the first rank of every DIMM through the test engine, so that memory with
// error-correcting code starts from written data, and the memory test writes every rank over its whole geometry
// when error correction is on or when asked to.
#include "../Include/McAccess.h"
#include "../Include/McHandshakes.h"
#include "../Include/MrcMath.h"
#include "../Include/MrcWait.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/Controller.h"
#include "../Include/Registers/TestEngine.h"
#include "../Include/Spd.h"
#include "../Include/TaskSteps.h"
#include "../Include/TestEngine.h"
#include "TrainingCommon.h"

namespace {

/// A run of the test engine over a whole rank takes longer than other waits.
constexpr UINT64 EngineRunTimeout = 20000;
/// The test request word that keeps the engine's channel control as the test left it.
constexpr UINT16 KeepEngineRequest = 0xDD7F;
/// Post code of a failing memory test.
constexpr UINT16 MemoryTestFailed = 0xDDDC;

// Engine set-up of the memory test.
constexpr UINT64 TestChannelControl  = UINT64{2} << 32 | 0x1800;
constexpr UINT32 TestLoopCounts      = 0x40;
constexpr UINT32 TestWriteEntry      = 0x400000;
constexpr UINT32 EngineIdleControl   = 0x3000;
constexpr UINT32 ExtraLatencyControl = 0xFF;
constexpr UINT32 ClearSettleTicks    = 96;

bool TestWanted(const MrcHostRecord &Host) {
  return Host.Output.EccEnabled == 1 || MemoryServicesFlags::WarmResetFastBoot.IsSet(Host.Input.WarmResetFlags) ||
         Host.Output.TestRequest == KeepEngineRequest;
}

/// Whether the DIMM's geometry multiplies out to the density its SPD names.
bool GeometryMatchesDensity(const MrcDimmOutput &Dimm) {
  const UINT64 Mbit =
      (UINT64{Dimm.Columns} * Dimm.Rows >> 20) * Dimm.DeviceWidth * Dimm.BankGroups * Dimm.BanksPerGroup;
  return Mbit == UINT64{SpdDeviceDensityMb(Dimm.DensityCode)} * 8;
}

bool ClearGeometryOk(const MrcHostRecord &Host) {
  bool Ok = true;
  for (const UINT8 Channel : PresentChannels(Host)) {
    const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; Rank += 2) {
      if ((Ch.RankPresent & (1u << Rank)) == 0) {
        continue;
      }
      if (!GeometryMatchesDensity(Ch.Dimms[Rank >> 1])) {
        Ok = false;
        break;
      }
    }
  }
  return Ok;
}

VOID IdleEngine(MrcHostRecord &Host) {
  for (const UINT8 Channel : PresentChannels(Host)) {
    McRegWrite32(Host, CpgcChannelControl::For(Channel), EngineIdleControl);
  }
}

} // namespace

MrcStatus MrcRunCpgcAndWait(MrcHostRecord &Host, UINT8 ChannelMask) {
  MrcIoReset(Host);
  const MrcDeadline Deadline(Host, EngineRunTimeout);
  McRegWrite32(Host, CpgcStart::Offset, CpgcStart::RunAndClear);
  UINT32 Status = 0;
  bool   Done   = false;
  for (;;) {
    Status = McRegRead32(Host, CpgcStatus::Offset);
    Done   = (CpgcStatus::Done.Get(Status) & ChannelMask) == ChannelMask;
    if (Done || Deadline.Passed()) {
      break;
    }
  }
  if ((CpgcStatus::Error.Get(Status) & ChannelMask) != 0) {
    return MrcStatus::MemoryTestError;
  }
  return Done ? MrcStatus::Success : MrcStatus::HandshakeTimeout;
}

MrcStatus MrcMemoryTestStep(MrcHostRecord &Host) {
  if (!TestWanted(Host)) {
    return MrcStatus::Success;
  }
  McRegWrite32(Host, McInitControl::Offset,
               static_cast<UINT32>(McRegRead32(Host, McInitControl::Offset) | McInitControl::Bit3.Mask()));
  constexpr UINT8 ZeroLane[1] = {0}, ZeroIndex[1] = {0};
  CpgcBuildVictimAggressorPattern(Host, ZeroLane, ZeroIndex, 1, 0);
  MrcLatencyControlGuard LatencyControl(Host);
  for (const UINT8 Channel : PresentChannels(Host)) {
    McRegWrite64(Host, CpgcChannelControl::For(Channel), TestChannelControl);
    McRegWrite32(Host, CpgcLoopCounts::For(Channel), TestLoopCounts);
    McRegWrite32(Host, ChannelMisc3C::For(Channel),
                 static_cast<UINT32>(LatencyControl.Saved(Channel)) | ExtraLatencyControl);
  }

  MrcStatus Status = MrcStatus::Success;
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel && Status == MrcStatus::Success; ++Rank) {
    if ((Host.Output.RankMask & (1u << Rank)) == 0) {
      continue;
    }
    const UINT8 ChannelMask = MrcSelectRankOnChannels(Host, static_cast<UINT8>(1u << Rank));
    for (const UINT8 Channel : PresentChannels(Host, ChannelMask)) {
      const MrcDimmOutput &Dimm = Host.Output.Channels[Channel].Dimms[Rank >> 1];
      CpgcProgramAddressRange(Host, Channel, CpgcDimmAddressSet(Dimm));
      McRegWrite32(Host, CpgcSubSequence::For(Channel),
                   ((MrcHighestSetBit(Dimm.Columns / 8u) - 1) & 0x7F) | TestWriteEntry);
      McRegWrite32(Host, CpgcLoopPower::For(Channel),
                   static_cast<UINT32>(Dimm.BanksPerGroup * Dimm.BankGroups) * Dimm.Rows);
    }
    Status = MrcRunCpgcAndWait(Host, ChannelMask);
  }
  if (Host.Output.TestRequest != KeepEngineRequest) {
    IdleEngine(Host);
  }
  if (Status != MrcStatus::Success) {
    Target(MrcServices(Host).Platform.PostCode)(&Host, MemoryTestFailed);
  }
  return Status;
}

MrcStatus MrcMemoryClearStep(MrcHostRecord &Host) {
  if (!ClearGeometryOk(Host)) {
    Host.Output.MemoryClearFailed = 1;
    return MrcStatus::Success;
  }
  CpgcAddressSet Set                       = {};
  BOOLEAN        FirstTime                 = TRUE;
  const bool     Ecc                       = Host.Output.EccEnabled != 0;
  UINT32         DimmMaps[MrcChannelCount] = {};
  if (Ecc) {
    // The clear writes the check bits too, so the controller must not check them while it does.
    for (const UINT8 Channel : PresentChannels(Host)) {
      DimmMaps[Channel] = McRegRead32(Host, DimmMap::For(Channel));
      McRegWrite32(Host, DimmMap::For(Channel), static_cast<UINT32>(DimmMaps[Channel] & ~DimmMap::Ecc.Mask()));
    }
  }
  MrcStatus Status = MrcStatus::Success;
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel && Status == MrcStatus::Success; Rank += 2) {
    if ((Host.Output.RankMask & (1u << Rank)) == 0) {
      continue;
    }
    CpgcConfigureFromProfile(Host, Set, Rank, &FirstTime);
    const UINT8 ChannelMask = MrcSelectRankOnChannels(Host, static_cast<UINT8>(1u << Rank));
    Status                  = MrcRunCpgcAndWait(Host, ChannelMask);
  }
  if (Ecc) {
    for (const UINT8 Channel : PresentChannels(Host)) {
      McRegWrite32(Host, DimmMap::For(Channel), DimmMaps[Channel]);
    }
  }
  MrcStall(Host, ClearSettleTicks);
  IdleEngine(Host);
  if (Status != MrcStatus::Success) {
    Host.Output.MemoryClearFailed = 1;
  }
  return MrcStatus::Success;
}

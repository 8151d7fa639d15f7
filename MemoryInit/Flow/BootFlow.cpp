// Which flow this boot takes: the saved-data checks, the PCH's reset state and the flow table; and the engine's
// share of memory.
#include "../Include/McAccess.h"
#include "../Include/MemoryInitFlow.h"
#include "../Include/MrcMath.h"
#include "../Include/MrcWait.h"
#include "../Include/Registers/Platform.h"

bool MrcSavedDataIntact(const UINT8 *Data) {
  if (Data == nullptr) {
    return false;
  }
  MrcSavedDataFrame Frame;
  Frame.Size = ReadUnaligned32(reinterpret_cast<const UINT32 *>(Data));
  Frame.Crc  = ReadUnaligned32(reinterpret_cast<const UINT32 *>(Data + sizeof(UINT32)));
  // The size word lies outside the CRC: only the one size this code writes is taken, so a damaged word cannot
  // make the copy longer or shorter than the region.
  return Frame.Size == MrcSavedDataSize &&
         MrcCrc32(Data + sizeof(Frame), MrcSavedDataSize - sizeof(Frame)) == Frame.Crc;
}

bool MrcSavedDataChanged(MrcHostRecord &Host, const MemoryConfig &Policy, MrcBootFlow Flow) {
  MrcVersion Version;
  MrcReadVersion(Host, &Version);
  const MrcVersion Saved = Host.Save.Version;
  if (Saved.Major != Version.Major || Saved.Minor != Version.Minor || Saved.Revision != Version.Revision ||
      Saved.Build != Version.Build) {
    return true;
  }
  if (Host.Save.CpuId != Host.Input.CpuId || Host.Save.SteppingCode != Host.Input.SteppingCode) {
    return true;
  }
  return Flow != MrcBootFlow::S3 && MrcCrc32(&Policy, MemoryConfigCopySize) != Host.Save.PolicyCrc;
}

bool MrcDetectWarmReset(MrcHostRecord &Host) {
  const UINT32 State = MrcPciRead32Cf8(Host, PchPmResetState::Bus, PchPmResetState::Device, PchPmResetState::Function,
                                       PchPmResetState::Offset);
  return PchPmResetState::WarmReset.IsSet(State) && PchPmResetState::DramKept.IsSet(State);
}

MrcBootFlow MrcChooseBootFlow(const MrcFlowFacts &Facts) {
  switch (Facts.Detected) {
    case MrcBootFlow::Warm:
    case MrcBootFlow::S3:
      if (!Facts.SavedValid || Facts.SavedChanged) {
        return MrcBootFlow::Cold;
      }
      if (Facts.Detected == MrcBootFlow::Warm && Facts.WarmFast) {
        return MrcBootFlow::Fast;
      }
      if (Facts.FlashUpdate || Facts.Detected == MrcBootFlow::S3) {
        return Facts.Detected;
      }
      if (Facts.McInitDoneMark) {
        return MrcBootFlow::Warm;
      }
      return Facts.FastAllowed ? MrcBootFlow::Fast : MrcBootFlow::Cold;
    case MrcBootFlow::Cold:
    default:
      return Facts.SavedValid && Facts.FastAllowed && !Facts.McInitDoneMark && !Facts.SavedChanged ? MrcBootFlow::Fast
                                                                                                   : MrcBootFlow::Cold;
  }
}

UINT32 MrcReadMeMemorySize(MrcHostRecord &Host) {
  constexpr UINT32 Polls    = 5000;
  const auto      &Services = MrcServices(Host).Platform;
  auto             Read     = [&](UINT32 Register) {
    const UINT32 Offset =
        Target(Services.GetPciExpressOffset)(HeciDevice::Bus, HeciDevice::Device, HeciDevice::Function, Register);
    return Target(Services.MmioRead32)(Host.Input.PciExpressBase + Offset);
  };
  UINT32       Request = Read(HeciMemoryRequest::Offset);
  const UINT32 Status  = Read(HeciFirmwareStatus::Offset);
  // An absent device reads all ones; that is no engine, not 127 MB of engine memory.
  if (Request == 0xFFFFFFFF || HeciFirmwareStatus::State.Get(Status) == HeciFirmwareStatus::NoMemoryState) {
    return 0;
  }
  for (UINT32 Poll = 0; !HeciMemoryRequest::Valid.IsSet(Request); ++Poll) {
    if (Poll == Polls) {
      return 0;
    }
    MrcStall(Host, MrcHpetTicksPerMs);
    Request = Read(HeciMemoryRequest::Offset);
  }
  return HeciMemoryRequest::SizeMb.Get(Request);
}

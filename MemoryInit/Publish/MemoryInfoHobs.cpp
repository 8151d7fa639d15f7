// The two information HOBs: what later modules learn about the memory, and the summary in front of the debug log.
#include "../Include/MemoryPublish.h"
#include "../Include/MrcMath.h"
#include <Guid/MemoryInfoHob.h>
#include <Guid/MrcDebugHob.h>

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/HobLib.h>
}

namespace {

constexpr EFI_GUID InfoHobGuid = MEMORY_INFO_HOB_GUID;

/// The module part number inside an identity block. Where it starts depends on the SPD layout the block came from.
VOID CopyPartNumber(const MrcDimmIdentity &Identity, UINT8 (&PartNumber)[20]) {
  UINT8 Block[sizeof(MrcDimmIdentity)];
  CopyMem(Block, &Identity, sizeof(Block));
  ZeroMem(PartNumber, sizeof(PartNumber));
  const bool ShortLayout = Identity.SpdDramType == 0x0B || Identity.SpdDramType == 0xF1;
  if (ShortLayout) {
    CopyMem(PartNumber, Block + 14, 18);
  } else {
    CopyMem(PartNumber, Block + 12, 20);
  }
}

} // namespace

VOID MrcBuildMemoryInfoHob(MrcHostRecord &Host) {
  constexpr UINTN DataSize = sizeof(MemoryInfoHob) - sizeof(EFI_HOB_GUID_TYPE);
  auto           *Data     = static_cast<UINT8 *>(BuildGuidHob(&InfoHobGuid, DataSize));
  if (Data == nullptr) {
    return;
  }
  // The layout counts from the HOB's start; the HOB library hands out its data, which starts zeroed.
  ZeroMem(Data, DataSize);
  auto       *Hob          = reinterpret_cast<MemoryInfoHob *>(Data - sizeof(EFI_HOB_GUID_TYPE));
  const auto &Out          = Host.Output;
  const auto &Save         = Host.Save;
  Hob->Revision            = 1;
  Hob->DramType            = static_cast<UINT8>(Out.DramType);
  Hob->DataRate            = Out.DataRate;
  Hob->ErrorCorrection     = Out.EccEnabled != 0 ? MemoryErrorCorrection::SingleBitEcc : MemoryErrorCorrection::None;
  const MrcVersion Version = Out.Version;
  Hob->Version[0]          = Version.Major;
  Hob->Version[1]          = Version.Minor;
  Hob->Version[2]          = Version.Revision;
  Hob->Version[3]          = Version.Build;
  Hob->MaxDataRate         = Out.MaxDataRate;
  Hob->EccEnabled          = Out.EccEnabled;
  Hob->Profile             = static_cast<UINT8>(Host.Input.Policy.Profile);
  Hob->TotalMemoryMb       = Out.TotalMemoryMb;
  Hob->XmpTck[0]           = Out.XmpTck[0];
  Hob->XmpTck[1]           = Out.XmpTck[1];
  Hob->XmpProfilesUsable   = Save.XmpProfilesUsable;
  Hob->DdrRatio            = Save.DdrRatio;
  Hob->ReferenceClock      = static_cast<UINT8>(Save.ReferenceClock);
  for (UINT32 Profile = 0; Profile < MrcProfileCount; ++Profile) {
    Hob->VddMv[Profile] = Out.VddMv[Profile];
  }
  Hob->ControllerState    = static_cast<UINT8>(Save.ControllerState);
  Hob->HostBridgeDeviceId = Out.Controller.HostBridgeDeviceId;
  Hob->HostBridgeRevision = Out.Controller.HostBridgeRevision;
  Hob->ChannelCount       = Save.PopulatedChannels;
  for (UINT32 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcSavedChannel &Saved = Save.Channels[Channel];
    MemoryInfoChannel     &Info  = Hob->Channels[Channel];
    Info.State                   = static_cast<UINT8>(Saved.State);
    Info.Index                   = static_cast<UINT8>(Channel);
    Info.DimmCount               = static_cast<UINT8>(Saved.DimmCount);
    for (UINT32 Profile = 0; Profile < MrcProfileCount; ++Profile) {
      Info.Timings[Profile] = Saved.Timings[Profile];
    }
    for (UINT32 Slot = 0; Slot < MrcDimmsPerChannel; ++Slot) {
      const MrcDimmOutput &Dimm = Out.Channels[Channel].Dimms[Slot];
      MemoryInfoDimm      &Into = Info.Dimms[Slot];
      Into.State                = static_cast<UINT8>(Dimm.State);
      Into.Index                = static_cast<UINT8>(Slot);
      Into.SizeMb               = Dimm.SizeMb;
      if (Dimm.State != MrcRecordState::Present || Dimm.SizeMb == 0) {
        continue;
      }
      const MrcDimmIdentity Identity = Saved.Identity[Slot];
      Into.ManufacturerId            = static_cast<UINT16>(Identity.Module[1] << 8 | Identity.Module[0]);
      UINT8 PartNumber[20];
      CopyPartNumber(Identity, PartNumber);
      CopyMem(Into.PartNumber, PartNumber, sizeof(PartNumber));
      Into.RankCount     = Dimm.Ranks;
      Into.SpdDramType   = Identity.SpdDramType;
      Into.SpdModuleType = Identity.SpdModuleType;
      Into.SpdBusWidth   = Identity.BusWidth;
      CopyMem(Into.ModuleIdentity, Identity.Module, sizeof(Into.ModuleIdentity));
      Hob->DataWidth = static_cast<UINT16>(8u << (Identity.BusWidth & 7));
    }
  }
}

VOID MrcFillDebugHob(MrcHostRecord &Host, UINT8 *Data, UINT32 Size) {
  if (Data == nullptr || Size < sizeof(MrcDebugSummary)) {
    return;
  }
  MrcDebugSummary Summary{};
  Summary.Revision            = 2;
  Summary.BootFlow            = static_cast<UINT32>(Host.Input.BootFlow);
  Summary.TsegSizeMb          = Host.Input.TsegMb;
  Summary.TsegBaseMb          = Host.Output.TsegBase;
  Summary.SecurityRangeSizeMb = Host.Input.SecurityRangeMb;
  Summary.SecurityRangeBaseMb = Host.Output.SecurityRangeBase;
  Summary.GttBaseMb           = Host.Output.GttBase;
  Summary.LowMmioSizeMb       = Host.Input.LowMmioMb;
  Summary.PciExpressBase      = Host.Input.PciExpressBase;
  CopyMem(Data, &Summary, sizeof(Summary));
  ZeroMem(Data + sizeof(Summary), Size - sizeof(Summary));
}

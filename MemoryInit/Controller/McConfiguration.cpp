// The controller's configuration step. Written so far: the controller record, the write-latency limit of two-DIMM
// channels and the DDR clock; the DDR-I/O, timing, refresh, scheduler and decoder programming that follows it in
// the same step is not written yet (the step says so in the log).
#include "../Include/McAccess.h"
#include "../Include/MrcClock.h"
#include "../Include/Registers/HostBridge.h"
#include "../Include/Sequencer.h"
#include "../Include/TaskSteps.h"

extern "C" {
#include <Library/DebugLib.h>
}

MrcStatus MrcMcConfiguration(MrcHostRecord &Host) {
  const auto &Services = MrcServices(Host).Platform;
  auto        Read     = [&](UINT32 Register) {
    return Target(Services.MmioRead32)(
        Host.Input.PciExpressBase +
        Target(Services.GetPciExpressOffset)(HostBridge::Bus, HostBridge::Device, HostBridge::Function, Register));
  };
  Host.Output.Controller.HostBridgeDeviceId = static_cast<UINT16>(HbDeviceId::DeviceId.Get(Read(HbDeviceId::Offset)));
  Host.Output.Controller.HostBridgeRevision = static_cast<UINT8>(Read(HbRevision::Offset));

  const UINT32 Profile = static_cast<UINT32>(Host.Input.Policy.Profile);
  for (auto &Channel : Host.Output.Channels) {
    if (Channel.State != MrcRecordState::Present || Channel.DimmCount != 2) {
      continue;
    }
    MrcTimingSet Timing = Channel.Timings[Profile];
    if (Timing.Cl > Timing.Cwl + 4) {
      Timing.Cwl = static_cast<UINT16>(Timing.Cl - 4);
    }
    Channel.Timings[Profile] = Timing;
  }

  if (MrcShouldSkipTask(Host, MrcTaskId::ProgramDdrRatio) == 0) {
    if (const MrcStatus Status = MrcProgramDdrRatio(Host); Status != MrcStatus::Success) {
      return Status;
    }
  }
  MrcShouldSkipTask(Host, MrcTaskId::AfterDdrRatio);
  Host.Output.UnitIntervalPs = static_cast<UINT16>(Host.Output.TckFs / 2000);
  DEBUG((DEBUG_WARN, "MRC: controller configuration after the DDR clock is not built\n"));
  return MrcStatus::Success;
}

UINT32 EFIAPI MrcNullHook(VOID *) {
  return 0;
}

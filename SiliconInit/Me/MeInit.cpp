// Bringing the engine's PCI functions up before memory, and the HECI PPI.
#include "../Pch/PchLib.h"
#include "Heci.h"

namespace {

constexpr HeciPpi                HeciInstance   = {HeciSendwAck,   HeciReadMsg,     HeciSendMsg,
                                                   HeciInitialize, HeciGetMeStatus, HeciGetMeMode};
constexpr EFI_PEI_PPI_DESCRIPTOR HeciDescriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                                   &gHeciPpiGuid, const_cast<HeciPpi *>(&HeciInstance)};

constexpr UINT32 LowPowerWaitMs = 5000;
constexpr UINT8  D3Hot          = 3;

bool BarValid(UINT32 Bar) {
  return Bar > 15 && Bar != 0xFFFFFFFF;
}

UINT32 BarOf(HeciDevice Device) {
  return PciExpressRead32(HeciFunction(Device).At(HeciConfig::Bar0)) & ~0xFU;
}

bool WaitLowPowerIdle(UINT32 Register) {
  for (UINT32 Wait = 0; Wait < LowPowerWaitMs; Wait++) {
    if (!HeciMmio::LowPowerBusy.IsSet(MmioRead32(Register))) {
      return true;
    }
    MicroSecondDelay(1000);
  }
  return false;
}

/// The PSF register that hides the IDE-redirection or serial-over-LAN function.
UINT32 PsfRegisterOf(MeFunction Device) {
  bool Lp = GetPchSeries() == PchSeries::Lp;
  if (Device == MeFunction::Ider) {
    return Lp ? 0x0C1C : 0x081C;
  }
  return Lp ? 0x0B1C : 0x071C;
}

} // namespace

VOID SetHeciBar(UINT32 Bar, HeciDevice Device) {
  Silicon::PciFunction Function = HeciFunction(Device);
  if (!Function.Present()) {
    return;
  }
  PciExpressWrite16(Function.At(HeciConfig::Command), 0);
  PciExpressWrite32(Function.At(HeciConfig::Bar0), Bar | 1);
  PciExpressWrite32(Function.At(HeciConfig::Bar0High), 0);
  PciExpressWrite16(Function.At(HeciConfig::Command), 6);
}

VOID HeciClearLowPowerRequest(HeciDevice Device) {
  Silicon::PciFunction Function = HeciFunction(Device);
  UINT32               Bar      = BarOf(Device);
  if (!Function.Present() || !BarValid(Bar)) {
    return;
  }
  UINT8 Command = PciExpressRead8(Function.At(HeciConfig::Command));
  if (!HeciConfig::MemorySpace.IsSet(Command)) {
    PciExpressOr8(Function.At(HeciConfig::Command), static_cast<UINT8>(HeciConfig::MasterAndMemory.Mask()));
  }
  UINT32 Register = Bar + HeciMmio::LowPower;
  if (HeciMmio::LowPowerRequest.IsSet(MmioRead32(Register))) {
    WaitLowPowerIdle(Register);
    MmioAnd32(Register, ~static_cast<UINT32>(HeciMmio::LowPowerRequest.Mask()));
    WaitLowPowerIdle(Register);
  }
  PciExpressWrite8(Function.At(HeciConfig::Command), Command);
}

VOID HeciSetLowPowerRequest(HeciDevice Device) {
  Silicon::PciFunction Function = HeciFunction(Device);
  if (!Function.Present() || PciExpressRead8(Function.At(HeciConfig::InterruptDelivery)) != 0) {
    return;
  }
  PciExpressOr8(Function.At(HeciConfig::Command), static_cast<UINT8>(HeciConfig::MasterAndMemory.Mask()));
  UINT32 Bar = BarOf(Device);
  if (BarValid(Bar)) {
    MmioOr32(Bar + HeciMmio::LowPower, static_cast<UINT32>(HeciMmio::LowPowerRequest.Mask()));
  }
  PciExpressAnd8(Function.At(HeciConfig::Command), static_cast<UINT8>(~HeciConfig::MasterAndMemory.Mask()));
}

VOID MeDeviceControl(MeFunction Device, BOOLEAN Enable) {
  switch (Device) {
    case MeFunction::Heci1:
    case MeFunction::Heci2:
    case MeFunction::Heci3: {
      HeciDevice Heci   = Device == MeFunction::Heci1   ? HeciDevice::Heci1
                          : Device == MeFunction::Heci2 ? HeciDevice::Heci2
                                                        : HeciDevice::Heci3;
      UINT32     Number = static_cast<UINT32>(Device) + 1;
      if (Enable) {
        PsfEnableHeciFunction(Number);
        HeciClearLowPowerRequest(Heci);
      } else {
        HeciSetLowPowerRequest(Heci);
        PsfDisableHeciFunction(Number);
      }
      break;
    }
    case MeFunction::Ider:
    case MeFunction::Sol: {
      UINT32 Register = PsfRegisterOf(Device);
      if (Enable) {
        PchPcrAndThenOr32(PchPid::Psf1, Register, ~(1U << 8), 0);
      } else {
        Silicon::PciFunction Function = Device == MeFunction::Ider ? MeIderFunction : MeSolFunction;
        PciExpressWrite8(Function.At(HeciConfig::PowerControl), D3Hot);
        PsfDisableFunctionAt(PchPid::Psf1, Register);
      }
      break;
    }
  }
}

EFI_STATUS MeDeviceInitPreMem() {
  MePreMemConfig *Config = GetMePreMemConfig();
  if (Config == nullptr) {
    return EFI_NOT_FOUND;
  }
  SetHeciBar(Config->Heci1BarAddress, HeciDevice::Heci1);
  SetHeciBar(Config->Heci2BarAddress, HeciDevice::Heci2);
  SetHeciBar(Config->Heci3BarAddress, HeciDevice::Heci3);
  MeDeviceControl(MeFunction::Heci1, TRUE);
  MeDeviceControl(MeFunction::Heci2, MePreMemConfig::Heci2Enabled.IsSet(Config->Options));
  MeDeviceControl(MeFunction::Heci3, TRUE);
  MeDeviceControl(MeFunction::Sol, MePreMemConfig::SolEnabled.IsSet(Config->Options));
  MeDeviceControl(MeFunction::Ider, MePreMemConfig::IderEnabled.IsSet(Config->Options));
  return EFI_SUCCESS;
}

EFI_STATUS MeInstallHeciPpi() {
  Silicon::PostCode(0xE03);
  UINT32 Id      = PciExpressRead32(HeciFunction(HeciDevice::Heci1).At(0));
  UINT32 Status1 = PciExpressRead32(HeciFunction(HeciDevice::Heci1).At(HeciConfig::FirmwareStatus1));
  if (Id == 0 || Id == 0xFFFFFFFF ||
      (MeStatus1::Disabled.IsSet(Status1) && GetMeFirmwareType() != MeFirmwareType::Server)) {
    Silicon::PostCode(0xE83);
    return EFI_DEVICE_ERROR;
  }
  HeciInitialize(static_cast<UINT32>(HeciDevice::Heci1));
  EFI_STATUS Status = PeiServicesInstallPpi(&HeciDescriptor);
  Silicon::PostCode(EFI_ERROR(Status) ? 0xEA3 : 0xE23);
  return Status;
}

// The PCH set-up that follows the platform's policy: bases, watchdog, high-speed I/O, root ports, debug
// interface, trace hub, SMBus, HPET and the port 80 decode.
//
// A block that the policy lacks skips the steps that need it; the post codes are shown all the same.
#include <ConfigBlockLookup.h>
#include <Guid/PchPreMemConfig.h>

#include "PchPreMem.h"

namespace {

/// The trace hub's MMIO window while it is set up, and its control register.
constexpr UINT32 TraceHubTemporaryBar = 0xFE100000;
constexpr UINT32 TraceHubControl      = 0xFE102000;
constexpr UINT32 TraceHubEnabledMark  = 0x80000000;

VOID DisableRootPortsOffInPolicy(const PchPciePreMemConfig *Pcie) {
  if (Pcie == nullptr) {
    return;
  }
  UINT32 Ports = GetPchMaxPciePortNum();
  for (UINT32 Port = 0; Port < Ports; Port++) {
    if ((Pcie->RootPortEnabledMask & (1U << Port)) == 0) {
      PsfDisableRootPort(Port);
    }
  }
}

VOID DisableRunningWatchdog(const PchWdtPreMemConfig *Wdt) {
  if (Wdt == nullptr || !PchWdtPreMemConfig::DisableRunningWatchdog.IsSet(Wdt->Options) || !WdtIsEnabled()) {
    return;
  }
  WdtDisable();
  UINT16 Port = WdtGetRegister();
  IoWrite32(Port, 0x03000000);
  IoWrite32(Port, 0x00001000);
}

} // namespace

EFI_STATUS PchPreMemInitOnPolicy(ConfigBlockTable *Policy) {
  Silicon::PostCode(0xB48);
  auto *General = FindConfigBlock<PchGeneralPreMemConfig>(Policy, gPchGeneralPreMemConfigGuid);
  auto *Wdt     = FindConfigBlock<PchWdtPreMemConfig>(Policy, gPchWdtPreMemConfigGuid);
  (VOID) FindConfigBlock<PchPreMemConfigC>(Policy, gPchPreMemConfigCGuid);
  auto *Pcie = FindConfigBlock<PchPciePreMemConfig>(Policy, gPchPciePreMemConfigGuid);

  if (General != nullptr) {
    PchAcpiBaseSet(General->AcpiBase);
  }
  PciExpressOr8(PchPmc.At(Pmc::GeneralPmConfigB2), static_cast<UINT8>(Pmc::GeneralPmConfigB2Bit1.Mask()));
  PchPwrmBaseSet();
  DisableRunningWatchdog(Wdt);

  Silicon::PostCode(0xB49);
  if (PchChipsetInitVersionCheck() == EFI_SUCCESS) {
    HsioApplyModPhyTable();
    HsioApplyLaneTuning(Policy);
    HsioProgramE9Table(Policy);
  }
  DisableRootPortsOffInPolicy(Pcie);

  Silicon::PostCode(0xB4A);
  PchDebugInterfaceInit(Policy);
  Silicon::PostCode(0xB4D);
  PchTraceHubInit();
  Silicon::PostCode(0xB15);
  SmbusInstallPpi(Policy);

  for (UINT32 Controller = 0; Controller < GetPchMaxPcieControllerNum(); Controller++) {
    UINT32 Config = 0;
    if (!EFI_ERROR(GetPchPcieControllerConfig(Controller, &Config))) {
      PsfConfigureRootPortController(Controller, Config);
    }
  }

  if (General != nullptr) {
    UINT8 Option = PchGeneralPreMemConfig::DmiLpcOption.IsSet(General->Options) ? 1 : 0;
    PchPcrAndThenOr8(PchPid::Dmi, DmiPcr::LpcOptions, static_cast<UINT8>(~DmiPcr::LpcOptionBit3.Mask()),
                     static_cast<UINT8>(DmiPcr::LpcOptionBit3.Of(Option)));
  }
  PchPcrAndThenOr32(PchPid::Fia, 0x20, ~0U, 1U << 31);

  Silicon::PostCode(0xB52);
  PchHpetInit(Policy);
  PchPort80DecodeInit(Policy);
  Silicon::PostCode(0xB55);
  return EFI_SUCCESS;
}

VOID PchSetS5SleepTypeIfNotWake() {
  UINT16 AcpiBase = 0;
  if (EFI_ERROR(PchAcpiBaseGet(&AcpiBase)) || AcpiBase == 0) {
    return;
  }
  if (AcpiIo::WakeStatus.IsSet(IoRead16(AcpiBase + AcpiIo::Pm1Status))) {
    return;
  }
  UINT16 Control = IoRead16(AcpiBase + AcpiIo::Pm1Control);
  IoWrite16(AcpiBase + AcpiIo::Pm1Control,
            static_cast<UINT16>(AcpiIo::SleepType.Set(Control, static_cast<UINT32>(SleepType::S5))));
}

VOID PchDebugInterfaceInit(ConfigBlockTable *Policy) {
  auto *Debug   = FindConfigBlock<PchDebugPreMemConfig>(Policy, gPchDebugPreMemConfigGuid);
  bool  Enabled = Debug != nullptr && PchDebugPreMemConfig::DebugInterfaceEnabled.IsSet(Debug->Options);

  PchPcrAndThenOr32(PchPid::DebugInterface, 0x30, ~0x7U, 1U << 5);
  PchPcrAndThenOr32(PchPid::DebugInterface, 0x8, ~(0xFU << 16), 0);
  UINT32 Control = 0;
  if (Enabled) {
    Silicon::PostCode(0xB4C);
    PchPcrAndThenOr32(PchPid::DebugInterface, 0x4, ~0U, 1U << 4);
  } else {
    PchPcrRead(PchPid::DebugInterface, 0x4, 4, &Control);
    PchPcrAndThenOr32(PchPid::DebugInterface, 0x4, ~(1U << 4), 0);
  }
  PchPcrAndThenOr32(PchPid::DebugInterface, 0x4, ~0U, 1);
  if (Enabled || (Control & ((1U << 9) | (1U << 10))) != 0) {
    MmioWrite32(PchPwrmBaseAddress + Pwrm::TraceHubControl, TraceHubEnabledMark);
  }
}

VOID PchTraceHubInit() {
  if (!PchTraceHub.Present()) {
    return;
  }
  UINT32 Mark = PchPwrmBaseAddress + Pwrm::TraceHubControl;
  if (PciCommand::MemorySpace.IsSet(PciExpressRead16(PchTraceHub.At(PciCommandRegister)))) {
    MmioOr32(TraceHubControl, 1);
    if ((MmioRead32(Mark) & TraceHubEnabledMark) == 0) {
      Silicon::PostCode(0xB51);
      MmioWrite32(Mark, TraceHubEnabledMark);
    }
    return;
  }
  PciExpressWrite32(PchTraceHub.At(PciBar0Register), TraceHubTemporaryBar);
  PciExpressWrite32(PchTraceHub.At(PciBar1Register), 0);
  PciExpressOr16(PchTraceHub.At(PciCommandRegister), static_cast<UINT16>(PciCommand::MemorySpace.Mask()));
  MmioOr32(TraceHubControl, 1);
  PciExpressWrite8(PchTraceHub.At(PciCommandRegister), 0);
  PciExpressWrite32(PchTraceHub.At(PciBar0Register), 0);
  PchPcrAndThenOr32(PchPid::Psf3, 0x338, ~0U, 1);
  PsfDisableFunctionAt(PchPid::Psf3, 0x31C);
  if ((MmioRead32(Mark) & TraceHubEnabledMark) == 0) {
    Silicon::PostCode(0xB50);
    MmioOr32(Mark, TraceHubEnabledMark | 1);
  }
}

VOID PchHpetInit(ConfigBlockTable *Policy) {
  auto *Hpet = FindConfigBlock<PchHpetPreMemConfig>(Policy, gPchHpetPreMemConfigGuid);
  if (Hpet == nullptr) {
    return;
  }
  if (PchHpetPreMemConfig::ProgramRequesterId.IsSet(Hpet->Control)) {
    UINT32 Bus      = PchHpetPreMemConfig::Bus.Get(Hpet->Control);
    UINT32 Device   = PchHpetPreMemConfig::Device.Get(Hpet->Control);
    UINT32 Function = PchHpetPreMemConfig::Function.Get(Hpet->Control);
    PciExpressWrite16(PchP2sb.At(P2sb::HpetRequesterId), static_cast<UINT16>(Bus << 8 | Device << 3 | Function));
  }
  UINT32 Base   = Hpet->Base != 0 ? Hpet->Base : 0xFED00000;
  UINT8  Config = PciExpressRead8(PchP2sb.At(P2sb::HpetConfig));
  Config = static_cast<UINT8>(P2sb::HpetAddressSelect.Set(Config, (Base >> 12) & 3) | P2sb::HpetDecodeEnable.Mask());
  PciExpressWrite8(PchP2sb.At(P2sb::HpetConfig), Config);
  (VOID) PciExpressRead8(PchP2sb.At(P2sb::HpetConfig));
  if (PchHpetPreMemConfig::Enable.IsSet(Hpet->Control)) {
    MmioOr32(Base + 0x10, 1);
  }
  BuildMmioHobs(Base, SIZE_4KB);
}

VOID PchPort80DecodeInit(ConfigBlockTable *Policy) {
  auto *Port80 = FindConfigBlock<PchPort80PreMemConfig>(Policy, gPchPort80PreMemConfigGuid);
  if (Port80 == nullptr || PchPort80PreMemConfig::KeepLpcDecode.IsSet(Port80->Options)) {
    return;
  }
  PchLpcGenIoRange Ranges[LpcGenericIoRange::Count];
  PchLpcGenIoRangeGet(&Ranges);
  for (UINT32 Index = 0; Index < LpcGenericIoRange::Count; Index++) {
    if (Ranges[Index].BaseAddress() == 0x80 && Ranges[Index].Size() == 0x10) {
      PchLpcGenIoRangeClear(Index);
      return;
    }
  }
}

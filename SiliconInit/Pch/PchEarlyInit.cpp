// The PCH set-up that runs at module entry, before the platform has published a policy.
#include <Ppi/PchResetCallback.h>
#include <Ppi/Spi.h>

#include "PchPreMem.h"

namespace {

constexpr PchResetCallbackPpi ResetCallbackInstance = {PchResetCallback};
constexpr WdtPpi              WdtInstance           = {WdtReloadAndStart,  WdtCheckStatus, WdtDisable,
                                                       WdtAllowKnownReset, WdtIsRequired,  WdtIsEnabled};

constexpr UINTN InstallFlags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;

constexpr EFI_PEI_PPI_DESCRIPTOR ResetCallbackDescriptor = {InstallFlags, &gPchResetCallbackPpiGuid,
                                                            const_cast<PchResetCallbackPpi *>(&ResetCallbackInstance)};
constexpr EFI_PEI_PPI_DESCRIPTOR WdtDescriptor = {InstallFlags, &gWdtPpiGuid, const_cast<WdtPpi *>(&WdtInstance)};

constexpr UINT64 MmioResourceAttributes =
    EFI_RESOURCE_ATTRIBUTE_PRESENT | EFI_RESOURCE_ATTRIBUTE_INITIALIZED | EFI_RESOURCE_ATTRIBUTE_UNCACHEABLE;
static_assert(MmioResourceAttributes == 0x403);

/// The RTC's index and data ports in the upper bank, used when the RTC lost power.
constexpr UINT16 RtcIndexPort = 0x74;
constexpr UINT16 RtcDataPort  = 0x75;
constexpr UINT8  RtcRegisterA = 0x0A;
constexpr UINT8  RtcRegisterB = 0x0B;

UINT8 RtcRead(UINT8 Register) {
  IoWrite8(RtcIndexPort, Register);
  return IoRead8(RtcDataPort);
}

VOID RtcWrite(UINT8 Register, UINT8 Value) {
  IoWrite8(RtcIndexPort, Register);
  IoWrite8(RtcDataPort, Value);
}

/// After an RTC power failure: divider chain reset, update inhibit, then running again with updates on.
VOID RtcRecoverFromPowerFailure() {
  RtcWrite(RtcRegisterA, static_cast<UINT8>((RtcRead(RtcRegisterA) & 0xEF) | 0x60));
  RtcWrite(RtcRegisterB, static_cast<UINT8>(RtcRead(RtcRegisterB) | 0x80));
  RtcWrite(RtcRegisterA, static_cast<UINT8>((RtcRead(RtcRegisterA) & 0xAF) | 0x20));
  RtcWrite(RtcRegisterB, static_cast<UINT8>(RtcRead(RtcRegisterB) & 0x7F));
}

} // namespace

VOID BuildMmioHobs(EFI_PHYSICAL_ADDRESS Base, UINT64 Length) {
  BuildResourceDescriptorHob(EFI_RESOURCE_MEMORY_MAPPED_IO, MmioResourceAttributes, Base, Length);
  BuildMemoryAllocationHob(Base, Length, EfiMemoryMappedIO);
}

EFI_STATUS PchInstallEarlyPpis() {
  BuildMmioHobs(PchPcrBase, PchPcrSize);
  WdtStartUp();

  PeiServicesInstallPpi(&ResetCallbackDescriptor);
  PeiServicesInstallPpi(&WdtDescriptor);
  EFI_STATUS Status = InstallPchResetPpis();

  PciExpressWrite32(PchSpi.At(PciBar0Register), PchSpiBaseAddress);
  PciExpressOr16(PchSpi.At(PciCommandRegister), static_cast<UINT16>(PciCommand::MemorySpace.Mask()));
  SpiInstallPpi();

  PchPreMemEarlyInit();
  return Status;
}

VOID PchPreMemEarlyInit() {
  Silicon::PostCode(0xB00);
  (VOID) IsPchSupported();
  if (PciExpressRead32(PchP2sb.At(P2sb::SidebandBar)) < 0x1000000) {
    PciExpressWrite32(PchP2sb.At(P2sb::SidebandBar), PchPcrBase);
    PciExpressOr16(PchP2sb.At(PciCommandRegister), static_cast<UINT16>(PciCommand::MemorySpace.Mask()));
  }
  UINT32 PwrmBase = 0;
  if (EFI_ERROR(PchPwrmBaseGet(&PwrmBase))) {
    PwrmBase = 0;
  }
  Silicon::PostCode(0xB02);
  PchEarlyDeviceInit(PwrmBase);
  Silicon::PostCode(0xB7F);
}

VOID PchSataPortsEarlyInit() {
  if (!PchSata.Present()) {
    return;
  }
  constexpr UINT32 PortIndex = 0xFC0;
  constexpr UINT32 Control   = 0x300;
  constexpr UINT32 Access    = 0x304;
  for (UINT8 Port = 0; Port < 3; Port++) {
    PciExpressWrite8(PchSata.At(PortIndex), Port);
    PciExpressOr32(PchSata.At(Access), 1U << 31);
    PciExpressOr32(PchSata.At(Control), 1);
    UINT32 Present = PciExpressRead32(PchSata.At(Control)) & 1;
    PciExpressOr32(PchSata.At(PortIndex), Present << (16 + Port));
    PciExpressAnd32(PchSata.At(Control), ~1U);
    PciExpressAnd32(PchSata.At(Access), ~(1U << 31));
  }
}

VOID PchEarlyDeviceInit(UINT32 PwrmBase) {
  PsfSetRootPortDestinationIds();
  PchSataPortsEarlyInit();
  ItssEnableMasterMessage();

  PchPcrAndThenOr8(PchPid::Dmi, DmiPcr::EarlyControl, 0xFF, 0x03);
  PchPcrAndThenOr32(PchPid::Dmi, DmiPcr::EarlyControl2, ~1U, 0);

  for (UINT32 Register = P2sb::IoApicRequesterIds; Register <= 0x90; Register += 4) {
    PciExpressWrite32(PchP2sb.At(Register), 0);
  }
  PciExpressWrite32(PchP2sb.At(0x94), 0xF000);
  PciExpressWrite32(PchP2sb.At(0x98), 0x10);
  PciExpressWrite32(PchP2sb.At(0x9C), 0);
  PciExpressOr8(PchP2sb.At(P2sb::LockControl), 1);

  if (Pmc::RtcPowerFailed.IsSet(PciExpressRead8(PchPmc.At(Pmc::GeneralPmConfigB)))) {
    RtcRecoverFromPowerFailure();
  }
  if (PwrmBase != 0) {
    MmioWrite32(PwrmBase + Pwrm::EarlyControl, 0x10);
  }
  PciExpressAnd32(PchPmc.At(Pmc::ExtendedTestReset3), ~static_cast<UINT32>(Pmc::Cf9GlobalResetEnable.Mask()));

  // Port 0x80 to 0x8F go to LPC, where the post-code display listens.
  PchLpcGenIoRangeSet(0x80, 0x10);
  PchEarlyRootPortInit(PwrmBase);

  if (GetPchSeries() == PchSeries::Lp) {
    PchPcrAndThenOr8(PchPid::Psf1, 0x403C, static_cast<UINT8>(~(1U << 5)), 0);
  } else {
    PchPcrAndThenOr8(PchPid::Psf3, 0x4020, static_cast<UINT8>(~(1U << 5)), 0);
  }
}

VOID PchEarlyRootPortInit(UINT32 PwrmBase) {
  UINT32 Fuses = PwrmBase != 0 ? MmioRead32(PwrmBase + Pwrm::FuseDisable) : 0;
  bool   Lp    = GetPchSeries() == PchSeries::Lp;

  // Ports that the controller straps as absent.
  UINT32 Ports       = GetPchMaxPciePortNum();
  UINT32 Controllers = Ports / 4;
  for (UINT32 Port = 0; Port < Ports; Port++) {
    UINT32 Register0 = 0;
    PchPcieControllerReadRegister0(Port / 4, &Register0);
    if ((Register0 >> (16 + Port % 4)) & 1) {
      PsfDisableRootPort(Port);
    }
  }
  // Ports that a wider link of the same controller swallows.
  for (UINT32 Controller = 0; Controller < Controllers; Controller++) {
    UINT32 Config = 0;
    if (EFI_ERROR(GetPchPcieControllerConfig(Controller, &Config))) {
      continue;
    }
    UINT32 First = 4 * Controller;
    switch (Config) {
      case 1:
        PsfDisableRootPort(First + 1);
        break;
      case 2:
        PsfDisableRootPort(First + 1);
        PsfDisableRootPort(First + 3);
        break;
      case 3:
        PsfDisableRootPort(First + 1);
        PsfDisableRootPort(First + 2);
        PsfDisableRootPort(First + 3);
        break;
      default:
        break;
    }
  }

  // Functions fused off.
  if (FuseDisable::Psf2Function19.IsSet(Fuses)) {
    PsfDisableFunctionAt(PchPid::Psf2, Lp ? 0x061C : 0x021C);
  }
  if (FuseDisable::FixedFunction.IsSet(Fuses)) {
    PsfDisableFixedFunction();
  }
  PchPcrAndThenOr32(PchPid::Psf3, 0x0238, ~0U, 1);
  if (FuseDisable::Psf3Group.IsSet(Fuses)) {
    for (UINT32 Index : {7U, 6U, 10U, 9U, 8U}) {
      PsfDisablePsf3Function(Index);
    }
    if (Lp) {
      PsfDisablePsf3Function(5);
      PsfDisablePsf3Function(4);
    }
    for (UINT32 Index : {3U, 2U, 1U, 0U}) {
      PsfDisablePsf3Function(Index);
    }
  }
  if (!Lp) {
    for (UINT8 Fid : {UINT8{0xCA}, UINT8{0xC9}}) {
      UINT8  Response = 0;
      UINT32 Data     = 0x70000;
      PchSbiExecution(PchPid::SerialIo, 0xA0, static_cast<UINT8>(SbiOpcode::PciConfigWrite), Fid, &Data, &Response);
      Data = 3;
      PchSbiExecution(PchPid::SerialIo, 0x84, static_cast<UINT8>(SbiOpcode::PciConfigWrite), Fid, &Data, &Response);
      PchSbiExecution(PchPid::SerialIo, 0x84, static_cast<UINT8>(SbiOpcode::PciConfigRead), Fid, &Data, &Response);
    }
    if (PwrmBase != 0) {
      MmioOr32(PwrmBase + Pwrm::FabricControl, static_cast<UINT32>(Pwrm::FabricClockGate.Mask()));
    }
  } else {
    if (FuseDisable::LpPsf2Functions.IsSet(Fuses)) {
      PsfDisablePsf2Function(2);
      PsfDisablePsf2Function(1);
      PsfDisablePsf2Function(0);
    }
    PsfDisablePsf2Function(3);
    if (FuseDisable::LpPsf1Function2.IsSet(Fuses)) {
      PsfDisableFunctionAt(PchPid::Psf1, 0x031C);
    }
  }
  if (FuseDisable::Psf3Function1.IsSet(Fuses)) {
    PsfDisableFunctionAt(PchPid::Psf3, 0x081C);
  }
  if (FuseDisable::Psf3Function0.IsSet(Fuses)) {
    PsfDisableFunctionAt(Lp ? PchPid::Psf1 : PchPid::Psf3, Lp ? 0x021C : 0x171C);
  }
}

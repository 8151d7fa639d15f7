// The PCH watchdog (TCO timer) and its PPI.
//
// The module keeps no state of its own: an announced reset is told to the hardware by clearing the
// unannounced-reset bit, and every start sets it again.
#include "PchPreMem.h"

UINT16 WdtGetRegister() {
  UINT16 AcpiBase = 0;
  if (EFI_ERROR(PchAcpiBaseGet(&AcpiBase)) || AcpiBase == 0) {
    return 0;
  }
  return static_cast<UINT16>(AcpiBase + AcpiIo::Watchdog);
}

namespace {
UINT32 ReadWdt(UINT16 Port) {
  return Port != 0 ? IoRead32(Port) : 0;
}
} // namespace

EFI_STATUS EFIAPI WdtReloadAndStart(UINT32 TimeoutSeconds) {
  if (TimeoutSeconds == 0 || TimeoutSeconds > WdtControl::Timeout.Largest()) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16 Port = WdtGetRegister();
  if (Port == 0) {
    return EFI_UNSUPPORTED;
  }
  UINT32 Value =
      IoRead32(Port) | static_cast<UINT32>(WdtControl::EnableGroup.Mask() | WdtControl::UnannouncedReset.Mask());
  Value = WdtControl::Timeout.Set(Value, TimeoutSeconds - 1);
  IoWrite32(Port, Value);
  IoWrite32(Port, Value | static_cast<UINT32>(WdtControl::Reload.Mask()));
  return EFI_SUCCESS;
}

UINT8 EFIAPI WdtCheckStatus() {
  return WdtControl::Failure.IsSet(ReadWdt(WdtGetRegister())) ? 1 : 0;
}

UINT8 EFIAPI WdtIsRequired() {
  return WdtControl::Required.IsSet(ReadWdt(WdtGetRegister())) ? 1 : 0;
}

UINT8 EFIAPI WdtIsEnabled() {
  return WdtControl::Enabled.IsSet(ReadWdt(WdtGetRegister())) ? 1 : 0;
}

VOID EFIAPI WdtDisable() {
  UINT16 Port = WdtGetRegister();
  if (Port != 0) {
    IoAnd32(Port, 0xFFBF3FFF);
  }
}

VOID EFIAPI WdtAllowKnownReset() {
  UINT16 Port = WdtGetRegister();
  if (Port != 0) {
    // The watchdog keeps running; only the unannounced-reset mark and the top enable bit go.
    IoAnd32(Port, 0xFFBF7FFF);
  }
}

VOID WdtStartUp() {
  UINT16 Port = WdtGetRegister();
  if (Port == 0) {
    return;
  }
  UINT32 Value = IoRead32(Port);
  if (WdtControl::TimeoutStatus.Get(Value) != 0) {
    // The watchdog expired: keep the failure for later stages to see.
    Value &= ~static_cast<UINT32>(WdtControl::UnannouncedReset.Mask());
    Value |= static_cast<UINT32>(WdtControl::TimeoutStatus.Mask() | WdtControl::Failure.Mask());
  } else if (!WdtControl::UnannouncedReset.IsSet(Value) || GetPchSleepType()) {
    Value &= ~static_cast<UINT32>(WdtControl::Failure.Mask());
    Value |= static_cast<UINT32>(WdtControl::TimeoutStatus.Mask());
  } else {
    // A reset that nobody announced, and not a wake: let the watchdog reset the platform properly.
    WdtReloadAndStart(1);
    Silicon::DeadLoop();
  }
  IoWrite32(Port, Value);
  (VOID) IoRead32(Port);
}

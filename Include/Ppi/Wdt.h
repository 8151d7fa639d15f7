// The PCH watchdog, for the modules that run before the operating system takes it over.
#pragma once

#include <Cpp/Edk2Base.h>

extern "C" {
extern EFI_GUID gWdtPpiGuid;
}

struct WdtPpi {
  /// Starts the watchdog with a time-out of 1 to 1023 seconds, or reloads it.
  EFI_STATUS(EFIAPI *ReloadAndStart)(UINT32 TimeoutSeconds);
  /// 1 when the last reset was caused by the watchdog.
  UINT8(EFIAPI *CheckStatus)();
  VOID(EFIAPI *Disable)();
  /// Announces a reset that is about to happen, so that it does not count as a watchdog failure.
  VOID(EFIAPI *AllowKnownReset)();
  /// 1 when a later boot stage asked for the watchdog.
  UINT8(EFIAPI *IsRequired)();
  UINT8(EFIAPI *IsEnabled)();
};
#if defined(MDE_CPU_IA32)
static_assert(sizeof(WdtPpi) == 24);
#endif

// Stand-in for the producer of the fast-boot override marker, which turns fast boot off in every DXE module.
//
// Scenario opt/qz/fast-boot-override: "present" installs the marker; otherwise it is not installed.
#include "../Include/Scenario.h"

extern "C" {
#include <Protocol/FastBootOverride.h>
}

extern "C" EFI_STATUS EFIAPI FastBootOverrideStandInEntry(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *) {
  if (!Scenario::Is("fast-boot-override", "present")) {
    return EFI_SUCCESS;
  }
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&Handle, &gFastBootOverrideProtocolGuid, nullptr, nullptr);
  DEBUG((DEBUG_INFO, "FastBootOverrideProtocol stand-in: marker installed (%r)\n", Status));
  return Status;
}

// Stands in for the start-up menu's "BIOS Setup" choice: with the scenario opt/qz/setup ("enter", "system-info" or
// "after-ready-to-boot")
// it asks the boot manager, through the OS indications, to open the firmware's menu application (the setup
// application stand-in) at this start instead of booting. The boot manager clears the indication when it acts.
#include "../Include/Scenario.h"

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

extern "C" EFI_STATUS EFIAPI SetupRequestEntry(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *) {
  auto Setup = Scenario::Read("setup");
  if (!Setup) {
    return EFI_SUCCESS;
  }
  UINT64 Indications = 0;
  UINTN  Size        = sizeof(Indications);
  gRT->GetVariable(const_cast<CHAR16 *>(u"OsIndications"_s), &gEfiGlobalVariableGuid, nullptr, &Size, &Indications);
  Indications |= EFI_OS_INDICATIONS_BOOT_TO_FW_UI;
  EFI_STATUS Status =
      gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndications"_s), &gEfiGlobalVariableGuid,
                       EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                       sizeof(Indications), &Indications);
  DEBUG((DEBUG_INFO, "SetupRequest stand-in: setup asked for (%r)\n", Status));
  return EFI_SUCCESS;
}

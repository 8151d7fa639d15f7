// Stands in for the remote-console request that puts the setup browser and its dialogs on the text console: with
// the scenario opt/qz/text-mode "present" it installs the text-mode marker (no interface).
#include "../Include/Scenario.h"

extern "C" {
#include <Protocol/BrowserSignals.h>
}

extern "C" EFI_STATUS EFIAPI TextModeUiEntry(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *) {
  if (!Scenario::Is("text-mode", "present")) {
    return EFI_SUCCESS;
  }
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&Handle, &gTextModeUiProtocolGuid, nullptr, nullptr);
  DEBUG((DEBUG_INFO, "TextModeUi stand-in: marker installed (%r)\n", Status));
  return EFI_SUCCESS;
}

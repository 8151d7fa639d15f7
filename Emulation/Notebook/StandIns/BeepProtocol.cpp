// Stand-in for the platform's audio alert: the notebook has no speaker, so each beep is a line in the debug log.
//
// Scenario opt/qz/beep: "absent" leaves the interface out; otherwise it is installed.
#include "../Include/Scenario.h"

extern "C" {
#include <Protocol/Beep.h>
}

namespace {

VOID EFIAPI BeepShort() {
  DEBUG((DEBUG_INFO, "BeepProtocol stand-in: beep (short)\n"));
}
VOID EFIAPI BeepLong() {
  DEBUG((DEBUG_INFO, "BeepProtocol stand-in: beep (long)\n"));
}
VOID EFIAPI BeepAlert() {
  DEBUG((DEBUG_INFO, "BeepProtocol stand-in: beep (alert)\n"));
}

BEEP_PROTOCOL mBeep = {BeepShort, BeepLong, BeepAlert};

} // namespace

extern "C" EFI_STATUS EFIAPI BeepStandInEntry(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *) {
  if (Scenario::Is("beep", "absent")) {
    DEBUG((DEBUG_INFO, "BeepProtocol stand-in: not installed\n"));
    return EFI_SUCCESS;
  }
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gBeepProtocolGuid, &mBeep, nullptr);
}

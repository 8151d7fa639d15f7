// The system-information lines of the Main page. Not wired in yet: the notification only closes itself, and the
// lines keep their blank texts.
#include "SetupDriver.h"

VOID EFIAPI SetupInfoSmbiosNotify(IN EFI_EVENT Event, IN VOID *Context) {
  gBS->CloseEvent(Event);
}

// The browser's driver entry: the five protocols through which the platform reaches the browser, its own string
// packages and the ready-to-boot hook. Nothing else runs until somebody calls a protocol.
#include "Session.h"

#include "../Include/BrowserDialogs.h"

extern "C" {
#include <Guid/EventGroup.h>
#include <Library/UefiLib.h>
#include <Protocol/OrderDialog.h>
}

namespace {

BROWSER_SESSION_PROTOCOL mSessionProtocol = {BrowserStart, BrowserRun, BrowserStop};
BROWSER_CONFIRM_PROTOCOL mConfirmProtocol = {ConfirmSaveAndExit, ConfirmExit};

EFI_STATUS InstallOnNewHandle(EFI_GUID &Protocol, VOID *Interface) {
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &Protocol, Interface, nullptr);
}

} // namespace

extern "C" EFI_STATUS EFIAPI BrowserDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  InitializePointerInput(); // the pointer's lock is ready before anybody polls
  if (!EFI_ERROR(InstallOnNewHandle(gBrowserSessionProtocolGuid, &mSessionProtocol)) &&
      !EFI_ERROR(InstallOnNewHandle(gBrowserConfirmProtocolGuid, &mConfirmProtocol))) {
    InstallOnNewHandle(gDialogProtocolGuid, &gDialogInterface);
    InstallOnNewHandle(gOrderDialogProtocolGuid, &gOrderDialogInterface);
    InstallOnNewHandle(gPointerModeProtocolGuid, &gPointerModeInterface);
    RegisterBuiltInStrings();
  }
  if (SystemTable->Hdr.Revision >= 0x20000) {
    EFI_EVENT Event = nullptr;
    gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, BrowserReadyToBootNotify, nullptr, &gEfiEventReadyToBootGuid,
                       &Event);
  }
  return EFI_SUCCESS;
}

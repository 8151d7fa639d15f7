// Stands in for the setup application that the start-up menu starts from the firmware volume: it switches the
// watchdog off, connects the USB host controllers (the platform's boot manager has connected the pointer devices
// by then; the notebook's does not) and hands the machine to the setup browser, which never returns (leaving
// setup resets). With the scenario opt/qz/bench "on" it first installs the measurement hooks of BenchHooks.h.
// With the scenario opt/qz/setup "after-ready-to-boot" it signals ready-to-boot first, as a boot
// attempt before setup would have. Started
// with the one-byte load option "1", or with the scenario opt/qz/setup "system-info", it shows the system
// information box instead and returns.
//
// The notebook makes it the boot manager's menu application, so that F2 or Esc while the firmware starts, and a
// boot with the "boot to firmware UI" indication set (see SetupRequest.cpp), open it without a ready-to-boot signal:
// answers are only saved before ready-to-boot.
#include "../Include/Scenario.h"
#include "BenchHooks.h"

extern "C" {
#include <Library/PlatformCommonLib.h>
#include <Library/UefiLib.h>
#include <Protocol/BrowserSession.h>
#include <Protocol/Dialog.h>
#include <Protocol/LoadedImage.h>
}

namespace {

BOOLEAN SystemInformationAsked(EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded))) &&
      Loaded->LoadOptionsSize >= 1 && Loaded->LoadOptions != nullptr) {
    return *static_cast<const UINT8 *>(Loaded->LoadOptions) == '1';
  }
  return Scenario::Is("setup", "system-info");
}

} // namespace

extern "C" EFI_STATUS EFIAPI SetupApplicationMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *) {
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);
  if (SystemInformationAsked(ImageHandle)) {
    DIALOG_PROTOCOL *Dialog = nullptr;
    if (EFI_ERROR(gBS->LocateProtocol(&gDialogProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Dialog)))) {
      DEBUG((DEBUG_ERROR, "SetupApplication: no dialog services\n"));
      return EFI_NOT_FOUND;
    }
    DEBUG((DEBUG_INFO, "SetupApplication: system information\n"));
    return Dialog->ShowSystemInfoBox(nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  BROWSER_SESSION_PROTOCOL *Session = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gBrowserSessionProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Session)))) {
    DEBUG((DEBUG_ERROR, "SetupApplication: no setup browser\n"));
    return EFI_NOT_FOUND;
  }
  ConnectUsbHostControllersOnce();
  if (Scenario::Is("setup", "after-ready-to-boot")) {
    EfiSignalEventReadyToBoot();
    DEBUG((DEBUG_INFO, "SetupApplication: ready-to-boot signalled\n"));
  }
  if (Scenario::Is("bench", "on")) {
    InstallBenchHooks();
  }
  DEBUG((DEBUG_INFO, "SetupApplication: entering setup\n"));
  Session->BrowserRun();
  return EFI_SUCCESS;
}

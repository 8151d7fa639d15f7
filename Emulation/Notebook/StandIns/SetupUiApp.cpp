// Stands in for the setup application that the start-up menu starts: load option "2" runs the setup browser's
// session (which ends in a reset), "1" shows the system-information box. While the browser or its dialogs are not
// part of the firmware, it says so on screen and returns.
#include <Cpp/Edk2Dxe.h>
#include <Cpp/Support.h>

extern "C" {
#include <Protocol/BrowserSession.h>
#include <Protocol/Dialog.h>
#include <Protocol/LoadedImage.h>
}

namespace {

template <class Protocol>
Protocol *Locate(EFI_GUID &Guid) {
  Protocol *Interface = nullptr;
  return EFI_ERROR(gBS->LocateProtocol(&Guid, nullptr, reinterpret_cast<VOID **>(&Interface))) ? nullptr : Interface;
}

VOID NotThere(const CHAR16 *What) {
  Print(u"%s is not part of this firmware yet.\n"_s, What);
  DEBUG((DEBUG_INFO, "SetupUiApp: %s is missing\n", What));
  gBS->Stall(2000000);
}

} // namespace

extern "C" EFI_STATUS EFIAPI SetupUiAppMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  CHAR8                      Choice = 0;
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded))) &&
      Loaded->LoadOptions != nullptr && Loaded->LoadOptionsSize >= 1) {
    Choice = *static_cast<const CHAR8 *>(Loaded->LoadOptions);
  }
  DEBUG((DEBUG_INFO, "SetupUiApp: load option '%c'\n", Choice != 0 ? Choice : '-'));
  if (Choice == '1') {
    auto *Dialog = Locate<DIALOG_PROTOCOL>(gDialogProtocolGuid);
    if (Dialog == nullptr) {
      NotThere(u"The dialog service (Velloquin)"_s);
      return EFI_NOT_FOUND;
    }
    return Dialog->ShowSystemInfoBox(u"System Information"_s, nullptr, nullptr, nullptr, nullptr);
  }
  auto *Session = Locate<BROWSER_SESSION_PROTOCOL>(gBrowserSessionProtocolGuid);
  if (Session == nullptr) {
    NotThere(u"The setup browser (Velloquin)"_s);
    return EFI_NOT_FOUND;
  }
  Session->BrowserStart(TRUE);
  Session->BrowserRun();
  return EFI_SUCCESS;
}

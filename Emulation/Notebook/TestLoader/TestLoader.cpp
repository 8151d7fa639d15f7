// The demonstration disk's boot loader: shows that the notebook reached a boot option, on screen and in the
// debug log, then waits for a key and powers the notebook off.
//
// Scenario opt/qz/loader: "shutdown" powers off at once, for tests that only need the boot to complete.
// Scenario opt/qz/dialog: shows a dialog of the firmware's dialog services first and then powers off.
#include "DialogGallery.h"

extern "C" {
#include <Library/UefiApplicationEntryPoint.h>
}

extern "C" EFI_STATUS EFIAPI TestLoaderEntry(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (RunDialogGallery()) {
    gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  }
  gST->ConOut->ClearScreen(gST->ConOut);
  Print(u"Notebook test loader: the firmware reached the boot loader.\n"_s);
  DEBUG((DEBUG_INFO, "TestLoader: started\n"));
  if (Scenario::Is("loader", "shutdown")) {
    DEBUG((DEBUG_INFO, "TestLoader: powering off\n"));
    gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  }
  Print(u"Press a key to power off.\n"_s);
  DEBUG((DEBUG_INFO, "TestLoader: waiting for a key\n"));
  gST->ConIn->Reset(gST->ConIn, FALSE);
  EFI_INPUT_KEY Key;
  for (;;) {
    UINTN Index = 0;
    gBS->WaitForEvent(1, &SystemTable->ConIn->WaitForKey, &Index);
    if (!EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
      break;
    }
  }
  Print(u"Key: scan code 0x%02x, character 0x%04x. Powering off.\n"_s, Key.ScanCode, Key.UnicodeChar);
  DEBUG((DEBUG_INFO, "TestLoader: key scan 0x%02x char 0x%04x\n", Key.ScanCode, Key.UnicodeChar));
  DEBUG((DEBUG_INFO, "TestLoader: powering off\n"));
  gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}

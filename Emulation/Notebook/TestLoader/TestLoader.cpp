// The demonstration disk's boot loader: shows that the notebook reached a boot option, on screen and in the
// debug log, with BootCurrent, its load options and the device it was loaded from, then waits for a key and powers
// the notebook off.
//
// Scenario opt/qz/loader: "shutdown" powers off at once, for tests that only need the boot to complete.
// Scenario opt/qz/dialog: shows a dialog of the firmware's dialog services first and then powers off.
#include "DialogGallery.h"

extern "C" {
#include <Library/DevicePathLib.h>
#include <Library/UefiApplicationEntryPoint.h>
#include <Protocol/LoadedImage.h>
}

namespace {

/// What the boot manager handed over: BootCurrent, the load options and the device the loader came from.
VOID LogBootContext(EFI_HANDLE ImageHandle) {
  UINT16 Current = 0;
  UINTN  Size    = sizeof Current;
  if (!EFI_ERROR(gRT->GetVariable(u"BootCurrent"_s, &gEfiGlobalVariableGuid, nullptr, &Size, &Current)) &&
      Size == sizeof Current) {
    DEBUG((DEBUG_INFO, "TestLoader: BootCurrent %04x\n", Current));
  } else {
    DEBUG((DEBUG_INFO, "TestLoader: BootCurrent none\n"));
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)))) {
    return;
  }
  // The options as hexadecimal bytes, 64 at most.
  CHAR8 Hex[64 * 3 + 1] = "";
  auto *Bytes           = static_cast<const UINT8 *>(Loaded->LoadOptions);
  for (UINT32 Index = 0; Bytes != nullptr && Index < Loaded->LoadOptionsSize && Index < 64; Index++) {
    AsciiSPrint(Hex + Index * 3, sizeof Hex - Index * 3, " %02x", Bytes[Index]);
  }
  DEBUG((DEBUG_INFO, "TestLoader: load options %u bytes:%a\n", Loaded->LoadOptionsSize, Hex));
  EFI_DEVICE_PATH_PROTOCOL *Device = DevicePathFromHandle(Loaded->DeviceHandle);
  CHAR16                   *Text   = Device != nullptr ? ConvertDevicePathToText(Device, FALSE, FALSE) : nullptr;
  DEBUG((DEBUG_INFO, "TestLoader: device %s\n", Text != nullptr ? Text : u"unknown"_s));
  if (Text != nullptr) {
    FreePool(Text);
  }
}

} // namespace

extern "C" EFI_STATUS EFIAPI TestLoaderEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (RunDialogGallery()) {
    gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  }
  gST->ConOut->ClearScreen(gST->ConOut);
  Print(u"Notebook test loader: the firmware reached the boot loader.\n"_s);
  DEBUG((DEBUG_INFO, "TestLoader: started\n"));
  LogBootContext(ImageHandle);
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

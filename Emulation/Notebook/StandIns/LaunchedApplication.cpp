// Stands in for an application that setup starts from the firmware volume (the BIOS update, the diagnostics): it
// reports, under its module name, the load options it was started with and the console's graphics mode on the debug
// output, then returns. Each stand-in is this source under its own file GUID.
#include <Cpp/Edk2Dxe.h>

extern "C" {
#include <Protocol/GraphicsOutput.h>
#include <Protocol/LoadedImage.h>
}

extern "C" EFI_STATUS EFIAPI LaunchedApplicationMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)))) {
    const auto *Options = static_cast<const UINT8 *>(Loaded->LoadOptions);
    DEBUG((DEBUG_INFO, "%a: %u bytes of load options", gEfiCallerBaseName, Loaded->LoadOptionsSize));
    for (UINT32 Index = 0; Options != nullptr && Index < Loaded->LoadOptionsSize; Index++) {
      DEBUG((DEBUG_INFO, " %02x", Options[Index]));
    }
    DEBUG((DEBUG_INFO, "\n"));
  }
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  if (gST->ConsoleOutHandle != nullptr &&
      !EFI_ERROR(gBS->HandleProtocol(gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid,
                                     reinterpret_cast<VOID **>(&Gop))) &&
      Gop->Mode != nullptr && Gop->Mode->Info != nullptr) {
    DEBUG((DEBUG_INFO, "%a: graphics mode %u, %u x %u\n", gEfiCallerBaseName, Gop->Mode->Mode,
           Gop->Mode->Info->HorizontalResolution, Gop->Mode->Info->VerticalResolution));
  }
  return EFI_SUCCESS;
}

// The console's graphics mode around a started application.
#include <Cpp/Edk2Dxe.h>
#include <Cpp/Support.h>

extern "C" {
#include <Library/FvLaunchLib.h>
#include <Protocol/GraphicsOutput.h>
}

namespace {

EFI_GRAPHICS_OUTPUT_PROTOCOL *ConsoleGraphics() {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  if (gST == nullptr || gST->ConsoleOutHandle == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid,
                                    reinterpret_cast<VOID **>(&Gop))) ||
      Gop == nullptr || Gop->Mode == nullptr) {
    return nullptr;
  }
  return Gop;
}

struct Resolution {
  UINT32 Horizontal;
  UINT32 Vertical;
};

bool Query(EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop, UINT32 Mode, Resolution &Result) {
  UINTN                                 Size = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
  if (EFI_ERROR(Gop->QueryMode(Gop, Mode, &Size, &Info)) || Info == nullptr) {
    return false;
  }
  Result = {Info->HorizontalResolution, Info->VerticalResolution};
  FreePool(Info);
  return true;
}

} // namespace

extern "C" {

VOID EFIAPI SetLargestGraphicsMode(VOID) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = ConsoleGraphics();
  if (Gop == nullptr) {
    return;
  }
  UINT32     Best = 0;
  Resolution BestSize{0, 0};
  bool       Any = false;
  for (UINT32 Mode = 0; Mode < Gop->Mode->MaxMode; Mode++) {
    Resolution Size;
    if (!Query(Gop, Mode, Size)) {
      continue;
    }
    if (!Any || Size.Horizontal > BestSize.Horizontal ||
        (Size.Horizontal == BestSize.Horizontal && Size.Vertical > BestSize.Vertical)) {
      Best     = Mode;
      BestSize = Size;
      Any      = true;
    }
  }
  Gop->SetMode(Gop, Best);
}

VOID EFIAPI SetGraphicsMode1024x768(VOID) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = ConsoleGraphics();
  if (Gop == nullptr) {
    return;
  }
  for (UINT32 Mode = 0; Mode < Gop->Mode->MaxMode; Mode++) {
    Resolution Size;
    if (Query(Gop, Mode, Size) && Size.Horizontal == 1024 && Size.Vertical == 768) {
      Gop->SetMode(Gop, Mode);
      return;
    }
  }
}

} // extern "C"

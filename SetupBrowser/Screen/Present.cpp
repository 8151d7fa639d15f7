// Presenting a finished frame: a whole frame goes through one of two alternating front buffers, where the
// pointer's cursor is added; a partial update is copied straight from its buffer.
#include "Screen.h"

EFI_STATUS FlushScreen(BOOLEAN DrawCursor, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer, UINTN SourceX, UINTN SourceY,
                       UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta) {
  BrowserScreen *Screen = gScreen;
  if (Screen == nullptr) {
    return EFI_NOT_READY;
  }
  if (gBrowserTextMode) {
    return PresentTextMirror(&Screen->Mirror);
  }
  Screen->Flushing = TRUE;
  Qz::ScopeGuard                Done([&] { Screen->Flushing = FALSE; });
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = Screen->Gop;
  if (Buffer == nullptr) {
    return Gop == nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER; // without a display there is nothing to present
  }
  if (Width == Screen->Screen.Width && Height == Screen->Screen.Height && Width != 0 && Height != 0) {
    for (UiImage &Front : Screen->Front) {
      if (Front.Pixels == nullptr) {
        Front.Pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(
            AllocatePool(Width * Height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
        if (Front.Pixels == nullptr) {
          return EFI_OUT_OF_RESOURCES;
        }
        Front.Height = static_cast<UINT32>(Height);
        Front.Width  = static_cast<UINT32>(Width);
      }
    }
    UiImage &Front = Screen->Front[Screen->FrontIndex];
    CopyMem(Front.Pixels, Buffer, Width * Height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
    if (DrawCursor && !Screen->Cursor.Hidden && Screen->Cursor.Image != nullptr) {
      AlphaBlitImage(&Front, Screen->Cursor.Image, Screen->Cursor.Y, Screen->Cursor.X);
    }
    Screen->FrontIndex ^= 1;
    if (Gop == nullptr) {
      return EFI_SUCCESS;
    }
    return Gop->Blt(Gop, Front.Pixels, EfiBltBufferToVideo, 0, 0, 0, 0, Width, Height, 0);
  }
  if (Gop == nullptr) {
    return EFI_SUCCESS;
  }
  return Gop->Blt(Gop, Buffer, EfiBltBufferToVideo, SourceX, SourceY, DestinationX, DestinationY, Width, Height, Delta);
}

EFI_STATUS PresentScreen(BOOLEAN DrawCursor) {
  if (gScreen == nullptr) {
    return EFI_NOT_READY;
  }
  return FlushScreen(DrawCursor, gScreen->Screen.Pixels, 0, 0, 0, 0, gScreen->Screen.Width, gScreen->Screen.Height, 0);
}

// See BenchHooks.h.
#include <Cpp/Pool.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/SimpleTextIn.h>
}

#include "BenchHooks.h"

namespace {

EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT mOriginalBlt  = nullptr;
EFI_INPUT_READ_KEY               mOriginalRead = nullptr;
EFI_GRAPHICS_OUTPUT_PROTOCOL    *mGop          = nullptr;
UINT64                           mKeyTicks     = 0;
BOOLEAN                          mKeyPending   = FALSE;
UINT32                           mKeys         = 0;
BOOLEAN                          mCalibrated   = FALSE;

UINT64 BootServicesDataPages() {
  UINTN      Size = 0, Key = 0, DescriptorSize = 0;
  UINT32     Version = 0;
  EFI_STATUS Status  = gBS->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return 0;
  }
  Size += 8 * DescriptorSize;
  auto Map = Qz::PoolArray<UINT8>::Zeroed(Size);
  if (!Map || EFI_ERROR(gBS->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.Data()), &Key,
                                          &DescriptorSize, &Version))) {
    return 0;
  }
  UINT64 Pages = 0;
  for (UINTN Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
    auto *Descriptor = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.Data() + Offset);
    if (Descriptor->Type == EfiBootServicesData) {
      Pages += Descriptor->NumberOfPages;
    }
  }
  return Pages;
}

/// The ticks of one full-screen blit, the median of 15.
VOID Calibrate(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINTN Width, UINTN Height) {
  mCalibrated  = TRUE;
  auto *Pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(AllocateZeroPool(Width * Height * 4));
  if (Pixels == nullptr) {
    return;
  }
  UINT64 Samples[15];
  for (UINT64 &Sample : Samples) {
    UINT64 Start = AsmReadTsc();
    mOriginalBlt(This, Pixels, EfiBltBufferToVideo, 0, 0, 0, 0, Width, Height, 0);
    Sample = AsmReadTsc() - Start;
  }
  FreePool(Pixels);
  for (UINTN I = 1; I < 15; I++) {
    for (UINTN J = I; J > 0 && Samples[J - 1] > Samples[J]; J--) {
      UINT64 Swap    = Samples[J];
      Samples[J]     = Samples[J - 1];
      Samples[J - 1] = Swap;
    }
  }
  DEBUG((DEBUG_INFO, "Bench: full blit %lu\n", Samples[7]));
}

EFI_STATUS EFIAPI Blt(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This, IN EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer,
                      IN EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, IN UINTN SourceX, IN UINTN SourceY,
                      IN UINTN DestinationX, IN UINTN DestinationY, IN UINTN Width, IN UINTN Height, IN UINTN Delta) {
  EFI_STATUS Status =
      mOriginalBlt(This, Buffer, Operation, SourceX, SourceY, DestinationX, DestinationY, Width, Height, Delta);
  UINT64  Now  = AsmReadTsc();
  BOOLEAN Full = This->Mode != nullptr && This->Mode->Info != nullptr &&
                 Width == This->Mode->Info->HorizontalResolution && Height == This->Mode->Info->VerticalResolution;
  if (Full) {
    if (mKeyPending) {
      mKeyPending = FALSE;
      DEBUG((DEBUG_INFO, "Bench: key %u latency %lu\n", mKeys, Now - mKeyTicks));
    }
    if (!mCalibrated && Width == 1024 && Height == 768) {
      Calibrate(This, Width, Height);
    }
  } else if (Operation == EfiBltBufferToVideo) {
    DEBUG((DEBUG_INFO, "Bench: blit %u %u %u %u\n", DestinationX, DestinationY, Width, Height));
  }
  return Status;
}

EFI_STATUS EFIAPI ReadKeyStroke(IN EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, OUT EFI_INPUT_KEY *Key) {
  EFI_STATUS Status = mOriginalRead(This, Key);
  if (!EFI_ERROR(Status)) {
    mKeys++;
    if (mKeys == 10 || mKeys == 1000) {
      DEBUG((DEBUG_INFO, "Bench: keys %u pool %lu\n", mKeys, BootServicesDataPages()));
    }
    mKeyTicks   = AsmReadTsc();
    mKeyPending = TRUE;
  }
  return Status;
}

} // namespace

VOID InstallBenchHooks() {
  if (gST->ConIn != nullptr && mOriginalRead == nullptr) {
    mOriginalRead             = gST->ConIn->ReadKeyStroke;
    gST->ConIn->ReadKeyStroke = ReadKeyStroke;
  }
  if (mGop == nullptr && !EFI_ERROR(gBS->HandleProtocol(gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid,
                                                        reinterpret_cast<VOID **>(&mGop)))) {
    mOriginalBlt = mGop->Blt;
    mGop->Blt    = Blt;
  }
  DEBUG((DEBUG_INFO, "Bench: hooks installed\n"));
}

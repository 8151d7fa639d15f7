// The built-in BMP pictures as images: opaque pictures, pictures with an alpha mask and masks of one colour.
#include "../Include/UiImage.h"

#include <Cpp/Pool.h>

extern "C" {
#include <Library/BmpSupportLib.h>
}

namespace {

/// The smallest BMP that holds a file header, an info header and one pixel.
constexpr UINTN SmallestBmp = 54;

/// Converts a BMP into Image; leaves it empty when the BMP is too small or rejected.
VOID ConvertBmp(UiImage *Image, const UINT8 *Bmp, UINTN BmpSize) {
  *Image = {};
  if (Bmp == nullptr || BmpSize < SmallestBmp) {
    return;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels = nullptr;
  UINTN                          Size   = 0;
  UINTN                          Height = 0;
  UINTN                          Width  = 0;
  EFI_STATUS Status = TranslateBmpToGopBlt(const_cast<UINT8 *>(Bmp), BmpSize, &Pixels, &Size, &Height, &Width);
  if (EFI_ERROR(Status) || Pixels == nullptr || Height > MAX_UINT32 || Width > MAX_UINT32 ||
      Size < Height * Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)) {
    if (Pixels != nullptr) {
      FreePool(Pixels);
    }
    return;
  }
  *Image = {Pixels, static_cast<UINT32>(Height), static_cast<UINT32>(Width)};
}

UINTN PixelCount(const UiImage &Image) {
  return static_cast<UINTN>(Image.Height) * Image.Width;
}

} // namespace

EFI_STATUS LoadBmpImage(UiImage **Out, const UINT8 *Bmp, UINTN BmpSize) {
  if (Out == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Qz::PoolPtr<UiImage> Record = Qz::PoolPtr<UiImage>::Zeroed();
  if (!Record) {
    *Out = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  ConvertBmp(Record.Get(), Bmp, BmpSize);
  for (UINTN Index = 0; Index < PixelCount(*Record); Index++) {
    Record->Pixels[Index].Reserved = 0xFF;
  }
  *Out = Record.Release();
  return EFI_SUCCESS;
}

EFI_STATUS LoadBmpAlphaMask(UiImage **Out, const UINT32 *Colour, const UINT8 *MaskBmp, UINTN MaskSize) {
  if (Out == nullptr || Colour == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = LoadBmpImage(Out, MaskBmp, MaskSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UiImage &Image = **Out;
  for (UINTN Index = 0; Index < PixelCount(Image); Index++) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel = PixelOf(*Colour);
    Pixel.Reserved                      = Image.Pixels[Index].Red;
    Image.Pixels[Index]                 = Pixel;
  }
  return EFI_SUCCESS;
}

EFI_STATUS LoadBmpWithMask(UiImage **Out, const UINT8 *Bmp, UINTN BmpSize, const UINT8 *MaskBmp, UINTN MaskSize) {
  EFI_STATUS Status = LoadBmpImage(Out, Bmp, BmpSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UiImage *Mask = nullptr;
  Status        = LoadBmpImage(&Mask, MaskBmp, MaskSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Picture and mask are drawn to the same size; a mask that is not leaves the picture opaque where it has no
  // mask pixel.
  UiImage &Image = **Out;
  UINTN    Count = MIN(PixelCount(Image), PixelCount(*Mask));
  for (UINTN Index = 0; Index < Count; Index++) {
    Image.Pixels[Index].Reserved = Mask->Pixels[Index].Red;
  }
  FreeImageRecord(Mask);
  return EFI_SUCCESS;
}

EFI_STATUS LoadSkinImage(const UINT8 *ImageBmp, UINTN ImageSize, const UINT8 *MaskBmp, UINTN MaskSize,
                         SkinImageSlot *Slot) {
  if (Slot == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FreeImageRecord(Slot->Image);
  *Slot         = {};
  bool HasImage = ImageBmp != nullptr && ImageSize != 0;
  bool HasMask  = MaskBmp != nullptr && MaskSize != 0;
  if (HasImage && HasMask) {
    return LoadBmpWithMask(&Slot->Image, ImageBmp, ImageSize, MaskBmp, MaskSize);
  }
  if (HasImage) {
    return LoadBmpImage(&Slot->Image, ImageBmp, ImageSize);
  }
  if (HasMask) {
    // Black, so that only the mask's alpha matters.
    constexpr UINT32 Black = 0;
    return LoadBmpAlphaMask(&Slot->Image, &Black, MaskBmp, MaskSize);
  }
  return EFI_SUCCESS;
}

// The browser's pixel images and the operations on them: clipped opaque and blended blits, fills, the grayed copy
// of a disabled item, column cropping, BMP loading with alpha masks and framing. Every screen, statement and dialog
// of the browser is composed from these images in memory before it is presented.
#pragma once

#include <Cpp/Edk2Dxe.h>

#include <initializer_list>

extern "C" {
#include <Protocol/GraphicsOutput.h>
}

/// A picture: Height rows of Width pixels with no gap between rows. Each pixel is blue, green, red and an alpha
/// byte in the Reserved member (0 transparent, 255 opaque); as a UINT32 it reads 0xAARRGGBB. An empty image
/// (0 x 0, Pixels NULL) is valid and draws nothing. The image owns its pixel buffer (boot-services pool).
struct UiImage {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixels;
  UINT32                         Height;
  UINT32                         Width;
};

/// The eight pieces that frame a text image, any of them NULL.
struct FramePieces {
  UiImage *LeftEdge;
  UiImage *RightEdge;
  UiImage *TopEdge;
  UiImage *BottomEdge;
  UiImage *TopLeft;
  UiImage *TopRight;
  UiImage *BottomLeft;
  UiImage *BottomRight;
};

/// The cached images of one statement: normal, selected and highlighted renderings, the grayed copy of the
/// normal one, the pick image (one pick value per pixel, read by the pointer's hit test) and the text-mode row.
/// A statement's common head embeds this block; the renderers fill it lazily.
struct StatementImages {
  UiImage Normal;
  UiImage Selected;
  UiImage Highlighted;
  UiImage Grayed;
  UiImage Pick;
  CHAR16 *TextRow;
};

/// The place of one skin picture in the screen record: LoadSkinImage puts the loaded image record in Image.
struct SkinImageSlot {
  UiImage *Image;
  UINT8    Reserved[56];
};
static_assert(sizeof(SkinImageSlot) == 64);

/// A colour as the UINT32 view of a pixel.
inline UINT32 PixelValue(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Pixel) {
  return static_cast<UINT32>(Pixel.Blue) | (static_cast<UINT32>(Pixel.Green) << 8) |
         (static_cast<UINT32>(Pixel.Red) << 16) | (static_cast<UINT32>(Pixel.Reserved) << 24);
}
inline EFI_GRAPHICS_OUTPUT_BLT_PIXEL PixelOf(UINT32 Colour) {
  return {static_cast<UINT8>(Colour), static_cast<UINT8>(Colour >> 8), static_cast<UINT8>(Colour >> 16),
          static_cast<UINT8>(Colour >> 24)};
}

/// The pixel at (Row, Column) of an image; no bounds check.
inline EFI_GRAPHICS_OUTPUT_BLT_PIXEL &PixelAt(const UiImage &Image, UINT32 Row, UINT32 Column) {
  return Image.Pixels[static_cast<UINTN>(Row) * Image.Width + Column];
}

/// The 16 MiB table of blended channel values; NULL until BuildBlendTable has run (or when it could not).
extern UINT8 *gBlendTable;

// Ownership.

/// Replaces the image's pixels by a zeroed (transparent) buffer of Height x Width; a size of 0 leaves it empty.
EFI_STATUS AllocateImage(UiImage *Image, UINT32 Height, UINT32 Width);
/// Frees the pixels and empties the image.
VOID FreeImage(UiImage *Image);
/// A new pool record holding a zeroed image of that size; NULL when the pool is exhausted.
UiImage *NewImageRecord(UINT32 Height, UINT32 Width);
/// Frees a record made by NewImageRecord (or any function returning UiImage *) together with its pixels.
VOID FreeImageRecord(UiImage *Image);
/// Replaces Destination by a copy of Source.
EFI_STATUS CopyImage(UiImage *Destination, const UiImage *Source);

// Drawing. Positions are (Row, Column) from the destination's top-left corner; whatever falls outside the
// destination is clipped. Every function returns EFI_SUCCESS also when it draws nothing.

EFI_STATUS BuildBlendTable();
/// Blends Source onto Destination: pixels of alpha 0 are skipped, alpha 255 replaces, anything between mixes.
/// The destination's alpha bytes stay as they were.
EFI_STATUS AlphaBlitImage(UiImage *Destination, const UiImage *Source, UINT32 Row, UINT32 Column);
/// Copies whole pixels, alpha included.
EFI_STATUS BltImage(UiImage *Destination, const UiImage *Source, UINT32 Row, UINT32 Column);
/// BltImage for two records that begin with a UiImage.
EFI_STATUS BltImageRef(VOID *Destination, const VOID *Source, UINT32 Row, UINT32 Column);
/// The blits above for the rows SourceRow to SourceRow + Rows - 1 of Source only.
EFI_STATUS AlphaBlitImageRows(UiImage *Destination, const UiImage *Source, UINT32 SourceRow, UINT32 Rows, UINT32 Row,
                              UINT32 Column);
EFI_STATUS BltImageRows(UiImage *Destination, const UiImage *Source, UINT32 SourceRow, UINT32 Rows, UINT32 Row,
                        UINT32 Column);
/// Fills all of Destination from the rectangle of Source that starts at (Row, Column); the part of the rectangle
/// that lies outside Source gives transparent black.
EFI_STATUS CopyImageRect(UiImage *Destination, const UiImage *Source, UINT32 Row, UINT32 Column);
/// Sets every pixel of Height x Width at (Row, Column) to Colour, clipped to the image.
EFI_STATUS FillImageRect(UiImage *Image, UINT32 Row, UINT32 Column, UINT32 Height, UINT32 Width, UINT32 Colour);
/// Sets every pixel of the image to Colour.
EFI_STATUS FillImage(UiImage *Image, UINT32 Colour);

// Derived images.

/// Out = Source stretched to Width columns: its left and right halves at the two ends, and on every row between
/// them the colour of its middle column (the skin's button caps, input frame and progress bars are drawn so). A
/// Width below Source's shows its left columns.
EFI_STATUS StretchImage(UiImage *Out, const UiImage *Source, UINT32 Width);

/// (Re)builds Images->Grayed from Images->Normal: grey = mean of the colour channels, alpha halved.
EFI_STATUS MakeGrayedImage(StatementImages *Images);
/// Rounds the chosen corners: the corner pixel and its two neighbours along the edges become transparent, and
/// its diagonal neighbour takes Colour (the frame's colour, so that the frame bends round the corner).
EFI_STATUS RoundImageCorners(UiImage *Image, BOOLEAN TopLeft, BOOLEAN TopRight, BOOLEAN BottomLeft, BOOLEAN BottomRight,
                             UINT32 Colour);
/// Removes the leading and trailing columns whose every pixel equals *Colour (all four bytes).
EFI_STATUS CropImageColumns(UiImage *Image, const UINT32 *Colour);
/// Makes the image Height rows high, the old rows centred (a spare row goes below) or at the bottom, the rest
/// transparent;
/// nothing when it is already that high.
EFI_STATUS GrowImageHeightCentered(UiImage *Image, UINT32 Height);
EFI_STATUS GrowImageHeightBottom(UiImage *Image, UINT32 Height);
/// A new image with Content surrounded by the frame pieces; without DrawFrame only the top and bottom bands are
/// added and no piece is drawn. Missing or empty pieces take no room.
EFI_STATUS ComposeTextImage(UiImage *Out, const UiImage *Content, const FramePieces *Frame, BOOLEAN DrawFrame);

// Pictures.

/// *Out = a new record with the BMP's pixels, all opaque; an empty image when the BMP is too small or invalid.
EFI_STATUS LoadBmpImage(UiImage **Out, const UINT8 *Bmp, UINTN BmpSize);
/// *Out = a new record of the mask's size, every pixel *Colour with the alpha of the mask's red channel.
EFI_STATUS LoadBmpAlphaMask(UiImage **Out, const UINT32 *Colour, const UINT8 *MaskBmp, UINTN MaskSize);
/// *Out = the picture, with the alpha of each pixel taken from the red channel of the mask.
EFI_STATUS LoadBmpWithMask(UiImage **Out, const UINT8 *Bmp, UINTN BmpSize, const UINT8 *MaskBmp, UINTN MaskSize);
/// Clears the slot and loads a picture, a mask or both into it; with neither the slot stays empty.
EFI_STATUS LoadSkinImage(const UINT8 *ImageBmp, UINTN ImageSize, const UINT8 *MaskBmp, UINTN MaskSize,
                         SkinImageSlot *Slot);

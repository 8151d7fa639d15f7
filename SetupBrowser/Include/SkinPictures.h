// The skin's built-in pictures: BMP files drawn at build time, and a few small ARGB images for the pointer, the
// value boxes and the help bubble.
#pragma once

#include "UiImage.h"

/// One BMP picture of the driver's data.
struct SkinPicture {
  UINT64       Size;
  const UINT8 *Bmp;
};

enum class SkinPictureId : UINT8 {
  Background,
  AccentBlock,
  InputFrame,
  ProgressOn,
  ProgressOff,
  HelpIcons,
  HelpIconsMask,
  ButtonCaps,
  RefArrow,
  RefArrowHighlighted,
  Triangles,
  TrianglesMask,
  CheckBoxes,
  EditButtons,
  Count
};

/// One ARGB image (0xAARRGGBB per pixel, row by row).
struct SkinPixels {
  UINT32        Width;
  UINT32        Height;
  const UINT32 *Pixels;
};

enum class SkinPixelsId : UINT8 {
  Cursor,
  ValueCapLeft,
  ValueCapRight,
  DropDownArrow,
  BubblePointerUp,
  BubblePointerDown,
  Count
};

const SkinPicture &SkinPictureOf(SkinPictureId Id);
const SkinPixels  &SkinPixelsOf(SkinPixelsId Id);
/// A new image record holding a copy of the ARGB image; NULL when the pool is exhausted.
UiImage *LoadSkinPixels(SkinPixelsId Id);

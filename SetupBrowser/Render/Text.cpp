// Text labels: rasterising a string into a 1-bit bitmap at the glyphs' design size, reducing it to an
// anti-aliased coloured image, and the list-window arithmetic of text lists.
#include "../Include/TextLabel.h"

#include <Cpp/Pool.h>

namespace {

VOID FreeAndClear(VOID **Buffer) {
  if (*Buffer != nullptr) {
    FreePool(*Buffer);
    *Buffer = nullptr;
  }
}

VOID FreeBitmap(TextLabel *Label) {
  FreeAndClear(reinterpret_cast<VOID **>(&Label->Bitmap));
  Label->BitmapHeight = 0;
  Label->BitmapWidth  = 0;
}

/// ORs Bits (Count bits, most significant first) into Row of the bitmap from pixel X on, clipped to the width.
VOID OrBits(UINT8 *Row, UINT32 RowWidth, UINT32 X, const UINT8 *Bits, UINT32 Count) {
  for (UINT32 Bit = 0; Bit < Count; Bit++) {
    if ((Bits[Bit / 8] & (0x80U >> (Bit % 8))) == 0) {
      continue;
    }
    UINT32 Column = X + Bit;
    if (Column >= RowWidth) {
      break;
    }
    Row[Column / 8] |= static_cast<UINT8>(0x80U >> (Column % 8));
  }
}

/// The number of set bits of the bitmap in the Scale x Scale block whose top-left pixel is (Row, Column).
UINT32 BlockCoverage(const TextLabel &Label, UINT32 Stride, UINT32 Row, UINT32 Column, UINT32 Scale) {
  UINT32 Count = 0;
  for (UINT32 Y = Row; Y < Row + Scale && Y < Label.BitmapHeight; Y++) {
    const UINT8 *Line = Label.Bitmap + static_cast<UINTN>(Y) * Stride;
    for (UINT32 X = Column; X < Column + Scale && X < Label.BitmapWidth; X++) {
      Count += (Line[X / 8] >> (7 - X % 8)) & 1U;
    }
  }
  return Count;
}

} // namespace

EFI_STATUS RasterizeString(TextLabel *Label) {
  if (Label == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  LoadFontTable();
  const FONT_GLYPH_HEADER &Metrics = *GlyphMetrics();
  if (Label->Bitmap != nullptr) {
    FreeImage(&Label->Image);
  }
  FreeBitmap(Label);
  FreeAndClear(&Label->OwnerBuffers[0]);
  FreeAndClear(&Label->OwnerBuffers[1]);

  const CHAR16 *Text     = Label->Text != nullptr ? Label->Text : u""_s;
  UINT32        Overhang = Metrics.MinOffsetX < 0 ? static_cast<UINT32>(-Metrics.MinOffsetX) : 0;
  UINT32        Height   = Metrics.CellHeight;
  if (Text[0] == 0) {
    Label->Bitmap       = static_cast<UINT8 *>(AllocateZeroPool(MAX(Height, 1U)));
    Label->BitmapHeight = Height;
    Label->BitmapWidth  = 0;
    return Label->Bitmap != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }

  UINT32 Width = 2 * Overhang;
  for (const CHAR16 *Char = Text; *Char != 0; Char++) {
    const FONT_GLYPH_RECORD *Glyph = FindGlyph(*Char);
    Width += Glyph != nullptr ? Glyph->AdvanceX : Metrics.DefaultAdvance;
  }
  UINT32 Stride = (Width + 7) / 8;
  auto  *Bitmap = static_cast<UINT8 *>(AllocateZeroPool(MAX(static_cast<UINTN>(Height) * Stride, 1)));
  if (Bitmap == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  // Rows of the cell above the glyph's bottom: the baseline lies BaselineOffset rows above the cell's end.
  INT32  Baseline = static_cast<INT32>(Metrics.CellHeight) + Metrics.BaselineOffset;
  UINT32 Pen      = Overhang;
  for (const CHAR16 *Char = Text; *Char != 0; Char++) {
    const FONT_GLYPH_RECORD *Glyph = FindGlyph(*Char);
    if (Glyph == nullptr) {
      // The missing-glyph box: whole bytes of the default advance, the full cell high.
      UINT32 BoxWidth = (Metrics.DefaultAdvance / 8U) * 8U;
      for (UINT32 Y = 0; Y < Height; Y++) {
        UINT8 *Row = Bitmap + static_cast<UINTN>(Y) * Stride;
        for (UINT32 X = Pen; X < Pen + BoxWidth && X < Width; X++) {
          Row[X / 8] |= static_cast<UINT8>(0x80U >> (X % 8));
        }
      }
      Pen += Metrics.DefaultAdvance;
      continue;
    }
    if (Glyph->Width != 0) {
      INT32        Left     = static_cast<INT32>(Pen) + Glyph->OffsetX;
      UINT32       X        = Left < 0 ? 0 : static_cast<UINT32>(Left);
      INT32        Top      = Baseline - Glyph->OffsetY - Glyph->Height;
      UINT32       RowBytes = (Glyph->Width + 7U) / 8U;
      const UINT8 *Rows     = reinterpret_cast<const UINT8 *>(Glyph + 1);
      for (UINT32 GlyphRow = 0; GlyphRow < Glyph->Height; GlyphRow++) {
        INT32 Y = Top + static_cast<INT32>(GlyphRow);
        if (Y < 0 || Y >= static_cast<INT32>(Height)) {
          continue;
        }
        OrBits(Bitmap + static_cast<UINTN>(Y) * Stride, Width, X, Rows + GlyphRow * RowBytes, Glyph->Width);
      }
    }
    Pen += Glyph->AdvanceX;
  }
  Label->Bitmap       = Bitmap;
  Label->BitmapHeight = Height;
  Label->BitmapWidth  = Width;
  return EFI_SUCCESS;
}

EFI_STATUS RenderText(TextLabel *Label, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Foreground,
                      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Background, const FramePieces *Frame, UINT8 FrameMode,
                      UINT8 Scale) {
  if (Label == nullptr || Foreground == nullptr || Background == nullptr || (Scale != 1 && Scale != 2 && Scale != 4)) {
    return EFI_INVALID_PARAMETER;
  }
  // Entry i of the palette is i parts of foreground to (Scale x Scale - i) of background, alpha included.
  const UINT32                  Levels = static_cast<UINT32>(Scale) * Scale;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Palette[17];
  for (UINT32 Index = 0; Index <= Levels; Index++) {
    auto Mix       = [&](UINT8 F, UINT8 B) { return static_cast<UINT8>((F * Index + B * (Levels - Index)) / Levels); };
    Palette[Index] = {Mix(Foreground->Blue, Background->Blue), Mix(Foreground->Green, Background->Green),
                      Mix(Foreground->Red, Background->Red), Mix(Foreground->Reserved, Background->Reserved)};
  }

  if (Label->Bitmap == nullptr) {
    EFI_STATUS Status = RasterizeString(Label);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  UINT32 Width  = (Label->BitmapWidth + Scale - 1) / Scale;
  UINT32 Height = (Label->BitmapHeight + Scale - 1) / Scale;
  if (Label->Image.Height != Height || Label->Image.Width != Width) {
    FreeImage(&Label->Image);
  }
  if (Label->Image.Pixels == nullptr && EFI_ERROR(AllocateImage(&Label->Image, Height, Width))) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 Stride = (Label->BitmapWidth + 7) / 8;
  for (UINT32 Row = 0; Row < Height; Row++) {
    for (UINT32 Column = 0; Column < Width; Column++) {
      PixelAt(Label->Image, Row, Column) = Palette[BlockCoverage(*Label, Stride, Row * Scale, Column * Scale, Scale)];
    }
  }

  if (Frame != nullptr) {
    UiImage    Framed{};
    EFI_STATUS Status = ComposeTextImage(&Framed, &Label->Image, Frame, FrameMode == 1);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    FreeImage(&Label->Image);
    Label->Image = Framed;
  }
  return EFI_SUCCESS;
}

UiImage *CreateLabelImage(const CHAR16 *Text) {
  if (Text == nullptr || Text[0] == 0) {
    return nullptr;
  }
  TextLabel Label{};
  if (EFI_ERROR(SetLabelText(&Label, Text))) {
    return nullptr;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Accent      = PixelOf(AccentColour);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Transparent = {};
  UiImage                      *Result      = nullptr;
  if (!EFI_ERROR(RenderText(&Label, &Accent, &Transparent, nullptr, 0, LabelTextScale))) {
    Result = static_cast<UiImage *>(AllocateCopyPool(sizeof(UiImage), &Label.Image));
    if (Result != nullptr) {
      Label.Image = {}; // now owned by the result
    }
  }
  FreeTextLabel(&Label);
  return Result;
}

VOID ResetTextLabel(TextLabel *Label) {
  if (Label == nullptr) {
    return;
  }
  FreeBitmap(Label);
  FreeImage(&Label->Image);
  FreeAndClear(&Label->OwnerBuffers[0]);
  FreeAndClear(&Label->OwnerBuffers[1]);
}

VOID FreeTextLabel(TextLabel *Label) {
  if (Label == nullptr) {
    return;
  }
  ResetTextLabel(Label);
  FreeAndClear(reinterpret_cast<VOID **>(&Label->Text));
  *Label = {};
}

EFI_STATUS SetLabelText(TextLabel *Label, const CHAR16 *Text) {
  if (Label == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Copy = nullptr;
  if (Text != nullptr) {
    Copy = static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Text), Text));
    if (Copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  ResetTextLabel(Label);
  FreeAndClear(reinterpret_cast<VOID **>(&Label->Text));
  Label->Text = Copy;
  return EFI_SUCCESS;
}

EFI_STATUS ClampListWindow(UINT16 *First, UINT16 *Last, UINT16 *WindowSize, UINT16 Count, UINT16 Index) {
  if (First == nullptr || Last == nullptr || WindowSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*WindowSize > Count) {
    *WindowSize = Count;
  }
  UINT32 Window = *WindowSize;
  if (Index > *Last) {
    *Last  = Index;
    *First = Window > static_cast<UINT32>(Index) + 1 ? 0 : static_cast<UINT16>(Index - Window + 1);
  } else if (Index < *First) {
    *First     = Index;
    UINT32 End = static_cast<UINT32>(Index) + Window - 1;
    if (Window == 0) {
      End = Index;
    }
    if (Count != 0 && End >= static_cast<UINT32>(Count) - 1) {
      *Last  = static_cast<UINT16>(Count - 1);
      *First = Window > Count ? 0 : static_cast<UINT16>(Count - Window);
    } else {
      *Last = static_cast<UINT16>(End);
    }
  }
  return EFI_SUCCESS;
}

// Owned images, the blend table and the clipped blits and fills that every picture of the browser is made with.
#include "../Include/UiImage.h"

#include <Cpp/Pool.h>

UINT8 *gBlendTable = nullptr;

namespace {

constexpr UINTN BlendTableSize = 0x1000000;

/// The blended value of one channel: D x (256 - A) + S x A, divided by 256; alpha 255 takes the source.
constexpr UINT8 BlendChannel(UINT32 Destination, UINT32 Source, UINT32 Alpha) {
  return Alpha == 255 ? static_cast<UINT8>(Source)
                      : static_cast<UINT8>((Destination * (256 - Alpha) + Source * Alpha) >> 8);
}

inline UINT8 Blend(UINT8 Destination, UINT8 Source, UINT8 Alpha) {
  if (gBlendTable != nullptr) {
    return gBlendTable[(static_cast<UINT32>(Destination) << 16) | (static_cast<UINT32>(Source) << 8) | Alpha];
  }
  return BlendChannel(Destination, Source, Alpha);
}

/// The rectangle of a blit that falls inside the destination.
struct BlitArea {
  UINT32 Rows    = 0;
  UINT32 Columns = 0;
};

BlitArea ClipBlit(const UiImage *Destination, UINT32 SourceHeight, UINT32 SourceWidth, UINT32 Row, UINT32 Column) {
  if (Destination == nullptr || Destination->Pixels == nullptr || Row >= Destination->Height ||
      Column >= Destination->Width) {
    return {};
  }
  return {MIN(SourceHeight, Destination->Height - Row), MIN(SourceWidth, Destination->Width - Column)};
}

/// The rows SourceRow to SourceRow + Rows - 1 of Source that exist.
UINT32 SourceRows(const UiImage *Source, UINT32 SourceRow, UINT32 Rows) {
  if (Source == nullptr || Source->Pixels == nullptr || SourceRow >= Source->Height) {
    return 0;
  }
  return MIN(Rows, Source->Height - SourceRow);
}

EFI_GRAPHICS_OUTPUT_BLT_PIXEL *AllocatePixels(UINT32 Height, UINT32 Width) {
  UINTN Count = static_cast<UINTN>(Height) * Width;
  if (Count == 0 || Count > MAX_UINTN / sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)) {
    return nullptr;
  }
  return static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(AllocateZeroPool(Count * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
}

EFI_STATUS GrowImageHeight(UiImage *Image, UINT32 Height, BOOLEAN Centred) {
  if (Image == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Image->Height >= Height || Image->Width == 0) {
    return EFI_SUCCESS;
  }
  UiImage Grown{};
  if (EFI_ERROR(AllocateImage(&Grown, Height, Image->Width))) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 Top = Centred ? (Height - Image->Height) / 2 : Height - Image->Height;
  BltImage(&Grown, Image, Top, 0);
  FreeImage(Image);
  *Image = Grown;
  return EFI_SUCCESS;
}

UINT32 LargestHeight(const UiImage *A, const UiImage *B, const UiImage *C) {
  UINT32 Largest = 0;
  for (const UiImage *Piece : {A, B, C}) {
    if (Piece != nullptr && Piece->Height > Largest) {
      Largest = Piece->Height;
    }
  }
  return Largest;
}

UINT32 LargestWidth(const UiImage *A, const UiImage *B, const UiImage *C) {
  UINT32 Largest = 0;
  for (const UiImage *Piece : {A, B, C}) {
    if (Piece != nullptr && Piece->Width > Largest) {
      Largest = Piece->Width;
    }
  }
  return Largest;
}

bool Drawable(const UiImage *Piece) {
  return Piece != nullptr && Piece->Pixels != nullptr && Piece->Width != 0 && Piece->Height != 0;
}

} // namespace

EFI_STATUS AllocateImage(UiImage *Image, UINT32 Height, UINT32 Width) {
  if (Image == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FreeImage(Image);
  if (Height == 0 || Width == 0) {
    return EFI_SUCCESS;
  }
  Image->Pixels = AllocatePixels(Height, Width);
  if (Image->Pixels == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Image->Height = Height;
  Image->Width  = Width;
  return EFI_SUCCESS;
}

VOID FreeImage(UiImage *Image) {
  if (Image == nullptr) {
    return;
  }
  if (Image->Pixels != nullptr) {
    FreePool(Image->Pixels);
  }
  *Image = {};
}

UiImage *NewImageRecord(UINT32 Height, UINT32 Width) {
  Qz::PoolPtr<UiImage> Record = Qz::PoolPtr<UiImage>::Zeroed();
  if (!Record || EFI_ERROR(AllocateImage(Record.Get(), Height, Width))) {
    return nullptr;
  }
  return Record.Release();
}

VOID FreeImageRecord(UiImage *Image) {
  if (Image != nullptr) {
    FreeImage(Image);
    FreePool(Image);
  }
}

EFI_STATUS CopyImage(UiImage *Destination, const UiImage *Source) {
  if (Destination == nullptr || Source == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Destination == Source) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = AllocateImage(Destination, Source->Pixels != nullptr ? Source->Height : 0, Source->Width);
  if (!EFI_ERROR(Status)) {
    BltImage(Destination, Source, 0, 0);
  }
  return Status;
}

EFI_STATUS BuildBlendTable() {
  if (gBlendTable != nullptr) {
    return EFI_SUCCESS;
  }
  UINT8 *Table = static_cast<UINT8 *>(AllocatePool(BlendTableSize));
  if (Table == nullptr) {
    return EFI_OUT_OF_RESOURCES; // blits then compute every value
  }
  // Alpha 0 is never looked up; every other alpha follows the one formula, computed by shifts where the alpha is
  // a power of two or 256 minus one.
  for (UINT32 Destination = 0; Destination < 256; Destination++) {
    for (UINT32 Source = 0; Source < 256; Source++) {
      UINT8 *Entry = Table + ((Destination << 16) | (Source << 8));
      Entry[0]     = 0xFF;
      for (UINT32 Alpha = 1; Alpha < 256; Alpha++) {
        Entry[Alpha] = BlendChannel(Destination, Source, Alpha);
      }
    }
  }
  gBlendTable = Table;
  return EFI_SUCCESS;
}

EFI_STATUS AlphaBlitImageRows(UiImage *Destination, const UiImage *Source, UINT32 SourceRow, UINT32 Rows, UINT32 Row,
                              UINT32 Column) {
  BuildBlendTable();
  UINT32   Available = SourceRows(Source, SourceRow, Rows);
  BlitArea Area      = ClipBlit(Destination, Available, Source != nullptr ? Source->Width : 0, Row, Column);
  for (UINT32 Y = 0; Y < Area.Rows; Y++) {
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *From = &PixelAt(*Source, SourceRow + Y, 0);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL       *To   = &PixelAt(*Destination, Row + Y, Column);
    for (UINT32 X = 0; X < Area.Columns; X++) {
      UINT8 Alpha = From[X].Reserved;
      if (Alpha == 0) {
        continue;
      }
      To[X].Blue  = Blend(To[X].Blue, From[X].Blue, Alpha);
      To[X].Green = Blend(To[X].Green, From[X].Green, Alpha);
      To[X].Red   = Blend(To[X].Red, From[X].Red, Alpha);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS BltImageRows(UiImage *Destination, const UiImage *Source, UINT32 SourceRow, UINT32 Rows, UINT32 Row,
                        UINT32 Column) {
  BuildBlendTable(); // either kind of blit leaves the table built, so its cost falls on the first one
  UINT32   Available = SourceRows(Source, SourceRow, Rows);
  BlitArea Area      = ClipBlit(Destination, Available, Source != nullptr ? Source->Width : 0, Row, Column);
  for (UINT32 Y = 0; Y < Area.Rows; Y++) {
    CopyMem(&PixelAt(*Destination, Row + Y, Column), &PixelAt(*Source, SourceRow + Y, 0),
            Area.Columns * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  }
  return EFI_SUCCESS;
}

EFI_STATUS AlphaBlitImage(UiImage *Destination, const UiImage *Source, UINT32 Row, UINT32 Column) {
  return AlphaBlitImageRows(Destination, Source, 0, Source != nullptr ? Source->Height : 0, Row, Column);
}

EFI_STATUS BltImage(UiImage *Destination, const UiImage *Source, UINT32 Row, UINT32 Column) {
  return BltImageRows(Destination, Source, 0, Source != nullptr ? Source->Height : 0, Row, Column);
}

EFI_STATUS BltImageRef(VOID *Destination, const VOID *Source, UINT32 Row, UINT32 Column) {
  return BltImage(static_cast<UiImage *>(Destination), static_cast<const UiImage *>(Source), Row, Column);
}

EFI_STATUS CopyImageRect(UiImage *Destination, const UiImage *Source, UINT32 Row, UINT32 Column) {
  if (Destination == nullptr || Destination->Pixels == nullptr) {
    return EFI_SUCCESS;
  }
  ZeroMem(Destination->Pixels,
          static_cast<UINTN>(Destination->Height) * Destination->Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  if (Source == nullptr || Source->Pixels == nullptr || Row >= Source->Height || Column >= Source->Width) {
    return EFI_SUCCESS;
  }
  UINT32 Rows    = MIN(Destination->Height, Source->Height - Row);
  UINT32 Columns = MIN(Destination->Width, Source->Width - Column);
  for (UINT32 Y = 0; Y < Rows; Y++) {
    CopyMem(&PixelAt(*Destination, Y, 0), &PixelAt(*Source, Row + Y, Column),
            Columns * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  }
  return EFI_SUCCESS;
}

EFI_STATUS FillImageRect(UiImage *Image, UINT32 Row, UINT32 Column, UINT32 Height, UINT32 Width, UINT32 Colour) {
  BlitArea Area = ClipBlit(Image, Height, Width, Row, Column);
  if (Area.Rows == 0 || Area.Columns == 0) {
    return EFI_SUCCESS;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL  Pixel = PixelOf(Colour);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *First = &PixelAt(*Image, Row, Column);
  for (UINT32 X = 0; X < Area.Columns; X++) {
    First[X] = Pixel;
  }
  for (UINT32 Y = 1; Y < Area.Rows; Y++) {
    CopyMem(&PixelAt(*Image, Row + Y, Column), First, Area.Columns * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  }
  return EFI_SUCCESS;
}

EFI_STATUS FillImage(UiImage *Image, UINT32 Colour) {
  if (Image == nullptr) {
    return EFI_SUCCESS;
  }
  return FillImageRect(Image, 0, 0, Image->Height, Image->Width, Colour);
}

EFI_STATUS StretchImage(UiImage *Out, const UiImage *Source, UINT32 Width) {
  if (Out == nullptr || Source == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = AllocateImage(Out, Source->Pixels != nullptr ? Source->Height : 0, Width);
  if (EFI_ERROR(Status) || Out->Pixels == nullptr || Source->Width == 0) {
    return Status;
  }
  UINT32 Middle = Source->Width / 2;
  for (UINT32 Row = 0; Row < Out->Height; Row++) {
    for (UINT32 Column = 0; Column < Width; Column++) {
      UINT32 From = Middle;
      if (Column < Middle) {
        From = Column;
      } else if (Width - Column <= Source->Width - Middle - 1) {
        From = Source->Width - (Width - Column);
      }
      PixelAt(*Out, Row, Column) = PixelAt(*Source, Row, From);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS MakeGrayedImage(StatementImages *Images) {
  if (Images == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UiImage &Normal = Images->Normal;
  UiImage       &Grayed = Images->Grayed;
  if (Grayed.Pixels != nullptr && (Grayed.Height != Normal.Height || Grayed.Width != Normal.Width)) {
    FreeImage(&Grayed);
  }
  if (Normal.Pixels == nullptr) {
    return EFI_SUCCESS;
  }
  if (Grayed.Pixels == nullptr && EFI_ERROR(AllocateImage(&Grayed, Normal.Height, Normal.Width))) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Count = static_cast<UINTN>(Normal.Height) * Normal.Width;
  for (UINTN Index = 0; Index < Count; Index++) {
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &From = Normal.Pixels[Index];
    if (From.Reserved == 0) {
      Grayed.Pixels[Index] = {};
      continue;
    }
    UINT8 Grey           = static_cast<UINT8>((From.Blue + From.Green + From.Red) / 3);
    Grayed.Pixels[Index] = {Grey, Grey, Grey, static_cast<UINT8>(From.Reserved >> 1)};
  }
  return EFI_SUCCESS;
}

EFI_STATUS RoundImageCorners(UiImage *Image, BOOLEAN TopLeft, BOOLEAN TopRight, BOOLEAN BottomLeft, BOOLEAN BottomRight,
                             UINT32 Colour) {
  if (Image == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A corner needs its two neighbours along the edges and its diagonal neighbour inside the image.
  if (Image->Pixels == nullptr || Image->Height < 2 || Image->Width < 2) {
    return EFI_SUCCESS;
  }
  const UINT32 Bottom = Image->Height - 1;
  const UINT32 Right  = Image->Width - 1;
  struct Corner {
    BOOLEAN Chosen;
    UINT32  Row, Column;
    INT32   Down, Across; ///< +1 or -1: towards the inside
  } Corners[] = {{TopLeft, 0, 0, 1, 1},
                 {TopRight, 0, Right, 1, -1},
                 {BottomLeft, Bottom, 0, -1, 1},
                 {BottomRight, Bottom, Right, -1, -1}};
  for (const Corner &At : Corners) {
    if (!At.Chosen) {
      continue;
    }
    UINT32 Inner                       = At.Row + At.Down;
    UINT32 Beside                      = At.Column + At.Across;
    PixelAt(*Image, At.Row, At.Column) = PixelOf(0);
    PixelAt(*Image, Inner, At.Column)  = PixelOf(0);
    PixelAt(*Image, At.Row, Beside)    = PixelOf(0);
    PixelAt(*Image, Inner, Beside)     = PixelOf(Colour);
  }
  return EFI_SUCCESS;
}

EFI_STATUS CropImageColumns(UiImage *Image, const UINT32 *Colour) {
  if (Image == nullptr || Colour == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto ColumnMatches = [&](UINT32 Column) {
    for (UINT32 Row = 0; Row < Image->Height; Row++) {
      if (PixelValue(PixelAt(*Image, Row, Column)) != *Colour) {
        return false;
      }
    }
    return true;
  };
  if (Image->Pixels == nullptr) {
    return EFI_SUCCESS;
  }
  UINT32 First = 0;
  while (First < Image->Width && ColumnMatches(First)) {
    First++;
  }
  if (First == Image->Width) {
    return EFI_SUCCESS;
  }
  UINT32 Last = Image->Width - 1;
  while (Last > First && ColumnMatches(Last)) {
    Last--;
  }
  if (First == 0 && Last == Image->Width - 1) {
    return EFI_SUCCESS;
  }
  UiImage Cropped{};
  if (EFI_ERROR(AllocateImage(&Cropped, Image->Height, Last - First + 1))) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyImageRect(&Cropped, Image, 0, First);
  FreeImage(Image);
  *Image = Cropped;
  return EFI_SUCCESS;
}

EFI_STATUS GrowImageHeightCentered(UiImage *Image, UINT32 Height) {
  return GrowImageHeight(Image, Height, TRUE);
}

EFI_STATUS GrowImageHeightBottom(UiImage *Image, UINT32 Height) {
  return GrowImageHeight(Image, Height, FALSE);
}

EFI_STATUS ComposeTextImage(UiImage *Out, const UiImage *Content, const FramePieces *Frame, BOOLEAN DrawFrame) {
  if (Out == nullptr || Content == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FramePieces Pieces = Frame != nullptr ? *Frame : FramePieces{};
  UINT32      Top    = LargestHeight(Pieces.TopLeft, Pieces.TopEdge, Pieces.TopRight);
  UINT32      Bottom = LargestHeight(Pieces.BottomLeft, Pieces.BottomEdge, Pieces.BottomRight);
  UINT32      Left   = DrawFrame ? LargestWidth(Pieces.TopLeft, Pieces.LeftEdge, Pieces.BottomLeft) : 0;
  UINT32      Right  = DrawFrame ? LargestWidth(Pieces.TopRight, Pieces.RightEdge, Pieces.BottomRight) : 0;
  UINT32      Height = Content->Height + Top + Bottom;
  UINT32      Width  = Content->Width + Left + Right;

  UiImage Composed{};
  if (EFI_ERROR(AllocateImage(&Composed, Height, Width))) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (DrawFrame) {
    // Edges repeat along the content; each copy is clipped by the output. Pieces that take no room are skipped,
    // or the repetition would never advance.
    if (Drawable(Pieces.TopEdge)) {
      for (UINT32 X = Left; X < Left + Content->Width; X += Pieces.TopEdge->Width) {
        BltImage(&Composed, Pieces.TopEdge, Top - Pieces.TopEdge->Height, X);
      }
    }
    if (Drawable(Pieces.BottomEdge)) {
      for (UINT32 X = Left; X < Left + Content->Width; X += Pieces.BottomEdge->Width) {
        BltImage(&Composed, Pieces.BottomEdge, Top + Content->Height, X);
      }
    }
    if (Drawable(Pieces.LeftEdge)) {
      for (UINT32 Y = Top; Y < Top + Content->Height; Y += Pieces.LeftEdge->Height) {
        BltImage(&Composed, Pieces.LeftEdge, Y, Left - Pieces.LeftEdge->Width);
      }
    }
    if (Drawable(Pieces.RightEdge)) {
      for (UINT32 Y = Top; Y < Top + Content->Height; Y += Pieces.RightEdge->Height) {
        BltImage(&Composed, Pieces.RightEdge, Y, Left + Content->Width);
      }
    }
    if (Drawable(Pieces.TopLeft)) {
      BltImage(&Composed, Pieces.TopLeft, Top - Pieces.TopLeft->Height, Left - Pieces.TopLeft->Width);
    }
    if (Drawable(Pieces.TopRight)) {
      BltImage(&Composed, Pieces.TopRight, Top - Pieces.TopRight->Height, Left + Content->Width);
    }
    if (Drawable(Pieces.BottomLeft)) {
      BltImage(&Composed, Pieces.BottomLeft, Top + Content->Height, Left - Pieces.BottomLeft->Width);
    }
    if (Drawable(Pieces.BottomRight)) {
      BltImage(&Composed, Pieces.BottomRight, Top + Content->Height, Left + Content->Width);
    }
  }
  BltImage(&Composed, Content, Top, Left);
  FreeImage(Out);
  *Out = Composed;
  return EFI_SUCCESS;
}

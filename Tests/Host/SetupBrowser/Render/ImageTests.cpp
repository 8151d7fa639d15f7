// The pixel engine: blending, clipped blits and copies, derived images, framing and BMP pictures.
#include "../BrowserTestSupport.h"

#include <cstdint>

namespace {

using namespace Qz::Browser;

using Image = EngineTest;

TEST_F(Image, BlendTableFollowsTheFormulaWithAlpha255Exact) {
  ASSERT_EQ(BuildBlendTable(), EFI_SUCCESS);
  ASSERT_NE(gBlendTable, nullptr);
  for (UINT32 D : {0U, 1U, 77U, 128U, 254U, 255U}) {
    for (UINT32 S : {0U, 3U, 200U, 255U}) {
      for (UINT32 A = 1; A < 256; A++) {
        UINT32 Expected = A == 255 ? S : (D * (256 - A) + S * A) >> 8;
        ASSERT_EQ(gBlendTable[(D << 16) | (S << 8) | A], Expected) << D << " " << S << " " << A;
      }
    }
  }
}

TEST_F(Image, AlphaBlitBlendsColoursAndKeepsTheDestinationAlpha) {
  TestImage Destination(1, 4, 0x40102030);
  TestImage Source(1, 4);
  PixelAt(Source, 0, 0) = PixelOf(0xFFF0E0D0); // opaque: replaces
  PixelAt(Source, 0, 1) = PixelOf(0x80F0E0D0); // half: the truncated mean
  PixelAt(Source, 0, 2) = PixelOf(0x00F0E0D0); // clear: skipped
  PixelAt(Source, 0, 3) = PixelOf(0x01FFFFFF);
  ASSERT_EQ(AlphaBlitImage(&Destination, &Source, 0, 0), EFI_SUCCESS);
  EXPECT_EQ(Destination.At(0, 0), 0x40F0E0D0U);
  EXPECT_EQ(Destination.At(0, 1), 0x40808080U); // (0x10 + 0xF0) / 2, (0x20 + 0xE0) / 2, (0x30 + 0xD0) / 2
  EXPECT_EQ(Destination.At(0, 2), 0x40102030U);
  EXPECT_EQ(Destination.At(0, 3), 0x40102030U); // (D x 255 + 255) >> 8 of these channels stays D
}

TEST_F(Image, BlitsClipAtTheDestinationEdges) {
  struct Case {
    UINT32 Row, Column;
    UINT32 Painted; // pixels of the 3 x 3 destination that the 2 x 2 source reaches
  };
  for (Case C : {Case{0, 0, 4}, Case{2, 2, 1}, Case{1, 2, 2}, Case{3, 0, 0}, Case{0, 3, 0}}) {
    for (bool Blend : {false, true}) {
      TestImage  Destination(3, 3, 0xFF000000);
      TestImage  Source(2, 2, 0xFFFFFFFF);
      EFI_STATUS Status = Blend ? AlphaBlitImage(&Destination, &Source, C.Row, C.Column)
                                : BltImage(&Destination, &Source, C.Row, C.Column);
      ASSERT_EQ(Status, EFI_SUCCESS);
      UINT32 Painted = 0;
      for (UINT32 Row = 0; Row < 3; Row++) {
        for (UINT32 Column = 0; Column < 3; Column++) {
          Painted += Destination.At(Row, Column) == 0xFFFFFFFF;
        }
      }
      EXPECT_EQ(Painted, C.Painted) << C.Row << ", " << C.Column << (Blend ? " blended" : " copied");
    }
  }
  TestImage Destination(2, 2);
  EXPECT_EQ(BltImage(&Destination, nullptr, 0, 0), EFI_SUCCESS);
  EXPECT_EQ(AlphaBlitImage(nullptr, &Destination, 0, 0), EFI_SUCCESS);
  UiImage Empty{};
  EXPECT_EQ(AlphaBlitImage(&Destination, &Empty, 0, 0), EFI_SUCCESS);
}

TEST_F(Image, BltImageCopiesAlphaAndRowsOfAPart) {
  TestImage Destination(2, 2, 0xFF000000);
  TestImage Source(3, 2);
  for (UINT32 Row = 0; Row < 3; Row++) {
    FillImageRect(&Source, Row, 0, 1, 2, 0x11000000U * (Row + 1));
  }
  BltImageRows(&Destination, &Source, 1, 5, 0, 0); // rows 1 and 2 only; the rest does not exist
  EXPECT_EQ(Destination.At(0, 0), 0x22000000U);
  EXPECT_EQ(Destination.At(1, 1), 0x33000000U);
}

TEST_F(Image, CopyImageRectClipsToTheSourceAndClearsTheRest) {
  TestImage Source(2, 2, 0xFFABCDEF);
  TestImage Part(2, 2, 0x12345678);
  ASSERT_EQ(CopyImageRect(&Part, &Source, 1, 1), EFI_SUCCESS);
  EXPECT_EQ(Part.At(0, 0), 0xFFABCDEFU);
  EXPECT_EQ(Part.At(0, 1), 0U);
  EXPECT_EQ(Part.At(1, 0), 0U);
  ASSERT_EQ(CopyImageRect(&Part, &Source, 5, 0), EFI_SUCCESS);
  EXPECT_EQ(Part.At(0, 0), 0U);
}

TEST_F(Image, FillsAreClipped) {
  TestImage Target(2, 2);
  ASSERT_EQ(FillImageRect(&Target, 1, 1, 10, 10, 0xFF00FF00), EFI_SUCCESS);
  EXPECT_EQ(Target.At(1, 1), 0xFF00FF00U);
  EXPECT_EQ(Target.At(0, 1), 0U);
  EXPECT_EQ(FillImageRect(&Target, 2, 0, 1, 1, 1), EFI_SUCCESS);
}

TEST_F(Image, GrayedCopyAveragesTheChannelsAndHalvesAlpha) {
  StatementImages Images{};
  AllocateImage(&Images.Normal, 1, 2);
  PixelAt(Images.Normal, 0, 0) = PixelOf(0xFF0A141F); // (31 + 20 + 10) / 3 = 20
  PixelAt(Images.Normal, 0, 1) = PixelOf(0x00FFFFFF);
  ASSERT_EQ(MakeGrayedImage(&Images), EFI_SUCCESS);
  EXPECT_EQ(ValueAt(Images.Grayed, 0, 0), 0x7F141414U);
  EXPECT_EQ(ValueAt(Images.Grayed, 0, 1), 0U);

  // A normal image of another size replaces the grayed one.
  AllocateImage(&Images.Normal, 3, 1);
  FillImage(&Images.Normal, 0xFF303030);
  ASSERT_EQ(MakeGrayedImage(&Images), EFI_SUCCESS);
  EXPECT_EQ(Images.Grayed.Height, 3U);
  EXPECT_EQ(ValueAt(Images.Grayed, 2, 0), 0x7F303030U);
  FreeImage(&Images.Normal);
  FreeImage(&Images.Grayed);
}

TEST_F(Image, CropRemovesOnlyOuterColumnsOfTheColour) {
  const UINT32 Ground = 0x00FFFFFF;
  TestImage    Text(2, 6, Ground);
  PixelAt(Text, 1, 2) = PixelOf(0xFF000000);
  PixelAt(Text, 0, 3) = PixelOf(0x01FFFFFF); // differs in alpha only
  ASSERT_EQ(CropImageColumns(&Text, &Ground), EFI_SUCCESS);
  ASSERT_EQ(Text.Width, 2U);
  EXPECT_EQ(Text.At(1, 0), 0xFF000000U);
  EXPECT_EQ(Text.At(0, 1), 0x01FFFFFFU);

  TestImage Blank(2, 3, Ground);
  ASSERT_EQ(CropImageColumns(&Blank, &Ground), EFI_SUCCESS);
  EXPECT_EQ(Blank.Width, 3U);
}

TEST_F(Image, GrowingPlacesTheOldRowsCentredOrAtTheBottom) {
  TestImage Centred(2, 1, 0xFF000001);
  ASSERT_EQ(GrowImageHeightCentered(&Centred, 5), EFI_SUCCESS);
  ASSERT_EQ(Centred.Height, 5U);
  EXPECT_EQ(Centred.At(0, 0), 0U);
  EXPECT_EQ(Centred.At(1, 0), 0xFF000001U); // (5 - 2) / 2 = 1
  EXPECT_EQ(Centred.At(3, 0), 0U);

  TestImage Bottom(2, 1, 0xFF000001);
  ASSERT_EQ(GrowImageHeightBottom(&Bottom, 5), EFI_SUCCESS);
  EXPECT_EQ(Bottom.At(2, 0), 0U);
  EXPECT_EQ(Bottom.At(3, 0), 0xFF000001U);

  TestImage Tall(4, 1, 7);
  ASSERT_EQ(GrowImageHeightBottom(&Tall, 3), EFI_SUCCESS);
  EXPECT_EQ(Tall.Height, 4U);
}

TEST_F(Image, ComposeSurroundsTheContentWithRepeatedEdgesAndCorners) {
  TestImage   Content(3, 5, 0xFF000005);
  TestImage   Left(2, 1, 0xFF00000A), Top(1, 2, 0xFF00000B), Corner(2, 2, 0xFF00000C), Bottom(1, 3, 0xFF00000D);
  FramePieces Frame{};
  Frame.LeftEdge   = &Left;
  Frame.TopEdge    = &Top;
  Frame.TopLeft    = &Corner;
  Frame.BottomEdge = &Bottom;
  UiImage Composed{};
  ASSERT_EQ(ComposeTextImage(&Composed, &Content, &Frame, TRUE), EFI_SUCCESS);
  // Bands: top 2 (corner), bottom 1, left 2 (corner), right 0.
  ASSERT_EQ(Composed.Height, 6U);
  ASSERT_EQ(Composed.Width, 7U);
  EXPECT_EQ(ValueAt(Composed, 0, 0), 0xFF00000CU); // corner at (top - 2, left - 2)
  EXPECT_EQ(ValueAt(Composed, 1, 2), 0xFF00000BU); // top edge on the row above the content
  EXPECT_EQ(ValueAt(Composed, 1, 6), 0xFF00000BU); // its last copy clipped by the output
  EXPECT_EQ(ValueAt(Composed, 0, 2), 0U);
  EXPECT_EQ(ValueAt(Composed, 4, 1), 0xFF00000AU); // left edge repeated down from the top band
  EXPECT_EQ(ValueAt(Composed, 4, 0), 0U);
  EXPECT_EQ(ValueAt(Composed, 2, 2), 0xFF000005U);
  EXPECT_EQ(ValueAt(Composed, 5, 6), 0xFF00000DU);
  FreeImage(&Composed);

  // Without the frame only the top and bottom bands are added.
  ASSERT_EQ(ComposeTextImage(&Composed, &Content, &Frame, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Composed.Width, 5U);
  EXPECT_EQ(Composed.Height, 6U);
  EXPECT_EQ(ValueAt(Composed, 2, 0), 0xFF000005U);
  FreeImage(&Composed);

  // Pieces that take no room are skipped, so the repetition ends.
  UiImage Empty{};
  Empty.Width        = 4;
  FramePieces Hollow = {&Empty, &Empty, &Empty, &Empty, nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(ComposeTextImage(&Composed, &Content, &Hollow, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Composed.Height, 3U);
  FreeImage(&Composed);
}

/// A bottom-up 24-bit BMP of literal pixels (0xRRGGBB), rows padded to four bytes.
std::vector<UINT8> Bmp24(UINT32 Width, UINT32 Height, const std::vector<UINT32> &Pixels) {
  UINT32             Stride = (Width * 3 + 3) / 4 * 4;
  UINT32             Size   = 54 + Stride * Height;
  std::vector<UINT8> File(Size, 0);
  auto               Put32 = [&](UINTN At, UINT32 Value) { std::memcpy(&File[At], &Value, 4); };
  File[0]                  = 'B';
  File[1]                  = 'M';
  Put32(2, Size);
  Put32(10, 54);
  Put32(14, 40);
  Put32(18, Width);
  Put32(22, Height);
  File[26] = 1;
  File[28] = 24;
  Put32(34, Stride * Height);
  for (UINT32 Row = 0; Row < Height; Row++) {
    for (UINT32 Column = 0; Column < Width; Column++) {
      UINT32 Pixel = Pixels[Row * Width + Column];
      UINTN  At    = 54 + (Height - 1 - Row) * Stride + Column * 3;
      File[At]     = static_cast<UINT8>(Pixel);
      File[At + 1] = static_cast<UINT8>(Pixel >> 8);
      File[At + 2] = static_cast<UINT8>(Pixel >> 16);
    }
  }
  return File;
}

TEST_F(Image, BmpPicturesLoadOpaqueAndTakeAlphaFromAMask) {
  auto     Picture = Bmp24(2, 1, {0x102030, 0x405060});
  auto     Mask    = Bmp24(2, 1, {0x800000, 0x00FFFF}); // red 0x80, then red 0
  UiImage *Loaded  = nullptr;
  ASSERT_EQ(LoadBmpImage(&Loaded, Picture.data(), Picture.size()), EFI_SUCCESS);
  ASSERT_EQ(Loaded->Width, 2U);
  EXPECT_EQ(ValueAt(*Loaded, 0, 0), 0xFF102030U);
  EXPECT_EQ(ValueAt(*Loaded, 0, 1), 0xFF405060U);
  FreeImageRecord(Loaded);

  ASSERT_EQ(LoadBmpWithMask(&Loaded, Picture.data(), Picture.size(), Mask.data(), Mask.size()), EFI_SUCCESS);
  EXPECT_EQ(ValueAt(*Loaded, 0, 0), 0x80102030U);
  EXPECT_EQ(ValueAt(*Loaded, 0, 1), 0x00405060U);
  FreeImageRecord(Loaded);

  const UINT32 Colour = 0xFF0096D6;
  ASSERT_EQ(LoadBmpAlphaMask(&Loaded, &Colour, Mask.data(), Mask.size()), EFI_SUCCESS);
  EXPECT_EQ(ValueAt(*Loaded, 0, 0), 0x800096D6U);
  FreeImageRecord(Loaded);
  EXPECT_EQ(Qz::Host::Pool::Live(), 0U);
}

TEST_F(Image, ShortOrInvalidBmpsGiveAnEmptyImage) {
  auto Picture = Bmp24(1, 1, {0});
  auto Broken  = Picture;
  Broken[0]    = 'X';
  for (auto [Bytes, Size] : {std::pair{Picture.data(), UINTN{53}}, std::pair{Broken.data(), UINTN{Broken.size()}},
                             std::pair{static_cast<UINT8 *>(nullptr), UINTN{0}}}) {
    UiImage *Loaded = nullptr;
    ASSERT_EQ(LoadBmpImage(&Loaded, Bytes, Size), EFI_SUCCESS);
    ASSERT_NE(Loaded, nullptr);
    EXPECT_EQ(Loaded->Pixels, nullptr);
    EXPECT_EQ(Loaded->Width, 0U);
    TestImage Target(1, 1, 0xFF123456);
    AlphaBlitImage(&Target, Loaded, 0, 0); // an empty image draws nothing
    EXPECT_EQ(Target.At(0, 0), 0xFF123456U);
    FreeImageRecord(Loaded);
  }
}

TEST_F(Image, SkinSlotsTakeAPictureAMaskOrBoth) {
  auto          Picture = Bmp24(1, 1, {0x112233});
  auto          Mask    = Bmp24(1, 1, {0x400000});
  SkinImageSlot Slot{};
  ASSERT_EQ(LoadSkinImage(Picture.data(), Picture.size(), Mask.data(), Mask.size(), &Slot), EFI_SUCCESS);
  EXPECT_EQ(ValueAt(*Slot.Image, 0, 0), 0x40112233U);
  ASSERT_EQ(LoadSkinImage(Picture.data(), Picture.size(), nullptr, 0, &Slot), EFI_SUCCESS);
  EXPECT_EQ(ValueAt(*Slot.Image, 0, 0), 0xFF112233U);
  ASSERT_EQ(LoadSkinImage(nullptr, 0, Mask.data(), Mask.size(), &Slot), EFI_SUCCESS);
  EXPECT_EQ(ValueAt(*Slot.Image, 0, 0), 0x40000000U); // black: only the mask's alpha matters
  ASSERT_EQ(LoadSkinImage(nullptr, 0, nullptr, 0, &Slot), EFI_SUCCESS);
  EXPECT_EQ(Slot.Image, nullptr);
  EXPECT_EQ(Qz::Host::Pool::Live(), 0U);
}

} // namespace

TEST_F(Image, RoundedCornersAreClearedAndBentInTheFrameColour) {
  TestImage Image(4, 5, 0xFF111111);
  ASSERT_EQ(RoundImageCorners(&Image, TRUE, FALSE, FALSE, TRUE, 0xFF606060), EFI_SUCCESS);
  struct Pixel {
    UINT32 Row, Column, Colour;
  } Expected[] = {
      {0, 0, 0},          {0, 1, 0},          {1, 0, 0},          {1, 1, 0xFF606060}, // top left
      {0, 4, 0xFF111111}, {1, 3, 0xFF111111}, {3, 0, 0xFF111111},                     // not chosen
      {3, 4, 0},          {3, 3, 0},          {2, 4, 0},          {2, 3, 0xFF606060}, // bottom right
      {1, 2, 0xFF111111},
  };
  for (const Pixel &At : Expected) {
    EXPECT_EQ(Image.At(At.Row, At.Column), At.Colour) << At.Row << "," << At.Column;
  }
  // Images too small for a corner are left alone.
  TestImage Line(1, 5, 0xFF111111);
  EXPECT_EQ(RoundImageCorners(&Line, TRUE, TRUE, TRUE, TRUE, 0), EFI_SUCCESS);
  EXPECT_EQ(Line.At(0, 0), 0xFF111111U);
}

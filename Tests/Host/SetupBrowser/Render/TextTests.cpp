// Text: the glyph index, the rasteriser, the anti-aliased reduction, wrapping, label life and list windows.
#include "../BrowserTestSupport.h"

namespace {

using namespace Qz::Browser;
using Qz::Host::Wide;

using Text = EngineTest;

/// Whether pixel (Row, Column) of a label's bitmap is set.
bool Bit(const TextLabel &Label, UINT32 Row, UINT32 Column) {
  UINT32 Stride = (Label.BitmapWidth + 7) / 8;
  return (Label.Bitmap[Row * Stride + Column / 8] >> (7 - Column % 8)) & 1;
}

/// A label of Text, freed with the object.
struct Label : TextLabel {
  explicit Label(const std::u16string &Content) : TextLabel{} { SetLabelText(this, Wide(Content)); }
  Label(const Label &)            = delete;
  Label &operator=(const Label &) = delete;
  ~Label() { FreeTextLabel(this); }
};

/// An 8-row cell with the baseline at row 6 and one column of overhang.
BlockFont SmallFont() {
  BlockFont Font({12, 8, -1, -2});
  Font.Add(u'A', 6, 4, 4)         // rows 2 to 5
      .Add(u' ', 3, 0, 0)         // advance only
      .Add(u'T', 4, 2, 12)        // taller than the cell: its top rows lie above it
      .Add(u'j', 3, 3, 3, -3, -3) // overhangs to the left and below the cell
      .Add(u'B', 2, 1, 1)         // replaced by the next record for the same character
      .Add(u'B', 5, 1, 1);
  return Font;
}

TEST_F(Text, TheIndexFindsTheLastRecordOfACharacter) {
  BlockFont Font = SmallFont();
  Font.Use();
  ASSERT_NE(FindGlyph(u'B'), nullptr);
  EXPECT_EQ(FindGlyph(u'B')->AdvanceX, 5);
  EXPECT_EQ(FindGlyph(u'A')->Width, 4);
  EXPECT_EQ(FindGlyph(u'Z'), nullptr);
  EXPECT_EQ(GlyphMetrics()->CellHeight, 8);
}

TEST_F(Text, RasterisingPlacesGlyphsOnTheBaselineFromThePen) {
  BlockFont Font = SmallFont();
  Font.Use();
  Label Two(u"AA");
  ASSERT_EQ(RasterizeString(&Two), EFI_SUCCESS);
  EXPECT_EQ(Two.BitmapWidth, 2U * 1 + 6 + 6);
  EXPECT_EQ(Two.BitmapHeight, 8U);
  for (UINT32 Row = 0; Row < 8; Row++) {
    for (UINT32 Column = 0; Column < Two.BitmapWidth; Column++) {
      bool InGlyph = Row >= 2 && Row <= 5 && ((Column >= 1 && Column <= 4) || (Column >= 7 && Column <= 10));
      ASSERT_EQ(Bit(Two, Row, Column), InGlyph) << Row << ", " << Column;
    }
  }
}

TEST_F(Text, AMissingGlyphIsABoxOfWholeBytesAndAdvancesByTheDefault) {
  BlockFont Font = SmallFont();
  Font.Use();
  Label Missing(u"ZA");
  ASSERT_EQ(RasterizeString(&Missing), EFI_SUCCESS);
  EXPECT_EQ(Missing.BitmapWidth, 2U + 12 + 6);
  for (UINT32 Column = 0; Column < 12; Column++) {
    EXPECT_EQ(Bit(Missing, 0, Column), Column >= 1 && Column <= 8) << Column; // (12 / 8) x 8 pixels
  }
  EXPECT_TRUE(Bit(Missing, 3, 13)); // the A starts at pen 1 + 12
}

TEST_F(Text, GlyphsOutsideTheCellAreClipped) {
  BlockFont Font = SmallFont();
  Font.Use();
  Label Tall(u"jT");
  ASSERT_EQ(RasterizeString(&Tall), EFI_SUCCESS);
  // j: x = 1 - 3 < 0 gives column 0; rows 6 + 3 - 3 = 6 to 8, of which 8 lies below the cell.
  EXPECT_TRUE(Bit(Tall, 6, 0));
  EXPECT_TRUE(Bit(Tall, 7, 2));
  EXPECT_FALSE(Bit(Tall, 5, 0));
  // T: rows -6 to 5, drawn from row 0.
  EXPECT_TRUE(Bit(Tall, 0, 4));
  EXPECT_TRUE(Bit(Tall, 5, 5));
  EXPECT_FALSE(Bit(Tall, 6, 4));
}

TEST_F(Text, EmptyAndMissingTextRasteriseToACellHighBitmapOfWidthZero) {
  BlockFont Font = SmallFont();
  Font.Use();
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Black = PixelOf(0xFF000000), Clear = {};
  for (bool Null : {false, true}) {
    Label Empty(u"");
    if (Null) {
      FreePool(Empty.Text);
      Empty.Text = nullptr;
    }
    ASSERT_EQ(RenderText(&Empty, &Black, &Clear, nullptr, 0, 4), EFI_SUCCESS);
    EXPECT_EQ(Empty.BitmapWidth, 0U);
    EXPECT_EQ(Empty.BitmapHeight, 8U);
    EXPECT_EQ(Empty.Image.Width, 0U);
  }
}

TEST_F(Text, WithoutAGlyphSourceEveryCharacterIsABoxOfTheBuiltInCell) {
  UseGlyphFont(nullptr);
  EXPECT_EQ(GlyphMetrics()->CellHeight, 76);
  EXPECT_EQ(TextLineHeight(), 19U);
  Label Some(u"ab");
  ASSERT_EQ(RasterizeString(&Some), EFI_SUCCESS);
  EXPECT_EQ(Some.BitmapWidth, 8U + 32 + 32);
  EXPECT_TRUE(Bit(Some, 40, 4 + 31));
  EXPECT_FALSE(Bit(Some, 40, 4 + 32 + 32));
}

TEST_F(Text, ReductionAveragesEachBlockThroughThePalette) {
  // A 4 x 4 glyph whose upper half is set: 8 of 16 bits, palette entry 8 of 16.
  BlockFont Font({4, 4, 0, 0});
  Font.Add(u'H', 4, 4, 4, 0, 0, {0xF0, 0xF0, 0x00, 0x00}).Use();
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Foreground = PixelOf(0xFFC08040), Background = PixelOf(0x00000000);
  for (auto [Scale, Width, Height, Expected] :
       {std::tuple{4U, 1U, 1U, 0x7F604020U}, std::tuple{2U, 2U, 2U, 0xFFC08040U},
        std::tuple{1U, 4U, 4U, 0xFFC08040U}}) {
    Label Half(u"H");
    ASSERT_EQ(RenderText(&Half, &Foreground, &Background, nullptr, 0, static_cast<UINT8>(Scale)), EFI_SUCCESS);
    ASSERT_EQ(Half.Image.Width, Width);
    ASSERT_EQ(Half.Image.Height, Height);
    EXPECT_EQ(ValueAt(Half.Image, 0, 0), Expected) << "scale " << Scale;
    EXPECT_EQ(ValueAt(Half.Image, Height - 1, Width - 1), Scale == 4 ? Expected : 0U);
  }
  Label Bad(u"H");
  EXPECT_EQ(RenderText(&Bad, &Foreground, &Background, nullptr, 0, 3), EFI_INVALID_PARAMETER);
}

TEST_F(Text, AFrameIsComposedAroundTheRenderedText) {
  BlockFont Font({4, 4, 0, 0});
  Font.Add(u'H', 4, 4, 4).Use();
  TestImage   Box(2, 3, 0xFF0000FF);
  FramePieces Frame{};
  Frame.LeftEdge                      = &Box;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL White = PixelOf(0xFFFFFFFF), Clear = {};
  Label                         Framed(u"HH");
  ASSERT_EQ(RenderText(&Framed, &White, &Clear, &Frame, 1, 4), EFI_SUCCESS);
  EXPECT_EQ(Framed.Image.Width, 3U + 2);
  EXPECT_EQ(ValueAt(Framed.Image, 0, 0), 0xFF0000FFU);
  EXPECT_EQ(ValueAt(Framed.Image, 0, 3), 0xFFFFFFFFU);
  // Frame mode 0 adds no side bands.
  ASSERT_EQ(RenderText(&Framed, &White, &Clear, &Frame, 0, 4), EFI_SUCCESS);
  EXPECT_EQ(Framed.Image.Width, 2U);
}

/// Letters of 4 x 2 screen pixels at body size, and a space of one letter.
BlockFont WrapFont() {
  BlockFont Font({16, 8, 0, 0});
  Font.Add(u'a', 16, 16, 8).Add(u' ', 16, 0, 0);
  return Font;
}

struct Wrapped {
  UINT32              Width;
  UINT32              Height;
  std::vector<UINT32> Opaque; ///< per row, the columns of foreground
};

Wrapped Wrap(const std::u16string &Content, UINT32 MaxWidth, UINT32 Indent) {
  Label                         Paragraph(Content);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Ink = PixelOf(0xFF000000), Paper = PixelOf(0xFFFFFFFF);
  EXPECT_EQ(WrapText(&Paragraph, &Ink, &Paper, MaxWidth, Indent), EFI_SUCCESS);
  Wrapped Result{Paragraph.Image.Width, Paragraph.Image.Height, {}};
  for (UINT32 Row = 0; Row < Result.Height; Row++) {
    UINT32 Count = 0;
    for (UINT32 Column = 0; Column < Result.Width; Column++) {
      Count += ValueAt(Paragraph.Image, Row, Column) == 0xFF000000;
    }
    Result.Opaque.push_back(Count);
  }
  return Result;
}

TEST_F(Text, WrappingBreaksAtSpacesAndIndentsContinuationLines) {
  BlockFont Font = WrapFont();
  Font.Use();
  // "aa aa aa" is 32 pixels; a line of exactly 20 does not fit in 20.
  Label                         Lines(u"aa aa aa");
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Ink = PixelOf(0xFF000000), Paper = PixelOf(0xFFFFFFFF);
  ASSERT_EQ(WrapText(&Lines, &Ink, &Paper, 20, 2), EFI_SUCCESS);
  ASSERT_EQ(Lines.Image.Width, 20U);
  ASSERT_EQ(Lines.Image.Height, 6U); // three lines of 2 rows
  EXPECT_EQ(ValueAt(Lines.Image, 0, 0), 0xFF000000U);
  EXPECT_EQ(ValueAt(Lines.Image, 0, 8), 0xFFFFFFFFU);
  for (UINT32 Row : {2U, 4U}) {
    EXPECT_EQ(ValueAt(Lines.Image, Row, 1), 0xFFFFFFFFU) << Row; // indented by 2
    EXPECT_EQ(ValueAt(Lines.Image, Row, 2), 0xFF000000U) << Row;
    EXPECT_EQ(ValueAt(Lines.Image, Row, 9), 0xFf000000U) << Row;
    EXPECT_EQ(ValueAt(Lines.Image, Row, 10), 0xFFFFFFFFU) << Row;
  }
}

TEST_F(Text, WrappingKeepsLongWordsWholeAndClipped) {
  BlockFont Font = WrapFont();
  Font.Use();
  struct Case {
    std::u16string      Content;
    UINT32              MaxWidth, Width, Height;
    std::vector<UINT32> Opaque;
  };
  for (const Case &C : {
           Case{u"aaaaaa a", 10, 10, 4, {10, 10, 4, 4}}, // the long word keeps its line, the rest goes under it
           Case{u"aaaaaa", 10, 10, 2, {10, 10}},         // text without spaces is clipped
           Case{u"aa\naa", 100, 8, 4, {8, 8, 8, 8}},     // a line feed always starts a new line
           Case{u"aa", 100, 8, 2, {8, 8}},
       }) {
    Wrapped Result = Wrap(C.Content, C.MaxWidth, 0);
    EXPECT_EQ(Result.Width, C.Width) << Qz::Host::Narrow(Wide(C.Content));
    EXPECT_EQ(Result.Height, C.Height) << Qz::Host::Narrow(Wide(C.Content));
    EXPECT_EQ(Result.Opaque, C.Opaque) << Qz::Host::Narrow(Wide(C.Content));
  }
}

TEST_F(Text, ALabelImageIsAccentOnClear) {
  BlockFont Font({4, 4, 0, 0});
  Font.Add(u'H', 4, 4, 4).Use();
  size_t Before = Qz::Host::Pool::Live();
  EXPECT_EQ(CreateLabelImage(nullptr), nullptr);
  EXPECT_EQ(CreateLabelImage(Wide(u"")), nullptr);
  UiImage *Image = CreateLabelImage(Wide(u"H"));
  ASSERT_NE(Image, nullptr);
  EXPECT_EQ(Image->Width, 2U);
  EXPECT_EQ(ValueAt(*Image, 0, 0), AccentColour);
  FreeImageRecord(Image);
  EXPECT_EQ(Qz::Host::Pool::Live(), Before); // every temporary buffer is freed
}

TEST_F(Text, ResetDropsTheCachesAndKeepsTheOwnersValue) {
  BlockFont Font({4, 4, 0, 0});
  Font.Add(u'H', 4, 4, 4).Use();
  Label                         Kept(u"H");
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Ink = PixelOf(0xFF000000), Paper = {};
  Kept.StringId        = 7;
  Kept.OwnerValue      = 0x1234;
  Kept.OwnerBuffers[0] = AllocatePool(8);
  ASSERT_EQ(RenderText(&Kept, &Ink, &Paper, nullptr, 0, 4), EFI_SUCCESS);
  ResetTextLabel(&Kept);
  EXPECT_EQ(Kept.Bitmap, nullptr);
  EXPECT_EQ(Kept.Image.Pixels, nullptr);
  EXPECT_EQ(Kept.OwnerBuffers[0], nullptr);
  EXPECT_EQ(Kept.StringId, 7);
  EXPECT_EQ(Kept.OwnerValue, 0x1234U);
  EXPECT_EQ(Qz::Host::Narrow(Kept.Text), "H");
}

TEST(ListWindow, KeepsTheIndexInsideTheWindow) {
  struct Case {
    UINT16 First, Last, Window, Count, Index;
    UINT16 ExpectFirst, ExpectLast, ExpectWindow;
  };
  for (Case C : {
           Case{0, 4, 5, 10, 2, 0, 4, 5}, // inside: nothing changes
           Case{0, 4, 5, 10, 7, 3, 7, 5}, // below the window: it ends at the index
           Case{5, 9, 5, 10, 1, 1, 5, 5}, // above: it starts at the index
           Case{5, 9, 5, 10, 6, 5, 9, 5},
           Case{6, 9, 5, 10, 5, 5, 9, 5}, // starting at the index would pass the end: the last window
           Case{0, 2, 8, 3, 2, 0, 2, 3},  // the window is cut to the count
           Case{0, 1, 5, 10, 3, 0, 3, 5}, // a window larger than index + 1 starts at 0
       }) {
    UINT16 First = C.First, Last = C.Last, Window = C.Window;
    ASSERT_EQ(ClampListWindow(&First, &Last, &Window, C.Count, C.Index), EFI_SUCCESS);
    EXPECT_EQ(First, C.ExpectFirst) << C.Index;
    EXPECT_EQ(Last, C.ExpectLast) << C.Index;
    EXPECT_EQ(Window, C.ExpectWindow) << C.Index;
  }
}

} // namespace

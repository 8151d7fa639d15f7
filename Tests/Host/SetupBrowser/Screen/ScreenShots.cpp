// The screen with the real skin and the real glyphs: every glyph fits its cell, titles and lines keep clear of
// the skin's rules, and a few composed screens are written as PNG files when QZ_SCREENSHOT_DIR names a folder.
#include "ScreenTestSupport.h"

#include "../../../../SetupBrowser/Include/SkinPictures.h"

extern "C" {
#include <Protocol/FontGlyph.h>
}

#include <FontGlyphData.inc>

#include <cstdlib>

namespace {

using namespace Qz::Browser;
using Qz::Host::Wide;

class RealGlyphs : public ScreenTest {
protected:
  void SetUp() override {
    mFont = {const_cast<UINT8 *>(mGlyphList), &mGlyphHeader};
    UseGlyphFont(&mFont);
  }

  /// Saves the screen when screenshots are asked for.
  void Shoot(const UiImage &Image, const char *Name) {
    const char *Folder = std::getenv("QZ_SCREENSHOT_DIR");
    if (Folder != nullptr) {
      EXPECT_TRUE(WritePng(Image, std::string(Folder) + "/" + Name + ".png"));
    }
  }

  FONT_GLYPH_PROTOCOL mFont{};
};

/// The rows of an image (of its first Columns columns) that hold anything but the ground colour.
std::pair<UINT32, UINT32> InkedRows(const UiImage &Image, UINT32 Ground, UINT32 Columns = MAX_UINT32) {
  UINT32 First = Image.Height, Last = 0;
  for (UINT32 Row = 0; Row < Image.Height; Row++) {
    for (UINT32 Column = 0; Column < Image.Width && Column < Columns; Column++) {
      if (ValueAt(Image, Row, Column) != Ground) {
        First = std::min(First, Row);
        Last  = std::max(Last, Row);
      }
    }
  }
  return {First, Last};
}

TEST_F(RealGlyphs, EveryGlyphLiesInsideTheCell) {
  const FONT_GLYPH_HEADER &Cell     = mGlyphHeader;
  const UINT8             *Cursor   = mGlyphList;
  INT32                    Baseline = Cell.CellHeight + Cell.BaselineOffset;
  UINTN                    Count    = 0;
  for (;;) {
    UINT16 Char;
    std::memcpy(&Char, Cursor, sizeof(Char)); // the list ends with a Char of 0 alone
    if (Char == 0) {
      break;
    }
    FONT_GLYPH_RECORD Record;
    std::memcpy(&Record, Cursor, sizeof(Record));
    INT32 Top = Baseline - Record.OffsetY - Record.Height;
    if (Record.Width != 0) {
      EXPECT_GE(Top, 0) << std::hex << Record.Char;
      EXPECT_LE(Top + Record.Height, Cell.CellHeight) << std::hex << Record.Char;
      EXPECT_GE(Record.OffsetX, Cell.MinOffsetX) << std::hex << Record.Char;
    }
    Cursor += sizeof(Record) + Record.Height * ((Record.Width + 7U) / 8U);
    Count++;
  }
  EXPECT_GT(Count, 400U);
  // What the layout is built on: 19-row body lines, and the characters of the setup's languages.
  EXPECT_EQ(TextLineHeight(), 19U);
  for (CHAR16 Char : {u'A', u'\u00E9', u'\u00AE', u'\u3042', u'\u30AB', u'\u65E5', u'\u7B80', u'\u7E41', u'\u2191'}) {
    EXPECT_NE(FindGlyph(Char), nullptr) << std::hex << Char;
  }
  for (CHAR16 Char : {u' ', u'\r', u'\n', u'\uFFF0'}) {
    ASSERT_NE(FindGlyph(Char), nullptr);
    EXPECT_EQ(FindGlyph(Char)->Width, 0) << std::hex << Char;
  }
}

TEST_F(RealGlyphs, BodyTextIsNarrowEnoughForTheLayout) {
  // A long prompt of the setup pages, about 105 characters, fits the client area.
  TextLabel Prompt{};
  SetLabelText(&Prompt, Wide(u"Configure the order in which the notebook tries its boot devices, and which of them "
                             u"it may start from."));
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Ink = PixelOf(0xFF000000), Clear = {};
  ASSERT_EQ(RenderText(&Prompt, &Ink, &Clear, nullptr, 0, BodyTextScale), EFI_SUCCESS);
  EXPECT_LT(Prompt.Image.Width, ClientRect.Width);
  EXPECT_EQ(Prompt.Image.Height, 19U);
  auto [First, Last] = InkedRows(Prompt.Image, 0);
  EXPECT_GT(First, 0U); // accents and descenders stay inside the line
  EXPECT_LT(Last, 18U);
  FreeTextLabel(&Prompt);
}

TEST_F(RealGlyphs, TabTitlesEndAboveTheRule) {
  Build({u"Main", u"Security", u"Advanced", u"UEFI Drivers"});
  ASSERT_EQ(RenderTabStrip(Screen->TabWidgets[0].FormSet, nullptr), EFI_SUCCESS);
  for (UINT16 Index = 0; Index < Screen->TabCount; Index++) {
    const TabWidget &Tab = Screen->TabWidgets[Index];
    auto [First, Last]   = InkedRows(Tab.Normal, 0xFFFFFFFF, Tab.Normal.Width - 2); // the title, not the separator
    UINT32 Bottom        = static_cast<UINT32>(Tab.Y) + Last;
    EXPECT_LT(Bottom, 110U) << Index;
    EXPECT_GT(First, 0U) << Index;
  }
  // The rule stays whole under the tabs.
  for (UINT32 X = 119; X <= 906; X++) {
    ASSERT_EQ(ValueAt(Screen->Screen, 110, X), 0xFFAFB4B7U) << X;
  }
  EXPECT_EQ(Screen->TabWidgets[0].X, 120);
  EXPECT_LT(Screen->TabWidgets[3].X + static_cast<INT32>(Screen->TabWidgets[3].Normal.Width), 850);
}

/// A form as the statements will lay it out: prompts at the left, values at 40 percent, a selected line on the
/// accent colour, a grayed line, a check box, a link with its arrow and a value box.
struct SampleForm {
  TestImage Image;
  TestImage Pick;
  UINT32    Row = 0;

  explicit SampleForm(UINT32 Height) : Image(Height, ClientRect.Width), Pick(Height, ClientRect.Width) {}

  /// Text on a clear ground is copied, so that it keeps its coverage as alpha; on a coloured ground it is blended.
  void Put(const UiImage &Text, UINT32 AtRow, UINT32 AtColumn, bool Clear) {
    Clear ? BltImage(&Image, &Text, AtRow, AtColumn) : AlphaBlitImage(&Image, &Text, AtRow, AtColumn);
  }

  void Line(const std::u16string &Prompt, const std::u16string &Value, const ColourPair &Colours,
            const FramePieces *Frame = nullptr, bool Grayed = false) {
    TextLabel                     Label{};
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL Ink = PixelOf(Colours.Foreground), Ground = PixelOf(Colours.Background);
    SetLabelText(&Label, Wide(Prompt));
    RenderText(&Label, &Ink, &Ground, Frame, 1, BodyTextScale);
    UINT32 Height = Label.Image.Height + 10;
    bool   Clear  = Colours.Background >> 24 == 0;
    if (!Clear) {
      FillImageRect(&Image, Row, 0, Height, Image.Width, Colours.Background);
    }
    if (Grayed) {
      StatementImages Images{};
      CopyImage(&Images.Normal, &Label.Image);
      MakeGrayedImage(&Images);
      Put(Images.Grayed, Row + 5, 4, Clear);
      FreeImage(&Images.Normal);
      FreeImage(&Images.Grayed);
    } else {
      Put(Label.Image, Row + 5, 4, Clear);
    }
    if (!Value.empty()) {
      TextLabel Answer{};
      SetLabelText(&Answer, Wide(Value));
      RenderText(&Answer, &Ink, &Ground, nullptr, 0, BodyTextScale);
      Put(Answer.Image, Row + 5, ClientRect.Width * 40 / 100, Clear);
      FreeTextLabel(&Answer);
    }
    Row += Height;
    FreeTextLabel(&Label);
  }

  void Title(const std::u16string &Text) {
    UiImage *Label = CreateLabelImage(Wide(Text));
    Put(*Label, Row + 4, 4, true);
    Row += Label->Height + 8;
    FreeImageRecord(Label);
  }

  FormView View(bool First) const {
    FormView View{};
    View.Image       = &Image;
    View.Pick        = &Pick;
    View.IsFirstForm = First;
    return View;
  }
};

TEST_F(RealGlyphs, KanaTitlesFitTheirTabs) {
  Build({u"\u30E1\u30A4\u30F3", u"\u30BB\u30AD\u30E5\u30EA\u30C6\u30A3", u"\u30C9\u30E9\u30A4\u30D0\u30FC"});
  ASSERT_EQ(RenderTabStrip(Screen->TabWidgets[1].FormSet, nullptr), EFI_SUCCESS);
  for (UINT16 Index = 0; Index < Screen->TabCount; Index++) {
    const TabWidget &Tab = Screen->TabWidgets[Index];
    auto [First, Last]   = InkedRows(Tab.Normal, 0xFFFFFFFF, Tab.Normal.Width - 2);
    EXPECT_GT(First, 0U) << Index;
    EXPECT_LT(static_cast<UINT32>(Tab.Y) + Last, 110U) << Index;
  }
  Shoot(Screen->Screen, "KanaTabs");
}

TEST_F(RealGlyphs, ComposedScreensKeepTextInsideThePanels) {
  Build({u"Main", u"Security", u"Advanced", u"UEFI Drivers"}, u"Help");
  const ColourPair &Normal = Screen->Client.Colours[ClientNormalText];
  const ColourPair &Box    = Screen->Client.Colours[ClientValueBox];
  const ColourPair &Accent = Screen->Client.Colours[ClientHighlighted];

  SampleForm Main(700);
  Main.Title(u"System Information");
  Main.Line(u"Product Name", u"Notebook 14 G5", Normal);
  Main.Line(u"Processor Type", u"Intel(R) Core(TM) i5-7200U CPU @ 2.50GHz", Normal);
  Main.Line(u"Memory Size", u"8192 MB", Accent);
  Main.Line(u"System BIOS Date", u"12/29/2026", Normal, nullptr, true);
  Main.Line(u"Fast Boot", u"", Normal, &Screen->CheckBoxOn);
  Main.Line(u"USB Storage Boot", u"", Normal, &Screen->CheckBoxOff);
  Main.Line(u"Boot Options", u"", Normal, &Screen->RefArrow);
  Main.Line(u"Secure Boot Configuration", u"", Box, &Screen->RefArrowHighlighted);
  Main.Line(u"Language / Sprache / Langue",
            u"\u65E5\u672C\u8A9E  \u7B80\u4F53\u4E2D\u6587  "
            u"\u7E41\u9AD4\u4E2D\u6587",
            Normal);
  Main.Line(u"\u00C0\u00C9\u00CE\u00D5\u00DC \u00E0\u00E9\u00EE\u00F5\u00FC \u00DF\u00E7\u00F8 gjpqy", u"\u00AE 100%",
            Normal);
  for (int Index = 0; Index < 12; Index++) {
    Main.Line(u"Device " + std::u16string(1, static_cast<char16_t>(u'A' + Index)), u"Enabled", Normal);
  }
  FormView View = Main.View(true);
  ASSERT_EQ(RenderTabStrip(Screen->TabWidgets[0].FormSet, Screen->TabWidgets[2].FormSet), EFI_SUCCESS);
  ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
  // Nothing of the form spills out of the client area.
  for (UINT32 Y = 185; Y < 654; Y++) {
    ASSERT_EQ(ValueAt(Screen->Screen, Y, 117), 0xFFFFFFFFU) << Y;
  }
  for (UINT32 X = 116; X <= 906; X++) {
    ASSERT_EQ(ValueAt(Screen->Screen, 648, X) & 0xFFFFFF, 0xFFFFFFU) << X;
  }
  Shoot(Screen->Screen, "MainForm");

  View = Main.View(false);
  ASSERT_EQ(RenderFormView(&View, 100000), EFI_SUCCESS); // scrolled to the end, on a form with a way back
  EXPECT_EQ(Screen->Scroll.ScrollOffset, Main.Image.Height - 462);
  EXPECT_EQ(ValueAt(Screen->PickScreen, 210, 60), (Screen->Back.PickId << 8) | 0x84);
  Shoot(Screen->Screen, "MainFormScrolled");

  // A wrapped help text on the dialog ground.
  BltImage(&Screen->Screen, &Screen->DialogBackground, 0, 0);
  TextLabel Help{};
  SetLabelText(&Help, Wide(u"Use the arrow keys to choose an item and Enter to change it. F10 saves your changes "
                           u"and restarts the notebook; Esc leaves a page.\nThe mouse and the touch screen work "
                           u"too: click an item to select it, and click it again to change it."));
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Ink = PixelOf(0xFF000000), Paper = PixelOf(0xFFF8F8F8);
  ASSERT_EQ(WrapText(&Help, &Ink, &Paper, 420, 0), EFI_SUCCESS);
  EXPECT_LE(Help.Image.Width, 420U);
  EXPECT_EQ(Help.Image.Height % 19, 0U);
  BltImage(&Screen->Screen, &Help.Image, 300, (1024 - Help.Image.Width) / 2);
  Shoot(Screen->Screen, "WrappedHelp");
  FreeTextLabel(&Help);
}

} // namespace

namespace {

TEST(SkinPictures, EachDecodesToItsSizeAndTheMaskedOnesAreClearOutside) {
  struct Size {
    SkinPictureId Id;
    UINT32        Width, Height;
  };
  for (Size S : {Size{SkinPictureId::Background, 1024, 768}, Size{SkinPictureId::AccentBlock, 235, 41},
                 Size{SkinPictureId::InputFrame, 14, 22}, Size{SkinPictureId::ProgressOn, 7, 9},
                 Size{SkinPictureId::ProgressOff, 7, 9}, Size{SkinPictureId::HelpIcons, 15, 48},
                 Size{SkinPictureId::HelpIconsMask, 15, 48}, Size{SkinPictureId::ButtonCaps, 33, 23},
                 Size{SkinPictureId::RefArrow, 19, 19}, Size{SkinPictureId::RefArrowHighlighted, 19, 19},
                 Size{SkinPictureId::Triangles, 15, 16}, Size{SkinPictureId::TrianglesMask, 15, 16},
                 Size{SkinPictureId::CheckBoxes, 15, 45}, Size{SkinPictureId::EditButtons, 14, 72}}) {
    const SkinPicture &Picture = SkinPictureOf(S.Id);
    UiImage           *Image   = nullptr;
    ASSERT_EQ(LoadBmpImage(&Image, Picture.Bmp, Picture.Size), EFI_SUCCESS);
    EXPECT_EQ(Image->Width, S.Width) << static_cast<int>(S.Id);
    EXPECT_EQ(Image->Height, S.Height) << static_cast<int>(S.Id);
    FreeImageRecord(Image);
  }
  EXPECT_EQ(SkinPictureOf(SkinPictureId::Background).Size, 2359350U);

  // The diamond: rows 0-7 are 1, 3, ... 15 pixels wide and black; the mask is clear beside them.
  const SkinPicture &Diamond = SkinPictureOf(SkinPictureId::Triangles);
  const SkinPicture &Mask    = SkinPictureOf(SkinPictureId::TrianglesMask);
  UiImage           *Image   = nullptr;
  ASSERT_EQ(LoadBmpWithMask(&Image, Diamond.Bmp, Diamond.Size, Mask.Bmp, Mask.Size), EFI_SUCCESS);
  for (UINT32 Row = 0; Row < 16; Row++) {
    UINT32 Half   = Row < 8 ? Row : 15 - Row;
    UINT32 Opaque = 0;
    for (UINT32 Column = 0; Column < 15; Column++) {
      UINT32 Pixel = ValueAt(*Image, Row, Column);
      Opaque += Pixel == 0xFF000000;
      EXPECT_TRUE(Pixel == 0xFF000000 || (Pixel >> 24) == 0) << Row << ", " << Column;
    }
    EXPECT_EQ(Opaque, 2 * Half + 1) << Row;
  }
  FreeImageRecord(Image);
  for (auto [Id, Width, Height] : {std::tuple{SkinPixelsId::Cursor, 12U, 24U},
                                   {SkinPixelsId::ValueCapLeft, 5U, 23U},
                                   {SkinPixelsId::DropDownArrow, 12U, 5U},
                                   {SkinPixelsId::BubblePointerUp, 15U, 8U}}) {
    UiImage *Pixels = LoadSkinPixels(Id);
    ASSERT_NE(Pixels, nullptr);
    EXPECT_EQ(Pixels->Width, Width);
    EXPECT_EQ(Pixels->Height, Height);
    FreeImageRecord(Pixels);
  }
}

TEST(SkinPictures, TheValueBoxEndsAndArrowHaveTheirDrawnPixels) {
  const SkinPixels &Left  = SkinPixelsOf(SkinPixelsId::ValueCapLeft);
  const SkinPixels &Right = SkinPixelsOf(SkinPixelsId::ValueCapRight);
  auto              At = [](const SkinPixels &Cap, UINT32 Row, UINT32 Column) { return Cap.Pixels[Row * 5 + Column]; };
  constexpr UINT32  Border = 0xFF606060;
  // {row, column, pixel} of the left cap; the right cap mirrors it.
  const std::tuple<UINT32, UINT32, UINT32> Cases[] = {
      {0, 0, 0},           {0, 1, 0},           {0, 2, Border},      {1, 0, 0},
      {1, 1, Border},      {1, 2, 0xFFFFFFFF},  {2, 0, Border},      {12, 4, 0xFFFFFFFF},
      {13, 1, 0xFFF8F8F8}, {17, 4, 0xFFF0F0F0}, {18, 4, 0xFFE8E8E8}, {20, 0, Border},
      {21, 1, Border},     {21, 4, 0xFFE0E0E0}, {22, 1, 0},          {22, 4, Border},
  };
  for (auto [Row, Column, Pixel] : Cases) {
    EXPECT_EQ(At(Left, Row, Column), Pixel) << Row << ", " << Column;
    EXPECT_EQ(At(Right, Row, 4 - Column), Pixel) << Row << ", " << Column;
  }
  // The arrow's rows are 9, 7, 5, 3 and 1 pixels wide from columns 2 to 6; nothing else is drawn.
  const SkinPixels &Arrow = SkinPixelsOf(SkinPixelsId::DropDownArrow);
  for (UINT32 Row = 0; Row < 5; Row++) {
    for (UINT32 Column = 0; Column < 12; Column++) {
      bool Inside = Column >= 2 + Row && Column < 11 - Row;
      EXPECT_EQ(Arrow.Pixels[Row * 12 + Column], Inside ? Border : 0U) << Row << ", " << Column;
    }
  }
}

} // namespace

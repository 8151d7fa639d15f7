// The screen: layout of the skin, the tab strip, the form view with its scroll bar, the scroll steps, the
// presentation and the text-console mirror.
#include "ScreenTestSupport.h"

namespace {

using namespace Qz::Browser;
using Qz::Host::Wide;

/// Titles of exactly four screen pixels per character at tab size, with no overhang.
BlockFont TitleFont() {
  // A title's width in the tests below is its length times four: 25 letters give 100 pixels and 30
  // give 120. Use() has to come before Build(), because the tab images are measured straight after
  // Build() and already contain the titles.
  BlockFont Font({8, 8, 0, 0});
  Font.Add(u'a', 8, 8, 8).Add(u' ', 8, 0, 0);
  return Font;
}

class Layout : public ScreenTest {};

TEST_F(Layout, TheBackgroundHasItsRuleAndTheDialogBand) {
  Build({u"Main"});
  // ValueAt takes the row before the column, so this reads row 110, column 500. The rule covers
  // rows 110 and 111, and row 112 is white again.
  EXPECT_EQ(ValueAt(Screen->Screen, 110, 500), 0xFFAFB4B7U);
  EXPECT_EQ(ValueAt(Screen->Screen, 111, 906), 0xFFAFB4B7U);
  EXPECT_EQ(ValueAt(Screen->Screen, 112, 500), 0xFFFFFFFFU);
  EXPECT_EQ(ValueAt(Screen->DialogBackground, 115, 10), 0xFFFFFFFFU);
  EXPECT_EQ(ValueAt(Screen->DialogBackground, 200, 50), 0xFFFFFFFFU); // the back arrow is under the band
  EXPECT_NE(ValueAt(Screen->Background, 211, 60), 0xFFFFFFFFU);
  // The help line is white across and its button sits at its right end.
  EXPECT_EQ(ValueAt(Screen->Screen, 700, 120), 0xFFFFFFFFU);
  // 906 is one past the button's last column. Adding the width to X checks the right-hand
  // alignment whatever width the caption gives.
  EXPECT_EQ(Screen->HelpButton.X + static_cast<INT32>(Screen->HelpButton.Images[WidgetNormal].Width), 906);
  EXPECT_EQ(Screen->HelpButton.Y, 655);
}

TEST_F(Layout, TabsAreFortyPixelsWiderThanTheirTitlesAndFiveApart) {
  BlockFont Font = TitleFont();
  Font.Use();
  Build({std::u16string(25, u'a'), std::u16string(30, u'a')}); // titles of 100 and 120 pixels
  ASSERT_EQ(Screen->TabCount, 2);
  // The first tab starts at column 120 and is 100 + 40 = 140 wide. The next follows after a gap of
  // 5, at 120 + 140 + 5 = 265.
  EXPECT_EQ(Screen->TabWidgets[0].X, 120);
  EXPECT_EQ(Screen->TabWidgets[0].Normal.Width, 140U);
  EXPECT_EQ(Screen->TabWidgets[1].X, 120 + 145);
  EXPECT_EQ(Screen->TabWidgets[1].Y, 69);
  EXPECT_EQ(Screen->TabWidgets[1].Normal.Height, 41U);
  const TabWidget &First = Screen->TabWidgets[0];
  // The image has columns 0 to 139. Column 138 holds the separator, which has ended by row 36, and
  // column 139 is transparent.
  EXPECT_EQ(ValueAt(First.Normal, 0, 138), 0xFF767676U); // the separator, two columns from the end
  EXPECT_EQ(ValueAt(First.Normal, 36, 138), 0xFFFFFFFFU);
  EXPECT_EQ(ValueAt(First.Normal, 0, 139) >> 24, 0U);
  EXPECT_EQ(ValueAt(First.Normal, 1, 1), 0xFF767676U); // grey title
  EXPECT_EQ(ValueAt(First.Hover, 1, 1), AccentColour); // accent title
  EXPECT_EQ(ValueAt(First.Current, 1, 1), 0xFF000000U);
  EXPECT_EQ(ValueAt(First.Current, 1, 0), 0xFFFFFFFFU); // its first column white

  // The first argument is the current tab's form set, the second the hovered one's. The strip is
  // drawn at row 69, so screen row 70 is image row 1, and columns 121 and 266 are image column 1
  // of the tabs at 120 and 265.
  ASSERT_EQ(RenderTabStrip(First.FormSet, Screen->TabWidgets[1].FormSet), EFI_SUCCESS);
  EXPECT_EQ(ValueAt(Screen->Screen, 70, 121), 0xFF000000U);  // current: black
  EXPECT_EQ(ValueAt(Screen->Screen, 70, 266), AccentColour); // hovered: accent
  EXPECT_EQ(ValueAt(Screen->PickScreen, 70, 121), 0U);       // the current tab is not picked again
  // A pick value carries the widget's id above its low byte. The low byte differs between kinds of
  // widget: 0x47 for a tab here, 0x86 for the help button and 0x84 for the back arrow.
  EXPECT_EQ(ValueAt(Screen->PickScreen, 70, 266), (Screen->TabWidgets[1].PickId << 8) | 0x47);
}

TEST_F(Layout, AShortHelpCaptionStillGivesAnEightyPixelButton) {
  BlockFont Font = TitleFont();
  Font.Use();
  Build({u"a"}, u"aa"); // a caption of 4 pixels at body size
  const ScreenWidget &Help = Screen->HelpButton;
  // Two letters are far narrower than the button, so this width comes from the minimum and not
  // from the caption. The button then starts at 906 - 82 = 824, keeping its right end in place.
  EXPECT_EQ(Help.Images[WidgetNormal].Width, 82U);
  EXPECT_EQ(Help.Images[WidgetNormal].Height, 25U);
  EXPECT_EQ(Help.X, 906 - 82);
  EXPECT_EQ(ValueAt(Help.Images[WidgetNormal], 0, 5) >> 24, 0U); // the transparent margin
  EXPECT_EQ(ValueAt(Help.Images[WidgetNormal], 12, 2), 0xFFB9B8BBU);
  EXPECT_EQ(ValueAt(Help.Images[WidgetHover], 12, 2), 0xFF0096D6U);
  EXPECT_EQ(ValueAt(Screen->PickScreen, 660, Help.X + 10), (Help.PickId << 8) | 0x86);
}

TEST_F(Layout, TheBackArrowIsCoveredOnAFirstFormAndClickableElsewhere) {
  Build({u"Main"});
  TestForm Form(100);
  FormView View = Form.View(true);
  ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
  // The background is not white at this pixel, as the first layout test shows, so white here means
  // that the arrow has been painted over. Its pick must go too, or an invisible arrow could still
  // be clicked.
  EXPECT_EQ(ValueAt(Screen->Screen, 211, 60), 0xFFFFFFFFU);
  EXPECT_EQ(ValueAt(Screen->PickScreen, 210, 60), 0U);

  // Rendering over the covered state matters: the second call has to bring back both the arrow's
  // pixels and its pick value, which the first call removed.
  View = Form.View(false);
  ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
  EXPECT_NE(ValueAt(Screen->Screen, 211, 60), 0xFFFFFFFFU);
  EXPECT_EQ(ValueAt(Screen->PickScreen, 210, 60), (Screen->Back.PickId << 8) | 0x84);
}

class FormViewTest : public ScreenTest {
protected:
  void   SetUp() override { Build({u"Main"}); }
  // Takes the column first, the reverse of ValueAt. Swapping the two still compiles, since both
  // are UINT32.
  UINT32 PickAt(UINT32 X, UINT32 Y) const { return ValueAt(Screen->PickScreen, Y, X); }
};

TEST_F(FormViewTest, ATallFormGetsAThumbInProportion) {
  TestForm Form(1000);
  FormView View = Form.View();
  // With a window of 462 rows, the thumb starts at 207 + 429 x 80 / 1000 = 241 and ends before 197
  // + 429 x (80 + 462) / 1000 = 429. The divisions round down, so the thumb covers rows 241 to
  // 428.
  ASSERT_EQ(RenderFormView(&View, 80), EFI_SUCCESS);
  const UINT32 Thumb = (Screen->Thumb.PickId << 8) | 0x90;
  EXPECT_EQ(PickAt(880, 241), Thumb);
  EXPECT_EQ(PickAt(896, 428), Thumb);
  EXPECT_EQ(PickAt(879, 300), 0U);
  EXPECT_EQ(PickAt(897, 300), 0U);
  // The row just above the thumb and the row just below it belong to different widgets, so a click
  // on the track can tell the two directions apart.
  EXPECT_EQ(PickAt(880, 240), (Screen->TrackAbove.PickId << 8) | 0x84);
  EXPECT_EQ(PickAt(880, 429), (Screen->TrackBelow.PickId << 8) | 0x84);
  EXPECT_EQ(PickAt(880, 630), (Screen->TrackBelow.PickId << 8) | 0x84);
  EXPECT_EQ(PickAt(880, 190), (Screen->ScrollUp.PickId << 8) | 0x84);
  EXPECT_EQ(PickAt(880, 640), (Screen->ScrollDown.PickId << 8) | 0x84);
  // The thumb darkens what lies under it.
  EXPECT_LT(ValueAt(Screen->Screen, 300, 885) & 0xFF, ValueAt(Screen->Screen, 440, 885) & 0xFF);
}

TEST_F(FormViewTest, TheThumbOfAVeryTallFormIsStillOneRowHigh) {
  TestForm Form(100000);
  FormView View = Form.View();
  ASSERT_EQ(RenderFormView(&View, 50000), EFI_SUCCESS);
  // 207 + 429 x 50000 / 100000 = 421, and the end 197 + 429 x 50462 / 100000 = 413 lies above it.
  const UINT32 Thumb = (Screen->Thumb.PickId << 8) | 0x90;
  // The computed end, 413, lies before the start, 421, so the difference cannot serve as a height.
  // The start is kept and the height becomes one row, which leaves rows 420 and 422 outside the
  // thumb.
  EXPECT_EQ(PickAt(880, 421), Thumb);
  EXPECT_NE(PickAt(880, 422), Thumb);
  EXPECT_NE(PickAt(880, 420), Thumb);
}

TEST_F(FormViewTest, AFormThatFitsHasNoScrollBarEvenAfterATallOne) {
  // The tall form comes first so that a scroll bar is really there to be removed. Rendering a form
  // that fits must clear its pixels as well as its picks.
  TestForm Tall(1000);
  FormView View = Tall.View();
  ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
  // 462 is the height of the window and so the tallest form that needs no scroll bar: the
  // scrollable distance is 462 - 462 = 0.
  TestForm Fits(462);
  View = Fits.View();
  ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
  for (UINT32 Y = 185; Y <= 647; Y++) {
    for (UINT32 X = 873; X <= 905; X++) {
      // ASSERT stops at the first wrong pixel and names it; EXPECT could report up to 463 x 33 =
      // 15279 failures.
      ASSERT_EQ(PickAt(X, Y), 0U) << X << ", " << Y;
      ASSERT_EQ(ValueAt(Screen->Screen, Y, X), 0xFFFFFFFFU) << X << ", " << Y;
    }
  }
  // A drag without a scroll bar is accepted and changes nothing, so callers need not check for a
  // bar first.
  EXPECT_EQ(ScrollBarThumbDrag(50), EFI_SUCCESS);
  EXPECT_EQ(Screen->Scroll.ScrollOffset, 0U);
}

TEST_F(FormViewTest, TheOffsetIsPulledBackAndPicksAreCopiedExactly) {
  // The form's pixels are half transparent while its pick value has a zero top byte. Blending the
  // picks like pixels would treat that byte as zero opacity and lose them.
  TestForm Form(600, 0x80FF0000, 0x00ABCD26); // a pick value whose top byte is 0
  FormView View = Form.View();
  ASSERT_EQ(RenderFormView(&View, 500), EFI_SUCCESS);
  // The largest offset is the form's height less the window's, 600 - 462 = 138, so the requested
  // 500 is reduced to it.
  EXPECT_EQ(Screen->Scroll.ScrollOffset, 600U - 462);
  // The window's first row is 185 and its last 185 + 462 - 1 = 646. Column 118 is the first to
  // belong to the form.
  EXPECT_EQ(PickAt(118, 185), 0x00ABCD26U);
  EXPECT_EQ(PickAt(871, 646), 0x00ABCD26U);
  EXPECT_EQ(PickAt(117, 185), 0U);
  // Opacity 0x80 is 128 of 255. Green and blue keep 255 x 127 / 255 = 127 = 0x7F of the white,
  // while red is 0xFF in both colours and stays there.
  EXPECT_EQ(ValueAt(Screen->Screen, 300, 200), 0xFFFF7F7FU); // half red blended over white
}

TEST_F(FormViewTest, ScrollStepsMoveByTheStepWithinTheForm) {
  TestForm Form(600);
  FormView View = Form.View();
  ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
  ScrollState &Scroll = Screen->Scroll;
  // The expected offsets below depend on this: with a selection, a step may land on a statement
  // instead of moving by the plain distance.
  ASSERT_EQ(Scroll.SelectedIndex, NoSelection);
  // Each step adds 40. The fourth would reach 160 and is held at 600 - 462 = 138, and a further
  // step at the end still succeeds without moving.
  for (UINT32 Expected : {40U, 80U, 120U, 138U, 138U}) {
    ASSERT_EQ(ScrollDownStep(), EFI_SUCCESS);
    EXPECT_EQ(Scroll.ScrollOffset, Expected);
  }
  // Going back from 138 does not retrace 120, 80 and 40, because the steps are counted from the
  // current offset. The fourth would pass zero, 18 - 40, and stops at 0.
  for (UINT32 Expected : {98U, 58U, 18U, 0U, 0U}) {
    ASSERT_EQ(ScrollUpStep(), EFI_SUCCESS);
    EXPECT_EQ(Scroll.ScrollOffset, Expected);
  }
}

TEST_F(FormViewTest, ScrollingTakesTheSelectionAlong) {
  TestForm Form(1000);
  // Each entry is the statement's top, its height and whether it can be selected. Statement 1
  // cannot be, so a search downwards from 0 has to pass over it.
  Form.Statements = {{0, 30, true}, {30, 30, false}, {200, 30, true}, {500, 40, true}};
  FormView View   = Form.View();
  ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
  ScrollState &Scroll  = Screen->Scroll;
  Scroll.SelectedIndex = 0;
  // A step of 100 pushes statement 0, rows 0 to 30, out of the window. The offset ends at 200, the
  // top of statement 2, and not at the 100 that the step alone would give.
  Scroll.ScrollStep    = 100;
  ASSERT_EQ(ScrollDownStep(), EFI_SUCCESS); // the selection left the window: the next selectable one is chosen
  EXPECT_EQ(Scroll.SelectedIndex, 2U);
  EXPECT_EQ(Scroll.ScrollOffset, 200U);

  // At offset 100 the window covers 100 to 562, so statement 3, at 500 to 540, is visible before
  // the step. After it the window covers 0 to 462 and statement 3 is outside.
  Scroll.SelectedIndex = 3;
  Scroll.ScrollOffset  = 100;
  ASSERT_EQ(ScrollUpStep(), EFI_SUCCESS); // 500 + 40 lies below 462 + 0: back to statement 2
  EXPECT_EQ(Scroll.SelectedIndex, 2U);
  EXPECT_EQ(Scroll.ScrollOffset, 0U);
}

TEST_F(FormViewTest, DraggingTheThumbScrollsInProportionAndKeepsTheRemainder) {
  TestForm Form(1000);
  FormView View = Form.View();
  ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
  ScrollState &Scroll = Screen->Scroll;
  // Free track: 429 - 462 x 429 / 1000 + 5 = 236; 10 pixels give (10000 / 236) x 538 = 22596 thousandths.
  ASSERT_EQ(ScrollBarThumbDrag(10), EFI_SUCCESS);
  // The division comes first and rounds down: 10000 / 236 = 42, and 42 x 538 = 22596, which is 22
  // pixels and 596 thousandths. Multiplying first would give 22796 and another remainder.
  EXPECT_EQ(Scroll.ScrollOffset, 22U);
  EXPECT_EQ(Scroll.DragRemainder, 596U);
  EXPECT_EQ(Scroll.ScrollStep, DefaultScrollStep);
  EXPECT_TRUE(Scroll.FollowSelection);
  // The sum is 23192 thousandths, so this equal drag moves 23 pixels instead of 22 and leaves a
  // remainder of 192. Without the carry, slow drags would fall behind the pointer.
  ASSERT_EQ(ScrollBarThumbDrag(10), EFI_SUCCESS); // 22596 + 596
  EXPECT_EQ(Scroll.ScrollOffset, 22U + 23);
  // The remainder of 192 from the downward drags is not set against this one: 2152 gives 2 pixels
  // up, from 45 to 43, and 152 thousandths begin the new direction.
  ASSERT_EQ(ScrollBarThumbDrag(-1), EFI_SUCCESS); // a turn drops the remainder: (1000 / 236) x 538 = 2152
  EXPECT_EQ(Scroll.DragRemainder, 152U);
  EXPECT_EQ(Scroll.ScrollOffset, 45U - 2);
}

TEST_F(FormViewTest, FilledBandsReplaceTheBandAndCheckTheirArguments) {
  UiImage      Band{};
  const UINT32 Colour = 0x12345678;
  // The caller sets the width; the call works out the height from the two row arguments, the
  // second of them exclusive: 25 - 20 = 5.
  Band.Width          = 3;
  EXPECT_EQ(DrawFilledBand(nullptr, &Band, &Colour, 0, 0, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DrawFilledBand(&Screen->PickScreen, &Band, nullptr, 0, 0, 1), EFI_INVALID_PARAMETER);
  ASSERT_EQ(DrawFilledBand(&Screen->PickScreen, &Band, &Colour, 10, 20, 25), EFI_SUCCESS);
  EXPECT_EQ(Band.Height, 5U);
  // The band covers columns 10 to 12 and rows 20 to 24, so this is its last pixel. The colour
  // arrives unchanged although its top byte is 0x12: it replaces what was there and is not
  // blended.
  EXPECT_EQ(PickAt(12, 24), Colour);
  EXPECT_EQ(PickAt(13, 24), 0U);
  // Equal rows make an empty band, which is a success and not an error. The width survives, so the
  // same image can be used for the next band.
  ASSERT_EQ(DrawFilledBand(&Screen->PickScreen, &Band, &Colour, 10, 20, 20), EFI_SUCCESS);
  EXPECT_EQ(Band.Height, 0U);
  EXPECT_EQ(Band.Width, 3U);
}

TEST_F(FormViewTest, AHelpIconGoesIntoTheImageOfItsState) {
  StatementImages Images{};
  // The height comes before the width: 30 rows of 100 columns, which is why column 64 can be read
  // below.
  AllocateImage(&Images.Normal, 30, 100);
  AllocateImage(&Images.Selected, 30, 100);
  AllocateImage(&Images.Pick, 30, 100);
  EXPECT_EQ(DrawStatementHelpIcon(&Images, Wide(u"   "), 0, 0x77, 50, 15), EFI_SUCCESS);
  EXPECT_EQ(ValueAt(Images.Pick, 15, 57), 0U); // blank help: no icon
  // The third argument chooses the image, 0 for Normal and 1 for Selected, while the pick value
  // goes into Pick. A leading space does not make the help blank.
  EXPECT_EQ(DrawStatementHelpIcon(&Images, Wide(u" Help"), 1, 0x77, 50, 15), EFI_SUCCESS);
  // The icon's first row is 15 - 8 = 7 and its last 22. Image row 15, column 57 is therefore icon
  // row 8, column 7, the pixel compared below.
  EXPECT_EQ(ValueAt(Images.Pick, 7, 50), 0x77U); // 16 rows centred on row 15
  EXPECT_EQ(ValueAt(Images.Pick, 22, 64), 0x77U);
  EXPECT_EQ(ValueAt(Images.Pick, 23, 64), 0U);
  EXPECT_EQ(ValueAt(Images.Selected, 15, 57), ValueAt(Screen->HelpIconBlue, 8, 7));
  EXPECT_EQ(ValueAt(Images.Normal, 15, 57), 0U);
  // The test owns these images. Its checks are all EXPECTs, so a failed one does not return early
  // and skip the release.
  for (UiImage *Image : {&Images.Normal, &Images.Selected, &Images.Pick}) {
    FreeImage(Image);
  }
}

/// A display that records what is presented.
struct RecordingDisplay {
  EFI_GRAPHICS_OUTPUT_PROTOCOL      Gop{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE Mode{};
  struct Blt {
    UINT32 First;
    UINTN  X, Y, Width, Height;
  };
  // Static because the callback records without using its protocol pointer. The constructor
  // empties the list, or calls from an earlier test would be counted.
  static inline std::vector<Blt> Calls;

  static EFI_STATUS EFIAPI Record(EFI_GRAPHICS_OUTPUT_PROTOCOL *, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer,
                                  EFI_GRAPHICS_OUTPUT_BLT_OPERATION, UINTN, UINTN, UINTN X, UINTN Y, UINTN Width,
                                  UINTN Height, UINTN) {
    // Just the first pixel of the buffer is kept, so a test has to place whatever it looks for,
    // such as the cursor, at the buffer's start.
    Calls.push_back({PixelValue(Buffer[0]), X, Y, Width, Height});
    return EFI_SUCCESS;
  }

  RecordingDisplay() {
    Calls.clear();
    Gop.Mode = &Mode;
    Gop.Blt  = Record;
  }
};

TEST_F(FormViewTest, AWholeFrameGoesThroughAlternatingBuffersWithTheCursor) {
  RecordingDisplay Display;
  Screen->Gop = &Display.Gop;
  TestImage Cursor(2, 2, 0xFF00FF00);
  // The cursor stands at 0, 0 so that it covers the one pixel that the display records.
  Screen->Cursor = {&Cursor, 0, 0, FALSE};
  ASSERT_EQ(PresentScreen(TRUE), EFI_SUCCESS);
  ASSERT_EQ(PresentScreen(FALSE), EFI_SUCCESS);
  ASSERT_EQ(RecordingDisplay::Calls.size(), 2U);
  EXPECT_EQ(RecordingDisplay::Calls[0].First, 0xFF00FF00U); // the cursor is in the presented frame...
  EXPECT_EQ(ValueAt(Screen->Screen, 0, 0), 0xFFFFFFFFU);    // ...never in the back buffer
  EXPECT_EQ(RecordingDisplay::Calls[1].First, 0xFFFFFFFFU);
  EXPECT_EQ(Screen->FrontIndex, 1U);
  EXPECT_FALSE(Screen->Flushing);

  // After the buffer come the source position 5, 6, the destination 7, 8, the size 9 x 10 and the
  // row length in bytes, 1024 pixels x 4 = 4096. The recorded X must be the destination's 7, not
  // the source's 5.
  ASSERT_EQ(FlushScreen(TRUE, &PixelAt(Screen->Screen, 0, 0), 5, 6, 7, 8, 9, 10, 4096), EFI_SUCCESS);
  ASSERT_EQ(RecordingDisplay::Calls.size(), 3U);
  EXPECT_EQ(RecordingDisplay::Calls[2].X, 7U);
  EXPECT_EQ(RecordingDisplay::Calls[2].Width, 9U);
  // The display is a local and ends with this test, while the screen lives on into TearDown, so
  // the pointer must not outlast it.
  Screen->Gop = nullptr;
}

class TextMode : public ScreenTest {
protected:
  // Replaces the graphics setup: Build() is not called, and a zeroed screen with an initialised
  // mirror is enough for the text paths.
  void SetUp() override {
    gBrowserTextMode = TRUE;
    Screen           = static_cast<BrowserScreen *>(AllocateZeroPool(sizeof(BrowserScreen)));
    gScreen          = Screen;
    InitialiseTextMirror(&Screen->Mirror);
  }
  // Reads up to the terminating NUL, so a size of 80 also proves that the row is terminated right
  // after its last cell.
  std::u16string Row(UINT32 Index) const { return reinterpret_cast<const char16_t *>(Screen->Mirror.Cells[Index]); }
};

TEST_F(TextMode, TheMirrorStartsWithRulesAndKeyHelp) {
  EXPECT_EQ(Screen->Mirror.Attributes[0], 0x1FU);
  EXPECT_EQ(Screen->Mirror.Attributes[5], 0x70U);
  EXPECT_EQ(Screen->Mirror.Attributes[23], 0x78U);
  EXPECT_EQ(Screen->Mirror.Cells[1][78], BOXDRAW_HORIZONTAL);
  EXPECT_EQ(Screen->Mirror.Cells[1][79], u' ');
  EXPECT_EQ(Screen->Mirror.Cells[23][1], ARROW_UP);
  EXPECT_EQ(Row(23).substr(42, 19), u"ENTER = Select Item");
  EXPECT_EQ(Row(23).substr(64, 15), u"ESC = Back/Exit");
  EXPECT_EQ(Row(5).size(), 80U);
}

TEST_F(TextMode, AFormOfManyRowsShowsTwentyFromTheOffset) {
  // The rows lie one after another without terminators. Letter and attribute both encode the row's
  // index, so a wrong offset shows in either.
  std::vector<CHAR16> Rows(25 * TextFormColumns, u' ');
  std::vector<UINT64> Attributes(25, 0x70);
  for (UINT32 Index = 0; Index < 25; Index++) {
    Rows[Index * TextFormColumns] = static_cast<CHAR16>(u'A' + Index);
    Attributes[Index]             = Index;
  }
  FormView View{};
  View.Rows          = Rows.data();
  View.RowAttributes = Attributes.data();
  View.RowCount      = 25;
  // Mirror rows 2 to 21 show form rows 3 to 22, hence 'D' at the top and 'W' with attribute 22 at
  // the bottom. The form's first column is mirror column 1, and the rule in row 22 must survive.
  ASSERT_EQ(RenderFormView(&View, 3), EFI_SUCCESS);
  EXPECT_EQ(Screen->Mirror.Cells[2][1], u'D');
  EXPECT_EQ(Screen->Mirror.Cells[21][1], u'W');
  EXPECT_EQ(Screen->Mirror.Attributes[21], 22U);
  EXPECT_EQ(Screen->Mirror.Cells[22][0], BOXDRAW_HORIZONTAL);
  ASSERT_EQ(RenderFormView(&View, 9), EFI_SUCCESS); // at most 25 - 20
  EXPECT_EQ(Screen->Scroll.ScrollOffset, 5U);
  EXPECT_EQ(Screen->Mirror.Cells[2][1], u'F');

  // With two rows nothing can be scrolled, so offset 4 becomes 0. Mirror row 4 held 'H' from the
  // previous render and has to be blanked, its attribute included.
  View.RowCount = 2;
  ASSERT_EQ(RenderFormView(&View, 4), EFI_SUCCESS);
  EXPECT_EQ(Screen->Mirror.Cells[2][1], u'A');
  EXPECT_EQ(Screen->Mirror.Cells[4][1], u' ');
  EXPECT_EQ(Screen->Mirror.Attributes[4], 0x78U);
}

TEST_F(TextMode, WritesAreCutAtTheRowsEnd) {
  // Longer than two full rows, so a write that ran past column 79 would show up in row 4.
  std::u16string Long(163, u'x');
  WriteMirrorText(&Screen->Mirror, 3, 70, Wide(Long));
  WriteMirrorText(&Screen->Mirror, 25, 0, Wide(Long)); // beyond the console: nothing
  EXPECT_EQ(Row(3).size(), 80U);
  EXPECT_EQ(Row(3).substr(70), std::u16string(10, u'x'));
  EXPECT_EQ(Row(4), std::u16string(80, u' '));
}

} // namespace

namespace {

/// A display with the modes 800 x 600, 1024 x 768 and 1280 x 1024, starting in the last.
struct Display {
  // The index is the mode number, so mode 1 is the 1024 x 768 one that the tests expect to be
  // chosen.
  static inline const UINT32        Sizes[3][2] = {{800, 600}, {1024, 768}, {1280, 1024}};
  static inline std::vector<UINT32> SetModes;

  EFI_GRAPHICS_OUTPUT_PROTOCOL         Gop{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE    Mode{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Info{};

  // Valid because Gop is the first member, which the static_assert in the constructor guards. A
  // member placed before it would make this cast point at the wrong address.
  static Display &Of(EFI_GRAPHICS_OUTPUT_PROTOCOL *This) { return *reinterpret_cast<Display *>(This); }

  static EFI_STATUS EFIAPI QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32 Number, UINTN *Size,
                                     EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Out) {
    if (Number >= 3) {
      return EFI_INVALID_PARAMETER;
    }
    // Allocated from the pool because the UEFI caller of QueryMode frees the returned block; a
    // pointer to a member would not survive that.
    auto *Info                 = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(AllocateZeroPool(sizeof(**Out)));
    Info->HorizontalResolution = Sizes[Number][0];
    Info->VerticalResolution   = Sizes[Number][1];
    *Size                      = sizeof(*Info);
    *Out                       = Info;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 Number) {
    SetModes.push_back(Number);
    Of(This).Select(Number);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL *, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *,
                               EFI_GRAPHICS_OUTPUT_BLT_OPERATION, UINTN, UINTN, UINTN, UINTN, UINTN, UINTN, UINTN) {
    return EFI_SUCCESS;
  }

  // Changes the mode without adding to SetModes, so a test can imitate a change from outside and
  // still count just the calls made through the protocol.
  void Select(UINT32 Number) {
    Mode.Mode                 = Number;
    Info.HorizontalResolution = Sizes[Number][0];
    Info.VerticalResolution   = Sizes[Number][1];
  }

  Display() {
    // Placed in a member function body because offsetof needs the complete type, which the class
    // is there but not yet among its members.
    static_assert(offsetof(Display, Gop) == 0);
    SetModes.clear();
    // Gop and Mode point into this same object, so a copy of a Display would still refer to the
    // original's mode.
    Gop          = {QueryMode, SetMode, Blt, &Mode};
    Mode.MaxMode = 3;
    Mode.Info    = &Info;
    Select(2);
  }
};

class Building : public ScreenTest {
protected:
  void TearDown() override {
    // BuildScreen leaves its result in gScreen, not in the fixture's Screen, so the base class
    // must be given it before its own TearDown runs.
    Screen = gScreen;
    ScreenTest::TearDown();
  }
  ScreenSetup Setup{};
};

TEST_F(Building, TheScreenTakesTheDesignModeAndIsBuiltOnce) {
  Display Monitor;
  gST->ConsoleOutHandle = Qz::Host::Boot::Install(gEfiGraphicsOutputProtocolGuid, &Monitor.Gop);
  ASSERT_EQ(BuildScreen(&Setup), EFI_SUCCESS);
  EXPECT_EQ(Display::SetModes, std::vector<UINT32>{1});
  ASSERT_NE(gScreen, nullptr);
  EXPECT_EQ(gScreen->Screen.Width, 1024U);
  EXPECT_EQ(gScreen->Screen.Height, 768U);
  EXPECT_EQ(ValueAt(gScreen->Screen, 110, 500), 0xFFAFB4B7U);

  // Later starts switch a larger mode back to the screen's.
  Monitor.Select(2);
  // The screen is not built again, yet the call still has an effect: it sets mode 1 once more,
  // which makes the second entry in SetModes.
  EXPECT_EQ(BuildScreen(&Setup), EFI_ALREADY_STARTED);
  EXPECT_EQ(Display::SetModes, (std::vector<UINT32>{1, 1}));
  // 800 x 600 is smaller than the screen, and this call leaves the mode alone: the count stays at
  // two.
  Monitor.Select(0);
  EXPECT_EQ(BuildScreen(&Setup), EFI_ALREADY_STARTED);
  EXPECT_EQ(Display::SetModes.size(), 2U);
}

TEST_F(Building, WithoutADisplayNothingIsDrawnAndPresentingIsHarmless) {
  ASSERT_EQ(BuildScreen(&Setup), EFI_SUCCESS);
  ASSERT_NE(gScreen, nullptr);
  // The screen structure exists without pixels, so the calls below have to cope with a missing
  // image and still report success.
  EXPECT_EQ(gScreen->Screen.Pixels, nullptr);
  EXPECT_EQ(PresentScreen(TRUE), EFI_SUCCESS); // nothing to present on
  TestForm Form(100);
  FormView View = Form.View();
  EXPECT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
}

TEST_F(Building, ASmallerModeClipsTheDesignInsteadOfOverrunningIt) {
  Display Monitor;
  Monitor.Mode.MaxMode  = 1; // only 800 x 600
  gST->ConsoleOutHandle = Qz::Host::Boot::Install(gEfiGraphicsOutputProtocolGuid, &Monitor.Gop);
  // Needed because the constructor starts in mode 2, which this monitor does not offer.
  Monitor.Select(0);
  ASSERT_EQ(BuildScreen(&Setup), EFI_SUCCESS);
  EXPECT_EQ(gScreen->Screen.Width, 800U);
  TestForm Form(1000);
  FormView View = Form.View();
  EXPECT_EQ(RenderFormView(&View, 40), EFI_SUCCESS); // the scroll bar lies outside: clipped
  // The design keeps its own width of 1022 although the screen has 800 columns: drawing is clipped
  // at the edge, and the layout is not scaled.
  EXPECT_EQ(gScreen->Tabs.Background.Width, 1022U);
}

/// A text console that records the rows written to it.
struct RecordingConsole {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL           Out{};
  static inline std::vector<UINTN>          Rows;
  static inline std::vector<std::u16string> Texts;
  // Links the two callbacks: SetCursorPosition stores the row, and OutputString files its text
  // under it. The column is not recorded.
  static inline UINTN                       CursorRow = 0;
  static inline std::vector<std::string>    Calls; ///< the console settings, in order

  static EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Attribute) {
    Calls.push_back("attribute " + std::to_string(Attribute));
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Mode) {
    Calls.push_back("mode " + std::to_string(Mode));
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN Visible) {
    Calls.push_back(Visible ? "cursor on" : "cursor off");
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *) {
    Calls.push_back("clear");
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN, UINTN Row) {
    CursorRow = Row;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *Text) {
    Rows.push_back(CursorRow);
    Texts.push_back(reinterpret_cast<const char16_t *>(Text));
    return EFI_SUCCESS;
  }
  RecordingConsole() {
    Rows.clear();
    Texts.clear();
    Calls.clear();
    // The other entries stay null, so code run against this console can use just these six.
    Out.SetMode           = SetMode;
    Out.EnableCursor      = EnableCursor;
    Out.ClearScreen       = ClearScreen;
    Out.SetAttribute      = SetAttribute;
    Out.SetCursorPosition = SetCursorPosition;
    Out.OutputString      = OutputString;
  }
};

TEST_F(Building, OnATextConsoleTheMirrorIsPresentedAfterTheConsoleIsPrepared) {
  RecordingConsole Console;
  gST->ConOut      = &Console.Out;
  gBrowserTextMode = TRUE;
  ASSERT_EQ(BuildScreen(&Setup), EFI_SUCCESS);
  // ASSERT, because the range of four taken below would run past the end of a shorter list. Only
  // the beginning is compared, so later settings do not disturb the test.
  ASSERT_GE(RecordingConsole::Calls.size(), 4U);
  EXPECT_EQ(std::vector<std::string>(RecordingConsole::Calls.begin(), RecordingConsole::Calls.begin() + 4),
            (std::vector<std::string>{"mode 0", "cursor off", "attribute 15", "clear"}));
  ASSERT_EQ(RecordingConsole::Rows.size(), 24U);
  EXPECT_EQ(RecordingConsole::Texts[23].substr(64, 15), u"ESC = Back/Exit");
  EXPECT_EQ(gScreen->Screen.Pixels, nullptr); // nothing of the graphics screen is made
}

class TextTabs : public ScreenTest {
protected:
  // A member and not a local, so the console that ConOut points to outlives the test body and
  // TearDown.
  RecordingConsole Console;
  void             SetUp() override {
    gST->ConOut      = &Console.Out;
    gBrowserTextMode = TRUE;
    Screen           = static_cast<BrowserScreen *>(AllocateZeroPool(sizeof(BrowserScreen)));
    gScreen          = Screen;
    InitialiseTextMirror(&Screen->Mirror);
  }
};

TEST_F(TextTabs, TitlesStandAtTheirColumnsAndTheFifthIsNotShown) {
  std::vector<std::u16string> Titles = {u"Main", u"Security", u"Advanced", u"UEFI Drivers with a long title", u"Fifth"};
  std::vector<TabSource>      Tabs;
  for (size_t Index = 0; Index < Titles.size(); Index++) {
    Tabs.push_back({reinterpret_cast<FormSetRecord *>(&mFormSets[Index]), Wide(Titles[Index])});
  }
  ScreenSetup Setup{Tabs.data(), static_cast<UINT16>(Tabs.size()), nullptr, nullptr, nullptr};
  ASSERT_EQ(BuildTabTitleImages(&Setup), EFI_SUCCESS);
  // The fifth tab is counted although the strip has no place for it, so TabCount is not the number
  // of visible titles.
  ASSERT_EQ(Screen->TabCount, 5);
  ASSERT_EQ(RenderTabStrip(Screen->TabWidgets[1].FormSet, nullptr), EFI_SUCCESS);
  std::u16string Row = reinterpret_cast<const char16_t *>(Screen->Mirror.Cells[0]);
  EXPECT_EQ(Row.size(), 80U);
  EXPECT_EQ(Row.substr(0, 7), u"  Main ");
  // The marker of the current tab takes the column before the title: '>' in 20 and the title from
  // 21. The first tab has a space there because it is not current.
  EXPECT_EQ(Row.substr(20, 9), u">Security");
  EXPECT_EQ(Row.substr(40, 8), u"Advanced");
  // From column 59 there is room for 80 - 59 = 21 characters, and the title is cut to that.
  EXPECT_EQ(Row.substr(59), u"UEFI Drivers with a l"); // cut at the row's end
  EXPECT_EQ(Row.find(u"Fifth"), std::u16string::npos);
  // The strip is presented with the rest of the mirror, but the last row is never written.
  ASSERT_EQ(RecordingConsole::Rows.size(), 24U);
  // The rows written end at 23. The total of 24 also shows that the mirror went out once: building
  // the titles wrote nothing to the console.
  EXPECT_EQ(RecordingConsole::Rows.back(), 23U);
  EXPECT_EQ(RecordingConsole::Texts[0], Row);
}

} // namespace

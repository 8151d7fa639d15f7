// Where the parts of a dialog go and how they are drawn: the content top and the room of the option list, TAB
// columns, the cut option list, progress bars, the help bubble's place, and the rows of the text console.
#include "DialogTestSupport.h"

#include "../../../../SetupBrowser/Dialogs/HelpBubble.h"
#include "../../../../SetupBrowser/Dialogs/InputBoxes.h"

namespace Qz::Browser {
namespace {

using Qz::Host::Narrow;

TEST(DialogLayout, TheContentTopCentresThePartsButNeverLeavesTheScreen) {
  struct Case {
    INT64 Stacked;
    INT32 Top;
  } Cases[] = {{0, 232}, {368, 232}, {370, 231}, {400, 216}, {608, 112}, {800, 16}, {1000, 0}, {5000, 0}};
  for (const Case &C : Cases) {
    EXPECT_EQ(ContentTopFor(C.Stacked), C.Top) << C.Stacked;
  }
  EXPECT_EQ(OptionListRoom(0), 607U);
  EXPECT_EQ(OptionListRoom(500), 107U);
  EXPECT_EQ(OptionListRoom(2000), MinimumOptionRoom); // the list always has room for one button
  ContentStack Stack(100);
  EXPECT_EQ(Stack.Place(40), 232);
  EXPECT_EQ(Stack.Place(60), 272);
  EXPECT_EQ(Stack.Next(), 332);
}

class DialogParts : public ScreenTest {
protected:
  void SetUp() override {
    Build({u"Main"});
    Font.Add(u' ', 16, 0, 0);
    for (CHAR16 C : std::u16string(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")) {
      Font.Add(C, 32, 16, 16);
    }
    Font.Use();
  }
  void TearDown() override {
    ScreenTest::TearDown();
    ForgetPickMap();
  }
  BlockFont Font{{32, 76, 0, -16}};
};

/// The last column with ink in a band of rows of the image.
UINT32 LastInkColumn(const UiImage &Image, UINT32 Top, UINT32 Bottom) {
  for (UINT32 Column = Image.Width; Column-- > 0;) {
    for (UINT32 Row = Top; Row < Bottom; Row++) {
      if ((ValueAt(Image, Row, Column) >> 24) != 0) {
        return Column;
      }
    }
  }
  return 0;
}

TEST_F(DialogParts, TabColumnsStartAtOneXAndMissingTextIsEmpty) {
  auto     Two = Lines({u"Name\tV", u"Longer name\tX"});
  UINT32   Ink = 0xFF000000, Ground = 0;
  UiImage *Rows = RenderDialogLines(Two.List(), &Ink, &Ground);
  ASSERT_NE(Rows, nullptr);
  UINT32 Line = TextLineHeight() + 1;
  EXPECT_EQ(Rows->Height, 2 * Line);
  // Both values are one block wide: they end, so they start, at one column, after "Longer name".
  EXPECT_EQ(LastInkColumn(*Rows, 0, Line), LastInkColumn(*Rows, Line, 2 * Line));
  EXPECT_GE(LastInkColumn(*Rows, 0, Line), 10U * 8 + 3);
  FreeImageRecord(Rows);

  DialogLine  Blank{0, 0, nullptr};
  DialogLine *WithNull[] = {&Blank, nullptr};
  Rows                   = RenderDialogLines(WithNull, &Ink, &Ground);
  ASSERT_NE(Rows, nullptr);
  EXPECT_EQ(Rows->Height, Line);
  FreeImageRecord(Rows);
  DialogLine *None[] = {nullptr};
  EXPECT_EQ(RenderDialogLines(None, &Ink, &Ground), nullptr);
}

TEST_F(DialogParts, AListTallerThanItsRoomKeepsTheSelectedWindow) {
  std::vector<std::u16string>   Texts;
  std::vector<const char16_t *> Pointers;
  for (int Index = 0; Index < 40; Index++) {
    Texts.push_back(u"Option " + std::u16string(1, u'A' + Index % 26));
  }
  for (const auto &Text : Texts) {
    Pointers.push_back(Text.c_str());
  }
  auto    Forty = Options(Pointers);
  UINT32 *Hits  = nullptr;

  UiImage *List = RenderOptionList(Forty.List(), TRUE, 30, 300, &Hits);
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(List->Height, 280U); // ten whole buttons with their gaps
  EXPECT_EQ(Hits[25], 0U);
  EXPECT_EQ(Hits[40], NoHit);
  EXPECT_EQ(Hits[41], NoHit);
  EXPECT_EQ(OptionAt(Hits, 40, 150), 30); // the selected button is in the middle of the window
  EXPECT_EQ(PixelValue(PixelAt(*List, 150, 0)), PixelValue(PixelAt(Screen->ButtonCaps[1], 10, 0)));
  EXPECT_EQ(OptionAt(Hits, 40, 0), 25);
  FreeImageRecord(List);
  FreePool(Hits);

  List = RenderOptionList(Forty.List(), TRUE, 39, 300, &Hits);
  EXPECT_EQ(OptionAt(Hits, 40, 279), 39); // at the end the window stops at the last button
  EXPECT_EQ(OptionAt(Hits, 40, 0), 30);
  FreeImageRecord(List);
  FreePool(Hits);

  // A horizontal list: buttons of one width, five pixels apart, side by side.
  auto Two = Options({u"Yes", u"Cancel"});
  List     = RenderOptionList(Two.List(), FALSE, 0, 28, &Hits);
  EXPECT_EQ(List->Height, 23U);
  EXPECT_EQ(Hits[1], List->Width / 2);
  EXPECT_EQ(OptionAt(Hits, 2, Hits[1] - 1), 0);
  EXPECT_EQ(OptionAt(Hits, 2, Hits[1]), 1);
  FreeImageRecord(List);
  FreePool(Hits);
}

TEST_F(DialogParts, ProgressBarsGrowThreePixelsAPercentAndStopAtAHundred) {
  DialogProgressItem  Items[] = {{0, W(u"Copy"), 0}, {0, W(u"Check"), 150}};
  DialogProgressItem *List[]  = {&Items[0], &Items[1], nullptr};
  UiImage            *Bars    = RenderProgressItems(List);
  ASSERT_NE(Bars, nullptr);
  EXPECT_EQ(Items[1].Percent, 100); // stored as drawn
  UINT32 Row = (TextLineHeight() + 3) / 2;
  UINT32 On  = PixelValue(PixelAt(Screen->ProgressOn, 4, 3));
  UINT32 Off = PixelValue(PixelAt(Screen->ProgressOff, 4, 3));
  EXPECT_EQ(ValueAt(*Bars, Row, 6), On);
  EXPECT_EQ(ValueAt(*Bars, Row, 7), Off); // 0 percent still shows the start
  UINT32 Second = Row + TextLineHeight() + 3;
  EXPECT_EQ(ValueAt(*Bars, Second, 306), On);
  EXPECT_GE(Bars->Width, 310U + 5 * 8);
  FreeImageRecord(Bars);
}

TEST_F(DialogParts, ChoicesNeedAListAtBothLevelsAndACurrentEntryTheyHave) {
  auto          Entries = Options({u"One", u"Two"});
  InputChoices  Choices{W(u"Pick"), Entries.List(), 5, nullptr};
  InputChoices *List   = &Choices;
  InputChoices *NoList = nullptr;
  EXPECT_EQ(ChoicesOf(nullptr), nullptr);
  EXPECT_EQ(ChoicesOf(&NoList), nullptr);
  EXPECT_EQ(ChoicesOf(&List), &Choices);
  EXPECT_EQ(CurrentChoice(&Choices), 0); // 5 names no entry
  Choices.Entries = nullptr;
  EXPECT_EQ(ChoicesOf(&List), nullptr);
}

TEST_F(DialogParts, WithoutALeftColumnTheRightOneStartsAGapIntoTheContentColumn) {
  auto    Right = Lines({u"Value"});
  UiImage Work{};
  ASSERT_EQ(ComposePopupList(&Work, nullptr, nullptr, nullptr, Right.List(), nullptr, 0, 0, 30), EFI_SUCCESS);
  UINT32 First = Work.Width;
  for (UINT32 Y = 112; Y < 720; Y++) {
    for (UINT32 X = 100; X < 900 && X < First; X++) {
      if (ValueAt(Work, Y, X) != ValueAt(Screen->DialogBackground, Y, X)) {
        First = X;
      }
    }
  }
  EXPECT_GE(First, 133U + 30);
  EXPECT_LT(First, 133U + 30 + 4);
  FreeImage(&Work);
}

TEST_F(DialogParts, TheHelpBubbleFindsRoomAboveBelowOrInTheMiddle) {
  CHAR16 *Title = W(u"Boot order");
  CHAR16 *Text  = W(u"Sets the order of the boot devices");
  {
    HelpBubble Bubble; // near the top: below the anchor, the pointer up
    ASSERT_EQ(BuildHelpBubble(&Bubble, Title, Text, 500, 100, 1024, 768), EFI_SUCCESS);
    EXPECT_TRUE(Bubble.Anchored);
    EXPECT_TRUE(Bubble.Below);
    EXPECT_EQ(Bubble.Y, 100);
    EXPECT_EQ(Bubble.X, 500 - static_cast<INT32>(Bubble.Image.Width / 2));
    EXPECT_GE(Bubble.Image.Width, 422U);
    UINT32 Tip = static_cast<UINT32>(500 - Bubble.X); // the pointer's tip under the anchor
    EXPECT_NE(ValueAt(Bubble.Image, 1, Tip) >> 24, 0U);
    EXPECT_EQ(ValueAt(Bubble.Image, 1, Tip + 4) >> 24, 0U);
  }
  {
    HelpBubble Bubble; // lower down: above it, its bottom on the anchor
    ASSERT_EQ(BuildHelpBubble(&Bubble, Title, Text, 500, 400, 1024, 768), EFI_SUCCESS);
    EXPECT_FALSE(Bubble.Below);
    EXPECT_EQ(Bubble.Y + static_cast<INT32>(Bubble.Image.Height), 400);
  }
  {
    HelpBubble Bubble; // near the right edge: it ends at the edge and its pointer stays on the anchor
    ASSERT_EQ(BuildHelpBubble(&Bubble, Title, Text, 1010, 100, 1024, 768), EFI_SUCCESS);
    EXPECT_EQ(Bubble.X + static_cast<INT32>(Bubble.Image.Width), 1024);
    INT32 Tip = 1010 - Bubble.X;
    ASSERT_LT(Tip, static_cast<INT32>(Bubble.Image.Width));
    EXPECT_EQ(ValueAt(Bubble.Image, 1, static_cast<UINT32>(Tip) - 4) >> 24, 0U) << "the tip is a point";
    EXPECT_NE(ValueAt(Bubble.Image, 1, static_cast<UINT32>(Tip)) >> 24, 0U);
    EXPECT_NE(ValueAt(Bubble.Image, 7, static_cast<UINT32>(Tip)) >> 24, 0U);
  }
  {
    HelpBubble Bubble; // near the left edge: it starts at 0
    ASSERT_EQ(BuildHelpBubble(&Bubble, Title, Text, 30, 100, 1024, 768), EFI_SUCCESS);
    EXPECT_EQ(Bubble.X, 0);
  }
  {
    HelpBubble Bubble; // the general help: centred, no pointer
    ASSERT_EQ(BuildHelpBubble(&Bubble, nullptr, Text, 0, 0, 1024, 768), EFI_SUCCESS);
    EXPECT_FALSE(Bubble.Anchored);
    EXPECT_EQ(Bubble.X, static_cast<INT32>(1024 - Bubble.Image.Width) / 2);
    EXPECT_EQ(Bubble.Y, static_cast<INT32>(768 - Bubble.Image.Height) / 2);
    // The close button lies inside the body, at its right.
    EXPECT_GE(Bubble.ButtonY, Bubble.Y);
    EXPECT_LE(Bubble.ButtonY + static_cast<INT32>(Bubble.Button.Height),
              Bubble.Y + static_cast<INT32>(Bubble.Image.Height));
    EXPECT_LE(Bubble.ButtonX + static_cast<INT32>(Bubble.Button.Width),
              Bubble.X + static_cast<INT32>(Bubble.Image.Width));
  }
  {
    // A text far too long for the screen: the bubble is centred at the top, never above it.
    std::u16string Long;
    for (int Line = 0; Line < 60; Line++) {
      Long += u"A line of help\n";
    }
    HelpBubble Bubble;
    ASSERT_EQ(BuildHelpBubble(&Bubble, Title, const_cast<CHAR16 *>(Host::Wide(Long)), 500, 100, 1024, 768),
              EFI_SUCCESS);
    EXPECT_FALSE(Bubble.Anchored);
    EXPECT_EQ(Bubble.Y, 0);
  }
}

TEST(DialogTextRows, ProgressStarsLabelsAndLongLinesStayInTheirCells) {
  std::u16string      Label(60, u'L');
  DialogProgressItem  Items[] = {{0, const_cast<CHAR16 *>(Host::Wide(Label)), 50}, {0, nullptr, 100}};
  DialogProgressItem *List[]  = {&Items[0], &Items[1], nullptr};
  TextRowsPtr         Rows    = BuildTextProgressRows(List);
  ASSERT_TRUE(Rows);
  std::string Row = Narrow(Rows->Row(0));
  EXPECT_EQ(Row.size(), 78U);
  EXPECT_EQ(Row.substr(0, 50), std::string(49, 'L') + ' ');
  EXPECT_EQ(Row[51], '[');
  EXPECT_EQ(Row.substr(52, 13), std::string(12, '*') + ' ');
  EXPECT_EQ(Row[77], ']');
  EXPECT_EQ(Narrow(Rows->Row(1)).substr(51), "[" + std::string(25, '*') + "]");

  std::u16string Long(163, u'x');
  auto           Line  = Lines({Long.c_str()});
  TextRowsPtr    Texts = BuildTextLines(Line.List());
  EXPECT_EQ(Narrow(Texts->Row(0)), std::string(76, 'x') + "  ");
}

class TextDialogs : public DialogTest {
protected:
  void SetUp() override { Start(true); }
};

TEST_F(TextDialogs, TheMenuMarksTheSelectionAndTheMirrorComesBack) {
  Screen->Mirror.Cells[5][3] = L'#'; // the form under the dialog
  auto              Body     = Lines({u"Choose one"});
  auto              Three    = Options({u"First", u"Second", u"Third"});
  TextConsoleMirror Seen{};
  WhileWaiting = [&] {
    Seen = Screen->Mirror;
    Keyboard.Type({KeyEnter});
  };
  Keyboard.Type({KeyDownArrow, KeyDownArrow, KeyDownArrow, {SCAN_LEFT, 0}});
  UINT64 Value = 0;
  EXPECT_EQ(ShowMenuBox(W(u"Title"), nullptr, Body.List(), Three.List(), nullptr, TRUE, FALSE, 0, &Value, FALSE, 0),
            EFI_SUCCESS);
  EXPECT_EQ(Value, 0x102U);
  EXPECT_EQ(MirrorRow(Seen, 0), "Title");
  EXPECT_EQ(MirrorRow(Seen, 2), "Choose one");
  EXPECT_EQ(MirrorRow(Seen, 3), " First");
  EXPECT_EQ(MirrorRow(Seen, 5), ">Third");
  EXPECT_EQ(Seen.Attributes[5], 0x70U);
  EXPECT_EQ(Screen->Mirror.Cells[5][3], L'#'); // put back, not presented
}

TEST_F(TextDialogs, UpAndDownDoNotStopTheTimeOutAndRowsEndAtTheMirrorsEnd) {
  std::vector<std::u16string>   Texts(30, u"line");
  std::vector<const char16_t *> Pointers;
  for (const auto &Text : Texts) {
    Pointers.push_back(Text.c_str());
  }
  auto Many  = Lines(Pointers);
  auto Three = Options({u"First", u"Second", u"Third"});
  Keyboard.Type({KeyDownArrow});
  UINT64 Value = 0;
  EXPECT_EQ(ShowMenuBox(nullptr, nullptr, Many.List(), Three.List(), nullptr, TRUE, FALSE, 2, &Value, FALSE, 1),
            EFI_TIMEOUT);
  EXPECT_EQ(Value, 0x102U);
}

TEST_F(TextDialogs, TheInputBoxShowsStarsOnRowTen) {
  // The box is presented, then the form goes back into the mirror: the console shows what the user sees.
  Keyboard.Type(u"pa\tss");
  int Pass     = 0;
  WhileWaiting = [&] {
    if (++Pass == 2) {
      Keyboard.TypeNow({KeyEnter});
    }
  };
  UINT16  Length = 0;
  CHAR16 *Text   = nullptr;
  auto    Body   = Lines({u"Enter the password"});
  EXPECT_EQ(ShowInputBox(W(u"Password"), nullptr, Body.List(), TRUE, 0, &Length, &Text), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Text), "pa\tss"); // TAB is typed on the console
  EXPECT_EQ(Console.Text(10), "*****");
  EXPECT_EQ(Console.Text(0), "Password");
  EXPECT_EQ(Console.Text(2), "Enter the password");
  FreePool(Text);
}

TEST_F(TextDialogs, ALongEntryShowsItsLastCharactersInTheRow) {
  std::u16string Typed;
  for (int Index = 0; Index < 100; Index++) {
    Typed += static_cast<char16_t>(u'a' + Index % 26);
  }
  Keyboard.Type(Typed);
  int Pass     = 0;
  WhileWaiting = [&] {
    if (++Pass == 2) {
      Keyboard.TypeNow({KeyEnter});
    }
  };
  UINT16  Length = 0;
  CHAR16 *Text   = nullptr;
  EXPECT_EQ(ShowInputBox(nullptr, nullptr, nullptr, FALSE, 0, &Length, &Text), EFI_SUCCESS);
  EXPECT_EQ(Length, 100U);
  std::string Expected(Typed.end() - 78, Typed.end());
  EXPECT_EQ(Console.Text(10), Expected);
  FreePool(Text);
}

TEST_F(TextDialogs, TheTwoColumnBoxLinesUpItsRightColumnAfterTheLeftOne) {
  auto Header                = Lines({u"Memory"});
  auto Left                  = Lines({u"Size", u"Speed"});
  auto Right                 = Lines({u"8 GB", u"2133 MT/s", u"extra"});
  auto Footer                = Lines({u"End"});
  Screen->Mirror.Cells[9][0] = L'#';
  ASSERT_EQ(ShowPopupList(nullptr, Header.List(), Left.List(), Right.List(), Footer.List(), 2, 2, 10), EFI_SUCCESS);
  // On the console: the right column five cells after the left one's widest row, the footer under the taller one.
  EXPECT_EQ(Console.Text(0), "Memory");
  EXPECT_EQ(Console.Text(1), "Size     8 GB");
  EXPECT_EQ(Console.Text(2), "Speed    2133 MT/s");
  EXPECT_EQ(Console.Text(3), "         extra");
  EXPECT_EQ(Console.Text(4), "End");
  EXPECT_EQ(Console.Attributes[1], 0x70U);
  EXPECT_EQ(Screen->Mirror.Cells[9][0], L'#'); // the mirror in memory holds the form again
}

} // namespace
} // namespace Qz::Browser

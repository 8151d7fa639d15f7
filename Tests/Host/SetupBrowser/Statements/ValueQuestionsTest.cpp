// NUMERIC questions: their steps between the limits at the answer's own width, Esc and Enter, their rows and
// pictures.
#include <gtest/gtest.h>

#include "StatementFixture.h"

#include "../../../../SetupBrowser/Include/SkinPictures.h"

extern "C" {
#include <Guid/FactoryDataVariable.h>
#include <Guid/SetupVariables.h>
#include <Library/PcdLib.h>
}

using IfrTest::Ifr;
using namespace StatementTest;

namespace {

constexpr UINT16 NumericId = 0x60;

/// The first row of the pick image that carries the help flag, or -1.
INT32 FindFirstHelp(const UiImage &Pick) {
  // The image is scanned row by row from the top, so the row found is the topmost one. The result
  // is signed so that -1 can stand for an image without a help mark.
  for (UINT32 Row = 0; Row < Pick.Height; ++Row) {
    for (UINT32 Column = 0; Column < Pick.Width; ++Column) {
      if ((Qz::Browser::ValueAt(Pick, Row, Column) & PickHelp) != 0) {
        return static_cast<INT32>(Row);
      }
    }
  }
  return -1;
}

// The tests fill Store themselves, load the question with LoadNumeric and lay the form out when
// they look at rows or pictures. LoadNumeric does no layout, unlike the loaders of the two other
// fixtures below.
class ValueQuestions : public StatementTestBase {
protected:
  void SetUp() override {
    StatementTestBase::SetUp();
    String(10, u"Power-On Delay");
  }
  /// A NUMERIC of the given flags (size in bits 0-1) whose limits are written at that width.
  void LoadNumeric(UINT8 Flags, UINT64 Minimum, UINT64 Maximum, UINT64 Step, UINT16 VarOffset,
                   UINT8 QuestionFlags = 0) {
    // The flags byte comes first, then minimum, maximum and step, each with its low byte first.
    // For EFI_IFR_NUMERIC_SIZE_2 with 0, 100 and 5 the bytes after the flags are 00 00 64 00 05
    // 00.
    IfrTest::Bytes Tail = {Flags};
    for (UINT64 Limit : {Minimum, Maximum, Step}) {
      for (UINTN Byte = 0; Byte < AnswerWidthOf(Flags); ++Byte) {
        Tail.push_back(static_cast<UINT8>(Limit >> (8 * Byte)));
      }
    }
    Ifr Body;
    // 0x07 is the IFR opcode of NUMERIC, the same number that Numeric() looks for.
    Body.Question(0x07, NumericId, StoreId, VarOffset, Tail, true, QuestionFlags).End();
    Load(Body);
  }
  // Looked up afresh on each call, so a test that has loaded a new form does not go on with the
  // record of the old one.
  StatementRecord *Numeric() { return Of(0x07).at(0); }
};

} // namespace

// With a step of 5, 98 goes to 100 and not to 103, and 3 goes to 0. Plus and equals step up, minus
// and underscore step down: 50, 55, 60, 55, 50, 45. When the script runs out without Enter or Esc,
// the first answer comes back and no callback is made.
TEST_F(ValueQuestions, ANumericStepsWithinItsLimits) {
  struct Case {
    const char                *Name;
    UINT16                     Start;
    std::vector<EFI_INPUT_KEY> Keys;
    UINT16                     End;
    int                        Callbacks;
  } Cases[] = {
      {"Up stops at the maximum", 98, {KeyUp, KeyUp, KeyEnter}, 100, 1},
      {"Esc puts back the first answer", 98, {KeyUp, KeyUp, KeyEsc}, 98, 0},
      {"Down stops at the minimum, without wrapping", 3, {KeyDown, KeyEnter}, 0, 1},
      {"the other keys of a step", 50, {Char(u'+'), Char(u'='), Char(u'-'), Char(u'_'), Char(u'_'), KeyEnter}, 45, 1},
      {"input that goes away leaves as Esc", 50, {KeyUp}, 50, 0},
  };
  Store = ModelTest::AddNode({0, 0, 0, 0}, {StoreId});
  for (BOOLEAN Text : {TRUE, FALSE}) {
    if (!Text) {
      Build({u"Main"});
    }
    gBrowserTextMode = Text;
    for (const Case &Test : Cases) {
      SCOPED_TRACE(std::string(Test.Name) + (Text ? " (text)" : " (graphics)"));
      Reset();
      // The answer sits at offsets 1 and 2 between two marker bytes, so a write that is wider than
      // two bytes or starts at the wrong offset changes 0xAA or 0xBB.
      Store = ModelTest::AddNode({0xAA, 0, 0, 0xBB}, {StoreId});
      LoadNumeric(EFI_IFR_NUMERIC_SIZE_2, 0, 100, 5, 1, EFI_IFR_FLAG_CALLBACK);
      ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
      // The start value is stored after the layout, so the editor has to take it from the store
      // when it is activated. CopyMem is used because offset 1 need not be aligned for a UINT16.
      CopyMem(Store->Buffer + 1, &Test.Start, 2);
      gKeys = Test.Keys;
      ASSERT_EQ(OpsOf(Numeric())->Activate(Numeric()), EFI_SUCCESS);
      UINT16 Answer = 0;
      CopyMem(&Answer, Store->Buffer + 1, 2);
      EXPECT_EQ(Answer, Test.End);
      EXPECT_EQ(Store->Buffer[0], 0xAA);
      EXPECT_EQ(Store->Buffer[3], 0xBB);
      // This is the count of a single case: the Esc case expects 0 right after a case that made
      // one call, so the check relies on Reset clearing the counter.
      EXPECT_EQ(Driver.Callbacks, Test.Callbacks);
      // A key left over would mean that the editor ended before the script did.
      EXPECT_TRUE(gKeys.empty());
    }
  }
}

TEST_F(ValueQuestions, AOneByteNumericReadsItsLimitsAndAnswerAtOneByte) {
  Store = ModelTest::AddNode({0xAA, 9, 0xBB}, {StoreId});
  // The limits are the bytes 00 0A 03 here. Read two bytes at a time, the minimum alone would come
  // out as 0x0A00.
  LoadNumeric(EFI_IFR_NUMERIC_SIZE_1, 0, 10, 3, 1);
  auto *Record = reinterpret_cast<NumericStatement *>(Numeric());
  EXPECT_EQ(Record->Maximum, 10U);
  EXPECT_EQ(Record->Step, 3U);
  // 9 + 3 is past the maximum of 10, so the first Up stops at 10 and the second changes nothing.
  gKeys = {KeyUp, KeyUp, KeyEnter};
  ASSERT_EQ(OpsOf(Numeric())->Activate(Numeric()), EFI_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(Store->Buffer, Store->Buffer + 3), (std::vector<UINT8>{0xAA, 10, 0xBB}));
}

TEST_F(ValueQuestions, ANumericRowShowsItsNumberInAFieldForItsMaximum) {
  gBrowserTextMode = TRUE;
  // The field is as wide as the maximum's decimal digits, whatever the answer: 7 takes two places
  // under 99, three under 100 and four under 1500, with blanks on its left.
  struct Case {
    UINT16      Maximum;
    UINT16      Answer;
    const char *Shown;
  } Cases[] = {{99, 7, "[ 7]"}, {100, 7, "[  7]"}, {1500, 7, "[   7]"}, {65535, 65535, "[65535]"}};
  for (const Case &Test : Cases) {
    SCOPED_TRACE(Test.Maximum);
    Reset();
    Store = ModelTest::AddNode({static_cast<UINT8>(Test.Answer), static_cast<UINT8>(Test.Answer >> 8)}, {StoreId});
    LoadNumeric(EFI_IFR_NUMERIC_SIZE_2, 0, Test.Maximum, 1, 0);
    ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
    // The value starts at column 44, so the prompt's 14 characters are followed by 30 blanks.
    EXPECT_EQ(Row(0), "Power-On Delay" + std::string(44 - 14, ' ') + Test.Shown);
  }
  // A number whose answer lies past its buffer shows its prompt alone and cannot be changed.
  Reset();
  Store = ModelTest::AddNode({5}, {StoreId});
  // The answer needs bytes 0 and 1, but the store has byte 0 alone.
  LoadNumeric(EFI_IFR_NUMERIC_SIZE_2, 0, 100, 1, 0);
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  EXPECT_EQ(Row(0), "Power-On Delay");
  // These keys would turn 5 into 6 if the editor took them. Activate still has to report success.
  gKeys = {KeyUp, KeyEnter};
  ASSERT_EQ(OpsOf(Numeric())->Activate(Numeric()), EFI_SUCCESS);
  EXPECT_EQ(Store->Buffer[0], 5);
}

TEST_F(ValueQuestions, ANumericPictureFollowsItsAnswerAndCanBeClicked) {
  // Digits of different widths, so that every number has its own picture.
  Qz::Browser::BlockFont Font({32, 76, -4, -16});
  Font.Add(u' ', 16, 0, 0);
  for (CHAR16 Digit = u'0'; Digit <= u'9'; ++Digit) {
    // The sizes grow by 2 with each digit, from 20 and 12 for 0 to 38 and 30 for 9, so the answers
    // 10 and 15 differ in the block of their last digit.
    Font.Add(Digit, static_cast<UINT8>(20 + 2 * (Digit - u'0')), static_cast<UINT8>(12 + 2 * (Digit - u'0')), 40);
  }
  // The font has to be in use before FormLayout draws the number.
  Font.Use();
  Build({u"Main"});
  Store = ModelTest::AddNode({10, 0}, {StoreId});
  LoadNumeric(EFI_IFR_NUMERIC_SIZE_2, 0, 100, 5, 0);
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  const UiImage &Pick = Numeric()->Images.Pick;
  // The checks below take rows 1 and Height - 2 as inside and rows 0 and Height - 1 as the empty
  // border, which needs at least three rows.
  ASSERT_GT(Pick.Height, 2U);
  UINT32 Value = Qz::Browser::ValueAt(Pick, 1, 0);
  // The low byte holds the flags. The bits above it are left out here and compared as part of the
  // whole value once the form has been laid out again.
  EXPECT_EQ(Value & 0xFF, PickStatement | PickClick | PickHover);
  // The same value at the opposite corner shows that the clickable area reaches across the
  // picture, not just over the first digit.
  EXPECT_EQ(Qz::Browser::ValueAt(Pick, Pick.Height - 2, Pick.Width - 1), Value);
  EXPECT_EQ(Qz::Browser::ValueAt(Pick, 0, 0), 0U);
  EXPECT_EQ(Qz::Browser::ValueAt(Pick, Pick.Height - 1, 0), 0U);

  // The pixels are copied, because the next layout draws the number again and the old picture
  // cannot be relied on afterwards.
  std::vector<UINT32> Before(reinterpret_cast<UINT32 *>(Numeric()->Images.Normal.Pixels),
                             reinterpret_cast<UINT32 *>(Numeric()->Images.Normal.Pixels) +
                                 Numeric()->Images.Normal.Height * Numeric()->Images.Normal.Width);
  Store->Buffer[0] = 15;
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  std::vector<UINT32> After(reinterpret_cast<UINT32 *>(Numeric()->Images.Normal.Pixels),
                            reinterpret_cast<UINT32 *>(Numeric()->Images.Normal.Pixels) + Before.size());
  EXPECT_NE(Before, After) << "a changed answer draws again";
  EXPECT_EQ(Qz::Browser::ValueAt(Numeric()->Images.Pick, 1, 0), Value) << "and keeps its pick id";
}

namespace {

constexpr UINT16 OneOfId = 0x70;

// Strings 31 to 33 are the option texts. Build runs here for each test, and a test of the text
// console sets gBrowserTextMode afterwards.
class OneOfQuestions : public StatementTestBase {
protected:
  void SetUp() override {
    StatementTestBase::SetUp();
    String(10, u"Boot Mode");
    String(11, u"How the notebook starts.");
    String(31, u"UEFI");
    String(32, u"Legacy");
    String(33, u"UEFI Hybrid");
    Build({u"Main"});
  }
  /// A ONE_OF over byte 1 of the store with options of the values 1, 2 and 3.
  void LoadOneOf(UINT8 Answer) {
    // The markers around the answer show a write that is wider than one byte. An answer without an
    // option, such as 0, may be loaded too and is a case of its own.
    Store = ModelTest::AddNode({0xAA, Answer, 0xBB}, {StoreId});
    Ifr Body;
    Body.OneOf(OneOfId, StoreId, 1).Option(31, 1).Option(32, 2).Option(33, 3).End();
    Load(Body);
    ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  }
  StatementRecord *OneOf() { return Of(0x05).at(0); }
};

} // namespace

// From 1, Down goes to 2 and 3 and the third press stays at 3. An answer without an option gives
// no entry to step from, so the first Down lands on the first option and yields 1, not 2.
TEST_F(OneOfQuestions, TheListChangesTheAnswerAtOnceAndEnterTellsTheDriver) {
  struct Case {
    const char                *Name;
    UINT8                      Start;
    std::vector<EFI_INPUT_KEY> Keys;
    UINT8                      End;
    int                        Callbacks;
  } Cases[] = {
      {"Enter alone confirms the same answer", 2, {KeyEnter}, 2, 1},
      {"Up on the first option stays", 1, {KeyUp, KeyEnter}, 1, 1},
      {"Down stops at the last option", 1, {KeyDown, KeyDown, KeyDown, KeyEnter}, 3, 1},
      {"Esc puts back the answer", 1, {KeyDown, KeyDown, KeyEsc}, 1, 0},
      {"no option of the answer: Enter leaves it", 0, {KeyEnter}, 0, 1},
      {"no option of the answer: the first step picks the first option", 0, {KeyDown, KeyEnter}, 1, 1},
  };
  for (const Case &Test : Cases) {
    SCOPED_TRACE(Test.Name);
    Reset();
    LoadOneOf(Test.Start);
    gKeys = Test.Keys;
    ASSERT_EQ(OpsOf(OneOf())->Activate(OneOf()), EFI_SUCCESS);
    EXPECT_EQ(std::vector<UINT8>(Store->Buffer, Store->Buffer + 3), (std::vector<UINT8>{0xAA, Test.End, 0xBB}));
    EXPECT_TRUE(gKeys.empty());
    EXPECT_EQ(Driver.Callbacks, Test.Callbacks) << "every confirmed ONE_OF calls, whatever its flags";
    // There is one signal for each confirmed answer and none after Esc.
    EXPECT_EQ(Signals, Test.Callbacks);
    // The fields about the last call mean something only after a call, so the Esc case skips them.
    if (Test.Callbacks != 0) {
      EXPECT_EQ(Driver.LastAction, static_cast<EFI_BROWSER_ACTION>(EFI_BROWSER_ACTION_CHANGING));
      EXPECT_EQ(Driver.LastQuestion, OneOfId);
      EXPECT_EQ(Driver.LastType, 0);
      // The driver learns which question is changing but not the new answer: the value is 0 even
      // where the store has gone to 3.
      EXPECT_EQ(LastValue(), 0U);
      EXPECT_TRUE(Driver.LastActionRequestWasNull);
    }
  }
}

TEST_F(OneOfQuestions, TheValueBoxShowsTheAnswerAndIsClickable) {
  LoadOneOf(2);
  const StatementImages &Images = OneOf()->Images;
  // Row 11 is the first clickable row and Height - 12 the last; the rows next to them, 10 and
  // Height - 11, carry nothing.
  UINT32                 Value  = Qz::Browser::ValueAt(Images.Pick, 11, 0);
  EXPECT_EQ(Value & 0xFF, PickStatement | PickClick | PickHover);
  EXPECT_EQ(Qz::Browser::ValueAt(Images.Pick, 10, 0), 0U);
  EXPECT_EQ(Qz::Browser::ValueAt(Images.Pick, Images.Pick.Height - 12, Images.Pick.Width - 1), Value);
  EXPECT_EQ(Qz::Browser::ValueAt(Images.Pick, Images.Pick.Height - 11, 0), 0U);
  EXPECT_GE(FindFirstHelp(Images.Pick), 0) << "a help mark after the box";
  // The box lies at 40 percent of the width, with the left cap in its first column.
  UINT32 BoxColumn = ClientRect.Width * 40 / 100;
  // The cap is read as 5 pixels wide, so index 55 is column 0 of its row 11. The box begins 10
  // rows down in the normal picture, hence row 10 + 11 in the comparison.
  UINT32 CapEdge   = SkinPixelsOf(SkinPixelsId::ValueCapLeft).Pixels[11 * 5];
  EXPECT_EQ(Qz::Browser::ValueAt(Images.Normal, 10 + 11, BoxColumn), CapEdge);

  // Without an option of its answer the question shows its prompt alone and cannot be clicked.
  Store->Buffer[1] = 9;
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  // No option has the value 9, so there is no text to put in a box: the pick pixel that was set
  // before is empty, and the cap is gone from its place.
  EXPECT_EQ(Qz::Browser::ValueAt(OneOf()->Images.Pick, 11, 0), 0U);
  EXPECT_NE(Qz::Browser::ValueAt(OneOf()->Images.Normal, 10 + 11, BoxColumn), CapEdge);

  gBrowserTextMode = TRUE;
  Store->Buffer[1] = 3;
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  EXPECT_EQ(Row(0), "Boot Mode" + std::string(44 - 9, ' ') + "[UEFI Hybrid]");
}

namespace {

constexpr UINT16 ListId = 0x80;

// An entry's place in the list is its byte's place in the store, so moving an entry exchanges
// bytes. Strings 31 to 33 are the texts of the values 1 to 3.
class OrderedLists : public StatementTestBase {
protected:
  void SetUp() override {
    StatementTestBase::SetUp();
    String(10, u"Boot Order");
    String(31, u"USB");
    String(32, u"Network");
    String(33, u"Disk");
  }
  /// An ORDERED_LIST of MaxContainers bytes at offset 1 over the options 1, 2 and 3; option 2 asks for callbacks.
  void LoadList(UINT8 MaxContainers, std::vector<UINT8> Bytes) {
    // Bytes holds a marker at offset 0, the MaxContainers entries from offset 1 and a closing
    // marker, so that the tests can compare the whole store.
    Store = ModelTest::AddNode(Bytes, {StoreId});
    Ifr Body;
    Body.Question(0x23, ListId, StoreId, 1, {MaxContainers, 0}, true);
    // Each option is its string id in two bytes, its flags, its type and its one-byte value. 0x04
    // is the IFR callback flag, which option 2 alone carries.
    Body.Op(0x09, false, {31, 0, 0, 0, 1}).Op(0x09, false, {32, 0, 0x04, 0, 2}).Op(0x09, false, {33, 0, 0, 0, 3});
    Body.End();
    Load(Body);
    ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  }
  StatementRecord   *List() { return Of(0x23).at(0); }
  // Copies from offset 0, markers included, so the list's first entry is element 1. Count must not
  // go past the end of the store.
  std::vector<UINT8> Bytes(UINTN Count) const { return std::vector<UINT8>(Store->Buffer, Store->Buffer + Count); }
};

constexpr EFI_INPUT_KEY KeyF5 = {SCAN_F5, 0};

} // namespace

TEST_F(OrderedLists, EntriesMoveOneStepAtATime) {
  // In graphics, Enter picks up the entry under the cursor and sets it down again. The first case
  // turns 1 2 3 into 1 3 2. The second goes on to carry 1 to the end, 3 2 1; its first Esc returns
  // to 1 3 2, the order at that pick-up, and its second Esc leaves.
  struct Case {
    const char                *Name;
    BOOLEAN                    Text;
    // In the third case 1 is at the top, so Up does nothing; minus and underscore take it to 2 1 3
    // and 2 3 1, and the last minus finds no place below. On the text console nothing is picked up
    // first: plus moves 2 over 1 at once.
    std::vector<EFI_INPUT_KEY> Keys;
    std::vector<UINT8>         End;
  } Cases[] = {
      {"Esc while browsing keeps the moves",
       FALSE,
       {KeyDown, KeyEnter, KeyDown, KeyEnter, KeyEsc},
       {0xAA, 1, 3, 2, 0xBB}},
      {"Esc while moving puts back the order of the move's start",
       FALSE,
       {KeyDown, KeyEnter, KeyDown, KeyEnter, KeyUp, KeyUp, KeyEnter, KeyDown, KeyDown, KeyEsc, KeyEsc},
       {0xAA, 1, 3, 2, 0xBB}},
      {"a move stops at the ends",
       FALSE,
       {KeyEnter, KeyUp, Char(u'-'), Char(u'_'), Char(u'-'), KeyEnter, KeyEsc},
       {0xAA, 2, 3, 1, 0xBB}},
      {"text: the keys move the entry under the cursor", TRUE, {KeyDown, Char(u'+'), KeyEnter}, {0xAA, 2, 1, 3, 0xBB}},
      {"text: Esc puts back the order of the start", TRUE, {KeyDown, Char(u'-'), KeyEsc}, {0xAA, 1, 2, 3, 0xBB}},
  };
  Build({u"Main"});
  for (const Case &Test : Cases) {
    SCOPED_TRACE(Test.Name);
    Reset();
    // The mode is set before LoadList, because the FormLayout in it lays the form out for the mode
    // in force.
    gBrowserTextMode = Test.Text;
    LoadList(3, {0xAA, 1, 2, 3, 0xBB});
    gKeys = Test.Keys;
    ASSERT_EQ(OpsOf(List())->Activate(List()), EFI_SUCCESS);
    EXPECT_EQ(Bytes(5), Test.End);
    EXPECT_TRUE(gKeys.empty());
  }
}

TEST_F(OrderedLists, OnlyTheBytesOfTheAnswerAreEdited) {
  Build({u"Main"});
  // There are three options but room for two entries, so the answer ends at offset 2 and 0xBB
  // follows it directly.
  LoadList(2, {0xAA, 1, 2, 0xBB});
  EXPECT_EQ(OrderedListEntries(reinterpret_cast<OrderedListStatement *>(List())), 2);
  // The first Down exchanges 1 and 2, and the other two have nowhere to go. One more exchange
  // would pull 0xBB into the list.
  gKeys = {KeyEnter, KeyDown, KeyDown, KeyDown, KeyEnter, KeyEsc};
  ASSERT_EQ(OpsOf(List())->Activate(List()), EFI_SUCCESS);
  EXPECT_EQ(Bytes(4), (std::vector<UINT8>{0xAA, 2, 1, 0xBB}));
  // Two entries shown under the prompt.
  EXPECT_EQ(List()->Images.Normal.Height, (TextLineHeight() + 5) * 3 + 17);
}

TEST_F(OrderedLists, F5AsksTheDriverAboutAnEntryWhoseOptionWantsIt) {
  Build({u"Main"});
  LoadList(3, {0xAA, 1, 2, 3, 0xBB});
  // The cursor starts on the value 1, whose option has no callback flag, so the first F5 asks
  // nothing. The second is pressed on the value 2 and makes the single call.
  gKeys = {KeyF5, KeyDown, KeyF5, KeyEsc};
  ASSERT_EQ(OpsOf(List())->Activate(List()), EFI_SUCCESS);
  EXPECT_EQ(Driver.Callbacks, 1);
  EXPECT_EQ(Signals, 1);
  EXPECT_EQ(Driver.LastQuestion, ListId);
  // Here the driver is given the entry's value, unlike a confirmed ONE_OF, for which it gets 0.
  EXPECT_EQ(LastValue(), 2U);

  gBrowserTextMode = TRUE;
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  // The form's text row does not spell out the entries; they get rows of their own while the
  // editor is open.
  EXPECT_EQ(Row(0), "Boot Order" + std::string(44 - 10, ' ') + "[...]");
}

namespace {
// Written by the input hook and read by the test after Activate, since the hook itself can hand
// back just a key and a status.
UINT32 gListEdge = 0;
/// Reads the screen while the option list is open, then confirms.
EFI_STATUS LookAndEnter(EFI_INPUT_KEY *Key) {
  // Row 5 counts from the top of the screen, and the column is the box's left edge. The frame's
  // colour is expected there when the list has been moved up to the top.
  gListEdge = Qz::Browser::ValueAt(gScreen->Screen, 5, ClientRect.X + ClientRect.Width * 40 / 100);
  *Key      = KeyEnter;
  return EFI_SUCCESS;
}
} // namespace

TEST_F(OneOfQuestions, ALongListThatFitsNeitherBelowNorAboveStartsAtTheTop) {
  Store = ModelTest::AddNode({0, 3}, {StoreId});
  Ifr Body;
  // Five subtitles push the question down, so that too little room is left under its box.
  for (int Index = 0; Index < 5; ++Index) {
    Body.Subtitle(11).End();
  }
  Body.OneOf(OneOfId, StoreId, 1);
  for (UINT8 Index = 0; Index < 14; ++Index) {
    // The options share string 31 and differ in their values, 0 to 13, so the answer 3 has its
    // option.
    Body.Option(31, Index);
  }
  Body.End();
  Load(Body);
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  // 14 items of 24 rows do not fit under the box, and over it they would start above the screen.
  ASSERT_GT(ClientRect.Y + OneOf()->Row + 10 + 23 + 14 * 24 + 2, ClientRect.Y + ClientRect.Height);
  // The items take 336 rows and the frame 2 more. With the assertion before it, this stops the
  // test if another font or screen size lets the list fit, when the rest would prove nothing.
  ASSERT_LT(ClientRect.Y + OneOf()->Row + 10, 14U * 24 + 2);
  // LookAndEnter answers the first read with Enter, so the list is open for that one read.
  gReadEditorKey = LookAndEnter;
  ASSERT_EQ(OpsOf(OneOf())->Activate(OneOf()), EFI_SUCCESS);
  EXPECT_EQ(gListEdge, 0xFF606060U) << "the list's frame at the top of the screen";
}

namespace {
// Choose is set by the test before a call; the other fields are filled in by the fake and tell
// what the box was given.
struct OptionBoxCall {
  int                 Calls   = 0;
  UINT16              Default = 0;
  std::vector<UINT64> Values;
  INTN                Choose = -1; ///< the entry chosen, -1 for Esc
} gOptionBox;

EFI_STATUS EFIAPI FakeOptionBox(CHAR16 *, DialogPicture *, DialogLine **, DialogOption **Options, BOOLEAN,
                                UINT16 DefaultIndex, UINT64 *Value, BOOLEAN, UINT8) {
  ++gOptionBox.Calls;
  gOptionBox.Default = DefaultIndex;
  // Cleared so that Values holds the options of the latest call alone. The array passed in ends
  // with a null pointer.
  gOptionBox.Values.clear();
  for (DialogOption **Entry = Options; *Entry != nullptr; ++Entry) {
    gOptionBox.Values.push_back((*Entry)->Value);
  }
  // Esc is passed on as EFI_ABORTED with DIALOG_VALUE_NONE. Otherwise Choose is an index, so a
  // test must keep it below the number of options.
  if (gOptionBox.Choose < 0) {
    *Value = DIALOG_VALUE_NONE;
    return EFI_ABORTED;
  }
  *Value = gOptionBox.Values[gOptionBox.Choose];
  return EFI_SUCCESS;
}
} // namespace

TEST_F(OneOfQuestions, OnTheTextConsoleAnOptionBoxChoosesAndOnlyMarkedOptionsCall) {
  gBrowserTextMode = TRUE;
  gShowOptionBox   = FakeOptionBox;
  Store            = ModelTest::AddNode({0, 2}, {StoreId});
  Ifr Body;
  Body.OneOf(OneOfId, StoreId, 1).Option(31, 1).Op(0x09, false, {32, 0, 0x04, 0, 2}).Option(33, 3).End();
  Load(Body);
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  // The store is carried from case to case: 2 at first, then 3, 3 and 2. Option 3 has no callback
  // flag and -1 is Esc, so the count stays at 0 until the last case picks option 2, which has the
  // flag.
  struct Case {
    INTN  Choose;
    UINT8 Answer;
    int   Callbacks;
  } Cases[] = {{2, 3, 0}, {-1, 3, 0}, {1, 2, 1}};
  for (const Case &Test : Cases) {
    SCOPED_TRACE(Test.Choose);
    gOptionBox.Choose = Test.Choose;
    UINT8 Before      = Store->Buffer[1];
    ASSERT_EQ(OpsOf(OneOf())->Activate(OneOf()), EFI_SUCCESS);
    // The values 1 to 3 stand at the indices 0 to 2.
    EXPECT_EQ(gOptionBox.Default, Before - 1) << "the box opens on the answer's option";
    EXPECT_EQ(Store->Buffer[1], Test.Answer);
    EXPECT_EQ(Driver.Callbacks, Test.Callbacks);
  }
  // A marked option is passed to the box with the question id from bit 16 up, so option 2 becomes
  // 0x700002. The store still receives just 2.
  EXPECT_EQ(gOptionBox.Values, (std::vector<UINT64>{1, 2 | (UINT64{OneOfId} << 16), 3}));
  EXPECT_EQ(Driver.LastQuestion, OneOfId);
  // FormLayout is not called after the last choice, so the row has to be up to date by the end of
  // Activate.
  EXPECT_EQ(Row(0).substr(44), "[Legacy]");
  // The hook is a global, so it is taken out before other tests run.
  gShowOptionBox = nullptr;
}

namespace {

/// A point of the screen whose colour each read of an editor's input records, before the input is handed over.
struct Probe {
  INT64               X = 0, Y = 0;
  std::vector<UINT32> Seen;
} gProbe;

/// The scripted input, with X -1, -2 and -3 aimed at the arrow pair's up half, its down half and Cancel, and -4 at
/// Accept, as the editor drew them last.
EFI_STATUS ReadAimedInput(EditorInput *Input) {
  // The colour is taken before the input is returned, so Seen[n] shows the screen after n inputs
  // have been handled.
  gProbe.Seen.push_back(
      Qz::Browser::ValueAt(gScreen->Screen, static_cast<UINT32>(gProbe.Y), static_cast<UINT32>(gProbe.X)) & 0xFFFFFF);
  EFI_STATUS Status = ReadScriptedInput(Input);
  // Positions from 0 up are real ones and pass unchanged, as do keys and errors.
  if (EFI_ERROR(Status) || !Input->IsPointer || Input->X >= 0) {
    return Status;
  }
  INT64 Pair   = gScreen->TrianglePieces[0].Width + gScreen->TrianglePieces[1].Width;
  // The pair ends 5 columns left of Accept and has its up half first. The aims lie 2 columns
  // inside the pair's outer edges and 3 columns inside each button.
  INT64 Aims[] = {gScreen->Accept.X - 5 - Pair + 2, gScreen->Accept.X - 5 - 2, gScreen->Cancel.X + 3,
                  gScreen->Accept.X + 3};
  // -1 to -4 become the indices 0 to 3, so the aims must keep the order of the constants UpHalf,
  // DownHalf, CancelButton and AcceptButton, and -4 is the lowest X allowed.
  Input->X     = Aims[-Input->X - 1];
  Input->Y     = gScreen->Accept.Y + 3;
  return Status;
}
constexpr INT64 UpHalf = -1, DownHalf = -2, CancelButton = -3, AcceptButton = -4;

/// True when a column of colours holds the accent colour.
bool AccentBelow(const std::vector<UINT32> &Column) {
  for (UINT32 Colour : Column) {
    // The recorded colours have lost their top byte, so the accent colour is masked in the same
    // way before the comparison.
    if (Colour == (AccentColour & 0xFFFFFF)) {
      return true;
    }
  }
  return false;
}

} // namespace

TEST_F(ValueQuestions, TheArrowPairAndTheButtonsStandForTheirKeysAndTheKeyHelpShows) {
  BrowserStrings Strings;
  String(50, u"Up or Down: change the value");
  Strings.Install(Hii, {{38, 50}});
  Build({u"Main"});
  Store = ModelTest::AddNode({98, 0}, {StoreId});
  LoadNumeric(EFI_IFR_NUMERIC_SIZE_2, 0, 100, 5, 0, EFI_IFR_FLAG_CALLBACK);
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  UINT32 Id        = Qz::Browser::ValueAt(Numeric()->Images.Pick, 1, 0);
  gReadEditorInput = ReadAimedInput;
  // The answer carries over between the cases. The first goes from 98 to 100, 95 and 90, and
  // Accept makes the call. The second goes to 95 by the arrow and to 100 by the key, and Cancel
  // returns to 90; the counter is not cleared, so it still reads 1.
  struct Case {
    std::vector<EditorInput> Inputs;
    UINT16                   End;
    int                      Callbacks;
  } Cases[] = {
      {{ClickAt(UpHalf, 0), ClickAt(DownHalf, 0), ClickAt(DownHalf, 0), ClickAt(AcceptButton, 0)}, 90, 1},
      {{ClickAt(UpHalf, 0), MoveTo(5, 5), Press(KeyUp), ClickAt(CancelButton, 0)}, 90, 1},
  };
  for (const Case &Test : Cases) {
    gInputs = Test.Inputs;
    ASSERT_EQ(OpsOf(Numeric())->Activate(Numeric()), EFI_SUCCESS);
    EXPECT_TRUE(gInputs.empty());
    EXPECT_EQ(Store->Buffer[0], Test.End);
    EXPECT_EQ(Driver.Callbacks, Test.Callbacks);
  }
  EXPECT_EQ(Qz::Browser::ValueAt(Numeric()->Images.Pick, 1, 0), Id) << "the number is still clickable";

  // The key help is drawn at the client area's left, on the line under the widgets.
  gReadEditorInput = nullptr;
  gKeys            = {KeyEsc};
  gReadEditorKey   = [](EFI_INPUT_KEY *Key) -> EFI_STATUS {
    // The row of the help is not assumed: a whole column near the client area's left edge is
    // recorded, and AccentBelow looks for the accent colour in it.
    for (UINT32 Row = ClientRect.Y; Row < gScreen->Screen.Height; ++Row) {
      gProbe.Seen.push_back(Qz::Browser::ValueAt(gScreen->Screen, Row, ClientRect.X + 2) & 0xFFFFFF);
    }
    return ReadScriptedKey(Key);
  };
  // Drops the colours that ReadAimedInput recorded, which could otherwise satisfy the check.
  gProbe = {};
  ASSERT_EQ(OpsOf(Numeric())->Activate(Numeric()), EFI_SUCCESS);
  EXPECT_TRUE(AccentBelow(gProbe.Seen));
}

TEST_F(ValueQuestions, OnTheTextConsoleTheNumberAndItsKeyHelpShowUnderTheForm) {
  BrowserStrings Strings;
  String(50, u"Up or Down: change the value");
  Strings.Install(Hii, {{38, 50}});
  gBrowserTextMode = TRUE;
  Build({u"Main"});
  Store = ModelTest::AddNode({7, 0}, {StoreId});
  LoadNumeric(EFI_IFR_NUMERIC_SIZE_2, 0, 100, 5, 0);
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  std::string                     Before = MirrorRow(23);
  // Static, because a lambda used as a plain function pointer cannot capture a local; cleared,
  // because it would keep its rows if the test ran again.
  static std::vector<std::string> Seen;
  Seen.clear();
  gKeys          = {KeyUp, KeyEnter};
  gReadEditorKey = [](EFI_INPUT_KEY *Key) -> EFI_STATUS {
    // Taken before the key is handed over, so Seen[0] is the screen before Up and Seen[1] the one
    // after it, where 7 + 5 gives 12.
    Seen.push_back(MirrorRow(22) + "|" + MirrorRow(23));
    return ReadScriptedKey(Key);
  };
  ASSERT_EQ(OpsOf(Numeric())->Activate(Numeric()), EFI_SUCCESS);
  ASSERT_EQ(Seen.size(), 2U);
  // Row 22 has one leading blank, so the field starts at column 45 instead of the form's 44.
  EXPECT_EQ(Seen[0], " Power-On Delay" + std::string(30, ' ') + "[  7]| Up or Down: change the value");
  EXPECT_EQ(Seen[1].substr(45, 5), "[ 12]");
  EXPECT_EQ(MirrorRow(23), Before) << "the console is put back";
}

TEST_F(OneOfQuestions, ThePointerHighlightsAnOptionAndAClickChoosesIt) {
  LoadOneOf(1);
  auto  *Record    = reinterpret_cast<OneOfStatement *>(OneOf());
  UINT32 Item      = TextLineHeight() + 5;
  INT64  Left      = ClientRect.X + Record->BoxColumn;
  // The list starts 2 rows below the option's picture in the box, and BoxRow counts from the
  // question's own row.
  INT64  Top       = ClientRect.Y + OneOf()->Row + Record->BoxRow + Record->Options[0]->Images.Normal.Height + 2;
  // Half an item is added so that the point falls in the middle of the item and not on its border.
  auto   ItemY     = [&](int Index) { return Top + 1 + Index * Item + Item / 2; };
  gReadEditorInput = ReadAimedInput;
  // The probe lies in the same item as the pointer but 18 columns to its left, so it shows whether
  // the highlight covers the line and not just the spot under the pointer.
  gProbe           = {Left + 2, ItemY(2)};
  // Over the last option, which is highlighted; then a click on it chooses and confirms it.
  gInputs = {MoveTo(Left + 20, ItemY(2)), ClickAt(Left + 20, ItemY(2))};
  ASSERT_EQ(OpsOf(OneOf())->Activate(OneOf()), EFI_SUCCESS);
  ASSERT_EQ(gProbe.Seen.size(), 2U);
  EXPECT_EQ(gProbe.Seen[0], 0xFFFFFFU) << "white before the pointer came";
  EXPECT_EQ(gProbe.Seen[1], StateColours(StateHighlighted).Background & 0xFFFFFF);
  EXPECT_EQ(Store->Buffer[1], 3);
  EXPECT_EQ(Driver.Callbacks, 1);
  // A click beside the list leaves it as Esc does.
  gInputs = {Press(KeyUp), ClickAt(5, 5)};
  ASSERT_EQ(OpsOf(OneOf())->Activate(OneOf()), EFI_SUCCESS);
  EXPECT_EQ(Store->Buffer[1], 3);
  EXPECT_EQ(Driver.Callbacks, 1);
  EXPECT_EQ(Qz::Browser::ValueAt(OneOf()->Images.Pick, 11, 0) & 0xFF, PickStatement | PickClick | PickHover)
      << "still clickable";
}

TEST_F(OrderedLists, OnTheTextConsoleEachEntryHasItsRowAndTheCursorItsMark) {
  BrowserStrings Strings;
  String(51, u"+ and - move the entry");
  Strings.Install(Hii, {{42, 51}});
  gBrowserTextMode = TRUE;
  Build({u"Main"});
  LoadList(3, {0xAA, 1, 2, 3, 0xBB});
  static std::vector<std::vector<std::string>> Seen;
  Seen.clear();
  // The form's rows had their own colours: a plain row and a grayed one.
  gScreen->Mirror.Attributes[2] = FormRowAttribute::Plain;
  gScreen->Mirror.Attributes[7] = FormRowAttribute::Grayed;
  gKeys                         = {KeyDown, Char(u'+'), KeyEsc};
  gReadEditorKey                = [](EFI_INPUT_KEY *Key) -> EFI_STATUS {
    Seen.push_back(
                       {MirrorRow(0), MirrorRow(1), MirrorRow(2), MirrorRow(3), MirrorRow(4), MirrorRow(7),
         std::to_string(gScreen->Mirror.Attributes[2]) + " " + std::to_string(gScreen->Mirror.Attributes[7])});
    return ReadScriptedKey(Key);
  };
  ASSERT_EQ(OpsOf(List())->Activate(List()), EFI_SUCCESS);
  // There is one snapshot for each key. The last is taken after plus has moved 2 above 1 and
  // before Esc undoes it.
  ASSERT_EQ(Seen.size(), 3U);
  EXPECT_EQ(Seen[0], (std::vector<std::string>{"Boot Order", "", ">[USB]", " [Network]", " [Disk]",
                                               "+ and - move the entry", "112 112"}))
      << "the entries and the help in the form's colours";
  EXPECT_EQ(Seen[2][2], ">[Network]") << "the entry moved up with the cursor";
  EXPECT_EQ(Bytes(5), (std::vector<UINT8>{0xAA, 1, 2, 3, 0xBB})) << "Esc put back the order";
  EXPECT_EQ(gScreen->Mirror.Attributes[7], FormRowAttribute::Grayed) << "and the console its colours";
}

TEST_F(OrderedLists, ThePointerPicksAnEntryUpAndTheArrowsMoveIt) {
  Build({u"Main"});
  LoadList(3, {0xAA, 1, 2, 3, 0xBB});
  // The 17 rows that belong to no line are taken off first, as in the height of the list with two
  // entries.
  UINT32 Line = List()->Images.Normal.Height - 17;
  Line /= 4; // four lines: the prompt's and three entries
  INT64 Top        = ClientRect.Y + List()->Row + 11;
  // Index + 1 skips the prompt's line, and half a line more reaches the middle of the entry.
  auto  EntryY     = [&](int Index) { return Top + Line * (Index + 1) + Line / 2; };
  gReadEditorInput = ReadAimedInput;
  // A click at X + 10 hits the grip and picks the entry up at once. At X + 200 the first click
  // just puts the cursor on the entry, and the second acts as F5 does: index 1 is option 2, which
  // has the callback flag, so one call is made.
  struct Case {
    const char              *Name;
    std::vector<EditorInput> Inputs;
    std::vector<UINT8>       End;
    int                      Callbacks;
  } Cases[] = {
      {"the grip picks the entry up, the up half moves it, Accept sets it down and Cancel ends",
       {ClickAt(ClientRect.X + 10, EntryY(2)), ClickAt(UpHalf, 0), ClickAt(AcceptButton, 0), ClickAt(CancelButton, 0)},
       {0xAA, 1, 3, 2, 0xBB},
       0},
      {"Cancel while moving puts the entry back",
       {ClickAt(ClientRect.X + 10, EntryY(0)), ClickAt(DownHalf, 0), ClickAt(DownHalf, 0), ClickAt(CancelButton, 0),
        Press(KeyEsc)},
       {0xAA, 1, 2, 3, 0xBB},
       0},
      {"a second click on an entry asks the driver, a click beside the list ends",
       {ClickAt(ClientRect.X + 200, EntryY(1)), ClickAt(ClientRect.X + 200, EntryY(1)), ClickAt(5, 5)},
       {0xAA, 1, 2, 3, 0xBB},
       1},
  };
  for (const Case &Test : Cases) {
    SCOPED_TRACE(Test.Name);
    // There is no Reset in this loop, so the order and the counter are put back by hand.
    CopyMem(Store->Buffer + 1, "\x01\x02\x03", 3);
    Driver.Callbacks = 0;
    gInputs          = Test.Inputs;
    ASSERT_EQ(OpsOf(List())->Activate(List()), EFI_SUCCESS);
    EXPECT_TRUE(gInputs.empty());
    EXPECT_EQ(Bytes(5), Test.End);
    EXPECT_EQ(Driver.Callbacks, Test.Callbacks);
  }
}

namespace {
/// Whether the help band under the list editor holds any ink far to the right, where only a long text reaches.
bool       gLongHelp = false;
EFI_STATUS LookAtHelpAndLeave(EFI_INPUT_KEY *Key) {
  // Cleared at each look, so that a long text seen in an earlier case does not count for the next.
  gLongHelp = false;
  for (UINT32 Row = ClientRect.Y; Row < gScreen->Screen.Height; ++Row) {
    if ((Qz::Browser::ValueAt(gScreen->Screen, Row, ClientRect.X + 1) & 0xFFFFFF) != (AccentColour & 0xFFFFFF)) {
      continue; // not a row of a band
    }
    for (UINT32 Column = ClientRect.X + 300; Column < ClientRect.X + 600; ++Column) {
      // White counts as the text's ink, and one such pixel in the columns 300 to 599 is enough.
      gLongHelp = gLongHelp || (Qz::Browser::ValueAt(gScreen->Screen, Row, Column) & 0xFFFFFF) == 0xFFFFFF;
    }
  }
  *Key = KeyEsc;
  return EFI_SUCCESS;
}
} // namespace

TEST_F(OrderedLists, TheFactorysPointerModeChoosesTheOtherHelpTexts) {
  // Block glyphs: a long help text reaches far right, a short one does not.
  Qz::Browser::BlockFont Font({32, 76, -4, -16});
  // The capitals are those of the prompt and the entries: Boot Order, USB, Network and Disk.
  for (CHAR16 Letter : std::u16string(u" abcdefghijklmnopqrstuvwxyzBDNOSU")) {
    Font.Add(Letter, 28, Letter == u' ' ? 0 : 24, Letter == u' ' ? 0 : 40);
  }
  Font.Use();
  BrowserStrings Strings;
  String(52, u"short");
  String(53, u"a long text that runs far across the band under the list");
  Strings.Install(Hii, {{40, 52}, {44, 53}});
  Build({u"Main"});
  LoadList(3, {0xAA, 1, 2, 3, 0xBB});
  FACTORY_CONFIG_FLAGS Flags{};
  Flags.BitLockerPointerMode = 1;
  // Neither the factory variable nor the PCD is enough by itself; the long text is expected when
  // both are set.
  struct Case {
    bool Variable, Pcd, Long;
  } Cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const Case &Test : Cases) {
    SCOPED_TRACE(testing::Message() << Test.Variable << Test.Pcd);
    // A size of 0 deletes the variable, which the third case needs after the second has stored it.
    // The result is not checked, as deleting a variable that does not exist returns an error.
    gRT->SetVariable(const_cast<CHAR16 *>(u"FactoryConfigFlags"_s), &gFactoryDataVariableGuid,
                     EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, Test.Variable ? sizeof Flags : 0,
                     &Flags);
    ASSERT_EQ(PcdSetBoolS(PcdBitLockerPointerModeAllowed, Test.Pcd), RETURN_SUCCESS);
    gReadEditorKey = LookAtHelpAndLeave;
    ASSERT_EQ(OpsOf(List())->Activate(List()), EFI_SUCCESS);
    EXPECT_EQ(gLongHelp, Test.Long);
  }
}

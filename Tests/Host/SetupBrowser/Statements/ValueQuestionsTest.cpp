// NUMERIC questions: their steps between the limits at the answer's own width, Esc and Enter, their rows and
// pictures.
#include <gtest/gtest.h>

#include "StatementFixture.h"

using IfrTest::Ifr;
using namespace StatementTest;

namespace {

constexpr UINT16 NumericId = 0x60;

class ValueQuestions : public StatementTestBase {
protected:
  void SetUp() override {
    StatementTestBase::SetUp();
    String(10, u"Power-On Delay");
  }
  /// A NUMERIC of the given flags (size in bits 0-1) whose limits are written at that width.
  void LoadNumeric(UINT8 Flags, UINT64 Minimum, UINT64 Maximum, UINT64 Step, UINT16 VarOffset,
                   UINT8 QuestionFlags = 0) {
    IfrTest::Bytes Tail = {Flags};
    for (UINT64 Limit : {Minimum, Maximum, Step}) {
      for (UINTN Byte = 0; Byte < AnswerWidthOf(Flags); ++Byte) {
        Tail.push_back(static_cast<UINT8>(Limit >> (8 * Byte)));
      }
    }
    Ifr Body;
    Body.Question(0x07, NumericId, StoreId, VarOffset, Tail, true, QuestionFlags).End();
    Load(Body);
  }
  StatementRecord *Numeric() { return Of(0x07).at(0); }
};

} // namespace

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
      Store = ModelTest::AddNode({0xAA, 0, 0, 0xBB}, {StoreId});
      LoadNumeric(EFI_IFR_NUMERIC_SIZE_2, 0, 100, 5, 1, EFI_IFR_FLAG_CALLBACK);
      ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
      CopyMem(Store->Buffer + 1, &Test.Start, 2);
      gKeys = Test.Keys;
      ASSERT_EQ(OpsOf(Numeric())->Activate(Numeric()), EFI_SUCCESS);
      UINT16 Answer = 0;
      CopyMem(&Answer, Store->Buffer + 1, 2);
      EXPECT_EQ(Answer, Test.End);
      EXPECT_EQ(Store->Buffer[0], 0xAA);
      EXPECT_EQ(Store->Buffer[3], 0xBB);
      EXPECT_EQ(Driver.Callbacks, Test.Callbacks);
      EXPECT_TRUE(gKeys.empty());
    }
  }
}

TEST_F(ValueQuestions, AOneByteNumericReadsItsLimitsAndAnswerAtOneByte) {
  Store = ModelTest::AddNode({0xAA, 9, 0xBB}, {StoreId});
  LoadNumeric(EFI_IFR_NUMERIC_SIZE_1, 0, 10, 3, 1);
  auto *Record = reinterpret_cast<NumericStatement *>(Numeric());
  EXPECT_EQ(Record->Maximum, 10U);
  EXPECT_EQ(Record->Step, 3U);
  gKeys = {KeyUp, KeyUp, KeyEnter};
  ASSERT_EQ(OpsOf(Numeric())->Activate(Numeric()), EFI_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(Store->Buffer, Store->Buffer + 3), (std::vector<UINT8>{0xAA, 10, 0xBB}));
}

TEST_F(ValueQuestions, ANumericRowShowsItsNumberInAFieldForItsMaximum) {
  gBrowserTextMode = TRUE;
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
    EXPECT_EQ(Row(0), "Power-On Delay" + std::string(44 - 14, ' ') + Test.Shown);
  }
  // A number whose answer lies past its buffer shows its prompt alone and cannot be changed.
  Reset();
  Store = ModelTest::AddNode({5}, {StoreId});
  LoadNumeric(EFI_IFR_NUMERIC_SIZE_2, 0, 100, 1, 0);
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  EXPECT_EQ(Row(0), "Power-On Delay");
  gKeys = {KeyUp, KeyEnter};
  ASSERT_EQ(OpsOf(Numeric())->Activate(Numeric()), EFI_SUCCESS);
  EXPECT_EQ(Store->Buffer[0], 5);
}

TEST_F(ValueQuestions, ANumericPictureFollowsItsAnswerAndCanBeClicked) {
  // Digits of different widths, so that every number has its own picture.
  Qz::Browser::BlockFont Font({32, 76, -4, -16});
  Font.Add(u' ', 16, 0, 0);
  for (CHAR16 Digit = u'0'; Digit <= u'9'; ++Digit) {
    Font.Add(Digit, static_cast<UINT8>(20 + 2 * (Digit - u'0')), static_cast<UINT8>(12 + 2 * (Digit - u'0')), 40);
  }
  Font.Use();
  Build({u"Main"});
  Store = ModelTest::AddNode({10, 0}, {StoreId});
  LoadNumeric(EFI_IFR_NUMERIC_SIZE_2, 0, 100, 5, 0);
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  const UiImage &Pick = Numeric()->Images.Pick;
  ASSERT_GT(Pick.Height, 2U);
  UINT32 Value = Qz::Browser::ValueAt(Pick, 1, 0);
  EXPECT_EQ(Value & 0xFF, PickStatement | PickClick | PickHover);
  EXPECT_EQ(Qz::Browser::ValueAt(Pick, Pick.Height - 2, Pick.Width - 1), Value);
  EXPECT_EQ(Qz::Browser::ValueAt(Pick, 0, 0), 0U);
  EXPECT_EQ(Qz::Browser::ValueAt(Pick, Pick.Height - 1, 0), 0U);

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

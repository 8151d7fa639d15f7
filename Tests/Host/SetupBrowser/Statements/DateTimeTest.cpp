// DATE and TIME questions: their fields edited in place, the real-time clock for those without storage, the limits
// of each field, defaults, rows and pictures.
#include <gtest/gtest.h>

#include "StatementFixture.h"

extern "C" {
#include <Library/UefiRuntimeServicesTableLib.h>
}

using IfrTest::Ifr;
using namespace StatementTest;

namespace {

constexpr UINT16 DateId = 0x90;
constexpr UINT16 TimeId = 0x91;

constexpr EFI_INPUT_KEY KeyLeft  = {SCAN_LEFT, 0};
constexpr EFI_INPUT_KEY KeyRight = {SCAN_RIGHT, 0};
constexpr EFI_INPUT_KEY KeyTab   = {SCAN_NULL, CHAR_TAB};

/// A clock that runs on: every reading is one second later than the one before.
struct FakeClock {
  EFI_TIME Now{};
  int      Sets = 0;
} gClock;

void Tick(EFI_TIME &Time) {
  if (++Time.Second == 60) {
    Time.Second = 0;
    if (++Time.Minute == 60) {
      Time.Minute = 0;
      ++Time.Hour;
    }
  }
}

EFI_STATUS EFIAPI ClockGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *) {
  Tick(gClock.Now);
  *Time = gClock.Now;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI ClockSetTime(EFI_TIME *Time) {
  ++gClock.Sets;
  gClock.Now = *Time;
  return EFI_SUCCESS;
}

class DateTimeQuestions : public StatementTestBase {
protected:
  EFI_GET_TIME SavedGetTime = nullptr;
  EFI_SET_TIME SavedSetTime = nullptr;

  void SetUp() override {
    StatementTestBase::SetUp();
    SavedGetTime = gRT->GetTime;
    SavedSetTime = gRT->SetTime;
    gRT->GetTime = ClockGetTime;
    gRT->SetTime = ClockSetTime;
    gClock       = {};
    gClock.Now   = {2020, 1, 15, 10, 30, 0};
    String(10, u"System Date");
    Build({u"Main"});
  }
  void TearDown() override {
    gRT->GetTime = SavedGetTime;
    gRT->SetTime = SavedSetTime;
    StatementTestBase::TearDown();
  }
  /// A question of opcode Code with the flags byte Flags, and optionally a DEFAULT of the value bytes Default.
  void LoadQuestion(UINT8 Code, UINT16 VarStoreId, UINT16 VarOffset, UINT8 Flags = 0, IfrTest::Bytes Default = {}) {
    Ifr Body;
    Body.Question(Code, Code == 0x1A ? DateId : TimeId, VarStoreId, VarOffset, {Flags}, true);
    if (!Default.empty()) {
      IfrTest::Bytes Op = {0, 0, static_cast<UINT8>(Code == 0x1A ? EFI_IFR_TYPE_DATE : EFI_IFR_TYPE_TIME)};
      Op.insert(Op.end(), Default.begin(), Default.end());
      Body.Op(0x5B, false, Op);
    }
    Body.End();
    Load(Body);
    ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  }
  StatementRecord *Question() {
    auto Dates = Of(0x1A);
    return Dates.empty() ? Of(0x1B).at(0) : Dates[0];
  }
  EFI_STATUS Activate(std::vector<EFI_INPUT_KEY> Keys) {
    gKeys = std::move(Keys);
    return OpsOf(Question())->Activate(Question());
  }
  std::vector<UINT8> Bytes(UINTN Count) const { return std::vector<UINT8>(Store->Buffer, Store->Buffer + Count); }
  std::vector<UINT8> ClockDate() const {
    return {static_cast<UINT8>(gClock.Now.Year), static_cast<UINT8>(gClock.Now.Year >> 8), gClock.Now.Month,
            gClock.Now.Day};
  }
};

} // namespace

TEST_F(DateTimeQuestions, AClockDateIsWrittenToTheClockOnlyWhenConfirmed) {
  LoadQuestion(0x1A, 0, 0);
  // Enter opened the editor: Up steps the month, Enter confirms.
  ASSERT_EQ(Activate({KeyUp, KeyEnter}), EFI_SUCCESS);
  EXPECT_EQ(gClock.Sets, 1);
  EFI_TIME After{};
  ASSERT_EQ(gRT->GetTime(&After, nullptr), EFI_SUCCESS);
  EXPECT_EQ(std::vector<int>({After.Year, After.Month, After.Day}), std::vector<int>({2020, 2, 15}));
  EXPECT_EQ(After.Hour, 10);
  EXPECT_GT(After.Minute * 60 + After.Second, 30 * 60) << "the time of day runs on";

  // Esc writes nothing, however far the fields were stepped.
  ASSERT_EQ(Activate({KeyUp, KeyUp, KeyRight, KeyDown, KeyEsc}), EFI_SUCCESS);
  EXPECT_EQ(gClock.Sets, 1);
  EXPECT_EQ(ClockDate(), (std::vector<UINT8>{0xE4, 0x07, 2, 15}));
  EXPECT_TRUE(gKeys.empty());
}

TEST_F(DateTimeQuestions, EachFieldStopsAtItsLimits) {
  struct Case {
    const char                *Name;
    std::vector<EFI_INPUT_KEY> Keys;
    int                        Year, Month, Day;
  } Cases[] = {
      {"the year stops at 2097", {KeyLeft}, 2097, 1, 15},
      {"the year stops at 2010", {KeyLeft}, 2010, 1, 15},
      {"the month stops at 12", {}, 2020, 12, 15},
      {"the day stops at the month's last", {KeyRight}, 2020, 1, 31},
  };
  for (const Case &Test : Cases) {
    SCOPED_TRACE(Test.Name);
    gClock.Now = {2020, 1, 15, 10, 30, 0};
    Reset();
    LoadQuestion(0x1A, 0, 0);
    std::vector<EFI_INPUT_KEY> Keys = Test.Keys;
    EFI_INPUT_KEY              Step = std::string(Test.Name).find("2010") != std::string::npos ? KeyDown : KeyUp;
    Keys.insert(Keys.end(), 120, Step);
    Keys.push_back(KeyEnter);
    ASSERT_EQ(Activate(Keys), EFI_SUCCESS);
    EXPECT_EQ(std::vector<int>({gClock.Now.Year, gClock.Now.Month, gClock.Now.Day}),
              std::vector<int>({Test.Year, Test.Month, Test.Day}));
  }
}

TEST_F(DateTimeQuestions, ADateWithStorageEditsItsBytesAndEscPutsThemBack) {
  // 2021-01-31 at offset 1, between two bytes that must stay.
  Store = ModelTest::AddNode({0xAA, 0xE5, 0x07, 1, 31, 0xBB}, {StoreId});
  LoadQuestion(0x1A, StoreId, 1);
  ASSERT_EQ(Activate({KeyDown, KeyEsc}), EFI_SUCCESS);
  EXPECT_EQ(Bytes(6), (std::vector<UINT8>{0xAA, 0xE5, 0x07, 1, 31, 0xBB}));
  // To February: the day keeps 31 until it is stepped, Up cannot pass the new maximum and Down goes to 30.
  ASSERT_EQ(Activate({KeyUp, KeyRight, KeyUp, KeyEnter}), EFI_SUCCESS);
  EXPECT_EQ(Bytes(6), (std::vector<UINT8>{0xAA, 0xE5, 0x07, 2, 31, 0xBB}));
  ASSERT_EQ(Activate({KeyRight, KeyDown, KeyEnter}), EFI_SUCCESS);
  EXPECT_EQ(Bytes(6), (std::vector<UINT8>{0xAA, 0xE5, 0x07, 2, 30, 0xBB}));
  EXPECT_EQ(gClock.Sets, 0) << "a question with storage never reaches the clock";
}

TEST_F(DateTimeQuestions, FebruaryFollowsTheLeapYears) {
  struct Case {
    UINT16 Year;
    UINT8  Month, Days;
  } Cases[] = {{2100, 2, 28}, {2000, 2, 29}, {2024, 2, 29}, {2023, 2, 28}, {2023, 4, 30}, {2023, 12, 31}};
  for (const Case &Test : Cases) {
    SCOPED_TRACE(testing::Message() << Test.Year << "-" << int(Test.Month));
    Reset();
    Store = ModelTest::AddNode({static_cast<UINT8>(Test.Year), static_cast<UINT8>(Test.Year >> 8), Test.Month, 1},
                               {StoreId});
    LoadQuestion(0x1A, StoreId, 0);
    ASSERT_EQ(DateUpdateDaysInMonth(Question()), EFI_SUCCESS);
    EXPECT_EQ(reinterpret_cast<DateTimeStatement *>(Question())->Fields[1].Maximum, Test.Days);
  }
}

TEST_F(DateTimeQuestions, SuppressedFieldsAreSkipped) {
  Store = ModelTest::AddNode({0xE4, 0x07, 6, 10}, {StoreId});
  // Month suppressed: the editor starts on the day, and TAB from the year (the last shown) comes back to it.
  LoadQuestion(0x1A, StoreId, 0, EFI_QF_DATE_MONTH_SUPPRESS);
  ASSERT_EQ(Activate({KeyUp, KeyTab, KeyUp, KeyTab, KeyUp, KeyEnter}), EFI_SUCCESS);
  EXPECT_EQ(Bytes(4), (std::vector<UINT8>{0xE5, 0x07, 6, 12}));
  gBrowserTextMode = TRUE;
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  EXPECT_EQ(Row(0), "System Date" + std::string(44 - 11, ' ') + "[12/2021]");

  // Every field suppressed: nothing to edit, and no key is read.
  gBrowserTextMode = FALSE;
  Reset();
  Store = ModelTest::AddNode({0xE4, 0x07, 6, 10}, {StoreId});
  LoadQuestion(0x1A, StoreId, 0, EFI_QF_DATE_MONTH_SUPPRESS | EFI_QF_DATE_DAY_SUPPRESS | EFI_QF_DATE_YEAR_SUPPRESS);
  ASSERT_EQ(Activate({KeyUp, KeyEnter}), EFI_SUCCESS);
  EXPECT_EQ(gKeys.size(), 2U);
  EXPECT_EQ(Bytes(4), (std::vector<UINT8>{0xE4, 0x07, 6, 10}));
}

TEST_F(DateTimeQuestions, TimeFieldsWrapTheirFocusAndStopAtTheirLimits) {
  Store = ModelTest::AddNode({23, 0, 58}, {StoreId});
  LoadQuestion(0x1B, StoreId, 0);
  // Left from the hour goes to the second; Right from the second back to the hour.
  ASSERT_EQ(Activate({KeyLeft, KeyUp, KeyUp, KeyUp, KeyRight, KeyUp, KeyRight, KeyDown, KeyEnter}), EFI_SUCCESS);
  EXPECT_EQ(Bytes(3), (std::vector<UINT8>{23, 0, 59}));
  gBrowserTextMode = TRUE;
  String(10, u"Time");
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  EXPECT_EQ(Row(0).substr(44), "[23:00:59]");
  // The text console does not edit dates and times.
  EXPECT_EQ(Activate({KeyUp, KeyEnter}), EFI_UNSUPPORTED);
  EXPECT_EQ(gKeys.size(), 2U);
}

TEST_F(DateTimeQuestions, ADefaultReplacesOnlyAValueThatIsNotSet) {
  struct Case {
    const char        *Name;
    UINT8              Code;
    std::vector<UINT8> Stored, Default, Kept;
  } Cases[] = {
      {"a date with a zero field takes the default", 0x1A, {0xE4, 0x07, 0, 1}, {0xDA, 0x07, 3, 4}, {0xDA, 0x07, 3, 4}},
      {"a set date stays", 0x1A, {0xE4, 0x07, 2, 1}, {0xDA, 0x07, 3, 4}, {0xE4, 0x07, 2, 1}},
      {"a time out of range takes the default", 0x1B, {24, 0, 0}, {8, 30, 0}, {8, 30, 0}},
      {"midnight is a time like any other", 0x1B, {0, 0, 0}, {8, 30, 0}, {0, 0, 0}},
  };
  for (const Case &Test : Cases) {
    SCOPED_TRACE(Test.Name);
    Reset();
    Store = ModelTest::AddNode(Test.Stored, {StoreId});
    LoadQuestion(Test.Code, StoreId, 0, 0, Test.Default);
    EXPECT_EQ(Bytes(Test.Stored.size()), Test.Kept);
  }
}

TEST_F(DateTimeQuestions, AValueOutsideItsBufferShowsThePromptAlone) {
  Store = ModelTest::AddNode({1, 2, 3}, {StoreId});
  LoadQuestion(0x1A, StoreId, 0); // four bytes do not fit in three
  ASSERT_EQ(Activate({KeyUp, KeyEnter}), EFI_SUCCESS);
  EXPECT_EQ(gKeys.size(), 2U);
  EXPECT_EQ(Bytes(3), (std::vector<UINT8>{1, 2, 3}));
  EXPECT_EQ(Qz::Browser::ValueAt(Question()->Images.Pick, 1, 0), 0U) << "nothing to click";
  gBrowserTextMode = TRUE;
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  EXPECT_EQ(Row(0), "System Date");
}

TEST_F(DateTimeQuestions, TheFieldsCanBeClickedAndKeepTheirPickIdAfterAnEdit) {
  Store = ModelTest::AddNode({0xE4, 0x07, 6, 10}, {StoreId});
  LoadQuestion(0x1A, StoreId, 0);
  auto          *Date = reinterpret_cast<DateTimeStatement *>(Question());
  const UiImage &Pick = Question()->Images.Pick;
  UINT32         Id   = Qz::Browser::ValueAt(Pick, 1, 0);
  EXPECT_EQ(Id & 0xFF, PickStatement | PickClick | PickHover);
  EXPECT_EQ(Qz::Browser::ValueAt(Pick, Pick.Height - 1, 0), 0U);
  // The fields follow each other from 40 percent of the client area.
  EXPECT_EQ(Date->Fields[0].Left, ClientRect.X + ClientRect.Width * 40 / 100);
  EXPECT_GT(Date->Fields[1].Left, Date->Fields[0].Right);
  EXPECT_GT(Date->Fields[2].Left, Date->Fields[1].Right);

  // A click on the year focuses it, a click on the arrow pair's up half steps it and Accept confirms. The widgets
  // are placed when the editor draws, so the clicks on them are aimed at what it drew: X -1 stands for the up
  // half, -2 for Accept.
  gInputs = {ClickAt(Date->Fields[2].Left + 1, ClientRect.Y + Question()->Row + 2), ClickAt(-1, 0), ClickAt(-2, 0)};
  gReadEditorInput = [](EditorInput *Input) -> EFI_STATUS {
    EFI_STATUS Status = ReadScriptedInput(Input);
    UINT32     Pair   = gScreen->TrianglePieces[0].Width + gScreen->TrianglePieces[1].Width;
    if (!EFI_ERROR(Status) && Input->X < 0) {
      Input->X = Input->X == -1 ? gScreen->Accept.X - 5 - Pair + 2 : gScreen->Accept.X + 3;
      Input->Y = gScreen->Accept.Y + 3;
    }
    return Status;
  };
  ASSERT_EQ(OpsOf(Question())->Activate(Question()), EFI_SUCCESS);
  EXPECT_TRUE(gInputs.empty());
  EXPECT_EQ(Bytes(4), (std::vector<UINT8>{0xE5, 0x07, 6, 10}));
  EXPECT_EQ(Qz::Browser::ValueAt(Question()->Images.Pick, 1, 0), Id) << "the edited date is still clickable";
}

TEST_F(DateTimeQuestions, TheEditorStartsOnTheFieldUnderThePointerOnlyWithinTheStatement) {
  Store = ModelTest::AddNode({0xE4, 0x07, 6, 10}, {StoreId});
  LoadQuestion(0x1A, StoreId, 0);
  auto   *Date = reinterpret_cast<DateTimeStatement *>(Question());
  UiImage Cursor{};
  ASSERT_EQ(AllocateImage(&Cursor, 24, 12), EFI_SUCCESS);
  gScreen->Cursor = {&Cursor, Date->Fields[2].Left + 2, ClientRect.Y + Question()->Row + 3, FALSE};
  ASSERT_EQ(Activate({KeyUp, KeyEnter}), EFI_SUCCESS);
  EXPECT_EQ(Bytes(4), (std::vector<UINT8>{0xE5, 0x07, 6, 10})) << "over the year";
  // The same column far below the statement: the first field.
  gScreen->Cursor.Y = ClientRect.Y + Question()->Row + 200;
  ASSERT_EQ(Activate({KeyUp, KeyEnter}), EFI_SUCCESS);
  EXPECT_EQ(Bytes(4), (std::vector<UINT8>{0xE5, 0x07, 7, 10}));
  gScreen->Cursor = {};
  FreeImage(&Cursor);
}

TEST_F(DateTimeQuestions, GrayedDateAndTimeAreBothLocked) {
  Store = ModelTest::AddNode({0, 0, 0, 0}, {StoreId});
  Ifr Body;
  Body.GrayOutIf().True().Date(DateId, 0, 0).End().Time(TimeId, 0, 0).End().End();
  Load(Body);
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  ASSERT_EQ(Of(0x1A).size(), 1U);
  ASSERT_EQ(Of(0x1B).size(), 1U);
  for (StatementRecord *Statement : {Of(0x1A)[0], Of(0x1B)[0]}) {
    EXPECT_EQ(Statement->Flags & StatementFlag::Grayed, StatementFlag::Grayed);
    EXPECT_FALSE(IsStatementSelectable(Statement));
  }
}

// Whether a statement is shown, grayed and selectable, and what item-check providers may change about it.
#include <Host.h>

#include "ModelFixture.h"

namespace {

/// A provider that applies fixed decisions, or fails, and may ask back about the statement.
struct FakeProvider {
  FORM_ITEM_CHECK_PROTOCOL Protocol;
  bool                     Suppress = false, Gray = false, Lock = false, Fail = false, Query = false;
  int                      Calls       = 0;
  EFI_STATUS               QueryStatus = EFI_NOT_STARTED;
  StatementInfo            Info        = {};

  static inline FakeProvider *sProviders[2] = {};

  static EFI_STATUS EFIAPI CheckFirst(UINT8 OpCode, VOID *Statement, STATEMENT_INFO_QUERY Query,
                                      StatementState *State) {
    return sProviders[0]->Check(OpCode, Statement, Query, State);
  }
  static EFI_STATUS EFIAPI CheckSecond(UINT8 OpCode, VOID *Statement, STATEMENT_INFO_QUERY Query,
                                       StatementState *State) {
    return sProviders[1]->Check(OpCode, Statement, Query, State);
  }
  EFI_STATUS Check(UINT8, VOID *Statement, STATEMENT_INFO_QUERY Ask, StatementState *State) {
    ++Calls;
    if (Query) {
      QueryStatus = Ask(Statement, &Info);
    }
    State->Suppressed = Suppress ? TRUE : FALSE; // a provider may also clear what it was told: that does not count
    State->Grayed     = Gray ? TRUE : FALSE;
    if (Lock) {
      State->Selectable = FALSE;
    }
    return Fail ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  }
  FakeProvider(int Slot) {
    sProviders[Slot] = this;
    Protocol.Check   = Slot == 0 ? CheckFirst : CheckSecond;
  }
};

EFI_STATUS ReportPrompt(StatementRecord *, UINT16 *ItemId, CHAR16 **, EFI_GUID *) {
  *ItemId = 0x77;
  return EFI_SUCCESS;
}

QuestionOps WithInfo = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ReportPrompt};

class StatementStates : public ModelTest::ModelTestBase {
protected:
  PointerControlBytes Control  = {1, 1};
  FormSetRecord       FormSet  = {};
  FormRecord          Form     = {};
  StatementRecord     Question = {};
  FakeProvider        First{0};
  FakeProvider        Second{1};

  void SetUp() override {
    ModelTestBase::SetUp();
    gFormSetModel.PointerControl = &Control;
    FormSet.HiiHandle            = reinterpret_cast<EFI_HII_HANDLE>(0x1234);
    FormSet.TitleId              = 5;
    Form.FormId                  = 3;
    Form.FormSet                 = &FormSet;
    Question.OpCode              = 0x06;
    Question.Flags               = StatementFlag::Selectable;
    Question.Form                = &Form;
    gQuestionOpsTable[0x06]      = &WithInfo;
  }
  void TearDown() override {
    gQuestionOpsTable[0x06] = nullptr;
    ModelTestBase::TearDown();
  }
  StatementState State() {
    StatementState Result = {};
    EXPECT_EQ(GetStatementState(&Question, &Result), EFI_SUCCESS);
    return Result;
  }
};

bool Is(const StatementState &State, bool Suppressed, bool Grayed, bool Selectable) {
  return (State.Suppressed != 0) == Suppressed && (State.Grayed != 0) == Grayed &&
         (State.Selectable != 0) == Selectable;
}

} // namespace

TEST_F(StatementStates, FromTheStatementsOwnFlags) {
  struct Case {
    UINT8 Flags;
    bool  Suppressed, Grayed, Selectable;
  } Cases[] = {
      {StatementFlag::Selectable, false, false, true},
      {0, false, false, false},
      {StatementFlag::Selectable | StatementFlag::Suppressed, true, false, false},
      {StatementFlag::Selectable | StatementFlag::Grayed, false, true, false},
  };
  for (const Case &Test : Cases) {
    SCOPED_TRACE(int(Test.Flags));
    Question.Flags = Test.Flags;
    EXPECT_TRUE(Is(State(), Test.Suppressed, Test.Grayed, Test.Selectable));
    EXPECT_EQ(IsStatementSelectable(&Question), Test.Selectable ? TRUE : FALSE);
  }
  EXPECT_EQ(IsStatementSelectable(nullptr), FALSE);
}

TEST_F(StatementStates, ProvidersCanOnlyTakeAway) {
  Qz::Host::Boot::Install(gFormItemCheckProtocolGuid, &First.Protocol);
  Qz::Host::Boot::Install(gFormItemCheckProtocolGuid, &Second.Protocol);

  First.Gray = true;
  EXPECT_TRUE(Is(State(), false, true, false)) << "a grayed statement cannot be chosen";
  EXPECT_EQ(Control.RescanItemChecks, 0) << "the re-scan request is answered";

  First.Gray  = false;
  Second.Lock = true;
  EXPECT_TRUE(Is(State(), false, false, false)) << "a provider may only lock it";

  Second.Lock = false;
  Question.Flags |= StatementFlag::Suppressed;
  EXPECT_TRUE(Is(State(), true, false, false)) << "a provider that clears Suppressed does not show it";

  Question.Flags = StatementFlag::Selectable;
  First.Suppress = true;
  First.Fail     = true;
  EXPECT_TRUE(Is(State(), false, false, true)) << "a failing provider changes nothing";
  EXPECT_EQ(Second.Calls, 4);
}

TEST_F(StatementStates, ProvidersAreFoundOnceUntilARescanIsAsked) {
  State(); // none installed yet: the scan finds nothing
  Qz::Host::Boot::Install(gFormItemCheckProtocolGuid, &First.Protocol);
  State();
  EXPECT_EQ(First.Calls, 0);
  Control.RescanItemChecks = 1;
  State();
  EXPECT_EQ(First.Calls, 1);
  Qz::Host::Boot::Install(gFormItemCheckProtocolGuid, &Second.Protocol);
  Control.RescanItemChecks = 1;
  State();
  EXPECT_EQ(Second.Calls, 0) << "once providers were found they are kept";
  EXPECT_EQ(First.Calls, 2);
}

TEST_F(StatementStates, AProviderMayAskWhereTheStatementBelongs) {
  Qz::Host::Boot::Install(gFormItemCheckProtocolGuid, &First.Protocol);
  First.Query = true;
  State();
  EXPECT_EQ(First.QueryStatus, EFI_SUCCESS);
  EXPECT_EQ(First.Info.ItemId, 0x77);
  EXPECT_EQ(First.Info.FormId, 3);
  EXPECT_EQ(First.Info.FormSetTitleId, 5);
  EXPECT_EQ(First.Info.HiiHandle, FormSet.HiiHandle);
  EXPECT_EQ(First.Info.VarStoreName, nullptr);

  Question.OpCode = 0x10; // an end marker has no question information
  State();
  EXPECT_EQ(First.QueryStatus, EFI_INVALID_PARAMETER);
  EXPECT_EQ(QueryStatementInfo(nullptr, &First.Info), EFI_INVALID_PARAMETER);
}

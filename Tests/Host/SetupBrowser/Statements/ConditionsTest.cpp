// Conditions hide and gray the statements of their scope according to the answers in the edit buffers.
#include <gtest/gtest.h>

#include "../FormSet/IfrBuilder.h"
#include "../FormSet/ModelFixture.h"

#include "../../../../SetupBrowser/Statements/Conditions.h"

using IfrTest::Ifr;

namespace {

// Starts every statement with exactly the Selectable flag, so the expected values below show what
// the conditions add to it and what they leave in place.
EFI_STATUS SelectableCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table) {
  EFI_STATUS Status = MarkerCreate(Out, OpCode, Table);
  if (!EFI_ERROR(Status)) {
    (*Out)->Flags = StatementFlag::Selectable;
  }
  return Status;
}

// Only the create handler is given. The other handlers are null, so Layout passes over these
// statements.
QuestionOps Marker    = {MarkerCreate};
QuestionOps Question  = {SelectableCreate};
// A condition is evaluated when it is rendered: the same function fills the render slots, and
// Layout reaches it through Ops->Render.
QuestionOps Condition = {ConditionCreate,   ConditionDestroy,  nullptr,          ConditionEvaluate,
                         ConditionEvaluate, ConditionEvaluate, ConditionEvaluate};

constexpr UINT16 MirrorId   = 0x20; // a hidden 16-bit copy of a setting, holding 0x0100
constexpr UINT16 SwitchId   = 0x21; // a check box, 1 when on
constexpr UINT16 XPrompt    = 0x31;
constexpr UINT8  Selectable = StatementFlag::Selectable;
constexpr UINT8  Suppressed = StatementFlag::Suppressed;
constexpr UINT8  Grayed     = StatementFlag::Grayed;

class Conditions : public ModelTest::ModelTestBase {
protected:
  // Indexed by opcode. Layout reads Ops->Render through the entry without a null check, so an
  // opcode that becomes a statement needs an entry here.
  QuestionOps  *Table[StatementOpcodeCount] = {};
  FormSetRecord FormSet                     = {};
  FormRecord    Form                        = {};
  VarStoreNode *Store                       = nullptr;

  void SetUp() override {
    ModelTestBase::SetUp();
    for (UINT8 Code : {0x01, 0x10, 0x18}) {
      Table[Code] = &Marker;
    }
    for (UINT8 Code : {0x03, 0x06, 0x1A, 0x1B}) {
      Table[Code] = &Question;
    }
    Table[0x0A] = &Condition;
    Table[0x19] = &Condition;
    // Bytes 0 and 1 are the mirror, low byte first: 0x00 + (0x01 << 8) = 0x0100. Its low byte
    // alone is 0, so a comparison of one byte would wrongly match the value 0 in the nested test.
    // Byte 2 is the switch.
    Store       = ModelTest::AddNode({0x00, 0x01, 0x00, 0, 0, 0, 0, 0}, {1});
  }
  void TearDown() override {
    FreeForm();
    ModelTestBase::TearDown();
  }
  // May be called on an empty form: the count is then 0 and the pointers are null. Clearing both
  // records at the end keeps a second call, such as the one in TearDown, from freeing anything
  // twice.
  void FreeForm() {
    for (UINT32 Index = 0; Index < Form.StatementCount; ++Index) {
      StatementRecord *Statement = Form.Statements[Index];
      // Conditions are released by the counterpart of ConditionCreate. The other statements are
      // each given back as one pool block.
      if (Statement->OpCode == 0x0A || Statement->OpCode == 0x19) {
        ConditionDestroy(Statement);
      } else {
        FreePool(Statement);
      }
    }
    for (VOID *Owned : {static_cast<VOID *>(Form.Statements), static_cast<VOID *>(Form.Stream),
                        static_cast<VOID *>(FormSet.Questions)}) {
      if (Owned != nullptr) {
        FreePool(Owned);
      }
    }
    Form    = {};
    FormSet = {};
  }

  /// Converts one form (the mirror and the switch are questions of it) and parses it into statements.
  void Load(const Ifr &Body) {
    Ifr Forms;
    // The two questions follow the body, so a condition names questions that appear later in the
    // form. Their offsets, 0 and 2 in varstore 1, must match the bytes laid out in SetUp.
    Forms.Form(1).Append(Body).Numeric(MirrorId, 1, 0, false, 1).CheckBox(SwitchId, 1, 2, false).End();
    auto            Package = IfrTest::FormSetAround(0xC1, Forms).FormsPackage();
    auto            Slots   = std::vector<QuestionIndexEntry>(QuestionSlotCount);
    QuestionScratch Scratch = {Slots.data(), 0};
    UINT16          Count   = 0;
    ASSERT_EQ(
        ConvertFormOpcodes(&FormSet, Qz::ByteSpan(Package.data(), Package.size()), &Form, 1, &Count, &Scratch, nullptr),
        EFI_SUCCESS);
    std::vector<QuestionIndexEntry> Kept;
    // Question id 0 marks an empty slot. The used slots are packed together in slot order.
    for (const QuestionIndexEntry &Slot : Slots) {
      if (Slot.QuestionId != 0) {
        Kept.push_back(Slot);
      }
    }
    // The index must come from the pool, because FreeForm hands it to FreePool. The 8 is the size
    // of one entry and has to follow any change to QuestionIndexEntry.
    FormSet.Questions     = static_cast<QuestionIndexEntry *>(AllocateCopyPool(Kept.size() * 8, Kept.data()));
    FormSet.QuestionCount = static_cast<UINT32>(Kept.size());
    Form.FormSet          = &FormSet;
    ASSERT_EQ(ParseFormStatements(&Form, Table), EFI_SUCCESS);
  }

  /// What a layout does before it measures: clear the condition flags, then render in list order every statement
  /// that is not suppressed by then.
  void Layout() {
    // All flags are cleared before anything is rendered. Clearing each one in the loop below would
    // wipe out what an earlier condition had just set on a later statement.
    for (UINT32 Index = 0; Index < Form.StatementCount; ++Index) {
      Form.Statements[Index]->Flags &= ~(Suppressed | Grayed);
    }
    for (UINT32 Index = 0; Index < Form.StatementCount; ++Index) {
      StatementRecord *Statement = Form.Statements[Index];
      QuestionOps     *Ops       = Table[Statement->OpCode];
      // The flag is read when the statement's turn comes, so a condition hidden by an outer one is
      // skipped and leaves no flags on its scope. A grayed condition is still evaluated.
      if ((Statement->Flags & Suppressed) == 0 && Ops->Render != nullptr) {
        ASSERT_EQ(Ops->Render(Statement), EFI_SUCCESS);
      }
    }
  }

  /// The flags of the statements made from opcode Code, in list order.
  std::vector<UINT8> FlagsOf(UINT8 Code) const {
    std::vector<UINT8> Result;
    for (UINT32 Index = 0; Index < Form.StatementCount; ++Index) {
      if (Form.Statements[Index]->OpCode == Code) {
        Result.push_back(Form.Statements[Index]->Flags);
      }
    }
    return Result;
  }
  // Writes the edit buffer only. The flags change at the next Layout.
  void SetSwitch(UINT8 Value) { Store->Buffer[2] = Value; }
};

} // namespace

TEST_F(Conditions, NestedGrayOutAndSuppress) {
  // GRAY_OUT_IF A { SUPPRESS_IF B { X } Y }, with A: mirror == Value, B: switch on. X and Y are TEXT.
  struct Case {
    UINT16 MirrorValue;
    UINT8  Switch;
    UINT8  X;
    UINT8  Y;
  } Cases[] = {
      {0x0000, 0, Selectable, Selectable}, // the 16-bit mirror 0x0100 is not 0
      {0x0100, 0, Selectable | Grayed, Selectable | Grayed},
      {0x0000, 1, Selectable | Suppressed, Selectable},
      {0x0100, 1, Selectable | Suppressed | Grayed, Selectable | Grayed},
  };
  // In the last case both conditions hold: the outer one grays X and Y, and since graying does not
  // stop the inner condition, X gets Suppressed as well. Y lies behind the inner End and stays
  // visible.
  for (const Case &Test : Cases) {
    SCOPED_TRACE(testing::Message() << "mirror == " << Test.MirrorValue << ", switch " << int(Test.Switch));
    // Load overwrites the pointers in Form and FormSet, so the form of the previous round has to
    // go first.
    FreeForm();
    Load(Ifr()
             .GrayOutIf()
             .EqIdVal(MirrorId, Test.MirrorValue)
             .SuppressIf()
             .EqIdVal(SwitchId, 1)
             .Text(XPrompt)
             .End()
             .Text(XPrompt + 1)
             .End());
    SetSwitch(Test.Switch);
    Layout();
    std::vector<UINT8> Texts = FlagsOf(0x03);
    ASSERT_EQ(Texts.size(), 2U);
    EXPECT_EQ(Texts[0], Test.X);
    EXPECT_EQ(Texts[1], Test.Y);
  }
}

TEST_F(Conditions, ASuppressedConditionIsNotEvaluated) {
  // SUPPRESS_IF A { GRAY_OUT_IF B { X } }: when A holds, X is hidden and not grayed.
  Load(Ifr().SuppressIf().True().GrayOutIf().EqIdVal(SwitchId, 1).Text(XPrompt).End().End());
  // With the switch on, B would hold if it were evaluated. The missing Grayed flag therefore
  // proves that B was skipped, not that it was false.
  SetSwitch(1);
  Layout();
  EXPECT_EQ(FlagsOf(0x03), (std::vector<UINT8>{Selectable | Suppressed}));
}

TEST_F(Conditions, GrayOutCoversEveryQuestionOfItsScope) {
  // The date has a scope of its own, closed by the first End. The time after it must still be
  // grayed, so that inner End may not be taken for the end of the gray-out.
  Load(Ifr().GrayOutIf().True().Date(0x40, 0, 0).Default(1).End().Time(0x41, 0, 0).End().End().Text(XPrompt));
  Layout();
  EXPECT_EQ(FlagsOf(0x1A), (std::vector<UINT8>{Selectable | Grayed}));
  EXPECT_EQ(FlagsOf(0x1B), (std::vector<UINT8>{Selectable | Grayed}));
  EXPECT_EQ(FlagsOf(0x03), (std::vector<UINT8>{Selectable})) << "the scope ends at its marker";
}

TEST_F(Conditions, AChangedAnswerShowsAtTheNextLayout) {
  Load(Ifr().SuppressIf().EqIdVal(SwitchId, 1).Text(XPrompt).End());
  SetSwitch(1);
  Layout();
  EXPECT_EQ(FlagsOf(0x03), (std::vector<UINT8>{Selectable | Suppressed}));
  // The form is not loaded again: the flag disappears because Layout clears it and the condition,
  // now false, does not set it.
  SetSwitch(0);
  Layout();
  EXPECT_EQ(FlagsOf(0x03), (std::vector<UINT8>{Selectable}));
}

TEST_F(Conditions, TheStreamKeepsTheConditionWithoutItsScopeBit) {
  Load(Ifr().SuppressIf().EqIdVal(SwitchId, 1).Text(XPrompt).End());
  // The form opcode takes the first 6 bytes: a 2-byte header, the form id and the title. The
  // condition starts at offset 6, and its length byte is at 7, where the top bit would be the
  // scope bit: 0x82 becomes 0x02.
  ASSERT_EQ(Form.Stream[6], 0x0A);
  EXPECT_EQ(Form.Stream[7], 0x02);
  // Statement 0 is the form opcode itself, so the condition is statement 1.
  auto *Suppress = reinterpret_cast<ConditionStatement *>(Form.Statements[1]);
  ASSERT_EQ(Suppress->Head.OpCode, 0x0A);
  // The 2 is the condition's header. The 6 is the comparison: a header, a question id and a value
  // of 2 bytes each.
  EXPECT_EQ(Suppress->ExpressionLength, 2U + 6U) << "the condition and its one operand, not the TEXT after it";
}

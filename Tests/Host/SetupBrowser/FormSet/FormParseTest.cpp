// Walking a form stream into statements through an operation table.
#include <gtest/gtest.h>

#include "IfrBuilder.h"
#include "ModelFixture.h"

using IfrTest::Ifr;

namespace {

struct TestStatement {
  StatementRecord Head;
  UINT16          Prompt;
};

EFI_STATUS Made(StatementRecord **Out, CONST UINT8 *OpCode) {
  auto *Statement        = static_cast<TestStatement *>(AllocateZeroPool(sizeof(TestStatement)));
  Statement->Head.OpCode = OpCode[0];
  Statement->Prompt      = static_cast<UINT16>(OpCode[2] | (OpCode[3] << 8));
  *Out                   = &Statement->Head;
  return EFI_SUCCESS;
}
EFI_STATUS MakeStatement(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **) {
  return Made(Out, OpCode);
}
EFI_STATUS MakeNothing(StatementRecord **, CONST UINT8 *, QuestionOps **) {
  return EFI_SUCCESS;
}
EFI_STATUS FailToMake(StatementRecord **, CONST UINT8 *, QuestionOps **) {
  return EFI_OUT_OF_RESOURCES;
}

QuestionOps Statement = {MakeStatement};
QuestionOps Nothing   = {MakeNothing};
QuestionOps Failing   = {FailToMake};
QuestionOps NoCreate  = {};

/// A table in which TEXT and SUBTITLE make statements, CHECKBOX fails, the FORM marker makes nothing, and TO_LOWER
/// (beyond the statement opcodes) would make one if it were asked.
struct TestTable {
  QuestionOps *Entries[StatementOpcodeCount] = {};
  TestTable() {
    Entries[0x01] = &Nothing;
    Entries[0x02] = &Statement;
    Entries[0x03] = &Statement;
    Entries[0x06] = &Failing;
    Entries[0x07] = &NoCreate;
    Entries[0x20] = &Statement;
    Entries[0x23] = &Statement;
  }
};

class FormParse : public ModelTest::ModelTestBase {
protected:
  FormRecord Form = {};

  void Convert(const Ifr &Forms) {
    FormSetRecord FormSet = {};
    Ifr           Set     = IfrTest::FormSetAround(0xC1, Forms);
    auto          Package = Set.FormsPackage();
    UINT16        Count   = 0;
    ASSERT_EQ(
        ConvertFormOpcodes(&FormSet, Qz::ByteSpan(Package.data(), Package.size()), &Form, 1, &Count, nullptr, nullptr),
        EFI_SUCCESS);
    ASSERT_EQ(Count, 1);
    Form.FormSet = nullptr;
  }
  void TearDown() override {
    for (UINT32 Index = 0; Index < Form.StatementCount; ++Index) {
      FreePool(Form.Statements[Index]);
    }
    if (Form.Statements != nullptr) {
      FreePool(Form.Statements);
    }
    FreePool(Form.Stream);
    ModelTestBase::TearDown();
  }
  std::vector<UINT16> Prompts() const {
    std::vector<UINT16> Result;
    for (UINT32 Index = 0; Index < Form.StatementCount; ++Index) {
      EXPECT_EQ(Form.Statements[Index]->Form, &Form);
      Result.push_back(reinterpret_cast<TestStatement *>(Form.Statements[Index])->Prompt);
    }
    return Result;
  }
};

} // namespace

TEST_F(FormParse, StatementsInStreamOrderUpToTheFirstDisableIf) {
  TestTable Table;
  Ifr       Forms;
  Forms.Form(1)
      .Subtitle(100, false)
      .CheckBox(2, 1, 0)
      .End()
      .Numeric(3, 1, 2)
      .End()
      .Op(0x20, false, {0, 0})
      .Question(0x23, 5, 1, 6, {4, 0}, true)
      .End()
      .Text(101)
      .DisableIf()
      .True()
      .Text(102)
      .End()
      .End();
  Convert(Forms);
  EXPECT_EQ(ParseFormStatements(&Form, Table.Entries), EFI_SUCCESS);
  EXPECT_EQ(Prompts(), (std::vector<UINT16>{100, 10, 101}));
}

TEST_F(FormParse, TheCollectingArrayGrowsAndKeepsItsContents) {
  TestTable Table;
  Ifr       Forms;
  Forms.Form(1);
  for (UINT16 Prompt = 0; Prompt < 700; ++Prompt) {
    Forms.Text(Prompt);
  }
  Forms.End();
  Convert(Forms);
  EXPECT_EQ(ParseFormStatements(&Form, Table.Entries), EFI_SUCCESS);
  std::vector<UINT16> Prompts = this->Prompts();
  ASSERT_EQ(Prompts.size(), 700U);
  for (UINT16 Prompt = 0; Prompt < 700; ++Prompt) {
    ASSERT_EQ(Prompts[Prompt], Prompt);
  }
}

TEST_F(FormParse, AFormWithoutStatementsOrEndingInAFailure) {
  TestTable Table;
  Ifr       Forms;
  Forms.Form(1).Text(101).CheckBox(2, 1, 0).End().End();
  Convert(Forms);
  EXPECT_EQ(ParseFormStatements(&Form, Table.Entries), EFI_OUT_OF_RESOURCES) << "the status of the last Create";
  EXPECT_EQ(Prompts(), (std::vector<UINT16>{101}));

  QuestionOps *Empty[StatementOpcodeCount] = {};
  FormRecord   Bare                        = {};
  UINT8        Stream[]                    = {0x01, 0x06, 1, 0, 2, 0, 0x0B};
  Bare.Stream                              = Stream;
  Bare.StreamLength                        = sizeof Stream;
  EXPECT_EQ(ParseFormStatements(&Bare, Empty), EFI_NOT_FOUND);
  EXPECT_EQ(Bare.Statements, nullptr);
  UINT8 NotAForm[] = {0x03, 0x02, 0x0B};
  Bare.Stream      = NotAForm;
  EXPECT_EQ(ParseFormStatements(&Bare, Empty), EFI_NOT_FOUND);
}

// The options of a question, and the Esc button of the dialogs.
#include <Host.h>

#include "ModelFixture.h"

namespace {

int gLoads = 0;

EFI_STATUS LoadText(StatementRecord *) {
  ++gLoads;
  return EFI_SUCCESS;
}

OptionOps OptionText = {LoadText};

class Options : public ModelTest::ModelTestBase {
protected:
  FormRecord                     Form = {};
  std::vector<StatementRecord>   Records;
  std::vector<StatementRecord *> List;

  void SetUp() override {
    ModelTestBase::SetUp();
    gOptionOpsTable[0x09] = &OptionText;
    gLoads                = 0;
  }
  void TearDown() override {
    gOptionOpsTable[0x09] = nullptr;
    ModelTestBase::TearDown();
  }
  /// A form whose statements have the given opcodes.
  void Make(const std::vector<UINT8> &Codes) {
    Records.assign(Codes.size(), StatementRecord{});
    List.clear();
    for (UINTN Index = 0; Index < Codes.size(); ++Index) {
      Records[Index].OpCode = Codes[Index];
      Records[Index].Form   = &Form;
      List.push_back(&Records[Index]);
    }
    Form.Statements     = List.data();
    Form.StatementCount = static_cast<UINT32>(List.size());
  }
};

} // namespace

TEST_F(Options, TheOptionsUpToTheQuestionsEndMarker) {
  // ONE_OF, option, SUPPRESS_IF, option, condition end, option, question end, option of the next question.
  Make({0x05, 0x09, 0x0A, 0x09, 0x18, 0x09, 0x10, 0x09});
  UINT8             Count   = 0;
  StatementRecord **Options = nullptr;
  ASSERT_EQ(CollectOptionStatements(&Records[0], &Count, &Options), EFI_SUCCESS);
  ASSERT_EQ(Count, 3);
  EXPECT_EQ(Options[0], &Records[1]);
  EXPECT_EQ(Options[1], &Records[3]);
  EXPECT_EQ(Options[2], &Records[5]);
  EXPECT_EQ(gLoads, 3);
  FreePool(Options);

  EXPECT_EQ(CollectOptionStatements(&Records[0], &Count, &Options), EFI_INVALID_PARAMETER) << "Count must be 0";
  Count = 0;
  ASSERT_EQ(CollectOptionStatements(&Records[6], &Count, &Options), EFI_SUCCESS);
  EXPECT_EQ(Count, 1) << "a list that runs to the form's end";
  FreePool(Options);
}

TEST_F(Options, AtMostWhatTheCountHolds) {
  std::vector<UINT8> Codes = {0x05};
  Codes.insert(Codes.end(), 300, 0x09);
  Make(Codes);
  UINT8             Count   = 0;
  StatementRecord **Options = nullptr;
  ASSERT_EQ(CollectOptionStatements(&Records[0], &Count, &Options), EFI_SUCCESS);
  EXPECT_EQ(Count, 255);
  FreePool(Options);

  Make({0x05, 0x10});
  Count = 0;
  ASSERT_EQ(CollectOptionStatements(&Records[0], &Count, &Options), EFI_SUCCESS);
  EXPECT_EQ(Count, 0);
  EXPECT_EQ(Options, nullptr);
}

TEST_F(Options, EscButtonFromTheBrowsersOwnStrings) {
  ModelTest::FakeHiiDatabase Database;
  gHiiDatabase          = Database.Protocol();
  DialogOption *List[2] = {};
  UINTN         Count   = 0;
  EXPECT_EQ(BuildEscButtonOption(List, &Count), EFI_NOT_FOUND) << "no package list of the browser";
  EXPECT_EQ(Count, 0U);

  Database.Add({}, nullptr, EFI_SUCCESS);
  EFI_HII_HANDLE Own = Database.Add({}, nullptr, EFI_SUCCESS, gVelloquinPackageListGuid);
  Qz::Host::Hii::AddString(Own, "en-US", 2, u"Esc");
  ASSERT_EQ(BuildEscButtonOption(List, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 1U);
  EXPECT_EQ(Qz::Host::Narrow(List[0]->Text), "Esc");
  EXPECT_EQ(List[0]->Value, 0U);
  EXPECT_EQ(BuildEscButtonOption(List, &Count), EFI_OUT_OF_RESOURCES) << "only into an empty list";
  EXPECT_EQ(BuildEscButtonOption(nullptr, &Count), EFI_INVALID_PARAMETER);
  FreePool(List[0]->Text);
  FreePool(List[0]);
}

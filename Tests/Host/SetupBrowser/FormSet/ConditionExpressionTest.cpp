// Condition expressions over the answers in the edit buffers.
#include <gtest/gtest.h>

#include "IfrBuilder.h"
#include "ModelFixture.h"

using IfrTest::Ifr;

namespace {

// Checks how condition expressions are evaluated over answers held in varstore edit buffers. SetUp
// adds one six-byte buffer to the model and points a form set at a fixed index of four questions.
// ReadQuestionAnswer is tested on that index directly, while Evaluate passes opcodes assembled by
// Ifr to EvaluateConditionExpression. The expected results all rest on these few bytes and index
// entries, so a change to either shifts them.
class ConditionExpressions : public ModelTest::ModelTestBase {
protected:
  // Question 1: a one-byte answer 3 (ONE_OF); question 2: a 16-bit mirror holding 0x0100 (NUMERIC, flags 1);
  // question 3: a 4-byte answer past the end of its 6-byte buffer; question 4: on a varstore without a buffer.
  QuestionIndexEntry Questions[4] = {
      {1, 1, 0, 0, 0},
      {2, 1, 2, 0, 1},
      {3, 1, 4, 0, 2},
      {4, 9, 0, 0, 0},
  };
  FormSetRecord FormSet = {};

  void SetUp() override {
    ModelTestBase::SetUp();
    // Bytes 0x00 0x01 at offset 2 read low byte first as 0x0100. Question 3 wants four bytes at
    // offset 4 where two remain; they are 0xFF so that a partial read could not pass for 0.
    ModelTest::AddNode({3, 0, 0x00, 0x01, 0xFF, 0xFF}, {1});
    FormSet.Questions     = Questions;
    FormSet.QuestionCount = 4;
  }
  BOOLEAN Evaluate(const Ifr &Expression) {
    return EvaluateConditionExpression(&FormSet, Expression.Opcodes().data(), Expression.Opcodes().size());
  }
};

} // namespace

TEST_F(ConditionExpressions, AnswersAreReadAtTheirOwnWidthAndWithinTheirBuffer) {
  EXPECT_EQ(ReadQuestionAnswer(&FormSet, 1), 3U);
  EXPECT_EQ(ReadQuestionAnswer(&FormSet, 2), 0x0100U);
  EXPECT_EQ(ReadQuestionAnswer(&FormSet, 3), 0U) << "an answer that does not fit its buffer reads 0";
  EXPECT_EQ(ReadQuestionAnswer(&FormSet, 4), 0U);
  // Question 5 is not in the index. It reads 0 like the other unreadable answers, which is why
  // comparing an unknown question with 0 gives TRUE below.
  EXPECT_EQ(ReadQuestionAnswer(&FormSet, 5), 0U);
  EXPECT_EQ(ReadQuestionAnswer(nullptr, 1), 0U);
}

// Operands precede their operator: EqIdVal(1, 9) gives FALSE, EqIdVal(2, 0x0100) gives TRUE, and
// Or combines the two into TRUE. EqIdId(3, 4) is TRUE because neither answer can be read, so 0 is
// compared with 0.
TEST_F(ConditionExpressions, PostfixEvaluation) {
  struct Case {
    const char *Name;
    Ifr         Expression;
    BOOLEAN     Expected;
  } Cases[] = {
      {"one byte equal", Ifr().EqIdVal(1, 3), TRUE},
      {"one byte different", Ifr().EqIdVal(1, 4), FALSE},
      {"16-bit mirror is not 0", Ifr().EqIdVal(2, 0), FALSE},
      {"16-bit mirror compared whole", Ifr().EqIdVal(2, 0x0100), TRUE},
      {"unknown question reads 0", Ifr().EqIdVal(77, 0), TRUE},
      {"or", Ifr().EqIdVal(1, 9).EqIdVal(2, 0x0100).Or(), TRUE},
      {"and", Ifr().EqIdVal(1, 3).EqIdVal(2, 0).And(), FALSE},
      {"not", Ifr().EqIdVal(1, 3).Not(), FALSE},
      {"at least two, spelled with not and or", Ifr().EqIdVal(1, 0).EqIdVal(1, 1).Or().Not(), TRUE},
      {"true and false", Ifr().True().False().Or(), TRUE},
      {"two answers compared", Ifr().EqIdId(3, 4), TRUE},
      {"answer in a list", Ifr().EqIdValList(1, {1, 2, 3}), TRUE},
      {"answer not in a list", Ifr().EqIdValList(1, {1, 2}), FALSE},
      {"empty expression", Ifr(), FALSE},
      {"operands missing below the bottom read FALSE", Ifr().True().And(), FALSE},
      {"the top decides", Ifr().False().True(), TRUE},
  };
  for (const Case &Test : Cases) {
    SCOPED_TRACE(Test.Name);
    EXPECT_EQ(Evaluate(Test.Expression), Test.Expected);
  }
}

// Each expression also offers a TRUE, either pushed outright or from a first list value that
// matches answer 3. FALSE therefore shows that the whole expression was rejected, not that its
// operands happened to be false.
TEST_F(ConditionExpressions, ExpressionsThatCannotBeEvaluatedAreFalse) {
  Ifr Overflow;
  for (int Push = 0; Push < 256; ++Push) {
    Overflow.True();
  }
  Ifr LongList = Ifr().EqIdValList(1, {3}, 40); // declares more values than the opcode holds
  Ifr Truncated;
  Truncated.True().Raw({0x12, 0x04, 0x01, 0x00}); // EQ_ID_VAL without its value
  Ifr Damaged;
  // The opcode declares nine bytes but only three are left.
  Damaged.True().Raw({0x12, 0x09, 0x01});

  struct Case {
    const char *Name;
    Ifr         Expression;
  } Cases[] = {
      {"stack overflow", Overflow},
      {"unsupported comparison", Ifr().Op(0x2F, false).True()},
      {"value list longer than its opcode", LongList},
      {"operand opcode too short", Truncated},
      {"length passing the end", Damaged},
  };
  for (const Case &Test : Cases) {
    SCOPED_TRACE(Test.Name);
    EXPECT_EQ(Evaluate(Test.Expression), FALSE);
  }
}

// Form layout: the shown statements stacked into the form's image and pick image, or one row each in text mode
// with its attribute; conditions are applied first.
#include <Host.h>

#include "ModelFixture.h"

#include "../../../../SetupBrowser/Statements/Conditions.h"

using IfrTest::Ifr;

namespace {

/// A statement whose text row is its prompt id in letters ('A' + id % 26) over all 80 cells.
struct RowStatement {
  // Must stay the first member: the browser handles only the StatementRecord pointer, which
  // RowRender casts back to RowStatement and TearDown frees as the whole allocation.
  StatementRecord Head;
  UINT16          Prompt;
};

EFI_STATUS RowCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **) {
  auto *Statement        = static_cast<RowStatement *>(AllocateZeroPool(sizeof(RowStatement)));
  Statement->Head.OpCode = OpCode[0];
  Statement->Head.Flags  = OpCode[0] == 0x06 ? StatementFlag::Selectable : 0;
  // The prompt id follows the two-byte opcode header, low byte first.
  Statement->Prompt      = static_cast<UINT16>(OpCode[2] | (OpCode[3] << 8));
  *Out                   = &Statement->Head;
  return EFI_SUCCESS;
}

/// Graphics: an image of the client width, 10 + prompt rows high, filled with 0xFF000000 | prompt, and a pick
/// image filled with (prompt << 8) | 0x26.
EFI_STATUS RowRender(StatementRecord *Statement) {
  UINT16 Prompt = reinterpret_cast<RowStatement *>(Statement)->Prompt;
  // Every layout may render again, so an existing image is kept; allocating over it would leak the
  // old one.
  if (!gBrowserTextMode && Statement->Images.Normal.Pixels == nullptr) {
    // The height depends on the prompt, so each statement's place in the stack can be worked out:
    // prompt 1 gives 11 rows, prompt 10 gives 20.
    AllocateImage(&Statement->Images.Normal, 10 + Prompt, ClientRect.Width);
    FillImage(&Statement->Images.Normal, 0xFF000000 | Prompt);
    AllocateImage(&Statement->Images.Pick, 10 + Prompt, ClientRect.Width);
    FillImage(&Statement->Images.Pick, (UINT32{Prompt} << 8) | 0x26);
  }
  if (Statement->Images.TextRow == nullptr) {
    // The extra cell stays zero and terminates the row.
    Statement->Images.TextRow = static_cast<CHAR16 *>(AllocateZeroPool((StatementTextCells + 1) * sizeof(CHAR16)));
    auto Letter               = static_cast<CHAR16>(u'A' + reinterpret_cast<RowStatement *>(Statement)->Prompt % 26);
    for (UINTN Cell = 0; Cell < StatementTextCells; ++Cell) {
      Statement->Images.TextRow[Cell] = Letter;
    }
  }
  return EFI_SUCCESS;
}

QuestionOps Marker    = {MarkerCreate};
QuestionOps Row       = {RowCreate, nullptr, nullptr, RowRender};
QuestionOps Condition = {ConditionCreate, ConditionDestroy, nullptr, ConditionEvaluate};

class FormLayouts : public ModelTest::ModelTestBase {
protected:
  FormSetRecord FormSet = {};
  FormRecord    Form    = {};
  VarStoreNode *Store   = nullptr;

  void SetUp() override {
    ModelTestBase::SetUp();
    // In a converted stream 0x10 and 0x18 are scope markers, not the IFR opcodes with those
    // numbers.
    for (UINT8 Code : {0x01, 0x10, 0x18}) {
      gQuestionOpsTable[Code] = &Marker;
    }
    gQuestionOpsTable[0x03] = &Row;
    gQuestionOpsTable[0x06] = &Row;
    gQuestionOpsTable[0x0A] = &Condition;
    gQuestionOpsTable[0x19] = &Condition;
    // Byte 0 of this store is the switch, the answer to question 0x20, and it starts off.
    Store                   = ModelTest::AddNode({0, 0}, {1});
  }
  void TearDown() override {
    for (UINT32 Index = 0; Index < Form.StatementCount; ++Index) {
      StatementRecord *Statement = Form.Statements[Index];
      ModelTest::FreeIfSet(Statement->Images.TextRow);
      FreeImage(&Statement->Images.Normal);
      FreeImage(&Statement->Images.Pick);
      FreeImage(&Statement->Images.Grayed);
      // A condition is released by its own destroy function; the other statements are one
      // allocation each.
      if (Statement->OpCode == 0x0A || Statement->OpCode == 0x19) {
        ConditionDestroy(Statement);
      } else {
        FreePool(Statement);
      }
    }
    for (VOID *Owned :
         {static_cast<VOID *>(Form.Statements), static_cast<VOID *>(Form.Stream), static_cast<VOID *>(Form.Rows),
          static_cast<VOID *>(Form.RowAttributes), static_cast<VOID *>(FormSet.Questions)}) {
      ModelTest::FreeIfSet(Owned);
    }
    FreeImage(&Form.FormImage);
    FreeImage(&Form.PickImage);
    if (gBlendTable != nullptr) { // built by the first blit, for the rest of the boot
      FreePool(gBlendTable);
      gBlendTable = nullptr;
    }
    // The mode is global, and the graphics test relies on finding it off.
    gBrowserTextMode = FALSE;
    for (QuestionOps *&Entry : gQuestionOpsTable) {
      Entry = nullptr;
    }
    ModelTestBase::TearDown();
  }
  void Load(const Ifr &Body) {
    Ifr Forms;
    // The switch is appended after every body, so each form ends with one more check box row than
    // its test spells out.
    Forms.Form(1).Append(Body).CheckBox(0x20, 1, 0, false).End();
    auto            Package = IfrTest::FormSetAround(0xC1, Forms).FormsPackage();
    auto            Slots   = std::vector<QuestionIndexEntry>(QuestionSlotCount);
    QuestionScratch Scratch = {Slots.data(), 0};
    UINT16          Count   = 0;
    ASSERT_EQ(
        ConvertFormOpcodes(&FormSet, Qz::ByteSpan(Package.data(), Package.size()), &Form, 1, &Count, &Scratch, nullptr),
        EFI_SUCCESS);
    // Slots goes away when Load returns, so the one entry needed is copied to the pool; TearDown
    // frees it. Question 0x20 is thus the only one conditions can look up.
    FormSet.Questions     = static_cast<QuestionIndexEntry *>(AllocateCopyPool(8, &Slots[0x20]));
    FormSet.QuestionCount = 1;
    ASSERT_EQ(ParseFormStatements(&Form, gQuestionOpsTable), EFI_SUCCESS);
  }
  /// Each row's first cell and attribute.
  std::vector<std::pair<char, UINT64>> Rows() const {
    std::vector<std::pair<char, UINT64>> Result;
    for (UINT32 Index = 0; Index < Form.RowCount; ++Index) {
      // Rows is one flat array with FormTextColumns cells to a row.
      Result.emplace_back(static_cast<char>(Form.Rows[Index * FormTextColumns]), Form.RowAttributes[Index]);
    }
    return Result;
  }
};

} // namespace

TEST_F(FormLayouts, ShownStatementsStackWithTheirAttributes) {
  gBrowserTextMode = TRUE;
  // TEXT 'B'; GRAY_OUT_IF TRUE { check box 'K' }; SUPPRESS_IF switch { TEXT 'D' }; TEXT 'E'; the switch, a
  // check box 'K'.
  Load(Ifr()
           .Text(1)
           .GrayOutIf()
           .True()
           .Question(0x06, 0x21, 1, 1, {0}, false)
           .End()
           .SuppressIf()
           .EqIdVal(0x20, 1)
           .Text(3)
           .End()
           .Text(4));
  ASSERT_EQ(LayoutFormText(&Form), EFI_SUCCESS);
  using R = std::pair<char, UINT64>;
  // 0x71 is a plain text row, 0x70 a selectable one and 0x78 a grayed one; the two 'K' rows differ
  // only in this.
  EXPECT_EQ(Rows(), (std::vector<R>{{'B', 0x71}, {'K', 0x78}, {'D', 0x71}, {'E', 0x71}, {'K', 0x70}}));

  Store->Buffer[0] = 1; // the switch on hides 'D' at the next layout
  ASSERT_EQ(LayoutFormText(&Form), EFI_SUCCESS);
  EXPECT_EQ(Rows(), (std::vector<R>{{'B', 0x71}, {'K', 0x78}, {'E', 0x71}, {'K', 0x70}}));
  // The switch is the last statement, so this is TEXT 'E'. It follows 'B' and 'K' in row 2, since
  // the hidden 'D' takes no row.
  EXPECT_EQ(Form.Statements[Form.StatementCount - 2]->Row, 2U) << "a statement's row follows the shown ones";
}

TEST_F(FormLayouts, ARowKeepsTheFirst78CellsOfItsStatement) {
  gBrowserTextMode = TRUE;
  Load(Ifr().Text(1).Text(2));
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  // Two texts and the switch.
  ASSERT_EQ(Form.RowCount, 3U);
  for (UINTN Cell = 0; Cell < FormTextColumns; ++Cell) {
    ASSERT_EQ(Form.Rows[Cell], u'B');
    // A statement's row has 80 cells but a form row only 78. Copying all of them would run two
    // cells of 'B' into the start of this row.
    ASSERT_EQ(Form.Rows[FormTextColumns + Cell], u'C') << "the next row is its own";
  }
}

TEST_F(FormLayouts, GraphicsStackImagesAndPicksAndAGrayedStatementLeavesNoPick) {
  // TEXT 1 (11 rows); GRAY_OUT_IF TRUE { check box 10 (20 rows) }; SUPPRESS_IF switch { TEXT 3 }; the switch.
  Load(Ifr()
           .Text(1)
           .GrayOutIf()
           .True()
           .Question(0x06, 0x21, 1, 1, {0}, false)
           .End()
           .SuppressIf()
           .EqIdVal(0x20, 1)
           .Text(3)
           .End());
  Store->Buffer[0] = 1;
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  EXPECT_EQ(Form.FormImage.Width, ClientRect.Width);
  ASSERT_EQ(Form.FormImage.Height, 11U + 20U + 20U);
  EXPECT_EQ(Form.PickImage.Height, Form.FormImage.Height);

  // Statements 0 to 3 are the FORM, TEXT 1, the GRAY_OUT_IF and its check box; the TRUE operand
  // belongs to the condition and is not counted.
  StatementRecord *Grayed = Form.Statements[3];
  ASSERT_EQ(Grayed->OpCode, 0x06);
  EXPECT_EQ(Grayed->Row, 11U);
  ASSERT_NE(Grayed->Images.Grayed.Pixels, nullptr);
  EXPECT_EQ(PixelValue(PixelAt(Form.FormImage, 0, 0)), 0xFF000001U);
  EXPECT_EQ(PixelValue(PixelAt(Form.PickImage, 10, 753)), (1U << 8) | 0x26);
  EXPECT_EQ(PixelValue(PixelAt(Form.FormImage, 11, 0)), PixelValue(PixelAt(Grayed->Images.Grayed, 0, 0)));
  // Row 30 is the last of the grayed box, which covers rows 11 to 30; row 31 is the first of the
  // switch.
  EXPECT_EQ(PixelValue(PixelAt(Form.PickImage, 30, 5)), 0U) << "a grayed statement cannot be hovered or clicked";
  EXPECT_EQ(PixelValue(PixelAt(Form.PickImage, 31, 5)), (10U << 8) | 0x26) << "the switch follows";

  FormView View = FormViewOf(&Form);
  EXPECT_EQ(View.Image, &Form.FormImage);
  EXPECT_EQ(View.StatementCount, Form.StatementCount);
  UINT32  Top = 0, Height = 0;
  // Starts as TRUE so that the FALSE expected below must have been written by the call.
  BOOLEAN Selectable = TRUE;
  ASSERT_TRUE(View.Statement(View.Form, 3, &Top, &Height, &Selectable));
  EXPECT_EQ(Top, 11U);
  EXPECT_EQ(Height, 20U);
  EXPECT_FALSE(Selectable);
  // A suppressed statement keeps its index and is still reported, with height 0; only an index
  // past the last statement returns FALSE.
  ASSERT_TRUE(View.Statement(View.Form, 6, &Top, &Height, &Selectable)); // the suppressed TEXT
  EXPECT_EQ(Height, 0U);
  EXPECT_FALSE(View.Statement(View.Form, Form.StatementCount, &Top, &Height, &Selectable));

  Store->Buffer[0] = 0; // TEXT 3 shows again: the form grows
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  // The height goes from 51 to 64 rows, so the old image cannot be reused. TEXT 3 takes rows 31 to
  // 43 and pushes the switch down to row 44.
  EXPECT_EQ(Form.FormImage.Height, 11U + 20U + 13U + 20U);
  EXPECT_EQ(PixelValue(PixelAt(Form.FormImage, 31, 0)), 0xFF000003U);
}

// Subtitles, texts, options, references, actions and check boxes: their text rows, their pictures and pick areas,
// what choosing them does to the answer, the driver and the browser's place, and their help anchors.
#include <gtest/gtest.h>

#include "StatementFixture.h"

using IfrTest::Bytes;
using IfrTest::Ifr;
using IfrTest::Put16;
using namespace StatementTest;

namespace {

constexpr UINT16 CheckBoxId    = 0x30;
constexpr UINT32 StatementPick = PickStatement | PickClick | PickHover;

/// A REF of the short form (15 bytes), or with the target form set's GUID (33 bytes).
Ifr &Ref(Ifr &Out, UINT16 Prompt, UINT16 Help, UINT16 QuestionId, UINT16 FormId, UINT8 Flags = 0,
         const EFI_GUID *FormSetGuid = nullptr) {
  Bytes Body;
  Put16(Body, Prompt);
  Put16(Body, Help);
  Put16(Body, QuestionId);
  Put16(Body, 0);
  Put16(Body, 0xFFFF);
  Body.push_back(Flags);
  Put16(Body, FormId);
  if (FormSetGuid != nullptr) {
    Put16(Body, 0);
    IfrTest::PutGuid(Body, *FormSetGuid);
  }
  return Out.Op(0x0F, false, Body);
}

Ifr &Action(Ifr &Out, UINT16 QuestionId, UINT8 Flags) {
  return Out.Question(0x0C, QuestionId, 0, 0xFFFF, {0, 0}, true, Flags).End();
}

Ifr &TextWithTwo(Ifr &Out, UINT16 Prompt, UINT16 TextTwo) {
  Bytes Body;
  Put16(Body, Prompt);
  Put16(Body, 0);
  Put16(Body, TextTwo);
  return Out.Op(0x03, false, Body);
}

Ifr &CheckBox(Ifr &Out, UINT16 VarStoreId, UINT16 VarOffset, UINT8 Flags = 0) {
  return Out.Question(0x06, CheckBoxId, VarStoreId, VarOffset, {0}, true, Flags).End();
}

/// The first pixel of the pick image that carries Flag, as (row, column); (-1, -1) when none does.
std::pair<INT32, INT32> FirstPick(const UiImage &Pick, UINT32 Flag) {
  for (UINT32 Row = 0; Row < Pick.Height; ++Row) {
    for (UINT32 Column = 0; Column < Pick.Width; ++Column) {
      if ((Qz::Browser::ValueAt(Pick, Row, Column) & Flag) != 0) {
        return {static_cast<INT32>(Row), static_cast<INT32>(Column)};
      }
    }
  }
  return {-1, -1};
}

class SimpleStatements : public StatementTestBase {
protected:
  void SetUp() override {
    StatementTestBase::SetUp();
    String(10, u"Wake on LAN");
    String(11, u"Lets the network wake the notebook.");
    String(20, u"General");
    String(21, u"Version");
    String(22, u"1.0");
    String(24, u"Boot");
    String(25, u"   ");
  }
};

} // namespace

TEST_F(SimpleStatements, TextRowsKeepTheirCellsAndStayInsideTheRow) {
  gBrowserTextMode = TRUE;
  Store            = ModelTest::AddNode({1, 0, 0, 0}, {StoreId});
  std::u16string Long(163, u'x');
  String(23, Long);
  Ifr Body;
  Body.Subtitle(20).End();
  TextWithTwo(Body, 21, 22);
  Ref(Body, 24, 11, 0x42, 2);
  CheckBox(Body, StoreId, 0);
  Body.Text(23);
  Load(Body);
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  ASSERT_EQ(Form.RowCount, 5U);

  EXPECT_EQ(Row(0), "General");
  EXPECT_EQ(Row(1), "Version" + std::string(44 - 7, ' ') + "1.0");
  EXPECT_EQ(Row(2), "[Boot]");
  EXPECT_EQ(Row(3), "Wake on LAN" + std::string(44 - 11, ' ') + "[X]");
  EXPECT_EQ(Row(4), std::string(FormTextColumns, 'x'));
  // A long prompt fills its own 80 cells and no more.
  EXPECT_EQ(StrLen(Of(0x03)[1]->Images.TextRow), StatementTextCells);
  std::vector<UINT64> Attributes(Form.RowAttributes, Form.RowAttributes + 5);
  EXPECT_EQ(Attributes, (std::vector<UINT64>{0x71, 0x71, 0x70, 0x70, 0x71}));
}

TEST_F(SimpleStatements, ACheckBoxTogglesItsByteAndTellsTheDriverWhenAsked) {
  for (UINT8 Flags : {UINT8{0}, UINT8{EFI_IFR_FLAG_CALLBACK}}) {
    SCOPED_TRACE(int(Flags));
    Reset();
    gBrowserTextMode = TRUE;
    Store            = ModelTest::AddNode({0, 2, 0, 0}, {StoreId});
    Ifr Body;
    CheckBox(Body, StoreId, 1, Flags);
    Load(Body);
    ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
    StatementRecord *Box = Of(0x06).at(0);
    EXPECT_EQ(Row(0).substr(44), "[X]") << "any non-zero byte is ticked";

    SetMem(&Driver.LastValue, sizeof Driver.LastValue, 0xFF);
    ASSERT_EQ(OpsOf(Box)->Activate(Box), EFI_SUCCESS);
    EXPECT_EQ(Store->Buffer[1], 0);
    EXPECT_EQ(Box->Images.TextRow[45], u' ');
    ASSERT_EQ(OpsOf(Box)->Activate(Box), EFI_SUCCESS);
    EXPECT_EQ(Store->Buffer[1], 1);
    EXPECT_EQ(Box->Images.TextRow[45], u'X');
    EXPECT_EQ(Store->Buffer[0] | Store->Buffer[2] | Store->Buffer[3], 0) << "the neighbours stay";

    int Expected = Flags != 0 ? 2 : 0;
    EXPECT_EQ(Driver.Callbacks, Expected);
    EXPECT_EQ(Signals, Expected);
    if (Flags != 0) {
      EXPECT_EQ(Driver.LastAction, static_cast<EFI_BROWSER_ACTION>(EFI_BROWSER_ACTION_CHANGING));
      EXPECT_EQ(Driver.LastQuestion, CheckBoxId);
      EXPECT_EQ(Driver.LastType, 0);
      EXPECT_EQ(LastValue(), 0U);
      EXPECT_TRUE(Driver.LastActionRequestWasNull);
    }
  }
}

TEST_F(SimpleStatements, ACheckBoxWithoutAPlaceForItsAnswerShowsOnlyItsPrompt) {
  struct Case {
    const char *Name;
    UINT16      VarStoreId;
    UINT16      VarOffset;
  } Cases[] = {{"no such varstore", 9, 0}, {"past the buffer's end", StoreId, 4}};
  Build({u"Main"});
  for (const Case &Test : Cases) {
    for (BOOLEAN Text : {TRUE, FALSE}) {
      SCOPED_TRACE(std::string(Test.Name) + (Text ? " text" : " graphics"));
      Reset();
      gBrowserTextMode = Text;
      Store            = ModelTest::AddNode({1, 1, 1, 1}, {StoreId});
      Ifr Body;
      CheckBox(Body, Test.VarStoreId, Test.VarOffset, EFI_IFR_FLAG_CALLBACK);
      Load(Body);
      ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
      StatementRecord *Box = Of(0x06).at(0);
      if (Text) {
        EXPECT_EQ(Row(0), "Wake on LAN");
      } else {
        EXPECT_GT(Box->Images.Normal.Height, 0U);
        EXPECT_EQ(FirstPick(Form.PickImage, 0xFF).first, -1) << "nothing to click";
      }
      ASSERT_EQ(OpsOf(Box)->Activate(Box), EFI_SUCCESS);
      EXPECT_EQ(std::vector<UINT8>(Store->Buffer, Store->Buffer + 4), (std::vector<UINT8>{1, 1, 1, 1}));
      EXPECT_EQ(Driver.Callbacks, 0);
    }
  }
}

TEST_F(SimpleStatements, ACheckBoxPictureFollowsItsAnswer) {
  Build({u"Main"});
  Store = ModelTest::AddNode({0}, {StoreId});
  Ifr Body;
  Body.Subtitle(20).End();
  CheckBox(Body, StoreId, 0);
  Load(Body);
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  StatementRecord *Box = Of(0x06).at(0);
  ASSERT_GT(Box->Row, 0U);

  // The whole picture is the box's pick area; its help mark, right of the prompt, opens the help.
  UINT32 Area = Qz::Browser::ValueAt(Box->Images.Pick, 0, 0);
  EXPECT_EQ(Area & 0xFF, StatementPick);
  EXPECT_NE(Area >> 8, 0U);
  auto Mark = FirstPick(Box->Images.Pick, PickHelp);
  ASSERT_GE(Mark.first, 0) << "the box has help, so it has a help mark";
  EXPECT_EQ(Qz::Browser::ValueAt(Box->Images.Pick, Mark.first, Mark.second), Area | PickHelp);
  EXPECT_EQ(Qz::Browser::ValueAt(Form.PickImage, Box->Row + Mark.first, Mark.second), Area | PickHelp);

  std::vector<UINT32> Unchecked(reinterpret_cast<UINT32 *>(Box->Images.Normal.Pixels),
                                reinterpret_cast<UINT32 *>(Box->Images.Normal.Pixels) +
                                    Box->Images.Normal.Height * Box->Images.Normal.Width);
  // A grayed copy of the unticked box must not survive the toggle.
  ASSERT_EQ(MakeGrayedImage(&Box->Images), EFI_SUCCESS);
  ASSERT_EQ(OpsOf(Box)->Activate(Box), EFI_SUCCESS);
  EXPECT_EQ(Store->Buffer[0], 1);
  EXPECT_EQ(Box->Images.Grayed.Pixels, nullptr);
  std::vector<UINT32> Checked(reinterpret_cast<UINT32 *>(Box->Images.Normal.Pixels),
                              reinterpret_cast<UINT32 *>(Box->Images.Normal.Pixels) +
                                  Box->Images.Normal.Height * Box->Images.Normal.Width);
  EXPECT_NE(Checked, Unchecked);
  // The selected picture went to the screen where the form shows the box, and into the form's image.
  for (UINT32 Column : {0U, 10U, 200U}) {
    UINT32 Row = Box->Images.Selected.Height / 2;
    EXPECT_EQ(Qz::Browser::ValueAt(Screen->Screen, ClientRect.Y + Box->Row + Row, ClientRect.X + Column),
              Qz::Browser::ValueAt(Box->Images.Selected, Row, Column));
    EXPECT_EQ(Qz::Browser::ValueAt(Form.FormImage, Box->Row + Row, Column),
              Qz::Browser::ValueAt(Box->Images.Selected, Row, Column));
  }
  // The buffer changed behind the box's back: the next layout shows the unticked box again.
  Store->Buffer[0] = 0;
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  EXPECT_EQ(std::vector<UINT32>(reinterpret_cast<UINT32 *>(Box->Images.Normal.Pixels),
                                reinterpret_cast<UINT32 *>(Box->Images.Normal.Pixels) + Unchecked.size()),
            Unchecked);
}

TEST_F(SimpleStatements, ReferencesAndActionsMoveTheBrowserAndCallTheDriver) {
  constexpr EFI_GUID Other = {0x0BADF00D, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  Ifr                Body;
  Action(Body, 0x40, 0);                     // not answered by the driver: not shown
  Action(Body, 0x41, EFI_IFR_FLAG_CALLBACK); // a reference to nowhere that calls the driver
  Ref(Body, 24, 11, 0x42, 2);
  Ref(Body, 24, 11, 0x43, 7, EFI_IFR_FLAG_CALLBACK);
  Ref(Body, 24, 11, 0x44, 1, 0, &Other);
  Body.Question(0x0F, 0x45, 0, 0, {}, false); // 13 bytes: too short to name a form
  Load(Body);

  FormRecord Second      = {};
  Second.FormId          = 2;
  FormRecord *Forms[]    = {&Form, &Second};
  FormSet.Forms          = Forms;
  FormSet.FormCount      = 2;
  gFormSetModel.FormSets = static_cast<FormSetRecord **>(AllocateZeroPool(2 * sizeof(FormSetRecord *)));
  for (UINT16 Index = 0; Index < 2; ++Index) {
    gFormSetModel.FormSets[Index] = static_cast<FormSetRecord *>(AllocateZeroPool(sizeof(FormSetRecord)));
  }
  gFormSetModel.FormSets[0]->FormSetGuid = IfrTest::FormSetGuid;
  gFormSetModel.FormSets[1]->FormSetGuid = Other;
  gFormSetModel.FormSetCount             = 2;

  auto Refs = Of(0x0F);
  ASSERT_EQ(Refs.size(), 4U);
  struct Step {
    int         Index;
    FormRecord *Form;
    UINT16      FormSetIndex;
    int         Callbacks;
  } Steps[] = {{0, nullptr, 0, 1}, {1, &Second, 0, 1}, {2, nullptr, 0, 2}, {3, nullptr, 1, 2}};
  for (const Step &Test : Steps) {
    SCOPED_TRACE(Test.Index);
    gBrowserPlace = {};
    ASSERT_EQ(OpsOf(Refs[Test.Index])->Activate(Refs[Test.Index]), EFI_SUCCESS);
    EXPECT_EQ(gBrowserPlace.Form, Test.Form);
    EXPECT_EQ(gBrowserPlace.FormSetIndex, Test.FormSetIndex);
    EXPECT_EQ(Driver.Callbacks, Test.Callbacks);
    EXPECT_EQ(Signals, Test.Callbacks);
  }
  EXPECT_EQ(Driver.LastQuestion, 0x43);
  FormSet.Forms     = nullptr;
  FormSet.FormCount = 0;
}

TEST_F(SimpleStatements, HelpOpensAtTheHelpMarkOnTheScreen) {
  Build({u"Main"});
  Ifr Body;
  Body.Subtitle(20).End();
  Ref(Body, 24, 11, 0x42, 2);
  Ref(Body, 24, 25, 0x43, 2); // help of spaces only
  Load(Body);
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  auto Refs = Of(0x0F);
  auto Mark = FirstPick(Refs[0]->Images.Pick, PickHelp);
  ASSERT_GE(Mark.first, 0);
  EXPECT_EQ(FirstPick(Refs[1]->Images.Pick, PickHelp).first, -1);
  // The prompt's own pick area starts at column 0 and leaves the gap before the mark unpickable.
  EXPECT_EQ(Qz::Browser::ValueAt(Refs[0]->Images.Pick, 1, 0) & 0xFF, StatementPick);
  EXPECT_EQ(Qz::Browser::ValueAt(Refs[0]->Images.Pick, Mark.first, Mark.second - 1), 0U);

  for (UINT32 Scroll : {0U, 10U}) {
    SCOPED_TRACE(Scroll);
    Screen->Scroll.ScrollOffset = Scroll;
    gHelp                       = {};
    ASSERT_EQ(OpsOf(Refs[0])->ShowHelp(Refs[0]), EFI_SUCCESS);
    EXPECT_EQ(gHelp.Calls, 1);
    EXPECT_EQ(gHelp.Title, u"Boot");
    EXPECT_EQ(gHelp.Text, u"Lets the network wake the notebook.");
    EXPECT_EQ(gHelp.X, ClientRect.X + Mark.second);
    EXPECT_EQ(gHelp.Y, ClientRect.Y + Refs[0]->Row + Mark.first - Scroll);
  }
  gHelp = {};
  ASSERT_EQ(OpsOf(Refs[1])->ShowHelp(Refs[1]), EFI_SUCCESS);
  EXPECT_EQ(gHelp.Calls, 0) << "blank help shows nothing";
}

TEST_F(SimpleStatements, ATextShowsItsSecondTextFromFortyPercent) {
  Build({u"Main"});
  Ifr Body;
  TextWithTwo(Body, 21, 22);
  TextWithTwo(Body, 21, 0);
  Load(Body);
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  auto   Texts  = Of(0x03);
  UINT32 Ground = Screen->Client.Colours[ClientNormalText].Background;
  auto   Inked  = [&](const UiImage &Image, UINT32 From, UINT32 To) {
    for (UINT32 Row = 0; Row < Image.Height; ++Row) {
      for (UINT32 Column = From; Column < To; ++Column) {
        if (Qz::Browser::ValueAt(Image, Row, Column) != Ground) {
          return true;
        }
      }
    }
    return false;
  };
  UINT32 Second = ClientRect.Width * 40 / 100;
  EXPECT_TRUE(Inked(Texts[0]->Images.Normal, 0, Second));
  EXPECT_TRUE(Inked(Texts[0]->Images.Normal, Second, Second + 8));
  EXPECT_FALSE(Inked(Texts[0]->Images.Normal, Second - 1, Second)) << "the second text starts at 40 percent";
  EXPECT_FALSE(Inked(Texts[1]->Images.Normal, Second, ClientRect.Width));
}

TEST_F(SimpleStatements, OptionsKeepTheFirstByteOfTheirValueAndTheirTexts) {
  String(30, u"Enabled");
  Ifr Body;
  Body.OneOf(0x50, StoreId, 0).Option(30, 1);
  Body.Op(0x09, false, {30, 0, 0, 1, 0x34, 0x12}); // a 16-bit option value
  Body.End();
  Load(Body);
  auto Options = Of(0x09);
  ASSERT_EQ(Options.size(), 2U);
  EXPECT_EQ(reinterpret_cast<OptionStatement *>(Options[0])->Value, 1);
  EXPECT_EQ(reinterpret_cast<OptionStatement *>(Options[1])->Value, 0x34);
  UINT16 ItemId = 0;
  EXPECT_EQ(StatementGetQuestionId(Options[0], &ItemId, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(ItemId, 30);

  gBrowserTextMode = TRUE;
  ASSERT_EQ(gOptionOpsTable[0x09]->LoadText(Options[0]), EFI_SUCCESS);
  EXPECT_EQ(Qz::Host::Narrow(Options[0]->Images.TextRow), "[Enabled]" + std::string(80 - 9, ' '));

  FreeStatementImages(&Options[0]->Images);
  gBrowserTextMode = FALSE;
  Build({u"Main"});
  ASSERT_EQ(gOptionOpsTable[0x09]->LoadText(Options[0]), EFI_SUCCESS);
  const StatementImages &Images = Options[0]->Images;
  ASSERT_GT(Images.Normal.Width, 0U);
  EXPECT_EQ(Qz::Browser::ValueAt(Images.Normal, 0, 0), Screen->Client.Colours[ClientNormalText].Background);
  EXPECT_EQ(Qz::Browser::ValueAt(Images.Selected, 0, 0), Screen->Client.Colours[ClientHighlighted].Background);
  EXPECT_EQ(Qz::Browser::ValueAt(Images.Highlighted, 0, 0), Screen->Client.Colours[ClientValueBox].Background);
}

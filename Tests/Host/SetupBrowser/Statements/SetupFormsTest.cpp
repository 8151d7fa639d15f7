// The setup's own forms, as the firmware build compiled them, with their English strings and the real glyphs:
// every form lays out in both modes, every shown question that can be chosen can be clicked, and a few forms are
// written as PNG files when QZ_SCREENSHOT_DIR names a folder.
#include <gtest/gtest.h>

#include "StatementFixture.h"

extern "C" {
#include <Protocol/FontGlyph.h>
}

#include <FontGlyphData.inc>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace StatementTest;

namespace {

/// The bytes of the first C array in a generated file; empty when the file is missing.
IfrTest::Bytes ArrayBytes(const std::string &Path, const std::string &Name) {
  // The result is also empty when Name does not occur or when the array has no more than four
  // bytes. The first four bytes are dropped, so the result starts at a package header.
  std::ifstream File(Path);
  if (!File) {
    return {};
  }
  std::stringstream Text;
  Text << File.rdbuf();
  std::string Source = Text.str();
  size_t      At     = Source.find(Name);
  if (At == std::string::npos) {
    return {};
  }
  IfrTest::Bytes Bytes;
  // End is found before At moves to the first byte. Each step skips the "0x" just read, and
  // exactly two digits are taken, so "0x1A, 0x2B" gives 26 and 43. The array has to be written as
  // two-digit hex bytes.
  for (size_t End = Source.find("};", At); (At = Source.find("0x", At)) != std::string::npos && At < End; At += 2) {
    Bytes.push_back(static_cast<UINT8>(std::stoul(Source.substr(At + 2, 2), nullptr, 16)));
  }
  return Bytes.size() > 4 ? IfrTest::Bytes(Bytes.begin() + 4, Bytes.end()) : IfrTest::Bytes{};
}

// Reads low byte first: 2E 01 00 04 gives 0x0400012E. The top byte is widened before the shift, as
// a value above 0x7F shifted by 24 does not fit an int. The caller makes sure that four bytes are
// there.
UINT32 Read32(const IfrTest::Bytes &Bytes, size_t At) {
  return Bytes[At] | (Bytes[At + 1] << 8) | (Bytes[At + 2] << 16) | (UINT32{Bytes[At + 3]} << 24);
}

/// Puts the strings of the en-US string package into the handle.
size_t AddEnglishStrings(EFI_HII_HANDLE Handle, const IfrTest::Bytes &Packages) {
  size_t Added = 0;
  for (size_t At = 0; At + 4 <= Packages.size();) {
    // A package header holds the length in its low 24 bits and the type in the top byte:
    // 0x0400012E is a package of 0x12E bytes and type 4, a string package.
    UINT32 Length = Read32(Packages, At) & 0xFFFFFF;
    UINT8  Type   = Packages[At + 3];
    // A length below 4 does not even cover the header, and 0 would keep the loop in place for
    // good. A length past the end would lead the reads out of the array.
    if (Length < 4 || At + Length > Packages.size()) {
      break;
    }
    // The language name follows 46 bytes of string package header: 12 bytes of header and offsets,
    // a 32-byte language window and a 2-byte string id. For other package types the text means
    // nothing and the type test below discards it.
    std::string Language(reinterpret_cast<const char *>(&Packages[At + 46]));
    if (Type == EFI_HII_PACKAGE_STRINGS && Language == "en-US") {
      // The offset of the string blocks is stored at byte 8 and counts from the start of the
      // package. Ids are not stored: they start at 1 and follow from the order of the blocks.
      size_t        Block = At + Read32(Packages, At + 8);
      EFI_STRING_ID Id    = 1;
      while (Block < At + Length && Packages[Block] != EFI_HII_SIBT_END) {
        UINT8 Kind = Packages[Block++];
        if (Kind == EFI_HII_SIBT_STRING_UCS2) {
          std::u16string Text;
          // The text is 16-bit units, low byte first, up to a zero unit. The step after the loop
          // passes that terminator.
          for (; Packages[Block] != 0 || Packages[Block + 1] != 0; Block += 2) {
            Text.push_back(static_cast<char16_t>(Packages[Block] | (Packages[Block + 1] << 8)));
          }
          Block += 2;
          Qz::Host::Hii::AddString(Handle, "en-US", Id++, Text);
          ++Added;
        } else if (Kind == EFI_HII_SIBT_SKIP1) {
          // A skip block leaves a gap in the ids: at id 5, a count of 3 makes the next string
          // number 8. Ignoring it would shift every later string.
          Id += Packages[Block++];
        } else if (Kind == EFI_HII_SIBT_SKIP2) {
          Id += Packages[Block] | (Packages[Block + 1] << 8);
          Block += 2;
        } else {
          // The length of an unknown block is not known either, so the walk cannot go on behind
          // it. The test fails here instead of reading text from the wrong place.
          ADD_FAILURE() << "string block " << int(Kind) << " is not read by this test";
          return Added;
        }
      }
    }
    At += Length;
  }
  return Added;
}

class SetupForms : public StatementTestBase {
protected:
  FONT_GLYPH_PROTOCOL       mFont{};
  std::vector<FormRecord>   Forms;
  // Points into Forms and is itself what FormSet.Forms points to. Neither vector may grow or
  // shrink while the form set is in use.
  std::vector<FormRecord *> mFormList;

  void TearDown() override {
    // The list belongs to a vector here, so the form set lets go of it before the forms are freed
    // and the base class cleans up.
    FormSet.Forms     = nullptr;
    FormSet.FormCount = 0;
    for (FormRecord &Each : Forms) {
      FreeFormContents(Each);
    }
    StatementTestBase::TearDown();
  }

public:
  // Public because the key hooks below are plain functions and call it through gShooting. Without
  // the environment variable it does nothing, so ordinary runs write no files.
  void Shoot(const UiImage &Image, const std::string &Name) {
    const char *Folder = std::getenv("QZ_SCREENSHOT_DIR");
    if (Folder != nullptr) {
      EXPECT_TRUE(Qz::Browser::WritePng(Image, std::string(Folder) + "/" + Name + ".png"));
    }
  }

protected:
  /// Converts a compiled form set with its varstores and parses every form; false when it was not built.
  bool LoadFormSet(const std::string &Name, UINT16 Class) {
    // The search text includes the start of the definition, so a mere mention of the name
    // elsewhere in the file is not taken for the array. Nothing in the fixture has changed yet
    // when false is returned.
    IfrTest::Bytes Package = ArrayBytes(std::string(QZ_FIRMWARE_FORMS_DIR) + "/" + Name + ".c", Name + "Bin[] = {");
    if (Package.empty()) {
      return false;
    }
    // The varstores come from the form set's own opcodes, visited during the conversion, so the
    // list is set up anew first.
    InitializeVarStoreList();
    FormSet.Class           = Class;
    FormSet.IsTab           = TRUE;
    auto            Slots   = std::vector<QuestionIndexEntry>(QuestionSlotCount);
    QuestionScratch Scratch = {Slots.data(), 0};
    // The converter writes into an array of the largest allowed size. Forms is cut to the real
    // count afterwards, before any pointer to its elements is stored.
    Forms.assign(MaxFormsPerFormSet, FormRecord{});
    UINT16 Count = 0;
    EXPECT_EQ(ConvertFormOpcodes(&FormSet, Qz::ByteSpan(Package.data(), Package.size()), Forms.data(),
                                 MaxFormsPerFormSet, &Count, &Scratch, VisitVarStoreOpcode),
              EFI_SUCCESS);
    Forms.resize(Count);
    std::vector<QuestionIndexEntry> Kept;
    for (const QuestionIndexEntry &Slot : Slots) {
      if (Slot.QuestionId != 0) {
        Kept.push_back(Slot);
      }
    }
    FormSet.QuestionCount = static_cast<UINT32>(Kept.size());
    // An empty entry is added after the count was taken. It keeps the copy from being zero bytes
    // long when a form set has no questions, and QuestionCount leaves it out.
    Kept.push_back({});
    FormSet.Questions = static_cast<QuestionIndexEntry *>(AllocateCopyPool(Kept.size() * 8, Kept.data()));
    mFormList.clear();
    for (FormRecord &Each : Forms) {
      // The link to the form set is stored before the parse, so the handlers that create
      // statements run on a form that already has it.
      Each.FormSet = &FormSet;
      EXPECT_EQ(ParseFormStatements(&Each, gQuestionOpsTable), EFI_SUCCESS);
      mFormList.push_back(&Each);
    }
    FormSet.Forms     = mFormList.data();
    FormSet.FormCount = static_cast<UINT16>(mFormList.size());
    return true;
  }

  /// The first form with a statement of opcode Code.
  FormRecord *FormWith(UINT8 Code) {
    // Returns null when no form has such a statement, which callers have to expect: not every form
    // set contains check boxes.
    for (FormRecord &Each : Forms) {
      for (UINT32 Index = 0; Index < Each.StatementCount; ++Index) {
        if (Each.Statements[Index]->OpCode == Code) {
          return &Each;
        }
      }
    }
    return nullptr;
  }
};

} // namespace

TEST_F(SetupForms, EveryFormLaysOutAndItsChoicesCanBeClicked) {
  struct Case {
    const char *Name;
    // The order must match the titles given to Build below, because the position in this array
    // also selects the tab.
    UINT16      Class;
  } Cases[]              = {{"Main", 0xC1}, {"Security", 0xC2}, {"Advanced", 0xC8}, {"UefiDrivers", 0xC9}};
  IfrTest::Bytes Strings = ArrayBytes(QZ_SETUP_STRINGS, "SetupStringsArray");
  // Missing strings fail the test, while form sets that were not built only skip it further down.
  ASSERT_FALSE(Strings.empty());
  mFont = {const_cast<UINT8 *>(mGlyphList), &mGlyphHeader};
  UseGlyphFont(&mFont);
  Build({u"Main", u"Security", u"Advanced", u"UEFI Drivers"});

  for (const Case &Test : Cases) {
    SCOPED_TRACE(Test.Name);
    // Frees the forms of the previous round. LoadFormSet assigns new records over them, and their
    // contents would be lost with the old pointers.
    for (FormRecord &Each : Forms) {
      FreeFormContents(Each);
    }
    FormSet.Forms = nullptr;
    Reset();
    // Each round registers the strings on a new handle. FormSet is cleared as a whole, so the
    // handle has to be stored after that.
    Hii               = Qz::Host::Hii::NewHandle();
    FormSet           = {};
    FormSet.HiiHandle = Hii;
    // Guards against a reader that finds no English package: the forms could then lay out without
    // their texts and the test would show little.
    ASSERT_GT(AddEnglishStrings(Hii, Strings), 100U);
    if (!LoadFormSet(Test.Name, Test.Class)) {
      GTEST_SKIP() << "the firmware build has not compiled the setup form sets";
    }
    ASSERT_FALSE(Forms.empty());

    for (FormRecord &Each : Forms) {
      SCOPED_TRACE(Each.FormId);
      // Graphics mode comes last on purpose: the pick values checked below and the pictures taken
      // afterwards belong to the layout made last.
      gBrowserTextMode = TRUE;
      ASSERT_EQ(FormLayout(&Each), EFI_SUCCESS);
      gBrowserTextMode = FALSE;
      ASSERT_EQ(FormLayout(&Each), EFI_SUCCESS);
      // A shown reference or check box that is not grayed has its pick value where the form shows it.
      for (UINT32 Index = 0; Index < Each.StatementCount; ++Index) {
        StatementRecord *Statement = Each.Statements[Index];
        StatementState   State     = {};
        // Only references (0x0F) and check boxes (0x06) are checked. Suppressed and grayed ones
        // are left out, as is a statement whose state cannot be read.
        if ((Statement->OpCode != 0x0F && Statement->OpCode != 0x06) ||
            EFI_ERROR(GetStatementState(Statement, &State)) || State.Suppressed || State.Grayed) {
          continue;
        }
        // A check box without a valid answer is not required to be clickable.
        if (Statement->OpCode == 0x06 && !CheckBoxAnswer(reinterpret_cast<CheckBoxStatement *>(Statement)).Valid()) {
          continue;
        }
        // The point is 2 rows and 2 columns inside the statement's top left corner. The low byte
        // holds the pick flags. The rest of the value is masked off here.
        UINT32 Value = Qz::Browser::ValueAt(Each.PickImage, Statement->Row + 2, 2);
        EXPECT_EQ(Value & 0xFF, PickStatement | PickClick | PickHover) << "statement " << Index;
      }
    }

    std::string Prefix = std::string("Setup") + Test.Name;
    // Test is a reference into Cases, so the difference is its index: 2 for "Advanced". A loop
    // over copies would break this.
    UINTN       Tab    = &Test - Cases;
    ASSERT_EQ(RenderTabStrip(Screen->TabWidgets[Tab].FormSet, nullptr), EFI_SUCCESS);
    // A first form with an empty image has nothing to show and gets no picture.
    if (FormRecord *Shown = &Forms[0]; Shown->FormImage.Height != 0) {
      FormView View = FormViewOf(Shown);
      ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
      Shoot(Screen->Screen, Prefix + "First");
    }
    if (FormRecord *Boxes = FormWith(0x06); Boxes != nullptr) {
      FormView View = FormViewOf(Boxes);
      ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
      Shoot(Screen->Screen, Prefix + "CheckBoxes");
    }
  }
}

TEST_F(SetupForms, EveryKindOfSimpleStatementInEveryState) {
  using IfrTest::Ifr;
  mFont = {const_cast<UINT8 *>(mGlyphList), &mGlyphHeader};
  UseGlyphFont(&mFont);
  Build({u"Main", u"Security", u"Advanced", u"UEFI Drivers"});
  String(1, u"System Information");
  String(2, u"BIOS Revision");
  String(3, u"F.21");
  String(4, u"Boot Options");
  String(5, u"Choose the order in which the notebook looks for a system to start.");
  String(10, u"Wake on LAN");
  String(11, u"Lets the network wake the notebook from sleep.");
  String(12, u"Fast Boot");
  String(13, u"Disabled");
  String(14, u"Enabled");
  String(15, u"Enabled with Network Boot");
  // Byte 0 is an answer that is off, byte 1 one that is on, and bytes 2 and 3 are the 16-bit
  // number 45. Several questions share a byte, so the one-of at offset 1 shows "Enabled", its
  // option with value 1.
  Store    = ModelTest::AddNode({0, 1, 45, 0}, {StoreId});
  // Builds a reference by hand: prompt, help, question id, varstore 0 for no storage, offset, the
  // question flags and last the target, form 2.
  auto Ref = [](Ifr &Out, UINT16 Prompt, UINT16 Help) {
    IfrTest::Bytes Body;
    for (UINT16 Value : {Prompt, Help, UINT16{0x60}, UINT16{0}, UINT16{0xFFFF}}) {
      IfrTest::Put16(Body, Value);
    }
    Body.push_back(0);
    IfrTest::Put16(Body, 2);
    Out.Op(0x0F, false, Body);
  };
  Ifr Body;
  Body.Subtitle(1).End();
  // The body is prompt 2, no help and second text 3, which gives a row with "BIOS Revision" and
  // "F.21".
  Body.Op(0x03, false, {2, 0, 0, 0, 3, 0});
  Ref(Body, 4, 5);
  Ref(Body, 4, 5);
  Ref(Body, 4, 5);
  // The offsets alternate between 0 and 1, so the four boxes are off, on, off and on. The two
  // drawn specially below thus show one of each.
  Body.Question(0x06, 0x30, StoreId, 0, {0}, true).End();
  Body.Question(0x06, 0x31, StoreId, 1, {0}, true).End();
  Body.Question(0x06, 0x32, StoreId, 0, {0}, true).End();
  Body.Question(0x06, 0x33, StoreId, 1, {0}, true).End();
  // The last bytes are the flags for a 16-bit value, the minimum 0, the maximum 100 and the step
  // 5, each number low byte first.
  Body.Question(0x07, 0x35, StoreId, 2, {1, 0, 0, 100, 0, 5, 0}, true).End();
  Body.OneOf(0x36, StoreId, 1).Option(13, 0).Option(14, 1).Option(15, 2).End();
  // Question 0x31 reads byte 1 of the store, which is 1, so the condition holds and the box inside
  // it is drawn grayed.
  Body.GrayOutIf().EqIdVal(0x31, 1);
  Body.Question(0x06, 0x34, StoreId, 1, {0}, true).End();
  Body.End();
  Load(Body);
  // The list lives on this function's stack, so FormSet.Forms is set back to null before the test
  // ends.
  FormRecord *List[] = {&Form};
  FormSet.Forms      = List;
  FormSet.FormCount  = 1;
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);

  // Show the second and third references and check boxes selected and under the pointer.
  auto Refs  = Of(0x0F);
  auto Boxes = Of(0x06);
  // No input loop runs here, so the states are drawn by hand: the handler renders the statement's
  // own picture, which is then copied over its row in the form image. True stands for selected,
  // false for under the pointer.
  for (auto [Statement, Selected] :
       {std::pair{Refs[1], true}, std::pair{Refs[2], false}, std::pair{Boxes[2], true}, std::pair{Boxes[3], false}}) {
    QuestionOps *Ops = OpsOf(Statement);
    ASSERT_EQ((Selected ? Ops->RenderSelected : Ops->RenderHighlighted)(Statement), EFI_SUCCESS);
    BltImage(&Form.FormImage, Selected ? &Statement->Images.Selected : &Statement->Images.Highlighted, Statement->Row,
             0);
  }
  ASSERT_EQ(RenderTabStrip(Screen->TabWidgets[0].FormSet, nullptr), EFI_SUCCESS);
  FormView View = FormViewOf(&Form);
  ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
  // Nothing of the form spills out of the client area.
  for (UINT32 Y = ClientRect.Y; Y < ClientRect.Y + ClientRect.Height; ++Y) {
    // Looks at the column just left of the client area, which must keep its white fill on each
    // row.
    ASSERT_EQ(Qz::Browser::ValueAt(Screen->Screen, Y, ClientRect.X - 1), 0xFFFFFFFFU) << Y;
  }
  Shoot(Screen->Screen, "SimpleStatements");
  FormSet.Forms = nullptr;
}

namespace {
// The key hook has no parameter for a context, so the fixture is passed through this pointer. It
// must be set before an editor is activated with one of the hooks below.
SetupForms *gShooting = nullptr;
// The editor asks for a key once it has drawn itself, so the picture shows the open list. Enter
// then closes it.
EFI_STATUS  ShootAndEnter(EFI_INPUT_KEY *Key) {
   gShooting->Shoot(gScreen->Screen, "OptionListOpen");
   *Key = KeyEnter;
   return EFI_SUCCESS;
}
} // namespace

TEST_F(SetupForms, AnOpenOptionListStaysOnTheScreen) {
  mFont = {const_cast<UINT8 *>(mGlyphList), &mGlyphHeader};
  UseGlyphFont(&mFont);
  Build({u"Main", u"Security", u"Advanced", u"UEFI Drivers"});
  String(10, u"Boot Mode");
  String(11, u"How the notebook starts.");
  for (EFI_STRING_ID Id = 40; Id < 54; ++Id) {
    // Ids 40 to 53 become "Choice A" to "Choice N". The stored value 3 selects id 43, "Choice D".
    String(Id, u"Choice " + std::u16string(1, static_cast<char16_t>(u'A' + Id - 40)));
  }
  Store = ModelTest::AddNode({3}, {StoreId});
  IfrTest::Ifr Body;
  // The eleven subtitles push the question down the form, which leaves less room below it for a
  // list of fourteen choices.
  for (int Index = 0; Index < 11; ++Index) {
    Body.Subtitle(11).End();
  }
  Body.OneOf(0x70, StoreId, 0);
  for (UINT8 Index = 0; Index < 14; ++Index) {
    Body.Option(static_cast<UINT16>(40 + Index), Index);
  }
  Body.End();
  Load(Body);
  FormRecord *List[] = {&Form};
  FormSet.Forms      = List;
  FormSet.FormCount  = 1;
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  ASSERT_EQ(RenderTabStrip(Screen->TabWidgets[0].FormSet, nullptr), EFI_SUCCESS);
  FormView View = FormViewOf(&Form);
  ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
  StatementRecord *OneOf = Of(0x05).at(0);
  gShooting              = this;
  gReadEditorKey         = ShootAndEnter;
  ASSERT_EQ(OpsOf(OneOf)->Activate(OneOf), EFI_SUCCESS);
  gShooting     = nullptr;
  FormSet.Forms = nullptr;
  // Enter on the choice that was already set still calls the driver once.
  EXPECT_EQ(Driver.Callbacks, 1);
}

namespace {
// Like ShootAndEnter: the picture is taken while the editor is on the screen, and Enter then
// closes it.
EFI_STATUS ShootNumericAndEnter(EFI_INPUT_KEY *Key) {
  gShooting->Shoot(gScreen->Screen, "NumericEditor");
  *Key = KeyEnter;
  return EFI_SUCCESS;
}
} // namespace

TEST_F(SetupForms, TheNumericEditorDimsTheScreenAndRestoresIt) {
  mFont = {const_cast<UINT8 *>(mGlyphList), &mGlyphHeader};
  UseGlyphFont(&mFont);
  Build({u"Main", u"Security", u"Advanced", u"UEFI Drivers"});
  String(10, u"Power-On Delay (seconds)");
  String(11, u"General");
  Store = ModelTest::AddNode({12, 0}, {StoreId});
  IfrTest::Ifr Body;
  Body.Subtitle(11).End();
  Body.Question(0x07, 0x35, StoreId, 0, {1, 0, 0, 100, 0, 5, 0}, true).End();
  Load(Body);
  FormRecord *List[] = {&Form};
  FormSet.Forms      = List;
  FormSet.FormCount  = 1;
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  ASSERT_EQ(RenderTabStrip(Screen->TabWidgets[0].FormSet, nullptr), EFI_SUCCESS);
  FormView View = FormViewOf(&Form);
  ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
  // One pixel, at row 700 and column 10, stands for the whole screen. It is read before the editor
  // opens and compared after it has closed.
  UINT32 Corner            = Qz::Browser::ValueAt(Screen->Screen, 700, 10);
  gShooting                = this;
  gReadEditorKey           = ShootNumericAndEnter;
  StatementRecord *Numeric = Of(0x07).at(0);
  ASSERT_EQ(OpsOf(Numeric)->Activate(Numeric), EFI_SUCCESS);
  gShooting = nullptr;
  EXPECT_EQ(Qz::Browser::ValueAt(Screen->Screen, 700, 10), Corner) << "the screen comes back";
  FormSet.Forms = nullptr;
}

namespace {
/// The names of the screenshots to take, one at each read of an editor's key, before the scripted key is read.
std::vector<std::string> gShots;
// Each read uses up one name, and an empty name takes no picture. With the names "DateEditor", ""
// and "DateEditorYear" and the keys Up, Left and Esc, the pictures show the editor as opened and
// after both steps, just before Esc. Once the names run out, only the keys are read.
EFI_STATUS               ShootThenReadKey(EFI_INPUT_KEY *Key) {
                if (!gShots.empty()) {
                  if (!gShots.front().empty()) {
                    gShooting->Shoot(gScreen->Screen, gShots.front());
    }
                  gShots.erase(gShots.begin());
  }
                return ReadScriptedKey(Key);
}
/// The text console's picture as text, when screenshots are asked for.
void ShootMirror(const std::string &Name) {
  // Depends on the same variable as Shoot, but writes one line of text for each row of the
  // console.
  const char *Folder = std::getenv("QZ_SCREENSHOT_DIR");
  if (Folder == nullptr) {
    return;
  }
  std::ofstream Out(std::string(Folder) + "/" + Name + ".txt");
  for (UINT32 Row = 0; Row < TextRows; ++Row) {
    Out << MirrorRow(Row) << "\n";
  }
}
// The counterpart of ShootThenReadKey for the text console, with the same rules for the names.
EFI_STATUS ShootMirrorThenReadKey(EFI_INPUT_KEY *Key) {
  if (!gShots.empty()) {
    if (!gShots.front().empty()) {
      ShootMirror(gShots.front());
    }
    gShots.erase(gShots.begin());
  }
  return ReadScriptedKey(Key);
}
} // namespace

TEST_F(SetupForms, TheDateTimeAndListEditorsOnTheScreen) {
  mFont = {const_cast<UINT8 *>(mGlyphList), &mGlyphHeader};
  UseGlyphFont(&mFont);
  BrowserStrings Strings;
  String(60, u"Up and Down change the value, + and - as well. Enter keeps it, Esc puts it back.");
  String(61, u"Up and Down choose an entry; Enter picks it up to move it. F5 asks about the entry.");
  String(62, u"Up and Down move the entry; Enter sets it down, Esc puts it back.");
  String(63, u"Left, Right and Tab choose the field; Up and Down change it.");
  String(64, u"Enter keeps the date or time, Esc leaves it as it was.");
  String(65, u"+ and - move the entry under the cursor; Enter keeps the order, Esc puts it back.");
  // The second number of each pair is one of the ids given above.
  Strings.Install(Hii, {{38, 60}, {40, 61}, {46, 62}, {60, 63}, {62, 64}, {42, 65}});
  Build({u"Main", u"Security", u"Advanced", u"UEFI Drivers"});
  String(10, u"System Date");
  String(12, u"System Time");
  String(13, u"General");
  String(14, u"Boot Order");
  String(15, u"Power-On Delay (seconds)");
  String(31, u"USB Storage");
  String(32, u"Network (IPv4)");
  String(33, u"Internal Disk");
  // 2021-03-14, 09:26:53, then the list's order and the number.
  Store = ModelTest::AddNode({0xE5, 0x07, 3, 14, 9, 26, 53, 1, 2, 3, 30, 0}, {StoreId});
  IfrTest::Ifr Body;
  Body.Subtitle(13).End();
  Body.Question(0x1A, 0x40, StoreId, 0, {0}, true).End();
  IfrTest::Bytes Time;
  // Written out by hand because Question takes no prompt, and this row needs string 12 so as not
  // to repeat the date's. The values are prompt, help, question id, varstore and offset.
  for (UINT16 Value : {UINT16{12}, UINT16{11}, UINT16{0x41}, StoreId, UINT16{4}}) {
    IfrTest::Put16(Time, Value);
  }
  Time.push_back(0);
  Time.push_back(0);
  Body.Op(0x1B, true, Time).End();
  Body.Question(0x07, 0x35, StoreId, 10, {1, 0, 0, 100, 0, 5, 0}, true).End();
  IfrTest::Bytes List;
  for (UINT16 Value : {UINT16{14}, UINT16{11}, UINT16{0x42}, StoreId, UINT16{7}}) {
    IfrTest::Put16(List, Value);
  }
  // After the question's flags come the number of entries, 3, and the list's own flags.
  List.push_back(0);
  List.push_back(3);
  List.push_back(0);
  Body.Op(0x23, true, List);
  // Each option is a string id, flags, the type for a one-byte value and the value. The values 1,
  // 2 and 3 are those stored at offset 7, in that order.
  Body.Op(0x09, false, {31, 0, 0, 0, 1}).Op(0x09, false, {32, 0, 0, 0, 2}).Op(0x09, false, {33, 0, 0, 0, 3});
  Body.End();
  Load(Body);
  FormRecord *Forms[] = {&Form};
  FormSet.Forms       = Forms;
  FormSet.FormCount   = 1;
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  ASSERT_EQ(RenderTabStrip(Screen->TabWidgets[0].FormSet, nullptr), EFI_SUCCESS);
  StatementRecord *Date = Of(0x1A).at(0);
  ASSERT_EQ(OpsOf(Date)->RenderSelected(Date), EFI_SUCCESS);
  BltImage(&Form.FormImage, &Date->Images.Selected, Date->Row, 0);
  FormView View = FormViewOf(&Form);
  ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
  Shoot(Screen->Screen, "DateTimeForm");

  gShooting      = this;
  gReadEditorKey = ShootThenReadKey;
  struct Edit {
    UINT8                      Code;
    std::vector<std::string>   Shots;
    std::vector<EFI_INPUT_KEY> Keys;
  } Edits[] = {
      {0x1A, {"DateEditor", "", "DateEditorYear"}, {KeyUp, {SCAN_LEFT, 0}, KeyEsc}},
      {0x1B, {"TimeEditor"}, {KeyEsc}},
      {0x07, {"NumericEditorHelp"}, {KeyEsc}},
      {0x23, {"OrderedListBrowsing", "", "OrderedListMoving"}, {KeyDown, KeyEnter, KeyEsc, KeyEsc}},
  };
  // The key scripts all end in Esc, so the answers are meant to stay as they were for the text
  // console below. In the list, the first Esc sets the lifted entry back and the second leaves the
  // editor. Keys left over would mean that an editor closed too early.
  for (const Edit &Each : Edits) {
    StatementRecord *Statement = Of(Each.Code).at(0);
    gShots                     = Each.Shots;
    gKeys                      = Each.Keys;
    OpsOf(Statement)->Activate(Statement);
    EXPECT_TRUE(gKeys.empty());
  }
  // The same form on the text console, and the ordered list's editor there.
  gBrowserTextMode = TRUE;
  // The mirror is set up and the form laid out again after the switch of mode, since the earlier
  // layout was made for graphics.
  InitialiseTextMirror(&Screen->Mirror);
  ASSERT_EQ(FormLayout(&Form), EFI_SUCCESS);
  View = FormViewOf(&Form);
  ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
  ShootMirror("DateTimeFormText");
  gReadEditorKey             = ShootMirrorThenReadKey;
  StatementRecord *Statement = Of(0x23).at(0);
  // The empty name lets the first read pass, so the picture is taken after Down has moved the
  // cursor. Date and time are left out here, as the text console does not edit them.
  gShots                     = {"", "OrderedListText"};
  gKeys                      = {KeyDown, KeyEsc};
  OpsOf(Statement)->Activate(Statement);
  Statement = Of(0x07).at(0);
  gShots    = {"NumericEditorText"};
  gKeys     = {KeyEsc};
  OpsOf(Statement)->Activate(Statement);
  gShooting     = nullptr;
  FormSet.Forms = nullptr;
}

// The driver's message box and text input box, and the editors of the tag and factory-data fields: what the
// user sees, what lands in the browser's buffer, and the feature-byte check.
#include "SetupServiceFakes.h"

extern "C" {
#include <Guid/FactoryDataVariable.h>
#include <Guid/GlobalVariable.h>
#include <Guid/SetupVariable.h>
#include <Guid/SetupVariables.h>
}

using namespace Qz::Host;

namespace {

std::vector<UINT8> Utf16Bytes(const std::u16string &Text, size_t Size, size_t At = 0) {
  std::vector<UINT8> Bytes(Size, 0);
  std::memcpy(Bytes.data() + At * 2, Text.data(), std::min(Size - At * 2, Text.size() * 2));
  return Bytes;
}

/// The CHAR16 field of Width characters at character Offset of the browser's buffer, up to its first NUL.
std::u16string FieldOf(const std::u16string &Variable, size_t Offset, size_t Width) {
  auto           Bytes = *Hii::BrowserData(Variable);
  std::u16string Text;
  for (size_t Index = 0; Index < Width; Index++) {
    char16_t C = static_cast<char16_t>(Bytes[(Offset + Index) * 2] | (Bytes[(Offset + Index) * 2 + 1] << 8));
    if (C == 0) {
      break;
    }
    Text += C;
  }
  return Text;
}

class Editors : public Fakes::Services {
protected:
  void SetUp() override {
    Services::SetUp();
    ResetTags();
  }
  void ResetTags() {
    std::vector<UINT8> Tags  = Utf16Bytes(u"ASSET-1", sizeof(QZ_TAGS));
    auto               Owner = Utf16Bytes(u"Old owner", sizeof(QZ_TAGS), 81);
    std::copy(Owner.begin() + 162, Owner.end(), Tags.begin() + 162);
    Hii::SetBrowserData(u"QZ_TAGS", Tags);
  }
  void Type(const std::u16string &Text) { InputAnswers.push_back({EFI_SUCCESS, Text}); }
};

TEST_F(Editors, OwnershipTagIsTypedIntoItsOwnField) {
  Type(u"ABC");
  ASSERT_EQ(EditSystemIdTag(0x2005), EFI_SUCCESS);

  auto Bytes = *Hii::BrowserData(u"QZ_TAGS");
  ASSERT_EQ(Bytes.size(), sizeof(QZ_TAGS));
  EXPECT_EQ(Bytes[162], 'A');
  EXPECT_EQ(Bytes[164], 'B');
  EXPECT_EQ(Bytes[166], 'C');
  EXPECT_EQ(FieldOf(u"QZ_TAGS", 81, 81), u"ABC") << "the old text is gone, not overwritten in part";
  EXPECT_EQ(FieldOf(u"QZ_TAGS", 0, 81), u"ASSET-1");

  ASSERT_EQ(InputBoxes.size(), 1u);
  const auto &Box = InputBoxes[0];
  EXPECT_EQ(Box.Title, "");
  EXPECT_EQ(Box.MaxLength, 80);
  EXPECT_EQ(Box.Lines,
            (std::vector<std::string>{"Ownership Tag", "", "Current Setting: Old owner", "",
                                      "Press the space key followed by the enter key to clear current setting"}));
  EXPECT_EQ(Box.Dimmed, (std::vector<bool>{false, false, false, false, true}));
}

TEST_F(Editors, EmptyEnterKeepsOneSpaceClearsEscCancels) {
  struct Case {
    Fakes::Answer  Given;
    EFI_STATUS     Result;
    std::u16string Asset;
  } Cases[] = {
      {{EFI_SUCCESS, u""}, EFI_SUCCESS, u"ASSET-1"},
      {{EFI_SUCCESS, u" "}, EFI_SUCCESS, u""},
      {{EFI_ABORTED, std::nullopt}, EFI_ABORTED, u"ASSET-1"},
      {{EFI_SUCCESS, std::nullopt, 5}, EFI_OUT_OF_RESOURCES, u"ASSET-1"}, // a length but no text
      {{EFI_SUCCESS, std::u16string(100, u'x')}, EFI_SUCCESS, std::u16string(80, u'x')},
  };
  for (const Case &Each : Cases) {
    ResetTags();
    InputAnswers.push_back(Each.Given);
    EXPECT_EQ(EditSystemIdTag(0x2000), Each.Result);
    EXPECT_EQ(FieldOf(u"QZ_TAGS", 0, 81), Each.Asset);
    EXPECT_EQ(FieldOf(u"QZ_TAGS", 81, 81), u"Old owner") << "the neighbouring field stays";
  }
}

TEST_F(Editors, CurrentSettingOfFullBlankAndLongFields) {
  // An asset number that fills its field shows only what could have been typed; blanks show nothing.
  std::vector<UINT8> Tags = Utf16Bytes(std::u16string(81, u'N') + u"Owner", sizeof(QZ_TAGS));
  Hii::SetBrowserData(u"QZ_TAGS", Tags);
  EditSystemIdTag(0x2000);
  EXPECT_EQ(InputBoxes.back().Lines[2], "Current Setting:") << "a long line: the label alone";
  EXPECT_EQ(InputBoxes.back().Lines[3], " " + std::string(80, 'N'));

  Hii::SetBrowserData(u"QZ_MUD", Utf16Bytes(u"    ", 390));
  EditMachineUniqueData(0x100A);
  EXPECT_EQ(InputBoxes.back().Lines[2], "Current Setting: ");

  Hii::SetBrowserData(u"FactoryConfig", Utf16Bytes(std::u16string(200, u'F'), 500));
  EditFeatureByte();
  const auto &Box = InputBoxes.back();
  EXPECT_EQ(Box.Lines, (std::vector<std::string>{"Feature Byte", "", "Current Setting:", " " + std::string(67, 'F'),
                                                 " " + std::string(67, 'F'), " " + std::string(66, 'F'), "", ""}))
      << "no hint for the feature byte";
  EXPECT_EQ(Box.MaxLength, 249);
}

TEST_F(Editors, LabelAndTranslationsOfAnyLength) {
  // A translation of the label far longer than English, on the shortest field.
  Hii::AddString(SetupStrings, "de-DE", STR_CURRENT_SETTING, u"Die gegenwärtig gespeicherte Einstellung:");
  Variables::Set(u"PlatformLang", gEfiGlobalVariableGuid, {'d', 'e', '-', 'D', 'E', 0});
  Hii::SetBrowserData(u"QZ_MUD", Utf16Bytes(u"CT-123456789012", 390, 131));
  EXPECT_EQ(EditMachineUniqueData(0x100D), EFI_ABORTED);
  EXPECT_EQ(InputBoxes.back().Lines[2], "Die gegenwärtig gespeicherte Einstellung: CT-12345678901");
  EXPECT_EQ(InputBoxes.back().Lines[0], "CT-Nummer der Systemplatine");
  EXPECT_EQ(InputBoxes.back().MaxLength, 14);
}

TEST_F(Editors, MachineUniqueDataFieldsAndRefusals) {
  Hii::SetBrowserData(u"QZ_MUD", std::vector<UINT8>(390, 0));
  Type(u"My Notebook");
  EXPECT_EQ(EditMachineUniqueData(0x100E), EFI_SUCCESS);
  EXPECT_EQ(FieldOf(u"QZ_MUD", 146, 41), u"My Notebook");
  EXPECT_EQ(InputBoxes.back().Lines[0], "Product Name");
  EXPECT_EQ(EditMachineUniqueData(0x100F), EFI_INVALID_PARAMETER);
  EXPECT_EQ(EditBuildId(), EFI_NOT_FOUND) << "no browser buffer";

  RemoveDialog();
  Type(u"Lost");
  EXPECT_EQ(EditMachineUniqueData(0x100A), EFI_NOT_FOUND);
  EXPECT_EQ(FieldOf(u"QZ_MUD", 0, 33), u"");
}

TEST_F(Editors, FeatureByteIsCheckedAtOnceAndStoredOnlyBySaving) {
  Hii::SetBrowserData(u"FactoryConfig", Utf16Bytes(u"OLD", 500));
  Type(u"!refused");
  EXPECT_EQ(EditFeatureByte(), EFI_CRC_ERROR);
  EXPECT_EQ(FieldOf(u"FactoryConfig", 0, 250), u"OLD");
  ASSERT_EQ(MessageBoxes.size(), 1u);
  EXPECT_EQ(MessageBoxes[0].Title, "Feature Byte");
  EXPECT_EQ(MessageBoxes[0].Lines, (std::vector<std::string>{"Invalid Feature Byte - CRC failed"}));
  EXPECT_EQ(MessageBoxes[0].Buttons, (std::vector<std::string>{"OK"}));

  Type(u"GOOD");
  EXPECT_EQ(EditFeatureByte(), EFI_SUCCESS);
  EXPECT_EQ(FieldOf(u"FactoryConfig", 0, 250), u"GOOD");
  EXPECT_EQ(SmmCommands, (std::vector<UINT8>{0, 0})) << "only checks: the store comes with the save";
  EXPECT_EQ(SmmTexts, (std::vector<std::string>{"!refused", "GOOD"}));
  EXPECT_TRUE(RegionAllFree());

  // A stored text that fills the whole variable still reaches the check terminated.
  Hii::SetBrowserData(u"FactoryConfig", Utf16Bytes(std::u16string(250, u'Z'), 500));
  Type(u"");
  EXPECT_EQ(EditFeatureByte(), EFI_SUCCESS);
  EXPECT_EQ(SmmTexts.back(), std::string(250, 'Z'));
}

TEST_F(Editors, MessageBoxesAndTheirParts) {
  EXPECT_EQ(ShowSetupMessageBox(STR_FEATURE_BYTE, FALSE, 0, STR_OK, {}), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(MessageBoxes.empty());

  // A missing line string ends the lines; a missing button string shows no box.
  EXPECT_EQ(
      ShowSetupMessageBox(STR_JUMPER_ERROR_TITLE, FALSE, 0, STR_CONFIRM, {STR_JUMPER_REMOVED, 999, STR_JUMPER_REPLACE}),
      EFI_SUCCESS);
  EXPECT_EQ(MessageBoxes.back().Lines, (std::vector<std::string>{"  Clear Password Jumper has been removed."}));
  EXPECT_EQ(ShowSetupMessageBox(STR_FEATURE_BYTE, FALSE, 0, 999, {STR_OK}), EFI_NOT_FOUND);
  EXPECT_EQ(MessageBoxes.size(), 1u);

  UINT64 Value = 0;
  EXPECT_EQ(ShowSetupMessageBoxEx(STR_FEATURE_BYTE, 0, 2, &Value, FALSE, 0, {STR_INVALID_FEATURE_BYTE, STR_OK, STR_OK}),
            EFI_OUT_OF_RESOURCES)
      << "the box has room for one button";
  EXPECT_EQ(ShowSetupMessageBoxEx(STR_FEATURE_BYTE, 0, 1, &Value, FALSE, 0, {STR_INVALID_FEATURE_BYTE, STR_CONFIRM}),
            EFI_SUCCESS);
  EXPECT_EQ(MessageBoxes.back().Buttons, (std::vector<std::string>{"Confirm"}));

  CHAR16 *Lines[MaxMessageLines + 1] = {};
  UINTN   Count                      = 0;
  for (int Index = 0; Index < 10; Index++) {
    EXPECT_EQ(AddMessageLine(Lines, &Count, STR_OK), EFI_SUCCESS);
  }
  EXPECT_EQ(AddMessageLine(Lines, &Count, STR_OK), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Count, 10u);
  for (UINTN Index = 0; Index < Count; Index++) {
    FreePool(Lines[Index]);
  }
  Count = 0;
  EXPECT_EQ(AddMessageLine(Lines, &Count, 999), EFI_NOT_FOUND);
  EXPECT_EQ(AddMessageLine(nullptr, &Count, STR_OK), EFI_INVALID_PARAMETER);

  RemoveDialog();
  EXPECT_EQ(ShowSetupMessageBox(STR_FEATURE_BYTE, FALSE, 0, STR_OK, {STR_OK}), EFI_NOT_FOUND);
}

} // namespace

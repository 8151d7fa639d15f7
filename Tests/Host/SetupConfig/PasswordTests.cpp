// The password flows: creating, changing and clearing a password, the administrator check, the jumper check and
// the commit. Every password buffer the prompt hands out must be wiped before it is freed (the fixture checks
// each one), and no password may reach the debug log.
#include "SetupServiceFakes.h"

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Guid/SetupVariable.h>
#include <Guid/SetupVariables.h>
}

using namespace Qz::Host;

namespace {

class PasswordFlows : public Fakes::Services {
protected:
  void SetUp() override {
    Services::SetUp();
    gPasswordChangedFlag = FALSE;
    std::vector<UINT8> Options(sizeof(QZ_SECURITY_OPTIONS), 0);
    Options[0] = 8; // minimum length
    Variables::Set(u"QZ_SecurityOptions", gSetupVariableGuid, Options);
  }
  void TearDown() override {
    EXPECT_EQ(DebugLog().find("secret"), std::string::npos) << "a password reached the log";
    gPasswordChangedFlag = FALSE;
    Services::TearDown();
  }
  void Enter(std::initializer_list<std::optional<std::u16string>> Texts) {
    for (const auto &Text : Texts) {
      Entries.push_back({EFI_SUCCESS, Text});
    }
  }
  std::vector<std::string> BoxLines() {
    std::vector<std::string> All;
    for (const auto &Box : MessageBoxes) {
      All.insert(All.end(), Box.Lines.begin(), Box.Lines.end());
    }
    return All;
  }
};

TEST_F(PasswordFlows, CreateRefusesMismatchesAndEmptyEntries) {
  struct Case {
    std::optional<std::u16string> First, Second;
    const char                   *Message;
  } Cases[] = {
      {u"secret-1", u"secret-2", "Passwords are not the same, Please try again"},
      {std::nullopt, std::nullopt, "Passwords must contain characters.  Please try again."},
      {u"secret-1", u"", "Passwords must contain characters.  Please try again."},
  };
  for (const Case &Each : Cases) {
    MessageBoxes.clear();
    Enter({Each.First, Each.Second});
    EXPECT_EQ(CreateSetupPassword(u"AdminPW"_s), EFI_INVALID_PARAMETER);
    ASSERT_EQ(MessageBoxes.size(), 1u);
    EXPECT_EQ(MessageBoxes[0].Title, "BIOS Administrator Password");
    EXPECT_EQ(MessageBoxes[0].Lines, (std::vector<std::string>{Each.Message}));
    EXPECT_EQ(MessageBoxes[0].Buttons, (std::vector<std::string>{"OK"}));
  }
  EXPECT_TRUE(ServiceCalls.empty());
  EXPECT_FALSE(gPasswordChangedFlag);
  EXPECT_EQ(Prompts[0], "BIOS Administrator Password|Enter BIOS Administrator Password");
  EXPECT_EQ(Prompts[1], "BIOS Administrator Password|Please re-enter your password to confirm");
  EXPECT_GE(Wiped, 4u);
}

TEST_F(PasswordFlows, APasswordAgainstThePolicyShowsThePolicy) {
  SetResult = EFI_SECURITY_VIOLATION;
  Enter({u"secret", u"secret"});
  EXPECT_EQ(CreateSetupPassword(u"PowerOnPW"_s), EFI_SECURITY_VIOLATION);
  ASSERT_EQ(PolicyBoxes.size(), 1u);
  EXPECT_EQ(PolicyBoxes[0].Title, "Password Policies");
  EXPECT_EQ(PolicyBoxes[0].Lines,
            (std::vector<std::string>{"Error : Doesn't meet the Password Policy requirements ",
                                      "Please select another password that meets all of the following criteria ",
                                      "Password Minimum Length  : 8 characters",
                                      "Spaces are NOT allowed.                  "}));
  EXPECT_EQ(PolicyBoxes[0].Buttons, (std::vector<std::string>{"OK"}));
  EXPECT_FALSE(gPasswordChangedFlag);
  EXPECT_TRUE(Notifications.empty());
  EXPECT_EQ(Prompts[0], "POST Power-On Password|Enter POST Power-On Password");

  // Every rule switched on, spaces allowed.
  std::vector<UINT8> Options(sizeof(QZ_SECURITY_OPTIONS), 1);
  Options[0] = 12;
  Options[1] = 0;
  Variables::Set(u"QZ_SecurityOptions", gSetupVariableGuid, Options);
  PASSWORD_DIALOG_PROTOCOL *Prompt = nullptr;
  gBS->LocateProtocol(&gPasswordDialogProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Prompt));
  ShowPasswordPolicyMessage(Prompt);
  ASSERT_EQ(PolicyBoxes.size(), 2u);
  EXPECT_EQ(PolicyBoxes[1].Lines.size(), 7u);
  EXPECT_EQ(PolicyBoxes[1].Lines[2], "Password Minimum Length  : 12 characters");
  EXPECT_EQ(PolicyBoxes[1].Lines[6],
            "At least one lower case character is required in Administrator and User passwords");
}

TEST_F(PasswordFlows, AGoodPasswordIsPendingUntilTheCommit) {
  Enter({u"secret", u"secret"});
  EXPECT_EQ(CreateSetupPassword(u"AdminPW"_s), EFI_SUCCESS);
  EXPECT_TRUE(gPasswordChangedFlag);
  EXPECT_EQ(ServiceCalls, (std::vector<std::string>{"Set:AdminPW:4294967295"}));
  EXPECT_EQ(Notifications, (std::vector<std::string>{"AdminPW:1"}));
  EXPECT_TRUE(MessageBoxes.empty());

  // Leaving without saving drops it; a commit that ends the machine-data state refreshes the browser's options.
  CommitPasswordChanges(FALSE);
  EXPECT_EQ(ServiceCalls.back(), "Commit:0");
  Hii::SetBrowserData(u"QZ_SecurityOptions", std::vector<UINT8>(sizeof(QZ_SECURITY_OPTIONS), 0xEE));
  PlatformState = 1;
  CommitPasswordChanges(TRUE);
  EXPECT_EQ(ServiceCalls.back(), "Commit:1");
  EXPECT_EQ((*Hii::BrowserData(u"QZ_SecurityOptions"))[0], 8);
  Hii::SetBrowserData(u"QZ_SecurityOptions", std::vector<UINT8>(sizeof(QZ_SECURITY_OPTIONS), 0xEE));
  CommitPasswordChanges(TRUE);
  EXPECT_EQ((*Hii::BrowserData(u"QZ_SecurityOptions"))[0], 0xEE) << "only when the state changes";

  // A password that exists already is not created again, and nobody is asked.
  Prompts.clear();
  EXPECT_EQ(CreateSetupPassword(u"AdminPW"_s), EFI_ALREADY_STARTED);
  EXPECT_TRUE(Prompts.empty());
}

TEST_F(PasswordFlows, CreateEndsOnEveryRefusalAndWipesWhatItRead) {
  Entries.push_back({EFI_SUCCESS, u"secret"});
  Entries.push_back({EFI_ABORTED, u"secret-half"});
  EXPECT_EQ(CreateSetupPassword(u"AdminPW"_s), EFI_ABORTED);
  EXPECT_EQ(Wiped, 2u);
  EXPECT_TRUE(MessageBoxes.empty());

  ReadyResult = EFI_ALREADY_STARTED;
  Enter({u"secret", u"secret"});
  EXPECT_EQ(CreateSetupPassword(u"AdminPW"_s), EFI_SUCCESS) << "a service already started can be used";
  ReadyResult = EFI_NOT_READY;
  EXPECT_EQ(CreateSetupPassword(u"PowerOnPW"_s), EFI_DEVICE_ERROR);

  ReadyResult          = EFI_SUCCESS;
  SetResult            = EFI_WRITE_PROTECTED;
  gPasswordChangedFlag = FALSE;
  Enter({u"secret", u"secret"});
  EXPECT_EQ(CreateSetupPassword(u"PowerOnPW"_s), EFI_WRITE_PROTECTED);
  EXPECT_FALSE(gPasswordChangedFlag);

  RemovePasswordPrompt();
  EXPECT_EQ(CreateSetupPassword(u"PowerOnPW"_s), EFI_NOT_FOUND);
}

TEST_F(PasswordFlows, ChangeClearAndRefusals) {
  struct Case {
    std::vector<std::optional<std::u16string>> Typed; // old, new, confirmation
    std::optional<EFI_STATUS>                  ChangeResult;
    EFI_STATUS                                 Result;
    bool                                       Pending;
    const char                                *Message; // "" for none
  } Cases[] = {
      {{u"wrong"}, {}, EFI_ACCESS_DENIED, false, "Invalid Password"},
      {{u"secret-old", std::nullopt, std::nullopt}, {}, EFI_SUCCESS, true, ""}, // removed
      {{u"secret-old", std::nullopt, u"secret-x"},
       {},
       EFI_INVALID_PARAMETER,
       false,
       "Passwords are not the same, Please try again"},
      {{u"secret-old", u"secret-new", u""},
       {},
       EFI_INVALID_PARAMETER,
       false,
       "Passwords are not the same, Please try again"},
      {{u"secret-old", u"secret-new", u"secret-new"}, EFI_ACCESS_DENIED, EFI_ACCESS_DENIED, false, "Invalid Password"},
      {{u"secret-old", u"secret-new", u"secret-new"}, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, false, ""},
      {{u"secret-old", u"secret-new", u"secret-new"}, {}, EFI_SUCCESS, true, ""},
  };
  for (const Case &Each : Cases) {
    Passwords[u"PowerOnPW"] = u"secret-old";
    gPasswordChangedFlag    = FALSE;
    MessageBoxes.clear();
    Notifications.clear();
    ChangeResult = Each.ChangeResult;
    Enter({});
    for (const auto &Text : Each.Typed) {
      Entries.push_back({EFI_SUCCESS, Text});
    }
    EXPECT_EQ(ChangeSetupPassword(u"PowerOnPW"_s), Each.Result) << Each.Message;
    EXPECT_EQ(gPasswordChangedFlag != FALSE, Each.Pending) << Each.Message;
    EXPECT_EQ(BoxLines(),
              std::string(Each.Message).empty() ? std::vector<std::string>{} : std::vector<std::string>{Each.Message});
    EXPECT_TRUE(Entries.empty());
    if (!MessageBoxes.empty()) {
      EXPECT_EQ(MessageBoxes[0].Title, "Change POST Power-On Password");
    }
  }
  EXPECT_EQ(Prompts[0], "Change POST Power-On Password|Please type in your old password");
  EXPECT_EQ(Prompts[2], "Change POST Power-On Password|Please type in your new password");
  EXPECT_EQ(Notifications, (std::vector<std::string>{})) << "a change sends no notification";
  EXPECT_EQ(Passwords[u"PowerOnPW"], u"secret-new");

  // The removal told its listener.
  Enter({u"secret-new", std::nullopt, std::nullopt});
  EXPECT_EQ(ChangeSetupPassword(u"PowerOnPW"_s), EFI_SUCCESS);
  EXPECT_EQ(Notifications, (std::vector<std::string>{"PowerOnPW:0"}));
  EXPECT_EQ(Passwords.count(u"PowerOnPW"), 0u);
  ClearResult             = FALSE;
  Passwords[u"PowerOnPW"] = u"secret";
  Enter({u"secret", std::nullopt, std::nullopt});
  gPasswordChangedFlag = FALSE;
  EXPECT_EQ(ChangeSetupPassword(u"PowerOnPW"_s), EFI_DEVICE_ERROR);
  EXPECT_FALSE(gPasswordChangedFlag);
}

TEST_F(PasswordFlows, AdministratorCheck) {
  // Without a password, or without the service, nobody is asked.
  EXPECT_TRUE(VerifyAdminPassword());
  Passwords[u"AdminPW"] = u"secret";
  Variables::Set(u"SmcInProgress", gSetupVariableGuid, {1});
  EXPECT_TRUE(VerifyAdminPassword());
  Variables::Set(u"SmcInProgress", gSetupVariableGuid, {0});
  EXPECT_TRUE(Prompts.empty());

  // The prompt is in the platform language, or in English when that language has no strings.
  Variables::Set(u"PlatformLang", gEfiGlobalVariableGuid, {'f', 'r', '-', 'F', 'R', 0});
  InstallBeep();
  Variables::Set(u"QZ_AudioAlert", gSetupVariableGuid, {1, 1});
  Enter({u"secret"});
  EXPECT_TRUE(VerifyAdminPassword());
  EXPECT_EQ(Prompts.back(), "BIOS Administrator Password|Enter BIOS Administrator Password");
  EXPECT_EQ(Beeps, (std::vector<std::string>{"long"}));

  Enter({u"wrong"});
  EXPECT_FALSE(VerifyAdminPassword());
  EXPECT_EQ(Beeps.back(), "short");
  ASSERT_EQ(MessageBoxes.size(), 1u);
  EXPECT_EQ(MessageBoxes[0].Title, "BIOS Administrator Password");
  EXPECT_EQ(MessageBoxes[0].Lines, (std::vector<std::string>{"Invalid Password"}));

  Entries.push_back({EFI_ABORTED, std::nullopt});
  EXPECT_FALSE(VerifyAdminPassword());
  EXPECT_EQ(MessageBoxes.size(), 1u) << "Esc shows nothing";
  Entries.push_back({EFI_DEVICE_ERROR, std::nullopt});
  EXPECT_FALSE(VerifyAdminPassword());
  EXPECT_EQ(MessageBoxes.size(), 2u);

  // A service that cannot tell, or a password nobody can be asked for, keeps the door shut.
  InfoResult = EFI_DEVICE_ERROR;
  EXPECT_FALSE(VerifyAdminPassword());
  InfoResult.reset();
  RemovePasswordPrompt();
  EXPECT_FALSE(VerifyAdminPassword());
  RemovePasswordService();
  EXPECT_TRUE(VerifyAdminPassword());
}

TEST_F(PasswordFlows, ClearPasswordJumper) {
  std::vector<UINT8> Options(sizeof(QZ_SECURITY_OPTIONS), 0);
  EXPECT_EQ(CheckClearPasswordJumper(), EFI_INVALID_PARAMETER) << "no browser buffer";
  Hii::SetBrowserData(u"QZ_SecurityOptions", Options);
  JumperRemoved = 1;
  EXPECT_EQ(CheckClearPasswordJumper(), EFI_SUCCESS) << "the jumper is not honoured";
  Options[OFFSET_OF(QZ_SECURITY_OPTIONS, HonorClearPasswordJumper)] = 1;
  Hii::SetBrowserData(u"QZ_SecurityOptions", Options);
  EXPECT_EQ(CheckClearPasswordJumper(), EFI_INVALID_PARAMETER);
  ASSERT_EQ(MessageBoxes.size(), 1u);
  EXPECT_EQ(MessageBoxes[0].Title, "Clear Password Jumper Error");
  EXPECT_EQ(MessageBoxes[0].Lines, (std::vector<std::string>{"  Clear Password Jumper has been removed.",
                                                             "     Replace jumper to set a password.", ""}));
  EXPECT_EQ(MessageBoxes[0].Buttons, (std::vector<std::string>{"Confirm"}));
  JumperRemoved = 0;
  EXPECT_EQ(CheckClearPasswordJumper(), EFI_SUCCESS);
}

TEST_F(PasswordFlows, SmcInProgress) {
  UINT8 Value = 7;
  EXPECT_EQ(GetSmcInProgress(&Value), EFI_NOT_FOUND);
  EXPECT_EQ(Value, 0);
  Variables::Set(u"SmcInProgress", gSetupVariableGuid, {3});
  EXPECT_EQ(GetSmcInProgress(&Value), EFI_SUCCESS);
  EXPECT_EQ(Value, 3);
  Variables::Set(u"SmcInProgress", gSetupVariableGuid, {1, 2});
  Value = 7;
  EXPECT_EQ(GetSmcInProgress(&Value), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Value, 7);
}

} // namespace

// Question callbacks: registration with the platform's dispatcher, dispatch by question id, and what each handler
// does to CMOS, the defaults service, the browser and the reset.
#include "SetupDriverFakes.h"

#include "../../../SetupConfig/Driver/SetupDriver.h"

extern "C" {
#include <Guid/SetupVariable.h>
#include <Library/CmosAccessLib.h>
#include <Protocol/BrowserSession.h>
}

#include <map>

using namespace Qz::Host;

namespace {

/// Thrown by the stand-in ResetSystem: a reset does not return.
struct ResetRequested {};

EFI_STATUS EFIAPI Handler1(SETUP_QUESTION_CONTEXT *) {
  return EFI_VOLUME_FULL;
}

/// A dispatcher that hands out every handler registered for an id, in order, then rewinds.
struct Dispatcher {
  std::multimap<UINT64, SETUP_QUESTION_HANDLER> Handlers;
  std::vector<UINT64>                           Registered;
  std::map<UINT64, size_t>                      Cursor;

  static inline Dispatcher *Current = nullptr;

  static EFI_STATUS EFIAPI Register(UINT64 Id, SETUP_QUESTION_HANDLER Handler) {
    Current->Registered.push_back(Id);
    Current->Handlers.emplace(Id, Handler);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Get(UINT64 Id, SETUP_QUESTION_HANDLER *Handler) {
    auto [First, Last] = Current->Handlers.equal_range(Id);
    size_t Count       = std::distance(First, Last);
    if (Count == 0) {
      return EFI_NOT_FOUND;
    }
    size_t &At = Current->Cursor[Id];
    std::advance(First, At);
    *Handler = First->second;
    if (++At < Count) {
      return EFI_VOLUME_FULL;
    }
    At = 0;
    return EFI_SUCCESS;
  }
  QUESTION_DISPATCH_PROTOCOL Protocol{Register, nullptr, Get};
};

struct Defaults {
  static inline std::vector<std::pair<int, SETUP_DEFAULTS_REQUEST>> Calls;
  static inline EFI_STATUS                                          SecurityResult = EFI_SUCCESS;
  static EFI_STATUS EFIAPI                                          Factory(SETUP_DEFAULTS_REQUEST *R) {
                                             Calls.push_back({0, *R});
                                             return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Custom(SETUP_DEFAULTS_REQUEST *R) {
    Calls.push_back({1, *R});
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Saved(SETUP_DEFAULTS_REQUEST *R) {
    Calls.push_back({2, *R});
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Security(SETUP_DEFAULTS_REQUEST *R) {
    Calls.push_back({3, *R});
    return SecurityResult;
  }
  SETUP_DEFAULTS_PROTOCOL Protocol{Factory, Custom, Saved, Security};
};

struct Confirm {
  static inline BOOLEAN  Answer = FALSE;
  static inline unsigned Asked  = 0;
  static BOOLEAN EFIAPI  Ask() {
     Asked++;
     return Answer;
  }
  BROWSER_CONFIRM_PROTOCOL Protocol{Ask, Ask};
};

class Questions : public ::testing::Test {
protected:
  void SetUp() override {
    SetupFakes::Reset();
    Dispatcher::Current         = &Dispatch;
    gQuestionDispatch           = nullptr;
    gQuestionHandlersRegistered = FALSE;
    Defaults::Calls.clear();
    Defaults::SecurityResult = EFI_SUCCESS;
    Confirm::Answer          = FALSE;
    Confirm::Asked           = 0;
    SavedReset               = gRT->ResetSystem;
    gRT->ResetSystem         = [](EFI_RESET_TYPE, EFI_STATUS, UINTN, VOID *) EFIAPI -> VOID { throw ResetRequested{}; };
  }
  void TearDown() override {
    gRT->ResetSystem            = SavedReset;
    gQuestionDispatch           = nullptr;
    gQuestionHandlersRegistered = FALSE;
    for (auto [Handle, Guid, Interface] : Installed) {
      Boot::Uninstall(Handle, *Guid, Interface);
    }
    Dispatcher::Current = nullptr;
  }
  void Install(const EFI_GUID &Guid, void *Interface) {
    Installed.push_back({Boot::Install(Guid, Interface), &Guid, Interface});
  }
  void InstallDispatcher() { Install(gQuestionDispatchProtocolGuid, &Dispatch.Protocol); }

  EFI_STATUS Ask(UINT16 Id) { return SetupCallback(nullptr, EFI_BROWSER_ACTION_CHANGING, Id, 0, nullptr, nullptr); }

  /// The handler registered for Id, called directly.
  static EFI_STATUS Call(UINT16 Id, const SETUP_QUESTION_CONTEXT *Context) {
    for (const SetupQuestionEntry &Entry : gSetupQuestionHandlers) {
      if (Entry.QuestionId == Id) {
        return Entry.Handler(const_cast<SETUP_QUESTION_CONTEXT *>(Context));
      }
    }
    ADD_FAILURE() << "no handler for " << Id;
    return EFI_ABORTED;
  }

  Dispatcher                                                    Dispatch;
  std::vector<std::tuple<EFI_HANDLE, const EFI_GUID *, void *>> Installed;
  EFI_RESET_SYSTEM                                              SavedReset = nullptr;
};

TEST_F(Questions, HandlersAreRegisteredOnceInTableOrder) {
  EXPECT_EQ(Ask(0x1234), EFI_NOT_FOUND) << "no dispatcher yet";
  InstallDispatcher();
  EXPECT_EQ(Ask(0x1234), EFI_SUCCESS) << "a question nobody registered";
  EXPECT_EQ(Ask(0x1234), EFI_SUCCESS);
  std::vector<UINT64> Expected = {0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x201C, 0x201D, 0x1006, 0x1007,
                                  0x2000, 0x2005, 0x2027, 0x2028, 0x2015, 0x2014, 0x3001, 0xF001, 0x3002,
                                  0x1008, 0x1009, 0x100A, 0x100B, 0x100C, 0x100D, 0x100E};
  EXPECT_EQ(Dispatch.Registered, Expected);
}

TEST_F(Questions, EveryHandlerOfAQuestionRunsAndTheLastResultCounts) {
  InstallDispatcher();
  Ask(0x1234); // registers the driver's handlers
  SetupFakes::Recorded().EditorResult = EFI_ABORTED;
  Dispatch.Handlers.emplace(0x1009, Handler1); // a second handler after the driver's
  EXPECT_EQ(Ask(0x1009), EFI_VOLUME_FULL);
  EXPECT_EQ(SetupFakes::Recorded().Editors, std::vector<UINT16>{0x1009});
  EXPECT_EQ(Ask(0x1009), EFI_VOLUME_FULL) << "the dispatcher's cursor rewinds";
}

TEST_F(Questions, TextModeDriverPageGetsNoCallbacks) {
  InstallDispatcher();
  Variables::Set(u"QZ_IsTextModeUefiDriver", gSetupVariableGuid, {1});
  EXPECT_EQ(Ask(0x1009), EFI_UNSUPPORTED);
  EXPECT_TRUE(SetupFakes::Recorded().Editors.empty());
}

TEST_F(Questions, EveryHandlerRefusesAMissingContextOrAForeignQuestion) {
  SETUP_QUESTION_CONTEXT Foreign{};
  Foreign.QuestionId = 0x7777;
  for (const SetupQuestionEntry &Entry : gSetupQuestionHandlers) {
    EXPECT_EQ(Entry.Handler(nullptr), EFI_INVALID_PARAMETER) << std::hex << Entry.QuestionId;
    EXPECT_EQ(Entry.Handler(&Foreign), EFI_INVALID_PARAMETER) << std::hex << Entry.QuestionId;
  }
  EXPECT_TRUE(SetupFakes::Recorded().Editors.empty());
  EXPECT_TRUE(Defaults::Calls.empty());
}

TEST_F(Questions, EditorsAndPasswordsGetTheirQuestion) {
  struct Case {
    UINT16      Id;
    const char *Expect;
  } Cases[] = {{0x2027, "Create:AdminPW"},
               {0x2028, "Create:PowerOnPW"},
               {0x2015, "Change:AdminPW"},
               {0x2014, "Change:PowerOnPW"}};
  for (const Case &C : Cases) {
    SETUP_QUESTION_CONTEXT Context{};
    Context.QuestionId = C.Id;
    EXPECT_EQ(Call(C.Id, &Context), EFI_SUCCESS);
    EXPECT_EQ(Narrow(Wide(SetupFakes::Recorded().Passwords.back())), C.Expect);
  }
  SetupFakes::Recorded().JumperResult = EFI_ACCESS_DENIED;
  SETUP_QUESTION_CONTEXT Context{};
  Context.QuestionId = 0x2027;
  EXPECT_EQ(Call(0x2027, &Context), EFI_INVALID_PARAMETER) << "the clear-password jumper refuses";

  for (UINT16 Id : {0x2000, 0x2005, 0x100A, 0x100E}) {
    Context.QuestionId = Id;
    EXPECT_EQ(Call(Id, &Context), EFI_SUCCESS);
  }
  EXPECT_EQ(SetupFakes::Recorded().Editors, (std::vector<UINT16>{0x2000, 0x2005, 0x100A, 0x100E}));
}

TEST_F(Questions, FastBootFollowsTheBrowsersAnswerInCmos) {
  Io::Cmos(0x72, CMOS_FAST_BOOT_FLAGS) = 0xA0;
  Io::Cmos(0x72, CMOS_CHECKSUM_HIGH)   = 0x12;
  Io::Cmos(0x72, CMOS_CHECKSUM_LOW)    = 0x34;
  SETUP_QUESTION_CONTEXT Context{};
  Context.QuestionId = 0x3002;
  EXPECT_EQ(Call(0x3002, &Context), EFI_NOT_FOUND) << "no open browser buffer";

  Hii::SetBrowserData(u"QZ_BootOptions", {1, 0, 1, 12, 0, 1});
  EXPECT_EQ(Call(0x3002, &Context), EFI_SUCCESS);
  EXPECT_EQ(Io::Cmos(0x72, CMOS_FAST_BOOT_FLAGS), 0xA1);
  EXPECT_EQ(Io::Cmos(0x72, CMOS_CHECKSUM_HIGH), 0x12);
  EXPECT_EQ(Io::Cmos(0x72, CMOS_CHECKSUM_LOW), 0x34);

  Context.QuestionId = 0x3001; // a new option-ROM policy turns fast boot off
  EXPECT_EQ(Call(0x3001, &Context), EFI_SUCCESS);
  EXPECT_EQ(Io::Cmos(0x72, CMOS_FAST_BOOT_FLAGS), 0xA0);
}

TEST_F(Questions, OptionRomManagementSetsTheHotKeyAndResets) {
  Confirm                Browser;
  SETUP_QUESTION_CONTEXT Context{};
  Context.QuestionId = 0xF001;
  EXPECT_EQ(Call(0xF001, &Context), EFI_SUCCESS) << "no browser to confirm";
  Install(gBrowserConfirmProtocolGuid, &Browser.Protocol);
  EXPECT_EQ(Call(0xF001, &Context), EFI_SUCCESS) << "the user stays";
  EXPECT_EQ(Io::Cmos(0x72, CMOS_HOT_KEY_SCAN_CODE), 0);

  Confirm::Answer                        = TRUE;
  Io::Cmos(0x72, CMOS_HOT_KEY_MODIFIERS) = 4;
  Io::Cmos(0x72, CMOS_HOT_KEY_CHARACTER) = 'x';
  EXPECT_THROW(Call(0xF001, &Context), ResetRequested);
  EXPECT_EQ(Io::Cmos(0x72, CMOS_HOT_KEY_MODIFIERS), 0);
  EXPECT_EQ(Io::Cmos(0x72, CMOS_HOT_KEY_SCAN_CODE), 13);
  EXPECT_EQ(Io::Cmos(0x72, CMOS_HOT_KEY_CHARACTER), 0);
}

TEST_F(Questions, SaveAndExitResetsOnlyWhenTheBrowserAgrees) {
  Confirm Browser;
  Install(gBrowserConfirmProtocolGuid, &Browser.Protocol);
  SETUP_QUESTION_CONTEXT Context{};
  Context.QuestionId = 0x1007;
  EXPECT_EQ(Call(0x1007, &Context), EFI_SUCCESS);
  EXPECT_EQ(Confirm::Asked, 1u);
  Confirm::Answer = TRUE;
  EXPECT_THROW(Call(0x1007, &Context), ResetRequested);
}

TEST_F(Questions, DefaultsRequestsAndResets) {
  SETUP_QUESTION_CONTEXT Context{};
  Context.QuestionId = 0x1004;
  EXPECT_THROW(Call(0x1004, &Context), ResetRequested) << "resets without the defaults service too";
  EXPECT_TRUE(Defaults::Calls.empty());

  Defaults Service;
  Install(gSetupDefaultsProtocolGuid, &Service.Protocol);
  EXPECT_THROW(Call(0x1004, &Context), ResetRequested);
  Context.QuestionId = 0x1005;
  EXPECT_THROW(Call(0x1005, &Context), ResetRequested);
  ASSERT_EQ(Defaults::Calls.size(), 2u);
  EXPECT_EQ(Defaults::Calls[0].first, 1);
  EXPECT_EQ(Defaults::Calls[1].first, 0);
  const SETUP_DEFAULTS_REQUEST &Request = Defaults::Calls[0].second;
  EXPECT_EQ(Request.Kind, 1);
  SETUP_DEFAULTS_REQUEST_DATA *Data = Request.Data;
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Data->Version, 4u);
  EXPECT_EQ(Data->Flags, 0u);

  Context.QuestionId = 0x1006; // ignore changes: pending passwords are dropped
  EXPECT_THROW(Call(0x1006, &Context), ResetRequested);
  EXPECT_EQ(SetupFakes::Recorded().Commits, std::vector<bool>{false});
}

TEST_F(Questions, SecurityDefaultsNeedTheAdministrator) {
  Defaults Service;
  Install(gSetupDefaultsProtocolGuid, &Service.Protocol);
  SETUP_QUESTION_CONTEXT Context{};
  Context.QuestionId = 0x201D;
  EXPECT_EQ(Call(0x201D, &Context), EFI_SUCCESS);
  EXPECT_TRUE(Defaults::Calls.empty()) << "restored with a wrong password";

  SetupFakes::Recorded().AdminPasswordVerified = true;
  Defaults::SecurityResult                     = EFI_DEVICE_ERROR;
  EXPECT_EQ(Call(0x201D, &Context), EFI_SUCCESS) << "a failed restore stays in setup";
  Defaults::SecurityResult = EFI_SUCCESS;
  Context.QuestionId       = 0x201C;
  EXPECT_THROW(Call(0x201C, &Context), ResetRequested);
  ASSERT_EQ(Defaults::Calls.size(), 2u);
  EXPECT_EQ(Defaults::Calls[1].first, 3);
  EXPECT_EQ(SetupFakes::Recorded().Commits, (std::vector<bool>{false, false}));
}

} // namespace

// Configuration callbacks: what the driver is told, the signal after each call, and a language switch.
#include <Host.h>

#include "ModelFixture.h"

extern "C" {
#include <Guid/GlobalVariable.h>
}

using ModelTest::FakeConfigAccess;

namespace {

// Drives the question callbacks against a fake configuration driver and checks the arguments the
// driver recorded, the signal that follows each call, and whether a changed platform language is
// noticed. SetUp connects both observers before each test: an event on the callback signal
// protocol, and a hook in gFormSetModel. The signal count belongs to the fixture and so starts at
// 0 in each test. The language hook takes no argument, so its count is global and has to be reset
// by hand.
int gLanguageChanges = 0;

VOID CountLanguageChange(VOID) {
  ++gLanguageChanges;
}

/// The value the driver was handed, read without binding to its packed field.
UINT64 ValueOf(const FakeConfigAccess &Driver) {
  // All eight bytes are compared, so a stray byte above a 16-bit value would show: 0x0203 matches
  // only when the six bytes above it are zero.
  UINT64 Value = 0;
  CopyMem(&Value, &Driver.LastValue, sizeof Value);
  return Value;
}

VOID EFIAPI CountSignal(EFI_EVENT, VOID *Context) {
  ++*static_cast<int *>(Context);
}

class Callbacks : public ModelTest::ModelTestBase {
protected:
  FakeConfigAccess Driver;
  FormSetRecord    FormSet = {};
  int              Signals = 0;

  void SetUp() override {
    ModelTestBase::SetUp();
    FormSet.ConfigAccess          = &Driver.Protocol;
    gLanguageChanges              = 0;
    gFormSetModel.LanguageChanged = CountLanguageChange;
    EFI_EVENT Event               = nullptr;
    VOID     *Registration        = nullptr;
    // Context is the address of Signals, which CountSignal increments. The event must exist before
    // it is registered; from then on, each installation of the signal protocol raises the count by
    // one.
    ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, &Signals, &Event), EFI_SUCCESS);
    ASSERT_EQ(gBS->RegisterProtocolNotify(&gQuestionCallbackSignalProtocolGuid, Event, &Registration), EFI_SUCCESS);
  }
  static void SetLanguage(const char *Language) {
    std::string Text(Language);
    // The range runs one byte past the text so that the terminating NUL is stored too: "en-US"
    // becomes six bytes.
    Qz::Host::Variables::Set(u"PlatformLang", gEfiGlobalVariableGuid,
                             std::vector<UINT8>(Text.c_str(), Text.c_str() + Text.size() + 1));
  }
};

} // namespace

TEST_F(Callbacks, TheDriverHearsOfAChangeAndCanNeitherSaveNorLeave) {
  Driver.CallbackStatus = EFI_UNSUPPORTED;
  EXPECT_EQ(FormSetQuestionCallback(&FormSet, 0x1234), EFI_UNSUPPORTED) << "the driver's answer is returned";
  EXPECT_EQ(Driver.Callbacks, 1);
  EXPECT_EQ(Driver.LastAction, static_cast<EFI_BROWSER_ACTION>(EFI_BROWSER_ACTION_CHANGING));
  EXPECT_EQ(Driver.LastQuestion, 0x1234);
  EXPECT_EQ(Driver.LastType, EFI_IFR_TYPE_NUM_SIZE_8);
  EXPECT_EQ(ValueOf(Driver), 0U);
  // With no place to write an action request, the driver cannot ask the browser to submit or exit.
  EXPECT_TRUE(Driver.LastActionRequestWasNull);
  EXPECT_EQ(Signals, 1);

  EFI_IFR_TYPE_VALUE Value = {};
  Value.u16                = 0x0203;
  Driver.CallbackStatus    = EFI_SUCCESS;
  // This entry point takes the value from its caller; it signals as well, which brings the running
  // count to 2.
  EXPECT_EQ(InvokeConfigAccessCallback(&FormSet, 0x55, &Value), EFI_SUCCESS);
  EXPECT_EQ(ValueOf(Driver), 0x0203U);
  EXPECT_EQ(Signals, 2);
  EXPECT_EQ(gLanguageChanges, 0);
}

TEST_F(Callbacks, AFormSetWithoutADriverIsNotCalledButStillSignals) {
  FormSet.ConfigAccess = nullptr;
  EXPECT_EQ(FormSetQuestionCallback(&FormSet, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(FormSetQuestionCallback(nullptr, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(Signals, 2);
}

// "en-US" and "en-GB" have the same size, so the contents must be compared, not just the lengths.
// A variable that appears or vanishes during the call counts as one change.
TEST_F(Callbacks, ALanguageSwitchInsideTheCallbackIsFollowed) {
  struct Case {
    const char *Name;
    const char *Before; ///< NULL: no PlatformLang
    const char *After;
    int         Changes;
  } Cases[] = {
      {"unchanged", "en-US", "en-US", 0},
      {"changed", "en-US", "de-DE", 1},
      {"same length, other bytes", "en-US", "en-GB", 1},
      {"appeared", nullptr, "fr-FR", 1},
      {"disappeared", "en-US", nullptr, 1},
  };
  for (const Case &Test : Cases) {
    SCOPED_TRACE(Test.Name);
    gLanguageChanges = 0;
    Qz::Host::Variables::Set(u"PlatformLang", gEfiGlobalVariableGuid, {}); // removes it
    if (Test.Before != nullptr) {
      SetLanguage(Test.Before);
    }
    // Runs while the driver is being called, so the variable changes between the browser's view
    // before the call and its view after it.
    Driver.DuringCallback = [&] {
      if (Test.After != nullptr) {
        SetLanguage(Test.After);
      } else {
        gRT->SetVariable(const_cast<CHAR16 *>(Qz::Host::Wide(u"PlatformLang")), &gEfiGlobalVariableGuid, 0, 0, nullptr);
      }
    };
    FormSetQuestionCallback(&FormSet, 7);
    EXPECT_EQ(gLanguageChanges, Test.Changes);
  }
}

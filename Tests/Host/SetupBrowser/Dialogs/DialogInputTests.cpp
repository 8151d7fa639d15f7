// The dialogs as a caller and a user meet them: the results of the option dialogs with their time-out, hot keys,
// Esc button and the state they give back; the text entries with their key rules; the order dialog's passes.
#include "DialogTestSupport.h"

#include "../../../../SetupBrowser/Dialogs/LineEditor.h"

extern "C" {
#include <Guid/SetupVariable.h>
#include <Library/PcdLib.h>
}

namespace Qz::Browser {
namespace {

using Qz::Host::Narrow;
using Qz::Host::ScriptedMouse;

/// The platform's beep, counting its members' calls.
struct CountingBeep {
  static inline unsigned Calls[3] = {};
  static VOID EFIAPI     Short() { Calls[0]++; }
  static VOID EFIAPI     Long() { Calls[1]++; }
  static VOID EFIAPI     Alert() { Calls[2]++; }
  BEEP_PROTOCOL          Protocol{Short, Long, Alert};
  CountingBeep() { Calls[0] = Calls[1] = Calls[2] = 0; }
};

/// A font of solid blocks: every character 4 screen pixels wide with a gap of 4, the star among them.
const FONT_GLYPH_PROTOCOL *UseBlockFont(BlockFont &Font) {
  Font.Add(u' ', 16, 0, 0);
  for (CHAR16 C : std::u16string(u"*abcdefghiABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.:")) {
    Font.Add(C, 32, 16, 16);
  }
  return Font.Use();
}

/// The most runs of ink-black pixels on one row of the display's content band: the characters of a line of blocks.
unsigned MostBlackRuns(const FakeDisplay &Display) {
  unsigned Most = 0;
  for (UINTN Y = 112; Y < 720; Y++) {
    unsigned Runs  = 0;
    bool     Black = false;
    for (UINTN X = 133; X < 900; X++) {
      bool Now = Display.At(X, Y) == 0xFF000000;
      Runs += Now && !Black ? 1 : 0;
      Black = Now;
    }
    Most = std::max(Most, Runs);
  }
  return Most;
}

class OptionDialogs : public DialogTest {
protected:
  RecordList<DialogOption> Three = Options({u"First", u"Second", u"Third"});
  UINT64                   Value = 0;
};

TEST_F(OptionDialogs, AnExpiredTimeOutGivesTheDefaultOrAbortsInTheMessageBox) {
  // The menu box reports the time-out with the default option's value, after two seconds of the clock.
  EXPECT_EQ(ShowMenuBox(nullptr, nullptr, nullptr, Three.List(), nullptr, TRUE, FALSE, 1, &Value, TRUE, 2),
            EFI_TIMEOUT);
  EXPECT_EQ(Value, 0x101U);
  EXPECT_GE(Now, 2000U);
  EXPECT_LT(Now, 2200U);

  // The message box with a time-out reports it as an abort.
  Value = 0;
  EXPECT_EQ(gDialogInterface.ShowMessageBoxTimeout(nullptr, nullptr, nullptr, Three.List(), TRUE, 1, &Value, TRUE, 2),
            EFI_ABORTED);
  EXPECT_EQ(Value, DIALOG_VALUE_NONE);
  for (const auto &Event : Host::Boot::Events()) {
    if (Event.Timer == TimerPeriodic && Event.TriggerTime == 10000000) {
      EXPECT_TRUE(Event.Closed); // the one-second timers are gone with their dialogs
    }
  }
}

TEST_F(OptionDialogs, ADownThatMovesStopsTheTimeOutForGood) {
  // Down on the last option moves nothing: the time-out still runs out.
  Keyboard.Type({KeyDownArrow});
  EXPECT_EQ(ShowMenuBox(nullptr, nullptr, nullptr, Three.List(), nullptr, TRUE, FALSE, 2, &Value, TRUE, 2),
            EFI_TIMEOUT);
  EXPECT_EQ(Value, 0x102U);

  // A Down that moves: five seconds later the dialog still waits, and Enter takes the option moved to.
  Now = 0;
  Keyboard.Type({KeyDownArrow});
  WhileWaiting = [&] {
    if (Now == 5000) {
      Keyboard.Type({KeyEnter});
    }
  };
  EXPECT_EQ(ShowMenuBox(nullptr, nullptr, nullptr, Three.List(), nullptr, TRUE, FALSE, 0, &Value, TRUE, 2),
            EFI_SUCCESS);
  EXPECT_EQ(Value, 0x101U);
  EXPECT_GE(Now, 5000U);

  // Right in a horizontal list moves but does not stop it.
  Now          = 0;
  WhileWaiting = nullptr;
  Keyboard.Type({KeyRight});
  EXPECT_EQ(ShowMenuBox(nullptr, nullptr, nullptr, Three.List(), nullptr, FALSE, FALSE, 0, &Value, TRUE, 1),
            EFI_TIMEOUT);
  EXPECT_EQ(Value, 0x100U);
}

TEST_F(OptionDialogs, HotKeysChooseTheirOptionOnlyInTheFunctionKeyRange) {
  UINT16 HotKeys[] = {SCAN_F1, SCAN_F9, SCAN_UP};
  Keyboard.Type({{SCAN_UP, 0}, {SCAN_F9, 0}});
  EXPECT_EQ(ShowMenuBox(nullptr, nullptr, nullptr, Three.List(), HotKeys, FALSE, FALSE, 0, &Value, FALSE, 0),
            EFI_SUCCESS);
  EXPECT_EQ(Value, 0x101U); // Up, outside F1 to F12, matched nothing
  // The message box has no hot keys: F1 does nothing and Enter takes the default.
  Keyboard.Type({{SCAN_F1, 0}, KeyEnter});
  EXPECT_EQ(ShowMessageBox(nullptr, nullptr, nullptr, Three.List(), FALSE, FALSE, 2, &Value, FALSE, 0), EFI_SUCCESS);
  EXPECT_EQ(Value, 0x102U);
  // A default the list does not have counts as the first option, for Enter and for the time-out alike.
  Keyboard.Type({KeyEnter});
  EXPECT_EQ(ShowMessageBox(nullptr, nullptr, nullptr, Three.List(), FALSE, FALSE, 7, &Value, FALSE, 0), EFI_SUCCESS);
  EXPECT_EQ(Value, 0x100U);
  EXPECT_EQ(ShowMenuBox(nullptr, nullptr, nullptr, Three.List(), nullptr, TRUE, FALSE, 9, &Value, FALSE, 1),
            EFI_TIMEOUT);
  EXPECT_EQ(Value, 0x100U);
}

TEST_F(OptionDialogs, AClickOnTheEscButtonAbortsAndTheCallersStateComesBack) {
  CountingBeep Beep;
  Host::Boot::Install(gBeepProtocolGuid, &Beep.Protocol);
  Host::Variables::Set(u"QZ_AudioAlert", gSetupVariableGuid, {1, 1});
  ScriptedMouse Mouse;
  Mouse.Install();
  // From the centre, where the first session puts the cursor, to (60, 210); press and let go.
  EFI_TPL Caller = gBS->RaiseTPL(TPL_CALLBACK);
  EFI_TPL Inside = 0;
  BOOLEAN Active = FALSE;
  WhileWaiting   = [&] {
    if (Inside == 0) {
      Mouse.Report(60 - 512, 210 - 384).Report(0, 0, true).Report(0, 0, false);
    }
    Inside = CurrentTpl();
    Active = PcdGetBool(PcdBrowserUiActive);
  };
  Value             = 0;
  EFI_STATUS Status = ShowMenuBox(nullptr, nullptr, nullptr, Three.List(), nullptr, TRUE, FALSE, 0, &Value, FALSE, 0);
  EFI_TPL    After  = CurrentTpl();
  gBS->RestoreTPL(Caller);

  EXPECT_EQ(Status, EFI_ABORTED);
  EXPECT_EQ(Value, DIALOG_VALUE_NONE);
  EXPECT_EQ(Inside, TPL_APPLICATION);
  EXPECT_EQ(After, TPL_CALLBACK);
  EXPECT_TRUE(Active);
  EXPECT_FALSE(PcdGetBool(PcdBrowserUiActive));
  EXPECT_EQ(CountingBeep::Calls[2], 1U);
  EXPECT_EQ(CountingBeep::Calls[0] + CountingBeep::Calls[1], 0U);
  EXPECT_FALSE(PointerSessionRunning());
  EXPECT_GT(Display.FullFrames, 0U);
}

TEST_F(OptionDialogs, ThePointerSelectsAndAClickChooses) {
  ScriptedMouse Mouse;
  Mouse.Install();
  // Find the buttons as drawn: the vertical list is the only thing drawn at the content column in accent or grey.
  Keyboard.Type({KeyEscape});
  ShowDialog(nullptr, nullptr, nullptr, Three.List(), nullptr, TRUE, FALSE, 0, &Value, FALSE, 0, FALSE);
  UINT32 Top = 0;
  for (UINT32 Y = 112; Y < 720 && Top == 0; Y++) {
    Top = Display.At(140, Y) != 0xFFFFFFFF ? Y : 0;
  }
  ASSERT_NE(Top, 0U);
  // Over the third button (two rows of 23 + 5 further down), then a click.
  WhileWaiting = [&] {
    Mouse.Report(140 - 512, static_cast<INT32>(Top + 2 * 28 + 10) - 384).Report(0, 0, true).Report(0, 0, false);
    WhileWaiting = nullptr;
  };
  EXPECT_EQ(ShowDialog(nullptr, nullptr, nullptr, Three.List(), nullptr, TRUE, FALSE, 0, &Value, FALSE, 0, FALSE),
            EFI_SUCCESS);
  EXPECT_EQ(Value, 0x102U);
}

TEST_F(OptionDialogs, WithoutOptionsNothingIsShownAndAnEmptyListIgnoresEnter) {
  Value = 7;
  EXPECT_EQ(ShowMenuBox(nullptr, nullptr, nullptr, nullptr, nullptr, TRUE, FALSE, 0, &Value, FALSE, 5), EFI_SUCCESS);
  EXPECT_EQ(Value, 7U);
  EXPECT_EQ(Display.FullFrames, 0U);
  DialogOption *Empty[] = {nullptr};
  Keyboard.Type({KeyEnter});
  EXPECT_EQ(ShowMenuBox(nullptr, nullptr, nullptr, Empty, nullptr, TRUE, FALSE, 0, &Value, FALSE, 1), EFI_TIMEOUT);
  EXPECT_EQ(Value, 7U);
}

class TextEntry : public DialogTest {
protected:
  CHAR16 *Text   = reinterpret_cast<CHAR16 *>(UINTN{0x5A5A});
  UINT16  Length = 0x5A5A;
  void    Free() {
       if (Text != nullptr && Text != reinterpret_cast<CHAR16 *>(UINTN{0x5A5A})) {
         FreePool(Text);
    }
       Text = nullptr;
  }
  void TearDown() override {
    Free();
    DialogTest::TearDown();
  }
};

TEST_F(TextEntry, APasswordKeepsMaxLengthAndShowsOneStarPerCharacter) {
  BlockFont Font({32, 76, 0, -16});
  UseBlockFont(Font);
  Keyboard.Type(u"abcdefghi");
  Keyboard.Type({KeyBackspace});
  unsigned Shown = 0;
  WhileWaiting   = [&] {
    if (Keyboard.Keys.empty() && Keyboard.Typed.empty() && Shown == 0) {
      Shown = MostBlackRuns(Display); // what the field shows before Enter
      Keyboard.Type({KeyEnter});
    }
  };
  EXPECT_EQ(ShowInputBox(nullptr, nullptr, nullptr, TRUE, 8, &Length, &Text), EFI_SUCCESS);
  EXPECT_EQ(Length, 7U);
  EXPECT_EQ(Narrow(Text), "abcdefg");
  EXPECT_EQ(Shown, 7U);
  EXPECT_GT(Display.PartialUpdates, 0U); // typing presents only the field's rows
}

TEST_F(TextEntry, EnterOnNothingEscAndAnExitKey) {
  Keyboard.Type({KeyBackspace, KeyEnter}); // Backspace on an empty field changes nothing
  EXPECT_EQ(ShowInputBox(nullptr, nullptr, nullptr, FALSE, 0, &Length, &Text), EFI_SUCCESS);
  EXPECT_EQ(Length, 0U);
  EXPECT_EQ(Text, nullptr);

  Text = reinterpret_cast<CHAR16 *>(UINTN{0x5A5A});
  Keyboard.Type(u"ab");
  Keyboard.Type({KeyEscape});
  EXPECT_EQ(ShowInputBox(nullptr, nullptr, nullptr, FALSE, 0, &Length, &Text), EFI_ABORTED);
  EXPECT_EQ(Length, 0U);
  EXPECT_EQ(Text, nullptr);

  ExitKeyNode F9{{}, SCAN_F9, 0};
  LIST_ENTRY  Keys;
  InitializeListHead(&Keys);
  InsertTailList(&Keys, &F9.Link);
  EFI_INPUT_KEY Exit{};
  Text   = reinterpret_cast<CHAR16 *>(UINTN{0x5A5A});
  Length = 0x5A5A;
  Keyboard.Type(u"ab");
  Keyboard.Type({{SCAN_F9, 0}});
  EXPECT_EQ(ShowInputField(nullptr, nullptr, nullptr, &Keys, &Exit, FALSE, 0, &Length, &Text), EFI_SUCCESS);
  EXPECT_EQ(Exit.ScanCode, SCAN_F9);
  EXPECT_EQ(Length, 0x5A5AU); // an exit key leaves the text to the caller
  EXPECT_EQ(Text, reinterpret_cast<CHAR16 *>(UINTN{0x5A5A}));
}

TEST_F(TextEntry, TheFieldGivesBackThePointerModeItFound) {
  UINT32 Mode = POINTER_MODE_MOUSE_ONLY;
  SetPointerMode(&Mode);
  UINT32 Waiting = 0;
  WhileWaiting   = [&] {
    GetPointerMode(&Waiting);
    Keyboard.Type({KeyEnter});
    WhileWaiting = nullptr;
  };
  Keyboard.Type(u"a");
  EXPECT_EQ(ShowInputBox(nullptr, nullptr, nullptr, FALSE, 0, &Length, &Text), EFI_SUCCESS);
  EXPECT_EQ(Waiting, UINT32{POINTER_MODE_MOUSE_ONLY});
  GetPointerMode(&Mode);
  EXPECT_EQ(Mode, UINT32{POINTER_MODE_MOUSE_ONLY}); // a typed letter does not switch touch on over the caller
  Free();

  // A space that is an exit key ends the field while touch is off: the mode still comes back.
  Mode = POINTER_MODE_TOUCH;
  SetPointerMode(&Mode);
  ExitKeyNode Space{{}, SCAN_NULL, L' '};
  LIST_ENTRY  Keys;
  InitializeListHead(&Keys);
  InsertTailList(&Keys, &Space.Link);
  EFI_INPUT_KEY Exit{};
  WhileWaiting = nullptr;
  Keyboard.Type(u" ");
  EXPECT_EQ(ShowInputField(nullptr, nullptr, nullptr, &Keys, &Exit, FALSE, 0, &Length, &Text), EFI_SUCCESS);
  EXPECT_EQ(Exit.UnicodeChar, L' ');
  GetPointerMode(&Mode);
  EXPECT_EQ(Mode, UINT32{POINTER_MODE_TOUCH});
  Text = nullptr;
}

TEST_F(TextEntry, AResultThatCannotBeAllocatedIsReportedAndNothingIsHandedOut) {
  Keyboard.Type(u"ab");
  int Pass     = 0;
  WhileWaiting = [&] {
    if (++Pass == 2) {              // "ab" is in the field
      Host::Pool::FailAllocation(); // the next allocation is the result string
      Keyboard.TypeNow({KeyEnter});
    }
  };
  EXPECT_EQ(ShowInputBox(nullptr, nullptr, nullptr, FALSE, 0, &Length, &Text), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Length, 0U);
  EXPECT_EQ(Text, nullptr);
}

TEST(LineEditorRules, LimitsTabAndTheBufferThatIsWiped) {
  LineEditor Editor(0, FALSE);
  ASSERT_TRUE(Editor.Ready());
  for (UINT32 Index = 0; Index < LineEditor::MostChars + 5; Index++) {
    Editor.Apply(Char(L'x'), nullptr, FALSE);
  }
  EXPECT_EQ(Editor.Length(), LineEditor::MostChars); // MaxLength 0 means the most the buffer accepts
  LineEditor Short(3, FALSE);
  EXPECT_EQ(Short.Apply(KeyTab, nullptr, FALSE), EntryKey::Ignored);
  EXPECT_EQ(Short.Apply(KeyTab, nullptr, TRUE), EntryKey::Changed); // the text console types TAB
  EXPECT_EQ(Short.Apply({SCAN_F2, 0}, nullptr, TRUE), EntryKey::Ignored);
  EXPECT_EQ(Short.Apply(KeyEnter, nullptr, TRUE), EntryKey::Finished);
}

class OrderDialogPasses : public DialogTest {
protected:
  RecordList<DialogOption> Entries  = Options({u"Disk", u"Network", u"Optical"});
  UINT16                   Selected = 0;
  UINT64                   Value    = 0;
};

TEST_F(OrderDialogPasses, EachCallDrawsOnceAndDecidesOnlyOnWaitingInput) {
  EXPECT_EQ(ShowOrderDialog(nullptr, nullptr, nullptr, Entries.List(), nullptr, &Selected, &Value, TRUE),
            EFI_NOT_STARTED);
  EXPECT_EQ(Display.FullFrames, 1U);
  Keyboard.TypeNow({KeyDownArrow, KeyDownArrow, KeyDownArrow});
  EXPECT_EQ(ShowOrderDialog(nullptr, nullptr, nullptr, Entries.List(), nullptr, &Selected, &Value, TRUE),
            EFI_NOT_STARTED);
  EXPECT_EQ(Selected, 2U); // not past the end, and kept for the next call
  Keyboard.TypeNow({KeyUpArrow, KeyEnter});
  EXPECT_EQ(ShowOrderDialog(nullptr, nullptr, nullptr, Entries.List(), nullptr, &Selected, &Value, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Value, 0x101U);
  Keyboard.TypeNow({KeyEscape});
  EXPECT_EQ(ShowOrderDialog(nullptr, nullptr, nullptr, Entries.List(), nullptr, &Selected, &Value, TRUE), EFI_ABORTED);
  EXPECT_EQ(Value, DIALOG_VALUE_NONE);
  EXPECT_EQ(ShowOrderDialog(nullptr, nullptr, nullptr, nullptr, nullptr, &Selected, &Value, TRUE), EFI_ABORTED);
  EXPECT_FALSE(PointerSessionRunning());
  Selected = 40; // out of range: the first entry
  Keyboard.TypeNow({KeyEnter});
  EXPECT_EQ(ShowOrderDialog(nullptr, nullptr, nullptr, Entries.List(), nullptr, &Selected, &Value, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Value, 0x100U);
}

} // namespace
} // namespace Qz::Browser

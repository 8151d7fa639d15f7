// Every kind of dialog with the real skin and glyphs, as the display shows it while the dialog waits: nothing of a
// dialog may leave the dialog band or overlap its neighbour. The frames are written as PNG files (and the text
// console's as text) when QZ_SCREENSHOT_DIR names a folder.
#include "DialogTestSupport.h"

#include "../../../../SetupBrowser/Dialogs/InputBoxes.h"

extern "C" {
#include <Protocol/FontGlyph.h>
}

#include <FontGlyphData.inc>

#include <cstdlib>
#include <fstream>

namespace Qz::Browser {
namespace {

using Qz::Host::Wide;

// Pick gets a value and no context argument, so it can hand the chosen value to a test only
// through this variable. A test sets it to 0 before the dialog, so that a value left from an
// earlier pick cannot satisfy the check.
UINT64      gPicked = 0;
VOID EFIAPI Pick(IN UINT64 Value) {
  gPicked = Value;
}

// A dialog that waits does not return until a key ends it, so its frame is taken from inside the
// wait: ShootThen arms the hook before the call, the hook fills Shot, and the checks read Shot
// afterwards. Each Shoot replaces Shot, so ExpectInsideTheBand must follow the dialog it is meant
// for. Dialogs that return without waiting are shot directly after the call.
class DialogShots : public DialogTest {
protected:
  void SetUp() override { Begin(false); }
  // Start comes first because it sets the text mode flag and builds the screen. The font and the
  // caption are handed over by address, so both are members that live as long as the fixture.
  void Begin(bool Text) {
    Start(Text);
    mFont = {const_cast<UINT8 *>(mGlyphList), &mGlyphHeader};
    UseGlyphFont(&mFont);
    Caption           = W(u"Close");
    gHelpCloseCaption = &Caption;
  }
  void TearDown() override {
    // The global points at the member Caption and must not outlive this fixture.
    gHelpCloseCaption = nullptr;
    DialogTest::TearDown();
  }

  /// Once the dialog has taken every key typed so far: the frame is kept (and saved), then Keys end the dialog.
  void ShootThen(const char *Name, std::vector<EFI_INPUT_KEY> Keys) {
    // The name and the keys are captured by value because the hook runs after ShootThen has
    // returned. It clears itself and so serves one dialog; the pump calls a copy of the hook,
    // which makes the reset from inside harmless.
    WhileWaiting = [this, Name, Keys] {
      // Typed keys reach the buffer just before the hook runs. With "QZ-1234" typed, the first
      // pass therefore finds seven keys and waits; a later pass, after the dialog has read them
      // all, takes the shot.
      if (Settled()) {
        Shoot(Name);
        // The keys go straight into the buffer, so the dialog can read them as soon as this pass
        // returns.
        Keyboard.Keys.insert(Keyboard.Keys.end(), Keys.begin(), Keys.end());
        WhileWaiting = nullptr;
      }
    };
  }
  bool Settled() const { return Keyboard.Keys.empty() && Keyboard.Typed.empty(); }
  void Shoot(const char *Name) {
    Shot.clear();
    // The copy is made before the folder is looked up, so the pixel checks also work when no files
    // are written.
    Shot               = Display.Pixels;
    const char *Folder = std::getenv("QZ_SCREENSHOT_DIR");
    if (Folder == nullptr) {
      return;
    }
    if (gBrowserTextMode) {
      std::ofstream Out(std::string(Folder) + "/" + Name + ".txt");
      for (const std::string &Row : Console.Rows) {
        Out << Row << "\n";
      }
      return;
    }
    // CopyTo allocates the pixels. The write is checked with EXPECT, not ASSERT, so that a failure
    // still reaches FreeImage.
    UiImage Image{};
    Display.CopyTo(&Image);
    EXPECT_TRUE(WritePng(Image, std::string(Folder) + "/" + Name + ".png"));
    FreeImage(&Image);
  }

  /// The rows of the shot that differ from the dialog background, outside the title and the Esc button.
  std::pair<UINT32, UINT32> ContentRows() const {
    // The limits start inverted, so the first differing pixel sets both. When nothing differs the
    // result stays {768, 0}.
    UINT32 First = 768, Last = 0;
    for (UINT32 Y = 112; Y < 768; Y++) {
      for (UINT32 X = 100; X < 1024; X++) {
        // Shot is row-major with 1024 values a row: column 100 of row 112 is at 112 * 1024 + 100 =
        // 114788. The background pixel is packed with PixelValue first, because Shot holds packed
        // values.
        if (Shot[Y * 1024 + X] != PixelValue(PixelAt(Screen->DialogBackground, Y, X))) {
          First = std::min(First, Y);
          Last  = std::max(Last, Y);
        }
      }
    }
    return {First, Last};
  }
  /// The columns of the shot that differ from the background, in the content band.
  std::pair<UINT32, UINT32> ContentColumns() const {
    UINT32 First = 1024, Last = 0;
    // This band is narrower than the one in ContentRows: a pixel on row 113 or 730 counts there
    // but has no effect on the columns.
    for (UINT32 Y = 115; Y <= 720; Y++) {
      for (UINT32 X = 100; X < 1024; X++) {
        if (Shot[Y * 1024 + X] != PixelValue(PixelAt(Screen->DialogBackground, Y, X))) {
          First = std::min(First, X);
          Last  = std::max(Last, X);
        }
      }
    }
    return {First, Last};
  }
  void ExpectInsideTheBand() const {
    auto [Top, Bottom] = ContentRows();
    EXPECT_GE(Top, 112U); // below the title's rule
    EXPECT_LE(Bottom, 720U);
    auto [Left, Right] = ContentColumns();
    // The allowed columns are 133 to 891, 759 in all. The scan starts at column 100, so a part
    // that begins up to 33 columns too early is noticed.
    EXPECT_GE(Left, 133U);
    EXPECT_LE(Right, 891U);
  }

  FONT_GLYPH_PROTOCOL mFont{};
  CHAR16             *Caption = nullptr;
  std::vector<UINT32> Shot;
  // The dialogs write their results here. An input box's Text must be released with FreePool
  // before the next call overwrites the pointer.
  UINT64              Value  = 0;
  UINT16              Length = 0;
  CHAR16             *Text   = nullptr;
};

TEST_F(DialogShots, MessageAndMenuBoxes) {
  auto Question = Lines({u"Save the changes and leave the setup?", u"The notebook restarts afterwards."});
  auto Answers  = Options({u"Save and Exit", u"Discard and Exit", u"Cancel"});
  ShootThen("MessageBox", {KeyEnter});
  EXPECT_EQ(
      ShowMessageBox(W(u"Save & Exit"), nullptr, Question.List(), Answers.List(), FALSE, FALSE, 0, &Value, FALSE, 0),
      EFI_SUCCESS);
  ExpectInsideTheBand();

  auto Menu = Options({u"Start from the internal disk", u"Start from the network", u"Start from a USB device", u"Setup",
                       u"System Restore"});
  auto Note = Lines({u"Choose a device to start from"});
  ShootThen("MenuBoxCountdown", {KeyEscape});
  // The last argument is a time-out; without a key the menu would end with EFI_TIMEOUT. Esc comes
  // long before that and gives EFI_ABORTED.
  EXPECT_EQ(
      ShowMenuBox(W(u"Start-up Menu"), nullptr, Note.List(), Menu.List(), nullptr, TRUE, TRUE, 0, &Value, TRUE, 9),
      EFI_ABORTED);
  ExpectInsideTheBand();

  auto        Columns = Lines({u"Processor\tQuad-core 2.40 GHz", u"Memory\t8192 MB", u"Serial number\tQZ-0042"});
  auto        Ok      = Options({u"OK"});
  DialogLine  Grey{1, 0, W(u"A dimmed line")};
  DialogLine  Red{0, 0xFFC00000, W(u"A line in its own colour")};
  // Mixed borrows the records of Columns, which must stay alive during the call. Only the first
  // three pointers are taken, since the fourth is the NULL that would end the list early.
  DialogLine *Mixed[] = {Columns.List()[0], Columns.List()[1], Columns.List()[2], &Grey, &Red, nullptr};
  ShootThen("MessageBoxColumns", {KeyEnter});
  EXPECT_EQ(ShowMessageBox(W(u"System"), nullptr, Mixed, Ok.List(), FALSE, FALSE, 0, &Value, FALSE, 0), EFI_SUCCESS);
  ExpectInsideTheBand();
}

// Ten buttons with their gaps take 280 rows in the layout tests, so forty would need 1120, while
// the list has 607 at most.
TEST_F(DialogShots, FortyOptionsAreCutToTheBand) {
  std::vector<std::u16string>   Texts;
  std::vector<const char16_t *> Pointers;
  for (int Index = 0; Index < 40; Index++) {
    // The letter repeats after 26 entries and the digit keeps the names distinct: 0 is A0, 25 is
    // Z0, 26 is A1 and 39 is N1.
    Texts.push_back(u"Boot entry " + std::u16string(1, u'A' + Index % 26) + std::u16string(1, u'0' + Index / 26));
  }
  // The pointers are taken only when the vector is complete, because growing it can move the
  // strings and leave earlier pointers dangling.
  for (const auto &T : Texts) {
    Pointers.push_back(T.c_str());
  }
  auto Forty = Options(Pointers);
  ShootThen("MenuBoxForty", {KeyEscape});
  EXPECT_EQ(ShowMenuBox(W(u"Boot"), nullptr, nullptr, Forty.List(), nullptr, TRUE, FALSE, 30, &Value, FALSE, 0),
            EFI_ABORTED);
  ExpectInsideTheBand();
}

TEST_F(DialogShots, InformationBoxes) {
  TestImage           Square(96, 96, AccentColour);
  DialogPicture       Above{DialogPictureImage, DialogPictureAbove, static_cast<UiImage *>(&Square), 0};
  DialogPicture       Left{DialogPictureImage, DialogPictureLeft, static_cast<UiImage *>(&Square), 0};
  auto                Body       = Lines({u"Updating the firmware.", u"Do not switch the notebook off."});
  // A full, a partial and an empty bar. At three pixels a percent from column 6, 45 percent ends
  // at column 6 + 135 = 141, and 0 percent still shows its start.
  DialogProgressItem  Items[]    = {{0, W(u"Reading the image"), 100}, {0, W(u"Writing"), 45}, {0, W(u"Checking"), 0}};
  DialogProgressItem *Progress[] = {&Items[0], &Items[1], &Items[2], nullptr};
  ASSERT_EQ(ShowInfoBox(W(u"Firmware Update"), &Above, Body.List(), Progress), EFI_SUCCESS);
  Shoot("InfoBoxProgress");
  ExpectInsideTheBand();
  ASSERT_EQ(ShowInfoBox(W(u"Firmware Update"), &Left, Body.List(), Progress), EFI_SUCCESS);
  Shoot("InfoBoxPictureLeft");
  ExpectInsideTheBand();

  auto Header = Lines({u"Installed memory"});
  auto LeftC  = Lines({u"Slot 1", u"Slot 2", u"Total"});
  auto RightC = Lines({u"4096 MB DDR4", u"4096 MB DDR4", u"8192 MB"});
  auto Footer = Lines({u"Press any key"});
  ASSERT_EQ(ShowPopupList(W(u"Memory"), Header.List(), LeftC.List(), RightC.List(), Footer.List(), 2, 1, 40),
            EFI_SUCCESS);
  Shoot("PopupList");
  ExpectInsideTheBand();

  ShootThen("SystemInfoBox", {KeyEscape});
  // Esc is the normal way out of this box and gives EFI_SUCCESS, unlike in the menu box, where it
  // gives EFI_ABORTED.
  EXPECT_EQ(ShowSystemInfoBox(W(u"System Information"), nullptr, Body.List(), nullptr, Header.List()), EFI_SUCCESS);
}

TEST_F(DialogShots, InputBoxes) {
  auto Prompt = Lines({u"Enter the asset tag of this notebook."});
  Keyboard.Type(u"QZ-1234");
  ShootThen("InputBox", {KeyEnter});
  EXPECT_EQ(ShowInputBox(W(u"Asset Tag"), nullptr, Prompt.List(), FALSE, 20, &Length, &Text), EFI_SUCCESS);
  FreePool(Text);
  ExpectInsideTheBand();

  Keyboard.Type(u"secret");
  ShootThen("InputBoxPassword", {KeyEnter});
  EXPECT_EQ(ShowInputBox(W(u"Password"), nullptr, Prompt.List(), TRUE, 20, &Length, &Text), EFI_SUCCESS);
  FreePool(Text);

  Keyboard.Type(u"secret");
  ShootThen("PasswordBox", {KeyEnter});
  EXPECT_EQ(ShowPasswordBox(W(u"Enter the administrator password"), 20, &Length, &Text), EFI_SUCCESS);
  FreePool(Text);

  std::vector<std::u16string>   Names;
  std::vector<const char16_t *> Pointers;
  for (int Index = 0; Index < 30; Index++) {
    Names.push_back(u"Keyboard layout " + std::u16string(1, u'A' + Index % 26) + std::u16string(1, u'0' + Index / 26));
  }
  for (const auto &N : Names) {
    Pointers.push_back(N.c_str());
  }
  auto         Entries = Options(Pointers);
  // The current entry is 25, so three steps down lead to 28, beyond the entry the list opens on.
  InputChoices Choices{W(u"Layout"), Entries.List(), 25, Pick};
  gPicked            = 0;
  InputChoices *List = &Choices;
  Keyboard.Type(u"abc");
  int Step     = 0;
  // Unlike the hook of ShootThen, this one stays installed and moves one step each time the dialog
  // has read its keys: TAB opens the list, three Downs move the selection, the first Enter takes
  // the entry and the second ends the box. Step is captured by reference, so the hook must not run
  // after this test's body.
  WhileWaiting = [&] {
    if (!Settled()) {
      return;
    }
    if (Step == 0) {
      Shoot("InputBoxChoices");
      Keyboard.TypeNow({KeyTab});
    } else if (Step == 1) {
      Shoot("InputBoxChoicesOpen");
      Keyboard.TypeNow({KeyDownArrow, KeyDownArrow, KeyDownArrow});
    } else if (Step == 2) {
      Shoot("InputBoxChoicesScrolled");
      Keyboard.TypeNow({KeyEnter});
    } else if (Step == 3) {
      Shoot("InputBoxChoicesChosen");
      Keyboard.TypeNow({KeyEnter});
    }
    Step++;
  };
  EXPECT_EQ(ShowInputBoxEx(W(u"Keyboard"), nullptr, Prompt.List(), FALSE, 0, &List, &Length, &Text), EFI_SUCCESS);
  EXPECT_EQ(Choices.Current, 28);
  // Options numbers its values from 0x100, so entry 28 carries 0x11C. Pick receives this value,
  // while Current holds the index.
  EXPECT_EQ(gPicked, 0x100U + 28);
  FreePool(Text);
}

TEST_F(DialogShots, OrderDialog) {
  auto   Before   = Lines({u"Set the order of the boot devices."});
  auto   After    = Lines({u"Up and Down choose, Enter takes the entry."});
  auto   Devices  = Options({u"Internal disk", u"Network", u"USB storage", u"Optical drive"});
  UINT16 Selected = 1;
  // In graphics mode the call draws the dialog and returns EFI_NOT_STARTED without needing a key,
  // so no hook is armed. In text mode the same dialog waits for Enter.
  EXPECT_EQ(
      ShowOrderDialog(W(u"Boot Order"), nullptr, Before.List(), Devices.List(), After.List(), &Selected, &Value, FALSE),
      EFI_NOT_STARTED);
  Shoot("OrderDialog");
  ExpectInsideTheBand();
}

TEST_F(DialogShots, HelpBubbles) {
  // A form behind the bubble: the screen's back buffer holds its last frame.
  FillImageRect(&Screen->Screen, 185, 118, 462, 754, 0xFFFFFFFF);
  CHAR16 *Help = W(u"Chooses whether the notebook starts from the network when no other device can start. "
                   u"This needs a cable in the network port.");
  // The anchor decides the place: at row 90 the bubble hangs below it, at row 560 it stands above.
  // Without a title the position is ignored and the bubble is centred.
  ShootThen("HelpBubbleBelow", {KeyEscape});
  EXPECT_EQ(ShowHelpText(W(u"Network boot"), Help, 600, 90), EFI_SUCCESS);
  ShootThen("HelpBubbleAbove", {KeyEnter});
  EXPECT_EQ(ShowHelpText(W(u"Network boot"), Help, 860, 560), EFI_SUCCESS);
  ShootThen("HelpBubbleGeneral", {KeyEscape});
  EXPECT_EQ(ShowHelpText(nullptr, Help, 0, 0), EFI_SUCCESS);
  // The screen behind is darkened: a white pixel outside the bubble becomes 0x3F3F3F; the bubble's ground is
  // 0xF8F8F8 and it is at least 420 pixels wide, in the middle.
  EXPECT_EQ(Shot[300 * 1024 + 130] & 0xFFFFFF, 0x3F3F3FU);
  EXPECT_EQ(Shot[384 * 1024 + 512] & 0xFFFFFF, 0xF8F8F8U);
  // From the centre of row 384 both ends move outwards until the next pixel is darkened white or
  // the screen ends. Both columns belong to the bubble, hence the + 1 in the width.
  UINT32 Left = 512, Right = 512;
  while (Left > 0 && (Shot[384 * 1024 + Left - 1] & 0xFFFFFF) != 0x3F3F3FU) {
    Left--;
  }
  while (Right < 1023 && (Shot[384 * 1024 + Right + 1] & 0xFFFFFF) != 0x3F3F3FU) {
    Right++;
  }
  EXPECT_GE(Right - Left + 1, 420U);
  // The left margin less the right one: columns 301 to 722 leave 301 on both sides and give 0. The
  // casts keep a negative difference from wrapping round.
  EXPECT_LE(static_cast<INT32>(Left) - static_cast<INT32>(1023 - Right), 3);
  EXPECT_EQ(ValueAt(Screen->Screen, 300, 130), 0xFFFFFFFFU); // the back buffer is the caller's
}

// Only the mode differs from DialogShots. The checks read the console's rows instead of Shot, and
// Shoot saves those rows as text.
class TextShots : public DialogShots {
protected:
  void SetUp() override { Begin(true); }
};

TEST_F(TextShots, TheDialogsOnTheConsole) {
  auto Question = Lines({u"Save the changes and leave the setup?"});
  auto Answers  = Options({u"Save and Exit", u"Discard and Exit", u"Cancel"});
  ShootThen("TextMessageBox", {KeyEnter});
  EXPECT_EQ(
      ShowMessageBox(W(u"Save & Exit"), nullptr, Question.List(), Answers.List(), FALSE, FALSE, 1, &Value, FALSE, 0),
      EFI_SUCCESS);
  EXPECT_EQ(Console.Text(0), "Save & Exit");
  EXPECT_EQ(Console.Text(3), " Save and Exit");
  EXPECT_EQ(Console.Text(4), ">Discard and Exit");

  DialogProgressItem  Items[]    = {{0, W(u"Writing"), 50}};
  DialogProgressItem *Progress[] = {&Items[0], nullptr};
  ASSERT_EQ(ShowInfoBox(W(u"Firmware Update"), nullptr, Question.List(), Progress), EFI_SUCCESS);
  Shoot("TextInfoBox");
  // The bar has 25 cells between its brackets, and 50 percent of them is 12.5, cut to 12 stars;
  // the thirteenth cell stays blank.
  EXPECT_EQ(Console.Rows[3].substr(51, 14), "[" + std::string(12, '*') + " ");

  auto Prompt = Lines({u"Enter the asset tag of this notebook."});
  Keyboard.Type(u"QZ-1234");
  ShootThen("TextInputBox", {KeyEnter});
  EXPECT_EQ(ShowInputBox(W(u"Asset Tag"), nullptr, Prompt.List(), FALSE, 20, &Length, &Text), EFI_SUCCESS);
  EXPECT_EQ(Console.Text(10), "QZ-1234");
  FreePool(Text);

  Keyboard.Type(u"secret");
  ShootThen("TextPasswordBox", {KeyEnter});
  EXPECT_EQ(ShowPasswordBox(W(u"Enter the administrator password"), 20, &Length, &Text), EFI_SUCCESS);
  EXPECT_EQ(Console.Text(10), "******");
  FreePool(Text);

  auto Header = Lines({u"Installed memory"});
  auto LeftC  = Lines({u"Slot 1", u"Slot 2", u"Total"});
  auto RightC = Lines({u"4096 MB DDR4", u"4096 MB DDR4", u"8192 MB"});
  ASSERT_EQ(ShowPopupList(W(u"Memory"), Header.List(), LeftC.List(), RightC.List(), nullptr, 2, 2, 10), EFI_SUCCESS);
  Shoot("TextPopupList");
  // The title and the blank row after it push the header to row 2 and the first pair to row 3.
  EXPECT_EQ(Console.Text(3), "Slot 1    4096 MB DDR4"); // five cells after the widest row's last one

  auto   Devices  = Options({u"Internal disk", u"Network"});
  UINT16 Selected = 1;
  ShootThen("TextOrderDialog", {KeyEnter});
  EXPECT_EQ(ShowOrderDialog(W(u"Boot Order"), nullptr, Prompt.List(), Devices.List(), Prompt.List(), &Selected, &Value,
                            FALSE),
            EFI_SUCCESS);
  // Selected starts at 1, so Enter takes the second entry, whose value is 0x100 + 1.
  EXPECT_EQ(Value, 0x101U);
  EXPECT_EQ(Console.Text(6), ">Network");
}

} // namespace
} // namespace Qz::Browser

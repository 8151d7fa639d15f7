// What the dialogs' tests share: the real screen with a display that keeps what was presented, a keyboard that
// types a script, and a clock that moves only while the dialog waits for input (every wait is one pass of the input
// pump, 10 ms), firing the timers that are due. A dialog that would wait for ever gets Esc and fails the test.
#pragma once

#include "../Screen/ScreenTestSupport.h"
#include "PointerDevices.h"

#include "../../../../SetupBrowser/Dialogs/Dialogs.h"
#include "../../../../SetupBrowser/Include/BrowserInput.h"
#include "../../../../SetupBrowser/Include/BrowserPointer.h"

extern "C" {
#include <Library/PlatformCommonLib.h>
#include <Protocol/SimpleTextIn.h>
}

#include <deque>
#include <functional>
#include <map>

namespace Qz::Browser {

constexpr EFI_INPUT_KEY KeyEnter     = {SCAN_NULL, 0x000D};
constexpr EFI_INPUT_KEY KeyEscape    = {SCAN_ESC, 0};
constexpr EFI_INPUT_KEY KeyBackspace = {SCAN_NULL, 0x0008};
constexpr EFI_INPUT_KEY KeyTab       = {SCAN_NULL, 0x0009};
constexpr EFI_INPUT_KEY KeyUpArrow   = {SCAN_UP, 0};
constexpr EFI_INPUT_KEY KeyDownArrow = {SCAN_DOWN, 0};
constexpr EFI_INPUT_KEY KeyRight     = {SCAN_RIGHT, 0};
/// A literal as the CHAR16 string the interfaces take.
inline CHAR16 *W(const char16_t *Text) {
  return const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Text));
}
inline EFI_INPUT_KEY Char(CHAR16 C) {
  return {SCAN_NULL, C};
}

/// The display behind the fake graphics output: what the dialogs presented, pixel by pixel.
struct FakeDisplay {
  EFI_GRAPHICS_OUTPUT_PROTOCOL Protocol{}; // first: the protocol's address is the display's
  std::vector<UINT32>          Pixels     = std::vector<UINT32>(1024 * 768, 0);
  unsigned                     FullFrames = 0, PartialUpdates = 0;
  struct Rect {
    UINTN X, Y, Width, Height;
  };
  std::vector<Rect> Updates;

  FakeDisplay() { Protocol.Blt = Blt; }
  UINT32 At(UINTN X, UINTN Y) const { return Pixels[Y * 1024 + X]; }
  /// The display as an image (for a screenshot).
  void CopyTo(UiImage *Image) const {
    AllocateImage(Image, 768, 1024);
    for (UINTN Index = 0; Index < Pixels.size(); Index++) {
      Image->Pixels[Index] = PixelOf(Pixels[Index]);
    }
  }

private:
  static EFI_STATUS EFIAPI Blt(IN EFI_GRAPHICS_OUTPUT_PROTOCOL *This, IN OUT EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer,
                               IN EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, IN UINTN SourceX, IN UINTN SourceY,
                               IN UINTN DestinationX, IN UINTN DestinationY, IN UINTN Width, IN UINTN Height,
                               IN UINTN Delta) {
    auto *Self = reinterpret_cast<FakeDisplay *>(This);
    if (Operation != EfiBltBufferToVideo) {
      return EFI_UNSUPPORTED;
    }
    UINTN Stride = Delta != 0 ? Delta / sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) : Width;
    EXPECT_LE(DestinationX + Width, 1024U);
    EXPECT_LE(DestinationY + Height, 768U);
    for (UINTN Row = 0; Row < Height && DestinationY + Row < 768; Row++) {
      for (UINTN Column = 0; Column < Width && DestinationX + Column < 1024; Column++) {
        Self->Pixels[(DestinationY + Row) * 1024 + DestinationX + Column] =
            PixelValue(Buffer[(SourceY + Row) * Stride + SourceX + Column]);
      }
    }
    (Width == 1024 && Height == 768 ? Self->FullFrames : Self->PartialUpdates)++;
    Self->Updates.push_back({DestinationX, DestinationY, Width, Height});
    return EFI_SUCCESS;
  }
};

/// The keyboard: a script of keys, handed out one per read. Typed keys arrive at the next wait of the dialog, as
/// keys typed at a dialog on the screen do (what lies in the buffer when a dialog starts is thrown away).
struct FakeKeyboard {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL Protocol{}; // first
  std::deque<EFI_INPUT_KEY>      Keys;       ///< in the buffer now
  std::deque<EFI_INPUT_KEY>      Typed;      ///< arriving at the next wait
  unsigned                       Reads = 0;

  /// Keys that are already in the buffer.
  void TypeNow(std::initializer_list<EFI_INPUT_KEY> Script) { Keys.insert(Keys.end(), Script); }
  void Arrive() {
    Keys.insert(Keys.end(), Typed.begin(), Typed.end());
    Typed.clear();
  }

  FakeKeyboard() {
    Protocol.ReadKeyStroke = Read;
    Protocol.WaitForKey    = reinterpret_cast<EFI_EVENT>(&Keys);
  }
  void Type(std::initializer_list<EFI_INPUT_KEY> Script) { Typed.insert(Typed.end(), Script); }
  void Type(const std::vector<EFI_INPUT_KEY> &Script) { Typed.insert(Typed.end(), Script.begin(), Script.end()); }
  void Type(const std::u16string &Text) {
    for (char16_t C : Text) {
      Typed.push_back(Char(static_cast<CHAR16>(C)));
    }
  }

private:
  static EFI_STATUS EFIAPI Read(IN EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, OUT EFI_INPUT_KEY *Key) {
    auto *Self = reinterpret_cast<FakeKeyboard *>(This);
    Self->Reads++;
    if (Self->Keys.empty()) {
      return EFI_NOT_READY;
    }
    *Key = Self->Keys.front();
    Self->Keys.pop_front();
    return EFI_SUCCESS;
  }
};

/// The text console: the rows as last written, the attribute of each.
struct FakeConsole {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol{}; // first
  EFI_SIMPLE_TEXT_OUTPUT_MODE     Mode{};
  std::string                     Rows[25];
  UINTN                           Attributes[25] = {};
  UINTN                           Row = 0, Attribute = 0;

  FakeConsole() {
    Protocol.Mode              = &Mode;
    Protocol.OutputString      = Output;
    Protocol.SetCursorPosition = Position;
    Protocol.SetAttribute      = SetAttribute;
  }
  /// A row without its trailing spaces.
  std::string Text(UINTN Index) const {
    std::string Line = Rows[Index];
    while (!Line.empty() && Line.back() == ' ') {
      Line.pop_back();
    }
    return Line;
  }

private:
  static FakeConsole      *Of(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) { return reinterpret_cast<FakeConsole *>(This); }
  static EFI_STATUS EFIAPI Output(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *String) {
    Of(This)->Rows[Of(This)->Row % 25]       = Qz::Host::Narrow(String);
    Of(This)->Attributes[Of(This)->Row % 25] = Of(This)->Attribute;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Position(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN, IN UINTN Row) {
    Of(This)->Row = Row;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetAttribute(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Attribute) {
    Of(This)->Attribute = Attribute;
    return EFI_SUCCESS;
  }
};

class DialogTest : public ScreenTest {
protected:
  void SetUp() override { Start(); }

  /// Builds the screen and puts the fakes in place; graphics mode unless Text is set.
  void Start(bool Text = false) {
    gBrowserTextMode = Text ? TRUE : FALSE;
    Build({u"Main"});
    Screen->Gop       = &Display.Protocol;
    mSavedConIn       = gST->ConIn;
    gST->ConIn        = &Keyboard.Protocol;
    mSavedConOut      = gST->ConOut;
    gST->ConOut       = &Console.Protocol;
    mSavedWait        = gBS->WaitForEvent;
    gBS->WaitForEvent = Wait;
    mSavedStall       = gBS->Stall;
    gBS->Stall        = Stall; // the pump rests in either
    gActive           = this;
  }

  void TearDown() override {
    gBS->WaitForEvent = mSavedWait;
    gBS->Stall        = mSavedStall;
    gST->ConIn        = mSavedConIn;
    gST->ConOut       = mSavedConOut;
    gActive           = nullptr;
    ForgetPointerSession();
    ForgetPointerInput();
    ScreenTest::TearDown();
    ForgetPickMap();
    gBeep = nullptr;
    FreePoolAndNull(reinterpret_cast<VOID **>(&gAudioAlertSetting));
  }

  /// Runs at every pass of the pump that finds nothing, with the clock at Now milliseconds.
  std::function<void()> WhileWaiting;
  UINT64                Now   = 0;
  unsigned              Waits = 0;
  /// Passes after which the dialog is taken to hang.
  unsigned WaitLimit = 20000;

  FakeDisplay  Display;
  FakeKeyboard Keyboard;
  FakeConsole  Console;

private:
  static EFI_STATUS EFIAPI Stall(IN UINTN Microseconds) {
    UINTN Index = 0;
    return Pass(Microseconds / 1000, &Index);
  }
  static EFI_STATUS EFIAPI Wait(IN UINTN, IN EFI_EVENT *, OUT UINTN *Index) { return Pass(InputPollIntervalMs, Index); }
  static EFI_STATUS        Pass(UINT64 Milliseconds, UINTN *Index) {
           DialogTest *Self = gActive;
           *Index           = 0;
           Self->Waits++;
           UINT64 Before = Self->Now;
           Self->Now += Milliseconds;
           // The periodic timers that came due in these 10 ms.
           auto Events = Qz::Host::Boot::Events();
           for (size_t Index = 0; Index < Events.size(); Index++) {
             const auto &Event = Events[Index];
             if (Event.Closed || Event.Notify == nullptr || Event.Timer != TimerPeriodic || Event.TriggerTime == 0) {
               continue;
      }
             UINT64 Period = Event.TriggerTime / 10000; // ms
             if (Period == 0) {
               Period = 1;
      }
             for (UINT64 Tick = Before / Period + 1; Tick * Period <= Self->Now; Tick++) {
               Event.Notify(nullptr, Event.Context);
      }
    }
           Self->Keyboard.Arrive();
           if (Self->WhileWaiting) {
             auto Action = Self->WhileWaiting; // it may replace itself
             Action();
    }
           if (Self->Waits == Self->WaitLimit) {
             ADD_FAILURE() << "the dialog did not end";
             Self->Keyboard.TypeNow({KeyEscape, KeyEscape, KeyEnter});
    }
           return EFI_SUCCESS;
  }

  static inline DialogTest        *gActive      = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL  *mSavedConIn  = nullptr;
  EFI_WAIT_FOR_EVENT               mSavedWait   = nullptr;
  EFI_STALL                        mSavedStall  = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *mSavedConOut = nullptr;
};

/// A NULL-terminated list of records of one type, built from values.
template <class T>
struct RecordList {
  std::vector<T>   Records;
  std::vector<T *> Pointers;
  explicit RecordList(std::vector<T> Items) : Records(std::move(Items)) {
    for (T &Record : Records) {
      Pointers.push_back(&Record);
    }
    Pointers.push_back(nullptr);
  }
  T **List() { return Pointers.data(); }
};

inline RecordList<DialogLine> Lines(std::vector<const char16_t *> Texts) {
  std::vector<DialogLine> Records;
  for (const char16_t *Text : Texts) {
    Records.push_back({0, 0, const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Text))});
  }
  return RecordList<DialogLine>(Records);
}

inline RecordList<DialogOption> Options(std::vector<const char16_t *> Texts) {
  std::vector<DialogOption> Records;
  UINT64                    Value = 0x100;
  for (const char16_t *Text : Texts) {
    Records.push_back({const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Text)), Value++});
  }
  return RecordList<DialogOption>(Records);
}

/// The text of a mirror row, trailing spaces removed.
inline std::string MirrorRow(const TextConsoleMirror &Mirror, UINT32 Row) {
  std::string Text = Qz::Host::Narrow(Mirror.Cells[Row]);
  while (!Text.empty() && Text.back() == ' ') {
    Text.pop_back();
  }
  return Text;
}

} // namespace Qz::Browser

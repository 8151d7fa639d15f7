// The option dialogs: a title, a picture, lines of text and a row or column of option buttons, with hot keys, an
// Esc button and a time-out whose countdown can be shown. The message boxes and the menu box are this dialog with
// some of its features fixed.
#include "Dialogs.h"

#include "../Include/BrowserInput.h"
#include "../Include/BrowserPointer.h"

namespace {

constexpr UINT64 OneSecond       = 10000000; ///< 100 ns units
constexpr UINT32 PollSliceMs     = 50;       ///< the longest the dialog waits for input before it looks at the clock
constexpr UINT16 FirstHotKeyScan = SCAN_F1;
constexpr UINT16 LastHotKeyScan  = SCAN_F12;

/// The dialog's time-out: a one-second timer that counts the remaining seconds down to 0.
class CountdownTimer {
public:
  explicit CountdownTimer(UINT8 Seconds) {
    if (Seconds == 0) {
      return;
    }
    if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Tick, this, &mEvent))) {
      mEvent = nullptr;
      return; // without a clock the dialog waits for the user
    }
    mRemaining = Seconds;
    mActive    = TRUE;
    if (EFI_ERROR(gBS->SetTimer(mEvent, TimerPeriodic, OneSecond))) {
      Stop();
    }
  }
  ~CountdownTimer() { Stop(); }
  CountdownTimer(const CountdownTimer &)            = delete;
  CountdownTimer &operator=(const CountdownTimer &) = delete;

  BOOLEAN Active() const { return mActive; }
  UINT8   Remaining() const { return mRemaining; }
  BOOLEAN Expired() const { return mActive && mRemaining == 0; }
  /// Stops the time-out for good.
  VOID Stop() {
    if (mEvent != nullptr) {
      gBS->CloseEvent(mEvent);
      mEvent = nullptr;
    }
    mActive    = FALSE;
    mRemaining = 0;
  }

private:
  static VOID EFIAPI Tick(IN EFI_EVENT, IN VOID *Context) {
    auto *Self = static_cast<CountdownTimer *>(Context);
    if (Self->mRemaining > 0) {
      Self->mRemaining = static_cast<UINT8>(Self->mRemaining - 1);
    }
  }

  EFI_EVENT        mEvent     = nullptr;
  volatile UINT8   mRemaining = 0;
  volatile BOOLEAN mActive    = FALSE;
};

/// What the caller asked of the dialog.
struct DialogRequest {
  CHAR16        *Title;
  DialogPicture *Picture;
  DialogLine   **Lines;
  DialogOption **Options;
  UINT16        *HotKeys;
  BOOLEAN        Vertical;
  BOOLEAN        Centred;
  UINT16         DefaultIndex;
  UINT64        *Value;
  BOOLEAN        ShowCountdown;
  BOOLEAN        EscButton;
  UINT16         Count;
};

VOID SetValue(const DialogRequest &Request, UINT64 Value) {
  if (Request.Value != nullptr) {
    *Request.Value = Value;
  }
}

/// The time-out's result: the default option's value (an out-of-range default counts as the first option).
EFI_STATUS TimedOut(const DialogRequest &Request) {
  if (Request.Count != 0) {
    UINT16 Index = Request.DefaultIndex < Request.Count ? Request.DefaultIndex : 0;
    SetValue(Request, Request.Options[Index]->Value);
  }
  return EFI_TIMEOUT;
}

EFI_STATUS Chosen(const DialogRequest &Request, UINT16 Index) {
  SetValue(Request, Request.Options[Index]->Value);
  return EFI_SUCCESS;
}

EFI_STATUS Aborted(const DialogRequest &Request) {
  SetValue(Request, DIALOG_VALUE_NONE);
  return EFI_ABORTED;
}

/// The option a function key stands for, or Count.
UINT16 HotKeyOption(const DialogRequest &Request, UINT16 ScanCode) {
  if (Request.HotKeys == nullptr || ScanCode < FirstHotKeyScan || ScanCode > LastHotKeyScan) {
    return Request.Count;
  }
  for (UINT16 Index = 0; Index < Request.Count; Index++) {
    if (Request.HotKeys[Index] == ScanCode) {
      return Index;
    }
  }
  return Request.Count;
}

/// The graphics dialog: its images, the place of the options, and the drawing.
class GraphicsDialog {
public:
  explicit GraphicsDialog(const DialogRequest &Request)
      : mRequest(Request), mTitle(CreateTitleImage(Request.Title)), mPicture(CreatePictureImage(Request.Picture)) {
    ColourPair Colours = DialogTextColours();
    mLines.Reset(RenderDialogLines(Request.Lines, &Colours.Foreground, &Colours.Background));
  }
  ~GraphicsDialog() {
    FreeImage(&mWork);
    FreeHits();
  }
  GraphicsDialog(const GraphicsDialog &)            = delete;
  GraphicsDialog &operator=(const GraphicsDialog &) = delete;

  UiImage *Work() { return &mWork; }

  VOID Draw(UINT16 Selected, const CountdownTimer &Timer) {
    if (!CopyDialogBackground(&mWork)) {
      return;
    }
    OwnedImage Countdown;
    if (mRequest.ShowCountdown && Timer.Active()) {
      Countdown.Reset(RenderCountdown(Timer.Remaining()));
    }
    mShownSeconds      = Timer.Remaining();
    bool  Stacks       = PictureStacks(mRequest.Picture);
    INT64 PictureRoom  = Stacks ? mPicture.Height() : 0;
    INT64 CountdownTwo = 2 * INT64{Countdown.Height()};
    FreeHits();
    OwnedImage Options(RenderOptionList(mRequest.Options, mRequest.Vertical, Selected,
                                        OptionListRoom(PictureRoom + mLines.Height() + CountdownTwo), &mHits));

    ContentStack Stack(PictureRoom + mLines.Height() + Options.Height() + CountdownTwo);
    INT32        Column = TextColumnFor(mRequest.Picture);
    auto         XFor   = [&](UINT32 Width) {
      if (mRequest.Vertical && mRequest.Centred && Column == ContentLeft) {
        return MAX(ContentLeft + (static_cast<INT32>(ContentWidth) - static_cast<INT32>(Width)) / 2, 0);
      }
      return Column;
    };
    if (Stacks && mRequest.Picture->Placement == DialogPictureAbove) {
      DrawAt(&mWork, mPicture.Get(), ContentLeft, Stack.Place(mPicture.Height()));
    }
    DrawAt(&mWork, mLines.Get(), XFor(mLines.Width()), Stack.Place(mLines.Height()));
    mOptionsAt = {XFor(Options.Width()), Stack.Place(Options.Height()), Options.Width(), Options.Height()};
    DrawAt(&mWork, Options.Get(), mOptionsAt.X, mOptionsAt.Y);
    if (Countdown) {
      Stack.Place(Countdown.Height()); // the countdown keeps a gap of its own height under the options
      DrawAt(&mWork, Countdown.Get(), XFor(Countdown.Width()), Stack.Place(Countdown.Height()));
    }
    if (Stacks && mRequest.Picture->Placement == DialogPictureBelow) {
      DrawAt(&mWork, mPicture.Get(), ContentLeft, Stack.Place(mPicture.Height()));
    } else if (!Stacks && mPicture) {
      INT32 X = mRequest.Picture->Placement == DialogPictureRight ? PictureSideX : ContentLeft;
      DrawAt(&mWork, mPicture.Get(), X, SidePictureTop(mPicture.Height(), mTitle.Height()));
    }
    DrawAt(&mWork, mTitle.Get(), TitleAt.X, TitleAt.Y);
    if (mRequest.EscButton) {
      DrawEscButton(&mWork);
    }
    PresentWork(&mWork, gPointerState.RepaintCursor);
  }

  BOOLEAN CountdownChanged(const CountdownTimer &Timer) const {
    return mRequest.ShowCountdown && Timer.Active() && Timer.Remaining() != mShownSeconds;
  }

  /// The option under the pointer, or Count.
  UINT16 OptionUnder(UINT64 X, UINT64 Y) const {
    if (mHits == nullptr || mOptionsAt.X < 0 || mOptionsAt.Y < 0 || X < UINT64(mOptionsAt.X) ||
        Y < UINT64(mOptionsAt.Y) || X >= UINT64(mOptionsAt.X) + mOptionsAt.Width ||
        Y >= UINT64(mOptionsAt.Y) + mOptionsAt.Height) {
      return mRequest.Count;
    }
    UINT64 Offset = mRequest.Vertical ? Y - UINT64(mOptionsAt.Y) : X - UINT64(mOptionsAt.X);
    return OptionAt(mHits, mRequest.Count, static_cast<UINT32>(Offset));
  }

private:
  VOID FreeHits() {
    if (mHits != nullptr) {
      FreePool(mHits);
      mHits = nullptr;
    }
  }

  const DialogRequest &mRequest;
  OwnedImage           mTitle;
  OwnedImage           mPicture;
  OwnedImage           mLines;
  UiImage              mWork{};
  UINT32              *mHits = nullptr;
  ScreenRect           mOptionsAt{};
  UINT8                mShownSeconds = 0;
};

BOOLEAN InEscButton(const PointerEvent &Pointer) {
  return Pointer.X >= UINT64(EscButtonRect.X) && Pointer.X < UINT64(EscButtonRect.X) + EscButtonRect.Width &&
         Pointer.Y >= UINT64(EscButtonRect.Y) && Pointer.Y < UINT64(EscButtonRect.Y) + EscButtonRect.Height;
}

EFI_STATUS RunGraphicsDialog(const DialogRequest &Request, CountdownTimer &Timer, DialogScope &Scope) {
  Scope.StartPointer();
  GraphicsDialog Dialog(Request);
  UINT16         Selected = Request.DefaultIndex < Request.Count ? Request.DefaultIndex : 0;
  Dialog.Draw(Selected, Timer);
  for (;;) {
    if (Timer.Expired()) {
      return TimedOut(Request);
    }
    if (Dialog.CountdownChanged(Timer)) {
      Dialog.Draw(Selected, Timer);
    }
    InputReport Input{};
    if (EFI_ERROR(WaitForInput(Dialog.Work(), nullptr, &Input, PollSliceMs))) {
      continue;
    }
    if (Input.HasPointer) {
      const PointerEvent &Pointer = Input.Pointer;
      if (Request.EscButton && Pointer.LeftClick && InEscButton(Pointer)) {
        return Aborted(Request);
      }
      UINT16 Under = Dialog.OptionUnder(Pointer.X, Pointer.Y);
      if (Under < Request.Count) {
        if (Pointer.LeftClick) {
          return Chosen(Request, Under);
        }
        if (Under != Selected) {
          Selected = Under;
          Dialog.Draw(Selected, Timer);
        }
      }
    }
    if (!Input.HasKey) {
      continue;
    }
    const EFI_INPUT_KEY &Key = Input.Key;
    if (Key.ScanCode == EscScanCode) {
      return Aborted(Request);
    }
    if (Key.ScanCode == SCAN_NULL && Key.UnicodeChar == EnterChar) {
      if (Request.Count != 0 && Selected < Request.Count) {
        return Chosen(Request, Selected);
      }
      continue;
    }
    UINT16 HotKey = HotKeyOption(Request, Key.ScanCode);
    if (HotKey < Request.Count) {
      return Chosen(Request, HotKey);
    }
    BOOLEAN Back    = Request.Vertical ? Key.ScanCode == SCAN_UP : Key.ScanCode == SCAN_LEFT;
    BOOLEAN Forward = Request.Vertical ? Key.ScanCode == SCAN_DOWN : Key.ScanCode == SCAN_RIGHT;
    UINT16  Moved   = Selected;
    if (Back && Selected > 0 && Request.Count != 0) {
      Moved = static_cast<UINT16>(MIN(Selected, Request.Count) - 1);
    } else if (Forward && Selected + 1 < Request.Count) {
      Moved = static_cast<UINT16>(Selected + 1);
    }
    if (Moved != Selected) {
      Selected = Moved;
      if (Request.Vertical) {
        Timer.Stop(); // the user is choosing: the time-out no longer applies
      }
      Dialog.Draw(Selected, Timer);
    }
  }
}

EFI_STATUS RunTextDialog(const DialogRequest &Request, CountdownTimer &Timer) {
  SavedMirror Saved; // put back unpresented: the caller redraws its form
  ClearDialogMirror();
  UINT32 Row = 0;
  if (Request.Title != nullptr) {
    WriteTextLine(0, Request.Title);
    Row = 2;
  }
  TextRowsPtr LineRows   = BuildTextLines(Request.Lines);
  TextRowsPtr OptionRows = BuildTextOptionRows(Request.Options);
  Row                    = WriteTextRows(LineRows.Get(), Row);
  UINT32 FirstOption     = Row;
  WriteTextRows(OptionRows.Get(), FirstOption);
  TextConsoleMirror *Mirror   = DialogMirror();
  UINT16             Selected = Request.DefaultIndex < Request.Count ? Request.DefaultIndex : 0;
  for (;;) {
    for (UINT16 Index = 0; Mirror != nullptr && Index < Request.Count && FirstOption + Index < TextRows; Index++) {
      Mirror->Cells[FirstOption + Index][0] = Index == Selected ? L'>' : L' ';
    }
    PresentTextMirror(Mirror);
    InputReport Input{};
    EFI_STATUS  Status = EFI_NOT_READY;
    while (EFI_ERROR(Status)) {
      if (Timer.Expired()) {
        return TimedOut(Request);
      }
      Status = WaitForInput(nullptr, nullptr, &Input, PollSliceMs);
    }
    const EFI_INPUT_KEY &Key = Input.Key;
    if (!Input.HasKey) {
      continue;
    }
    if (Key.ScanCode == EscScanCode) {
      return Aborted(Request);
    }
    if (Request.Count == 0) {
      continue;
    }
    if (Key.ScanCode == SCAN_NULL && Key.UnicodeChar == EnterChar) {
      return Chosen(Request, Selected);
    }
    UINT16 HotKey = HotKeyOption(Request, Key.ScanCode);
    if (HotKey < Request.Count) {
      return Chosen(Request, HotKey);
    }
    if (Key.ScanCode == SCAN_UP && Selected > 0) {
      Selected--;
    } else if (Key.ScanCode == SCAN_DOWN && Selected + 1 < Request.Count) {
      Selected++;
    }
  }
}

} // namespace

EFI_STATUS EFIAPI ShowDialog(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                             IN DialogOption **Options, IN UINT16 *HotKeys, IN BOOLEAN Vertical, IN BOOLEAN Centred,
                             IN UINT16 DefaultIndex, OUT UINT64 *Value, IN BOOLEAN ShowCountdown,
                             IN UINT8 TimeoutSeconds, IN BOOLEAN EscButton) {
  DialogScope    Scope;
  CountdownTimer Timer(TimeoutSeconds);
  DialogRequest  Request{Title,   Picture,      Lines, Options,       HotKeys,   Vertical,
                        Centred, DefaultIndex, Value, ShowCountdown, EscButton, CountOptions(Options)};
  if (gBrowserTextMode) {
    return RunTextDialog(Request, Timer);
  }
  if (Options == nullptr) {
    return EFI_SUCCESS; // nothing to choose from: nothing is shown
  }
  return RunGraphicsDialog(Request, Timer, Scope);
}

EFI_STATUS EFIAPI ShowMenuBox(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                              IN DialogOption **Options, IN UINT16 *HotKeys, IN BOOLEAN Vertical, IN BOOLEAN Centred,
                              IN UINT16 DefaultIndex, OUT UINT64 *Value, IN BOOLEAN ShowCountdown,
                              IN UINT8 TimeoutSeconds) {
  return ShowDialog(Title, Picture, Lines, Options, HotKeys, Vertical, Centred, DefaultIndex, Value, ShowCountdown,
                    TimeoutSeconds, TRUE);
}

EFI_STATUS EFIAPI ShowMessageBox(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                 IN DialogOption **Options, IN BOOLEAN Vertical, IN BOOLEAN Centred,
                                 IN UINT16 DefaultIndex, OUT UINT64 *Value, IN BOOLEAN ShowCountdown,
                                 IN UINT8 TimeoutSeconds) {
  return ShowMenuBox(Title, Picture, Lines, Options, nullptr, Vertical, Centred, DefaultIndex, Value, ShowCountdown,
                     TimeoutSeconds);
}

EFI_STATUS EFIAPI ShowMessageBoxTimeout(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                        IN DialogOption **Options, IN BOOLEAN Vertical, IN UINT16 DefaultIndex,
                                        OUT UINT64 *Value, IN BOOLEAN ShowCountdown, IN UINT8 TimeoutSeconds) {
  EFI_STATUS Status = ShowMessageBox(Title, Picture, Lines, Options, Vertical, FALSE, DefaultIndex, Value,
                                     ShowCountdown, TimeoutSeconds);
  if (Status == EFI_TIMEOUT) {
    if (Value != nullptr) {
      *Value = DIALOG_VALUE_NONE;
    }
    return EFI_ABORTED;
  }
  return Status;
}

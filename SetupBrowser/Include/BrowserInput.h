// The browser's one way to read the user: the input pump that the main loop, the editors and every dialog share,
// and the scope object that a dialog holds for its whole life.
//
// The pump reads the pointer first and the keyboard second. A key waits while the pointer's idle countdown runs, so
// that a key is not taken while the hand is still on the mouse; on a text console there is no pointer and keys are
// always read. A pointer report hands its clicks over once (see TakePointerEvent): a click never fires later on
// whatever the pointer crosses next.
//
// A dialog's scope marks the interface as active (the UI PCD), throws away keys typed before the dialog showed,
// readies the browser's fonts, strings and screen, lowers the task priority level to TPL_APPLICATION, sounds the
// audio alert, connects the USB host controllers on a fast boot and, when asked to, runs a pointer session. Leaving
// the scope undoes what it did, in the reverse order.
#pragma once

#include "BrowserPointer.h"

#include <Cpp/Support.h>

/// What one pass of the pump found: a key, a pointer report, both or neither.
struct InputReport {
  BOOLEAN       HasKey;
  EFI_INPUT_KEY Key;
  BOOLEAN       HasPointer;
  PointerEvent  Pointer;
};

/// One pass of the pump. The pointer is read (graphics mode, when Screen is given) over Screen, which the cursor is
/// drawn over, with its picks looked up in PickScreen; then a key, unless the idle countdown still runs. EFI_NOT_READY
/// when nothing was there.
EFI_STATUS PollInput(UiImage *Screen, const UiImage *PickScreen, InputReport *Report);

/// Passes of the pump until one reports something, letting the processor sleep between them. With a non-zero
/// TimeoutMs, EFI_TIMEOUT once that many milliseconds went by without input.
EFI_STATUS WaitForInput(UiImage *Screen, const UiImage *PickScreen, InputReport *Report, UINT32 TimeoutMs = 0);

/// Reads and throws away every key that is waiting.
VOID DrainPendingKeys();

/// The milliseconds between two passes while nothing happens.
constexpr UINT32 InputPollIntervalMs = 10;

/// The editors' key reader (the statements' gReadEditorKey): waits for a key; a click on the editor's widgets on the
/// screen gives the key it stands for (the up and down triangles, Accept = Enter, Cancel = Esc).
EFI_STATUS ReadEditorKey(EFI_INPUT_KEY *Key);

/// A saved value of the UI PCD. Each holder keeps its own, so that a dialog opened from a dialog gives back what
/// it found and the outer one then gives back the value from before both.
struct UiPcdSave {
  BOOLEAN Value;
  BOOLEAN Valid;
};
/// Saves the UI PCD into Save and sets it TRUE.
VOID SaveAndSetUiPcd(UiPcdSave *Save);
/// Gives the PCD back the saved value; without one, only reads the PCD into Save.
VOID RestoreUiPcd(UiPcdSave *Save);

/// The steps of a dialog's entry; DialogScope::Standard is what the option dialogs and input boxes take.
namespace DialogStep {
constexpr UINT32 UiPcd          = 0x01; ///< the UI PCD is TRUE while the scope lives
constexpr UINT32 DrainKeys      = 0x02; ///< keys typed before the dialog are thrown away
constexpr UINT32 StartBrowser   = 0x04; ///< the browser's light start: fonts, strings and the screen
constexpr UINT32 LowerTpl       = 0x08; ///< TPL_APPLICATION while the scope lives, the caller's level after it
constexpr UINT32 Beep           = 0x10; ///< the audio alert, when the setting asks for it
constexpr UINT32 ConnectUsb     = 0x20; ///< the USB host controllers, once, on a fast boot
constexpr UINT32 PointerSession = 0x40; ///< a pointer session at once (see DialogScope::StartPointer)
constexpr UINT32 Standard       = UiPcd | DrainKeys | StartBrowser | LowerTpl | Beep | ConnectUsb;
} // namespace DialogStep

/// A dialog's stay on the screen (see the file's head). Not copyable; the steps are undone when it goes.
class DialogScope {
public:
  explicit DialogScope(UINT32 Steps = DialogStep::Standard);
  ~DialogScope();
  DialogScope(const DialogScope &)            = delete;
  DialogScope &operator=(const DialogScope &) = delete;

  /// Starts a pointer session unless one runs (this scope then owns it and ends it) and collects the touch screens
  /// again. The cursor starts at the centre of Screen at the boot's first session. Nothing on a text console.
  VOID    StartPointer();
  BOOLEAN OwnsPointerSession() const { return mOwnsPointer; }
  /// The task priority level the caller ran at.
  EFI_TPL CallerTpl() const { return mCallerTpl; }

private:
  UINT32    mSteps;
  UiPcdSave mPcd;
  EFI_TPL   mCallerTpl;
  BOOLEAN   mTplLowered;
  BOOLEAN   mOwnsPointer;
};

/// The task priority level that the caller runs at.
EFI_TPL CurrentTpl();

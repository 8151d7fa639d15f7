// The browser's pointer: a mouse (simple pointer) and touch screens (absolute pointer) polled into one pointer
// state, the cursor drawn over the presented frame, the pick map that turns a pick value painted into the screen's
// pick image back into its object, the pointer mode with which other modules switch touch polling off, and the
// pointer session with its idle countdown that the main loop and the dialogs share. There is no pointer input on
// a text console.
#pragma once

#include "BrowserScreen.h"

extern "C" {
#include <Protocol/PointerMode.h>
}

/// What the pointer looks like to the main loop and the dialogs; one per boot (gPointerState).
struct PointerState {
  UINT64  X; ///< the cursor's hot spot (its top-left pixel), in screen pixels
  UINT64  Y;
  BOOLEAN LeftDown;
  BOOLEAN LeftClick; ///< a press of the left button (or a touch) ended; the consumer clears it
  BOOLEAN RightDown;
  BOOLEAN RightClick;
  BOOLEAN TouchActive;   ///< the last input was a touch: the cursor is not drawn
  BOOLEAN RepaintCursor; ///< the mouse moved: the next full frame draws the cursor
  BOOLEAN Dragging;      ///< LeftDown as of the last report
  INT32   DeltaY;        ///< vertical movement of the last report while dragging, in screen pixels
};

extern PointerState gPointerState;

/// The cursor picture's size; its top-left pixel is the hot spot.
constexpr UINT32 CursorWidth  = 12;
constexpr UINT32 CursorHeight = 24;

/// The kind bits of a pick value: statement, tab or screen widget. A value without them picks nothing.
constexpr UINT32 PickKindMask = PickStatement | PickTabKind | PickWidget;

// Pick map.

/// The object registered under the id of PickValue; NULL when the value has no kind bits or the id was never
/// given out.
VOID *PickObject(UINT32 PickValue);
/// The pick value at the pointer's position in PickScreen; 0 outside it.
UINT32 PickValueAt(const UiImage *PickScreen, UINT64 X, UINT64 Y);
/// Makes the rectangle of Pick (clipped to it) pick nothing. Graphics mode only.
EFI_STATUS FillPickRect(UiImage *Pick, UINT32 X, UINT32 Y, UINT32 Width, UINT32 Height);

// Polling.

/// Readies the pointer input once, at the driver's start: the lock that guards the raw input is released.
VOID InitializePointerInput();
/// Polls every pointer source and brings State and the cursor up to date; Screen is the image the cursor is drawn
/// over (the back buffer, or a dialog's work image). EFI_NOT_READY when no source reported anything.
EFI_STATUS ReadPointerState(PointerState *State, UiImage *Screen);
/// Draws the cursor at its position over Screen and presents that rectangle.
EFI_STATUS DrawPointerCursor(PointerState *State, UiImage *Screen);
/// Ends a session's pointer input: the lock is released and the mouse's pending input forgotten.
VOID ResetPointerState();
/// Forgets the touch screens' pending input.
VOID ClearTouchInput();
/// Collects the touch screens again when touch is polled and no device has been found yet.
VOID RefreshTouchDevices();
/// The two bytes of the mouse-enable protocol (pointer input on; re-scan of the item checks requested).
extern PointerControlBytes gPointerControl;

// Pointer mode.

EFI_STATUS EFIAPI GetPointerMode(IN OUT UINT32 *Mode);
EFI_STATUS EFIAPI SetPointerMode(IN OUT UINT32 *Mode);
/// The interface that the driver installs as the pointer-mode protocol.
extern POINTER_MODE_PROTOCOL gPointerModeInterface;

// Session and idle countdown.

/// Counts the idle timer's ticks down to 0 after pointer activity; keys are read only at 0.
extern volatile UINT8 gIdleCountdown;
/// The ticks (of 66.3 ms) that keys wait after a pointer report.
constexpr UINT8 IdleTicksAfterPointer = 3;

/// Starts the periodic idle timer (nothing on a text console or when it already runs).
EFI_STATUS StartIdleTimer();
VOID       StopIdleTimer();
/// Starts a pointer session unless one runs. TRUE when this call started it: the caller then owns it and ends it
/// with EndPointerSession. The cursor goes to the centre of Screen when Centre is set (a browser start) and at the
/// first session of the boot.
BOOLEAN StartPointerSession(const UiImage *Screen, BOOLEAN Centre);
VOID    EndPointerSession();
BOOLEAN PointerSessionRunning();

/// One pointer report, as the main loop and the dialogs act on it.
struct PointerEvent {
  UINT64  X;
  UINT64  Y;
  UINT32  PickValue; ///< under the pointer, or where the press began while the left button is held
  VOID   *Object;    ///< the pick map's entry for PickValue
  BOOLEAN LeftClick;
  BOOLEAN RightClick;
  BOOLEAN LeftDown;
  BOOLEAN RightDown;
  BOOLEAN Dragging;
  INT32   DeltaY;
};

/// Reads the pointer into gPointerState (see ReadPointerState) and hands a report over once: the idle countdown
/// restarts, the pick under the pointer is looked up in PickScreen (NULL: none), and the click flags move into
/// Event and are cleared, so that a click acts at most once, where it happened. The release of a press that
/// began on a dragged object (the scroll thumb) is no click. EFI_NOT_READY when nothing was reported.
EFI_STATUS TakePointerEvent(UiImage *Screen, const UiImage *PickScreen, PointerEvent *Event);

// A fresh start: everything above as the driver loads it (the pick map empty, its ids from 1 again).

VOID ForgetPickMap();
VOID ForgetPointerInput();
VOID ForgetPointerSession();

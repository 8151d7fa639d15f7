// The pointer session shared by the main loop and the dialogs: whoever finds none running starts one, owns the idle
// timer with it and ends both. The idle countdown keeps keys unread for a few ticks after pointer activity, so that
// a key is not taken while the hand is still on the mouse.
#include "../Include/BrowserPointer.h"

volatile UINT8 gIdleCountdown = 0;

namespace {

constexpr UINT64 IdleTickPeriod = 663333; // 100 ns units: 66.3 ms

EFI_EVENT mIdleTimer        = nullptr;
BOOLEAN   mSessionRunning   = FALSE;
BOOLEAN   mSessionStarted   = FALSE; ///< a session has run in this boot
UINT32    mPressPick        = 0;     ///< the pick where the held left button went down
BOOLEAN   mPressPickIsValid = FALSE;

VOID EFIAPI IdleCountdownTick(IN EFI_EVENT Event, IN VOID *Context) {
  if (gIdleCountdown != 0) {
    gIdleCountdown = static_cast<UINT8>(gIdleCountdown - 1);
  }
}

VOID CentrePointer(const UiImage *Screen) {
  gPointerState.X         = Screen != nullptr ? Screen->Width / 2 : 0;
  gPointerState.Y         = Screen != nullptr ? Screen->Height / 2 : 0;
  gPointerState.LeftDown  = FALSE;
  gPointerState.LeftClick = FALSE;
  gPointerState.RightDown = FALSE;
  if (gScreen != nullptr) {
    gScreen->Cursor.X = static_cast<UINT32>(gPointerState.X);
    gScreen->Cursor.Y = static_cast<UINT32>(gPointerState.Y);
  }
}

} // namespace

EFI_STATUS StartIdleTimer() {
  if (gBrowserTextMode || mIdleTimer != nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status =
      gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, IdleCountdownTick, nullptr, &mIdleTimer);
  if (EFI_ERROR(Status)) {
    mIdleTimer = nullptr;
    return Status;
  }
  Status = gBS->SetTimer(mIdleTimer, TimerPeriodic, IdleTickPeriod);
  if (EFI_ERROR(Status)) {
    StopIdleTimer(); // a timer that never ticks would keep the keys locked out
  }
  return Status;
}

VOID StopIdleTimer() {
  if (mIdleTimer != nullptr) {
    gBS->CloseEvent(mIdleTimer);
    mIdleTimer = nullptr;
  }
  gIdleCountdown = 0;
}

BOOLEAN StartPointerSession(const UiImage *Screen, BOOLEAN Centre) {
  if (mSessionRunning) {
    return FALSE;
  }
  if (Centre || !mSessionStarted) {
    CentrePointer(Screen);
  }
  mSessionRunning   = TRUE;
  mSessionStarted   = TRUE;
  mPressPickIsValid = FALSE;
  InitializePointerInput();
  StartIdleTimer();
  RefreshTouchDevices();
  return TRUE;
}

VOID EndPointerSession() {
  ResetPointerState();
  StopIdleTimer();
  gPointerState.LeftClick  = FALSE;
  gPointerState.RightClick = FALSE;
  gPointerState.LeftDown   = FALSE;
  gPointerState.RightDown  = FALSE;
  gPointerState.Dragging   = FALSE;
  mSessionRunning          = FALSE;
  mPressPickIsValid        = FALSE;
}

BOOLEAN PointerSessionRunning() {
  return mSessionRunning;
}

EFI_STATUS TakePointerEvent(UiImage *Screen, const UiImage *PickScreen, PointerEvent *Event) {
  if (Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PointerState &State  = gPointerState;
  EFI_STATUS    Status = ReadPointerState(&State, Screen);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (mIdleTimer != nullptr) {
    gIdleCountdown = IdleTicksAfterPointer; // without a timer to count it down the keys would stay locked out
  }
  UINT32 Pick = PickValueAt(PickScreen, State.X, State.Y);
  if (State.Dragging) {
    // A held button stays with what it pressed, wherever the pointer goes meanwhile.
    if (!mPressPickIsValid) {
      mPressPick        = Pick;
      mPressPickIsValid = TRUE;
    }
    Pick = mPressPick;
  } else if (mPressPickIsValid) {
    if ((mPressPick & PickDrag) != 0) {
      State.LeftClick = FALSE; // letting go of the thumb ends a drag; it clicks nothing
    }
    mPressPickIsValid = FALSE;
  }
  *Event = {State.X,        State.Y,         Pick,           PickObject(Pick), State.LeftClick, State.RightClick,
            State.LeftDown, State.RightDown, State.Dragging, State.DeltaY};
  // A click is acted on once, where it happened: it must not fire later on whatever the pointer crosses next.
  State.LeftClick  = FALSE;
  State.RightClick = FALSE;
  return EFI_SUCCESS;
}

VOID ForgetPointerSession() {
  StopIdleTimer();
  mSessionRunning   = FALSE;
  mSessionStarted   = FALSE;
  mPressPickIsValid = FALSE;
  mPressPick        = 0;
}

// Polling the mouse and the touch screens into one pointer state, and drawing the cursor.
//
// The pollers gather what the devices report into the raw input; ReadPointerState hands it on to the pointer
// state. A spin lock separates the two: a poller never waits (a held lock skips that poll), a consumer spins. A
// click is the release of a button that was down; it stays pending, and the button's poller rests, until
// ReadPointerState has passed it on.
#include "../Include/BrowserPointer.h"
#include "../Include/SkinPictures.h"

#include <Cpp/Boot.h>

extern "C" {
#include <Library/MemoryAllocationLib.h>
#include <Library/SynchronizationLib.h>
#include <Protocol/AbsolutePointer.h>
#include <Protocol/PointerPoll.h>
#include <Protocol/SimplePointer.h>
}

PointerState        gPointerState   = {};
PointerControlBytes gPointerControl = {1, 1};

namespace {

/// What the devices reported since the pointer state last took it.
struct RawPointerInput {
  // Touch screens.
  BOOLEAN TouchDown;
  BOOLEAN TouchClick;
  BOOLEAN AltDown;
  BOOLEAN AltClick;
  BOOLEAN DevicesReady;
  UINT64  LastX; ///< the last non-zero coordinates reported
  UINT64  LastY;
  UINT64  MinX; ///< the reporting device's range
  UINT64  MinY;
  UINT64  RangeX;
  UINT64  RangeY;
  INT32   DeltaX; ///< change of the coordinates since the report before
  INT32   DeltaY;
  // The mouse.
  BOOLEAN LeftDown;
  BOOLEAN LeftClick;
  BOOLEAN RightDown;
  BOOLEAN RightClick;
  INT32   MotionX; ///< accumulated motion in screen pixels
  INT32   MotionY;
};

constexpr UINTN  LockReleased     = 1; // the values of an EDK II spin lock
constexpr INT64  MotionScale      = 8; // screen pixels per millimetre (a resolution is counts per millimetre)
constexpr UINT32 SecondPollRounds = 5;

RawPointerInput mRaw  = {};
SPIN_LOCK       mLock = LockReleased;

BOOLEAN                         mMouseEnableInstalled = FALSE;
BOOLEAN                         mTouchSeen            = FALSE; ///< a touch has been applied in this boot
EFI_ABSOLUTE_POINTER_PROTOCOL **mTouchDevices         = nullptr;
UINTN                           mTouchDeviceCount     = 0;
EFI_HANDLE                     *mPoll2Handles         = nullptr; ///< kept once located
UINTN                           mPoll2HandleCount     = 0;
UiImage                        *mCursorImage          = nullptr;

/// Holds the lock for a consumer; the lock is always free again when the guard goes.
class LockGuard {
public:
  LockGuard() { AcquireSpinLock(&mLock); }
  ~LockGuard() { ReleaseSpinLock(&mLock); }
  LockGuard(const LockGuard &)            = delete;
  LockGuard &operator=(const LockGuard &) = delete;
};

BOOLEAN Presenting() {
  return gScreen != nullptr && gScreen->Flushing;
}

/// A device button: down while pressed, a click when a press ends.
VOID TrackButton(BOOLEAN Pressed, BOOLEAN &Down, BOOLEAN &Click) {
  if (Pressed) {
    Down = TRUE;
    return;
  }
  if (Down) {
    Click = TRUE;
  }
  Down = FALSE;
}

INT32 Saturate(INT64 Value) {
  return static_cast<INT32>(Value > MAX_INT32 ? MAX_INT32 : Value < MIN_INT32 ? MIN_INT32 : Value);
}

/// Counts at a resolution in screen pixels; an axis without a resolution does not move.
INT64 ScaleMotion(INT32 Counts, UINT64 Resolution) {
  if (Resolution == 0 || Resolution > static_cast<UINT64>(MAX_INT64)) {
    return 0;
  }
  return (static_cast<INT64>(Counts) * MotionScale) / static_cast<INT64>(Resolution);
}

UiImage *CursorImage() {
  if (mCursorImage == nullptr) {
    mCursorImage = LoadSkinPixels(SkinPixelsId::Cursor);
  }
  return mCursorImage;
}

/// Tells the screen where the cursor is and whether it is shown, for the frames it presents.
VOID PublishCursor(const PointerState &State) {
  if (gScreen == nullptr) {
    return;
  }
  gScreen->Cursor.Image  = CursorImage();
  gScreen->Cursor.X      = static_cast<UINT32>(State.X);
  gScreen->Cursor.Y      = static_cast<UINT32>(State.Y);
  gScreen->Cursor.Hidden = State.TouchActive;
}

struct PixelRect {
  UINT32 Left;
  UINT32 Top;
  UINT32 Right; ///< exclusive
  UINT32 Bottom;
};

/// The cursor's rectangle at (X, Y), cut at the screen's edges.
PixelRect CursorRect(UINT64 X, UINT64 Y, const UiImage &Screen) {
  PixelRect Rect;
  Rect.Left   = static_cast<UINT32>(MIN(X, static_cast<UINT64>(Screen.Width)));
  Rect.Top    = static_cast<UINT32>(MIN(Y, static_cast<UINT64>(Screen.Height)));
  Rect.Right  = static_cast<UINT32>(MIN(X + CursorWidth, static_cast<UINT64>(Screen.Width)));
  Rect.Bottom = static_cast<UINT32>(MIN(Y + CursorHeight, static_cast<UINT64>(Screen.Height)));
  return Rect;
}

/// Presents Rect of Screen, with the cursor at (X, Y) on it when Cursor is set, in one blit.
EFI_STATUS PresentRect(const UiImage &Screen, const PixelRect &Rect, BOOLEAN Cursor, UINT64 X, UINT64 Y) {
  if (Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) {
    return EFI_SUCCESS;
  }
  UiImage    Part{};
  EFI_STATUS Status = AllocateImage(&Part, Rect.Bottom - Rect.Top, Rect.Right - Rect.Left);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Qz::ScopeGuard Free([&] { FreeImage(&Part); });
  CopyImageRect(&Part, &Screen, Rect.Top, Rect.Left);
  UiImage *Image = CursorImage();
  if (Cursor && Image != nullptr) {
    AlphaBlitImage(&Part, Image, static_cast<UINT32>(Y - Rect.Top), static_cast<UINT32>(X - Rect.Left));
  }
  return FlushScreen(FALSE, Part.Pixels, 0, 0, Rect.Left, Rect.Top, Part.Width, Part.Height, 0);
}

/// Calls the platform's poll services: the first kind once per handle, the second five times.
VOID PollPointerServices() {
  for (EFI_HANDLE Handle : Qz::HandlesWith(gPointerPollProtocolGuid)) {
    POINTER_POLL_PROTOCOL *Poll = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gPointerPollProtocolGuid, reinterpret_cast<VOID **>(&Poll))) &&
        Poll != nullptr && Poll->Poll != nullptr) {
      Poll->Poll(Poll);
    }
  }
  if (mPoll2Handles == nullptr) {
    if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gPointerPoll2ProtocolGuid, nullptr, &mPoll2HandleCount,
                                          &mPoll2Handles))) {
      mPoll2Handles     = nullptr;
      mPoll2HandleCount = 0;
    }
  }
  for (UINTN Index = 0; Index < mPoll2HandleCount; Index++) {
    POINTER_POLL_PROTOCOL *Poll = nullptr;
    if (EFI_ERROR(
            gBS->HandleProtocol(mPoll2Handles[Index], &gPointerPoll2ProtocolGuid, reinterpret_cast<VOID **>(&Poll))) ||
        Poll == nullptr || Poll->Poll == nullptr) {
      continue;
    }
    for (UINT32 Round = 0; Round < SecondPollRounds; Round++) {
      Poll->Poll(Poll);
    }
  }
}

VOID PollMouse() {
  if (!mMouseEnableInstalled) {
    EFI_HANDLE Handle     = nullptr;
    mMouseEnableInstalled = TRUE;
    gBS->InstallMultipleProtocolInterfaces(&Handle, &gMouseEnableProtocolGuid, &gPointerControl, nullptr);
  }
  if (gPointerControl.PointerEnabled == 0) {
    // Switched off, the mouse cannot report the release of a held button: let go of it, without a click, or the
    // held button would count as input for ever and keep the keys locked out.
    mRaw.LeftDown  = FALSE;
    mRaw.RightDown = FALSE;
    return;
  }
  if (gBrowserTextMode || Presenting()) {
    return;
  }
  if (!AcquireSpinLockOrFail(&mLock)) {
    return;
  }
  Qz::ScopeGuard Release([] { ReleaseSpinLock(&mLock); });
  if (mRaw.LeftClick || mRaw.RightClick) {
    return; // the pending click is passed on first
  }
  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiSimplePointerProtocolGuid)) {
    EFI_SIMPLE_POINTER_PROTOCOL *Mouse = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimplePointerProtocolGuid, reinterpret_cast<VOID **>(&Mouse))) ||
        Mouse == nullptr || Mouse->Mode == nullptr) {
      continue;
    }
    EFI_SIMPLE_POINTER_STATE Report = {};
    if (EFI_ERROR(Mouse->GetState(Mouse, &Report))) {
      continue;
    }
    TrackButton(Report.LeftButton, mRaw.LeftDown, mRaw.LeftClick);
    TrackButton(Report.RightButton, mRaw.RightDown, mRaw.RightClick);
    mRaw.MotionX = Saturate(mRaw.MotionX + ScaleMotion(Report.RelativeMovementX, Mouse->Mode->ResolutionX));
    mRaw.MotionY = Saturate(mRaw.MotionY + ScaleMotion(Report.RelativeMovementY, Mouse->Mode->ResolutionY));
    if (Report.LeftButton || Report.RightButton) {
      break;
    }
  }
}

/// The absolute pointers that have a mode. HandleFailed tells whether a handle's interface could not be read.
VOID CollectTouchDevices(BOOLEAN *HandleFailed) {
  if (mTouchDevices != nullptr) {
    FreePool(mTouchDevices);
  }
  mTouchDevices     = nullptr;
  mTouchDeviceCount = 0;
  Qz::HandleRange Handles(gEfiAbsolutePointerProtocolGuid);
  if (Handles.Count() == 0) {
    return;
  }
  mTouchDevices = static_cast<EFI_ABSOLUTE_POINTER_PROTOCOL **>(
      AllocateZeroPool(Handles.Count() * sizeof(EFI_ABSOLUTE_POINTER_PROTOCOL *)));
  if (mTouchDevices == nullptr) {
    return;
  }
  for (EFI_HANDLE Handle : Handles) {
    EFI_ABSOLUTE_POINTER_PROTOCOL *Touch = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiAbsolutePointerProtocolGuid, reinterpret_cast<VOID **>(&Touch))) ||
        Touch == nullptr) {
      if (HandleFailed != nullptr) {
        *HandleFailed = TRUE;
      }
      continue;
    }
    if (Touch->Mode != nullptr) {
      mTouchDevices[mTouchDeviceCount++] = Touch;
    }
  }
}

BOOLEAN TouchPolled() {
  UINT32 Mode = 0;
  return !EFI_ERROR(GetPointerMode(&Mode)) && Mode == POINTER_MODE_TOUCH;
}

/// One axis of a touch report; a coordinate of 0 is no report.
VOID TrackTouchAxis(UINT64 Current, UINT64 Minimum, UINT64 Maximum, UINT64 &Last, UINT64 &Min, UINT64 &Range,
                    INT32 &Delta) {
  if (Current == 0) {
    return;
  }
  Delta = Saturate(static_cast<INT64>(Current - Last));
  Last  = Current;
  Min   = Minimum;
  Range = Maximum > Minimum ? Maximum - Minimum : 0;
}

VOID PollTouch() {
  if (gPointerControl.PointerEnabled == 0) {
    mRaw.TouchDown = FALSE; // as for the mouse
    mRaw.AltDown   = FALSE;
    return;
  }
  if (Presenting() || !TouchPolled()) {
    return;
  }
  CollectTouchDevices(nullptr);
  if (!AcquireSpinLockOrFail(&mLock)) {
    return;
  }
  Qz::ScopeGuard Release([] { ReleaseSpinLock(&mLock); });
  if (mRaw.TouchClick || mRaw.AltClick) {
    return;
  }
  for (UINTN Index = 0; Index < mTouchDeviceCount; Index++) {
    EFI_ABSOLUTE_POINTER_PROTOCOL *Touch  = mTouchDevices[Index];
    EFI_ABSOLUTE_POINTER_STATE     Report = {};
    if (EFI_ERROR(Touch->GetState(Touch, &Report))) {
      continue;
    }
    const EFI_ABSOLUTE_POINTER_MODE &Mode = *Touch->Mode;
    TrackTouchAxis(Report.CurrentX, Mode.AbsoluteMinX, Mode.AbsoluteMaxX, mRaw.LastX, mRaw.MinX, mRaw.RangeX,
                   mRaw.DeltaX);
    TrackTouchAxis(Report.CurrentY, Mode.AbsoluteMinY, Mode.AbsoluteMaxY, mRaw.LastY, mRaw.MinY, mRaw.RangeY,
                   mRaw.DeltaY);
    BOOLEAN Touching  = (Report.ActiveButtons & EFI_ABSP_TouchActive) != 0;
    BOOLEAN Alternate = (Report.ActiveButtons & EFI_ABS_AltActive) != 0;
    TrackButton(Touching, mRaw.TouchDown, mRaw.TouchClick);
    TrackButton(Alternate, mRaw.AltDown, mRaw.AltClick);
    if (Touching || Alternate) {
      break;
    }
  }
}

/// Position = Value mapped from the device's range onto Size pixels, kept on the screen.
UINT64 TouchToScreen(UINT64 Value, UINT64 Minimum, UINT64 Range, UINT32 Size) {
  if (Size == 0 || Value <= Minimum) {
    return 0;
  }
  UINT64 Offset = MIN(Value - Minimum, Range);
  while (Offset > MAX_UINT64 / Size) { // a range too wide for the product loses its lowest bits
    Offset >>= 1;
    Range >>= 1;
  }
  UINT64 Pixel = Range != 0 ? (Offset * Size) / Range : 0;
  return MIN(Pixel, static_cast<UINT64>(Size - 1));
}

VOID ApplyMouseMotion(PointerState *State, UiImage *Screen) {
  if (mRaw.MotionX == 0 && mRaw.MotionY == 0) {
    return;
  }
  INT64 MotionX, MotionY;
  {
    LockGuard Lock;
    MotionX      = mRaw.MotionX;
    MotionY      = mRaw.MotionY;
    mRaw.MotionX = 0;
    mRaw.MotionY = 0;
  }
  State->TouchActive   = FALSE;
  State->RepaintCursor = TRUE;
  UINT64 OldX          = State->X;
  UINT64 OldY          = State->Y;
  auto   Move          = [](UINT64 Position, INT64 Motion, UINT32 Size) -> UINT64 {
    if (Size == 0) {
      return 0;
    }
    INT64 Moved = static_cast<INT64>(MIN(Position, static_cast<UINT64>(Size - 1))) + Motion;
    return static_cast<UINT64>(Moved < 0 ? 0 : MIN(Moved, static_cast<INT64>(Size) - 1));
  };
  State->Y = Move(State->Y, MotionY, Screen->Height);
  State->X = Move(State->X, MotionX, Screen->Width);
  if (State->Dragging) {
    State->DeltaY     = static_cast<INT32>(MotionY);
    gPointerMovementY = State->DeltaY;
  }
  PublishCursor(*State);
  // The old and the new cursor rectangles in one blit, composed from the image without a cursor.
  PixelRect Old   = CursorRect(OldX, OldY, *Screen);
  PixelRect New   = CursorRect(State->X, State->Y, *Screen);
  PixelRect Dirty = {MIN(Old.Left, New.Left), MIN(Old.Top, New.Top), MAX(Old.Right, New.Right),
                     MAX(Old.Bottom, New.Bottom)};
  PresentRect(*Screen, Dirty, TRUE, State->X, State->Y);
}

VOID ApplyTouchInput(PointerState *State, UiImage *Screen) {
  if (!mRaw.TouchDown && !mRaw.AltDown) {
    State->TouchActive = FALSE;
    PublishCursor(*State);
    return;
  }
  State->TouchActive = TRUE;
  UINT64 LastX, LastY, MinX, MinY, RangeX, RangeY;
  INT32  DeltaY;
  {
    LockGuard Lock;
    LastX  = mRaw.LastX;
    LastY  = mRaw.LastY;
    MinX   = mRaw.MinX;
    MinY   = mRaw.MinY;
    RangeX = mRaw.RangeX;
    RangeY = mRaw.RangeY;
    DeltaY = mRaw.DeltaY;
    // Taken: a later report without new coordinates has not moved.
    mRaw.DeltaX = 0;
    mRaw.DeltaY = 0;
  }
  UINT64 OldX = State->X;
  UINT64 OldY = State->Y;
  if (RangeX != 0) {
    State->X = TouchToScreen(LastX, MinX, RangeX, Screen->Width);
  }
  if (RangeY != 0) {
    State->Y = TouchToScreen(LastY, MinY, RangeY, Screen->Height);
  }
  if (State->Dragging && RangeY != 0 && RangeY <= static_cast<UINT64>(MAX_INT64)) {
    State->DeltaY     = Saturate((static_cast<INT64>(DeltaY) * Screen->Height) / static_cast<INT64>(RangeY));
    gPointerMovementY = State->DeltaY;
  }
  PublishCursor(*State);
  if (State->RepaintCursor || !mTouchSeen) {
    // The mouse cursor leaves the display: its place is shown as the image has it.
    mTouchSeen           = TRUE;
    State->RepaintCursor = FALSE;
    PresentRect(*Screen, CursorRect(OldX, OldY, *Screen), FALSE, 0, 0);
  }
}

BOOLEAN AnyInput() {
  return mRaw.MotionX != 0 || mRaw.MotionY != 0 || mRaw.LeftDown || mRaw.LeftClick || mRaw.RightDown ||
         mRaw.RightClick || mRaw.TouchDown || mRaw.TouchClick || mRaw.AltDown || mRaw.AltClick;
}

} // namespace

VOID InitializePointerInput() {
  InitializeSpinLock(&mLock);
}

EFI_STATUS ReadPointerState(PointerState *State, UiImage *Screen) {
  if (State == nullptr || Screen == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gBrowserTextMode) {
    return EFI_NOT_READY;
  }
  PollPointerServices();
  PollMouse();
  PollTouch();
  if (!AnyInput()) {
    return EFI_NOT_READY;
  }
  BOOLEAN Pending = mRaw.LeftClick || mRaw.RightClick || mRaw.TouchClick || mRaw.AltClick;
  BOOLEAN Down    = mRaw.LeftDown || mRaw.RightDown || mRaw.TouchDown || mRaw.AltDown;
  if (!Pending && !Down) {
    // Nothing is held. A button let go without a click (input switched off, a session's end) is no longer held
    // either, so that this movement is no drag.
    State->LeftDown  = FALSE;
    State->RightDown = FALSE;
    State->Dragging  = FALSE;
  }
  if (State->Dragging) {
    // A report in which the held pointer did not move moves nothing: the dragged thumb must not run on with the
    // movement of an earlier report while the button is only held.
    State->DeltaY     = 0;
    gPointerMovementY = 0;
  }
  ApplyTouchInput(State, Screen);
  if (!State->TouchActive) {
    ApplyMouseMotion(State, Screen);
  }
  if (!Pending && !Down) {
    return EFI_SUCCESS;
  }
  {
    LockGuard Lock;
    State->LeftDown   = mRaw.LeftDown || mRaw.TouchDown;
    State->LeftClick  = mRaw.LeftClick || mRaw.TouchClick;
    State->RightDown  = mRaw.RightDown || mRaw.AltDown;
    State->RightClick = mRaw.RightClick || mRaw.AltClick;
    State->Dragging   = State->LeftDown;
  }
  mRaw.LeftClick  = FALSE;
  mRaw.RightClick = FALSE;
  mRaw.TouchClick = FALSE;
  mRaw.AltClick   = FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS DrawPointerCursor(PointerState *State, UiImage *Screen) {
  if (State == nullptr || Screen == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gBrowserTextMode) {
    return EFI_NOT_READY;
  }
  PublishCursor(*State);
  return PresentRect(*Screen, CursorRect(State->X, State->Y, *Screen), TRUE, State->X, State->Y);
}

VOID ResetPointerState() {
  if (gBrowserTextMode) {
    return;
  }
  ReleaseSpinLock(&mLock);
  mRaw.LeftDown   = FALSE;
  mRaw.LeftClick  = FALSE;
  mRaw.RightDown  = FALSE;
  mRaw.RightClick = FALSE;
  mRaw.MotionX    = 0;
  mRaw.MotionY    = 0;
}

VOID ClearTouchInput() {
  LockGuard Lock;
  mRaw.TouchDown  = FALSE;
  mRaw.TouchClick = FALSE;
  mRaw.AltDown    = FALSE;
  mRaw.AltClick   = FALSE;
  mRaw.DeltaX     = 0;
  mRaw.DeltaY     = 0;
}

VOID RefreshTouchDevices() {
  if (mRaw.DevicesReady || !TouchPolled()) {
    return;
  }
  mRaw.LastX           = 0;
  mRaw.LastY           = 0;
  BOOLEAN HandleFailed = FALSE;
  CollectTouchDevices(&HandleFailed);
  for (UINTN Index = 0; Index < mTouchDeviceCount; Index++) {
    EFI_ABSOLUTE_POINTER_STATE Stale = {}; // whatever the device held before the session is not input
    mTouchDevices[Index]->GetState(mTouchDevices[Index], &Stale);
  }
  mRaw.DevicesReady = mTouchDeviceCount > 0 && !HandleFailed;
}

VOID ForgetPointerInput() {
  mRaw                  = {};
  mLock                 = LockReleased;
  mMouseEnableInstalled = FALSE;
  mTouchSeen            = FALSE;
  gPointerState         = {};
  gPointerControl       = {1, 1};
  for (VOID **Buffer : {reinterpret_cast<VOID **>(&mTouchDevices), reinterpret_cast<VOID **>(&mPoll2Handles)}) {
    if (*Buffer != nullptr) {
      FreePool(*Buffer);
      *Buffer = nullptr;
    }
  }
  mTouchDeviceCount = 0;
  mPoll2HandleCount = 0;
  if (mCursorImage != nullptr) {
    FreeImageRecord(mCursorImage);
    mCursorImage = nullptr;
  }
}

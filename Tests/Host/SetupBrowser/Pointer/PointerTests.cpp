// The pointer as the main loop and the dialogs see it: scripted mice and touch screens in, the pointer state, the
// pick under the pointer and the presented rectangles out.
#include "../BrowserTestSupport.h"
#include "PointerDevices.h"

#include <Cpp/Boot.h>

#include "../../../../SetupBrowser/Include/BrowserPointer.h"

extern "C" {
#include <Protocol/PointerPoll.h>
}

namespace Qz::Browser {
namespace {

using Qz::Host::ScriptedMouse;
using Qz::Host::ScriptedTouch;

/// A display that records every rectangle presented, with a copy of its pixels.
struct RecordingDisplay {
  EFI_GRAPHICS_OUTPUT_PROTOCOL      Gop{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE Mode{};
  struct Blt {
    UINTN               X, Y, Width, Height;
    std::vector<UINT32> Pixels;
    UINT32              At(UINTN Row, UINTN Column) const { return Pixels[Row * Width + Column]; }
  };
  static inline std::vector<Blt> Calls;

  static EFI_STATUS EFIAPI Record(EFI_GRAPHICS_OUTPUT_PROTOCOL *, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer,
                                  EFI_GRAPHICS_OUTPUT_BLT_OPERATION, UINTN SourceX, UINTN SourceY, UINTN X, UINTN Y,
                                  UINTN Width, UINTN Height, UINTN Delta) {
    EXPECT_EQ(SourceX, 0U);
    EXPECT_EQ(SourceY, 0U);
    UINTN Stride = Delta != 0 ? Delta / sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) : Width;
    Blt   Call{X, Y, Width, Height, {}};
    for (UINTN Row = 0; Row < Height; Row++) {
      for (UINTN Column = 0; Column < Width; Column++) {
        Call.Pixels.push_back(PixelValue(Buffer[Row * Stride + Column]));
      }
    }
    Calls.push_back(std::move(Call));
    return EFI_SUCCESS;
  }

  RecordingDisplay() {
    Calls.clear();
    Gop.Mode = &Mode;
    Gop.Blt  = Record;
  }
};

constexpr UINT32 White = 0xFFFFFFFF;

/// A 1024 x 768 screen of white with an empty pick image, and the pointer as the driver loads it.
class PointerTest : public EngineTest {
protected:
  void SetUp() override {
    Screen = static_cast<BrowserScreen *>(AllocateZeroPool(sizeof(BrowserScreen)));
    ASSERT_NE(Screen, nullptr);
    AllocateImage(&Screen->Screen, 768, 1024);
    FillImage(&Screen->Screen, White);
    AllocateImage(&Screen->PickScreen, 768, 1024);
    Screen->Gop = &Display.Gop;
    gScreen     = Screen;
    InitializePointerInput();
  }

  void TearDown() override {
    ForgetPointerSession();
    ForgetPointerInput();
    ForgetPickMap();
    UINT32 Load = 0;
    SetPointerMode(&Load);
    for (UiImage *Image : {&Screen->Screen, &Screen->PickScreen, &Screen->Front[0], &Screen->Front[1]}) {
      FreeImage(Image);
    }
    FreePool(Screen);
    gScreen           = nullptr;
    gBrowserTextMode  = FALSE;
    gPointerMovementY = 0;
    EngineTest::TearDown();
  }

  EFI_STATUS Read() { return ReadPointerState(&gPointerState, &Screen->Screen); }
  EFI_STATUS Take(PointerEvent &Event) { return TakePointerEvent(&Screen->Screen, &Screen->PickScreen, &Event); }
  void       PlaceAt(UINT64 X, UINT64 Y) {
          gPointerState.X = X;
          gPointerState.Y = Y;
  }

  RecordingDisplay Display;
  BrowserScreen   *Screen = nullptr;
};

// --- Pick map ------------------------------------------------------------------------------------------------

TEST_F(PointerTest, PickIdsCountFromOneAndFindTheirObjectsAcrossPages) {
  static int Objects[3];
  EXPECT_EQ(AllocatePickId(&Objects[0]), 1U);
  UINT32 Id = 0;
  for (UINT32 Count = 2; Count <= 65536; Count++) {
    Id = AllocatePickId(Count == 256 ? &Objects[1] : Count == 65536 ? &Objects[2] : nullptr);
  }
  EXPECT_EQ(Id, 65536U); // 256 needed a second last-level page, 65536 a second middle page
  struct {
    UINT32 Value;
    VOID  *Object;
  } Cases[] = {
      {(1U << 8) | PickStatement | PickClick, &Objects[0]},
      {(256U << 8) | PickTabKind, &Objects[1]},
      {(65536U << 8) | PickWidget | PickHover, &Objects[2]},
      {(1U << 8) | PickClick | PickHover, nullptr}, // no kind bits: nothing
      {(65537U << 8) | PickWidget, nullptr},        // never given out
      {(0x40000U << 8) | PickWidget, nullptr},      // no page there
      {PickWidget, nullptr},                        // id 0
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(PickObject(Case.Value), Case.Object) << std::hex << Case.Value;
  }
}

TEST_F(PointerTest, APickPageThatCannotBeAllocatedGivesNoIdAndTheSameIdLater) {
  static int Object;
  for (UINT32 Count = 1; Count < 256; Count++) {
    AllocatePickId(nullptr);
  }
  Qz::Host::Pool::FailAllocation();
  EXPECT_EQ(AllocatePickId(&Object), 0U);
  EXPECT_EQ(PickObject(PickWidget), nullptr); // the pick value of id 0 picks nothing
  EXPECT_EQ(AllocatePickId(&Object), 256U);
  EXPECT_EQ(PickObject((256U << 8) | PickWidget), &Object);
}

TEST_F(PointerTest, APickIsReadOnlyInsideThePickImage) {
  FillImageRect(&Screen->PickScreen, 767, 1023, 1, 1, 0x123);
  EXPECT_EQ(PickValueAt(&Screen->PickScreen, 1023, 767), 0x123U);
  EXPECT_EQ(PickValueAt(&Screen->PickScreen, 1024, 767), 0U);
  EXPECT_EQ(PickValueAt(&Screen->PickScreen, 1023, 768), 0U);
  EXPECT_EQ(PickValueAt(nullptr, 0, 0), 0U);

  FillImage(&Screen->PickScreen, 0x1234);
  EXPECT_EQ(FillPickRect(&Screen->PickScreen, 1020, 760, 100, 100), EFI_SUCCESS); // clipped to the image
  EXPECT_EQ(PickValueAt(&Screen->PickScreen, 1019, 767), 0x1234U);
  EXPECT_EQ(PickValueAt(&Screen->PickScreen, 1023, 767), 0U);
  EXPECT_EQ(FillPickRect(nullptr, 0, 0, 1, 1), EFI_INVALID_PARAMETER);
}

// --- Pointer mode ----------------------------------------------------------------------------------------------

TEST_F(PointerTest, PointerModeStartsAsTouchAndTakesAnyValue) {
  UINT32 Mode = 7;
  EXPECT_EQ(gPointerModeInterface.GetPointerMode(&Mode), EFI_SUCCESS);
  EXPECT_EQ(Mode, 1U);
  Mode = 5;
  EXPECT_EQ(gPointerModeInterface.SetPointerMode(&Mode), EFI_SUCCESS);
  Mode = 0;
  EXPECT_EQ(gPointerModeInterface.GetPointerMode(&Mode), EFI_SUCCESS);
  EXPECT_EQ(Mode, 5U);
  EXPECT_EQ(gPointerModeInterface.GetPointerMode(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gPointerModeInterface.SetPointerMode(nullptr), EFI_INVALID_PARAMETER);
}

// --- Session ---------------------------------------------------------------------------------------------------

TEST_F(PointerTest, TheCursorStartsInTheCentreAndADialogSessionLeavesItWhereItIs) {
  ASSERT_TRUE(StartPointerSession(&Screen->Screen, FALSE)); // the first session of the boot centres it
  EXPECT_EQ(gPointerState.X, 512U);
  EXPECT_EQ(gPointerState.Y, 384U);
  EXPECT_EQ(Screen->Cursor.X, 512U);
  EXPECT_EQ(Screen->Cursor.Y, 384U);
  EXPECT_FALSE(StartPointerSession(&Screen->Screen, TRUE)); // one runs: the caller does not own it
  EndPointerSession();

  PlaceAt(100, 200);
  ASSERT_TRUE(StartPointerSession(&Screen->Screen, FALSE));
  EXPECT_EQ(gPointerState.X, 100U);
  EndPointerSession();
  ASSERT_TRUE(StartPointerSession(&Screen->Screen, TRUE)); // a browser start
  EXPECT_EQ(gPointerState.X, 512U);
  EndPointerSession();
}

TEST_F(PointerTest, TheSessionOwnsTheIdleTimerAndAReportHoldsKeysForThreeTicks) {
  ScriptedMouse Mouse;
  Mouse.Install();
  ASSERT_TRUE(StartPointerSession(&Screen->Screen, TRUE));
  auto Events = Qz::Host::Boot::Events();
  ASSERT_EQ(Events.size(), 1U);
  EXPECT_EQ(Events[0].Type, static_cast<UINT32>(EVT_TIMER | EVT_NOTIFY_SIGNAL));
  EXPECT_EQ(Events[0].Tpl, static_cast<EFI_TPL>(TPL_NOTIFY));
  EXPECT_EQ(Events[0].Timer, TimerPeriodic);
  EXPECT_EQ(Events[0].TriggerTime, 663333U);

  Mouse.Report(1, 0);
  PointerEvent Event;
  ASSERT_EQ(Take(Event), EFI_SUCCESS);
  EXPECT_EQ(gIdleCountdown, 3U);
  for (int Tick = 0; Tick < 5; Tick++) {
    Events[0].Notify(nullptr, Events[0].Context);
  }
  EXPECT_EQ(gIdleCountdown, 0U); // and not below
  EXPECT_EQ(Take(Event), EFI_NOT_READY);

  EndPointerSession();
  EXPECT_TRUE(Qz::Host::Boot::Events()[0].Closed);
}

TEST_F(PointerTest, WithoutAnIdleTimerPointerReportsDoNotHoldTheKeys) {
  ScriptedMouse Mouse;
  Mouse.Install();
  Qz::Host::Boot::FailNext("SetTimer", EFI_DEVICE_ERROR);
  ASSERT_TRUE(StartPointerSession(&Screen->Screen, TRUE));
  EXPECT_TRUE(Qz::Host::Boot::Events()[0].Closed);
  Mouse.Report(8, 0);
  PointerEvent Event;
  ASSERT_EQ(Take(Event), EFI_SUCCESS);
  EXPECT_EQ(gIdleCountdown, 0U); // nothing would count it down again
  EndPointerSession();
  EXPECT_EQ(StartIdleTimer(), EFI_SUCCESS); // a later start tries again
  EXPECT_FALSE(Qz::Host::Boot::Events()[1].Closed);
}

// --- Mouse -----------------------------------------------------------------------------------------------------

TEST_F(PointerTest, MouseCountsBecomePixelsAtTheDevicesResolution) {
  struct {
    UINT64 Resolution;
    INT32  Counts;
    INT64  Pixels;
  } Cases[] = {{8, -3, -3}, {4, 5, 10}, {16, -3, -1}, {16, 3, 1}, {0, 40, 0}};
  for (const auto &Case : Cases) {
    ScriptedMouse Mouse(Case.Resolution, 8);
    Mouse.Install();
    PlaceAt(512, 384);
    Mouse.Report(Case.Counts, 0);
    EXPECT_EQ(Read(), Case.Pixels == 0 ? EFI_NOT_READY : EFI_SUCCESS);
    EXPECT_EQ(static_cast<INT64>(gPointerState.X), 512 + Case.Pixels) << "resolution " << Case.Resolution;
    EXPECT_EQ(gPointerState.Y, 384U);
    Qz::Host::Boot::Uninstall(Mouse.Handle, gEfiSimplePointerProtocolGuid, &Mouse.Protocol);
  }
}

TEST_F(PointerTest, TheCursorStopsAtTheScreensEdges) {
  ScriptedMouse Mouse(1, 1);
  Mouse.Install();
  PlaceAt(512, 384);
  Mouse.Report(10000, 10000);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  EXPECT_EQ(gPointerState.X, 1023U);
  EXPECT_EQ(gPointerState.Y, 767U);
  Mouse.Report(-20000, -20000);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  EXPECT_EQ(gPointerState.X, 0U);
  EXPECT_EQ(gPointerState.Y, 0U);
}

TEST_F(PointerTest, AMovePresentsOnlyTheOldAndNewCursorRectangles) {
  ScriptedMouse Mouse;
  Mouse.Install();
  PlaceAt(512, 384);
  Mouse.Report(-3, 5);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  EXPECT_EQ(gPointerState.X, 509U);
  EXPECT_EQ(gPointerState.Y, 389U);
  EXPECT_TRUE(gPointerState.RepaintCursor);
  ASSERT_EQ(RecordingDisplay::Calls.size(), 1U);
  const auto &Blt = RecordingDisplay::Calls[0];
  EXPECT_EQ(Blt.X, 509U);
  EXPECT_EQ(Blt.Y, 384U);
  EXPECT_EQ(Blt.Width, 15U);
  EXPECT_EQ(Blt.Height, 29U);
  EXPECT_EQ(Blt.At(0, 14), White);                     // where the old cursor was: the back buffer
  EXPECT_NE(Blt.At(5 + 1, 0 + 1), White);              // the new cursor's outline
  EXPECT_EQ(ValueAt(Screen->Screen, 390, 510), White); // the back buffer never holds the cursor
  EXPECT_EQ(Screen->Cursor.X, 509U);
  EXPECT_EQ(Screen->Cursor.Y, 389U);
  EXPECT_FALSE(Screen->Cursor.Hidden);

  PlaceAt(1020, 760); // at the corner the rectangle is cut at the screen's edges
  Mouse.Report(8, 8);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  ASSERT_EQ(RecordingDisplay::Calls.size(), 2U);
  EXPECT_EQ(RecordingDisplay::Calls[1].X, 1020U);
  EXPECT_EQ(RecordingDisplay::Calls[1].Width, 4U);
  EXPECT_EQ(RecordingDisplay::Calls[1].Height, 8U);
}

TEST_F(PointerTest, APressAndItsReleaseAreOneClickReportedOnce) {
  ScriptedMouse Mouse;
  Mouse.Install();
  Mouse.Report(0, 0, true).Report(0, 0, false);
  ASSERT_EQ(StartPointerSession(&Screen->Screen, TRUE), TRUE);
  PointerEvent Event;
  ASSERT_EQ(Take(Event), EFI_SUCCESS);
  EXPECT_TRUE(Event.LeftDown);
  EXPECT_FALSE(Event.LeftClick);
  ASSERT_EQ(Take(Event), EFI_SUCCESS);
  EXPECT_TRUE(Event.LeftClick);
  EXPECT_FALSE(Event.LeftDown);
  EXPECT_FALSE(gPointerState.LeftClick); // handed over, so cleared
  EXPECT_EQ(Take(Event), EFI_NOT_READY);
  EndPointerSession();
}

TEST_F(PointerTest, TheRightButtonClicksAsTheLeftDoes) {
  ScriptedMouse Mouse;
  Mouse.Install();
  Mouse.Report(0, 0, false, true).Report(0, 0);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  EXPECT_TRUE(gPointerState.RightDown);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  EXPECT_TRUE(gPointerState.RightClick);
  EXPECT_FALSE(gPointerState.RightDown);
  EXPECT_FALSE(gPointerState.LeftClick);
}

TEST_F(PointerTest, APendingClickRestsTheMouseUntilItIsPassedOn) {
  // The consumer's lock is busy while the poller runs: the poller skips, and nothing is lost.
  ScriptedMouse Mouse;
  Mouse.Install();
  Mouse.Report(0, 0, true).Report(0, 0).Report(8, 0);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  EXPECT_TRUE(gPointerState.LeftClick);
  EXPECT_EQ(Mouse.Reads, 2U);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  EXPECT_EQ(Mouse.Reads, 3U);
  EXPECT_EQ(gPointerState.X, 8U);
}

TEST_F(PointerTest, WithPointerInputOffNoDeviceIsReadAndNothingIsReported) {
  ScriptedMouse Mouse;
  Mouse.Install();
  ScriptedTouch Touch(1, 1001, 1, 1001);
  Touch.Install();
  Mouse.Report(8, 8);
  Touch.Report(500, 500, true);
  EXPECT_EQ(Read(), EFI_SUCCESS);
  EXPECT_EQ(Mouse.Reads, 1U);

  PointerControlBytes *Control = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gMouseEnableProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Control)), EFI_SUCCESS);
  EXPECT_EQ(Control->PointerEnabled, 1U);
  EXPECT_EQ(Control->RescanItemChecks, 1U);
  Control->PointerEnabled = 0;
  unsigned TouchReads     = Touch.Reads;
  Mouse.Report(8, 8);
  Touch.Report(600, 600, false); // the touch ends, but nobody hears of it
  ReadPointerState(&gPointerState, &Screen->Screen);
  EXPECT_EQ(Mouse.Reads, 1U);
  EXPECT_EQ(Touch.Reads, TouchReads);
  EXPECT_EQ(Qz::HandlesWith(gMouseEnableProtocolGuid).Count(), 1U); // installed by the first poll only
}

TEST_F(PointerTest, SwitchingPointerInputOffLetsGoOfAHeldButtonWithoutAClick) {
  ScriptedMouse Mouse;
  Mouse.Install();
  ScriptedTouch Touch(1, 1025, 1, 769);
  Touch.Install();
  Mouse.Report(0, 0, true);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  Touch.Report(101, 201, true);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  ASSERT_TRUE(gPointerState.Dragging);
  gPointerControl.PointerEnabled = 0;
  EXPECT_EQ(Read(), EFI_NOT_READY); // not reported for ever: the keys would never be read again
  gPointerControl.PointerEnabled = 1;
  Mouse.Report(0, 16); // the buttons are up by now
  Touch.Report(101, 201, false);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  EXPECT_FALSE(gPointerState.LeftClick);
  EXPECT_FALSE(gPointerState.Dragging); // the movement is no drag
}

TEST_F(PointerTest, AButtonHeldAtTheEndOfASessionDoesNotDragInTheNext) {
  ScriptedMouse Mouse;
  Mouse.Install();
  ASSERT_TRUE(StartPointerSession(&Screen->Screen, TRUE));
  Mouse.Report(0, 0, true);
  PointerEvent Event;
  ASSERT_EQ(Take(Event), EFI_SUCCESS);
  ASSERT_TRUE(Event.Dragging);
  EndPointerSession();
  ASSERT_TRUE(StartPointerSession(&Screen->Screen, FALSE));
  EXPECT_EQ(Take(Event), EFI_NOT_READY);
  Mouse.Report(0, 16);
  ASSERT_EQ(Take(Event), EFI_SUCCESS);
  EXPECT_FALSE(Event.Dragging);
  EXPECT_FALSE(Event.LeftClick);
  EndPointerSession();
}

TEST_F(PointerTest, NothingIsPolledWhileAFrameIsPresentedOrOnATextConsole) {
  ScriptedMouse Mouse;
  Mouse.Install();
  Mouse.Report(8, 8);
  Screen->Flushing = TRUE;
  EXPECT_EQ(Read(), EFI_NOT_READY);
  Screen->Flushing = FALSE;
  gBrowserTextMode = TRUE;
  EXPECT_EQ(Read(), EFI_NOT_READY);
  EXPECT_EQ(DrawPointerCursor(&gPointerState, &Screen->Screen), EFI_NOT_READY);
  EXPECT_EQ(Mouse.Reads, 0U);
  gBrowserTextMode = FALSE;
  EXPECT_EQ(Read(), EFI_SUCCESS);
  EXPECT_EQ(ReadPointerState(nullptr, &Screen->Screen), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DrawPointerCursor(&gPointerState, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(PointerTest, TheCursorIsDrawnOverTheImageItIsGiven) {
  TestImage Work(768, 1024, 0xFF102030);
  PlaceAt(1016, 10);
  ASSERT_EQ(DrawPointerCursor(&gPointerState, &Work), EFI_SUCCESS);
  ASSERT_EQ(RecordingDisplay::Calls.size(), 1U);
  const auto &Blt = RecordingDisplay::Calls[0];
  EXPECT_EQ(Blt.X, 1016U);
  EXPECT_EQ(Blt.Width, 8U); // cut at the right edge
  EXPECT_EQ(Blt.Height, 24U);
  EXPECT_EQ(Blt.At(23, 7), 0xFF102030U); // the work image, not the back buffer
}

struct CountingPoll {
  POINTER_POLL_PROTOCOL Protocol{Poll};
  unsigned              Calls = 0;

  static EFI_STATUS EFIAPI Poll(IN POINTER_POLL_PROTOCOL *This) {
    reinterpret_cast<CountingPoll *>(This)->Calls++;
    return EFI_SUCCESS;
  }
};

TEST_F(PointerTest, ThePollServicesAreCalledOnceAndFiveTimesPerRead) {
  CountingPoll First, Second;
  Qz::Host::Boot::Install(gPointerPollProtocolGuid, &First.Protocol);
  Qz::Host::Boot::Install(gPointerPoll2ProtocolGuid, &Second.Protocol);
  EXPECT_EQ(Read(), EFI_NOT_READY);
  EXPECT_EQ(Read(), EFI_NOT_READY);
  EXPECT_EQ(First.Calls, 2U);
  EXPECT_EQ(Second.Calls, 10U);
}

// --- Clicks and picks --------------------------------------------------------------------------------------------

/// A check box in the pick image and the main loop's rule for it: a click acts on an object that takes clicks.
struct CheckBoxOnScreen {
  BOOLEAN Checked = FALSE;
  UINT32  Value   = 0;

  explicit CheckBoxOnScreen(UiImage &PickScreen) {
    Value = (AllocatePickId(this) << 8) | PickStatement | PickClick | PickHover;
    FillImageRect(&PickScreen, 300, 200, 19, 300, Value);
  }
  void Dispatch(const PointerEvent &Event) {
    if (Event.LeftClick && (Event.PickValue & PickClick) != 0 && Event.Object == this) {
      Checked = !Checked;
    }
  }
};

TEST_F(PointerTest, AClickOnBlankSpaceDoesNotFireLaterOnACheckBox) {
  CheckBoxOnScreen Box(Screen->PickScreen);
  ScriptedMouse    Mouse;
  Mouse.Install();
  ASSERT_TRUE(StartPointerSession(&Screen->Screen, TRUE));
  // Press and release on blank space, then move onto the check box (at X 200-499, Y 300-318).
  Mouse.Report(0, 0, true).Report(0, 0).Report(-200, -80);
  PointerEvent Event;
  for (int Report = 0; Report < 3; Report++) {
    ASSERT_EQ(Take(Event), EFI_SUCCESS);
    Box.Dispatch(Event);
  }
  EXPECT_EQ(Event.Object, &Box);
  EXPECT_EQ(Event.PickValue, Box.Value);
  EXPECT_FALSE(Box.Checked);

  Mouse.Report(0, 0, true).Report(0, 0);
  for (int Report = 0; Report < 2; Report++) {
    ASSERT_EQ(Take(Event), EFI_SUCCESS);
    Box.Dispatch(Event);
  }
  EXPECT_TRUE(Box.Checked);
  EndPointerSession();
}

TEST_F(PointerTest, AHeldButtonStaysWithTheThumbItPressedAndItsReleaseIsNoClick) {
  static int Thumb;
  UINT32     ThumbValue = (AllocatePickId(&Thumb) << 8) | PickWidget | PickDrag;
  FillImageRect(&Screen->PickScreen, 380, 880, 20, 17, ThumbValue);
  ScriptedMouse Mouse;
  Mouse.Install();
  ASSERT_TRUE(StartPointerSession(&Screen->Screen, TRUE));
  PlaceAt(885, 385);
  Mouse.Report(0, 0, true).Report(0, 0, true).Report(40, 30, true);
  PointerEvent Event;
  ASSERT_EQ(Take(Event), EFI_SUCCESS); // the press on the thumb
  ASSERT_EQ(Take(Event), EFI_SUCCESS); // still held
  ASSERT_EQ(Take(Event), EFI_SUCCESS); // dragged off the thumb
  EXPECT_TRUE(Event.Dragging);
  EXPECT_EQ(Event.Object, &Thumb);
  EXPECT_EQ(Event.DeltaY, 30);
  EXPECT_EQ(gPointerMovementY, 30);
  ASSERT_EQ(Take(Event), EFI_SUCCESS); // held still: a report, since the button is down, but no movement
  EXPECT_TRUE(Event.Dragging);
  EXPECT_EQ(Event.DeltaY, 0);
  EXPECT_EQ(gPointerMovementY, 0);
  Mouse.Report(0, 0);
  ASSERT_EQ(Take(Event), EFI_SUCCESS); // let go
  EXPECT_FALSE(Event.Dragging);
  EXPECT_FALSE(Event.LeftClick);
  EndPointerSession();
}

// --- Touch -----------------------------------------------------------------------------------------------------

TEST_F(PointerTest, TouchPositionsMapOntoTheScreenAndStayOnIt) {
  struct {
    UINT64 X, Y, ScreenX, ScreenY;
  } Cases[] = {
      {100, 100, 0, 0},        // the minimum
      {600, 600, 512, 384},    // the middle
      {1100, 1100, 1023, 767}, // the maximum is the last pixel, not one past it
      {50, 50, 0, 0},          // below the minimum
      {5000, 5000, 1023, 767}, // beyond the maximum
  };
  ScriptedTouch Touch(100, 1100, 100, 1100);
  Touch.Install();
  for (const auto &Case : Cases) {
    Touch.Report(Case.X, Case.Y, true);
    ASSERT_EQ(Read(), EFI_SUCCESS);
    EXPECT_EQ(gPointerState.X, Case.ScreenX) << Case.X;
    EXPECT_EQ(gPointerState.Y, Case.ScreenY) << Case.Y;
    EXPECT_EQ(PickValueAt(&Screen->PickScreen, gPointerState.X, gPointerState.Y), 0U);
  }
  EXPECT_TRUE(gPointerState.TouchActive);
  EXPECT_TRUE(Screen->Cursor.Hidden);
}

TEST_F(PointerTest, ATouchHidesTheCursorAndItsEndIsAClick) {
  ScriptedMouse Mouse;
  Mouse.Install();
  ScriptedTouch Touch(1, 1025, 1, 769);
  Touch.Install();
  PlaceAt(512, 384);
  Mouse.Report(8, 0);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  RecordingDisplay::Calls.clear();

  Touch.Report(101, 201, true).Report(101, 201, false);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  EXPECT_EQ(gPointerState.X, 100U);
  EXPECT_EQ(gPointerState.Y, 200U);
  EXPECT_TRUE(gPointerState.LeftDown);
  EXPECT_FALSE(gPointerState.RepaintCursor);
  ASSERT_EQ(RecordingDisplay::Calls.size(), 1U); // the mouse cursor's place, without the cursor
  EXPECT_EQ(RecordingDisplay::Calls[0].X, 520U);
  EXPECT_EQ(RecordingDisplay::Calls[0].Y, 384U);
  EXPECT_EQ(RecordingDisplay::Calls[0].At(1, 1), White);

  ASSERT_EQ(Read(), EFI_SUCCESS);
  EXPECT_TRUE(gPointerState.LeftClick);
  EXPECT_FALSE(gPointerState.LeftDown);

  Touch.Report(0, 0, false, true).Report(0, 0, false, false); // the alternate button is the right one
  ASSERT_EQ(Read(), EFI_SUCCESS);
  EXPECT_TRUE(gPointerState.RightDown);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  EXPECT_TRUE(gPointerState.RightClick);
  EXPECT_EQ(gPointerState.X, 100U); // coordinate 0 is no report
}

TEST_F(PointerTest, ATouchDragMovesByItsOwnStepsInScreenPixels) {
  ScriptedTouch Touch(1, 2049, 1, 1537); // twice the screen's resolution
  Touch.Install();
  Touch.Report(201, 401, true).Report(201, 361, true);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  EXPECT_TRUE(gPointerState.Dragging);
  EXPECT_EQ(gPointerState.Y, 180U);
  EXPECT_EQ(gPointerState.DeltaY, -20);
  EXPECT_EQ(gPointerMovementY, -20);
  ASSERT_EQ(Read(), EFI_SUCCESS); // still touching, no new report
  EXPECT_EQ(gPointerState.DeltaY, 0);
  EXPECT_EQ(gPointerMovementY, 0);
  ClearTouchInput(); // as an input box does when it takes a key: the touch is over without a click
  EXPECT_EQ(Read(), EFI_NOT_READY);
  EXPECT_FALSE(gPointerState.LeftClick);
}

TEST_F(PointerTest, InMouseOnlyModeTouchIsIgnoredAndTheMouseWorks) {
  ScriptedMouse Mouse;
  Mouse.Install();
  ScriptedTouch Touch(1, 1025, 1, 769);
  Touch.Install();
  UINT32 Mode = POINTER_MODE_MOUSE_ONLY;
  SetPointerMode(&Mode);
  PlaceAt(512, 384);
  Touch.Report(101, 201, true);
  EXPECT_EQ(Read(), EFI_NOT_READY);
  EXPECT_EQ(Touch.Reads, 0U);
  Mouse.Report(-3, 0);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  EXPECT_EQ(gPointerState.X, 509U);
  EXPECT_EQ(Touch.Reads, 0U);

  Mode = POINTER_MODE_TOUCH;
  SetPointerMode(&Mode);
  ASSERT_EQ(Read(), EFI_SUCCESS);
  EXPECT_EQ(gPointerState.X, 100U);
}

TEST_F(PointerTest, StartingASessionDiscardsWhatTheTouchScreensHeldBefore) {
  ScriptedTouch Touch(1, 1025, 1, 769);
  Touch.Install();
  Touch.Report(101, 201, true); // before the session
  ASSERT_TRUE(StartPointerSession(&Screen->Screen, TRUE));
  EXPECT_EQ(Touch.Reads, 1U);
  EXPECT_EQ(Read(), EFI_NOT_READY);
  EXPECT_EQ(gPointerState.X, 512U);
  EndPointerSession();
  ASSERT_TRUE(StartPointerSession(&Screen->Screen, FALSE)); // devices were found: no second discard
  EXPECT_EQ(Touch.Reads, 2U);                               // (the one poll above)
  EndPointerSession();
}

} // namespace
} // namespace Qz::Browser

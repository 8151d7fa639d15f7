// The pointer on the real screen: picks painted by the form view and the scroll bar, found again through the pick
// map, and the scroll thumb dragged by a scripted mouse.
#include "../Screen/ScreenTestSupport.h"
#include "PointerDevices.h"

#include "../../../../SetupBrowser/Include/BrowserPointer.h"

namespace Qz::Browser {
namespace {

using Qz::Host::ScriptedMouse;

class PointerOnScreen : public ScreenTest {
protected:
  void SetUp() override {
    Build({u"Main"});
    Mouse.Install();
    ASSERT_TRUE(StartPointerSession(&Screen->Screen, TRUE));
  }
  void TearDown() override {
    ForgetPointerSession();
    ForgetPointerInput();
    ScreenTest::TearDown(); // frees the screen, which holds pick ids...
    ForgetPickMap();        // ...before the map goes
    gPointerMovementY = 0;
  }

  /// Moves the pointer to (X, Y) and takes the report.
  PointerEvent MoveTo(INT32 X, INT32 Y) {
    Mouse.Report((X - static_cast<INT32>(gPointerState.X)), (Y - static_cast<INT32>(gPointerState.Y)),
                 gPointerState.LeftDown);
    return Take();
  }
  PointerEvent Press(bool Down) {
    Mouse.Report(0, 0, Down);
    return Take();
  }
  PointerEvent Take() {
    PointerEvent Event{};
    EXPECT_EQ(TakePointerEvent(&Screen->Screen, &Screen->PickScreen, &Event), EFI_SUCCESS);
    return Event;
  }

  ScriptedMouse Mouse;
};

/// A statement of a form: its pick value is painted into the form's pick image, as statements do.
struct PickedStatement {
  UINT32  Value   = 0;
  BOOLEAN Checked = FALSE;
  void    Dispatch(const PointerEvent &Event) {
       if (Event.LeftClick && (Event.PickValue & PickClick) != 0 && Event.Object == this) {
         Checked = !Checked;
    }
  }
};

TEST_F(PointerOnScreen, AClickTogglesACheckBoxOfAScrolledForm) {
  TestForm        Form(1000);
  PickedStatement Box;
  Box.Value = (AllocatePickId(&Box) << 8) | PickStatement | PickClick | PickHover;
  FillImageRect(&Form.Pick, 600, 20, 19, 300, Box.Value); // form rows 600-618
  FormView View = Form.View();
  ASSERT_EQ(RenderFormView(&View, 400), EFI_SUCCESS); // shown from form row 400: the box at screen row 385

  Box.Dispatch(MoveTo(200, 300)); // blank space in the client area
  Box.Dispatch(Press(true));
  Box.Dispatch(Press(false));
  PointerEvent Over = MoveTo(200, 390);
  EXPECT_EQ(Over.Object, &Box);
  Box.Dispatch(Over);
  EXPECT_FALSE(Box.Checked); // the click on blank space is gone

  Box.Dispatch(Press(true));
  Box.Dispatch(Press(false));
  EXPECT_TRUE(Box.Checked);
  Box.Dispatch(MoveTo(200, 384)); // just above it: form row 599
  EXPECT_EQ(PickValueAt(&Screen->PickScreen, 200, 384), 0U);
}

TEST_F(PointerOnScreen, DraggingTheThumbScrollsAndHoldingItStillDoesNot) {
  TestForm Form(1000);
  FormView View = Form.View();
  ASSERT_EQ(RenderFormView(&View, 0), EFI_SUCCESS);
  // The thumb starts at the top of the track; a press on it, then a drag down in steps.
  MoveTo(885, 210);
  PointerEvent Event = Press(true);
  ASSERT_NE(Event.PickValue & PickDrag, 0U);
  ASSERT_EQ(Event.Object, &Screen->Thumb);
  auto Dispatch = [&](const PointerEvent &Event) {
    if (Event.Dragging && (Event.PickValue & PickDrag) != 0) {
      auto *Widget = static_cast<ScreenWidget *>(Event.Object);
      Widget->OnClick();
      FormView Again = Form.View();
      RenderFormView(&Again, Screen->Scroll.ScrollOffset);
    }
  };
  Dispatch(MoveTo(885, 240)); // the pointer left the thumb's first place: the press still holds it
  UINT32 Scrolled = Screen->Scroll.ScrollOffset;
  EXPECT_GT(Scrolled, 0U);
  for (int Pass = 0; Pass < 5; Pass++) {
    Dispatch(Take()); // held still: every pass reports the held button
  }
  EXPECT_EQ(Screen->Scroll.ScrollOffset, Scrolled);

  Event = Press(false);
  EXPECT_FALSE(Event.LeftClick); // letting go of the thumb is no click on the track below it
}

} // namespace
} // namespace Qz::Browser

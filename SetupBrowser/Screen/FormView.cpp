// The form view: the visible part of the current form in the client area, the scroll bar beside it, and the
// scroll steps of the buttons, the track, the thumb and the keys.
#include "Screen.h"

INT32 gPointerMovementY = 0;

namespace {

constexpr UINT32 White          = 0xFFFFFFFF;
constexpr UINT32 ScrollBarWidth = 33;
constexpr UINT32 WhiteOutTop    = 168;
constexpr UINT32 WhiteOutBottom = 647;
constexpr UINT32 ThumbTopBase   = 207;
constexpr UINT32 ThumbEndBase   = 197;
constexpr UINT32 TrackEnd       = 631;
constexpr UINTN  FormAttribute  = 0x78;
constexpr UINT32 FirstFormRow   = 2;

/// The height of the window onto the form, and the form's height, in the view's units.
UINT32 WindowHeight() {
  return gBrowserTextMode ? TextFormRows : ClientRect.Height;
}

UINT32 FormHeight(const FormView &View) {
  if (gBrowserTextMode) {
    return View.RowCount;
  }
  return View.Image != nullptr ? View.Image->Height : 0;
}

struct StatementBox {
  UINT32  Top        = 0;
  UINT32  Height     = 0;
  BOOLEAN Selectable = FALSE;
};

bool StatementAt(const FormView &View, UINT32 Index, StatementBox &Box) {
  return View.Statement != nullptr && Index < View.StatementCount &&
         View.Statement(View.Form, Index, &Box.Top, &Box.Height, &Box.Selectable);
}

VOID ClearPick(UiImage *PickScreen, ScreenPoint At, UINT32 Height, UINT32 Width) {
  FillImageRect(PickScreen, static_cast<UINT32>(At.Y), static_cast<UINT32>(At.X), Height, Width, 0);
}

VOID CopyWidgetPick(BrowserScreen *Screen, const ScreenWidget &Widget) {
  BltImage(&Screen->PickScreen, &Widget.Pick, static_cast<UINT32>(Widget.Y), static_cast<UINT32>(Widget.X));
}

VOID DrawBackArrow(BrowserScreen *Screen, BOOLEAN IsFirstForm) {
  const ScreenWidget &Back = Screen->Back;
  UINT32              Row  = static_cast<UINT32>(Back.Y);
  UINT32              Col  = static_cast<UINT32>(Back.X);
  if (IsFirstForm) {
    BltImage(&Screen->Screen, &Back.Images[WidgetHidden], Row, Col);
    ClearPick(&Screen->PickScreen, {Back.X, Back.Y}, Back.Pick.Height, Back.Pick.Width);
  } else {
    BltImage(&Screen->Screen, &Back.Images[WidgetNormal], Row, Col);
    CopyWidgetPick(Screen, Back);
  }
}

/// The thumb and the track beside it, for a form of Height rows shown from Offset.
VOID DrawScrollBar(BrowserScreen *Screen, UINT32 Height, UINT32 Offset) {
  BltImage(&Screen->Screen, &Screen->ScrollBarBackground, ClientRect.Y, ScrollBarX);
  UINT64 Window = ClientRect.Height;
  UINT32 Top    = ThumbTopBase + static_cast<UINT32>((TrackHeight * static_cast<UINT64>(Offset)) / Height);
  UINT32 Bottom = ThumbEndBase + static_cast<UINT32>((TrackHeight * (Window + Offset)) / Height);
  Bottom        = MAX(Bottom, Top + 1); // the thumb stays visible and draggable on the tallest form

  const UINT32 Thumb = (Screen->Thumb.PickId << 8) | PickWidget | PickDrag;
  const UINT32 Above = (Screen->TrackAbove.PickId << 8) | PickWidget | PickClick;
  const UINT32 Below = (Screen->TrackBelow.PickId << 8) | PickWidget | PickClick;
  DrawFilledBand(&Screen->PickScreen, &Screen->Thumb.Pick, &Thumb, ThumbColumn, Top, Bottom);
  DrawFilledBand(&Screen->PickScreen, &Screen->TrackAbove.Pick, &Above, ThumbColumn, TrackTop, Top);
  DrawFilledBand(&Screen->PickScreen, &Screen->TrackBelow.Pick, &Below, ThumbColumn, Bottom, TrackEnd);
  Screen->Thumb.Y      = static_cast<INT32>(Top);
  Screen->TrackAbove.Y = static_cast<INT32>(TrackTop);
  Screen->TrackBelow.Y = static_cast<INT32>(Bottom);
  for (UINT32 Row = Top; Row < Bottom; Row++) {
    AlphaBlitImage(&Screen->Screen, &Screen->ThumbRow, Row, ThumbColumn);
  }
  CopyWidgetPick(Screen, Screen->ScrollUp);
  CopyWidgetPick(Screen, Screen->ScrollDown);
}

VOID RenderTextFormView(BrowserScreen *Screen, const FormView &View, UINT32 Offset) {
  TextConsoleMirror &Mirror = Screen->Mirror;
  UINT32             First  = View.RowCount > TextFormRows ? MIN(Offset, View.RowCount - TextFormRows) : 0;
  for (UINT32 Line = 0; Line < TextFormRows; Line++) {
    UINT32 Row = FirstFormRow + Line;
    for (UINT32 Column = 1; Column <= TextFormColumns; Column++) {
      Mirror.Cells[Row][Column] = L' ';
    }
    Mirror.Attributes[Row] = FormAttribute;
    UINT32 Source          = First + Line;
    if (View.Rows == nullptr || Source >= View.RowCount) {
      continue;
    }
    const CHAR16 *Cells = View.Rows + static_cast<UINTN>(Source) * TextFormColumns;
    for (UINT32 Column = 0; Column < TextFormColumns && Cells[Column] != 0; Column++) {
      Mirror.Cells[Row][1 + Column] = Cells[Column];
    }
    if (View.RowAttributes != nullptr) {
      Mirror.Attributes[Row] = static_cast<UINTN>(View.RowAttributes[Source]);
    }
  }
  Screen->Scroll.ScrollOffset = First;
}

} // namespace

EFI_STATUS RenderFormView(const FormView *View, UINT32 ScrollOffset) {
  BrowserScreen *Screen = gScreen;
  if (Screen == nullptr || View == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Screen->View = *View;
  if (gBrowserTextMode) {
    RenderTextFormView(Screen, *View, ScrollOffset);
    return EFI_SUCCESS;
  }
  DrawBackArrow(Screen, View->IsFirstForm);
  BltImage(&Screen->Screen, &Screen->Client.Background, ClientRect.Y, ClientRect.X);
  ClearPick(&Screen->PickScreen, {ClientRect.X, ClientRect.Y}, ClientRect.Height, ClientRect.Width);

  UINT32 Height = FormHeight(*View);
  if (Height <= ClientRect.Height) {
    AlphaBlitImage(&Screen->Screen, View->Image, ClientRect.Y, ClientRect.X);
    BltImage(&Screen->PickScreen, View->Pick, ClientRect.Y, ClientRect.X);
    // No scroll bar: nothing of it may stay clickable, the thumb of an earlier tall form included.
    FillImageRect(&Screen->Screen, WhiteOutTop, ScrollBarX, WhiteOutBottom - WhiteOutTop + 1, ScrollBarWidth, White);
    ClearPick(&Screen->PickScreen, {static_cast<INT32>(ScrollBarX), ClientRect.Y}, ClientRect.Height + 1,
              ScrollBarWidth);
    Screen->Scroll.ScrollOffset = 0;
    return EFI_SUCCESS;
  }
  if (ScrollOffset + ClientRect.Height > Height) {
    ScrollOffset = Height - ClientRect.Height;
  }
  Screen->Scroll.ScrollOffset = ScrollOffset;
  AlphaBlitImageRows(&Screen->Screen, View->Image, ScrollOffset, ClientRect.Height, ClientRect.Y, ClientRect.X);
  // Pick values are copied, never blended: their top byte is part of the id.
  BltImageRows(&Screen->PickScreen, View->Pick, ScrollOffset, ClientRect.Height, ClientRect.Y, ClientRect.X);
  DrawScrollBar(Screen, Height, ScrollOffset);
  return EFI_SUCCESS;
}

EFI_STATUS ScrollUpStep() {
  BrowserScreen *Screen = gScreen;
  if (Screen == nullptr) {
    return EFI_NOT_READY;
  }
  ScrollState &Scroll = Screen->Scroll;
  UINT32       Window = WindowHeight();
  UINT32       Height = FormHeight(Screen->View);
  if (Scroll.ScrollOffset != 0 && Height > Window) {
    Scroll.ScrollOffset = Scroll.ScrollOffset > Scroll.ScrollStep ? Scroll.ScrollOffset - Scroll.ScrollStep : 0;
  }
  StatementBox Selected;
  if (!Scroll.FollowSelection || Scroll.SelectedIndex == NoSelection ||
      !StatementAt(Screen->View, Scroll.SelectedIndex, Selected)) {
    return EFI_SUCCESS; // with nothing selected the view only scrolls
  }
  if (Selected.Top + Selected.Height <= Window + Scroll.ScrollOffset) {
    return EFI_SUCCESS;
  }
  for (UINT32 Index = Scroll.SelectedIndex; Index-- > 0;) {
    StatementBox Box;
    if (StatementAt(Screen->View, Index, Box) && Box.Selectable) {
      Scroll.SelectedIndex = Index;
      UINT32 Bottom        = Box.Top + Box.Height;
      Scroll.ScrollOffset  = Bottom > Window ? Bottom - Window : 0;
      break;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS ScrollDownStep() {
  BrowserScreen *Screen = gScreen;
  if (Screen == nullptr) {
    return EFI_NOT_READY;
  }
  ScrollState &Scroll = Screen->Scroll;
  UINT32       Window = WindowHeight();
  UINT32       Height = FormHeight(Screen->View);
  UINT32       Last   = Height > Window ? Height - Window : 0;
  if (Height > Window && Height - Scroll.ScrollOffset > Window) {
    Scroll.ScrollOffset = MIN(Scroll.ScrollOffset + Scroll.ScrollStep, Last);
  }
  StatementBox Selected;
  if (!Scroll.FollowSelection || Scroll.SelectedIndex == NoSelection ||
      !StatementAt(Screen->View, Scroll.SelectedIndex, Selected)) {
    return EFI_SUCCESS;
  }
  if (Selected.Top >= Scroll.ScrollOffset) {
    return EFI_SUCCESS;
  }
  for (UINT32 Index = Scroll.SelectedIndex + 1; Index < Screen->View.StatementCount; Index++) {
    StatementBox Box;
    if (StatementAt(Screen->View, Index, Box) && Box.Selectable) {
      Scroll.SelectedIndex = Index;
      Scroll.ScrollOffset  = MIN(Box.Top, Last);
      break;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS ScrollBarThumbDrag(INT32 Movement) {
  BrowserScreen *Screen = gScreen;
  if (Screen == nullptr) {
    return EFI_NOT_READY;
  }
  ScrollState &Scroll = Screen->Scroll;
  UINT64       Height = FormHeight(Screen->View);
  UINT64       Window = ClientRect.Height;
  if (gBrowserTextMode || Height <= Window) {
    return EFI_SUCCESS; // a form that fits has no thumb to drag
  }
  UINT64  Distance = Movement < 0 ? static_cast<UINT64>(-static_cast<INT64>(Movement)) : Movement;
  BOOLEAN Down     = Movement >= 0;
  if (Down != Scroll.DragDirectionDown) {
    Scroll.DragRemainder = 0;
  }
  Scroll.FollowSelection = FALSE;
  // The track's free length for the thumb, plus a little, in pixels; never zero for a form taller than the window.
  UINT64 Free              = (TrackHeight - (Window * TrackHeight) / Height) + 5;
  UINT64 Value             = ((Distance * 1000) / Free) * (Height - Window) + Scroll.DragRemainder;
  Scroll.ScrollStep        = static_cast<UINT32>(Value / 1000);
  Scroll.DragRemainder     = Value % 1000;
  Scroll.DragDirectionDown = Down;
  EFI_STATUS Status        = Down ? ScrollDownStep() : ScrollUpStep();
  Scroll.FollowSelection   = TRUE;
  Scroll.ScrollStep        = DefaultScrollStep;
  return Status;
}

EFI_STATUS ScrollBarThumbDragStep() {
  return ScrollBarThumbDrag(gPointerMovementY);
}

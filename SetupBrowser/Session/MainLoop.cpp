// The main loop: the tabs, forms and statements, moved through by keyboard, mouse and touch. Every pass reads the
// pointer and then, unless the pointer was busy a moment ago, a key; when nothing else happens, the clocks in the
// forms are brought up to date once a minute.
#include "Session.h"

extern "C" {
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace {

constexpr UINT32 LineStep     = 40;
constexpr UINT32 PageStep     = 80;
constexpr UINT32 FirstFormRow = 2;
constexpr UINT32 LastFormRow  = FirstFormRow + TextFormRows - 1;

UINT8 mLastMinute = 0;
UINT8 mEntering   = 0; ///< entering a form from inside a redraw happens at most once

ScrollState &Scroll() {
  return gScreen->Scroll;
}

UINT32 ClientHeight() {
  return gBrowserTextMode ? TextFormRows : ClientRect.Height;
}

UINT32 FormHeight(const FormRecord *Form) {
  return gBrowserTextMode ? Form->RowCount : Form->FormImage.Height;
}

UINT32 StatementHeight(const StatementRecord *Statement) {
  return gBrowserTextMode ? 1 : Statement->Images.Normal.Height;
}

StatementRecord *StatementAt(UINT32 Index) {
  FormRecord *Form = gSession.Form;
  return Form != nullptr && Index < Form->StatementCount ? Form->Statements[Index] : nullptr;
}

UINT32 IndexOf(const StatementRecord *Statement) {
  FormRecord *Form = gSession.Form;
  for (UINT32 Index = 0; Form != nullptr && Index < Form->StatementCount; Index++) {
    if (Form->Statements[Index] == Statement) {
      return Index;
    }
  }
  return NoSelection;
}

BOOLEAN Selectable(UINT32 Index) {
  StatementRecord *Statement = StatementAt(Index);
  return Statement != nullptr && IsStatementSelectable(Statement);
}

UINT32 FirstSelectable() {
  for (UINT32 Index = 0; gSession.Form != nullptr && Index < gSession.Form->StatementCount; Index++) {
    if (Selectable(Index)) {
      return Index;
    }
  }
  return NoSelection;
}

FormSetRecord *CurrentFormSet() {
  return gSession.FormSetIndex < gFormSetModel.FormSetCount ? gFormSetModel.FormSets[gSession.FormSetIndex] : nullptr;
}

UINT16 IndexOfFormSet(const FormSetRecord *FormSet) {
  for (UINT16 Index = 0; Index < gFormSetModel.FormSetCount; Index++) {
    if (gFormSetModel.FormSets[Index] == FormSet) {
      return Index;
    }
  }
  return 0;
}

/// The markers of the text console: ">" in front of the selected row.
VOID MarkTextSelection(UINT32 Row, BOOLEAN Mark) {
  TextConsoleMirror &Mirror = gScreen->Mirror;
  for (UINT32 Line = FirstFormRow; Line <= LastFormRow; Line++) {
    Mirror.Cells[Line][0] = L' ';
  }
  if (Mark && Row >= Scroll().ScrollOffset && Row - Scroll().ScrollOffset < TextFormRows) {
    Mirror.Cells[Row - Scroll().ScrollOffset + FirstFormRow][0] = L'>';
  }
}

VOID EnterForm();

VOID Redraw() {
  FormRecord *Form = gSession.Form;
  if (Form == nullptr || gScreen == nullptr) {
    return;
  }
  Form->Ops->Layout(Form);
  if (gSession.Hovered != nullptr && gSession.HoveredKind == PickStatement) {
    auto *Hovered = static_cast<StatementRecord *>(gSession.Hovered);
    if (!IsStatementSelectable(Hovered)) {
      EnterForm();
      return;
    }
    QuestionOps *Ops = OpsOf(Hovered);
    if (Ops != nullptr && Ops->RenderHighlighted != nullptr && !gBrowserTextMode) {
      Ops->RenderHighlighted(Hovered);
      BltImage(&Form->FormImage, &Hovered->Images.Highlighted, Hovered->Row, 0);
    }
  }
  UINT32 Selected = Scroll().SelectedIndex;
  if (Selected != NoSelection) {
    StatementRecord *Statement = StatementAt(Selected);
    if (Statement == nullptr || !IsStatementSelectable(Statement)) {
      EnterForm();
      return;
    }
    QuestionOps *Ops = OpsOf(Statement);
    if (Ops != nullptr && Ops->RenderSelected != nullptr) {
      Ops->RenderSelected(Statement);
    }
    if (!gBrowserTextMode) {
      BltImage(&Form->FormImage, &Statement->Images.Selected, Statement->Row, 0);
    } else {
      UINT32 &Offset = Scroll().ScrollOffset;
      if (Statement->Row < Offset) {
        Offset = Statement->Row;
      } else if (Statement->Row + 1 > Offset + TextFormRows) {
        Offset = Statement->Row + 1 - TextFormRows;
      }
    }
  }
  FormView View = FormViewOf(Form);
  RenderFormView(&View, Scroll().ScrollOffset);
  if (gBrowserTextMode) {
    MarkTextSelection(Selected != NoSelection ? StatementAt(Selected)->Row : 0, Selected != NoSelection);
  }
  PresentScreen(gPointerState.RepaintCursor);
  gPointerState.LeftDown  = FALSE;
  gPointerState.LeftClick = FALSE;
  gPointerState.RightDown = FALSE;
}

VOID EnterForm() {
  FormRecord *Form = gSession.Form;
  if (Form == nullptr || mEntering > 1) {
    return;
  }
  mEntering++;
  gBrowserPlace = {gSession.FormSetIndex, Form};
  if (gBrowserTextMode) {
    MarkTextSelection(0, FALSE);
  }
  Form->Ops->Layout(Form);
  Scroll().SelectedIndex = FirstSelectable();
  Scroll().ScrollOffset  = 0;
  gSession.Hovered       = nullptr;
  gSession.HoveredKind   = 0;
  Redraw();
  mEntering--;
}

VOID EnterFormSet(UINT16 Index) {
  if (Index >= gFormSetModel.FormSetCount) {
    return;
  }
  gSession.FormSetIndex  = Index;
  FormSetRecord *FormSet = gFormSetModel.FormSets[Index];
  if (FormSet->FormCount != 0) {
    gSession.Form = FormSet->Forms[0];
    RenderTabStrip(FormSet, nullptr);
  }
  EnterForm();
}

/// The next or previous tab.
VOID StepTab(BOOLEAN Forward) {
  FormSetRecord *Tab = NextTab(CurrentFormSet(), Forward);
  if (Tab != nullptr) {
    EnterFormSet(IndexOfFormSet(Tab));
  }
}

/// Scrolls the view so that the statement is inside the client area.
VOID MakeVisible(const StatementRecord *Statement) {
  UINT32 &Offset = Scroll().ScrollOffset;
  UINT32  Height = StatementHeight(Statement);
  if (Statement->Row < Offset) {
    Offset = Statement->Row;
  } else if (!gBrowserTextMode && Statement->Row + Height > Offset + ClientHeight()) {
    Offset = Statement->Row + Height - ClientHeight();
  }
}

VOID MoveUp(UINT32 Step) {
  UINT32 Selected = Scroll().SelectedIndex;
  UINT32 Moved    = Selected;
  for (UINT32 Index = Selected; Selected != NoSelection && Index-- > 0;) {
    if (Selectable(Index)) {
      Moved = Index;
      break;
    }
  }
  UINT32 &Offset = Scroll().ScrollOffset;
  Offset         = Offset > Step ? Offset - Step : 0;
  if (Moved != Selected) {
    Scroll().SelectedIndex = Moved;
    MakeVisible(StatementAt(Moved));
  }
  Redraw();
}

VOID MoveDown(UINT32 Step) {
  UINT32 Selected = Scroll().SelectedIndex;
  UINT32 Moved    = Selected;
  for (UINT32 Index = Selected + 1; Selected != NoSelection && StatementAt(Index) != nullptr; Index++) {
    if (Selectable(Index)) {
      Moved = Index;
      break;
    }
  }
  UINT32  Height = FormHeight(gSession.Form);
  UINT32  Window = ClientHeight();
  UINT32 &Offset = Scroll().ScrollOffset;
  if (Height > Window) {
    Offset = Offset + Step + Window < Height ? Offset + Step : Height - Window;
  }
  if (Moved != Selected) {
    Scroll().SelectedIndex = Moved;
    MakeVisible(StatementAt(Moved));
  }
  Redraw();
}

/// Enter on a statement, or a click on it: its editor or its move, and then whatever place it moved the browser to.
VOID Activate(StatementRecord *Statement) {
  QuestionOps *Ops = OpsOf(Statement);
  if (Ops == nullptr || Ops->Activate == nullptr) {
    return;
  }
  FormRecord *Before = gSession.Form;
  gBrowserPlace      = {gSession.FormSetIndex, Before};
  Ops->Activate(Statement);
  if (gBrowserPlace.FormSetIndex != gSession.FormSetIndex) {
    EnterFormSet(gBrowserPlace.FormSetIndex);
  } else if (gBrowserPlace.Form != nullptr && gBrowserPlace.Form != Before) {
    gSession.Form = gBrowserPlace.Form;
    EnterForm();
  } else {
    Redraw();
  }
}

/// A key; TRUE when the user confirmed leaving.
BOOLEAN DispatchKey(const EFI_INPUT_KEY &Key) {
  FormSetRecord   *FormSet  = CurrentFormSet();
  StatementRecord *Selected = StatementAt(Scroll().SelectedIndex);
  QuestionOps     *Ops      = OpsOf(Selected);
  BOOLEAN          Tall     = FormHeight(gSession.Form) > ClientHeight();
  switch (Key.ScanCode) {
    case SCAN_F10:
      return ConfirmExit();
    case SCAN_F3:
      if (Selected != nullptr && !gBrowserTextMode && Ops != nullptr && Ops->ShowHelp != nullptr) {
        Ops->ShowHelp(Selected);
        PresentScreen(FALSE);
      }
      return FALSE;
    case SCAN_F1:
      ShowGeneralHelp();
      Redraw();
      return FALSE;
    case SCAN_ESC:
      if (FormSet != nullptr && FormSet->FormCount != 0 && gSession.Form != FormSet->Forms[0]) {
        gSession.Form = FormSet->Forms[0];
        EnterForm();
        return FALSE;
      }
      return ConfirmExit();
    case SCAN_LEFT:
      StepTab(FALSE);
      return FALSE;
    case SCAN_RIGHT:
      StepTab(TRUE);
      return FALSE;
    case SCAN_UP:
      MoveUp(LineStep);
      return FALSE;
    case SCAN_DOWN:
      MoveDown(LineStep);
      return FALSE;
    case SCAN_PAGE_UP:
      if (Tall) {
        MoveUp(PageStep);
      }
      return FALSE;
    case SCAN_PAGE_DOWN:
      if (Tall) {
        MoveDown(PageStep);
      }
      return FALSE;
    default:
      break;
  }
  if (Key.UnicodeChar == CHAR_TAB) {
    StepTab(TRUE);
  } else if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN && Selected != nullptr) {
    Activate(Selected);
  }
  return FALSE;
}

VOID EndHover() {
  VOID  *Hovered       = gSession.Hovered;
  UINT32 Kind          = gSession.HoveredKind;
  gSession.Hovered     = nullptr;
  gSession.HoveredKind = 0;
  if (Kind == PickStatement) {
    Redraw();
  } else if (Kind == PickTabKind) {
    RenderTabStrip(CurrentFormSet(), nullptr);
    PresentScreen(FALSE);
  } else if (Kind == PickWidget) {
    auto *Widget = static_cast<ScreenWidget *>(Hovered);
    AlphaBlitImage(&gScreen->Screen, &Widget->Images[WidgetNormal], static_cast<UINT32>(Widget->Y),
                   static_cast<UINT32>(Widget->X));
    PresentScreen(FALSE);
  }
}

VOID Click(VOID *Object, UINT32 Kind, UINT32 Flags) {
  gPointerState.LeftDown  = FALSE;
  gPointerState.LeftClick = FALSE;
  gPointerState.RightDown = FALSE;
  if (Kind == PickStatement) {
    auto        *Statement = static_cast<StatementRecord *>(Object);
    QuestionOps *Ops       = OpsOf(Statement);
    if ((Flags & PickHelp) != 0) {
      if (Ops != nullptr && Ops->ShowHelp != nullptr) {
        Ops->ShowHelp(Statement);
        PresentScreen(FALSE);
      }
      return;
    }
    if (Ops == nullptr || Ops->Activate == nullptr) {
      return;
    }
    Scroll().SelectedIndex = IndexOf(Statement);
    MakeVisible(Statement);
    Redraw();
    Activate(Statement);
  } else if (Kind == PickTabKind) {
    EnterFormSet(IndexOfFormSet(static_cast<TabWidget *>(Object)->FormSet));
  } else if (Kind == PickWidget) {
    auto *Widget = static_cast<ScreenWidget *>(Object);
    if (Widget->OnClick != nullptr) {
      Widget->OnClick();
    }
    Redraw();
  }
}

VOID StartHover(VOID *Object, UINT32 Kind) {
  gSession.Hovered     = Object;
  gSession.HoveredKind = Kind;
  if (Kind == PickStatement) {
    Redraw();
  } else if (Kind == PickTabKind) {
    RenderTabStrip(CurrentFormSet(), static_cast<TabWidget *>(Object)->FormSet);
    PresentScreen(FALSE);
  } else if (Kind == PickWidget) {
    auto *Widget = static_cast<ScreenWidget *>(Object);
    AlphaBlitImage(&gScreen->Screen, &Widget->Images[WidgetHover], static_cast<UINT32>(Widget->Y),
                   static_cast<UINT32>(Widget->X));
    PresentScreen(FALSE);
  }
}

VOID DispatchPointer(const PointerEvent &Event) {
  UINT32 Kind   = Event.PickValue & PickKindMask;
  VOID  *Object = Kind != 0 ? Event.Object : nullptr;
  UINT32 Flags  = Object != nullptr ? Event.PickValue & 0xFF : 0;
  // A statement that may not be chosen now keeps its pick area from an earlier layout: it does not react.
  if (Kind == PickStatement && (Object == nullptr || !IsStatementSelectable(static_cast<StatementRecord *>(Object)))) {
    Object = nullptr;
    Flags  = 0;
  }
  if (gSession.Hovered != nullptr && gSession.Hovered != Object) {
    EndHover();
  }
  if (Flags == 0) {
    return;
  }
  if (Event.LeftClick) {
    if ((Flags & PickClick) != 0) {
      Click(Object, Kind, Flags);
    }
    return;
  }
  if (!Event.RightDown && (Flags & PickHover) != 0 && Object != gSession.Hovered) {
    StartHover(Object, Kind);
  } else if (Event.Dragging && (Flags & PickDrag) != 0 && Kind == PickWidget) {
    auto *Widget = static_cast<ScreenWidget *>(Object);
    if (Widget->OnClick != nullptr) {
      Widget->OnClick();
    }
    Redraw();
  }
}

VOID RefreshClocks() {
  EFI_TIME Now{};
  if (!EFI_ERROR(gRT->GetTime(&Now, nullptr)) && Now.Minute != mLastMinute) {
    mLastMinute = Now.Minute;
    Redraw();
  }
}

} // namespace

EFI_STATUS ShowGeneralHelp() {
  if (gShowHelpText != nullptr) {
    gShowHelpText(nullptr, gBrowserTexts.GeneralHelp, 0, 0);
  }
  return EFI_SUCCESS;
}

EFI_STATUS GoToFirstForm() {
  FormSetRecord *FormSet = CurrentFormSet();
  if (FormSet != nullptr && FormSet->FormCount != 0) {
    gSession.Form = FormSet->Forms[0];
    EnterForm();
  }
  return EFI_SUCCESS;
}

VOID BrowserMainLoop() {
  if (gScreen == nullptr || gFormSetModel.TabCount == 0) {
    return;
  }
  BOOLEAN Pointer = !gBrowserTextMode && gScreen->Screen.Pixels != nullptr;
  if (Pointer) {
    StartPointerSession(&gScreen->Screen, TRUE);
  }
  gSession.LoopEntered = TRUE;
  EnterFormSet(IndexOfFormSet(gFormSetModel.TabList[0]));
  for (;;) {
    InputReport Report{};
    EFI_STATUS  Status =
        WaitForInput(Pointer ? &gScreen->Screen : nullptr, Pointer ? &gScreen->PickScreen : nullptr, &Report, 1000);
    if (!EFI_ERROR(Status) && Report.HasPointer) {
      DispatchPointer(Report.Pointer);
    }
    if (!EFI_ERROR(Status) && Report.HasKey) {
      if (DispatchKey(Report.Key)) {
        break;
      }
      continue;
    }
    RefreshClocks();
  }
  if (Pointer) {
    EndPointerSession();
  }
}

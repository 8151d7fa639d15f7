// What every statement that renders shares: the colours of its states, its text row, its labels and help string,
// and the help bubble at its help mark.
#include "StatementKinds.h"

#include <Cpp/Pool.h>

BrowserPlace                    gBrowserPlace    = {};
StatementHelpViewer             gShowHelpText    = nullptr;
EditorKeyReader                 gReadEditorKey   = nullptr;
EditorInputReader               gReadEditorInput = nullptr;
DIALOG_SHOW_MESSAGE_BOX_TIMEOUT gShowOptionBox   = nullptr;

ColourPair StateColours(UINTN State) {
  if (gScreen == nullptr) {
    return {0xFF000000, 0xFFFFFFFF};
  }
  switch (State) {
    case StateSelected:
      return gScreen->Client.Colours[ClientHighlighted];
    case StateHighlighted:
      return gScreen->Client.Colours[ClientValueBox];
    default:
      return gScreen->Client.Colours[ClientNormalText];
  }
}

UiImage *StateImage(StatementRecord *Statement, UINTN State) {
  switch (State) {
    case StateSelected:
      return &Statement->Images.Selected;
    case StateHighlighted:
      return &Statement->Images.Highlighted;
    default:
      return &Statement->Images.Normal;
  }
}

VOID PutTextRowCells(StatementRecord *Statement, UINTN Cell, const CHAR16 *Text) {
  CHAR16 *Row = Statement->Images.TextRow;
  if (Row == nullptr || Text == nullptr) {
    return;
  }
  for (; Cell < StatementTextCells && *Text != 0; ++Cell, ++Text) {
    Row[Cell] = *Text;
  }
}

EFI_STATUS BuildTextRow(StatementRecord *Statement, const CHAR16 *Prefix, const CHAR16 *Text, const CHAR16 *Suffix) {
  if (Statement->Images.TextRow == nullptr) {
    Statement->Images.TextRow = static_cast<CHAR16 *>(AllocatePool((StatementTextCells + 1) * sizeof(CHAR16)));
    if (Statement->Images.TextRow == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  CHAR16 *Row = Statement->Images.TextRow;
  for (UINTN Cell = 0; Cell < StatementTextCells; ++Cell) {
    Row[Cell] = u' ';
  }
  Row[StatementTextCells] = 0;
  UINTN Cell              = 0;
  for (const CHAR16 *Part : {Prefix, Text, Suffix}) {
    for (; Part != nullptr && *Part != 0 && Cell < StatementTextCells; ++Part) {
      Row[Cell++] = *Part;
    }
  }
  return EFI_SUCCESS;
}

VOID RefreshLabel(StatementRecord *Statement, TextLabel *Label) {
  if (Label->StringId == 0 || Statement->Form == nullptr || Statement->Form->FormSet == nullptr) {
    return;
  }
  UpdateHiiStringField(Statement->Form->FormSet->HiiHandle, Label, &Statement->Images);
}

VOID RefreshHelp(StatementRecord *Statement, EFI_STRING_ID HelpId, CHAR16 **Help) {
  if (HelpId == 0 || Statement->Form == nullptr || Statement->Form->FormSet == nullptr) {
    return;
  }
  RefreshHiiString(Statement->Form->FormSet->HiiHandle, HelpId, Help);
}

BOOLEAN HasHelpText(const CHAR16 *Help) {
  for (; Help != nullptr && *Help != 0; ++Help) {
    if (*Help != u' ') {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS RenderLabel(TextLabel *Label, const ColourPair &Colours, const FramePieces *Frame, UINT8 FrameMode) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Foreground = PixelOf(Colours.Foreground);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Background = PixelOf(Colours.Background);
  return RenderText(Label, &Foreground, &Background, Frame, FrameMode, BodyTextScale);
}

EFI_STATUS ShowStatementHelp(StatementRecord *Statement, const TextLabel &Prompt, const CHAR16 *Help,
                             const HelpMark &Mark) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gShowHelpText == nullptr || !HasHelpText(Help)) {
    return EFI_SUCCESS;
  }
  UINT32 Scroll = gScreen != nullptr ? gScreen->Scroll.ScrollOffset : 0;
  INT64  Y      = INT64{ClientRect.Y} + Mark.Row + Statement->Row - Scroll;
  return gShowHelpText(Prompt.Text, const_cast<CHAR16 *>(Help), ClientRect.X + Mark.Column,
                       static_cast<UINT32>(Y < 0 ? 0 : Y));
}

VOID FreeStatementImages(StatementImages *Images) {
  for (UiImage *Image : {&Images->Normal, &Images->Selected, &Images->Highlighted, &Images->Grayed, &Images->Pick}) {
    FreeImage(Image);
  }
  if (Images->TextRow != nullptr) {
    FreePool(Images->TextRow);
    Images->TextRow = nullptr;
  }
}

EFI_STATUS NoOperation(StatementRecord *) {
  return EFI_SUCCESS;
}

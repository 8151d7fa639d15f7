// The text console's mirror: the screen's picture when the browser runs on an 80 x 25 text console. Every write
// is cut at the end of its row, and rows beyond the console are never touched.
#include "Screen.h"

namespace {

constexpr UINTN TitleAttribute = 0x1F;
constexpr UINTN BodyAttribute  = 0x70;
constexpr UINTN HelpAttribute  = 0x78;
constexpr UINTN ClearAttribute = 0x0F;

constexpr UINT32 TitleRow      = 0;
constexpr UINT32 UpperRuleRow  = 1;
constexpr UINT32 LowerRuleRow  = 22;
constexpr UINT32 KeyHelpRow    = 23;
constexpr UINT32 PresentedRows = 24; // the last row is never written: a full last row would scroll the console

} // namespace

VOID ClearMirrorRow(TextConsoleMirror *Mirror, UINT32 Row) {
  if (Mirror == nullptr || Row >= TextRows) {
    return;
  }
  for (UINT32 Column = 0; Column < TextColumns; Column++) {
    Mirror->Cells[Row][Column] = L' ';
  }
  Mirror->Cells[Row][TextColumns] = 0;
}

VOID WriteMirrorText(TextConsoleMirror *Mirror, UINT32 Row, UINT32 Column, const CHAR16 *Text, UINT32 Limit) {
  if (Mirror == nullptr || Text == nullptr || Row >= TextRows) {
    return;
  }
  UINT32 End = MIN(Limit, TextColumns);
  for (; Column < End && *Text != 0; Column++, Text++) {
    Mirror->Cells[Row][Column] = *Text;
  }
}

VOID InitialiseTextMirror(TextConsoleMirror *Mirror) {
  for (UINT32 Row = 0; Row < TextRows; Row++) {
    ClearMirrorRow(Mirror, Row);
    Mirror->Attributes[Row] = Row == TitleRow ? TitleAttribute : Row <= LowerRuleRow ? BodyAttribute : HelpAttribute;
  }
  for (UINT32 Row : {UpperRuleRow, LowerRuleRow}) {
    for (UINT32 Column = 0; Column < TextColumns - 1; Column++) {
      Mirror->Cells[Row][Column] = BOXDRAW_HORIZONTAL;
    }
  }
  static const CHAR16 UpDown[]    = {ARROW_UP, ARROW_DOWN, 0};
  static const CHAR16 LeftRight[] = {ARROW_LEFT, ARROW_RIGHT, 0};
  WriteMirrorText(Mirror, KeyHelpRow, 1, UpDown);
  WriteMirrorText(Mirror, KeyHelpRow, 3, u" = Change Items"_s);
  WriteMirrorText(Mirror, KeyHelpRow, 21, LeftRight);
  WriteMirrorText(Mirror, KeyHelpRow, 23, u" = Change Window"_s);
  WriteMirrorText(Mirror, KeyHelpRow, 42, u"ENTER = Select Item"_s);
  WriteMirrorText(Mirror, KeyHelpRow, 64, u"ESC = Back/Exit"_s);
}

EFI_STATUS PresentTextMirror(const TextConsoleMirror *Mirror) {
  if (Mirror == nullptr || gST == nullptr || gST->ConOut == nullptr) {
    return EFI_NOT_READY;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  for (UINT32 Row = 0; Row < PresentedRows; Row++) {
    Out->SetAttribute(Out, Mirror->Attributes[Row]);
    Out->SetCursorPosition(Out, 0, Row);
    Out->OutputString(Out, const_cast<CHAR16 *>(Mirror->Cells[Row]));
  }
  return EFI_SUCCESS;
}

EFI_STATUS BuildTextScreen(BrowserScreen *Screen) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  if (Out != nullptr) {
    Out->SetMode(Out, 0);
    Out->EnableCursor(Out, FALSE);
    Out->SetAttribute(Out, ClearAttribute);
    Out->ClearScreen(Out);
  }
  EFI_STATUS Status = BuildTabWidgets(Screen);
  PresentTextMirror(&Screen->Mirror);
  return Status;
}

// The dialogs on a text console: each part becomes rows of 78 cells, which go into the screen's 80 x 25 mirror.
// A dialog saves the mirror and puts it back when it ends, so the form under it is unchanged in memory.
#include "Dialogs.h"

namespace {

constexpr UINT32 ProgressLabelCells = 49;
constexpr UINT32 ProgressOpenCell   = 51;
constexpr UINT32 ProgressFirstStar  = 52;
constexpr UINT32 ProgressCloseCell  = 77;
constexpr UINT32 PercentPerStar     = 4;

/// Copies at most Limit characters of Text into a row from Column, never past its last cell.
VOID PutCells(CHAR16 *Row, UINT32 Column, const CHAR16 *Text, UINT32 Limit) {
  for (UINT32 Count = 0; Text != nullptr && *Text != 0 && Count < Limit && Column < TextDialogCells;
       Count++, Column++, Text++) {
    Row[Column] = *Text;
  }
}

} // namespace

TextRowsPtr NewTextRows(UINT32 RowCount) {
  UINTN       Cells = UINTN{RowCount} * (TextDialogCells + 1);
  TextRowsPtr Rows  = TextRowsPtr::Zeroed(sizeof(DialogTextRows) + Cells * sizeof(CHAR16));
  if (!Rows) {
    return Rows;
  }
  Rows->RowCount = RowCount;
  for (UINT32 Index = 0; Index < RowCount; Index++) {
    CHAR16 *Row = Rows->Row(Index);
    for (UINT32 Cell = 0; Cell < TextDialogCells; Cell++) {
      Row[Cell] = L' ';
    }
  }
  return Rows;
}

TextRowsPtr BuildTextLines(DialogLine **Lines) {
  UINT16      Count = CountEntries(reinterpret_cast<VOID *const *>(Lines));
  TextRowsPtr Rows  = NewTextRows(Count);
  for (UINT16 Index = 0; Rows && Index < Count; Index++) {
    PutCells(Rows->Row(Index), 0, Lines[Index]->Text, TextLineLimit);
  }
  return Rows;
}

TextRowsPtr BuildTextOptionRows(DialogOption **Options) {
  UINT16      Count = CountOptions(Options);
  TextRowsPtr Rows  = NewTextRows(Count);
  for (UINT16 Index = 0; Rows && Index < Count; Index++) {
    PutCells(Rows->Row(Index), 1, Options[Index]->Text, TextLineLimit);
  }
  return Rows;
}

TextRowsPtr BuildTextProgressRows(DialogProgressItem **Items) {
  UINT16      Count = CountEntries(reinterpret_cast<VOID *const *>(Items));
  TextRowsPtr Rows  = NewTextRows(Count);
  for (UINT16 Index = 0; Rows && Index < Count; Index++) {
    CHAR16 *Row = Rows->Row(Index);
    PutCells(Row, 0, Items[Index]->Label, ProgressLabelCells);
    UINT8 Percent         = MIN(Items[Index]->Percent, UINT8{100});
    Row[ProgressOpenCell] = L'[';
    for (UINT32 Star = 0; Star < Percent / PercentPerStar; Star++) {
      Row[ProgressFirstStar + Star] = L'*';
    }
    Row[ProgressCloseCell] = L']';
  }
  return Rows;
}

TextConsoleMirror *DialogMirror() {
  return gScreen != nullptr ? &gScreen->Mirror : nullptr;
}

SavedMirror::SavedMirror() {
  if (TextConsoleMirror *Mirror = DialogMirror()) {
    mSaved = static_cast<TextConsoleMirror *>(AllocateCopyPool(sizeof(*Mirror), Mirror));
  }
}

SavedMirror::~SavedMirror() {
  TextConsoleMirror *Mirror = DialogMirror();
  if (mSaved != nullptr && Mirror != nullptr) {
    CopyMem(Mirror, mSaved, sizeof(*Mirror));
  }
  if (mSaved != nullptr) {
    FreePool(mSaved);
  }
}

VOID ClearDialogMirror() {
  TextConsoleMirror *Mirror = DialogMirror();
  for (UINT32 Row = 0; Mirror != nullptr && Row < TextRows; Row++) {
    ClearMirrorRow(Mirror, Row);
    Mirror->Attributes[Row] = TextDialogAttribute;
  }
}

UINT32 WriteTextRows(DialogTextRows *Rows, UINT32 Row, UINT32 Column) {
  TextConsoleMirror *Mirror = DialogMirror();
  if (!Rows) {
    return Row;
  }
  for (UINT32 Index = 0; Index < Rows->RowCount; Index++, Row++) {
    if (Mirror != nullptr && Row < TextRows) {
      WriteMirrorText(Mirror, Row, Column, Rows->Row(Index), Column + TextDialogCells);
    }
  }
  return Row;
}

VOID WriteTextLine(UINT32 Row, const CHAR16 *Text) {
  if (TextConsoleMirror *Mirror = DialogMirror()) {
    WriteMirrorText(Mirror, Row, 0, Text, TextLineLimit);
  }
}

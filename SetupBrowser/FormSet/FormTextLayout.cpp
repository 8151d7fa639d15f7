// Laying a form out in text mode: one row per shown statement that has a text row, in list order.
#include <Cpp/Pool.h>

#include "FormConversion.h"

namespace {

/// Clears what the last layout's conditions decided; the conditions decide again when they render.
VOID ClearConditionFlags(FormRecord *Form) {
  for (UINT32 Index = 0; Index < Form->StatementCount; ++Index) {
    Form->Statements[Index]->Flags &= static_cast<UINT8>(~(StatementFlag::Suppressed | StatementFlag::Grayed));
  }
}

/// Whether the statement shows now, asked again at each step since a provider may change its mind.
bool Shown(StatementRecord *Statement, StatementState &State) {
  return !EFI_ERROR(GetStatementState(Statement, &State)) && !State.Suppressed;
}

/// Renders every shown statement in list order, so that each condition has marked its scope before the
/// statements inside it are asked; the rows the shown statements need.
UINT32 RenderShownStatements(FormRecord *Form) {
  UINT32 Rows = 0;
  for (UINT32 Index = 0; Index < Form->StatementCount; ++Index) {
    StatementRecord *Statement = Form->Statements[Index];
    QuestionOps     *Ops       = OpsOf(Statement);
    StatementState   State     = {};
    if (Ops == nullptr || Ops->Render == nullptr || !Shown(Statement, State)) {
      continue;
    }
    Ops->Render(Statement);
    Rows += Statement->TextRow != nullptr ? 1 : 0;
  }
  return Rows;
}

EFI_STATUS ResizeRows(FormRecord *Form, UINT32 Count) {
  if (Form->Rows != nullptr && Form->RowCount == Count) {
    return EFI_SUCCESS;
  }
  if (Form->Rows != nullptr) {
    FreePool(Form->Rows);
  }
  if (Form->RowAttributes != nullptr) {
    FreePool(Form->RowAttributes);
  }
  Form->Rows          = nullptr;
  Form->RowAttributes = nullptr;
  Form->RowCount      = 0;
  if (Count == 0) {
    return EFI_SUCCESS;
  }
  auto Rows       = Qz::PoolArray<CHAR16>::Zeroed(UINTN{Count} * FormTextColumns);
  auto Attributes = Qz::PoolArray<UINT64>::Zeroed(Count);
  if (!Rows || !Attributes) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (CHAR16 &Cell : Rows) {
    Cell = u' ';
  }
  Form->Rows          = Rows.Release();
  Form->RowAttributes = Attributes.Release();
  Form->RowCount      = Count;
  return EFI_SUCCESS;
}

/// Copies the first cells of a statement's text row, up to its end, and fills the rest of the form row with
/// spaces.
VOID CopyRow(CHAR16 *Row, const CHAR16 *Text) {
  UINTN Cell = 0;
  for (; Cell < FormTextColumns && Text[Cell] != 0; ++Cell) {
    Row[Cell] = Text[Cell];
  }
  for (; Cell < FormTextColumns; ++Cell) {
    Row[Cell] = u' ';
  }
}

} // namespace

EFI_STATUS LayoutFormText(FormRecord *Form) {
  if (Form == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ClearConditionFlags(Form);
  EFI_STATUS Status = ResizeRows(Form, RenderShownStatements(Form));
  if (EFI_ERROR(Status)) {
    return Status;
  }

  UINT32 Offset = 0;
  for (UINT32 Index = 0; Index < Form->StatementCount && Offset < Form->RowCount; ++Index) {
    StatementRecord *Statement = Form->Statements[Index];
    QuestionOps     *Ops       = OpsOf(Statement);
    StatementState   State     = {};
    if (Ops == nullptr || Ops->Render == nullptr || Statement->TextRow == nullptr || !Shown(Statement, State)) {
      continue;
    }
    CopyRow(Form->Rows + UINTN{Offset} * FormTextColumns, Statement->TextRow);
    Form->RowAttributes[Offset] = State.Grayed       ? FormRowAttribute::Grayed
                                  : State.Selectable ? FormRowAttribute::Selectable
                                                     : FormRowAttribute::Plain;
    Statement->Row              = Offset++;
  }
  return EFI_SUCCESS;
}

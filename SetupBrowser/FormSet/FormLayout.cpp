// Laying a form out: the conditions decide again what is shown and grayed, every shown statement renders, and the
// shown statements are stacked in list order into the form's image and pick image (graphics) or its rows (text).
// A grayed statement is drawn from its grayed copy and leaves no pick area, so it can be neither hovered nor
// clicked.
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

/// The room a rendered statement takes: its normal image's height, or one row when it has a text row.
UINT32 HeightOf(const StatementRecord *Statement, bool Text) {
  if (Text) {
    return Statement->Images.TextRow != nullptr ? 1 : 0;
  }
  return Statement->Images.Normal.Height;
}

/// Renders every shown statement in list order, so that each condition has marked its scope before the
/// statements inside it are asked; the height of all the shown statements together.
UINT32 RenderShownStatements(FormRecord *Form, bool Text) {
  UINT32 Height = 0;
  for (UINT32 Index = 0; Index < Form->StatementCount; ++Index) {
    StatementRecord *Statement = Form->Statements[Index];
    QuestionOps     *Ops       = OpsOf(Statement);
    StatementState   State     = {};
    if (Ops == nullptr || Ops->Render == nullptr || !Shown(Statement, State)) {
      continue;
    }
    Ops->Render(Statement);
    UINT32 Own = HeightOf(Statement, Text);
    Height     = Own <= MAX_UINT32 - Height ? Height + Own : MAX_UINT32;
  }
  return Height;
}

/// Makes both form images client-area wide and Height high, and clears them.
EFI_STATUS PrepareFormImages(FormRecord *Form, UINT32 Height) {
  UiImage *Images[] = {&Form->FormImage, &Form->PickImage};
  for (UiImage *Image : Images) {
    if (Image->Width == ClientRect.Width && Image->Height == Height && (Height == 0 || Image->Pixels != nullptr)) {
      if (Image->Pixels != nullptr) {
        ZeroMem(Image->Pixels, UINTN{Image->Height} * Image->Width * sizeof(*Image->Pixels));
      }
      continue;
    }
    FreeImage(Image);
    EFI_STATUS Status = AllocateImage(Image, Height, ClientRect.Width);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS LayoutFormImages(FormRecord *Form) {
  ClearConditionFlags(Form);
  EFI_STATUS Status = PrepareFormImages(Form, RenderShownStatements(Form, false));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 Offset = 0;
  for (UINT32 Index = 0; Index < Form->StatementCount; ++Index) {
    StatementRecord *Statement = Form->Statements[Index];
    QuestionOps     *Ops       = OpsOf(Statement);
    StatementState   State     = {};
    if (Ops == nullptr || Ops->Render == nullptr || !Shown(Statement, State)) {
      continue;
    }
    StatementImages &Images = Statement->Images;
    if (State.Grayed) {
      if (Images.Grayed.Pixels == nullptr) {
        MakeGrayedImage(&Images);
      }
      BltImage(&Form->FormImage, &Images.Grayed, Offset, 0);
    } else {
      BltImage(&Form->FormImage, &Images.Normal, Offset, 0);
      BltImage(&Form->PickImage, &Images.Pick, Offset, 0);
    }
    Statement->Row = Offset;
    Offset         = Images.Normal.Height <= MAX_UINT32 - Offset ? Offset + Images.Normal.Height : MAX_UINT32;
  }
  return EFI_SUCCESS;
}

/// The form view's question about statement Index of the form.
BOOLEAN StatementPlace(const VOID *FormPointer, UINT32 Index, UINT32 *Top, UINT32 *Height, BOOLEAN *Selectable) {
  auto *Form = static_cast<const FormRecord *>(FormPointer);
  if (Form == nullptr || Index >= Form->StatementCount) {
    return FALSE;
  }
  StatementRecord *Statement = Form->Statements[Index];
  StatementState   State     = {};
  bool             Visible   = Shown(Statement, State);
  *Top                       = Statement->Row;
  *Height                    = Visible ? HeightOf(Statement, gBrowserTextMode) : 0;
  *Selectable                = Visible ? State.Selectable : FALSE;
  return TRUE;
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

EFI_STATUS FormLayout(FormRecord *Form) {
  if (Form == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return gBrowserTextMode ? LayoutFormText(Form) : LayoutFormImages(Form);
}

FormView FormViewOf(FormRecord *Form) {
  FormView View = {};
  if (Form == nullptr) {
    return View;
  }
  View.Image          = &Form->FormImage;
  View.Pick           = &Form->PickImage;
  View.Rows           = Form->Rows;
  View.RowAttributes  = Form->RowAttributes;
  View.RowCount       = Form->RowCount;
  View.IsFirstForm    = Form->FormSet != nullptr && Form->FormSet->FormCount != 0 && Form->FormSet->Forms[0] == Form;
  View.StatementCount = Form->StatementCount;
  View.Statement      = StatementPlace;
  View.Form           = Form;
  return View;
}

EFI_STATUS LayoutFormText(FormRecord *Form) {
  if (Form == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ClearConditionFlags(Form);
  EFI_STATUS Status = ResizeRows(Form, RenderShownStatements(Form, true));
  if (EFI_ERROR(Status)) {
    return Status;
  }

  UINT32 Offset = 0;
  for (UINT32 Index = 0; Index < Form->StatementCount && Offset < Form->RowCount; ++Index) {
    StatementRecord *Statement = Form->Statements[Index];
    QuestionOps     *Ops       = OpsOf(Statement);
    StatementState   State     = {};
    if (Ops == nullptr || Ops->Render == nullptr || Statement->Images.TextRow == nullptr || !Shown(Statement, State)) {
      continue;
    }
    CopyRow(Form->Rows + UINTN{Offset} * FormTextColumns, Statement->Images.TextRow);
    Form->RowAttributes[Offset] = State.Grayed       ? FormRowAttribute::Grayed
                                  : State.Selectable ? FormRowAttribute::Selectable
                                                     : FormRowAttribute::Plain;
    Statement->Row              = Offset++;
  }
  return EFI_SUCCESS;
}

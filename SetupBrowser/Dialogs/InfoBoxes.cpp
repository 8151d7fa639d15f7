// The boxes that take no input: the information box with its progress rows (which the text-mode input boxes also
// draw themselves on) and the two-column box.
#include "Dialogs.h"

#include "../Include/BrowserInput.h"

namespace {

constexpr UINT32 EchoRow             = 10;
constexpr UINT32 ProgressAfterEcho   = 12;
constexpr UINT32 PopupColumnGapCells = 5;
constexpr UINT32 PopupLastCell       = 77;
constexpr UINT32 PopupScanCells      = 77; ///< the left rows' cells searched for the column's end
constexpr UINT32 PopupWidestLeft     = 72;

/// The column of a header or footer of the two-column box.
INT32 PopupPartX(UINT32 Position, INT32 LeftX, INT32 RightX) {
  return Position == 2 ? ContentLeft : Position == 0 ? LeftX : RightX;
}

/// The last cell of the left rows that is not a space, or -1 when they are all blank.
INT32 LastUsedCell(DialogTextRows *Rows) {
  INT32 Last = -1;
  for (UINT32 Index = 0; Rows != nullptr && Index < Rows->RowCount; Index++) {
    const CHAR16 *Row = Rows->Row(Index);
    for (UINT32 Cell = 0; Cell < PopupScanCells; Cell++) {
      if (Row[Cell] != L' ' && static_cast<INT32>(Cell) > Last) {
        Last = static_cast<INT32>(Cell);
      }
    }
  }
  return Last;
}

} // namespace

VOID DrawTextInfoBox(CHAR16 *Title, DialogLine **Lines, DialogProgressItem **Progress, const TextEntryEcho *Echo) {
  SavedMirror Saved; // the display keeps the box; the mirror in memory gets the form back
  ClearDialogMirror();
  TextConsoleMirror *Mirror = DialogMirror();
  if (Mirror == nullptr) {
    return;
  }
  // The entry row: the typed text, or one star per character while a password is typed.
  auto EchoText = [&](UINT32 Row) {
    for (UINT32 Cell = 0; Echo != nullptr && Cell < Echo->Length && Cell < TextDialogCells; Cell++) {
      Mirror->Cells[Row][Cell] = Echo->Password ? L'*' : Echo->Text[Cell];
    }
  };
  EchoText(EchoRow);
  UINT32 Row = 0;
  if (Title != nullptr) {
    WriteTextLine(0, Title);
    Row = 2;
  }
  TextRowsPtr LineRows = BuildTextLines(Lines);
  Row                  = WriteTextRows(LineRows.Get(), Row);
  if (Echo != nullptr && !Echo->Password && Echo->Length != 0 && Echo->Text != nullptr) {
    if (Row <= EchoRow + 1) {
      Row = ProgressAfterEcho;
    } else if (Row < TextRows) {
      EchoText(Row); // the lines reach over the entry row: the text goes below them
      Row += 2;
    }
  }
  TextRowsPtr ProgressRows = BuildTextProgressRows(Progress);
  WriteTextRows(ProgressRows.Get(), Row);
  PresentTextMirror(Mirror);
}

EFI_STATUS ComposeInfoBox(UiImage *Work, CHAR16 *Title, DialogPicture *Picture, DialogLine **Lines,
                          DialogProgressItem **Progress) {
  if (!CopyDialogBackground(Work)) {
    return EFI_NOT_READY;
  }
  ColourPair Colours = DialogTextColours();
  OwnedImage TitleImage(CreateTitleImage(Title));
  OwnedImage PictureImage(CreatePictureImage(Picture));
  OwnedImage LinesImage(RenderDialogLines(Lines, &Colours.Foreground, &Colours.Background));
  OwnedImage ProgressImage(RenderProgressItems(Progress));
  bool       Stacks = PictureStacks(Picture);

  DrawAt(Work, TitleImage.Get(), TitleAt.X, TitleAt.Y);
  ContentStack Stack(INT64{Stacks ? PictureImage.Height() : 0} + LinesImage.Height() + ProgressImage.Height());
  INT32        X = TextColumnFor(Picture);
  if (Stacks && Picture->Placement == DialogPictureAbove) {
    DrawAt(Work, PictureImage.Get(), X, Stack.Place(PictureImage.Height()));
  }
  DrawAt(Work, LinesImage.Get(), X, Stack.Place(LinesImage.Height()));
  DrawAt(Work, ProgressImage.Get(), X, Stack.Place(ProgressImage.Height()));
  if (Stacks && Picture->Placement == DialogPictureBelow) {
    DrawAt(Work, PictureImage.Get(), X, Stack.Place(PictureImage.Height()));
  } else if (!Stacks && PictureImage) {
    INT32 PictureX = Picture->Placement == DialogPictureRight ? PictureSideX : ContentLeft;
    DrawAt(Work, PictureImage.Get(), PictureX, SidePictureTop(PictureImage.Height(), 0));
  }
  return EFI_SUCCESS;
}

EFI_STATUS DrawInfoBox(CHAR16 *Title, DialogPicture *Picture, DialogLine **Lines, DialogProgressItem **Progress,
                       const TextEntryEcho *Echo) {
  DialogScope Scope(DialogStep::StartBrowser | DialogStep::ConnectUsb);
  if (gBrowserTextMode) {
    DrawTextInfoBox(Title, Lines, Progress, Echo);
    return EFI_SUCCESS;
  }
  UiImage    Work{};
  EFI_STATUS Status = ComposeInfoBox(&Work, Title, Picture, Lines, Progress);
  if (!EFI_ERROR(Status)) {
    Status = PresentWork(&Work, FALSE);
  }
  FreeImage(&Work);
  return Status;
}

EFI_STATUS EFIAPI ShowInfoBox(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                              IN DialogProgressItem **Progress) {
  DrawInfoBox(Title, Picture, Lines, Progress, nullptr);
  return EFI_SUCCESS;
}

EFI_STATUS ComposePopupList(UiImage *Work, CHAR16 *Title, DialogLine **Header, DialogLine **LeftColumn,
                            DialogLine **RightColumn, DialogLine **Footer, UINT32 HeaderPosition, UINT32 FooterPosition,
                            UINT16 ColumnGap) {
  if (!CopyDialogBackground(Work)) {
    return EFI_NOT_READY;
  }
  ColourPair Colours = DialogTextColours();
  OwnedImage TitleImage(CreateTitleImage(Title));
  OwnedImage HeaderImage(RenderDialogLines(Header, &Colours.Foreground, &Colours.Background));
  OwnedImage LeftImage(RenderDialogLines(LeftColumn, &Colours.Foreground, &Colours.Background));
  OwnedImage RightImage(RenderDialogLines(RightColumn, &Colours.Foreground, &Colours.Background));
  OwnedImage FooterImage(RenderDialogLines(Footer, &Colours.Foreground, &Colours.Background));
  UINT32     Columns = MAX(LeftImage.Height(), RightImage.Height());

  DrawAt(Work, TitleImage.Get(), TitleAt.X, TitleAt.Y);
  ContentStack Stack(INT64{HeaderImage.Height()} + Columns + FooterImage.Height());
  // Without a left column the right one still starts in the content column, one gap in.
  INT32 LeftX  = ContentLeft;
  INT32 RightX = ContentLeft + static_cast<INT32>(LeftImage.Width()) + ColumnGap;
  DrawAt(Work, HeaderImage.Get(), PopupPartX(HeaderPosition, LeftX, RightX), Stack.Place(HeaderImage.Height()));
  INT32 ColumnsTop = Stack.Place(Columns);
  DrawAt(Work, LeftImage.Get(), LeftX, ColumnsTop);
  DrawAt(Work, RightImage.Get(), RightX, ColumnsTop);
  DrawAt(Work, FooterImage.Get(), PopupPartX(FooterPosition, LeftX, RightX), Stack.Place(FooterImage.Height()));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ShowPopupList(IN CHAR16 *Title, IN DialogLine **Header, IN DialogLine **LeftColumn,
                                IN DialogLine **RightColumn, IN DialogLine **Footer, IN UINT32 HeaderPosition,
                                IN UINT32 FooterPosition, IN UINT16 ColumnGap) {
  DialogScope Scope(DialogStep::StartBrowser);
  if (gBrowserTextMode) {
    SavedMirror Saved;
    ClearDialogMirror();
    UINT32 Row = 0;
    if (Title != nullptr) {
      WriteTextLine(0, Title);
      Row = 2;
    }
    TextRowsPtr HeaderRows = BuildTextLines(Header);
    TextRowsPtr LeftRows   = BuildTextLines(LeftColumn);
    TextRowsPtr RightRows  = BuildTextLines(RightColumn);
    TextRowsPtr FooterRows = BuildTextLines(Footer);
    Row                    = WriteTextRows(HeaderRows.Get(), Row);
    UINT32 AfterLeft       = WriteTextRows(LeftRows.Get(), Row);
    UINT32 AfterRight      = Row;
    INT32  LastLeft        = LastUsedCell(LeftRows.Get());
    if (LastLeft <= static_cast<INT32>(PopupWidestLeft)) {
      // The right column starts a gap after the left one's widest row and ends by the last cell.
      UINT32             Column = LastLeft < 0 ? 0 : static_cast<UINT32>(LastLeft) + PopupColumnGapCells;
      TextConsoleMirror *Mirror = DialogMirror();
      for (UINT32 Index = 0; RightRows && Mirror != nullptr && Index < RightRows->RowCount; Index++, AfterRight++) {
        WriteMirrorText(Mirror, AfterRight, Column, RightRows->Row(Index), PopupLastCell + 1);
      }
    }
    WriteTextRows(FooterRows.Get(), MAX(AfterLeft, AfterRight));
    PresentTextMirror(DialogMirror());
    return EFI_SUCCESS;
  }
  UiImage    Work{};
  EFI_STATUS Status = ComposePopupList(&Work, Title, Header, LeftColumn, RightColumn, Footer, HeaderPosition,
                                       FooterPosition, ColumnGap);
  if (!EFI_ERROR(Status)) {
    PresentWork(&Work, FALSE);
  }
  FreeImage(&Work);
  return EFI_SUCCESS;
}

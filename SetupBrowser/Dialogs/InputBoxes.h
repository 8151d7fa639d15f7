// The parts of the graphics input boxes: the framed field, the list of choices under it and the screen that holds
// them, apart from the key loop so that each can be drawn on its own.
#pragma once

#include "../Include/BrowserPointer.h"
#include "LineEditor.h"

/// The field: the text (the last characters of a long one) centred in a frame at least 100 pixels wide.
UiImage *RenderInputField(const CHAR16 *Shown, UINT16 Length);

/// The choices of an input field, when there are any; NULL otherwise (a NULL list at either level, or no entries).
InputChoices *ChoicesOf(InputChoices **Choices);
/// The entry shown in the closed box: Current, or the first when Current names none.
UINT16 CurrentChoice(const InputChoices *Choices);

/// The drop-down list of an input field: its caption, the closed box and the open list with its window of rows.
class ChoiceList {
public:
  explicit ChoiceList(InputChoices *Choices);
  ~ChoiceList();
  ChoiceList(const ChoiceList &)            = delete;
  ChoiceList &operator=(const ChoiceList &) = delete;

  const UiImage *Caption() const { return mCaption.Get(); }
  UINT32         RowWidth() const { return mRowWidth; }
  UINT32         RowHeight() const { return mRowHeight; }
  /// The closed box: the current entry between the two caps and the arrow.
  UiImage *RenderClosedBox() const;
  /// The rows First to Last of the open list, Selected in the accent colour.
  UiImage *RenderWindow(UINT16 Selected, UINT16 First, UINT16 Last) const;
  /// The open list's height (at most 20 rows) and its top for a box at BoxTop: moved up so that it ends by Y 720.
  UINT32 ListHeight() const;
  INT32  ListTop(INT32 BoxTop) const;
  /// Opens the list over Work and returns the entry chosen, or the current one when the list is left.
  UINT16 Run(UiImage *Work, INT32 Top);
  /// Tells the caller's function of the choice, which then becomes current; without a function nothing changes.
  VOID Choose(UINT16 Index);

private:
  VOID DrawRow(UiImage *Target, UINT16 Index, BOOLEAN Selected, UINT32 Row, UINT32 Column) const;

  InputChoices *mChoices;
  UINT16        mCount;
  UiImage     **mTexts = nullptr;
  OwnedImage    mCaption;
  UINT32        mRowWidth  = ListRowRoomWidth;
  UINT32        mRowHeight = 0;

  static constexpr UINT32 ListRowRoomWidth = 4;
};

/// The screen of a graphics input field.
class InputFieldScreen {
public:
  InputFieldScreen(CHAR16 *Title, DialogPicture *Picture, DialogLine **Lines, InputChoices *Choices);
  ~InputFieldScreen();
  InputFieldScreen(const InputFieldScreen &)            = delete;
  InputFieldScreen &operator=(const InputFieldScreen &) = delete;

  /// Composes the whole screen into the work image without presenting it.
  VOID Compose(const LineEditor &Editor);
  VOID DrawAll(const LineEditor &Editor);
  /// After a keystroke: only the field's rows are drawn and presented again.
  VOID     DrawField(const LineEditor &Editor);
  BOOLEAN  OpensList(const PointerEvent &Pointer) const;
  UINT16   RunList();
  UiImage *Work() { return &mWork; }
  INT32    FieldTop() const { return mFieldTop; }
  INT32    BoxTop() const { return mBoxTop; }

private:
  OwnedImage    mTitle;
  OwnedImage    mPicture;
  OwnedImage    mLines;
  InputChoices *mChoices;
  UiImage       mBase{}; ///< everything but the field
  UiImage       mWork{};
  INT32         mFieldTop = -1;
  INT32         mBoxTop   = -1;
};

/// The password box's screen: the title and a line of stars.
VOID ComposePasswordBox(UiImage *Work, const UiImage *TitleImage, const LineEditor &Editor);

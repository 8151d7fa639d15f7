// What the dialogs share: the layout of the dialog screen, the owned image record, the renderers of a dialog's
// parts (title, picture, lines, options, progress rows, countdown, Esc button), the stacker that places the parts
// in the content band, and the text-console rows of each part.
#pragma once

#include "../Include/BrowserDialogs.h"
#include "../Include/BrowserScreen.h"
#include "../Include/TextLabel.h"

#include <Cpp/Pool.h>
#include <Cpp/Support.h>

// --- The dialog screen of the 1024 x 768 design ----------------------------------------------------------------

constexpr ScreenPoint TitleAt{120, 70};
constexpr INT32       ContentLeft    = 133;
constexpr UINT32      ContentWidth   = 758;
constexpr INT32       ContentBandTop = 112;
constexpr UINT32      ContentHeight  = 608;
constexpr INT32       PictureSideX   = 384; ///< the text beside a left picture, or a right picture
/// The Esc button: where it is drawn, and the rectangle a left click on which acts as Esc.
constexpr ScreenRect EscButtonRect{40, 200, 40, 20};
/// The least room the option list keeps, even when the other parts fill the band: one button and its gap.
constexpr UINT32 MinimumOptionRoom = 28;

constexpr UINT32 OptionButtonHeight = 23;
constexpr UINT32 OptionGap          = 5;
constexpr UINT32 NoHit              = 0xFFFFFFFF;

constexpr CHAR16 EnterChar     = 0x000D;
constexpr CHAR16 BackspaceChar = 0x0008;
constexpr CHAR16 TabChar       = 0x0009;
constexpr UINT16 EscScanCode   = SCAN_ESC;

// --- Owned images ------------------------------------------------------------------------------------------------

/// An image record from the renderers, freed with its scope. Empty (NULL) when a part is left out.
class OwnedImage {
public:
  OwnedImage() = default;
  explicit OwnedImage(UiImage *Image) : mImage(Image) {}
  OwnedImage(OwnedImage &&Other) : mImage(Other.Release()) {}
  OwnedImage &operator=(OwnedImage &&Other) {
    Reset(Other.Release());
    return *this;
  }
  OwnedImage(const OwnedImage &)            = delete;
  OwnedImage &operator=(const OwnedImage &) = delete;
  ~OwnedImage() { Reset(); }

  UiImage *Get() const { return mImage; }
  UiImage *operator->() const { return mImage; }
  explicit operator bool() const { return mImage != nullptr; }
  UINT32   Height() const { return mImage != nullptr ? mImage->Height : 0; }
  UINT32   Width() const { return mImage != nullptr ? mImage->Width : 0; }
  UiImage *Release() {
    UiImage *Image = mImage;
    mImage         = nullptr;
    return Image;
  }
  void Reset(UiImage *Image = nullptr) {
    if (mImage != Image) {
      FreeImageRecord(mImage);
    }
    mImage = Image;
  }

private:
  UiImage *mImage = nullptr;
};

/// Blends an image onto Target at a design point; nothing for a missing image or a point off the target.
VOID DrawAt(UiImage *Target, const UiImage *Image, INT32 X, INT32 Y);

// --- Layout ------------------------------------------------------------------------------------------------------

/// The top of the content: the parts of StackedHeight pixels centred in the band below the title, but never
/// lower than a third of the way down, and never above the screen.
INT32 ContentTopFor(INT64 StackedHeight);

/// Places the parts of a dialog one under the other from the content top, without gaps.
class ContentStack {
public:
  explicit ContentStack(INT64 StackedHeight) : mY(ContentTopFor(StackedHeight)) {}
  /// The top of the next part of Height rows; the following part goes below it.
  INT32 Place(UINT32 Height) {
    INT32 Top = mY;
    mY += static_cast<INT32>(Height);
    return Top;
  }
  INT32 Next() const { return mY; }

private:
  INT32 mY;
};

/// The room the option list has: the band less everything else stacked with it, at least one button.
UINT32 OptionListRoom(INT64 OtherParts);

/// Placement of a picture that does not take part in the stack.
inline bool PictureStacks(const DialogPicture *Picture) {
  return Picture != nullptr && (Picture->Placement == DialogPictureAbove || Picture->Placement == DialogPictureBelow);
}
/// The column of lines, options and the countdown.
INT32 TextColumnFor(const DialogPicture *Picture);
/// The top of a picture beside the text: centred in the band, below the title when TitleHeight is given.
INT32 SidePictureTop(UINT32 PictureHeight, UINT32 TitleHeight);

// --- Parts -------------------------------------------------------------------------------------------------------

/// The normal text colours of the dialogs.
ColourPair DialogTextColours();
/// The title in the accent colour at label size; NULL without a title.
UiImage *CreateTitleImage(const CHAR16 *Title);
/// A copy of a ready image, or a BMP converted (opaque); an empty image for a BMP too short to hold one; NULL for
/// no picture or an unknown kind.
UiImage *CreatePictureImage(const DialogPicture *Picture);
/// The lines, each on its own row one pixel apart; TABs start columns that line up across the lines. NULL for no
/// or an empty list.
UiImage *RenderDialogLines(DialogLine **Lines, const UINT32 *DefaultColour, const UINT32 *Background);
/// Text at body size in the given colours (NULL is empty text).
UiImage *RenderBodyTextImage(const CHAR16 *Text, UINT32 Foreground, UINT32 Background);
/// One line of text in the normal colours.
UiImage *RenderSingleLine(const CHAR16 *Text);
/// The options as buttons of one width, side by side or one under the other, Selected in the accent colour. The
/// hit table gets one entry per option plus two, each the start of its button (x or y) or NoHit. A list taller
/// than MaxHeight keeps the window around Selected. NULL for no or an empty list.
UiImage *RenderOptionList(DialogOption **Options, BOOLEAN Vertical, UINT16 Selected, UINT32 MaxHeight,
                          UINT32 **HitTable);
/// The option under Offset (from the list's left edge, or its top in a vertical list): the last whose start is not
/// beyond it; Count when none is.
UINT16 OptionAt(const UINT32 *HitTable, UINT16 Count, UINT32 Offset);
/// The progress rows: a bar at the left and the label beside it. Percent above 100 is stored as 100.
UiImage *RenderProgressItems(DialogProgressItem **Items);
/// The remaining seconds.
UiImage *RenderCountdown(UINT16 Seconds);
/// Draws the Esc button into Target at its place.
EFI_STATUS DrawEscButton(UiImage *Target);
/// The number of entries of a NULL-terminated list (0 for NULL).
UINT16        CountEntries(VOID *const *List);
inline UINT16 CountOptions(DialogOption **Options) {
  return CountEntries(reinterpret_cast<VOID *const *>(Options));
}

/// Work = a copy of Source, in Work's own pixels when the sizes agree; FALSE when there is nothing to copy.
bool CopyInto(UiImage *Work, const UiImage *Source);
/// The dialog background at the screen's size, as a work image; FALSE without a screen.
bool CopyDialogBackground(UiImage *Work);
/// Presents the whole work image.
EFI_STATUS PresentWork(UiImage *Work, BOOLEAN DrawCursor);

// --- Text console ------------------------------------------------------------------------------------------------

constexpr UINT32 TextDialogCells     = 78;
constexpr UINT32 TextLineLimit       = 76;
constexpr UINTN  TextDialogAttribute = 0x70;

/// Rows of text for the console, RowCount rows of TextDialogCells cells (each row ends with a NUL).
struct DialogTextRows {
  UINT32  RowCount;
  CHAR16 *Row(UINT32 Index) { return reinterpret_cast<CHAR16 *>(this + 1) + UINTN{Index} * (TextDialogCells + 1); }
};
using TextRowsPtr = Qz::PoolPtr<DialogTextRows>;

TextRowsPtr NewTextRows(UINT32 RowCount);
/// One row per line, cut to 76 characters (TAB is not interpreted).
TextRowsPtr BuildTextLines(DialogLine **Lines);
/// One row per option from column 1, cut to 76 characters; column 0 is left for the selection mark.
TextRowsPtr BuildTextOptionRows(DialogOption **Options);
/// Label, "[", one "*" per 4 percent and "]" on each row.
TextRowsPtr BuildTextProgressRows(DialogProgressItem **Items);

/// The console mirror as a dialog found it, put back when the dialog ends (not presented again).
class SavedMirror {
public:
  SavedMirror();
  ~SavedMirror();
  SavedMirror(const SavedMirror &)            = delete;
  SavedMirror &operator=(const SavedMirror &) = delete;

private:
  TextConsoleMirror *mSaved = nullptr;
};

/// Makes every row of the mirror blank in the dialog attribute.
VOID ClearDialogMirror();
/// Writes the rows into the mirror from Row on, from Column; returns the row after the last one. Rows below the
/// mirror are not written.
UINT32 WriteTextRows(DialogTextRows *Rows, UINT32 Row, UINT32 Column = 0);
/// Writes a single row of text, cut at 76 characters.
VOID WriteTextLine(UINT32 Row, const CHAR16 *Text);
/// The mirror of the screen, or NULL without one.
TextConsoleMirror *DialogMirror();

// --- Drawing shared by the members -------------------------------------------------------------------------------

/// What DrawInfoBox shows in text mode in place of the input field: the typed text or one star per character.
struct TextEntryEcho {
  const CHAR16 *Text;
  UINT16        Length;
  BOOLEAN       Password;
};
EFI_STATUS DrawInfoBox(CHAR16 *Title, DialogPicture *Picture, DialogLine **Lines, DialogProgressItem **Progress,
                       const TextEntryEcho *Echo);
/// The information box on the text console only, for the input boxes there, whose scope has started the browser.
VOID DrawTextInfoBox(CHAR16 *Title, DialogLine **Lines, DialogProgressItem **Progress, const TextEntryEcho *Echo);
/// The graphics screens of the boxes without input, composed into Work (the dialog background at the screen's size).
EFI_STATUS ComposeInfoBox(UiImage *Work, CHAR16 *Title, DialogPicture *Picture, DialogLine **Lines,
                          DialogProgressItem **Progress);
EFI_STATUS ComposePopupList(UiImage *Work, CHAR16 *Title, DialogLine **Header, DialogLine **LeftColumn,
                            DialogLine **RightColumn, DialogLine **Footer, UINT32 HeaderPosition, UINT32 FooterPosition,
                            UINT16 ColumnGap);

// The members, for the interface tables.
EFI_STATUS EFIAPI ShowInfoBox(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                              IN DialogProgressItem **Progress);
EFI_STATUS EFIAPI ShowSystemInfoBox(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **LinesBefore,
                                    IN VOID *Ignored, IN DialogLine **LinesAfter);
EFI_STATUS EFIAPI ShowMessageBoxTimeout(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                        IN DialogOption **Options, IN BOOLEAN Vertical, IN UINT16 DefaultIndex,
                                        OUT UINT64 *Value, IN BOOLEAN ShowCountdown, IN UINT8 TimeoutSeconds);
EFI_STATUS EFIAPI ShowMessageBox(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                 IN DialogOption **Options, IN BOOLEAN Vertical, IN BOOLEAN Centred,
                                 IN UINT16 DefaultIndex, OUT UINT64 *Value, IN BOOLEAN ShowCountdown,
                                 IN UINT8 TimeoutSeconds);
EFI_STATUS EFIAPI ShowMenuBox(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                              IN DialogOption **Options, IN UINT16 *HotKeys, IN BOOLEAN Vertical, IN BOOLEAN Centred,
                              IN UINT16 DefaultIndex, OUT UINT64 *Value, IN BOOLEAN ShowCountdown,
                              IN UINT8 TimeoutSeconds);
EFI_STATUS EFIAPI ShowDialog(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                             IN DialogOption **Options, IN UINT16 *HotKeys, IN BOOLEAN Vertical, IN BOOLEAN Centred,
                             IN UINT16 DefaultIndex, OUT UINT64 *Value, IN BOOLEAN ShowCountdown,
                             IN UINT8 TimeoutSeconds, IN BOOLEAN EscButton);
EFI_STATUS EFIAPI ShowPopupList(IN CHAR16 *Title, IN DialogLine **Header, IN DialogLine **LeftColumn,
                                IN DialogLine **RightColumn, IN DialogLine **Footer, IN UINT32 HeaderPosition,
                                IN UINT32 FooterPosition, IN UINT16 ColumnGap);
EFI_STATUS EFIAPI ShowInputBox(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines, IN BOOLEAN Password,
                               IN UINT16 MaxLength, OUT UINT16 *Length, OUT CHAR16 **Text);
EFI_STATUS EFIAPI ShowPasswordBox(IN CHAR16 *Title, IN UINT16 MaxLength, OUT UINT16 *Length, OUT CHAR16 **Text);
EFI_STATUS EFIAPI ShowInputBoxEx(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                 IN BOOLEAN Password, IN UINT16 MaxLength, IN InputChoices **Choices,
                                 OUT UINT16 *Length, OUT CHAR16 **Text);
EFI_STATUS EFIAPI ShowInputField(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                 IN LIST_ENTRY *ExitKeys, OUT EFI_INPUT_KEY *ExitKey, IN BOOLEAN Password,
                                 IN UINT16 MaxLength, OUT UINT16 *Length, OUT CHAR16 **Text);
EFI_STATUS EFIAPI ShowInputFieldEx(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                   IN LIST_ENTRY *ExitKeys, OUT EFI_INPUT_KEY *ExitKey, IN BOOLEAN Password,
                                   IN UINT16 MaxLength, IN InputChoices **Choices, OUT UINT16 *Length,
                                   OUT CHAR16 **Text);
EFI_STATUS EFIAPI ShowOrderDialog(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                  IN DialogOption **Options, IN DialogLine **LinesAfter, IN OUT UINT16 *Selected,
                                  OUT UINT64 *Value, IN BOOLEAN DrawCursor);

// The statements that show a prompt: subtitles, texts, options, references (and actions, which become
// references) and check boxes, with the helpers every statement that renders shares.
#pragma once

#include "../Include/FormSetModel.h"
#include "../Include/TextLabel.h"

#include <Cpp/Pool.h>

#include "../FormSet/FormConversion.h"

/// Render states: each render member writes the image of its own state.
enum RenderState : UINTN { StateNormal = 0, StateSelected = 1, StateHighlighted = 2 };

/// Pick values of a statement's area and of its help mark.
inline UINT32 StatementPickValue(UINT32 PickId) {
  return (PickId << 8) | PickStatement | PickClick | PickHover;
}
inline UINT32 HelpMarkPickValue(UINT32 PickId) {
  return StatementPickValue(PickId) | PickHelp;
}

struct SubtitleStatement {
  StatementRecord Head;
  TextLabel       Prompt;
};

struct TextStatement {
  StatementRecord Head;
  TextLabel       Prompt;
  TextLabel       TextTwo;
};

/// An option of a ONE_OF or ORDERED_LIST. QuestionId stays 0; the ordered-list editors read it.
struct OptionStatement {
  StatementRecord Head;
  TextLabel       Text;
  UINT8           OptionFlags;
  UINT16          Value;
  UINT16          QuestionId;
};

/// Where a help mark was drawn in a statement's image.
struct HelpMark {
  BOOLEAN Shown;
  UINT32  Row;
  UINT32  Column;
};

struct RefStatement {
  StatementRecord Head;
  TextLabel       Prompt;
  EFI_STRING_ID   HelpId;
  CHAR16         *Help;
  UINT16          TargetFormId;
  alignas(8) EFI_GUID TargetFormSetGuid; ///< all zero for a form of this form set; 8-aligned for CompareGuid
  BOOLEAN  HasCallback;
  UINT16   CallbackQuestionId;
  UINT32   PickId;
  HelpMark Mark;
};

struct CheckBoxStatement {
  StatementRecord Head;
  TextLabel       Prompt;
  EFI_STRING_ID   HelpId;
  UINT16          QuestionId;
  UINT16          VarStoreId;
  UINT16          VarOffset;
  BOOLEAN         HasCallback;
  UINT8           Variant; ///< the set the head shows: 0 unchecked, 1 checked
  CHAR16         *Help;
  UINT32          PickId;
  HelpMark        Mark;
  UiImage         Images[2][3]; ///< {unchecked, checked} x {normal, selected, highlighted}
  UiImage         Pick;         ///< the pick values shared by both sets
};

/// A NUMERIC: an answer of 1, 2, 4 or 8 bytes, changed in steps between its limits.
struct NumericStatement {
  StatementRecord Head;
  TextLabel       Prompt;
  TextLabel       Number;
  UINT16          QuestionId;
  UINT16          VarStoreId;
  UINT16          VarOffset;
  UINT8           Width; ///< bytes of the answer and of each limit
  BOOLEAN         HasCallback;
  UINT64          Minimum;
  UINT64          Maximum;
  UINT64          Step;
  UINT64          CachedValue; ///< the answer the images show
  BOOLEAN         Cached;
  UINT32          PickId;
};

/// A ONE_OF: a one-byte answer chosen from the options inside its scope.
struct OneOfStatement {
  StatementRecord   Head;
  TextLabel         Prompt;
  EFI_STRING_ID     HelpId;
  CHAR16           *Help;
  UINT16            QuestionId;
  UINT16            VarStoreId;
  UINT16            VarOffset;
  UINT16            CachedAnswer; ///< the answer the images show; NoCachedAnswer before the first render
  BOOLEAN           Collected;
  UINT8             OptionCount;
  StatementRecord **Options;
  UINT32            BoxWidth;
  UINT32            PickId;
  HelpMark          Mark;
  UINT32            BoxRow; ///< where the value box lies in the statement's image
  UINT32            BoxColumn;
};
constexpr UINT16 NoCachedAnswer = 0xFFFF;

/// An ORDERED_LIST: the values of its options in the order the user chose, one byte each.
struct OrderedListStatement {
  StatementRecord   Head;
  TextLabel         Prompt;
  UINT16            QuestionId;
  UINT16            VarStoreId;
  UINT16            VarOffset;
  UINT8             MaxContainers; ///< the bytes of the answer
  UINT8            *CachedAnswer;  ///< MaxContainers bytes: the order the images show
  BOOLEAN           Collected;
  UINT8             OptionCount;
  StatementRecord **Options;
  UINT32            PickId;
};

/// One of the three fields of a DATE or TIME, in display order.
struct DateTimeField {
  UINT32  Left; ///< the field's columns on the screen at its last rendering, for the pointer
  UINT32  Right;
  UINT16  Minimum;
  UINT16  Maximum;
  UINT8  *Value; ///< into the value: a byte, or a UINT16 when Maximum is above 100
  BOOLEAN Focused;
  BOOLEAN Suppressed;
};
constexpr UINTN DateTimeFieldCount = 3;

/// A DATE (month, day, year) or TIME (hour, minute, second). Without storage its value is a copy of the clock.
struct DateTimeStatement {
  StatementRecord Head;
  TextLabel       Prompt;
  UINT16          QuestionId;
  UINT16          VarStoreId; ///< 0: the question shows the real-time clock
  UINT16          VarOffset;
  UINT8           QuestionFlags;
  UINT8           Clock[4]; ///< the clock as last read, laid out as the question's value
  UINT8           Shown[4]; ///< the value and the focused field that the images show
  UINT8           ShownFocus;
  BOOLEAN         ShownValid;
  DateTimeField   Fields[DateTimeFieldCount];
  TextLabel       Piece; ///< a field or separator while the row is drawn
  UINT32          PickId;
};

/// The short record an ACTION becomes before it is made a reference.
#pragma pack(push, 1)
struct ActionRefRecord {
  UINT8         OpCode;
  UINT8         Length;
  UINT16        TargetFormId;
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
  UINT8         Flags;
  UINT16        QuestionId;
};
#pragma pack(pop)
static_assert(sizeof(ActionRefRecord) == 11);

// --- Shared helpers -----------------------------------------------------------------------------------------------

/// The colour pair of a render state, from the client panel.
ColourPair StateColours(UINTN State);
/// The image of a render state in the head.
UiImage *StateImage(StatementRecord *Statement, UINTN State);
/// Makes the statement's 80-cell text row: Prefix, Text and Suffix from cell 0, then spaces; everything is cut at
/// the row's end.
EFI_STATUS BuildTextRow(StatementRecord *Statement, const CHAR16 *Prefix, const CHAR16 *Text, const CHAR16 *Suffix);
/// Writes Text into the text row from Cell on, cut at the row's end.
VOID PutTextRowCells(StatementRecord *Statement, UINTN Cell, const CHAR16 *Text);
/// Refreshes a label from the statement's form set; a changed text drops the statement's images.
VOID RefreshLabel(StatementRecord *Statement, TextLabel *Label);
/// The help string of a statement in the current language, refreshed in *Help; NULL when it has none.
VOID RefreshHelp(StatementRecord *Statement, EFI_STRING_ID HelpId, CHAR16 **Help);
/// True when the help string holds anything but spaces.
BOOLEAN HasHelpText(const CHAR16 *Help);
/// Renders a label in a colour pair at body size; the label's image holds the result.
EFI_STATUS RenderLabel(TextLabel *Label, const ColourPair &Colours, const FramePieces *Frame = nullptr,
                       UINT8 FrameMode = 0);
/// Shows the help bubble of a statement whose mark lies at Mark within its image.
EFI_STATUS ShowStatementHelp(StatementRecord *Statement, const TextLabel &Prompt, const CHAR16 *Help,
                             const HelpMark &Mark);
/// The bare parts of a statement the kinds share for their destroy members.
VOID FreeStatementImages(StatementImages *Images);

// --- The members -------------------------------------------------------------------------------------------------

EFI_STATUS NoOperation(StatementRecord *Statement);
EFI_STATUS StatementGetQuestionId(StatementRecord *Statement, UINT16 *ItemId, CHAR16 **VarStoreName,
                                  EFI_GUID *VarStoreGuid);
EFI_STATUS QuestionGetStorageInfo(StatementRecord *Statement, UINT16 *ItemId, CHAR16 **VarStoreName,
                                  EFI_GUID *VarStoreGuid);

EFI_STATUS SubtitleCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table);
EFI_STATUS SubtitleDestroy(StatementRecord *Statement);
EFI_STATUS SubtitleRender(StatementRecord *Statement);

EFI_STATUS TextCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table);
EFI_STATUS TextDestroy(StatementRecord *Statement);
EFI_STATUS TextRender(StatementRecord *Statement);

EFI_STATUS OptionCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table);
EFI_STATUS OptionLoadText(StatementRecord *Statement);

EFI_STATUS ActionCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table);
EFI_STATUS RefCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table);
EFI_STATUS RefDestroy(StatementRecord *Statement);
EFI_STATUS RefRender(StatementRecord *Statement);
EFI_STATUS RefRenderHighlighted(StatementRecord *Statement);
EFI_STATUS RefRenderSelected(StatementRecord *Statement);
EFI_STATUS RefActivate(StatementRecord *Statement);
EFI_STATUS RefShowHelp(StatementRecord *Statement);
EFI_STATUS RefGetQuestionId(StatementRecord *Statement, UINT16 *ItemId, CHAR16 **VarStoreName, EFI_GUID *VarStoreGuid);

EFI_STATUS CheckBoxCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table);
EFI_STATUS CheckBoxDestroy(StatementRecord *Statement);
EFI_STATUS CheckBoxRender(StatementRecord *Statement);
EFI_STATUS CheckBoxActivate(StatementRecord *Statement);
EFI_STATUS CheckBoxShowHelp(StatementRecord *Statement);
/// The answer byte of a check box; empty when its varstore has no buffer or the byte lies outside it.
AnswerBytes CheckBoxAnswer(const CheckBoxStatement *CheckBox);

EFI_STATUS NumericCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table);
EFI_STATUS NumericDestroy(StatementRecord *Statement);
EFI_STATUS NumericRender(StatementRecord *Statement);
EFI_STATUS NumericRenderHighlighted(StatementRecord *Statement);
EFI_STATUS NumericRenderSelected(StatementRecord *Statement);
EFI_STATUS NumericActivate(StatementRecord *Statement);
/// The answer of a NUMERIC at its own width; empty when it has no place in a buffer.
AnswerBytes NumericAnswer(const NumericStatement *Numeric);
/// Renders a statement normal and selected again and shows the selected image where the form shows it.
VOID RepaintStatement(StatementRecord *Statement);

EFI_STATUS OneOfCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table);
EFI_STATUS OneOfDestroy(StatementRecord *Statement);
EFI_STATUS OneOfRender(StatementRecord *Statement);
EFI_STATUS OneOfRenderHighlighted(StatementRecord *Statement);
EFI_STATUS OneOfRenderSelected(StatementRecord *Statement);
EFI_STATUS OneOfActivate(StatementRecord *Statement);
EFI_STATUS OneOfShowHelp(StatementRecord *Statement);
EFI_STATUS OneOfGetStorageInfo(StatementRecord *Statement, UINT16 *ItemId, CHAR16 **VarStoreName,
                               EFI_GUID *VarStoreGuid);

EFI_STATUS OrderedListCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table);
EFI_STATUS OrderedListDestroy(StatementRecord *Statement);
EFI_STATUS OrderedListRender(StatementRecord *Statement);
EFI_STATUS OrderedListRenderHighlighted(StatementRecord *Statement);
EFI_STATUS OrderedListRenderSelected(StatementRecord *Statement);
EFI_STATUS OrderedListActivate(StatementRecord *Statement);
EFI_STATUS OrderedListGetStorageInfo(StatementRecord *Statement, UINT16 *ItemId, CHAR16 **VarStoreName,
                                     EFI_GUID *VarStoreGuid);
/// The entries an ordered list shows and edits: no more than its options, and no more than its answer holds.
UINT8 OrderedListEntries(const OrderedListStatement *List);

EFI_STATUS DateCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table);
EFI_STATUS TimeCreate(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table);
EFI_STATUS DateTimeDestroy(StatementRecord *Statement);
EFI_STATUS DateTimeRender(StatementRecord *Statement);
EFI_STATUS DateTimeRenderHighlighted(StatementRecord *Statement);
EFI_STATUS DateTimeRenderSelected(StatementRecord *Statement);
EFI_STATUS DateTimeActivate(StatementRecord *Statement);
/// Renders a DATE or TIME in a state (normal, selected, highlighted).
EFI_STATUS DateTimeRenderFields(StatementRecord *Statement, UINTN State);
/// The day field's maximum for the month and year of the current value.
EFI_STATUS DateUpdateDaysInMonth(StatementRecord *Statement);
/// Edits the fields of a DATE or TIME in place; TRUE when the user cancelled.
BOOLEAN DateTimeEdit(StatementRecord *Statement, DateTimeField *Fields, QuestionOps *Members);

// --- The in-place editors ------------------------------------------------------------------------------------------

/// Reads an editor's next key or pointer report (see gReadEditorInput); fails when the input went away.
EFI_STATUS ReadEditorInput(EditorInput *Input);
/// True when an editor has anything to read its input from.
BOOLEAN EditorInputAvailable();
/// A pool copy of the platform's browser string at Offset of its record, in the platform language; NULL when the
/// record or the string is missing.
CHAR16 *LoadBrowserString(UINTN Offset);

/// Draws the rows of a statement's image that lie inside the client area onto a screen-sized image, where the
/// form shows the statement.
VOID DrawStatementRows(UiImage *Target, const StatementRecord *Statement, const UiImage &Image);

/// The widgets of an editor's screen.
enum class EditorWidget : UINT8 { None, Up, Down, Accept, Cancel };

constexpr UINTN EditorHelpLines = 2;

/// An editor's screen while it runs (graphics mode only): what lay under it, its dimmed ground, its help lines and
/// where its widgets were drawn last.
struct EditorScreen {
  UiImage      Under;
  UiImage      Dimmed;
  BOOLEAN      Open;   ///< the editor draws: graphics mode with a screen
  BOOLEAN      Arrows; ///< the arrow pair is shown
  EditorWidget Hover;  ///< the button under the pointer, drawn with its hover image
  TextLabel    Help[EditorHelpLines];
  ScreenRect   ArrowPair;
  ScreenRect   AcceptRect;
  ScreenRect   CancelRect;
};

/// The editors' ground: the screen as it is, dimmed.
EFI_STATUS BuildDimmedScreen(UiImage *Dimmed);
/// Starts an editor's screen; FALSE (and nothing to draw) on the text console or without a screen.
BOOLEAN OpenEditorScreen(EditorScreen *Editor);
/// Sets the help lines to the browser strings at these offsets (missing strings leave their line out).
VOID SetEditorHelp(EditorScreen *Editor, std::initializer_list<UINTN> Offsets);
/// Puts back what lay under the editor and frees what it held.
VOID CloseEditorScreen(EditorScreen *Editor);
/// Draws an editor's screen: the dimmed ground, the statement selected, the arrow pair (when shown), Accept and
/// Cancel from ValueRight (a column of the statement's image) on ValueRow (a row of it), and the help lines.
VOID DrawEditorScreen(EditorScreen *Editor, const StatementRecord *Statement, UINT32 ValueRight, UINT32 ValueRow);
/// The widget at a screen position.
EditorWidget EditorWidgetAt(const EditorScreen &Editor, INT64 X, INT64 Y);
/// Follows a pointer report over the widgets: *Key becomes the key a click on a widget stands for (all zero
/// otherwise: up or down half of the arrow pair, Enter for Accept, Esc for Cancel). TRUE when the hovered button
/// changed, so that the editor draws again.
BOOLEAN FollowEditorPointer(EditorScreen *Editor, const EditorInput &Input, EFI_INPUT_KEY *Key);
/// True for a key that is all zero: a pointer report that stood for no key.
inline bool IsNoKey(const EFI_INPUT_KEY &Key) {
  return Key.ScanCode == SCAN_NULL && Key.UnicodeChar == CHAR_NULL;
}

/// A new, selectable statement of kind T for a question opcode, with the fields that every question takes from its
/// header; empty when the pool is exhausted.
template <class T>
Qz::PoolPtr<T> NewQuestionStatement(UINT8 OpCode, const QuestionHeader &Header) {
  auto Statement = Qz::PoolPtr<T>::Zeroed();
  if (Statement) {
    Statement->Head.OpCode     = OpCode;
    Statement->Head.Flags      = StatementFlag::Selectable;
    Statement->Prompt.StringId = Header.Prompt;
    Statement->QuestionId      = Header.QuestionId;
    Statement->VarStoreId      = Header.VarStoreId;
    Statement->VarOffset       = Header.VarOffset;
  }
  return Statement;
}

// The common head of every statement of a form and the table of operations chosen by its internal opcode. Each
// kind of statement extends the head with its own fields; the form-set model only creates statements through the
// table, reads the head and asks for their storage information.
#pragma once

#include <Cpp/Edk2Dxe.h>

#include "UiImage.h"

extern "C" {
#include <Protocol/Dialog.h>
}

struct FormRecord;
struct StatementRecord;
struct QuestionOps;

/// Flags of a statement head. A statement can be chosen only when Flags & (Selectable | Suppressed | Grayed) is
/// exactly Selectable.
namespace StatementFlag {
constexpr UINT8 Selectable = 0x01;
constexpr UINT8 Suppressed = 0x02;
constexpr UINT8 Grayed     = 0x04;
constexpr UINT8 StateMask  = Selectable | Suppressed | Grayed;
} // namespace StatementFlag

struct StatementRecord {
  UINT8           OpCode; ///< internal opcode, the index into gQuestionOpsTable
  UINT8           Flags;  ///< StatementFlag bits
  StatementImages Images; ///< its renderings, pick image and text row, made by its render members
  UINT32          Row;    ///< top within the laid-out form: pixels, or the row in text mode
  FormRecord     *Form;
};

/// The internal opcodes of a form stream that are not UEFI opcodes: they replace the ENDs of the scopes they close.
namespace StreamMarker {
constexpr UINT8 QuestionEnd  = 0x10; ///< end of a ONE_OF, ORDERED_LIST, CHECKBOX, DATE or TIME scope
constexpr UINT8 ConditionEnd = 0x18; ///< end of a SUPPRESS_IF or GRAY_OUT_IF scope
constexpr UINT8 FormEnd      = 0x0B; ///< last byte of a form stream, without a length byte
constexpr UINT8 Length       = 2;
} // namespace StreamMarker

using StatementCreate       = EFI_STATUS (*)(StatementRecord **Out, CONST UINT8 *OpCode, QuestionOps **Table);
using StatementAction       = EFI_STATUS (*)(StatementRecord *Statement);
using StatementInfoRead     = EFI_STATUS (*)(StatementRecord *Statement, UINT16 *ItemId, CHAR16 **VarStoreName,
                                         EFI_GUID *VarStoreGuid);
using StatementFieldsRender = EFI_STATUS (*)(StatementRecord *Statement, UINTN State);

/// Operations of one internal opcode; a missing member is NULL.
struct QuestionOps {
  StatementCreate       Create;
  StatementAction       Destroy;
  VOID                 *Unused;
  StatementAction       Render;
  StatementAction       RenderHighlighted;
  StatementAction       RenderSelected;
  StatementAction       Activate;
  StatementAction       ShowHelp;
  StatementInfoRead     GetQuestionInfo;
  StatementFieldsRender RenderFields;
  StatementAction       UpdateDaysInMonth;
  VOID                 *Reserved;
};

/// Operations of an option statement, found by opcode in gOptionOpsTable.
struct OptionOps {
  StatementAction LoadText;
};

/// One entry per internal opcode 0x00 to 0x23; NULL where the opcode is unknown.
constexpr UINTN     StatementOpcodeCount = 0x24;
extern QuestionOps *gQuestionOpsTable[StatementOpcodeCount];
extern OptionOps   *gOptionOpsTable[StatementOpcodeCount];

/// The operations of a statement's opcode, or NULL.
inline QuestionOps *OpsOf(const StatementRecord *Statement) {
  return Statement != nullptr && Statement->OpCode < StatementOpcodeCount ? gQuestionOpsTable[Statement->OpCode]
                                                                          : nullptr;
}

/// Where the browser stands: the session owns it and enters whatever a statement moved it to (a reference changes
/// the form, or the form-set index for a form of another form set).
struct BrowserPlace {
  UINT16      FormSetIndex; ///< into gFormSetModel.FormSets
  FormRecord *Form;
};
extern BrowserPlace gBrowserPlace;

/// Shows the help bubble of a statement, anchored at its help mark on the screen; the session points it at the
/// help bubble. While it is NULL no help is shown.
using StatementHelpViewer = EFI_STATUS (*)(CHAR16 *Title, CHAR16 *Text, UINT32 AnchorX, UINT32 AnchorY);
extern StatementHelpViewer gShowHelpText;

/// Reads the next key for a statement's editor, waiting for one; the session points it at its input pump. While
/// neither this nor gReadEditorInput is set an editor ends at once and changes nothing.
using EditorKeyReader = EFI_STATUS (*)(EFI_INPUT_KEY *Key);
extern EditorKeyReader gReadEditorKey;

/// One input of an editor: a key, or a pointer report at a screen position.
struct EditorInput {
  BOOLEAN       IsPointer;
  EFI_INPUT_KEY Key; ///< a key, when IsPointer is FALSE
  INT64         X;   ///< the pointer's hot spot in screen pixels, when IsPointer is TRUE
  INT64         Y;
  BOOLEAN       LeftClick; ///< the left button was clicked there; each click is handed over once
};

/// Reads the next key or pointer report for an editor, waiting for one: keys only once the idle countdown has run
/// out, pointer reports whenever the pointer moved or was clicked (each restarts the countdown). The session
/// points it at its input pump; the editors hit-test the reports themselves (their arrows, buttons, fields and
/// lists). While it is NULL the editors read keys alone through gReadEditorKey.
using EditorInputReader = EFI_STATUS (*)(EditorInput *Input);
extern EditorInputReader gReadEditorInput;

/// The option box a ONE_OF opens on the text console; the session points it at the dialogs' message box with a
/// time-out. While it is NULL a ONE_OF cannot be changed there.
extern DIALOG_SHOW_MESSAGE_BOX_TIMEOUT gShowOptionBox;

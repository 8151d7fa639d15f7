// The browser's model of the HII database: one FormSetRecord per package list whose form set carries the class
// extension, one FormRecord per form with its statements, one VarStoreNode per buffer varstore with the edit
// buffer that the statements change, and the question index that conditions read answers through.
#pragma once

#include <Cpp/Edk2Dxe.h>

#include "BrowserScreen.h"
#include "StatementRecord.h"

extern "C" {
#include <Protocol/Dialog.h>
#include <Protocol/FormItemCheck.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/PointerMode.h>
}

struct FormSetRecord;

constexpr UINT16 MaxFormSets        = 128;
constexpr UINT16 MaxFormsPerFormSet = 128;
constexpr UINTN  QuestionSlotCount  = 0xFFFF; ///< one slot per QuestionId; 0xFFFF has none
constexpr UINTN  FormTextColumns    = 78;
constexpr UINTN  StatementTextCells = 80; ///< a statement's text row, of which a form keeps the first 78

/// EFI text attributes of a form's rows in text mode.
namespace FormRowAttribute {
constexpr UINT64 Selectable = 0x70;
constexpr UINT64 Plain      = 0x71;
constexpr UINT64 Grayed     = 0x78;
} // namespace FormRowAttribute
constexpr UINT32 VarStoreNodeSig     = SIGNATURE_32('V', 'L', 'S', 'T');
constexpr UINT32 VarStoreIdRecordSig = SIGNATURE_32('F', 'V', 'I', 'D');

/// Form-set classes that are shown as tabs and whose varstores are registered.
namespace FormSetClass {
constexpr UINT16 Main        = 0xC1;
constexpr UINT16 Security    = 0xC2;
constexpr UINT16 Advanced    = 0xC8;
constexpr UINT16 UefiDrivers = 0xC9;
constexpr bool   IsTab(UINT16 Class) {
    return Class == Main || Class == Security || Class == Advanced || Class == UefiDrivers;
}
} // namespace FormSetClass

#pragma pack(push, 1)
/// One question of a form set: where its answer lies, and for NUMERIC, DATE and TIME their own flags byte.
struct QuestionIndexEntry {
  UINT16 QuestionId;
  UINT16 VarStoreId;
  UINT16 VarOffset;
  UINT8  Zero;
  UINT8  TypeFlags;
};
#pragma pack(pop)
static_assert(sizeof(QuestionIndexEntry) == 8);

struct FormOperations {
  EFI_STATUS (*Parse)(FormRecord *Form);
  EFI_STATUS (*Unused)(FormRecord *Form);
  EFI_STATUS (*Layout)(FormRecord *Form);
};

struct FormSetOperations {
  EFI_STATUS (*Load)(FormSetRecord *FormSet);
  EFI_STATUS (*Unused1)(FormSetRecord *FormSet);
  EFI_STATUS (*Unused2)(FormSetRecord *FormSet);
  EFI_STATUS (*QuestionCallback)(FormSetRecord *FormSet, UINT16 QuestionId);
  EFI_STATUS (*InvokeCallback)(FormSetRecord *FormSet, UINT16 QuestionId, EFI_IFR_TYPE_VALUE *Value);
};

struct FormRecord {
  UINT8                *Stream; ///< the form's opcodes with the browser's own scope markers, ending in one 0x0B byte
  UINT32                StreamLength;
  UINT16                FormId;
  CHAR16               *Title;
  FormSetRecord        *FormSet;
  UiImage               FormImage; ///< graphics mode: the laid-out form, client-area wide
  UiImage               PickImage; ///< graphics mode: the pick values over FormImage
  CHAR16               *Rows;      ///< text mode: RowCount rows of FormTextColumns cells
  UINT64               *RowAttributes;
  UINT32                RowCount;
  StatementRecord     **Statements;
  UINT32                StatementCount;
  const FormOperations *Ops;
};

struct FormSetRecord {
  CONST UINT8                    *Package; ///< the forms package inside the exported list, header included
  UINT32                          PackageLength;
  EFI_HII_HANDLE                  HiiHandle;
  UINT16                          Class;
  UINT16                          SubClass;
  EFI_HANDLE                      DriverHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *ConfigAccess;
  EFI_STRING_ID                   TitleId;
  CHAR16                         *Title;
  UINT16                          FormCount;
  FormRecord                    **Forms;
  QuestionIndexEntry             *Questions; ///< sorted by QuestionId
  EFI_GUID                        FormSetGuid;
  UINT32                          QuestionCount;
  BOOLEAN                         IsTab;
  VOID                           *PackageList; ///< the exported package list that Package points into
  const FormSetOperations        *Ops;
};

/// One VarStoreId under which a form set names a varstore.
struct VarStoreIdRecord {
  UINT32     Signature;
  LIST_ENTRY Link;
  UINT16     Class;
  UINT16     VarStoreId;
};

/// One buffer varstore, shared by every form set that declares the same (GUID, name), with its edit buffer.
struct VarStoreNode {
  UINT32                          Signature;
  LIST_ENTRY                      Link;
  EFI_GUID                        Guid;
  CHAR16                         *Name;
  UINTN                           Size;
  UINT8                          *Buffer;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *ConfigAccess;
  CHAR16                         *ConfigRequest;
  CHAR16                         *ConfigHdr;
  LIST_ENTRY                      VarStoreIds;
  /// TRUE once the driver's answer filled the buffer. A buffer that was never filled must not be saved over the
  /// real variable unless the user has put something into it.
  BOOLEAN Loaded;
};
// EDK II compares GUIDs 64 bits at a time.
static_assert(__builtin_offsetof(FormSetRecord, FormSetGuid) % 8 == 0 &&
              __builtin_offsetof(VarStoreNode, Guid) % 8 == 0);

/// The model's data for the browser's whole life.
struct FormSetModel {
  FormSetRecord     **FormSets; ///< in the reverse of the HII database's order
  UINT16              FormSetCount;
  FormSetRecord     **TabList;
  UINT16              TabCount;
  LIST_ENTRY          VarStores;
  BOOLEAN             VarStoresReady;
  QuestionIndexEntry *QuestionScratch; ///< QuestionSlotCount slots, only while loading
  UINT16              QuestionScratchCount;
  /// Item-check providers, found at the first state query and again whenever the re-scan byte is set.
  FORM_ITEM_CHECK_PROTOCOL **ItemCheckProviders;
  UINTN                      ItemCheckProviderCount;
  BOOLEAN                    ItemCheckScanned;
  /// The browser's pointer-control bytes, whose re-scan byte asks for the providers again; may be NULL.
  PointerControlBytes *PointerControl;
  /// Called after a configuration callback changed the platform language; may be NULL.
  VOID (*LanguageChanged)(VOID);
};

extern FormSetModel gFormSetModel;

/// Installed and at once uninstalled after every configuration callback.
extern "C" EFI_GUID gQuestionCallbackSignalProtocolGuid;
/// The package list of the browser's own strings.
extern "C" EFI_GUID gVelloquinPackageListGuid;

/// The operation tables every form set and form shares.
extern const FormSetOperations gFormSetOps;
extern const FormOperations    gFormOps;

// --- Loading ------------------------------------------------------------------------------------------------------

/// Creates the empty varstore list; the session does this once, before the first load.
VOID InitializeVarStoreList(VOID);

/// Builds every form set from the HII database; runs once per boot.
EFI_STATUS LoadFormSets(VOID);
EFI_STATUS CollectFormSetRecords(FormSetRecord *Work, UINT16 *Count);
EFI_STATUS FormSetLoad(FormSetRecord *FormSet);
EFI_STATUS ConvertFormPackage(FormSetRecord *FormSet, FormRecord *Work, UINT16 *FormCount);
EFI_STATUS FormParse(FormRecord *Form);
/// Lays the form out for the current mode. A statement whose normal image changes must drop its grayed copy,
/// which the layout makes again when needed.
EFI_STATUS FormLayout(FormRecord *Form);
/// The text-mode half of a layout: evaluates the conditions, renders the statements' text rows and stacks them
/// into the form's rows with their attributes (grayed, selectable, plain).
EFI_STATUS LayoutFormText(FormRecord *Form);
/// What the screen's form view needs of a laid-out form; it points into the form, which outlives it.
FormView   FormViewOf(FormRecord *Form);
EFI_STATUS FormSetNoOperation(FormSetRecord *FormSet);
EFI_STATUS FormNoOperation(FormRecord *Form);

// --- Varstores ----------------------------------------------------------------------------------------------------

EFI_STATUS        RegisterVarStore(FormSetRecord *FormSet, CONST UINT8 *VarStoreOpCode);
VarStoreIdRecord *CreateVarStoreIdRecord(UINT16 Class, UINT16 VarStoreId);
EFI_STATUS        ConfigToVarStoreBuffer(UINT8 *Buffer, UINTN Size, CHAR16 *ConfigResp);
/// The first node, in list order, that holds this id and has a buffer; NULL when none does.
VarStoreNode *FindVarStore(UINT16 VarStoreId);
UINT8        *FindVarStoreBuffer(UINT16 VarStoreId);
EFI_STATUS    GetVarStoreNameAndGuid(VOID *Statement, UINT16 VarStoreId, CHAR16 **Name, EFI_GUID *Guid);

/// The answer bytes of a question of Width bytes at VarOffset in the buffer of VarStoreId; NULL when the
/// varstore has no buffer or the answer does not lie wholly inside it.
UINT8 *FindAnswer(UINT16 VarStoreId, UINT16 VarOffset, UINTN Width);

/// A question's answer in its edit buffer, read and written little-endian at its own width. A question whose
/// answer has no place in a buffer gets an empty one: it reads 0 and writes nothing.
class AnswerBytes {
public:
  AnswerBytes() = default;
  AnswerBytes(UINT8 *Bytes, UINTN Width) : mBytes(Width <= sizeof(UINT64) ? Bytes : nullptr), mWidth(Width) {}

  bool   Valid() const { return mBytes != nullptr; }
  UINTN  Width() const { return Valid() ? mWidth : 0; }
  UINT8 *Bytes() const { return mBytes; }
  UINT64 Read() const {
    UINT64 Value = 0;
    if (Valid()) {
      CopyMem(&Value, mBytes, mWidth);
    }
    return Value;
  }
  VOID Write(UINT64 Value) const {
    if (Valid()) {
      CopyMem(mBytes, &Value, mWidth);
    }
  }

private:
  UINT8 *mBytes = nullptr;
  UINTN  mWidth = 0;
};

/// The answer of Width bytes at VarOffset in the edit buffer of VarStoreId (see FindAnswer).
inline AnswerBytes AnswerOf(UINT16 VarStoreId, UINT16 VarOffset, UINTN Width) {
  return AnswerBytes(FindAnswer(VarStoreId, VarOffset, Width), Width);
}

/// The width in bytes that the size bits (0 and 1) of a NUMERIC's, or a question index entry's, flags give.
constexpr UINTN AnswerWidthOf(UINT8 TypeFlags) {
  return UINTN{1} << (TypeFlags & 0x03);
}

// --- Questions and conditions -------------------------------------------------------------------------------------

/// The index entry of a question of the form set, or NULL.
const QuestionIndexEntry *FindQuestion(const FormSetRecord *FormSet, UINT16 QuestionId);
/// A question's answer, zero-extended from the width its TypeFlags give; 0 when it cannot be read.
UINT64 ReadQuestionAnswer(const FormSetRecord *FormSet, UINT16 QuestionId);

/// Evaluates a condition's expression: the expression opcodes that follow SUPPRESS_IF or GRAY_OUT_IF in a form
/// stream, in postfix order. An expression the browser cannot evaluate is FALSE.
BOOLEAN EvaluateConditionExpression(const FormSetRecord *FormSet, CONST UINT8 *Expression, UINTN Length);
/// True for the opcodes that may stand in a condition's expression.
BOOLEAN IsExpressionOpcode(UINT8 OpCode);

// --- Statement state ----------------------------------------------------------------------------------------------

EFI_STATUS        GetStatementState(StatementRecord *Statement, StatementState *State);
BOOLEAN           IsStatementSelectable(StatementRecord *Statement);
VOID              LoadItemCheckProviders(UINTN *Count);
EFI_STATUS EFIAPI QueryStatementInfo(VOID *Statement, StatementInfo *Info);

// --- Callbacks and options ----------------------------------------------------------------------------------------

EFI_STATUS FormSetQuestionCallback(FormSetRecord *FormSet, UINT16 QuestionId);
EFI_STATUS InvokeConfigAccessCallback(FormSetRecord *FormSet, UINT16 QuestionId, EFI_IFR_TYPE_VALUE *Value);
EFI_STATUS CollectOptionStatements(StatementRecord *Question, UINT8 *Count, StatementRecord ***Options);
CHAR16    *GetBuiltInEscString(VOID);
EFI_STATUS BuildEscButtonOption(DialogOption **Options, UINTN *Count);

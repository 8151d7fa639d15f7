// The driver's own dialogs, drawn by the browser's dialog service: a message box made of setup strings, and a
// text input box that shows a field's current value and lets the user replace or clear it. On top of the input box
// sit the editors of the Main page's text fields (tags, feature byte, build id, machine-unique data). An editor
// changes only the browser's copy of the variable; the save writes it.
#include "SetupDialogs.h"
#include "SetupDriver.h"

#include <Cpp/Pool.h>

extern "C" {
#include <Guid/FactoryDataVariable.h>
#include <Guid/SetupVariable.h>
#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Library/PlatformCommonLib.h>
}

#include "../FormSets/SetupFormSets.h"

using Qz::PoolPtr;
using Qz::PoolString;

namespace {

/// The current-setting line longer than this is broken up, the value in pieces of about this length.
constexpr UINTN CurrentSettingWidth = 90;
/// Prompt, blank, label, at most three value pieces, blank, hint; and room for one more.
constexpr UINTN MaxInputLines = 9;

/// Every line record and text of a dialog, freed together.
class LineList {
public:
  LineList()                            = default;
  LineList(const LineList &)            = delete;
  LineList &operator=(const LineList &) = delete;
  ~LineList() {
    for (UINTN Index = 0; Index < mCount; Index++) {
      FreePool(mLines[Index]->Text);
      FreePool(mLines[Index]);
    }
  }

  /// Adds a line that owns Text (a pool string); false when Text is NULL or there is no room.
  bool Add(CHAR16 *Text, bool Dimmed = false) {
    if (Text == nullptr) {
      return false;
    }
    auto *Line = mCount < MaxLines ? static_cast<DialogLine *>(AllocateZeroPool(sizeof(DialogLine))) : nullptr;
    if (Line == nullptr) {
      FreePool(Text);
      return false;
    }
    Line->Dimmed     = Dimmed ? 1 : 0;
    Line->Text       = Text;
    mLines[mCount++] = Line;
    return true;
  }
  bool AddCopy(const CHAR16 *Text, bool Dimmed = false) {
    return Add(static_cast<CHAR16 *>(AllocateCopyPool(StrSize(Text), Text)), Dimmed);
  }
  bool         AddBlank() { return AddCopy(u""_s); }
  UINTN        Count() const { return mCount; }
  DialogLine **List() { return mLines; }

private:
  static constexpr UINTN MaxLines             = 16;
  DialogLine            *mLines[MaxLines + 1] = {};
  UINTN                  mCount               = 0;
};

/// The Main page's text fields and where each lies in its variable.
struct TextField {
  UINT16          QuestionId;
  const char16_t *Variable; ///< a char16_t table entry: the table is constant data, made by no constructor
  const EFI_GUID *Guid;
  UINTN           VariableSize;
  UINTN           Offset; ///< in characters
  UINT16          Width;  ///< in characters, the terminating NUL included
  EFI_STRING_ID   Prompt;
};

constexpr TextField TextFields[] = {
    {0x2000, u"QZ_TAGS", &gSetupVariableGuid, sizeof(QZ_TAGS), 0, 81, STR_ASSET_TRACKING_NUMBER},
    {0x2005, u"QZ_TAGS", &gSetupVariableGuid, sizeof(QZ_TAGS), 81, 81, STR_OWNERSHIP_TAG},
    {0x1008, u"FactoryConfig", &gFactoryDataVariableGuid, 500, 0, 250, STR_FEATURE_BYTE},
    {0x1009, u"BuildId", &gFactoryDataVariableGuid, 112, 0, 55, STR_BUILD_ID},
    {0x100A, u"QZ_MUD", &gFactoryDataVariableGuid, 390, 0, 33, STR_SERIAL_NUMBER},
    {0x100B, u"QZ_MUD", &gFactoryDataVariableGuid, 390, 33, 49, STR_SKU_NUMBER},
    {0x100C, u"QZ_MUD", &gFactoryDataVariableGuid, 390, 82, 49, STR_PRODUCT_FAMILY},
    {0x100D, u"QZ_MUD", &gFactoryDataVariableGuid, 390, 131, 15, STR_SYSTEM_BOARD_CT_NUMBER},
    {0x100E, u"QZ_MUD", &gFactoryDataVariableGuid, 390, 146, 41, STR_PRODUCT_NAME},
};
static_assert(sizeof(QZ_TAGS) == 324);
constexpr UINT16 FeatureByteQuestion = 0x1008;

const TextField *FieldOf(UINT16 QuestionId) {
  for (const TextField &Field : TextFields) {
    if (Field.QuestionId == QuestionId) {
      return &Field;
    }
  }
  return nullptr;
}

bool AllSpaces(const CHAR16 *Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Text[Index] != u' ') {
      return false;
    }
  }
  return true;
}

/// The lines of the input box: prompt, the field's current value under its label, and the hint.
bool BuildInputLines(LineList &Lines, const CHAR16 *Text, UINT16 MaxLength, const CHAR16 *Prompt, bool ShowHint) {
  PoolString Label(GetSetupMessageString(STR_CURRENT_SETTING));
  // A field filled to its width has no terminator inside it: at most the characters the user could have typed.
  UINTN Shown = StrnLenS(Text, MaxLength);
  if (Shown >= MaxLength) {
    Shown = MaxLength - 1;
  } else if (AllSpaces(Text, Shown)) {
    Shown = 0;
  }
  UINTN LabelLength = Label.Length();
  UINTN LineLength  = LabelLength + 1 + Shown;

  if (!Lines.AddCopy(Prompt) || !Lines.AddBlank()) {
    return false;
  }
  if (LineLength <= CurrentSettingWidth) {
    auto *Line = static_cast<CHAR16 *>(AllocateZeroPool((LineLength + 1) * sizeof(CHAR16)));
    if (Line != nullptr) {
      CopyMem(Line, Label.Text(), LabelLength * sizeof(CHAR16));
      Line[LabelLength] = u' ';
      CopyMem(Line + LabelLength + 1, Text, Shown * sizeof(CHAR16));
    }
    if (!Lines.Add(Line)) {
      return false;
    }
  } else {
    if (!Lines.AddCopy(Label.Text())) {
      return false;
    }
    // Pieces of even length: the first ones a character longer when the length does not divide.
    UINTN Pieces = (Shown + CurrentSettingWidth - 1) / CurrentSettingWidth;
    UINTN Short = Shown / Pieces, Longer = Shown % Pieces, Start = 0;
    for (UINTN Piece = 0; Piece < Pieces; Piece++) {
      UINTN Length = Short + (Piece < Longer ? 1 : 0);
      auto *Line   = static_cast<CHAR16 *>(AllocateZeroPool((Length + 2) * sizeof(CHAR16)));
      if (Line != nullptr) {
        Line[0] = u' ';
        CopyMem(Line + 1, Text + Start, Length * sizeof(CHAR16));
      }
      if (!Lines.Add(Line)) {
        return false;
      }
      Start += Length;
    }
  }
  if (!Lines.AddBlank()) {
    return false;
  }
  if (ShowHint) {
    return Lines.Add(GetSetupMessageString(STR_CLEAR_SETTING_HINT), true);
  }
  return Lines.AddBlank();
}

/// The editor of one field: the browser's buffer, the input box, the feature-byte check, the buffer back.
EFI_STATUS EditTextField(const TextField &Field) {
  const CHAR16 *Variable = reinterpret_cast<const CHAR16 *>(Field.Variable);
  // One character more than the variable, always zero, so that a field at the end stays terminated.
  auto Buffer = PoolPtr<CHAR16>(static_cast<CHAR16 *>(AllocateZeroPool(Field.VariableSize + sizeof(CHAR16))));
  if (!Buffer) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!HiiGetBrowserData(Field.Guid, Variable, Field.VariableSize, reinterpret_cast<UINT8 *>(Buffer.Get()))) {
    return EFI_NOT_FOUND;
  }
  PoolString Prompt(GetSetupMessageString(Field.Prompt));
  bool       FeatureByte = Field.QuestionId == FeatureByteQuestion;
  EFI_STATUS Status      = ShowTextInputDialog(Buffer.Get() + Field.Offset, Field.Width, Prompt.Get(), !FeatureByte);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (FeatureByte) {
    FACTORY_DATA_SMM_REQUEST Request{};
    Request.Command = FactoryDataCheckFeatureByte;
    Request.Data    = reinterpret_cast<UINTN>(Buffer.Get());
    Request.Status  = EFI_INVALID_PARAMETER;
    if (SmmFactoryDataRequest(&Request) != EFI_SUCCESS) {
      ShowSetupMessageBox(STR_FEATURE_BYTE, FALSE, 0, STR_OK, {STR_INVALID_FEATURE_BYTE});
      return EFI_CRC_ERROR;
    }
  }
  if (!HiiSetBrowserData(Field.Guid, Variable, Field.VariableSize, reinterpret_cast<UINT8 *>(Buffer.Get()), nullptr)) {
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

} // namespace

// --- Dialogs -----------------------------------------------------------------------------------------------------

DIALOG_PROTOCOL *gSetupDialog = nullptr;

EFI_STATUS GetDialogProtocol(OUT DIALOG_PROTOCOL **Dialog) {
  if (Dialog == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gSetupDialog == nullptr) {
    VOID *Interface = nullptr;
    if (EFI_ERROR(gBS->LocateProtocol(&gDialogProtocolGuid, nullptr, &Interface)) || Interface == nullptr) {
      return EFI_NOT_FOUND;
    }
    gSetupDialog = static_cast<DIALOG_PROTOCOL *>(Interface);
  }
  *Dialog = gSetupDialog;
  return EFI_SUCCESS;
}

CHAR16 *GetSetupMessageString(IN EFI_STRING_ID Id) {
  EFI_HII_HANDLE *Handles = HiiGetHiiHandles(&gSetupStringsPackageListGuid);
  if (Handles == nullptr) {
    return nullptr;
  }
  EFI_HII_HANDLE First = Handles[0];
  FreePool(Handles);
  return First != nullptr ? HiiGetStringWithFallback(First, Id) : nullptr;
}

EFI_STATUS AddMessageLine(IN OUT CHAR16 **Lines, IN OUT UINTN *Count, IN EFI_STRING_ID Id) {
  if (Lines == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Count >= MaxMessageLines) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Text = GetSetupMessageString(Id);
  if (Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  Lines[(*Count)++] = Text;
  return EFI_SUCCESS;
}

EFI_STATUS AddMessageButton(IN OUT DialogOption **Options, IN OUT UINTN *Count, IN EFI_STRING_ID Id, IN UINT64 Value) {
  if (Options == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Count != 0) {
    return EFI_OUT_OF_RESOURCES; // the box has room for one button
  }
  CHAR16 *Text = GetSetupMessageString(Id);
  if (Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto *Option = static_cast<DialogOption *>(AllocateZeroPool(sizeof(DialogOption)));
  if (Option == nullptr) {
    FreePool(Text);
    return EFI_OUT_OF_RESOURCES;
  }
  Option->Text  = Text;
  Option->Value = Value;
  Options[0]    = Option;
  *Count        = 1;
  return EFI_SUCCESS;
}

EFI_STATUS ShowSetupMessageBoxEx(IN EFI_STRING_ID TitleId, IN EFI_STRING_ID ButtonId, IN UINTN ButtonCount,
                                 OUT UINT64 *Value, IN BOOLEAN ShowCountdown, IN UINT8 TimeoutSeconds,
                                 IN std::initializer_list<EFI_STRING_ID> Ids) {
  UINTN LineCount = Ids.size() - (ButtonId == 0 ? ButtonCount : 0);
  if (Ids.size() == 0 || LineCount == 0 || LineCount > Ids.size() || Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DIALOG_PROTOCOL *Dialog = nullptr;
  EFI_STATUS       Status = GetDialogProtocol(&Dialog);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PoolString           Title(GetSetupMessageString(TitleId));
  LineList             Lines;
  const EFI_STRING_ID *Id = Ids.begin();
  for (UINTN Index = 0; Index < LineCount; Index++, Id++) {
    if (!Lines.Add(GetSetupMessageString(*Id))) {
      break; // a missing string ends the list
    }
  }

  // The option list ends with a NULL pointer. The box has room for one button: a second one is refused.
  DialogOption *Options[2]  = {};
  UINTN         Buttons     = 0;
  auto          FreeOptions = Qz::ScopeGuard([&] {
    if (Buttons != 0) {
      FreePool(Options[0]->Text);
      FreePool(Options[0]);
    }
  });
  if (ButtonId != 0) {
    Status = AddMessageButton(Options, &Buttons, ButtonId, 0);
  } else {
    for (UINT64 Index = 0; Id != Ids.end() && !EFI_ERROR(Status); Id++, Index++) {
      Status = AddMessageButton(Options, &Buttons, *Id, Index);
    }
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Dialog->ShowMessageBox(Title.Get(), nullptr, Lines.List(), Options, TRUE, FALSE, 0, Value, ShowCountdown,
                                TimeoutSeconds);
}

EFI_STATUS ShowSetupMessageBox(IN EFI_STRING_ID TitleId, IN BOOLEAN ShowCountdown, IN UINT8 TimeoutSeconds,
                               IN EFI_STRING_ID ButtonId, IN std::initializer_list<EFI_STRING_ID> LineIds) {
  if (LineIds.size() == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Value = 0;
  return ShowSetupMessageBoxEx(TitleId, ButtonId, 1, &Value, ShowCountdown, TimeoutSeconds, LineIds);
}

EFI_STATUS ShowTextInputDialog(IN OUT CHAR16 *Text, IN UINT16 MaxLength, IN CONST CHAR16 *Prompt, IN BOOLEAN ShowHint) {
  if (Prompt == nullptr) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (Text == nullptr || MaxLength < 2) {
    return EFI_INVALID_PARAMETER;
  }
  DIALOG_PROTOCOL *Dialog = nullptr;
  EFI_STATUS       Status = GetDialogProtocol(&Dialog);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  LineList Lines;
  if (!BuildInputLines(Lines, Text, MaxLength, Prompt, ShowHint != FALSE)) {
    return EFI_OUT_OF_RESOURCES;
  }
  PoolString Title(GetSetupMessageString(STR_EMPTY));
  UINT16     Length = 0;
  PoolString Answer;
  Status = Dialog->ShowInputBox(Title.Get(), nullptr, Lines.List(), FALSE, static_cast<UINT16>(MaxLength - 1), &Length,
                                Answer.Receive());
  if (Status != EFI_SUCCESS || Length == 0) {
    return Status; // cancelled, or an empty Enter: the field stays as it was
  }
  if (!Answer) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Length == 1 && Answer.Get()[0] == u' ') {
    ZeroMem(Text, MaxLength * sizeof(CHAR16)); // a single space clears the field
    return EFI_SUCCESS;
  }
  UINTN Copied = StrnLenS(Answer.Get(), MIN(static_cast<UINTN>(Length), static_cast<UINTN>(MaxLength - 1)));
  ZeroMem(Text, MaxLength * sizeof(CHAR16));
  CopyMem(Text, Answer.Get(), Copied * sizeof(CHAR16));
  return EFI_SUCCESS;
}

// --- Editors -----------------------------------------------------------------------------------------------------

EFI_STATUS EditSystemIdTag(IN UINT16 QuestionId) {
  return EditTextField(*FieldOf(QuestionId == 0x2005 ? 0x2005 : 0x2000));
}

EFI_STATUS EditFeatureByte() {
  return EditTextField(*FieldOf(FeatureByteQuestion));
}

EFI_STATUS EditBuildId() {
  return EditTextField(*FieldOf(0x1009));
}

EFI_STATUS EditMachineUniqueData(IN UINT16 QuestionId) {
  if (QuestionId < 0x100A || QuestionId > 0x100E) {
    return EFI_INVALID_PARAMETER;
  }
  return EditTextField(*FieldOf(QuestionId));
}

// A form of hand-made IFR converted, parsed with the browser's own operation tables and laid out, over one
// varstore, with a driver that records its callbacks and a help viewer that records what it was asked to show.
#pragma once

#include "../FormSet/IfrBuilder.h"
#include "../FormSet/ModelFixture.h"
#include "../Screen/ScreenTestSupport.h"

#include "../../../../SetupBrowser/Statements/StatementKinds.h"

#include <string>

extern "C" {
#include <Protocol/BrowserStrings.h>
}

namespace StatementTest {

constexpr UINT16 StoreId = 1;

struct HelpRequest {
  int            Calls = 0;
  std::u16string Title, Text;
  UINT32         X = 0, Y = 0;
};
inline HelpRequest gHelp;

inline EFI_STATUS RecordHelp(CHAR16 *Title, CHAR16 *Text, UINT32 X, UINT32 Y) {
  ++gHelp.Calls;
  gHelp.Title = Title != nullptr ? std::u16string(reinterpret_cast<const char16_t *>(Title)) : u"";
  gHelp.Text  = Text != nullptr ? std::u16string(reinterpret_cast<const char16_t *>(Text)) : u"";
  gHelp.X     = X;
  gHelp.Y     = Y;
  return EFI_SUCCESS;
}

/// The keys an editor reads, in order; reading past the last one fails, as input that went away.
inline std::vector<EFI_INPUT_KEY> gKeys;

inline EFI_STATUS ReadScriptedKey(EFI_INPUT_KEY *Key) {
  if (gKeys.empty()) {
    return EFI_NOT_READY;
  }
  *Key = gKeys.front();
  gKeys.erase(gKeys.begin());
  return EFI_SUCCESS;
}

constexpr EFI_INPUT_KEY KeyUp    = {SCAN_UP, 0};
constexpr EFI_INPUT_KEY KeyDown  = {SCAN_DOWN, 0};
constexpr EFI_INPUT_KEY KeyEsc   = {SCAN_ESC, 0};
constexpr EFI_INPUT_KEY KeyEnter = {SCAN_NULL, 0x0D};
inline EFI_INPUT_KEY    Char(CHAR16 Letter) {
     return {SCAN_NULL, Letter};
}

inline VOID EFIAPI CountSignal(EFI_EVENT, VOID *Context) {
  ++*static_cast<int *>(Context);
}

/// Frees a form the way a test must (the product keeps its forms until the reset).
inline void FreeFormContents(FormRecord &Form) {
  for (UINT32 Index = 0; Index < Form.StatementCount; ++Index) {
    StatementRecord *Statement = Form.Statements[Index];
    QuestionOps     *Ops       = OpsOf(Statement);
    if (Ops != nullptr && Ops->Destroy != nullptr) {
      Ops->Destroy(Statement);
    } else {
      FreeStatementImages(&Statement->Images);
      if (Statement->OpCode == 0x09) {
        FreeTextLabel(&reinterpret_cast<OptionStatement *>(Statement)->Text);
      }
      FreePool(Statement);
    }
  }
  FreeImage(&Form.FormImage);
  FreeImage(&Form.PickImage);
  for (VOID *Owned :
       {static_cast<VOID *>(Form.Statements), static_cast<VOID *>(Form.Stream), static_cast<VOID *>(Form.Rows),
        static_cast<VOID *>(Form.RowAttributes), static_cast<VOID *>(Form.Title)}) {
    ModelTest::FreeIfSet(Owned);
  }
  Form = {};
}

/// The platform's browser strings: a record of the strings' package handle and string ids at fixed offsets,
/// installed for a test and removed after it.
class BrowserStrings {
public:
  /// Installs the record with the string ids Ids (offset, id) of the package list Handle.
  void Install(EFI_HII_HANDLE Handle, std::initializer_list<std::pair<UINTN, EFI_STRING_ID>> Ids) {
    CopyMem(mRecord, &Handle, sizeof Handle);
    for (auto [Offset, Id] : Ids) {
      CopyMem(mRecord + Offset, &Id, sizeof Id);
    }
    ASSERT_EQ(gBS->InstallProtocolInterface(&mHandle, &gBrowserStringsProtocolGuid, EFI_NATIVE_INTERFACE, mRecord),
              EFI_SUCCESS);
  }
  ~BrowserStrings() {
    if (mHandle != nullptr) {
      gBS->UninstallProtocolInterface(mHandle, &gBrowserStringsProtocolGuid, mRecord);
    }
  }

private:
  UINT8      mRecord[64] = {};
  EFI_HANDLE mHandle     = nullptr;
};

/// The text of a row of the text console's picture, without its trailing spaces.
inline std::string MirrorRow(UINT32 Row) {
  std::string Text;
  for (UINT32 Column = 0; Column < TextColumns; ++Column) {
    Text.push_back(static_cast<char>(gScreen->Mirror.Cells[Row][Column]));
  }
  while (!Text.empty() && Text.back() == ' ') {
    Text.pop_back();
  }
  return Text;
}

/// Pointer reports and keys for the editors that read both, in order; reading past the last one fails.
inline std::vector<EditorInput> gInputs;
inline EFI_STATUS               ReadScriptedInput(EditorInput *Input) {
                if (gInputs.empty()) {
                  return EFI_NOT_READY;
  }
                *Input = gInputs.front();
                gInputs.erase(gInputs.begin());
                return EFI_SUCCESS;
}
inline EditorInput ClickAt(INT64 X, INT64 Y) {
  return {TRUE, {}, X, Y, TRUE};
}
inline EditorInput MoveTo(INT64 X, INT64 Y) {
  return {TRUE, {}, X, Y, FALSE};
}
inline EditorInput Press(EFI_INPUT_KEY Key) {
  return {FALSE, Key, 0, 0, FALSE};
}

class StatementTestBase : public Qz::Browser::ScreenTest {
protected:
  ModelTest::FakeConfigAccess Driver;
  FormSetRecord               FormSet = {};
  FormRecord                  Form    = {};
  VarStoreNode               *Store   = nullptr;
  EFI_HII_HANDLE              Hii     = nullptr;
  int                         Signals = 0;

  void SetUp() override {
    ModelTest::ResetModel();
    gHelp          = {};
    gBrowserPlace  = {};
    gShowHelpText  = RecordHelp;
    gReadEditorKey = ReadScriptedKey;
    gKeys.clear();
    gBrowserTextMode       = FALSE;
    Hii                    = Qz::Host::Hii::NewHandle();
    FormSet.HiiHandle      = Hii;
    FormSet.ConfigAccess   = &Driver.Protocol;
    FormSet.FormSetGuid    = IfrTest::FormSetGuid;
    EFI_EVENT Event        = nullptr;
    VOID     *Registration = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, &Signals, &Event), EFI_SUCCESS);
    ASSERT_EQ(gBS->RegisterProtocolNotify(&gQuestionCallbackSignalProtocolGuid, Event, &Registration), EFI_SUCCESS);
  }
  void TearDown() override {
    FreeFormContents(Form);
    ModelTest::FreeIfSet(FormSet.Questions);
    ModelTest::ResetModel();
    gShowHelpText    = nullptr;
    gReadEditorKey   = nullptr;
    gShowOptionBox   = nullptr;
    gReadEditorInput = nullptr;
    gInputs.clear();
    gBrowserPlace = {};
    ScreenTest::TearDown();
  }

  /// Forgets the form, the model and what the driver heard, for the next case of a table.
  void Reset() {
    FreeFormContents(Form);
    ModelTest::FreeIfSet(FormSet.Questions);
    FormSet.Questions = nullptr;
    ModelTest::ResetModel();
    Driver.Callbacks = 0;
    Signals          = 0;
  }

  /// The value the driver was handed, read without binding to its packed field.
  UINT64 LastValue() const {
    UINT64 Value = 0;
    CopyMem(&Value, &Driver.LastValue, sizeof Value);
    return Value;
  }

  void String(EFI_STRING_ID Id, const std::u16string &Text) { Qz::Host::Hii::AddString(Hii, "en-US", Id, Text); }

  /// Converts form FormId made of Body, indexes its questions and parses it with the browser's tables.
  void Load(const IfrTest::Ifr &Body, UINT16 FormId = 1) {
    IfrTest::Ifr Forms;
    Forms.Form(FormId).Append(Body).End();
    auto            Package = IfrTest::FormSetAround(0xC1, Forms).FormsPackage();
    auto            Slots   = std::vector<QuestionIndexEntry>(QuestionSlotCount);
    QuestionScratch Scratch = {Slots.data(), 0};
    UINT16          Count   = 0;
    ASSERT_EQ(
        ConvertFormOpcodes(&FormSet, Qz::ByteSpan(Package.data(), Package.size()), &Form, 1, &Count, &Scratch, nullptr),
        EFI_SUCCESS);
    std::vector<QuestionIndexEntry> Kept;
    for (const QuestionIndexEntry &Slot : Slots) {
      if (Slot.QuestionId != 0) {
        Kept.push_back(Slot);
      }
    }
    FormSet.QuestionCount = static_cast<UINT32>(Kept.size());
    Kept.push_back({}); // so that a form without questions still has an index to free
    FormSet.Questions = static_cast<QuestionIndexEntry *>(AllocateCopyPool(Kept.size() * 8, Kept.data()));
    Form.FormSet      = &FormSet;
    ASSERT_EQ(ParseFormStatements(&Form, gQuestionOpsTable), EFI_SUCCESS);
  }

  /// The statements made from opcode Code, in list order.
  std::vector<StatementRecord *> Of(UINT8 Code) const {
    std::vector<StatementRecord *> Result;
    for (UINT32 Index = 0; Index < Form.StatementCount; ++Index) {
      if (Form.Statements[Index]->OpCode == Code) {
        Result.push_back(Form.Statements[Index]);
      }
    }
    return Result;
  }

  /// Row Row of the laid-out text form.
  std::string Row(UINT32 Row) const {
    std::string Text;
    for (UINTN Cell = 0; Cell < FormTextColumns; ++Cell) {
      Text.push_back(static_cast<char>(Form.Rows[Row * FormTextColumns + Cell]));
    }
    while (!Text.empty() && Text.back() == ' ') {
      Text.pop_back();
    }
    return Text;
  }
};

} // namespace StatementTest

// The session's pieces that the notebook cannot reach: the form-browser replacement's callback on the edit
// buffers and its errors, the submission of the buffers (a buffer the driver never filled is not saved unless the
// user put something into it), the tab steps over a tab list that is not contiguous, and the UI PCD's nesting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../FormSet/ModelFixture.h"

#include "../../../../SetupBrowser/Session/Session.h"

extern "C" {
#include <Library/PcdLib.h>
#include <Protocol/BrowserSignals.h>
#include <Protocol/Dialog.h>
}

namespace {

std::u16string Text(const CHAR16 *String) {
  return String != nullptr ? std::u16string(reinterpret_cast<const char16_t *>(String)) : std::u16string();
}

CHAR16 *PoolCopy(const char16_t *String) {
  return static_cast<CHAR16 *>(
      AllocateCopyPool((std::char_traits<char16_t>::length(String) + 1) * sizeof(CHAR16), String));
}

/// Configuration routing that answers a block as its request followed by "&VALUE=" and the first byte, and takes
/// a configuration string into the block as the count of its characters.
struct Routing {
  EFI_HII_CONFIG_ROUTING_PROTOCOL Protocol = {};
  std::u16string                  LastConfig;
  Routing() {
    Protocol.BlockToConfig = BlockToConfig;
    Protocol.ConfigToBlock = ConfigToBlock;
  }
  static Routing *Of(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This) {
    return reinterpret_cast<Routing *>(const_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(This));
  }
  static EFI_STATUS EFIAPI BlockToConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING Request,
                                         CONST UINT8 *Block, UINTN BlockSize, EFI_STRING *Config,
                                         EFI_STRING *Progress) {
    std::u16string Answer = Text(Request) + u"&VALUE=" + static_cast<char16_t>(u'0' + (BlockSize != 0 ? Block[0] : 0));
    *Config               = PoolCopy(Answer.c_str());
    *Progress             = Request;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI ConfigToBlock(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, CONST EFI_STRING Config,
                                         UINT8 *Block, UINTN *BlockSize, EFI_STRING *Progress) {
    Of(This)->LastConfig = Text(Config);
    Block[0]             = static_cast<UINT8>(Of(This)->LastConfig.size());
    *Progress            = Config;
    return EFI_SUCCESS;
  }
};

/// A driver that records what it was asked to save.
struct Driver {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Protocol = {};
  std::vector<std::u16string>    Routed;
  Driver() { Protocol.RouteConfig = RouteConfig; }
  static EFI_STATUS EFIAPI RouteConfig(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Config,
                                       EFI_STRING *Progress) {
    reinterpret_cast<Driver *>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(This))->Routed.push_back(Text(Config));
    *Progress = Config;
    return EFI_NOT_FOUND; // as for a variable that does not exist: the browser goes on
  }
};

constexpr EFI_GUID StoreGuid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

VOID EFIAPI CountSignal(EFI_EVENT, VOID *Context) {
  ++*static_cast<int *>(Context);
}

class Session : public ModelTest::ModelTestBase {
protected:
  Routing Routes;
  Driver  Owner;
  int     Submitted = 0;

  void SetUp() override {
    ModelTestBase::SetUp();
    gSession          = {};
    gHiiConfigRouting = &Routes.Protocol;
    InitializeVarStoreList();
    EFI_EVENT Event        = nullptr;
    VOID     *Registration = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, &Submitted, &Event), EFI_SUCCESS);
    ASSERT_EQ(gBS->RegisterProtocolNotify(&gBrowserSubmittedSignalProtocolGuid, Event, &Registration), EFI_SUCCESS);
  }

  /// A node named Name of Size bytes whose buffer starts with First; with a driver, it has a request and header.
  VarStoreNode *AddNode(const char16_t *Name, UINTN Size, UINT8 First, bool WithDriver, bool Loaded) {
    auto *Node      = static_cast<VarStoreNode *>(AllocateZeroPool(sizeof(VarStoreNode)));
    Node->Signature = VarStoreNodeSig;
    Node->Guid      = StoreGuid;
    Node->Name      = PoolCopy(Name);
    Node->Size      = Size;
    Node->Buffer    = static_cast<UINT8 *>(AllocateZeroPool(Size));
    Node->Buffer[0] = First;
    Node->Loaded    = Loaded;
    InitializeListHead(&Node->VarStoreIds);
    if (WithDriver) {
      std::u16string Header = std::u16string(u"HDR-") + Name;
      Node->ConfigHdr       = PoolCopy(Header.c_str());
      Node->ConfigRequest   = PoolCopy((Header + u"&OFFSET=0&WIDTH=4").c_str());
      Node->ConfigAccess    = &Owner.Protocol;
    }
    InsertTailList(&gFormSetModel.VarStores, &Node->Link);
    return Node;
  }

  EFI_STATUS Retrieve(const CHAR16 *Name, UINTN *Size, CHAR16 *Data) {
    return BrowserCallback(&gReplacementFormBrowser, Size, Data, TRUE, Name != nullptr ? &StoreGuid : nullptr, Name);
  }
};

} // namespace

TEST_F(Session, BrowserCallbackRefusesWhatItCannotServe) {
  CHAR16 Buffer[8] = {};
  UINTN  Size      = sizeof(Buffer);
  EXPECT_EQ(Retrieve(nullptr, &Size, Buffer), EFI_UNSUPPORTED) << "no varstore at all";
  AddNode(u"Bare", 4, 0, false, false);
  EXPECT_EQ(BrowserCallback(&gReplacementFormBrowser, nullptr, Buffer, TRUE, &StoreGuid, u"Bare"_s),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(BrowserCallback(&gReplacementFormBrowser, &Size, nullptr, TRUE, &StoreGuid, u"Bare"_s),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(BrowserCallback(&gReplacementFormBrowser, &Size, Buffer, TRUE, &StoreGuid, nullptr), EFI_INVALID_PARAMETER)
      << "a GUID without a name";
  EXPECT_EQ(BrowserCallback(&gReplacementFormBrowser, &Size, Buffer, TRUE, nullptr, u"Bare"_s), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Retrieve(u"Other"_s, &Size, Buffer), EFI_NOT_FOUND);
  // A varstore whose driver offers no configuration access has no request or header to work with.
  EXPECT_EQ(Retrieve(u"Bare"_s, &Size, Buffer), EFI_NOT_FOUND);
  EXPECT_EQ(BrowserCallback(&gReplacementFormBrowser, &Size, Buffer, FALSE, &StoreGuid, u"Bare"_s), EFI_NOT_FOUND);
  EXPECT_EQ(Retrieve(nullptr, &Size, Buffer), EFI_NOT_FOUND) << "the first node is that one";
}

TEST_F(Session, BrowserCallbackReadsAndWritesTheEditBuffer) {
  AddNode(u"Setup", 4, 7, true, true);
  // The answer is what follows the header and its "&", with its NUL.
  const std::u16string Answer = u"OFFSET=0&WIDTH=4&VALUE=7";
  UINTN                Needed = (Answer.size() + 1) * sizeof(CHAR16);
  std::vector<CHAR16>  Buffer(Answer.size() + 1, 0xFFFF);
  UINTN                Size = Needed - 1;
  EXPECT_EQ(Retrieve(u"Setup"_s, &Size, Buffer.data()), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, Needed);
  EXPECT_EQ(Buffer[0], 0xFFFF) << "nothing is written into a buffer that is too small";
  EXPECT_EQ(Retrieve(u"Setup"_s, &Size, Buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(Text(Buffer.data()), Answer);

  // A store goes into the edit buffer as header, "&" and the caller's text; nothing is routed.
  EXPECT_EQ(
      BrowserCallback(&gReplacementFormBrowser, &Size, const_cast<CHAR16 *>(u"A=1"_s), FALSE, &StoreGuid, u"Setup"_s),
      EFI_SUCCESS);
  EXPECT_EQ(Routes.LastConfig, u"HDR-Setup&A=1");
  EXPECT_TRUE(Owner.Routed.empty());
}

TEST_F(Session, SubmitRoutesLoadedAndEditedBuffersOnly) {
  AddNode(u"Loaded", 4, 0, true, true);     // routed, even all zero: the driver filled it
  AddNode(u"Untouched", 4, 0, true, false); // the driver's answer failed and nobody changed it: its zeros stay out
  AddNode(u"Edited", 4, 3, true, false);    // the user changed it: routed
  AddNode(u"NoDriver", 4, 5, false, true);  // nobody to route to
  SubmitAllFormSets();
  ASSERT_EQ(Owner.Routed.size(), 2U);
  EXPECT_EQ(Owner.Routed[0], u"HDR-Loaded&OFFSET=0&WIDTH=4&VALUE=0");
  EXPECT_EQ(Owner.Routed[1], u"HDR-Edited&OFFSET=0&WIDTH=4&VALUE=3");
  EXPECT_EQ(Submitted, 1) << "one signal whatever the drivers answered";
}

TEST_F(Session, AfterReadyToBootNothingIsSubmittedOrSignalled) {
  AddNode(u"Loaded", 4, 1, true, true);
  BrowserReadyToBootNotify(nullptr, nullptr);
  SubmitAllFormSets();
  EXPECT_TRUE(Owner.Routed.empty());
  EXPECT_EQ(Submitted, 0);
}

TEST_F(Session, StopWithoutAnInstalledReplacementIsUnsupported) {
  EXPECT_EQ(SwapFormBrowser(FALSE), EFI_UNSUPPORTED);
}

TEST_F(Session, TheReplacementFormBrowserStandsInForThePlatformsAndGivesItBack) {
  EFI_FORM_BROWSER2_PROTOCOL Platform = {};
  EFI_HANDLE                 Handle   = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiFormBrowser2ProtocolGuid, &Platform, nullptr),
            EFI_SUCCESS);
  auto Located = [] {
    VOID *Interface = nullptr;
    gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, &Interface);
    return Interface;
  };
  auto Installed = [] {
    UINTN       Count   = 0;
    EFI_HANDLE *Handles = nullptr;
    gBS->LocateHandleBuffer(ByProtocol, &gEfiFormBrowser2ProtocolGuid, nullptr, &Count, &Handles);
    if (Handles != nullptr) {
      FreePool(Handles);
    }
    return Count;
  };
  ASSERT_EQ(SwapFormBrowser(TRUE), EFI_SUCCESS);
  EXPECT_EQ(Located(), &gReplacementFormBrowser);
  EXPECT_EQ(Installed(), 1U) << "the platform's browser is out while the session runs";
  EXPECT_EQ(SwapFormBrowser(FALSE), EFI_SUCCESS);
  EXPECT_EQ(Located(), &Platform);
  EXPECT_EQ(Installed(), 1U);
  EXPECT_EQ(SwapFormBrowser(FALSE), EFI_UNSUPPORTED) << "given back once";
  VOID      *Interface = Located();
  EFI_HANDLE Current   = nullptr;
  UINTN      Size      = sizeof(Current);
  ASSERT_EQ(gBS->LocateHandle(ByProtocol, &gEfiFormBrowser2ProtocolGuid, nullptr, &Size, &Current), EFI_SUCCESS);
  gBS->UninstallMultipleProtocolInterfaces(Current, &gEfiFormBrowser2ProtocolGuid, Interface, nullptr);
}

namespace {

/// A dialog service that records how the browser asked and answers with a chosen value.
struct ScriptedDialog {
  static inline UINT64     Answer;
  static inline UINT16     DefaultIndex;
  static inline UINTN      OptionCount;
  static inline UINTN      LineCount;
  static inline BOOLEAN    EscButton;
  static inline int        Calls;
  static EFI_STATUS EFIAPI ShowDialog(CHAR16 *, DialogPicture *, DialogLine **Lines, DialogOption **Options, UINT16 *,
                                      BOOLEAN, BOOLEAN, UINT16 Default, UINT64 *Value, BOOLEAN, UINT8, BOOLEAN Esc) {
    Calls++;
    DefaultIndex = Default;
    EscButton    = Esc;
    OptionCount  = 0;
    LineCount    = 0;
    while (Options != nullptr && Options[OptionCount] != nullptr) {
      OptionCount++;
    }
    while (Lines != nullptr && Lines[LineCount] != nullptr) {
      LineCount++;
    }
    for (UINTN Index = 0; Index < OptionCount; Index++) {
      if (Options[Index]->Value == Answer) {
        *Value = Answer;
        return EFI_SUCCESS;
      }
    }
    *Value = DIALOG_VALUE_NONE;
    return EFI_ABORTED;
  }
};

} // namespace

TEST_F(Session, TheExitAndSaveQuestionsSaveOnlyOnTheirSaveAnswer) {
  DIALOG_PROTOCOL Dialog = {};
  Dialog.ShowDialog      = ScriptedDialog::ShowDialog;
  EFI_HANDLE Handle      = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Handle, &gDialogProtocolGuid, &Dialog, nullptr), EFI_SUCCESS);
  AddNode(u"Loaded", 4, 1, true, true);
  struct {
    BOOLEAN(EFIAPI *Ask)();
    UINT64  Answer;
    BOOLEAN Leaves;
    size_t  Routed;
    int     Submitted;
  } const Cases[] = {
      {ConfirmExit, 1, TRUE, 1, 1},
      {ConfirmExit, 0, TRUE, 0, 0},
      {ConfirmExit, DIALOG_VALUE_NONE, FALSE, 0, 0},
      {ConfirmSaveAndExit, 1, TRUE, 1, 1},
      {ConfirmSaveAndExit, 0, FALSE, 0, 0},
      {ConfirmSaveAndExit, DIALOG_VALUE_NONE, FALSE, 0, 0},
  };
  for (const auto &Case : Cases) {
    Owner.Routed.clear();
    Submitted              = 0;
    ScriptedDialog::Answer = Case.Answer;
    EXPECT_EQ(Case.Ask(), Case.Leaves) << Case.Answer;
    EXPECT_EQ(Owner.Routed.size(), Case.Routed) << Case.Answer;
    EXPECT_EQ(Submitted, Case.Submitted) << Case.Answer;
    bool Exit = Case.Ask == ConfirmExit;
    // The exit box: three options, the cancel one preselected, a line and a blank; the save box: two, save first.
    EXPECT_EQ(ScriptedDialog::OptionCount, Exit ? 3U : 2U);
    EXPECT_EQ(ScriptedDialog::LineCount, Exit ? 2U : 0U);
    EXPECT_EQ(ScriptedDialog::DefaultIndex, Exit ? 2 : 1);
    EXPECT_FALSE(ScriptedDialog::EscButton);
  }
  gBS->UninstallMultipleProtocolInterfaces(Handle, &gDialogProtocolGuid, &Dialog, nullptr);
}

TEST_F(Session, TabStepsFollowTheTabListWithWrap) {
  // Tabs need not be neighbours among the form sets, and the current form set need not be a tab.
  FormSetRecord  First{}, Between{}, Last{};
  FormSetRecord *FormSets[]  = {&First, &Between, &Last};
  FormSetRecord *Tabs[]      = {&First, &Last};
  gFormSetModel.FormSets     = FormSets;
  gFormSetModel.FormSetCount = 3;
  gFormSetModel.TabList      = Tabs;
  gFormSetModel.TabCount     = 2;
  struct {
    FormSetRecord *From;
    BOOLEAN        Forward;
    FormSetRecord *To;
  } const Cases[] = {
      {&First, TRUE, &Last},  {&Last, TRUE, &First},    {&First, FALSE, &Last},
      {&Last, FALSE, &First}, {&Between, TRUE, &First}, {&Between, FALSE, &First},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(NextTab(Case.From, Case.Forward), Case.To);
  }
  gFormSetModel.TabCount = 0;
  EXPECT_EQ(NextTab(&First, TRUE), nullptr);
  gFormSetModel.FormSets     = nullptr;
  gFormSetModel.FormSetCount = 0;
  gFormSetModel.TabList      = nullptr;
}

TEST(UiPcd, EachHolderGivesBackWhatItFound) {
  PcdSetBoolS(PcdBrowserUiActive, FALSE);
  UiPcdSave Outer{}, Inner{};
  SaveAndSetUiPcd(&Outer);
  EXPECT_TRUE(PcdGetBool(PcdBrowserUiActive));
  SaveAndSetUiPcd(&Inner); // a dialog opened from a dialog
  RestoreUiPcd(&Inner);
  EXPECT_TRUE(PcdGetBool(PcdBrowserUiActive)) << "the outer dialog is still up";
  RestoreUiPcd(&Outer);
  EXPECT_FALSE(PcdGetBool(PcdBrowserUiActive));
  // Without a saved value a restore only reads the PCD.
  UiPcdSave Unsaved{};
  PcdSetBoolS(PcdBrowserUiActive, TRUE);
  RestoreUiPcd(&Unsaved);
  EXPECT_TRUE(Unsaved.Valid && Unsaved.Value);
  EXPECT_TRUE(PcdGetBool(PcdBrowserUiActive));
  PcdSetBoolS(PcdBrowserUiActive, FALSE);
}

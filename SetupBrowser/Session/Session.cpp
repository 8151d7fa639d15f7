// A session's life: the light start that readies fonts, strings and the screen for a dialog, the full start that
// loads the form sets and takes over the form browser, the run that ends in a cold reset, and the stop that gives
// the platform its form browser back.
#include "Session.h"

#include "../Include/BrowserDialogs.h"

#include <Cpp/Boot.h>

extern "C" {
#include <Library/DebugLib.h>
#include <Library/MtrrLib.h>
#include <Library/PlatformCommonLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/BrowserSignals.h>
}

namespace {

/// The tabs as the screen shows them; rebuilt whenever their titles change.
TabSource *mTabs     = nullptr;
UINT16     mTabCount = 0;

VOID FetchText(EFI_HII_HANDLE Handle, EFI_STRING_ID Id, CHAR16 *&Text) {
  CHAR16 *Fetched = Handle != nullptr && Id != 0 ? HiiGetStringWithFallback(Handle, Id) : nullptr;
  if (Text != nullptr && Text != gTextPlaceholder) {
    FreePool(Text);
  }
  Text = Fetched;
}

VOID MapFrameBufferWriteCombining() {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid,
                                    reinterpret_cast<VOID **>(&Gop))) ||
      Gop == nullptr || Gop->Mode == nullptr) {
    return;
  }
  gSession.Gop = Gop;
  if (Gop->Mode->FrameBufferSize != 0) {
    MtrrSetMemoryAttribute(Gop->Mode->FrameBufferBase, Gop->Mode->FrameBufferSize, CacheWriteCombining);
  }
}

EFI_STATUS BuildTabs() {
  if (mTabs != nullptr) {
    FreePool(mTabs);
  }
  mTabs     = nullptr;
  mTabCount = 0;
  if (gFormSetModel.TabCount == 0) {
    return EFI_SUCCESS;
  }
  mTabs = static_cast<TabSource *>(AllocateZeroPool(gFormSetModel.TabCount * sizeof(TabSource)));
  if (mTabs == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT16 Index = 0; Index < gFormSetModel.TabCount; Index++) {
    mTabs[Index] = {gFormSetModel.TabList[Index], gFormSetModel.TabList[Index]->Title};
  }
  mTabCount = gFormSetModel.TabCount;
  return EFI_SUCCESS;
}

/// The option box of a ONE_OF on the text console: the dialogs' message box, through their installed interface.
EFI_STATUS EFIAPI ShowOptionBox(IN CHAR16 *Title, IN DialogPicture *Picture, IN DialogLine **Lines,
                                IN DialogOption **Options, IN BOOLEAN Vertical, IN UINT16 DefaultIndex,
                                OUT UINT64 *Value, IN BOOLEAN ShowCountdown, IN UINT8 TimeoutSeconds) {
  DIALOG_PROTOCOL *Dialog = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gDialogProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Dialog))) ||
      Dialog == nullptr || Dialog->ShowMessageBoxTimeout == nullptr) {
    return EFI_NOT_READY;
  }
  return Dialog->ShowMessageBoxTimeout(Title, Picture, Lines, Options, Vertical, DefaultIndex, Value, ShowCountdown,
                                       TimeoutSeconds);
}

/// Points the statements' hooks at the session: the editors' keys and the text console's option box.
VOID ConnectStatementHooks() {
  gReadEditorKey    = ReadEditorKey;
  gShowOptionBox    = ShowOptionBox;
  gShowHelpText     = ShowHelpText;
  gHelpCloseCaption = &gBrowserTexts.HelpClose;
}

} // namespace

EFI_STATUS LoadBrowserStrings() {
  BROWSER_STRINGS_PROTOCOL *Strings = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gBrowserStringsProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Strings))) ||
      Strings == nullptr) {
    return EFI_SUCCESS; // the placeholders stay
  }
  EFI_HII_HANDLE Handle = Strings->PackageList;
  FetchText(Handle, Strings->SaveOption, gBrowserTexts.SaveOption);
  FetchText(Handle, Strings->DiscardOption, gBrowserTexts.DiscardOption);
  FetchText(Handle, Strings->CancelOption, gBrowserTexts.CancelOption);
  FetchText(Handle, Strings->SaveTitle, gBrowserTexts.SaveTitle);
  FetchText(Handle, Strings->ExitTitle, gBrowserTexts.ExitTitle);
  FetchText(Handle, Strings->HelpButton, gBrowserTexts.HelpButton);
  FetchText(Handle, Strings->HelpClose, gBrowserTexts.HelpClose);
  FetchText(Handle, Strings->GeneralHelp, gBrowserTexts.GeneralHelp);
  return EFI_SUCCESS;
}

ScreenSetup SessionScreenSetup() {
  return {mTabs, mTabCount, gBrowserTexts.HelpButton, ShowGeneralHelp, GoToFirstForm};
}

VOID LanguageChanged() {
  for (UINT16 Index = 0; Index < gFormSetModel.FormSetCount; Index++) {
    FormSetRecord *FormSet = gFormSetModel.FormSets[Index];
    RefreshHiiString(FormSet->HiiHandle, FormSet->TitleId, &FormSet->Title);
    for (UINT16 Form = 0; Form < FormSet->FormCount; Form++) {
      FormRecord   *Record  = FormSet->Forms[Form];
      EFI_STRING_ID TitleId = 0;
      if (Record->Stream != nullptr && Record->StreamLength >= 6) {
        CopyMem(&TitleId, Record->Stream + 4, sizeof(TitleId));
        RefreshHiiString(FormSet->HiiHandle, TitleId, &Record->Title);
      }
    }
  }
  LoadBrowserStrings();
  BuildTabs();
  ScreenSetup Setup = SessionScreenSetup();
  BuildTabTitleImages(&Setup); // the tabs and the help button, in the new language
  if (gSession.FormSetIndex < gFormSetModel.FormSetCount) {
    RenderTabStrip(gFormSetModel.FormSets[gSession.FormSetIndex], nullptr);
  }
}

EFI_STATUS EFIAPI BrowserStart(IN BOOLEAN Full) {
  if (gSession.SessionStarted) {
    return EFI_SUCCESS; // a dialog during the session draws on the session's screen
  }
  if (!gSession.Initialised) {
    InitializeVarStoreList();
    ConnectStatementHooks();
    if (!gSession.TextModeDecided) {
      VOID *Marker             = nullptr;
      gBrowserTextMode         = !EFI_ERROR(gBS->LocateProtocol(&gTextModeUiProtocolGuid, nullptr, &Marker));
      gSession.TextModeDecided = TRUE;
    }
  }
  if (Full) {
    Qz::SignalByProtocol(gBrowserSessionStartSignalProtocolGuid);
    MapFrameBufferWriteCombining();
  }
  LoadFontTable();
  if (Full) {
    LoadFormSets();
    gFormSetModel.PointerControl  = &gPointerControl;
    gFormSetModel.LanguageChanged = LanguageChanged;
    BuildTabs();
  }
  if (!gSession.Initialised || Full) {
    LoadBrowserStrings(); // a dialog may have loaded them in another language
  }
  ScreenSetup Setup = SessionScreenSetup();
  if (gScreen != nullptr && Full) {
    BuildTabTitleImages(&Setup); // the screen a dialog built has no tabs yet
  }
  BuildScreen(&Setup);
  gSession.Initialised = TRUE;
  if (Full) {
    gSession.SessionStarted = TRUE;
    SaveAndSetUiPcd(&gSession.SessionPcd);
    SwapFormBrowser(TRUE);
    DEBUG((DEBUG_INFO, "Velloquin: session started, %u form sets, %u tabs%a\n", gFormSetModel.FormSetCount,
           gFormSetModel.TabCount, gBrowserTextMode ? ", text mode" : ""));
  }
  return EFI_SUCCESS;
}

VOID EFIAPI BrowserRun(VOID) {
  BrowserStart(TRUE);
  gBS->RestoreTPL(TPL_APPLICATION);
  DrainPendingKeys();
  if (gFormSetModel.TabCount != 0 && gFormSetModel.TabList[0]->FormCount != 0) {
    BrowserMainLoop();
  }
  ResetPointerState();
  if (!gBrowserTextMode) {
    StopIdleTimer();
  }
  // Only a cold reset is known; the variable is read as the platform expects, whatever it holds.
  UINT8 ColdBoot = 0;
  UINTN Size     = sizeof(ColdBoot);
  gRT->GetVariable(const_cast<CHAR16 *>(u"F10_COLD_BOOT_ON_EXIT"_s), &gColdBootOnExitVariableGuid, nullptr, &Size,
                   &ColdBoot);
  DEBUG((DEBUG_INFO, "Velloquin: leaving setup, cold reset\n"));
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  CpuDeadLoop();
}

EFI_STATUS EFIAPI BrowserStop(VOID) {
  return SwapFormBrowser(FALSE);
}

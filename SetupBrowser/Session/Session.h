// The browser's session: its state and the steps that the driver's entry, the main loop, the form-browser
// replacement and the confirmations share.
#pragma once

#include "../Include/BrowserInput.h"
#include "../Include/FormSetModel.h"

extern "C" {
#include <Protocol/BrowserSession.h>
#include <Protocol/BrowserStrings.h>
#include <Protocol/Dialog.h>
#include <Protocol/FormBrowser2.h>
}

/// What a session keeps for its whole life.
struct SessionState {
  BOOLEAN Initialised;    ///< a start of any kind has run
  BOOLEAN SessionStarted; ///< the full start has run
  BOOLEAN TextModeDecided;
  BOOLEAN ReadyToBootSeen;
  BOOLEAN FormBrowserSwapped;
  BOOLEAN LoopEntered; ///< the main loop ran once
  /// The platform's form browser while the replacement is installed.
  EFI_FORM_BROWSER2_PROTOCOL   *PlatformFormBrowser;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop;
  UiPcdSave                     SessionPcd;
  /// Where the loop stands; FormSetIndex indexes gFormSetModel.FormSets.
  UINT16      FormSetIndex;
  FormRecord *Form;
  /// What the pointer hovers (a statement, a tab or a screen widget) and its pick kind; NULL for nothing.
  VOID  *Hovered;
  UINT32 HoveredKind;
};
extern SessionState gSession;

/// The browser's texts: the options and titles of the exit and save boxes, the help button's caption, the help
/// bubble's close caption and the general help. "***" until the strings are loaded.
struct BrowserTexts {
  CHAR16 *SaveOption;
  CHAR16 *DiscardOption;
  CHAR16 *CancelOption;
  CHAR16 *SaveTitle;
  CHAR16 *ExitTitle;
  CHAR16 *HelpButton;
  CHAR16 *HelpClose;
  CHAR16 *GeneralHelp;
};
extern BrowserTexts gBrowserTexts;
/// What the texts show until the browser's strings are loaded, or when one is missing: "***".
extern CHAR16 gTextPlaceholder[];

/// The tab after (or before) Current in the tab list, with wrap; from a form set that is no tab, the first tab.
/// NULL when there are no tabs.
FormSetRecord *NextTab(const FormSetRecord *Current, BOOLEAN Forward);

// Entry.
extern "C" EFI_STATUS EFIAPI BrowserDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
/// Registers the browser's own string packages (the language names and the word for Esc).
EFI_STATUS RegisterBuiltInStrings();

// Start, run and stop.
EFI_STATUS EFIAPI BrowserStart(IN BOOLEAN Full);
VOID EFIAPI       BrowserRun(VOID);
EFI_STATUS EFIAPI BrowserStop(VOID);
EFI_STATUS        LoadBrowserStrings();
/// What the screen shows of the model: the tabs with their titles and the browser's texts.
ScreenSetup SessionScreenSetup();
/// After a callback changed the platform language: titles, tabs, the browser's texts.
VOID LanguageChanged();

// The form-browser replacement.
EFI_STATUS        SwapFormBrowser(BOOLEAN Install);
EFI_STATUS EFIAPI SendForm(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This, IN EFI_HII_HANDLE *Handles, IN UINTN HandleCount,
                           IN EFI_GUID *FormSetGuid, IN EFI_FORM_ID FormId,
                           IN CONST EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           OUT EFI_BROWSER_ACTION_REQUEST *ActionRequest);
EFI_STATUS EFIAPI BrowserCallback(IN CONST EFI_FORM_BROWSER2_PROTOCOL *This, IN OUT UINTN *ResultsDataSize,
                                  IN OUT EFI_STRING ResultsData, IN BOOLEAN RetrieveData,
                                  IN CONST EFI_GUID *VariableGuid, IN CONST CHAR16 *VariableName);
extern EFI_FORM_BROWSER2_PROTOCOL gReplacementFormBrowser;

// Saving and leaving.
VOID           SubmitAllFormSets();
BOOLEAN EFIAPI ConfirmExit(VOID);
BOOLEAN EFIAPI ConfirmSaveAndExit(VOID);
/// The ready-to-boot hook: nothing is submitted any more.
VOID EFIAPI BrowserReadyToBootNotify(IN EFI_EVENT Event, IN VOID *Context);

// The main loop.
/// Returns when the user confirmed leaving.
VOID BrowserMainLoop();
/// The help bubble with the general help (F1 and the screen's help button).
EFI_STATUS ShowGeneralHelp();
/// The screen's back arrow: the first form of the current form set.
EFI_STATUS GoToFirstForm();

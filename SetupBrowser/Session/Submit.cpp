// Saving and leaving: the exit and save questions, the submission of every edit buffer to its driver and the
// signals that tell listeners what the user chose.
#include "Session.h"

#include <Cpp/Boot.h>

extern "C" {
#include <Library/DebugLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Protocol/BrowserSignals.h>
#include <Protocol/HiiConfigRouting.h>
}

namespace {

constexpr UINT64 AnswerSave    = 1;
constexpr UINT64 AnswerDiscard = 0;

/// A buffer whose driver never filled it holds only what the user put into it; nothing at all means nothing to
/// save, and routing its zeros would overwrite the real variable.
bool WorthRouting(const VarStoreNode &Node) {
  if (Node.Loaded) {
    return true;
  }
  for (UINTN Index = 0; Index < Node.Size; Index++) {
    if (Node.Buffer[Index] != 0) {
      return true;
    }
  }
  return false;
}

/// The browser's option dialog with the texts as loaded now. EFI_NOT_READY when no dialog service is there.
EFI_STATUS AskUser(CHAR16 *Title, DialogLine **Lines, DialogOption **Options, UINT16 DefaultIndex, UINT64 *Answer) {
  DIALOG_PROTOCOL *Dialog = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gDialogProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Dialog))) ||
      Dialog == nullptr || Dialog->ShowDialog == nullptr) {
    return EFI_NOT_READY;
  }
  return Dialog->ShowDialog(Title, nullptr, Lines, Options, nullptr, TRUE, FALSE, DefaultIndex, Answer, FALSE, 0,
                            FALSE);
}

} // namespace

VOID SubmitAllFormSets() {
  if (gSession.ReadyToBootSeen) {
    DEBUG((DEBUG_INFO, "Velloquin: after ready-to-boot nothing is submitted\n"));
    return;
  }
  if (gFormSetModel.VarStoresReady && gHiiConfigRouting != nullptr) {
    LIST_ENTRY *Head = &gFormSetModel.VarStores;
    for (LIST_ENTRY *Link = GetFirstNode(Head); Link != Head; Link = GetNextNode(Head, Link)) {
      VarStoreNode *Node = BASE_CR(Link, VarStoreNode, Link);
      if (Node->ConfigAccess == nullptr || Node->ConfigRequest == nullptr || Node->Buffer == nullptr ||
          !WorthRouting(*Node)) {
        continue;
      }
      EFI_STRING Config   = nullptr;
      EFI_STRING Progress = nullptr;
      if (EFI_ERROR(gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Node->ConfigRequest, Node->Buffer, Node->Size,
                                                     &Config, &Progress))) {
        continue;
      }
      Node->ConfigAccess->RouteConfig(Node->ConfigAccess, Config, &Progress); // an absent variable fails: as meant
      FreePool(Config);
    }
  }
  Qz::SignalByProtocol(gBrowserSubmittedSignalProtocolGuid);
  DEBUG((DEBUG_INFO, "Velloquin: answers submitted\n"));
}

BOOLEAN EFIAPI ConfirmExit(VOID) {
  DialogOption  Save      = {gBrowserTexts.SaveOption, AnswerSave};
  DialogOption  Discard   = {gBrowserTexts.DiscardOption, AnswerDiscard};
  DialogOption  Cancel    = {gBrowserTexts.CancelOption, DIALOG_VALUE_NONE};
  DialogOption *Options[] = {&Save, &Discard, &Cancel, nullptr};
  DialogLine    First     = {0, 0, gBrowserTexts.SaveTitle};
  DialogLine    Blank     = {0, 0, const_cast<CHAR16 *>(u" "_s)};
  DialogLine   *Lines[]   = {&First, &Blank, nullptr};
  UINT64        Answer    = DIALOG_VALUE_NONE;
  AskUser(gBrowserTexts.ExitTitle, Lines, Options, 2, &Answer);
  if (Answer == AnswerSave) {
    SubmitAllFormSets();
    return TRUE;
  }
  if (Answer == AnswerDiscard) {
    Qz::SignalByProtocol(gBrowserDiscardedSignalProtocolGuid);
    DEBUG((DEBUG_INFO, "Velloquin: answers discarded\n"));
    return TRUE;
  }
  PresentScreen(FALSE);
  return FALSE;
}

BOOLEAN EFIAPI ConfirmSaveAndExit(VOID) {
  DialogOption  Save      = {gBrowserTexts.SaveOption, AnswerSave};
  DialogOption  Discard   = {gBrowserTexts.DiscardOption, AnswerDiscard};
  DialogOption *Options[] = {&Save, &Discard, nullptr};
  UINT64        Answer    = DIALOG_VALUE_NONE;
  AskUser(gBrowserTexts.SaveTitle, nullptr, Options, 1, &Answer);
  if (Answer == AnswerSave) {
    SubmitAllFormSets();
    return TRUE;
  }
  return FALSE;
}

VOID EFIAPI BrowserReadyToBootNotify(IN EFI_EVENT Event, IN VOID *) {
  gSession.ReadyToBootSeen = TRUE;
  if (gSession.Gop == nullptr) {
    gBS->HandleProtocol(gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid,
                        reinterpret_cast<VOID **>(&gSession.Gop));
  }
  gBS->CloseEvent(Event);
}

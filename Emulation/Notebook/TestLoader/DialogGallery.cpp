// The dialog gallery of the demonstration disk's loader: with the scenario opt/qz/dialog naming a kind of dialog,
// the loader shows that dialog of the firmware's dialog services with sample texts, logs what it returned and
// powers off, so that a system test can look at every kind on the notebook's screen.
#include "DialogGallery.h"

extern "C" {
#include <Protocol/Dialog.h>
#include <Protocol/OrderDialog.h>
}

namespace {

CHAR16 *Text(const char16_t *Literal) {
  return const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(Literal));
}

/// Waits for a key, for the boxes that return at once: the screen keeps them meanwhile.
VOID WaitForKey() {
  gST->ConIn->Reset(gST->ConIn, FALSE);
  EFI_INPUT_KEY Key;
  for (;;) {
    UINTN Index = 0;
    gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
    if (!EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
      return;
    }
  }
}

VOID EFIAPI Chosen(IN UINT64 Value) {
  DEBUG((DEBUG_INFO, "DialogGallery: choice 0x%lx\n", Value));
}

} // namespace

BOOLEAN RunDialogGallery() {
  auto Kind = Scenario::Read("dialog");
  if (!Kind) {
    return FALSE;
  }
  DIALOG_PROTOCOL       *Dialog = nullptr;
  ORDER_DIALOG_PROTOCOL *Order  = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gDialogProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Dialog))) ||
      EFI_ERROR(gBS->LocateProtocol(&gOrderDialogProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Order)))) {
    DEBUG((DEBUG_ERROR, "DialogGallery: no dialog services\n"));
    return TRUE;
  }
  // The records are built here: the loader's globals would need constructors, which nothing runs.
  DialogLine    Ask{0, 0, Text(u"Enter the asset tag of this notebook.")};
  DialogLine    Second{0, 0, Text(u"Up to 20 characters.")};
  DialogLine   *AskLines[] = {&Ask, &Second, nullptr};
  DialogOption  Yes{Text(u"Yes"), 1}, No{Text(u"No"), 2};
  DialogOption *YesNo[] = {&Yes, &No, nullptr};
  DialogOption  Disk{Text(u"Internal disk"), 10}, Network{Text(u"Network"), 11}, Usb{Text(u"USB storage"), 12};
  DialogOption *Devices[] = {&Disk, &Network, &Usb, nullptr};
  UINT16        HotKeys[] = {SCAN_F5, SCAN_F6, SCAN_F7};

  const CHAR8 *Name   = Kind.Get();
  EFI_STATUS   Status = EFI_UNSUPPORTED;
  UINT64       Value  = 0;
  UINT16       Length = 0;
  CHAR16      *Typed  = nullptr;
  DEBUG((DEBUG_INFO, "DialogGallery: showing %a\n", Name));
  if (AsciiStrCmp(Name, "message") == 0) {
    Status = Dialog->ShowMessageBox(Text(u"Asset Tag"), nullptr, AskLines, YesNo, FALSE, FALSE, 0, &Value, FALSE, 0);
  } else if (AsciiStrCmp(Name, "menu") == 0) {
    Status = Dialog->ShowMenuBox(Text(u"Start-up Menu"), nullptr, AskLines, Devices, HotKeys, TRUE, TRUE, 1, &Value,
                                 TRUE, 30);
  } else if (AsciiStrCmp(Name, "info") == 0) {
    DialogProgressItem  Copy{0, Text(u"Copying"), 60}, Check{0, Text(u"Checking"), 10};
    DialogProgressItem *Progress[] = {&Copy, &Check, nullptr};
    Status                         = Dialog->ShowInfoBox(Text(u"Firmware Update"), nullptr, AskLines, Progress);
    WaitForKey();
  } else if (AsciiStrCmp(Name, "popup") == 0) {
    DialogLine  Size{0, 0, Text(u"Size")}, Speed{0, 0, Text(u"Speed")};
    DialogLine  Eight{0, 0, Text(u"8192 MB")}, Fast{0, 0, Text(u"2133 MT/s")};
    DialogLine *Left[] = {&Size, &Speed, nullptr}, *Right[] = {&Eight, &Fast, nullptr};
    Status = Dialog->ShowPopupList(Text(u"Memory"), AskLines, Left, Right, nullptr, 2, 2, 40);
    WaitForKey();
  } else if (AsciiStrCmp(Name, "input") == 0) {
    Status = Dialog->ShowInputBox(Text(u"Asset Tag"), nullptr, AskLines, FALSE, 20, &Length, &Typed);
  } else if (AsciiStrCmp(Name, "input-password") == 0) {
    Status = Dialog->ShowInputBox(Text(u"Password"), nullptr, AskLines, TRUE, 20, &Length, &Typed);
  } else if (AsciiStrCmp(Name, "input-choices") == 0) {
    InputChoices  Choices{Text(u"Device"), Devices, 0, Chosen};
    InputChoices *List = &Choices;
    Status = Dialog->ShowInputBoxEx(Text(u"Asset Tag"), nullptr, AskLines, FALSE, 20, &List, &Length, &Typed);
  } else if (AsciiStrCmp(Name, "password") == 0) {
    Status = Dialog->ShowPasswordBox(Text(u"Enter the administrator password"), 20, &Length, &Typed);
  } else if (AsciiStrCmp(Name, "order") == 0) {
    UINT16 Selected = 0;
    do {
      Status =
          Order->ShowOrderDialog(Text(u"Boot Order"), nullptr, AskLines, Devices, nullptr, &Selected, &Value, TRUE);
      gBS->Stall(20000);
    } while (Status == EFI_NOT_STARTED);
  }
  DEBUG((DEBUG_INFO, "DialogGallery: %a returned %r, value 0x%lx, length %u\n", Name, Status, Value, Length));
  if (Typed != nullptr) {
    FreePool(Typed);
  }
  return TRUE;
}

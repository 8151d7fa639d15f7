// The input pump: pointer first, then a key when the idle countdown allows it, and a sleep between passes that lets
// the processor rest while nothing happens.
#include "../Include/BrowserInput.h"

extern "C" {
#include <Library/UefiLib.h>
}

namespace {

EFI_EVENT mPassTimer = nullptr;

BOOLEAN ReadKey(EFI_INPUT_KEY *Key) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = gST != nullptr ? gST->ConIn : nullptr;
  return In != nullptr && !EFI_ERROR(In->ReadKeyStroke(In, Key));
}

/// Waits for the next pass: until a key arrives or the interval is over. Waiting for events is allowed only at
/// TPL_APPLICATION; above it the wait is a stall.
VOID RestUntilNextPass() {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = gST != nullptr ? gST->ConIn : nullptr;
  if (CurrentTpl() == TPL_APPLICATION && In != nullptr) {
    if (mPassTimer == nullptr && EFI_ERROR(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &mPassTimer))) {
      mPassTimer = nullptr;
    }
    if (mPassTimer != nullptr &&
        !EFI_ERROR(gBS->SetTimer(mPassTimer, TimerRelative, UINT64{InputPollIntervalMs} * 10000))) {
      EFI_EVENT Events[] = {mPassTimer, In->WaitForKey};
      UINTN     Index    = 0;
      gBS->WaitForEvent(2, Events, &Index);
      return;
    }
  }
  gBS->Stall(InputPollIntervalMs * 1000);
}

} // namespace

EFI_TPL CurrentTpl() {
  EFI_TPL Tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Tpl);
  return Tpl;
}

EFI_STATUS PollInput(UiImage *Screen, const UiImage *PickScreen, InputReport *Report) {
  if (Report == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Report = {};
  if (!gBrowserTextMode && Screen != nullptr) {
    Report->HasPointer = !EFI_ERROR(TakePointerEvent(Screen, PickScreen, &Report->Pointer)) ? TRUE : FALSE;
  }
  if (gBrowserTextMode || gIdleCountdown == 0) {
    Report->HasKey = ReadKey(&Report->Key);
  }
  return Report->HasKey || Report->HasPointer ? EFI_SUCCESS : EFI_NOT_READY;
}

EFI_STATUS WaitForInput(UiImage *Screen, const UiImage *PickScreen, InputReport *Report, UINT32 TimeoutMs) {
  UINT32 Waited = 0;
  for (;;) {
    EFI_STATUS Status = PollInput(Screen, PickScreen, Report);
    if (Status != EFI_NOT_READY) {
      return Status;
    }
    if (TimeoutMs != 0 && Waited >= TimeoutMs) {
      return EFI_TIMEOUT;
    }
    RestUntilNextPass();
    Waited += InputPollIntervalMs;
  }
}

VOID DrainPendingKeys() {
  EFI_INPUT_KEY Key;
  while (ReadKey(&Key)) {
  }
}

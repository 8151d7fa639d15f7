// A dialog's scope: what a dialog needs around it while it is on the screen.
#include "../Include/BrowserInput.h"

extern "C" {
#include <Library/PlatformCommonLib.h>
#include <Protocol/BrowserSession.h>
}

DialogScope::DialogScope(UINT32 Steps)
    : mSteps(Steps), mPcd{}, mCallerTpl(CurrentTpl()), mTplLowered(FALSE), mOwnsPointer(FALSE) {
  if ((Steps & DialogStep::UiPcd) != 0) {
    SaveAndSetUiPcd(&mPcd);
  }
  if ((Steps & DialogStep::DrainKeys) != 0) {
    DrainPendingKeys();
  }
  if ((Steps & DialogStep::StartBrowser) != 0) {
    // Through the installed interface, as any other module would start it.
    BROWSER_SESSION_PROTOCOL *Session = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&gBrowserSessionProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Session))) &&
        Session != nullptr && Session->BrowserStart != nullptr) {
      Session->BrowserStart(FALSE);
    }
  }
  if ((Steps & DialogStep::LowerTpl) != 0 && mCallerTpl > TPL_APPLICATION) {
    gBS->RestoreTPL(TPL_APPLICATION);
    mTplLowered = TRUE;
  }
  if ((Steps & DialogStep::Beep) != 0 && !EFI_ERROR(LoadAudioAlertSetting()) && AudioAlertsEnabled() &&
      gBeep != nullptr && gBeep->Alert != nullptr) {
    gBeep->Alert();
  }
  if ((Steps & DialogStep::ConnectUsb) != 0 && IsFastBootActive()) {
    ConnectUsbHostControllersOnce();
  }
  if ((Steps & DialogStep::PointerSession) != 0) {
    StartPointer();
  }
}

VOID DialogScope::StartPointer() {
  if (gBrowserTextMode || mOwnsPointer) {
    return;
  }
  const UiImage *Screen = gScreen != nullptr ? &gScreen->Screen : nullptr;
  mOwnsPointer          = StartPointerSession(Screen, FALSE);
  RefreshTouchDevices();
}

DialogScope::~DialogScope() {
  gPointerState.LeftClick  = FALSE;
  gPointerState.RightClick = FALSE;
  if (mOwnsPointer) {
    EndPointerSession();
  }
  if ((mSteps & DialogStep::UiPcd) != 0) {
    RestoreUiPcd(&mPcd);
  }
  if (mTplLowered) {
    gBS->RaiseTPL(mCallerTpl);
  }
}

// The UI PCD, which says that the browser's interface is on the screen. Every holder keeps its own saved value.
#include "../Include/BrowserInput.h"

extern "C" {
#include <Library/PcdLib.h>
}

VOID SaveAndSetUiPcd(UiPcdSave *Save) {
  if (Save == nullptr) {
    return;
  }
  Save->Value = PcdGetBool(PcdBrowserUiActive);
  Save->Valid = TRUE;
  PcdSetBoolS(PcdBrowserUiActive, TRUE);
}

VOID RestoreUiPcd(UiPcdSave *Save) {
  if (Save == nullptr) {
    return;
  }
  if (Save->Valid) {
    PcdSetBoolS(PcdBrowserUiActive, Save->Value);
    return;
  }
  Save->Value = PcdGetBool(PcdBrowserUiActive);
  Save->Valid = TRUE;
}

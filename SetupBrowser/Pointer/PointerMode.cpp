// The pointer mode: 1 polls the touch screens, any other value (2 by convention) leaves them alone while the mouse
// is still read. Other modules switch it through the pointer-mode protocol; no value is refused.
#include "../Include/BrowserPointer.h"

namespace {

UINT32 mPointerMode = 0; // never set: reported, and from then on kept, as touch polling

} // namespace

POINTER_MODE_PROTOCOL gPointerModeInterface = {GetPointerMode, SetPointerMode};

EFI_STATUS EFIAPI GetPointerMode(IN OUT UINT32 *Mode) {
  if (Mode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mPointerMode == 0) {
    mPointerMode = POINTER_MODE_TOUCH;
  }
  *Mode = mPointerMode;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetPointerMode(IN OUT UINT32 *Mode) {
  if (Mode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  mPointerMode = *Mode;
  return EFI_SUCCESS;
}

// gDS for host tests: the driver dispatcher, which has nothing left to dispatch unless a test says otherwise.
// Other DXE services are left NULL.
#include "Host.h"
#include "HostInternal.h"

extern "C" {
#include <Library/DxeServicesTableLib.h>
}

namespace {

unsigned   gDispatches     = 0;
EFI_STATUS gDispatchResult = EFI_NOT_FOUND;

EFI_STATUS EFIAPI Dispatch(VOID) {
  gDispatches++;
  return gDispatchResult;
}

EFI_DXE_SERVICES MakeDxeServices() {
  EFI_DXE_SERVICES Services{};
  Services.Hdr.Signature = DXE_SERVICES_SIGNATURE;
  Services.Dispatch      = Dispatch;
  return Services;
}

EFI_DXE_SERVICES mDxeServices = MakeDxeServices();

} // namespace

extern "C" {
EFI_DXE_SERVICES *gDS = &mDxeServices;
}

namespace Qz::Host {

void ResetDxeServices() {
  mDxeServices    = MakeDxeServices();
  gDispatches     = 0;
  gDispatchResult = EFI_NOT_FOUND;
}

namespace Dxe {
unsigned Dispatches() {
  return gDispatches;
}
void SetDispatchResult(EFI_STATUS Status) {
  gDispatchResult = Status;
}
} // namespace Dxe
} // namespace Qz::Host

// The trusted-execution step is not linked into the module yet: the notification on the TPM's initialisation
// does nothing. The definition is weak, so that the trusted-execution code's own definition takes its place when
// it is linked in, with no change here.
#include <TxtArming.h>

__attribute__((weak)) EFI_STATUS EFIAPI TxtOnTpmInitDone(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) {
  return EFI_SUCCESS;
}

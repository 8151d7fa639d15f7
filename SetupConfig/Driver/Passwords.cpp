// Setup passwords. The dialogs and the password service are not wired in yet: every flow refuses, and the
// administrator check fails closed, so that nothing protected by a password can be changed without one.
#include "SetupDriver.h"

BOOLEAN gPasswordChangedFlag = FALSE;

EFI_STATUS CheckClearPasswordJumper() {
  return EFI_UNSUPPORTED;
}

EFI_STATUS CreateSetupPassword(IN CONST CHAR16 *Name) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS ChangeSetupPassword(IN CONST CHAR16 *Name) {
  return EFI_UNSUPPORTED;
}

BOOLEAN VerifyAdminPassword() {
  return FALSE;
}

VOID CommitPasswordChanges(IN BOOLEAN Commit) {
  // Nothing is ever pending while the flows above refuse.
}

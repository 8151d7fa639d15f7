// The factory-data and tag editors of the Main page. Not wired in yet: every editor answers EFI_UNSUPPORTED and
// changes nothing.
#include "SetupDriver.h"

EFI_STATUS EditSystemIdTag(IN UINT16 QuestionId) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EditFeatureByte() {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EditBuildId() {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EditMachineUniqueData(IN UINT16 QuestionId) {
  return EFI_UNSUPPORTED;
}

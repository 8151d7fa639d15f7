// Saving the current settings as custom defaults. Not wired in yet: nothing is copied and nobody is told.
#include "SetupDriver.h"

EFI_STATUS SaveCustomDefaults() {
  return EFI_UNSUPPORTED;
}

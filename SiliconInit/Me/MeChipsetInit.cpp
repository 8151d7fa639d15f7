// The engine's ChipsetInit version. The host interface to the engine is not part of this module yet, so the
// engine cannot be asked: the answer is that the version is not known, and the tables are applied unchecked.
#include "MeChipsetInit.h"

EFI_STATUS MeGetChipsetInitVersion(UINT16 *Version) {
  if (Version != nullptr) {
    *Version = 0;
  }
  return EFI_NOT_READY;
}

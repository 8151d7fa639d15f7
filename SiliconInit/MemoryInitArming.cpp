// Memory initialisation is not linked into the module yet: nothing is armed, and the silicon set-up ends here.
// The definition is weak, so that the memory-initialisation code's own definition takes its place when it is
// linked in, with no change here.
#include <MemoryInitArming.h>

__attribute__((weak)) EFI_STATUS MemInitRegisterNotify(ConfigBlockTable *) {
  return EFI_UNSUPPORTED;
}

// Memory initialisation is not linked into the module yet: nothing is armed, and the silicon set-up ends here.
// The memory-initialisation code replaces this definition with its own.
#include <MemoryInitArming.h>

EFI_STATUS MemInitRegisterNotify(ConfigBlockTable *) {
  return EFI_UNSUPPORTED;
}

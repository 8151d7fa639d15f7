// The test of the first 4 KB of memory, at physical address 0. Memory is reached through the volatile access
// functions: address 0 is a null pointer to the compiler.
#include "../Include/MemoryInitFlow.h"

extern "C" {
#include <Library/IoLib.h>
}

namespace {

constexpr UINTN TestedBytes = 4096;

UINT8 Pattern(UINTN Address) {
  return static_cast<UINT8>(Address & 0xFF);
}

} // namespace

bool LowMemoryDestructiveTest() {
  for (UINTN Address = 0; Address < TestedBytes; ++Address) {
    MmioWrite8(Address, Pattern(Address));
  }
  for (UINTN Round = 0; Round < 20; ++Round) {
    for (UINTN Address = 0; Address < TestedBytes; ++Address) {
      if (MmioRead8(Address) != Pattern(Address)) {
        return false;
      }
    }
  }
  return true;
}

UINT32 LowMemoryNonDestructiveTest() {
  for (UINTN Address = 0; Address < TestedBytes; ++Address) {
    const UINT8 Old = MmioRead8(Address);
    for (const UINT8 Value : {Pattern(Address), Old}) {
      MmioWrite8(Address, Value);
      for (UINTN Read = 0; Read < 10; ++Read) {
        if (MmioRead8(Address) != Value) {
          return 1;
        }
      }
    }
  }
  return 0;
}

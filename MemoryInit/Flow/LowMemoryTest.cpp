// The test of the first 4 KB of memory, at physical address 0. Memory is reached through the volatile access
// functions: address 0 is a null pointer to the compiler.
#include "../Include/McAccess.h"
#include "../Include/MemoryInitFlow.h"
#include "../Include/Registers/Platform.h"

extern "C" {
#include <Library/IoLib.h>
}

namespace {

constexpr UINTN  TestedBytes            = 4096;
constexpr UINT16 PostCodeLowMemoryError = 0xD5;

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

EFI_STATUS MrcTestLowMemory(MrcHostRecord &Host, MrcBootFlow Flow, const EFI_PEI_SERVICES **PeiServices) {
  const auto &Services = MrcServices(Host).Platform;
  if (Flow == MrcBootFlow::Cold || Flow == MrcBootFlow::Fast) {
    if (LowMemoryDestructiveTest()) {
      return EFI_SUCCESS;
    }
    if (Flow == MrcBootFlow::Fast && Host.Input.Policy.ResetOnLowMemoryError != 0) {
      Target(Services.IoWrite16)(PostCodePort::Port, 0);
      (*PeiServices)->ResetSystem2(EfiResetCold, EFI_SUCCESS, 0, nullptr);
      return EFI_DEVICE_ERROR;
    }
  } else if (Flow != MrcBootFlow::Warm || LowMemoryNonDestructiveTest() == 0) {
    return EFI_SUCCESS;
  }
  Target(Services.PostCode)(&Host, PostCodeLowMemoryError);
  return EFI_DEVICE_ERROR;
}

// Called by the PCH reset code before every reset, with the kind of reset that is about to happen.
#pragma once

#include <Cpp/Edk2Base.h>

extern "C" {
extern EFI_GUID gPchResetCallbackPpiGuid;
}

/// The reset kinds passed to PchResetPpi and to the reset callbacks.
enum class PchResetType : UINT32 {
  Cold     = 0,
  Warm     = 1,
  Shutdown = 2,
  Global   = 4,
};

using PCH_RESET_CALLBACK = EFI_STATUS(EFIAPI *)(PchResetType ResetType);

struct PchResetCallbackPpi {
  PCH_RESET_CALLBACK ResetCallback;
};
#if defined(MDE_CPU_IA32)
static_assert(sizeof(PchResetCallbackPpi) == 4);
#endif

// The PCH's own reset service: cold, warm, shutdown and global resets.
#pragma once

#include <Ppi/PchResetCallback.h>

extern "C" {
extern EFI_GUID gPchResetPpiGuid;
}

struct PchResetPpi;

using PCH_RESET = EFI_STATUS(EFIAPI *)(PchResetPpi *This, PchResetType ResetType);

struct PchResetPpi {
  PCH_RESET Reset;
};
#if defined(MDE_CPU_IA32)
static_assert(sizeof(PchResetPpi) == 4);
#endif

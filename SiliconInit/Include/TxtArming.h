// The hand-over from the processor's set-up to the trusted-execution step, which runs once the TPM is initialised.
#pragma once

#include <Cpp/Edk2Pei.h>

/// Runs the trusted-execution step (SiliconInit/Txt).
EFI_STATUS EFIAPI TxtOnTpmInitDone(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor, VOID *Ppi);

// What memory initialisation asks of the silicon code. The module's entry file, the one place that knows both
// sides, defines these functions by forwarding to the silicon code.
#pragma once

#include <Cpp/Edk2Pei.h>
#include <Ppi/SiPreMemPolicy.h>

/// The first block of Table with Guid; EFI_NOT_FOUND when there is none.
EFI_STATUS MrcSiliconGetConfigBlock(const ConfigBlockTable *Table, const EFI_GUID &Guid, VOID **Block);
/// The processor's family and model (stepping masked) and its stepping.
UINT32 MrcSiliconCpuFamilyModel();
UINT32 MrcSiliconCpuStepping();
/// Asks the management engine whether the saved training must be discarded: 1 discards it.
UINT8 MrcSiliconMeRetrainRequired();
/// Tells the management engine that DRAM is initialised, with a status: 0 success, 1 no memory, 3 re-initialised.
VOID MrcSiliconMeDramInitDone(UINT8 Status, UINT32 PttValue);
/// Bit 0 set when the processor can run the trusted-execution instructions.
UINT32 MrcSiliconTxtSmxCapabilities();
/// Relaunches the trusted-execution module when it is due.
EFI_STATUS EFIAPI MrcSiliconTxtRelaunchAcm();
/// Programs the uncore's protected range on every processor.
VOID EFIAPI MrcSiliconProgramUncorePrmrr(UINT64 Base, UINT64 Size);

// Publication of the initialised memory: the memory map, the resource HOBs, PEI memory, the SMRAM HOBs and the two
// information HOBs.
#pragma once

#include "HostRecord.h"
#include "MemoryMap.h"
#include <Guid/SaMiscPreMemConfig.h>

/// The memory map of the run's outputs. EFI_BUFFER_TOO_SMALL when Count (the capacity on entry) is below 16.
EFI_STATUS MrcBuildMemoryMap(MrcHostRecord &Host, MrcMemoryMapEntry *Entries, UINT32 &Count);
/// The bytes that the memory-type information HOB asks to keep free at the top of PEI memory; 0 without one.
UINT64 GetMemoryTypeInfoPages();
/// Writes `Value` every stride over [Start, Start + Length) and reads it back; the first address that does not hold
/// it goes to FailedAt with EFI_DEVICE_ERROR. Mode 1 and 2 take one dword per 256 KB, mode 3 every dword.
EFI_STATUS MemoryPatternFillCheck(UINT64 &FailedAt, UINT32 Mode, UINT64 Start, UINT64 Length);
/// Splits the first 4 KB off the last SMRAM region and drops regions below 1 MB, in a new SMRAM HOB.
EFI_STATUS SplitSmramReserveHob();
/// The whole publication; PEI memory of PeiMemorySize bytes (the platform's setting) is installed on success.
EFI_STATUS MrcPublishSystemMemory(MrcHostRecord &Host, const EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE BootMode,
                                  const SaMiscPreMemConfig &SaMisc, UINT64 PeiMemorySize);

/// The memory information HOB from the outputs and the save region.
VOID MrcBuildMemoryInfoHob(MrcHostRecord &Host);
/// The summary over the front of the debug HOB's data, and the log behind it cleared.
VOID MrcFillDebugHob(MrcHostRecord &Host, UINT8 *Data, UINT32 Size);

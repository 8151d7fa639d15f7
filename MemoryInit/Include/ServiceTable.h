// MrcServiceTable: every platform facility the memory code reaches, one table on the memory-init entry's stack.
// Its first 44 slots are copied from MemoryServicesConfig; the last two are the silicon code's.
#pragma once

#include <Guid/MemoryServicesConfig.h>

using MrcProgramUncorePrmrrFn = VOID  EFIAPI(UINT64 Base, UINT64 Size);
using MrcTxtScleanHookFn      = EFI_STATUS EFIAPI(VOID);

#pragma pack(push, 1)

struct MrcServiceTable {
  MrcPlatformServices                Platform;
  Qz::Ptr32<MrcProgramUncorePrmrrFn> ProgramUncorePrmrr; // run on each processor
  Qz::Ptr32<MrcTxtScleanHookFn>      TxtScleanHook;      // relaunches the TXT module when it is due
};

#pragma pack(pop)

static_assert(sizeof(MrcServiceTable) == 46 * 4);
static_assert(offsetof(MrcServiceTable, ProgramUncorePrmrr) == 44 * 4);
static_assert(offsetof(MrcServiceTable, TxtScleanHook) == 45 * 4);

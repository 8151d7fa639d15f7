// Setting up the service table of a run, and handing the memory code's exports to the platform.
#pragma once

#include "HostRecord.h"
#include "ServiceTable.h"

/// What the silicon code contributes to the run's service table and input region.
struct MrcSiliconServices {
  UINT32                   CpuFamilyModel;
  UINT8                    CpuStepping;
  MrcProgramUncorePrmrrFn *ProgramUncorePrmrr;
  MrcTxtScleanHookFn      *TxtScleanHook;
};

/// Writes the exports into the services block, copies the PCI ports and the processor identification into the
/// record, and fills the service table: the platform's 44 slots with the block's own CopyMem, then the silicon
/// code's two. It runs before any other use of the table.
VOID MrcWireServiceTable(MrcHostRecord &Host, MrcServiceTable &Table, const MemoryConfig &Policy,
                         MemoryServicesConfig &Services, const MrcMemoryConfigExports &Exports,
                         const MrcSiliconServices &Silicon);

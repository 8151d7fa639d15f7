// The run's service table.
#include "../Include/ServiceWiring.h"
#include "../Include/McAccess.h"

VOID MrcWireServiceTable(MrcHostRecord &Host, MrcServiceTable &Table, const MemoryConfig &Policy,
                         MemoryServicesConfig &Services, const MrcMemoryConfigExports &Exports,
                         const MrcSiliconServices &Silicon) {
  Services.Exports = Exports;

  Host.Input.Policy.PciIndexPort = Policy.PciIndexPort;
  Host.Input.Policy.PciDataPort  = Policy.PciDataPort;
  Host.Input.CpuFamilyModel      = Silicon.CpuFamilyModel;
  Host.Input.CpuStepping         = Silicon.CpuStepping;

  // The platform's own copy service moves its slots; nothing else of the table exists yet.
  MrcCopyMemFn *CopyMem = Target(Services.Services.CopyMem);
  CopyMem(&Table.Platform, &Services.Services, sizeof(MrcPlatformServices));
  Table.ProgramUncorePrmrr = Silicon.ProgramUncorePrmrr;
  Table.TxtScleanHook      = Silicon.TxtScleanHook;
}

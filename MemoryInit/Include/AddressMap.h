// The memory map of a run and the exported address services.
#pragma once

#include "HostRecord.h"

/// Translates a system address into the DRAM location behind it; EFI_UNSUPPORTED when it holds no DRAM or the
/// address-map registers are not reachable.
EFI_STATUS EFIAPI MemoryAddressDecode(UINT64 Address, MrcDramAddress *Location);
/// The system address of a DRAM location; EFI_UNSUPPORTED for a location that does not exist.
EFI_STATUS EFIAPI MemoryAddressEncode(const MrcDramAddress *Location, UINT64 *Address);

/// Adds up the usable memory of each populated channel into its output record and the total.
VOID MrcGetChannelMemorySize(MrcHostRecord &Host);

/// Places the memory in the address space: fills the memory-map outputs and programs the host bridge and the
/// reserved-range registers. Failure when a processor reserved range of 2 to 31 MB is asked for, or when the carved
/// ranges do not fit into the memory (then nothing is programmed).
MrcStatus MrcCalculateMemoryMap(MrcHostRecord &Host);

/// Programs the host bridge and the reserved-range block from the memory-map outputs.
VOID MrcProgramMemoryMap(MrcHostRecord &Host, UINT32 PciExpressBase, UINT32 RangeBlockBase, const MrcOutputRegion &Map);

/// 1 when the address lies OUTSIDE usable memory (in the MMIO hole, at or above TOUUD, or beyond the map's
/// reach), 0 when it is usable.
UINT32 MrcIsAddressInUsableMemory(const MrcHostRecord &Host, UINT64 Address);

// The memory map of a run and the exported address services.
#pragma once

#include "HostRecord.h"

/// Translates a system address into the DRAM location behind it; EFI_UNSUPPORTED when it holds no DRAM or the
/// address-map registers are not reachable.
EFI_STATUS EFIAPI MemoryAddressDecode(UINT64 Address, MrcDramAddress *Location);
/// The system address of a DRAM location; EFI_UNSUPPORTED for a location that does not exist.
EFI_STATUS EFIAPI MemoryAddressEncode(const MrcDramAddress *Location, UINT64 *Address);

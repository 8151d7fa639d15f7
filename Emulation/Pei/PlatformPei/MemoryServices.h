// The platform services that the memory code calls through the policy's memory-services block.
#pragma once

#include "Cpp/Edk2Pei.h"

// C56C73D0-1CDB-4C0C-A957-EA62A9E6F50C
inline constexpr EFI_GUID MemoryServicesConfigGuid = {
    0xC56C73D0, 0x1CDB, 0x4C0C, {0xA9, 0x57, 0xEA, 0x62, 0xA9, 0xE6, 0xF5, 0x0C}};

/// Writes the 44 service slots into the block (Block points at its header; Size is its length).
void FillMemoryServices(UINT8 *Block, UINT16 Size);

// What the platform keeps of the graphics ports' preset search from one boot to the next: the 32 bytes from
// offset 24 of SaConfigHob, kept in battery-backed CMOS and handed back through the DMI and graphics config block.
#pragma once

#include "Cpp/Edk2Pei.h"

/// At the end of PEI: copies the bytes out of SaConfigHob when the HOB is there.
VOID SavePegData();

/// While the policy is built: points the block's saved-data field at a pool copy of what the last boot kept.
VOID RestorePegData(UINT8 *DmiPegBlock, UINTN BlockSize);

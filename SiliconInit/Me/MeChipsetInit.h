// The management engine's answer about the ChipsetInit version that it holds.
#pragma once

#include <Cpp/Edk2Base.h>

/// Asks the engine for its ChipsetInit version. An error status means that the engine could not say.
EFI_STATUS MeGetChipsetInitVersion(UINT16 *Version);

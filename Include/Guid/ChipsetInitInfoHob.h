// The ChipsetInit versions that the management engine reported and that the silicon code expects.
#pragma once

#include <Cpp/Edk2Base.h>

#include <stddef.h>

extern "C" {
extern EFI_GUID gChipsetInitInfoHobGuid;
}

#pragma pack(push, 1)
/// The data of the GUID HOB.
struct ChipsetInitInfo {
  UINT8  Revision; ///< 1.
  UINT8  Reserved[3];
  UINT16 MeChipsetInitVersion;
  UINT16 BiosChipsetInitVersion;
};
#pragma pack(pop)
static_assert(sizeof(ChipsetInitInfo) == 8);
static_assert(offsetof(ChipsetInitInfo, MeChipsetInitVersion) == 4);
static_assert(offsetof(ChipsetInitInfo, BiosChipsetInitVersion) == 6);

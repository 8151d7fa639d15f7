// The boot processor's built-in self-test result, kept for later phases.
#pragma once

#include <Cpp/Edk2Base.h>

#include <stddef.h>

extern "C" {
extern EFI_GUID gCpuBistHobGuid;
}

#pragma pack(push, 1)
/// The data of the GUID HOB.
struct CpuBistData {
  UINT32 ApicId;
  UINT32 Bist; ///< 0 when the self-test passed.
};
#pragma pack(pop)
static_assert(sizeof(CpuBistData) == 8);
static_assert(offsetof(CpuBistData, Bist) == 4);

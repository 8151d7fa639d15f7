// What the DRAM-init-done step found of the firmware TPM's command buffer.
#pragma once

#include <Cpp/Edk2Base.h>

#include <stddef.h>

extern "C" {
extern EFI_GUID gPttInfoHobGuid;
}

#pragma pack(push, 1)
/// The data of the GUID HOB.
struct PttInfo {
  UINT32 PttValue;
  UINT32 Reserved0;
  UINT32 TpmAccess; ///< The value read from the TPM's locality 0 access register.
  UINT32 Reserved1;
};
#pragma pack(pop)
static_assert(sizeof(PttInfo) == 16);
static_assert(offsetof(PttInfo, TpmAccess) == 8);

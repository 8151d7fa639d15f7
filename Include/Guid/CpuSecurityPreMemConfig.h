// The processor security config block of the pre-memory silicon policy. Only the fields that the code reads so far
// are named.
#pragma once

#include <Cpp/Support.h>
#include <Ppi/SiPreMemPolicy.h>

extern "C" {
extern EFI_GUID gCpuSecurityPreMemConfigGuid;
}

#pragma pack(push, 1)
struct CpuSecurityPreMemConfig {
  ConfigBlockHeader Header;
  UINT32            Dword28;
  UINT16            SecurityRangeKb; ///< Size of the security range.
  UINT16            Reserved;
  UINT32            Options; ///< Fields below.

  static constexpr Qz::Field SecurityRangeEnabled{0}, TxtEnabled{2}, SecurityRangeOff{3}, TxtOption7{7}, TxtRelaunch{8};
};
#pragma pack(pop)
static_assert(offsetof(CpuSecurityPreMemConfig, SecurityRangeKb) == 32);
static_assert(offsetof(CpuSecurityPreMemConfig, Options) == 36);
static_assert(sizeof(CpuSecurityPreMemConfig) == 40);

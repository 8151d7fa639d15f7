// The SMBus config block of the pre-memory silicon policy. Offsets count from the start of the block.
#pragma once

#include <Cpp/Support.h>
#include <Ppi/SiPreMemPolicy.h>

extern "C" {
extern EFI_GUID gSmbusPreMemConfigGuid;
}

#pragma pack(push, 1)
struct SmbusPreMemConfig {
  ConfigBlockHeader Header;
  UINT32            Options;
  UINT16            IoBase;
  UINT8             Reserved;
  UINT8             ReservedAddressCount;
  UINT8             ReservedAddress[128]; ///< 8-bit addresses that address resolution never hands out.

  static constexpr Qz::Field ArpEnabled{1}, HostConfigBit4{3};
};
#pragma pack(pop)
static_assert(offsetof(SmbusPreMemConfig, Options) == 28);
static_assert(offsetof(SmbusPreMemConfig, IoBase) == 32);
static_assert(offsetof(SmbusPreMemConfig, ReservedAddressCount) == 35);
static_assert(offsetof(SmbusPreMemConfig, ReservedAddress) == 36);
static_assert(sizeof(SmbusPreMemConfig) == 164);

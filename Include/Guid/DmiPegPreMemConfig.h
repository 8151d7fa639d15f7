// The DMI and PCI Express graphics config block of the pre-memory silicon policy. Offsets count from the start of
// the block. Only the fields that the code reads so far are named; the block is longer.
#pragma once

#include <Cpp/Support.h>
#include <Ppi/SiPreMemPolicy.h>

extern "C" {
extern EFI_GUID gDmiPegPreMemConfigGuid;
}

#pragma pack(push, 1)
struct DmiPegPreMemConfig {
  ConfigBlockHeader Header;
  UINT32            DmiOptions;

  static constexpr Qz::Field Vc1Enabled{0}, VcmEnabled{1};
  /// The highest DMI link speed; 0 sets no limit.
  static constexpr Qz::Field MaxLinkSpeed{3, 2};
};
#pragma pack(pop)
static_assert(offsetof(DmiPegPreMemConfig, DmiOptions) == 28);

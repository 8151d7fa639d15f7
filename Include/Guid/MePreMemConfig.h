// The management engine's config block of the pre-memory silicon policy. Offsets count from the start of the block.
#pragma once

#include <Cpp/Support.h>
#include <Ppi/SiPreMemPolicy.h>

extern "C" {
extern EFI_GUID gMePreMemConfigGuid;
}

#pragma pack(push, 1)
struct MePreMemConfig {
  ConfigBlockHeader Header;
  UINT32            Options;
  UINT32            Heci1BarAddress; ///< Temporary BAR0 values until the PCI enumeration.
  UINT32            Heci2BarAddress;
  UINT32            Heci3BarAddress;

  static constexpr Qz::Field HeciTimeouts{0}, DramInitStatusOverride{8, 1}, SkipRetrainWait{9}, SendDramInitDone{10},
      SingleHeciTry{11}, NoMessageFilter{12}, Heci2Enabled{14}, SolEnabled{15}, IderEnabled{16};
};
#pragma pack(pop)
static_assert(offsetof(MePreMemConfig, Options) == 28);
static_assert(offsetof(MePreMemConfig, Heci1BarAddress) == 32);
static_assert(offsetof(MePreMemConfig, Heci3BarAddress) == 40);
static_assert(sizeof(MePreMemConfig) == 44);

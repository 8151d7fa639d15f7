// MemoryInfoHob: what later modules learn about the installed memory: type, speed, size, ECC and every DIMM's
// identity and timings.
#pragma once

#include <Cpp/Edk2Pei.h>
#include <MemoryTypes.h>

#define MEMORY_INFO_HOB_GUID                                                                                           \
  {                                                                                                                    \
    0x9B2071D4, 0xB054, 0x4E0C, {                                                                                      \
      0x8D, 0x09, 0x11, 0xCF, 0x8B, 0x9F, 0x03, 0x23                                                                   \
    }                                                                                                                  \
  }

extern EFI_GUID gMemoryInfoHobGuid;

/// MemoryInfoHob::ErrorCorrection.
enum class MemoryErrorCorrection : UINT8 {
  None         = 3,
  SingleBitEcc = 5,
};

#pragma pack(push, 1)

struct MemoryInfoDimm {
  UINT8  State; // 2 = present
  UINT8  Index;
  UINT32 SizeMb;
  // The rest is written only for a present DIMM of non-zero size.
  UINT16 ManufacturerId; // module manufacturer, JEDEC code
  UINT8  PartNumber[20];
  UINT8  RankCount;
  UINT8  SpdDramType;   // SPD byte 2
  UINT8  SpdModuleType; // SPD byte 3
  UINT8  SpdBusWidth;
  UINT8  ModuleIdentity[29]; // the module identity bytes of the SPD
};

struct MemoryInfoChannel {
  UINT8          State; // 2 = populated
  UINT8          Index;
  UINT8          DimmCount;
  MrcTimingSet   Timings[MrcProfileCount];
  MemoryInfoDimm Dimms[2];
};

struct MemoryInfoHob {
  EFI_HOB_GUID_TYPE     Header;
  UINT8                 Revision;  // 1
  UINT16                DataWidth; // bits
  UINT8                 DramType;  // MrcDramType
  UINT32                DataRate;  // MT/s
  MemoryErrorCorrection ErrorCorrection;
  UINT8                 Version[4]; // of the memory code: major, minor, revision, build
  UINT32                MaxDataRate;
  UINT8                 EccEnabled;
  UINT8                 Profile;
  UINT32                TotalMemoryMb;
  UINT32                XmpTck[2];
  UINT8                 XmpProfilesUsable;
  UINT8                 DdrRatio;
  UINT8                 ReferenceClock;
  UINT32                VddMv[MrcProfileCount];
  UINT8                 ControllerState;
  UINT16                HostBridgeDeviceId;
  UINT8                 HostBridgeRevision;
  UINT8                 ChannelCount;
  MemoryInfoChannel     Channels[2];
};

#pragma pack(pop)

static_assert(sizeof(MemoryInfoDimm) == 61);
static_assert(offsetof(MemoryInfoDimm, ManufacturerId) == 6);
static_assert(offsetof(MemoryInfoDimm, PartNumber) == 8);
static_assert(offsetof(MemoryInfoDimm, RankCount) == 28);
static_assert(offsetof(MemoryInfoDimm, ModuleIdentity) == 32);
static_assert(sizeof(MemoryInfoChannel) == 293);
static_assert(offsetof(MemoryInfoChannel, Timings) == 3);
static_assert(offsetof(MemoryInfoChannel, Dimms) == 171);
static_assert(sizeof(EFI_HOB_GUID_TYPE) == 24);
static_assert(offsetof(MemoryInfoHob, Revision) == 24);
static_assert(offsetof(MemoryInfoHob, DataWidth) == 25);
static_assert(offsetof(MemoryInfoHob, DramType) == 27);
static_assert(offsetof(MemoryInfoHob, DataRate) == 28);
static_assert(offsetof(MemoryInfoHob, ErrorCorrection) == 32);
static_assert(offsetof(MemoryInfoHob, Version) == 33);
static_assert(offsetof(MemoryInfoHob, MaxDataRate) == 37);
static_assert(offsetof(MemoryInfoHob, EccEnabled) == 41);
static_assert(offsetof(MemoryInfoHob, Profile) == 42);
static_assert(offsetof(MemoryInfoHob, TotalMemoryMb) == 43);
static_assert(offsetof(MemoryInfoHob, XmpTck) == 47);
static_assert(offsetof(MemoryInfoHob, XmpProfilesUsable) == 55);
static_assert(offsetof(MemoryInfoHob, DdrRatio) == 56);
static_assert(offsetof(MemoryInfoHob, ReferenceClock) == 57);
static_assert(offsetof(MemoryInfoHob, VddMv) == 58);
static_assert(offsetof(MemoryInfoHob, ControllerState) == 74);
static_assert(offsetof(MemoryInfoHob, HostBridgeDeviceId) == 75);
static_assert(offsetof(MemoryInfoHob, HostBridgeRevision) == 77);
static_assert(offsetof(MemoryInfoHob, ChannelCount) == 78);
static_assert(offsetof(MemoryInfoHob, Channels) == 79);
static_assert(sizeof(MemoryInfoHob) == 665);

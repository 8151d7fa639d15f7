// The training data kept from one boot to the next: everything the fast, warm and S3 flows need to bring the memory
// back without training. Published as MrcSavedDataHob and handed back by the platform in the same layout.
#pragma once

#include "ChannelRecords.h"
#include <Guid/MrcSavedDataHob.h>

#pragma pack(push, 1)

/// Controller registers saved by the walk of the first register set (common, per-lane and per-channel registers).
inline constexpr UINT32 MrcSavedRegistersA = 344;
/// The second set (command, timing and test registers, and the per-lane registers of eight lanes).
inline constexpr UINT32 MrcSavedRegistersB = 382;

struct MrcSavedChannel {
  MrcRecordState  State;
  UINT32          DimmCount;
  UINT8           RankPresent;
  MrcTimingSet    Timings[MrcProfileCount];
  MrcDimmOutput   Dimms[MrcDimmsPerChannel];
  MrcDimmIdentity Identity[MrcDimmsPerChannel];
};
static_assert(sizeof(MrcSavedChannel) == 843);
static_assert(offsetof(MrcSavedChannel, DimmCount) == 4);
static_assert(offsetof(MrcSavedChannel, RankPresent) == 8);
static_assert(offsetof(MrcSavedChannel, Timings) == 9);
static_assert(offsetof(MrcSavedChannel, Dimms) == 177);
static_assert(offsetof(MrcSavedChannel, Identity) == 779);

/// A 64-bit address range the controller watches, as committed to its range registers.
struct MrcAddressRange {
  UINT32 Low;
  UINT32 High;
};
static_assert(sizeof(MrcAddressRange) == 8);

struct MrcSaveData {
  MrcSavedDataFrame Frame;       // size and CRC-32 of the rest
  UINT32            CapabilityA; // host-bridge capability registers as read in the saving boot
  UINT32            CapabilityB;
  UINT32            RegistersA[MrcSavedRegistersA];
  UINT32            RegistersB[MrcSavedRegistersB];
  UINT32            RegistersBSecondPass[MrcSavedRegistersB]; // with two passes, the second pass's set
  UINT8             Unused[4];
  UINT32            SteppingCode;
  MrcCpuId          CpuId;
  MrcCpuType        CpuType;
  MrcVersion        Version;
  UINT32            PolicyCrc; // CRC-32 of the first 228 bytes of MemoryConfig
  UINT32            ControllerState;
  UINT8             PopulatedChannels;
  MrcSavedChannel   Channels[MrcChannelCount];
  UINT32            DataRate;
  UINT32            TckFs;
  UINT8             HalfStepFirstPass; // with two passes, the first pass's half-step mode
  UINT8             HalfStep;
  MrcReferenceClock ReferenceClock;
  UINT8             DdrRatio;
  UINT32            VddMv[MrcProfileCount];
  UINT8             EccEnabled;
  MrcDramType       DramType;
  UINT32            XmpTck[2];
  UINT8             XmpProfilesUsable;
  UINT8             ThreeQuarterDensity;
  UINT8             DramVendorFlags[3];
  UINT8             Lpddr3ModeRegistersDone;
  UINT8             AddressRangeCount;
  MrcAddressRange   AddressRanges[4];
};
static_assert(sizeof(MrcSaveData) == MrcSavedDataSize);

#pragma pack(pop)

// MrcDebugHob: the memory code's log buffer, and after a good run a short summary of the memory map in front of it.
// Built on every boot but an S3 resume.
#pragma once

#include <Cpp/Edk2Pei.h>
#include <Cpp/Support.h>

#include <stddef.h>

#define MRC_DEBUG_HOB_GUID                                                                                             \
  {                                                                                                                    \
    0x6210D62F, 0x418D, 0x4999, {                                                                                      \
      0xA2, 0x45, 0x22, 0x10, 0x0A, 0x5D, 0xEA, 0x44                                                                   \
    }                                                                                                                  \
  }

extern EFI_GUID gMrcDebugHobGuid;

#pragma pack(push, 1)

/// The front of the HOB's data while the memory code runs: where its log text lies.
struct MrcDebugBufferHeader {
  Qz::Ptr32<CHAR8> LogStart; // the data + 12
  UINT32           LogSize;  // the data size - 24
  UINT8            Reserved;
};

/// The back of the HOB's data (its last 12 bytes).
struct MrcDebugBufferTrailer {
  Qz::Ptr32<UINT8> DataEnd; // the end of the data
  UINT32           Zero;
  UINT8            Flags; // MrcDebugBufferTrailer::Ready is set
  UINT8            Reserved[3];

  static constexpr Qz::Field Ready{1};
};

/// What the front of the data holds after a good run (it replaces the buffer header).
struct MrcDebugSummary {
  UINT8  Revision; // 2
  UINT8  Reserved[3];
  UINT32 BootFlow;
  UINT32 TsegSizeMb;
  UINT32 TsegBaseMb;
  UINT32 SecurityRangeSizeMb;
  UINT32 SecurityRangeBaseMb;
  UINT32 GttBaseMb;
  UINT32 LowMmioSizeMb;
  UINT32 PciExpressBase;
};

#pragma pack(pop)

static_assert(sizeof(MrcDebugBufferHeader) == 9);
static_assert(sizeof(MrcDebugBufferTrailer) == 12);
static_assert(offsetof(MrcDebugBufferTrailer, Flags) == 8);
static_assert(sizeof(MrcDebugSummary) == 36);
static_assert(offsetof(MrcDebugSummary, BootFlow) == 4);
static_assert(offsetof(MrcDebugSummary, PciExpressBase) == 32);

/// The data bytes that follow the summary for each buffer-size selector.
inline constexpr UINT32 MrcDebugBufferSmall = 1024;
inline constexpr UINT32 MrcDebugBufferLarge = 64452;

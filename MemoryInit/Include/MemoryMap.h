// The memory map the publisher builds from the memory-map outputs, before it becomes resource HOBs.
#pragma once

#include "MrcTypes.h"

enum class MrcMemoryMapType : UINT32 {
  Usable           = 0,
  SmramTseg        = 1,
  SmramLegacy      = 2,
  Reserved         = 5,
  ReservedCachable = 6,
};

#pragma pack(push, 1)

struct MrcMemoryMapEntry {
  UINT8            Flag; // always 0
  UINT64           PhysicalStart;
  UINT64           CpuStart; // differs from the physical start only for the legacy SMRAM alias
  UINT64           Length;
  MrcMemoryMapType Type;
};

#pragma pack(pop)

static_assert(sizeof(MrcMemoryMapEntry) == 29);
static_assert(offsetof(MrcMemoryMapEntry, PhysicalStart) == 1);
static_assert(offsetof(MrcMemoryMapEntry, CpuStart) == 9);
static_assert(offsetof(MrcMemoryMapEntry, Length) == 17);
static_assert(offsetof(MrcMemoryMapEntry, Type) == 25);

inline constexpr UINT32 MrcMemoryMapCapacity = 16;

// Memory types that the memory code shares with the modules that read its HOBs.
#pragma once

#include <Cpp/Edk2Base.h>

#include <stddef.h>

/// The DRAM technology of a DIMM or of the whole system.
enum class MrcDramType : UINT32 {
  Ddr4    = 0,
  Ddr3    = 1,
  Lpddr3  = 2,
  Unknown = 3,
};

#pragma pack(push, 1)

/// The DRAM timings of one memory profile: the clock period, then values in clocks.
struct MrcTimingSet {
  UINT32 TckFs;       // clock period in femtoseconds
  UINT16 CommandRate; // N mode
  UINT16 Cl;
  UINT16 Cwl;
  UINT16 Tfaw;
  UINT16 Tras;
  UINT16 TrcdTrp; // one value for both
  UINT16 Trefi;
  UINT16 Trfc;
  UINT16 Trfc2;
  UINT16 Trfc4;
  UINT16 Trpab;
  UINT16 Trrd;
  UINT16 TrrdL;
  UINT16 TrrdS;
  UINT16 Trtp;
  UINT16 Twr;
  UINT16 Twtr;
  UINT16 TwtrL;
  UINT16 TwtrS;
};

#pragma pack(pop)

static_assert(sizeof(MrcTimingSet) == 42);
static_assert(offsetof(MrcTimingSet, CommandRate) == 4);
static_assert(offsetof(MrcTimingSet, Trpab) == 24);
static_assert(offsetof(MrcTimingSet, TwtrS) == 40);

/// Memory profiles known to every table that keeps one value per profile.
inline constexpr UINT32 MrcProfileCount = 4;

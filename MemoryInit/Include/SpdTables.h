// The layouts of the constant SPD tables: the frequency table and the per-profile clock classes.
#pragma once

#include "MrcTypes.h"

/// Which clock set can make a data rate.
struct MrcClockClass {
  static constexpr Qz::Field Ref133Full{0}, Ref100Full{1}, Ref133Half{2}, Ref100Half{3};
};

#pragma pack(push, 1)

struct MrcFrequencyRow {
  UINT32 TckFs;
  UINT32 DataRate; // MT/s
  UINT8  Classes;  // MrcClockClass bits
};

#pragma pack(pop)

static_assert(sizeof(MrcFrequencyRow) == 9);

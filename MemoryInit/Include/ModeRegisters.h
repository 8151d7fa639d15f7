// The per-rank shadows of the DRAM mode registers. Every value training keeps goes both to the DRAM and to the
// shadow, from which the fast and warm flows restore it.
#pragma once

#include "MrcTypes.h"

#pragma pack(push, 1)

struct MrcModeRegisterShadow {
  UINT16 Mr[7];                    // MR0..MR6
  UINT16 Lpddr3Mr11;               // LPDDR3 MR11
  UINT8  Ddr4VrefDq[MrcLaneCount]; // the MR6 VrefDQ code (bits 7:0) of each lane's DDR4 device
  UINT8  Reserved[9];
};

#pragma pack(pop)

static_assert(sizeof(MrcModeRegisterShadow) == 34);
static_assert(offsetof(MrcModeRegisterShadow, Lpddr3Mr11) == 14);
static_assert(offsetof(MrcModeRegisterShadow, Ddr4VrefDq) == 16);

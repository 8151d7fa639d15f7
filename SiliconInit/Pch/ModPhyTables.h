// The ChipsetInit (ModPHY) tables: register writes to the high-speed I/O PHY ports, one table per PCH stepping
// group, each with the ChipsetInit version that the management engine must report for the table to fit.
//
// PLACEHOLDER VALUES: apart from the first two entries of the first H table, the register values, offsets and
// owner classes below are made by one rule so that the table engine has tables of the right size and shape to work
// on. They are not fit for real silicon and must be replaced by the silicon's own tables before this code runs on
// hardware.
#pragma once

#include <array>

#include <PchInfo.h>

#include "PchRegs.h"

#pragma pack(push, 1)
struct ModPhyTableEntry {
  PchPid Port;
  UINT8  Reserved0[3];
  UINT32 Value;
  UINT16 Offset;
  UINT8  OwnerClass; ///< 0 to 5: lanes with that FIA owner code; 16 and 17: common to every lane.
  UINT8  Reserved1;
};
#pragma pack(pop)
static_assert(sizeof(ModPhyTableEntry) == 12);
static_assert(offsetof(ModPhyTableEntry, Value) == 4);
static_assert(offsetof(ModPhyTableEntry, Offset) == 8);
static_assert(offsetof(ModPhyTableEntry, OwnerClass) == 10);

constexpr UINT8 ModPhyCommonClass      = 16;
constexpr UINT8 ModPhyCommonClassOther = 17;

/// A table with its expected ChipsetInit version.
struct ModPhyTable {
  const ModPhyTableEntry *Entries;
  UINTN                   Count;
  UINT16                  ExpectedVersion;
};

namespace ModPhyPlaceholder {

constexpr PchPid Ports[]   = {PchPid::ModPhy3, PchPid::ModPhy2, PchPid::ModPhy4, PchPid::ModPhy1, PchPid::ModPhy0};
constexpr UINT8  Classes[] = {ModPhyCommonClass, ModPhyCommonClassOther, 0, 1, 2, 3, 4, 5};

/// Entry Index of a placeholder table: every port, common and lane-specific offsets and every owner class.
constexpr ModPhyTableEntry Entry(UINT32 Index, UINT32 Seed) {
  ModPhyTableEntry Result{};
  UINT8            Class = Classes[(Index / 5) % 8];
  UINT16           Low   = static_cast<UINT16>((Index * 4) & 0x1FC);
  Result.Port            = Ports[Index % 5];
  Result.OwnerClass      = Class;
  // Common entries use the port's shared block, lane-specific ones the block of one lane.
  Result.Offset =
      static_cast<UINT16>(Class >= ModPhyCommonClass ? 0x8000 + Low : 0x8000 + 0x200 * (1 + Index % 5) + Low);
  Result.Value = (Seed * 0x9E3779B1U) ^ (Index * 0x85EBCA6BU);
  return Result;
}

template <UINTN N>
constexpr std::array<ModPhyTableEntry, N> Make(UINT32 Seed, UINT32 First, UINT32 Second) {
  std::array<ModPhyTableEntry, N> Table{};
  Table[0] = {PchPid::ModPhy3, {}, First, 0x8000, ModPhyCommonClass, 0};
  Table[1] = {PchPid::ModPhy3, {}, Second, 0x8004, ModPhyCommonClass, 0};
  for (UINT32 Index = 2; Index < N; Index++) {
    Table[Index] = Entry(Index, Seed);
  }
  return Table;
}

} // namespace ModPhyPlaceholder

/// The table for the running PCH; Count 0 when there is none for its stepping.
ModPhyTable PchModPhyTable();

// The high-speed I/O set-up: the ChipsetInit tables, lane fix-ups and the lane tuning of the policy.
#pragma once

#include "ModPhyTables.h"
#include "PchPreMem.h"

/// The four FIA lane-owner registers, as read before a table is applied.
struct FiaLaneOwners {
  UINT32 Register[4];

  UINT8 Of(UINT32 Lane) const { return static_cast<UINT8>((Register[Lane / 8] >> (4 * (Lane % 8))) & 0xF); }
};

FiaLaneOwners HsioReadLaneOwners();
EFI_STATUS    HsioCheckLaneOwnership(PchPid Port, UINT8 OwnerClass, PchSeries Series, const FiaLaneOwners &Owners);
/// Writes the entries of a table that apply to the lanes as the FIA owns them.
VOID HsioWriteModPhyEntries(const ModPhyTableEntry *Entries, UINTN Count, PchSeries Series,
                            const FiaLaneOwners &Owners);
VOID HsioLaneFixupH();
VOID HsioPcieLaneFixup();

// Small integer functions of the memory code, and its CRC-32.
#pragma once

#include "HostRecord.h"

/// The reflected CRC-32 of IEEE 802.3. Its table is built on the stack at every call: the code runs from flash.
UINT32 MrcCrc32(const VOID *Buffer, UINT32 Length);

/// Shifts left for a count of 1..31, right (logically) for -31..-1; any other count but 0 gives 0.
UINT32 MrcSignedShift32(UINT32 Value, INT8 Count);
/// Sign-extends a Width-bit field up to bit Top - 1, working on a byte.
UINT32 EFIAPI MrcSignExtendField(UINT32 Value, UINT8 Width, UINT8 Top);
/// 1-based index of the highest set bit; 0 for 0, and also for all ones.
UINT32 MrcHighestSetBit(UINT32 Value);
/// 1-based index of the first byte equal to Value, 0 when there is none.
UINT32 MrcFindByteIndex(UINT8 Value, const UINT8 *Array, UINT32 Length);
/// About 10 x log8 of Value, on a coarse table.
UINT32 MrcLogScale(UINT32 Value);
/// Sorts largest first; equal values keep their order.
VOID   MrcSortDescending(UINT32 *Values, UINT32 Count);
UINT32 MrcPopCount(UINT32 Value);

/// The version of this code for a processor type.
VOID MrcReadVersion(const MrcHostRecord &Host, MrcVersion *Out);

/// Success, or why the slot holds no usable DIMM.
MrcStatus MrcDimmPresenceStatus(const MrcHostRecord &Host, UINT32 Channel, UINT32 Slot);
/// Exported: takes the output region, not the record.
BOOLEAN EFIAPI MrcIsChannelPopulated(const VOID *Outputs, UINT8 Channel);

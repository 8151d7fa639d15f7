// SPD processing: the DIMM descriptions and the per-profile DRAM timings that every later step reads, derived from
// the SPD images in the input region; and the frequency table with its look-ups, which the fast-boot check and the
// restore task share.
#pragma once

#include "HostRecord.h"
#include "SpdTables.h"

/// The cold-flow step: validates every slot, decides the DRAM type, derives the timings of the four profiles and
/// marks the populated channels. Success, or why the configuration is refused.
MrcStatus MrcSpdProcessing(MrcHostRecord &Host);

/// The capacity of one SDRAM device of a density code in MB; 0 for the codes the standard reserves.
UINT32 SpdDeviceDensityMb(UINT8 DensityCode);

/// Validates one DIMM and fills its output record. Success, ConfigNotSupported or UnsupportedModule.
MrcStatus SpdValidateDimm(MrcHostRecord &Host, UINT32 Controller, UINT32 Channel, UINT32 Dimm);

/// The clock period of a data rate of the table; 2,500,000 fs (800 MT/s) when no row has that rate.
UINT32 MrcFrequencyToTck(UINT32 DataRate);

/// The fastest row the reference clock can make whose period is not below TckFs. Returns its data rate, 0 when
/// TckFs is 0. Row 0 is the sentinel, "nothing fits": its rate is 0x7FFFFFFF and its period 0xFFFFFFFF. HalfStep
/// enters as the current half-step mode and is set when the row found is a half-step row. Outputs may be NULL.
UINT32 MrcGetSupportedFrequency(const MrcHostRecord &Host, MrcReferenceClock Reference, UINT32 TckFs, UINT32 *RowIndex,
                                UINT32 *RowTck, UINT8 *HalfStep);

/// The number of rows MrcGetSupportedFrequency can return, sentinel and zero row included, and their table.
inline constexpr UINT32      MrcFrequencyRowCount = 44;
extern const MrcFrequencyRow MrcFrequencyTable[MrcFrequencyRowCount];

/// Profiles 0 and 1 always; an extended profile while every DIMM agrees on it.
BOOLEAN MrcIsProfileUsed(const MrcHostRecord &Host, UINT32 Profile);
/// Profiles 0 and 1 always; an extended profile when the DIMM's SPD enables it.
BOOLEAN MrcIsXmpProfileValid(const MrcDimmOutput &Dimm, UINT32 Profile);

/// CRC-16 with polynomial 0x1021, initial value 0, most significant bit first, no final inversion.
BOOLEAN MrcSpdCrc16(const UINT8 *Data, UINT32 Length, UINT16 *Crc);

/// The identity block of a slot's SPD image (manufacturer, location, date, serial number), or NULL with length 0
/// for an image of no known layout.
const UINT8 *SpdGetManufacturerArea(const MrcHostRecord &Host, UINT32 Controller, UINT32 Channel, UINT32 Dimm,
                                    UINT32 *Length);

/// LPDDR3 only: the board's byte maps of every populated channel must be consistent. Success or InvalidArgument.
MrcStatus SpdCheckLpddr3ByteMaps(const MrcHostRecord &Host);

/// DDR4 clock counts of 7.5 ns (5..12, never 11) and of 15 ns (even, 10..24, never 22); the minimum for tCK 0.
UINT16 MrcNsToClocks7p5(UINT32 TckFs);
UINT16 MrcNsToClocks15(UINT32 TckFs);

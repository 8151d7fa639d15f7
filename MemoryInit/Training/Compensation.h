// Access to the DDR I/O compensation block: the comp targets (0x3A14, 0x3A18 and their images), the codes a comp
// cycle produces (0x3A00..0x3A10), slew and reference targets, and the per-channel comp offsets of the command
// side. The controller configuration, receiver-offset calibration and the optimisation steps all go through here.
#pragma once

#include "../Include/HostRecord.h"

/// The comp parameters: each writes one target field and is read back from one code field after a cycle.
enum class CompParameter : UINT8 {
  ReceiverTermination = 0, // 0x3A14 bits 19:15, with the code difference in bits 9:4
  DriveStrength       = 1, // 0x3A14 bits 14:11
  CommandDrive        = 2, // 0x3A14 bits 23:20
  ControlDrive        = 3, // 0x3A14 bits 27:24
  ClockDrive          = 4, // 0x3A14 bits 31:28
  DataSlew            = 5, // 0x3A18 bits 4:0 (fast bit 4, cells - 1 in bits 3:0)
  CommandSlew         = 6, // 0x3A18 bits 9:5
  ControlSlew         = 7, // 0x3A18 bits 14:10
  ClockSlew           = 8, // 0x3A18 bits 19:15
  RangeSelect         = 9, // 0x3A14 bit 3 and bit 26 of every populated channel's lane broadcast 0x80
};

/// The code pairs that ReadCompCodes knows, by the optimisation parameter or comp kind that asks.
enum class CompCodeKind : UINT8 {
  Drive          = 0, // 0x3A00 bits 5:0 and 14:9 (also kind 3)
  DriveSlew      = 1, // 0x3A00 bits 24:20
  DriveOffset    = 2, // 0x3A00 bits 31:26
  DriveAlternate = 3,
  Termination    = 4, // 0x3A04 bits 5:0 and 31:26
  DriveUpFine    = 18,
  DriveDownFine  = 19,
  ControlDrive   = 22, // 0x3A0C bits 17:12 and 23:18
  ClockDrive     = 23, // 0x3A10 bits 16:11 and 22:17
  CommandSlew    = 26, // 0x3A08 bits 5:0
  CommandDrive   = 29, // 0x3A08 bits 17:12 and 23:18
};

/// Which code of a pair ReadCompCodes returns.
enum class CompCodeMode : UINT8 {
  First      = 0,
  Second     = 1,
  FarthestOf = 2, // the one farther from mid-range (32)
};

/// Writes a comp target, runs a comp cycle and returns the code read back (0 for an unknown kind). With RangeFix the
/// receiver-termination kind also picks the code range (bit 3) and runs a second cycle. With Keep the comp image
/// keeps the target; otherwise only the hardware changes.
UINT32 MrcSetCompParameter(MrcHostRecord &Host, CompParameter Kind, INT32 Value, bool RangeFix, bool Keep);

/// One of the code pairs of the comp block as the last cycle left it.
UINT32 ReadCompCodes(MrcHostRecord &Host, CompCodeKind Kind, CompCodeMode Mode);

/// The comp resistor of a reference kind (0..4) as the reference targets divide it, in ohms.
UINT32 CompReferenceOhms(const MrcHostRecord &Host, UINT8 Kind);

/// Sets the reference target of comp kind 0..4 for a target impedance in ohms; 1 for a kind above 4, else 0.
UINT32 SetCompVrefParameter(MrcHostRecord &Host, UINT8 Kind, UINT16 TargetOhms);

/// Sets a slew target from a delay-cell count: kinds 5..8 (or 1, 26, 27, 28 for the same four); 1 for any other kind.
UINT32 SetSlewRate(MrcHostRecord &Host, UINT8 Kind, UINT16 Cells);

/// The slew target code of a cell count v: 16 | (v - 1) while v cells fit in the bit time, else the slow form.
UINT32 GetSlewRateCells(const MrcHostRecord &Host, INT32 Value);

/// After the optimiser chose a command slew (26) or command drive (29) per channel: programs the rounded average of
/// the channels' values and gives each channel the offset from that code to its own. Returns the code read back.
UINT32 AverageCompAcrossBytes(MrcHostRecord &Host, const INT32 Values[MrcChannelCount],
                              const INT32 Fields[MrcChannelCount], UINT8 OptParamId);

/// Moves one comp target (kinds 0 driver, 4 receiver termination, 1 slew) towards the lanes' mean offset, keeps the
/// best target and rewrites the lanes' offsets so that every lane keeps its own absolute setting. Returns the code.
UINT32 OptimizeCompParameters(MrcHostRecord &Host, UINT8 Kind);

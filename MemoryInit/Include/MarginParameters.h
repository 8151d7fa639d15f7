// What training moves and measures: margin parameters, their result classes, the command groups, and the tables in
// which margins are kept. Margins are signed tenths of a parameter step.
#pragma once

#include "MrcTypes.h"

/// The parameters that the margin searches shift.
enum class MarginParameter : UINT8 {
  ReadLaneOffset             = 0,  // lane offset bits 5:0, read side
  ReadTiming                 = 1,  // lane offset bits 11:6
  WriteTiming                = 2,  // lane offset bits 17:12
  WriteLaneOffset            = 3,  // lane offset bits 23:18
  ReadVoltage                = 4,  // lane offset bits 30:24
  WriteVoltage               = 5,  // the DRAM reference voltage
  WriteTimingAndOffset       = 6,  // bits 17:12 and 23:18 together
  WriteDeskew                = 8,  // eight per-bit nibbles
  ReadDeskew                 = 9,  // eight per-bit nibbles
  ReceiverOffsetDeskew       = 10, // the third per-bit family
  ReceiveEnable              = 11, // read field R0 of every present rank, 4 ticks a step
  CommandTiming              = 12,
  CommandVoltage             = 13,
  ReadVoltageWithTiming      = 16, // read voltage with its diagonal timing companion
  WriteVoltageWithTiming     = 17,
  ReadVoltageWithTimingWide  = 32, // the same with the second slope rule
  WriteVoltageWithTimingWide = 33,
};

/// The row of MarginResultTable that a parameter's results go to.
enum class MarginClass : UINT8 {
  Default              = 0, // ids 3, 4, 7..10, 16, 32 and every id not named below
  ReadTiming           = 1,
  WriteVoltage         = 2, // ids 5, 17, 33
  WriteTiming          = 3,
  ReadLaneOffset       = 4, // ids 0 and 11
  WriteTimingAndOffset = 5,
  CommandTiming        = 6,
  CommandVoltage       = 7,
};
inline constexpr UINT32 MarginClassCount = 8;

/// The command and control phase groups of a channel. Group 0 moves relative to its stored copy and drags the data
/// timing of the rank along, so it acts as the clock; group 4 acts as chip select.
enum class CommandGroup : UINT8 {
  Clock      = 0, // four per-rank fields, relative
  Command1   = 1,
  Command2   = 2, // on LPDDR3 two halves, chosen by lane mask bits 0 and 1
  Command3   = 3,
  ChipSelect = 4, // four per-rank fields
};

/// Which side of an edge a result describes.
enum class MarginEdge : UINT8 {
  Low  = 0,
  High = 1,
};

#pragma pack(push, 1)

/// Margin results: [class][rank][channel][lane][edge], tenths of a step. Rank-level results sit in the lane-0 entry.
struct MarginResultTable {
  UINT32 Entry[MarginClassCount][MrcRanksPerChannel][MrcChannelCount][MrcLaneCount][2];
};
static_assert(sizeof(MarginResultTable) == 4608);

/// Per (rank, channel, lane) and edge: non-zero when the search ran into the end of its range on that side.
struct MarginEdgeFlags {
  UINT8 Flag[MrcRanksPerChannel][MrcChannelCount][MrcLaneCount][2];
};
static_assert(sizeof(MarginEdgeFlags) == 144);

/// The limits of one parameter, tenths of a step.
struct MrcMarginLimit {
  MarginParameter Parameter;
  UINT16          Upm;     // the margin a step aims for
  UINT16          Power;   // the margin a power optimisation may not go below
  UINT16          Retrain; // below this the table is run once more
};
static_assert(sizeof(MrcMarginLimit) == 7);

/// The pass's copy of the limit table; the retrain check raises limits in it.
struct MrcMarginLimitTable {
  MrcMarginLimit Row[11];
};
static_assert(sizeof(MrcMarginLimitTable) == 77);

#pragma pack(pop)

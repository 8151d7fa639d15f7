// The optimisation engine of the electrical settings: the parameters it moves, their ranges and limits, the grid
// walk with its smoothing and scoring, and the power model that weighs a setting against its margins.
#pragma once

#include "../Include/HostRecord.h"
#include "MarginCheck.h"

/// What the engine moves (per channel, rank mask and byte lane). Register fields are those of the lane registers.
enum class OptParam : UINT8 {
  Drive               = 0,  // 0x68 bits 5:0 and 11:6 together, -32..31
  Slew                = 1,  // 0x68 bits 31:27, -17 switches the lane's slew off (0x70 bit 31)
  DriveOffset         = 2,  // 0x68 bits 26:22
  WriteEqualisation   = 3,  // the rank's write field W2
  ReadTermination     = 4,  // 0x68 bits 16:12 and 21:17 together
  ReadEqualisation    = 5,  // the rank's read field R2
  ReceiveSlew         = 6,  // 0x6C bits 13:10
  ReceiverBias        = 7,  // 0x70 bits 28:26
  DimmTerminationPair = 8,  // high nibble RTT_WR index, low nibble RTT_NOM index
  RttWr               = 9,  // DRAM write termination index
  RttNom              = 10, // DRAM nominal termination index
  OtherDimmRttNom     = 11, // RTT_NOM of the channel's other DIMM
  RttPark             = 12, // DDR4 park termination index
  OtherDimmRttPark    = 13,
  RttNomPark          = 14, // the other DIMM's RTT_NOM (high nibble) and RTT_PARK (low nibble) together
  DramDriver          = 15, // DRAM output driver impedance
  DriveUp             = 16, // 0x68 bits 5:0
  DriveDown           = 17, // 0x68 bits 11:6
  DriveUpFine         = 18, // 0x68 bits 5:2
  DriveDownFine       = 19, // 0x68 bits 11:8
  ReadTerminationUp   = 20, // 0x68 bits 16:12
  ReadTerminationDown = 21, // 0x68 bits 21:17
  CommandSlew         = 26, // comp parameter 6 through its cell code
  CommandDrive        = 29, // comp parameter 2, -8..7
  CommandEqualisation = 30, // 0x140C/0x1A0C bits 14:13 of the channel, 0..3
  ResetLaneSettings   = 31, // W2, R2 (written 0), 0x70 bits 28:26 and 0x6C bits 13:10
};

/// How the engine walks its grid.
enum class OptGridMode : UINT8 {
  CheckerEven = 0, // two parameters: skip points whose index and second coordinate have the same parity
  CheckerOdd  = 1, // two parameters: skip points whose parities differ
  Full        = 2,
  EvenOnly    = 3, // one parameter: skip odd indices
  FirstIsOff  = 5, // index 0 stands for -17 (slew off)
  Reverse     = 6, // one parameter walked from its stop down to its start
};

inline constexpr UINT32 OptMaxPoints = 255; // the longest grid the engine walks
inline constexpr UINT32 OptMaxTests  = 4;
inline constexpr UINT32 OptMaxRows   = OptMaxTests + 1; // the tests and the power row
inline constexpr UINT8  OptNoPower   = 100;             // power selector: no power preference
inline constexpr UINT8  OptAllLanes  = 0xFF;            // the byte argument that means every lane of the channel

#pragma pack(push, 1)

/// What the engine reports of a run. Filled with 0xFF before the run.
struct OptResultRecord {
  UINT16 ChosenIndex[MrcChannelCount][MrcLaneCount];
  UINT16 ChosenMargin[OptMaxTests][MrcChannelCount]; // the smallest margin at the chosen point, tenths
  UINT8  TestId[OptMaxTests][MrcChannelCount];
  UINT8  ChannelMask;
  UINT8  ParamCount;
  UINT8  GridMode;
  INT8   GridStart[2];
  UINT8  GridSize[2];
};
static_assert(sizeof(OptResultRecord) == 67);
static_assert(offsetof(OptResultRecord, ChosenMargin) == 36);
static_assert(offsetof(OptResultRecord, TestId) == 52);
static_assert(offsetof(OptResultRecord, ChannelMask) == 60);
static_assert(offsetof(OptResultRecord, GridStart) == 63);
static_assert(offsetof(OptResultRecord, GridSize) == 65);

/// The power figures of one (channel, rank, byte).
struct MrcPowerRecord {
  UINT16 Io;          // CPU I/O and DRAM driver
  UINT16 Termination; // termination model
  UINT16 Combined;    // 40 % termination, 60 % I/O
};
static_assert(sizeof(MrcPowerRecord) == 6);

#pragma pack(pop)

/// The power records of every present (channel, rank, byte).
struct MrcPowerRecords {
  MrcPowerRecord Entry[MrcChannelCount][MrcRanksPerChannel][MrcLaneCount];
};

/// One engine run as a step asks for it.
struct OptRunRequest {
  UINT8           ChannelMask = 3;
  UINT8           RankMask    = 0xF;
  OptParam        Params[2]   = {};
  UINT8           ParamCount  = 1;
  OptGridMode     GridMode    = OptGridMode::Full;
  MarginParameter Tests[OptMaxTests]{};
  UINT8           TestCount           = 0;
  UINT8           Weights[OptMaxRows] = {}; // per test, then the power weight
  UINT8           Clip[OptMaxTests]   = {}; // non-zero: clip the test at its UPM limit
  bool            UseClip             = false;
  INT8            Start[2]            = {};
  INT8            Stop[2]             = {};
  UINT8           LoopCount           = 15;
  bool            TrialOnly           = false;
  UINT8           KindOverride        = 0;
  UINT8           GuardBand           = 0;
};

/// Fills Start and Stop of the request from the range table for each of its parameters.
VOID OptRequestRanges(const MrcHostRecord &Host, OptRunRequest &Request);

// --- Parameters -------------------------------------------------------------------------------------------------

/// Moves one optimisation parameter of a channel's byte lane (or of its ranks); with Keep the stored copies, images
/// and mode-register shadows take the value, otherwise only the hardware changes. The status of the last write.
MrcStatus MrcApplyOptParameter(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, UINT8 Byte, OptParam Param,
                               INT16 Value, bool Keep);
/// The lane's current (kept) value of a lane-register parameter.
INT32 MrcGetOptParamLaneValue(const MrcHostRecord &Host, UINT8 Channel, UINT8 Lane, OptParam Param);
/// The start (Bound 0) or stop (Bound 1) of a parameter's range for this CPU and data rate.
INT8 GetOptParamRange(const MrcHostRecord &Host, OptParam Param, UINT8 Bound);
/// The result class an engine record of the parameter is kept under.
UINT8 GetOptParamClass(OptParam Param);
/// The DIMM slot of the channel's other populated DIMM, else the slot of the ranks given.
UINT8 GetOtherDimmRankPair(const MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask);
/// The rank's DRAM termination or driver in ohms (65535: off or high impedance); with Override the index given.
UINT16 GetRankTermination(const MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, OptParam Kind, bool Override,
                          UINT8 OverrideIndex);
/// The number of mode-register codes of a termination or driver kind on this DRAM type.
UINT8 OptTerminationCodeCount(const MrcHostRecord &Host, OptParam Kind);

// --- Grid, smoothing and scoring (pure functions) ---------------------------------------------------------------

/// The parameter values of a grid index; TRUE when the grid mode skips the point.
BOOLEAN OptParamToGridOffsets(INT16 Values[2], UINT8 ParamCount, OptGridMode Mode, UINT16 Index, const INT8 Start[2],
                              const UINT8 Size[2]);

/// Each value becomes (value x (w - 1) + its 3 x 3 neighbourhood with edges replicated) / (w + 8); the row is a grid
/// Size0 values wide.
VOID SmoothMarginGrid(UINT16 *Row, UINT16 Size0, UINT16 Points, UINT8 CentreWeight);

/// Two-parameter grids: fills skipped (zero) points from their neighbours, then lowers each point by its largest
/// drop to a neighbour.
VOID AverageMarginWindow(UINT16 *Row, UINT16 Points, UINT16 Size0);

/// Turns the power row (index TestCount of the grid) into scores on the scale of the margins.
VOID FindBestSetting(UINT16 (*Grid)[OptMaxPoints], UINT16 Points, UINT8 TestCount);

/// What the trade-off chose.
struct OptSelection {
  UINT16 Index;       // the point the scores chose
  INT16  GuardOffset; // the guard band's move from it
  UINT64 Score;       // the chosen point's score
};

/// Scores every point of the grid rows 0..TestCount (the last is the power row) against the weights, the UPM limits
/// and the power preference (1..4 the power row, 5..99 per cent of the best, 100 none), and picks one.
VOID FindBestMarginPowerTradeoff(OptSelection &Selection, UINT16 (*Grid)[OptMaxPoints], UINT16 Points, UINT8 TestCount,
                                 const UINT8 *Weights, const UINT8 *Clip, UINT8 Window, BOOLEAN EdgeFlag,
                                 const UINT16 *Upm, UINT8 PowerSelector, UINT8 GuardBand);

// --- The engine ---------------------------------------------------------------------------------------------------

/// Sweeps the request's parameters, measures its tests at each point, and programs and keeps the chosen values.
VOID MrcOptimizeParameters(MrcHostRecord &Host, OptResultRecord &Result, OptRunRequest &Request);

// --- Power ----------------------------------------------------------------------------------------------------

/// One record of a power model: key, constant, then per input {centre, linear, square, six cross coefficients}.
struct PowerModelRecord {
  INT32 Key;
  INT32 Constant;
  struct Input {
    INT32 Centre, Linear, Square, Cross[6];
  } Inputs[6];
};
static_assert(sizeof(PowerModelRecord) == 56 * 4);

/// The model's value for the inputs (the 64-bit sum / 100000; never negative).
INT32 EvalPowerModel(const PowerModelRecord &Record, const INT32 *Inputs, UINT8 InputCount);

/// The last key and record a look-up found.
struct PowerLookupCache {
  UINT32                  Key    = 0;
  const PowerModelRecord *Record = nullptr;
};
/// The record of a key: the same key, else the last one not above it field by field, else the first of its type.
const PowerModelRecord *LookupPowerTable(UINT32 Key, PowerLookupCache &Cache, const PowerModelRecord *Table,
                                         UINT32 Count);
/// The two shipped tables.
const PowerModelRecord *PowerTerminationTable(UINT32 *Count);
const PowerModelRecord *PowerDriverTable(UINT32 *Count);

/// A parameter override of a power estimate.
struct PowerOverride {
  OptParam Param;
  INT16    Value;
};
/// Estimates the power of one (channel, rank, byte) with up to two parameter overrides.
UINT32 EstimateSettingPower(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Byte, const PowerOverride *Overrides,
                            UINT8 OverrideCount, MrcPowerRecord &Record);
/// Estimates every present rank and byte and writes the averages to the baseline (meter not armed) or current words.
VOID CalcSystemPower(MrcHostRecord &Host, MrcPowerRecords &Records);

/// The CPU-side impedance in ohms of comp kind 0/3 (driver) or 4 (receiver termination) of a byte lane, from the comp
/// target, its code and the lane's offset; either may be overridden (nullptr: the current value).
UINT32 UpdateCompForOdt(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Byte, UINT8 CompKind,
                        const INT16 *OffsetOverride, const UINT32 *CodeOverride);

// --- DIMM termination ----------------------------------------------------------------------------------------------

/// Chooses the DRAM terminations of one DIMM (rank pair) from the candidate codes of each kind.
MrcStatus OptimizeDimmOdt(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankPair, bool PowerFlag, const OptParam *Kinds,
                          UINT8 KindCount);

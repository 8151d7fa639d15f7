// The controller's traffic generator and checker: pattern seeds, preset test configurations, rank selection and the
// point test that every training and margin sweep runs once per setting.
//
// Calling order of a step: a preset (or CpgcConfigureTest) once, CpgcSelectRanks per channel for the rank under
// test, then CpgcRunPointTest for every setting of the parameter being swept.
#pragma once

#include "HostRecord.h"
#include "TestEngineLayouts.h"

/// What a test does, and how a point test varies between its iterations. Configuration and point test share the
/// numbering: a kind set up by CpgcConfigureTest is run by CpgcRunPointTest with the same kind.
enum class CpgcTestKind : UINT8 {
  WriteRead       = 0,  // one write and one read sub-sequence; the training and margin presets
  CommandStress   = 1,  // four iterations with their own loop counts and loop powers
  AddressLoops    = 2,  // seven iterations of the address-bit loop generator; configured as a read test
  ReadOnly        = 3,  // one read sub-sequence
  WriteBurstRead  = 4,  // write, six reads, write; loops forced to 1
  WriteReadTwice  = 5,  // write, read, write, read again; loops forced to 1
  BankPairs       = 6,  // one iteration on the bank pair 5/12
  BankPairsB      = 7,  // the same
  BankSweep       = 8,  // eight iterations over the 0x48AB byte
  BankSweepB      = 9,  // the same
  BankSweepPairs  = 10, // eight iterations, bank pairs 5/12 inside and 1/4 at the ends
  BankSweepDdr4   = 11, // four iterations, DDR4 bank pairs from two tables
  TurnaroundPairs = 14, // two iterations with the channel's turnaround fields advanced by i
  TurnaroundQuads = 15, // eight iterations with three turnaround fields advanced by i mod 4
};

/// Bits 13:12 of the error-check control: modes 1 and 3 stop a point test at the first error of a channel.
enum class CpgcErrorMode : UINT8 {
  Continue     = 0,
  StopOnError  = 1,
  CountOnly    = 2,
  StopOnErrorB = 3,
};

/// The argument of the DDR-I/O reset before each point-test iteration: 0 a plain I/O reset, other values are the
/// byte-control modes of the controller's reset (16 also clears the broadcast bit 24 of 0x80).
inline constexpr UINT8 CpgcPlainIoReset = 0;

/// Loads the pattern generators' seeds and the fixed pattern words; once per boot before the first test.
VOID CpgcLoadPatternSeeds(MrcHostRecord &Host);
/// The three fixed pattern words, for every populated channel.
VOID CpgcWritePatternBuffers(MrcHostRecord &Host, const UINT32 Words[3]);
/// Loads Count pattern lines from StartIndex: lane j's byte comes from the lane table by bit j of Bits and of
/// Selector, both rotated left by one after each line.
VOID CpgcProgramPatternControl(MrcHostRecord &Host, UINT32 Bits, UINT32 Selector, UINT32 Count, UINT32 StartIndex);
/// Loads one pattern line from a byte table: lane j of word half i takes ByteTable[IndexList[(32 i + j) mod
/// Modulus]].
VOID CpgcBuildVictimAggressorPattern(MrcHostRecord &Host, const UINT8 *ByteTable, const UINT8 *IndexList,
                                     UINT32 Modulus, UINT32 StartIndex);
/// The address-bit loop generator of one channel.
VOID CpgcProgramSequenceLoops(MrcHostRecord &Host, UINT8 Channel, UINT32 Modulus, UINT32 Selector);
/// The start, wrap, order and step registers of one channel from an address set.
VOID CpgcProgramAddressRange(MrcHostRecord &Host, UINT8 Channel, const CpgcAddressSet &Set);
/// The address set that walks the whole of a DIMM's rank: every bank, row and column.
CpgcAddressSet CpgcDimmAddressSet(const MrcDimmOutput &Dimm);

/// Sets up a test on the channels of the mask and stops the others; returns the status of the closing long ZQ
/// calibration.
MrcStatus CpgcConfigureTest(MrcHostRecord &Host, UINT8 ChannelMask, CpgcTestKind Kind, UINT32 Burst, UINT8 LoopExponent,
                            const CpgcAddressSet &Set, CpgcErrorMode ErrorMode, const CpgcTestShape &Shape,
                            BOOLEAN LoopGenerator, UINT32 Cap);
/// The training test: the DIMM's banks, rows and columns with the loop generator on.
MrcStatus CpgcPresetTraining(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 LoopExponent, CpgcErrorMode ErrorMode);
/// The margin test: one row of columns.
MrcStatus CpgcPresetMargin(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 LoopExponent, CpgcErrorMode ErrorMode);
/// The read test of receive enable and MPR training.
MrcStatus CpgcPresetReadTraining(MrcHostRecord &Host, UINT8 ChannelMask);
/// The memory test and clear: on the first call (FirstTime set) configures the engine and clears the flag; every
/// call programs the whole of the rank's DIMM on each channel that holds it (Set receives the last one).
MrcStatus CpgcConfigureFromProfile(MrcHostRecord &Host, CpgcAddressSet &Set, UINT8 Rank, BOOLEAN *FirstTime);

/// Lists the present ranks of RankMask on the channel for the next tests; 1 << Channel when one was listed, else 0
/// (and the channel takes no part in the next run).
UINT8 CpgcSelectRanks(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask);

/// Runs one point test on the channels of the mask and returns the mask of those that reported an error in the
/// last iteration. IterationBytes (4 bytes, kind CommandStress only; NULL gives 1s) set the loop powers; ClearErrors
/// clears the error state at the first start. A run that never finishes counts as failed on every channel.
UINT8 CpgcRunPointTest(MrcHostRecord &Host, UINT8 ChannelMask, CpgcTestKind Kind, const UINT8 *IterationBytes,
                       BOOLEAN ClearErrors, UINT8 IoResetArgument);

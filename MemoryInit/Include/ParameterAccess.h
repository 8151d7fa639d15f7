// The one layer through which training moves delays and reference voltages: the per-rank read and write timing
// fields of each byte lane, the lane offsets that the margin searches shift, the per-bit deskew codes, the command,
// chip-select and clock phases, the DRAM and CPU reference voltages, the DDR voltage, and the bookkeeping of margin
// results. The setters read the stored copies in the channel records but never change them unless asked (Store):
// a write without Store is a trial.
#pragma once

#include "HostRecord.h"

/// The fields of a rank's read-timing register that MrcWriteRxTimingFields replaces.
enum class RxTimingField : UINT8 {
  R0         = 0, // receive enable
  R1         = 1, // read strobe, first phase
  R2         = 2,
  R3         = 3, // read strobe, second phase
  R4         = 4, // read voltage
  R1AndR3    = 5,
  FromCopies = 0xFF, // every field from the stored copies
};

/// The fields of a rank's write-timing register that MrcWriteTxTimingFields replaces.
enum class TxTimingField : UINT8 {
  W0         = 0, // write data delay
  W1         = 1, // write strobe delay
  W2         = 2,
  Raw        = 3, // the value is the whole register
  FromCopies = 0xFF,
};

/// Which rank an update applies to.
enum class MrcRankSource : UINT8 {
  Given       = 0, // the rank argument
  EngineFirst = 1, // the rank the test engine addresses first (start address entry of its rank list)
  EngineLast  = 2, // the last rank of the engine's list
};

/// Selectors of the CPU's reference-voltage generators (register 0x84).
enum class VrefSelector : UINT8 {
  Channel0Data = 0, // bits 20:14
  Channel1Data = 1, // bits 13:7
  Command      = 2, // bits 6:0
  Channel1Cmd  = 3, // as 1
};

/// The lane argument that addresses the channel's broadcast block.
inline constexpr UINT16 MrcLaneBroadcast = 511;

/// A rank's read-timing register of one lane (McAllLanes or above: every lane, each from its own copies), from the
/// stored copies with the named field replaced by Value. The copies are not changed.
VOID MrcWriteRxTimingFields(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Lane, RxTimingField Field,
                            UINT32 Value);
/// The same for the write-timing register.
VOID MrcWriteTxTimingFields(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Lane, TxTimingField Field,
                            UINT32 Value);
/// MrcWriteRxTimingFields, then a read update of the rank.
VOID MrcSetRxTiming(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Lane, RxTimingField Field, UINT32 Value);
/// MrcWriteTxTimingFields, then a write update of the rank.
VOID MrcSetTxTiming(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Lane, TxTimingField Field, UINT32 Value);
/// Raises the read and/or write update bits of the lane's 0x80 register for a rank (AllLanes: the channel's
/// broadcast register; Channel 2 or more: every channel). The other bits are kept from the hardware register.
VOID MrcForceTimingUpdate(MrcHostRecord &Host, UINT8 Channel, BOOLEAN AllLanes, UINT8 Rank, MrcRankSource Source,
                          UINT8 Lane, BOOLEAN Read, BOOLEAN Write);

/// Moves a margin parameter to Value (steps, relative to the trained setting; packed nibbles for the deskew ids).
/// Lane MrcLaneBroadcast is the channel's broadcast block. DDR4 write voltage: Rank is a rank mask and Lane 0 the
/// whole rank, any other Lane a lane mask sent per device. InvalidArgument for an id without a rule.
MrcStatus MrcShiftMarginParameter(MrcHostRecord &Host, MarginParameter Id, INT32 Value, UINT8 Slope, BOOLEAN Broadcast,
                                  UINT8 Channel, UINT8 Rank, UINT16 Lane, BOOLEAN Store, BOOLEAN NoWait,
                                  MrcRankSource Source);
/// Moves a reference voltage by Offset steps: DDR4 channels 0 and 1 through the DRAM's MR6 (per device when
/// PerDevice), everything else through the CPU's generator of the selector. InvalidArgument for a selector above 3.
MrcStatus MrcSetDramVref(MrcHostRecord &Host, UINT8 ChannelOrSelector, BOOLEAN Store, INT32 Offset, UINT8 RankMask,
                         UINT16 LaneMask, BOOLEAN PerDevice, BOOLEAN NoWait);
/// Sets a command group's phase (group 0 moves relative to the stored copy and drags the data timing of the rank
/// along); returns the value written, or group - 4 for a group above 4.
INT32 MrcSetCommandTiming(MrcHostRecord &Host, UINT8 Channel, CommandGroup Group, UINT8 RankMask, UINT8 LaneMask,
                          INT32 Value, BOOLEAN Store);
/// Moves the rank's R0, W0 and W1 of the lanes of LaneMask by Delta (clamped to 0..511).
VOID MrcShiftRankTimingForCommand(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT16 LaneMask, INT32 Delta,
                                  BOOLEAN Store);
/// Smallest and largest of R0, W0 and W1 over the selected present ranks and all lanes (0 and 0 when none).
VOID MrcGetRankTimingBounds(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, UINT16 &Min, UINT16 &Max);
/// The largest delay of the channel: the timing bounds, the command-group copies and the selected ranks' phases.
VOID MrcComputeChannelLatency(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, UINT16 &Out);

/// The result class of a parameter.
MarginClass MarginParamStepLimit(MarginParameter Id);
/// Per lane: the target rank's entries := the minimum over the selected present ranks, times the id's factor.
MrcStatus MarginInitEdgeResults(MrcHostRecord &Host, MarginResultTable &Results, MarginParameter Id, UINT8 TargetRank,
                                UINT8 RankMask);
/// Per channel: both edges of the target rank's lane-0 entry := the minimum over the selected ranks and lanes.
MrcStatus MarginSaveChannelResults(MrcHostRecord &Host, MarginResultTable &Results, MarginParameter Id, UINT8 RankMask,
                                   UINT8 TargetRank);
/// Scales both edges of every lane by 15 / 10 for the voltage-with-timing ids; others are left alone.
VOID MarginAdjustForParam(MrcHostRecord &Host, MarginResultTable &Results, MarginParameter Id, UINT8 Rank);
/// DDR4: corrects the write-voltage results of each lane by its device's distance from the rank's MR6 value.
VOID MarginInitRankLimits(MrcHostRecord &Host, MarginResultTable &Results, MarginParameter Id, UINT8 RankMask);

/// DDR4: each selected rank's MR6 shadow takes the average of its devices' reference codes.
VOID MrcReadVrefSettings(MrcHostRecord &Host, UINT8 RankMask);
/// Sets the DDR voltage when it differs from the target; adds the policy's settle time to Settle. TRUE when changed.
BOOLEAN MrcSetDdrVoltage(MrcHostRecord &Host, UINT32 TargetMv, UINT32 &Settle);
/// Read field R4 of every present rank and lane of the channel, from a termination in ohms.
VOID MrcAverageRankTiming(MrcHostRecord &Host, UINT8 Channel, UINT16 TerminationOhms);
/// MrcAverageRankTiming for each populated channel with the average termination of its present ranks.
VOID MrcAverageOdtTiming(MrcHostRecord &Host);
/// DDR3: nudges the lanes whose smallest total margin of the side (ReadTiming or WriteTiming) is above the average
/// of the side's limits; TRUE when a lane moved.
BOOLEAN MrcTrainingStepHelper(MrcHostRecord &Host, const MarginResultTable &Results, MarginParameter Side);
/// Splits mode-register command flags and a value into the three words of a command entry.
VOID MrcEncodeMrFields(UINT32 Flags, UINT32 Value, UINT32 &A, UINT32 &B, UINT32 &C);
/// One engine command cycle on the channels of the mask.
VOID McSetRankOdtMask(MrcHostRecord &Host, UINT8 ChannelMask);

// The exported forms (MemoryServicesConfig): a run record and plain integers.
UINT32 EFIAPI MrcShiftMarginParameterExport(VOID *Host, UINT8 Id, INT32 Value, UINT8 Slope, UINT8 Broadcast,
                                            UINT8 Channel, UINT8 Rank, UINT16 Lane, UINT8 Unused, UINT8 Store,
                                            UINT8 NoWait, UINT8 RankSource);
INT32 EFIAPI  MrcSetCommandTimingExport(VOID *Host, UINT8 Channel, UINT8 Group, UINT8 RankMask, UINT8 LaneMask,
                                        INT32 Value, UINT8 Store);
UINT32 EFIAPI MrcSetDramVrefExport(VOID *Host, UINT8 ChannelOrSelector, UINT8 Store, INT32 Offset, UINT8 RankMask,
                                   UINT16 LaneMask, UINT8 PerDevice, UINT8 NoWait);

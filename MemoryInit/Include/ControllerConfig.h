// Configuration of the memory controller and its DDR I/O: the timing-field setter that every timing change goes
// through, the channel timing, refresh, scheduler and decoder programming, the byte-control reset, the
// compensation and slew fields, and the power-down, power-weight and power/thermal blocks.
#pragma once

#include "HostRecord.h"

/// The timing fields that MrcSetTimingField moves. Per-channel registers are mirrored in the channel's register
/// image of the sequencer state.
enum class MrcTimingField : UINT8 {
  SameRankReadToRead    = 0,  // 0x400C bits 21:16
  OtherDimmReadToRead   = 1,  // 0x400C bits 29:24
  SameRankWriteToWrite  = 2,  // 0x4018 bits 21:16
  OtherDimmWriteToWrite = 3,  // 0x4018 bits 29:24
  OtherRankReadToWrite  = 4,  // 0x4010 bits 21:16
  OtherDimmReadToWrite  = 5,  // 0x4010 bits 29:24
  OtherRankWriteToRead  = 6,  // 0x4014 bits 21:16
  OtherDimmWriteToRead  = 7,  // 0x4014 bits 29:24
  CasAdjust             = 8,  // 0x4070 bits 2:0 = value + 2
  CasAdjustB            = 9,  // 0x4070 bits 10:8 = value + 2
  OdtWindowStart        = 10, // lane 0x6C bits 17:14 and 24:21, relative, -4..6
  OdtWindowLength       = 11, // lane 0x6C bits 20:18 and 27:25, relative, 0..7
  RankLatency           = 12, // the rank's round-trip latency; its IO latency moves with it
  ReadToReadSameBank    = 13, // 0x400C bits 5:0 and 13:8
  WriteToReadLong       = 14, // 0x4014 bits 6:0 (DDR3, LPDDR3: also bits 13:8)
  WriteToReadShort      = 15, // 0x4014 bits 13:8
  ReadToWriteLong       = 16, // 0x4010 bits 5:0 (DDR3, LPDDR3: also bits 13:8)
  ReadToWriteShort      = 17, // 0x4010 bits 13:8
};

/// Sets one timing field of a channel (lane: the byte lane for ids 10 and 11; rank mask: the ranks for id 12).
/// With Keep the register image takes the written value. Unknown ids change nothing.
MrcStatus MrcSetTimingField(UINT8 Channel, MrcHostRecord &Host, UINT8 Lane, MrcTimingField Id, INT32 Value,
                            BOOLEAN Keep, UINT8 RankMask);

/// The CAS write latency the controller uses: by DRAM type, data rate (MT/s) and command rate x.
UINT32 MrcGetCasWriteLatency(MrcDramType Type, UINT32 DataRate, UINT32 CommandRate);

/// Programs 0x4000-0x4018, 0x4070 and 0x4278 of every populated channel, and the SO-DIMM adjustment.
VOID MrcProgramTimingRegisters(MrcHostRecord &Host);
VOID ProgramTcPreAct(MrcHostRecord &Host, UINT8 Channel);
/// Fills the turnaround images of the channel, then writes 0x400C-0x4018 from them.
VOID ProgramTcTurnaround(MrcHostRecord &Host, UINT8 Channel);
VOID ProgramTcCasLatency(MrcHostRecord &Host, UINT8 Channel);
/// Adds Increment clocks to the read (group 8) or write (group 9) turnaround fields; other groups do nothing.
VOID ProgramTcRoundTrip(MrcHostRecord &Host, UINT8 Channel, UINT8 Group, INT32 Increment);
/// The IO latencies (0x4024) and round-trip latencies (0x4020) of the channel, from the channel record.
VOID ProgramOdtTiming(MrcHostRecord &Host, UINT8 Channel);
VOID ProgramOdtStretch(MrcHostRecord &Host, UINT8 Channel);

/// Refresh, self-refresh and ZQ timing of every populated channel.
VOID MrcProgramRefreshAndZq(MrcHostRecord &Host);
/// The refresh control word of a channel: the MR2 value the builders made (its low 14 bits), and DIMM Dimm's
/// double-refresh bit when that DIMM needs double refresh and has no auto self-refresh.
VOID SetRefreshControlField(MrcHostRecord &Host, UINT8 Channel, UINT8 Dimm, UINT16 Value);
VOID MrcProgramSchedulerMisc(MrcHostRecord &Host);
VOID MrcProgramChannelOrder(MrcHostRecord &Host);
VOID MrcProgramDimmDecoder(MrcHostRecord &Host, UINT8 Channel);
/// DDR4: the ODT matrix of every populated channel.
VOID ProgramOdtMatrix(MrcHostRecord &Host);
/// Re-derives the command-rate dependent timing of one channel (slot 25 calls it for each populated channel).
VOID MrcUpdateChannelTiming(MrcHostRecord &Host, UINT8 Channel, INT32 Increment);

/// The power-down mode and idle timer (0x4C40).
VOID ProgramPowerDownConfig(MrcHostRecord &Host);
/// The DIMM and channel power weights; nothing when profile 1 is selected.
VOID ProgramDimmPowerWeights(MrcHostRecord &Host);
/// The power/thermal policy block; exported to later modules, so it takes the record untyped.
VOID EFIAPI ProgramPowerThermalConfig(VOID *Host);

/// The compensation slew fields of 0x3A28 on a low-power CPU; the status of the compensation cycle.
MrcStatus MrcProgramCompSlewFields(MrcHostRecord &Host);
/// Mode 16: clears bit 24 of each populated channel's byte-broadcast 0x80; mode 0: quiets the lanes' 0x44 and 0x68
/// fields and 0x2008 for the reset. Then resets the DDR I/O and puts back what was changed. The status of the reset.
MrcStatus MrcSetByteControlBits(MrcHostRecord &Host, UINT8 Mode);
/// The index j + 8 i of the pair of grid steps whose sum comes nearest Target.
UINT8 FindBestPairInGrid(INT16 Target);

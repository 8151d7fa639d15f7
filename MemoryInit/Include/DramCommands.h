// The command layer between the training steps and the DRAM devices: mode-register writes and ZQ calibration
// through the controller's mode-register state machine (DDR3, DDR4) or the LPDDR3 command register, the mode-register
// builders and their termination tables, the DDR4 data reference voltage, and the DRAM reset and initialisation.
#pragma once

#include "HostRecord.h"

/// Mode-register state-machine command codes.
enum class MrcDramCommand : UINT8 {
  Ddr3ModeRegister = 0,
  Ddr3Zq           = 6,
  Ddr4ModeRegister = 8,
  Ddr4Zq           = 14,
};

/// ZQ calibration kinds.
enum class MrcZqKind : UINT8 {
  Init  = 0,
  Long  = 1,
  Short = 2,
  Reset = 3,
};

/// Sends one state-machine entry per selected present rank of the channel (Values indexed by DIMM). Success, or
/// Failure when nothing was selected or the state machine reported an error; HandshakeTimeout when it never ends.
MrcStatus MrcSendMrs(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, MrcDramCommand Command, UINT8 Bank,
                     const UINT16 Values[MrcDimmsPerChannel], UINT8 Mode);
/// A mode-register write of register Mr with one value per DIMM.
MrcStatus MrcSendMrsToRanks(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, UINT8 Mr,
                            const UINT16 Values[MrcDimmsPerChannel]);
/// A mode-register write of one value to every selected rank.
MrcStatus MrcWriteModeRegister(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, UINT8 Mr, UINT16 Value);
/// bank << 24 | address, with the address and bank lines of a mirrored rank swapped.
UINT32 MirrorRankAddress(const MrcDimmOutput &Dimm, UINT8 Bank, UINT16 Address);
/// ZQ calibration on the populated channels of the mask; InvalidArgument for an unknown kind.
MrcStatus MrcIssueZqCalibration(MrcHostRecord &Host, UINT8 ChannelMask, MrcZqKind Kind);
/// LPDDR3 command-register access; HandshakeTimeout when the register stays busy.
MrcStatus Lpddr3ModeRegisterWrite(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Mr, UINT8 Value, bool ResetForm,
                                  bool HoldOdt);

/// LPDDR3 mode-register read of every DRAM byte of the rank, unscrambled through the board's maps: Result[i] is the
/// value DRAM byte i returned (on x32 devices the odd bytes repeat the even ones). HandshakeTimeout when the
/// command register stays busy.
MrcStatus Lpddr3ModeRegisterRead(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Mr, UINT8 Result[4]);
/// Turns the read-data register into the four DRAM bytes: byte i comes from the controller byte i of the data
/// register, its DQ j from the controller bit the channel's DQ map names for the lane the DQS map gives byte i.
VOID Lpddr3UnscrambleReadData(const MrcChannelInput &Wiring, UINT32 Data, UINT8 Result[4]);
/// An LPDDR3 command of code Code to the rank, with the command-line mask Mask.
MrcStatus Lpddr3SendCommand(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT32 Code, UINT32 Mask);
/// Waits for the controller to go idle, then has every populated channel replay its mode-register copies.
MrcStatus WaitCommandIdleAndTrigger(MrcHostRecord &Host);

/// DDR4 per-device addressing: the MR3 bit that puts a rank into it. While it is set, a mode-register write reaches
/// only the devices whose DQ0 the controller drives low. Not verified on silicon.
inline constexpr UINT16 Ddr4PerDeviceModeBit = 1u << 4;
/// The data-pattern line that addresses the devices of LaneMask (bit b: lane b) in per-device mode: DQ0 low on those
/// lanes, every other DQ high. The ECC device is not on the line: only a write to the whole rank reaches it. Not
/// verified on silicon.
UINT64 Ddr4PerDeviceSelectPattern(UINT16 LaneMask);
/// Writes Mr6 (bit 7 set, set, then clear, 3 ticks apart) to the devices of LaneMask only: the rank's MR5 from its
/// shadow, MR3 with the per-device bit, the selecting pattern line, the three MR6 writes, then MR3 and MR5 back
/// from the shadows and the pattern line restored. The shadows are not changed.
MrcStatus MrcWriteDdr4DeviceMr6(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT16 LaneMask, UINT16 Mr6);

// Field encoders: ohms to the field of the mode register, merged into Base with the field cleared first.
UINT16 EncodeRttWr(UINT16 Ohms, UINT16 Base);
UINT16 EncodeRttPark(UINT16 Ohms, UINT16 Base);
UINT16 EncodeDdr4RttNom(UINT16 Ohms, UINT16 Base);
UINT16 EncodeDdr3RttNom(UINT16 Ohms, UINT16 Base);

/// One termination row of a DIMM: {RTT_WR, RTT_NOM, RTT_PARK} in ohms (0 off, 255 high impedance).
struct MrcOdtRow {
  UINT8 RttWr;
  UINT8 RttNom;
  UINT8 RttPark;
};
/// The row of the board's tables for a DIMM of a channel, or NULL when the board or population has none.
const MrcOdtRow *GetOdtTableEntry(const MrcHostRecord &Host, UINT8 Channel, UINT8 Dimm);

/// The rank's termination in ohms (0xFFFF open): own and seen, or only what the rank sees.
UINT16 GetEffectiveRankTermination(const MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, bool SeenOnly);

/// DDR4 VrefDQ offset steps to the MR6 code and back.
UINT8 VrefOffsetToMr6Code(INT32 Offset);
INT32 Mr6CodeToVrefOffset(UINT8 Code);
/// Writes the rank's VrefDQ through the three-write MR6 sequence; with Commit the shadows keep it.
MrcStatus WriteDdr4VrefDqMr6(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, INT32 Offset, bool Commit);
/// Sets every present DDR4 rank's VrefDQ from its termination.
MrcStatus InitDdr4VrefDq(MrcHostRecord &Host);

/// LPDDR3: the reset and MR63 of every present rank.
MrcStatus Lpddr3ResetAndInit(MrcHostRecord &Host);
/// The MR2 write-latency value of an LPDDR3 data rate (set A); 0 above 2133 MT/s, which no code holds.
UINT8 Lpddr3Mr2ForRate(UINT32 DataRate);
/// The MR1 builders: they compute MR1 (or, with valid shadows, send the shadows) for every present rank. With
/// OutputsOff the DRAM's data outputs are switched off, as write levelling needs for the ranks it does not level.
MrcStatus ProgramDdr3Mr1(MrcHostRecord &Host, bool OutputsOff);
MrcStatus ProgramDdr4Mr1(MrcHostRecord &Host, bool OutputsOff);

/// The DRAM reset: reset asserted and released, the clock started, the ranks' chip selects enabled.
VOID MrcDramResetSequence(MrcHostRecord &Host);

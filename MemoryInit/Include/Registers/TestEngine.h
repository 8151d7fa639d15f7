// Registers of the controller's traffic generator and checker.
#pragma once

#include "RegisterKinds.h"

struct CpgcSequenceControl : McChannelBlockRegister<0x4100> {};
struct CpgcFixedPattern : McChannelBlockRegister<0x4108> {}; // 0x4108 + 4 i and 0x4114 + 4 i, i = 0..2
struct CpgcPatternControl : McChannelBlockRegister<0x4138> {
  static constexpr UINT32 Value = 0x0A010102;
};
struct CpgcPatternMisc : McChannelBlockRegister<0x4144> {};
/// Bit 31 makes the engine read the DRAM's pattern register (MPR) instead of the array.
struct CpgcReadSource : McChannelBlockRegister<0x4194> {
  static constexpr Qz::Field Mpr{31};
};
struct CpgcLoopGeneratorEnable : McChannelBlockRegister<0x4198> {
  static constexpr Qz::Field Enable{0};
};
struct CpgcLoopGenerator : McChannelBlockRegister<0x41A0> {}; // 0x41A0..0x41AC, 0x41BC
struct CpgcLoopCounts : McChannelBlockRegister<0x4200> {
  static constexpr Qz::Field First{6, 0}, Second{13, 8}, Third{21, 16};
};
struct CpgcPatternLoadPointer : McChannelBlockRegister<0x4290> {};
struct CpgcPatternLoadIndex : McChannelBlockRegister<0x4294> {};
struct CpgcPatternData : McChannelBlockRegister<0x429C> {}; // 0x429C, 0x42A0
struct CpgcErrorCounter : McChannelBlockRegister<0x4300> {
  static constexpr Qz::Field Count{22, 0};
};
struct CpgcErrorControl : McChannelBlockRegister<0x4330> {
  static constexpr Qz::Field StopOnError{13, 12};
};
struct CpgcStrobeSelect : McChannelBlockRegister<0x4332> {}; // byte
struct CpgcErrorMask : McChannelBlockRegister<0x4334> {};
struct CpgcErrorMask64 : McChannelBlockRegister<0x4338> {};
/// Per-bit verdicts: 0x4340 (64-bit) lanes 0..7, 0x4348 the ECC lane and one bit per lane.
struct CpgcBitErrors : McChannelBlockRegister<0x4340> {};
struct CpgcLaneErrors : McChannelBlockRegister<0x4348> {
  static constexpr Qz::Field EccLaneBits{7, 0}, LaneBits{40, 32};
};
struct CpgcCounterSelect : McChannelBlockRegister<0x4360> {
  static constexpr Qz::Field Lane{6, 0}, OneLane{8};
};

/// Start and status of the engine for both channels.
struct CpgcStart : McRegister<0x4800> {
  static constexpr UINT32 Run = 1, Stop = 2, ClearErrors = 4, RunAndClear = 5;
};
struct CpgcStatus : McRegister<0x4804> {
  static constexpr Qz::Field Error{1, 0}, Done{17, 16};
};
struct CpgcSubSequence : McChannelRegister<0x4808, 40> {}; // + 4 j, j = 0..7
struct CpgcChannelControl : McChannelRegister<0x48A8, 8> { // 64-bit
  static constexpr Qz::Field RefreshWindow{7}, RankListValid{11}, Bit12{12}, Bit13{13}, Mode{13, 12};
};
struct CpgcChannelCommand : McChannelRegister<0x48B8, 4> { // byte
  static constexpr UINT32 Idle = 4, Run = 5;
};
struct CpgcStartAddress : McChannelRegister<0x48D8, 8> {
  static constexpr Qz::Field Column{11, 3}, Row{41, 24}, BankGroupPair{51, 48}, Bank{55, 48}, Rank{63, 56},
      RankEntry{58, 56};
};
struct CpgcEndAddress : McChannelRegister<0x48E8, 8> {
  static constexpr Qz::Field Column{11, 3}, Row{41, 24}, BankGroupPair{51, 48}, Bank{55, 48}, RankCount{58, 56},
      Rank{63, 56};
};
struct CpgcAddressOrder : McChannelRegister<0x4908, 4> {};
struct CpgcAddressIncrements : McChannelRegister<0x4910, 8> {};
struct CpgcRankList : McChannelRegister<0x4930, 4> {}; // four bits per entry
struct CpgcRefreshWindowA : McChannelRegister<0x4958, 4> {};
struct CpgcRefreshWindowB : McChannelRegister<0x4960, 4> {};
/// DDR4: the engine's bank map (64-bit); the read-training steps set their own while they run.
struct CpgcBankMap : McChannelRegister<0x4980, 8> {
  static constexpr UINT64 ReadTraining = 0x76543210'76543240;
};
struct CpgcLoopPower : McChannelRegister<0x49A0, 4> {};
struct CpgcLoopPowerB : McChannelRegister<0x49A4, 4> {};
/// Writing 2 here around a start makes the engine cycle its rank ODT.
struct CpgcOdtCycle : McRegister<0x4D98> {};

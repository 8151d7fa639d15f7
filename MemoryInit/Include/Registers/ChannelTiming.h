// Per-channel registers of the controller: DRAM timings, latencies, refresh, power weights, the mode-register
// state machine and the command/control phase groups.
#pragma once

#include "RegisterKinds.h"

struct TcPreAct : McChannelBlockRegister<0x4000> {
  static constexpr Qz::Field Trp{5, 0}, TrpabDelta{7, 6}, Tras{14, 8}, Trtp{19, 16}, WriteToPrecharge{30, 24};
};
struct TcActivate : McChannelBlockRegister<0x4004> {
  static constexpr Qz::Field Tfaw{5, 0}, TrrdL{11, 8}, TrrdS{15, 12}, Bit17{17};
};
struct TcCommand : McChannelBlockRegister<0x4008> {
  static constexpr Qz::Field RateClocks{3, 0}, WriteLatencyClocks{7, 4}, Clocks24ns{13, 8}, BelowRate2133{14},
      FromRate2133{15}, ClPlus5{22, 16}, CwlPlusTwr{30, 24};
};
/// Turnaround fields (MrcSetTimingField ids 0 and 1 live in bits 21:16 and 29:24).
struct TcTurnaroundA : McChannelBlockRegister<0x400C> {
  static constexpr Qz::Field Field0{5, 0}, Field1{13, 8}, Field2{21, 16}, Field3{29, 24}, Bit10{10};
};
struct TcTurnaroundB : McChannelBlockRegister<0x4010> {
  static constexpr Qz::Field Byte0{5, 0}, Byte1{13, 8}, Byte2{21, 16}, Byte3{29, 24};
};
struct TcTurnaroundC : McChannelBlockRegister<0x4014> {
  static constexpr Qz::Field WriteToReadL{6, 0}, WriteToReadS{13, 8}, Field2{21, 16}, Field3{29, 24};
};
struct TcTurnaroundD : McChannelBlockRegister<0x4018> {
  static constexpr Qz::Field Field0{5, 0}, Bit10{10}, Field2{21, 16}, Field3{29, 24};
};
/// Scheduler control of the channel: command rate and the bits the final set-up changes.
struct SchedulerControl : McChannelBlockRegister<0x401C> {
  static constexpr Qz::Field CommandRate{3, 2}, CommandStretch{6, 4}, Bit23{23}, Bit28{28}, RankBits{31, 29};
};
/// Round-trip latency of each rank (7 bits each).
struct RoundTripLatency : McChannelBlockRegister<0x4020> {
  static constexpr Qz::Field Rank[4] = {{6, 0}, {14, 8}, {22, 16}, {30, 24}};
};
/// IO latency of each rank, and the latency common to the channel.
struct IoLatency : McChannelBlockRegister<0x4024> {
  static constexpr Qz::Field Rank[4] = {{3, 0}, {7, 4}, {11, 8}, {15, 12}};
  static constexpr Qz::Field Added{22, 16}, Bits27to25{27, 25};
};
struct ChannelMisc28 : McChannelBlockRegister<0x4028> {
  static constexpr Qz::Field Bit12{12}, Update{31};
};
struct ChannelMisc2C : McChannelBlockRegister<0x402C> {};
struct ChannelMisc30 : McChannelBlockRegister<0x4030> {
  static constexpr Qz::Field Mode{25, 24}, Multiplier{28, 26};
};
struct ChannelMisc3C : McChannelBlockRegister<0x403C> {};
struct ChannelPowerBudget : McChannelBlockRegister<0x4040> {
  static constexpr Qz::Field Budget{23, 16}, Enable{24};
};
struct TcCas : McChannelBlockRegister<0x4070> {
  static constexpr Qz::Field Field8{2, 0}, ClMinusCwl{6, 4}, Lpddr3Read{10, 8}, Lpddr3Write{14, 12}, Cl{20, 16},
      Cwl{25, 21}, Delay8p5ns{30, 26}, LowPowerHighRate{31};
};
struct ChannelMisc210 : McChannelBlockRegister<0x4210> {
  static constexpr Qz::Field Middle{24, 8};
};
/// The LPDDR3 command register and its read data.
struct Lpddr3Command : McChannelBlockRegister<0x4214> {
  static constexpr Qz::Field Command{19, 18}, Busy{31};
  enum : UINT32 { Read = 0, Write = 1, ResetForm = 3 };
};
struct Lpddr3ReadData : McChannelBlockRegister<0x4218> {};
struct Lpddr3DqMap : McChannelBlockRegister<0x4230> {}; // 0x4230, 0x4234
struct RefreshTiming : McChannelBlockRegister<0x4238> {
  static constexpr Qz::Field Fixed{7, 0}, Kept{24, 8}, Watermark{31, 25};
};
struct RefreshInterval : McChannelBlockRegister<0x423C> {
  static constexpr Qz::Field Trefi{15, 0}, Trfc{25, 16};
};
struct SelfRefreshTiming : McChannelBlockRegister<0x4240> {
  static constexpr Qz::Field ExitDelay{11, 0}, Delay10ns{15, 12}, SelfRefreshExit{25, 16}, RateClass{30, 26};
};
struct ChannelMisc244 : McChannelBlockRegister<0x4244> {};
struct ZqTiming : McChannelBlockRegister<0x4248> {
  static constexpr Qz::Field Short{9, 0}, Long{19, 10};
};
struct RefreshControl : McChannelBlockRegister<0x424C> {
  static constexpr Qz::Field ModeRegisterValue{13, 0}, DoubleRefreshDimm0{14}, DoubleRefreshDimm1{15};
};
struct DdrIoControl : McChannelBlockRegister<0x4254> {
  static constexpr Qz::Field Bit4{4};
};
/// DIMM power weights: DIMM 1's weight in bits 15:8, DIMM 0's in bits 7:0.
struct DimmWeight5 : McChannelBlockRegister<0x4260> {};
struct DimmWeight4 : McChannelBlockRegister<0x4264> {};
struct DimmWeight3 : McChannelBlockRegister<0x4268> {};
struct DimmWeight1 : McChannelBlockRegister<0x426C> {};
struct DimmWeight2 : McChannelBlockRegister<0x4270> {};
/// Whole-clock write offset of each rank (0..2), and the retry permission.
struct WriteClockOffset : McChannelBlockRegister<0x4278> {
  static constexpr Qz::Field Rank[4] = {{1, 0}, {3, 2}, {5, 4}, {7, 6}};
  static constexpr Qz::Field RetryAllowed{31};
};
struct VendorRefreshSeed : McChannelBlockRegister<0x42B8> {}; // 64-bit
struct VendorRefreshBits : McChannelBlockRegister<0x42C0> {};

/// The mode-register state machine: a buffer of up to eight 64-bit command entries per channel.
struct MrsControl : McChannelBlockRegister<0x419C> {
  static constexpr Qz::Field Mode{2, 0}, Entries{18, 16};
};
struct MrsReset : McChannelBlockRegister<0x41C0> {
  static constexpr UINT32 Value = 16;
};
struct MrsEntry : McChannelBlockRegister<0x41C8> {
  // Low word: bank << 24 | address; high word: 0x0F000000 | command << 8 | active-low chip selects.
  static constexpr Qz::Field Address{15, 0}, Bank{27, 24}, ChipSelects{35, 32}, Command{43, 40};
  enum : UINT32 { Ddr3ModeRegister = 0, Ddr3Zq = 6, Ddr4ModeRegister = 8, Ddr4Zq = 14 };
};
/// Copies of the mode registers that the controller replays itself.
struct ModeRegisterReplay : McChannelBlockRegister<0x43A0> {}; // 0x43A0..0x43CC
struct Ddr4DeviceVref : McChannelBlockRegister<0x43B8> {};     // 64-bit, per rank + 8 r
struct ModeRegisterReplayStart : McChannelBlockRegister<0x43D0> {
  static constexpr Qz::Field Start{0};
};
struct VendorRefreshEnable : McChannelBlockRegister<0x43FC> {
  static constexpr Qz::Field Enable{8};
};

/// The command and control phase groups, per channel 0x100 apart.
struct ClockGroupPhase : McChannelRegister<0x180C, 0x100> {
  static constexpr Qz::Field Rank[4]      = {{6, 0}, {13, 7}, {20, 14}, {27, 21}};
  static constexpr UINT32    BothChannels = 0x390C;
};
/// Group 1. The register is inferred from its twin 0x1A08 and the saved range; the phases are initialised through
/// the 0x3208 broadcast.
struct Command1Phase : McChannelRegister<0x1408, 0x100> {
  static constexpr Qz::Field First{6, 0}, Second{13, 7};
};
struct Command2Phase : McChannelRegister<0x1A08, 0x100> {
  static constexpr Qz::Field First{6, 0}, Second{13, 7};
};
struct Command3Phase : McChannelRegister<0x1208, 0x100> {
  static constexpr Qz::Field First{6, 0}, Second{13, 7};
};
struct ChipSelectPhase : McChannelRegister<0x1C18, 0x100> {
  static constexpr Qz::Field Rank[4] = {{6, 0}, {13, 7}, {20, 14}, {27, 21}};
};
struct ChipSelectPhaseLpddr3 : McChannelRegister<0x1218, 0x100> {};
struct RankEnable : McChannelRegister<0x1800, 0x100> {
  static constexpr Qz::Field Ranks{3, 0};
};
/// Rank masks of the chip-select and command lines.
struct ChipSelectRankMask : McChannelRegister<0x1C20, 0x100> {};
struct CommandRankMask : McChannelRegister<0x1220, 0x100> {};
/// Registers whose bit 28 carries the rank controls.
struct RankControl1810 : McChannelRegister<0x1810, 0x100> {};
struct RankControl320C : McChannelRegister<0x320C, 0x100> {};
struct RankControl1C1C : McChannelRegister<0x1C1C, 0x100> {};
struct RankControl121C : McChannelRegister<0x121C, 0x100> {};
inline constexpr Qz::Field RankControlBit{28};
/// Broadcasts of the phase groups to both halves of a channel.
inline constexpr UINT32 CommandPhaseBroadcast    = 0x3208;
inline constexpr UINT32 ChipSelectPhaseBroadcast = 0x3418;

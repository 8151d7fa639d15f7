// Controller-wide registers: the DDR clock, the initialisation handshakes, the address map, the range registers,
// the power and thermal block, and the mark that a run finished.
#pragma once

#include "RegisterKinds.h"

/// Asks the DDR PLL for a ratio; Busy clears when it has locked.
struct DdrRatioRequest : McRegister<0x5E00> {
  static constexpr Qz::Field Ratio{3, 0}, Reference100Mhz{4}, HalfStep{5}, Busy{31};
};

/// The ratio the DDR PLL runs now.
struct DdrRatioStatus : McRegister<0x5E04> {
  static constexpr Qz::Field Ratio{3, 0}, Flag{8};
};

/// The memory code's version as major << 24 | minor << 16 | revision << 8 | build.
struct McCodeVersion : McRegister<0x5034> {};

struct McInitStatus : McRegister<0x5084> {
  static constexpr Qz::Field InitDone{16};
};

/// Starts a compensation cycle; Start clears when the cycle is done.
struct CompCycle : McRegister<0x5F08> {
  static constexpr Qz::Field Start{8};
  static constexpr UINT32    FinalValue = 20; // written when initialisation is done
};

/// Controller commands: self-refresh entry and exit, the idle handshake.
struct McCommand : McRegister<0x5060> {
  static constexpr UINT32    Idle          = 0x200;
  static constexpr UINT32    IdleWithDelay = 0x10200;
  static constexpr Qz::Field Value{15, 0}, Bit16{16};
};

struct McSelfRefreshStatus : McRegister<0x5074> {
  static constexpr Qz::Field InSelfRefresh{8};
};

/// The controller's initialisation control.
struct McInitControl : McRegister<0x5030> {
  static constexpr Qz::Field Bit0{0}, Bit3{3}, Done{5}, Bit7{7}, EnterSelfRefresh{11}, LeaveSelfRefresh{12},
      StartDramClock{22}, ResetIo{24};
};

/// Set to 1 by the last task of a good run; the next boot reads it to tell a warm reset after a good run.
struct McInitDoneMark : McRegister<0x5D10> {}; // 64-bit

/// Address map of the controller.
struct ChannelMap : McRegister<0x5000> {
  static constexpr Qz::Field DramType{1, 0}, LargerChannel{4}, Stacked{8}, StackedInverted{9}, SmallerSizeGb{18, 12},
      StackedBoundary{26, 24};
};
struct DimmMap : McChannelRegister<0x5004, 4> {
  static constexpr Qz::Field LargerDimm{0}, RankInterleave{4}, EnhancedInterleave{8}, Ecc{13, 12}, RankSelectMode{24},
      RankSelectBit{30, 28};
};
struct DimmSizes : McChannelRegister<0x500C, 4> {
  static constexpr Qz::Field LargerSizeGb{5, 0}, LargerWidth{9, 8}, LargerDualRank{10}, Larger8GbDdr3{11},
      SmallerSizeGb{21, 16}, SmallerWidth{25, 24}, SmallerDualRank{26}, Smaller8GbDdr3{27};
};
struct SchedulerConfig : McRegister<0x501C> {
  static constexpr Qz::Field SecondPass{30};
};
struct ChannelHash : McRegister<0x5024> {
  static constexpr Qz::Field Mask{19, 6}, LowBit{25, 24}, Enable{28};
};

/// The watched address ranges, 64-bit, i = 0..3.
struct AddressRangeRegister : McChannelRegister<0x50B0, 8> {
  static constexpr Qz::Field InRemapWindow{62}, Enable{63};
};

struct MemoryMapLock : McRegister<0x50FC> {
  static constexpr UINT32 Value = 0x8F;
};

/// The power and thermal block.
struct PowerControl : McRegister<0x5880> {
  static constexpr Qz::Field Bit0{0}, Bit1{1}, PowerDownOption{3, 2}, Bit4{4}, ReservedRange{5}, Bit6{6}, Bit7{7},
      Ddr4Bit8{8};
};
struct PowerWeightScale : McRegister<0x5884> {};
struct ChannelWeights : McRegister<0x5888> {};             // channel 1 in bits 15:8, channel 0 in bits 7:0
struct ThermalThreshold : McChannelRegister<0x5890, 4> {}; // i = 0..3
struct ThermalBudget : McRegister<0x58D0> {};
struct ThermalWord : McChannelRegister<0x58D4, 4> {}; // 0x58D4, 0x58D8, 0x58DC
struct PowerLimit0 : McRegister<0x58E0> {
  static constexpr Qz::Field Limit{14, 0}, Enable{15}, WindowLow{21, 17}, WindowHigh{23, 22};
};
struct PowerLimit1 : McRegister<0x58E4> {
  static constexpr Qz::Field Limit{14, 0}, Enable{15}, WindowLow{21, 17}, WindowHigh{23, 22}, Lock{31};
};
struct PowerDownConfig : McRegister<0x4C40> {
  static constexpr Qz::Field Timer{11, 0}, Mode{15, 12};
};
struct Workaround59B8 : McRegister<0x59B8> {};

/// Reading this register is how short stalls pass time: each read takes about two HPET ticks.
struct StallRegister : McRegister<0x4340> {};

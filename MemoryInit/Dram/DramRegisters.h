// The controller registers of the DRAM command layer.
#pragma once

#include "../Include/Registers/RegisterKinds.h"

struct McMrsReset : McChannelBlockRegister<0x41C0> {
  static constexpr UINT32 Value = 16; // empties the entry buffer
};
struct McMrsEntry : McChannelBlockRegister<0x41C8> {}; // 64-bit, appends one entry
struct McMrsControl : McChannelBlockRegister<0x419C> {
  static constexpr UINT32 Base = 0x30000080;
};
struct McMrsStart : McChannelBlockRegister<0x41D0> {};
struct McChipSelectEnable : McChannelBlockRegister<0x4190> {
  static constexpr Qz::Field Ranks{19, 16};
};
struct McLpddr3Command : McChannelBlockRegister<0x4214> {
  static constexpr Qz::Field Busy{31};
};
struct McLpddr3ReadData : McChannelBlockRegister<0x4218> {};
struct McRestoreControl : McChannelBlockRegister<0x4254> {};
struct McLpddr3RestoreWord : McChannelBlockRegister<0x4224> {};
struct McDdr4RestoreWord : McChannelBlockRegister<0x4228> {};
struct McOdtHold : McChannelBlockRegister<0x401C> {
  static constexpr Qz::Field HoldOdt{15};
};
// Test-engine registers the state machine shares: the per-channel sequence control and its command word.
struct McEngineChannelControl : McChannelRegister<0x48A8, 8> {
  static constexpr UINT32 ModeMask = 0x3800, CommandMode = 0x1000;
};
struct McEngineChannelCommand : McChannelRegister<0x48B8, 4> {
  static constexpr UINT32 ClearStatus = 4, Start = 5;
};
struct McEngineStatus : McRegister<0x4804> {};
struct McDramResetMask : McRegister<0x4D90> {};
struct McJedecMask : McRegister<0x4D94> {};
struct McDramClock {
  static constexpr UINT32 Start = 0x400000; // in the initialisation control register
};
/// The data-lane termination control of each channel's broadcast lane block.
struct McLaneOdtControl : McChannelRegister<0x1C20, 0x100> {};
/// The lanes' strobe register; written per rank after a restore.
struct McLaneRankStrobe {
  static constexpr UINT32    Lane0(UINT32 Channel) { return (Channel << 8) | 0x80; }
  static constexpr UINT32    Broadcast(UINT32 Channel) { return 0x3000 + 0x100 * Channel + 0x80; }
  static constexpr Qz::Field Rank{23, 22};
};

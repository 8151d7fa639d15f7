// The address rules of the memory controller's registers, all offsets from MCHBAR: controller-wide registers,
// per-channel blocks, and the per-lane blocks of the DDR I/O with their broadcast forms.
#pragma once

#include "../MrcTypes.h"

/// A register that exists once.
template <UINT32 RegisterOffset>
struct McRegister {
  static constexpr UINT32 Offset = RegisterOffset;
};

/// A register repeated per channel, Stride bytes apart.
template <UINT32 RegisterOffset, UINT32 Stride>
struct McChannelRegister {
  static constexpr UINT32 Offset = RegisterOffset;
  static constexpr UINT32 For(UINT32 Channel) { return RegisterOffset + Stride * Channel; }
};

/// A register of the channel blocks at 0x4000 (channel 0) and 0x4400 (channel 1). A write to Broadcast reaches
/// both channels' copies.
template <UINT32 RegisterOffset>
struct McChannelBlockRegister : McChannelRegister<RegisterOffset, 0x400> {
  static_assert(RegisterOffset >= 0x4000 && RegisterOffset < 0x4400);
  static constexpr UINT32 Broadcast = 0x4C00 + (RegisterOffset - 0x4000);
};

/// The lane that addresses a channel's broadcast block instead of one byte lane.
inline constexpr UINT32 McAllLanes = 9;

/// A register of each data byte lane (lane 8 carries ECC). Lane blocks lie at ((channel + 2 x lane) << 8); a lane
/// of 9 or more addresses the channel's broadcast block, and AllChannels every lane of both channels.
template <UINT32 RegisterOffset>
struct McLaneRegister {
  static constexpr UINT32 Offset      = RegisterOffset;
  static constexpr UINT32 AllChannels = 0x3600 + RegisterOffset;
  static constexpr UINT32 For(UINT32 Channel, UINT32 Lane) {
    return Lane < McAllLanes ? ((Channel + 2 * Lane) << 8) | RegisterOffset : 0x3000 + Channel * 0x100 + RegisterOffset;
  }
};

/// A per-rank family of lane registers, four bytes per rank.
template <UINT32 FirstOffset>
struct McLaneRankRegister {
  static constexpr UINT32 Offset = FirstOffset;
  static constexpr UINT32 AllChannels(UINT32 Rank) { return 0x3600 + FirstOffset + 4 * Rank; }
  static constexpr UINT32 For(UINT32 Channel, UINT32 Lane, UINT32 Rank) {
    return McLaneRegister<FirstOffset>::For(Channel, Lane) + 4 * Rank;
  }
};

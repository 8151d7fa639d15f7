// The sequencer's state beside the host record: the pass being run, the pass's margin limits, and the images of
// the controller registers that steps change by read-modify-write. It is cleared with the outputs before a
// restart and between passes.
#pragma once

#include "MarginParameters.h"

#pragma pack(push, 1)

/// Register images of one channel.
struct MrcChannelRegisterImage {
  UINT32 LaneBroadcast80; // the byte-broadcast 0x80 register
  UINT32 Lane6C[MrcLaneCount];
  UINT32 Lane70[MrcLaneCount];
  UINT32 Timing4000;
  UINT32 Timing4004;
  UINT32 Timing4070;
  UINT32 Timing400C;
  UINT32 Timing4010;
  UINT32 Timing4014;
  UINT32 Timing4018;
  UINT32 Latency4024; // written after receive enable
};
static_assert(sizeof(MrcChannelRegisterImage) == 108);

struct MrcSequencerState {
  UINT32                         Size;         // 269
  Qz::Ptr32<MrcMarginLimitTable> MarginLimits; // the current pass's copy
  UINT8                          ReservedA[12];
  UINT32                         Pass; // 0 or 1
  UINT8                          ReservedB[9];
  UINT32                         CompTargetA;   // image of 0x3A14
  UINT32                         CompTargetB;   // image of 0x3A18 (DDR-IO supply and comp targets)
  UINT32                         SlewImage;     // image of 0x3A28
  UINT32                         VrefGenerator; // image of the voltage generators (0x84, written as 0x3684)
  UINT32                         CompControl;   // image of 0x2008
  MrcChannelRegisterImage        Channels[MrcChannelCount];
};
static_assert(sizeof(MrcSequencerState) == 269);
static_assert(offsetof(MrcSequencerState, MarginLimits) == 4);
static_assert(offsetof(MrcSequencerState, Pass) == 0x14);
static_assert(offsetof(MrcSequencerState, CompTargetA) == 33);
static_assert(offsetof(MrcSequencerState, CompTargetB) == 37);
static_assert(offsetof(MrcSequencerState, SlewImage) == 41);
static_assert(offsetof(MrcSequencerState, VrefGenerator) == 45);
static_assert(offsetof(MrcSequencerState, CompControl) == 49);
static_assert(offsetof(MrcSequencerState, Channels) == 53);
static_assert(offsetof(MrcSequencerState, Channels[0].Timing4070) == 137);
static_assert(offsetof(MrcSequencerState, Channels[0].Timing400C) == 141);
static_assert(offsetof(MrcSequencerState, Channels[0].Timing4018) == 153);

#pragma pack(pop)

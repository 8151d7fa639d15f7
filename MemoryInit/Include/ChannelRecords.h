// What the memory code keeps per channel: the input block (policy, SPD images, board wiring) and the output record
// (decoded DIMMs, trained delays and their stored copies, margin reports).
#pragma once

#include "DimmRecords.h"
#include "MarginParameters.h"

#pragma pack(push, 1)

/// The board's LPDDR3 command-half row of a channel: which lanes each command/address half drives.
struct MrcLpddr3HalfMap {
  UINT8 HalfLanes[2]; // lane mask of each half; a DIMM slot's data timing moves with its half
  UINT8 ReservedA[2];
  UINT8 HalfMasks[2]; // a lane belongs to half 0 when its bit is set in HalfMasks[0]; each is compared with a half
  UINT8 ReservedB[6];
};
static_assert(sizeof(MrcLpddr3HalfMap) == 12);
static_assert(offsetof(MrcLpddr3HalfMap, HalfMasks) == 4);

struct MrcChannelInput {
  MrcRecordState   State;        // Present when a slot is enabled, Disabled when both are
  UINT32           EnabledSlots; // 0..2
  MrcDimmInput     Dimms[MrcDimmsPerChannel];
  UINT8            Lpddr3DqsByteMap[8];     // board wiring, from MemoryServicesConfig
  UINT8            Lpddr3CaFeedbackMap[64]; // filled by command/address training
  MrcLpddr3HalfMap Lpddr3DqByteMap;         // board wiring, from MemoryServicesConfig
};
static_assert(sizeof(MrcChannelInput) == 1346);
static_assert(offsetof(MrcChannelInput, Dimms) == 8);
static_assert(offsetof(MrcChannelInput, Lpddr3DqsByteMap) == 1262);
static_assert(offsetof(MrcChannelInput, Lpddr3CaFeedbackMap) == 1270);
static_assert(offsetof(MrcChannelInput, Lpddr3DqByteMap) == 1334);

/// One bit of a per-bit family: its kept value between two report bytes whose meaning depends on the family.
struct MrcPerBitRecord {
  UINT8 ReportA; // read/write deskew: low margin; receiver offset and write voltage: high margin
  UINT8 Value;   // the kept per-bit code
  UINT8 ReportB; // the other side
};
static_assert(sizeof(MrcPerBitRecord) == 3);

/// A per-bit family over all ranks, lanes and bits.
struct MrcPerBitFamily {
  MrcPerBitRecord Bit[MrcRanksPerChannel][MrcLaneCount][MrcBitsPerLane];
};
static_assert(sizeof(MrcPerBitFamily) == 864);

/// Stored copies of the command-group phases.
struct MrcCommandGroupCopies {
  UINT32 Group3;
  UINT32 Group2;
  UINT32 Group2Half0; // LPDDR3 halves of group 2
  UINT32 Group2Half1;
  UINT32 Group1Half0; // group 1, and its LPDDR3 second half
  UINT32 Group1Half1;
};
static_assert(sizeof(MrcCommandGroupCopies) == 24);

/// Margin report bytes of the command classes, per rank.
struct MrcCommandMarginReport {
  UINT8 CommandTimingLow;
  UINT8 CommandTimingHigh;
  UINT8 CommandVoltageHigh;
  UINT8 CommandVoltageLow;
};
static_assert(sizeof(MrcCommandMarginReport) == 4);

/// Per rank and lane, index = lane + 9 x rank.
inline constexpr UINT32 MrcRankLaneCount = MrcRanksPerChannel * MrcLaneCount;

struct MrcChannelOutput {
  MrcRecordState         State;          // Present when populated
  UINT32                 SmallerChannel; // 1 for the channel with less memory
  MrcTimingSet           Timings[MrcProfileCount];
  MrcTimeBase            TimeBases[MrcDimmsPerChannel][MrcProfileCount];
  UINT32                 SizeMb;
  UINT32                 DimmCount;
  UINT32                 LaneOffsetWord[MrcLaneCount]; // copies of the lanes' offset registers (0x7C)
  UINT32                 LaneRegister68[MrcLaneCount]; // copies of the lanes' 0x68 registers
  MrcCommandGroupCopies  CommandGroups;
  UINT16                 WriteW1[MrcRankLaneCount]; // write strobe delay
  UINT16                 WriteW0[MrcRankLaneCount]; // write data delay
  UINT16                 ReadR0[MrcRankLaneCount];  // receive-enable delay, fine ticks (64 = one IO-latency step)
  UINT8                  ReservedA[72];
  UINT8                  ClockPhase[MrcRanksPerChannel];       // group 0, 7 bits
  UINT8                  ChipSelectPhase[MrcRanksPerChannel];  // group 4
  UINT8                  ChipSelectPhase2[MrcRanksPerChannel]; // group 4, second word
  UINT8                  WriteW2[MrcRankLaneCount];
  MrcCommandMarginReport CommandMargins[MrcRanksPerChannel];
  MrcPerBitFamily        ReadDeskew;     // margin parameter 9; reports read timing
  MrcPerBitFamily        WriteDeskew;    // margin parameter 8; reports write timing
  MrcPerBitFamily        ReceiverOffset; // margin parameter 10; reports read voltage
  MrcPerBitFamily        WriteVoltage;   // reports write voltage
  UINT8                  ReadLaneOffsetMargins[MrcRanksPerChannel][2];
  UINT8                  WriteTimingOffsetMargins[MrcRanksPerChannel][2];
  UINT8                  IoLatency[MrcRanksPerChannel];
  UINT8                  RoundTripLatency[MrcRanksPerChannel];
  UINT32                 AddedLatency;
  INT8                   ReadR4[MrcLaneCount]; // read voltage field, per lane
  UINT8                  ReadR2[MrcRankLaneCount];
  UINT8                  ReadR1[MrcRankLaneCount]; // read strobe delays
  UINT8                  ReadR3[MrcRankLaneCount];
  UINT8                  RankPresent;        // bit r for rank r, two bits per DIMM
  UINT8                  Lpddr3CommandLines; // LPDDR3 command-line mask
  MrcDimmOutput          Dimms[MrcDimmsPerChannel];
};
static_assert(sizeof(MrcChannelOutput) == 4901);
static_assert(offsetof(MrcChannelOutput, SmallerChannel) == 4);
static_assert(offsetof(MrcChannelOutput, Timings) == 8);
static_assert(offsetof(MrcChannelOutput, TimeBases) == 176);
static_assert(offsetof(MrcChannelOutput, SizeMb) == 240);
static_assert(offsetof(MrcChannelOutput, DimmCount) == 244);
static_assert(offsetof(MrcChannelOutput, LaneOffsetWord) == 248);
static_assert(offsetof(MrcChannelOutput, LaneRegister68) == 284);
static_assert(offsetof(MrcChannelOutput, CommandGroups) == 320);
static_assert(offsetof(MrcChannelOutput, CommandGroups.Group1Half1) == 340);
static_assert(offsetof(MrcChannelOutput, WriteW1) == 344);
static_assert(offsetof(MrcChannelOutput, WriteW0) == 416);
static_assert(offsetof(MrcChannelOutput, ReadR0) == 488);
static_assert(offsetof(MrcChannelOutput, ClockPhase) == 632);
static_assert(offsetof(MrcChannelOutput, ChipSelectPhase) == 636);
static_assert(offsetof(MrcChannelOutput, ChipSelectPhase2) == 640);
static_assert(offsetof(MrcChannelOutput, WriteW2) == 644);
static_assert(offsetof(MrcChannelOutput, CommandMargins) == 680);
static_assert(offsetof(MrcChannelOutput, ReadDeskew) == 696);
static_assert(offsetof(MrcChannelOutput, ReadDeskew.Bit[0][0][0].Value) == 697);
static_assert(offsetof(MrcChannelOutput, WriteDeskew) == 1560);
static_assert(offsetof(MrcChannelOutput, ReceiverOffset) == 2424);
static_assert(offsetof(MrcChannelOutput, WriteVoltage) == 3288);
static_assert(offsetof(MrcChannelOutput, ReadLaneOffsetMargins) == 4152);
static_assert(offsetof(MrcChannelOutput, WriteTimingOffsetMargins) == 4160);
static_assert(offsetof(MrcChannelOutput, IoLatency) == 4168);
static_assert(offsetof(MrcChannelOutput, RoundTripLatency) == 4172);
static_assert(offsetof(MrcChannelOutput, AddedLatency) == 4176);
static_assert(offsetof(MrcChannelOutput, ReadR4) == 4180);
static_assert(offsetof(MrcChannelOutput, ReadR2) == 4189);
static_assert(offsetof(MrcChannelOutput, ReadR1) == 4225);
static_assert(offsetof(MrcChannelOutput, ReadR3) == 4261);
static_assert(offsetof(MrcChannelOutput, RankPresent) == 4297);
static_assert(offsetof(MrcChannelOutput, Lpddr3CommandLines) == 4298);
static_assert(offsetof(MrcChannelOutput, Dimms) == 4299);
static_assert(offsetof(MrcChannelOutput, Dimms[1]) == 4600);
static_assert(offsetof(MrcChannelOutput, Dimms[0].ModeRegisters) == 4532);

#pragma pack(pop)

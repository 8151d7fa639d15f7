// Registers of the DDR I/O: the per-lane timing, deskew and offset families, the voltage generators and the
// compensation block.
#pragma once

#include "RegisterKinds.h"

/// Read timing of one rank: receive enable (R0), the two read strobe delays (R1, R3), and R2 and R4.
struct LaneReadTiming : McLaneRankRegister<0x00> {
  static constexpr Qz::Field R0{8, 0}, R1{14, 9}, R2{19, 15}, R3{25, 20}, R4{31, 26};
};

/// Read per-bit deskew of one rank: eight 4-bit codes.
struct LaneReadDeskew : McLaneRankRegister<0x10> {};

/// Write timing of one rank: data delay W0, strobe delay W1, and W2.
struct LaneWriteTiming : McLaneRankRegister<0x20> {
  static constexpr Qz::Field W0{8, 0}, W1{17, 9}, W2{25, 20};
};

/// Write per-bit deskew of one rank.
struct LaneWriteDeskew : McLaneRankRegister<0x30> {};

/// The third per-bit family (receiver offset codes), one register per rank. Lane blocks are addressed
/// 0x50 + 4 x rank + 0x100 x channel + 0x200 x lane, like the other lane registers.
struct LaneReceiverDeskew : McLaneRankRegister<0x50> {
  /// The byte-group broadcast form: group g of every lane of both channels.
  static constexpr UINT32 Group(UINT32 GroupIndex) { return 0x3650 + 4 * GroupIndex; }
  static constexpr UINT32 AllGroups = 0xFF;
};

/// Mode-register copies and other per-rank lane registers.
struct LaneModeRegisterCopy : McLaneRankRegister<0x60> {};
/// What a lane reports in a training mode: the strobe samples it saw (receive enable, levelling), or 1 for a
/// pattern read right and 2 for one read wrong (MPR reads). Computed when read.
struct LaneTrainingResult : McLaneRegister<0x60> {};
struct LaneRegister68 : McLaneRegister<0x68> {};

struct LaneControl6C : McLaneRegister<0x6C> {
  static constexpr Qz::Field RankControl{6}, Lpddr3DriveBits{30, 28};
};

struct LaneControl70 : McLaneRegister<0x70> {
  static constexpr Qz::Field ReadWindow{17, 13}, Bit19{19}, DynamicTermination{23}, WriteNudged{29}, ReadNudged{30};
};

/// The lane's signed margin offsets, which the margin searches move.
struct LaneOffsets : McLaneRegister<0x7C> {
  static constexpr Qz::Field Offset0{5, 0}, ReadTiming{11, 6}, WriteTiming{17, 12}, Offset3{23, 18},
      ReadVoltage{30, 24};
};

/// Raising an update bit makes the lane take the new timing of the rank in Rank.
struct LaneUpdate : McLaneRegister<0x80> {
  static constexpr Qz::Field ReadUpdate{20}, WriteUpdate{21}, Rank{23, 22}, Lpddr3Bit30{30};
};

/// The CPU's reference-voltage generators: three signed 7-bit fields, each with a go and a done bit.
struct VrefGenerators : McLaneRegister<0x84> {
  static constexpr Qz::Field Selector2{6, 0}, Selector1{13, 7}, Selector0{20, 14}, Go2{21}, Go1{22}, Go0{23}, Done2{29},
      Done0{30}, Done1{31};
};

/// Broadcast of the voltage generators (the register image keeps this word).
inline constexpr UINT32 VrefGeneratorsBroadcast = 0x3684;

/// The compensation block.
struct CompCodes : McRegister<0x3A00> {}; // 0x3A00..0x3A10, results of a comp cycle
struct CompTargetA : McRegister<0x3A14> {};
struct CompTargetB : McRegister<0x3A18> {};
struct CompSlew : McRegister<0x3A28> {
  static constexpr Qz::Field CodeA{11, 8}, CodeB{16, 12};
};

/// Per-channel scrambler seed.
struct ScramblerSeed : McChannelRegister<0x2000, 4> {};

struct CompControl : McRegister<0x2008> {
  static constexpr Qz::Field Bit5{5}, Bit23{23};
};

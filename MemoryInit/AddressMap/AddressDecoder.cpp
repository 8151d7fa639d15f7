// The address decoder and encoder: system address <-> channel, DIMM, rank, bank group, bank, row and column. The
// controller places the bits of a DRAM location by one of 50 map configurations; which one applies follows from
// the DRAM type and the population of the channel, and for two DIMMs of different sizes also from the zone: the
// lower part where the two DIMMs interleave, or the rest of the larger DIMM above it.
#include "AddressDecoder.h"
#include "../Include/Registers/Controller.h"
#include "../Include/Registers/HostBridge.h"

#include <array>

namespace {

// ---------------------------------------------------------------------------------------------------------------
// The map configurations

enum class ColumnLayout : UINT8 {
  Low10,   // column bits 9..0 at address bits 12..3
  Full11,  // column bits 10..0 at address bits 13..3
  Ddr4Gap, // column bits 9..3 at 13..7 and 2..0 at 5..3: bit 6 carries a bank-group bit
};

/// A configuration as written down: the positions of the select and bank bits, the row run (RowCount bits
/// descending from RowTop, the lowest one at RowZero when that is not 0) and the column layout. 0 is "no bit".
struct ConfigSource {
  UINT8        Dimm, Rank, BankGroup1, BankGroup0, Bank1, Bank0;
  UINT8        RowTop, RowCount, RowZero;
  ColumnLayout Columns;
  UINT8        Partner[7]; // DIMM, rank, BG1, BG0, BA1, BA0, column 10
};

constexpr ColumnLayout A = ColumnLayout::Low10, B = ColumnLayout::Full11, C = ColumnLayout::Ddr4Gap;

// Configurations 0..19, 42 and 43 serve DDR3 (the second bank-group byte is the third bank bit), 20..41 DDR4,
// 44..49 LPDDR3.
constexpr ConfigSource Sources[50] = {
    {0, 0, 0, 15, 14, 13, 31, 16, 0, A, {0, 0, 0, 18, 17, 16, 0}},      // 0
    {16, 0, 0, 15, 14, 13, 32, 16, 0, A, {20, 0, 0, 19, 18, 17, 0}},    // 1
    {0, 15, 0, 16, 14, 13, 32, 16, 0, A, {0, 19, 0, 20, 18, 17, 0}},    // 2
    {17, 15, 0, 16, 14, 13, 33, 16, 0, A, {22, 20, 0, 21, 19, 18, 0}},  // 3
    {16, 17, 0, 15, 14, 13, 33, 16, 0, A, {21, 22, 0, 20, 19, 18, 0}},  // 4
    {16, 0, 0, 15, 14, 13, 32, 16, 0, A, {21, 0, 0, 20, 19, 18, 0}},    // 5
    {0, 0, 0, 16, 15, 14, 32, 16, 0, B, {0, 0, 0, 19, 18, 17, 0}},      // 6
    {17, 0, 0, 16, 15, 14, 33, 16, 0, B, {21, 0, 0, 20, 19, 18, 0}},    // 7
    {0, 16, 0, 17, 15, 14, 33, 16, 0, B, {0, 20, 0, 21, 19, 18, 0}},    // 8
    {18, 16, 0, 17, 15, 14, 34, 16, 0, B, {23, 21, 0, 22, 20, 19, 0}},  // 9
    {17, 18, 0, 16, 15, 14, 34, 16, 0, B, {22, 23, 0, 21, 20, 19, 0}},  // 10
    {17, 0, 0, 16, 15, 14, 33, 16, 0, B, {22, 0, 0, 21, 20, 19, 0}},    // 11
    {16, 0, 0, 17, 15, 14, 33, 16, 0, B, {21, 0, 0, 22, 20, 19, 18}},   // 12
    {16, 0, 0, 15, 14, 13, 32, 16, 0, A, {21, 0, 0, 20, 19, 18, 0}},    // 13
    {17, 16, 0, 18, 15, 14, 34, 16, 0, B, {22, 21, 0, 23, 20, 19, 18}}, // 14
    {17, 16, 0, 15, 14, 13, 33, 16, 0, A, {22, 21, 0, 20, 19, 18, 0}},  // 15
    {16, 0, 0, 17, 15, 14, 33, 16, 0, B, {21, 0, 0, 22, 20, 19, 18}},   // 16
    {16, 17, 0, 15, 14, 13, 33, 16, 0, A, {21, 22, 0, 20, 19, 18, 0}},  // 17
    {16, 17, 0, 18, 15, 14, 34, 16, 0, B, {21, 22, 0, 23, 20, 19, 18}}, // 18
    {16, 0, 0, 15, 14, 13, 32, 16, 0, A, {21, 0, 0, 20, 19, 18, 0}},    // 19
    {0, 0, 14, 6, 16, 15, 33, 17, 0, C, {0, 0, 17, 13, 19, 18, 0}},     // 20
    {17, 0, 14, 6, 16, 15, 34, 17, 0, C, {21, 0, 18, 13, 20, 19, 0}},   // 21
    {0, 15, 14, 6, 17, 16, 34, 17, 0, C, {0, 19, 18, 13, 21, 20, 0}},   // 22
    {17, 15, 14, 6, 18, 16, 35, 17, 0, C, {22, 20, 19, 13, 23, 21, 0}}, // 23
    {17, 15, 14, 6, 18, 16, 35, 17, 0, C, {22, 20, 19, 13, 23, 21, 0}}, // 24
    {17, 0, 14, 6, 16, 15, 34, 17, 0, C, {22, 0, 19, 13, 21, 20, 0}},   // 25
    {0, 0, 0, 6, 15, 14, 32, 17, 0, C, {0, 0, 0, 13, 17, 16, 0}},       // 26
    {16, 0, 0, 6, 15, 14, 33, 17, 0, C, {19, 0, 0, 13, 18, 17, 0}},     // 27
    {0, 14, 0, 6, 16, 15, 33, 17, 0, C, {0, 17, 0, 13, 19, 18, 0}},     // 28
    {16, 14, 0, 6, 17, 15, 34, 17, 0, C, {20, 18, 0, 13, 21, 19, 0}},   // 29
    {16, 14, 0, 6, 17, 15, 34, 17, 0, C, {20, 18, 0, 13, 21, 19, 0}},   // 30
    {16, 0, 0, 6, 15, 14, 33, 17, 0, C, {20, 0, 0, 13, 19, 18, 0}},     // 31
    {17, 0, 14, 6, 16, 15, 34, 17, 0, C, {19, 0, 17, 13, 0, 18, 0}},    // 32
    {17, 0, 0, 6, 15, 14, 33, 17, 16, C, {19, 0, 0, 13, 18, 17, 0}},    // 33
    {17, 15, 14, 6, 18, 16, 35, 17, 0, C, {21, 19, 18, 13, 22, 20, 0}}, // 34
    {17, 14, 0, 6, 16, 15, 34, 17, 0, C, {21, 18, 0, 13, 20, 19, 0}},   // 35
    {17, 15, 14, 6, 18, 16, 35, 17, 0, C, {21, 20, 19, 13, 22, 0, 0}},  // 36
    {17, 0, 0, 6, 15, 14, 33, 17, 16, C, {21, 0, 0, 13, 20, 19, 0}},    // 37
    {17, 14, 0, 6, 16, 15, 34, 17, 0, C, {21, 18, 0, 13, 20, 19, 0}},   // 38
    {17, 0, 14, 6, 16, 15, 34, 17, 0, C, {21, 0, 18, 13, 20, 19, 0}},   // 39
    {0, 0, 14, 6, 16, 15, 33, 17, 0, C, {0, 0, 17, 13, 19, 18, 0}},     // 40
    {0, 0, 0, 6, 15, 14, 32, 17, 0, C, {0, 0, 0, 13, 18, 17, 0}},       // 41
    {0, 0, 0, 15, 14, 13, 31, 16, 0, A, {0, 0, 0, 18, 17, 16, 0}},      // 42
    {0, 0, 0, 16, 15, 14, 32, 16, 0, B, {0, 0, 0, 19, 18, 17, 0}},      // 43
    {0, 0, 0, 15, 14, 13, 30, 15, 0, A, {0, 0, 0, 18, 17, 16, 0}},      // 44
    {0, 15, 0, 16, 14, 13, 31, 15, 0, A, {0, 19, 0, 20, 18, 17, 0}},    // 45
    {0, 0, 0, 16, 15, 14, 31, 15, 0, B, {0, 0, 0, 19, 18, 17, 0}},      // 46
    {0, 16, 0, 17, 15, 14, 32, 15, 0, B, {0, 20, 0, 21, 19, 18, 0}},    // 47
    {0, 0, 0, 15, 14, 13, 30, 15, 0, A, {0, 0, 0, 18, 17, 16, 0}},      // 48
    {0, 0, 0, 16, 15, 14, 31, 15, 0, B, {0, 0, 0, 19, 18, 17, 0}},      // 49
};

constexpr UINT32 RowBits = 17, ColumnBits = 11;

/// A configuration unpacked: the system-address bit of every field bit (0: none).
struct MapConfig {
  UINT8 Dimm, Rank, BankGroup[2], Bank[2]; // index 0 is bit 0
  UINT8 Row[RowBits];
  UINT8 Column[ColumnBits];
  UINT8 Partner[7];
};

constexpr MapConfig Unpack(const ConfigSource &Source) {
  MapConfig Config{};
  Config.Dimm         = Source.Dimm;
  Config.Rank         = Source.Rank;
  Config.BankGroup[1] = Source.BankGroup1;
  Config.BankGroup[0] = Source.BankGroup0;
  Config.Bank[1]      = Source.Bank1;
  Config.Bank[0]      = Source.Bank0;
  for (UINT32 Index = 0; Index < Source.RowCount; Index++) {
    Config.Row[Source.RowCount - 1 - Index] = static_cast<UINT8>(Source.RowTop - Index);
  }
  if (Source.RowZero != 0) {
    Config.Row[0] = Source.RowZero;
  }
  for (UINT32 Bit = 0; Bit < ColumnBits; Bit++) {
    UINT32 Position = 0;
    switch (Source.Columns) {
      case ColumnLayout::Low10:
        Position = Bit < 10 ? Bit + 3 : 0;
        break;
      case ColumnLayout::Full11:
        Position = Bit + 3;
        break;
      case ColumnLayout::Ddr4Gap:
        Position = Bit < 3 ? Bit + 3 : (Bit < 10 ? Bit + 4 : 0);
        break;
    }
    Config.Column[Bit] = static_cast<UINT8>(Position);
  }
  for (UINT32 Index = 0; Index < 7; Index++) {
    Config.Partner[Index] = Source.Partner[Index];
  }
  return Config;
}

constexpr std::array<MapConfig, 50> BuildConfigs() {
  std::array<MapConfig, 50> Configs{};
  for (UINT32 Index = 0; Index < 50; Index++) {
    Configs[Index] = Unpack(Sources[Index]);
  }
  return Configs;
}

constexpr std::array<MapConfig, 50> Configs = BuildConfigs();

// Index of the fields in MapConfig::Partner.
enum PartnerOf : UINT32 {
  DimmPartner,
  RankPartner,
  BankGroup1Partner,
  BankGroup0Partner,
  Bank1Partner,
  Bank0Partner,
  Column10Partner
};

static_assert(Configs[20].Column[3] == 7 && Configs[20].Column[2] == 5 && Configs[20].Column[10] == 0);
static_assert(Configs[33].Row[0] == 16 && Configs[33].Row[1] == 18 && Configs[33].Row[16] == 33);
static_assert(Configs[44].Row[14] == 30 && Configs[44].Row[15] == 0);

// ---------------------------------------------------------------------------------------------------------------
// The population of a channel, from its registers

constexpr UINT32 LinesPerGb = 1U << 24; // 64-byte lines

enum class DramKind : UINT8 { Ddr4, Ddr3, Lpddr3 };

struct DimmGeometry {
  UINT64  SizeLines;
  UINT32  SizeGb;
  UINT8   Width; // 8, 16 or 32
  BOOLEAN TwoRanks;
  BOOLEAN Flag8Gb;
};

struct ChannelGeometry {
  DramKind     Kind;
  DimmGeometry Larger, Smaller;
  UINT8        LargerSlot;
  BOOLEAN      RankInterleave, Enhanced, RankSelect;
  UINT8        RankSelectBit;
  UINT8        DimmCount;
};

DramKind KindOf(const AddrMapRegisters &Registers) {
  switch (ChannelMap::DramType.Get(Registers.ChannelMap)) {
    case 0:
      return DramKind::Ddr4;
    case 1:
      return DramKind::Ddr3;
    default:
      return DramKind::Lpddr3;
  }
}

BOOLEAN WidthOf(UINT32 Code, UINT8 &Width) {
  if (Code > 2) {
    return FALSE;
  }
  Width = static_cast<UINT8>(8U << Code);
  return TRUE;
}

/// FALSE when the channel holds no memory or its registers hold a width code that does not exist.
BOOLEAN ReadChannel(const AddrMapRegisters &Registers, UINT32 Channel, ChannelGeometry &Geometry) {
  UINT32 Sizes = Registers.DimmSizes[Channel];
  UINT32 Map   = Registers.DimmMap[Channel];

  Geometry.Kind             = KindOf(Registers);
  Geometry.Larger.SizeGb    = DimmSizes::LargerSizeGb.Get(Sizes);
  Geometry.Larger.TwoRanks  = DimmSizes::LargerDualRank.IsSet(Sizes);
  Geometry.Larger.Flag8Gb   = DimmSizes::Larger8GbDdr3.IsSet(Sizes);
  Geometry.Smaller.SizeGb   = DimmSizes::SmallerSizeGb.Get(Sizes);
  Geometry.Smaller.TwoRanks = DimmSizes::SmallerDualRank.IsSet(Sizes);
  Geometry.Smaller.Flag8Gb  = DimmSizes::Smaller8GbDdr3.IsSet(Sizes);
  if (!WidthOf(DimmSizes::LargerWidth.Get(Sizes), Geometry.Larger.Width) ||
      !WidthOf(DimmSizes::SmallerWidth.Get(Sizes), Geometry.Smaller.Width)) {
    return FALSE;
  }
  Geometry.Larger.SizeLines  = static_cast<UINT64>(Geometry.Larger.SizeGb) * LinesPerGb;
  Geometry.Smaller.SizeLines = static_cast<UINT64>(Geometry.Smaller.SizeGb) * LinesPerGb;
  Geometry.LargerSlot        = DimmMap::LargerDimm.Get(Map);
  Geometry.RankInterleave    = DimmMap::RankInterleave.IsSet(Map);
  Geometry.Enhanced          = DimmMap::EnhancedInterleave.IsSet(Map);
  Geometry.RankSelect        = DimmMap::RankSelectMode.IsSet(Map);
  Geometry.RankSelectBit     = DimmMap::RankSelectBit.Get(Map);
  Geometry.DimmCount         = Geometry.Larger.SizeGb == 0 ? 0 : (Geometry.Smaller.SizeGb == 0 ? 1 : 2);
  return Geometry.DimmCount != 0;
}

AddrMapSelection SelectionOf(const AddrMapRegisters &Registers, const ChannelGeometry &Geometry, BOOLEAN Zone1) {
  const DimmGeometry &L = Geometry.Larger;
  const DimmGeometry &S = Geometry.Smaller;
  AddrMapSelection    Selection{};
  Selection.DramType       = ChannelMap::DramType.Get(Registers.ChannelMap);
  Selection.DimmCount      = Geometry.DimmCount;
  Selection.RankCount      = Geometry.DimmCount == 1 ? 1 + L.TwoRanks : 2 + L.TwoRanks + S.TwoRanks;
  Selection.LargerTwoRanks = L.TwoRanks;
  Selection.Count8GbX8     = (L.Flag8Gb && L.Width == 8) + (Geometry.DimmCount == 2 && S.Flag8Gb && S.Width == 8);
  Selection.Larger8Gb      = L.Flag8Gb;
  Selection.LargerWidth    = L.Width;
  Selection.SameWidth      = Geometry.DimmCount == 1 || L.Width == S.Width;
  Selection.RankInterleave = Geometry.RankInterleave || Geometry.RankSelect;
  Selection.Zone1          = Zone1;
  return Selection;
}

/// The configuration refined by the DIMM the location lies on.
UINT8 RefineConfig(UINT8 Config, const DimmGeometry &Dimm) {
  BOOLEAN X8With8Gb = Dimm.Flag8Gb && Dimm.Width == 8;
  switch (Config) {
    case 4:
    case 10:
    case 24:
    case 30:
      return Config + !Dimm.TwoRanks;
    case 12:
    case 14:
    case 16:
    case 18:
      return Config + !X8With8Gb;
    case 42:
      return Config + X8With8Gb;
    case 32:
    case 34:
    case 36:
    case 40:
      return Config + (Dimm.Width != 8);
    case 38:
      return Config + (Dimm.Width == 8);
    case 48:
      return Config + (Dimm.Width != 32);
    default:
      return Config;
  }
}

/// Rows of the DIMM as the decoder masks them: the size in lines over the lines of a row and the rank count.
UINT64 RowMask(DramKind Kind, const DimmGeometry &Dimm) {
  BOOLEAN Wide = (Kind == DramKind::Ddr4 && Dimm.Width == 8) ||
                 (Kind == DramKind::Ddr3 && Dimm.Width == 8 && Dimm.Flag8Gb) ||
                 (Kind == DramKind::Lpddr3 && Dimm.Width == 16);
  UINT32 Shift = (Wide ? 11 : 10) + Dimm.TwoRanks;
  return (Dimm.SizeLines >> Shift) - 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Bits

/// Bit Position of the system address, with address bits from 6 up taken from the line address Lines.
UINT32 BitAt(UINT64 Lines, UINT64 Address, UINT8 Position) {
  if (Position == 0) {
    return 0;
  }
  if (Position < 6) {
    return static_cast<UINT32>(Address >> Position) & 1;
  }
  return static_cast<UINT32>(Lines >> (Position - 6)) & 1;
}

UINT32 Parity14(UINT64 Value) {
  UINT32 Bits = static_cast<UINT32>(Value) & 0x3FFF;
  UINT32 Odd  = 0;
  for (; Bits != 0; Bits &= Bits - 1) {
    Odd ^= 1;
  }
  return Odd;
}

/// A field bit: the bit at Position, XORed with its partner under enhanced interleave.
UINT32 FieldBit(UINT64 Lines, UINT64 Address, UINT8 Position, UINT8 Partner, BOOLEAN Enhanced) {
  UINT32 Value = BitAt(Lines, Address, Position);
  if (Enhanced && Partner != 0) {
    Value ^= BitAt(Lines, Address, Partner);
  }
  return Value;
}

// ---------------------------------------------------------------------------------------------------------------
// The remap window and the channel split

struct RemapWindow {
  BOOLEAN On;
  UINT64  HoleEnd; // the last byte of the hole below 4 GB, TOLUD + the window's length - 1
};

RemapWindow RemapOf(const AddrMapRegisters &Registers) {
  RemapWindow Window{};
  Window.On      = Registers.RemapBase < Registers.RemapLimit;
  Window.HoleEnd = Registers.Tolud + (Registers.RemapLimit - Registers.RemapBase);
  return Window;
}

UINT64 StackedBoundary(const AddrMapRegisters &Registers) {
  return static_cast<UINT64>(LinesPerGb) << ChannelMap::StackedBoundary.Get(Registers.ChannelMap);
}

/// Takes the channel out of the line address Lines: the channel and the line address within it.
BOOLEAN SplitChannel(const AddrMapRegisters &Registers, UINT64 &Lines, UINT32 &Channel) {
  UINT32 Map     = Registers.ChannelMap;
  UINT64 TopLine = Registers.Tom >> 6;
  UINT32 Second  = 0;
  if (ChannelMap::Stacked.IsSet(Map)) {
    if (Lines >= TopLine) {
      return FALSE;
    }
    UINT64 Boundary = StackedBoundary(Registers);
    if (Lines >= Boundary) {
      Second = 1;
      Lines -= Boundary;
    }
    Second ^= ChannelMap::StackedInverted.Get(Map);
  } else {
    UINT64 SmallerLines = static_cast<UINT64>(ChannelMap::SmallerSizeGb.Get(Map)) * LinesPerGb;
    if (Lines >= 2 * SmallerLines) {
      if (Lines >= TopLine) {
        return FALSE;
      }
      Lines -= SmallerLines;
    } else if (ChannelHash::Enable.IsSet(Registers.ChannelHash)) {
      UINT32 Low  = ChannelHash::LowBit.Get(Registers.ChannelHash);
      UINT64 Mask = ChannelHash::Mask.Get(Registers.ChannelHash) | (1ULL << Low);
      Second      = Parity14(Lines & Mask);
      // Bit Low leaves the address: bit 0 takes its place, then everything moves down by one.
      Lines = ((Lines & ~(1ULL << Low)) | ((Lines & 1) << Low)) >> 1;
    } else {
      Second = static_cast<UINT32>(Lines & 1);
      Lines >>= 1;
    }
  }
  Channel = ChannelMap::LargerChannel.Get(Map) ^ Second;
  return TRUE;
}

/// Puts the channel back into the line address Lines of a location of Channel.
BOOLEAN JoinChannel(const AddrMapRegisters &Registers, UINT32 Channel, UINT64 &Lines) {
  UINT32 Map    = Registers.ChannelMap;
  UINT32 Second = ChannelMap::LargerChannel.Get(Map) ^ Channel;
  if (ChannelMap::Stacked.IsSet(Map)) {
    UINT64 Boundary = StackedBoundary(Registers);
    if ((Second ^ ChannelMap::StackedInverted.Get(Map)) != 0) {
      Lines += Boundary;
    } else if (Lines >= Boundary) {
      return FALSE;
    }
    return TRUE;
  }
  UINT64 SmallerLines = static_cast<UINT64>(ChannelMap::SmallerSizeGb.Get(Map)) * LinesPerGb;
  if (Lines >= SmallerLines) {
    // Above the interleave zone only the larger channel has memory.
    if (Second != 0) {
      return FALSE;
    }
    Lines += SmallerLines;
    return TRUE;
  }
  Lines <<= 1;
  if (ChannelHash::Enable.IsSet(Registers.ChannelHash)) {
    UINT32 Low  = ChannelHash::LowBit.Get(Registers.ChannelHash);
    UINT64 Bit  = 1ULL << Low;
    Lines       = (Lines & ~1ULL) | ((Lines >> Low) & 1);
    Lines       = Lines & ~Bit;
    UINT32 Rest = Parity14(Lines & ChannelHash::Mask.Get(Registers.ChannelHash));
    Lines |= static_cast<UINT64>(Second ^ Rest) << Low;
  } else {
    Lines |= Second;
  }
  return TRUE;
}

// ---------------------------------------------------------------------------------------------------------------
// The rank-select-bit mode: fixed bank positions (in line-address bits) for two-rank DIMMs

struct RankSelectLayout {
  INT8 BankGroup0, BankGroup0Partner, BankGroup1, BankGroup1Partner, Bank0, Bank0Partner; // -1: none
};

RankSelectLayout RankSelectLayoutOf(DramKind Kind, const DimmGeometry &Dimm) {
  if (Kind == DramKind::Ddr4) {
    return Dimm.Width == 8 ? RankSelectLayout{0, 7, 8, 11, 9, 12} : RankSelectLayout{0, 7, -1, -1, 9, 12};
  }
  return Dimm.Flag8Gb && Dimm.Width == 8 ? RankSelectLayout{10, 13, -1, -1, 8, 11}
                                         : RankSelectLayout{9, 12, -1, -1, 7, 10};
}

UINT32 LineBit(UINT64 Lines, INT8 Bit) {
  return Bit < 0 ? 0 : static_cast<UINT32>(Lines >> Bit) & 1;
}

UINT32 LineField(UINT64 Lines, INT8 Bit, INT8 Partner, BOOLEAN Enhanced) {
  UINT32 Value = LineBit(Lines, Bit);
  return Enhanced ? Value ^ LineBit(Lines, Partner) : Value;
}

VOID DecodeRankSelect(DramKind Kind, const ChannelGeometry &Geometry, const DimmGeometry &Dimm, UINT64 Lines,
                      MrcDramAddress &Location) {
  RankSelectLayout Layout = RankSelectLayoutOf(Kind, Dimm);
  BOOLEAN          Xor    = Geometry.Enhanced;
  UINT32           N      = Geometry.RankSelectBit;
  Location.Rank           = static_cast<UINT8>((Lines >> (N + 14)) & 1);
  Location.BankGroup      = static_cast<UINT8>(LineField(Lines, Layout.BankGroup0, Layout.BankGroup0Partner, Xor) |
                                          LineField(Lines, Layout.BankGroup1, Layout.BankGroup1Partner, Xor) << 1);
  Location.Bank           = static_cast<UINT8>(LineField(Lines, Layout.Bank0, Layout.Bank0Partner, Xor) |
                                     LineField(Lines, Layout.Bank0 + 1, Layout.Bank0Partner + 1, Xor) << 1);
  // The row is the line address above the column, without the rank bit.
  UINT64 Upper = Lines >> 10;
  UINT32 Cut   = N + 4;
  UINT64 Row   = (Upper & ((1ULL << Cut) - 1)) | ((Upper >> (Cut + 1)) << Cut);
  Location.Row = static_cast<UINT32>(Row & ((Dimm.SizeLines >> 10) - 1));
}

} // namespace

// -------------------------------------------------------------------------------------------------------------------

UINT8 AddrSelectMapConfig(const AddrMapSelection &S) {
  const UINT8   K     = S.RankCount;
  const BOOLEAN Z     = S.Zone1;
  const BOOLEAN L2    = S.LargerTwoRanks;
  const UINT8   W     = S.LargerWidth;
  auto          Zoned = [Z](UINT8 InZone1, UINT8 InZone0) -> UINT8 { return Z ? InZone1 : InZone0; };

  if (S.DramType == 1) { // DDR3
    if (!S.RankInterleave) {
      return 42;
    }
    if (S.Count8GbX8 == 0) {
      if (S.DimmCount == 1) {
        return K == 2 ? 2 : 0;
      }
      switch (K) {
        case 2:
          return Zoned(1, 0);
        case 3:
          return Zoned(4, L2 ? 2 : 0);
        case 4:
          return Zoned(3, 2);
        default:
          return 0;
      }
    }
    if (S.Count8GbX8 == S.DimmCount) {
      if (S.DimmCount == 1) {
        return K == 1 ? 6 : (K == 2 ? 8 : 0);
      }
      switch (K) {
        case 2:
          return Zoned(7, 6);
        case 3:
          return Zoned(10, L2 ? 8 : 6);
        case 4:
          return Zoned(9, 8);
        default:
          return 0;
      }
    }
    BOOLEAN LargerX8With8Gb = S.Larger8Gb && W == 8;
    switch (K) {
      case 2:
        return Zoned(12, 6);
      case 4:
        return Zoned(14, 8);
      case 3:
        if (L2) {
          return LargerX8With8Gb ? Zoned(18, 8) : Zoned(16, 2);
        }
        return LargerX8With8Gb ? Zoned(16, 6) : 16;
      default:
        return 0;
    }
  }

  if (S.DramType >= 2) { // LPDDR3
    if (!S.RankInterleave) {
      return 48;
    }
    if (W == 16) {
      return K == 1 ? 46 : (K == 2 ? 47 : 0);
    }
    if (W == 32) {
      return K == 1 ? 44 : (K == 2 ? 45 : 0);
    }
    return 0;
  }

  // DDR4
  if (!S.RankInterleave) {
    return 40;
  }
  if (!S.SameWidth) {
    switch (K) {
      case 2:
        return Zoned(32, W == 8 ? 20 : 26);
      case 4:
        return Zoned(34, W == 8 ? 22 : 28);
      case 3:
        if (L2) {
          return W == 16 ? Zoned(38, 28) : Zoned(36, 22);
        }
        return W == 16 ? Zoned(36, 26) : Zoned(38, 20);
      default:
        return 0;
    }
  }
  const UINT8 Base = W == 8 ? 20 : 26; // the x8 and the wider families are laid out alike
  if (S.DimmCount == 1) {
    return K == 1 ? Base : (K == 2 ? Base + 2 : 0);
  }
  switch (K) {
    case 2:
      return Zoned(Base + 1, Base);
    case 3:
      return Zoned(Base + 4, L2 ? Base + 2 : Base);
    case 4:
      return Zoned(Base + 3, Base + 2);
    default:
      return 0;
  }
}

namespace {

/// The configuration of a location on Dimm in the given zone, refined by that DIMM.
UINT8 ConfigFor(const AddrMapRegisters &Registers, const ChannelGeometry &Geometry, BOOLEAN Zone1,
                const DimmGeometry &Dimm) {
  return RefineConfig(AddrSelectMapConfig(SelectionOf(Registers, Geometry, Zone1)), Dimm);
}

/// Without rank interleave a two-rank DIMM keeps rank 1 in its upper half: the line-address bit of that half.
BOOLEAN UpperHalfBit(const DimmGeometry &Dimm, UINT32 &Bit) {
  for (UINT32 Index = 0; Index < 5; Index++) {
    if (Dimm.SizeGb == (2U << Index)) {
      Bit = 24 + Index;
      return TRUE;
    }
  }
  return FALSE;
}

/// For LPDDR3 at three-quarter density the top quarter of every row range is missing.
BOOLEAN IsMissingQuarterRow(const AddrMapRegisters &Registers, UINT32 Row) {
  if (KindOf(Registers) != DramKind::Lpddr3) {
    return FALSE;
  }
  UINT32 LargerSizes = Registers.DimmSizes[ChannelMap::LargerChannel.Get(Registers.ChannelMap)];
  UINT64 InstalledGb = static_cast<UINT64>(DimmSizes::LargerSizeGb.Get(LargerSizes)) +
                       DimmSizes::SmallerSizeGb.Get(LargerSizes) + ChannelMap::SmallerSizeGb.Get(Registers.ChannelMap);
  if (Registers.Tom * 4 != (InstalledGb << 30) * 3) {
    return FALSE;
  }
  return (Row & 0x6000) == 0x6000;
}

/// Builds the line address of a location inside its DIMM from the configuration's bit positions. Bits below
/// address bit 6 (the low column bits) go to LowBits.
class BitPlacer {
public:
  BitPlacer(const MapConfig &Config, BOOLEAN Enhanced) : mConfig(Config), mEnhanced(Enhanced) {}

  UINT64 Lines   = 0;
  UINT64 LowBits = 0;

  /// A bit with no position must be 0.
  BOOLEAN Plain(UINT8 Position, UINT32 Value) {
    if (Value == 0) {
      return TRUE;
    }
    if (Position == 0) {
      return FALSE;
    }
    Set(Position, Value);
    return TRUE;
  }

  /// A field bit that enhanced interleave XORs with the bit at Partner; placed by Resolve.
  BOOLEAN Xored(UINT8 Position, UINT8 Partner, UINT32 Value) {
    if (!mEnhanced || Partner == 0 || Position == 0) {
      return Plain(Position, Value);
    }
    mPending[mPendingCount++] = {Position, Partner, Value, FALSE};
    return TRUE;
  }

  /// Places the XORed bits. A partner may itself be a XORed bit, which must be placed first.
  BOOLEAN Resolve() {
    for (UINT32 Round = 0; Round <= mPendingCount; Round++) {
      BOOLEAN Left = FALSE;
      for (UINT32 Index = 0; Index < mPendingCount; Index++) {
        Pending &Bit = mPending[Index];
        if (Bit.Done) {
          continue;
        }
        if (IsPendingPosition(Bit.Partner)) {
          Left = TRUE;
          continue;
        }
        Set(Bit.Position, Bit.Value ^ BitAt(Lines, LowBits, Bit.Partner));
        Bit.Done = TRUE;
      }
      if (!Left) {
        return TRUE;
      }
    }
    return FALSE;
  }

  const MapConfig &Config() const { return mConfig; }

private:
  struct Pending {
    UINT8   Position, Partner;
    UINT32  Value;
    BOOLEAN Done;
  };

  VOID Set(UINT8 Position, UINT32 Value) {
    if (Position < 6) {
      LowBits |= static_cast<UINT64>(Value & 1) << Position;
    } else {
      Lines |= static_cast<UINT64>(Value & 1) << (Position - 6);
    }
  }

  BOOLEAN IsPendingPosition(UINT8 Position) const {
    for (UINT32 Index = 0; Index < mPendingCount; Index++) {
      if (!mPending[Index].Done && mPending[Index].Position == Position) {
        return TRUE;
      }
    }
    return FALSE;
  }

  const MapConfig &mConfig;
  BOOLEAN          mEnhanced;
  Pending          mPending[7]{};
  UINT32           mPendingCount = 0;
};

/// Places bank group, bank, row and column, and with rank interleave the rank and optionally the DIMM bit.
BOOLEAN PlaceLocation(BitPlacer &Placer, const MrcDramAddress &Location, BOOLEAN RankInterleave, BOOLEAN WithDimmBit,
                      UINT32 DimmBit) {
  const MapConfig &C  = Placer.Config();
  BOOLEAN          Ok = TRUE;
  if (WithDimmBit) {
    Ok = Ok && Placer.Xored(C.Dimm, C.Partner[DimmPartner], DimmBit);
  }
  if (RankInterleave) {
    Ok = Ok && Placer.Xored(C.Rank, C.Partner[RankPartner], Location.Rank);
  }
  Ok = Ok && Placer.Xored(C.BankGroup[1], C.Partner[BankGroup1Partner], (Location.BankGroup >> 1) & 1);
  Ok = Ok && Placer.Xored(C.BankGroup[0], C.Partner[BankGroup0Partner], Location.BankGroup & 1);
  Ok = Ok && Placer.Xored(C.Bank[1], C.Partner[Bank1Partner], (Location.Bank >> 1) & 1);
  Ok = Ok && Placer.Xored(C.Bank[0], C.Partner[Bank0Partner], Location.Bank & 1);
  for (UINT32 Bit = 0; Bit < RowBits && Ok; Bit++) {
    Ok = Placer.Plain(C.Row[Bit], (Location.Row >> Bit) & 1);
  }
  Ok = Ok && (Location.Row >> RowBits) == 0;
  for (UINT32 Bit = 0; Bit + 1 < ColumnBits && Ok; Bit++) {
    Ok = Placer.Plain(C.Column[Bit], (Location.Column >> Bit) & 1);
  }
  Ok = Ok && Placer.Xored(C.Column[10], C.Partner[Column10Partner], (Location.Column >> 10) & 1);
  Ok = Ok && (Location.Column >> ColumnBits) == 0;
  return Ok && Placer.Resolve();
}

BOOLEAN SameLocation(const MrcDramAddress &A, const MrcDramAddress &B) {
  return A.Channel == B.Channel && A.Dimm == B.Dimm && A.Rank == B.Rank && A.BankGroup == B.BankGroup &&
         A.Bank == B.Bank && A.Column == B.Column && A.Row == B.Row;
}

/// The location inside the channel, Lines being the channel's line address.
EFI_STATUS DecodeInChannel(const AddrMapRegisters &Registers, const ChannelGeometry &Geometry, UINT64 Lines,
                           UINT64 Address, MrcDramAddress &Location) {
  const DimmGeometry &L              = Geometry.Larger;
  const DimmGeometry &S              = Geometry.Smaller;
  BOOLEAN             RankInterleave = Geometry.RankInterleave || Geometry.RankSelect;
  BOOLEAN             Zone1          = FALSE;
  UINT32              Second         = 0; // the smaller DIMM
  UINT8               Config         = 0;

  if (RankInterleave) {
    if (Lines < 2 * S.SizeLines) {
      Zone1                = TRUE;
      Config               = AddrSelectMapConfig(SelectionOf(Registers, Geometry, TRUE));
      const MapConfig &Raw = Configs[Config];
      Second               = FieldBit(Lines, Address, Raw.Dimm, Raw.Partner[DimmPartner], Geometry.Enhanced);
    } else {
      if (Lines >= L.SizeLines + S.SizeLines) {
        return EFI_UNSUPPORTED;
      }
      Lines -= S.SizeLines;
      Config = AddrSelectMapConfig(SelectionOf(Registers, Geometry, FALSE));
    }
  } else {
    if (Lines < L.SizeLines) {
      Zone1 = TRUE;
    } else if (Lines < L.SizeLines + S.SizeLines) {
      Second = 1;
      Lines -= L.SizeLines;
    } else {
      return EFI_UNSUPPORTED;
    }
    Config = AddrSelectMapConfig(SelectionOf(Registers, Geometry, Zone1));
  }

  const DimmGeometry &Dimm = Second != 0 ? S : L;
  Location.Dimm            = static_cast<UINT8>(Geometry.LargerSlot ^ Second);
  const MapConfig &C       = Configs[RefineConfig(Config, Dimm)];
  BOOLEAN          Xor     = Geometry.Enhanced;

  if (Geometry.RankSelect && Dimm.TwoRanks) {
    DecodeRankSelect(Geometry.Kind, Geometry, Dimm, Lines, Location);
  } else {
    if (RankInterleave) {
      Location.Rank = static_cast<UINT8>(FieldBit(Lines, Address, C.Rank, C.Partner[RankPartner], Xor));
    } else if (Dimm.TwoRanks) {
      UINT32 Half = 0;
      if (!UpperHalfBit(Dimm, Half)) {
        return EFI_UNSUPPORTED;
      }
      Location.Rank = static_cast<UINT8>((Lines >> Half) & 1);
    }
    Location.BankGroup =
        static_cast<UINT8>(FieldBit(Lines, Address, C.BankGroup[1], C.Partner[BankGroup1Partner], Xor) << 1 |
                           FieldBit(Lines, Address, C.BankGroup[0], C.Partner[BankGroup0Partner], Xor));
    Location.Bank = static_cast<UINT8>(FieldBit(Lines, Address, C.Bank[1], C.Partner[Bank1Partner], Xor) << 1 |
                                       FieldBit(Lines, Address, C.Bank[0], C.Partner[Bank0Partner], Xor));
    UINT64 Row    = 0;
    for (UINT32 Bit = 0; Bit < RowBits; Bit++) {
      Row |= static_cast<UINT64>(BitAt(Lines, Address, C.Row[Bit])) << Bit;
    }
    Location.Row = static_cast<UINT32>(Row & RowMask(Geometry.Kind, Dimm));
  }

  UINT32 Column = 0;
  for (UINT32 Bit = 0; Bit + 1 < ColumnBits; Bit++) {
    Column |= BitAt(Lines, Address, C.Column[Bit]) << Bit;
  }
  Column |= FieldBit(Lines, Address, C.Column[10], C.Partner[Column10Partner], Xor) << 10;
  Location.Column = static_cast<UINT16>(Column);

  return IsMissingQuarterRow(Registers, Location.Row) ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

/// The channel's line address of a location, or FALSE when the channel has no such location.
BOOLEAN EncodeInChannel(const AddrMapRegisters &Registers, const ChannelGeometry &Geometry,
                        const MrcDramAddress &Location, UINT64 &Lines, UINT64 &LowBits) {
  const DimmGeometry &L              = Geometry.Larger;
  const DimmGeometry &S              = Geometry.Smaller;
  UINT32              Second         = Location.Dimm ^ Geometry.LargerSlot;
  const DimmGeometry &Dimm           = Second != 0 ? S : L;
  BOOLEAN             RankInterleave = Geometry.RankInterleave || Geometry.RankSelect;

  if (RankInterleave) {
    if (S.SizeLines != 0) {
      BitPlacer Zone1(Configs[ConfigFor(Registers, Geometry, TRUE, Dimm)], Geometry.Enhanced);
      if (PlaceLocation(Zone1, Location, TRUE, TRUE, Second) && Zone1.Lines < 2 * S.SizeLines) {
        Lines   = Zone1.Lines;
        LowBits = Zone1.LowBits;
        return TRUE;
      }
    }
    // Above the interleave zone lies only the rest of the larger DIMM.
    if (Second != 0) {
      return FALSE;
    }
    BitPlacer Zone0(Configs[ConfigFor(Registers, Geometry, FALSE, Dimm)], Geometry.Enhanced);
    if (!PlaceLocation(Zone0, Location, TRUE, FALSE, 0)) {
      return FALSE;
    }
    Lines   = Zone0.Lines + S.SizeLines;
    LowBits = Zone0.LowBits;
    return TRUE;
  }

  BitPlacer Placer(Configs[ConfigFor(Registers, Geometry, Second == 0, Dimm)], Geometry.Enhanced);
  if (!PlaceLocation(Placer, Location, FALSE, FALSE, 0)) {
    return FALSE;
  }
  Lines = Placer.Lines;
  if (Dimm.TwoRanks) {
    UINT32 Half = 0;
    if (!UpperHalfBit(Dimm, Half)) {
      return FALSE;
    }
    Lines |= static_cast<UINT64>(Location.Rank) << Half;
  }
  if (Second != 0) {
    Lines += L.SizeLines;
  }
  LowBits = Placer.LowBits;
  return TRUE;
}

constexpr UINT32 PciConfigAddressPort = 0xCF8, PciConfigDataPort = 0xCFC;

UINT32 ReadHostBridge32(const AddrMapAccess &Access, UINT32 Register) {
  Access.IoWrite32(PciConfigAddressPort, 0x80000000U | Register);
  return Access.IoRead32(PciConfigDataPort);
}

constexpr UINT64 HbAddressMask = 0x7FFFF00000ULL; // bits 38:20

} // namespace

EFI_STATUS AddrReadRegisters(const AddrMapAccess &Access, AddrMapRegisters &Registers) {
  UINT32 MchBar     = ReadHostBridge32(Access, HbMchBar::Offset);
  UINT32 PciExpress = ReadHostBridge32(Access, HbPciExpressBar::Offset);
  if (!HbMchBar::Enable.IsSet(MchBar) || !HbPciExpressBar::Enable.IsSet(PciExpress)) {
    return EFI_UNSUPPORTED;
  }
  UINT64 Mch    = MchBar & ~1U;
  UINT64 Window = PciExpress & ~7U;

  Registers.Tolud      = Access.MmioRead32(Window + HbTolud::Offset) & 0xFFF00000U;
  Registers.RemapBase  = Access.MmioRead64(Window + HbRemapBase::Offset) & HbAddressMask;
  UINT64 Limit         = Access.MmioRead64(Window + HbRemapLimit::Offset);
  Registers.RemapLimit = (((Limit >> 32) & 0x7F) << 32) | (static_cast<UINT32>(Limit) | 0xFFFFFU);
  Registers.Tom        = Access.MmioRead64(Window + HbTom::Offset) & HbAddressMask;

  Registers.ChannelMap = Access.MmioRead32(Mch + ChannelMap::Offset);
  for (UINT32 Channel = 0; Channel < 2; Channel++) {
    Registers.DimmMap[Channel]   = Access.MmioRead32(Mch + DimmMap::For(Channel));
    Registers.DimmSizes[Channel] = Access.MmioRead32(Mch + DimmSizes::For(Channel));
  }
  Registers.ChannelHash = Access.MmioRead32(Mch + ChannelHash::Offset);
  return EFI_SUCCESS;
}

EFI_STATUS AddrDecodeCore(const AddrMapRegisters &Registers, UINT64 Address, MrcDramAddress &Location) {
  Location = MrcDramAddress{};

  UINT64      Dram  = Address;
  RemapWindow Remap = RemapOf(Registers);
  if (Remap.On) {
    if (Address >= Registers.RemapBase && Address <= Registers.RemapLimit) {
      Dram = Address - Registers.RemapBase + Registers.Tolud;
    } else if (Address >= Registers.Tolud && Address <= Remap.HoleEnd) {
      return EFI_UNSUPPORTED; // the MMIO hole
    }
  }

  UINT64 Lines   = Dram >> 6;
  UINT32 Channel = 0;
  if (!SplitChannel(Registers, Lines, Channel)) {
    return EFI_UNSUPPORTED;
  }
  ChannelGeometry Geometry{};
  if (!ReadChannel(Registers, Channel, Geometry)) {
    return EFI_UNSUPPORTED;
  }
  Location.Channel = static_cast<UINT8>(Channel);
  return DecodeInChannel(Registers, Geometry, Lines, Dram, Location);
}

EFI_STATUS AddrEncodeCore(const AddrMapRegisters &Registers, const MrcDramAddress &Location, UINT64 &Address) {
  if (Location.Channel > 1 || Location.Dimm > 1 || Location.Rank > 1 || Location.Bank > 3) {
    return EFI_UNSUPPORTED;
  }
  ChannelGeometry Geometry{};
  if (!ReadChannel(Registers, Location.Channel, Geometry)) {
    return EFI_UNSUPPORTED;
  }
  const DimmGeometry &Dimm         = (Location.Dimm ^ Geometry.LargerSlot) != 0 ? Geometry.Smaller : Geometry.Larger;
  UINT32              LargestGroup = (Geometry.Kind == DramKind::Ddr4 && Dimm.Width == 8) ? 3 : 1;
  if (Dimm.SizeGb == 0 || (Location.Rank != 0 && !Dimm.TwoRanks) || Location.BankGroup > LargestGroup ||
      Location.Row > RowMask(Geometry.Kind, Dimm)) {
    return EFI_UNSUPPORTED;
  }
  // The rank-select-bit mode is never set up by this firmware; its locations are not encoded.
  if (Geometry.RankSelect && Dimm.TwoRanks) {
    return EFI_UNSUPPORTED;
  }

  UINT64 Lines = 0, LowBits = 0;
  if (!EncodeInChannel(Registers, Geometry, Location, Lines, LowBits) ||
      !JoinChannel(Registers, Location.Channel, Lines)) {
    return EFI_UNSUPPORTED;
  }
  UINT64 Dram = (Lines << 6) | LowBits;
  if (Dram >= Registers.Tom) {
    return EFI_UNSUPPORTED;
  }
  UINT64      Result = Dram;
  RemapWindow Remap  = RemapOf(Registers);
  if (Remap.On && Dram >= Registers.Tolud && Dram <= Remap.HoleEnd) {
    Result = Dram - Registers.Tolud + Registers.RemapBase;
  }

  // Encode must give back what decode reads: a location that the map cannot reach (a row bit the DIMM does not
  // have, a bit the configuration drops) is refused rather than answered with another location's address.
  MrcDramAddress Check{};
  if (AddrDecodeCore(Registers, Result, Check) != EFI_SUCCESS || !SameLocation(Check, Location)) {
    return EFI_UNSUPPORTED;
  }
  Address = Result;
  return EFI_SUCCESS;
}

EFI_STATUS AddrDecode(const AddrMapAccess &Access, UINT64 Address, MrcDramAddress &Location) {
  AddrMapRegisters Registers{};
  EFI_STATUS       Status = AddrReadRegisters(Access, Registers);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  return AddrDecodeCore(Registers, Address, Location);
}

EFI_STATUS AddrEncode(const AddrMapAccess &Access, const MrcDramAddress &Location, UINT64 &Address) {
  AddrMapRegisters Registers{};
  EFI_STATUS       Status = AddrReadRegisters(Access, Registers);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  return AddrEncodeCore(Registers, Location, Address);
}

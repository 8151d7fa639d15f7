// The controller's traffic generator and checker: pattern generators, the address walk, the preset tests, rank
// selection and the point test.
#include "../Include/TestEngine.h"

#include "../Include/ControllerConfig.h"
#include "../Include/DramCommands.h"
#include "../Include/McAccess.h"
#include "../Include/McHandshakes.h"
#include "../Include/MrcMath.h"
#include "../Include/MrcWait.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/TestEngine.h"

namespace {

// The four lane bytes of a pattern line, chosen per lane by one bit of the data word and one of the selector.
constexpr UINT8 LaneBytes[4] = {0xAA, 0xC0, 0xCC, 0xF0};

// The seeds of the pattern generators and the fixed pattern words.
constexpr UINT32 PatternSeeds[9]      = {0x86186186, 0x18618618, 0x30C30C30, 0xA28A28A2, 0x8A28A28A,
                                         0x14514514, 0x28A28A28, 0x92492492, 0x24924924};
// CpgcWritePatternBuffers places these in array order, with entry 0 at the lowest register of each
// of the two copies it writes.
constexpr UINT32 FixedPatternWords[3] = {0x00A10CA1, 0x00EF0D08, 0x00AD0A1E};

// Pattern lines are loaded through an index register whose upper half names the bit position being written and
// a pointer register whose upper bits say "load".
constexpr UINT32 PatternBitSelect = 0x10000, PatternLoad = 0x08000000, PatternLines = 4096;

// The address-bit loop generator: its fixed control and pattern words.
constexpr UINT32 LoopGeneratorControl = 0x30000222, LoopGeneratorSequence = 0x06010102;
// Entry Index goes to offset 4 + 4 * Index of the generator block, so the three words fill offsets
// 4, 8 and 0xC.
constexpr UINT32 LoopGeneratorWords[3] = {0x00096EA1, 0x00CABEEF, 0x0053DEAD};
// Goes to offset 0x20 of the generator ahead of the eight entry values, which then all pass
// through a single register address.
constexpr UINT32 LoopEntryReset        = 16;

// Sub-sequence words: the cap and a fixed bit in the upper part, the burst exponent below; bits 23:22 choose
// write (1), read (2) or read-modify (3).
constexpr UINT32 SubSequenceWrite = 0x400000, SubSequenceRead = 0x800000, SubSequenceReadBoth = 0xC00000;

// The sequence control word, and its bits for the multi-read kinds.
constexpr UINT32 SequenceControlBase = 0x8690, SequenceControlPatternRotate = 0x2, SequenceControlMultiRead = 1U << 16;

// The error mode is added in bits 13:12, where the base is zero, so mode 3 gives 0xFFFF3001 and no
// carry disturbs the other bits.
constexpr UINT32 ErrorControlBase = 0xFFFF0001, RefreshWindowWidth = 252;

// The bank pairs of the bank-sweep point tests, in bits 51:48 of the start and wrap addresses.
constexpr Qz::Field BankPair{51, 48};
// Entry 0 is the bank for the start address and entry 1 the bank for the wrap address; SetBankPair
// depends on that order.
constexpr UINT8     InnerPair[2] = {5, 12}, OuterPair[2] = {1, 4};

// There is no range check here, so Channel must be below MrcChannelCount.
bool Populated(const MrcHostRecord &Host, UINT32 Channel) {
  return Host.Output.Channels[Channel].State == MrcRecordState::Present;
}

// Runs Action in ascending order for the channels that are both in Mask and present. Mask bits
// beyond the last channel are ignored, so callers may pass 3 or a wider mask, and an empty channel
// gets no register access from Action.
template <class Each>
VOID ForPopulated(const MrcHostRecord &Host, UINT8 Mask, Each Action) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (((Mask >> Channel) & 1) != 0 && Populated(Host, Channel)) {
      Action(Channel);
    }
  }
}

// Loads one line into the present channels, one bit position at a time. Words[0] and Words[1] hold
// the two halves of the line as SpreadLaneBytes lays them out: one word per bit position, one bit
// per lane.
VOID WritePatternLine(MrcHostRecord &Host, const UINT32 Words[2][8], UINT32 Line) {
  ForPopulated(Host, 3, [&](UINT8 Channel) {
    for (UINT32 Bit = 0; Bit < 8; ++Bit) {
      McRegWrite32(Host, CpgcPatternData::For(Channel), Words[0][Bit]);
      McRegWrite32(Host, CpgcPatternData::For(Channel) + 4, Words[1][Bit]);
      // The index runs from 0x10000 to 0x10007 over the eight bit positions; EndPatternLoad later
      // takes the select bit away again.
      McRegWrite32(Host, CpgcPatternLoadIndex::For(Channel), Bit + PatternBitSelect);
      McRegWrite32(Host, CpgcPatternLoadPointer::For(Channel),
                   (Line < PatternLines ? Line : PatternLines - 1) + PatternLoad);
    }
  });
}

// Belongs after the last WritePatternLine of a load, because each of those leaves the select bit
// set in the index register.
VOID EndPatternLoad(MrcHostRecord &Host) {
  ForPopulated(Host, 3, [&](UINT8 Channel) { McRegWrite32(Host, CpgcPatternLoadIndex::For(Channel), 0); });
}

// Word bit j of bit position n is bit n of lane j's byte.
VOID SpreadLaneBytes(const UINT8 Bytes[2][32], UINT32 Words[2][8]) {
  // This is a transpose from one byte per lane to one word per bit position. With 0xAA in all 32
  // lanes, words 1, 3, 5 and 7 become 0xFFFFFFFF and the even ones stay 0.
  for (UINT32 Half = 0; Half < 2; ++Half) {
    for (UINT32 Bit = 0; Bit < 8; ++Bit) {
      UINT32 Word = 0;
      for (UINT32 Lane = 0; Lane < 32; ++Lane) {
        // The bit is widened to UINT32 before the shift so that lane 31 reaches the top bit
        // without signed overflow.
        Word |= static_cast<UINT32>((Bytes[Half][Lane] >> Bit) & 1) << Lane;
      }
      Words[Half][Bit] = Word;
    }
  }
}

// Packs an address for the start and wrap registers, and in the same layout the steps. The column
// loses its low three bits, so the walk moves in units of eight columns: column 1023 is stored as
// 0x3F8.
UINT64 EncodeAddress(const CpgcAddress &Address) {
  return CpgcStartAddress::Rank.Of(Address.Rank) | CpgcStartAddress::Bank.Of(Address.Bank) |
         CpgcStartAddress::Row.Of(Address.Row) | (Address.Column & 0xFF8u);
}

// Packs three counts: the first in bits 6:0, Second in bits 13:8 and Third in bits 21:16, with
// higher bits cut off. A CachelineExponent below 64 is stored as it is with bit 6 set; a larger
// value is turned into an exponent. CachelineExponent 4, Second 0 and Third 9 give 0x90044.
UINT32 LoopCounts(const CpgcTestShape &Shape) {
  const UINT32 First =
      Shape.CachelineExponent < 64 ? 0x40U | Shape.CachelineExponent : MrcHighestSetBit(Shape.CachelineExponent - 1U);
  return ((Shape.Second << 8) & 0x3FFF) | (First & 0x7F) | ((Shape.Third << 16) & 0x3FFFFF);
}

// The control code of a test kind, in bits 11:0 of which bits 11:8 name the kind.
UINT32 ControlCode(CpgcTestKind Kind) {
  // CpgcConfigureTest uses both parts of the code: the low bits, shifted up by four, go into the
  // top byte of the channel control, and the kind in bits 11:8 is tested for 6.
  switch (Kind) {
    case CpgcTestKind::WriteRead:
      return 0x001;
    case CpgcTestKind::AddressLoops:
      return 0x201;
    case CpgcTestKind::WriteBurstRead:
      return 0x407;
    case CpgcTestKind::WriteReadTwice:
      return 0x503;
    default:
      // The remaining kinds have no low bits, so their control byte stays zero until
      // PrepareIteration writes one for the bank sweeps.
      return static_cast<UINT32>(Kind) << 8;
  }
}

/// The sub-sequence list of a test kind; returns the number of entries.
UINT32 SubSequences(CpgcTestKind Kind, UINT32 Burst, UINT32 BurstExponent, UINT32 DoubleExponent, UINT32 Cap,
                    UINT32 List[8]) {
  // The cap is limited to 255 so that it stays within bits 15:8 and cannot run into the fixed bit
  // 27: cap 0 gives 0x08000000, cap 300 gives 0x0800FF00.
  const UINT32 Upper = ((Cap < 256 ? Cap : 255) + 0x80000) << 8;
  const UINT32 Read  = Upper | DoubleExponent;
  // From 128 upward the burst is given as an exponent. A shorter one is given as the count itself
  // with bit 7 set, because the subtraction wraps in eight bits: a burst of 32 becomes 0xA0.
  const UINT32 Write = Upper | (Burst >= 128 ? BurstExponent : static_cast<UINT8>(Burst - 128));
  UINT32       Count = 0;
  switch (Kind) {
    case CpgcTestKind::ReadOnly:
      List[Count++] = Read | SubSequenceReadBoth;
      break;
    // One write, six reads and a closing entry make eight, which fills List exactly; another entry
    // here would overrun the caller's array.
    case CpgcTestKind::WriteBurstRead:
      List[Count++] = Write | SubSequenceWrite;
      for (UINT32 Each = 0; Each < 6; ++Each) {
        List[Count++] = Read | SubSequenceRead;
      }
      // The closing entry has bits 23:22 clear, unlike the write that opens the list.
      List[Count++] = Write;
      break;
    case CpgcTestKind::WriteReadTwice:
      List[Count++] = Write | SubSequenceWrite;
      List[Count++] = Read | SubSequenceRead;
      List[Count++] = Write;
      List[Count++] = Read | SubSequenceReadBoth;
      break;
    default:
      List[Count++] = Write | SubSequenceWrite;
      List[Count++] = Write;
      break;
  }
  return Count;
}

// A walk and its loop shape, kept together so that a preset function picks both with one choice.
struct Preset {
  CpgcAddressSet Set;
  CpgcTestShape  Shape;
};

// Address sets are {rank, bank, row, column}: start, wrap, order, carry rates, steps.
constexpr Preset TrainingDdr4  = {{{0, 0, 0, 0}, {0, 15, 16383, 1023}, {0, 0, 0, 0}, {32, 3, 3, 0}, {1, 1, 73, 53}},
                                  {4, 0, 9, 2}};
// Differs from the DDR4 set in the wrap address alone: bank 7 and row 2047 in place of bank 15 and
// row 16383.
constexpr Preset TrainingOther = {{{0, 0, 0, 0}, {0, 7, 2047, 1023}, {0, 0, 0, 0}, {32, 3, 3, 0}, {1, 1, 73, 53}},
                                  {4, 0, 9, 2}};
// Stays in bank 0 and row 0 and walks the columns only.
constexpr Preset Margin   = {{{0, 0, 0, 0}, {0, 0, 0, 1023}, {0, 0, 0, 0}, {32, 0, 0, 0}, {1, 0, 0, 1}}, {4, 0, 7, 0}};
constexpr Preset ReadDdr3 = {{{0, 0, 0, 0}, {0, 0, 0, 1023}, {0, 0, 0, 0}, {32, 0, 0, 0}, {1, 0, 0, 1}}, {1, 0, 3, 0}};
// Start and wrap are the same address, so the reads stay in bank 4.
constexpr Preset ReadLpddr3  = {{{0, 4, 0, 0}, {0, 4, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {1, 0, 3, 0}};
// Alternates between banks 0 and 1 at a fixed row and column.
constexpr Preset ReadDdr4    = {{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}}, {1, 0, 3, 0}};
// The smallest burst that SubSequences encodes as an exponent rather than as a plain count.
constexpr UINT32 PresetBurst = 128;
constexpr UINT8  ReadLoopExponent = 10;

} // namespace

// --- Patterns ---------------------------------------------------------------------------------------------------

VOID CpgcWritePatternBuffers(MrcHostRecord &Host, const UINT32 Words[3]) {
  // Each word is written twice, at offset 4 * Index and again 0xC higher, so the two copies fill
  // offsets 0 to 0x14 without a gap.
  ForPopulated(Host, 3, [&](UINT8 Channel) {
    for (UINT32 Index = 0; Index < 3; ++Index) {
      McRegWrite32(Host, CpgcFixedPattern::For(Channel) + 4 * Index, Words[Index]);
      McRegWrite32(Host, CpgcFixedPattern::For(Channel) + 0xC + 4 * Index, Words[Index]);
    }
  });
}

// Generates Count lines starting at StartIndex. Both words rotate left by one lane per line, so a
// lane's choice moves to its neighbour on the next line and the sequence repeats after at most 32
// lines. A Count of 0 writes no line and merely ends the load.
VOID CpgcProgramPatternControl(MrcHostRecord &Host, UINT32 Bits, UINT32 Selector, UINT32 Count, UINT32 StartIndex) {
  for (UINT32 Line = 0; Line < Count; ++Line) {
    UINT8 Bytes[2][32];
    for (UINT32 Lane = 0; Lane < 32; ++Lane) {
      const bool Data = ((Bits >> Lane) & 1) != 0, Select = ((Selector >> Lane) & 1) != 0;
      // With the selector bit set, data 0 gives 0xAA and data 1 gives 0xC0; with it clear, data 1
      // gives 0xCC and data 0 gives 0xF0.
      Bytes[0][Lane] = LaneBytes[Select ? (Data ? 1 : 0) : (Data ? 2 : 3)];
      Bytes[1][Lane] = Bytes[0][Lane];
    }
    UINT32 Words[2][8];
    SpreadLaneBytes(Bytes, Words);
    WritePatternLine(Host, Words, StartIndex + Line);
    // A rotation rather than a shift, so the top lane's bit returns at lane 0: 0x80000001 becomes
    // 0x00000003.
    Bits     = Bits << 1 | Bits >> 31;
    Selector = Selector << 1 | Selector >> 31;
  }
  EndPatternLoad(Host);
}

// Builds a single line. The 64 lane bytes of its two halves come from ByteTable through IndexList,
// which is read cyclically with length Modulus: with 7, lane 3 of the second half is place 35 and
// uses entry 0. IndexList must hold an entry for each place reached, and its values must lie
// within ByteTable.
VOID CpgcBuildVictimAggressorPattern(MrcHostRecord &Host, const UINT8 *ByteTable, const UINT8 *IndexList,
                                     UINT32 Modulus, UINT32 StartIndex) {
  // A modulus of 0 is taken as 1, which avoids a division by zero and gives all lanes entry 0.
  const UINT32 Period = Modulus == 0 ? 1 : Modulus;
  UINT8        Bytes[2][32];
  for (UINT32 Half = 0; Half < 2; ++Half) {
    for (UINT32 Lane = 0; Lane < 32; ++Lane) {
      Bytes[Half][Lane] = ByteTable[IndexList[(32 * Half + Lane) % Period]];
    }
  }
  UINT32 Words[2][8];
  SpreadLaneBytes(Bytes, Words);
  WritePatternLine(Host, Words, StartIndex);
  EndPatternLoad(Host);
}

VOID CpgcLoadPatternSeeds(MrcHostRecord &Host) {
  // The selector 0x01010101 repeats every eight lanes, so eight lines show all of its rotations.
  // With zero data the lanes carry 0xAA where it is set and 0xF0 elsewhere.
  CpgcProgramPatternControl(Host, 0, 0x01010101, 8, 0);
  for (UINT32 Seed = 0; Seed < 9; ++Seed) {
    CpgcProgramPatternControl(Host, PatternSeeds[Seed], 0x41041041, 6, 8 + 6 * Seed);
  }
  CpgcWritePatternBuffers(Host, FixedPatternWords);
  ForPopulated(Host, 3,
               [&](UINT8 Channel) { McRegWrite32(Host, CpgcPatternControl::For(Channel), CpgcPatternControl::Value); });
}

// Fills the loop generator with eight address patterns. Address bits whose number modulo Modulus
// equals Selector follow bit 0 of the entry number, the others bit 1, so the chosen bits toggle
// against the rest in the four combinations, and entries 4 to 7 repeat entries 0 to 3. With a
// Selector not below Modulus no bit is chosen and all move together.
VOID CpgcProgramSequenceLoops(MrcHostRecord &Host, UINT8 Channel, UINT32 Modulus, UINT32 Selector) {
  const bool   Ddr4    = Host.Output.DramType == MrcDramType::Ddr4;
  // The last address bit covered, so DDR4 has 25 bits and the other types 22.
  const UINT32 LastBit = Ddr4 ? 24 : 21;
  const UINT32 Entry   = CpgcLoopGenerator::For(Channel) + 0x28; // 0x41C8
  McRegWrite32(Host, CpgcLoopGenerator::For(Channel) + 0x20, LoopEntryReset);
  for (UINT32 Write = 0; Write < 8; ++Write) {
    UINT64 Value = 0;
    // On DDR4 bits 0-16 keep their place, 17-20 go to 24-27 and 21-24 to 40-43. On the other types
    // bits 0-15 stay, 16-18 go to 24-26 and 19-21 to 40-42. Positions above 31 are the reason for
    // the 64-bit value.
    for (UINT32 Bit = 0; Bit <= LastBit; ++Bit) {
      // The address bits lie in the entry with gaps for the command and bank fields.
      const UINT32 Position = Bit + (Ddr4 ? (Bit >= 21   ? 19
                                             : Bit >= 17 ? 7
                                                         : 0)
                                          : (Bit >= 19   ? 21
                                             : Bit >= 16 ? 8
                                                         : 0));
      // The zero test comes first so that the remainder is never taken with a modulus of 0.
      const bool   Chosen   = Modulus != 0 && Bit % Modulus == Selector;
      Value |= static_cast<UINT64>((Write >> (Chosen ? 0 : 1)) & 1) << Position;
    }
    McRegWrite64(Host, Entry, Value);
  }
  McRegWrite32(Host, CpgcLoopGenerator::For(Channel), LoopGeneratorControl);
  McRegWrite32(Host, CpgcLoopGenerator::For(Channel) + 0x1C, LoopGeneratorSequence);
  for (UINT32 Index = 0; Index < 3; ++Index) {
    McRegWrite32(Host, CpgcLoopGenerator::For(Channel) + 4 + 4 * Index, LoopGeneratorWords[Index]);
  }
}

// --- Address walk -----------------------------------------------------------------------------------------------

VOID CpgcProgramAddressRange(MrcHostRecord &Host, UINT8 Channel, const CpgcAddressSet &Set) {
  McRegWrite64(Host, CpgcStartAddress::For(Channel), EncodeAddress(Set.Start));
  McRegWrite64(Host, CpgcEndAddress::For(Channel), EncodeAddress(Set.End));
  UINT32 Order = 0;
  // One nibble per entry with entry 0 lowest: an order of 3, 2, 1, 0 is stored as 0x0123.
  for (UINT32 Index = 0; Index < 4; ++Index) {
    Order |= static_cast<UINT32>(Set.Order[Index] & 0xF) << (4 * Index);
  }
  McRegWrite32(Host, CpgcAddressOrder::For(Channel), Order);
  // Controls holds the steps in the order rank, bank, row, column, so they can be packed by the
  // same routine as an address.
  const CpgcAddress Steps = {Set.Controls[0], Set.Controls[1], Set.Controls[2], Set.Controls[3]};
  McRegWrite64(Host, CpgcAddressIncrements::For(Channel), EncodeAddress(Steps));
}

// Describes a walk over the whole DIMM from address zero, with wrap values that are the last valid
// ones rather than counts. A missing dimension gives 0 instead of wrapping below zero, and the
// last column is the start of the last group of eight: 1024 columns end at 1016.
CpgcAddressSet CpgcDimmAddressSet(const MrcDimmOutput &Dimm) {
  const UINT32   Banks = static_cast<UINT8>(Dimm.BanksPerGroup * Dimm.BankGroups);
  CpgcAddressSet Set   = {};
  Set.End.Bank         = static_cast<UINT16>(Banks == 0 ? 0 : Banks - 1);
  Set.End.Row          = static_cast<UINT16>(Dimm.Rows == 0 ? 0 : Dimm.Rows - 1);
  Set.End.Column       = static_cast<UINT16>(Dimm.Columns < 8 ? 0 : Dimm.Columns - 8);
  Set.Increments[1]    = Dimm.Rows * Dimm.Columns / 8;
  Set.Increments[2]    = Dimm.Columns / 8U;
  Set.Controls[1]      = 1;
  Set.Controls[2]      = 1;
  Set.Controls[3]      = 1;
  return Set;
}

// --- Configuration ----------------------------------------------------------------------------------------------

MrcStatus CpgcConfigureTest(MrcHostRecord &Host, UINT8 ChannelMask, CpgcTestKind Kind, UINT32 Burst, UINT8 LoopExponent,
                            const CpgcAddressSet &Set, CpgcErrorMode ErrorMode, const CpgcTestShape &Shape,
                            BOOLEAN LoopGenerator, UINT32 Cap) {
  const UINT32 BurstExponent = MrcHighestSetBit(Burst - 1);
  // Signed, because a LoopExponent below the burst exponent makes this negative. With a burst
  // exponent of 7 and a LoopExponent of 10, Loops is 4 and the loop register gets 1 << 3 = 8.
  INT32        Loops         = static_cast<INT32>(LoopExponent) - static_cast<INT32>(BurstExponent) + 1;
  const bool   MultiRead     = Kind == CpgcTestKind::WriteBurstRead || Kind == CpgcTestKind::WriteReadTwice;
  // Loops must be at least 1, since the shift below uses Loops - 1. The multi-read kinds run their
  // list once whatever LoopExponent says.
  if (Loops <= 0 || MultiRead) {
    Loops = 1;
  }
  const UINT32 DoubleExponent = 2 * Burst < 128 ? static_cast<UINT8>(Burst - 128) : MrcHighestSetBit(2 * Burst - 1);
  const UINT32 Code           = ControlCode(Kind);
  const UINT32 ReadBit        = Kind == CpgcTestKind::AddressLoops ? 1 : 0;

  UINT32       List[8];
  const UINT32 Entries = SubSequences(Kind, Burst, BurstExponent, DoubleExponent, Cap, List);

  UINT32 Sequence = SequenceControlBase;
  // Modes 2 and 4 keep the plain base value; the others get the extra bit, which gives 0x8692.
  if (Shape.Mode != 2 && Shape.Mode != 4) {
    Sequence |= SequenceControlPatternRotate;
  }
  if (MultiRead) {
    // The exponent of twice the burst goes into bits 26:24 and is limited to 7 so that it fits the
    // three bits.
    Sequence |= SequenceControlMultiRead | (BurstExponent + 1 < 7 ? BurstExponent + 1 : 7) << 24;
  }

  ForPopulated(Host, ChannelMask, [&](UINT8 Channel) {
    McRegWrite32(Host, CpgcLoopGeneratorEnable::For(Channel), LoopGenerator ? 1 : 0);
    if (LoopGenerator) {
      // Selector 8 can never equal a remainder modulo 7, so the generator starts with all address
      // bits moving together. AddressLoops tests replace this before each iteration with selectors
      // 0 to 6.
      CpgcProgramSequenceLoops(Host, Channel, 7, 8);
    }
    McRegWrite32(Host, CpgcLoopPower::For(Channel), 1U << (Loops - 1));
    // The top byte is 0x10 for WriteRead, 0x11 for AddressLoops, 0x70 for WriteBurstRead and 0x30
    // for WriteReadTwice. The mask keeps the shifted kind bits out of it.
    UINT32 Low = (((Code << 4) & 0x7F) | ReadBit) << 24 | 0x1800;
    if (Host.Output.RefreshWindow != 0) {
      Low |= CpgcChannelControl::RefreshWindow.Mask();
    }
    if ((Code >> 8) == 6) {
      Low |= 1U << 5;
    }
    McRegWrite64(Host, CpgcChannelControl::For(Channel), static_cast<UINT64>(2) << 32 | Low);
    McRegWrite8(Host, CpgcChannelCommand::For(Channel), CpgcChannelCommand::Idle);

    // SubSequences fills only the first Entries words of List; the rest are uninitialised and must
    // not be written.
    for (UINT32 Index = 0; Index < Entries; ++Index) {
      McRegWrite32(Host, CpgcSubSequence::For(Channel) + 4 * Index, List[Index]);
    }

    CpgcProgramAddressRange(Host, Channel, Set);
    McRegWrite32(Host, CpgcLoopCounts::For(Channel), LoopCounts(Shape));
    McRegWrite32(Host, CpgcSequenceControl::For(Channel), Sequence);
    McRegWrite32(Host, CpgcPatternMisc::For(Channel), 0);
    McRegWrite32(Host, CpgcErrorControl::For(Channel),
                 ErrorControlBase + (static_cast<UINT32>(ErrorMode) & 3) * 0x1000);
    McRegWrite64(Host, CpgcErrorMask64::For(Channel), 0);
    McRegWrite8(Host, CpgcErrorMask::For(Channel), 0);

    if (Host.Output.RefreshWindow != 0) {
      const UINT32 Ui = Host.Output.UnitIntervalPs;
      // Both times are turned from picoseconds into unit intervals, with 255 standing in when the
      // interval is unknown. At 1250 ps M is 160 and L is 32, and the second register gets
      // 0xA0202002, with L in two neighbouring bytes.
      const UINT8  M  = Ui == 0 ? 255 : static_cast<UINT8>(200000 / Ui);
      const UINT8  L  = Ui == 0 ? 255 : static_cast<UINT8>(40000 / Ui);
      McRegWrite8(Host, CpgcRefreshWindowA::For(Channel), RefreshWindowWidth);
      McRegWrite32(Host, CpgcRefreshWindowB::For(Channel), (L * 0x10100U + (static_cast<UINT32>(M) << 24)) | 2);
    }
  });
  // Channels left out of the mask get a zero control word, present or not, so settings from an
  // earlier test cannot take part in this one.
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (((ChannelMask >> Channel) & 1) == 0) {
      McRegWrite64(Host, CpgcChannelControl::For(Channel), 0);
    }
  }
  // The register writes report nothing, so the calibration's status is the status of the whole
  // configuration.
  return MrcIssueZqCalibration(Host, ChannelMask, MrcZqKind::Long);
}

// Records loop and kind in the host record next to starting the setup. TestLoop is the exponent
// less 4 and at least 1, so exponent 14 is recorded as 10, while the engine itself is set from
// LoopExponent.
MrcStatus CpgcPresetTraining(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 LoopExponent, CpgcErrorMode ErrorMode) {
  const Preset &P      = Host.Output.DramType == MrcDramType::Ddr4 ? TrainingDdr4 : TrainingOther;
  const INT32   Loop   = static_cast<INT32>(LoopExponent) - 4;
  Host.Output.TestLoop = static_cast<UINT8>(Loop < 1 ? 1 : Loop);
  Host.Output.TestKind = 2;
  return CpgcConfigureTest(Host, ChannelMask, CpgcTestKind::WriteRead, PresetBurst, LoopExponent, P.Set, ErrorMode,
                           P.Shape, TRUE, 0);
}

MrcStatus CpgcPresetMargin(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 LoopExponent, CpgcErrorMode ErrorMode) {
  const INT32 Loop     = static_cast<INT32>(LoopExponent) - 7;
  // The record falls back to 1 at both ends, also above 127: exponent 17 is recorded as 10,
  // exponent 255 as 1.
  Host.Output.TestLoop = static_cast<UINT8>(Loop < 1 || Loop > 127 ? 1 : Loop);
  Host.Output.TestKind = 0;
  return CpgcConfigureTest(Host, ChannelMask, CpgcTestKind::WriteRead, PresetBurst, LoopExponent, Margin.Set, ErrorMode,
                           Margin.Shape, FALSE, 0);
}

MrcStatus CpgcPresetReadTraining(MrcHostRecord &Host, UINT8 ChannelMask) {
  const MrcDramType Type = Host.Output.DramType;
  const Preset     &P    = Type == MrcDramType::Ddr4 ? ReadDdr4 : Type == MrcDramType::Lpddr3 ? ReadLpddr3 : ReadDdr3;
  Host.Output.TestKind   = 0;
  Host.Output.TestLoop   = 1;
  return CpgcConfigureTest(Host, ChannelMask, CpgcTestKind::AddressLoops, PresetBurst, ReadLoopExponent, P.Set,
                           CpgcErrorMode::Continue, P.Shape, FALSE, 0);
}

MrcStatus CpgcConfigureFromProfile(MrcHostRecord &Host, CpgcAddressSet &Set, UINT8 Rank, BOOLEAN *FirstTime) {
  MrcStatus Status = MrcStatus::Success;
  // The full setup runs on the first call only, and the flag is cleared so that later calls for
  // further ranks just move the walk. A null flag counts as already set up.
  if (FirstTime != nullptr && *FirstTime) {
    // The memory is filled with zeros; the walk is set per channel below.
    constexpr UINT8         Zero[1] = {0};
    constexpr CpgcTestShape Shape   = {0, 0, 0, 0};
    CpgcBuildVictimAggressorPattern(Host, Zero, Zero, 1, 0);
    // Exponent 0 makes the loop count fall back to one; the loop registers of the selected rank
    // are overwritten further down anyway.
    Status     = CpgcConfigureTest(Host, Host.Output.ChannelMask, CpgcTestKind::WriteRead, PresetBurst, 0, Set,
                                   CpgcErrorMode::Continue, Shape, FALSE, 0);
    *FirstTime = FALSE;
  }
  const UINT8 Dimm = Rank / MrcRanksPerDimm;
  ForPopulated(Host, 3, [&](UINT8 Channel) {
    const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
    // Leaves just this channel's turn, so the other channel is still programmed. The range test
    // comes first because Rank is also a shift count and leads to the DIMM index.
    if (Rank >= MrcRanksPerChannel || ((Ch.RankPresent >> Rank) & 1) == 0) {
      return;
    }
    const MrcDimmOutput &D = Ch.Dimms[Dimm];
    // Set belongs to the caller and ends up holding the walk of the last channel that has the
    // rank.
    Set                    = CpgcDimmAddressSet(D);
    CpgcProgramAddressRange(Host, Channel, Set);
    // One write sub-sequence of one column row's bursts, repeated over every bank and row.
    McRegWrite64(Host, CpgcChannelControl::For(Channel), static_cast<UINT64>(2) << 32 | 0x1800);
    McRegWrite32(Host, CpgcSubSequence::For(Channel),
                 ((MrcHighestSetBit(D.Columns / 8U) - 1) & 0x7F) | SubSequenceWrite);
    // One pass for each bank and row pair: 4 banks in 4 groups with 32768 rows make 524288.
    McRegWrite32(Host, CpgcLoopPower::For(Channel), static_cast<UINT32>(D.BanksPerGroup) * D.BankGroups * D.Rows);
  });
  return Status;
}

// --- Rank selection ---------------------------------------------------------------------------------------------

UINT8 CpgcSelectRanks(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask) {
  // Absent ranks are dropped from the request. The result is the channel's bit, or 0 if nothing is
  // left, so callers can OR the results into a mask of channels worth testing.
  const UINT8  Ranks   = RankMask & Host.Output.Channels[Channel].RankPresent & 0xF;
  const UINT32 Control = CpgcChannelControl::For(Channel);
  if (Ranks == 0) {
    McRegWrite32(Host, CpgcRankList::For(Channel), 0);
    McRegWrite64(Host, Control, CpgcChannelControl::RankListValid.Set(McRegRead64(Host, Control), 0));
    return 0;
  }
  UINT32 List = 0, Count = 0;
  for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if (((Ranks >> Rank) & 1) != 0) {
      // Packs the rank numbers without gaps, one nibble each: ranks 1 and 3 give 0x31 with a count
      // of 2.
      List |= Rank << (4 * Count++);
    }
  }
  McRegWrite32(Host, CpgcRankList::For(Channel), List);
  const UINT32 End = CpgcEndAddress::For(Channel);
  // The field holds the count less one, which is why an empty set must return earlier. Reading the
  // register first keeps the bank, row and column limits of the walk.
  McRegWrite64(Host, End, CpgcEndAddress::RankCount.Set(McRegRead64(Host, End), Count - 1));
  // The list is marked valid after its contents and its length have been written.
  McRegWrite64(Host, Control, CpgcChannelControl::RankListValid.Set(McRegRead64(Host, Control), 1));
  return static_cast<UINT8>(1U << Channel);
}

// --- Point test -------------------------------------------------------------------------------------------------

namespace {

// These counts bound Index in PrepareIteration. CommandStress must stay at 4, the length of its
// tables and of the iteration bytes, and 7 address loops visit each selector of modulus 7 once.
UINT32 Iterations(CpgcTestKind Kind) {
  switch (Kind) {
    case CpgcTestKind::CommandStress:
    case CpgcTestKind::BankSweepDdr4:
      return 4;
    case CpgcTestKind::AddressLoops:
      return 7;
    case CpgcTestKind::BankSweep:
    case CpgcTestKind::BankSweepB:
    case CpgcTestKind::BankSweepPairs:
    case CpgcTestKind::TurnaroundQuads:
      return 8;
    case CpgcTestKind::TurnaroundPairs:
      return 2;
    default:
      return 1;
  }
}

// Changes bits 51:48 of both addresses and leaves the rest of the programmed walk as it was.
VOID SetBankPair(MrcHostRecord &Host, UINT8 Channel, const UINT8 Pair[2]) {
  const UINT32 Start = CpgcStartAddress::For(Channel), End = CpgcEndAddress::For(Channel);
  McRegWrite64(Host, Start, BankPair.Set(McRegRead64(Host, Start), Pair[0]));
  McRegWrite64(Host, End, BankPair.Set(McRegRead64(Host, End), Pair[1]));
}

UINT32 Advance(UINT32 Word, const Qz::Field &Field, UINT32 By) {
  return Field.Set(Word, Field.Get(Word) + By);
}

// What changes in the channel's registers before iteration Index of a point test.
VOID PrepareIteration(MrcHostRecord &Host, UINT8 Channel, CpgcTestKind Kind, UINT32 Index, const UINT8 Bytes[4]) {
  static constexpr UINT8 First[4] = {0x59, 0x59, 0x53, 0x4A}, Second[4] = {0, 0, 10, 10}, Third[4] = {9, 9, 63, 63};
  // Trial turnarounds are computed from this kept image rather than read back from the register,
  // so the steps of successive iterations do not add up.
  const UINT32           Image = Target(Host.Sequencer)->Channels[Channel].Timing400C;
  switch (Kind) {
    case CpgcTestKind::CommandStress:
      McRegWrite32(Host, CpgcLoopCounts::For(Channel),
                   First[Index] | static_cast<UINT32>(Second[Index]) << 8 | static_cast<UINT32>(Third[Index]) << 16);
      // The mask keeps the shift count below 32. The default byte of 1 gives a loop register value
      // of 2.
      McRegWrite32(Host, CpgcLoopPower::For(Channel), 1U << (Bytes[Index] & 31));
      break;
    case CpgcTestKind::AddressLoops:
      CpgcProgramSequenceLoops(Host, Channel, 7, Index);
      break;
    case CpgcTestKind::BankPairs:
    case CpgcTestKind::BankPairsB:
      SetBankPair(Host, Channel, InnerPair);
      break;
    case CpgcTestKind::BankSweep:
    case CpgcTestKind::BankSweepB:
    case CpgcTestKind::BankSweepPairs:
    case CpgcTestKind::BankSweepDdr4:
      // Multiplying by 17 puts Index into both nibbles of the control's top byte: iteration 3
      // writes 0x33. This replaces the byte that CpgcConfigureTest left there.
      McRegWrite8(Host, CpgcChannelControl::For(Channel) + 3, static_cast<UINT8>(17 * Index));
      if (Kind == CpgcTestKind::BankSweepPairs) {
        // The first and last iterations use the outer pair, iterations 1 to 6 the inner one.
        SetBankPair(Host, Channel, Index != 0 && Index != 7 ? InnerPair : OuterPair);
      } else if (Kind == CpgcTestKind::BankSweepDdr4 && Host.Output.DramType == MrcDramType::Ddr4) {
        SetBankPair(Host, Channel, (Index & 1) == 0 ? InnerPair : OuterPair);
      }
      break;
    case CpgcTestKind::TurnaroundPairs:
      McRegWrite32(Host, TcTurnaroundA::For(Channel),
                   Advance(Advance(Image, TcTurnaroundA::Field0, Index), TcTurnaroundA::Field1, Index));
      break;
    case CpgcTestKind::TurnaroundQuads: {
      // The eight iterations go through the offsets 0 to 3 twice, the first round with the step
      // field below at 0x1F and the second with it at 0.
      const UINT32 By = Index % 4;
      McRegWrite32(Host, TcTurnaroundA::For(Channel),
                   Advance(Advance(Advance(Image, TcTurnaroundA::Field0, By), TcTurnaroundA::Field1, By),
                           TcTurnaroundA::Field2, By));
      const UINT32 High = CpgcAddressIncrements::For(Channel) + 4;
      // The upper half is read and written back so that the other step bits survive; bits 28:24
      // here are bits 60:56 of the full register.
      UINT32       Word = McRegRead32(Host, High);
      Word              = Qz::Field(28, 24).Set(Word, Index < 4 ? 0x1F : 0) | 1U << 31;
      McRegWrite32(Host, High, Word);
      break;
    }
    default:
      break;
  }
}

// CpgcPlainIoReset is a marker for the ordinary reset; another value is passed on as the byte
// control bits to set.
VOID IoReset(MrcHostRecord &Host, UINT8 Argument) {
  if (Argument == CpgcPlainIoReset) {
    MrcIoReset(Host);
    return;
  }
  MrcSetByteControlBits(Host, Argument);
}

bool StopsOnError(MrcHostRecord &Host, UINT8 Channel) {
  const UINT32 Mode = CpgcErrorControl::StopOnError.Get(McRegRead32(Host, CpgcErrorControl::For(Channel)));
  return Mode == 1 || Mode == 3;
}

} // namespace

// Runs the iterations of Kind and returns a bit for each channel that failed. The engine must
// already be configured and the ranks selected. IterationBytes may be null; otherwise it needs
// four entries, which CommandStress reads.
UINT8 CpgcRunPointTest(MrcHostRecord &Host, UINT8 ChannelMask, CpgcTestKind Kind, const UINT8 *IterationBytes,
                       BOOLEAN ClearErrors, UINT8 IoResetArgument) {
  static constexpr UINT8 Ones[4] = {1, 1, 1, 1};
  const UINT8           *Bytes   = IterationBytes != nullptr ? IterationBytes : Ones;
  const bool             Trial   = Kind == CpgcTestKind::TurnaroundPairs || Kind == CpgcTestKind::TurnaroundQuads;
  // Trial turnarounds never outlive the test, however it ends.
  Qz::ScopeGuard Restore([&] {
    // The guard is set up before the loop, so the kept turnaround image is also written back when
    // the function returns early on a timeout or an error.
    if (Trial) {
      ForPopulated(Host, ChannelMask, [&](UINT8 Channel) {
        McRegWrite32(Host, TcTurnaroundA::For(Channel), Target(Host.Sequencer)->Channels[Channel].Timing400C);
      });
    }
  });
  const UINT32   Count  = Iterations(Kind);
  UINT32         Status = 0;
  for (UINT32 Index = 0; Index < Count; ++Index) {
    ForPopulated(Host, ChannelMask, [&](UINT8 Channel) { PrepareIteration(Host, Channel, Kind, Index, Bytes); });
    IoReset(Host, IoResetArgument);
    // Errors are cleared at the first iteration at most, so failures seen in a later status
    // include those of the iterations before it.
    McRegWrite32(Host, CpgcStart::Offset, Index == 0 && ClearErrors ? CpgcStart::RunAndClear : CpgcStart::Run);
    const UINT32 Want = ChannelMask & 3;
    const bool   Done = MrcWaitUntil(Host, [&] {
      // The lambda writes the outer Status, so after the wait it holds the last value read and the
      // error bits need no second read.
      Status = McRegRead32(Host, CpgcStatus::Offset);
      return (CpgcStatus::Done.Get(Status) & Want) == Want;
    });
    if (!Done) {
      // An engine that never reports done has tested nothing: every channel counts as failed.
      return Want;
    }
    const UINT32 Errors = CpgcStatus::Error.Get(Status) & Want;
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      // A failing channel ends the test early only in a stop-on-error mode. In the other modes the
      // remaining iterations still run and the error is returned at the end.
      if (((Errors >> Channel) & 1) != 0 && StopsOnError(Host, Channel)) {
        return static_cast<UINT8>(Errors);
      }
    }
  }
  return static_cast<UINT8>(CpgcStatus::Error.Get(Status) & ChannelMask);
}

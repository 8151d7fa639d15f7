// Hidden channel values, the pass functions and the registers computed from them.
#include "Emulation/Board/Silicon/Memory/ChannelModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Emulation::Silicon::Memory {

namespace {

// Registers, each per channel at + ChannelStride x channel unless said otherwise.
constexpr U32 ChannelStride = 0x400, GroupStride = 0x100;
constexpr U32 EntryReset = 0x41C0, EntryWrite = 0x41C8, EntryCount = 0x419C, SequenceCommand = 0x48B8; // + 4 c
constexpr U32 SequenceControl = 0x48A8, RankList = 0x4930, RankListEnd = 0x48E8; // + 8 c, + 4 c, + 8 c
constexpr U32 EngineControl = 0x4800, EngineStatus = 0x4804;
constexpr U32 RoundTrip = 0x4020, IoLatency = 0x4024, CommandRate = 0x401C, CasTiming = 0x4070, WriteLevel = 0x4278;
constexpr U32 MprMode = 0x4194, ReadPhases = 0x4332, PdaPatternLow = 0x429C, PdaPatternHigh = 0x42A0;
constexpr U32 LpCommand = 0x4214, LpReadData = 0x4218;
constexpr U32 BitErrors = 0x4340, LaneErrors = 0x434C, ErrorCounter = 0x4300, CounterControl = 0x4360;
// Command-bus phases (+ GroupStride x channel).
constexpr U32 ClockPhase = 0x180C, ChipSelectPhase = 0x1C18, Group1 = 0x1408, Group2 = 0x1A08, Group3 = 0x1208;
constexpr U32 VoltageGenerator = 0x84, CompCycle = 0x5F08, CompTargets = 0x3A14, CompTargets2 = 0x3A18;

// Turnaround fields (+ ChannelStride x channel): which pairs of ranks in one test they govern.
enum class Between { SameRank, OtherRank, OtherDimm };
// Register is the address for channel 0; readers add ChannelStride times the channel. Register and
// Low together form the key under which the least working value is stored, so no two rows may
// share both.
struct TurnaroundField {
  U32      Register;
  unsigned High, Low;
  Between  Pair;
};
constexpr TurnaroundField Turnarounds[] = {
    {0x400C, 5, 0, Between::SameRank},    {0x400C, 13, 8, Between::SameRank},   {0x400C, 21, 16, Between::OtherRank},
    {0x400C, 29, 24, Between::OtherDimm}, {0x4010, 5, 0, Between::SameRank},    {0x4010, 13, 8, Between::SameRank},
    {0x4010, 21, 16, Between::OtherRank}, {0x4010, 29, 24, Between::OtherDimm}, {0x4014, 6, 0, Between::SameRank},
    {0x4014, 13, 8, Between::SameRank},   {0x4014, 21, 16, Between::OtherRank}, {0x4014, 29, 24, Between::OtherDimm},
    {0x4018, 5, 0, Between::SameRank},    {0x4018, 21, 16, Between::OtherRank}, {0x4018, 29, 24, Between::OtherDimm},
};
// Lane registers (lane-relative).
constexpr U32 ReadTiming = 0x00, ReadDeskew = 0x10, WriteTiming = 0x20, WriteDeskew = 0x30, ReceiverCodes = 0x50;
constexpr U32 Feedback = 0x60, ReceiveWindow = 0x6C, LaneControl = 0x70, Offsets = 0x7C, ModeControl = 0x80;
// Indexed by MR0 bits 6:4 with bit 2 as the lowest bit: bits 6:4 = 1 and bit 2 = 1 give index 3, a
// latency of 12 clocks. Index 12 yields 0.
constexpr int Ddr4CasTable[16] = {9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24, 0, 17, 19, 21};

// The electrical settings that shape the eyes, as (lane register, bits, eye, one per rank).
struct SettingField {
  U32      Offset;
  // Kind names the eye that a setting narrows: 0 for reads, 1 for writes, 2 for the command bus.
  // ReadEye, WriteEye and the command checks pass the same numbers to Shrink.
  unsigned High, Low, Kind;
  bool     PerRank;
};
constexpr SettingField EyeSettings[] = {
    {ReadTiming, 19, 15, 0, true},
    {ReceiveWindow, 13, 10, 0, false},
    {LaneControl, 28, 26, 0, false},
    {WriteTiming, 25, 20, 1, true},
};
// The settings that a compensation code drives: the driver sees the code plus the signed offset of its lane (or
// channel), so the optimum is the sum, and moving the code while the offset takes the difference changes nothing.
// A setting of two fields (both set alike by the firmware) prices both against one optimum.
struct CompPart {
  // The offset is a signed field in the lane or channel register; the code is an unsigned field in
  // a register that both channels share.
  unsigned OffsetHigh, OffsetLow;
  U32      Code;
  unsigned CodeHigh, CodeLow;
};
struct CompSetting {
  U32      Offset; ///< the offsets: lane-relative, or per channel (+ GroupStride x channel) at 0x1000 and above
  // Parts tells how many elements of Part are filled. The rest are zero, and reading one would
  // price register 0, so loops must stop at Parts.
  unsigned Kind, Parts;
  CompPart Part[2];
  int      Top; ///< the largest code of the kind
};
constexpr U32         CompOffsets = 0x68, CommandCompOffsets = 0x1404;
// An optimum is stored under the offset register and the low bit of the first part's offset field.
// Rows with the same Offset must therefore differ in that bit, as 12, 0 and 27 do for the lane
// register.
constexpr CompSetting CompSettings[] = {
    {CompOffsets, 0, 2, {{16, 12, 0x3A04, 5, 0}, {21, 17, 0x3A04, 31, 26}}, 63},         // receiver reference
    {CompOffsets, 1, 2, {{5, 0, 0x3A00, 5, 0}, {11, 6, 0x3A00, 14, 9}}, 63},             // write drive
    {CompOffsets, 1, 1, {{31, 27, 0x3A00, 24, 20}, {}}, 31},                             // write slew
    {CommandCompOffsets, 2, 1, {{4, 0, 0x3A08, 5, 0}, {}}, 63},                          // command slew
    {CommandCompOffsets, 2, 2, {{12, 9, 0x3A08, 17, 12}, {16, 13, 0x3A08, 23, 18}}, 63}, // command drive
};
// The DRAM's own settings in its mode registers (DDR4): output driver, and the three terminations.
// The bits of a setting need not be adjacent: its value is the bits under the mask, packed.
struct DramSettingField {
  DramKind Type;
  unsigned Mr;
  U32      Mask;
  unsigned Kind;
};
// The number of mask bits gives the range: 0x244 takes bits 2, 6 and 9, so its packed value runs
// from 0 to 7.
constexpr DramSettingField DramSettings[] = {
    {DramKind::Ddr4, 1, 0x006, 0}, {DramKind::Ddr4, 2, 0xE00, 1},   {DramKind::Ddr4, 1, 0x700, 1},
    {DramKind::Ddr4, 5, 0x1C0, 1}, {DramKind::Ddr3, 1, 0x022, 0},   {DramKind::Ddr3, 2, 0x600, 1},
    {DramKind::Ddr3, 1, 0x244, 1}, {DramKind::Lpddr3, 3, 0x003, 0}, {DramKind::Lpddr3, 11, 0x003, 1},
};
// Gathers the bits of Value under Mask, lowest first, into adjacent bits. With mask 0x244, Value
// 0x240 has bit 2 clear and bits 6 and 9 set, which packs to binary 110, or 6.
int Packed(U32 Value, U32 Mask) {
  int Out = 0, Next = 0;
  for (unsigned B = 0; B < 32; ++B) {
    if (IsSet(Mask, B)) {
      Out |= (IsSet(Value, B) ? 1 : 0) << Next++;
    }
  }
  return Out;
}
// How many settings share each eye. Reads have three lane fields, one compensated setting and one
// DRAM driver; writes have one, two and up to three; commands have one field and two compensated
// settings. Choose divides by this count, so a new row in one of the tables needs a new count
// here, or the starting loss drifts from a quarter.
constexpr unsigned EyeSettingCount[3] = {5, 6, 3};
constexpr U32      DramSettingKeys    = 0x10000; // above every register offset
constexpr U32      CommandSetting     = 0x1A0C;  // bits 14:13, per channel

// Folds a phase difference into -64 to 63, as phases repeat every 128 steps: 70 becomes -58 and
// -70 becomes 58. The second + 128 is needed because the remainder of a negative number is
// negative in C++.
int Wrap128(int Value) {
  return ((Value + 64) % 128 + 128) % 128 - 64;
}

// A seeded stream of numbers, so that the same seed gives the same board. Values depend on the
// order of the calls: a draw added or moved in the constructor changes every hidden value drawn
// after it.
class Draw {
public:
  explicit Draw(U64 Seed) : mGen(Seed) {}
  // Both ends are included, and Low must not exceed High: High = Low - 1 would make the divisor
  // zero.
  int Between(int Low, int High) { return Low + static_cast<int>(mGen() % static_cast<U64>(High - Low + 1)); }
  std::mt19937_64 &Generator() { return mGen; }

private:
  std::mt19937_64 mGen;
};

// Undoes the address mirroring of an odd rank by swapping the crossed pairs, and changes Bank in
// place. Address 0x0008 becomes 0x0010, and bank 1 becomes bank 2. The pairs do not overlap and
// each swap is its own inverse, so the same function also mirrors.
U16 Unmirror(U16 Address, unsigned &Bank, bool Ddr4, bool X8) {
  const auto Swap = [](U32 Value, unsigned A, unsigned B) {
    const U32 Ba = (Value >> A) & 1, Bb = (Value >> B) & 1;
    return (Value & ~(1U << A | 1U << B)) | Ba << B | Bb << A;
  };
  U32 Out = Address;
  Out     = Swap(Swap(Swap(Out, 3, 4), 5, 6), 7, 8);
  Bank    = Swap(Bank, 0, 1);
  if (Ddr4) {
    Out = Swap(Out, 11, 13);
    if (X8) {
      Bank = Swap(Bank, 2, 3);
    }
  }
  return static_cast<U16>(Out);
}

} // namespace

// Draws the hidden values of the board once from the seed. The pass functions compare the
// firmware's settings with them later. The register bank gets React as its callback, which is how
// writes take effect.
ChannelModel::ChannelModel(const ChannelLayout &Layout, const ChannelFaults &Faults)
    : mLayout(Layout), mFaults(Faults), mRegs([this](U32 O, unsigned S, U64 V) { React(O, S, V); }), mDram(Layout.Kind),
      mInReset(Layout.Kind != DramKind::Lpddr3) {
  const bool Lp = Layout.Kind == DramKind::Lpddr3;
  Draw       D(Layout.Seed ^ 0x6368616E6E656C73ULL);
  for (auto &C : mHidden) {
    for (unsigned R = 0; R < Ranks; ++R) {
      // The lanes of a rank share one base for the flight time and one for the strobe, so they
      // spread by at most 220 and 200 steps. The sums end at 320 and 480 by themselves; the caps
      // below keep those bounds if the ranges are widened.
      const int FlightBase = D.Between(0, 100), StrobeBase = D.Between(200, 280);
      for (auto &L : C.Lane[R]) {
        L.F        = std::min(320, FlightBase + D.Between(0, 220));
        L.S        = std::min(480, StrobeBase + D.Between(0, 200));
        L.Xp       = D.Between(-6, 6);
        // The centres for the two strobe edges differ by at most 2 steps, and both stay within -6
        // to 6.
        L.Xn       = std::clamp(L.Xp + D.Between(-2, 2), -6, 6);
        L.Y        = D.Between(-6, 6);
        L.G        = D.Between(-12, 12);
        L.VwOffset = D.Between(-4, 4);
      }
      C.Hc[R] = D.Between(-12, 12);
    }
    for (unsigned B = 0; B < Lanes; ++B) {
      C.Z[B]         = 2 * D.Between(-4, 4);
      const int Half = D.Between(0, 2);
      for (int &N : C.N[B]) {
        N = D.Between(8 - Half, 8 + Half);
      }
      // The step of 1 to 7 modulo 8 never lands on Low again, so two different bits take the two
      // extremes. Low = 5 with a step of 6 gives 11 % 8 = 3.
      const int Low = D.Between(0, 7), High = (Low + D.Between(1, 7)) % 8;
      C.N[B][Low]  = 8 - Half; // the codes spread evenly about 8: min + max = 16
      C.N[B][High] = 8 + Half;
      // ReadEye counts a step of the read voltage field twice, so the DDR4 base is doubled here to
      // be in the same unit. The other kinds put the centre within 4 of the lane's zero point Z.
      C.Vr[B] = Layout.Kind == DramKind::Ddr4 ? 2 * Layout.Ddr4ReadBase + D.Between(-6, 6) : C.Z[B] + D.Between(-4, 4);
      // The field compared with this code has four bits, so with 4 to 11 the feedback bit is set
      // at setting 0 and clear at 15: a sweep always finds the change.
      C.ReceiverCode[B] = D.Between(4, 11);
      for (unsigned N = 0; N < 8; ++N) {
        C.Wiring[B][N] = static_cast<U8>(N);
      }
      // Shuffling the identity keeps the wiring a permutation, so no DQ is lost or doubled. The
      // other kinds keep DQ n on bit n.
      if (Lp) {
        std::shuffle(std::begin(C.Wiring[B]), std::end(C.Wiring[B]), D.Generator());
      }
    }
    C.Vw = D.Between(-6, 6);
    // Half 0 has to come first: for DDR3 and DDR4, half 1 copies its values instead of drawing new
    // ones. LPDDR3 draws each half apart, about -32.
    for (unsigned H = 0; H < 2; ++H) {
      C.H1[H] = Lp ? -32 + D.Between(-4, 4) : (H == 0 ? D.Between(-12, 12) : C.H1[0]);
      C.H2[H] = Lp ? -32 + D.Between(-4, 4) : (H == 0 ? D.Between(-12, 12) : C.H2[0]);
    }
    C.Vc = D.Between(-12, 12);
  }
}

// Drops what does not survive a loss of power: registers, DRAM state and its log, the recorded
// runs, queued entries, last training modes and echoes. The hidden values drawn by the constructor
// are not touched.
void ChannelModel::PowerOn() {
  mRegs.Clear();
  mDram.Reset();
  mDram.ClearLog();
  mRuns.clear();
  // The best settings and least turnarounds stay: like the flight times they belong to the board, and a fast boot
  // after a power cycle must find the margins it saved.
  for (auto &E : mEntries) {
    E.clear();
  }
  for (auto &C : mLastMode) {
    std::fill(std::begin(C), std::end(C), 0U);
  }
  for (auto &C : mEcho) {
    std::fill(std::begin(C), std::end(C), 0U);
  }
  // LPDDR3 has no reset pin: its devices take commands once they have power and a clock, and MR63 resets them.
  mInReset    = mLayout.Kind != DramKind::Lpddr3;
  // Until a new compensation cycle has set the codes, LatchCompOptima draws nothing. Optima drawn
  // before the power cycle remain valid, as Choose skips known keys.
  mCompCycled = false;
}

// Asserting resets the DRAM at once, and mode-register entries are dropped for as long as the
// reset is held. Releasing it only lets commands through again.
void ChannelModel::SetDramReset(bool Asserted) {
  if (mLayout.Kind == DramKind::Lpddr3) {
    return;
  }
  if (Asserted) {
    mDram.Reset();
  }
  mInReset = Asserted;
}

// --- Register access --------------------------------------------------------------------------------------------

U64 ChannelModel::Read(U32 Offset, unsigned Size) {
  // The lane feedback register is computed anew at each read; other offsets come from the register
  // bank. Address bits 9 and up give the lane and bit 8 the channel, so 0x560 is lane 2 of channel
  // 1.
  if (Offset < LaneRegister(0, Lanes, 0) && (Offset & 0xFF) >= Feedback && (Offset & 0xFF) < Feedback + 4) {
    const unsigned Lane = Offset >> 9, Channel = (Offset >> 8) & 1;
    // The optima must exist before the eyes are judged. Otherwise this read would see an eye
    // without the cost of the compensated settings, and the next one a narrower eye.
    LatchCompOptima();
    const U64 Word = LaneFeedback(Channel, Lane);
    // A narrow read gets its own bytes: a byte read at 0x61 returns bits 15:8, in which feedback
    // bit 8 appears as bit 0.
    return (Word >> 8 * ((Offset & 0xFF) - Feedback)) & AllOnes(Size);
  }
  return mRegs.Read(Offset, Size);
}

void ChannelModel::Write(U32 Offset, unsigned Size, U64 Value) {
  mRegs.Write(Offset, Size, Value);
}

// Carries out the side effects of a write. Most tests ask whether the write touches the byte that
// holds the trigger, so the firmware may use different access sizes. Values read back through
// mRegs must already be the new ones, so the bank has to store a write before it calls this.
void ChannelModel::React(U32 Offset, unsigned Size, U64 Value) {
  for (unsigned C = 0; C < Channels; ++C) {
    const U32 Base = ChannelStride * C;
    // Writing 16 to the reset register empties the channel's list; other values leave it alone.
    if (Touches(Offset, Size, EntryReset + Base) && mRegs.Get32(EntryReset + Base) == 16) {
      mEntries[C].clear();
    }
    // An entry is taken when its highest byte is written. Two 32-bit writes must therefore store
    // the low half first, or the entry would pair the new high half with the old low one.
    if (Touches(Offset, Size, EntryWrite + Base + 7)) {
      mEntries[C].push_back(mRegs.Get64(EntryWrite + Base));
    }
    if (Touches(Offset, Size, SequenceCommand + 4 * C)) {
      // Bit 2 clears the channel's error and done bits; 5 (with bit 0) then runs the entries.
      const U32 Word = mRegs.Get32(SequenceCommand + 4 * C);
      // Clearing comes before the run because the run sets the done bit. In the other order a
      // write of 5 would wipe the completion it had just reported.
      if (IsSet(Word, 2)) {
        mRegs.Store().Set32(EngineStatus, mRegs.Get32(EngineStatus) & ~(1U << C | 1U << (16 + C)));
      }
      if (Word == 5) {
        RunModeRegisterEntries(C);
      }
    }
    // Bit 31 starts the command and lies in the top byte, so a write that does not reach that byte
    // starts nothing. The bit is taken from the value being written, not from the stored register.
    if (Touches(Offset, Size, LpCommand + Base + 3) && IsSet(WrittenTo(LpCommand + Base, Offset, Size, Value), 31)) {
      RunLpCommand(C);
    }
  }
  if (Touches(Offset, Size, EngineControl)) {
    const U32 Control = WrittenTo(EngineControl, Offset, Size, Value);
    // Only a plain start samples the command bus; a start that also clears errors (5) does not.
    // The echo is taken before the engine runs.
    if (Control == 1 && mLayout.Kind == DramKind::Lpddr3) {
      for (unsigned C = 0; C < Channels; ++C) {
        SampleCommandEcho(C);
      }
    }
    RunTestEngine(Control);
  }
  if (Offset < LaneRegister(0, Lanes, 0) && Touches(Offset & 0xFF, Size, ModeControl)) {
    // The low four bits choose the training mode. The highest one set is remembered per lane: 0xA
    // gives 31 - 28 = 3. A write of zero keeps the last mode, which LaneFeedback needs for mode 3,
    // and it must not reach __builtin_clz, which is undefined for zero.
    const U32 Modes = WrittenTo(Offset | ModeControl, Offset, Size, Value) & 0xF;
    if (Modes != 0) {
      mLastMode[(Offset >> 8) & 1][Offset >> 9] = 31 - static_cast<unsigned>(__builtin_clz(Modes));
    }
  }
  // Bit 8 starts the cycle and lies in the second byte, so a write of the first byte alone does
  // not run it.
  if (Touches(Offset, Size, CompCycle + 1) && IsSet(WrittenTo(CompCycle, Offset, Size, Value), 8)) {
    RunCompCycle();
  }
  // Latching comes last and reads the fields back from the registers, so the first write of a
  // setting supplies the value about which its optimum is drawn.
  LatchOptimum(Offset);
  LatchTurnaround(Offset);
}

void ChannelModel::LatchTurnaround(U32 Offset) {
  // The least working turnaround is the value the firmware starts from, or one less.
  for (unsigned C = 0; C < Channels; ++C) {
    for (const TurnaroundField &T : Turnarounds) {
      const U32 Register = T.Register + ChannelStride * C;
      const U64 Key      = U64{Register} << 8 | T.Low;
      // The first write to the dword fixes the minimum of each field in it; later writes find the
      // key and change nothing. Comparing offsets divided by 4 lets a byte write count for the
      // whole register.
      if (Offset / 4 != Register / 4 || mTurnaroundMin.contains(Key)) {
        continue;
      }
      // The seed is mixed with the key, so a field's minimum does not depend on the order in which
      // the registers are written.
      Draw D(mLayout.Seed ^ (Key * 0xD1B54A32D192ED03ULL));
      mTurnaroundMin[Key] = std::max(0, static_cast<int>(mRegs.Field(Register, T.High, T.Low)) - D.Between(0, 1));
    }
  }
}

// A field that was never written has no minimum, and -1 lets any value pass.
int ChannelModel::TurnaroundMinimum(unsigned Channel, U32 Register, unsigned Low) const {
  const auto Found = mTurnaroundMin.find(U64{Register + ChannelStride * Channel} << 8 | Low);
  return Found == mTurnaroundMin.end() ? -1 : Found->second;
}

// Same-rank fields always count. The others count only if the list holds two ranks of one DIMM, or
// ranks of two DIMMs. Ranks 0 and 1 are on the first DIMM and 2 and 3 on the second, so the mask
// 0101 checks the same-rank and other-DIMM fields and skips the other-rank ones.
bool ChannelModel::TurnaroundsOk(unsigned Channel, U32 ListedRanks) const {
  bool SameDimm = false, OtherDimm = false;
  for (unsigned A = 0; A < Ranks; ++A) {
    for (unsigned B = A + 1; B < Ranks; ++B) {
      if (IsSet(ListedRanks, A) && IsSet(ListedRanks, B)) {
        (A / 2 == B / 2 ? SameDimm : OtherDimm) = true;
      }
    }
  }
  for (const TurnaroundField &T : Turnarounds) {
    if ((T.Pair == Between::OtherRank && !SameDimm) || (T.Pair == Between::OtherDimm && !OtherDimm)) {
      continue;
    }
    const int Least = TurnaroundMinimum(Channel, T.Register, T.Low);
    if (static_cast<int>(mRegs.Field(T.Register + ChannelStride * Channel, T.High, T.Low)) < Least) {
      return false;
    }
  }
  return true;
}

// Computes the codes from the two target registers, with 32 as the code for a target of zero. The
// offsets in the lanes are left as they are, so a changed target moves the value that each driver
// sees until the firmware adjusts them.
void ChannelModel::RunCompCycle() {
  // Each compensation code follows its target field at once; the second code of a pair equals the first.
  RegisterStore &Store = mRegs.Store();
  const U32      A = Store.Get32(CompTargets), B = Store.Get32(CompTargets2);
  const auto     Code  = [](int Value, int Top) { return static_cast<U32>(std::clamp(Value, 0, Top)); };
  const U32      Kind0 = Code(32 + 2 * SignedBits(A, 19, 15), 63);
  Store.SetField(0x3A04, 5, 0, Kind0);
  Store.SetField(0x3A04, 31, 26, Kind0);
  // The four-bit signed target runs from -8 to 7, which gives -8 to 67 before the clamp, so both
  // limits are needed. A target of -2 gives 22.
  const U32 Kind1 = Code(32 + 5 * SignedBits(A, 14, 11), 63);
  Store.SetField(0x3A00, 5, 0, Kind1);
  Store.SetField(0x3A00, 14, 9, Kind1);
  const U32 Kind2 = Code(32 + 5 * SignedBits(A, 23, 20), 63);
  Store.SetField(0x3A08, 17, 12, Kind2);
  Store.SetField(0x3A08, 23, 18, Kind2);
  const U32 Kind3 = Code(32 + 5 * SignedBits(A, 27, 24), 63);
  Store.SetField(0x3A0C, 17, 12, Kind3);
  Store.SetField(0x3A0C, 23, 18, Kind3);
  const U32 Kind4 = Code(32 + 5 * SignedBits(A, 31, 28), 63);
  Store.SetField(0x3A10, 16, 11, Kind4);
  Store.SetField(0x3A10, 22, 17, Kind4);
  // Bit 4 of the target is masked off, so the code is between 8 and 23.
  Store.SetField(0x3A00, 24, 20, 8 + (Bits(B, 4, 0) & 15));
  // A slew target counts delay cells: bit 4 set, one cell per step of the low bits plus one; clear, two.
  const auto Cells = [B](unsigned Low) {
    const int Count = static_cast<int>(Bits(B, Low + 3, Low)) + 1;
    return IsSet(B, Low + 4) ? Count : 2 * Count;
  };
  // Low bits of 3 mean four steps: with bit 4 set that is 4 cells and a code of 68 - 28 = 40, with
  // it clear 8 cells and 12. From ten cells on the result is negative and becomes 0.
  Store.SetField(0x3A08, 5, 0, Code(68 - 7 * Cells(5), 63));
  Store.SetField(0x3A0C, 5, 0, Code(68 - 7 * Cells(10), 63));
  // This code has five bits, so the limit is 31: one cell would give 61 and is cut to 31.
  Store.SetField(0x3A10, 4, 0, Code(68 - 7 * Cells(15), 31));
  mCompCycled = true;
}

// A per-channel setting ignores Lane, so callers that deal with the command bus may pass any lane.
U32 ChannelModel::CompOffsetRegister(unsigned Channel, unsigned Lane, unsigned Setting) const {
  const U32 Offset = CompSettings[Setting].Offset;
  return Offset >= 0x1000 ? Offset + GroupStride * Channel : LaneRegister(Channel, Lane, Offset);
}

// The value the driver sees: code 40 with offset -3 gives 37, and so does code 42 with offset -5.
// The sum is not clamped and may leave the range of the code.
int ChannelModel::CompSettingValue(unsigned Channel, unsigned Lane, unsigned Setting, unsigned Part) const {
  const CompPart &P = CompSettings[Setting].Part[Part];
  return static_cast<int>(mRegs.Field(P.Code, P.CodeHigh, P.CodeLow)) +
         SignedBits(mRegs.Get32(CompOffsetRegister(Channel, Lane, Setting)), P.OffsetHigh, P.OffsetLow);
}

// Called at the start of a test, of a mode-register run and of a feedback read. Repeated calls are
// harmless because Choose keeps the first optimum.
void ChannelModel::LatchCompOptima() {
  // The optimum of a compensated setting is drawn about what the driver sees once the codes exist and the firmware
  // first uses the channel, whenever its registers were written.
  if (!mCompCycled) {
    return;
  }
  for (unsigned C = 0; C < Channels; ++C) {
    if (mLayout.RankMask[C] == 0) {
      continue;
    }
    for (unsigned S = 0; S < std::size(CompSettings); ++S) {
      const bool     PerChannel = CompSettings[S].Offset >= 0x1000;
      const unsigned Count      = PerChannel ? 1 : LaneCount();
      for (unsigned Lane = 0; Lane < Count; ++Lane) {
        // Only the first part supplies the start value and the key, so a setting of two parts has
        // one optimum. The sum of code and offset can leave the range, and Choose relies on a
        // start between 0 and Top.
        Choose(U64{CompOffsetRegister(C, Lane, S)} << 8 | CompSettings[S].Part[0].OffsetLow,
               std::clamp(CompSettingValue(C, Lane, S, 0), 0, CompSettings[S].Top), CompSettings[S].Top,
               CompSettings[S].Kind);
      }
    }
  }
}

void ChannelModel::Choose(U64 Key, int Start, int Top, unsigned Kind) {
  // The best value of an electrical setting lies a few steps from wherever the firmware first puts it, so that the
  // start costs about a quarter of the eye and the optimum is never the start value itself.
  if (mOptima.contains(Key)) {
    return;
  }
  // Seeding with the key makes the optimum independent of the order in which settings are first
  // used. With Top = 63 the distance is 1 to 15; with Top = 3 it is 1.
  Draw      D(mLayout.Seed ^ (Key * 0x9E3779B97F4A7C15ULL));
  const int Distance = 1 + D.Between(0, std::max(0, Top / 4 - 1));
  int       Best     = D.Between(0, 1) != 0 ? Start + Distance : Start - Distance;
  // A best value outside the range goes to the other side of the start: start 5 with distance 9
  // gives -4, so 14 is taken.
  if (Best < 0 || Best > Top) {
    Best = Best < 0 ? Start + Distance : Start - Distance;
  }
  Best = std::clamp(Best, 0, Top);
  // The distance must not be zero, as the weight below divides by it.
  if (Best == Start) {
    Best = Start == 0 ? 1 : Start - 1;
  }
  // The weight is the loss per step in hundredths of a percent. For a read setting at distance 9
  // it is 2500 / (5 * 9) = 55, so the start costs 495, about 5 percent; five such settings make
  // about a quarter.
  mOptima[Key] = {Best, static_cast<int>(2500 / (EyeSettingCount[Kind] * std::abs(Best - Start)))};
}

// Called after each mode-register write. Registers not marked in Received are skipped, so no
// optimum is drawn about a value that the rank was never sent.
void ChannelModel::LatchDramOptimum(unsigned Channel, unsigned Rank) {
  const DramRank &Dram = mDram.At(Channel, Rank);
  for (const DramSettingField &S : DramSettings) {
    if (S.Type == mLayout.Kind && (Dram.Received & Bit(S.Mr)) != 0) {
      Choose(DramSettingKey(Channel, Rank, S.Mr, static_cast<unsigned>(__builtin_ctz(S.Mask))),
             Packed(Dram.Mr[S.Mr], S.Mask), (1 << __builtin_popcount(S.Mask)) - 1, S.Kind);
    }
  }
}

// Packs the place of a setting into one number: channel 1, rank 2, MR5, low bit 6 gives 0x1012506.
// The register number must stay below 16, or it would run into the rank's digit.
U64 ChannelModel::DramSettingKey(unsigned Channel, unsigned Rank, unsigned Mr, unsigned Low) {
  return U64{DramSettingKeys + 0x100 * Channel + 0x10 * Rank + Mr} << 8 | Low;
}

// Tests the written dword against each setting and draws an optimum at the first write. A per-rank
// setting has one register every 4 bytes: offset 0x128 is lane 0 of channel 1, write timing of
// rank 2.
void ChannelModel::LatchOptimum(U32 Offset) {
  const auto Latch = [this](U32 Register, unsigned High, unsigned Low, unsigned Kind) {
    Choose(U64{Register} << 8 | Low, static_cast<int>(mRegs.Field(Register, High, Low)), (1 << (High - Low + 1)) - 1,
           Kind);
  };
  if (Offset < LaneRegister(0, Lanes, 0)) {
    const U32 Low = Offset & 0xFF, Base = Offset & ~0xFFU;
    for (const SettingField &S : EyeSettings) {
      const unsigned Count = S.PerRank ? Ranks : 1;
      for (unsigned R = 0; R < Count; ++R) {
        if (Low / 4 == (S.Offset + 4 * R) / 4) {
          Latch(Base + S.Offset + 4 * R, S.High, S.Low, S.Kind);
        }
      }
    }
  }
  for (unsigned C = 0; C < Channels; ++C) {
    if (Offset / 4 == (CommandSetting + GroupStride * C) / 4) {
      Latch(CommandSetting + GroupStride * C, 14, 13, 2);
    }
  }
}

// Returns the loss of one eye in percent, from 0 to 35. Each setting adds its weight times its
// distance from the best value; one whose optimum has not been drawn yet adds nothing. For the
// command bus (kind 2) Lane has no influence, which is why its callers pass 0.
int ChannelModel::Shrink(unsigned Channel, unsigned Rank, unsigned Lane, unsigned Kind) const {
  long       Sum = 0;
  const auto Add = [&](U32 Register, unsigned High, unsigned Low) {
    const auto Found = mOptima.find(U64{Register} << 8 | Low);
    if (Found != mOptima.end()) {
      Sum += static_cast<long>(Found->second.Weight) *
             std::abs(static_cast<int>(mRegs.Field(Register, High, Low)) - Found->second.Best);
    }
  };
  // The DRAM's drivers and terminations bear on the data eyes, not on the command bus.
  if (Kind != 2) {
    const DramRank &Dram = mDram.At(Channel, Rank);
    for (const DramSettingField &S : DramSettings) {
      const auto Found =
          mOptima.find(DramSettingKey(Channel, Rank, S.Mr, static_cast<unsigned>(__builtin_ctz(S.Mask))));
      if (S.Type == mLayout.Kind && S.Kind == Kind && Found != mOptima.end()) {
        Sum += static_cast<long>(Found->second.Weight) * std::abs(Packed(Dram.Mr[S.Mr], S.Mask) - Found->second.Best);
      }
    }
  }
  for (unsigned S = 0; S < std::size(CompSettings); ++S) {
    const CompSetting &Setting = CompSettings[S];
    const auto         Found   = Setting.Kind == Kind
                                     ? mOptima.find(U64{CompOffsetRegister(Channel, Lane, S)} << 8 | Setting.Part[0].OffsetLow)
                                     : mOptima.end();
    if (Found != mOptima.end()) {
      long Distance = 0;
      // The parts are averaged: distances of 4 and 6 count as 5 steps. Moving just one code of a
      // pair therefore costs half as much as moving both.
      for (unsigned P = 0; P < Setting.Parts; ++P) {
        Distance += std::abs(CompSettingValue(Channel, Lane, S, P) - Found->second.Best);
      }
      Sum += static_cast<long>(Found->second.Weight) * Distance / Setting.Parts;
    }
  }
  if (Kind == 2) {
    Add(CommandSetting + GroupStride * Channel, 14, 13);
  } else {
    for (const SettingField &S : EyeSettings) {
      if (S.Kind == Kind) {
        Add(LaneRegister(Channel, Lane, S.Offset + (S.PerRank ? 4 * Rank : 0)), S.High, S.Low);
      }
    }
  }
  // The limit of 35 percent keeps the scale factors at 0.65 or more, so the divisions by eye size
  // never meet zero.
  return static_cast<int>(std::min<long>(35, Sum / 100));
}

// Divides the size of both data eyes: by 4 for the faulted lane of channel 0, by 1 for the others.
int ChannelModel::Narrowing(unsigned Channel, unsigned Lane) const {
  return Channel == 0 && static_cast<int>(Lane) == mFaults.NarrowLane ? 4 : 1;
}

// --- Commands ---------------------------------------------------------------------------------------------------

int ChannelModel::EffectiveClock(unsigned Channel, unsigned Rank, unsigned Lane) const {
  const bool     Lp    = mLayout.Kind == DramKind::Lpddr3;
  // LPDDR3 has one clock phase for lanes 0 to 3 and one for lanes 4 to 7; the other kinds have one
  // per rank. The phases are seven-bit fields side by side.
  const unsigned Field = Lp ? (Lane >= 4 ? 1 : 0) : Rank;
  const int      K     = static_cast<int>(mRegs.Field(ClockPhase + GroupStride * Channel, 7 * Field + 6, 7 * Field));
  const int      Ctl   = static_cast<int>(mRegs.Field(ChipSelectPhase + GroupStride * Channel, 7 * Rank + 6, 7 * Rank));
  const int      Hc    = mHidden[Channel].Hc[Rank];
  // Picks the clock edge nearest to the chip select, so the result may lie outside 0 to 127. With
  // K = 2, Ctl = 120 and Hc = 5 the difference of -123 wraps to 5, and the result is 130, the edge
  // one period after 2.
  return Ctl + Hc + Wrap128(K - Ctl - Hc);
}

// The eye is a diamond: timing and voltage errors each use up a share, and the shares may not
// exceed 1 together. An error of 20 steps with 24 of voltage is 0.5 + 0.5 and just passes at full
// size. At a loss of 25 percent it is about 1.33 and fails.
bool ChannelModel::ChipSelectOk(unsigned Channel, unsigned Rank, bool Repeating) const {
  const int    Ctl   = static_cast<int>(mRegs.Field(ChipSelectPhase + GroupStride * Channel, 7 * Rank + 6, 7 * Rank));
  const int    D     = EffectiveClock(Channel, Rank) - Ctl - mHidden[Channel].Hc[Rank];
  // On DDR4 channel 1 takes its command voltage from bits 13:7. On the other kinds both channels
  // share bits 6:0, and bits 13:7 are the write reference of channel 1.
  const int    Vca   = mLayout.Kind == DramKind::Ddr4 && Channel == 1 ? SignedBits(mRegs.Get32(VoltageGenerator), 13, 7)
                                                                      : SignedBits(mRegs.Get32(VoltageGenerator), 6, 0);
  const double Scale = Repeating ? 1.0 : 1.0 - Shrink(Channel, Rank, 0, 2) / 100.0;
  return std::abs(D) / (40.0 * Scale) + std::abs(Vca - mHidden[Channel].Vc) / (48.0 * Scale) <= 1.0;
}

// A command arrives if the chip select and the address lines are both sampled well. LPDDR3 has two
// address halves with their own clocks, and one bad half loses the command.
bool ChannelModel::CommandOk(unsigned Channel, unsigned Rank) const {
  const bool Lp = mLayout.Kind == DramKind::Lpddr3;
  return ChipSelectOk(Channel, Rank) && CaOk(Channel, Rank, 0) && (!Lp || CaOk(Channel, Rank, 1));
}

bool ChannelModel::CaOk(unsigned Channel, unsigned Rank, unsigned Half, bool Repeating) const {
  const bool Lp   = mLayout.Kind == DramKind::Lpddr3;
  const U32  Base = GroupStride * Channel;
  const int  Vca  = mLayout.Kind == DramKind::Ddr4 && Channel == 1 ? SignedBits(mRegs.Get32(VoltageGenerator), 13, 7)
                                                                   : SignedBits(mRegs.Get32(VoltageGenerator), 6, 0);
  // Drive strength and slew away from their best values narrow the eye through intersymbol interference, which a
  // line that repeats one pattern entry (steady or toggling every edge) does not suffer: its crossings fall at the
  // same place every cycle.
  const double Scale = Repeating ? 1.0 : 1.0 - Shrink(Channel, Rank, 0, 2) / 100.0;
  const double U     = std::abs(Vca - mHidden[Channel].Vc) / (48.0 * Scale);
  const U32    N     = mRegs.Field(CommandRate + ChannelStride * Channel, 3, 2);
  // Rate values 1 and 2, for which ExpectedTime adds 128 and 256 steps, give a wider eye. LPDDR3
  // has the narrowest and does not look at the rate.
  const double W     = (Lp ? 26.0 : (N == 0 || N == 3) ? 36.0 : 56.0) * Scale;
  int          C1, C2;
  if (Lp) {
    // Each half is driven by two phase groups. Half 0 uses Group3 and the low field of Group2,
    // half 1 uses Group1 and the high field of Group2.
    C1 = static_cast<int>(Half == 0 ? mRegs.Field(Group3 + Base, 6, 0) : mRegs.Field(Group1 + Base, 6, 0));
    C2 = static_cast<int>(Half == 0 ? mRegs.Field(Group2 + Base, 6, 0) : mRegs.Field(Group2 + Base, 13, 7));
  } else {
    C1 = static_cast<int>(mRegs.Field(Group1 + Base, 6, 0));
    C2 = static_cast<int>(mRegs.Field(Group2 + Base, 6, 0));
  }
  const unsigned H = Lp ? Half : 0;
  const int      K = EffectiveClock(Channel, Rank, 4 * H);
  // Both groups have to fit in what the voltage error leaves. With a width of 36 and a voltage
  // share of 0.25, each may be off by 27 steps.
  return std::abs(K - C1 - mHidden[Channel].H1[H]) / W + U <= 1.0 &&
         std::abs(K - C2 - mHidden[Channel].H2[H]) / W + U <= 1.0;
}

// --- Reads ------------------------------------------------------------------------------------------------------

int ChannelModel::CasLatency(unsigned Channel, unsigned Rank) const {
  const U32 Mr0 = mDram.At(Channel, Rank).Mr[0];
  switch (mLayout.Kind) {
    case DramKind::Ddr3:
      // Bits 6:4 = 7 with bit 2 clear give 7 + 4 = 11 clocks; bit 2 adds 8.
      return static_cast<int>(Bits(Mr0, 6, 4) + 4 + (IsSet(Mr0, 2) ? 8 : 0));
    case DramKind::Ddr4:
      return Ddr4CasTable[Bits(Mr0, 6, 4) << 1 | Bits(Mr0, 2, 2)];
    case DramKind::Lpddr3:
      break;
  }
  // LPDDR3 does not decode its mode register here: the latency is the one programmed into the
  // controller.
  return static_cast<int>(mRegs.Field(CasTiming + ChannelStride * Channel, 20, 16));
}

int ChannelModel::CasWriteLatency(unsigned Channel, unsigned Rank) const {
  const U32 Code = Bits(mDram.At(Channel, Rank).Mr[2], 5, 3);
  if (mLayout.Kind == DramKind::Ddr3) {
    return static_cast<int>(Code) + 5;
  }
  // DDR4 codes 0 to 3 are 9 to 12 clocks, and from 4 on the step is two: 14, 16, 18, 20. StrobeOk
  // does not call this for LPDDR3.
  return Code < 4 ? static_cast<int>(Code) + 9 : 14 + 2 * (static_cast<int>(Code) - 4);
}

int ChannelModel::ReceiveTime(unsigned Channel, unsigned Rank, unsigned Lane) const {
  const U32 Timing = mRegs.Get32(LaneRegister(Channel, Lane, ReadTiming + 4 * Rank));
  const int O0     = SignedBits(mRegs.Get32(LaneRegister(Channel, Lane, Offsets)), 5, 0);
  const int Rt     = static_cast<int>(mRegs.Field(RoundTrip + ChannelStride * Channel, 8 * Rank + 6, 8 * Rank));
  const int L      = static_cast<int>(mRegs.Field(IoLatency + ChannelStride * Channel, 4 * Rank + 3, 4 * Rank));
  // The time in steps of 1/128 clock at which the receiver is enabled. One unit of round trip or
  // I/O latency is 64 steps, so raising the fine value by 64 and the latency by 1 leaves the time
  // as it was.
  return static_cast<int>(Bits(Timing, 8, 0)) + O0 + 64 * (Rt - L);
}

int ChannelModel::ExpectedTime(unsigned Channel, unsigned Rank, unsigned Lane) const {
  static constexpr int RateTerm[4] = {0, 128, 256, 0};
  const U32            N           = mRegs.Field(CommandRate + ChannelStride * Channel, 3, 2);
  // When the read strobe arrives, in the unit of ReceiveTime. A latency of 11 on DDR3 at rate
  // value 1, with F = 50 and a clock phase of 64, gives 1408 + 1344 + 128 + 50 = 2930. A later
  // clock phase delays the strobe by as much.
  return 128 * CasLatency(Channel, Rank) + 1344 + RateTerm[N] + (mLayout.Kind == DramKind::Lpddr3 ? 256 : 0) +
         mHidden[Channel].Lane[Rank][Lane].F + (EffectiveClock(Channel, Rank, Lane) - 64);
}

bool ChannelModel::GateOk(unsigned Channel, unsigned Rank, unsigned Lane) const {
  const int R0     = static_cast<int>(mRegs.Field(LaneRegister(Channel, Lane, ReadTiming + 4 * Rank), 8, 0));
  const U32 Window = mRegs.Get32(LaneRegister(Channel, Lane, ReceiveWindow));
  const int S = SignedBits(Window, 17, 14), Len = static_cast<int>(Bits(Window, 20, 18));
  const int L = static_cast<int>(mRegs.Field(IoLatency + ChannelStride * Channel, 4 * Rank + 3, 4 * Rank));
  // The receiver has to open half a clock (64 steps) before the strobe, give or take 40 about the
  // lane's own offset. The fine value must also fit the window: with S = 0 and Len = 1 it may be
  // 64 to 256. A correct total time with a badly split fine value therefore still fails.
  return std::abs(ReceiveTime(Channel, Rank, Lane) - (ExpectedTime(Channel, Rank, Lane) - 64) -
                  mHidden[Channel].Lane[Rank][Lane].G) <= 40 &&
         L >= LeastIoLatency && 64 * S <= R0 - 64 && R0 <= 64 * (S + Len + 3);
}

// Judges eight bits at up to two strobe edges, and the worst of them sets the margins. A caller
// that passes TimingMargin must pass the other three margin pointers too. Failing is added to and
// never cleared, so one mask can collect read and write errors.
bool ChannelModel::ReadEye(unsigned Channel, unsigned Rank, unsigned Lane, double Scale, int *TimingMargin,
                           int *VoltageMargin, int *BestTiming, int *BestVoltage, U32 *Failing) const {
  const U32    Timing = mRegs.Get32(LaneRegister(Channel, Lane, ReadTiming + 4 * Rank));
  const U32    Off    = mRegs.Get32(LaneRegister(Channel, Lane, Offsets));
  const U32    Deskew = mRegs.Get32(LaneRegister(Channel, Lane, ReadDeskew + 4 * Rank));
  const U32    Codes  = mRegs.Get32(LaneRegister(Channel, Lane, ReceiverCodes + 4 * Rank));
  const U32    Phases = mRegs.Store().Get8(ReadPhases + ChannelStride * Channel);
  const auto  &Hidden = mHidden[Channel];
  const auto  &Here   = Hidden.Lane[Rank][Lane];
  const double Shrunk = Scale * (1.0 - Shrink(Channel, Rank, Lane, 0) / 100.0) / Narrowing(Channel, Lane);
  const bool   Short  = Channel == 0 && static_cast<int>(Lane) == mFaults.ShortReadLane;
  const double EyeX = (Short ? ShortReadEye : Hx) * Shrunk, EyeV = Hv * Shrunk;
  const int    R4       = SignedBits(Timing, 31, 26);
  bool         Ok       = true;
  int          TimeLeft = 1 << 20, VoltLeft = 1 << 20;
  for (unsigned Phase = 0; Phase < 2; ++Phase) {
    // A value of 0 enables both edges; otherwise the even bits stand for the first edge and the
    // odd bits for the second. Any nonzero byte hits one of the two masks, so at least one edge is
    // judged and the large starting margins are replaced.
    const bool Enabled = Phases == 0 || (Phases & (Phase == 0 ? 0x55U : 0xAAU)) != 0;
    if (!Enabled) {
      continue;
    }
    const int Strobe = static_cast<int>(Phase == 0 ? Bits(Timing, 14, 9) : Bits(Timing, 25, 20));
    const int Centre = Phase == 0 ? Here.Xp : Here.Xn;
    for (unsigned B = 0; B < 8; ++B) {
      // Distance from the eye's centre in time. Strobe 36, offset -2, deskew 10 and Centre 1 give
      // 36 - 2 - 32 - 2 - 1 = -1. A larger deskew delays the data, so it counts against the
      // strobe.
      const int X =
          Strobe + SignedBits(Off, 11, 6) - 32 - (static_cast<int>(Bits(Deskew, 4 * B + 3, 4 * B)) - 8) - Centre;
      // One step of the lane voltage or of a bit's receiver code counts as two steps of the offset
      // field.
      const int V = 2 * R4 + SignedBits(Off, 30, 24) - Hidden.Vr[Lane] +
                    2 * (static_cast<int>(Bits(Codes, 4 * B + 3, 4 * B)) - Hidden.N[Lane][B]);
      if (std::abs(X) / EyeX + std::abs(V) / EyeV > 1.0) {
        Ok = false;
        if (Failing != nullptr) {
          *Failing |= 1U << B;
        }
      }
      // The room left at the present error on the other axis. With EyeX = 20, EyeV = 40, V = 10
      // and X = -6 it is 15 - 6 = 9. Outside the eye the number is negative, and the output below
      // turns it into 0.
      TimeLeft = std::min(TimeLeft, static_cast<int>(std::floor(EyeX * (1.0 - std::abs(V) / EyeV))) - std::abs(X));
      VoltLeft = std::min(VoltLeft, static_cast<int>(std::floor(EyeV * (1.0 - std::abs(X) / EyeX))) - std::abs(V));
    }
  }
  if (TimingMargin != nullptr) {
    *TimingMargin  = std::max(0, TimeLeft);
    *VoltageMargin = std::max(0, VoltLeft);
    *BestTiming    = static_cast<int>(std::floor(EyeX));
    *BestVoltage   = static_cast<int>(std::floor(EyeV));
  }
  return Ok;
}

bool ChannelModel::ReadOk(unsigned Channel, unsigned Rank, unsigned Lane) const {
  return ReadEye(Channel, Rank, Lane, 1.0, nullptr, nullptr, nullptr, nullptr);
}

// --- Writes -----------------------------------------------------------------------------------------------------

bool ChannelModel::StrobeOk(unsigned Channel, unsigned Rank, unsigned Lane) const {
  const U32 Timing = mRegs.Get32(LaneRegister(Channel, Lane, WriteTiming + 4 * Rank));
  const U32 Level  = mRegs.Get32(WriteLevel + ChannelStride * Channel);
  // F moves the strobe by whole clocks per rank, and bit 31 takes one clock back for the channel.
  // Dcwl is the controller's write latency minus the DRAM's, and is zero if they agree: a field of
  // 8 fits a latency of 9.
  const int F = static_cast<int>(Bits(Level, 2 * Rank + 1, 2 * Rank)), B31 = IsSet(Level, 31) ? 1 : 0;
  const int Dcwl = mLayout.Kind == DramKind::Lpddr3
                       ? 0
                       : static_cast<int>(mRegs.Field(CasTiming + ChannelStride * Channel, 25, 21)) + 1 -
                             CasWriteLatency(Channel, Rank);
  const int A    = mHidden[Channel].Lane[Rank][Lane].S + EffectiveClock(Channel, Rank, Lane) - 64;
  const int O3   = SignedBits(mRegs.Get32(LaneRegister(Channel, Lane, Offsets)), 23, 18);
  // Fine and coarse delay are interchangeable: 300 with F = 1 lands where 428 with F = 0 does. The
  // sum may miss the lane's target by 28 steps.
  return std::abs(static_cast<int>(Bits(Timing, 17, 9)) + O3 + 128 * (F - B31 + Dcwl) - A) <= 28;
}

int ChannelModel::WriteVref(unsigned Channel, unsigned Rank, unsigned Lane) const {
  if (mLayout.Kind == DramKind::Ddr4) {
    // On DDR4 the reference set in the device counts once it has been trained for this lane; until
    // then the controller's generator does.
    if (const auto &Device = mDram.At(Channel, Rank).Vref[Lane]) {
      return *Device;
    }
  }
  const U32 Generator = mRegs.Get32(VoltageGenerator);
  return Channel == 0 ? SignedBits(Generator, 20, 14) : SignedBits(Generator, 13, 7);
}

int ChannelModel::WriteVrefCentre(unsigned Channel, unsigned Rank, unsigned Lane) const {
  if (mLayout.Kind == DramKind::Ddr4) {
    // The centre is tied to the first reference the device was given, so later changes move the
    // setting and not the target. Without a first value it lies about 0.
    const auto &First = mDram.At(Channel, Rank).FirstVref[Lane];
    return First.value_or(0) + mHidden[Channel].Lane[Rank][Lane].VwOffset;
  }
  return mHidden[Channel].Vw;
}

// The write counterpart of ReadEye, with one timing for both edges. The rules for the margin
// pointers and for Failing are the same.
bool ChannelModel::WriteEye(unsigned Channel, unsigned Rank, unsigned Lane, int *TimingMargin, int *VoltageMargin,
                            int *BestTiming, int *BestVoltage, U32 *Failing) const {
  const U32    Timing   = mRegs.Get32(LaneRegister(Channel, Lane, WriteTiming + 4 * Rank));
  const U32    Off      = mRegs.Get32(LaneRegister(Channel, Lane, Offsets));
  const U32    Deskew   = mRegs.Get32(LaneRegister(Channel, Lane, WriteDeskew + 4 * Rank));
  const double Shrunk   = (1.0 - Shrink(Channel, Rank, Lane, 1) / 100.0) / Narrowing(Channel, Lane);
  const double EyeY     = Hy * Shrunk;
  const double EyeW     = (mLayout.Kind == DramKind::Ddr4 ? HwDdr4 : HwOther) * Shrunk;
  const int    Vdiff    = WriteVref(Channel, Rank, Lane) - WriteVrefCentre(Channel, Rank, Lane);
  bool         Ok       = true;
  int          TimeLeft = 1 << 20, VoltLeft = 1 << 20;
  for (unsigned B = 0; B < 8; ++B) {
    // Data should follow the strobe by 32 steps. Data at 340, strobe at 300, no offsets, deskew 8
    // and Y = 3 give 5. Moving both together leaves this unchanged, but the strobe must still pass
    // StrobeOk.
    const int Y = (static_cast<int>(Bits(Timing, 8, 0)) + SignedBits(Off, 17, 12)) -
                  (static_cast<int>(Bits(Timing, 17, 9)) + SignedBits(Off, 23, 18)) - 32 +
                  (static_cast<int>(Bits(Deskew, 4 * B + 3, 4 * B)) - 8) - mHidden[Channel].Lane[Rank][Lane].Y;
    if (std::abs(Y) / EyeY + std::abs(Vdiff) / EyeW > 1.0) {
      Ok = false;
      if (Failing != nullptr) {
        *Failing |= 1U << B;
      }
    }
    TimeLeft = std::min(TimeLeft, static_cast<int>(std::floor(EyeY * (1.0 - std::abs(Vdiff) / EyeW))) - std::abs(Y));
    VoltLeft = std::min(VoltLeft, static_cast<int>(std::floor(EyeW * (1.0 - std::abs(Y) / EyeY))) - std::abs(Vdiff));
  }
  if (TimingMargin != nullptr) {
    *TimingMargin  = std::max(0, TimeLeft);
    *VoltageMargin = std::max(0, VoltLeft);
    *BestTiming    = static_cast<int>(std::floor(EyeY));
    *BestVoltage   = static_cast<int>(std::floor(EyeW));
  }
  return Ok;
}

bool ChannelModel::WriteOk(unsigned Channel, unsigned Rank, unsigned Lane) const {
  return WriteEye(Channel, Rank, Lane, nullptr, nullptr, nullptr, nullptr);
}

// --- Whole tests ------------------------------------------------------------------------------------------------

U32 ChannelModel::FailingBits(unsigned Channel, unsigned Rank, unsigned Lane) const {
  // A rank that is absent, not ready or out of reach of commands returns no data, so all eight
  // bits fail, not just some.
  if (!Present(Channel, Rank) || !mDram.Ready(Channel, Rank) || !CommandOk(Channel, Rank)) {
    return 0xFF;
  }
  if (Channel == 0 && (static_cast<int>(Lane) == mFaults.StuckLane || static_cast<int>(Rank) == mFaults.ErrorRank)) {
    return 0xFF;
  }
  const DramRank &Dram = mDram.At(Channel, Rank);
  if (mLayout.Kind == DramKind::Lpddr3) {
    if (IsSet(Dram.Mr[2], 7) || Dram.CaTraining) {
      return 0xFF;
    }
  } else if (IsSet(Dram.Mr[3], 2) || IsSet(Dram.Mr[1], 7) || IsSet(Dram.Mr[1], 12)) {
    return 0xFF; // MPR reads, write levelling, or outputs off
  }
  // A gate or strobe that misses spoils the whole byte. Single bits can be told apart only after
  // both are right.
  if (!GateOk(Channel, Rank, Lane) || !StrobeOk(Channel, Rank, Lane)) {
    return 0xFF;
  }
  U32 Failing = 0;
  ReadEye(Channel, Rank, Lane, 1.0, nullptr, nullptr, nullptr, nullptr, &Failing);
  WriteEye(Channel, Rank, Lane, nullptr, nullptr, nullptr, nullptr, &Failing);
  return Failing;
}

bool ChannelModel::Passes(unsigned Channel, unsigned Rank) const {
  // A test of this rank alone, so just the same-rank turnarounds matter.
  if (!TurnaroundsOk(Channel, 1U << Rank)) {
    return false;
  }
  for (unsigned Lane = 0; Lane < LaneCount(); ++Lane) {
    if (LaneFails(Channel, Rank, Lane)) {
      return false;
    }
  }
  return true;
}

LaneMargins ChannelModel::Margins(unsigned Channel, unsigned Rank, unsigned Lane) const {
  LaneMargins M;
  ReadEye(Channel, Rank, Lane, 1.0, &M.ReadTiming, &M.ReadVoltage, &M.BestReadTiming, &M.BestReadVoltage);
  WriteEye(Channel, Rank, Lane, &M.WriteTiming, &M.WriteVoltage, &M.BestWriteTiming, &M.BestWriteVoltage);
  // The eyes know nothing of the gate, the strobe or the commands. A lane that fails for such a
  // reason has no margin, whatever its eyes say; the best values stay as computed.
  if (LaneFails(Channel, Rank, Lane)) {
    M.ReadTiming = M.ReadVoltage = M.WriteTiming = M.WriteVoltage = 0;
  }
  return M;
}

unsigned ChannelModel::FirstListedRank(unsigned Channel) const {
  // The list holds four-bit entries with the first in the low bits, and the mask keeps the rank
  // within 0 to 3.
  return mRegs.Field(RankList + 4 * Channel, 3, 0) & 3;
}

void ChannelModel::RunTestEngine(U32 Control) {
  // Clearing comes before starting, so 5 begins a fresh test, while 1 adds its errors to those
  // already in the registers.
  if (IsSet(Control, 2)) {
    for (unsigned C = 0; C < Channels; ++C) {
      const U32 Base = ChannelStride * C;
      for (U32 Register : {BitErrors, BitErrors + 4, BitErrors + 8, LaneErrors}) {
        mRegs.Store().Set32(Register + Base, 0);
      }
      for (unsigned I = 0; I < Lanes; ++I) {
        mRegs.Store().Set32(ErrorCounter + 4 * I + Base, 0);
      }
    }
    mRegs.Store().SetField(EngineStatus, 1, 0, 0);
  }
  if (!IsSet(Control, 0)) {
    return;
  }
  LatchCompOptima();
  // The done bits of both channels drop at each start. A channel that is not enabled in the loop
  // below keeps its bit clear.
  mRegs.Store().SetField(EngineStatus, 17, 16, 0);
  for (unsigned C = 0; C < Channels; ++C) {
    const U32 Base = ChannelStride * C;
    if (!IsSet(mRegs.Get64(SequenceControl + 8 * C), 11)) {
      continue;
    }
    const unsigned Count  = Bits(mRegs.Get64(RankListEnd + 8 * C), 58, 56) + 1;
    const U32      List   = mRegs.Get32(RankList + 4 * C);
    U32            Failed = 0, Listed = 0, BadBits[Lanes]{};
    for (unsigned Entry = 0; Entry < Count; ++Entry) {
      // The mask of ranks has to be complete before any entry is judged, because the turnaround
      // check depends on which ranks appear together.
      Listed |= 1U << (Bits(List, 4 * Entry + 3, 4 * Entry) & 3);
    }
    mRuns.push_back({C, Listed, mRegs.Get64(0x48D8 + 8 * C), mRegs.Get64(RankListEnd + 8 * C),
                     mRegs.Get64(SequenceControl + 8 * C)});
    const bool Turnaround = TurnaroundsOk(C, Listed);
    // While a rank of the channel is in command/address training the start plays the pattern generator's entries,
    // whose chip selects name that rank alone, and it only echoes them: no rank takes a command it could lose.
    bool Echoing = false;
    for (unsigned R = 0; R < Ranks; ++R) {
      Echoing = Echoing || (Present(C, R) && mDram.At(C, R).CaTraining);
    }
    for (unsigned Entry = 0; Entry < Count; ++Entry) {
      const unsigned Rank = Bits(List, 4 * Entry + 3, 4 * Entry) & 3;
      // This runs before the lanes are judged: losing track can change what Ready reports, and
      // FailingBits asks for it.
      if (Present(C, Rank) && !Echoing && !CommandOk(C, Rank)) {
        mDram.Command(C, Rank, false); // the test's commands were lost, and the rank lost track
      }
      for (unsigned Lane = 0; Lane < LaneCount(); ++Lane) {
        const U32 Modes = mRegs.Get32(LaneRegister(C, Lane, ModeControl));
        const U32 Bad   = Turnaround ? FailingBits(C, Rank, Lane) : 0xFF;
        // Lanes in receive-enable or read training (mode bits 2 and 0) record no errors here;
        // their result is read through LaneFeedback.
        if (IsSet(Modes, 0) || IsSet(Modes, 2) || Bad == 0) {
          continue;
        }
        Failed |= 1U << Lane;
        BadBits[Lane] |= Bad;
      }
    }
    for (unsigned Lane = 0; Lane < Lanes; ++Lane) {
      if (!IsSet(Failed, Lane)) {
        continue;
      }
      // Eight error bits per lane, four lanes to a dword, with lane 8 in the third: lane 6 is at +
      // 4, shifted by 16.
      const U32      Register = Lane < 8 ? BitErrors + 4 * (Lane / 4) : BitErrors + 8;
      const unsigned Shift    = Lane < 8 ? 8 * (Lane % 4) : 0;
      mRegs.Store().Set32(Register + Base, mRegs.Get32(Register + Base) | BadBits[Lane] << Shift);
    }
    mRegs.Store().Set32(LaneErrors + Base, mRegs.Get32(LaneErrors + Base) | Failed);
    if (Failed != 0) {
      mRegs.Store().SetBit(EngineStatus, C);
    }
    for (unsigned I = 0; I < Lanes; ++I) {
      // With bit 8 set a counter follows its own lane, otherwise any failing lane of the channel.
      // A failed run adds 64, however many bits were wrong.
      const bool OwnLane = IsSet(mRegs.Get32(CounterControl + 4 * I + Base), 8);
      if (OwnLane ? IsSet(Failed, I) : Failed != 0) {
        mRegs.Store().Set32(ErrorCounter + 4 * I + Base, mRegs.Get32(ErrorCounter + 4 * I + Base) + 64);
      }
    }
    if (!mFaults.EngineNeverDone) {
      mRegs.Store().SetBit(EngineStatus, 16 + C);
    }
  }
}

// --- DRAM commands ----------------------------------------------------------------------------------------------

void ChannelModel::RunModeRegisterEntries(unsigned Channel) {
  LatchCompOptima();
  const U32      Base    = ChannelStride * Channel;
  const unsigned Count   = mRegs.Field(EntryCount + Base, 18, 16) + 1;
  const U64      Pattern = U64{mRegs.Get32(PdaPatternHigh + Base)} << 32 | mRegs.Get32(PdaPatternLow + Base);
  U32            Devices = 0;
  for (unsigned B = 0; B < 8; ++B) {
    // Bit 0 of byte B is the DQ0 of device B. An all-zero pattern addresses the eight devices; a
    // pattern with only the lowest byte zero addresses device 0 alone.
    Devices |= IsSet(Pattern, 8 * B) ? 0 : 1U << B; // in per-device mode a device listens while its DQ0 is low
  }
  // Both limits are needed: the count register may ask for more entries than were written. The
  // list is kept, so the same entries can be run again.
  for (unsigned N = 0; N < Count && N < mEntries[Channel].size(); ++N) {
    const U64      Entry   = mEntries[Channel][N];
    // Chip selects are active low: 0xE in bits 35:32 selects rank 0. One entry may select several
    // ranks, and each gets the command by its own timing.
    const unsigned Selects = ~static_cast<unsigned>(Entry >> 32) & 0xF;
    const unsigned Code    = Bits(Entry, 43, 40);
    for (unsigned Rank = 0; Rank < Ranks; ++Rank) {
      if (!IsSet(Selects, Rank) || !Present(Channel, Rank) || mInReset || !mClockOn) {
        continue;
      }
      unsigned Bank    = Bits(Entry, 27, 24);
      U16      Address = static_cast<U16>(Entry);
      // Only the odd rank of a DIMM can be mirrored, and the layout has one bit per DIMM. Without
      // the swap the wrong mode register would receive a scrambled value.
      if ((Rank & 1) != 0 && IsSet(mLayout.Mirrored[Channel], Rank / 2)) {
        Address = Unmirror(Address, Bank, mLayout.Kind == DramKind::Ddr4, mLayout.X8);
      }
      const bool Ok = CommandOk(Channel, Rank);
      // Bit 43 makes no difference: 0 and 8 are mode-register writes, 6 and 14 ZQ calibrations.
      if (Code == 0 || Code == 8) {
        mDram.ModeRegister(Channel, Rank, Bank & 7, Address, Ok, Devices);
        LatchDramOptimum(Channel, Rank);
      } else if (Code == 6 || Code == 14) {
        mDram.ZqCalibration(Channel, Rank, Ok);
      } else {
        mDram.Command(Channel, Rank, Ok);
      }
    }
  }
  // The run is reported done without an error even if ranks missed their commands; such a loss
  // shows up later, when the rank is tested.
  mRegs.Store().SetBit(EngineStatus, 16 + Channel);
  mRegs.Store().ClearBit(EngineStatus, Channel);
}

void ChannelModel::RunLpCommand(unsigned Channel) {
  LatchCompOptima();
  const U32      Register = LpCommand + ChannelStride * Channel;
  const U32      Word     = mRegs.Get32(Register) | 1U << 31;
  const unsigned Kind = Bits(Word, 19, 18), Rank = Bits(Word, 17, 16), Mr = Bits(Word, 7, 0);
  // With this fault bit 31 stays set, so firmware that waits for it to clear runs into its
  // timeout, and the DRAM sees nothing.
  if (mFaults.MrwStuck) {
    mRegs.Store().SetBit(Register, 31);
    return;
  }
  if (!Present(Channel, Rank) || mInReset || !mClockOn) {
    return;
  }
  const bool Ok = CommandOk(Channel, Rank);
  if (Kind == 1 || Kind == 3) {
    mDram.ModeRegister(Channel, Rank, Mr, Bits(Word, 15, 8), Ok);
    LatchDramOptimum(Channel, Rank);
  } else if (Kind == 0 && IsSet(Word, 8)) {
    // A mode-register read: the value comes back on every DRAM byte, through the board's DQ wiring.
    const U32 Value = Ok ? mDram.At(Channel, Rank).Mr[Mr & 63] : 0;
    U32       Data  = 0;
    for (unsigned Byte = 0; Byte < 4; ++Byte) {
      for (unsigned Dq = 0; Dq < 8; ++Dq) {
        if (IsSet(Value, Dq)) {
          // Register bit 0 with Wiring[1][0] = 5 appears at data bit 13 for byte 1. The firmware
          // can learn the wiring by reading registers with known contents.
          Data |= 1U << (8 * Byte + mHidden[Channel].Wiring[Byte][Dq]);
        }
      }
    }
    mRegs.Store().Set32(LpReadData + ChannelStride * Channel, Data);
    mDram.Command(Channel, Rank, Ok);
  } else {
    mDram.Command(Channel, Rank, Ok);
  }
}

void ChannelModel::SampleCommandEcho(unsigned Channel) {
  // A rank in command-bus training shows the pattern it sampled on its DQs: rising CA k on DQ 2k and falling CA k
  // on DQ 2k + 1, CA 0-3 on DRAM byte 0 and CA 5-8 on byte 1 (MR41), or CA 4 and CA 9 (MR48).
  unsigned Rank = Ranks;
  // If several ranks are in training, the lowest one answers.
  for (unsigned R = 0; R < Ranks; ++R) {
    if (Present(Channel, R) && mDram.At(Channel, R).CaTraining) {
      Rank = R;
      break;
    }
  }
  if (Rank == Ranks || mEntries[Channel].empty()) {
    return;
  }
  // Both registers leave the rank in training, so the newest of the two in the command log decides
  // which lines are shown. With neither in the log, the MR41 layout applies.
  const bool Mr48 = mDram.Log().size() != 0 && [&] {
    for (auto It = mDram.Log().rbegin(); It != mDram.Log().rend(); ++It) {
      if (It->Channel == Channel && It->Rank == Rank && (It->Register == 41 || It->Register == 48)) {
        return It->Register == 48;
      }
    }
    return false;
  }();
  const unsigned Pick  = IsSet(mRegs.Get32(0x41A4 + ChannelStride * Channel), 22) ? 1 : 0;
  // Bit 22 asks for the second entry; with a single entry in the list, that one is used.
  const U64      Entry = mEntries[Channel][std::min<size_t>(Pick, mEntries[Channel].size() - 1)];
  const U32      A = Bits(Entry, 23, 0) & 0x3FFF, B = Bits(Entry, 26, 24), Cw = Bits(Entry, 42, 40);
  const U32      Rising = A & 0x3FF;
  // The falling-edge lines are spread over three fields of the entry. CA 0 to 2 come from Cw in
  // reverse order, so Cw = 100 sets CA 0; CA 3 to 6 come from A bits 13:11 and 10, and CA 7 to 9
  // from B.
  const U32      Falling =
      Bits(Cw, 2, 2) | Bits(Cw, 1, 1) << 1 | Bits(Cw, 0, 0) << 2 | Bits(A, 13, 11) << 3 | Bits(A, 10, 10) << 6 | B << 7;
  if (!ChipSelectOk(Channel, Rank, true)) {
    return; // the rank did not see the command: the DQs keep what they showed
  }
  for (unsigned Lane = 0; Lane < LaneCount(); ++Lane) {
    const unsigned Byte = Lane % 4;
    if (Byte > 1) {
      mEcho[Channel][Lane] = 0;
      continue;
    }
    // Lanes 0 to 3 belong to the first address half and 4 to 7 to the second. A half outside its
    // eye shows 0xFF, which a suitable pattern can tell from a good sample.
    if (!CaOk(Channel, Rank, Lane / 4, true)) {
      mEcho[Channel][Lane] = 0xFF;
      continue;
    }
    U32 Dqs = 0;
    for (unsigned K = 0; K < 4; ++K) {
      // The value 10 means that no line is shown on this pair of DQs. After MR48 just the first
      // pair is used, for CA 4 on byte 0 and CA 9 on byte 1.
      const unsigned Ca = Mr48 ? (K == 0 ? (Byte == 0 ? 4 : 9) : 10) : (Byte == 0 ? K : 5 + K);
      if (Ca < 10) {
        Dqs |= (IsSet(Rising, Ca) ? 1U : 0U) << 2 * K | (IsSet(Falling, Ca) ? 1U : 0U) << (2 * K + 1);
      }
    }
    U32 Wired = 0;
    for (unsigned Dq = 0; Dq < 8; ++Dq) {
      Wired |= (IsSet(Dqs, Dq) ? 1U : 0U) << mHidden[Channel].Wiring[Lane][Dq];
    }
    mEcho[Channel][Lane] = Wired;
  }
}

// --- Training feedback ------------------------------------------------------------------------------------------

U32 ChannelModel::LaneFeedback(unsigned Channel, unsigned Lane) const {
  // The checks below are ordered by precedence: a stuck lane hides everything, then come the
  // command echo and mode bits 2, 0 and 1. The remembered mode 3 is reached only if none of those
  // bits is set.
  if (Lane >= LaneCount()) {
    return 0;
  }
  if (Channel == 0 && static_cast<int>(Lane) == mFaults.StuckLane) {
    return mFaults.StuckHigh ? 0x1FF : 0;
  }
  const U32  Modes = mRegs.Get32(LaneRegister(Channel, Lane, ModeControl));
  const bool Lp    = mLayout.Kind == DramKind::Lpddr3;
  if (Lp && IsSet(Modes, 3)) {
    for (unsigned R = 0; R < Ranks; ++R) {
      if (Present(Channel, R) && mDram.At(Channel, R).CaTraining) {
        return mEcho[Channel][Lane];
      }
    }
  }
  // Write levelling names its rank in bits 23:22 of the mode register; the other modes use the
  // first rank of the test list.
  const unsigned  Rank = IsSet(Modes, 1) ? Bits(Modes, 23, 22) : FirstListedRank(Channel);
  const DramRank &Dram = mDram.At(Channel, Rank);
  if (!Present(Channel, Rank)) {
    return 0;
  }
  if (IsSet(Modes, 2)) {
    if (!mDram.Ready(Channel, Rank) ||
        (mLayout.Kind == DramKind::Ddr4 && (!IsSet(Dram.Mr[3], 2) || !IsSet(Dram.Mr[4], 10)))) {
      return 0;
    }
    const int Late = ReceiveTime(Channel, Rank, Lane) - ExpectedTime(Channel, Rank, Lane);
    // A sample of the strobe: 64 while it is high, which is the first half of each clock after the
    // expected arrival. A sweep finds the edge where 0 turns to 64. Before arrival and from 32
    // clocks after it, the result is 0.
    return Late >= 0 && Late < 4096 && Late % 128 < 64 ? 64 : 0;
  }
  if (IsSet(Modes, 0)) {
    if (!CommandOk(Channel, Rank) || (!Lp && !IsSet(Dram.Mr[3], 2)) ||
        !IsSet(mRegs.Get32(MprMode + ChannelStride * Channel), 31)) {
      return 0;
    }
    // 1 is a pass and 2 a fail; 0 above means that no pattern could come back at all.
    return ReadOk(Channel, Rank, Lane) ? 1 : 2;
  }
  if (IsSet(Modes, 1)) {
    bool Levelling = Lp ? IsSet(Dram.Mr[2], 7) : IsSet(Dram.Mr[1], 7) && !IsSet(Dram.Mr[1], 12);
    // The other ranks share the data lines, so their outputs must be off (MR1 bit 12), or the
    // answer of the levelled rank cannot be read.
    for (unsigned Other = 0; Other < Ranks && !Lp; ++Other) {
      if (Other != Rank && Present(Channel, Other)) {
        Levelling = Levelling && IsSet(mDram.At(Channel, Other).Mr[1], 12);
      }
    }
    if (!Levelling) {
      return 0;
    }
    const int A  = mHidden[Channel].Lane[Rank][Lane].S + EffectiveClock(Channel, Rank, Lane) - 64;
    const int W1 = static_cast<int>(mRegs.Field(LaneRegister(Channel, Lane, WriteTiming + 4 * Rank), 17, 9));
    // The DRAM samples its clock with the strobe. With A = 300, a delay of 299 reads 32 and 300
    // reads 0, and the pattern repeats every 128 steps. The change at A is the point about which
    // StrobeOk allows its tolerance.
    return (((W1 - A + 64) % 128) + 128) % 128 < 64 ? 32 : 0;
  }
  if (mLastMode[Channel][Lane] == 3 && !Dram.CaTraining) {
    const U32 Timing = mRegs.Get32(LaneRegister(Channel, Lane, ReadTiming + 4 * Rank));
    const U32 Codes  = mRegs.Get32(LaneRegister(Channel, Lane, ReceiverCodes + 4 * Rank));
    const int Base   = 2 * SignedBits(Timing, 31, 26) +
                     SignedBits(mRegs.Get32(LaneRegister(Channel, Lane, Offsets)), 30, 24) - mHidden[Channel].Z[Lane];
    U32 Out = 0;
    for (unsigned B = 0; B < 8; ++B) {
      // Each receiver bit reads 1 while its input is at or below zero. With Base = 0 and N = 8,
      // codes 0 to 8 read 1 and 9 and up read 0, so the change reveals the bit's hidden code.
      if (Base + 2 * (static_cast<int>(Bits(Codes, 4 * B + 3, 4 * B)) - mHidden[Channel].N[Lane][B]) <= 0) {
        Out |= 1U << B;
      }
    }
    if (static_cast<int>(mRegs.Field(LaneRegister(Channel, Lane, LaneControl), 12, 9)) <=
        mHidden[Channel].ReceiverCode[Lane]) {
      Out |= 1U << 8;
    }
    return Out;
  }
  return 0;
}

} // namespace Emulation::Silicon::Memory

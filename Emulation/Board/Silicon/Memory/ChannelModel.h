// The electrical side of the memory channels: flight times, eyes and best settings drawn from the board's seed,
// and the pass functions that say whether the DRAM answers a test at the current register settings. The model sees
// only what the firmware writes to the controller's registers and the DRAM reset line; the data lane registers
// 0x60 (training feedback) and the test engine's error registers are computed from them.
//
// Untrained memory fails: every delay starts far from its eye, and the DRAM needs its reset, mode registers and ZQ
// initialisation before it answers at all.
#pragma once

#include <map>
#include <random>

#include "Emulation/Board/Silicon/Memory/ChannelRegisters.h"
#include "Emulation/Board/Silicon/Memory/DramRanks.h"

namespace Emulation::Silicon::Memory {

/// What the board holds: the DRAM type, the ranks fitted on each channel and how they are wired.
struct ChannelLayout {
  DramKind Kind         = DramKind::Ddr4;
  U8       RankMask[2]  = {1, 0};
  U8       Mirrored[2]  = {0, 0}; ///< bit d: DIMM d (ranks 2d, 2d + 1) has its odd rank's address lines mirrored
  bool     Ecc          = false;
  bool     X8           = true; ///< DDR4 devices of 8 bits: mirroring also swaps the bank-group bits
  int      Ddr4ReadBase = 0;    ///< DDR4: the read-voltage field that the termination gives, about which Vr lies
  U64      Seed         = 0;
};

/// Faults a board can carry.
struct ChannelFaults {
  int  StuckLane       = -1; ///< this lane of channel 0 reads stuck ...
  bool StuckHigh       = false;
  int  NarrowLane      = -1; ///< this lane of channel 0 has an eye a quarter of the size
  int  ShortReadLane   = -1; ///< this lane of channel 0 has a read timing eye of ShortReadEye ticks, not Hx
  bool EngineNeverDone = false;
  int  ErrorRank       = -1;    ///< every test of this rank on channel 0 fails
  bool MrwStuck        = false; ///< the LPDDR3 command register stays busy
};

/// The values the training has to find. Ranges as the channel's design allows them.
struct HiddenLane {
  int F = 0, S = 0;   ///< read flight time, write strobe arrival (ticks)
  int Xp = 0, Xn = 0; ///< read eye centre for the two strobe phases
  int Y        = 0;   ///< write eye centre
  int G        = 0;   ///< receive-gate bias
  int VwOffset = 0;   ///< DDR4: the device's write-voltage centre from its first programmed code
};

struct HiddenChannel {
  HiddenLane Lane[Ranks][Lanes];
  int        Z[Lanes]{};    ///< receiver offset (even)
  int        N[Lanes][8]{}; ///< best per-bit receiver code
  int        Vr[Lanes]{};   ///< read voltage centre
  int        ReceiverCode[Lanes]{};
  int        Vw = 0;             ///< write voltage centre of the other DRAM types
  int        Hc[Ranks]{};        ///< chip-select skew
  int        H1[2]{}, H2[2]{};   ///< command-group skews (per half on LPDDR3)
  int        Vc = 0;             ///< command voltage centre
  U8         Wiring[Lanes][8]{}; ///< LPDDR3: the controller bit that carries DRAM DQ n of each byte
};

/// One run of the test engine on a channel: the ranks it covered and the address range and control it used.
struct EngineRun {
  unsigned Channel;
  U32      Ranks;               ///< bit r: rank r was listed
  U64      Start, End, Control; ///< the start and end address registers and the sequence control, as programmed
};

/// Margins of one lane at the current settings, and what the best register values would give.
struct LaneMargins {
  int ReadTiming = 0, ReadVoltage = 0, WriteTiming = 0, WriteVoltage = 0;
  int BestReadTiming = 0, BestReadVoltage = 0, BestWriteTiming = 0, BestWriteVoltage = 0;
};

class ChannelModel {
public:
  static constexpr int Hx = 20, Hy = 20, Hv = 30, HwDdr4 = 15, HwOther = 30, ShortReadEye = 8;
  static constexpr int LeastIoLatency = 2;

  explicit ChannelModel(const ChannelLayout &Layout, const ChannelFaults &Faults = {});

  /// Register accesses of the firmware.
  U64  Read(U32 Offset, unsigned Size);
  void Write(U32 Offset, unsigned Size, U64 Value);
  /// The DRAM reset line: asserting it clears every rank's mode registers and confusion.
  void SetDramReset(bool Asserted);
  /// The DRAM clock. A rank without a clock takes no command; the model starts with it running, and a board
  /// that starts the clock itself stops it at power-on.
  void SetDramClock(bool Running) { mClockOn = Running; }
  /// Power-on: registers and DRAM forgotten (the hidden values stay: they are the board's).
  void PowerOn();

  /// Whether a data test of rank r on channel c passes in every lane at the current settings.
  bool        Passes(unsigned Channel, unsigned Rank) const;
  LaneMargins Margins(unsigned Channel, unsigned Rank, unsigned Lane) const;
  /// The mode-register writes sent since power-on.
  const std::vector<ModeRegisterWrite> &ModeRegisterLog() const { return mDram.Log(); }
  /// The test engine's runs since power-on, so that a write-only fill can be checked for the ranks and range it
  /// covered.
  const std::vector<EngineRun> &EngineRuns() const { return mRuns; }

  /// For tests of the model: the hidden values and the terms of the pass functions.
  const HiddenChannel &Hidden(unsigned Channel) const { return mHidden[Channel]; }
  const DramRanks     &Dram() const { return mDram; }
  ChannelRegisters    &Registers() { return mRegs; }
  bool                 CommandOk(unsigned Channel, unsigned Rank) const;
  /// Whether the chip select, and the command and address groups of the half (LPDDR3; 0 otherwise), reach the rank
  /// inside their eyes. Repeating: the lines carry one pattern entry over and over (command/address training),
  /// which has no data-dependent jitter, so the electrical settings do not narrow the window.
  bool ChipSelectOk(unsigned Channel, unsigned Rank, bool Repeating = false) const;
  bool CaOk(unsigned Channel, unsigned Rank, unsigned Half, bool Repeating = false) const;
  bool GateOk(unsigned Channel, unsigned Rank, unsigned Lane) const;
  bool ReadOk(unsigned Channel, unsigned Rank, unsigned Lane) const;
  bool StrobeOk(unsigned Channel, unsigned Rank, unsigned Lane) const;
  bool WriteOk(unsigned Channel, unsigned Rank, unsigned Lane) const;
  /// The clock phase of a rank as the DRAM sees it (K unwrapped through the chip select), for the lane's half.
  int EffectiveClock(unsigned Channel, unsigned Rank, unsigned Lane = 0) const;
  /// The read enable's arrival T and the data's E, in ticks.
  int ReceiveTime(unsigned Channel, unsigned Rank, unsigned Lane) const;
  int ExpectedTime(unsigned Channel, unsigned Rank, unsigned Lane) const;
  /// Eye shrink in per cent from the electrical settings of the kind (0 read, 1 write, 2 command).
  int Shrink(unsigned Channel, unsigned Rank, unsigned Lane, unsigned Kind) const;
  /// The least working value of a turnaround field (channel 0's register, its lowest bit); -1 before the firmware
  /// first programs it.
  int TurnaroundMinimum(unsigned Channel, U32 Register, unsigned Low) const;

private:
  struct Setting {
    U32      LaneOffset; ///< lane-relative register, or an absolute one at 0x1000 and above
    unsigned High, Low, Kind;
    bool     PerRank; ///< one register per rank at LaneOffset + 4 rank
  };
  struct Optimum {
    int Best, Weight; ///< weight in hundredths of a per cent per step
  };

  void       React(U32 Offset, unsigned Size, U64 Value);
  void       RunModeRegisterEntries(unsigned Channel);
  void       RunLpCommand(unsigned Channel);
  void       RunTestEngine(U32 Control);
  void       LatchOptimum(U32 Offset);
  void       LatchTurnaround(U32 Offset);
  void       Choose(U64 Key, int Start, int Top, unsigned Kind);
  void       LatchDramOptimum(unsigned Channel, unsigned Rank);
  static U64 DramSettingKey(unsigned Channel, unsigned Rank, unsigned Mr, unsigned Low);
  void       RunCompCycle();
  /// Compensated settings (driver code plus offset): the offsets' register, the value a part sees, and the optima.
  U32      CompOffsetRegister(unsigned Channel, unsigned Lane, unsigned Setting) const;
  int      CompSettingValue(unsigned Channel, unsigned Lane, unsigned Setting, unsigned Part) const;
  void     LatchCompOptima();
  void     SampleCommandEcho(unsigned Channel);
  bool     TurnaroundsOk(unsigned Channel, U32 ListedRanks) const;
  U32      LaneFeedback(unsigned Channel, unsigned Lane) const;
  unsigned FirstListedRank(unsigned Channel) const;
  bool     Present(unsigned Channel, unsigned Rank) const { return IsSet(mLayout.RankMask[Channel], Rank); }
  unsigned LaneCount() const { return mLayout.Ecc ? 9 : 8; }
  int      CasLatency(unsigned Channel, unsigned Rank) const;
  int      CasWriteLatency(unsigned Channel, unsigned Rank) const;
  int      WriteVref(unsigned Channel, unsigned Rank, unsigned Lane) const;
  int      WriteVrefCentre(unsigned Channel, unsigned Rank, unsigned Lane) const;
  bool     ReadEye(unsigned Channel, unsigned Rank, unsigned Lane, double Scale, int *TimingMargin, int *VoltageMargin,
                   int *BestTiming, int *BestVoltage, U32 *Failing = nullptr) const;
  bool WriteEye(unsigned Channel, unsigned Rank, unsigned Lane, int *TimingMargin, int *VoltageMargin, int *BestTiming,
                int *BestVoltage, U32 *Failing = nullptr) const;
  bool LaneFails(unsigned Channel, unsigned Rank, unsigned Lane) const { return FailingBits(Channel, Rank, Lane) != 0; }
  /// The data bits of the lane that a test of the rank gets wrong.
  U32 FailingBits(unsigned Channel, unsigned Rank, unsigned Lane) const;
  int Narrowing(unsigned Channel, unsigned Lane) const;

  ChannelLayout          mLayout;
  ChannelFaults          mFaults;
  ChannelRegisters       mRegs;
  DramRanks              mDram;
  HiddenChannel          mHidden[Channels];
  std::mt19937_64        mOptimumDraw;
  std::map<U64, Optimum> mOptima;        ///< keyed by register offset << 8 | low bit, drawn at the first write
  std::map<U64, int>     mTurnaroundMin; ///< the least working value of each turnaround field
  std::vector<U64>       mEntries[Channels];
  std::vector<EngineRun> mRuns;
  U32                    mEcho[Channels][Lanes]{}; ///< LPDDR3 command-bus training: what the DQs showed last
  unsigned               mLastMode[Channels][Lanes]{};
  bool                   mInReset    = true;
  bool                   mClockOn    = true;
  bool                   mCompCycled = false; ///< a compensation cycle has run since power-on
};

} // namespace Emulation::Silicon::Memory

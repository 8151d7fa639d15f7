// What every training step shares: walks over the present channels, ranks and lanes; the longest passing run of a
// sweep; rounding division; rank selection on both channels; guards that put the controller's mode and timing
// registers back however a step ends; and the weighted centring over a few points of a second parameter.
#pragma once

#include <type_traits>

#include "../Include/McAccess.h"

// --- Presence ---------------------------------------------------------------------------------------------------

inline bool MrcChannelPresent(const MrcHostRecord &Host, UINT32 Channel) {
  return Channel < MrcChannelCount && Host.Output.Channels[Channel].State == MrcRecordState::Present;
}
inline bool MrcRankPresent(const MrcHostRecord &Host, UINT32 Channel, UINT32 Rank) {
  return MrcChannelPresent(Host, Channel) && Rank < MrcRanksPerChannel &&
         ((Host.Output.Channels[Channel].RankPresent >> Rank) & 1) != 0;
}
/// The byte lanes that carry data: 9 with ECC, else 8.
inline UINT32 MrcLanes(const MrcHostRecord &Host) {
  return Host.Output.LaneCount == MrcLaneCount ? MrcLaneCount : MrcLaneCount - 1;
}
/// The present ranks of a channel (0 for an absent channel).
inline UINT8 MrcRanksOf(const MrcHostRecord &Host, UINT32 Channel) {
  return MrcChannelPresent(Host, Channel) ? Host.Output.Channels[Channel].RankPresent : 0;
}

struct MrcChannelRank {
  UINT8 Channel;
  UINT8 Rank;
};
struct MrcChannelRankLane {
  UINT8 Channel;
  UINT8 Rank;
  UINT8 Lane;
};

/// The present channels (Depth 1, items are channel numbers), present (channel, rank) pairs (Depth 2) or present
/// (channel, rank, lane) triples (Depth 3) of the masks, in channel, rank, lane order.
template <UINT32 Depth>
class MrcPresentWalk {
public:
  using Item =
      std::conditional_t<Depth == 1, UINT8, std::conditional_t<Depth == 2, MrcChannelRank, MrcChannelRankLane>>;

  MrcPresentWalk(const MrcHostRecord &Host, UINT8 ChannelMask, UINT8 RankMask)
      : mHost(Host), mChannelMask(ChannelMask), mRankMask(RankMask) {}

  // The walk runs in a great many loops of the module: the stepping is one out-of-line function per depth, and a
  // loop only reads the item it left.
  struct End {};
  class Iterator {
  public:
    explicit Iterator(const MrcPresentWalk &Walk) : mWalk(Walk), mIndex(0) {}
    Item      operator*() const { return mItem; }
    Iterator &operator++() {
      ++mIndex;
      Settle();
      return *this;
    }
    bool operator!=(End) const { return mIndex < Size; }

  private:
    friend class MrcPresentWalk;
    /// Moves on to the first valid index from here and decodes it.
    [[gnu::noinline]] void Settle() {
      while (mIndex < Size && !mWalk.Valid(mIndex)) {
        ++mIndex;
      }
      if constexpr (Depth == 1) {
        mItem = static_cast<UINT8>(mIndex);
      } else if constexpr (Depth == 2) {
        mItem = {static_cast<UINT8>(mIndex / MrcRanksPerChannel), static_cast<UINT8>(mIndex % MrcRanksPerChannel)};
      } else {
        mItem = {static_cast<UINT8>(mIndex / (MrcRanksPerChannel * MrcLaneCount)),
                 static_cast<UINT8>(mIndex / MrcLaneCount % MrcRanksPerChannel),
                 static_cast<UINT8>(mIndex % MrcLaneCount)};
      }
    }
    const MrcPresentWalk &mWalk;
    UINT32                mIndex;
    Item                  mItem; // set by Settle
  };

  Iterator begin() const {
    Iterator First(*this);
    First.Settle();
    return First;
  }
  End end() const { return {}; }

private:
  static constexpr UINT32 Size = MrcChannelCount * (Depth == 1   ? 1
                                                    : Depth == 2 ? MrcRanksPerChannel
                                                                 : MrcRanksPerChannel * MrcLaneCount);

  bool Valid(UINT32 Index) const {
    if constexpr (Depth == 1) {
      return ((mChannelMask >> Index) & 1) != 0 && MrcChannelPresent(mHost, Index);
    } else {
      const UINT32 PerChannel = Size / MrcChannelCount;
      const UINT32 Channel    = Index / PerChannel;
      const UINT32 Rank       = Depth == 2 ? Index % MrcRanksPerChannel : Index / MrcLaneCount % MrcRanksPerChannel;
      const bool   LaneOk     = Depth == 2 || Index % MrcLaneCount < MrcLanes(mHost);
      return LaneOk && ((mChannelMask >> Channel) & 1) != 0 && ((mRankMask >> Rank) & 1) != 0 &&
             MrcRankPresent(mHost, Channel, Rank);
    }
  }

  const MrcHostRecord &mHost;
  UINT8                mChannelMask;
  UINT8                mRankMask;
};

inline MrcPresentWalk<1> PresentChannels(const MrcHostRecord &Host, UINT8 ChannelMask = 3) {
  return MrcPresentWalk<1>(Host, ChannelMask, 0xF);
}
inline MrcPresentWalk<2> PresentRanks(const MrcHostRecord &Host, UINT8 ChannelMask = 3, UINT8 RankMask = 0xF) {
  return MrcPresentWalk<2>(Host, ChannelMask, RankMask);
}
inline MrcPresentWalk<3> PresentRankLanes(const MrcHostRecord &Host, UINT8 ChannelMask = 3, UINT8 RankMask = 0xF) {
  return MrcPresentWalk<3>(Host, ChannelMask, RankMask);
}

// --- Arithmetic -------------------------------------------------------------------------------------------------

/// Numerator / Denominator with halves rounded away from zero; 0 for a denominator of 0.
INT64 MrcDivideRound(INT64 Numerator, INT64 Denominator);

/// The longest run of passing settings of a sweep. Settings arrive in sweep order, Step apart; a longer run
/// replaces the kept one, so ties keep the earlier. With a Period (a phase that wraps), a run still passing at the
/// end of a full turn joins the run that passed from the first setting.
class MrcPassRun {
public:
  explicit MrcPassRun(INT32 Step = 1, INT32 Period = 0) : mStep(Step), mPeriod(Period) {}

  void Add(INT32 Setting, bool Passed);

  /// Some setting passed.
  bool Found() const { return Best().Length != 0; }
  /// The kept run's first and last setting; a joined run's last setting lies beyond the period.
  INT32 First() const { return Best().Start; }
  INT32 Last() const {
    const Run Kept = Best();
    return Kept.Start + static_cast<INT32>(Kept.Length - 1) * mStep;
  }
  /// Number of settings in the kept run.
  UINT32 Length() const { return Best().Length; }
  /// The middle setting (rounded down), reduced into 0..Period - 1 when the sweep wraps.
  INT32 Middle() const;

private:
  struct Run {
    INT32  Start  = 0;
    UINT32 Length = 0;
  };
  Run Best() const;

  INT32  mStep;
  INT32  mPeriod;
  UINT32 mSettings = 0; // settings seen
  Run    mCurrent;      // the run in progress (Length 0: the last setting failed)
  Run    mKept;         // the longest closed or open run so far
  Run    mLeading;      // the run that began at the first setting
  bool   mLeadingOpen = false;
};

// --- Rank selection ---------------------------------------------------------------------------------------------

/// Selects the ranks of RankMask on both channels for the next tests; the mask of the channels that hold one.
UINT8 MrcSelectRankOnChannels(MrcHostRecord &Host, UINT8 RankMask);

// --- Guards -----------------------------------------------------------------------------------------------------

/// Puts the data lanes' mode registers back from the sequencer's images when it ends: register 0x70 of every lane
/// and the broadcast 0x80 of each channel of the mask. Steps that enter a training mode hold one.
class MrcLaneModeGuard {
public:
  MrcLaneModeGuard(MrcHostRecord &Host, UINT8 ChannelMask) : mHost(Host), mChannelMask(ChannelMask) {}
  MrcLaneModeGuard(const MrcLaneModeGuard &)            = delete;
  MrcLaneModeGuard &operator=(const MrcLaneModeGuard &) = delete;
  ~MrcLaneModeGuard();

  /// The channel's broadcast 0x80 := image | Bits.
  VOID Set80(UINT8 Channel, UINT32 Bits);
  /// Every lane's 0x70 := its image | Bits.
  VOID Set70(UINT8 Channel, UINT32 Bits);

private:
  MrcHostRecord &mHost;
  UINT8          mChannelMask;
};

/// Saves a per-channel controller register of both channels on entry and writes the saved values back on exit.
/// Width 4 or 8 bytes; Stride between the channels' copies.
class MrcChannelRegisterGuard {
public:
  MrcChannelRegisterGuard(MrcHostRecord &Host, UINT32 Offset, UINT32 Stride, UINT32 Width);
  MrcChannelRegisterGuard(const MrcChannelRegisterGuard &)            = delete;
  MrcChannelRegisterGuard &operator=(const MrcChannelRegisterGuard &) = delete;
  ~MrcChannelRegisterGuard();

  UINT64 Saved(UINT8 Channel) const { return mSaved[Channel]; }
  /// Keep the current values instead.
  VOID Dismiss() { mArmed = false; }

private:
  MrcHostRecord &mHost;
  UINT32         mOffset;
  UINT32         mStride;
  UINT32         mWidth;
  UINT64         mSaved[MrcChannelCount];
  bool           mArmed = true;
};

/// The turnaround registers that trials change: 0x400C and 0x400C + 8 (0x4014).
class MrcTurnaroundGuard {
public:
  explicit MrcTurnaroundGuard(MrcHostRecord &Host) : mA(Host, 0x400C, 0x400, 4), mC(Host, 0x400C + 8, 0x400, 4) {}
  VOID Dismiss() {
    mA.Dismiss();
    mC.Dismiss();
  }

private:
  MrcChannelRegisterGuard mA;
  MrcChannelRegisterGuard mC;
};
/// Register 0x403C of both channels.
class MrcLatencyControlGuard : public MrcChannelRegisterGuard {
public:
  explicit MrcLatencyControlGuard(MrcHostRecord &Host) : MrcChannelRegisterGuard(Host, 0x403C, 0x400, 4) {}
};
/// The 64-bit bank map 0x4980 + 8 c.
class MrcBankMapGuard : public MrcChannelRegisterGuard {
public:
  explicit MrcBankMapGuard(MrcHostRecord &Host) : MrcChannelRegisterGuard(Host, 0x4980, 8, 8) {}
};

// --- Weighted centring ------------------------------------------------------------------------------------------

/// One point of a weighted centring: where the second parameter goes (in twelfths of the lane's scale) and the
/// weight of the first parameter's window there.
struct MrcCentringPoint {
  INT8  Point;
  UINT8 Weight;
};

/// Accumulates weight x (high - low) over the points for each channel and lane; the centre offset is the weighted
/// mean of the windows' centres, (high - low) / 20 in steps, rounded half away from zero.
class MrcWeightedCentre {
public:
  VOID Add(UINT8 Channel, UINT8 Lane, UINT8 Weight, UINT32 Low, UINT32 High) {
    mSum[Channel][Lane] += static_cast<INT32>(Weight) * (static_cast<INT32>(High) - static_cast<INT32>(Low));
  }
  /// The offset in steps after Points points of weight 1 each (the divisor is 20 x Points).
  INT32 Offset(UINT8 Channel, UINT8 Lane, UINT32 Points) const {
    return static_cast<INT32>(MrcDivideRound(mSum[Channel][Lane], 20 * static_cast<INT64>(Points)));
  }
  INT32 Sum(UINT8 Channel, UINT8 Lane) const { return mSum[Channel][Lane]; }

private:
  INT32 mSum[MrcChannelCount][MrcLaneCount] = {};
};

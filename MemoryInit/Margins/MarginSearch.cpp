// The margin searches and centring engines.
#include "../Include/MarginSearch.h"

#include "../Include/DramCommands.h"
#include "../Include/McAccess.h"
#include "../Include/McHandshakes.h"
#include "../Include/MrcMath.h"
#include "../Include/Registers/DdrIo.h"
#include "../Include/Registers/TestEngine.h"
#include "../Include/TaskSteps.h"
#include "../Training/DataCentering.h"
#include "../Training/TrainingCommon.h"

namespace {

// As a rank number this is out of range, so MarginFieldHeadroom answers it with all four ranks
// (mask 0xF), while an edge search files its results under rank 0.
constexpr UINT8 RankAll = 0xFF;

bool IsDdr4(const MrcHostRecord &Host) {
  return Host.Output.DramType == MrcDramType::Ddr4;
}

// First index of the margin result tables. Ids that yield the same value share their entries, so a
// search of one overwrites the other's margins.
UINT32 ClassOf(MarginParameter Id) {
  return static_cast<UINT32>(MarginParamStepLimit(Id));
}

/// Ids that keep one position per channel, whose voltage moves a whole rank.
bool PerRankId(MarginParameter Id) {
  return Id == MarginParameter::WriteVoltage || Id == MarginParameter::WriteVoltageWithTiming ||
         Id == MarginParameter::WriteVoltageWithTimingWide;
}

// Gives the lowest set bit. An empty mask also gives 0, so the result alone does not prove that
// the rank exists. The edge search also applies it to a channel mask to pick the channel that
// leads a shared voltage.
UINT8 FirstRankOf(UINT8 Mask) {
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if (((Mask >> Rank) & 1) != 0) {
      return Rank;
    }
  }
  return 0;
}

// Supplies the NoWait argument when a setting is written channel by channel: with mask 3 it is
// true for channel 0 and false for channel 1, so only the last write of the group leaves NoWait
// off.
bool LaterChannel(UINT8 Mask, UINT8 Channel) {
  return (Mask >> (Channel + 1)) != 0;
}

UINT8 ScaleByte(UINT32 Sc, UINT32 Byte) {
  return static_cast<UINT8>(Sc >> (8 * Byte));
}
// Value is cut to eight bits before it is placed, so the neighbouring bytes survive even when a
// caller passes a larger number.
UINT32 WithByte(UINT32 Sc, UINT32 Byte, UINT32 Value) {
  return (Sc & ~(0xFFU << (8 * Byte))) | (Value & 0xFF) << (8 * Byte);
}

// Counters lie four bytes apart. The Counter number is the lane index in a per-lane search and 0
// in a channel search, matching the selection that EdgeSearch::SetUp writes.
UINT32 ErrorCount(MrcHostRecord &Host, UINT8 Channel, UINT8 Counter) {
  return static_cast<UINT32>(
      CpgcErrorCounter::Count.Get(McRegRead32(Host, CpgcErrorCounter::For(Channel) + 4 * Counter)));
}

// Undoes the per-lane selection made by EdgeSearch::SetUp. EdgeSearch::Run calls it on both its
// success and its failure path, so later tests do not inherit counters tied to single lanes.
VOID ClearCounterSelection(MrcHostRecord &Host) {
  for (UINT32 Lane = 0; Lane < MrcLaneCount; ++Lane) {
    McRegWrite32(Host, CpgcCounterSelect::Broadcast + 4 * Lane, 0);
  }
}

// --- The edge walk ----------------------------------------------------------------------------------------------

/// The walk of one lane (or one channel) toward the edge of one side.
struct EdgeWalk {
  UINT8  P    = 0;     // the position in steps; the parameter is set to sign x P
  UINT8  Lo   = 0;     // the next position outward
  UINT8  Hi   = 0;     // the next position inward
  // The start value of 127 marks that no passing position is known yet: a first test at position
  // 10 sees a difference of 10 - 127 = -117, which the transition table treats as a fresh start.
  UINT8  Prev = 127;   // the last passing position the walk relies on
  // Byte b belongs to position Prev - 1 + b, so byte 1 is Prev itself and byte 0 the position
  // inside it. Whenever Prev moves, the word must be shifted to keep this alignment.
  UINT32 Sc   = 0;     // error scales; bytes 2 and 3 hold those of the first and second failing position beyond Prev
  bool   I    = false; // the inner side is settled
  bool   O    = false; // the outer side is settled
  bool   Settled() const { return I && O; }
};

enum class WalkUnit : UINT8 {
  Lane,    // one position per lane
  Rank,    // one position per channel, decided after all its lanes (voltages that move a whole rank)
  Channel, // one position and one verdict per channel
};

// Continue lets the walk settle or move, Skip leaves this walk as it is for the round, and
// Inconsistent makes the whole search fail.
enum class RowResult : UINT8 { Continue, Skip, Inconsistent };

/// One evaluation of the walk's transition table at the current position.
RowResult ApplyRow(EdgeWalk &W, bool Pass, UINT8 Scale) {
  // A typical walk starts at 10 and passes, so Prev = 10. Then 11 passes (difference 1: Prev = 11,
  // inner side settled), 12 fails (difference 1: byte 2) and 13 fails (difference 2: byte 3, outer
  // side settled). The edge is then worked out from Prev = 11 and the scales at 12 and 13.
  const INT8 Diff = static_cast<INT8>(W.P - W.Prev);
  const bool AtLo = W.P == W.Lo;
  const bool AtHi = W.P == W.Hi;
  if (Pass && AtLo) {
    // Only the first test of a walk has Hi equal to Lo. A pass there gives the first known good
    // position but settles neither side.
    if (Diff < 0 && W.Hi == W.Lo) {
      W.Prev = W.P;
    } else if (Diff == 1) {
      // Prev moves out by one, so the scales slide down a byte and the new Prev gets scale 0. The
      // old Prev passed just inside it, which is the proof the inner side needs.
      W.Sc   = WithByte(W.Sc >> 8, 1, 0);
      W.I    = true;
      W.Prev = W.P;
    } else if (Diff == 2) {
      // Prev + 1 failed but Prev + 2 passes. The walk does not cross that gap: Prev stays, and the
      // zero scale makes MarginStepStatistics take its flat case, 10 x Prev + 10.
      W.Sc = WithByte(W.Sc, 3, 0);
      W.O  = true;
    } else {
      return RowResult::Inconsistent;
    }
    return RowResult::Continue;
  }
  if (Pass && AtHi) {
    // Happens in a rank walk: the shared position still moves inward for another lane while this
    // lane has already settled its inner side. The lane must keep its Prev and scales until the
    // outward leg.
    if (W.I) {
      return RowResult::Skip;
    }
    // A pass directly inside Prev confirms it. Any other difference means Prev was only assumed or
    // still unset, so this position becomes Prev and one more pass further in is required.
    if (Diff == -1) {
      W.Sc = WithByte(W.Sc, 0, 0);
      W.I  = true;
    } else {
      W.Prev = W.P;
      W.I    = false;
    }
    return RowResult::Continue;
  }
  if (!Pass && AtLo) {
    // The first failure beyond Prev leaves the outer side open, because the estimate needs the
    // scales of two positions. The second failure, at Prev + 2, closes it.
    if (Diff < 2) {
      W.Sc = WithByte(W.Sc, 2, Scale);
      W.O  = false;
    } else if (Diff == 2) {
      W.Sc = WithByte(W.Sc, 3, Scale);
      W.O  = true;
    } else {
      return RowResult::Inconsistent;
    }
    return RowResult::Continue;
  }
  if (!Pass && AtHi) {
    if (Diff > 0 || W.Prev == 255) {
      W.Sc = WithByte(WithByte(W.Sc, 2, Scale), 3, 0);
    } else {
      // The failure lies inward of Prev: its scale slides in below the ones kept. Only the two nearest positions
      // have a byte of their own.
      if (Diff == 0 || Diff == -1) {
        // Example: 10 passed (Prev), 11 failed and now 9 fails. The difference is -1, so the scale
        // goes to byte 0 and the word moves by 16 bits: byte 2 then belongs to 9 and byte 3 to 10,
        // the two positions beyond the new Prev of 8.
        W.Sc = WithByte(W.Sc, static_cast<UINT32>(1 + Diff), Scale);
      }
      const INT32 Count = 8 - 8 * static_cast<INT32>(Diff);
      // A difference of -3 or less gives a count of 32 or more, which drops every kept scale. The
      // guard also keeps the count within what a 32-bit shift and the INT8 argument can take, as
      // with -118 while Prev is still 127.
      W.Sc              = Count >= 32 ? 0 : MrcSignedShift32(W.Sc, static_cast<INT8>(Count));
      // The new Prev is an assumption, not yet a measured pass. Clearing the inner side forces the
      // walk on inward: after a failure at 8, Prev is 7, then 7 must pass and 6 must pass before
      // the side settles.
      W.Prev            = static_cast<UINT8>(W.P - 1);
      W.I               = false;
    }
    // This failure lies inside the outermost position already tried, so the edge cannot be further
    // out and no outward leg is needed.
    if (W.Hi < W.Lo) {
      W.O = true;
    }
    return RowResult::Continue;
  }
  return RowResult::Inconsistent;
}

/// After a row: the headroom and the ends of the range settle a side.
VOID SettleEnds(EdgeWalk &W, bool Pass, UINT32 Headroom) {
  // The parameter cannot be set beyond its headroom, so reaching it closes the outer side whether
  // the test passed or failed.
  if (W.P == Headroom) {
    W.O = true;
  }
  // A pass at the very end of the range has no failures to interpolate between. Scales 254 and 255
  // make MarginStepStatistics add 70 / 254 = 0, so the result is exactly 10 x headroom.
  if (Pass && W.Prev == Headroom && W.I) {
    W.Sc = WithByte(WithByte(W.Sc, 2, 0xFE), 3, 0xFF);
  }
  // There is no position inside 0. A pass there settles the inner side, while a failure ends the
  // walk with Prev 0 and two equal scales, which takes the flat case of MarginStepStatistics.
  if (W.P == 0) {
    W.I = true;
    if (!Pass) {
      W.O    = true;
      W.Prev = 0;
      W.Sc   = WithByte(WithByte(W.Sc, 2, 7), 3, 7);
    }
  }
}

/// The next position of a walk that is not settled.
VOID NextPosition(EdgeWalk &W, bool Pass) {
  // After a pass the walk goes outward unless that side is closed. After a failure it goes outward
  // only if the inner side is already proven, otherwise it turns back toward 0. Lo only grows and
  // Hi only shrinks, so no position is tried twice in the same direction.
  const bool Outward = Pass ? !W.O : W.I;
  if (Outward) {
    W.Lo++;
    W.P = W.Lo;
  } else {
    W.Hi--;
    W.P = W.Hi;
  }
}

// Searches the low and then the high edge of one parameter for every lane, rank or channel at
// once. Each round programs the current positions, runs the point test and moves every open walk
// one step. Start positions come from the result table, so it must hold earlier margins in tenths
// of a step when Run is called, and it receives the new ones.
class EdgeSearch {
public:
  EdgeSearch(MrcHostRecord &Host, MarginResultTable &Results, UINT8 ChannelMask, UINT8 Rank, UINT8 HeadroomRank,
             MarginParameter Id, CpgcTestKind Kind, const UINT8 *Lanes, UINT8 Limit, MarginStepStats &Stats,
             WalkUnit Unit, bool Precise)
      : mHost(Host), mResults(Results), mMask(ChannelMask & Host.Output.ChannelMask), mRank(Rank),
        mHeadroomRank(HeadroomRank), mId(Id), mKind(Kind), mLanes(Lanes), mLimit(Limit), mStats(Stats), mUnit(Unit),
        mPrecise(Precise) {
    mDdr4Voltage = IsDdr4(Host) && Id == MarginParameter::WriteVoltage;
    // DDR4 write voltage takes a rank mask; its results go to the first valid rank of it.
    mResultRank    = mDdr4Voltage      ? FirstRankOf(static_cast<UINT8>(Rank & Host.Output.RankMask))
                     : Rank == RankAll ? 0
                                       : static_cast<UINT8>(Rank & 3);
    // The high nibble of the id gives the number of extra test runs per position: an id from 0x10
    // to 0x1F is tested twice, one below 0x10 once.
    mRepetitions   = static_cast<UINT8>((static_cast<UINT8>(Id) >> 4) + 1);
    // Off DDR4 one command voltage serves both channels, so with both in the mask a single walk
    // decides for the two. This reads mMask, which must already be cut down to the populated
    // channels.
    mSharedVoltage = Id == MarginParameter::CommandVoltage && !IsDdr4(Host) && MrcPopCount(mMask) >= 2;
  }

  // The parameter is put back and the counter selection cleared even after a failed walk, so a
  // failure does not leave the memory running at a margin setting. The devices' own DDR4 codes are
  // restored only after two good walks, because that step relies on both results.
  MrcStatus Run() {
    MrcStatus Walked = MrcStatus::Success;
    for (UINT32 Side = 0; Side < 2 && Walked == MrcStatus::Success; ++Side) {
      Walked = WalkSide(Side);
    }
    const MrcStatus Reset = PutBack();
    if (Walked != MrcStatus::Success) {
      ClearCounterSelection(mHost);
      return MrcStatus::Failure;
    }
    if (mDdr4Voltage) {
      RestoreDevices();
    }
    ClearCounterSelection(mHost);
    return Reset;
  }

private:
  UINT32 Units(UINT8 Channel) const {
    (void)Channel;
    return mUnit == WalkUnit::Channel ? 1 : MrcLanes(mHost);
  }

  bool Active(UINT8 Channel) const {
    if (((mMask >> Channel) & 1) == 0 || !MrcChannelPresent(mHost, Channel)) {
      return false;
    }
    // One shared command voltage: channel 0 of the mask walks for both.
    return !mSharedVoltage || Channel == FirstRankOf(mMask);
  }

  // Largest step count the parameter can move toward this side. Voltages are limited by their
  // generator or mode register, read fields by the room left in the field, and other ids only by
  // the caller's limit. A channel walk must stop at its tightest lane, so it takes the least over
  // the lanes.
  UINT32 Headroom(UINT8 Channel, UINT8 Unit, UINT32 Side) {
    const MarginEdge Edge = Side == 0 ? MarginEdge::Low : MarginEdge::High;
    if (mId == MarginParameter::CommandVoltage || PerRankId(mId)) {
      const UINT8 Ranks = mDdr4Voltage ? mRank : static_cast<UINT8>(1U << mResultRank);
      return MarginLimitOffset(mHost, Channel, Ranks, mId, Edge, mLimit);
    }
    if (mId == MarginParameter::ReadTiming || mId == MarginParameter::ReadVoltage ||
        mId == MarginParameter::ReceiveEnable) {
      if (mUnit == WalkUnit::Channel) {
        UINT32 Least = mLimit;
        for (UINT8 Lane = 0; Lane < MrcLanes(mHost); ++Lane) {
          const UINT32 Each = MarginFieldHeadroom(mHost, mId, Channel, mHeadroomRank, Lane, Edge, mLimit);
          Least             = Each < Least ? Each : Least;
        }
        return Least;
      }
      return MarginFieldHeadroom(mHost, mId, Channel, mHeadroomRank, Unit, Edge, mLimit);
    }
    return mLimit;
  }

  // An entry changes unit during a search: it arrives in tenths of a step, holds whole steps while
  // its walk runs, and receives tenths again at the end of WalkSide.
  UINT32 &Result(UINT8 Channel, UINT8 Lane, UINT32 Side) {
    return mResults.Entry[ClassOf(mId)][mResultRank][Channel][Lane][Side];
  }

  // Starting near the previous edge keeps the number of test rounds small. An old result of 187
  // tenths starts the walk at step 18, or at the headroom if that is less.
  VOID SetUp(UINT32 Side) {
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      for (UINT8 Unit = 0; Unit < MrcLaneCount; ++Unit) {
        EdgeWalk &W = mWalk[Channel][Unit];
        W           = {};
        if (!Active(Channel) || Unit >= Units(Channel)) {
          // Unused slots are marked settled, because AllSettled looks at the whole array and would
          // otherwise never become true.
          W.I = W.O = true;
          continue;
        }
        const UINT32 H     = Headroom(Channel, Unit, Side);
        UINT32       Start = 0xFFFFFFFF;
        if (mUnit == WalkUnit::Channel) {
          // The whole channel moves as one, so the walk starts where even its weakest lane is
          // expected to pass.
          for (UINT8 Lane = 0; Lane < MrcLanes(mHost); ++Lane) {
            const UINT32 Each = Result(Channel, Lane, Side) / 10;
            Start             = Each < Start ? Each : Start;
          }
        } else {
          Start = Result(Channel, Unit, Side) / 10;
        }
        Start = Start < H ? Start : H;
        if (mUnit != WalkUnit::Channel) {
          Result(Channel, Unit, Side) = Start;
        }
        W.P = W.Lo = W.Hi = static_cast<UINT8>(Start);
      }
      if (!Active(Channel)) {
        continue;
      }
      if (mUnit == WalkUnit::Rank) {
        // Lanes of a rank walk must share one position, so all start from the weakest lane.
        // MoveRankTogether then moves them in step, which is why Program can use lane 0's position
        // for the whole rank.
        UINT8 Least = 0xFF;
        for (UINT8 Lane = 0; Lane < Units(Channel); ++Lane) {
          Least = mWalk[Channel][Lane].P < Least ? mWalk[Channel][Lane].P : Least;
        }
        for (UINT8 Lane = 0; Lane < Units(Channel); ++Lane) {
          EdgeWalk &W = mWalk[Channel][Lane];
          W.P = W.Lo = W.Hi = Least;
        }
      }
      // Each lane's error counter watches its own lane; a channel-level search counts every lane.
      for (UINT8 Lane = 0; Lane < MrcLaneCount; ++Lane) {
        const UINT32 Select = mUnit == WalkUnit::Channel
                                  ? 0
                                  : static_cast<UINT32>((mLanes[Lane] & 0x7F) | CpgcCounterSelect::OneLane.Mask());
        // A channel walk reads counter 0 only, so just that counter's selection is written, with 0
        // for all lanes.
        if (mUnit != WalkUnit::Channel || Lane == 0) {
          McRegWrite32(mHost, CpgcCounterSelect::For(Channel) + 4 * Lane, Select);
        }
      }
    }
  }

  bool AllSettled() const {
    for (const auto &Channel : mWalk) {
      for (const EdgeWalk &W : Channel) {
        if (!W.Settled()) {
          return false;
        }
      }
    }
    return true;
  }

  // Applies the current positions to the hardware. Slope is the number of the repetition, so an id
  // that is tested several times per position gets a different slope argument each time. Command
  // voltage takes no slope and is the same in every repetition.
  VOID Program(INT32 Sign, UINT8 Slope) {
    if (mId == MarginParameter::CommandVoltage) {
      for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
        if (!Active(Channel)) {
          continue;
        }
        const INT32 Value = Sign * mWalk[Channel][0].P;
        if (IsDdr4(mHost)) {
          MrcSetDramVref(mHost, Channel == 0 ? 2 : 3, FALSE, Value, 0, 0, FALSE, LaterChannel(mMask, Channel));
        } else {
          MrcSetDramVref(mHost, 2, FALSE, Value, 0, 0, FALSE, FALSE);
        }
      }
      // Commands sent while the command voltage was moving may have been misread by the DRAM, so
      // the devices are reset before the next test.
      MrcJedecReset(mHost);
      return;
    }
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (!Active(Channel)) {
        continue;
      }
      const BOOLEAN NoWait = LaterChannel(mMask, Channel);
      if (mUnit == WalkUnit::Lane) {
        for (UINT8 Lane = 0; Lane < MrcLanes(mHost); ++Lane) {
          MrcShiftMarginParameter(mHost, mId, Sign * mWalk[Channel][Lane].P, Slope, FALSE, Channel, mRank, Lane, FALSE,
                                  NoWait, MrcRankSource::EngineFirst);
        }
        continue;
      }
      // DDR4 write voltage takes a device mask here, with 0 for the whole rank as opposed to the
      // single bits used in RestoreDevices. The other rank and channel walks address all lanes by
      // broadcast.
      const UINT16 Lane = mDdr4Voltage ? 0 : MrcLaneBroadcast;
      MrcShiftMarginParameter(mHost, mId, Sign * mWalk[Channel][0].P, Slope, FALSE, Channel, mRank, Lane, FALSE, NoWait,
                              MrcRankSource::EngineFirst);
    }
  }

  /// The errors a walk sees: its lane's counter, or the channel's; a shared voltage fails with either channel.
  UINT32 UnitErrors(UINT8 Channel, UINT8 Unit) {
    if (mUnit != WalkUnit::Channel) {
      return ErrorCount(mHost, Channel, Unit);
    }
    if (!mSharedVoltage) {
      return ErrorCount(mHost, Channel, 0);
    }
    UINT32 Sum = 0;
    for (UINT8 Each : PresentChannels(mHost, mMask)) {
      Sum += ErrorCount(mHost, Each, 0);
    }
    return Sum;
  }

  bool Failed(UINT8 Channel, UINT8 Unit) { return UnitErrors(Channel, Unit) != 0; }

  // Used only for channel walks, which read counter 0. Channels that take no part are ignored.
  bool EveryChannelFailed() {
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (Active(Channel) && !Failed(Channel, 0)) {
        return false;
      }
    }
    return true;
  }

  // Tests the current positions. Errors are cleared before the first repetition only, so they add
  // up, and a position passes only if every repetition ran without an error.
  VOID Measure(INT32 Sign) {
    UINT8 Bytes[4];
    MarginPointTestBytes(mHost, Bytes);
    McRegWrite32(mHost, CpgcStart::Offset, CpgcStart::ClearErrors);
    for (UINT8 Repetition = 0; Repetition < mRepetitions; ++Repetition) {
      Program(Sign, Repetition);
      CpgcRunPointTest(mHost, mMask, mKind, Bytes, Repetition == 0, CpgcPlainIoReset);
      // Once every channel has failed, more repetitions cannot change the verdict. A precise
      // search still runs them all, because it turns the size of the error count into a fraction
      // of a step.
      if (mUnit == WalkUnit::Channel && !mPrecise && EveryChannelFailed()) {
        break;
      }
    }
  }

  // Walks one side until every walk is settled, then converts each one to tenths. Positions are
  // always positive steps outward, and Sign turns them into the negative or positive setting.
  MrcStatus WalkSide(UINT32 Side) {
    const INT32 Sign = Side == 0 ? -1 : 1;
    SetUp(Side);
    // Each round moves one end of every open walk by one step; a walk that has not settled after crossing its range
    // four times over is inconsistent.
    for (UINT32 Round = 0; !AllSettled(); ++Round) {
      if (Round > 4 * 256) {
        return MrcStatus::Failure;
      }
      Measure(Sign);
      for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
        for (UINT8 Unit = 0; Unit < MrcLaneCount; ++Unit) {
          EdgeWalk &W = mWalk[Channel][Unit];
          if (W.Settled()) {
            continue;
          }
          const UINT32    Errors = UnitErrors(Channel, Unit);
          const bool      Pass   = Errors == 0;
          const RowResult Row    = ApplyRow(W, Pass, static_cast<UINT8>(MrcLogScale(Errors)));
          if (Row == RowResult::Inconsistent) {
            return MrcStatus::Failure;
          }
          // The walk is left untouched, including its ends. Only rank walks get here, and
          // MoveRankTogether still changes their position below.
          if (Row == RowResult::Skip) {
            continue;
          }
          SettleEnds(W, Pass, Headroom(Channel, Unit, Side));
          // A rank walk must not move lane by lane, because its lanes share one voltage. It waits
          // until all lanes of the channel have been judged.
          if (mUnit != WalkUnit::Rank && !W.Settled()) {
            NextPosition(W, Pass);
            if (mUnit == WalkUnit::Lane) {
              Result(Channel, Unit, Side) = W.P;
            }
          }
        }
        if (mUnit == WalkUnit::Rank && Active(Channel)) {
          MoveRankTogether(Channel);
        }
      }
    }
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (!Active(Channel)) {
        continue;
      }
      for (UINT8 Unit = 0; Unit < Units(Channel); ++Unit) {
        const EdgeWalk &W     = mWalk[Channel][Unit];
        // A quick channel search reports whole steps, for example 110 for Prev = 11. The other
        // searches add a fraction taken from the two scales beyond Prev.
        const UINT32    Tenth = mUnit == WalkUnit::Channel && !mPrecise
                                    ? 10U * W.Prev
                                    : MarginStepStatistics(W.Prev, ScaleByte(W.Sc, 2), ScaleByte(W.Sc, 3), mStats);
        if (mUnit == WalkUnit::Channel) {
          for (UINT8 Lane = 0; Lane < MrcLaneCount; ++Lane) {
            Result(Channel, Lane, Side) = Tenth;
            if (mSharedVoltage) {
              // The channel that did not walk shares the voltage, so it gets the same result. The
              // index 1 - Channel relies on there being two channels.
              mResults.Entry[ClassOf(mId)][mResultRank][1 - Channel][Lane][Side] = Tenth;
            }
          }
        } else {
          Result(Channel, Unit, Side) = Tenth;
        }
      }
    }
    return MrcStatus::Success;
  }

  // Goes inward until every lane has a proven inner side, then outward until every outer side is
  // closed. If all lanes pass at 20, the next test is 19 to confirm it, then 21, 22 and so on.
  // Lanes already settled move along too, but are no longer judged.
  VOID MoveRankTogether(UINT8 Channel) {
    bool AllI = true, AllDone = true;
    for (UINT8 Lane = 0; Lane < Units(Channel); ++Lane) {
      AllI &= mWalk[Channel][Lane].I;
      AllDone &= mWalk[Channel][Lane].Settled();
    }
    if (AllDone) {
      return;
    }
    for (UINT8 Lane = 0; Lane < Units(Channel); ++Lane) {
      EdgeWalk &W = mWalk[Channel][Lane];
      if (AllI) {
        W.Lo++;
        W.P = W.Lo;
      } else {
        W.Hi--;
        W.P = W.Hi;
      }
    }
  }

  // Returns the parameter to offset 0. Command voltage is followed by the same device reset as
  // during the search, and on DDR4 both of its selectors are written, whatever channels were
  // searched.
  MrcStatus PutBack() {
    if (mId == MarginParameter::CommandVoltage) {
      if (IsDdr4(mHost)) {
        MrcSetDramVref(mHost, 2, FALSE, 0, 0, 0, FALSE, TRUE);
        MrcSetDramVref(mHost, 3, FALSE, 0, 0, 0, FALSE, FALSE);
      } else {
        MrcSetDramVref(mHost, 2, FALSE, 0, 0, 0, FALSE, FALSE);
      }
      return MrcJedecReset(mHost);
    }
    return MrcShiftMarginParameter(mHost, mId, 0, 0, TRUE, 0, mRank, 0, FALSE, FALSE, MrcRankSource::EngineLast);
  }

  // The whole-rank reset set every device to the rank's code: the devices with room on both sides get their own.
  VOID RestoreDevices() {
    for (UINT8 Channel : PresentChannels(mHost, mMask)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(mHost); ++Lane) {
        // Results are in tenths, so 40 means four full steps on each side. Devices with less room
        // stay at the code of the whole rank.
        if (Result(Channel, Lane, 0) >= 40 && Result(Channel, Lane, 1) >= 40) {
          MrcShiftMarginParameter(mHost, MarginParameter::WriteVoltage, 0, 0, FALSE, Channel, mRank,
                                  static_cast<UINT16>(1U << Lane), FALSE, FALSE, MrcRankSource::EngineLast);
        }
      }
    }
    MarginInitRankLimits(mHost, mResults, MarginParameter::WriteVoltage,
                         static_cast<UINT8>(mRank & mHost.Output.RankMask));
  }

  MrcHostRecord     &mHost;
  MarginResultTable &mResults;
  UINT8              mMask;
  UINT8              mRank;
  UINT8              mHeadroomRank;
  MarginParameter    mId;
  CpgcTestKind       mKind;
  const UINT8       *mLanes;
  UINT32             mLimit;
  MarginStepStats   &mStats;
  WalkUnit           mUnit;
  bool               mPrecise;
  bool               mDdr4Voltage   = false;
  bool               mSharedVoltage = false;
  UINT8              mResultRank    = 0;
  UINT8              mRepetitions   = 1;
  EdgeWalk           mWalk[MrcChannelCount][MrcLaneCount];
};

} // namespace

// --- Bookkeeping ------------------------------------------------------------------------------------------------

VOID MarginPointTestBytes(const MrcHostRecord &Host, UINT8 Bytes[4]) {
  // Loop powers for the four iterations of the CommandStress test. With TestKind 1 and a TestLoop
  // of 3 they are 3, 3, 7 and 5, otherwise all are 1.
  if (Host.Output.TestKind == 1) {
    const UINT8 X = Host.Output.TestLoop;
    Bytes[0] = Bytes[1] = X;
    Bytes[2]            = static_cast<UINT8>(X + 4);
    Bytes[3]            = static_cast<UINT8>(X + 2);
    return;
  }
  Bytes[0] = Bytes[1] = Bytes[2] = Bytes[3] = 1;
}

// Estimates, in tenths of a step, where the error scale crosses 7, given the last passing position
// and the scales of the two positions beyond it. The counters in Stats record which case was
// taken. If the scale does not rise from the first to the second position there is no slope to
// use, and the edge is put one step past the last pass.
UINT32 MarginStepStatistics(UINT32 LastPass, UINT8 FirstScale, UINT8 SecondScale, MarginStepStats &Stats) {
  const UINT32 A = LastPass, B = FirstScale, C = SecondScale;
  if (B >= C) {
    Stats.Flat++;
    return 10 * A + 10;
  }
  const UINT32 D = C - B;
  // Both scales are below 7, so the crossing lies past the second position and is extrapolated, by
  // one step at most. LastPass 11 with scales 2 and 5 gives (70 - 50) / 3 = 6, so 110 + 20 + 6 =
  // 136.
  if (C < 7) {
    Stats.Below++;
    const UINT32 Extra = (70 - 10 * C) / D;
    return 10 * A + 20 + (Extra < 10 ? Extra : 10);
  }
  // The crossing lies between the two positions. LastPass 11 with scales 4 and 9 gives (70 - 40) /
  // 5 = 6, so 110 + 10 + 6 = 126.
  if (B <= 7) {
    Stats.Across++;
    return 10 * A + 10 + (70 - 10 * B) / D;
  }
  Stats.Above++;
  // Already the first failure is above 7, so the edge lies within the first step. LastPass 11 with
  // scales 10 and 14 divides 70 by the larger of 4 and 10, giving 110 + 7 = 117.
  const UINT32 Divisor = D > B ? D : B;
  return 10 * A + (Divisor == 0 ? 0 : 70 / Divisor);
}

UINT32 MarginFieldHeadroom(MrcHostRecord &Host, MarginParameter Id, UINT8 Channel, UINT8 Rank, UINT8 Lane,
                           MarginEdge Side, UINT32 Limit) {
  const bool              High  = Side == MarginEdge::High;
  // A rank number out of range asks for all ranks, and the tightest present one decides. If none
  // of the ranks is present, Limit comes back unchanged.
  const UINT8             Ranks = Rank >= MrcRanksPerChannel ? 0xF : static_cast<UINT8>(1U << Rank);
  const MrcChannelOutput &Ch    = Host.Output.Channels[Channel];
  UINT32                  G     = Limit;
  auto                    Room  = [&](UINT32 Value, UINT32 Max) {
    // Toward the high side the room is what is left up to the field's maximum, and toward the low
    // side it is the value itself. A value above the maximum counts as no room instead of wrapping
    // around.
    const UINT32 Free = High ? (Max > Value ? Max - Value : 0) : Value;
    G                 = Free < G ? Free : G;
  };
  for (auto [C, R] : PresentRanks(Host, static_cast<UINT8>(1U << Channel), Ranks)) {
    const UINT32 K = Lane + MrcLaneCount * R;
    switch (Id) {
      case MarginParameter::ReadTiming:
        Room(Ch.ReadR1[K], 63);
        Room(Ch.ReadR3[K], 63);
        break;
      case MarginParameter::ReceiveEnable:
        // One margin step moves this field by 4, so the comparison is made in field units. With a
        // limit of 28 and a field of 450, the high side has min(112, 61) = 61 units, which is 15
        // steps.
        G *= 4;
        Room(Ch.ReadR0[K], 511);
        G /= 4;
        break;
      case MarginParameter::ReadVoltage: {
        // The field is per lane, so the first rank answers for all.
        G /= 2;
        // The field is a signed six-bit number. Flipping its sign bit maps -32..31 to 0..63 so
        // that Room can treat it like the others. One field unit is two margin steps, hence the
        // halving and doubling: a field of 0 with a limit of 63 gives 62.
        Room(static_cast<UINT32>((Ch.ReadR4[Lane] & 0x3F) ^ 0x20), 63);
        return 2 * G;
      }
      default:
        return G;
    }
  }
  return G;
}

UINT32 MarginLimitOffset(MrcHostRecord &Host, UINT8 ChannelOrSelector, UINT8 RankMask, MarginParameter Id,
                         MarginEdge Side, UINT32 Step) {
  const bool High = Side == MarginEdge::High;
  // The DDR4 write voltage lives in mode register 6 of the devices, so the answer comes from the
  // shadow copies of the ranks in the mask, and the rank with the least room decides. With no
  // present rank, Step is returned.
  if (IsDdr4(Host) && Id == MarginParameter::WriteVoltage) {
    UINT32 Least = Step;
    for (auto [C, Rank] : PresentRanks(Host, static_cast<UINT8>(1U << ChannelOrSelector), RankMask)) {
      const MrcModeRegisterShadow &Shadow =
          Host.Output.Channels[C].Dimms[Rank / MrcRanksPerDimm].ModeRegisters[Rank % MrcRanksPerDimm];
      const INT32  Value = Mr6CodeToVrefOffset(static_cast<UINT8>(Shadow.Mr[6] & 0x7F));
      // The usable offsets run from -36 to 37. At an offset of 10 there are 27 steps upward and 46
      // downward. An offset outside the range gives 0 rather than a negative count.
      const INT32  Room  = High ? 37 - Value : Value + 36;
      const UINT32 Free  = Room < 0 ? 0 : static_cast<UINT32>(Room);
      Least              = Free < Least ? Free : Least;
    }
    return Least;
  }
  // The CPU's generator: its field plus or minus the step stays inside -63..63.
  // The command voltage has its own generator; DDR4 channel 1's shares the field of selector 1.
  const bool  Command = Id == MarginParameter::CommandVoltage;
  const UINT8 Selector =
      Command ? (IsDdr4(Host) && ChannelOrSelector == 1 ? 1 : 2) : static_cast<UINT8>(ChannelOrSelector & 1);
  const UINT32    Image   = Target(Host.Sequencer)->VrefGenerator;
  const Qz::Field Field   = Selector == 0   ? VrefGenerators::Selector0
                            : Selector == 1 ? VrefGenerators::Selector1
                                            : VrefGenerators::Selector2;
  const INT32     Raw     = static_cast<INT32>(Field.Get(Image));
  // The generator field is a seven-bit signed number, so a raw 120 means -8.
  const INT32     Current = Raw >= 64 ? Raw - 128 : Raw;
  const INT32     S       = static_cast<INT32>(Step);
  // The returned value is a step count, not a setting: with the field at 10 and a step of 60, the
  // high side would reach 70, so 63 - 10 = 53 is returned. If the step fits, it comes back
  // unchanged.
  if (High && Current + S >= 64) {
    return static_cast<UINT32>(63 - Current);
  }
  if (!High && Current - S < -63) {
    return static_cast<UINT32>(Current + 63);
  }
  return Step;
}

// --- Edge searches ----------------------------------------------------------------------------------------------

MrcStatus MarginFindEdges(MrcHostRecord &Host, MarginResultTable &Results, UINT8 ChannelMask, UINT8 Rank,
                          UINT8 HeadroomRank, MarginParameter Id, CpgcTestKind PointKind, const MarginLaneList &Lanes,
                          UINT8 Limit, MarginStepStats &Stats) {
  // Voltages that move a whole rank must be walked with all lanes together, and everything else
  // finds its edge lane by lane. This search is always precise, so its results carry fractions of
  // a step.
  const WalkUnit Unit = PerRankId(Id) ? WalkUnit::Rank : WalkUnit::Lane;
  EdgeSearch     Search(Host, Results, ChannelMask, Rank, HeadroomRank, Id, PointKind, Lanes, Limit, Stats, Unit, true);
  return Search.Run();
}

MrcStatus MarginFindEdgesWithVref(MrcHostRecord &Host, MarginResultTable &Results, UINT8 ChannelMask, UINT8 Rank,
                                  UINT8 HeadroomRank, MarginParameter Id, CpgcTestKind PointKind, BOOLEAN Precise,
                                  UINT8 Limit, MarginStepStats &Stats) {
  // Every lane of a channel gets the same result here, because the channel is moved and judged as
  // one. With Precise off, results are whole steps and a position may be dropped after its first
  // failing repetition.
  EdgeSearch Search(Host, Results, ChannelMask, Rank, HeadroomRank, Id, PointKind, MarginAllLanes, Limit, Stats,
                    WalkUnit::Channel, Precise != FALSE);
  return Search.Run();
}

// --- One-dimensional centring -----------------------------------------------------------------------------------

namespace {

struct SweepRange {
  INT32 Low;
  INT32 High;
};

// Sweep limits in margin steps around the base that CentreBase sets. An id without an entry
// returns false and leaves Range unset, so the caller must stop there.
bool CentringRange(const MrcHostRecord &Host, MarginParameter Id, SweepRange &Range) {
  switch (Id) {
    case MarginParameter::ReadTiming:
    case MarginParameter::WriteTiming:
      Range = {-31, 31};
      return true;
    case MarginParameter::ReceiveEnable:
      Range = {-28, 28};
      return true;
    case MarginParameter::ReadVoltage:
    case MarginParameter::CommandVoltage:
      Range = {-63, 63};
      return true;
    case MarginParameter::WriteVoltage:
      Range = IsDdr4(Host) ? SweepRange{-36, 36} : SweepRange{-63, 63};
      return true;
    default:
      return false;
  }
}

INT32 Clamp(INT32 Value, INT32 Low, INT32 High) {
  return Value < Low ? Low : Value > High ? High : Value;
}

MrcModeRegisterShadow &ShadowOf(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  return Host.Output.Channels[Channel].Dimms[Rank / MrcRanksPerDimm].ModeRegisters[Rank % MrcRanksPerDimm];
}

// Handles selectors 0 and 1 only, and anything but 0 reads as 1. The seven-bit field is
// sign-extended as in MarginLimitOffset.
INT32 GeneratorField(const MrcHostRecord &Host, UINT8 Selector) {
  const Qz::Field Field = Selector == 0 ? VrefGenerators::Selector0 : VrefGenerators::Selector1;
  const INT32     Raw   = static_cast<INT32>(Field.Get(Target(Host.Sequencer)->VrefGenerator));
  return Raw >= 64 ? Raw - 128 : Raw;
}

// The per-lane read voltage belongs to all ranks of the channel, so after a change the receive
// settings of each present rank are written again from the copies.
VOID RewriteReadRanks(MrcHostRecord &Host, UINT8 Channel) {
  for (auto [C, Rank] : PresentRanks(Host, static_cast<UINT8>(1U << Channel))) {
    MrcSetRxTiming(Host, C, Rank, static_cast<UINT8>(McAllLanes), RxTimingField::FromCopies, 0);
  }
}

/// Puts the parameter's base in the middle of its field before the sweep.
VOID CentreBase(MrcHostRecord &Host, MarginParameter Id, UINT8 Channel, UINT8 Rank) {
  MrcChannelOutput &Ch = Host.Output.Channels[Channel];
  switch (Id) {
    case MarginParameter::ReadTiming:
      // With both fields at 32, the sweep of -31 to 31 covers 1 to 63 and never leaves the six-bit
      // range.
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        const UINT32 K = Lane + MrcLaneCount * Rank;
        Ch.ReadR1[K] = Ch.ReadR3[K] = 32;
      }
      MrcSetRxTiming(Host, Channel, Rank, static_cast<UINT8>(McAllLanes), RxTimingField::FromCopies, 0);
      break;
    case MarginParameter::WriteTiming:
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        const UINT32 K = Lane + MrcLaneCount * Rank;
        // The cap of 480 leaves room for the 31 steps the sweep adds, so 480 + 31 = 511 still fits
        // the field.
        Ch.WriteW0[K]  = static_cast<UINT16>(Ch.WriteW1[K] + 32 < 511 - 31 ? Ch.WriteW1[K] + 32 : 511 - 31);
      }
      MrcSetTxTiming(Host, Channel, Rank, static_cast<UINT8>(McAllLanes), TxTimingField::FromCopies, 0);
      break;
    case MarginParameter::ReadVoltage:
      for (UINT8 Lane = 0; Lane < MrcLaneCount; ++Lane) {
        Ch.ReadR4[Lane] = 0;
      }
      RewriteReadRanks(Host, Channel);
      break;
    case MarginParameter::WriteVoltage:
      if (IsDdr4(Host)) {
        // Shifting by the negative of the present offset brings the voltage base back to 0, the
        // middle of the sweep. DDR4 takes the offset from the rank's mode register copy, other
        // types from the channel's generator field.
        const INT32 Current = Mr6CodeToVrefOffset(static_cast<UINT8>(ShadowOf(Host, Channel, Rank).Mr[6] & 0x7F));
        MrcSetDramVref(Host, Channel, TRUE, -Current, static_cast<UINT8>(1U << Rank), 0, FALSE, FALSE);
      } else {
        MrcSetDramVref(Host, Channel, TRUE, -GeneratorField(Host, Channel), 0, 0, FALSE, FALSE);
      }
      break;
    default:
      break;
  }
  for (UINT32 Lane = 0; Lane < MrcLaneCount; ++Lane) {
    // Lane offsets left over from an earlier search would shift the sweep against its new base, so
    // they are cleared along with the selection of the channel's first error counter.
    Ch.LaneOffsetWord[Lane] = 0;
  }
  McRegWrite32(Host, CpgcCounterSelect::For(Channel), 0);
}

// On DDR4 channel 1 has its own selector, 3, and is written only if the mask holds that channel.
// The reset comes last, because the devices must be brought up again at the new command voltage.
VOID SetCommandVoltage(MrcHostRecord &Host, UINT8 Mask, INT32 Value) {
  MrcSetDramVref(Host, 2, FALSE, Value, 0, 0, FALSE, FALSE);
  if (IsDdr4(Host) && (Mask & 2) != 0) {
    MrcSetDramVref(Host, 3, FALSE, Value, 0, 0, FALSE, FALSE);
  }
  MrcJedecReset(Host);
}

VOID SweepTo(MrcHostRecord &Host, MarginParameter Id, UINT8 Mask, UINT8 Rank, INT32 Value) {
  if (Id == MarginParameter::CommandVoltage) {
    SetCommandVoltage(Host, Mask, Value);
    return;
  }
  MrcShiftMarginParameter(Host, Id, Value, 0, TRUE, 0, Rank, 0, FALSE, FALSE, MrcRankSource::EngineFirst);
}

// One bit per lane, set if the lane saw an error in the last point test. Unlike the counters, this
// needs no lane selection.
UINT32 LaneErrors(MrcHostRecord &Host, UINT8 Channel) {
  return static_cast<UINT32>(CpgcLaneErrors::LaneBits.Get(McRegRead64(Host, CpgcLaneErrors::For(Channel))));
}

struct Window {
  INT32 Left;
  INT32 Right;
};

// A run of length 1 or less does not count as a window. The result {0, 0} has width 0 and centre
// 0, so ApplyCentre leaves the base where CentreBase put it.
Window WindowOf(const MrcPassRun &Run) {
  if (Run.Length() <= 1) {
    return {0, 0};
  }
  return {Run.First(), Run.Last()};
}

INT32 Abs(INT32 Value) {
  return Value < 0 ? -Value : Value;
}

/// Stores a lane's window in the result table and moves the parameter to its centre.
VOID ApplyCentre(MrcHostRecord &Host, MarginParameter Id, UINT8 Channel, UINT8 Rank, UINT8 Lane, const Window &W) {
  MarginResultTable &Results = Host.Output.Margins;
  MrcChannelOutput  &Ch      = Host.Output.Channels[Channel];
  const INT32        Width   = W.Right - W.Left;
  // A window from -10 to 21 has width 31, half 15 and centre 5. The stored margins are then 150
  // and 160 tenths, measured from the new centre, with the odd step on the high side.
  const INT32        Half    = Width / 2;
  const INT32        Centre  = W.Left + Half;
  const UINT32       Class   = ClassOf(Id);
  const UINT32       LowTen = static_cast<UINT32>(10 * Half), HighTen = static_cast<UINT32>(10 * (W.Right - Centre));
  auto               Store = [&](UINT8 R, UINT32 Low, UINT32 High) {
    Results.Entry[Class][R][Channel][Lane][0] = Low;
    Results.Entry[Class][R][Channel][Lane][1] = High;
  };
  const UINT32 K = Lane + MrcLaneCount * Rank;
  switch (Id) {
    case MarginParameter::ReadTiming:
      Store(Rank, LowTen, HighTen);
      Ch.ReadR1[K] = static_cast<UINT8>(Clamp(Ch.ReadR1[K] + Centre, 0, 63));
      Ch.ReadR3[K] = static_cast<UINT8>(Clamp(Ch.ReadR3[K] + Centre, 0, 63));
      MrcSetRxTiming(Host, Channel, Rank, Lane, RxTimingField::FromCopies, 0);
      break;
    case MarginParameter::WriteTiming:
      Store(Rank, LowTen, HighTen);
      Ch.WriteW0[K] = static_cast<UINT16>(Clamp(Ch.WriteW0[K] + Centre, 0, 511));
      MrcSetTxTiming(Host, Channel, Rank, Lane, TxTimingField::FromCopies, 0);
      break;
    case MarginParameter::ReadVoltage:
      // The field is shared by the ranks, so the same margins are stored for each present rank.
      // Only the copy changes here, and MarginCenter1D writes it out once all lanes are done.
      for (auto [C, R] : PresentRanks(Host, static_cast<UINT8>(1U << Channel))) {
        Store(R, LowTen, HighTen);
      }
      // One unit of this field is two margin steps, so a centre of 10 adds 5. The clamp is the
      // range of a signed six-bit field.
      Ch.ReadR4[Lane] = static_cast<INT8>(Clamp(Ch.ReadR4[Lane] + Centre / 2, -32, 31));
      break;
    case MarginParameter::WriteVoltage:
      if (IsDdr4(Host)) {
        Store(Rank, LowTen, HighTen);
        UINT8 &Code = ShadowOf(Host, Channel, Rank).Ddr4VrefDq[Lane];
        // Only the copy of the device's code is changed here. The mode registers are written at
        // the end of MarginCenter1D, once every rank has been swept.
        Code        = VrefOffsetToMr6Code(Centre + Mr6CodeToVrefOffset(Code & 0x7F));
      } else {
        // Without per-device codes the lane is not moved, so the margins are distances from 0
        // rather than from the centre. A window from 3 to 20 stores 30 and 200 and sets the low
        // flag, because 0 itself lies outside it and the distance alone would not show that.
        Store(Rank, static_cast<UINT32>(10 * Abs(W.Left)), static_cast<UINT32>(10 * Abs(W.Right)));
        Host.Output.EdgeFlags.Flag[Rank][Channel][Lane][0] = W.Left > 0 ? 1 : 0;
        Host.Output.EdgeFlags.Flag[Rank][Channel][Lane][1] = W.Right < 0 ? 1 : 0;
      }
      break;
    case MarginParameter::ReceiveEnable:
      for (auto [C, R] : PresentRanks(Host, static_cast<UINT8>(1U << Channel))) {
        Store(R, LowTen, HighTen);
        const UINT32 Index = Lane + MrcLaneCount * R;
        // One sweep step moves this field by 4, so the centre is scaled likewise. All present
        // ranks were swept together and get the same correction, each on top of its own value.
        Ch.ReadR0[Index]   = static_cast<UINT16>(Clamp(Ch.ReadR0[Index] + 4 * Centre, 0, 511));
        MrcSetRxTiming(Host, C, R, Lane, RxTimingField::FromCopies, 0);
      }
      break;
    case MarginParameter::CommandVoltage:
      // The command voltage is common to all lanes, so a single lane must not move it. Only the
      // distances from 0 are stored.
      Store(Rank, static_cast<UINT32>(10 * Abs(W.Left)), static_cast<UINT32>(10 * Abs(W.Right)));
      break;
    default:
      break;
  }
}

} // namespace

// Sweeps one parameter over its whole range, records for each lane which settings pass and moves
// the lane to the middle of its passing run. A narrow window does not stop the procedure: the
// remaining lanes and ranks are still centred, and the status reports it only if failures are
// configured as fatal.
MrcStatus MarginCenter1D(MrcHostRecord &Host, UINT8 ChannelMask, MarginParameter Id, BOOLEAN ResetPerBit,
                         UINT8 LoopExponent, BOOLEAN FineThreshold) {
  SweepRange Range;
  if (!CentringRange(Host, Id, Range)) {
    return MrcStatus::InvalidArgument;
  }
  const UINT8  Mask = ChannelMask & Host.Output.ChannelMask;
  INT32        Step = 1;
  CpgcTestKind Kind = CpgcTestKind::WriteRead;
  if (Id == MarginParameter::CommandVoltage) {
    // The standard profile halves the number of settings, and with it the number of device resets,
    // by trying every second voltage from -63 to 63.
    if (Host.Input.Policy.Profile == MrcMemoryProfile::Standard) {
      Step = 2;
    }
    CpgcPresetTraining(Host, Mask, LoopExponent, CpgcErrorMode::Continue);
  } else if (Id == MarginParameter::ReceiveEnable) {
    // This kind runs eight iterations per test, so the loop exponent is lowered by three, down to
    // 0 at the least: 7 becomes 4, and 2 becomes 0.
    CpgcPresetMargin(Host, Mask, static_cast<UINT8>(LoopExponent > 3 ? LoopExponent - 3 : 0), CpgcErrorMode::Continue);
    Kind = CpgcTestKind::TurnaroundQuads;
  } else {
    CpgcPresetMargin(Host, Mask, LoopExponent, CpgcErrorMode::Continue);
  }
  if (ResetPerBit) {
    // Puts every bit's four-bit deskew code at 8, the middle of 0..15, so that old per-bit
    // corrections do not distort the lane windows. Any id other than read timing resets the write
    // side.
    const MarginParameter Deskew =
        Id == MarginParameter::ReadTiming ? MarginParameter::ReadDeskew : MarginParameter::WriteDeskew;
    MrcShiftMarginParameter(Host, Deskew, static_cast<INT32>(0x88888888), 0, TRUE, 0, RankAll, 0, TRUE, FALSE,
                            MrcRankSource::Given);
  }

  // These two are swept once with all ranks listed in the test, so a setting passes only if it
  // works for every rank. The loop below then ends after its first turn.
  const bool   AllRanks  = Id == MarginParameter::ReadVoltage || Id == MarginParameter::ReceiveEnable;
  const UINT32 Threshold = MrcGetSweepStep(Host, FineThreshold);
  const bool   Fatal     = MemoryConfigFlags2::FailuresFatal.IsSet(Host.Input.Policy.Flags2);
  MrcStatus    Status    = MrcStatus::Success;
  UINT8        Flagged   = 0; // bit r: a window of rank r was too narrow
  UINT8        Bytes[4];
  MarginPointTestBytes(Host, Bytes);

  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if (AllRanks && Rank > 0) {
      break;
    }
    const UINT8 Ranks  = AllRanks ? 0xF : static_cast<UINT8>(1U << Rank);
    UINT8       Tested = 0;
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      // Channels outside the mask still get the call with no ranks, which keeps them out of the
      // run. Tested collects the channels that have one of the wanted ranks.
      Tested |= CpgcSelectRanks(Host, Channel, ((Mask >> Channel) & 1) != 0 ? Ranks : 0);
    }
    if (Tested == 0) {
      continue;
    }
    for (UINT8 Channel : PresentChannels(Host, Tested)) {
      if (AllRanks) {
        CentreBase(Host, Id, Channel, FirstRankOf(MrcRanksOf(Host, Channel)));
      } else {
        CentreBase(Host, Id, Channel, Rank);
      }
    }

    MrcPassRun Runs[MrcChannelCount][MrcLaneCount] = {
        {MrcPassRun(Step), MrcPassRun(Step), MrcPassRun(Step), MrcPassRun(Step), MrcPassRun(Step), MrcPassRun(Step),
         MrcPassRun(Step), MrcPassRun(Step), MrcPassRun(Step)},
        {MrcPassRun(Step), MrcPassRun(Step), MrcPassRun(Step), MrcPassRun(Step), MrcPassRun(Step), MrcPassRun(Step),
         MrcPassRun(Step), MrcPassRun(Step), MrcPassRun(Step)}};
    // Errors are cleared for each setting, so every entry in a run is an independent verdict.
    for (INT32 Value = Range.Low; Value <= Range.High; Value += Step) {
      SweepTo(Host, Id, Tested, Rank, Value);
      CpgcRunPointTest(Host, Tested, Kind, Bytes, TRUE, CpgcPlainIoReset);
      for (UINT8 Channel : PresentChannels(Host, Tested)) {
        const UINT32 Errors = LaneErrors(Host, Channel);
        for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
          Runs[Channel][Lane].Add(Value, ((Errors >> Lane) & 1) == 0);
        }
      }
    }
    // The sweep offset must be back at 0 before the new centres are written, since those are
    // absolute settings and not offsets from the last step.
    SweepTo(Host, Id, Tested, Rank, 0);

    for (UINT8 Channel : PresentChannels(Host, Tested)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        const Window W = WindowOf(Runs[Channel][Lane]);
        if (static_cast<UINT32>(W.Right - W.Left) < Threshold) {
          Flagged |= Ranks;
          if (Fatal) {
            Status = MrcStatus::WindowTooNarrow;
          }
        }
        ApplyCentre(Host, Id, Channel, Rank, Lane, W);
      }
      // The receive settings are written once per channel, after all its lanes have their new
      // voltage copy.
      if (Id == MarginParameter::ReadVoltage) {
        RewriteReadRanks(Host, Channel);
      }
    }
  }

  if (Id == MarginParameter::WriteVoltage && IsDdr4(Host)) {
    // Each rank runs at the average of its devices; the devices that found a window get their own code.
    for (auto [Channel, Rank] : PresentRanks(Host, Mask)) {
      const UINT8 Bit = static_cast<UINT8>(1U << Rank);
      MrcReadVrefSettings(Host, Bit);
      MrcSetDramVref(Host, Channel, FALSE, 0, Bit, 0, FALSE, TRUE);
      // Flagged is kept per rank and not per channel, so one narrow window on either channel
      // leaves that rank at its average voltage on both.
      if ((Flagged & Bit) == 0) {
        MrcSetDramVref(Host, Channel, TRUE, 0, Bit, 0x1FF, TRUE, FALSE);
      }
    }
    Host.Output.PerBitCenteringDone = 1;
  }
  // The receive enable timing of the lanes has just moved, so the DDR I/O is reset before anything
  // else reads through it.
  if (Id == MarginParameter::ReceiveEnable) {
    MrcIoReset(Host);
  }
  return Status;
}

// --- Two-dimensional centring -----------------------------------------------------------------------------------

namespace {

// Voltage points in 24ths of a lane's half voltage margin, and the weights of the window's width (B) and of the
// lane's voltage margin (A) at each.
constexpr INT8   CentringPoints[7] = {0, -6, -12, -18, 6, 12, 18};
// Each weight list adds up to 12. The nominal point counts only through the voltage margin, and
// the points furthest out only through the window width.
constexpr UINT8  WeightA[7]        = {6, 2, 1, 0, 2, 1, 0};
constexpr UINT8  WeightB[7]        = {0, 1, 2, 3, 1, 2, 3};
// LastNegativePoint is an index into CentringPoints, where -18 stands. Capping the half margin at
// 24 keeps the applied voltage offset within 18 steps.
constexpr UINT32 LastNegativePoint = 3, HalfMarginCap = 24;

// A DDR4 write voltage can move 36 steps at most in this search, the other voltages 63.
UINT8 VoltageLimit(const MrcHostRecord &Host, MarginParameter VoltageId) {
  return IsDdr4(Host) && VoltageId == MarginParameter::WriteVoltage ? 36 : 63;
}

// A whole-rank voltage ignores the lane, so a caller that loops over lanes writes it repeatedly
// and the last value stays. MarginMeasureEdgesPerBit therefore gives all lanes of such a rank the
// same half margin.
VOID SetLaneVoltage(MrcHostRecord &Host, MarginParameter VoltageId, UINT8 Channel, UINT8 Rank, UINT8 Lane,
                    INT32 Value) {
  if (PerRankId(VoltageId)) {
    const UINT8 Ranks = IsDdr4(Host) ? static_cast<UINT8>(1U << Rank) : Rank;
    MrcShiftMarginParameter(Host, VoltageId, Value, 0, FALSE, Channel, Ranks, 0, FALSE, FALSE, MrcRankSource::Given);
    return;
  }
  MrcShiftMarginParameter(Host, VoltageId, Value, 0, FALSE, Channel, Rank, Lane, FALSE, FALSE, MrcRankSource::Given);
}

} // namespace

// Measures the voltage margins and reduces them to whole steps: the full window in Totals and its
// capped half in Halves. For a DDR4 rank voltage the search takes a rank mask, while the results
// are still found under the rank number.
MrcStatus MarginMeasureEdgesPerBit(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 Rank, MarginParameter VoltageId,
                                   const MarginLaneList &Lanes, UINT32 Totals[MrcChannelCount][MrcLaneCount],
                                   UINT32 Halves[MrcChannelCount][MrcLaneCount], MarginStepStats &Stats) {
  const bool      PerRank = PerRankId(VoltageId);
  const UINT8     RankArg = PerRank && IsDdr4(Host) ? static_cast<UINT8>(1U << Rank) : Rank;
  const MrcStatus Status  = MarginFindEdges(Host, Host.Output.Margins, ChannelMask, RankArg, Rank, VoltageId,
                                            CpgcTestKind::WriteRead, Lanes, VoltageLimit(Host, VoltageId), Stats);
  const UINT32    Class   = ClassOf(VoltageId);
  for (UINT8 Channel : PresentChannels(Host, ChannelMask)) {
    UINT32 LeastTotal = 0xFFFFFFFF, LeastHalf = 0xFFFFFFFF;
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      const UINT32 *Edges   = Host.Output.Margins.Entry[Class][Rank][Channel][Lane];
      const UINT32  Sum     = Edges[0] + Edges[1];
      Totals[Channel][Lane] = Sum / 10;
      // Edges of 260 and 300 tenths give a total of 56 steps and a half of 28, which is cut to 24.
      Halves[Channel][Lane] = Sum / 20 < HalfMarginCap ? Sum / 20 : HalfMarginCap;
      LeastTotal            = Totals[Channel][Lane] < LeastTotal ? Totals[Channel][Lane] : LeastTotal;
      LeastHalf             = Halves[Channel][Lane] < LeastHalf ? Halves[Channel][Lane] : LeastHalf;
    }
    if (PerRank) {
      // One voltage for the rank: every lane gets what the weakest lane allows.
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        Totals[Channel][Lane] = LeastTotal;
        Halves[Channel][Lane] = LeastHalf;
      }
    }
  }
  return Status;
}

// Centres read or write timing rank by rank. With Use2D the timing window is measured at seven
// voltages and the centre is a weighted mean, so an eye that leans with voltage is centred over
// its whole height. Otherwise only the nominal voltage counts. Results must hold earlier margins
// on entry, as they are the start positions of the searches.
MrcStatus MarginMeasureEdges(MrcHostRecord &Host, MarginResultTable &Results, UINT8 ChannelMask, MarginParameter Type,
                             UINT8 Flag, UINT8 ReadPhases, BOOLEAN ResetPerBit, UINT8 LoopExponent, BOOLEAN Use2D) {
  (void)Flag;
  const bool Read = Type == MarginParameter::ReadTiming;
  if (!Read && Type != MarginParameter::WriteTiming) {
    return MrcStatus::InvalidArgument;
  }
  const MarginParameter VoltageId = Read ? MarginParameter::ReadVoltage : MarginParameter::WriteVoltage;
  const UINT32          Class     = ClassOf(Type);
  const UINT8           Mask      = ChannelMask & Host.Output.ChannelMask;
  const UINT32          Points    = Use2D ? 7 : 1;
  UINT32                SumA = 0, SumB = 0;
  for (UINT32 Point = 0; Point < Points; ++Point) {
    SumA += WeightA[Point];
    SumB += WeightB[Point];
  }
  // With read phases, each pass measures one selection of strobes and corrects the field that
  // belongs to it: ReadPhases = 1 gives two passes.
  const UINT32    Passes = Read && ReadPhases > 0 ? ReadPhases + 1U : 1U;
  MrcStatus       Status = MrcStatus::Success;
  MarginStepStats Stats;

  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    UINT8 Tested = 0;
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      Tested |= CpgcSelectRanks(Host, Channel, ((Mask >> Channel) & 1) != 0 ? static_cast<UINT8>(1U << Rank) : 0);
    }
    if (Tested == 0) {
      continue;
    }
    CpgcPresetMargin(Host, Tested, static_cast<UINT8>(LoopExponent > 0 ? LoopExponent - 1 : 0),
                     CpgcErrorMode::Continue);
    if (ResetPerBit) {
      MrcShiftMarginParameter(Host, Read ? MarginParameter::ReadDeskew : MarginParameter::WriteDeskew,
                              static_cast<INT32>(0x88888888), 0, TRUE, 0, Rank, 0, TRUE, FALSE, MrcRankSource::Given);
    }
    UINT32 Vt[MrcChannelCount][MrcLaneCount], Half[MrcChannelCount][MrcLaneCount];
    for (UINT32 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      for (UINT32 Lane = 0; Lane < MrcLaneCount; ++Lane) {
        // Without the 2D measurement, a margin of 1 keeps the divisor above 0 (6 x 1) and a half
        // of 0 leaves the voltage alone, so the same formula serves both cases.
        Vt[Channel][Lane]   = 1;
        Half[Channel][Lane] = 0;
      }
    }
    if (Use2D) {
      // The deskew reset comes first, so that the voltage margins are measured with the same
      // per-bit codes as the timing edges. These margins go to the host's own table, whatever
      // table the caller passed as Results.
      Status = MarginMeasureEdgesPerBit(Host, Tested, Rank, VoltageId, MarginAllLanes, Vt, Half, Stats);
    }

    UINT8 SavedPhases[MrcChannelCount] = {};
    for (UINT8 Channel : PresentChannels(Host, Tested)) {
      // The strobe select is the third byte of the aligned error-check control dword: 32-bit reads must be aligned.
      SavedPhases[Channel] = static_cast<UINT8>(McRegRead32(Host, CpgcErrorControl::For(Channel)) >> 16);
    }
    for (UINT32 Pass = 0; Pass < Passes; ++Pass) {
      if (Passes > 1) {
        for (UINT8 Channel : PresentChannels(Host, Tested)) {
          // Pass 0 selects with 0x55, the even bits, and pass 1 with 0xAA, the odd ones.
          McRegWrite8(Host, CpgcStrobeSelect::For(Channel), static_cast<UINT8>((0x55U << Pass) & 0xFF));
        }
      }
      INT64  Sum[MrcChannelCount][MrcLaneCount]        = {};
      UINT32 Window[MrcChannelCount][MrcLaneCount]     = {};
      UINT32 Nominal[MrcChannelCount][MrcLaneCount][2] = {};
      for (UINT32 Point = 0; Point < Points; ++Point) {
        for (auto [Channel, R, Lane] : PresentRankLanes(Host, Tested, static_cast<UINT8>(1U << Rank))) {
          // A lane with a half margin of 20 is tested at 20 x -6 / 24 = -5 at the first negative
          // point and at -15 at the last one.
          SetLaneVoltage(Host, VoltageId, Channel, R, Lane,
                         static_cast<INT32>(Half[Channel][Lane]) * CentringPoints[Point] / 24);
        }
        const MrcStatus Found = MarginFindEdges(Host, Results, Tested, Rank, Rank, Type, CpgcTestKind::WriteRead,
                                                MarginAllLanes, 31, Stats);
        if (Found != MrcStatus::Success) {
          Status = Found;
        }
        for (auto [Channel, R, Lane] : PresentRankLanes(Host, Tested, static_cast<UINT8>(1U << Rank))) {
          UINT32     *Edges = Results.Entry[Class][R][Channel][Lane];
          const INT64 V = Edges[0], U = Edges[1];
          if (Point == 0) {
            // Point 0 must come first: its window width weighs all later points, and its edges are
            // the reference that is shifted at the end.
            Window[Channel][Lane]     = static_cast<UINT32>((U + V) / 10);
            Nominal[Channel][Lane][0] = Edges[0];
            Nominal[Channel][Lane][1] = Edges[1];
          }
          // U - V is positive if there is more room on the high side, which asks for a move
          // upward. Each voltage point adds its imbalance with a weight made of the window width
          // and the voltage margin.
          Sum[Channel][Lane] += (U - V) * (static_cast<INT64>(Window[Channel][Lane]) * WeightB[Point] +
                                           static_cast<INT64>(Vt[Channel][Lane]) * WeightA[Point]);
          // The positive points start from the nominal point's margins again.
          if (Point == LastNegativePoint) {
            Edges[0] = Nominal[Channel][Lane][0];
            Edges[1] = Nominal[Channel][Lane][1];
          }
        }
      }
      // The voltage goes back to nominal before the timing is changed, so the next pass starts
      // from normal conditions.
      for (auto [Channel, R, Lane] : PresentRankLanes(Host, Tested, static_cast<UINT8>(1U << Rank))) {
        SetLaneVoltage(Host, VoltageId, Channel, R, Lane, 0);
      }
      for (auto [Channel, R, Lane] : PresentRankLanes(Host, Tested, static_cast<UINT8>(1U << Rank))) {
        const INT64 Q = static_cast<INT64>(Window[Channel][Lane]) * SumB + static_cast<INT64>(Vt[Channel][Lane]) * SumA;
        if (Q == 0) {
          return MrcStatus::Failure;
        }
        const INT64       S      = Sum[Channel][Lane];
        // Edges are in tenths and the centre moves by half the imbalance, hence the factor 20. The
        // added 10 x Q rounds halves away from zero: with one point, U - V = 50 gives S = 300 and
        // Q = 6, so (300 + 60) / 120 = 3 steps for an exact 2.5.
        const INT32       Offset = static_cast<INT32>(S >= 0 ? (S + 10 * Q) / (20 * Q) : (S - 10 * Q) / (20 * Q));
        MrcChannelOutput &Ch     = Host.Output.Channels[Channel];
        const UINT32      K      = Lane + MrcLaneCount * R;
        if (Read) {
          // Pass 0 corrects ReadR1 and pass 1 ReadR3. With a single pass both strobe fields take
          // the same offset.
          if (Pass == 0) {
            Ch.ReadR1[K] = static_cast<UINT8>(Clamp(Ch.ReadR1[K] + Offset, 0, 63));
          }
          if (Passes == 1 || Pass == 1) {
            Ch.ReadR3[K] = static_cast<UINT8>(Clamp(Ch.ReadR3[K] + Offset, 0, 63));
          }
          MrcSetRxTiming(Host, Channel, R, Lane, RxTimingField::FromCopies, 0);
        } else {
          Ch.WriteW0[K] = static_cast<UINT16>(Clamp(Ch.WriteW0[K] + Offset, 0, 511));
          MrcSetTxTiming(Host, Channel, R, Lane, TxTimingField::FromCopies, 0);
        }
        // The window moved with the centre.
        UINT32     *Edges = Results.Entry[Class][R][Channel][Lane];
        // Moving the centre up by 3 steps turns nominal edges of 200 and 260 into 230 and 230.
        // This also replaces the edges left in the table by the last voltage point.
        const INT64 Low   = static_cast<INT64>(Nominal[Channel][Lane][0]) + 10 * Offset;
        const INT64 High  = static_cast<INT64>(Nominal[Channel][Lane][1]) - 10 * Offset;
        Edges[0]          = Low < 0 ? 0 : static_cast<UINT32>(Low);
        Edges[1]          = High < 0 ? 0 : static_cast<UINT32>(High);
      }
    }
    if (Passes > 1) {
      for (UINT8 Channel : PresentChannels(Host, Tested)) {
        // Puts back the strobe selection that was in place before the passes, so later tests see
        // the strobes they saw before.
        McRegWrite8(Host, CpgcStrobeSelect::For(Channel), SavedPhases[Channel]);
      }
    }
  }
  return Status;
}

// --- Per-bit eye search -----------------------------------------------------------------------------------------

namespace {

bool PerBitId(MarginParameter Id) {
  return Id == MarginParameter::WriteDeskew || Id == MarginParameter::ReadDeskew ||
         Id == MarginParameter::ReceiverOffsetDeskew;
}

/// The lane parameter a per-bit id is searched against.
MarginParameter PairedParameter(MarginParameter Id) {
  // A per-bit code only shows an edge if its lane is already close to failing, so the lane
  // parameter returned here is moved near its edge first.
  return Id == MarginParameter::ReadDeskew    ? MarginParameter::ReadTiming
         : Id == MarginParameter::WriteDeskew ? MarginParameter::WriteTiming
                                              : MarginParameter::ReadVoltage;
}

/// Whether the side sends 15 - position instead of the position.
bool MirroredSide(MarginParameter Id, UINT32 Side) {
  // On a mirrored side, moving outward means a smaller code, so position 3 is sent as 12. Read
  // deskew mirrors the high side, the other two per-bit ids the low side.
  const bool High = Side == 1;
  return Id == MarginParameter::ReadDeskew ? High : !High;
}

constexpr UINT32 PerBitTop = 15, EyeRoundLimit = 64;

// A bit is finished once both its failed and its passed flag are set, meaning that its edge has
// been seen from both sides. Both masks start at 0 again for each side.
struct BitWalk {
  UINT8 Position[MrcChannelCount][MrcLaneCount][MrcBitsPerLane];
  UINT8 Failed[MrcChannelCount][MrcLaneCount]; // bit masks: a failure was seen
  UINT8 Passed[MrcChannelCount][MrcLaneCount]; // a pass was seen
};

// Lanes 0 to 3 are the bytes of the first dword, lanes 4 to 7 those of the second, and lane 8 is
// the low byte of the third.
UINT8 LaneErrorBits(MrcHostRecord &Host, UINT8 Channel, UINT8 Lane) {
  const UINT32 Base = CpgcBitErrors::For(Channel);
  if (Lane < 4) {
    return static_cast<UINT8>(McRegRead32(Host, Base) >> (8 * Lane));
  }
  if (Lane < 8) {
    return static_cast<UINT8>(McRegRead32(Host, Base + 4) >> (8 * (Lane - 4)));
  }
  return static_cast<UINT8>(McRegRead32(Host, Base + 8));
}

// The third dword is looked at only with ECC in use, and only its low byte, since the ninth lane
// does not count otherwise.
bool AllBitsFailing(MrcHostRecord &Host, UINT8 Mask) {
  for (UINT8 Channel : PresentChannels(Host, Mask)) {
    const UINT32 Base = CpgcBitErrors::For(Channel);
    if (McRegRead32(Host, Base) != 0xFFFFFFFF || McRegRead32(Host, Base + 4) != 0xFFFFFFFF) {
      return false;
    }
    if (Host.Output.EccEnabled != 0 && (McRegRead32(Host, Base + 8) & 0xFF) != 0xFF) {
      return false;
    }
  }
  return true;
}

} // namespace

// Finds the edge of each bit on both sides. PerBit.Value supplies the start positions and receives
// the edges; for per-bit ids the mirrored side is returned as a code, not a distance. For other
// ids LaneMargins is updated with the weakest bit of each lane.
MrcStatus MarginEyeSearch(MrcHostRecord &Host, UINT8 ChannelMask, UINT8 Rank, MarginPerBitValues &PerBit,
                          MarginLaneResults &LaneMargins, MarginParameter Id) {
  const UINT8  Mask                                 = ChannelMask & Host.Output.ChannelMask;
  const bool   Bits                                 = PerBitId(Id);
  const bool   PerRank                              = PerRankId(Id);
  const UINT8  Repetitions                          = static_cast<UINT8>((static_cast<UINT8>(Id) >> 4) + 1);
  const UINT32 Lanes                                = MrcLanes(Host);
  BitWalk      Walk                                 = {};
  UINT32       Start[MrcChannelCount][MrcLaneCount] = {};
  for (UINT8 Channel : PresentChannels(Host, Mask)) {
    for (UINT8 Lane = 0; Lane < Lanes; ++Lane) {
      // Half the lane window in steps: margins of 180 and 220 tenths give 20. It is taken before
      // the sides are walked, because the low side may overwrite the margins that the high side
      // still needs.
      Start[Channel][Lane] = (LaneMargins.Value[Channel][Lane][0] + LaneMargins.Value[Channel][Lane][1]) / 20;
    }
  }
  UINT8 Bytes[4];
  MarginPointTestBytes(Host, Bytes);

  for (UINT32 Side = 0; Side < 2; ++Side) {
    const INT32 Sign = Side == 0 ? -1 : 1;
    UINT32      Limit[MrcChannelCount][MrcLaneCount];
    for (UINT8 Channel : PresentChannels(Host, Mask)) {
      UINT32 Least = 0xFFFFFFFF;
      for (UINT8 Lane = 0; Lane < Lanes; ++Lane) {
        Least = Start[Channel][Lane] < Least ? Start[Channel][Lane] : Least;
      }
      for (UINT8 Lane = 0; Lane < Lanes; ++Lane) {
        Walk.Failed[Channel][Lane] = Walk.Passed[Channel][Lane] = 0;
        const UINT32 S                                          = PerRank ? Least : Start[Channel][Lane];
        // Every walk stops at 15 steps out, read timing at its field's headroom.
        Limit[Channel][Lane] = PerBitTop;
        if (Id == MarginParameter::ReadTiming) {
          Limit[Channel][Lane] = MarginFieldHeadroom(Host, Id, Channel, Rank, Lane,
                                                     Side == 0 ? MarginEdge::Low : MarginEdge::High, PerBitTop);
        }
        if (Bits) {
          // Moves the lane close to its edge, so that small per-bit changes decide between pass
          // and fail. With a start of 20 the low side leans to -18, and receiver offset deskew
          // leans beyond the edge, to -22.
          const INT32 Lean =
              Id == MarginParameter::ReceiverOffsetDeskew ? static_cast<INT32>(S) + 2 : static_cast<INT32>(S) - 2;
          MrcShiftMarginParameter(Host, PairedParameter(Id), Sign * Lean, 0, FALSE, Channel, Rank, Lane, FALSE, FALSE,
                                  MrcRankSource::EngineFirst);
        }
        // A lane or rank parameter starts two steps inside the expected edge, or at 0 if the
        // window is too small. A per-bit position must fit a four-bit code, so it is cut at 15.
        const UINT32 Cap = Bits ? PerBitTop : (S >= 2 ? S - 2 : 0);
        for (UINT8 Bit = 0; Bit < MrcBitsPerLane; ++Bit) {
          UINT32 &Value                     = PerBit.Value[Channel][Lane][Bit][Side];
          Value                             = Value < Cap ? Value : Cap;
          Walk.Position[Channel][Lane][Bit] = static_cast<UINT8>(Value);
        }
      }
    }

    for (UINT32 Round = 0;; ++Round) {
      bool Open = false;
      for (UINT8 Channel : PresentChannels(Host, Mask)) {
        for (UINT8 Lane = 0; Lane < Lanes; ++Lane) {
          Open |= (Walk.Failed[Channel][Lane] & Walk.Passed[Channel][Lane]) != 0xFF;
        }
      }
      if (!Open) {
        break;
      }
      if (Round >= EyeRoundLimit) {
        break; // every walk moves one step a round: this is far more than a 4-bit code needs
      }
      McRegWrite32(Host, CpgcStart::Offset, CpgcStart::ClearErrors);
      for (UINT8 Repetition = 0; Repetition < Repetitions; ++Repetition) {
        for (UINT8 Channel : PresentChannels(Host, Mask)) {
          const BOOLEAN NoWait = LaterChannel(Mask, Channel);
          for (UINT8 Lane = 0; Lane < Lanes; ++Lane) {
            INT32 Value = Sign * Walk.Position[Channel][Lane][0];
            if (Bits) {
              UINT32 Packed = 0;
              for (UINT8 Bit = 0; Bit < MrcBitsPerLane; ++Bit) {
                const UINT32 P = Walk.Position[Channel][Lane][Bit];
                // Each bit's code takes four bits of the packed word, bit 0 lowest. Positions stay
                // within 0..15, because a bit at its limit counts as failed and no longer moves
                // outward.
                Packed |= (MirroredSide(Id, Side) ? PerBitTop - P : P) << (4 * Bit);
              }
              Value = static_cast<INT32>(Packed);
            }
            // A voltage that moves the whole rank is written once per channel, with lane 0's
            // position.
            if (PerRank && Lane > 0) {
              break;
            }
            MrcShiftMarginParameter(Host, Id, Value, Repetition, FALSE, Channel,
                                    PerRank && IsDdr4(Host) ? static_cast<UINT8>(1U << Rank) : Rank,
                                    PerRank ? (IsDdr4(Host) ? 0 : MrcLaneBroadcast) : Lane, FALSE, NoWait,
                                    MrcRankSource::EngineFirst);
          }
        }
        CpgcRunPointTest(Host, Mask, CpgcTestKind::WriteRead, Bytes, Repetition == 0, CpgcPlainIoReset);
        // Errors of the repetitions add up, so once every bit has failed another run cannot change
        // the result.
        if (Repetition + 1 < Repetitions && AllBitsFailing(Host, Mask)) {
          break;
        }
      }

      for (UINT8 Channel : PresentChannels(Host, Mask)) {
        bool AllFailed = true;
        for (UINT8 Lane = 0; Lane < Lanes; ++Lane) {
          const UINT8 Errors = LaneErrorBits(Host, Channel, Lane);
          UINT8      &F = Walk.Failed[Channel][Lane], &S = Walk.Passed[Channel][Lane];
          for (UINT8 Bit = 0; Bit < MrcBitsPerLane; ++Bit) {
            const UINT8 Mask8 = static_cast<UINT8>(1U << Bit);
            if ((F & S & Mask8) != 0) {
              continue;
            }
            UINT32     &Stored   = PerBit.Value[Channel][Lane][Bit][Side];
            const UINT8 Position = Walk.Position[Channel][Lane][Bit];
            if ((Errors & Mask8) != 0) {
              F |= Mask8;
              // A failure at or inside the best known pass disproves it. The stored edge drops to
              // one step inside, and the passed flag is cleared so that the lower position must be
              // confirmed: a bit that fails at 5 stores 4 and is tested again there.
              if (Stored >= Position) {
                Stored = Position == 0 ? 0 : Position - 1U;
                S &= static_cast<UINT8>(~Mask8);
              }
            } else {
              S |= Mask8;
              // Starting from 5, a bit that passes at 5 and 6 and fails at 7 ends with 6 stored
              // and both flags set.
              Stored = Stored > Position ? Stored : Position;
            }
            // Nothing can be tried further out, so the limit counts as a failure and ends the
            // outward walk even if the test passed.
            if (Position >= Limit[Channel][Lane]) {
              F |= Mask8;
            }
            // There is nothing further in, so the walk ends here with an edge of 0 if the test
            // failed. This must follow the failure branch, which may just have cleared the flag.
            if (Position == 0) {
              S |= Mask8;
            }
          }
          AllFailed &= F == 0xFF;
          if (!Bits && !PerRank) {
            // One value per lane: its bits move together, inward once all have failed.
            const bool Inward = F == 0xFF;
            for (UINT8 Bit = 0; Bit < MrcBitsPerLane; ++Bit) {
              UINT8 &Position = Walk.Position[Channel][Lane][Bit];
              Position        = static_cast<UINT8>(Inward ? (Position == 0 ? 0 : Position - 1) : Position + 1);
            }
            continue;
          }
          if (Bits) {
            for (UINT8 Bit = 0; Bit < MrcBitsPerLane; ++Bit) {
              const UINT8 Mask8    = static_cast<UINT8>(1U << Bit);
              UINT8      &Position = Walk.Position[Channel][Lane][Bit];
              // Each bit walks alone: inward after a failure until it passes, outward until it
              // fails. A bit with both flags set stays where it is while the others finish.
              if ((F & Mask8) != 0 && (S & Mask8) == 0) {
                Position = static_cast<UINT8>(Position == 0 ? 0 : Position - 1);
              } else if ((F & Mask8) == 0) {
                Position = static_cast<UINT8>(Position + 1);
              }
            }
          }
        }
        if (PerRank) {
          for (UINT8 Lane = 0; Lane < Lanes; ++Lane) {
            for (UINT8 Bit = 0; Bit < MrcBitsPerLane; ++Bit) {
              UINT8 &Position = Walk.Position[Channel][Lane][Bit];
              // One voltage serves the rank, so all lanes go outward until every bit of the
              // channel has failed, and only then inward to find the missing passes.
              Position        = static_cast<UINT8>(AllFailed ? (Position == 0 ? 0 : Position - 1) : Position + 1);
            }
          }
        }
      }
    }

    for (UINT8 Channel : PresentChannels(Host, Mask)) {
      for (UINT8 Lane = 0; Lane < Lanes; ++Lane) {
        UINT32 Least = 0xFFFFFFFF;
        for (UINT8 Bit = 0; Bit < MrcBitsPerLane; ++Bit) {
          UINT32 &Value = PerBit.Value[Channel][Lane][Bit][Side];
          // Taken before mirroring, so the least value is a distance from the centre and not a
          // code.
          Least         = Value < Least ? Value : Least;
          if (Bits && MirroredSide(Id, Side)) {
            // Turns the distance into the code that was sent: an edge at position 12 becomes 3.
            // The cut at 15 keeps the unsigned subtraction from wrapping.
            Value = PerBitTop - (Value > PerBitTop ? PerBitTop : Value);
          }
        }
        if (!Bits) {
          LaneMargins.Value[Channel][Lane][Side] = 10 * Least;
        }
      }
    }
    // The lane parameter was leaned toward this side's edge, so it goes back to 0 before the other
    // side is set up, and also after the last one.
    if (Bits) {
      MrcShiftMarginParameter(Host, PairedParameter(Id), 0, 0, TRUE, 0, Rank, 0, FALSE, FALSE,
                              MrcRankSource::EngineLast);
    }
  }
  // Per-bit codes are put back to 8 for all ranks, the middle of their range, and other parameters
  // to offset 0 for the searched rank. The edges found are only returned in the tables and not
  // applied.
  return MrcShiftMarginParameter(Host, Id, Bits ? static_cast<INT32>(0x88888888) : 0, 0, TRUE, 0, Bits ? RankAll : Rank,
                                 0, FALSE, FALSE, MrcRankSource::EngineLast);
}

// Small pieces the optimisation files share: signed fields, clamping, rounded division and a walk over the present
// (channel, lane) pairs.
#pragma once

#include "../Include/McAccess.h"
#include "TrainingCommon.h"

/// The field's value as a two's-complement number of its width.
inline INT32 OptSignedField(Qz::Field Field, UINT32 Word) {
  const UINT32 Value = Field.Get(Word);
  const UINT32 Sign  = 1U << (Field.Width() - 1);
  return static_cast<INT32>(Value ^ Sign) - static_cast<INT32>(Sign);
}

inline INT32 OptClamp(INT32 Value, INT32 Low, INT32 High) {
  return Value < Low ? Low : (Value > High ? High : Value);
}

/// Division with halves rounded away from zero (0 for a zero divisor).
inline INT32 OptDivide(INT64 Numerator, INT64 Denominator) {
  return static_cast<INT32>(MrcDivideRound(Numerator, Denominator));
}

struct OptChannelLane {
  UINT8 Channel;
  UINT8 Lane;
};

/// The byte lanes of the populated channels of the mask, channel by channel.
class OptPresentLanes {
public:
  explicit OptPresentLanes(const MrcHostRecord &Host, UINT8 ChannelMask = 3) {
    for (UINT8 Channel : PresentChannels(Host, ChannelMask)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        mItems[mCount++] = {Channel, Lane};
      }
    }
  }
  const OptChannelLane *begin() const { return mItems; }
  const OptChannelLane *end() const { return mItems + mCount; }

private:
  OptChannelLane mItems[MrcChannelCount * MrcLaneCount] = {};
  UINT32         mCount                                 = 0;
};

// The shared pieces of the training steps.
#include "TrainingCommon.h"

#include "../Include/Registers/DdrIo.h"
#include "../Include/TestEngine.h"

// Rounds quotients, condenses a pass/fail sweep into its longest run, selects ranks on both
// channels and restores controller registers when a guard goes out of scope. Sweep results enter
// MrcPassRun one setting at a time, in order; the wrap-around join is worked out only when Best is
// asked, and Middle builds on Best. The lane guard restores from the sequencer's images, while the
// channel guard restores what it read from the registers at construction.
INT64 MrcDivideRound(INT64 Numerator, INT64 Denominator) {
  if (Denominator == 0) {
    return 0;
  }
  // With the divisor made positive, the numerator's sign alone picks the rounding direction: 7 /
  // -2 becomes -7 / 2, and (-14 - 2) / 4 gives -4.
  if (Denominator < 0) {
    Numerator   = -Numerator;
    Denominator = -Denominator;
  }
  // Division truncates toward zero; moving the doubled numerator one divisor further from zero first rounds halves
  // away from zero, for odd divisors too.
  return Numerator >= 0 ? (2 * Numerator + Denominator) / (2 * Denominator)
                        : (2 * Numerator - Denominator) / (2 * Denominator);
}

// --- MrcPassRun -------------------------------------------------------------------------------------------------

void MrcPassRun::Add(INT32 Setting, bool Passed) {
  if (mSettings == 0) {
    mLeadingOpen = Passed;
  }
  if (mLeadingOpen) {
    if (Passed) {
      if (mLeading.Length == 0) {
        mLeading.Start = Setting;
      }
      mLeading.Length++;
    } else {
      mLeadingOpen = false;
    }
  }
  mSettings++;
  if (!Passed) {
    mCurrent.Length = 0;
    return;
  }
  if (mCurrent.Length == 0) {
    mCurrent.Start = Setting;
  }
  mCurrent.Length++;
  if (mCurrent.Length > mKept.Length) {
    mKept = mCurrent;
  }
}

MrcPassRun::Run MrcPassRun::Best() const {
  Run        Kept     = mKept;
  const bool FullTurn = mPeriod > 0 && static_cast<INT64>(mSettings) * mStep >= mPeriod;
  // A run still open at the end of a full turn continues into the one that began at the first setting; when both
  // are the same run everything passed.
  if (FullTurn && mCurrent.Length != 0 && mLeading.Length != 0 && mCurrent.Start != mLeading.Start) {
    // With Step 16 and Period 128, passes at 0, 16, 96 and 112 join into a run of 4 from 96;
    // Middle then gives 96 + 3 * 16 / 2 = 120.
    const Run Joined = {mCurrent.Start, mCurrent.Length + mLeading.Length};
    if (Joined.Length > Kept.Length) {
      Kept = Joined;
    }
  }
  return Kept;
}

INT32 MrcPassRun::Middle() const {
  const Run Kept   = Best();
  INT32     Middle = Kept.Start + static_cast<INT32>(Kept.Length == 0 ? 0 : Kept.Length - 1) * mStep / 2;
  if (mPeriod > 0) {
    Middle %= mPeriod;
    // The remainder takes the sign of the dividend, so a sweep over negative settings needs
    // lifting back into the period.
    if (Middle < 0) {
      Middle += mPeriod;
    }
  }
  return Middle;
}

// --- Rank selection ---------------------------------------------------------------------------------------------

UINT8 MrcSelectRankOnChannels(MrcHostRecord &Host, UINT8 RankMask) {
  UINT8 Mask = 0;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    Mask |= CpgcSelectRanks(Host, Channel, RankMask);
  }
  return Mask;
}

// --- Guards -----------------------------------------------------------------------------------------------------

namespace {

MrcChannelRegisterImage &Image(MrcHostRecord &Host, UINT8 Channel) {
  return Target(Host.Sequencer)->Channels[Channel];
}

} // namespace

MrcLaneModeGuard::~MrcLaneModeGuard() {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (((mChannelMask >> Channel) & 1) == 0 || !MrcChannelPresent(mHost, Channel)) {
      continue;
    }
    // Writing with no extra bits leaves exactly the image in the register, because Set70 and Set80
    // only OR bits on top and never change the image itself.
    Set70(Channel, 0);
    Set80(Channel, 0);
  }
}

VOID MrcLaneModeGuard::Set80(UINT8 Channel, UINT32 Bits) {
  McRegWrite32(mHost, LaneUpdate::For(Channel, McAllLanes), Image(mHost, Channel).LaneBroadcast80 | Bits);
}

VOID MrcLaneModeGuard::Set70(UINT8 Channel, UINT32 Bits) {
  for (UINT8 Lane = 0; Lane < MrcLanes(mHost); ++Lane) {
    McRegWrite32(mHost, LaneControl70::For(Channel, Lane), Image(mHost, Channel).Lane70[Lane] | Bits);
  }
}

MrcChannelRegisterGuard::MrcChannelRegisterGuard(MrcHostRecord &Host, UINT32 Offset, UINT32 Stride, UINT32 Width)
    : mHost(Host), mOffset(Offset), mStride(Stride), mWidth(Width) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const UINT32 At = mOffset + mStride * Channel;
    mSaved[Channel] = mWidth == 8 ? McRegRead64(mHost, At) : McRegRead32(mHost, At);
  }
}

MrcChannelRegisterGuard::~MrcChannelRegisterGuard() {
  if (!mArmed) {
    return;
  }
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    // Both channels were read on entry, but only present ones are written back.
    if (!MrcChannelPresent(mHost, Channel)) {
      continue;
    }
    const UINT32 At = mOffset + mStride * Channel;
    if (mWidth == 8) {
      McRegWrite64(mHost, At, mSaved[Channel]);
    } else {
      McRegWrite32(mHost, At, static_cast<UINT32>(mSaved[Channel]));
    }
  }
}

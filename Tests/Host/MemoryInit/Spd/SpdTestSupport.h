// A host record with the services SPD processing uses, SPD images of the board files, and a stand-in for the
// capability step that SPD processing calls: the test sets the limits the capability registers would give.
#pragma once

#include <Host.h>

#include <vector>

#include "HostRecord.h"
#include "ServiceTable.h"
#include "Spd.h"

using SpdBytes = std::vector<UINT8>;

/// A field of a packed record, by value: gtest's macros take their arguments by reference.
template <class T>
T ValueOf(T Field) {
  return Field;
}

/// An image of Emulation/Boards/Spd, widened to the 512 bytes of the input record.
SpdBytes BoardSpd(const char *Name);

/// Rewrites the CRC-16 of the bytes the image's layout covers, as a module's programmer would.
void FixSpdChecksums(SpdBytes &Image);

/// What the capability step hands to SPD processing.
struct CapabilityLimits {
  UINT32            MinTckFs         = 625000; // 3200 MT/s
  MrcReferenceClock Reference        = MrcReferenceClock::Ref133Mhz;
  UINT8             Ref100MhzAllowed = 0;
};
extern CapabilityLimits gCapabilityLimits;

class SpdHost {
public:
  SpdHost();
  ~SpdHost();
  SpdHost(const SpdHost &)            = delete;
  SpdHost &operator=(const SpdHost &) = delete;

  MrcHostRecord &operator*() { return *mHost; }
  MrcHostRecord *operator->() { return mHost; }

  /// Fills a slot with an image; the slot is looked at with the given input state.
  void Fit(UINT32 Channel, UINT32 Dimm, const SpdBytes &Image, MrcRecordState State = MrcRecordState::Enabled);
  /// Marks every slot as not fitted.
  void EmptyAll();
  /// Clears the output region, as the sequencer does before each attempt.
  void ClearOutputs();

  MrcTimingSet Timings(UINT32 Profile) const { return mHost->Output.Channels[0].Timings[Profile]; }

private:
  MrcHostRecord   *mHost;
  MrcServiceTable *mTable;
};

/// A slot state the step does not look at.
inline constexpr MrcRecordState NotFitted = static_cast<MrcRecordState>(4);

/// Status codes the step may end with.
bool IsSpdOutcome(MrcStatus Status);

/// Checks that a successful run left a usable description; adds a failure otherwise.
void ExpectConsistentSuccess(MrcHostRecord &Host);

// The DMI link between the processor (DMIBAR) and the PCH (its DMI private registers): retraining to the speed
// that both sides' targets and the PCH's capability allow, equalisation, the lanes' coefficients, and the virtual
// channels, whose negotiation ends once both sides hold the same channel id and traffic-class map. What the link
// does not model stays plain storage in the host bridge's and the PCH's register blocks.
//
// Settings: dmi.pch-speed (the PCH's supported speed, 1 to 3), dmi.full-swing, dmi.fault (training-stuck: a
// retrain never ends).
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Emulation/Board/Board.h"
#include "Emulation/Board/RegisterStore.h"

namespace Emulation::Silicon {

class HostBridge;
class PchChipset;

class DmiLink final : public Device {
public:
  explicit DmiLink(const Wiring &Wires);
  ~DmiLink() override;

  void Reset(ResetKind Kind) override;
  void Describe(Report &Out) const override;

  unsigned Speed() const { return mSpeed; }
  bool     Equalised() const { return mEqualised; }
  U32      LaneCoefficients(unsigned Lane) const { return mLatched[Lane % 4]; }
  /// What the firmware wrote through MSR 0x791, the PHY's register access of the DMI and graphics PHYs.
  const std::vector<U64> &PhyMsrWrites() const { return mMsrWrites; }

  class AgentSide;
  class PchSide;
  class PhyMsr;

private:
  friend class AgentSide;
  friend class PchSide;

  bool           Training() const;
  bool           VcPending(U32 AgentControl, U32 PchControl) const;
  RegisterStore &Agent();
  RegisterStore &Pch();
  void           Retrain();

  Clock                     &mTime;
  HostBridge                *mHost;
  PchChipset                *mPch;
  std::unique_ptr<AgentSide> mAgent;
  std::unique_ptr<AgentSide> mControl;
  std::unique_ptr<PchSide>   mPchSide;
  std::unique_ptr<PhyMsr>    mMsr;
  std::vector<U64>           mMsrWrites;
  unsigned                   mPchSpeed;
  U8                         mFullSwing;
  bool                       mStuck;
  unsigned                   mSpeed       = 1;
  Nanoseconds                mTrainedAt   = 0;
  bool                       mEqRequested = false, mEqualised = false, mFullSwingNext = false;
  std::array<U32, 4>         mLatched{};
};

} // namespace Emulation::Silicon

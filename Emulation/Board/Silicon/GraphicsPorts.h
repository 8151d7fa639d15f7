// The processor's PCI Express graphics ports (0:1.0, 0:1.1, 0:1.2) with their links and their PHY: link
// training to a speed and width in virtual time, Gen3 equalisation and the lanes' transmitter coefficients, the
// lanes' receiver margining, the PHY window device (0:7.0) with one error counter per port, and the slot-reset pad.
//
// Every lane has a hidden margin for each transmitter preset that the card may use: the deeper the margining step
// that the firmware programs past that margin, the faster the port's error counter runs. The best preset of each
// lane is drawn from the board's seed ("peg.lane-optima" fixes them: a preset per lane number, 15 for a lane that
// does equally well with every preset). The counter runs only while the window device decodes, so a search that
// never opens it, or that margins nothing, sees a counter that stands still.
//
// Settings: peg.strap (bifurcation: 0 x8x4x4, 2 x8x8, 1 and 3 x16), peg.lane-reversal, peg.device-id,
// peg.full-swing, peg.slot-reset (the pad's private port and register) and peg.slot-reset-level (asserted level),
// peg.fault (stuck: port 0 trains only after its link was disabled once; drops: the link falls to Gen2 the first
// time a lane is margined past its edge, and comes back only after a slot reset; dead: port 0's link never trains
// although its card is there). The cards come from the PCI tree
// (slot.peg0 .. slot.peg2).
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Emulation/Board/Board.h"
#include "Emulation/Board/RegisterStore.h"

namespace Emulation::Silicon {

class HostBridge;
class PciTree;
class PchChipset;

class GraphicsPorts final : public Device {
public:
  static constexpr unsigned Ports = 3, Lanes = 16;

  explicit GraphicsPorts(const Wiring &Wires);
  ~GraphicsPorts() override;

  void Reset(ResetKind Kind) override;
  void Describe(Report &Out) const override;

  /// The trained link of a port: speed 0 and width 0 while it is down.
  unsigned             Speed(unsigned Port);
  unsigned             Width(unsigned Port);
  const RegisterStore &PortConfig(unsigned Port) const;
  /// The card's transmitter preset of a PHY lane (the endpoint field the firmware programmed for the link lane it
  /// carries), and the hidden best one (15: every preset does equally well).
  unsigned LanePreset(unsigned Lane) const;
  unsigned LaneOptimum(unsigned Lane) const { return mOptimum[Lane]; }
  /// The last coefficient word that a link lane latched through the equalisation access register; 0 if none.
  U32      LaneCoefficients(unsigned Lane) const { return mLatched[Lane]; }
  unsigned SlotResetPulses() const { return mPulses; }
  /// Whether every lane's receiver offset codes are the ones it started the boot with.
  bool CodesAsAtReset() const { return mCodes == mCodesAtReset; }
  /// MCHBAR + 0x5DA8, where the firmware tells the processor that every graphics port is gone (bit 3).
  U32  PortsGone() const { return mPortsGone.Get32(0); }
  bool WindowEverOpened() const { return mWindowOpened; }

  class PortSpace;
  class WindowConfig;
  class WindowRegisters;
  class SlotResetPad;

private:
  friend class PortSpace;
  friend class WindowConfig;
  friend class WindowRegisters;
  friend class SlotResetPad;

  struct PortState {
    bool     WasUp        = false;
    U64      TrainedAt    = 0; ///< Virtual time at which training ends.
    bool     Gen3Reached  = false;
    bool     Stuck        = false;
    bool     DisabledOnce = false;
    bool     Degraded     = false;
    unsigned LastSpeed = 0, LastWidth = 0;
  };

  bool     Answers(unsigned Port) const;
  bool     CardPresent(unsigned Port) const;
  bool     LinkWanted(unsigned Port);
  void     Update(unsigned Port);
  void     UpdateAll();
  bool     Training(unsigned Port) const;
  unsigned TrainedSpeed(unsigned Port) const;
  unsigned TrainedWidth(unsigned Port) const;
  unsigned PortLanes(unsigned Port) const;
  unsigned FirstLane(unsigned Port) const;
  /// The link lane (the numbering of the lane equalisation registers and of the ports' lane ranges) that a PHY
  /// lane (the numbering of the margining, bundle and lane-control registers) carries: reversed when the lanes are.
  unsigned LinkLane(unsigned Lane) const;
  int      PortOfLane(unsigned Lane) const;
  bool     WindowDecodes() const;
  bool     DeviceEnabled() const;
  void     PlaceWindow();
  bool     PadAsserted() const;
  int      MarginDepth(unsigned Lane) const;
  void     CheckDrop();
  /// Counts the errors up to now; a change of the margining state starts the next error from a whole count.
  void   Accumulate(bool StateChange = true);
  double ErrorRate(unsigned Port) const;
  int    Edge(unsigned Lane, unsigned Preset) const;
  bool   CodesInEye(unsigned Lane) const;
  void   StartTraining(unsigned Port, Nanoseconds Span);

  Bus                                          &mBus;
  Clock                                        &mTime;
  HostBridge                                   *mHost;
  PciTree                                      *mTree;
  PchChipset                                   *mPch;
  std::array<std::unique_ptr<PortSpace>, Ports> mSpaces;
  std::array<RegisterStore, Ports> mConfig{RegisterStore(0x1000), RegisterStore(0x1000), RegisterStore(0x1000)};
  std::array<PortState, Ports>     mState{};
  std::unique_ptr<WindowConfig>    mWindowConfigBlock;
  std::unique_ptr<WindowRegisters> mWindowBlock;
  std::unique_ptr<SlotResetPad>    mPadBlock;
  RegisterStore                    mWindowConfig{0x1000};
  RegisterStore                    mWindowRegs{0x40};
  RegisterStore                    mPortsGone{4};
  ClaimId                          mWindowClaim = 0;
  std::array<double, Ports>        mErrors{};
  Nanoseconds                      mLastAccumulate = 0;
  bool                             mWindowOpened   = false;

  // Lanes
  std::array<unsigned, Lanes>                 mOptimum{};
  std::array<int, Lanes>                      mBaseEdge{};
  std::array<std::array<unsigned, 10>, Lanes> mRank{};
  std::array<std::array<U16, 2>, Lanes>       mCodesAtReset{}, mCodes{};
  std::array<int, Lanes>                      mEye{};
  std::array<U32, Lanes>                      mLatched{};
  bool                                        mFullSwingNext = false;

  // Settings
  U8       mStrap;
  bool     mReversal;
  U16      mDeviceId;
  U8       mFullSwing;
  U8       mPadPort     = 0;
  U32      mPadOffset   = 0;
  unsigned mPadAsserted = 1;
  bool     mFaultStuck = false, mFaultDrops = false, mFaultDead = false;
  bool     mDropped        = false;
  unsigned mPulses         = 0;
  bool     mPadWasAsserted = false;
};

} // namespace Emulation::Silicon

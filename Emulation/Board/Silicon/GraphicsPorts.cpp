// The graphics ports, their links, the PHY's margining and the PHY window device.
#include "Emulation/Board/Silicon/GraphicsPorts.h"

#include <algorithm>
#include <cmath>

#include "Emulation/Board/Silicon/HostBridge.h"
#include "Emulation/Board/Silicon/PchChipset.h"
#include "Emulation/Board/Silicon/PciTree.h"

namespace Emulation::Silicon {

namespace {

// Root-port registers (the PCI Express capability sits at 0xA0).
constexpr U32      LinkCapabilities = 0xAC, LinkControl = 0xB0, LinkStatus = 0xB2, SlotStatus = 0xBA;
constexpr U32      LinkControl2 = 0xD0, LinkStatus2 = 0xD2, Vc0Status = 0x11A, LinkState = 0x214, AllowedWidths = 0x224;
// EqAccess, the strap, the margin steps and the lane registers are acted on only in port 0's
// space, which serves the lanes of all ports. Margin steps and lane access are 32 bytes apart per
// lane pair.
constexpr U32      PortStates = 0x464, EqAccess = 0x384, Strap = 0x504, BundleMargin = 0x900, LaneAccess = 0x914;
// LaneControl has one register per lane, 16 bytes apart; LaneEqControl belongs to each port and
// packs two lanes into a dword.
constexpr U32      LaneControl = 0xA00, LaneSelect = 0xD0C, LinkControl3 = 0xD98, LaneEqControl = 0xDA0;
constexpr unsigned DisableBit = 4, RetrainBit = 5, TrainingBit = 11, PresenceBit = 6, MarginEnableBit = 10;

// Host bridge.
constexpr U32      DeviceEnable    = 0x54;
constexpr unsigned WindowDeviceBit = 14;

// The window device.
constexpr U32 WindowCommand = 0x04, WindowBar = 0x10;
constexpr U32 WindowSize = 0x1000, GroupSize = 16, CounterOffset = 12;

constexpr Nanoseconds LinkUpTime = 100 * Microsecond, RetrainTime = 20 * Microsecond;
// An optimum of 15 marks a lane whose margin is the same with any preset; Edge() and Describe()
// treat it apart.
constexpr unsigned    FlatLane = 15;

// The bits run against the port numbers: port 0 is bit 3, port 2 is bit 1.
unsigned DeviceEnableBit(unsigned Port) {
  return 3 - Port;
}

// Sign and magnitude, with bit 11 set for positive. 0x8A5 has fields 1, 2 and 5, so 80 + 80 + 75 =
// 235; 0x0A5 is -235.
int CodeValue(U16 Code) {
  const int Magnitude = 80 * static_cast<int>(Bits(Code, 10, 7)) + 40 * static_cast<int>(Bits(Code, 6, 4)) +
                        15 * static_cast<int>(Bits(Code, 3, 0));
  return IsSet(Code, 11) ? Magnitude : -Magnitude;
}

} // namespace

/// One port's configuration space; also the bridge that the PCI tree routes through.
class GraphicsPorts::PortSpace final : public RegisterBlock, public PciTree::Port {
public:
  PortSpace(GraphicsPorts &Owner, unsigned Index) : mOwner(Owner), mIndex(Index) {}

  U64 Read(U32 Offset, unsigned Size) override {
    // Links change state only when something looks, so the state must catch up with the pad, the
    // cards and the device enables before it is reported.
    mOwner.UpdateAll();
    if (!mOwner.Answers(mIndex)) {
      return AllOnes(Size);
    }
    // Puts the computed status into the store; the fetch below must come after it.
    Refresh();
    RegisterStore &Config = mOwner.mConfig[mIndex];
    U64            Value  = Config.Get(Offset, Size);
    // Consumes the flag set by a write with bit 25. The default 63 fills bits 11:6, which reads as
    // 0xFC0 there; the stored word is unchanged.
    if (mIndex == 0 && Touches(Offset, Size, EqAccess) && mOwner.mFullSwingNext && Offset == EqAccess) {
      Value                 = WithBits(Value, 11, 6, mOwner.mFullSwing);
      mOwner.mFullSwingNext = false;
    }
    return Value;
  }

  // The order matters: errors are settled under the old settings, then bytes are stored, then
  // command bits act, and last the links follow the new configuration.
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    mOwner.UpdateAll();
    if (!mOwner.Answers(mIndex)) {
      return;
    }
    // Must precede the store, or the time already passed would be charged at the new margin's
    // error rate.
    mOwner.Accumulate();
    RegisterStore &Config  = mOwner.mConfig[mIndex];
    // The strap and lane reversal share dwords with writable bits, so they are saved here and put
    // back after the byte loop.
    const U32      Keep504 = Config.Get32(Strap), Keep0D0C = Config.Get32(LaneSelect);
    // Filtering by byte lets a dword write at 0xB0 update link control while link status at 0xB2
    // stays as it was. The ids, revision and class code are read-only too.
    for (unsigned Byte = 0; Byte < Size; Byte++) {
      const U32 At = Offset + Byte;
      if (At < 0x04 || (At >= 0x08 && At < 0x0C) || (At >= LinkStatus && At < LinkStatus + 2) ||
          (At >= SlotStatus && At < SlotStatus + 2) || (At >= LinkStatus2 && At < LinkStatus2 + 2) ||
          (At >= Vc0Status && At < Vc0Status + 2) || (At >= LinkState && At < LinkState + 4) ||
          (mIndex == 0 && At >= PortStates && At < PortStates + 4)) {
        continue;
      }
      Config.Set8(At, Value >> 8 * Byte);
    }
    if (mIndex == 0) {
      Config.SetField(Strap, 17, 16, Bits(Keep504, 17, 16));
      Config.SetBit(LaneSelect, 20, IsSet(Keep0D0C, 20));
    }
    PortState &State = mOwner.mState[mIndex];
    if (Touches(Offset, Size, LinkControl)) {
      // Setting link disable ends the stuck fault. The link still comes up only once the bit is
      // cleared again, because LinkWanted() checks both.
      if (IsSet(Config.Get16(LinkControl), DisableBit)) {
        State.Stuck = false;
      }
      // The bit clears itself and does nothing on a link that is down. The new speed comes from
      // the target held in link control 2 when training ends.
      if (IsSet(Config.Get16(LinkControl), RetrainBit)) {
        Config.Set16(LinkControl, Config.Get16(LinkControl) & ~Bit(RetrainBit));
        if (State.WasUp) {
          mOwner.StartTraining(mIndex, RetrainTime);
        }
      }
    }
    // The equalisation request reads back as 0; completion is reported through Gen3Reached
    // instead.
    if (Touches(Offset, Size, LinkControl3)) {
      Config.ClearBit(LinkControl3, 0);
    }
    if (mIndex == 0 && Offset == EqAccess) {
      const U32 Word = static_cast<U32>(Value);
      if (IsSet(Word, 25)) {
        mOwner.mFullSwingNext = true;
      } else if (IsSet(Word, 18)) {
        mOwner.mLatched[Bits(Word, 22, 19)] = Word;
      }
    }
    // Only a write that starts at a pair's register counts: 0x914 is pair 0, 0x934 is pair 1, up
    // to pair 7.
    if (mIndex == 0 && Offset >= LaneAccess && Offset < LaneAccess + 8 * 32 && (Offset - LaneAccess) % 32 == 0) {
      LaneRegister(static_cast<U32>(Value), (Offset - LaneAccess) / 32);
    }
    // Checked after the store because this write may have deepened a margin step. mDropped limits
    // the fault to one drop per reset.
    if (mIndex == 0 && mOwner.mFaultDrops && !mOwner.mDropped) {
      mOwner.CheckDrop();
    }
    // Applies a changed disable bit at once, so the link goes down or starts training now.
    mOwner.UpdateAll();
  }

  U32  HeaderDword(U32 Offset) const override { return mOwner.mConfig[mIndex].Get32(Offset); }
  bool Forwards() const override {
    const PortState &State = mOwner.mState[mIndex];
    // Config cycles pass downstream only over a trained link; during a retrain the card is out of
    // reach.
    return mOwner.Answers(mIndex) && State.WasUp && !mOwner.Training(mIndex);
  }

private:
  void Refresh() {
    RegisterStore &Config = mOwner.mConfig[mIndex];
    PortState     &State  = mOwner.mState[mIndex];
    // Training() implies WasUp, so a link is in one of three states: down, busy or up.
    const bool     Up     = State.WasUp && !mOwner.Training(mIndex);
    const bool     Busy   = mOwner.Training(mIndex);
    if (Up) {
      // Kept so that the speed field can still show the last speed during a retrain. Gen3Reached
      // then holds until the link goes down.
      State.LastSpeed = mOwner.TrainedSpeed(mIndex);
      State.LastWidth = mOwner.TrainedWidth(mIndex);
      if (State.LastSpeed >= 3) {
        State.Gen3Reached = true;
      }
    }
    // A trained Gen3 x16 link reads 0x103. While it retrains the width drops to 0 and bit 11 is
    // set, giving 0x803; a link that is down reads speed 1.
    const unsigned Speed = State.WasUp ? std::max(State.LastSpeed, 1U) : 1;
    const unsigned Width = Up ? State.LastWidth : 0;
    Config.Set16(LinkStatus, static_cast<U16>(Speed | Width << 4 | (Busy ? Bit(TrainingBit) : 0)));
    Config.Set16(Vc0Status, Up ? 0 : 2);
    Config.Set16(LinkStatus2, State.Gen3Reached ? 2 : 0);
    Config.SetField(LinkState, 19, 16, Up ? 7 : 0);
    Config.Set16(SlotStatus, mOwner.CardPresent(mIndex) ? Bit(PresenceBit) : 0);
    if (mIndex == 0) {
      U32 States = 0;
      for (unsigned Port = 0; Port < Ports; Port++) {
        const bool Disabled = IsSet(mOwner.mConfig[Port].Get16(LinkControl), DisableBit);
        // One byte per port: 0x11 when its link is not disabled, else 0. Disabling port 1 clears
        // bits 15:8.
        States |= (Disabled ? 0U : 0x11U) << 8 * Port;
      }
      Config.Set32(PortStates, States);
    }
  }

  /// The receiver register access of a lane pair: bit 28 writes a register, bit 27 reads one into bits 14:1.
  void LaneRegister(U32 Word, unsigned Bundle) {
    // Bit 20 picks the odd lane of the pair: pair 3 with bit 20 set is lane 7.
    const unsigned Lane     = 2 * Bundle + (IsSet(Word, 20) ? 1 : 0);
    const unsigned Register = Bits(Word, 26, 21);
    // Only registers 49 and 50 are modelled, as the lane's codes 0 and 1; access to others leaves
    // just the stored word.
    if (Register != 49 && Register != 50) {
      return;
    }
    U16 &Code = mOwner.mCodes[Lane][Register - 49];
    if (IsSet(Word, 28)) {
      Code = static_cast<U16>(Bits(Word, 12, 1));
    } else if (IsSet(Word, 27)) {
      // The result is left in the access register, where the next configuration read finds it. If
      // bits 28 and 27 are both set, only the write is done.
      mOwner.mConfig[0].Set32(LaneAccess + 32 * Bundle, static_cast<U32>(WithBits(Word, 14, 1, Code)));
    }
  }

  GraphicsPorts &mOwner;
  unsigned       mIndex;
};

/// The PHY window device's configuration space (0:7.0), visible while the host bridge enables it.
class GraphicsPorts::WindowConfig final : public RegisterBlock {
public:
  explicit WindowConfig(GraphicsPorts &Owner) : mOwner(Owner) {}
  U64 Read(U32 Offset, unsigned Size) override {
    return mOwner.DeviceEnabled() ? mOwner.mWindowConfig.Get(Offset, Size) : AllOnes(Size);
  }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    if (!mOwner.DeviceEnabled()) {
      return;
    }
    // Counting depends on whether the window decodes, so the errors so far are settled before this
    // write can open, move or close it.
    mOwner.Accumulate();
    for (unsigned Byte = 0; Byte < Size; Byte++) {
      if (Offset + Byte >= 0x04) {
        mOwner.mWindowConfig.Set8(Offset + Byte, Value >> 8 * Byte);
      }
    }
    // The low 12 bits stay 0, so software that sizes the BAR by writing all ones reads 0xFFFFF000,
    // a 4 KiB window.
    mOwner.mWindowConfig.Set32(WindowBar, mOwner.mWindowConfig.Get32(WindowBar) & ~(WindowSize - 1));
    mOwner.PlaceWindow();
  }

private:
  GraphicsPorts &mOwner;
};

/// The window's registers: four groups of 16 bytes, the last dword of each a port's error counter.
class GraphicsPorts::WindowRegisters final : public RegisterBlock {
public:
  explicit WindowRegisters(GraphicsPorts &Owner) : mOwner(Owner) {}
  U64 Read(U32 Offset, unsigned Size) override {
    // Passing false keeps the counters' fractions, so frequent polling doesn't lose errors to
    // rounding.
    mOwner.Accumulate(false);
    // Counters answer dword accesses at 0x0C, 0x1C, 0x2C and 0x3C; a group without a port reads 0.
    if (Offset < 4 * GroupSize && Offset % GroupSize == CounterOffset && Size == 4) {
      const unsigned Group = Offset / GroupSize;
      return Group < Ports ? static_cast<U32>(static_cast<U64>(mOwner.mErrors[Group])) : 0;
    }
    return Offset + Size <= mOwner.mWindowRegs.Size() ? mOwner.mWindowRegs.Get(Offset, Size) : 0;
  }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    // Also moves the time stamp to now, so a counter written below counts on from its new value.
    mOwner.Accumulate();
    if (Offset < 4 * GroupSize && Offset % GroupSize == CounterOffset && Size == 4) {
      const unsigned Group = Offset / GroupSize;
      if (Group < Ports) {
        mOwner.mErrors[Group] = static_cast<double>(static_cast<U32>(Value));
      }
      return;
    }
    if (Offset + Size <= mOwner.mWindowRegs.Size()) {
      mOwner.mWindowRegs.Set(Offset, Size, Value);
    }
  }

private:
  GraphicsPorts &mOwner;
};

/// The slot-reset pad's configuration register: bit 0 drives the pad. Asserting it takes the cards' links down;
/// releasing it lets them train again.
class GraphicsPorts::SlotResetPad final : public RegisterBlock {
public:
  explicit SlotResetPad(GraphicsPorts &Owner) : mOwner(Owner) {}
  // The pad's state lives in the PCH's register store, where PadAsserted() reads it too.
  U64  Read(U32 Offset, unsigned Size) override { return Store().Get(mOwner.mPadOffset + Offset, Size); }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    mOwner.Accumulate();
    Store().Set(mOwner.mPadOffset + Offset, Size, Value);
    const bool Asserted = mOwner.PadAsserted();
    // A pulse is counted on the releasing edge. It lifts the Gen2 limit of a dropped link, but
    // leaves mDropped set, so the drop fault does not strike again before Reset().
    if (mOwner.mPadWasAsserted && !Asserted) {
      mOwner.mPulses++;
      for (PortState &State : mOwner.mState) {
        State.Degraded = false;
      }
    }
    mOwner.mPadWasAsserted = Asserted;
    // LinkWanted() looks at the pad, so this takes the links down on assertion and starts their
    // training on release.
    mOwner.UpdateAll();
  }

private:
  RegisterStore &Store() { return mOwner.mPch->Port(mOwner.mPadPort); }
  GraphicsPorts &mOwner;
};

GraphicsPorts::GraphicsPorts(const Wiring &Wires)
    : mBus(Wires.Lines), mTime(Wires.Time), mHost(Wires.Parts.Find<HostBridge>()), mTree(Wires.Parts.Find<PciTree>()),
      mPch(Wires.Parts.Find<PchChipset>()) {
  const Description &Settings = Wires.Settings;
  mStrap                      = static_cast<U8>(Settings.Number("peg.strap", 3, 3));
  mReversal                   = Settings.Flag("peg.lane-reversal");
  mDeviceId                   = static_cast<U16>(Settings.Number("peg.device-id", 0x1901, 0xFFFF));
  mFullSwing                  = static_cast<U8>(Settings.Number("peg.full-swing", 63, 63));
  const auto Pad              = Settings.Numbers("peg.slot-reset");
  // The pad exists only when the setting has exactly two numbers, port and offset; the offset is
  // rounded down to a dword.
  if (Pad.size() == 2) {
    mPadPort   = static_cast<U8>(Pad[0]);
    mPadOffset = static_cast<U32>(Pad[1]) & ~3U;
  }
  mPadAsserted         = static_cast<unsigned>(Settings.Number("peg.slot-reset-level", 1, 1));
  const unsigned Fault = Settings.Choice("peg.fault", {"none", "stuck", "drops", "dead"});
  mFaultStuck          = Fault == 1;
  mFaultDrops          = Fault == 2;
  mFaultDead           = Fault == 3;

  // The lanes' hidden margins: a base edge per lane and a ranking of the presets, the best first.
  auto               Random  = Settings.Random("graphics lanes");
  const auto         Optima  = Settings.Numbers("peg.lane-optima");
  constexpr unsigned Tried[] = {7, 8, 3, 5};
  for (unsigned Lane = 0; Lane < Lanes; Lane++) {
    // Lanes without a configured optimum draw one from the four tried presets. A configured lane
    // skips that draw, which shifts the later random values.
    mOptimum[Lane]  = Lane < Optima.size() ? static_cast<unsigned>(Optima[Lane]) : Tried[Random() % 4];
    // Base edges fall between 0x90 and 0x11F.
    mBaseEdge[Lane] = 0x90 + static_cast<int>(Random() % 0x90);
    std::array<unsigned, 10> Order{};
    for (unsigned Preset = 0; Preset < 10; Preset++) {
      Order[Preset] = Preset;
    }
    // Shuffles the ten presets; the ranks below follow this order.
    for (unsigned Index = 9; Index > 0; Index--) {
      std::swap(Order[Index], Order[Random() % (Index + 1)]);
    }
    unsigned Rank = 1;
    for (unsigned Preset : Order) {
      // The optimum gets rank 0 and the others 1 to 9 in shuffled order. Each rank costs margin in
      // Edge().
      mRank[Lane][Preset] = Preset == mOptimum[Lane] ? 0 : Rank++;
    }
    for (auto &Code : mCodesAtReset[Lane]) {
      // Codes start positive, with values from 80 to 660 in CodeValue() units. Reset() restores
      // them, and CodesInEye() measures from them.
      Code = static_cast<U16>(Bit(11) | (1 + Random() % 4) << 7 | (Random() % 5) << 4 | Random() % 13);
    }
    // How far a code may stray from its reset value, 100 to 299 in the same units.
    mEye[Lane] = 100 + static_cast<int>(Random() % 200);
  }

  if (mHost) {
    for (unsigned Port = 0; Port < Ports; Port++) {
      if (PortLanes(Port) != 0) {
        mHost->FuseDevices(static_cast<U32>(Bit(DeviceEnableBit(Port))));
      }
    }
  }
  for (unsigned Port = 0; Port < Ports; Port++) {
    // Ports that the strap leaves without lanes are claimed as well; their space reads all ones
    // because Answers() is false.
    mSpaces[Port] = std::make_unique<PortSpace>(*this, Port);
    mBus.ClaimPciFunction(Format("graphics port %u", Port), PciFunction{0, 1, static_cast<U8>(Port)}, *mSpaces[Port]);
    if (mTree) {
      mTree->Attach(Format("peg%u", Port), *mSpaces[Port]);
    }
  }
  mWindowConfigBlock = std::make_unique<WindowConfig>(*this);
  mWindowBlock       = std::make_unique<WindowRegisters>(*this);
  mBus.ClaimPciFunction("PHY window device", PciFunction{0, 7, 0}, *mWindowConfigBlock);
  mWindowClaim = mBus.ClaimMmio("PHY window", 0, WindowSize, *mWindowBlock);
  // The window has no address until software programs its BAR, so the claim stays off until
  // PlaceWindow() enables it.
  mBus.Enable(mWindowClaim, false);
  if (mHost) {
    const ClaimId Gone = mBus.ClaimMmio("graphics ports gone", HostBridge::MchBarAtPowerOn + 0x5DA8, 4, mPortsGone);
    mHost->FollowMchBar(Gone, 0x5DA8);
  }
  // Port 0 doubles as the mark for no pad, as in PadAsserted().
  if (mPadPort != 0 && mPch) {
    mPadBlock = std::make_unique<SlotResetPad>(*this);
    mBus.ClaimMmio("slot-reset pad", Bus::PrivateBase + (U64{mPadPort} << 16) + mPadOffset, 4, *mPadBlock);
  }
}

// Defaulted here, where the nested classes are complete and can be deleted.
GraphicsPorts::~GraphicsPorts() = default;

// Restores registers, link states and codes, but keeps the lanes' optima, ranks, edges and eyes
// from the constructor, so the same board shows the same margins after each reset.
void GraphicsPorts::Reset(ResetKind) {
  for (unsigned Port = 0; Port < Ports; Port++) {
    RegisterStore &Config = mConfig[Port];
    Config.Clear();
    Config.Set16(0x00, 0x8086);
    // Ports get consecutive device ids: 0x1901 by default for port 0, 0x1902 for port 1.
    Config.Set16(0x02, static_cast<U16>(mDeviceId + Port));
    Config.Set16(0x0A, 0x0604);
    // Header type 1 is a bridge; bit 7 on function 0 tells software to probe the other functions.
    Config.Set8(0x0E, Port == 0 ? 0x81 : 0x01);
    Config.Set8(0x34, 0xA0);
    Config.Set8(0xA0, 0x10);
    // Gen3 as the top speed, with the width above it: 16 lanes give 0x103.
    Config.Set32(LinkCapabilities, 3 | PortLanes(Port) << 4);
    Config.Set16(LinkControl2, 3);
    // Bit n allows a width of 2^n, so 0x1F permits x1 to x16.
    Config.Set32(AllowedWidths, 0x1F);
    mState[Port]       = PortState{};
    mState[Port].Stuck = mFaultStuck && Port == 0;
  }
  mConfig[0].SetField(Strap, 17, 16, mStrap);
  mConfig[0].SetBit(LaneSelect, 20, mReversal);
  mWindowConfig.Clear();
  mWindowConfig.Set32(0, 0x19118086);
  mWindowRegs.Clear();
  mPortsGone.Clear();
  mBus.Enable(mWindowClaim, false);
  mErrors         = {};
  mLastAccumulate = mTime.Now();
  mWindowOpened   = false;
  mCodes          = mCodesAtReset;
  mLatched        = {};
  mFullSwingNext  = false;
  mDropped        = false;
  mPulses         = 0;
  mPadWasAsserted = false;
}

// Without a host bridge the window device is hidden, whereas Answers() lets the ports respond in
// that case.
bool GraphicsPorts::DeviceEnabled() const {
  return mHost && IsSet(mHost->Config().Get32(DeviceEnable), WindowDeviceBit);
}

void GraphicsPorts::PlaceWindow() {
  const U32  Base = mWindowConfig.Get32(WindowBar) & ~(WindowSize - 1);
  // Opening takes the device enable, memory decoding in the command register and a nonzero base.
  const bool On   = DeviceEnabled() && IsSet(mWindowConfig.Get16(WindowCommand), 1) && Base != 0;
  if (On) {
    mBus.Move(mWindowClaim, Base);
    mWindowOpened = true;
  }
  mBus.Enable(mWindowClaim, On);
}

bool GraphicsPorts::WindowDecodes() const {
  // The device enable is checked again because it lives in the host bridge and can change without
  // a call to PlaceWindow().
  return DeviceEnabled() && mBus.IsEnabled(mWindowClaim);
}

// The strap splits the lanes 8/4/4 for 0, 8/8/0 for 2 and 16/0/0 for the other values.
unsigned GraphicsPorts::PortLanes(unsigned Port) const {
  if (mStrap == 0) {
    return Port == 0 ? 8 : 4;
  }
  if (mStrap == 2) {
    return Port < 2 ? 8 : 0;
  }
  return Port == 0 ? 16 : 0;
}

// One table fits all splits, since port 1 starts at lane 8 whenever it has lanes. Port must be
// below 3.
unsigned GraphicsPorts::FirstLane(unsigned Port) const {
  constexpr unsigned First[] = {0, 8, 12};
  return First[Port];
}

// Mirroring twice gives the lane back, so the same call converts PHY lanes to link lanes and link
// lanes to PHY lanes.
unsigned GraphicsPorts::LinkLane(unsigned Lane) const {
  return mReversal ? Lanes - 1 - Lane : Lane;
}

// With strap 0, lane 13 belongs to port 2; with reversal it becomes link lane 2 of port 0. Returns
// -1 for a lane no port uses.
int GraphicsPorts::PortOfLane(unsigned Lane) const {
  const unsigned Link = LinkLane(Lane);
  for (unsigned Port = 0; Port < Ports; Port++) {
    if (PortLanes(Port) != 0 && Link >= FirstLane(Port) && Link < FirstLane(Port) + PortLanes(Port)) {
      return static_cast<int>(Port);
    }
  }
  return -1;
}

bool GraphicsPorts::Answers(unsigned Port) const {
  return PortLanes(Port) != 0 && (!mHost || IsSet(mHost->Config().Get32(DeviceEnable), DeviceEnableBit(Port)));
}

bool GraphicsPorts::CardPresent(unsigned Port) const {
  return mTree && mTree->SlotLink(Format("peg%u", Port)).has_value();
}

bool GraphicsPorts::PadAsserted() const {
  if (mPadPort == 0 || !mPch) {
    return false;
  }
  // mPadAsserted is the level that holds the cards in reset, so 0 describes an active-low pad.
  return (mPch->Port(mPadPort).Get32(mPadOffset) & 1) == mPadAsserted;
}

bool GraphicsPorts::LinkWanted(unsigned Port) {
  return Answers(Port) && CardPresent(Port) && !IsSet(mConfig[Port].Get16(LinkControl), DisableBit) && !PadAsserted() &&
         !mState[Port].Stuck && !(mFaultDead && Port == 0);
}

void GraphicsPorts::StartTraining(unsigned Port, Nanoseconds Span) {
  mState[Port].TrainedAt = mTime.Now() + Span;
}

// Nothing fires when training ends; the link counts as trained once the clock has reached the
// deadline.
bool GraphicsPorts::Training(unsigned Port) const {
  return mState[Port].WasUp && mTime.Now() < mState[Port].TrainedAt;
}

// Acts only on changes: a newly wanted link starts its first training, an unwanted one drops at
// once and forgets its speed, width and Gen3 state.
void GraphicsPorts::Update(unsigned Port) {
  PortState &State  = mState[Port];
  const bool Wanted = LinkWanted(Port);
  if (Wanted && !State.WasUp) {
    State.WasUp = true;
    StartTraining(Port, LinkUpTime);
  } else if (!Wanted && State.WasUp) {
    State.WasUp       = false;
    State.Gen3Reached = false;
    State.LastSpeed = State.LastWidth = 0;
  }
}

void GraphicsPorts::UpdateAll() {
  for (unsigned Port = 0; Port < Ports; Port++) {
    Update(Port);
  }
}

// Needs mTree. Callers ask only for links with WasUp set, which takes a present card and so a
// tree. A Gen2 card on a Gen3 port with target 3 gives 2.
unsigned GraphicsPorts::TrainedSpeed(unsigned Port) const {
  const RegisterStore &Config = mConfig[Port];
  const auto           Card   = mTree->SlotLink(Format("peg%u", Port));
  unsigned             Speed  = std::max(1U, Config.Field(LinkControl2, 3, 0));
  Speed = std::min({Speed, std::max(1U, Config.Field(LinkCapabilities, 3, 0)), Card ? unsigned{Card->Speed} : 1U});
  return mState[Port].Degraded ? std::min(Speed, 2U) : Speed;
}

unsigned GraphicsPorts::TrainedWidth(unsigned Port) const {
  const RegisterStore &Config  = mConfig[Port];
  const auto           Card    = mTree->SlotLink(Format("peg%u", Port));
  const unsigned       Allowed = Config.Field(AllowedWidths, 4, 0);
  const unsigned       Limit =
      std::min({Config.Field(LinkCapabilities, 9, 4), Card ? unsigned{Card->Width} : 0U, PortLanes(Port)});
  // Takes the widest allowed power of two within the limit, from x16 down. Allowed widths 0x0B
  // with a limit of 4 give x2, since x4 is not allowed; no match gives 0.
  for (unsigned Log = 5; Log-- > 0;) {
    if (IsSet(Allowed, Log) && (1U << Log) <= Limit) {
      return 1U << Log;
    }
  }
  return 0;
}

// Returns 0 while the link is down or training, after bringing the states up to date.
unsigned GraphicsPorts::Speed(unsigned Port) {
  UpdateAll();
  return mState[Port].WasUp && !Training(Port) ? TrainedSpeed(Port) : 0;
}

unsigned GraphicsPorts::Width(unsigned Port) {
  UpdateAll();
  return mState[Port].WasUp && !Training(Port) ? TrainedWidth(Port) : 0;
}

const RegisterStore &GraphicsPorts::PortConfig(unsigned Port) const {
  return mConfig[Port];
}

unsigned GraphicsPorts::LanePreset(unsigned Lane) const {
  const int Port = PortOfLane(Lane);
  if (Port < 0) {
    return 0;
  }
  // Presets are stored by the port's own lane order. With strap 0, lane 11 is lane 3 of port 1,
  // found in bits 27:24 of its register at 0xDA4.
  const unsigned Relative = LinkLane(Lane) - FirstLane(static_cast<unsigned>(Port));
  const U32      Register = mConfig[static_cast<unsigned>(Port)].Get32(LaneEqControl + 4 * (Relative / 2));
  return Relative % 2 == 0 ? Bits(Register, 11, 8) : Bits(Register, 27, 24);
}

int GraphicsPorts::Edge(unsigned Lane, unsigned Preset) const {
  if (mOptimum[Lane] == FlatLane) {
    return mBaseEdge[Lane];
  }
  // Each rank lowers the edge by 0x18: base 0xA0 at rank 3 gives 0x58. The preset field can hold
  // up to 15, so values above 9 use the rank of 9. An edge may go negative, and then any margin
  // depth causes errors.
  return mBaseEdge[Lane] - 0x18 * static_cast<int>(mRank[Lane][std::min(Preset, 9U)]);
}

// Both codes must stay within the lane's eye, measured from their reset values.
bool GraphicsPorts::CodesInEye(unsigned Lane) const {
  for (unsigned Which = 0; Which < 2; Which++) {
    if (std::abs(CodeValue(mCodes[Lane][Which]) - CodeValue(mCodesAtReset[Lane][Which])) > mEye[Lane]) {
      return false;
    }
  }
  return true;
}

/// The depth of the margining step programmed for a lane's bundle, or -1 with margining off on the lane.
int GraphicsPorts::MarginDepth(unsigned Lane) const {
  const RegisterStore &Config = mConfig[0];
  if (!Config.Test(LaneControl + 16 * Lane, MarginEnableBit)) {
    return -1;
  }
  const U32 Step = Config.Get32(BundleMargin + 32 * (Lane / 2));
  // Bit 28 extends the 8-bit depth to nine bits: a field of 0x20 with bit 28 set is 0x120.
  return static_cast<int>((IsSet(Step, 28) ? 0x100 : 0) + Bits(Step, 17, 10));
}

double GraphicsPorts::ErrorRate(unsigned Port) const {
  double Rate = 0;
  for (unsigned Lane = 0; Lane < Lanes; Lane++) {
    if (PortOfLane(Lane) != static_cast<int>(Port)) {
      continue;
    }
    const int Depth = MarginDepth(Lane);
    const int Edge  = this->Edge(Lane, LanePreset(Lane));
    if (Depth >= 0 && Depth >= Edge) {
      // The rate starts at 1 on the edge and grows with depth: depth 0x60 against edge 0x58 gives
      // 1 + 8 / 4 = 3.
      Rate += 1.0 + (Depth - Edge) / 4.0; // errors per microsecond
    }
    // Codes outside the eye cause errors even with margining off.
    if (!CodesInEye(Lane)) {
      Rate += 50.0;
    }
  }
  return Rate;
}

// Drops the link of the first lane margined to its edge or beyond. It retrains at Gen2 at most
// until a slot reset or Reset() clears Degraded.
void GraphicsPorts::CheckDrop() {
  for (unsigned Lane = 0; Lane < Lanes; Lane++) {
    const int Port  = PortOfLane(Lane);
    const int Depth = MarginDepth(Lane);
    if (Port >= 0 && Depth >= 0 && Depth >= Edge(Lane, LanePreset(Lane)) && mState[Port].WasUp) {
      mDropped              = true;
      mState[Port].Degraded = true;
      StartTraining(static_cast<unsigned>(Port), RetrainTime);
      return;
    }
  }
}

// Charges the time since the last call at the present error rate, so callers run it before they
// change anything ErrorRate() depends on.
void GraphicsPorts::Accumulate(bool StateChange) {
  const Nanoseconds Now = mTime.Now();
  if (WindowDecodes()) {
    const double Microseconds = static_cast<double>(Now - mLastAccumulate) / 1000.0;
    for (unsigned Port = 0; Port < Ports; Port++) {
      // Wraps at 2^32 like the 32-bit register that shows the count.
      mErrors[Port] = std::fmod(mErrors[Port] + ErrorRate(Port) * Microseconds, 4294967296.0);
      if (StateChange) {
        // A state change discards the fraction of an error left over from the old settings.
        mErrors[Port] = std::floor(mErrors[Port]);
      }
    }
  }
  // Moves on even when the window is closed, so that time is not charged once it opens.
  mLastAccumulate = Now;
}

void GraphicsPorts::Describe(Report &Out) const {
  for (unsigned Port = 0; Port < Ports; Port++) {
    if (PortLanes(Port) == 0 || !Answers(Port)) {
      if (PortLanes(Port) != 0) {
        Out.Add(Format("graphics port %u", Port), "powered down (device disabled)");
      }
      continue;
    }
    const PortState &State = mState[Port];
    const bool       Up    = State.WasUp && !Training(Port);
    const auto       Card  = mTree ? mTree->SlotLink(Format("peg%u", Port)) : std::nullopt;
    const U32        Id    = Card.has_value() ? Card.value().Identifier : 0;
    std::string      Presets, Optima;
    unsigned         Found = 0, Compared = 0;
    // Walks the port's link lanes in order, so the printed presets follow the link's numbering
    // even with reversal.
    for (unsigned Each = FirstLane(Port); Each < FirstLane(Port) + PortLanes(Port); Each++) {
      const unsigned Lane = LinkLane(Each); // the PHY lane that carries the port's link lane
      Presets += Format(" %u", LanePreset(Lane));
      Optima += mOptimum[Lane] == FlatLane ? " -" : Format(" %u", mOptimum[Lane]);
      // Only lanes within the trained width that have a best preset are scored; an x8 card on 16
      // lanes is judged on eight at most.
      if (mOptimum[Lane] != FlatLane && Up && Each - FirstLane(Port) < TrainedWidth(Port)) {
        Compared++;
        Found += LanePreset(Lane) == mOptimum[Lane] ? 1 : 0;
      }
    }
    if (!Up) {
      Out.Add(Format("graphics port %u", Port),
              Format("link down%s", Card ? Format(", card 0x%08X", Id).c_str() : ", no card"));
      continue;
    }
    Out.Add(Format("graphics port %u", Port),
            Format("Gen%u x%u, card 0x%08X; presets%s; best%s (%u of %u lanes on their best)", TrainedSpeed(Port),
                   TrainedWidth(Port), Id, Presets.c_str(), Optima.c_str(), Found, Compared));
  }
  Out.Add("graphics PHY", Format("window %s, %u slot resets", mWindowOpened ? "opened" : "never opened", mPulses));
}

} // namespace Emulation::Silicon

// The DMI link.
#include "Emulation/Board/Silicon/DmiLink.h"

#include <algorithm>

#include "Emulation/Board/Silicon/HostBridge.h"
#include "Emulation/Board/Silicon/PchChipset.h"

namespace Emulation::Silicon {

namespace {

// The system agent's side, offsets in DMIBAR.
constexpr U32 AgentVcControl[] = {0x14, 0x20, 0x38}, AgentVcStatus[] = {0x1A, 0x26, 0x3E};
constexpr U32 LinkControl = 0x88, LinkStatus = 0x8A, LinkControl2 = 0x98, LinkStatus2 = 0x9A, LinkState = 0x214;
constexpr U32 EqAccess = 0x384, LinkControl3 = 0xD98;
constexpr U32 LowWindow = 0x400, ControlWindowOffset = 0xD98;

// The PCH's side, offsets in its DMI private registers.
constexpr U8  DmiPort         = 0xEF;
// The window starts at 0x2000, so PchSide adds this to each bus offset to index the port's
// register store.
constexpr U32 PchWindowOffset = 0x2000, PchWindowSize = 0x400;
constexpr U32 PchVcControl[] = {0x2014, 0x2020, 0x2040}, PchVcStatus[] = {0x201A, 0x2026, 0x2046};
constexpr U32 PchSupported = 0x21A4, PchCurrent = 0x21AA, PchTarget = 0x21B0;

constexpr Nanoseconds RetrainTime = 5 * Microsecond;

} // namespace

/// DMIBAR 0x000..0x3FF and the link control 3 register.
class DmiLink::AgentSide final : public RegisterBlock {
public:
  // Two instances share this code and one register store: base 0 for the low window, 0xD98 for
  // link control 3. Adding the base turns a window offset into a DMIBAR offset.
  AgentSide(DmiLink &Owner, U32 Base) : mOwner(Owner), mBase(Base) {}
  U64 Read(U32 Offset, unsigned Size) override {
    const U32      At    = mBase + Offset;
    RegisterStore &Store = mOwner.Agent();
    // Status is computed on reads, so these loops and sets must come before the value is fetched
    // below.
    for (unsigned Vc = 0; Vc < 3; Vc++) {
      Store.Set16(AgentVcStatus[Vc],
                  mOwner.VcPending(Store.Get32(AgentVcControl[Vc]), mOwner.Pch().Get32(PchVcControl[Vc])) ? 2 : 0);
    }
    // Speed sits in bits 3:0, a fixed width of 4 in bits 9:4 and training in bit 11: a Gen3 link
    // reads 0x43, or 0x843 while it trains.
    Store.Set16(LinkStatus, static_cast<U16>(mOwner.mSpeed | 4U << 4 | (mOwner.Training() ? Bit(11) : 0)));
    Store.Set16(LinkStatus2, mOwner.mEqualised ? 2 : 0);
    Store.SetField(LinkState, 19, 16, mOwner.Training() ? 0 : 7);
    U64 Value = Store.Get(At, Size);
    // One-shot answer to a write with bit 25: only the next read at exactly this offset carries
    // the full swing, and the store keeps its own value. The default 48 appears as 0xC00.
    if (At == EqAccess && mOwner.mFullSwingNext) {
      Value                 = WithBits(Value, 11, 6, mOwner.mFullSwing);
      mOwner.mFullSwingNext = false;
    }
    return Value;
  }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    const U32      At    = mBase + Offset;
    RegisterStore &Store = mOwner.Agent();
    Store.Set(At, Size, Value);
    // Bit 5 clears itself, so software reads it back as 0 while the retrain shows up in the status
    // register.
    if (Touches(At, Size, LinkControl) && IsSet(Store.Get16(LinkControl), 5)) {
      Store.Set16(LinkControl, Store.Get16(LinkControl) & ~Bit(5));
      mOwner.Retrain();
    }
    // The request is only remembered here; the next Retrain() consumes it.
    if (Touches(At, Size, LinkControl3) && Store.Test(LinkControl3, 0)) {
      Store.ClearBit(LinkControl3, 0);
      mOwner.mEqRequested = true;
    }
    if (At == EqAccess) {
      const U32 Word = static_cast<U32>(Value);
      // Bit 25 takes precedence over bit 18. A latched word goes to one of four slots, so lane
      // number 6 lands in slot 2.
      if (IsSet(Word, 25)) {
        mOwner.mFullSwingNext = true;
      } else if (IsSet(Word, 18)) {
        mOwner.mLatched[Bits(Word, 22, 19) % 4] = Word;
      }
    }
  }

private:
  DmiLink &mOwner;
  U32      mBase;
};

/// The PCH's DMI private registers 0x2000..0x23FF.
class DmiLink::PchSide final : public RegisterBlock {
public:
  explicit PchSide(DmiLink &Owner) : mOwner(Owner) {}
  U64 Read(U32 Offset, unsigned Size) override {
    RegisterStore &Store = mOwner.Pch();
    for (unsigned Vc = 0; Vc < 3; Vc++) {
      Store.Set16(PchVcStatus[Vc],
                  mOwner.VcPending(mOwner.Agent().Get32(AgentVcControl[Vc]), Store.Get32(PchVcControl[Vc])) ? 2 : 0);
    }
    Store.SetField(PchSupported, 3, 0, mOwner.mPchSpeed);
    Store.Set16(PchCurrent, static_cast<U16>(mOwner.mSpeed));
    return Store.Get(PchWindowOffset + Offset, Size);
  }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    RegisterStore &Store = mOwner.Pch();
    const U32      At    = PchWindowOffset + Offset;
    // Going byte by byte lets a wide write keep its writable part: eight bytes at 0x21A0 change
    // 0x21A0 to 0x21A3 and leave the supported speeds alone.
    for (unsigned Byte = 0; Byte < Size; Byte++) {
      const U32 Each = At + Byte;
      if (Each >= PchSupported && Each < PchSupported + 4) {
        continue;
      }
      Store.Set8(Each, Value >> 8 * Byte);
    }
  }

private:
  DmiLink &mOwner;
};

/// MSR 0x791: writes are logged, reads give 0.
class DmiLink::PhyMsr final : public RegisterBlock {
public:
  explicit PhyMsr(DmiLink &Owner) : mOwner(Owner) {}
  U64  Read(U32, unsigned) override { return 0; }
  // The log grows in write order and Reset() leaves it in place.
  void Write(U32, unsigned, U64 Value) override { mOwner.mMsrWrites.push_back(Value); }

private:
  DmiLink &mOwner;
};

DmiLink::DmiLink(const Wiring &Wires)
    : mTime(Wires.Time), mHost(Wires.Parts.Find<HostBridge>()), mPch(Wires.Parts.Find<PchChipset>()) {
  mPchSpeed  = static_cast<unsigned>(Wires.Settings.Number("dmi.pch-speed", 3, 3));
  mFullSwing = static_cast<U8>(Wires.Settings.Number("dmi.full-swing", 48, 63));
  mStuck     = Wires.Settings.Choice("dmi.fault", {"none", "training-stuck"}) == 1;
  mMsr       = std::make_unique<PhyMsr>(*this);
  // Claimed before the early return, so the MSR answers even when the host bridge or the PCH is
  // absent.
  Wires.Lines.ClaimMsr("PHY register access", 0x791, 1, *mMsr);
  if (!mHost || !mPch) {
    return;
  }
  mAgent            = std::make_unique<AgentSide>(*this, 0);
  const ClaimId Low = Wires.Lines.ClaimMmio("DMI link", 0, LowWindow, *mAgent);
  mHost->FollowDmiBar(Low, 0);
  mControl              = std::make_unique<AgentSide>(*this, ControlWindowOffset);
  const ClaimId Control = Wires.Lines.ClaimMmio("DMI link control 3", 0, 4, *mControl);
  mHost->FollowDmiBar(Control, ControlWindowOffset);
  mPchSide = std::make_unique<PchSide>(*this);
  // The port number selects a 64 KiB slice of the private space: 0xEF gives 0xEF0000, plus 0x2000
  // for this window.
  Wires.Lines.ClaimMmio("PCH DMI link", Bus::PrivateBase + (U64{DmiPort} << 16) + PchWindowOffset, PchWindowSize,
                        *mPchSide);
}

// Defined here because the unique_ptr members need the complete nested classes to delete them.
DmiLink::~DmiLink() = default;

// Needs mHost; the register blocks that call it exist only when both the host bridge and the PCH
// were found.
RegisterStore &DmiLink::Agent() {
  return mHost->DmiBarStore();
}

RegisterStore &DmiLink::Pch() {
  return mPch->Port(DmiPort);
}

// Brings the link to Gen1 with both targets at 1, so a retrain without new targets stays there.
// VC0 gets the same enable, id 0 and map on both sides and thus is not pending.
void DmiLink::Reset(ResetKind) {
  mSpeed       = 1;
  mTrainedAt   = 0;
  mEqRequested = mEqualised = mFullSwingNext = false;
  mLatched                                   = {};
  if (!mHost || !mPch) {
    return;
  }
  Agent().Set32(AgentVcControl[0], 0x800000FF);
  Pch().Set32(PchVcControl[0], 0x800000FF);
  Agent().SetField(LinkControl2, 3, 0, 1);
  Pch().SetField(PchTarget, 3, 0, 1);
}

// With the stuck fault, a nonzero mTrainedAt means that a retrain was started since reset, and it
// never completes. Otherwise training ends when the clock reaches the deadline, with no event
// needed.
bool DmiLink::Training() const {
  return mStuck ? mTrainedAt != 0 : mTime.Now() < mTrainedAt;
}

// Both targets must be written first, since they are sampled here. Targets 3 and 2 with a PCH
// speed of 3 give Gen2; a target of 0 counts as 1.
void DmiLink::Retrain() {
  const unsigned Agent = std::max(1U, this->Agent().Field(LinkControl2, 3, 0));
  const unsigned Pch   = std::max(1U, this->Pch().Field(PchTarget, 3, 0));
  mSpeed               = std::min({Agent, Pch, mPchSpeed});
  mTrainedAt           = mTime.Now() + RetrainTime;
  // A request succeeds only at Gen3, but is used up either way. Once set, mEqualised lasts until
  // Reset().
  if (mEqRequested && mSpeed >= 3) {
    mEqualised = true;
  }
  mEqRequested = false;
}

// Settled when both enables are set and ids and maps agree: 0x81000002 on both sides is channel 1
// carrying class 1. Map bit 0 is left out of the comparison.
bool DmiLink::VcPending(U32 AgentControl, U32 PchControl) const {
  const bool Both = IsSet(AgentControl, 31) && IsSet(PchControl, 31);
  return !(Both && Bits(AgentControl, 26, 24) == Bits(PchControl, 27, 24) &&
           Bits(AgentControl, 7, 1) == Bits(PchControl, 7, 1));
}

void DmiLink::Describe(Report &Out) const {
  if (!mHost || !mPch) {
    return;
  }
  // Agent() and Pch() are not const because they hand out writable stores; this report only reads
  // them.
  DmiLink &Self = const_cast<DmiLink &>(*this);
  Out.Add("DMI link",
          Format("Gen%u%s, VC0 0x%08X, VC1 0x%08X, VCm 0x%08X; %zu PHY register writes", mSpeed,
                 mEqualised ? " equalised" : "", Self.Agent().Get32(AgentVcControl[0]),
                 Self.Agent().Get32(AgentVcControl[1]), Self.Agent().Get32(AgentVcControl[2]), mMsrWrites.size()));
}

} // namespace Emulation::Silicon

// The memory controller around the channel model: PLL, handshakes, the DRAM's reset line and clock, and the DRAM's
// backing store.
#include "Emulation/Board/Silicon/MemoryController.h"

#include <sys/mman.h>

#include <cstring>
#include <optional>

#include "Emulation/Board/Silicon/HostBridge.h"

namespace Emulation::Silicon {

namespace {

using Memory::ChannelFaults;
using Memory::ChannelLayout;
using Memory::DramKind;

// The registers this model acts on, with the board's own names.
constexpr U32      PllRequest = 0x5E00, PllStatus = 0x5E04, InitStatus = 0x5084;
// InitControl carries requests from the firmware and the model's answers in one word, so its old
// value is read before each write and some of its bits are cleared or set afterwards.
constexpr U32      Command = 0x5060, SelfRefreshStatus = 0x5074, InitControl = 0x5030;
constexpr U32      SequenceControl = 0x48A8, SequenceControlStride = 8;
constexpr U32      CompCycle = 0x5F08;
// These are bit numbers, not masks. They are passed to Test, SetBit, ClearBit and IsSet, while
// IdleCommand and LeaveSelfRefreshMode below are whole 16-bit values.
constexpr unsigned PllBusy = 31, InitStatusDone = 16, SelfRefresh = 8, CompStart = 8;
constexpr unsigned ControlDone = 5, ControlFinish = 7, ControlEnterSr = 11, ControlLeaveSr = 12, ControlIoReset = 24;
constexpr U32      IdleCommand = 0x200, LeaveSelfRefreshMode = 0x3000;
constexpr unsigned DramResetLine = 1, DramClock = 22;
constexpr U32      ToludRegister   = 0xBC;
constexpr U64      DramReservation = U64{1} << 32; // the most that can lie below 4 GB

// What the board reads of an SPD image: the type byte, and where each layout keeps ranks, width, bus and mirroring.
constexpr unsigned SpdType = 2;
// Two type codes stand for LPDDR3, and they differ in layout: 0xF1 is read with the old byte
// places, 0x0F with the new ones.
constexpr U8       SpdDdr3 = 0x0B, SpdDdr4 = 0x0C, SpdLpddr3 = 0xF1, SpdLpddr3New = 0x0F;
struct SpdPlaces {
  unsigned Organisation, BusWidth, Mirroring;
};
// Each entry is a byte index into the image. Mirroring is the highest of the three in both
// layouts, and the length check in LayoutOfSlots relies on that.
constexpr SpdPlaces OldLayout = {7, 8, 63}, NewLayout = {12, 13, 131};

// Gives nothing for an empty or short image and for an unknown type byte, so the caller treats
// such a slot as unfitted.
std::optional<DramKind> KindOfSpd(const std::vector<U8> &Spd) {
  if (Spd.size() <= SpdType) {
    return std::nullopt;
  }
  switch (Spd[SpdType]) {
    case SpdDdr3:
      return DramKind::Ddr3;
    case SpdDdr4:
      return DramKind::Ddr4;
    case SpdLpddr3:
    case SpdLpddr3New:
      return DramKind::Lpddr3;
    default:
      return std::nullopt;
  }
}

/// The channels as the SPD images of the slots describe them.
ChannelLayout LayoutOfSlots(const Description &Settings) {
  ChannelLayout Layout;
  // The loop only ORs bits into the rank masks, so channel 0 has to start from 0 whatever
  // ChannelLayout gives it by default.
  Layout.RankMask[0] = 0;
  bool AnyKind       = false;
  for (unsigned Channel = 0; Channel < Description::Channels; ++Channel) {
    for (unsigned Slot = 0; Slot < Description::SlotsPerChannel; ++Slot) {
      const std::vector<U8>         Spd  = Settings.Spd(Channel, Slot);
      const std::optional<DramKind> Kind = KindOfSpd(Spd);
      if (!Kind) {
        continue;
      }
      const SpdPlaces &At = Spd[SpdType] == SpdDdr3 || Spd[SpdType] == SpdLpddr3 ? OldLayout : NewLayout;
      // An image long enough for the mirroring byte is long enough for the organisation and width
      // bytes too, so one check covers the three reads below.
      if (Spd.size() <= At.Mirroring) {
        continue;
      }
      // The first recognised module sets the kind for the whole board. Later modules still add
      // their ranks but do not change it.
      if (!AnyKind) {
        Layout.Kind = *Kind;
        AnyKind     = true;
      }
      // The field holds the rank count less one: 0x09 has 1 in bits 5 to 3, so two ranks. The cap
      // of 2 keeps a module inside the two mask bits its slot owns.
      const unsigned Ranks = std::min(2U, Bits(Spd[At.Organisation], 5, 3) + 1);
      // Two ranks in slot 1 give 3 << 2 = 0xC, and one rank in slot 0 gives 1.
      Layout.RankMask[Channel] |= static_cast<U8>(((1U << Ranks) - 1) << (2 * Slot));
      Layout.Ecc = Layout.Ecc || Bits(Spd[At.BusWidth], 4, 3) == 1;
      // X8 can only be lost here: one module with a width code of 2 or more clears it for the
      // whole layout, whatever the other slots hold.
      Layout.X8  = Layout.X8 && Bits(Spd[At.Organisation], 2, 0) < 2;
      // The address-mapping byte of the module: the odd rank's address lines are mirrored.
      if (Ranks == 2 && IsSet(Spd[At.Mirroring], 0)) {
        // This mask has one bit per slot, unlike RankMask with its two.
        Layout.Mirrored[Channel] |= static_cast<U8>(1U << Slot);
      }
    }
  }
  return Layout;
}

// The SPD result is the default for each setting, so a setting replaces just its own value and
// leaves the rest as the slots describe it.
ChannelLayout LayoutOf(const Description &Settings) {
  ChannelLayout Layout = LayoutOfSlots(Settings);
  if (Settings.Has("memory.kind")) {
    // Choice gives an index into the names on the next line, so both lists must keep the same
    // order. It is not the order of the DramKind enumeration, so a plain cast would swap DDR3 and
    // DDR4.
    static constexpr DramKind Kinds[] = {DramKind::Ddr4, DramKind::Ddr3, DramKind::Lpddr3};
    Layout.Kind                       = Kinds[Settings.Choice("memory.kind", {"ddr4", "ddr3", "lpddr3"})];
  }
  for (unsigned Channel = 0; Channel < Description::Channels; ++Channel) {
    const std::string Suffix = "." + std::to_string(Channel);
    // The limit 0xF is two slots of two ranks each.
    Layout.RankMask[Channel] = static_cast<U8>(Settings.Number("memory.ranks" + Suffix, Layout.RankMask[Channel], 0xF));
    Layout.Mirrored[Channel] =
        static_cast<U8>(Settings.Number("memory.mirrored" + Suffix, Layout.Mirrored[Channel], 3));
  }
  Layout.Ecc          = Settings.Flag("memory.ecc", Layout.Ecc);
  // The setting speaks of x16 and the layout of x8, so both the default going in and the result
  // coming out are inverted.
  Layout.X8           = !Settings.Flag("memory.x16", !Layout.X8);
  Layout.Ddr4ReadBase = static_cast<int>(static_cast<int64_t>(Settings.Number("memory.ddr4-read-base", 0)));
  // A given seed fixes the hidden wiring values, and 0 counts as given, which is why Has is asked
  // instead of testing the number.
  Layout.Seed         = Settings.Has("memory.seed") ? Settings.Number("memory.seed", 0) : Settings.Random("memory")();
  return Layout;
}

// Turns the fault settings into the form the channel model takes. For lanes and ranks -1 means no
// fault, because 0 is a real lane and a real rank.
ChannelFaults FaultsOf(const Description &Settings) {
  ChannelFaults Faults;
  const auto    Lane = [&](const char *Key, int Default) {
    // The range ends at 8, the ECC lane. The default of -1 lies outside it, so a missing key has
    // to be caught by Has.
    return Settings.Has(Key) ? static_cast<int>(Settings.Number(Key, 0, 8)) : Default;
  };
  Faults.StuckLane       = Lane("memory.fault.stuck-lane", -1);
  Faults.StuckHigh       = Settings.Flag("memory.fault.stuck-high", false);
  Faults.NarrowLane      = Lane("memory.fault.narrow-lane", -1);
  Faults.ShortReadLane   = Lane("memory.fault.short-read-lane", -1);
  Faults.EngineNeverDone = Settings.Flag("memory.fault.engine-never-done", false);
  Faults.ErrorRank =
      Settings.Has("memory.fault.error-rank") ? static_cast<int>(Settings.Number("memory.fault.error-rank", 0, 3)) : -1;
  Faults.MrwStuck = Settings.Flag("memory.fault.mrw-stuck", false);
  return Faults;
}

const char *KindName(DramKind Kind) {
  return Kind == DramKind::Ddr3 ? "DDR3" : Kind == DramKind::Ddr4 ? "DDR4" : "LPDDR3";
}

} // namespace

// Members are initialised in the order the header declares them, so mLayout must stay declared
// before mModel, whose construction reads it. The bridge may be absent; the pointer is then null
// and the DRAM is never mapped.
MemoryController::MemoryController(const Wiring &Wires)
    : mLayout(LayoutOf(Wires.Settings)),
      mModel(std::make_unique<Memory::ChannelModel>(mLayout, FaultsOf(Wires.Settings))), mBus(Wires.Lines),
      mBridge(Wires.Parts.Find<HostBridge>()) {
  mNeverLocks       = !Wires.Settings.Flag("memory.pll-locks", true);
  // 0 means no upper limit, as StartRatioChange tests for it before it compares.
  mLockRatio        = static_cast<unsigned>(Wires.Settings.Number("memory.pll-max-ratio", 0, 15));
  mIoResetStuck     = Wires.Settings.Flag("memory.fault.io-reset-stuck", false);
  mCompStuck        = Wires.Settings.Flag("memory.fault.comp-stuck", false);
  mSelfRefreshStuck = Wires.Settings.Flag("memory.fault.self-refresh-stuck", false);
  mNeedsTrainedData = Wires.Settings.Flag("memory.data-needs-training", false);
  mModel->SetDramClock(false);
  // Takes address space for the largest possible DRAM once, so that later changes of the mapped
  // size need no new allocation. Pages not yet touched read as zero.
  void *Store =
      mmap(nullptr, DramReservation, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (Store == MAP_FAILED) {
    throw BoardFault("no address space for the DRAM's backing store");
  }
  mDram            = static_cast<U8 *>(Store);
  mDramSize        = DramReservation;
  // The claim starts at the power-on base. With a bridge present the claim's id is handed over, so
  // that the window can move with MCHBAR.
  const ClaimId Id = mBus.ClaimMmio("memory controller", HostBridge::MchBarAtPowerOn, RegisterSpan, *this);
  if (mBridge != nullptr) {
    mBridge->FollowMchBar(Id, 0);
  }
}

// The bus holds a span into mDram while the DRAM is mapped, so the mapping must go before the
// pages do.
MemoryController::~MemoryController() {
  mBus.RemoveMemory(0);
  munmap(mDram, mDramSize);
}

// All kinds of reset restart the two counters; they differ in what survives. Warm keeps registers,
// ranks and contents, Resume loses the registers, and the remaining kinds lose all three.
void MemoryController::Reset(ResetKind Kind) {
  mAccesses         = 0;
  mDramResets       = 0;
  RegisterStore &Rs = mModel->Registers().Store();
  if (Kind == ResetKind::Warm) {
    // Power stays on: the controller keeps its set-up and puts the DRAM into self-refresh.
    Rs.SetBit(SelfRefreshStatus, SelfRefresh);
  } else if (Kind == ResetKind::Resume) {
    // The controller lost power, the DRAM did not: the ranks keep their mode registers, in self-refresh.
    Rs.Clear();
    // Must follow Clear, which would wipe the bit again.
    Rs.SetBit(SelfRefreshStatus, SelfRefresh);
  } else {
    // The DRAM lost power: the channels forget everything, and the pages that held the contents go.
    mModel->PowerOn();
    mModel->SetDramClock(false);
    // Matches the state after construction. The firmware has to release the line before a later
    // assertion is counted in mDramResets.
    mInReset = true;
    // Drops the contents but keeps the address range, so mDram and a span made from it stay valid.
    // For a private anonymous mapping the next touch finds zeroed pages.
    madvise(mDram, mDramSize, MADV_DONTNEED);
  }
  // The registers the mapping depends on may just have been cleared, so it is worked out again
  // before the processor runs on.
  UpdateMapping();
}

// Reports in passes over the fitted ranks: a one-line summary, the set-up each rank received, then
// margins and leftover training modes. Pieces are built with a leading space, which substr(1)
// removes at the end; that is why empty text is replaced before it gets there.
void MemoryController::Describe(Report &Out) const {
  std::string Ranks;
  for (unsigned Channel = 0; Channel < Memory::Channels; ++Channel) {
    for (unsigned R = 0; R < Memory::Ranks; ++R) {
      if (IsSet(mLayout.RankMask[Channel], R)) {
        Ranks += Format(" %u.%u %s, data %s", Channel, R, mModel->Dram().Ready(Channel, R) ? "ready" : "not ready",
                        mModel->Passes(Channel, R) ? "passes" : "fails");
        Ranks += ";";
      }
    }
  }
  if (!Ranks.empty()) {
    // Removes the semicolon after the last rank.
    Ranks.pop_back();
  }
  Out.Add("DRAM ranks", Ranks.empty() ? std::string("none fitted")
                                      : Format("%s%s:%s; reset %u times in this start", KindName(mLayout.Kind),
                                               mLayout.Ecc ? " with ECC" : "", Ranks.c_str(), mDramResets));
  for (unsigned Channel = 0; Channel < Memory::Channels; ++Channel) {
    for (unsigned R = 0; R < Memory::Ranks; ++R) {
      if (!IsSet(mLayout.RankMask[Channel], R)) {
        continue;
      }
      const Memory::DramRank &Dram = mModel->Dram().At(Channel, R);
      std::string             Text;
      // DDR3 and DDR4 need MR0 to MR6 at most, while LPDDR3 numbers run up to 63. Numbers that
      // never arrived are skipped through Received, so a register written with 0 still shows.
      for (unsigned Mr = 0; Mr < (mLayout.Kind == DramKind::Lpddr3 ? 64U : 7U); ++Mr) {
        if (IsSet(Dram.Received, Mr)) {
          Text += Format(" MR%u=%04X", Mr, Dram.Mr[Mr]);
        }
      }
      unsigned Lost = 0;
      for (const Memory::ModeRegisterWrite &Each : mModel->ModeRegisterLog()) {
        // A lost write leaves no trace in Mr or Received, so the count has to come from the log.
        Lost += Each.Channel == Channel && Each.Rank == R && !Each.Arrived ? 1 : 0;
      }
      if (Lost != 0) {
        Text += Format(" (%u lost)", Lost);
      }
      if (Dram.Wedged) {
        Text += " wedged";
      }
      for (unsigned Lane = 0; Lane < Memory::Lanes; ++Lane) {
        if (Dram.Vref[Lane]) {
          Text += Format(" V%u=%d", Lane, *Dram.Vref[Lane]);
        }
      }
      Out.Add(Format("DRAM rank %u.%u", Channel, R), Text.empty() ? std::string("no mode registers") : Text.substr(1));
    }
  }
  // After training: each lane's true margins next to what the best register values would give at the same electrical
  // settings (read timing, read voltage, write timing, write voltage), the training modes still on, and the lanes
  // whose offsets register is not 0.
  const unsigned LaneCount = mLayout.Ecc ? 9U : 8U;
  std::string    ModesOn, Offsets;
  for (unsigned Channel = 0; Channel < Memory::Channels; ++Channel) {
    if (mLayout.RankMask[Channel] == 0) {
      continue;
    }
    for (unsigned Lane = 0; Lane < LaneCount; ++Lane) {
      // The low four bits of this lane register are the training modes; the test below ignores the
      // rest.
      const U32 Modes  = static_cast<U32>(mModel->Registers().Store().Get32(Memory::LaneRegister(Channel, Lane, 0x80)));
      const U32 Offset = static_cast<U32>(mModel->Registers().Store().Get32(Memory::LaneRegister(Channel, Lane, 0x7C)));
      if ((Modes & 0xF) != 0) {
        ModesOn += Format(" lane %u.%u modes 0x%X;", Channel, Lane, Modes & 0xF);
      }
      if (Offset != 0) {
        Offsets += Format(" %u.%u=%08X", Channel, Lane, Offset);
      }
    }
    if (IsSet(mModel->Registers().Store().Get32(0x4194 + 0x400 * Channel), 31)) {
      ModesOn += Format(" channel %u MPR;", Channel);
    }
    for (unsigned R = 0; R < Memory::Ranks; ++R) {
      if (!IsSet(mLayout.RankMask[Channel], R)) {
        continue;
      }
      const Memory::DramRank &Dram = mModel->Dram().At(Channel, R);
      const bool              Lp   = mLayout.Kind == DramKind::Lpddr3;
      // On DDR3 and DDR4, MR1 bit 7 is write levelling and MR3 bit 2 the multi-purpose register
      // mode. On LPDDR3 write levelling is MR2 bit 7, so the kind decides which bits are looked
      // at.
      if (Dram.CaTraining || (!Lp && (IsSet(Dram.Mr[1], 7) || IsSet(Dram.Mr[3], 2))) || (Lp && IsSet(Dram.Mr[2], 7))) {
        ModesOn += Format(" rank %u.%u in a DRAM training mode;", Channel, R);
      }
      std::string Text;
      for (unsigned Lane = 0; Lane < LaneCount; ++Lane) {
        const Memory::LaneMargins M = mModel->Margins(Channel, R, Lane);
        // Each pair is the present margin, then the best one.
        Text += Format(" %u:%d/%d,%d/%d,%d/%d,%d/%d", Lane, M.ReadTiming, M.BestReadTiming, M.ReadVoltage,
                       M.BestReadVoltage, M.WriteTiming, M.BestWriteTiming, M.WriteVoltage, M.BestWriteVoltage);
      }
      Out.Add(Format("DRAM margins %u.%u", Channel, R), Text.substr(1));
    }
  }
  Out.Add("training modes left on", ModesOn.empty() ? std::string("none") : ModesOn.substr(1));
  Out.Add("lane offsets not 0", Offsets.empty() ? std::string("none") : Offsets.substr(1));
  const RegisterStore &Rs = mModel->Registers().Store();
  // The inner Format makes a temporary string that lives until the whole statement ends. Its
  // c_str() must therefore stay inside this call and not be kept in a pointer.
  Out.Add("memory controller",
          Format("PLL ratio %u, %s; %llu register accesses; DRAM %s", static_cast<unsigned>(Rs.Field(PllStatus, 3, 0)),
                 Rs.Test(InitControl, ControlDone) ? "initialisation done" : "not initialised",
                 static_cast<unsigned long long>(mAccesses),
                 mMapped != 0
                     ? Format("usable, %llu MB below 4 GB", static_cast<unsigned long long>(mMapped >> 20)).c_str()
                     : "not usable"));
}

U64 MemoryController::Read(U32 Offset, unsigned Size) {
  ++mAccesses;
  return mModel->Read(Offset, Size);
}

// The model stores the write first, then the handshakes around the channels are played out on the
// stored registers, and the mapping is brought up to date last.
void MemoryController::Write(U32 Offset, unsigned Size, U64 Value) {
  ++mAccesses;
  RegisterStore &Rs            = mModel->Registers().Store();
  // Both values must be taken before the model stores the write: one shows which control bits
  // changed, the other whether self-refresh was on.
  const U32      ControlBefore = Rs.Get32(InitControl);
  const bool     InSelfRefresh = Rs.Test(SelfRefreshStatus, SelfRefresh);
  mModel->Write(Offset, Size, Value);
  // The busy bit 31 lies in byte 3, so a write that does not reach that byte starts no ratio
  // change, even if it alters the ratio.
  if (Touches(Offset, Size, PllRequest + 3) && Rs.Test(PllRequest, PllBusy)) {
    StartRatioChange(Rs.Get32(PllRequest));
  }
  // Bit 8 lies in byte 1 of the register. The written value is tested, so the fault shows only
  // after a start was asked for.
  if (mCompStuck && Touches(Offset, Size, CompCycle + 1) &&
      IsSet(WrittenTo(CompCycle, Offset, Size, Value), CompStart)) {
    Rs.SetBit(CompCycle, CompStart); // the compensation cycle never ends
  }
  if (Touches(Offset, Size, Command) && (WrittenTo(Command, Offset, Size, Value) & 0xFFFF) == IdleCommand) {
    Rs.ClearBit(SelfRefreshStatus, SelfRefresh);
  }
  // Self-refresh is one bit for the whole controller, so the mode on either channel ends it for
  // both.
  for (unsigned Channel = 0; Channel < Memory::Channels; ++Channel) {
    const U32 Control = SequenceControl + SequenceControlStride * Channel;
    if (Touches(Offset, Size, Control) && (WrittenTo(Control, Offset, Size, Value) & 0xFFFF) == LeaveSelfRefreshMode) {
      Rs.ClearBit(SelfRefreshStatus, SelfRefresh);
    }
  }
  // All four bytes are checked so that byte and word writes to any part of the control register
  // are acted on.
  if (Touches(Offset, Size, InitControl) || Touches(Offset, Size, InitControl + 1) ||
      Touches(Offset, Size, InitControl + 2) || Touches(Offset, Size, InitControl + 3)) {
    InitControlWritten(WrittenTo(InitControl, Offset, Size, Value), ControlBefore);
  }
  // Has to come after every branch above that can clear the bit, or the fault would not hold.
  if (mSelfRefreshStuck && InSelfRefresh) {
    Rs.SetBit(SelfRefreshStatus, SelfRefresh); // the DRAM never leaves self-refresh
  }
  // Many registers can decide whether the DRAM is usable, so this runs after each write; it
  // returns early when the result is the same.
  UpdateMapping();
}

// Acts on the bits of the written word, with the previous word for comparison. Requests are
// answered at once, so the firmware's next read already sees them finished.
void MemoryController::InitControlWritten(U32 Written, U32 Before) {
  RegisterStore &Rs = mModel->Registers().Store();
  // The reset line moves only when a write changes nothing else (a restored control word starts nothing).
  const bool LineOnly = ((Written ^ Before) & ~(1U << DramResetLine)) == 0;
  // The line is active low. From 0x2, writing 0x0 asserts reset, but writing 0x400000 also changes
  // bit 22 and leaves the line alone. The mInReset test keeps a repeated write from counting as a
  // second reset.
  if (LineOnly && !IsSet(Written, DramResetLine) && !mInReset) {
    mModel->SetDramReset(true); // every rank forgets its set-up
    mInReset = true;
    ++mDramResets;
  } else if (LineOnly && IsSet(Written, DramResetLine) && mInReset) {
    mModel->SetDramReset(false);
    mInReset = false;
  }
  // A written 1 starts the clock, but a written 0 does not stop it; that happens at the power-off
  // reset.
  if (IsSet(Written, DramClock)) {
    mModel->SetDramClock(true);
  }
  if (IsSet(Written, ControlEnterSr)) {
    Rs.SetBit(SelfRefreshStatus, SelfRefresh);
  }
  // Comes after the enter request, so a word with both bits set ends outside self-refresh.
  if (IsSet(Written, ControlLeaveSr)) {
    Rs.ClearBit(SelfRefreshStatus, SelfRefresh);
  }
  if (IsSet(Written, ControlFinish)) {
    Rs.SetBit(InitControl, ControlDone);
  }
  // These requests clear themselves: firmware that waits for them to read 0 would otherwise wait
  // for ever.
  for (const unsigned Bit : {ControlEnterSr, ControlLeaveSr, ControlIoReset}) {
    Rs.ClearBit(InitControl, Bit);
  }
  // Must follow the loop, which has just cleared the bit.
  if (mIoResetStuck && IsSet(Written, ControlIoReset)) {
    Rs.SetBit(InitControl, ControlIoReset);
  }
}

// Locks within the same write: the status gets the ratio, busy drops and the initialisation status
// is set.
void MemoryController::StartRatioChange(U32 Request) {
  if (mNeverLocks) {
    return; // busy for ever
  }
  RegisterStore &Rs    = mModel->Registers().Store();
  unsigned       Ratio = Request & 0xF;
  // With a limit of 8, a request for 10 locks at 8, while 6 is taken as asked.
  if (mLockRatio != 0 && Ratio > mLockRatio) {
    Ratio = mLockRatio;
  }
  Rs.Set32(PllStatus, (Rs.Get32(PllStatus) & ~0xFU) | Ratio);
  Rs.ClearBit(PllRequest, PllBusy);
  Rs.SetBit(InitStatus, InitStatusDone);
}

bool MemoryController::RanksReady() const {
  // A rank the firmware left alone (a DIMM it does not use) does not count; one it began to set up must be ready.
  bool Any = false;
  for (unsigned Channel = 0; Channel < Memory::Channels; ++Channel) {
    for (unsigned R = 0; R < Memory::Ranks; ++R) {
      if (!IsSet(mLayout.RankMask[Channel], R)) {
        continue;
      }
      const bool Ready = mModel->Dram().Ready(Channel, R);
      // Received is the sign that set-up began. One rank with some registers but no ZQ
      // initialisation holds back all the DRAM, even if another rank is ready.
      if (!Ready && mModel->Dram().At(Channel, R).Received != 0) {
        return false;
      }
      Any = Any || Ready;
    }
  }
  // False when no rank is fitted or none was set up, so the DRAM cannot become usable by default.
  return Any;
}

// Stricter than RanksReady: a fitted rank the firmware left alone must pass too. With no ranks
// fitted it gives true, but UpdateMapping asks RanksReady first.
bool MemoryController::RanksPass() const {
  for (unsigned Channel = 0; Channel < Memory::Channels; ++Channel) {
    for (unsigned R = 0; R < Memory::Ranks; ++R) {
      if (IsSet(mLayout.RankMask[Channel], R) && !mModel->Passes(Channel, R)) {
        return false;
      }
    }
  }
  return true;
}

// Works out from the present state how many bytes should be mapped at 0, and touches the bus when
// that differs from mMapped. TOLUD is read only here, so a new value counts from the next
// controller write or reset.
void MemoryController::UpdateMapping() {
  const RegisterStore &Rs     = mModel->Registers().Store();
  U64                  Wanted = 0;
  // A ratio of 0 means the PLL is not running. The data test comes last and is run only when the
  // setting asks for it.
  if (Rs.Field(PllStatus, 3, 0) != 0 && Rs.Test(InitControl, ControlDone) && mBridge != nullptr && RanksReady() &&
      (!mNeedsTrainedData || RanksPass())) {
    // Keeps whole megabytes: 0x7F800001 gives 0x7F800000. The result stays below 4 GB, so it fits
    // the reserved range.
    Wanted = mBridge->Config().Get32(ToludRegister) & 0xFFF00000U;
  }
  if (Wanted == mMapped) {
    return;
  }
  // The old and the new mapping both start at 0, so the old one must go first. The bytes stay in
  // mDram, and a changed size does not lose them.
  mBus.RemoveMemory(0);
  if (Wanted != 0) {
    mBus.AddMemory("DRAM", 0, std::span<U8>(mDram, Wanted), true);
  }
  mMapped = Wanted;
}

} // namespace Emulation::Silicon

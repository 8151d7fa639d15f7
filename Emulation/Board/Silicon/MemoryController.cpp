// The memory controller's register window and the DRAM's backing store.
#include "Emulation/Board/Silicon/MemoryController.h"

#include <sys/mman.h>

#include <cstring>

#include "Emulation/Board/Silicon/HostBridge.h"

namespace Emulation::Silicon {

namespace {

// The registers this model acts on, with the board's own names.
constexpr U32      PllRequest = 0x5E00, PllStatus = 0x5E04, InitStatus = 0x5084, CompCycle = 0x5F08;
constexpr U32      Command = 0x5060, SelfRefreshStatus = 0x5074, InitControl = 0x5030, DoneMark = 0x5D10;
constexpr unsigned PllBusy = 31, InitStatusDone = 16, CompStart = 8, SelfRefresh = 8;
constexpr unsigned ControlDone = 5, ControlFinish = 7, ControlEnterSr = 11, ControlLeaveSr = 12, ControlIoReset = 24;
constexpr U32      IdleCommand = 0x200;
// The mode-register command path: entry buffer, its count, the sequence control and command words, the status.
constexpr U32      EntryReset = 0x41C0, EntryWrite = 0x41C8, EntryCount = 0x419C, ChannelStride = 0x400;
constexpr U32      SequenceControl = 0x48A8, SequenceCommand = 0x48B8, EngineStatus = 0x4804;
constexpr unsigned DramResetLine = 1, DramClock = 22;
constexpr U32      ToludRegister   = 0xBC;
constexpr U64      DramReservation = U64{1} << 32; // the most that can lie below 4 GB

} // namespace

MemoryController::MemoryController(const Wiring &Wires) : mBus(Wires.Lines), mBridge(Wires.Parts.Find<HostBridge>()) {
  mNeverLocks = !Wires.Settings.Flag("memory.pll-locks", true);
  mLockRatio  = static_cast<unsigned>(Wires.Settings.Number("memory.pll-max-ratio", 0, 15));
  void *Store =
      mmap(nullptr, DramReservation, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (Store == MAP_FAILED) {
    throw BoardFault("no address space for the DRAM's backing store");
  }
  mDram            = static_cast<U8 *>(Store);
  mDramSize        = DramReservation;
  const ClaimId Id = mBus.ClaimMmio("memory controller", HostBridge::MchBarAtPowerOn, RegisterSpan, *this);
  if (mBridge != nullptr) {
    mBridge->FollowMchBar(Id, 0);
  }
}

MemoryController::~MemoryController() {
  mBus.RemoveMemory(0);
  munmap(mDram, mDramSize);
}

void MemoryController::Reset(ResetKind Kind) {
  mAccesses = 0;
  if (Kind == ResetKind::Warm) {
    // Power stays on: the controller keeps its set-up and puts the DRAM into self-refresh.
    mRegisters.SetBit(SelfRefreshStatus, SelfRefresh);
  } else {
    mRegisters.Clear();
    if (Kind == ResetKind::Resume) {
      mRegisters.SetBit(SelfRefreshStatus, SelfRefresh);
    }
  }
  if (!KeepsDram(Kind)) {
    ResetDram();
    mInReset = true;
    mClockOn = false;
    // The DRAM lost power: its contents are gone, and so are the pages that held them.
    madvise(mDram, mDramSize, MADV_DONTNEED);
  }
  UpdateMapping();
}

void MemoryController::Describe(Report &Out) const {
  Out.Add("memory controller",
          Format("PLL ratio %u, %s; %llu register accesses; DRAM %s",
                 static_cast<unsigned>(mRegisters.Field(PllStatus, 3, 0)),
                 mRegisters.Test(InitControl, ControlDone) ? "initialisation done" : "not initialised",
                 static_cast<unsigned long long>(mAccesses),
                 mMapped != 0
                     ? Format("usable, %llu MB below 4 GB", static_cast<unsigned long long>(mMapped >> 20)).c_str()
                     : "not usable"));
}

U64 MemoryController::Read(U32 Offset, unsigned Size) {
  ++mAccesses;
  return mRegisters.Read(Offset, Size);
}

void MemoryController::Write(U32 Offset, unsigned Size, U64 Value) {
  ++mAccesses;
  const U32 ControlBefore = mRegisters.Get32(InitControl);
  mRegisters.Write(Offset, Size, Value);
  if (Touches(Offset, Size, PllRequest + 3) && mRegisters.Test(PllRequest, PllBusy)) {
    StartRatioChange(mRegisters.Get32(PllRequest));
  }
  if (Touches(Offset, Size, CompCycle + 1)) {
    mRegisters.ClearBit(CompCycle, CompStart); // the compensation cycle is over at once
  }
  for (unsigned Channel = 0; Channel < 2; ++Channel) {
    const U32 Base = Channel * ChannelStride;
    if (Touches(Offset, Size, EntryReset + Base) && mRegisters.Get32(EntryReset + Base) == 16) {
      mEntries[Channel].clear();
    }
    if (Offset == EntryWrite + Base && Size == 8) {
      mEntries[Channel].push_back(Value);
    }
    const U32 Word = SequenceCommand + 4 * Channel;
    if (Touches(Offset, Size, Word)) {
      const U32 Written = WrittenTo(Word, Offset, Size, Value);
      if (IsSet(Written, 2)) {
        mRegisters.Set32(EngineStatus, mRegisters.Get32(EngineStatus) & ~(1U << Channel | 1U << (16 + Channel)));
      }
      if (IsSet(Written, 0) && ((mRegisters.Get32(SequenceControl + 8 * Channel) >> 12) & 3) == 2) {
        RunCommandEntries(Channel);
      }
    }
  }
  if (Touches(Offset, Size, Command) && (WrittenTo(Command, Offset, Size, Value) & 0xFFFF) == IdleCommand) {
    mRegisters.ClearBit(SelfRefreshStatus, SelfRefresh);
  }
  if (Touches(Offset, Size, InitControl) || Touches(Offset, Size, InitControl + 1) ||
      Touches(Offset, Size, InitControl + 3)) {
    const U32 Written = WrittenTo(InitControl, Offset, Size, Value);
    // The reset line moves only when a write changes nothing else (a restored control word starts nothing).
    const bool LineOnly = ((Written ^ ControlBefore) & ~(1U << DramResetLine)) == 0;
    if (LineOnly && !IsSet(Written, DramResetLine) && !mInReset) {
      ResetDram(); // the reset line is asserted: every rank forgets its set-up
      mInReset = true;
    } else if (LineOnly && IsSet(Written, DramResetLine)) {
      mInReset = false;
    }
    if (IsSet(Written, DramClock)) {
      mClockOn = true;
    }
    if (IsSet(Written, ControlEnterSr)) {
      mRegisters.SetBit(SelfRefreshStatus, SelfRefresh);
    }
    if (IsSet(Written, ControlLeaveSr)) {
      mRegisters.ClearBit(SelfRefreshStatus, SelfRefresh);
    }
    if (IsSet(Written, ControlFinish)) {
      mRegisters.SetBit(InitControl, ControlDone);
    }
    for (const unsigned Bit : {ControlEnterSr, ControlLeaveSr, ControlIoReset}) {
      mRegisters.ClearBit(InitControl, Bit);
    }
  }
  UpdateMapping();
}

void MemoryController::StartRatioChange(U32 Request) {
  if (mNeverLocks) {
    return; // busy for ever
  }
  unsigned Ratio = Request & 0xF;
  if (mLockRatio != 0 && Ratio > mLockRatio) {
    Ratio = mLockRatio;
  }
  mRegisters.Set32(PllStatus, (mRegisters.Get32(PllStatus) & ~0xFU) | Ratio);
  mRegisters.ClearBit(PllRequest, PllBusy);
  mRegisters.SetBit(InitStatus, InitStatusDone);
}

void MemoryController::ResetDram() {
  for (auto &Channel : mRanks) {
    for (auto &R : Channel) {
      R = Rank{};
    }
  }
}

void MemoryController::RunCommandEntries(unsigned Channel) {
  const unsigned Count = ((mRegisters.Get32(EntryCount + Channel * ChannelStride) >> 16) & 7) + 1;
  for (unsigned N = 0; N < Count && N < mEntries[Channel].size(); ++N) {
    const U64      Entry   = mEntries[Channel][N];
    const unsigned Ranks   = ~static_cast<unsigned>(Entry >> 32) & 0xF;
    const unsigned Code    = static_cast<unsigned>(Entry >> 40) & 0xF;
    const unsigned Bank    = static_cast<unsigned>(Entry >> 24) & 0xF;
    const U16      Address = static_cast<U16>(Entry);
    for (unsigned R = 0; R < 4; ++R) {
      if ((Ranks & (1U << R)) == 0 || mInReset || !mClockOn) {
        continue; // a DRAM in reset or without a clock takes no command
      }
      Rank      &Target = mRanks[Channel][R];
      const bool Ddr4   = Code == 8 || Code == 14;
      if (Target.Addressed && Target.Ddr4 != Ddr4) {
        Target.Initialised = false; // the other family's commands confuse it
        Target.Written     = 0;
      }
      Target.Addressed = true;
      Target.Ddr4      = Ddr4;
      if ((Code == 0 || Code == 8) && Bank < 7) {
        Target.Mr[Bank] = Address;
        Target.Written |= static_cast<U8>(1U << Bank);
      } else if ((Code == 6 || Code == 14) && (Address & 0x400) != 0) {
        const U8 Needed    = Ddr4 ? 0x7F : 0x0F;
        Target.Initialised = (Target.Written & Needed) == Needed;
      }
    }
  }
  mRegisters.Set32(EngineStatus, mRegisters.Get32(EngineStatus) | 1U << (16 + Channel));
}

void MemoryController::UpdateMapping() {
  U64  Wanted  = 0;
  bool Unready = false;
  for (const auto &Channel : mRanks) {
    for (const auto &R : Channel) {
      Unready = Unready || (R.Addressed && !R.Initialised);
    }
  }
  if (mRegisters.Field(PllStatus, 3, 0) != 0 && mRegisters.Test(InitControl, ControlDone) && mBridge != nullptr &&
      !Unready) {
    Wanted = mBridge->Config().Get32(ToludRegister) & 0xFFF00000U;
  }
  if (Wanted == mMapped) {
    return;
  }
  mBus.RemoveMemory(0);
  if (Wanted != 0) {
    mBus.AddMemory("DRAM", 0, std::span<U8>(mDram, Wanted), true);
  }
  mMapped = Wanted;
}

} // namespace Emulation::Silicon

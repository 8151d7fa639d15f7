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
constexpr U32      IdleCommand     = 0x200;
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
  mRegisters.Write(Offset, Size, Value);
  if (Touches(Offset, Size, PllRequest + 3) && mRegisters.Test(PllRequest, PllBusy)) {
    StartRatioChange(mRegisters.Get32(PllRequest));
  }
  if (Touches(Offset, Size, CompCycle + 1)) {
    mRegisters.ClearBit(CompCycle, CompStart); // the compensation cycle is over at once
  }
  if (Touches(Offset, Size, Command) && (WrittenTo(Command, Offset, Size, Value) & 0xFFFF) == IdleCommand) {
    mRegisters.ClearBit(SelfRefreshStatus, SelfRefresh);
  }
  if (Touches(Offset, Size, InitControl) || Touches(Offset, Size, InitControl + 1) ||
      Touches(Offset, Size, InitControl + 3)) {
    const U32 Written = WrittenTo(InitControl, Offset, Size, Value);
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

void MemoryController::UpdateMapping() {
  U64 Wanted = 0;
  if (mRegisters.Field(PllStatus, 3, 0) != 0 && mRegisters.Test(InitControl, ControlDone) && mBridge != nullptr) {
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

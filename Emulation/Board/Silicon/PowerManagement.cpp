// The PCH's power controller and its TCO watchdog.
#include "Emulation/Board/Silicon/PowerManagement.h"

namespace Emulation::Silicon {

namespace {

constexpr PciFunction PmcFunction{0, 31, 2};

// Configuration space.
constexpr U32 AcpiBaseRegister = 0x40;
constexpr U32 AcpiControl      = 0x44;
constexpr U32 PwrmBaseRegister = 0x48;
constexpr U32 PmConfigA        = 0xA0; // bit 21: the last reset was warm (read-only); bit 23: DRAM kept (kept)
constexpr U32 WarmResetBit     = 21;
constexpr U32 DramKeptBit      = 23;
constexpr U32 PmConfigB        = 0xA4;
constexpr U32 ResetConfig      = 0xAC;
constexpr U32 AcpiEnableBit    = 7;
constexpr U32 PwrmEnableBit    = 8;
constexpr U32 RtcPowerFailBit  = 2;
constexpr U32 GlobalResetBit   = 20;

// The board's preset before the firmware runs.
constexpr U16 PresetAcpiBase = 0x1800;
constexpr U32 PresetPwrmBase = 0xFE000000;

// ACPI I/O block.
constexpr U32 Pm1Status   = 0x00;
constexpr U32 Pm1Control  = 0x04;
constexpr U32 PmTimerPort = 0x08;
constexpr U32 TcoWatchdog = 0x54;

// Watchdog register.
constexpr U32 WdtTimeoutMask  = 0x3FF;
constexpr U32 WdtLock         = 1U << 12;
constexpr U32 WdtEnabled      = 1U << 14;
// Bits 15:13 and 9:0, which include the enable bit and the timeout. The lock bit 12 is left out
// because WatchdogWrite merges it separately.
constexpr U32 WdtConfigBits   = 0x0000E3FF;
constexpr U32 WdtFirstTimeout = 1U << 24;
constexpr U32 WdtStatusW1c    = 3U << 24;
constexpr U32 WdtReload       = 1U << 31;
// Includes both status bits 25:24, so a boot can still see that the watchdog ended the one before
// it.
constexpr U32 WdtSurvives     = 0x03C00000; ///< Bits 25:22.

// PWRM.
constexpr U32 PwrmCpuConfigBits = 0xEC;
constexpr U32 PwrmFuseDisable   = 0x644;

} // namespace

// The controller's configuration space; it stores the write first and then lets ConfigWritten
// bring the bus claims and the reset control in line.
class PowerManagement::Config final : public RegisterBlock {
public:
  explicit Config(PowerManagement &Owner) : mOwner(Owner) {}
  U64  Read(U32 Offset, unsigned Size) override { return mOwner.mConfig.Get(Offset, Size); }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    // An access that starts in the identity or class registers is dropped as a whole.
    if (Offset < 0x0C) {
      return;
    }
    // The store takes every bit as written, so the read-only warm-reset bit is saved before and
    // put back after.
    const bool Warm = mOwner.mConfig.Test(PmConfigA, WarmResetBit);
    mOwner.mConfig.Set(Offset, Size, Value);
    mOwner.mConfig.SetBit(PmConfigA, WarmResetBit, Warm);
    mOwner.ConfigWritten(Offset, Size);
  }

private:
  PowerManagement &mOwner;
};

class PowerManagement::AcpiIo final : public RegisterBlock {
public:
  explicit AcpiIo(PowerManagement &Owner) : mOwner(Owner) {}

  U64 Read(U32 Offset, unsigned Size) override {
    // The timer counts on its own and has no copy in mAcpi, so reads go to it directly.
    if (Touches(Offset, Size, PmTimerPort) && Offset >= PmTimerPort && Offset < PmTimerPort + 4) {
      return mOwner.mTimer.Read(Offset - PmTimerPort, Size);
    }
    if (Offset >= TcoWatchdog && Offset < TcoWatchdog + 4) {
      // Narrow reads get their part of the register: a byte read at 0x56 returns bits 23:16. The
      // reload bit reads as zero.
      return (U64{mOwner.mWatchdog & ~WdtReload} >> 8 * (Offset - TcoWatchdog)) & AllOnes(Size);
    }
    return mOwner.mAcpi.Get(Offset, Size);
  }

  void Write(U32 Offset, unsigned Size, U64 Value) override {
    if (Offset >= TcoWatchdog && Offset < TcoWatchdog + 4) {
      const U32 Written = WrittenTo(TcoWatchdog, Offset, Size, Value);
      // Fills up a narrow write with the current bits, because WatchdogWrite expects the full
      // register: a byte written at 0x56 replaces bits 23:16 only.
      const U32 Kept =
          mOwner.mWatchdog & ~static_cast<U32>(Mask(8 * (Offset - TcoWatchdog + Size) - 1, 8 * (Offset - TcoWatchdog)));
      mOwner.WatchdogWrite(Kept | Written);
      return;
    }
    for (unsigned Byte = 0; Byte < Size; Byte++) {
      const U32 At   = Offset + Byte;
      const U8  Part = static_cast<U8>(Value >> 8 * Byte);
      // Decided per byte, so a dword write at 0 clears status bits in its low half and plainly
      // stores its high half.
      if (At < Pm1Status + 2) {
        mOwner.mAcpi.Set8(At, mOwner.mAcpi.Get8(At) & ~Part); // PM1 status: write one to clear.
      } else {
        mOwner.mAcpi.Set8(At, Part);
      }
    }
    // Bit 13 starts the sleep and shares its byte with the sleep type in bits 12:10. Only a write
    // that reaches this byte counts, and it is looked at after all bytes are stored, so Sleep sees
    // the complete value.
    if (Touches(Offset, Size, Pm1Control + 1) && IsSet(mOwner.mAcpi.Get32(Pm1Control), 13)) {
      mOwner.Sleep(mOwner.mAcpi.Get32(Pm1Control));
    }
  }

private:
  PowerManagement &mOwner;
};

class PowerManagement::Pwrm final : public RegisterBlock {
public:
  explicit Pwrm(PowerManagement &Owner) : mOwner(Owner) {}
  U64  Read(U32 Offset, unsigned Size) override { return mOwner.mPwrm.Get(Offset, Size); }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    if (Offset == PwrmFuseDisable) {
      return; // Fuses are read-only.
    }
    mOwner.mPwrm.Set(Offset, Size, Value);
    if (Offset == PwrmCpuConfigBits) {
      // Kept outside mPwrm as well, since Reset clears that store and then puts this value back.
      mOwner.mCpuConfigBits = mOwner.mPwrm.Get32(PwrmCpuConfigBits);
    }
  }

private:
  PowerManagement &mOwner;
};

PowerManagement::PowerManagement(const Wiring &Wires)
    : mBus(Wires.Lines), mTime(Wires.Time), mResets(Wires.Resets), mTimer(Wires.Time) {
  const Description &Settings = Wires.Settings;
  // Kept as the position in the list: 0 for none, 1 for S3, 2 for S4. Reset relies on this order.
  mWakeFrom                   = Settings.Choice("pch.wake-from", {"none", "s3", "s4"});
  mRtcPowerFailed             = Settings.Flag("pch.rtc-power-failed");
  mFuses                      = static_cast<U32>(Settings.Number("pch.fuse-disable", 0, 0xFFFFFFFF));
  // The watchdog's surviving bits as an earlier boot left them, e.g. 0x00400000: it died without announcing it.
  mWatchdogAtPowerOn = static_cast<U32>(Settings.Number("pch.watchdog-at-power-on", 0, 0xFFFFFFFF));
  if ((mWatchdogAtPowerOn & ~WdtSurvives) != 0) {
    Settings.Reject("pch.watchdog-at-power-on", "only bits 25:22 survive a power cycle");
  }

  mConfigBlock = std::make_unique<Config>(*this);
  mAcpiBlock   = std::make_unique<AcpiIo>(*this);
  mPwrmBlock   = std::make_unique<Pwrm>(*this);
  mBus.ClaimPciFunction("PMC", PmcFunction, *mConfigBlock);
  // The claim's 0x100 bytes match the mask in AcpiBase, and the 0x10000 bytes of the next one
  // match PwrmBase; a change to one needs the other.
  mAcpiClaim = mBus.ClaimIo("ACPI I/O", PresetAcpiBase, 0x100, *mAcpiBlock);
  mPwrmClaim = mBus.ClaimMmio("PWRM", PresetPwrmBase, 0x10000, *mPwrmBlock);
}

PowerManagement::~PowerManagement() = default;

// Drops the low byte with the I/O space flag in bit 0: 0x1801 gives 0x1800.
U16 PowerManagement::AcpiBase() const {
  return static_cast<U16>(mConfig.Get32(AcpiBaseRegister) & 0xFF00);
}

U32 PowerManagement::PwrmBase() const {
  return mConfig.Get32(PwrmBaseRegister) & 0xFFFF0000;
}

void PowerManagement::Reset(ResetKind Kind) {
  // An alarm left over from the boot before would otherwise reset the new one.
  if (mWatchdogAlarm) {
    mTime.Cancel(*mWatchdogAlarm);
    mWatchdogAlarm.reset();
  }
  mWatchdogWrites.clear();
  // The enable and lock bits are not among the surviving ones, so the watchdog comes up stopped
  // and open to configuration.
  mWatchdog = Kind == ResetKind::PowerOn ? mWatchdogAtPowerOn : mWatchdog & WdtSurvives;
  if (Kind == ResetKind::PowerOn) {
    mCpuConfigBits = 0;
  }

  // Has to be read before the Clear below, which would lose it.
  const bool DramKept = mConfig.Test(PmConfigA, DramKeptBit);
  mConfig.Clear();
  mConfig.SetBit(PmConfigA, DramKeptBit, DramKept);
  mConfig.SetBit(PmConfigA, WarmResetBit, Kind == ResetKind::Warm);
  mConfig.Set16(0, 0x8086);
  mConfig.Set16(2, 0x9D21);
  mConfig.Set32(AcpiBaseRegister, PresetAcpiBase | 1);
  mConfig.Set32(PwrmBaseRegister, PresetPwrmBase);
  mConfig.Set32(AcpiControl, 1U << AcpiEnableBit | 1U << PwrmEnableBit);
  if (Kind == ResetKind::PowerOn && mRtcPowerFailed) {
    mConfig.SetBit(PmConfigB, RtcPowerFailBit);
  }

  mAcpi.Clear();
  const bool Woke = Kind == ResetKind::Resume || (Kind == ResetKind::PowerOn && mWakeFrom != 0);
  if (Woke) {
    mAcpi.Set16(Pm1Status, 1U << 15);
    // Leaves the sleep type that the board wakes from, where the firmware looks for it: 5 for S3
    // and 6 for S4. Bit 15 of the status register, set above, reports the wake itself.
    mAcpi.SetField(Pm1Control, 12, 10, Kind == ResetKind::Resume || mWakeFrom == 1 ? 5 : 6);
  }
  mPwrm.Clear();
  mPwrm.Set32(PwrmCpuConfigBits, mCpuConfigBits);
  mPwrm.Set32(PwrmFuseDisable, mFuses);
  mResets.ArmGlobalReset(false);
  // Covers 0x40 to 0x4F, which moves both claims back to their preset bases. The reset control at
  // 0xAC lies outside this range and is therefore disarmed by the line above.
  ConfigWritten(AcpiBaseRegister, 0x10);
}

// Tests only the bytes that matter: the low half of the PWRM base is masked away, and the two
// enable bits sit in bytes 0 and 1 of the control register.
void PowerManagement::ConfigWritten(U32 Offset, unsigned Size) {
  if (Touches(Offset, Size, AcpiBaseRegister) || Touches(Offset, Size, AcpiBaseRegister + 1) ||
      Touches(Offset, Size, AcpiControl) || Touches(Offset, Size, AcpiControl + 1) ||
      Touches(Offset, Size, PwrmBaseRegister + 2) || Touches(Offset, Size, PwrmBaseRegister + 3)) {
    mBus.Move(mAcpiClaim, AcpiBase());
    // A base of 0 counts as not assigned and keeps the block off the bus even with its enable bit
    // set.
    mBus.Enable(mAcpiClaim, mConfig.Test(AcpiControl, AcpiEnableBit) && AcpiBase() != 0);
    mBus.Move(mPwrmClaim, PwrmBase());
    mBus.Enable(mPwrmClaim, mConfig.Test(AcpiControl, PwrmEnableBit) && PwrmBase() != 0);
  }
  if (Touches(Offset, Size, ResetConfig + 2)) {
    mResets.ArmGlobalReset(mConfig.Test(ResetConfig, GlobalResetBit));
  }
}

// Takes a full register value. The order matters: lock check, merge, clearing of status bits, and
// only then the decision about the alarm, which uses the new enable bit and timeout.
void PowerManagement::WatchdogWrite(U32 Value) {
  mWatchdogWrites.push_back(Value);
  U32 Next = mWatchdog;
  // Looks at the lock as it was before this write, so the write that sets it can still change the
  // configuration; later ones cannot until a reset.
  if ((mWatchdog & WdtLock) == 0) {
    Next = (Next & ~WdtConfigBits) | (Value & WdtConfigBits) | (Value & WdtLock);
  }
  Next = (Next & ~0x00FF0000U) | (Value & 0x00FF0000U); // Required field, unannounced mark, failure status.
  Next &= ~(Value & WdtStatusW1c);
  mWatchdog = Next;

  if ((mWatchdog & WdtEnabled) == 0) {
    if (mWatchdogAlarm) {
      mTime.Cancel(*mWatchdogAlarm);
      mWatchdogAlarm.reset();
    }
    return;
  }
  // Tested in Value because the bit is not stored. Setting the enable bit without it starts no
  // countdown, and a new timeout takes effect only with the next reload.
  if ((Value & WdtReload) != 0) {
    if (mWatchdogAlarm) {
      mTime.Cancel(*mWatchdogAlarm);
    }
    // The field counts seconds less one: 0x80004009 enables the watchdog with a field of 9 and
    // fires after 10 seconds.
    const Nanoseconds Timeout = (U64{mWatchdog & WdtTimeoutMask} + 1) * Second;
    mWatchdogAlarm            = mTime.At(mTime.Now() + Timeout, [this] { WatchdogExpired(); });
  }
}

void PowerManagement::WatchdogExpired() {
  mWatchdogAlarm.reset();
  // Set before the reset is requested: the bit lies within WdtSurvives, so Reset carries it into
  // the next boot.
  mWatchdog |= WdtFirstTimeout;
  mBus.Reset(ResetKind::Cold, Format("watchdog expired (control 0x%08X)", mWatchdog));
}

// The type is in bits 12:10, so a control value of 0x3400 gives 5 and ends the boot with a resume
// to follow. Every other type, 0 included, powers the board off.
void PowerManagement::Sleep(U32 Control) {
  const U32 Type = Bits(Control, 12, 10);
  if (Type == 5) {
    throw BootEnd(EndKind::PowerOff, "sleep to S3", ResetKind::Resume);
  }
  mBus.PowerOff(Format("sleep type %u entered (PM1 control 0x%08X)", Type, Control));
}

void PowerManagement::Describe(Report &Out) const {
  Out.Add("watchdog", Format("0x%08X after %zu writes", mWatchdog, mWatchdogWrites.size()));
}

} // namespace Emulation::Silicon

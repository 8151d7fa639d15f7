// The PCH's power controller: its configuration space with the ACPI and PWRM bases, the ACPI I/O block (PM1
// status and control with sleep, the PM timer, SMI enable, the TCO watchdog) and the PWRM registers.
//
// The watchdog counts in virtual time once started; when it expires it marks its time-out status and resets the
// board, also while the processor waits in a dead loop. Its status bits and the unannounced-reset mark survive
// resets, as on the hardware.
#pragma once

#include <memory>
#include <optional>

#include "Emulation/Board/Board.h"
#include "Emulation/Board/RegisterStore.h"
#include "Emulation/Board/ResetControl.h"
#include "Emulation/Board/Timers.h"

namespace Emulation::Silicon {

class PowerManagement final : public Device {
public:
  explicit PowerManagement(const Wiring &Wires);
  ~PowerManagement() override;

  void Reset(ResetKind Kind) override;
  void Describe(Report &Out) const override;

  U32 Watchdog() const { return mWatchdog; }
  /// Every value written to the watchdog register during this boot.
  const std::vector<U32> &WatchdogWrites() const { return mWatchdogWrites; }
  U16                     AcpiBase() const;
  U32                     PwrmBase() const;
  U32                     PwrmRegister(U32 Offset) const { return mPwrm.Get32(Offset); }
  U32                     ConfigRegister(U32 Offset) const { return mConfig.Get32(Offset); }

  class Config;
  class AcpiIo;
  class Pwrm;

private:
  void ConfigWritten(U32 Offset, unsigned Size);
  void WatchdogWrite(U32 Value);
  void WatchdogExpired();
  void Sleep(U32 Control);

  Bus                    &mBus;
  Clock                  &mTime;
  ResetControl           &mResets;
  PmTimer                 mTimer;
  RegisterStore           mConfig{0x1000};
  RegisterStore           mAcpi{0x100};
  RegisterStore           mPwrm{0x10000};
  std::unique_ptr<Config> mConfigBlock;
  std::unique_ptr<AcpiIo> mAcpiBlock;
  std::unique_ptr<Pwrm>   mPwrmBlock;
  ClaimId                 mAcpiClaim = 0;
  ClaimId                 mPwrmClaim = 0;

  U32                           mWatchdog = 0;
  std::vector<U32>              mWatchdogWrites;
  std::optional<Clock::AlarmId> mWatchdogAlarm;
  U32                           mCpuConfigBits = 0;

  // Settings
  unsigned mWakeFrom; ///< 0 none, 1 S3, 2 S4.
  bool     mRtcPowerFailed;
  U32      mFuses;
  U32      mWatchdogAtPowerOn;
};

} // namespace Emulation::Silicon

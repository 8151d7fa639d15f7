// The management engine as HECI1 (D22 F0) shows it: configuration space with the firmware status registers, and
// the host interface's two circular buffers of 32-bit slots. The engine takes the host's fragments when the host
// generates an interrupt, answers the requests it knows, and hands its replies over in fragments as the buffer has
// room. Knobs make it silent, split or inflate its replies, and set its answers.
//
// After each reset the engine tells the host how much memory it wants (configuration +0x44: bit 16 valid, bits 6:0
// the size in MB): me.memory-mb = n (default 32), me.memory-ready-ms = n of virtual time before it does (default 0).
//
// Also here: the TXT public registers that the firmware reads before the TPM set-up, and the firmware TPM's
// locality 0 with its command buffer.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "Emulation/Board/Board.h"
#include "Emulation/Board/RegisterStore.h"

namespace Emulation::Silicon {

class ManagementEngine final : public Device {
public:
  explicit ManagementEngine(const Wiring &Wires);
  ~ManagementEngine() override;

  void Reset(ResetKind Kind) override;
  void Describe(Report &Out) const override;

  /// Every dword the host wrote to its buffer, headers included, in order.
  const std::vector<U32> &Received() const { return mReceived; }
  /// The TXT public registers (0xFED30000), which survive resets; the safer-mode model clears the wake error.
  RegisterStore &Txt() { return mTxt; }
  /// The host's interface resets of this boot.
  unsigned InterfaceResets() const { return mResets; }

  /// The firmware TPM's command-buffer address, as the DRAM-init-done step left it.
  U32 TpmCommandBuffer() const { return mTpm.Get32(0x80); }

  class Config;
  class Mmio;
  class Tpm;

private:
  void HostStatusWritten(U32 Value);
  void TakeHostFragments();
  void Answer(const std::vector<U8> &Message);
  void Deliver();
  U32  HostStatus() const;
  U32  EngineStatus() const;
  void PublishMemorySize();

  Bus                    &mBus;
  Clock                  &mTime;
  std::unique_ptr<Config> mConfigBlock;
  std::unique_ptr<Mmio>   mMmioBlock;
  std::unique_ptr<Tpm>    mTpmBlock;
  RegisterStore           mTpm{0x1000};
  RegisterStore           mConfig{0x1000};
  RegisterStore           mTxt{0x1000};
  U8                      mTpmAccess = 0x81;
  RegisterStore           mLowPower{0x1000};
  ClaimId                 mClaim = 0;

  static constexpr unsigned Depth = 32;
  std::deque<U32>           mHostRing;   ///< Written by the host, not yet taken.
  std::deque<U32>           mEngineRing; ///< Written by the engine, not yet read.
  U8                        mHostRead = 0, mHostWrite = 0, mEngineRead = 0, mEngineWrite = 0;
  bool                      mHostReady = false, mHostReset = false, mInterruptStatus = false, mInterruptEnable = false;
  bool                      mEngineReady = true;
  std::vector<U8>           mPartial;    ///< A message whose last fragment has not come yet.
  std::deque<std::vector<U32>> mPending; ///< Reply fragments that wait for room.
  std::vector<U32>             mReceived;
  unsigned                     mResets        = 0;
  unsigned                     mOversizedLeft = 0;
  Nanoseconds                  mMemoryReadyAt = 0;

  // Settings
  U32                   mStatus1, mStatus2, mStatus3;
  bool                  mSilent;
  U8                    mResult, mAction;
  U16                   mChipsetInitVersion;
  bool                  mResetRequest;
  unsigned              mOversized;
  std::vector<unsigned> mFragmentSizes;
  U8                    mMemoryMb    = 32;
  Nanoseconds           mMemoryDelay = 0;
};

} // namespace Emulation::Silicon

// The PCH's SMBus host controller (D31 F4) and the devices on its bus: the SPD EEPROMs of the DIMM slots, devices
// that take part in SMBus 2.0 address resolution, and a host-notify sender.
//
// A transaction runs in virtual time once started; the host status shows it busy until it is done. Faults from
// the board file make it end with bus errors, CRC errors, or never.
#pragma once

#include <memory>
#include <vector>

#include "Emulation/Board/Board.h"
#include "Emulation/Board/RegisterStore.h"

namespace Emulation::Silicon {

/// One transaction as a device on the bus sees it.
struct SmbusTransfer {
  enum class Kind { Quick, Byte, ByteData, WordData, ProcessCall, Block, I2cRead, BlockProcessCall };
  Kind            What;
  bool            Read;
  U8              Address; ///< 7 bits.
  U8              Command;
  U16             Word;       ///< Data in for writes and process calls, data out for reads.
  std::vector<U8> Bytes;      ///< Block data in and out; the bytes of an I2C read.
  unsigned        Wanted = 0; ///< Bytes an I2C read may take.
};

class SmbusDevice {
public:
  virtual ~SmbusDevice()                 = default;
  virtual bool Answers(U8 Address) const = 0;
  /// False when the device does not acknowledge.
  virtual bool Transfer(SmbusTransfer &Transfer) = 0;
  virtual void Reset(ResetKind) {}
};

class SmbusController final : public Device, public RegisterBlock {
public:
  explicit SmbusController(const Wiring &Wires);
  ~SmbusController() override;

  void Reset(ResetKind Kind) override;
  void Describe(Report &Out) const override;
  U64  Read(U32 Offset, unsigned Size) override;
  void Write(U32 Offset, unsigned Size, U64 Value) override;

  void AddDevice(std::unique_ptr<SmbusDevice> Device) { mDevices.push_back(std::move(Device)); }
  /// Started transactions of this boot.
  unsigned Transactions() const { return mTransactions; }
  /// Addresses that address resolution assigned, in order.
  std::vector<U8> ArpAddresses() const;

  class Config;

private:
  U8   ReadRegister(U32 Offset);
  void WriteRegister(U32 Offset, U8 Value);
  void Start(U8 Control);
  void Finish();
  void NextI2cByte();
  void ConfigWritten();

  Bus                                      &mBus;
  Clock                                    &mTime;
  std::unique_ptr<Config>                   mConfigBlock;
  RegisterStore                             mConfig{0x1000};
  ClaimId                                   mIoClaim = 0;
  std::vector<std::unique_ptr<SmbusDevice>> mDevices;

  // Host interface state.
  U8            mStatus = 0, mControl = 0, mCommand = 0, mAddress = 0, mData0 = 0, mData1 = 0;
  U8            mAuxStatus = 0, mAuxControl = 0;
  U8            mBlock[32]  = {};
  unsigned      mBlockIndex = 0;
  bool          mInUse      = false;
  Nanoseconds   mDoneAt     = 0;
  bool          mRunning    = false;
  SmbusTransfer mCurrent{};
  U8            mResultStatus = 0;
  unsigned      mI2cIndex     = 0;
  bool          mLastLatched  = false;
  unsigned      mTransactions = 0;
  U8            mNotifyStatus = 0, mNotifyAddress = 0;
  U16           mNotifyData = 0;

  // Faults and settings.
  unsigned mBusErrors = 0, mCrcErrors = 0, mBusErrorsLeft = 0, mCrcErrorsLeft = 0;
  bool     mSilent               = false;
  bool     mHasNotify            = false;
  U8       mSettingNotifyAddress = 0;
  U16      mSettingNotifyData    = 0;
};

} // namespace Emulation::Silicon

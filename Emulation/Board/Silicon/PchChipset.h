// The PCH's fabric as the pre-memory firmware sees it: the LPC bridge with its identity and generic I/O ranges,
// the P2SB bridge with its sideband message engine, the private register ports of the fabric, FIA, DMI, PSF,
// GPIO and PHY units, the root-port controllers, and the SATA controller's port probe.
//
// These are the board's own register numbers, written from the hardware's side; nothing here comes from the
// firmware's headers.
#pragma once

#include <map>
#include <memory>

#include "Emulation/Board/Board.h"
#include "Emulation/Board/RegisterStore.h"

namespace Emulation::Silicon {

/// Something that answers sideband configuration messages for the functions behind one port.
class SidebandTarget {
public:
  virtual ~SidebandTarget() = default;
  /// False when the function does not answer.
  virtual bool ConfigRead(U8 Fid, U32 Register, U32 &Value) = 0;
  virtual bool ConfigWrite(U8 Fid, U32 Register, U32 Value) = 0;
};

class PchChipset final : public Device {
public:
  explicit PchChipset(const Wiring &Wires);
  ~PchChipset() override;

  void Reset(ResetKind Kind) override;
  void Describe(Report &Out) const override;

  /// The private registers of a port, for tests and other devices.
  RegisterStore &Port(U8 Id);
  U32            LpcGenericRange(unsigned Index) const;

  /// Sideband messages that ran since the boot started: port << 24 | opcode << 16 | fid.
  const std::vector<U32> &Messages() const { return mMessages; }

  class Lpc;
  class P2sb;
  class Sata;
  class RootPortControllers;
  class SerialIoPort;

private:
  friend class P2sb;
  void RunSideband(RegisterStore &Config);

  Bus                                         &mBus;
  Clock                                       &mTime;
  std::unique_ptr<Lpc>                         mLpc;
  std::unique_ptr<P2sb>                        mP2sb;
  std::unique_ptr<Sata>                        mSata;
  std::vector<std::unique_ptr<SidebandTarget>> mControllerTargets;
  std::unique_ptr<SerialIoPort>                mSerialIo;
  std::map<U8, std::unique_ptr<RegisterStore>> mPorts;
  std::map<U8, SidebandTarget *>               mTargets;
  std::vector<U32>                             mMessages;

  // Settings
  U16  mDeviceId;
  U8   mRevision;
  bool mSidebandStuck;
  bool mDmiLocked;
  U32  mFiaOwners[4];
  U32  mRootPortAbsent[6];
  U32  mRootPortLaneConfig[6];
  U32  mSataPortsPresent;
};

} // namespace Emulation::Silicon

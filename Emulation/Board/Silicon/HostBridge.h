// The processor's host bridge (D0 F0) and its integrated graphics device (D2 F0). The host bridge's base registers
// move the windows they decode: MCHBAR (32 KB; this model answers the registers at 0x5400..0x543F, which place two
// more windows, and the system agent's registers from 0x6000, and leaves the memory controller's part below to the
// memory system), DMIBAR and EPBAR (4 KB each). Before firmware runs MCHBAR is already decoded, as the reset
// microcode leaves it. The graphics device exists while bit 4 of the device-enable register is set; its two BARs
// size as 16 MB (registers) and 256 MB (aperture), and its register window decodes while memory decode is on.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Emulation/Board/Board.h"
#include "Emulation/Board/RegisterStore.h"

namespace Emulation::Silicon {

class HostBridge final : public Device {
public:
  static constexpr U32 MchBarAtPowerOn = 0xFED10000;
  static constexpr U32 MchBarSize = 0x8000, DmiBarSize = 0x1000, EpBarSize = 0x1000;
  static constexpr U32 GdxcSize = 0x1000, EdramSize = 0x4000;
  static constexpr U32 IgdRegisterSize = 0x1000000, IgdApertureSize = 0x10000000;

  explicit HostBridge(const Wiring &Wires);
  ~HostBridge() override;

  void Reset(ResetKind Kind) override;
  void Describe(Report &Out) const override;

  /// The host bridge's and the graphics device's configuration space, as the firmware left it.
  const RegisterStore &Config() const { return mConfig; }
  const RegisterStore &IgdConfig() const { return mIgdConfig; }
  /// The windows' contents.
  const RegisterStore &DmiBar() const { return mDmiBar; }
  const RegisterStore &MchBarAgent() const { return mMchAgent; }
  const RegisterStore &MchBarBases() const { return mMchBases; }
  const RegisterStore &IgdRegisters() const { return mIgdRegisters; }
  /// Makes another device's MMIO claim decode at MCHBAR + Offset, moving and switching with MCHBAR.
  void FollowMchBar(ClaimId Claim, U32 Offset);
  /// The same with DMIBAR, for the DMI link's registers; what the link does not model stays in DmiBarStore.
  void FollowDmiBar(ClaimId Claim, U32 Offset);
  /// Device-enable bits that the fuses set at every reset, for the devices that other models serve.
  void           FuseDevices(U32 Bits) { mFusedDevices |= Bits; }
  RegisterStore &DmiBarStore() { return mDmiBar; }
  /// Where each window decodes now; 0 when it does not.
  U64 WindowBase(const char *Name) const;

  class ConfigSpace;
  class IgdConfigSpace;
  class BaseRegisters;

private:
  void Decode();

  Bus                                 &mBus;
  U16                                  mDeviceId;
  bool                                 mIgdFitted;
  U16                                  mIgdDeviceId;
  U32                                  mCapability[2];
  std::unique_ptr<ConfigSpace>         mConfigBlock;
  std::unique_ptr<IgdConfigSpace>      mIgdConfigBlock;
  std::unique_ptr<BaseRegisters>       mBasesBlock;
  RegisterStore                        mConfig{0x1000};
  RegisterStore                        mIgdConfig{0x1000};
  RegisterStore                        mMchBases{0x40};
  RegisterStore                        mMchAgent{MchBarSize - 0x6000};
  RegisterStore                        mDmiBar{DmiBarSize};
  RegisterStore                        mEpBar{EpBarSize};
  RegisterStore                        mGdxc{GdxcSize};
  RegisterStore                        mEdram{EdramSize};
  RegisterStore                        mIgdRegisters{IgdRegisterSize};
  std::vector<std::pair<ClaimId, U32>> mMchBarFollowers;
  std::vector<std::pair<ClaimId, U32>> mDmiBarFollowers;
  U32                                  mFusedDevices = 0;
  ClaimId mMchBasesClaim = 0, mMchAgentClaim = 0, mDmiClaim = 0, mEpClaim = 0, mGdxcClaim = 0, mEdramClaim = 0,
          mIgdClaim = 0;
};

} // namespace Emulation::Silicon

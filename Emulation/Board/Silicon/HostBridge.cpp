// The host bridge, its windows and the integrated graphics device.
#include "Emulation/Board/Silicon/HostBridge.h"

namespace Emulation::Silicon {

namespace {

// Serves the configuration spaces of two PCI functions and keeps the memory windows where their
// base registers put them. Accesses arrive through small register blocks that change the owner's
// stores and then call Decode, which works out the place of each claimed window from the registers
// alone. Reset loads the power-on values and ends in the same Decode, so bus and registers agree
// again after each accepted write. Other devices attach their own claims to two of the windows
// through the Follow methods, and WindowBase reads the same registers for reports.
constexpr PciFunction HostFunction{0, 0, 0};
constexpr PciFunction IgdFunction{0, 2, 0};

// Host-bridge configuration registers.
constexpr U32 EpBarRegister = 0x40, MchBarRegister = 0x48, DeviceEnable = 0x54, PciExpressBarRegister = 0x60,
              DmiBarRegister   = 0x68;
constexpr U32      CapabilityA = 0xE4, CapabilityB = 0xE8;
constexpr unsigned DeviceEnableIgd = 4;

// Base registers inside MCHBAR.
constexpr U32 EdramBarRegister = 0x08, GdxcBarRegister = 0x20; // from MCHBAR + 0x5400
constexpr U32 MchBasesOffset = 0x5400, MchAgentOffset = 0x6000;

// Graphics device registers.
constexpr U32 IgdCommand = 0x04, IgdBar0 = 0x10, IgdBar2 = 0x18;
constexpr U32 Bar64 = 0x4, Prefetchable = 0x8;

/// The base of a 64-bit base register pair whose bit 0 enables it, or 0 when disabled or above 4 GB.
U64 EnabledBase(const RegisterStore &Store, U32 Register, U32 Size) {
  const U32 Low = Store.Get32(Register);
  if ((Low & 1) == 0 || Store.Get32(Register + 4) != 0) {
    return 0;
  }
  // Size must be a power of two, so that Size - 1 masks the low bits; the mask also strips the
  // enable bit. With 0xFED10001 in the register and a size of 0x8000 the result is 0xFED10000.
  return Low & ~(Size - 1);
}

} // namespace

// Reads come straight from the store. An accepted write is followed by Decode, because it may have
// moved, opened or closed a window.
class HostBridge::ConfigSpace final : public RegisterBlock {
public:
  explicit ConfigSpace(HostBridge &Owner) : mOwner(Owner) {}
  U64  Read(U32 Offset, unsigned Size) override { return mOwner.mConfig.Get(Offset, Size); }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    if (Offset < 0x04 || (Offset >= CapabilityA && Offset < CapabilityB + 4)) {
      return; // identity and capabilities are fused
    }
    mOwner.mConfig.Set(Offset, Size, Value);
    mOwner.Decode();
  }

private:
  HostBridge &mOwner;
};

class HostBridge::IgdConfigSpace final : public RegisterBlock {
public:
  explicit IgdConfigSpace(HostBridge &Owner) : mOwner(Owner) {}
  // Evaluated at each access and by Decode too, so clearing the device-enable bit hides the
  // function and closes its register window in the same write. The stored registers are kept
  // meanwhile and show again once the bit is set.
  bool Present() const { return mOwner.mIgdFitted && mOwner.mConfig.Test(DeviceEnable, DeviceEnableIgd); }
  U64  Read(U32 Offset, unsigned Size) override {
    return Present() ? mOwner.mIgdConfig.Get(Offset, Size) : AllOnes(Size);
  }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    if (!Present() || Offset < 0x04 || (Offset >= 0x08 && Offset < 0x0C)) {
      return;
    }
    RegisterStore &Config = mOwner.mIgdConfig;
    // The raw value goes in first and the BARs are then cut to shape, which is what answers a
    // sizing probe: 0xFFFFFFFF written to the first BAR reads back as 0xFF000004, to the second as
    // 0xF000000C. Decode must come after this, since it takes the base from the store.
    Config.Set(Offset, Size, Value);
    // The BARs decode 16 MB and 256 MB; their low bits say 64-bit (and prefetchable for the aperture).
    Config.Set32(IgdBar0, (Config.Get32(IgdBar0) & ~(IgdRegisterSize - 1)) | Bar64);
    Config.Set32(IgdBar2, (Config.Get32(IgdBar2) & ~(IgdApertureSize - 1)) | Bar64 | Prefetchable);
    mOwner.Decode();
  }

private:
  HostBridge &mOwner;
};

/// MCHBAR + 0x5400..0x543F: the two base registers there move their windows.
class HostBridge::BaseRegisters final : public RegisterBlock {
public:
  explicit BaseRegisters(HostBridge &Owner) : mOwner(Owner) {}
  U64  Read(U32 Offset, unsigned Size) override { return mOwner.mMchBases.Get(Offset, Size); }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    mOwner.mMchBases.Set(Offset, Size, Value);
    mOwner.Decode();
  }

private:
  HostBridge &mOwner;
};

// The blocks may only keep the reference they get here, because the register stores are declared
// after them and are not constructed yet. The MMIO windows are claimed at base 0 and get their
// real places from Decode.
HostBridge::HostBridge(const Wiring &Wires)
    : mBus(Wires.Lines), mDeviceId(static_cast<U16>(Wires.Settings.Number("sa.host-bridge", 0x5904, 0xFFFF))),
      mIgdFitted(Wires.Settings.Flag("sa.igd", true)),
      mIgdDeviceId(static_cast<U16>(Wires.Settings.Number("sa.igd-device", 0x5916, 0xFFFF))),
      mConfigBlock(std::make_unique<ConfigSpace>(*this)), mIgdConfigBlock(std::make_unique<IgdConfigSpace>(*this)),
      mBasesBlock(std::make_unique<BaseRegisters>(*this)) {
  const std::vector<U64> Capabilities = Wires.Settings.Numbers("sa.capabilities");
  // Entries that the setting leaves out read as 0.
  mCapability[0]                      = Capabilities.size() > 0 ? static_cast<U32>(Capabilities[0]) : 0;
  mCapability[1]                      = Capabilities.size() > 1 ? static_cast<U32>(Capabilities[1]) : 0;
  mBus.ClaimPciFunction("host bridge", HostFunction, *mConfigBlock);
  mBus.ClaimPciFunction("integrated graphics", IgdFunction, *mIgdConfigBlock);
  mMchBasesClaim = mBus.ClaimMmio("MCHBAR base registers", 0, mMchBases.Size(), *mBasesBlock);
  mMchAgentClaim = mBus.ClaimMmio("MCHBAR system agent", 0, mMchAgent.Size(), mMchAgent);
  mDmiClaim      = mBus.ClaimMmio("DMIBAR", 0, DmiBarSize, mDmiBar);
  mEpClaim       = mBus.ClaimMmio("EPBAR", 0, EpBarSize, mEpBar);
  mGdxcClaim     = mBus.ClaimMmio("GDXC window", 0, GdxcSize, mGdxc);
  mEdramClaim    = mBus.ClaimMmio("embedded DRAM window", 0, EdramSize, mEdram);
  mIgdClaim      = mBus.ClaimMmio("graphics registers", 0, IgdRegisterSize, mIgdRegisters);
}

// Defined here, where the nested block classes are complete, as the unique_ptr members need that
// to delete them.
HostBridge::~HostBridge() = default;

// Each kind of reset does the same. Afterwards MCHBAR decodes, while DMIBAR, EPBAR and the
// graphics registers stay closed until firmware opens them. The follower lists and the fused bits
// are not cleared.
void HostBridge::Reset(ResetKind) {
  for (RegisterStore *Store :
       {&mConfig, &mIgdConfig, &mMchBases, &mMchAgent, &mDmiBar, &mEpBar, &mGdxc, &mEdram, &mIgdRegisters}) {
    Store->Clear();
  }
  mConfig.Set16(0x00, 0x8086);
  mConfig.Set16(0x02, mDeviceId);
  mConfig.Set8(0x0B, 0x06); // a host bridge
  mConfig.Set32(MchBarRegister, MchBarAtPowerOn | 1);
  mConfig.Set32(PciExpressBarRegister, 0xF8000001); // the configuration window, as the reset microcode leaves it
  // The graphics bit is set even on a board without that device; Present tests mIgdFitted as well.
  mConfig.Set32(DeviceEnable, Bit(0) | Bit(DeviceEnableIgd) | mFusedDevices);
  mConfig.Set32(CapabilityA, mCapability[0]);
  mConfig.Set32(CapabilityB, mCapability[1]);
  mIgdConfig.Set16(0x00, 0x8086);
  mIgdConfig.Set16(0x02, mIgdDeviceId);
  mIgdConfig.Set8(0x0B, 0x03); // a display controller
  mIgdConfig.Set32(IgdBar0, Bar64);
  mIgdConfig.Set32(IgdBar2, Bar64 | Prefetchable);
  Decode();
}

void HostBridge::Decode() {
  // Base 0 stands for a closed window, so nothing can be placed at address 0. The move comes
  // before the enable, so that a window being opened does not first answer at its previous base.
  const auto Place = [this](ClaimId Claim, U64 Base) {
    if (Base != 0) {
      mBus.Move(Claim, Base);
    }
    mBus.Enable(Claim, Base != 0);
  };
  const U64 MchBar = EnabledBase(mConfig, MchBarRegister, MchBarSize);
  // With MCHBAR at 0xFED10000 these two land at 0xFED15400 and 0xFED16000. The test for 0 keeps a
  // closed MCHBAR from placing them at the bare offset.
  Place(mMchBasesClaim, MchBar == 0 ? 0 : MchBar + MchBasesOffset);
  Place(mMchAgentClaim, MchBar == 0 ? 0 : MchBar + MchAgentOffset);
  for (const auto &[Claim, Offset] : mMchBarFollowers) {
    Place(Claim, MchBar == 0 ? 0 : MchBar + Offset);
  }
  const U64 DmiBar = EnabledBase(mConfig, DmiBarRegister, DmiBarSize);
  Place(mDmiClaim, DmiBar);
  for (const auto &[Claim, Offset] : mDmiBarFollowers) {
    Place(Claim, DmiBar == 0 ? 0 : DmiBar + Offset);
  }
  Place(mEpClaim, EnabledBase(mConfig, EpBarRegister, EpBarSize));
  // The base registers of these two windows lie inside MCHBAR, so both windows close with it
  // although mMchBases keeps their values.
  Place(mGdxcClaim, MchBar == 0 ? 0 : EnabledBase(mMchBases, GdxcBarRegister, GdxcSize));
  Place(mEdramClaim, MchBar == 0 ? 0 : EnabledBase(mMchBases, EdramBarRegister, EdramSize));
  // The window needs the function present, memory decode on (command bit 1) and a BAR below 4 GB,
  // that is, an upper half of 0.
  const bool IgdDecodes =
      mIgdConfigBlock->Present() && IsSet(mIgdConfig.Get16(IgdCommand), 1) && mIgdConfig.Get32(IgdBar0 + 4) == 0;
  Place(mIgdClaim, IgdDecodes ? mIgdConfig.Get32(IgdBar0) & ~0xFU : 0);
}

// Decode runs at once, so a claim that is added late is placed without waiting for the next
// register write. Entries are never removed, so the claim has to outlive its use here.
void HostBridge::FollowDmiBar(ClaimId Claim, U32 Offset) {
  mDmiBarFollowers.emplace_back(Claim, Offset);
  Decode();
}

void HostBridge::FollowMchBar(ClaimId Claim, U32 Offset) {
  mMchBarFollowers.emplace_back(Claim, Offset);
  Decode();
}

// The answer is computed from the registers, not asked of the bus. The name is copied into a
// std::string because == on two character pointers would compare addresses. An unknown name gives
// 0, just like a closed window.
U64 HostBridge::WindowBase(const char *Name) const {
  const std::string Which  = Name;
  const U64         MchBar = EnabledBase(mConfig, MchBarRegister, MchBarSize);
  if (Which == "MCHBAR") {
    return MchBar;
  }
  if (Which == "DMIBAR") {
    return EnabledBase(mConfig, DmiBarRegister, DmiBarSize);
  }
  if (Which == "EPBAR") {
    return EnabledBase(mConfig, EpBarRegister, EpBarSize);
  }
  if (Which == "GDXC") {
    return MchBar == 0 ? 0 : EnabledBase(mMchBases, GdxcBarRegister, GdxcSize);
  }
  if (Which == "EDRAM") {
    return MchBar == 0 ? 0 : EnabledBase(mMchBases, EdramBarRegister, EdramSize);
  }
  return 0;
}

void HostBridge::Describe(Report &Out) const {
  Out.Add("host bridge", Format("MCHBAR 0x%llX, DMIBAR 0x%llX, EPBAR 0x%llX, graphics control 0x%04X, "
                                "device enable 0x%08X",
                                static_cast<unsigned long long>(WindowBase("MCHBAR")),
                                static_cast<unsigned long long>(WindowBase("DMIBAR")),
                                static_cast<unsigned long long>(WindowBase("EPBAR")), mConfig.Get16(0x50),
                                mConfig.Get32(DeviceEnable)));
}

} // namespace Emulation::Silicon

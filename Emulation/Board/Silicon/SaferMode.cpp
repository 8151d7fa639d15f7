// Safer-mode extensions, the launch's MSRs, the local APIC and the BIOS ACM image.
#include "Emulation/Board/Silicon/SaferMode.h"

#include "Emulation/Board/Silicon/ManagementEngine.h"

namespace Emulation::Silicon {

namespace {

// Models what a TXT launch needs from the processor: GETSEC, the MSRs the launch touches, the
// local APIC page and the header of a BIOS ACM. MSR writes land in mMsrs, which AcmRangeCached
// later reads to judge whether the module's range was cached when ENTERACCS was issued. The APIC
// page counts start-up IPIs and reports the processors through the management engine's TXT
// registers, if the board has that engine. Reset gives the MSRs their start values and sizes
// mWritten, so it has to run before the first MSR write.
constexpr unsigned Cr4Smxe      = 14;
constexpr U32      Capabilities = 0, EnterAccs = 2, Parameters = 6;
constexpr U32      MsrApicBase = 0x1B, LogicalProcessors = 8;
// What memory may still hold from an earlier measured launch, as the memory code's secrets check reads it.
constexpr U32 SecretsStatusMsr = 0x2E7;

/// The MSRs that the launch reaches, as plain storage (the APIC base is the boot processor's, xAPIC mode).
constexpr U32 LaunchMsrs[]      = {0x1B, 0x1F5, 0x2E0, 0x2E6, 0x2E7, 0x2FF, 0x401, 0x405, 0x409, 0x40D, 0x411};
// Covers 0x200 to 0x213: ten pairs with the base at the even index and the mask at the odd one.
constexpr U32 FirstVariableMtrr = 0x200, VariableMtrrs = 20;

} // namespace

// One MSR, found by its position rather than its number. The same position is used in mMsrs and
// mWritten, so the order of mMsrs must not change after construction.
class SaferMode::MsrBlock final : public RegisterBlock {
public:
  MsrBlock(SaferMode &Owner, size_t Index) : mOwner(Owner), mIndex(Index) {}
  U64  Read(U32, unsigned) override { return mOwner.mMsrs[mIndex].second; }
  void Write(U32, unsigned, U64 Value) override {
    mOwner.mMsrs[mIndex].second = Value;
    mOwner.mWritten[mIndex]     = true;
  }

private:
  SaferMode &mOwner;
  size_t     mIndex;
};

/// The local APIC page: the interrupt command register is never busy; two start-up IPIs let every application
/// processor run the platform's start-up code, which counts it in at the TXT check-in byte.
class SaferMode::ApicPage final : public RegisterBlock {
public:
  explicit ApicPage(SaferMode &Owner) : mOwner(Owner) {}
  U64  Read(U32 Offset, unsigned Size) override { return mOwner.mApicRegisters.Get(Offset, Size); }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    mOwner.mApicRegisters.Set(Offset, Size, Value);
    if (Offset == 0x300 && Size == 4) {
      const U32 Command = static_cast<U32>(Value);
      mOwner.mIpis.push_back(Command);
      // Bits 10:8 hold the delivery mode, 6 being start-up: 0xC4608 counts, while an INIT such as
      // 0xC4500 is just recorded. The second start-up IPI sets the check-in byte to 7, the
      // processors other than the boot one.
      if (Bits(Command, 10, 8) == 6 && ++mOwner.mStartups == 2 && mOwner.mEngine) {
        mOwner.mEngine->Txt().Set8(0x294, LogicalProcessors - 1);
      }
      // Bit 12 is the delivery status. Firmware polls it after sending, so it has to read back as
      // idle even if the written value had it set.
      mOwner.mApicRegisters.ClearBit(0x300, 12);
    }
  }

private:
  SaferMode &mOwner;
};

SaferMode::SaferMode(const Wiring &Wires) : mBus(Wires.Lines), mEngine(Wires.Parts.Find<ManagementEngine>()) {
  const Description &Settings = Wires.Settings;
  mCapabilities               = static_cast<U32>(Settings.Number("txt.capabilities", 0x41, 0xFFFFFFFF));
  const U32 Flags             = Settings.Flag("txt.acm-debug-signed") ? 0x80000000 : 0;
  const U32 Size              = static_cast<U32>(Settings.Number("txt.acm-size", 0x8000, AcmWindow));
  mSecretsStatus              = Settings.Number("txt.secrets-status", 0, 0xFFFFFFFF);
  mAcm.Set32(12, Flags);
  // The header gives the size in dwords, so 0x8000 bytes become 0x2000.
  mAcm.Set32(24, Size / 4);
  mBus.ClaimMmio("BIOS ACM", AcmBase, AcmWindow, mAcm);
  for (U32 Index : LaunchMsrs) {
    mMsrs.emplace_back(Index, 0);
  }
  for (U32 Index = 0; Index < VariableMtrrs; Index++) {
    mMsrs.emplace_back(FirstVariableMtrr + Index, 0);
  }
  for (size_t Index = 0; Index < mMsrs.size(); Index++) {
    mMsrBlocks.push_back(std::make_unique<MsrBlock>(*this, Index));
    mBus.ClaimMsr(Format("safer-mode MSR 0x%X", mMsrs[Index].first), mMsrs[Index].first, 1, *mMsrBlocks.back());
  }
  mApic = std::make_unique<ApicPage>(*this);
  mBus.ClaimMmio("local APIC", ApicBase, 0x1000, *mApic);
  mBus.ClaimGetsec(*this);
}

SaferMode::~SaferMode() = default;

void SaferMode::Reset(ResetKind) {
  for (auto &[Index, Value] : mMsrs) {
    // The APIC base becomes 0xFEE00900: bit 11 enables the APIC and bit 8 marks the boot
    // processor. The MTRRs return to 0, so caching has to be set up again.
    Value = Index == MsrApicBase ? (ApicBase | 0x900) : Index == SecretsStatusMsr ? mSecretsStatus : 0;
  }
  mWritten.assign(mMsrs.size(), false);
  mApicRegisters.Clear();
  mLaunches.clear();
  mIpis.clear();
  mStartups = 0;
}

bool SaferMode::MsrWritten(U32 Index) const {
  for (size_t Each = 0; Each < mMsrs.size(); Each++) {
    if (mMsrs[Each].first == Index) {
      // mWritten is empty until the first Reset, hence the size check.
      return Each < mWritten.size() && mWritten[Each];
    }
  }
  return false;
}

U64 SaferMode::Msr(U32 Index) const {
  for (const auto &[Each, Value] : mMsrs) {
    if (Each == Index) {
      return Value;
    }
  }
  return 0;
}

void SaferMode::Getsec(GetsecState &State) {
  if (!IsSet(State.Cr4, Cr4Smxe)) {
    mBus.Fault(Format("GETSEC leaf %u with CR4.SMXE clear: an invalid-opcode fault", State.Eax));
  }
  switch (State.Eax) {
    case Capabilities:
      // Index 0 in EBX holds the capability bits; other indices answer 0.
      State.Eax = State.Ebx == 0 ? mCapabilities : 0;
      return;
    case Parameters:
      // A parameter type of 0 in EAX ends the list, so the caller finds no entries and stays with
      // the defaults.
      State.Eax = State.Ebx = State.Ecx = State.Edx = 0;
      return;
    case EnterAccs:
      // The caching state is judged now, while the MTRRs still hold the caller's values; a reset
      // zeroes them.
      mLaunches.push_back({State.Esi, State.Ebx, State.Ecx, AcmRangeCached(State.Ebx, State.Ecx)});
      if (State.Esi == 0 && mEngine) {
        mEngine->Txt().Set8(0x08, mEngine->Txt().Get8(0x08) & ~0x41); // the secrets are gone
      }
      mBus.Reset(ResetKind::Cold,
                 Format("the BIOS ACM ran function %u from 0x%08X and reset the platform", State.Esi, State.Ebx));
    default:
      mBus.Fault(Format("GETSEC leaf %u, which this processor does not model", State.Eax));
  }
}

// Requires exactly 0x800 in the default-type MSR: MTRRs on, fixed ranges off, default type
// uncached. The 64-bit page counter keeps a range that ends at 4 GB from wrapping.
bool SaferMode::AcmRangeCached(U32 Base, U32 Size) const {
  if (Msr(0x2FF) != 0x800) {
    return false;
  }
  // Every 4 KB page of the module must lie in a write-back range.
  for (U64 Page = Base; Page < U64{Base} + Size; Page += 0x1000) {
    bool Covered = false;
    for (U32 Pair = 0; Pair < VariableMtrrs / 2 && !Covered; Pair++) {
      const U64 PhysBase = Msr(FirstVariableMtrr + 2 * Pair), PhysMask = Msr(FirstVariableMtrr + 2 * Pair + 1);
      // The pair must be valid (mask bit 11), of type 6 (write-back) and match the page under its
      // mask. Base 0xFEB00006 with mask 0x7FFFFF0800 covers 64 KB: page 0xFEB07000 matches,
      // 0xFEB10000 does not.
      Covered = IsSet(PhysMask, 11) && (PhysBase & 0xFF) == 6 &&
                (Page & PhysMask & ~U64{0xFFF}) == (PhysBase & PhysMask & ~U64{0xFFF});
    }
    if (!Covered) {
      return false;
    }
  }
  return true;
}

void SaferMode::Describe(Report &Out) const {
  std::string Launched;
  for (const Launch &Each : mLaunches) {
    Launched += Format("; function %u of the module at 0x%08X, %u bytes, %s", Each.Function, Each.Base, Each.Size,
                       Each.Cached ? "cached write-back" : "NOT cached");
  }
  Out.Add("safer mode", Format("%zu ACM launches, %zu IPIs, MSR 0x2E6 0x%llX%s", mLaunches.size(), mIpis.size(),
                               static_cast<unsigned long long>(Msr(0x2E6)), Launched.c_str()));
}

} // namespace Emulation::Silicon

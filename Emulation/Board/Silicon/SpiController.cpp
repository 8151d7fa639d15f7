// The SPI flash controller.
#include "Emulation/Board/Silicon/SpiController.h"

#include <algorithm>
#include <bit>

namespace Emulation::Silicon {

namespace {

constexpr PciFunction SpiFunction{0, 31, 5};
constexpr U32         BarRegister     = 0x10;
constexpr U32         CommandRegister = 0x04;
constexpr U32         BiosControl     = 0xDC;

// MMIO registers.
constexpr U32 HwSeqStatus  = 0x04;
constexpr U32 FlashAddr    = 0x08;
constexpr U32 DataWindow   = 0x10;
constexpr U32 RegionAccess = 0x50;
constexpr U32 RegionBase   = 0x54;
constexpr U32 DescControl  = 0xB4;
constexpr U32 DescData     = 0xB8;
constexpr U32 Capability0  = 0xC4;
constexpr U32 StrapLock    = 0xF0;
constexpr U32 StrapControl = 0xF4;
constexpr U32 StrapValue   = 0xF8;

constexpr U32      Done = 1U << 0, Error = 1U << 1, InProgress = 1U << 5, LockDown = 1U << 11, GoBit = 1U << 16;
constexpr unsigned BusyReads = 2;

constexpr U32 NotPresent = 0x00007FFF;

constexpr U32 Region(U32 Base, U32 Limit) {
  return (Base >> 12) | (Limit >> 12) << 16;
}

} // namespace

class SpiController::Config final : public RegisterBlock {
public:
  explicit Config(SpiController &Owner) : mOwner(Owner) {}
  U64  Read(U32 Offset, unsigned Size) override { return mOwner.mConfig.Get(Offset, Size); }
  void Write(U32 Offset, unsigned Size, U64 Value) override {
    if (Offset < 0x04) {
      return;
    }
    mOwner.mConfig.Set(Offset, Size, Value);
    if (Touches(Offset, Size, BiosControl)) {
      // The write-protection bit is the board's; the firmware cannot take it away.
      mOwner.mConfig.SetBit(BiosControl, 5, mOwner.mWriteProtect);
      if (mOwner.mWriteProtect) {
        mOwner.mConfig.ClearBit(BiosControl, 0);
      }
    }
    mOwner.ConfigWritten();
  }

private:
  SpiController &mOwner;
};

SpiController::SpiController(const Wiring &Wires) : mBus(Wires.Lines), mFlash(Wires.Flash) {
  const Description &Settings = Wires.Settings;
  const U32          Size     = mFlash.Size();
  mTwoComponents              = Settings.Flag("spi.two-components");
  mErase64k                   = Settings.Flag("spi.erase-64k", true);
  mWriteProtect               = Settings.Flag("spi.write-protect");
  mLockedDown                 = Settings.Flag("spi.locked-down");
  mReadAccess                 = static_cast<U8>(Settings.Number("spi.read-access", 0x03, 0xFF));
  mWriteAccess                = static_cast<U8>(Settings.Number("spi.write-access", 0x02, 0xFF));
  mJedecId                    = static_cast<U32>(Settings.Number("spi.jedec-id", 0x1840EF, 0xFFFFFF));

  // Descriptor, ME below the BIOS, which takes the upper half of the chip.
  auto      Regions     = Settings.Numbers("spi.regions");
  const U32 Defaults[6] = {
      Region(0, 0), Region(Size / 2, Size - 1), Region(0x1000, Size / 2 - 1), NotPresent, NotPresent, NotPresent};
  for (unsigned Index = 0; Index < 6; Index++) {
    mRegions[Index] = Index < Regions.size() ? static_cast<U32>(Regions[Index]) : Defaults[Index];
  }
  const U32 Component = mTwoComponents ? Size / 2 : Size;
  const U32 Density   = static_cast<U32>(std::countr_zero(Component / 0x80000));
  std::fill(&mDescriptor[0][0], &mDescriptor[0][0] + 8, 0);
  mDescriptor[0][1] = (mTwoComponents ? 1U : 0U) << 8;
  mDescriptor[1][0] = Density | (mTwoComponents ? Density << 4 : 0);
  // PCH straps at 0x100 (128 bytes), CPU straps at 0x300 (8 bytes).
  mDescriptor[0][2] = 0x10U << 16 | 0x20U << 24;
  mDescriptor[0][3] = 0x30U | 0x02U << 8;

  const U16 CpuStrap    = static_cast<U16>(Settings.Number("spi.cpu-strap", 0, 0xFFFF));
  mFlash.Bytes()[0x300] = static_cast<U8>(CpuStrap);
  mFlash.Bytes()[0x301] = static_cast<U8>(CpuStrap >> 8);

  mConfigBlock = std::make_unique<Config>(*this);
  mBus.ClaimPciFunction("SPI controller", SpiFunction, *mConfigBlock);
  mClaim = mBus.ClaimMmio("SPI controller", 0xFE010000, 0x1000, *this);
  mBus.Enable(mClaim, false);
}

SpiController::~SpiController() = default;

void SpiController::Reset(ResetKind) {
  mConfig.Clear();
  mConfig.Set16(0, 0x8086);
  mConfig.Set16(2, 0x9D24);
  mConfig.SetBit(BiosControl, 5, mWriteProtect);
  mMmio.Clear();
  mMmio.Set32(HwSeqStatus, mLockedDown ? LockDown : 0);
  mMmio.Set8(RegionAccess, mReadAccess);
  mMmio.Set8(RegionAccess + 1, mWriteAccess);
  for (unsigned Index = 0; Index < 6; Index++) {
    mMmio.Set32(RegionBase + 4 * Index, mRegions[Index]);
  }
  mMmio.Set32(Capability0, mErase64k ? 1U << 29 : 0);
  mMmio.Set32(Capability0 + 4, mErase64k ? 1U << 29 : 0);
  mMmio.Set32(StrapControl, mStrapControl);
  mMmio.Set32(StrapValue, mStrapValue);
  mBusyReads = 0;
  mCycles.clear();
  ConfigWritten();
}

void SpiController::ConfigWritten() {
  mBus.Move(mClaim, mConfig.Get32(BarRegister) & ~0xFFFU);
  mBus.Enable(mClaim, IsSet(mConfig.Get16(CommandRegister), 1) && (mConfig.Get32(BarRegister) & ~0xFFFU) != 0);
}

U64 SpiController::Read(U32 Offset, unsigned Size) {
  if (Touches(Offset, Size, HwSeqStatus) && mBusyReads != 0 && --mBusyReads == 0) {
    Run();
  }
  if (Offset == DescData) {
    const U32 Control = mMmio.Get32(DescControl);
    const U32 Section = Bits(Control, 14, 12);
    const U32 Index   = Bits(Control, 11, 2);
    return Section < 2 && Index < 4 ? mDescriptor[Section][Index] : 0;
  }
  return mMmio.Get(Offset, Size);
}

void SpiController::Write(U32 Offset, unsigned Size, U64 Value) {
  if (Offset >= RegionAccess && Offset < StrapLock && Offset != DescControl) {
    return; // Descriptor-loaded registers are read-only.
  }
  if ((Offset == StrapControl || Offset == StrapValue) && IsSet(mMmio.Get32(StrapLock), 0)) {
    return;
  }
  if (Offset >= HwSeqStatus && Offset < HwSeqStatus + 4) {
    // Done and error are write-one-to-clear; the lock-down bit stays.
    const U32 Written = WrittenTo(HwSeqStatus, Offset, Size, Value);
    U32       Status  = mMmio.Get32(HwSeqStatus);
    U32       Touched = static_cast<U32>(Mask(8 * (Offset - HwSeqStatus + Size) - 1, 8 * (Offset - HwSeqStatus)));
    Status &= ~(Written & (Done | Error) & Touched);
    Status = (Status & (0xFFFF | ~Touched)) | (Written & 0xFFFF0000 & Touched & ~GoBit);
    mMmio.Set32(HwSeqStatus, Status);
    if ((Written & GoBit & Touched) != 0) {
      Go();
    }
    return;
  }
  mMmio.Set(Offset, Size, Value);
  if (Offset == StrapControl || Offset == StrapValue) {
    mStrapControl = mMmio.Get32(StrapControl);
    mStrapValue   = mMmio.Get32(StrapValue);
  }
}

void SpiController::Go() {
  if ((mMmio.Get32(HwSeqStatus) & InProgress) != 0) {
    return;
  }
  mMmio.Set32(HwSeqStatus, mMmio.Get32(HwSeqStatus) | InProgress);
  mBusyReads = BusyReads;
}

U32 SpiController::RegionOf(U32 Address) const {
  for (U32 Index = 0; Index < 6; Index++) {
    const U32 Value = mRegions[Index];
    const U32 Base  = Bits(Value, 14, 0) << 12;
    const U32 Limit = (Bits(Value, 30, 16) << 12) | 0xFFF;
    if (Value != NotPresent && Address >= Base && Address <= Limit) {
      return Index;
    }
  }
  return 6;
}

bool SpiController::Allowed(U32 Address, U32 Count, bool IsWrite) const {
  const U32 First = RegionOf(Address);
  if (First == 6 || RegionOf(Address + Count - 1) != First) {
    return false;
  }
  return IsSet(IsWrite ? mWriteAccess : mReadAccess, First);
}

void SpiController::Run() {
  U32        Status       = mMmio.Get32(HwSeqStatus);
  const U8   Code         = static_cast<U8>(Bits(Status, 20, 17));
  const U32  Count        = Bits(Status, 29, 24) + 1;
  const U32  Address      = mMmio.Get32(FlashAddr) & 0x7FFFFFF;
  const bool WriteEnabled = IsSet(mConfig.Get8(BiosControl), 0);
  bool       Failed       = false;
  auto       Bytes        = mFlash.Bytes();

  switch (Code) {
    case 0: // read
      Failed = Address + Count > Bytes.size() || !Allowed(Address, Count, false);
      for (U32 Index = 0; !Failed && Index < Count; Index++) {
        mMmio.Set8(DataWindow + Index, Bytes[Address + Index]);
      }
      break;
    case 2: // write
      Failed = !WriteEnabled || Address + Count > Bytes.size() || (Address & 0xFF) + Count > 0x100 ||
               !Allowed(Address, Count, true);
      for (U32 Index = 0; !Failed && Index < Count; Index++) {
        Bytes[Address + Index] &= mMmio.Get8(DataWindow + Index);
      }
      break;
    case 3:   // 4 KB erase
    case 4: { // 64 KB erase
      const U32 Block = Code == 3 ? 0x1000 : 0x10000;
      Failed          = !WriteEnabled || (Address & (Block - 1)) != 0 || Address + Block > Bytes.size() ||
               (Code == 4 && !mErase64k) || !Allowed(Address, Block, true);
      if (!Failed) {
        std::fill_n(Bytes.begin() + Address, Block, U8{0xFF});
      }
      break;
    }
    case 5: // SFDP
      for (U32 Index = 0; Index < Count; Index++) {
        const U32 At = Address + Index;
        mMmio.Set8(DataWindow + Index, At < 4 ? "SFDP"[At] : 0xFF);
      }
      break;
    case 6: // JEDEC id
      for (U32 Index = 0; Index < Count; Index++) {
        mMmio.Set8(DataWindow + Index, Index < 3 ? static_cast<U8>(mJedecId >> 8 * Index) : 0);
      }
      break;
    case 7: // write status
      mFlashStatus = mMmio.Get8(DataWindow);
      break;
    case 8: // read status
      for (U32 Index = 0; Index < Count; Index++) {
        mMmio.Set8(DataWindow + Index, mFlashStatus);
      }
      break;
    default:
      Failed = true;
      break;
  }
  mCycles.push_back({Code, Address, Count, Failed});
  Status &= ~(InProgress | GoBit);
  Status |= Failed ? Error : Done;
  mMmio.Set32(HwSeqStatus, Status);
}

void SpiController::Describe(Report &Out) const {
  Out.Add("spi", Format("%zu cycles", mCycles.size()));
}

} // namespace Emulation::Silicon

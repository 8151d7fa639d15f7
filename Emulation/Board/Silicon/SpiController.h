// The PCH's SPI flash controller (D31 F5): hardware sequencing over the board's flash chip, the flash descriptor
// as the controller reports it, region protection and the CPU strap override.
//
// A cycle runs when the firmware sets go: the controller shows it in progress for a few status reads, then does it
// to the flash array (a write only clears bits, an erase sets a block to 0xFF) or flags an error: no write enable,
// no access right to the region, or a write across a 256-byte page.
#pragma once

#include <memory>
#include <vector>

#include "Emulation/Board/Board.h"
#include "Emulation/Board/RegisterStore.h"

namespace Emulation::Silicon {

class SpiController final : public Device, public RegisterBlock {
public:
  explicit SpiController(const Wiring &Wires);
  ~SpiController() override;

  void Reset(ResetKind Kind) override;
  void Describe(Report &Out) const override;
  U64  Read(U32 Offset, unsigned Size) override;
  void Write(U32 Offset, unsigned Size, U64 Value) override;

  struct Cycle {
    U8   Code;
    U32  Address;
    U32  Count;
    bool Failed;
  };
  const std::vector<Cycle> &Cycles() const { return mCycles; }
  U16                       StrapOverride() const { return static_cast<U16>(mMmio.Get16(0xF8)); }

  class Config;

private:
  void Go();
  void Run();
  bool Allowed(U32 Address, U32 Count, bool Write) const;
  U32  RegionOf(U32 Address) const;
  void ConfigWritten();

  Bus                    &mBus;
  FlashChip              &mFlash;
  std::unique_ptr<Config> mConfigBlock;
  RegisterStore           mConfig{0x1000};
  RegisterStore           mMmio{0x1000};
  ClaimId                 mClaim     = 0;
  unsigned                mBusyReads = 0;
  std::vector<Cycle>      mCycles;
  U8                      mFlashStatus  = 0;
  U32                     mStrapControl = 0, mStrapValue = 0; ///< Survive resets.

  // Settings
  U32  mRegions[6];
  U8   mReadAccess, mWriteAccess;
  bool mTwoComponents, mErase64k, mWriteProtect, mLockedDown;
  U32  mJedecId;
  U32  mDescriptor[2][4]; ///< The descriptor dwords that the observation registers show.
};

} // namespace Emulation::Silicon

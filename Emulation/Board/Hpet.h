// The high-precision event timer: a 64-bit main counter at 24 MHz that counts while the enable bit of its
// configuration register is set. Its 1 KB window lies at 0xFED00000 + 0x1000 x n, where the chipset's HPET
// configuration (P2SB) puts it; the chipset model calls Decode() when that changes. Before any firmware runs the
// window is decoded at the first of the four bases. "hpet.start" sets where the counter starts at power-on, so that
// a board can show the firmware a counter about to wrap.
#pragma once

#include "Emulation/Board/Board.h"
#include "Emulation/Board/RegisterStore.h"

namespace Emulation {

class Hpet final : public Device, public RegisterBlock {
public:
  static constexpr U64 FirstBase = 0xFED00000;
  static constexpr U64 Hertz     = 24000000;

  explicit Hpet(const Wiring &Wires);

  void Reset(ResetKind Kind) override;
  U64  Read(U32 Offset, unsigned Size) override;
  void Write(U32 Offset, unsigned Size, U64 Value) override;
  void Describe(Report &Out) const override;

  /// Decodes the window at base Select (0..3), or not at all.
  void Decode(bool On, unsigned Select);

  U64 Counter() const;

private:
  static constexpr U32 Capabilities = 0x00, Configuration = 0x10, MainCounter = 0xF0;

  Bus          &mBus;
  Clock        &mTime;
  ClaimId       mClaim;
  RegisterStore mRegisters{0x400};
  U64           mStart;
  U64           mCounterAtEnable = 0; ///< The counter's value when it last started (or its value while stopped).
  Nanoseconds   mEnabledAt       = 0;
  U64           mReads           = 0;
};

} // namespace Emulation

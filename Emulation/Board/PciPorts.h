// The configuration-space port pair 0xCF8/0xCFC: a 32-bit address with the enable bit 31, then data in
// 0xCFC..0xCFF. Port 0xCF9 (byte accesses only) is the reset control register, a device of its own.
#pragma once

#include "Emulation/Board/Bus.h"

namespace Emulation {

class PciConfigPorts final : public Device, public RegisterBlock {
public:
  static constexpr U32 Base = 0xCF8;

  explicit PciConfigPorts(Bus &Lines);

  void Reset(ResetKind) override { mAddress = 0; }
  U64  Read(U32 Offset, unsigned Size) override;
  void Write(U32 Offset, unsigned Size, U64 Value) override;

private:
  Bus &mBus;
  U32  mAddress = 0;
};

} // namespace Emulation

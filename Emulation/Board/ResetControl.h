// The reset control register at port 0xCF9 and the lines that end a boot.
//
// Bit 2 going from 0 to 1 resets: with bit 3 a cold reset, without it a warm one, and a global reset when the power
// controller has armed it (its CF9 global-reset enable). Bits 3:1 read back.
#pragma once

#include "Emulation/Board/Bus.h"
#include "Emulation/Board/Device.h"

namespace Emulation {

class ResetControl final : public Device, public RegisterBlock {
public:
  static constexpr U32 Port = 0xCF9;

  explicit ResetControl(Bus &Lines) : mBus(Lines) {}

  /// Set by the power controller's model while its CF9 global-reset enable is on.
  void ArmGlobalReset(bool On) { mGlobalArmed = On; }
  bool GlobalResetArmed() const { return mGlobalArmed; }

  void Reset(ResetKind) override;
  U64  Read(U32 Offset, unsigned Size) override;
  void Write(U32 Offset, unsigned Size, U64 Value) override;

private:
  Bus &mBus;
  U8   mValue       = 0;
  bool mGlobalArmed = false;
};

} // namespace Emulation

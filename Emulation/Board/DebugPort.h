// A debug console at port 0x402: bytes written to it are collected as text; reading it gives 0xE9, which is how
// the firmware's debug library finds it.
#pragma once

#include <string>

#include "Emulation/Board/Bus.h"

namespace Emulation {

class DebugPort final : public Device, public RegisterBlock {
public:
  static constexpr U32 Port = 0x402;

  explicit DebugPort(Bus &Lines);

  void Reset(ResetKind) override { mText.clear(); }
  U64  Read(U32, unsigned) override { return 0xE9; }
  void Write(U32, unsigned Size, U64 Value) override;

  /// Everything written since the boot began.
  const std::string &Text() const { return mText; }

private:
  std::string mText;
};

} // namespace Emulation

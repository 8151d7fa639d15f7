// Ports 0x80 and 0x81, where the firmware shows its progress. The board only records what is written; the
// runner reads the record as codes.
#pragma once

#include <vector>

#include "Emulation/Board/Bus.h"

namespace Emulation {

class PostCodePorts final : public Device, public RegisterBlock {
public:
  static constexpr U32 Base = 0x80;

  struct PortWrite {
    U8       Port; ///< 0x80 or 0x81 (0x82, 0x83 for the upper bytes of a wide write to 0x80).
    unsigned Size;
    U32      Value;
  };

  explicit PostCodePorts(Bus &Lines);

  void Reset(ResetKind) override { mWrites.clear(); }
  U64  Read(U32 Offset, unsigned Size) override;
  void Write(U32 Offset, unsigned Size, U64 Value) override;

  const std::vector<PortWrite> &Writes() const { return mWrites; }

  /// The writes as the firmware means them: a byte to 0x81 followed by a byte to 0x80 is one 16-bit code, a wide
  /// write to 0x80 is a code of its width, a lone byte to 0x80 is an 8-bit code.
  std::vector<U32> Codes() const;

private:
  std::vector<PortWrite> mWrites;
  U8                     mLast = 0xFF;
};

} // namespace Emulation

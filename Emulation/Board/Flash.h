// The SPI flash chip. Its contents survive every reset; the top of it is what the processor sees below 4 GB.
#pragma once

#include <span>
#include <vector>

#include "Emulation/Board/Bits.h"

namespace Emulation {

class FlashChip {
public:
  explicit FlashChip(U32 Size) : mBytes(Size, 0xFF) {}

  U32           Size() const { return static_cast<U32>(mBytes.size()); }
  std::span<U8> Bytes() { return mBytes; }

  /// Where the last byte of the chip appears in the processor's address space: just below 4 GB.
  U64 MappedBase() const { return (U64{1} << 32) - mBytes.size(); }

  /// Puts Image at the top of the chip, where the reset vector and the boot firmware volume are.
  void LoadTop(std::span<const U8> Image);

private:
  std::vector<U8> mBytes;
};

} // namespace Emulation

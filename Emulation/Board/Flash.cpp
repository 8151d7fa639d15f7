// The flash chip.
#include "Emulation/Board/Flash.h"

#include <algorithm>
#include <stdexcept>

namespace Emulation {

// Copies a firmware image so that its last byte lands on the chip's last byte; bytes below the
// image stay unchanged.
void FlashChip::LoadTop(std::span<const U8> Image) {
  if (Image.size() > mBytes.size()) {
    throw std::invalid_argument("the firmware image is larger than the flash chip");
  }
  std::copy(Image.begin(), Image.end(), mBytes.end() - static_cast<std::ptrdiff_t>(Image.size()));
}

} // namespace Emulation

// Port 0x402.
#include "Emulation/Board/DebugPort.h"

namespace Emulation {

DebugPort::DebugPort(Bus &Lines) {
  Lines.ClaimIo("debug console", Port, 1, *this);
}

void DebugPort::Write(U32, unsigned Size, U64 Value) {
  for (unsigned Byte = 0; Byte < Size; ++Byte) {
    mText.push_back(static_cast<char>(Value >> 8 * Byte));
  }
}

} // namespace Emulation

// Port 0xCF9.
#include "Emulation/Board/ResetControl.h"

namespace Emulation {

// Turns a rising bit 2 into a reset request: global when armed, else cold with bit 3 set, else
// warm. Clearing mValue here lets the next boot raise that edge again.
void ResetControl::Reset(ResetKind) {
  mValue       = 0;
  mGlobalArmed = false;
}

U64 ResetControl::Read(U32, unsigned) {
  return mValue & 0x0E;
}

void ResetControl::Write(U32, unsigned, U64 Value) {
  const bool Rising = IsSet(Value, 2) && !IsSet(mValue, 2);
  mValue            = static_cast<U8>(Value & 0x0E);
  if (!Rising) {
    return;
  }
  // The order sets the priority, and it relies on mBus.Reset not returning.
  if (mGlobalArmed) {
    mBus.Reset(ResetKind::Global, Format("global reset (0x%02X to port 0xCF9, global reset armed)", U32(Value & 0xFF)));
  }
  if (IsSet(Value, 3)) {
    mBus.Reset(ResetKind::Cold, Format("cold reset (0x%02X to port 0xCF9)", U32(Value & 0xFF)));
  }
  mBus.Reset(ResetKind::Warm, Format("warm reset (0x%02X to port 0xCF9)", U32(Value & 0xFF)));
}

} // namespace Emulation

// Ports 0xCF8 and 0xCFC.
#include "Emulation/Board/PciPorts.h"

namespace Emulation {

PciConfigPorts::PciConfigPorts(Bus &Lines) : mBus(Lines) {
  // One claim for both ports, so that offsets 4..7 are the data port; the reset register's narrower claim at
  // 0xCF9 takes the byte accesses there.
  Lines.ClaimIo("configuration ports", Base, 8, *this);
}

U64 PciConfigPorts::Read(U32 Offset, unsigned Size) {
  if (Offset < 4) {
    return Size == 4 ? mAddress : AllOnes(Size);
  }
  if (!IsSet(mAddress, 31)) {
    return AllOnes(Size);
  }
  const PciFunction Function{static_cast<U8>(Bits(mAddress, 23, 16)), static_cast<U8>(Bits(mAddress, 15, 11)),
                             static_cast<U8>(Bits(mAddress, 10, 8))};
  return mBus.ReadPci(Function, (mAddress & 0xFC) + (Offset - 4), Size);
}

void PciConfigPorts::Write(U32 Offset, unsigned Size, U64 Value) {
  if (Offset < 4) {
    if (Size == 4) {
      mAddress = static_cast<U32>(Value);
    }
    return;
  }
  if (!IsSet(mAddress, 31)) {
    return;
  }
  const PciFunction Function{static_cast<U8>(Bits(mAddress, 23, 16)), static_cast<U8>(Bits(mAddress, 15, 11)),
                             static_cast<U8>(Bits(mAddress, 10, 8))};
  mBus.WritePci(Function, (mAddress & 0xFC) + (Offset - 4), Size, Value);
}

} // namespace Emulation

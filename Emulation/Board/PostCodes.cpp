// Ports 0x80 and 0x81.
#include "Emulation/Board/PostCodes.h"

namespace Emulation {

// Claims four ports, records every write to them in order, and keeps the last byte sent to the
// first port for reads. Codes interprets the record only when asked.
PostCodePorts::PostCodePorts(Bus &Lines) {
  Lines.ClaimIo("post-code ports", Base, 4, *this);
}

U64 PostCodePorts::Read(U32 Offset, unsigned Size) {
  // The ports read back the last byte written to 0x80, as on most boards.
  return Offset == 0 ? (Size == 1 ? mLast : AllOnes(Size)) : AllOnes(Size);
}

void PostCodePorts::Write(U32 Offset, unsigned Size, U64 Value) {
  mWrites.push_back({static_cast<U8>(Base + Offset), Size, static_cast<U32>(Value)});
  if (Offset == 0) {
    mLast = static_cast<U8>(Value);
  }
}

std::vector<U32> PostCodePorts::Codes() const {
  std::vector<U32> Codes;
  for (std::size_t Index = 0; Index < mWrites.size(); ++Index) {
    const auto &Each = mWrites[Index];
    // Bytes 0x12 to 0x81 and then 0x34 to 0x80 become 0x1234, and the extra step keeps 0x34 from
    // being reported again. A write to 0x81 without such a partner yields no code.
    if (Each.Port == 0x81 && Each.Size == 1 && Index + 1 < mWrites.size() && mWrites[Index + 1].Port == 0x80 &&
        mWrites[Index + 1].Size == 1) {
      Codes.push_back((Each.Value & 0xFF) << 8 | (mWrites[Index + 1].Value & 0xFF));
      ++Index;
    } else if (Each.Port == 0x80) {
      Codes.push_back(Each.Value);
    }
  }
  return Codes;
}

} // namespace Emulation

// Byte-addressable register storage: accesses of different widths overlap as they do in hardware.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "Emulation/Board/Device.h"

namespace Emulation {

// Keeps a register block as plain bytes, initially zero. The bus interface, the sized accessors
// and the bit helpers all end in Load or Store, which check the range before touching memory. It
// knows no read-only or self-clearing bits, so a device with such registers must handle them
// before it calls Set, as the HPET does.
class RegisterStore final : public RegisterBlock {
public:
  explicit RegisterStore(U32 Size) : mBytes(Size) {}

  U64  Read(U32 Offset, unsigned Size) override { return Get(Offset, Size); }
  void Write(U32 Offset, unsigned Size, U64 Value) override { Set(Offset, Size, Value); }

  U64 Get(U32 Offset, unsigned Size) const {
    switch (Size) {
      case 1:
        return Get8(Offset);
      case 2:
        return Get16(Offset);
      case 4:
        return Get32(Offset);
      // Any size other than 1, 2 or 4 is handled as 8 bytes, for the range check too.
      default:
        return Get64(Offset);
    }
  }

  void Set(U32 Offset, unsigned Size, U64 Value) {
    switch (Size) {
      case 1:
        return Set8(Offset, Value);
      case 2:
        return Set16(Offset, Value);
      case 4:
        return Set32(Offset, Value);
      default:
        return Set64(Offset, Value);
    }
  }

  U8  Get8(U32 Offset) const { return Load<U8>(Offset); }
  U16 Get16(U32 Offset) const { return Load<U16>(Offset); }
  U32 Get32(U32 Offset) const { return Load<U32>(Offset); }
  U64 Get64(U32 Offset) const { return Load<U64>(Offset); }

  // The casts drop the bits above the register's width, so Set8 with 0x1FF stores 0xFF and leaves
  // the next byte alone.
  void Set8(U32 Offset, U64 Value) { Store(Offset, static_cast<U8>(Value)); }
  void Set16(U32 Offset, U64 Value) { Store(Offset, static_cast<U16>(Value)); }
  void Set32(U32 Offset, U64 Value) { Store(Offset, static_cast<U32>(Value)); }
  void Set64(U32 Offset, U64 Value) { Store(Offset, Value); }

  /// Bits and fields of the 32-bit register at Offset.
  bool Test(U32 Offset, unsigned Number) const { return IsSet(Get32(Offset), Number); }
  U32  Field(U32 Offset, unsigned High, unsigned Low) const { return Bits(Get32(Offset), High, Low); }
  void SetBit(U32 Offset, unsigned Number, bool On = true) { SetField(Offset, Number, Number, On); }
  void ClearBit(U32 Offset, unsigned Number) { SetBit(Offset, Number, false); }
  // Reads and rewrites all 32 bits, so Offset needs four bytes inside the block even for a field
  // of one bit.
  void SetField(U32 Offset, unsigned High, unsigned Low, U64 Value) {
    Set32(Offset, WithBits(Get32(Offset), High, Low, Value));
  }

  void Clear() { std::fill(mBytes.begin(), mBytes.end(), U8{0}); }
  U32  Size() const { return static_cast<U32>(mBytes.size()); }

private:
  void Check(U32 Offset, unsigned Size) const {
    // Widened before the addition, or offset 0xFFFFFFFF with size 4 would wrap to 3 and pass. In a
    // block of 0x400 bytes, a 4-byte access fits at 0x3FC but throws at 0x3FD.
    if (U64{Offset} + Size > mBytes.size()) [[unlikely]] {
      throw BoardFault(Format("offset 0x%X is outside a register block of 0x%zX bytes", Offset, mBytes.size()));
    }
  }

  template <typename T>
  T Load(U32 Offset) const {
    Check(Offset, sizeof(T));
    T Value;
    // Offset may be unaligned, which memcpy permits and a cast pointer would not.
    std::memcpy(&Value, mBytes.data() + Offset, sizeof Value);
    return Value;
  }

  template <typename T>
  void Store(U32 Offset, T Value) {
    Check(Offset, sizeof(T));
    std::memcpy(mBytes.data() + Offset, &Value, sizeof Value);
  }

  std::vector<U8> mBytes;
};

} // namespace Emulation

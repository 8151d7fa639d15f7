// Integer names and bit helpers of the board model, which shares no code with the firmware it tests.
#pragma once

#include <cstdint>

namespace Emulation {

using U8  = std::uint8_t;
using U16 = std::uint16_t;
using U32 = std::uint32_t;
using U64 = std::uint64_t;

constexpr U64 Bit(unsigned Number) {
  return U64{1} << Number;
}

/// A mask of the bits High..Low.
constexpr U64 Mask(unsigned High, unsigned Low) {
  return (~U64{0} >> (63 - High)) & (~U64{0} << Low);
}

/// The value of the bits High..Low (at most 32 of them).
constexpr U32 Bits(U64 Value, unsigned High, unsigned Low) {
  return static_cast<U32>((Value & Mask(High, Low)) >> Low);
}

constexpr int SignedBits(U64 Value, unsigned High, unsigned Low) {
  return static_cast<int>(static_cast<std::int64_t>(Value << (63 - High)) >> (63 - High + Low));
}

constexpr bool IsSet(U64 Value, unsigned Number) {
  return (Value & Bit(Number)) != 0;
}

/// Value with the bits High..Low replaced by Field.
constexpr U64 WithBits(U64 Value, unsigned High, unsigned Low, U64 Field) {
  return (Value & ~Mask(High, Low)) | ((Field << Low) & Mask(High, Low));
}

/// What a read of Size bytes gives when nothing drives the bus.
constexpr U64 AllOnes(unsigned Size) {
  return Mask(8 * Size - 1, 0);
}

} // namespace Emulation

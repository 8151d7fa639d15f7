// What every simulated device is made of: a register interface, reset behaviour and a share of the run's report.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "Emulation/Board/Bits.h"

namespace Emulation {

/// How the boot that is about to start came about.
enum class ResetKind {
  PowerOn, ///< Nothing survives but flash and battery-backed state.
  Global,  ///< A cold reset that takes the management engine with it.
  Cold,    ///< The core well and the DRAM lose power.
  Warm,    ///< Power stays on: the DRAM keeps its state and is in self-refresh.
  Resume,  ///< Wake from S3: the core well lost power, the DRAM did not.
};

constexpr bool KeepsDram(ResetKind Kind) {
  return Kind == ResetKind::Warm || Kind == ResetKind::Resume;
}

/// Thrown when the firmware does what the hardware would not survive; it ends the run with its text.
struct BoardFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// printf into a string.
[[gnu::format(printf, 1, 2)]] std::string Format(const char *Pattern, ...);

/// The "label  text" lines that are printed after a boot.
struct Report {
  struct Line {
    std::string Label;
    std::string Text;
  };

  void Add(std::string Label, std::string Text) { Lines.push_back({std::move(Label), std::move(Text)}); }

  std::vector<Line> Lines;
};

/// Something that answers bus cycles of 1, 2, 4 or 8 bytes. Offset counts from the start of its window.
class RegisterBlock {
public:
  virtual ~RegisterBlock()                                 = default;
  virtual U64  Read(U32 Offset, unsigned Size)             = 0;
  virtual void Write(U32 Offset, unsigned Size, U64 Value) = 0;
};

/// A part of the board.
class Device {
public:
  Device()                          = default;
  Device(const Device &)            = delete;
  Device &operator=(const Device &) = delete;
  virtual ~Device()                 = default;

  /// Called before every boot, the first one included.
  virtual void Reset(ResetKind Kind) = 0;

  virtual void Describe(Report &) const {}
};

/// True when an access of Size bytes at Offset includes the byte at Byte.
constexpr bool Touches(U32 Offset, unsigned Size, U32 Byte) {
  return Byte - Offset < Size;
}

/// The bits that a write puts into the 32-bit register at Register; 0 for the bytes it does not reach.
constexpr U32 WrittenTo(U32 Register, U32 Offset, unsigned Size, U64 Value) {
  if (Offset >= Register + 4 || Offset + Size <= Register) {
    return 0;
  }
  Value &= AllOnes(Size);
  return static_cast<U32>(Offset >= Register ? Value << 8 * (Offset - Register) : Value >> 8 * (Register - Offset));
}

} // namespace Emulation

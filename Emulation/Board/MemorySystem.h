// How the memory controller, the channels and the DRAM devices (Memory/) plug into the board.
#pragma once

#include <memory>

#include "Emulation/Board/Clock.h"
#include "Emulation/Board/Description.h"
#include "Emulation/Board/Device.h"

namespace Emulation {

/// The register interface is the MCHBAR window, with offsets from its base. Every offset below RegisterSpan comes
/// here except the power controller's mailbox (0x5DA0..0x5DAB); those above it are the system agent's.
class MemorySystem : public Device, public RegisterBlock {
public:
  static constexpr U32 RegisterSpan = 0x6000;

  /// The reset pin of all DIMMs changed. It is asserted after a reset that does not keep the DRAM, with no call.
  virtual void SetDramReset(bool Asserted) = 0;

  /// The DDR supply was changed.
  virtual void SetVoltage(unsigned /*Millivolts*/) {}

  /// Whether the processor can use memory now. An access at another time ends the run.
  virtual bool Usable() const = 0;
};

/// Reads the SPD images, the seed and its own settings from Settings, which does not outlive the call.
std::unique_ptr<MemorySystem> MakeMemorySystem(const Description &Settings, Clock &Time);

} // namespace Emulation

// How the pre-memory silicon code reaches the hardware: PCI configuration space through the memory-mapped window,
// I/O ports, MMIO and time, all through EDK II's IoLib, PciExpressLib and TimerLib. Nothing else touches hardware,
// so that the same sources also run against a simulated board.
#pragma once

#include <Cpp/Edk2Pei.h>
#include <Cpp/Support.h>

#include <stddef.h>

namespace Silicon {

/// A function on PCI bus 0.
struct PciFunction {
  UINT8 Device;
  UINT8 Function;

  /// The PciExpressLib address of Register in this function's configuration space.
  constexpr UINTN At(UINT32 Register) const { return PCI_EXPRESS_LIB_ADDRESS(0, Device, Function, Register); }
  /// The physical address of Register in the memory-mapped configuration window.
  constexpr UINT32 Mmio(UINT32 Register) const {
    return PciExpressBase + (static_cast<UINT32>(Device) << 15) + (static_cast<UINT32>(Function) << 12) + Register;
  }
  bool Present() const { return PciExpressRead16(At(0)) != 0xFFFF; }

  static constexpr UINT32 PciExpressBase = 0xF8000000;
};

/// Shows a 16-bit progress code: its high byte on port 0x81, then its low byte on port 0x80.
inline VOID PostCode(UINT16 Code) {
  IoWrite8(0x81, static_cast<UINT8>(Code >> 8));
  IoWrite8(0x80, static_cast<UINT8>(Code));
}

/// Reads through Read until Done accepts the value or Attempts reads were made; true when Done accepted one.
template <class ReadFunction, class DoneFunction>
bool PollUntil(UINT32 Attempts, ReadFunction Read, DoneFunction Done) {
  for (UINT32 Attempt = 0; Attempt < Attempts; Attempt++) {
    if (Done(Read())) {
      return true;
    }
  }
  return false;
}

/// Stops the processor for good, as the reset paths do after asking the hardware for a reset.
[[noreturn]] inline VOID DeadLoop() {
  for (;;) {
    CpuDeadLoop();
  }
}

} // namespace Silicon

// TimerLib on the PCH's ACPI power-management timer: a 24-bit counter at 3.579545 MHz in the ACPI I/O space.
// The ACPI base is read from the PMC at every call, since the module that links this runs from flash and keeps
// nothing between calls.
#include <Cpp/Edk2Base.h>

extern "C" {
#include <Library/IoLib.h>
#include <Library/PciExpressLib.h>
#include <Library/TimerLib.h>
}

namespace {

constexpr UINT64 PmTimerFrequency = 3579545;
constexpr UINT32 PmTimerMask      = 0xFFFFFF;
constexpr UINTN  PmcAcpiBase      = PCI_EXPRESS_LIB_ADDRESS(0, 31, 2, 0x40);
constexpr UINT16 PmTimerOffset    = 0x08;

UINT16 PmTimerPort() {
  UINT16 Base = PciExpressRead16(PmcAcpiBase) & 0xFFFC;
  return Base != 0 && Base != 0xFFFC ? static_cast<UINT16>(Base + PmTimerOffset) : 0;
}

UINT32 ReadTimer(UINT16 Port) {
  return IoRead32(Port) & PmTimerMask;
}

/// Waits Ticks counts of the timer, following it across its wraps.
VOID WaitTicks(UINT64 Ticks) {
  UINT16 Port = PmTimerPort();
  if (Port == 0) {
    return;
  }
  UINT32 Last = ReadTimer(Port);
  while (Ticks != 0) {
    UINT32 Now     = ReadTimer(Port);
    UINT32 Elapsed = (Now - Last) & PmTimerMask;
    Last           = Now;
    Ticks          = Elapsed >= Ticks ? 0 : Ticks - Elapsed;
  }
}

} // namespace

extern "C" {

UINTN EFIAPI MicroSecondDelay(UINTN MicroSeconds) {
  WaitTicks(DivU64x32(MultU64x32(MicroSeconds, PmTimerFrequency) + 999999, 1000000));
  return MicroSeconds;
}

UINTN EFIAPI NanoSecondDelay(UINTN NanoSeconds) {
  WaitTicks(DivU64x32(MultU64x32(NanoSeconds, PmTimerFrequency) + 999999999, 1000000000));
  return NanoSeconds;
}

UINT64 EFIAPI GetPerformanceCounter(VOID) {
  UINT16 Port = PmTimerPort();
  return Port != 0 ? ReadTimer(Port) : 0;
}

UINT64 EFIAPI GetPerformanceCounterProperties(UINT64 *StartValue, UINT64 *EndValue) {
  if (StartValue != nullptr) {
    *StartValue = 0;
  }
  if (EndValue != nullptr) {
    *EndValue = PmTimerMask;
  }
  return PmTimerFrequency;
}

UINT64 EFIAPI GetTimeInNanoSecond(UINT64 Ticks) {
  // Split to keep the product inside 64 bits.
  UINT64 Seconds   = DivU64x64Remainder(Ticks, PmTimerFrequency, nullptr);
  UINT64 Remainder = Ticks - MultU64x64(Seconds, PmTimerFrequency);
  return MultU64x32(Seconds, 1000000000) +
         DivU64x64Remainder(MultU64x32(Remainder, 1000000000), PmTimerFrequency, nullptr);
}

} // extern "C"

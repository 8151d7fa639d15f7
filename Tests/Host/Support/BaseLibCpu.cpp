// The processor-specific functions of BaseLib, which cannot run in a Linux process: waiting loops and breakpoints
// fail the test instead of hanging it; interrupts are a flag; the time stamp counts up.
#include "Host.h"

namespace {
BOOLEAN               gInterrupts = TRUE;
UINT64                gTsc        = 0;
std::function<void()> gDeadLoop;
} // namespace

namespace Qz::Host {
void OnDeadLoop(std::function<void()> Handler) {
  gDeadLoop = std::move(Handler);
}
} // namespace Qz::Host

extern "C" {

VOID EFIAPI CpuDeadLoop(VOID) {
  if (gDeadLoop) {
    gDeadLoop(); // A simulated board lets time run on; it does not return.
  }
  ADD_FAILURE() << "CpuDeadLoop: the firmware would hang here";
  throw Qz::Host::AssertFailure("CpuDeadLoop");
}

VOID EFIAPI CpuBreakpoint(VOID) {
  ADD_FAILURE() << "CpuBreakpoint";
  throw Qz::Host::AssertFailure("CpuBreakpoint");
}

VOID EFIAPI CpuPause(VOID) {}
VOID EFIAPI MemoryFence(VOID) {
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
}
VOID EFIAPI SpeculationBarrier(VOID) {}

VOID EFIAPI EnableInterrupts(VOID) {
  gInterrupts = TRUE;
}
VOID EFIAPI DisableInterrupts(VOID) {
  gInterrupts = FALSE;
}
BOOLEAN EFIAPI GetInterruptState(VOID) {
  return gInterrupts;
}
VOID EFIAPI EnableDisableInterrupts(VOID) {
  gInterrupts = FALSE;
}
VOID EFIAPI CpuSleep(VOID) {}

UINT64 EFIAPI AsmReadTsc(VOID) {
  return gTsc += 1000;
}

} // extern "C"

// SynchronizationLib's spin locks for host tests. A test runs on one thread, so a lock that is already held when
// AcquireSpinLock is called would never be released: the firmware would hang there. The stand-in fails the test
// instead.
#include "Host.h"

extern "C" {
#include <Library/SynchronizationLib.h>
}

namespace {

constexpr UINTN Released = 1;
constexpr UINTN Acquired = 2;

} // namespace

extern "C" {

SPIN_LOCK *EFIAPI InitializeSpinLock(OUT SPIN_LOCK *SpinLock) {
  *SpinLock = Released;
  return SpinLock;
}

BOOLEAN EFIAPI AcquireSpinLockOrFail(IN OUT SPIN_LOCK *SpinLock) {
  if (*SpinLock != Released) {
    return FALSE;
  }
  *SpinLock = Acquired;
  return TRUE;
}

SPIN_LOCK *EFIAPI AcquireSpinLock(IN OUT SPIN_LOCK *SpinLock) {
  if (!AcquireSpinLockOrFail(SpinLock)) {
    ADD_FAILURE() << "AcquireSpinLock of a lock that is " << (*SpinLock == Acquired ? "held" : "not initialised")
                  << ": the firmware would wait for ever";
    throw std::runtime_error("spin lock never released");
  }
  return SpinLock;
}

SPIN_LOCK *EFIAPI ReleaseSpinLock(IN OUT SPIN_LOCK *SpinLock) {
  *SpinLock = Released;
  return SpinLock;
}

} // extern "C"

// Stands in for the two poll services of the platform's input drivers. The notebook's pointer drivers need no
// polling, so each service only counts its calls and logs the two counts every 100 calls of the first, for tests
// that check how often the browser calls them.
#include <Cpp/Edk2Dxe.h>

extern "C" {
#include <Protocol/PointerPoll.h>
}

namespace {

UINT64 mPollCalls  = 0;
UINT64 mPoll2Calls = 0;

EFI_STATUS EFIAPI Poll(IN POINTER_POLL_PROTOCOL *) {
  if (++mPollCalls % 100 == 0) {
    DEBUG((DEBUG_INFO, "PointerPoll stand-in: %lu calls, second service %lu calls\n", mPollCalls, mPoll2Calls));
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Poll2(IN POINTER_POLL_PROTOCOL *) {
  ++mPoll2Calls;
  return EFI_SUCCESS;
}

POINTER_POLL_PROTOCOL mPoll  = {Poll};
POINTER_POLL_PROTOCOL mPoll2 = {Poll2};

} // namespace

extern "C" EFI_STATUS EFIAPI PointerPollServicesEntry(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *) {
  EFI_HANDLE First  = nullptr;
  EFI_HANDLE Second = nullptr;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&First, &gPointerPollProtocolGuid, &mPoll, nullptr);
  if (!EFI_ERROR(Status)) {
    Status = gBS->InstallMultipleProtocolInterfaces(&Second, &gPointerPoll2ProtocolGuid, &mPoll2, nullptr);
  }
  return Status;
}

// Stand-in for the platform's fast-boot policy.
//
// Scenario opt/qz/fast-boot-policy: a number N installs a policy that answers mode N; "fail" installs one whose
// query fails (EFI_DEVICE_ERROR); "untouched" installs one that succeeds without writing the mode; without the
// file, or with "absent", no policy is installed.
#include "../Include/Scenario.h"

extern "C" {
#include <Protocol/FastBootPolicy.h>
}

namespace {

enum class PolicyAnswer { Mode, Fail, Untouched };

PolicyAnswer mAnswer = PolicyAnswer::Mode;
UINT32       mMode   = 0;

EFI_STATUS EFIAPI GetMode(IN OUT UINT32 *Mode) {
  switch (mAnswer) {
    case PolicyAnswer::Fail:
      DEBUG((DEBUG_INFO, "FastBootPolicyProtocol stand-in: query fails\n"));
      return EFI_DEVICE_ERROR;
    case PolicyAnswer::Untouched:
      DEBUG((DEBUG_INFO, "FastBootPolicyProtocol stand-in: query leaves the mode as it was\n"));
      return EFI_SUCCESS;
    case PolicyAnswer::Mode:
      break;
  }
  if (Mode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Mode = mMode;
  DEBUG((DEBUG_INFO, "FastBootPolicyProtocol stand-in: answers mode %u\n", mMode));
  return EFI_SUCCESS;
}

FAST_BOOT_POLICY_PROTOCOL mPolicy = {GetMode};

} // namespace

extern "C" EFI_STATUS EFIAPI FastBootPolicyStandInEntry(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *) {
  auto Setting = Scenario::Read("fast-boot-policy");
  if (!Setting || AsciiStrCmp(Setting.Get(), "absent") == 0) {
    DEBUG((DEBUG_INFO, "FastBootPolicyProtocol stand-in: not installed\n"));
    return EFI_SUCCESS;
  }
  if (AsciiStrCmp(Setting.Get(), "fail") == 0) {
    mAnswer = PolicyAnswer::Fail;
  } else if (AsciiStrCmp(Setting.Get(), "untouched") == 0) {
    mAnswer = PolicyAnswer::Untouched;
  } else {
    CHAR8 *End   = nullptr;
    UINTN  Value = 0;
    if (RETURN_ERROR(AsciiStrDecimalToUintnS(Setting.Get(), &End, &Value)) || *End != '\0' || Value > MAX_UINT32) {
      DEBUG((DEBUG_ERROR, "FastBootPolicyProtocol stand-in: unknown scenario '%a', not installed\n", Setting.Get()));
      return EFI_SUCCESS;
    }
    mMode = static_cast<UINT32>(Value);
  }
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&Handle, &gFastBootPolicyProtocolGuid, &mPolicy, nullptr);
  DEBUG((DEBUG_INFO, "FastBootPolicyProtocol stand-in: installed '%a' (%r)\n", Setting.Get(), Status));
  return Status;
}

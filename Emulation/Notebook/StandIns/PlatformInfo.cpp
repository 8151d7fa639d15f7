// Stands in for the platform's description for setup: 32 fixed capability bytes that open every setup page the
// notebook can show, and the machine-data state (always 1: the data may be set).
#include <Cpp/Edk2Dxe.h>

extern "C" {
#include <Protocol/PlatformInfo.h>
}

namespace {

/// What this notebook has: batteries, ME, embedded controller, TPM, both serial ports A and B, the embedded LAN,
/// and a panel; no RAID controller, no parallel ports, no second MAC. USB storage is not locked; CD-ROM boot is
/// offered.
const UINT8 Info[PLATFORM_INFO_SIZE] = {
    1, 1, 1, 1, 1, 1, // 0-5: general capabilities
    1, 1,             // 6, 7: primary and secondary battery
    1,                // 8: management engine
    1,                // 9: embedded controller (not a Super I/O chip)
    0,                // 10: RAID controller
    1, 1, 0, 0,       // 11-14: serial ports A to D
    0, 0,             // 15, 16: parallel ports
    1, 1,             // 17, 18: TPM
    0,                // 19: second MAC address
    1, 1, 1, 1,       // 20-23: embedded LAN and its MAC
    0,                // 24: USB storage locked
    1, 1, 1, 0, 1,    // 25-29
    1,                // 30: CD-ROM boot
    1,                // 31: panel
};

/// 1: the machine's unique data may still be set.
UINT8 mState = 1;

EFI_STATUS EFIAPI GetPlatformInfo(OUT UINT8 *Out) {
  if (Out == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CopyMem(Out, Info, sizeof(Info));
  return EFI_SUCCESS;
}

UINT8 EFIAPI QueryPlatformState(VOID) {
  return mState;
}

PLATFORM_INFO_PROTOCOL        mInfo  = {GetPlatformInfo};
PLATFORM_STATE_QUERY_PROTOCOL mQuery = {QueryPlatformState};

} // namespace

extern "C" EFI_STATUS EFIAPI PlatformInfoEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gPlatformInfoProtocolGuid, &mInfo,
                                                &gPlatformStateQueryProtocolGuid, &mQuery, nullptr);
}

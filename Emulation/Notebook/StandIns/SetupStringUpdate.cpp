// Stands in for the platform's setter of setup strings: a logical line index names its string through the setup
// driver's token service, and the text goes into that string in every language.
#include <Cpp/Edk2Dxe.h>
#include <Cpp/Support.h>

extern "C" {
#include <Library/HiiLib.h>
#include <Protocol/SetupFormSetHandle.h>
#include <Protocol/SetupStringUpdate.h>
}

EFI_STATUS ArmSmbiosRecords();

namespace {

EFI_STATUS EFIAPI SetString(IN UINT32 LogicalIndex, IN CHAR16 *Text) {
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SETUP_STRING_TOKEN_PROTOCOL *Tokens = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gSetupStringTokenProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Tokens));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HII_HANDLE Handle = nullptr;
  EFI_STRING_ID  Id     = 0;
  Status                = Tokens->GetSetupStringToken(LogicalIndex, &Handle, &Id);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return HiiSetString(Handle, Id, Text, nullptr) == Id ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

SETUP_STRING_UPDATE_PROTOCOL mUpdate = {SetString};

} // namespace

extern "C" EFI_STATUS EFIAPI SystemInfoEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(&Handle, &gSetupStringUpdateProtocolGuid, &mUpdate, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return ArmSmbiosRecords();
}

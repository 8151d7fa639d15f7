// The setup configuration driver's entry: registers the four setup form sets and the strings-only package list,
// installs the driver's own two services, builds the flag variables and arms the system-information and
// End-of-DXE events. An entry that fails takes back everything it registered, so that nothing points into an
// image the core is about to unload.
#include "SetupDriver.h"

extern "C" {
#include <Guid/EventGroup.h>
#include <Guid/SetupFormSets.h>
#include <Library/HiiLib.h>
#include <Library/ProtocolNotifyLib.h>
#include <Protocol/PlatformInfo.h>
#include <Protocol/SetupFormSetHandle.h>
}

#include "../FormSets/SetupFormSets.h"

namespace {

struct FormSetEntry {
  const EFI_GUID *Guid;
  UINT8          *Forms;
};

/// Registered in this order; the browser shows them the other way round, Main first.
const FormSetEntry FormSetTable[SetupFormSetCount] = {
    {&gUefiDriversFormSetGuid, UefiDriversBin},
    {&gAdvancedFormSetGuid, AdvancedBin},
    {&gSecurityFormSetGuid, SecurityBin},
    {&gMainFormSetGuid, MainBin},
};

#pragma pack(push, 1)
struct VendorDevicePath {
  VENDOR_DEVICE_PATH       Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
static_assert(sizeof(VendorDevicePath) == 24);

const VendorDevicePath VendorDevicePathTemplate = {
    {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {static_cast<UINT8>(sizeof(VENDOR_DEVICE_PATH)), 0}}, {0, 0, 0, {0}}},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}},
};

SETUP_FORMSET_HANDLE_PROTOCOL mFormSetHandleProtocol = {GetFormSetHiiHandle};
SETUP_STRING_TOKEN_PROTOCOL   mStringTokenProtocol   = {GetSetupStringToken};
EFI_HANDLE                    mServicesHandle        = nullptr;
EFI_EVENT                     mSystemInfoEvent       = nullptr;

EFI_STATUS RegisterFormSet(SetupFormSetPrivate &Record, const FormSetEntry &Entry) {
  auto *Path = static_cast<VendorDevicePath *>(AllocateCopyPool(sizeof(VendorDevicePath), &VendorDevicePathTemplate));
  if (Path == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(&Path->Vendor.Guid, Entry.Guid, sizeof(EFI_GUID)); // the GUID lies 4 bytes into the node

  Record.Signature                  = SetupFormSetSignature;
  Record.ConfigAccess.ExtractConfig = SetupExtractConfig;
  Record.ConfigAccess.RouteConfig   = SetupRouteConfig;
  Record.ConfigAccess.Callback      = SetupCallback;
  CopyGuid(&Record.FormSetGuid, Entry.Guid);

  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(&Record.DriverHandle, &gEfiDevicePathProtocolGuid, Path,
                                             &gEfiHiiConfigAccessProtocolGuid, &Record.ConfigAccess, nullptr);
  if (EFI_ERROR(Status)) {
    FreePool(Path);
    Record.DriverHandle = nullptr;
    return Status;
  }
  Record.DevicePath = &Path->Vendor.Header;
  Record.HiiHandle  = HiiAddPackages(Entry.Guid, Record.DriverHandle, SetupStringsArray, Entry.Forms, nullptr);
  return Record.HiiHandle != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

void UnregisterFormSet(SetupFormSetPrivate &Record) {
  if (Record.HiiHandle != nullptr) {
    HiiRemovePackages(Record.HiiHandle);
    Record.HiiHandle = nullptr;
  }
  if (Record.DriverHandle != nullptr) {
    gBS->UninstallMultipleProtocolInterfaces(Record.DriverHandle, &gEfiDevicePathProtocolGuid, Record.DevicePath,
                                             &gEfiHiiConfigAccessProtocolGuid, &Record.ConfigAccess, nullptr);
    Record.DriverHandle = nullptr;
  }
  if (Record.DevicePath != nullptr) {
    FreePool(Record.DevicePath);
    Record.DevicePath = nullptr;
  }
}

/// Takes back what a failed entry registered. The flag variables stay: they are volatile and harmless.
EFI_STATUS Unwind(EFI_STATUS Status) {
  if (mSystemInfoEvent != nullptr) {
    gBS->CloseEvent(mSystemInfoEvent);
    mSystemInfoEvent = nullptr;
  }
  if (mServicesHandle != nullptr) {
    gBS->UninstallMultipleProtocolInterfaces(mServicesHandle, &gSetupFormSetHandleProtocolGuid, &mFormSetHandleProtocol,
                                             &gSetupStringTokenProtocolGuid, &mStringTokenProtocol, nullptr);
    mServicesHandle = nullptr;
  }
  if (gSetupStringsHiiHandle != nullptr) {
    HiiRemovePackages(gSetupStringsHiiHandle);
    gSetupStringsHiiHandle = nullptr;
  }
  if (gSetupFormSets != nullptr) {
    for (UINTN Index = 0; Index < SetupFormSetCount; Index++) {
      UnregisterFormSet(gSetupFormSets[Index]);
    }
    FreePool(gSetupFormSets);
    gSetupFormSets = nullptr;
  }
  return Status;
}

} // namespace

SetupFormSetPrivate *gSetupFormSets         = nullptr;
EFI_HII_HANDLE       gSetupStringsHiiHandle = nullptr;

extern "C" EFI_STATUS EFIAPI SetupDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  gSetupFormSets =
      static_cast<SetupFormSetPrivate *>(AllocateZeroPool(sizeof(SetupFormSetPrivate) * SetupFormSetCount));
  if (gSetupFormSets == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  // A form set registered before a failure stays registered until the flag variables are written.
  EFI_STATUS Registered = EFI_SUCCESS;
  for (UINTN Index = 0; Index < SetupFormSetCount && !EFI_ERROR(Registered); Index++) {
    Registered = RegisterFormSet(gSetupFormSets[Index], FormSetTable[Index]);
  }

  gSetupStringsHiiHandle = HiiAddPackages(&gSetupStringsPackageListGuid, nullptr, SetupStringsArray, nullptr);
  gBS->InstallMultipleProtocolInterfaces(&mServicesHandle, &gSetupFormSetHandleProtocolGuid, &mFormSetHandleProtocol,
                                         &gSetupStringTokenProtocolGuid, &mStringTokenProtocol, nullptr);

  InitFlagVariables();

  if (EFI_ERROR(Registered)) {
    return Unwind(Registered);
  }

  CreateProtocolNotifyEvent(&gSystemInfoReadyProtocolGuid, SetupInfoSmbiosNotify, gSetupFormSets, nullptr,
                            &mSystemInfoEvent);

  EFI_EVENT  EndOfDxe = nullptr;
  EFI_STATUS Status   = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetupEndOfDxeNotify, nullptr,
                                           &gEfiEndOfDxeEventGroupGuid, &EndOfDxe);
  if (EFI_ERROR(Status)) {
    return Unwind(Status);
  }
  return EFI_SUCCESS;
}

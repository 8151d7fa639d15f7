// Test fixture of the emulated notebook: one form set (a tab named "Editors") with every kind of question that has
// an in-place editor: the clock's date and time, a number, a choice and an ordered list. It is registered only on
// the scenario opt/qz/editors = "on" (or "text", which also asks the browser for the text console, as the remote
// management's request does), so that the other fixtures' tests see the form sets they expect. Its answers
// live in the variable EditorFixtureData; every callback and save is logged ("EditorFixture: ...").
#include "../Include/Scenario.h"

extern "C" {
#include "EditorFixtureData.h"
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/UefiHiiServicesLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiConfigRouting.h>

extern UINT8 EditorFormsBin[];
extern UINT8 EditorFixtureStrings[];
}

namespace {

/// The variable's name (a function: nothing runs global constructors).
const CHAR16 *Name() {
  return u"EditorFixtureData"_s;
}

EFI_GUID         mVariableGuid = EDITOR_FIXTURE_VARIABLE_GUID;
EFI_GUID         mFormSetGuid  = EDITOR_FIXTURE_FORMSET_GUID;
constexpr UINT32 Attributes    = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

#pragma pack(push, 1)
struct FixturePath {
  VENDOR_DEVICE_PATH       Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)

FixturePath mPath;

EFI_STATUS ReadData(EDITOR_FIXTURE_DATA *Data) {
  UINTN Size = sizeof(*Data);
  return gRT->GetVariable(const_cast<CHAR16 *>(Name()), &mVariableGuid, nullptr, &Size, Data);
}

BOOLEAN Ours(EFI_STRING Config) {
  return Config != nullptr && HiiIsConfigHdrMatch(Config, &mVariableGuid, Name());
}

EFI_STATUS EFIAPI ExtractConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, IN CONST EFI_STRING Request,
                                OUT EFI_STRING *Progress, OUT EFI_STRING *Results) {
  if (Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  if (!Ours(Request)) {
    return EFI_NOT_FOUND;
  }
  EDITOR_FIXTURE_DATA Data{};
  EFI_STATUS          Status = ReadData(&Data);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Request, reinterpret_cast<UINT8 *>(&Data), sizeof(Data),
                                          Results, Progress);
}

EFI_STATUS EFIAPI RouteConfig(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, IN CONST EFI_STRING Config,
                              OUT EFI_STRING *Progress) {
  if (Config == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Config;
  if (!Ours(Config)) {
    return EFI_NOT_FOUND;
  }
  EDITOR_FIXTURE_DATA Data{};
  ReadData(&Data);
  UINTN      Size = sizeof(Data);
  EFI_STATUS Status =
      gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Config, reinterpret_cast<UINT8 *>(&Data), &Size, Progress);
  if (!EFI_ERROR(Status)) {
    Status = gRT->SetVariable(const_cast<CHAR16 *>(Name()), &mVariableGuid, Attributes, sizeof(Data), &Data);
  }
  DEBUG((DEBUG_INFO, "EditorFixture: RouteConfig Delay=%u Speed=%u Order=%u %u %u %u (%r)\n", Data.Delay, Data.Speed,
         Data.Order[0], Data.Order[1], Data.Order[2], Data.Order[3], Status));
  return Status;
}

EFI_STATUS EFIAPI Callback(IN CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, IN EFI_BROWSER_ACTION Action,
                           IN EFI_QUESTION_ID QuestionId, IN UINT8 Type, IN OUT EFI_IFR_TYPE_VALUE *,
                           OUT EFI_BROWSER_ACTION_REQUEST *) {
  DEBUG((DEBUG_INFO, "EditorFixture: callback action %u question 0x%x type %u\n", Action, QuestionId, Type));
  return EFI_SUCCESS;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL mConfigAccess = {ExtractConfig, RouteConfig, Callback};

} // namespace

extern "C" EFI_STATUS EFIAPI EditorFixtureEntry(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *) {
  BOOLEAN Text = Scenario::Is("editors", "text");
  if (!Scenario::Is("editors", "on") && !Text) {
    return EFI_SUCCESS;
  }
  if (Text) {
    EFI_HANDLE Marker = nullptr;
    gBS->InstallMultipleProtocolInterfaces(&Marker, &gTextModeUiProtocolGuid, nullptr, nullptr);
  }
  EDITOR_FIXTURE_DATA Data{};
  if (EFI_ERROR(ReadData(&Data))) {
    Data = {30, 1, {1, 2, 3, 4}};
    gRT->SetVariable(const_cast<CHAR16 *>(Name()), &mVariableGuid, Attributes, sizeof(Data), &Data);
  }
  mPath.Vendor.Header.Type    = HARDWARE_DEVICE_PATH;
  mPath.Vendor.Header.SubType = HW_VENDOR_DP;
  SetDevicePathNodeLength(&mPath.Vendor.Header, sizeof(VENDOR_DEVICE_PATH));
  mPath.Vendor.Guid = mFormSetGuid;
  SetDevicePathEndNode(&mPath.End);
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiDevicePathProtocolGuid, &mPath,
                                                             &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, nullptr);
  if (!EFI_ERROR(Status) &&
      HiiAddPackages(&mFormSetGuid, Handle, EditorFormsBin, EditorFixtureStrings, nullptr) == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
  }
  DEBUG((DEBUG_INFO, "EditorFixture: registered (%r)\n", Status));
  return EFI_SUCCESS;
}

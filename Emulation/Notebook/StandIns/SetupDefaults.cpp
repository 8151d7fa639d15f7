// Stands in for the platform's setup defaults: factory and security defaults put the forms' defaults back into the
// settings, saved custom defaults (the setup driver's "<name>_CUSTOM_BS" copies) are kept as non-volatile
// "<name>_CUSTOM" variables, and applying custom defaults copies those back. It also makes the settings that
// nothing else makes: HddOptions and BornOnDate before the setup driver starts, and every other setting as soon as
// the setup form sets are registered.
//
// Scenario opt/qz/settings: "none" makes no settings at all (for tests of a store without them).
// Scenario opt/qz/setup-forms: "none" takes the four setup form sets out of the HII database as soon as they are
// registered, so that the browser shows only the test fixture's form sets.
#include "SettingVariables.h"

#include "../Include/Scenario.h"

#include <Cpp/Boot.h>
#include <Cpp/Support.h>

#include <initializer_list>

extern "C" {
#include <Guid/FactoryDataVariable.h>
#include <Guid/SetupFormSets.h>
#include <Guid/SetupVariable.h>
#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Protocol/SetupDefaults.h>
#include <Protocol/SetupFormSetHandle.h>
}

namespace {

constexpr UINT32 NvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINTN  MaxNameChars = 80;

bool RequestValid(const SETUP_DEFAULTS_REQUEST *Request) {
  return Request != nullptr && Request->Kind == 1 && Request->Data != nullptr && Request->Data->Version == 4;
}

/// Copies the variable From to To under the same GUID; Attributes 0 keeps To's own.
void CopyVariable(const EFI_GUID *Guid, const CHAR16 *From, const CHAR16 *To, UINT32 Attributes) {
  Qz::VariableBytes Source = Qz::ReadVariableBytes(From, *Guid);
  if (EFI_ERROR(Source.Status)) {
    return;
  }
  if (Attributes == 0) {
    UINTN Size = 0;
    if (gRT->GetVariable(const_cast<CHAR16 *>(To), const_cast<EFI_GUID *>(Guid), &Attributes, &Size, nullptr) !=
        EFI_BUFFER_TOO_SMALL) {
      return; // a setting that does not exist is not made here
    }
  }
  gRT->SetVariable(const_cast<CHAR16 *>(To), const_cast<EFI_GUID *>(Guid), Attributes, Source.Bytes.Count(),
                   Source.Bytes.Data());
}

VOID KeepCustomDefaults(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *Name) {
  CHAR16 Copy[MaxNameChars], Kept[MaxNameChars];
  UnicodeSPrint(Copy, sizeof(Copy), u"%s_CUSTOM_BS"_s, Name);
  UnicodeSPrint(Kept, sizeof(Kept), u"%s_CUSTOM"_s, Name);
  CopyVariable(Guid, Copy, Kept, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
}

VOID RestoreCustomDefaults(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *Name) {
  CHAR16 Kept[MaxNameChars];
  UnicodeSPrint(Kept, sizeof(Kept), u"%s_CUSTOM"_s, Name);
  CopyVariable(Guid, Kept, Name, 0);
}

EFI_STATUS EFIAPI ApplyFactoryDefaults(IN SETUP_DEFAULTS_REQUEST *Request) {
  if (!RequestValid(Request)) {
    return EFI_INVALID_PARAMETER;
  }
  SeedSettingVariables(nullptr, SeedMode::Defaults);
  DEBUG((DEBUG_INFO, "SetupDefaults stand-in: factory defaults applied\n"));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ApplyCustomDefaults(IN SETUP_DEFAULTS_REQUEST *Request) {
  if (!RequestValid(Request)) {
    return EFI_INVALID_PARAMETER;
  }
  ForEachSettingVariable(RestoreCustomDefaults);
  DEBUG((DEBUG_INFO, "SetupDefaults stand-in: custom defaults applied\n"));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CustomDefaultsSaved(IN SETUP_DEFAULTS_REQUEST *Request) {
  if (!RequestValid(Request)) {
    return EFI_INVALID_PARAMETER;
  }
  ForEachSettingVariable(KeepCustomDefaults);
  DEBUG((DEBUG_INFO, "SetupDefaults stand-in: custom defaults kept\n"));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ApplySecurityDefaults(IN SETUP_DEFAULTS_REQUEST *Request) {
  if (!RequestValid(Request)) {
    return EFI_INVALID_PARAMETER;
  }
  SeedSettingVariables(&gSecurityFormSetGuid, SeedMode::Defaults);
  DEBUG((DEBUG_INFO, "SetupDefaults stand-in: security defaults applied\n"));
  return EFI_SUCCESS;
}

SETUP_DEFAULTS_PROTOCOL mDefaults = {ApplyFactoryDefaults, ApplyCustomDefaults, CustomDefaultsSaved,
                                     ApplySecurityDefaults};

/// Creates Name with Bytes when it does not exist.
void CreateMissing(const CHAR16 *Name, const EFI_GUID &Guid, const VOID *Bytes, UINTN Size) {
  UINTN Existing = 0;
  if (gRT->GetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), nullptr, &Existing, nullptr) ==
      EFI_NOT_FOUND) {
    gRT->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&Guid), NvBsRt, Size,
                     const_cast<VOID *>(Bytes));
  }
}

VOID *mRegistration = nullptr;

VOID EFIAPI OnFormSetsRegistered(IN EFI_EVENT Event, IN VOID *Context) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gSetupFormSetHandleProtocolGuid, nullptr, &Interface))) {
    return;
  }
  gBS->CloseEvent(Event);
  if (Scenario::Is("setup-forms", "none")) {
    auto *FormSets = static_cast<SETUP_FORMSET_HANDLE_PROTOCOL *>(Interface);
    for (const EFI_GUID *Guid :
         {&gMainFormSetGuid, &gSecurityFormSetGuid, &gAdvancedFormSetGuid, &gUefiDriversFormSetGuid}) {
      if (EFI_HII_HANDLE Handle = FormSets->GetFormSetHiiHandle(Guid)) {
        HiiRemovePackages(Handle);
      }
    }
    DEBUG((DEBUG_INFO, "SetupDefaults stand-in: the setup form sets are taken out\n"));
  }
  SeedSettingVariables(nullptr, SeedMode::MissingOnly);
  DEBUG((DEBUG_INFO, "SetupDefaults stand-in: settings in place\n"));
}

} // namespace

extern "C" EFI_STATUS EFIAPI SetupDefaultsEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  EFI_HANDLE Handle = nullptr;
  if (Scenario::Is("settings", "none")) {
    DEBUG((DEBUG_INFO, "SetupDefaults stand-in: no settings made\n"));
    return gBS->InstallMultipleProtocolInterfaces(&Handle, &gSetupDefaultsProtocolGuid, &mDefaults, nullptr);
  }
  HDD_OPTIONS Hdd;
  ZeroMem(&Hdd, sizeof(Hdd));
  CreateMissing(u"HddOptions"_s, gSetupVariableGuid, &Hdd, sizeof(Hdd));
  static const CHAR8 BornOn[8] = {'2', '0', '1', '7', '0', '3', '1', '5'};
  CreateMissing(u"BornOnDate"_s, gBornOnDateVariableGuid, BornOn, sizeof(BornOn));

  EFI_EVENT  Event  = nullptr;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnFormSetsRegistered, nullptr, &Event);
  if (!EFI_ERROR(Status)) {
    Status = gBS->RegisterProtocolNotify(&gSetupFormSetHandleProtocolGuid, Event, &mRegistration);
  }
  if (!EFI_ERROR(Status)) {
    gBS->SignalEvent(Event); // the form sets may be there already
  }
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gSetupDefaultsProtocolGuid, &mDefaults, nullptr);
}

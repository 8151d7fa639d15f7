// Stands in for the platform's part in setup's access flags: the setup driver starts every boot with them zeroed,
// and the platform opens setup to the user at the end of DXE, before setup can be entered. The user may edit the
// protected settings; the password flags follow the password store; the TPM, the radios and the power control are
// there. The service lines go onto the basic information page (which then has no link to the advanced one) only
// when setup is opened for the system information (scenario opt/qz/setup = system-info).
#include "../Include/Scenario.h"

#include <Cpp/Boot.h>
#include <Cpp/Edk2Dxe.h>

extern "C" {
#include <Guid/EventGroup.h>
#include <Guid/SetupVariable.h>
#include <Guid/SetupVariables.h>
}

VOID StoredPasswords(OUT BOOLEAN *AdminSet, OUT BOOLEAN *PowerOnSet);

namespace {

constexpr UINT32 Volatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

/// Reads a flag variable, lets Change edit it and writes it back; a missing one is made at its size.
template <class T, class Edit>
void Update(const CHAR16 *Name, Edit &&Change) {
  T Value;
  ZeroMem(&Value, sizeof(Value));
  if (auto Stored = Qz::ReadVariable<T>(Name, gSetupVariableGuid)) {
    Value = *Stored;
  }
  Change(Value);
  gRT->SetVariable(const_cast<CHAR16 *>(Name), &gSetupVariableGuid, Volatile, sizeof(Value), &Value);
}

VOID EFIAPI OnEndOfDxe(IN EFI_EVENT Event, IN VOID *Context) {
  gBS->CloseEvent(Event);
  BOOLEAN Admin = FALSE, PowerOn = FALSE;
  StoredPasswords(&Admin, &PowerOn);
  Update<SETUP_MISC_MEM_FLAGS>(u"SetupMiscMemFlags"_s, [&](SETUP_MISC_MEM_FLAGS &Flags) {
    Flags.MayEditProtected   = 1;
    Flags.AdminPasswordSet   = Admin ? 1 : 0;
    Flags.PowerOnPasswordSet = PowerOn ? 1 : 0;
  });
  Update<SECURTIY_MEM_FLAGS>(u"SecurtiyMemFlags"_s, [](SECURTIY_MEM_FLAGS &Flags) { Flags.TpmAvailable = 1; });
  Update<PLATFORM_SUPPORT>(u"PlatformSupport"_s, [](PLATFORM_SUPPORT &Support) {
    Support.Wwan = Support.Wlan = Support.Bluetooth = Support.Gps = Support.PowerControl = 1;
  });
  UINT8 ServicePage = Scenario::Is("setup", "system-info") ? 1 : 0;
  Update<SETUP_MEM_FLAGS>(u"SetupMemFlags"_s, [&](SETUP_MEM_FLAGS &Flags) { Flags.ServicePage = ServicePage; });
  DEBUG((DEBUG_INFO, "AccessFlags stand-in: setup opened (administrator password %a, power-on password %a)\n",
         Admin ? "set" : "not set", PowerOn ? "set" : "not set"));
}

} // namespace

EFI_STATUS ArmAccessFlags() {
  EFI_EVENT Event = nullptr;
  return gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnEndOfDxe, nullptr, &gEfiEndOfDxeEventGroupGuid, &Event);
}

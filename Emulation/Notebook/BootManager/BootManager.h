// The emulated notebook's boot manager, which takes the place of the stock one: what its files share.
#pragma once

#include "../Include/Scenario.h"

#include <Cpp/Boot.h>
#include <Library/BootManagerLib.h>

extern "C" {
#include <Protocol/PlatformBdsHook.h>
}

namespace Bds {

/// Variables the boot manager seeds: non-volatile, with boot-service and runtime access.
constexpr UINT32 StoredAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

/// The hook record the boot driver fills at its start.
extern PlatformBdsHookRecord *gHooks;

/// The hook record, the access check and the language switch, installed when the module is loaded.
EFI_STATUS InstallPlatformServices();
/// Offers the platform's languages (PlatformLangCodes, LangCodes) and chooses the default ones when none is.
VOID InitializeLanguages();
/// Writes each platform setting that is missing with the values of a machine fresh from the factory.
VOID SeedSettings();
/// Brings QZ_UefiBootOrder in step with BootOrder: entries for options gone are dropped, new boot options appended.
VOID SyncUefiBootOrderRecord();
/// Enumerates the PCI devices (and so lets the platform install its ACPI tables).
VOID ConnectRootBridges();
/// Connects every controller (see the usb-connect scenario).
VOID ConnectEverything();
/// Writes the consoles into ConIn, ConOut and ErrOut and connects them.
VOID ConnectConsoles();

/// Prints a line on the screen and in the debug log. EFIAPI: EDK II's variable arguments are those of its
/// calling convention.
VOID EFIAPI Say(const CHAR16 *Format, ...);

} // namespace Bds

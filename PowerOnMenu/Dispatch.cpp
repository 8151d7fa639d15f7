// The actions behind the start-up menu's keys: the applications it starts, the plug-in entries it calls, the
// access checks in front of the protected ones, and when the menu closes so that the boot goes on.
#include "PowerOnMenu.h"

#include <Cpp/Boot.h>
#include <Library/BootManagerLib.h>

extern "C" {
#include <Guid/SetupApplications.h>
#include <Guid/SetupVariable.h>
#include <Library/DevicePathLib.h>
#include <Library/FvLaunchLib.h>
#include <Protocol/BootLogo.h>
#include <Protocol/LoadedImage.h>
}

namespace {

/// `QZ_SecurityOptions`: which start-up actions ask for the administrator password first.
struct SecurityOptionsPrefix {
  UINT8 Reserved[12];
  UINT8 BootMenuNeedsAdmin;
  UINT8 SystemRestoreNeedsAdmin;
  UINT8 NetworkBootNeedsAdmin;
};
static_assert(OFFSET_OF(SecurityOptionsPrefix, BootMenuNeedsAdmin) == 12);
static_assert(OFFSET_OF(SecurityOptionsPrefix, NetworkBootNeedsAdmin) == 14);

/// The access check: EFI_SUCCESS from member 0 allows the action.
BOOLEAN AccessAllowed() {
  return gMenu.PasswordCheck != nullptr && gMenu.PasswordCheck->CheckAccess != nullptr &&
         !EFI_ERROR(gMenu.PasswordCheck->CheckAccess());
}

/// The administrator prompt, asked only when the setting at Offset asks for it. Without the settings (or a record
/// too short to hold that byte) nothing is asked.
BOOLEAN AdministratorAllowed(UINTN Offset) {
  Qz::VariableBytes Options = Qz::ReadVariableBytes(u"QZ_SecurityOptions"_s, gSetupVariableGuid);
  if (EFI_ERROR(Options.Status) || Options.Bytes.Count() <= Offset || Options.Bytes[Offset] == 0) {
    return TRUE;
  }
  return gMenu.PasswordCheck != nullptr && gMenu.PasswordCheck->CheckAdministrator != nullptr &&
         !EFI_ERROR(gMenu.PasswordCheck->CheckAdministrator());
}

VOID Launch(const EFI_GUID &File, const VOID *Options, UINT32 Size) {
  EFI_HANDLE Image  = nullptr;
  EFI_STATUS Status = LaunchFvApplication(&File, Options, Size, &Image);
  DEBUG((DEBUG_INFO, "Pellavine: started %g with %u bytes of options (%r)\n", &File, Size, Status));
}

/// Loads File from this application's own volume, else from any volume, and starts it without options.
VOID StartWithoutOptions(const EFI_GUID &File) {
  EFI_HANDLE Image  = nullptr;
  EFI_STATUS Status = EFI_NOT_FOUND;

  EFI_LOADED_IMAGE_PROTOCOL *Self = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Self)))) {
    MEDIA_FW_VOL_FILEPATH_DEVICE_PATH Node;
    EfiInitializeFwVolDevicepathNode(&Node, &File);
    Qz::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(
        AppendDevicePathNode(DevicePathFromHandle(Self->DeviceHandle), &Node.Header));
    if (Path) {
      Status = gBS->LoadImage(FALSE, gImageHandle, Path.Get(), nullptr, 0, &Image);
    }
  }
  if (EFI_ERROR(Status)) {
    Image                               = nullptr;
    EFI_DEVICE_PATH_PROTOCOL *AnyVolume = nullptr;
    if (!EFI_ERROR(BuildFvFileDevicePath(&File, &AnyVolume))) {
      Qz::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Path(AnyVolume);
      Status = gBS->LoadImage(FALSE, gImageHandle, Path.Get(), nullptr, 0, &Image);
    }
  }
  if (EFI_ERROR(Status)) {
    if (Image != nullptr) {
      gBS->UnloadImage(Image); // a refused image comes back loaded
    }
    DEBUG((DEBUG_INFO, "Pellavine: %g not started (%r)\n", &File, Status));
    return;
  }
  Status = gBS->StartImage(Image, nullptr, nullptr);
  DEBUG((DEBUG_INFO, "Pellavine: started %g without options (%r)\n", &File, Status));
}

VOID ClearScreen() {
  if (gST->ConOut != nullptr) {
    gST->ConOut->ClearScreen(gST->ConOut);
  }
}

VOID RunDiagnostics() {
  SetLargestGraphicsMode();
  ClearScreen();
  // A command from the caller hands its whole options on; chosen in the menu, there are none.
  if (gMenu.LoadOptions != nullptr && gMenu.LoadOptionsSize >= sizeof(UINT16)) {
    Launch(gDiagnosticsAppFileGuid, gMenu.LoadOptions, gMenu.LoadOptionsSize);
  } else {
    Launch(gDiagnosticsAppFileGuid, nullptr, 0);
  }
  SetGraphicsMode1024x768();
  ClearScreen();
}

VOID RunPlugin(UINT16 Key, BOOLEAN *ExitMenu, BOOLEAN *LanguageChanged) {
  MENU_ITEM_PROTOCOL *Plugin = gMenu.Plugins[Key - MenuKey::Cira];
  if (Plugin == nullptr || Plugin->Handler == nullptr) {
    return;
  }
  Plugin->Handler(Key, ExitMenu, LanguageChanged);
  *ExitMenu = Plugin->ExitMenu != 0;
  if (Key == MenuKey::Cira && *ExitMenu) {
    SetLargestGraphicsMode();
  }
}

VOID RunSystemRestore() {
  if (GetSetupUint64Variable(u"Gpt_OS_Recovery_Handle"_s) == 0 &&
      GetSetupUint64Variable(u"Mbr_OS_Recovery_Handle"_s) == 0) {
    DEBUG((DEBUG_INFO, "Pellavine: no recovery partition\n"));
    return;
  }
  if (!AdministratorAllowed(OFFSET_OF(SecurityOptionsPrefix, SystemRestoreNeedsAdmin))) {
    return;
  }
  SetLargestGraphicsMode();
  StartSystemRestore();
}

} // namespace

VOID SignalBootMenuEnter() {
  EFI_HANDLE Handle = nullptr;
  if (!EFI_ERROR(
          gBS->InstallProtocolInterface(&Handle, &gBootMenuEnterSignalProtocolGuid, EFI_NATIVE_INTERFACE, nullptr))) {
    gBS->UninstallProtocolInterface(Handle, &gBootMenuEnterSignalProtocolGuid, nullptr);
  }
}

VOID ClearBootLogo() {
  EFI_BOOT_LOGO_PROTOCOL *Logo = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiBootLogoProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Logo)))) {
    Logo->SetBootLogo(Logo, nullptr, 0, 0, 0, 0);
  }
}

EFI_STATUS DispatchMenuKey(UINT16 Key, BOOLEAN *ExitMenu, BOOLEAN *LanguageChanged) {
  *ExitMenu        = FALSE;
  *LanguageChanged = FALSE;
  DEBUG((DEBUG_INFO, "Pellavine: key 0x%x\n", Key));
  switch (Key) {
    case MenuKey::SystemInfo:
      Launch(gSetupUiAppFileGuid, "1", 1);
      break;
    case MenuKey::Diagnostics:
    case MenuKey::DiagnosticsA:
    case MenuKey::DiagnosticsA + 1:
    case MenuKey::DiagnosticsC:
      RunDiagnostics();
      break;
    case MenuKey::OptionRoms:
      if (AccessAllowed()) {
        SetLargestGraphicsMode();
        ClearScreen();
        StartWithoutOptions(gOptionRomManagerAppFileGuid);
      }
      break;
    case MenuKey::Cira:
    case MenuKey::PluginF5:
    case MenuKey::Mebx:
    case MenuKey::PluginF7:
    case MenuKey::PluginF8:
      RunPlugin(Key, ExitMenu, LanguageChanged);
      break;
    case MenuKey::BootMenu:
      SignalBootMenuEnter();
      if (AdministratorAllowed(OFFSET_OF(SecurityOptionsPrefix, BootMenuNeedsAdmin))) {
        StartWithoutOptions(gBootMenuAppFileGuid);
      }
      break;
    case MenuKey::Setup:
      if (AccessAllowed()) {
        SetGraphicsMode1024x768();
        Launch(gSetupUiAppFileGuid, "2", 1);
      }
      break;
    case MenuKey::SystemRestore:
      RunSystemRestore();
      *ExitMenu = TRUE; // done, refused or impossible: the boot goes on
      SetLargestGraphicsMode();
      break;
    case MenuKey::NetworkBoot:
      if (!IsNetworkBootAvailable()) {
        *ExitMenu = TRUE;
        SetLargestGraphicsMode();
      } else if (AdministratorAllowed(OFFSET_OF(SecurityOptionsPrefix, NetworkBootNeedsAdmin))) {
        static const UINT8 NetworkOnly = 0x01;
        Launch(gBootMenuAppFileGuid, &NetworkOnly, sizeof NetworkOnly);
      }
      break;
    case MenuKey::BiosUpdate:
      if (AccessAllowed()) {
        UINT8 Request[24] = {0x17};
        Launch(gBiosUpdateAppFileGuid, Request, sizeof Request);
      }
      break;
    case MenuKey::Language:
      if (AccessAllowed()) {
        *LanguageChanged = SelectLanguageDialog();
      }
      break;
    default:
      *ExitMenu = TRUE;
      SetLargestGraphicsMode();
      break;
  }
  return EFI_SUCCESS;
}

// The emulated notebook's boot manager. It takes the place of the stock one, so that no stock code creates or boots
// a boot option: it seeds the platform settings, calls the boot driver's hooks at its stages, connects the
// consoles, creates the boot options with the platform's boot library, shows a short prompt at power-on (Esc for
// the start-up menu, F1 to F12 for its entries), and then boots the options in turn through the library.
//
// Scenarios: opt/qz/prompt-wait, the prompt's wait in milliseconds (default 2000; 0 shows no prompt).
#include "BootManager.h"

extern "C" {
#include <Guid/EventGroup.h>
#include <Library/CmosAccessLib.h>
#include <Library/FvLaunchLib.h>
#include <Library/PcdLib.h>
#include <Protocol/Bds.h>
#include <Protocol/FastBootOverride.h>
#include <Protocol/PlatformInfo.h>
}

#include <Guid/BootDriver.h>

namespace Bds {

namespace {

constexpr UINTN DefaultPromptWait = 2000; // milliseconds
constexpr UINTN PromptTick        = 200;  // milliseconds between two updates of the countdown
constexpr UINTN NothingToBootWait = 10;   // seconds before the power goes off

VOID EFIAPI                     BdsEntry(EFI_BDS_ARCH_PROTOCOL *);
constinit EFI_BDS_ARCH_PROTOCOL mBds = {BdsEntry};

UINTN PromptWait() {
  auto Text = Scenario::Read("prompt-wait");
  return Text ? AsciiStrDecimalToUintn(Text.Get()) : DefaultPromptWait;
}

template <class Hook, class... Arguments>
auto CallHook(VOID *Pointer, const CHAR8 *Name, Arguments... Values) {
  using Result = decltype(reinterpret_cast<Hook>(Pointer)(Values...));
  if (Pointer == nullptr) {
    DEBUG((DEBUG_INFO, "BootManager: no %a hook\n", Name));
    return Result();
  }
  DEBUG((DEBUG_INFO, "BootManager: %a hook\n", Name));
  return reinterpret_cast<Hook>(Pointer)(Values...);
}

typedef VOID(EFIAPI *VoidHook)();
typedef BOOLEAN(EFIAPI *QueryHook)();
typedef EFI_STATUS(EFIAPI *StatusHook)();
typedef EFI_STATUS(EFIAPI *LegacyRomHook)(BOOLEAN Enable);
typedef EFI_STATUS(EFIAPI *OptionRomHook)(BOOLEAN InstallStorageRoms, BOOLEAN InstallOtherRoms);

/// Creates the Boot#### options of the devices present. The library's refresh runs only while fast boot is
/// overridden, as for a remote boot, so the marker is put up for it when nobody else has.
VOID CreateBootOptions() {
  VOID      *Marker = nullptr;
  EFI_HANDLE Handle = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gFastBootOverrideProtocolGuid, nullptr, &Marker))) {
    gBS->InstallProtocolInterface(&Handle, &gFastBootOverrideProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
  }
  EFI_STATUS Status = EfiBootManagerRefreshAllBootOption();
  DEBUG((DEBUG_INFO, "BootManager: boot options refreshed (%r)\n", Status));
  if (Handle != nullptr) {
    gBS->UninstallProtocolInterface(Handle, &gFastBootOverrideProtocolGuid, nullptr);
  }
  SyncUefiBootOrderRecord();
}

/// The two-byte menu key of a start-up menu entry's hot key; 0 for Esc (the menu itself) and for other keys.
UINT16 MenuKeyOf(UINT16 ScanCode) {
  switch (ScanCode) {
    case SCAN_F1:
      return 0xF1;
    case SCAN_F2:
      return 0xF2;
    case SCAN_F3:
      return 0xF3;
    case SCAN_F9:
      return 0xF9;
    case SCAN_F10:
      return 0xF10;
    case SCAN_F11:
      return 0xF11;
    case SCAN_F12:
      return 0xF12;
    default:
      return 0;
  }
}

BOOLEAN IsMenuScanCode(UINT16 ScanCode) {
  return ScanCode == SCAN_ESC || MenuKeyOf(ScanCode) != 0;
}

/// Shows the prompt with a countdown and waits for Esc or an entry's key; 0 when none came.
UINT16 WaitForMenuKey() {
  UINTN Wait = PromptWait();
  if (Wait == 0 || gST->ConIn == nullptr) {
    return 0;
  }
  EFI_EVENT Tick = nullptr;
  if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Tick))) {
    return 0;
  }
  Qz::ScopeGuard CloseTick([&] { gBS->CloseEvent(Tick); });
  gBS->SetTimer(Tick, TimerPeriodic, EFI_TIMER_PERIOD_MILLISECONDS(PromptTick));
  gST->ConOut->ClearScreen(gST->ConOut);
  Say(u"Press Esc for the Startup Menu, F9 for the Boot Menu, F10 for BIOS Setup.\r\n"_s);
  DEBUG((DEBUG_INFO, "BootManager: prompt, waiting %u ms\n", static_cast<UINT32>(Wait)));
  for (UINTN Left = Wait; Left > 0;) {
    // The countdown changes the screen at every tick: the notebook is busy, not waiting for a key of the loader.
    Print(u"\rStarting in %u.%u s  "_s, static_cast<UINT32>(Left / 1000), static_cast<UINT32>((Left % 1000) / 100));
    EFI_EVENT Events[2] = {gST->ConIn->WaitForKey, Tick};
    UINTN     Index     = 0;
    if (EFI_ERROR(gBS->WaitForEvent(2, Events, &Index))) {
      gBS->Stall(PromptTick * 1000);
      Index = 1;
    }
    if (Index == 1) {
      Left = Left > PromptTick ? Left - PromptTick : 0;
      continue;
    }
    EFI_INPUT_KEY Key;
    if (!EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key)) && IsMenuScanCode(Key.ScanCode)) {
      Print(u"\r\n"_s);
      return Key.ScanCode;
    }
  }
  Print(u"\r\n"_s);
  return 0;
}

/// Starts the start-up menu: for Esc without load options, for an entry's key with that entry's menu key.
VOID StartMenu(UINT16 ScanCode) {
  UINT16     MenuKey = MenuKeyOf(ScanCode);
  EFI_HANDLE Image   = nullptr;
  DEBUG((DEBUG_INFO, "BootManager: scan code 0x%02x starts the start-up menu with key 0x%x\n", ScanCode, MenuKey));
  EFI_STATUS Status = MenuKey != 0 ? LaunchFvApplication(&gPellavineFileGuid, &MenuKey, sizeof MenuKey, &Image)
                                   : LaunchFvApplication(&gPellavineFileGuid, nullptr, 0, &Image);
  if (Status == EFI_NOT_FOUND) {
    Say(u"The Startup Menu (Pellavine) is not part of this firmware yet; the boot goes on.\r\n"_s);
    gBS->Stall(2000000);
    return;
  }
  DEBUG((DEBUG_INFO, "BootManager: start-up menu returned (%r)\n", Status));
}

/// The "boot to firmware UI" indication: cleared, then the platform's menu application (setup) starts, before any
/// ready-to-boot signal. TRUE when it was asked for.
BOOLEAN StartFirmwareUiIfAsked() {
  UINT64 Indications = 0;
  UINTN  Size        = sizeof Indications;
  if (EFI_ERROR(gRT->GetVariable(u"OsIndications"_s, &gEfiGlobalVariableGuid, nullptr, &Size, &Indications)) ||
      Size != sizeof Indications || (Indications & EFI_OS_INDICATIONS_BOOT_TO_FW_UI) == 0) {
    return FALSE;
  }
  Indications &= ~UINT64{EFI_OS_INDICATIONS_BOOT_TO_FW_UI};
  gRT->SetVariable(u"OsIndications"_s, &gEfiGlobalVariableGuid,
                   EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                   sizeof Indications, &Indications);
  EFI_HANDLE Image = nullptr;
  EFI_STATUS Status =
      LaunchFvApplication(static_cast<const EFI_GUID *>(PcdGetPtr(PcdBootManagerMenuFile)), nullptr, 0, &Image);
  DEBUG((DEBUG_INFO, "BootManager: firmware UI asked for; its application returned (%r)\n", Status));
  return TRUE;
}

VOID BootEveryOption() {
  LoadOptionList Options;
  DEBUG((DEBUG_INFO, "BootManager: %u boot options\n", static_cast<UINT32>(Options.Count())));
  for (BootManagerLoadOption &Option : Options) {
    if ((Option.Attributes & LOAD_OPTION_ACTIVE) == 0 || (Option.Attributes & LOAD_OPTION_CATEGORY) != 0) {
      continue;
    }
    EfiBootManagerBoot(&Option);
    DEBUG((DEBUG_INFO, "BootManager: Boot%04x \"%s\" -> %r\n", static_cast<UINT32>(Option.OptionNumber),
           Option.Description != nullptr ? Option.Description : u""_s, Option.Status));
  }
}

[[noreturn]] VOID NothingToBoot() {
  Say(u"No boot device could be started. The notebook powers off in %u seconds.\r\n"_s,
      static_cast<UINT32>(NothingToBootWait));
  DEBUG((DEBUG_INFO, "BootManager: nothing to boot\n"));
  if (gST->ConIn != nullptr) {
    EFI_EVENT Timer = nullptr;
    if (!EFI_ERROR(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Timer))) {
      gBS->SetTimer(Timer, TimerRelative, EFI_TIMER_PERIOD_SECONDS(NothingToBootWait));
      EFI_EVENT Events[2] = {gST->ConIn->WaitForKey, Timer};
      UINTN     Index     = 0;
      gBS->WaitForEvent(2, Events, &Index);
    }
  }
  gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  CpuDeadLoop();
  __builtin_unreachable();
}

VOID EFIAPI BdsEntry(EFI_BDS_ARCH_PROTOCOL *) {
  DEBUG((DEBUG_INFO, "BootManager: started\n"));
  InitializeLanguages();
  SeedSettings();
  ConnectRootBridges();

  // Every driver of the firmware volumes has been started. The platform's SMBIOS records are complete only at the
  // end of DXE, and the readers of the system information look once, when it is first declared ready: so the end
  // of DXE comes first.
  EfiEventGroupSignal(&gEfiEndOfDxeEventGroupGuid);
  EFI_HANDLE Ready = nullptr;
  gBS->InstallProtocolInterface(&Ready, &gSystemInfoReadyProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);

  // The consoles: the boot driver's console hook first, then the redirection signal, then the devices.
  CallHook<VoidHook>(gHooks->ConsoleHook, "console");
  EFI_HANDLE Redirect = nullptr;
  gBS->InstallProtocolInterface(&Redirect, &gConsoleRedirectReadyProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
  ConnectConsoles();

  // Text mode is decided once, before anything draws.
  CallHook<VoidHook>(gHooks->ConsoleModeHook, "console mode");
  CallHook<VoidHook>(gHooks->RegisterHotKeysHook, "hot-key registration");
  EFI_STATUS Status = CallHook<StatusHook>(gHooks->MeWarningHook, "ME warning");
  DEBUG((DEBUG_INFO, "BootManager: ME warning hook: %r\n", Status));

  ConnectEverything();
  Status = CallHook<LegacyRomHook>(gHooks->LegacyRomHook, "legacy ROM", static_cast<BOOLEAN>(TRUE));
  DEBUG((DEBUG_INFO, "BootManager: legacy ROM hook: %r\n", Status));
  Status = CallHook<OptionRomHook>(gHooks->OptionRomPolicyHook, "option-ROM policy", static_cast<BOOLEAN>(TRUE),
                                   static_cast<BOOLEAN>(TRUE));
  DEBUG((DEBUG_INFO, "BootManager: option-ROM policy hook: %r\n", Status));
  BOOLEAN AfterConsole = CallHook<QueryHook>(gHooks->AfterConsoleHook, "after-console");
  DEBUG((DEBUG_INFO, "BootManager: after-console hook: %a\n", AfterConsole ? "TRUE" : "FALSE"));
  CallHook<VoidHook>(gHooks->EmptyHook, "empty");

  CreateBootOptions();

  BOOLEAN MenuHandled = CallHook<QueryHook>(gHooks->PowerOnMenuQueryHook, "start-up menu query");
  DEBUG((DEBUG_INFO, "BootManager: start-up menu requested by AMT: %a\n", MenuHandled ? "TRUE" : "FALSE"));
  CallHook<VoidHook>(gHooks->BootHook, "boot");

  if (!MenuHandled && StartFirmwareUiIfAsked()) {
    MenuHandled = TRUE;
  }
  if (!MenuHandled) {
    UINT16 ScanCode = ReadCmosByte(CMOS_HOT_KEY_SCAN_CODE);
    if (ScanCode != 0) {
      DEBUG((DEBUG_INFO, "BootManager: pending hot key 0x%02x in CMOS\n", ScanCode));
      ClearHotkeyCmos();
    } else {
      ScanCode = WaitForMenuKey();
    }
    if (ScanCode != 0) {
      StartMenu(ScanCode);
    }
  }

  BootEveryOption();
  NothingToBoot();
}

} // namespace

VOID EFIAPI Say(const CHAR16 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  Qz::PoolString Text(CatVSPrint(nullptr, Format, Marker));
  VA_END(Marker);
  if (!Text) {
    return;
  }
  if (gST->ConOut != nullptr) {
    gST->ConOut->OutputString(gST->ConOut, Text.Get());
  }
  DEBUG((DEBUG_INFO, "BootManager: %s", Text.Get()));
}

} // namespace Bds

extern "C" EFI_STATUS EFIAPI BootManagerEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *) {
  EFI_STATUS Status = Bds::InstallPlatformServices();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiBdsArchProtocolGuid, &Bds::mBds, nullptr);
}

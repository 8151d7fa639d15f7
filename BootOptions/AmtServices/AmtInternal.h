// What the boot driver's files share: the module's AMT state, the management engine's data it found, and the
// functions that the hooks, the protocol members and the remote boot call among themselves.
#pragma once

#include <Cpp/Boot.h>
#include <Cpp/Edk2Dxe.h>
#include <Library/BootManagerLib.h>

extern "C" {
#include <Guid/BootDriver.h>
#include <Guid/EventGroup.h>
#include <Guid/MeDxeData.h>
#include <Guid/SetupVariable.h>
#include <Library/PlatformCommonLib.h>
#include <Protocol/AmtBoot.h>
#include <Protocol/FastBootOverride.h>
#include <Protocol/ManagementEngine.h>
#include <Protocol/MenuItem.h>
#include <Protocol/PlatformBdsHook.h>

/// The driver's string packages in every language, as HiiAddPackages takes them.
extern UINT8 QuillabarStringsArray[];
}

#include "Generated/QuillabarStringsIds.h"

namespace Amt {

/// The module's AMT state. Everything is found or fetched at most once per boot, except where noted.
struct ModuleState {
  AMT_STATUS_PROTOCOL    *Status;    ///< cached once found
  ASF_BOOT_OPTIONS       *AsfRecord; ///< the producer's record, fetched once
  UINT32                  FirmwareType;
  MEBX_DATA_ENTRY        *MebxEntry;    ///< this driver's entry in the ME BIOS extension's table
  ME_PLATFORM_DATA       *PlatformData; ///< the data of the ME platform HOB
  ME_BIOS_EXTENSION_SETUP MebxSetup;
  BOOLEAN                 MebxSetupLoaded;
  BOOLEAN                 CiraOffered;
  BOOLEAN                 MebxRequested;
  BOOLEAN                 CiraRequested;
};
extern ModuleState gState;

/// The firmware tables the module keeps from its start.
extern VOID      *gHobList;
extern EFI_HANDLE gImage;

/// The data of the first GUID HOB of Guid holding at least MinimumSize bytes, in the kept HOB list; NULL without.
VOID *FindGuidHobData(const EFI_GUID &Guid, UINTN MinimumSize);

// AMT state and the engine.
VOID       RefreshState();
BOOLEAN    AskStatus(AmtStatusMember Member);
BOOLEAN    AmtQueryIdeRedirection();
BOOLEAN    AmtQueryRemoteControl();
BOOLEAN    AmtQuerySolEnabled();
BOOLEAN    QueryMeReady();
BOOLEAN    IsAsfWatchdogAllowed();
VOID       MeSendRequest(BOOLEAN Os);
EFI_STATUS GetMePlatformHob();
EFI_STATUS LocateMebxRequestRecord();
EFI_STATUS FindMebxTableEntry(const MEBX_DATA_TABLE_HEADER *Table);
VOID       LoadMebxSetupVariable();
EFI_STATUS RestoreSecureBootSetting();
UINT32     GetPchFamily();

// Protocol members and the functions the platform calls back.
extern AMT_BOOT_PROTOCOL gAmtBootProtocol;
EFI_STATUS EFIAPI        AmtBootEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI        AmtMenuEnterMebxSetup(UINTN Key, BOOLEAN *ExitMenu, BOOLEAN *LanguageChanged);
EFI_STATUS EFIAPI        AmtMenuStartCira(UINTN Key, BOOLEAN *ExitMenu, BOOLEAN *LanguageChanged);
BOOLEAN EFIAPI AmtBootOptionFilter(VOID *Device, USB_INTERFACE_DESCRIPTOR *Interface, VOID *Context, UINT8 Port);
VOID EFIAPI    MeReadyNotify(EFI_EVENT Event, VOID *Context);

// The remote boot.
EFI_STATUS AmtProcessAsfBootOptions();
VOID       AmtBootFirstNetworkOption();
VOID       AmtBootFirstHardDriveOption();
VOID       AmtBootFirstCdOption();
INTN       FindAsfIdeRedirectionOption(BootManagerLoadOption *Options, UINTN Count, BOOLEAN UefiPass);
INTN       FindAsfBootDevice(BootManagerLoadOption *Options, UINTN Count, UINTN Type, UINTN Instance, BOOLEAN IderMode,
                             BOOLEAN UefiPass);
INTN       IsUsbRedirectionName(const CHAR16 *Name);
EFI_STATUS InjectKeystrokeCommand();
EFI_STATUS InjectKeystrokeData();

// The boot manager's hooks.
EFI_STATUS        AmtBootConstructors(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS        FillPlatformBdsHooks();
BOOLEAN EFIAPI    AmtBdsAfterConsoleHook();
VOID EFIAPI       AmtBdsConsoleHook();
VOID EFIAPI       AmtBdsBootHook();
VOID EFIAPI       AmtRegisterHotKeys();
VOID EFIAPI       AmtBdsConsoleModeHook();
BOOLEAN EFIAPI    AmtBdsIsPowerOnMenuRequested();
EFI_STATUS EFIAPI MeFirmwareStateWarnings();
VOID EFIAPI       AmtSolConsoleRedirect(EFI_EVENT Event, VOID *Context);
VOID EFIAPI       AmtRegisterHotKeyNotifies(EFI_EVENT Event, VOID *Context);
EFI_STATUS EFIAPI AmtHotKeyNotify(EFI_KEY_DATA *KeyData);
VOID              EmptyConInModifier(EFI_DEVICE_PATH_PROTOCOL **DevicePath, UINTN *Size);

/// Console paths that the hooks add to or take out of ConIn.
const EFI_DEVICE_PATH_PROTOCOL *SecondPs2KeyboardPath();
const EFI_DEVICE_PATH_PROTOCOL *TouchPanelPath();

// Option ROMs and the docking station's network adapter.
EFI_STATUS EFIAPI DockNicLegacyHook(BOOLEAN Enable);
EFI_STATUS EFIAPI PlatformOptionRomPolicy(BOOLEAN InstallStorageRoms, BOOLEAN InstallOtherRoms);
EFI_STATUS        StartDockNicDriver();

struct UsbNicEntry {
  UINT16    VendorId;
  UINT16    ProductId;
  EFI_GUID *LegacyRomFile;
  EFI_GUID *DriverFile;
};
struct BoardNicTableEntry {
  UINT32             BoardId;
  const UsbNicEntry *List;
  UINT8              Count; ///< entries, the end marker included
};
/// The boards of a build; Set is the build's choice (PcdDockNicBoardSet).
const BoardNicTableEntry *BoardNicTable(UINT8 Set, UINTN *Count);
EFI_STATUS                GetBoardUsbNicTable(const UsbNicEntry **List, UINT8 *Count);

/// TRUE when Image (a RAW section) is a legacy ROM for the PCI device VendorId:DeviceId; every structure it
/// follows must lie inside the image.
BOOLEAN IsLegacyRomFor(Qz::ByteSpan Image, UINT16 VendorId, UINT16 DeviceId);

constexpr UINTN MaxDockNics = 8;
struct DockNicRecord {
  UINT8                     Count;
  EFI_DEVICE_PATH_PROTOCOL *Paths[MaxDockNics];
  EFI_GUID                 *RomFiles[MaxDockNics];
};
VOID    RecordDockNicDevices(DockNicRecord &Record);
BOOLEAN MatchDockNicPciPath(const DockNicRecord &Record, const EFI_DEVICE_PATH_PROTOCOL *PciPath);

} // namespace Amt

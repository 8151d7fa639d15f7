// The start-up menu: its keys, its items and the actions behind them, and System Restore.
#pragma once

#include <Cpp/Edk2Dxe.h>
#include <Cpp/Pool.h>

extern "C" {
#include <Protocol/Dialog.h>
#include <Protocol/MenuItem.h>
#include <Protocol/PasswordCheck.h>
}

/// The menu keys: an item's Value, and the two-byte command a caller may pass as load options.
namespace MenuKey {
constexpr UINT16 ContinueBoot  = 0xFFFF;
constexpr UINT16 SystemInfo    = 0xF1;
constexpr UINT16 Diagnostics   = 0xF2;
constexpr UINT16 OptionRoms    = 0xF3;
constexpr UINT16 Cira          = 0xF4;
constexpr UINT16 PluginF5      = 0xF5;
constexpr UINT16 Mebx          = 0xF6;
constexpr UINT16 PluginF7      = 0xF7;
constexpr UINT16 PluginF8      = 0xF8;
constexpr UINT16 BootMenu      = 0xF9;
constexpr UINT16 Setup         = 0xF10;
constexpr UINT16 SystemRestore = 0xF11;
constexpr UINT16 NetworkBoot   = 0xF12;
constexpr UINT16 BiosUpdate    = 0xF13;
constexpr UINT16 Language      = 0xF14;
constexpr UINT16 DiagnosticsA  = 0xF201;
constexpr UINT16 DiagnosticsC  = 0xF203;
} // namespace MenuKey

/// Room in the item array: at most this many items and the NULL behind them.
constexpr UINTN MenuItemSlots = 16;
constexpr UINTN MenuItemLimit = 15;
/// The language list: fourteen languages and the NULL.
constexpr UINTN LanguageCount = 14;

/// Setup strings used here, by logical index: the language caption, then the language names in list order.
constexpr UINT32 SetupStringSelectLanguage = 84;
constexpr UINT32 SetupStringFirstLanguage  = 85;

/// What the menu application keeps while it runs.
struct PowerOnMenuState {
  PASSWORD_CHECK_PROTOCOL *PasswordCheck   = nullptr;
  MENU_ITEM_PROTOCOL      *Plugins[5]      = {}; ///< F4 to F8, NULL when absent
  EFI_HII_HANDLE           Strings         = nullptr;
  const VOID              *LoadOptions     = nullptr; ///< the command's own options, until the first dispatch
  UINT32                   LoadOptionsSize = 0;
};
extern PowerOnMenuState gMenu;

// Items (Menu.cpp).
EFI_STATUS AddMenuItem(DialogOption **Items, UINTN *Count, EFI_STRING_ID StringId, UINT64 Key,
                       const EFI_GUID *PackageListGuid);
EFI_STATUS AddProviderStringMenuItem(DialogOption **Items, UINTN *Count, UINT32 LogicalIndex, UINT64 Key, UINTN Max);
EFI_STATUS AddDialogTextLine(DialogLine **Lines, UINTN *Count, EFI_STRING_ID StringId);
VOID       FreeMenuItems(DialogOption **Items, UINTN Count);
/// Fills Items (MenuItemSlots pointers, zeroed) and HotKeys (as many scan codes) in menu order; the item count.
UINTN   BuildMenuItems(DialogOption **Items, UINT16 *HotKeys);
CHAR16 *GetSetupStringByIndex(UINT32 LogicalIndex);
CHAR16 *GetStringByPackageGuid(const EFI_GUID *PackageListGuid, EFI_STRING_ID Id);
BOOLEAN SelectLanguageDialog();
BOOLEAN IsNetworkBootAvailable();
/// Forgets the cached setup-string service (a new run looks it up again).
VOID ResetSetupStringCache();

// Actions (Dispatch.cpp).
EFI_STATUS DispatchMenuKey(UINT16 Key, BOOLEAN *ExitMenu, BOOLEAN *LanguageChanged);
VOID       SignalBootMenuEnter();
VOID       ClearBootLogo();

// System Restore (SystemRestore.cpp).
VOID   StartSystemRestore();
VOID   CheckLockedSedAndColdReset();
UINT64 GetSetupUint64Variable(const CHAR16 *Name);
/// The recovery device a variable names: its handle when the variable holds exactly 8 bytes, names a handle, and
/// the handle carries a device path; NULL otherwise.
EFI_HANDLE RecoveryHandleFromVariable(const CHAR16 *Name);
EFI_STATUS BootGptRecoveryLoader(EFI_HANDLE Handle);
EFI_STATUS BootWindowsRecoveryBcd(EFI_HANDLE Handle);
EFI_STATUS SetLegacyRecoveryFlag();
VOID       BootLegacyRecoveryDisk(EFI_HANDLE Handle);
BOOLEAN    IsSamePciIdentity(EFI_DEVICE_PATH_PROTOCOL *DiskPath, UINT32 Bus, UINT32 Device, UINT32 Function);

/// The legacy BIOS region at F000:8000 that System Restore's flag lives in; a host build points it elsewhere.
extern UINTN    gLegacyRecoveryRegion;
constexpr UINTN LegacyRecoveryRegionBase = 0xF8000;
constexpr UINTN LegacyRecoveryRegionSize = 133;

// The start-up menu application: builds the list of start-up actions, shows it with the dialog services until the
// user picks one, and carries it out. A caller may pass a two-byte menu key as load options to run that action
// once without the list. When the application returns, the boot goes on.
#include "Generated/PellavineStringsIds.h"
#include "PowerOnMenu.h"

#include <Library/BootManagerLib.h>

extern "C" {
#include <Guid/BootDriver.h>
#include <Guid/SetupVariable.h>
#include <Library/HiiLib.h>
#include <Library/PlatformCommonLib.h>
#include <Protocol/LanguageSelect.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SetupFormSetHandle.h>

extern UINT8 PellavineStringsArray[];
}

constinit PowerOnMenuState gMenu;

namespace {

constinit SETUP_STRING_TOKEN_PROTOCOL *gStringTokens = nullptr;

/// One row of the menu: where its text comes from, its key and its hot key.
struct MenuRow {
  enum class Source { Own, Plugin, Setup, Network } From;
  UINT32 Id; ///< own string id, plug-in slot (0 = F4) or setup logical index
  UINT16 Key;
  UINT16 ScanCode;
};

constexpr MenuRow MenuRows[] = {
    {MenuRow::Source::Own, STR_CONTINUE_BOOT, MenuKey::ContinueBoot, 0},
    {MenuRow::Source::Own, STR_SYSTEM_INFORMATION, MenuKey::SystemInfo, SCAN_F1},
    {MenuRow::Source::Own, STR_SYSTEM_DIAGNOSTICS, MenuKey::Diagnostics, SCAN_F2},
    {MenuRow::Source::Own, STR_OPTION_ROM_MANAGEMENT, MenuKey::OptionRoms, SCAN_F3},
    {MenuRow::Source::Plugin, 0, MenuKey::Cira, SCAN_F4},
    {MenuRow::Source::Plugin, 1, MenuKey::PluginF5, SCAN_F5},
    {MenuRow::Source::Plugin, 2, MenuKey::Mebx, SCAN_F6},
    {MenuRow::Source::Plugin, 3, MenuKey::PluginF7, SCAN_F7},
    {MenuRow::Source::Plugin, 4, MenuKey::PluginF8, SCAN_F8},
    {MenuRow::Source::Own, STR_BOOT_MENU, MenuKey::BootMenu, SCAN_F9},
    {MenuRow::Source::Own, STR_BIOS_SETUP, MenuKey::Setup, SCAN_F10},
    {MenuRow::Source::Own, STR_SYSTEM_RESTORE, MenuKey::SystemRestore, SCAN_F11},
    {MenuRow::Source::Network, STR_NETWORK_BOOT, MenuKey::NetworkBoot, SCAN_F12},
    {MenuRow::Source::Setup, SetupStringSelectLanguage, MenuKey::Language, 0},
    {MenuRow::Source::Own, STR_UPDATE_SYSTEM_BIOS, MenuKey::BiosUpdate, 0},
};

EFI_GUID *const PluginProtocols[] = {&gCiraMenuItemProtocolGuid, &gMenuItemF5ProtocolGuid, &gMebxMenuItemProtocolGuid,
                                     &gMenuItemF7ProtocolGuid, &gMenuItemF8ProtocolGuid};

/// A new record in the empty slot Items[*Count] with Text (which it takes over), or Text freed on failure.
EFI_STATUS PlaceItem(DialogOption **Items, UINTN *Count, UINTN Max, CHAR16 *Text, UINT64 Key) {
  if (*Count >= Max) {
    FreePool(Text);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = AllocateIntoEmpty(reinterpret_cast<VOID **>(&Items[*Count]), sizeof(DialogOption));
  if (EFI_ERROR(Status)) {
    FreePool(Text);
    return Status;
  }
  Items[*Count]->Text  = Text;
  Items[*Count]->Value = Key;
  ++*Count;
  return EFI_SUCCESS;
}

CHAR16 *OwnString(EFI_STRING_ID Id) {
  return GetStringByPackageGuid(&gPellavineFileGuid, Id);
}

/// The menu's title in the platform language, else English, else a fixed text.
Qz::PoolString MenuTitle() {
  Qz::PoolString Title(OwnString(STR_STARTUP_MENU));
  if (!Title) {
    Title = Qz::PoolString::CopyOf(u"Startup Menu"_s);
  }
  return Title;
}

/// Shows the menu until the user leaves it with something other than Esc; the chosen key.
UINT16 AskForKey(DIALOG_PROTOCOL *Dialog, DialogOption **Items, UINT16 *HotKeys) {
  Qz::PoolString Title = MenuTitle();
  EFI_STATUS     Status;
  UINT64         Key;
  do {
    UINTN Count = 0;
    while (Items[Count] != nullptr) {
      DEBUG((DEBUG_INFO, "Pellavine: item %u: %s\n", static_cast<UINT32>(Count), Items[Count]->Text));
      ++Count;
    }
    DEBUG((DEBUG_INFO, "Pellavine: menu shown with %u items\n", static_cast<UINT32>(Count)));
    // An error that leaves the value unwritten must not repeat an earlier choice.
    Key    = MenuKey::ContinueBoot;
    Status = Dialog->ShowMenuBox(Title.Get(), nullptr, nullptr, Items, HotKeys, TRUE, TRUE, 0, &Key, FALSE, 0);
  } while (Status == EFI_ABORTED);
  DEBUG((DEBUG_INFO, "Pellavine: menu closed (%r) with key 0x%lx\n", Status, Key));
  return static_cast<UINT16>(Key);
}

/// The first word of this image's load options, when they hold one.
BOOLEAN CommandKey(UINT16 &Key) {
  if (gMenu.LoadOptions == nullptr || gMenu.LoadOptionsSize < sizeof(UINT16)) {
    return FALSE;
  }
  Key = ReadUnaligned16(static_cast<const UINT16 *>(gMenu.LoadOptions));
  return TRUE;
}

VOID ReadLoadOptions(EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  gMenu.LoadOptions                 = nullptr;
  gMenu.LoadOptionsSize             = 0;
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded))) &&
      Loaded->LoadOptions != nullptr) {
    gMenu.LoadOptions     = Loaded->LoadOptions;
    gMenu.LoadOptionsSize = Loaded->LoadOptionsSize;
  }
}

VOID LocatePlugins() {
  for (UINTN Slot = 0; Slot < Qz::CountOf(PluginProtocols); ++Slot) {
    gMenu.Plugins[Slot] = nullptr;
    gBS->LocateProtocol(PluginProtocols[Slot], nullptr, reinterpret_cast<VOID **>(&gMenu.Plugins[Slot]));
  }
}

/// Runs the menu, or the command of the load options, until an action leaves it.
VOID RunMenu(DIALOG_PROTOCOL *Dialog, DialogOption **Items, UINT16 *HotKeys) {
  UINTN Count = BuildMenuItems(Items, HotKeys);
  for (;;) {
    UINT16 Key = MenuKey::ContinueBoot;
    if (!CommandKey(Key)) {
      Key = AskForKey(Dialog, Items, HotKeys);
    }
    BOOLEAN ExitMenu        = FALSE;
    BOOLEAN LanguageChanged = FALSE;
    DispatchMenuKey(Key, &ExitMenu, &LanguageChanged);
    gMenu.LoadOptions     = nullptr; // the command acts once
    gMenu.LoadOptionsSize = 0;
    if (ExitMenu) {
      break;
    }
    if (LanguageChanged) {
      FreeMenuItems(Items, Count);
      ZeroMem(HotKeys, MenuItemSlots * sizeof(UINT16));
      Count = BuildMenuItems(Items, HotKeys);
    }
  }
  FreeMenuItems(Items, Count);
}

} // namespace

// --- Strings --------------------------------------------------------------------------------------------------

VOID ResetSetupStringCache() {
  gStringTokens = nullptr;
}

CHAR16 *GetSetupStringByIndex(UINT32 LogicalIndex) {
  if (LogicalIndex > 108) {
    return nullptr;
  }
  if (gStringTokens == nullptr && EFI_ERROR(gBS->LocateProtocol(&gSetupStringTokenProtocolGuid, nullptr,
                                                                reinterpret_cast<VOID **>(&gStringTokens)))) {
    gStringTokens = nullptr;
    return nullptr;
  }
  EFI_HII_HANDLE Handle = nullptr;
  EFI_STRING_ID  Id     = 0;
  if (EFI_ERROR(gStringTokens->GetSetupStringToken(LogicalIndex, &Handle, &Id))) {
    return nullptr;
  }
  return HiiGetStringWithFallback(Handle, Id);
}

CHAR16 *GetStringByPackageGuid(const EFI_GUID *PackageListGuid, EFI_STRING_ID Id) {
  if (PackageListGuid == nullptr) {
    return nullptr;
  }
  Qz::PoolPtr<EFI_HII_HANDLE> Handles(HiiGetHiiHandles(PackageListGuid));
  if (!Handles || Handles.Get()[0] == nullptr) {
    return nullptr;
  }
  return HiiGetStringWithFallback(Handles.Get()[0], Id);
}

// --- Items ----------------------------------------------------------------------------------------------------

EFI_STATUS AddMenuItem(DialogOption **Items, UINTN *Count, EFI_STRING_ID StringId, UINT64 Key,
                       const EFI_GUID *PackageListGuid) {
  if (Items == nullptr || Count == nullptr || PackageListGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Count >= MenuItemLimit) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Text = GetStringByPackageGuid(PackageListGuid, StringId);
  if (Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  return PlaceItem(Items, Count, MenuItemLimit, Text, Key);
}

EFI_STATUS AddProviderStringMenuItem(DialogOption **Items, UINTN *Count, UINT32 LogicalIndex, UINT64 Key, UINTN Max) {
  if (Items == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Count >= Max) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Text = GetSetupStringByIndex(LogicalIndex);
  if (Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  return PlaceItem(Items, Count, Max, Text, Key);
}

EFI_STATUS AddDialogTextLine(DialogLine **Lines, UINTN *Count, EFI_STRING_ID StringId) {
  if (Lines == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Count >= 2) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Text = OwnString(StringId);
  if (Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = AllocateIntoEmpty(reinterpret_cast<VOID **>(&Lines[*Count]), sizeof(DialogLine));
  if (EFI_ERROR(Status)) {
    FreePool(Text);
    return Status;
  }
  Lines[*Count]->Text = Text;
  ++*Count;
  return EFI_SUCCESS;
}

VOID FreeMenuItems(DialogOption **Items, UINTN Count) {
  if (Items == nullptr) {
    return;
  }
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Items[Index] != nullptr) {
      if (Items[Index]->Text != nullptr) {
        FreePool(Items[Index]->Text);
      }
      FreePool(Items[Index]);
      Items[Index] = nullptr;
    }
  }
}

UINTN BuildMenuItems(DialogOption **Items, UINT16 *HotKeys) {
  UINTN Count = 0;
  for (const MenuRow &Row : MenuRows) {
    EFI_STATUS Status = EFI_NOT_FOUND;
    switch (Row.From) {
      case MenuRow::Source::Own:
        Status = AddMenuItem(Items, &Count, static_cast<EFI_STRING_ID>(Row.Id), Row.Key, &gPellavineFileGuid);
        break;
      case MenuRow::Source::Network:
        if (IsNetworkBootAvailable()) {
          Status = AddMenuItem(Items, &Count, static_cast<EFI_STRING_ID>(Row.Id), Row.Key, &gPellavineFileGuid);
        }
        break;
      case MenuRow::Source::Plugin:
        if (const MENU_ITEM_PROTOCOL *Plugin = gMenu.Plugins[Row.Id]) {
          Status = AddMenuItem(Items, &Count, Plugin->StringId, Row.Key, Plugin->PackageListGuid);
        }
        break;
      case MenuRow::Source::Setup:
        Status = AddProviderStringMenuItem(Items, &Count, Row.Id, Row.Key, MenuItemLimit);
        break;
    }
    if (!EFI_ERROR(Status)) {
      HotKeys[Count - 1] = Row.ScanCode; // a dropped item takes its hot key with it
    }
  }
  return Count;
}

// --- Language -------------------------------------------------------------------------------------------------

BOOLEAN SelectLanguageDialog() {
  DIALOG_PROTOCOL          *Dialog   = nullptr;
  LANGUAGE_SELECT_PROTOCOL *Language = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gDialogProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Dialog)))) {
    return FALSE;
  }
  auto Lines   = Qz::PoolArray<DialogLine *>::Zeroed(3);
  auto Options = Qz::PoolArray<DialogOption *>::Zeroed(LanguageCount + 1);
  if (!Lines || !Options ||
      EFI_ERROR(gBS->LocateProtocol(&gLanguageSelectProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Language)))) {
    return FALSE;
  }
  UINTN LineCount   = 0;
  UINTN OptionCount = 0;
  AddDialogTextLine(Lines.Data(), &LineCount, STR_KEYBOARD_LAYOUT_NOTE);
  AddDialogTextLine(Lines.Data(), &LineCount, STR_EMPTY_LINE);
  for (UINT32 Index = 0; Index < LanguageCount; ++Index) {
    AddProviderStringMenuItem(Options.Data(), &OptionCount, SetupStringFirstLanguage + Index, Index, LanguageCount);
  }
  Qz::PoolString Caption(GetSetupStringByIndex(SetupStringSelectLanguage));

  BOOLEAN Changed = FALSE;
  UINT64  Chosen  = DIALOG_VALUE_NONE;
  if (!EFI_ERROR(Dialog->ShowMessageBox(Caption.Get(), nullptr, Lines.Data(), Options.Data(), TRUE, TRUE, 0, &Chosen,
                                        FALSE, 0))) {
    UINT8 Current = 0;
    if (!EFI_ERROR(Language->GetCurrentLanguage(&Current)) && Chosen < LanguageCount && Chosen != Current) {
      Changed = !EFI_ERROR(Language->SetLanguage(static_cast<UINT8>(Chosen), TRUE));
    }
  }
  for (UINTN Index = 0; Index < LineCount; ++Index) {
    FreePool(Lines[Index]->Text);
    FreePool(Lines[Index]);
  }
  FreeMenuItems(Options.Data(), OptionCount);
  DEBUG((DEBUG_INFO, "Pellavine: language dialog chose %lu (%a)\n", Chosen, Changed ? "changed" : "unchanged"));
  return Changed;
}

// --- Network boot ---------------------------------------------------------------------------------------------

BOOLEAN IsNetworkBootAvailable() {
  if (!IsNetworkBootEnabled()) {
    return FALSE;
  }
  UINTN                  Count   = 0;
  BootManagerLoadOption *Options = EfiBootManagerGetLoadOptions(&Count);
  BOOLEAN                Found   = FALSE;
  for (UINTN Index = 0; Index < Count && !Found; ++Index) {
    Bm::PathNode Node{};
    UINT16       DeviceType = 0;
    if (Bm::FirstNode(Options[Index].FilePath, Node) && Node.Is(BBS_DEVICE_PATH, BBS_BBS_DP) &&
        Node.Read(OFFSET_OF(BBS_BBS_DEVICE_PATH, DeviceType), DeviceType) && DeviceType == BBS_TYPE_EMBEDDED_NETWORK) {
      Found = TRUE;
    } else if (IsNetworkDevicePath(&Options[Index])) {
      Found = TRUE;
    }
  }
  EfiBootManagerFreeLoadOptions(Options, Count);
  return Found;
}

// --- Entry ----------------------------------------------------------------------------------------------------

extern "C" EFI_STATUS EFIAPI PowerOnMenuEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  // This application's copy of the boot library boots legacy options too (the MBR recovery disk).
  gBmLegacyRefreshHook = LegacyBmRefreshAllBootOption;
  gBmLegacyBootHook    = LegacyBmBoot;
  LocatePlugins();
  ClearBootLogo();
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);
  gMenu.Strings = HiiAddPackages(&gPellavineFileGuid, ImageHandle, PellavineStringsArray, nullptr);
  ReadLoadOptions(ImageHandle);

  DIALOG_PROTOCOL *Dialog = nullptr;
  gMenu.PasswordCheck     = nullptr;
  auto Items              = Qz::PoolArray<DialogOption *>::Zeroed(MenuItemSlots);
  auto HotKeys            = Qz::PoolArray<UINT16>::Zeroed(MenuItemSlots);
  if (!EFI_ERROR(
          gBS->LocateProtocol(&gPasswordCheckProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gMenu.PasswordCheck))) &&
      !EFI_ERROR(gBS->LocateProtocol(&gDialogProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Dialog))) && Items &&
      HotKeys) {
    RunMenu(Dialog, Items.Data(), HotKeys.Data());
  } else {
    DEBUG((DEBUG_INFO, "Pellavine: no access check or dialog services; the boot goes on\n"));
  }

  if (gMenu.Strings != nullptr) {
    HiiRemovePackages(gMenu.Strings);
    gMenu.Strings = nullptr;
  }
  gMenu.LoadOptions = nullptr;
  ResetSetupStringCache();
  return EFI_SUCCESS;
}

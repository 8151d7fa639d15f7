// Stands in for the optional platform modules that the boot library and the start-up menu ask, when they are
// there: the plug-in entries of the start-up menu's keys F5, F7 and F8, the veto of boot devices while boot
// options are made, and a boot device's own description. Each logs what it was asked.
//
// Scenario opt/qz/boot-hooks, words (nothing is installed without the file):
//   menu-items   the F5, F7 and F8 entries; F5 keeps the menu open, F7 and F8 close it
//   veto-usb     the enumeration hook keeps every USB device out of the boot options
//   description  every fixed whole disk describes itself as "Stand-in Fixed Disk"
//   network      the network boot hook, told before a network option boots
#include "../Include/Scenario.h"

#include <Cpp/Support.h>

extern "C" {
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/BootEnumerationHook.h>
#include <Protocol/MenuItem.h>
#include <Protocol/NetworkBootHook.h>

extern EFI_GUID gBootDescriptionProtocolGuid;
}

namespace {

Qz::PoolPtr<CHAR8> mWords;

BOOLEAN Wanted(const CHAR8 *Word) {
  return mWords && Scenario::HasWord(mWords.Get(), Word);
}

// --- Start-up menu entries --------------------------------------------------------------------------------------

EFI_STATUS EFIAPI ChosenItem(IN UINTN Key, IN OUT BOOLEAN *ExitMenu, IN OUT BOOLEAN *LanguageChanged) {
  DEBUG((DEBUG_INFO, "BootPlatformHooks stand-in: menu entry 0x%x chosen\n", static_cast<UINT32>(Key)));
  return EFI_SUCCESS;
}

MENU_ITEM_PROTOCOL mItems[] = {
    {STRING_TOKEN(STR_F5_ENTRY), &gEfiCallerIdGuid, ChosenItem, 0},
    {STRING_TOKEN(STR_F7_ENTRY), &gEfiCallerIdGuid, ChosenItem, 1},
    {STRING_TOKEN(STR_F8_ENTRY), &gEfiCallerIdGuid, ChosenItem, 1},
};

EFI_STATUS InstallMenuItems(EFI_HANDLE ImageHandle) {
  if (HiiAddPackages(&gEfiCallerIdGuid, ImageHandle, BootPlatformHooksStrings, nullptr) == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gMenuItemF5ProtocolGuid, &mItems[0], &gMenuItemF7ProtocolGuid,
                                                &mItems[1], &gMenuItemF8ProtocolGuid, &mItems[2], nullptr);
}

// --- Enumeration hook -------------------------------------------------------------------------------------------

BOOLEAN IsUsbPath(EFI_DEVICE_PATH_PROTOCOL *Path) {
  for (; !IsDevicePathEnd(Path); Path = NextDevicePathNode(Path)) {
    if (DevicePathType(Path) == MESSAGING_DEVICE_PATH &&
        (DevicePathSubType(Path) == MSG_USB_DP || DevicePathSubType(Path) == MSG_USB_CLASS_DP ||
         DevicePathSubType(Path) == MSG_USB_WWID_DP)) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS EFIAPI ShouldKeep(IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN OUT BOOLEAN *Keep) {
  BOOLEAN        Usb = DevicePath != nullptr && IsUsbPath(DevicePath);
  Qz::PoolString Text(DevicePath != nullptr ? ConvertDevicePathToText(DevicePath, FALSE, FALSE) : nullptr);
  DEBUG((DEBUG_INFO, "BootPlatformHooks stand-in: %a %s\n", Usb ? "vetoes" : "keeps",
         Text ? Text.Get() : u"(no path)"_s));
  if (Usb) {
    *Keep = FALSE;
  }
  return EFI_SUCCESS;
}

BOOT_ENUMERATION_HOOK_PROTOCOL mEnumerationHook = {ShouldKeep};

// --- Network boot hook ------------------------------------------------------------------------------------------

EFI_STATUS EFIAPI BeforeNetworkBoot() {
  DEBUG((DEBUG_INFO, "BootPlatformHooks stand-in: a network boot begins\n"));
  return EFI_SUCCESS;
}

NETWORK_BOOT_HOOK_PROTOCOL mNetworkBootHook = {BeforeNetworkBoot};

// --- Boot descriptions ------------------------------------------------------------------------------------------

const char16_t FixedDiskDescription[] = u"Stand-in Fixed Disk";

VOID *mBlockIoRegistration = nullptr;

/// Gives each fixed whole disk that appears its description.
VOID EFIAPI OnBlockIo(IN EFI_EVENT Event, IN VOID *Context) {
  for (;;) {
    UINTN      Size   = sizeof(EFI_HANDLE);
    EFI_HANDLE Handle = nullptr;
    if (EFI_ERROR(gBS->LocateHandle(ByRegisterNotify, nullptr, mBlockIoRegistration, &Size, &Handle))) {
      return;
    }
    EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
    VOID                  *Present = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) ||
        BlockIo->Media == nullptr || BlockIo->Media->LogicalPartition || BlockIo->Media->RemovableMedia ||
        !EFI_ERROR(gBS->HandleProtocol(Handle, &gBootDescriptionProtocolGuid, &Present))) {
      continue;
    }
    gBS->InstallProtocolInterface(&Handle, &gBootDescriptionProtocolGuid, EFI_NATIVE_INTERFACE,
                                  const_cast<char16_t *>(FixedDiskDescription));
    DEBUG((DEBUG_INFO, "BootPlatformHooks stand-in: a fixed disk is described\n"));
  }
}

EFI_STATUS WatchDisks() {
  EFI_EVENT  Event  = nullptr;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnBlockIo, nullptr, &Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gBS->RegisterProtocolNotify(&gEfiBlockIoProtocolGuid, Event, &mBlockIoRegistration);
}

} // namespace

extern "C" EFI_STATUS EFIAPI BootPlatformHooksEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  mWords = Scenario::Read("boot-hooks");
  if (!mWords) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (Wanted("menu-items")) {
    Status = InstallMenuItems(ImageHandle);
  }
  if (!EFI_ERROR(Status) && Wanted("veto-usb")) {
    EFI_HANDLE Handle = nullptr;
    Status =
        gBS->InstallMultipleProtocolInterfaces(&Handle, &gBootEnumerationHookProtocolGuid, &mEnumerationHook, nullptr);
  }
  if (!EFI_ERROR(Status) && Wanted("network")) {
    EFI_HANDLE Handle = nullptr;
    Status = gBS->InstallMultipleProtocolInterfaces(&Handle, &gNetworkBootHookProtocolGuid, &mNetworkBootHook, nullptr);
  }
  if (!EFI_ERROR(Status) && Wanted("description")) {
    Status = WatchDisks();
  }
  DEBUG((DEBUG_INFO, "BootPlatformHooks stand-in: %a (%r)\n", mWords.Get(), Status));
  return Status;
}

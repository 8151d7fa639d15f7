// Stands in for the optional platform modules that the boot library and the start-up menu ask, when they are
// there: the plug-in entries of the start-up menu's keys F5, F7 and F8, the veto of boot devices while boot
// options are made, a boot device's own description, the hook told before a network boot, the policy that keeps a
// file system out of the boot of a whole device, and the board identifier with a docking station's network
// adapter. Each logs what it was asked or did.
//
// Scenario opt/qz/boot-hooks, words (nothing is installed without the file):
//   menu-items   the F5, F7 and F8 entries; F5 keeps the menu open, F7 and F8 close it
//   veto-usb     the enumeration hook keeps every USB device out of the boot options
//   description  every fixed whole disk describes itself as "Stand-in Fixed Disk"
//   network      the network boot hook, told before a network option boots
//   policy       every file system is marked as kept out of the boot of a whole device (the library boots USB ones
//                all the same)
//   dock         the board identifier of a board with a docking station (board 0xB3 of the maker's vendor ID) and a
//                USB device that is its network adapter (0BDA:8153), which no driver takes
#include "../Include/Scenario.h"

#include <Cpp/Support.h>

extern "C" {
#include <Library/DevicePathLib.h>
#include <Library/HiiLib.h>
#include <Library/PcdLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/BoardId.h>
#include <Protocol/BootEnumerationHook.h>
#include <Protocol/MenuItem.h>
#include <Protocol/NetworkBootHook.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/UsbIo.h>

extern EFI_GUID gBootDescriptionProtocolGuid;
extern EFI_GUID gBootDevicePolicyProtocolGuid;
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

// --- A docking station's network adapter -----------------------------------------------------------------------

constexpr UINT16 DockBoard      = 0x00B3;
constexpr UINT16 AdapterVendor  = 0x0BDA;
constexpr UINT16 AdapterProduct = 0x8153;

BOARD_ID_PROTOCOL mBoardId = {(static_cast<UINT32>(FixedPcdGet16(PcdMakerPciVendorId)) << 16) | DockBoard};

/// The adapter as a USB device: its descriptors, and nothing that moves data. Its one interface is vendor-specific,
/// so that no class driver of the firmware takes it.
EFI_STATUS EFIAPI GetDeviceDescriptor(IN EFI_USB_IO_PROTOCOL *, OUT EFI_USB_DEVICE_DESCRIPTOR *Descriptor) {
  ZeroMem(Descriptor, sizeof *Descriptor);
  Descriptor->Length            = sizeof *Descriptor;
  Descriptor->DescriptorType    = USB_DESC_TYPE_DEVICE;
  Descriptor->IdVendor          = AdapterVendor;
  Descriptor->IdProduct         = AdapterProduct;
  Descriptor->NumConfigurations = 1;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI GetInterfaceDescriptor(IN EFI_USB_IO_PROTOCOL *, OUT EFI_USB_INTERFACE_DESCRIPTOR *Descriptor) {
  ZeroMem(Descriptor, sizeof *Descriptor);
  Descriptor->Length         = sizeof *Descriptor;
  Descriptor->DescriptorType = USB_DESC_TYPE_INTERFACE;
  Descriptor->InterfaceClass = 0xFF;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI GetConfigDescriptor(IN EFI_USB_IO_PROTOCOL *, OUT EFI_USB_CONFIG_DESCRIPTOR *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetEndpointDescriptor(IN EFI_USB_IO_PROTOCOL *, IN UINT8, OUT EFI_USB_ENDPOINT_DESCRIPTOR *) {
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI GetStringDescriptor(IN EFI_USB_IO_PROTOCOL *, IN UINT16, IN UINT8, OUT CHAR16 **) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetSupportedLanguages(IN EFI_USB_IO_PROTOCOL *, OUT UINT16 **, OUT UINT16 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI ControlTransfer(IN EFI_USB_IO_PROTOCOL *, IN EFI_USB_DEVICE_REQUEST *, IN EFI_USB_DATA_DIRECTION,
                                  IN UINT32, IN OUT VOID *, IN UINTN, OUT UINT32 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI BulkTransfer(IN EFI_USB_IO_PROTOCOL *, IN UINT8, IN OUT VOID *, IN OUT UINTN *, IN UINTN,
                               OUT UINT32 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI AsyncInterruptTransfer(IN EFI_USB_IO_PROTOCOL *, IN UINT8, IN BOOLEAN, IN UINTN, IN UINTN,
                                         IN EFI_ASYNC_USB_TRANSFER_CALLBACK, IN VOID *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI SyncInterruptTransfer(IN EFI_USB_IO_PROTOCOL *, IN UINT8, IN OUT VOID *, IN OUT UINTN *, IN UINTN,
                                        OUT UINT32 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI IsochronousTransfer(IN EFI_USB_IO_PROTOCOL *, IN UINT8, IN OUT VOID *, IN UINTN, OUT UINT32 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI AsyncIsochronousTransfer(IN EFI_USB_IO_PROTOCOL *, IN UINT8, IN OUT VOID *, IN UINTN,
                                           IN EFI_ASYNC_USB_TRANSFER_CALLBACK, IN VOID *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI PortReset(IN EFI_USB_IO_PROTOCOL *) {
  return EFI_UNSUPPORTED;
}

EFI_USB_IO_PROTOCOL mAdapter = {ControlTransfer,
                                BulkTransfer,
                                AsyncInterruptTransfer,
                                SyncInterruptTransfer,
                                IsochronousTransfer,
                                AsyncIsochronousTransfer,
                                GetDeviceDescriptor,
                                GetConfigDescriptor,
                                GetInterfaceDescriptor,
                                GetEndpointDescriptor,
                                GetStringDescriptor,
                                GetSupportedLanguages,
                                PortReset};

#pragma pack(1)
struct AdapterPath {
  VENDOR_DEVICE_PATH       Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack()
AdapterPath mAdapterPath = {
    {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}}, EFI_CALLER_ID_GUID},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}}};

EFI_STATUS InstallDock() {
  EFI_HANDLE Board = nullptr, Adapter = nullptr;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&Board, &gBoardIdProtocolGuid, &mBoardId, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gBS->InstallMultipleProtocolInterfaces(&Adapter, &gEfiDevicePathProtocolGuid, &mAdapterPath,
                                                &gEfiUsbIoProtocolGuid, &mAdapter, nullptr);
}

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

EFI_STATUS Watch(EFI_GUID &Protocol, EFI_EVENT_NOTIFY Notify, VOID **Registration) {
  EFI_EVENT  Event  = nullptr;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, nullptr, &Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gBS->RegisterProtocolNotify(&Protocol, Event, Registration);
}

// --- Boot-device policy -----------------------------------------------------------------------------------------

VOID *mFileSystemRegistration = nullptr;

/// Marks each file system that appears: the boot of a whole device does not look into it, unless it is on USB.
VOID EFIAPI OnFileSystem(IN EFI_EVENT Event, IN VOID *Context) {
  for (;;) {
    UINTN      Size   = sizeof(EFI_HANDLE);
    EFI_HANDLE Handle = nullptr;
    if (EFI_ERROR(gBS->LocateHandle(ByRegisterNotify, nullptr, mFileSystemRegistration, &Size, &Handle))) {
      return;
    }
    EFI_DEVICE_PATH_PROTOCOL *Path    = DevicePathFromHandle(Handle);
    VOID                     *Present = nullptr;
    if (Path == nullptr || !EFI_ERROR(gBS->HandleProtocol(Handle, &gBootDevicePolicyProtocolGuid, &Present))) {
      continue;
    }
    gBS->InstallProtocolInterface(&Handle, &gBootDevicePolicyProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
    Qz::PoolString Text(ConvertDevicePathToText(Path, FALSE, FALSE));
    DEBUG((DEBUG_INFO, "BootPlatformHooks stand-in: %s is no boot device of its own\n", Text ? Text.Get() : u""_s));
  }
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
  if (!EFI_ERROR(Status) && Wanted("dock")) {
    Status = InstallDock();
  }
  if (!EFI_ERROR(Status) && Wanted("description")) {
    Status = Watch(gEfiBlockIoProtocolGuid, OnBlockIo, &mBlockIoRegistration);
  }
  if (!EFI_ERROR(Status) && Wanted("policy")) {
    Status = Watch(gEfiSimpleFileSystemProtocolGuid, OnFileSystem, &mFileSystemRegistration);
  }
  DEBUG((DEBUG_INFO, "BootPlatformHooks stand-in: %a (%r)\n", mWords.Get(), Status));
  return Status;
}

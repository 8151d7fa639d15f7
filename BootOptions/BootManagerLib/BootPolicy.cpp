// The platform's boot-order records and the boot policy that the setup settings make: which kinds of boot are on,
// which entries are switched off, and whether USB storage and removable media may boot.
#include "BootManagerInternal.h"

extern "C" {
#include <Guid/SetupVariable.h>
}

namespace {

/// BBS device type of an embedded network device.
constexpr UINT16 BbsDeviceTypeNetwork = 6;
/// The legacy BIOS keeps its USB storage entries at these BBS indexes.
constexpr UINT16 FirstUsbBbsIndex = 0x12;
constexpr UINT16 LastUsbBbsIndex  = 0x14;

Qz::PoolPtr<BootOptionsSetting> ReadBootOptionsSetting() {
  return Qz::ReadVariable<BootOptionsSetting>(u"QZ_BootOptions"_s, gSetupVariableGuid);
}

} // namespace

VOID FreeBootOrderSettings() {
  FreePoolAndNull(reinterpret_cast<VOID **>(&gBootSettings.LegacyOrder));
  FreePoolAndNull(reinterpret_cast<VOID **>(&gBootSettings.UefiOrder));
  FreePoolAndNull(reinterpret_cast<VOID **>(&gBootSettings.BootOptions));
  gBootSettings.Loaded = FALSE;
}

namespace {

/// The DeviceType of the BBS node that begins a legacy option's path; FALSE when the node is too short for it.
BOOLEAN BbsDeviceType(const BootManagerLoadOption &Option, UINT16 &DeviceType) {
  Bm::PathNode Node;
  return Bm::FirstNode(Option.FilePath, Node) && Node.Is(BBS_DEVICE_PATH, BBS_BBS_DP) &&
         Node.Length >= OFFSET_OF(BBS_BBS_DEVICE_PATH, String) &&
         Node.Read(OFFSET_OF(BBS_BBS_DEVICE_PATH, DeviceType), DeviceType);
}

} // namespace

BootSettingsCache gBootSettings = {};

Qz::PoolPtr<PlatformBootOrderRecord> ReadPlatformBootOrder(const CHAR16 *Name) {
  auto Record = Qz::ReadVariable<PlatformBootOrderRecord>(Name, gSetupVariableGuid);
  if (Record && Record->Count > PLATFORM_BOOT_ORDER_ENTRIES) {
    return {};
  }
  return Record;
}

BOOLEAN RemovePlatformBootOrderEntry(PlatformBootOrderRecord &Record, UINT16 Number) {
  UINTN Count = Record.Count;
  if (Count == 0 || Count > PLATFORM_BOOT_ORDER_ENTRIES) {
    return FALSE;
  }
  UINTN Entry = 0;
  while (Entry < Count && Record.OptionNumber[Entry] != Number) {
    Entry++;
  }
  if (Entry == Count) {
    return FALSE;
  }
  for (UINTN Index = Entry; Index + 1 < Count; Index++) {
    Record.OptionNumber[Index] = Record.OptionNumber[Index + 1];
    Record.EntryEnabled[Index] = Record.EntryEnabled[Index + 1];
  }
  // Close the gap that the entry leaves in the order, then renumber the entries behind it.
  for (UINTN Position = 0; Position + 1 < Count; Position++) {
    if (Record.Position[Position] == Entry + 1) {
      for (UINTN Later = Position; Later + 1 < Count; Later++) {
        Record.Position[Later] = Record.Position[Later + 1];
      }
      break;
    }
  }
  Record.Position[Count - 1] = 0;
  Record.Count               = static_cast<UINT16>(--Count);
  for (UINTN Position = 0; Position < Count; Position++) {
    if (Record.Position[Position] > Entry) {
      Record.Position[Position]--;
    }
  }
  return TRUE;
}

EFI_STATUS DeleteFromPlatformBootOrder(const CHAR16 *Name, UINT16 Number) {
  auto Record = ReadPlatformBootOrder(Name);
  if (!Record) {
    return EFI_NOT_FOUND;
  }
  if (!RemovePlatformBootOrderEntry(*Record, Number)) {
    return EFI_NOT_FOUND;
  }
  return gRT->SetVariable(const_cast<CHAR16 *>(Name), &gSetupVariableGuid, Bm::StoredVariableAttributes,
                          sizeof(PlatformBootOrderRecord), Record.Get());
}

BOOLEAN LoadBootOrderSettings(BOOLEAN Reload) {
  if (Reload) {
    FreeBootOrderSettings();
  }
  if (gBootSettings.Loaded) {
    return TRUE;
  }
  auto Legacy  = ReadPlatformBootOrder(PLATFORM_LEGACY_BOOT_ORDER_NAME);
  auto Uefi    = ReadPlatformBootOrder(PLATFORM_UEFI_BOOT_ORDER_NAME);
  auto Options = ReadBootOptionsSetting();
  if (!Legacy || !Uefi || !Options) {
    FreeBootOrderSettings();
    return FALSE;
  }
  gBootSettings.LegacyOrder = Legacy.Release();
  gBootSettings.UefiOrder   = Uefi.Release();
  gBootSettings.BootOptions = Options.Release();
  gBootSettings.Loaded      = TRUE;
  return TRUE;
}

BOOLEAN LegacyOptionBbsIndex(const BootManagerLoadOption &Option, UINT16 &Index) {
  if (Option.OptionalData == nullptr || Option.OptionalDataSize < sizeof(UINT16)) {
    return FALSE;
  }
  CopyMem(&Index, Option.OptionalData, sizeof Index);
  return TRUE;
}

BOOLEAN IsBootOptionDisabled(const BootManagerLoadOption *Option) {
  if (Option == nullptr || !LoadBootOrderSettings()) {
    return FALSE;
  }
  const PlatformBootOrderRecord &Record =
      Bm::IsBbsPath(Option->FilePath) ? *gBootSettings.LegacyOrder : *gBootSettings.UefiOrder;
  for (UINTN Entry = 0; Entry < Record.Count && Entry < PLATFORM_BOOT_ORDER_ENTRIES; Entry++) {
    // Compared at full width: an option without a number matches no entry.
    if (Record.OptionNumber[Entry] == Option->OptionNumber) {
      return Record.EntryEnabled[Entry] == 0;
    }
  }
  return FALSE;
}

BOOLEAN IsUsbBootOption(const BootManagerLoadOption *Option) {
  if (Option == nullptr) {
    return FALSE;
  }
  if (Bm::IsBbsPath(Option->FilePath)) {
    UINT16 Index = 0;
    return LegacyOptionBbsIndex(*Option, Index) && Index >= FirstUsbBbsIndex && Index <= LastUsbBbsIndex;
  }
  return Bm::FindNode(Option->FilePath, MESSAGING_DEVICE_PATH, MSG_USB_DP) ||
         Bm::FindNode(Option->FilePath, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP);
}

BOOLEAN IsNetworkDevicePath(const BootManagerLoadOption *Option) {
  if (Option == nullptr || Option->FilePath == nullptr) {
    return FALSE;
  }
  BOOLEAN IsNetwork = FALSE;
  for (Bm::PathNode Node : Bm::PathWalk(Option->FilePath)) {
    IsNetwork = Node.Is(MESSAGING_DEVICE_PATH, MSG_IPv4_DP) || Node.Is(MESSAGING_DEVICE_PATH, MSG_IPv6_DP);
  }
  return IsNetwork;
}

BOOLEAN IsNetworkBootEnabled() {
  auto Setting = Qz::ReadVariable<UINT8>(u"QZ_BootOptions"_s, gSetupVariableGuid);
  return Setting && *Setting == 1;
}

BOOLEAN IsBootOptionAllowed(const BootManagerLoadOption *Option) {
  if (Option == nullptr) {
    return FALSE;
  }
  BOOLEAN Legacy = Bm::IsBbsPath(Option->FilePath);

  // Applications pass the boot-type gate; everything else needs its kind of boot switched on.
  if ((Option->Attributes & LOAD_OPTION_CATEGORY_APP) == 0) {
    if (!LoadBootOrderSettings()) {
      return FALSE;
    }
    const PlatformBootOrderRecord &Record = Legacy ? *gBootSettings.LegacyOrder : *gBootSettings.UefiOrder;
    if (Record.BootTypeEnabled == 0) {
      return FALSE;
    }
  }
  if (IsBootOptionDisabled(Option)) {
    return FALSE;
  }

  BOOLEAN Allowed = TRUE;
  if (IsUsbBootOption(Option)) {
    Allowed = LoadBootOrderSettings() && gBootSettings.BootOptions->UsbStorageBoot != 0;
  } else if ((Option->TrailerAttributes & TrailerBits::DeviceClassMask) == TrailerBits::DeviceClassRemovable) {
    UINT16 DeviceType = 0;
    if ((Legacy && BbsDeviceType(*Option, DeviceType) && DeviceType == BbsDeviceTypeNetwork) ||
        IsNetworkDevicePath(Option)) {
      Allowed = TRUE;
    } else {
      Allowed = LoadBootOrderSettings() && gBootSettings.BootOptions->CdRomBoot != 0;
    }
  }
  if (Allowed && Option->Signature == LoadOptionTrailerSignature &&
      (Option->TrailerAttributes & TrailerBits::NeverBoot) != 0) {
    return FALSE;
  }
  return Allowed;
}

// The AMT interface of the boot driver: the state that the management engine hands over (AMT status, the ASF
// boot-options record, the ME platform data and the ME BIOS extension's table entry), the protocol that publishes
// it, the ASF watchdog, the F4/F6 hot keys and menu items, the USB boot-device filter and the secure-boot switch
// around an IDE-redirection boot.
#include "AmtInternal.h"

extern "C" {
#include <Library/HiiLib.h>
#include <Library/HobLib.h>
#include <Library/IoLib.h>
#include <Protocol/PciIo.h>
}

namespace Amt {

ModuleState gState;
VOID       *gHobList;
EFI_HANDLE  gImage;

namespace {

/// The PCH family is read again while it is still unknown.
constexpr UINT32 PchFamilyUnknown = 3;
UINT32           mPchFamily       = PchFamilyUnknown;

/// The LPC bridge's device ID, PCI 0:31.0 offset 2, in the memory-mapped configuration window.
constexpr UINTN LpcDeviceIdAddress = 0xF80F8002;

/// The serial-over-LAN controller of the engine: PCI device 0x16, function 3.
constexpr UINT8 SolDevice   = 0x16;
constexpr UINT8 SolFunction = 3;

/// The ASF management-control messages of the watchdog.
constexpr UINT8 AsfStopWatchdog[4] = {0x02, 0x02, 0x14, 0x10};
/// The HECI status bits that may be set while the engine takes messages.
constexpr UINT32 HeciStatusIgnored = ~UINT32{0xFFFFFE7F};

constexpr UINT8  ScanF4         = SCAN_F4; // 0x0E
constexpr UINT8  ScanF6         = SCAN_F6; // 0x10
constexpr UINT32 NoModifierKeys = EFI_SHIFT_STATE_VALID;

// The prompts are functions: a global initialised by the literal operator would need a constructor.
CHAR16 *FullPrompt() {
  return u"\n\nPress [F4] to initiate CIRA.\n\rPress [F6] to enter the MEBx Setup Menu."_s;
}
CHAR16 *MebxPrompt() {
  return u"\n\nPress [F6] to enter the MEBx Setup Menu."_s;
}

#pragma pack(1)
/// PciRoot(0)/Pci(0x16,3)/Uart(115200,8,N,1)/VenMsg(terminal type)/End: the SOL terminal.
struct SolTerminalPath {
  ACPI_HID_DEVICE_PATH     Root;
  PCI_DEVICE_PATH          Controller;
  UART_DEVICE_PATH         Uart;
  VENDOR_DEVICE_PATH       Terminal;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack()

constexpr SolTerminalPath MakeSolTerminalPath(const EFI_GUID &TerminalType) {
  return {
      {{ACPI_DEVICE_PATH, ACPI_DP, {sizeof(ACPI_HID_DEVICE_PATH), 0}}, EISA_PNP_ID(0x0A03), 0},
      {{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof(PCI_DEVICE_PATH), 0}}, SolFunction, SolDevice},
      {{MESSAGING_DEVICE_PATH, MSG_UART_DP, {sizeof(UART_DEVICE_PATH), 0}}, 0, 115200, 8, 1, 1},
      {{MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}}, TerminalType},
      {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}},
  };
}
constinit SolTerminalPath mVt100TerminalPath = MakeSolTerminalPath(EFI_VT_100_PLUS_GUID);
constinit SolTerminalPath mAnsiTerminalPath  = MakeSolTerminalPath(EFI_PC_ANSI_GUID);

#pragma pack(1)
/// "MeOptions", as far as this driver reads it.
struct MeOptionsSetting {
  UINT8 Reserved0;
  UINT8 SolTerminalMode; ///< 0 ANSI, 1 VT100
};
#pragma pack()

HECI_PROTOCOL *LocateHeci() {
  HECI_PROTOCOL *Heci = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gHeciProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Heci)))) {
    return nullptr;
  }
  return Heci;
}

/// The engine takes messages: its mode is normal and its status shows nothing but the ignored bits.
BOOLEAN HeciTakesMessages(HECI_PROTOCOL *Heci) {
  UINT32 Mode   = 0;
  UINT32 Status = 0;
  if (EFI_ERROR(Heci->GetMeMode(&Mode)) || Mode != 0) {
    return FALSE;
  }
  if (EFI_ERROR(Heci->GetMeStatus(&Status))) {
    return FALSE;
  }
  return (Status & ~HeciStatusIgnored) == 0;
}

VOID SendToAsf(HECI_PROTOCOL *Heci, const UINT8 *Message, UINT32 Length) {
  UINT32 Words[8] = {};
  ASSERT(Length <= sizeof Words);
  CopyMem(Words, Message, Length);
  Heci->SendMessage(0, Words, Length, HECI_HOST_ADDRESS_BIOS, HECI_ME_ADDRESS_ASF);
}

/// The gate of the hot keys: no SOL, no remote control, AMT hot keys allowed and the engine ready.
BOOLEAN HotKeysOpen() {
  return !AmtQuerySolEnabled() && !AmtQueryRemoteControl() && gState.PlatformData != nullptr &&
         (gState.PlatformData->AmtFlags & ME_PLATFORM_HOT_KEYS_ALLOWED) != 0 && QueryMeReady();
}

VOID PrepareHotKeys() {
  RefreshState();
  GetMePlatformHob();
  LoadMebxSetupVariable();
}

VOID RequestMebxSetup() {
  gState.MebxEntry->Flags = (gState.MebxEntry->Flags | MEBX_FLAG_ENTER_SETUP) & ~UINT32{MEBX_FLAG_START_CIRA};
}
VOID RequestCira() {
  gState.MebxEntry->Flags = (gState.MebxEntry->Flags & ~UINT32{MEBX_FLAG_ENTER_SETUP}) | MEBX_FLAG_START_CIRA;
}

EFI_STATUS EFIAPI AmtBootInit(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  RefreshState();
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI AmtBootGet(UINTN Type, VOID *InOut) {
  switch (Type) {
    case AMT_BOOT_GET_TERMINAL_PATH: {
      auto Options = Qz::ReadVariable<MeOptionsSetting>(u"MeOptions"_s, gSetupVariableGuid);
      auto Path    = (Options && Options->SolTerminalMode != 0) ? &mVt100TerminalPath : &mAnsiTerminalPath;
      *static_cast<EFI_DEVICE_PATH_PROTOCOL **>(InOut) = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
      return TRUE;
    }
    case AMT_BOOT_GET_BOOT_OPTIONS: {
      UINT16 Bits = gState.AsfRecord != nullptr ? ReadUnaligned16(&gState.AsfRecord->BootOptions) : 0;
      CopyMem(InOut, &Bits, sizeof Bits);
      return TRUE;
    }
    case AMT_BOOT_GET_IS_SOL_DEVICE: {
      EFI_HANDLE           Handle  = *static_cast<EFI_HANDLE *>(InOut);
      EFI_PCI_IO_PROTOCOL *PciIo   = nullptr;
      UINTN                Segment = 0, Bus = 0, Device = 0, Function = 0;
      BOOLEAN              IsSol = FALSE;
      if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo))) &&
          !EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function))) {
        IsSol = Device == SolDevice && Function == SolFunction;
      }
      *static_cast<BOOLEAN *>(InOut) = IsSol;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

BOOLEAN EFIAPI AmtBootSet(UINTN Type) {
  RefreshState();
  switch (Type) {
    case AMT_BOOT_SET_BIOS_WATCHDOG:
      MeSendRequest(FALSE);
      return TRUE;
    case AMT_BOOT_SET_OS_WATCHDOG:
      MeSendRequest(TRUE);
      return TRUE;
    case AMT_BOOT_SET_STOP_WATCHDOG:
      if (IsAsfWatchdogAllowed()) {
        HECI_PROTOCOL *Heci = LocateHeci();
        if (Heci != nullptr && HeciTakesMessages(Heci)) {
          SendToAsf(Heci, AsfStopWatchdog, sizeof AsfStopWatchdog);
        }
      }
      return TRUE;
    case AMT_BOOT_SET_TEXT_MODE_UI: {
      EFI_HANDLE Handle = nullptr;
      gBS->InstallProtocolInterface(&Handle, &gTextModeUiProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

BOOLEAN EFIAPI AmtBootBootOptionsPresent() {
  return gState.AsfRecord != nullptr && gState.AsfRecord->SubCommand == ASF_BOOT_OPTIONS_PRESENT;
}

template <AmtStatusMember Member>
BOOLEAN EFIAPI RefreshedStatus() {
  RefreshState();
  return AskStatus(Member);
}

BOOLEAN EFIAPI AmtBootIsSolActive() {
  RefreshState();
  return AmtQuerySolEnabled();
}

EFI_STATUS EFIAPI AmtBootProcessAsfBoot() {
  RefreshState();
  if (gState.Status == nullptr || gState.AsfRecord == nullptr) {
    return EFI_NOT_FOUND;
  }
  return AmtProcessAsfBootOptions();
}

EFI_STATUS EFIAPI AmtBootGetHotKeyPrompt(UINTN *Index, CHAR16 **Prompt) {
  if (Index == nullptr || Prompt == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Prompt = nullptr;
  PrepareHotKeys();
  if (!HotKeysOpen() || *Index != 0) {
    return EFI_NOT_FOUND;
  }
  BOOLEAN CiraPrompt = !EFI_ERROR(LocateMebxRequestRecord()) && gState.MebxSetupLoaded &&
                       (gState.MebxEntry->Flags & MEBX_FLAG_CIRA_PROMPT_WITHHELD) == 0 &&
                       gState.MebxSetup.CiraOffered == 1;
  *Prompt = CiraPrompt ? FullPrompt() : MebxPrompt();
  ++*Index;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AmtBootHotKeyPressed(EFI_KEY_DATA *Key) {
  PrepareHotKeys();
  if (gState.MebxRequested || gState.CiraRequested || Key == nullptr || !HotKeysOpen()) {
    return EFI_NOT_FOUND;
  }
  // The requests go to the ME BIOS extension through its table entry; without the entry a key asks for nothing
  // and is left to whoever else listens for it.
  if (EFI_ERROR(LocateMebxRequestRecord())) {
    return EFI_NOT_FOUND;
  }
  if (Key->Key.ScanCode == ScanF6) {
    gState.MebxRequested = TRUE;
    RequestMebxSetup();
    return EFI_SUCCESS;
  }
  if (Key->Key.ScanCode == ScanF4 && gState.CiraOffered) {
    gState.CiraRequested = TRUE;
    RequestCira();
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI AmtBootGetHotKeyList(UINTN *Count, EFI_KEY_DATA **Keys) {
  LoadMebxSetupVariable();
  *Count = 0;
  *Keys  = nullptr;
  if (!QueryMeReady()) {
    return EFI_NOT_FOUND;
  }
  auto List = static_cast<EFI_KEY_DATA *>(AllocateZeroPool(2 * sizeof(EFI_KEY_DATA)));
  if (List == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (gState.CiraOffered) {
    List[0].Key.ScanCode           = ScanF4;
    List[0].KeyState.KeyShiftState = NoModifierKeys;
  }
  List[1].Key.ScanCode           = ScanF6;
  List[1].KeyState.KeyShiftState = NoModifierKeys;
  *Count                         = 2;
  *Keys                          = List;
  return EFI_SUCCESS;
}

EFI_STATUS InstallMenuItem(EFI_GUID &Protocol, EFI_STRING_ID StringId, MENU_ITEM_HANDLER Handler) {
  auto Item = static_cast<MENU_ITEM_PROTOCOL *>(AllocateZeroPool(sizeof(MENU_ITEM_PROTOCOL)));
  if (Item == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Item->StringId        = StringId;
  Item->PackageListGuid = &gQuillabarPackageListGuid;
  Item->Handler         = Handler;
  Item->ExitMenu        = 1;
  EFI_HANDLE Handle     = nullptr;
  EFI_STATUS Status     = gBS->InstallProtocolInterface(&Handle, &Protocol, EFI_NATIVE_INTERFACE, Item);
  if (EFI_ERROR(Status)) {
    FreePool(Item);
  }
  return Status;
}

VOID EFIAPI CloseOnReadyToBoot(EFI_EVENT Event, VOID *) {
  gBS->CloseEvent(Event);
}

} // namespace

constinit AMT_BOOT_PROTOCOL gAmtBootProtocol = {
    AmtBootInit,
    AmtBootGet,
    AmtBootSet,
    AmtBootBootOptionsPresent,
    RefreshedStatus<AmtStatusIdeRedirection>,
    RefreshedStatus<AmtStatusPowerOnMenu>,
    RefreshedStatus<AmtStatusBootPause>,
    RefreshedStatus<AmtStatusRemoteControl>,
    RefreshedStatus<AmtStatusQuery9>,
    RefreshedStatus<AmtStatusConsoleLocked>,
    AmtBootIsSolActive,
    AmtBootProcessAsfBoot,
    AmtBootGetHotKeyPrompt,
    AmtBootHotKeyPressed,
    AmtBootGetHotKeyList,
};

// --- State ------------------------------------------------------------------------------------------------------

VOID RefreshState() {
  if (gState.Status == nullptr) {
    gBS->LocateProtocol(&gAmtStatusProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gState.Status));
  }
  if (gState.AsfRecord != nullptr || gState.Status == nullptr) {
    return;
  }
  ASF_BOOT_OPTIONS_PROTOCOL *Asf = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gAsfBootOptionsProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Asf))) ||
      Asf == nullptr) {
    return;
  }
  ASF_BOOT_OPTIONS *Record = nullptr;
  if (EFI_ERROR(Asf->GetBootOptions(Asf, &Record)) || Record == nullptr) {
    return;
  }
  gState.AsfRecord = Record;
  RestoreSecureBootSetting();
}

BOOLEAN AskStatus(AmtStatusMember Member) {
  BOOLEAN Answer = FALSE;
  if (gState.Status == nullptr || gState.Status->Query[Member] == nullptr ||
      EFI_ERROR(gState.Status->Query[Member](gState.Status, &Answer))) {
    return FALSE;
  }
  return Answer;
}

BOOLEAN AmtQueryIdeRedirection() {
  return AskStatus(AmtStatusIdeRedirection);
}

BOOLEAN AmtQueryRemoteControl() {
  return AskStatus(AmtStatusRemoteControl);
}

BOOLEAN AmtQuerySolEnabled() {
  BOOLEAN Sol = AskStatus(AmtStatusSerialOverLan);
  auto Setup  = Qz::ReadVariable<ME_BIOS_EXTENSION_SETUP>(u"MeBiosExtensionSetup"_s, gMeBiosExtensionSetupVariableGuid);
  if (!Setup) {
    return Sol;
  }
  return Sol && (Setup->SolFlags & BIT0) != 0;
}

BOOLEAN QueryMeReady() {
  HECI_PROTOCOL *Heci = LocateHeci();
  if (Heci == nullptr || gState.FirmwareType == ME_FIRMWARE_TYPE_NO_AMT) {
    return FALSE;
  }
  UINT32 Mode = 3;
  Heci->GetMeMode(&Mode);
  return Mode == 0;
}

VOID *FindGuidHobData(const EFI_GUID &Guid, UINTN MinimumSize) {
  if (gHobList == nullptr) {
    return nullptr;
  }
  for (EFI_PEI_HOB_POINTERS Hob{.Raw = static_cast<UINT8 *>(gHobList)}; !END_OF_HOB_LIST(Hob);
       Hob.Raw = static_cast<UINT8 *>(GET_NEXT_HOB(Hob))) {
    if (GET_HOB_LENGTH(Hob) < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return nullptr; // a damaged list ends the search
    }
    if (GET_HOB_TYPE(Hob) == EFI_HOB_TYPE_GUID_EXTENSION && GET_HOB_LENGTH(Hob) >= sizeof(EFI_HOB_GUID_TYPE) &&
        CompareGuid(&Hob.Guid->Name, &Guid)) {
      if (GET_GUID_HOB_DATA_SIZE(Hob.Guid) < MinimumSize) {
        return nullptr;
      }
      return GET_GUID_HOB_DATA(Hob.Guid);
    }
  }
  return nullptr;
}

EFI_STATUS GetMePlatformHob() {
  if (gState.PlatformData == nullptr) {
    gState.PlatformData =
        static_cast<ME_PLATFORM_DATA *>(FindGuidHobData(gMePlatformHobGuid, sizeof(ME_PLATFORM_DATA)));
  }
  return gState.PlatformData != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS FindMebxTableEntry(const MEBX_DATA_TABLE_HEADER *Table) {
  UINTN Total  = Table->TotalLength;
  UINTN Offset = sizeof(MEBX_DATA_TABLE_HEADER);
  for (UINTN Index = 0; Index < Table->EntryCount; ++Index) {
    // An entry starts no later than its own size before the end, so that the whole entry lies in the table.
    if (Total < sizeof(MEBX_DATA_TABLE_HEADER) || Offset > Total - sizeof(MEBX_DATA_TABLE_HEADER)) {
      break;
    }
    auto Entry =
        reinterpret_cast<MEBX_DATA_ENTRY *>(const_cast<UINT8 *>(reinterpret_cast<const UINT8 *>(Table)) + Offset);
    if (CompareGuid(&Entry->Guid, &gMebxEntryGuid)) {
      gState.MebxEntry = Entry;
      return EFI_SUCCESS;
    }
    Offset += Entry->Length;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS LocateMebxRequestRecord() {
  if (gState.MebxEntry != nullptr) {
    return EFI_SUCCESS;
  }
  MEBX_DATA_TABLE_HEADER *Table = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gMebxDataProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Table))) ||
      Table == nullptr) {
    return EFI_NOT_FOUND;
  }
  return FindMebxTableEntry(Table);
}

VOID LoadMebxSetupVariable() {
  if (gState.MebxSetupLoaded || EFI_ERROR(LocateMebxRequestRecord())) {
    return;
  }
  UINTN Size = sizeof gState.MebxSetup;
  if (!EFI_ERROR(gRT->GetVariable(u"MeBiosExtensionSetup"_s, &gMeBiosExtensionSetupVariableGuid, nullptr, &Size,
                                  &gState.MebxSetup))) {
    gState.MebxSetupLoaded = TRUE;
  }
}

// --- Watchdog -----------------------------------------------------------------------------------------------------

BOOLEAN IsAsfWatchdogAllowed() {
  if (EFI_ERROR(GetMePlatformHob()) || EFI_ERROR(LocateMebxRequestRecord())) {
    return FALSE;
  }
  UINT8 Flags = gState.PlatformData->AmtFlags;
  return (gState.MebxEntry->Flags & MEBX_FLAG_WATCHDOG_ALLOWED) != 0 && (Flags & ME_PLATFORM_WATCHDOG_VALID) != 0 &&
         (Flags & ME_PLATFORM_WATCHDOG_ON) != 0;
}

VOID MeSendRequest(BOOLEAN Os) {
  if (!IsAsfWatchdogAllowed()) {
    return;
  }
  UINT16 Timeout = Os ? gState.PlatformData->OsWatchdogTimeout : gState.PlatformData->BiosWatchdogTimeout;
  if (Timeout == 0) {
    return;
  }
  HECI_PROTOCOL *Heci = LocateHeci();
  if (Heci == nullptr || !HeciTakesMessages(Heci)) {
    return;
  }
  const UINT8 Message[20] = {0x02,
                             0x12,
                             0x13,
                             0x10,
                             static_cast<UINT8>(Timeout),
                             static_cast<UINT8>(Timeout >> 8),
                             0x23,
                             0x6F,
                             0x00,
                             static_cast<UINT8>(Os ? 0x48 : 0x00),
                             0x10,
                             0xFF,
                             0xFF,
                             0x00,
                             0x00,
                             0x40,
                             static_cast<UINT8>(Os ? 4 : 2),
                             0x00,
                             0x00,
                             0x00};
  SendToAsf(Heci, Message, sizeof Message);
}

VOID EFIAPI MeReadyNotify(EFI_EVENT, VOID *) {
  AmtBootSet(AMT_BOOT_SET_STOP_WATCHDOG);
}

// --- Secure boot around an IDE-redirection boot --------------------------------------------------------------------

namespace {
constexpr UINT32 MarkerAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

EFI_STATUS WriteByte(const CHAR16 *Name, EFI_GUID &Guid, UINT32 Attributes, UINT8 Value) {
  return gRT->SetVariable(const_cast<CHAR16 *>(Name), &Guid, Attributes, sizeof Value, &Value);
}

[[noreturn]] VOID ResetCold() {
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  CpuDeadLoop();
  __builtin_unreachable();
}
} // namespace

EFI_STATUS RestoreSecureBootSetting() {
  BOOLEAN Ider       = AmtQueryIdeRedirection();
  BOOLEAN Keep       = AskStatus(AmtStatusKeepSecureBoot);
  UINT32  Attributes = 0;
  auto    SecureBoot = Qz::ReadVariable<UINT8>(u"SecureBootEnable"_s, gSecureBootEnableVariableGuid, &Attributes);
  if (!SecureBoot) {
    return EFI_SUCCESS;
  }
  auto Restore = Qz::ReadVariable<UINT8>(u"RestoreBootSettings"_s, gRestoreBootSettingsVariableGuid);

  if (Restore && *Restore == 1 && *SecureBoot == 0 && (!Ider || Keep)) {
    // The marker goes only once secure boot is on again, so that a failed write is tried again next boot.
    EFI_STATUS Status = WriteByte(u"SecureBootEnable"_s, gSecureBootEnableVariableGuid, Attributes, 1);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    gRT->SetVariable(u"RestoreBootSettings"_s, &gRestoreBootSettingsVariableGuid, 0, 0, nullptr);
    ResetCold();
  }
  if (Ider && *SecureBoot == 1 && !Keep) {
    // The marker comes first: secure boot is never off without the note that turns it on again.
    EFI_STATUS Status = WriteByte(u"RestoreBootSettings"_s, gRestoreBootSettingsVariableGuid, MarkerAttributes, 1);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = WriteByte(u"SecureBootEnable"_s, gSecureBootEnableVariableGuid, Attributes, 0);
    if (EFI_ERROR(Status)) {
      gRT->SetVariable(u"RestoreBootSettings"_s, &gRestoreBootSettingsVariableGuid, 0, 0, nullptr);
      return Status;
    }
    ResetCold();
  }
  return EFI_SUCCESS;
}

// --- Menu items and the USB filter --------------------------------------------------------------------------------

EFI_STATUS EFIAPI AmtMenuEnterMebxSetup(UINTN, BOOLEAN *, BOOLEAN *) {
  if (EFI_ERROR(LocateMebxRequestRecord())) {
    return EFI_NOT_FOUND;
  }
  RequestMebxSetup();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AmtMenuStartCira(UINTN, BOOLEAN *, BOOLEAN *) {
  if (EFI_ERROR(LocateMebxRequestRecord())) {
    return EFI_NOT_FOUND;
  }
  RequestCira();
  return EFI_SUCCESS;
}

UINT32 GetPchFamily() {
  if (mPchFamily != PchFamilyUnknown) {
    return mPchFamily;
  }
  UINT16 Id = MmioRead16(LpcDeviceIdAddress);
  struct Range {
    UINT16 First, Last;
    UINT32 Family;
  };
  static constexpr Range Families[] = {
      {0xA141, 0xA14B, 1}, {0xA14D, 0xA14E, 1}, {0xA150, 0xA154, 1}, {0xA156, 0xA156, 1}, {0xA2C0, 0xA2C1, 1},
      {0xA2C3, 0xA2C9, 1}, {0xA2CE, 0xA2D4, 1}, {0x9D41, 0x9D43, 2}, {0x9D46, 0x9D46, 2}, {0x9D48, 0x9D48, 2},
      {0x9D4B, 0x9D4B, 2}, {0x9D4E, 0x9D4E, 2}, {0x9D50, 0x9D53, 2}, {0x9D56, 0x9D56, 2}, {0x9D58, 0x9D58, 2},
  };
  for (const Range &Entry : Families) {
    if (Id >= Entry.First && Id <= Entry.Last) {
      mPchFamily = Entry.Family;
      break;
    }
  }
  return mPchFamily;
}

BOOLEAN EFIAPI AmtBootOptionFilter(VOID *Device, USB_INTERFACE_DESCRIPTOR *Interface, VOID *Context, UINT8 Port) {
  if (Device == nullptr || Context == nullptr) {
    return TRUE;
  }
  if (Interface != nullptr && Interface->InterfaceClass == USB_MASS_STORE_CLASS) {
    auto Options = Qz::ReadVariable<BootOptionsSetting>(u"QZ_BootOptions"_s, gSetupVariableGuid);
    if (!Options || Options->UsbStorageBoot == 0) {
      return FALSE;
    }
  }
  UINT32  Family          = GetPchFamily();
  UINT8   RedirectionPort = Family == 1 ? 15 : Family == 2 ? 11 : 0;
  BOOLEAN HasRedirection  = RedirectionPort != 0;
  if (HasRedirection && Port == RedirectionPort) {
    if (!AmtQueryIdeRedirection()) {
      return FALSE;
    }
    PcdSetBoolS(PcdAmtRedirectionPortKept, TRUE);
    return TRUE;
  }
  PcdSetBoolS(PcdAmtRedirectionPortKept, FALSE);
  return TRUE;
}

// --- Start --------------------------------------------------------------------------------------------------------

EFI_STATUS EFIAPI AmtBootEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gState.Status    = nullptr;
  gState.AsfRecord = nullptr;
  RefreshState();

  gState.FirmwareType = ME_FIRMWARE_TYPE_NO_AMT;
  if (auto Info = static_cast<ME_PLATFORM_INFO *>(FindGuidHobData(gMePlatformInfoHobGuid, sizeof(ME_PLATFORM_INFO)))) {
    gState.FirmwareType = BitFieldRead32(ReadUnaligned32(&Info->FirmwareInfo), 8, 11);
  }

  EFI_HANDLE Image = ImageHandle;
  EFI_STATUS Status =
      gBS->InstallProtocolInterface(&Image, &gAmtBootProtocolGuid, EFI_NATIVE_INTERFACE, &gAmtBootProtocol);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  // A fast boot skips what AMT may need this time (the start-up menu, the SOL console, remote control): the marker
  // turns it into a full boot. Without fast boot there is nothing to override.
  if (IsFastBootActive()) {
    RefreshState();
    if (AskStatus(AmtStatusPowerOnMenu) || AmtQuerySolEnabled() || AmtQueryRemoteControl()) {
      EFI_HANDLE Marker = nullptr;
      gBS->InstallProtocolInterface(&Marker, &gFastBootOverrideProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
    }
  }

  gState.CiraOffered = TRUE;
  HiiAddPackages(&gQuillabarPackageListGuid, ImageHandle, QuillabarStringsArray, nullptr);

  if (gState.CiraOffered) {
    InstallMenuItem(gCiraMenuItemProtocolGuid, STR_START_CIRA, AmtMenuStartCira);
  }
  InstallMenuItem(gMebxMenuItemProtocolGuid, STR_ME_SETUP, AmtMenuEnterMebxSetup);

  BOOT_OPTION_FILTER_PROTOCOL *Filter = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gBootOptionFilterProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Filter))) &&
      Filter != nullptr) {
    Filter->RegisterFilter(AmtBootOptionFilter);
  }

  if (AskStatus(AmtStatusConsoleLocked)) {
    PcdSetBoolS(PcdAmtConsoleInputLocked, TRUE);
  }

  if (SystemTable->Hdr.Revision >= EFI_2_00_SYSTEM_TABLE_REVISION) {
    EFI_EVENT ReadyToBoot = nullptr;
    gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CloseOnReadyToBoot, nullptr, &gEfiEventReadyToBootGuid,
                       &ReadyToBoot);
  }

  EFI_EVENT MeReady = nullptr;
  Status            = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, MeReadyNotify, nullptr, &MeReady);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Registration = nullptr;
  return gBS->RegisterProtocolNotify(&gMeReadyProtocolGuid, MeReady, &Registration);
}

} // namespace Amt

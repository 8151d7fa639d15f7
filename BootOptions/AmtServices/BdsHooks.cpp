// The boot driver's side of the platform boot manager: the record of console and controller paths and hook
// functions that the boot manager calls at its stages, the console redirection to the serial-over-LAN terminal,
// the AMT hot keys on every keyboard, the text mode under SOL, the start of the start-up menu or the remote boot
// when AMT asks for them, and the management engine's firmware-state warnings.
#include "AmtInternal.h"

extern "C" {
#include <Guid/DxeServices.h>
#include <Guid/HobList.h>
#include <Library/FvLaunchLib.h>
#include <Library/IoLib.h>
#include <Library/ProtocolNotifyLib.h>
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiFont.h>
#include <Protocol/HiiImage.h>
#include <Protocol/HiiString.h>
#include <Protocol/PasswordCheck.h>
#include <Protocol/PlatformInfo.h>
#include <Protocol/SimpleTextInEx.h>
#include <Protocol/Smbios.h>
}

namespace Amt {

namespace {

// --- Static device paths of the hook record -----------------------------------------------------------------------

constexpr EFI_DEVICE_PATH_PROTOCOL EndNode = {
    END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}};

constexpr ACPI_HID_DEVICE_PATH AcpiNode(UINT32 Hid, UINT32 Uid) {
  return {{ACPI_DEVICE_PATH, ACPI_DP, {sizeof(ACPI_HID_DEVICE_PATH), 0}}, Hid, Uid};
}
constexpr ACPI_HID_DEVICE_PATH PciRoot = AcpiNode(EISA_PNP_ID(0x0A03), 0);

constexpr PCI_DEVICE_PATH PciNode(UINT8 Device, UINT8 Function) {
  return {{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof(PCI_DEVICE_PATH), 0}}, Function, Device};
}

#pragma pack(1)
struct UsbKeyboardPathBytes {
  USB_CLASS_DEVICE_PATH    Keyboard;
  EFI_DEVICE_PATH_PROTOCOL End;
};
struct PciPath {
  ACPI_HID_DEVICE_PATH     Root;
  PCI_DEVICE_PATH          Device;
  EFI_DEVICE_PATH_PROTOCOL End;
};
struct PciBridgePath {
  ACPI_HID_DEVICE_PATH     Root;
  PCI_DEVICE_PATH          Bridge;
  PCI_DEVICE_PATH          Device;
  EFI_DEVICE_PATH_PROTOCOL End;
};
struct LpcDevicePath {
  ACPI_HID_DEVICE_PATH     Root;
  PCI_DEVICE_PATH          Lpc;
  ACPI_HID_DEVICE_PATH     Device;
  EFI_DEVICE_PATH_PROTOCOL End;
};
struct PanelPath {
  ACPI_HID_DEVICE_PATH     Root;
  PCI_DEVICE_PATH          Graphics;
  ACPI_ADR_DEVICE_PATH     Panel;
  EFI_DEVICE_PATH_PROTOCOL End;
};
struct SerialTerminalPathBytes {
  ACPI_HID_DEVICE_PATH     Root;
  PCI_DEVICE_PATH          Lpc;
  ACPI_HID_DEVICE_PATH     Port;
  UART_DEVICE_PATH         Uart;
  VENDOR_DEVICE_PATH       Terminal;
  EFI_DEVICE_PATH_PROTOCOL End;
};
/// An expanded ACPI node with its three strings, as the I2C touch panel's path holds them.
template <UINTN HidSize, UINTN UidSize, UINTN CidSize>
struct ExpandedAcpiNode {
  ACPI_EXTENDED_HID_DEVICE_PATH Head;
  CHAR8                         HidString[HidSize];
  CHAR8                         UidString[UidSize];
  CHAR8                         CidString[CidSize];
};
struct TouchPanelPathBytes {
  ExpandedAcpiNode<8, 1, 8> Controller; ///< "INT33C2", the I2C controller
  ExpandedAcpiNode<9, 1, 1> Panel;      ///< "ATML2952", a HID-over-I2C device
  EFI_DEVICE_PATH_PROTOCOL  End;
};
#pragma pack()

static_assert(sizeof(UsbKeyboardPathBytes) == sizeof(PlatformBdsHookRecord::UsbKeyboardPath));
static_assert(sizeof(LpcDevicePath) == sizeof(PlatformBdsHookRecord::Ps2KeyboardPath));
static_assert(sizeof(PanelPath) == sizeof(PlatformBdsHookRecord::PanelDisplayPath));
static_assert(sizeof(SerialTerminalPathBytes) == sizeof(PlatformBdsHookRecord::SerialTerminalPath));

/// The panel's _ADR on the integrated graphics device.
constexpr UINT32 PanelAddress = 0x80013400;
constexpr UINT32 Pnp0303      = EISA_PNP_ID(0x0303); // PS/2 keyboard
constexpr UINT32 Pnp0501      = EISA_PNP_ID(0x0501); // serial port
constexpr UINT32 Pnp0C50      = EISA_PNP_ID(0x0C50); // HID over I2C

constexpr UsbKeyboardPathBytes AnyUsbKeyboard = {
    {{MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, {sizeof(USB_CLASS_DEVICE_PATH), 0}}, 0xFFFF, 0xFFFF, 3, 1, 1}, EndNode};
constexpr LpcDevicePath Ps2Keyboard = {PciRoot, PciNode(0x1F, 0), AcpiNode(Pnp0303, 0), EndNode};
constexpr PanelPath     Panel       = {
              PciRoot, PciNode(0x02, 0), {{ACPI_DEVICE_PATH, ACPI_ADR_DP, {sizeof(ACPI_ADR_DEVICE_PATH), 0}}, 0}, EndNode};
constexpr SerialTerminalPathBytes SerialTerminal = {
    PciRoot,
    PciNode(0x1F, 0),
    AcpiNode(Pnp0501, 0),
    {{MESSAGING_DEVICE_PATH, MSG_UART_DP, {sizeof(UART_DEVICE_PATH), 0}}, 0, 115200, 8, 1, 1},
    {{MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}}, EFI_PC_ANSI_GUID},
    EndNode};

// The lists the record points to live in writable module memory: the boot manager owns what it does with them.
constinit PciPath       mGraphicsPath      = {PciRoot, PciNode(0x02, 0), EndNode};
constinit LpcDevicePath mPs2KeyboardPath   = Ps2Keyboard;
constinit LpcDevicePath mPs2Keyboard2Path  = {PciRoot, PciNode(0x1F, 0), AcpiNode(Pnp0303, 1), EndNode};
constinit PciPath       mSataPath          = {PciRoot, PciNode(0x17, 0), EndNode};
constinit PciBridgePath mPcieStoragePath   = {PciRoot, PciNode(0x1D, 0), PciNode(0, 0), EndNode};
constinit PciPath       mLanControllerPath = {PciRoot, PciNode(0x1F, 6), EndNode};

constexpr UINT16 ExpandedAcpiLength(UINTN Strings) {
  return static_cast<UINT16>(sizeof(ACPI_EXTENDED_HID_DEVICE_PATH) + Strings);
}
constinit TouchPanelPathBytes mTouchPanelPath = {
    {{{ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, {ExpandedAcpiLength(17), 0}}, 0, 1, 0}, "INT33C2", "", "INT33C2"},
    {{{ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, {ExpandedAcpiLength(11), 0}}, 0, 0, Pnp0C50}, "ATML2952", "", ""},
    EndNode};

struct ConnectEntry {
  EFI_DEVICE_PATH_PROTOCOL *Path;
  UINTN                     Kind;
};
template <class T>
EFI_DEVICE_PATH_PROTOCOL *AsPath(T &Bytes) {
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(&Bytes);
}
constinit ConnectEntry mConsoleConnectList[] = {
    {&mGraphicsPath.Root.Header, 1},
    {&mPs2KeyboardPath.Root.Header, 4},
    {&mPs2Keyboard2Path.Root.Header, 4},
    {&mTouchPanelPath.Controller.Head.Header, 4},
    {nullptr, 0},
};
constinit ConnectEntry mStorageControllerList[] = {
    {&mSataPath.Root.Header, 0}, {&mPcieStoragePath.Root.Header, 0}, {nullptr, 0}};

/// The kinds the boot manager reads beside three of the hooks.
constexpr UINT8 ConsoleModeHookKind     = 1;
constexpr UINT8 LegacyRomHookKind       = 3;
constexpr UINT8 OptionRomPolicyHookKind = 1;

// --- The ME host interface's firmware status ------------------------------------------------------------------

/// PCI 0:22.0 in the memory-mapped configuration window: the device ID, and the firmware status word HFSTS1.
constexpr UINTN HeciDeviceIdAddress = 0xF80B0002;
constexpr UINTN HeciHfsts1Address   = 0xF80B0040;

struct Hfsts1 {
  static constexpr Qz::Field State{3, 0}, Manufacturing{4}, Error{15, 12}, Mode{19, 16};
};
namespace MeMode {
constexpr UINT32 Normal = 0, Debug = 2, SoftTemporaryDisable = 3, SecurityOverride = 4, EnableMei = 5;
}
constexpr UINT32 StateRecovery   = 4;
constexpr UINT32 ErrorImageFault = 2;

constexpr UINTN UnlockRefusalStall = 5000000; // microseconds

VOID Print(const char16_t *Text) {
  if (gST->ConOut != nullptr) {
    gST->ConOut->OutputString(gST->ConOut, reinterpret_cast<CHAR16 *>(const_cast<char16_t *>(Text)));
  }
}

// --- Small helpers ----------------------------------------------------------------------------------------------

AMT_BOOT_PROTOCOL *LocateAmtBoot() {
  AMT_BOOT_PROTOCOL *Amt = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gAmtBootProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Amt)))) {
    return nullptr;
  }
  return Amt;
}

VOID EFIAPI EmptyHook() {}
VOID EFIAPI EmptyNotify(EFI_EVENT, VOID *) {}

/// The notification registration of the hot-key keyboards.
VOID *mTextInExRegistration;

/// The interfaces the driver keeps from its start; found once, NULL when absent.
VOID *mSmbios, *mDxeServices, *mHiiString, *mHiiDatabase, *mHiiConfigRouting, *mHiiFont, *mHiiImage;

} // namespace

const EFI_DEVICE_PATH_PROTOCOL *SecondPs2KeyboardPath() {
  return AsPath(mPs2Keyboard2Path);
}

const EFI_DEVICE_PATH_PROTOCOL *TouchPanelPath() {
  return AsPath(mTouchPanelPath);
}

// --- Start ------------------------------------------------------------------------------------------------------

EFI_STATUS FillPlatformBdsHooks() {
  PlatformBdsHookRecord *Record = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gPlatformBdsHookProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Record));
  if (EFI_ERROR(Status) || Record == nullptr) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  CopyMem(Record->UsbKeyboardPath, &AnyUsbKeyboard, sizeof AnyUsbKeyboard);
  CopyMem(Record->Ps2KeyboardPath, &Ps2Keyboard, sizeof Ps2Keyboard);
  CopyMem(Record->PanelDisplayPath, &Panel, sizeof Panel);
  // The panel's address is written into the copy, so that the path constant stays a template.
  WriteUnaligned32(reinterpret_cast<UINT32 *>(Record->PanelDisplayPath + OFFSET_OF(PanelPath, Panel) +
                                              OFFSET_OF(ACPI_ADR_DEVICE_PATH, ADR)),
                   PanelAddress);
  Record->ConsoleConnectList    = mConsoleConnectList;
  Record->StorageControllerList = mStorageControllerList;
  Record->SataControllerPath    = &mSataPath;
  Record->LanControllerPath     = &mLanControllerPath;
  CopyMem(Record->SerialTerminalPath, &SerialTerminal, sizeof SerialTerminal);
  Record->AfterConsoleHook = reinterpret_cast<VOID *>(AmtBdsAfterConsoleHook);
  Record->ConsoleHook      = reinterpret_cast<VOID *>(AmtBdsConsoleHook);
  Record->EmptyHook        = reinterpret_cast<VOID *>(EmptyHook);
  Record->BootHook         = reinterpret_cast<VOID *>(AmtBdsBootHook);
  CopyGuid(&Record->DataGuid, &gPlatformBdsDataGuid);
  Record->RegisterHotKeysHook     = reinterpret_cast<VOID *>(AmtRegisterHotKeys);
  Record->ConsoleModeHook         = reinterpret_cast<VOID *>(AmtBdsConsoleModeHook);
  Record->ConsoleModeHookKind     = ConsoleModeHookKind;
  Record->LegacyRomHook           = reinterpret_cast<VOID *>(DockNicLegacyHook);
  Record->LegacyRomHookKind       = LegacyRomHookKind;
  Record->OptionRomPolicyHook     = reinterpret_cast<VOID *>(PlatformOptionRomPolicy);
  Record->OptionRomPolicyHookKind = OptionRomPolicyHookKind;
  Record->PowerOnMenuQueryHook    = reinterpret_cast<VOID *>(AmtBdsIsPowerOnMenuRequested);
  Record->MeWarningHook           = reinterpret_cast<VOID *>(MeFirmwareStateWarnings);
  return EFI_SUCCESS;
}

EFI_STATUS AmtBootConstructors(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gImage   = ImageHandle;
  gHobList = nullptr;
  EfiGetSystemConfigurationTable(&gEfiHobListGuid, &gHobList);
  // The debug channel is bound by the protocol-notification library's constructor, under the module's name.
  gBS->LocateProtocol(&gEfiSmbiosProtocolGuid, nullptr, &mSmbios);
  EfiGetSystemConfigurationTable(&gEfiDxeServicesTableGuid, &mDxeServices);
  gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, &mHiiString);
  gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, &mHiiDatabase);
  gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, &mHiiConfigRouting);
  gBS->LocateProtocol(&gEfiHiiFontProtocolGuid, nullptr, &mHiiFont);
  gBS->LocateProtocol(&gEfiHiiImageProtocolGuid, nullptr, &mHiiImage);
  FillPlatformBdsHooks();
  gBmLegacyRefreshHook = LegacyBmRefreshAllBootOption;
  gBmLegacyBootHook    = LegacyBmBoot;
  return EFI_SUCCESS;
}

// --- Hooks ----------------------------------------------------------------------------------------------------

BOOLEAN EFIAPI AmtBdsAfterConsoleHook() {
  AMT_BOOT_PROTOCOL *Amt     = LocateAmtBoot();
  BOOLEAN            Pending = Amt != nullptr && Amt->AmtBootBootOptionsPresent();
  BOOLEAN            Result  = !Pending;
  if (!EFI_ERROR(StartDockNicDriver())) {
    Result = TRUE;
  }
  return Result;
}

VOID EmptyConInModifier(EFI_DEVICE_PATH_PROTOCOL **DevicePath, UINTN *Size) {
  *DevicePath = nullptr;
  *Size       = 0;
}

VOID EFIAPI AmtSolConsoleRedirect(EFI_EVENT, VOID *) {
  AMT_BOOT_PROTOCOL *Amt = LocateAmtBoot();
  if (Amt == nullptr) {
    return;
  }
  Amt->AmtBootInit(gImage, gST);
  UpdateConInWithBackup(&gConsoleInputBackupVariableGuid,
                        Amt->AmtBootIsConsoleInputLocked() ? EmptyConInModifier : nullptr);
  EFI_DEVICE_PATH_PROTOCOL *Terminal = nullptr;
  if (!Amt->AmtBootGet(AMT_BOOT_GET_TERMINAL_PATH, &Terminal)) {
    return;
  }
  if (Amt->AmtBootIsSolActive()) {
    Amt->AmtBootSet(AMT_BOOT_SET_TEXT_MODE_UI);
    for (ConsoleType Console : {ConsoleType::ConIn, ConsoleType::ConOut, ConsoleType::ErrOut}) {
      EfiBootManagerUpdateConsoleVariable(Console, Terminal, nullptr);
    }
  } else {
    for (ConsoleType Console : {ConsoleType::ConIn, ConsoleType::ConOut, ConsoleType::ErrOut}) {
      EfiBootManagerUpdateConsoleVariable(Console, nullptr, Terminal);
    }
  }
}

VOID EFIAPI AmtBdsConsoleHook() {
  if (IsFastBootActive()) {
    EfiBootManagerUpdateConsoleVariable(ConsoleType::ConIn, nullptr, SecondPs2KeyboardPath());
  } else {
    EfiBootManagerUpdateConsoleVariable(ConsoleType::ConIn, SecondPs2KeyboardPath(), nullptr);
    EfiBootManagerUpdateConsoleVariable(ConsoleType::ConIn, TouchPanelPath(), nullptr);
  }
  CreateProtocolNotifyEventNoSignal(&gConsoleRedirectReadyProtocolGuid, TPL_CALLBACK, AmtSolConsoleRedirect, nullptr,
                                    nullptr);
}

VOID EFIAPI AmtBdsBootHook() {
  AMT_BOOT_PROTOCOL *Amt = LocateAmtBoot();
  if (Amt == nullptr) {
    return;
  }
  if (Amt->AmtBootIsBootPauseRequested()) {
    if (gST->ConIn != nullptr) {
      UINTN Index = 0;
      gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
    }
    return;
  }
  if (Amt->AmtBootIsPowerOnMenuRequested()) {
    PASSWORD_CHECK_PROTOCOL *Check = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&gPasswordCheckProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Check))) &&
        Check != nullptr && !EFI_ERROR(Check->CheckAccess())) {
      EFI_HANDLE Menu = nullptr;
      LaunchFvApplication(&gPellavineFileGuid, nullptr, 0, &Menu);
    }
    return;
  }
  if (Amt->AmtBootBootOptionsPresent()) {
    PciPath    Redirection = {PciRoot, PciNode(0x16, 2), EndNode};
    EFI_HANDLE Handle      = nullptr;
    if (!EFI_ERROR(EfiBootManagerConnectDevicePath(AsPath(Redirection), &Handle)) && Handle != nullptr) {
      gBS->ConnectController(Handle, nullptr, nullptr, TRUE);
    }
    EfiBootManagerRefreshAllBootOption();
    Amt->AmtBootProcessAsfBoot();
  }
}

VOID EFIAPI AmtRegisterHotKeys() {
  EFI_EVENT  Event  = nullptr;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, AmtRegisterHotKeyNotifies, nullptr, &Event);
  if (EFI_ERROR(Status)) {
    return;
  }
  if (EFI_ERROR(gBS->RegisterProtocolNotify(&gEfiSimpleTextInputExProtocolGuid, Event, &mTextInExRegistration))) {
    gBS->CloseEvent(Event);
    return;
  }
  // The keyboards present already are taken at once.
  gBS->SignalEvent(Event);
}

VOID EFIAPI AmtRegisterHotKeyNotifies(EFI_EVENT, VOID *) {
  ASF_BOOT_OPTIONS_PROTOCOL *Asf = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gAsfBootOptionsProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Asf))) &&
      Asf != nullptr) {
    ASF_BOOT_OPTIONS *Record = nullptr;
    if (!EFI_ERROR(Asf->GetBootOptions(Asf, &Record)) && Record != nullptr &&
        Record->SubCommand == ASF_BOOT_OPTIONS_PRESENT) {
      return; // no hot keys while a remote boot is pending
    }
  }
  AMT_BOOT_PROTOCOL *Amt = LocateAmtBoot();
  if (Amt == nullptr) {
    return;
  }
  UINTN         Count = 0;
  EFI_KEY_DATA *Keys  = nullptr;
  if (EFI_ERROR(Amt->AmtBootGetHotKeyList(&Count, &Keys))) {
    return;
  }
  Qz::PoolPtr<EFI_KEY_DATA> List(Keys);
  for (;;) {
    EFI_HANDLE Handle = nullptr;
    UINTN      Size   = sizeof Handle;
    if (EFI_ERROR(gBS->LocateHandle(ByRegisterNotify, nullptr, mTextInExRegistration, &Size, &Handle))) {
      break;
    }
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx = nullptr;
    if (EFI_ERROR(
            gBS->HandleProtocol(Handle, &gEfiSimpleTextInputExProtocolGuid, reinterpret_cast<VOID **>(&TextInEx))) ||
        TextInEx == nullptr) {
      continue;
    }
    for (UINTN Index = 0; Index < Count; ++Index) {
      VOID *NotifyHandle = nullptr;
      TextInEx->RegisterKeyNotify(TextInEx, &Keys[Index], AmtHotKeyNotify, &NotifyHandle);
    }
  }
}

EFI_STATUS EFIAPI AmtHotKeyNotify(EFI_KEY_DATA *KeyData) {
  AMT_BOOT_PROTOCOL *Amt = LocateAmtBoot();
  if (Amt == nullptr) {
    return EFI_NOT_FOUND;
  }
  return Amt->AmtBootHotKeyPressed(KeyData);
}

VOID EFIAPI AmtBdsConsoleModeHook() {
  EFI_EVENT Group = nullptr;
  if (!EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, EmptyNotify, nullptr, &gConsoleModeEventGroupGuid,
                                    &Group))) {
    gBS->SignalEvent(Group);
    gBS->CloseEvent(Group);
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  AMT_BOOT_PROTOCOL               *Amt    = LocateAmtBoot();
  if (ConOut == nullptr || ConOut->Mode == nullptr || Amt == nullptr) {
    return;
  }
  Amt->AmtBootInit(gImage, gST);
  INT32 Current = ConOut->Mode->Mode;
  if (!Amt->AmtBootIsSolActive()) {
    return;
  }
  // 80 x 24 is the terminal's own size; failing that, the last 80-column mode.
  INT32 Chosen = -1;
  INT32 Last80 = -1;
  for (INT32 Mode = 0; Mode < ConOut->Mode->MaxMode; ++Mode) {
    UINTN Columns = 0, Rows = 0;
    if (EFI_ERROR(ConOut->QueryMode(ConOut, static_cast<UINTN>(Mode), &Columns, &Rows))) {
      continue;
    }
    if (Columns == 80 && Rows == 24) {
      Chosen = Mode;
      break;
    }
    if (Columns == 80) {
      Last80 = Mode;
    }
  }
  if (Chosen < 0) {
    Chosen = Last80 >= 0 ? Last80 : Current;
  }
  if (Chosen != Current) {
    ConOut->SetMode(ConOut, static_cast<UINTN>(Chosen));
  }
}

BOOLEAN EFIAPI AmtBdsIsPowerOnMenuRequested() {
  AMT_BOOT_PROTOCOL *Amt = LocateAmtBoot();
  if (Amt == nullptr) {
    return FALSE;
  }
  Amt->AmtBootInit(gImage, gST);
  return Amt->AmtBootIsPowerOnMenuRequested();
}

// --- ME firmware-state warnings ---------------------------------------------------------------------------------

EFI_STATUS EFIAPI MeFirmwareStateWarnings() {
  UINT32 Status1 = 0;
  if (MmioRead16(HeciDeviceIdAddress) == 0xFFFF) {
    // The host interface is hidden: the PEI phase left its status word behind.
    auto Saved = static_cast<const UINT32 *>(FindGuidHobData(gMeFwStateHobGuid, sizeof(UINT32)));
    if (Saved == nullptr) {
      return EFI_NOT_FOUND;
    }
    Status1 = ReadUnaligned32(Saved);
  } else {
    Status1 = MmioRead32(HeciHfsts1Address);
  }
  if (Status1 == 0) {
    return EFI_NOT_FOUND;
  }
  UINT32  Mode          = Hfsts1::Mode.Get(Status1);
  UINT32  State         = Hfsts1::State.Get(Status1);
  UINT32  Error         = Hfsts1::Error.Get(Status1);
  BOOLEAN Manufacturing = Hfsts1::Manufacturing.IsSet(Status1);

  if (Manufacturing && Mode != MeMode::SecurityOverride &&
      !(State == StateRecovery && Error == ErrorImageFault && Mode == MeMode::Debug)) {
    Print(u"WARNING!! - Machine is not in committed state!\r");
  }
  switch (Mode) {
    case MeMode::SoftTemporaryDisable:
      Print(u"Soft Temporary Disable. To enable ME, check Active Management (AMT) option in F10 Setup\r");
      break;
    case MeMode::SecurityOverride: {
      PLATFORM_STATE_QUERY_PROTOCOL *Query = nullptr;
      if (EFI_ERROR(
              gBS->LocateProtocol(&gPlatformStateQueryProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Query))) ||
          Query == nullptr || Query->QueryPlatformState == nullptr || Query->QueryPlatformState() == 0) {
        Print(u"ME Unlock is forbidden in production mode.\r");
        gBS->Stall(UnlockRefusalStall);
        gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
        CpuDeadLoop();
      }
      Print(Manufacturing ? u"Asserted HDA_SDO.\r"
                          : u"HDA_SDO. To lock SPI, do global reset or remove AC & DC then boot after updating SPI.\r");
      break;
    }
    case MeMode::EnableMei:
      Print(u"HMRFPO Enable MEI. To lock ME, do global reset or remove AC & DC then boot after updating ME.\r");
      break;
    default:
      break;
  }
  (void)MeMode::Normal;
  return EFI_NOT_FOUND;
}

} // namespace Amt

// --- Module entry -------------------------------------------------------------------------------------------------

extern "C" EFI_STATUS EFIAPI QuillabarEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  Amt::AmtBootConstructors(ImageHandle, SystemTable);
  return Amt::AmtBootEntryPoint(ImageHandle, SystemTable);
}

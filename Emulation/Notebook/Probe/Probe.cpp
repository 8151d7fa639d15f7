// Test fixture of the emulated notebook: a driver that links the platform common library and, when the fw_cfg
// file opt/qz/probe names them, runs its functions just before the first boot option starts and logs what they
// answered as "Probe: <what> = <result>" lines. The system tests read those lines from the debug log.
//
// Words of opt/qz/probe:
//   fast-boot      IsFastBootActive
//   usb            ConnectUsbHostControllersOnce twice, with the pointer devices found before and after
//   pointer        waits for the USB mouse to move and click, and logs the motion it reported
//   touch          waits for a touch on the touch screen (the USB tablet), and logs where it was
//   hii            HiiGetStringWithFallback in the language of opt/qz/probe-language (set as PlatformLang)
//   audio          LoadAudioAlertSetting, and the alert when the setting asks for it
//   audio-cache    LoadAudioAlertSetting before and after the setting is written, twice
//   cmos           the scratch byte of the upper CMOS bank, then counts it up (it must survive a reset)
//   debug-channel  whether the library bound the debug channel, at start-up and now; a line sent through it
//   languages      the PlatformLangCodes variable
//   system-info    three of the setup driver's system-information lines, in the language of opt/qz/probe-language
#include "../Include/Scenario.h"

#include <Cpp/Boot.h>

extern "C" {
#include <Guid/EventGroup.h>
#include <Guid/GlobalVariable.h>
#include <Guid/SetupVariable.h>
#include <Library/HiiLib.h>
#include <Library/IoLib.h>
#include <Library/PlatformCommonLib.h>
#include <Library/UefiLib.h>
#include <Protocol/AbsolutePointer.h>
#include <Protocol/DebugChannel.h>
#include <Protocol/SetupFormSetHandle.h>
#include <Protocol/SimplePointer.h>
#include <Protocol/UsbIo.h>
}

namespace {

constexpr UINT16 CmosIndexPort = 0x72;
constexpr UINT16 CmosDataPort  = 0x73;
/// A byte of the upper bank that the platform does not use.
constexpr UINT8 CmosScratchIndex = 0x7E;

EFI_HANDLE mImageHandle              = nullptr;
BOOLEAN    mDebugChannelReadyAtStart = FALSE;
/// The probe's words; kept for the module's life.
CHAR8 *mActions = nullptr;

const CHAR8 *Bool(BOOLEAN Value) {
  return Value ? "TRUE" : "FALSE";
}

UINTN CountHandles(EFI_GUID &Protocol) {
  Qz::HandleRange Handles = Qz::HandlesWith(Protocol);
  UINTN           Count   = 0;
  for (EFI_HANDLE Handle : Handles) {
    (void)Handle;
    ++Count;
  }
  return Count;
}

VOID ProbeFastBoot() {
  DEBUG((DEBUG_INFO, "Probe: IsFastBootActive = %a\n", Bool(IsFastBootActive())));
}

VOID LogPointers(const CHAR8 *When) {
  DEBUG((DEBUG_INFO, "Probe: pointers %a = simple %u, absolute %u\n", When, CountHandles(gEfiSimplePointerProtocolGuid),
         CountHandles(gEfiAbsolutePointerProtocolGuid)));
}

/// Each USB interface with its class triple and the pointer interfaces that a driver put on it.
VOID LogUsbDevices() {
  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiUsbIoProtocolGuid)) {
    EFI_USB_IO_PROTOCOL *UsbIo = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiUsbIoProtocolGuid, reinterpret_cast<VOID **>(&UsbIo)))) {
      continue;
    }
    EFI_USB_INTERFACE_DESCRIPTOR Interface;
    if (EFI_ERROR(UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface))) {
      continue;
    }
    VOID *Pointer = nullptr;
    DEBUG((DEBUG_INFO, "Probe: USB interface %02x/%02x/%02x = simple %a, absolute %a\n", Interface.InterfaceClass,
           Interface.InterfaceSubClass, Interface.InterfaceProtocol,
           Bool(!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimplePointerProtocolGuid, &Pointer))),
           Bool(!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiAbsolutePointerProtocolGuid, &Pointer)))));
  }
}

VOID ProbeUsb() {
  LogPointers("before");
  DEBUG((DEBUG_INFO, "Probe: ConnectUsbHostControllersOnce first = %r\n", ConnectUsbHostControllersOnce()));
  LogPointers("after");
  LogUsbDevices();
  DEBUG((DEBUG_INFO, "Probe: ConnectUsbHostControllersOnce second = %r\n", ConnectUsbHostControllersOnce()));
  DEBUG((DEBUG_INFO, "Probe: PcdUsbHostControllersConnected = %a\n", Bool(PcdGetBool(PcdUsbHostControllersConnected))));
}

/// How long the probe waits for the pointer to move and click.
constexpr UINTN PointerWaitMicroseconds   = 20 * 1000 * 1000;
constexpr UINTN PointerPollMicroseconds   = 10 * 1000;
constexpr UINTN PointerSettleMicroseconds = 100 * 1000;

/// The simple pointer of the first USB device that has one.
EFI_SIMPLE_POINTER_PROTOCOL *FindUsbPointer() {
  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiUsbIoProtocolGuid)) {
    EFI_SIMPLE_POINTER_PROTOCOL *Pointer = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimplePointerProtocolGuid, reinterpret_cast<VOID **>(&Pointer)))) {
      return Pointer;
    }
  }
  return nullptr;
}

/// Waits for the USB mouse to move and its left button to be pressed, and logs the motion it reported.
VOID ProbePointer() {
  ConnectUsbHostControllersOnce();
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer = FindUsbPointer();
  // The machine routes pointer events to the device that its guest polls; give the mouse's first polls time.
  gBS->Stall(PointerSettleMicroseconds);
  DEBUG((DEBUG_INFO, "Probe: pointer ready = %a\n", Bool(Pointer != nullptr)));
  if (Pointer == nullptr) {
    return;
  }
  INT32   MovedX = 0, MovedY = 0;
  BOOLEAN Pressed = FALSE;
  for (UINTN Waited = 0; Waited < PointerWaitMicroseconds && !(Pressed && (MovedX != 0 || MovedY != 0));
       Waited += PointerPollMicroseconds) {
    EFI_SIMPLE_POINTER_STATE State;
    if (!EFI_ERROR(Pointer->GetState(Pointer, &State))) {
      MovedX += State.RelativeMovementX;
      MovedY += State.RelativeMovementY;
      Pressed = Pressed || State.LeftButton;
    }
    gBS->Stall(PointerPollMicroseconds);
  }
  DEBUG((DEBUG_INFO, "Probe: pointer motion = %d %d, left %a\n", MovedX, MovedY, Bool(Pressed)));
}

/// The absolute pointer of the first USB device that has one.
EFI_ABSOLUTE_POINTER_PROTOCOL *FindUsbTouchScreen() {
  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiUsbIoProtocolGuid)) {
    EFI_ABSOLUTE_POINTER_PROTOCOL *Pointer = nullptr;
    if (!EFI_ERROR(
            gBS->HandleProtocol(Handle, &gEfiAbsolutePointerProtocolGuid, reinterpret_cast<VOID **>(&Pointer)))) {
      return Pointer;
    }
  }
  return nullptr;
}

/// Waits for a touch on the touch screen and logs where it was.
VOID ProbeTouch() {
  ConnectUsbHostControllersOnce();
  EFI_ABSOLUTE_POINTER_PROTOCOL *Screen = FindUsbTouchScreen();
  gBS->Stall(PointerSettleMicroseconds);
  DEBUG((DEBUG_INFO, "Probe: touch ready = %a\n", Bool(Screen != nullptr)));
  if (Screen == nullptr) {
    return;
  }
  DEBUG((DEBUG_INFO, "Probe: touch range = %lu %lu\n", Screen->Mode->AbsoluteMaxX, Screen->Mode->AbsoluteMaxY));
  EFI_ABSOLUTE_POINTER_STATE State{};
  BOOLEAN                    Touched = FALSE;
  for (UINTN Waited = 0; Waited < PointerWaitMicroseconds && !Touched; Waited += PointerPollMicroseconds) {
    Touched = !EFI_ERROR(Screen->GetState(Screen, &State)) && (State.ActiveButtons & EFI_ABSP_TouchActive) != 0;
    gBS->Stall(PointerPollMicroseconds);
  }
  DEBUG((DEBUG_INFO, "Probe: touch = %lu %lu, active %a\n", State.CurrentX, State.CurrentY, Bool(Touched)));
}

VOID LogString(EFI_HII_HANDLE Strings, EFI_STRING_ID Id, const CHAR8 *Name) {
  Qz::PoolPtr<CHAR16> Text(HiiGetStringWithFallback(Strings, Id));
  if (Text) {
    DEBUG((DEBUG_INFO, "Probe: string %a = \"%s\"\n", Name, Text.Get()));
  } else {
    DEBUG((DEBUG_INFO, "Probe: string %a = NULL\n", Name));
  }
}

/// Sets PlatformLang to the language of opt/qz/probe-language, when the scenario names one.
VOID SetProbeLanguage() {
  auto Language = Scenario::Read("probe-language");
  if (Language) {
    EFI_STATUS Status =
        gRT->SetVariable(u"PlatformLang"_s, &gEfiGlobalVariableGuid,
                         EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                         AsciiStrSize(Language.Get()), Language.Get());
    DEBUG((DEBUG_INFO, "Probe: set PlatformLang %a = %r\n", Language.Get(), Status));
  }
}

VOID ProbeHii() {
  SetProbeLanguage();
  EFI_HII_HANDLE Strings = HiiAddPackages(&gEfiCallerIdGuid, mImageHandle, ProbeStrings, nullptr);
  if (Strings == nullptr) {
    DEBUG((DEBUG_INFO, "Probe: strings = not registered\n"));
    return;
  }
  LogString(Strings, STRING_TOKEN(STR_PROBE_TRANSLATED), "translated");
  LogString(Strings, STRING_TOKEN(STR_PROBE_ONLY_IN_ENGLISH), "only-in-english");
  HiiRemovePackages(Strings);
}

/// The setup driver's system-information lines that only the notebook's own SMBIOS records fill (the first
/// battery and the memory speed), and the BIOS installation date, as a reader in the platform language (that of
/// opt/qz/probe-language, when given) sees them.
VOID ProbeSystemInfo() {
  SetProbeLanguage();
  SETUP_STRING_TOKEN_PROTOCOL *Tokens = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gSetupStringTokenProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Tokens)))) {
    DEBUG((DEBUG_INFO, "Probe: system information = no string tokens\n"));
    return;
  }
  const struct {
    UINT32       Index;
    const CHAR8 *Name;
  } Lines[] = {{28, "first-battery"}, {51, "memory-speed"}, {38, "install-date"}};
  for (const auto &Line : Lines) {
    EFI_HII_HANDLE Handle = nullptr;
    EFI_STRING_ID  Id     = 0;
    if (EFI_ERROR(Tokens->GetSetupStringToken(Line.Index, &Handle, &Id))) {
      DEBUG((DEBUG_INFO, "Probe: string %a = no token\n", Line.Name));
      continue;
    }
    LogString(Handle, Id, Line.Name);
  }
}

VOID ProbeAudio() {
  EFI_STATUS Status = LoadAudioAlertSetting();
  DEBUG((DEBUG_INFO, "Probe: LoadAudioAlertSetting = %r\n", Status));
  if (gAudioAlertSetting != nullptr) {
    DEBUG((DEBUG_INFO, "Probe: audio alert setting = %02x %02x\n", gAudioAlertSetting[0], gAudioAlertSetting[1]));
  }
  if (!EFI_ERROR(Status) && gBeep != nullptr && gAudioAlertSetting[0] != 0 && gAudioAlertSetting[1] != 0) {
    gBeep->Alert();
    DEBUG((DEBUG_INFO, "Probe: alert = sounded\n"));
  } else {
    DEBUG((DEBUG_INFO, "Probe: alert = silent\n"));
  }
}

EFI_STATUS WriteAudioAlert(UINT8 First, UINT8 Second) {
  UINT8 Setting[] = {First, Second};
  return gRT->SetVariable(u"QZ_AudioAlert"_s, &gSetupVariableGuid,
                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                          sizeof Setting, Setting);
}

/// A failed read is tried again at the next call; a successful one is kept, and later changes are not seen.
VOID ProbeAudioCache() {
  DEBUG((DEBUG_INFO, "Probe: audio load 1 = %r\n", LoadAudioAlertSetting()));
  DEBUG((DEBUG_INFO, "Probe: write setting 01 01 = %r\n", WriteAudioAlert(1, 1)));
  DEBUG((DEBUG_INFO, "Probe: audio load 2 = %r\n", LoadAudioAlertSetting()));
  DEBUG((DEBUG_INFO, "Probe: write setting 00 00 = %r\n", WriteAudioAlert(0, 0)));
  DEBUG((DEBUG_INFO, "Probe: audio load 3 = %r\n", LoadAudioAlertSetting()));
  if (gAudioAlertSetting != nullptr) {
    DEBUG((DEBUG_INFO, "Probe: audio cached setting = %02x %02x\n", gAudioAlertSetting[0], gAudioAlertSetting[1]));
  }
}

VOID ProbeCmos() {
  IoWrite8(CmosIndexPort, CmosScratchIndex);
  UINT8 Value = IoRead8(CmosDataPort);
  DEBUG((DEBUG_INFO, "Probe: CMOS scratch = 0x%02x\n", Value));
  IoWrite8(CmosIndexPort, CmosScratchIndex);
  IoWrite8(CmosDataPort, static_cast<UINT8>(Value + 1));
}

VOID ProbeDebugChannel() {
  DEBUG((DEBUG_INFO, "Probe: debug channel at start-up = %a\n", Bool(mDebugChannelReadyAtStart)));
  DEBUG((DEBUG_INFO, "Probe: debug channel now = %a\n", Bool(gDebugChannelReady)));
  if (gDebugChannelReady && gDebugChannel != nullptr) {
    auto *Channel = static_cast<DEBUG_CHANNEL_PROTOCOL *>(gDebugChannel);
    Channel->Write(Channel, u"Probe"_s, "Probe: a line through the debug channel\n");
  }
}

VOID ProbeLanguages() {
  Qz::PoolPtr<CHAR8> Codes;
  UINTN              Size = 0;
  EFI_STATUS Status = GetEfiGlobalVariable2(u"PlatformLangCodes"_s, reinterpret_cast<VOID **>(Codes.Receive()), &Size);
  if (EFI_ERROR(Status) || Size == 0 || Codes.Get()[Size - 1] != '\0') {
    DEBUG((DEBUG_INFO, "Probe: PlatformLangCodes = %r\n", Status));
    return;
  }
  DEBUG((DEBUG_INFO, "Probe: PlatformLangCodes = \"%a\"\n", Codes.Get()));
}

struct Action {
  const CHAR8 *Word;
  VOID (*Run)();
};

constexpr Action Actions[] = {
    {"debug-channel", ProbeDebugChannel},
    {"languages", ProbeLanguages},
    {"fast-boot", ProbeFastBoot},
    {"cmos", ProbeCmos},
    {"audio", ProbeAudio},
    {"audio-cache", ProbeAudioCache},
    {"touch", ProbeTouch},
    {"hii", ProbeHii},
    {"system-info", ProbeSystemInfo},
    {"usb", ProbeUsb},
    {"pointer", ProbePointer},
};

VOID EFIAPI RunProbe(IN EFI_EVENT Event, IN VOID *) {
  gBS->CloseEvent(Event);
  DEBUG((DEBUG_INFO, "Probe: start = %a\n", mActions));
  for (const Action &Entry : Actions) {
    if (Scenario::HasWord(mActions, Entry.Word)) {
      Entry.Run();
    }
  }
  DEBUG((DEBUG_INFO, "Probe: done\n"));
}

} // namespace

extern "C" EFI_STATUS EFIAPI ProbeEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *) {
  mImageHandle              = ImageHandle;
  mDebugChannelReadyAtStart = gDebugChannelReady;
  mActions                  = Scenario::Read("probe").Release();
  if (mActions == nullptr) {
    return EFI_SUCCESS;
  }
  // Just before the first boot option starts, every driver has been dispatched and the consoles are connected.
  EFI_EVENT Event = nullptr;
  return EfiCreateEventReadyToBootEx(TPL_CALLBACK, RunProbe, nullptr, &Event);
}

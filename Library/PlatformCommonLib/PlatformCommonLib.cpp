// The platform functions shared by every DXE module: see Include/Library/PlatformCommonLib.h.
#include <Cpp/Boot.h>

extern "C" {
#include <Guid/SetupVariable.h>
#include <IndustryStandard/Pci.h>
#include <Library/HiiLib.h>
#include <Library/IoLib.h>
#include <Library/PlatformCommonLib.h>
#include <Protocol/DebugChannel.h>
#include <Protocol/FastBootOverride.h>
#include <Protocol/FastBootPolicy.h>
#include <Protocol/PciIo.h>
#include <Protocol/PointerMode.h>
}

namespace {

/// The upper CMOS bank, where the platform keeps its boot flags.
constexpr UINT16 CmosIndexPort = 0x72;
constexpr UINT16 CmosDataPort  = 0x73;

constexpr UINT8     FastBootCmosIndex = 0x6B;
constexpr Qz::Field FastBootCmosFlag{0};

/// Both bytes of QZ_AudioAlert must be non-zero for the dialogs to sound.
constexpr UINTN AudioAlertSettingSize = 2;

/// The notification that follows the debug channel: it binds the channel when it appears and again whenever it is
/// installed anew. Only one is kept; it is closed when the module is unloaded, so that no later install calls into
/// a module that is gone.
EFI_EVENT mDebugChannelEvent = nullptr;

VOID CloseDebugChannelEvent() {
  if (mDebugChannelEvent != nullptr) {
    gBS->CloseEvent(mDebugChannelEvent);
    mDebugChannelEvent = nullptr;
  }
}

/// A preset the fast-boot policy must overwrite for the answer to count.
constexpr UINT32 FastBootModeUnanswered = 5;

} // namespace

extern "C" {

BEEP_PROTOCOL *gBeep              = nullptr;
UINT8         *gAudioAlertSetting = nullptr;
VOID          *gDebugChannel      = nullptr;
BOOLEAN        gDebugChannelReady = FALSE;

VOID EFIAPI FreePoolAndNull(IN OUT VOID **Pointer) {
  if (Pointer != nullptr && *Pointer != nullptr) {
    FreePool(*Pointer);
    *Pointer = nullptr;
  }
}

EFI_STATUS EFIAPI AllocateIntoEmpty(IN OUT VOID **Pointer, IN UINTN Size) {
  if (*Pointer != nullptr || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  *Pointer = AllocateZeroPool(Size);
  return *Pointer != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

VOID *EFIAPI CopyMemBounded(OUT VOID *Destination, IN UINTN DestinationSize, IN CONST VOID *Source,
                            IN UINTN SourceSize) {
  if (Destination == nullptr || DestinationSize == 0 || Source == nullptr || SourceSize == 0 || Destination == Source) {
    return const_cast<VOID *>(Source);
  }
  return CopyMem(Destination, Source, MIN(DestinationSize, SourceSize));
}

EFI_STRING EFIAPI HiiGetStringWithFallback(IN EFI_HII_HANDLE HiiHandle, IN EFI_STRING_ID StringId) {
  EFI_STRING Text = HiiGetString(HiiHandle, StringId, nullptr);
  if (Text == nullptr) {
    Text = HiiGetString(HiiHandle, StringId, "en-US");
  }
  return Text;
}

BOOLEAN EFIAPI IsFastBootActive(VOID) {
  VOID *Interface = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gFastBootOverrideProtocolGuid, nullptr, &Interface))) {
    return FALSE;
  }
  IoWrite8(CmosIndexPort, FastBootCmosIndex);
  if (!FastBootCmosFlag.IsSet(IoRead8(CmosDataPort))) {
    return FALSE;
  }
  FAST_BOOT_POLICY_PROTOCOL *Policy = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gFastBootPolicyProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Policy)))) {
    return TRUE;
  }
  UINT32 Mode = FastBootModeUnanswered;
  if (EFI_ERROR(Policy->GetMode(&Mode))) {
    return TRUE;
  }
  return Mode == FAST_BOOT_POLICY_MODE_FAST;
}

EFI_STATUS EFIAPI LoadAudioAlertSetting(VOID) {
  if (gBeep == nullptr) {
    EFI_STATUS Status = gBS->LocateProtocol(&gBeepProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gBeep));
    if (EFI_ERROR(Status)) {
      gBeep = nullptr;
      return Status;
    }
  }
  if (gAudioAlertSetting != nullptr) {
    return EFI_SUCCESS;
  }
  UINTN      Size = 0;
  EFI_STATUS Status =
      GetVariable2(u"QZ_AudioAlert"_s, &gSetupVariableGuid, reinterpret_cast<VOID **>(&gAudioAlertSetting), &Size);
  if (!EFI_ERROR(Status) && Size < AudioAlertSettingSize) {
    // Callers read both bytes; a shorter setting is read as alerts off.
    FreePoolAndNull(reinterpret_cast<VOID **>(&gAudioAlertSetting));
    gAudioAlertSetting = static_cast<UINT8 *>(AllocateZeroPool(AudioAlertSettingSize));
    Status             = gAudioAlertSetting != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  return Status;
}

BOOLEAN EFIAPI AudioAlertsEnabled(VOID) {
  return !EFI_ERROR(LoadAudioAlertSetting()) && gAudioAlertSetting[0] != 0 && gAudioAlertSetting[1] != 0;
}

EFI_STATUS EFIAPI ConnectUsbHostControllers(VOID) {
  Qz::HandleRange Handles = Qz::HandlesWith(gEfiPciIoProtocolGuid);
  if (EFI_ERROR(Handles.Status())) {
    return Handles.Status();
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (EFI_HANDLE Handle : Handles) {
    EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
    Status                     = gBS->HandleProtocol(Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo));
    if (EFI_ERROR(Status)) {
      continue;
    }
    // Programming interface, sub-class and base class, in that order.
    UINT8 ClassCode[3];
    Status = PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, PCI_CLASSCODE_OFFSET, sizeof ClassCode, ClassCode);
    if (EFI_ERROR(Status)) {
      continue;
    }
    if (ClassCode[2] == PCI_CLASS_SERIAL && ClassCode[1] == PCI_CLASS_SERIAL_USB) {
      Status = gBS->ConnectController(Handle, nullptr, nullptr, TRUE);
    }
  }
  return Status;
}

EFI_STATUS EFIAPI ConnectUsbHostControllersOnce(VOID) {
  if (PcdGetBool(PcdUsbHostControllersConnected)) {
    return EFI_ALREADY_STARTED;
  }
  EFI_STATUS Status = ConnectUsbHostControllers();
  if (!EFI_ERROR(Status)) {
    PcdSetBoolS(PcdUsbHostControllersConnected, TRUE);
  }
  return Status;
}

EFI_STATUS EFIAPI RegisterDebugChannelNotify(VOID) {
  EFI_EVENT  Event  = nullptr;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, DebugChannelNotify,
                                       const_cast<CHAR8 *>(gEfiCallerBaseName), &Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CloseDebugChannelEvent();
  mDebugChannelEvent = Event;
  VOID *Registration = nullptr;
  return gBS->RegisterProtocolNotify(&gDebugChannelProtocolGuid, Event, &Registration);
}

VOID EFIAPI DebugChannelNotify(IN EFI_EVENT, IN VOID *) {
  if (!EFI_ERROR(gBS->LocateProtocol(&gDebugChannelProtocolGuid, nullptr, &gDebugChannel))) {
    gDebugChannelReady = TRUE;
    return;
  }
  gDebugChannelReady = FALSE;
  RegisterDebugChannelNotify();
}

EFI_STATUS EFIAPI GetPointerModeProtocol(OUT POINTER_MODE_PROTOCOL **Interface) {
  static POINTER_MODE_PROTOCOL *Cached = nullptr;
  if (Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (Cached == nullptr) {
    Status = gBS->LocateProtocol(&gPointerModeProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Cached));
    if (EFI_ERROR(Status)) {
      Cached = nullptr;
    }
  }
  *Interface = Cached;
  return Status;
}

EFI_STATUS EFIAPI PlatformCommonLibConstructor(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *) {
  if (!EFI_ERROR(gBS->LocateProtocol(&gDebugChannelProtocolGuid, nullptr, &gDebugChannel))) {
    gDebugChannelReady = TRUE;
  } else {
    gDebugChannelReady = FALSE;
    RegisterDebugChannelNotify();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PlatformCommonLibDestructor(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *) {
  CloseDebugChannelEvent();
  return EFI_SUCCESS;
}

} // extern "C"

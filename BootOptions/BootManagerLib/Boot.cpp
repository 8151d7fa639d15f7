// Booting one load option: the platform policy, BootCurrent, ready-to-boot, loading and starting the image under
// the watchdog with the option's optional data as its load options. Legacy options go to the legacy layer. Also the
// message for an image that failed to authenticate, and the encrypted-volume test that switches the pointer mode
// and connects USB around the start.
#include "BootManagerInternal.h"

extern "C" {
#include <Guid/EventGroup.h>
#include <Guid/FactoryDataVariable.h>
#include <Library/PcdLib.h>
#include <Library/ReportStatusCodeLib.h>
#include <Library/UefiLib.h>
#include <Protocol/BootLogo.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/MessageBox.h>
#include <Protocol/NetworkBootHook.h>
#include <Protocol/UiSessionNotify.h>
}

namespace {

using Qz::PoolPtr;

/// Status codes of the boot, reported with this module as the caller.
constexpr EFI_STATUS_CODE_VALUE ReadyToBootProgress = EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_PC_READY_TO_BOOT_EVENT;
constexpr EFI_STATUS_CODE_VALUE LoadErrorCode  = EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_EC_BOOT_OPTION_LOAD_ERROR;
constexpr EFI_STATUS_CODE_VALUE StartErrorCode = EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_EC_BOOT_OPTION_FAILED;
constexpr EFI_STATUS_CODE_VALUE OsLoaderLoadProgress  = EFI_SOFTWARE_DXE_BS_DRIVER | 0x8000;
constexpr EFI_STATUS_CODE_VALUE OsLoaderStartProgress = EFI_SOFTWARE_DXE_BS_DRIVER | 0x8001;
static_assert(ReadyToBootProgress == 0x03051001 && LoadErrorCode == 0x03051002 && StartErrorCode == 0x03051003);
static_assert(OsLoaderLoadProgress == 0x03058000);

/// The boot-category options have none of these attribute bits.
constexpr UINT32 CategoryMask = 0x1F00;

/// Seconds a started image may run before the watchdog resets the machine.
constexpr UINTN BootWatchdogSeconds = 300;

/// BootCurrent is volatile: boot-service and runtime access.
constexpr UINT32 BootCurrentAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

/// FactoryConfigFlags: the byte that allows the pointer switch for an encrypted-volume loader.
constexpr UINTN FactoryFlagsSize          = 24;
constexpr UINTN FactoryFlagBitLockerMouse = 19;

constexpr UINTN SectorSize = 512;

VOID Report(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value) {
  REPORT_STATUS_CODE_EX(Type, Value, 0, &gEfiCallerIdGuid, nullptr, nullptr, 0);
}

VOID EFIAPI EmptyNotify(EFI_EVENT, VOID *) {}

VOID SignalReadyToBoot() {
  EFI_EVENT  Event = nullptr;
  EFI_STATUS Status =
      gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, EmptyNotify, nullptr, &gEfiEventReadyToBootGuid, &Event);
  if (!EFI_ERROR(Status)) {
    gBS->SignalEvent(Event);
    gBS->CloseEvent(Event);
  }
}

/// The path leads to an image inside a firmware volume of this machine.
BOOLEAN IsFirmwareVolumeImage(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  auto      *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  EFI_HANDLE Handle    = nullptr;
  return !EFI_ERROR(gBS->LocateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Handle));
}

/// Gives the option the number of the Boot#### that holds it, writing it to the lowest free number when none does.
EFI_STATUS AssignBootNumber(BootManagerLoadOption &Option, UINT16 &Number) {
  UINTN Found = BmFindBootOptionNumber(&Option);
  if (Found != LoadOptionNumberUnassigned) {
    Number = static_cast<UINT16>(Found);
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = BmGetFreeOptionNumber(u"BootOrder"_s, &Number);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Own           = Option.OptionNumber;
  Option.OptionNumber = Number;
  Status              = EfiBootManagerLoadOptionToVariable(&Option);
  Option.OptionNumber = Own;
  return Status;
}

/// The pointer mode while an encrypted-volume loader starts, put back when the object goes.
class PointerModeSwitch {
public:
  PointerModeSwitch()                                     = default;
  PointerModeSwitch(const PointerModeSwitch &)            = delete;
  PointerModeSwitch &operator=(const PointerModeSwitch &) = delete;
  ~PointerModeSwitch() { Restore(); }

  VOID MouseOnly() {
    POINTER_MODE_PROTOCOL *Protocol = nullptr;
    if (!EFI_ERROR(GetPointerModeProtocol(&Protocol)) && Protocol != nullptr) {
      // Only a mode that could be read is put back.
      if (!EFI_ERROR(Protocol->GetPointerMode(&mSaved))) {
        mProtocol = Protocol;
      }
      UINT32 Mode = POINTER_MODE_MOUSE_ONLY;
      Protocol->SetPointerMode(&Mode);
    }
  }
  VOID Restore() {
    if (mProtocol != nullptr) {
      mProtocol->SetPointerMode(&mSaved);
      mProtocol = nullptr;
    }
  }

private:
  POINTER_MODE_PROTOCOL *mProtocol = nullptr;
  UINT32                 mSaved    = 0;
};

BOOLEAN FactoryAllowsBitLockerMouse() {
  Qz::VariableBytes Flags = Qz::ReadVariableBytes(u"FactoryConfigFlags"_s, gFactoryDataVariableGuid);
  return !EFI_ERROR(Flags.Status) && Flags.Bytes.Count() >= FactoryFlagsSize &&
         Flags.Bytes[FactoryFlagBitLockerMouse] != 0;
}

/// Loads the image an option names. On failure the status is what the boot ends with.
EFI_STATUS LoadBootImage(const BootManagerLoadOption &Option, EFI_HANDLE &Image) {
  EFI_DEVICE_PATH_PROTOCOL         *FullPath = DuplicateDevicePath(Option.FilePath);
  UINTN                             Size     = 0;
  PoolPtr<VOID>                     Buffer(FullPath != nullptr ? BmGetLoadOptionBuffer(&FullPath, &Size) : nullptr);
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> PathOwner(FullPath);
  if (!Buffer) {
    Report(EFI_ERROR_CODE | EFI_ERROR_MINOR, LoadErrorCode);
    return EFI_NOT_FOUND;
  }
  Report(EFI_PROGRESS_CODE, OsLoaderLoadProgress);
  Image             = nullptr;
  EFI_STATUS Status = gBS->LoadImage(TRUE, gImageHandle, FullPath, Buffer.Get(), Size, &Image);
  Buffer.Reset();
  PathOwner.Reset();
  if (Status == EFI_SECURITY_VIOLATION) {
    ShowSecureBootViolationMessage();
  }
  if (EFI_ERROR(Status)) {
    // A refused image may still have been loaded; it must not stay behind.
    if (Image != nullptr) {
      gBS->UnloadImage(Image);
      Image = nullptr;
    }
    Report(EFI_ERROR_CODE | EFI_ERROR_MINOR, LoadErrorCode);
  }
  return Status;
}

/// Starts a loaded image with the option's optional data and records the outcome in the option.
VOID StartBootImage(BootManagerLoadOption &Option, EFI_HANDLE Image, PointerModeSwitch &Pointer) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded));
  if (EFI_ERROR(Status) || Loaded == nullptr) {
    gBS->UnloadImage(Image);
    Pointer.Restore();
    Option.Status = EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
    return;
  }
  // The trailer is the platform's and never reaches the image.
  Loaded->LoadOptionsSize = Option.OptionalDataSize;
  Loaded->LoadOptions     = Option.OptionalData;
  Loaded->ParentHandle    = nullptr;

  gBS->SetWatchdogTimer(BootWatchdogSeconds, 0, 0, nullptr);
  Report(EFI_PROGRESS_CODE, OsLoaderStartProgress);
  Status = gBS->StartImage(Image, &Option.ExitDataSize, &Option.ExitData);
  Pointer.Restore();
  Option.Status = Status;
  if (EFI_ERROR(Status)) {
    Report(EFI_ERROR_CODE | EFI_ERROR_MINOR, StartErrorCode);
  }
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);

  EFI_BOOT_LOGO_PROTOCOL *Logo = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiBootLogoProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Logo))) &&
      Logo != nullptr) {
    Logo->SetBootLogo(Logo, nullptr, 0, 0, 0, 0);
  }
  gRT->SetVariable(u"BootCurrent"_s, &gEfiGlobalVariableGuid, 0, 0, nullptr);
}

UI_SESSION_NOTIFY_PROTOCOL *mUiSession = nullptr;

UI_SESSION_NOTIFY_PROTOCOL *UiSession() {
  if (mUiSession == nullptr) {
    if (EFI_ERROR(
            gBS->LocateProtocol(&gUiSessionNotifyProtocolGuid, nullptr, reinterpret_cast<VOID **>(&mUiSession)))) {
      mUiSession = nullptr;
    }
  }
  return mUiSession;
}

BOOLEAN IsBitLockerAt(EFI_BLOCK_IO_PROTOCOL *BlockIo, UINT8 *Sector, EFI_LBA Lba) {
  ZeroMem(Sector, SectorSize);
  return !EFI_ERROR(BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, Lba, SectorSize, Sector)) &&
         IsBitLockerBootSector(Sector);
}

#pragma pack(1)
struct MbrPartitionEntry {
  UINT8  Boot;
  UINT8  StartChs[3];
  UINT8  Type;
  UINT8  EndChs[3];
  UINT32 StartLba;
  UINT32 Sectors;
};
#pragma pack()
static_assert(sizeof(MbrPartitionEntry) == 16);
constexpr UINTN MbrPartitionTable = 446;

/// The disk path of a block device up to its first partition node, as a new path.
PoolPtr<EFI_DEVICE_PATH_PROTOCOL> DiskPartOf(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Copy(DuplicateDevicePath(Path));
  if (!Copy) {
    return Copy;
  }
  Bm::PathNode Node{};
  if (Bm::FindNode(Copy.Get(), MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, &Node)) {
    SetDevicePathEndNode(const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node.Header));
  }
  return Copy;
}

} // namespace

VOID EfiBootManagerBoot(BootManagerLoadOption *Option) {
  if (Option == nullptr) {
    return;
  }
  if (Option->FilePath == nullptr) {
    Option->Status = EFI_INVALID_PARAMETER;
    return;
  }
  if (!IsBootOptionAllowed(Option)) {
    Option->Status = EFI_UNSUPPORTED;
    return;
  }
  UINT16     Number = 0;
  EFI_STATUS Status = AssignBootNumber(*Option, Number);
  if (EFI_ERROR(Status)) {
    Option->Status = Status;
    return;
  }
  if (Option->BootNext) {
    gRT->SetVariable(u"BootNext"_s, &gEfiGlobalVariableGuid, 0, 0, nullptr);
  }
  BmSetVariableAndReportStatusCodeOnError(u"BootCurrent"_s, &gEfiGlobalVariableGuid, BootCurrentAttributes,
                                          sizeof Number, &Number);

  if (!IsFirmwareVolumeImage(Option->FilePath)) {
    Report(EFI_PROGRESS_CODE, ReadyToBootProgress);
    if (gST->Hdr.Revision >= (2 << 16)) {
      SignalReadyToBoot();
    }
  } else {
    EfiBootManagerStopHotkeyService(nullptr, nullptr);
  }

  Bm::PathNode First{};
  BOOLEAN      HasFirst = Bm::FirstNode(Option->FilePath, First);
  BOOLEAN      Legacy   = HasFirst && First.Is(BBS_DEVICE_PATH, BBS_BBS_DP);
  if (HasFirst && First.Type() == BBS_DEVICE_PATH && !Legacy) {
    // A BBS-type node that is no BBS entry names nothing either side can boot.
    Option->Status = EFI_UNSUPPORTED;
    return;
  }
  EFI_HANDLE Image = nullptr;
  if (!Legacy) {
    Status = LoadBootImage(*Option, Image);
    if (EFI_ERROR(Status)) {
      Option->Status = Status;
      return;
    }
  }

  if ((Option->Attributes & CategoryMask) == 0 && PcdGetBool(PcdMemoryTypeUpkeepBeforeBoot)) {
    BmSetMemoryTypeInformationVariable();
  }

  PointerModeSwitch Pointer;
  BOOLEAN           BitLocker = IsBitLockerBootTarget(Option);
  if (BitLocker && FactoryAllowsBitLockerMouse() && PcdGetBool(PcdBitLockerPointerModeSwitch)) {
    Pointer.MouseOnly();
  }
  if (BitLocker && IsFastBootActive() && !PcdGetBool(PcdUsbHostControllersConnected)) {
    if (!EFI_ERROR(ConnectUsbHostControllers())) {
      PcdSetBoolS(PcdUsbHostControllersConnected, TRUE);
    }
  }

  if (Legacy) {
    if (gBmLegacyBootHook == nullptr) {
      Option->Status = EFI_UNSUPPORTED;
    } else {
      gBmLegacyBootHook(Option);
    }
    return;
  }
  StartBootImage(*Option, Image, Pointer);
}

namespace {
/// Clears the console; a machine without one (a remote boot of a headless system) still boots.
EFI_STATUS ClearConsole() {
  return gST->ConOut != nullptr ? gST->ConOut->ClearScreen(gST->ConOut) : EFI_UNSUPPORTED;
}
} // namespace

EFI_STATUS BmBootLoadOption(BootManagerLoadOption *Option) {
  if (Option == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsNetworkDevicePath(Option)) {
    NETWORK_BOOT_HOOK_PROTOCOL *Hook = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&gNetworkBootHookProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Hook))) &&
        Hook != nullptr) {
      Hook->BeforeBoot();
    }
    ClearConsole();
  }
  EfiBootManagerBoot(Option);
  return ClearConsole();
}

VOID ShowSecureBootViolationMessage() {
  UINT8 SecureBoot = 0;
  UINTN Size       = sizeof SecureBoot;
  if (EFI_ERROR(gRT->GetVariable(u"SecureBoot"_s, &gEfiGlobalVariableGuid, nullptr, &Size, &SecureBoot)) ||
      Size != sizeof SecureBoot || SecureBoot != 1) {
    return;
  }
  MESSAGE_BOX_PROTOCOL *Box = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gMessageBoxProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Box))) ||
      Box == nullptr) {
    return;
  }
  const CHAR16 *Lines[] = {u"Selected boot image did not authenticate."_s,
                           u"Please press enter to attempt boot to next device."_s};
  EFI_INPUT_KEY Enter   = {SCAN_NULL, CHAR_CARRIAGE_RETURN};
  UINT16        Result  = 0;
  NotifyUiBegin();
  Box->Show(u"Secure Boot"_s, Lines, ARRAY_SIZE(Lines), &Enter, 1, FALSE, nullptr, &Result, TRUE);
  NotifyUiEnd();
}

VOID NotifyUiBegin() {
  if (UI_SESSION_NOTIFY_PROTOCOL *Session = UiSession()) {
    Session->Begin(&gEfiCallerIdGuid);
  }
}

VOID NotifyUiEnd() {
  if (UI_SESSION_NOTIFY_PROTOCOL *Session = UiSession()) {
    Session->End(&gEfiCallerIdGuid);
  }
}

BOOLEAN IsBitLockerBootSector(const UINT8 *Sector) {
  static constexpr UINT8 Signature[] = {'-', 'F', 'V', 'E', '-', 'F', 'S', '-'};
  if (CompareMem(Sector + 3, Signature, sizeof Signature) != 0) {
    return FALSE;
  }
  for (UINTN Index = 14; Index <= 20; Index++) {
    if (Sector[Index] != 0) {
      return FALSE;
    }
  }
  return ReadUnaligned16(reinterpret_cast<const UINT16 *>(Sector + 22)) == 0 &&
         ReadUnaligned32(reinterpret_cast<const UINT32 *>(Sector + 32)) == 0;
}

BOOLEAN ScanMbrForBitLocker(EFI_BLOCK_IO_PROTOCOL *BlockIo) {
  auto Mbr    = Qz::PoolArray<UINT8>::Zeroed(SectorSize);
  auto Sector = Qz::PoolArray<UINT8>::Zeroed(SectorSize);
  if (!Mbr || !Sector || BlockIo == nullptr || BlockIo->Media == nullptr ||
      EFI_ERROR(BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, 0, SectorSize, Mbr.Data()))) {
    return FALSE;
  }
  BOOLEAN SawSectorZero = FALSE;
  for (UINTN Index = 0; Index < 4; Index++) {
    MbrPartitionEntry Entry;
    CopyMem(&Entry, Mbr.Data() + MbrPartitionTable + Index * sizeof Entry, sizeof Entry);
    SawSectorZero = SawSectorZero || Entry.StartLba == 0;
    if (IsBitLockerAt(BlockIo, Sector.Data(), Entry.StartLba)) {
      return TRUE;
    }
  }
  // A disk without a partition table may hold the volume itself.
  return !SawSectorZero && IsBitLockerBootSector(Mbr.Data());
}

BOOLEAN IsBitLockerBootTarget(const BootManagerLoadOption *Option) {
  if (Option == nullptr || Option->FilePath == nullptr) {
    return FALSE;
  }
  BOOLEAN                           Legacy = Bm::IsBbsPath(Option->FilePath);
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Expanded;
  if (!Legacy && Bm::IsHardDriveShortForm(Option->FilePath)) {
    Expanded.Reset(BmExpandHardDriveShortForm(Option->FilePath));
  }
  const EFI_DEVICE_PATH_PROTOCOL *Target = Expanded ? Expanded.Get() : Option->FilePath;

  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiBlockIoProtocolGuid)) {
    EFI_DEVICE_PATH_PROTOCOL *Path = Bm::PathOf(Handle);
    if (Path == nullptr) {
      continue;
    }
    BOOLEAN Match = FALSE;
    if (Legacy) {
      Match = BmMatchDevicePathByPciNodes(Path, Bm::AfterFirstNode(Option->FilePath));
    } else {
      PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Disk = DiskPartOf(Path);
      Match                                  = Disk && Bm::IsPathPrefix(Disk.Get(), Target);
    }
    EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
    if (!Match ||
        EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) ||
        BlockIo == nullptr || BlockIo->Media == nullptr || BlockIo->Media->RemovableMedia) {
      continue;
    }
    if (ScanMbrForBitLocker(BlockIo)) {
      return TRUE;
    }
  }
  return FALSE;
}

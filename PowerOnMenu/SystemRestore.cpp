// System Restore: boots the disk's factory recovery environment. A self-encrypting drive with locking enabled first
// goes through one cold reset (a marker variable remembers it across the reset); then the recovery loader of the
// GPT recovery partition starts, with the operating system's boot manager in its recovery configuration as the
// fallback, or, for an MBR recovery disk, the legacy recovery code is told by a flag and the disk's legacy option
// boots. Nothing is added to the boot order.
#include "PowerOnMenu.h"

#include <Cpp/Boot.h>
#include <Library/BootManagerLib.h>

extern "C" {
#include <Guid/SetupVariable.h>
#include <IndustryStandard/Pci.h>
#include <Library/CmosAccessLib.h>
#include <Library/DevicePathLib.h>
#include <Library/PcdLib.h>
#include <Protocol/LegacyBios.h>
#include <Protocol/LegacyRegion2.h>
#include <Protocol/PciIo.h>
#include <Protocol/StorageSecurityCommand.h>
}

// An address, not a pointer: firmware runs no constructors, and a pointer cast is no constant initialiser.
constinit UINTN gLegacyRecoveryRegion = LegacyRecoveryRegionBase;

namespace {

constexpr char16_t RecoveryLoaderPath[]   = u"EFI\\QZ\\SystemRecovery\\bootmgfw.efi";
constexpr char16_t OsBootManagerPath[]    = u"EFI\\Microsoft\\Boot\\bootmgfw.efi";
constexpr char16_t RecoveryBcdArguments[] = u" /RecoveryBCD";
static_assert(sizeof(RecoveryBcdArguments) == 28);

const CHAR16 *Text(const char16_t *Literal) {
  return reinterpret_cast<const CHAR16 *>(Literal);
}

/// The part of a Level 0 discovery answer read here: the second feature descriptor's version, and the locking
/// feature's flags at the place the locking descriptor takes on the drives this platform ships with.
struct Level0Discovery {
  UINT8 Header[66];
  UINT8 SecondFeatureVersion; ///< high nibble
  UINT8 Reserved;
  UINT8 LockingFlags;
  UINT8 Rest[512 - 69];
};
static_assert(OFFSET_OF(Level0Discovery, SecondFeatureVersion) == 66);
static_assert(OFFSET_OF(Level0Discovery, LockingFlags) == 68 && sizeof(Level0Discovery) == 512);
constexpr UINT8 LockingSupported = BIT0;
constexpr UINT8 LockingEnabled   = BIT1;

/// The security protocol of the discovery, and its ComID 0x0001 as the command's big-endian protocol field.
constexpr UINT8  SecurityProtocolTcg   = 1;
constexpr UINT16 Level0DiscoveryComId  = 0x0100;
constexpr UINT64 DiscoveryTimeout100ns = 0x1000000;

/// Offsets inside the legacy region of the recovery flag and of the word that says whether the legacy side is there.
constexpr UINTN RecoveryFlagOffset = 0x7A;
constexpr UINTN RecoverySignOffset = 0x7B;

BOOLEAN IsLockingDrive(EFI_HANDLE Handle) {
  EFI_STORAGE_SECURITY_COMMAND_PROTOCOL *Security = nullptr;
  if (EFI_ERROR(
          gBS->HandleProtocol(Handle, &gEfiStorageSecurityCommandProtocolGuid, reinterpret_cast<VOID **>(&Security))) ||
      Security == nullptr) {
    return FALSE;
  }
  auto Answer = Qz::PoolPtr<Level0Discovery>::Zeroed();
  if (!Answer) {
    return FALSE;
  }
  UINTN Received = 0;
  if (EFI_ERROR(Security->ReceiveData(Security, 0, DiscoveryTimeout100ns, SecurityProtocolTcg, Level0DiscoveryComId,
                                      sizeof(Level0Discovery), Answer.Get(), &Received))) {
    return FALSE;
  }
  return (Answer->SecondFeatureVersion >> 4) == 1 &&
         (Answer->LockingFlags & (LockingSupported | LockingEnabled)) == (LockingSupported | LockingEnabled);
}

/// A boot of the file Path on Handle; the result of the boot is left in the option.
EFI_STATUS BootFile(EFI_HANDLE Handle, const CHAR16 *Path, const UINT8 *Arguments, UINT32 ArgumentsSize) {
  if (Handle == nullptr) {
    return EFI_NOT_STARTED;
  }
  Qz::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> File(FileDevicePath(Handle, Path));
  if (!File) {
    return EFI_INVALID_PARAMETER;
  }
  BootManagerLoadOption Option{};
  EFI_STATUS            Status =
      EfiBootManagerInitializeLoadOption(&Option, LoadOptionNumberUnassigned, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE,
                                         Path, File.Get(), Arguments, ArgumentsSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BmBootLoadOption(&Option);
  DEBUG((DEBUG_INFO, "Pellavine: recovery boot of %s ended (%r)\n", Path, Option.Status));
  EfiBootManagerFreeLoadOption(&Option);
  return EFI_LOAD_ERROR; // a boot that comes back did not restore anything
}

/// The first BBS index of an entry for the disk at Path, or FALSE.
BOOLEAN FindLegacyDiskIndex(EFI_DEVICE_PATH_PROTOCOL *Path, const BBS_TABLE *Table, UINT16 Count, UINT16 &Index) {
  SATA_DEVICE_PATH *Sata = nullptr;
  if (FindSataNode(Path, &Sata)) {
    for (Index = 0; Index < Count; ++Index) {
      const BBS_TABLE &Entry = Table[Index];
      UINT32           Ibv1  = ReadUnaligned32(&Entry.IBV1);
      UINT32           Ibv2  = ReadUnaligned32(&Entry.IBV2);
      if ((Ibv1 & BIT4) != 0 && IsSamePciIdentity(Path, Entry.Bus, Entry.Device, Entry.Function) &&
          (Ibv1 & ~UINT32{BIT4}) == ReadUnaligned16(&Sata->HBAPortNumber) &&
          Ibv2 == ReadUnaligned16(&Sata->PortMultiplierPortNumber)) {
        return TRUE;
      }
    }
    return FALSE;
  }
  if (FindNvmeNode(Path)) {
    for (Index = 0; Index < Count; ++Index) {
      const BBS_TABLE &Entry = Table[Index];
      if (Entry.Class == PCI_CLASS_MASS_STORAGE && Entry.SubClass == 8 &&
          IsSamePciIdentity(Path, Entry.Bus, Entry.Device, Entry.Function)) {
        return TRUE;
      }
    }
    return FALSE;
  }
  if (Bm::FindNode(Path, HARDWARE_DEVICE_PATH, HW_VENDOR_DP)) {
    // Such disks sit at the table's fixed places 21 to 28; the first one present is taken.
    Index = 21;
    return Index < Count;
  }
  return FALSE;
}

} // namespace

UINT64 GetSetupUint64Variable(const CHAR16 *Name) {
  if (Name == nullptr) {
    return 0;
  }
  UINT64 Value = 0;
  UINTN  Size  = sizeof Value;
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(Name), &gSetupVariableGuid, nullptr, &Size, &Value)) ||
      Size != sizeof Value) {
    return 0;
  }
  return Value;
}

EFI_HANDLE RecoveryHandleFromVariable(const CHAR16 *Name) {
  auto Handle = reinterpret_cast<EFI_HANDLE>(static_cast<UINTN>(GetSetupUint64Variable(Name)));
  if (Handle == nullptr) {
    return nullptr;
  }
  // A value that names no handle, or a handle that is no device, is not a recovery location.
  VOID *Path = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Path)) || Path == nullptr) {
    DEBUG((DEBUG_INFO, "Pellavine: %s names no device\n", Name));
    return nullptr;
  }
  return Handle;
}

VOID CheckLockedSedAndColdReset() {
  BOOLEAN Locking = FALSE;
  for (EFI_HANDLE Handle : Qz::HandlesWith(gEfiStorageSecurityCommandProtocolGuid)) {
    Locking = Locking || IsLockingDrive(Handle); // any locking drive counts
  }
  if (!Locking) {
    return;
  }
  UINT8 Marker = 0;
  UINTN Size   = sizeof Marker;
  if (!EFI_ERROR(
          gRT->GetVariable(const_cast<CHAR16 *>(u"F11ColdReset"_s), &gSetupVariableGuid, nullptr, &Size, &Marker))) {
    gRT->SetVariable(const_cast<CHAR16 *>(u"F11ColdReset"_s), &gSetupVariableGuid, 0, 0, nullptr);
    DEBUG((DEBUG_INFO, "Pellavine: the locking drive has been through its cold reset\n"));
    return;
  }
  if (PcdGetBool(PcdRestoreSkipsLockedDriveReset)) {
    return;
  }
  Marker = 0;
  EFI_STATUS Status =
      gRT->SetVariable(const_cast<CHAR16 *>(u"F11ColdReset"_s), &gSetupVariableGuid,
                       EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof Marker, &Marker);
  if (EFI_ERROR(Status)) {
    // Without the marker the next pass would reset again, for ever: go on without the reset.
    DEBUG((DEBUG_WARN, "Pellavine: F11ColdReset not written (%r); no reset\n", Status));
    return;
  }
  DEBUG((DEBUG_INFO, "Pellavine: cold reset for the locking drive\n"));
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
}

EFI_STATUS BootGptRecoveryLoader(EFI_HANDLE Handle) {
  return BootFile(Handle, Text(RecoveryLoaderPath), nullptr, 0);
}

EFI_STATUS BootWindowsRecoveryBcd(EFI_HANDLE Handle) {
  return BootFile(Handle, Text(OsBootManagerPath), reinterpret_cast<const UINT8 *>(RecoveryBcdArguments),
                  sizeof RecoveryBcdArguments);
}

EFI_STATUS SetLegacyRecoveryFlag() {
  EFI_LEGACY_REGION2_PROTOCOL *Region = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiLegacyRegion2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Region));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 Granularity = 0;
  Status             = Region->UnLock(Region, LegacyRecoveryRegionBase, LegacyRecoveryRegionSize, &Granularity);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (ReadUnaligned32(reinterpret_cast<const UINT32 *>(gLegacyRecoveryRegion + RecoverySignOffset)) != 0xFFFFFFFF) {
    *reinterpret_cast<volatile UINT8 *>(gLegacyRecoveryRegion + RecoveryFlagOffset) = 1;
  }
  return Region->Lock(Region, LegacyRecoveryRegionBase, LegacyRecoveryRegionSize, &Granularity);
}

BOOLEAN IsSamePciIdentity(EFI_DEVICE_PATH_PROTOCOL *DiskPath, UINT32 Bus, UINT32 Device, UINT32 Function) {
  Qz::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Copy(DuplicateDevicePath(DiskPath));
  if (!Copy) {
    return FALSE;
  }
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Copy.Get();
  EFI_HANDLE                Handle    = nullptr;
  EFI_PCI_IO_PROTOCOL      *PciIo     = nullptr;
  UINTN                     Segment = 0, AtBus = 0, AtDevice = 0, AtFunction = 0;
  return !EFI_ERROR(gBS->LocateDevicePath(&gEfiPciIoProtocolGuid, &Remaining, &Handle)) &&
         !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo))) &&
         !EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &AtBus, &AtDevice, &AtFunction)) && AtBus == Bus &&
         AtDevice == Device && AtFunction == Function;
}

VOID BootLegacyRecoveryDisk(EFI_HANDLE Handle) {
  if (Handle == nullptr) {
    return;
  }
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = nullptr;
  UINT16                    HddCount = 0, BbsCount = 0;
  HDD_INFO                 *HddInfo = nullptr;
  BBS_TABLE                *Table   = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Path    = DevicePathFromHandle(Handle);
  if (Path == nullptr ||
      EFI_ERROR(gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(&LegacyBios))) ||
      EFI_ERROR(LegacyBios->GetBbsInfo(LegacyBios, &HddCount, &HddInfo, &BbsCount, &Table)) || Table == nullptr) {
    return;
  }
  UINT16 Index = 0;
  if (!FindLegacyDiskIndex(Path, Table, BbsCount, Index)) {
    return;
  }
  UINTN                  Count   = 0;
  BootManagerLoadOption *Options = EfiBootManagerGetLoadOptions(&Count);
  for (UINTN Number = 0; Number < Count; ++Number) {
    UINT16 OptionIndex = 0;
    if (Bm::IsBbsPath(Options[Number].FilePath) && LegacyOptionBbsIndex(Options[Number], OptionIndex) &&
        OptionIndex == Index) {
      BmBootLoadOption(&Options[Number]);
    }
  }
  EfiBootManagerFreeLoadOptions(Options, Count);
}

VOID StartSystemRestore() {
  UINT8 Flags = ReadCmosByte(CMOS_FAST_BOOT_FLAGS) & ~UINT8{CMOS_FAST_BOOT_ON};
  WriteCmosByte(CMOS_FAST_BOOT_FLAGS, &Flags);

  CheckLockedSedAndColdReset();

  if (GetSetupUint64Variable(u"Gpt_OS_Recovery_Handle"_s) != 0) {
    EFI_HANDLE Gpt = RecoveryHandleFromVariable(u"Gpt_OS_Recovery_Handle"_s);
    if (Gpt != nullptr && EFI_ERROR(BootGptRecoveryLoader(Gpt))) {
      BootWindowsRecoveryBcd(Gpt);
    }
    return;
  }
  EFI_HANDLE Mbr = RecoveryHandleFromVariable(u"Mbr_OS_Recovery_Handle"_s);
  if (Mbr == nullptr || EFI_ERROR(SetLegacyRecoveryFlag())) {
    return;
  }
  UINT8 Request = 0;
  gRT->SetVariable(const_cast<CHAR16 *>(u"F11RequestVar"_s), &gSetupVariableGuid,
                   EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof Request, &Request);
  BootLegacyRecoveryDisk(Mbr);
}

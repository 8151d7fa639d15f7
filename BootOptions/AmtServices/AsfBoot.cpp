// The ASF remote boot: the device that the management engine's boot-options record asks for (network, hard drive,
// CD/DVD, or the engine's own redirected drive), found among the boot options and booted through the boot
// library, with the keystroke that lets a redirected or optical medium's loader start without a key press.
#include "AmtInternal.h"

extern "C" {
#include <Library/IoLib.h>
#include <Protocol/LegacyBios.h>
#include <Protocol/LoadFile.h>
#include <Protocol/SimpleFileSystem.h>
#include <Protocol/SimpleNetwork.h>
}

namespace Amt {

namespace {

/// BBS device types that the selections look for.
constexpr UINT16 BbsHardDisk = 2;
constexpr UINT16 BbsCdRom    = 3;
constexpr UINT16 BbsNetwork  = 6;

/// The BBS indexes of the legacy BIOS's own hard disks and of the controllers' disks.
constexpr UINT16 FirstOnboardDisk = 1, LastOnboardDisk = 8;
constexpr UINT16 FirstControllerDisk = 21, LastControllerDisk = 28;

/// The keyboard controller: status and command port, data port, and the status bits polled.
constexpr UINT16 KeyboardStatusPort   = 0x64;
constexpr UINT16 KeyboardDataPort     = 0x60;
constexpr UINT8  OutputBufferFull     = BIT0;
constexpr UINT8  InputBufferFull      = BIT1;
constexpr UINT8  WriteKeyboardOutput  = 0xD2;
constexpr UINT8  SpaceBarMakeCode     = 0x39;
constexpr UINTN  KeyboardPollLimit    = 0x20000;
constexpr UINTN  KeyboardPollInterval = 15; // microseconds

/// The description prefix of the engine's USB-redirected drives.
constexpr UINTN RedirectionNameLength = 10;

/// The DeviceType of a BBS node; FALSE for other nodes and for a BBS node too short to hold it.
BOOLEAN BbsNodeDeviceType(const Bm::PathNode &Node, UINT16 &DeviceType) {
  return Node.Is(BBS_DEVICE_PATH, BBS_BBS_DP) && Node.Length >= OFFSET_OF(BBS_BBS_DEVICE_PATH, String) &&
         Node.Read(OFFSET_OF(BBS_BBS_DEVICE_PATH, DeviceType), DeviceType);
}

BOOLEAN HasBbsNodeOfType(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT16 Wanted) {
  for (Bm::PathNode Node : Bm::PathWalk(Path)) {
    UINT16 Type = 0;
    if (BbsNodeDeviceType(Node, Type) && Type == Wanted) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN FirstNodeIsBbsOfType(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT16 Wanted) {
  Bm::PathNode Node;
  UINT16       Type = 0;
  return Bm::FirstNode(Path, Node) && BbsNodeDeviceType(Node, Type) && Type == Wanted;
}

/// TRUE when the option's device has a block device whose medium is (or is not) removable.
BOOLEAN HasBlockIoMedium(const BootManagerLoadOption &Option, BOOLEAN Removable) {
  EFI_HANDLE Handle = BmGetBlockIoHandle(&Option);
  if (Handle == nullptr) {
    return FALSE;
  }
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) ||
      BlockIo == nullptr || BlockIo->Media == nullptr) {
    return FALSE;
  }
  return (BlockIo->Media->RemovableMedia != FALSE) == (Removable != FALSE);
}

/// Polls the keyboard controller until the status bit is clear.
EFI_STATUS WaitForKeyboardController(UINT8 Bit) {
  for (UINTN Poll = 0; Poll < KeyboardPollLimit; ++Poll) {
    if ((IoRead8(KeyboardStatusPort) & Bit) == 0) {
      return EFI_SUCCESS;
    }
    gBS->Stall(KeyboardPollInterval);
  }
  return EFI_TIMEOUT;
}

VOID ClearScreen() {
  if (gST->ConOut != nullptr) {
    gST->ConOut->ClearScreen(gST->ConOut);
  }
}

/// Boots every option of the record's entries, in entry order, that Wanted accepts; Inject sends the space bar
/// first. A boot that returns goes on to the next candidate.
template <class Predicate>
VOID BootMatchingEntries(const PlatformBootOrderRecord &Record, BOOLEAN Inject, Predicate Wanted) {
  if (Record.BootTypeEnabled == 0) {
    return;
  }
  for (UINTN Entry = 0; Entry < Record.Count && Entry < PLATFORM_BOOT_ORDER_ENTRIES; ++Entry) {
    BootManagerLoadOption Option{};
    if (EFI_ERROR(GetBootOptionByNumber(ReadUnaligned16(&Record.OptionNumber[Entry]), &Option))) {
      continue;
    }
    LoadOptionGuard Guard(Option);
    if (!Wanted(Option)) {
      continue;
    }
    if (Inject && !EFI_ERROR(InjectKeystrokeCommand())) {
      InjectKeystrokeData();
    }
    ClearScreen();
    BmBootLoadOption(&Option);
  }
}

/// A copy of a cached record, so that a boot that reloads the cache leaves the walk alone.
BOOLEAN CopyCachedRecords(PlatformBootOrderRecord &Uefi, PlatformBootOrderRecord &Legacy) {
  if (!LoadBootOrderSettings(TRUE)) {
    return FALSE;
  }
  CopyMem(&Uefi, gBootSettings.UefiOrder, sizeof Uefi);
  CopyMem(&Legacy, gBootSettings.LegacyOrder, sizeof Legacy);
  return TRUE;
}

/// The device path of a handle that carries Protocol (and, for the network, a load-file interface) and whose path
/// begins with Prefix; NULL without one.
Qz::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> DevicePathUnder(const EFI_DEVICE_PATH_PROTOCOL *Prefix, BOOLEAN Network) {
  for (EFI_HANDLE Handle :
       Qz::HandlesWith(Network ? gEfiSimpleNetworkProtocolGuid : gEfiSimpleFileSystemProtocolGuid)) {
    VOID *LoadFile = nullptr;
    if (Network &&
        EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiLoadFileProtocolGuid, reinterpret_cast<VOID **>(&LoadFile)))) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handle);
    if (Path != nullptr && Bm::IsPathPrefix(Prefix, Path)) {
      return Qz::PoolPtr<EFI_DEVICE_PATH_PROTOCOL>(DuplicateDevicePath(Path));
    }
  }
  return {};
}

} // namespace

INTN IsUsbRedirectionName(const CHAR16 *Name) {
  if (Name == nullptr) {
    return 1;
  }
  return StrnCmp(Name, u"Intel USBr"_s, RedirectionNameLength);
}

INTN FindAsfBootDevice(BootManagerLoadOption *Options, UINTN Count, UINTN Type, UINTN, BOOLEAN, BOOLEAN UefiPass) {
  for (UINTN Index = 0; Index < Count; ++Index) {
    const BootManagerLoadOption &Option = Options[Index];
    BOOLEAN                      Legacy = Bm::IsBbsPath(Option.FilePath);
    // Each pass looks at its own kind of option only: every legacy option has nodes behind its BBS node, so
    // without this both passes would name the same legacy option.
    if (Legacy == UefiPass) {
      continue;
    }
    Qz::PoolPtr<EFI_DEVICE_PATH_PROTOCOL> Found;
    const EFI_DEVICE_PATH_PROTOCOL       *Path = Option.FilePath;
    if (!Legacy) {
      Found = DevicePathUnder(Option.FilePath, Type == 1);
      if (!Found) {
        continue;
      }
      Path = Found.Get();
    }
    if (!IsUsbBootOption(&Option) || IsUsbRedirectionName(Option.Description) != 0) {
      continue;
    }
    for (Bm::PathNode Node : Bm::PathWalk(Path)) {
      UINT16 DeviceType = 0;
      if (!Node.Is(BBS_DEVICE_PATH, BBS_BBS_DP) ||
          (!UefiPass && BbsNodeDeviceType(Node, DeviceType) && DeviceType == BbsCdRom)) {
        return static_cast<INTN>(Index);
      }
    }
  }
  return -1;
}

INTN FindAsfIdeRedirectionOption(BootManagerLoadOption *Options, UINTN Count, BOOLEAN UefiPass) {
  return FindAsfBootDevice(Options, Count, 5, 0, TRUE, UefiPass);
}

EFI_STATUS InjectKeystrokeCommand() {
  EFI_STATUS Status = WaitForKeyboardController(OutputBufferFull);
  if (!EFI_ERROR(Status)) {
    IoWrite8(KeyboardStatusPort, WriteKeyboardOutput);
  }
  return Status;
}

EFI_STATUS InjectKeystrokeData() {
  EFI_STATUS Status = WaitForKeyboardController(InputBufferFull);
  if (!EFI_ERROR(Status)) {
    IoWrite8(KeyboardDataPort, SpaceBarMakeCode);
  }
  return Status;
}

VOID AmtBootFirstNetworkOption() {
  PlatformBootOrderRecord Uefi, Legacy;
  if (!CopyCachedRecords(Uefi, Legacy)) {
    return;
  }
  BootMatchingEntries(Uefi, FALSE, [](const BootManagerLoadOption &Option) {
    return !Bm::IsBbsPath(Option.FilePath) && IsNetworkDevicePath(&Option);
  });
  BootMatchingEntries(Legacy, FALSE, [](const BootManagerLoadOption &Option) {
    return FirstNodeIsBbsOfType(Option.FilePath, BbsNetwork);
  });
}

VOID AmtBootFirstHardDriveOption() {
  PlatformBootOrderRecord Uefi, Legacy;
  if (!CopyCachedRecords(Uefi, Legacy)) {
    return;
  }
  BootMatchingEntries(Uefi, FALSE, [](const BootManagerLoadOption &Option) {
    return !Bm::IsBbsPath(Option.FilePath) && !IsUsbBootOption(&Option) && HasBlockIoMedium(Option, FALSE);
  });
  BootMatchingEntries(Legacy, FALSE, [](const BootManagerLoadOption &Option) {
    UINT16 Index = 0;
    if (!Bm::IsBbsPath(Option.FilePath) || IsUsbBootOption(&Option) || !LegacyOptionBbsIndex(Option, Index)) {
      return false;
    }
    if (Index >= FirstOnboardDisk && Index <= LastOnboardDisk) {
      return HasBbsNodeOfType(Option.FilePath, BbsHardDisk) != FALSE;
    }
    return Index >= FirstControllerDisk && Index <= LastControllerDisk &&
           !HasBbsNodeOfType(Option.FilePath, BbsNetwork);
  });
}

VOID AmtBootFirstCdOption() {
  if (auto Uefi = ReadPlatformBootOrder(PLATFORM_UEFI_BOOT_ORDER_NAME)) {
    BootMatchingEntries(*Uefi, TRUE, [](const BootManagerLoadOption &Option) {
      return !Bm::IsBbsPath(Option.FilePath) && HasBlockIoMedium(Option, TRUE);
    });
  }
  if (auto Legacy = ReadPlatformBootOrder(PLATFORM_LEGACY_BOOT_ORDER_NAME)) {
    BootMatchingEntries(*Legacy, TRUE, [](const BootManagerLoadOption &Option) {
      return FirstNodeIsBbsOfType(Option.FilePath, BbsCdRom);
    });
  }
}

EFI_STATUS AmtProcessAsfBootOptions() {
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = nullptr;
  EFI_STATUS Result = gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(&LegacyBios));
  if (gState.AsfRecord == nullptr || gState.AsfRecord->SubCommand != ASF_BOOT_OPTIONS_PRESENT) {
    return EFI_NOT_FOUND;
  }
  if (AmtQueryIdeRedirection()) {
    LoadOptionList Options;
    if (Options.Count() == 0) {
      return EFI_UNSUPPORTED;
    }
    INTN UefiIndex   = FindAsfIdeRedirectionOption(Options.Data(), Options.Count(), TRUE);
    INTN LegacyIndex = EFI_ERROR(Result) ? -1 : FindAsfIdeRedirectionOption(Options.Data(), Options.Count(), FALSE);
    if (UefiIndex < 0 && LegacyIndex < 0) {
      return EFI_UNSUPPORTED;
    }
    ClearScreen();
    // A timed-out command must not be followed by the scan code: the controller would take it as a command.
    if (!EFI_ERROR(InjectKeystrokeCommand())) {
      InjectKeystrokeData();
    }
    if (UefiIndex >= 0) {
      BmBootLoadOption(&Options.Data()[UefiIndex]);
    }
    if (LegacyIndex >= 0) {
      BmBootLoadOption(&Options.Data()[LegacyIndex]);
    }
    return Result;
  }
  ClearScreen();
  switch (gState.AsfRecord->SpecialCommand) {
    case ASF_BOOT_PXE:
      AmtBootFirstNetworkOption();
      break;
    case ASF_BOOT_HARD_DRIVE:
    case ASF_BOOT_HARD_DRIVE_SAFE_MODE:
      AmtBootFirstHardDriveOption();
      break;
    case ASF_BOOT_CD_DVD:
      AmtBootFirstCdOption();
      break;
    default:
      return EFI_UNSUPPORTED;
  }
  return Result;
}

} // namespace Amt

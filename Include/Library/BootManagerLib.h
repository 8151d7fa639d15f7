// The platform's boot-manager library: load options in the platform's variable layout (the UEFI layout followed by
// an 8-byte trailer), the order variables and the platform's boot-order records, the boot policy of the setup
// settings, device-path matching and the expansion of short-form paths, and the descriptions of boot devices.
//
// One library serves the boot driver and the start-up menu. The menu calls the same functions with fewer
// arguments: the defaults below are what it gets (no attribute compare, the global-variable GUID, no reload of
// the settings, no matching handle).
#pragma once

#include <Cpp/Edk2Dxe.h>
#include <Cpp/Pool.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Guid/PlatformBootOrder.h>
#include <IndustryStandard/PeImage.h>
#include <Protocol/BlockIo.h>
#include <Protocol/UsbIo.h>
}

// --- Load options -------------------------------------------------------------------------------------------------

#pragma pack(1)
/// The last 8 bytes of every load-option variable this library writes.
struct LoadOptionTrailer {
  UINT32 TrailerAttributes;
  UINT32 Signature;
};
#pragma pack()
static_assert(sizeof(LoadOptionTrailer) == 8);

/// "ISZQ" in memory order.
constexpr UINT32 LoadOptionTrailerSignature = 0x515A5349;
/// The option number of a record that has no Boot#### or Driver#### variable yet.
constexpr UINTN LoadOptionNumberUnassigned = 0x10000;

/// The kinds of load option.
constexpr UINT32 LoadOptionTypeBoot   = 0;
constexpr UINT32 LoadOptionTypeDriver = 1;

/// Platform attributes kept in the trailer.
namespace TrailerBits {
/// Kept through device changes; a legacy option with it joins its group at boot.
constexpr UINT32 Keep = BIT0;
/// The description of a UEFI option is frozen; a legacy option stays out of groups and restores.
constexpr UINT32 Frozen = BIT1;
/// Rewritten by the refresh in place of another option.
constexpr UINT32 Rewritten = BIT2;
/// The device class; one of the two values below.
constexpr UINT32 DeviceClassMask      = 0x7F8;
constexpr UINT32 DeviceClassRemovable = 8;
constexpr UINT32 DeviceClassOther     = 16;
/// Legacy options with Keep and equal group keys boot one after the other.
constexpr UINT32 GroupKeyMask = 0x07FFF800;
/// The option may never boot.
constexpr UINT32 NeverBoot = BIT27;
} // namespace TrailerBits

/// A load option in memory. The record owns Description, FilePath and OptionalData (pool copies); ExitData belongs
/// to whoever asked for the boot. Arrays of records are contiguous.
struct BootManagerLoadOption {
  UINTN                     OptionNumber; ///< LoadOptionNumberUnassigned when there is no variable yet
  UINT32                    OptionType;   ///< LoadOptionTypeBoot or LoadOptionTypeDriver
  UINT32                    Attributes;   ///< the UEFI load-option attributes
  CHAR16                   *Description;
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  UINT8                    *OptionalData; ///< NULL when OptionalDataSize is 0
  UINT32                    OptionalDataSize;
  UINT32                    TrailerAttributes;
  UINT32                    Signature; ///< LoadOptionTrailerSignature in every record the library built
  BOOLEAN                   BootNext;  ///< listed because BootNext names it
  EFI_STATUS                Status;    ///< the result of the last boot attempt
  CHAR16                   *ExitData;
  UINTN                     ExitDataSize;
};
#if defined(MDE_CPU_X64)
static_assert(sizeof(BootManagerLoadOption) == 80);
#endif

EFI_STATUS EfiBootManagerInitializeLoadOption(BootManagerLoadOption *Option, UINTN OptionNumber, UINT32 OptionType,
                                              UINT32 Attributes, const CHAR16 *Description,
                                              const EFI_DEVICE_PATH_PROTOCOL *FilePath, const UINT8 *OptionalData,
                                              UINT32 OptionalDataSize, const LoadOptionTrailer *Trailer = nullptr);
/// Writes Boot#### or Driver#### of the record's number, trailer included.
EFI_STATUS EfiBootManagerLoadOptionToVariable(BootManagerLoadOption *Option);
/// Gives the record a free number when it has none, appends the number to its order and writes the variable; a
/// failed write takes the number out of the order again.
EFI_STATUS EfiBootManagerAddLoadOptionVariable(BootManagerLoadOption *Option);
/// Takes the number out of BootOrder (and the UEFI boot-order record) or DriverOrder; the variable stays.
EFI_STATUS EfiBootManagerDeleteLoadOptionVariable(UINTN OptionNumber, UINT32 OptionType);
/// Parses a Boot#### or Driver#### variable into a record.
EFI_STATUS EfiBootManagerVariableToLoadOption(const CHAR16 *VariableName, BootManagerLoadOption *Option,
                                              const EFI_GUID *VendorGuid = &gEfiGlobalVariableGuid);
EFI_STATUS GetBootOptionByNumber(UINT16 OptionNumber, BootManagerLoadOption *Option);
/// Every boot option: the one BootNext names first, then those of BootOrder. NULL with *Count 0 when there are none.
BootManagerLoadOption *EfiBootManagerGetLoadOptions(UINTN *Count);
EFI_STATUS             EfiBootManagerFreeLoadOption(BootManagerLoadOption *Option);
EFI_STATUS             EfiBootManagerFreeLoadOptions(BootManagerLoadOption *Options, UINTN Count);
/// The index of the first record equal to Key, or -1.
INTN EfiBootManagerFindLoadOption(const BootManagerLoadOption *Key, const BootManagerLoadOption *Options, UINTN Count,
                                  BOOLEAN CompareAttributes = FALSE);
/// The number of the Boot#### variable that holds this option, or LoadOptionNumberUnassigned.
UINTN      BmFindBootOptionNumber(const BootManagerLoadOption *Option);
EFI_STATUS BmGetFreeOptionNumber(const CHAR16 *OrderVariableName, UINT16 *Number);
EFI_STATUS BmAddOptionNumberToOrderVariable(const CHAR16 *OrderVariableName, UINT16 Number);
/// Takes a number out of an order variable; for BootOrder also out of the UEFI boot-order record.
EFI_STATUS BmDeleteOptionNumberFromOrders(const CHAR16 *OrderVariableName, UINT16 Number);
BOOLEAN    BmValidateLoadOptionVariable(const VOID *Buffer, UINTN Size);
UINTN      BmCharToUint(CHAR16 Digit);
/// A variable of any size in pool memory, or NULL (with the size GetVariable reported).
VOID      *BmGetVariableAndSize(const CHAR16 *Name, const EFI_GUID *Guid, UINTN *Size);
EFI_STATUS BmSetVariableAndReportStatusCodeOnError(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes,
                                                   UINTN DataSize, const VOID *Data);
BOOLEAN    CompareBuffers(const VOID *A, UINTN SizeA, const VOID *B, UINTN SizeB);

/// Frees a record's contents when it goes out of scope.
class LoadOptionGuard {
public:
  explicit LoadOptionGuard(BootManagerLoadOption &Option) : mOption(Option) {}
  LoadOptionGuard(const LoadOptionGuard &)            = delete;
  LoadOptionGuard &operator=(const LoadOptionGuard &) = delete;
  ~LoadOptionGuard() { EfiBootManagerFreeLoadOption(&mOption); }

private:
  BootManagerLoadOption &mOption;
};

/// The records of EfiBootManagerGetLoadOptions, freed with the list.
class LoadOptionList {
public:
  LoadOptionList() { mOptions = EfiBootManagerGetLoadOptions(&mCount); }
  LoadOptionList(const LoadOptionList &)            = delete;
  LoadOptionList &operator=(const LoadOptionList &) = delete;
  ~LoadOptionList() {
    if (mOptions != nullptr) {
      EfiBootManagerFreeLoadOptions(mOptions, mCount);
    }
  }
  BootManagerLoadOption *Data() const { return mOptions; }
  UINTN                  Count() const { return mCount; }
  BootManagerLoadOption *begin() const { return mOptions; }
  BootManagerLoadOption *end() const { return mOptions + mCount; }

private:
  BootManagerLoadOption *mOptions = nullptr;
  UINTN                  mCount   = 0;
};

// --- Boot settings and policy -------------------------------------------------------------------------------------

/// The names of the two boot-order records (setup variables).
#define PLATFORM_UEFI_BOOT_ORDER_NAME (u"QZ_UefiBootOrder"_s)
#define PLATFORM_LEGACY_BOOT_ORDER_NAME (u"QZ_LegacyBootOrder"_s)

#pragma pack(1)
/// QZ_BootOptions, as far as the boot manager reads it.
struct BootOptionsSetting {
  UINT8 NetworkBoot; ///< 1: network boot enabled
  UINT8 Reserved1;
  UINT8 FastBoot;
  UINT8 Reserved3;
  UINT8 CdRomBoot;      ///< nonzero: CD-ROM boot enabled
  UINT8 UsbStorageBoot; ///< nonzero: USB storage boot enabled
};
#pragma pack()
static_assert(sizeof(BootOptionsSetting) == 6);
static_assert(OFFSET_OF(BootOptionsSetting, CdRomBoot) == 4 && OFFSET_OF(BootOptionsSetting, UsbStorageBoot) == 5);

/// The module's copies of the two boot-order records and QZ_BootOptions; all set, or all NULL.
struct BootSettingsCache {
  PlatformBootOrderRecord *LegacyOrder;
  PlatformBootOrderRecord *UefiOrder;
  BootOptionsSetting      *BootOptions;
  BOOLEAN                  Loaded;
};
extern BootSettingsCache gBootSettings;

/// A boot-order record, read whole; empty when it is missing, short or holds more entries than it can.
Qz::PoolPtr<PlatformBootOrderRecord> ReadPlatformBootOrder(const CHAR16 *Name);
/// Takes the entry of Number out of a record; FALSE when the record holds no such entry.
BOOLEAN RemovePlatformBootOrderEntry(PlatformBootOrderRecord &Record, UINT16 Number);
/// Takes Number out of the named record and writes it back when it held the number.
EFI_STATUS DeleteFromPlatformBootOrder(const CHAR16 *Name, UINT16 Number);

/// Fills the settings cache (emptied first with Reload); TRUE when it holds all three settings.
BOOLEAN LoadBootOrderSettings(BOOLEAN Reload = FALSE);
/// Empties the settings cache.
VOID    FreeBootOrderSettings();
BOOLEAN IsBootOptionAllowed(const BootManagerLoadOption *Option);
BOOLEAN IsBootOptionDisabled(const BootManagerLoadOption *Option);
BOOLEAN IsUsbBootOption(const BootManagerLoadOption *Option);
BOOLEAN IsNetworkDevicePath(const BootManagerLoadOption *Option);
BOOLEAN IsNetworkBootEnabled();

/// The BBS table index that a legacy option carries in its optional data; FALSE when it has fewer than 2 bytes.
BOOLEAN LegacyOptionBbsIndex(const BootManagerLoadOption &Option, UINT16 &Index);

// --- Device paths -------------------------------------------------------------------------------------------------

namespace Bm {

/// One node of a device path, with its bytes.
struct PathNode {
  const EFI_DEVICE_PATH_PROTOCOL *Header;
  UINT16                          Length;

  UINT8        Type() const { return Header->Type; }
  UINT8        SubType() const { return Header->SubType; }
  bool         Is(UINT8 NodeType, UINT8 NodeSubType) const { return Type() == NodeType && SubType() == NodeSubType; }
  Qz::ByteSpan Bytes() const { return {Header, Length}; }
  template <class T>
  bool Read(UINTN Offset, T &Value) const {
    return Bytes().Read(Offset, Value);
  }
};

/// Walks the nodes of one device-path instance inside Size bytes, never past them: a node whose 4-byte header or
/// length leaves the bytes, or whose length is below 4, ends the walk and makes the path malformed. The walk stops
/// before an end node (end of instance or end of path).
class PathWalk {
public:
  PathWalk(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Size);
  /// A path that this firmware built or validated; its size is not known in advance.
  explicit PathWalk(const EFI_DEVICE_PATH_PROTOCOL *Path);

  class Iterator {
  public:
    Iterator() = default;
    Iterator(PathWalk *Walk) : mWalk(Walk) {}
    PathNode  operator*() const { return mWalk->mNode; }
    Iterator &operator++() {
      if (!mWalk->Advance()) {
        mWalk = nullptr;
      }
      return *this;
    }
    bool operator!=(const Iterator &Other) const { return mWalk != Other.mWalk; }

  private:
    PathWalk *mWalk = nullptr;
  };
  Iterator begin() { return mAtNode ? Iterator(this) : Iterator(); }
  Iterator end() { return {}; }

private:
  bool Load(UINTN Offset);
  bool Advance() { return Load(mOffset + mNode.Length); }

  const UINT8 *mBase;
  UINTN        mSize;
  UINTN        mOffset = 0;
  PathNode     mNode{};
  bool         mAtNode = false;
};

/// The size of a single-instance path held in Limit bytes, end node included; 0 when it is malformed or has no end
/// of path inside them.
UINTN ValidPathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Limit);
/// The size of a multi-instance path held in Limit bytes, final end node included; 0 when it is malformed.
UINTN ValidMultiPathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Limit);
/// The first node of a path, when it has one before its end.
BOOLEAN FirstNode(const EFI_DEVICE_PATH_PROTOCOL *Path, PathNode &Node);
/// The first node of the given kind.
BOOLEAN FindNode(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Type, UINT8 SubType, PathNode *Node = nullptr);
/// TRUE when the path begins with a BBS node (a legacy option).
BOOLEAN IsBbsPath(const EFI_DEVICE_PATH_PROTOCOL *Path);
/// TRUE when the path begins with a hard-drive node (a partition short form).
BOOLEAN IsHardDriveShortForm(const EFI_DEVICE_PATH_PROTOCOL *Path);
/// TRUE when Prefix, without its end node, is where Path begins (Path is long enough).
BOOLEAN IsPathPrefix(const EFI_DEVICE_PATH_PROTOCOL *Prefix, const EFI_DEVICE_PATH_PROTOCOL *Path);
/// TRUE when Path is at least Count bytes long and those bytes equal Reference's first Count bytes.
BOOLEAN SameLeadingBytes(const EFI_DEVICE_PATH_PROTOCOL *Reference, UINTN Count, const EFI_DEVICE_PATH_PROTOCOL *Path);
/// Reference's bytes (end node included) begin Path; a shorter Path is unequal.
BOOLEAN PathBeginsWithWhole(const EFI_DEVICE_PATH_PROTOCOL *Reference, const EFI_DEVICE_PATH_PROTOCOL *Path);
/// The path that remains after the first node.
const EFI_DEVICE_PATH_PROTOCOL *AfterFirstNode(const EFI_DEVICE_PATH_PROTOCOL *Path);

} // namespace Bm

EFI_STATUS EfiBootManagerConnectAll();
EFI_STATUS EfiBootManagerConnectDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                           EFI_HANDLE                     *MatchingHandle = nullptr);
EFI_STATUS BmConnectUsbShortFormDevicePath(const EFI_DEVICE_PATH_PROTOCOL *UsbShortFormNode);
/// Resolves a boot option's path to the image it names: *DevicePath becomes the full path used (or is freed and
/// set NULL) and the result is a pool buffer of *FileSize bytes, or NULL.
VOID                     *BmGetLoadOptionBuffer(EFI_DEVICE_PATH_PROTOCOL **DevicePath, UINTN *FileSize);
VOID                      BmExpandPartitionDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath);
EFI_DEVICE_PATH_PROTOCOL *BmExpandHardDriveShortForm(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
EFI_HANDLE               *BmFindUsbDevice(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN ParentSize, UINTN *Count);
BOOLEAN                   BmMatchUsbClass(EFI_USB_IO_PROTOCOL *UsbIo, const USB_CLASS_DEVICE_PATH *Node);
BOOLEAN                   BmMatchUsbWwid(EFI_USB_IO_PROTOCOL *UsbIo, const USB_WWID_DEVICE_PATH *Node);
VOID                      BmAdjustFvFilePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath);
EFI_HANDLE                BmExpandMediaDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
/// Reads and checks the headers of the default boot file on a file system.
EFI_STATUS BmGetBootImageHeader(EFI_HANDLE FileSystemHandle, EFI_IMAGE_DOS_HEADER *DosHeader,
                                EFI_IMAGE_NT_HEADERS64 *PeHeader);
BOOLEAN BmMatchPartitionDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *BlockIoPath, const HARDDRIVE_DEVICE_PATH *Node);
/// A new multi-instance path without the instances that match Single; NULL when none is left.
EFI_DEVICE_PATH_PROTOCOL *BmDeleteMatchingInstance(const EFI_DEVICE_PATH_PROTOCOL *MultiInstancePath,
                                                   const EFI_DEVICE_PATH_PROTOCOL *Single);
BOOLEAN BmMatchDevicePaths(const EFI_DEVICE_PATH_PROTOCOL *MultiInstancePath, const EFI_DEVICE_PATH_PROTOCOL *Single);
BOOLEAN BmMatchDevicePathByPciNodes(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B);
BOOLEAN BmMatchDevicePathOrdered(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B);
BOOLEAN BmDevicePathEqual(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B);
EFI_HANDLE BmGetBlockIoHandle(const BootManagerLoadOption *Option);
BOOLEAN    IsUsbDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path);
BOOLEAN    FindSataNode(const EFI_DEVICE_PATH_PROTOCOL *Path, SATA_DEVICE_PATH **Node = nullptr);
BOOLEAN    FindNvmeNode(const EFI_DEVICE_PATH_PROTOCOL *Path, NVME_NAMESPACE_DEVICE_PATH **Node = nullptr);
EFI_STATUS AllocateSectorBuffer(VOID **Buffer);

// --- Boot-option refresh and the legacy layer ----------------------------------------------------------------------

/// The legacy layer of the module, when it has one: the refresh calls the first at its end, the boot routine hands
/// options with a BBS path to the second.
typedef EFI_STATUS (*BmLegacyRefreshHook)();
typedef EFI_STATUS (*BmLegacyBootHook)(BootManagerLoadOption *Option);
extern BmLegacyRefreshHook gBmLegacyRefreshHook;
extern BmLegacyBootHook    gBmLegacyBootHook;

/// Brings Boot#### and BootOrder in step with the devices present; only while fast boot is overridden.
EFI_STATUS             EfiBootManagerRefreshAllBootOption();
BootManagerLoadOption *BmEnumerateBootOptions(UINTN *Count);
VOID                   BmRestoreBootOptionsFromCopies(const BootManagerLoadOption *Enumerated, UINTN Count);
BOOLEAN BmTakeEnumeratedMatch(const BootManagerLoadOption *Option, BootManagerLoadOption *Enumerated, UINTN *Count);
/// "Boot%08x"(CopyNumber) under the setup GUID = the bytes of "Boot%04x"(SourceNumber).
EFI_STATUS BmSaveBootOptionCopy(UINTN SourceNumber, UINTN CopyNumber);
/// Writes Boot#### of Number from its "Boot%08x" copy and deletes the copy when that worked.
EFI_STATUS BmRestoreBootOptionFromCopy(UINTN Number);
VOID       BmRemoveLoadOptionFromArray(BootManagerLoadOption *Options, UINTN Count, UINTN Index);
BOOLEAN    BmIsBlockIoDevicePresent(const BootManagerLoadOption *Option);
BOOLEAN    BmIsFileSystemDevicePresent(const BootManagerLoadOption *Option);
BOOLEAN    BmIsLoadFileDevicePresent(const BootManagerLoadOption *Option);
BOOLEAN    IsBootOptionExcludedByPlatform(const BootManagerLoadOption *Option);

// --- Descriptions -------------------------------------------------------------------------------------------------

typedef CHAR16 *(*BmDescriptionHandler)(EFI_HANDLE Handle);
/// The description functions in the order they are asked; the first answer names the device.
extern const BmDescriptionHandler BmDescriptionHandlers[5];
/// The first description a handler gives for the device, or NULL.
CHAR16 *BmGetBootDescription(EFI_HANDLE Handle);

CHAR16    *BmGetUsbDescription(EFI_HANDLE Handle);
CHAR16    *BmGetDescriptionFromDiskInfo(EFI_HANDLE Handle);
CHAR16    *BmGetNvmeDescription(EFI_HANDLE Handle);
CHAR16    *BmGetDescriptionFromProtocol(EFI_HANDLE Handle);
CHAR16    *BmGetMiscDescription(EFI_HANDLE Handle);
VOID       BmEliminateExtraSpaces(CHAR16 *String);
CHAR16    *GetControllerDriverName(EFI_HANDLE NvmeHandle);
CHAR16    *BmGetLoadFileControllerName(EFI_HANDLE Handle);
EFI_STATUS IsNvmeDiskInfo(EFI_HANDLE Handle, EFI_DEVICE_PATH_PROTOCOL **DevicePath);
/// The description of an NVMe controller name "serial-model-...": the model, a dash, the serial; NULL without a dash.
CHAR16 *BmNvmeDescriptionFromName(const CHAR16 *Name);

// --- Booting ------------------------------------------------------------------------------------------------------

/// Boots one option under the platform policy: the result is left in Option->Status (EFI_INVALID_PARAMETER without
/// a path, EFI_UNSUPPORTED when the policy refuses it or a legacy option has no legacy layer, EFI_NOT_FOUND without
/// a loadable image, else the LoadImage or StartImage status). An option that no Boot#### holds is first written to
/// the lowest free number, which BootCurrent then names; BootOrder is left alone.
VOID EfiBootManagerBoot(BootManagerLoadOption *Option);
/// Boots an option between two cleared screens; a network option first calls the network boot hook. The boot's
/// result is Option->Status; the result here is that of the last ClearScreen.
EFI_STATUS BmBootLoadOption(BootManagerLoadOption *Option);
/// Tells the user that the image just refused did not authenticate, when secure boot is on.
VOID ShowSecureBootViolationMessage();
/// Brings the memory-type information variable in step with what this boot used; may reset the machine.
VOID BmSetMemoryTypeInformationVariable();

/// Encrypted-volume detection on the fixed disk an option boots from.
BOOLEAN IsBitLockerBootTarget(const BootManagerLoadOption *Option);
BOOLEAN ScanMbrForBitLocker(EFI_BLOCK_IO_PROTOCOL *BlockIo);
/// Sector holds 512 bytes.
BOOLEAN IsBitLockerBootSector(const UINT8 *Sector);

/// Tells UiSessionNotifyProtocol, when there is one, that this module begins or ends its own screens.
VOID NotifyUiBegin();
VOID NotifyUiEnd();

// --- Console variables and hot keys -------------------------------------------------------------------------------

/// The console variables, in the order of EfiBootManagerUpdateConsoleVariable's type argument.
enum class ConsoleType : UINTN { ConIn, ConOut, ErrOut, ConInDev, ConOutDev, ErrOutDev, Count };

/// Adds Customized to the console variable of Type (when it is not there yet) and removes Exclusive from it.
EFI_STATUS EfiBootManagerUpdateConsoleVariable(ConsoleType Type, const EFI_DEVICE_PATH_PROTOCOL *Customized,
                                               const EFI_DEVICE_PATH_PROTOCOL *Exclusive);

/// Edits *Path (of *Size bytes) in place or replaces it with a new pool path.
typedef VOID (*ConInModifier)(EFI_DEVICE_PATH_PROTOCOL **Path, UINTN *Size);
/// With a Modifier: keeps a copy of ConIn ("ConInBackup", with "ConInModify" as the marker, under VendorGuid) and
/// writes ConIn as the Modifier leaves it. Without one: puts ConIn back from the copy and drops copy and marker.
EFI_STATUS UpdateConInWithBackup(const EFI_GUID *VendorGuid, ConInModifier Modifier);

/// Clears the hot-key record in CMOS (scan code, shift state, character).
VOID ClearHotkeyCmos();
/// The library's hot-key service: nothing in this firmware registers a hot key, so the list stays empty.
EFI_STATUS EFIAPI EfiBootManagerStopHotkeyService(EFI_EVENT Event, VOID *Context);
EFI_STATUS EFIAPI BmHotkeyCallback(EFI_KEY_DATA *KeyData);

// --- Legacy (BBS) options -----------------------------------------------------------------------------------------

/// The legacy layer's two hooks; a module with a legacy BIOS sets gBmLegacyRefreshHook and gBmLegacyBootHook to them.
/// The refresh turns the legacy BIOS's BBS table into Boot#### options and keeps them and BootOrder in step with it.
EFI_STATUS LegacyBmRefreshAllBootOption();
/// Gives the BBS table its boot priorities for Option and hands it to the legacy BIOS; also sets Option->Status.
EFI_STATUS LegacyBmBoot(BootManagerLoadOption *Option);
/// Whether the legacy boot-order record leaves the option of a BBS index enabled (TRUE without a record or entry).
BOOLEAN IsLegacyOptionEnabled(UINT16 BbsIndex);
/// Deletes Boot#### of OptionNumber and takes the number out of *BootOrder (a copy the caller writes) and the legacy
/// boot-order record.
EFI_STATUS LegacyBmDeleteBootOption(UINT16 OptionNumber, UINT16 *BootOrder, UINTN *BootOrderSize);

// The legacy layer's own functions: the BBS table of the legacy BIOS, the options built from its entries, the
// devices behind them and the boot priorities.
#pragma once

#include "BootManagerInternal.h"

extern "C" {
#include <Protocol/LegacyBios.h>
#include <Protocol/PciIo.h>
}

static_assert(sizeof(BBS_TABLE) == 69);
static_assert(OFFSET_OF(BBS_TABLE, DeviceType) == 20 && OFFSET_OF(BBS_TABLE, StatusFlags) == 22);
static_assert(OFFSET_OF(BBS_TABLE, DescStringOffset) == 28 && OFFSET_OF(BBS_TABLE, IBV1) == 61);
static_assert(OFFSET_OF(BBS_TABLE, IBV2) == 65);

namespace Bm {

/// BootPriority values with a meaning of their own.
namespace BbsPriority {
constexpr UINT16 DoNotBoot     = 0xFFFC;
constexpr UINT16 Unprioritized = 0xFFFE;
constexpr UINT16 Ignore        = 0xFFFF;
} // namespace BbsPriority

/// The BBS index ranges of the platform's legacy BIOS.
namespace BbsIndex {
constexpr UINT16 FirstOnboardDisk = 1, LastOnboardDisk = 8;
constexpr UINT16 LastPortLookup = 16;
constexpr UINT16 FirstUsb = 17, FirstUsbStorage = 18, UsbOptical = 18, LastUsb = 20;
constexpr UINT16 FirstAddIn = 21, LastAddIn = 28;
} // namespace BbsIndex

/// BBS device types the layer tells apart.
namespace BbsType {
constexpr UINT16 HardDisk = 2, CdRom = 3, Network = 6;
} // namespace BbsType

/// IBV1 bit of a SATA entry; the rest of IBV1 is the HBA port.
constexpr UINT32 BbsSataEntry = BIT4;

/// An entry may be given a priority: not "do not boot" and not "ignore".
inline BOOLEAN IsAssignable(const BBS_TABLE &Entry) {
  return Entry.BootPriority < BbsPriority::DoNotBoot || Entry.BootPriority == BbsPriority::Unprioritized;
}

inline UINT16 StatusFlagsOf(const BBS_TABLE &Entry) {
  UINT16 Flags;
  CopyMem(&Flags, &Entry.StatusFlags, sizeof Flags);
  return Flags;
}

/// The BBS table, as GetBbsInfo gives it; empty when it fails.
struct BbsTableView {
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios = nullptr;
  BBS_TABLE                *Entries    = nullptr;
  UINT16                    Count      = 0;
  EFI_STATUS                Status     = EFI_NOT_FOUND; ///< of the lookup or of GetBbsInfo
};
BbsTableView ReadBbsTable();

/// The DeviceType of a legacy option's BBS node; FALSE when the path has no BBS node long enough to hold one.
BOOLEAN BbsNodeDeviceType(const BootManagerLoadOption &Option, UINT16 &DeviceType);

/// Forgets the copy of the legacy boot-order record that the enable test keeps.
VOID ForgetLegacyOrderCopy();

} // namespace Bm

VOID       LegacyBmBuildDescription(const BBS_TABLE *Entry, UINTN BufferSize, CHAR16 *Buffer);
EFI_STATUS LegacyBmCreateBootOption(BootManagerLoadOption *Option, const BBS_TABLE *Entry, UINT16 BbsIndex);
EFI_STATUS LegacyBmFixBootOrder(const BootManagerLoadOption *Items, UINTN ItemCount);
VOID       LegacyBmUpdateBbsOptions(const BootManagerLoadOption *Items, UINTN ItemCount);
VOID       LegacyBmReconcileBootOrder(const BootManagerLoadOption *Items, UINTN ItemCount);
/// Mode 1: the same option; mode 0: the same device moved to another BBS index.
constexpr UINTN LegacyMatchMoved = 0, LegacyMatchExact = 1;
BOOLEAN         LegacyBmMatchOption(const BootManagerLoadOption *Option, const BootManagerLoadOption *Item, UINTN Mode);
EFI_STATUS      LegacyBmSetBbsPriorities(const BootManagerLoadOption *Option);
EFI_STATUS      LegacyBmRemoveFromArray(BootManagerLoadOption *List, UINTN *Count, UINTN Index);
BOOLEAN         IsBootableCdBbs(const BBS_TABLE *Entry, BOOLEAN Usb);
EFI_BLOCK_IO_PROTOCOL    *LegacyBmFindBlockIoForBbs(const BBS_TABLE *Entry, BOOLEAN Usb);
BOOLEAN                   IsElToritoBootRecord(EFI_BLOCK_IO_PROTOCOL *BlockIo, UINT32 *CatalogLba);
EFI_DEVICE_PATH_PROTOCOL *FindSataDiskByPciPort(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Port,
                                                UINT32 Multiplier);
EFI_DEVICE_PATH_PROTOCOL *FindNvmeDiskByPciNamespace(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 NamespaceId);
EFI_DEVICE_PATH_PROTOCOL *FindPciHandleByBdf(UINT32 Bus, UINT32 Device, UINT32 Function);
BOOLEAN                   IsSamePciLocation(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_PCI_IO_PROTOCOL *PciIo);

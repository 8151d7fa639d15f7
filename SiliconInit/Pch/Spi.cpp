// The SPI PPI: flash read, write and erase, SFDP, JEDEC id, status, regions and soft straps, all through the
// controller's hardware sequencing. SMIs are masked and the BIOS write enable is held only for the length of a
// cycle; both are put back whatever the result.
#include "Spi.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

namespace {

PchSpiPrivate *PrivateOf(SpiPpi *This) {
  return reinterpret_cast<PchSpiPrivate *>(reinterpret_cast<UINT8 *>(This) - offsetof(PchSpiPrivate, Interface));
}

UINT32 SpiBar() {
  return PciExpressRead32(PchSpi.At(PciBar0Register)) & ~0xFFFU;
}

UINT32 ReadDescriptor(UINT32 Bar, UINT32 Section, UINT32 Index) {
  MmioWrite32(Bar + SpiMmio::DescriptorControl,
              static_cast<UINT32>(SpiMmio::DescriptorSection.Of(Section) | SpiMmio::DescriptorIndex.Of(Index)));
  return MmioRead32(Bar + SpiMmio::DescriptorData);
}

constexpr UINT32 PmTimerWaitTicks  = 36;
constexpr UINT32 CycleWaitAttempts = 600000;
/// Reads of the PM timer for one wait at most, so that a timer that stands still cannot hold the boot.
constexpr UINT32 PmTimerReadLimit = 0x10000;

VOID WaitPmTimerTicks(UINT16 AcpiBase, UINT32 Ticks) {
  UINT16 Port  = AcpiBase + AcpiIo::PmTimer;
  UINT32 Start = IoRead32(Port) & 0xFFFFFF;
  for (UINT32 Read = 0; Read < PmTimerReadLimit; Read++) {
    UINT32 Now = IoRead32(Port) & 0xFFFFFF;
    if (((Now - Start) & 0xFFFFFF) >= Ticks) {
      return;
    }
  }
}

SpiCycleCode CodeOf(SpiCycle Cycle) {
  switch (Cycle) {
    case SpiCycle::Read:
      return SpiCycleCode::Read;
    case SpiCycle::Write:
      return SpiCycleCode::Write;
    case SpiCycle::ReadSfdp:
      return SpiCycleCode::ReadSfdp;
    case SpiCycle::ReadJedecId:
      return SpiCycleCode::ReadJedecId;
    case SpiCycle::WriteStatus:
      return SpiCycleCode::WriteStatus;
    case SpiCycle::ReadStatus:
      return SpiCycleCode::ReadStatus;
    default:
      return SpiCycleCode::Erase4Kb;
  }
}

/// The bytes that one data cycle moves: up to the next 256-byte page, at most the data window, a multiple of 8
/// from 8 on.
UINT32 DataCycleLength(UINT32 FlashAddress, UINT32 Remaining) {
  UINT32 ToPage = 0x100 - (FlashAddress & 0xFF);
  UINT32 Length = MIN(MIN(Remaining, SpiMmio::DataSize), ToPage);
  return Length >= 8 ? Length & ~7U : Length;
}

EFI_STATUS EFIAPI GetRegionAddress(SpiPpi *This, SpiRegion Region, UINT32 *BaseAddress, UINT32 *RegionSize) {
  if (static_cast<UINT32>(Region) > static_cast<UINT32>(SpiRegion::All) || BaseAddress == nullptr ||
      RegionSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Region == SpiRegion::All) {
    *BaseAddress = 0;
    *RegionSize  = PrivateOf(This)->TotalFlashSize;
    return EFI_SUCCESS;
  }
  UINT32 Value = MmioRead32(SpiBar() + SpiMmio::Region + 4 * static_cast<UINT32>(Region));
  UINT32 Base  = SpiMmio::RegionBase.Get(Value);
  UINT32 Limit = SpiMmio::RegionLimit.Get(Value);
  if (Value == SpiRegionNotPresent || Base > Limit) {
    return EFI_DEVICE_ERROR;
  }
  *BaseAddress = Base << 12;
  *RegionSize  = (Limit << 12) - (Base << 12) + 0x1000;
  return EFI_SUCCESS;
}

/// Runs one hardware cycle that is set up apart from its data.
bool RunCycle(SpiPpi *This, UINT32 Bar, SpiCycleCode Code, UINT32 FlashAddress, UINT32 Length) {
  MmioWrite32(Bar + SpiMmio::FlashAddress, static_cast<UINT32>(SpiMmio::FlashAddressBits.Of(FlashAddress)));
  UINT16 Control = MmioRead16(Bar + SpiMmio::Control);
  Control        = SpiMmio::ByteCount.Set(Control, (Length - 1) & 0x3F);
  Control        = SpiMmio::CycleType.Set(Control, static_cast<UINT8>(Code));
  Control        = static_cast<UINT16>(Control | SpiMmio::Go.Mask());
  MmioWrite16(Bar + SpiMmio::Control, Control);
  return SpiWaitCycleDone(This, Bar, TRUE);
}

} // namespace

BOOLEAN SpiWaitCycleDone(SpiPpi *This, UINT32 Bar, BOOLEAN CheckError) {
  UINT16 AcpiBase = PrivateOf(This)->AcpiBase;
  UINT32 Attempt  = 0;
  while (SpiMmio::CycleInProgress.IsSet(MmioRead8(Bar + SpiMmio::Status))) {
    if (++Attempt > CycleWaitAttempts) {
      return FALSE;
    }
    WaitPmTimerTicks(AcpiBase, PmTimerWaitTicks);
  }
  UINT8 Status = MmioRead8(Bar + SpiMmio::Status);
  MmioWrite8(Bar + SpiMmio::Status, static_cast<UINT8>(SpiMmio::CycleDone.Mask() | SpiMmio::CycleError.Mask()));
  return !(CheckError && SpiMmio::CycleError.IsSet(Status));
}

EFI_STATUS SpiHwSequencingCycle(SpiPpi *This, SpiRegion Region, SpiCycle Cycle, UINT32 Address, UINT32 ByteCount,
                                UINT8 *Buffer) {
  PchSpiPrivate *Private = PrivateOf(This);
  // The ACPI base may have moved since the record was made.
  UINT16 AcpiBase = 0;
  if (!EFI_ERROR(PchAcpiBaseGet(&AcpiBase))) {
    Private->AcpiBase = AcpiBase;
  }
  UINT16 SmiPort   = Private->AcpiBase + AcpiIo::SmiEnable;
  UINT32 SmiEnable = IoRead32(SmiPort);
  IoWrite32(SmiPort, SmiEnable & ~static_cast<UINT32>(AcpiIo::GlobalSmiEnable.Mask()));
  Qz::ScopeGuard RestoreSmi([&] { IoWrite32(SmiPort, SmiEnable); });

  bool  Writes      = Cycle == SpiCycle::Write || Cycle == SpiCycle::Erase;
  UINT8 BiosControl = PciExpressRead8(PchSpi.At(SpiBiosControl::Offset));
  if (Writes) {
    if (SpiBiosControl::WriteProtect.IsSet(BiosControl)) {
      return EFI_ACCESS_DENIED;
    }
    UINT8 Enabled =
        static_cast<UINT8>(SpiBiosControl::WriteMode.Set(BiosControl, 1) | SpiBiosControl::WriteEnable.Mask());
    PciExpressWrite8(PchSpi.At(SpiBiosControl::Offset), Enabled);
  }
  Qz::ScopeGuard RestoreBiosControl([&] {
    if (Writes) {
      PciExpressWrite8(PchSpi.At(SpiBiosControl::Offset), BiosControl);
    }
  });

  UINT32 Bar = SpiBar();
  if (!SpiWaitCycleDone(This, Bar, FALSE)) {
    return EFI_DEVICE_ERROR;
  }
  UINT32     RegionBase = 0;
  UINT32     RegionSize = 0;
  EFI_STATUS Status     = GetRegionAddress(This, Region, &RegionBase, &RegionSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Address > RegionSize || ByteCount > RegionSize - Address) {
    return EFI_INVALID_PARAMETER;
  }
  bool Data = Cycle == SpiCycle::Read || Cycle == SpiCycle::Write || Cycle == SpiCycle::ReadSfdp;
  if (Cycle == SpiCycle::Erase && ((ByteCount | Address) & (SIZE_4KB - 1)) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Data && Cycle != SpiCycle::Erase && ByteCount > SpiMmio::DataSize) {
    return EFI_INVALID_PARAMETER;
  }
  if (Cycle != SpiCycle::Erase && Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  UINT32 Flash     = RegionBase + Address;
  UINT32 Remaining = ByteCount;
  UINT32 Done      = 0;
  while (Remaining != 0) {
    SpiCycleCode Code   = CodeOf(Cycle);
    UINT32       Length = Remaining;
    if (Data) {
      Length = DataCycleLength(Flash, Remaining);
    } else if (Cycle == SpiCycle::Erase) {
      UINT32 Component = Flash < Private->Component0Size ? 0 : 1;
      bool   Large     = Remaining % SIZE_64KB == 0 && Flash % SIZE_64KB == 0 &&
                   SpiMmio::Erase64KbSupported.IsSet(Private->ComponentCapabilities[Component]);
      Code   = Large ? SpiCycleCode::Erase64Kb : SpiCycleCode::Erase4Kb;
      Length = Large ? SIZE_64KB : SIZE_4KB;
    }
    if (Cycle == SpiCycle::Write || Cycle == SpiCycle::WriteStatus) {
      for (UINT32 Index = 0; Index < Length; Index++) {
        MmioWrite8(Bar + SpiMmio::Data + Index, Buffer[Done + Index]);
      }
    }
    if (!RunCycle(This, Bar, Code, Flash, Length)) {
      return EFI_DEVICE_ERROR;
    }
    if (Cycle == SpiCycle::Read || Cycle == SpiCycle::ReadSfdp || Cycle == SpiCycle::ReadJedecId ||
        Cycle == SpiCycle::ReadStatus) {
      for (UINT32 Index = 0; Index < Length; Index++) {
        Buffer[Done + Index] = MmioRead8(Bar + SpiMmio::Data + Index);
      }
    }
    Flash += Length;
    Done += Length;
    Remaining -= Length;
  }
  return EFI_SUCCESS;
}

namespace {

EFI_STATUS EFIAPI FlashRead(SpiPpi *This, SpiRegion Region, UINT32 Address, UINT32 ByteCount, UINT8 *Buffer) {
  return SpiHwSequencingCycle(This, Region, SpiCycle::Read, Address, ByteCount, Buffer);
}

EFI_STATUS EFIAPI FlashWrite(SpiPpi *This, SpiRegion Region, UINT32 Address, UINT32 ByteCount, UINT8 *Buffer) {
  return SpiHwSequencingCycle(This, Region, SpiCycle::Write, Address, ByteCount, Buffer);
}

EFI_STATUS EFIAPI FlashErase(SpiPpi *This, SpiRegion Region, UINT32 Address, UINT32 ByteCount) {
  return SpiHwSequencingCycle(This, Region, SpiCycle::Erase, Address, ByteCount, nullptr);
}

/// The flash address of a component's first byte; false when the flash has no such component.
bool ComponentStart(SpiPpi *This, SpiComponent Component, UINT32 *Start) {
  PchSpiPrivate *Private = PrivateOf(This);
  if (static_cast<UINT32>(Component) > Private->ComponentCountField) {
    return false;
  }
  *Start = Component == SpiComponent::Second ? Private->Component0Size : 0;
  return true;
}

EFI_STATUS EFIAPI FlashReadSfdp(SpiPpi *This, SpiComponent Component, UINT32 Address, UINT32 ByteCount, UINT8 *Buffer) {
  UINT32 Start = 0;
  if (!ComponentStart(This, Component, &Start)) {
    return EFI_INVALID_PARAMETER;
  }
  return SpiHwSequencingCycle(This, SpiRegion::All, SpiCycle::ReadSfdp, Start + Address, ByteCount, Buffer);
}

EFI_STATUS EFIAPI FlashReadJedecId(SpiPpi *This, SpiComponent Component, UINT32 ByteCount, UINT8 *Buffer) {
  UINT32 Start = 0;
  if (!ComponentStart(This, Component, &Start)) {
    return EFI_INVALID_PARAMETER;
  }
  return SpiHwSequencingCycle(This, SpiRegion::All, SpiCycle::ReadJedecId, Start, ByteCount, Buffer);
}

EFI_STATUS EFIAPI FlashWriteStatus(SpiPpi *This, UINT32 ByteCount, UINT8 *Buffer) {
  if (SpiMmio::LockDown.IsSet(MmioRead16(SpiBar() + SpiMmio::Status))) {
    return EFI_ACCESS_DENIED;
  }
  return SpiHwSequencingCycle(This, SpiRegion::All, SpiCycle::WriteStatus, 0, ByteCount, Buffer);
}

EFI_STATUS EFIAPI FlashReadStatus(SpiPpi *This, UINT32 ByteCount, UINT8 *Buffer) {
  return SpiHwSequencingCycle(This, SpiRegion::All, SpiCycle::ReadStatus, 0, ByteCount, Buffer);
}

EFI_STATUS ReadSoftStrap(SpiPpi *This, UINT16 Base, UINT16 Size, UINT32 Offset, UINT32 ByteCount, VOID *Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ByteCount == 0) {
    // A count of 0 asks for the size of the straps.
    CopyMem(Buffer, &Size, sizeof Size);
    return EFI_SUCCESS;
  }
  if (Offset > Size || ByteCount > Size - Offset) {
    return EFI_INVALID_PARAMETER;
  }
  return SpiHwSequencingCycle(This, SpiRegion::Descriptor, SpiCycle::Read, Base + Offset, ByteCount,
                              static_cast<UINT8 *>(Buffer));
}

EFI_STATUS EFIAPI ReadPchSoftStrap(SpiPpi *This, UINT32 Offset, UINT32 ByteCount, VOID *Buffer) {
  PchSpiPrivate *Private = PrivateOf(This);
  return ReadSoftStrap(This, Private->PchStrapBase, Private->PchStrapSize, Offset, ByteCount, Buffer);
}

EFI_STATUS EFIAPI ReadCpuSoftStrap(SpiPpi *This, UINT32 Offset, UINT32 ByteCount, VOID *Buffer) {
  PchSpiPrivate *Private = PrivateOf(This);
  return ReadSoftStrap(This, Private->CpuStrapBase, Private->CpuStrapSize, Offset, ByteCount, Buffer);
}

} // namespace

VOID SpiInstanceInit(PchSpiPrivate *Private) {
  ZeroMem(Private, sizeof *Private);
  Private->Signature = PchSpiPrivateSignature;
  Private->Interface = {SpiPpiRevision,   FlashRead,        FlashWrite,       FlashErase,
                        FlashReadSfdp,    FlashReadJedecId, FlashWriteStatus, FlashReadStatus,
                        GetRegionAddress, ReadPchSoftStrap, ReadCpuSoftStrap};
  PchAcpiBaseGet(&Private->AcpiBase);
  Private->PciConfigSpace = PchSpi.Mmio(0);

  UINT32 Bar                        = SpiBar();
  Private->ReadPermission           = MmioRead8(Bar + SpiMmio::RegionAccess);
  Private->WritePermission          = MmioRead8(Bar + SpiMmio::RegionAccess + 1);
  Private->ComponentCapabilities[0] = MmioRead32(Bar + SpiMmio::Capabilities);
  Private->ComponentCapabilities[1] = MmioRead32(Bar + SpiMmio::Capabilities + 4);
  Private->ComponentCountField      = static_cast<UINT8>(Field{9, 8}.Get(ReadDescriptor(Bar, 0, 1)));
  UINT32 Densities                  = ReadDescriptor(Bar, 1, 0);
  Private->Component0Size           = 0x80000U << Field{3, 0}.Get(Densities);
  Private->TotalFlashSize           = Private->Component0Size;
  if (Private->ComponentCountField == 1) {
    Private->TotalFlashSize += 0x80000U << Field{7, 4}.Get(Densities);
  }
  UINT32 PchStraps      = ReadDescriptor(Bar, 0, 2);
  Private->PchStrapBase = static_cast<UINT16>(Field{23, 16}.Get(PchStraps) * 16);
  Private->PchStrapSize = static_cast<UINT16>(Field{31, 24}.Get(PchStraps) * 4);
  UINT32 CpuStraps      = ReadDescriptor(Bar, 0, 3);
  Private->CpuStrapBase = static_cast<UINT16>(Field{7, 0}.Get(CpuStraps) * 16);
  Private->CpuStrapSize = static_cast<UINT16>(Field{15, 8}.Get(CpuStraps) * 4);
}

EFI_STATUS SpiInstallPpi() {
  auto *Private = static_cast<PchSpiPrivate *>(AllocatePool(sizeof(PchSpiPrivate)));
  if (Private == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SpiInstanceInit(Private);
  Private->Descriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gSpiPpiGuid,
                         &Private->Interface};
  return PeiServicesInstallPpi(&Private->Descriptor);
}

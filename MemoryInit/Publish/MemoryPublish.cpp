// From the memory map to what the PEI core and later phases consume: resource HOBs, PEI memory, the capsule, the
// SMRAM reservation and the ACPI variable.
#include "../Include/MemoryPublish.h"
#include "../Include/McAccess.h"
#include "../Include/Registers/HostBridge.h"
#include <Guid/SaHobs.h>

extern "C" {
#include <Guid/SmramMemoryReserve.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HobLib.h>
#include <Library/IoLib.h>
#include <Library/PeiServicesLib.h>
#include <Library/ReportStatusCodeLib.h>
#include <Ppi/Capsule.h>
}

namespace {

constexpr EFI_GUID SmramHobGuid       = {0x6DADF1D1, 0xD4CC, 0x4910, {0xBB, 0x6E, 0x82, 0xB1, 0xFD, 0x80, 0xFF, 0x3D}};
constexpr EFI_GUID AcpiVariableGuid   = {0xAF9FFD67, 0xEC10, 0x488A, {0x9D, 0xFC, 0x6C, 0xBF, 0x5E, 0xE2, 0x2C, 0x2E}};
constexpr EFI_GUID MemoryTypeInfoGuid = {0x4C19049F, 0x4137, 0x4DD3, {0x9C, 0x10, 0x8B, 0x97, 0xA8, 0x3F, 0xFD, 0xFA}};
constexpr EFI_GUID CapsulePpiGuid     = {0x3ACF33EE, 0xD892, 0x40F4, {0xA2, 0xFC, 0x38, 0x54, 0xD2, 0xE1, 0x32, 0x3D}};
constexpr EFI_GUID SaDataHobGuid      = {0x762FA2E6, 0xEA3B, 0x41C8, {0x8C, 0x52, 0x63, 0x76, 0x6D, 0x70, 0x39, 0xE0}};

constexpr UINT64                      Mb = 1ULL << 20, FourGb = 1ULL << 32;
constexpr UINT64                      LegacyWindow = 0xA0000, LegacyWindowHigh = 0xFEDA0000, OneMb = 0x100000;
constexpr EFI_RESOURCE_ATTRIBUTE_TYPE SystemAttributes =
    EFI_RESOURCE_ATTRIBUTE_PRESENT | EFI_RESOURCE_ATTRIBUTE_INITIALIZED | EFI_RESOURCE_ATTRIBUTE_UNCACHEABLE |
    EFI_RESOURCE_ATTRIBUTE_WRITE_COMBINEABLE | EFI_RESOURCE_ATTRIBUTE_WRITE_THROUGH_CACHEABLE |
    EFI_RESOURCE_ATTRIBUTE_WRITE_BACK_CACHEABLE;
static_assert(SystemAttributes == 0x3C03);
constexpr UINT32 SmramClosedCacheable = EFI_SMRAM_CLOSED | EFI_CACHEABLE, SmramClosed = EFI_SMRAM_CLOSED;
static_assert(SmramClosedCacheable == 0x0A);
constexpr UINT32 PatternValue  = 0x5A5A5A5A;
constexpr UINT32 MemoryTypeEnd = 15; // no type from this one on is counted; the list ends with 16 in this EDK II

struct MemoryTypeInformation {
  UINT32 Type;
  UINT32 NumberOfPages;
};

/// Appends an entry; the map has room for all nine kinds, so no append can fail.
struct MapBuilder {
  MrcMemoryMapEntry *Entries;
  UINT32             Count = 0;
  VOID               Add(UINT64 Start, UINT64 Length, MrcMemoryMapType Type, UINT64 CpuStart) {
                  MrcMemoryMapEntry Entry{};
                  Entry.PhysicalStart = Start;
                  Entry.CpuStart      = CpuStart;
                  Entry.Length        = Length;
                  Entry.Type          = Type;
                  Entries[Count++]    = Entry;
  }
  VOID Add(UINT64 Start, UINT64 Length, MrcMemoryMapType Type) { Add(Start, Length, Type, Start); }
};

/// Where the system agent's reserved ranges now lie: allocated downwards from the top of their block.
VOID UpdateSaDataHobRanges(UINT32 SizeMb, UINT64 Base) {
  auto *Hob = static_cast<EFI_HOB_GUID_TYPE *>(GetFirstGuidHob(&SaDataHobGuid));
  if (Hob == nullptr) {
    return;
  }
  auto       *Data         = reinterpret_cast<SaDataHob *>(Hob);
  const UINT8 TxtSize      = Data->TxtRange.SizeMb;
  Data->TxtRange.Base      = static_cast<UINT32>(Base + SizeMb * Mb - TxtSize * Mb);
  Data->SecurityRange.Base = static_cast<UINT32>(Base);
}

UINT64 HostBridgeRead64(MrcHostRecord &Host, UINT32 Register) {
  const auto  &Services = MrcServices(Host).Platform;
  const UINT32 Address  = Host.Input.PciExpressBase + Target(Services.GetPciExpressOffset)(0, 0, 0, Register);
  return Target(Services.MmioRead32)(Address) | UINT64{Target(Services.MmioRead32)(Address + 4)} << 32;
}

VOID SetHostBridgeBit(MrcHostRecord &Host, UINT32 Register, UINT8 Bit) {
  const auto  &Services = MrcServices(Host).Platform;
  const UINT32 Address  = Host.Input.PciExpressBase + Target(Services.GetPciExpressOffset)(0, 0, 0, Register);
  Target(Services.MmioWrite8)(Address, static_cast<UINT8>(Target(Services.MmioRead8)(Address) | (1u << Bit)));
}

VOID ResourceHob(EFI_RESOURCE_TYPE Type, EFI_RESOURCE_ATTRIBUTE_TYPE Attributes, UINT64 Start, UINT64 Length) {
  if (Length != 0) {
    BuildResourceDescriptorHob(Type, Attributes, Start, Length);
  }
}

/// The memory above 4 GB, in pieces of 4 GB.
VOID DescribeHighMemory(MrcHostRecord &Host) {
  constexpr UINT64 AddressBits = 0x7FFFF00000ULL; // bits 38:20
  const UINT64     Touud       = HostBridgeRead64(Host, 0xA8) & AddressBits;
  const UINT64     Tom         = HostBridgeRead64(Host, 0xA0) & AddressBits;
  const bool       Split       = MemoryConfigFlags::SplitMode.IsSet(Host.Input.Policy.Flags);
  for (UINT64 Start = FourGb; Start < Touud;) {
    const UINT64 Length = Touud - Start > FourGb ? FourGb : Touud - Start;
    const bool   Last   = Start + Length >= Touud;
    if (Split && (Last || Start + Length > Tom / 2)) {
      ResourceHob(EFI_RESOURCE_MEMORY_RESERVED, 0, Start, Length);
    } else {
      ResourceHob(EFI_RESOURCE_SYSTEM_MEMORY, SystemAttributes, Start, Length);
    }
    Start += Length;
  }
}

} // namespace

EFI_STATUS MrcBuildMemoryMap(MrcHostRecord &Host, MrcMemoryMapEntry *Entries, UINT32 &Count) {
  if (Count < MrcMemoryMapCapacity) {
    return EFI_BUFFER_TOO_SMALL;
  }
  const auto &Out = Host.Output;
  const auto &In  = Host.Input;
  MapBuilder  Map{Entries};
  Map.Add(0, LegacyWindow, MrcMemoryMapType::Usable);
  const UINT8 Legacy = Host.Input.Policy.LegacySmram;
  if ((Legacy & 3) != 0) {
    Map.Add(LegacyWindow, 0x20000, MrcMemoryMapType::SmramLegacy, (Legacy & 1) != 0 ? LegacyWindow : LegacyWindowHigh);
  } else {
    Map.Add(LegacyWindow, OneMb - LegacyWindow, MrcMemoryMapType::Reserved);
  }
  // The top of usable low memory is kept in bytes.
  Map.Add(OneMb, Out.TopOfUsableLowBytes - OneMb, MrcMemoryMapType::Usable);
  if (Out.ReservedRangesEnabled != 0) {
    if (Out.ReservedRangeBBase < 4096) {
      Map.Add(Out.ReservedRangeBBase * Mb, Out.ReservedRangeBSize * Mb, MrcMemoryMapType::Reserved);
    }
    if (Out.ReservedRangeABase < 4096) {
      Map.Add(Out.ReservedRangeABase * Mb, Out.ReservedRangeASize * Mb, MrcMemoryMapType::Reserved);
    }
  }
  UINT64 SecurityEnd = 0;
  if (In.SecurityRangeMb != 0) {
    Map.Add(Out.SecurityRangeBase * Mb, In.SecurityRangeMb * Mb, MrcMemoryMapType::ReservedCachable);
    SecurityEnd = (UINT64{Out.SecurityRangeBase} + In.SecurityRangeMb) * Mb;
  }
  if (In.SaDataRangesMb != 0) {
    const UINT64 Start = (UINT64{Out.TsegBase} - In.SaDataRangesMb) * Mb;
    Map.Add(Start, In.SaDataRangesMb * Mb, MrcMemoryMapType::Reserved);
    UpdateSaDataHobRanges(In.SaDataRangesMb, Start);
    if (SecurityEnd != 0 && SecurityEnd != Start && SecurityEnd < Start) {
      Map.Add(SecurityEnd, Start - SecurityEnd, MrcMemoryMapType::Usable);
    }
  }
  if (In.TsegMb != 0) {
    Map.Add(Out.TsegBase * Mb, In.TsegMb * Mb, MrcMemoryMapType::SmramTseg);
    SetHostBridgeBit(Host, 0x88, 3);
  }
  if (Out.GttSizeMb != 0) {
    Map.Add(Out.GttBase * Mb, Out.GttSizeMb * Mb, MrcMemoryMapType::Reserved);
  }
  if (Out.GraphicsStolenMb != 0) {
    Map.Add(Out.GraphicsStolenBase * Mb, Out.GraphicsStolenMb * Mb, MrcMemoryMapType::Reserved);
  }
  Count = Map.Count;
  return EFI_SUCCESS;
}

UINT64 GetMemoryTypeInfoPages() {
  const auto *Hob = static_cast<const EFI_HOB_GUID_TYPE *>(GetFirstGuidHob(&MemoryTypeInfoGuid));
  if (Hob == nullptr) {
    return 0;
  }
  const UINTN Size  = GET_GUID_HOB_DATA_SIZE(Hob);
  const auto *Data  = static_cast<const UINT8 *>(GET_GUID_HOB_DATA(Hob));
  UINT64      Pages = 0;
  for (UINTN At = 0; At + sizeof(MemoryTypeInformation) <= Size; At += sizeof(MemoryTypeInformation)) {
    MemoryTypeInformation Entry;
    CopyMem(&Entry, Data + At, sizeof(Entry));
    if (Entry.Type >= MemoryTypeEnd) {
      break;
    }
    Pages += Entry.NumberOfPages;
  }
  return Pages == 0 ? 0 : (Pages + 16) * EFI_PAGE_SIZE;
}

EFI_STATUS MemoryPatternFillCheck(UINT64 &FailedAt, UINT32 Mode, UINT64 Start, UINT64 Length) {
  const UINT64 Stride = Mode == 1 || Mode == 2 ? 0x40000 : Mode == 3 ? 4 : 0;
  if (Stride == 0) {
    return EFI_SUCCESS;
  }
  for (UINT64 At = Start; At < Start + Length; At += Stride) {
    MmioWrite32(static_cast<UINTN>(At), PatternValue);
  }
  for (UINT64 At = Start; At < Start + Length; At += Stride) {
    if (MmioRead32(static_cast<UINTN>(At)) != PatternValue) {
      FailedAt = At;
      return EFI_DEVICE_ERROR;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS SplitSmramReserveHob() {
  auto *Old = static_cast<EFI_HOB_GUID_TYPE *>(GetFirstGuidHob(&SmramHobGuid));
  if (Old == nullptr) {
    return EFI_NOT_FOUND;
  }
  const auto  *Block = static_cast<const EFI_SMRAM_HOB_DESCRIPTOR_BLOCK *>(GET_GUID_HOB_DATA(Old));
  const UINT32 Count = Block->NumberOfSmmReservedRegions;
  // Nothing to split: no region, or a last region too small to give 4 KB away.
  if (Count == 0 || Block->Descriptor[Count - 1].PhysicalSize <= EFI_PAGE_SIZE) {
    return EFI_NOT_FOUND;
  }
  const UINTN Size = sizeof(EFI_SMRAM_HOB_DESCRIPTOR_BLOCK) + Count * sizeof(EFI_SMRAM_DESCRIPTOR);
  auto       *New  = static_cast<EFI_SMRAM_HOB_DESCRIPTOR_BLOCK *>(BuildGuidHob(&SmramHobGuid, Size));
  if (New == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(New, Block, Size - sizeof(EFI_SMRAM_DESCRIPTOR));
  New->NumberOfSmmReservedRegions = Count + 1;
  EFI_SMRAM_DESCRIPTOR &First     = New->Descriptor[Count - 1];
  EFI_SMRAM_DESCRIPTOR &Rest      = New->Descriptor[Count];
  Rest                            = First;
  Rest.PhysicalStart += EFI_PAGE_SIZE;
  Rest.CpuStart += EFI_PAGE_SIZE;
  Rest.PhysicalSize -= EFI_PAGE_SIZE;
  First.PhysicalSize = EFI_PAGE_SIZE;
  First.RegionState |= EFI_ALLOCATED;
  for (UINT32 Index = 0; Index < New->NumberOfSmmReservedRegions;) {
    const EFI_SMRAM_DESCRIPTOR &Each = New->Descriptor[Index];
    if (Each.PhysicalSize != 0 && Each.PhysicalStart < OneMb) {
      const UINT32 Last = New->NumberOfSmmReservedRegions - 1;
      CopyMem(&New->Descriptor[Index], &New->Descriptor[Index + 1], (Last - Index) * sizeof(EFI_SMRAM_DESCRIPTOR));
      ZeroMem(&New->Descriptor[Last], sizeof(EFI_SMRAM_DESCRIPTOR));
      New->NumberOfSmmReservedRegions = Last;
    } else {
      ++Index;
    }
  }
  ZeroMem(&Old->Name, sizeof(Old->Name));
  return EFI_SUCCESS;
}

EFI_STATUS MrcPublishSystemMemory(MrcHostRecord &Host, const EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE BootMode,
                                  const SaMiscPreMemConfig &SaMisc, UINT64 PeiMemorySize) {
  MrcMemoryMapEntry Map[MrcMemoryMapCapacity];
  UINT32            Count = MrcMemoryMapCapacity;
  if (EFI_ERROR(MrcBuildMemoryMap(Host, Map, Count))) {
    return EFI_BUFFER_TOO_SMALL;
  }
  const UINT64 PeiSize  = PeiMemorySize;
  const UINT64 KeepFree = GetMemoryTypeInfoPages();
  const bool   S3       = BootMode == BOOT_ON_S3_RESUME;

  UINT64 PeiBase  = 0;
  INT32  PeiEntry = -1;
  for (UINT32 Index = 0; Index < Count; ++Index) {
    const MrcMemoryMapEntry Each = Map[Index];
    const UINT64            End  = Each.PhysicalStart + Each.Length;
    if (Each.Type == MrcMemoryMapType::Usable && (End >> 32) == 0 && End != 0xFFFFFFFF &&
        Each.PhysicalStart >= PeiBase && Each.Length >= PeiSize) {
      PeiBase  = End - PeiSize;
      PeiEntry = static_cast<INT32>(Index);
    }
  }
  // No block holds PEI memory, or the type information asks for all of it: installing would describe memory that
  // is not there.
  if (!S3 && (PeiEntry < 0 || PeiSize == 0 || KeepFree >= PeiSize)) {
    return EFI_OUT_OF_RESOURCES;
  }
  const UINT32                FillMode   = BootMode == BOOT_WITH_FULL_CONFIGURATION                    ? 1
                                           : BootMode == BOOT_WITH_FULL_CONFIGURATION_PLUS_DIAGNOSTICS ? 3
                                                                                                       : 0;
  EFI_RESOURCE_ATTRIBUTE_TYPE Attributes = SystemAttributes;
  if (!S3) {
    Attributes |= EFI_RESOURCE_ATTRIBUTE_TESTED;
    REPORT_STATUS_CODE(EFI_PROGRESS_CODE, EFI_COMPUTING_UNIT_MEMORY | EFI_CU_MEMORY_PC_TEST);
  }
  UINT64 FailedAt = 0;
  if (FillMode != 0) {
    // A mismatch changes nothing: the range is described and used all the same.
    MemoryPatternFillCheck(FailedAt, FillMode, PeiBase, PeiSize);
  }
  PEI_CAPSULE_PPI *Capsule = nullptr;
  if (BootMode == BOOT_ON_FLASH_UPDATE &&
      EFI_ERROR(PeiServicesLocatePpi(&CapsulePpiGuid, 0, nullptr, reinterpret_cast<VOID **>(&Capsule)))) {
    Capsule = nullptr;
  }
  UINT64 InstallBase = PeiBase, InstallLength = PeiSize - KeepFree;
  if (S3) {
    InstallBase   = SaMisc.S3MemoryBase;
    InstallLength = SaMisc.S3MemoryLength;
  } else {
    ResourceHob(EFI_RESOURCE_SYSTEM_MEMORY, Attributes, PeiBase, PeiSize);
  }

  UINT32 SmramRegions = 0;
  UINT64 CapsuleBase = 0, CapsuleLength = 0;
  for (UINT32 Index = 0; Index < Count; ++Index) {
    const MrcMemoryMapEntry Each = Map[Index];
    switch (Each.Type) {
      case MrcMemoryMapType::Usable: {
        UINT64 Length = Each.Length;
        if (!S3 && static_cast<INT32>(Index) == PeiEntry) {
          Length -= PeiSize;
        }
        ResourceHob(EFI_RESOURCE_SYSTEM_MEMORY, Attributes, Each.PhysicalStart, Length);
        if (Capsule != nullptr && Length > CapsuleLength && ((Each.PhysicalStart + Length) >> 32) == 0) {
          CapsuleBase   = Each.PhysicalStart;
          CapsuleLength = Length;
        }
        if (FillMode != 0) {
          MemoryPatternFillCheck(FailedAt, FillMode, Each.PhysicalStart, Length);
        }
        break;
      }
      case MrcMemoryMapType::SmramTseg:
      case MrcMemoryMapType::SmramLegacy:
        if (Each.PhysicalStart != LegacyWindow) {
          ++SmramRegions;
        }
        ResourceHob(EFI_RESOURCE_MEMORY_RESERVED, 0, Each.PhysicalStart, Each.Length);
        break;
      case MrcMemoryMapType::ReservedCachable:
        ResourceHob(EFI_RESOURCE_MEMORY_RESERVED, Attributes, Each.PhysicalStart, Each.Length);
        break;
      default:
        ResourceHob(EFI_RESOURCE_MEMORY_RESERVED, 0, Each.PhysicalStart, Each.Length);
        break;
    }
  }

  // The block holds one descriptor of its own: room for at least one.
  const UINTN SmramSize = sizeof(EFI_SMRAM_HOB_DESCRIPTOR_BLOCK) +
                          (SmramRegions == 0 ? 0 : SmramRegions - 1) * sizeof(EFI_SMRAM_DESCRIPTOR);
  auto *Smram = static_cast<EFI_SMRAM_HOB_DESCRIPTOR_BLOCK *>(BuildGuidHob(&SmramHobGuid, SmramSize));
  if (Smram == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  ZeroMem(Smram, SmramSize);
  Smram->NumberOfSmmReservedRegions = SmramRegions;
  UINT32 Region                     = 0;
  for (UINT32 Index = 0; Index < Count; ++Index) {
    const MrcMemoryMapEntry Each = Map[Index];
    if ((Each.Type != MrcMemoryMapType::SmramTseg && Each.Type != MrcMemoryMapType::SmramLegacy) ||
        Each.PhysicalStart == LegacyWindow) {
      continue;
    }
    EFI_SMRAM_DESCRIPTOR &Descriptor = Smram->Descriptor[Region++];
    Descriptor.PhysicalStart         = Each.PhysicalStart;
    Descriptor.CpuStart              = Each.CpuStart;
    Descriptor.PhysicalSize =
        Each.PhysicalStart < OneMb ? Each.Length : (UINT64{Host.Input.TsegMb} - Host.Input.TsegOutsideSmramMb) * Mb;
    Descriptor.RegionState = Each.Type == MrcMemoryMapType::SmramTseg ? SmramClosedCacheable : SmramClosed;
  }

  DescribeHighMemory(Host);
  if (!S3 && Capsule != nullptr && CapsuleLength != 0) {
    VOID *Buffer = reinterpret_cast<VOID *>(static_cast<UINTN>(CapsuleBase));
    UINTN Length = static_cast<UINTN>(CapsuleLength);
    if (EFI_ERROR(Capsule->Coalesce(const_cast<EFI_PEI_SERVICES **>(PeiServices), &Buffer, &Length))) {
      Capsule = nullptr;
    } else {
      CapsuleBase   = reinterpret_cast<UINTN>(Buffer);
      CapsuleLength = Length;
    }
  }
  if (const EFI_STATUS Installed = PeiServicesInstallPeiMemory(InstallBase, InstallLength); EFI_ERROR(Installed)) {
    return Installed;
  }
  if (!S3 && Capsule != nullptr && CapsuleLength != 0) {
    Capsule->CreateState(const_cast<EFI_PEI_SERVICES **>(PeiServices),
                         reinterpret_cast<VOID *>(static_cast<UINTN>(CapsuleBase)), static_cast<UINTN>(CapsuleLength));
  }

  if (EFI_ERROR(SplitSmramReserveHob())) {
    return EFI_SUCCESS;
  }
  const auto *Hob = static_cast<const EFI_HOB_GUID_TYPE *>(GetFirstGuidHob(&SmramHobGuid));
  if (Hob == nullptr) {
    return EFI_SUCCESS;
  }
  const auto *Split = static_cast<const EFI_SMRAM_HOB_DESCRIPTOR_BLOCK *>(GET_GUID_HOB_DATA(Hob));
  auto       *Acpi = static_cast<EFI_SMRAM_DESCRIPTOR *>(BuildGuidHob(&AcpiVariableGuid, sizeof(EFI_SMRAM_DESCRIPTOR)));
  if (Acpi != nullptr) {
    ZeroMem(Acpi, sizeof(*Acpi));
    if (Split->NumberOfSmmReservedRegions > 1) {
      *Acpi = Split->Descriptor[Split->NumberOfSmmReservedRegions - 2];
    }
  }
  return EFI_SUCCESS;
}

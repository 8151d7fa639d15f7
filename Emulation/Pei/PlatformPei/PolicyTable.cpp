// The silicon policy table.
#include "PolicyTable.h"

#include "Cpp/Support.h"
#include "Emulation/Pei/ConfigBlockList.h"
#include "MemoryScenario.h"
#include "MemoryServices.h"
#include "SavedPegData.h"

#include <Guid/MemoryConfig.h>

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

namespace {

// C133FE57-17C7-4B09-8B3C-97C189D0AB8D
constexpr EFI_GUID SiPreMemPolicyPpiGuid = {
    0xC133FE57, 0x17C7, 0x4B09, {0x8B, 0x3C, 0x97, 0xC1, 0x89, 0xD0, 0xAB, 0x8D}};

// The fields fall on their natural alignment, so no packing is needed: the GUID spans bytes 8 to
// 23, the six reserved bytes end at 30, where BlockCount sits, and the header ends at 36.
struct TableHeader {
  UINT16   Revision;
  UINT16   Length; // the whole table, this header included
  UINT32   Attributes;
  EFI_GUID Guid;
  UINT8    Reserved[6];
  UINT16   BlockCount;
  UINT32   Reserved2;
};
static_assert(sizeof(TableHeader) == 36);
static_assert(OFFSET_OF(TableHeader, BlockCount) == 30);

// Starts every block in the table; with 28 bytes, a block's own settings begin at offset 0x1C.
struct BlockHeader {
  UINT16   Revision;
  UINT16   Length; // this block, header included: the step to the next block
  UINT32   Attributes;
  EFI_GUID Guid;
  UINT32   Reserved;
};
static_assert(sizeof(BlockHeader) == QzPei::BlockHeaderSize);

/// The size the list gives a block whose layout is shared with the silicon and memory code.
constexpr UINT16 ListedSize(const char *Name) {
  for (const auto &Kind : QzPei::ConfigBlocks) {
    if (__builtin_strcmp(Kind.Name, Name) == 0) {
      return Kind.Size;
    }
  }
  // An unknown name gives 0, so a block missing from the list fails the assertions below at
  // compile time.
  return 0;
}
// The listed MemoryConfig may be longer than the structure, but the services block must match its
// structure exactly.
static_assert(ListedSize("MemoryConfig") >= sizeof(MemoryConfig));
static_assert(ListedSize("MemoryServicesConfig") == sizeof(MemoryServicesConfig));

EFI_GUID GuidOf(const QzPei::BlockKind &Kind) {
  EFI_GUID Guid = {Kind.Data1, Kind.Data2, Kind.Data3, {}};
  CopyMem(Guid.Data4, Kind.Data4, sizeof Guid.Data4);
  return Guid;
}

/// Applies the overrides for one block; an override beyond the block's end is reported and skipped.
void ApplyOverrides(const QzPei::ScenarioRecord &Scenario, const EFI_GUID &Guid, UINT8 *Block, UINT16 Length) {
  // The override array directly follows the scenario record; ReadScenario has already limited its
  // count to MaxOverrides.
  const auto *Overrides = reinterpret_cast<const QzPei::PolicyOverride *>(&Scenario + 1);
  for (UINT32 Index = 0; Index < Scenario.OverrideCount; ++Index) {
    const auto &Each = Overrides[Index];
    if (!CompareGuid(reinterpret_cast<const EFI_GUID *>(Each.Block), &Guid)) {
      continue;
    }
    // Offsets count from the block's start, and the header is off limits because its length and
    // GUID describe the block. In a block of 0x40 bytes, width 2 at 0x3E ends at 0x40 and fits,
    // while width 4 there would end at 0x42 and is skipped.
    if (Each.Offset < sizeof(BlockHeader) || Each.Offset + Each.Width > Length ||
        (Each.Width != 1 && Each.Width != 2 && Each.Width != 4 && Each.Width != 8)) {
      DEBUG((DEBUG_ERROR, "Policy override at %g +0x%x (width %u) does not fit the block\n", &Guid, Each.Offset,
             Each.Width));
      continue;
    }
    // Copies the low bytes of the value, as the processor is little-endian. Where overrides
    // overlap, the later one wins.
    CopyMem(Block + Each.Offset, &Each.Value, Each.Width);
  }
}

// 4A525577-3469-4F11-99CF-FBCD5EF184E4
constexpr EFI_GUID SaMiscPreMemConfigGuid = {
    0x4A525577, 0x3469, 0x4F11, {0x99, 0xCF, 0xFB, 0xCD, 0x5E, 0xF1, 0x84, 0xE4}};
constexpr UINT16 SavedTrainingDataOffset = 0x20;

/// The training data that the previous boot published, as the platform's non-volatile store hands it back: a copy
/// in pool, pointed at from the system-agent block. Nothing when the store is empty.
void HandBackSavedData(const QzPei::ScenarioRecord &Scenario, UINT8 *Block, UINT16 Length) {
  if ((Scenario.Flags & QzPei::SavedDataPresent) == 0) {
    return;
  }
  // The store begins with a 32-bit byte count, and the data follows it.
  const auto *Store = reinterpret_cast<const UINT8 *>(&Scenario) + QzPei::SavedDataOffset;
  UINT32      Count = 0;
  CopyMem(&Count, Store, sizeof(Count));
  // The block must reach at least 0x24 bytes to hold the four-byte pointer; otherwise the pointer
  // field keeps its zero.
  if (Count == 0 || Count > QzPei::SavedDataSpace || Length < SavedTrainingDataOffset + 4) {
    return;
  }
  // PrepareSavedData may alter the data, so it works on this pool copy and not on the scenario's
  // image.
  auto *Copy = static_cast<UINT8 *>(AllocateCopyPool(Count, Store + sizeof(Count)));
  if (Copy != nullptr) {
    PrepareSavedData(PlatformTestFlagsOf(Scenario), Copy, Count);
    const UINT32 Address = static_cast<UINT32>(reinterpret_cast<UINTN>(Copy));
    CopyMem(Block + SavedTrainingDataOffset, &Address, sizeof(Address));
  }
}

} // namespace

// Sizes the table from the block list, then walks the same list to fill each block in place, and
// publishes the result as a PPI. Both passes must use the same sizes, or Next would run past the
// allocation.
EFI_STATUS InstallSiliconPolicy(const QzPei::ScenarioRecord &Scenario) {
  UINTN Length = sizeof(TableHeader);
  for (const auto &Kind : QzPei::ConfigBlocks) {
    Length += Kind.Size;
  }
  // Zeroed memory matters: every field that nothing below sets reads as 0.
  auto *Table = static_cast<UINT8 *>(AllocateZeroPool(Length));
  auto *Ppi   = static_cast<EFI_PEI_PPI_DESCRIPTOR *>(AllocateZeroPool(sizeof(EFI_PEI_PPI_DESCRIPTOR)));
  if (Table == nullptr || Ppi == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  auto *Header       = reinterpret_cast<TableHeader *>(Table);
  Header->Revision   = 1;
  // The length field has 16 bits, so the header and all listed blocks together must stay below 64
  // KB.
  Header->Length     = static_cast<UINT16>(Length);
  Header->Guid       = SiPreMemPolicyPpiGuid;
  Header->BlockCount = QzPei::ConfigBlockCount;

  UINT8 *Next = Table + sizeof(TableHeader);
  for (const auto &Kind : QzPei::ConfigBlocks) {
    auto *Block     = reinterpret_cast<BlockHeader *>(Next);
    Block->Revision = 1;
    Block->Length   = Kind.Size;
    Block->Guid     = GuidOf(Kind);
    if (CompareGuid(&Block->Guid, &MemoryServicesConfigGuid) && Kind.Size >= sizeof(MemoryServicesConfig)) {
      FillMemoryServices(*reinterpret_cast<MemoryServicesConfig *>(Next));
    }
    if (AsciiStrCmp(Kind.Name, "DmiPegPreMemConfig") == 0) {
      RestorePegData(Next, Kind.Size);
    }
    if (CompareGuid(&Block->Guid, &SaMiscPreMemConfigGuid)) {
      HandBackSavedData(Scenario, Next, Kind.Size);
    }
    // Runs after the block's defaults are filled in, so an override can replace any of them, even
    // the saved-data pointer; ChangeMemoryPolicy then acts on the overridden values.
    ApplyOverrides(Scenario, Block->Guid, Next, Kind.Size);
    if (AsciiStrCmp(Kind.Name, "MemoryConfig") == 0) {
      ChangeMemoryPolicy(PlatformTestFlagsOf(Scenario), (Scenario.Flags & QzPei::SavedDataPresent) != 0, Next,
                         Kind.Size);
    }
    Next += Kind.Size;
  }

  // The PPI database keeps the descriptor's address, not a copy, so it lives in pool and not on
  // the stack.
  Ppi->Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  Ppi->Guid  = const_cast<EFI_GUID *>(&SiPreMemPolicyPpiGuid);
  Ppi->Ppi   = Table;
  return PeiServicesInstallPpi(Ppi);
}

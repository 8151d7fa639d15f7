// The platform's memory scenarios and reports.
#include "MemoryScenario.h"

#include "Cpp/Support.h"
#include "Emulation/Pei/ConfigBlockList.h"
#include "MemoryServices.h"

extern "C" {
#include <Library/HobLib.h>
#include <Library/IoLib.h>
#include <Library/PeiServicesLib.h>
#include <Ppi/Capsule.h>
#include <Ppi/StatusCode.h>
extern EFI_GUID gEfiPeiCapsulePpiGuid;
extern EFI_GUID gEfiPeiStatusCodePpiGuid;
}

namespace {

// C133FE57-17C7-4B09-8B3C-97C189D0AB8D
constexpr EFI_GUID SiPreMemPolicyPpiGuid = {
    0xC133FE57, 0x17C7, 0x4B09, {0x8B, 0x3C, 0x97, 0xC1, 0x89, 0xD0, 0xAB, 0x8D}};
// 5F1B8A3C-2E6D-4C70-9A41-0D7E6B3C8F25, the platform's own block
constexpr EFI_GUID PlatformTestConfigGuid = {
    0x5F1B8A3C, 0x2E6D, 0x4C70, {0x9A, 0x41, 0x0D, 0x7E, 0x6B, 0x3C, 0x8F, 0x25}};
// 4A525577-3469-4F11-99CF-FBCD5EF184E4
constexpr EFI_GUID SaMiscPreMemConfigGuid = {
    0x4A525577, 0x3469, 0x4F11, {0x99, 0xCF, 0xFB, 0xCD, 0x5E, 0xF1, 0x84, 0xE4}};
constexpr UINT16 FlagsOffset = QzPei::BlockHeaderSize;
constexpr UINT32 FlippedByte = 3000; ///< inside the part of the data that the CRC covers
// Addresses 0x100 to 0x1FF, inside the first 4 KB whose CRC ReportMemoryState logs.
constexpr UINTN  LeftBehind = 0x100, LeftBehindSize = 0x100;
constexpr UINT8  LeftBehindValue   = 0xC3;
constexpr UINT16 ChangedPolicyByte = 0x1E; ///< a user timing of the memory policy, read only by profile 1

/// The reflected IEEE CRC-32, bit by bit: the platform's own, so that the memory code's is checked against it.
UINT32 Crc32Step(UINT32 Crc, UINT8 Byte) {
  Crc ^= Byte;
  for (int Bit = 0; Bit < 8; ++Bit) {
    // The subtraction makes a mask of all ones when the low bit is set and of zeros otherwise, so
    // the polynomial is applied without a branch.
    Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1)));
  }
  return Crc;
}

// Starts from all ones and inverts at the end, so empty data gives 0. ReportMemoryState repeats
// both steps around Crc32Step for memory it cannot pass as a pointer.
UINT32 Crc32(const UINT8 *Data, UINT32 Length) {
  UINT32 Crc = 0xFFFFFFFF;
  for (UINT32 At = 0; At < Length; ++At) {
    Crc = Crc32Step(Crc, Data[At]);
  }
  return ~Crc;
}

/// Whether system memory from address 0 has been described: permanent memory exists.
bool LowMemoryDescribed() {
  EFI_PEI_HOB_POINTERS Hob;
  Hob.Raw = static_cast<UINT8 *>(GetHobList());
  while ((Hob.Raw = static_cast<UINT8 *>(GetNextHob(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, Hob.Raw))) != nullptr) {
    // The 4096 bytes asked for here are what ReportMemoryState goes on to read from address 0.
    if (Hob.ResourceDescriptor->ResourceType == EFI_RESOURCE_SYSTEM_MEMORY &&
        Hob.ResourceDescriptor->PhysicalStart == 0 && Hob.ResourceDescriptor->ResourceLength >= 4096) {
      return true;
    }
    // GetNextHob may return the very HOB it is given, so the search has to step past this one or
    // it would never end.
    Hob.Raw = static_cast<UINT8 *>(GET_NEXT_HOB(Hob));
  }
  return false;
}

UINT32 Read32(const UINT8 *At) {
  UINT32 Value = 0;
  // Copied bytewise, as the word need not be aligned.
  CopyMem(&Value, At, sizeof(Value));
  return Value;
}

// Logs the range and leaves both values as they came; no capsule is gathered.
EFI_STATUS EFIAPI Coalesce(EFI_PEI_SERVICES **, VOID **MemoryBase, UINTN *MemorySize) {
  DEBUG((DEBUG_INFO, "Platform capsule: Coalesce into 0x%p + 0x%lx\n", *MemoryBase, static_cast<UINT64>(*MemorySize)));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CheckCapsuleUpdate(EFI_PEI_SERVICES **) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CreateState(EFI_PEI_SERVICES **, VOID *CapsuleBase, UINTN CapsuleSize) {
  DEBUG((DEBUG_INFO, "Platform capsule: CreateState at 0x%p + 0x%lx\n", CapsuleBase, static_cast<UINT64>(CapsuleSize)));
  return EFI_SUCCESS;
}

constexpr EFI_PEI_CAPSULE_PPI CapsulePpi = {Coalesce, CheckCapsuleUpdate, CreateState};

EFI_STATUS EFIAPI LogStatusCode(const EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                UINT32, const EFI_GUID *, const EFI_STATUS_CODE_DATA *) {
  DEBUG((DEBUG_INFO, "Platform status code: type 0x%x, value 0x%08x\n", Type, Value));
  return EFI_SUCCESS;
}

// Every status code goes to the debug log and is reported as handled.
constexpr EFI_PEI_PROGRESS_CODE_PPI StatusCodePpi = {LogStatusCode};

/// The block of the installed policy with the given GUID, or null.
UINT8 *PolicyBlock(const EFI_GUID &Guid) {
  // Looks the policy up afresh on each call and returns a pointer into it, not a copy, so a write
  // through the result changes the installed policy.
  UINT8 *Table = nullptr;
  if (EFI_ERROR(PeiServicesLocatePpi(&SiPreMemPolicyPpiGuid, 0, nullptr, reinterpret_cast<VOID **>(&Table)))) {
    return nullptr;
  }
  UINT16 Count = 0, Length = 0;
  // The table keeps its block count at offset 30 and its first block at 36; within a block the
  // length is at offset 2 and the GUID at 8.
  CopyMem(&Count, Table + 30, sizeof(Count));
  UINT8 *Block = Table + 36;
  for (UINT16 Index = 0; Index < Count; ++Index, Block += Length) {
    CopyMem(&Length, Block + 2, sizeof(Length));
    if (CompareGuid(reinterpret_cast<const EFI_GUID *>(Block + 8), &Guid)) {
      return Block;
    }
    // A block of length 0 would leave Block where it is, so the search ends there.
    if (Length == 0) {
      break;
    }
  }
  return nullptr;
}

} // namespace

VOID SwapModuleIdentity(UINT8 Address, UINT8 *Image) {
  constexpr UINT8  FirstSlot = 0xA0;
  constexpr UINT32 Serial    = 325; // the four serial-number bytes of a 512-byte SPD image
  const UINT8     *Test      = PolicyBlock(PlatformTestConfigGuid);
  const UINT8     *SaMisc    = PolicyBlock(SaMiscPreMemConfigGuid);
  // The image stays as it is unless the address is the first slot, both blocks are in the policy,
  // the flag is set and the word at 0x20 of the second block is not zero.
  if (Address != FirstSlot || Test == nullptr || SaMisc == nullptr ||
      (Read32(Test + FlagsOffset) & PlatformTestFlags::OtherDimm) == 0 || Read32(SaMisc + 0x20) == 0) {
    return;
  }
  for (UINT32 Byte = Serial; Byte < Serial + 4; ++Byte) {
    // The complement differs from any byte, 0x12 becoming 0xED, so the serial number is sure to
    // change.
    Image[Byte] = static_cast<UINT8>(~Image[Byte]);
  }
}

UINT32 PlatformTestFlagsOf(const QzPei::ScenarioRecord &Scenario) {
  // The overrides follow the record directly in memory, OverrideCount of them. They are read from
  // the scenario itself, so this works without an installed policy.
  const auto *Overrides = reinterpret_cast<const QzPei::PolicyOverride *>(&Scenario + 1);
  UINT32      Flags     = 0;
  for (UINT32 Index = 0; Index < Scenario.OverrideCount; ++Index) {
    const auto &Each = Overrides[Index];
    if (CompareGuid(reinterpret_cast<const EFI_GUID *>(Each.Block), &PlatformTestConfigGuid) &&
        Each.Offset == FlagsOffset) {
      // The search goes on after a match, so the last override of the flags word counts; with none
      // the flags are 0.
      Flags = static_cast<UINT32>(Each.Value);
    }
  }
  return Flags;
}

VOID PrepareSavedData(UINT32 Flags, UINT8 *Data, UINT32 Count) {
  // Anything shorter lacks the size word and the CRC word that start the data.
  if (Count < 8) {
    return;
  }
  const UINT32 Size = Read32(Data);
  // Logged before any damage is done. The size word includes the 8 bytes in front, so a size of
  // 100 means a CRC over 92 bytes from byte 8; a size outside 8 to Count is not followed and shows
  // as 0.
  DEBUG((DEBUG_INFO, "Platform store: %u bytes of training data, size word %u, CRC 0x%08x, computed 0x%08x\n", Count,
         Size, Read32(Data + 4), Size >= 8 && Size <= Count ? Crc32(Data + 8, Size - 8) : 0));
  if ((Flags & PlatformTestFlags::FlipSavedByte) != 0 && Count > FlippedByte) {
    // Flips one bit and leaves the stored CRC alone, so the two no longer agree.
    Data[FlippedByte] ^= 0x10;
    DEBUG((DEBUG_INFO, "Platform store: byte %u flipped\n", FlippedByte));
  }
  if ((Flags & PlatformTestFlags::WrongSavedSize) != 0) {
    // One less than the true size, 4096 becoming 4095, while the CRC word and the data stay the
    // same.
    const UINT32 Wrong = Size - 1;
    CopyMem(Data, &Wrong, sizeof(Wrong));
    DEBUG((DEBUG_INFO, "Platform store: size word made %u\n", Wrong));
  }
}

VOID ChangeMemoryPolicy(UINT32 Flags, bool SavedData, UINT8 *MemoryConfigBlock, UINT16 Length) {
  // Without saved data the policy is left alone, so the change sets a later boot apart from the
  // one that did the training. The length check keeps the write inside the block.
  if ((Flags & PlatformTestFlags::ChangePolicy) != 0 && SavedData && Length > ChangedPolicyByte) {
    MemoryConfigBlock[ChangedPolicyByte] ^= 1;
    DEBUG((DEBUG_INFO, "Platform policy: memory policy byte 0x%x changed\n", ChangedPolicyByte));
  }
}

EFI_BOOT_MODE PlatformBootMode(UINT32 Flags, bool SavedData, EFI_BOOT_MODE Mode) {
  // Flash update comes first and needs no saved data; default settings apply only once there is
  // some.
  if ((Flags & PlatformTestFlags::FlashUpdate) != 0) {
    return BOOT_ON_FLASH_UPDATE;
  }
  if ((Flags & PlatformTestFlags::DefaultSettings) != 0 && SavedData) {
    return BOOT_WITH_DEFAULT_SETTINGS;
  }
  return Mode;
}

VOID InstallCapsule(UINT32 Flags) {
  // Static, because the PEI core keeps the pointer to the descriptor after this function returns.
  static constexpr EFI_PEI_PPI_DESCRIPTOR Descriptor = {
      EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiCapsulePpiGuid,
      const_cast<EFI_PEI_CAPSULE_PPI *>(&CapsulePpi)};
  // The same flag makes PlatformBootMode choose the flash-update boot mode, so the capsule PPI is
  // there exactly in those boots.
  if ((Flags & PlatformTestFlags::FlashUpdate) != 0) {
    PeiServicesInstallPpi(&Descriptor);
  }
}

VOID InstallStatusCodeLog() {
  static constexpr EFI_PEI_PPI_DESCRIPTOR Descriptor = {
      EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiStatusCodePpiGuid,
      const_cast<EFI_PEI_PROGRESS_CODE_PPI *>(&StatusCodePpi)};
  PeiServicesInstallPpi(&Descriptor);
}

VOID ReportMemoryState() {
  const UINT8 *Block = PolicyBlock(MemoryServicesConfigGuid);
  if (Block == nullptr) {
    return;
  }
  const auto &Exports = reinterpret_cast<const MemoryServicesConfig *>(Block)->Exports;
  UINT32      Set     = 0;
  for (UINT32 Slot = 0; Slot < sizeof(Exports) / sizeof(UINT32); ++Slot) {
    // Treats the exports as a row of 32-bit words and counts those not zero. The 9 in the message
    // below is written out and has to follow any change in their number.
    Set += Read32(reinterpret_cast<const UINT8 *>(&Exports) + 4 * Slot) != 0 ? 1 : 0;
  }
  MrcSignExtendFieldFn *SignExtend = Exports.MrcSignExtendField.Get();
  DEBUG((DEBUG_INFO, "Platform: memory exports: %u of 9 set; sign-extend(0x20, 6, 8) = 0x%x\n", Set,
         SignExtend != nullptr ? SignExtend(0x20, 6, 8) : 0));
  if (LowMemoryDescribed()) {
    // Read before the fill below, so the CRC shows what this boot found in memory, not the pattern
    // it leaves.
    UINT32 Crc = 0xFFFFFFFF;
    for (UINTN Address = 0; Address < 4096; ++Address) {
      Crc = Crc32Step(Crc, MmioRead8(Address)); // address 0 is a null pointer to the compiler
    }
    DEBUG((DEBUG_INFO, "Platform: the first 4 KB of memory: CRC 0x%08x\n", ~Crc));
    // What the next phase would leave in low memory, for the next boot to keep or to test over.
    for (UINTN Address = LeftBehind; Address < LeftBehind + LeftBehindSize; ++Address) {
      MmioWrite8(Address, LeftBehindValue);
    }
  }
}

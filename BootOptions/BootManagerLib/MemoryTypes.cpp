// The memory-type information upkeep: the pages pre-allocated per memory type for the next boot are raised to what
// this boot used (with a margin) and lowered when far too many were set aside. The settings this boot started with
// come from a GUID HOB; the use is the DXE core's configuration table; the result is the non-volatile variable.
#include "BootManagerInternal.h"

extern "C" {
#include <Guid/HobList.h>
#include <Guid/MemoryTypeInformation.h>
#include <Library/PcdLib.h>
#include <Library/UefiLib.h>
#include <Pi/PiHob.h>
}

namespace {

/// The arrays end at the first entry of this type or above. The end marker has grown with the memory types, and a
/// table need not hold the lowest marker value, so no exact value is looked for.
constexpr UINT32 MemoryTypeArrayEnd = 15;

CHAR16 *VariableName() {
  return u"MemoryTypeInformation"_s;
}

constexpr UINT32 MemoryTypeAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

/// A GUID HOB's data, with its size.
struct GuidHobData {
  UINT8 *Data = nullptr;
  UINTN  Size = 0;
};

/// Walks the HOB list from the hand-off header to its end (or the end the header gives), never on a HOB whose
/// length leaves no progress.
struct HobList {
  EFI_HOB_HANDOFF_INFO_TABLE *Handoff = nullptr;

  static HobList Current() {
    HobList List;
    VOID   *Start = nullptr;
    if (!EFI_ERROR(EfiGetSystemConfigurationTable(&gEfiHobListGuid, &Start)) && Start != nullptr &&
        reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Start)->HobType == EFI_HOB_TYPE_HANDOFF) {
      List.Handoff = static_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Start);
    }
    return List;
  }

  GuidHobData FirstGuid(const EFI_GUID &Guid) const {
    if (Handoff == nullptr) {
      return {};
    }
    auto *Hob   = reinterpret_cast<UINT8 *>(Handoff);
    auto *Limit = reinterpret_cast<UINT8 *>(static_cast<UINTN>(Handoff->EfiEndOfHobList));
    for (;;) {
      auto *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Hob);
      if ((Limit > reinterpret_cast<UINT8 *>(Handoff) && Hob + sizeof *Header > Limit) ||
          Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Header->HobLength < sizeof *Header) {
        return {};
      }
      if (Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION && Header->HobLength >= sizeof(EFI_HOB_GUID_TYPE) &&
          CompareGuid(&reinterpret_cast<EFI_HOB_GUID_TYPE *>(Hob)->Name, &Guid)) {
        return {Hob + sizeof(EFI_HOB_GUID_TYPE), Header->HobLength - sizeof(EFI_HOB_GUID_TYPE)};
      }
      Hob += Header->HobLength;
    }
  }
};

/// The current table's entry of Type, or nullptr.
const EFI_MEMORY_TYPE_INFORMATION *FindType(const EFI_MEMORY_TYPE_INFORMATION *Table, UINT32 Type) {
  for (; Table->Type < MemoryTypeArrayEnd; Table++) {
    if (Table->Type == Type) {
      return Table;
    }
  }
  return nullptr;
}

/// The pages to set aside next time, from what was set aside (Previous) and what was used (Current).
UINT32 NextPageCount(UINT32 Previous, UINT32 Current, BOOLEAN DefaultSettings) {
  UINT32 Next = Previous;
  if (Current + Current / 2 < Previous) {
    // More than half again as much was set aside as used: shrink only when the defaults are being loaded.
    if (DefaultSettings) {
      Next = Current + Current / 4;
    }
  } else if (Current > Previous) {
    Next = Current + Current / 4;
  }
  if (Next > 0 && Next < 4) {
    Next = 4;
  }
  return Next;
}

} // namespace

VOID BmSetMemoryTypeInformationVariable() {
  HobList List = HobList::Current();
  if (List.Handoff == nullptr || List.Handoff->BootMode == BOOT_IN_RECOVERY_MODE) {
    return;
  }
  BOOLEAN DefaultSettings = List.Handoff->BootMode == BOOT_WITH_DEFAULT_SETTINGS;
  BOOLEAN VariableExists  = FALSE;
  if (!DefaultSettings) {
    UINTN Size     = 0;
    VariableExists = gRT->GetVariable(VariableName(), &gEfiMemoryTypeInformationGuid, nullptr, &Size, nullptr) ==
                     EFI_BUFFER_TOO_SMALL;
  }

  VOID *CurrentTable = nullptr;
  if (EFI_ERROR(EfiGetSystemConfigurationTable(&gEfiMemoryTypeInformationGuid, &CurrentTable)) ||
      CurrentTable == nullptr) {
    return;
  }
  GuidHobData PreviousData = List.FirstGuid(gEfiMemoryTypeInformationGuid);
  if (PreviousData.Data == nullptr) {
    return;
  }
  auto Previous = Qz::PoolPtr<UINT8>::CopyOf(PreviousData.Data, PreviousData.Size);
  if (!Previous) {
    return;
  }

  auto   *Current  = static_cast<const EFI_MEMORY_TYPE_INFORMATION *>(CurrentTable);
  BOOLEAN Modified = FALSE;
  UINTN   Entries  = PreviousData.Size / sizeof(EFI_MEMORY_TYPE_INFORMATION);
  for (UINTN Index = 0; Index < Entries; Index++) {
    EFI_MEMORY_TYPE_INFORMATION Entry;
    UINT8                      *At = Previous.Get() + Index * sizeof Entry;
    CopyMem(&Entry, At, sizeof Entry);
    if (Entry.Type >= MemoryTypeArrayEnd) {
      break;
    }
    const EFI_MEMORY_TYPE_INFORMATION *Used = FindType(Current, Entry.Type);
    if (Used == nullptr) {
      continue;
    }
    UINT32 Next = NextPageCount(Entry.NumberOfPages, Used->NumberOfPages, DefaultSettings);
    if (Next != Entry.NumberOfPages) {
      DEBUG((DEBUG_INFO, "Memory type %u: %u pages set aside, %u used, %u next\n", Entry.Type, Entry.NumberOfPages,
             Used->NumberOfPages, Next));
      Entry.NumberOfPages = Next;
      CopyMem(At, &Entry, sizeof Entry);
      Modified = TRUE;
    }
  }

  if (!Modified && VariableExists) {
    return;
  }
  EFI_STATUS Status = BmSetVariableAndReportStatusCodeOnError(VariableName(), &gEfiMemoryTypeInformationGuid,
                                                              MemoryTypeAttributes, PreviousData.Size, Previous.Get());
  // The new sizes take effect only at the next boot; a change to an existing variable may ask for one at once.
  if (!EFI_ERROR(Status) && VariableExists && PcdGetBool(PcdResetOnMemoryTypeChange)) {
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  }
}

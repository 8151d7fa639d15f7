// The graphics ports' saved search results, kept in the upper CMOS bank (ports 0x72/0x73) between boots.
#include "SavedPegData.h"

extern "C" {
#include <Library/HobLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace {

// 440AB2E5-A3EA-466F-8496-DFB13B752995
constexpr EFI_GUID SaConfigHobGuid = {0x440AB2E5, 0xA3EA, 0x466F, {0x84, 0x96, 0xDF, 0xB1, 0x3B, 0x75, 0x29, 0x95}};

// The bank is reached through a pair: a write to 0x72 picks the cell, and the next access to 0x73
// reads or writes it.
constexpr UINT8 Index = 0x72, Data = 0x73;
// The marker sits just below the data, which fills 0xC0 to 0xDF (0xC0 + 32 = 0xE0).
constexpr UINT8 MarkerAt = 0xBF, Marker = 0x5A, First = 0xC0, Bytes = 32;
constexpr UINTN HobDataOffset    = 24 - sizeof(EFI_HOB_GUID_TYPE); ///< Offset 24 of the HOB, in its data.
constexpr UINTN SavedFieldOffset = 112;                            ///< Of the block: a 32-bit address.

UINT8 ReadCmos(UINT8 At) {
  IoWrite8(Index, At);
  return IoRead8(Data);
}

VOID WriteCmos(UINT8 At, UINT8 Value) {
  IoWrite8(Index, At);
  IoWrite8(Data, Value);
}

} // namespace

// A HOB that is absent or too short leaves the earlier save as it was. The marker goes in last, so
// a first save that is cut short is not taken for a complete one.
VOID SavePegData() {
  VOID *Hob = GetFirstGuidHob(&SaConfigHobGuid);
  if (Hob == nullptr || GET_GUID_HOB_DATA_SIZE(Hob) < HobDataOffset + Bytes) {
    return;
  }
  const auto *From = static_cast<const UINT8 *>(GET_GUID_HOB_DATA(Hob)) + HobDataOffset;
  for (UINT8 Each = 0; Each < Bytes; Each++) {
    WriteCmos(static_cast<UINT8>(First + Each), From[Each]);
  }
  WriteCmos(MarkerAt, Marker);
}

// Without the marker the block's field keeps its value. The pool copy is not freed here, because
// the block goes on pointing at it.
VOID RestorePegData(UINT8 *DmiPegBlock, UINTN BlockSize) {
  if (BlockSize < SavedFieldOffset + 4 || ReadCmos(MarkerAt) != Marker) {
    return;
  }
  auto *Copy = static_cast<UINT8 *>(AllocatePool(Bytes));
  if (Copy == nullptr) {
    return;
  }
  for (UINT8 Each = 0; Each < Bytes; Each++) {
    Copy[Each] = ReadCmos(static_cast<UINT8>(First + Each));
  }
  const UINT32 Address = static_cast<UINT32>(reinterpret_cast<UINTN>(Copy));
  CopyMem(DmiPegBlock + SavedFieldOffset, &Address, sizeof(Address));
}

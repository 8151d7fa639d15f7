// The pre-memory silicon policy: a table of config blocks that the platform's policy module fills and installs.
// Each block starts with a ConfigBlockHeader and is found by its GUID; every field offset of a block counts from
// the start of the block, header included.
#pragma once

#include <Cpp/Edk2Base.h>

#include <stddef.h>

extern "C" {
extern EFI_GUID gSiPreMemPolicyPpiGuid;
extern EFI_GUID gSiPreMemDonePpiGuid;
}

#pragma pack(push, 1)

/// The start of every config block.
struct ConfigBlockHeader {
  UINT16   Revision;
  UINT16   Length; ///< Bytes of the block, header included: the step to the next block.
  UINT32   Attributes;
  EFI_GUID Guid;
  UINT32   Reserved;
};
static_assert(sizeof(ConfigBlockHeader) == 28);
static_assert(offsetof(ConfigBlockHeader, Length) == 2);
static_assert(offsetof(ConfigBlockHeader, Guid) == 8);

/// The table that the policy PPI points at; the blocks follow it one after another.
struct ConfigBlockTable {
  UINT16   Revision;
  UINT16   Length; ///< Bytes of the table, this header and every block included.
  UINT32   Attributes;
  EFI_GUID Guid;
  UINT8    Reserved[6];
  UINT16   BlockCount;
  UINT32   AvailableSize;
};
static_assert(sizeof(ConfigBlockTable) == 36);
static_assert(offsetof(ConfigBlockTable, Length) == 2);
static_assert(offsetof(ConfigBlockTable, BlockCount) == 30);

#pragma pack(pop)

// The header that starts every config block of the silicon policy.
//
// Minimal definition for the memory layouts until the silicon policy's own header is on this branch: the silicon
// policy owns this header (with the same name, fields and layout) and its lookup, and this file then only includes
// it. The size and the offsets below are what the memory code relies on.
#pragma once

#include <Cpp/Edk2Base.h>

#include <stddef.h>

#pragma pack(push, 1)

/// 28 bytes. Every field offset of a config block counts from the block start, this header included.
struct ConfigBlockHeader {
  UINT16 Revision;
  UINT16 Length; // bytes of the block, header included: the step to the next block
  UINT32 Attributes;
  GUID   Guid;
  UINT32 Reserved;
};

#pragma pack(pop)

static_assert(sizeof(ConfigBlockHeader) == 28);
static_assert(offsetof(ConfigBlockHeader, Length) == 2);
static_assert(offsetof(ConfigBlockHeader, Guid) == 8);

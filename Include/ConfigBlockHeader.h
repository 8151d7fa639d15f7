// The header that starts every config block of the silicon policy.
//
// Minimal definition for the memory layouts: the silicon policy owns this header and its lookup. When its own
// definition lands, this file gives way to it; the size and the offsets below are what the memory code relies on.
#pragma once

#include <Cpp/Edk2Base.h>

#include <stddef.h>

#pragma pack(push, 1)

/// 28 bytes. Every field offset of a config block counts from the block start, this header included.
struct ConfigBlockHeader {
  UINT16 Revision;    // not read
  UINT16 BlockLength; // bytes from this block to the next, header included
  UINT32 Attributes;  // not read
  GUID   Guid;
  UINT32 Reserved; // not read
};

#pragma pack(pop)

static_assert(sizeof(ConfigBlockHeader) == 28);
static_assert(offsetof(ConfigBlockHeader, BlockLength) == 2);
static_assert(offsetof(ConfigBlockHeader, Guid) == 8);

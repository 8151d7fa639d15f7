// The three HOBs in which the system agent hands its pre-memory results to later modules and to DXE. The system
// agent creates them zeroed; the graphics-port and memory code fill their parts later.
#pragma once

#include <Cpp/Edk2Pei.h>

#include <stddef.h>

extern "C" {
extern EFI_GUID gSaMiscHobGuid;
extern EFI_GUID gSaDataHobGuid;
extern EFI_GUID gSaConfigHobGuid;
}

#pragma pack(push, 1)

struct SaMiscHob {
  EFI_HOB_GUID_TYPE Header;
  UINT32            IedSize;            ///< The policy's value.
  UINT8             PegPresetRecovery;  ///< Set by the graphics-port preset search.
  UINT8             LegacyOnlyVideoRom; ///< 1: a display's option ROM has only a legacy image.
  UINT8             Reserved[2];
};
static_assert(sizeof(SaMiscHob) == 32);
static_assert(offsetof(SaMiscHob, IedSize) == 24);
static_assert(offsetof(SaMiscHob, LegacyOnlyVideoRom) == 29);

/// A memory range that the memory map reserves; the memory code fills in the base.
struct SaReservedRange {
  UINT8  Type;
  UINT8  SizeMb;
  UINT32 Base;
  UINT8  Reserved[2];
};
static_assert(sizeof(SaReservedRange) == 8);

/// What the system agent keeps of a graphics port's policy entry.
struct SaPegPortData {
  UINT8  Mode;
  UINT8  Byte0;
  UINT32 Dword4;
  UINT8  Byte1;
  UINT8  Byte8;
  UINT32 Dword12;
  UINT8  Byte9;
  UINT32 Dword16;
};
static_assert(sizeof(SaPegPortData) == 17);

struct SaDataHob {
  EFI_HOB_GUID_TYPE Header;
  SaReservedRange   TxtRange;      ///< Type 1.
  SaReservedRange   SecurityRange; ///< Type 2.
  UINT8             Unused40;
  UINT32            Option;
  UINT8             PegByte64;
  UINT8             PegByte65;
  SaPegPortData     PegPorts[3];
  UINT16            Word98;
  UINT16            Word100;
  UINT8             PegPortBytes[3];
  UINT8             Reserved105[15];
  UINT8             PegIdleLanePowerDown[3]; ///< 0xFF per port that powers its idle lanes down.
  UINT8             Reserved123[3];
};
static_assert(sizeof(SaDataHob) == 126);
static_assert(offsetof(SaDataHob, TxtRange) == 24);
static_assert(offsetof(SaDataHob, TxtRange.Base) == 26);
static_assert(offsetof(SaDataHob, SecurityRange) == 32);
static_assert(offsetof(SaDataHob, SecurityRange.Base) == 34);
static_assert(offsetof(SaDataHob, Option) == 41);
static_assert(offsetof(SaDataHob, PegByte64) == 45);
static_assert(offsetof(SaDataHob, PegPorts[0]) == 47);
static_assert(offsetof(SaDataHob, PegPorts[1]) == 64);
static_assert(offsetof(SaDataHob, PegPorts[2]) == 81);
static_assert(offsetof(SaDataHob, Word98) == 98);
static_assert(offsetof(SaDataHob, Word100) == 100);
static_assert(offsetof(SaDataHob, PegPortBytes) == 102);
static_assert(offsetof(SaDataHob, PegIdleLanePowerDown) == 120);

struct SaConfigHob {
  EFI_HOB_GUID_TYPE Header;
  UINT8             PresetSearchResults[28]; ///< Kept for the next boot.
  UINT8             PresetSearchRan;         ///< 1: a port used the software preset search in this boot.
  UINT8             LinksDown;               ///< Bit n: port n has no link (absent and disabled ports too).
  UINT16            SavedWord;               ///< Carried with the saved data.
};
static_assert(sizeof(SaConfigHob) == 56);
static_assert(offsetof(SaConfigHob, PresetSearchRan) == 52);

#pragma pack(pop)

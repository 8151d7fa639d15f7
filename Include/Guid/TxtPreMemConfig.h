// The TXT config block of the pre-memory silicon policy. Offsets count from the start of the block.
#pragma once

#include <Cpp/Support.h>
#include <Ppi/SiPreMemPolicy.h>

extern "C" {
extern EFI_GUID gTxtPreMemConfigGuid;
}

#pragma pack(push, 1)
struct TxtPreMemConfig {
  ConfigBlockHeader Header;
  UINT32            Dword28;       ///< Handed on in TxtInfoHob.
  UINT32            Dword32;       ///< Handed on in TxtInfoHob.
  UINT32            TxtMemorySize; ///< Bytes of the TXT range.
  UINT64            TxtMemoryBase; ///< The TXT range's base until the memory map places it.
  UINT64            Qword48;       ///< Handed on in TxtInfoHob.
  UINT64            Qword56;       ///< Handed on in TxtInfoHob.
  UINT64            ApStartupBase; ///< Where the application processors start during a launch.
  UINT64            BiosAcmBase;   ///< The BIOS authenticated code module, 4 KB aligned.
  UINT32            BiosAcmSize;   ///< Its size as the platform gives it; the module's header decides.
  UINT32            Dword84;       ///< Handed on in TxtInfoHob.
};
#pragma pack(pop)
static_assert(offsetof(TxtPreMemConfig, TxtMemorySize) == 36);
static_assert(offsetof(TxtPreMemConfig, TxtMemoryBase) == 40);
static_assert(offsetof(TxtPreMemConfig, ApStartupBase) == 64);
static_assert(offsetof(TxtPreMemConfig, BiosAcmBase) == 72);
static_assert(offsetof(TxtPreMemConfig, Dword84) == 84);
static_assert(sizeof(TxtPreMemConfig) == 88);

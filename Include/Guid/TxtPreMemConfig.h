// The TXT config block of the pre-memory silicon policy. Only the fields that the code reads so far are named.
#pragma once

#include <Cpp/Support.h>
#include <Ppi/SiPreMemPolicy.h>

extern "C" {
extern EFI_GUID gTxtPreMemConfigGuid;
}

#pragma pack(push, 1)
struct TxtPreMemConfig {
  ConfigBlockHeader Header;
  UINT8             Reserved28[8];
  UINT32            TxtMemorySize; ///< Bytes of the TXT range.
};
#pragma pack(pop)
static_assert(offsetof(TxtPreMemConfig, TxtMemorySize) == 36);

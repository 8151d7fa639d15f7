// MrcSavedDataHob: the training data of this boot. The platform keeps the HOB's data and hands it back on the next
// boot through the system-agent policy; the memory code takes it only when its size and CRC-32 are right and it
// belongs to the same processor, memory code and memory policy.
#pragma once

#include <Cpp/Edk2Pei.h>

#define MRC_SAVED_DATA_HOB_GUID                                                                                        \
  {                                                                                                                    \
    0x721ACF02, 0x4D77, 0x4C2A, {                                                                                      \
      0xB3, 0xDC, 0x27, 0x0B, 0x7B, 0xA9, 0xE4, 0xB0                                                                   \
    }                                                                                                                  \
  }

extern EFI_GUID gMrcSavedDataHobGuid;

#pragma pack(push, 1)

/// The start of the saved data: its size and the CRC-32 of everything after this frame.
struct MrcSavedDataFrame {
  UINT32 Size; // always MrcSavedDataSize
  UINT32 Crc;  // reflected CRC-32 (IEEE 802.3) of the Size - 8 bytes that follow
};

#pragma pack(pop)

/// The size of the HOB's data, frame included. Saved data of any other size is not used.
inline constexpr UINT32 MrcSavedDataSize = 6246;

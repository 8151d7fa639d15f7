// The scenario of one boot, as the runner writes it into the flash image and the platform stand-in reads it.
// Both sides include this header; it uses only fixed-width integers.
#pragma once

#include <stdint.h>

namespace QzPei {

/// The name of the firmware file that holds the record (one raw section of RecordSpace bytes).
// 9B1F6E2C-4A7D-4E35-B0C8-1D2E3F4A5B6C
constexpr uint8_t ScenarioFileGuid[16] = {0x2C, 0x6E, 0x1F, 0x9B, 0x7D, 0x4A, 0x35, 0x4E,
                                          0xB0, 0xC8, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B, 0x6C};

constexpr uint32_t RecordSpace = 16384;
/// Where the memory training data that the previous boot published lies in the record: a uint32_t byte count
/// (0: none), then the bytes. The platform hands them back to the memory code as the non-volatile store would.
constexpr uint32_t SavedDataOffset = 8192, SavedDataSpace = RecordSpace - SavedDataOffset - 4;
constexpr uint32_t Signature = 0x53505A51; // "QZPS"

/// What the next boot is asked to be.
enum class BootKind : uint32_t { Cold = 0, Fast = 1, Warm = 2, S3 = 3 };

enum ScenarioFlags : uint32_t {
  NoPolicy          = 1u << 0, ///< Do not install the silicon policy.
  SiliconDoneFirst  = 1u << 1, ///< Install the "silicon pre-memory done" signal before the policy.
  NoTpm             = 1u << 2, ///< Install neither TPM signal.
  NoEndOfPeiHandOff = 1u << 3, ///< Provide no hand-off at the end of PEI (the core then stops on its own).
  ProbeGlobalWrite  = 1u << 4, ///< Write to a module global, which lies in read-only flash: the run must fail.
  ProbeUnclaimed    = 1u << 5, ///< Read an address that no device of the default board claims: the run must fail.
  ProbeColdReset    = 1u << 6, ///< Ask for a cold reset at every start: the runner must give up after its limit.
  SavedDataPresent  = 1u << 7, ///< The record holds training data at SavedDataOffset.
};

/// A value that replaces the default at an offset of a config block (offsets count from the block header).
struct PolicyOverride {
  uint8_t  Block[16]; ///< The block's GUID.
  uint16_t Offset;
  uint8_t  Width; ///< 1, 2, 4 or 8.
  uint8_t  Reserved;
  uint32_t Reserved2;
  uint64_t Value;
};
static_assert(sizeof(PolicyOverride) == 32);

struct ScenarioRecord {
  uint32_t Signature;
  uint32_t Size; ///< Bytes used, header and overrides included.
  uint32_t Boot; ///< A BootKind.
  uint32_t Flags;
  uint32_t OverrideCount;
  uint32_t Reserved[3];
  // PolicyOverride Overrides[OverrideCount] follow.
};
static_assert(sizeof(ScenarioRecord) == 32);

constexpr uint32_t MaxOverrides = (SavedDataOffset - sizeof(ScenarioRecord)) / sizeof(PolicyOverride);

/// EBX at the hand-off to the next phase ("HOFF"); EAX holds the HOB list.
constexpr uint32_t HandOffMarker = 0x46464F48;

} // namespace QzPei

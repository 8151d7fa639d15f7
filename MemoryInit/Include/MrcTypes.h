// The basic vocabulary of the memory code: status codes, boot flows, record states and processor kinds.
#pragma once

#include <Cpp/Support.h>
#include <MemoryTypes.h>

/// The result of every task and of most functions of the memory code.
enum class MrcStatus : UINT32 {
  Success               = 0,
  Failure               = 1, // a support function failed, or a wait timed out; also "no task ran"
  InvalidArgument       = 2, // an id or selector outside its table; LPDDR3 byte maps invalid; DDR4-only refusal
  CasLatencyNotCoded    = 3, // no mode-register code holds the CAS latency
  NoPassingWindow       = 6, // a training sweep found no passing window
  ReceiveEnableFailed   = 7,
  WriteLevelingFailed   = 8,
  WindowTooNarrow       = 9,  // only when training failures are fatal
  WriteRecoveryNotCoded = 13, // no mode-register code holds the write recovery
  DimmAbsent            = 14, // slot empty; DRAM type not allowed by the capability registers
  ChannelAbsent         = 15, // channel index above 1, or channel not populated
  HandshakeTimeout      = 18, // a controller handshake did not finish in time
  MemoryTestError       = 20, // the end-of-training memory test found an error
  FrequencyNotReached   = 22, // ratio outside 3..15, lock bit stuck, or locked to another ratio
  ConfigNotSupported    = 23, // no usable DIMM: the engine is told and the boot fails
  SavedDataUnusable     = 24, // the fast flow cannot use the saved data: train cold
  LatencySweepFailed    = 25,
  MixedDramTypes        = 26, // two DIMMs of different DRAM types
  RestartTable          = 28, // clear the outputs and run the task table once more
  WriteRecoveryMismatch = 29, // DDR4 write recovery is not twice the read-to-precharge time
  UnsupportedModule     = 30, // a registered module, or ECC required and missing
  ControllerAbsent      = 33, // no channel populated
  TurnaroundSweepFailed = 35,
};

/// How this boot brings the memory up.
enum class MrcBootFlow : UINT32 {
  Cold = 0, // train from scratch
  Warm = 1, // the DRAM kept its contents and the controller its set-up: restore and re-initialise
  S3   = 2, // resume from suspend to RAM: restore, leave self-refresh
  Fast = 3, // restore the saved training of an earlier boot
};

/// The flag bits of a task-table entry that select the flows it runs in. Their order differs from MrcBootFlow.
struct MrcTaskFlowFlag {
  static constexpr Qz::Field Cold{0}, Fast{1}, Warm{2}, S3{3};
};

/// State words of the channel and DIMM records (input and output).
enum class MrcRecordState : UINT32 {
  Enabled    = 0, // input slot state: look at the slot
  Disabled   = 1, // input: disabled by policy; output: not used
  Present    = 2, // channel enabled or populated, DIMM present and used
  Evaluating = 3, // a DIMM while SPD processing checks it
};

/// The processor kinds that the memory code distinguishes (CPUID family/model/stepping, stepping masked).
enum class MrcCpuId : UINT32 {
  LowPowerA = 0x406E0, // low-power part: one DIMM per channel, two-pass training
  DesktopA  = 0x506E0,
  LowPowerB = 0x806E0,
  DesktopB  = 0x906E0,
};

/// Selects the version that the memory code reports and saves.
enum class MrcCpuType : UINT32 {
  First   = 0,
  Second  = 1,
  Unknown = 2,
};

/// The version of the memory code: {major, minor, revision, build}.
struct MrcVersion {
  UINT8 Major;
  UINT8 Minor;
  UINT8 Revision;
  UINT8 Build;
};
static_assert(sizeof(MrcVersion) == 4);

/// Reference clock of the DDR ratio.
enum class MrcReferenceClock : UINT32 {
  Ref133Mhz = 0, // 266.67 MHz base
  Ref100Mhz = 1, // 200 MHz base
};

/// The controller can run two channels of two DIMMs of two ranks each; byte lanes 0..7 carry data, lane 8 ECC.
inline constexpr UINT32 MrcChannelCount    = 2;
inline constexpr UINT32 MrcDimmsPerChannel = 2;
inline constexpr UINT32 MrcRanksPerDimm    = 2;
inline constexpr UINT32 MrcRanksPerChannel = 4;
inline constexpr UINT32 MrcLaneCount       = 9;
inline constexpr UINT32 MrcBitsPerLane     = 8;
inline constexpr UINT32 MrcSpdImageSize    = 512;
inline constexpr UINT64 MrcWaitTimeout     = 10000; // units of the platform time stamp

// The layout of the task table: one entry per step, with the flows and passes it runs in.
#pragma once

#include "MrcTypes.h"

/// The ids by which the policy's enable bits and the platform's task hook switch steps off. Ids from
/// MrcUncheckedTaskId on are never checked; the last four ids below are hook calls from inside steps.
enum class MrcTaskId : UINT32 {
  FastBootCheck           = 0,
  RestoreTrainingData     = 1,
  SpdProcessing           = 3,
  MailboxConfigCheck      = 4,
  InitOutputs             = 5,
  CheckCapabilities       = 6,
  McConfiguration         = 7,
  CalculateMemoryMap      = 8,
  JedecReset              = 9,
  SetByteControlBit23     = 10,
  EarlyCommand            = 12,
  Lpddr3ModeRegisters     = 13,
  ReceiverOffset          = 14,
  ReadMpr                 = 15,
  ReceiveEnable           = 16,
  WriteLeveling           = 17,
  Lpddr3WriteLatencySet   = 18,
  CenterParam0            = 19,
  CenterParam5WithVref    = 20,
  SweepWriteCentering     = 21,
  Params3And0Tweak        = 22,
  SweepCentering          = 23,
  EarlySweepCentering     = 24,
  CenterParam1            = 25,
  ParamByDramType         = 27,
  DimmOdt                 = 28,
  Params3And0             = 29,
  Params18And19           = 30,
  Param1                  = 31,
  Param4                  = 32,
  Param5                  = 33,
  Params6And7             = 34,
  Comp                    = 35,
  ReportPowerSavings      = 36,
  CenterParam2            = 37,
  CenterParam1WithLimits  = 38,
  CommandVrefLpddr3       = 39,
  CompCodesA              = 40,
  CommandVref             = 41,
  CompCodesB              = 42,
  PerBitCentering         = 43,
  TimingCentering2D       = 44,
  CommandTiming           = 45,
  ShiftClockCommand       = 46,
  Latency                 = 47,
  Turnarounds             = 48,
  CenterParam11           = 49,
  SaveTrainingData        = 50,
  MarginCheck             = 51,
  RestoreRegisters        = 53,
  ReinitRanksAfterRestore = 55,
  WaitDdrIoInit           = 56,
  PlatformHook            = 57,
  MemoryClear             = 58,
  MemoryTest              = 59,
  UpdateChannelTiming     = 60,
  DramVendorWorkaround    = 61,
  FinalizeController      = 62,
  VendorRefreshSetup      = 63,
  McInitHandshake         = 64,
  SendPowerMailbox        = 65,
  SetMcInitDone           = 66,
  ProgramDdrRatio         = 67, // hook inside the controller configuration: skips the ratio programming
  AfterDdrRatio           = 68, // hook after it; the answer is not used
  FinalizeStart           = 70, // hooks inside the final set-up; the answers are not used
  FinalizeTimingDone      = 71,
  RetrainCheck            = 73,
  LoadModeRegisterCopies  = 75,
};

struct MrcHostRecord;
using MrcTaskFunction = MrcStatus(MrcHostRecord &Host);

/// Post code of an entry that shows the sequencer's running count instead of its own.
inline constexpr UINT16 MrcRunningPostCode = 0xFFFF;
/// The first running post code, and the code sent when memory initialisation starts.
inline constexpr UINT16 MrcPostCodeBase = 0xDD00;
/// Task ids from this one on are not checked against the policy or the platform's hook.
inline constexpr UINT32 MrcUncheckedTaskId = 75;
/// An entry with this restart limit runs however often the table restarts.
inline constexpr UINT8 MrcAlwaysRestart = 0xFF;

#pragma pack(push, 1)

struct MrcTaskEntry {
  Qz::Ptr32<MrcTaskFunction> Function; // empty entries have none
  UINT16                     PostCode;
  MrcTaskId                  TaskId;
  UINT8                      Level; // 0: the task runs with the output's level field set to 0
  UINT8                      Flags; // MrcTaskFlowFlag bits, then the bits below
  UINT8                      Reserved[3];
  UINT8                      RestartLimit; // runs only while the restart count is below it

  static constexpr Qz::Field InPass0{4}, InPass1{5}, MarginCheckAfter{6};
};

#pragma pack(pop)

/// One step of the table as the firmware keeps it: the fields of MrcTaskEntry with a native function pointer (a
/// 32-bit pointer field cannot be filled in read-only data) and the step's name for the log. A step without a
/// function is passed over.
struct MrcTaskStep {
  MrcTaskFunction *Function;
  const CHAR8     *Name;
  UINT16           PostCode;
  MrcTaskId        TaskId;
  UINT8            Flags; // MrcTaskFlowFlag bits and MrcTaskEntry's pass and margin-check bits
  UINT8            RestartLimit = MrcAlwaysRestart;
  UINT8            Level        = 1; // 0: the task runs with the output's level field set to 0
};

static_assert(sizeof(MrcTaskEntry) == 16);
static_assert(offsetof(MrcTaskEntry, PostCode) == 4);
static_assert(offsetof(MrcTaskEntry, TaskId) == 6);
static_assert(offsetof(MrcTaskEntry, Level) == 10);
static_assert(offsetof(MrcTaskEntry, Flags) == 11);
static_assert(offsetof(MrcTaskEntry, RestartLimit) == 15);

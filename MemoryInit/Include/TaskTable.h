// The layout of the task table: one entry per step, with the flows and passes it runs in.
#pragma once

#include "MrcTypes.h"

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
  UINT32                     TaskId;
  UINT8                      Level; // 0: the task runs with the output's level field set to 0
  UINT8                      Flags; // MrcTaskFlowFlag bits, then the bits below
  UINT8                      Reserved[3];
  UINT8                      RestartLimit; // runs only while the restart count is below it

  static constexpr Qz::Field InPass0{4}, InPass1{5}, MarginCheckAfter{6};
};

#pragma pack(pop)

static_assert(sizeof(MrcTaskEntry) == 16);
static_assert(offsetof(MrcTaskEntry, PostCode) == 4);
static_assert(offsetof(MrcTaskEntry, TaskId) == 6);
static_assert(offsetof(MrcTaskEntry, Level) == 10);
static_assert(offsetof(MrcTaskEntry, Flags) == 11);
static_assert(offsetof(MrcTaskEntry, RestartLimit) == 15);

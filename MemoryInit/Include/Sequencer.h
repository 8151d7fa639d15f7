// The sequencer: walks a task table once per pass, restarts it once when a step asks for it, and decides which
// steps the policy and the platform switch off.
#pragma once

#include "HostRecord.h"
#include "TaskTable.h"

/// A task table.
struct MrcTaskTableView {
  const MrcTaskStep *Steps;
  UINT32             Count;
};

/// The shipped table of 66 entries.
MrcTaskTableView MrcTaskTable();
/// The margin limits every pass starts from.
const MrcMarginLimitTable &MrcDefaultMarginLimits();

/// Runs the passes that the pass selection asks for. Returns the status of the last step that ran, or Failure when
/// none ran.
MrcStatus MrcRunTaskTable(MrcHostRecord &Host, const MrcTaskTableView &Table);

/// Non-zero when the step of TaskId is switched off, by the policy's rule or by the platform's task hook (which is
/// asked for every checked id, whatever the rule says).
UINT32 MrcShouldSkipTask(MrcHostRecord &Host, MrcTaskId TaskId);

/// Zeroes the output region and the sequencer state and writes their size words back: what a restart, a second
/// pass and a retry of the whole run start from.
VOID MrcClearOutputs(MrcHostRecord &Host);

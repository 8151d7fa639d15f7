// The margin limits of a pass, the check that asks for a second run of the task table when a margin is too small,
// and the margin measurement that fills the margin report of the output region.
#pragma once

#include "../Include/HostRecord.h"

/// The column of the margin limit table.
enum class MrcMarginLimitColumn : UINT8 {
  Upm     = 0, // the margin a step aims for
  Power   = 1, // the margin a power optimisation may not go below
  Retrain = 2, // at or below it the task table is run once more
};

/// The pass's limit of a margin parameter in tenths of a step, with the corrections of the DRAM type, the data
/// rate and the processor; 0 for a parameter without a row.
UINT16 MrcGetMarginLimit(const MrcHostRecord &Host, MarginParameter Parameter, MrcMarginLimitColumn Column);

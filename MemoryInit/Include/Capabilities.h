// The controller's capability limits, as the host bridge's capability registers and the policy set them.
#pragma once

#include "HostRecord.h"

/// Sets the fastest data rate and its clock period, the reference clock and whether the 100 MHz reference is
/// permitted. SPD processing calls it once every slot has been validated.
VOID MrcGetCapabilityFrequencyLimit(MrcHostRecord &Host);

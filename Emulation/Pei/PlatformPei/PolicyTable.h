// The silicon policy that the platform publishes: a table of config blocks, each headed by its GUID and length.
#pragma once

#include "Cpp/Edk2Pei.h"
#include "Emulation/Pei/Scenario.h"

/// Builds the table with every block at its default, applies the scenario's overrides, fills the memory
/// services and installs the policy. The table is pool memory, so the silicon module can write to it in place.
EFI_STATUS InstallSiliconPolicy(const QzPei::ScenarioRecord &Scenario);

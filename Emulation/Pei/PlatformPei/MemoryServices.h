// The platform services that the memory code calls through the policy's memory-services block.
#pragma once

#include <Guid/MemoryServicesConfig.h>

inline constexpr EFI_GUID MemoryServicesConfigGuid = MEMORY_SERVICES_CONFIG_GUID;

/// Fills the 44 service slots of the block.
void FillMemoryServices(MemoryServicesConfig &Block);

// The hand-over from the silicon set-up to memory initialisation.
#pragma once

#include <Ppi/SiPreMemPolicy.h>

/// Arms memory initialisation once the silicon is set up on the policy. Defined by the memory-initialisation code.
EFI_STATUS MemInitRegisterNotify(ConfigBlockTable *Policy);

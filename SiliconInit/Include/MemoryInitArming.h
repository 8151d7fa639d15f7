// The hand-over from the silicon set-up to memory initialisation.
#pragma once

#include <Ppi/SiPreMemPolicy.h>

/// Arms memory initialisation once the silicon is set up on the policy: it runs when the boot mode is known (or
/// the trusted-execution step is done, when the policy asks for that). Defined by the memory-initialisation code.
EFI_STATUS MemInitRegisterNotify(ConfigBlockTable *Policy);

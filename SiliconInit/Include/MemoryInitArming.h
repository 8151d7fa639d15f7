// The hand-over from the silicon set-up to memory initialisation.
#pragma once

#include <Ppi/SiPreMemPolicy.h>

/// Arms memory initialisation once the silicon is set up on the policy. Defined by the memory-initialisation code;
/// MemoryInitArming.cpp holds a weak stand-in that arms nothing until that code is linked in.
EFI_STATUS MemInitRegisterNotify(ConfigBlockTable *Policy);

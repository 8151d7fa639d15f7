// EDK II's base headers for C++ code: every module's sources include EDK II through these wrappers, so that the
// C declarations keep C linkage.
#pragma once

extern "C" {
#include <Base.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>
}

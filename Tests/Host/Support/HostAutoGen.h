// Included first into every source of the host build, as EDK II's build includes a module's AutoGen.h: the UEFI
// base types, PcdLib and the access macros of the PCDs (generated from the package declarations).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// For position-independent firmware images EDK II makes every later declaration hidden. Here that would hide the C
// library too, and give a C++ type of our own another visibility than the EDK II types it holds; so its base
// headers are read as for code that is not position-independent.
#pragma push_macro("__pic__")
#undef __pic__
#include <PiDxe.h>
#pragma pop_macro("__pic__")
// PcdLib needs the base types first.
#include <Library/PcdLib.h>

extern GUID   gEfiCallerIdGuid;
extern CHAR8 *gEfiCallerBaseName;

#include "HostAutoGenPcd.h"

#ifdef __cplusplus
}
#endif

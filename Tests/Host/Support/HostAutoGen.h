// Included first into every source of the host build, as EDK II's build includes a module's AutoGen.h: the UEFI
// base types, PcdLib and the access macros of the PCDs (generated from the package declarations).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// EDK II makes every later declaration hidden, for firmware images; here they would hide the C library too, and a
// product record holding an EDK II type would have more visibility than its field. So the processor bindings come
// first and their visibility is undone before any type is declared.
#include <ProcessorBind.h>
#if defined(__pic__) && !defined(USING_LTO)
#pragma GCC visibility pop
#endif

#include <PiDxe.h>
// PcdLib needs the base types first.
#include <Library/PcdLib.h>

extern GUID   gEfiCallerIdGuid;
extern CHAR8 *gEfiCallerBaseName;

#include "HostAutoGenPcd.h"

#ifdef __cplusplus
}
#endif

// The setup form sets as the forms' compiler emits them (a UINT32 length, itself included, then the forms package)
// and the setup string packages (a UINT32 length, then 14 string packages), ready for HiiAddPackages.
#pragma once

#include <Cpp/Edk2Base.h>

extern "C" {
#include "FormVariables.h"
#include "Generated/SetupStringsIds.h"
#include <Guid/FactoryDataVariable.h>
#include <Guid/SetupFormSets.h>
#include <Guid/SetupVariable.h>

extern UINT8 MainBin[];
extern UINT8 SecurityBin[];
extern UINT8 AdvancedBin[];
extern UINT8 UefiDriversBin[];
extern UINT8 SetupStringsArray[];
}

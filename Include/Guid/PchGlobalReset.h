// A platform-specific reset whose reset data ends with this GUID asks the PCH for a global reset.
#pragma once

#include <Cpp/Edk2Base.h>

extern "C" {
extern EFI_GUID gPchGlobalResetGuid;
}

#pragma pack(push, 1)
/// The reset data of a global reset request: a name, then the GUID.
struct PchGlobalResetData {
  CHAR16   Name[10]; ///< "PCH_RESET" and its terminator.
  EFI_GUID Guid;
};
#pragma pack(pop)
static_assert(sizeof(PchGlobalResetData) == 36);

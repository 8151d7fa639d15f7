// The setup settings as the notebook's platform keeps them: every buffer varstore of the setup forms is a
// variable of the same name, made at its size with the forms' defaults and the notebook's hardware profile.
#pragma once

#include <Cpp/Edk2Dxe.h>

enum class SeedMode {
  MissingOnly, ///< create what does not exist yet
  Defaults,    ///< also put the defaults back into settings that exist
};

/// Seeds the varstores of the form set FormSetGuid, or of every setup form set when it is NULL. Volatile
/// variables and the factory data are never rewritten.
VOID SeedSettingVariables(IN CONST EFI_GUID *FormSetGuid, IN SeedMode Mode);

/// Calls Visit(Guid, Name) for every buffer varstore of the setup form sets.
VOID ForEachSettingVariable(VOID (*Visit)(IN CONST EFI_GUID *Guid, IN CONST CHAR16 *Name));

// The forms' compiler includes a header of this name (the library's base name and "StrDefs.h") before each form
// set. The string ids come from the setup string table, not from EDK II's string tools, so that they stay fixed.
#pragma once

#include "Generated/SetupStringsIds.h"

// Names of the GUIDs that a PEI report shows, so that it reads as text.
#pragma once

#include <string>

#include "FirmwareImage.h"

namespace Emulation::Pei {

/// The name of a well-known PPI, HOB or file GUID, or its text form.
std::string NameOf(const Guid &Value);

} // namespace Emulation::Pei

// What SPD processing needs besides the product and the host stand-ins: the capability step with the fastest
// limit, so that every rate of the frequency table can be reached.
#include <Cpp/Edk2Base.h>

#include "Capabilities.h"

VOID MrcGetCapabilityFrequencyLimit(MrcHostRecord &Host) {
  Host.Output.MinTckFs = 483871; // 4133 MT/s
}

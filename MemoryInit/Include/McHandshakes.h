// The controller handshakes that more than one layer uses.
#pragma once

#include "HostRecord.h"

/// Waits for the controller to report its initialisation done; HandshakeTimeout when it does not.
MrcStatus MrcWaitForMcInitDone(MrcHostRecord &Host);
/// Resets the DDR I/O and waits for the reset to end; HandshakeTimeout when it does not.
MrcStatus MrcIoReset(MrcHostRecord &Host);

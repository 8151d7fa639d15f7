// Controller handshakes that the clock programming and the DRAM steps share: initialisation done, DDR-I/O reset.
#include "../Include/McHandshakes.h"
#include "../Include/McAccess.h"
#include "../Include/MrcWait.h"
#include "../Include/Registers/Controller.h"

// Polls the status register until InitDone reads as set. Running out of time is reported as
// HandshakeTimeout.
MrcStatus MrcWaitForMcInitDone(MrcHostRecord &Host) {
  const bool Done =
      MrcWaitUntil(Host, [&] { return McInitStatus::InitDone.IsSet(McRegRead32(Host, McInitStatus::Offset)); });
  return Done ? MrcStatus::Success : MrcStatus::HandshakeTimeout;
}

MrcStatus MrcIoReset(MrcHostRecord &Host) {
  // The read keeps the other control bits, since the write covers the whole register. The wait
  // then ends when the ResetIo bit set here reads as clear again.
  const UINT32 Control = McRegRead32(Host, McInitControl::Offset);
  McRegWrite32(Host, McInitControl::Offset, static_cast<UINT32>(Control | McInitControl::ResetIo.Mask()));
  const bool Done =
      MrcWaitUntil(Host, [&] { return !McInitControl::ResetIo.IsSet(McRegRead32(Host, McInitControl::Offset)); });
  // The settling time is spent after a timeout too, before the status is returned.
  MrcStall(Host, 1440);
  return Done ? MrcStatus::Success : MrcStatus::HandshakeTimeout;
}

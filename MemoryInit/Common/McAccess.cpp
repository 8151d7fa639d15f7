// Controller and PCI configuration access through the service table.
#include "../Include/McAccess.h"
#include "../Include/Registers/DdrIo.h"

namespace {

// Register offsets are relative to MchBar, and the sum is a plain 32-bit addition with no range
// check, so callers must pass an offset inside the window.
UINT32 McAddress(const MrcHostRecord &Host, UINT32 Offset) {
  return Host.Input.MchBar + Offset;
}

} // namespace

// The access counter goes up before the call, so the count covers polling reads and short stalls
// as well.
UINT32 McRegRead32(MrcHostRecord &Host, UINT32 Offset) {
  Host.Output.RegisterReads = Host.Output.RegisterReads + 1;
  return Target(MrcServices(Host).Platform.MmioRead32)(McAddress(Host, Offset));
}

// A 64-bit access counts as one read.
UINT64 McRegRead64(MrcHostRecord &Host, UINT32 Offset) {
  Host.Output.RegisterReads = Host.Output.RegisterReads + 1;
  return Target(MrcServices(Host).Platform.MmioRead64)(McAddress(Host, Offset));
}

// The write helpers return the value they were given, not a read-back, so the result does not show
// which bits the register kept.
UINT8 McRegWrite8(MrcHostRecord &Host, UINT32 Offset, UINT8 Value) {
  Host.Output.RegisterWrites = Host.Output.RegisterWrites + 1;
  Target(MrcServices(Host).Platform.MmioWrite8)(McAddress(Host, Offset), Value);
  return Value;
}

UINT32 McRegWrite32(MrcHostRecord &Host, UINT32 Offset, UINT32 Value) {
  Host.Output.RegisterWrites = Host.Output.RegisterWrites + 1;
  Target(MrcServices(Host).Platform.MmioWrite32)(McAddress(Host, Offset), Value);
  return Value;
}

UINT64 McRegWrite64(MrcHostRecord &Host, UINT32 Offset, UINT64 Value) {
  Host.Output.RegisterWrites = Host.Output.RegisterWrites + 1;
  Target(MrcServices(Host).Platform.MmioWrite64)(McAddress(Host, Offset), Value);
  return Value;
}

// The AllGroups marker is expanded into four separate writes, one for each group, which also count
// as four in RegisterWrites. Other group numbers go to one register.
VOID McWriteByteGroupRegister(MrcHostRecord &Host, UINT8 Group, UINT32 Value) {
  if (Group == LaneReceiverDeskew::AllGroups) {
    for (UINT32 Each = 0; Each < 4; Each++) {
      McRegWrite32(Host, LaneReceiverDeskew::Group(Each), Value);
    }
    return;
  }
  McRegWrite32(Host, LaneReceiverDeskew::Group(Group), Value);
}

VOID McWriteChannelRankByteRegister(MrcHostRecord &Host, UINT8 Channel, UINT8 Lane, UINT8 Rank, UINT32 Value) {
  McRegWrite32(Host, LaneReceiverDeskew::For(Channel, Lane, Rank), Value);
}

// The address must reach the index port before the data port is read, and nothing may use the
// index port in between. Both port numbers come from the policy copy that MrcWireServiceTable
// fills, so the wiring has to run first.
UINT32 MrcPciRead32Cf8(MrcHostRecord &Host, UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register) {
  MrcServiceTable &Services = MrcServices(Host);
  UINT32           Address  = Target(Services.Platform.GetPciCf8Address)(Bus, Device, Function, Register);
  Target(Services.Platform.IoWrite32)(Host.Input.Policy.PciIndexPort, Address);
  return Target(Services.Platform.IoRead32)(Host.Input.Policy.PciDataPort);
}

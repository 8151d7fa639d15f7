// Access to the memory controller and to PCI configuration space, through the platform's service table. Every
// controller access is counted in the output region.
#pragma once

#include "HostRecord.h"
#include "ServiceTable.h"

/// What a 32-bit pointer of a packed layout points to. The pointer is taken by value: calling a member function on
/// the packed field itself would bind a reference to a misaligned object.
template <class T>
T *Target(Qz::Ptr32<T> Pointer) {
  return Pointer.Get();
}

/// The run's service table.
inline MrcServiceTable &MrcServices(const MrcHostRecord &Host) {
  return *Target(Host.Input.Services);
}

UINT32 McRegRead32(MrcHostRecord &Host, UINT32 Offset);
UINT64 McRegRead64(MrcHostRecord &Host, UINT32 Offset);
/// The writes return the value written.
UINT8  McRegWrite8(MrcHostRecord &Host, UINT32 Offset, UINT8 Value);
UINT32 McRegWrite32(MrcHostRecord &Host, UINT32 Offset, UINT32 Value);
UINT64 McRegWrite64(MrcHostRecord &Host, UINT32 Offset, UINT64 Value);

/// Writes the receiver-offset byte-group register of every lane; group 0xFF writes all four groups.
VOID McWriteByteGroupRegister(MrcHostRecord &Host, UINT8 Group, UINT32 Value);
/// Writes one lane's receiver-offset register of one rank.
VOID McWriteChannelRankByteRegister(MrcHostRecord &Host, UINT8 Channel, UINT8 Lane, UINT8 Rank, UINT32 Value);

/// Reads a PCI configuration dword through the index and data ports of the policy.
UINT32 MrcPciRead32Cf8(MrcHostRecord &Host, UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register);

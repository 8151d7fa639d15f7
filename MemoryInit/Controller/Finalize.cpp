// The last steps of every flow: the DRAM power values for the processor and the marks that initialisation is done.
#include "../Include/McAccess.h"
#include "../Include/MrcWait.h"
#include "../Include/Registers/Controller.h"
#include "../Include/Registers/HostBridge.h"
#include "../Include/TaskSteps.h"

namespace {

constexpr UINT32 MailboxKind          = 1;
constexpr UINT32 MailboxDramPower[2]  = {0x20, 0x120};
constexpr UINT32 MailboxWarmResetDone = 0x122;

bool FirstOfTwo(const MrcHostRecord &Host) {
  return static_cast<MrcPassSelection>(Host.Input.Policy.PassSelection) == MrcPassSelection::BothPasses &&
         Target(Host.Sequencer)->Pass == 0;
}

/// Sets Bit of McInitControl and waits for the controller to clear it, against a deadline the caller keeps.
bool PulseAndWait(MrcHostRecord &Host, Qz::Field Bit, const MrcDeadline &Deadline) {
  McRegWrite32(Host, McInitControl::Offset, static_cast<UINT32>(McRegRead32(Host, McInitControl::Offset) | Bit.Mask()));
  for (;;) {
    if (!Bit.IsSet(McRegRead32(Host, McInitControl::Offset))) {
      return true;
    }
    if (Deadline.Passed()) {
      return false;
    }
  }
}

MrcStatus MrcWarmResetMcHandshake(MrcHostRecord &Host) {
  const MrcDeadline Deadline(Host);
  if (!PulseAndWait(Host, McInitControl::EnterSelfRefresh, Deadline) ||
      !PulseAndWait(Host, McInitControl::LeaveSelfRefresh, Deadline)) {
    return MrcStatus::HandshakeTimeout;
  }
  UINT32 Status = 0;
  Target(MrcServices(Host).Platform.MailboxWrite)(MailboxKind, MailboxWarmResetDone, 0, &Status);
  return MrcStatus::Success;
}

VOID MrcCommitRangeRegisters(MrcHostRecord &Host) {
  const auto &Out = Host.Output;
  for (UINT32 Index = 0; Index < Out.AddressRangeCount && Index < 4; ++Index) {
    const MrcAddressRange Range   = Out.AddressRanges[Index];
    const UINT64          Address = UINT64{Range.High} << 32 | Range.Low;
    UINT64                Value   = Address | AddressRangeRegister::Enable.Mask();
    if (Out.RemapEnabled != 0 && (UINT64{Out.RemapBase} << 20) <= Address &&
        Address < (UINT64{Out.TotalMemoryMb} << 20)) {
      Value |= AddressRangeRegister::InRemapWindow.Mask();
    }
    McRegWrite64(Host, AddressRangeRegister::For(Index), Value);
  }
}

VOID MrcLockMemoryMapRegisters(MrcHostRecord &Host) {
  McRegWrite32(Host, MemoryMapLock::Offset, MemoryMapLock::Value);
  Target(MrcServices(Host).ProgramUncorePrmrr)(UINT64{Host.Output.SecurityRangeBase} << 20,
                                               UINT64{Host.Input.SecurityRangeMb} << 20);
  if (Host.Input.Policy.LockMemoryMap == 0) {
    return;
  }
  const auto &Services = MrcServices(Host).Platform;
  auto        Address  = [&](UINT32 Register) {
    return Host.Input.PciExpressBase +
           Target(Services.GetPciExpressOffset)(HostBridge::Bus, HostBridge::Device, HostBridge::Function, Register);
  };
  auto SetBit = [&](UINT32 Register, UINT32 Mask) {
    Target(Services.MmioWrite32)(Address(Register), Target(Services.MmioRead32)(Address(Register)) | Mask);
  };
  for (const UINT32 Register :
       {HbTom::Offset, HbTolud::Offset, HbTouud::Offset, HbRemapBase::Offset, HbRemapLimit::Offset,
        HbDmaProtected::Offset, HbGraphicsStolenBase::Offset, HbGttStolenBase::Offset}) {
    SetBit(Register, 1);
  }
  SetBit(HbMeMask::Offset, static_cast<UINT32>(HbMeMask::Lock.Mask()));
  const UINT32 Ggc = Target(Services.MmioRead32)(Address(HbGraphicsControl::Offset)) & 0xFFFF;
  Target(Services.MmioWrite32)(Address(HbGraphicsControl::Offset), Ggc | 1);
  const UINT32 Power = McRegRead32(Host, PowerControl::Offset);
  McRegWrite32(
      Host, PowerControl::Offset,
      PowerControl::ReservedRange.Set(Power, MemoryConfigFlags::ForceReservedRange.IsSet(Host.Input.Policy.Flags)));
}

} // namespace

MrcStatus MrcTaskSendPowerMailbox(MrcHostRecord &Host) {
  const MemoryConfig *Policy = Target(Host.Input.PolicyBlock);
  if (Policy == nullptr || Policy->SendPowerMailbox != 1 || FirstOfTwo(Host)) {
    return MrcStatus::Success;
  }
  auto *Write = Target(MrcServices(Host).Platform.MailboxWrite);
  if (Write == nullptr) {
    return MrcStatus::Success;
  }
  const UINT32 Dimms = Host.Output.Channels[0].DimmCount + Host.Output.Channels[1].DimmCount;
  const UINT32 Vdd   = Host.Output.VddMv[static_cast<UINT32>(Host.Input.Policy.Profile)];
  for (UINT32 Index = 0; Index < 2; ++Index) {
    const UINT16 Scaled = static_cast<UINT16>(UINT64{Dimms} * Vdd * Policy->DramPowerFactor[Index] / 1000);
    const UINT16 Value  = static_cast<UINT16>(UINT32{Scaled} * 256 / 1000);
    UINT32       Status = 0;
    Write(MailboxKind, MailboxDramPower[Index], Value, &Status);
  }
  return MrcStatus::Success;
}

MrcStatus MrcTaskSetMcInitDone(MrcHostRecord &Host) {
  if (FirstOfTwo(Host)) {
    return MrcStatus::Success;
  }
  if (static_cast<MrcPassSelection>(Host.Input.Policy.PassSelection) == MrcPassSelection::PassZero) {
    if (const MrcStatus Status = MrcWarmResetMcHandshake(Host); Status != MrcStatus::Success) {
      return Status;
    }
  }
  MrcCommitRangeRegisters(Host);
  McRegWrite32(Host, McInitControl::Offset,
               static_cast<UINT32>(McRegRead32(Host, McInitControl::Offset) | McInitControl::Bit0.Mask() |
                                   McInitControl::Bit3.Mask() | McInitControl::Bit7.Mask()));
  MrcLockMemoryMapRegisters(Host);
  if (!MrcWaitUntil(Host, [&] { return McInitControl::Done.IsSet(McRegRead32(Host, McInitControl::Offset)); })) {
    return MrcStatus::Failure;
  }
  McRegWrite32(Host, CompCycle::Offset, CompCycle::FinalValue);
  McRegWrite64(Host, McInitDoneMark::Offset, 1);
  return MrcStatus::Success;
}

MrcStatus MrcCallPlatformHookStep(MrcHostRecord &Host) {
  Target(MrcServices(Host).TxtScleanHook)();
  return MrcStatus::Success;
}

// The processor's three mailboxes: the pcode mailbox in MCHBAR, the overclocking mailbox MSR and the MSR pair.
// All three share one handshake: wait until the mailbox is free, post the command with its run bit, wait until it
// is done, then read the command and data registers twice 10 us apart. When both moved, something else is using
// the mailbox and the answer cannot be trusted.
#include "CpuPreMem.h"
#include "CpuRegs.h"

namespace {

using namespace Cpu;

constexpr UINT32 ReadyPolls = 1000;

UINT32 MchBar() {
  return PciExpressRead32(Pcode::HostBridge.At(Pcode::MchBarRegister)) &
         ~static_cast<UINT32>(Pcode::MchBarEnable.Mask());
}

/// One mailbox's command and data registers.
struct Registers {
  UINT32 Command;
  UINT32 Data;
};

Registers ReadRegisters(MailboxType Type) {
  switch (Type) {
    case MailboxType::Pcode: {
      UINT32 Base = MchBar();
      return {MmioRead32(Base + Pcode::Command), MmioRead32(Base + Pcode::Data)};
    }
    case MailboxType::Overclocking: {
      UINT64 Value = AsmReadMsr64(Msr::OcMailbox);
      return {static_cast<UINT32>(Value >> 32), static_cast<UINT32>(Value)};
    }
    default:
      return {static_cast<UINT32>(AsmReadMsr64(Msr::MailboxCommand)),
              static_cast<UINT32>(AsmReadMsr64(Msr::MailboxData))};
  }
}

bool IsBusy(MailboxType Type) {
  switch (Type) {
    case MailboxType::Pcode:
      return MailboxBusy.IsSet(MmioRead32(MchBar() + Pcode::Command));
    case MailboxType::Overclocking:
      return Msr::OcBusy.IsSet(AsmReadMsr64(Msr::OcMailbox));
    default:
      return MailboxBusy.IsSet(AsmReadMsr64(Msr::MailboxCommand));
  }
}

VOID Post(MailboxType Type, UINT32 Command, UINT32 Data) {
  UINT32 Run = Command | MailboxRunCommand;
  switch (Type) {
    case MailboxType::Pcode: {
      UINT32 Base = MchBar();
      MmioWrite32(Base + Pcode::Data, Data);
      MmioWrite32(Base + Pcode::Command, Run);
      break;
    }
    case MailboxType::Overclocking:
      AsmWriteMsr64(Msr::OcMailbox, static_cast<UINT64>(Run) << 32 | Data);
      break;
    default:
      AsmWriteMsr64(Msr::MailboxData, Data);
      AsmWriteMsr64(Msr::MailboxCommand, Run);
      break;
  }
}

bool IsKnown(MailboxType Type) {
  return Type == MailboxType::Pcode || Type == MailboxType::Overclocking || Type == MailboxType::MsrPair;
}

/// Posts a command and collects its answer. The pcode and MSR-pair mailboxes take no data on a read.
EFI_STATUS Exchange(MailboxType Type, UINT32 Command, UINT32 *Data, bool WithData, UINT32 *Status) {
  if (!IsKnown(Type)) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Result = MailboxWaitReady(Type);
  if (EFI_ERROR(Result)) {
    return Result;
  }
  if (WithData || Type == MailboxType::Overclocking) {
    Post(Type, Command, *Data);
  } else {
    UINT32 Run = Command | MailboxRunCommand;
    if (Type == MailboxType::Pcode) {
      MmioWrite32(MchBar() + Pcode::Command, Run);
    } else {
      AsmWriteMsr64(Msr::MailboxCommand, Run);
    }
  }
  // A command that never finishes is a time-out, not an answer.
  Result = MailboxWaitReady(Type);
  if (EFI_ERROR(Result)) {
    return Result;
  }
  Registers First = ReadRegisters(Type);
  MicroSecondDelay(10);
  Registers Second = ReadRegisters(Type);
  if (First.Command != Second.Command && First.Data != Second.Data) {
    return EFI_INVALID_PARAMETER;
  }
  *Status = MailboxCompletion.Get(Second.Command);
  if (!WithData) {
    *Data = Second.Data;
  }
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS MailboxWaitReady(MailboxType Type) {
  if (!IsKnown(Type)) {
    return EFI_UNSUPPORTED;
  }
  for (UINT32 Poll = 0; Poll < ReadyPolls; Poll++) {
    if (!IsBusy(Type)) {
      return EFI_SUCCESS;
    }
    MicroSecondDelay(1);
  }
  return EFI_TIMEOUT;
}

EFI_STATUS MailboxWrite(MailboxType Type, UINT32 Command, UINT32 Data, UINT32 *Status) {
  return Exchange(Type, Command, &Data, true, Status);
}

EFI_STATUS MailboxRead(MailboxType Type, UINT32 Command, UINT32 *Data, UINT32 *Status) {
  return Exchange(Type, Command, Data, false, Status);
}

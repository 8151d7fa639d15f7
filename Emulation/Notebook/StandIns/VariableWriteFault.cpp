// A fault injector for the variable store, for tests of what a failed write leaves behind. It is no stand-in for a
// platform interface: it sits between every caller and the variable services.
//
// Scenario opt/qz/variable-fault: "log" numbers every SetVariable call from this driver's start on and logs it as
// "VariableFault: write <n> <name> (<status>) size <bytes> crc <CRC-32 of the data>"; a number n does the same and
// fails the n-th call with EFI_DEVICE_ERROR, without passing it on. Without the scenario nothing is wrapped. The
// original service is put back when boot services end, since this driver's code does not outlive them.
#include "../Include/Scenario.h"

extern "C" {
#include <Guid/EventGroup.h>
#include <Library/UefiRuntimeServicesTableLib.h>
}

namespace {

struct FaultState {
  EFI_SET_VARIABLE Original  = nullptr;
  UINTN            Count     = 0;
  UINTN            FailAt    = 0; // 0: never
  EFI_EVENT        ExitEvent = nullptr;
};

FaultState mFault;

VOID Install(EFI_SET_VARIABLE Service) {
  gRT->SetVariable = Service;
  gRT->Hdr.CRC32   = 0;
  gBS->CalculateCrc32(&gRT->Hdr, gRT->Hdr.HeaderSize, &gRT->Hdr.CRC32);
}

EFI_STATUS EFIAPI FaultySetVariable(IN CHAR16 *Name, IN EFI_GUID *Guid, IN UINT32 Attributes, IN UINTN DataSize,
                                    IN VOID *Data) {
  UINTN      Number = ++mFault.Count;
  EFI_STATUS Status = EFI_DEVICE_ERROR;
  if (Number != mFault.FailAt) {
    Status = mFault.Original(Name, Guid, Attributes, DataSize, Data);
  }
  UINT32 Crc = 0;
  if (DataSize != 0 && Data != nullptr) {
    gBS->CalculateCrc32(Data, DataSize, &Crc);
  }
  DEBUG((DEBUG_INFO, "VariableFault: write %u %s (%r) size %u crc %08x%a\n", static_cast<UINT32>(Number),
         Name != nullptr ? Name : u""_s, Status, static_cast<UINT32>(DataSize), Crc,
         Number == mFault.FailAt ? " on purpose" : ""));
  return Status;
}

VOID EFIAPI Unwrap(IN EFI_EVENT Event, IN VOID *) {
  Install(mFault.Original);
  gBS->CloseEvent(Event);
}

} // namespace

extern "C" EFI_STATUS EFIAPI VariableWriteFaultEntry(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *) {
  auto Text = Scenario::Read("variable-fault");
  if (!Text) {
    return EFI_SUCCESS;
  }
  if (AsciiStrCmp(Text.Get(), "log") != 0) {
    mFault.FailAt = AsciiStrDecimalToUintn(Text.Get());
    if (mFault.FailAt == 0) {
      DEBUG((DEBUG_ERROR, "VariableFault: \"%a\" is neither \"log\" nor a write number\n", Text.Get()));
      return EFI_SUCCESS;
    }
  }
  EFI_STATUS Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Unwrap, nullptr,
                                         &gEfiEventExitBootServicesGuid, &mFault.ExitEvent);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mFault.Original = gRT->SetVariable;
  Install(FaultySetVariable);
  DEBUG((DEBUG_INFO, "VariableFault: wrapping SetVariable, failing write %u\n", static_cast<UINT32>(mFault.FailAt)));
  return EFI_SUCCESS;
}

// Protocol notifications that fire only for instances installed after they were armed.
#include <Cpp/Edk2Dxe.h>
#include <Cpp/Support.h>

extern "C" {
#include <Library/ProtocolNotifyLib.h>
}

extern "C" {

EFI_STATUS EFIAPI CreateProtocolNotifyEvent(IN CONST EFI_GUID *Protocol, IN EFI_EVENT_NOTIFY NotifyFunction,
                                            IN VOID *NotifyContext, OUT VOID **Registration OPTIONAL,
                                            OUT EFI_EVENT *Event) {
  if (Protocol == nullptr || NotifyFunction == nullptr || Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Event            = nullptr;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NotifyFunction, NotifyContext, Event);
  if (EFI_ERROR(Status)) {
    *Event = nullptr;
    return Status;
  }
  VOID *LocalRegistration = nullptr;
  Status                  = gBS->RegisterProtocolNotify(const_cast<EFI_GUID *>(Protocol), *Event,
                                       Registration != nullptr ? Registration : &LocalRegistration);
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(*Event);
    *Event = nullptr;
  }
  return Status;
}

EFI_STATUS EFIAPI CreateProtocolNotifyEventNoSignal(IN CONST EFI_GUID *Protocol, IN EFI_TPL NotifyTpl,
                                                    IN EFI_EVENT_NOTIFY NotifyFunction, IN VOID *NotifyContext,
                                                    OUT VOID **Registration OPTIONAL) {
  EFI_EVENT Event = nullptr;
  return CreateProtocolNotifyEvent(Protocol, NotifyFunction, NotifyContext, Registration, &Event);
}

} // extern "C"

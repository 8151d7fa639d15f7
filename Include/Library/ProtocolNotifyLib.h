// Notifications on protocol installations, and the module's binding to the platform's debug channel.
#pragma once

/// Arms NotifyFunction (at TPL_CALLBACK, whatever NotifyTpl says) for instances of Protocol installed from now on;
/// an instance already installed does not fire it. The result is RegisterProtocolNotify's.
EFI_STATUS EFIAPI CreateProtocolNotifyEventNoSignal(IN CONST EFI_GUID *Protocol, IN EFI_TPL NotifyTpl,
                                                    IN EFI_EVENT_NOTIFY NotifyFunction, IN VOID *NotifyContext,
                                                    OUT VOID **Registration OPTIONAL);

/// The same, handing back the event so that the caller can close it again.
EFI_STATUS EFIAPI CreateProtocolNotifyEvent(IN CONST EFI_GUID *Protocol, IN EFI_EVENT_NOTIFY NotifyFunction,
                                            IN VOID *NotifyContext, OUT VOID **Registration OPTIONAL,
                                            OUT EFI_EVENT *Event);

/// Fires when a debug channel appears: binds to it, or arms a new notification when it is gone again.
VOID EFIAPI DebugChannelNotifyRearm(IN EFI_EVENT Event, IN VOID *Context);

/// The debug channel this module writes to, once bound.
extern VOID   *gDebugChannelInterface;
extern BOOLEAN gDebugChannelAvailable;

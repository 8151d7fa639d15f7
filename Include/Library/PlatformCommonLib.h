// Small platform functions that every DXE module of the package links: pool helpers, string fetch with a language
// fallback, the fast-boot query, the audio-alert setting, the USB host-controller connection and the binding to
// the platform's debug channel.
#pragma once

#include <Protocol/Beep.h>
#include <Protocol/PointerMode.h>

#ifdef __cplusplus
extern "C" {
#endif

/// FreePool(*Pointer) and *Pointer = NULL; nothing when either is NULL.
VOID EFIAPI FreePoolAndNull(IN OUT VOID **Pointer);

/// *Pointer = a zeroed pool buffer of Size bytes. EFI_INVALID_PARAMETER when *Pointer is already set or Size is 0.
EFI_STATUS EFIAPI AllocateIntoEmpty(IN OUT VOID **Pointer, IN UINTN Size);

/// Copies min(DestinationSize, SourceSize) bytes and returns Destination; copies nothing and returns Source when a
/// size or pointer is zero or both pointers are the same.
VOID *EFIAPI CopyMemBounded(OUT VOID *Destination, IN UINTN DestinationSize, IN CONST VOID *Source,
                            IN UINTN SourceSize);

/// The string in the platform language, else in "en-US"; a pool string, or NULL when neither exists.
EFI_STRING EFIAPI HiiGetStringWithFallback(IN EFI_HII_HANDLE HiiHandle, IN EFI_STRING_ID StringId);

/// TRUE when nothing overrides fast boot, the CMOS fast-boot flag is set and the fast-boot policy agrees.
BOOLEAN EFIAPI IsFastBootActive(VOID);

/// Locates the beep interface and reads QZ_AudioAlert once; see gBeep and gAudioAlertSetting.
EFI_STATUS EFIAPI LoadAudioAlertSetting(VOID);

/// TRUE when the beep interface is there and both bytes of QZ_AudioAlert are non-zero (a shorter setting is off).
BOOLEAN EFIAPI AudioAlertsEnabled(VOID);

/// Connects every USB host controller, whatever its programming interface.
EFI_STATUS EFIAPI ConnectUsbHostControllers(VOID);

/// ConnectUsbHostControllers at most once per boot; EFI_ALREADY_STARTED once it has succeeded.
EFI_STATUS EFIAPI ConnectUsbHostControllersOnce(VOID);

/// The browser's pointer-mode interface, located on the first successful call and kept for the module's life.
EFI_STATUS EFIAPI GetPointerModeProtocol(OUT POINTER_MODE_PROTOCOL **Interface);

EFI_STATUS EFIAPI RegisterDebugChannelNotify(VOID);
VOID EFIAPI       DebugChannelNotify(IN EFI_EVENT Event, IN VOID *Context);

/// The caches that LoadAudioAlertSetting fills: NULL until found. Alerts sound only when both bytes of the
/// setting are non-zero.
extern BEEP_PROTOCOL *gBeep;
extern UINT8         *gAudioAlertSetting;

/// The debug channel, once bound.
extern VOID   *gDebugChannel;
extern BOOLEAN gDebugChannelReady;

#ifdef __cplusplus
}
#endif

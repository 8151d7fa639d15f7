// The module's binding to the platform's debug channel: bound at start-up when the channel is there, else as
// soon as it is installed. Nothing is written to it from here.
#include <Cpp/Edk2Dxe.h>
#include <Cpp/Support.h>

extern "C" {
#include <Library/ProtocolNotifyLib.h>
#include <Protocol/DebugChannel.h>
}

namespace {

/// The notifications armed for the channel; closed when the module is unloaded, so that a later installation
/// never calls into a module that is gone.
constexpr UINTN MaxArmed = 8;
EFI_EVENT       mArmed[MaxArmed];
UINTN           mArmedCount = 0;

bool LocateChannel() {
  VOID *Interface = nullptr;
  bool Found = !EFI_ERROR(gBS->LocateProtocol(&gDebugChannelProtocolGuid, nullptr, &Interface)) && Interface != nullptr;
  gDebugChannelInterface = Found ? Interface : nullptr;
  gDebugChannelAvailable = Found ? TRUE : FALSE;
  return Found;
}

void ArmChannelNotify(VOID *Context) {
  EFI_EVENT Event = nullptr;
  if (!EFI_ERROR(
          CreateProtocolNotifyEvent(&gDebugChannelProtocolGuid, DebugChannelNotifyRearm, Context, nullptr, &Event)) &&
      mArmedCount < MaxArmed) {
    mArmed[mArmedCount++] = Event;
  }
}

} // namespace

extern "C" {

VOID   *gDebugChannelInterface = nullptr;
BOOLEAN gDebugChannelAvailable = FALSE;

VOID EFIAPI DebugChannelNotifyRearm(IN EFI_EVENT Event, IN VOID *Context) {
  if (!LocateChannel()) {
    ArmChannelNotify(Context);
  }
}

EFI_STATUS EFIAPI ProtocolNotifyLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  if (!LocateChannel()) {
    ArmChannelNotify(const_cast<CHAR8 *>(gEfiCallerBaseName));
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ProtocolNotifyLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable) {
  for (UINTN Index = 0; Index < mArmedCount; Index++) {
    gBS->CloseEvent(mArmed[Index]);
  }
  mArmedCount = 0;
  return EFI_SUCCESS;
}

} // extern "C"

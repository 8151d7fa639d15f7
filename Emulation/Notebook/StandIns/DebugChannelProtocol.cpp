// Stand-in for the platform's debug channel: each text is written to the firmware's debug log (QEMU's debug
// console port), prefixed with the name of the module that sent it, in DEBUG and RELEASE builds alike.
//
// Scenario opt/qz/debug-channel: "late" installs the channel only at the end of DXE, after every driver that
// binds to it has started; "absent" never installs it; anything else installs it at once.
#include "../Include/Scenario.h"

extern "C" {
#include <Guid/EventGroup.h>
#include <Library/IoLib.h>
#include <Library/PrintLib.h>
#include <Protocol/DebugChannel.h>
}

namespace {

EFI_STATUS EFIAPI WriteToLog(IN DEBUG_CHANNEL_PROTOCOL *, IN CONST CHAR16 *ModuleName, IN CONST CHAR8 *Text) {
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR8 Line[256];
  UINTN Length = AsciiSPrint(Line, sizeof Line, "[%s] %a", ModuleName != nullptr ? ModuleName : u"?"_s, Text);
  IoWriteFifo8(PcdGet16(PcdDebugIoPort), Length, Line);
  return EFI_SUCCESS;
}

DEBUG_CHANNEL_PROTOCOL mDebugChannel = {WriteToLog};
EFI_HANDLE             mHandle       = nullptr;

EFI_STATUS Install() {
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(&mHandle, &gDebugChannelProtocolGuid, &mDebugChannel, nullptr);
  DEBUG((DEBUG_INFO, "DebugChannelProtocol stand-in: installed (%r)\n", Status));
  return Status;
}

VOID EFIAPI InstallAtEndOfDxe(IN EFI_EVENT Event, IN VOID *) {
  gBS->CloseEvent(Event);
  Install();
}

} // namespace

extern "C" EFI_STATUS EFIAPI DebugChannelStandInEntry(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *) {
  auto When = Scenario::Read("debug-channel");
  if (When && AsciiStrCmp(When.Get(), "absent") == 0) {
    DEBUG((DEBUG_INFO, "DebugChannelProtocol stand-in: not installed\n"));
    return EFI_SUCCESS;
  }
  if (When && AsciiStrCmp(When.Get(), "late") == 0) {
    EFI_EVENT Event = nullptr;
    return gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, InstallAtEndOfDxe, nullptr, &gEfiEndOfDxeEventGroupGuid,
                              &Event);
  }
  return Install();
}

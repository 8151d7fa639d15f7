// Notifications that fire only for later installations, and the module's binding to the debug channel.
#include "Host.h"

extern "C" {
#include <Library/ProtocolNotifyLib.h>
#include <Protocol/DebugChannel.h>
EFI_STATUS EFIAPI ProtocolNotifyLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI ProtocolNotifyLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
}

using namespace Qz::Host;

namespace {

constexpr EFI_GUID Watched = {0x5A5A5A5A, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

unsigned    gFired = 0;
VOID EFIAPI CountFired(EFI_EVENT, VOID *) {
  gFired++;
}

TEST(ProtocolNotify, FiresOnlyForLaterInstallations) {
  gFired             = 0;
  int        Earlier = 1;
  int        Later   = 2;
  EFI_HANDLE A       = Boot::Install(Watched, &Earlier);
  ASSERT_EQ(CreateProtocolNotifyEventNoSignal(&Watched, TPL_NOTIFY, CountFired, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gFired, 0u) << "fired for an instance already installed";
  EXPECT_EQ(Boot::Events().back().Tpl, static_cast<EFI_TPL>(TPL_CALLBACK));
  EFI_HANDLE B = Boot::Install(Watched, &Later);
  EXPECT_EQ(gFired, 1u);
  Boot::Uninstall(A, Watched, &Earlier);
  Boot::Uninstall(B, Watched, &Later);

  Boot::FailNext("RegisterProtocolNotify", EFI_OUT_OF_RESOURCES);
  EFI_EVENT Event = nullptr;
  EXPECT_EQ(CreateProtocolNotifyEvent(&Watched, CountFired, nullptr, nullptr, &Event), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Event, nullptr);
  EXPECT_TRUE(Boot::Events().back().Closed) << "the event of a failed registration is closed";
}

TEST(DebugChannelHook, BindsWhenTheChannelAppearsAndLetsGoAtUnload) {
  gDebugChannelAvailable = FALSE;
  ASSERT_EQ(ProtocolNotifyLibConstructor(gImageHandle, gST), EFI_SUCCESS);
  EXPECT_FALSE(gDebugChannelAvailable);
  EXPECT_EQ(Boot::Registrations(gDebugChannelProtocolGuid), 1u);
  EXPECT_EQ(Boot::Events().back().Context, static_cast<void *>(const_cast<CHAR8 *>(gEfiCallerBaseName)));

  DEBUG_CHANNEL_PROTOCOL Channel{};
  EFI_HANDLE             Handle = Boot::Install(gDebugChannelProtocolGuid, &Channel);
  EXPECT_TRUE(gDebugChannelAvailable);
  EXPECT_EQ(gDebugChannelInterface, &Channel);

  ProtocolNotifyLibDestructor(gImageHandle, gST);
  for (const auto &Event : Boot::Events()) {
    EXPECT_TRUE(Event.Closed);
  }
  Boot::Uninstall(Handle, gDebugChannelProtocolGuid, &Channel);
  gDebugChannelAvailable = FALSE;
  gDebugChannelInterface = nullptr;
}

} // namespace

// The platform functions every DXE module links: pool helpers, the HII string fallback, the fast-boot query, the
// audio-alert caches, the one-time USB host-controller connection and the debug-channel binding.
#include "Host.h"
#include "PciIo.h"

#include <Cpp/Pool.h>

extern "C" {
#include <Guid/GlobalVariable.h>
#include <Guid/SetupVariable.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PlatformCommonLib.h>
#include <Protocol/DebugChannel.h>
#include <Protocol/FastBootOverride.h>
#include <Protocol/FastBootPolicy.h>

EFI_STATUS EFIAPI PlatformCommonLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI PlatformCommonLibDestructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
}

#include <cstring>
#include <memory>

namespace {

using namespace Qz;
using Host::PciDevice;

/// The library's module-lifetime caches are never freed in firmware; between tests they are.
class PlatformCommonLib : public testing::Test {
protected:
  void TearDown() override {
    PlatformCommonLibDestructor(gImageHandle, gST); // as when the module is unloaded
    if (gAudioAlertSetting != nullptr) {
      FreePool(gAudioAlertSetting);
    }
    gAudioAlertSetting = nullptr;
    gBeep              = nullptr;
    gDebugChannel      = nullptr;
    gDebugChannelReady = FALSE;
  }
};

// --- Pool helpers ------------------------------------------------------------------------------------------------

TEST_F(PlatformCommonLib, FreePoolAndNullFreesOnceAndAcceptsNulls) {
  FreePoolAndNull(nullptr);
  VOID *Empty = nullptr;
  FreePoolAndNull(&Empty);

  VOID *Buffer = AllocatePool(8);
  FreePoolAndNull(&Buffer);
  EXPECT_EQ(Buffer, nullptr);
  FreePoolAndNull(&Buffer); // a second call is harmless
  EXPECT_EQ(Host::Pool::Live(), 0U);
}

TEST_F(PlatformCommonLib, AllocateIntoEmptyFillsOnlyAnEmptyPointer) {
  VOID *Pointer = nullptr;
  ASSERT_EQ(AllocateIntoEmpty(&Pointer, 12), EFI_SUCCESS);
  ASSERT_NE(Pointer, nullptr);
  const UINT8 Zeroes[12] = {};
  EXPECT_EQ(std::memcmp(Pointer, Zeroes, sizeof Zeroes), 0); // all 12 bytes exist and are zero

  VOID *Held = Pointer;
  EXPECT_EQ(AllocateIntoEmpty(&Pointer, 12), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pointer, Held);
  EXPECT_EQ(Host::Pool::Live(), 1U);
  FreePoolAndNull(&Pointer);

  EXPECT_EQ(AllocateIntoEmpty(&Pointer, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pointer, nullptr);

  Host::Pool::FailAllocation();
  EXPECT_EQ(AllocateIntoEmpty(&Pointer, 4), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Pointer, nullptr);
  EXPECT_EQ(Host::Pool::Live(), 0U);
}

TEST_F(PlatformCommonLib, CopyMemBoundedCopiesTheSmallerSizeOrNothing) {
  UINT8 Source[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  struct Case {
    const char *What;
    bool        NullDestination, NullSource, SamePointer;
    UINTN       DestinationSize, SourceSize;
    UINTN       Copied; ///< 0: nothing copied and Source returned
  };
  const Case Cases[] = {
      {"destination smaller", false, false, false, 4, 10, 4}, {"source smaller", false, false, false, 10, 3, 3},
      {"equal sizes", false, false, false, 10, 10, 10},       {"destination size zero", false, false, false, 0, 10, 0},
      {"source size zero", false, false, false, 10, 0, 0},    {"destination NULL", true, false, false, 10, 10, 0},
      {"source NULL", false, true, false, 10, 10, 0},         {"the same buffer", false, false, true, 10, 10, 0},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    UINT8 Destination[10];
    std::memset(Destination, 0xEE, sizeof Destination);
    VOID       *To     = C.NullDestination ? nullptr : C.SamePointer ? static_cast<VOID *>(Source) : Destination;
    const VOID *From   = C.NullSource ? nullptr : Source;
    VOID       *Result = CopyMemBounded(To, C.DestinationSize, From, C.SourceSize);
    if (C.Copied == 0) {
      EXPECT_EQ(Result, From);
    } else {
      EXPECT_EQ(Result, To);
    }
    for (UINTN Index = 0; Index < sizeof Destination; Index++) {
      EXPECT_EQ(Destination[Index], Index < C.Copied ? Source[Index] : 0xEE) << "byte " << Index;
    }
  }
  EXPECT_EQ(Source[9], 10); // copying a buffer onto itself leaves it alone
}

// --- Strings -----------------------------------------------------------------------------------------------------

TEST_F(PlatformCommonLib, HiiStringFallsBackToEnglishWhenThePlatformLanguageLacksIt) {
  constexpr EFI_STRING_ID Translated = 1, EnglishOnly = 2, Missing = 3;
  EFI_HII_HANDLE          Package = Host::Hii::NewHandle();
  Host::Hii::AddString(Package, "fr-FR", Translated, u"Démarrage");
  Host::Hii::AddString(Package, "en-US", Translated, u"Boot");
  Host::Hii::AddString(Package, "en-US", EnglishOnly, u"Exit");
  Host::Variables::Set(u"PlatformLang", gEfiGlobalVariableGuid, {'f', 'r', '-', 'F', 'R', 0});

  Qz::PoolPtr<CHAR16> Text(HiiGetStringWithFallback(Package, Translated));
  ASSERT_TRUE(Text);
  EXPECT_EQ(Text.Get()[1], u'é'); // the platform language comes first

  Text.Reset(HiiGetStringWithFallback(Package, EnglishOnly));
  EXPECT_EQ(Host::Narrow(Text.Get()), "Exit");

  EXPECT_EQ(HiiGetStringWithFallback(Package, Missing), nullptr);
}

TEST_F(PlatformCommonLib, HiiStringIsNullWhenEnglishIsMissingToo) {
  EFI_HII_HANDLE Package = Host::Hii::NewHandle();
  Host::Hii::AddString(Package, "de-DE", 1, u"Start");
  Host::Hii::AddString(Package, "ja-JP", 2, u"Kidou");
  Host::Variables::Set(u"PlatformLang", gEfiGlobalVariableGuid, {'d', 'e', '-', 'D', 'E', 0});
  EXPECT_EQ(HiiGetStringWithFallback(Package, 2), nullptr);
}

// --- Fast boot ---------------------------------------------------------------------------------------------------

struct Policy {
  static inline EFI_STATUS Result = EFI_SUCCESS;
  static inline UINT32     Answer = 0;
  static inline UINT32     Preset = 0; ///< the value Mode held when the policy was asked
  static inline unsigned   Calls  = 0;

  static EFI_STATUS EFIAPI GetMode(IN OUT UINT32 *Mode) {
    Calls++;
    Preset = *Mode;
    if (EFI_ERROR(Result)) {
      return Result;
    }
    if (Answer != 0) {
      *Mode = Answer;
    }
    return EFI_SUCCESS;
  }
};

TEST_F(PlatformCommonLib, FastBootAnswersFromOverrideCmosAndPolicyInThatOrder) {
  enum PolicyState { Absent, Answers, Fails, LeavesPreset };
  struct Case {
    const char *What;
    bool        Override;
    UINT8       CmosByte;
    PolicyState State;
    UINT32      Mode;
    BOOLEAN     Expected;
  };
  const Case Cases[] = {
      {"flag set, no policy", false, 0x01, Absent, 0, TRUE},
      {"flag set, policy says fast", false, 0x01, Answers, 1, TRUE},
      {"flag set, policy says mode 2", false, 0x01, Answers, 2, FALSE},
      {"flag set, policy fails", false, 0x01, Fails, 0, TRUE},
      {"flag set, policy leaves the preset", false, 0x01, LeavesPreset, 0, FALSE},
      {"flag clear, other bits set", false, 0xFE, Answers, 1, FALSE},
      {"override with the flag set", true, 0xFF, Answers, 1, FALSE},
      {"override with the flag clear", true, 0x00, Absent, 0, FALSE},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    Host::ResetAll();
    Policy::Result = C.State == Fails ? EFI_DEVICE_ERROR : EFI_SUCCESS;
    Policy::Answer = C.State == Answers ? C.Mode : 0;
    Policy::Calls  = 0;
    FAST_BOOT_POLICY_PROTOCOL PolicyInterface{Policy::GetMode};
    if (C.State != Absent) {
      Host::Boot::Install(gFastBootPolicyProtocolGuid, &PolicyInterface);
    }
    if (C.Override) {
      Host::Boot::Install(gFastBootOverrideProtocolGuid, nullptr);
    }
    Host::Io::Cmos(0x72, 0x6B) = C.CmosByte;

    EXPECT_EQ(IsFastBootActive(), C.Expected);

    const auto &Ports = Host::Io::Log();
    if (C.Override) {
      EXPECT_TRUE(Ports.empty()); // the marker decides before the CMOS is read
      EXPECT_EQ(Policy::Calls, 0U);
      continue;
    }
    ASSERT_EQ(Ports.size(), 2U);
    EXPECT_TRUE(Ports[0].Write && Ports[0].Port == 0x72 && Ports[0].Value == 0x6B);
    EXPECT_TRUE(!Ports[1].Write && Ports[1].Port == 0x73 && Ports[1].Width == 1);
    if ((C.CmosByte & 1) == 0) {
      EXPECT_EQ(Policy::Calls, 0U);
    } else if (C.State != Absent) {
      EXPECT_EQ(Policy::Calls, 1U);
      EXPECT_EQ(Policy::Preset, 5U);
    }
  }
}

// --- USB host controllers ----------------------------------------------------------------------------------------

TEST_F(PlatformCommonLib, ConnectsEveryUsbHostControllerAndNothingElse) {
  struct Device {
    UINT8 Base, Sub, Interface;
    bool  Usb;
  };
  const Device Devices[] = {
      {0x0C, 0x03, 0x00, true},  // UHCI
      {0x02, 0x00, 0x00, false}, // network
      {0x0C, 0x03, 0x10, true},  // OHCI
      {0x0C, 0x05, 0x00, false}, // SMBus: serial bus, but not USB
      {0x0C, 0x03, 0x20, true},  // EHCI
      {0x0C, 0x03, 0x30, true},  // XHCI
      {0x0C, 0x03, 0xFE, true},  // any other interface too
      {0x03, 0x00, 0x00, false}, // display
  };
  std::vector<std::unique_ptr<PciDevice>> Installed;
  std::vector<EFI_HANDLE>                 Expected;
  for (const auto &D : Devices) {
    Installed.push_back(std::make_unique<PciDevice>(D.Base, D.Sub, D.Interface));
    EFI_HANDLE Handle = Installed.back()->Install();
    if (D.Usb) {
      Expected.push_back(Handle);
    }
  }

  EXPECT_EQ(ConnectUsbHostControllersOnce(), EFI_SUCCESS);
  std::vector<EFI_HANDLE> Connected;
  for (const auto &Call : Host::Boot::Connected()) {
    Connected.push_back(Call.Controller);
    EXPECT_TRUE(Call.Recursive);
  }
  EXPECT_EQ(Connected, Expected);
  EXPECT_TRUE(PcdGetBool(PcdUsbHostControllersConnected));
  for (const auto &Device : Installed) {
    EXPECT_EQ(Device->ConfigReads, 1U);
  }

  // Once connected in this boot, no module connects them again.
  EXPECT_EQ(ConnectUsbHostControllersOnce(), EFI_ALREADY_STARTED);
  EXPECT_EQ(Host::Boot::Connected().size(), Expected.size());
  EXPECT_EQ(Installed[0]->ConfigReads, 1U);
  EXPECT_EQ(Host::Pool::Live(), 0U); // the handle buffer is freed
}

TEST_F(PlatformCommonLib, AFailedFirstAttemptIsTriedAgain) {
  PciDevice Xhci(0x0C, 0x03, 0x30);
  Xhci.Install();
  Host::Boot::SetConnectResult(Xhci.Handle, EFI_DEVICE_ERROR);

  EXPECT_EQ(ConnectUsbHostControllersOnce(), EFI_DEVICE_ERROR);
  EXPECT_FALSE(PcdGetBool(PcdUsbHostControllersConnected));

  Host::Boot::SetConnectResult(Xhci.Handle, EFI_SUCCESS);
  EXPECT_EQ(ConnectUsbHostControllersOnce(), EFI_SUCCESS);
  EXPECT_EQ(Host::Boot::Connected().size(), 2U);
  EXPECT_TRUE(PcdGetBool(PcdUsbHostControllersConnected));
}

TEST_F(PlatformCommonLib, WithoutPciDevicesNothingIsMarkedConnected) {
  EXPECT_EQ(ConnectUsbHostControllersOnce(), EFI_NOT_FOUND);
  EXPECT_FALSE(PcdGetBool(PcdUsbHostControllersConnected));
}

TEST_F(PlatformCommonLib, OneDeviceThatCannotBeReadDoesNotStopTheOthers) {
  PciDevice Broken(0x0C, 0x03, 0x20), Ehci(0x0C, 0x03, 0x20), Last(0x0C, 0x03, 0x30);
  Broken.ConfigReadResult = EFI_DEVICE_ERROR;
  Broken.Install();
  Ehci.Install();
  Last.Install();

  EXPECT_EQ(ConnectUsbHostControllers(), EFI_SUCCESS); // the result is that of the last device
  ASSERT_EQ(Host::Boot::Connected().size(), 2U);
  EXPECT_EQ(Host::Boot::Connected()[0].Controller, Ehci.Handle);

  Last.ConfigReadResult = EFI_UNSUPPORTED;
  EXPECT_EQ(ConnectUsbHostControllers(), EFI_UNSUPPORTED);
}

TEST_F(PlatformCommonLib, AHandleWithoutItsInterfaceIsSkipped) {
  PciDevice First(0x0C, 0x03, 0x00), Second(0x0C, 0x03, 0x10), Third(0x0C, 0x03, 0x20);
  First.Install();
  Second.Install();
  Third.Install();

  Host::Boot::FailNext("HandleProtocol", EFI_UNSUPPORTED, 1); // the second handle
  EXPECT_EQ(ConnectUsbHostControllers(), EFI_SUCCESS);
  ASSERT_EQ(Host::Boot::Connected().size(), 2U);
  EXPECT_EQ(Host::Boot::Connected()[1].Controller, Third.Handle);

  Host::Boot::FailNext("HandleProtocol", EFI_UNSUPPORTED, 2); // the last handle decides the result
  EXPECT_EQ(ConnectUsbHostControllers(), EFI_UNSUPPORTED);
  EXPECT_EQ(Host::Boot::Connected().size(), 4U);
}

// --- Audio alert -------------------------------------------------------------------------------------------------

VOID EFIAPI Silent(VOID) {}

TEST_F(PlatformCommonLib, AudioAlertSettingIsReadOnceAndCached) {
  BEEP_PROTOCOL Beep{Silent, Silent, Silent};
  Host::Boot::Install(gBeepProtocolGuid, &Beep);
  Host::Variables::Set(u"QZ_AudioAlert", gSetupVariableGuid, {1, 1});

  ASSERT_EQ(LoadAudioAlertSetting(), EFI_SUCCESS);
  EXPECT_EQ(gBeep, &Beep);
  ASSERT_NE(gAudioAlertSetting, nullptr);
  EXPECT_EQ(gAudioAlertSetting[0], 1);
  EXPECT_EQ(gAudioAlertSetting[1], 1);

  // A later change of the setting is not seen: the variable is read once per module load.
  Host::Variables::Set(u"QZ_AudioAlert", gSetupVariableGuid, {0, 0});
  UINT8 *Cached = gAudioAlertSetting;
  EXPECT_EQ(LoadAudioAlertSetting(), EFI_SUCCESS);
  EXPECT_EQ(gAudioAlertSetting, Cached);
  EXPECT_EQ(gAudioAlertSetting[0], 1);
  EXPECT_EQ(Host::Variables::Reads(u"QZ_AudioAlert", gSetupVariableGuid), 2U); // size, then contents
}

TEST_F(PlatformCommonLib, WithoutTheBeepTheVariableIsNotReadAndLaterCallsRetry) {
  Host::Variables::Set(u"QZ_AudioAlert", gSetupVariableGuid, {1, 1});
  EXPECT_EQ(LoadAudioAlertSetting(), EFI_NOT_FOUND);
  EXPECT_EQ(gBeep, nullptr);
  EXPECT_EQ(gAudioAlertSetting, nullptr);
  EXPECT_EQ(Host::Variables::Reads(u"QZ_AudioAlert", gSetupVariableGuid), 0U);

  BEEP_PROTOCOL Beep{Silent, Silent, Silent};
  Host::Boot::Install(gBeepProtocolGuid, &Beep);
  EXPECT_EQ(LoadAudioAlertSetting(), EFI_SUCCESS);
  EXPECT_EQ(gBeep, &Beep);
  ASSERT_NE(gAudioAlertSetting, nullptr);
}

TEST_F(PlatformCommonLib, AMissingSettingIsRetriedAtTheNextCall) {
  BEEP_PROTOCOL Beep{Silent, Silent, Silent};
  Host::Boot::Install(gBeepProtocolGuid, &Beep);

  EXPECT_EQ(LoadAudioAlertSetting(), EFI_NOT_FOUND);
  EXPECT_EQ(gAudioAlertSetting, nullptr);
  EXPECT_EQ(gBeep, &Beep); // the interface stays cached
  EXPECT_EQ(Host::Pool::Live(), 0U);

  Host::Variables::Set(u"QZ_AudioAlert", gSetupVariableGuid, {1, 0});
  EXPECT_EQ(LoadAudioAlertSetting(), EFI_SUCCESS);
  ASSERT_NE(gAudioAlertSetting, nullptr);
  EXPECT_EQ(gAudioAlertSetting[1], 0);
}

TEST_F(PlatformCommonLib, AShortSettingMeansAlertsOff) {
  BEEP_PROTOCOL Beep{Silent, Silent, Silent};
  Host::Boot::Install(gBeepProtocolGuid, &Beep);
  Host::Variables::Set(u"QZ_AudioAlert", gSetupVariableGuid, {1});

  EXPECT_EQ(LoadAudioAlertSetting(), EFI_SUCCESS);
  ASSERT_NE(gAudioAlertSetting, nullptr);
  EXPECT_EQ(gAudioAlertSetting[0], 0); // both bytes readable, and off
  EXPECT_EQ(gAudioAlertSetting[1], 0);
  EXPECT_FALSE(AudioAlertsEnabled());
}

TEST_F(PlatformCommonLib, AlertsNeedTheBeepAndBothBytes) {
  Host::Variables::Set(u"QZ_AudioAlert", gSetupVariableGuid, {1, 1});
  EXPECT_FALSE(AudioAlertsEnabled()); // no beep interface yet

  BEEP_PROTOCOL Beep{Silent, Silent, Silent};
  Host::Boot::Install(gBeepProtocolGuid, &Beep);
  EXPECT_TRUE(AudioAlertsEnabled());
}

// --- Pointer mode ------------------------------------------------------------------------------------------------

// The cache lives inside the library and cannot be put back, so this is the only test that touches it.
TEST_F(PlatformCommonLib, PointerModeIsLookedUpUntilFoundAndThenKept) {
  EXPECT_EQ(GetPointerModeProtocol(nullptr), EFI_INVALID_PARAMETER);

  POINTER_MODE_PROTOCOL *Interface = reinterpret_cast<POINTER_MODE_PROTOCOL *>(1);
  EXPECT_EQ(GetPointerModeProtocol(&Interface), EFI_NOT_FOUND);
  EXPECT_EQ(Interface, nullptr);

  POINTER_MODE_PROTOCOL Installed{};
  EFI_HANDLE            Handle = Host::Boot::Install(gPointerModeProtocolGuid, &Installed);
  EXPECT_EQ(GetPointerModeProtocol(&Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &Installed);

  Host::Boot::Uninstall(Handle, gPointerModeProtocolGuid, &Installed);
  Interface = nullptr;
  EXPECT_EQ(GetPointerModeProtocol(&Interface), EFI_SUCCESS); // kept for the module's life
  EXPECT_EQ(Interface, &Installed);
}

// --- Debug channel -----------------------------------------------------------------------------------------------

DEBUG_CHANNEL_PROTOCOL Channel{nullptr};

TEST_F(PlatformCommonLib, BindsAtStartWhenTheChannelIsThere) {
  Host::Boot::Install(gDebugChannelProtocolGuid, &Channel);
  EXPECT_EQ(PlatformCommonLibConstructor(gImageHandle, gST), EFI_SUCCESS);
  EXPECT_TRUE(gDebugChannelReady);
  EXPECT_EQ(gDebugChannel, &Channel);
  EXPECT_TRUE(Host::Boot::Events().empty());
}

TEST_F(PlatformCommonLib, BindsWhenTheChannelAppearsLater) {
  EXPECT_EQ(PlatformCommonLibConstructor(gImageHandle, gST), EFI_SUCCESS);
  EXPECT_FALSE(gDebugChannelReady);
  auto Events = Host::Boot::Events();
  ASSERT_EQ(Events.size(), 1U);
  EXPECT_EQ(Events[0].Type, UINT32{EVT_NOTIFY_SIGNAL});
  EXPECT_EQ(Events[0].Tpl, EFI_TPL{TPL_CALLBACK});
  EXPECT_STREQ(static_cast<const char *>(Events[0].Context), "Velloquin"); // the module's own name
  EXPECT_EQ(Host::Boot::Registrations(gDebugChannelProtocolGuid), 1U);

  EFI_HANDLE Handle = Host::Boot::Install(gDebugChannelProtocolGuid, &Channel);
  EXPECT_EQ(Host::Boot::Events()[0].Notified, 1U);
  EXPECT_TRUE(gDebugChannelReady);
  EXPECT_EQ(gDebugChannel, &Channel);

  // A channel installed anew is bound again, so the module never keeps an interface that was taken away.
  Host::Boot::Uninstall(Handle, gDebugChannelProtocolGuid, &Channel);
  DEBUG_CHANNEL_PROTOCOL Replacement{nullptr};
  Host::Boot::Install(gDebugChannelProtocolGuid, &Replacement);
  EXPECT_EQ(Host::Boot::Events()[0].Notified, 2U);
  EXPECT_EQ(gDebugChannel, &Replacement);
  EXPECT_EQ(Host::Boot::Events().size(), 1U);
  EXPECT_FALSE(Host::Boot::Events()[0].Closed); // until the module is unloaded
}

TEST_F(PlatformCommonLib, UnloadingClosesAPendingNotification) {
  EXPECT_EQ(PlatformCommonLibConstructor(gImageHandle, gST), EFI_SUCCESS);
  ASSERT_EQ(Host::Boot::Events().size(), 1U);
  EXPECT_FALSE(Host::Boot::Events()[0].Closed);

  EXPECT_EQ(PlatformCommonLibDestructor(gImageHandle, gST), EFI_SUCCESS);
  EXPECT_TRUE(Host::Boot::Events()[0].Closed);
  Host::Boot::Install(gDebugChannelProtocolGuid, &Channel); // reaches no code of the unloaded module
  EXPECT_EQ(Host::Boot::Events()[0].Notified, 0U);
  EXPECT_FALSE(gDebugChannelReady);
}

TEST_F(PlatformCommonLib, ANotificationWithoutAChannelRegistersAgain) {
  EXPECT_EQ(RegisterDebugChannelNotify(), EFI_SUCCESS);
  DebugChannelNotify(nullptr, nullptr); // e.g. the channel was uninstalled again before the notification ran
  EXPECT_FALSE(gDebugChannelReady);
  ASSERT_EQ(Host::Boot::Events().size(), 2U);
  EXPECT_TRUE(Host::Boot::Events()[0].Closed); // one notification waits at a time
  EXPECT_FALSE(Host::Boot::Events()[1].Closed);
  EXPECT_EQ(Host::Boot::Registrations(gDebugChannelProtocolGuid),
            1U); // closing the first took its registration with it
}

TEST_F(PlatformCommonLib, RegisteringReportsAFailedEvent) {
  Host::Boot::FailNext("CreateEvent", EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(RegisterDebugChannelNotify(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Host::Boot::Registrations(gDebugChannelProtocolGuid), 0U);
  // The constructor itself never fails.
  Host::Boot::FailNext("CreateEvent", EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(PlatformCommonLibConstructor(gImageHandle, gST), EFI_SUCCESS);
  EXPECT_FALSE(gDebugChannelReady);
}

} // namespace

// The volatile flag variables built at start-up and refreshed at End-of-DXE.
#include "SetupDriverFakes.h"

#include "../../../SetupConfig/Driver/SetupDriver.h"

extern "C" {
#include <Guid/SetupVariable.h>
#include <Protocol/PlatformInfo.h>
}

using namespace Qz::Host;

namespace {

constexpr UINT32 Volatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

struct Platform {
  static inline UINT8      Info[PLATFORM_INFO_SIZE];
  static inline UINT8      State = 0;
  static EFI_STATUS EFIAPI Get(UINT8 *Out) {
    CopyMem(Out, Info, sizeof(Info));
    return EFI_SUCCESS;
  }
  static UINT8 EFIAPI           Query() { return State; }
  PLATFORM_INFO_PROTOCOL        InfoProtocol{Get};
  PLATFORM_STATE_QUERY_PROTOCOL StateProtocol{Query};
};

class FlagVariables : public ::testing::Test {
protected:
  void SetUp() override {
    gPlatformInfo = nullptr;
    for (UINTN Index = 0; Index < PLATFORM_INFO_SIZE; Index++) {
      Platform::Info[Index] = static_cast<UINT8>(Index + 1);
    }
    Platform::State = 1;
    InfoHandle      = Boot::Install(gPlatformInfoProtocolGuid, &Service.InfoProtocol);
    StateHandle     = Boot::Install(gPlatformStateQueryProtocolGuid, &Service.StateProtocol);
  }
  void TearDown() override {
    Boot::Uninstall(InfoHandle, gPlatformInfoProtocolGuid, &Service.InfoProtocol);
    Boot::Uninstall(StateHandle, gPlatformStateQueryProtocolGuid, &Service.StateProtocol);
    gPlatformInfo = nullptr;
  }
  std::vector<UINT8> Get(const std::u16string &Name) {
    return Variables::Get(Name, gSetupVariableGuid).value_or(std::vector<UINT8>{});
  }

  Platform   Service;
  EFI_HANDLE InfoHandle = nullptr, StateHandle = nullptr;
};

TEST_F(FlagVariables, PlatformSupportIsCopiedFromThePlatformInformation) {
  Variables::Set(u"HddOptions", gSetupVariableGuid, {2, 0});
  Variables::Set(u"PwDisplay", gSetupVariableGuid, {7, 8}, Volatile);
  Variables::Set(u"MudAndSysIdsDisplay", gSetupVariableGuid, {1, 2, 3}, Volatile); // larger than its layout
  InitFlagVariables();

  std::vector<UINT8> Support = Get(u"PlatformSupport");
  ASSERT_EQ(Support.size(), 39u);
  EXPECT_EQ(Variables::AttributesOf(u"PlatformSupport", gSetupVariableGuid), Volatile);
  struct {
    UINTN Byte;
    UINT8 Value;
  } Expected[] = {{0, 7},  {1, 8},   {2, 0},  {7, 9},   {8, 1},   {10, 0},  {16, 10}, {23, 17},
                  {27, 0}, {31, 24}, {32, 0}, {33, 26}, {36, 30}, {37, 31}, {38, 32}};
  for (auto [Byte, Value] : Expected) {
    EXPECT_EQ(Support[Byte], Value) << "byte " << Byte;
  }
  EXPECT_EQ(Get(u"SetupMemFlags"), (std::vector<UINT8>{0, 0, 0, 1}));
  EXPECT_EQ(Get(u"SetupMiscMemFlags"), std::vector<UINT8>(5, 0));
  std::vector<UINT8> Security = Get(u"SecurtiyMemFlags");
  ASSERT_EQ(Security.size(), 9u);
  EXPECT_EQ(Security[7], 1);
  EXPECT_EQ(Get(u"PwDisplay"), (std::vector<UINT8>{7, 8})) << "an existing display flag stays";
  EXPECT_EQ(Get(u"RestoreApplyDisplay"), std::vector<UINT8>(4, 0));
  EXPECT_EQ(Get(u"MudAndSysIdsDisplay"), (std::vector<UINT8>{1, 2, 3})) << "a variable of another size was rewritten";

  // End-of-DXE adds the USB-storage lock and refreshes the CD-ROM byte.
  Platform::Info[24] = 25;
  Platform::Info[30] = 99;
  EFI_EVENT Event    = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetupEndOfDxeNotify, nullptr, &Event), EFI_SUCCESS);
  SetupEndOfDxeNotify(Event, nullptr);
  Support = Get(u"PlatformSupport");
  ASSERT_EQ(Support.size(), 39u);
  EXPECT_EQ(Support[32], 25);
  EXPECT_EQ(Support[37], 99);
}

TEST_F(FlagVariables, WithoutPlatformInformationEverythingIsZero) {
  Boot::Uninstall(InfoHandle, gPlatformInfoProtocolGuid, &Service.InfoProtocol);
  InfoHandle = Boot::Install(gEfiCallerIdGuid, &Service.InfoProtocol); // keeps TearDown's uninstall valid
  Variables::Set(u"HddOptions", gSetupVariableGuid, {2});              // too short to count
  InitFlagVariables();
  EXPECT_EQ(Get(u"PlatformSupport"), std::vector<UINT8>(39, 0));
  EXPECT_EQ(Get(u"SetupMemFlags"), std::vector<UINT8>(4, 0));
  Boot::Uninstall(InfoHandle, gEfiCallerIdGuid, &Service.InfoProtocol);
  InfoHandle = Boot::Install(gPlatformInfoProtocolGuid, &Service.InfoProtocol);
}

TEST_F(FlagVariables, AStaleNonVolatileCopyIsReplaced) {
  // Left in the store by an earlier firmware: the forms must not test its contents.
  constexpr UINT32 Stored = EFI_VARIABLE_NON_VOLATILE | Volatile;
  Variables::Set(u"SetupMiscMemFlags", gSetupVariableGuid, {1, 1, 1, 1, 1}, Stored);
  Variables::Set(u"PlatformSupport", gSetupVariableGuid, std::vector<UINT8>(39, 0), Stored);
  Variables::Set(u"PwDisplay", gSetupVariableGuid, {1, 0}, Stored);
  InitFlagVariables();
  EXPECT_EQ(Get(u"SetupMiscMemFlags"), std::vector<UINT8>(5, 0));
  EXPECT_EQ(Variables::AttributesOf(u"SetupMiscMemFlags", gSetupVariableGuid), Volatile);
  EXPECT_EQ(Get(u"PlatformSupport")[0], 7);
  EXPECT_EQ(Variables::AttributesOf(u"PlatformSupport", gSetupVariableGuid), Volatile);
  EXPECT_EQ(Get(u"PwDisplay"), (std::vector<UINT8>{1, 0})) << "an existing display flag stays as it is";
}

TEST_F(FlagVariables, EndOfDxeLeavesAShortPlatformSupportAlone) {
  Variables::Set(u"PlatformSupport", gSetupVariableGuid, {1, 2, 3}, Volatile);
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetupEndOfDxeNotify, nullptr, &Event), EFI_SUCCESS);
  SetupEndOfDxeNotify(Event, nullptr);
  EXPECT_EQ(Get(u"PlatformSupport"), (std::vector<UINT8>{1, 2, 3}));
  EXPECT_TRUE(Boot::Events().back().Closed);
}

} // namespace

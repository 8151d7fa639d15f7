// The driver's entry: the four form sets and the strings-only package list, the driver's own two services, and
// an entry that fails taking back everything it registered.
#include "SetupDriverFakes.h"

#include "../../../SetupConfig/Driver/SetupDriver.h"

extern "C" {
#include <Guid/SetupFormSets.h>
#include <Guid/SetupVariable.h>
#include <Protocol/PlatformInfo.h>
#include <Protocol/SetupFormSetHandle.h>
EFI_STATUS EFIAPI SetupDriverEntry(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
}

using namespace Qz::Host;

namespace {

class DriverEntry : public ::testing::Test {
protected:
  void SetUp() override { SetupFakes::Reset(); }
  void TearDown() override {
    // The driver stays resident: take its registrations down by hand, so that the next test starts empty.
    if (gSetupFormSets != nullptr) {
      for (UINTN Index = 0; Index < SetupFormSetCount; Index++) {
        SetupFormSetPrivate &Record = gSetupFormSets[Index];
        gBS->UninstallMultipleProtocolInterfaces(Record.DriverHandle, &gEfiDevicePathProtocolGuid, Record.DevicePath,
                                                 &gEfiHiiConfigAccessProtocolGuid, &Record.ConfigAccess, nullptr);
        FreePool(Record.DevicePath);
      }
      FreePool(gSetupFormSets);
      gSetupFormSets = nullptr;
    }
    VOID      *Interface = nullptr;
    EFI_HANDLE Handles[1];
    UINTN      Size = sizeof(Handles);
    if (!EFI_ERROR(gBS->LocateHandle(ByProtocol, &gSetupFormSetHandleProtocolGuid, nullptr, &Size, Handles))) {
      gBS->HandleProtocol(Handles[0], &gSetupFormSetHandleProtocolGuid, &Interface);
      Boot::Uninstall(Handles[0], gSetupFormSetHandleProtocolGuid, Interface);
      gBS->HandleProtocol(Handles[0], &gSetupStringTokenProtocolGuid, &Interface);
      Boot::Uninstall(Handles[0], gSetupStringTokenProtocolGuid, Interface);
    }
    gSetupStringsHiiHandle = nullptr;
  }

  static size_t Count(const EFI_GUID &Protocol) {
    EFI_HANDLE Handles[16];
    UINTN      Size = sizeof(Handles);
    return EFI_ERROR(gBS->LocateHandle(ByProtocol, const_cast<EFI_GUID *>(&Protocol), nullptr, &Size, Handles))
               ? 0
               : Size / sizeof(EFI_HANDLE);
  }
  static size_t OpenEvents() {
    size_t Open = 0;
    for (const auto &Event : Boot::Events()) {
      Open += Event.Closed ? 0 : 1;
    }
    return Open;
  }
};

TEST_F(DriverEntry, RegistersTheFormSetsAndServices) {
  ASSERT_EQ(SetupDriverEntry(gImageHandle, gST), EFI_SUCCESS);
  EXPECT_EQ(Count(gEfiHiiConfigAccessProtocolGuid), 4u);
  const auto &Lists = SetupFakes::PackageLists();
  ASSERT_EQ(Lists.size(), 5u);
  const EFI_GUID *Order[] = {&gUefiDriversFormSetGuid, &gAdvancedFormSetGuid, &gSecurityFormSetGuid, &gMainFormSetGuid,
                             &gSetupStringsPackageListGuid};
  for (UINTN Index = 0; Index < 5; Index++) {
    EXPECT_TRUE(CompareGuid(&Lists[Index].Guid, Order[Index])) << Index;
  }
  EXPECT_EQ(Lists[4].DriverHandle, nullptr);

  SETUP_STRING_TOKEN_PROTOCOL   *Tokens   = nullptr;
  SETUP_FORMSET_HANDLE_PROTOCOL *FormSets = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gSetupStringTokenProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Tokens)),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->LocateProtocol(&gSetupFormSetHandleProtocolGuid, nullptr, reinterpret_cast<VOID **>(&FormSets)),
            EFI_SUCCESS);
  EXPECT_EQ(FormSets->GetFormSetHiiHandle(&gAdvancedFormSetGuid), Lists[1].Handle);
  EXPECT_EQ(FormSets->GetFormSetHiiHandle(&gSetupVariableGuid), nullptr);

  struct Case {
    UINT32         Index;
    EFI_STATUS     Status;
    EFI_HII_HANDLE Handle;
    EFI_STRING_ID  String;
  } Cases[] = {
      {84, EFI_SUCCESS, Lists[1].Handle, 536}, {98, EFI_SUCCESS, Lists[1].Handle, 550},
      {0, EFI_SUCCESS, Lists[2].Handle, 960},  {1, EFI_SUCCESS, Lists[3].Handle, 696},
      {22, EFI_SUCCESS, Lists[3].Handle, 677}, {52, EFI_SUCCESS, Lists[3].Handle, 747},
      {83, EFI_SUCCESS, Lists[3].Handle, 776}, {108, EFI_SUCCESS, Lists[3].Handle, 722},
      {23, EFI_NOT_FOUND, nullptr, 0},         {109, EFI_NOT_FOUND, nullptr, 0},
      {114, EFI_NOT_FOUND, nullptr, 0},        {115, EFI_INVALID_PARAMETER, nullptr, 0},
  };
  for (const Case &C : Cases) {
    EFI_HII_HANDLE Handle = nullptr;
    EFI_STRING_ID  String = 0;
    EXPECT_EQ(Tokens->GetSetupStringToken(C.Index, &Handle, &String), C.Status) << C.Index;
    EXPECT_EQ(Handle, C.Handle) << C.Index;
    EXPECT_EQ(String, C.String) << C.Index;
  }
  EFI_STRING_ID String = 0;
  EXPECT_EQ(Tokens->GetSetupStringToken(84, nullptr, &String), EFI_INVALID_PARAMETER);

  EXPECT_EQ(Boot::Registrations(gSystemInfoReadyProtocolGuid), 1u);
  EXPECT_EQ(OpenEvents(), 2u) << "system information and End-of-DXE";
}

TEST_F(DriverEntry, AFailedFormSetTakesEverythingBack) {
  SetupFakes::FailPackageList(1); // the Advanced form set
  EXPECT_EQ(SetupDriverEntry(gImageHandle, gST), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Count(gEfiHiiConfigAccessProtocolGuid), 0u);
  EXPECT_EQ(Count(gSetupStringTokenProtocolGuid), 0u);
  EXPECT_TRUE(SetupFakes::PackageLists().empty());
  EXPECT_EQ(OpenEvents(), 0u);
  EXPECT_EQ(gSetupFormSets, nullptr);
  EXPECT_EQ(Variables::Get(u"SetupMiscMemFlags", gSetupVariableGuid), std::vector<UINT8>(5, 0))
      << "the flag variables are still written";
}

TEST_F(DriverEntry, AFailedEndOfDxeEventTakesEverythingBack) {
  EFI_CREATE_EVENT_EX Saved = gBS->CreateEventEx;
  gBS->CreateEventEx        = [](UINT32, EFI_TPL, EFI_EVENT_NOTIFY, CONST VOID *, CONST EFI_GUID *, EFI_EVENT *)
                           EFIAPI -> EFI_STATUS { return EFI_OUT_OF_RESOURCES; };
  EFI_STATUS Status  = SetupDriverEntry(gImageHandle, gST);
  gBS->CreateEventEx = Saved;
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Count(gEfiHiiConfigAccessProtocolGuid), 0u);
  EXPECT_EQ(Count(gSetupFormSetHandleProtocolGuid), 0u);
  EXPECT_TRUE(SetupFakes::PackageLists().empty());
  EXPECT_EQ(OpenEvents(), 0u) << "the system-information notification is closed";
}

TEST_F(DriverEntry, NoMemoryForTheRecords) {
  Pool::FailAllocation();
  EXPECT_EQ(SetupDriverEntry(gImageHandle, gST), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(SetupFakes::PackageLists().empty());
}

} // namespace

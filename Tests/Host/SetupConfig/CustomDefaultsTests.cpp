// "Save Custom Defaults": the varstores of every registered form set, found through the HII database, copied from
// the browser's buffers into "_CUSTOM_BS" variables.
#include "SetupDriverFakes.h"

#include "../../../SetupConfig/Driver/SetupDriver.h"

extern "C" {
#include <Guid/SetupVariable.h>
}

#include <cstring>
#include <string>

using namespace Qz::Host;

namespace {

constexpr EFI_GUID OtherGuid = {0x0BADF00D, 0x1111, 0x2222, {3, 3, 3, 3, 3, 3, 3, 3}};
constexpr EFI_GUID ListGuid  = {0x12345678, 0x1111, 0x2222, {4, 4, 4, 4, 4, 4, 4, 4}};

void Put(std::vector<UINT8> &Bytes, const void *Data, size_t Size) {
  auto *From = static_cast<const UINT8 *>(Data);
  Bytes.insert(Bytes.end(), From, From + Size);
}

std::vector<UINT8> VarStore(const EFI_GUID &Guid, UINT16 Size, const std::string &Name, bool Terminated = true) {
  std::vector<UINT8> Op = {EFI_IFR_VARSTORE_OP, 0};
  Put(Op, &Guid, sizeof(Guid));
  UINT16 Id = 1;
  Put(Op, &Id, 2);
  Put(Op, &Size, 2);
  Put(Op, Name.data(), Name.size());
  if (Terminated) {
    Op.push_back(0);
  }
  Op[1] = static_cast<UINT8>(Op.size());
  return Op;
}

/// An exported package list: a strings package, then a forms package with a form set holding OpCodes.
std::vector<UINT8> PackageList(const std::vector<std::vector<UINT8>> &OpCodes, bool Forms = true) {
  std::vector<UINT8> Forms_ = {EFI_IFR_FORM_SET_OP, 2};
  for (auto &Op : OpCodes) {
    Forms_.insert(Forms_.end(), Op.begin(), Op.end());
  }
  Forms_.insert(Forms_.end(), {EFI_IFR_END_OP, 2});
  std::vector<UINT8> List(20, 0);
  std::vector<UINT8> Strings = {8, 0, 0, EFI_HII_PACKAGE_STRINGS, 0, 0, 0, 0};
  List.insert(List.end(), Strings.begin(), Strings.end());
  if (Forms) {
    UINT32 Header = static_cast<UINT32>(Forms_.size() + 4) | (UINT32{EFI_HII_PACKAGE_FORMS} << 24);
    Put(List, &Header, 4);
    List.insert(List.end(), Forms_.begin(), Forms_.end());
  }
  List.insert(List.end(), {4, 0, 0, EFI_HII_PACKAGE_END});
  UINT32 Length = static_cast<UINT32>(List.size());
  std::memcpy(List.data() + 16, &Length, 4);
  return List;
}

class CustomDefaults : public ::testing::Test {
protected:
  void SetUp() override { SetupFakes::Reset(); }
};

TEST_F(CustomDefaults, CopiesTheBrowsersBuffersOncePerVarStore) {
  SetupFakes::AddExportedPackageList(ListGuid, PackageList({VarStore(gSetupVariableGuid, 6, "QZ_BootOptions"),
                                                            VarStore(OtherGuid, 2, "QZ_BootOptions")}));
  SetupFakes::AddExportedPackageList(ListGuid, PackageList({}, false)); // strings only
  SetupFakes::AddExportedPackageList(ListGuid, PackageList({VarStore(gSetupVariableGuid, 9, "QZ_BootOptions"),
                                                            VarStore(gSetupVariableGuid, 1, "NotInBrowser")}));
  Hii::SetBrowserData(u"QZ_BootOptions", {1, 0, 1, 12, 0, 1, 9, 9, 9});
  static unsigned Notified = 0;
  Notified                 = 0;
  SETUP_DEFAULTS_PROTOCOL Defaults{};
  Defaults.CustomDefaultsSaved = [](SETUP_DEFAULTS_REQUEST *Request) EFIAPI -> EFI_STATUS {
    Notified += Request->Kind == 1 ? 1 : 100;
    return EFI_SUCCESS;
  };
  EFI_HANDLE Handle = Boot::Install(gSetupDefaultsProtocolGuid, &Defaults);

  EXPECT_EQ(SaveCustomDefaults(), EFI_SUCCESS);
  Boot::Uninstall(Handle, gSetupDefaultsProtocolGuid, &Defaults);
  EXPECT_EQ(Notified, 1u);
  // The first declaration's size; the browser's unsaved answers; boot-services access only.
  EXPECT_EQ(Variables::Get(u"QZ_BootOptions_CUSTOM_BS", gSetupVariableGuid), (std::vector<UINT8>{1, 0, 1, 12, 0, 1}));
  EXPECT_EQ(Variables::AttributesOf(u"QZ_BootOptions_CUSTOM_BS", gSetupVariableGuid),
            static_cast<UINT32>(EFI_VARIABLE_BOOTSERVICE_ACCESS));
  EXPECT_EQ(Variables::Get(u"QZ_BootOptions_CUSTOM_BS", OtherGuid), (std::vector<UINT8>{1, 0})) << "another GUID";
  EXPECT_FALSE(Variables::Get(u"NotInBrowser_CUSTOM_BS", gSetupVariableGuid));
  EXPECT_FALSE(Variables::Get(u"QZ_BootOptions", gSetupVariableGuid)) << "the original is left alone";
}

TEST_F(CustomDefaults, MalformedPackagesStopTheirWalk) {
  // A zero opcode length would never advance; an unterminated name must end at its opcode.
  std::vector<UINT8> ZeroLength = {EFI_IFR_GUID_OP, 0};
  SetupFakes::AddExportedPackageList(ListGuid, PackageList({ZeroLength, VarStore(gSetupVariableGuid, 1, "After")}));
  auto Unterminated = VarStore(gSetupVariableGuid, 1, "Cut", false);
  SetupFakes::AddExportedPackageList(ListGuid, PackageList({Unterminated}));
  auto Long = PackageList({VarStore(gSetupVariableGuid, 1, "Past")});
  Long[20]  = 0xFF; // the strings package claims more than there is
  SetupFakes::AddExportedPackageList(ListGuid, Long);
  Hii::SetBrowserData(u"After", {1});
  Hii::SetBrowserData(u"Cut", {2});
  Hii::SetBrowserData(u"Past", {3});

  EXPECT_EQ(SaveCustomDefaults(), EFI_SUCCESS);
  EXPECT_FALSE(Variables::Get(u"After_CUSTOM_BS", gSetupVariableGuid)) << "walked past a zero opcode length";
  EXPECT_FALSE(Variables::Get(u"Past_CUSTOM_BS", gSetupVariableGuid)) << "walked past a package's end";
  EXPECT_EQ(Variables::Get(u"Cut_CUSTOM_BS", gSetupVariableGuid), std::vector<UINT8>{2});
}

TEST_F(CustomDefaults, NoMemoryForTheListWritesNothing) {
  SetupFakes::AddExportedPackageList(ListGuid, PackageList({VarStore(gSetupVariableGuid, 1, "One")}));
  Hii::SetBrowserData(u"One", {1});
  Pool::FailAllocation();
  EXPECT_EQ(SaveCustomDefaults(), EFI_OUT_OF_RESOURCES);
  EXPECT_FALSE(Variables::Get(u"One_CUSTOM_BS", gSetupVariableGuid));
}

} // namespace

// Form packages that other drivers register can be damaged anywhere. Every truncation and every single-byte
// corruption of a rich package is either taken as it still is or skipped, and never costs another form set.
#include <Host.h>

#include "ModelFixture.h"

using IfrTest::Bytes;
using IfrTest::Ifr;

extern "C" int LLVMFuzzerTestOneInput(const UINT8 *Data, size_t Size);

namespace {

Bytes RichPackage() {
  Ifr Forms;
  Forms.VarStore(1, 16, "Setup")
      .Form(1)
      .SuppressIf()
      .EqIdVal(2, 1)
      .CheckBox(2, 1, 0)
      .End()
      .End()
      .GrayOutIf()
      .EqIdVal(6, 0)
      .EqIdVal(3, 1)
      .Or()
      .Not()
      .Date(4, 1, 4)
      .Default(1)
      .End()
      .Time(5, 0, 0)
      .End()
      .End()
      .OneOf(3, 1, 1)
      .Option(20, 0)
      .Option(21, 1)
      .End()
      .Numeric(6, 1, 2)
      .Default(3)
      .End()
      .End()
      .Form(2)
      .Subtitle(9)
      .End()
      .DisableIf()
      .True()
      .Numeric(7, 1, 8)
      .End()
      .End()
      .End();
  return IfrTest::FormSetAround(0xC1, Forms).FormsPackage();
}

/// Each truncation of Package, and Package with each byte replaced by each of Values.
std::vector<Bytes> Damaged(const Bytes &Package, std::initializer_list<UINT8> Values) {
  std::vector<Bytes> Result;
  for (size_t Length = 0; Length < Package.size(); ++Length) {
    Result.emplace_back(Package.begin(), Package.begin() + Length);
  }
  for (size_t At = 0; At < Package.size(); ++At) {
    for (UINT8 Value : Values) {
      if (Package[At] != Value) {
        Result.push_back(Package);
        Result.back()[At] = Value;
      }
    }
  }
  return Result;
}

class DamagedPackages : public ModelTest::ModelTestBase {};

} // namespace

TEST_F(DamagedPackages, EveryReaderOfAFormsPackageSurvivesDamage) {
  // The conversion, the statement walk and the condition evaluation over every damaged variant; any bad read,
  // leak or hang fails the test.
  for (const Bytes &Variant : Damaged(RichPackage(), {0x00, 0x01, 0x02, 0x29, 0x7F, 0x80, 0x8F, 0xFF})) {
    LLVMFuzzerTestOneInput(Variant.data(), Variant.size());
  }
}

TEST_F(DamagedPackages, ADamagedFormSetCostsNoOtherOne) {
  Bytes Package = RichPackage();
  for (const Bytes &Variant : Damaged(Package, {0x00, 0x80, 0xFF})) {
    ModelTest::ResetModel();
    ModelTest::FakeHiiDatabase  Database;
    ModelTest::FakeConfigAccess Driver;
    ModelTest::FakeRouting      Routing;
    gHiiDatabase      = Database.Protocol();
    gHiiConfigRouting = &Routing.Protocol;
    InitializeVarStoreList();
    EFI_HANDLE DriverHandle = Qz::Host::Boot::Install(gEfiHiiConfigAccessProtocolGuid, &Driver.Protocol);

    // The damaged one comes first in the database, so it is loaded last, after the sound one.
    Database.Add({Ifr::Package(0x02, Bytes(Variant.begin() + std::min<size_t>(4, Variant.size()), Variant.end()))},
                 DriverHandle);
    Ifr Sound;
    Sound.Form(1).CheckBox(0x40, 2, 0).End().End();
    Ifr Store;
    Store.VarStore(2, 4, "Other").Append(Sound);
    Database.Add({IfrTest::FormSetAround(0xC2, Store).FormsPackage()}, DriverHandle);

    LoadFormSets();
    ASSERT_GE(gFormSetModel.FormSetCount, 1);
    ASSERT_LE(gFormSetModel.FormSetCount, 2);
    FormSetRecord *First = gFormSetModel.FormSets[0];
    ASSERT_EQ(First->Class, 0xC2);
    ASSERT_EQ(First->FormCount, 1);
    ASSERT_EQ(First->QuestionCount, 1U);
    ASSERT_NE(FindVarStoreBuffer(2), nullptr);
    Qz::Host::Boot::Uninstall(DriverHandle, gEfiHiiConfigAccessProtocolGuid, &Driver.Protocol);
  }
}

// Loading form sets from the HII database: which package lists are taken, their order, tabs, shared varstores,
// and package lists whose forms are damaged.
#include <gtest/gtest.h>

#include "IfrBuilder.h"
#include "ModelFixture.h"

using IfrTest::Bytes;
using IfrTest::Ifr;
using ModelTest::FakeConfigAccess;
using ModelTest::FakeHiiDatabase;
using ModelTest::FakeRouting;

namespace {

class FormSetLoading : public ModelTest::ModelTestBase {
protected:
  FakeHiiDatabase  Database;
  FakeRouting      Routing;
  FakeConfigAccess Driver;
  EFI_HANDLE       DriverHandle = nullptr;

  void SetUp() override {
    ModelTestBase::SetUp();
    gHiiDatabase      = Database.Protocol();
    gHiiConfigRouting = &Routing.Protocol;
    InitializeVarStoreList();
    ASSERT_EQ(gBS->InstallProtocolInterface(&DriverHandle, &gEfiHiiConfigAccessProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &Driver.Protocol),
              EFI_SUCCESS);
  }
  void TearDown() override {
    gBS->UninstallProtocolInterface(DriverHandle, &gEfiHiiConfigAccessProtocolGuid, &Driver.Protocol);
    gHiiDatabase = nullptr;
    ModelTestBase::TearDown();
  }

  /// A forms package of class Class with one varstore and one form holding a check box on it.
  static Bytes FormsOf(UINT16 Class, UINT16 Title, UINT16 VarStoreId, const char *Store, UINT16 QuestionId) {
    Ifr Forms;
    Forms.VarStore(VarStoreId, 8, Store).Form(1).CheckBox(QuestionId, VarStoreId, 3).End().End();
    Ifr Set;
    Set.FormSet(Title).Class(Class).Append(Forms).End();
    return Set.FormsPackage();
  }
  static Bytes Strings() { return Ifr::Package(0x04, {0, 0, 0, 0}); }
};

} // namespace

TEST_F(FormSetLoading, TakesClassedFormSetsInReverseOrderAndSkipsDamagedOnes) {
  Bytes Damaged = FormsOf(0xC1, 4, 9, "Broken", 0x90);
  Damaged.resize(Damaged.size() - 1); // the form set's END loses a byte; the header still says the old length

  Ifr NoClass;
  NoClass.FormSet(5).Form(1).Text(30).End().End();

  Database.Add({FormsOf(0xC9, 1, 1, "Setup", 0x10)}, DriverHandle);
  Database.Add({Ifr::Package(0x02, Bytes(Damaged.begin() + 4, Damaged.end()))}, DriverHandle);
  Database.Add({Strings()});
  Database.Add({NoClass.FormsPackage()}, DriverHandle);
  Database.Add({Strings(), FormsOf(0xC3, 2, 2, "Other", 0x20)}, DriverHandle);
  Database.Add({FormsOf(0xC1, 3, 3, "Setup", 0x30)}, DriverHandle);

  ASSERT_EQ(LoadFormSets(), EFI_SUCCESS);
  ASSERT_EQ(gFormSetModel.FormSetCount, 3);
  FormSetRecord **Sets = gFormSetModel.FormSets;
  EXPECT_EQ(Sets[0]->Class, 0xC1);
  EXPECT_EQ(Sets[1]->Class, 0xC3);
  EXPECT_EQ(Sets[2]->Class, 0xC9);
  EXPECT_EQ(Sets[0]->TitleId, 3);
  EXPECT_TRUE(Sets[0]->IsTab);
  EXPECT_FALSE(Sets[1]->IsTab);
  ASSERT_EQ(gFormSetModel.TabCount, 2);
  EXPECT_EQ(gFormSetModel.TabList[0], Sets[0]);
  EXPECT_EQ(gFormSetModel.TabList[1], Sets[2]);

  for (UINT16 Index = 0; Index < 3; ++Index) {
    FormSetRecord *Set = Sets[Index];
    EXPECT_EQ(Set->ConfigAccess, &Driver.Protocol);
    EXPECT_EQ(Set->SubClass, 0);
    EXPECT_TRUE(CompareGuid(&Set->FormSetGuid, &IfrTest::FormSetGuid));
    ASSERT_EQ(Set->FormCount, 1);
    EXPECT_EQ(Set->Forms[0]->FormId, 1);
    EXPECT_EQ(Set->Forms[0]->FormSet, Set);
    EXPECT_EQ(Set->Forms[0]->Stream[0], 0x01);
    ASSERT_EQ(Set->QuestionCount, 1U);
    EXPECT_EQ(Set->Package[3], EFI_HII_PACKAGE_FORMS);
  }
  EXPECT_EQ(Sets[0]->Questions[0].QuestionId, 0x30);
  EXPECT_EQ(Sets[1]->Questions[0].QuestionId, 0x20);

  // Both tab sets name the same varstore: one node, loaded once; the non-tab set registers none.
  EXPECT_EQ(Driver.Extracts, 1);
  EXPECT_NE(FindVarStoreBuffer(3), nullptr);
  EXPECT_EQ(FindVarStoreBuffer(3), FindVarStoreBuffer(1));
  EXPECT_EQ(FindVarStoreBuffer(2), nullptr);
  EXPECT_EQ(FindVarStoreBuffer(9), nullptr);
  EXPECT_EQ(ReadQuestionAnswer(Sets[0], 0x30), FakeRouting::Filled);
}

TEST_F(FormSetLoading, AFailedExportLoadsNothing) {
  Database.Add({FormsOf(0xC1, 1, 1, "Setup", 0x10)}, DriverHandle);
  Database.Add({FormsOf(0xC2, 2, 2, "Other", 0x20)}, DriverHandle, EFI_DEVICE_ERROR);
  EXPECT_EQ(LoadFormSets(), EFI_DEVICE_ERROR);
  EXPECT_EQ(gFormSetModel.FormSetCount, 0);
  EXPECT_EQ(gFormSetModel.FormSets, nullptr);
  EXPECT_EQ(Driver.Extracts, 0);
}

TEST_F(FormSetLoading, NothingToTake) {
  Database.Add({Strings()});
  EXPECT_EQ(LoadFormSets(), EFI_NOT_FOUND);
  gHiiDatabase = nullptr;
  EXPECT_EQ(LoadFormSets(), EFI_NOT_FOUND);
}

TEST_F(FormSetLoading, AFormSetWithoutFormsIsKeptEmpty) {
  Ifr Empty;
  Empty.FormSet(1).Class(0xC1).End();
  Database.Add({Empty.FormsPackage()}, DriverHandle);
  EXPECT_EQ(LoadFormSets(), EFI_NOT_FOUND) << "the status of the last form set's load";
  ASSERT_EQ(gFormSetModel.FormSetCount, 1);
  EXPECT_EQ(gFormSetModel.FormSets[0]->FormCount, 0);
  EXPECT_EQ(gFormSetModel.FormSets[0]->Forms, nullptr);
}

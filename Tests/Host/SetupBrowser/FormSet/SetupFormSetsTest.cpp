// The setup driver's four form sets, as the VFR compiler of the firmware build wrote them, convert cleanly: every
// form streams, every condition ends where its scope ends and uses only what the browser evaluates, and every
// question is indexed.
#include <Host.h>

#include "ModelFixture.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

/// The bytes of the C array Name (after its 4-byte length) in a file the firmware build generated; empty when the
/// firmware has not been built.
IfrTest::Bytes CompiledFormsPackage(const std::string &Name) {
  std::ifstream File(std::string(QZ_FIRMWARE_FORMS_DIR) + "/" + Name + ".c");
  if (!File) {
    return {};
  }
  std::stringstream Text;
  Text << File.rdbuf();
  std::string Source = Text.str();
  size_t      At     = Source.find(Name + "Bin[] = {");
  if (At == std::string::npos) {
    return {};
  }
  IfrTest::Bytes Bytes;
  for (size_t End = Source.find("};", At); (At = Source.find("0x", At)) != std::string::npos && At < End; At += 2) {
    Bytes.push_back(static_cast<UINT8>(std::stoul(Source.substr(At + 2, 2), nullptr, 16)));
  }
  return Bytes.size() > 4 ? IfrTest::Bytes(Bytes.begin() + 4, Bytes.end()) : IfrTest::Bytes{};
}

class SetupFormSets : public ModelTest::ModelTestBase {};

} // namespace

TEST_F(SetupFormSets, ConvertWithEveryConditionClosed) {
  struct Case {
    const char *Name;
    UINT16      Class;
  } Cases[] = {{"Main", 0xC1}, {"Security", 0xC2}, {"Advanced", 0xC8}, {"UefiDrivers", 0xC9}};
  for (const Case &Test : Cases) {
    SCOPED_TRACE(Test.Name);
    IfrTest::Bytes Package = CompiledFormsPackage(Test.Name);
    if (Package.empty()) {
      GTEST_SKIP() << "the firmware build has not compiled the setup form sets";
    }
    ASSERT_TRUE(Qz::IsSoundIfr(Qz::ByteSpan(Package.data(), Package.size()).Sub(4)));

    auto            Slots   = std::vector<QuestionIndexEntry>(QuestionSlotCount);
    QuestionScratch Scratch = {Slots.data(), 0};
    FormSetRecord   FormSet = {};
    FormSet.Class           = Test.Class;
    std::vector<FormRecord> Work(MaxFormsPerFormSet);
    UINT16                  Count = 0;
    ASSERT_EQ(ConvertFormOpcodes(&FormSet, Qz::ByteSpan(Package.data(), Package.size()), Work.data(),
                                 MaxFormsPerFormSet, &Count, &Scratch, nullptr),
              EFI_SUCCESS);
    EXPECT_GT(Count, 0);
    EXPECT_GT(Scratch.Count, 0);
    for (UINT16 Index = 0; Index < Count; ++Index) {
      FormRecord &Form = Work[Index];
      ASSERT_EQ(Form.Stream[0], 0x01);
      EXPECT_EQ(Form.Stream[Form.StreamLength - 1], StreamMarker::FormEnd);
      // Every condition is closed by its own marker within the form: the depth never goes below 0, ends at 0.
      INTN                Depth = 0;
      Qz::IfrOpcodeWalker Walker(Qz::ByteSpan(Form.Stream, Form.StreamLength), false);
      Qz::IfrOpcode       Opcode;
      UINT8               Next         = 0;
      bool                InExpression = false;
      while (Walker.Peek(Next) && Next != StreamMarker::FormEnd && Next != 0x1E && Walker.Next(Opcode)) {
        // The browser evaluates comparisons with constants, lists and other answers, AND, OR, NOT, TRUE and
        // FALSE; a condition of the setup pages that used anything else would never hold.
        InExpression = (InExpression || Opcode.Code == 0x0A || Opcode.Code == 0x19) &&
                       (Opcode.Code == 0x0A || Opcode.Code == 0x19 || IsExpressionOpcode(Opcode.Code));
        if (InExpression && Opcode.Code != 0x0A && Opcode.Code != 0x19) {
          EXPECT_TRUE((Opcode.Code >= 0x12 && Opcode.Code <= 0x17) || Opcode.Code == 0x46 || Opcode.Code == 0x47)
              << "form " << Form.FormId << " uses expression opcode " << int(Opcode.Code);
        }
        Depth += (Opcode.Code == 0x0A || Opcode.Code == 0x19) ? 1 : 0;
        Depth -= Opcode.Code == StreamMarker::ConditionEnd ? 1 : 0;
        ASSERT_GE(Depth, 0) << "form " << Form.FormId;
      }
      EXPECT_FALSE(Walker.Damaged());
      if (Next != 0x1E) {
        EXPECT_EQ(Depth, 0) << "form " << Form.FormId;
      }
      FreePool(Form.Stream);
    }
  }
}

TEST_F(SetupFormSets, LoadAsFourTabsWithOneEditBufferPerVariable) {
  // The setup driver registers UEFI Drivers first, so that Main comes first in the browser.
  ModelTest::FakeHiiDatabase  Database;
  ModelTest::FakeConfigAccess Driver;
  ModelTest::FakeRouting      Routing;
  gHiiDatabase            = Database.Protocol();
  gHiiConfigRouting       = &Routing.Protocol;
  EFI_HANDLE DriverHandle = Qz::Host::Boot::Install(gEfiHiiConfigAccessProtocolGuid, &Driver.Protocol);
  InitializeVarStoreList();
  for (const char *Name : {"UefiDrivers", "Advanced", "Security", "Main"}) {
    IfrTest::Bytes Package = CompiledFormsPackage(Name);
    if (Package.empty()) {
      Qz::Host::Boot::Uninstall(DriverHandle, gEfiHiiConfigAccessProtocolGuid, &Driver.Protocol);
      GTEST_SKIP() << "the firmware build has not compiled the setup form sets";
    }
    Database.Add({Package}, DriverHandle);
  }

  EXPECT_EQ(LoadFormSets(), EFI_SUCCESS);
  ASSERT_EQ(gFormSetModel.FormSetCount, 4);
  ASSERT_EQ(gFormSetModel.TabCount, 4);
  const UINT16 Classes[] = {0xC1, 0xC2, 0xC8, 0xC9};
  for (UINT16 Index = 0; Index < 4; ++Index) {
    EXPECT_EQ(gFormSetModel.FormSets[Index]->Class, Classes[Index]);
    EXPECT_GT(gFormSetModel.FormSets[Index]->FormCount, 0);
  }

  // One node per variable, each loaded once; and no id names two variables.
  UINTN Nodes = 0;
  for (LIST_ENTRY *Link = gFormSetModel.VarStores.ForwardLink; Link != &gFormSetModel.VarStores;
       Link             = Link->ForwardLink) {
    VarStoreNode *Node = BASE_CR(Link, VarStoreNode, Link);
    ++Nodes;
    EXPECT_TRUE(Node->Loaded) << Qz::Host::Narrow(Node->Name);
    for (LIST_ENTRY *Id = Node->VarStoreIds.ForwardLink; Id != &Node->VarStoreIds; Id = Id->ForwardLink) {
      EXPECT_EQ(FindVarStore(BASE_CR(Id, VarStoreIdRecord, Link)->VarStoreId), Node)
          << "id " << BASE_CR(Id, VarStoreIdRecord, Link)->VarStoreId;
    }
  }
  EXPECT_GT(Nodes, 0U);
  EXPECT_EQ(static_cast<UINTN>(Driver.Extracts), Nodes);
  Qz::Host::Boot::Uninstall(DriverHandle, gEfiHiiConfigAccessProtocolGuid, &Driver.Protocol);
}

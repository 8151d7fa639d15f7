// Varstores: one node and one edit buffer per (GUID, name), filled once from the owning driver, found by id.
#include <gtest/gtest.h>

#include "IfrBuilder.h"
#include "ModelFixture.h"

using IfrTest::Bytes;
using IfrTest::Ifr;
using ModelTest::FakeConfigAccess;
using ModelTest::FakeRouting;

namespace {

class VarStores : public ModelTest::ModelTestBase {
protected:
  FakeConfigAccess Driver;
  FakeRouting      Routing;

  FormSetRecord FormSet(UINT16 Class, bool WithDriver = true) {
    FormSetRecord Record = {};
    Record.Class         = Class;
    Record.ConfigAccess  = WithDriver ? &Driver.Protocol : nullptr;
    return Record;
  }
  static EFI_STATUS Register(FormSetRecord &FormSet, const Ifr &Opcode) {
    return RegisterVarStore(&FormSet, Opcode.Opcodes().data());
  }
  static UINTN NodeCount() {
    UINTN Count = 0;
    if (gFormSetModel.VarStoresReady) {
      for (LIST_ENTRY *Link = gFormSetModel.VarStores.ForwardLink; Link != &gFormSetModel.VarStores;
           Link             = Link->ForwardLink) {
        ++Count;
      }
    }
    return Count;
  }
};

} // namespace

TEST_F(VarStores, SameGuidAndNameShareOneNodeLoadedOnce) {
  gHiiConfigRouting   = &Routing.Protocol;
  FormSetRecord Main  = FormSet(0xC1);
  FormSetRecord Other = FormSet(0xC8);
  ASSERT_EQ(Register(Main, Ifr().VarStore(1, 16, "Setup")), EFI_SUCCESS);
  EXPECT_EQ(Routing.LastBlockSize, 16U);
  std::string FirstRequest = Driver.LastRequest;
  ASSERT_EQ(Register(Other, Ifr().VarStore(7, 16, "Setup")), EFI_SUCCESS);
  ASSERT_EQ(Register(Other, Ifr().VarStore(8, 4, "Setup", IfrTest::FormSetGuid)), EFI_SUCCESS);

  EXPECT_EQ(NodeCount(), 2U) << "a different GUID is a different varstore";
  EXPECT_EQ(Driver.Extracts, 2);
  EXPECT_EQ(FindVarStoreBuffer(1), FindVarStoreBuffer(7));
  EXPECT_NE(FindVarStoreBuffer(1), FindVarStoreBuffer(8));
  EXPECT_EQ(FindVarStoreBuffer(9), nullptr);

  VarStoreNode *Node = FindVarStore(1);
  ASSERT_NE(Node, nullptr);
  EXPECT_EQ(Node->Signature, SIGNATURE_32('V', 'L', 'S', 'T'));
  EXPECT_EQ(ModelTest::Narrow(Node->Name), "Setup");
  EXPECT_EQ(Node->Size, 16U);
  EXPECT_EQ(Node->Buffer[0], FakeRouting::Filled) << "the edit buffer holds what the driver answered";
  EXPECT_TRUE(Node->Loaded);
  ASSERT_NE(Node->ConfigRequest, nullptr);
  std::string Request = ModelTest::Narrow(Node->ConfigRequest);
  EXPECT_EQ(Request, ModelTest::Narrow(Node->ConfigHdr) + "&OFFSET=0&WIDTH=10");
  EXPECT_EQ(FirstRequest, Request);
  EXPECT_EQ(Node->ConfigAccess, &Driver.Protocol);
}

TEST_F(VarStores, WhatIsNotRegisteredOrNotLoaded) {
  gHiiConfigRouting = &Routing.Protocol;

  FormSetRecord NotATab = FormSet(0xC3);
  EXPECT_EQ(Register(NotATab, Ifr().VarStore(1, 16, "Setup")), EFI_INVALID_PARAMETER);
  EXPECT_EQ(NodeCount(), 0U);

  FormSetRecord Tab   = FormSet(0xC1);
  Bytes         Short = Ifr().VarStore(1, 16, "").Opcodes();
  Short.resize(20);
  Short[1] = 20; // ends inside the Size field
  EXPECT_EQ(RegisterVarStore(&Tab, Short.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RegisterVarStore(&Tab, Ifr().Text(1).Opcodes().data()), EFI_INVALID_PARAMETER);

  Driver.ExtractStatus = EFI_NOT_FOUND;
  EXPECT_EQ(Register(Tab, Ifr().VarStore(2, 8, "Missing")), EFI_NOT_FOUND);
  VarStoreNode *Failed = FindVarStore(2);
  ASSERT_NE(Failed, nullptr) << "a varstore whose driver failed keeps its node";
  EXPECT_EQ(Failed->Buffer[0], 0) << "and a zeroed buffer";
  EXPECT_FALSE(Failed->Loaded) << "which is marked as never filled";

  FormSetRecord NoDriver = FormSet(0xC2, false);
  EXPECT_EQ(Register(NoDriver, Ifr().VarStore(3, 8, "Orphan")), EFI_SUCCESS);
  VarStoreNode *Orphan = FindVarStore(3);
  ASSERT_NE(Orphan, nullptr);
  EXPECT_EQ(Orphan->ConfigRequest, nullptr);
  EXPECT_EQ(Orphan->ConfigAccess, nullptr);
  EXPECT_FALSE(Orphan->Loaded);
  EXPECT_EQ(Driver.Extracts, 1);

  EXPECT_EQ(Register(Tab, Ifr().VarStore(4, 0, "Empty")), EFI_SUCCESS);
  EXPECT_EQ(FindVarStore(4), nullptr) << "a varstore of size 0 has no buffer to find";
}

TEST_F(VarStores, NameIsBoundedByItsOpcode) {
  FormSetRecord Tab    = FormSet(0xC1, false);
  Bytes         Opcode = Ifr().VarStore(5, 2, "Tags").Opcodes();
  Opcode.pop_back(); // no NUL: the name ends with the opcode
  Opcode[1] = static_cast<UINT8>(Opcode.size());
  Opcode.insert(Opcode.end(), {'X', 'Y', 0});
  ASSERT_EQ(RegisterVarStore(&Tab, Opcode.data()), EFI_SUCCESS);

  CHAR16  *Name = nullptr;
  EFI_GUID Guid = {};
  ASSERT_EQ(GetVarStoreNameAndGuid(nullptr, 5, &Name, &Guid), EFI_SUCCESS);
  EXPECT_EQ(ModelTest::Narrow(Name), "Tags");
  EXPECT_TRUE(CompareGuid(&Guid, &IfrTest::StoreGuid));
  FreePool(Name);

  EXPECT_EQ(GetVarStoreNameAndGuid(nullptr, 6, &Name, &Guid), EFI_NOT_FOUND);
  EXPECT_EQ(GetVarStoreNameAndGuid(nullptr, 5, nullptr, &Guid), EFI_INVALID_PARAMETER);
}

TEST_F(VarStores, ConfigToVarStoreBufferNeedsEverything) {
  UINT8  Buffer[4] = {};
  CHAR16 Resp[]    = {'A', 0};
  EXPECT_EQ(ConfigToVarStoreBuffer(Buffer, sizeof Buffer, Resp), EFI_INVALID_PARAMETER) << "no routing interface";
  gHiiConfigRouting = &Routing.Protocol;
  EXPECT_EQ(ConfigToVarStoreBuffer(nullptr, sizeof Buffer, Resp), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ConfigToVarStoreBuffer(Buffer, 0, Resp), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ConfigToVarStoreBuffer(Buffer, sizeof Buffer, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ConfigToVarStoreBuffer(Buffer, sizeof Buffer, Resp), EFI_SUCCESS);
  EXPECT_EQ(Buffer[3], FakeRouting::Filled);
}

TEST_F(VarStores, AnAnswerIsReadAndWrittenOnlyWhereItFits) {
  VarStoreNode *Node = ModelTest::AddNode({1, 2, 3, 4, 5, 6}, {4});
  struct Case {
    UINT16 Offset;
    UINTN  Width;
    bool   Fits;
  } Cases[] = {
      {0, 1, true}, {4, 2, true}, {5, 2, false}, {6, 1, false}, {0, 8, false}, {0xFFFF, 1, false},
  };
  for (const Case &Test : Cases) {
    SCOPED_TRACE(testing::Message() << Test.Offset << "+" << Test.Width);
    AnswerBytes Answer = AnswerOf(4, Test.Offset, Test.Width);
    EXPECT_EQ(Answer.Valid(), Test.Fits);
    if (!Test.Fits) {
      EXPECT_EQ(Answer.Read(), 0U);
      Answer.Write(0xFFFFFFFF);
    }
  }
  EXPECT_EQ(Bytes(Node->Buffer, Node->Buffer + 6), (Bytes{1, 2, 3, 4, 5, 6})) << "nothing written out of place";

  AnswerBytes Pair = AnswerOf(4, 4, AnswerWidthOf(0x11));
  EXPECT_EQ(Pair.Read(), 0x0605U);
  Pair.Write(0x1234);
  EXPECT_EQ(Node->Buffer[4], 0x34);
  EXPECT_EQ(Node->Buffer[5], 0x12);
  EXPECT_FALSE(AnswerOf(5, 0, 1).Valid()) << "an id no varstore holds";
}

TEST(QuestionHeaders, AreReadOnlyFromOpcodesLongEnough) {
  Bytes Whole = Ifr().CheckBox(0x1234, 7, 9).Opcodes();
  for (UINTN Length : {UINTN{12}, UINTN{13}}) {
    Bytes Opcode(Whole.begin(), Whole.begin() + Length);
    Opcode[1]             = static_cast<UINT8>(Length);
    QuestionHeader Header = {};
    bool           Read   = ReadQuestionHeader(StreamOpcode(Opcode.data()), Header);
    EXPECT_EQ(Read, Length == 13);
    if (Read) {
      EXPECT_EQ(Header.QuestionId, 0x1234);
      EXPECT_EQ(Header.VarStoreId, 7);
      EXPECT_EQ(Header.VarOffset, 9);
      EXPECT_EQ(Header.Prompt, 10);
    }
  }
}

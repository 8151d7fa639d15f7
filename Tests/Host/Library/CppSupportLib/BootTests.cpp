// Handle ranges and size-checked variable reads, against the host's protocol database and variable store.
#include "Host.h"

#include <Cpp/Boot.h>

using namespace Qz;

namespace {

EFI_GUID TestProtocolGuid = {0x5C1B0E52, 0x0F5D, 0x4D3A, {0x9E, 0x3A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
EFI_GUID TestVendorGuid   = {0x6D2C1F63, 0x1A6E, 0x4E4B, {0xAF, 0x4B, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

struct Record {
  UINT16 Version;
  UINT8  Flags;
  UINT8  Count;
};

TEST(HandlesWith, VisitsEveryHandleInOrderAndFreesItsBuffer) {
  int        Interfaces[3] = {};
  EFI_HANDLE Expected[3];
  for (int Index = 0; Index < 3; Index++) {
    Expected[Index] = Host::Boot::Install(TestProtocolGuid, &Interfaces[Index]);
  }
  Host::Boot::Install(TestVendorGuid, &Interfaces[0]); // another protocol, not listed
  {
    auto Handles = HandlesWith(TestProtocolGuid);
    ASSERT_EQ(Handles.Status(), EFI_SUCCESS);
    ASSERT_EQ(Handles.Count(), 3U);
    int Index = 0;
    for (EFI_HANDLE Handle : Handles) {
      EXPECT_EQ(Handle, Expected[Index++]);
    }
    EXPECT_EQ(Host::Pool::Live(), 1U);
  }
  EXPECT_EQ(Host::Pool::Live(), 0U);
}

TEST(HandlesWith, IsAnEmptyRangeWithTheStatusWhenNothingIsFound) {
  auto None = HandlesWith(TestProtocolGuid);
  EXPECT_EQ(None.Status(), EFI_NOT_FOUND);
  EXPECT_EQ(None.Count(), 0U);
  EXPECT_EQ(None.begin(), None.end());

  int Interface = 0;
  Host::Boot::Install(TestProtocolGuid, &Interface);
  Host::Boot::FailNext("LocateHandleBuffer", EFI_OUT_OF_RESOURCES);
  auto Failed = HandlesWith(TestProtocolGuid);
  EXPECT_EQ(Failed.Status(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Failed.Count(), 0U);
}

TEST(ReadVariable, IsEmptyUnlessTheVariableHoldsAWholeRecord) {
  struct Case {
    const char        *What;
    std::vector<UINT8> Bytes;
    bool               Found;
  };
  const Case Cases[] = {
      {"missing", {}, false},
      {"one byte short", {1, 0, 2}, false},
      {"exactly the record", {1, 0, 2, 3}, true},
      {"longer than the record", {1, 0, 2, 3, 9, 9}, true},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    Host::ResetAll();
    if (!C.Bytes.empty()) {
      Host::Variables::Set(u"QZ_Test", TestVendorGuid, C.Bytes, EFI_VARIABLE_BOOTSERVICE_ACCESS);
    }
    UINT32 Attributes = 0xDEAD;
    auto   Value      = ReadVariable<Record>(u"QZ_Test"_s, TestVendorGuid, &Attributes);
    ASSERT_EQ(static_cast<bool>(Value), C.Found);
    if (C.Found) {
      EXPECT_EQ(Value->Version, 1U);
      EXPECT_EQ(Value->Flags, 2U);
      EXPECT_EQ(Value->Count, 3U);
      EXPECT_EQ(Attributes, UINT32{EFI_VARIABLE_BOOTSERVICE_ACCESS});
    } else {
      EXPECT_EQ(Attributes, 0xDEADU); // untouched when nothing is returned
    }
  }
  EXPECT_EQ(Host::Pool::Live(), 0U);
}

TEST(ReadVariable, OtherVendorsAndExhaustedPoolGiveNothing) {
  Host::Variables::Set(u"QZ_Test", TestVendorGuid, {1, 2, 3, 4});
  EXPECT_FALSE(ReadVariable<Record>(u"QZ_Test"_s, TestProtocolGuid));

  Host::Pool::FailAllocation();
  VariableBytes Bytes = ReadVariableBytes(u"QZ_Test"_s, TestVendorGuid);
  EXPECT_EQ(Bytes.Status, EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Bytes.Bytes.Empty());
}

TEST(ReadVariableBytes, ReturnsTheWholeVariableWithItsAttributes) {
  Host::Variables::Set(u"QZ_Bytes", TestVendorGuid, {5, 6, 7}, Host::Variables::NvBsRt);
  VariableBytes Read = ReadVariableBytes(u"QZ_Bytes"_s, TestVendorGuid);
  ASSERT_EQ(Read.Status, EFI_SUCCESS);
  ASSERT_EQ(Read.Bytes.Count(), 3U);
  EXPECT_EQ(Read.Bytes[2], 7);
  EXPECT_EQ(Read.Attributes, Host::Variables::NvBsRt);

  EXPECT_EQ(ReadVariableBytes(u"QZ_Absent"_s, TestVendorGuid).Status, EFI_NOT_FOUND);
}

} // namespace

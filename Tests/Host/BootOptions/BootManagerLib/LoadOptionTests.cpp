// Load-option records and variables: the codec with the platform trailer, damaged variables, the order variables
// and the UEFI boot-order record when numbers come and go, and failing writes.
#include "BootFixtures.h"

extern "C" {
#include <Guid/StatusCodeDataTypeVariable.h>
}

using namespace Fixture;
namespace Variables = Qz::Host::Variables;

namespace {

const Bytes DiskPath  = PciRoot() + Pci(0x17, 0) + Sata(0) + End();
const Bytes StickPath = PciRoot() + Pci(0x14, 0) + Usb(3) + End();

class LoadOptionTest : public BootTest {};

TEST_F(LoadOptionTest, WritesTheLayoutWithTrailerAndReadsItBack) {
  BootManagerLoadOption Option{};
  const UINT8           Data[] = {0xF2, 0x00, 0xAA, 0xBB};
  LoadOptionTrailer     Trailer{0x10, 0};
  ASSERT_EQ(EfiBootManagerInitializeLoadOption(&Option, 0x000A, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE,
                                               Qz::Host::Wide(u"TEST DISK "), AsPath(DiskPath), Data, sizeof Data,
                                               &Trailer),
            EFI_SUCCESS);
  LoadOptionGuard Guard(Option);
  EXPECT_EQ(Option.Signature, LoadOptionTrailerSignature);
  ASSERT_EQ(EfiBootManagerLoadOptionToVariable(&Option), EFI_SUCCESS);

  auto Stored = Variables::Get(u"Boot000A", gEfiGlobalVariableGuid);
  ASSERT_TRUE(Stored);
  EXPECT_EQ(*Stored, LoadOption(LOAD_OPTION_ACTIVE, u"TEST DISK ", DiskPath, Bytes(Data, Data + 4), true, 0x10));
  EXPECT_EQ(Variables::AttributesOf(u"Boot000A", gEfiGlobalVariableGuid), Variables::NvBsRt);

  BootManagerLoadOption Read{};
  ASSERT_EQ(GetBootOptionByNumber(0x000A, &Read), EFI_SUCCESS);
  LoadOptionGuard ReadGuard(Read);
  EXPECT_EQ(Read.OptionNumber, 0x000AU);
  EXPECT_EQ(Read.OptionType, LoadOptionTypeBoot);
  EXPECT_EQ(Read.Attributes, LOAD_OPTION_ACTIVE);
  EXPECT_EQ(Text(Read.Description), "TEST DISK ");
  EXPECT_EQ(Of(Read.FilePath), DiskPath);
  ASSERT_EQ(Read.OptionalDataSize, 4U);
  EXPECT_EQ(Bytes(Read.OptionalData, Read.OptionalData + 4), Bytes(Data, Data + 4));
  EXPECT_EQ(Read.TrailerAttributes, 0x10U);
  EXPECT_EQ(EfiBootManagerFindLoadOption(&Option, &Read, 1, TRUE), 0);
}

TEST_F(LoadOptionTest, TrailerIsFoundOnlyBehindThePathList) {
  struct Case {
    const char *What;
    Bytes       Variable;
    UINT32      DataSize;
    UINT32      TrailerAttributes;
  };
  Bytes Signature;
  Put32(Signature, LoadOptionTrailerSignature);
  const Case Cases[] = {
      // Written by another agent: no trailer, all bytes after the path are optional data.
      {"no trailer", LoadOption(1, u"Other", DiskPath, {1, 2, 3}, false), 3, 0},
      {"trailer", LoadOption(1, u"Ours", DiskPath, {1, 2, 3}, true, 0x8), 3, 0x8},
      // Optional data that happens to end in the signature loses 8 bytes to the trailer.
      {"signature in data", LoadOption(1, u"Odd", DiskPath, Bytes{1, 2, 3, 4, 5, 0x20, 0, 0, 0} + Signature, false), 5,
       0x20},
      // Only 6 bytes follow the path: they cannot hold a trailer, whatever the last 8 bytes say.
      {"short tail", LoadOption(1, u"Tail", DiskPath, Bytes{0x53, 0x49} + Signature, false), 6, 0},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.What);
    SetBootOption(1, Each.Variable);
    BootManagerLoadOption Option{};
    ASSERT_EQ(GetBootOptionByNumber(1, &Option), EFI_SUCCESS);
    LoadOptionGuard Guard(Option);
    EXPECT_EQ(Option.OptionalDataSize, Each.DataSize);
    EXPECT_EQ(Option.OptionalData == nullptr, Each.DataSize == 0);
    EXPECT_EQ(Option.Signature, LoadOptionTrailerSignature);
    EXPECT_EQ(Option.TrailerAttributes, Each.TrailerAttributes);
  }
}

TEST_F(LoadOptionTest, OptionWithoutTrailerGainsOneWhenWrittenBack) {
  SetBootOption(2, LoadOption(1, u"Other", DiskPath, {5}, false));
  BootManagerLoadOption Option{};
  ASSERT_EQ(GetBootOptionByNumber(2, &Option), EFI_SUCCESS);
  LoadOptionGuard Guard(Option);
  EXPECT_EQ(Option.TrailerAttributes, 0U);
  ASSERT_EQ(EfiBootManagerLoadOptionToVariable(&Option), EFI_SUCCESS);
  EXPECT_EQ(Variables::Get(u"Boot0002", gEfiGlobalVariableGuid), LoadOption(1, u"Other", DiskPath, {5}, true, 0));
}

TEST_F(LoadOptionTest, NumberComesFromTheName) {
  struct Case {
    std::u16string Name;
    UINTN          Number;
    UINT32         Type;
  };
  const Case Cases[] = {
      {u"Boot00FF", 0xFF, LoadOptionTypeBoot},
      {u"Driver1A2B", 0x1A2B, LoadOptionTypeDriver},
      {u"Boot00ff", 0, LoadOptionTypeBoot},   // lower-case digits count as 0
      {u"Boot1", 0x1000, LoadOptionTypeBoot}, // a short name is not read past its end
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(std::string(Each.Name.begin(), Each.Name.end()));
    Variables::Set(Each.Name, gEfiGlobalVariableGuid, LoadOption(1, u"X", DiskPath));
    BootManagerLoadOption Option{};
    ASSERT_EQ(EfiBootManagerVariableToLoadOption(Qz::Host::Wide(Each.Name), &Option), EFI_SUCCESS);
    LoadOptionGuard Guard(Option);
    EXPECT_EQ(Option.OptionNumber, Each.Number);
    EXPECT_EQ(Option.OptionType, Each.Type);
  }
}

TEST_F(LoadOptionTest, DamagedVariablesAreRefused) {
  auto WithPathLength = [](Bytes Variable, UINT16 Length) {
    Variable[4] = static_cast<UINT8>(Length);
    Variable[5] = static_cast<UINT8>(Length >> 8);
    return Variable;
  };
  const Bytes Good = LoadOption(1, u"D", DiskPath);
  struct Case {
    const char *What;
    Bytes       Variable;
  };
  const Case Cases[] = {
      {"header only", Bytes(Good.begin(), Good.begin() + 6)},
      {"description without NUL", Bytes{1, 0, 0, 0, 4, 0, 'D', 0, 'E', 0}},
      {"odd byte after description", Bytes{1, 0, 0, 0, 4, 0, 'D'}},
      {"empty path list", WithPathLength(Good, 0)},
      {"path list beyond the variable", WithPathLength(Good, 0x200)},
      {"node of length 0", LoadOption(1, u"D", Bytes{1, 1, 0, 0} + End())},
      {"node of length 2", LoadOption(1, u"D", Bytes{1, 1, 2, 0} + End())},
      {"node past the list", WithPathLength(LoadOption(1, u"D", Pci(1, 0) + End()), 8)},
      {"node header past the list", WithPathLength(LoadOption(1, u"D", Pci(1, 0) + End()), 6 + 2)},
      {"no end node", LoadOption(1, u"D", Pci(1, 0) + Pci(2, 0))},
      {"instance end only", LoadOption(1, u"D", Pci(1, 0) + EndInstance())},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.What);
    EXPECT_FALSE(BmValidateLoadOptionVariable(Each.Variable.data(), Each.Variable.size()));
    SetBootOption(3, Each.Variable);
    BootManagerLoadOption Option{};
    EXPECT_EQ(GetBootOptionByNumber(3, &Option), EFI_INVALID_PARAMETER);
  }
  EXPECT_TRUE(BmValidateLoadOptionVariable(Good.data(), Good.size()));
  BootManagerLoadOption Option{};
  EXPECT_EQ(GetBootOptionByNumber(4, &Option), EFI_NOT_FOUND);
  EXPECT_EQ(EfiBootManagerVariableToLoadOption(u"Boot0003"_s, &Option, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(LoadOptionTest, InitializeChecksItsArguments) {
  BootManagerLoadOption Option{};
  const UINT8           Data[] = {1};
  EXPECT_EQ(EfiBootManagerInitializeLoadOption(&Option, 1, 0, 1, nullptr, AsPath(DiskPath), nullptr, 0),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(EfiBootManagerInitializeLoadOption(&Option, 1, 0, 1, u"D"_s, nullptr, nullptr, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(EfiBootManagerInitializeLoadOption(&Option, 1, 0, 1, u"D"_s, AsPath(DiskPath), Data, 0),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(EfiBootManagerInitializeLoadOption(&Option, 1, 0, 1, u"D"_s, AsPath(DiskPath), nullptr, 1),
            EFI_INVALID_PARAMETER);
  Qz::Host::Pool::FailAllocation(1);
  EXPECT_EQ(EfiBootManagerInitializeLoadOption(&Option, 1, 0, 1, u"D"_s, AsPath(DiskPath), Data, 1),
            EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(EfiBootManagerFreeLoadOption(nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(EfiBootManagerFreeLoadOptions(nullptr, 0), EFI_NOT_FOUND);
}

BootManagerLoadOption NewOption(const std::u16string &Description, const Bytes &Path, UINT32 Type = 0) {
  BootManagerLoadOption Option{};
  EXPECT_EQ(EfiBootManagerInitializeLoadOption(&Option, LoadOptionNumberUnassigned, Type, LOAD_OPTION_ACTIVE,
                                               Qz::Host::Wide(Description), AsPath(Path), nullptr, 0),
            EFI_SUCCESS);
  return Option;
}

TEST_F(LoadOptionTest, AddTakesTheLowestFreeNumberBesideBootNext) {
  SetOrder(u"BootOrder", {0, 2});
  Variables::Set(u"BootNext", gEfiGlobalVariableGuid, Order({1}));
  BootManagerLoadOption Option = NewOption(u"Stick", StickPath);
  LoadOptionGuard       Guard(Option);
  ASSERT_EQ(EfiBootManagerAddLoadOptionVariable(&Option), EFI_SUCCESS);
  EXPECT_EQ(Option.OptionNumber, 3U);
  EXPECT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{0, 2, 3}));
  EXPECT_TRUE(Variables::Get(u"Boot0003", gEfiGlobalVariableGuid));

  // The same number again is refused before anything is written.
  EXPECT_EQ(EfiBootManagerAddLoadOptionVariable(&Option), EFI_ALREADY_STARTED);

  // Driver options have their own order and no BootNext.
  BootManagerLoadOption Driver = NewOption(u"Driver", DiskPath, LoadOptionTypeDriver);
  LoadOptionGuard       DriverGuard(Driver);
  ASSERT_EQ(EfiBootManagerAddLoadOptionVariable(&Driver), EFI_SUCCESS);
  EXPECT_EQ(Driver.OptionNumber, 0U);
  EXPECT_TRUE(Variables::Get(u"Driver0000", gEfiGlobalVariableGuid));
  EXPECT_EQ(GetOrder(u"DriverOrder"), (std::vector<UINT16>{0}));
}

TEST_F(LoadOptionTest, AddRefusesBadRecordsBeforeWriting) {
  BootManagerLoadOption Option = NewOption(u"Stick", StickPath);
  LoadOptionGuard       Guard(Option);
  Option.OptionType = 2;
  EXPECT_EQ(EfiBootManagerAddLoadOptionVariable(&Option), EFI_INVALID_PARAMETER);
  Option.OptionType   = 0;
  Option.OptionNumber = 0x10001;
  EXPECT_EQ(EfiBootManagerAddLoadOptionVariable(&Option), EFI_INVALID_PARAMETER);
  EXPECT_FALSE(Variables::Get(u"BootOrder", gEfiGlobalVariableGuid));
  EXPECT_EQ(EfiBootManagerAddLoadOptionVariable(nullptr), EFI_INVALID_PARAMETER);
  // An unnumbered record is no Boot10000.
  Option.OptionNumber = LoadOptionNumberUnassigned;
  EXPECT_EQ(EfiBootManagerLoadOptionToVariable(&Option), EFI_INVALID_PARAMETER);
}

EFI_SET_VARIABLE OriginalSetVariable = nullptr;

/// Writes of Boot#### variables fail; order variables are written.
EFI_STATUS EFIAPI FailOptionWrites(CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN Size, VOID *Data) {
  if (StrnCmp(Name, u"Boot0"_s, 5) == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  return OriginalSetVariable(Name, Guid, Attributes, Size, Data);
}

TEST_F(LoadOptionTest, FailedOptionWriteTakesTheNumberOutOfTheOrderAgain) {
  SetOrder(u"BootOrder", {0});
  BootManagerLoadOption Option = NewOption(u"Stick", StickPath);
  LoadOptionGuard       Guard(Option);
  // The order write goes through, the option write fails, the undo goes through.
  OriginalSetVariable = gRT->SetVariable;
  gRT->SetVariable    = FailOptionWrites;
  EXPECT_EQ(EfiBootManagerAddLoadOptionVariable(&Option), EFI_OUT_OF_RESOURCES);
  gRT->SetVariable = OriginalSetVariable;
  EXPECT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{0}));
  EXPECT_FALSE(Variables::Get(u"Boot0001", gEfiGlobalVariableGuid));
}

TEST_F(LoadOptionTest, FailedWritesLoseNoOption) {
  SetOrder(u"BootOrder", {4, 6});
  SetRecord(u"QZ_UefiBootOrder", OrderRecord{{{4, true}, {6, true}}, {1, 2}}.ToBytes());
  Variables::FailWrites(EFI_WRITE_PROTECTED);
  EXPECT_EQ(BmDeleteOptionNumberFromOrders(u"BootOrder"_s, 4), EFI_WRITE_PROTECTED);
  BootManagerLoadOption Option = NewOption(u"Stick", StickPath);
  LoadOptionGuard       Guard(Option);
  EXPECT_EQ(EfiBootManagerAddLoadOptionVariable(&Option), EFI_WRITE_PROTECTED);
  Variables::FailWrites(EFI_SUCCESS);
  EXPECT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{4, 6}));
  EXPECT_EQ(UINT16{GetRecord(u"QZ_UefiBootOrder").Count}, 2);
}

TEST_F(LoadOptionTest, DeletingANumberClosesItsGapInTheRecord) {
  SetOrder(u"BootOrder", {1, 4, 6});
  SetRecord(u"QZ_UefiBootOrder", OrderRecord{{{1, true}, {4, false}, {6, true}}, {2, 1, 3}}.ToBytes());
  EXPECT_EQ(EfiBootManagerDeleteLoadOptionVariable(4, LoadOptionTypeBoot), EFI_SUCCESS);
  EXPECT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{1, 6}));
  PlatformBootOrderRecord Record = GetRecord(u"QZ_UefiBootOrder");
  EXPECT_EQ(Record.Count, 2);
  EXPECT_EQ(UINT16{Record.OptionNumber[0]}, 1);
  EXPECT_EQ(UINT16{Record.OptionNumber[1]}, 6);
  EXPECT_EQ(UINT8{Record.EntryEnabled[1]}, 1);
  EXPECT_EQ(Bytes(Record.Position, Record.Position + 4), (Bytes{1, 2, 0, 0}));
  EXPECT_EQ(UINT8{Record.BootTypeEnabled}, 1);

  EXPECT_EQ(EfiBootManagerDeleteLoadOptionVariable(4, LoadOptionTypeBoot), EFI_NOT_FOUND);
}

TEST_F(LoadOptionTest, DriverNumbersLeaveTheBootRecordAlone) {
  SetOrder(u"DriverOrder", {4});
  const Bytes Record = OrderRecord{{{1, true}, {4, true}}, {1, 2}}.ToBytes();
  SetRecord(u"QZ_UefiBootOrder", Record);
  EXPECT_EQ(EfiBootManagerDeleteLoadOptionVariable(4, LoadOptionTypeDriver), EFI_SUCCESS);
  EXPECT_EQ(GetOrder(u"DriverOrder"), std::vector<UINT16>{});
  EXPECT_EQ(Variables::Get(u"QZ_UefiBootOrder", gSetupVariableGuid), Record);
}

TEST_F(LoadOptionTest, DamagedRecordsAreNeverWrittenBack) {
  Bytes Short = OrderRecord{{{4, true}}, {1}}.ToBytes();
  Short.resize(80);
  Bytes Overfull = OrderRecord{{{4, true}}, {1}}.ToBytes();
  Overfull[0]    = 26;
  for (const Bytes &Record : {Short, Overfull}) {
    SetOrder(u"BootOrder", {4});
    SetRecord(u"QZ_UefiBootOrder", Record);
    EXPECT_EQ(BmDeleteOptionNumberFromOrders(u"BootOrder"_s, 4), EFI_SUCCESS);
    EXPECT_EQ(Variables::Get(u"QZ_UefiBootOrder", gSetupVariableGuid), Record);
  }
}

TEST_F(LoadOptionTest, ListingPutsBootNextFirstAndFlagsItTwice) {
  SetBootOption(3, LoadOption(1, u"Three", DiskPath));
  SetBootOption(5, LoadOption(1, u"Five", StickPath));
  SetOrder(u"BootOrder", {3, 5});
  Variables::Set(u"BootNext", gEfiGlobalVariableGuid, Order({5}));
  OwnedOptions List;
  List.Options = EfiBootManagerGetLoadOptions(&List.Count);
  ASSERT_EQ(List.Count, 3U);
  EXPECT_EQ(List.Options[0].OptionNumber, 5U);
  EXPECT_TRUE(List.Options[0].BootNext);
  EXPECT_EQ(List.Options[1].OptionNumber, 3U);
  EXPECT_FALSE(List.Options[1].BootNext);
  EXPECT_EQ(List.Options[2].OptionNumber, 5U);
  EXPECT_TRUE(List.Options[2].BootNext);
}

TEST_F(LoadOptionTest, ListingDropsMissingAndDamagedOptionsFromTheOrders) {
  SetBootOption(1, LoadOption(1, u"One", DiskPath));
  SetBootOption(2, LoadOption(1, u"Two", Bytes{1, 1, 2, 0} + End())); // damaged
  SetBootOption(4, LoadOption(1, u"Four", StickPath));
  SetOrder(u"BootOrder", {1, 2, 7, 4});
  Variables::Set(u"BootNext", gEfiGlobalVariableGuid, Order({7}));
  SetRecord(u"QZ_UefiBootOrder", OrderRecord{{{1, true}, {2, true}, {7, true}, {4, true}}, {1, 2, 3, 4}}.ToBytes());
  OwnedOptions List;
  List.Options = EfiBootManagerGetLoadOptions(&List.Count);
  ASSERT_EQ(List.Count, 2U);
  EXPECT_EQ(Text(List.Options[0].Description), "One");
  EXPECT_EQ(Text(List.Options[1].Description), "Four");
  EXPECT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{1, 4}));
  EXPECT_EQ(UINT16{GetRecord(u"QZ_UefiBootOrder").Count}, 2);
  // The variables themselves stay, and so does BootNext.
  EXPECT_TRUE(Variables::Get(u"Boot0002", gEfiGlobalVariableGuid));
  EXPECT_TRUE(Variables::Get(u"BootNext", gEfiGlobalVariableGuid));
}

TEST_F(LoadOptionTest, ListingKeepsOptionsItCouldNotAllocate) {
  SetBootOption(1, LoadOption(1, u"One", DiskPath));
  SetBootOption(2, LoadOption(1, u"Two", StickPath));
  SetOrder(u"BootOrder", {1, 2});
  // BootOrder, the array, then the first variable's buffer: the first option cannot be read this time.
  Qz::Host::Pool::FailAllocation(2);
  OwnedOptions List;
  List.Options = EfiBootManagerGetLoadOptions(&List.Count);
  ASSERT_EQ(List.Count, 1U);
  EXPECT_EQ(Text(List.Options[0].Description), "Two");
  EXPECT_EQ(GetOrder(u"BootOrder"), (std::vector<UINT16>{1, 2}));
}

TEST_F(LoadOptionTest, BootNextOfAnotherSizeCountsAsAbsent) {
  SetBootOption(1, LoadOption(1, u"One", DiskPath));
  SetOrder(u"BootOrder", {1});
  Variables::Set(u"BootNext", gEfiGlobalVariableGuid, Bytes{1, 0, 0, 0});
  OwnedOptions List;
  List.Options = EfiBootManagerGetLoadOptions(&List.Count);
  ASSERT_EQ(List.Count, 1U);
  EXPECT_FALSE(List.Options[0].BootNext);
  UINT16 Free = 0xFFFF;
  EXPECT_EQ(BmGetFreeOptionNumber(u"BootOrder"_s, &Free), EFI_SUCCESS);
  EXPECT_EQ(Free, 0);
}

TEST_F(LoadOptionTest, FindComparesWholePaths) {
  BootManagerLoadOption Disk = NewOption(u"Disk", DiskPath);
  LoadOptionGuard       DiskGuard(Disk);
  // The same description on a path that is only the start of the key's path.
  const Bytes           Shorter = PciRoot() + End();
  BootManagerLoadOption Other   = NewOption(u"Disk", Shorter);
  LoadOptionGuard       OtherGuard(Other);
  EXPECT_EQ(EfiBootManagerFindLoadOption(&Disk, &Other, 1), -1);
  EXPECT_EQ(EfiBootManagerFindLoadOption(&Other, &Disk, 1), -1);

  BootManagerLoadOption Same = NewOption(u"Disk", DiskPath);
  LoadOptionGuard       SameGuard(Same);
  Same.Attributes = 0;
  EXPECT_EQ(EfiBootManagerFindLoadOption(&Disk, &Same, 1), 0);
  EXPECT_EQ(EfiBootManagerFindLoadOption(&Disk, &Same, 1, TRUE), -1);
}

TEST_F(LoadOptionTest, FindBootOptionNumberLooksAtTheStoredVariables) {
  SetBootOption(2, LoadOption(1, u"Disk", DiskPath));
  SetBootOption(6, LoadOption(1, u"Stick", StickPath));
  SetOrder(u"BootOrder", {2, 6});
  BootManagerLoadOption Stick = NewOption(u"Stick", StickPath);
  LoadOptionGuard       Guard(Stick);
  EXPECT_EQ(BmFindBootOptionNumber(&Stick), 6U);
  Stick.OptionNumber = 2; // a wrong number is looked up again
  EXPECT_EQ(BmFindBootOptionNumber(&Stick), 6U);
  BootManagerLoadOption Unknown = NewOption(u"Net", PciRoot() + Ipv4() + End());
  LoadOptionGuard       UnknownGuard(Unknown);
  EXPECT_EQ(BmFindBootOptionNumber(&Unknown), LoadOptionNumberUnassigned);
}

TEST_F(LoadOptionTest, FailedWriteIsReportedWithTheVariable) {
  Variables::FailWrites(EFI_OUT_OF_RESOURCES);
  const UINT8 Data[] = {7, 0};
  EXPECT_EQ(BmSetVariableAndReportStatusCodeOnError(u"BootCurrent"_s, &gEfiGlobalVariableGuid,
                                                    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                                                    sizeof Data, Data),
            EFI_OUT_OF_RESOURCES);
  const auto &Reported = Qz::Host::StatusCodes::Reported();
  ASSERT_EQ(Reported.size(), 1U);
  EXPECT_EQ(Reported[0].Type & EFI_STATUS_CODE_TYPE_MASK, EFI_ERROR_CODE);
  EXPECT_EQ(Reported[0].Value, 0x03058002U);
  EXPECT_EQ(std::memcmp(Reported[0].DataType.data(), &gEdkiiStatusCodeDataTypeVariableGuid, 16), 0);
  // Vendor GUID, name size, data size, status, attributes, then the name and the data.
  const Bytes &Block = Reported[0].Data;
  ASSERT_EQ(Block.size(), 16 + 8 + 8 + 8 + 8 + sizeof(u"BootCurrent") + sizeof Data);
  EXPECT_EQ(std::memcmp(Block.data(), &gEfiGlobalVariableGuid, 16), 0);
  EXPECT_EQ(Block[16], sizeof(u"BootCurrent"));
  EXPECT_EQ(Block[24], sizeof Data);
  EXPECT_EQ(Block[Block.size() - 2], 7);

  Variables::FailWrites(EFI_SUCCESS);
  EXPECT_EQ(BmSetVariableAndReportStatusCodeOnError(u"BootCurrent"_s, &gEfiGlobalVariableGuid,
                                                    EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                                                    sizeof Data, Data),
            EFI_SUCCESS);
  EXPECT_EQ(Qz::Host::StatusCodes::Reported().size(), 1U);
}

TEST(CompareBuffersTest, NullOnlyEqualsNull) {
  const UINT8 A[] = {1, 2}, B[] = {1, 2}, C[] = {1, 3};
  EXPECT_TRUE(CompareBuffers(nullptr, 0, nullptr, 5));
  EXPECT_FALSE(CompareBuffers(A, 2, nullptr, 0));
  EXPECT_TRUE(CompareBuffers(A, 2, B, 2));
  EXPECT_FALSE(CompareBuffers(A, 2, C, 2));
  EXPECT_FALSE(CompareBuffers(A, 1, B, 2));
}

} // namespace

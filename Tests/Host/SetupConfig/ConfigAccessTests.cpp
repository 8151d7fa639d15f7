// Serving the setup varstores from UEFI variables: configuration headers, reads, saves that keep every variable
// whole, and the SMM path of the factory data.
#include "SetupDriverFakes.h"

#include "../../../SetupConfig/Driver/SetupDriver.h"

extern "C" {
#include <Guid/FactoryDataVariable.h>
#include <Guid/PiSmmCommunicationRegionTable.h>
#include <Guid/SetupVariable.h>
#include <Protocol/MmCommunication.h>
}

#include <cstring>

using namespace Qz::Host;

namespace {

// Lacks EFI_VARIABLE_NON_VOLATILE, which the test of kept attributes adds itself.
constexpr UINT32 Volatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

class ConfigAccess : public ::testing::Test {
protected:
  void SetUp() override {
    SetupFakes::Reset();
    gPasswordChangedFlag = FALSE;
  }
  // Cleared again here, because the test of a failed write leaves the flag TRUE and the flag is a
  // global.
  void TearDown() override { gPasswordChangedFlag = FALSE; }

  EFI_STATUS Route(const std::u16string &Config, EFI_STRING *ProgressOut = nullptr) {
    // Progress may point into the string that was passed, so the text is kept in the fixture and
    // not in a local that would be gone on return.
    Text                = Config;
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status   = SetupRouteConfig(nullptr, const_cast<CHAR16 *>(Wide(Text)), &Progress);
    if (ProgressOut != nullptr) {
      *ProgressOut = Progress;
    }
    return Status;
  }

  // Holds the text of the latest Route call, so a pointer got through ProgressOut must not be used
  // after the next one.
  std::u16string Text;
};

// Boot::Install further down does not mean this function: before a :: the compiler looks for
// namespaces and types and passes over functions.
std::u16string Boot(const std::u16string &Elements) {
  return SetupFakes::Header(gSetupVariableGuid, u"QZ_BootOptions") + Elements;
}

// --- Configuration headers ---------------------------------------------------------------------------------------

TEST(ConfigHeader, ReadsTheGuidAndNameWithoutChangingTheText) {
  std::u16string Header = SetupFakes::Header(gSetupVariableGuid, u"QZ_BootOptions");
  // The copy shows whether the parser wrote into the text, for example to end the name in place.
  std::u16string Before = Header;
  EFI_GUID       Guid;
  CHAR16        *Name = nullptr;
  ASSERT_EQ(ParseConfigHeader(Wide(Header), &Guid, &Name), EFI_SUCCESS);
  EXPECT_TRUE(CompareGuid(&Guid, &gSetupVariableGuid));
  EXPECT_EQ(Narrow(Name), "QZ_BootOptions");
  EXPECT_EQ(Header, Before);
  // ParseConfigHeader allocates the name, and the caller frees it.
  FreePool(Name);
}

TEST(ConfigHeader, RejectsMalformedHeaders) {
  // "GUID=" and its 32 digits take 37 characters and "&NAME=" ends at 43, so substr(0, 43) is a
  // header cut right before the name. The name's digits come in fours, one group to a character,
  // which is why three digits are refused.
  std::u16string Good = SetupFakes::Header(gSetupVariableGuid, u"AB");
  struct Case {
    const char    *What;
    std::u16string Text;
  } Cases[] = {
      {"43 characters", Good.substr(0, 43)},
      {"no '&' after the name", Good.substr(0, Good.find(u"&PATH"))},
      {"a non-hex GUID digit", Good.substr(0, 10) + u"x" + Good.substr(11)},
      {"a name of 3 digits", Good.substr(0, 43) + u"004&PATH=00"},
      {"an empty name", Good.substr(0, 43) + u"&PATH=00"},
      {"GUID= missing", u"GUIX=" + Good.substr(5)},
      {"&NAME= missing", Good.substr(0, 37) + u"&NAMX=" + Good.substr(43)},
  };
  for (const Case &C : Cases) {
    EFI_GUID Guid;
    // Starts as a value that is not null, so the check below proves that a refused header sets
    // Name to null.
    CHAR16  *Name = reinterpret_cast<CHAR16 *>(1);
    EXPECT_EQ(ParseConfigHeader(Wide(C.Text), &Guid, &Name), EFI_INVALID_PARAMETER) << C.What;
    EXPECT_EQ(Name, nullptr) << C.What;
  }
  EFI_GUID Guid;
  // The header is a good one, so the refusal can come only from the null name pointer.
  EXPECT_EQ(ParseConfigHeader(Wide(Good), &Guid, nullptr), EFI_INVALID_PARAMETER);
}

TEST(ConfigHeader, HexConversions) {
  // Room for two characters and the terminator, 6 bytes.
  CHAR16 Buffer[3];
  UINTN  Size = sizeof(Buffer);
  ASSERT_EQ(HexNameToUnicode(Buffer, &Size, u"00410062"_s, 8), EFI_SUCCESS);
  EXPECT_EQ(Narrow(Buffer), "Ab");
  // 4 bytes would hold both characters but not the terminator. The call fails and reports 6, the
  // size it needs.
  Size = 4;
  EXPECT_EQ(HexNameToUnicode(Buffer, &Size, u"00410062"_s, 8), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 6u);

  UINT8 Bytes[2];
  UINTN Count = 0;
  Size        = sizeof(Bytes);
  // The ampersand ends the digits, so three are counted. An odd last digit fills the high half of
  // its byte: F becomes 0xF0.
  ASSERT_EQ(HexStringToBuffer(Bytes, &Size, u"a1F&"_s, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 3u);
  EXPECT_EQ(Size, 2u);
  EXPECT_EQ(Bytes[0], 0xA1);
  EXPECT_EQ(Bytes[1], 0xF0);
  Size = 1;
  // Three digits need two bytes. The count pointer may be null, but the next line shows that the
  // size pointer may not.
  EXPECT_EQ(HexStringToBuffer(Bytes, &Size, u"a1F"_s, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(HexStringToBuffer(Bytes, nullptr, u"a1"_s, nullptr), EFI_INVALID_PARAMETER);
}

// --- Reading -------------------------------------------------------------------------------------------------------

TEST_F(ConfigAccess, ExtractReadsTheVariable) {
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, {1, 0, 1, 12, 0, 1});
  // Byte 3 of the variable is 12, which the result spells as 0c.
  std::u16string Request  = Boot(u"&OFFSET=3&WIDTH=1");
  EFI_STRING     Progress = nullptr, Results = nullptr;
  ASSERT_EQ(SetupExtractConfig(nullptr, const_cast<CHAR16 *>(Wide(Request)), &Progress, &Results), EFI_SUCCESS);
  EXPECT_NE(Narrow(Results).find("&OFFSET=3&WIDTH=1&VALUE=0c"), std::string::npos) << Narrow(Results);
  FreePool(Results);
}

TEST_F(ConfigAccess, ExtractWithoutOffsetsEndsAtTheRequestsEnd) {
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, {1, 0, 1, 12, 0, 1});
  std::u16string Request  = Boot(u"");
  EFI_STRING     Progress = nullptr, Results = nullptr;
  ASSERT_EQ(SetupExtractConfig(nullptr, const_cast<CHAR16 *>(Wide(Request)), &Progress, &Results), EFI_SUCCESS);
  // A request without offsets still succeeds, and Progress then points at the request's
  // terminator, the sign that the whole text was handled.
  EXPECT_EQ(Progress, Wide(Request) + Request.size());
  FreePool(Results);
}

TEST_F(ConfigAccess, ExtractErrors) {
  std::u16string Request  = Boot(u"&OFFSET=0&WIDTH=1");
  EFI_STRING     Progress = nullptr, Results = nullptr;
  auto          *Text = const_cast<CHAR16 *>(Wide(Request));
  EXPECT_EQ(SetupExtractConfig(nullptr, Text, nullptr, &Results), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SetupExtractConfig(nullptr, Text, &Progress, nullptr), EFI_INVALID_PARAMETER);
  // A null request is reported as not found, whereas a null Progress or Results is an invalid
  // parameter.
  EXPECT_EQ(SetupExtractConfig(nullptr, nullptr, &Progress, &Results), EFI_NOT_FOUND);
  EXPECT_EQ(SetupExtractConfig(nullptr, Text, &Progress, &Results), EFI_NOT_FOUND) << "no such variable";
  // Two digits are too few for a GUID, so the header is malformed.
  std::u16string Bad = u"GUID=12&NAME=0041&PATH=00";
  EXPECT_EQ(SetupExtractConfig(nullptr, const_cast<CHAR16 *>(Wide(Bad)), &Progress, &Results), EFI_INVALID_PARAMETER);
}

// --- Saving --------------------------------------------------------------------------------------------------------

TEST_F(ConfigAccess, RouteKeepsSizeAndAttributes) {
  // The router reports the largest index it changed; a write of that size would cut the variable short, and a
  // one-byte variable would be written with size 0, which deletes it.
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, {1, 0, 1, 2, 0, 1}, Volatile | EFI_VARIABLE_NON_VOLATILE);
  Variables::Set(u"WakeOnUSB", gSetupVariableGuid, {0}, Volatile | EFI_VARIABLE_NON_VOLATILE);

  // One byte at offset 3 goes from 2 to 12. The largest changed index is 3, yet the variable must
  // still have its six bytes afterwards.
  EXPECT_EQ(Route(Boot(SetupFakes::Element(3, 1, 12))), EFI_SUCCESS);
  EXPECT_EQ(Variables::Get(u"QZ_BootOptions", gSetupVariableGuid), (std::vector<UINT8>{1, 0, 1, 12, 0, 1}));
  EXPECT_EQ(Variables::AttributesOf(u"QZ_BootOptions", gSetupVariableGuid), Volatile | EFI_VARIABLE_NON_VOLATILE);

  EXPECT_EQ(Route(SetupFakes::Header(gSetupVariableGuid, u"WakeOnUSB") + SetupFakes::Element(0, 1, 1)), EFI_SUCCESS);
  EXPECT_EQ(Variables::Get(u"WakeOnUSB", gSetupVariableGuid), (std::vector<UINT8>{1}));
}

TEST_F(ConfigAccess, RouteWritesNothingForUnchangedContentsAndCommitsAPendingPassword) {
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, {1, 0, 1, 12, 0, 1});
  Variables::FailWrites(EFI_DEVICE_ERROR); // any write would fail the save
  gPasswordChangedFlag = TRUE;
  // Byte 3 is 12 already, so the save succeeds without a write, and the pending password is still
  // committed once.
  EXPECT_EQ(Route(Boot(SetupFakes::Element(3, 1, 12))), EFI_SUCCESS);
  EXPECT_EQ(SetupFakes::Recorded().Commits, std::vector<bool>{true});
  EXPECT_FALSE(gPasswordChangedFlag);
  // The failure is not part of the fixture's own state, so the test takes it back itself.
  Variables::FailWrites(EFI_SUCCESS);
}

TEST_F(ConfigAccess, AFailedWriteKeepsTheVariableAndThePendingPassword) {
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, {1, 0, 1, 2, 0, 1});
  Variables::FailWrites(EFI_WRITE_PROTECTED);
  gPasswordChangedFlag = TRUE;
  EXPECT_EQ(Route(Boot(SetupFakes::Element(3, 1, 12))), EFI_WRITE_PROTECTED);
  Variables::FailWrites(EFI_SUCCESS);
  EXPECT_EQ(Variables::Get(u"QZ_BootOptions", gSetupVariableGuid), (std::vector<UINT8>{1, 0, 1, 2, 0, 1}));
  // The flag stays set and nothing has been committed, so a later save can still commit the
  // password.
  EXPECT_TRUE(gPasswordChangedFlag);
  EXPECT_TRUE(SetupFakes::Recorded().Commits.empty());
}

TEST_F(ConfigAccess, RouteRefusals) {
  // A missing variable is never created.
  EXPECT_EQ(Route(Boot(SetupFakes::Element(3, 1, 12))), EFI_NOT_FOUND);
  // An empty result means that there is no such variable.
  EXPECT_FALSE(Variables::Get(u"QZ_BootOptions", gSetupVariableGuid));

  // The factory flags are read-only to setup, whatever is submitted.
  Variables::Set(u"FactoryConfigFlags", gFactoryDataVariableGuid, {0, 0, 0});
  // The call reports success although byte 2 does not go from 0 to 1, so a caller cannot tell from
  // the status that nothing was stored.
  EXPECT_EQ(Route(SetupFakes::Header(gFactoryDataVariableGuid, u"FactoryConfigFlags") + SetupFakes::Element(2, 1, 1)),
            EFI_SUCCESS);
  EXPECT_EQ(Variables::Get(u"FactoryConfigFlags", gFactoryDataVariableGuid), (std::vector<UINT8>{0, 0, 0}));

  // An answer beyond the variable's end is the router's error, and nothing is written.
  Variables::Set(u"QZ_BootOptions", gSetupVariableGuid, {1, 0, 1, 2, 0, 1});
  // The variable's bytes are 0 to 5, so offset 6 is the first one beyond its end.
  EXPECT_EQ(Route(Boot(SetupFakes::Element(6, 1, 1))), EFI_DEVICE_ERROR);
  EXPECT_EQ(Variables::Get(u"QZ_BootOptions", gSetupVariableGuid), (std::vector<UINT8>{1, 0, 1, 2, 0, 1}));

  EFI_STRING Progress = nullptr;
  EXPECT_EQ(SetupRouteConfig(nullptr, nullptr, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Route(u"GUID=00&NAME=0041&PATH=00"), EFI_INVALID_PARAMETER);
}

// --- SMM requests --------------------------------------------------------------------------------------------------

/// A communication region of descriptors DescriptorSize bytes apart (wider than EFI_MEMORY_DESCRIPTOR, as a newer
/// table may be), each with one page of its own, and an SMM transport that records what the handlers received.
class SmmRegion : public ConfigAccess {
protected:
  // Code that walked the table by sizeof(EFI_MEMORY_DESCRIPTOR) would be 8 bytes off at entry 1
  // and 16 at entry 2, so it has to step by the size given in the table's header.
  static constexpr UINT32 DescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR) + 8;
  static constexpr UINTN  Entries        = 4;

  void SetUp() override {
    ConfigAccess::SetUp();
    Table = static_cast<UINT8 *>(
        AllocateZeroPool(sizeof(EDKII_PI_SMM_COMMUNICATION_REGION_TABLE) + Entries * DescriptorSize));
    auto *Header            = reinterpret_cast<EDKII_PI_SMM_COMMUNICATION_REGION_TABLE *>(Table);
    Header->Version         = 1;
    Header->NumberOfEntries = Entries;
    Header->DescriptorSize  = DescriptorSize;
    for (UINTN Index = 0; Index < Entries; Index++) {
      Pages[Index]                     = AllocateZeroPool(EFI_PAGE_SIZE);
      // This type marks an entry as free to be handed out; the tests set EfiReservedMemoryType on
      // those that belong to others.
      Descriptor(Index)->Type          = EfiConventionalMemory;
      Descriptor(Index)->PhysicalStart = reinterpret_cast<UINTN>(Pages[Index]);
      Descriptor(Index)->NumberOfPages = 1;
    }
    ConfigTable               = {gEdkiiPiSmmCommunicationRegionTableGuid, Table};
    // gST is shared by the whole test program, so its table is saved, and a list with one entry
    // takes its place until TearDown.
    SavedCount                = gST->NumberOfTableEntries;
    SavedTable                = gST->ConfigurationTable;
    gST->NumberOfTableEntries = 1;
    gST->ConfigurationTable   = &ConfigTable;
    // Communicate is static, because the protocol holds a plain function pointer, so it finds the
    // fixture through this member.
    Current                   = this;
    Handle                    = Boot::Install(gEfiSmmCommunicationProtocolGuid, &Transport);
    // Cleared here and in TearDown, so that a pointer to one test's Transport is not used by the
    // next.
    gSmmCommunication         = nullptr;
  }
  void TearDown() override {
    Boot::Uninstall(Handle, gEfiSmmCommunicationProtocolGuid, &Transport);
    gSmmCommunication         = nullptr;
    gST->NumberOfTableEntries = SavedCount;
    // gST has to stop pointing at ConfigTable before Table, which that entry refers to, is freed.
    gST->ConfigurationTable   = SavedTable;
    for (VOID *Page : Pages) {
      FreePool(Page);
    }
    FreePool(Table);
    Current = nullptr;
    ConfigAccess::TearDown();
  }

  EFI_MEMORY_DESCRIPTOR *Descriptor(UINTN Index) {
    return reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Table + sizeof(EDKII_PI_SMM_COMMUNICATION_REGION_TABLE) +
                                                     Index * DescriptorSize);
  }

  static EFI_STATUS EFIAPI Communicate(IN CONST EFI_SMM_COMMUNICATION_PROTOCOL *This, IN OUT VOID *Buffer,
                                       IN OUT UINTN *Size) {
    auto *Header = static_cast<EFI_MM_COMMUNICATE_HEADER *>(Buffer);
    if (CompareGuid(&Header->HeaderGuid, &gFactoryDataSmmHandlerGuid)) {
      // Copied out and back with memcpy, because Data is a byte array in the message and need not
      // be aligned for the request.
      FACTORY_DATA_SMM_REQUEST Request;
      std::memcpy(&Request, Header->Data, sizeof(Request));
      Current->Commands.push_back(Request.Command);
      // The request carries the address of its text, so the text is copied here, while the buffer
      // that holds it is still in use.
      Current->Texts.push_back(Request.Data != 0 ? Narrow(reinterpret_cast<const CHAR16 *>(Request.Data)) : "");
      Request.Status = EFI_SUCCESS;
      std::memcpy(Header->Data, &Request, sizeof(Request));
    } else if (CompareGuid(&Header->HeaderGuid, &gPlatformFlagSmmHandlerGuid)) {
      // The answer depends on the question, 1 giving 0x41, so a byte that was left untouched
      // cannot pass for it.
      Header->Data[1] = static_cast<UINT8>(0x40 + Header->Data[0]);
    }
    return EFI_SUCCESS;
  }

  static inline SmmRegion       *Current = nullptr;
  EFI_SMM_COMMUNICATION_PROTOCOL Transport{Communicate};
  EFI_HANDLE                     Handle = nullptr;
  UINT8                         *Table  = nullptr;
  VOID                          *Pages[Entries]{};
  EFI_CONFIGURATION_TABLE        ConfigTable{};
  UINTN                          SavedCount = 0;
  EFI_CONFIGURATION_TABLE       *SavedTable = nullptr;
  std::vector<UINT8>             Commands;
  std::vector<std::string>       Texts;
};

TEST_F(SmmRegion, BuffersSkipTheFirstDescriptorAndGiveBackOnlyTheirOwn) {
  Descriptor(2)->Type = EfiReservedMemoryType; // another owner's
  VOID *Buffer        = nullptr;
  ASSERT_EQ(GetSmmCommunicationBuffer(&Buffer, 100), EFI_SUCCESS);
  // Entry 0 is free too but is not handed out, and entry 2 has another owner, so the buffers come
  // from entry 1, then entry 3, and then there are none.
  EXPECT_EQ(Buffer, Pages[1]);
  VOID *Second = nullptr;
  ASSERT_EQ(GetSmmCommunicationBuffer(&Second, 100), EFI_SUCCESS);
  EXPECT_EQ(Second, Pages[3]);
  VOID *None = nullptr;
  EXPECT_EQ(GetSmmCommunicationBuffer(&None, 100), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(GetSmmCommunicationBuffer(&None, 0), EFI_INVALID_PARAMETER);

  UINTN Size = 26;
  // The page is all zeros, so its header GUID matches neither handler and the transport just
  // returns success. One call gives back both buffers, though Second is not passed to it.
  EXPECT_EQ(SmmCommunicate(Buffer, &Size), EFI_SUCCESS);
  EXPECT_EQ(Descriptor(0)->Type, EfiConventionalMemory);
  EXPECT_EQ(Descriptor(1)->Type, EfiConventionalMemory);
  EXPECT_EQ(Descriptor(2)->Type, EfiReservedMemoryType) << "another owner's descriptor was freed";
  EXPECT_EQ(Descriptor(3)->Type, EfiConventionalMemory);
}

TEST_F(SmmRegion, NoBufferWhenOnlyTheFirstDescriptorIsFree) {
  // Leaves entry 0 as the only free one, and it is not used even as a last resort.
  Descriptor(1)->Type = Descriptor(2)->Type = Descriptor(3)->Type = EfiReservedMemoryType;
  VOID *Buffer                                                    = nullptr;
  EXPECT_EQ(GetSmmCommunicationBuffer(&Buffer, 24), EFI_OUT_OF_RESOURCES);
}

TEST_F(SmmRegion, PlatformFlagQueryCarriesTheAnswer) {
  // The first byte is the question and the second has room for the answer, 0x40 + 1 here.
  UINT8 Message[2] = {1, 0};
  SmmQueryPlatformFlag(Message);
  EXPECT_EQ(Message[1], 0x41);
}

TEST_F(SmmRegion, SavingTheFactoryConfigSendsATerminatedCopy) {
  // Stored without a terminator: the handler gets the text, never the bytes after the variable.
  std::vector<UINT8> Stored;
  // Each character is stored as two bytes, the low one first, which makes 8 bytes without a NUL.
  for (char C : std::string("ABCD")) {
    Stored.push_back(static_cast<UINT8>(C));
    Stored.push_back(0);
  }
  Variables::Set(u"FactoryConfig", gFactoryDataVariableGuid, Stored);
  Variables::Set(u"TpmOptions", gSetupVariableGuid, {1, 2, 3, 4});
  // The browser's copy starts out different from the variable, so the comparison below shows that
  // the save brings the variable's bytes into it.
  Hii::SetBrowserData(u"TpmOptions", {0, 0, 0, 0});

  // The element replaces the first character, yet the request carries the whole text, ZBCD.
  EXPECT_EQ(Route(SetupFakes::Header(gFactoryDataVariableGuid, u"FactoryConfig") + SetupFakes::Element(0, 2, 'Z')),
            EFI_SUCCESS);
  EXPECT_EQ(Commands, std::vector<UINT8>{FactoryDataStoreFactoryConfig});
  EXPECT_EQ(Texts, std::vector<std::string>{"ZBCD"});
  EXPECT_EQ(Hii::BrowserData(u"TpmOptions"), (std::vector<UINT8>{1, 2, 3, 4}));
  // The variable keeps ABCD, because the new text leaves through the SMM request alone and the
  // fake handler stores nothing.
  EXPECT_EQ(Variables::Get(u"FactoryConfig", gFactoryDataVariableGuid), Stored) << "written around SMM";
}

TEST_F(SmmRegion, FactoryTextsAreBoundedByTheirFields) {
  // 300 characters without a NUL in FactoryConfig, 60 in BuildId: the stores see 250 and 56.
  std::vector<UINT8> Config(600, 0), Build(120, 0);
  // Sets the low byte of each character. The 600 bytes make 300 characters, none of them a NUL.
  for (size_t Index = 0; Index < Config.size(); Index += 2) {
    Config[Index] = 'C';
  }
  for (size_t Index = 0; Index < Build.size(); Index += 2) {
    Build[Index] = 'B';
  }
  Variables::Set(u"FactoryConfig", gFactoryDataVariableGuid, Config);
  Variables::Set(u"BuildId", gFactoryDataVariableGuid, Build);
  EXPECT_EQ(Route(SetupFakes::Header(gFactoryDataVariableGuid, u"FactoryConfig") + SetupFakes::Element(0, 2, 'Z')),
            EFI_SUCCESS);
  EXPECT_EQ(Route(SetupFakes::Header(gFactoryDataVariableGuid, u"BuildId") + SetupFakes::Element(0, 2, 'Z')),
            EFI_SUCCESS);
  ASSERT_EQ(Texts.size(), 2u);
  // The Z and 249 times C are the 250 characters; for BuildId, the Z and 55 times B are the 56.
  EXPECT_EQ(Texts[0], "Z" + std::string(249, 'C'));
  EXPECT_EQ(Texts[1], "Z" + std::string(55, 'B'));
  EXPECT_EQ(Commands, (std::vector<UINT8>{FactoryDataStoreFactoryConfig, FactoryDataStoreBuildId}));
}

TEST_F(SmmRegion, AStoreWithoutRoomForItsTextIsNotSent) {
  // Entry 0 is left out in any case, so with entries 2 and 3 taken a single buffer remains, while
  // the request needs one for its header and one for its text.
  Descriptor(2)->Type = Descriptor(3)->Type = EfiReservedMemoryType;
  CHAR16                   Text[]           = {u'A', 0};
  FACTORY_DATA_SMM_REQUEST Request{};
  Request.Command = FactoryDataStoreBuildId;
  Request.Data    = reinterpret_cast<UINTN>(Text);
  Request.Status  = EFI_INVALID_PARAMETER;
  EXPECT_EQ(SmmFactoryDataRequest(&Request), EFI_OUT_OF_RESOURCES);
  // The failure has to come before the transport is called, as a handler would otherwise receive a
  // request without its text.
  EXPECT_TRUE(Commands.empty());
  EXPECT_EQ(Descriptor(1)->Type, EfiConventionalMemory) << "the header buffer was not given back";
}

} // namespace

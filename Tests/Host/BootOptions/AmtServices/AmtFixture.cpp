// The fakes of AmtFixture.h.
#include "AmtFixture.h"

#include <cstring>

namespace AmtFixture {

namespace {

AmtTest           *gCurrent;
std::vector<UINTN> gBooted;

EFI_STATUS EFIAPI AnswerStatus(AMT_STATUS_PROTOCOL *This, BOOLEAN *Answer, UINTN Member) {
  *Answer = reinterpret_cast<FakeAmtStatus *>(This)->Answers[Member];
  return EFI_SUCCESS;
}
template <size_t Member>
EFI_STATUS EFIAPI Answer(AMT_STATUS_PROTOCOL *This, BOOLEAN *Result) {
  return AnswerStatus(This, Result, Member);
}
template <size_t... Members>
constexpr AMT_STATUS_PROTOCOL StatusTable(std::index_sequence<Members...>) {
  return {{Answer<Members>...}};
}

EFI_STATUS EFIAPI GetAsfRecord(ASF_BOOT_OPTIONS_PROTOCOL *This, ASF_BOOT_OPTIONS **Record) {
  *Record = &reinterpret_cast<FakeAsf *>(This)->Record;
  return EFI_SUCCESS;
}

FakeHeci         *gHeci;
EFI_STATUS EFIAPI HeciSend(UINT32 Device, UINT32 *Message, UINT32 Length, UINT8 Host, UINT8 Me) {
  EXPECT_EQ(Device, 0U);
  EXPECT_EQ(Host, HECI_HOST_ADDRESS_BIOS);
  EXPECT_EQ(Me, HECI_ME_ADDRESS_ASF);
  auto *Bytes = reinterpret_cast<const UINT8 *>(Message);
  gHeci->Sent.emplace_back(Bytes, Bytes + Length);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI HeciStatus(UINT32 *Value) {
  *Value = gHeci->Status;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI HeciMode(UINT32 *Value) {
  *Value = gHeci->Mode;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CollectOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *Text) {
  gCurrent->Printed += reinterpret_cast<const char16_t *>(Text);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *) {
  return EFI_SUCCESS;
}

VOID EFIAPI RecordReset(EFI_RESET_TYPE Type, EFI_STATUS, UINTN, VOID *) {
  gCurrent->Resets.push_back(Type);
  throw ResetRequested{Type};
}

EFI_STATUS EFIAPI RecordStall(UINTN Microseconds) {
  gCurrent->Stalls.push_back(Microseconds);
  return EFI_SUCCESS;
}

} // namespace

std::vector<UINTN> &Booted() {
  return gBooted;
}

void *BuildHobList(const std::vector<std::pair<EFI_GUID, Bytes>> &Hobs) {
  Bytes List;
  for (const auto &[Guid, Data] : Hobs) {
    EFI_HOB_GUID_TYPE Header{};
    Header.Header.HobType   = EFI_HOB_TYPE_GUID_EXTENSION;
    Header.Header.HobLength = static_cast<UINT16>((sizeof Header + Data.size() + 7) & ~size_t{7});
    Header.Name             = Guid;
    auto *Start             = reinterpret_cast<const UINT8 *>(&Header);
    List.insert(List.end(), Start, Start + sizeof Header);
    List.insert(List.end(), Data.begin(), Data.end());
    List.resize((List.size() + 7) & ~size_t{7});
  }
  EFI_HOB_GENERIC_HEADER End{EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0};
  auto                  *Start = reinterpret_cast<const UINT8 *>(&End);
  List.insert(List.end(), Start, Start + sizeof End);
  void *Copy = AllocateCopyPool(List.size(), List.data());
  return Copy;
}

void AmtTest::SetUp() {
  gCurrent = this;
  gBooted.clear();
  Amt::gState   = {};
  Amt::gHobList = nullptr;
  Amt::gImage   = reinterpret_cast<EFI_HANDLE>(0x1000);
  FreeBootOrderSettings();

  Status.Protocol             = StatusTable(std::make_index_sequence<AmtStatusMemberCount>());
  Asf.Protocol.GetBootOptions = GetAsfRecord;
  gHeci                       = &Heci;
  Heci.Protocol.SendMessage   = HeciSend;
  Heci.Protocol.GetMeStatus   = HeciStatus;
  Heci.Protocol.GetMeMode     = HeciMode;

  mOut.OutputString = CollectOutput;
  mOut.ClearScreen  = ClearScreen;
  mSavedOut         = gST->ConOut;
  gST->ConOut       = &mOut;
  mSavedReset       = gRT->ResetSystem;
  gRT->ResetSystem  = RecordReset;
  mSavedStall       = gBS->Stall;
  gBS->Stall        = RecordStall;
}

void AmtTest::TearDown() {
  gST->ConOut      = mSavedOut;
  gRT->ResetSystem = mSavedReset;
  gBS->Stall       = mSavedStall;
  FreeBootOrderSettings();
  if (mHobList != nullptr) {
    FreePool(mHobList);
  }
  Amt::gHobList = nullptr;
  Amt::gState   = {};
  gCurrent      = nullptr;
}

void AmtTest::InstallStatus() {
  Qz::Host::Boot::Install(gAmtStatusProtocolGuid, &Status.Protocol);
}

void AmtTest::InstallAsf(UINT8 SubCommand, UINT8 SpecialCommand) {
  Asf.Record.SubCommand     = SubCommand;
  Asf.Record.SpecialCommand = SpecialCommand;
  Qz::Host::Boot::Install(gAsfBootOptionsProtocolGuid, &Asf.Protocol);
}

void AmtTest::InstallHeci() {
  Qz::Host::Boot::Install(gHeciProtocolGuid, &Heci.Protocol);
}

void AmtTest::InstallMebx(UINT32 Flags) {
  Mebx.Header.TotalLength = sizeof Mebx;
  Mebx.Header.EntryCount  = 1;
  Mebx.Entry.Length       = sizeof Mebx.Entry;
  Mebx.Entry.Guid         = gMebxEntryGuid;
  Mebx.Entry.Flags        = Flags;
  Qz::Host::Boot::Install(gMebxDataProtocolGuid, &Mebx);
}

void AmtTest::SetHobs(UINT8 AmtFlags, UINT16 OsTimeout, UINT16 BiosTimeout, UINT32 FirmwareType,
                      const std::vector<std::pair<EFI_GUID, Bytes>> &More) {
  ME_PLATFORM_DATA Data{};
  Data.AmtFlags            = AmtFlags;
  Data.OsWatchdogTimeout   = OsTimeout;
  Data.BiosWatchdogTimeout = BiosTimeout;
  ME_PLATFORM_INFO Info{};
  Info.FirmwareInfo                                 = FirmwareType << 8;
  auto                                   *DataBytes = reinterpret_cast<const UINT8 *>(&Data);
  auto                                   *InfoBytes = reinterpret_cast<const UINT8 *>(&Info);
  std::vector<std::pair<EFI_GUID, Bytes>> Hobs      = {
           {gMePlatformHobGuid, Bytes(DataBytes, DataBytes + sizeof Data)},
           {gMePlatformInfoHobGuid, Bytes(InfoBytes, InfoBytes + sizeof Info)},
  };
  Hobs.insert(Hobs.end(), More.begin(), More.end());
  if (mHobList != nullptr) {
    FreePool(mHobList);
  }
  mHobList      = BuildHobList(Hobs);
  Amt::gHobList = mHobList;
}

} // namespace AmtFixture

// The boot library's boot routine, as a recorder: the remote boot's choice is what these tests look at.
EFI_STATUS BmBootLoadOption(BootManagerLoadOption *Option) {
  AmtFixture::Booted().push_back(Option->OptionNumber);
  Option->Status = EFI_NOT_FOUND;
  return EFI_SUCCESS;
}

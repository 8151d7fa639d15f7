// Stands in for the management engine's DXE side, which OVMF does not have: the AMT state, the ASF boot-options
// record, the host interface (HECI) that takes the boot driver's messages, the ME BIOS extension's data table, the
// platform's USB boot-device filter, the engine-ready signal and the HOBs the engine's PEI phase would leave.
//
// Scenario opt/qz/amt, words (nothing is installed without the file):
//   status                       AmtStatusProtocol; with ider keep-secure-boot menu pause remote locked sol, those
//                                members answer TRUE
//   asf-pxe asf-disk asf-disk-safe asf-diagnostics asf-cd
//                                AsfBootOptionsProtocol with a pending request of that kind
//   heci                         HeciProtocol in normal mode; every message sent is logged
//   mebx                         the ME BIOS extension's table with the boot driver's entry; watchdog allows the ASF
//                                watchdog in it
//   hobs                         the ME platform HOB (hot keys, watchdog on and valid; OS 600 s, BIOS 300 s) and the
//                                platform-information HOB (a firmware with AMT)
//   filter                       BootOptionFilterProtocol, which logs the filter registered
//   ready                        MeReadyProtocol, installed at the end of DXE
#include "../Include/Scenario.h"

#include <cstddef>

extern "C" {
#include <Guid/EventGroup.h>
#include <Guid/HobList.h>
#include <Guid/MeDxeData.h>
#include <Library/HobLib.h>
#include <Protocol/ManagementEngine.h>
}

namespace {

Qz::PoolPtr<CHAR8> mWords;

BOOLEAN Has(const CHAR8 *Word) {
  return mWords && Scenario::HasWord(mWords.Get(), Word);
}

// --- AMT state --------------------------------------------------------------------------------------------------

BOOLEAN mAnswers[AmtStatusMemberCount];

template <std::size_t Member>
EFI_STATUS EFIAPI Answer(AMT_STATUS_PROTOCOL *, BOOLEAN *Result) {
  *Result = mAnswers[Member];
  return EFI_SUCCESS;
}
template <std::size_t... Members>
constexpr AMT_STATUS_PROTOCOL StatusTable(std::index_sequence<Members...>) {
  return {{Answer<Members>...}};
}
constinit AMT_STATUS_PROTOCOL mStatus = StatusTable(std::make_index_sequence<AmtStatusMemberCount>());

struct MemberWord {
  const CHAR8    *Word;
  AmtStatusMember Member;
};
constexpr MemberWord MemberWords[] = {
    {"ider", AmtStatusIdeRedirection},  {"keep-secure-boot", AmtStatusKeepSecureBoot},
    {"menu", AmtStatusPowerOnMenu},     {"pause", AmtStatusBootPause},
    {"remote", AmtStatusRemoteControl}, {"locked", AmtStatusConsoleLocked},
    {"sol", AmtStatusSerialOverLan},
};

// --- ASF record -------------------------------------------------------------------------------------------------

ASF_BOOT_OPTIONS mRecord;

EFI_STATUS EFIAPI GetBootOptions(ASF_BOOT_OPTIONS_PROTOCOL *, ASF_BOOT_OPTIONS **Record) {
  *Record = &mRecord;
  return EFI_SUCCESS;
}
constinit ASF_BOOT_OPTIONS_PROTOCOL mAsf = {{}, GetBootOptions};

struct AsfWord {
  const CHAR8 *Word;
  UINT8        SpecialCommand;
};
constexpr AsfWord AsfWords[] = {
    {"asf-pxe", ASF_BOOT_PXE},
    {"asf-disk", ASF_BOOT_HARD_DRIVE},
    {"asf-disk-safe", ASF_BOOT_HARD_DRIVE_SAFE_MODE},
    {"asf-diagnostics", ASF_BOOT_DIAGNOSTICS},
    {"asf-cd", ASF_BOOT_CD_DVD},
};

// --- Host interface ---------------------------------------------------------------------------------------------

EFI_STATUS EFIAPI SendMessage(UINT32 Device, UINT32 *Message, UINT32 Length, UINT8 HostAddress, UINT8 MeAddress) {
  DEBUG((DEBUG_INFO, "ManagementEngine stand-in: message to %u from %u on device %u:", MeAddress, HostAddress, Device));
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Message);
  for (UINT32 Index = 0; Index < Length; ++Index) {
    DEBUG((DEBUG_INFO, " %02x", Bytes[Index]));
  }
  DEBUG((DEBUG_INFO, "\n"));
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI NormalWord(UINT32 *Value) {
  *Value = 0;
  return EFI_SUCCESS;
}
constinit HECI_PROTOCOL mHeci = {{}, SendMessage, {}, NormalWord, NormalWord};

// --- ME BIOS extension table ------------------------------------------------------------------------------------

#pragma pack(1)
struct MebxTable {
  MEBX_DATA_TABLE_HEADER Header;
  MEBX_DATA_ENTRY        Entry;
  UINT8                  Padding[4]; ///< the table's length covers a whole entry head beyond the entry's start
};
#pragma pack()
MebxTable mMebx;

// --- Boot-option filter -----------------------------------------------------------------------------------------

EFI_STATUS EFIAPI RegisterFilter(BOOT_OPTION_FILTER Filter) {
  DEBUG((DEBUG_INFO, "ManagementEngine stand-in: boot-option filter registered (%a)\n",
         Filter != nullptr ? "set" : "none"));
  return EFI_SUCCESS;
}
constinit BOOT_OPTION_FILTER_PROTOCOL mFilter = {{}, RegisterFilter};

// --- HOBs -------------------------------------------------------------------------------------------------------

/// A copy of the HOB list with the engine's HOBs appended, which the configuration table then names.
VOID ExtendHobList() {
  VOID *List = nullptr;
  if (EFI_ERROR(EfiGetSystemConfigurationTable(&gEfiHobListGuid, &List)) || List == nullptr) {
    return;
  }
  EFI_PEI_HOB_POINTERS Hob{.Raw = static_cast<UINT8 *>(List)};
  while (!END_OF_HOB_LIST(Hob)) {
    Hob.Raw = static_cast<UINT8 *>(GET_NEXT_HOB(Hob));
  }
  UINTN Used = static_cast<UINTN>(Hob.Raw - static_cast<UINT8 *>(List));

  ME_PLATFORM_DATA Data{};
  Data.AmtFlags            = ME_PLATFORM_HOT_KEYS_ALLOWED | ME_PLATFORM_WATCHDOG_ON | ME_PLATFORM_WATCHDOG_VALID;
  Data.OsWatchdogTimeout   = 600;
  Data.BiosWatchdogTimeout = 300;
  ME_PLATFORM_INFO Info{};
  struct Added {
    const EFI_GUID *Guid;
    const VOID     *Bytes;
    UINTN           Size;
  };
  const Added Hobs[] = {{&gMePlatformHobGuid, &Data, sizeof Data}, {&gMePlatformInfoHobGuid, &Info, sizeof Info}};
  UINTN       Extra  = sizeof(EFI_HOB_GENERIC_HEADER);
  for (const Added &Entry : Hobs) {
    Extra += ALIGN_VALUE(sizeof(EFI_HOB_GUID_TYPE) + Entry.Size, 8);
  }
  auto *Copy = static_cast<UINT8 *>(AllocateZeroPool(Used + Extra));
  if (Copy == nullptr) {
    return;
  }
  CopyMem(Copy, List, Used);
  UINT8 *Cursor = Copy + Used;
  for (const Added &Entry : Hobs) {
    auto *Guid             = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Cursor);
    Guid->Header.HobType   = EFI_HOB_TYPE_GUID_EXTENSION;
    Guid->Header.HobLength = static_cast<UINT16>(ALIGN_VALUE(sizeof(EFI_HOB_GUID_TYPE) + Entry.Size, 8));
    CopyGuid(&Guid->Name, Entry.Guid);
    CopyMem(Guid + 1, Entry.Bytes, Entry.Size);
    Cursor += Guid->Header.HobLength;
  }
  auto *End         = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Cursor);
  End->HobType      = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End->HobLength    = sizeof(EFI_HOB_GENERIC_HEADER);
  EFI_STATUS Status = gBS->InstallConfigurationTable(&gEfiHobListGuid, Copy);
  DEBUG((DEBUG_INFO, "ManagementEngine stand-in: ME HOBs added to the HOB list (%r)\n", Status));
}

VOID EFIAPI SignalReady(EFI_EVENT Event, VOID *) {
  gBS->CloseEvent(Event);
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&Handle, &gMeReadyProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
  DEBUG((DEBUG_INFO, "ManagementEngine stand-in: engine ready (%r)\n", Status));
}

EFI_STATUS Install(EFI_GUID &Protocol, VOID *Interface, const CHAR8 *Name) {
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&Handle, &Protocol, EFI_NATIVE_INTERFACE, Interface);
  DEBUG((DEBUG_INFO, "ManagementEngine stand-in: %a installed (%r)\n", Name, Status));
  return Status;
}

} // namespace

extern "C" EFI_STATUS EFIAPI ManagementEngineStandInEntry(IN EFI_HANDLE, IN EFI_SYSTEM_TABLE *) {
  mWords = Scenario::Read("amt");
  if (!mWords) {
    return EFI_SUCCESS;
  }
  if (Has("hobs")) {
    ExtendHobList();
  }
  if (Has("status")) {
    for (const MemberWord &Entry : MemberWords) {
      mAnswers[Entry.Member] = Has(Entry.Word);
    }
    Install(gAmtStatusProtocolGuid, &mStatus, "AMT status");
  }
  for (const AsfWord &Entry : AsfWords) {
    if (Has(Entry.Word)) {
      mRecord.SubCommand     = ASF_BOOT_OPTIONS_PRESENT;
      mRecord.Version        = 0x10;
      mRecord.SpecialCommand = Entry.SpecialCommand;
      Install(gAsfBootOptionsProtocolGuid, &mAsf, "ASF boot options");
      break;
    }
  }
  if (Has("heci")) {
    Install(gHeciProtocolGuid, &mHeci, "HECI");
  }
  if (Has("mebx")) {
    mMebx.Header.TotalLength = sizeof mMebx;
    mMebx.Header.EntryCount  = 1;
    mMebx.Entry.Length       = sizeof mMebx.Entry;
    CopyGuid(&mMebx.Entry.Guid, &gMebxEntryGuid);
    mMebx.Entry.Flags = Has("watchdog") ? MEBX_FLAG_WATCHDOG_ALLOWED : 0;
    Install(gMebxDataProtocolGuid, &mMebx, "ME BIOS extension table");
  }
  if (Has("filter")) {
    Install(gBootOptionFilterProtocolGuid, &mFilter, "boot-option filter");
  }
  if (Has("ready")) {
    EFI_EVENT Event = nullptr;
    gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SignalReady, nullptr, &gEfiEndOfDxeEventGroupGuid, &Event);
  }
  return EFI_SUCCESS;
}

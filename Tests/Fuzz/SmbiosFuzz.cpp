// SMBIOS records as the platform's table holds them: the input is a sequence of structures (formatted area, then
// strings up to a double NUL; a last structure without one gets it). The SMBIOS service hands each out in a buffer
// of its own, and the setup driver's system-information pass formats every line from them, as it does on the
// platform's "system information complete" signal. The factory's variables that the pass shows beside the records
// hold the input's first bytes.
#include "Host.h"

#include "../../SetupConfig/Driver/SetupDriver.h"

extern "C" {
#include <Guid/FactoryDataVariable.h>
#include <Guid/SetupVariable.h>
#include <Guid/SetupVariables.h>
#include <Protocol/SetupStringUpdate.h>
#include <Protocol/Smbios.h>
}

#include <utility>
#include <vector>

namespace {

std::vector<std::vector<UINT8>> gRecords;

/// The table's structures, each as the service stores it: its whole formatted area (zeros where the input ends
/// early), then its string area up to and with the double NUL.
std::vector<std::vector<UINT8>> SplitTable(const uint8_t *Data, size_t Size) {
  std::vector<std::vector<UINT8>> Records;
  size_t                          Position = 0;
  while (Position + sizeof(SMBIOS_STRUCTURE) <= Size && Records.size() < 64) {
    size_t Formatted = Data[Position + 1];
    size_t End       = Position + Formatted < Size ? Position + Formatted : Size;
    while (End + 1 < Size && !(Data[End] == 0 && Data[End + 1] == 0)) {
      End++;
    }
    End = End + 2 < Size ? End + 2 : Size;
    std::vector<UINT8> Record(Data + Position, Data + End);
    if (Record.size() < Formatted) {
      Record.resize(Formatted, 0);
    }
    size_t Length = Record.size();
    if (Length < Formatted + 2 || Record[Length - 1] != 0 || Record[Length - 2] != 0) {
      Record.insert(Record.end(), {0, 0});
    }
    Records.push_back(std::move(Record));
    Position = End;
  }
  return Records;
}

EFI_STATUS EFIAPI GetNext(IN CONST EFI_SMBIOS_PROTOCOL *, IN OUT EFI_SMBIOS_HANDLE *Handle, IN EFI_SMBIOS_TYPE *,
                          OUT EFI_SMBIOS_TABLE_HEADER **Record, OUT EFI_HANDLE *) {
  // The handle passed back and forth is the record's place in the table.
  size_t Next = *Handle == SMBIOS_HANDLE_PI_RESERVED ? 0 : static_cast<size_t>(*Handle) + 1;
  if (Next >= gRecords.size()) {
    return EFI_NOT_FOUND;
  }
  *Record = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(gRecords[Next].data());
  *Handle = static_cast<EFI_SMBIOS_HANDLE>(Next);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetString(IN UINT32, IN CHAR16 *Text) {
  // The platform copies the line: every byte of it up to its terminator must be readable.
  volatile UINTN Length = StrLen(Text);
  (VOID) Length;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetTime(OUT EFI_TIME *Time, OUT EFI_TIME_CAPABILITIES *) {
  *Time = {2024, 5, 17, 9, 30, 0, 0, 0, 0, 0, 0};
  return EFI_SUCCESS;
}

EFI_SMBIOS_PROTOCOL          gSmbios = {nullptr, nullptr, nullptr, GetNext, 3, 0};
SETUP_STRING_UPDATE_PROTOCOL gUpdate = {SetString};

} // namespace

// No form set is installed: the lines that go straight into the forms' strings find no handle.
SetupFormSetPrivate *gSetupFormSets = nullptr;

extern "C" {
UINT64 EFIAPI AsmReadMsr64(IN UINT32) {
  return 0x000000C600000000ULL;
}
UINT64 EFIAPI AsmWriteMsr64(IN UINT32, IN UINT64 Value) {
  return Value;
}
UINT32 EFIAPI AsmCpuid(IN UINT32 Index, OUT UINT32 *, OUT UINT32 *, OUT UINT32 *, OUT UINT32 *) {
  return Index;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  gRecords = SplitTable(Data, Size);
  // Both ways of showing the microcode revision.
  PLATFORM_SUPPORT Support{};
  Support.ManagementEngine = Size % 2;
  gRT->SetVariable(u"PlatformSupport"_s, &gSetupVariableGuid, Qz::Host::Variables::NvBsRt, sizeof Support, &Support);

  gRT->GetTime = GetTime;
  for (const auto &[Name, Guid] :
       {std::pair{u"FactoryConfig"_s, &gFactoryDataVariableGuid}, std::pair{u"BuildId"_s, &gFactoryDataVariableGuid},
        std::pair{u"BornOnDate"_s, &gBornOnDateVariableGuid}, std::pair{u"BiosInstallDate"_s, &gSetupVariableGuid}}) {
    gRT->SetVariable(Name, Guid, Qz::Host::Variables::NvBsRt, Size < 600 ? Size : 600, const_cast<uint8_t *>(Data));
  }
  Qz::Host::Boot::Install(gEfiSmbiosProtocolGuid, &gSmbios);
  Qz::Host::Boot::Install(gSetupStringUpdateProtocolGuid, &gUpdate);
  EFI_EVENT Event = nullptr;
  gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetupInfoSmbiosNotify, nullptr, &Event);
  SetupInfoSmbiosNotify(Event, nullptr);
  gRecords.clear();
  return 0;
}

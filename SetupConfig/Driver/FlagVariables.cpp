// The volatile flag variables that the forms test in their conditions, built afresh on every boot, and the
// platform information they are made from.
#include "SetupDriver.h"

#include <Cpp/Boot.h>
#include <Cpp/Pool.h>

extern "C" {
#include <Guid/SetupVariable.h>
#include <Guid/SetupVariables.h>
#include <Protocol/PlatformInfo.h>
}

namespace {

constexpr UINT32 VolatileAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

/// Where each byte of the platform information goes in PlatformSupport. Bytes not listed stay zero; the clear-
/// password-jumper byte comes from SMM, the USB-storage lock only at End-of-DXE.
struct InfoCopy {
  UINTN Target;
  UINT8 Info;
};
constexpr InfoCopy PlatformSupportMap[] = {
    {OFFSET_OF(PLATFORM_SUPPORT, PrimaryBattery), 6},
    {OFFSET_OF(PLATFORM_SUPPORT, SecondaryBattery), 7},
    {OFFSET_OF(PLATFORM_SUPPORT, ManagementEngine), 8},
    {OFFSET_OF(PLATFORM_SUPPORT, Info0), 0},
    {OFFSET_OF(PLATFORM_SUPPORT, Info1), 1},
    {OFFSET_OF(PLATFORM_SUPPORT, Info2), 2},
    {OFFSET_OF(PLATFORM_SUPPORT, Info3), 3},
    {OFFSET_OF(PLATFORM_SUPPORT, Info4), 4},
    {OFFSET_OF(PLATFORM_SUPPORT, Info5), 5},
    {OFFSET_OF(PLATFORM_SUPPORT, EmbeddedController), 9},
    {OFFSET_OF(PLATFORM_SUPPORT, RaidController), 10},
    {OFFSET_OF(PLATFORM_SUPPORT, SerialPortA), 11},
    {OFFSET_OF(PLATFORM_SUPPORT, SerialPortB), 12},
    {OFFSET_OF(PLATFORM_SUPPORT, SerialPortC), 13},
    {OFFSET_OF(PLATFORM_SUPPORT, SerialPortD), 14},
    {OFFSET_OF(PLATFORM_SUPPORT, ParallelPortA), 15},
    {OFFSET_OF(PLATFORM_SUPPORT, ParallelPortB), 16},
    {OFFSET_OF(PLATFORM_SUPPORT, TpmEmbeddedSecurity), 17},
    {OFFSET_OF(PLATFORM_SUPPORT, TpmDevice), 18},
    {OFFSET_OF(PLATFORM_SUPPORT, MacAddress2), 19},
    {OFFSET_OF(PLATFORM_SUPPORT, Info20), 20},
    {OFFSET_OF(PLATFORM_SUPPORT, Info21), 21},
    {OFFSET_OF(PLATFORM_SUPPORT, Info22), 22},
    {OFFSET_OF(PLATFORM_SUPPORT, EmbeddedLan), 23},
    {OFFSET_OF(PLATFORM_SUPPORT, Info25), 25},
    {OFFSET_OF(PLATFORM_SUPPORT, Info26), 26},
    {OFFSET_OF(PLATFORM_SUPPORT, Info27), 27},
    {OFFSET_OF(PLATFORM_SUPPORT, Info29), 29},
    {OFFSET_OF(PLATFORM_SUPPORT, CdRomBoot), 30},
    {OFFSET_OF(PLATFORM_SUPPORT, Panel), 31},
};
constexpr UINT8 UsbStorageLockedInfo = 24;
constexpr UINT8 CdRomBootInfo        = 30;

static_assert(sizeof(PLATFORM_SUPPORT) == 39);
static_assert(sizeof(SETUP_MISC_MEM_FLAGS) == 5);
static_assert(sizeof(SETUP_MEM_FLAGS) == 4);
static_assert(sizeof(SECURTIY_MEM_FLAGS) == 9);

constexpr UINT8 HddStorageModeRaid = 2;

} // namespace

PLATFORM_INFO_PROTOCOL *gPlatformInfo = nullptr;

/// Writes a flag variable afresh. One of the same name that is kept with other attributes (left non-volatile by
/// an earlier firmware, say) refuses the write and would keep its stale contents for the forms to test: it is
/// deleted and made again.
VOID WriteSetupFlagVariable(IN CONST CHAR16 *Name, IN UINTN Size, IN CONST VOID *Data) {
  auto      *VarName = const_cast<CHAR16 *>(Name);
  auto      *Bytes   = const_cast<VOID *>(Data);
  EFI_STATUS Status  = gRT->SetVariable(VarName, &gSetupVariableGuid, VolatileAttributes, Size, Bytes);
  if (Status != EFI_INVALID_PARAMETER) {
    return;
  }
  UINTN Stored = 0;
  if (gRT->GetVariable(VarName, &gSetupVariableGuid, nullptr, &Stored, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return;
  }
  auto   Old        = Qz::PoolArray<UINT8>::Zeroed(Stored);
  UINT32 Attributes = 0;
  if (!Old || EFI_ERROR(gRT->GetVariable(VarName, &gSetupVariableGuid, &Attributes, &Stored, Old.Data())) ||
      Attributes == VolatileAttributes) {
    return;
  }
  if (!EFI_ERROR(gRT->SetVariable(VarName, &gSetupVariableGuid, Attributes, 0, nullptr))) {
    gRT->SetVariable(VarName, &gSetupVariableGuid, VolatileAttributes, Size, Bytes);
  }
}

EFI_STATUS GetPlatformInfo(OUT UINT8 *Info) {
  if (gPlatformInfo == nullptr) {
    VOID *Interface = nullptr;
    if (EFI_ERROR(gBS->LocateProtocol(&gPlatformInfoProtocolGuid, nullptr, &Interface)) || Interface == nullptr) {
      return EFI_NOT_FOUND;
    }
    gPlatformInfo = static_cast<PLATFORM_INFO_PROTOCOL *>(Interface);
  }
  return gPlatformInfo->GetPlatformInfo(Info);
}

UINT8 QueryPlatformState() {
  PLATFORM_STATE_QUERY_PROTOCOL *Query = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gPlatformStateQueryProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Query))) ||
      Query == nullptr) {
    return 0;
  }
  return Query->QueryPlatformState();
}

VOID InitPlatformSupportVariable() {
  PLATFORM_SUPPORT Support;
  ZeroMem(&Support, sizeof(Support));
  UINT8 Info[PLATFORM_INFO_SIZE] = {};
  if (!EFI_ERROR(GetPlatformInfo(Info))) {
    auto *Bytes = reinterpret_cast<UINT8 *>(&Support);
    for (const InfoCopy &Copy : PlatformSupportMap) {
      Bytes[Copy.Target] = Info[Copy.Info];
    }
    PLATFORM_FLAG_SMM_MESSAGE Message{PlatformFlagClearPasswordJumperSupport, 0};
    SmmQueryPlatformFlag(reinterpret_cast<UINT8 *>(&Message));
    Support.ClearPasswordJumper = Message.Answer;
  }
  WriteSetupFlagVariable(u"PlatformSupport"_s, sizeof(Support), &Support);
}

VOID InitDisplayFlagVariable(IN CONST CHAR16 *Name, OUT VOID *Buffer, IN UINTN Size) {
  UINTN      Read   = Size;
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), &gSetupVariableGuid, nullptr, &Read, Buffer);
  if (!EFI_ERROR(Status) && Read == Size) {
    return; // an existing variable stays as it is
  }
  ZeroMem(Buffer, Size);
  // Only a missing variable is created: one of another size is somebody's, and stays whole.
  if (Status == EFI_NOT_FOUND) {
    WriteSetupFlagVariable(Name, Size, Buffer);
  }
}

VOID InitFlagVariables() {
  InitPlatformSupportVariable();

  SETUP_MISC_MEM_FLAGS Misc;
  ZeroMem(&Misc, sizeof(Misc));
  WriteSetupFlagVariable(u"SetupMiscMemFlags"_s, sizeof(Misc), &Misc);

  SETUP_MEM_FLAGS Mem;
  ZeroMem(&Mem, sizeof(Mem));
  auto Hdd = Qz::ReadVariable<HDD_OPTIONS>(u"HddOptions"_s, gSetupVariableGuid);
  if (Hdd && Hdd->StorageMode == HddStorageModeRaid) {
    Mem.RaidMode = 1;
  }
  WriteSetupFlagVariable(u"SetupMemFlags"_s, sizeof(Mem), &Mem);

  SECURTIY_MEM_FLAGS Security;
  ZeroMem(&Security, sizeof(Security));
  Security.MachineDataEditable = QueryPlatformState();
  WriteSetupFlagVariable(u"SecurtiyMemFlags"_s, sizeof(Security), &Security);

  UINT8 MudAndSysIds[2];
  UINT8 RestoreApply[4];
  UINT8 PwDisplay[2];
  InitDisplayFlagVariable(u"MudAndSysIdsDisplay"_s, MudAndSysIds, sizeof(MudAndSysIds));
  InitDisplayFlagVariable(u"RestoreApplyDisplay"_s, RestoreApply, sizeof(RestoreApply));
  InitDisplayFlagVariable(u"PwDisplay"_s, PwDisplay, sizeof(PwDisplay));
}

VOID EFIAPI SetupEndOfDxeNotify(IN EFI_EVENT Event, IN VOID *Context) {
  // A variable shorter than its layout counts as not there.
  auto  Support                  = Qz::ReadVariable<PLATFORM_SUPPORT>(u"PlatformSupport"_s, gSetupVariableGuid);
  UINT8 Info[PLATFORM_INFO_SIZE] = {};
  if (Support && !EFI_ERROR(GetPlatformInfo(Info))) {
    Support->UsbStorageLocked = Info[UsbStorageLockedInfo];
    Support->CdRomBoot        = Info[CdRomBootInfo];
    WriteSetupFlagVariable(u"PlatformSupport"_s, sizeof(PLATFORM_SUPPORT), Support.Get());
  }
  gBS->CloseEvent(Event);
}

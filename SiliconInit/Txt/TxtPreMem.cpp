// TXT before memory. When the error status shows a wake error and the TPM says a measured launch took place, memory
// may still hold that launch's secrets: the BIOS ACM (function 0) clears them and does not come back. Otherwise the
// platform's TXT settings go to TxtInfoHob for later phases, and two PPIs tell that the step is over.
#include "TxtPreMem.h"

#include <ConfigBlockLookup.h>
#include <Guid/CpuSecurityPreMemConfig.h>
#include <Guid/SaHobs.h>
#include <Guid/TxtPreMemConfig.h>
#include <TxtArming.h>

#include "../Pch/PchLib.h"
#include "../Pch/PchPreMem.h"

using namespace Silicon;
using namespace Silicon::Txt;

namespace {

// TXT public registers and the TPM's access register of locality 0.
constexpr UINTN  TxtBase     = 0xFED30000;
constexpr UINT32 ErrorStatus = 0x08, ErrorCode = 0x30, FuseStatus = 0x200, AcmHandOver = 0x27C,
                 ApStartupHandOver = 0x290, ApCheckIn = 0x294, PttStatus = 0x800;
constexpr Field  ResetStatus{0}, WakeError{6}, ProductionFuse{31}, PttState{18, 16};
constexpr UINT32 RelaunchErrorMask = 0xFE007FF0, RelaunchError = 0xC00040B0;
constexpr UINTN  TpmAccess = 0xFED40000;
constexpr Field  TpmValid{7}, TpmNotEstablished{0};

// The BIOS ACM's header.
constexpr UINT32 AcmFlags = 12, AcmSizeDwords = 24;
constexpr Field  DebugSigned{31};

// Processor.
constexpr UINT32 MsrApicBase = 0x1B, MsrX2ApicSpurious = 0x80F, MsrTxtScratch = 0x2E6;
constexpr Field  ApicModes{11, 10};
constexpr UINT32 CpuidSmx = BIT6, Cr4Smxe = BIT14;
constexpr UINT8  GetsecCapabilities = 0;

constexpr UINT32 Pm1Control = 4;
constexpr Field  Pm1SleepType{12, 10};

constexpr EFI_GUID TpmInitializedPpi = {0xE9DB0D58, 0xD48D, 0x47F6, {0x9C, 0x6E, 0x6F, 0x40, 0xE8, 0x6C, 0x7B, 0x41}};
constexpr EFI_GUID EndOfPeiPpi       = {0x605EA650, 0xC65C, 0x42E1, {0xBA, 0x80, 0x91, 0xA5, 0x2A, 0xB6, 0x18, 0xC6}};

constexpr EFI_PEI_PPI_DESCRIPTOR    Done2 = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                             &gTxtDone2PpiGuid, nullptr};
constexpr EFI_PEI_PPI_DESCRIPTOR    Done  = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                             &gTxtDonePpiGuid, nullptr};
constexpr EFI_PEI_NOTIFY_DESCRIPTOR EndOfPeiNotify = {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK |
                                                          EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                                      const_cast<EFI_GUID *>(&EndOfPeiPpi), TxtOnEndOfPei};

UINT32 TxtRead32(UINT32 Offset) {
  return MmioRead32(TxtBase + Offset);
}

UINT8 TxtRead8(UINT32 Offset) {
  return MmioRead8(TxtBase + Offset);
}

TxtInfoHob *FindHob() {
  return static_cast<TxtInfoHob *>(GetFirstGuidHob(&gTxtInfoHobGuid));
}

VOID ClearEnabled(TxtContext *Context) {
  if (Context->Hob != nullptr) {
    Context->Hob->Flags = static_cast<UINT32>(TxtInfoHob::TxtEnabled.Set(Context->Hob->Flags, 0));
  }
}

[[noreturn]] VOID Stop() {
  DeadLoop();
}

} // namespace

namespace Silicon::Txt {

BOOLEAN IsSmxSupportedByCpuid() {
  UINT32 Ecx = 0;
  AsmCpuid(1, nullptr, nullptr, &Ecx, nullptr);
  return (Ecx & CpuidSmx) != 0;
}

UINT32 TxtIsSmxCapable() {
  if (!IsSmxSupportedByCpuid()) {
    return 0;
  }
  const UINTN Cr4 = AsmReadCr4();
  AsmWriteCr4(Cr4 | Cr4Smxe);
  const UINT32 Capabilities = TxtGetsec(GetsecCapabilities, 0);
  AsmWriteCr4(Cr4);
  return Capabilities;
}

BOOLEAN TxtIsTpmEstablished() {
  if (PttState.Get(TxtRead32(PttStatus)) == 7) {
    (VOID) MmioRead8(TpmAccess);
    return FALSE;
  }
  for (UINT32 Poll = 0; Poll < 750; Poll++) {
    const UINT8 Access = MmioRead8(TpmAccess);
    if (Access == 0xFF) {
      return FALSE;
    }
    if (TpmValid.IsSet(Access)) {
      return !TpmNotEstablished.IsSet(Access);
    }
    MicroSecondDelay(1000);
  }
  Stop();
}

EFI_STATUS TxtBuildInfoHob(TxtContext *Context) {
  if (TxtInfoHob *Existing = FindHob(); Existing != nullptr) {
    Context->Hob = Existing;
    return EFI_SUCCESS;
  }
  ConfigBlockTable *Policy = LocateSiPreMemPolicy();
  if (Policy == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto *Security = FindConfigBlock<CpuSecurityPreMemConfig>(Policy, gCpuSecurityPreMemConfigGuid);
  auto *Txt      = FindConfigBlock<TxtPreMemConfig>(Policy, gTxtPreMemConfigGuid);
  if (Security == nullptr || Txt == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto *Data = static_cast<UINT8 *>(BuildGuidHob(&gTxtInfoHobGuid, sizeof(TxtInfoHob) - sizeof(EFI_HOB_GUID_TYPE)));
  if (Data == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  ZeroMem(Data, sizeof(TxtInfoHob) - sizeof(EFI_HOB_GUID_TYPE));
  auto  *Hob      = reinterpret_cast<TxtInfoHob *>(Data - sizeof(EFI_HOB_GUID_TYPE));
  UINT32 Flags    = 0;
  Flags           = TxtInfoHob::ChipsetPresent.Set(Flags, (TxtIsSmxCapable() & BIT0) != 0 ? 1 : 0);
  Flags           = TxtInfoHob::Smx.Set(Flags, IsSmxSupportedByCpuid() ? 1 : 0);
  Flags           = TxtInfoHob::TxtEnabled.Set(Flags, CpuSecurityPreMemConfig::TxtEnabled.Get(Security->Options));
  UINT16 AcpiBase = 0;
  PchAcpiBaseGet(&AcpiBase);
  Flags         = TxtInfoHob::AcpiBase.Set(Flags, AcpiBase);
  Flags         = TxtInfoHob::RelaunchRequested.Set(Flags, CpuSecurityPreMemConfig::TxtRelaunch.Get(Security->Options));
  Flags         = TxtInfoHob::Option7.Set(Flags, CpuSecurityPreMemConfig::TxtOption7.Get(Security->Options));
  Hob->Flags    = Flags;
  Hob->Policy28 = Txt->Dword28;
  Hob->Policy32 = Txt->Dword32;
  Hob->RangeBase = Txt->TxtMemoryBase;
  Hob->RangeSize = Txt->TxtMemorySize;
  Hob->AcmBase   = Txt->BiosAcmBase;
  Hob->AcmSize   = Txt->BiosAcmSize;
  Hob->Policy84  = Txt->Dword84;
  Hob->Policy56  = Txt->Qword56;
  Hob->Policy48  = Txt->Qword48;
  Hob->ApStartup = Txt->ApStartupBase;
  Context->Hob   = Hob;
  return EFI_SUCCESS;
}

EFI_STATUS TxtInitContext(TxtContext *Context) {
  Context->AcmBase   = 0;
  Context->ApStartup = 0;
  if (EFI_ERROR(TxtBuildInfoHob(Context))) {
    return EFI_UNSUPPORTED;
  }
  TxtInfoHob *Hob  = Context->Hob;
  const auto  Fail = [&] {
    ClearEnabled(Context);
    return EFI_UNSUPPORTED;
  };
  if (Hob->AcmBase == 0 || (Hob->AcmBase & 0xFFF) != 0 || static_cast<UINT32>(Hob->AcmBase) == 0) {
    return Fail();
  }
  Context->AcmBase   = static_cast<UINT32>(Hob->AcmBase);
  const UINT32 Flags = MmioRead32(Context->AcmBase + AcmFlags);
  // A production chipset runs only a production-signed module, a debug chipset only a debug-signed one.
  if (ProductionFuse.IsSet(TxtRead32(FuseStatus)) == DebugSigned.IsSet(Flags)) {
    Context->AcmBase = 0;
    return Fail();
  }
  Context->AcmSize = MmioRead32(Context->AcmBase + AcmSizeDwords) * 4;
  if (Hob->ApStartup == 0) {
    return Fail();
  }
  Context->ApStartup = static_cast<UINT32>(Hob->ApStartup);
  const UINT64 Apic  = AsmReadMsr64(MsrApicBase);
  if (ApicModes.Get(Apic) == 3) {
    AsmWriteMsr64(MsrX2ApicSpurious, 0x1FF);
  } else {
    Context->ApicBase = static_cast<UINT32>(Apic) & 0xFFFFF000;
    MmioWrite32(Context->ApicBase + 0xF0, 0x1FF);
  }
  Hob->AcmBase = Context->AcmBase;
  Hob->AcmSize = Context->AcmSize;
  return (Context->AcmBase != 0 && Context->ApStartup != 0) ? EFI_SUCCESS : Fail();
}

EFI_STATUS TxtCheckTpmInitialized(TxtContext *Context) {
  VOID            *Ppi    = nullptr;
  const EFI_STATUS Status = PeiServicesLocatePpi(const_cast<EFI_GUID *>(&TpmInitializedPpi), 0, nullptr, &Ppi);
  if (EFI_ERROR(Status)) {
    if (Context->Hob != nullptr) {
      Context->Hob->Status = static_cast<UINT32>(TxtInfoHob::NoTpmInitialized.Set(Context->Hob->Status, 1));
    }
    return Status;
  }
  return EFI_SUCCESS;
}

EFI_STATUS TxtHandleErrorState(TxtContext *Context) {
  if (!TxtIsTpmEstablished()) {
    AsmWriteMsr64(MsrTxtScratch, 0);
    return EFI_SUCCESS;
  }
  const UINT8 Status = TxtRead8(ErrorStatus);
  if (!WakeError.IsSet(Status)) {
    return EFI_UNSUPPORTED;
  }
  if (ResetStatus.IsSet(Status)) {
    PchGlobalResetWithData();
  }
  if (Context->AcmBase != 0 && Context->ApStartup != 0) {
    TxtLaunchBiosAcm(Context, static_cast<UINT8>(AcmFunction::ClearSecrets));
    Stop();
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS TxtLaunchBiosAcm(TxtContext *Context, UINT8 Function) {
  if (LocateSiPreMemPolicy() == nullptr) {
    return EFI_NOT_FOUND;
  }
  const UINT16 AcpiBase =
      Context->Hob != nullptr ? static_cast<UINT16>(TxtInfoHob::AcpiBase.Get(Context->Hob->Flags)) : 0;
  const UINT32 Control = IoRead32(AcpiBase + Pm1Control);
  IoWrite32(AcpiBase + Pm1Control, static_cast<UINT32>(Pm1SleepType.Set(Control, 0)));
  MmioWrite32(TxtBase + ApCheckIn, 0);
  MmioWrite32(TxtBase + AcmHandOver, Context->AcmBase);
  MmioWrite32(TxtBase + ApStartupHandOver, Context->ApStartup);
  if (Function == static_cast<UINT8>(AcmFunction::ClearSecrets)) {
    TxtAcmLauncherFunction0();
  } else if (Function == static_cast<UINT8>(AcmFunction::Relaunch)) {
    TxtAcmLauncherFunction7();
  }
  return EFI_SUCCESS;
}

} // namespace Silicon::Txt

EFI_STATUS EFIAPI TxtOnTpmInitDone(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) {
  PeiServicesInstallPpi(&Done2);
  TxtContext Context{};
  bool       Failed = EFI_ERROR(TxtInitContext(&Context));
  Failed            = EFI_ERROR(TxtCheckTpmInitialized(&Context)) || Failed;
  if ((TxtIsSmxCapable() & BIT0) != 0 && IsSmxSupportedByCpuid()) {
    if (Failed) {
      TxtHandleErrorState(&Context);
      ClearEnabled(&Context);
    } else {
      // The TPM is asked first: the error status matters only after an established launch.
      if (TxtIsTpmEstablished()) {
        const UINT8 Status = TxtRead8(ErrorStatus);
        if (WakeError.IsSet(Status)) {
          if (ResetStatus.IsSet(Status)) {
            PchGlobalResetWithData();
          }
          TxtLaunchBiosAcm(&Context, static_cast<UINT8>(AcmFunction::ClearSecrets));
          Stop();
        }
      }
      AsmWriteMsr64(MsrTxtScratch, 0);
      PeiServicesNotifyPpi(&EndOfPeiNotify);
    }
  }
  PeiServicesInstallPpi(&Done);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TxtOnEndOfPei(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) {
  TxtInfoHob *Hob = FindHob();
  if (Hob == nullptr) {
    return EFI_NOT_FOUND;
  }
  Hob->RangeBase = 0;
  auto *Data     = static_cast<SaDataHob *>(GetFirstGuidHob(&gSaDataHobGuid));
  if (Data == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (const SaReservedRange *Range : {&Data->TxtRange, &Data->SecurityRange}) {
    if (Range->Type == 1) {
      Hob->RangeBase = Range->Base;
      break;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TxtRelaunchAcmIfRequired() {
  TxtContext Context{};
  if (EFI_ERROR(TxtInitContext(&Context))) {
    return EFI_UNSUPPORTED;
  }
  if (!TxtInfoHob::TxtEnabled.IsSet(Context.Hob->Flags) || EFI_ERROR(TxtCheckTpmInitialized(&Context)) ||
      (TxtIsSmxCapable() & BIT0) == 0 || !IsSmxSupportedByCpuid()) {
    return EFI_UNSUPPORTED;
  }
  if ((TxtRead32(ErrorCode) & RelaunchErrorMask) != RelaunchError &&
      !TxtInfoHob::RelaunchRequested.IsSet(Context.Hob->Flags)) {
    return EFI_UNSUPPORTED;
  }
  TxtLaunchBiosAcm(&Context, static_cast<UINT8>(AcmFunction::Relaunch));
  Stop();
}

// The processor before memory: identification, the boot processor's self-test result, SSE, the straps kept by
// the PCH, and the processor-reserved memory range.
#include <ConfigBlockLookup.h>
#include <Guid/CpuBistHob.h>
#include <TxtArming.h>

extern "C" {
#include <Library/ReportStatusCodeLib.h>
#include <Ppi/MasterBootMode.h>
#include <Ppi/SecPlatformInformation.h>
}

#include "../Pch/PchLib.h"
#include "../Pch/PchPreMem.h"
#include "CpuPreMem.h"
#include "CpuRegs.h"

extern "C" {
extern EFI_GUID gEfiPeiMasterBootModePpiGuid;
extern EFI_GUID gEfiSecPlatformInformationPpiGuid;
}

namespace {

using namespace Cpu;
using Silicon::PostCode;

/// Signalled once the TPM is initialised.
constexpr EFI_GUID TpmInitializationDonePpi = {
    0xA030D115, 0x54DD, 0x447B, {0x90, 0x64, 0xF2, 0x06, 0x88, 0x3D, 0x7C, 0xCC}};
/// The caller named in the self-test error report.
constexpr EFI_GUID CpuErrorCaller = {0xA8499E65, 0xA6F6, 0x48B0, {0x96, 0xDB, 0x45, 0xC2, 0x66, 0x03, 0x0D, 0x83}};
/// The error code of a failed self-test.
constexpr EFI_STATUS_CODE_VALUE CpuSelfTestError = 0x00011004;

constexpr UINTN CallbackNotify = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
static_assert(CallbackNotify == 0x80000020);

constexpr EFI_PEI_NOTIFY_DESCRIPTOR BistNotify = {CallbackNotify, &gEfiPeiMasterBootModePpiGuid, CpuBistNotifyCallback};
constexpr EFI_PEI_NOTIFY_DESCRIPTOR TxtNotify  = {CallbackNotify, const_cast<EFI_GUID *>(&TpmInitializationDonePpi),
                                                  TxtOnTpmInitDone};

/// The post codes of the processor's set-up.
namespace Codes {
constexpr UINT16 OnPolicy = 0xC20, Sse = 0xC2F, Txt = 0xC3F, MailboxCommands = 0xC4F, Straps = 0xC5F,
                 StrapsStart = 0xC0A, StrapsReset = 0xC13, StrapsDone = 0xC14, Overclocking = 0xC6F,
                 OnPolicyDone = 0xC7F;
} // namespace Codes

/// The CPU strap word kept by the PCH.
namespace Strap {
constexpr Field ThreadingDisabled{0}, ActiveCores{3, 1}, Bit5{5}, FlexRatio{11, 6}, Bit12{12}, Bit13{13};
}

/// What must follow the strap changes; the values are those of SiResetSystem.
enum ResetNeed : UINT32 { NoReset = 0, WarmReset = 1, ColdReset = 3 };

constexpr UINT32 MailboxCommand36 = 0x36, MailboxCommand24 = 0x24;

UINT16 HostBridgeId() {
  return PciExpressRead16(Pcode::HostBridge.At(Pcode::HostBridgeDeviceId));
}

EFI_BOOT_MODE BootMode() {
  EFI_BOOT_MODE Mode = BOOT_WITH_FULL_CONFIGURATION;
  PeiServicesGetBootMode(&Mode);
  return Mode;
}

/// One bit of the strap word follows a policy bit; a change asks for Need.
VOID Follow(UINT16 *S, Field Bit, bool Wanted, UINT32 *Need, UINT32 Reset) {
  if (Bit.IsSet(*S) != Wanted) {
    *S = Bit.Set(*S, Wanted ? 1 : 0);
    *Need |= Reset;
  }
}

UINT32 ApplyStraps(CpuPreMemConfig *Config) {
  UINT16 S = 0;
  if (EFI_ERROR(PchCpuStrapAccess(StrapAction::Get, &S))) {
    return NoReset;
  }
  UINT32       Need    = NoReset;
  const UINT32 Options = Config->Options;

  // Threading: a processor with one thread per core has nothing to switch, and the policy learns so.
  UINT32 Cpuid = 0;
  AsmCpuidEx(Cpuid::Topology, 0, nullptr, &Cpuid, nullptr, nullptr);
  if (Cpuid::LogicalPerLevel.Get(Cpuid) <= 1) {
    S               = Strap::ThreadingDisabled.Set(S, 1);
    Config->Options = CpuPreMemConfig::HyperThreading.Set(Config->Options, 0);
  } else if (Strap::ThreadingDisabled.IsSet(S) == CpuPreMemConfig::HyperThreading.IsSet(Options)) {
    S = Strap::ThreadingDisabled.Set(S, Strap::ThreadingDisabled.IsSet(S) ? 0 : 1);
    Need |= WarmReset;
  }

  if (Strap::ActiveCores.Get(S) != CpuPreMemConfig::ActiveCores.Get(Options)) {
    S = Strap::ActiveCores.Set(S, CpuPreMemConfig::ActiveCores.Get(Options));
    Need |= ColdReset;
  }
  Follow(&S, Strap::Bit5, CpuPreMemConfig::StrapBit5.IsSet(Options), &Need, WarmReset);

  UINT64 Flex = AsmReadMsr64(Msr::FlexRatio);
  if (Msr::FlexRatioEnable.IsSet(Flex)) {
    UINT32 Ratio = CpuPreMemConfig::FlexRatioOverride.IsSet(Options) ? Config->FlexRatio : 0;
    if (Ratio != Strap::FlexRatio.Get(S)) {
      AsmWriteMsr64(Msr::FlexRatio, Msr::FlexRatioEnable.Set(Msr::FlexRatioValue.Set(Flex, Ratio), 1));
      S = Strap::FlexRatio.Set(S, Ratio);
      Need |= WarmReset;
    }
  }

  Follow(&S, Strap::Bit12, CpuPreMemConfig::StrapBit12Request.Get(Options) != 0, &Need, WarmReset);
  Follow(&S, Strap::Bit13, CpuPreMemConfig::StrapBit13.IsSet(Options), &Need, WarmReset);

  if (Need != NoReset && EFI_ERROR(PchCpuStrapAccess(StrapAction::Set, &S))) {
    return NoReset; // The straps stay as they were, so a reset would change nothing.
  }
  return Need;
}

UINT32 ApplyCpuConfigBits(const CpuPreMemConfig &Config) {
  UINT32 Current = 0;
  UINT32 Wanted  = CpuPreMemConfig::CpuConfigBits.Get(Config.Options);
  if (EFI_ERROR(PchCpuConfigBitsAccess(StrapAction::Get, &Current)) || Current == Wanted) {
    return NoReset;
  }
  CpuSku Sku = GetCpuSku();
  if ((Sku == CpuSku::Mobile || Sku == CpuSku::Ultra) && Wanted == 1) {
    return NoReset;
  }
  return EFI_ERROR(PchCpuConfigBitsAccess(StrapAction::Set, &Wanted)) ? NoReset : ColdReset;
}

UINT32 CheckVmxLock(const CpuPreMemConfig &Config) {
  UINT32 Ecx = 0;
  AsmCpuid(Cpuid::VersionInfo, nullptr, nullptr, &Ecx, nullptr);
  if (!Cpuid::VmxSupported.IsSet(Ecx)) {
    return NoReset;
  }
  UINT64 Control = AsmReadMsr64(Msr::FeatureControl);
  if (Msr::FeatureControlLock.IsSet(Control) &&
      Msr::FeatureControlVmxOutsideSmx.IsSet(Control) != CpuPreMemConfig::VmxExpected.IsSet(Config.Options)) {
    return ColdReset;
  }
  return NoReset;
}

} // namespace

// --- Identification --------------------------------------------------------------------------------------------

UINT32 GetCpuFamilyModel() {
  UINT32 Eax = 0;
  AsmCpuid(Cpuid::VersionInfo, &Eax, nullptr, nullptr, nullptr);
  return Eax & Cpuid::FamilyModelMask;
}

UINT32 GetCpuStepping() {
  UINT32 Eax = 0;
  AsmCpuid(Cpuid::VersionInfo, &Eax, nullptr, nullptr, nullptr);
  return Cpuid::SteppingBits.Get(Eax);
}

UINT8 GetApicId() {
  UINT32 Ebx = 0;
  AsmCpuid(Cpuid::VersionInfo, nullptr, &Ebx, nullptr, nullptr);
  return static_cast<UINT8>(Cpuid::ApicIdBits.Get(Ebx));
}

CpuSku CpuSkuFor(UINT32 FamilyModel, UINT16 Id) {
  auto In = [Id](std::initializer_list<UINT16> Ids) {
    for (UINT16 Candidate : Ids) {
      if (Candidate == Id) {
        return true;
      }
    }
    return false;
  };
  switch (static_cast<CpuFamily>(FamilyModel)) {
    case CpuFamily::Mobile4:
      if (In({0x1904, 0x5904})) {
        return CpuSku::Mobile;
      }
      if (In({0x190C, 0x590C, 0x1924})) {
        return CpuSku::Ultra;
      }
      break;
    case CpuFamily::Desktop5:
      if (In({0x1900, 0x1908, 0x1910, 0x1918, 0x5900, 0x5908, 0x5910, 0x5918})) {
        return CpuSku::DesktopAlt;
      }
      if (In({0x190F, 0x191F, 0x3E1F, 0x3EC2, 0x3EC6, 0x3ECA, 0x590F, 0x591F})) {
        return CpuSku::Desktop;
      }
      break;
    case CpuFamily::Mobile8:
      if (In({0x5904, 0x5914})) {
        return CpuSku::Mobile;
      }
      if (In({0x590C})) {
        return CpuSku::Ultra;
      }
      break;
    case CpuFamily::Desktop9:
      if (In({0x5900, 0x5908, 0x5910, 0x5918})) {
        return CpuSku::DesktopAlt;
      }
      if (In({0x3E1F, 0x3EC2, 0x3EC6, 0x3ECA, 0x590F, 0x591F})) {
        return CpuSku::Desktop;
      }
      break;
  }
  return CpuSku::Unknown;
}

CpuSku GetCpuSku() {
  return CpuSkuFor(GetCpuFamilyModel(), HostBridgeId());
}

BOOLEAN IsPegCapableSku(UINT32 FamilyModel) {
  if (FamilyModel != static_cast<UINT32>(CpuFamily::Desktop5) &&
      FamilyModel != static_cast<UINT32>(CpuFamily::Desktop9)) {
    return FALSE;
  }
  return Field{2, 1}.Get(HostBridgeId()) != 2;
}

VOID CpuEnableSse() {
  UINT32 Edx = 0;
  AsmCpuid(Cpuid::VersionInfo, nullptr, nullptr, nullptr, &Edx);
  if (!Cpuid::SseSupported.IsSet(Edx)) {
    return;
  }
  AsmWriteCr0(AsmReadCr0() | static_cast<UINTN>(Cr::Cr0MonitorCoprocessor.Mask()));
  AsmWriteCr4(AsmReadCr4() | static_cast<UINTN>(Cr::Cr4OsFxsr.Mask() | Cr::Cr4OsXmmExceptions.Mask()));
}

BOOLEAN IsPrmrrSupported() {
  return Msr::MtrrCapPrmrr.IsSet(AsmReadMsr64(Msr::MtrrCapabilities));
}

// --- Self-test result -------------------------------------------------------------------------------------------

VOID ReportCpuMismatchError() {
  ReportStatusCodeEx(EFI_ERROR_CODE | EFI_ERROR_MAJOR, CpuSelfTestError, 0, &CpuErrorCaller, nullptr, nullptr, 0);
}

EFI_STATUS EFIAPI CpuBistNotifyCallback(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) {
  if (BootMode() == BOOT_ON_S3_RESUME) {
    return EFI_SUCCESS;
  }
  EFI_SEC_PLATFORM_INFORMATION_PPI *Information = nullptr;
  EFI_STATUS                        Status =
      PeiServicesLocatePpi(&gEfiSecPlatformInformationPpiGuid, 0, nullptr, reinterpret_cast<VOID **>(&Information));
  if (Status == EFI_NOT_FOUND) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The record is the self-test dword; the HOB's data puts the APIC id in front of it.
  CpuBistData Data   = {};
  UINT64      Size   = sizeof Data.Bist;
  auto       *Record = reinterpret_cast<EFI_SEC_PLATFORM_INFORMATION_RECORD *>(&Data.Bist);
  Status = Information->PlatformInformation(const_cast<CONST EFI_PEI_SERVICES **>(PeiServices), &Size, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Data.Bist != 0) {
    ReportCpuMismatchError();
  }
  Data.ApicId = GetApicId();
  if (BuildGuidDataHob(&gCpuBistHobGuid, &Data, sizeof Data) == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// --- Set-up on the policy ---------------------------------------------------------------------------------------

VOID CpuPreMemInitOnPolicy(ConfigBlockTable *Policy) {
  PostCode(Codes::OnPolicy);
  auto *Config = FindConfigBlock<CpuPreMemConfig>(Policy, gCpuPreMemConfigGuid);
  PeiServicesNotifyPpi(&BistNotify);

  PostCode(Codes::Sse);
  CpuEnableSse();

  PostCode(Codes::Txt);
  PeiServicesNotifyPpi(&TxtNotify);

  PostCode(Codes::MailboxCommands);
  if (Config != nullptr) {
    UINT32 Status = 0;
    if (CpuPreMemConfig::SendMailboxCommand36.IsSet(Config->Options)) {
      MailboxWrite(MailboxType::MsrPair, MailboxCommand36, 0, &Status);
    }
    if (CpuPreMemConfig::SendMailboxCommand24.IsSet(Config->Options)) {
      MailboxWrite(MailboxType::MsrPair, MailboxCommand24, 1, &Status);
    }
  }

  PostCode(Codes::Straps);
  CpuPreMemInit(Policy);
  PostCode(Codes::Overclocking);
  CpuOcPreMemInit(Policy);
  PostCode(Codes::OnPolicyDone);
}

VOID CpuPreMemInit(ConfigBlockTable *Policy) {
  PostCode(Codes::StrapsStart);
  if (BootMode() == BOOT_ON_S3_RESUME) {
    PchCpuStrapAccess(StrapAction::Lock, nullptr);
    return;
  }
  auto  *Config = FindConfigBlock<CpuPreMemConfig>(Policy, gCpuPreMemConfigGuid);
  UINT32 Need   = NoReset;
  if (Config != nullptr) {
    Need |= ApplyStraps(Config);
    Need |= ApplyCpuConfigBits(*Config);
    Need |= CheckVmxLock(*Config);
  }
  if (Need != NoReset) {
    PostCode(Codes::StrapsReset);
    SiResetSystem(Need == WarmReset ? SiResetType::Warm : SiResetType::Cold);
  }
  PchCpuStrapAccess(StrapAction::Lock, nullptr);
  PostCode(Codes::StrapsDone);
}

// --- Processor-reserved memory ----------------------------------------------------------------------------------

VOID EFIAPI ProgramUncorePrmrr(UINT32 Base, UINT32 Size) {
  if (!IsPrmrrSupported()) {
    return;
  }
  const bool Locked = Msr::PrmrrMaskLock.IsSet(AsmReadMsr64(Msr::PrmrrMask));
  if (Size == 0) {
    if (!Locked) {
      AsmWriteMsr64(Msr::PrmrrMask, Msr::PrmrrMaskLock.Mask());
    }
    return;
  }
  UINT32 Width   = 36;
  UINT32 Highest = 0;
  AsmCpuid(Cpuid::ExtendedMax, &Highest, nullptr, nullptr, nullptr);
  if (Highest >= Cpuid::AddressSizes) {
    UINT32 Eax = 0;
    AsmCpuid(Cpuid::AddressSizes, &Eax, nullptr, nullptr, nullptr);
    Width = Cpuid::PhysicalAddress.Get(Eax);
  }
  UINT64 Mask = (Width >= 64 ? ~0ULL : (1ULL << Width) - 1) & ~0xFFFULL & ~(static_cast<UINT64>(Size) - 1);
  if (!Locked) {
    AsmWriteMsr64(Msr::PrmrrBase, Base);
    AsmWriteMsr64(Msr::PrmrrMask, Mask | Msr::PrmrrMaskLock.Mask() | Msr::PrmrrMaskValid.Mask());
  }
}

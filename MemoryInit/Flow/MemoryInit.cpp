// Memory initialisation as the PEI core sees it: the notification that arms it, and the run itself — the record,
// the flow, the attempts, the low-memory test, the engine's DRAM-init-done message and the hand-over to
// publication.
#include "../Include/AddressMap.h"
#include "../Include/ControllerConfig.h"
#include "../Include/InitNotify.h"
#include "../Include/McAccess.h"
#include "../Include/MemoryInitFlow.h"
#include "../Include/MemoryPublish.h"
#include "../Include/MrcClock.h"
#include "../Include/MrcMath.h"
#include "../Include/MrcWait.h"
#include "../Include/ParameterAccess.h"
#include "../Include/Registers/Controller.h"
#include "../Include/Registers/Platform.h"
#include "../Include/Sequencer.h"
#include "../Include/ServiceWiring.h"
#include "../Include/SiliconLink.h"
#include "../Include/TaskSteps.h"
#include <Guid/CpuSecurityPreMemConfig.h>
#include <Guid/MrcDebugHob.h>
#include <Guid/SaHobs.h>

extern "C" {
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/HobLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PeiServicesLib.h>
#include <Library/ReportStatusCodeLib.h>
#include <Ppi/MasterBootMode.h>
extern EFI_GUID gEfiPeiMasterBootModePpiGuid;
}

namespace {

constexpr EFI_GUID TxtDonePpiGuid   = {0x9ECAFD30, 0x29E2, 0x42F6, {0xBA, 0xF3, 0x8B, 0x7D, 0xB8, 0xFE, 0x1F, 0x22}};
constexpr EFI_GUID MemoryConfigGuid = MEMORY_CONFIG_GUID;
constexpr EFI_GUID MemoryServicesConfigGuid = MEMORY_SERVICES_CONFIG_GUID;
constexpr EFI_GUID DebugHobGuid             = MRC_DEBUG_HOB_GUID;
constexpr EFI_GUID SavedDataHobGuid         = MRC_SAVED_DATA_HOB_GUID;
constexpr EFI_GUID SaDataHobGuid   = {0x762FA2E6, 0xEA3B, 0x41C8, {0x8C, 0x52, 0x63, 0x76, 0x6D, 0x70, 0x39, 0xE0}};
constexpr EFI_GUID CpuSecurityGuid = {0x371D96B3, 0x4B33, 0x4E6D, {0xAC, 0x1E, 0xF2, 0xBF, 0x65, 0x84, 0xF1, 0xFE}};

constexpr EFI_STATUS_CODE_VALUE MemoryNotDetected = EFI_COMPUTING_UNIT_MEMORY | EFI_CU_MEMORY_EC_NONE_DETECTED;
static_assert(MemoryNotDetected == 0x00051009);
constexpr UINT16 PostCodeNoMemory = 0xDDFE, PostCodeDone = 0x55;
/// Attempts of one run: a ratio that the PLL does not reach is retried, but not for ever.
constexpr UINT32 MaxAttempts = 3;

EFI_STATUS EFIAPI MemoryInitNotifyCallback(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor,
                                           VOID *);

VOID PostCode(MrcHostRecord &Host, UINT16 Code) {
  Target(MrcServices(Host).Platform.PostCode)(&Host, Code);
}

/// PCI 0:31.2 byte 0xA2 through the index and data ports: the PCH's record of the memory state.
VOID WriteResetStateByte(MrcHostRecord &Host, UINT8 Value) {
  const auto  &Services = MrcServices(Host).Platform;
  const UINT32 Address  = Target(Services.GetPciCf8Address)(PchPmResetState::Bus, PchPmResetState::Device,
                                                           PchPmResetState::Function, PchPmResetState::Offset);
  Target(Services.IoWrite32)(Host.Input.Policy.PciIndexPort, Address);
  Target(Services.IoWrite8)(Host.Input.Policy.PciDataPort + PchPmResetState::StatusByte, Value);
}

/// 0 when no TPM answers, or its established bit is set, or it never becomes valid; 1 when it is valid and clear.
UINT32 TpmEstablishedCheck(MrcHostRecord &Host) {
  const auto &Services = MrcServices(Host).Platform;
  for (UINT32 Poll = 0; Poll < 750; ++Poll) {
    MrcStall(Host, MrcHpetTicksPerMs);
    const UINT8 Access = Target(Services.MmioRead8)(TpmAccess::Address);
    if (Access == 0xFF) {
      return 0;
    }
    if (TpmAccess::Valid.IsSet(Access)) {
      return TpmAccess::Established.IsSet(Access) ? 0 : 1;
    }
  }
  return 0;
}

/// Clears the secrets flag of a trusted-execution processor whose last wake left secrets in memory, when no TPM
/// says otherwise.
VOID MrcCheckTxtSecrets(MrcHostRecord &Host) {
  constexpr UINT32 SmxFeature = 1u << 6;
  UINT32           Ecx        = 0;
  AsmCpuid(1, nullptr, nullptr, &Ecx, nullptr);
  if ((Ecx & SmxFeature) == 0 || (MrcSiliconTxtSmxCapabilities() & 1) == 0) {
    return;
  }
  const auto  &Services = MrcServices(Host).Platform;
  const UINT64 Status   = Target(Services.ReadMsr64)(TxtMsr::Status);
  if ((TxtMsr::WakeError.IsSet(Status) || TxtMsr::WakeErrorB.IsSet(Status)) && TpmEstablishedCheck(Host) == 0) {
    Target(Services.WriteMsr64)(TxtMsr::Clear, 0);
  }
}

/// The debug HOB's header and trailer around the log; the record learns where the buffer is.
MrcStatus MrcAttachDebugBuffer(MrcHostRecord &Host, UINT8 *Buffer, UINT32 Size) {
  Host.Input.DebugBuffer     = Buffer;
  Host.Input.DebugBufferSize = Size;
  if (Buffer == nullptr || Size == 0) {
    return MrcStatus::Failure;
  }
  MrcDebugBufferHeader Header{};
  Header.LogStart = reinterpret_cast<CHAR8 *>(Buffer + 12);
  Header.LogSize  = Size - 24;
  CopyMem(Buffer, &Header, sizeof(Header));
  MrcDebugBufferTrailer Trailer{};
  Trailer.DataEnd = Buffer + Size;
  Trailer.Flags   = static_cast<UINT8>(MrcDebugBufferTrailer::Ready.Of(1));
  CopyMem(Buffer + Size - 12, &Trailer, 9);
  return MrcStatus::Success;
}

UINT32 DebugBufferSize(MrcDebugBufferSelector Selector) {
  switch (Selector) {
    case MrcDebugBufferSelector::Small:
      return MrcDebugBufferSmall;
    case MrcDebugBufferSelector::Large:
      return MrcDebugBufferLarge;
    default:
      return 1;
  }
}

/// The reserved ranges that the system agent described, in MB.
UINT32 SaDataRangesMb() {
  const VOID *Hob = GetFirstGuidHob(&SaDataHobGuid);
  if (Hob == nullptr) {
    return 0;
  }
  SaDataHob Data;
  CopyMem(&Data, Hob, sizeof(Data));
  return UINT32{Data.TxtRange.SizeMb} + Data.SecurityRange.SizeMb;
}

/// The debug HOB of a boot that is no resume: zeroed, with its header and trailer; null when it cannot be made.
UINT8 *CreateDebugHob(MrcHostRecord &Host, const MemoryConfig &Memory) {
  const UINT32 Size = DebugBufferSize(Memory.DebugBufferSize) + sizeof(MrcDebugSummary);
  auto        *Data = static_cast<UINT8 *>(BuildGuidHob(&DebugHobGuid, Size));
  if (Data != nullptr) {
    ZeroMem(Data, Size);
    MrcAttachDebugBuffer(Host, Data, Size);
  }
  return Data;
}

bool FlowTests(MrcBootFlow Flow) {
  return Flow == MrcBootFlow::Cold || Flow == MrcBootFlow::Fast;
}

/// What a retry starts from: no outputs of the run before, and the inputs of a cold flow.
VOID PrepareColdRetry(MrcHostRecord &Host, EFI_BOOT_MODE BootMode, const MrcPolicyBlocks &Policy) {
  MrcClearOutputs(Host);
  Target(MrcServices(Host).Platform.SetMem)(&Host.Save, sizeof(Host.Save), 0);
  Host.Save.Frame.Size = MrcSavedDataSize;
  Host.Input.BootFlow  = MrcFillInputs(Host, MrcBootFlow::Cold, BootMode, Policy);
}

/// The attempt loop. Returns the final flow, or an error after the failure's post code and status were sent.
EFI_STATUS RunAttempts(MrcHostRecord &Host, EFI_BOOT_MODE &BootMode, const MrcPolicyBlocks &Policy,
                       MrcBootFlow &FinalFlow, UINT8 *&DebugData) {
  const auto &Services = MrcServices(Host).Platform;
  for (UINT32 Attempt = 1;; ++Attempt) {
    if (Host.Input.BootFlow == MrcBootFlow::Cold) {
      WriteResetStateByte(Host, 0);
    }
    const MrcStatus Status = MrcRunTaskTable(Host, MrcTaskTable());
    if (Status == MrcStatus::Success) {
      return EFI_SUCCESS;
    }
    bool Retry = false, Unsupported = false;
    switch (Status) {
      case MrcStatus::FrequencyNotReached:
        // A PLL that locked below the ratio asked for is tried again from the lower ratio, which it keeps; one that
        // runs the ratio asked for (or above) cannot do better, and the configuration is not supported.
        Retry       = MrcReadCurrentDdrRatio(Host).Ratio < Host.Output.DdrRatio;
        Unsupported = !Retry;
        break;
      case MrcStatus::SavedDataUnusable:
        Retry = true;
        break;
      case MrcStatus::ConfigNotSupported:
        Unsupported = true;
        break;
      default:
        break;
    }
    if (Unsupported) {
      MrcSiliconMeDramInitDone(1, Host.Output.MeDramInitArgument);
      PostCode(Host, PostCodeNoMemory);
      REPORT_STATUS_CODE(EFI_ERROR_CODE, MemoryNotDetected);
    }
    if (Retry && Attempt < MaxAttempts) {
      // A lower-ratio retry goes on as an unusable fast boot does.
      if (Host.Input.BootFlow == MrcBootFlow::Fast) {
        const MrcMemoryProfile Profile = Host.Input.Policy.Profile;
        if (Profile == MrcMemoryProfile::Xmp1 || Profile == MrcMemoryProfile::Xmp2) {
          // Later boots start from the standard profile too.
          Policy.Memory->Profile        = MrcMemoryProfile::Standard;
          Policy.Memory->UserVddMv      = 0;
          Policy.Memory->ReferenceClock = 0;
          Policy.Memory->UserRatio      = 0;
        }
      }
      if (BootMode == BOOT_ON_S3_RESUME) {
        // A cold retry overwrites memory: this is no resume any more.
        BootMode = BOOT_WITH_FULL_CONFIGURATION;
        PeiServicesSetBootMode(BootMode);
        if (DebugData == nullptr) {
          DebugData = CreateDebugHob(Host, *Policy.Memory);
        }
      }
      PrepareColdRetry(Host, BootMode, Policy);
      FinalFlow = MrcBootFlow::Cold;
      continue;
    }
    const UINT8 Code = Target(Services.IoRead8)(PostCodePort::Port);
    Target(Services.IoWrite8)(PostCodePort::Port, static_cast<UINT8>(Code | 0x80));
    return EFI_DEVICE_ERROR;
  }
}

} // namespace

EFI_STATUS MrcMemoryInit(UINT32 Context, const EFI_PEI_SERVICES **PeiServices) {
  MrcHostRecord     Host;
  MrcSequencerState Sequencer;
  MrcServiceTable   Table;
  UINT32            ContextWord = Context;
  ZeroMem(&Host, sizeof(Host));
  ZeroMem(&Sequencer, sizeof(Sequencer));
  ZeroMem(&Table, sizeof(Table));
  Host.Signature       = MrcHostSignature;
  Host.TotalSize       = sizeof(Host);
  Host.Save.Frame.Size = MrcSavedDataSize;
  Host.Output.Size     = sizeof(MrcOutputRegion);
  Sequencer.Size       = sizeof(MrcSequencerState);
  Host.Input.Services  = &Table;
  Host.Sequencer       = &Sequencer;
  Host.Input.Context   = &ContextWord;

  ConfigBlockTable *PolicyTable = nullptr;
  if (EFI_ERROR(PeiServicesLocatePpi(&gSiPreMemPolicyPpiGuid, 0, nullptr, reinterpret_cast<VOID **>(&PolicyTable)))) {
    return EFI_INVALID_PARAMETER;
  }
  MrcPolicyBlocks Policy{};
  VOID           *Blocks[4] = {};
  const EFI_GUID *Guids[4]  = {&MemoryConfigGuid, &gSaMiscPreMemConfigGuid, &MemoryServicesConfigGuid,
                               &gGraphicsPreMemConfigGuid};
  for (UINTN Index = 0; Index < 4; ++Index) {
    if (EFI_ERROR(MrcSiliconGetConfigBlock(PolicyTable, *Guids[Index], &Blocks[Index]))) {
      return EFI_INVALID_PARAMETER;
    }
  }
  Policy.Memory   = static_cast<MemoryConfig *>(Blocks[0]);
  Policy.SaMisc   = static_cast<SaMiscPreMemConfig *>(Blocks[1]);
  Policy.Services = static_cast<MemoryServicesConfig *>(Blocks[2]);
  Policy.Graphics = static_cast<GraphicsPreMemConfig *>(Blocks[3]);
  VOID *Security  = nullptr;
  if (!EFI_ERROR(MrcSiliconGetConfigBlock(PolicyTable, CpuSecurityGuid, &Security))) {
    Policy.SecurityRangeBytes = static_cast<CpuSecurityPreMemConfig *>(Security)->Dword28;
  }

  const MrcMemoryConfigExports Exports = {
      MemoryAddressDecode,           MemoryAddressEncode, MrcIsChannelPopulated,     MrcNullHook,
      MrcShiftMarginParameterExport, MrcSignExtendField,  MrcSetCommandTimingExport, MrcSetDramVrefExport,
      ProgramPowerThermalConfig};
  const MrcSiliconServices Silicon = {MrcSiliconCpuFamilyModel(), static_cast<UINT8>(MrcSiliconCpuStepping()),
                                      MrcSiliconProgramUncorePrmrr, MrcSiliconTxtRelaunchAcm};
  MrcWireServiceTable(Host, Table, *Policy.Memory, *Policy.Services, Exports, Silicon);
  EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
  PeiServicesGetBootMode(&BootMode);

  UINT8 *DebugData       = BootMode != BOOT_ON_S3_RESUME ? CreateDebugHob(Host, *Policy.Memory) : nullptr;
  Host.Input.LevelValue  = MemoryConfigFlags::LevelEight.IsSet(Policy.Memory->Flags) ? 8 : Policy.Services->LevelValue;
  Host.Input.PeiServices = PeiServices;
  PostCode(Host, MrcPostCodeBase);
  MrcCheckTxtSecrets(Host);

  const MrcBootFlow Detected = BootMode == BOOT_ON_S3_RESUME ? MrcBootFlow::S3
                               : MrcDetectWarmReset(Host)    ? MrcBootFlow::Warm
                                                             : MrcBootFlow::Cold;
  MrcSetCpuModel(Host, MrcSiliconCpuFamilyModel(), MrcSiliconCpuStepping());

  const UINT8 *Saved = Target(Policy.SaMisc->SavedTrainingData);
  bool         Valid = BootMode != BOOT_WITH_DEFAULT_SETTINGS && MrcSavedDataIntact(Saved);
  if (Valid) {
    CopyMem(&Host.Save, Saved, MrcSavedDataSize);
  } else if (BootMode == BOOT_ON_S3_RESUME) {
    return EFI_NOT_FOUND;
  }
  // The engine is asked on every cold start, saved data or not: it may want to know that the memory is trained.
  if (Detected == MrcBootFlow::Cold && MrcSiliconMeRetrainRequired() == 1) {
    Valid = false;
  }
  Host.Input.MchBar = Policy.SaMisc->MchBar;

  MrcFlowFacts Facts{};
  Facts.Detected       = Detected;
  Facts.SavedValid     = Valid;
  Facts.SavedChanged   = Valid && MrcSavedDataChanged(Host, *Policy.Memory, Detected);
  Facts.McInitDoneMark = McRegRead64(Host, McInitDoneMark::Offset) != 0;
  Facts.FastAllowed    = MemoryConfigFlags::FastBootAllowed.IsSet(Policy.Memory->Flags);
  Facts.WarmFast       = MemoryServicesFlags::WarmResetFastBoot.IsSet(Policy.Services->Flags);
  Facts.FlashUpdate    = BootMode == BOOT_ON_FLASH_UPDATE;
  MrcBootFlow Flow     = MrcChooseBootFlow(Facts);
  if (Flow == MrcBootFlow::Cold) {
    ZeroMem(&Host.Save, sizeof(Host.Save));
    Host.Save.Frame.Size = MrcSavedDataSize;
  }
  if (Flow == MrcBootFlow::Cold && BootMode == BOOT_ON_S3_RESUME) {
    // The DRAM is being initialised from scratch: whatever the resume expected of it is gone. Go on as a normal
    // boot instead of resuming into memory that was overwritten.
    BootMode = BOOT_WITH_FULL_CONFIGURATION;
    PeiServicesSetBootMode(BootMode);
    DebugData = CreateDebugHob(Host, *Policy.Memory);
  }
  if (const UINT32 Ranges = SaDataRangesMb(); Ranges != 0) {
    Host.Input.SaDataRangesMb = Ranges;
  }
  Host.Input.BootFlow   = MrcFillInputs(Host, Flow, BootMode, Policy);
  Host.Input.MeMemoryMb = MrcReadMeMemorySize(Host);

  MrcBootFlow      FinalFlow = Flow;
  const EFI_STATUS Status    = RunAttempts(Host, BootMode, Policy, FinalFlow, DebugData);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (const EFI_STATUS Tested = MrcTestLowMemory(Host, FinalFlow, PeiServices); EFI_ERROR(Tested)) {
    return Tested;
  }

  const bool   WarmFast   = MemoryServicesFlags::WarmResetFastBoot.IsSet(Policy.Services->Flags);
  const UINT8  InitStatus = (Detected == MrcBootFlow::Warm && (FinalFlow == MrcBootFlow::Cold || WarmFast)) ? 3 : 0;
  const auto  &Services   = MrcServices(Host).Platform;
  const UINT32 HeciBar    = Target(Services.MmioRead32)(
      Host.Input.PciExpressBase + Target(Services.GetPciExpressOffset)(HeciDevice::Bus, HeciDevice::Device,
                                                                       HeciDevice::Function, HeciBar0::Offset));
  if (Host.Input.MeMemoryMb <= 64 && HeciBar != 0xFFFFFFFF) {
    MrcSiliconMeDramInitDone(InitStatus, Host.Output.MeDramInitArgument);
  }
  if (BootMode == BOOT_ON_FLASH_UPDATE && FlowTests(FinalFlow)) {
    BootMode = BOOT_WITH_FULL_CONFIGURATION;
    PeiServicesSetBootMode(BootMode);
  }
  if (BootMode != BOOT_ON_S3_RESUME) {
    BuildGuidDataHob(&SavedDataHobGuid, &Host.Save, MrcSavedDataSize);
    MrcBuildMemoryInfoHob(Host);
    if (DebugData != nullptr) {
      MrcFillDebugHob(Host, DebugData, Host.Input.DebugBufferSize);
    }
  } else {
    WriteResetStateByte(Host, 0x80);
  }
  const EFI_STATUS Published =
      MrcPublishSystemMemory(Host, PeiServices, BootMode, *Policy.SaMisc, Policy.Services->PeiMemorySize);
  PostCode(Host, PostCodeDone);
  return Published;
}

EFI_STATUS MemInitRegisterNotify(ConfigBlockTable *Policy) {
  VOID *Block = nullptr;
  if (EFI_ERROR(MrcSiliconGetConfigBlock(Policy, gSaMiscPreMemConfigGuid, &Block))) {
    return EFI_NOT_FOUND;
  }
  const auto *SaMisc = static_cast<const SaMiscPreMemConfig *>(Block);
  auto       *Record = static_cast<MrcInitNotifyRecord *>(AllocateZeroPool(sizeof(MrcInitNotifyRecord)));
  if (Record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Record->Signature        = MrcInitNotifySignature;
  Record->Descriptor.Flags = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  Record->Descriptor.Guid  = const_cast<EFI_GUID *>(
      SaMiscPreMemConfig::TxtBeforeMemory.IsSet(SaMisc->Options) ? &TxtDonePpiGuid : &gEfiPeiMasterBootModePpiGuid);
  Record->Descriptor.Notify = MemoryInitNotifyCallback;
  Record->Context           = 0;
  Record->Done              = 0;
  return PeiServicesNotifyPpi(&Record->Descriptor);
}

namespace {

EFI_STATUS EFIAPI MemoryInitNotifyCallback(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor,
                                           VOID *) {
  auto *Record = reinterpret_cast<MrcInitNotifyRecord *>(reinterpret_cast<UINT8 *>(Descriptor) -
                                                         offsetof(MrcInitNotifyRecord, Descriptor));
  if (Record->Done == 1) {
    return EFI_SUCCESS;
  }
  VOID *BootModePpi = nullptr;
  if (EFI_ERROR(PeiServicesLocatePpi(&gEfiPeiMasterBootModePpiGuid, 0, nullptr, &BootModePpi))) {
    return EFI_NOT_READY;
  }
  Record->Done            = 1;
  const EFI_STATUS Status = MrcMemoryInit(Record->Context, const_cast<const EFI_PEI_SERVICES **>(PeiServices));
  if (EFI_ERROR(Status)) {
    REPORT_STATUS_CODE(EFI_ERROR_CODE, MemoryNotDetected);
  }
  return Status;
}

} // namespace

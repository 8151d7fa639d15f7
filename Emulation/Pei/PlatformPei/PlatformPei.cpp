// The platform's PEI module for the PEI runner. It reads the scenario that the runner wrote into the flash image,
// sets the boot mode, publishes the signals that the silicon module waits for, installs the silicon policy and,
// at the end of PEI, hands over to the next phase by halting with the HOB list in EAX.
#include "Cpp/Edk2Pei.h"
#include "Cpp/Support.h"
#include "Emulation/Pei/Scenario.h"
#include "MemoryScenario.h"
#include "PolicyTable.h"
#include "SavedPegData.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
#include <Library/PciExpressLib.h>
#include <Ppi/DxeIpl.h>
#include <Ppi/EndOfPeiPhase.h>
#include <Ppi/MasterBootMode.h>
#include <Ppi/SecPlatformInformation.h>

extern EFI_GUID gEfiPeiMasterBootModePpiGuid;
extern EFI_GUID gEfiSecPlatformInformationPpiGuid;
extern EFI_GUID gEfiDxeIplPpiGuid;
extern EFI_GUID gEfiEndOfPeiSignalPpiGuid;
extern EFI_GUID gPeiTpmInitializedPpiGuid;
extern EFI_GUID gPeiTpmInitializationDonePpiGuid;

EFI_STATUS EFIAPI PlatformPeiEntry(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices);
}

namespace {

// AEBFFA01-7EDC-49FF-8D88-CB848C5E8670
constexpr EFI_GUID SiPreMemDonePpiGuid = {0xAEBFFA01, 0x7EDC, 0x49FF, {0x8D, 0x88, 0xCB, 0x84, 0x8C, 0x5E, 0x86, 0x70}};
// 17865DC0-0B8B-4DA8-8B42-7C46B85CCA4D
constexpr EFI_GUID PchResetCallbackPpiGuid = {
    0x17865DC0, 0x0B8B, 0x4DA8, {0x8B, 0x42, 0x7C, 0x46, 0xB8, 0x5C, 0xCA, 0x4D}};

/// The platform's own reset callback: a second instance next to the silicon module's. It only reports the type.
struct PchResetCallbackPpi {
  EFI_STATUS(EFIAPI *ResetCallback)(UINT32 ResetType);
};

EFI_STATUS EFIAPI PlatformResetCallback(UINT32 ResetType) {
  DEBUG((DEBUG_INFO, "Platform reset callback: type %u\n", ResetType));
  return EFI_SUCCESS;
}

constexpr PchResetCallbackPpi PlatformResetCallbackPpi = {PlatformResetCallback};

/// SEC platform information: one BIST dword per processor, and there is one processor.
EFI_STATUS EFIAPI SecPlatformInformation(const EFI_PEI_SERVICES **, UINT64 *StructureSize,
                                         EFI_SEC_PLATFORM_INFORMATION_RECORD *Record) {
  if (StructureSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*StructureSize < sizeof(UINT32)) {
    *StructureSize = sizeof(UINT32);
    return EFI_BUFFER_TOO_SMALL;
  }
  *StructureSize = sizeof(UINT32);
  if (Record != nullptr) {
    Record->IA32HealthFlags.Uint32 = 0;
  }
  return EFI_SUCCESS;
}

constexpr EFI_SEC_PLATFORM_INFORMATION_PPI SecPlatformInformationPpi = {SecPlatformInformation};

/// The end of PEI: signal it, then hand over. There is no next phase here, so the hand-off halts with the HOB
/// list in EAX and a marker in EBX, where the runner looks for them.
EFI_STATUS EFIAPI HandOff(const EFI_DXE_IPL_PPI *, EFI_PEI_SERVICES **, EFI_PEI_HOB_POINTERS HobList) {
  static constexpr EFI_PEI_PPI_DESCRIPTOR EndOfPei = {
      EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiEndOfPeiSignalPpiGuid, nullptr};
  PeiServicesInstallPpi(&EndOfPei);
  SavePegData();
  ReportMemoryState();
  // The boot went well: the next warm reset finds the DRAM's contents kept (PCH power controller, register 0xA0).
  PciExpressOr32(PCI_EXPRESS_LIB_ADDRESS(0, 31, 2, 0xA0), 1u << 23);
  for (;;) {
    __asm__ volatile("cli; hlt" : : "a"(HobList.Raw), "b"(QzPei::HandOffMarker) : "memory");
  }
}

constexpr EFI_DXE_IPL_PPI HandOffPpi = {HandOff};

EFI_STATUS Install(const EFI_GUID &Guid, const void *Interface) {
  auto *Descriptor = static_cast<EFI_PEI_PPI_DESCRIPTOR *>(AllocatePool(sizeof(EFI_PEI_PPI_DESCRIPTOR)));
  if (Descriptor == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Descriptor->Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  Descriptor->Guid  = const_cast<EFI_GUID *>(&Guid);
  Descriptor->Ppi   = const_cast<void *>(Interface);
  return PeiServicesInstallPpi(Descriptor);
}

/// The scenario record in the boot volume; a default cold boot when it is missing or not filled in.
const QzPei::ScenarioRecord &ReadScenario() {
  static constexpr QzPei::ScenarioRecord ColdBoot = {
      QzPei::Signature, sizeof(QzPei::ScenarioRecord), static_cast<UINT32>(QzPei::BootKind::Cold), 0, 0, {}};
  const auto *Name = reinterpret_cast<const EFI_GUID *>(QzPei::ScenarioFileGuid);
  for (UINTN Instance = 0;; ++Instance) {
    EFI_PEI_FV_HANDLE Volume = nullptr;
    if (EFI_ERROR(PeiServicesFfsFindNextVolume(Instance, &Volume))) {
      break;
    }
    EFI_PEI_FILE_HANDLE File = nullptr;
    VOID               *Data = nullptr;
    if (EFI_ERROR(PeiServicesFfsFindFileByName(Name, Volume, &File)) ||
        EFI_ERROR(PeiServicesFfsFindSectionData(EFI_SECTION_RAW, File, &Data))) {
      continue;
    }
    const auto *Record = static_cast<const QzPei::ScenarioRecord *>(Data);
    if (Record->Signature == QzPei::Signature && Record->OverrideCount <= QzPei::MaxOverrides) {
      return *Record;
    }
  }
  DEBUG((DEBUG_INFO, "No scenario in the image: a cold boot with the default policy\n"));
  return ColdBoot;
}

/// Probes that show the runner catches what real flash and a real board would not forgive.
volatile UINT32 mProbeGlobal = 1;

void RunProbes(UINT32 Flags) {
  if ((Flags & QzPei::ProbeGlobalWrite) != 0) {
    mProbeGlobal = mProbeGlobal + 1;
  }
  if ((Flags & QzPei::ProbeColdReset) != 0) {
    IoWrite8(0xCF9, 0x0E);
  }
  if ((Flags & QzPei::ProbeUnclaimed) != 0) {
    DEBUG((DEBUG_INFO, "Probe read: 0x%x\n", MmioRead32(0xFED1C000)));
  }
}

EFI_BOOT_MODE BootModeOf(QzPei::BootKind Kind) {
  switch (Kind) {
    case QzPei::BootKind::Fast:
      return BOOT_ASSUMING_NO_CONFIGURATION_CHANGES;
    case QzPei::BootKind::S3:
      return BOOT_ON_S3_RESUME;
    case QzPei::BootKind::Warm:
    case QzPei::BootKind::Cold:
    default:
      return BOOT_WITH_FULL_CONFIGURATION;
  }
}

} // namespace

EFI_STATUS EFIAPI PlatformPeiEntry(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **) {
  const auto &Scenario = ReadScenario();
  const auto  Kind     = static_cast<QzPei::BootKind>(Scenario.Boot);
  DEBUG((DEBUG_INFO, "Platform: boot kind %u, flags 0x%x, %u policy overrides\n", Scenario.Boot, Scenario.Flags,
         Scenario.OverrideCount));

  RunProbes(Scenario.Flags);
  InstallStatusCodeLog();
  const UINT32 TestFlags = PlatformTestFlagsOf(Scenario);
  PeiServicesSetBootMode(
      PlatformBootMode(TestFlags, (Scenario.Flags & QzPei::SavedDataPresent) != 0, BootModeOf(Kind)));
  InstallCapsule(TestFlags);
  Install(gEfiSecPlatformInformationPpiGuid, &SecPlatformInformationPpi);
  Install(PchResetCallbackPpiGuid, &PlatformResetCallbackPpi);
  if ((Scenario.Flags & QzPei::NoEndOfPeiHandOff) == 0) {
    Install(gEfiDxeIplPpiGuid, &HandOffPpi);
  }
  if ((Scenario.Flags & QzPei::SiliconDoneFirst) != 0) {
    Install(SiPreMemDonePpiGuid, nullptr);
  }
  if ((Scenario.Flags & QzPei::NoPolicy) == 0) {
    const EFI_STATUS Status = InstallSiliconPolicy(Scenario);
    if (EFI_ERROR(Status)) {
      DEBUG((DEBUG_ERROR, "Platform: the silicon policy could not be installed: %r\n", Status));
    }
  }
  Install(gEfiPeiMasterBootModePpiGuid, nullptr);
  if ((TestFlags & PlatformTestFlags::SecondBootMode) != 0) {
    // A second signal: whoever waits for the boot mode is notified again, and must not run twice.
    Install(gEfiPeiMasterBootModePpiGuid, nullptr);
  }
  if ((Scenario.Flags & QzPei::NoTpm) == 0) {
    Install(gPeiTpmInitializedPpiGuid, nullptr);
    Install(gPeiTpmInitializationDonePpiGuid, nullptr);
  }
  return EFI_SUCCESS;
}

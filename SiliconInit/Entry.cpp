// The module's entry: the PCH set-up that needs no policy, then a notification that runs the pre-memory silicon
// set-up once the platform installs its policy.
#include <ConfigBlockLookup.h>
#include <MemoryInitArming.h>

#include "../MemoryInit/Include/SiliconLink.h"
#include "Cpu/CpuPreMem.h"
#include "Me/Heci.h"
#include "Me/MeMessages.h"
#include "Pch/PchPreMem.h"
#include "SystemAgent/SaPreMem.h"
#include "Txt/TxtPreMem.h"

extern "C" {
EFI_STATUS EFIAPI SiPreMemEntryPoint(EFI_PEI_FILE_HANDLE FileHandle, CONST EFI_PEI_SERVICES **PeiServices);
}

namespace {

EFI_STATUS EFIAPI SiPreMemOnPolicyInstalled(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *);

constexpr EFI_PEI_NOTIFY_DESCRIPTOR PolicyNotify = {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH |
                                                        EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                                    &gSiPreMemPolicyPpiGuid, SiPreMemOnPolicyInstalled};
static_assert((EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) == 0x80000040);

EFI_STATUS EFIAPI SiPreMemOnPolicyInstalled(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) {
  VOID *Done = nullptr;
  if (!EFI_ERROR(PeiServicesLocatePpi(&gSiPreMemDonePpiGuid, 0, nullptr, &Done))) {
    return EFI_SUCCESS;
  }
  ConfigBlockTable *Policy = LocateSiPreMemPolicy();
  if (Policy == nullptr) {
    return EFI_SUCCESS;
  }
  if (!EFI_ERROR(MeDeviceInitPreMem())) {
    MeInstallHeciPpi();
  }
  PchPreMemInitOnPolicy(Policy);
  CpuPreMemInitOnPolicy(Policy);
  PchSetS5SleepTypeIfNotWake();
  SaPreMemInit();
  MemInitRegisterNotify(Policy);
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS EFIAPI SiPreMemEntryPoint(EFI_PEI_FILE_HANDLE, CONST EFI_PEI_SERVICES **) {
  PchInstallEarlyPpis();
  PeiServicesNotifyPpi(&PolicyNotify);
  return EFI_SUCCESS;
}

// --- What memory initialisation asks of the silicon code --------------------------------------------------------

EFI_STATUS MrcSiliconGetConfigBlock(const ConfigBlockTable *Table, const EFI_GUID &Guid, VOID **Block) {
  return GetConfigBlock(Table, Guid, Block);
}

UINT32 MrcSiliconCpuFamilyModel() {
  return GetCpuFamilyModel();
}

UINT32 MrcSiliconCpuStepping() {
  return GetCpuStepping();
}

UINT8 MrcSiliconMeRetrainRequired() {
  UINT8 Retrain = 0;
  return EFI_ERROR(MeCheckRetrainRequired(&Retrain)) ? 0 : Retrain;
}

VOID MrcSiliconMeDramInitDone(UINT8 Status, UINT32 PttValue) {
  MeDramInitDone(Status, PttValue);
}

UINT32 MrcSiliconTxtSmxCapabilities() {
  return Silicon::Txt::TxtIsSmxCapable();
}

EFI_STATUS EFIAPI MrcSiliconTxtRelaunchAcm() {
  return TxtRelaunchAcmIfRequired();
}

VOID EFIAPI MrcSiliconProgramUncorePrmrr(UINT64 Base, UINT64 Size) {
  ProgramUncorePrmrr(static_cast<UINT32>(Base), static_cast<UINT32>(Size));
}

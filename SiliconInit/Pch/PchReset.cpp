// The PCH's resets: the reset PPIs, the reset callbacks, S5 shutdown, global reset and the CF9 register.
#include <Guid/PchGlobalReset.h>

#include <Ppi/Heci.h>

#include "../Me/MeMessages.h"
#include "PchPreMem.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
#include <Ppi/Reset2.h>
}

namespace {

constexpr UINT16 ResetControlPort = 0xCF9;

struct ResetControl {
  static constexpr Field SystemReset{1}, ResetCpu{2}, FullReset{3}, Request{3, 1};
};
constexpr UINT8 WarmResetValue = 0x06;
constexpr UINT8 ColdResetValue = 0x0E;

VOID WriteResetControl(UINT8 Value) {
  IoWrite8(ResetControlPort, Value);
}

PchGlobalResetData GlobalResetData() {
  PchGlobalResetData Data{};
  constexpr char     Name[] = "PCH_RESET";
  for (UINTN Index = 0; Index < sizeof Name; Index++) {
    Data.Name[Index] = static_cast<CHAR16>(Name[Index]);
  }
  CopyMem(&Data.Guid, &gPchGlobalResetGuid, sizeof(EFI_GUID)); // Unaligned in the packed record.
  return Data;
}

/// TRUE when the reset data of a platform-specific reset ends with the global-reset GUID.
bool AsksForGlobalReset(UINTN DataSize, const VOID *ResetData) {
  if (ResetData == nullptr || DataSize < sizeof(EFI_GUID)) {
    return false;
  }
  EFI_GUID Tail;
  CopyMem(&Tail, static_cast<const UINT8 *>(ResetData) + DataSize - sizeof(EFI_GUID), sizeof Tail);
  return CompareGuid(&Tail, &gPchGlobalResetGuid);
}

UINT16 AcpiBaseOrZero() {
  UINT16 AcpiBase = 0;
  return EFI_ERROR(PchAcpiBaseGet(&AcpiBase)) ? 0 : AcpiBase;
}

} // namespace

VOID PchCallResetCallbacks(PchResetType ResetType) {
  for (UINTN Instance = 0;; Instance++) {
    PchResetCallbackPpi *Callback = nullptr;
    if (EFI_ERROR(
            PeiServicesLocatePpi(&gPchResetCallbackPpiGuid, Instance, nullptr, reinterpret_cast<VOID **>(&Callback)))) {
      return;
    }
    Callback->ResetCallback(ResetType);
  }
}

EFI_STATUS EFIAPI PchResetCallback(PchResetType) {
  WdtAllowKnownReset();
  return EFI_SUCCESS;
}

VOID PchShutdownS5() {
  PchCallResetCallbacks(PchResetType::Shutdown);
  UINT16 AcpiBase = AcpiBaseOrZero();
  if (AcpiBase == 0) {
    return;
  }
  IoWrite32(AcpiBase + AcpiIo::GpeEnable, 0);
  IoWrite16(AcpiBase + AcpiIo::Pm1Status, static_cast<UINT16>(AcpiIo::PowerButtonStatus.Mask()));
  UINT32 Control = IoRead32(AcpiBase + AcpiIo::Pm1Control);
  Control        = AcpiIo::SleepEnable.Set(AcpiIo::SleepType.Set(Control, static_cast<UINT32>(SleepType::S5)), 0);
  IoWrite32(AcpiBase + AcpiIo::Pm1Control, Control);
  IoWrite32(AcpiBase + AcpiIo::Pm1Control, Control | static_cast<UINT32>(AcpiIo::SleepEnable.Mask()));
}

VOID PchGlobalReset() {
  PchCallResetCallbacks(PchResetType::Global);
  PciExpressOr32(PchPmc.At(Pmc::ExtendedTestReset3), static_cast<UINT32>(Pmc::Cf9GlobalResetEnable.Mask()));
  // After the DRAM-init-done exchange the engine takes part in a global reset only when asked.
  VOID *Done = nullptr;
  if (!EFI_ERROR(PeiServicesLocatePpi(&gMeDramInitDonePpiGuid, 0, nullptr, &Done))) {
    MeSendGlobalResetRequest();
  }
  WriteResetControl(ColdResetValue);
}

VOID PchGlobalResetWithData() {
  PchGlobalResetData Data = GlobalResetData();
  PeiServicesResetSystem2(EfiResetPlatformSpecific, EFI_SUCCESS, sizeof Data, &Data);
  Silicon::DeadLoop();
}

EFI_STATUS EFIAPI PchReset(PchResetPpi *, PchResetType ResetType) {
  switch (ResetType) {
    case PchResetType::Cold:
      PchCallResetCallbacks(PchResetType::Cold);
      WriteResetControl(ColdResetValue);
      return EFI_SUCCESS;
    case PchResetType::Warm:
      PchCallResetCallbacks(PchResetType::Warm);
      WriteResetControl(WarmResetValue);
      return EFI_SUCCESS;
    case PchResetType::Shutdown:
      PchShutdownS5();
      return EFI_SUCCESS;
    case PchResetType::Global: {
      PchGlobalResetData Data = GlobalResetData();
      if (AsksForGlobalReset(sizeof Data, &Data)) {
        PchGlobalReset();
      }
      return EFI_SUCCESS;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
}

VOID EFIAPI ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS, UINTN DataSize, VOID *ResetData) {
  switch (ResetType) {
    case EfiResetCold:
      PchCallResetCallbacks(PchResetType::Cold);
      WriteResetControl(ColdResetValue);
      break;
    case EfiResetWarm:
      PchCallResetCallbacks(PchResetType::Warm);
      WriteResetControl(WarmResetValue);
      break;
    case EfiResetShutdown:
      PchShutdownS5();
      break;
    case EfiResetPlatformSpecific:
      if (AsksForGlobalReset(DataSize, ResetData)) {
        PchGlobalReset();
      }
      break;
    default:
      break;
  }
}

EFI_STATUS PchResetCf9(Cf9ResetType Type) {
  if (Type != Cf9ResetType::Warm && Type != Cf9ResetType::Cold && Type != Cf9ResetType::Global) {
    return EFI_INVALID_PARAMETER;
  }
  WdtPpi *Wdt = nullptr;
  PeiServicesLocatePpi(&gWdtPpiGuid, 0, nullptr, reinterpret_cast<VOID **>(&Wdt));
  PciExpressAnd32(PchPmc.At(Pmc::ExtendedTestReset3),
                  ~static_cast<UINT32>(Pmc::Cf9GlobalResetEnable.Mask() | Pmc::Cf9LockBit18.Mask()));
  UINT8 Value = static_cast<UINT8>(ResetControl::Request.Set(IoRead8(ResetControlPort), 0));
  switch (Type) {
    case Cf9ResetType::Warm:
      Value |= WarmResetValue;
      break;
    case Cf9ResetType::Cold:
      if (Wdt != nullptr) {
        Wdt->ReloadAndStart(2);
      }
      Value |= ColdResetValue;
      break;
    case Cf9ResetType::Global:
      PciExpressOr32(PchPmc.At(Pmc::ExtendedTestReset3), static_cast<UINT32>(Pmc::Cf9GlobalResetEnable.Mask()));
      Value |= ColdResetValue;
      break;
  }
  if (Wdt != nullptr) {
    Wdt->AllowKnownReset();
  }
  WriteResetControl(Value);
  return EFI_SUCCESS;
}

EFI_STATUS SiResetSystem(SiResetType Type) {
  switch (Type) {
    case SiResetType::Warm:
      PeiServicesResetSystem2(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
      return EFI_SUCCESS;
    case SiResetType::Cold:
      PeiServicesResetSystem2(EfiResetCold, EFI_SUCCESS, 0, nullptr);
      return EFI_SUCCESS;
    default:
      return EFI_UNSUPPORTED;
  }
}

EFI_STATUS InstallPchResetPpis() {
  auto *ResetDescriptor = static_cast<EFI_PEI_PPI_DESCRIPTOR *>(AllocatePool(sizeof(EFI_PEI_PPI_DESCRIPTOR)));
  auto *Reset           = static_cast<PchResetPpi *>(AllocatePool(sizeof(PchResetPpi)));
  if (ResetDescriptor == nullptr || Reset == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Reset->Reset      = PchReset;
  *ResetDescriptor  = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gPchResetPpiGuid, Reset};
  EFI_STATUS Status = PeiServicesInstallPpi(ResetDescriptor);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  auto *Reset2Descriptor = static_cast<EFI_PEI_PPI_DESCRIPTOR *>(AllocatePool(sizeof(EFI_PEI_PPI_DESCRIPTOR)));
  auto *Reset2           = static_cast<EFI_PEI_RESET2_PPI *>(AllocatePool(sizeof(EFI_PEI_RESET2_PPI)));
  if (Reset2Descriptor == nullptr || Reset2 == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Reset2->ResetSystem = ResetSystem;
  *Reset2Descriptor   = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiReset2PpiGuid,
                         Reset2};
  return PeiServicesInstallPpi(Reset2Descriptor);
}

// The PCH's pre-memory steps and the PPIs it installs.
#pragma once

#include <Ppi/PchReset.h>
#include <Ppi/SiPreMemPolicy.h>
#include <Ppi/Wdt.h>

#include "PchLib.h"

// --- Early set-up, before any policy --------------------------------------------------------------------------

/// Entry-time set-up: the private window's HOBs, watchdog start-up, the reset, watchdog and SPI PPIs.
EFI_STATUS PchInstallEarlyPpis();
VOID       PchPreMemEarlyInit();
VOID       PchEarlyDeviceInit(UINT32 PwrmBase);
VOID       PchEarlyRootPortInit(UINT32 PwrmBase);
VOID       PchSataPortsEarlyInit();
/// A resource descriptor and a memory-allocation HOB for an MMIO range.
VOID BuildMmioHobs(EFI_PHYSICAL_ADDRESS Base, UINT64 Length);

// --- On the policy --------------------------------------------------------------------------------------------

EFI_STATUS PchPreMemInitOnPolicy(ConfigBlockTable *Policy);
VOID       PchSetS5SleepTypeIfNotWake();
VOID       PchDebugInterfaceInit(ConfigBlockTable *Policy);
VOID       PchTraceHubInit();
VOID       PchHpetInit(ConfigBlockTable *Policy);
VOID       PchPort80DecodeInit(ConfigBlockTable *Policy);

// --- High-speed I/O -------------------------------------------------------------------------------------------

EFI_STATUS PchChipsetInitVersionCheck();
VOID       HsioApplyModPhyTable();
VOID       HsioApplyLaneTuning(ConfigBlockTable *Policy);
VOID       HsioProgramE9Table(ConfigBlockTable *Policy);

// --- Watchdog -------------------------------------------------------------------------------------------------

/// The I/O port of the watchdog control register; 0 when the ACPI base is not set.
UINT16            WdtGetRegister();
EFI_STATUS EFIAPI WdtReloadAndStart(UINT32 TimeoutSeconds);
UINT8 EFIAPI      WdtCheckStatus();
VOID EFIAPI       WdtDisable();
VOID EFIAPI       WdtAllowKnownReset();
UINT8 EFIAPI      WdtIsRequired();
UINT8 EFIAPI      WdtIsEnabled();
/// What the watchdog tells at power-on; ends in a watchdog reset after an unannounced one.
VOID WdtStartUp();

// --- Resets ---------------------------------------------------------------------------------------------------

/// The reset kinds of the CF9 reset register.
enum class Cf9ResetType : UINT32 { Warm = 1, Cold = 2, Global = 6 };
/// The reset kinds of SiResetSystem.
enum class SiResetType : UINT32 { Warm = 1, Cold = 3 };

EFI_STATUS EFIAPI PchReset(PchResetPpi *This, PchResetType ResetType);
VOID EFIAPI       ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData);
VOID              PchCallResetCallbacks(PchResetType ResetType);
VOID              PchShutdownS5();
VOID              PchGlobalReset();
[[noreturn]] VOID PchGlobalResetWithData();
EFI_STATUS        PchResetCf9(Cf9ResetType Type);
EFI_STATUS        SiResetSystem(SiResetType Type);
EFI_STATUS        InstallPchResetPpis();
EFI_STATUS EFIAPI PchResetCallback(PchResetType ResetType);

// --- SMBus and SPI --------------------------------------------------------------------------------------------

EFI_STATUS SmbusInstallPpi(ConfigBlockTable *Policy);
EFI_STATUS SpiInstallPpi();

// The system agent before memory: its base addresses, its hand-over HOBs, the integrated graphics device and the
// low-MMIO size that the memory map uses.
#pragma once

#include <Guid/GraphicsPreMemConfig.h>
#include <Guid/PegPreMemConfig.h>
#include <Guid/SaHobs.h>
#include <Guid/SaMiscPreMemConfig.h>
#include <SiliconAccess.h>

struct DmiPegPreMemConfig;
struct SaOverclockingPreMemConfig;

namespace Silicon::SystemAgent {

constexpr PciFunction HostBridge{0, 0};
constexpr PciFunction Igd{2, 0};

// Host-bridge configuration registers.
constexpr UINT32 EpBarRegister = 0x40, MchBarRegister = 0x48, GraphicsControl = 0x50, DeviceEnable = 0x54,
                 DmiBarRegister  = 0x68;
constexpr UINT32 DeviceEnableIgd = 1U << 4;

/// What the display scans found, for the graphics decision.
enum class DisplayFound : UINT8 { None = 0, PegPrimary = 1, BehindPchRootPort = 2 };

/// The reserved-range sizes for SaDataHob, from the security blocks (nullptr: 0).
UINT8 TxtRangeSizeMb(const struct CpuSecurityPreMemConfig *Security, const struct TxtPreMemConfig *Txt);
UINT8 SecurityRangeSizeMb(const struct CpuSecurityPreMemConfig *Security);

/// The low-MMIO size in MB for MMIO totalling Total bytes, with the policy's adjustment.
UINT16 MmioSizeMb(UINT64 Total, UINT16 Adjustment);

} // namespace Silicon::SystemAgent

/// The whole pre-memory system-agent set-up; EFI_NOT_FOUND when there is no policy.
EFI_STATUS SaPreMemInit();

VOID SaProgramBars(const SaMiscPreMemConfig &Misc);
/// Creates the three HOBs zeroed; without the system agent's block SaMiscHob keeps 0 where its value goes.
VOID       SaBuildHobs(const SaMiscPreMemConfig *Misc, SaMiscHob **MiscHob, SaDataHob **Data, SaConfigHob **Config);
EFI_STATUS UpdateSaDataHob(const PegPreMemConfig *Peg, const SaMiscPreMemConfig &Misc);
VOID       GraphicsPreMemInit(GraphicsPreMemConfig &Graphics, UINT8 DisplayFound, UINT64 *IgdMmio);
VOID       GraphicsDisableIgd(GraphicsPreMemConfig &Graphics);

/// The memory BAR sizes of a function, in bytes (bridges count 0).
VOID PciSumMmioBarSizes(UINT8 Bus, UINT8 Device, UINT8 Function, UINT64 *Total);

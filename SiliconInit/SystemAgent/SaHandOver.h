// The steps of the system-agent set-up that other parts of the module provide: the processor's identification and
// system-agent overclocking (the processor's code, Cpu/), the DMI link, the graphics ports and the display scans
// (Peg/).
#pragma once

#include <Cpp/Edk2Pei.h>

#include "../Cpu/CpuPreMem.h" // the processor's identification and system-agent overclocking

struct DmiPegPreMemConfig;
struct SaMiscPreMemConfig;

EFI_STATUS DmiLinkInit(DmiPegPreMemConfig *Block);
VOID       DmiRetrainIfNeeded();
VOID       DmiVcInit(DmiPegPreMemConfig *Block);
EFI_STATUS PegInit(SaMiscPreMemConfig *Misc, DmiPegPreMemConfig *DmiPeg);

VOID PchRpScanMmioAndRoms(UINT64 *MmioTotal, UINT8 *DisplayFound, UINT32 RomBase, UINT32 RomLimit, BOOLEAN TestRoms,
                          BOOLEAN *LegacyRom);
VOID CheckOffboardVga(UINT8 *DisplayFound, UINT8 PrimaryDisplay, UINT64 *MmioTotal, UINT32 RomBase, UINT32 RomLimit,
                      BOOLEAN TestRoms, BOOLEAN *LegacyRom);

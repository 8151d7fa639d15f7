// The steps of the system-agent set-up that other parts of the module provide: the processor's identification and
// system-agent overclocking, the DMI link, the graphics ports and the display scans. SaHandOver.cpp holds weak
// definitions that do no work (and say so in their results) until those parts are linked in with their own.
#pragma once

#include <Cpp/Edk2Pei.h>

struct DmiPegPreMemConfig;
struct SaMiscPreMemConfig;
struct SaOverclockingPreMemConfig;

UINT32  GetCpuFamilyModel();
UINT8   GetCpuSku();
BOOLEAN IsPegCapableSku(UINT32 FamilyModel);
VOID    SaOverclockingInit(SaOverclockingPreMemConfig *Block);

EFI_STATUS DmiLinkInit(DmiPegPreMemConfig *Block);
VOID       DmiRetrainIfNeeded();
VOID       DmiVcInit(DmiPegPreMemConfig *Block);
EFI_STATUS PegInit(SaMiscPreMemConfig *Misc, DmiPegPreMemConfig *DmiPeg);

VOID PchRpScanMmioAndRoms(UINT64 *MmioTotal, UINT8 *DisplayFound, UINT32 RomBase, UINT32 RomLimit, BOOLEAN TestRoms,
                          BOOLEAN *LegacyRom);
VOID CheckOffboardVga(UINT8 *DisplayFound, UINT8 PrimaryDisplay, UINT64 *MmioTotal, UINT32 RomBase, UINT32 RomLimit,
                      BOOLEAN TestRoms, BOOLEAN *LegacyRom);

// The system agent's pre-memory flow: base addresses, hand-over HOBs, the DMI and graphics-port steps, the display
// scans, the integrated graphics device, overclocking and the low-MMIO size.
#include <ConfigBlockLookup.h>
#include <Guid/CpuSecurityPreMemConfig.h>
#include <Guid/DmiPegPreMemConfig.h>
#include <Guid/TxtPreMemConfig.h>

#include "SaHandOver.h"
#include "SaPreMem.h"

extern "C" {
extern EFI_GUID gSaOverclockingPreMemConfigGuid;
}

namespace Silicon::SystemAgent {

UINT8 TxtRangeSizeMb(const CpuSecurityPreMemConfig *Security, const TxtPreMemConfig *Txt) {
  if (Security == nullptr || Txt == nullptr || !CpuSecurityPreMemConfig::TxtEnabled.Get(Security->Options)) {
    return 0;
  }
  return static_cast<UINT8>(Txt->TxtMemorySize >> 20);
}

UINT8 SecurityRangeSizeMb(const CpuSecurityPreMemConfig *Security) {
  if (Security == nullptr || !CpuSecurityPreMemConfig::SecurityRangeEnabled.Get(Security->Options) ||
      CpuSecurityPreMemConfig::SecurityRangeOff.Get(Security->Options)) {
    return 0;
  }
  const UINT32 Kb   = Security->SecurityRangeKb;
  UINT32       Size = Kb / 1024 + (Kb % 1024 < 512 ? 1 : 2);
  if (Size % 2 != 0) {
    Size++;
  }
  return static_cast<UINT8>(Size);
}

UINT16 MmioSizeMb(UINT64 Total, UINT16 Adjustment) {
  UINT16 Size = 1152;
  if (Total >= 0x40000000) {
    Size = 2176;
  } else if (Total >= 0x30000000) {
    Size = 1920;
  } else if (Total >= 0x20000000) {
    Size = 1664;
  } else if (Total >= 0x10000000) {
    Size = 1408;
  }
  Size = static_cast<UINT16>(Size + Adjustment);
  return (Size == 0 || Size > 3840) ? 1024 : Size;
}

namespace {

/// A GUID HOB of type T (its GUID header included), its data zeroed; nullptr when it could not be created.
template <class T>
T *CreateZeroedGuidHob(const EFI_GUID &Guid) {
  auto *Data = static_cast<UINT8 *>(BuildGuidHob(&Guid, sizeof(T) - sizeof(EFI_HOB_GUID_TYPE)));
  if (Data == nullptr) {
    return nullptr;
  }
  ZeroMem(Data, sizeof(T) - sizeof(EFI_HOB_GUID_TYPE));
  return reinterpret_cast<T *>(Data - sizeof(EFI_HOB_GUID_TYPE));
}

} // namespace

} // namespace Silicon::SystemAgent

using namespace Silicon;
using namespace Silicon::SystemAgent;

VOID SaProgramBars(const SaMiscPreMemConfig &Misc) {
  PciExpressWrite32(HostBridge.At(MchBarRegister), Misc.MchBar | 1);
  PciExpressWrite32(HostBridge.At(MchBarRegister + 4), 0);
  PciExpressWrite32(HostBridge.At(DmiBarRegister), Misc.DmiBar | 1);
  PciExpressWrite32(HostBridge.At(DmiBarRegister + 4), 0);
  PciExpressWrite32(HostBridge.At(EpBarRegister), Misc.EpBar | 1);
  PciExpressWrite32(HostBridge.At(EpBarRegister + 4), 0);
  MmioWrite32(Misc.MchBar + 0x5420, Misc.GdxcBar | 1);
  MmioWrite32(Misc.MchBar + 0x5424, 0);
  if ((AsmReadMsr64(0xCE) & BIT57) != 0) {
    MmioWrite32(Misc.MchBar + 0x5408, Misc.EdramBar | 1);
    MmioWrite32(Misc.MchBar + 0x540C, 0);
  }
}

VOID SaBuildHobs(const SaMiscPreMemConfig *Misc, SaMiscHob **MiscHob, SaDataHob **Data, SaConfigHob **Config) {
  *MiscHob = CreateZeroedGuidHob<SaMiscHob>(gSaMiscHobGuid);
  *Data    = CreateZeroedGuidHob<SaDataHob>(gSaDataHobGuid);
  *Config  = CreateZeroedGuidHob<SaConfigHob>(gSaConfigHobGuid);
  if (*MiscHob != nullptr && Misc != nullptr) {
    (*MiscHob)->IedSize = Misc->IedSize;
  }
  if (*Data != nullptr) {
    ConfigBlockTable *Policy      = LocateSiPreMemPolicy();
    auto             *Security    = FindConfigBlock<CpuSecurityPreMemConfig>(Policy, gCpuSecurityPreMemConfigGuid);
    auto             *Txt         = FindConfigBlock<TxtPreMemConfig>(Policy, gTxtPreMemConfigGuid);
    (*Data)->TxtRange.Type        = 1;
    (*Data)->TxtRange.SizeMb      = TxtRangeSizeMb(Security, Txt);
    (*Data)->SecurityRange.Type   = 2;
    (*Data)->SecurityRange.SizeMb = SecurityRangeSizeMb(Security);
  }
}

EFI_STATUS UpdateSaDataHob(const PegPreMemConfig *Peg, const SaMiscPreMemConfig &Misc) {
  auto *Hob = static_cast<SaDataHob *>(GetFirstGuidHob(&gSaDataHobGuid));
  if (Hob != nullptr) {
    Hob->Option  = Misc.SaDataOption;
    Hob->Word98  = Misc.SaDataWord98;
    Hob->Word100 = Misc.SaDataWord100;
    if (Peg != nullptr) {
      if (Peg->Ports[0].Mode != 0) {
        Hob->PegByte64 = Peg->Byte64;
        Hob->PegByte65 = Peg->Byte65;
      }
      for (UINTN Port = 0; Port < 3; Port++) {
        const PegPortPreMemConfig &From = Peg->Ports[Port];
        SaPegPortData             &To   = Hob->PegPorts[Port];
        To.Mode                         = From.Mode;
        if (From.Mode == 0) {
          continue;
        }
        To.Byte0                = From.Byte0;
        To.Byte1                = From.Byte1;
        To.Byte8                = From.Byte8;
        To.Byte9                = From.Byte9;
        Hob->PegPortBytes[Port] = Peg->PortBytes66[Port];
        if (From.Mode == 1) {
          To.Dword4  = From.Dword4;
          To.Dword12 = From.Dword12;
          To.Dword16 = From.Dword16;
        }
      }
    }
  }
  if (Misc.IgdSubsystemId != 0) {
    PciExpressOr16(Igd.At(0x2E), Misc.IgdSubsystemId);
  }
  return Hob != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS SaPreMemInit() {
  PostCode(0xA00);
  const UINT32      FamilyModel = GetCpuFamilyModel();
  const CpuSku      Sku         = GetCpuSku();
  ConfigBlockTable *Policy      = LocateSiPreMemPolicy();
  if (Policy == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto      *Misc      = FindConfigBlock<SaMiscPreMemConfig>(Policy, gSaMiscPreMemConfigGuid);
  auto      *Graphics  = FindConfigBlock<GraphicsPreMemConfig>(Policy, gGraphicsPreMemConfigGuid);
  auto      *DmiPeg    = FindConfigBlock<DmiPegPreMemConfig>(Policy, gDmiPegPreMemConfigGuid);
  auto      *Peg       = FindConfigBlock<PegPreMemConfig>(Policy, gPegPreMemConfigGuid);
  auto      *Overclock = FindConfigBlock<SaOverclockingPreMemConfig>(Policy, gSaOverclockingPreMemConfigGuid);
  const bool PegSku    = IsPegCapableSku(FamilyModel);

  // Without the system agent's own block there are no base addresses: every step that uses them is skipped, the
  // progress codes still show the flow.
  PostCode(0xA06);
  if (Misc != nullptr) {
    SaProgramBars(*Misc);
  }
  PostCode(0xA08);
  SaMiscHob   *MiscHob = nullptr;
  SaDataHob   *DataHob = nullptr;
  SaConfigHob *Config  = nullptr;
  SaBuildHobs(Misc, &MiscHob, &DataHob, &Config);
  PostCode(0xA0A);
  if (Misc != nullptr) {
    MmioWrite32(Misc->DmiBar + 0xD64, 0x02050100);
    MmioWrite32(Misc->DmiBar + 0xD68, 0x02050100);
  }
  if (PegSku) {
    PostCode(0xA10);
    if (DmiPeg != nullptr) {
      DmiLinkInit(DmiPeg);
    }
  }
  PostCode(0xA1F);
  DmiRetrainIfNeeded();
  PciExpressOr16(HostBridge.At(GraphicsControl), BIT1);

  PostCode(0xA20);
  if (Misc != nullptr) {
    UpdateSaDataHob(Peg, *Misc);
  }
  if (PegSku) {
    PostCode(0xA30);
    if (Misc != nullptr && DmiPeg != nullptr) {
      PegInit(Misc, DmiPeg);
    }
  } else if (Sku == CpuSku::Mobile || Sku == CpuSku::Ultra) {
    PostCode(0xA3F);
  }
  PostCode(0xA40);
  if (DmiPeg != nullptr) {
    DmiVcInit(DmiPeg);
  }

  // The totals start at 0 and are added in 64 bits, so that large hierarchies cannot wrap into a small hole.
  UINT64  RootPortMmio = 0, PegMmio = 0, IgdMmio = 0;
  UINT8   Found       = 0;
  BOOLEAN RootPortRom = FALSE, PegRom = FALSE;
  // Without the system agent's block the scans have no option-ROM window: their codes still show, they do not run.
  if (Misc == nullptr || !SaMiscPreMemConfig::SkipDisplayScan.Get(Misc->Options)) {
    const BOOLEAN TestRoms = Misc != nullptr && SaMiscPreMemConfig::TestOptionRoms.Get(Misc->Options) != 0;
    PostCode(0xA42);
    if (Misc != nullptr) {
      PchRpScanMmioAndRoms(&RootPortMmio, &Found, Misc->OptionRomWindowBase, Misc->OptionRomWindowLimit, TestRoms,
                           &RootPortRom);
    }
    PostCode(0xA44);
    const UINT8 Primary =
        Graphics != nullptr ? static_cast<UINT8>(GraphicsPreMemConfig::PrimaryDisplay.Get(Graphics->Options)) : 0;
    if (Misc != nullptr) {
      CheckOffboardVga(&Found, Primary, &PegMmio, Misc->OptionRomWindowBase, Misc->OptionRomWindowLimit, TestRoms,
                       &PegRom);
    }
    if ((RootPortRom || PegRom) && MiscHob != nullptr) {
      MiscHob->LegacyOnlyVideoRom = 1;
    }
  }

  PostCode(0xA50);
  if (Graphics != nullptr) {
    GraphicsPreMemInit(*Graphics, Found, &IgdMmio);
  }
  PostCode(0xA52);
  SaOverclockingInit(Overclock); // without the block only the engine's reset request is checked

  if (Misc != nullptr) {
    if (Misc->MmioSizeMb == 0) {
      Misc->MmioSizeMb = MmioSizeMb(RootPortMmio + PegMmio + IgdMmio, Misc->MmioSizeAdjustmentMb);
    }
    MmioOr32(Misc->MchBar + 0x6008, 0x800000F8);
    MmioOr32(Misc->MchBar + 0x701C, 0x400000);
  }
  PostCode(0xA7F);
  return EFI_SUCCESS;
}

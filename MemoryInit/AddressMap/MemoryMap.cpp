// The memory map: where the DRAM found by SPD processing goes in the physical address space. Below 4 GB, under
// the MMIO hole, lie from the top down the graphics data and translation-table stolen areas, TSEG, the
// DMA-protected range and the processor reserved range; the engine's stolen memory takes the very top of DRAM;
// the memory hidden by the hole is remapped above 4 GB. Sizes and bases are in MB.
#include "../Include/AddressMap.h"
#include "../Include/McAccess.h"
#include "../Include/MrcMath.h"
#include "../Include/Registers/HostBridge.h"

namespace {

constexpr INT64 FourGbMb = 4096;

/// The reserved-range registers in the block at the input's range-block base.
struct ReservedRangeBlock {
  static constexpr UINT32 ABaseLow = 0x10, ABaseHigh = 0x14, ALimit = 0x18;
  static constexpr UINT32 BBaseLow = 0x20, BControl = 0x24, BLimit = 0x28;
  static constexpr UINT32 BEnable = 4; // always set in BControl
};

UINT32 HostBridgeAddress(MrcHostRecord &Host, UINT32 PciExpressBase, UINT32 Register) {
  return PciExpressBase + Target(MrcServices(Host).Platform.GetPciExpressOffset)(HostBridge::Bus, HostBridge::Device,
                                                                                 HostBridge::Function, Register);
}

UINT32 HostBridgeRead32(MrcHostRecord &Host, UINT32 PciExpressBase, UINT32 Register) {
  return Target(MrcServices(Host).Platform.MmioRead32)(HostBridgeAddress(Host, PciExpressBase, Register));
}

VOID HostBridgeWrite32(MrcHostRecord &Host, UINT32 PciExpressBase, UINT32 Register, UINT32 Value) {
  Target(MrcServices(Host).Platform.MmioWrite32)(HostBridgeAddress(Host, PciExpressBase, Register), Value);
}

/// A 64-bit host-bridge register, as two dwords, low first.
VOID HostBridgeWrite64(MrcHostRecord &Host, UINT32 PciExpressBase, UINT32 Register, UINT64 Value) {
  HostBridgeWrite32(Host, PciExpressBase, Register, static_cast<UINT32>(Value));
  HostBridgeWrite32(Host, PciExpressBase, Register + 4, static_cast<UINT32>(Value >> 32));
}

UINT64 MbToBytes(UINT32 Mb) {
  return static_cast<UINT64>(Mb) << 20;
}

INT64 AlignDown(INT64 Value, INT64 Alignment) {
  return Value - Value % Alignment;
}

INT64 AlignUp(INT64 Value, INT64 Alignment) {
  return AlignDown(Value + Alignment - 1, Alignment);
}

/// The graphics control word: stolen-size codes and the policy's bit 2 over what the register holds.
UINT32 GraphicsControlWord(UINT32 Current, UINT32 GraphicsMb, UINT32 GttMb, BOOLEAN Bit2) {
  UINT32 GttCode = 0;
  if (GttMb != 0) {
    UINT32 Highest = MrcHighestSetBit(GttMb);
    GttCode        = Highest > 4 ? 3 : Highest - 1;
  }
  // Sizes from 4 to 60 MB in 4 MB steps have codes of their own above 239; the others count 32 MB units.
  UINT32 SizeCode = (GraphicsMb == 0 || GraphicsMb == 32 || GraphicsMb >= 64) ? GraphicsMb / 32 : GraphicsMb / 4 + 239;
  if (SizeCode > 255) {
    SizeCode = 255;
  }
  UINT32 Word = HbGraphicsControl::Bit2.Set(Current, Bit2 ? 1 : 0);
  Word        = HbGraphicsControl::GttSize.Set(Word, GttCode);
  return HbGraphicsControl::GraphicsSize.Set(Word, SizeCode);
}

/// The map as computed, before it is committed to the record.
struct MapLayout {
  INT64   Tom, Tolud, GraphicsBase, GttBase, TsegBase, RangeBase, UsableTop;
  INT64   RemapBase, RemapLimit, Touud;
  BOOLEAN Remap;
  INT64   ABase, ASize, BBase, BSize;
};

/// The processor reserved range and the alignment of TSEG. FALSE for a range size the hardware cannot hold or
/// when a base falls below 0.
BOOLEAN CarveTsegAndRange(MapLayout &Map, INT64 TsegMb, INT64 DmaProtectedMb, INT64 RangeMb) {
  const INT64 Placed = Map.TsegBase; // TSEG base as carved under the graphics areas
  INT64       Below  = Map.TsegBase - DmaProtectedMb;
  Map.RangeBase      = 0;
  if (RangeMb >= 2 && RangeMb < 32) {
    return FALSE;
  }
  if (RangeMb == 1) {
    INT64 Aligned = TsegMb != 0 ? AlignDown(Map.TsegBase, TsegMb) : Map.TsegBase;
    Map.RangeBase = Below - 1 + (Aligned - Map.TsegBase);
  } else if (RangeMb >= 32) {
    if (Below - RangeMb < 0) {
      return FALSE;
    }
    // The range is 128 MB aligned; what the rounding loses moves TSEG down with it.
    Map.RangeBase = AlignDown(Below - RangeMb, 128);
    Map.TsegBase -= (Below - RangeMb) - Map.RangeBase;
  }

  if (TsegMb != 0) {
    if (RangeMb >= 32 && Map.TsegBase % TsegMb != 0) {
      // Aligning up must not lift TSEG, and with it TOLUD, above where it was carved.
      while (AlignUp(Map.TsegBase, TsegMb) > Placed) {
        Map.RangeBase -= 128;
        Map.TsegBase -= 128;
        if (Map.RangeBase < 0) {
          return FALSE;
        }
      }
      Map.TsegBase = AlignUp(Map.TsegBase, TsegMb);
    } else {
      Map.TsegBase = AlignDown(Map.TsegBase, TsegMb);
    }
  }
  INT64 Moved = Map.TsegBase - Placed;
  Map.GttBase += Moved;
  Map.GraphicsBase += Moved;
  Map.Tolud += Moved;
  return Map.TsegBase >= 0 && Map.RangeBase >= 0 && Map.Tolud >= 0 && Map.GttBase >= 0;
}

} // namespace

VOID MrcGetChannelMemorySize(MrcHostRecord &Host) {
  UINT32 Total = 0;
  for (UINT32 Channel = 0; Channel < MrcChannelCount; Channel++) {
    MrcChannelOutput &Output = Host.Output.Channels[Channel];
    if (Output.State != MrcRecordState::Present) {
      continue;
    }
    UINT32 Size = 0;
    for (UINT32 Slot = 0; Slot < MrcDimmsPerChannel; Slot++) {
      if (Output.Dimms[Slot].State == MrcRecordState::Present) {
        Size += Output.Dimms[Slot].SizeMb;
      }
    }
    if (Host.Output.ThreeQuarterDensity != 0) {
      Size = Size * 3 >> 2;
    }
    UINT32 Limit = Host.Output.CapacityLimitMb;
    if (Size > Limit) {
      Size = Limit;
    }
    Output.SizeMb = Size;
    Total += Size;
  }
  Host.Output.TotalMemoryMb = Total;
}

MrcStatus MrcCalculateMemoryMap(MrcHostRecord &Host) {
  const MrcInputRegion &In        = Host.Input;
  MrcOutputRegion      &Out       = Host.Output;
  const UINT32          Flags     = In.Policy.Flags;
  const BOOLEAN         SplitMode = MemoryConfigFlags::SplitMode.IsSet(Flags);

  MrcGetChannelMemorySize(Host);
  const INT64 Total = Out.TotalMemoryMb;
  MapLayout   Map{};
  Map.Tom = Total - In.MeMemoryMb;

  INT64 Mmio = In.LowMmioMb;
  if (SplitMode && Total <= FourGbMb && Mmio < FourGbMb - Total / 2) {
    Mmio = FourGbMb - Total / 2;
  }
  Map.Tolud        = Map.Tom < FourGbMb - Mmio ? Map.Tom : FourGbMb - Mmio;
  Map.GraphicsBase = Map.Tolud - Out.GraphicsStolenMb;
  Map.GttBase      = Map.GraphicsBase - Out.GttSizeMb;
  Map.TsegBase     = Map.GttBase - In.TsegMb;
  if (Map.Tom < 0 || Map.Tolud < 0 || Map.GttBase < 0 || Map.TsegBase < 0) {
    return MrcStatus::Failure;
  }

  const INT64 DmaProtected = In.SaDataRangesMb;
  const INT64 RangeSize    = In.SecurityRangeMb;
  if (!CarveTsegAndRange(Map, In.TsegMb, DmaProtected, RangeSize)) {
    return MrcStatus::Failure;
  }
  Map.UsableTop = RangeSize == 0 ? Map.TsegBase - DmaProtected : Map.RangeBase;

  Map.Remap = MemoryConfigFlags::RemapAllowed.IsSet(Flags) && Map.Tom > Map.Tolud;
  if (Map.Remap) {
    Map.RemapBase  = Map.Tom > FourGbMb ? Map.Tom : FourGbMb;
    Map.Touud      = Map.RemapBase + ((Map.Tom < FourGbMb ? Map.Tom : FourGbMb) - Map.Tolud);
    Map.RemapLimit = Map.Touud - 1;
  } else {
    Map.Touud = Map.Tom;
  }

  if (Out.ReservedRangesEnabled != 0) {
    INT64 Start = !SplitMode ? Map.UsableTop : (Total <= FourGbMb ? Map.Touud : Map.Tom);
    Map.ASize   = Out.ReservedRangeASize8Mb * 8;
    Map.ABase   = AlignDown(Start - Map.ASize, 64);
    Map.BSize   = Out.ReservedRangeBSize8Mb * 8;
    Map.BBase   = Map.ABase - Map.BSize - 64;
    if (Start - Map.ASize < 0 || Map.BBase < 0) {
      return MrcStatus::Failure;
    }
    if (!SplitMode) {
      Map.UsableTop = Map.BBase;
    }
  }
  if (Map.UsableTop < 0) {
    return MrcStatus::Failure;
  }

  Out.Tom                 = static_cast<UINT32>(Map.Tom);
  Out.Tolud               = static_cast<UINT32>(Map.Tolud);
  Out.GraphicsStolenBase  = static_cast<UINT32>(Map.GraphicsBase);
  Out.GttBase             = static_cast<UINT32>(Map.GttBase);
  Out.GraphicsControl     = GraphicsControlWord(HostBridgeRead32(Host, In.PciExpressBase, HbGraphicsControl::Offset),
                                                Out.GraphicsStolenMb, Out.GttSizeMb, In.GgcBit2 == 1);
  Out.TsegBase            = static_cast<UINT32>(Map.TsegBase);
  Out.DmaProtectedSize    = static_cast<UINT32>(DmaProtected);
  Out.SecurityRangeBase   = static_cast<UINT32>(Map.RangeBase);
  Out.RemapEnabled        = Map.Remap ? 1 : 0;
  Out.RemapBase           = static_cast<UINT32>(Map.RemapBase);
  Out.RemapLimit          = static_cast<UINT32>(Map.RemapLimit);
  Out.Touud               = static_cast<UINT32>(Map.Touud);
  Out.ReservedRangeABase  = static_cast<UINT32>(Map.ABase);
  Out.ReservedRangeASize  = static_cast<UINT32>(Map.ASize);
  Out.ReservedRangeBBase  = static_cast<UINT32>(Map.BBase);
  Out.ReservedRangeBSize  = static_cast<UINT32>(Map.BSize);
  Out.TopOfUsableLowBytes = static_cast<UINT32>(static_cast<UINT64>(Map.UsableTop) << 20);
  Out.MeBase              = static_cast<UINT32>(Map.Tom);
  Out.MeSize              = In.MeMemoryMb;

  MrcProgramMemoryMap(Host, In.PciExpressBase, In.RangeBlockBase, Out);
  return MrcStatus::Success;
}

VOID MrcProgramMemoryMap(MrcHostRecord &Host, UINT32 PciExpressBase, UINT32 RangeBlockBase,
                         const MrcOutputRegion &Map) {
  HostBridgeWrite64(Host, PciExpressBase, HbTom::Offset, MbToBytes(Map.TotalMemoryMb));
  HostBridgeWrite32(Host, PciExpressBase, HbTolud::Offset, Map.Tolud << 20);
  HostBridgeWrite64(Host, PciExpressBase, HbTouud::Offset, MbToBytes(Map.Touud));
  if (Map.RemapEnabled != 0) {
    HostBridgeWrite64(Host, PciExpressBase, HbRemapBase::Offset, MbToBytes(Map.RemapBase));
    HostBridgeWrite64(Host, PciExpressBase, HbRemapLimit::Offset, MbToBytes(Map.RemapLimit));
  }
  HostBridgeWrite32(Host, PciExpressBase, HbTsegBase::Offset, Map.TsegBase << 20);
  if (Map.DmaProtectedSize != 0) {
    UINT32 Dpr = HostBridgeRead32(Host, PciExpressBase, HbDmaProtected::Offset);
    Dpr        = HbDmaProtected::SizeMb.Set(Dpr, Map.DmaProtectedSize);
    Dpr        = HbDmaProtected::Enable.Set(Dpr, 1);
    HostBridgeWrite32(Host, PciExpressBase, HbDmaProtected::Offset, Dpr);
  }
  HostBridgeWrite32(Host, PciExpressBase, HbGraphicsStolenBase::Offset, Map.GraphicsStolenBase << 20);
  HostBridgeWrite32(Host, PciExpressBase, HbGttStolenBase::Offset, Map.GttBase << 20);
  if (Map.MeSize != 0) {
    UINT64 Mask = (static_cast<UINT64>((0U - Map.MeSize) & 0x7FFFF) << 20) | HbMeMask::Enable.Of(1);
    HostBridgeWrite64(Host, PciExpressBase, HbMeMask::Offset, Mask);
    HostBridgeWrite64(Host, PciExpressBase, HbMeBase::Offset, MbToBytes(Map.MeBase));
  }
  HostBridgeWrite32(Host, PciExpressBase, HbGraphicsControl::Offset, Map.GraphicsControl);

  MrcMmioWrite32Fn *Write = Target(MrcServices(Host).Platform.MmioWrite32);
  if (Map.ReservedRangesEnabled == 0) {
    Write(RangeBlockBase + ReservedRangeBlock::BControl, ReservedRangeBlock::BEnable);
    return;
  }
  UINT32 ABase = Map.ReservedRangeABase, BBase = Map.ReservedRangeBBase;
  Write(RangeBlockBase + ReservedRangeBlock::ALimit, ((ABase + Map.ReservedRangeASize) & 0x7FFF8) << 13 | ABase >> 3);
  Write(RangeBlockBase + ReservedRangeBlock::ABaseLow, ABase << 14);
  Write(RangeBlockBase + ReservedRangeBlock::ABaseHigh, (ABase >> 18) & 1);
  Write(RangeBlockBase + ReservedRangeBlock::BLimit, ((BBase + Map.ReservedRangeBSize) & 0x7FFF8) << 13 | BBase >> 3);
  Write(RangeBlockBase + ReservedRangeBlock::BBaseLow, BBase << 14);
  Write(RangeBlockBase + ReservedRangeBlock::BControl, ReservedRangeBlock::BEnable | ((BBase >> 18) & 1));
}

UINT32 MrcIsAddressInUsableMemory(const MrcHostRecord &Host, UINT64 Address) {
  UINT64 Mb = Address >> 20;
  if (Mb >= (1ULL << 32)) {
    return 1;
  }
  if ((Mb >= Host.Output.Tolud && Mb < static_cast<UINT64>(FourGbMb)) || Mb >= Host.Output.Touud) {
    return 1;
  }
  return 0;
}

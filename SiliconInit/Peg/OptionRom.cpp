// Option ROMs of display devices: the temporary ROM window on the bridges of a device's path, and the walk over
// the images of a ROM, which the card supplies and which therefore is read only inside its bounds.
#include "../Cpu/CpuPreMem.h"
#include "../Pch/PchLib.h"
#include "PciScan.h"

namespace Silicon::Scan {

namespace {

// Finds out whether a display device's option ROM holds a legacy image and no usable UEFI one. The
// search picks the port whose bus range contains the target, descends bridge by bridge while
// opening a memory window on each, maps the ROM at RomBase and walks its images. Each level closes
// its own window on the way back. The path is followed by bus numbers alone, so these must be
// assigned before the call and stay until it returns.
constexpr UINT32 Command = 0x04, BusNumbers = 0x18, MemoryWindow = 0x20, RomBar = 0x30;
constexpr UINT16 MemoryDecode = BIT1;
constexpr UINT16 ClassBridge  = 0x0604;

constexpr UINT16 RomSignature    = 0xAA55;
constexpr UINT32 PcirSignature   = SIGNATURE_32('P', 'C', 'I', 'R');
constexpr UINT32 ImageHeaderSize = 0x1A, PcirSize = 24, ImageUnit = 512;
constexpr UINT8  CodeTypeLegacy = 0, CodeTypeUefi = 3;
constexpr UINT16 MachineX64 = 0x8664, MachineEbc = 0x0EBC;

/// The ROM as MMIO of a known size; reads past the end read as 0xFF... and are never made.
struct RomView {
  UINTN  Base;
  UINT32 Size;

  // Subtracts instead of adding, because Offset + Count could wrap: 0xFFFFFFF0 + 0x20 would come
  // out as 0x10 and pass.
  bool   Holds(UINT32 Offset, UINT32 Count) const { return Offset <= Size && Count <= Size - Offset; }
  UINT8  Read8(UINT32 Offset) const { return MmioRead8(Base + Offset); }
  UINT16 Read16(UINT32 Offset) const { return static_cast<UINT16>(Read8(Offset) | Read8(Offset + 1) << 8); }
  UINT32 Read32(UINT32 Offset) const { return Read16(Offset) | static_cast<UINT32>(Read16(Offset + 2)) << 16; }
};

struct BusRange {
  UINT8 Secondary;
  UINT8 Subordinate;
  // A secondary bus of 0 marks a bridge that has no bus numbers yet.
  bool  Holds(UINT8 Bus) const { return Secondary != 0 && Bus >= Secondary && Bus <= Subordinate; }
};

BusRange RangeOf(const PciAddress &Bridge) {
  const UINT32 Numbers = PciExpressRead32(Bridge.At(BusNumbers));
  return {static_cast<UINT8>(Numbers >> 8), static_cast<UINT8>(Numbers >> 16)};
}

BOOLEAN RomOfTarget(UINT32 RomBase, UINT32 RomLimit, const PciAddress &Target) {
  // Standard BAR sizing with the enable bit left at 0, so the ROM is not decoded meanwhile. An
  // answer of 0xFFFE0000 means 0x20000 bytes, or 128 KiB.
  PciExpressWrite32(Target.At(RomBar), 0xFFFFFFFE);
  const UINT32 Sized = PciExpressRead32(Target.At(RomBar)) & ~0x7FFU;
  if (Sized == 0 || Sized == 0xFFFFF800) {
    PciExpressWrite32(Target.At(RomBar), 0);
    return FALSE;
  }
  // The card's ROM may be larger than the window: only the window is read.
  const UINT32 Window = ((RomLimit | 0xFFFFF) - RomBase) + 1;
  const UINT32 Size   = (0U - Sized) < Window ? (0U - Sized) : Window;
  PciExpressWrite32(Target.At(RomBar), RomBase | 1);
  PciExpressOr16(Target.At(Command), MemoryDecode);
  const BOOLEAN Legacy = IsLegacyOnlyOptionRom(Size, RomBase);
  // Decoding stops before the BAR is cleared; otherwise the ROM would answer at address 0 for a
  // moment.
  PciExpressAnd16(Target.At(Command), static_cast<UINT16>(~MemoryDecode));
  PciExpressWrite32(Target.At(RomBar), 0);
  return Legacy;
}

// Found tells whether the target was reached, and the result means something only when it is 1. It
// stays as the caller set it if no bridge leads on to the target's bus.
BOOLEAN PciFindLegacyRomBelowBridge(const PciAddress &Bridge, UINT32 RomBase, UINT32 RomLimit, const PciAddress &Target,
                                    UINT8 *Found) {
  // The limit goes in the high half and the base in the low half, in 1 MiB steps: 0xD0000000 to
  // 0xD00FFFFF becomes 0xD00FD000.
  PciExpressWrite32(Bridge.At(MemoryWindow), (RomLimit & 0xFFFF0000) | (RomBase >> 16));
  PciExpressOr16(Bridge.At(Command), MemoryDecode);
  BOOLEAN        Result = FALSE;
  const BusRange Range  = RangeOf(Bridge);
  if (Range.Secondary == Target.Bus) {
    *Found = Target.Present() ? 1 : 0;
    if (*Found != 0) {
      Result = RomOfTarget(RomBase, RomLimit, Target);
    }
  } else {
    for (UINT8 Device = 0; Device < 32; Device++) {
      const PciAddress Next{Range.Secondary, Device, 0};
      if (!Next.Present() || Next.ClassWord() != ClassBridge) {
        continue;
      }
      const BusRange Below = RangeOf(Next);
      // Requiring a higher secondary bus at each step bounds the recursion even if bridges hold
      // inconsistent numbers.
      if (Below.Secondary > Range.Secondary && Below.Holds(Target.Bus)) {
        Result = PciFindLegacyRomBelowBridge(Next, RomBase, RomLimit, Target, Found);
        break;
      }
    }
  }
  // Decode goes off first, since a window register of 0 still describes the first megabyte.
  PciExpressAnd16(Bridge.At(Command), static_cast<UINT16>(~MemoryDecode));
  PciExpressWrite32(Bridge.At(MemoryWindow), 0);
  return Result;
}

} // namespace

BOOLEAN IsLegacyOnlyOptionRom(UINT32 RomSize, UINTN RomImage) {
  const RomView Rom{RomImage, RomSize};
  bool          Legacy = false, Uefi = false;
  UINT32        Offset = 0;
  for (bool First = true; Rom.Holds(Offset, ImageHeaderSize); First = false) {
    if (Rom.Read16(Offset) != RomSignature) {
      if (First) {
        return FALSE;
      }
      // After the first image, padding is tolerated: the search moves on in 512-byte steps until a
      // signature or the end.
      Offset += ImageUnit;
      continue;
    }
    const UINT32 Pcir = Rom.Read16(Offset + 0x18);
    // The bounds check stands before the signature read, so a bad pointer ends the walk without an
    // access outside the ROM.
    if (Pcir == 0 || Pcir % 4 != 0 || !Rom.Holds(Offset + Pcir, PcirSize) ||
        Rom.Read32(Offset + Pcir) != PcirSignature) {
      break;
    }
    const UINT32 Length    = Rom.Read16(Offset + Pcir + 0x10) * ImageUnit;
    const UINT8  CodeType  = Rom.Read8(Offset + Pcir + 0x14);
    const bool   LastImage = (Rom.Read8(Offset + Pcir + 0x15) & BIT7) != 0;
    const UINT16 Machine   = Rom.Read16(Offset + 0x0A);
    // An image that claims more than what remains is not counted; the verdict then rests on the
    // images before it.
    if (Length > RomSize - Offset) {
      break;
    }
    Offset += Length;
    Legacy = Legacy || CodeType == CodeTypeLegacy;
    // A UEFI image for another machine type does not count, so a ROM with that and a legacy image
    // is still legacy-only.
    Uefi   = Uefi || (CodeType == CodeTypeUefi && (Machine == MachineX64 || Machine == MachineEbc));
    // An image of length 0 would be read again for ever.
    if (LastImage || Length == 0 || Offset >= RomSize) {
      break;
    }
  }
  return Legacy && !Uefi;
}

// FALSE covers both a target that was not found and a ROM that is not legacy-only; the caller
// cannot tell them apart.
BOOLEAN PciFindLegacyOptionRom(UINT32 RomBase, UINT32 RomLimit, const PciAddress &Target) {
  UINT8 Found = 0;
  if (IsPegCapableSku(GetCpuFamilyModel())) {
    for (UINT8 Function = 0; Function < 3; Function++) {
      const PciAddress Port{0, 1, Function};
      if (Port.Present() && RangeOf(Port).Holds(Target.Bus)) {
        const BOOLEAN Result = PciFindLegacyRomBelowBridge(Port, RomBase, RomLimit, Target, &Found);
        if (Found != 0) {
          return Result;
        }
      }
    }
  }
  for (UINT32 RootPort = 0; RootPort < GetPchMaxPciePortNum(); RootPort++) {
    UINT8 Device = 0, Function = 0;
    if (EFI_ERROR(GetPchPcieRpDevFun(RootPort, &Device, &Function))) {
      continue;
    }
    const PciAddress Port{0, Device, Function};
    if (Port.Present() && RangeOf(Port).Holds(Target.Bus)) {
      const BOOLEAN Result = PciFindLegacyRomBelowBridge(Port, RomBase, RomLimit, Target, &Found);
      if (Found != 0) {
        return Result;
      }
    }
  }
  return FALSE;
}

} // namespace Silicon::Scan

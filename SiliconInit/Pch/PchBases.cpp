// The ACPI and PWRM bases, the LPC generic I/O ranges, the HPET base and the last sleep state.
#include "PchLib.h"

namespace {

bool DmiDecodeLocked() {
  return DmiPcr::Locked.IsSet(PcrRead32(PchPid::Dmi, DmiPcr::LpcDecodeLock));
}

/// The I/O ranges that the LPC bridge may forward through a generic range.
struct IoWindow {
  UINT16 Start;
  UINT16 Length;
};
constexpr IoWindow LpcGenericWindows[] = {{0x00, 0x20}, {0x44, 0x08}, {0x54, 0x0C},
                                          {0x68, 0x08}, {0x80, 0x10}, {0xC0, 0x40}};

UINT32 GenIoRangeValue(UINT32 Start, UINT32 Length) {
  return (((Length - 1) & 0xFC) << 16) | Start | 1;
}

VOID ProgramGenIoRange(UINT32 Index, UINT32 Value) {
  PciExpressWrite32(PchLpc.At(LpcGenericIoRange::Offset + 4 * Index), Value);
  PcrWrite32(PchPid::Dmi, DmiPcr::GenericIoRange + 4 * Index, Value);
}

} // namespace

EFI_STATUS PchAcpiBaseSet(UINT16 Address) {
  if (Address == 0 || (Address & 0xFF) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (DmiDecodeLocked() || !PchPmc.Present()) {
    return EFI_UNSUPPORTED;
  }
  PciExpressAnd8(PchPmc.At(Pmc::AcpiControl), static_cast<UINT8>(~Pmc::AcpiEnable.Mask()));
  PciExpressAndThenOr32(PchPmc.At(Pmc::AcpiBase), 0x3, Address);
  PciExpressOr8(PchPmc.At(Pmc::AcpiControl), static_cast<UINT8>(Pmc::AcpiEnable.Mask()));
  PcrWrite32(PchPid::Dmi, DmiPcr::AcpiRange, Address | 0xFC0001U);
  PcrWrite32(PchPid::Dmi, DmiPcr::AcpiRangeControl, GetPchSeries() == PchSeries::Lp ? 0x23A0 : 0x23A8);
  return EFI_SUCCESS;
}

EFI_STATUS PchAcpiBaseGet(UINT16 *Address) {
  if (Address == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!PchPmc.Present()) {
    return EFI_UNSUPPORTED;
  }
  *Address = static_cast<UINT16>(PciExpressRead16(PchPmc.At(Pmc::AcpiBase)) & ~3U);
  return EFI_SUCCESS;
}

EFI_STATUS PchPwrmBaseSet() {
  if (DmiDecodeLocked() || !PchPmc.Present()) {
    return EFI_UNSUPPORTED;
  }
  PciExpressAnd16(PchPmc.At(Pmc::AcpiControl), static_cast<UINT16>(~Pmc::PwrmEnable.Mask()));
  PciExpressAndThenOr32(PchPmc.At(Pmc::PwrmBase), 0xFFFF, PchPwrmBaseAddress);
  PciExpressOr16(PchPmc.At(Pmc::AcpiControl), static_cast<UINT16>(Pmc::PwrmEnable.Mask()));
  PcrWrite32(PchPid::Dmi, DmiPcr::PwrmRange, 0xFE00FE00);
  PcrWrite32(PchPid::Dmi, DmiPcr::PwrmRangeControl, GetPchSeries() == PchSeries::Lp ? 0x800023A0 : 0x800023A8);
  return EFI_SUCCESS;
}

EFI_STATUS PchPwrmBaseGet(UINT32 *Address) {
  if (Address == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!PchPmc.Present()) {
    return EFI_UNSUPPORTED;
  }
  *Address = PciExpressRead32(PchPmc.At(Pmc::PwrmBase)) & 0xFFFF0000;
  return EFI_SUCCESS;
}

EFI_STATUS PchLpcGenIoRangeGet(PchLpcGenIoRange (*List)[LpcGenericIoRange::Count]) {
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Index = 0; Index < LpcGenericIoRange::Count; Index++) {
    UINT32 Register = PciExpressRead32(PchLpc.At(LpcGenericIoRange::Offset + 4 * Index));
    UINT32 Length   = ((Register >> 16) & 0xFC) + 4;
    (*List)[Index].Raw =
        static_cast<UINT32>(PchLpcGenIoRange::Base.Of(Register & 0xFFFC) | PchLpcGenIoRange::Length.Of(Length) |
                            PchLpcGenIoRange::Enabled.Of(Register & 1));
  }
  return EFI_SUCCESS;
}

EFI_STATUS PchLpcGenIoRangeSet(UINT16 Address, UINT32 Length) {
  UINT32 End     = static_cast<UINT32>(Address) + Length;
  bool   Decoded = false;
  for (const IoWindow &Window : LpcGenericWindows) {
    if (Window.Start <= Address && static_cast<UINT32>(Window.Start) + Window.Length >= End) {
      Decoded = true;
    }
  }
  if (!Decoded || Length == 0) {
    return EFI_INVALID_PARAMETER;
  }

  PchLpcGenIoRange Ranges[LpcGenericIoRange::Count];
  PchLpcGenIoRangeGet(&Ranges);
  UINT32 Index = LpcGenericIoRange::Count;
  UINT32 Start = Address;
  UINT32 Stop  = End;
  for (UINT32 Entry = 0; Entry < LpcGenericIoRange::Count; Entry++) {
    UINT32 Base = Ranges[Entry].BaseAddress();
    UINT32 Size = Ranges[Entry].Size();
    if (Base == 0) {
      continue;
    }
    bool Overlaps = (Base <= Address && Base + Size > Address) || (Base < End && Base + Size >= End);
    if (!Overlaps) {
      continue;
    }
    // A range that already covers the request leaves nothing to do, but only while it is switched on.
    if (Ranges[Entry].IsEnabled() && Base <= Address && Base + Size >= End) {
      return EFI_SUCCESS;
    }
    Index = Entry;
    Start = MIN(Base, Start);
    Stop  = MAX(Base + Size, Stop);
    break;
  }
  if (Index == LpcGenericIoRange::Count) {
    for (UINT32 Entry = 0; Entry < LpcGenericIoRange::Count; Entry++) {
      if (Ranges[Entry].BaseAddress() == 0) {
        Index = Entry;
        break;
      }
    }
    if (Index == LpcGenericIoRange::Count) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  if (DmiDecodeLocked()) {
    return EFI_UNSUPPORTED;
  }
  ProgramGenIoRange(Index, GenIoRangeValue(Start, Stop - Start));
  return EFI_SUCCESS;
}

VOID PchLpcGenIoRangeClear(UINT32 Index) {
  ProgramGenIoRange(Index, 0);
}

UINT32 PchHpetBaseGet() {
  return 0xFED00000 + 0x1000 * P2sb::HpetAddressSelect.Get(PchReadHpetConfig());
}

BOOLEAN GetPchSleepType() {
  UINT16 AcpiBase = 0;
  if (EFI_ERROR(PchAcpiBaseGet(&AcpiBase)) || AcpiBase == 0) {
    return FALSE;
  }
  if (!AcpiIo::WakeStatus.IsSet(IoRead16(AcpiBase + AcpiIo::Pm1Status))) {
    return FALSE;
  }
  UINT32 Sleep = AcpiIo::SleepType.Get(IoRead16(AcpiBase + AcpiIo::Pm1Control));
  return Sleep == static_cast<UINT32>(SleepType::S3) || Sleep == static_cast<UINT32>(SleepType::S4);
}

// GPIO pads: validity, ownership and the output state, through the communities' private registers.
#include "PchLib.h"

namespace {

constexpr GpioGroupInfo LpGroups[] = {
    {PchPid{0xAF}, 0x20, 0x400, 24}, {PchPid{0xAF}, 0x30, 0x4C0, 24}, {PchPid{0xAE}, 0x20, 0x400, 24},
    {PchPid{0xAE}, 0x30, 0x4C0, 24}, {PchPid{0xAE}, 0x40, 0x580, 24}, {PchPid{0xAC}, 0x20, 0x400, 24},
    {PchPid{0xAC}, 0x30, 0x4C0, 8},  {PchPid{0xAD}, 0x20, 0x400, 12},
};
constexpr GpioGroupInfo HGroups[] = {
    {PchPid{0xAF}, 0x20, 0x400, 24}, {PchPid{0xAF}, 0x2C, 0x4C0, 24}, {PchPid{0xAE}, 0x20, 0x400, 24},
    {PchPid{0xAE}, 0x2C, 0x4C0, 24}, {PchPid{0xAE}, 0x38, 0x580, 13}, {PchPid{0xAE}, 0x40, 0x5E8, 24},
    {PchPid{0xAE}, 0x4C, 0x6A8, 24}, {PchPid{0xAE}, 0x58, 0x768, 24}, {PchPid{0xAC}, 0x20, 0x400, 11},
    {PchPid{0xAD}, 0x20, 0x400, 12},
};

struct PadParts {
  static constexpr Field ChipsetId{31, 24}, GroupIndex{23, 16}, PadNumber{15, 0};
};

constexpr UINT8 ChipsetIdH  = 1;
constexpr UINT8 ChipsetIdLp = 2;

UINT8 CurrentChipsetId() {
  return GetPchSeries() == PchSeries::Lp ? ChipsetIdLp : ChipsetIdH;
}

const GpioGroupInfo &GroupOf(GpioPad Pad) {
  UINT32 Count = 0;
  return GpioGetGroupTable(&Count)[PadParts::GroupIndex.Get(Pad)];
}

/// The two-bit ownership field of a pad.
constexpr Field OwnershipField(UINT32 Pad) {
  return Field{static_cast<UINT8>(4 * (Pad % 8) + 1), static_cast<UINT8>(4 * (Pad % 8))};
}

constexpr Field GpioTxState{0};

VOID GpioWriteTxState(GpioPad Pad, UINT32 Value) {
  const GpioGroupInfo &Group    = GroupOf(Pad);
  UINT32               Register = Group.PadConfig + 8 * PadParts::PadNumber.Get(Pad);
  PchPcrAndThenOr32(Group.Community, Register, static_cast<UINT32>(~GpioTxState.Mask()),
                    static_cast<UINT32>(GpioTxState.Of(Value)));
}

} // namespace

const GpioGroupInfo *GpioGetGroupTable(UINT32 *Count) {
  if (GetPchSeries() == PchSeries::Lp) {
    *Count = Qz::CountOf(LpGroups);
    return LpGroups;
  }
  *Count = Qz::CountOf(HGroups);
  return HGroups;
}

UINT32 GpioGetLowestGroup() {
  return static_cast<UINT32>(CurrentChipsetId()) << 8;
}

UINT32 GpioGetHighestGroup() {
  UINT32 Count = 0;
  GpioGetGroupTable(&Count);
  return GpioGetLowestGroup() + Count - 1;
}

BOOLEAN GpioIsPadValid(GpioPad Pad) {
  if (PadParts::ChipsetId.Get(Pad) != CurrentChipsetId()) {
    return FALSE;
  }
  UINT32               Count  = 0;
  const GpioGroupInfo *Groups = GpioGetGroupTable(&Count);
  UINT32               Index  = PadParts::GroupIndex.Get(Pad);
  if (Index >= Count || Index < (GpioGetLowestGroup() & 0xFF) || Index > (GpioGetHighestGroup() & 0xFF)) {
    return FALSE;
  }
  return PadParts::PadNumber.Get(Pad) < Groups[Index].PadCount;
}

EFI_STATUS GpioGetPadOwnership(GpioPad Pad, UINT32 *Owner) {
  if (!GpioIsPadValid(Pad) || Owner == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const GpioGroupInfo &Group  = GroupOf(Pad);
  UINT32               Number = PadParts::PadNumber.Get(Pad);
  UINT32               Value  = PcrRead32(Group.Community, Group.PadOwnership + 4 * (Number / 8));
  *Owner                      = OwnershipField(Number).Get(Value);
  return EFI_SUCCESS;
}

BOOLEAN GpioIsPadHostOwned(GpioPad Pad) {
  UINT32 Owner = 0xFF;
  return !EFI_ERROR(GpioGetPadOwnership(Pad, &Owner)) && Owner == 0;
}

EFI_STATUS GpioSetOutputValue(GpioPad Pad, UINT32 Value) {
  if (Value > 1 || !GpioIsPadValid(Pad)) {
    return EFI_INVALID_PARAMETER;
  }
  if (!GpioIsPadHostOwned(Pad)) {
    return EFI_UNSUPPORTED;
  }
  GpioWriteTxState(Pad, Value);
  return EFI_SUCCESS;
}

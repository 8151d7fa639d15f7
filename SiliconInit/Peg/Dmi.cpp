// The DMI link before memory: its speed from both sides' capabilities and the policy, the Gen3 presets and
// equalisation, retraining, and the virtual channels VC0, VC1 and VCm with matching traffic-class maps on both
// sides.
#include <Guid/DmiPegPreMemConfig.h>

#include "../Cpu/CpuPreMem.h"
#include "../Pch/PchLib.h"
#include "../SystemAgent/SaHandOver.h"
#include "DmiRegs.h"
#include "Gen3Equalization.h"

using namespace Silicon;
using namespace Silicon::Dmi;
using Silicon::Peg::RegisterWindow;

namespace {

/// A wait for the link gives up after this many reads: the timers may sit behind the link that is training.
constexpr UINT32 MaxLinkReads = 1000000;
constexpr UINT8  DmiLanes     = 4;

enum class Method : UINT8 { Two = 2, Three = 3, Four = 4 };

/// DMIBAR, or 0 while it does not decode (without the system agent's block nobody programmed it).
UINTN DmiBarBase() {
  const UINT32 Bar = PciExpressRead32(PciFunction{0, 0}.At(0x68));
  return (Bar & 1) != 0 ? Bar & ~1U : 0;
}

UINT32 PchRead(UINT32 Offset) {
  return PcrRead32(PchPid::Dmi, Offset);
}

UINT16 PchRead16(UINT32 Offset) {
  UINT32 Value = 0xFFFF;
  PchPcrRead(PchPid::Dmi, Offset, 2, &Value);
  return static_cast<UINT16>(Value);
}

bool IsPchH() {
  return GetPchSeries() == PchSeries::H;
}

UINT8 MethodOf(const DmiPegPreMemConfig *Block) {
  return static_cast<UINT8>(DmiPegPreMemConfig::DmiEqualisationMethod.Get(Block->DmiOptions));
}

UINT8 Clamp(UINT8 Value, UINT8 Highest, UINT8 Replacement) {
  return Value > Highest ? Replacement : Value;
}

VOID DmiRetrainLink(UINTN Bar) {
  MmioOr16(Bar + Bar::LinkControl::Offset, static_cast<UINT16>(Bar::LinkControl::Retrain.Mask()));
  PollUntil(
      MaxLinkReads, [&] { return MmioRead16(Bar + Bar::LinkStatus::Offset); },
      [](UINT16 Status) { return !Bar::LinkStatus::Training.IsSet(Status); });
}

VOID DmiProgramLanePresets(DmiPegPreMemConfig *Block, UINTN Bar) {
  for (UINT8 Lane = 0; Lane < DmiLanes; Lane++) {
    Block->DmiDownstreamPreset[Lane] = Clamp(Block->DmiDownstreamPreset[Lane], 9, 4);
    Block->DmiUpstreamPreset[Lane]   = Clamp(Block->DmiUpstreamPreset[Lane], 9, 7);
    Block->DmiUpstreamHint[Lane]     = Clamp(Block->DmiUpstreamHint[Lane], 6, 2);
  }
  for (UINT8 Pair = 0; Pair < DmiLanes / 2; Pair++) {
    const UINT8            Even = 2 * Pair, Odd = 2 * Pair + 1;
    const Peg::LanePresets EvenLane{Block->DmiDownstreamPreset[Even], Block->DmiUpstreamPreset[Even],
                                    Block->DmiUpstreamHint[Even]};
    const Peg::LanePresets OddLane{Block->DmiDownstreamPreset[Odd], Block->DmiUpstreamPreset[Odd],
                                   Block->DmiUpstreamHint[Odd]};
    const UINTN            At = Bar + Bar::LaneEqControl + 4U * Pair;
    MmioWrite32(At, Peg::PackLanePair(MmioRead32(At), EvenLane, OddLane));
  }
}

VOID PchDmiPrepareGen2() {
  if (!IsPchH()) {
    return;
  }
  PchPcrAndThenOr32(PchPid::Dmi, Pch::SpeedControl, ~0U, BIT9);
  if (Pch::Speed.Get(PchRead(Pch::SupportedSpeed)) > 1) {
    PchPcrAndThenOr8(PchPid::Dmi, Pch::TargetSpeed, static_cast<UINT8>(~Pch::Speed.Mask()), 2);
  }
}

VOID PchDmiProgramGen3Settings(UINT8) {
  PchPcrAndThenOr32(PchPid::Dmi, Pch::Gen3Setting1, 0xF0FFFF0F, 0x07000700);
  PchPcrAndThenOr32(PchPid::Dmi, Pch::Gen3Setting2, 0xF0FFFF0F, 0x07000700);
  PchPcrAndThenOr32(PchPid::Dmi, Pch::Gen3Control, ~0U, BIT16);
}

VOID PchDmiPrepareGen3() {
  if (!IsPchH()) {
    return;
  }
  PchDmiProgramGen3Settings(3);
  PchPcrAndThenOr32(PchPid::Dmi, Pch::SpeedControl, ~0U, BIT9);
  if (Pch::Speed.Get(PchRead(Pch::SupportedSpeed)) == 3) {
    PchPcrAndThenOr8(PchPid::Dmi, Pch::TargetSpeed, static_cast<UINT8>(~Pch::Speed.Mask()), 3);
  }
}

VOID DmiGen3Equalize(UINTN Bar, const DmiPegPreMemConfig *Block, UINT8 Speed) {
  const UINT8 Chosen = MethodOf(Block);
  bool        Asked  = false;
  if (Chosen == static_cast<UINT8>(Method::Three) || Chosen == static_cast<UINT8>(Method::Two)) {
    MmioOr32(Bar + Bar::EqControls::Offset, static_cast<UINT32>(Bar::EqControls::Bit1.Mask()));
    Asked = true;
  }
  if (Speed < 3 || !Asked) {
    return;
  }
  const RegisterWindow Window   = RegisterWindow::Mmio(Bar);
  const bool           Reversed = Bar::LaneSelect::Reversal.IsSet(MmioRead32(Bar + Bar::LaneSelect::Offset));
  UINT8                Swing    = 0;
  for (UINT8 Lane = 0; Lane < DmiLanes; Lane++) {
    if (Lane == 0) {
      Swing = Peg::LaneEqReadFullSwing(Window, 0);
    }
    const UINT8 Preset = Block->DmiUpstreamPreset[Reversed ? DmiLanes - 1 - Lane : Lane];
    UINT8       Pre = 0, Cursor = 0, Post = 0;
    Peg::PcieGen3PresetToCoefficients(Preset, Swing, &Pre, &Cursor, &Post);
    Peg::LaneEqWriteCoefficients(Window, Lane, Pre, Cursor, Post);
  }
  MmioAnd32(Bar + Bar::EqControls::Offset, static_cast<UINT32>(~Bar::EqControls::Bit15.Mask()));
  MmioOr32(Bar + Bar::LinkControl3::Offset, static_cast<UINT32>(Bar::LinkControl3::PerformEqualisation.Mask()));
  MmioOr16(Bar + Bar::LinkControl::Offset, static_cast<UINT16>(Bar::LinkControl::Retrain.Mask()));
  bool Equalised = false;
  for (UINT32 Try = 0; Try < 100; Try++) {
    Equalised = Equalised || Bar::LinkStatus2::EqualisationComplete.IsSet(MmioRead16(Bar + Bar::LinkStatus2::Offset));
    if (Equalised && Bar::LinkState::State.Get(MmioRead32(Bar + Bar::LinkState::Offset)) == Bar::LinkState::Up) {
      return;
    }
    MicroSecondDelay(1000);
  }
}

VOID DmiSetEqControlBits(UINTN Bar, const DmiPegPreMemConfig *Block) {
  const UINT8 Chosen = MethodOf(Block);
  if (Chosen == static_cast<UINT8>(Method::Two) || Chosen == static_cast<UINT8>(Method::Four)) {
    MmioOr32(Bar + Bar::EqControls::Offset, static_cast<UINT32>(Bar::EqControls::Bit14.Mask()));
  }
  const bool Set = DmiPegPreMemConfig::DmiEqualisationChoice.Get(Block->DmiOptions) == 0;
  MmioWrite32(Bar + Bar::EqControls::Offset,
              Bar::EqControls::Bit15.Set(MmioRead32(Bar + Bar::EqControls::Offset), Set ? 1 : 0));
}

VOID DmiSetLinkSpeed(DmiPegPreMemConfig *Block, UINTN Bar) {
  UINT32 &Options = Block->DmiOptions;
  if (DmiPegPreMemConfig::DmiEqualisationChoice.Get(Options) == 0 && MethodOf(Block) <= 1) {
    Options = DmiPegPreMemConfig::DmiEqualisationMethod.Set(Options, static_cast<UINT8>(Method::Four));
  }
  if (MethodOf(Block) == static_cast<UINT8>(Method::Two)) {
    Options = DmiPegPreMemConfig::DmiEqualisationMethod.Set(Options, static_cast<UINT8>(Method::Three));
  }

  const UINT32 PchSpeed = Pch::Speed.Get(PchRead(Pch::SupportedSpeed));
  UINT8        Speed    = 3;
  if (PchSpeed == 1 || BIT22 & PciExpressRead32(PciFunction{0, 0}.At(0xE4))) {
    Speed = 1;
  } else if (PchSpeed <= 2 || (BIT15 & PciExpressRead32(PciFunction{0, 0}.At(0xE8))) != 0) {
    Speed = 2;
  }
  const UINT8 Limit = static_cast<UINT8>(DmiPegPreMemConfig::MaxLinkSpeed.Get(Options));
  if (Limit != 0 && Limit < Speed) {
    Speed = Limit;
  }

  MmioWrite32(Bar + Bar::LinkCapabilities, MmioRead32(Bar + Bar::LinkCapabilities));
  if (Speed == 3 && DmiPegPreMemConfig::DmiProgramPresets.IsSet(Options)) {
    DmiProgramLanePresets(Block, Bar);
  }
  if (Speed == 2) {
    PchDmiPrepareGen2();
  } else if (Speed == 3) {
    PchDmiPrepareGen3();
  }
  if (Speed > 1) {
    MmioAndThenOr16(Bar + Bar::LinkControl2::Offset, static_cast<UINT16>(~Bar::LinkControl2::TargetSpeed.Mask()),
                    Speed);
  }
  if (Speed == 3) {
    MmioOr32(Bar + Bar::EqControls::Offset, static_cast<UINT32>(Bar::EqControls::Bit15.Mask()));
  }

  DmiRetrainLink(Bar);
  if (Bar::LinkStatus::Speed.Get(MmioRead16(Bar + Bar::LinkStatus::Offset)) < Speed ||
      Pch::Speed.Get(PchRead16(Pch::CurrentSpeed)) < Speed) {
    DmiRetrainLink(Bar);
  }
  if (Speed == 3) {
    DmiGen3Equalize(Bar, Block, Speed);
    DmiSetEqControlBits(Bar, Block);
  }
  const UINT32 Current = Bar::LinkStatus::Speed.Get(MmioRead16(Bar + Bar::LinkStatus::Offset));
  const UINT32 Marker  = Current >= 3 ? 0x40000000 : Current == 2 ? 0x20000000 : 0x10000000;
  MmioAndThenOr32(Bar + Bar::SpeedMarker::Offset, Bar::SpeedMarker::Keep, Marker);
}

struct VirtualChannel {
  UINT8  Id;
  UINT8  Map;
  bool   Enabled;
  UINT32 SaControl, SaStatus, PchControl, PchStatus;
};

/// Waits while a pending bit is set; gives up after a bounded number of reads.
template <class ReadFunction>
VOID WaitNotPending(ReadFunction Read) {
  PollUntil(MaxLinkReads, Read, [](UINT16 Status) { return !VcStatus::Pending.IsSet(Status); });
}

} // namespace

EFI_STATUS DmiLinkInit(DmiPegPreMemConfig *Block) {
  const UINTN Bar = DmiBarBase();
  if (Bar == 0) {
    return EFI_SUCCESS;
  }
  Peg::PcieProgramGen3Eq(RegisterWindow::Mmio(Bar), Block->DmiBundlePreset, 2, FALSE, TRUE);
  MmioAndThenOr32(Bar + Bar::EqOverride, 0xFFFF0000, 0x2020);
  MmioWrite16(Bar + Bar::LinkControl2::Offset, Bar::LinkControl2::Bit6.Set(MmioRead16(Bar + Bar::LinkControl2::Offset),
                                                                           Block->DmiLinkControl2Bit6 != 0 ? 1 : 0));
  DmiSetLinkSpeed(Block, Bar);
  return EFI_SUCCESS;
}

VOID DmiRetrainIfNeeded() {
  const UINTN Bar = DmiBarBase();
  if (Bar == 0) {
    return;
  }
  const UINT32 Value = MmioRead32(Bar + Bar::RetrainFixA);
  MmioWrite32(Bar + Bar::RetrainFixA, Value);
  if ((Value & 7) == 1) {
    MmioAndThenOr32(Bar + Bar::RetrainFixB, ~(BIT7 | BIT6), 0x20);
  }
}

VOID DmiVcInit(DmiPegPreMemConfig *Block) {
  const UINTN Bar = DmiBarBase();
  if (Bar == 0) {
    return;
  }
  if (!IsPegCapableSku(GetCpuFamilyModel())) {
    MmioOr32(Bar + Bar::NonPegSku::Offset, static_cast<UINT32>(Bar::NonPegSku::Bit1.Mask()));
  }
  const bool Vc1 = DmiPegPreMemConfig::Vc1Enabled.IsSet(Block->DmiOptions);
  const bool Vcm = DmiPegPreMemConfig::VcmEnabled.IsSet(Block->DmiOptions);
  // Traffic classes 1 and 7 go to their own channels when these are on, else to VC0.
  const VirtualChannel Channels[] = {
      {0, static_cast<UINT8>((Vc1 ? 0 : 0x02) | (Vcm ? 0 : 0x80)), true, Bar::Vc0Control, Bar::Vc0Status,
       Pch::Vc0Control, Pch::Vc0Status},
      {1, 0x02, Vc1, Bar::Vc1Control, Bar::Vc1Status, Pch::Vc1Control, Pch::Vc1Status},
      {7, 0x80, Vcm, Bar::VcmControl, Bar::VcmStatus, Pch::VcmControl, Pch::VcmStatus},
  };
  for (const VirtualChannel &Vc : Channels) {
    if (Vc.Enabled) {
      MmioAndThenOr32(Bar + Vc.SaControl, VcControl::KeepSa, static_cast<UINT32>(0x80U | Vc.Id) << 24 | Vc.Map);
    }
  }
  for (const VirtualChannel &Vc : Channels) {
    if (Vc.Enabled) {
      PchPcrAndThenOr32(PchPid::Dmi, Vc.PchControl, VcControl::KeepPch,
                        static_cast<UINT32>((Vc.Id & 0xF) | 0x80U) << 24 | Vc.Map);
    }
  }
  for (const VirtualChannel &Vc : Channels) {
    if (Vc.Enabled) {
      WaitNotPending([&] { return PchRead16(Vc.PchStatus); });
    }
  }
  for (const VirtualChannel &Vc : Channels) {
    if (Vc.Enabled) {
      WaitNotPending([&] { return MmioRead16(Bar + Vc.SaStatus); });
    }
  }
}

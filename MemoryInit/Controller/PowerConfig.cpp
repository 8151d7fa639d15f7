// The controller's power blocks: power-down mode and idle timer, the DIMM and channel power weights, the
// power/thermal policy block (also exported to later modules), and the workaround that one DRAM vendor's early
// parts need.
#include "../Include/ControllerConfig.h"
#include "../Include/McAccess.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/Controller.h"
#include "../Include/TaskSteps.h"

namespace {

using Qz::Field;

/// Mode bits of the power-down register.
struct PowerDownMode {
  static constexpr UINT32 Mode1 = 0x1000, Mode6 = 0x6000, Automatic = 0x2000;
};
struct SchedulerMisc2C : McRegister<0x4C2C> {}; // the broadcast of 0x402C

bool IsPresent(const MrcChannelOutput &Channel) {
  return Channel.State == MrcRecordState::Present;
}

MrcHostRecord &RecordOf(VOID *Host) {
  return *static_cast<MrcHostRecord *>(Host);
}

/// One row of the power-weight tables: the DIMM's key, its scale, five weights and the channel weight (LPDDR3: one
/// for a single populated channel, one for two).
struct PowerWeightRow {
  UINT32 Key;
  UINT8  Scale;
  UINT8  Weight[5];
  UINT8  ChannelWeight[2];
};

// Calibration rows. Level 0 and 1 rows are matched on the keys the level compares; level 2 is the default row.
constexpr PowerWeightRow Ddr3Level0[] = {{0x00669262, 4, {86, 163, 105, 7, 13}, {7, 7}}};
constexpr PowerWeightRow DefaultRow   = {0, 5, {200, 150, 143, 7, 11}, {0, 0}};

UINT32 VddCode(UINT32 Vdd) {
  return Vdd == 1200 ? 1 : Vdd == 1350 ? 2 : Vdd == 1500 ? 3 : 4;
}

/// The rate class of the key, 0 for a rate outside the classes.
UINT32 RateCode(UINT32 Rate) {
  switch (Rate) {
    case 1067:
      return 3;
    case 1333:
      return 5;
    case 1600:
      return 7;
    case 1867:
      return 9;
    case 2133:
      return 11;
    default:
      return 0;
  }
}

UINT32 WeightKey(const MrcHostRecord &Host, const MrcChannelOutput &Channel, const MrcDimmOutput &Dimm) {
  const UINT32 Profile = static_cast<UINT32>(Host.Input.Policy.Profile) % MrcProfileCount;
  UINT32       Module  = Dimm.ModuleType == 8 || Dimm.ModuleType == 9 ? 3 : Dimm.ModuleType;
  UINT32       Key     = VddCode(Host.Output.VddMv[Profile]) | (Dimm.Ecc != 0 ? 1U << 4 : 0) | (Module & 0xF) << 5;
  Key |= (Dimm.DeviceWidthCode & 7U) << 9 | (Dimm.Ranks & 7U) << 12 | (Channel.DimmCount & 3U) << 15;
  Key |= (RateCode(Host.Output.DataRate) & 0xF) << 17 | (Dimm.DensityCode & 7U) << 21;
  return Key;
}

const PowerWeightRow &LookUpWeights(const MrcHostRecord &Host, UINT32 Key) {
  // DDR3 at a rate of the classes starts at level 0; no level-1 rows are calibrated, so every other search ends at
  // the default row of level 2.
  if (Host.Output.DramType == MrcDramType::Ddr3 && RateCode(Host.Output.DataRate) != 0) {
    for (const PowerWeightRow &Row : Ddr3Level0) {
      if (Row.Key == Key) {
        return Row;
      }
    }
  }
  return DefaultRow;
}

} // namespace

VOID ProgramPowerDownConfig(MrcHostRecord &Host) {
  const bool   LowCpu = Host.Input.LowPowerCpu != 0;
  const UINT8  Mode   = Host.Input.Policy.PowerDownMode;
  const UINT32 Timer  = Host.Input.Policy.PowerDownIdleTimer != 0 ? Host.Input.Policy.PowerDownIdleTimer
                        : LowCpu                                  ? 64
                                                                  : 128;
  UINT32       Bits   = 0;
  if (Mode == 1) {
    Bits = PowerDownMode::Mode1;
  } else if (Mode == 6) {
    Bits = PowerDownMode::Mode6;
  } else if (Mode == 255) {
    Bits = Host.Output.DramType != MrcDramType::Lpddr3 && LowCpu ? PowerDownMode::Mode6 : PowerDownMode::Automatic;
  }
  McRegWrite32(Host, PowerDownConfig::Offset, Timer | Bits);
}

VOID ProgramDimmPowerWeights(MrcHostRecord &Host) {
  if (Host.Input.Policy.Profile == MrcMemoryProfile::User) {
    return;
  }
  struct DimmWeights {
    bool                  Present;
    const PowerWeightRow *Row;
  };
  DimmWeights Dimms[MrcChannelCount][MrcDimmsPerChannel] = {};
  UINT8       Smallest                                   = 0xFF;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcChannelOutput &Out = Host.Output.Channels[Channel];
    for (UINT8 Dimm = 0; Dimm < MrcDimmsPerChannel; ++Dimm) {
      if (!IsPresent(Out) || Out.Dimms[Dimm].State != MrcRecordState::Present) {
        continue;
      }
      Dimms[Channel][Dimm] = {true, &LookUpWeights(Host, WeightKey(Host, Out, Out.Dimms[Dimm]))};
      if (Dimms[Channel][Dimm].Row->Scale < Smallest) {
        Smallest = Dimms[Channel][Dimm].Row->Scale;
      }
    }
  }
  if (Smallest == 0xFF) {
    return;
  }
  // A DIMM of a larger scale counts its weights in coarser units; bring them to the smallest scale.
  auto Weight = [&](const DimmWeights &Each, UINT32 Index) -> UINT32 {
    if (!Each.Present) {
      return 0;
    }
    const UINT32 Shift = Each.Row->Scale - Smallest;
    return (UINT32{Each.Row->Weight[Index]} + 1) >> (Shift > 31 ? 31 : Shift);
  };
  constexpr UINT32 WeightRegisters[5]             = {DimmWeight1::Offset, DimmWeight2::Offset, DimmWeight3::Offset,
                                                     DimmWeight4::Offset, DimmWeight5::Offset};
  UINT32           ChannelWeight[MrcChannelCount] = {};
  UINT32           Populated                      = 0;
  for (const auto &Out : Host.Output.Channels) {
    Populated += IsPresent(Out) ? 1 : 0;
  }
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsPresent(Host.Output.Channels[Channel])) {
      continue;
    }
    for (UINT32 Index = 0; Index < 5; ++Index) {
      McRegWrite32(Host, WeightRegisters[Index] + 0x400 * Channel,
                   (Weight(Dimms[Channel][1], Index) & 0xFF) << 8 | (Weight(Dimms[Channel][0], Index) & 0xFF));
    }
    const UINT32 Pick = Host.Output.DramType == MrcDramType::Lpddr3 && Populated == 2 ? 1 : 0;
    const UINT32 W0   = Dimms[Channel][0].Present ? Dimms[Channel][0].Row->ChannelWeight[Pick] : 0;
    const UINT32 W1   = Dimms[Channel][1].Present ? Dimms[Channel][1].Row->ChannelWeight[Pick] : 0;
    if (Host.Output.Channels[Channel].DimmCount < 2) {
      ChannelWeight[Channel] = W0 > W1 ? W0 : W1;
    } else {
      const UINT32 Average   = ((W0 + W1 + 1) / 2 + 7) & ~7U;
      ChannelWeight[Channel] = Average > 248 ? 248 : Average;
    }
  }
  McRegWrite32(Host, ChannelWeights::Offset, (ChannelWeight[1] & 0xFF) << 8 | (ChannelWeight[0] & 0xFF));
  McRegWrite32(Host, PowerWeightScale::Offset, Smallest);
}

VOID EFIAPI ProgramPowerThermalConfig(VOID *Record) {
  MrcHostRecord      &Host   = RecordOf(Record);
  const MemoryConfig &Policy = Host.Input.Policy;
  const UINT32        Flags  = Policy.Flags;
  const bool          Lp     = Host.Output.DramType == MrcDramType::Lpddr3;
  auto                Bit    = [&](Field F) { return F.IsSet(Flags) ? 1U : 0U; };
  if (MemoryConfigFlags::PolicyPowerWeights.IsSet(Flags)) {
    McRegWrite32(Host, PowerWeightScale::Offset, Policy.PowerWeightScale & 7U);
    McRegWrite32(Host, ChannelWeights::Offset, UINT32{Policy.ChannelWeight1} << 8 | Policy.ChannelWeight0);
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (!IsPresent(Host.Output.Channels[Channel])) {
        continue;
      }
      const UINT32 Block = 0x400U * Channel;
      const auto   W5    = Policy.DimmWeight5[Channel];
      const auto   W4    = Policy.DimmWeight4[Channel];
      McRegWrite32(Host, DimmWeight5::Offset + Block, ((UINT32{W5.High} << 8) & 0x3FFF) | (W5.Low & 0x3FU));
      McRegWrite32(Host, DimmWeight4::Offset + Block, ((UINT32{W4.High} << 8) & 0x3FFF) | (W4.Low & 0x3FU));
      McRegWrite32(Host, DimmWeight3::Offset + Block, Policy.DimmWeight3[Channel]);
      McRegWrite32(Host, DimmWeight1::Offset + Block, Policy.DimmWeight1[Channel]);
      McRegWrite32(Host, DimmWeight2::Offset + Block, Policy.DimmWeight2[Channel]);
    }
  }
  McRegWrite32(Host, PowerLimit0::Offset,
               (Policy.PowerLimit0 & 0x7FFFU) | Bit(MemoryConfigFlags::PowerLimit0Enable) << 15 |
                   (Policy.PowerLimit0WindowLow & 0x1FU) << 17 | (Policy.PowerLimit0WindowHigh & 3U) << 22);
  McRegWrite32(Host, PowerLimit1::Offset,
               (Policy.PowerLimit1 & 0x7FFFU) | Bit(MemoryConfigFlags::PowerLimit1Enable) << 15 |
                   (Policy.PowerLimit1WindowLow & 0x1FU) << 17 | (Policy.PowerLimit1WindowHigh & 3U) << 22 |
                   Bit(MemoryConfigFlags::PowerLimit1Lock) << 31);
  for (UINT32 Index = 0; Index < 4; ++Index) {
    const MrcBytePair Pair = Policy.ThermalThresholds[Index];
    McRegWrite32(Host, ThermalThreshold::For(Index), UINT32{Pair.High} << 8 | Pair.Low);
  }
  McRegWrite32(Host, ThermalBudget::Offset, UINT32{Policy.ThermalBudget.High} << 8 | Policy.ThermalBudget.Low);
  for (UINT32 Index = 0; Index < 3; ++Index) {
    McRegWrite32(Host, ThermalWord::For(Index), Policy.ThermalWords[Index]);
  }
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsPresent(Host.Output.Channels[Channel])) {
      continue;
    }
    UINT32 Budget = McRegRead32(Host, ChannelPowerBudget::For(Channel));
    Budget = ChannelPowerBudget::Budget.Set(Budget, Lp ? Policy.ChannelPowerBudgetLpddr3 : Policy.ChannelPowerBudget);
    Budget = ChannelPowerBudget::Enable.Set(Budget, Lp ? Bit(MemoryConfigFlags::ChannelPowerBit24Lpddr3)
                                                       : Bit(MemoryConfigFlags::ChannelPowerBit24));
    McRegWrite32(Host, ChannelPowerBudget::For(Channel), Budget);
  }
  McRegWrite32(Host, McCommand::Offset, Policy.CommandIdleValue | Bit(MemoryConfigFlags::CommandIdleBit16) << 16);
  UINT32 Options = McRegRead32(Host, PowerControl::Offset);
  Options        = PowerControl::Bit0.Set(Options, Bit(MemoryConfigFlags::PowerControlBit0));
  Options        = PowerControl::Bit1.Set(Options, Bit(MemoryConfigFlags::PowerControlBit1));
  Options        = PowerControl::PowerDownOption.Set(Options, Policy.PowerDownOption);
  Options        = PowerControl::Bit4.Set(Options, Bit(MemoryConfigFlags::PowerControlBit4));
  Options        = PowerControl::Bit6.Set(Options, Lp ? Bit(MemoryConfigFlags::PowerControlBit6Lpddr3)
                                                      : Bit(MemoryConfigFlags::PowerControlBit6));
  if (Host.Output.DramType == MrcDramType::Ddr4 || Lp) {
    Options = PowerControl::Bit7.Set(Options, MemoryConfigFlags2::PowerControlBit7Off.IsSet(Policy.Flags2) ? 0 : 1);
  }
  if (Host.Output.DramType == MrcDramType::Ddr4) {
    const bool Clear = Host.Output.DramVendorFlags[0] == 0 && Host.Output.DramVendorFlags[1] == 0;
    Options          = PowerControl::Ddr4Bit8.Set(Options, Clear ? 1 : 0);
  }
  McRegWrite32(Host, PowerControl::Offset, Options);
}

MrcStatus ApplyDramVendorWorkaround(MrcHostRecord &Host) {
  // Early parts of one vendor (JEP106 0x80, 0xAD), made before week 0x45 of 2015, on two-DIMM channels.
  bool Applies = false;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if ((Host.Output.ChannelMask & (1U << Channel)) == 0 || Host.Output.Channels[Channel].DimmCount != 2) {
      continue;
    }
    for (const MrcDimmInput &Dimm : Host.Input.Channels[Channel].Dimms) {
      const UINT8 *Spd    = Dimm.Spd;
      const bool   Vendor = (Spd[350] == 0x80 && Spd[351] == 0xAD) || (Spd[320] == 0x80 && Spd[321] == 0xAD);
      if (Vendor && (UINT32{Spd[323]} << 8 | Spd[324]) < 0x1545) {
        Applies = true;
      }
    }
  }
  if (!Applies) {
    return MrcStatus::Success;
  }
  MemoryConfig &Policy = Host.Input.Policy;
  if (Policy.VendorWorkaroundMode == 0) {
    Policy.PowerDownOption = 2;
    Policy.Flags           = static_cast<UINT32>(
        (Policy.Flags | MemoryConfigFlags::PowerControlBit0.Mask()) &
        ~(MemoryConfigFlags::PowerControlBit1.Mask() | MemoryConfigFlags::PolicyPowerWeights.Mask()));
  }
  Policy.Flags2 = static_cast<UINT32>(Policy.Flags2 & ~MemoryConfigFlags2::PowerControlBit7Off.Mask());
  McRegWrite32(Host, SchedulerMisc2C::Offset, McRegRead32(Host, ChannelMisc2C::Offset) | 1);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if ((Host.Output.ChannelMask & (1U << Channel)) == 0) {
      continue;
    }
    McRegWrite32(Host, ChannelMisc210::For(Channel), McRegRead32(Host, ChannelMisc210::For(Channel)) & 0xFE0000FFU);
    if (Policy.VendorWorkaroundMode == 1) {
      McRegWrite32(Host, VendorRefreshEnable::For(Channel),
                   McRegRead32(Host, VendorRefreshEnable::For(Channel)) | 0x100);
    }
  }
  return MrcStatus::Success;
}

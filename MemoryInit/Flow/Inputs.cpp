// The input region: the policy copy, what the platform and the silicon set-up add, the per-channel blocks and the
// SPD images.
#include "../Include/McAccess.h"
#include "../Include/MemoryInitFlow.h"

namespace {

/// SPD bytes to read, per layout: flags bit n asks for the row in flow n, so the identity rows are read in the cold
/// and the fast flow and the rest only in the cold flow.
constexpr UINT32 ColdOnly = 1, ColdAndFast = 9;

constexpr MrcSpdRange ShortLayoutRows[] = {
    {0, 1, ColdOnly},        {2, 2, ColdAndFast},  {3, 41, ColdOnly},    {60, 63, ColdOnly},
    {117, 127, ColdAndFast}, {128, 145, ColdOnly}, {39, 59, ColdOnly},   {64, 125, ColdOnly},
    {176, 179, ColdOnly},    {180, 184, ColdOnly}, {185, 215, ColdOnly}, {220, 250, ColdOnly},
};
constexpr MrcSpdRange LongLayoutRows[] = {
    {0, 1, ColdOnly},     {2, 2, ColdAndFast},  {3, 40, ColdOnly},    {117, 131, ColdOnly}, {320, 328, ColdAndFast},
    {329, 348, ColdOnly}, {32, 119, ColdOnly},  {126, 255, ColdOnly}, {349, 383, ColdOnly}, {384, 387, ColdOnly},
    {388, 389, ColdOnly}, {393, 431, ColdOnly}, {440, 478, ColdOnly},
};
constexpr MrcSpdRange LongLayoutRowsB[] = {
    {0, 1, ColdOnly},     {2, 2, ColdAndFast},  {3, 32, ColdOnly},    {120, 130, ColdOnly}, {320, 328, ColdAndFast},
    {329, 348, ColdOnly}, {31, 121, ColdOnly},  {126, 255, ColdOnly}, {349, 383, ColdOnly}, {384, 387, ColdOnly},
    {388, 389, ColdOnly}, {393, 431, ColdOnly}, {440, 478, ColdOnly},
};
static_assert(sizeof(ShortLayoutRows) == 96 && sizeof(LongLayoutRows) == 104 && sizeof(LongLayoutRowsB) == 104);

constexpr UINT32 PciExpressBase = 0xF8000000;
constexpr UINT32 HpetBase       = 0xFED00000;
constexpr UINT32 MinBaseClockHz = 90000000, DefaultBaseClockHz = 100000000;

bool IsLowPower(MrcCpuId Cpu) {
  return Cpu == MrcCpuId::LowPowerA || Cpu == MrcCpuId::LowPowerB;
}

UINT32 PciExpressRead32(MrcHostRecord &Host, UINT8 Device, UINT8 Function, UINT32 Register) {
  const auto  &Services = MrcServices(Host).Platform;
  const UINT32 Offset   = Target(Services.GetPciExpressOffset)(0, Device, Function, Register);
  return Target(Services.MmioRead32)(PciExpressBase + Offset);
}

/// The smallest power of two not below Value (Value above 2^31 gives 0).
UINT32 PowerOfTwoAtLeast(UINT32 Value) {
  UINT32 Result = 1;
  while (Result != 0 && Result < Value) {
    Result <<= 1;
  }
  return Result;
}

/// The DDR-I/O supply: lower on a low-power part whose DMI link reports neither of its two voltage bits.
UINT16 DdrIoSupply(MrcHostRecord &Host) {
  constexpr UINT32 DmiBarRegister = 0x68, DmiVoltageStatus = 0xB38;
  if (Host.Input.LowPowerCpu == 0) {
    return 950;
  }
  const UINT32 DmiBar = PciExpressRead32(Host, 0, 0, DmiBarRegister) & ~1u;
  const UINT32 Status = Target(MrcServices(Host).Platform.MmioRead32)(DmiBar + DmiVoltageStatus);
  return (Status & 0xC0000000u) == 0 ? 850 : 950;
}

/// Slot states of one channel from its slot-disable byte; a value above 3 counts as 0.
VOID FillChannel(MrcHostRecord &Host, UINT32 Channel, MrcBootFlow Flow, const MrcPolicyBlocks &Policy) {
  const UINT8 Disable = Host.Input.Policy.SlotDisable[Channel] <= 3 ? Host.Input.Policy.SlotDisable[Channel] : 0;
  auto       &Block   = Host.Input.Channels[Channel];
  Block.State         = Disable == 3 ? MrcRecordState::Disabled : MrcRecordState::Present;
  Block.EnabledSlots  = Disable == 0 ? 2 : Disable == 3 ? 0 : 1;
  if (Disable != 3) {
    Host.Input.EnabledChannels = static_cast<UINT8>(Host.Input.EnabledChannels + 1);
  }
  const auto &Services = MrcServices(Host).Platform;
  for (UINT32 Slot = 0; Slot < MrcDimmsPerChannel; ++Slot) {
    auto       &Dimm    = Block.Dimms[Slot];
    const bool  Off     = (Disable & (1u << Slot)) != 0;
    const UINT8 Address = Policy.SaMisc->SpdAddresses[2 * Channel + Slot];
    Dimm.State          = Off ? MrcRecordState::Disabled : MrcRecordState::Enabled;
    Dimm.Marker[0]      = 'S';
    Dimm.Marker[1]      = 'P';
    Dimm.Marker[2]      = 'D';
    UINT8 Flags         = 0;
    Flags               = static_cast<UINT8>(MrcDimmInput::Slot.Set(Flags, Slot));
    Flags               = static_cast<UINT8>(MrcDimmInput::Channel.Set(Flags, Channel));
    Flags               = static_cast<UINT8>(MrcDimmInput::HasSmbusAddress.Set(Flags, Address != 0 ? 1 : 0));
    Dimm.Flags          = Flags;
    Dimm.SmbusAddress   = Address;
    Target(Services.SetMem)(Dimm.Spd, sizeof(Dimm.Spd), 0);
    if (Address == 0) {
      const auto *Images = Target(Policy.Services->SpdImages);
      if (Images != nullptr) {
        Target(Services.CopyMem)(Dimm.Spd, Images[2 * Channel + Slot], MrcSpdImageSize);
      }
    } else if (Flow == MrcBootFlow::Cold || Flow == MrcBootFlow::Fast) {
      Target(Services.ReadSpdData)(static_cast<UINT32>(Flow), Address, Dimm.Spd, ShortLayoutRows,
                                   sizeof(ShortLayoutRows), LongLayoutRows, sizeof(LongLayoutRows), LongLayoutRowsB,
                                   sizeof(LongLayoutRowsB));
    }
  }
  // Each table holds one row per channel.
  if (const auto *Table = Target(Policy.Services->Lpddr3DqsByteMaps)) {
    Target(Services.CopyMem)(Block.Lpddr3DqsByteMap, (*Table)[Channel], sizeof(Block.Lpddr3DqsByteMap));
  }
  if (const auto *Table = Target(Policy.Services->Lpddr3DqByteMaps)) {
    Target(Services.CopyMem)(&Block.Lpddr3DqByteMap, (*Table)[Channel], sizeof(Block.Lpddr3DqByteMap));
  }
}

} // namespace

MrcStatus MrcSetCpuModel(MrcHostRecord &Host, UINT32 CpuId, UINT32 Stepping) {
  MrcCpuType Type;
  UINT32     Code;
  switch (static_cast<MrcCpuId>(CpuId)) {
    case MrcCpuId::LowPowerA:
    case MrcCpuId::DesktopA:
      if (Stepping >= 4) {
        Type = MrcCpuType::Second;
        Code = Stepping == 8 ? 8 : 10;
      } else {
        Type = MrcCpuType::First;
        Code = (static_cast<MrcCpuId>(CpuId) == MrcCpuId::LowPowerA && Stepping == 0) ? 3 : Stepping;
      }
      break;
    case MrcCpuId::LowPowerB:
    case MrcCpuId::DesktopB:
      Type = MrcCpuType::Second;
      Code = Stepping == 9 ? 9 : 10;
      break;
    default:
      Host.Input.CpuType = MrcCpuType::Unknown;
      return MrcStatus::Failure;
  }
  Host.Input.CpuId        = static_cast<MrcCpuId>(CpuId);
  Host.Input.CpuType      = Type;
  Host.Input.SteppingCode = Code;
  return MrcStatus::Success;
}

VOID MrcCopyUserTimingOverrides(MrcHostRecord &Host) {
  const MemoryConfig &Policy = Host.Input.Policy;
  for (auto &Channel : Host.Input.Channels) {
    for (auto &Dimm : Channel.Dimms) {
      MrcUserTimingWords Words{};
      Words.CommandRate = Policy.UserCommandRate;
      Words.Cl          = Policy.UserCl;
      Words.Cwl         = Policy.UserCwl;
      Words.Tfaw        = Policy.UserTfaw;
      Words.Tras        = Policy.UserTras;
      Words.TrcdTrp     = Policy.UserTrcdTrp;
      Words.Trefi       = Policy.UserTrefi;
      Words.Trfc        = Policy.UserTrfc;
      Words.Trrd        = Policy.UserTrrd;
      Words.Trtp        = Policy.UserTrtp;
      Words.Twr         = Policy.UserTwr;
      Words.Twtr        = Policy.UserTwtr;
      Dimm.UserTimings  = Words;
    }
  }
}

MrcBootFlow MrcFillInputs(MrcHostRecord &Host, MrcBootFlow Flow, EFI_BOOT_MODE BootMode,
                          const MrcPolicyBlocks &Policy) {
  const auto &Services = MrcServices(Host).Platform;
  auto       &In       = Host.Input;
  // The ports were copied when the table was wired; the copy below must not lose them.
  const UINT16 IndexPort = In.Policy.PciIndexPort, DataPort = In.Policy.PciDataPort;
  Target(Services.CopyMem)(&In.Policy, Policy.Memory, MemoryConfigCopySize);
  In.Policy.PciIndexPort = IndexPort;
  In.Policy.PciDataPort  = DataPort;

  const bool LowPower     = IsLowPower(In.CpuId) && In.CpuType != MrcCpuType::Unknown;
  In.LowPowerCpu          = LowPower ? 1 : 0;
  In.OtherCpu             = LowPower ? 0 : 1;
  In.LowPowerLateStepping = (LowPower && In.SteppingCode >= 10) ? 1 : 0;

  UINT32 Enable            = In.Policy.TrainingEnable;
  Enable                   = MrcTrainingEnable::Params3And0.Set(Enable, LowPower ? 0 : 1);
  Enable                   = MrcTrainingEnable::Params18And19.Set(Enable, 0);
  In.Policy.TrainingEnable = Enable;
  In.Policy.Flags =
      MemoryConfigFlags::ForceReservedRange.Set(In.Policy.Flags, Policy.SaMisc->MemoryOption50 != 0 ? 1 : 0);
  In.Policy.Flags2               = MemoryConfigFlags2::Step21Select.Set(In.Policy.Flags2, 1);
  const UINT32 Base              = In.Policy.BaseClockHz;
  In.Policy.BaseClockHz          = Base < MinBaseClockHz ? DefaultBaseClockHz : Base - Base % 1000000;
  In.Policy.ReservedRangesEnable = In.Policy.ReservedRangesEnable == 1 ? 1 : 0;
  if (!LowPower) {
    In.Policy.PassSelection = static_cast<UINT8>(MrcPassSelection::OnePass);
  }
  if (BootMode == BOOT_WITH_DEFAULT_SETTINGS) {
    In.Policy.Profile        = MrcMemoryProfile::Standard;
    In.Policy.UserVddMv      = 0;
    In.Policy.ReferenceClock = 0;
    In.Policy.UserRatio      = 0;
  }

  In.MaxDataRate      = Policy.Memory->MaxDataRate;
  In.BoardType        = Policy.SaMisc->MemoryOption44;
  const UINT32 Stolen = (Policy.Graphics->Options >> 5) & 0xFF;
  In.GraphicsStolenMb = Stolen < 240 ? Stolen * 32 : Stolen * 4 - 956;
  In.GttSizeMb        = 1u << (Policy.Graphics->GttSizeCode & 31);
  Target(Services.GetDateTime)(&In.DateTime[0], &In.DateTime[1], &In.DateTime[2], &In.DateTime[3], &In.DateTime[4],
                               &In.DateTime[5]);
  In.ZeroWord              = 0;
  In.BootFlow              = Flow;
  In.PresetReadStrobes     = 0;
  In.GgcBit2               = 0;
  In.PolicyBlock           = Policy.Memory;
  In.PolicyCopySize        = MemoryConfigCopySize;
  In.PciExpressBase        = PciExpressBase;
  In.MchBar                = Policy.SaMisc->MchBar;
  In.SaMiscWord30          = Policy.SaMisc->MemoryWord30;
  In.RangeBlockBase        = Policy.SaMisc->GdxcBar;
  In.HpetBase              = HpetBase;
  In.LowMmioMb             = Policy.SaMisc->MmioSizeMb;
  In.TsegMb                = PowerOfTwoAtLeast(Policy.SaMisc->TsegSize + Policy.SaMisc->IedSize) >> 20;
  In.TsegOutsideSmramMb    = Policy.SaMisc->IedSize >> 20;
  In.SecurityRangeMb       = Policy.SecurityRangeBytes >> 20;
  In.LevelValue            = MemoryConfigFlags::LevelEight.IsSet(In.Policy.Flags) ? 8 : Policy.Services->LevelValue;
  In.DdrIoSupplyMv         = DdrIoSupply(Host);
  In.SaMiscOption          = SaMiscPreMemConfig::MemoryOption.IsSet(Policy.SaMisc->Options) ? 1 : 0;
  In.Ddr3RttNomEnable      = 1;
  In.Ddr4TerminationSwitch = 1;
  if (const auto *Values = Target(Policy.Services->CompensationValues)) {
    Target(Services.CopyMem)(&In.Compensation, Values, sizeof(In.Compensation));
  }
  In.WarmResetFlags = MemoryServicesFlags::WarmResetFastBoot.IsSet(Policy.Services->Flags) ? 1 : 0;
  In.LevelByte      = Policy.Services->LevelValue;

  In.EnabledChannels = 0;
  for (UINT32 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    FillChannel(Host, Channel, Flow, Policy);
  }
  if (In.Policy.Profile == MrcMemoryProfile::User) {
    MrcCopyUserTimingOverrides(Host);
  }
  return Flow == MrcBootFlow::Warm || Flow == MrcBootFlow::S3 || Flow == MrcBootFlow::Fast ? Flow : MrcBootFlow::Cold;
}

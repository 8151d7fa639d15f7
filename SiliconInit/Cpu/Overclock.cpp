// Overclocking before memory: the pcode settings, the ring limits and the voltage/frequency items of the cores and
// of the system agent, through the pcode and overclocking mailboxes. A setting whose current value cannot be read
// (a failed exchange or a non-zero completion code) is left alone.
#include <ConfigBlockLookup.h>

#include "../Me/MeMessages.h"
#include "../Pch/PchPreMem.h"
#include "CpuPreMem.h"
#include "CpuRegs.h"

namespace {

using namespace Cpu;
using Silicon::PostCode;

constexpr UINT16 CodeOcStart = 0xC26, CodeOcReset = 0xC27;
constexpr UINT32 WatchdogSeconds = 60;

/// Overclocking mailbox commands; the parameter (a domain) goes in bits 15:8 of the command dword.
namespace Oc {
constexpr UINT32 Capabilities = 0x01, ReadItem = 0x10, WriteItem = 0x11, WriteMisc = 0x15, ReadRing = 0x18,
                 WriteRing = 0x19, ReadFields = 0x1A, WriteFields = 0x1B;
constexpr Field  CapMaxRatio{7, 0}, CapRatioOverride{8}, CapVoltageOverride{9}, CapOffset{10};
constexpr Field  ItemRatio{7, 0}, ItemReadRatio{6, 0}, ItemTarget{19, 8}, ItemMode{20}, ItemOffset{31, 21};
constexpr Field  RingDownBin{1}, FieldLow{9, 5}, FieldHigh{14, 10}, MiscBit2{2};
constexpr UINT32 Command(UINT32 Code, UINT32 Parameter) {
  return Code | Parameter << 8;
}
} // namespace Oc

/// Pcode mailbox commands.
namespace PcodeCommand {
constexpr UINT32 ReadSetting = 0x8000002C, WriteSetting = 0x8000002D, ReadSaBit = 0x0B, WriteSaBit = 0x0A;
}

constexpr UINT32 MillivoltsMax = 4095, OffsetMillivoltsMax = 500, TargetFieldMax = 0xFFF;

/// Value x Multiplier / Divisor, rounded up when the remainder is 500 or more.
UINT32 Scale(UINT32 Value, UINT32 Multiplier, UINT32 Divisor) {
  UINT32 Product = Value * Multiplier;
  UINT32 Result  = Product / Divisor;
  return Product % Divisor >= 500 ? Result + 1 : Result;
}

// Status by reference: it is read after the exchange that fills it, whatever order the arguments are evaluated in.
bool Answered(EFI_STATUS Result, const UINT32 &Status) {
  return !EFI_ERROR(Result) && Status == 0;
}

/// Writes Wanted to its domain when the domain can be overridden and its current item differs.
VOID ApplyVfItem(const OcVfItem &Wanted) {
  OcDomainCapabilities Caps   = {};
  UINT32               Status = 0;
  Caps.Domain                 = Wanted.Domain;
  if (!Answered(OcGetDomainCapabilities(&Caps, &Status), Status) ||
      (Caps.RatioOverride | Caps.VoltageOverride | Caps.OffsetSupported) == 0) {
    return;
  }
  OcVfItem Current = {};
  Current.Domain   = Wanted.Domain;
  if (!Answered(OcGetVoltageFrequencyItem(&Current, &Status), Status) ||
      CompareMem(&Current, &Wanted, sizeof Wanted) == 0) {
    return;
  }
  WdtReloadAndStart(WatchdogSeconds);
  OcSetVoltageFrequencyItem(Wanted, &Status);
  if (Wanted.Domain == static_cast<UINT8>(OcDomain::Core)) {
    OcVfItem Ring = Wanted;
    Ring.Domain   = static_cast<UINT8>(OcDomain::Ring);
    OcSetVoltageFrequencyItem(Ring, &Status);
  }
}

VOID ProgramRingLimits(const CpuOverclockingPreMemConfig &Config) {
  if (Config.RingMinRatio != 0 || Config.RingMaxRatio != 0) {
    UINT64 Limits = AsmReadMsr64(Msr::RingRatioLimit);
    if (Config.RingMinRatio != 0) {
      Limits = Msr::RingMinRatio.Set(Limits, Config.RingMinRatio);
    }
    if (Config.RingMaxRatio != 0) {
      Limits = Msr::RingMaxRatio.Set(Limits, Config.RingMaxRatio);
    }
    AsmWriteMsr64(Msr::RingRatioLimit, Limits);
  }
  UINT32     Data   = 0;
  UINT32     Status = 0;
  const bool Off    = CpuOverclockingPreMemConfig::RingDownBinDisable.IsSet(Config.Options);
  if (Answered(MailboxRead(MailboxType::Overclocking, Oc::ReadRing, &Data, &Status), Status) &&
      Oc::RingDownBin.IsSet(Data) == Off) {
    MailboxWrite(MailboxType::Overclocking, Oc::WriteRing, static_cast<UINT32>(Oc::RingDownBin.Of(Off ? 0 : 1)),
                 &Status);
  }
}

/// True when a pcode setting was changed, which takes a reset to take effect.
bool ProgramPcodeSettings(const CpuOverclockingPreMemConfig &Config) {
  using Block = CpuOverclockingPreMemConfig;
  struct Setting {
    UINT32 Parameter;
    UINT32 Value;
  };
  const Setting Settings[] = {{0, Block::PcodeParameter0.Get(Config.Options)},
                              {1, Block::PcodeParameter1.Get(Config.PcodeSettings)},
                              {2, Block::PcodeParameter2.Get(Config.PcodeSettings)},
                              {4, Block::PcodeParameter4.Get(Config.PcodeSettings)},
                              {6, Block::PcodeParameter6.Get(Config.PcodeSettings)}};
  bool          Changed    = false;
  for (const Setting &Each : Settings) {
    UINT32 Current = 0;
    UINT32 Status  = 0;
    if (!Answered(MailboxRead(MailboxType::Pcode, PcodeCommand::ReadSetting | Each.Parameter << 8, &Current, &Status),
                  Status) ||
        Current == Each.Value) {
      continue;
    }
    if (Answered(
            MailboxWrite(MailboxType::Pcode, PcodeCommand::WriteSetting | Each.Parameter << 8, Each.Value, &Status),
            Status)) {
      Changed = true;
    }
  }

  UINT32 Fields = 0;
  UINT32 Status = 0;
  if (Answered(MailboxRead(MailboxType::Overclocking, Oc::ReadFields, &Fields, &Status), Status)) {
    UINT32 Low  = Block::OcFieldLow.Get(Config.Options);
    UINT32 High = Block::OcFieldHigh.Get(Config.Options);
    if (Oc::FieldLow.Get(Fields) != Low || Oc::FieldHigh.Get(Fields) != High) {
      MailboxWrite(MailboxType::Overclocking, Oc::WriteFields, Oc::FieldHigh.Set(Oc::FieldLow.Set(Fields, Low), High),
                   &Status);
    }
  }
  MailboxWrite(MailboxType::Overclocking, Oc::WriteMisc,
               static_cast<UINT32>(Oc::MiscBit2.Of(Block::Command15Bit2.IsSet(Config.Options) ? 1 : 0)), &Status);
  return Changed;
}

VOID ProgramCoreVfItem(const CpuOverclockingPreMemConfig &Config) {
  OcVfItem Wanted      = {};
  Wanted.MaxRatio      = Config.CoreMaxRatio;
  Wanted.VoltageMode   = CpuOverclockingPreMemConfig::CoreVoltageMode.IsSet(Config.Options) ? 1 : 0;
  Wanted.VoltageTarget = Wanted.VoltageMode == 1 ? Config.CoreVoltageTarget : Config.CoreVoltageAdaptiveTarget;
  Wanted.VoltageOffset = Config.CoreVoltageOffset;
  Wanted.Domain        = static_cast<UINT8>(OcDomain::Core);
  ApplyVfItem(Wanted);
}

} // namespace

// --- Conversions and records ------------------------------------------------------------------------------------

VOID OcConvertVoltageTarget(UINT32 Value, UINT16 *Out, OcConvert Direction) {
  if (Value == 0) {
    *Out = 0;
    return;
  }
  if (Direction == OcConvert::ToUnits) {
    *Out = static_cast<UINT16>(Scale(Value < MillivoltsMax ? Value : MillivoltsMax, 1024, 1000));
  } else if (Direction == OcConvert::ToMillivolts) {
    *Out = static_cast<UINT16>(Scale(Value, 1000, 1024));
  }
}

VOID OcConvertVoltageOffset(INT32 Value, INT16 *Out, OcConvert Direction) {
  *Out = 0;
  if (Value == 0) {
    return;
  }
  if (Direction == OcConvert::ToUnits) {
    UINT32 Magnitude = static_cast<UINT32>(Value < 0 ? -Value : Value);
    Magnitude        = Scale(Magnitude < OffsetMillivoltsMax ? Magnitude : OffsetMillivoltsMax, 1024, 1000);
    *Out             = static_cast<INT16>(Value < 0 ? -static_cast<INT32>(Magnitude) : static_cast<INT32>(Magnitude));
  } else if (Direction == OcConvert::ToMillivolts) {
    // An 11-bit two's-complement field.
    UINT32 Raw       = static_cast<UINT32>(Value) & 0x7FF;
    bool   Negative  = (Raw & 0x400) != 0;
    UINT32 Magnitude = Scale(Negative ? 0x800 - Raw : Raw, 1000, 1024);
    *Out             = static_cast<INT16>(Negative ? -static_cast<INT32>(Magnitude) : static_cast<INT32>(Magnitude));
  }
}

UINT32 OcEncodeVfItem(const OcVfItem &Item) {
  UINT16 Target = 0;
  INT16  Offset = 0;
  OcConvertVoltageTarget(Item.VoltageTarget, &Target, OcConvert::ToUnits);
  OcConvertVoltageOffset(Item.VoltageOffset, &Offset, OcConvert::ToUnits);
  // Targets near the top of the range convert past the field; they saturate rather than spill into the mode bit.
  UINT32 Units = Target > TargetFieldMax ? TargetFieldMax : Target;
  UINT32 Data =
      static_cast<UINT32>(Oc::ItemRatio.Of(Item.MaxRatio) | Oc::ItemTarget.Of(Units) |
                          Oc::ItemMode.Of(Item.VoltageMode ? 1 : 0) | Oc::ItemOffset.Of(static_cast<UINT16>(Offset)));
  return Data;
}

EFI_STATUS OcGetDomainCapabilities(OcDomainCapabilities *Caps, UINT32 *Status) {
  UINT32     Data = 0;
  EFI_STATUS Result =
      MailboxRead(MailboxType::Overclocking, Oc::Command(Oc::Capabilities, Caps->Domain), &Data, Status);
  if (Answered(Result, *Status)) {
    Caps->MaxRatio        = static_cast<UINT8>(Oc::CapMaxRatio.Get(Data));
    Caps->RatioOverride   = Oc::CapRatioOverride.IsSet(Data) ? 1 : 0;
    Caps->VoltageOverride = Oc::CapVoltageOverride.IsSet(Data) ? 1 : 0;
    Caps->OffsetSupported = Oc::CapOffset.IsSet(Data) ? 1 : 0;
  }
  return Result;
}

EFI_STATUS OcGetVoltageFrequencyItem(OcVfItem *Item, UINT32 *Status) {
  UINT32     Data   = 0;
  EFI_STATUS Result = MailboxRead(MailboxType::Overclocking, Oc::Command(Oc::ReadItem, Item->Domain), &Data, Status);
  if (Answered(Result, *Status)) {
    Item->MaxRatio    = static_cast<UINT8>(Oc::ItemReadRatio.Get(Data));
    Item->VoltageMode = Oc::ItemMode.IsSet(Data) ? 1 : 0;
    OcConvertVoltageTarget(Oc::ItemTarget.Get(Data), &Item->VoltageTarget, OcConvert::ToMillivolts);
    OcConvertVoltageOffset(static_cast<INT32>(Oc::ItemOffset.Get(Data)), &Item->VoltageOffset, OcConvert::ToMillivolts);
    Item->Reserved = 0;
  }
  return Result;
}

EFI_STATUS OcSetVoltageFrequencyItem(const OcVfItem &Item, UINT32 *Status) {
  return MailboxWrite(MailboxType::Overclocking, Oc::Command(Oc::WriteItem, Item.Domain), OcEncodeVfItem(Item), Status);
}

// --- Steps ------------------------------------------------------------------------------------------------------

VOID CpuOcPreMemInit(ConfigBlockTable *Policy) {
  PostCode(CodeOcStart);
  auto *Config = FindConfigBlock<CpuOverclockingPreMemConfig>(Policy, gCpuOverclockingPreMemConfigGuid);
  if (Config == nullptr || !CpuOverclockingPreMemConfig::Enabled.IsSet(Config->Options)) {
    return;
  }
  ProgramRingLimits(*Config);
  bool ResetNeeded = ProgramPcodeSettings(*Config);
  ProgramCoreVfItem(*Config);
  if (ResetNeeded) {
    PostCode(CodeOcReset);
    SiResetSystem(SiResetType::Warm);
  }
}

VOID SaOverclockingInit(SaOverclockingPreMemConfig *Config) {
  using Block = SaOverclockingPreMemConfig;
  if (Config != nullptr && Block::Enabled.IsSet(Config->Options)) {
    UINT32 Current = 0;
    UINT32 Status  = 0;
    UINT32 Wanted  = Block::PcodeCommandA.IsSet(Config->Options) ? 1 : 0;
    if (Answered(MailboxRead(MailboxType::Pcode, PcodeCommand::ReadSaBit, &Current, &Status), Status) &&
        Current != Wanted) {
      MailboxWrite(MailboxType::Pcode, PcodeCommand::WriteSaBit, Wanted, &Status);
    }

    OcVfItem Sa      = {};
    Sa.MaxRatio      = Config->SaRatio;
    Sa.VoltageMode   = Block::SaVoltageMode.IsSet(Config->Options) ? 1 : 0;
    Sa.VoltageTarget = Sa.VoltageMode == 1 ? Config->SaVoltageTarget : Config->SaAdaptiveTarget;
    Sa.VoltageOffset = Config->SaVoltageOffset;
    Sa.Domain        = static_cast<UINT8>(OcDomain::SystemAgent);
    ApplyVfItem(Sa);

    OcVfItem Io      = {};
    Io.MaxRatio      = Config->IoRatio;
    Io.VoltageMode   = Block::IoVoltageMode.IsSet(Config->Options) ? 1 : 0;
    Io.VoltageTarget = Io.VoltageMode == 1 ? Config->IoVoltageTarget : Config->IoAdaptiveTarget;
    Io.VoltageOffset = Config->IoVoltageOffset;
    Io.Domain        = static_cast<UINT8>(OcDomain::Io);
    ApplyVfItem(Io);

    OcVfItem Analog      = {};
    Analog.VoltageOffset = Config->AnalogVoltageOffset;
    Analog.Domain        = static_cast<UINT8>(OcDomain::Analog);
    ApplyVfItem(Analog);
  }
  MeRequestedResetCheck();
}

VOID MeRequestedResetCheck() {
  UINT32 FamilyModel = GetCpuFamilyModel();
  if (FamilyModel == static_cast<UINT32>(CpuFamily::Mobile8) ||
      FamilyModel == static_cast<UINT32>(CpuFamily::Mobile4) || WdtCheckStatus() != 0) {
    return;
  }
  UINT8 ResetRequested = 0;
  MeQueryResetRequest(&ResetRequested);
  if (ResetRequested == 0) {
    return;
  }
  WdtReloadAndStart(WatchdogSeconds);
  WdtAllowKnownReset();
  PeiServicesResetSystem2(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
  Silicon::DeadLoop();
}

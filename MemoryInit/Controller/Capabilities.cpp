// The controller's capability registers against the policy and the DIMMs: the frequency limit, the first output
// fields, and which channels, DIMMs and features this boot uses.
#include "../Include/Capabilities.h"
#include "../Include/McAccess.h"
#include "../Include/MrcClock.h"
#include "../Include/Registers/HostBridge.h"
#include "../Include/Registers/Platform.h"
#include "../Include/Spd.h"
#include "../Include/TaskSteps.h"

namespace {

// Reaches PCI configuration space through its memory-mapped window: the window base plus the
// offset the platform service computes. These reads are not counted in RegisterReads.
UINT32 HostBridgeRead32(MrcHostRecord &Host, UINT32 Register) {
  const auto &Services = MrcServices(Host).Platform;
  return Target(Services.MmioRead32)(
      Host.Input.PciExpressBase +
      Target(Services.GetPciExpressOffset)(HostBridge::Bus, HostBridge::Device, HostBridge::Function, Register));
}

bool IsLowPower(const MrcHostRecord &Host) {
  return Host.Input.LowPowerCpu != 0;
}

// True when the policy runs only pass zero, or runs both passes and the sequencer is still on pass
// 0.
bool FirstOfTwoPasses(const MrcHostRecord &Host) {
  const auto Selection = static_cast<MrcPassSelection>(Host.Input.Policy.PassSelection);
  return Selection == MrcPassSelection::PassZero ||
         (Selection == MrcPassSelection::BothPasses && Target(Host.Sequencer)->Pass == 0);
}

/// The data rate of the first of two passes.
UINT32 FirstPassDataRate(const MrcHostRecord &Host) {
  // A nonzero rate from the policy block wins over the defaults below, which depend on the DRAM
  // type.
  const UINT16 Given = Target(Host.Input.PolicyBlock)->FirstPassDataRate;
  if (Given != 0) {
    return Given;
  }
  return Host.Output.DramType == MrcDramType::Ddr4 ? 1333 : 1067;
}

bool TwoDimmChannel(const MrcHostRecord &Host) {
  for (const auto &Channel : Host.Output.Channels) {
    if (Channel.DimmCount == 2) {
      return true;
    }
  }
  return false;
}

} // namespace

// Takes the lowest of the requested rate and what the capability registers allow, and stores it
// with its reference clock and clock period. The DRAM type must be known by now, since it selects
// which cap field is read.
VOID MrcGetCapabilityFrequencyLimit(MrcHostRecord &Host) {
  const UINT32      A         = HostBridgeRead32(Host, HbCapabilityA::Offset);
  const UINT32      B         = HostBridgeRead32(Host, HbCapabilityB::Offset);
  const UINT32      E         = HostBridgeRead32(Host, HbCapabilityE::Offset);
  auto             &Out       = Host.Output;
  UINT32            Cap       = Out.DramType == MrcDramType::Ddr4     ? HbCapabilityE::Ddr4FrequencyCap.Get(E)
                                : Out.DramType == MrcDramType::Lpddr3 ? HbCapabilityE::Lpddr3FrequencyCap.Get(E)
                                                                      : HbCapabilityB::Ddr3FrequencyCap.Get(B);
  UINT32            Ratio100  = HbCapabilityB::Ratio100Mhz.Get(B);
  MrcReferenceClock Reference = Host.Input.Policy.ReferenceClock != 0 && Ratio100 != 0 ? MrcReferenceClock::Ref100Mhz
                                                                                       : MrcReferenceClock::Ref133Mhz;
  UINT32            Max       = Host.Input.MaxDataRate;
  // Zero and values above 0x7FFFFFFE count as "no limit requested" and become 4133, so that the
  // comparison with Limit further down still works.
  if (Max == 0 || Max > 0x7FFFFFFE) {
    Max = 4133;
  }
  // The override lifts the cap. The 100 MHz ratio is raised to 7 only if the part reported a
  // nonzero one, so the override does not add a reference clock the part lacks.
  const bool Override = HbCapabilityA::FrequencyOverride.IsSet(A);
  if (Override) {
    Cap = 0;
    if (Ratio100 != 0) {
      Out.Ref100MhzAllowed = 1;
      Ratio100             = 7;
    }
  }
  // A cap of 0 gives ratio 10, and other caps count down from 11, so 3 gives 8. A cap of 1 gives
  // 10, or 9 when some channel has two DIMMs.
  const UINT32      RatioLimit = Cap == 0 ? 10 : (Cap == 1 && TwoDimmChannel(Host)) ? 9 : 11 - Cap;
  const UINT32      L100       = MrcRatioToDataRate(Host, Ratio100 + 6, MrcReferenceClock::Ref100Mhz, 100000000);
  const UINT32      L133       = MrcRatioToDataRate(Host, RatioLimit, MrcReferenceClock::Ref133Mhz, 100000000);
  UINT32            Limit;
  MrcReferenceClock LimitReference = MrcReferenceClock::Ref133Mhz;
  // The standard profile is limited on the 133 MHz clock only. Other profiles take the higher of
  // the two limits, and a tie goes to 133 MHz.
  if (Host.Input.Policy.Profile == MrcMemoryProfile::Standard) {
    Limit = Override ? 4133 : L133;
  } else if (Override) {
    Limit          = Reference == MrcReferenceClock::Ref100Mhz ? 3100 : 4133;
    LimitReference = Reference;
  } else {
    Limit          = L100 > L133 ? L100 : L133;
    LimitReference = L100 > L133 ? MrcReferenceClock::Ref100Mhz : MrcReferenceClock::Ref133Mhz;
  }
  // The reference clock changes only when the limit really lowers the rate. Otherwise the one
  // chosen from the policy stays.
  if (Limit < Max) {
    Max       = Limit;
    Reference = LimitReference;
  }
  if (FirstOfTwoPasses(Host)) {
    Max = FirstPassDataRate(Host);
  }
  Out.ReferenceClock = Reference;
  Out.MaxDataRate    = Max;
  // Derived from the final Max, so this has to follow the first-pass replacement.
  Out.MinTckFs       = MrcFrequencyToTck(Max);
}

MrcStatus MrcTaskInitOutputs(MrcHostRecord &Host) {
  auto &Out                 = Host.Output;
  // This is only the policy's wish. MrcTaskCheckCapabilities later settles it against the
  // capability bits and the DIMMs.
  Out.EccEnabled            = MemoryConfigFlags::EccWanted.IsSet(Host.Input.Policy.Flags) ? 1 : 0;
  Out.DdrVoltageSet         = 0;
  Out.ReservedRangesEnabled = Host.Input.Policy.ReservedRangesEnable;
  const auto  &Services     = MrcServices(Host).Platform;
  const UINT32 Base         = Host.Input.RangeBlockBase;
  // A register word is used only if its low half is zero and its upper half is at least 2:
  // 0x300000 gives 48, while 0x10000 falls back to the policy size. Without a base address Word is
  // 0, which also selects the policy.
  auto         RangeSize    = [&](UINT32 Offset, UINT8 PolicySize) {
    const UINT32 Word = Base != 0 ? Target(Services.MmioRead32)(Base + Offset) : 0;
    return static_cast<UINT8>((Word & 0xFFFF) == 0 && Word >= 0x20000 ? Word >> 16 : PolicySize);
  };
  Out.ReservedRangeASize8Mb = RangeSize(0x18, Host.Input.Policy.ReservedRangeASize);
  Out.ReservedRangeBSize8Mb = RangeSize(0x28, Host.Input.Policy.ReservedRangeBSize);
  // Needs Out.DataRate to be settled already. A rate of 2133 is enough to set the flag.
  Out.LowPowerHighRate      = Host.Input.LowPowerLateStepping != 0 && Out.DataRate > 2132 ? 1 : 0;
  return MrcStatus::Success;
}

MrcStatus MrcTaskCheckCapabilities(MrcHostRecord &Host) {
  using A               = HbCapabilityA;
  const UINT32 CapA     = HostBridgeRead32(Host, A::Offset);
  const UINT32 CapB     = HostBridgeRead32(Host, HbCapabilityB::Offset);
  const UINT32 CapD     = HostBridgeRead32(Host, HbDeviceEnable::Offset);
  auto        &Out      = Host.Output;
  auto        &In       = Host.Input;
  // The raw words are saved before the checks, so they are recorded even when the task fails.
  Host.Save.CapabilityA = CapA;
  Host.Save.CapabilityB = CapB;

  const MrcDramType Type = Out.DramType;
  // A DRAM type the processor does not allow is reported as if no DIMM were there.
  if ((Type == MrcDramType::Ddr3 && !A::Ddr3Allowed.IsSet(CapA)) ||
      (Type == MrcDramType::Ddr4 && !HbCapabilityB::Ddr4Allowed.IsSet(CapB)) ||
      (Type == MrcDramType::Lpddr3 && !HbCapabilityB::Lpddr3Allowed.IsSet(CapB))) {
    return MrcStatus::DimmAbsent;
  }
  // Graphics must be both allowed by the capability bits and enabled in the device register.
  // Without it no memory is set aside for it.
  const bool Graphics       = !A::NoGraphics.IsSet(CapA) && HbDeviceEnable::Graphics.IsSet(CapD);
  Out.GraphicsStolenMb      = Graphics ? In.GraphicsStolenMb : 0;
  Out.GttSizeMb             = Graphics ? In.GttSizeMb : 0;
  constexpr UINT32 Limits[] = {32768, 8192, 4096, 2048};
  Out.CapacityLimitMb       = Limits[A::CapacityLimit.Get(CapA)];
  const bool OneDimm        = MemoryConfigFlags::OneDimmPerChannel.IsSet(In.Policy.Flags) || IsLowPower(Host) ||
                       A::OneDimmPerChannel.IsSet(CapA);
  // Forced ECC overrides the policy, and it also wins over the disallow bit in the next test.
  if (A::EccForced.IsSet(CapA)) {
    Out.EccEnabled = 1;
  }
  const bool EccAllowed = A::EccForced.IsSet(CapA) || (!A::EccDisallowed.IsSet(CapA) && Out.EccEnabled != 0);
  if (!EccAllowed) {
    Out.EccEnabled = 0;
  }

  const UINT32 Profile                = static_cast<UINT32>(In.Policy.Profile);
  const UINT32 Rate                   = Out.DataRate;
  MrcStatus    Status                 = MrcStatus::Success;
  // Absent channels keep 0 here, so they cannot pull the common command rate up to 2.
  UINT16       NMode[MrcChannelCount] = {};
  for (UINT32 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    auto &Ch = Out.Channels[Channel];
    if (Ch.State != MrcRecordState::Present) {
      continue;
    }
    MrcTimingSet Timing = Ch.Timings[Profile];
    const bool   Ddr4 = Type == MrcDramType::Ddr4, Ddr3 = Type == MrcDramType::Ddr3;
    // The capability bit asks for two-clock commands under any profile, whereas the rate rules
    // hold for profile 0 only. A DDR3 channel with two DIMMs needs it from 1333, other DDR3 only
    // above 1867.
    const bool   Raise =
        A::TwoClockCommands.IsSet(CapA) ||
        (Profile == 0 && ((Ddr4 && Rate > 2133) || (Ddr3 && Rate > 1867) ||
                          (Ddr3 && Ch.DimmCount == 2 && Rate >= 1333) || (Ddr4 && In.OtherCpu != 0 && Rate >= 1333)));
    if (Raise && Timing.CommandRate < 2) {
      Timing.CommandRate = 2;
    }
    Ch.Timings[Profile] = Timing;
    NMode[Channel]      = Timing.CommandRate;
    for (auto &Dimm : Ch.Dimms) {
      if (Dimm.State != MrcRecordState::Present) {
        continue;
      }
      MrcTimingSet DimmTiming = Dimm.Timings[Profile];
      DimmTiming.CommandRate  = Timing.CommandRate;
      Dimm.Timings[Profile]   = DimmTiming;
      if (!EccAllowed) {
        Dimm.LaneCount = 8;
      } else if (Dimm.Ecc == 0) {
        // One DIMM without ECC turns ECC off for the whole run. If ECC is forced, that DIMM is
        // disabled instead of being run without it.
        Dimm.LaneCount = 8;
        Out.EccEnabled = 0;
        if (A::EccForced.IsSet(CapA)) {
          Dimm.State = MrcRecordState::Disabled;
          Status     = MrcStatus::UnsupportedModule;
        }
      } else {
        Dimm.LaneCount = 9;
      }
    }
  }
  // The error is returned only after the loop, so each unsuitable DIMM has been marked by then.
  if (Status != MrcStatus::Success) {
    return Status;
  }
  // Either channel at two clocks (or more) puts both there.
  const UINT16 Both = (NMode[0] >= 2 || NMode[1] >= 2) ? 2 : 1;
  for (auto &Ch : Out.Channels) {
    if (Ch.State == MrcRecordState::Present) {
      MrcTimingSet Timing = Ch.Timings[Profile];
      Timing.CommandRate  = Both;
      Ch.Timings[Profile] = Timing;
    }
  }
  Out.LaneCount = Out.EccEnabled != 0 ? 9 : 8;

  UINT32 Total = 0, Largest = 0;
  for (UINT32 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    auto &Ch = Out.Channels[Channel];
    if (Ch.State != MrcRecordState::Present) {
      continue;
    }
    UINT32 Size = 0;
    for (const auto &Dimm : Ch.Dimms) {
      Size += Dimm.State == MrcRecordState::Present ? Dimm.SizeMb : 0;
    }
    Ch.SizeMb = Size;
    Total += Size;
    // Picks the channel to keep if only one is allowed. On equal size with one DIMM per channel,
    // the channel with fewer DIMMs wins: 16384 MB in a single DIMM survives the drop below whole,
    // while two of 8192 MB would lose half. Other ties keep the lower channel.
    const auto &Best = Out.Channels[Largest];
    if (Size > Best.SizeMb || (Size == Best.SizeMb && OneDimm && Ch.DimmCount < Best.DimmCount) ||
        Best.State != MrcRecordState::Present) {
      Largest = Channel;
    }
  }
  Out.TotalMemoryMb = Total;
  if (A::OneChannel.IsSet(CapA)) {
    for (UINT32 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      auto &Ch = Out.Channels[Channel];
      if (Ch.State != MrcRecordState::Present || Channel == Largest) {
        continue;
      }
      // Clearing RankPresent along with the state matters because later code tests the rank bits
      // alone.
      Ch.State       = MrcRecordState::Disabled;
      Ch.RankPresent = 0;
      for (auto &Dimm : Ch.Dimms) {
        if (Dimm.State == MrcRecordState::Present) {
          Dimm.State     = MrcRecordState::Disabled;
          Dimm.LaneCount = 0;
        }
      }
    }
  }
  if (OneDimm) {
    for (auto &Ch : Out.Channels) {
      if (Ch.State != MrcRecordState::Present) {
        continue;
      }
      auto &D0 = Ch.Dimms[0];
      auto &D1 = Ch.Dimms[1];
      if (D0.State == MrcRecordState::Present && D1.State == MrcRecordState::Present) {
        // The smaller DIMM is dropped with its ranks, so that nothing later trains ranks that are never set up.
        const UINT32 Drop    = D1.SizeMb > D0.SizeMb ? 0 : 1;
        Ch.Dimms[Drop].State = MrcRecordState::Disabled;
        // Each DIMM owns two rank bits. Dropping DIMM 1 clears mask 0xC, so 0xF becomes 0x3. DIMMs
        // of equal size lose DIMM 1.
        Ch.RankPresent       = static_cast<UINT8>(Ch.RankPresent & ~(3u << (2 * Drop)));
        Ch.DimmCount         = Ch.DimmCount - 1;
      }
    }
  }
  // Starts from 1 and lets a single DIMM without the feature clear it. Running after the drops
  // above keeps disabled DIMMs out of the vote.
  if (MemoryConfigFlags2::RefreshSetup.IsSet(In.Policy.Flags2)) {
    Out.AllDimmsAutoSelfRefresh = 1;
    if (Out.Controller.State == MrcRecordState::Present) {
      for (const auto &Ch : Out.Channels) {
        for (const auto &Dimm : Ch.Dimms) {
          if (Dimm.State == MrcRecordState::Present && Dimm.AutoSelfRefresh == 0) {
            Out.AllDimmsAutoSelfRefresh = 0;
          }
        }
      }
    }
  }
  return MrcStatus::Success;
}

// Brings four mailbox fields in line with the policy and resets the platform if they had to
// change. Mailbox errors end the task with Success, so they do not stop the boot.
MrcStatus MrcTaskMailboxConfigCheck(MrcHostRecord &Host) {
  constexpr UINT32 Kind = 1, ReadCommand = 0x29, WriteCommand = 0x2A;
  if (!HbCapabilityA::FrequencyOverride.IsSet(HostBridgeRead32(Host, HbCapabilityA::Offset))) {
    return MrcStatus::Success;
  }
  const auto &Services = MrcServices(Host).Platform;
  UINT32      Value = 0, Status = 0;
  Target(Services.MailboxRead)(Kind, ReadCommand, &Value, &Status);
  if (Status != 0) {
    return MrcStatus::Success;
  }
  const UINT8 *Fields = Target(Host.Input.PolicyBlock)->MailboxFields;
  // Replaces the low 12 bits with four 3-bit fields and keeps the rest: fields 1, 2, 3, 4 give
  // 0x8D1.
  UINT32       Wanted = Value & ~0xFFFu;
  for (UINT32 Index = 0; Index < 4; ++Index) {
    Wanted |= UINT32{Fields[Index] & 7u} << (3 * Index);
  }
  // This is also what ends the cycle: once the setting has taken hold, the next boot finds no
  // difference and goes on without a reset.
  if (Wanted == Value) {
    return MrcStatus::Success;
  }
  Target(Services.MailboxWrite)(Kind, WriteCommand, Wanted, &Status);
  // A write the processor refused would come back the same after the reset: no reset, so the board cannot loop.
  if (Status != 0) {
    return MrcStatus::Success;
  }
  Target(Services.MailboxRead)(Kind, ReadCommand, &Value, &Status);
  if (Status != 0) {
    return MrcStatus::Success;
  }
  // The reset port takes two writes in this order, preparation first and then the reset itself.
  // Control does not return from here to the caller.
  Target(Services.IoWrite8)(ResetControlPort::Port, ResetControlPort::Prepare);
  Target(Services.IoWrite8)(ResetControlPort::Port, ResetControlPort::Reset);
  for (;;) {
    // The new setting takes effect with the reset.
  }
}

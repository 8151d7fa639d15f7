// LPDDR3 initialisation: the reset with MR63, the mode registers of every rank, and the choice of the second
// write-latency set when every device offers it.
#include "../Include/ControllerConfig.h"
#include "../Include/DramCommands.h"
#include "../Include/McAccess.h"
#include "../Include/MrcWait.h"
#include "../Include/ParameterAccess.h"
#include "../Include/Registers/Controller.h"
#include "../Include/TaskSteps.h"
#include "DramRegisters.h"

namespace {

bool Populated(const MrcHostRecord &Host, UINT8 Channel) {
  return Host.Output.Channels[Channel].State == MrcRecordState::Present;
}

bool RankPresent(const MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  return (Host.Output.Channels[Channel].RankPresent & (1u << Rank)) != 0;
}

MrcModeRegisterShadow &ShadowOf(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  return Host.Output.Channels[Channel].Dimms[Rank >> 1].ModeRegisters[Rank & 1];
}

/// The LPDDR3 mode registers this code programs, in the order they are sent.
enum class Lpddr3Mr : UINT8 { Mr1 = 1, Mr2 = 2, Mr3 = 3, Mr11 = 11 };

constexpr UINT8 Lpddr3Mr1Value         = 0x43; // burst of 8, sequential, write recovery from the device's table
constexpr UINT8 Lpddr3Mr3Value         = 0x01; // output drive strength 34.3 ohms
constexpr UINT8 Lpddr3WriteLatencySetB = 0x40; // MR2 bit 6

/// The rank's on-die termination (MR11): on for the ranks of a channel with two ranks at the high rates of late
/// low-power processors, else off.
UINT8 Lpddr3Mr11Value(const MrcHostRecord &Host, UINT8 Channel) {
  return (Host.Output.LowPowerHighRate != 0 && RankPresent(Host, Channel, 1)) ? 4 : 0;
}

/// The flags of the state-machine command that a rank which ran before gets ahead of its MR63 reset.
constexpr UINT32 Lpddr3ReinitCommandFlags = 27;

/// One command through the mode-register state machine, its fields packed from the flags and value.
MrcStatus Lpddr3SendStateMachineCommand(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT32 Flags, UINT32 Value) {
  UINT32 Address = 0, Bank = 0, Command = 0;
  MrcEncodeMrFields(Flags, Value, Address, Bank, Command);
  const UINT16 Values[MrcDimmsPerChannel] = {static_cast<UINT16>(Address), static_cast<UINT16>(Address)};
  return MrcSendMrs(Host, Channel, static_cast<UINT8>(1u << Rank), static_cast<MrcDramCommand>(Command),
                    static_cast<UINT8>(Bank), Values, 0);
}

/// The CAS write latency of write-latency set B at a data rate.
UINT16 Lpddr3SetBWriteLatency(UINT32 DataRate) {
  return DataRate <= 1333 ? 9 : (DataRate <= 1600 ? 10 : (DataRate <= 1867 ? 12 : 14));
}

} // namespace

UINT8 Lpddr3Mr2ForRate(UINT32 DataRate) {
  if (DataRate <= 1333) {
    return 24;
  }
  if (DataRate <= 1600) {
    return 26;
  }
  if (DataRate <= 1867) {
    return 28;
  }
  return DataRate <= 2133 ? 30 : 0;
}

MrcStatus Lpddr3ResetAndInit(MrcHostRecord &Host) {
  McRegWrite32(Host, McDramResetMask::Offset, 15);
  const UINT32 Control = McRegRead32(Host, McInitControl::Offset);
  McRegWrite32(Host, McInitControl::Offset, (Control & ~McInitControl::Bit3.Mask()) | McDramClock::Start);
  MrcStall(Host, 1);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (Populated(Host, Channel)) {
      const UINT32 Register = McChipSelectEnable::For(Channel);
      McRegWrite32(
          Host, Register,
          McChipSelectEnable::Ranks.Set(McRegRead32(Host, Register), Host.Output.Channels[Channel].Lpddr3CommandLines));
    }
  }
  MrcStall(Host, 4800);
  const bool HoldOdt = Host.Input.BootFlow != MrcBootFlow::Fast;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!Populated(Host, Channel)) {
      continue;
    }
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (!RankPresent(Host, Channel, Rank)) {
        continue;
      }
      if (Host.Output.Lpddr3ModeRegistersDone != 0) {
        // Ranks that ran before first get the command that ends whatever state they were left in.
        const MrcStatus Status = Lpddr3SendStateMachineCommand(Host, Channel, Rank, Lpddr3ReinitCommandFlags, 0);
        if (Status != MrcStatus::Success) {
          return Status;
        }
        MrcStall(Host, 24);
      }
      const MrcStatus Status = Lpddr3ModeRegisterWrite(Host, Channel, Rank, 63, 0xFC, true, HoldOdt);
      if (Status != MrcStatus::Success) {
        return Status;
      }
    }
  }
  MrcStall(Host, 240);
  return MrcStatus::Success;
}

MrcStatus Lpddr3ProgramModeRegisters(MrcHostRecord &Host) {
  if (const MrcStatus Status = MrcIssueZqCalibration(Host, 3, MrcZqKind::Init); Status != MrcStatus::Success) {
    return Status;
  }
  const UINT8 Mr2 = Lpddr3Mr2ForRate(Host.Output.DataRate);
  if (Mr2 == 0) {
    return MrcStatus::FrequencyNotReached;
  }
  const UINT8 Mr2Value =
      static_cast<UINT8>(Mr2 | (Host.Output.Lpddr3WriteLatencySetB != 0 ? Lpddr3WriteLatencySetB : 0));
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!Populated(Host, Channel)) {
      continue;
    }
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (!RankPresent(Host, Channel, Rank)) {
        continue;
      }
      MrcModeRegisterShadow &Shadow = ShadowOf(Host, Channel, Rank);
      // A rank is programmed from scratch until its shadows hold its values; after that the shadows are sent, so
      // that what training changed stays.
      if (Shadow.Mr[1] == 0) {
        Shadow.Mr[2]      = Mr2Value;
        Shadow.Mr[1]      = Lpddr3Mr1Value;
        Shadow.Mr[3]      = Lpddr3Mr3Value;
        Shadow.Lpddr3Mr11 = Lpddr3Mr11Value(Host, Channel);
      }
      const struct {
        Lpddr3Mr Mr;
        UINT16   Value;
      } Writes[] = {{Lpddr3Mr::Mr2, Shadow.Mr[2]},
                    {Lpddr3Mr::Mr1, Shadow.Mr[1]},
                    {Lpddr3Mr::Mr3, Shadow.Mr[3]},
                    {Lpddr3Mr::Mr11, Shadow.Lpddr3Mr11}};
      for (const auto &Write : Writes) {
        const MrcStatus Status = Lpddr3ModeRegisterWrite(Host, Channel, Rank, static_cast<UINT8>(Write.Mr),
                                                         static_cast<UINT8>(Write.Value), false, false);
        if (Status != MrcStatus::Success) {
          return Status;
        }
      }
    }
  }
  if (Host.Output.JedecInitDone == 0) {
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (!Populated(Host, Channel)) {
        continue;
      }
      const UINT32 Register = McLaneOdtControl::For(Channel);
      const UINT32 Value    = McRegRead32(Host, Register) | 0x20;
      McRegWrite32(Host, Register, Host.Output.LowPowerHighRate != 0 ? (Value & ~0x10u) : (Value | 0x10u));
    }
  }
  Host.Output.JedecInitDone           = 1;
  Host.Output.Lpddr3ModeRegistersDone = 1;
  return MrcStatus::Success;
}

MrcStatus DetectLpddr3WriteLatencySet(MrcHostRecord &Host) {
  if (Host.Output.WriteLatencyDetected != 0) {
    return MrcStatus::Success;
  }
  Host.Output.WriteLatencyDetected = 1;
  const UINT8 ShadowsValid         = Host.Output.ShadowsValid;
  Host.Output.ShadowsValid         = 0;
  bool      EveryDeviceOffersSetB  = true;
  MrcStatus Status                 = MrcStatus::Success;
  for (UINT8 Channel = 0; Channel < MrcChannelCount && Status == MrcStatus::Success; ++Channel) {
    if (!Populated(Host, Channel)) {
      continue;
    }
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (!RankPresent(Host, Channel, Rank)) {
        continue;
      }
      UINT8 Mr0[4] = {};
      Status       = Lpddr3ModeRegisterRead(Host, Channel, Rank, 0, Mr0);
      if (Status != MrcStatus::Success) {
        break;
      }
      for (const UINT8 Byte : Mr0) {
        EveryDeviceOffersSetB = EveryDeviceOffersSetB && (Byte & Lpddr3WriteLatencySetB) != 0;
      }
    }
  }
  Host.Output.ShadowsValid = ShadowsValid;
  if (Status != MrcStatus::Success) {
    return Status;
  }
  if (!EveryDeviceOffersSetB || !MemoryConfigFlags2::Lpddr3WriteLatencyDetect.IsSet(Host.Input.Policy.Flags2)) {
    return MrcStatus::Success;
  }
  Host.Output.Lpddr3WriteLatencySetB = 1;
  const UINT16 Cwl                   = Lpddr3SetBWriteLatency(Host.Output.DataRate);
  bool         Changed               = false;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!Populated(Host, Channel)) {
      continue;
    }
    MrcChannelOutput &Ch     = Host.Output.Channels[Channel];
    MrcTimingSet     &Timing = Ch.Timings[static_cast<UINT32>(Host.Input.Policy.Profile)];
    Changed                  = Changed || Timing.Cwl != Cwl;
    Timing.Cwl               = Cwl;
    // The ranks' MR2 shadows are what every later reset sends: they must ask for set B too, or the devices would
    // keep the latency the controller no longer uses.
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (RankPresent(Host, Channel, Rank)) {
        MrcModeRegisterShadow &Shadow = ShadowOf(Host, Channel, Rank);
        Shadow.Mr[2]                  = static_cast<UINT16>(Shadow.Mr[2] | Lpddr3WriteLatencySetB);
      }
    }
  }
  if (!Changed) {
    return MrcStatus::Success;
  }
  MrcProgramTimingRegisters(Host);
  return MrcJedecReset(Host);
}

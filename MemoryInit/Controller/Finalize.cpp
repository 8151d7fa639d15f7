// The last steps of every flow: the mode-register copies the controller replays, the vendor refresh set-up, the
// final controller configuration with its read windows and address ranges, the DDR-IO and controller handshakes,
// the DRAM power values for the processor and the marks that initialisation is done.
#include "../Include/AddressMap.h"
#include "../Include/ControllerConfig.h"
#include "../Include/DramCommands.h"
#include "../Include/McAccess.h"
#include "../Include/MrcWait.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/Controller.h"
#include "../Include/Registers/DdrIo.h"
#include "../Include/Registers/HostBridge.h"
#include "../Include/Sequencer.h"
#include "../Include/TaskSteps.h"
#include "../Training/Turnaround.h"

extern "C" {
#include <Library/DebugLib.h>
}

namespace {

constexpr UINT32 MailboxKind          = 1;
constexpr UINT32 MailboxDramPower[2]  = {0x20, 0x120};
constexpr UINT32 MailboxWarmResetDone = 0x122;

bool FirstOfTwo(const MrcHostRecord &Host) {
  return static_cast<MrcPassSelection>(Host.Input.Policy.PassSelection) == MrcPassSelection::BothPasses &&
         Target(Host.Sequencer)->Pass == 0;
}

/// Sets Bit of McInitControl and waits for the controller to clear it, against a deadline the caller keeps.
bool PulseAndWait(MrcHostRecord &Host, Qz::Field Bit, const MrcDeadline &Deadline) {
  McRegWrite32(Host, McInitControl::Offset, static_cast<UINT32>(McRegRead32(Host, McInitControl::Offset) | Bit.Mask()));
  for (;;) {
    if (!Bit.IsSet(McRegRead32(Host, McInitControl::Offset))) {
      return true;
    }
    if (Deadline.Passed()) {
      return false;
    }
  }
}

MrcStatus MrcWarmResetMcHandshake(MrcHostRecord &Host) {
  const MrcDeadline Deadline(Host);
  if (!PulseAndWait(Host, McInitControl::EnterSelfRefresh, Deadline) ||
      !PulseAndWait(Host, McInitControl::LeaveSelfRefresh, Deadline)) {
    return MrcStatus::HandshakeTimeout;
  }
  UINT32 Status = 0;
  Target(MrcServices(Host).Platform.MailboxWrite)(MailboxKind, MailboxWarmResetDone, 0, &Status);
  return MrcStatus::Success;
}

VOID MrcCommitRangeRegisters(MrcHostRecord &Host) {
  const auto &Out = Host.Output;
  for (UINT32 Index = 0; Index < Out.AddressRangeCount && Index < 4; ++Index) {
    const MrcAddressRange Range   = Out.AddressRanges[Index];
    const UINT64          Address = UINT64{Range.High} << 32 | Range.Low;
    UINT64                Value   = Address | AddressRangeRegister::Enable.Mask();
    if (Out.RemapEnabled != 0 && (UINT64{Out.RemapBase} << 20) <= Address &&
        Address < (UINT64{Out.TotalMemoryMb} << 20)) {
      Value |= AddressRangeRegister::InRemapWindow.Mask();
    }
    McRegWrite64(Host, AddressRangeRegister::For(Index), Value);
  }
}

VOID MrcLockMemoryMapRegisters(MrcHostRecord &Host) {
  McRegWrite32(Host, MemoryMapLock::Offset, MemoryMapLock::Value);
  Target(MrcServices(Host).ProgramUncorePrmrr)(UINT64{Host.Output.SecurityRangeBase} << 20,
                                               UINT64{Host.Input.SecurityRangeMb} << 20);
  if (Host.Input.Policy.LockMemoryMap == 0) {
    return;
  }
  const auto &Services = MrcServices(Host).Platform;
  auto        Address  = [&](UINT32 Register) {
    return Host.Input.PciExpressBase +
           Target(Services.GetPciExpressOffset)(HostBridge::Bus, HostBridge::Device, HostBridge::Function, Register);
  };
  auto SetBit = [&](UINT32 Register, UINT32 Mask) {
    Target(Services.MmioWrite32)(Address(Register), Target(Services.MmioRead32)(Address(Register)) | Mask);
  };
  for (const UINT32 Register :
       {HbTom::Offset, HbTolud::Offset, HbTouud::Offset, HbRemapBase::Offset, HbRemapLimit::Offset,
        HbDmaProtected::Offset, HbGraphicsStolenBase::Offset, HbGttStolenBase::Offset}) {
    SetBit(Register, 1);
  }
  SetBit(HbMeMask::Offset, static_cast<UINT32>(HbMeMask::Lock.Mask()));
  const UINT32 Ggc = Target(Services.MmioRead32)(Address(HbGraphicsControl::Offset)) & 0xFFFF;
  Target(Services.MmioWrite32)(Address(HbGraphicsControl::Offset), Ggc | 1);
  const UINT32 Power = McRegRead32(Host, PowerControl::Offset);
  McRegWrite32(
      Host, PowerControl::Offset,
      PowerControl::ReservedRange.Set(Power, MemoryConfigFlags::ForceReservedRange.IsSet(Host.Input.Policy.Flags)));
}

bool IsPresent(const MrcChannelOutput &Channel) {
  return Channel.State == MrcRecordState::Present;
}

bool WarmOrS3(const MrcHostRecord &Host) {
  return Host.Input.BootFlow == MrcBootFlow::Warm || Host.Input.BootFlow == MrcBootFlow::S3;
}

UINT32 Random32(MrcHostRecord &Host) {
  UINT32 Value = 0;
  if (auto *Random = Target(MrcServices(Host).Platform.GetRandom32); Random != nullptr) {
    Random(&Value);
  }
  return Value;
}

/// Bits 13:12 of DimmMap: the rank selection of an ECC channel.
constexpr UINT32 EccDecoderBits = 0x3000;
/// The controller's replay block: the mode-register words of the first present rank and its control word (a
/// second control word in the second of two passes). Where the control word lies is this code's choice: the word
/// after the four data words.
struct ReplayWords : McChannelBlockRegister<0x43A0> {};
struct ReplayControl : McChannelBlockRegister<0x43B0> {};
struct ReplayControlSecond : McChannelBlockRegister<0x43CC> {};
struct Lpddr3ReplayWord : McChannelBlockRegister<0x43C8> {};
struct RefreshSetupControl : McRegister<0x4C28> {}; // the broadcast of 0x4028
struct ChannelMisc28Read : McChannelBlockRegister<0x4028> {};
struct SchedulerBroadcast2C : McRegister<0x4C2C> {};
struct CpgcSequenceControl : McChannelRegister<0x48A8, 8> {};
constexpr UINT32 LeaveSelfRefreshMode = 0x3000;

/// The manufacturer word at SPD bytes 117-118, as the vendor overrides store it.
UINT16 ManufacturerWord(const MrcDimmInput &Dimm) {
  return static_cast<UINT16>(Dimm.Spd[117] | Dimm.Spd[118] << 8);
}

/// LPDDR3 parts name their vendor in mode register 5: the vendor's manufacturer word goes into the SPD image, where
/// the refresh set-up and the next boot's identity check look for it.
VOID MrcLpddr3VendorOverrides(MrcHostRecord &Host) {
  struct VendorWord {
    UINT8  Id;
    UINT16 Word;
  };
  static constexpr VendorWord Vendors[] = {{0x01, 0xCE00}, {0x03, 0xFE02}, {0x06, 0xAD00}, {0xFF, 0x2C00}};
  if (Host.Output.DramType != MrcDramType::Lpddr3 || Host.Input.BootFlow != MrcBootFlow::Cold || FirstOfTwo(Host)) {
    return;
  }
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcChannelOutput &Out = Host.Output.Channels[Channel];
    for (UINT8 Rank = 0; IsPresent(Out) && Rank < MrcRanksPerChannel; ++Rank) {
      UINT8 Result[4] = {};
      if ((Out.RankPresent & (1U << Rank)) == 0 ||
          Lpddr3ModeRegisterRead(Host, Channel, Rank, 5, Result) != MrcStatus::Success) {
        continue;
      }
      for (const VendorWord &Each : Vendors) {
        if (Each.Id != Result[3]) {
          continue;
        }
        UINT8       *Spd    = Host.Input.Channels[Channel].Dimms[Rank / 2].Spd;
        const bool   OldMap = Spd[2] == 0xF1;
        const UINT32 Module = OldMap ? 117 : 320, Dram = OldMap ? 148 : 350;
        for (const UINT32 At : {Module, Dram}) {
          Spd[At]     = static_cast<UINT8>(Each.Word);
          Spd[At + 1] = static_cast<UINT8>(Each.Word >> 8);
        }
      }
    }
  }
}

/// Rank control flags (input flag 10): the lanes' 0x6C bit 6 and the group controls' bit 28.
VOID MrcSetRankControlFlags(MrcHostRecord &Host) {
  if (!MemoryConfigFlags::RankControls.IsSet(Host.Input.Policy.Flags)) {
    return;
  }
  MrcSequencerState &State = *Target(Host.Sequencer);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsPresent(Host.Output.Channels[Channel])) {
      continue;
    }
    for (UINT8 Lane = 0; Lane < Host.Output.LaneCount && Lane < MrcLaneCount; ++Lane) {
      State.Channels[Channel].Lane6C[Lane] =
          static_cast<UINT32>(State.Channels[Channel].Lane6C[Lane] | LaneControl6C::RankControl.Mask());
      McRegWrite32(Host, LaneControl6C::For(Channel, Lane), State.Channels[Channel].Lane6C[Lane]);
    }
    UINT32 Registers[] = {RankControl320C::For(Channel), RankControl1C1C::For(Channel), RankControl121C::For(Channel),
                          RankControl1810::For(Channel)};
    const UINT32 Count = Host.Output.DramType == MrcDramType::Lpddr3 ? 4 : 3;
    for (UINT32 Index = 0; Index < Count; ++Index) {
      McRegWrite32(Host, Registers[Index],
                   static_cast<UINT32>(McRegRead32(Host, Registers[Index]) | RankControlBit.Mask()));
    }
  }
}

/// The receive-window field of every lane's 0x70 word, from the latest receive enable of the channel.
VOID MrcSetReadWindows(MrcHostRecord &Host) {
  MrcSequencerState &State = *Target(Host.Sequencer);
  const bool         Lp    = Host.Output.DramType == MrcDramType::Lpddr3;
  const UINT32       Ui    = Host.Output.UnitIntervalPs;
  const UINT32       E     = Lp ? (Ui == 0 ? 63 : (63 + Ui - 1) / Ui) : 1;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcChannelOutput &Out = Host.Output.Channels[Channel];
    if (!IsPresent(Out)) {
      continue;
    }
    MrcChannelRegisterImage &Image  = State.Channels[Channel];
    UINT32                   Latest = 0;
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      for (UINT8 Lane = 0; (Out.RankPresent & (1U << Rank)) != 0 && Lane < Host.Output.LaneCount; ++Lane) {
        const UINT32 Value = Out.ReadR0[MrcLaneCount * Rank + Lane];
        Latest             = Value > Latest ? Value : Latest;
      }
    }
    const UINT32 G = 2 * E + Latest / 64 + ((Image.Lane6C[0] >> 31) & 1) + 15;
    const UINT32 V = G > 31 ? 31 : G;
    for (UINT8 Lane = 0; Lane < Host.Output.LaneCount && Lane < MrcLaneCount; ++Lane) {
      const UINT32 H = Image.Lane6C[Lane];
      UINT32       Window;
      if ((Image.LaneBroadcast80 & (1U << 30)) != 0) {
        const UINT32 Current = LaneControl70::ReadWindow.Get(Image.Lane70[Lane]);
        Window               = V > Current ? V : Current;
      } else {
        const INT32 Start = static_cast<INT32>(((H >> 14) & 0xF) << 28) >> 28;
        INT32       Sum   = Start + static_cast<INT32>((H >> 18) & 7) + 14;
        Sum               = Sum > 31 ? 31 : Sum;
        Window            = static_cast<UINT32>(Sum < 17 ? 17 : Sum);
      }
      Image.Lane70[Lane] = LaneControl70::ReadWindow.Set(Image.Lane70[Lane], Window);
      McRegWrite32(Host, LaneControl70::For(Channel, Lane), Image.Lane70[Lane]);
    }
  }
}

/// The read-window byte of each present rank of channel 0 for the system agent (input flag 12).
VOID MrcFinalizeChannelTiming(MrcHostRecord &Host) {
  if (!MemoryConfigFlags::SplitMode.IsSet(Host.Input.Policy.Flags)) {
    return;
  }
  const UINT32 B = McRegRead32(Host, RoundTripLatency::For(0)), C = McRegRead32(Host, WriteClockOffset::For(0));
  const UINT32 D = McRegRead32(Host, SchedulerControl::For(0)), E = McRegRead32(Host, ChannelMisc30::For(0));
  const UINT32 F   = Target(Host.Sequencer)->Channels[0].Timing4070;
  const INT32  G   = static_cast<INT32>(((D >> 2) & 3) % 3);
  const INT32  C31 = static_cast<INT32>(C >> 31);
  const INT32  X   = Host.Output.DramType == MrcDramType::Ddr3 && G + static_cast<INT32>((F >> 21) & 0x1F) - C31 == 5;
  const UINT32 Ui  = Host.Output.UnitIntervalPs;
  const INT32 Y = Host.Output.DramType == MrcDramType::Lpddr3 && Ui != 0 ? static_cast<INT32>((2500 + Ui - 1) / Ui) : 0;
  const INT32 K = ((E >> 24) & 3) == 2 ? static_cast<INT32>((E >> 26) & 7) : 1;
  UINT32      Value = 0;
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if ((Host.Output.Channels[0].RankPresent & (1U << Rank)) == 0) {
      continue;
    }
    const INT32 Byte = (4 * K + C31 - X - Y - G - static_cast<INT32>((F >> 16) & 0x1F) - 4) * 2 +
                       static_cast<INT32>((B >> (8 * Rank)) & 0x7F) - static_cast<INT32>((C >> (2 * Rank)) & 3) -
                       static_cast<INT32>(D >> 29) + 4;
    Value |= (static_cast<UINT32>(Byte) & 0xFF) << (8 * Rank);
  }
  const UINT32 Offset = Target(Host.Sequencer)->Pass == 1 ? 0xC94 : 0xC04;
  Target(MrcServices(Host).Platform.MmioWrite32)(Host.Input.RangeBlockBase + Offset, Value);
}

/// The address ranges the controller is asked to watch: the policy's, or random ones.
VOID MrcProgramRangeRegisters(MrcHostRecord &Host) {
  auto       &Out   = Host.Output;
  const UINT8 Count = Host.Input.Policy.AddressRangeCount;
  UINT8       Kept  = 0;
  if (Count > 4) {
    // Random ranges below the top of upper memory, each tried a bounded number of times.
    const UINT64 Limit  = (UINT64{Out.Touud} << 20) - 1;
    const UINT32 Wanted = Count - 4U > 4 ? 4 : Count - 4U;
    for (UINT32 Entry = 0; Entry < Wanted; ++Entry) {
      for (UINT32 Try = 0; Try < 1000; ++Try) {
        const UINT64 Address = ((UINT64{Random32(Host)} << 32 | Random32(Host)) & Limit) & ~UINT64{0x3F};
        if (MrcIsAddressInUsableMemory(Host, Address) == 0) {
          Out.AddressRanges[Kept] = {static_cast<UINT32>(Address), static_cast<UINT32>(Address >> 32)};
          ++Kept;
          break;
        }
      }
    }
  } else {
    for (UINT32 Entry = 0; Entry < Count; ++Entry) {
      const MrcAddressRangeInput In = Host.Input.Policy.AddressRanges[Entry];
      const MrcAddressRange      Range{In.Low & ~0x3FU, In.High & 0x7FU};
      const UINT64               Address = UINT64{Range.High} << 32 | Range.Low;
      bool                       Repeat  = false;
      for (UINT32 Other = 0; Other < Kept; ++Other) {
        const MrcAddressRange Earlier = Out.AddressRanges[Other];
        Repeat                        = Repeat || (Earlier.Low == Range.Low && Earlier.High == Range.High);
      }
      if (!Repeat && MrcIsAddressInUsableMemory(Host, Address) == 0) {
        Out.AddressRanges[Kept++] = Range;
      }
    }
  }
  Out.AddressRangeCount = Kept;
}

} // namespace

MrcStatus MrcTaskLoadModeRegisterCopies(MrcHostRecord &Host) {
  const auto &Out      = Host.Output;
  const bool  Ddr4     = Out.DramType == MrcDramType::Ddr4;
  const bool  Lp       = Out.DramType == MrcDramType::Lpddr3;
  const bool SecondSet = static_cast<MrcPassSelection>(Host.Input.Policy.PassSelection) == MrcPassSelection::BothPasses;
  const UINT32 Ui      = Out.UnitIntervalPs;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcChannelOutput &Ch = Out.Channels[Channel];
    if (!IsPresent(Ch)) {
      continue;
    }
    auto Shadow = [&](UINT8 Rank) -> const MrcModeRegisterShadow & {
      return Ch.Dimms[Rank / 2].ModeRegisters[Rank % 2];
    };
    auto Copy = [&](UINT32 Slot, UINT32 Value) {
      McRegWrite32(Host, LaneModeRegisterCopy::For(Channel, Slot, 0), Value);
    };
    INT32 First = -1;
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if ((Ch.RankPresent & (1U << Rank)) != 0 && First < 0) {
        First = Rank;
      }
    }
    UINT32 Control = 0x0F;
    if (Lp) {
      for (UINT8 Rank = 0; Rank < 2; ++Rank) {
        const MrcModeRegisterShadow &M = Shadow(Rank);
        Copy(Rank, UINT32{M.Mr[1]} | UINT32{M.Mr[2]} << 16);
        Copy(Rank + 2U, UINT32{M.Mr[3]} | UINT32{M.Lpddr3Mr11} << 16);
      }
      if (First >= 0) {
        const MrcModeRegisterShadow &M = Shadow(static_cast<UINT8>(First));
        McRegWrite32(Host, Lpddr3ReplayWord::For(Channel),
                     (M.Mr[1] & 0xFFU) | (M.Mr[2] & 0xFFU) << 8 | (M.Mr[3] & 0xFFU) << 16 |
                         (M.Lpddr3Mr11 & 0xFFU) << 24);
      }
      Control = 0xF0000;
    } else {
      for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
        const MrcModeRegisterShadow &M = Shadow(Rank);
        if ((Ch.RankPresent & (1U << Rank)) != 0) {
          Copy(Rank, UINT32{M.Mr[0]} | UINT32{M.Mr[1]} << 16);
        }
        if (Rank % 2 == 1 && (Ch.RankPresent & (3U << (Rank - 1))) != 0) {
          const MrcModeRegisterShadow &Low = Shadow(Rank - 1U);
          Copy(4U + Rank / 2, UINT32{Low.Mr[2]} | UINT32{M.Mr[2]} << 16);
          if (Ddr4) {
            Copy(6U + Rank / 2, UINT32{Low.Mr[5]} | UINT32{M.Mr[5]} << 16);
          }
        }
        if (Ddr4 && (Ch.RankPresent & (1U << Rank)) != 0) {
          UINT64 Devices = 0;
          for (UINT32 Device = 0; Device < 8; ++Device) {
            Devices |= UINT64{M.Ddr4VrefDq[Device] & 0x7FU} << (8 * Device);
          }
          McRegWrite64(Host, Ddr4DeviceVref::For(Channel) + 8U * Rank, Devices);
        }
      }
      if (First >= 0) {
        const MrcModeRegisterShadow &M = Shadow(static_cast<UINT8>(First));
        McRegWrite32(Host, ReplayWords::For(Channel), (M.Mr[0] & 0x3FFFU) | (M.Mr[1] & 0x3FFFU) << 16);
        McRegWrite32(Host, ReplayWords::For(Channel) + 4, (M.Mr[2] & 0x3FFFU) | (M.Mr[3] & 0x3FFFU) << 16);
        if (Ddr4) {
          McRegWrite32(Host, ReplayWords::For(Channel) + 8, (M.Mr[4] & 0x3FFFU) | (M.Mr[5] & 0x3FFFU) << 16);
          McRegWrite32(Host, ReplayWords::For(Channel) + 12, M.Mr[6] & 0x3FFFU);
        }
      }
      if (Ddr4) {
        Control |= 0x40047F | ((Ui == 0 ? 0 : (149999 + 2 * Ui) / (2 * Ui)) & 0xFF) << 24;
      }
    }
    McRegWrite32(Host, SecondSet ? ReplayControlSecond::For(Channel) : ReplayControl::For(Channel), Control);
  }
  return MrcStatus::Success;
}

MrcStatus MrcTaskVendorRefreshSetup(MrcHostRecord &Host) {
  if (!MemoryConfigFlags2::RefreshSetup.IsSet(Host.Input.Policy.Flags2)) {
    return MrcStatus::Success;
  }
  const MemoryConfig &Policy = Host.Input.Policy;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcChannelOutput &Out = Host.Output.Channels[Channel];
    if (!IsPresent(Out)) {
      continue;
    }
    bool AnyDdr4 = false, AllCounted = true;
    for (const auto &Dimm : Out.Dimms) {
      if (Dimm.State == MrcRecordState::Present) {
        AnyDdr4    = AnyDdr4 || Dimm.DramType == MrcDramType::Ddr4;
        AllCounted = AllCounted && Dimm.MaxActivateCount != 0;
      }
    }
    if (AnyDdr4) {
      continue;
    }
    const UINT32 Low = Random32(Host), High = Random32(Host);
    McRegWrite64(Host, VendorRefreshSeed::For(Channel), UINT64{High} << 32 | Low);
    UINT32 Value = (Policy.VendorRefreshBits & 0xFU) << 6;
    for (UINT8 Slot = 0; Slot < MrcDimmsPerChannel; ++Slot) {
      if (Out.Dimms[Slot].State != MrcRecordState::Present) {
        continue;
      }
      const UINT16 Maker = ManufacturerWord(Host.Input.Channels[Channel].Dimms[Slot]);
      if (Maker == 0xCE00 || Maker == 0xFE02) {
        Value |= 1U << (14 + Slot);
      }
      if (Maker == 0xFE02) {
        Value |= 1U << (23 + Slot);
      }
      Value |= 1U << (1 + 2 * Slot);
    }
    McRegWrite32(Host, RefreshSetupControl::Offset, McRegRead32(Host, ChannelMisc28Read::For(0)) | 0x80000000U);
    McRegWrite32(Host, VendorRefreshBits::For(Channel), Value);
    if (!AllCounted || Policy.RefreshWorkaround == 1) {
      McRegWrite32(Host, VendorRefreshEnable::For(Channel),
                   static_cast<UINT32>(McRegRead32(Host, VendorRefreshEnable::For(Channel)) |
                                       VendorRefreshEnable::Enable.Mask()));
    }
  }
  return MrcStatus::Success;
}

MrcStatus MrcTaskWaitDdrIoInit(MrcHostRecord &Host) {
  const bool Both =
      static_cast<MrcPassSelection>(Host.Input.Policy.PassSelection) == MrcPassSelection::BothPasses && WarmOrS3(Host);
  const UINT32 Saved2C     = McRegRead32(Host, ChannelMisc2C::For(0));
  const UINT32 Saved210[2] = {McRegRead32(Host, ChannelMisc210::For(0)), McRegRead32(Host, ChannelMisc210::For(1))};
  if (Both) {
    McRegWrite32(Host, SchedulerBroadcast2C::Offset, Saved2C | 0x81);
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      McRegWrite32(Host, ChannelMisc210::For(Channel), ChannelMisc210::Middle.Set(Saved210[Channel], 0));
    }
  }
  McRegWrite32(Host, CpgcSequenceControl::For(0), LeaveSelfRefreshMode);
  McRegWrite32(Host, CpgcSequenceControl::For(1), LeaveSelfRefreshMode);
  if (!MrcWaitUntil(Host, [&] {
        return !McSelfRefreshStatus::InSelfRefresh.IsSet(McRegRead32(Host, McSelfRefreshStatus::Offset));
      })) {
    return MrcStatus::Failure;
  }
  if (Both) {
    WaitCommandIdleAndTrigger(Host);
    McRegWrite32(Host, SchedulerBroadcast2C::Offset, Saved2C);
    McRegWrite32(Host, ChannelMisc210::For(0), Saved210[0]);
    McRegWrite32(Host, ChannelMisc210::For(1), Saved210[1]);
  }
  ProgramPowerDownConfig(Host);
  return MrcStatus::Success;
}

MrcStatus MrcTaskMcInitHandshake(MrcHostRecord &Host) {
  const UINT32 Control = McRegRead32(Host, McInitControl::Offset);
  if (Target(Host.Sequencer)->Pass == 1) {
    McRegWrite32(Host, McInitControl::Offset, static_cast<UINT32>(Control | McInitControl::LeaveSelfRefresh.Mask()));
    if (!MrcWaitUntil(
            Host, [&] { return !McInitControl::LeaveSelfRefresh.IsSet(McRegRead32(Host, McInitControl::Offset)); })) {
      return MrcStatus::HandshakeTimeout;
    }
    return MrcStatus::Success;
  }
  // Power-down off while the controller enters self-refresh.
  const UINT8 Mode                = Host.Input.Policy.PowerDownMode;
  Host.Input.Policy.PowerDownMode = 0;
  ProgramPowerDownConfig(Host);
  Host.Input.Policy.PowerDownMode = Mode;
  McRegWrite32(Host, McInitControl::Offset,
               static_cast<UINT32>(Control | McInitControl::EnterSelfRefresh.Mask() | McInitControl::Bit3.Mask()));
  if (!MrcWaitUntil(Host,
                    [&] { return !McInitControl::EnterSelfRefresh.IsSet(McRegRead32(Host, McInitControl::Offset)); })) {
    return MrcStatus::HandshakeTimeout;
  }
  if (!MrcWaitUntil(Host, [&] {
        return McSelfRefreshStatus::InSelfRefresh.IsSet(McRegRead32(Host, McSelfRefreshStatus::Offset));
      })) {
    return MrcStatus::HandshakeTimeout;
  }
  return MrcStatus::Success;
}

MrcStatus MrcTaskFinalizeController(MrcHostRecord &Host) {
  auto              &Out   = Host.Output;
  MrcSequencerState &State = *Target(Host.Sequencer);
  const UINT32       Flags = Host.Input.Policy.Flags;
  const bool         Lp    = Out.DramType == MrcDramType::Lpddr3;
  MrcShouldSkipTask(Host, MrcTaskId::FinalizeStart);
  MrcLpddr3VendorOverrides(Host);
  MrcSetRankControlFlags(Host);

  State.CompControl = static_cast<UINT32>(State.CompControl & ~CompControl::Bit23.Mask());
  McRegWrite32(Host, CompControl::Offset, State.CompControl);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsPresent(Out.Channels[Channel])) {
      continue;
    }
    if (MemoryConfigFlags::ScramblerSeed.IsSet(Flags)) {
      McRegWrite32(Host, ScramblerSeed::For(Channel), (Random32(Host) & 0xFFFF) * 2 + 0x3E0001);
    }
    if (!MemoryConfigFlags::KeepPatternBit23.IsSet(Flags)) {
      // Each channel's own scheduler control (0x400 apart).
      McRegWrite32(
          Host, SchedulerControl::For(Channel),
          static_cast<UINT32>(McRegRead32(Host, SchedulerControl::For(Channel)) & ~SchedulerControl::Bit23.Mask()));
    }
    if (Out.EccEnabled == 1) {
      McRegWrite32(Host, DimmMap::For(Channel), McRegRead32(Host, DimmMap::For(Channel)) | EccDecoderBits);
    }
  }
  MrcTaskWaitDdrIoInit(Host);

  if (!MrcTrainingEnable::Turnarounds.IsSet(Host.Input.Policy.TrainingEnable) || Lp) {
    if (Lp) {
      for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
        if (IsPresent(Out.Channels[Channel])) {
          State.Channels[Channel].LaneBroadcast80 |= 1U << 30;
          McRegWrite32(Host, LaneUpdate::For(Channel, McAllLanes), State.Channels[Channel].LaneBroadcast80);
        }
      }
    }
    // Without the turnaround step (which sets them itself) the receive windows follow from receive enable.
    ProgramRxOdtSampWindows(Host);
  }
  ProgramRxOdtSampDuration(Host);
  MrcSetReadWindows(Host);

  MrcFinalizeChannelTiming(Host);
  McCommandWithDelay(Host);
  MrcShouldSkipTask(Host, MrcTaskId::FinalizeTimingDone);
  ProgramPowerThermalConfig(&Host);
  if (!MemoryConfigFlags::PolicyPowerWeights.IsSet(Flags)) {
    ProgramDimmPowerWeights(Host);
  }
  MrcProgramRangeRegisters(Host);
  return MrcStatus::Success;
}

MrcStatus MrcTaskSendPowerMailbox(MrcHostRecord &Host) {
  const MemoryConfig *Policy = Target(Host.Input.PolicyBlock);
  if (Policy == nullptr || Policy->SendPowerMailbox != 1 || FirstOfTwo(Host)) {
    return MrcStatus::Success;
  }
  auto *Write = Target(MrcServices(Host).Platform.MailboxWrite);
  if (Write == nullptr) {
    return MrcStatus::Success;
  }
  const UINT32 Dimms = Host.Output.Channels[0].DimmCount + Host.Output.Channels[1].DimmCount;
  const UINT32 Vdd   = Host.Output.VddMv[static_cast<UINT32>(Host.Input.Policy.Profile)];
  for (UINT32 Index = 0; Index < 2; ++Index) {
    const UINT16 Scaled = static_cast<UINT16>(UINT64{Dimms} * Vdd * Policy->DramPowerFactor[Index] / 1000);
    const UINT16 Value  = static_cast<UINT16>(UINT32{Scaled} * 256 / 1000);
    UINT32       Status = 0;
    Write(MailboxKind, MailboxDramPower[Index], Value, &Status);
  }
  return MrcStatus::Success;
}

MrcStatus MrcTaskSetMcInitDone(MrcHostRecord &Host) {
  if (FirstOfTwo(Host)) {
    return MrcStatus::Success;
  }
  if (static_cast<MrcPassSelection>(Host.Input.Policy.PassSelection) == MrcPassSelection::PassZero) {
    if (const MrcStatus Status = MrcWarmResetMcHandshake(Host); Status != MrcStatus::Success) {
      return Status;
    }
  }
  MrcCommitRangeRegisters(Host);
  McRegWrite32(Host, McInitControl::Offset,
               static_cast<UINT32>(McRegRead32(Host, McInitControl::Offset) | McInitControl::Bit0.Mask() |
                                   McInitControl::Bit3.Mask() | McInitControl::Bit7.Mask()));
  MrcLockMemoryMapRegisters(Host);
  if (!MrcWaitUntil(Host, [&] { return McInitControl::Done.IsSet(McRegRead32(Host, McInitControl::Offset)); })) {
    return MrcStatus::Failure;
  }
  McRegWrite32(Host, CompCycle::Offset, CompCycle::FinalValue);
  McRegWrite64(Host, McInitDoneMark::Offset, 1);
  return MrcStatus::Success;
}

MrcStatus MrcCallPlatformHookStep(MrcHostRecord &Host) {
  Target(MrcServices(Host).TxtScleanHook)();
  return MrcStatus::Success;
}

// Mode-register writes and ZQ calibration through the controller's state machine, and the LPDDR3 command register.
#include "../Include/DramCommands.h"
#include "../Include/McAccess.h"
#include "../Include/MrcWait.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/TestEngine.h"
#include "DramRegisters.h"

namespace {

/// Swaps bits A and B of Value.
constexpr UINT32 SwapBits(UINT32 Value, unsigned A, unsigned B) {
  // Differ is 1 only when the two bits disagree, so the XOR flips both or neither. For 0x08 with
  // bits 3 and 4, Differ is 1 and 0x08 ^ 0x18 gives 0x10.
  const UINT32 Differ = ((Value >> A) ^ (Value >> B)) & 1;
  return Value ^ (Differ << A | Differ << B);
}

} // namespace

// Rewires a mode-register write for a rank whose address pins are crossed, so that the DRAM sees
// the intended bits. The result has the layout of an entry's low word, bank from bit 24 and
// address in bits 0 to 15. Bank 1 with address 0x0008 becomes 0x02000010.
UINT32 MirrorRankAddress(const MrcDimmOutput &Dimm, UINT8 Bank, UINT16 Address) {
  UINT32 A = Address;
  UINT32 B = Bank;
  A        = SwapBits(SwapBits(SwapBits(A, 3, 4), 5, 6), 7, 8);
  B        = SwapBits(B, 0, 1);
  // DDR4 mirrors one more address pair. The upper bank bits are crossed only for x8 devices, since
  // a x16 device has a single bank-group pin and nothing to swap it with.
  if (Dimm.DramType == MrcDramType::Ddr4) {
    A = SwapBits(A, 11, 13);
    if (Dimm.DeviceWidth == 8) {
      B = SwapBits(B, 2, 3);
    }
  }
  return B << 24 | (A & 0xFFFF);
}

// Queues one entry per selected rank, lets the state machine send them all and waits for it to
// finish. Values holds one value per DIMM, so both ranks of a DIMM get the same one. The call
// borrows the test engine's channel control and gives it back before it returns.
MrcStatus MrcSendMrs(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, MrcDramCommand Command, UINT8 Bank,
                     const UINT16 Values[MrcDimmsPerChannel], UINT8 Mode) {
  const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
  // The buffer is emptied first because each entry write appends; leftovers from an earlier call
  // would otherwise be sent too.
  McRegWrite32(Host, McMrsReset::For(Channel), McMrsReset::Value);
  UINT32 Entries = 0;
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    // A rank needs to be both present and requested, so a caller can pass 0xF to mean every rank
    // that exists.
    if ((Ch.RankPresent & RankMask & (1u << Rank)) == 0) {
      continue;
    }
    const MrcDimmOutput &Dimm  = Ch.Dimms[Rank >> 1];
    const UINT16         Value = Values[Rank >> 1];
    // Only the odd rank of a DIMM can be mirrored. The even rank takes bank and value as they are,
    // in the same layout that MirrorRankAddress returns.
    const UINT32         Low   = ((Rank & 1) != 0 && Dimm.Rank1Mirrored == 1) ? MirrorRankAddress(Dimm, Bank, Value)
                                                                              : static_cast<UINT32>(Bank) << 24 | Value;
    // The low four bits are chip selects that are active low: rank 2 gives 0xF & ~4 = 0xB, which
    // selects that rank alone.
    const UINT32         High  = 0x0F000000u | static_cast<UINT32>(Command) << 8 | (0xFu & ~(1u << Rank));
    McRegWrite64(Host, McMrsEntry::For(Channel), static_cast<UINT64>(High) << 32 | Low);
    ++Entries;
  }
  // With nothing queued the machine is never started. This also protects the count below, where
  // Entries - 1 would wrap for zero.
  if (Entries == 0) {
    return MrcStatus::Failure;
  }
  // The hardware takes the entry count minus one from bit 16 up, so four entries give 0x30000.
  // Mode 0 stands for the default of 3, and other modes go in unchanged.
  McRegWrite32(Host, McMrsControl::For(Channel),
               (((Entries - 1) << 16) & 0x7FFFF) | (Mode == 0 ? 3u : Mode) | McMrsControl::Base);

  // The whole register is saved, as only its mode field is changed for this job and the test
  // engine's other settings have to survive it.
  const UINT32 Saved         = McRegRead32(Host, McEngineChannelControl::For(Channel));
  const UINT32 EngineCommand = (Saved & ~McEngineChannelControl::ModeMask) | McEngineChannelControl::CommandMode;
  McRegWrite32(Host, McEngineChannelControl::For(Channel), EngineCommand);
  McRegWrite32(Host, McEngineChannelCommand::For(Channel), McEngineChannelCommand::ClearStatus);
  // Old status is cleared while the engine is in command mode, and only then does the mode field
  // move to the value used for the run. A stale done or error bit could otherwise end the wait
  // below at once.
  McRegWrite32(Host, McEngineChannelControl::For(Channel), (Saved & ~McEngineChannelControl::ModeMask) | 0x2000);
  McRegWrite32(Host, McMrsStart::For(Channel), 1);
  McRegWrite32(Host, McEngineChannelCommand::For(Channel), McEngineChannelCommand::Start);

  // The state machine reports done on bit 16 + channel and an error on bit channel. A machine that never ends
  // is a time-out; either way the engine's channel control is put back.
  bool       Error = false;
  // An error ends the wait early and counts as done, so Done being false means a time-out alone.
  // Error keeps the result of the last poll for the return value.
  const bool Done  = MrcWaitUntil(Host, [&] {
    const UINT32 Status = McRegRead32(Host, McEngineStatus::Offset);
    Error               = (Status & (1u << Channel)) != 0;
    return Error || (Status & (1u << (16 + Channel))) != 0;
  });
  McRegWrite32(Host, McEngineChannelControl::For(Channel), Saved);
  McRegWrite32(Host, McEngineChannelCommand::For(Channel), McEngineChannelCommand::ClearStatus);
  if (!Done) {
    return MrcStatus::HandshakeTimeout;
  }
  return Error ? MrcStatus::Failure : MrcStatus::Success;
}

// The mode-register number travels in the bank field, and Mode 0 picks the default of MrcSendMrs.
// Any type other than DDR4 gets the DDR3 command, so LPDDR3 has to use its own register path
// instead.
MrcStatus MrcSendMrsToRanks(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, UINT8 Mr,
                            const UINT16 Values[MrcDimmsPerChannel]) {
  const MrcDramCommand Command =
      Host.Output.DramType == MrcDramType::Ddr4 ? MrcDramCommand::Ddr4ModeRegister : MrcDramCommand::Ddr3ModeRegister;
  return MrcSendMrs(Host, Channel, RankMask, Command, Mr, Values, 0);
}

// The value is repeated for both DIMMs, so RankMask alone decides who receives it.
MrcStatus MrcWriteModeRegister(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, UINT8 Mr, UINT16 Value) {
  const UINT16 Values[MrcDimmsPerChannel] = {Value, Value};
  return MrcSendMrsToRanks(Host, Channel, RankMask, Mr, Values);
}

// Writes one LPDDR3 mode register through the command register. Setting the Busy bit launches the
// command and the hardware clears it at the end, so the same Idle test serves before and after.
MrcStatus Lpddr3ModeRegisterWrite(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Mr, UINT8 Value, bool ResetForm,
                                  bool HoldOdt) {
  const UINT32 Register = McLpddr3Command::For(Channel);
  auto         Idle     = [&] { return !McLpddr3Command::Busy.IsSet(McRegRead32(Host, Register)); };
  if (!MrcWaitUntil(Host, Idle)) {
    return MrcStatus::HandshakeTimeout;
  }
  const UINT32 Odt = McOdtHold::For(Channel);
  // The hold is taken only once the interface is idle. The early time-out return above therefore
  // has nothing to undo.
  if (HoldOdt) {
    McRegWrite32(Host, Odt, McRegRead32(Host, Odt) | McOdtHold::HoldOdt.Mask());
  }
  const UINT32 Old = McRegRead32(Host, Register);
  // Bits 20 and up keep their old contents, and the fields below are rebuilt. Rank 1, register 10
  // and value 0xFF in the normal form give 0x8005FF0A when the kept bits are zero.
  McRegWrite32(Host, Register,
               (Old & 0xFFF00000u) | 0x80000000u | (ResetForm ? 3u : 1u) << 18 | static_cast<UINT32>(Rank) << 16 |
                   static_cast<UINT32>(Value) << 8 | Mr);
  const bool Done = MrcWaitUntil(Host, Idle);
  // The hold is released on a time-out as well, before the status is returned.
  if (HoldOdt) {
    McRegWrite32(Host, Odt, McRegRead32(Host, Odt) & ~McOdtHold::HoldOdt.Mask());
  }
  return Done ? MrcStatus::Success : MrcStatus::HandshakeTimeout;
}

// Reads one mode register and returns four bytes in DRAM bit order. On a time-out Result is left
// untouched.
MrcStatus Lpddr3ModeRegisterRead(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Mr, UINT8 Result[4]) {
  const UINT32 Register = McLpddr3Command::For(Channel);
  auto         Idle     = [&] { return !McLpddr3Command::Busy.IsSet(McRegRead32(Host, Register)); };
  if (!MrcWaitUntil(Host, Idle)) {
    return MrcStatus::HandshakeTimeout;
  }
  const UINT32 Old = McRegRead32(Host, Register);
  // Bit 8 distinguishes a read from a write here, and the two form bits at 18 and 19 stay zero.
  // Busy again starts the command.
  McRegWrite32(Host, Register, (Old & 0xFFF00100u) | 0x80000100u | static_cast<UINT32>(Rank) << 16 | Mr);
  if (!MrcWaitUntil(Host, Idle)) {
    return MrcStatus::HandshakeTimeout;
  }
  // The data register is read only after Busy has cleared, as its contents belong to this command
  // only from then on.
  const UINT32 Data = McRegRead32(Host, McLpddr3ReadData::For(Channel));
  Lpddr3UnscrambleReadData(Host.Input.Channels[Channel], Data, Result);
  const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
  if (Ch.Dimms[Rank >> 1].DeviceWidth == 32) {
    // A x32 device answers on its first byte only; the result keeps one byte per device pair.
    Result[1] = Result[0];
    Result[3] = Result[2];
  }
  return MrcStatus::Success;
}

VOID Lpddr3UnscrambleReadData(const MrcChannelInput &Wiring, UINT32 Data, UINT8 Result[4]) {
  for (UINT32 Byte = 0; Byte < 4; ++Byte) {
    // The DQS map names the controller lane that carries the DRAM byte; the lane's row of the DQ map names the
    // controller bit of each DRAM DQ. A lane whose row was never filled, or an entry out of range, reads straight.
    const UINT8  Lane    = Wiring.Lpddr3DqsByteMap[Byte] < 8 ? Wiring.Lpddr3DqsByteMap[Byte] : static_cast<UINT8>(Byte);
    const UINT8 *Row     = &Wiring.Lpddr3CaFeedbackMap[8 * Lane];
    bool         RowSet  = false;
    const UINT8  Carried = static_cast<UINT8>(Data >> (8 * Byte));
    // A filled row is a permutation of 0 to 7 and so has at most one zero. Eight zeros can
    // therefore only mean that the row was left empty.
    for (UINT32 Bit = 0; Bit < 8; ++Bit) {
      RowSet = RowSet || Row[Bit] != 0;
    }
    UINT8 Value = 0;
    for (UINT32 Dq = 0; Dq < 8; ++Dq) {
      // Row is indexed by the DRAM's bit and yields the controller's bit. If Row[0] is 3, bit 3 of
      // the carried byte lands in bit 0 of Value.
      const UINT32 From = (RowSet && Row[Dq] <= 7) ? Row[Dq] : Dq;
      Value             = static_cast<UINT8>(Value | ((Carried >> From) & 1u) << Dq);
    }
    Result[Byte] = Value;
  }
}

// Sends a raw command code to one rank. The register is written whole, without keeping its old
// contents as the mode-register write does.
MrcStatus Lpddr3SendCommand(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT32 Code, UINT32 Mask) {
  const UINT32 Register = McLpddr3Command::For(Channel);
  auto         Idle     = [&] { return !McLpddr3Command::Busy.IsSet(McRegRead32(Host, Register)); };
  if (!MrcWaitUntil(Host, Idle)) {
    return MrcStatus::HandshakeTimeout;
  }
  // The mask is inverted because the hardware field marks the bits to leave out; its low nine bits
  // end up at bits 20 to 28 of the command word, above the rank at bit 16.
  const UINT32 Selects = ((~Mask << 4) & 0x1FFFu) | Rank;
  // The code is split in two: its low byte goes to bits 8 to 15 and its bits 8 to 12 to bits 3 to
  // 7. Code 0x1234 contributes 0x3400 and 0x90.
  McRegWrite32(Host, Register, 0x80080006u | ((Selects << 8 | (Code & 0xFF)) << 8) | ((Code >> 5) & 0xF8));
  return MrcWaitUntil(Host, Idle) ? MrcStatus::Success : MrcStatus::HandshakeTimeout;
}

// Starts the mode-register replay on all channels together and returns when each present channel
// has finished. The first time-out ends the call.
MrcStatus WaitCommandIdleAndTrigger(MrcHostRecord &Host) {
  if (const MrcStatus Status = McCommandWaitIdle(Host); Status != MrcStatus::Success) {
    return Status;
  }
  auto ReplayIdle = [&](UINT8 Channel) {
    return !ModeRegisterReplayStart::Start.IsSet(McRegRead32(Host, ModeRegisterReplayStart::For(Channel)));
  };
  // Each present channel has to be quiet in both its command and its replay logic before the
  // broadcast, because that single write reaches all of them at once.
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (Host.Output.Channels[Channel].State != MrcRecordState::Present) {
      continue;
    }
    const bool Idle = MrcWaitUntil(Host, [&] {
      return !McLpddr3Command::Busy.IsSet(McRegRead32(Host, McLpddr3Command::For(Channel))) && ReplayIdle(Channel);
    });
    if (!Idle) {
      return MrcStatus::HandshakeTimeout;
    }
  }
  McRegWrite32(Host, ModeRegisterReplayStart::Broadcast, 1);
  // Completion is polled per channel. The state test comes first in the condition, so an absent
  // channel is not polled and cannot cause a time-out.
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (Host.Output.Channels[Channel].State == MrcRecordState::Present &&
        !MrcWaitUntil(Host, [&] { return ReplayIdle(Channel); })) {
      return MrcStatus::HandshakeTimeout;
    }
  }
  McCommandWithDelay(Host);
  return MrcStatus::Success;
}

// Builds the 64 data bits for one burst line, one byte per lane. A mask of 0x005 gives
// 0xFFFFFFFFFFFEFFFE, with lanes 0 and 2 addressed.
UINT64 Ddr4PerDeviceSelectPattern(UINT16 LaneMask) {
  UINT64 Pattern = 0;
  for (UINT32 Lane = 0; Lane < 8; ++Lane) {
    // Every DQ of a device that is not addressed is high; the addressed devices see DQ0 low.
    const UINT64 Byte = (LaneMask & (1u << Lane)) != 0 ? 0xFEu : 0xFFu;
    Pattern |= Byte << (8 * Lane);
  }
  return Pattern;
}

// Writes MR6 to chosen devices of one rank by per-device addressing. The shadow is only read here,
// so recording the new value is left to the caller.
MrcStatus MrcWriteDdr4DeviceMr6(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT16 LaneMask, UINT16 Mr6) {
  MrcModeRegisterShadow &Shadow = Host.Output.Channels[Channel].Dimms[Rank >> 1].ModeRegisters[Rank & 1];
  const UINT8            Ranks  = static_cast<UINT8>(1u << Rank);
  const UINT32           Low = CpgcPatternData::For(Channel), High = Low + 4;
  const UINT32           Pointer = CpgcPatternLoadPointer::For(Channel), Index = CpgcPatternLoadIndex::For(Channel);
  // The pattern line is shared with the test engine, so its old contents are kept for the restore
  // at the end.
  const UINT32           SavedLow = McRegRead32(Host, Low), SavedHigh = McRegRead32(Host, High);

  // Enter per-device addressing, with the rank's own MR5 in place; line 0 of the pattern selects the devices.
  MrcStatus Status = MrcWriteModeRegister(Host, Channel, Ranks, 5, Shadow.Mr[5]);
  if (Status == MrcStatus::Success) {
    Status = MrcWriteModeRegister(Host, Channel, Ranks, 3, static_cast<UINT16>(Shadow.Mr[3] | Ddr4PerDeviceModeBit));
  }
  if (Status == MrcStatus::Success) {
    const UINT64 Pattern = Ddr4PerDeviceSelectPattern(LaneMask);
    // Pointer and index are set before the data words, because they determine where in the pattern
    // storage the words land.
    McRegWrite32(Host, Pointer, 0x08000000u);
    McRegWrite32(Host, Index, 0x10000u);
    McRegWrite32(Host, Low, static_cast<UINT32>(Pattern));
    McRegWrite32(Host, High, static_cast<UINT32>(Pattern >> 32));
    UINT16 Value = static_cast<UINT16>(Mr6 | 0x80u);
    // DDR4 takes a new reference voltage only in its training mode, MR6 bit 7. Two writes go out
    // with the bit set, to enter the mode and then to load the value, and the third clears it to
    // leave. A pause follows each one.
    for (int Write = 0; Write < 3 && Status == MrcStatus::Success; ++Write) {
      if (Write == 2) {
        Value = static_cast<UINT16>(Value & ~0x80u);
      }
      Status = MrcWriteModeRegister(Host, Channel, Ranks, 6, Value);
      MrcStall(Host, 3);
    }
  }
  // Leave per-device addressing and put the rank's MR5 and the pattern line back, whatever happened above.
  const MrcStatus Exit =
      MrcWriteModeRegister(Host, Channel, Ranks, 3, static_cast<UINT16>(Shadow.Mr[3] & ~Ddr4PerDeviceModeBit));
  const MrcStatus Back = MrcWriteModeRegister(Host, Channel, Ranks, 5, Shadow.Mr[5]);
  McRegWrite32(Host, Pointer, 0x08000000u);
  McRegWrite32(Host, Index, 0x10000u);
  McRegWrite32(Host, Low, SavedLow);
  McRegWrite32(Host, High, SavedHigh);
  McRegWrite32(Host, Index, 0);
  // The first failure is the one reported: the write itself, then leaving the mode, then restoring
  // MR5.
  if (Status != MrcStatus::Success) {
    return Status;
  }
  return Exit != MrcStatus::Success ? Exit : Back;
}

// Calibrates the output drivers and terminations of the populated channels in ChannelMask, by MR10
// on LPDDR3 and by the ZQ command otherwise. If the mask selects no populated channel, nothing is
// sent and the result is Success.
MrcStatus MrcIssueZqCalibration(MrcHostRecord &Host, UINT8 ChannelMask, MrcZqKind Kind) {
  struct ZqForm {
    UINT8  Lpddr3Value;
    UINT16 Address;
  };
  // Indexed by Kind, so the rows must stay in the order of the enumeration. The address 1024 is
  // bit 10, which selects the long calibration in the DDR3 and DDR4 ZQ command; 0 selects the
  // short one.
  static constexpr ZqForm Forms[] = {{0xFF, 1024}, {0xAB, 1024}, {0x56, 0}, {0xC3, 0}};
  // The range test has to come before Kind is used as an index.
  if (static_cast<UINT32>(Kind) >= 4) {
    return MrcStatus::InvalidArgument;
  }
  const ZqForm     &Form      = Forms[static_cast<UINT32>(Kind)];
  const MrcDramType Type      = Host.Output.DramType;
  const bool        PerRank   = Type == MrcDramType::Ddr4 && (Host.Input.Policy.Flags2 & (1u << 10)) != 0;
  bool              AllRanks  = false;
  MrcStatus         Status    = MrcStatus::Success;
  const UINT16      Values[2] = {Form.Address, Form.Address};
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
    if ((ChannelMask & (1u << Channel)) == 0 || Ch.State != MrcRecordState::Present) {
      continue;
    }
    const bool  NextInMask = Channel + 1u < MrcChannelCount && (ChannelMask & (1u << (Channel + 1))) != 0;
    // A short calibration uses mode 7 on a channel whose successor is not in the mask, and mode 1
    // elsewhere. Neither is 0, so the default of MrcSendMrs is not taken.
    const UINT8 Mode       = (Kind == MrcZqKind::Short && !NextInMask) ? 7 : 1;
    if (Type == MrcDramType::Lpddr3) {
      for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
        if ((Ch.RankPresent & (1u << Rank)) != 0) {
          Status = Lpddr3ModeRegisterWrite(Host, Channel, Rank, 10, Form.Lpddr3Value, false, false);
          if (Status != MrcStatus::Success) {
            return Status;
          }
        }
      }
      // One wait per channel covers all its ranks, which were started one after the other.
      MrcStall(Host, Kind == MrcZqKind::Init ? 6 : (Kind == MrcZqKind::Short ? 2 : 0));
    } else if (PerRank) {
      for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
        if ((Ch.RankPresent & (1u << Rank)) == 0) {
          continue;
        }
        // Each rank is sent alone and waited for before the next, so that calibrations within a
        // channel do not overlap.
        Status = MrcSendMrs(Host, Channel, static_cast<UINT8>(1u << Rank), MrcDramCommand::Ddr4Zq, 0, Values, Mode);
        if (Status != MrcStatus::Success) {
          return Status;
        }
        MrcStall(Host, Kind == MrcZqKind::Init ? 37 : 5);
      }
    } else {
      const MrcDramCommand Command = Type == MrcDramType::Ddr4 ? MrcDramCommand::Ddr4Zq : MrcDramCommand::Ddr3Zq;
      Status                       = MrcSendMrs(Host, Channel, 0xF, Command, 0, Values, Mode);
      if (Status != MrcStatus::Success) {
        return Status;
      }
      // The wait is put off until after the loop, so channels calibrate side by side and share it.
      // DDR3 gets no wait here.
      AllRanks = true;
    }
  }
  if (AllRanks && (Type == MrcDramType::Ddr4 || Type == MrcDramType::Lpddr3)) {
    MrcStall(Host, Kind == MrcZqKind::Init ? 19 : 2);
  }
  return Status;
}

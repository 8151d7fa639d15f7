// The mode-register builders and their termination tables, the DDR4 data reference voltage, the DRAM reset and the
// initialisation sequences of each DRAM type, and the re-initialisation of the ranks after a restore.
#include "../Include/ControllerConfig.h"
#include "../Include/DramCommands.h"
#include "../Include/McAccess.h"
#include "../Include/McHandshakes.h"
#include "../Include/MrcWait.h"
#include "../Include/ParameterAccess.h"
#include "../Include/Registers/Controller.h"
#include "../Include/TaskSteps.h"
#include "DramRegisters.h"

namespace {

/// MR1 bit 12 turns the DRAM's data outputs off.
constexpr UINT32 Mr1OutputsOff = 1u << 12;

constexpr MrcOdtRow None{0xFF, 0xFF, 0xFF}; // marks a missing row in the tables below

// A row is missing only when all three values are 0xFF. A single 0 or 255 is a legal setting, so
// testing one field would not be enough.
constexpr bool IsRow(const MrcOdtRow &Row) {
  return !(Row.RttWr == None.RttWr && Row.RttNom == None.RttNom && Row.RttPark == None.RttPark);
}

// Termination rows per population index: one DIMM SR, DR; two DIMMs SR-SR, SR-DR, DR-SR, DR-DR.
using OdtRows                      = MrcOdtRow[6];
constexpr OdtRows Ddr4Board17Dimm0 = {{80, 0, 240},   {80, 0, 240},   {240, 48, 0},
                                      {240, 40, 240}, {240, 48, 120}, {240, 60, 120}};
constexpr OdtRows Ddr4Board17Dimm1 = {{80, 0, 240},   {80, 0, 240},   {240, 48, 0},
                                      {240, 48, 240}, {240, 40, 120}, {240, 60, 120}};
constexpr OdtRows Ddr4Board2       = {{80, 0, 240}, {80, 0, 240}, None, None, None, None};
constexpr OdtRows Ddr4Board05      = {{120, 0, 0}, {120, 0, 0}, None, None, None, None};
constexpr OdtRows Ddr3Board17      = {{60, 0, 0}, {60, 0, 0}, {60, 30, 0}, {60, 30, 0}, {60, 30, 0}, {60, 30, 0}};
constexpr OdtRows Ddr3Board3       = {{60, 60, 0}, {60, 60, 0}, {60, 40, 0}, {60, 40, 0}, {60, 40, 0}, {60, 40, 0}};
constexpr OdtRows Ddr3Board0256    = {{120, 0, 0}, {120, 0, 0}, None, None, None, None};

// The result points into a static table, so it stays valid and must not be freed. Null covers both
// an absent table and a missing row.
const MrcOdtRow *PickRow(const OdtRows *Rows, UINT32 Index) {
  return Rows != nullptr && IsRow((*Rows)[Index]) ? &(*Rows)[Index] : nullptr;
}

// Boards 1 and 7 have a table for each DIMM slot. The other listed boards have rows for DIMM 0
// only, so asking for DIMM 1 returns null.
const MrcOdtRow *GetDdr4OdtRow(UINT32 Board, UINT8 Dimm, UINT32 Index) {
  switch (Board) {
    case 1:
    case 7:
      return PickRow(Dimm == 0 ? &Ddr4Board17Dimm0 : &Ddr4Board17Dimm1, Index);
    case 2:
      return Dimm == 0 ? PickRow(&Ddr4Board2, Index) : nullptr;
    case 0:
    case 5:
      return Dimm == 0 ? PickRow(&Ddr4Board05, Index) : nullptr;
    default:
      return nullptr;
  }
}

// Boards 1, 3 and 7 use the same rows for both slots, unlike the DDR4 lookup. The rest answer for
// DIMM 0 only.
const MrcOdtRow *GetDdr3OdtRow(UINT32 Board, UINT8 Dimm, UINT32 Index) {
  switch (Board) {
    case 1:
    case 7:
      return PickRow(&Ddr3Board17, Index);
    case 3:
      return PickRow(&Ddr3Board3, Index);
    case 0:
    case 2:
    case 5:
    case 6:
      return Dimm == 0 ? PickRow(&Ddr3Board0256, Index) : nullptr;
    default:
      return nullptr;
  }
}

// Stands for infinite resistance. It must be tested for before any arithmetic, because as a plain
// number it would count as 65535 ohms.
constexpr UINT16 Open = 0xFFFF;

/// Two terminations in parallel, rounded; an open one leaves the other.
UINT16 Parallel(UINT16 A, UINT16 B) {
  if (A == Open) {
    return B;
  }
  if (B == Open) {
    return A;
  }
  // The product is formed in 32 bits, as two 16-bit values can overflow 16. Adding half the sum
  // rounds to the nearest: 95 and 255 give (24225 + 175) / 350 = 69.
  const UINT32 Sum = UINT32{A} + B;
  return static_cast<UINT16>((UINT32{A} * B + Sum / 2) / Sum);
}

/// A table value in ohms as a termination: off and high impedance are open; 15 ohms of the path are added.
UINT16 Termination(UINT8 Ohms) {
  return (Ohms == 0 || Ohms == 255) ? Open : static_cast<UINT16>(Ohms + 15);
}

// The policy's profile chooses the timing set, so the mode registers follow the profile in use.
const MrcTimingSet &ChannelTiming(const MrcHostRecord &Host, UINT8 Channel) {
  return Host.Output.Channels[Channel].Timings[static_cast<UINT32>(Host.Input.Policy.Profile)];
}

bool Populated(const MrcHostRecord &Host, UINT8 Channel) {
  return Host.Output.Channels[Channel].State == MrcRecordState::Present;
}

// Two rank bits belong to each DIMM, 0x3 for DIMM 0 and 0xC for DIMM 1; one present rank is
// enough.
bool DimmPresent(const MrcChannelOutput &Ch, UINT8 Dimm) {
  return (Ch.RankPresent & (3u << (2 * Dimm))) != 0;
}

/// How a mode register's value is computed for one DIMM: Compute(channel, DIMM, value) returns the value or a failing
/// status. It only borrows the caller's function, so that every mode register shares one sending loop.
class ModeRegisterCompute {
public:
  // The constraint keeps this template from taking over when a ModeRegisterCompute is itself
  // copied, which would otherwise wrap the wrapper.
  template <class Function>
  requires(!std::is_same_v<std::remove_cvref_t<Function>, ModeRegisterCompute>) ModeRegisterCompute(Function &&Compute)
      : mContext(const_cast<VOID *>(static_cast<const VOID *>(&Compute))),
        mCall([](VOID *Context, UINT8 Channel, UINT8 Dimm, UINT32 &Value) {
          // The lambda captures nothing, so it converts to a plain function pointer. It restores
          // the type that was erased when the address was stored.
          return (*static_cast<std::remove_reference_t<Function> *>(Context))(Channel, Dimm, Value);
        }) {}
  MrcStatus operator()(UINT8 Channel, UINT8 Dimm, UINT32 &Value) const { return mCall(mContext, Channel, Dimm, Value); }

private:
  // Not owned. The callable has to outlive this object, which holds for a function passed straight
  // into a BuildAndSend call.
  VOID *mContext;
  MrcStatus (*mCall)(VOID *, UINT8, UINT8, UINT32 &);
};

/// Computes (or, with valid shadows, takes) the value of one mode register for each present DIMM of each populated
/// channel and sends it.
MrcStatus BuildAndSend(MrcHostRecord &Host, UINT8 Mr, ModeRegisterCompute ComputeValue, bool PerDimm = false) {
  // Stays Success when no channel is populated. The first failing computation or send ends the
  // call, by which time earlier channels may already have been written.
  MrcStatus Status = MrcStatus::Success;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!Populated(Host, Channel)) {
      continue;
    }
    MrcChannelOutput &Ch = Host.Output.Channels[Channel];
    // On this path ComputeValue is not called; what an earlier pass stored is replayed, one rank
    // at a time because the ranks may have come to differ.
    if (Host.Output.ShadowsValid != 0) {
      // Each rank gets its own shadow.
      for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
        if ((Ch.RankPresent & (1u << Rank)) == 0) {
          continue;
        }
        UINT16 Value = Ch.Dimms[Rank >> 1].ModeRegisters[Rank & 1].Mr[Mr];
        // Bit 7 of MR6 is DDR4's reference-voltage training mode. It is masked out before the
        // first initialisation is done, so that a stored value cannot put the DRAM into that mode.
        if (Mr == 6 && Host.Output.JedecInitDone == 0) {
          Value = static_cast<UINT16>(Value & ~0x80u);
        }
        const UINT16 Values[2] = {Value, Value};
        Status                 = MrcSendMrsToRanks(Host, Channel, static_cast<UINT8>(1u << Rank), Mr, Values);
        if (Status != MrcStatus::Success) {
          return Status;
        }
      }
      continue;
    }
    // A missing DIMM keeps 0 here. It does no harm, since MrcSendMrs skips ranks that are not
    // present.
    UINT16 Values[MrcDimmsPerChannel] = {};
    for (UINT8 Dimm = 0; Dimm < MrcDimmsPerChannel; ++Dimm) {
      if (!DimmPresent(Ch, Dimm)) {
        continue;
      }
      UINT32 Value = 0;
      if (const MrcStatus Computed = ComputeValue(Channel, Dimm, Value); Computed != MrcStatus::Success) {
        return Computed;
      }
      Values[Dimm] = static_cast<UINT16>(Value);
      // Both ranks start from the same value, and the shadow is filled before the write is sent.
      for (auto &Shadow : Ch.Dimms[Dimm].ModeRegisters) {
        Shadow.Mr[Mr] = Values[Dimm];
      }
      // A per-DIMM send goes out at once with only that DIMM's ranks, 0xC for DIMM 1. Otherwise
      // one send after the loop covers the channel, so a failed computation leaves that whole
      // channel unwritten.
      if (PerDimm) {
        Status = MrcSendMrsToRanks(Host, Channel, static_cast<UINT8>(3u << (2 * Dimm)), Mr, Values);
        if (Status != MrcStatus::Success) {
          return Status;
        }
      }
    }
    if (!PerDimm) {
      Status = MrcSendMrsToRanks(Host, Channel, 0xF, Mr, Values);
      if (Status != MrcStatus::Success) {
        return Status;
      }
    }
  }
  return Status;
}

// The position is the code and the entry the CAS latency it selects. The 0 marks a code that must
// not be matched.
constexpr UINT8 Ddr4Mr0CasTable[16] = {9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24, 0, 17, 19, 21};

MrcStatus ComputeDdr3Mr0(MrcHostRecord &Host, UINT8 Channel, UINT32 &Value) {
  const MrcTimingSet &T = ChannelTiming(Host, Channel);
  UINT32              Wr;
  // Write recovery has no linear coding in DDR3: 5 to 8 map to 1 to 4, then even values continue
  // from 5, and 16 wraps to 0. Values between, such as 9, are refused and not rounded.
  switch (T.Twr) {
    case 5:
      Wr = 1;
      break;
    case 6:
      Wr = 2;
      break;
    case 7:
      Wr = 3;
      break;
    case 8:
      Wr = 4;
      break;
    case 10:
      Wr = 5;
      break;
    case 12:
      Wr = 6;
      break;
    case 14:
      Wr = 7;
      break;
    case 16:
      Wr = 0;
      break;
    default:
      return MrcStatus::WriteRecoveryNotCoded;
  }
  const UINT8 PowerDown = Host.Input.Policy.PowerDownMode;
  // Ends up as bit 12, the DLL control for precharge power-down. Modes 0 and 1 set it on any CPU,
  // modes 2 and 255 only when the CPU is not a low-power one.
  const bool  SlowExit  = PowerDown <= 1 || ((PowerDown == 2 || PowerDown == 255) && Host.Input.LowPowerCpu == 0);
  // Bit 8 resets the DLL. The latency code is split, with three bits from bit 4 and the overflow
  // above 11 in bit 2. Latency 11 gives 0x70, while 13 gives 0x10 | 0x04. With latency 11 and
  // recovery 12 the value is 0xD70 before bit 12.
  Value = 1u << 8 | ((T.Cl - 4u) & 7) << 4 | (T.Cl > 11 ? 1u : 0u) << 2 | Wr << 9 | (SlowExit ? 1u : 0u) << 12;
  return MrcStatus::Success;
}

MrcStatus ComputeDdr4Mr0(MrcHostRecord &Host, UINT8 Channel, UINT32 &Value) {
  const MrcTimingSet &T = ChannelTiming(Host, Channel);
  // Only these recovery times have a code. The check also guarantees that the subtraction of 10
  // further down cannot wrap.
  switch (T.Twr) {
    case 10:
    case 12:
    case 14:
    case 16:
    case 18:
    case 20:
    case 24:
      break;
    default:
      return MrcStatus::WriteRecoveryNotCoded;
  }
  // DDR4 has one field for both write recovery and read-to-precharge, with the first fixed at
  // twice the second. Timings that break the ratio cannot be expressed.
  if (T.Twr != 2 * T.Trtp) {
    return MrcStatus::WriteRecoveryMismatch;
  }
  // One past the last index, used as the mark for a latency that was not found.
  UINT32 Code = 16;
  for (UINT32 J = 0; J < 16; ++J) {
    if (Ddr4Mr0CasTable[J] != 0 && Ddr4Mr0CasTable[J] == T.Cl) {
      Code = J;
      break;
    }
  }
  if (Code == 16) {
    return MrcStatus::CasLatencyNotCoded;
  }
  // Recovery 10 to 20 in steps of 2 gives 0 to 5. The step from 20 to 24 breaks the formula, so 24
  // is set to 6 by hand.
  const UINT32 Wr = T.Twr == 24 ? 6 : (T.Twr - 10u) / 2;
  // The lowest code bit sits apart in bit 2, and the other three start at bit 4. Latency 16 is
  // code 7, giving 0x34; with recovery 16 and the DLL reset bit the value is 0x734.
  Value           = 1u << 8 | (Code & 1) << 2 | (Code >> 1) << 4 | Wr << 9;
  return MrcStatus::Success;
}

MrcStatus ComputeDdr3Mr2(MrcHostRecord &Host, UINT8 Channel, UINT8 Dimm, UINT32 &Value) {
  const MrcDimmOutput &D   = Host.Output.Channels[Channel].Dimms[Dimm];
  const MrcOdtRow     *Row = GetOdtTableEntry(Host, Channel, Dimm);
  if (Row == nullptr) {
    return MrcStatus::Failure;
  }
  // Adding 3 modulo 8 equals subtracting 5, the lowest write latency DDR3 codes. A latency of 8
  // gives code 3, or 0x18 in place.
  Value                 = ((ChannelTiming(Host, Channel).Cwl + 3u) & 7) << 3;
  // The workaround blocks automatic self-refresh unless all DIMMs support it, so one DIMM without
  // it affects the others as well.
  const bool AsrBlocked = (Host.Input.Policy.Flags2 & 1u) != 0 && Host.Input.Policy.RefreshWorkaround == 1 &&
                          Host.Output.AllDimmsAutoSelfRefresh != 1;
  // Bits 6 and 7 exclude each other: the extended temperature range in bit 7 is chosen by hand
  // only when the DRAM does not manage self-refresh itself.
  if (D.AutoSelfRefresh != 0 && !AsrBlocked) {
    Value |= 1u << 6;
  } else {
    Value |= (D.DoubleRefresh != 0 ? 1u : 0u) << 7;
  }
  // DDR3 has just two write terminations, 60 and 120 ohms; other table values turn it off.
  Value |= (Row->RttWr == 60 ? 1u : (Row->RttWr == 120 ? 2u : 0u)) << 9;
  SetRefreshControlField(Host, Channel, Dimm, static_cast<UINT16>(Value));
  return MrcStatus::Success;
}

MrcStatus ComputeDdr4Mr2(MrcHostRecord &Host, UINT8 Channel, UINT8 Dimm, UINT32 &Value) {
  const MrcOdtRow *Row = GetOdtTableEntry(Host, Channel, Dimm);
  if (Row == nullptr) {
    return MrcStatus::Failure;
  }
  const UINT32 Cwl  = ChannelTiming(Host, Channel).Cwl;
  // Latencies 9 to 12 are coded one by one as 0 to 3, and from 14 up in steps of 2: 14 is 4, 16 is
  // 5 and 18 is 6.
  const UINT32 Code = Cwl <= 12 ? Cwl - 9 : ((Cwl - 14) / 2 | 4);
  // Setting bits 6 and 7 together selects automatic self-refresh. EncodeRttWr replaces only bits 9
  // to 11, so these and the latency code come through.
  Value             = EncodeRttWr(Row->RttWr, static_cast<UINT16>((Code & 7) << 3 | 3u << 6));
  SetRefreshControlField(Host, Channel, Dimm, static_cast<UINT16>(Value));
  return MrcStatus::Success;
}

UINT8 Ddr4WriteCommandLatency(UINT32 Rate) {
  return Rate <= 1600 ? 0 : (Rate <= 2400 ? 1 : 2);
}
UINT8 Ddr4TccdLCode(UINT32 Rate) {
  // The spacing grows with the data rate and is coded from 4 up: a rate of 2133 needs 6 clocks and
  // returns 2.
  const UINT32 E = Rate <= 1333 ? 4 : (Rate <= 1867 ? 5 : (Rate <= 2400 ? 6 : 7));
  return static_cast<UINT8>(E - 4);
}

} // namespace

/// MR1 of DDR3: the nominal termination when the board enables it, and the output-buffer switch.
MrcStatus ProgramDdr3Mr1(MrcHostRecord &Host, bool OutputsOff) {
  // A missing table row is a failure even when the termination is disabled, because the row is
  // looked up first.
  return BuildAndSend(Host, 1, [&](UINT8 C, UINT8 D, UINT32 &V) {
    const MrcOdtRow *Row = GetOdtTableEntry(Host, C, D);
    if (Row == nullptr) {
      return MrcStatus::Failure;
    }
    V = (Host.Input.Ddr3RttNomEnable != 0 ? EncodeDdr3RttNom(Row->RttNom, 0) : 0) | (OutputsOff ? Mr1OutputsOff : 0u);
    return MrcStatus::Success;
  });
}

/// MR1 of DDR4: the DLL on, the nominal termination, and the output-buffer switch.
MrcStatus ProgramDdr4Mr1(MrcHostRecord &Host, bool OutputsOff) {
  return BuildAndSend(Host, 1, [&](UINT8 C, UINT8 D, UINT32 &V) {
    const MrcOdtRow *Row = GetOdtTableEntry(Host, C, D);
    if (Row == nullptr) {
      return MrcStatus::Failure;
    }
    // The base value 1 is the DLL enable bit. The encoder clears only bits 8 to 10, so it
    // survives.
    V = EncodeDdr4RttNom(Row->RttNom, 1) | (OutputsOff ? Mr1OutputsOff : 0u);
    return MrcStatus::Success;
  });
}

namespace {

// Follows the order DDR3 prescribes after reset: MR2, MR3, MR1, MR0, then the long calibration.
// MR0 comes after MR1 because it resets the DLL that MR1 enables.
MrcStatus Ddr3Sequence(MrcHostRecord &Host) {
  auto Mr2 = [&](UINT8 C, UINT8 D, UINT32 &V) { return ComputeDdr3Mr2(Host, C, D, V); };
  auto Mr3 = [&](UINT8, UINT8, UINT32 &V) {
    V = 0;
    return MrcStatus::Success;
  };
  auto Mr0 = [&](UINT8 C, UINT8, UINT32 &V) { return ComputeDdr3Mr0(Host, C, V); };
  // A braced list is evaluated from left to right and completely before the loop body runs. Both
  // registers have thus been sent, MR2 first, by the time the first status is looked at.
  for (const MrcStatus Status : {BuildAndSend(Host, 2, Mr2), BuildAndSend(Host, 3, Mr3)}) {
    if (Status != MrcStatus::Success) {
      return Status;
    }
  }
  if (const MrcStatus Status = ProgramDdr3Mr1(Host, false); Status != MrcStatus::Success) {
    return Status;
  }
  if (const MrcStatus Status = BuildAndSend(Host, 0, Mr0); Status != MrcStatus::Success) {
    return Status;
  }
  return MrcIssueZqCalibration(Host, 3, MrcZqKind::Init);
}

// Sends the registers in the order DDR4 prescribes, 3, 6, 5, 4, 2, 1, 0, and then calibrates. Each
// step runs only if the one before succeeded, so Status carries the first failure to the end.
MrcStatus Ddr4Sequence(MrcHostRecord &Host) {
  const UINT32 Rate = Host.Output.DataRate;
  auto         Mr3  = [&](UINT8, UINT8, UINT32 &V) {
    V = static_cast<UINT32>(Ddr4WriteCommandLatency(Rate) & 3) << 9;
    return MrcStatus::Success;
  };
  auto Mr6 = [&](UINT8, UINT8, UINT32 &V) {
    V = static_cast<UINT32>(Ddr4TccdLCode(Rate) & 3) << 10;
    return MrcStatus::Success;
  };
  auto Mr5 = [&](UINT8 C, UINT8 D, UINT32 &V) {
    const MrcOdtRow *Row = GetOdtTableEntry(Host, C, D);
    if (Row == nullptr) {
      return MrcStatus::Failure;
    }
    // A low-power CPU parks no termination; it sets bit 5 alone, which turns off the ODT input
    // buffer during power-down.
    const bool LowPower = Host.Input.LowPowerCpu != 0;
    V                   = LowPower ? 1u << 5 : EncodeRttPark(Row->RttPark, 0);
    return MrcStatus::Success;
  };
  auto Mr4 = [&](UINT8, UINT8, UINT32 &V) {
    V = (Host.Output.DramVendorFlags[1] != 0 || Host.Output.DramVendorFlags[2] != 0) ? 0 : 1u << 3;
    return MrcStatus::Success;
  };
  auto Mr2 = [&](UINT8 C, UINT8 D, UINT32 &V) { return ComputeDdr4Mr2(Host, C, D, V); };
  auto Mr0 = [&](UINT8 C, UINT8, UINT32 &V) { return ComputeDdr4Mr0(Host, C, V); };

  MrcStatus Status = BuildAndSend(Host, 3, Mr3);
  if (Status == MrcStatus::Success) {
    // MR6 is the one register sent DIMM by DIMM here.
    Status = BuildAndSend(Host, 6, Mr6, true);
  }
  if (Status == MrcStatus::Success) {
    Status = BuildAndSend(Host, 5, Mr5);
  }
  if (Status == MrcStatus::Success) {
    Status = BuildAndSend(Host, 4, Mr4);
  }
  if (Status == MrcStatus::Success) {
    Status = BuildAndSend(Host, 2, Mr2);
  }
  if (Status == MrcStatus::Success) {
    Status = ProgramDdr4Mr1(Host, false);
  }
  if (Status == MrcStatus::Success) {
    Status = BuildAndSend(Host, 0, Mr0);
  }
  if (Status == MrcStatus::Success) {
    Status = MrcIssueZqCalibration(Host, 3, MrcZqKind::Init);
  }
  // Valid shadows mean an earlier pass has left trained voltages, which are applied again.
  // Otherwise a starting voltage is calculated from the terminations.
  if (Status == MrcStatus::Success && Host.Output.ShadowsValid != 0) {
    // The trained reference voltages: the whole rank's, then each device's own.
    for (const UINT16 Lanes : {UINT16{0}, UINT16{0x1FF}}) {
      Status = MrcShiftMarginParameter(Host, MarginParameter::WriteVoltage, 0, 0, TRUE, 0, 0, Lanes, FALSE, FALSE,
                                       MrcRankSource::EngineLast);
      if (Status != MrcStatus::Success) {
        break;
      }
    }
  } else if (Status == MrcStatus::Success) {
    Status = InitDdr4VrefDq(Host);
  }
  return Status;
}

} // namespace

// Replaces bits 9 to 11 of an MR2 value and keeps the rest. 80 ohms is code 4, so a base of 0xC0
// becomes 0x8C0; 255 selects high impedance, and 0 or an unlisted value turns the termination off.
UINT16 EncodeRttWr(UINT16 Ohms, UINT16 Base) {
  UINT16 Code = 0;
  switch (Ohms) {
    case 120:
      Code = 1;
      break;
    case 240:
      Code = 2;
      break;
    case 255:
      Code = 3;
      break;
    case 80:
      Code = 4;
      break;
    default:
      break;
  }
  return static_cast<UINT16>((Base & ~(7u << 9)) | Code << 9);
}

namespace {
// DDR4 codes its parked and nominal terminations alike, so both encoders below share this table.
// An unlisted value counts as off.
UINT16 ParkCode(UINT16 Ohms) {
  switch (Ohms) {
    case 60:
      return 1;
    case 120:
      return 2;
    case 40:
      return 3;
    case 240:
      return 4;
    case 48:
      return 5;
    case 80:
      return 6;
    case 34:
      return 7;
    default:
      return 0;
  }
}
} // namespace

UINT16 EncodeRttPark(UINT16 Ohms, UINT16 Base) {
  return static_cast<UINT16>((Base & ~(7u << 6)) | ParkCode(Ohms) << 6);
}

// The field starts at bit 8 here and at bit 6 for the parked termination. 48 ohms on a base of 1
// gives 0x501.
UINT16 EncodeDdr4RttNom(UINT16 Ohms, UINT16 Base) {
  return static_cast<UINT16>((Base & ~(7u << 8)) | ParkCode(Ohms) << 8);
}

// DDR3 scatters this field over bits 9, 6 and 2, so it is built from single bits: 40 ohms sets
// 0x44. Bits of Base outside these three are kept.
UINT16 EncodeDdr3RttNom(UINT16 Ohms, UINT16 Base) {
  constexpr UINT16 B2 = 1 << 2, B6 = 1 << 6, B9 = 1 << 9;
  UINT16           Bits;
  switch (Ohms) {
    case 60:
      Bits = B2;
      break;
    case 120:
      Bits = B6;
      break;
    case 40:
      Bits = B6 | B2;
      break;
    case 20:
      Bits = B9;
      break;
    case 30:
      Bits = B9 | B2;
      break;
    case 0:
      Bits = 0;
      break;
    // An unlisted value sets all three bits and is thus kept apart from 0, unlike in the DDR4
    // encoders, where both mean off.
    default:
      Bits = B9 | B6 | B2;
      break;
  }
  return static_cast<UINT16>((Base & ~(B9 | B6 | B2)) | Bits);
}

// Finds the termination row from the board, the slot and how the channel is populated. Callers
// must handle null, which comes back for an empty channel, an unlisted board or a combination
// without a row.
const MrcOdtRow *GetOdtTableEntry(const MrcHostRecord &Host, UINT8 Channel, UINT8 Dimm) {
  const MrcChannelOutput &Ch    = Host.Output.Channels[Channel];
  const bool              Dual0 = Ch.Dimms[0].Ranks == 2, Dual1 = Ch.Dimms[1].Ranks == 2;
  UINT32                  Index;
  if (Ch.DimmCount == 1) {
    // A single DIMM may sit in either slot, so the ranks of the one that is present decide.
    Index = (DimmPresent(Ch, 0) ? Dual0 : Dual1) ? 1 : 0;
  } else if (Ch.DimmCount == 2) {
    // Slot 0 weighs two and slot 1 one: a dual-rank DIMM 0 beside a single-rank DIMM 1 gives index
    // 4, the DR-SR row.
    Index = 2 + (Dual0 ? 2u : 0u) + (Dual1 ? 1u : 0u);
  } else {
    return nullptr;
  }
  const UINT32 Board = Host.Input.BoardType;
  return Host.Output.DramType == MrcDramType::Ddr4 ? GetDdr4OdtRow(Board, Dimm, Index)
                                                   : GetDdr3OdtRow(Board, Dimm, Index);
}

// Combines the terminations on the data line during a write to Rank. SeenOnly leaves out the
// target's own and returns just what the other ranks add. Open means there is none, or that no row
// exists.
UINT16 GetEffectiveRankTermination(const MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, bool SeenOnly) {
  const MrcDramType Type = Host.Output.DramType;
  if (Type == MrcDramType::Lpddr3) {
    return Open;
  }
  const MrcChannelOutput &Ch    = Host.Output.Channels[Channel];
  const UINT8             Dimm  = Rank >> 1;
  const UINT8             Other = Dimm ^ 1;
  const MrcOdtRow        *Own   = GetOdtTableEntry(Host, Channel, Dimm);
  if (Own == nullptr) {
    return Open;
  }
  const bool   Ddr4 = Type == MrcDramType::Ddr4;
  const UINT16 T    = Termination(Own->RttWr);
  // The parked value belongs to the DIMM's other rank, so it counts only when there are two. One
  // dual-rank DIMM with the row 80, 0, 240 has 95 in parallel with 255, which makes 69.
  UINT16       P    = (Ddr4 && Ch.Dimms[Dimm].Ranks == 2) ? Termination(Own->RttPark) : Open;
  UINT16       S;
  if (Ch.DimmCount == 2) {
    const MrcOdtRow *OtherRow = GetOdtTableEntry(Host, Channel, Other);
    // A dual-rank DIMM in the other slot adds its parked rank too, next to the nominal termination
    // taken into account below.
    if (Ddr4 && OtherRow != nullptr && Ch.Dimms[Other].Ranks == 2) {
      P = Parallel(P, Termination(OtherRow->RttPark));
    }
    S = OtherRow != nullptr ? Termination(OtherRow->RttNom) : Open;
    if (Ddr4) {
      S = Parallel(S, P);
    }
  } else {
    S = Ddr4 ? P : Open;
  }
  return SeenOnly ? S : Parallel(T, S);
}

// Turns a step count around the centre into an MR6 code. DDR4 has two overlapping ranges: offsets
// from -13 up use the first, where 0 is code 13, and lower ones use the second, marked by 0x40. An
// offset of -14 becomes 0x56. Offsets outside -35 to 36 are clamped.
UINT8 VrefOffsetToMr6Code(INT32 Offset) {
  Offset = Offset < -35 ? -35 : (Offset > 36 ? 36 : Offset);
  if (Offset >= -13) {
    return static_cast<UINT8>(Offset + 13);
  }
  return static_cast<UINT8>(0x40 | (Offset + 36));
}

// Reverses VrefOffsetToMr6Code, so 0x56 gives 22 - 36 = -14. Bit 7 is ignored, so a code with the
// training bit is accepted.
INT32 Mr6CodeToVrefOffset(UINT8 Code) {
  const INT32 Value = Code & 0x3F;
  if ((Code & 0x40) != 0) {
    return Value - 36;
  }
  // First-range codes above 50 all give 37, the same as code 50 itself. Encoding 37 again clamps
  // it to 36.
  if (Value > 50) {
    return 37;
  }
  return Value - 13;
}

MrcStatus WriteDdr4VrefDqMr6(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, INT32 Offset, bool Commit) {
  MrcModeRegisterShadow &Shadow = Host.Output.Channels[Channel].Dimms[Rank >> 1].ModeRegisters[Rank & 1];
  const UINT8            Code   = VrefOffsetToMr6Code(Offset);
  // Bits 8 and up come from the shadow, so the timing field set during initialisation is kept.
  // Only the range and voltage bits are replaced, with training mode switched on.
  UINT16                 Value  = static_cast<UINT16>((Shadow.Mr[6] & 0xFF80u) | 0x80u | Code);
  for (int Write = 0; Write < 3; ++Write) {
    if (Write == 2) {
      Value = static_cast<UINT16>(Value & ~0x80u);
    }
    if (const MrcStatus Status = MrcWriteModeRegister(Host, Channel, static_cast<UINT8>(1u << Rank), 6, Value);
        Status != MrcStatus::Success) {
      return Status;
    }
    MrcStall(Host, 3);
  }
  // The shadows change only after all three writes have succeeded. By then bit 7 is clear, so
  // neither the register copy nor the per-device codes hold the training bit.
  if (Commit) {
    Shadow.Mr[6] = Value;
    for (auto &Device : Shadow.Ddr4VrefDq) {
      Device = static_cast<UINT8>(Value);
    }
  }
  return MrcStatus::Success;
}

// Estimates a starting write reference voltage for each present rank from the supply, a driver
// resistance and the terminations, and stores it as the rank's MR6.
MrcStatus InitDdr4VrefDq(MrcHostRecord &Host) {
  const UINT32 Profile = static_cast<UINT32>(Host.Input.Policy.Profile);
  // 64-bit arithmetic leaves room for the products below, even where a termination is Open and
  // counts as 65535.
  const INT64  R1      = Host.Input.Compensation.Targets[1];
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!Populated(Host, Channel)) {
      continue;
    }
    const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if ((Ch.RankPresent & (1u << Rank)) == 0) {
        continue;
      }
      // The rank's own write termination, from its MR2 shadow.
      const MrcOdtRow *Row    = GetOdtTableEntry(Host, Channel, Rank >> 1);
      const INT64      R      = Row == nullptr ? Open : Termination(Row->RttWr);
      const INT64      T      = GetEffectiveRankTermination(Host, Channel, Rank, false);
      const INT64      V      = Host.Output.VddMv[Profile];
      INT32            Offset = 0;
      // A divisor of 0 or less (a policy without the reference value) leaves the offset at 0.
      if (R1 + T > 0 && R + 15 > 0) {
        // The midpoint between the supply and the low level, V * R1 / (R1 + T). With V = 1200, R1
        // = 40 and T = 69 it is 820.
        const INT64 M = V * (T + 2 * R1) / (R1 + T) / 2;
        // Moves the midpoint towards the supply for the 15 ohms of path in series with the rank's
        // own termination. With R = 95 the 820 becomes 95900 / 110 = 871.
        const INT64 G = (15 * V + R * M) / (R + 15);
        const INT64 H = 1000 * G;
        // Counts steps of 7800 from a centre of 820000. Division truncates towards zero, so each
        // side is shifted by half a step, 3900, to round to the nearest: 871000 gives 54900 / 7800
        // = 7, which is MR6 code 20.
        Offset        = static_cast<INT32>(H > 820000 ? (H - 816100) / 7800 : (H - 823900) / 7800);
      }
      if (const MrcStatus Status = WriteDdr4VrefDqMr6(Host, Channel, Rank, Offset, true);
          Status != MrcStatus::Success) {
        return Status;
      }
    }
  }
  return MrcStatus::Success;
}

// Pulses the DRAM reset, then starts the clock and enables the ranks. The waits between the steps
// are part of the sequence; mode registers may be written only after the last one.
VOID MrcDramResetSequence(MrcHostRecord &Host) {
  const auto  &Services = MrcServices(Host).Platform;
  const UINT32 Base     = Host.Input.PciExpressBase;
  Target(Services.DramResetControl)(Base, 1);
  McRegWrite32(Host, McDramResetMask::Offset, 15);
  Target(Services.DramResetControl)(Base, 0);
  // A supply that still has to reach the profile's voltage lengthens the settling time.
  UINT32       Settle = 200;
  const UINT32 Vdd    = Host.Output.VddMv[static_cast<UINT32>(Host.Input.Policy.Profile)];
  // The voltage is changed while reset is held, and only if it has not been set before.
  if (Vdd != 0 && Host.Output.DdrVoltageSet == 0) {
    MrcSetDdrVoltage(Host, Vdd, Settle);
  }
  // The full settling time, 4800 with the default of 200, is needed only the first time. Later
  // resets find the supply already stable.
  MrcStall(Host, Host.Output.JedecInitDone != 0 ? 24 : 24 * Settle);
  Target(Services.DramResetControl)(Base, 1);
  MrcStall(Host, 12000);
  // The clock starts well after reset is released and runs before the ranks are enabled below, as
  // the DRAM needs a stable clock by then.
  McRegWrite32(Host, McInitControl::Offset, McRegRead32(Host, McInitControl::Offset) | McDramClock::Start);
  MrcStall(Host, 1);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (Populated(Host, Channel)) {
      const UINT32 Register = McChipSelectEnable::For(Channel);
      // Only the present ranks are enabled; the register's other bits are read back and kept.
      McRegWrite32(
          Host, Register,
          McChipSelectEnable::Ranks.Set(McRegRead32(Host, Register), Host.Output.Channels[Channel].RankPresent));
    }
  }
  MrcStall(Host, 24);
}

// Brings the DRAM from reset to programmed mode registers. The first pass computes the values and
// marks the shadows valid, so that a later pass replays them.
MrcStatus MrcJedecReset(MrcHostRecord &Host) {
  if (const MrcStatus Status = MrcIoReset(Host); Status != MrcStatus::Success) {
    return Status;
  }
  if (const MrcStatus Status = MrcWaitForMcInitDone(Host); Status != MrcStatus::Success) {
    return Status;
  }
  // Held at 15 for the whole sequence and cleared on both paths below, also when a step has
  // failed.
  McRegWrite32(Host, McJedecMask::Offset, 15);
  const MrcDramType Type = Host.Output.DramType;
  if (Type == MrcDramType::Lpddr3) {
    MrcStatus Status = Lpddr3ResetAndInit(Host);
    // The mode registers are rewritten here only if they were already programmed once; on a first
    // pass that is left for later.
    if (Status == MrcStatus::Success && Host.Output.Lpddr3ModeRegistersDone != 0) {
      Status = Lpddr3ProgramModeRegisters(Host);
    }
    McRegWrite32(Host, McJedecMask::Offset, 0);
    Host.Output.ShadowsValid = 1;
    return Status;
  }
  MrcDramResetSequence(Host);
  // The status is not tested here, because the clean-up and the flags below apply either way. It
  // is returned at the end.
  const MrcStatus Status = Type == MrcDramType::Ddr4 ? Ddr4Sequence(Host) : Ddr3Sequence(Host);
  McRegWrite32(Host, McJedecMask::Offset, 0);
  // Runs once. The flag is set only after the sequence because BuildAndSend and
  // MrcDramResetSequence read it to recognise the first pass.
  if (Host.Output.JedecInitDone == 0) {
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      const bool Off =
          Type == MrcDramType::Ddr4 ? Host.Input.Ddr4TerminationSwitch == 0 : Host.Input.Ddr3RttNomEnable == 0;
      if (Populated(Host, Channel) && Off) {
        const UINT32 Register = McLaneOdtControl::For(Channel);
        // Sets bits 4 and 5 in the channel's lane termination control when the board leaves the
        // DRAM type's termination switch off.
        McRegWrite32(Host, Register, McRegRead32(Host, Register) | 0x30);
      }
    }
    Host.Output.JedecInitDone = 1;
  }
  Host.Output.ShadowsValid = 1;
  return Status;
}

MrcStatus MrcReinitRanksAfterRestore(MrcHostRecord &Host) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!Populated(Host, Channel)) {
      continue;
    }
    // Lane 0 is read once as the model for all lanes, and bit 20 is set in the copy. Only the rank
    // field then differs between the writes.
    const UINT32 Value = McRegRead32(Host, McLaneRankStrobe::Lane0(Channel)) | 0x100000;
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if ((Host.Output.Channels[Channel].RankPresent & (1u << Rank)) != 0) {
        // The broadcast address reaches all lanes of the channel, so one write per present rank is
        // enough.
        McRegWrite32(Host, McLaneRankStrobe::Broadcast(Channel), McLaneRankStrobe::Rank.Set(Value, Rank));
      }
    }
    const UINT32 Restore = McRestoreControl::For(Channel);
    McRegWrite32(Host, Restore, McRegRead32(Host, Restore) | 0x10);
    // The restore word depends on the DRAM type and has its own register for each; DDR3 gets none.
    if (Host.Output.DramType == MrcDramType::Lpddr3) {
      McRegWrite32(Host, McLpddr3RestoreWord::For(Channel), 0x06060606);
    } else if (Host.Output.DramType == MrcDramType::Ddr4) {
      McRegWrite32(Host, McDdr4RestoreWord::For(Channel), 0x02020202);
    }
  }
  return MrcStatus::Success;
}

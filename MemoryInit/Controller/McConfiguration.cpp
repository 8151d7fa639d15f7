// The controller's configuration step, run on every flow: the controller record, the DDR clock, the DRAM type and
// rank population, the DDR-IO start values, compensation and supply-dependent fields, and then the channel timing,
// refresh, scheduler, decoder and ODT programming. Also the small steps around it: dynamic write termination on
// DDR4 (slot 9), the command-rate re-derivation after command training, and the byte-control reset.
#include "../Include/ControllerConfig.h"
#include "../Include/McAccess.h"
#include "../Include/McHandshakes.h"
#include "../Include/MrcClock.h"
#include "../Include/MrcMath.h"
#include "../Include/MrcWait.h"
#include "../Include/ParameterAccess.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/Controller.h"
#include "../Include/Registers/DdrIo.h"
#include "../Include/Registers/HostBridge.h"
#include "../Include/Sequencer.h"
#include "../Include/TaskSteps.h"
#include "../Include/TestEngine.h"
#include "../Training/Compensation.h"
#include "../Training/Optimizer.h"

extern "C" {
#include <Library/DebugLib.h>
}

namespace {

using Qz::Field;

// DDR-IO and controller registers that this step writes with the hardware's start values. Their meaning beyond
// what is named is the hardware's.
struct DdrIoStrap : McRegister<0x3918> {};  // read once, value not used
struct RankTimingA : McRegister<0x3600> {}; // + 4 r, all lanes
struct RankTimingB : McRegister<0x3610> {};
struct RankTimingC : McRegister<0x3620> {};
struct RankTimingD : McRegister<0x3630> {};
// Cleared on DDR4 only, in MrcMcConfiguration; the other DRAM types leave it untouched.
struct LaneControl48 : McRegister<0x3648> {};
// ProgramSupplyFields writes this register, and ProgramCompensationFields later reads its low six
// bits back, so the two must run in that order.
struct LaneSupply78 : McRegister<0x3678> {};
struct CompSupply24 : McRegister<0x3A24> {};
struct CompSupply1C : McRegister<0x3A1C> {};
// Updated by read-modify-write, so the bits outside Mode keep their contents.
struct CompControl20 : McRegister<0x3A20> {
  static constexpr Field Mode{26, 24};
};
struct SupplyGrid : McRegister<0x74> {}; // written plain, not as its broadcast
struct ComboPhaseDefaults : McRegister<0x3664> {};
struct PowerSupplyClass : McRegister<0x58A4> {};

// Per populated channel (+ 0x100 c).
struct GroupPhases3208 : McChannelRegister<0x3208, 0x100> {};
// Takes the same four-phase word as ClockGroupPhase; see ProgramGroupStartValues.
struct ClockPhases3418 : McChannelRegister<0x3418, 0x100> {};
struct GroupZero3204 : McChannelRegister<0x3204, 0x100> {};
struct GroupZero3414 : McChannelRegister<0x3414, 0x100> {};
struct GroupControl1808 : McChannelRegister<0x1808, 0x100> {};

/// The group drive-strength registers of step 21, with and without the clock/command swap.
struct GroupDrive {
  UINT32 Offset;
  UINT8  Value; // 0: the selectable value t
};
// The offsets 0x58C, 0x48C and 0x38C occur in both tables with different values, so exactly one
// table is applied per run. The two zero entries receive the policy's select value instead of a
// constant.
constexpr GroupDrive DriveStraight[] = {{0xC8C, 0xC0}, {0x58C, 0x80}, {0x48C, 0x80}, {0x78C, 0x80},
                                        {0x68C, 0x80}, {0x38C, 0},    {0x88C, 0}};
constexpr GroupDrive DriveSwapped[]  = {{0x58C, 0xC0}, {0x98C, 0x80}, {0x18C, 0x80}, {0xB8C, 0x80},
                                        {0x38C, 0x80}, {0xA8C, 0},    {0x48C, 0}};
constexpr UINT32     DriveClock = 0xD8C, DriveSelect = 0x3920;
constexpr UINT32     GroupDefaults[] = {0x3824, 0x3914, 0x3724};

// Weight of each lane in the delay spread of ProgramLaneStartValues. Lane 0 has weight 0 and so
// never gets a delay.
constexpr UINT8 LaneFactor[MrcLaneCount] = {0, 4, 1, 5, 2, 6, 3, 7, 8};

bool IsPresent(const MrcChannelOutput &Channel) {
  return Channel.State == MrcRecordState::Present;
}

// The modulo keeps the policy value inside the per-profile arrays, whatever number the policy
// holds.
UINT32 ProfileOf(const MrcHostRecord &Host) {
  return static_cast<UINT32>(Host.Input.Policy.Profile) % MrcProfileCount;
}

// Supply voltage in millivolts for the selected profile; the thresholds below, such as 1350, are
// in the same unit.
UINT32 VddOf(const MrcHostRecord &Host) {
  return Host.Output.VddMv[ProfileOf(Host)];
}

bool Desktop(const MrcHostRecord &Host) {
  return Host.Input.CpuId == MrcCpuId::DesktopA || Host.Input.CpuId == MrcCpuId::DesktopB;
}

/// Min(Numerator / Divisor, Cap), and Cap when the divisor is 0 or negative (policy values can make it so).
UINT32 CappedQuotient(INT64 Numerator, INT64 Divisor, UINT32 Cap) {
  if (Divisor <= 0) {
    return Cap;
  }
  // The quotient is formed in signed 64 bits so that a negative numerator is seen as such and
  // becomes 0 rather than wrapping to a large value.
  const INT64 Quotient = Numerator / Divisor;
  return Quotient < 0 ? 0 : (Quotient > Cap ? Cap : static_cast<UINT32>(Quotient));
}

// Writes the population masks of each channel and gathers them in the output record. ChannelMask
// and RankMask are ORed into, not cleared here, and ProgramRankStartValues depends on the finished
// RankMask.
VOID ProgramRankPopulation(MrcHostRecord &Host) {
  auto        &Out     = Host.Output;
  const bool   Lp      = Out.DramType == MrcDramType::Lpddr3;
  const UINT32 Flags2  = Host.Input.Policy.Flags2;
  const UINT8  LineMap = Host.Input.Policy.Lpddr3CommandLineMap;
  // On LPDDR3 the top policy flag marks one extra command line.
  const bool ExtraLine = MemoryConfigFlags::SingleRankOnly.IsSet(Host.Input.Policy.Flags);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    MrcChannelOutput &Ch   = Out.Channels[Channel];
    const UINT8       Mask = Ch.RankPresent;
    // Written before the presence test, so an absent channel also gets its rank mask here.
    McRegWrite8(Host, DdrIoControl::For(Channel), Mask);
    if (!IsPresent(Ch)) {
      // An absent channel gets zero in all three masks, so no earlier contents survive in them.
      McRegWrite32(Host, RankEnable::For(Channel), 0);
      McRegWrite32(Host, ChipSelectRankMask::For(Channel), 0);
      McRegWrite32(Host, CommandRankMask::For(Channel), 0);
      continue;
    }
    Out.ChannelMask = static_cast<UINT8>(Out.ChannelMask | (1U << Channel));
    Out.RankMask    = static_cast<UINT8>(Out.RankMask | Mask);
    // The 0xD mask removes bit 1: with ranks 0 and 1 present, 0x3 becomes 0x1. Only the enable
    // mask shrinks; the chip-select mask and the command lines still use the full population.
    UINT32 Enable   = Mask & (MemoryConfigFlags2::DropRankOne.IsSet(Flags2) ? 0xD : 0xF);
    UINT32 Lines    = Mask & 0xF;
    if (Lp) {
      const MrcLpddr3HalfMap &Map = Host.Input.Channels[Channel].Lpddr3DqByteMap;
      // On LPDDR3 the enable bits stand for the two half maps that have lanes assigned, not for
      // ranks, so the value computed from the rank mask is replaced.
      Enable                      = (Map.HalfLanes[0] != 0 ? 1U : 0) | (Map.HalfLanes[1] != 0 ? 2U : 0);
      // Channel 0 uses the low nibble of the map and channel 1 the high one.
      const UINT8 Nibble          = static_cast<UINT8>(LineMap >> (4 * Channel)) & 0xF;
      Lines                       = 0;
      for (UINT32 Line = 0; Line < 4; ++Line) {
        // Command line m serves the rank of bit m of the channel's nibble.
        const UINT32 Rank = (Nibble >> Line) & 1;
        if ((Mask & (1U << Rank)) != 0) {
          Lines |= 1U << Line;
        }
      }
      if (ExtraLine) {
        Lines |= 2;
      }
    }
    McRegWrite32(Host, RankEnable::For(Channel), Enable);
    McRegWrite32(Host, ChipSelectRankMask::For(Channel), Mask & 0xF);
    McRegWrite32(Host, CommandRankMask::For(Channel), Lines);
    // Keeps the mask as programmed, including the extra line, so later steps can use it without
    // reading the register.
    Ch.Lpddr3CommandLines = static_cast<UINT8>(Lines);
  }
}

// Runs over the ranks found on either channel, because RankMask combines both. The registers are
// written once per rank for all lanes, while the cached values are filled for both channels, even
// where one of them lacks that rank.
VOID ProgramRankStartValues(MrcHostRecord &Host) {
  for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if ((Host.Output.RankMask & (1U << Rank)) == 0) {
      continue;
    }
    McRegWrite32(Host, RankTimingA::Offset + 4 * Rank, 0x02004040);
    McRegWrite32(Host, RankTimingB::Offset + 4 * Rank, 0x88888888);
    McRegWrite32(Host, RankTimingC::Offset + 4 * Rank, 0x03F08060);
    McRegWrite32(Host, RankTimingD::Offset + 4 * Rank, 0x88888888);
    for (auto &Channel : Host.Output.Channels) {
      for (UINT32 Lane = 0; Lane < MrcLaneCount; ++Lane) {
        // The caches are flat arrays with all lanes of rank 0 first, then rank 1, and so on.
        // MrcSetByteControlBit23 uses the same index.
        const UINT32 Index     = MrcLaneCount * Rank + Lane;
        Channel.WriteW1[Index] = 64;
        Channel.WriteW0[Index] = 96;
        Channel.ReadR0[Index]  = 64;
        Channel.WriteW2[Index] = 63;
        Channel.ReadR1[Index]  = 32;
        Channel.ReadR3[Index]  = 32;
        Channel.ReadR2[Index]  = 0;
      }
    }
  }
}

/// Start values of the lanes' control words; returns the 0x3680 value (the base of the low-power reset loop).
UINT32 ProgramLaneStartValues(MrcHostRecord &Host, UINT32 Vdd) {
  // Each word is both written and stored in the sequencer state. Later steps change single fields
  // starting from these images, so a register write that skips the image would be undone by the
  // next such change.
  auto              &Out     = Host.Output;
  const bool         Lp      = Out.DramType == MrcDramType::Lpddr3;
  const bool         Ddr4    = Out.DramType == MrcDramType::Ddr4;
  const bool         LowCpu  = Host.Input.LowPowerCpu != 0;
  const UINT32       HighVdd = Vdd > 1350 ? 1 : 0;
  const UINT32       Rate    = Out.DataRate;
  MrcSequencerState &State   = *Target(Host.Sequencer);

  // Bit 1 marks the low-power CPU and bit 0 DDR4 on any other CPU, so the two are never set
  // together. The image must exist before MrcProgramCompSlewFields runs, since that inserts its
  // codes into it.
  const UINT32 Slew = 0x860000 | (LowCpu ? 2U : 0) | (Ddr4 && !LowCpu ? 1U : 0);
  McRegWrite32(Host, CompSlew::Offset, Slew);
  State.SlewImage = Slew;

  const UINT32 Control80 = HighVdd << 19 | (Lp ? 0x90000000U : 0);
  McRegWrite32(Host, LaneUpdate::AllChannels, Control80);

  // The class rises as the data rate falls: 2133 gives 8, 1600 gives 10, 1333 gives 13 and 1067
  // gives 15. Shifted by 10, it lands in bits 13:10, which the constant leaves clear.
  const UINT32 Class  = Rate >= 1867 ? 8 : Rate >= 1600 ? 10 : Rate >= 1333 ? 13 : 15;
  UINT32       Word6C = Class << 10 | 0x0FDF8010;
  if (Lp) {
    Word6C = LaneControl6C::Lpddr3DriveBits.Set(Word6C, Host.Input.Policy.Lpddr3CommandDriveBits & 7U);
  }
  McRegWrite32(Host, LaneControl6C::AllChannels, Word6C);

  // Builds the part shared by all lanes; bits 4:0 are filled per lane in the loop below.
  UINT32 Word70 = 0x0C000000U | (Lp ? 0x3F180U : 0x3F000U);
  // Bit 21 is a DDR4 setting for CPUs other than the low-power one, whereas bit 20 below is set on
  // DDR4 for both kinds.
  if (LowCpu) {
    Word70 |= 1U << 25 | 1U << 22;
  } else if (Ddr4) {
    Word70 |= 1U << 21;
  }
  if (Ddr4) {
    Word70 |= 1U << 20;
  }
  if (Host.Input.Lane70Bit19 != 0) {
    Word70 |= 1U << 19;
  }
  if (Rate < 1600) {
    Word70 |= 1U << 29;
  }
  const UINT32 Lanes = Out.LaneCount;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    MrcChannelOutput &Ch = Out.Channels[Channel];
    // The low-power CPU has its lane words programmed for absent channels too; other CPUs skip
    // those.
    if (!IsPresent(Ch) && !LowCpu) {
      continue;
    }
    MrcChannelRegisterImage &Image = State.Channels[Channel];
    Image.LaneBroadcast80          = Control80;
    const UINT32 Cl                = Ch.Timings[ProfileOf(Host)].Cl;
    for (UINT8 Lane = 0; Lane < Lanes && Lane < MrcLaneCount; ++Lane) {
      Ch.LaneOffsetWord[Lane] = 0;
      Ch.LaneRegister68[Lane] = 0;
      Image.Lane6C[Lane]      = Word6C;
      // The delay grows with CAS latency and is spread over the lanes by weight. With Cl 11 and 8
      // lanes, lane 1 gets 4 * 16 / 8 = 8 and lane 7 gets 7 * 16 / 8 = 14. A Cl below 3 makes the
      // product negative, which the next line turns into 0.
      const INT64  Delay      = Lanes == 0 ? 0 : INT64{LaneFactor[Lane]} * (2 * INT64{Cl} - 6) / Lanes;
      const UINT32 Value      = Field{4, 0}.Set(Word70, static_cast<UINT32>(Delay < 0 ? 0 : Delay));
      McRegWrite32(Host, LaneControl70::For(Channel, Lane), Value);
      Image.Lane70[Lane] = Value;
    }
  }
  // The caller needs this word unchanged as the resting value when it toggles bits 7 and 6 on
  // early steppings.
  return Control80;
}

// Derives the supply-dependent words from the DRAM voltage and the DDR-IO supply, both in
// millivolts. It must precede ProgramCompensationFields, which reuses part of the 0x3678 word.
VOID ProgramSupplyFields(MrcHostRecord &Host, UINT32 Vdd) {
  MrcSequencerState &State   = *Target(Host.Sequencer);
  const UINT32       HighVdd = Vdd > 1350 ? 1 : 0;
  const UINT32       Supply  = Host.Input.DdrIoSupplyMv;
  // A voltage of 0 is replaced by 1 because V is the divisor in all the formulas below.
  const INT64        V       = Vdd == 0 ? 1 : Vdd;
  // At 1200 mV the first term is 250 * 192 / 1200 - 20 = 20 and the last is (600 + 4608) / 1200 =
  // 4, shifted to bit 18, which gives 0x518154. The constant's low six bits are zero, so the 20
  // can be read back from them.
  const UINT32       Word78  = static_cast<UINT32>(((INT64{Vdd} - 950) * 192 / V - 20) & 0xFFFF) + 0x418140U +
                        (static_cast<UINT32>((Vdd / 2 + 4608) / V) << 18);
  McRegWrite32(Host, LaneSupply78::Offset, Word78);
  McRegWrite32(Host, CompSupply24::Offset, Word78);

  // Expresses the supply ratio as a signed offset in thousandths. A 950 mV supply with 1200 mV
  // DRAM gives 1187 - 1000 = 187, which the grid search matches exactly as 125 + 62, index 46.
  const INT64  Target = INT64{Supply} * 192000 / (V * 128) - 1000;
  const UINT32 Grid   = FindBestPairInGrid(static_cast<INT16>(Target)) & 0xFFU;
  // The grid index takes the six bits from bit 12 and 2880 / V the bits from 18 up. At 1200 mV
  // with index 46 this is (46 + 2 * 64) * 4096 + 0x51C = 0xAE51C.
  McRegWrite32(Host, SupplyGrid::Offset, (Grid + static_cast<UINT32>(2880 / V) * 64) * 4096 + 0x51C);

  const UINT32 Vref = HighVdd << 26 | 0x3E00000;
  McRegWrite32(Host, VrefGeneratorsBroadcast, Vref);
  State.VrefGenerator = Vref;
}

// Sets the command, clock and control groups of each present channel to their starting phases and
// records those phases in the output record, so that register and record agree.
VOID ProgramGroupStartValues(MrcHostRecord &Host, UINT32 Vdd) {
  auto        &Out     = Host.Output;
  const bool   Lp      = Out.DramType == MrcDramType::Lpddr3;
  const UINT32 HighVdd = Vdd > 1350 ? 1 : 0;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    MrcChannelOutput &Ch = Out.Channels[Channel];
    if (!IsPresent(Ch)) {
      continue;
    }
    // The four rank-control registers share this base and differ only in the bits ORed in below.
    // The second CPU type at 1333 or less raises the low part from 0x10 to 0x17; LPDDR3 adds bit
    // 29.
    UINT32 R = HighVdd << 27 | 0x10;
    if (Host.Input.CpuType == MrcCpuType::Second && Out.DataRate <= 1333) {
      R += 7;
    }
    if (Lp) {
      R += 0x20000000;
    }
    McRegWrite32(Host, RankControl1810::For(Channel), R);
    McRegWrite32(Host, RankControl320C::For(Channel), R | 0x1A000);
    McRegWrite32(Host, RankControl121C::For(Channel), R | 0x13A000);
    McRegWrite32(Host, RankControl1C1C::For(Channel), R | 0x120000);
    // One register holds two 7-bit phases: 0x40 gives 0x2040, and the later LPDDR3 start of 0x60
    // gives 0x3060.
    const UINT32 Phase = Lp ? 0x60 : 0x40;
    McRegWrite32(Host, GroupPhases3208::For(Channel), Phase << 7 | Phase);
    McRegWrite32(Host, Command3Phase::For(Channel), Phase << 7 | Phase);
    Ch.CommandGroups = {Phase, Phase, Phase, Phase, Phase, Phase};
    // This is the value 64 in four adjacent 7-bit fields, matching the 64 stored per rank in
    // ClockPhase below. Changing one requires changing the other.
    McRegWrite32(Host, ClockPhases3418::For(Channel), 0x08102040);
    McRegWrite32(Host, ClockGroupPhase::For(Channel), 0x08102040);
    for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      Ch.ClockPhase[Rank] = 64;
    }
    for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      Ch.ChipSelectPhase[Rank] = 64;
    }
    McRegWrite32(Host, GroupZero3204::For(Channel), 0);
    McRegWrite32(Host, GroupZero3414::For(Channel), 0);
    McRegWrite32(Host, GroupControl1808::For(Channel), Desktop(Host) ? 0x7700 : 0);
  }
}

// Needs UnitIntervalPs from the clock step and the 0x3678 word from ProgramSupplyFields.
VOID ProgramCompensationFields(MrcHostRecord &Host, UINT32 Vdd) {
  MrcSequencerState &State  = *Target(Host.Sequencer);
  const INT64        Supply = Host.Input.DdrIoSupplyMv;
  const UINT32       Ui     = Host.Output.UnitIntervalPs;
  // The resistor value is scaled by the number of unit intervals in 50000 ps; a unit interval of 0
  // gives 0 instead of a division fault. For example, 100 ohms at 625 ps gives 100 * 80 = 8000.
  const INT64        U      = INT64{Host.Input.Compensation.ResistorOhms[2]} * (Ui == 0 ? 0 : 50000 / Ui);
  // Both codes are limited to 127 so that each fits its 7-bit field. With U = 8000, 1200 mV DRAM
  // and a 950 mV supply, High is 8000 / 700 = 11 and Low is 8000 / 250 = 32.
  const UINT32       High   = CappedQuotient(U, Supply - (INT64{Vdd} - 950), 127);
  const UINT32       Low    = CappedQuotient(U, INT64{Vdd} - 950, 127);
  const UINT32       Word78 = McRegRead32(Host, LaneSupply78::Offset);
  McRegWrite32(Host, CompSupply1C::Offset, (High << 7 | Low) << 17 | (Word78 & 0x3F) | 0xE7C0);

  // Read-modify-write, because MrcMcConfiguration has already placed the DRAM type, command-line
  // map and group-swap bits here. The mask clears bits 7, 6, 3 and 0 and leaves those alone.
  const UINT32 Control = (McRegRead32(Host, CompControl::Offset) & 0xFFFFFF36U) | 0x800316U;
  McRegWrite32(Host, CompControl::Offset, Control);
  // MrcSetByteControlBits restores the register from this image, so the image must hold the final
  // value.
  State.CompControl = Control;
  McRegWrite32(Host, ScramblerSeed::For(0), 0);
  McRegWrite32(Host, ScramblerSeed::For(1), 0);
  const UINT32 Mode = Host.Output.DramType == MrcDramType::Ddr3 ? 3 : 6;
  McRegWrite32(Host, CompControl20::Offset, CompControl20::Mode.Set(McRegRead32(Host, CompControl20::Offset), Mode));
}

// The command slew setting is common to both channels, so a single present channel running at
// command rate 2 selects the 2N value for all.
VOID ProgramSlewAndReferences(MrcHostRecord &Host) {
  bool TwoN = false;
  for (const auto &Channel : Host.Output.Channels) {
    TwoN = TwoN || (IsPresent(Channel) && Channel.Timings[ProfileOf(Host)].CommandRate == 2);
  }
  // LPDDR3 is tested first, so its value holds whatever the command rate is.
  const UINT16 Command = Host.Output.DramType == MrcDramType::Lpddr3 ? 63 : TwoN ? 89 : 53;
  SetSlewRate(Host, 5, 59);
  SetSlewRate(Host, 6, Command);
  SetSlewRate(Host, 7, 53);
  SetSlewRate(Host, 8, 53);
  for (UINT8 Kind = 0; Kind < 5; ++Kind) {
    SetCompVrefParameter(Host, Kind, Host.Input.Compensation.Targets[Kind]);
  }
}

VOID ProgramGroupDrive(MrcHostRecord &Host) {
  McRegWrite32(Host, ComboPhaseDefaults::Offset, 0x80000000U);
  for (const UINT32 Register : GroupDefaults) {
    McRegWrite32(Host, Register, 0x2000000);
  }
  if (Host.Input.LowPowerCpu != 0) {
    // Overwrites the two code fields of the slew word, so it has to follow ProgramLaneStartValues,
    // which creates the image it edits.
    MrcProgramCompSlewFields(Host);
  }
  McRegWrite32(Host, DriveClock, 0xC0);
  const UINT32 Select  = MemoryConfigFlags2::Step21Select.IsSet(Host.Input.Policy.Flags2) ? 0x10000 : 0;
  const bool   Swapped = MemoryConfigFlags::SwapClockCommandGroups.IsSet(Host.Input.Policy.Flags);
  // A table value of 0 is a marker, not data: those registers get Select, which is 0x10000 or 0 by
  // policy.
  for (const GroupDrive &Each : Swapped ? DriveSwapped : DriveStraight) {
    McRegWrite32(Host, Each.Offset, Each.Value == 0 ? Select : Each.Value);
  }
  McRegWrite32(Host, DriveSelect, Select);
}

} // namespace

UINT8 FindBestPairInGrid(INT16 Target) {
  static constexpr INT16 Steps[8] = {0, -125, -62, -31, 250, 125, 62, 31};
  // Also the acceptance limit: a pair must come closer than 1000 to be taken. A target of 1500 is
  // still 1000 away from the largest sum, 250 + 250, so index 0 is returned.
  INT16                  Best     = 1000;
  UINT8                  Index    = 0;
  for (UINT8 I = 0; I < 8; ++I) {
    for (UINT8 J = 0; J < 8; ++J) {
      INT16 Distance = static_cast<INT16>(Target - Steps[J] - Steps[I]);
      if (Distance < 0) {
        Distance = static_cast<INT16>(-Distance);
      }
      if (Distance < Best) {
        Best  = Distance;
        Index = static_cast<UINT8>(J + 8 * I);
      }
    }
  }
  return Index;
}

// Computes two slew codes from supply, unit interval, driver impedance and average termination,
// then puts them into the cached slew word and triggers an update. The sequencer's slew image must
// already be set, since the other bits of the register come from it.
MrcStatus MrcProgramCompSlewFields(MrcHostRecord &Host) {
  auto       &Out    = Host.Output;
  const INT64 Vdd    = VddOf(Host);
  const INT64 Supply = Host.Input.DdrIoSupplyMv;
  const INT64 Ui     = Out.UnitIntervalPs;
  // The driver impedance of the first present rank, and the DRAM termination its writes see.
  INT64  Driver = 0, Termination = 0;
  UINT32 Counted = 0;
  bool   First   = true;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcChannelOutput &Ch = Out.Channels[Channel];
    for (UINT8 Dimm = 0; IsPresent(Ch) && Dimm < MrcDimmsPerChannel; ++Dimm) {
      // Looks only at the first rank of each DIMM, ranks 0, 2 and so on, so a DIMM counts once in
      // the average however many ranks it has.
      const UINT8 Rank = static_cast<UINT8>(2 * Dimm);
      if ((Ch.RankPresent & (1U << Rank)) == 0) {
        continue;
      }
      if (First) {
        Driver = UpdateCompForOdt(Host, Channel, Rank, 0, 0, nullptr, nullptr);
        First  = false;
      }
      // The write termination is preferred and the nominal one is used when the lookup yields
      // 0xFFFF. If both do, the DIMM adds 0 ohms but is still counted: 120 and none average to 60.
      UINT16 Ohms = GetRankTermination(Host, Channel, Rank, OptParam::RttWr, false, 0);
      if (Ohms == 0xFFFF) {
        Ohms = GetRankTermination(Host, Channel, Rank, OptParam::RttNom, false, 0);
      }
      Termination += Ohms == 0xFFFF ? 0 : Ohms;
      ++Counted;
    }
  }
  // No DIMM counted, or no termination at all, falls back to 1, which also avoids dividing by
  // zero.
  Termination   = Counted == 0 || Termination == 0 ? 1 : Termination / Counted;
  const INT64 E = Out.DramType == MrcDramType::Lpddr3 ? 160 : INT64{Host.Input.Compensation.Targets[2]} * 5;
  const INT64 F = E <= 0 ? 0 : (Vdd / 2 * 1000) / (2 * E);
  // Adds a unit-interval term and an impedance term, each dropped when its divisor is not
  // positive. At 1200 mV, 625 ps, driver 40 and termination 60 this is (298000 + 384000) >> 5 =
  // 21312.
  const INT64 G = ((Ui <= 0 ? 0 : Vdd * 29800 / (Ui * 192) * 1000) +
                   (Driver + Termination <= 0 ? 0 : Vdd * 64000 / (2 * (Driver + Termination)))) >>
                  5;
  const INT64 A = E <= 0 ? 0 : (Supply - Vdd / 2) * 1000 / E;
  // A divisor of 0 or less (policy values can make it so) gives the field's cap.
  const UINT32       CodeA = F <= 0 || G / F >= 8 ? 15 : static_cast<UINT32>(2 * (G / F));
  const UINT32       CodeB = A <= 0 || G / A >= 16 ? 31 : static_cast<UINT32>(2 * (G / A));
  MrcSequencerState &State = *Target(Host.Sequencer);
  State.SlewImage          = CompSlew::CodeB.Set(CompSlew::CodeA.Set(State.SlewImage, CodeA), CodeB);
  McRegWrite32(Host, CompSlew::Offset, State.SlewImage);
  return MrcTriggerAndWaitClear(Host);
}

// Changes lanes only for DDR4 ranks whose MR2 enables dynamic write termination. For other DRAM
// types, and for DDR4 without it, the only effect is reloading the pattern seeds.
MrcStatus MrcSetByteControlBit23(MrcHostRecord &Host) {
  auto              &Out   = Host.Output;
  MrcSequencerState &State = *Target(Host.Sequencer);
  const bool         Low   = Host.Input.LowPowerCpu != 0;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    MrcChannelOutput &Ch = Out.Channels[Channel];
    if (!IsPresent(Ch) || Out.DramType == MrcDramType::Lpddr3) {
      continue;
    }
    for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if ((Ch.RankPresent & (1U << Rank)) == 0 || Out.DramType != MrcDramType::Ddr4) {
        continue;
      }
      // Dynamic write termination on (MR2 bits 10:9): the lanes hold their write drive through the burst.
      const UINT16 Mr2 = Ch.Dimms[Rank / 2].ModeRegisters[Rank % 2].Mr[2];
      if ((Mr2 & 0x600) == 0) {
        continue;
      }
      for (UINT8 Lane = 0; Lane < MrcLaneCount; ++Lane) {
        // The cached value and the hardware timing are set together so that later steps starting
        // from the cache see 63.
        Ch.WriteW2[MrcLaneCount * Rank + Lane] = 63;
        MrcSetTxTiming(Host, Channel, Rank, Lane, TxTimingField::W2, 63);
        // Starts from the cached lane word, which keeps the delay set by ProgramLaneStartValues.
        // The register is per lane, not per rank, so one rank with dynamic termination sets it for
        // the whole channel. The low-power CPU gets the bit cleared instead.
        const UINT32 Word = LaneControl70::DynamicTermination.Set(State.Channels[Channel].Lane70[Lane], Low ? 0 : 1);
        State.Channels[Channel].Lane70[Lane] = Word;
        McRegWrite32(Host, LaneControl70::For(Channel, Lane), Word);
      }
    }
  }
  // Outside the loops on purpose of order: it runs once, after the lane changes, and on every DRAM
  // type.
  CpgcLoadPatternSeeds(Host);
  return MrcStatus::Success;
}

// Wraps an I/O reset in temporary register changes. Mode 16 clears bit 24 of the lane update word,
// mode 0 clears fields in two registers of each lane and forces compensation-control bits, and
// other modes do the plain reset.
MrcStatus MrcSetByteControlBits(MrcHostRecord &Host, UINT8 Mode) {
  const auto        &Out                                    = Host.Output;
  MrcSequencerState &State                                  = *Target(Host.Sequencer);
  UINT32             Saved80[MrcChannelCount]               = {};
  UINT32             Saved44[MrcChannelCount][MrcLaneCount] = {};
  UINT32             Saved68[MrcChannelCount][MrcLaneCount] = {};
  if (Mode == 16) {
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (IsPresent(Out.Channels[Channel])) {
        // Lane 0 is read as representative and its value goes to all lanes, both here and on
        // restore, so the lanes of a channel end up with the same word.
        Saved80[Channel] = McRegRead32(Host, LaneUpdate::For(Channel, 0));
        McRegWrite32(Host, LaneUpdate::For(Channel, McAllLanes), Saved80[Channel] & ~(1U << 24));
      }
    }
  } else if (Mode == 0) {
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      for (UINT8 Lane = 0; Lane < Out.LaneCount && Lane < MrcLaneCount; ++Lane) {
        // The register block is selected by bits 15:8 as channel + 2 * lane: channel 1, lane 3
        // gives 0x744.
        const UINT32 Register44 = ((Channel + 2U * Lane) << 8) | 0x44;
        Saved44[Channel][Lane]  = McRegRead32(Host, Register44);
        McRegWrite32(Host, Register44, Saved44[Channel][Lane] & ~0x3FU);
        Saved68[Channel][Lane] = McRegRead32(Host, LaneRegister68::For(Channel, Lane));
        McRegWrite32(Host, LaneRegister68::For(Channel, Lane), Saved68[Channel][Lane] & ~0x1F000U);
      }
    }
    // Built from the cached word instead of a register read, so ProgramCompensationFields must
    // have run first.
    McRegWrite32(Host, CompControl::Offset, State.CompControl | 0x800020U);
  }
  // The status is held back until the saved registers are written again, so a failed reset does
  // not leave the temporary values in place.
  const MrcStatus Status = MrcIoReset(Host);
  if (Mode == 16) {
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if (IsPresent(Out.Channels[Channel])) {
        McRegWrite32(Host, LaneUpdate::For(Channel, McAllLanes), Saved80[Channel]);
      }
    }
  } else if (Mode == 0) {
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      for (UINT8 Lane = 0; Lane < Out.LaneCount && Lane < MrcLaneCount; ++Lane) {
        McRegWrite32(Host, ((Channel + 2U * Lane) << 8) | 0x44, Saved44[Channel][Lane]);
        McRegWrite32(Host, LaneRegister68::For(Channel, Lane), Saved68[Channel][Lane]);
      }
    }
    McRegWrite32(Host, CompControl::Offset, State.CompControl);
  }
  return Status;
}

// Runs the whole configuration in dependency order: clock first, then population, then the start
// values that use the rank mask and voltage, then timing and decoding. Only a failing clock step
// ends it early.
MrcStatus MrcMcConfiguration(MrcHostRecord &Host) {
  const auto &Services = MrcServices(Host).Platform;
  auto        Read     = [&](UINT32 Register) {
    return Target(Services.MmioRead32)(
        Host.Input.PciExpressBase +
        Target(Services.GetPciExpressOffset)(HostBridge::Bus, HostBridge::Device, HostBridge::Function, Register));
  };
  Host.Output.Controller.HostBridgeDeviceId = static_cast<UINT16>(HbDeviceId::DeviceId.Get(Read(HbDeviceId::Offset)));
  Host.Output.Controller.HostBridgeRevision = static_cast<UINT8>(Read(HbRevision::Offset));

  const UINT32 Profile = ProfileOf(Host);
  // With two DIMMs on a channel, Cwl is raised so that it trails Cl by at most 4: Cl 16 with Cwl
  // 11 becomes 12. This happens before the timing registers are programmed from the same set.
  for (auto &Channel : Host.Output.Channels) {
    if (Channel.State != MrcRecordState::Present || Channel.DimmCount != 2) {
      continue;
    }
    MrcTimingSet Timing = Channel.Timings[Profile];
    if (Timing.Cl > Timing.Cwl + 4) {
      Timing.Cwl = static_cast<UINT16>(Timing.Cl - 4);
    }
    Channel.Timings[Profile] = Timing;
  }

  // A result of 0 means the task is to be run; otherwise the clock is left as it is and the rest
  // of the step continues.
  if (MrcShouldSkipTask(Host, MrcTaskId::ProgramDdrRatio) == 0) {
    if (const MrcStatus Status = MrcProgramDdrRatio(Host); Status != MrcStatus::Success) {
      return Status;
    }
  }
  MrcShouldSkipTask(Host, MrcTaskId::AfterDdrRatio);

  auto        &Out   = Host.Output;
  const UINT32 Flags = Host.Input.Policy.Flags;
  const bool   Lp    = Out.DramType == MrcDramType::Lpddr3;
  const bool   Ddr4  = Out.DramType == MrcDramType::Ddr4;
  const UINT32 Vdd   = VddOf(Host);
  // Half a clock period, converted from femtoseconds to picoseconds: 1250000 fs gives 625. It is
  // taken after the clock step and feeds the compensation and slew formulas.
  Out.UnitIntervalPs = static_cast<UINT16>(Out.TckFs / 2000);

  // Bit 10 is inverted with respect to the policy: it is set when the clock and command groups are
  // not swapped.
  UINT32 Control = (MemoryConfigFlags::SwapClockCommandGroups.IsSet(Flags) ? 0 : 1U << 10) |
                   (MemoryConfigFlags::RankControls.IsSet(Flags) ? 1U << 22 : 0);
  if (Lp) {
    Control |= static_cast<UINT32>(Host.Input.Policy.Lpddr3CommandLineMap) << 12 | 1U << 11;
  } else if (Ddr4) {
    Control |= 1U << 20;
  }
  McRegWrite32(Host, CompControl::Offset, Control);
  const MrcVersion Version = Out.Version;
  McRegWrite32(Host, McCodeVersion::Offset,
               UINT32{Version.Major} << 24 | UINT32{Version.Minor} << 16 | UINT32{Version.Revision} << 8 |
                   Version.Build);
  McRegRead32(Host, DdrIoStrap::Offset);

  // Must come before ProgramRankStartValues, which programs only the ranks collected in RankMask
  // here.
  ProgramRankPopulation(Host);
  ProgramRankStartValues(Host);
  if (Ddr4) {
    MrcAverageOdtTiming(Host);
    McRegWrite32(Host, LaneControl48::Offset, 0);
    McWriteByteGroupRegister(Host, LaneReceiverDeskew::AllGroups, 0x88888888);
    McRegWrite32(Host, LaneOffsets::AllChannels, 0);
    McRegWrite32(Host, LaneRegister68::AllChannels, 0);
  }
  const UINT32 Base80 = ProgramLaneStartValues(Host, Vdd);
  ProgramSupplyFields(Host, Vdd);
  ProgramGroupStartValues(Host, Vdd);

  McRegWrite32(Host, CompCycle::Offset, 0x15);
  // Only the cached word is set here. Bit 25 applies above 1350 mV and bit 26 at 1200 mV or below,
  // so voltages in between set neither; CPUs other than desktop add bits 27 and 28.
  Target(Host.Sequencer)->CompTargetB =
      (Vdd > 1350 ? 1U << 25 : 0) | (Vdd <= 1200 ? 1U << 26 : 0) | (Desktop(Host) ? 0 : 0x18000000U);
  ProgramSlewAndReferences(Host);
  ProgramCompensationFields(Host, Vdd);
  ProgramGroupDrive(Host);
  // The voltages are compared exactly: 1200 gives 7 on DDR4 and 3 otherwise, 1350 gives 1, and
  // every other value gives 0.
  McRegWrite32(Host, PowerSupplyClass::Offset, Vdd == 1200 ? (Ddr4 ? 7 : 3) : Vdd == 1350 ? 1 : 0);

  MrcProgramTimingRegisters(Host);
  MrcProgramRefreshAndZq(Host);
  MrcProgramSchedulerMisc(Host);
  MrcProgramChannelOrder(Host);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (IsPresent(Out.Channels[Channel])) {
      MrcProgramDimmDecoder(Host, Channel);
    }
  }
  if (Ddr4) {
    ProgramOdtMatrix(Host);
  }
  MrcTriggerAndWaitClear(Host);

  // Early low-power and desktop steppings need their DDR-IO clocks toggled into step.
  const bool EarlyStepping = (Host.Input.CpuId == MrcCpuId::LowPowerA && Host.Input.SteppingCode < 2) ||
                             (Host.Input.CpuId == MrcCpuId::DesktopA && Host.Input.SteppingCode == 0);
  if (EarlyStepping) {
    // Each round pulses bit 7 and then bit 6, returning to the base word after each pulse, and
    // ends with an I/O reset. The register is therefore back at its programmed value when the loop
    // finishes.
    for (UINT32 Round = 0; Round < 254; ++Round) {
      McRegWrite32(Host, LaneUpdate::AllChannels, Base80 | 0x80);
      McRegWrite32(Host, LaneUpdate::AllChannels, Base80);
      McRegWrite32(Host, LaneUpdate::AllChannels, Base80 | 0x40);
      McRegWrite32(Host, LaneUpdate::AllChannels, Base80);
      MrcIoReset(Host);
    }
  }
  return MrcStatus::Success;
}

// Passes 2 for channels at command rate 2 and 0 for any other rate, using the timings of the
// selected profile; absent channels are skipped.
MrcStatus MrcUpdateChannelTimingStep(MrcHostRecord &Host) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcChannelOutput &Ch = Host.Output.Channels[Channel];
    if (IsPresent(Ch)) {
      MrcUpdateChannelTiming(Host, Channel, Ch.Timings[ProfileOf(Host)].CommandRate == 2 ? 2 : 0);
    }
  }
  return MrcStatus::Success;
}

// Ignores its argument and returns 0, so it can fill a hook slot that needs no action.
UINT32 EFIAPI MrcNullHook(VOID *) {
  return 0;
}

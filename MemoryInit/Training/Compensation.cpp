// The compensation block of the DDR I/O: targets, codes, slew and reference targets, the per-channel command comp
// offsets, and the walk of slot 40 that moves a comp target to where the lanes' offsets point.
#include "Compensation.h"

#include "../Include/McAccess.h"
#include "../Include/MrcWait.h"
#include "../Include/Registers/DdrIo.h"
#include "OptParameterFields.h"
#include "OptSupport.h"
#include "Optimizer.h"

namespace {

// Comp targets and their images.
struct TargetA : McRegister<0x3A14> {
  // Drive, Command, Control and Clock are four-bit targets and Termination has five bits, which is
  // where the ranges -8..7 and -16..15 used further down come from.
  static constexpr Qz::Field RangeSelect{3}, CodeDifference{9, 4}, DifferenceValid{10}, Drive{14, 11},
      Termination{19, 15}, Command{23, 20}, Control{27, 24}, Clock{31, 28};
};
struct TargetB : McRegister<0x3A18> {
  // DataSlewCells and DataSlewFast are views of parts of DataSlew, so a write of DataSlew replaces
  // both.
  static constexpr Qz::Field DataSlew{4, 0}, DataSlewCells{3, 0}, DataSlewFast{4}, CommandSlew{9, 5},
      ControlSlew{14, 10}, ClockSlew{19, 15};
};
// The codes of the last cycle.
struct Codes0 : McRegister<0x3A00> {
  // The fine views leave out the two low bits of the six-bit drive codes: a Drive code of 45 reads
  // as 11 through DriveUpFine.
  static constexpr Qz::Field Drive{5, 0}, DriveUpFine{5, 2}, DriveSecond{14, 9}, DriveDownFine{14, 11},
      DriveSlew{24, 20}, DriveOffset{31, 26};
};
struct Codes1 : McRegister<0x3A04> {
  static constexpr Qz::Field Termination{5, 0}, TerminationSecond{31, 26};
};
struct Codes2 : McRegister<0x3A08> {
  static constexpr Qz::Field CommandSlew{5, 0}, CommandDrive{17, 12}, CommandDriveSecond{23, 18};
};
struct Codes3 : McRegister<0x3A0C> {
  static constexpr Qz::Field ControlSlew{5, 0}, ControlDrive{17, 12}, ControlDriveSecond{23, 18};
};
struct Codes4 : McRegister<0x3A10> {
  static constexpr Qz::Field ClockSlew{4, 0}, ClockDrive{16, 11}, ClockDriveSecond{22, 17};
};

/// The range-select bit of the lanes' broadcast 0x80 register.
constexpr Qz::Field LaneRangeSelect{26};

/// The command comp offsets of a channel, in the group registers 0x1404 and 0x1A04.
struct CommandCompOffsets {
  // Channel 1 has its two registers at 0x1504 and 0x1B04. The slew offset is a signed five-bit
  // value, the two drive offsets are signed four-bit values.
  static constexpr UINT32    Stride = 0x100, First = 0x1404, Second = 0x1A04;
  static constexpr Qz::Field Slew{4, 0}, DriveUp{12, 9}, DriveDown{16, 13};
};

/// Where one comp parameter's target and code lie.
struct CompParameterLayout {
  bool      InTargetB;
  Qz::Field Target;
  UINT32    CodeRegister;
  Qz::Field Code;
};
// Indexed by the value of CompParameter, so the rows must stay in the order of that enum.
// RangeSelect has no code of its own and reads back the termination code instead.
constexpr CompParameterLayout CompLayouts[] = {
    {false, TargetA::Termination, Codes1::Offset, Codes1::Termination},
    {false, TargetA::Drive, Codes0::Offset, Codes0::Drive},
    {false, TargetA::Command, Codes2::Offset, Codes2::CommandDrive},
    {false, TargetA::Control, Codes3::Offset, Codes3::ControlDrive},
    {false, TargetA::Clock, Codes4::Offset, Codes4::ClockDrive},
    {true, TargetB::DataSlew, Codes0::Offset, Codes0::DriveSlew},
    {true, TargetB::CommandSlew, Codes2::Offset, Codes2::CommandSlew},
    {true, TargetB::ControlSlew, Codes3::Offset, Codes3::ControlSlew},
    {true, TargetB::ClockSlew, Codes4::Offset, Codes4::ClockSlew},
    {false, TargetA::RangeSelect, Codes1::Offset, Codes1::Termination},
};

MrcSequencerState &State(MrcHostRecord &Host) {
  return *Target(Host.Sequencer);
}

UINT32 ReadCode(MrcHostRecord &Host, UINT32 Register, Qz::Field Code) {
  return Code.Get(McRegRead32(Host, Register));
}

/// Sets the range-select bit in the broadcast 0x80 register of every populated channel (and in its image on Keep).
VOID WriteLaneRangeSelect(MrcHostRecord &Host, bool Set, bool Keep) {
  MrcSequencerState &Sequencer = State(Host);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (Host.Output.Channels[Channel].State != MrcRecordState::Present) {
      continue;
    }
    // The word starts from the image, not from the register, so a change made earlier without Keep
    // is dropped by the next write here.
    const UINT32 Value = LaneRangeSelect.Set(Sequencer.Channels[Channel].LaneBroadcast80, Set ? 1U : 0U);
    McRegWrite32(Host, LaneUpdate::For(Channel, McAllLanes), Value);
    if (Keep) {
      Sequencer.Channels[Channel].LaneBroadcast80 = Value;
    }
  }
}

/// Writes a target register and its image on Keep; the image is the base of every change.
VOID WriteTarget(MrcHostRecord &Host, bool InTargetB, UINT32 Value, bool Keep) {
  MrcSequencerState &Sequencer = State(Host);
  McRegWrite32(Host, InTargetB ? TargetB::Offset : TargetA::Offset, Value);
  // Without Keep the register and its image differ until the next write, which again starts from
  // the image. OptimizeCompParameters relies on this to try targets without committing them.
  if (Keep) {
    (InTargetB ? Sequencer.CompTargetB : Sequencer.CompTargetA) = Value;
  }
}

} // namespace

UINT32 MrcSetCompParameter(MrcHostRecord &Host, CompParameter Kind, INT32 Value, bool RangeFix, bool Keep) {
  const UINT32 Index = static_cast<UINT32>(Kind);
  if (Index >= sizeof(CompLayouts) / sizeof(CompLayouts[0])) {
    return 0;
  }
  const CompParameterLayout &Layout    = CompLayouts[Index];
  MrcSequencerState         &Sequencer = State(Host);
  // All targets of a register share one word, so the neighbours come along from the image. A
  // negative Value goes in as two's complement: -8 in a four-bit field is 0x8.
  UINT32                     Word =
      Layout.Target.Set(Layout.InTargetB ? Sequencer.CompTargetB : Sequencer.CompTargetA, static_cast<UINT32>(Value));

  if (Kind == CompParameter::RangeSelect) {
    // The lanes get the range bit before the target register is written and the cycle is started,
    // so lanes and comp block agree on the range when the cycle runs.
    WriteLaneRangeSelect(Host, Value != 0, Keep);
  }
  if (Kind == CompParameter::ReceiverTermination) {
    // The termination code is taken relative to its second code: the difference is measured with bit 10 clear, then
    // programmed with it set.
    Word = TargetA::DifferenceValid.Set(Word, 0U);
    // This first cycle runs with or without RangeFix, so setting the termination target costs two
    // cycles. A word kept here is replaced by the final one below.
    WriteTarget(Host, false, Word, Keep);
    MrcTriggerAndWaitClear(Host);
    const UINT32 Codes = McRegRead32(Host, Codes1::Offset);
    if (RangeFix) {
      const UINT32 Code = Codes1::Termination.Get(Codes);
      // Codes 16 to 48 leave the range as the image has it. A code of 12 sets the bit, a code of
      // 52 clears it.
      if (Code < 16 || Code > 48) {
        Word = TargetA::RangeSelect.Set(Word, Code < 16 ? 1U : 0U);
      }
      WriteLaneRangeSelect(Host, TargetA::RangeSelect.IsSet(Word), Keep);
    }
    // The difference wraps to six bits: with a first code of 40 and a second of 36 it is -4,
    // stored as 0x3C.
    const UINT32 Difference = (Codes1::TerminationSecond.Get(Codes) - Codes1::Termination.Get(Codes)) & 0x3F;
    Word                    = TargetA::DifferenceValid.Set(TargetA::CodeDifference.Set(Word, Difference), 1U);
  }
  WriteTarget(Host, Layout.InTargetB, Word, Keep);
  MrcTriggerAndWaitClear(Host);
  // The code comes from the cycle just run, so for the termination it already reflects the new
  // difference and range.
  return ReadCode(Host, Layout.CodeRegister, Layout.Code);
}

// Only reads: the codes belong to whichever comp cycle ran last, so a caller that changed a target
// needs a cycle before it calls this. An unknown kind gives 0 without touching a register.
UINT32 ReadCompCodes(MrcHostRecord &Host, CompCodeKind Kind, CompCodeMode Mode) {
  struct Pair {
    UINT32    Register;
    Qz::Field First, Second;
  };
  Pair Codes{0, Qz::Field{0}, Qz::Field{0}};
  switch (Kind) {
    case CompCodeKind::Drive:
    case CompCodeKind::DriveAlternate:
      Codes = {Codes0::Offset, Codes0::Drive, Codes0::DriveSecond};
      break;
    case CompCodeKind::DriveSlew:
      // Kinds with a single code name the same field twice, so that every Mode returns that one
      // code.
      Codes = {Codes0::Offset, Codes0::DriveSlew, Codes0::DriveSlew};
      break;
    case CompCodeKind::DriveOffset:
      Codes = {Codes0::Offset, Codes0::DriveOffset, Codes0::DriveOffset};
      break;
    case CompCodeKind::Termination:
      Codes = {Codes1::Offset, Codes1::Termination, Codes1::TerminationSecond};
      if (Host.Input.LowPowerCpu != 0) {
        // With LowPowerCpu set, the second termination code is ignored whatever the caller asked
        // for.
        Mode = CompCodeMode::First;
      }
      break;
    case CompCodeKind::DriveUpFine:
      Codes = {Codes0::Offset, Codes0::DriveUpFine, Codes0::DriveUpFine};
      break;
    case CompCodeKind::DriveDownFine:
      Codes = {Codes0::Offset, Codes0::DriveDownFine, Codes0::DriveDownFine};
      break;
    case CompCodeKind::ControlDrive:
      Codes = {Codes3::Offset, Codes3::ControlDrive, Codes3::ControlDriveSecond};
      break;
    case CompCodeKind::ClockDrive:
      Codes = {Codes4::Offset, Codes4::ClockDrive, Codes4::ClockDriveSecond};
      break;
    case CompCodeKind::CommandSlew:
      Codes = {Codes2::Offset, Codes2::CommandSlew, Codes2::CommandSlew};
      break;
    case CompCodeKind::CommandDrive:
      Codes = {Codes2::Offset, Codes2::CommandDrive, Codes2::CommandDriveSecond};
      break;
    default:
      return 0;
  }
  // Both codes are taken from one read, so they belong to the same cycle.
  const UINT32 Word   = McRegRead32(Host, Codes.Register);
  const UINT32 First  = Codes.First.Get(Word);
  const UINT32 Second = Codes.Second.Get(Word);
  switch (Mode) {
    case CompCodeMode::First:
      return First;
    case CompCodeMode::Second:
      return Second;
    // The first code alone picks the side: 40 and 44 give 44, 20 and 25 give 20.
    default:
      // The code farther from mid-range: the larger when the first lies above it, else the smaller.
      return First > 32 ? (First > Second ? First : Second) : (First < Second ? First : Second);
  }
}

UINT32 CompReferenceOhms(const MrcHostRecord &Host, UINT8 Kind) {
  const auto &Resistors = Host.Input.Compensation.ResistorOhms;
  const bool  Desktop   = Host.Input.CpuId == MrcCpuId::DesktopA || Host.Input.CpuId == MrcCpuId::DesktopB;
  switch (Kind) {
    case 0:
      return static_cast<UINT32>(OptDivide(Resistors[0], Host.Input.LowPowerCpu != 0 ? 1 : 2));
    case 1:
      return static_cast<UINT32>(OptDivide(Resistors[1], Desktop ? 3 : 2));
    case 4:
      return static_cast<UINT32>(OptDivide(Resistors[1], 3));
    // Kinds 2 and 3, command and control drive, share the third resistor.
    default:
      return static_cast<UINT32>(OptDivide(Resistors[2], 5));
  }
}

// The target is the scaled distance between reference resistor and wanted impedance, Scale x (R -
// T) / (2 x (R + T)). Equal values give 0 and an impedance above the resistor gives a negative
// target. The kinds have the same numbers as CompParameter, which makes the cast below valid.
UINT32 SetCompVrefParameter(MrcHostRecord &Host, UINT8 Kind, UINT16 TargetOhms) {
  if (Kind > 4) {
    return 1;
  }
  const INT32 Resistor = static_cast<INT32>(CompReferenceOhms(Host, Kind));
  const INT32 Scale    = Kind == 0 ? 96 : 64;
  const INT32 Limit    = Kind == 0 ? 16 : 8;
  const INT32 Sum      = 2 * (Resistor + TargetOhms);
  const INT32 Value    = Sum == 0 ? 0 : OptDivide(Scale * (Resistor - TargetOhms), Sum);
  // For R = 50 and T = 30 ohms kind 0 gets 96 x 20 / 160 = 12, which fits -16..15; the other kinds
  // get 64 x 20 / 160 = 8, which is cut to 7. RangeFix has an effect for kind 0 only.
  MrcSetCompParameter(Host, static_cast<CompParameter>(Kind), OptClamp(Value, -Limit, Limit - 1), true, true);
  return 0;
}

UINT32 SetSlewRate(MrcHostRecord &Host, UINT8 Kind, UINT16 Cells) {
  // Both rows name the same four targets, so only the column counts. It indexes MinimumCells and,
  // added to DataSlew, gives the comp parameter.
  constexpr UINT8  SlewKinds[2][4] = {{5, 6, 7, 8}, {1, 26, 27, 28}};
  constexpr UINT16 MinimumCells[4] = {46, 70, 70, 46};
  INT32            Position        = -1;
  for (UINT32 Row = 0; Row < 2; ++Row) {
    for (UINT32 I = 0; I < 4; ++I) {
      if (SlewKinds[Row][I] == Kind) {
        Position = static_cast<INT32>(I);
      }
    }
  }
  if (Position < 0) {
    return 1;
  }
  INT32 Factor = Cells == 0 ? 0 : OptDivide(Host.Output.UnitIntervalPs, Cells);
  bool  Fast   = true;
  // The slow form halves the factor. With a bit time of 750 ps, Cells = 75 gives factor 10, fast,
  // code 16 | 9 = 25. With 1500 ps the factor is 20, so it becomes 10 in the slow form and the
  // code is 9.
  if (Factor > 16 || Cells < MinimumCells[Position]) {
    Factor /= 2;
    Fast = false;
  }
  // The cell bits hold the factor minus 1. A factor outside 1..15 gets cell bits 14; Cells = 0
  // ends there too, in the slow form.
  const UINT32 Code = (Fast ? 1U << 4 : 0U) | (Factor >= 1 && Factor <= 15 ? static_cast<UINT32>(Factor - 1) : 14U);
  MrcSetCompParameter(Host, static_cast<CompParameter>(static_cast<UINT8>(CompParameter::DataSlew) + Position),
                      static_cast<INT32>(Code), false, true);
  return 0;
}

UINT32 GetSlewRateCells(const MrcHostRecord &Host, INT32 Value) {
  // The bit time in cells of 70 ps, rounded to nearest: 625 ps gives 660 / 70 = 9 cells.
  const INT32 Fit = (static_cast<INT32>(Host.Output.UnitIntervalPs) + 35) / 70;
  // With Fit = 9, a Value of 8 stays fast and gives 16 | 7 = 23, while 10 takes the slow form and
  // gives 11 / 2 - 1 = 4. Value has to be at least 1, because the code is stored minus 1.
  if (Value <= 16 && Fit >= Value) {
    return 16U | static_cast<UINT32>(Value - 1);
  }
  return static_cast<UINT32>((Value + 1) / 2 - 1);
}

UINT32 AverageCompAcrossBytes(MrcHostRecord &Host, const INT32 Values[MrcChannelCount],
                              const INT32 Fields[MrcChannelCount], UINT8 OptParamId) {
  INT32 Sum = 0, Count = 0;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (Host.Output.Channels[Channel].State == MrcRecordState::Present) {
      Sum += Values[Channel];
      ++Count;
    }
  }
  UINT32 Code = 0;
  // One comp target serves both channels, so averaging and offsets make sense only with every
  // channel populated. Otherwise the targets stay as they are and the function just runs a cycle
  // and reads the code.
  if (Count == MrcChannelCount) {
    const INT32 Average = OptDivide(Sum, Count);
    const bool  Slew    = OptParamId == static_cast<UINT8>(OptParam::CommandSlew);
    Code                = Slew ? MrcSetCompParameter(Host, CompParameter::CommandSlew,
                                                     static_cast<INT32>(GetSlewRateCells(Host, Average)), false, true)
                               : MrcSetCompParameter(Host, CompParameter::CommandDrive, Average, false, true);
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      // Values feed the common target, Fields are the absolute codes each channel should end up
      // with. For Fields 30 and 26 and a code of 28 the offsets are +2 and -2.
      const INT32 Offset = Fields[Channel] - static_cast<INT32>(Code);
      for (UINT32 Register : {CommandCompOffsets::First, CommandCompOffsets::Second}) {
        const UINT32 At   = Register + CommandCompOffsets::Stride * Channel;
        UINT32       Word = McRegRead32(Host, At);
        if (Slew) {
          Word = CommandCompOffsets::Slew.Set(Word, static_cast<UINT32>(OptClamp(Offset, -16, 15)));
        } else {
          // Clamped to the signed four-bit field; a channel farther from the common code than that
          // gets the nearest offset the field can hold. Up and down drive share one offset.
          const UINT32 Clamped = static_cast<UINT32>(OptClamp(Offset, -8, 7));
          Word = CommandCompOffsets::DriveDown.Set(CommandCompOffsets::DriveUp.Set(Word, Clamped), Clamped);
        }
        McRegWrite32(Host, At, Word);
      }
    }
  }
  // Runs after the offsets are written and, when a channel is absent, before the code is read
  // below.
  MrcTriggerAndWaitClear(Host);
  if (Count != MrcChannelCount) {
    Code = OptParamId == static_cast<UINT8>(OptParam::CommandSlew)
               ? ReadCompCodes(Host, CompCodeKind::CommandSlew, CompCodeMode::First)
               : ReadCompCodes(Host, CompCodeKind::CommandDrive, CompCodeMode::First);
  }
  return Code;
}

namespace {

/// What slot 40 walks for one comp kind: the comp parameter, its target field in the comp image, its limits, the
/// code it produces, and the lane offsets (optimisation parameters) that sit on that code.
struct CompWalk {
  // These are the kind numbers of CompCodeKind, not of CompParameter: kind 4 is the receiver
  // termination here, whereas CompParameter 4 is the clock drive. Do not cast one to the other.
  UINT8         Kind;
  CompParameter Parameter;
  bool          InTargetB;
  Qz::Field     Target;
  bool          Signed;
  INT32         Low, High;
  CompCodeKind  Code;
  OptParam      LaneFields[2];
  UINT8         LaneFieldCount;
};
constexpr Qz::Field SlewFastBit{4};
constexpr CompWalk  CompWalks[] = {
     {0,
      CompParameter::DriveStrength,
      false,
      Qz::Field{14, 11},
      true,
      -8,
      7,
      CompCodeKind::Drive,
      {OptParam::DriveUp, OptParam::DriveDown},
      2},
     {4,
      CompParameter::ReceiverTermination,
      false,
      Qz::Field{19, 15},
      true,
      -16,
      15,
      CompCodeKind::Termination,
      {OptParam::ReadTerminationUp, OptParam::ReadTerminationDown},
      2},
     {1,
      CompParameter::DataSlew,
      true,
      Qz::Field{3, 0},
      false,
      4,
      15,
      CompCodeKind::DriveSlew,
      {OptParam::Slew, OptParam::Slew},
      1},
};

} // namespace

// Shifts common offset out of the lanes into the comp target: find the lanes' mean offset, walk
// the target until the code stops approaching start code plus mean, keep the best target, then
// correct each lane by the code change. An unknown kind returns 0 and changes nothing.
UINT32 OptimizeCompParameters(MrcHostRecord &Host, UINT8 Kind) {
  const CompWalk *Walk = nullptr;
  for (const CompWalk &Candidate : CompWalks) {
    if (Candidate.Kind == Kind) {
      Walk = &Candidate;
    }
  }
  if (Walk == nullptr) {
    return 0;
  }
  MrcSequencerState &Sequencer = *Target(Host.Sequencer);
  const UINT32       Image     = Walk->InTargetB ? Sequencer.CompTargetB : Sequencer.CompTargetA;
  const INT32 Start = Walk->Signed ? OptSignedField(Walk->Target, Image) : static_cast<INT32>(Walk->Target.Get(Image));
  // The reference for all that follows. It is the code of the last cycle, so the hardware should
  // still stand at the image's target on entry.
  const INT32 StartCode = static_cast<INT32>(ReadCompCodes(Host, Walk->Code, CompCodeMode::First));
  // The slew target keeps its fast bit: only the cell bits move.
  const auto ToValue = [&](INT32 Target) {
    // Cell value 9 with the fast bit set in the image becomes 0x19.
    return Walk->InTargetB
               ? static_cast<INT32>(SlewFastBit.Set(static_cast<UINT32>(Target) & 0xF, SlewFastBit.Get(Image)))
               : Target;
  };

  // The lanes' mean offset over every field on this code. A lane whose slew is switched off still holds its field,
  // and that field is what counts.
  INT32 Offsets[MrcChannelCount][MrcLaneCount][2] = {};
  bool  SlewOff[MrcChannelCount][MrcLaneCount]    = {};
  INT32 Sum = 0, Count = 0;
  for (auto [Channel, Lane] : OptPresentLanes(Host)) {
    for (UINT8 F = 0; F < Walk->LaneFieldCount; ++F) {
      INT32 Offset = MrcGetOptParamLaneValue(Host, Channel, Lane, Walk->LaneFields[F]);
      if (Walk->LaneFields[F] == OptParam::Slew && Offset == OptFields::SlewOff) {
        SlewOff[Channel][Lane] = true;
        Offset = OptSignedField(OptFields::Lane68::Slew, Host.Output.Channels[Channel].LaneRegister68[Lane]);
      }
      Offsets[Channel][Lane][F] = Offset;
      Sum += Offset;
      ++Count;
    }
  }
  const INT32 Average = Count == 0 ? 0 : OptDivide(Sum, Count);
  // Nothing has been written so far, so the comp target and the lane offsets stay as they were.
  if (Average == 0) {
    return static_cast<UINT32>(StartCode);
  }

  // Walk the target towards the offsets while the code gets closer to where they point.
  const INT32 Expected     = StartCode + Average;
  const INT32 Direction    = Average > 0 ? 1 : -1;
  // If no step gets closer, the start target wins and is programmed again after the loop, which
  // undoes the last trial in the hardware.
  INT32       BestTarget   = Start;
  INT32       BestDistance = Expected > StartCode ? Expected - StartCode : StartCode - Expected;
  INT32       Previous     = BestDistance;
  // Example: start code 30 and average 4 aim at 34. Trials that read 32, 35 and 37 have distances
  // 2, 1 and 3, so the walk stops at the third and the second target is kept.
  for (INT32 Target = Start + Direction; Target >= Walk->Low && Target <= Walk->High; Target += Direction) {
    // A trial is not kept, so the image still holds the start target while the walk runs.
    const INT32 Code = static_cast<INT32>(MrcSetCompParameter(Host, Walk->Parameter, ToValue(Target), false, false));
    const INT32 Distance = Expected > Code ? Expected - Code : Code - Expected;
    // Codes below 3 or above 60 end the walk before they can become the best one, which keeps the
    // result away from the ends of the code range.
    if (Code < 3 || Code > 60 || Distance >= Previous) {
      break;
    }
    Previous = Distance;
    if (Distance < BestDistance) {
      BestDistance = Distance;
      BestTarget   = Target;
    }
    if (Distance == 0) {
      break;
    }
  }

  // Kept as walked: a range change here would move the code away from the one the lanes are rewritten against.
  const INT32 Code = static_cast<INT32>(MrcSetCompParameter(Host, Walk->Parameter, ToValue(BestTarget), false, true));
  // Every lane keeps its absolute setting: code + offset stays where it was, and a lane whose slew is off stays off.
  for (auto [Channel, Lane] : OptPresentLanes(Host)) {
    if (SlewOff[Channel][Lane]) {
      continue;
    }
    for (UINT8 F = 0; F < Walk->LaneFieldCount; ++F) {
      // With start code 30, offset 5 and a new code of 34 the offset becomes 1, and the lane stays
      // at 35.
      MrcApplyOptParameter(Host, Channel, MrcRanksOf(Host, Channel), Lane, Walk->LaneFields[F],
                           static_cast<INT16>(Offsets[Channel][Lane][F] + StartCode - Code), true);
    }
  }
  return static_cast<UINT32>(Code);
}

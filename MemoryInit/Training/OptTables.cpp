// The optimisation parameters' tables: ranges by CPU and data rate, result classes, the lanes' kept values, and the
// DRAM termination and driver ohms by mode-register code.
#include "OptParameterFields.h"
#include "OptSupport.h"

using namespace OptFields;

// Reads the values kept in memory, not the hardware. An index out of range gives 0, as does a
// parameter without a lane value.
INT32 MrcGetOptParamLaneValue(const MrcHostRecord &Host, UINT8 Channel, UINT8 Lane, OptParam Param) {
  if (Channel >= MrcChannelCount || Lane >= MrcLaneCount) {
    return 0;
  }
  const MrcSequencerState &Sequencer = *Target(Host.Sequencer);
  if (const LaneField *Field = FindLaneField(Param)) {
    const UINT32 Word = Host.Output.Channels[Channel].LaneRegister68[Lane];
    // The off flag lives in a different word from the slew code and takes precedence over it.
    if (Param == OptParam::Slew && Lane70SlewOff.IsSet(Sequencer.Channels[Channel].Lane70[Lane])) {
      return SlewOff;
    }
    // The field is signed, so in a six-bit field raw 0x3D reads as -3 before the division by
    // Scale.
    return OptSignedField(Field->First, Word) / Field->Scale;
  }
  if (Param == OptParam::ReceiveSlew) {
    return static_cast<INT32>(Lane6CReceiveSlew.Get(Sequencer.Channels[Channel].Lane6C[Lane]));
  }
  if (Param == OptParam::ReceiverBias) {
    return static_cast<INT32>(Lane70ReceiverBias.Get(Sequencer.Channels[Channel].Lane70[Lane]));
  }
  return 0;
}

namespace {

/// {id, start and stop on a low-power CPU at 1600 MT/s and above, below 1600 MT/s, on the other CPUs}.
struct OptRange {
  OptParam Param;
  // Index 0 is the start and index 1 the stop; GetOptParamRange selects between them with Side.
  INT8     LowPower[2], Slow[2], Other[2];
};
// Holds one row per parameter, with no rows for the DRAM termination kinds or DramDriver.
constexpr OptRange OptRanges[] = {
    {OptParam::ReadTermination, {-15, 15}, {-15, 15}, {-5, 10}},
    {OptParam::ReceiveSlew, {0, 10}, {8, 15}, {8, 15}},
    {OptParam::ReceiverBias, {0, 3}, {0, 3}, {0, 3}},
    {OptParam::ReadEqualisation, {0, 8}, {0, 8}, {0, 8}},
    {OptParam::WriteEqualisation, {5, 10}, {4, 8}, {6, 15}},
    {OptParam::Drive, {-13, 2}, {-11, 0}, {-9, 10}},
    {OptParam::DriveDownFine, {-13, 2}, {-11, 0}, {-7, 7}},
    {OptParam::DriveUpFine, {-13, 2}, {-11, 0}, {-7, 7}},
    {OptParam::Slew, {-15, 5}, {-15, 5}, {-15, 10}},
    {OptParam::CommandSlew, {1, 10}, {1, 10}, {1, 10}},
    {OptParam::CommandDrive, {-8, 7}, {-8, 7}, {-8, 7}},
    {OptParam::CommandEqualisation, {0, 3}, {0, 3}, {0, 3}},
};

} // namespace

INT8 GetOptParamRange(const MrcHostRecord &Host, OptParam Param, UINT8 Bound) {
  const UINT8 Side = Bound != 0 ? 1 : 0;
  for (const OptRange &Row : OptRanges) {
    if (Row.Param != Param) {
      continue;
    }
    // The data rate is checked before the CPU: at 1333 MT/s write equalisation gets 4..8 even on
    // the other CPUs, whose own column says 6..15.
    INT8 Value = Host.Output.DataRate < 1600 ? Row.Slow[Side]
                 : Host.Input.OtherCpu == 1  ? Row.Other[Side]
                                             : Row.LowPower[Side];
    // Fast LPDDR3 on a low-power CPU shifts the drive range upwards and widens it: the low-power
    // column's -13..2 becomes -9..9.
    if (Param == OptParam::Drive && Host.Output.DramType == MrcDramType::Lpddr3 && Host.Output.DataRate > 2132 &&
        Host.Input.LowPowerCpu != 0) {
      Value = static_cast<INT8>(Value + (Side == 0 ? 4 : 7));
    }
    return Value;
  }
  // No row means 0 for both bounds, so the caller has to provide the range, as
  // OptimizeParamByDramTypeStep does.
  return 0;
}

// Overwrites Start and Stop for the parameters in use, so a caller's own limits must be set after
// this call.
VOID OptRequestRanges(const MrcHostRecord &Host, OptRunRequest &Request) {
  for (UINT8 P = 0; P < Request.ParamCount && P < 2; ++P) {
    Request.Start[P] = GetOptParamRange(Host, Request.Params[P], 0);
    Request.Stop[P]  = GetOptParamRange(Host, Request.Params[P], 1);
  }
}

// Works on the raw parameter numbers, so renumbering OptParam would change classes without a
// compile error. Numbers not listed are class 0.
UINT8 GetOptParamClass(OptParam Param) {
  switch (static_cast<UINT8>(Param)) {
    case 0:
    case 25:
      return 1;
    case 3:
      return 3;
    case 4:
      return 4;
    case 5:
      return 2;
    default:
      return 0;
  }
}

// Takes a rank mask but returns a slot, 0 or 1. Mask 0xC gives 0 if the first DIMM is present and
// otherwise 1, its own slot.
UINT8 GetOtherDimmRankPair(const MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask) {
  const UINT8 Own   = (RankMask & 3) != 0 ? 0 : 1;
  const UINT8 Other = static_cast<UINT8>(1 - Own);
  return (Host.Output.Channels[Channel].RankPresent & (3U << (MrcRanksPerDimm * Other))) != 0 ? Other : Own;
}

// Returns the ohms of a rank's present code, or with Override the ohms of OverrideIndex, whatever
// the rank is set to. OdtCandidates compares the two to find the current code. Bad indices, and
// kinds the DRAM type lacks, give Off.
UINT16 GetRankTermination(const MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, OptParam Kind, bool Override,
                          UINT8 OverrideIndex) {
  if (Channel >= MrcChannelCount || Rank >= MrcRanksPerChannel) {
    return Off;
  }
  const MrcModeRegisterShadow &Registers = Shadow(Host, Channel, Rank);
  const MrcDramType            Type      = Host.Output.DramType;
  UINT32                       Code      = 0;
  switch (Kind) {
    case OptParam::RttWr:
      Code = Type == MrcDramType::Lpddr3 ? Lpddr3Odt.Get(Registers.Lpddr3Mr11)
             : Type == MrcDramType::Ddr4 ? Ddr4RttWr.Get(Registers.Mr[2])
                                         : Ddr3RttWr.Get(Registers.Mr[2]);
      Code = Override ? OverrideIndex : Code;
      return Type == MrcDramType::Lpddr3 ? Lookup(Lpddr3OdtOhms, Code)
             : Type == MrcDramType::Ddr4 ? Lookup(Ddr4RttWrOhms, Code)
                                         : Lookup(Ddr3RttWrOhms, Code);
    case OptParam::RttNom:
    case OptParam::OtherDimmRttNom: {
      if (Type == MrcDramType::Lpddr3) {
        return Off;
      }
      const UINT16 Mr1 = Registers.Mr[1];
      // DDR3 spreads this code over bits 2, 6 and 9 of MR1. A value of 0x44 has bits 2 and 6 set,
      // which gives code 3.
      Code             = Type == MrcDramType::Ddr4 ? Ddr4RttNom.Get(Mr1)
                                                   : ((Mr1 >> 2 & 1) | (Mr1 >> 6 & 1) << 1 | (Mr1 >> 9 & 1) << 2);
      Code             = Override ? OverrideIndex : Code;
      return Type == MrcDramType::Ddr4 ? Lookup(Ddr4RttNomOhms, Code) : Lookup(Ddr3RttNomOhms, Code);
    }
    case OptParam::RttPark:
    case OptParam::OtherDimmRttPark:
      if (Type != MrcDramType::Ddr4) {
        return Off;
      }
      Code = Override ? OverrideIndex : Ddr4RttPark.Get(Registers.Mr[5]);
      // Park shares the DDR4 Nom table, because both use the same ohms per code.
      return Lookup(Ddr4RttNomOhms, Code);
    case OptParam::DramDriver:
      if (Type == MrcDramType::Lpddr3) {
        const UINT32 Nibble = Lpddr3Driver.Get(Registers.Mr[3]);
        // The register counts from 1 and the table from 0, so nibble 1 becomes code 0. Nibble 0 is
        // mapped to 3, outside the three regular codes, instead of wrapping below zero.
        Code                = Override ? OverrideIndex : (Nibble >= 1 ? Nibble - 1 : 3);
        return Lookup(Lpddr3DriverOhms, Code);
      }
      // Only one bit selects the driver here, so any nonzero override index means code 1.
      Code = Override ? (OverrideIndex != 0 ? 1U : 0U) : (Registers.Mr[1] >> 1 & 1);
      return Type == MrcDramType::Ddr4 ? Lookup(Ddr4DriverOhms, Code) : Lookup(Ddr3DriverOhms, Code);
    default:
      return Off;
  }
}

// These counts bound the code loops in OdtCandidates and must match the ohm tables. A count of 0
// marks a kind that the DRAM type lacks, and those loops then do nothing.
UINT8 OptTerminationCodeCount(const MrcHostRecord &Host, OptParam Kind) {
  const MrcDramType Type = Host.Output.DramType;
  switch (Kind) {
    case OptParam::RttWr:
      return Type == MrcDramType::Lpddr3 ? 4 : (Type == MrcDramType::Ddr4 ? 5 : 3);
    case OptParam::RttNom:
    case OptParam::OtherDimmRttNom:
      return Type == MrcDramType::Lpddr3 ? 0 : (Type == MrcDramType::Ddr4 ? 8 : 6);
    case OptParam::RttPark:
    case OptParam::OtherDimmRttPark:
      return Type == MrcDramType::Ddr4 ? 8 : 0;
    case OptParam::DramDriver:
      return Type == MrcDramType::Lpddr3 ? 3 : 2;
    default:
      return 0;
  }
}

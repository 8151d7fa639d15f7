// How each optimisation parameter is moved: lane registers, per-rank timing fields, comp targets, channel registers
// and DRAM mode registers, as a trial (hardware only) or kept (copies, images and shadows too).
#include "../Include/DramCommands.h"
#include "../Include/McAccess.h"
#include "../Include/ParameterAccess.h"
#include "../Include/Registers/DdrIo.h"
#include "Compensation.h"
#include "OptParameterFields.h"
#include "OptSupport.h"
#include "Optimizer.h"

using namespace OptFields;

namespace {

/// Writes one mode register of one rank; with Keep the shadow takes it.
MrcStatus WriteRankModeRegister(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Mr, UINT16 Value, bool Keep) {
  MrcStatus Status;
  // The LPDDR3 call takes the rank number and an 8-bit value, the other one a rank mask, so rank 2
  // is passed there as 4.
  if (Host.Output.DramType == MrcDramType::Lpddr3) {
    Status = Lpddr3ModeRegisterWrite(Host, Channel, Rank, Mr, static_cast<UINT8>(Value), false, false);
  } else {
    Status = MrcWriteModeRegister(Host, Channel, static_cast<UINT8>(1U << Rank), Mr, Value);
  }
  if (Keep) {
    // Register 11 has a shadow member of its own because the Mr array is only used for numbers
    // below 7. Another register number would be written to the DRAM but not recorded.
    if (Mr == 11) {
      Shadow(Host, Channel, Rank).Lpddr3Mr11 = Value;
    } else if (Mr < 7) {
      Shadow(Host, Channel, Rank).Mr[Mr] = Value;
    }
  }
  return Status;
}

/// The new value of a DRAM parameter's mode register for a rank, and which register it is. FALSE when the DRAM
/// type has no such field.
bool DramParameterValue(const MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, OptParam Param, INT32 Value, UINT8 *Mr,
                        UINT16 *Word) {
  // The word starts from the shadow, not from the DRAM, so it carries the kept values of the
  // register's other fields. DramDriver and RttNom share register 1 on DDR3 and DDR4: a trial of
  // one puts the other back to its kept value.
  const MrcModeRegisterShadow &Registers = Shadow(Host, Channel, Rank);
  const MrcDramType            Type      = Host.Output.DramType;
  switch (Param) {
    case OptParam::DramDriver:
      if (Type == MrcDramType::Lpddr3) {
        *Mr   = 3;
        *Word = Lpddr3Driver.Set(Registers.Mr[3], Lpddr3DriverCodes[OptClamp(Value, 0, 2)]);
      } else {
        // Driver code 1 sits at bit 1 in both DDR3 and DDR4.
        *Mr   = 1;
        *Word = static_cast<UINT16>(
            (Type == MrcDramType::Ddr4 ? Ddr4Driver.Set(Registers.Mr[1], 0U) : (Registers.Mr[1] & ~Ddr3DriverMask)) |
            (Value != 0 ? 2U : 0U));
      }
      return true;
    case OptParam::RttWr:
      if (Type == MrcDramType::Lpddr3) {
        *Mr   = 11;
        *Word = Lpddr3Odt.Set(Registers.Lpddr3Mr11, static_cast<UINT32>(OptClamp(Value, 0, 3)));
      } else {
        *Mr   = 2;
        *Word = Type == MrcDramType::Ddr4 ? Ddr4RttWr.Set(Registers.Mr[2], static_cast<UINT32>(OptClamp(Value, 0, 4)))
                                          : Ddr3RttWr.Set(Registers.Mr[2], static_cast<UINT32>(OptClamp(Value, 0, 2)));
      }
      return true;
    case OptParam::RttNom:
    case OptParam::OtherDimmRttNom:
      // For DDR3 the code comes from a table because its three bits are not adjacent: value 3
      // gives 17, shifted to 0x44, which is bits 2 and 6. The mask 0x0244 clears all three bits
      // first.
      if (Type == MrcDramType::Lpddr3) {
        return false;
      }
      *Mr = 1;
      *Word =
          Type == MrcDramType::Ddr4
              ? Ddr4RttNom.Set(Registers.Mr[1], static_cast<UINT32>(OptClamp(Value, 0, 7)))
              : static_cast<UINT16>((Registers.Mr[1] & ~Ddr3RttNomMask) | Ddr3RttNomCodes[OptClamp(Value, 0, 5)] << 2);
      return true;
    case OptParam::RttPark:
    case OptParam::OtherDimmRttPark:
      if (Type != MrcDramType::Ddr4) {
        return false;
      }
      *Mr   = 5;
      *Word = Ddr4RttPark.Set(Registers.Mr[5], static_cast<UINT32>(OptClamp(Value, 0, 7)));
      return true;
    default:
      return false;
  }
}

/// The ranks of the channel's other DIMM, or the ranks given when it has none.
UINT8 OtherDimmRanks(const MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask) {
  // Slot selects a pair of rank bits: with two ranks per DIMM, slot 1 gives 3 << 2, the mask 0xC.
  // The AND with RankPresent drops ranks that are not fitted.
  const UINT8 Slot = GetOtherDimmRankPair(Host, Channel, RankMask);
  return static_cast<UINT8>(Host.Output.Channels[Channel].RankPresent & (3U << (MrcRanksPerDimm * Slot)));
}

// Splits packed values into single parameters by calling itself, then rewrites the parameter's
// mode register on each selected rank. A parameter the DRAM type lacks writes nothing and returns
// Success.
MrcStatus ApplyDramParameter(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, OptParam Param, INT32 Value,
                             bool Keep) {
  // The high nibble is RttWr and the low nibble RttNom, so 0x23 applies RttWr 2 and RttNom 3 to
  // the same ranks. On DDR3 and DDR4 they sit in registers 2 and 1, so the second write does not
  // undo the first.
  if (Param == OptParam::DimmTerminationPair) {
    ApplyDramParameter(Host, Channel, RankMask, OptParam::RttWr, (Value >> 4) & 0xF, Keep);
    return ApplyDramParameter(Host, Channel, RankMask, OptParam::RttNom, Value & 0xF, Keep);
  }
  // The caller's own RankMask goes into both calls, because each nested call moves it to the other
  // DIMM itself. Moving it here as well would apply the exchange twice.
  if (Param == OptParam::RttNomPark) {
    ApplyDramParameter(Host, Channel, RankMask, OptParam::OtherDimmRttNom, (Value >> 4) & 0xF, Keep);
    return ApplyDramParameter(Host, Channel, RankMask, OptParam::OtherDimmRttPark, Value & 0xF, Keep);
  }
  if (Param == OptParam::OtherDimmRttNom || Param == OptParam::OtherDimmRttPark) {
    RankMask = OtherDimmRanks(Host, Channel, RankMask);
  }
  MrcStatus Status = MrcStatus::Success;
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    UINT8  Mr   = 0;
    UINT16 Word = 0;
    // Mr and Word are only valid when DramParameterValue returns true, so it is tested last and
    // its failure skips the rank.
    if ((RankMask >> Rank & 1) == 0 || !MrcRankPresent(Host, Channel, Rank) ||
        !DramParameterValue(Host, Channel, Rank, Param, Value, &Mr, &Word)) {
      continue;
    }
    Status = WriteRankModeRegister(Host, Channel, Rank, Mr, Word, Keep);
  }
  return Status;
}

/// Writes one lane's 0x68 field(s) from the hardware's current word, so that a trial of a second parameter in the
/// same register keeps the first.
VOID ApplyLaneField(MrcHostRecord &Host, UINT8 Channel, UINT8 Lane, const LaneField &Field, INT32 Value, bool Keep) {
  MrcSequencerState &Sequencer = State(Host);
  const UINT32       At        = LaneRegister68::For(Channel, Lane);
  // The clamp comes before the scaling, so Low and High are in parameter steps. DriveUpFine runs
  // from -8 to 7 and its scale of 4 turns that into -32 to 28, which still fits the signed 6-bit
  // field.
  const INT32        Clamped   = OptClamp(Value, Field.Low, Field.High);
  UINT32             Word      = McRegRead32(Host, At);
  // Slew needs two registers: bit 31 of 0x70 says whether it is off, and the field in 0x68 holds
  // the amount. Both are updated on every call, so going from off to a number also clears the off
  // bit.
  if (Field.Param == OptParam::Slew) {
    const UINT32 At70   = LaneControl70::For(Channel, Lane);
    // A kept value builds on the image, so trial values of other 0x70 fields, such as the receiver
    // bias, are neither stored nor left in the hardware. A trial builds on the register and leaves
    // them in place.
    UINT32       Word70 = Keep ? Sequencer.Channels[Channel].Lane70[Lane] : McRegRead32(Host, At70);
    Word70              = Lane70SlewOff.Set(Word70, Clamped == SlewOff ? 1U : 0U);
    McRegWrite32(Host, At70, Word70);
    if (Keep) {
      Sequencer.Channels[Channel].Lane70[Lane] = Word70;
    }
    // The value -17 does not fit the signed 5-bit field, whose lowest value is -16, so for off the
    // field keeps its previous content.
    if (Clamped != SlewOff) {
      Word = Field.First.Set(Word, static_cast<UINT32>(Clamped));
    }
  } else {
    const UINT32 Encoded = static_cast<UINT32>(Clamped * Field.Scale);
    // Drive and ReadTermination name two different fields and set both to the same value. For the
    // other parameters Second equals First, and the second Set rewrites the same bits.
    Word                 = Field.Second.Set(Field.First.Set(Word, Encoded), Encoded);
  }
  McRegWrite32(Host, At, Word);
  // The copy takes the whole word as written, including whatever the other fields held in the
  // hardware at that moment.
  if (Keep) {
    Host.Output.Channels[Channel].LaneRegister68[Lane] = Word;
  }
}

/// Writes a rank field's register code (W2 or R2) of one lane on every rank of the mask.
MrcStatus ApplyRankCode(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, UINT8 Lane, OptParam Param, UINT8 Code,
                        bool Keep) {
  MrcChannelOutput &Output = Host.Output.Channels[Channel];
  MrcStatus         Status = MrcStatus::Success;
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if ((RankMask >> Rank & 1) == 0 || !MrcRankPresent(Host, Channel, Rank)) {
      continue;
    }
    // The copies are laid out rank by rank: lane 2 of rank 1 is at MrcLaneCount + 2.
    const UINT32 Index = Lane + MrcLaneCount * Rank;
    if (Param == OptParam::WriteEqualisation) {
      MrcSetTxTiming(Host, Channel, Rank, Lane, TxTimingField::W2, Code);
      if (Keep) {
        Output.WriteW2[Index] = Code;
      }
    } else {
      MrcSetRxTiming(Host, Channel, Rank, Lane, RxTimingField::R2, Code);
      if (Keep) {
        Output.ReadR2[Index] = Code;
      }
    }
  }
  return Status;
}

/// The per-rank write and read equalisation from a parameter value, in their register encodings.
MrcStatus ApplyRankField(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, UINT8 Lane, OptParam Param, INT32 Value,
                         bool Keep) {
  UINT8 Code = 0;
  if (Param == OptParam::WriteEqualisation) {
    // Here each step counts one and a half times, rounded down: 1, 2, 3, 4, 5 become 1, 2, 4, 5,
    // 7. Value 10 becomes 14, and 11 becomes 16, which already saturates below.
    if (Host.Input.LowPowerCpu != 0) {
      Value = (Value - 1) / 2 + Value;
    }
    // Bits 4 and 5 are set in every result and the low nibble carries the value: 5 gives 0x35.
    // Negative values give 0x30, and 16 or more give 0x3F, the same as 15.
    Code = static_cast<UINT8>(Value < 0 ? 0x30 : (Value < 16 ? (Value | 0x30) : 0x3F));
  } else {
    // Zero has a code of its own, and 1 to 16 become the odd codes 1 to 31. For 6 the terms are 8,
    // 2 and the final 1, together 11.
    const INT32 V = OptClamp(Value, 0, 16);
    Code          = static_cast<UINT8>(V > 0 ? ((V - 1) / 4) * 8 + ((V - 1) % 4) * 2 + 1 : 0);
  }
  return ApplyRankCode(Host, Channel, RankMask, Lane, Param, Code, Keep);
}

/// 0x6C and 0x70 fields kept in the register images.
VOID ApplyImageField(MrcHostRecord &Host, UINT8 Channel, UINT8 Lane, OptParam Param, INT32 Value, bool Keep) {
  MrcChannelRegisterImage &Image = State(Host).Channels[Channel];
  const bool               Slew  = Param == OptParam::ReceiveSlew;
  const UINT32             At    = Slew ? LaneControl6C::For(Channel, Lane) : LaneControl70::For(Channel, Lane);
  // As with the slew bit, a kept value starts from the image and a trial from the register.
  // Swapping the two sources would let trial values leak into the image.
  UINT32                   Word  = Keep ? (Slew ? Image.Lane6C[Lane] : Image.Lane70[Lane]) : McRegRead32(Host, At);
  Word                           = Slew ? Lane6CReceiveSlew.Set(Word, static_cast<UINT32>(OptClamp(Value, 0, 15)))
                                        : Lane70ReceiverBias.Set(Word, static_cast<UINT32>(OptClamp(Value, 0, 7)));
  McRegWrite32(Host, At, Word);
  if (Keep) {
    (Slew ? Image.Lane6C[Lane] : Image.Lane70[Lane]) = Word;
  }
}

/// After a kept receiver bias the average of all lanes goes to 0x3A28.
VOID KeepAverageReceiverBias(MrcHostRecord &Host) {
  MrcSequencerState &Sequencer = State(Host);
  UINT32             Sum = 0, Count = 0;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    // All present channels count, not just the one that was changed, because the target register
    // is shared between them.
    if (Host.Output.Channels[Channel].State != MrcRecordState::Present) {
      continue;
    }
    for (UINT8 Lane = 0; Lane < Host.Output.LaneCount && Lane < MrcLaneCount; ++Lane) {
      // The values come from the images, so the kept biases have to be stored before this runs.
      Sum += Lane70ReceiverBias.Get(Sequencer.Channels[Channel].Lane70[Lane]);
      ++Count;
    }
  }
  if (Count != 0) {
    // The division rounds down: biases 3, 4 and 4 give 3. An average of 3-bit values cannot exceed
    // 7, so it fits the target field.
    Sequencer.SlewImage = SlewReceiverBias.Set(Sequencer.SlewImage, Sum / Count);
    McRegWrite32(Host, CompSlew::Offset, Sequencer.SlewImage);
  }
}

} // namespace

// Dispatches a parameter to the writer for its kind of register. RankMask matters only for the
// rank timing fields and the DRAM registers, Byte only for the lane registers and rank timing
// fields.
MrcStatus MrcApplyOptParameter(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, UINT8 Byte, OptParam Param,
                               INT16 Value, bool Keep) {
  if (Channel >= MrcChannelCount) {
    return MrcStatus::ChannelAbsent;
  }
  const UINT8 LaneCount = Host.Output.LaneCount <= MrcLaneCount ? Host.Output.LaneCount : MrcLaneCount;
  // A Byte that is not a valid lane number selects all lanes. With eight lanes, Byte 3 covers lane
  // 3 alone, while 8 or 0xFF covers 0 to 7.
  const UINT8 FirstLane = Byte < LaneCount ? Byte : 0;
  const UINT8 EndLane   = Byte < LaneCount ? static_cast<UINT8>(Byte + 1) : LaneCount;

  if (const LaneField *Field = FindLaneField(Param)) {
    for (UINT8 Lane = FirstLane; Lane < EndLane; ++Lane) {
      ApplyLaneField(Host, Channel, Lane, *Field, Value, Keep);
    }
    // Written once, after all lanes have their new values. The two bits go to the register only;
    // the stored CompControl is not changed.
    McRegWrite32(Host, CompControl::Offset,
                 CompControl::Bit23.Set(CompControl::Bit5.Set(State(Host).CompControl, 1U), 1U));
    return MrcStatus::Success;
  }

  MrcStatus Status = MrcStatus::Success;
  switch (Param) {
    case OptParam::WriteEqualisation:
    case OptParam::ReadEqualisation:
      for (UINT8 Lane = FirstLane; Lane < EndLane; ++Lane) {
        Status = ApplyRankField(Host, Channel, RankMask, Lane, Param, Value, Keep);
      }
      return Status;
    case OptParam::ReceiveSlew:
    case OptParam::ReceiverBias:
      for (UINT8 Lane = FirstLane; Lane < EndLane; ++Lane) {
        ApplyImageField(Host, Channel, Lane, Param, Value, Keep);
      }
      // The average is taken after the loop, when every selected lane has its new bias in the
      // image. A trial leaves the images alone and so has nothing to average.
      if (Param == OptParam::ReceiverBias && Keep) {
        KeepAverageReceiverBias(Host);
      }
      return Status;
    case OptParam::ResetLaneSettings:
      // Going through ApplyRankField would turn a write equalisation of 0 into 0x30, so the codes
      // are passed directly.
      for (UINT8 Lane = FirstLane; Lane < EndLane; ++Lane) {
        // The fields themselves are written with 0, not the encoding of a value.
        ApplyRankCode(Host, Channel, RankMask, Lane, OptParam::WriteEqualisation, 0, Keep);
        Status = ApplyRankCode(Host, Channel, RankMask, Lane, OptParam::ReadEqualisation, 0, Keep);
        ApplyImageField(Host, Channel, Lane, OptParam::ReceiverBias, 0, Keep);
        ApplyImageField(Host, Channel, Lane, OptParam::ReceiveSlew, 0, Keep);
      }
      return Status;
    case OptParam::CommandSlew:
      // Comp parameters are set without a channel, so Channel, RankMask and Byte have no effect on
      // the two command settings here.
      MrcSetCompParameter(Host, CompParameter::CommandSlew, static_cast<INT32>(GetSlewRateCells(Host, Value)), false,
                          Keep);
      return Status;
    case OptParam::CommandDrive:
      MrcSetCompParameter(Host, CompParameter::CommandDrive,
                          OptSignedField(Qz::Field{3, 0}, static_cast<UINT32>(Value)), false, Keep);
      return Status;
    case OptParam::CommandEqualisation:
      // Each channel has two of these registers, and both get the same value: channel 1 uses
      // 0x150C and 0x1B0C. The field is two bits wide, hence the clamp to 3.
      for (UINT32 Register : {CommandEqualisationRegister::First, CommandEqualisationRegister::Second}) {
        const UINT32 At = Register + CommandEqualisationRegister::Stride * Channel;
        McRegWrite32(
            Host, At,
            CommandEqualisationRegister::Value.Set(McRegRead32(Host, At), static_cast<UINT32>(OptClamp(Value, 0, 3))));
      }
      return Status;
    default:
      // Everything not handled above is treated as a DRAM parameter, including the packed pairs,
      // whose two nibbles arrive here still joined in Value.
      return ApplyDramParameter(Host, Channel, RankMask, Param, Value, Keep);
  }
}

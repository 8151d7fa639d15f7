// Parameter access: the lane timing fields and their update, the margin parameters, reference voltages, command
// phases and the bookkeeping of margin results.
#include "../Include/ParameterAccess.h"

#include "../Include/DramCommands.h"
#include "../Include/McAccess.h"
#include "../Include/MrcWait.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/DdrIo.h"
#include "../Include/Registers/TestEngine.h"
#include "../Include/TestEngine.h"
#include "../Training/TrainingCommon.h"

namespace {

// Upper bound for the R0, W0 and W1 timings wherever a shift is added to them: 511 is the largest
// value nine bits hold. The clamps against it keep a shifted timing from running over.
constexpr INT32 FieldMax = 511;

// Both bounds are inclusive, and Low must not be greater than High.
INT32 Clamp(INT32 Value, INT32 Low, INT32 High) {
  return Value < Low ? Low : Value > High ? High : Value;
}

// The timing copies of a channel are flat arrays, one block of MrcLaneCount entries for each rank.
// Rank 2, lane 3 is therefore entry 2 * MrcLaneCount + 3. Code that fills or reads ReadR0 to
// ReadR3 or WriteW0 to WriteW2 has to use this same order.
UINT32 Index(UINT32 Rank, UINT32 Lane) {
  return Lane + MrcLaneCount * Rank;
}

MrcChannelOutput &ChannelOf(MrcHostRecord &Host, UINT8 Channel) {
  return Host.Output.Channels[Channel];
}

// Splits a channel-wide rank number into a DIMM and a rank on it. With two ranks on a DIMM, rank 3
// is rank 1 of DIMM 1. Rank is not checked, so it must be below MrcRanksPerChannel.
MrcModeRegisterShadow &ShadowOf(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  return Host.Output.Channels[Channel].Dimms[Rank / MrcRanksPerDimm].ModeRegisters[Rank % MrcRanksPerDimm];
}

bool IsDdr4(const MrcHostRecord &Host) {
  return Host.Output.DramType == MrcDramType::Ddr4;
}

// On these CPUs MrcAverageRankTiming skips the calculation and leaves R4 at 0.
bool LowPowerNoReadField(const MrcHostRecord &Host) {
  return Host.Input.CpuId == MrcCpuId::LowPowerA || Host.Input.CpuId == MrcCpuId::LowPowerB;
}

// Builds the whole read timing word of a lane from the stored copies, with Value put in place of
// the chosen field. The register is not read, so a trial value written earlier without being
// stored is dropped from the other fields by the next write.
UINT32 ReadWord(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Lane, RxTimingField Field, UINT32 Value) {
  const MrcChannelOutput &Ch = ChannelOf(Host, Channel);
  const UINT32            K  = Index(Rank, Lane);
  UINT32                  R0 = Ch.ReadR0[K], R1 = Ch.ReadR1[K], R2 = Ch.ReadR2[K], R3 = Ch.ReadR3[K];
  // R4 has one signed copy for each lane, shared by the ranks. Going through UINT8 keeps a
  // negative value to its low eight bits, so -1 becomes 0xFF and not 0xFFFFFFFF.
  UINT32                  R4 = static_cast<UINT8>(Ch.ReadR4[Lane]);
  switch (Field) {
    case RxTimingField::R0:
      R0 = Value;
      break;
    case RxTimingField::R1:
      R1 = Value;
      break;
    case RxTimingField::R2:
      R2 = Value;
      break;
    case RxTimingField::R3:
      R3 = Value;
      break;
    case RxTimingField::R4:
      R4 = Value;
      break;
    // R1 and R3 take the same Value in one write, so neither is seen with the other's old setting.
    case RxTimingField::R1AndR3:
      R1 = R3 = Value;
      break;
    // FromCopies ends here: Value is ignored and the word comes from the copies alone. That is how
    // a stored state is put back into the register.
    default:
      break;
  }
  return static_cast<UINT32>(LaneReadTiming::R0.Of(R0) | LaneReadTiming::R1.Of(R1) | LaneReadTiming::R2.Of(R2) |
                             LaneReadTiming::R3.Of(R3) | LaneReadTiming::R4.Of(R4));
}

// The write side's counterpart of ReadWord: stored copies with one field replaced. The copies are
// left as they are, so storing a value is up to the caller.
UINT32 WriteWord(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Lane, TxTimingField Field, UINT32 Value) {
  // A raw word is already packed by the caller and goes out as it is. MrcShiftRankTimingForCommand
  // needs this, since it changes two fields at once and may not have stored either.
  if (Field == TxTimingField::Raw) {
    return Value;
  }
  const MrcChannelOutput &Ch = ChannelOf(Host, Channel);
  const UINT32            K  = Index(Rank, Lane);
  UINT32                  W0 = Ch.WriteW0[K], W1 = Ch.WriteW1[K], W2 = Ch.WriteW2[K];
  switch (Field) {
    case TxTimingField::W0:
      W0 = Value;
      break;
    case TxTimingField::W1:
      W1 = Value;
      break;
    case TxTimingField::W2:
      W2 = Value;
      break;
    default:
      break;
  }
  return static_cast<UINT32>(LaneWriteTiming::W0.Of(W0) | LaneWriteTiming::W1.Of(W1) | LaneWriteTiming::W2.Of(W2));
}

// The rank the test engine addresses now: the start (first) or wrap (last) entry of its rank list.
UINT8 EngineRank(MrcHostRecord &Host, UINT8 Channel, MrcRankSource Source) {
  const UINT32 Register =
      Source == MrcRankSource::EngineFirst ? CpgcStartAddress::For(Channel) : CpgcEndAddress::For(Channel);
  // RankCount serves as the field for both registers, whichever of the two Source picked.
  const UINT32 Entry = static_cast<UINT32>(CpgcEndAddress::RankCount.Get(McRegRead64(Host, Register)));
  // The rank list holds four bits for each entry, of which the low two name the rank. With a list
  // of 0x3210 and Entry 2, the shift is 8 and the result is rank 2.
  return static_cast<UINT8>((McRegRead32(Host, CpgcRankList::For(Channel)) >> (4 * Entry)) & 3);
}

// Gives a rank that a broadcast update can name on this channel: Wanted if it is fitted, else the
// lowest fitted one. With ranks 2 and 3 present and Wanted 0 the answer is 2. A channel without
// ranks gives 0.
UINT8 FirstPresentRank(const MrcHostRecord &Host, UINT8 Channel, UINT8 Wanted) {
  const UINT8 Present = MrcRanksOf(Host, Channel);
  if (Wanted < MrcRanksPerChannel && ((Present >> Wanted) & 1) != 0) {
    return Wanted;
  }
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if (((Present >> Rank) & 1) != 0) {
      return Rank;
    }
  }
  return 0;
}

// --- Margin parameter rules -------------------------------------------------------------------------------------

enum class Side : UINT8 { None, Read, Write };

// Describes a margin parameter that lives in the lane offset word: which side's update must follow
// the write, which field it occupies and the inclusive range its value is clamped to.
struct OffsetRule {
  MarginParameter Id;
  Side            Moves;
  Qz::Field       Field;
  INT32           Low, High;
};

// An id listed here is handled by ShiftOffsets; an id not listed goes on to the switch in
// MrcShiftMarginParameter. For the ids that move two things together, ShiftOffsets packs the
// fields in its own cases, so only Moves of their rows has an effect. A new combined id needs both
// a row and a case.
constexpr OffsetRule OffsetRules[] = {
    {MarginParameter::ReadLaneOffset, Side::Read, LaneOffsets::Offset0, -32, 31},
    {MarginParameter::ReadTiming, Side::Read, LaneOffsets::ReadTiming, -32, 31},
    {MarginParameter::WriteTiming, Side::Write, LaneOffsets::WriteTiming, -32, 31},
    {MarginParameter::WriteLaneOffset, Side::Write, LaneOffsets::Offset3, -32, 31},
    {MarginParameter::ReadVoltage, Side::Read, LaneOffsets::ReadVoltage, -64, 63},
    {MarginParameter::WriteTimingAndOffset, Side::Write, LaneOffsets::WriteTiming, -32, 31},
    {MarginParameter::ReadVoltageWithTiming, Side::Read, LaneOffsets::ReadVoltage, -64, 63},
    {MarginParameter::ReadVoltageWithTimingWide, Side::Read, LaneOffsets::ReadVoltage, -64, 63},
    {MarginParameter::WriteVoltageWithTiming, Side::Write, LaneOffsets::WriteTiming, -32, 31},
    {MarginParameter::WriteVoltageWithTimingWide, Side::Write, LaneOffsets::WriteTiming, -32, 31},
};

// A null result is no error: it tells MrcShiftMarginParameter that the id is not kept in the lane
// offset word.
const OffsetRule *FindOffsetRule(MarginParameter Id) {
  for (const OffsetRule &Rule : OffsetRules) {
    if (Rule.Id == Id) {
      return &Rule;
    }
  }
  return nullptr;
}

// The diagonal ids, which move a voltage and a timing together. The same test decides how an
// offset is split in ShiftOffsets and how results are scaled, so a new diagonal id must be added
// here to get both.
bool WithTiming(MarginParameter Id) {
  return Id == MarginParameter::ReadVoltageWithTiming || Id == MarginParameter::WriteVoltageWithTiming ||
         Id == MarginParameter::ReadVoltageWithTimingWide || Id == MarginParameter::WriteVoltageWithTimingWide;
}
// For these ids the lane offset word carries only the timing half. The voltage half needs a second
// step at the end of ShiftOffsets.
bool WriteVoltageWithTiming(MarginParameter Id) {
  return Id == MarginParameter::WriteVoltageWithTiming || Id == MarginParameter::WriteVoltageWithTimingWide;
}

// Limits the requested offset, not the setting that comes out of it. The result is bounded
// separately: SetGenerator, for one, clamps the sum again.
INT32 VoltageLimitLow(const MrcHostRecord &Host) {
  return IsDdr4(Host) ? -37 : -64;
}
INT32 VoltageLimitHigh(const MrcHostRecord &Host) {
  return IsDdr4(Host) ? 36 : 63;
}

// The diagonal companion of a voltage offset: the timing that moves with it. The wide ids use a second slope rule
// and, with slope 0, scale the voltage itself.
VOID DiagonalPair(MarginParameter Id, INT32 Value, UINT8 Slope, INT32 &Voltage, INT32 &Timing) {
  // The choice of slope rule rests on the number of the enumerator, so renumbering the ids would
  // change the diagonals.
  const bool  Wide = static_cast<UINT8>(Id) >= 32;
  const INT32 S    = Slope;
  // O is the timing change in thirds of the voltage change. The plain rule gives -1, 1, 3 and 5
  // for slopes 0 to 3, the wide rule 0, -1, 1 and 6. S * (3 * S - 5) is even for every S, so the
  // halving loses nothing.
  const INT32 O    = Wide ? S * (3 * S - 5) / 2 : 2 * S - 1;
  Voltage          = Wide && S == 0 ? Value * 5 / 4 : Value;
  // With the plain rule and slope 2, Value 30 gives timing 30; with slope 1 it gives 10. The
  // division truncates toward zero. Only the timing is clamped here, and the voltage is clamped
  // later by whichever path applies it.
  Timing           = Clamp(Value * O / 3, -32, 31);
}

// Writes an offset word to a lane (or the channel's broadcast block) and raises the side's update for the rank.
VOID ApplyOffsetWord(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT16 Lane, UINT32 Word, Side Moves,
                     MrcRankSource Source) {
  const bool  All      = Lane == MrcLaneBroadcast;
  const UINT8 LaneByte = All ? static_cast<UINT8>(McAllLanes) : static_cast<UINT8>(Lane);
  // The offset word has to be in place before the update below is raised, so that the update acts
  // on the new word.
  McRegWrite32(Host, LaneOffsets::For(Channel, LaneByte), Word);
  MrcForceTimingUpdate(Host, Channel, All, Rank, Source, All ? 0 : LaneByte, Moves == Side::Read, Moves == Side::Write);
}

// Sets a parameter of the lane offset word in three stages: pack the new word on top of the stored
// one, write it and raise the update of the side concerned, then move the write voltage if the id
// calls for it. The field is replaced and not added to, so a trial of 5 followed by a trial of 7
// leaves 7.
MrcStatus ShiftOffsets(MrcHostRecord &Host, const OffsetRule &Rule, INT32 Value, UINT8 Slope, BOOLEAN Broadcast,
                       UINT8 Channel, UINT8 Rank, UINT16 Lane, BOOLEAN Store, BOOLEAN NoWait, MrcRankSource Source) {
  const MarginParameter Id      = Rule.Id;
  INT32                 Voltage = Value, Timing = 0;
  if (WithTiming(Id)) {
    DiagonalPair(Id, Value, Slope, Voltage, Timing);
  }
  const bool   OneLane = Lane < MrcLaneCount;
  // Starting from the stored word keeps the lane's other offsets. When Lane is not a single lane
  // there is no one word to start from, so the base is 0 and the fields not set below go out as 0.
  const UINT32 Stored  = OneLane && Channel < MrcChannelCount ? ChannelOf(Host, Channel).LaneOffsetWord[Lane] : 0;
  UINT32       Word    = Stored;
  switch (Id) {
    case MarginParameter::WriteTimingAndOffset: {
      // One clamped value goes into both fields, so the two stay equal even at the limit: a Value
      // of 40 puts 31 in each.
      const INT32 Both = Clamp(Value, -32, 31);
      Word             = LaneOffsets::Offset3.Set(LaneOffsets::WriteTiming.Set(Word, static_cast<UINT32>(Both)),
                                                  static_cast<UINT32>(Both));
      break;
    }
    case MarginParameter::ReadVoltageWithTiming:
    case MarginParameter::ReadVoltageWithTimingWide:
      // The voltage is clamped here because DiagonalPair leaves it unbounded, while Timing arrives
      // already within -32 to 31.
      Word = LaneOffsets::ReadVoltage.Set(Word, static_cast<UINT32>(Clamp(Voltage, -64, 63)));
      Word = LaneOffsets::ReadTiming.Set(Word, static_cast<UINT32>(Timing));
      break;
    // Only the timing is part of this word. The voltage belongs to a reference generator or to the
    // DRAM and follows in the last step.
    case MarginParameter::WriteVoltageWithTiming:
    case MarginParameter::WriteVoltageWithTimingWide:
      Word = LaneOffsets::WriteTiming.Set(Word, static_cast<UINT32>(Timing));
      break;
    default:
      Word = Rule.Field.Set(Word, static_cast<UINT32>(Clamp(Value, Rule.Low, Rule.High)));
      break;
  }

  // One register write reaches the lanes of all channels, but the update is raised channel by
  // channel, because the rank it names must be present on that channel and may differ between
  // them.
  if (Broadcast) {
    McRegWrite32(Host, LaneOffsets::AllChannels, Word);
    for (UINT8 Each : PresentChannels(Host)) {
      MrcForceTimingUpdate(Host, Each, TRUE, FirstPresentRank(Host, Each, Rank), Source, 0, Rule.Moves == Side::Read,
                           Rule.Moves == Side::Write);
      // Without Store the copies keep the last stored word, which is then the base of the next
      // call. A trial therefore lasts only until the next write to the lane.
      if (Store) {
        for (UINT32 L = 0; L < MrcLaneCount; ++L) {
          ChannelOf(Host, Each).LaneOffsetWord[L] = Word;
        }
      }
    }
  } else if (Channel < MrcChannelCount) {
    // Any Lane that is not a single lane is turned into the broadcast value, the only one
    // ApplyOffsetWord recognises as all lanes.
    ApplyOffsetWord(Host, Channel, Rank, OneLane ? Lane : MrcLaneBroadcast, Word, Rule.Moves, Source);
    if (Store) {
      if (OneLane) {
        ChannelOf(Host, Channel).LaneOffsetWord[Lane] = Word;
      } else {
        for (UINT32 L = 0; L < MrcLaneCount; ++L) {
          ChannelOf(Host, Channel).LaneOffsetWord[L] = Word;
        }
      }
    }
  }

  // The voltage half goes back through the dispatcher as a plain WriteVoltage, which has no row in
  // OffsetRules, so the call does not come back here. The broadcast lane becomes 0 because
  // ShiftWriteVoltage takes 0 as the whole rank and anything else on DDR4 as a device mask.
  if (WriteVoltageWithTiming(Id)) {
    return MrcShiftMarginParameter(Host, MarginParameter::WriteVoltage, Voltage, 0, Broadcast, Channel, Rank,
                                   Lane == MrcLaneBroadcast ? 0 : Lane, Store, NoWait, Source);
  }
  return MrcStatus::Success;
}

// Every id other than the two deskew ids falls to ReceiverOffset, so callers must pass one of the
// three per-bit ids. PerBitRegister sorts the ids in the same way, and the two must stay in step.
MrcPerBitFamily &FamilyOf(MrcHostRecord &Host, UINT8 Channel, MarginParameter Id) {
  MrcChannelOutput &Ch = ChannelOf(Host, Channel);
  return Id == MarginParameter::WriteDeskew  ? Ch.WriteDeskew
         : Id == MarginParameter::ReadDeskew ? Ch.ReadDeskew
                                             : Ch.ReceiverOffset;
}

// Unpacks four bits for each data bit, lowest nibble first: 0x76543210 gives bit 0 the value 0 and
// bit 7 the value 7. Only Value of each entry is changed.
VOID StorePerBit(MrcHostRecord &Host, UINT8 Channel, MarginParameter Id, UINT8 Rank, UINT8 Lane, UINT32 Nibbles) {
  MrcPerBitFamily &Family = FamilyOf(Host, Channel, Id);
  for (UINT32 Bit = 0; Bit < MrcBitsPerLane; ++Bit) {
    Family.Bit[Rank][Lane][Bit].Value = static_cast<UINT8>((Nibbles >> (4 * Bit)) & 0xF);
  }
}

UINT32 PerBitRegister(MarginParameter Id, UINT8 Channel, UINT8 Lane, UINT8 Rank) {
  return Id == MarginParameter::WriteDeskew  ? LaneWriteDeskew::For(Channel, Lane, Rank)
         : Id == MarginParameter::ReadDeskew ? LaneReadDeskew::For(Channel, Lane, Rank)
                                             : LaneReceiverDeskew::For(Channel, Lane, Rank);
}

// Sets the eight per-bit settings of a lane from one packed word. With Broadcast, Channel and Lane
// are ignored and Rank may be AllGroups to reach all ranks; without it, Channel and Rank must name
// a real rank. The receiver offsets count as a read setting, so anything but WriteDeskew raises
// the read update.
MrcStatus ShiftPerBit(MrcHostRecord &Host, MarginParameter Id, UINT32 Nibbles, BOOLEAN Broadcast, UINT8 Channel,
                      UINT8 Rank, UINT16 Lane, BOOLEAN Store, MrcRankSource Source) {
  const bool Write = Id == MarginParameter::WriteDeskew;
  if (Broadcast) {
    const bool AllRanks = Rank == LaneReceiverDeskew::AllGroups;
    // The receiver offsets have their own access helpers, here and in the single-channel path
    // below, while the two deskews are plain register writes.
    if (Id == MarginParameter::ReceiverOffsetDeskew) {
      McWriteByteGroupRegister(Host, AllRanks ? LaneReceiverDeskew::AllGroups : Rank, Nibbles);
    } else {
      const UINT32 First = Write ? LaneWriteDeskew::Offset : LaneReadDeskew::Offset;
      for (UINT8 R = 0; R < MrcRanksPerChannel; ++R) {
        if (AllRanks || R == Rank) {
          // The registers of the ranks lie four bytes apart, so rank 2 is 8 bytes past rank 0.
          // Ranks are written here whether they are fitted or not.
          McRegWrite32(Host, 0x3600 + First + 4 * R, Nibbles);
        }
      }
    }
    // One update is raised for each channel even when all ranks were written. It names rank 0 or
    // the wanted rank, or the lowest fitted one if that is absent.
    for (UINT8 Each : PresentChannels(Host)) {
      MrcForceTimingUpdate(Host, Each, TRUE, FirstPresentRank(Host, Each, AllRanks ? 0 : Rank), Source, 0, !Write,
                           Write);
      if (!Store) {
        continue;
      }
      // The copies are filled for the same ranks as the registers above and for all MrcLaneCount
      // lanes, fitted or not, so that copy and register agree.
      for (UINT8 R = 0; R < MrcRanksPerChannel; ++R) {
        if (AllRanks || R == Rank) {
          for (UINT8 L = 0; L < MrcLaneCount; ++L) {
            StorePerBit(Host, Each, Id, R, L, Nibbles);
          }
        }
      }
    }
    return MrcStatus::Success;
  }
  // Both numbers index the stored copies and select a register below, so they are checked before
  // anything is written.
  if (Channel >= MrcChannelCount || Rank >= MrcRanksPerChannel) {
    return MrcStatus::InvalidArgument;
  }
  // Any lane number past the last lane counts as all lanes here, not just the broadcast value.
  const bool  All      = Lane >= MrcLaneCount;
  const UINT8 LaneByte = All ? static_cast<UINT8>(McAllLanes) : static_cast<UINT8>(Lane);
  if (Id == MarginParameter::ReceiverOffsetDeskew) {
    McWriteChannelRankByteRegister(Host, Channel, LaneByte, Rank, Nibbles);
  } else {
    McRegWrite32(Host, PerBitRegister(Id, Channel, LaneByte, Rank), Nibbles);
  }
  MrcForceTimingUpdate(Host, Channel, All, Rank, Source, All ? 0 : LaneByte, !Write, Write);
  if (Store) {
    for (UINT8 L = 0; L < MrcLaneCount; ++L) {
      if (All || L == Lane) {
        StorePerBit(Host, Channel, Id, Rank, L, Nibbles);
      }
    }
  }
  return MrcStatus::Success;
}

// Receive enable of every present rank, 4 ticks a step, as a trial over the stored copies.
MrcStatus ShiftReceiveEnable(MrcHostRecord &Host, INT32 Value, BOOLEAN Broadcast, UINT8 Channel) {
  // With a stored R0 of 100, Value 5 gives 120. The lowest step, -64, means 256 ticks down, so
  // small timings stop at 0.
  const INT32 Steps = Clamp(Value, -64, 63);
  // The mask 3 selects both channels; otherwise only the bit of the given channel is set.
  for (auto [C, R] : PresentRanks(Host, Broadcast ? 3 : static_cast<UINT8>(1U << Channel))) {
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      // Each trial starts from the stored R0, so steps do not add up, and a call with Value 0 puts
      // the stored timing back.
      const INT32 R0 = Clamp(ChannelOf(Host, C).ReadR0[Index(R, Lane)] + 4 * Steps, 0, FieldMax);
      MrcWriteRxTimingFields(Host, C, R, Lane, RxTimingField::R0, static_cast<UINT32>(R0));
    }
    // The lanes are written first and then taken over together by a single update of the rank,
    // which is why the loop does not use MrcSetRxTiming.
    MrcForceTimingUpdate(Host, C, TRUE, R, MrcRankSource::Given, 0, TRUE, FALSE);
  }
  return MrcStatus::Success;
}

// Moves the write reference voltage at its source: the CPU's generator for memory other than DDR4,
// mode register 6 of the devices for DDR4. Rank and Lane matter only for DDR4, and with Broadcast
// the rank mask is replaced by all four ranks.
MrcStatus ShiftWriteVoltage(MrcHostRecord &Host, INT32 Value, BOOLEAN Broadcast, UINT8 Channel, UINT8 Rank, UINT16 Lane,
                            BOOLEAN Store, BOOLEAN NoWait) {
  const INT32 Offset = Clamp(Value, VoltageLimitLow(Host), VoltageLimitHigh(Host));
  if (!IsDdr4(Host)) {
    // The CPU's generator of the channel.
    if (!Broadcast) {
      // The channel number serves as the generator selector here. The rank mask, lane mask and
      // per-device flag are not used on this path, hence the zeros.
      return MrcSetDramVref(Host, Channel, Store, Offset, 0, 0, FALSE, NoWait);
    }
    MrcStatus Status = MrcStatus::Success;
    for (UINT8 Each : PresentChannels(Host)) {
      Status = MrcSetDramVref(Host, Each, Store, Offset, 0, 0, FALSE, NoWait);
    }
    return Status;
  }
  // DDR4: Rank is a mask; lane 0 moves the whole rank, other values are a lane mask sent per device.
  const bool PerDevice = Lane != 0;
  if (!Broadcast) {
    return MrcSetDramVref(Host, Channel, Store, Offset, Rank, Lane, PerDevice, NoWait);
  }
  MrcStatus Status = MrcStatus::Success;
  UINT8     Last   = 0;
  for (UINT8 Each : PresentChannels(Host)) {
    Last = Each;
  }
  for (UINT8 Each : PresentChannels(Host)) {
    Status = MrcSetDramVref(Host, Each, Store, Offset, 0xF, Lane, PerDevice, NoWait && Each == Last ? TRUE : NoWait);
  }
  return Status;
}

// --- DRAM reference voltage -------------------------------------------------------------------------------------

struct Generator {
  // The signed offset of the generator within the register, kept in the stored copy as well.
  Qz::Field Field;
  // Set only in the word that is written, to start the change; it does not enter the stored copy.
  Qz::Field Go;
  // Polled after the write until the hardware reports that the change is finished.
  Qz::Field Done;
};

// Indexed by selector; MrcSetDramVref turns down 4 and above before this table is used. Selectors
// 1 and 3 drive the same generator, so an offset stored through one is the starting point for the
// other.
constexpr Generator Generators[4] = {
    {VrefGenerators::Selector0, VrefGenerators::Go0, VrefGenerators::Done0},
    {VrefGenerators::Selector1, VrefGenerators::Go1, VrefGenerators::Done1},
    {VrefGenerators::Selector2, VrefGenerators::Go2, VrefGenerators::Done2},
    {VrefGenerators::Selector1, VrefGenerators::Go1, VrefGenerators::Done1},
};
// The longest wait for the done bit is 50 polls of 24 ticks, 1200 in all, and the 120 settling
// ticks come on top of it.
constexpr UINT32 GeneratorPolls = 50, GeneratorPollTicks = 24, GeneratorSettleTicks = 120, Mr6StallTicks = 3;

// Extends the sign of a field of any width by flipping the sign bit and subtracting its weight.
// For a 7-bit field, 0x7F becomes 0x3F - 0x40 = -1, while 5 becomes 0x45 - 0x40 = 5.
INT32 SignedField(UINT32 Word, const Qz::Field &Field) {
  const UINT32 Raw  = static_cast<UINT32>(Field.Get(Word));
  const UINT32 Sign = 1U << (Field.Width() - 1);
  return static_cast<INT32>(Raw ^ Sign) - static_cast<INT32>(Sign);
}

/// The three 7-bit fields of the generator register, without the go and done bits.
constexpr UINT32 GeneratorFields = 0x1FFFFF;

// Moves one generator by Offset from its stored value, not from the live one, so repeated trials
// do not build up. A stored 10 with Offset 60 is held at 63. Only Store makes the new value the
// base of later calls.
MrcStatus SetGenerator(MrcHostRecord &Host, UINT8 Selector, BOOLEAN Store, INT32 Offset, BOOLEAN NoWait) {
  MrcSequencerState &State   = *Target(Host.Sequencer);
  const Generator   &Gen     = Generators[Selector];
  const INT32        Current = SignedField(State.VrefGenerator, Gen.Field);
  const INT32        Next    = Clamp(Current + Offset, -63, 63);
  // The other generators keep what the hardware holds now: a trial on one selector must not undo a trial on
  // another (the margin searches move both channels' generators one after the other).
  const UINT32 Live = McRegRead32(Host, VrefGenerators::For(0, 0)) & GeneratorFields;
  const UINT32 Word = Gen.Field.Set(Live, static_cast<UINT32>(Next));
  if (Store) {
    // Only this generator's field enters the stored copy. Storing Word instead would also keep
    // trial values that other generators hold at the moment.
    State.VrefGenerator = Gen.Field.Set(State.VrefGenerator, static_cast<UINT32>(Next));
  }
  McRegWrite32(Host, VrefGeneratorsBroadcast, static_cast<UINT32>(Word | Gen.Go.Mask()));
  if (!NoWait) {
    // The wait ends at the done bit or when the polls run out, and the settling time follows in
    // both cases. With NoWait the function returns right after the write, so the caller has to
    // allow for the change itself.
    for (UINT32 Poll = 0; Poll < GeneratorPolls; ++Poll) {
      if (Gen.Done.IsSet(McRegRead32(Host, VrefGenerators::For(0, 0)))) {
        break;
      }
      MrcStall(Host, GeneratorPollTicks);
    }
    MrcStall(Host, GeneratorSettleTicks);
  }
  return MrcStatus::Success;
}

// The devices of a DDR4 rank take their own codes: the current device value plus the offset, each written through
// per-device addressing. The ECC device's DQ0 is not on the selecting pattern line, so it takes no per-device write:
// it gets its code through a write to the whole rank, after which every other device is given its own code again
// (those of the mask with the offset).
MrcStatus SetDeviceVrefs(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, INT32 Offset, UINT16 LaneMask, BOOLEAN Store) {
  constexpr UINT8        EccLane = MrcLaneCount - 1;
  MrcModeRegisterShadow &Shadow  = ShadowOf(Host, Channel, Rank);
  // In DDR4, bit 6 of the code selects one of two overlapping voltage ranges, so codes cannot be
  // added to directly. The code is turned into a linear offset, moved and turned back.
  auto                   CodeOf  = [&](UINT8 Lane, INT32 By) {
    return VrefOffsetToMr6Code(Mr6CodeToVrefOffset(Shadow.Ddr4VrefDq[Lane] & 0x7F) + By);
  };
  // A lane counts only if it is both in the mask and fitted, so on a DIMM without ECC the bit of
  // the ECC lane has no effect.
  auto      InMask  = [&](UINT8 Lane) { return ((LaneMask >> Lane) & 1) != 0 && Lane < MrcLanes(Host); };
  MrcStatus Status  = MrcStatus::Success;
  UINT16    Devices = LaneMask;
  if (InMask(EccLane)) {
    const UINT8 Code = CodeOf(EccLane, Offset);
    // The final false takes the place where MrcSetDramVref passes its store flag. This code is
    // meant for the ECC device alone, and its own copy is updated just below.
    Status           = WriteDdr4VrefDqMr6(Host, Channel, Rank, Mr6CodeToVrefOffset(Code), false);
    if (Store) {
      Shadow.Ddr4VrefDq[EccLane] = Code;
    }
    // The write to the whole rank has just replaced the code of each other device too, so lanes 0
    // to 7 all need theirs again, even those outside LaneMask.
    Devices = 0xFF;
  }
  for (UINT8 Lane = 0; Lane < EccLane && Status == MrcStatus::Success; ++Lane) {
    if (((Devices >> Lane) & 1) == 0 || Lane >= MrcLanes(Host)) {
      continue;
    }
    // A lane outside the mask is moved by 0: it gets its stored code back and its copy stays as it
    // is.
    const UINT8 Code = CodeOf(Lane, InMask(Lane) ? Offset : 0);
    Status           = MrcWriteDdr4DeviceMr6(Host, Channel, Rank, static_cast<UINT16>(1U << Lane),
                                             static_cast<UINT16>((Shadow.Mr[6] & 0xFF00U) | Code));
    if (Store && InMask(Lane)) {
      Shadow.Ddr4VrefDq[Lane] = Code;
    }
  }
  // Brings the rank-wide code in the shadow back in line with the stored device codes, since later
  // whole-rank moves start from it.
  MrcReadVrefSettings(Host, static_cast<UINT8>(1U << Rank));
  return Status;
}

// --- Margin results ---------------------------------------------------------------------------------------------

bool ScaledSeventyPercent(MarginParameter Id) {
  return WithTiming(Id);
}

/// The factor of an id in tenths, or 0 for an id without results.
UINT32 ResultFactor(MarginParameter Id, bool Initialising) {
  // This test comes first because the write voltage diagonals share a result class with plain
  // WriteVoltage and would otherwise get 10.
  if (ScaledSeventyPercent(Id)) {
    return 7;
  }
  switch (MarginParamStepLimit(Id)) {
    case MarginClass::ReadTiming:
    case MarginClass::WriteVoltage:
    case MarginClass::ReadLaneOffset:
    case MarginClass::WriteTimingAndOffset:
      return 10;
    default:
      break;
  }
  // Of these ids, the two command ones are those the switch above has not already answered. They
  // get 10 when results are initialised and 0 when they are saved. WriteTiming and ReadVoltage get
  // 0 either way, so both result functions refuse them.
  const bool Extra = Id == MarginParameter::ReadLaneOffset || Id == MarginParameter::WriteTimingAndOffset ||
                     Id == MarginParameter::ReceiveEnable || Id == MarginParameter::CommandTiming ||
                     Id == MarginParameter::CommandVoltage;
  return Initialising && Extra ? 10 : 0;
}

} // namespace

// --- Timing fields ----------------------------------------------------------------------------------------------

VOID MrcWriteRxTimingFields(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Lane, RxTimingField Field,
                            UINT32 Value) {
  for (UINT8 Each = 0; Each < MrcLanes(Host); ++Each) {
    if (Lane < McAllLanes && Each != Lane) {
      continue;
    }
    McRegWrite32(Host, LaneReadTiming::For(Channel, Each, Rank), ReadWord(Host, Channel, Rank, Each, Field, Value));
  }
}

// Works as MrcWriteRxTimingFields does, with the write timing words. With Raw and all lanes
// chosen, each lane gets the identical word.
VOID MrcWriteTxTimingFields(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Lane, TxTimingField Field,
                            UINT32 Value) {
  for (UINT8 Each = 0; Each < MrcLanes(Host); ++Each) {
    if (Lane < McAllLanes && Each != Lane) {
      continue;
    }
    McRegWrite32(Host, LaneWriteTiming::For(Channel, Each, Rank), WriteWord(Host, Channel, Rank, Each, Field, Value));
  }
}

// Writes the field and has the hardware take it over at once for the given rank. The copies are
// not changed: a caller who wants to keep the value stores it first or passes it on.
VOID MrcSetRxTiming(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Lane, RxTimingField Field, UINT32 Value) {
  MrcWriteRxTimingFields(Host, Channel, Rank, Lane, Field, Value);
  MrcForceTimingUpdate(Host, Channel, Lane >= McAllLanes, Rank, MrcRankSource::Given, Lane >= McAllLanes ? 0 : Lane,
                       TRUE, FALSE);
}

VOID MrcSetTxTiming(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Lane, TxTimingField Field, UINT32 Value) {
  MrcWriteTxTimingFields(Host, Channel, Rank, Lane, Field, Value);
  MrcForceTimingUpdate(Host, Channel, Lane >= McAllLanes, Rank, MrcRankSource::Given, Lane >= McAllLanes ? 0 : Lane,
                       FALSE, TRUE);
}

// Asks the lanes to take over written timings for one rank. The rank is the one given or, for the
// engine sources, the one the test engine's rank list points at. A Channel past the range means
// all channels, and then channel 0 supplies both the engine's rank and the mode bits.
VOID MrcForceTimingUpdate(MrcHostRecord &Host, UINT8 Channel, BOOLEAN AllLanes, UINT8 Rank, MrcRankSource Source,
                          UINT8 Lane, BOOLEAN Read, BOOLEAN Write) {
  const bool  Everywhere = Channel >= MrcChannelCount;
  const UINT8 Engine     = Everywhere ? 0 : Channel;
  const UINT8 Which      = Source == MrcRankSource::Given ? Rank : EngineRank(Host, Engine, Source);
  // The register keeps mode bits that training set; only the update field is replaced. A broadcast reads lane 0.
  const UINT32 Register = Everywhere ? LaneUpdate::AllChannels
                          : AllLanes ? LaneUpdate::For(Channel, McAllLanes)
                                     : LaneUpdate::For(Channel, Lane);
  // In a broadcast the word read from lane 0 is written to all lanes addressed, so they take lane
  // 0's mode bits along with the update.
  const UINT32 Source80 = LaneUpdate::For(Engine, Everywhere || AllLanes ? 0 : Lane);
  UINT32       Word     = McRegRead32(Host, Source80);
  // The rank field takes two bits, so only ranks 0 to 3 can be named.
  Word                  = LaneUpdate::Rank.Set(Word, Which & 3U);
  // Both update bits are set or cleared on each call, so a request for one side does not repeat an
  // earlier one for the other.
  Word                  = LaneUpdate::ReadUpdate.Set(Word, Read ? 1 : 0);
  Word                  = LaneUpdate::WriteUpdate.Set(Word, Write ? 1 : 0);
  McRegWrite32(Host, Register, Word);
}

// --- Margin parameters ------------------------------------------------------------------------------------------

MrcStatus MrcShiftMarginParameter(MrcHostRecord &Host, MarginParameter Id, INT32 Value, UINT8 Slope, BOOLEAN Broadcast,
                                  UINT8 Channel, UINT8 Rank, UINT16 Lane, BOOLEAN Store, BOOLEAN NoWait,
                                  MrcRankSource Source) {
  if (const OffsetRule *Rule = FindOffsetRule(Id); Rule != nullptr) {
    return ShiftOffsets(Host, *Rule, Value, Slope, Broadcast, Channel, Rank, Lane, Store, NoWait, Source);
  }
  switch (Id) {
    case MarginParameter::WriteVoltage:
      return ShiftWriteVoltage(Host, Value, Broadcast, Channel, Rank, Lane, Store, NoWait);
    case MarginParameter::WriteDeskew:
    case MarginParameter::ReadDeskew:
    case MarginParameter::ReceiverOffsetDeskew:
      // Eight packed nibbles: no value limit applies.
      return ShiftPerBit(Host, Id, static_cast<UINT32>(Value), Broadcast, Channel, Rank, Lane, Store, Source);
    case MarginParameter::ReceiveEnable:
      return ShiftReceiveEnable(Host, Value, Broadcast, Channel);
    default:
      return MrcStatus::InvalidArgument;
  }
}

// Moves a write reference voltage by Offset from its stored setting. On DDR4 a channel number
// leads to mode register 6 of the chosen ranks; all other cases lead to a generator, for which the
// masks and PerDevice have no meaning.
MrcStatus MrcSetDramVref(MrcHostRecord &Host, UINT8 ChannelOrSelector, BOOLEAN Store, INT32 Offset, UINT8 RankMask,
                         UINT16 LaneMask, BOOLEAN PerDevice, BOOLEAN NoWait) {
  // The status is the distance past the last selector, so 4 gives 1 and 5 gives 2. It also keeps
  // Generators from being indexed past its end.
  if (ChannelOrSelector >= 4) {
    return static_cast<MrcStatus>(ChannelOrSelector - 3);
  }
  // Even on DDR4, a selector beyond the channel numbers addresses a generator.
  if (!IsDdr4(Host) || ChannelOrSelector >= MrcChannelCount) {
    return SetGenerator(Host, ChannelOrSelector, Store, Offset, NoWait);
  }
  const UINT8 Channel = ChannelOrSelector;
  MrcStatus   Status  = MrcStatus::Success;
  for (auto [C, Rank] : PresentRanks(Host, static_cast<UINT8>(1U << Channel), RankMask)) {
    if (PerDevice) {
      Status = SetDeviceVrefs(Host, C, Rank, Offset, LaneMask, Store);
    } else {
      // The start is the rank-wide code in the shadow, masked to its range and value bits.
      // MrcReadVrefSettings keeps it at the average of the devices.
      const INT32 Current = Mr6CodeToVrefOffset(static_cast<UINT8>(ShadowOf(Host, C, Rank).Mr[6] & 0x7F));
      Status              = WriteDdr4VrefDqMr6(Host, C, Rank, Current + Offset, Store != FALSE);
    }
    // The first failure ends the loop: ranks already written keep their new voltage, and the later
    // ones are not touched.
    if (Status != MrcStatus::Success) {
      return Status;
    }
  }
  if (!NoWait) {
    MrcStall(Host, Mr6StallTicks);
  }
  return Status;
}

// --- Command phases ---------------------------------------------------------------------------------------------

namespace {

// Puts the phases of the ranks side by side, seven bits each with rank 0 lowest. Phases of 1 and 2
// for ranks 0 and 1 give 1 + 2 * 128 = 257.
UINT32 PackRanks(const UINT8 Phase[MrcRanksPerChannel]) {
  UINT32 Word = 0;
  for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    Word |= static_cast<UINT32>(Phase[Rank] & 0x7F) << (7 * Rank);
  }
  return Word;
}

// Fills both 7-bit halves of a command phase word with one value: 5 becomes 645. Value must be at
// most 127, or the halves would overlap; MrcSetCommandTiming clamps it before the call.
UINT32 Twice(UINT32 Value) {
  return Value | Value << 7;
}

// Unlike in the other command groups, Value is a shift from the stored clock phase and not the new
// phase. The data timing of the lanes concerned is shifted by the same amount so that it keeps its
// place relative to the clock. Value is returned as it came.
INT32 SetClockGroup(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, UINT8 LaneMask, INT32 Value, BOOLEAN Store) {
  MrcChannelOutput &Ch = ChannelOf(Host, Channel);
  UINT8             Phase[MrcRanksPerChannel];
  const bool        Lp = Host.Output.DramType == MrcDramType::Lpddr3;
  for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    Phase[Rank] = Ch.ClockPhase[Rank];
  }
  // LPDDR3 moves per command half (lane mask bits 0 and 1), the others per rank.
  const UINT8 Fields = Lp ? static_cast<UINT8>(LaneMask & 3) : RankMask;
  for (UINT32 Field = 0; Field < MrcRanksPerChannel; ++Field) {
    if (((Fields >> Field) & 1) != 0) {
      // The phase is circular and wraps at 128 where the data timings are clamped: 120 + 10
      // becomes 2, and 3 - 5 becomes 126.
      Phase[Field] = static_cast<UINT8>((Ch.ClockPhase[Field] + Value) & 0x7F);
    }
  }
  // The register holds all four fields, so the ones not chosen are sent again from the copies.
  McRegWrite32(Host, ClockGroupPhase::For(Channel), PackRanks(Phase));
  if (Store) {
    for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      Ch.ClockPhase[Rank] = Phase[Rank];
    }
  }
  // The data timing follows the clock.
  if (Lp) {
    const UINT8 Halves = static_cast<UINT8>(LaneMask & 3);
    for (UINT32 Half = 0; Half < 2; ++Half) {
      if (((Halves >> Half) & 1) == 0) {
        continue;
      }
      // The board's byte map tells which lanes belong to this half of the command bus, and only
      // those follow it, on every present rank.
      const UINT16 Lanes = Host.Input.Channels[Channel].Lpddr3DqByteMap.HalfLanes[Half];
      for (auto [C, Rank] : PresentRanks(Host, static_cast<UINT8>(1U << Channel))) {
        MrcShiftRankTimingForCommand(Host, C, Rank, Lanes, Value, Store);
      }
    }
    return Value;
  }
  UINT8 Moves = RankMask;
  // With this flag set, a move of rank 1 takes the data timing of rank 0 along. The clock phase of
  // rank 0 itself stays as it was written above.
  if (MemoryConfigFlags2::DropRankOne.IsSet(Host.Input.Policy.Flags2) && (RankMask & 2) != 0) {
    Moves |= 1;
  }
  for (auto [C, Rank] : PresentRanks(Host, static_cast<UINT8>(1U << Channel), Moves)) {
    MrcShiftRankTimingForCommand(Host, C, Rank, 0x1FF, Value, Store);
  }
  return Value;
}

} // namespace

// Sets the phase of a command group. The Clock group takes Value as a shift and returns it; the
// others take it as an absolute phase and return it clamped to 0 to 127. RankMask counts for the
// clock and chip select, LaneMask only for the LPDDR3 halves.
INT32 MrcSetCommandTiming(MrcHostRecord &Host, UINT8 Channel, CommandGroup Group, UINT8 RankMask, UINT8 LaneMask,
                          INT32 Value, BOOLEAN Store) {
  const UINT32 Number = static_cast<UINT32>(Group);
  // A group number above 4 changes nothing and returns its distance from 4, so 5 gives 1.
  if (Number > 4) {
    return static_cast<INT32>(Number) - 4;
  }
  if (Channel >= MrcChannelCount) {
    return 0;
  }
  if (Group == CommandGroup::Clock) {
    return SetClockGroup(Host, Channel, RankMask, LaneMask, Value, Store);
  }
  MrcChannelOutput      &Ch     = ChannelOf(Host, Channel);
  MrcCommandGroupCopies &Copies = Ch.CommandGroups;
  const UINT32           V      = static_cast<UINT32>(Clamp(Value, 0, 127));
  const bool             Lp     = Host.Output.DramType == MrcDramType::Lpddr3;
  switch (Group) {
    case CommandGroup::Command1:
      McRegWrite32(Host, Command1Phase::For(Channel), Twice(V));
      if (Store) {
        Copies.Group1Half0 = V;
        Copies.Group1Half1 = V;
      }
      break;
    case CommandGroup::Command2:
      if (Lp) {
        // The halves can be set apart on LPDDR3. The half not chosen by LaneMask is filled in from
        // its copy, since the register holds both.
        const UINT32 Half0 = (LaneMask & 1) != 0 ? V : Copies.Group2Half0 & 0x7F;
        const UINT32 Half1 = (LaneMask & 2) != 0 ? V : Copies.Group2Half1 & 0x7F;
        McRegWrite32(Host, Command2Phase::For(Channel), Half0 | Half1 << 7);
        if (Store) {
          Copies.Group2Half0 = Half0;
          Copies.Group2Half1 = Half1;
        }
      } else {
        // Outside LPDDR3 both halves move together, and the Command3 register receives the same
        // phase as Command2.
        McRegWrite32(Host, Command3Phase::For(Channel), Twice(V));
        McRegWrite32(Host, Command2Phase::For(Channel), Twice(V));
        if (Store) {
          Copies.Group2 = V;
        }
      }
      break;
    case CommandGroup::Command3:
      McRegWrite32(Host, Command3Phase::For(Channel), Twice(V));
      if (Store) {
        Copies.Group3 = V;
      }
      break;
    default: { // chip select
      UINT8 Fields[MrcRanksPerChannel], Second[MrcRanksPerChannel];
      for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
        // All ranks share the register, so a rank outside the mask is written again with its
        // stored phase.
        const bool Chosen = ((RankMask >> Rank) & 1) != 0;
        Fields[Rank]      = Chosen ? static_cast<UINT8>(V) : Ch.ChipSelectPhase[Rank];
        Second[Rank]      = Chosen ? static_cast<UINT8>(V) : Ch.ChipSelectPhase2[Rank];
      }
      McRegWrite32(Host, ChipSelectPhase::For(Channel), PackRanks(Fields));
      // LPDDR3 has a second chip select register, which takes the same new phase for the chosen
      // ranks. Its copy is kept up to date on other memory types as well.
      if (Lp) {
        McRegWrite32(Host, ChipSelectPhaseLpddr3::For(Channel), PackRanks(Second));
      }
      if (Store) {
        for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
          Ch.ChipSelectPhase[Rank]  = Fields[Rank];
          Ch.ChipSelectPhase2[Rank] = Second[Rank];
        }
      }
      break;
    }
  }
  return static_cast<INT32>(V);
}

// Shifts the receive enable R0 and the write timings W0 and W1 of the chosen lanes by Delta and
// has the lanes take them over. The remaining fields keep their stored values. Without Store this
// is a trial, and a call with Delta 0 undoes it.
VOID MrcShiftRankTimingForCommand(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT16 LaneMask, INT32 Delta,
                                  BOOLEAN Store) {
  MrcChannelOutput &Ch = ChannelOf(Host, Channel);
  for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
    if (((LaneMask >> Lane) & 1) == 0) {
      continue;
    }
    const UINT32 K  = Index(Rank, Lane);
    // Each field is clamped by itself: 508 moved by 10 stops at 511. After a stored shift has hit
    // a limit, the opposite shift does not restore the old value.
    const UINT32 R0 = static_cast<UINT32>(Clamp(Ch.ReadR0[K] + Delta, 0, FieldMax));
    const UINT32 W0 = static_cast<UINT32>(Clamp(Ch.WriteW0[K] + Delta, 0, FieldMax));
    const UINT32 W1 = static_cast<UINT32>(Clamp(Ch.WriteW1[K] + Delta, 0, FieldMax));
    if (Store) {
      Ch.ReadR0[K]  = static_cast<UINT16>(R0);
      Ch.WriteW0[K] = static_cast<UINT16>(W0);
      Ch.WriteW1[K] = static_cast<UINT16>(W1);
    }
    MrcSetRxTiming(Host, Channel, Rank, Lane, RxTimingField::R0, R0);
    // W0 and W1 must go out in one raw word. Setting them one by one would rebuild the other from
    // its copy, which without Store still holds the old value.
    const UINT32 Word = static_cast<UINT32>(LaneWriteTiming::W0.Of(W0) | LaneWriteTiming::W1.Of(W1) |
                                            LaneWriteTiming::W2.Of(Ch.WriteW2[K]));
    MrcSetTxTiming(Host, Channel, Rank, Lane, TxTimingField::Raw, Word);
  }
}

// Finds the smallest and largest of R0, W0 and W1 over the chosen ranks and all their lanes. This
// shows how far a common shift can go before MrcShiftRankTimingForCommand starts to clamp.
VOID MrcGetRankTimingBounds(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, UINT16 &Min, UINT16 &Max) {
  UINT16 Low = 0xFFFF, High = 0;
  for (auto [C, Rank, Lane] : PresentRankLanes(Host, static_cast<UINT8>(1U << Channel), RankMask)) {
    const MrcChannelOutput &Ch = ChannelOf(Host, C);
    const UINT32            K  = Index(Rank, Lane);
    for (UINT16 Value : {Ch.ReadR0[K], Ch.WriteW0[K], Ch.WriteW1[K]}) {
      Low  = Value < Low ? Value : Low;
      High = Value > High ? Value : High;
    }
  }
  // Low still holds its starting value if no chosen rank is present; Min and Max are then both 0.
  Min = Low == 0xFFFF ? 0 : Low;
  Max = High;
}

// Returns the largest delay stored on the channel, taken over data timings, command groups, clock
// and chip select. Only the stored copies count, so a trial that was not stored has no influence.
VOID MrcComputeChannelLatency(MrcHostRecord &Host, UINT8 Channel, UINT8 RankMask, UINT16 &Out) {
  UINT16 Min = 0, Max = 0;
  MrcGetRankTimingBounds(Host, Channel, RankMask, Min, Max);
  const MrcChannelOutput      &Ch     = ChannelOf(Host, Channel);
  const MrcCommandGroupCopies &Copies = Ch.CommandGroups;
  UINT32                       Most   = Max;
  // The command groups are shared by all ranks, so they count whatever RankMask says. Clock and
  // chip select phases are looked at only for the ranks in the mask.
  for (UINT32 Value :
       {Copies.Group1Half0, Copies.Group1Half1, Copies.Group2, Copies.Group3, Copies.Group2Half0, Copies.Group2Half1}) {
    Most = Value > Most ? Value : Most;
  }
  for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if (((RankMask >> Rank) & 1) == 0) {
      continue;
    }
    Most = Ch.ClockPhase[Rank] > Most ? Ch.ClockPhase[Rank] : Most;
    Most = Ch.ChipSelectPhase[Rank] > Most ? Ch.ChipSelectPhase[Rank] : Most;
  }
  Out = static_cast<UINT16>(Most);
}

// --- Margin results ---------------------------------------------------------------------------------------------

MarginClass MarginParamStepLimit(MarginParameter Id) {
  switch (Id) {
    case MarginParameter::ReadTiming:
      return MarginClass::ReadTiming;
    case MarginParameter::WriteVoltage:
    case MarginParameter::WriteVoltageWithTiming:
    case MarginParameter::WriteVoltageWithTimingWide:
      return MarginClass::WriteVoltage;
    case MarginParameter::WriteTiming:
      return MarginClass::WriteTiming;
    case MarginParameter::ReadLaneOffset:
    case MarginParameter::ReceiveEnable:
      return MarginClass::ReadLaneOffset;
    case MarginParameter::WriteTimingAndOffset:
      return MarginClass::WriteTimingAndOffset;
    case MarginParameter::CommandTiming:
      return MarginClass::CommandTiming;
    case MarginParameter::CommandVoltage:
      return MarginClass::CommandVoltage;
    default:
      return MarginClass::Default;
  }
}

// Takes, for each lane and edge, the worst result of the chosen ranks, scales it by the factor of
// the id and puts it in the entry of TargetRank. Results of 240 and 200 with factor 7 give 140. If
// TargetRank is itself in RankMask, its measured value is replaced, so a second call would scale
// it again.
MrcStatus MarginInitEdgeResults(MrcHostRecord &Host, MarginResultTable &Results, MarginParameter Id, UINT8 TargetRank,
                                UINT8 RankMask) {
  const UINT32 Factor = ResultFactor(Id, true);
  if (Factor == 0 || TargetRank >= MrcRanksPerChannel) {
    return MrcStatus::InvalidArgument;
  }
  const UINT32 Class = static_cast<UINT32>(MarginParamStepLimit(Id));
  for (UINT8 Channel : PresentChannels(Host)) {
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      for (UINT32 Edge = 0; Edge < 2; ++Edge) {
        UINT32 Least = 0xFFFFFFFF;
        for (auto [C, Rank] : PresentRanks(Host, static_cast<UINT8>(1U << Channel), RankMask)) {
          const UINT32 Value = Results.Entry[Class][Rank][C][Lane][Edge];
          Least              = Value < Least ? Value : Least;
        }
        // The starting value is left only when no chosen rank is present, and the target entry
        // then keeps what it held.
        if (Least != 0xFFFFFFFF) {
          Results.Entry[Class][TargetRank][Channel][Lane][Edge] = Least * Factor / 10;
        }
      }
    }
  }
  return MrcStatus::Success;
}

// Goes further than MarginInitEdgeResults: one worst value is found over all chosen ranks and
// lanes of a channel and written to every lane of TargetRank. The two masks and ranks come in the
// opposite order here, and as both are UINT8 the compiler does not notice a mix-up.
MrcStatus MarginSaveChannelResults(MrcHostRecord &Host, MarginResultTable &Results, MarginParameter Id, UINT8 RankMask,
                                   UINT8 TargetRank) {
  const UINT32 Factor = ResultFactor(Id, false);
  if (Factor == 0 || TargetRank >= MrcRanksPerChannel) {
    return MrcStatus::InvalidArgument;
  }
  const UINT32 Class = static_cast<UINT32>(MarginParamStepLimit(Id));
  for (UINT8 Channel : PresentChannels(Host)) {
    for (UINT32 Edge = 0; Edge < 2; ++Edge) {
      UINT32 Least = 0xFFFFFFFF;
      for (auto [C, Rank, Lane] : PresentRankLanes(Host, static_cast<UINT8>(1U << Channel), RankMask)) {
        const UINT32 Value = Results.Entry[Class][Rank][C][Lane][Edge];
        Least              = Value < Least ? Value : Least;
      }
      if (Least == 0xFFFFFFFF) {
        continue;
      }
      // All MrcLaneCount entries are filled, including lanes that are not fitted, so a reader may
      // take any lane's entry as the channel's value.
      for (UINT8 Lane = 0; Lane < MrcLaneCount; ++Lane) {
        Results.Entry[Class][TargetRank][Channel][Lane][Edge] = Least * Factor / 10;
      }
    }
  }
  return MrcStatus::Success;
}

// Raises the results of one rank by half for the diagonal ids, in place: 140 becomes 210. Other
// ids are left alone. Each call multiplies again, so it must run once for a set of results.
VOID MarginAdjustForParam(MrcHostRecord &Host, MarginResultTable &Results, MarginParameter Id, UINT8 Rank) {
  if (!WithTiming(Id) || Rank >= MrcRanksPerChannel) {
    return;
  }
  const UINT32 Class = static_cast<UINT32>(MarginParamStepLimit(Id));
  for (UINT8 Channel : PresentChannels(Host)) {
    for (UINT8 Lane = 0; Lane < MrcLaneCount; ++Lane) {
      for (UINT32 Edge = 0; Edge < 2; ++Edge) {
        UINT32 &Value = Results.Entry[Class][Rank][Channel][Lane][Edge];
        Value         = Value * 15 / 10;
      }
    }
  }
}

// Moves the two edges of each DDR4 device from the rank-wide reference to the device's own. A
// device set three steps above the rank gives M = 30, and edges of 200 and 180 become 230 and 150.
// The sum of the edges stays the same unless one is stopped at 0.
VOID MarginInitRankLimits(MrcHostRecord &Host, MarginResultTable &Results, MarginParameter Id, UINT8 RankMask) {
  if (!IsDdr4(Host)) {
    return;
  }
  const UINT32 Class = static_cast<UINT32>(MarginParamStepLimit(Id));
  for (auto [Channel, Rank, Lane] : PresentRankLanes(Host, 3, RankMask)) {
    const MrcModeRegisterShadow &Shadow = ShadowOf(Host, Channel, Rank);
    const INT32                  M      = 10 * (Mr6CodeToVrefOffset(Shadow.Ddr4VrefDq[Lane] & 0x7F) -
                          Mr6CodeToVrefOffset(static_cast<UINT8>(Shadow.Mr[6] & 0x7F)));
    UINT32                      *Edges  = Results.Entry[Class][Rank][Channel][Lane];
    // The table entries are unsigned, so the sum is formed in 64 signed bits; otherwise an edge
    // smaller than the shift would wrap to a huge margin.
    const INT64                  Low    = static_cast<INT64>(Edges[0]) + M;
    const INT64                  High   = static_cast<INT64>(Edges[1]) - M;
    Edges[0]                            = Low < 0 ? 0 : static_cast<UINT32>(Low);
    Edges[1]                            = High < 0 ? 0 : static_cast<UINT32>(High);
  }
}

// --- Voltages ---------------------------------------------------------------------------------------------------

VOID MrcReadVrefSettings(MrcHostRecord &Host, UINT8 RankMask) {
  if (!IsDdr4(Host)) {
    return;
  }
  for (auto [Channel, Rank] : PresentRanks(Host, 3, RankMask)) {
    MrcModeRegisterShadow &Shadow = ShadowOf(Host, Channel, Rank);
    INT64                  Sum    = 0;
    const UINT32           Lanes  = MrcLanes(Host);
    for (UINT32 Lane = 0; Lane < Lanes; ++Lane) {
      // The average is taken over linear offsets, because codes of different ranges cannot be
      // averaged. Offsets of four times 4 and four times 6 give 5.
      Sum += Mr6CodeToVrefOffset(Shadow.Ddr4VrefDq[Lane] & 0x7F);
    }
    const UINT8 Code = VrefOffsetToMr6Code(static_cast<INT32>(MrcDivideRound(Sum, Lanes)));
    // Only the seven code bits are replaced; the other settings in the shadow stay.
    Shadow.Mr[6]     = static_cast<UINT16>((Shadow.Mr[6] & 0xFF80U) | Code);
  }
}

// Brings the memory supply to TargetMv through the platform service and tells whether it had to
// change. It does not wait: the settling time is added to Settle for the caller to spend.
BOOLEAN MrcSetDdrVoltage(MrcHostRecord &Host, UINT32 TargetMv, UINT32 &Settle) {
  const UINT32     Nominal  = Host.Output.DramType == MrcDramType::Ddr3 ? 1350 : 1200;
  MrcServiceTable &Services = MrcServices(Host);
  const UINT32     Current  = Target(Services.Platform.GetDdrVoltage)(&Host, Nominal);
  const BOOLEAN    Changed  = Current != TargetMv;
  if (Changed) {
    Target(Services.Platform.SetDdrVoltage)(&Host, Nominal, TargetMv);
  }
  // The time is added even if the voltage was already right, and on top of what Settle held, so
  // the caller must start it at a known value.
  Settle += Host.Input.Policy.VoltageSettleTime;
  Host.Output.DdrVoltageSet = 1;
  return Changed;
}

// Works out R4 from the termination and the supply voltage, stores it for all lanes of the channel
// and writes it to every present rank. A channel that is not present is skipped.
VOID MrcAverageRankTiming(MrcHostRecord &Host, UINT8 Channel, UINT16 TerminationOhms) {
  if (!MrcChannelPresent(Host, Channel)) {
    return;
  }
  INT32 Field = 0;
  if (!LowPowerNoReadField(Host)) {
    const INT64 Board = Host.Input.Compensation.Targets[0];
    const INT64 H     = TerminationOhms;
    const INT64 Vdd   = Host.Output.VddMv[static_cast<UINT32>(Host.Input.Policy.Profile)];
    // A divisor made of board or profile values can be 0: the field then stays 0.
    if (Board + H > 0 && Vdd > 0) {
      // Board and termination resistance in parallel: two of 50 give 25.
      const INT64 R = Board * H / (Board + H);
      if (R + 49 > 0) {
        const INT64 V = Vdd * (R + 98) / (R + 49) / 2;
        // This is 192 * V / Vdd - 144, rounded. With R = 25 and Vdd = 1200, V is 997 after
        // truncation, and the quotient is 74496 / 4800, about 15.5. The 64-bit types leave room
        // for the products.
        Field         = static_cast<INT32>(MrcDivideRound(768 * V - 576 * Vdd, 4 * Vdd));
      }
    }
  }
  MrcChannelOutput &Ch = ChannelOf(Host, Channel);
  for (UINT8 Lane = 0; Lane < MrcLaneCount; ++Lane) {
    Ch.ReadR4[Lane] = static_cast<INT8>(Clamp(Field, -32, 31));
  }
  for (auto [C, Rank] : PresentRanks(Host, static_cast<UINT8>(1U << Channel))) {
    // The copies were filled just above, so FromCopies writes them and the 0 is ignored. This also
    // puts the stored values of the other read fields back.
    MrcSetRxTiming(Host, C, Rank, static_cast<UINT8>(McAllLanes), RxTimingField::FromCopies, 0);
  }
}

// Uses the plain average of the effective termination of a channel's ranks, since R4 has no
// separate value for each rank. Ranks of 60 and 40 give 50, and fractions are dropped.
VOID MrcAverageOdtTiming(MrcHostRecord &Host) {
  for (UINT8 Channel : PresentChannels(Host)) {
    UINT32 Sum = 0, Count = 0;
    for (auto [C, Rank] : PresentRanks(Host, static_cast<UINT8>(1U << Channel))) {
      Sum += GetEffectiveRankTermination(Host, C, Rank, false);
      Count++;
    }
    MrcAverageRankTiming(Host, Channel, static_cast<UINT16>(Count == 0 ? 0 : Sum / Count));
  }
}

// Gives up some timing margin on lanes that have more than they need: their deskew is cleared and
// their timing is moved by 8. Only ReadTiming and WriteTiming are accepted. The result is TRUE if
// at least one lane was moved.
BOOLEAN MrcTrainingStepHelper(MrcHostRecord &Host, const MarginResultTable &Results, MarginParameter Side) {
  const bool Read = Side == MarginParameter::ReadTiming;
  if (!Read && Side != MarginParameter::WriteTiming) {
    return FALSE;
  }
  const MrcMarginLimitTable *Limits = Target(Target(Host.Sequencer)->MarginLimits);
  UINT32                     Upm = 0, Power = 0;
  if (Limits != nullptr) {
    for (const MrcMarginLimit &Row : Limits->Row) {
      if (Row.Parameter == Side) {
        Upm   = Row.Upm;
        Power = Row.Power;
        break;
      }
    }
  }
  // The threshold lies midway between the two limits: 240 and 360 give 300. Without a limit table
  // or a matching row it is 0, and any lane with a margin qualifies.
  const UINT32          Average = (Upm + Power) / 2;
  const UINT32          Class   = static_cast<UINT32>(MarginParamStepLimit(Side));
  const MarginParameter Deskew  = Read ? MarginParameter::ReadDeskew : MarginParameter::WriteDeskew;
  BOOLEAN               Moved   = FALSE;
  for (UINT8 Channel : PresentChannels(Host)) {
    MrcChannelOutput        &Ch    = ChannelOf(Host, Channel);
    MrcChannelRegisterImage &Image = Target(Host.Sequencer)->Channels[Channel];
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      UINT32 Least = 0xFFFFFFFF;
      for (auto [C, Rank] : PresentRanks(Host, static_cast<UINT8>(1U << Channel))) {
        const UINT32 Total = Results.Entry[Class][Rank][C][Lane][0] + Results.Entry[Class][Rank][C][Lane][1];
        Least              = Total < Least ? Total : Least;
      }
      // The sum of both edges on the lane's worst rank has to exceed the threshold. With a
      // threshold of 300, edges of 160 and 150 are enough, while a sum of exactly 300 leaves the
      // lane alone.
      if (Least == 0xFFFFFFFF || Least <= Average) {
        continue;
      }
      for (auto [C, Rank] : PresentRanks(Host, static_cast<UINT8>(1U << Channel))) {
        // A packed value of 0 sets all eight bits of the lane to 0, and it is stored so that later
        // writes do not bring the old deskew back.
        MrcShiftMarginParameter(Host, Deskew, 0, 0, FALSE, C, Rank, Lane, TRUE, FALSE, MrcRankSource::Given);
        const UINT32 K = Index(Rank, Lane);
        if (Read) {
          // Read timing moves down by 8 and stops at 0, write timing moves up by 8 and stops at
          // 511. The copies are changed first because FromCopies takes the new word from them.
          Ch.ReadR1[K] = static_cast<UINT8>(Ch.ReadR1[K] >= 8 ? Ch.ReadR1[K] - 8 : 0);
          Ch.ReadR3[K] = static_cast<UINT8>(Ch.ReadR3[K] >= 8 ? Ch.ReadR3[K] - 8 : 0);
          MrcSetRxTiming(Host, C, Rank, Lane, RxTimingField::FromCopies, 0);
        } else {
          Ch.WriteW0[K] = static_cast<UINT16>(Ch.WriteW0[K] + 8 <= FieldMax ? Ch.WriteW0[K] + 8 : FieldMax);
          MrcSetTxTiming(Host, C, Rank, Lane, TxTimingField::FromCopies, 0);
        }
      }
      // The mark is set in the register image and reaches the hardware in the loop after the
      // lanes. That loop writes every fitted lane, moved or not.
      Image.Lane70[Lane] |= static_cast<UINT32>((Read ? LaneControl70::ReadNudged : LaneControl70::WriteNudged).Mask());
      Moved = TRUE;
    }
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      McRegWrite32(Host, LaneControl70::For(Channel, Lane), Image.Lane70[Lane]);
    }
  }
  return Moved;
}

// Repacks mode register flags into three values. A takes flag bits 3 to 5 as bits 11 to 13, flag
// bit 6 as bit 10 and the low ten bits of Value. B is flag bits 7 to 9. Flags 0x48 with Value 5
// give A = 0xC05 and B = 0.
VOID MrcEncodeMrFields(UINT32 Flags, UINT32 Value, UINT32 &A, UINT32 &B, UINT32 &C) {
  A = (((Flags & 0x38) << 4 | (Flags & 0x40)) << 4) | (Value & 0x3FF);
  B = (Flags >> 7) & 7;
  // Reverses the order of the low three flag bits: 1 becomes 4, and 6 becomes 3.
  C = ((Flags << 2) & 7) | ((Flags >> 2) & 1) | (Flags & 2);
}

// Runs the test engine for a moment with the rank list valid on just the chosen channels, then
// stops it and makes the list invalid there again. Channels outside the mask have their list made
// invalid before the start, so they take no part.
VOID McSetRankOdtMask(MrcHostRecord &Host, UINT8 ChannelMask) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const UINT32 Control = CpgcChannelControl::For(Channel);
    UINT64       Word    = McRegRead64(Host, Control);
    if (((ChannelMask >> Channel) & 1) != 0) {
      Word = CpgcChannelControl::Bit13.Set(
          CpgcChannelControl::Bit12.Set(CpgcChannelControl::RankListValid.Set(Word, 1), 1), 0);
    } else {
      Word = CpgcChannelControl::RankListValid.Set(Word, 0);
    }
    McRegWrite64(Host, Control, Word);
  }
  // The cycle register has to hold 2 before the engine starts and goes back to 0 while it is still
  // running.
  McRegWrite32(Host, CpgcOdtCycle::Offset, 2);
  McRegWrite32(Host, CpgcStart::Offset, CpgcStart::Run);
  // The read comes between start and stop and makes the start take effect first. Its value also
  // supplies the other bits of the register for the stop write.
  const UINT32 Start = McRegRead32(Host, CpgcStart::Offset);
  McRegWrite32(Host, CpgcOdtCycle::Offset, 0);
  McRegWrite32(Host, CpgcStart::Offset, (Start & ~CpgcStart::Run) | CpgcStart::Stop);
  // The value is not needed. The read makes sure the stop has reached the engine before the rank
  // lists are made invalid.
  McRegRead32(Host, CpgcStart::Offset);
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (((ChannelMask >> Channel) & 1) != 0) {
      const UINT32 Control = CpgcChannelControl::For(Channel);
      // Only the valid bit is taken back; bits 12 and 13 stay as they were set above.
      McRegWrite64(Host, Control, CpgcChannelControl::RankListValid.Set(McRegRead64(Host, Control), 0));
    }
  }
}

// --- Exports ----------------------------------------------------------------------------------------------------

UINT32 EFIAPI MrcShiftMarginParameterExport(VOID *Host, UINT8 Id, INT32 Value, UINT8 Slope, UINT8 Broadcast,
                                            UINT8 Channel, UINT8 Rank, UINT16 Lane, UINT8, UINT8 Store, UINT8 NoWait,
                                            UINT8 RankSource) {
  return static_cast<UINT32>(
      MrcShiftMarginParameter(*static_cast<MrcHostRecord *>(Host), static_cast<MarginParameter>(Id), Value, Slope,
                              Broadcast, Channel, Rank, Lane, Store, NoWait, static_cast<MrcRankSource>(RankSource)));
}

// Group is cast without a check, as MrcSetCommandTiming itself turns down numbers above 4.
INT32 EFIAPI MrcSetCommandTimingExport(VOID *Host, UINT8 Channel, UINT8 Group, UINT8 RankMask, UINT8 LaneMask,
                                       INT32 Value, UINT8 Store) {
  return MrcSetCommandTiming(*static_cast<MrcHostRecord *>(Host), Channel, static_cast<CommandGroup>(Group), RankMask,
                             LaneMask, Value, Store);
}

// The status comes back as a plain number, which includes the values MrcSetDramVref forms from a
// selector that is too large.
UINT32 EFIAPI MrcSetDramVrefExport(VOID *Host, UINT8 ChannelOrSelector, UINT8 Store, INT32 Offset, UINT8 RankMask,
                                   UINT16 LaneMask, UINT8 PerDevice, UINT8 NoWait) {
  return static_cast<UINT32>(MrcSetDramVref(*static_cast<MrcHostRecord *>(Host), ChannelOrSelector, Store, Offset,
                                            RankMask, LaneMask, PerDevice, NoWait));
}

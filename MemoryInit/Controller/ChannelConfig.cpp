// The channel registers of the controller: DRAM timings and turnarounds (through the timing-field setter, which
// keeps the register images), latencies, refresh, self-refresh and ZQ timing, the scheduler, the channel order,
// the DIMM decoder and the DDR4 ODT matrix. Every field is clamped to what it can hold; nothing here fails.
#include "../Include/ControllerConfig.h"
#include "../Include/McAccess.h"
#include "../Include/MrcMath.h"
#include "../Include/Registers/ChannelTiming.h"
#include "../Include/Registers/Controller.h"
#include "../Include/Registers/DdrIo.h"
#include "../Include/Registers/HostBridge.h"

namespace {

using Qz::Field;

// Distance between the same timing register of two channels, added to the channel 0 offset.
constexpr UINT32 ChannelStride = 0x400;

// Registers named here only (the others are in the register headers).
struct SchedulerTuning5018 : McRegister<0x5018> {};
struct SchedulerTuning5138 : McRegister<0x5138> {};
struct SchedulerMisc28 : McRegister<0x4C28> {};
struct SchedulerQueue : McRegister<0x4C68> {};  // 64-bit
struct SchedulerQueue2 : McRegister<0x5130> {}; // 64-bit
struct SchedulerMisc2C : McRegister<0x4C2C> {};
struct SchedulerMisc3C : McRegister<0x4C3C> {};
struct BankGroupMap : McRegister<0x4980> {}; // 64-bit, + 8 c
struct OdtMatrix : McChannelBlockRegister<0x4080> {};
struct CommandDelayControl : McRegister<0x4340> {}; // the stall register

bool IsPresent(const MrcChannelOutput &Channel) {
  return Channel.State == MrcRecordState::Present;
}

// The modulo keeps the profile number inside the timing array.
const MrcTimingSet &TimingOf(const MrcHostRecord &Host, UINT8 Channel) {
  return Host.Output.Channels[Channel].Timings[static_cast<UINT32>(Host.Input.Policy.Profile) % MrcProfileCount];
}

// The images are the sequencer's copy of the timing registers. The field setter builds new words
// from them and not from hardware reads, so a write that bypasses them is lost at the next field
// change.
MrcChannelRegisterImage &ImageOf(MrcHostRecord &Host, UINT8 Channel) {
  return Target(Host.Sequencer)->Channels[Channel];
}

MrcDramType TypeOf(const MrcHostRecord &Host) {
  return Host.Output.DramType;
}

// Works in 64-bit signed numbers so that differences such as CL minus CWL may go negative and
// still land on Low. With a negative Low the caller has to mask the result to the field width.
UINT32 Clamp(INT64 Value, INT64 Low, INT64 High) {
  return static_cast<UINT32>(Value < Low ? Low : (Value > High ? High : Value));
}

/// Whole clocks that cover T femtoseconds.
UINT32 Clocks(const MrcHostRecord &Host, UINT64 Fs) {
  // A clock period of 0 is replaced by 1 to avoid dividing by zero. With a period of 937500 fs,
  // 7.5 ns is exactly 8 clocks and 10 ns rounds up to 11.
  const UINT64 Tck = Host.Output.TckFs == 0 ? 1 : Host.Output.TckFs;
  return static_cast<UINT32>((Fs + Tck - 1) / Tck);
}

/// (2 x UI + Extra) / (2 x UI): a time in ps rounded up to clocks, as the LPDDR3 fields want it.
UINT32 ClocksOfPs(const MrcHostRecord &Host, UINT32 Extra) {
  // A clock is two unit intervals. With an interval of 500 ps, an Extra of 1749 gives 2749 / 1000
  // = 2 clocks and 5499 gives 6. An interval of 0 yields 0.
  const UINT32 Clock = 2U * Host.Output.UnitIntervalPs;
  return Clock == 0 ? 0 : (Clock + Extra) / Clock;
}

bool IsLpddr3(const MrcHostRecord &Host) {
  return TypeOf(Host) == MrcDramType::Lpddr3;
}

// This switch and the one in SetImageWord must list the same registers: one missing here would be
// composed from 0, and one missing there would lose its kept value.
UINT32 ImageWord(const MrcChannelRegisterImage &Image, UINT32 Register) {
  switch (Register) {
    case TcPreAct::Offset:
      return Image.Timing4000;
    case TcActivate::Offset:
      return Image.Timing4004;
    case TcCas::Offset:
      return Image.Timing4070;
    case TcTurnaroundA::Offset:
      return Image.Timing400C;
    case TcTurnaroundB::Offset:
      return Image.Timing4010;
    case TcTurnaroundC::Offset:
      return Image.Timing4014;
    case TcTurnaroundD::Offset:
      return Image.Timing4018;
    default:
      return 0;
  }
}

VOID SetImageWord(MrcChannelRegisterImage &Image, UINT32 Register, UINT32 Value) {
  switch (Register) {
    case TcPreAct::Offset:
      Image.Timing4000 = Value;
      break;
    case TcActivate::Offset:
      Image.Timing4004 = Value;
      break;
    case TcCas::Offset:
      Image.Timing4070 = Value;
      break;
    case TcTurnaroundA::Offset:
      Image.Timing400C = Value;
      break;
    case TcTurnaroundB::Offset:
      Image.Timing4010 = Value;
      break;
    case TcTurnaroundC::Offset:
      Image.Timing4014 = Value;
      break;
    case TcTurnaroundD::Offset:
      Image.Timing4018 = Value;
      break;
    default:
      break;
  }
}

/// Where a register-image timing field lives: the register, its field, and a second field that takes the same
/// value (always, or on DDR3 and LPDDR3 only).
struct TimingFieldPlace {
  // An offset of 0 marks an id that has no place; MrcSetTimingField relies on it.
  UINT32 Register;
  // A field is given as its top bit, then its bottom bit.
  Field  Primary;
  Field  Second;
  UINT8  SecondUse; // 0 none, 1 always, 2 DDR3 and LPDDR3 only
};

constexpr TimingFieldPlace NoPlace = {0, {0, 0}, {0, 0}, 0};

// The four turnaround registers split by direction: A holds read to read, B read to write, C write
// to read and D write to write.
constexpr TimingFieldPlace PlaceOf(MrcTimingField Id) {
  switch (Id) {
    case MrcTimingField::SameRankReadToRead:
      return {TcTurnaroundA::Offset, {21, 16}, {0, 0}, 0};
    case MrcTimingField::OtherDimmReadToRead:
      return {TcTurnaroundA::Offset, {29, 24}, {0, 0}, 0};
    case MrcTimingField::SameRankWriteToWrite:
      return {TcTurnaroundD::Offset, {21, 16}, {0, 0}, 0};
    case MrcTimingField::OtherDimmWriteToWrite:
      return {TcTurnaroundD::Offset, {29, 24}, {0, 0}, 0};
    case MrcTimingField::OtherRankReadToWrite:
      return {TcTurnaroundB::Offset, {21, 16}, {0, 0}, 0};
    case MrcTimingField::OtherDimmReadToWrite:
      return {TcTurnaroundB::Offset, {29, 24}, {0, 0}, 0};
    case MrcTimingField::OtherRankWriteToRead:
      return {TcTurnaroundC::Offset, {21, 16}, {0, 0}, 0};
    case MrcTimingField::OtherDimmWriteToRead:
      return {TcTurnaroundC::Offset, {29, 24}, {0, 0}, 0};
    // The spacing goes into both low fields on every DRAM type.
    case MrcTimingField::ReadToReadSameBank:
      return {TcTurnaroundA::Offset, {5, 0}, {13, 8}, 1};
    // DDR4 has separate long and short delays. The other types have one, so there the long id
    // fills the short field too. The primary is 7 bits wide and the second only 6.
    case MrcTimingField::WriteToReadLong:
      return {TcTurnaroundC::Offset, {6, 0}, {13, 8}, 2};
    case MrcTimingField::WriteToReadShort:
      return {TcTurnaroundC::Offset, {13, 8}, {0, 0}, 0};
    case MrcTimingField::ReadToWriteLong:
      return {TcTurnaroundB::Offset, {5, 0}, {13, 8}, 2};
    case MrcTimingField::ReadToWriteShort:
      return {TcTurnaroundB::Offset, {13, 8}, {0, 0}, 0};
    default:
      return NoPlace;
  }
}

/// Writes Word to the channel's timing register and, with Keep, to its image.
VOID WriteTimingWord(MrcHostRecord &Host, UINT8 Channel, UINT32 Register, UINT32 Word, BOOLEAN Keep) {
  // Without Keep the new word reaches the hardware alone, and the next change of any field in that
  // register starts again from the old image.
  McRegWrite32(Host, Register + ChannelStride * Channel, Word);
  if (Keep) {
    SetImageWord(ImageOf(Host, Channel), Register, Word);
  }
}

/// The per-byte receive-window fields of 0x6C (ids 10 and 11): relative moves, clamped.
VOID SetReceiveWindowField(MrcHostRecord &Host, UINT8 Channel, UINT8 Lane, MrcTimingField Id, INT32 Value,
                           BOOLEAN Keep) {
  // Lane numbers past the last one are ignored, because Lane indexes the image array next.
  if (Lane >= MrcLaneCount) {
    return;
  }
  MrcChannelRegisterImage &Image = ImageOf(Host, Channel);
  UINT32                   Word  = Image.Lane6C[Lane];
  if (Id == MrcTimingField::OdtWindowStart) {
    // The four bits are moved to the top of the word and shifted back to extend the sign, so 0xE
    // reads as -2. Moving that by 3 stores 1.
    const INT32  Current = static_cast<INT32>(Field{17, 14}.Get(Word) << 28) >> 28;
    const UINT32 New     = Clamp(INT64{Current} + Value, -4, 6) & 0xF;
    // The same value goes into a second field of the register, and the two are kept equal.
    Word                 = Field{24, 21}.Set(Field{17, 14}.Set(Word, New), New);
  } else {
    // The window length is unsigned, so it needs no sign step and is held between 0 and 7.
    const INT32  Current = static_cast<INT32>(Field{20, 18}.Get(Word));
    const UINT32 New     = Clamp(INT64{Current} + Value, 0, 7);
    Word                 = Field{27, 25}.Set(Field{20, 18}.Set(Word, New), New);
  }
  McRegWrite32(Host, LaneControl6C::For(Channel, Lane), Word);
  if (Keep) {
    Image.Lane6C[Lane] = Word;
  }
}

// The DDR3 steps keep the delay near 320 ns: 256 clocks of 1.25 ns at 1600, 384 of 0.833 ns at
// 2400. LPDDR3 divides 360000 ps by the clock and rounds down.
UINT32 GetSelfRefreshExitDelay(const MrcHostRecord &Host) {
  const UINT32 Rate = Host.Output.DataRate;
  switch (TypeOf(Host)) {
    case MrcDramType::Lpddr3: {
      const UINT32 Clock = 2U * Host.Output.UnitIntervalPs;
      return Clock == 0 ? 0 : 360000 / Clock;
    }
    case MrcDramType::Ddr4:
      return 512;
    default:
      return Rate <= 1600   ? 256
             : Rate <= 1867 ? 299
             : Rate <= 2133 ? 342
             : Rate <= 2400 ? 384
             : Rate <= 2667 ? 427
             : Rate < 2934  ? 470
                            : 512;
  }
}

// The steps hold about 15 ns, for example 12 clocks at 1600 and 20 at 2667. MrcProgramRefreshAndZq
// uses this for DDR3 and LPDDR3 and gives DDR4 a fixed 24.
UINT32 GetRateClassLatency(UINT32 Rate) {
  return Rate <= 1600   ? 12
         : Rate <= 1867 ? 14
         : Rate <= 2133 ? 16
         : Rate <= 2400 ? 18
         : Rate <= 2667 ? 20
         : Rate <= 2800 ? 21
         : Rate <= 2933 ? 22
         : Rate <= 3000 ? 23
                        : 24;
}

// Counts by record state, so a DIMM disabled by the capability check is left out.
UINT8 DimmsOf(const MrcChannelOutput &Channel) {
  UINT8 Count = 0;
  for (const auto &Dimm : Channel.Dimms) {
    Count += Dimm.State == MrcRecordState::Present ? 1 : 0;
  }
  return Count;
}

} // namespace

// Returns clocks by rate. CommandRate matters only outside DDR4 and up to 1867: at 1600 a rate of
// 1, 2 or 3 gives 5, 6 or 7.
UINT32 MrcGetCasWriteLatency(MrcDramType Type, UINT32 DataRate, UINT32 CommandRate) {
  if (Type == MrcDramType::Ddr4) {
    return DataRate <= 1600 ? 5 : DataRate <= 1867 ? 6 : DataRate <= 2133 ? 7 : 8;
  }
  if (DataRate <= 1600) {
    return CommandRate + 4;
  }
  if (DataRate <= 1867) {
    return CommandRate > 2 ? 7 : 6;
  }
  return DataRate <= 2133 ? 7 : 8;
}

// Single entry for changing one timing after the base setup. The meaning of Value depends on Id:
// the receive-window ids take a relative move, the others a new value. Channels and ids out of
// range are ignored and still return Success.
MrcStatus MrcSetTimingField(UINT8 Channel, MrcHostRecord &Host, UINT8 Lane, MrcTimingField Id, INT32 Value,
                            BOOLEAN Keep, UINT8 RankMask) {
  if (Channel >= MrcChannelCount) {
    return MrcStatus::Success;
  }
  MrcChannelRegisterImage &Image = ImageOf(Host, Channel);
  switch (Id) {
    case MrcTimingField::CasAdjust:
    case MrcTimingField::CasAdjustB: {
      const Field  Place = Id == MrcTimingField::CasAdjust ? Field{2, 0} : Field{10, 8};
      // Stored as Value + 2 in three bits, wrapping and not clamped: 6, 7 and 8 are stored as 0, 1
      // and 2.
      const UINT32 Word  = Place.Set(Image.Timing4070, static_cast<UINT32>(Value + 2) & 7);
      WriteTimingWord(Host, Channel, TcCas::Offset, Word, Keep);
      return MrcStatus::Success;
    }
    case MrcTimingField::OdtWindowStart:
    case MrcTimingField::OdtWindowLength:
      SetReceiveWindowField(Host, Channel, Lane, Id, Value, Keep);
      return MrcStatus::Success;
    case MrcTimingField::RankLatency: {
      MrcChannelOutput &Out = Host.Output.Channels[Channel];
      for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
        if ((RankMask & (1U << Rank)) == 0) {
          continue;
        }
        // The I/O latency follows the round trip by the same distance: moving a rank from 50 to 53
        // takes its I/O latency from 6 to 9. The distance must be taken before the old value is
        // overwritten.
        const INT32 Move           = Value - Out.RoundTripLatency[Rank];
        Out.RoundTripLatency[Rank] = static_cast<UINT8>(Clamp(Value, 0, 127));
        Out.IoLatency[Rank]        = static_cast<UINT8>(Clamp(INT64{Out.IoLatency[Rank]} + Move, 0, 15));
      }
      // Both registers are rebuilt from the output record just changed, so Keep plays no part for
      // this id.
      ProgramOdtTiming(Host, Channel);
      ProgramOdtStretch(Host, Channel);
      return MrcStatus::Success;
    }
    default:
      break;
  }
  const TimingFieldPlace Place = PlaceOf(Id);
  if (Place.Register == 0) {
    return MrcStatus::Success; // an id that names no field changes nothing
  }
  // Negative values become 0 and large ones the field's maximum, so a neighbouring field is not
  // touched.
  const UINT32 New  = Clamp(Value, 0, static_cast<INT64>(Place.Primary.Largest()));
  UINT32       Word = Place.Primary.Set(ImageWord(Image, Place.Register), New);
  if (Place.SecondUse == 1 || (Place.SecondUse == 2 && TypeOf(Host) != MrcDramType::Ddr4)) {
    // Clamped again because the second field can be narrower: on DDR3 a WriteToReadLong of 70 is
    // stored as 70 and as 63.
    Word = Place.Second.Set(Word, Clamp(Value, 0, static_cast<INT64>(Place.Second.Largest())));
  }
  WriteTimingWord(Host, Channel, Place.Register, Word, Keep);
  return MrcStatus::Success;
}

// Builds the precharge, activate and CAS words from the selected profile and keeps them in the
// images. Fields set earlier in these words are lost unless carried over explicitly, so
// single-field adjustments must come afterwards.
VOID ProgramTcPreAct(MrcHostRecord &Host, UINT8 Channel) {
  const MrcTimingSet &T    = TimingOf(Host, Channel);
  const bool          Lp   = IsLpddr3(Host);
  const bool          Ddr4 = TypeOf(Host) == MrcDramType::Ddr4;
  UINT32              Pre  = 0;
  Pre                      = TcPreAct::Trp.Set(Pre, Clamp(T.TrcdTrp < 8 ? 8 : T.TrcdTrp, 0, 63));
  if (Lp) {
    // Only the extra time of an all-bank precharge over TrcdTrp is stored: 22 against 20 gives 2.
    // The field stops at 3.
    const INT32 Delta = static_cast<INT32>(T.Trpab) - static_cast<INT32>(T.TrcdTrp);
    Pre               = TcPreAct::TrpabDelta.Set(Pre, Clamp(Delta, 0, 3));
  }
  Pre = TcPreAct::Tras.Set(Pre, Clamp(T.Tras, 28, 64));
  Pre = TcPreAct::Trtp.Set(Pre, Clamp(T.Trtp, 6, 15));
  // Counted from the write command: CWL, the four clocks of a burst of eight, then the write
  // recovery. CWL 9 and Twr 12 give 25; results below 23 are raised to 23.
  Pre =
      TcPreAct::WriteToPrecharge.Set(Pre, Clamp(INT64{T.Cwl} + T.Twr + 4 < 23 ? 23 : INT64{T.Cwl} + T.Twr + 4, 0, 96));
  WriteTimingWord(Host, Channel, TcPreAct::Offset, Pre, TRUE);

  UINT32 Act = 0;
  Act        = TcActivate::Tfaw.Set(Act, Clamp(T.Tfaw, 16, 63));
  // DDR4 has separate limits within and across bank groups. Other types have one, which goes into
  // both fields.
  Act        = TcActivate::TrrdL.Set(Act, Clamp(Ddr4 ? T.TrrdL : T.Trrd, 4, 15));
  Act        = TcActivate::TrrdS.Set(Act, Clamp(Ddr4 ? T.TrrdS : T.Trrd, 4, 15));
  Act        = TcActivate::Bit17.Set(Act, 1);
  WriteTimingWord(Host, Channel, TcActivate::Offset, Act, TRUE);

  // Field8 is the one part carried over from the old image; the rest of the word starts from zero.
  UINT32 Cas    = TcCas::Field8.Set(0U, TcCas::Field8.Get(ImageOf(Host, Channel).Timing4070));
  Cas           = TcCas::ClMinusCwl.Set(Cas, Clamp(INT64{T.Cl} - T.Cwl, 0, 7));
  Cas           = TcCas::Cl.Set(Cas, Clamp(T.Cl, 5, 31));
  // The field holds CWL less one, or less two on LPDDR3, with a floor of 4.
  // MrcProgramTimingRegisters tests this reduced number, not the real CWL.
  const INT64 D = INT64{T.Cwl} - (Lp ? 2 : 1);
  Cas           = TcCas::Cwl.Set(Cas, Clamp(D < 4 ? 4 : D, 0, 20));
  Cas           = TcCas::Delay8p5ns.Set(Cas, Clamp(Clocks(Host, 8500000), 0, 31));
  if (Lp) {
    // The LPDDR3 read delay and its flag are used only when LowPowerHighRate is set and are 0
    // otherwise. The write delay is filled in for every LPDDR3 setup.
    const bool Late = Host.Output.LowPowerHighRate != 0;
    Cas             = TcCas::Lpddr3Read.Set(Cas, Late ? Clamp(INT64{ClocksOfPs(Host, 1749)} + 1, 0, 7) : 0);
    Cas             = TcCas::Lpddr3Write.Set(Cas, Clamp(INT64{T.Cwl} - ClocksOfPs(Host, 3499) - 1, 0, 7));
    Cas             = TcCas::LowPowerHighRate.Set(Cas, Late ? 1 : 0);
  } else if (Ddr4 && Host.Input.CpuId == MrcCpuId::DesktopB) {
    // Uses bits 10 to 8, the same place the CasAdjustB id writes, so a later CasAdjustB replaces
    // this 1.
    Cas = Field{10, 8}.Set(Cas, 1);
  }
  WriteTimingWord(Host, Channel, TcCas::Offset, Cas, TRUE);
}

// Composes the four turnaround words in the images first and writes the registers together at the
// end. Previous adjustments, such as those by ProgramTcRoundTrip, are discarded.
VOID ProgramTcTurnaround(MrcHostRecord &Host, UINT8 Channel) {
  const MrcTimingSet      &T     = TimingOf(Host, Channel);
  const bool               Lp    = IsLpddr3(Host);
  const bool               Ddr4  = TypeOf(Host) == MrcDramType::Ddr4;
  const UINT32             Rate  = Host.Output.DataRate;
  MrcChannelRegisterImage &Image = ImageOf(Host, Channel);

  // Four clocks is the length of a burst of eight. On DDR4 the spacing grows with the rate, to 5
  // at 1600, 6 at 2400 and 7 above.
  const UINT32 SameBank = Ddr4 ? (Rate < 1334 ? 4 : Rate <= 1867 ? 5 : Rate <= 2400 ? 6 : 7) : 4;
  UINT32       A        = TcTurnaroundA::Field0.Of(SameBank) | TcTurnaroundA::Bit10.Mask();
  A                     = TcTurnaroundA::Field2.Set(A, Lp ? 7 : 6);
  A                     = TcTurnaroundA::Field3.Set(A, Lp ? 8 : 7);
  Image.Timing400C      = A;

  // Read to write: the CAS latencies apart, plus the bus turnaround.
  INT64        W   = Lp ? INT64{T.Cl} + ClocksOfPs(Host, 5499) - T.Cwl + 6
                        : INT64{T.Cl} - T.Cwl + 7 + (Rate > 1067 ? 1 : 0) + (Rate > 1600 ? 1 : 0);
  // For CL 15 and CWL 11 at 2133, W is 4 + 7 + 1 + 1 = 13, so three fields take 13 and the last
  // one 14. W is signed, so a negative sum ends at 0.
  const UINT32 Rw  = Clamp(W, 0, 54) & 0x3F;
  const UINT32 Rw1 = Clamp(W + 1, 0, 54) & 0x3F;
  Image.Timing4010 = TcTurnaroundB::Byte0.Of(Rw) | TcTurnaroundB::Byte1.Of(Rw) | TcTurnaroundB::Byte2.Of(Rw) |
                     TcTurnaroundB::Byte3.Of(Rw1);

  // Write to read. The other-rank fields take CWL - CL + 7 as an unsigned number: a negative difference is large and
  // is capped at 54.
  const UINT32 WtrL      = Ddr4 ? T.TwtrL : T.Twtr;
  const UINT32 WtrS      = Ddr4 ? T.TwtrS : T.Twtr;
  const UINT32 Unsigned  = static_cast<UINT32>(INT32{T.Cwl} - INT32{T.Cl} + (Lp ? 8 : 7));
  // With CWL 11 and CL 15 the sum is 3 and is raised to 4. With CWL 9 and CL 20 it is -4, which
  // wraps and ends at 54.
  const UINT32 OtherRank = Unsigned > 54 ? 54 : (Unsigned < 4 ? 4 : Unsigned);
  // CWL 11 and a delay of 8 give 25. The long field may reach 86, the short one only 54.
  UINT32       C         = TcTurnaroundC::WriteToReadL.Of(Clamp(INT64{T.Cwl} + WtrL + 6, 0, 86));
  C |= TcTurnaroundC::WriteToReadS.Of(Clamp(INT64{T.Cwl} + WtrS + 6, 0, 54));
  C |= TcTurnaroundC::Field2.Of(OtherRank) | TcTurnaroundC::Field3.Of(OtherRank);
  Image.Timing4014 = C;

  const UINT32 WriteGap = Lp && Host.Output.LowPowerHighRate != 0 ? 9 : 7;
  Image.Timing4018      = TcTurnaroundD::Field0.Of(SameBank) | TcTurnaroundD::Bit10.Mask() |
                     TcTurnaroundD::Field2.Of(WriteGap) | TcTurnaroundD::Field3.Of(WriteGap);

  // The images already hold the new words, so plain writes are enough here.
  for (const UINT32 Register :
       {TcTurnaroundA::Offset, TcTurnaroundB::Offset, TcTurnaroundC::Offset, TcTurnaroundD::Offset}) {
    McRegWrite32(Host, Register + ChannelStride * Channel, ImageWord(Image, Register));
  }
}

VOID ProgramTcCasLatency(MrcHostRecord &Host, UINT8 Channel) {
  const MrcTimingSet &T    = TimingOf(Host, Channel);
  const bool          Lp   = IsLpddr3(Host);
  const UINT32        Rate = Host.Output.DataRate;
  const UINT32        Lp75 = Clocks(Host, 7500000);
  const UINT32        G    = Lp             ? Lp75
                             : Rate <= 1067 ? 3
                             : Rate <= 1600 ? 4
                             : Rate <= 1867 ? 5
                             : Rate <= 2400 ? 6
                             : Rate <= 2800 ? 7
                                            : 8;
  // Worked out for a command rate of 3, as the real one is applied later: MrcUpdateChannelTiming
  // replaces this field. DDR3 at 1600 starts with 7 here and ends with 5 at a command rate of 1.
  const UINT32        H    = Lp ? Lp75 : MrcGetCasWriteLatency(TypeOf(Host), Rate, 3);
  UINT32              Word = TcCommand::RateClocks.Of(Clamp(G < 4 ? 4 : G, 0, 15));
  Word |= TcCommand::WriteLatencyClocks.Of(Clamp(H, 5, 15));
  Word |= TcCommand::Clocks24ns.Of(Clamp(Clocks(Host, 24000000), 4, 63));
  // Exactly one of the two flags is set, and 2133 itself belongs to the upper class.
  Word |= Rate < 2133 ? TcCommand::BelowRate2133.Mask() : TcCommand::FromRate2133.Mask();
  Word |= TcCommand::ClPlus5.Of(Clamp(INT64{T.Cl} + 5 + (Lp ? ClocksOfPs(Host, 5499) : 0), 4, 95));
  Word |= TcCommand::CwlPlusTwr.Of(Clamp(INT64{T.Cwl} + T.Twr + 4, 0, 95));
  McRegWrite32(Host, TcCommand::For(Channel), Word);
}

// Moves a whole family of turnarounds by Increment: group 8 takes those that start with a read,
// group 9 those that start with a write. Other groups do nothing. The step is relative to the
// images, so repeated calls add up until a field reaches its limit.
VOID ProgramTcRoundTrip(MrcHostRecord &Host, UINT8 Channel, UINT8 Group, INT32 Increment) {
  using F                     = MrcTimingField;
  static constexpr F Reads[]  = {F::SameRankReadToRead,   F::OtherDimmReadToRead, F::OtherRankReadToWrite,
                                 F::OtherDimmReadToWrite, F::ReadToWriteLong,     F::ReadToWriteShort};
  static constexpr F Writes[] = {F::SameRankWriteToWrite, F::OtherDimmWriteToWrite, F::OtherRankWriteToRead,
                                 F::OtherDimmWriteToRead, F::WriteToReadLong,       F::WriteToReadShort};
  if (Group != 8 && Group != 9) {
    return;
  }
  const bool  Ddr4  = TypeOf(Host) == MrcDramType::Ddr4;
  const F    *Ids   = Group == 8 ? Reads : Writes;
  const auto &Image = ImageOf(Host, Channel);
  for (UINT32 Index = 0; Index < 6; ++Index) {
    // On other types the long id also writes the short field, so a step of its own would move that
    // field twice.
    if (Index == 5 && !Ddr4) {
      continue; // the short variant exists on DDR4 only
    }
    const TimingFieldPlace Place   = PlaceOf(Ids[Index]);
    const INT32            Current = static_cast<INT32>(Place.Primary.Get(ImageWord(Image, Place.Register)));
    MrcSetTimingField(Channel, Host, 0, Ids[Index], Current + Increment, TRUE, 0);
  }
}

// Rebuilds the register from the output record without reading the hardware, so callers change the
// record first and then call this. I/O latencies are held to 4 bits and the added latency to 7.
VOID ProgramOdtTiming(MrcHostRecord &Host, UINT8 Channel) {
  const MrcChannelOutput &Out  = Host.Output.Channels[Channel];
  UINT32                  Word = IoLatency::Bits27to25.Of(7);
  for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    Word |= IoLatency::Rank[Rank].Of(Clamp(Out.IoLatency[Rank], 0, 15));
  }
  Word |= IoLatency::Added.Of(Clamp(Out.AddedLatency, 0, 127));
  McRegWrite32(Host, IoLatency::For(Channel), Word);
}

// Works like ProgramOdtTiming, but for the round-trip latencies, which may reach 127.
VOID ProgramOdtStretch(MrcHostRecord &Host, UINT8 Channel) {
  const MrcChannelOutput &Out  = Host.Output.Channels[Channel];
  UINT32                  Word = 0;
  for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    Word |= RoundTripLatency::Rank[Rank].Of(Clamp(Out.RoundTripLatency[Rank], 0, 127));
  }
  McRegWrite32(Host, RoundTripLatency::For(Channel), Word);
}

// The base words of the present channels are written first. The CAS adjustments follow in a second
// loop because ProgramTcPreAct would wipe them.
VOID MrcProgramTimingRegisters(MrcHostRecord &Host) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsPresent(Host.Output.Channels[Channel])) {
      continue;
    }
    ProgramTcPreAct(Host, Channel);
    ProgramTcTurnaround(Host, Channel);
    ProgramTcCasLatency(Host, Channel);
    // Reads the field ProgramTcPreAct has just stored, which is CWL less one or two: on DDR3 and
    // DDR4 the test is met from CWL 8, on LPDDR3 from 9.
    const bool Long = TcCas::Cwl.Get(ImageOf(Host, Channel).Timing4070) >= 7;
    McRegWrite32(Host, WriteClockOffset::For(Channel), Long ? 0x800000AAU : 0x55U);
  }
  // Two SO-DIMMs on one channel need more time between their CAS commands, more again with mixed raw cards.
  const bool Desktop = Host.Input.CpuId == MrcCpuId::DesktopA || Host.Input.CpuId == MrcCpuId::DesktopB;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcChannelOutput &Out = Host.Output.Channels[Channel];
    if (!IsPresent(Out)) {
      continue;
    }
    const MrcDimmOutput &D0 = Out.Dimms[0], &D1 = Out.Dimms[1];
    // One module of type 3 or 8 is enough, provided the channel has two DIMMs and some rank in
    // use.
    const bool           SoDimm = Out.DimmCount == 2 && Out.RankPresent != 0 &&
                        (D0.ModuleType == 3 || D0.ModuleType == 8 || D1.ModuleType == 3 || D1.ModuleType == 8);
    if (SoDimm) {
      // Mixed means that exactly one of the two cards has the value 5. Two equal cards do not
      // count, nor do two different ones without a 5.
      const bool  Mixed = (D0.RawCard == 5 || D1.RawCard == 5) && D0.RawCard != D1.RawCard;
      const INT32 Value = Mixed ? 7 : 6;
      MrcSetTimingField(Channel, Host, 0, MrcTimingField::CasAdjust, Value, TRUE, 0);
      if (Mixed) {
        // Adds one clock to the turnarounds that start with a read, on top of the words written in
        // the first loop.
        ProgramTcRoundTrip(Host, Channel, 8, 1);
      }
    } else if (Desktop) {
      MrcSetTimingField(Channel, Host, 0, MrcTimingField::CasAdjust, 8, TRUE, 0);
    }
  }
}

// Both DIMMs share this register, so it is read and merged to leave the other DIMM's refresh bit
// alone. The double rate is set only for a DIMM that asks for it and has no auto self-refresh.
// Value is cut to 14 bits.
VOID SetRefreshControlField(MrcHostRecord &Host, UINT8 Channel, UINT8 Dimm, UINT16 Value) {
  const MrcDimmOutput &D       = Host.Output.Channels[Channel % MrcChannelCount].Dimms[Dimm % MrcDimmsPerChannel];
  const bool           Double  = D.DoubleRefresh != 0 && D.AutoSelfRefresh == 0;
  const Field          Refresh = Dimm == 0 ? RefreshControl::DoubleRefreshDimm0 : RefreshControl::DoubleRefreshDimm1;
  UINT32               Word    = McRegRead32(Host, RefreshControl::For(Channel));
  Word                         = RefreshControl::ModeRegisterValue.Set(Word, Value & 0x3FFFu);
  McRegWrite32(Host, RefreshControl::For(Channel), Refresh.Set(Word, Double ? 1 : 0));
}

VOID MrcProgramRefreshAndZq(MrcHostRecord &Host) {
  const MrcDramType Type = TypeOf(Host);
  const UINT32      Rate = Host.Output.DataRate;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (!IsPresent(Host.Output.Channels[Channel])) {
      continue;
    }
    const MrcTimingSet &T = TimingOf(Host, Channel);
    // Refresh.
    UINT32 Refresh = McRegRead32(Host, RefreshTiming::For(Channel));
    // This is 8.9 refresh intervals in units of 1024 clocks: a Trefi of 8320 gives 72. The product
    // is formed in 64 bits so that it cannot overflow.
    Refresh        = RefreshTiming::Watermark.Set(Refresh, Clamp(UINT64{T.Trefi} * 89 / 10240, 0, 127));
    Refresh        = RefreshTiming::Fixed.Set(Refresh, 0x40);
    McRegWrite32(Host, RefreshTiming::For(Channel), Refresh);
    McRegWrite32(Host, RefreshInterval::For(Channel),
                 RefreshInterval::Trefi.Of(T.Trefi) | RefreshInterval::Trfc.Of(Clamp(T.Trfc, 0, 1023)));
    // Self-refresh.
    const UINT32 TenNs = Clocks(Host, 10000000);
    // LPDDR3 derives the exit time from tRFC plus 10 ns, so 224 and 11 clocks give 235. The other
    // types use fixed counts, by rate on DDR4.
    const UINT32 Exit  = Type == MrcDramType::Ddr3     ? 512
                         : Type == MrcDramType::Lpddr3 ? TenNs + T.Trfc
                         : Rate <= 1867                ? 597
                         : Rate <= 2400                ? 768
                                                       : 1024;
    UINT32       Self  = SelfRefreshTiming::ExitDelay.Of(Clamp(Exit, 0, 4095));
    // The field holds only what exceeds 8 clocks: 11 is stored as 3, and 8 or fewer as 0.
    Self |= SelfRefreshTiming::Delay10ns.Of(TenNs < 9 ? 0 : Clamp(INT64{TenNs} - 8, 0, 15));
    Self |= SelfRefreshTiming::SelfRefreshExit.Of(Clamp(GetSelfRefreshExitDelay(Host), 0, 1023));
    Self |= SelfRefreshTiming::RateClass.Of(Clamp(Type == MrcDramType::Ddr4 ? 24 : GetRateClassLatency(Rate), 0, 31));
    McRegWrite32(Host, SelfRefreshTiming::For(Channel), Self);
    // ZQ.
    const UINT32 Zq = Type == MrcDramType::Ddr4     ? 128
                      : Type == MrcDramType::Lpddr3 ? Clocks(Host, 90000000)
                                                    : (Clocks(Host, 80000000) < 64 ? 64 : Clocks(Host, 80000000));
    // The DDR3 time is 80 ns but at least 64 clocks: exactly 64 at a period of 1.25 ns and 86 at
    // 0.9375 ns.
    McRegWrite32(Host, ZqTiming::For(Channel),
                 ZqTiming::Long.Of(Clamp(Zq, 0, 1023)) | ZqTiming::Short.Of(Type == MrcDramType::Lpddr3 ? 256 : 128));
    McRegWrite32(Host, ChannelMisc244::For(Channel), 0x4000);
  }
}

VOID MrcProgramSchedulerMisc(MrcHostRecord &Host) {
  const MrcDramType Type = TypeOf(Host);
  const auto       &In   = Host.Input;
  McRegWrite32(Host, SchedulerConfig::Offset, McRegRead32(Host, SchedulerConfig::Offset) & ~0x30U);
  McRegWrite32(Host, SchedulerTuning5018::Offset, (McRegRead32(Host, SchedulerTuning5018::Offset) & ~0x1FU) | 0x13);
  McRegWrite32(Host, SchedulerTuning5138::Offset, McRegRead32(Host, SchedulerTuning5138::Offset) | 0x2400);

  // Bit 12 (0x1000) is set by default and cleared in three cases: LPDDR3 at its high rate, DDR3
  // with Ddr3RttNomEnable, and DDR4 with Ddr4TerminationSwitch. The value 16 is added only for
  // early steppings of one low-power part.
  UINT32 F = In.CpuId == MrcCpuId::LowPowerA && In.SteppingCode < 2 ? 16 : 0;
  if (Type == MrcDramType::Lpddr3) {
    F |= 0x401000;
    if (Host.Output.LowPowerHighRate != 0) {
      F &= ~0x1000U;
    }
  } else {
    F |= 0x1000;
    if (Type == MrcDramType::Ddr3 && In.Ddr3RttNomEnable != 0) {
      F &= ~0x1000U;
    }
    if (Type == MrcDramType::Ddr4) {
      if (MemoryConfigFlags2::Ddr4PatternBit.IsSet(In.Policy.Flags2)) {
        F |= 0x400000;
      }
      if (In.Ddr4TerminationSwitch != 0) {
        F &= ~0x1000U;
      }
    }
  }
  McRegWrite32(Host, SchedulerMisc28::Offset, F);
  McRegWrite64(Host, SchedulerQueue::Offset, UINT64{0x00401010} << 32 | 0x383F2838);
  McRegWrite64(Host, SchedulerQueue2::Offset, UINT64{0x000F0B05} << 32 | 0xA0B401C2);
  McRegWrite32(Host, SchedulerMisc2C::Offset, 4);
  McRegWrite32(Host, SchedulerMisc3C::Offset, 0x600040);

  const UINT32 Rate       = Host.Output.DataRate;
  const UINT32 Base       = Type == MrcDramType::Lpddr3 ? 0x3E : Type == MrcDramType::Ddr4 ? 0x38 : 0x39;
  const UINT32 Class      = Type == MrcDramType::Ddr4 ? 4 : Type == MrcDramType::Lpddr3 ? 2 : Rate < 1867 ? 1 : 2;
  const bool   SecondPass = Target(Host.Sequencer)->Pass == 1;
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcChannelOutput &Out = Host.Output.Channels[Channel];
    if (!IsPresent(Out)) {
      continue;
    }
    // The word is composed from zero, so this must run before ProgramOdtMatrix and
    // MrcUpdateChannelTiming, which read the register back and change parts of it.
    UINT32 Word = Base | 0x4800000 | Class << 12;
    for (UINT32 Dimm = 0; Dimm < MrcDimmsPerChannel; ++Dimm) {
      // Tests the first rank of each DIMM, bit 0 or bit 2. A mirrored DIMM 1 with 8-bit devices
      // adds bits 9 and 11, that is 0xA00.
      if ((Out.RankPresent & (1U << (2 * Dimm))) == 0) {
        continue;
      }
      if (Out.Dimms[Dimm].Rank1Mirrored != 0) {
        Word |= 1U << (8 + Dimm);
      }
      if (Out.Dimms[Dimm].DeviceWidth == 8) {
        Word |= 1U << (10 + Dimm);
      }
    }
    // Bit28 is set only while the first of two passes runs; the second pass writes the word
    // without it.
    if (In.Policy.PassSelection == 3 && !SecondPass) {
      Word |= SchedulerControl::Bit28.Mask();
    }
    McRegWrite32(Host, SchedulerControl::For(Channel), Word);
    if (Type == MrcDramType::Ddr4) {
      // One present DIMM with another bank count switches the whole channel to the map that
      // repeats banks 0 to 7 in its upper half. Four groups of four banks keep the full map.
      bool Sixteen = true;
      for (const auto &Dimm : Out.Dimms) {
        if (Dimm.State == MrcRecordState::Present && UINT32{Dimm.BanksPerGroup} * Dimm.BankGroups != 16) {
          Sixteen = false;
        }
      }
      McRegWrite64(Host, BankGroupMap::Offset + 8 * Channel,
                   UINT64{Sixteen ? 0xFEDCBA98U : 0x76543210U} << 32 | 0x76543210U);
    }
  }
}

// Sums the present DIMMs again instead of using the stored channel sizes, so DIMMs dropped by the
// capability check do not count.
VOID MrcProgramChannelOrder(MrcHostRecord &Host) {
  UINT32 Sizes[MrcChannelCount] = {};
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcChannelOutput &Out = Host.Output.Channels[Channel];
    for (const auto &Dimm : Out.Dimms) {
      if (Dimm.State == MrcRecordState::Present) {
        Sizes[Channel] += Dimm.SizeMb;
      }
    }
  }
  const UINT8 Smaller                          = Sizes[0] < Sizes[1] ? 0 : 1; // channel 0 only when strictly smaller
  Host.Output.Channels[Smaller].SmallerChannel = 1;
  Host.Output.Channels[1 - Smaller].SmallerChannel = 0;

  const UINT32 Flags = Host.Input.Policy.Flags;
  UINT32       Order = ChannelMap::DramType.Of(static_cast<UINT32>(TypeOf(Host)));
  if (Sizes[1] > Sizes[0]) {
    Order |= ChannelMap::LargerChannel.Mask();
  }
  const UINT32 SmallerSize = Sizes[0] < Sizes[1] ? Sizes[0] : Sizes[1];
  // Megabytes become whole gigabytes: 8192 gives 8.
  Order |= ChannelMap::SmallerSizeGb.Of(SmallerSize >> 10);
  UINT32 Extension = 0;
  if (MemoryConfigFlags::ChannelHash.IsSet(Flags)) {
    // Both policy values are cut to their field widths before packing. A low bit of 3 and a mask
    // of 0x30 give 19 << 24 | 0xC00 = 0x13000C00.
    const UINT32 Low  = Host.Input.Policy.ChannelHashLowBit > 7 ? 7 : Host.Input.Policy.ChannelHashLowBit;
    const UINT32 Mask = Host.Input.Policy.ChannelHashMask > 0x3FFF ? 0x3FFF : Host.Input.Policy.ChannelHashMask;
    Extension         = (Low + 16) << 24 | Mask << 6;
  }
  if (MemoryConfigFlags::SplitMode.IsSet(Flags)) {
    // Split mode needs channels of equal size. If they differ, the flag is removed from the policy
    // copy, so code that reads it later sees the mode as off.
    if (Sizes[0] == Sizes[1]) {
      Extension |= ChannelHash::Enable.Mask();
      // For 8192 MB the highest set bit is number 14, so the boundary code is 11 & 7 = 3.
      Order |= ChannelMap::StackedBoundary.Of((MrcHighestSetBit(Sizes[0]) - 3) & 7) | ChannelMap::Stacked.Mask();
    } else {
      Host.Input.Policy.Flags = static_cast<UINT32>(Flags & ~MemoryConfigFlags::SplitMode.Mask());
    }
  }
  McRegWrite32(Host, ChannelMap::Offset, Order);
  McRegWrite32(Host, ChannelHash::Offset, Extension);
}

VOID MrcProgramDimmDecoder(MrcHostRecord &Host, UINT8 Channel) {
  const MrcChannelOutput &Out   = Host.Output.Channels[Channel];
  // DIMMs of equal size leave DIMM 0 as the large one.
  const UINT8             Large = Out.Dimms[1].SizeMb > Out.Dimms[0].SizeMb ? 1 : 0;
  // Packs one DIMM into 16 bits, with the size in gigabytes at the bottom and the device width and
  // rank flag above. A two-rank DIMM of 8192 MB with 8-bit devices gives 0x408, and an empty slot
  // gives 0.
  auto                    Code  = [&](const MrcDimmOutput &Dimm) -> UINT32 {
    if (Dimm.State != MrcRecordState::Present) {
      return 0;
    }
    UINT32 Value = (Dimm.Ranks != 1 ? 1U << 10 : 0) | Clamp(Dimm.SizeMb >> 10, 0, 63);
    Value |= Dimm.DeviceWidth == 16 ? 0x100 : Dimm.DeviceWidth == 32 ? 0x200 : 0;
    if (Dimm.DramType == MrcDramType::Ddr3 && Dimm.DensityCode == 5) {
      Value |= 0x800;
    }
    return Value;
  };
  // The larger DIMM goes into the low half and the other into the high half. Bit 0 of the map
  // register written below tells which slot that is, so the two registers must agree.
  McRegWrite32(Host, DimmSizes::For(Channel), Code(Out.Dimms[Large]) | Code(Out.Dimms[1 - Large]) << 16);
  const UINT32 Flags   = Host.Input.Policy.Flags;
  UINT32       Control = Large | (MemoryConfigFlags::DecoderBit8.IsSet(Flags) ? 1U << 4 : 0) |
                   (MemoryConfigFlags::DecoderBit9.IsSet(Flags) ? 1U << 8 : 0);
  if (Host.Output.EccEnabled != 0) {
    // The 96 reads only pass time before the ECC bit is written to the map register.
    for (UINT32 Stall = 0; Stall < 96; ++Stall) {
      McRegRead32(Host, StallRegister::Offset);
    }
    Control |= 0x1000;
  }
  McRegWrite32(Host, DimmMap::For(Channel), Control);
  if (TypeOf(Host) != MrcDramType::Ddr3) {
    // Here the order is by slot, not by size. The factors 5 and 80 put each 2-bit width code into
    // two neighbouring fields, so 16-bit devices in both slots give 0x55.
    const UINT32 Width0 = (Code(Out.Dimms[0]) >> 8) & 3, Width1 = (Code(Out.Dimms[1]) >> 8) & 3;
    McRegWrite32(Host, ChannelMisc210::For(Channel),
                 (IsLpddr3(Host) ? 0x200D00U : 0x1200D00U) | (Width0 * 5 + Width1 * 80));
  }
}

VOID ProgramOdtMatrix(MrcHostRecord &Host) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcChannelOutput &Out = Host.Output.Channels[Channel];
    if (!IsPresent(Out)) {
      continue;
    }
    UINT32 Matrix = 0;
    if (DimmsOf(Out) == 2) {
      Matrix = 0x11441144;
    } else {
      // A lone DIMM needs matrix entries only if it has two ranks. With a single rank the matrix
      // stays 0.
      if (Out.Dimms[0].State == MrcRecordState::Present && Out.Dimms[0].Ranks == 2) {
        Matrix |= 1U << 21 | 1U << 16;
      }
      if (Out.Dimms[1].State == MrcRecordState::Present && Out.Dimms[1].Ranks == 2) {
        Matrix |= 1U << 31 | 1U << 26;
      }
    }
    McRegWrite32(Host, OdtMatrix::For(Channel), Matrix);
    // Merges one bit into the scheduler word, which MrcProgramSchedulerMisc must have written
    // already because it writes the whole register.
    McRegWrite32(Host, SchedulerControl::For(Channel), McRegRead32(Host, SchedulerControl::For(Channel)) | 0x8000000U);
  }
}

// Applies the command rate to the scheduler and command registers and moves the round-trip
// latencies to match. Each call shifts the latencies again, so it must run once per change and not
// be repeated.
VOID MrcUpdateChannelTiming(MrcHostRecord &Host, UINT8 Channel, INT32 Increment) {
  MrcChannelOutput   &Out   = Host.Output.Channels[Channel];
  const MrcTimingSet &T     = TimingOf(Host, Channel);
  UINT32              Sched = McRegRead32(Host, SchedulerControl::For(Channel));
  const UINT8         Cmd1N = Host.Input.Policy.CommandStretch1N;
  // The field holds the command rate less one, so 2 is stored as 1. The code 3 means one-clock
  // commands with a stretch, whose length goes into its own field.
  if (T.CommandRate == 1 && Cmd1N != 0) {
    Sched = SchedulerControl::CommandRate.Set(SchedulerControl::CommandStretch.Set(Sched, Cmd1N), 3);
  } else if (T.CommandRate == 1) {
    Sched = SchedulerControl::CommandRate.Set(Sched, 0);
  } else {
    Sched = SchedulerControl::CommandRate.Set(Sched, T.CommandRate == 0 ? 0 : T.CommandRate - 1U);
  }
  McRegWrite32(Host, SchedulerControl::For(Channel), Sched);
  const UINT32 H =
      IsLpddr3(Host) ? Clocks(Host, 7500000) : MrcGetCasWriteLatency(TypeOf(Host), Host.Output.DataRate, T.CommandRate);
  // Only the write latency is replaced; the other fields written by ProgramTcCasLatency stay.
  McRegWrite32(Host, TcCommand::For(Channel),
               TcCommand::WriteLatencyClocks.Set(McRegRead32(Host, TcCommand::For(Channel)), Clamp(H, 5, 15)));
  for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
    if ((Out.RankPresent & (1U << Rank)) != 0) {
      // An Increment of 4 leaves the latency as it is; 60 with an Increment of 2 becomes 58.
      Out.RoundTripLatency[Rank] = static_cast<UINT8>(Out.RoundTripLatency[Rank] + Increment - 4);
    }
  }
  // Sends the changed latencies to the hardware. The I/O latencies are not moved here, so their
  // register needs no write.
  ProgramOdtStretch(Host, Channel);
}

// The power model: how much a DDR interface setting costs, from the CPU side's impedances and slew and the DRAM's
// terminations and driver, through two characterised tables of quadratic models; the system estimate; and the
// power meter that reports what the optimisation saved.
#include "../Include/DramCommands.h"
#include "../Include/McAccess.h"
#include "../Include/TaskSteps.h"
#include "Compensation.h"
#include "OptSupport.h"
#include "Optimizer.h"

namespace {

// --- Tables -----------------------------------------------------------------------------------------------------
//
// Records are characterised per DRAM type, data rate and (termination table) DRAM termination. Each input lowers
// the power linearly as its impedance rises; the constants scale with the data rate and fall with the termination.

constexpr UINT8 Ddr4 = 0, Ddr3 = 1, Lpddr3 = 2;

/// Inputs of the termination model: CPU driver, CPU receiver impedance, the rank's effective termination, DRAM
/// driver, then (DDR4) CPU receiver termination and the DRAM's effective termination.
constexpr INT32 TerminationCentres[6] = {55, 200, 120, 40, 300, 240};
// These are the upper limits EstimateSettingPower lets its inputs reach: 65 for the CPU driver,
// 500 for the effective terminations, 700 for the receiver termination. MakeRecord divides by them
// to get a slope, so a changed clamp needs its top changed too.
constexpr INT32 TerminationTops[6]    = {65, 500, 500, 48, 700, 500};
/// Inputs of the DRAM-driver model: CPU receiver termination, DRAM effective termination, CPU driver and CPU receiver
/// impedance.
constexpr INT32 DriverCentres[6] = {300, 240, 50, 200, 0, 0};
// The second top is 1000, not 500, because EstimateSettingPower passes a fixed 1000 for DRAM types
// other than DDR4. The driver model is evaluated with four inputs, so the last two entries are
// placeholders, and their 1 keeps the division in MakeRecord defined.
constexpr INT32 DriverTops[6]    = {700, 1000, 65, 500, 1, 1};

// Constants and slopes are held in units of 1/100000 of the final figure, since EvalPowerModel
// divides by that at the end: this one starts an estimate at 1330.
constexpr INT64 TerminationConstant1333 = 133044732; // DDR4, 1333 MT/s, 120 ohms
constexpr INT64 DriverConstant1333      = 105395535; // 34 ohms, 1333 MT/s

// Value-initialising the record leaves Square and Cross at 0, so the tables built here are purely
// linear and the centres do not affect the result until one of those coefficients is filled in.
constexpr PowerModelRecord MakeRecord(UINT32 Key, INT64 Constant, const INT32 (&Centres)[6], const INT32 (&Tops)[6]) {
  PowerModelRecord Record{};
  Record.Key      = static_cast<INT32>(Key);
  Record.Constant = static_cast<INT32>(Constant);
  // For 133044732 and a top of 65 the first slope is -(133044732 / 650) = -204684. With every
  // input at its top, six inputs take 35 % off the constant and four take 25 %.
  for (UINT32 I = 0; I < 6; ++I) {
    Record.Inputs[I].Centre = Centres[I];
    // The first input carries most of the slope: at its top it takes a tenth of the constant, each other a twentieth.
    Record.Inputs[I].Linear = -static_cast<INT32>(Constant / ((I == 0 ? 10 : 20) * static_cast<INT64>(Tops[I])));
  }
  return Record;
}

// Bits 31:18 hold the ohms, 17:16 the DRAM type and 15:0 the data rate, the layout
// LookupPowerTable takes apart again. The ohms have 14 bits, so an "off" value of 0xFFFF must be
// replaced before it gets here.
constexpr UINT32 TerminationKey(UINT32 Ohms, UINT8 Type, UINT32 Rate) {
  return ((Ohms << 2) | Type) << 16 | Rate;
}
// Same layout with the type field left at 0, so the type comparisons in LookupPowerTable hold for
// every driver record.
constexpr UINT32 DriverKey(UINT32 Ohms, UINT32 Rate) {
  return Ohms << 18 | Rate;
}

// 120 ohms is the neutral point: (360 - 60) / 300 = 1. At 0 ohms the factor is 1.2, giving
// 159653678 for DDR4 at 1333, and at 240 ohms it is 0.8. The products need 64 bits; the results
// still fit the record's INT32.
constexpr PowerModelRecord Termination(UINT8 Type, UINT32 Rate, UINT32 Ohms) {
  const INT64 TypeScale = Type == Ddr3 ? 125 : (Type == Lpddr3 ? 70 : 100);
  const INT64 Constant =
      TerminationConstant1333 * TypeScale / 100 * Rate / 1333 * (360 - static_cast<INT64>(Ohms) / 2) / 300;
  return MakeRecord(TerminationKey(Ohms, Type, Rate), Constant, TerminationCentres, TerminationTops);
}
// A 48 ohm driver gets 80 % of the 34 ohm constant, 84316428 at 1333 MT/s.
constexpr PowerModelRecord Driver(UINT32 Ohms, UINT32 Rate) {
  const INT64 Constant = DriverConstant1333 * Rate / 1333 * (Ohms == 34 ? 100 : 80) / 100;
  return MakeRecord(DriverKey(Ohms, Rate), Constant, DriverCentres, DriverTops);
}

// The order matters, because LookupPowerTable takes the last record that does not exceed the key.
// Types ascend, rates ascend within a type and ohms within a rate, and each type starts with a 0
// ohm record at its slowest rate. That keeps a fallback within the key's own type; a new record
// must go in at its sorted place.
constexpr PowerModelRecord TerminationRecords[] = {
    Termination(Ddr4, 1333, 0),     Termination(Ddr4, 1333, 120),   Termination(Ddr4, 1333, 240),
    Termination(Ddr4, 1600, 0),     Termination(Ddr4, 1600, 120),   Termination(Ddr4, 1600, 240),
    Termination(Ddr4, 1867, 0),     Termination(Ddr4, 1867, 120),   Termination(Ddr4, 1867, 240),
    Termination(Ddr3, 1067, 0),     Termination(Ddr3, 1333, 0),     Termination(Ddr3, 1600, 0),
    Termination(Ddr3, 1600, 120),   Termination(Ddr3, 1600, 240),   Termination(Ddr3, 1867, 0),
    Termination(Ddr3, 1867, 120),   Termination(Ddr3, 1867, 240),   Termination(Lpddr3, 1067, 0),
    Termination(Lpddr3, 1333, 0),   Termination(Lpddr3, 1600, 0),   Termination(Lpddr3, 1867, 0),
    Termination(Lpddr3, 1867, 120), Termination(Lpddr3, 1867, 240),
};
static_assert(sizeof(TerminationRecords) / sizeof(TerminationRecords[0]) == 23);
// 120 << 2 is 0x1E0 and 1333 is 0x535, which together make the key. Every scale factor is 1 for
// this record, so the constant must come through the integer divisions unchanged.
static_assert(TerminationRecords[1].Key == 0x1E00535 && TerminationRecords[1].Constant == 133044732);
static_assert(TerminationRecords[1].Inputs[0].Centre == 55);

// Sorted by ohms first and rate second, so the backward search settles on the highest driver
// impedance not above the key, then on the fastest rate not above it: 40 ohms at 1600 finds the 34
// ohm, 1600 record.
constexpr PowerModelRecord DriverRecords[] = {
    Driver(34, 1333), Driver(34, 1600), Driver(34, 1867), Driver(48, 1333), Driver(48, 1600), Driver(48, 1867),
};
static_assert(DriverRecords[0].Key == 0x880535 && DriverRecords[0].Constant == 105395535);
static_assert(DriverRecords[0].Inputs[0].Centre == 300);

constexpr UINT32 RecordCount(const PowerModelRecord *, UINT32 Bytes) {
  return Bytes / sizeof(PowerModelRecord);
}

// --- Estimate ---------------------------------------------------------------------------------------------------

/// The supply classes of the I/O term: (f1, f2) by the I/O supply and DRAM type.
struct SupplyClass {
  // F1 weighs the DRAM voltage and F2 the I/O supply, both in hundredths per millivolt.
  UINT16 F1, F2;
};
constexpr SupplyClass SupplyLow = {1288, 900}, SupplyHigh = {1525, 1105}, SupplyHighDdr3 = {1800, 1180};

// Used only as a ratio of two indices, so the 125 cancels: index 4 against reference 8 scales by
// 625 / 1125, or 5/9.
constexpr UINT32 SlewScale(UINT32 Index) {
  return 125 * (Index + 1);
}

constexpr Qz::Field CompSlewCells{3, 0}, CompSlewFast{4};
constexpr Qz::Field Lane6CReceiveSlew{13, 10};
constexpr UINT32    PowerSavings = 0x59B8;

// The first matching entry wins. Value is left alone when nothing matches, so callers may read it
// only after a true result.
bool FindOverride(const PowerOverride *Overrides, UINT8 Count, OptParam Param, INT32 *Value) {
  for (UINT8 I = 0; I < Count; ++I) {
    if (Overrides[I].Param == Param) {
      *Value = Overrides[I].Value;
      return true;
    }
  }
  return false;
}

UINT16 Saturate16(INT64 Value) {
  return static_cast<UINT16>(Value < 0 ? 0 : (Value > 0xFFFF ? 0xFFFF : Value));
}

} // namespace

const PowerModelRecord *PowerTerminationTable(UINT32 *Count) {
  *Count = RecordCount(TerminationRecords, sizeof(TerminationRecords));
  return TerminationRecords;
}
const PowerModelRecord *PowerDriverTable(UINT32 *Count) {
  *Count = RecordCount(DriverRecords, sizeof(DriverRecords));
  return DriverRecords;
}

// The linear term works on the raw input, while the square and cross terms work on its distance
// from the centre. Inputs past InputCount contribute nothing, not even their linear part. For the
// DDR4 1333, 120 ohm record and a single input of 55: 133044732 - 55 x 204684 = 121787112, which
// gives 1217.
INT32 EvalPowerModel(const PowerModelRecord &Record, const INT32 *Inputs, UINT8 InputCount) {
  INT64 Sum = Record.Constant;
  for (UINT8 I = 0; I < InputCount && I < 6; ++I) {
    const INT64 Value = Inputs[I];
    const INT64 D     = Value - Record.Inputs[I].Centre;
    Sum += Value * Record.Inputs[I].Linear + D * D * Record.Inputs[I].Square;
    // Each pair is counted once, under the input with the higher index, so Cross[J] is read only
    // for J below I.
    for (UINT8 J = 0; J < I; ++J) {
      Sum += (Inputs[J] - static_cast<INT64>(Record.Inputs[J].Centre)) * Record.Inputs[I].Cross[J] * D;
    }
  }
  const INT64 Value = Sum / 100000;
  return Value < 0 ? 0 : static_cast<INT32>(Value > 0x7FFFFFFF ? 0x7FFFFFFF : Value);
}

// The stages run from the most exact to the loosest, and each is skipped once Found is set. A
// cache must stay with one table: a driver key and a DDR4 termination key of equal ohms and rate
// are the same number, so a shared cache would return a record of the wrong model.
const PowerModelRecord *LookupPowerTable(UINT32 Key, PowerLookupCache &Cache, const PowerModelRecord *Table,
                                         UINT32 Count) {
  // A fresh cache has key 0, which is also the key of DDR4 at 0 ohms and rate 0; the null test
  // keeps it from matching before anything was looked up.
  if (Cache.Record != nullptr && Cache.Key == Key) {
    return Cache.Record;
  }
  const auto Ohms = [](UINT32 K) { return K >> 18; };
  const auto Type = [](UINT32 K) { return K >> 16 & 3; };
  const auto Rate = [](UINT32 K) { return K & 0xFFFF; };

  const PowerModelRecord *Found = nullptr;
  for (UINT32 I = 0; I < Count && Found == nullptr; ++I) {
    if (static_cast<UINT32>(Table[I].Key) == Key) {
      Found = &Table[I];
    }
  }
  // The last record not above the key in any of its fields.
  for (UINT32 J = Count; J-- > 0 && Found == nullptr;) {
    // The fields are compared one by one because comparing whole keys would let a high impedance
    // outweigh the rate. DDR4 at 60 ohms and 2133 MT/s, for example, ends at the 0 ohm, 1867
    // record.
    const UINT32 R = static_cast<UINT32>(Table[J].Key);
    if (Ohms(R) <= Ohms(Key) && Type(R) <= Type(Key) && Rate(R) <= Rate(Key)) {
      Found = &Table[J];
    }
  }
  // DDR3 at 800 MT/s, for instance, gets the DDR3 record for 1067.
  for (UINT32 I = 0; I < Count && Found == nullptr; ++I) {
    // A key below every record of its type (a slower rate than the table knows) takes the type's first record.
    if (Type(static_cast<UINT32>(Table[I].Key)) == Type(Key)) {
      Found = &Table[I];
    }
  }
  // A type the table does not hold takes the first record. Only an empty table yields null, which
  // the estimate counts as a figure of 0.
  Found        = Found == nullptr && Count != 0 ? &Table[0] : Found;
  Cache.Key    = Key;
  Cache.Record = Found;
  return Found;
}

// The result is the comp target scaled by Code / (Code + Offset): a higher effective code means a
// lower impedance. A 50 ohm target with code 40 and lane offset 10 gives 50 x 40 / 50 = 40 ohms.
// Kind 0 pairs the first drive code with the DriveUp offset, kind 3 the second with DriveDown, and
// kind 4 the termination code with ReadTerminationUp.
UINT32 UpdateCompForOdt(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Byte, UINT8 CompKind,
                        const INT16 *OffsetOverride, const UINT32 *CodeOverride) {
  (void)Rank;
  const MrcSequencerState &Sequencer   = *Target(Host.Sequencer);
  const bool               Termination = CompKind == 4;
  // The comp target v of the kind, inverted from the reference formula: T = R (c - 2v) / (c + 2v).
  const UINT8 ReferenceKind = Termination ? 0 : 1;
  // A field value of 0 makes the target equal the reference resistor. Read as signed, the four-bit
  // field keeps the divisor within 48..78 and the five-bit field within 64..126, so it cannot
  // reach zero.
  const INT32 Scale         = Termination ? 96 : 64;
  const INT32 Value         = Termination ? OptSignedField(Qz::Field{19, 15}, Sequencer.CompTargetA)
                                          : OptSignedField(Qz::Field{14, 11}, Sequencer.CompTargetA);
  const INT64 Resistor      = CompReferenceOhms(Host, ReferenceKind);
  const INT64 Target        = Resistor * (Scale - 2 * Value) / (Scale + 2 * Value);

  const UINT32   Code = CodeOverride != nullptr
                            ? *CodeOverride
                            : (Termination ? ReadCompCodes(Host, CompCodeKind::Termination, CompCodeMode::First)
                                           : ReadCompCodes(Host, CompCodeKind::Drive,
                                                         CompKind == 3 ? CompCodeMode::Second : CompCodeMode::First));
  const OptParam LaneParam =
      Termination ? OptParam::ReadTerminationUp : (CompKind == 3 ? OptParam::DriveDown : OptParam::DriveUp);
  const INT32 Offset =
      OffsetOverride != nullptr ? *OffsetOverride : MrcGetOptParamLaneValue(Host, Channel, Byte, LaneParam);
  const INT64 Effective = static_cast<INT64>(Code) + Offset;
  // A zero code, or an offset that cancels the code, leaves no usable ratio and would divide by
  // zero or turn the impedance negative; the unscaled target is returned instead.
  if (Effective <= 0 || Code == 0) {
    return static_cast<UINT32>(Target < 0 ? 0 : Target);
  }
  const INT64 Ohms = Target * static_cast<INT64>(Code) / Effective;
  return static_cast<UINT32>(Ohms < 0 ? 0 : Ohms);
}

// Each model input comes from a matching override if there is one, else from the current state, so
// a candidate value can be weighed before it is kept. A parameter not looked up here, such as
// WriteEqualisation, leaves the estimate as it was. The figures are delivered in Record; the
// return value is always 0.
UINT32 EstimateSettingPower(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank, UINT8 Byte, const PowerOverride *Overrides,
                            UINT8 OverrideCount, MrcPowerRecord &Record) {
  const MrcSequencerState &Sequencer = *Target(Host.Sequencer);
  const MrcDramType        Type      = Host.Output.DramType;
  INT32                    Override  = 0;

  // CPU side: driver impedance, slew, receiver termination.
  INT16        DriveOffset   = 0;
  const INT16 *DriveOverride = nullptr;
  if (FindOverride(Overrides, OverrideCount, OptParam::Drive, &Override) ||
      FindOverride(Overrides, OverrideCount, OptParam::DriveUp, &Override)) {
    DriveOffset   = static_cast<INT16>(Override);
    DriveOverride = &DriveOffset;
  }
  // The clamp keeps the input at or below the top its slope was derived from, so one extreme
  // offset cannot pull the estimate down without limit.
  const INT32 CpuDriver =
      OptClamp(static_cast<INT32>(UpdateCompForOdt(Host, Channel, Rank, Byte, 0, DriveOverride, nullptr)), 35, 65);

  const UINT32 Cells = CompSlewCells.Get(Sequencer.CompTargetB) + 1;
  const UINT32 Width = CompSlewFast.IsSet(Sequencer.CompTargetB) ? Cells : 2 * Cells;
  INT64        Slew  = OptDivide(Host.Output.UnitIntervalPs, Width);
  INT32        Steps = MrcGetOptParamLaneValue(Host, Channel, Byte, OptParam::Slew);
  if (FindOverride(Overrides, OverrideCount, OptParam::Slew, &Override)) {
    Steps = Override;
  }
  Steps = Steps < -16 ? 0 : Steps; // slew off: no steps
  for (INT32 I = 0; I < (Steps < 0 ? -Steps : Steps); ++I) {
    Slew = Slew * (Steps > 0 ? 105 : 95) / 100;
  }
  Slew = OptClamp(static_cast<INT32>(Slew), 10, 100);

  const INT32 ReceiverTermination =
      OptClamp(2 * static_cast<INT32>(UpdateCompForOdt(Host, Channel, Rank, Byte, 3, nullptr, nullptr)), 100, 700);
  // For the other types this fixed value equals the driver model's top for the input, and their
  // termination model stops before it.
  const INT32 DramTermination =
      Type == MrcDramType::Ddr4 ? OptClamp(GetEffectiveRankTermination(Host, Channel, Rank, false), 100, 500) : 1000;

  // DRAM side: the termination it sees on writes, the CPU's read termination, the rank's own, its driver.
  UINT16 Rtt = 0xFFFF;
  // An explicit RttWr override comes before the pair, and the pair before the rank's current
  // setting. Only when the write termination turns out to be off does RTT_NOM decide the table
  // key.
  if (FindOverride(Overrides, OverrideCount, OptParam::RttWr, &Override)) {
    Rtt = GetRankTermination(Host, Channel, Rank, OptParam::RttWr, true, static_cast<UINT8>(Override));
  } else if (FindOverride(Overrides, OverrideCount, OptParam::DimmTerminationPair, &Override)) {
    // The write index is the high nibble: a pair value of 0x23 selects index 2.
    Rtt = GetRankTermination(Host, Channel, Rank, OptParam::RttWr, true, static_cast<UINT8>(Override >> 4 & 0xF));
  } else {
    Rtt = GetRankTermination(Host, Channel, Rank, OptParam::RttWr, false, 0);
  }
  if (Rtt == 0xFFFF) {
    Rtt = FindOverride(Overrides, OverrideCount, OptParam::RttNom, &Override)
              ? GetRankTermination(Host, Channel, Rank, OptParam::RttNom, true, static_cast<UINT8>(Override))
              : GetRankTermination(Host, Channel, Rank, OptParam::RttNom, false, 0);
  }
  // Off therefore selects the 0 ohm records, which carry the largest constants of their rate.
  const UINT32 RttOhms = Rtt == 0xFFFF ? 0 : Rtt; // off counts as 0 ohms in the key

  INT16        TerminationOffset   = 0;
  const INT16 *TerminationOverride = nullptr;
  if (FindOverride(Overrides, OverrideCount, OptParam::ReadTermination, &Override) ||
      FindOverride(Overrides, OverrideCount, OptParam::ReadTerminationUp, &Override)) {
    TerminationOffset   = static_cast<INT16>(Override);
    TerminationOverride = &TerminationOffset;
  }
  const INT32 CpuOdt = OptClamp(
      static_cast<INT32>(UpdateCompForOdt(Host, Channel, Rank, Byte, 4, TerminationOverride, nullptr)), 60, 500);
  const INT32 RankTermination = OptClamp(GetEffectiveRankTermination(Host, Channel, Rank, true), 60, 500);
  const INT32 DramDriver =
      FindOverride(Overrides, OverrideCount, OptParam::DramDriver, &Override)
          ? GetRankTermination(Host, Channel, Rank, OptParam::DramDriver, true, static_cast<UINT8>(Override))
          : GetRankTermination(Host, Channel, Rank, OptParam::DramDriver, false, 0);
  // High impedance is replaced by 48 ohms, both because 0xFFFF would overflow the key's ohms field
  // and because 48 is the top of this model input.
  const INT32 DriverOhms = DramDriver == 0xFFFF ? 48 : DramDriver;

  // First figure: the CPU's I/O supply term, scaled by the receive slew, plus the DRAM-driver model.
  const UINT32      Supply    = Host.Input.DdrIoSupplyMv;
  const SupplyClass Class     = Supply < 900 ? SupplyLow : (Type == MrcDramType::Ddr3 ? SupplyHighDdr3 : SupplyHigh);
  const UINT32      Profile   = static_cast<UINT32>(Host.Input.Policy.Profile);
  // A profile outside the table contributes no DRAM voltage, which leaves only the I/O supply part
  // of the term.
  const INT64       DramMv    = Profile < MrcProfileCount ? Host.Output.VddMv[Profile] : 0;
  INT32             SlewIndex = static_cast<INT32>(
      Lane6CReceiveSlew.Get(Sequencer.Channels[Channel % MrcChannelCount].Lane6C[Byte % MrcLaneCount]));
  if (FindOverride(Overrides, OverrideCount, OptParam::ReceiveSlew, &Override)) {
    SlewIndex = OptClamp(Override, 0, 15);
  }
  const UINT32 SlewReference = Type == MrcDramType::Ddr3 && Supply >= 900 ? 7 : 8;
  // With 1200 mV DRAM, an 850 mV supply and slew index 8: 15456 + 7650 = 23106, scaled by 1, then
  // / 1000 x 10 = 230. Dividing first makes the term move in steps of ten, so small slew changes
  // may not show.
  const INT64  IoTerm        = (Class.F1 * DramMv / 100 + Class.F2 * static_cast<INT64>(Supply) / 100) *
                       SlewScale(static_cast<UINT32>(SlewIndex)) / SlewScale(SlewReference) / 1000 * 10;

  UINT32                  DriverCount = 0, TerminationCount = 0;
  const PowerModelRecord *DriverTable      = PowerDriverTable(&DriverCount);
  const PowerModelRecord *TerminationTable = PowerTerminationTable(&TerminationCount);
  PowerLookupCache        DriverCache;
  const PowerModelRecord *DriverModel = LookupPowerTable(
      DriverKey(static_cast<UINT32>(DriverOhms), Host.Output.DataRate), DriverCache, DriverTable, DriverCount);
  const INT32 DriverInputs[4] = {ReceiverTermination, DramTermination, CpuDriver, CpuOdt};
  const INT64 First           = IoTerm + (DriverModel != nullptr ? EvalPowerModel(*DriverModel, DriverInputs, 4) : 0);

  // Second figure: the termination model.
  PowerLookupCache        TerminationCache;
  const PowerModelRecord *TerminationModel =
      LookupPowerTable(TerminationKey(RttOhms, static_cast<UINT8>(Type), Host.Output.DataRate), TerminationCache,
                       TerminationTable, TerminationCount);
  const INT32 TerminationInputs[6] = {CpuDriver,           CpuOdt,         RankTermination, DriverOhms,
                                      ReceiverTermination, DramTermination};
  // Only DDR4 uses the last two inputs. For the other types their slopes are not subtracted
  // either.
  const INT64 Second               = TerminationModel != nullptr
                                         ? EvalPowerModel(*TerminationModel, TerminationInputs, Type == MrcDramType::Ddr4 ? 6 : 4)
                                         : 0;
  (void)Slew;

  Record.Io          = Saturate16(First);
  Record.Termination = Saturate16(Second);
  // The weighting uses the 64-bit figures, before either is cut to 16 bits: 900 termination and
  // 1100 I/O give (36000 + 66000) / 100 = 1020.
  Record.Combined    = Saturate16((Second * 40 + First * 60) / 100);
  return 0;
}

// The averages run over present lanes only, and entries of absent ranks keep what the caller put
// there. The third word is always written as 0; the combined figure stays in the per-lane records.
VOID CalcSystemPower(MrcHostRecord &Host, MrcPowerRecords &Records) {
  UINT64 First = 0, Second = 0, Count = 0;
  for (auto [Channel, Rank, Lane] : PresentRankLanes(Host)) {
    MrcPowerRecord &Record = Records.Entry[Channel][Rank][Lane];
    EstimateSettingPower(Host, Channel, Rank, Lane, nullptr, 0, Record);
    First += Record.Io;
    Second += Record.Termination;
    ++Count;
  }
  const UINT16 Figures[3] = {static_cast<UINT16>(Count == 0 ? 0 : First / Count),
                             static_cast<UINT16>(Count == 0 ? 0 : Second / Count), 0};
  for (UINT32 I = 0; I < 3; ++I) {
    // The flag alone decides where the figures go, so a baseline exists only if this ran before
    // ReportPowerSavings armed the meter.
    if (Host.Output.PowerMeterArmed != 0) {
      Host.Output.CurrentPower[I] = Figures[I];
    } else {
      Host.Output.BaselinePower[I] = Figures[I];
    }
  }
}

// Meant to be called at least twice. The first call stores the baseline and arms the meter without
// writing the register; each later call measures again and reports against that same baseline.
// Arming must follow CalcSystemPower, or the first figures would land in the current words and
// leave no baseline.
MrcStatus ReportPowerSavings(MrcHostRecord &Host) {
  MrcPowerRecords Records = {};
  CalcSystemPower(Host, Records);
  if (Host.Output.PowerMeterArmed == 0) {
    Host.Output.PowerMeterArmed = 1;
    return MrcStatus::Success;
  }
  // Each byte: the saving in 256ths of the baseline; nothing saved (or no baseline) reads 0.
  const auto Ratio = [](UINT32 Base, UINT32 Now) -> UINT32 {
    if (Base == 0 || Now >= Base) {
      return 0;
    }
    // A drop from 1000 to 900 gives 100 x 256 / 1000 = 25. A drop to 0 would give 256, which no
    // longer fits a byte, hence the cap at 255.
    const UINT32 Value = (Base - Now) * 256 / Base;
    return Value > 255 ? 255 : Value;
  };
  const UINT32 Io   = Ratio(Host.Output.BaselinePower[0], Host.Output.CurrentPower[0]);
  const UINT32 Term = Ratio(Host.Output.BaselinePower[1], Host.Output.CurrentPower[1]);
  const UINT32 Rest = Ratio(Host.Output.BaselinePower[2], Host.Output.CurrentPower[2]);
  // Each ratio is at most 255, so none spills into its neighbour. The termination saving fills
  // both bits 31:24 and 15:8, the third figure bits 23:16 and the I/O saving bits 7:0.
  McRegWrite32(Host, PowerSavings, Term << 24 | Rest << 16 | Term << 8 | Io);
  return MrcStatus::Success;
}

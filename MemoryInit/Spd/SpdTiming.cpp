// The DRAM timings of the four profiles: time bases, clock period, CAS latencies, and one table-driven calculator
// for the plain timings. Every calculator takes, per profile, the largest value over the DIMMs in use and writes it
// into the timing sets of every DIMM and channel record, so that all of them agree.
#include "../Include/MrcClock.h"
#include "SpdInternal.h"

namespace {

// Turns raw SPD bytes into clock counts for each profile by a fixed run of steps, listed in
// SpdTimingTable at the end. The steps hand results on only through the host record: time bases
// first, then the clock period, then a CAS latency search that may lengthen that period, then the
// timings counted in clocks of the final period. The plain timings are data: a Calculator names a
// field and its possible sources, ColumnOf picks one source per DIMM, SourceClocks converts it,
// and RunCalculator merges the DIMMs and stores the result. SpdTime and SpdTimeToClocks do the
// shared arithmetic, in femtoseconds.
constexpr UINT32 FsPerNs     = 1000000;
constexpr UINT32 UserProfile = static_cast<UINT32>(MrcMemoryProfile::User);
constexpr UINT32 FirstXmp    = static_cast<UINT32>(MrcMemoryProfile::Xmp1);

// The longest CAS latency time the controller accepts.
constexpr UINT64 MaxCasTimeFs = 20 * FsPerNs;

// The DDR4 CAS latency the mode register cannot hold.
constexpr UINT32 Ddr4UncodedCl = 23;

// Revisions of the 256-byte layout's extended profiles: 0x12 has no fine offsets, 0x13 adds them to tRP and tRC.
constexpr UINT8 XmpRevisionWithoutFine = 0x12, XmpRevisionFineTrpTrc = 0x13;

// ---- small helpers ---------------------------------------------------------------------------------------------

UINT64 Mul(MrcHostRecord &Host, UINT64 Value, UINT32 Factor) {
  // The 64-bit product comes from a platform service reached through the host record, which is why
  // even small helpers here take Host.
  return Target(MrcServices(Host).Platform.MultU64x32)(Value, Factor);
}

// Remainder may be null when the caller has no use for it. Callers rule out a zero divisor first.
UINT64 Div(MrcHostRecord &Host, UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder) {
  return Target(MrcServices(Host).Platform.DivU64x64)(Dividend, Divisor, Remainder);
}

UINT32 SelectedProfile(const MrcHostRecord &Host) {
  return static_cast<UINT32>(Host.Input.Policy.Profile);
}

// Relies on the extended profiles having the highest numbers in MrcMemoryProfile; a profile added
// after them would count as extended too.
bool IsXmp(UINT32 Profile) {
  return Profile >= FirstXmp;
}

// Stricter than comparing Profile with UserProfile: the user profile can be computed while another
// one is selected, and then the relaxed CAS latency rules for a user's own choice must not apply.
bool UserProfileSelected(const MrcHostRecord &Host, UINT32 Profile) {
  return Profile == UserProfile && SelectedProfile(Host) == UserProfile;
}

// A bare cast would wrap, turning 65536 clocks into 0; a long time at a short period has to stay
// at the top of the range instead.
UINT16 Saturate16(UINT64 Value) {
  return Value > 0xFFFF ? UINT16{0xFFFF} : static_cast<UINT16>(Value);
}

// Channel 0 can stand for every record because WriteAll stores the same value in all of them. The
// result is a copy, so changing it does not change the record.
MrcTimingSet ProfileSet(const MrcHostRecord &Host, UINT32 Profile) {
  return Host.Output.Channels[0].Timings[Profile];
}

UINT32 ProfileTck(const MrcHostRecord &Host, UINT32 Profile) {
  return ProfileSet(Host, Profile).TckFs;
}

// Changes one member of a profile's timing set in all six records.
template <class T>
void WriteAll(MrcHostRecord &Host, UINT32 Profile, T MrcTimingSet::*Member, T Value) {
  // Only the one member changes, so a later step keeps what earlier steps stored in the same set.
  for (MrcChannelOutput &Channel : Host.Output.Channels) {
    MrcTimingSet Set         = Channel.Timings[Profile];
    Set.*Member              = Value;
    Channel.Timings[Profile] = Set;
    for (MrcDimmOutput &Dimm : Channel.Dimms) {
      Set                   = Dimm.Timings[Profile];
      Set.*Member           = Value;
      Dimm.Timings[Profile] = Set;
    }
  }
}

// Holds nothing useful until SpdCalcTimebase has filled it for the DIMMs in use.
MrcTimeBase TimeBaseOf(const MrcHostRecord &Host, const SpdSlot &Slot, UINT32 Profile) {
  return Host.Output.Channels[Slot.Channel].TimeBases[Slot.Dimm][Profile];
}

// Whether a DIMM takes part in a profile: every DIMM in the standard and user profiles, in an extended profile
// only a DIMM whose SPD enables it.
bool Contributes(const SpdSlot &Slot, UINT32 Profile) {
  return MrcIsXmpProfileValid(Slot.Output, Profile) != FALSE;
}

// Callers read 0 as "the user gave no value" and fall back to the SPD, so a user cannot ask for a
// timing of 0.
UINT16 UserWord(const SpdSlot &Slot, UINT16 MrcUserTimingWords::*Member) {
  MrcUserTimingWords Words = Slot.Input.UserTimings;
  return Words.*Member;
}

// The extended-profile agreement: every DIMM must declare what the first one declares, else no extended profile is
// used from here on.
class Agreement {
public:
  // Called once per DIMM with a fresh object per profile. The flag is only ever cleared here, so
  // one disagreement in either extended profile stays in force for the later steps.
  void Check(MrcHostRecord &Host, UINT32 Value) {
    if (!mSeen) {
      mSeen  = true;
      mFirst = Value;
    } else if (Value != mFirst) {
      Host.Output.XmpProfilesUsable = 0;
    }
  }

private:
  // Kept apart from mFirst because 0 is a legitimate first value, and a later non-zero one must
  // then count as a disagreement.
  bool   mSeen  = false;
  UINT32 mFirst = 0;
};

// Each reference clock has a full-step bit and, two places higher, a half-step bit in a row's
// Classes: number 0 uses 1 and 4, number 1 uses 2 and 8.
UINT8 FullStepClass(MrcReferenceClock Reference) {
  return static_cast<UINT8>(1U << static_cast<UINT32>(Reference));
}
UINT8 HalfStepClass(MrcReferenceClock Reference) {
  return static_cast<UINT8>(4U << static_cast<UINT32>(Reference));
}

// The last row of the table ends it and holds no usable rate, so valid rows run from 1 to ZeroRow
// - 1.
constexpr UINT32 ZeroRow = MrcFrequencyRowCount - 1;

// Row 0 (slower than anything in the table) and the zero row mean that no rate fits.
bool RowFits(UINT32 Row) {
  return Row != 0 && Row < ZeroRow;
}

// A row found at one reference clock, or at the 100 MHz one when an extended profile may use it and it is faster.
struct RowChoice {
  UINT32            Row = 0;
  // Has no default, so it must be set before the choice is used; FindRow does that first.
  MrcReferenceClock Reference;
  UINT8             Half = 0;
};

// Looks up the table row for a period. Besides returning the choice it can move the whole host to
// the 100 MHz reference, so calling it for the selected profile is not free of side effects.
RowChoice FindRow(MrcHostRecord &Host, UINT32 Profile, UINT32 TckFs) {
  RowChoice Choice;
  Choice.Reference = Host.Output.ReferenceClock;
  MrcGetSupportedFrequency(Host, Choice.Reference, TckFs, &Choice.Row, nullptr, &Choice.Half);
  if (IsXmp(Profile) && Choice.Reference == MrcReferenceClock::Ref133Mhz && Host.Output.Ref100MhzAllowed != 0) {
    RowChoice Other;
    Other.Reference = MrcReferenceClock::Ref100Mhz;
    MrcGetSupportedFrequency(Host, Other.Reference, TckFs, &Other.Row, nullptr, &Other.Half);
    // Higher rows are faster, so the 100 MHz row wins only when it beats the 133 MHz one or when
    // that one does not fit at all. On a tie the reference clock stays as it is.
    if (RowFits(Other.Row) && (!RowFits(Choice.Row) || Other.Row > Choice.Row)) {
      Choice = Other;
    }
  }
  // Only the selected profile may change the host's reference clock. Lookups that follow,
  // including the data rate in SpdCalcCasLatency, then start from 100 MHz.
  if (Choice.Reference == MrcReferenceClock::Ref100Mhz && Profile == SelectedProfile(Host)) {
    Host.Output.ReferenceClock = MrcReferenceClock::Ref100Mhz;
  }
  return Choice;
}

// A row that can be reached in both ways counts as full-step, so half-step is reported only when
// nothing else makes that rate.
bool IsHalfStepRow(UINT32 Row, MrcReferenceClock Reference) {
  UINT8 Classes = MrcFrequencyTable[Row].Classes;
  return (Classes & FullStepClass(Reference)) == 0 && (Classes & HalfStepClass(Reference)) != 0;
}

// ---- time bases and the clock period ---------------------------------------------------------------------------

UINT32 FineBase(UINT8 Byte) {
  // The byte is a fraction in picoseconds, returned in femtoseconds: 0x11 gives 1000 and 0x52
  // gives 5 * 1000 / 2 = 2500. A zero divisor gives 0, which makes the fine offsets vanish instead
  // of dividing by zero.
  UINT32 Divisor = Byte & 0xFU;
  return Divisor == 0 ? 0 : (Byte >> 4) * 1000U / Divisor;
}

// Gives a zero time base to a DIMM that does not take part, and for encodings it does not know.
// With both bases 0, SpdTime returns 0 for whatever unit count it is given.
MrcTimeBase DecodeTimeBase(const SpdSlot &Slot, UINT32 Profile) {
  SpdImage    Spd = Slot.Image();
  MrcTimeBase Base{};
  if (!Contributes(Slot, Profile)) {
    return Base;
  }
  if (Spd.Layout() == SpdLayout::Ddr4) {
    UINT8 Byte    = Spd.Byte(SpdDdr4::Timebases);
    // Code 0 is the only one accepted in each field; another code leaves that base at 0.
    Base.MediumFs = (Byte & 0xC) == 0 ? 125000 : 0;
    Base.FineFs   = (Byte & 0x3) == 0 ? 1000 : 0;
    return Base;
  }
  UINT8 Dividend = 0, Divisor = 0;
  if (IsXmp(Profile)) {
    // The medium time base pairs of the two extended profiles lie next to each other, so they use
    // their own stride of 2 and not the profile block's 35. The fine time base byte is shared by
    // both profiles.
    UINT16 Step = static_cast<UINT16>(SpdXmpDdr3::MtbStride * (Profile - FirstXmp));
    Dividend    = Spd.Byte(SpdXmpDdr3::MtbDividend + Step);
    Divisor     = Spd.Byte(SpdXmpDdr3::MtbDivisor + Step);
    // Revision 0x12 of the extended profiles has no fine offsets.
    Base.FineFs = Slot.Output.XmpRevision == XmpRevisionWithoutFine ? 0 : FineBase(Spd.Byte(SpdXmpDdr3::FineTimebase));
  } else {
    Dividend    = Spd.Byte(SpdDdr3::MtbDividend);
    Divisor     = Spd.Byte(SpdDdr3::MtbDivisor);
    Base.FineFs = FineBase(Spd.Byte(SpdDdr3::FineTimebase));
  }
  // Dividend over divisor is in nanoseconds: 1 / 8 gives 1 * 1000000 / 8 = 125000 fs. The largest
  // product, 255 * 1000000, still fits in 32 bits.
  Base.MediumFs = Divisor == 0 ? 0 : Dividend * 1000000U / Divisor;
  return Base;
}

// Has to run before the other steps, since TimeBaseOf reads what is stored here. Every profile is
// filled, whether it is used or not.
BOOLEAN SpdCalcTimebase(MrcHostRecord &Host) {
  ForEachPresentDimm(Host, [&](SpdSlot &Slot) {
    for (UINT32 Profile = 0; Profile < MrcProfileCount; Profile++) {
      Host.Output.Channels[Slot.Channel].TimeBases[Slot.Dimm][Profile] = DecodeTimeBase(Slot, Profile);
    }
  });
  return TRUE;
}

// The offsets of the extended-profile block of a profile, relative to the first block.
UINT16 XmpStep(const SpdImage &Spd, UINT32 Profile) {
  // Profile 1 gets 0 and profile 2 one stride, so its tCK byte in the 256-byte layout is 186 + 35
  // = 221. The standard and user profiles also get 0, which lets callers add the step without a
  // test.
  UINT16 Stride = Spd.Layout() == SpdLayout::Ddr3 ? SpdXmpDdr3::ProfileStride : SpdXmpDdr4::ProfileStride;
  return IsXmp(Profile) ? static_cast<UINT16>(Stride * (Profile - FirstXmp)) : UINT16{0};
}

// Shortest period the DIMM declares for the profile. The signed fine byte corrects the rounded-up
// unit count: 9 units of 125000 fs with a fine value of -54 at 1000 fs give 1125000 - 54000 =
// 1071000 fs.
UINT32 SpdTck(MrcHostRecord &Host, const SpdSlot &Slot, UINT32 Profile) {
  SpdImage    Spd  = Slot.Image();
  MrcTimeBase Base = TimeBaseOf(Host, Slot, Profile);
  UINT16      Units, Fine;
  if (IsXmp(Profile)) {
    UINT16 Step = XmpStep(Spd, Profile);
    bool   Ddr3 = Spd.Layout() == SpdLayout::Ddr3;
    Units       = static_cast<UINT16>((Ddr3 ? SpdXmpDdr3::TckMin : SpdXmpDdr4::TckMin) + Step);
    Fine        = static_cast<UINT16>((Ddr3 ? SpdXmpDdr3::TckFine : SpdXmpDdr4::TckFine) + Step);
  } else if (Spd.Layout() == SpdLayout::Ddr3) {
    Units = SpdDdr3::TckMin;
    Fine  = SpdDdr3::TckFine;
  } else {
    Units = SpdDdr4::TckMin;
    Fine  = SpdDdr4::TckFine;
  }
  UINT64 Time = SpdTime(Host, Spd.Byte(Units), Base.MediumFs, Spd.Fine(Fine), Base.FineFs);
  return Time > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<UINT32>(Time);
}

// Sets each used profile's period from its slowest DIMM, snapped to a row of the frequency table.
// The result is provisional, since SpdCalcCasLatency may move it to a slower row.
BOOLEAN SpdCalcTck(MrcHostRecord &Host) {
  UINT32 Selected = SelectedProfile(Host);
  for (UINT32 Profile = 0; Profile < MrcProfileCount; Profile++) {
    if (!MrcIsProfileUsed(Host, Profile)) {
      continue;
    }
    UINT32    Slowest  = 0;
    bool      Declared = false;
    Agreement Agreeing;
    ForEachPresentDimm(Host, [&](SpdSlot &Slot) {
      if (!Contributes(Slot, Profile)) {
        return;
      }
      UINT32 Tck = 0;
      // A ratio set by the user replaces the SPD value of each DIMM, so their own limits play no
      // part here.
      if (Profile == UserProfile && Host.Input.Policy.UserRatio != 0) {
        Tck =
            MrcRatioToTck(Host, Host.Input.Policy.UserRatio, Host.Output.ReferenceClock, Host.Input.Policy.BaseClockHz);
      } else {
        Tck = SpdTck(Host, Slot, Profile);
      }
      // The extended-profile value is recorded and compared before the clamp below. Otherwise two
      // DIMMs with different periods, both faster than the controller allows, would appear to
      // agree.
      if (IsXmp(Profile)) {
        if (!Declared) {
          Host.Output.XmpTck[Profile - FirstXmp] = Tck; // as the first DIMM in use declares it
          Declared                               = true;
        }
        Agreeing.Check(Host, Tck);
      }
      // The shortest period wanted is the larger one in time: first the controller's floor is
      // applied per DIMM, then the slowest DIMM wins.
      Tck     = Tck < Host.Output.MinTckFs ? Host.Output.MinTckFs : Tck;
      Slowest = Tck > Slowest ? Tck : Slowest;
    });
    RowChoice Choice = FindRow(Host, Profile, Slowest);
    // No fitting row stores a period of 0. Later steps treat that as "no clock": the CAS latency
    // search fails and table timings come out as 0 before their minimums apply.
    UINT32    Tck    = RowFits(Choice.Row) ? MrcFrequencyTable[Choice.Row].TckFs : 0;
    // When the user profile is selected, HalfStep keeps the value it already had.
    if (Profile == Selected && Profile != UserProfile) {
      Host.Output.HalfStep = Choice.Half;
    }
    WriteAll(Host, Profile, &MrcTimingSet::TckFs, Tck);
    if (Profile == Selected) {
      Host.Output.TckFs = Tck;
    }
  }
  return TRUE;
}

// ---- CAS latency -----------------------------------------------------------------------------------------------

// What one DIMM says about CAS latencies in one profile.
struct CasCapability {
  UINT64 TaaFs = 0;
  UINT32 Mask  = 0; // supported latencies, coded by Coding
  UINT32 Cl    = 0; // the shortest latency the DIMM's tAA allows, or the user's
  UINT32 MinCl = 0;
  UINT32 MaxCl = 0;
  enum class Coding : UINT8 { Ddr3, Ddr4, Lpddr3, Any } Code = Coding::Any;

  bool Supports(UINT32 Latency) const {
    switch (Code) {
      case Coding::Any:
        return true;
      case Coding::Ddr3:
      case Coding::Ddr4:
        // Bit 0 stands for MinCl, so with a minimum of 7 a latency of 11 tests bit 4. The first
        // two tests keep the subtraction from wrapping and the shift below 32.
        return Latency >= MinCl && Latency - MinCl < 32 && ((Mask >> (Latency - MinCl)) & 1) != 0;
      case Coding::Lpddr3: {
        // Latencies 3 and 6 use bits 0 and 1, 8 to 11 use bits 2 to 5, and from 12 up the bit is
        // half the latency: 12 is bit 6 and 40 is bit 20. Values such as 4, 5 and 7 have no bit
        // and stay at -1.
        INT32 Bit = -1;
        if (Latency >= 12) {
          Bit = static_cast<INT32>(Latency / 2);
        } else if (Latency >= 8) {
          Bit = static_cast<INT32>(Latency - 6);
        } else if (Latency == 3) {
          Bit = 0;
        } else if (Latency == 6) {
          Bit = 1;
        }
        return Bit >= 0 && Bit < 32 && ((Mask >> Bit) & 1) != 0;
      }
    }
    return false;
  }
};

// The masks drop bits that name no usable latency. 0x7FFF keeps 15 bits, CL 4 to 18; 0x3FFFF keeps
// 18 bits, CL 7 to 24; the LPDDR3 mask drops bits 9, 13, 15, 17 and 19, which are CL 18, 26, 30,
// 34 and 38.
constexpr UINT32 Ddr3ClMask = 0x7FFF, Ddr4ClMask = 0x3FFFF, Lpddr3ClMask = 0x155DFF, Lpddr3ClAlways = 0x50;

// Collects one DIMM's latency mask, its bounds and the latency its tAA needs at TckFs. The latency
// found here is only where the search starts; whether it is supported is checked later.
CasCapability DimmCas(MrcHostRecord &Host, const SpdSlot &Slot, UINT32 Profile, UINT32 TckFs) {
  SpdImage      Spd  = Slot.Image();
  MrcTimeBase   Base = TimeBaseOf(Host, Slot, Profile);
  CasCapability Cas;
  UINT16        Step = XmpStep(Spd, Profile);
  UINT8         Taa  = 0;
  INT8          Fine = 0;
  if (Spd.Layout() == SpdLayout::Ddr3) {
    Cas.Code  = CasCapability::Coding::Ddr3;
    Cas.MinCl = 4;
    Cas.MaxCl = 18;
    if (IsXmp(Profile)) {
      Cas.Mask = Spd.Word(SpdXmpDdr3::CasLatencies + Step) & Ddr3ClMask;
      Taa      = Spd.Byte(SpdXmpDdr3::TaaMin + Step);
      Fine     = Spd.Fine(SpdXmpDdr3::TaaFine + Step);
    } else {
      Cas.Mask = Spd.Word(SpdDdr3::CasLatencies) & Ddr3ClMask;
      Taa      = Spd.Byte(SpdDdr3::TaaMin);
      Fine     = Spd.Fine(SpdDdr3::TaaFine);
    }
  } else {
    bool Lpddr3 = Spd.Key() == SpdKey::Lpddr3;
    Cas.Code    = Lpddr3 ? CasCapability::Coding::Lpddr3 : CasCapability::Coding::Ddr4;
    Cas.MinCl   = Lpddr3 ? 3 : 7;
    Cas.MaxCl   = Lpddr3 ? 40 : 24;
    if (IsXmp(Profile)) {
      Cas.Mask = Spd.Dword(SpdXmpDdr4::CasLatencies + Step);
      Taa      = Spd.Byte(SpdXmpDdr4::TaaMin + Step);
      Fine     = Spd.Fine(SpdXmpDdr4::TaaFine + Step);
    } else {
      Cas.Mask = Spd.Dword(SpdDdr4::CasLatencies);
      Taa      = Spd.Byte(SpdDdr4::TaaMin);
      Fine     = Spd.Fine(SpdDdr4::TaaFine);
    }
    Cas.Mask &= Lpddr3 ? Lpddr3ClMask : Ddr4ClMask;
  }
  // These two bits are added after masking, so they hold whatever the SPD says. They mean CL 10
  // and 12 in the Lpddr3 coding, and CL 8 and 10 for a 0xF1 image, which uses the Ddr3 coding.
  if (Spd.IsLpddr3()) {
    Cas.Mask |= Lpddr3ClAlways;
  }
  Cas.TaaFs   = SpdTime(Host, Taa, Base.MediumFs, Fine, Base.FineFs);
  Cas.Cl      = SpdTimeToClocks(Host, Cas.TaaFs, TckFs);
  // A user latency replaces the computed one and switches the mask check off through Coding::Any.
  // TaaFs keeps the SPD's value.
  UINT16 User = Profile == UserProfile ? UserWord(Slot, &MrcUserTimingWords::Cl) : UINT16{0};
  if (User != 0) {
    Cas.Cl   = User;
    Cas.Code = CasCapability::Coding::Any;
  }
  // 23 moves up to 24, as there is no code for it. The cap at 24 matches MaxCl for DDR4: a larger
  // start would leave SearchUp's loop without a single pass.
  if (Slot.Output.DramType == MrcDramType::Ddr4) {
    if (Cas.Cl == Ddr4UncodedCl) {
      Cas.Cl = Ddr4UncodedCl + 1;
    }
    if (UserProfileSelected(Host, Profile) && Cas.Cl > 24) {
      Cas.Cl = 24;
    }
  }
  return Cas;
}

// The profile's DIMMs together.
struct CasSearch {
  CasCapability Dimms[MrcChannelCount * MrcDimmsPerChannel];
  UINT32        Count    = 0;
  UINT32        Cl       = 0;
  UINT32        MinCl    = 0;
  // Starts wide open and is narrowed to the smallest maximum among the DIMMs, while MinCl rises to
  // the largest minimum.
  UINT32        MaxCl    = 0xFF;
  UINT64        MaxTaaFs = 0;
  bool          User     = false;
  bool          Ddr4     = false;

  // One latency serves all DIMMs, so a single DIMM without it rules it out. With no DIMM recorded
  // this is true, and SolveCasLatency returns before that can matter.
  bool Supports(UINT32 Latency) const {
    for (UINT32 Index = 0; Index < Count; Index++) {
      if (!Dimms[Index].Supports(Latency)) {
        return false;
      }
    }
    return true;
  }
};

// The first latency from Search.Cl up that every DIMM supports within the time limit; 0 when none does.
UINT32 SearchUp(MrcHostRecord &Host, const CasSearch &Search, UINT32 Profile, UINT32 TckFs) {
  // The selected user profile skips both the time limit and the support masks, but the minimum,
  // the maximum and the DDR4 gap still apply.
  bool AnyLatency = UserProfileSelected(Host, Profile);
  for (UINT32 Latency = Search.Cl; Latency <= Search.MaxCl; Latency++) {
    // A latency below the DIMMs' minimum has no mask bit, and DDR4 has no mode-register code for 23.
    if (Latency < Search.MinCl || (Search.Ddr4 && Latency == Ddr4UncodedCl)) {
      continue;
    }
    // The limit shortens the search at slow clocks: at 1250000 fs, 16 clocks are exactly 20 ns and
    // pass, while 17 are 21.25 ns and fail.
    if (AnyLatency || (Mul(Host, TckFs, Latency) <= MaxCasTimeFs && Search.Supports(Latency))) {
      return Latency;
    }
  }
  return 0;
}

// The next slower row the reference clock can make, or 0 when none is left.
UINT32 StepDown(const MrcHostRecord &Host, UINT32 Row, MrcReferenceClock Reference) {
  // Stops at row 1 because row 0 is not a rate, which leaves 0 free as the failure result.
  // Half-step rows are offered only if the host is already in half-step mode.
  while (Row > 1) {
    Row--;
    UINT8 Classes = MrcFrequencyTable[Row].Classes;
    if ((Classes & FullStepClass(Reference)) != 0 ||
        (Host.Output.HalfStep != 0 && (Classes & HalfStepClass(Reference)) != 0)) {
      return Row;
    }
  }
  return 0;
}

// Finds the profile's CAS latency, stepping the frequency down until one fits. True when one was found.
bool SolveCasLatency(MrcHostRecord &Host, UINT32 Profile) {
  // Starts from the period SpdCalcTck stored. On failure nothing is written, so the profile keeps
  // that period.
  UINT32 TckFs = ProfileTck(Host, Profile);
  if (TckFs == 0) {
    return false;
  }
  CasSearch Search;
  ForEachPresentDimm(Host, [&](SpdSlot &Slot) {
    // The count test keeps Dimms from being overrun, as its size is fixed.
    if (!Contributes(Slot, Profile) || Search.Count >= MrcChannelCount * MrcDimmsPerChannel) {
      return;
    }
    CasCapability Cas            = DimmCas(Host, Slot, Profile, TckFs);
    Search.Dimms[Search.Count++] = Cas;
    // The largest need among the DIMMs is where the search starts, since a smaller latency would
    // break the slowest DIMM's tAA.
    Search.Cl                    = Cas.Cl > Search.Cl ? Cas.Cl : Search.Cl;
    Search.MaxTaaFs              = Cas.TaaFs > Search.MaxTaaFs ? Cas.TaaFs : Search.MaxTaaFs;
    Search.User                  = Search.User || Cas.Code == CasCapability::Coding::Any;
    Search.Ddr4                  = Search.Ddr4 || Slot.Output.DramType == MrcDramType::Ddr4;
    // The layout's bounds hold for a user latency too.
    Search.MinCl = Cas.MinCl > Search.MinCl ? Cas.MinCl : Search.MinCl;
    Search.MaxCl = Cas.MaxCl < Search.MaxCl ? Cas.MaxCl : Search.MaxCl;
  });
  if (Search.Count == 0) {
    return false;
  }

  RowChoice Choice = FindRow(Host, Profile, TckFs);
  if (!RowFits(Choice.Row)) {
    return false;
  }
  UINT32 Row = Choice.Row;
  // From here on the period is taken from the table, so the latency and the period written at the
  // end belong to the same row.
  TckFs      = MrcFrequencyTable[Row].TckFs;
  for (;;) {
    UINT32 Latency = SearchUp(Host, Search, Profile, TckFs);
    if (Latency != 0) {
      // The period is written with the latency because the row may have changed, and the later
      // steps count their clocks from this stored period.
      WriteAll(Host, Profile, &MrcTimingSet::Cl, static_cast<UINT16>(Latency));
      WriteAll(Host, Profile, &MrcTimingSet::TckFs, TckFs);
      if (Profile == SelectedProfile(Host)) {
        Host.Output.TckFs = TckFs;
        if (Profile != UserProfile) {
          // The controller runs half-step exactly when the row it ends on is a half-step row.
          Host.Output.HalfStep = IsHalfStepRow(Row, Choice.Reference) ? 1 : 0;
        }
      }
      return true;
    }
    // A ratio or latency fixed by the user must not be traded for a slower clock without notice,
    // so the search gives up instead of stepping down.
    if (UserProfileSelected(Host, Profile) && (Host.Input.Policy.UserRatio != 0 || Search.User)) {
      return false;
    }
    Row = StepDown(Host, Row, Choice.Reference);
    if (Row == 0) {
      return false;
    }
    TckFs = MrcFrequencyTable[Row].TckFs;
    // The slowest DIMM decides the latency at the new period.
    Search.Cl = SpdTimeToClocks(Host, Search.MaxTaaFs, TckFs);
  }
}

// Fails only on account of the selected profile: another profile without a latency does not stop
// the run, but a selected profile that is not in use leaves Found false.
BOOLEAN SpdCalcCasLatency(MrcHostRecord &Host) {
  bool Found = false;
  for (UINT32 Profile = 0; Profile < MrcProfileCount; Profile++) {
    if (!MrcIsProfileUsed(Host, Profile)) {
      continue;
    }
    bool Solved = SolveCasLatency(Host, Profile);
    if (Profile == SelectedProfile(Host)) {
      Found = Solved;
    }
  }
  // Looked up after the loop, because the search may have slowed the clock and FindRow may have
  // changed the reference.
  UINT32 TckFs = Host.Output.TckFs;
  Host.Output.DataRate =
      TckFs == 0 ? 0 : MrcGetSupportedFrequency(Host, Host.Output.ReferenceClock, TckFs, nullptr, nullptr, nullptr);
  return Found ? TRUE : FALSE;
}

// ---- CAS write latency -----------------------------------------------------------------------------------------

struct LatencyStep {
  UINT32 MaxTckFs;
  UINT16 Cwl;
};

// Must stay sorted by rising period, as StepLookup takes the first bound that holds. A period of
// 1200000 fs passes over the first two entries and gets 8 from the third; one above 2500000 gets
// 0.
constexpr LatencyStep Ddr3Cwl[] = {{938000, 10}, {1071429, 9}, {1250000, 8}, {1875000, 7}, {2500000, 5}};

UINT16 StepLookup(const LatencyStep *Steps, UINT32 Count, UINT32 TckFs) {
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (TckFs <= Steps[Index].MaxTckFs) {
      return Steps[Index].Cwl;
    }
  }
  return 0;
}

// Cl matters in two speed ranges, where one period serves two write latencies: at 1250000 fs, CL
// 11 gives 11 and CL 10 gives 9. Standard is also true for the user profile and extends the last
// range from 1500000 to 1875000 fs. Slower clocks return 0.
UINT16 Ddr4Cwl(UINT32 TckFs, UINT32 Cl, bool Standard) {
  if (TckFs <= 769231) {
    return 18;
  }
  if (TckFs <= 833333) {
    return Cl >= 16 ? 16 : 14;
  }
  if (TckFs <= 938000) {
    return 14;
  }
  if (TckFs <= 1071429) {
    return 12;
  }
  if (TckFs <= 1250000) {
    return Cl >= 11 ? 11 : 9;
  }
  if (TckFs <= 1500000 || (Standard && TckFs <= 1875000)) {
    return 9;
  }
  return 0;
}

// LPDDR3 below this period also runs CL 10.
constexpr UINT32 Lpddr3SlowTckFs = 1666667;

UINT16 Lpddr3Cwl(UINT32 TckFs) {
  if (TckFs <= 1071429) {
    return 9;
  }
  if (TckFs <= 1500000) {
    return 7;
  }
  return TckFs <= Lpddr3SlowTckFs ? 6 : 7;
}

// Runs after the CAS latency step because it needs the final period and, for DDR4, the final Cl.
// DIMMs are merged by the largest value; a profile without a clock gets 0.
BOOLEAN SpdCalcCasWriteLatency(MrcHostRecord &Host) {
  for (UINT32 Profile = 0; Profile < MrcProfileCount; Profile++) {
    if (!MrcIsProfileUsed(Host, Profile)) {
      continue;
    }
    MrcTimingSet Set     = ProfileSet(Host, Profile);
    UINT16       Largest = 0;
    bool         SlowLp  = false;
    ForEachPresentDimm(Host, [&](SpdSlot &Slot) {
      if (!Contributes(Slot, Profile) || Set.TckFs == 0) {
        return;
      }
      UINT16   Cwl  = 0;
      UINT16   User = Profile == UserProfile ? UserWord(Slot, &MrcUserTimingWords::Cwl) : UINT16{0};
      SpdImage Spd  = Slot.Image();
      if (User != 0) {
        Cwl = User;
      } else if (Slot.Output.DramType == MrcDramType::Lpddr3) {
        Cwl    = Lpddr3Cwl(Set.TckFs);
        SlowLp = SlowLp || Set.TckFs > Lpddr3SlowTckFs;
      } else if (Slot.Output.DramType == MrcDramType::Ddr4) {
        Cwl = Ddr4Cwl(Set.TckFs, Set.Cl, !IsXmp(Profile));
      } else if (IsXmp(Profile)) {
        MrcTimeBase Base = TimeBaseOf(Host, Slot, Profile);
        // The DDR3 extended profiles carry a tCWL of their own but no fine offset for it, hence
        // the two zeros.
        UINT64      Time = SpdTime(Host, Spd.Byte(SpdXmpDdr3::TcwlMin + XmpStep(Spd, Profile)), Base.MediumFs, 0, 0);
        Cwl              = SpdTimeToClocks(Host, Time, Set.TckFs);
      } else {
        Cwl = StepLookup(Ddr3Cwl, Qz::CountOf(Ddr3Cwl), Set.TckFs);
      }
      Largest = Cwl > Largest ? Cwl : Largest;
    });
    WriteAll(Host, Profile, &MrcTimingSet::Cwl, Largest);
    // Overwrites the Cl found by SpdCalcCasLatency for the whole profile when an LPDDR3 DIMM runs
    // slower than 1666667 fs. A DIMM with a user write latency does not trigger this.
    if (SlowLp) {
      WriteAll(Host, Profile, &MrcTimingSet::Cl, UINT16{10});
    }
  }
  return TRUE;
}

// ---- the plain timings -----------------------------------------------------------------------------------------

// Where one layout keeps a timing.
enum class Kind : UINT8 {
  None,      // the layout has no such timing: the DIMM contributes 0
  Units,     // Byte medium units, plus an optional fine offset
  Low12,     // ((Byte & 0xF) << 8 | Byte2) medium units
  High12,    // ((Byte >> 4) << 8 | Byte2) medium units, plus an optional fine offset
  Word,      // the little-endian word at Byte, medium units
  Thousands, // the word at Byte, in thousands of medium units
  Fixed,     // Value femtoseconds, plus Byte medium units and a fine offset when Byte is not 0
  Clocks,    // Value clocks
  Clocks7p5, // MrcNsToClocks7p5
  Clocks15,  // MrcNsToClocks15
};

// Conversion and rule flags of a source.
enum SourceFlag : UINT8 {
  FineFromRevision13 = 1, // the fine offset counts only for extended-profile revision 0x13
  PlainPicoseconds   = 2, // the plain ceiling in whole picoseconds, without the 1 % rule
  ZeroMeansTwo       = 4, // a result of 0 clocks is 2
};

// One cell of the table: where a timing comes from and how it is converted. The defaults make an
// empty Source a timing that does not exist. Offset 0 can mean "none" for Fine, and for Byte of a
// Fixed source, because no timing is kept in SPD byte 0.
struct Source {
  Kind   What   = Kind::None;
  UINT16 Byte   = 0;
  UINT16 Byte2  = 0;
  UINT16 Fine   = 0; // 0: none
  UINT64 Value  = 0; // femtoseconds or clocks
  UINT8  Flags  = 0;
  UINT16 Stride = 0; // added per extended profile after the first; 0 for the standard layouts
};

// Calculator rules.
enum CalculatorRule : UINT16 {
  Agree            = 1,   // extended-profile values must agree over the DIMMs
  LpddrColumn      = 2,   // every LPDDR3 DIMM, whatever its layout, takes the LPDDR3 column
  MergeMaximum     = 4,   // the field keeps the larger of its value and this one
  NotKept          = 8,   // computed for the agreement only
  Lpddr3AtLeast4   = 16,  // LPDDR3 DIMMs take at least 4 clocks
  OddToEven        = 32,  // DDR3: an odd write recovery of 9 to 15 takes the next even value
  Lpddr3Recovery   = 64,  // 0x0F LPDDR3: above 12 even, at most 16
  StandardAtLeast1 = 128, // the standard and user profiles take at least 1
};

// One row of the table. ColumnOf chooses among the five sources, and User may be null when the
// user has no say. Minimum is applied to the merged result, so it holds even when no DIMM
// contributes.
struct Calculator {
  UINT16 MrcTimingSet::*Field;
  UINT16 MrcUserTimingWords::*User;
  Source                      Ddr3, Ddr4, Lpddr3, XmpDdr3, XmpDdr4;
  UINT16                      Rules;
  UINT16                      Minimum;
};

constexpr UINT16 X3 = SpdXmpDdr3::ProfileStride, X4 = SpdXmpDdr4::ProfileStride;

// Byte stays 0, so SourceClocks adds nothing from the SPD to the constant.
constexpr Source Fixed(UINT64 Femtoseconds, UINT8 Flags = 0) {
  return {.What = Kind::Fixed, .Value = Femtoseconds, .Flags = Flags};
}
constexpr Source Units(UINT16 Byte, UINT16 Fine = 0, UINT16 Stride = 0, UINT8 Flags = 0) {
  return {.What = Kind::Units, .Byte = Byte, .Fine = Fine, .Flags = Flags, .Stride = Stride};
}
constexpr Source Low12(UINT16 High, UINT16 Low, UINT16 Stride = 0) {
  return {.What = Kind::Low12, .Byte = High, .Byte2 = Low, .Stride = Stride};
}
constexpr Source High12(UINT16 High, UINT16 Low, UINT16 Fine = 0, UINT16 Stride = 0, UINT8 Flags = 0) {
  return {.What = Kind::High12, .Byte = High, .Byte2 = Low, .Fine = Fine, .Flags = Flags, .Stride = Stride};
}
constexpr Source Word(UINT16 Byte, UINT16 Stride = 0) {
  return {.What = Kind::Word, .Byte = Byte, .Stride = Stride};
}
constexpr Source Clocks(UINT32 Count) {
  return {.What = Kind::Clocks, .Value = Count};
}
constexpr Source Ns7p5{.What = Kind::Clocks7p5}, Ns15{.What = Kind::Clocks15}, Nothing{};

// Tenths of a nanosecond in femtoseconds; 7.8 us does not fit in 32 bits.
constexpr UINT64 Ns(UINT32 Tenths) {
  // The cast comes before the multiplication so that the product is formed in 64 bits: Ns(78000)
  // is 7800000000 fs, while Ns(75) is 7500000.
  return static_cast<UINT64>(Tenths) * (FsPerNs / 10);
}

namespace D3  = SpdDdr3;
namespace D4  = SpdDdr4;
namespace L3  = SpdLpddr3;
namespace X3b = SpdXmpDdr3;
namespace X4b = SpdXmpDdr4;

// LpddrColumn sends LPDDR3 DIMMs with either key byte to the fixed 42 ns, in the extended profiles
// too.
constexpr Calculator Tras{&MrcTimingSet::Tras,
                          &MrcUserTimingWords::Tras,
                          Low12(D3::TrasTrcHigh, D3::TrasLow),
                          Low12(D4::TrasTrcHigh, D4::TrasLow),
                          Fixed(Ns(420)),
                          Low12(X3b::TrasTrcHigh, X3b::TrasLow, X3),
                          Low12(X4b::TrasTrcHigh, X4b::TrasLow, X4),
                          Agree | LpddrColumn,
                          0};
// tRCD and tRP share the TrcdTrp field. This one writes it outright, so it has to run before Trp,
// which merges into it; in the other order tRP would be lost.
constexpr Calculator Trcd{&MrcTimingSet::TrcdTrp,
                          &MrcUserTimingWords::TrcdTrp,
                          Units(D3::TrcdMin, D3::TrcdFine),
                          Units(D4::TrcdMin, D4::TrcdFine),
                          Units(L3::TrcdMin, L3::TrcdFine),
                          Units(X3b::TrcdMin, X3b::TrcdFine, X3),
                          Units(X4b::TrcdMin, X4b::TrcdFine, X4),
                          Agree,
                          0};
// With NotKept, tRC is worked out only for the extended profiles and never stored. Its one effect
// is that DIMMs with different values switch those profiles off; Field names a member merely to
// fill the slot.
constexpr Calculator Trc{&MrcTimingSet::TrcdTrp,
                         nullptr,
                         High12(D3::TrasTrcHigh, D3::TrcLow),
                         High12(D4::TrasTrcHigh, D4::TrcLow),
                         {.What = Kind::Fixed, .Byte = L3::TrpMin, .Fine = D4::TrcFine, .Value = Ns(420)},
                         High12(X3b::TrasTrcHigh, X3b::TrcLow, X3b::TrcFine, X3, FineFromRevision13),
                         High12(X4b::TrasTrcHigh, X4b::TrcLow, X4b::TrcFine, X4),
                         Agree | NotKept,
                         0};
// The 7.8 us sources use the picosecond conversion, while the 3.9 us of LPDDR3 and the
// extended-profile word go through the 1 % rule.
constexpr Calculator Trefi{&MrcTimingSet::Trefi,
                           &MrcUserTimingWords::Trefi,
                           Fixed(Ns(78000), PlainPicoseconds),
                           Fixed(Ns(78000), PlainPicoseconds),
                           Fixed(Ns(39000)),
                           {.What = Kind::Thousands, .Byte = X3b::Trefi, .Stride = X3},
                           Fixed(Ns(78000), PlainPicoseconds),
                           Agree | LpddrColumn,
                           0};
constexpr Calculator Trfc{&MrcTimingSet::Trfc,
                          &MrcUserTimingWords::Trfc,
                          Word(D3::Trfc),
                          Word(D4::Trfc1),
                          Word(L3::Trfc),
                          Word(X3b::Trfc, X3),
                          Word(X4b::Trfc1, X4),
                          Agree,
                          0};
// MergeMaximum keeps the larger of tRCD and tRP in the shared field. A user value is the same word
// for both, so merging it changes nothing.
constexpr Calculator Trp{&MrcTimingSet::TrcdTrp,
                         &MrcUserTimingWords::TrcdTrp,
                         Units(D3::TrpMin, D3::TrpFine),
                         Units(D4::TrpMin, D4::TrpFine),
                         Units(L3::TrpMin, L3::TrpFine),
                         Units(X3b::TrpMin, X3b::TrpFine, X3, FineFromRevision13),
                         Units(X4b::TrpMin, X4b::TrpFine, X4),
                         Agree | MergeMaximum,
                         0};
constexpr Calculator Tfaw{&MrcTimingSet::Tfaw,
                          &MrcUserTimingWords::Tfaw,
                          Low12(D3::TfawHigh, D3::TfawLow),
                          Low12(D4::TfawHigh, D4::TfawLow),
                          Fixed(Ns(500)),
                          Low12(X3b::TfawHigh, X3b::TfawLow, X3),
                          Low12(X4b::TfawHigh, X4b::TfawLow, X4),
                          Agree | LpddrColumn,
                          0};
// The extended profiles of both layouts give tRRD at the 256-byte layout's position.
constexpr Calculator Trrd{&MrcTimingSet::Trrd,
                          &MrcUserTimingWords::Trrd,
                          Units(D3::TrrdMin),
                          Fixed(Ns(100)),
                          Fixed(Ns(100)),
                          Units(X3b::TrrdMin, 0, X3),
                          Units(X3b::TrrdMin, 0, X3),
                          0,
                          4};
constexpr Calculator Trtp{&MrcTimingSet::Trtp,
                          &MrcUserTimingWords::Trtp,
                          Units(D3::TrtpMin),
                          Ns7p5,
                          Fixed(Ns(75)),
                          Units(X3b::TrtpMin, 0, X3),
                          Ns7p5,
                          Agree | Lpddr3AtLeast4,
                          0};
// The write recovery gets two extra roundings in ApplyDimmRules, one for DDR3 and one for LPDDR3
// keyed 0x0F. The DDR4 sources are rounded inside MrcNsToClocks15 instead.
constexpr Calculator Twr{&MrcTimingSet::Twr,
                         &MrcUserTimingWords::Twr,
                         Units(D3::TwrMin),
                         Ns15,
                         Fixed(Ns(150)),
                         Units(X3b::TwrMin, 0, X3),
                         Ns15,
                         Agree | OddToEven | Lpddr3Recovery,
                         0};
// DDR4 has no source here because its write-to-read delay is split into TwtrL and TwtrS below.
constexpr Calculator Twtr{&MrcTimingSet::Twtr,
                          &MrcUserTimingWords::Twtr,
                          Units(D3::TwtrMin),
                          Nothing,
                          Fixed(Ns(75)),
                          Units(X3b::TwtrMin, 0, X3),
                          Nothing,
                          Agree,
                          0};
// Exists for DDR4 only. With other DRAM types the sources give 0, so the field is written as 0
// unless the user set it; the same goes for the other calculators below with empty columns.
constexpr Calculator Trfc2{&MrcTimingSet::Trfc2,
                           &MrcUserTimingWords::Trfc2,
                           Nothing,
                           Word(D4::Trfc2),
                           Nothing,
                           Nothing,
                           Word(X4b::Trfc2, X4),
                           Agree,
                           0};
constexpr Calculator Trfc4{&MrcTimingSet::Trfc4,
                           &MrcUserTimingWords::Trfc4,
                           Nothing,
                           Word(D4::Trfc4),
                           Nothing,
                           Nothing,
                           Word(X4b::Trfc4, X4),
                           Agree,
                           0};
constexpr Calculator TrrdL{&MrcTimingSet::TrrdL,
                           &MrcUserTimingWords::TrrdL,
                           Nothing,
                           Units(D4::TrrdLMin, D4::TrrdLFine),
                           Nothing,
                           Nothing,
                           Units(X4b::TrrdLMin, X4b::TrrdLFine, X4),
                           Agree,
                           0};
constexpr Calculator TrrdS{&MrcTimingSet::TrrdS,
                           &MrcUserTimingWords::TrrdS,
                           Nothing,
                           Units(D4::TrrdSMin, D4::TrrdSFine),
                           Nothing,
                           Nothing,
                           Units(X4b::TrrdSMin, X4b::TrrdSFine, X4),
                           Agree,
                           0};
constexpr Calculator TwtrL{&MrcTimingSet::TwtrL,
                           &MrcUserTimingWords::TwtrL,
                           Nothing,
                           Fixed(Ns(75)),
                           Nothing,
                           Nothing,
                           Fixed(Ns(75)),
                           Agree,
                           0};
constexpr Calculator TwtrS{&MrcTimingSet::TwtrS,
                           &MrcUserTimingWords::TwtrS,
                           Nothing,
                           Fixed(Ns(25)),
                           Nothing,
                           Nothing,
                           Fixed(Ns(25)),
                           Agree,
                           0};
// The extended DDR3 profiles alone read a byte, where a result of 0 clocks stands for 2; the other
// sources are one clock.
constexpr Calculator CommandRate{&MrcTimingSet::CommandRate,
                                 &MrcUserTimingWords::CommandRate,
                                 Clocks(1),
                                 Clocks(1),
                                 Clocks(1),
                                 Units(X3b::CommandRate, 0, X3, ZeroMeansTwo),
                                 Clocks(1),
                                 Agree | StandardAtLeast1,
                                 0};

// The order of the tests matters. LpddrColumn goes first and so beats the extended columns;
// without it a 0xF1 image in a standard profile reads the Ddr3 column, as its bytes lie there. The
// result refers into Calc itself, which ApplyDimmRules relies on when it compares addresses.
const Source &ColumnOf(const Calculator &Calc, const SpdImage &Spd, UINT32 Profile) {
  if (Calc.Rules & LpddrColumn && Spd.IsLpddr3()) {
    return Calc.Lpddr3;
  }
  if (IsXmp(Profile)) {
    return Spd.Layout() == SpdLayout::Ddr3 ? Calc.XmpDdr3 : Calc.XmpDdr4;
  }
  if (Spd.Layout() == SpdLayout::Ddr3) {
    return Calc.Ddr3;
  }
  return Spd.Key() == SpdKey::Lpddr3 ? Calc.Lpddr3 : Calc.Ddr4;
}

// One DIMM's value of a timing in clocks of the profile's period.
UINT16 SourceClocks(MrcHostRecord &Host, const SpdSlot &Slot, const Source &From, UINT32 Profile, UINT32 TckFs) {
  SpdImage    Spd  = Slot.Image();
  MrcTimeBase Base = TimeBaseOf(Host, Slot, Profile);
  UINT16      Step = IsXmp(Profile) ? static_cast<UINT16>(From.Stride * (Profile - FirstXmp)) : UINT16{0};
  UINT16      At = static_cast<UINT16>(From.Byte + Step), At2 = static_cast<UINT16>(From.Byte2 + Step);
  INT8        Fine = 0;
  // For a source marked FineFromRevision13, other revisions leave the offset at 0, so the unit
  // count stands alone.
  if (From.Fine != 0 && ((From.Flags & FineFromRevision13) == 0 || Slot.Output.XmpRevision == XmpRevisionFineTrpTrc)) {
    Fine = Spd.Fine(static_cast<UINT16>(From.Fine + Step));
  }
  UINT64 Time = 0;
  switch (From.What) {
    case Kind::None:
      return 0;
    case Kind::Clocks:
      return static_cast<UINT16>(From.Value);
    case Kind::Clocks7p5:
      return MrcNsToClocks7p5(TckFs);
    case Kind::Clocks15:
      return MrcNsToClocks15(TckFs);
    case Kind::Units:
      Time = SpdTime(Host, Spd.Byte(At), Base.MediumFs, Fine, Base.FineFs);
      break;
    case Kind::Low12:
      // The high byte is shared by two timings, tRAS in the low nibble and tRC in the high one.
      // High byte 0x11 with low byte 0x18 gives 0x118 = 280 units, which is 35 ns at 125 ps.
      Time = SpdTime(Host, (Spd.Byte(At) & 0xFU) << 8 | Spd.Byte(At2), Base.MediumFs, 0, 0);
      break;
    case Kind::High12:
      // The same high byte 0x11 with the tRC low byte 0x81 gives 0x181 = 385 units, or 48.125 ns.
      Time = SpdTime(Host, (Spd.Byte(At) >> 4U) << 8 | Spd.Byte(At2), Base.MediumFs, Fine, Base.FineFs);
      break;
    case Kind::Word:
      Time = SpdTime(Host, Spd.Word(At), Base.MediumFs, 0, 0);
      break;
    case Kind::Thousands:
      // For example, a word of 62 at 125000 fs is 7750000 fs, and times 1000 it is 7.75 us.
      Time = Mul(Host, SpdTime(Host, Spd.Word(At), Base.MediumFs, 0, 0), 1000);
      break;
    case Kind::Fixed:
      Time = From.Value;
      if (From.Byte != 0) {
        Time += SpdTime(Host, Spd.Byte(At), Base.MediumFs, Fine, Base.FineFs);
      }
      break;
  }
  if (From.Flags & PlainPicoseconds) {
    return SpdTimeToClocksPs(Host, Time, TckFs);
  }
  UINT16 Count = SpdTimeToClocks(Host, Time, TckFs);
  if (From.Flags & ZeroMeansTwo && Count == 0) {
    Count = 2;
  }
  return Count;
}

// Applied to computed values only; a user's value skips these roundings. From has to be the
// reference ColumnOf returned, since a copy would fail the address comparison below.
UINT16 ApplyDimmRules(const Calculator &Calc, const SpdSlot &Slot, const Source &From, UINT16 Value) {
  SpdImage Spd = Slot.Image();
  // 9 becomes 10 and 15 becomes 16, while 5 and 7 stay odd: the DDR3 mode register has codes for 5
  // to 8 and from there on only for even values.
  if (Calc.Rules & OddToEven && Slot.Output.DramType == MrcDramType::Ddr3 && Value >= 9 && Value <= 15 &&
      (Value & 1) != 0) {
    Value++;
  }
  if (Calc.Rules & Lpddr3Recovery && Spd.Key() == SpdKey::Lpddr3 && &From == &Calc.Lpddr3) {
    // Rounding comes before the cap: 13 becomes 14, and 17 becomes 18 and is then cut to 16.
    if (Value > 12) {
      Value = static_cast<UINT16>((Value + 1) & ~1U);
    }
    Value = Value > 16 ? UINT16{16} : Value;
  }
  return Value;
}

// Runs one table row over the used profiles. Per DIMM a user value wins over the SPD, and the
// largest result is stored. Rules for single DIMMs act inside the visit, and rules for the merged
// value after it.
void RunCalculator(MrcHostRecord &Host, const Calculator &Calc) {
  for (UINT32 Profile = 0; Profile < MrcProfileCount; Profile++) {
    if (!MrcIsProfileUsed(Host, Profile)) {
      continue;
    }
    if ((Calc.Rules & NotKept) != 0 && !IsXmp(Profile)) {
      continue;
    }
    // The period is read back from the record, so this must run after the CAS latency step has
    // settled it.
    UINT32    TckFs   = ProfileTck(Host, Profile);
    UINT16    Largest = 0;
    Agreement Agreeing;
    ForEachPresentDimm(Host, [&](SpdSlot &Slot) {
      if (!Contributes(Slot, Profile)) {
        return;
      }
      UINT16 Value = 0;
      UINT16 User  = Profile == UserProfile && Calc.User != nullptr ? UserWord(Slot, Calc.User) : UINT16{0};
      // Without a clock even a user value is dropped, which leaves only the minimums below to set
      // the field.
      if (TckFs == 0) {
        Value = 0;
      } else if (User != 0) {
        Value = User;
      } else {
        const Source &From = ColumnOf(Calc, Slot.Image(), Profile);
        Value              = ApplyDimmRules(Calc, Slot, From, SourceClocks(Host, Slot, From, Profile, TckFs));
      }
      // Comes after the user value is taken, so a user's 2 or 3 is raised to 4 as well.
      if (Calc.Rules & Lpddr3AtLeast4 && TckFs != 0 && Slot.Image().IsLpddr3() && Value < 4) {
        Value = 4;
      }
      if (IsXmp(Profile) && (Calc.Rules & Agree) != 0) {
        // Values are compared in clocks after rounding, so DIMMs whose times differ slightly still
        // agree if they need the same count.
        Agreeing.Check(Host, Value);
      }
      Largest = Value > Largest ? Value : Largest;
    });
    if (Calc.Rules & NotKept) {
      continue;
    }
    // The minimum is applied to the merged value and so covers a profile that has no clock. For
    // tRRD this writes 4.
    Largest = Largest < Calc.Minimum ? Calc.Minimum : Largest;
    if (Calc.Rules & StandardAtLeast1 && !IsXmp(Profile) && Largest < 1) {
      Largest = 1;
    }
    // The shared field already holds what the earlier calculator stored for this profile.
    if (Calc.Rules & MergeMaximum) {
      UINT16 Current = ProfileSet(Host, Profile).*Calc.Field;
      Largest        = Current > Largest ? Current : Largest;
    }
    WriteAll(Host, Profile, Calc.Field, Largest);
  }
}

template <const Calculator &Calc>
BOOLEAN RunTable(MrcHostRecord &Host) {
  // The template turns each calculator into a plain function of the SpdTimingStep type, so that
  // table rows and hand-written steps fit in one array. It cannot fail.
  RunCalculator(Host, Calc);
  return TRUE;
}

// tRPab exists for LPDDR3 only; a value that does not fit next to the per-bank tRP is ignored.
BOOLEAN SpdCalcTrpab(MrcHostRecord &Host) {
  // With no LPDDR3 DIMM the step returns without writing Trpab at all, unlike the table timings,
  // which store 0.
  bool AnyLpddr3 = false;
  ForEachPresentDimm(Host, [&](SpdSlot &Slot) { AnyLpddr3 = AnyLpddr3 || Slot.Image().IsLpddr3(); });
  if (!AnyLpddr3) {
    return TRUE;
  }
  for (UINT32 Profile = 0; Profile < MrcProfileCount; Profile++) {
    if (!MrcIsProfileUsed(Host, Profile)) {
      continue;
    }
    // Needs the merged TrcdTrp, so this step has to follow both Trcd and Trp.
    MrcTimingSet Set     = ProfileSet(Host, Profile);
    UINT16       Largest = 0;
    ForEachPresentDimm(Host, [&](SpdSlot &Slot) {
      SpdImage Spd = Slot.Image();
      // Extended profiles are passed over here, but the write after the visit still runs and
      // stores 0 for them.
      if (!Spd.IsLpddr3() || !Contributes(Slot, Profile) || IsXmp(Profile) || Set.TckFs == 0) {
        return;
      }
      UINT16 Value = Profile == UserProfile ? UserWord(Slot, &MrcUserTimingWords::Trpab) : UINT16{0};
      if (Value == 0) {
        Source From =
            Spd.Layout() == SpdLayout::Ddr3 ? Units(D3::TrpabMin, D3::TrpabFine) : Units(L3::TrpabMin, L3::TrpabFine);
        Value = SourceClocks(Host, Slot, From, Profile, Set.TckFs);
      }
      // Accepts 4 up to TrcdTrp + 3. At 1250000 fs, 18 ns per bank is 15 clocks, so up to 18 is
      // allowed and an all-bank time of 21 ns, 17 clocks, is kept. A value outside the range is
      // not clamped, and this DIMM then adds nothing.
      if (Value < 4 || Value > Set.TrcdTrp + 3) {
        return;
      }
      Largest = Value > Largest ? Value : Largest;
    });
    WriteAll(Host, Profile, &MrcTimingSet::Trpab, Largest);
  }
  return TRUE;
}

// ---- supply voltage --------------------------------------------------------------------------------------------

constexpr UINT32 MinStandardVddMv = 1100, MinXmpVddMv = 1000, MaxXmpVddMv = 2000;

// A user voltage counts in the user profile only and is returned as given; SpdCalcVdd still
// applies its floor to it.
UINT32 DimmVddMv(MrcHostRecord &Host, const SpdSlot &Slot, UINT32 Profile) {
  SpdImage Spd = Slot.Image();
  if (Profile == UserProfile && Host.Input.Policy.UserVddMv != 0) {
    return Host.Input.Policy.UserVddMv;
  }
  if (IsXmp(Profile)) {
    UINT32 Mv = 0;
    UINT8  Byte;
    if (Spd.Layout() == SpdLayout::Ddr3) {
      Byte           = Spd.Byte(SpdXmpDdr3::Vdd + XmpStep(Spd, Profile));
      UINT32 Hundred = Byte & 0x1FU;
      // Bits 6:5 are whole volts and bits 4:0 steps of 50 mV: 0x2D is 1000 + 13 * 50 = 1650 mV.
      // Steps of 20 or more would reach the next volt and are held at 999.
      Mv             = ((Byte >> 5) & 3U) * 1000 + (Hundred < 20 ? Hundred * 50 : 999);
    } else {
      Byte       = Spd.Byte(SpdXmpDdr4::Vdd + XmpStep(Spd, Profile));
      UINT32 Ten = Byte & 0x7FU;
      // Here bit 7 is the whole volt and the rest are steps of 10 mV: 0xA3 is 35 * 10 + 1000 =
      // 1350 mV.
      Mv         = (Ten < 100 ? Ten * 10 : 999) + ((Byte & 0x80) != 0 ? 1000 : 0);
    }
    return Mv < MinXmpVddMv ? MinXmpVddMv : (Mv > MaxXmpVddMv ? MaxXmpVddMv : Mv);
  }
  if (Spd.Layout() == SpdLayout::Ddr3) {
    UINT8 Byte = Spd.Byte(SpdDdr3::Voltage);
    // Bit 2 is tested first, so a module that sets both bits gets the lower voltage. With neither
    // set it is 1500 mV.
    return (Byte & 4) != 0 ? 1200 : ((Byte & 2) != 0 ? 1350 : 1500);
  }
  if (Spd.Key() == SpdKey::Lpddr3) {
    return (Spd.Byte(SpdDdr4::Lpddr3Voltage) & 1) != 0 ? 1200 : 1500;
  }
  return 1200;
}

// One rail feeds the DIMMs, so the highest voltage among them is stored for all. The floor of 1100
// mV is for the standard and user profiles; an extended profile that no DIMM takes part in gets 0.
BOOLEAN SpdCalcVdd(MrcHostRecord &Host) {
  for (UINT32 Profile = 0; Profile < MrcProfileCount; Profile++) {
    if (!MrcIsProfileUsed(Host, Profile)) {
      continue;
    }
    UINT32 Largest = 0;
    ForEachPresentDimm(Host, [&](SpdSlot &Slot) {
      if (Contributes(Slot, Profile)) {
        UINT32 Mv = DimmVddMv(Host, Slot, Profile);
        Largest   = Mv > Largest ? Mv : Largest;
      }
    });
    if (!IsXmp(Profile) && Largest < MinStandardVddMv) {
      Largest = MinStandardVddMv;
    }
    Host.Output.VddMv[Profile] = Largest;
    for (MrcChannelOutput &Channel : Host.Output.Channels) {
      for (MrcDimmOutput &Dimm : Channel.Dimms) {
        Dimm.VddMv[Profile] = Largest;
      }
    }
  }
  return TRUE;
}

// ---- whole-number clock conversions ----------------------------------------------------------------------------

// Clocks of a time with the 1 % rule, in 32 bits: the remainder decides the last clock.
UINT32 Clocks32(UINT32 TimeFs, UINT32 TckFs) {
  if (TckFs == 0) {
    return 0;
  }
  // The extra clock is added only when the remainder exceeds 1 % of the period. At 1500000 fs the
  // margin is 15000: 13510000 fs leaves 10000 and stays at 9 clocks, while 13520000 leaves 20000
  // and takes 10.
  return TimeFs / TckFs + (TimeFs % TckFs > TckFs / 100 ? 1 : 0);
}

} // namespace

UINT64 SpdTime(MrcHostRecord &Host, UINT32 Units, UINT32 MediumFs, INT8 Fine, UINT32 FineFs) {
  UINT64 Medium = Mul(Host, Units, MediumFs);
  INT64  Offset = static_cast<INT64>(Fine) * static_cast<INT64>(FineFs);
  // The unsigned subtraction would wrap to a huge time if the negative offset were larger than the
  // unit part, so that case ends at 0.
  if (Offset < 0 && static_cast<UINT64>(-Offset) > Medium) {
    return 0;
  }
  return Offset < 0 ? Medium - static_cast<UINT64>(-Offset) : Medium + static_cast<UINT64>(Offset);
}

UINT16 SpdTimeToClocks(MrcHostRecord &Host, UINT64 TimeFs, UINT32 TckFs) {
  if (TckFs == 0) {
    return 0;
  }
  // The same rule as Clocks32, but in 64 bits for times such as 7.8 us. At 1250000 fs, 13750000 fs
  // is exactly 11 clocks, 13760000 is still 11 and 13770000 is 12.
  UINT64 Remainder = 0;
  UINT64 Whole     = Div(Host, TimeFs, TckFs, &Remainder);
  return Saturate16(Whole + (Remainder > TckFs / 100 ? 1 : 0));
}

UINT16 SpdTimeToClocksPs(MrcHostRecord &Host, UINT64 TimeFs, UINT32 TckFs) {
  // The period is cut to whole picoseconds, which can raise the count: for 7.8 us at 1071429 fs,
  // 7800000 / 1071 leaves a remainder and gives 7283, where SpdTimeToClocks gives 7280. A period
  // below 1 ps becomes 0 and returns 0.
  UINT32 TckPs = TckFs / 1000;
  if (TckPs == 0) {
    return 0;
  }
  UINT64 Remainder = 0;
  UINT64 Whole     = Div(Host, Div(Host, TimeFs, 1000, nullptr), TckPs, &Remainder);
  return Saturate16(Whole + (Remainder != 0 ? 1 : 0));
}

UINT16 MrcNsToClocks7p5(UINT32 TckFs) {
  UINT32 Count = TckFs == 0 ? 5 : Clocks32(7500000, TckFs);
  // The result is 5 to 10 or 12. 833333 fs gives 9 with a negligible remainder; 700000 fs gives
  // 11, which moves up to 12. With no clock it is the minimum, 5.
  Count        = Count < 5 ? 5 : (Count > 12 ? 12 : Count);
  return static_cast<UINT16>(Count == 11 ? 12 : Count);
}

UINT16 MrcNsToClocks15(UINT32 TckFs) {
  UINT32 Count = TckFs == 0 ? 10 : Clocks32(15000000, TckFs);
  // Rounds up to even before the clamp, so the result is even and between 10 and 24, with 22 moved
  // up to 24. At 833333 fs it is 18; at 700000 fs the 22 clocks become 24.
  Count        = (Count + 1) & ~1U;
  Count        = Count < 10 ? 10 : (Count > 24 ? 24 : Count);
  return static_cast<UINT16>(Count == 22 ? 24 : Count);
}

// The order is part of the logic. Time bases come before anything that reads SPD times, and the
// CAS latency step before the timings counted in clocks, as it may change the period. Trcd, Trp
// and SpdCalcTrpab must stay in that order because of the shared TrcdTrp field. The voltage step
// needs only to know which profiles are in use.
const SpdTimingStep SpdTimingTable[] = {
    SpdCalcTimebase, SpdCalcTck,      SpdCalcCasLatency, SpdCalcCasWriteLatency, RunTable<Tras>,        RunTable<Trcd>,
    RunTable<Trc>,   RunTable<Trefi>, RunTable<Trfc>,    RunTable<Trp>,          SpdCalcTrpab,          RunTable<Tfaw>,
    RunTable<Trrd>,  RunTable<Trtp>,  RunTable<Twr>,     RunTable<Twtr>,         RunTable<Trfc2>,       RunTable<Trfc4>,
    RunTable<TrrdL>, RunTable<TrrdS>, RunTable<TwtrL>,   RunTable<TwtrS>,        RunTable<CommandRate>, SpdCalcVdd,
};
// Follows the array's length by itself when a step is added. A const at namespace scope is
// internal by default, so the extern declarations in SpdInternal.h are what make this and the
// table visible elsewhere.
const UINT32 SpdTimingStepCount = sizeof(SpdTimingTable) / sizeof(SpdTimingTable[0]);

// The real-time clock.
#include "Emulation/Board/RealTimeClock.h"

#include <cstdio>

namespace Emulation {

namespace {

// Derives the time from a base in seconds plus the elapsed virtual time, and splits it into
// calendar fields at each read. Writing a time field shifts the base, so the clock runs on from
// the new value. Port accesses select an index first, then reach ReadByte or WriteByte, which
// share mRam; the binary-mode bit in register B sets the encoding for both.
constexpr U8 RegisterA = 0x0A, RegisterB = 0x0B, RegisterC = 0x0C, RegisterD = 0x0D;
constexpr U8 BinaryMode = 1 << 2, TwentyFourHours = 1 << 1;

// Days from 1970-01-01 to a civil date, and back (proleptic Gregorian calendar).
constexpr std::int64_t DaysFromCivil(std::int64_t Year, unsigned Month, unsigned Day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  Year -= Month <= 2;
  // Subtracting 399 makes the division round down for negative years too, which keeps Yoe within
  // 0..399.
  const std::int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
  const unsigned     Yoe = static_cast<unsigned>(Year - Era * 400);
  // March counts as month 0. The fraction gives the days before a month: for April, (153 * 1 + 2)
  // / 5 = 31, the length of March.
  const unsigned     Doy = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  const unsigned     Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2000-03-01, Era is 5 and Doe is 0, so the result is 730485 - 719468 = 11017.
  return Era * 146097 + static_cast<std::int64_t>(Doe) - 719468;
}

struct Civil {
  std::int64_t Year;
  unsigned     Month, Day;
};

// Undoes DaysFromCivil step by step, with the same March-based years.
constexpr Civil CivilFromDays(std::int64_t Days) {
  Days += 719468;
  const std::int64_t Era   = (Days >= 0 ? Days : Days - 146096) / 146097;
  const unsigned     Doe   = static_cast<unsigned>(Days - Era * 146097);
  // Leap days are taken out before dividing by 365. Day 1460, the leap day that ends the fourth
  // year, gives 1459 / 365 = 3; without the correction it would count as year 4.
  const unsigned     Yoe   = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const unsigned     Doy   = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const unsigned     Mp    = (5 * Doy + 2) / 153;
  const unsigned     Day   = Doy - (153 * Mp + 2) / 5 + 1;
  // Mp 10 and 11 are January and February, for which the return below adds the year that the
  // March-based count held back.
  const unsigned     Month = Mp < 10 ? Mp + 3 : Mp - 9;
  return {static_cast<std::int64_t>(Yoe) + Era * 400 + (Month <= 2), Month, Day};
}
static_assert(DaysFromCivil(2000, 3, 1) == 11017 && CivilFromDays(11017).Month == 3);

// One decimal digit per nibble, so 59 becomes 0x59; Value must not exceed 99.
U8 ToBcd(unsigned Value) {
  return static_cast<U8>((Value / 10) << 4 | Value % 10);
}
unsigned FromBcd(U8 Value) {
  return (Value >> 4) * 10 + (Value & 0xF);
}

} // namespace

RealTimeClock::RealTimeClock(const Wiring &Wires) : mTime(Wires.Time) {
  const auto Text = Wires.Settings.Text("rtc.time", "2026-01-01 00:00:00");
  int        Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  if (std::sscanf(Text.c_str(), "%d-%d-%d %d:%d:%d", &Year, &Month, &Day, &Hour, &Minute, &Second) != 6 ||
      Year < 2000 || Year > 2099 || Month < 1 || Month > 12 || Day < 1 || Day > 31 || Hour > 23 || Minute > 59 ||
      Second > 59) {
    Wires.Settings.Reject("rtc.time", "expected \"YYYY-MM-DD hh:mm:ss\" between 2000 and 2099");
  }
  // Now() is added on every read, so this is the time at virtual time 0, not at the moment of
  // construction.
  mBase           = static_cast<U64>(DaysFromCivil(Year, Month, Day)) * 86400 + Hour * 3600 + Minute * 60 + Second;
  mRam[RegisterA] = 0x26;            // 32.768 kHz divider, 1024 Hz periodic rate
  mRam[RegisterB] = TwentyFourHours; // BCD, 24-hour mode
  mRam[RegisterD] = 0x80;            // the battery is good
  Wires.Lines.ClaimIo("real-time clock", 0x70, 6, *this);
}

U64 RealTimeClock::Seconds() const {
  return mBase + mTime.Now() / Second;
}

// Time bytes are computed, not stored. Indexes 1, 3 and 5 lie between them but are plain RAM and
// take the default case.
U8 RealTimeClock::ReadByte(U8 Index) {
  const bool Binary = (mRam[RegisterB] & BinaryMode) != 0;
  auto       Encode = [Binary](unsigned Value) { return Binary ? static_cast<U8>(Value) : ToBcd(Value); };
  const U64  Now    = Seconds();
  const auto Date   = CivilFromDays(static_cast<std::int64_t>(Now / 86400));
  switch (Index) {
    case 0:
      return Encode(Now % 60);
    case 2:
      return Encode(Now / 60 % 60);
    case 4:
      return Encode(Now / 3600 % 24);
    case 6:
      // Needs no Encode, since 1..7 look the same in BCD and binary.
      return static_cast<U8>((Now / 86400 + 4) % 7 + 1); // 1970-01-01 was a Thursday; Sunday is 1
    case 7:
      return Encode(Date.Day);
    case 8:
      return Encode(Date.Month);
    case 9:
      return Encode(static_cast<unsigned>(Date.Year % 100));
    case RegisterA:
      return mRam[RegisterA] & 0x7F; // never inside an update
    case RegisterC: {
      const U8 Flags  = mRam[RegisterC];
      mRam[RegisterC] = 0; // reading clears the interrupt flags
      return Flags;
    }
    default:
      return mRam[Index];
  }
}

void RealTimeClock::WriteByte(U8 Index, U8 Value) {
  // These indexes only store a byte. The weekday is among them, but ReadByte goes on deriving it
  // from the date.
  if (Index > 9 || Index == 1 || Index == 3 || Index == 5 || Index == 6) {
    if (Index != RegisterC && Index != RegisterD) { // C and D are read-only
      mRam[Index] = Value;
    }
    return;
  }
  // Setting a time field moves the clock so that the field reads Value from now on.
  const bool     Binary = (mRam[RegisterB] & BinaryMode) != 0;
  const unsigned Wanted = Binary ? Value : FromBcd(Value);
  const U64      Now    = Seconds();
  auto           Date   = CivilFromDays(static_cast<std::int64_t>(Now / 86400));
  U64            Time   = Now % 86400;
  switch (Index) {
    case 0:
      Time = Time - Time % 60 + Wanted % 60;
      break;
    case 2:
      // Drops minutes and seconds, then puts the seconds back: at 01:10:05 (4205), writing 30
      // gives 4205 - 605 + 1800 + 5 = 5405, which is 01:30:05.
      Time = Time - Time % 3600 + (Wanted % 60) * 60 + Time % 60;
      break;
    case 4:
      Time = (Wanted % 24) * 3600 + Time % 3600;
      break;
    case 7:
      Date.Day = Wanted;
      break;
    case 8:
      Date.Month = Wanted;
      break;
    case 9:
      Date.Year = 2000 + Wanted % 100;
      break;
  }
  const U64 Target = static_cast<U64>(DaysFromCivil(Date.Year, Date.Month, Date.Day)) * 86400 + Time;
  // Setting the clock back makes the difference wrap, and the unsigned addition wraps again, so
  // mBase still ends up lower by the right amount.
  mBase += Target - Now;
}

U64 RealTimeClock::Read(U32 Offset, unsigned Size) {
  if (Size != 1) {
    return AllOnes(Size);
  }
  switch (Offset) {
    case 1:
    // Ports 0x71 and 0x75 share one index, so an index written to 0x70 also selects the byte seen
    // at 0x75.
    case 5:
      return ReadByte(mLowIndex);
    case 3:
      return ReadByte(mHighIndex);
    case 4:
      return mLowIndex;
    default:
      return 0xFF; // the index ports 0x70 and 0x72 are write-only
  }
}

void RealTimeClock::Write(U32 Offset, unsigned Size, U64 Value) {
  if (Size != 1) {
    return;
  }
  const U8 Byte = static_cast<U8>(Value);
  switch (Offset) {
    case 0:
      // Each write to 0x70 sets the NMI mask anew, even one meant only to select a byte.
      mNmiMasked = (Byte & 0x80) != 0;
      mLowIndex  = Byte & 0x7F;
      break;
    case 4:
      mLowIndex = Byte & 0x7F;
      break;
    case 2:
      mHighIndex = Byte;
      break;
    case 1:
    case 5:
      WriteByte(mLowIndex, Byte);
      break;
    case 3:
      WriteByte(mHighIndex, Byte);
      break;
  }
}

} // namespace Emulation

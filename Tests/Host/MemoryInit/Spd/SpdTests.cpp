// SPD processing over the board files' images: the decoded DIMMs and timings (checked against an independent
// decoder's reading of the same images), the frequency table, the profiles, and the refusals.
#include "SpdTestSupport.h"

#include <cstring>
#include <utility>

namespace {

// Runs SPD processing on simulated hosts and compares the records it leaves with numbers worked
// out beforehand. A test edits a board image, sets the global capability limits and the input
// policy, fits the image into slots and calls MrcSpdProcessing or one of its helpers, then reads
// the host's output region. Timings and voltages there are indexed by profile: 0 standard, 1 user,
// 2 and 3 the extended ones. The limits must be set before the run, and a host processed a second
// time has its outputs cleared first. These constants are clock periods in femtoseconds with two
// transfers a clock, so 833333 fs is 2400 MT/s.
constexpr UINT32 Tck2400 = 833333, Tck2133 = 938000, Tck1867 = 1071429, Tck1600 = 1250000, Tck1333 = 1500000,
                 Tck1067 = 1875000, Tck800 = 2500000, Tck2666 = 750000;

// gtest builds a new fixture object for each test, so Host starts fresh, while gCapabilityLimits
// is a global that outlives the object.
class Spd : public testing::Test {
protected:
  // Puts the limits back to their defaults (625000 fs, 133 MHz reference, 100 MHz not allowed);
  // without this a test would inherit whatever the test before it had set.
  void SetUp() override { gCapabilityLimits = {}; }

  MrcStatus Run() { return MrcSpdProcessing(*Host); }
  // Fits the same image into slot 0 of both channels and runs at once, so limits and policy have
  // to be in place before this call.
  MrcStatus FitBothChannels(const SpdBytes &Image) {
    Host.Fit(0, 0, Image);
    Host.Fit(1, 0, Image);
    return Run();
  }

  SpdHost Host;
};

// The reference board: one 8 GB DDR4-2400 x8 single-rank SO-DIMM per channel.
TEST_F(Spd, Ddr4SingleRankPerChannelGivesTheJedecTimingsAt2400) {
  SpdBytes Image = BoardSpd("Ddr4-2400-8G-1R.spd");
  // The bytes that make it this module.
  const std::pair<UINT16, UINT8> Bytes[] = {{2, 0x0C},  {3, 0x03},   {4, 0x85},  {5, 0x21},  {12, 0x01}, {13, 0x03},
                                            {18, 0x07}, {125, 0xD6}, {20, 0xF8}, {21, 0x0F}, {24, 0x6E}, {25, 0x6E},
                                            {26, 0x6E}, {27, 0x11},  {28, 0x00}, {30, 0xF0}, {31, 0x0A}, {37, 0xA8},
                                            {38, 0x1B}, {119, 0xB5}, {39, 0x28}, {118, 0x9C}};
  // Pins the image down before the timings are checked: if the board file changes, these bytes
  // fail first and explain why the clock counts further down no longer match.
  for (auto [At, Value] : Bytes) {
    EXPECT_EQ(Image[At], Value) << "byte " << At;
  }
  gCapabilityLimits.MinTckFs = Tck2400;
  ASSERT_EQ(FitBothChannels(Image), MrcStatus::Success);

  // Byte 24 is 0x6E, 110 medium units of 125 ps, so tAA is 13.75 ns; over 833333 fs that is 16.5
  // clocks, rounded up to CL 17.
  MrcTimingSet T = Host.Timings(0);
  EXPECT_EQ(ValueOf(T.TckFs), Tck2400);
  EXPECT_EQ(ValueOf(T.Cl), 17);
  EXPECT_EQ(ValueOf(T.Cwl), 16);
  EXPECT_EQ(ValueOf(T.TrcdTrp), 17);
  EXPECT_EQ(ValueOf(T.Tras), 39);
  // 350 ns over 833333 fs is a hair above 420 because the period itself is rounded down; the
  // expected 420 means the conversion must forgive that excess instead of rounding up to 421.
  EXPECT_EQ(ValueOf(T.Trfc), 420);
  EXPECT_EQ(ValueOf(T.Trfc2), 312);
  EXPECT_EQ(ValueOf(T.Trfc4), 192);
  EXPECT_EQ(ValueOf(T.Trefi), 9364);
  EXPECT_EQ(ValueOf(T.Tfaw), 26);
  EXPECT_EQ(ValueOf(T.TrrdS), 4);
  EXPECT_EQ(ValueOf(T.TrrdL), 6);
  EXPECT_EQ(ValueOf(T.Trrd), 12); // 10 ns
  EXPECT_EQ(ValueOf(T.Twr), 18);
  EXPECT_EQ(ValueOf(T.Trtp), 9);
  EXPECT_EQ(ValueOf(T.TwtrL), 9);
  EXPECT_EQ(ValueOf(T.TwtrS), 3);
  EXPECT_EQ(ValueOf(T.CommandRate), 1); // the capability checks raise it later
  // This field stays zero for DDR4; the LPDDR3 test further down is the one that expects a value
  // here.
  EXPECT_EQ(ValueOf(T.Trpab), 0);

  const MrcOutputRegion &Out = Host->Output;
  EXPECT_EQ(ValueOf(Out.TckFs), Tck2400);
  EXPECT_EQ(ValueOf(Out.DataRate), 2400U);
  EXPECT_EQ(ValueOf(Out.DramType), MrcDramType::Ddr4);
  EXPECT_EQ(ValueOf(Out.HalfStep), 0);
  EXPECT_EQ(ValueOf(Out.EccEnabled), 0);
  EXPECT_EQ(ValueOf(Out.VddMv[0]), 1200U);
  EXPECT_EQ(ValueOf(Out.MinActivateCount), 8);
  EXPECT_EQ(ValueOf(Out.Controller.PopulatedChannels), 2);
  EXPECT_EQ(ValueOf(Out.Controller.State), MrcRecordState::Present);
  for (const MrcChannelOutput &Channel : Out.Channels) {
    EXPECT_EQ(ValueOf(Channel.State), MrcRecordState::Present);
    EXPECT_EQ(ValueOf(Channel.DimmCount), 1U);
    // The mask holds two bits per slot, rank 0 of slot 0 being bit 0, so a single-rank DIMM in the
    // first slot gives 0x1.
    EXPECT_EQ(ValueOf(Channel.RankPresent), 0x1);
    const MrcDimmOutput &Dimm = Channel.Dimms[0];
    EXPECT_EQ(ValueOf(Dimm.State), MrcRecordState::Present);
    // Agrees with the geometry checked next: 65536 rows x 1024 columns x 16 banks x 8 bytes is 8
    // GB for the one rank.
    EXPECT_EQ(ValueOf(Dimm.SizeMb), 8192U);
    EXPECT_EQ(ValueOf(Dimm.Rows), 65536U);
    EXPECT_EQ(ValueOf(Dimm.Columns), 1024);
    EXPECT_EQ(ValueOf(Dimm.Ranks), 1);
    EXPECT_EQ(ValueOf(Dimm.BanksPerGroup), 4);
    EXPECT_EQ(ValueOf(Dimm.BankGroups), 4);
    EXPECT_EQ(ValueOf(Dimm.DeviceWidth), 8);
    EXPECT_EQ(ValueOf(Dimm.PrimaryBusWidth), 64);
    EXPECT_EQ(ValueOf(Dimm.Ecc), 0);
    EXPECT_EQ(ValueOf(Dimm.Rank1Mirrored), 0);
    // The second index is the profile, here the standard one; the DDR3 extended profile test reads
    // index 2 in the same way.
    MrcTimeBase Base = Channel.TimeBases[0][0];
    EXPECT_EQ(ValueOf(Base.MediumFs), 125000U);
    EXPECT_EQ(ValueOf(Base.FineFs), 1000U);
    EXPECT_EQ(ValueOf(Channel.Dimms[1].State), MrcRecordState::Enabled) << "an empty slot is not looked at";
  }
}

// The rows of the table below are what `decode-dimms` prints for the same images ("AA-RCD-RP-RAS as ..."): the
// controller's frequency limit moves the DIMMs down to each standard speed.
struct SpeedCase {
  const char *Image;
  // The limit handed to the capability step. It is what selects the speed, since the image itself
  // is the same in several rows.
  UINT32      MinTckFs;
  UINT32      DataRate;
  UINT16      Cl, TrcdTrp, Tras;
};

// Shows the rounding at each speed: a tAA of 13.75 ns takes 14.66 clocks of 938000 fs, hence CL 15
// at 2133, and exactly 11 clocks of 1250000 fs, hence CL 11 at 1600.
TEST_F(Spd, TimingsAtEachStandardSpeedAgreeWithAnIndependentDecoder) {
  const SpeedCase Cases[] = {
      {"Ddr4-2400-8G-1R.spd", Tck2400, 2400, 17, 17, 39},      {"Ddr4-2400-8G-1R.spd", Tck2133, 2133, 15, 15, 35},
      {"Ddr4-2400-8G-1R.spd", Tck1867, 1867, 13, 13, 30},      {"Ddr4-2400-8G-1R.spd", Tck1600, 1600, 11, 11, 26},
      {"Ddr4-2400-16G-2R-Ecc.spd", Tck2400, 2400, 17, 17, 39}, {"Ddr3L-1600-8G-2R.spd", Tck1600, 1600, 11, 11, 28},
      {"Ddr3L-1600-8G-2R.spd", Tck1333, 1333, 10, 10, 24},     {"Ddr3L-1600-8G-2R.spd", Tck1067, 1067, 8, 8, 19},
      {"Ddr3L-1600-8G-2R.spd", Tck800, 800, 6, 6, 14},
  };
  for (const SpeedCase &Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Image << " at " << Case.DataRate);
    // A new host per row keeps the timings and states of one speed from being mistaken for those
    // of the next.
    SpdHost Fresh;
    gCapabilityLimits.MinTckFs = Case.MinTckFs;
    Fresh.Fit(0, 0, BoardSpd(Case.Image));
    // A failed ASSERT leaves the whole test, so the rows after a refused one are not run; the
    // trace names the row that stopped it.
    ASSERT_EQ(MrcSpdProcessing(*Fresh), MrcStatus::Success);
    MrcTimingSet T = Fresh.Timings(0);
    EXPECT_EQ(ValueOf(Fresh->Output.DataRate), Case.DataRate);
    EXPECT_EQ(ValueOf(T.Cl), Case.Cl);
    EXPECT_EQ(ValueOf(T.TrcdTrp), Case.TrcdTrp);
    EXPECT_EQ(ValueOf(T.Tras), Case.Tras);
    ExpectConsistentSuccess(*Fresh);
  }
}

// Calls SpdValidateDimm by itself, without the frequency and timing steps, so the LPDDR3 row
// succeeds without the DQ and DQS byte maps that a full run checks.
TEST_F(Spd, DimmDescriptionsOfTheBoardImages) {
  struct {
    const char *Image;
    MrcDramType Type;
    UINT32      SizeMb;
    // Mirrored is 1 for the dual-rank DDR4 and DDR3 rows but 0 for the dual-rank LPDDR3 row. DDR3
    // and LPDDR3 count as one group of eight banks, DDR4 as four groups of four.
    UINT8       Ranks, Ecc, Mirrored, DeviceWidth, Banks, Groups;
    UINT32      Rows;
  } const Cases[] = {
      {"Ddr4-2400-8G-1R.spd", MrcDramType::Ddr4, 8192, 1, 0, 0, 8, 4, 4, 65536},
      {"Ddr4-2400-16G-2R.spd", MrcDramType::Ddr4, 16384, 2, 0, 1, 8, 4, 4, 65536},
      {"Ddr4-2400-8G-1R-Ecc.spd", MrcDramType::Ddr4, 8192, 1, 1, 0, 8, 4, 4, 65536},
      {"Ddr4-2400-16G-2R-Ecc.spd", MrcDramType::Ddr4, 16384, 2, 1, 1, 8, 4, 4, 65536},
      {"Ddr3L-1600-8G-2R.spd", MrcDramType::Ddr3, 8192, 2, 0, 1, 8, 8, 1, 32768},
      {"Lpddr3-1867-4G-2R.spd", MrcDramType::Lpddr3, 4096, 2, 0, 0, 32, 8, 1, 32768},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Image);
    SpdHost Fresh;
    // Channel 1, slot 1 is used because an index that is dropped or swapped with a constant 0
    // would go unnoticed in the first slot.
    Fresh.Fit(1, 1, BoardSpd(Case.Image));
    ASSERT_EQ(SpdValidateDimm(*Fresh, 0, 1, 1), MrcStatus::Success);
    const MrcDimmOutput &Dimm = Fresh->Output.Channels[1].Dimms[1];
    EXPECT_EQ(ValueOf(Dimm.State), MrcRecordState::Present);
    EXPECT_EQ(ValueOf(Dimm.DramType), Case.Type);
    EXPECT_EQ(ValueOf(Dimm.SizeMb), Case.SizeMb);
    EXPECT_EQ(ValueOf(Dimm.Ranks), Case.Ranks);
    EXPECT_EQ(ValueOf(Dimm.Ecc), Case.Ecc);
    EXPECT_EQ(ValueOf(Dimm.Rank1Mirrored), Case.Mirrored);
    EXPECT_EQ(ValueOf(Dimm.DeviceWidth), Case.DeviceWidth);
    EXPECT_EQ(ValueOf(Dimm.BanksPerGroup), Case.Banks);
    EXPECT_EQ(ValueOf(Dimm.BankGroups), Case.Groups);
    EXPECT_EQ(ValueOf(Dimm.Rows), Case.Rows);

    // The identity CRC is over the identity block the layout defines.
    UINT32       Length = 0;
    // Must follow the validation of the same slot, as the length depends on the layout found
    // there; an image of unknown layout gives a null pointer and length 0.
    const UINT8 *Area   = SpdGetManufacturerArea(*Fresh, 0, 1, 1, &Length);
    ASSERT_NE(Area, nullptr);
    EXPECT_EQ(Length, Case.Type == MrcDramType::Ddr3 ? 11U : 9U);
    UINT16 Crc = 0;
    // Recomputing the CRC over the returned area ties the stored identity to exactly that range: a
    // block one byte longer or shorter would give a different value.
    MrcSpdCrc16(Area, Length, &Crc);
    EXPECT_EQ(ValueOf(Dimm.IdentityCrc), Crc);
  }
}

// The same module is validated twice with both policy flags on, so the difference in refresh
// handling comes from byte 31 alone.
TEST_F(Spd, Ddr3ThermalAndRefreshProperties) {
  SpdBytes Image           = BoardSpd("Ddr3L-1600-8G-2R.spd");
  // 0x85 has bits 7, 2 and 0 set; the second half of the test keeps only bit 0, the extended
  // temperature range.
  Image[31]                = 0x85; // extended temperature, auto self-refresh, partial-array self-refresh
  // Both features need the policy's consent as well as the module's support, so both flags are
  // raised; DoubleRefresh then stays 0 only because auto self-refresh takes precedence.
  Host->Input.Policy.Flags = static_cast<UINT32>(MemoryConfigFlags::DoubleRefreshExtendedTemp.Of(1) |
                                                 MemoryConfigFlags::AutoSelfRefreshAllowed.Of(1));
  Host.Fit(0, 0, Image);
  ASSERT_EQ(SpdValidateDimm(*Host, 0, 0, 0), MrcStatus::Success);
  const MrcDimmOutput &Dimm = Host->Output.Channels[0].Dimms[0];
  EXPECT_EQ(ValueOf(Dimm.AutoSelfRefresh), 1);
  EXPECT_EQ(ValueOf(Dimm.DoubleRefresh), 0) << "auto self-refresh makes the double rate unnecessary";
  EXPECT_EQ(ValueOf(Dimm.PartialArraySelfRefresh), 1);
  EXPECT_EQ(ValueOf(Dimm.ExtendedTemperature), 1);

  Image[31] = 0x01; // the board file's module: extended temperature without auto self-refresh
  // The same slot is filled again, so AutoSelfRefresh has to go back from 1 to 0 and DoubleRefresh
  // from 0 to 1.
  Host.Fit(0, 0, Image);
  ASSERT_EQ(SpdValidateDimm(*Host, 0, 0, 0), MrcStatus::Success);
  EXPECT_EQ(ValueOf(Host->Output.Channels[0].Dimms[0].AutoSelfRefresh), 0);
  EXPECT_EQ(ValueOf(Host->Output.Channels[0].Dimms[0].DoubleRefresh), 1);
}

// ---- frequency table ---------------------------------------------------------------------------------------

TEST_F(Spd, FrequencyLookups) {
  // This lookup wants an exact data rate and answers 2500000 fs, the period of 800 MT/s, when no
  // row matches.
  EXPECT_EQ(MrcFrequencyToTck(2133), Tck2133);
  EXPECT_EQ(MrcFrequencyToTck(1866), 2500000U) << "no row of exactly 1866 MT/s";
  EXPECT_EQ(MrcFrequencyToTck(4133), 483871U);

  struct {
    // The requested period, which need not be one of the table: the lookup settles on a row that
    // is not faster. 833000 fs is shorter than 833333 fs and so still gives 2400.
    UINT32            TckFs;
    MrcReferenceClock Reference;
    UINT32            DataRate;
    // Expected half-step mark: 1 when the chosen rate is a half step of the 133 MHz reference,
    // such as 2267 or 1467.
    UINT8             Half;
  } const Cases[] = {
      {833000, MrcReferenceClock::Ref133Mhz, 2400, 0},
      {833334, MrcReferenceClock::Ref133Mhz, 2267, 1}, // just slower than 2400: 2300, then the 133 MHz half step
      {1363000, MrcReferenceClock::Ref133Mhz, 1467, 1},
      {1363000, MrcReferenceClock::Ref100Mhz, 1400, 0}, // 1467 is a 133 MHz half step: fall back to 1400
      {700000, MrcReferenceClock::Ref100Mhz, 2800, 0},
      {1, MrcReferenceClock::Ref133Mhz, 4133, 1},
      {2500001, MrcReferenceClock::Ref133Mhz, 0x7FFFFFFF, 0}, // slower than the table: the sentinel
      {0, MrcReferenceClock::Ref133Mhz, 0, 0},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.TckFs << " fs");
    // Row and RowTck start with values the call has to replace, because Row is used straight away
    // to index the table and RowTck is compared with the entry found there. That holds for the
    // sentinel and for a period of 0 too.
    UINT32 Row = 99, RowTck = 0;
    UINT8  Half = 0;
    EXPECT_EQ(MrcGetSupportedFrequency(*Host, Case.Reference, Case.TckFs, &Row, &RowTck, &Half), Case.DataRate);
    EXPECT_EQ(Half, Case.Half);
    EXPECT_EQ(RowTck, ValueOf(MrcFrequencyTable[Row].TckFs));
    // The three output pointers are optional: passing null must leave the returned data rate
    // unchanged.
    EXPECT_EQ(MrcGetSupportedFrequency(*Host, Case.Reference, Case.TckFs, nullptr, nullptr, nullptr), Case.DataRate);
  }
}

TEST_F(Spd, Crc16AndClockCounts) {
  UINT16 Crc = 1;
  // 0x31C3 is the well-known check value of CRC-16 with polynomial 0x1021 and initial value 0 over
  // these nine digits. Crc starts at 1 so that a call that writes nothing is noticed.
  EXPECT_TRUE(MrcSpdCrc16(reinterpret_cast<const UINT8 *>("123456789"), 9, &Crc));
  EXPECT_EQ(Crc, 0x31C3);
  // With length 0 the data pointer is not needed, and the result is the initial value 0 rather
  // than the CRC left by the call before.
  EXPECT_TRUE(MrcSpdCrc16(nullptr, 0, &Crc));
  EXPECT_EQ(Crc, 0);
  // An image of no known layout has no identity block.
  UINT32 Length = 7;
  // Length starts at 7 to show that the refusal also resets it; a caller that looks only at the
  // length then covers no bytes.
  EXPECT_EQ(SpdGetManufacturerArea(*Host, 0, 0, 0, &Length), nullptr);
  EXPECT_EQ(Length, 0U);
  // The board images carry the checksum their layout defines.
  for (const char *Name : {"Ddr4-2400-8G-1R.spd", "Ddr3L-1600-8G-2R.spd", "Lpddr3-1867-4G-2R.spd"}) {
    SpdBytes Image = BoardSpd(Name);
    SpdBytes Fixed = Image;
    // Recomputing the checksums of an unedited image must change nothing, which checks the image
    // files and the helper against each other.
    FixSpdChecksums(Fixed);
    EXPECT_EQ(Image, Fixed) << Name;
  }

  // 7.5 ns and 15 ns in clocks, held to 5..12 and 10..24. At 800 MT/s the plain counts would be 3
  // and 6 and are raised to 5 and 10. In each row Wr is twice Rtp, and a period of 0 gives the
  // lower bounds instead of a division by zero.
  struct {
    UINT32 TckFs;
    UINT16 Rtp, Wr;
  } const Clocks[] = {
      {0, 5, 10},        {Tck2400, 9, 18}, {Tck2133, 8, 16},
      {Tck2666, 10, 20}, {625000, 12, 24}, {555556, 12, 24}, // 13.5 and 27 clocks: capped
      {681818, 12, 24},                                      // 11 becomes 12, 22 becomes 24
      {Tck800, 5, 10},
  };
  for (const auto &Case : Clocks) {
    SCOPED_TRACE(Case.TckFs);
    EXPECT_EQ(MrcNsToClocks7p5(Case.TckFs), Case.Rtp);
    EXPECT_EQ(MrcNsToClocks15(Case.TckFs), Case.Wr);
  }
}

// ---- profiles ----------------------------------------------------------------------------------------------

TEST_F(Spd, ExtendedProfileRunsAtItsOwnRateAndVoltage) {
  // The default limit would do as well, but this one makes 2667 MT/s the fastest rate on offer, so
  // the profile runs right at the edge.
  gCapabilityLimits.MinTckFs = Tck2666;
  Host->Input.Policy.Profile = MrcMemoryProfile::Xmp1;
  ASSERT_EQ(FitBothChannels(BoardSpd("Ddr4-2400-8G-1R-Xmp2666.spd")), MrcStatus::Success);
  // The value is a bit mask: 1 means that only extended profile 1 can be used. XmpTck is indexed
  // from that profile, so entry 0 belongs to it.
  EXPECT_EQ(ValueOf(Host->Output.XmpProfilesUsable), 1);
  EXPECT_EQ(ValueOf(Host->Output.XmpTck[0]), 750000U);
  MrcTimingSet Xmp = Host.Timings(2);
  EXPECT_EQ(ValueOf(Xmp.TckFs), Tck2666);
  EXPECT_EQ(ValueOf(Xmp.Cl), 16);
  EXPECT_EQ(ValueOf(Xmp.TrcdTrp), 16);
  EXPECT_EQ(ValueOf(Xmp.Cwl), 18);
  EXPECT_EQ(ValueOf(Xmp.Tras), 43);
  EXPECT_EQ(ValueOf(Host->Output.VddMv[2]), 1350U);
  // The top-level rate and period follow the selected profile, while the standard timings in index
  // 0 keep the DIMM's own 2400.
  EXPECT_EQ(ValueOf(Host->Output.DataRate), 2667U);
  EXPECT_EQ(ValueOf(Host->Output.TckFs), Tck2666);
  // The standard profile is still derived, at the DIMM's own speed.
  EXPECT_EQ(Host.Timings(0).TckFs, Tck2400);
  EXPECT_EQ(Host.Timings(0).Cl, 17);
  EXPECT_EQ(Host.Timings(3).TckFs, 0U) << "profile 2 is not enabled";
}

// The extended profile of the 256-byte layout has its own time bases and gives most timings itself.
TEST_F(Spd, Ddr3ExtendedProfile) {
  // tCK is 9 medium units of 125 ps less 54 fine units of 1 ps, 1071 ps, which lands on the 1867
  // row. tAA is 0x5E units, 11.75 ns, or 10.97 clocks, so CL 11.
  SpdBytes                       Image     = BoardSpd("Ddr3L-1600-8G-2R.spd");
  const std::pair<UINT16, UINT8> Profile[] = {
      {176, 0x0C}, {177, 0x4A}, {178, 0x01}, {179, 0x13}, {180, 1},    {181, 8},    {184, 0x11}, // MTB 1/8 ns
      {185, 0x2A},                                                                               // 1.5 V
      {186, 9},    {211, 0xCA},                                                                  // tCK 1.071 ns
      {187, 0x5E}, {188, 0xFE}, {189, 0x03},                                                     // tAA, CL 5..13
      {190, 77},   {191, 0x5E}, {192, 0x5E}, {193, 0x78}, {194, 0x11}, {195, 0x10}, {196, 0x6E}, {197, 62}, {198, 0},
      {199, 0x20}, {200, 0x08}, {201, 0x3C}, {202, 0x30}, {203, 0x00}, {204, 0xF0}, {205, 0x3C}, {208, 0},
  };
  for (auto [At, Value] : Profile) {
    Image[At] = Value;
  }
  Host->Input.Policy.Profile = MrcMemoryProfile::Xmp1;
  Host.Fit(0, 0, Image);
  ASSERT_EQ(Run(), MrcStatus::Success);
  MrcTimingSet T = Host.Timings(2);
  EXPECT_EQ(ValueOf(T.TckFs), Tck1867);
  EXPECT_EQ(ValueOf(T.Cl), 11);
  EXPECT_EQ(ValueOf(T.Cwl), 9);
  EXPECT_EQ(ValueOf(T.TrcdTrp), 11);
  EXPECT_EQ(ValueOf(T.Tras), 32);
  // 62000 x 0.125 ns is 7750 ns, and over 1071429 fs that is 7233.3 clocks, rounded up.
  EXPECT_EQ(ValueOf(T.Trefi), 7234); // 62 thousand medium units
  EXPECT_EQ(ValueOf(T.Trfc), 243);
  EXPECT_EQ(ValueOf(T.Twr), 14);
  EXPECT_EQ(ValueOf(T.Trtp), 7);
  EXPECT_EQ(ValueOf(T.Trrd), 6);
  EXPECT_EQ(ValueOf(T.Tfaw), 28);
  EXPECT_EQ(ValueOf(T.Twtr), 7);
  EXPECT_EQ(ValueOf(T.CommandRate), 2) << "0 clocks in the profile means two";
  EXPECT_EQ(ValueOf(Host->Output.VddMv[2]), 1500U);
  EXPECT_EQ(Host->Output.Channels[0].Dimms[0].XmpRevision, 0x13);
  // Index 2 holds the time base the profile brings along: 1/8 ns, written as 125000 fs.
  MrcTimeBase Base = Host->Output.Channels[0].TimeBases[0][2];
  EXPECT_EQ(Base.MediumFs, 125000U);
  EXPECT_EQ(Base.FineFs, 1000U);
}

TEST_F(Spd, ExtendedProfileTakesThe100MhzReferenceWhenItIsFaster) {
  SpdBytes Image = BoardSpd("Ddr4-2400-8G-1R-Xmp2666.spd");
  // 5 x 125 ps plus the 41 ps of byte 431 gives 666 ps. The 3000 MT/s row is the nearest that is
  // not faster; without the 100 MHz reference the next one down is 2933.
  Image[396]     = 0x05; // tCK 0.666 ns: 3000 MT/s, a rate only the 100 MHz reference makes
  Image[431]     = 41;
  for (UINT8 Allowed : {UINT8{1}, UINT8{0}}) {
    SCOPED_TRACE(Allowed);
    SpdHost Fresh;
    // Set to the period of 4133 MT/s so that the controller is no obstacle and the reference clock
    // alone decides between the two rates.
    gCapabilityLimits.MinTckFs         = 483871;
    gCapabilityLimits.Ref100MhzAllowed = Allowed;
    Fresh->Input.Policy.Profile        = MrcMemoryProfile::Xmp1;
    Fresh.Fit(0, 0, Image);
    ASSERT_EQ(MrcSpdProcessing(*Fresh), MrcStatus::Success);
    EXPECT_EQ(ValueOf(Fresh->Output.DataRate), Allowed ? 3000U : 2933U);
    EXPECT_EQ(ValueOf(Fresh->Output.ReferenceClock),
              Allowed ? MrcReferenceClock::Ref100Mhz : MrcReferenceClock::Ref133Mhz);
    // The latency is the same at both rates: 18 clocks last 12.0 ns at 3000 MT/s and 12.27 ns at
    // 2933.
    EXPECT_EQ(ValueOf(Fresh.Timings(2).Cl), 18);
    ExpectConsistentSuccess(*Fresh);
  }
}

// The disagreement is about the clock of profile 1, yet profile 2 is the one selected: one
// mismatch has to rule out both.
TEST_F(Spd, DimmsThatDisagreeOnAnExtendedProfileStopEveryExtendedProfile) {
  gCapabilityLimits.MinTckFs = Tck2666;
  SpdBytes Other             = BoardSpd("Ddr4-2400-8G-1R-Xmp2666.spd");
  Other[396]                 = 0x07; // tCK 0.875 ns in profile 1
  Other[386]                 = 0x03; // and profile 2 enabled on both: the bits agree
  SpdBytes First             = BoardSpd("Ddr4-2400-8G-1R-Xmp2666.spd");
  First[386]                 = 0x03;
  Host->Input.Policy.Profile = MrcMemoryProfile::Xmp2;
  Host.Fit(0, 0, First);
  Host.Fit(1, 0, Other);
  EXPECT_EQ(Run(), MrcStatus::ConfigNotSupported) << "the selected profile got no timings";
  EXPECT_EQ(ValueOf(Host->Output.XmpProfilesUsable), 0);
  EXPECT_EQ(Host.Timings(3).Cl, 0) << "no extended timing is used after the disagreement";
  EXPECT_EQ(ValueOf(Host->Output.Controller.PopulatedChannels), 0);

  // The same two DIMMs in the standard profile are fine.
  Host.ClearOutputs();
  Host->Input.Policy.Profile = MrcMemoryProfile::Standard;
  EXPECT_EQ(Run(), MrcStatus::Success);
}

TEST_F(Spd, UserProfileTakesTheUserWordsAndTheRestFromTheSpd) {
  gCapabilityLimits.MinTckFs   = Tck2400;
  Host->Input.Policy.Profile   = MrcMemoryProfile::User;
  Host->Input.Policy.UserVddMv = 1250;
  SpdBytes Image               = BoardSpd("Ddr4-2400-8G-1R.spd");
  Host.Fit(0, 0, Image);
  // Zero in a user word means not given, so the words start out cleared and only the three set
  // here override the SPD; tRCD/tRP and the clock come from the module.
  MrcUserTimingWords Words                     = {};
  Words.Cl                                     = 19;
  Words.Tras                                   = 44;
  Words.CommandRate                            = 2;
  Host->Input.Channels[0].Dimms[0].UserTimings = Words;
  ASSERT_EQ(Run(), MrcStatus::Success);
  MrcTimingSet User = Host.Timings(1);
  EXPECT_EQ(ValueOf(User.TckFs), Tck2400);
  EXPECT_EQ(ValueOf(User.Cl), 19);
  EXPECT_EQ(ValueOf(User.Tras), 44);
  EXPECT_EQ(ValueOf(User.CommandRate), 2);
  EXPECT_EQ(ValueOf(User.TrcdTrp), 17) << "not given: the SPD's value";
  EXPECT_EQ(ValueOf(Host->Output.VddMv[1]), 1250U);
  // The user words must not reach the standard profile, which keeps CL 17 beside the user's 19.
  EXPECT_EQ(Host.Timings(0).Cl, 17);
}

// ---- stepping down and half steps --------------------------------------------------------------------------

TEST_F(Spd, NoLatencyAtTheDimmsRateStepsDownToAFullStepRow) {
  gCapabilityLimits.MinTckFs = 625000;
  Host->Input.Policy.Flags   = static_cast<UINT32>(MemoryConfigFlags::HalfStepAllowed.Of(1));
  SpdBytes Image             = BoardSpd("Ddr3L-1600-8G-2R.spd");
  // 11 x 125 ps less the 12 ps of byte 34 is 1363 ps, which falls on the 1467 MT/s row. That row
  // exists only as a half step, hence the policy flag above.
  Image[12]                  = 11; // tCKmin 1.363 ns: the 1467 MT/s half step
  Image[34]                  = static_cast<UINT8>(-12);
  FixSpdChecksums(Image);
  Host.Fit(0, 0, Image);
  ASSERT_EQ(Run(), MrcStatus::Success);
  EXPECT_EQ(ValueOf(Host->Output.DataRate), 1467U);
  EXPECT_EQ(Host.Timings(0).Cl, 11);
  EXPECT_EQ(ValueOf(Host->Output.HalfStep), 1);

  // Without CL 11 the half-step row has no latency: the next row the 133 MHz clock makes is 1333 (1400 is a
  // 100 MHz row), and there the controller no longer runs half steps.
  Image[14] = 0x7E; // CL 5..10
  // Both edits of this image are followed by a new checksum, so the image fitted each time is
  // consistent in itself.
  FixSpdChecksums(Image);
  SpdHost Fresh;
  // The flag is carried over so that half steps are still allowed: HalfStep becomes 0 because of
  // the new rate and not because of the policy.
  Fresh->Input.Policy.Flags = Host->Input.Policy.Flags;
  Fresh.Fit(0, 0, Image);
  ASSERT_EQ(MrcSpdProcessing(*Fresh), MrcStatus::Success);
  EXPECT_EQ(ValueOf(Fresh->Output.DataRate), 1333U);
  EXPECT_EQ(Fresh.Timings(0).Cl, 10);
  EXPECT_EQ(ValueOf(Fresh->Output.HalfStep), 0);
}

TEST_F(Spd, StepDownUsesTheSlowestDimmsLatencyTime) {
  // DIMM B has the longer tAA; A is examined last. After the step down the latency must still cover B.
  gCapabilityLimits.MinTckFs = Tck2400;
  SpdBytes A                 = BoardSpd("Ddr4-2400-8G-1R.spd");
  SpdBytes B                 = A;
  // 0x78 is 120 units of 125 ps, 15 ns, and 15 ns over 833333 fs is 18 clocks.
  B[24]                      = 0x78; // tAA 15 ns: CL 18 at 2400
  B[20]                      = 0x00; // and no CL below 16 at all
  B[21]                      = 0x0F; // CL 15..18
  // Bit 0 of byte 20 stands for CL 7, so bits 0 to 2 of byte 21 are CL 15 to 17. The latencies
  // both modules share are therefore 15, 16 and 17.
  A[21]                      = 0x07; // A supports CL 10..17 only
  Host.Fit(0, 0, B);
  // A goes into channel 1 so that it is examined after B; a step down that kept only the last
  // DIMM's tAA would settle on CL 15.
  Host.Fit(1, 0, A);
  ASSERT_EQ(Run(), MrcStatus::Success);
  MrcTimingSet T = Host.Timings(0);
  // 2400: 18 is not in A's mask, 17 not enough for B. 2133: B needs 16 (15 ns / 0.938 ns); A alone would give 15,
  // which both support but which is too short for B.
  EXPECT_EQ(ValueOf(T.TckFs), Tck2133);
  EXPECT_EQ(ValueOf(T.Cl), 16);
  // States the rule apart from the table: 16 x 938000 fs is 15.008 ns and covers B, whereas 15
  // clocks would last only 14.07 ns.
  EXPECT_GE(static_cast<UINT64>(T.Cl) * T.TckFs, 15000000U);
}

TEST_F(Spd, Ddr4NeverRunsCl23) {
  gCapabilityLimits.MinTckFs = 625000;
  SpdBytes Image             = BoardSpd("Ddr4-2400-8G-1R.spd");
  Image[18]                  = 0x05; // tCK 0.625 ns: 3200 MT/s, where tAA 13.75 ns needs CL 22
  Image[125]                 = 0;
  // With bit 0 of byte 20 as CL 7, bits 0 and 1 of byte 22 are CL 23 and 24. The module needs 22,
  // so 23 is the first one long enough and has to be passed over.
  Image[20] = 0x00, Image[21] = 0x00, Image[22] = 0x03, Image[23] = 0x00; // CL 23 and 24 only
  Host.Fit(0, 0, Image);
  ASSERT_EQ(Run(), MrcStatus::Success);
  // The period is checked too: skipping 23 must lead to 24 at the same rate, not to a slower
  // clock.
  EXPECT_EQ(Host.Timings(0).TckFs, 625000U);
  EXPECT_EQ(Host.Timings(0).Cl, 24) << "the mode register has no code for 23";
}

// ---- DDR3 and LPDDR3 rules ---------------------------------------------------------------------------------

TEST_F(Spd, Ddr3VoltageAndOddWriteRecovery) {
  gCapabilityLimits.MinTckFs = Tck1600;
  SpdBytes Image             = BoardSpd("Ddr3L-1600-8G-2R.spd");
  Image[6]                   = 0x06; // 1.35 V and 1.25 V operable
  // 110 units of 125 ps are 13.75 ns, 11 clocks of 1250000 fs; the result expected below is the
  // next even count, 12.
  Image[17]                  = 110;  // tWR 13.75 ns: 11 clocks at 1600
  Host.Fit(0, 0, Image);
  ASSERT_EQ(Run(), MrcStatus::Success);
  // With 1.25 V marked as operable the supply goes down to 1200 mV instead of the 1350 mV the
  // module is also marked for.
  EXPECT_EQ(ValueOf(Host->Output.VddMv[0]), 1200U);
  EXPECT_EQ(Host.Timings(0).Twr, 12);
  EXPECT_EQ(Host.Timings(0).Cwl, 8);
  EXPECT_EQ(ValueOf(Host->Output.Channels[0].RankPresent), 0x3);
}

TEST_F(Spd, Lpddr3BelowTwelveHundredRunsCwl7AndCl10) {
  // Slows the module to 1067, where a clock is 1.875 ns: 50 ns are then 26.7 clocks, rounded up to
  // 27, and 18 ns are 9.6, rounded up to 10.
  gCapabilityLimits.MinTckFs = Tck1067;
  Host.Fit(0, 0, BoardSpd("Lpddr3-1867-4G-2R.spd"));
  // A reference into the live input record, so the maps spoiled further down take effect on the
  // next run without fitting the DIMM again.
  MrcChannelInput &Channel = Host->Input.Channels[0];
  const UINT8      Dqs[8]  = {1, 0, 3, 2, 5, 4, 7, 6};
  std::memcpy(Channel.Lpddr3DqsByteMap, Dqs, sizeof(Dqs));
  const UINT8 Dq[12] = {0x0F, 0xF0, 0x00, 0xF0, 0x0F, 0xF0, 0x0F, 0, 0, 0, 0, 0};
  std::memcpy(&Channel.Lpddr3DqByteMap, Dq, sizeof(Dq));
  ASSERT_EQ(Run(), MrcStatus::Success);
  MrcTimingSet T = Host.Timings(0);
  EXPECT_EQ(ValueOf(T.TckFs), Tck1067);
  EXPECT_EQ(ValueOf(T.Cwl), 7);
  EXPECT_EQ(ValueOf(T.Cl), 10);
  EXPECT_EQ(ValueOf(T.Tfaw), 27);    // 50 ns
  EXPECT_EQ(ValueOf(T.Tras), 23);    // 42 ns
  EXPECT_EQ(ValueOf(T.Trefi), 2080); // 3.9 us
  EXPECT_EQ(ValueOf(T.TrcdTrp), 10); // 18 ns
  EXPECT_EQ(ValueOf(T.Trpab), 12);   // 21 ns
  EXPECT_EQ(ValueOf(T.Twr), 8);
  EXPECT_EQ(ValueOf(T.Trtp), 4);
  EXPECT_EQ(ValueOf(Host->Output.VddMv[0]), 1200U);

  // A DQS map that is no permutation, or DQ halves that do not cover the byte, refuse the board.
  Channel.Lpddr3DqsByteMap[7] = 0;
  Host.ClearOutputs();
  EXPECT_EQ(Run(), MrcStatus::InvalidArgument);
  std::memcpy(Channel.Lpddr3DqsByteMap, Dqs, sizeof(Dqs));
  Host.ClearOutputs();
  // Proves the board is accepted again with the map restored, so the refusal that follows can only
  // come from the DQ map.
  ASSERT_EQ(Run(), MrcStatus::Success);
  // Only the second byte differs: 0x0F and 0x70 together make 0x7F and leave bit 7 uncovered,
  // where 0x0F and 0xF0 made 0xFF.
  const UINT8 BadDq[12] = {0x0F, 0x70, 0x00, 0xF0, 0x0F, 0xF0, 0x0F, 0, 0, 0, 0, 0};
  std::memcpy(&Channel.Lpddr3DqByteMap, BadDq, sizeof(BadDq));
  Host.ClearOutputs();
  EXPECT_EQ(Run(), MrcStatus::InvalidArgument);
}

// ---- refusals ----------------------------------------------------------------------------------------------

TEST_F(Spd, Refusals) {
  SpdBytes Ddr4 = BoardSpd("Ddr4-2400-8G-1R.spd");
  SpdBytes Ddr3 = BoardSpd("Ddr3L-1600-8G-2R.spd");
  // Takes the image by value and returns the edited copy, so Ddr4 and Ddr3 stay intact for the
  // other rows and calls can be nested for two edits.
  auto     With = [](SpdBytes Image, UINTN At, UINT8 Value) {
    Image[At] = Value;
    return Image;
  };
  struct {
    const char *What;
    // Images for slot 0 of channel 0 and of channel 1; an empty vector leaves the slot unfitted.
    SpdBytes    Slot0, Slot1;
    UINT8       Ddr4Only;
    MrcStatus   Status;
  } const Cases[] = {
      {"registered module", With(Ddr4, 3, 0x01), {}, 0, MrcStatus::UnsupportedModule},
      {"registered module of an unknown type", With(With(Ddr4, 2, 0x99), 3, 0x01), {}, 0, MrcStatus::UnsupportedModule},
      {"DDR3 beside DDR4", Ddr4, Ddr3, 0, MrcStatus::MixedDramTypes},
      {"nothing fitted", {}, {}, 0, MrcStatus::ConfigNotSupported},
      {"density code 13", With(Ddr4, 4, 0x8D), {}, 0, MrcStatus::ConfigNotSupported},
      {"density code 15", With(Ddr4, 4, 0x8F), {}, 0, MrcStatus::ConfigNotSupported},
      {"no supported CAS latency", With(With(Ddr4, 20, 0), 21, 0), {}, 0, MrcStatus::ConfigNotSupported},
      {"erased EEPROM", SpdBytes(512, 0xFF), {}, 0, MrcStatus::ConfigNotSupported},
      {"slower than the slowest rate", With(With(Ddr4, 18, 0x15), 125, 0), {}, 0, MrcStatus::ConfigNotSupported},
      {"DDR3 without 1.35 V", With(Ddr3, 6, 0x00), {}, 0, MrcStatus::ConfigNotSupported},
      {"three ranks", With(Ddr4, 12, 0x11), {}, 0, MrcStatus::ConfigNotSupported},
      {"DDR3 when only DDR4 is allowed", Ddr3, {}, 1, MrcStatus::InvalidArgument},
      {"DDR4 when only DDR4 is allowed", Ddr4, {}, 1, MrcStatus::Success},
      {"a bad DIMM beside a good one", With(Ddr4, 5, 0x3F), Ddr4, 0, MrcStatus::Success},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.What);
    SpdHost Fresh;
    // The same limit for all rows. The row with 0x15 in byte 18 asks for 21 x 125 ps, 2625 ps,
    // which is slower than the 2500 ps of 800 MT/s, so no limit could help it.
    gCapabilityLimits.MinTckFs = Tck1600;
    if (!Case.Slot0.empty()) {
      Fresh.Fit(0, 0, Case.Slot0);
    }
    if (!Case.Slot1.empty()) {
      Fresh.Fit(1, 0, Case.Slot1);
    }
    Fresh->Input.Policy.Ddr4Only = Case.Ddr4Only;
    EXPECT_EQ(MrcSpdProcessing(*Fresh), Case.Status);
    if (Case.Status == MrcStatus::Success) {
      ExpectConsistentSuccess(*Fresh);
    } else if (Case.Status != MrcStatus::InvalidArgument) {
      EXPECT_EQ(ValueOf(Fresh->Output.Controller.PopulatedChannels), 0);
    }
  }
}

TEST_F(Spd, ASlotDisabledByPolicyLoadsTheBusButIsNotUsed) {
  SpdBytes Image = BoardSpd("Ddr4-2400-8G-1R.spd");
  Host.Fit(0, 0, Image, MrcRecordState::Disabled);
  EXPECT_EQ(Run(), MrcStatus::ConfigNotSupported) << "no usable DIMM is no success";
  const MrcDimmOutput &Dimm = Host->Output.Channels[0].Dimms[0];
  EXPECT_EQ(ValueOf(Dimm.State), MrcRecordState::Disabled);
  EXPECT_EQ(ValueOf(Dimm.IdentityCrc), 0) << "the fast-boot check expects no identity for it";
  // The disabled DIMM is still counted because it loads the bus electrically, although the run
  // found nothing to use.
  EXPECT_EQ(ValueOf(Host->Output.Channels[0].DimmCount), 1U);

  Host.ClearOutputs();
  Host.Fit(0, 1, Image);
  EXPECT_EQ(Run(), MrcStatus::Success);
  // Slot 1 owns bits 2 and 3 of the mask, so its first rank is 0x4; bit 0 stays clear for the
  // disabled DIMM in slot 0.
  EXPECT_EQ(ValueOf(Host->Output.Channels[0].RankPresent), 0x4) << "only slot 1's rank";
  EXPECT_EQ(ValueOf(Host->Output.Channels[0].DimmCount), 2U);
}

TEST_F(Spd, VendorFlags) {
  struct Edit {
    UINT16 At;
    UINT8  Value;
  };
  struct {
    // A fixed array of four, filled completely by each row: an entry left out would be zero and
    // overwrite byte 0 of the image.
    Edit Edits[4];
    // Rows come close to each other on purpose: 0x1520 raises nothing where 0x1511 raises flag 0,
    // and 0x84 in byte 4 raises flag 1 where 0x85 does not.
    int  Flag; // index of the flag raised, -1 none
  } const Cases[] = {
      {{{320, 0x80}, {321, 0xAD}, {323, 0x15}, {324, 0x20}}, -1}, // made in week 0x20 of 0x15: not below 0x1512
      {{{350, 0x80}, {351, 0xAD}, {323, 0x15}, {324, 0x11}}, 0},
      {{{320, 0x80}, {321, 0x2C}, {344, 0x41}, {4, 0x84}}, 1}, // 4 Gb x8 devices
      {{{320, 0x80}, {321, 0x2C}, {344, 0x41}, {4, 0x85}}, -1},
      {{{350, 0x80}, {351, 0xCE}, {338, 0x43}, {0, 0x23}}, 2},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Flag);
    SpdBytes Marked = BoardSpd("Ddr4-2400-8G-1R.spd");
    for (const Edit &Change : Case.Edits) {
      Marked[Change.At] = Change.Value;
    }
    SpdHost Fresh;
    Fresh.Fit(0, 0, Marked);
    ASSERT_EQ(MrcSpdProcessing(*Fresh), MrcStatus::Success);
    // Looks at the three flags in each row, so raising a second flag beside the expected one fails
    // as well; -1 matches no index and expects three zeros.
    for (int Flag = 0; Flag < 3; Flag++) {
      EXPECT_EQ(ValueOf(Fresh->Output.DramVendorFlags[Flag]), Flag == Case.Flag ? 1 : 0) << "flag " << Flag + 1;
    }
  }
}

} // namespace

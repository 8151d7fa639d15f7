// The address decoder and encoder: fixed addresses of a known population, the round trip over populations of
// every kind the controller supports, the remap window and the MMIO hole, and the refusals.
#include <Host.h>

#include <map>
#include <random>
#include <vector>

#include "AddressDecoder.h"

namespace {

constexpr UINT64 Mb = 1ULL << 20, Gb = 1ULL << 30;

// Register words, built the way the controller set-up writes them.
struct Dimm {
  UINT32  SizeGb;
  UINT32  WidthCode; // 0 x8, 1 x16, 2 x32
  BOOLEAN TwoRanks;
  BOOLEAN Flag8Gb = FALSE;
};

UINT32 SizesWord(const Dimm &Larger, const Dimm &Smaller) {
  return Larger.SizeGb | Larger.WidthCode << 8 | Larger.TwoRanks << 10 | Larger.Flag8Gb << 11 | Smaller.SizeGb << 16 |
         Smaller.WidthCode << 24 | Smaller.TwoRanks << 26 | Smaller.Flag8Gb << 27;
}

struct Population {
  const char *Name;
  UINT32      DramType;       // 0 DDR4, 1 DDR3, 2 LPDDR3
  Dimm        Channels[2][2]; // larger DIMM first
  BOOLEAN     RankInterleave;
  BOOLEAN     Enhanced;
  UINT32      Hash;    // the channel-hash register
  UINT32      Stacked; // 1 stacked, 2 stacked with the smaller channel first
  UINT32      LargerSlot[2];
};

UINT32 ChannelGb(const Population &P, UINT32 Channel) {
  return P.Channels[Channel][0].SizeGb + P.Channels[Channel][1].SizeGb;
}

// The host bridge as the memory map leaves it, for 1 GB of MMIO below 4 GB and no carved ranges.
AddrMapRegisters RegistersOf(const Population &P) {
  AddrMapRegisters R{};
  UINT32           Larger  = ChannelGb(P, 1) > ChannelGb(P, 0) ? 1 : 0;
  UINT32           Smaller = 1 - Larger;
  UINT64           Total   = (static_cast<UINT64>(ChannelGb(P, 0)) + ChannelGb(P, 1)) * Gb;
  R.Tom                    = Total;
  R.Tolud                  = Total < 3 * Gb ? Total : 3 * Gb;
  if (Total > R.Tolud) {
    R.RemapBase  = Total > 4 * Gb ? Total : 4 * Gb;
    R.RemapLimit = R.RemapBase + ((Total < 4 * Gb ? Total : 4 * Gb) - R.Tolud) - 1;
  } else {
    R.RemapBase  = 0x7FFFF00000ULL;
    R.RemapLimit = 0xFFFFF;
  }
  R.ChannelMap = P.DramType | Larger << 4 | ChannelGb(P, Smaller) << 12;
  if (P.Stacked) {
    // The boundary is the size of the channel below it: 1 GB << n.
    UINT32 Inverted = P.Stacked == 2;
    UINT32 First    = ChannelGb(P, Inverted ? Smaller : Larger);
    UINT32 N        = 0;
    while ((1U << N) < First) {
      N++;
    }
    R.ChannelMap = P.DramType | Larger << 4 | 1 << 8 | Inverted << 9 | N << 24;
  }
  for (UINT32 Channel = 0; Channel < 2; Channel++) {
    R.DimmSizes[Channel] = SizesWord(P.Channels[Channel][0], P.Channels[Channel][1]);
    R.DimmMap[Channel]   = P.LargerSlot[Channel] | P.RankInterleave << 4 | P.Enhanced << 8;
  }
  R.ChannelHash = P.Hash;
  return R;
}

constexpr Dimm   None{0, 0, FALSE};
constexpr UINT32 HashOn = 1U << 28;

const Population Populations[] = {
    {"ddr4 one 8 GB x8 per channel", 0, {{{8, 0, FALSE}, None}, {{8, 0, FALSE}, None}}, TRUE, TRUE, 0, FALSE, {0, 0}},
    {"ddr4 hashed, low bit 2",
     0,
     {{{8, 0, FALSE}, None}, {{8, 0, FALSE}, None}},
     TRUE,
     TRUE,
     HashOn | 2U << 24 | 0x2A5U << 6,
     FALSE,
     {0, 0}},
    {"ddr4 hashed, low bit 3, two dimms",
     0,
     {{{8, 0, TRUE}, {8, 0, FALSE}}, {{16, 0, TRUE}, None}},
     TRUE,
     TRUE,
     HashOn | 3U << 24 | 0x1F0FU << 6,
     FALSE,
     {1, 0}},
    {"ddr4 hashed, low bit 0",
     0,
     {{{4, 0, TRUE}, None}, {{4, 0, TRUE}, None}},
     TRUE,
     TRUE,
     HashOn | 0x3FFFU << 6,
     FALSE,
     {0, 0}},
    {"ddr4 two dimms, mixed sizes",
     0,
     {{{8, 0, TRUE}, {4, 0, FALSE}}, {{8, 0, FALSE}, None}},
     TRUE,
     TRUE,
     0,
     FALSE,
     {1, 0}},
    {"ddr4 mixed widths",
     0,
     {{{8, 0, TRUE}, {4, 1, FALSE}}, {{16, 0, TRUE}, {8, 1, TRUE}}},
     TRUE,
     TRUE,
     0,
     FALSE,
     {0, 1}},
    // Configurations 32 and 33: a bank-group partner that is itself the XORed DIMM bit, and a split row run.
    {"ddr4 x8 and x16 one rank each",
     0,
     {{{8, 0, FALSE}, {8, 1, FALSE}}, {{8, 0, FALSE}, {8, 1, FALSE}}},
     TRUE,
     TRUE,
     HashOn | 1U << 24 | 0x1234U << 6,
     FALSE,
     {1, 1}},
    {"ddr4 x16 two ranks each",
     0,
     {{{8, 1, TRUE}, {8, 1, TRUE}}, {{4, 1, FALSE}, None}},
     TRUE,
     FALSE,
     0,
     FALSE,
     {0, 0}},
    {"ddr4 interleave off", 0, {{{8, 0, TRUE}, {4, 0, TRUE}}, {{8, 1, FALSE}, None}}, FALSE, FALSE, 0, FALSE, {0, 0}},
    {"ddr4 stacked", 0, {{{8, 0, FALSE}, None}, {{4, 0, TRUE}, None}}, TRUE, TRUE, 0, 1, {0, 0}},
    {"ddr4 stacked, smaller channel first", 0, {{{4, 0, TRUE}, None}, {{8, 0, FALSE}, None}}, TRUE, TRUE, 0, 2, {0, 0}},
    {"ddr4 one channel", 0, {{{16, 0, TRUE}, None}, {None, None}}, TRUE, TRUE, 0, FALSE, {0, 0}},
    {"ddr3 two dimms", 1, {{{4, 0, TRUE}, {2, 0, FALSE}}, {{4, 0, TRUE}, {4, 0, TRUE}}}, TRUE, TRUE, 0, FALSE, {0, 0}},
    {"ddr3 8 Gb devices on both",
     1,
     {{{8, 0, TRUE, TRUE}, {8, 0, TRUE, TRUE}}, {{8, 0, FALSE, TRUE}, None}},
     TRUE,
     TRUE,
     0,
     FALSE,
     {1, 0}},
    {"ddr3 interleave off", 1, {{{4, 0, TRUE}, {2, 0, TRUE}}, {{2, 0, FALSE}, None}}, FALSE, FALSE, 0, FALSE, {0, 0}},
    {"lpddr3 x32 two ranks", 2, {{{4, 2, TRUE}, None}, {{4, 2, TRUE}, None}}, TRUE, TRUE, 0, FALSE, {0, 0}},
    {"lpddr3 x16 one rank", 2, {{{2, 1, FALSE}, None}, {{2, 1, FALSE}, None}}, TRUE, FALSE, 0, FALSE, {0, 0}},
    {"lpddr3 interleave off", 2, {{{4, 1, TRUE}, None}, {{4, 1, TRUE}, None}}, FALSE, FALSE, 0, FALSE, {0, 0}},
};

// The top of the address space the population decodes into.
UINT64 TopOf(const AddrMapRegisters &R) {
  return R.RemapBase < R.RemapLimit ? R.RemapLimit + 1 : R.Tom;
}

class AddressRoundTrip : public testing::TestWithParam<Population> {};

// Every address of DRAM decodes, and encoding the location gives the address back (with bits 2:0 clear).
TEST_P(AddressRoundTrip, DecodeThenEncodeGivesTheAddress) {
  const Population        &P   = GetParam();
  AddrMapRegisters         R   = RegistersOf(P);
  UINT64                   Top = TopOf(R);
  std::mt19937_64          Random(0x5EED + P.DramType);
  UINT32                   Decoded = 0;
  std::map<UINT32, UINT32> PerChannel;
  for (UINT32 Trial = 0; Trial < 20000; Trial++) {
    UINT64         Address = Random() % Top;
    BOOLEAN        InHole  = R.RemapBase < R.RemapLimit && Address >= R.Tolud && Address < 4 * Gb;
    MrcDramAddress Location{};
    EFI_STATUS     Status = AddrDecodeCore(R, Address, Location);
    if (InHole) {
      EXPECT_EQ(Status, EFI_UNSUPPORTED) << std::hex << Address;
      continue;
    }
    ASSERT_EQ(Status, EFI_SUCCESS) << P.Name << " " << std::hex << Address;
    Decoded++;
    PerChannel[Location.Channel]++;
    UINT64 Back = 0;
    ASSERT_EQ(AddrEncodeCore(R, Location, Back), EFI_SUCCESS)
        << P.Name << " " << std::hex << Address << " ch " << +Location.Channel << " dimm " << +Location.Dimm << " rank "
        << +Location.Rank << " bg " << +Location.BankGroup << " bank " << +Location.Bank << " row " << Location.Row
        << " col " << Location.Column;
    ASSERT_EQ(Back, Address & ~7ULL) << P.Name;
  }
  EXPECT_GT(Decoded, 10000U);
  // Both channels get memory whenever both are populated.
  EXPECT_EQ(PerChannel.size(), ChannelGb(P, 1) != 0 && ChannelGb(P, 0) != 0 ? 2U : 1U) << P.Name;
}

// Every location of the DIMMs is reached by exactly one address: encode, then decode, for random locations.
TEST_P(AddressRoundTrip, EveryLocationEncodes) {
  const Population                &P = GetParam();
  AddrMapRegisters                 R = RegistersOf(P);
  std::mt19937_64                  Random(77);
  std::map<UINT64, MrcDramAddress> Seen;
  for (UINT32 Trial = 0; Trial < 3000; Trial++) {
    MrcDramAddress Location{};
    Location.Channel = Random() % 2;
    Location.Dimm    = Random() % 2;
    UINT32      Slot = Location.Dimm ^ P.LargerSlot[Location.Channel];
    const Dimm &D    = P.Channels[Location.Channel][Slot];
    if (D.SizeGb == 0) {
      continue;
    }
    Location.Rank      = D.TwoRanks ? Random() % 2 : 0;
    Location.BankGroup = Random() % ((P.DramType == 0 && D.WidthCode == 0) ? 4 : 2);
    Location.Bank      = Random() % 4;
    Location.Column    = (Random() % 1024) & ~7U;
    UINT32 RowShift    = 10 + D.TwoRanks +
                      ((P.DramType == 0 && D.WidthCode == 0) || (P.DramType == 2 && D.WidthCode == 1) ||
                       (P.DramType == 1 && D.WidthCode == 0 && D.Flag8Gb));
    Location.Row   = Random() % ((static_cast<UINT64>(D.SizeGb) << 24) >> RowShift);
    UINT64 Address = 0;
    ASSERT_EQ(AddrEncodeCore(R, Location, Address), EFI_SUCCESS)
        << P.Name << " ch " << +Location.Channel << " dimm " << +Location.Dimm << " rank " << +Location.Rank << " bg "
        << +Location.BankGroup << " bank " << +Location.Bank << " row " << std::hex << Location.Row << " col "
        << Location.Column;
    MrcDramAddress Back{};
    ASSERT_EQ(AddrDecodeCore(R, Address, Back), EFI_SUCCESS);
    EXPECT_EQ(Back.Row, Location.Row);
    EXPECT_EQ(Back.Column, Location.Column);
    auto [It, New] = Seen.emplace(Address, Location);
    EXPECT_TRUE(New || memcmp(&It->second, &Location, sizeof Location) == 0) << "two locations at one address";
  }
}

INSTANTIATE_TEST_SUITE_P(Populations, AddressRoundTrip, testing::ValuesIn(Populations),
                         [](const testing::TestParamInfo<Population> &Info) {
                           std::string Name;
                           for (const char *C = Info.param.Name; *C != 0; C++) {
                             Name += isalnum(*C) ? *C : '_';
                           }
                           return Name;
                         });

// The reference board: one 8 GB DDR4-2400 x8 single-rank DIMM per channel, mapped with 32 MB for
// the engine and 1 GB of MMIO.
AddrMapRegisters ReferenceBoard() {
  AddrMapRegisters R{};
  R.Tolud      = 0xC0000000;
  R.RemapBase  = 0x3FE000000;
  R.RemapLimit = 0x43DFFFFFF;
  R.Tom        = 0x400000000;
  R.ChannelMap = 0x8000;
  R.DimmMap[0] = R.DimmMap[1] = 0x110;
  R.DimmSizes[0] = R.DimmSizes[1] = 8;
  return R;
}

TEST(AddressDecoder, KnownAddressesOfTheReferenceBoard) {
  AddrMapRegisters R = ReferenceBoard();
  MrcDramAddress   L{};
  L.Reserved = 0xEE;
  ASSERT_EQ(AddrDecodeCore(R, 0x12345678, L), EFI_SUCCESS);
  EXPECT_EQ(L.Reserved, 0);
  EXPECT_EQ(L.Channel, 1);
  EXPECT_EQ(L.Dimm, 0);
  EXPECT_EQ(L.Rank, 0);
  EXPECT_EQ(L.BankGroup, 3);
  EXPECT_EQ(L.Bank, 2);
  EXPECT_EQ(L.Row, 0x48DU);
  EXPECT_EQ(L.Column, 0x2B7);

  // The start of the remap window is the DRAM behind TOLUD.
  ASSERT_EQ(AddrDecodeCore(R, 0x3FE000000, L), EFI_SUCCESS);
  EXPECT_EQ(L.Channel, 0);
  EXPECT_EQ(L.Row, 0x3000U);
  EXPECT_EQ(L.Rank | L.BankGroup | L.Bank | L.Column | L.Dimm, 0);
  MrcDramAddress Direct{};
  ASSERT_EQ(AddrDecodeCore(R, 0xC0000000 - 0x40, Direct), EFI_SUCCESS);

  // The MMIO hole, its last byte, and the end of the window.
  for (UINT64 Address : {0xC0000000ULL, 0xFFFFFFFFULL, 0x43E000000ULL, 0x500000000ULL}) {
    EXPECT_EQ(AddrDecodeCore(R, Address, L), EFI_UNSUPPORTED) << std::hex << Address;
  }
  EXPECT_EQ(AddrDecodeCore(R, 0x43DFFFFC0ULL, L), EFI_SUCCESS);
}

TEST(AddressDecoder, HoleDecodesAsDramWithoutRemap) {
  AddrMapRegisters R = ReferenceBoard();
  R.RemapBase        = 0x7FFFF00000ULL; // base above limit: remapping off
  R.RemapLimit       = 0xFFFFF;
  MrcDramAddress L{};
  EXPECT_EQ(AddrDecodeCore(R, 0xC0000000, L), EFI_SUCCESS);
  UINT64 Back = 0;
  ASSERT_EQ(AddrEncodeCore(R, L, Back), EFI_SUCCESS);
  EXPECT_EQ(Back, 0xC0000000ULL);
  // The encoder moves a location behind the hole into the window only while remapping is on.
  AddrMapRegisters On = ReferenceBoard();
  ASSERT_EQ(AddrEncodeCore(On, L, Back), EFI_SUCCESS);
  EXPECT_EQ(Back, 0x3FE000000ULL);
}

TEST(AddressDecoder, TwoRankDimmWithoutInterleaveNeedsAPowerOfTwoSize) {
  Population       P{"", 0, {{{4, 0, TRUE}, None}, {None, None}}, FALSE, FALSE, 0, FALSE, {0, 0}};
  AddrMapRegisters R = RegistersOf(P);
  MrcDramAddress   L{};
  ASSERT_EQ(AddrDecodeCore(R, 3 * Gb - 64, L), EFI_SUCCESS);
  EXPECT_EQ(L.Rank, 1); // the upper half
  ASSERT_EQ(AddrDecodeCore(R, Gb, L), EFI_SUCCESS);
  EXPECT_EQ(L.Rank, 0);
  for (UINT32 Size : {1U, 12U}) {
    P.Channels[0][0].SizeGb = Size;
    R                       = RegistersOf(P);
    EXPECT_EQ(AddrDecodeCore(R, 0x1000, L), EFI_UNSUPPORTED) << Size;
  }
}

TEST(AddressDecoder, ThreeQuarterDensityDropsTheTopRows) {
  Population       P{"", 2, {{{4, 2, FALSE}, None}, {{4, 2, FALSE}, None}}, TRUE, FALSE, 0, FALSE, {0, 0}};
  AddrMapRegisters R      = RegistersOf(P);
  R.Tom                   = 6 * Gb; // three quarters of 8 GB
  R.Tolud                 = R.Tom;  // no hole, so that every address below TOM is DRAM
  R.RemapBase             = 0x7FFFF00000ULL;
  R.RemapLimit            = 0xFFFFF;
  UINT32          Missing = 0, Decoded = 0;
  std::mt19937_64 Random(3);
  for (UINT32 Trial = 0; Trial < 4000; Trial++) {
    UINT64         Address = Random() % R.Tom;
    MrcDramAddress L{};
    if (AddrDecodeCore(R, Address, L) == EFI_SUCCESS) {
      EXPECT_NE(L.Row & 0x6000, 0x6000U);
      Decoded++;
    } else {
      Missing++;
    }
  }
  EXPECT_GT(Missing, 0U);
  EXPECT_GT(Decoded, Missing);
}

TEST(AddressEncoder, RefusesLocationsThatDoNotExist) {
  Population       P{"", 0, {{{8, 0, FALSE}, None}, {{8, 1, FALSE}, None}}, TRUE, TRUE, 0, FALSE, {0, 0}};
  AddrMapRegisters R = RegistersOf(P);
  struct Case {
    const char    *What;
    MrcDramAddress Location; // reserved, channel, dimm, rank, group, bank, column, row
  } Cases[] = {
      {"channel 2", {0, 2, 0, 0, 0, 0, 0, 0}},
      {"empty slot", {0, 0, 1, 0, 0, 0, 0, 0}},
      {"rank 1 of a one-rank DIMM", {0, 0, 0, 1, 0, 0, 0, 0}},
      {"bank group 2 on x16", {0, 1, 0, 0, 2, 0, 0, 0}},
      {"bank group 4 on x8", {0, 0, 0, 0, 4, 0, 0, 0}},
      {"bank 4 (would alias bank 0)", {0, 0, 0, 0, 0, 4, 0, 0}},
      {"bank 7", {0, 0, 0, 0, 0, 7, 0, 0}},
      {"row past the DIMM", {0, 0, 0, 0, 0, 0, 0, 0x10000}},
      {"column 1024", {0, 0, 0, 0, 0, 0, 1024, 0}},
  };
  for (const Case &C : Cases) {
    UINT64 Address = 0x1234;
    EXPECT_EQ(AddrEncodeCore(R, C.Location, Address), EFI_UNSUPPORTED) << C.What;
    EXPECT_EQ(Address, 0x1234U) << C.What;
  }
  MrcDramAddress Good{0, 1, 0, 0, 1, 3, 0x3F8, 0x7FFF};
  UINT64         Address = 0;
  EXPECT_EQ(AddrEncodeCore(R, Good, Address), EFI_SUCCESS);
}

TEST(AddressEncoder, NothingAtOrAboveTheTopOfMemory) {
  // A 4 GB board without remap: the last line below TOM encodes, TOM itself does not decode.
  Population       P{"", 0, {{{2, 0, FALSE}, None}, {{2, 0, FALSE}, None}}, TRUE, FALSE, 0, FALSE, {0, 0}};
  AddrMapRegisters R = RegistersOf(P);
  R.RemapBase        = 0x7FFFF00000ULL;
  R.RemapLimit       = 0xFFFFF;
  R.Tolud            = R.Tom;
  MrcDramAddress L{};
  ASSERT_EQ(AddrDecodeCore(R, R.Tom - 64, L), EFI_SUCCESS);
  UINT64 Back = 0;
  ASSERT_EQ(AddrEncodeCore(R, L, Back), EFI_SUCCESS);
  EXPECT_EQ(Back, R.Tom - 64);
  EXPECT_EQ(AddrDecodeCore(R, R.Tom, L), EFI_UNSUPPORTED);
}

// With a TOM below the installed memory, the location at TOM decodes inside the interleave zone but has no
// address: encode refuses it rather than answering with TOM.
TEST(AddressEncoder, RefusesTheLocationAtTom) {
  Population       P{"", 0, {{{2, 0, FALSE}, None}, {{2, 0, FALSE}, None}}, TRUE, FALSE, 0, FALSE, {0, 0}};
  AddrMapRegisters R = RegistersOf(P);
  R.Tom = R.Tolud = 3 * Gb;
  R.RemapBase     = 0x7FFFF00000ULL;
  R.RemapLimit    = 0xFFFFF;
  MrcDramAddress L{};
  UINT64         Back = 0;
  ASSERT_EQ(AddrDecodeCore(R, R.Tom - 64, L), EFI_SUCCESS);
  ASSERT_EQ(AddrEncodeCore(R, L, Back), EFI_SUCCESS);
  EXPECT_EQ(Back, R.Tom - 64);
  ASSERT_EQ(AddrDecodeCore(R, R.Tom, L), EFI_SUCCESS);
  EXPECT_EQ(AddrEncodeCore(R, L, Back), EFI_UNSUPPORTED);
}

// The rank-select-bit mode: the rank is line-address bit n + 14, the banks sit at fixed positions.
TEST(AddressDecoder, RankSelectBitMode) {
  Population       P{"", 0, {{{8, 0, TRUE}, None}, {None, None}}, TRUE, FALSE, 0, FALSE, {0, 0}};
  AddrMapRegisters R = RegistersOf(P);
  R.DimmMap[0] |= 1U << 24 | 1U << 28; // n = 1: address bit 21
  MrcDramAddress L{};
  ASSERT_EQ(AddrDecodeCore(R, 1ULL << 21, L), EFI_SUCCESS);
  EXPECT_EQ(L.Rank, 1);
  EXPECT_EQ(L.Row, 0U);
  ASSERT_EQ(AddrDecodeCore(R, 1ULL << 6 | 1ULL << 14 | 1ULL << 15 | 1ULL << 22, L), EFI_SUCCESS);
  EXPECT_EQ(L.Rank, 0);
  EXPECT_EQ(L.BankGroup, 3); // line bits 0 and 8
  EXPECT_EQ(L.Bank, 1);      // line bit 9
  EXPECT_EQ(L.Row, 0x20U);   // line bit 16 is bit 6 above the column; the rank bit 5 is taken out
  UINT64 Address = 0;
  EXPECT_EQ(AddrEncodeCore(R, L, Address), EFI_UNSUPPORTED); // never set up here, so not encoded
}

// Whatever the registers hold and whatever the caller asks, both services end with a status: no fault (the
// sanitizers watch), and an encoded address always decodes to the location asked for.
TEST(AddressDecoder, AnyRegistersAndInputsEndWithAStatus) {
  std::mt19937_64 Random(0xADD2);
  UINT32          Encoded = 0;
  for (UINT32 Trial = 0; Trial < 20000; Trial++) {
    AddrMapRegisters R{};
    R.Tolud      = Random() & 0xFFF00000;
    R.RemapBase  = Random() & 0x7FFFF00000ULL;
    R.RemapLimit = (Random() & 0x7FFFF00000ULL) | 0xFFFFF;
    R.Tom        = Random() & 0x7FFFF00000ULL;
    R.ChannelMap = static_cast<UINT32>(Random());
    for (UINT32 Channel = 0; Channel < 2; Channel++) {
      R.DimmMap[Channel]   = static_cast<UINT32>(Random());
      R.DimmSizes[Channel] = static_cast<UINT32>(Random());
    }
    R.ChannelHash = static_cast<UINT32>(Random());

    MrcDramAddress L{};
    (void)AddrDecodeCore(R, Random() & 0x7FFFFFFFFFULL, L);
    MrcDramAddress Asked{};
    Asked.Channel   = Random() % 3;
    Asked.Dimm      = Random() % 3;
    Asked.Rank      = Random() % 3;
    Asked.BankGroup = Random() % 5;
    Asked.Bank      = Random() % 5;
    Asked.Column    = static_cast<UINT16>(Random() % 2100);
    Asked.Row       = static_cast<UINT32>(Random() % 0x30000);
    UINT64 Address  = 0;
    if (AddrEncodeCore(R, Asked, Address) == EFI_SUCCESS) {
      Encoded++;
      MrcDramAddress Back{};
      ASSERT_EQ(AddrDecodeCore(R, Address, Back), EFI_SUCCESS);
      EXPECT_EQ(Back.Row, Asked.Row);
      EXPECT_EQ(Back.Column, Asked.Column);
      EXPECT_LT(Asked.Bank, 4);
    }
  }
  EXPECT_GT(Encoded, 0U);
}

// The selection table: a few rows of each DRAM type, including the zone pairs.
TEST(AddressDecoder, MapConfigurationSelection) {
  struct Case {
    AddrMapSelection S;
    UINT8            Config;
  } Cases[] = {
      // type, dimms, ranks, L two-rank, 8 Gb x8 count, L flag, L width, same width, interleave, zone 1
      {{1, 2, 2, FALSE, 0, FALSE, 8, TRUE, FALSE, TRUE}, 42},   {{1, 2, 3, TRUE, 0, FALSE, 8, TRUE, TRUE, FALSE}, 2},
      {{1, 2, 3, TRUE, 0, FALSE, 8, TRUE, TRUE, TRUE}, 4},      {{1, 2, 4, TRUE, 2, TRUE, 8, TRUE, TRUE, TRUE}, 9},
      {{1, 2, 3, FALSE, 1, TRUE, 8, TRUE, TRUE, FALSE}, 6},     {{1, 2, 3, FALSE, 1, FALSE, 16, TRUE, TRUE, FALSE}, 16},
      {{2, 1, 2, TRUE, 0, FALSE, 16, TRUE, TRUE, FALSE}, 47},   {{2, 1, 1, FALSE, 0, FALSE, 32, TRUE, TRUE, FALSE}, 44},
      {{2, 1, 1, FALSE, 0, FALSE, 32, TRUE, FALSE, FALSE}, 48}, {{0, 1, 1, FALSE, 0, FALSE, 8, TRUE, TRUE, FALSE}, 20},
      {{0, 2, 4, TRUE, 0, FALSE, 16, TRUE, TRUE, TRUE}, 29},    {{0, 2, 3, FALSE, 0, FALSE, 8, TRUE, TRUE, FALSE}, 20},
      {{0, 2, 3, TRUE, 0, FALSE, 16, FALSE, TRUE, TRUE}, 38},   {{0, 2, 3, FALSE, 0, FALSE, 8, FALSE, TRUE, TRUE}, 38},
      {{0, 2, 2, FALSE, 0, FALSE, 16, FALSE, TRUE, FALSE}, 26}, {{0, 2, 5, TRUE, 0, FALSE, 8, TRUE, TRUE, TRUE}, 0},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(AddrSelectMapConfig(C.S), C.Config) << +C.Config;
  }
}

// The register path: configuration space through the ports, the window and MCHBAR through MMIO.
struct FakeHardware {
  std::map<UINT32, UINT32> Config;
  std::map<UINT64, UINT64> Memory;
  UINT32                   Selected = 0;
};
FakeHardware *Hw;

UINT32 FakeIoRead32(UINT32 Port) {
  EXPECT_EQ(Port, 0xCFCU);
  return Hw->Config[Hw->Selected];
}
VOID FakeIoWrite32(UINT32 Port, UINT32 Value) {
  EXPECT_EQ(Port, 0xCF8U);
  Hw->Selected = Value & 0xFC;
  EXPECT_EQ(Value & 0xFFFFFF00, 0x80000000U);
}
UINT32 FakeMmioRead32(UINT64 Address) {
  return static_cast<UINT32>(Hw->Memory[Address]);
}
UINT64 FakeMmioRead64(UINT64 Address) {
  return Hw->Memory[Address];
}

TEST(AddressDecoder, ReadsTheRegistersOnEveryCall) {
  FakeHardware Fake;
  Hw                   = &Fake;
  constexpr UINT32 Mch = 0xFED10000, Window = 0xE0000000;
  Fake.Config[0x48]          = Mch | 1;
  Fake.Config[0x60]          = Window | 5; // length bits are not part of the base
  Fake.Memory[Window + 0xBC] = 0xC0000001; // lock bit
  Fake.Memory[Window + 0x90] = 0x3FE000001;
  Fake.Memory[Window + 0x98] = 0xFFFFFF843DF00001ULL; // reserved high bits, low bits filled in
  Fake.Memory[Window + 0xA0] = 0x400000001;
  Fake.Memory[Mch + 0x5000]  = 0x8000;
  Fake.Memory[Mch + 0x5004] = Fake.Memory[Mch + 0x5008] = 0x110;
  Fake.Memory[Mch + 0x500C] = Fake.Memory[Mch + 0x5010] = 8;
  AddrMapAccess Access{FakeIoRead32, FakeIoWrite32, FakeMmioRead32, FakeMmioRead64};

  AddrMapRegisters R{};
  ASSERT_EQ(AddrReadRegisters(Access, R), EFI_SUCCESS);
  EXPECT_EQ(R.Tolud, 0xC0000000ULL);
  EXPECT_EQ(R.RemapBase, 0x3FE000000ULL);
  EXPECT_EQ(R.RemapLimit, 0x43DFFFFFFULL);
  EXPECT_EQ(R.Tom, 0x400000000ULL);

  MrcDramAddress L{};
  ASSERT_EQ(AddrDecode(Access, 0x12345678, L), EFI_SUCCESS);
  EXPECT_EQ(L.Row, 0x48DU);
  UINT64 Address = 0;
  ASSERT_EQ(AddrEncode(Access, L, Address), EFI_SUCCESS);
  EXPECT_EQ(Address, 0x12345678ULL & ~7ULL);

  // A later change of the map is seen at once; a disabled MCHBAR or window refuses everything.
  Fake.Memory[Mch + 0x5000] = 0x8010; // channel 1 is the larger
  ASSERT_EQ(AddrDecode(Access, 0x12345678, L), EFI_SUCCESS);
  EXPECT_EQ(L.Channel, 0);
  for (UINT32 Register : {0x48U, 0x60U}) {
    UINT32 Saved          = Fake.Config[Register];
    Fake.Config[Register] = Saved & ~1U;
    EXPECT_EQ(AddrDecode(Access, 0x12345678, L), EFI_UNSUPPORTED);
    EXPECT_EQ(AddrEncode(Access, L, Address), EFI_UNSUPPORTED);
    Fake.Config[Register] = Saved;
  }
}

} // namespace

// Any 512 bytes as SPD: random images, images with one byte set to an edge value, and board images with bytes
// flipped end in a working configuration or a refusal, never in a fault (the build runs under AddressSanitizer and
// UBSan, and the service table's division fails the test on a zero divisor).
#include "SpdTestSupport.h"

#include <cstring>
#include <random>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size);

namespace {

constexpr UINT32 MinTcks[] = {483871, 625000, 833333, 1250000, 2500000, 0};

// How the runs ended: a fuzz that only ever refuses would not reach the timing code.
struct Outcomes {
  UINT32 Successes = 0, Refusals = 0;
} gOutcomes;

void RunOnce(const SpdBytes (&Images)[4], UINT32 Seed) {
  SpdHost Host;
  gCapabilityLimits.MinTckFs         = MinTcks[Seed % 6];
  gCapabilityLimits.Reference        = (Seed & 8) != 0 ? MrcReferenceClock::Ref100Mhz : MrcReferenceClock::Ref133Mhz;
  gCapabilityLimits.Ref100MhzAllowed = (Seed & 16) != 0;
  Host->Input.Policy.Profile         = static_cast<MrcMemoryProfile>((Seed >> 5) & 3);
  Host->Input.Policy.Flags           = (Seed & 0x80) != 0 ? 0xFFFFFFFF : 0;
  Host->Input.Policy.UserRatio       = static_cast<UINT8>((Seed >> 8) & 0xF);
  Host->Input.CpuId                  = (Seed & 0x1000) != 0 ? MrcCpuId::DesktopA : MrcCpuId::LowPowerB;
  for (UINT32 Slot = 0; Slot < 4; Slot++) {
    if (!Images[Slot].empty()) {
      Host.Fit(Slot / 2, Slot % 2, Images[Slot],
               (Seed >> (13 + Slot)) & 1 ? MrcRecordState::Disabled : MrcRecordState::Enabled);
      MrcUserTimingWords Words;
      std::memcpy(&Words, Images[Slot].data() + 400, sizeof(Words)); // arbitrary user words too
      Host->Input.Channels[Slot / 2].Dimms[Slot % 2].UserTimings = Words;
    }
  }
  MrcStatus Status = MrcSpdProcessing(*Host);
  ASSERT_TRUE(IsSpdOutcome(Status)) << "status " << static_cast<UINT32>(Status);
  (Status == MrcStatus::Success ? gOutcomes.Successes : gOutcomes.Refusals)++;
  if (Status == MrcStatus::Success && Host->Input.Policy.Profile != MrcMemoryProfile::User) {
    ExpectConsistentSuccess(*Host);
  }
  // The board-map and DDR4-only refusals concern other DRAM types only.
  if (Status == MrcStatus::InvalidArgument) {
    EXPECT_NE(Host->Output.DramType, MrcDramType::Ddr4);
  }
}

const char *const BoardImages[] = {"Ddr4-2400-8G-1R.spd", "Ddr4-2400-16G-2R-Ecc.spd", "Ddr4-2400-8G-1R-Xmp2666.spd",
                                   "Ddr3L-1600-8G-2R.spd", "Lpddr3-1867-4G-2R.spd"};

TEST(SpdRandom, RandomImagesEndInAConfigurationOrARefusal) {
  gOutcomes = {};
  std::mt19937 Random(20261229);
  for (UINT32 Round = 0; Round < 3000; Round++) {
    SpdBytes Images[4];
    for (SpdBytes &Image : Images) {
      UINT32 Kind = Random() % 4;
      if (Kind == 0) {
        continue;
      }
      if (Kind == 1) {
        // All random, with a known key most of the time so that the decoders run.
        static constexpr UINT8 Keys[] = {0x0B, 0x0C, 0x0F, 0xF1, 0x42};
        Image.resize(MrcSpdImageSize);
        for (UINT8 &Byte : Image) {
          Byte = static_cast<UINT8>(Random());
        }
        Image[2] = Keys[Random() % 5];
        continue;
      }
      // A board image whose timings and extended profiles are random: the geometry stays valid, so the
      // calculators see every value.
      Image            = BoardSpd(BoardImages[Random() % 5]);
      bool SmallLayout = Image[2] == 0x0B || Image[2] == 0xF1;
      for (UINT32 At = SmallLayout ? 9 : 17; At < 64; At++) {
        Image[At] = static_cast<UINT8>(Random());
      }
      for (UINT32 At = SmallLayout ? 176 : 117; At < (SmallLayout ? 256U : 128U); At++) {
        Image[At] = static_cast<UINT8>(Random());
      }
      for (UINT32 At = 384; !SmallLayout && At < 512; At++) {
        Image[At] = static_cast<UINT8>(Random());
      }
      if (Kind == 3) {
        // A recognised extended-profile header, so that the profile code runs on random values.
        UINT32 Header     = SmallLayout ? 176 : 384;
        Image[Header]     = 0x0C;
        Image[Header + 1] = 0x4A;
        Image[Header + 3] = SmallLayout ? 0x12 + Random() % 2 : 0x20;
        Image[SmallLayout ? 6 : 11] |= 0x02; // keep a DDR3 module operable at 1.35 V
      }
    }
    SCOPED_TRACE(Round);
    RunOnce(Images, static_cast<UINT32>(Random()));
    if (HasFatalFailure() || HasNonfatalFailure()) {
      return;
    }
  }
  EXPECT_GT(gOutcomes.Successes, 100U) << "successes " << gOutcomes.Successes << ", refusals " << gOutcomes.Refusals;
  EXPECT_GT(gOutcomes.Refusals, 100U) << "successes " << gOutcomes.Successes << ", refusals " << gOutcomes.Refusals;
}

TEST(SpdRandom, BoardImagesWithEdgeBytesAndFlippedBits) {
  gOutcomes = {};
  std::mt19937 Random(7);
  for (const char *Name : BoardImages) {
    SCOPED_TRACE(Name);
    const SpdBytes Board = BoardSpd(Name);
    // Every byte at each edge value, the others as the board has them.
    for (UINT32 At = 0; At < MrcSpdImageSize; At++) {
      for (UINT8 Value : {UINT8{0x00}, UINT8{0x01}, UINT8{0x7F}, UINT8{0x80}, UINT8{0xFF}}) {
        SpdBytes Image     = Board;
        Image[At]          = Value;
        SpdBytes Images[4] = {Image, {}, Board, {}};
        RunOnce(Images, At * 5 + Value);
        if (HasFatalFailure() || HasNonfatalFailure()) {
          FAIL() << "byte " << At << " = " << static_cast<int>(Value);
        }
      }
    }
    // Runs of random bit flips.
    for (UINT32 Round = 0; Round < 400; Round++) {
      SpdBytes Image = Board;
      for (UINT32 Flip = Random() % 12 + 1; Flip > 0; Flip--) {
        Image[Random() % Image.size()] ^= static_cast<UINT8>(1U << (Random() % 8));
      }
      SpdBytes Images[4] = {Image, Board, Image, {}};
      RunOnce(Images, static_cast<UINT32>(Random()));
      if (HasFatalFailure() || HasNonfatalFailure()) {
        FAIL() << "round " << Round;
      }
    }
  }
  EXPECT_GT(gOutcomes.Successes, 3000U) << "successes " << gOutcomes.Successes << ", refusals " << gOutcomes.Refusals;
  EXPECT_GT(gOutcomes.Refusals, 3000U) << "successes " << gOutcomes.Successes << ", refusals " << gOutcomes.Refusals;
}

// The fuzz entry over a small corpus: each board image alone, pairs of them, and truncated inputs.
TEST(SpdRandom, FuzzEntryAcceptsTheCorpus) {
  std::mt19937 Random(11);
  for (UINT32 Round = 0; Round < 200; Round++) {
    std::vector<uint8_t> Input = {static_cast<uint8_t>(Random()), static_cast<uint8_t>(Random())};
    for (UINT32 Slot = Random() % 5; Slot > 0; Slot--) {
      SpdBytes Image = BoardSpd(BoardImages[Random() % 5]);
      Image[Random() % Image.size()] ^= static_cast<UINT8>(Random());
      Input.insert(Input.end(), Image.begin(), Image.end());
    }
    Input.resize(Input.size() - (Round % 3 == 0 ? Random() % (Input.size() - 1) : 0));
    gCapabilityLimits = {};
    LLVMFuzzerTestOneInput(Input.data(), Input.size());
  }
}

} // namespace

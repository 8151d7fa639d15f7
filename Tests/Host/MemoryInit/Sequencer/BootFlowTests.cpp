// The choice of the boot flow and the checks of the saved data.
#include <Host.h>

#include <cstring>
#include <vector>

#include "MemoryInitFlow.h"
#include "MrcMath.h"

namespace {

TEST(BootFlow, TheFlowTableIsTestedInItsOrder) {
  using F = MrcBootFlow;
  // Detected, valid, changed, mark, fast allowed, warm fast, flash update -> flow.
  const struct {
    MrcFlowFacts Facts;
    MrcBootFlow  Flow;
  } Cases[] = {
      {{F::Warm, false, false, true, true, true, false}, F::Cold},
      {{F::S3, true, true, false, false, false, false}, F::Cold},
      {{F::Warm, true, false, true, false, true, true}, F::Fast}, // warm fast comes before the flash-update row
      {{F::Warm, true, false, false, true, false, true}, F::Warm},
      {{F::S3, true, false, true, true, true, false}, F::S3},
      {{F::Warm, true, false, true, true, false, false}, F::Warm},
      {{F::Warm, true, false, false, true, false, false}, F::Fast},
      {{F::Warm, true, false, false, false, false, false}, F::Cold},
      {{F::Cold, true, false, false, true, false, false}, F::Fast},
      {{F::Cold, true, false, true, true, false, false}, F::Cold},
      {{F::Cold, true, true, false, true, false, false}, F::Cold},
      {{F::Cold, false, false, false, true, false, false}, F::Cold},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(MrcChooseBootFlow(Case.Facts), Case.Flow)
        << static_cast<int>(Case.Facts.Detected) << Case.Facts.SavedValid << Case.Facts.SavedChanged
        << Case.Facts.McInitDoneMark << Case.Facts.FastAllowed << Case.Facts.WarmFast;
  }
}

std::vector<UINT8> SavedData() {
  std::vector<UINT8> Data(MrcSavedDataSize);
  for (UINT32 Index = 8; Index < Data.size(); ++Index) {
    Data[Index] = static_cast<UINT8>(Index * 7);
  }
  const UINT32 Size = MrcSavedDataSize, Crc = MrcCrc32(Data.data() + 8, MrcSavedDataSize - 8);
  std::memcpy(Data.data(), &Size, 4);
  std::memcpy(Data.data() + 4, &Crc, 4);
  return Data;
}

TEST(BootFlow, SavedDataIsTakenOnlyWhenItsSizeAndCrcAreRight) {
  EXPECT_TRUE(MrcSavedDataIntact(SavedData().data()));
  EXPECT_FALSE(MrcSavedDataIntact(nullptr));
  auto Flipped = SavedData();
  Flipped[3000] ^= 0x10;
  EXPECT_FALSE(MrcSavedDataIntact(Flipped.data()));
  // The size word lies outside the CRC: another size is refused however right the CRC is.
  auto         Resized = SavedData();
  const UINT32 Smaller = 100;
  std::memcpy(Resized.data(), &Smaller, 4);
  EXPECT_FALSE(MrcSavedDataIntact(Resized.data()));
}

} // namespace

// The choice of the boot flow and the checks of the saved data.
#include <Host.h>

#include <cstring>
#include <vector>

#include "MemoryInitFlow.h"
#include "MrcMath.h"
#include "ServiceTable.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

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

TEST(BootFlow, SavedDataBelongsToThisBootOnlyWithItsVersionProcessorSteppingAndPolicy) {
  auto *Host   = static_cast<MrcHostRecord *>(AllocateZeroPool(sizeof(MrcHostRecord)));
  auto *Policy = static_cast<MemoryConfig *>(AllocateZeroPool(512)); // the block as the platform gives it
  for (UINT32 Index = 0; Index < MemoryConfigCopySize; ++Index) {
    reinterpret_cast<UINT8 *>(Policy)[Index] = static_cast<UINT8>(Index * 3);
  }
  // What the save task of a boot on this processor wrote.
  auto Matching = [&] {
    MrcSetCpuModel(*Host, 0x506E0, 3);
    MrcVersion Version;
    MrcReadVersion(*Host, &Version);
    Host->Save.Version      = Version;
    Host->Save.CpuId        = Host->Input.CpuId;
    Host->Save.SteppingCode = Host->Input.SteppingCode;
    Host->Save.PolicyCrc    = MrcCrc32(Policy, MemoryConfigCopySize);
  };
  Matching();
  EXPECT_FALSE(MrcSavedDataChanged(*Host, *Policy, MrcBootFlow::Cold));

  MrcSetCpuModel(*Host, 0x506E0, 2); // another stepping
  EXPECT_TRUE(MrcSavedDataChanged(*Host, *Policy, MrcBootFlow::Cold));
  MrcSetCpuModel(*Host, 0x406E0, 3); // another processor of the same version
  EXPECT_TRUE(MrcSavedDataChanged(*Host, *Policy, MrcBootFlow::Cold));
  MrcSetCpuModel(*Host, 0x506E0, 8); // another version of the code
  Host->Save.SteppingCode = Host->Input.SteppingCode;
  EXPECT_TRUE(MrcSavedDataChanged(*Host, *Policy, MrcBootFlow::Cold));

  Matching();
  reinterpret_cast<UINT8 *>(Policy)[MemoryConfigCopySize - 1] ^= 1; // the last byte the CRC covers
  EXPECT_TRUE(MrcSavedDataChanged(*Host, *Policy, MrcBootFlow::Warm));
  EXPECT_FALSE(MrcSavedDataChanged(*Host, *Policy, MrcBootFlow::S3)) << "a resume does not compare the policy";
  reinterpret_cast<UINT8 *>(Policy)[MemoryConfigCopySize - 1] ^= 1;
  reinterpret_cast<UINT8 *>(Policy)[MemoryConfigCopySize] ^= 1; // beyond the copy
  EXPECT_FALSE(MrcSavedDataChanged(*Host, *Policy, MrcBootFlow::Cold));
  FreePool(Host);
  FreePool(Policy);
}

} // namespace

namespace {

/// The engine's two registers as the services see them, and how often anything else (the HPET) was read.
struct EngineModel {
  UINT32 Request  = 0;
  UINT32 Status   = 0;
  UINT32 Other    = 0;
  UINT32 Requests = 0;
};
EngineModel *gEngine;

UINT32 EFIAPI EngineRead32(UINT32 Address) {
  if (Address == 0xF8000000 + (22u << 15) + 0x44) {
    ++gEngine->Requests;
    return gEngine->Request;
  }
  if (Address == 0xF8000000 + (22u << 15) + 0x40) {
    return gEngine->Status;
  }
  ++gEngine->Other;
  return 0;
}
UINT32 EFIAPI EngineOffset(UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register) {
  return static_cast<UINT32>(Bus) << 20 | Device << 15 | Function << 12 | Register;
}

} // namespace

TEST(BootFlow, TheEngineShareIsZeroWithoutAnEngineAndNeedsNoWaitWhenReported) {
  auto *Host                          = static_cast<MrcHostRecord *>(AllocateZeroPool(sizeof(MrcHostRecord)));
  auto *Table                         = static_cast<MrcServiceTable *>(AllocateZeroPool(sizeof(MrcServiceTable)));
  Table->Platform.MmioRead32          = EngineRead32;
  Table->Platform.GetPciExpressOffset = EngineOffset;
  Host->Input.Services                = Table;
  Host->Input.PciExpressBase          = 0xF8000000;
  const struct {
    UINT32 Request, Status, Mb;
  } Cases[] = {
      {0xFFFFFFFF, 0xFFFFFFFF, 0}, // no device: all ones is not 127 MB
      {0x10000 | 32, 0, 32},       // reported at once
      {0x10000 | 32, 2u << 16, 0}, // the engine has no memory
  };
  for (const auto &Case : Cases) {
    EngineModel Engine{Case.Request, Case.Status};
    gEngine = &Engine;
    EXPECT_EQ(MrcReadMeMemorySize(*Host), Case.Mb) << Case.Request;
    EXPECT_EQ(Engine.Other, 0U) << "no wait";
    EXPECT_EQ(Engine.Requests, 1U);
  }
  FreePool(Host);
  FreePool(Table);
}

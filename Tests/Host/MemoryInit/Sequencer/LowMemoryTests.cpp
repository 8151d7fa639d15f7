// The test of the first 4 KB after training, over a physical memory with an optional stuck bit: what each flow
// tests, and what a fault leads to (the error post code, or a cold reset in the fast flow when the policy asks).
#include <Host.h>

#include <array>
#include <vector>

#include "MemoryInitFlow.h"
#include "ServiceTable.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

namespace {

// Stands in for the first 4 KB of physical memory and records what the test of that memory does to
// it. MrcTestLowMemory reaches the bytes through MmioRead8 and MmioWrite8 below, and reports
// through the post code, port and reset functions that SetUp puts into the service tables. All of
// them share the current LowMemory through gMemory, which SetUp must set first. One test runs each
// flow on sound memory and compares contents and write counts; the other sets StuckAddress and
// checks how each flow reports the fault.
struct LowMemory {
  std::array<UINT8, 4096> Bytes{};
  INT32                   StuckAddress = -1; // the byte whose bit 3 always reads 1
  UINT32                  Writes       = 0;
  std::vector<UINT16>     PostCodes;
  std::vector<UINT16>     Port80Words;
  UINT32                  ColdResets = 0;
};
LowMemory *gMemory;

VOID EFIAPI PostCode(VOID *, UINT16 Code) {
  gMemory->PostCodes.push_back(Code);
}
VOID EFIAPI IoWrite16(UINT32 Port, UINT16 Value) {
  if (Port == 0x80) {
    gMemory->Port80Words.push_back(Value);
  }
}
// A real reset does not come back. This one returns, so the caller runs on and its status can be
// checked together with the reset count.
VOID EFIAPI ResetSystem2(EFI_RESET_TYPE Type, EFI_STATUS, UINTN, VOID *) {
  gMemory->ColdResets += Type == EfiResetCold ? 1 : 0;
}

} // namespace

extern "C" {

UINT8 EFIAPI MmioWrite8(UINTN Address, UINT8 Value) {
  EXPECT_LT(Address, 4096U) << "only the first 4 KB is tested";
  // The check above does not stop the test, but at() throws for an address beyond the array
  // instead of writing there.
  gMemory->Bytes.at(Address) = Value;
  gMemory->Writes++;
  return Value;
}
UINT8 EFIAPI MmioRead8(UINTN Address) {
  const UINT8 Value = gMemory->Bytes.at(Address);
  // The fault shows on reads only and the stored byte stays as written. With StuckAddress at -1 no
  // address matches, so the memory is sound.
  return static_cast<INT32>(Address) == gMemory->StuckAddress ? static_cast<UINT8>(Value | 0x08) : Value;
}

} // extern "C"

namespace {

class LowMemoryTest : public testing::Test {
protected:
  void SetUp() override {
    gMemory                    = &mMemory;
    mHost                      = static_cast<MrcHostRecord *>(AllocateZeroPool(sizeof(MrcHostRecord)));
    mTable                     = static_cast<MrcServiceTable *>(AllocateZeroPool(sizeof(MrcServiceTable)));
    mTable->Platform.PostCode  = PostCode;
    mTable->Platform.IoWrite16 = IoWrite16;
    mHost->Input.Services      = mTable;
    mServices.ResetSystem2     = ResetSystem2;
    for (UINT32 At = 0; At < 4096; ++At) {
      // The fill differs from the destructive pattern At & 0xFF at every address: the difference
      // 12 * At + 7 is odd, so it is not a multiple of 256. A byte that the destructive test
      // skipped would therefore be noticed.
      mMemory.Bytes[At] = static_cast<UINT8>(At * 13 + 7);
    }
  }
  void TearDown() override {
    FreePool(mHost);
    FreePool(mTable);
  }
  EFI_STATUS Test(MrcBootFlow Flow) {
    const EFI_PEI_SERVICES *Services = &mServices;
    return MrcTestLowMemory(*mHost, Flow, &Services);
  }
  LowMemory        mMemory;
  MrcHostRecord   *mHost  = nullptr;
  MrcServiceTable *mTable = nullptr;
  EFI_PEI_SERVICES mServices{};
};

TEST_F(LowMemoryTest, SoundMemoryPassesInEveryFlowAndOnlyTheWarmTestKeepsIt) {
  const auto Before = mMemory.Bytes;
  EXPECT_EQ(Test(MrcBootFlow::Warm), EFI_SUCCESS);
  EXPECT_EQ(mMemory.Bytes, Before) << "the warm test puts every byte back";
  EXPECT_EQ(Test(MrcBootFlow::S3), EFI_SUCCESS);
  EXPECT_EQ(mMemory.Bytes, Before);
  // The count covers both the warm and the S3 run. Two writes for each byte, the test value and
  // the old one, use it up, so the resume wrote nothing.
  const UINT32 WarmWrites = mMemory.Writes;
  EXPECT_EQ(WarmWrites, 2 * 4096U);
  for (const auto Flow : {MrcBootFlow::Cold, MrcBootFlow::Fast}) {
    EXPECT_EQ(Test(Flow), EFI_SUCCESS);
    for (UINT32 At = 0; At < 4096; ++At) {
      ASSERT_EQ(mMemory.Bytes[At], At & 0xFF) << "the destructive test leaves its pattern at " << At;
    }
  }
  EXPECT_TRUE(mMemory.PostCodes.empty());
  EXPECT_EQ(mMemory.ColdResets, 0U);
}

TEST_F(LowMemoryTest, AStuckBitFailsWithItsPostCodeOrResetsAFastBootThatAsksForIt) {
  mMemory.StuckAddress = 0x7F1; // its pattern byte 0xF1 has bit 3 clear
  const struct {
    MrcBootFlow Flow;
    UINT8       ResetOption;
    EFI_STATUS  Status;
    bool        PostCode;
    bool        Reset;
  } Cases[] = {
      {MrcBootFlow::Cold, 1, EFI_DEVICE_ERROR, true, false}, // the option is the fast flow's only
      {MrcBootFlow::Fast, 0, EFI_DEVICE_ERROR, true, false},
      {MrcBootFlow::Fast, 1, EFI_DEVICE_ERROR, false, true},
      {MrcBootFlow::Warm, 1, EFI_DEVICE_ERROR, true, false},
      {MrcBootFlow::S3, 1, EFI_SUCCESS, false, false}, // nothing is tested on a resume
  };
  for (const auto &Case : Cases) {
    mMemory.PostCodes.clear();
    mMemory.Port80Words.clear();
    mMemory.ColdResets                        = 0;
    mHost->Input.Policy.ResetOnLowMemoryError = Case.ResetOption;
    EXPECT_EQ(Test(Case.Flow), Case.Status) << static_cast<int>(Case.Flow);
    EXPECT_EQ(mMemory.PostCodes, Case.PostCode ? std::vector<UINT16>{0xD5} : std::vector<UINT16>{})
        << static_cast<int>(Case.Flow);
    EXPECT_EQ(mMemory.ColdResets, Case.Reset ? 1U : 0U) << static_cast<int>(Case.Flow);
    EXPECT_EQ(mMemory.Port80Words, Case.Reset ? std::vector<UINT16>{0} : std::vector<UINT16>{})
        << "port 0x80 is cleared before the reset";
  }
}

} // namespace

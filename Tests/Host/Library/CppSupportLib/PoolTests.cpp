// Ownership of pool memory: PoolPtr, PoolArray and PoolString free exactly once, whatever path ends their life.
#include "Host.h"

#include <Cpp/Pool.h>

using namespace Qz;
using Host::Pool::IsLive;
using Host::Pool::Live;

namespace {

struct Pair {
  UINT32 First;
  UINT32 Second;
};

/// Returns a pool buffer through an out pointer, as HiiGetString-style interfaces do.
VOID FillOut(UINT32 **Out, UINT32 Value) {
  *Out  = static_cast<UINT32 *>(AllocatePool(sizeof(UINT32)));
  **Out = Value;
}

TEST(PoolPtr, FreesItsAllocationOnceWhenLeavingScope) {
  UINT32 *Raw = nullptr;
  {
    auto Owned = PoolPtr<UINT32>::Zeroed();
    ASSERT_TRUE(Owned);
    Raw = Owned.Get();
    EXPECT_EQ(*Owned, 0U);
    EXPECT_TRUE(IsLive(Raw));
  }
  EXPECT_FALSE(IsLive(Raw));
  EXPECT_EQ(Live(), 0U);
}

TEST(PoolPtr, MoveTransfersOwnershipAndAssignmentFreesTheOldTarget) {
  auto  First  = PoolPtr<Pair>::Zeroed();
  auto  Second = PoolPtr<Pair>::Zeroed();
  Pair *A = First.Get(), *B = Second.Get();

  PoolPtr<Pair> Moved(std::move(First));
  EXPECT_FALSE(First);
  EXPECT_EQ(Moved.Get(), A);

  Moved = std::move(Second); // A is freed here, B now owned by Moved
  EXPECT_FALSE(IsLive(A));
  EXPECT_TRUE(IsLive(B));
  EXPECT_FALSE(Second);
  EXPECT_EQ(Live(), 1U);
}

TEST(PoolPtr, ReleaseGivesUpAndResetFrees) {
  auto    Owned = PoolPtr<UINT32>::Zeroed();
  UINT32 *Raw   = Owned.Release();
  EXPECT_FALSE(Owned);
  EXPECT_TRUE(IsLive(Raw));
  Owned.Reset(Raw);
  Owned.Reset(Raw); // the same pointer again is not a second owner
  EXPECT_TRUE(IsLive(Raw));
  Owned.Reset();
  EXPECT_FALSE(IsLive(Raw));
}

TEST(PoolPtr, ReceiveFreesTheOldContentsBeforeTheCallFillsIt) {
  PoolPtr<UINT32> Owned;
  FillOut(Owned.Receive(), 7);
  UINT32 *First = Owned.Get();
  FillOut(Owned.Receive(), 8);
  EXPECT_FALSE(IsLive(First));
  EXPECT_EQ(*Owned, 8U);
  EXPECT_EQ(Live(), 1U);
}

TEST(PoolPtr, NeverAllocatesLessThanTheType) {
  auto Owned = PoolPtr<Pair>::Zeroed(1);
  ASSERT_TRUE(Owned);
  Owned->Second = 5; // AddressSanitizer reports this if only one byte was allocated
  EXPECT_EQ(Owned->First, 0U);

  const UINT8 Short[2] = {0x34, 0x12};
  auto        Copy     = PoolPtr<Pair>::CopyOf(Short, sizeof Short);
  ASSERT_TRUE(Copy);
  EXPECT_EQ(Copy->First, 0x1234U);
  EXPECT_EQ(Copy->Second, 0U);
}

TEST(PoolPtr, EmptyWhenThePoolIsExhausted) {
  Host::Pool::FailAllocation();
  EXPECT_FALSE(PoolPtr<Pair>::Zeroed());
  Host::Pool::FailAllocation();
  EXPECT_FALSE(PoolPtr<VOID>::CopyOf("abc", 4));
}

TEST(PoolArray, ZeroedRejectsZeroAndOverflowingCountsWithoutAllocating) {
  EXPECT_TRUE(PoolArray<UINT64>::Zeroed(0).Empty());
  EXPECT_TRUE(PoolArray<UINT64>::Zeroed(MAX_UINTN / sizeof(UINT64) + 1).Empty());
  EXPECT_EQ(Live(), 0U);

  auto Array = PoolArray<UINT64>::Zeroed(3);
  ASSERT_EQ(Array.Count(), 3U);
  EXPECT_EQ(Array.Bytes(), 24U);
  UINT64 Sum = 0;
  for (UINT64 Value : Array) {
    Sum += Value + 1;
  }
  EXPECT_EQ(Sum, 3U);
}

TEST(PoolArray, AnArrayWhoseAllocationFailedIsEmpty) {
  Host::Pool::FailAllocation();
  auto Array = PoolArray<UINT16>::Zeroed(4);
  EXPECT_FALSE(Array);
  EXPECT_EQ(Array.Count(), 0U);
  EXPECT_EQ(Array.begin(), Array.end());
}

TEST(PoolArray, AMovedFromArrayIsEmpty) {
  auto    Source = PoolArray<UINT32>::Zeroed(4);
  UINT32 *Raw    = Source.Data();

  PoolArray<UINT32> Target(std::move(Source));
  EXPECT_EQ(Target.Count(), 4U);
  EXPECT_EQ(Target.Data(), Raw);
  EXPECT_EQ(Source.Count(), 0U);
  EXPECT_TRUE(Source.Empty());
  EXPECT_EQ(Source.begin(), Source.end());

  auto Other = PoolArray<UINT32>::Zeroed(2);
  Other      = std::move(Target);
  EXPECT_EQ(Other.Count(), 4U);
  EXPECT_EQ(Target.Count(), 0U);
  EXPECT_EQ(Live(), 1U);
}

TEST(PoolArray, IndexingPastTheEndAsserts) {
  auto Array = PoolArray<UINT8>::Zeroed(2);
  Array[1]   = 1;
  EXPECT_ASSERT(Array[2]);
}

TEST(PoolArray, ReleaseLeavesAnEmptyArray) {
  auto   Array = PoolArray<UINT8>::Zeroed(8);
  UINT8 *Raw   = Array.Release();
  EXPECT_TRUE(Array.Empty());
  EXPECT_TRUE(IsLive(Raw));
  FreePool(Raw);
}

TEST(PoolString, CopiesAndReportsItsText) {
  auto Text = PoolString::CopyOf(u"Setup"_s);
  ASSERT_TRUE(Text);
  EXPECT_EQ(Text.Length(), 5U);
  EXPECT_EQ(Host::Narrow(Text.Text()), "Setup");

  PoolString Moved(std::move(Text));
  EXPECT_FALSE(Text);
  EXPECT_EQ(Host::Narrow(Text.Text()), ""); // empty, never NULL
  EXPECT_EQ(Text.Length(), 0U);
  EXPECT_EQ(Host::Narrow(Moved.Get()), "Setup");
}

TEST(PoolString, CopyOfNullIsEmptyAndReceiveReplaces) {
  EXPECT_FALSE(PoolString::CopyOf(nullptr));
  EXPECT_EQ(Live(), 0U);

  PoolString Text = PoolString::CopyOf(u"old"_s);
  CHAR16    *Old  = Text.Get();
  *Text.Receive() = static_cast<CHAR16 *>(AllocateCopyPool(sizeof(u"new"), u"new"));
  EXPECT_FALSE(IsLive(Old));
  EXPECT_EQ(Host::Narrow(Text.Text()), "new");
}

} // namespace

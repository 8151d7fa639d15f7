// The functions the compiler emits calls to, built from the firmware's own source (renamed in this program, so
// that the host C library keeps its own): copies that overlap, fills and comparisons.
#include "Host.h"

#include <cstring>

extern "C" {
void *QzMemcpy(void *Destination, const void *Source, UINTN Size);
void *QzMemmove(void *Destination, const void *Source, UINTN Size);
void *QzMemset(void *Destination, int Value, UINTN Size);
int   QzMemcmp(const void *Left, const void *Right, UINTN Size);
}

namespace {

TEST(CompilerSymbols, MemmoveCopiesOverlappingRangesInBothDirections) {
  UINT8 Forward[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(QzMemmove(Forward + 2, Forward, 5), Forward + 2);
  const UINT8 ForwardExpected[8] = {0, 1, 0, 1, 2, 3, 4, 7};
  EXPECT_EQ(std::memcmp(Forward, ForwardExpected, 8), 0);

  UINT8 Backward[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  QzMemmove(Backward, Backward + 3, 5);
  const UINT8 BackwardExpected[8] = {3, 4, 5, 6, 7, 5, 6, 7};
  EXPECT_EQ(std::memcmp(Backward, BackwardExpected, 8), 0);
}

TEST(CompilerSymbols, MemcpyMemsetAndMemcmp) {
  UINT8 Buffer[4] = {};
  EXPECT_EQ(QzMemset(Buffer, 0x1A5, 3), Buffer); // only the low byte of the value counts
  EXPECT_EQ(Buffer[2], 0xA5);
  EXPECT_EQ(Buffer[3], 0);
  UINT8 Copy[4] = {9, 9, 9, 9};
  EXPECT_EQ(QzMemcpy(Copy, Buffer, 4), Copy);
  EXPECT_EQ(QzMemcmp(Copy, Buffer, 4), 0);

  const UINT8 Low[] = {1, 2, 3}, High[] = {1, 2, 0xF0};
  EXPECT_LT(QzMemcmp(Low, High, 3), 0); // bytes compare unsigned
  EXPECT_GT(QzMemcmp(High, Low, 3), 0);
  EXPECT_EQ(QzMemcmp(Low, High, 2), 0);
  EXPECT_EQ(QzMemcmp(Low, High, 0), 0);
}

} // namespace

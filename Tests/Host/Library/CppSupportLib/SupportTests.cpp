// Bit fields, bounds-checked byte views, 32-bit pointers and scope guards.
#include "Host.h"

#include <Cpp/Support.h>

using namespace Qz;

namespace {

TEST(Field, GetSetAndMaskForFieldsOfEveryWidth) {
  struct Case {
    Field  Bits;
    UINT64 Mask;
    UINT64 Word;
    UINT64 Get;
  };
  const Case Cases[] = {
      {Field{0}, 0x1, 0xFFFFFFFFFFFFFFFE, 0},
      {Field{3, 0}, 0xF, 0x1234, 0x4},
      {Field{7, 4}, 0xF0, 0x1234, 0x3},
      {Field{31}, 0x80000000, 0x80000000, 1},
      {Field{31, 0}, 0xFFFFFFFF, 0x123456789, 0x23456789},
      {Field{63, 32}, 0xFFFFFFFF00000000, 0x123456789, 0x1},
      {Field{63, 0}, ~0ULL, 0xFEDCBA9876543210, 0xFEDCBA9876543210},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(testing::Message() << "bits " << int(C.Bits.High) << ".." << int(C.Bits.Low));
    EXPECT_EQ(C.Bits.Mask(), C.Mask);
    EXPECT_EQ(C.Bits.Get(C.Word), C.Get);
    EXPECT_EQ(C.Bits.Width(), C.Bits.High - C.Bits.Low + 1U);
    EXPECT_EQ(C.Bits.IsSet(C.Word), C.Get != 0);
    // Setting the value just read gives the word back; setting all ones touches only the field.
    EXPECT_EQ(C.Bits.Set(C.Word, C.Get), C.Word);
    EXPECT_EQ(C.Bits.Set(C.Word, ~0ULL), C.Word | C.Mask);
    EXPECT_EQ(C.Bits.Set(C.Word, 0), C.Word & ~C.Mask);
  }
}

TEST(Field, SetDropsValueBitsBeyondTheFieldAndKeepsTheWordType) {
  constexpr Field Ratio{3, 0}, Busy{31};
  UINT32          Word = 0x800000A0;
  Word                 = Ratio.Set(Word, 0x1F); // 5 bits into a 4-bit field
  EXPECT_EQ(Word, 0x800000AFU);
  EXPECT_EQ(Busy.Get(Word), 1U);
  EXPECT_EQ(Ratio.Of(0x12), 0x2U);
  EXPECT_EQ(Field(11, 8).Largest(), 0xFU);
  static_assert(std::is_same_v<decltype(Ratio.Set(UINT8{0}, 1)), UINT8>);
  static_assert(Field(5, 4).Of(3) == 0x30);
}

TEST(ByteSpan, NeverReadsPastItsEnd) {
  const UINT8    Bytes[] = {1, 2, 3, 4, 5, 6};
  const ByteSpan Span(Bytes, sizeof Bytes);

  EXPECT_EQ(Span[5], 6);
  EXPECT_EQ(Span[6], 0);
  EXPECT_EQ(Span[MAX_UINTN], 0);

  UINT32 Value = 0;
  EXPECT_TRUE(Span.Read(2, Value));
  EXPECT_EQ(Value, 0x06050403U); // little-endian, ending exactly at the end
  EXPECT_FALSE(Span.Read(3, Value));
  EXPECT_FALSE(Span.Read(MAX_UINTN - 1, Value)); // an offset that would wrap around
  EXPECT_EQ(Value, 0x06050403U);
}

TEST(ByteSpan, HoldsAndSubAreSafeAtTheEdges) {
  const UINT8    Bytes[] = {1, 2, 3, 4};
  const ByteSpan Span(Bytes, sizeof Bytes);
  struct Case {
    UINTN Offset, Count;
    bool  Holds;
    UINTN SubSize;
  };
  const Case Cases[] = {
      {0, 4, true, 4},  {1, 3, true, 3},  {4, 0, true, 0},          {2, 3, false, 2},
      {4, 1, false, 0}, {5, 0, false, 0}, {1, MAX_UINTN, false, 3}, {MAX_UINTN, 2, false, 0},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(testing::Message() << "offset " << C.Offset << " count " << C.Count);
    EXPECT_EQ(Span.Holds(C.Offset, C.Count), C.Holds);
    ByteSpan Sub = Span.Sub(C.Offset, C.Count);
    EXPECT_EQ(Sub.Size(), C.SubSize);
    if (!Sub.Empty()) {
      EXPECT_EQ(Sub.Data(), Bytes + C.Offset);
    }
  }
  EXPECT_TRUE(ByteSpan(static_cast<const UINT8 *>(nullptr), 10).Empty());
}

TEST(Ptr32, KeepsAddressesBelowFourGigabytesAndRefusesOthers) {
  auto *Low = reinterpret_cast<UINT32 *>(UINTN{0x7F000000});
  EXPECT_EQ(Ptr32<UINT32>(Low).Get(), Low);
  EXPECT_FALSE(Ptr32<UINT32>(nullptr));
  UINT32 OnTheStack = 0; // a 64-bit Linux stack lies far above 4 GB
  ASSERT_GT(reinterpret_cast<UINTN>(&OnTheStack), MAX_UINT32);
  EXPECT_ASSERT(Ptr32<UINT32>{&OnTheStack});
}

TEST(ScopeGuard, RunsWhenTheScopeEndsUnlessDismissed) {
  int Runs = 0;
  {
    ScopeGuard Guard([&] { Runs++; });
  }
  {
    ScopeGuard Guard([&] { Runs += 10; });
    Guard.Dismiss();
  }
  EXPECT_EQ(Runs, 1);
}

TEST(CharLiteral, IsASixteenBitStringThatEdk2Reads) {
  EXPECT_EQ(StrLen(u"Boot0001"_s), 8U);
  EXPECT_EQ(StrCmp(u"Boot"_s, u"Boot"_s), 0);
  static_assert(sizeof(L'A') == 2); // EDK II's L"" strings are 16-bit in this build too
  static_assert(CountOf(u"abc") == 4);
}

} // namespace

// The platform's CMOS bytes and the checksum over the summed range.
#include "Host.h"

extern "C" {
#include <Library/CmosAccessLib.h>
}

using namespace Qz::Host;

namespace {

UINT16 StoredChecksum() {
  return static_cast<UINT16>(Io::Cmos(0x72, CMOS_CHECKSUM_HIGH) << 8 | Io::Cmos(0x72, CMOS_CHECKSUM_LOW));
}

TEST(Cmos, ChecksumIsTheWrappingSumOfTheRange) {
  for (UINT8 Index = CMOS_CHECKSUM_FIRST; Index <= CMOS_CHECKSUM_LAST; Index++) {
    Io::Cmos(0x72, Index) = 0xFF; // 78 x 0xFF = 0x4DB2
  }
  Io::Cmos(0x72, CMOS_CHECKSUM_LAST + 3) = 0x55; // outside the range
  UpdateCmosChecksum();
  EXPECT_EQ(StoredChecksum(), 0x4DB2);
  EXPECT_EQ(Io::Cmos(0x70, CMOS_CHECKSUM_HIGH), 0) << "the lower bank is not touched";
}

TEST(Cmos, OnlyWritesInsideTheRangeRefreshTheChecksum) {
  struct Case {
    UINT8 Index;
    bool  Refreshes;
  } Cases[] = {{CMOS_CHECKSUM_FIRST, true}, {CMOS_CHECKSUM_LAST, true}, {0x0F, false},
               {CMOS_CHECKSUM_HIGH, false}, {CMOS_CHECKSUM_LOW, false}, {CMOS_FAST_BOOT_FLAGS, false}};
  for (const Case &C : Cases) {
    ResetAll();
    Io::Cmos(0x72, 0x20)               = 0x10;
    Io::Cmos(0x72, CMOS_CHECKSUM_HIGH) = 0xAB;
    Io::Cmos(0x72, CMOS_CHECKSUM_LOW)  = 0xCD;
    UINT8 Value                        = 0x07;
    WriteCmosByte(C.Index, &Value);
    EXPECT_EQ(Io::Cmos(0x72, C.Index), 0x07) << std::hex << int(C.Index);
    if (C.Refreshes) {
      EXPECT_EQ(StoredChecksum(), 0x17) << std::hex << int(C.Index);
    } else if (C.Index != CMOS_CHECKSUM_HIGH && C.Index != CMOS_CHECKSUM_LOW) {
      EXPECT_EQ(StoredChecksum(), 0xABCD) << std::hex << int(C.Index);
    }
  }
  EXPECT_EQ(ReadCmosByte(0x20), 0x10);
}

} // namespace

// The data rates the controller can make, slowest first after a sentinel, and the look-ups on them.
#include "../Include/Spd.h"

namespace {

constexpr UINT8 R133 = 1, R100 = 2, H133 = 4, H100 = 8; // MrcClockClass bits

constexpr UINT32 SentinelRow = 0;
constexpr UINT32 ZeroRow     = MrcFrequencyRowCount - 1;

constexpr UINT8 FullStepClass(MrcReferenceClock Reference) {
  return static_cast<UINT8>(1U << static_cast<UINT32>(Reference));
}
constexpr UINT8 HalfStepClass(MrcReferenceClock Reference) {
  return static_cast<UINT8>(4U << static_cast<UINT32>(Reference));
}

} // namespace

const MrcFrequencyRow MrcFrequencyTable[MrcFrequencyRowCount] = {
    {0xFFFFFFFF, 0x7FFFFFFF, 0}, {2500000, 800, R133 | R100}, {2000000, 1000, R100},
    {1875000, 1067, R133},       {1818182, 1100, H100},       {1666667, 1200, R100 | H133},
    {1538462, 1300, H100},       {1500000, 1333, R133},       {1428571, 1400, R100},
    {1363636, 1467, H133},       {1333333, 1500, H100},       {1250000, 1600, R133 | R100},
    {1176471, 1700, H100},       {1153846, 1733, H133},       {1111111, 1800, R100},
    {1071429, 1867, R133},       {1052632, 1900, H100},       {1000000, 2000, R100 | H133},
    {952381, 2100, H100},        {938000, 2133, R133}, // not 937,500: the value the rest of the code compares with
    {909091, 2200, R100},        {882353, 2267, H133},        {869565, 2300, H100},
    {833333, 2400, R133 | R100}, {800000, 2500, H100},        {789474, 2533, H133},
    {769231, 2600, R100},        {750000, 2667, R133},        {740741, 2700, H100},
    {714286, 2800, R100 | H133}, {689655, 2900, H100},        {681818, 2933, R133},
    {666667, 3000, R100},        {652174, 3067, H133},        {645161, 3100, H100},
    {625000, 3200, R133},        {600000, 3333, H133},        {576923, 3467, R133},
    {555556, 3600, H133},        {535714, 3733, R133},        {517241, 3867, H133},
    {500000, 4000, R133},        {483871, 4133, H133},        {0, 0, 0},
};

UINT32 MrcFrequencyToTck(UINT32 DataRate) {
  for (UINT32 Row = 0; Row < MrcFrequencyRowCount; Row++) {
    if (MrcFrequencyTable[Row].DataRate == DataRate) {
      return MrcFrequencyTable[Row].TckFs;
    }
  }
  return MrcFrequencyTable[SentinelRow + 1].TckFs;
}

UINT32 MrcGetSupportedFrequency(const MrcHostRecord &Host, MrcReferenceClock Reference, UINT32 TckFs, UINT32 *RowIndex,
                                UINT32 *RowTck, UINT8 *HalfStep) {
  UINT8  Half = Host.Output.HalfStep;
  UINT32 Row  = ZeroRow;
  for (UINT32 Index = 0; Index < ZeroRow; Index++) {
    if (MrcFrequencyTable[Index + 1].TckFs < TckFs && TckFs <= MrcFrequencyTable[Index].TckFs) {
      Row = Index;
      break;
    }
  }
  if (Row != ZeroRow) {
    // The period found may not be one this clock can make: fall back to slower rows until one is.
    while (Row > SentinelRow) {
      UINT8 Classes = MrcFrequencyTable[Row].Classes;
      if ((Classes & FullStepClass(Reference)) != 0) {
        break;
      }
      if ((Classes & HalfStepClass(Reference)) != 0) {
        Half = 1;
        break;
      }
      Row--;
    }
  }
  if (RowIndex != nullptr) {
    *RowIndex = Row;
  }
  if (RowTck != nullptr) {
    *RowTck = MrcFrequencyTable[Row].TckFs;
  }
  if (HalfStep != nullptr) {
    *HalfStep = Half;
  }
  return MrcFrequencyTable[Row].DataRate;
}

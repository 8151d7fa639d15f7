// PCH identification by the LPC bridge's device identifier and revision.
#include <PchInfo.h>
#include <SiliconAccess.h>

#include "PchRegs.h"

namespace {

enum class PchFamily { Lp, HFirst, HSecond, Unknown };

struct IdRange {
  UINT16 First;
  UINT16 Last;
};

constexpr IdRange LpIds[]      = {{0x9D41, 0x9D43}, {0x9D46, 0x9D46}, {0x9D48, 0x9D48}, {0x9D4B, 0x9D4B},
                                  {0x9D4E, 0x9D4E}, {0x9D50, 0x9D53}, {0x9D56, 0x9D56}, {0x9D58, 0x9D58}};
constexpr IdRange HFirstIds[]  = {{0xA141, 0xA14B}, {0xA14D, 0xA14E}, {0xA150, 0xA154},
                                  {0xA156, 0xA156}, {0xA2C0, 0xA2C0}, {0xA2D0, 0xA2D0}};
constexpr IdRange HSecondIds[] = {{0xA2C1, 0xA2C1}, {0xA2C3, 0xA2C9}, {0xA2CE, 0xA2CF}, {0xA2D1, 0xA2D4}};

template <UINTN N>
constexpr bool InRanges(const IdRange (&Ranges)[N], UINT16 Id) {
  for (const IdRange &Range : Ranges) {
    if (Id >= Range.First && Id <= Range.Last) {
      return true;
    }
  }
  return false;
}

PchFamily FamilyOf(UINT16 DeviceId) {
  if (InRanges(LpIds, DeviceId)) {
    return PchFamily::Lp;
  }
  if (InRanges(HFirstIds, DeviceId)) {
    return PchFamily::HFirst;
  }
  if (InRanges(HSecondIds, DeviceId)) {
    return PchFamily::HSecond;
  }
  return PchFamily::Unknown;
}

PchFamily CurrentFamily() {
  return FamilyOf(PchLpcDeviceId());
}

} // namespace

UINT16 PchLpcDeviceId() {
  return PciExpressRead16(PchLpc.At(PciDeviceIdRegister));
}

PchSeries GetPchSeries() {
  switch (CurrentFamily()) {
    case PchFamily::Lp:
      return PchSeries::Lp;
    case PchFamily::HFirst:
    case PchFamily::HSecond:
      return PchSeries::H;
    default:
      return PchSeries::Unknown;
  }
}

PchGeneration GetPchGeneration() {
  switch (CurrentFamily()) {
    case PchFamily::Lp:
    case PchFamily::HFirst:
      return PchGeneration::First;
    case PchFamily::HSecond:
      return PchGeneration::Second;
    default:
      return PchGeneration::Unknown;
  }
}

PchStepping GetPchSeriesStepping() {
  UINT8 Revision = PciExpressRead8(PchLpc.At(PciRevisionRegister));
  switch (CurrentFamily()) {
    case PchFamily::Lp:
      switch (Revision) {
        case 0x10:
          return PchStepping::LpB0;
        case 0x11:
          return PchStepping::LpB1;
        case 0x20:
          return PchStepping::LpC0;
        case 0x21:
          return PchStepping::LpC1;
        default:
          return PchStepping::Unknown;
      }
    case PchFamily::HFirst:
      switch (Revision) {
        case 0x10:
          return PchStepping::HB0;
        case 0x20:
          return PchStepping::HC0;
        case 0x30:
          return PchStepping::HD0;
        case 0x31:
          return PchStepping::HD1;
        default:
          return PchStepping::Unknown;
      }
    case PchFamily::HSecond:
      return Revision == 0x00 ? PchStepping::H2A0 : PchStepping::Unknown;
    default:
      return PchStepping::Unknown;
  }
}

BOOLEAN IsPchSupported() {
  return PciExpressRead16(PchLpc.At(PciVendorIdRegister)) == IntelVendorId && CurrentFamily() != PchFamily::Unknown;
}

UINT32 GetPchMaxPciePortNum() {
  switch (CurrentFamily()) {
    case PchFamily::Lp:
      return 12;
    case PchFamily::HFirst:
      return 20;
    case PchFamily::HSecond:
      return 24;
    default:
      return 0;
  }
}

UINT32 GetPchMaxSataPortNum() {
  switch (GetPchSeries()) {
    case PchSeries::Lp:
      return 3;
    case PchSeries::H:
      return 8;
    default:
      return 0;
  }
}

UINT32 GetPchMaxPcieControllerNum() {
  return GetPchMaxPciePortNum() / 4;
}

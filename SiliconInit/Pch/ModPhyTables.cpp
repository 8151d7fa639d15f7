// The ChipsetInit table of each PCH stepping group. See ModPhyTables.h: placeholder values.
#include "ModPhyTables.h"

namespace {

constexpr auto HFirstEarly  = ModPhyPlaceholder::Make<136>(1, 0x0013003E, 0x200000E0);
constexpr auto HFirstLate   = ModPhyPlaceholder::Make<157>(2, 0x0013003E, 0x200000E0);
constexpr auto LpEarly      = ModPhyPlaceholder::Make<109>(3, 0x0013003E, 0x200000E0);
constexpr auto LpLate       = ModPhyPlaceholder::Make<120>(4, 0x0013003E, 0x200000E0);
constexpr auto HSecondTable = ModPhyPlaceholder::Make<182>(5, 0x0013003E, 0x200000E0);

} // namespace

ModPhyTable PchModPhyTable() {
  switch (GetPchSeriesStepping()) {
    case PchStepping::HB0:
    case PchStepping::HC0:
      return {HFirstEarly.data(), HFirstEarly.size(), 0xEFD0};
    case PchStepping::HD0:
    case PchStepping::HD1:
      return {HFirstLate.data(), HFirstLate.size(), 0xC602};
    case PchStepping::LpB0:
    case PchStepping::LpB1:
      return {LpEarly.data(), LpEarly.size(), 0x954D};
    case PchStepping::LpC0:
    case PchStepping::LpC1:
      return {LpLate.data(), LpLate.size(), 0x1AEC};
    case PchStepping::H2A0:
      return {HSecondTable.data(), HSecondTable.size(), 0x2D00};
    default:
      return {nullptr, 0, 0};
  }
}

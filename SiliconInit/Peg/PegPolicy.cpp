// The per-port settings of the graphics ports' policy. A port index above 2 has no settings of its own.
#include "PegPorts.h"

namespace Silicon::Peg {

namespace {

bool Valid(UINT8 Port, const DmiPegPreMemConfig *Policy) {
  return Port < MaxPegPorts && Policy != nullptr;
}

} // namespace

UINT8 GetPegPortEqMode(UINT8 Port, const DmiPegPreMemConfig *Policy) {
  return Valid(Port, Policy) ? static_cast<UINT8>(DmiPegPreMemConfig::PortEqMode(Port).Get(Policy->PegOptions)) : 0;
}

UINT8 GetPegPortMaxWidth(UINT8 Port, const DmiPegPreMemConfig *Policy) {
  if (!Valid(Port, Policy)) {
    return 0;
  }
  constexpr UINT8 Lanes[] = {0, 1, 2, 4, 8};
  const UINT32    Code    = DmiPegPreMemConfig::PortWidthLimit(Port).Get(Policy->PegOptions);
  return Code < Qz::CountOf(Lanes) ? Lanes[Code] : 0;
}

UINT8 GetPegPortMaxSpeed(UINT8 Port, const DmiPegPreMemConfig *Policy) {
  return Valid(Port, Policy) ? static_cast<UINT8>(DmiPegPreMemConfig::PortSpeed(Port).Get(Policy->DmiOptions)) : 0;
}

UINT8 GetPegPortEnableSetting(UINT8 Port, const DmiPegPreMemConfig *Policy) {
  return Valid(Port, Policy) ? static_cast<UINT8>(DmiPegPreMemConfig::PortEnable(Port).Get(Policy->DmiOptions)) : 2;
}

BOOLEAN IsPegPortDisabled(UINT8 Port, const DmiPegPreMemConfig *Policy) {
  return Valid(Port, Policy) && GetPegPortEnableSetting(Port, Policy) == 0;
}

BOOLEAN IsPegPortEqSettingOn(UINT8 Port, const DmiPegPreMemConfig *Policy) {
  return !Valid(Port, Policy) || DmiPegPreMemConfig::PortEqSetting(Port).Get(Policy->PegOptions) != 0;
}

BOOLEAN IsPegPortIdleLanePowerDown(UINT8 Port, const DmiPegPreMemConfig *Policy) {
  return Valid(Port, Policy) && DmiPegPreMemConfig::PortIdleLanePowerDown(Port).IsSet(Policy->PegOptions);
}

UINT8 PegPortFirstLane(UINT8 Port) {
  constexpr UINT8 First[] = {0, 8, 12};
  return Port < MaxPegPorts ? First[Port] : 0;
}

} // namespace Silicon::Peg

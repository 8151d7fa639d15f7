// Registers of the DMI link: the system agent's side in DMIBAR, the PCH's side in its DMI private registers.
#pragma once

#include <SiliconAccess.h>

namespace Silicon::Dmi {

using Qz::Field;

/// A virtual channel's resource control and status, on either side.
struct VcControl {
  static constexpr Field  Map{7, 1}, Id{26, 24}, PchId{27, 24}, Enable{31};
  static constexpr UINT32 KeepSa = 0xF8FFFF01, KeepPch = 0xF0FFFF01;
};
struct VcStatus {
  static constexpr Field Pending{1};
};

namespace Bar {
constexpr UINT32 Vc0Control = 0x14, Vc1Control = 0x20, VcmControl = 0x38;
constexpr UINT32 Vc0Status = 0x1A, Vc1Status = 0x26, VcmStatus = 0x3E;
constexpr UINT32 LinkCapabilities = 0x84;
struct LinkControl {
  static constexpr UINT32 Offset = 0x88;
  static constexpr Field  Retrain{5};
};
struct LinkStatus {
  static constexpr UINT32 Offset = 0x8A;
  static constexpr Field  Speed{3, 0}, Training{11};
};
struct LinkControl2 {
  static constexpr UINT32 Offset = 0x98;
  static constexpr Field  TargetSpeed{3, 0}, Bit6{6};
};
struct LinkStatus2 {
  static constexpr UINT32 Offset = 0x9A;
  static constexpr Field  EqualisationComplete{1};
};
constexpr UINT32 RetrainFixA = 0xA4, RetrainFixB = 0xA8;
struct LinkState {
  static constexpr UINT32 Offset = 0x214;
  static constexpr Field  State{19, 16};
  static constexpr UINT32 Up = 7;
};
constexpr UINT32 EqOverride = 0x22C;
struct NonPegSku {
  static constexpr UINT32 Offset = 0xA78;
  static constexpr Field  Bit1{1};
};
struct SpeedMarker {
  static constexpr UINT32 Offset = 0xC28;
  static constexpr UINT32 Keep   = 0x03FFFFFF;
};
struct LaneSelect {
  static constexpr UINT32 Offset = 0xD0C;
  static constexpr Field  Reversal{20};
};
struct LinkControl3 {
  static constexpr UINT32 Offset = 0xD98;
  static constexpr Field  PerformEqualisation{0};
};
constexpr UINT32 LaneEqControl = 0xDA0;
struct EqControls {
  static constexpr UINT32 Offset = 0xDD8;
  static constexpr Field  Bit1{1}, Bit14{14}, Bit15{15};
};
} // namespace Bar

namespace Pch {
constexpr UINT32 Vc0Control = 0x2014, Vc1Control = 0x2020, VcmControl = 0x2040;
constexpr UINT32 Vc0Status = 0x201A, Vc1Status = 0x2026, VcmStatus = 0x2046;
/// The target speed register is a byte: its neighbours are not rewritten with it.
constexpr UINT32 SupportedSpeed = 0x21A4, CurrentSpeed = 0x21AA, TargetSpeed = 0x21B0;
constexpr Field  Speed{3, 0};
constexpr UINT32 Gen3Setting1 = 0x21BC, Gen3Setting2 = 0x21C0, SpeedControl = 0x2338, Gen3Control = 0x2450;
} // namespace Pch

} // namespace Silicon::Dmi

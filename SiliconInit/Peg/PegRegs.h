// Registers of the processor's PCI Express graphics root ports (bus 0, device 1, functions 0 to 2) and of the host
// bridge that the graphics-port code uses. Per-bundle registers of function 0 lie 32 bytes apart, per-lane ones 16.
#pragma once

#include <SiliconAccess.h>

namespace Silicon::Peg {

using Qz::Field;

constexpr UINT8 PegDevice = 1, MaxPegPorts = 3, MaxPegLanes = 16, MaxBundles = 8;

constexpr PciFunction PegPort(UINT8 Function) {
  return PciFunction{PegDevice, Function};
}
constexpr PciFunction HostBridgeFunction{0, 0};

/// The PCI Express capability of the graphics ports.
constexpr UINT8 PegCapability = 0xA0;

struct LinkCapabilities {
  static constexpr UINT32 Offset = PegCapability + 0x0C;
  static constexpr Field  MaxSpeed{3, 0}, MaxWidth{9, 4};
};
struct LinkControl {
  static constexpr UINT32 Offset = PegCapability + 0x10;
  static constexpr Field  Disable{4}, Retrain{5};
};
struct LinkStatus {
  static constexpr UINT32 Offset = PegCapability + 0x12;
  static constexpr Field  Speed{3, 0}, Width{9, 4}, Training{11};
};
struct SlotStatus {
  static constexpr UINT32 Offset = PegCapability + 0x1A;
  static constexpr Field  PresenceDetect{6};
};
struct LinkControl2 {
  static constexpr UINT32 Offset = PegCapability + 0x30;
  static constexpr Field  TargetSpeed{3, 0};
};
struct LinkStatus2 {
  static constexpr UINT32 Offset = PegCapability + 0x32;
  static constexpr Field  EqualisationComplete{1};
};
/// VC0 resource status: negotiation pending while the link is not up.
struct Vc0Status {
  static constexpr UINT32 Offset = 0x11A;
  static constexpr Field  Pending{1};
};
/// The root port's link state machine.
struct LinkState {
  static constexpr UINT32 Offset = 0x214;
  static constexpr Field  State{19, 16};
  static constexpr UINT32 Up = 7;
};
/// Allowed link widths, one bit each for x1, x2, x4, x8 and x16.
struct AllowedWidths {
  static constexpr UINT32 Offset = 0x224;
  static constexpr Field  Mask{4, 0};
};
struct EqOverride {
  static constexpr UINT32 Offset = 0x22C;
};
struct PortControl258 {
  static constexpr UINT32 Offset = 0x258;
  static constexpr Field  Bit29{29};
};
struct PortControl25C {
  static constexpr UINT32 Offset = 0x25C;
  static constexpr Field  Bit9{9};
};
/// Function 0: per-port link state, 8 bits a port.
struct PortLinkStates {
  static constexpr UINT32 Offset = 0x464;
  static constexpr Field  Of(UINT8 Port) {
     return Field{static_cast<UINT8>(8 * Port + 5), static_cast<UINT8>(8 * Port)};
  }
};
struct PortControl444 {
  static constexpr UINT32 Offset = 0x444;
  static constexpr Field  Bit8{8}, Bit9{9}, Bit10{10}, Bit13{13};
};
struct PortControl490 {
  static constexpr UINT32 Offset = 0x490;
  static constexpr Field  Bit28{28};
};
/// Function 0: the bifurcation strap (0 x8x4x4, 2 x8x8, 1 and 3 x16).
struct Bifurcation {
  static constexpr UINT32 Offset = 0x504;
  static constexpr Field  Strap{17, 16};
};
/// Function 0, per bundle: margining step and lane margining.
struct BundleMarginA {
  static constexpr UINT32 Offset = 0x900;
  static constexpr Field  A{17, 10}, K{28};
};
struct BundleMarginB {
  static constexpr UINT32 Offset = 0x90C;
  static constexpr Field  B{16, 11};
};
/// Function 0, per bundle: the lanes' receiver register access.
struct BundleLaneAccess {
  static constexpr UINT32 Offset = 0x914;
  static constexpr Field  Data{14, 1}, EvenLane{19}, OddLane{20}, Register{26, 21};
};
struct BundleControl918 {
  static constexpr UINT32 Offset = 0x918;
  static constexpr Field  Bits3To2{3, 2};
};
/// Function 0, per bundle: bit 31 powers the bundle's lanes down.
struct BundlePower {
  static constexpr UINT32 Offset = 0x91C;
  static constexpr Field  Gate{31};
};
/// Function 0, per lane: bit 10 enables margining, bit 9 deselects the lane.
struct LaneControl {
  static constexpr UINT32 Offset = 0xA00;
  static constexpr Field  Deselect{9}, MarginEnable{10};
};
struct PortControlC20 {
  static constexpr UINT32 Offset = 0xC20;
  static constexpr Field  Bits5To4{5, 4};
};
struct PortPowerC24 {
  static constexpr UINT32 Offset = 0xC24;
  static constexpr Field  Bit16{16};
};
struct PortControlCD4 {
  static constexpr UINT32 Offset = 0xCD4;
  static constexpr Field  Bits29To24{29, 24}, Bit30{30};
};
struct LaneSelect {
  static constexpr UINT32 Offset = 0xD0C;
  static constexpr Field  Lane{19, 16}, Reversal{20};
};
struct PortDisableD20 {
  static constexpr UINT32 Offset = 0xD20;
  static constexpr Field  Bit30{30};
};
struct PortControlD2C {
  static constexpr UINT32 Offset = 0xD2C;
  static constexpr Field  Bits29To27{29, 27}, Bit31{31};
};
/// Link control 3: bit 0 asks for equalisation.
struct LinkControl3 {
  static constexpr UINT32 Offset = 0xD98;
  static constexpr Field  PerformEqualisation{0};
};
/// Lane equalisation control of lane pair k at + 4k (lanes counted from the port's first lane).
struct LaneEqControl {
  static constexpr UINT32 Offset = 0xDA0;
  static constexpr Field  EvenRootPort{3, 0}, EvenEndpoint{11, 8}, OddRootPort{19, 16}, OddEndpoint{27, 24};
};
struct PortControlDD8 {
  static constexpr UINT32 Offset = 0xDD8;
  static constexpr Field  Bit1{1}, Bit14{14}, Bit15{15};
};
/// Function 0, per bundle: bit 17 gates the bundle's lane control.
struct BundleControlE04 {
  static constexpr UINT32 Offset = 0xE04;
  static constexpr Field  Bit17{17};
};

// Host bridge.
constexpr UINT32 DeviceEnable = 0x54;
struct HostDeviceEnable {
  static constexpr Field Peg(UINT8 Port) { return Field{static_cast<UINT8>(3 - Port)}; }
  static constexpr Field PhyWindowDevice{14};
};
constexpr UINT32 PciExpressBar   = 0x60;
constexpr UINT32 HostCapabilityA = 0xE4, HostCapabilityB = 0xE8;
constexpr Field  Gen3Disabled{20};

/// Device identifier of the graphics port for which the lane-gated recovery runs.
constexpr UINT16 LaneGatedPortId = 0x191B;

} // namespace Silicon::Peg

// Registers of the host bridge (PCI 0:0.0) that the memory code reads and programs, and the one DMI register.
#pragma once

#include "RegisterKinds.h"

struct HostBridge {
  static constexpr UINT32 Bus = 0, Device = 0, Function = 0;
};

/// A host-bridge configuration register.
template <UINT32 RegisterOffset>
struct HostBridgeRegister {
  static constexpr UINT32 Offset = RegisterOffset;
};

struct HbDeviceId : HostBridgeRegister<0x00> {
  static constexpr Qz::Field DeviceId{31, 16};
};
struct HbRevision : HostBridgeRegister<0x08> {};
struct HbMchBar : HostBridgeRegister<0x48> {
  static constexpr Qz::Field Enable{0};
};
struct HbGraphicsControl : HostBridgeRegister<0x50> { // GGC
  static constexpr Qz::Field Lock{0}, Bit2{2}, GttSize{7, 6}, GraphicsSize{15, 8};
};
struct HbDeviceEnable : HostBridgeRegister<0x54> {
  static constexpr Qz::Field Graphics{4};
};
struct HbDmaProtected : HostBridgeRegister<0x5C> { // DPR
  static constexpr Qz::Field Lock{0}, Enable{2}, SizeMb{11, 4};
};
struct HbPciExpressBar : HostBridgeRegister<0x60> {
  static constexpr Qz::Field Enable{0};
};
struct HbDmiBar : HostBridgeRegister<0x68> {
  static constexpr Qz::Field Enable{0};
};
struct HbMeBase : HostBridgeRegister<0x70> {};
struct HbMeMask : HostBridgeRegister<0x78> {
  static constexpr Qz::Field Enable{11}, Lock{10};
};
struct HbSmramControl : HostBridgeRegister<0x88> {
  static constexpr Qz::Field TsegEnable{3};
};
struct HbRemapBase : HostBridgeRegister<0x90> {};
struct HbRemapLimit : HostBridgeRegister<0x98> {};
struct HbTom : HostBridgeRegister<0xA0> {};
struct HbTouud : HostBridgeRegister<0xA8> {};
struct HbGraphicsStolenBase : HostBridgeRegister<0xB0> {}; // BDSM
struct HbGttStolenBase : HostBridgeRegister<0xB4> {};      // BGSM
struct HbTsegBase : HostBridgeRegister<0xB8> {};
struct HbTolud : HostBridgeRegister<0xBC> {};
/// Lock bit of the memory-map registers above.
inline constexpr Qz::Field HbRegisterLock{0};
/// Address bits 38:20 of the 64-bit memory-map registers.
inline constexpr Qz::Field HbAddressBits{38, 20};

/// Capability registers.
struct HbCapabilityA : HostBridgeRegister<0xE4> {
  static constexpr Qz::Field Ddr3Allowed{0}, FrequencyOverride{3}, NoGraphics{11}, OneChannel{12},
      OneDimmPerChannel{14}, TwoClockCommands{17}, CapacityLimit{20, 19}, EccForced{24}, EccDisallowed{25};
};
struct HbCapabilityB : HostBridgeRegister<0xE8> {
  static constexpr Qz::Field Lpddr3Allowed{2}, Ddr4Allowed{3}, Ddr3FrequencyCap{6, 4}, Ratio100Mhz{23, 21};
};
struct HbCapabilityE : HostBridgeRegister<0xEC> {
  static constexpr Qz::Field Lpddr3FrequencyCap{16, 14}, Ddr4FrequencyCap{19, 17};
};

/// DMIBAR + 0xB38: bits 31:30 clear select the lower DDR-IO supply on the low-power parts.
struct DmiSupplyStatus {
  static constexpr UINT32    Offset = 0xB38;
  static constexpr Qz::Field HighSupply{31, 30};
};

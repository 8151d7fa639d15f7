// The HECI functions' configuration registers and their MMIO circular-buffer interface.
#pragma once

#include <Cpp/Support.h>
#include <Ppi/Heci.h>
#include <SiliconAccess.h>

using Qz::Field;

constexpr UINT8 MeDevice = 22;

constexpr Silicon::PciFunction HeciFunction(HeciDevice Device) {
  return {MeDevice, static_cast<UINT8>(Device)};
}
constexpr Silicon::PciFunction MeIderFunction{MeDevice, 2};
constexpr Silicon::PciFunction MeSolFunction{MeDevice, 3};

struct HeciConfig {
  static constexpr UINT32 Command           = 0x04;
  static constexpr UINT32 Bar0              = 0x10;
  static constexpr UINT32 Bar0High          = 0x14;
  static constexpr UINT32 FirmwareStatus1   = 0x40;
  static constexpr UINT32 FirmwareStatus2   = 0x48;
  static constexpr UINT32 PowerControl      = 0x54;
  static constexpr UINT32 FirmwareStatus3   = 0x64;
  static constexpr UINT32 InterruptDelivery = 0xA0;
  static constexpr Field  MemorySpace{1}, BusMaster{2}, MasterAndMemory{2, 1}, BarType{2, 1};
};

/// Firmware status 1.
struct MeStatus1 {
  static constexpr Field CurrentState{3, 0}, Disabled{5}, Bit9{9}, Bit11{11}, ErrorCode{15, 12}, OperationMode{19, 16},
      Bit24{24};
};
/// Firmware status 2.
struct MeStatus2 {
  static constexpr Field RetrainRequired{4}, ResetRequested{7}, MemoryInitDone{8};
};
/// The register at +0x64.
struct MeStatus3 {
  static constexpr Field FilterBit9{9}, TpmReady{19};
};

enum class MeOperationMode : UINT32 { Normal = 0, Debug = 2, Disabled = 3, Override = 4, Override2 = 5, Server = 15 };

struct HeciMmio {
  static constexpr UINT32 HostWindow   = 0x00;
  static constexpr UINT32 HostStatus   = 0x04;
  static constexpr UINT32 EngineWindow = 0x08;
  static constexpr UINT32 EngineStatus = 0x0C;
  static constexpr UINT32 LowPower     = 0x800;

  static constexpr Field InterruptEnable{0}, InterruptStatus{1}, InterruptGenerate{2}, Ready{3}, Reset{4},
      ReadPointer{15, 8}, WritePointer{23, 16}, Depth{31, 24};
  static constexpr Field LowPowerBusy{0}, LowPowerRequest{2};
};

/// The first dword of every fragment.
struct HeciFragmentHeader {
  static constexpr Field MeAddress{7, 0}, HostAddress{15, 8}, Length{24, 16}, MessageComplete{31};
};

// Registers of the PCH that the pre-memory code programs.
#pragma once

#include <Cpp/Support.h>
#include <SiliconAccess.h>

using Qz::Field;

constexpr UINT16 IntelVendorId = 0x8086;

constexpr UINT32 PciVendorIdRegister = 0x00;
constexpr UINT32 PciDeviceIdRegister = 0x02;
constexpr UINT32 PciCommandRegister  = 0x04;
constexpr UINT32 PciRevisionRegister = 0x08;
constexpr UINT32 PciBar0Register     = 0x10;
constexpr UINT32 PciBar1Register     = 0x14;

struct PciCommand {
  static constexpr Field IoSpace{0}, MemorySpace{1};
};

constexpr Silicon::PciFunction PchSata{23, 0};
constexpr Silicon::PciFunction PchLpc{31, 0};
constexpr Silicon::PciFunction PchP2sb{31, 1};
constexpr Silicon::PciFunction PchPmc{31, 2};
constexpr Silicon::PciFunction PchSmbus{31, 4};
constexpr Silicon::PciFunction PchSpi{31, 5};
constexpr Silicon::PciFunction PchTraceHub{31, 7};

/// LPC bridge: the four generic I/O decode ranges.
struct LpcGenericIoRange {
  static constexpr UINT32 Offset = 0x84; ///< Range n at Offset + 4 n.
  static constexpr UINT32 Count  = 4;
  static constexpr Field  Enable{0}, Base{15, 2}, AddressMask{23, 18};
};

/// P2SB: the bridge to the private registers, and the sideband message interface.
struct P2sb {
  static constexpr UINT32 SidebandBar        = PciBar0Register;
  static constexpr UINT32 HpetConfig         = 0x60;
  static constexpr UINT32 HpetRequesterId    = 0x70;
  static constexpr UINT32 SidebandAddress    = 0xD0;
  static constexpr UINT32 SidebandData       = 0xD4;
  static constexpr UINT32 SidebandStatus     = 0xD8;
  static constexpr UINT32 SidebandRouting    = 0xDA;
  static constexpr UINT32 SidebandExtAddress = 0xDC;
  static constexpr UINT32 Hide               = 0xE1;
  static constexpr UINT32 IoApicRequesterIds = 0x80; ///< Five dwords cleared early, then 0x94 to 0x9C.
  static constexpr UINT32 LockControl        = 0xF4;
  static constexpr Field  HpetDecodeEnable{7}, HpetAddressSelect{1, 0};
  static constexpr Field  SidebandPortId{31, 24}, SidebandOffsetLow{15, 0};
  static constexpr Field  Busy{0}, ResponseStatus{2, 1}, Posted{7}, Opcode{15, 8};
};

/// PMC: the ACPI and power-management bases, and the reset and power-failure flags.
struct Pmc {
  static constexpr UINT32 AcpiBase           = 0x40;
  static constexpr UINT32 AcpiControl        = 0x44;
  static constexpr UINT32 PwrmBase           = 0x48;
  static constexpr UINT32 GeneralPmConfigB   = 0xA4;
  static constexpr UINT32 GeneralPmConfigB2  = 0xA6; ///< The byte at +0xA6.
  static constexpr UINT32 ExtendedTestReset3 = 0xAC;
  static constexpr Field  AcpiBaseAddress{15, 2}, AcpiEnable{7}, PwrmEnable{8}, RtcPowerFailed{2};
  static constexpr Field  GeneralPmConfigB2Bit1{1}, Cf9GlobalResetEnable{20}, Cf9LockBit18{18};
};

constexpr UINT32 PchPwrmBaseAddress = 0xFE000000;
constexpr UINT32 PchSpiBaseAddress  = 0xFE010000;

/// Registers at the PWRM base.
struct Pwrm {
  static constexpr UINT32 EarlyControl    = 0x10;
  static constexpr UINT32 CpuConfigBits   = 0xEC;
  static constexpr UINT32 FabricControl   = 0x624;
  static constexpr UINT32 FuseDisable     = 0x644;
  static constexpr UINT32 TraceHubControl = 0x5D0;
  static constexpr Field  FabricClockGate{5, 4};
};

/// The fuse-disable dword at PWRM +0x644: a set bit means the function is fused off.
struct FuseDisable {
  static constexpr Field Psf3Function0{0}, Psf3Function1{1}, LpPsf1Function2{2}, LpPsf2Functions{4}, Psf3Group{6},
      FixedFunction{15}, Psf2Function19{19};
};

/// The ACPI I/O registers at the ACPI base.
struct AcpiIo {
  static constexpr UINT16 Pm1Status  = 0x00;
  static constexpr UINT16 Pm1Control = 0x04;
  static constexpr UINT16 PmTimer    = 0x08;
  static constexpr UINT16 SmiEnable  = 0x30;
  static constexpr UINT16 Watchdog   = 0x54;
  static constexpr UINT16 GpeEnable  = 0x9C;
  static constexpr Field  WakeStatus{15}, PowerButtonStatus{8};
  static constexpr Field  SleepType{12, 10}, SleepEnable{13}, GlobalSmiEnable{0};
  static constexpr Field  PmTimerValue{23, 0};
};

enum class SleepType : UINT32 { S0 = 0, S3 = 5, S4 = 6, S5 = 7 };

/// The watchdog control register at ACPI base + 0x54.
struct WdtControl {
  static constexpr Field Timeout{9, 0}, Lock{12}, EnableGroup{15, 13}, Enabled{14}, StartBit15{15}, Required{21, 16},
      UnannouncedReset{22}, Failure{23}, TimeoutStatus{25, 24}, Reload{31};
};

/// Sideband port ids of the PCH's private register space.
enum class PchPid : UINT8 {
  Psf1           = 0xBA,
  Psf2           = 0xBB,
  Psf3           = 0xBC,
  Itss           = 0xC4,
  Fence          = 0xC7,
  Fia            = 0xCF,
  Dmi            = 0xEF,
  SerialIo       = 0xCB,
  DebugInterface = 0xB8,
  ModPhy0        = 0xEA,
  ModPhy1        = 0xE9,
  ModPhy2        = 0xA9,
  ModPhy3        = 0xA8,
  ModPhy4        = 0xB0,
};

/// The PCH's private register window.
constexpr UINT32 PchPcrBase = 0xFD000000;
constexpr UINT32 PchPcrSize = 0x1800000;

constexpr UINT32 PcrAddress(PchPid Pid, UINT32 Offset) {
  return PchPcrBase | (static_cast<UINT32>(Pid) << 16) | (Offset & 0xFFFF);
}

/// DMI private registers.
struct DmiPcr {
  static constexpr UINT32 LpcDecodeLock    = 0x2234;
  static constexpr UINT32 EarlyControl     = 0x2236;
  static constexpr UINT32 GenericIoRange   = 0x2730; ///< Range n at + 4 n, mirroring the LPC bridge.
  static constexpr UINT32 EarlyControl2    = 0x2748;
  static constexpr UINT32 LpcOptions       = 0x274D;
  static constexpr UINT32 PwrmRange        = 0x27AC;
  static constexpr UINT32 PwrmRangeControl = 0x27B0;
  static constexpr UINT32 AcpiRange        = 0x27B4;
  static constexpr UINT32 AcpiRangeControl = 0x27B8;
  static constexpr Field  Locked{31}, LpcOptionBit3{3};
};

/// The fabric register that every private write is followed by, so that the write has landed.
constexpr UINT32 PcrFenceRegister = 0x3418;

/// SMBus host controller D31 F4.
struct SmbusConfig {
  static constexpr UINT32 IoBar      = 0x20;
  static constexpr UINT32 HostConfig = 0x40;
  static constexpr UINT32 TcoBase    = 0x64;
  static constexpr Field  IoBarAddress{15, 5};
  static constexpr Field  HostEnable{0}, HostConfigBit3{3}, HostConfigBit4{4}, HostConfigLow{2, 0};
};

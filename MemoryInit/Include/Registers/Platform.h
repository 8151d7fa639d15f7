// Outside the memory controller: the timer, the PCH power-management register that carries the reset state, the
// management engine's memory request, the TPM access register, ports and MSRs.
#pragma once

#include "RegisterKinds.h"

/// The HPET main counter, read 32 bits wide; about 69.8 ns a tick.
struct HpetCounter {
  static constexpr UINT32 Base = 0xFED00000, Offset = 0xF0;
};

/// PCI 0:31.2 register 0xA0: whether the last reset was warm and whether the DRAM kept its contents.
struct PchPmResetState {
  static constexpr UINT8     Bus = 0, Device = 31, Function = 2;
  static constexpr UINT32    Offset = 0xA0;
  static constexpr Qz::Field WarmReset{21}, DramKept{23};
  static constexpr UINT32    StatusByte = 2; // byte 0xA2: cleared before a cold attempt, 0x80 after an S3 resume
};

/// The management engine's HECI device, PCI 0:22.0.
struct HeciDevice {
  static constexpr UINT8 Bus = 0, Device = 22, Function = 0;
};
struct HeciBar0 {
  static constexpr UINT32 Offset = 0x10;
};
struct HeciFirmwareStatus {
  static constexpr UINT32    Offset = 0x40;
  static constexpr Qz::Field State{19, 16};
  static constexpr UINT32    NoMemoryState = 2;
};
struct HeciMemoryRequest {
  static constexpr UINT32    Offset = 0x44;
  static constexpr Qz::Field SizeMb{6, 0}, Valid{16};
};

/// TPM access register of locality 0.
struct TpmAccess {
  static constexpr UINT32    Address = 0xFED40000;
  static constexpr Qz::Field Established{0}, Valid{7};
};

struct PostCodePort {
  static constexpr UINT32 Port = 0x80, HighPort = 0x81;
};
struct ResetControlPort {
  static constexpr UINT32 Port    = 0xCF9;
  static constexpr UINT8  Prepare = 2, Reset = 6;
};

/// TXT MSRs of the secrets check.
struct TxtMsr {
  static constexpr UINT32    Status = 0x2E7, Clear = 0x2E6;
  static constexpr Qz::Field WakeError{1}, WakeErrorB{2};
};

/// PCI Express base of the memory code.
inline constexpr UINT32 MrcPciExpressBase = 0xF8000000;

// The SPI flash controller's hardware-sequencing registers (MMIO at D31 F5 BAR0).
#pragma once

#include "PchRegs.h"

struct SpiMmio {
  static constexpr UINT32 Status            = 0x04; ///< The low byte: done, error, cycle in progress.
  static constexpr UINT32 Control           = 0x06; ///< The upper half of the same dword.
  static constexpr UINT32 FlashAddress      = 0x08;
  static constexpr UINT32 Data              = 0x10;
  static constexpr UINT32 DataSize          = 64;
  static constexpr UINT32 RegionAccess      = 0x50;
  static constexpr UINT32 Region            = 0x54; ///< Region n at + 4 n.
  static constexpr UINT32 DescriptorControl = 0xB4;
  static constexpr UINT32 DescriptorData    = 0xB8;
  static constexpr UINT32 Capabilities      = 0xC4; ///< Component n at + 4 n.

  static constexpr Field CycleDone{0}, CycleError{1}, CycleInProgress{5}, LockDown{11};
  static constexpr Field Go{0}, CycleType{4, 1}, ByteCount{13, 8};
  static constexpr Field FlashAddressBits{26, 0};
  static constexpr Field RegionBase{14, 0}, RegionLimit{30, 16};
  static constexpr Field DescriptorSection{14, 12}, DescriptorIndex{11, 2};
  static constexpr Field Erase64KbSupported{29};
};

/// The BIOS control register in D31 F5's configuration space.
struct SpiBiosControl {
  static constexpr UINT32 Offset = 0xDC;
  static constexpr Field  WriteEnable{0}, WriteMode{3, 2}, WriteProtect{5};
};

constexpr UINT32 SpiRegionNotPresent = 0x00007FFF;

/// The controller's cycle codes.
enum class SpiCycleCode : UINT8 {
  Read        = 0,
  Write       = 2,
  Erase4Kb    = 3,
  Erase64Kb   = 4,
  ReadSfdp    = 5,
  ReadJedecId = 6,
  WriteStatus = 7,
  ReadStatus  = 8,
};

/// What a caller of the sequencer asks for.
enum class SpiCycle : UINT8 {
  Read        = 0,
  Write       = 1,
  Erase       = 2,
  ReadSfdp    = 3,
  ReadJedecId = 4,
  WriteStatus = 5,
  ReadStatus  = 6,
};

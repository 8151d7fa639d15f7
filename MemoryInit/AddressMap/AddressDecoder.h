// The address decoder and encoder between system addresses and DRAM locations. They keep no state and use no run
// record: every call reads the host bridge and the controller's address-map registers afresh, through a small table
// of access functions, so that they can be called from any module after memory initialisation.
#pragma once

#include <Cpp/Edk2Pei.h> // before the services block, whose config-block header needs EFI_GUID
#include <Guid/MemoryServicesConfig.h>

/// How the decoder reaches the hardware: PCI configuration space of the host bridge through the 0xCF8/0xCFC
/// ports, and memory-mapped registers.
struct AddrMapAccess {
  UINT32 (*IoRead32)(UINT32 Port);
  VOID (*IoWrite32)(UINT32 Port, UINT32 Value);
  UINT32 (*MmioRead32)(UINT64 Address);
  UINT64 (*MmioRead64)(UINT64 Address);
};

/// The registers that the decoder works from, as read.
struct AddrMapRegisters {
  UINT64 Tolud;      // bytes
  UINT64 RemapBase;  // bytes
  UINT64 RemapLimit; // bytes, the last byte of the window
  UINT64 Tom;        // bytes
  UINT32 ChannelMap;
  UINT32 DimmMap[2];
  UINT32 DimmSizes[2];
  UINT32 ChannelHash;
};

/// What selects a map configuration.
struct AddrMapSelection {
  UINT8   DramType;       // the channel map's type code: 0 DDR4, 1 DDR3, 2 and 3 LPDDR3
  UINT8   DimmCount;      // 1 or 2
  UINT8   RankCount;      // in the channel
  BOOLEAN LargerTwoRanks; // the larger DIMM has two ranks
  UINT8   Count8GbX8;     // DIMMs of x8 8 Gb DDR3 devices
  BOOLEAN Larger8Gb;      // the larger DIMM has 8 Gb DDR3 devices
  UINT8   LargerWidth;    // 8, 16 or 32
  BOOLEAN SameWidth;
  BOOLEAN RankInterleave;
  BOOLEAN Zone1; // inside the zone where the two DIMMs interleave
};

/// Reads the registers; EFI_UNSUPPORTED when MCHBAR or the PCI Express window is not enabled.
EFI_STATUS AddrReadRegisters(const AddrMapAccess &Access, AddrMapRegisters &Registers);

/// The map configuration, 0..49, before it is refined by the DIMM chosen.
UINT8 AddrSelectMapConfig(const AddrMapSelection &Selection);

EFI_STATUS AddrDecodeCore(const AddrMapRegisters &Registers, UINT64 Address, MrcDramAddress &Location);
EFI_STATUS AddrEncodeCore(const AddrMapRegisters &Registers, const MrcDramAddress &Location, UINT64 &Address);

/// Both services over an access table of the caller's.
EFI_STATUS AddrDecode(const AddrMapAccess &Access, UINT64 Address, MrcDramAddress &Location);
EFI_STATUS AddrEncode(const AddrMapAccess &Access, const MrcDramAddress &Location, UINT64 &Address);

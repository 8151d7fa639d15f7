// The PCI Express graphics ports' config block of the pre-memory silicon policy: one entry per port (functions 0
// to 2 of device 1) and a few bytes per port after them. Only the fields that the code reads so far are named.
#pragma once

#include <Cpp/Support.h>
#include <Ppi/SiPreMemPolicy.h>

extern "C" {
extern EFI_GUID gPegPreMemConfigGuid;
}

#pragma pack(push, 1)
struct PegPortPreMemConfig {
  UINT8  Byte0;
  UINT8  Byte1;
  UINT8  Reserved2[2];
  UINT32 Dword4;
  UINT8  Byte8;
  UINT8  Byte9;
  UINT8  Reserved10[2];
  UINT32 Dword12;
  UINT32 Dword16;
  UINT8  Mode; ///< 0: the port's entry is unused.
  UINT8  Reserved21[3];
};
static_assert(sizeof(PegPortPreMemConfig) == 0x18);
static_assert(offsetof(PegPortPreMemConfig, Mode) == 0x14);

struct PegPreMemConfig {
  ConfigBlockHeader   Header;
  PegPortPreMemConfig Ports[3];
  UINT8               Byte64;
  UINT8               Byte65;
  UINT8               PortBytes66[3]; ///< One per port.
  UINT8               Reserved[3];
};
#pragma pack(pop)
static_assert(offsetof(PegPreMemConfig, Ports) == 0x1C);
static_assert(offsetof(PegPreMemConfig, Ports[1]) == 0x34);
static_assert(offsetof(PegPreMemConfig, Byte64) == 0x64);
static_assert(offsetof(PegPreMemConfig, PortBytes66) == 0x66);
static_assert(sizeof(PegPreMemConfig) == 108);

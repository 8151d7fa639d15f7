// IoLib's port functions for host tests: the two CMOS banks are built in; other ports are served by handlers a
// test maps, and every access is logged. A port that nobody serves reads as all ones, as a floating bus does.
// Memory-mapped reads go to handlers by address the same way (an address nobody serves reads as all ones).
#include "Host.h"
#include "HostInternal.h"

extern "C" {
#include <Library/IoLib.h>
}

#include <array>
#include <map>

namespace {

struct CmosBank {
  UINT16                 IndexPort;
  UINT8                  Index = 0;
  std::array<UINT8, 128> Bytes{};
};

struct Handler {
  std::function<UINT32(UINT8)>       Read;
  std::function<void(UINT8, UINT32)> Write;
};

std::array<CmosBank, 2>                       gCmos{CmosBank{0x70}, CmosBank{0x72}};
std::map<UINTN, std::function<UINT32(UINT8)>> gMmio;
std::map<UINT16, Handler>                     gHandlers;
std::vector<Qz::Host::Io::Access>             gLog;

UINT32 AllOnes(UINT8 Width) {
  return Width >= 4 ? 0xFFFFFFFFU : (1U << (Width * 8)) - 1;
}

UINT32 ReadMmio(UINTN Address, UINT8 Width) {
  auto Found = gMmio.find(Address);
  return Found != gMmio.end() ? Found->second(Width) & AllOnes(Width) : AllOnes(Width);
}

UINT32 Read(UINTN Port, UINT8 Width) {
  UINT32 Value = AllOnes(Width);
  for (auto &Bank : gCmos) {
    if (Port == Bank.IndexPort + 1U && Width == 1) {
      Value = Bank.Bytes[Bank.Index];
    }
  }
  if (auto Found = gHandlers.find(static_cast<UINT16>(Port)); Found != gHandlers.end() && Found->second.Read) {
    Value = Found->second.Read(Width) & AllOnes(Width);
  }
  gLog.push_back({static_cast<UINT16>(Port), Width, false, Value});
  return Value;
}

void Write(UINTN Port, UINT8 Width, UINT32 Value) {
  gLog.push_back({static_cast<UINT16>(Port), Width, true, Value});
  for (auto &Bank : gCmos) {
    if (Width != 1) {
      continue;
    }
    if (Port == Bank.IndexPort) {
      Bank.Index = Value & 0x7F; // bit 7 of the first bank's index disables NMIs
    } else if (Port == Bank.IndexPort + 1U) {
      Bank.Bytes[Bank.Index] = static_cast<UINT8>(Value);
    }
  }
  if (auto Found = gHandlers.find(static_cast<UINT16>(Port)); Found != gHandlers.end() && Found->second.Write) {
    Found->second.Write(Width, Value);
  }
}

} // namespace

namespace Qz::Host {

void ResetIo() {
  gCmos = {CmosBank{0x70}, CmosBank{0x72}};
  gHandlers.clear();
  gLog.clear();
  gMmio.clear();
}

namespace Io {

const std::vector<Access> &Log() {
  return gLog;
}

UINT8 &Cmos(UINT16 IndexPort, UINT8 Index) {
  EXPECT_TRUE(IndexPort == 0x70 || IndexPort == 0x72) << "no CMOS bank at port " << IndexPort;
  EXPECT_LT(Index, 128) << "CMOS index beyond the bank";
  return gCmos[IndexPort == 0x72 ? 1 : 0].Bytes[Index & 0x7F];
}

void Map(UINT16 Port, std::function<UINT32(UINT8)> ReadPort, std::function<void(UINT8, UINT32)> WritePort) {
  gHandlers[Port] = {std::move(ReadPort), std::move(WritePort)};
}

void MapMmio(UINTN Address, std::function<UINT32(UINT8)> ReadAddress) {
  gMmio[Address] = std::move(ReadAddress);
}

} // namespace Io
} // namespace Qz::Host

extern "C" {

UINT8 EFIAPI IoRead8(IN UINTN Port) {
  return static_cast<UINT8>(Read(Port, 1));
}
UINT16 EFIAPI IoRead16(IN UINTN Port) {
  return static_cast<UINT16>(Read(Port, 2));
}
UINT32 EFIAPI IoRead32(IN UINTN Port) {
  return Read(Port, 4);
}
UINT8 EFIAPI IoWrite8(IN UINTN Port, IN UINT8 Value) {
  Write(Port, 1, Value);
  return Value;
}
UINT16 EFIAPI IoWrite16(IN UINTN Port, IN UINT16 Value) {
  Write(Port, 2, Value);
  return Value;
}
UINT32 EFIAPI IoWrite32(IN UINTN Port, IN UINT32 Value) {
  Write(Port, 4, Value);
  return Value;
}
UINT8 EFIAPI IoOr8(IN UINTN Port, IN UINT8 OrData) {
  return IoWrite8(Port, IoRead8(Port) | OrData);
}
UINT8 EFIAPI IoAnd8(IN UINTN Port, IN UINT8 AndData) {
  return IoWrite8(Port, IoRead8(Port) & AndData);
}
UINT8 EFIAPI IoAndThenOr8(IN UINTN Port, IN UINT8 AndData, IN UINT8 OrData) {
  return IoWrite8(Port, (IoRead8(Port) & AndData) | OrData);
}
UINT16 EFIAPI IoOr16(IN UINTN Port, IN UINT16 OrData) {
  return IoWrite16(Port, IoRead16(Port) | OrData);
}
UINT16 EFIAPI IoAnd16(IN UINTN Port, IN UINT16 AndData) {
  return IoWrite16(Port, IoRead16(Port) & AndData);
}
UINT32 EFIAPI IoOr32(IN UINTN Port, IN UINT32 OrData) {
  return IoWrite32(Port, IoRead32(Port) | OrData);
}
UINT32 EFIAPI IoAnd32(IN UINTN Port, IN UINT32 AndData) {
  return IoWrite32(Port, IoRead32(Port) & AndData);
}

// Weak: a test with a board model of its own serves memory-mapped reads itself.
__attribute__((weak)) UINT8 EFIAPI MmioRead8(IN UINTN Address) {
  return static_cast<UINT8>(ReadMmio(Address, 1));
}
__attribute__((weak)) UINT16 EFIAPI MmioRead16(IN UINTN Address) {
  return static_cast<UINT16>(ReadMmio(Address, 2));
}
__attribute__((weak)) UINT32 EFIAPI MmioRead32(IN UINTN Address) {
  return ReadMmio(Address, 4);
}

} // extern "C"

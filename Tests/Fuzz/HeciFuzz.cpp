// Replies of the management engine: the input is what the engine shows the host, one dword after another. Its
// first three dwords are firmware status 1, 2 and 3 in the HECI function's configuration space; every later read
// of the engine's status register or of its circular buffer takes the next dword, and all reads after the input's
// end see an engine that is not ready. The pre-memory messages go out through the HECI transport and read their
// replies back; a HECI timer that runs a second per look keeps every wait short.
#include "Host.h"

#include "Me/Heci.h"
#include "Me/MeMessages.h"
#include "Pch/PchPreMem.h"

extern "C" {
#include <Library/PciExpressLib.h>
#include <Library/PeiServicesLib.h>
#include <Library/TimerLib.h>
}

#include <map>

namespace {

constexpr UINT32 HeciBase = 0xFED1A000, HpetBase = 0xFED00000;

struct Engine {
  const uint8_t          *Data = nullptr;
  size_t                  Size = 0;
  UINT32                  Host = 0x80000000; ///< the host status register: a buffer of 128 slots, empty
  UINT32                  Hpet = 0;
  std::map<UINTN, UINT32> Config; ///< the HECI function's configuration space, by PciExpressLib address

  UINT32 Next() {
    UINT32 Word = 0;
    for (int Byte = 0; Byte < 4 && Size != 0; Byte++, Data++, Size--) {
      Word |= static_cast<UINT32>(*Data) << (8 * Byte);
    }
    return Word;
  }
} gEngine;

constexpr UINTN HeciConfigAddress(UINT32 Register) {
  return HeciFunction(HeciDevice::Heci1).At(Register);
}

UINT32 ConfigRead(UINTN Address) {
  auto   Found = gEngine.Config.find(Address & ~UINTN{3});
  UINT32 Value = Found != gEngine.Config.end() ? Found->second : 0xFFFFFFFF;
  return Value >> (8 * (Address & 3));
}

VOID ConfigWrite(UINTN Address, UINT32 Value, UINT32 Mask) {
  auto Found = gEngine.Config.find(Address & ~UINTN{3});
  if (Found != gEngine.Config.end() && (Address & ~UINTN{3}) != HeciConfigAddress(0)) {
    UINT32 Shift  = 8 * (Address & 3);
    Found->second = (Found->second & ~(Mask << Shift)) | ((Value & Mask) << Shift);
  }
}

HeciPpi gHeci = {HeciSendwAck, HeciReadMsg, HeciSendMsg, HeciInitialize, HeciGetMeStatus, HeciGetMeMode};

} // namespace

extern "C" {

UINT32 EFIAPI MmioRead32(IN UINTN Address) {
  switch (Address) {
    case HeciBase + HeciMmio::HostStatus:
      return gEngine.Host;
    case HeciBase + HeciMmio::EngineStatus:
    case HeciBase + HeciMmio::EngineWindow:
      return gEngine.Next();
    case HpetBase + 0xF0:
      return gEngine.Hpet += 24000000;
    default:
      return 0xFFFFFFFF;
  }
}
UINT32 EFIAPI MmioWrite32(IN UINTN Address, IN UINT32 Value) {
  if (Address == HeciBase + HeciMmio::HostStatus) {
    // The buffer's depth and pointers are the engine's; the interrupt status clears when written as 1.
    UINT32 Kept  = gEngine.Host & 0xFFFFFF00;
    UINT32 Flags = Value & 0xFD;
    if ((Value & 0x02) == 0) {
      Flags |= gEngine.Host & 0x02;
    }
    gEngine.Host = Kept | Flags;
  }
  return Value;
}
UINT32 EFIAPI MmioOr32(IN UINTN Address, IN UINT32 OrData) {
  return MmioWrite32(Address, MmioRead32(Address) | OrData);
}
UINT32 EFIAPI MmioAnd32(IN UINTN Address, IN UINT32 AndData) {
  return MmioWrite32(Address, MmioRead32(Address) & AndData);
}

UINT8 EFIAPI PciExpressRead8(IN UINTN Address) {
  return static_cast<UINT8>(ConfigRead(Address));
}
UINT16 EFIAPI PciExpressRead16(IN UINTN Address) {
  return static_cast<UINT16>(ConfigRead(Address));
}
UINT32 EFIAPI PciExpressRead32(IN UINTN Address) {
  return ConfigRead(Address);
}
UINT8 EFIAPI PciExpressWrite8(IN UINTN Address, IN UINT8 Value) {
  ConfigWrite(Address, Value, 0xFF);
  return Value;
}
UINT16 EFIAPI PciExpressWrite16(IN UINTN Address, IN UINT16 Value) {
  ConfigWrite(Address, Value, 0xFFFF);
  return Value;
}
UINT32 EFIAPI PciExpressWrite32(IN UINTN Address, IN UINT32 Value) {
  ConfigWrite(Address, Value, 0xFFFFFFFF);
  return Value;
}
UINT8 EFIAPI PciExpressAnd8(IN UINTN Address, IN UINT8 AndData) {
  return PciExpressWrite8(Address, PciExpressRead8(Address) & AndData);
}
UINT16 EFIAPI PciExpressOr16(IN UINTN Address, IN UINT16 OrData) {
  return PciExpressWrite16(Address, PciExpressRead16(Address) | OrData);
}

UINTN EFIAPI MicroSecondDelay(IN UINTN Microseconds) {
  return Microseconds;
}

EFI_STATUS EFIAPI PeiServicesLocatePpi(IN CONST EFI_GUID *Guid, IN UINTN Instance, IN OUT EFI_PEI_PPI_DESCRIPTOR **,
                                       IN OUT VOID **Ppi) {
  // The HECI PPI; no silicon policy is installed, so the transport runs with its defaults.
  if (Instance == 0 && CompareGuid(Guid, &gHeciPpiGuid)) {
    *Ppi = &gHeci;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

} // extern "C"

UINT32 PchHpetBaseGet() {
  return HpetBase;
}

// Linked with the messages, never reached here: resets, PPIs and HOBs belong to the steps after DRAM init.
EFI_STATUS PchResetCf9(Cf9ResetType) {
  __builtin_trap();
}
extern "C" EFI_STATUS EFIAPI PeiServicesInstallPpi(IN CONST EFI_PEI_PPI_DESCRIPTOR *) {
  __builtin_trap();
}
extern "C" VOID *EFIAPI BuildGuidHob(IN CONST EFI_GUID *, IN UINTN) {
  __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  gEngine                                                        = Engine{Data, Size};
  gEngine.Config                                                 = {{HeciConfigAddress(0), 0x9D3A8086},
                                                                    {HeciConfigAddress(HeciConfig::Command), 0},
                                                                    {HeciConfigAddress(HeciConfig::Bar0), HeciBase},
                                                                    {HeciConfigAddress(HeciConfig::Bar0High), 0},
                                                                    {HeciConfigAddress(HeciConfig::InterruptDelivery), 0}};
  gEngine.Config[HeciConfigAddress(HeciConfig::FirmwareStatus1)] = gEngine.Next();
  gEngine.Config[HeciConfigAddress(HeciConfig::FirmwareStatus2)] = gEngine.Next();
  gEngine.Config[HeciConfigAddress(HeciConfig::FirmwareStatus3)] = gEngine.Next();

  UINT16 Version = 0;
  MeGetChipsetInitVersion(&Version);
  UINT8 Reset = 0;
  MeQueryResetRequest(&Reset);
  UINT8 Action = 0;
  MeSendDramInitDoneMsg(0x11000800, &Action);
  MeSendGlobalResetRequest();

  // Unsolicited messages into a buffer that is too small, then into a large one.
  UINT32 Small[2] = {}, Length = sizeof Small;
  HeciReadMsg(static_cast<UINT32>(HeciDevice::Heci1), FALSE, Small, &Length);
  static UINT32 Large[128];
  Length = sizeof Large;
  HeciReadMsg(static_cast<UINT32>(HeciDevice::Heci1), TRUE, Large, &Length);
  return 0;
}

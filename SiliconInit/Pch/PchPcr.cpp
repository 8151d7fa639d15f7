// Private configuration registers through the sideband window, and sideband messages through P2SB.
#include "PchLib.h"

namespace {

bool ValidAccess(UINT32 Offset, UINT32 Size) {
  return (Size == 1 || Size == 2 || Size == 4) && Offset % Size == 0;
}

/// Reads back a fabric register, so that a posted write has landed before the next access.
VOID PcrFence() {
  (VOID) MmioRead32(PcrAddress(PchPid::Fence, PcrFenceRegister));
}

constexpr UINT32 SidebandPollLimit = 0x0FFFFFFF;

bool SidebandIdle() {
  return Silicon::PollUntil(
      SidebandPollLimit, [] { return PciExpressRead16(PchP2sb.At(P2sb::SidebandStatus)); },
      [](UINT16 Status) { return !P2sb::Busy.IsSet(Status); });
}

bool CarriesData(SbiOpcode Opcode) {
  return Opcode == SbiOpcode::PciConfigWrite || Opcode == SbiOpcode::PrivateWrite ||
         Opcode == SbiOpcode::GpioLockUnlock;
}

bool ReturnsData(SbiOpcode Opcode) {
  return Opcode == SbiOpcode::PciConfigRead || Opcode == SbiOpcode::PrivateRead;
}

struct PcieController {
  UINT8  Device;
  PchPid Port;
};

constexpr PcieController PcieControllers[] = {
    {28, PchPid{0xE0}}, {28, PchPid{0xE1}}, {29, PchPid{0xE2}},
    {29, PchPid{0xE3}}, {27, PchPid{0xE4}}, {27, PchPid{0xC9}},
};

} // namespace

EFI_STATUS PchPcrRead(PchPid Pid, UINT32 Offset, UINT32 Size, UINT32 *Data) {
  if (!ValidAccess(Offset, Size) || Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Address = PcrAddress(Pid, Offset);
  switch (Size) {
    case 1:
      *Data = MmioRead8(Address);
      break;
    case 2:
      *Data = MmioRead16(Address);
      break;
    default:
      *Data = MmioRead32(Address);
      break;
  }
  return EFI_SUCCESS;
}

EFI_STATUS PchPcrWrite(PchPid Pid, UINT32 Offset, UINT32 Size, UINT32 Data) {
  if (!ValidAccess(Offset, Size)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Address = PcrAddress(Pid, Offset);
  switch (Size) {
    case 1:
      MmioWrite8(Address, static_cast<UINT8>(Data));
      break;
    case 2:
      MmioWrite16(Address, static_cast<UINT16>(Data));
      break;
    default:
      MmioWrite32(Address, Data);
      break;
  }
  PcrFence();
  return EFI_SUCCESS;
}

namespace {
EFI_STATUS PcrAndThenOr(PchPid Pid, UINT32 Offset, UINT32 Size, UINT32 AndMask, UINT32 OrMask) {
  UINT32     Value  = 0;
  EFI_STATUS Status = PchPcrRead(Pid, Offset, Size, &Value);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return PchPcrWrite(Pid, Offset, Size, (Value & AndMask) | OrMask);
}
} // namespace

EFI_STATUS PchPcrAndThenOr32(PchPid Pid, UINT32 Offset, UINT32 AndMask, UINT32 OrMask) {
  return PcrAndThenOr(Pid, Offset, 4, AndMask, OrMask);
}

EFI_STATUS PchPcrAndThenOr16(PchPid Pid, UINT32 Offset, UINT16 AndMask, UINT16 OrMask) {
  return PcrAndThenOr(Pid, Offset, 2, AndMask, OrMask);
}

EFI_STATUS PchPcrAndThenOr8(PchPid Pid, UINT32 Offset, UINT8 AndMask, UINT8 OrMask) {
  return PcrAndThenOr(Pid, Offset, 1, AndMask, OrMask);
}

UINT32 PcrRead32(PchPid Pid, UINT32 Offset) {
  return MmioRead32(PcrAddress(Pid, Offset & ~3U));
}

VOID PcrWrite32(PchPid Pid, UINT32 Offset, UINT32 Value) {
  PchPcrWrite(Pid, Offset & ~3U, 4, Value);
}

VOID P2sbUnhide(BOOLEAN *WasVisible) {
  BOOLEAN Visible = PchP2sb.Present();
  if (!Visible) {
    PciExpressWrite8(PchP2sb.At(P2sb::Hide), 0);
  }
  if (WasVisible != nullptr) {
    *WasVisible = Visible;
  }
}

VOID P2sbHide() {
  PciExpressWrite8(PchP2sb.At(P2sb::Hide), 1);
}

UINT8 PchReadHpetConfig() {
  BOOLEAN WasVisible = TRUE;
  P2sbUnhide(&WasVisible);
  UINT8 Value = PciExpressRead8(PchP2sb.At(P2sb::HpetConfig));
  if (!WasVisible) {
    P2sbHide();
  }
  return Value;
}

EFI_STATUS PchSbiExecution(PchPid Pid, UINT64 Offset, UINT8 Opcode, UINT8 Fid, UINT32 *Data, UINT8 *Response) {
  if ((Opcode > static_cast<UINT8>(SbiOpcode::PrivateWrite) &&
       Opcode != static_cast<UINT8>(SbiOpcode::GpioLockUnlock)) ||
      Data == nullptr || Response == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto    Kind       = static_cast<SbiOpcode>(Opcode);
  BOOLEAN WasVisible = TRUE;
  P2sbUnhide(&WasVisible);
  Qz::ScopeGuard Restore([WasVisible] {
    if (!WasVisible) {
      P2sbHide();
    }
  });

  if (!SidebandIdle()) {
    return EFI_DEVICE_ERROR;
  }
  *Response = 4;
  PciExpressWrite32(
      PchP2sb.At(P2sb::SidebandAddress),
      static_cast<UINT32>(P2sb::SidebandPortId.Of(static_cast<UINT8>(Pid)) | P2sb::SidebandOffsetLow.Of(Offset)));
  PciExpressWrite32(PchP2sb.At(P2sb::SidebandExtAddress), static_cast<UINT32>(Offset >> 16));
  UINT16 Control = PciExpressRead16(PchP2sb.At(P2sb::SidebandStatus));
  PciExpressWrite16(PchP2sb.At(P2sb::SidebandStatus), static_cast<UINT16>(P2sb::Opcode.Of(Opcode) | (Control & 0x7F)));
  PciExpressWrite16(PchP2sb.At(P2sb::SidebandRouting), static_cast<UINT16>(0xF000 | Fid));
  PciExpressWrite32(PchP2sb.At(P2sb::SidebandData), CarriesData(Kind) ? *Data : 0);

  PciExpressOr16(PchP2sb.At(P2sb::SidebandStatus), static_cast<UINT16>(P2sb::Busy.Mask()));
  if (!SidebandIdle()) {
    return EFI_DEVICE_ERROR;
  }
  *Response = static_cast<UINT8>(P2sb::ResponseStatus.Get(PciExpressRead16(PchP2sb.At(P2sb::SidebandStatus))));
  if (*Response != 0) {
    return EFI_DEVICE_ERROR;
  }
  if (ReturnsData(Kind)) {
    *Data = PciExpressRead32(PchP2sb.At(P2sb::SidebandData));
  }
  return EFI_SUCCESS;
}

EFI_STATUS PchSbiRpRead32(UINT32 RootPort, UINT32 *Data) {
  UINT32 Controller = RootPort / 4;
  if (Controller >= Qz::CountOf(PcieControllers) || Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const PcieController &Entry    = PcieControllers[Controller];
  UINT8                 Fid      = static_cast<UINT8>(Entry.Device << 3 | (RootPort % 4));
  UINT8                 Response = 0;
  return PchSbiExecution(Entry.Port, 0xFC, static_cast<UINT8>(SbiOpcode::PciConfigRead), Fid, Data, &Response);
}

EFI_STATUS PchPcieControllerReadRegister0(UINT32 Controller, UINT32 *Value) {
  if (Controller >= Qz::CountOf(PcieControllers)) {
    return EFI_INVALID_PARAMETER;
  }
  return PchPcrRead(PcieControllers[Controller].Port, 0, 4, Value);
}

EFI_STATUS GetPchPcieRpDevFun(UINT32 RootPort, UINT8 *Device, UINT8 *Function) {
  if (RootPort >= GetPchMaxPciePortNum() || Device == nullptr || Function == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Controller = RootPort / 4;
  UINT32 Map        = 0;
  PchPcrRead(PcieControllers[Controller].Port, 0, 4, &Map);
  UINT32 Shift = 4 * (RootPort % 4);
  *Device      = PcieControllers[Controller].Device;
  *Function    = static_cast<UINT8>((Map >> Shift) & 7);
  return EFI_SUCCESS;
}

UINT32 GetPchPcieRpBase(UINT32 RootPort) {
  UINT8 Device   = 0;
  UINT8 Function = 0;
  GetPchPcieRpDevFun(RootPort, &Device, &Function);
  return Silicon::PciFunction{Device, Function}.Mmio(0);
}

EFI_STATUS GetPchPcieControllerConfig(UINT32 Controller, UINT32 *Config) {
  UINT32     Value  = 0;
  EFI_STATUS Status = PchSbiRpRead32(4 * Controller, &Value);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Config = Field{15, 14}.Get(Value);
  return EFI_SUCCESS;
}

VOID ItssEnableMasterMessage() {
  PchPcrWrite(PchPid::Itss, 0x3334, 2, 1);
}

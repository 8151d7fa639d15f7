// The HECI transport: circular buffers of 32-bit slots, fragments of a message with a header each, ready and reset
// handshakes with the engine, retries and the message filter. Time-outs count the HPET at 24 MHz.
#include <ConfigBlockLookup.h>

#include "../Pch/PchLib.h"
#include "Heci.h"

namespace {

constexpr UINT32 ReadyTimeoutUs      = 15000000;
constexpr UINT32 TransferTimeoutUs   = 5000000;
constexpr UINT32 PollStallUs         = 1000;
constexpr UINT32 HpetTicksPerUs      = 24;
constexpr UINT32 MaxFragmentBytes    = 508;
constexpr UINT32 HpetConfigRegister  = 0x10;
constexpr UINT32 HpetCounterRegister = 0xF0;

/// A deadline on the HPET's main counter.
class HeciTimer {
public:
  explicit HeciTimer(UINT32 Microseconds) : mCounter(PchHpetBaseGet() + HpetCounterRegister) {
    MmioOr32(PchHpetBaseGet() + HpetConfigRegister, 1);
    mStart = MmioRead32(mCounter);
    mEnd   = mStart + Microseconds * HpetTicksPerUs;
  }
  bool Expired() const {
    UINT32 Now = MmioRead32(mCounter);
    if (mStart == mEnd) {
      return true;
    }
    if (mStart < mEnd) {
      return Now >= mEnd || Now < mStart;
    }
    return Now > mEnd && Now < mStart;
  }

private:
  UINT32 mCounter;
  UINT32 mStart = 0;
  UINT32 mEnd   = 0;
};

/// Waits until Done holds, stalling 1 ms between looks; unbounded when Bounded is false.
template <class Condition>
EFI_STATUS WaitFor(UINT32 Microseconds, bool Bounded, Condition Done) {
  HeciTimer Timer(Microseconds);
  for (;;) {
    if (Done()) {
      return EFI_SUCCESS;
    }
    if (Bounded && Timer.Expired()) {
      return EFI_TIMEOUT;
    }
    MicroSecondDelay(PollStallUs);
  }
}

UINT32 Config32(HeciDevice Device, UINT32 Register) {
  return PciExpressRead32(HeciFunction(Device).At(Register));
}

UINT32 HostStatus(UINT32 Base) {
  return MmioRead32(Base + HeciMmio::HostStatus);
}

UINT32 EngineStatus(UINT32 Base) {
  return MmioRead32(Base + HeciMmio::EngineStatus);
}

/// Writes the host status with Set and without Clear; the interrupt status is written back as 0, so it stays.
VOID WriteHostStatus(UINT32 Base, UINT32 Value) {
  MmioWrite32(Base + HeciMmio::HostStatus, Value);
}

VOID GenerateInterrupt(UINT32 Base) {
  UINT32 Value = HostStatus(Base);
  Value &= ~static_cast<UINT32>(HeciMmio::InterruptStatus.Mask());
  WriteHostStatus(Base, Value | static_cast<UINT32>(HeciMmio::InterruptGenerate.Mask()));
}

UINT32 Filled(UINT32 Status) {
  return (HeciMmio::WritePointer.Get(Status) - HeciMmio::ReadPointer.Get(Status)) & 0xFF;
}

bool EngineReady(UINT32 Base) {
  return HeciMmio::Ready.IsSet(EngineStatus(Base));
}

bool TransferBounded() {
  return MeIsHeciTimeoutEnabled();
}

bool Heci1Present() {
  UINT32 Id = Config32(HeciDevice::Heci1, 0);
  return Id != 0 && Id != 0xFFFFFFFF;
}

EFI_STATUS WriteFragment(HeciDevice Device, UINT32 Base, UINT32 Header, const UINT8 *Body, UINT32 Length) {
  if (EFI_ERROR(HeciWaitForMeReady(Device))) {
    return EFI_TIMEOUT;
  }
  UINT32     Dwords = (Length + 3) / 4;
  bool       Broken = false;
  EFI_STATUS Status = WaitFor(TransferTimeoutUs, TransferBounded(), [&] {
    UINT32 Host  = HostStatus(Base);
    UINT32 Depth = HeciMmio::Depth.Get(Host);
    if (Filled(Host) > Depth) {
      Broken = true;
      return true;
    }
    return Depth - Filled(Host) >= Dwords + 1;
  });
  if (Broken) {
    return EFI_DEVICE_ERROR;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  MmioWrite32(Base + HeciMmio::HostWindow, Header);
  for (UINT32 Index = 0; Index < Dwords; Index++) {
    // The last dword is padded with zeros rather than read past the message.
    UINT32 Word = 0;
    CopyMem(&Word, Body + 4 * Index, MIN(4U, Length - 4 * Index));
    MmioWrite32(Base + HeciMmio::HostWindow, Word);
  }
  GenerateInterrupt(Base);
  return EngineReady(Base) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

/// Reads and drops fragments up to the one that completes the current message, so that the next read starts
/// at a header.
VOID DiscardMessage(UINT32 Base, UINT32 Header) {
  for (;;) {
    UINT32 Dwords = (HeciFragmentHeader::Length.Get(Header) + 3) / 4;
    if (EFI_ERROR(WaitFor(TransferTimeoutUs, true, [&] { return Filled(EngineStatus(Base)) >= Dwords; }))) {
      return;
    }
    for (UINT32 Index = 0; Index < Dwords; Index++) {
      (VOID) MmioRead32(Base + HeciMmio::EngineWindow);
    }
    GenerateInterrupt(Base);
    if (HeciFragmentHeader::MessageComplete.IsSet(Header)) {
      return;
    }
    if (EFI_ERROR(WaitFor(TransferTimeoutUs, true, [&] { return Filled(EngineStatus(Base)) != 0; }))) {
      return;
    }
    Header = MmioRead32(Base + HeciMmio::EngineWindow);
  }
}

/// One fragment into Buffer; *Length is the room on entry and the bytes stored on return (0 on failure).
EFI_STATUS ReadFragment(UINT32 Base, BOOLEAN Blocking, UINT32 *Header, UINT8 *Buffer, UINT32 *Length) {
  UINT32 Room   = *Length;
  *Length       = 0;
  UINT32 Host   = HostStatus(Base);
  UINT32 Engine = EngineStatus(Base);
  UINT32 Depth  = HeciMmio::Depth.Get(Engine);
  if (Filled(Engine) > Depth) {
    return EFI_DEVICE_ERROR;
  }
  if (Filled(Engine) == 0 && !Blocking) {
    return EFI_NO_RESPONSE;
  }
  EFI_STATUS Status = WaitFor(TransferTimeoutUs, TransferBounded(), [&] { return Filled(EngineStatus(Base)) != 0; });
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Header     = MmioRead32(Base + HeciMmio::EngineWindow);
  UINT32 Size = HeciFragmentHeader::Length.Get(*Header);
  if (Size == 0) {
    WriteHostStatus(Base,
                    Host | static_cast<UINT32>(HeciMmio::InterruptGenerate.Mask() | HeciMmio::InterruptStatus.Mask()));
    return EFI_SUCCESS;
  }
  if (Depth * 4 < Size + 4) {
    return EFI_DEVICE_ERROR;
  }
  if (Room < Size) {
    DiscardMessage(Base, *Header);
    return EFI_BUFFER_TOO_SMALL;
  }
  UINT32 Dwords = (Size + 3) / 4;
  Status        = WaitFor(TransferTimeoutUs, TransferBounded(), [&] { return Filled(EngineStatus(Base)) >= Dwords; });
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINT32 Index = 0; Index < Dwords; Index++) {
    UINT32 Word = MmioRead32(Base + HeciMmio::EngineWindow);
    CopyMem(Buffer + 4 * Index, &Word, MIN(4U, Size - 4 * Index)); // Exactly the fragment's bytes.
  }
  MicroSecondDelay(PollStallUs);
  GenerateInterrupt(Base);
  if (!EngineReady(Base)) {
    return EFI_DEVICE_ERROR;
  }
  *Length = Size;
  return EFI_SUCCESS;
}

UINT32 Tries() {
  return MeIsHeciRetryEnabled() ? 3 : 1;
}

bool Final(EFI_STATUS Status) {
  return Status == EFI_SUCCESS || Status == EFI_DEVICE_ERROR || Status == EFI_UNSUPPORTED;
}

} // namespace

MePreMemConfig *GetMePreMemConfig() {
  return FindConfigBlock<MePreMemConfig>(LocateSiPreMemPolicy(), gMePreMemConfigGuid);
}

BOOLEAN MeIsHeciTimeoutEnabled() {
  MePreMemConfig *Config = GetMePreMemConfig();
  return Config == nullptr || MePreMemConfig::HeciTimeouts.IsSet(Config->Options);
}

BOOLEAN MeIsHeciRetryEnabled() {
  MePreMemConfig *Config = GetMePreMemConfig();
  return Config == nullptr || !MePreMemConfig::SingleHeciTry.IsSet(Config->Options);
}

MeFirmwareType GetMeFirmwareType() {
  if (!HeciFunction(HeciDevice::Heci1).Present()) {
    return MeFirmwareType::None;
  }
  UINT32 Mode = MeStatus1::OperationMode.Get(Config32(HeciDevice::Heci1, HeciConfig::FirmwareStatus1));
  return Mode == static_cast<UINT32>(MeOperationMode::Server) ? MeFirmwareType::Server : MeFirmwareType::Client;
}

UINT32 HeciGetMmioBase(HeciDevice Device) {
  Silicon::PciFunction Function = HeciFunction(Device);
  if (!Function.Present()) {
    return 0;
  }
  UINT32 Low  = PciExpressRead32(Function.At(HeciConfig::Bar0));
  UINT32 High = HeciConfig::BarType.Get(Low) == 2 ? PciExpressRead32(Function.At(HeciConfig::Bar0High)) : 0;
  // A base above 4 GB cannot be reached from here.
  if (High != 0 || Low <= 15 || Low == 0xFFFFFFFF) {
    return 0;
  }
  PciExpressOr16(Function.At(HeciConfig::Command), static_cast<UINT16>(HeciConfig::MasterAndMemory.Mask()));
  return Low & ~0xFU;
}

BOOLEAN HeciIsInitNeeded(HeciDevice Device) {
  UINT32 Base = HeciGetMmioBase(Device);
  return !(HeciMmio::Ready.IsSet(EngineStatus(Base)) && HeciMmio::Ready.IsSet(HostStatus(Base)));
}

EFI_STATUS HeciWaitForMeReady(HeciDevice Device) {
  UINT32     Base     = HeciGetMmioBase(Device);
  bool       SawReset = false;
  EFI_STATUS Status   = WaitFor(ReadyTimeoutUs, true, [&] {
    UINT32 Engine = EngineStatus(Base);
    SawReset      = HeciMmio::Reset.IsSet(Engine);
    return SawReset || HeciMmio::Ready.IsSet(Engine);
  });
  if (!EFI_ERROR(Status) && SawReset) {
    return HeciResetInterface(Device);
  }
  return Status;
}

EFI_STATUS HeciResetInterface(HeciDevice Device) {
  UINT32 Status1 = Config32(Device, HeciConfig::FirmwareStatus1);
  UINT32 Base    = HeciGetMmioBase(Device);
  if (Status1 == 0 || Status1 == 0xFFFFFFFF || Base == 0) {
    return EFI_DEVICE_ERROR;
  }
  UINT32 Host = HostStatus(Base);
  if (!HeciMmio::Reset.IsSet(Host)) {
    Host &= ~static_cast<UINT32>(HeciMmio::InterruptStatus.Mask());
    WriteHostStatus(Base, Host | static_cast<UINT32>(HeciMmio::Reset.Mask() | HeciMmio::InterruptGenerate.Mask()));
  }
  if (EFI_ERROR(WaitFor(ReadyTimeoutUs, true, [&] { return !HeciMmio::Ready.IsSet(HostStatus(Base)); })) ||
      EFI_ERROR(WaitFor(ReadyTimeoutUs, true, [&] { return EngineReady(Base); })) ||
      EFI_ERROR(WaitFor(ReadyTimeoutUs, true, [&] { return HeciMmio::InterruptStatus.IsSet(HostStatus(Base)); }))) {
    return EFI_TIMEOUT;
  }
  Host = HostStatus(Base) & ~static_cast<UINT32>(HeciMmio::Reset.Mask());
  WriteHostStatus(Base, Host | static_cast<UINT32>(HeciMmio::Ready.Mask() | HeciMmio::InterruptGenerate.Mask()));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HeciInitialize(UINT32 HeciDev) {
  auto   Device = static_cast<HeciDevice>(HeciDev);
  UINT32 Base   = HeciGetMmioBase(Device);
  if (Base == 0) {
    return EFI_DEVICE_ERROR;
  }
  if (HeciMmio::Ready.IsSet(HostStatus(Base))) {
    return EFI_SUCCESS;
  }
  UINT32 Status1 = Config32(Device, HeciConfig::FirmwareStatus1);
  if (Status1 == 0 || Status1 == 0xFFFFFFFF || MeStatus1::Disabled.IsSet(Status1)) {
    return EFI_DEVICE_ERROR;
  }
  if (MeStatus1::OperationMode.Get(Status1) == static_cast<UINT32>(MeOperationMode::Debug)) {
    return EFI_UNSUPPORTED;
  }
  PciExpressAnd8(HeciFunction(Device).At(HeciConfig::InterruptDelivery), static_cast<UINT8>(~3U));
  EFI_STATUS Status = HeciWaitForMeReady(Device);
  if (!EFI_ERROR(Status) && !HeciMmio::Ready.IsSet(HostStatus(Base))) {
    UINT32 Host = HostStatus(Base) & ~static_cast<UINT32>(HeciMmio::Reset.Mask() | HeciMmio::InterruptStatus.Mask());
    WriteHostStatus(Base, Host | static_cast<UINT32>(HeciMmio::Ready.Mask() | HeciMmio::InterruptGenerate.Mask()));
  }
  return Status;
}

EFI_STATUS HeciSend(HeciDevice Device, const UINT32 *Message, UINT32 Length, UINT8 HostAddress, UINT8 MeAddress) {
  UINT32 Base = HeciGetMmioBase(Device);
  if (Base == 0) {
    return EFI_DEVICE_ERROR;
  }
  MePreMemConfig *Config   = GetMePreMemConfig();
  bool            Filtered = Config == nullptr || !MePreMemConfig::NoMessageFilter.IsSet(Config->Options);
  if (Filtered && !HeciIsMessageAllowed(Device, HostAddress, MeAddress, Message)) {
    return EFI_UNSUPPORTED;
  }
  UINT32 Mode = 0;
  if (!EFI_ERROR(HeciGetMeMode(&Mode)) && Mode == 4) {
    return EFI_UNSUPPORTED;
  }
  if (HeciIsInitNeeded(Device) && EFI_ERROR(HeciInitialize(static_cast<UINT32>(Device)))) {
    return EFI_DEVICE_ERROR;
  }
  if (EFI_ERROR(HeciWaitForMeReady(Device))) {
    return EFI_TIMEOUT;
  }
  UINT32 Host  = HostStatus(Base);
  UINT32 Depth = HeciMmio::Depth.Get(Host);
  if (Depth < 2 || Filled(Host) > Depth) {
    return EFI_DEVICE_ERROR;
  }
  UINT32       Most  = MIN(4 * (Depth - 1), MaxFragmentBytes);
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Message);
  for (UINT32 Sent = 0; Sent < Length;) {
    UINT32 Part   = MIN(Length - Sent, Most);
    bool   Last   = Sent + Part == Length;
    UINT32 Header = static_cast<UINT32>(
        HeciFragmentHeader::MeAddress.Of(MeAddress) | HeciFragmentHeader::HostAddress.Of(HostAddress) |
        HeciFragmentHeader::Length.Of(Part) | HeciFragmentHeader::MessageComplete.Of(Last ? 1 : 0));
    EFI_STATUS Status = WriteFragment(Device, Base, Header, Bytes + Sent, Part);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Sent += Part;
  }
  return EFI_SUCCESS;
}

EFI_STATUS HeciReceive(HeciDevice Device, BOOLEAN Blocking, UINT32 *Buffer, UINT32 *Length, UINT32 *Stored) {
  UINT32 Received = 0;
  if (Stored != nullptr) {
    *Stored = 0;
  }
  UINT32 Base = HeciGetMmioBase(Device);
  if (Base == 0) {
    return EFI_DEVICE_ERROR;
  }
  if (HeciIsInitNeeded(Device)) {
    if (!Blocking || EFI_ERROR(HeciInitialize(static_cast<UINT32>(Device)))) {
      return EFI_DEVICE_ERROR;
    }
  }
  if (Blocking ? EFI_ERROR(HeciWaitForMeReady(Device)) : !EngineReady(Base)) {
    return EFI_TIMEOUT;
  }
  UINT32 Room  = *Length;
  auto  *Bytes = reinterpret_cast<UINT8 *>(Buffer);
  for (bool First = true;; First = false) {
    UINT32     Header = 0;
    UINT32     Part   = Room - Received;
    EFI_STATUS Status = ReadFragment(Base, First ? Blocking : TRUE, &Header, Bytes + Received, &Part);
    Received += Part;
    if (Stored != nullptr) {
      *Stored = Received;
    }
    if (EFI_ERROR(Status)) {
      *Length = 0;
      return Status;
    }
    bool Complete = HeciFragmentHeader::MessageComplete.IsSet(Header);
    if (Part == 0) {
      *Length = 0;
      return First && Complete ? EFI_SUCCESS : EFI_NO_RESPONSE;
    }
    if (Complete) {
      *Length = Received;
      return EFI_SUCCESS;
    }
    if (Received >= Room) {
      DiscardMessage(Base, 0); // The rest of the message starts with its next header.
      *Length = 0;
      return EFI_BUFFER_TOO_SMALL;
    }
  }
}

EFI_STATUS EFIAPI HeciSendMsg(UINT32 HeciDev, UINT32 *Message, UINT32 Length, UINT8 HostAddress, UINT8 MeAddress) {
  auto       Device = static_cast<HeciDevice>(HeciDev);
  EFI_STATUS Status = EFI_DEVICE_ERROR;
  for (UINT32 Try = 0, Count = Tries(); Try < Count; Try++) {
    Status = HeciSend(Device, Message, Length, HostAddress, MeAddress);
    if (Final(Status) || Try + 1 == Count || EFI_ERROR(HeciResetInterface(Device))) {
      break;
    }
  }
  return Status;
}

EFI_STATUS EFIAPI HeciReadMsg(UINT32 HeciDev, UINT32 Blocking, UINT32 *MessageBody, UINT32 *Length) {
  auto       Device = static_cast<HeciDevice>(HeciDev);
  UINT32     Room   = *Length;
  EFI_STATUS Status = EFI_DEVICE_ERROR;
  for (UINT32 Try = 0, Count = Blocking ? Tries() : 1; Try < Count; Try++) {
    *Length = Room;
    Status  = HeciReceive(Device, Blocking != 0, MessageBody, Length);
    if (Final(Status) || Status == EFI_BUFFER_TOO_SMALL || Try + 1 == Count || EFI_ERROR(HeciResetInterface(Device))) {
      break;
    }
  }
  return Status;
}

EFI_STATUS EFIAPI HeciSendwAck(UINT32 HeciDev, UINT32 *Message, UINT32 Length, UINT32 *RecLength, UINT8 HostAddress,
                               UINT8 MeAddress) {
  auto       Device = static_cast<HeciDevice>(HeciDev);
  UINT32     Room   = *RecLength;
  EFI_STATUS Status = EFI_DEVICE_ERROR;
  for (UINT32 Try = 0, Count = Tries(); Try < Count; Try++) {
    *RecLength = 0;
    Status     = HeciSend(Device, Message, Length, HostAddress, MeAddress);
    if (!EFI_ERROR(Status)) {
      UINT32 Stored = 0;
      *RecLength    = Room;
      Status        = HeciReceive(Device, TRUE, Message, RecLength, &Stored);
      // A reply that reached the buffer has overwritten the request: it cannot be sent again.
      if (Stored != 0 && EFI_ERROR(Status)) {
        break;
      }
    }
    if (Final(Status) || Status == EFI_BUFFER_TOO_SMALL || Try + 1 == Count || EFI_ERROR(HeciResetInterface(Device))) {
      break;
    }
  }
  return Status;
}

EFI_STATUS EFIAPI HeciGetMeStatus(UINT32 *Status) {
  if (Status == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!HeciFunction(HeciDevice::Heci1).Present()) {
    return EFI_DEVICE_ERROR;
  }
  UINT32 Status1 = Config32(HeciDevice::Heci1, HeciConfig::FirmwareStatus1);
  UINT32 State   = MeStatus1::CurrentState.Get(Status1);
  if (State == 5 && MeStatus1::ErrorCode.Get(Status1) == 0) {
    *Status = 0;
  } else {
    *Status = State == 1 || State == 2 || State == 6 || State == 7 ? State : 15;
  }
  *Status += MeStatus1::Bit11.IsSet(Status1) ? 0x200 : 0;
  *Status += MeStatus1::Bit9.IsSet(Status1) ? 0x80 : 0;
  *Status += MeStatus1::Bit24.IsSet(Status1) ? 0x100 : 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HeciGetMeMode(UINT32 *Mode) {
  if (Mode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!HeciFunction(HeciDevice::Heci1).Present()) {
    return EFI_DEVICE_ERROR;
  }
  switch (MeStatus1::OperationMode.Get(Config32(HeciDevice::Heci1, HeciConfig::FirmwareStatus1))) {
    case 0:
      *Mode = 0;
      break;
    case 2:
      *Mode = 2;
      break;
    case 3:
      *Mode = 3;
      break;
    case 4:
    case 5:
      *Mode = 4;
      break;
    case 15:
      *Mode = 5;
      break;
    default:
      *Mode = 6;
      break;
  }
  return EFI_SUCCESS;
}

UINT32 HeciGetAllowedMessageMask(UINT32 Status1, UINT32 Status3) {
  UINT32 Mask    = 0x00008000;
  auto   AtLeast = [&Mask](UINT32 Value) { Mask = MAX(Mask, Value); };
  UINT32 Error   = MeStatus1::ErrorCode.Get(Status1);
  UINT32 Mode    = MeStatus1::OperationMode.Get(Status1);
  UINT32 State   = MeStatus1::CurrentState.Get(Status1);
  if (Error == 0) {
    if (Mode == 15) {
      AtLeast(State < 3 ? 0x0A0C0061 : 0x0A0C8000);
    } else if (State == 5 && MeStatus1::Bit11.IsSet(Status1)) {
      AtLeast(0x01008000);
    }
  }
  if (Error == 3) {
    AtLeast(0x040E0000);
  } else if (Error != 0) {
    AtLeast(0x020A0001);
  }
  if (MeStatus1::Disabled.IsSet(Status1)) {
    AtLeast(0x020A0001);
  }
  if (State == 2) {
    AtLeast(0x030A0181);
  }
  if (MeStatus3::FilterBit9.IsSet(Status3)) {
    AtLeast(0x090F0000);
  }
  switch (Mode) {
    case 2:
      AtLeast(0x080F0000);
      break;
    case 3:
      AtLeast(0x060E0019);
      break;
    case 4:
      AtLeast(0x070F0001);
      break;
    case 5:
      AtLeast(0x050E0005);
      break;
    default:
      break;
  }
  return Mask;
}

BOOLEAN HeciIsMessageAllowed(HeciDevice Device, UINT8 HostAddress, UINT8 MeAddress, const UINT32 *Message) {
  if (Device != HeciDevice::Heci1) {
    return TRUE;
  }
  if (!Heci1Present()) {
    return FALSE;
  }
  UINT32 Mask = HeciGetAllowedMessageMask(Config32(HeciDevice::Heci1, HeciConfig::FirmwareStatus1),
                                          Config32(HeciDevice::Heci1, HeciConfig::FirmwareStatus3));
  if ((Mask & (1U << 15)) != 0 || (Mask >> 24) == 0x0A) {
    return TRUE;
  }
  UINT32 First   = Message != nullptr ? Message[0] : 0;
  UINT32 Group   = First & 0xFF;
  UINT32 Command = (First >> 8) & 0x7F;
  auto   Has     = [Mask](unsigned Bit) { return (Mask & (1U << Bit)) != 0; };
  return (Has(0) && Group == 0xF0 && Command == 1) || (Has(2) && Group == 0xF0 && Command == 4) ||
         (Has(3) && Group == 0xF0 && Command == 3) || (Has(4) && Group == 0 && Command == 0x0B) ||
         (Has(5) && Group == 5) || (Has(6) && Group == 0xFF) || (Has(7) && HostAddress == 0 && MeAddress == 0) ||
         (Has(8) && HostAddress == 1 && MeAddress >= 0x20);
}

UINT32 HeciReadFwStatusIo() {
  BOOLEAN Interrupts = SaveAndDisableInterrupts();
  IoWrite32(0xCF8, 0x8000B064);
  UINT32 Value = IoRead32(0xCFC);
  SetInterruptState(Interrupts);
  return Value;
}

// The SMBus PPI: host-controller transactions, SMBus 2.0 address resolution and host-notify dispatch.
#include <ConfigBlockLookup.h>
#include <Guid/SmbusDeviceMapHob.h>
#include <Guid/SmbusPreMemConfig.h>

#include "Smbus.h"

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

namespace {

constexpr UINT32 PollIntervalUs     = 10;
constexpr UINT32 TransactionPolls   = 100000;
constexpr UINT32 ByteDonePolls      = 100;
constexpr UINT32 BusErrorTries      = 3;
constexpr UINT32 AssignFailureLimit = 3;
constexpr UINTN  MaxBlockLength     = 32;
constexpr UINTN  MaxI2cReadLength   = 256;
constexpr UINTN  UdidLength         = 17;

/// 8-bit addresses that address resolution never hands out.
constexpr UINT8 FixedReservedAddresses[] = {
    0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x12, 0x14, 0x16, 0x18, 0x1A, 0x1C, 0x1E, 0x50, 0x58, 0x5A,
    0x6E, 0x80, 0x82, 0x84, 0x86, 0x88, 0x90, 0x92, 0x94, 0x96, 0xC2, 0xF0, 0xF2, 0xF4, 0xF6, 0xF8, 0xFA, 0xFC, 0xFE};
static_assert(sizeof FixedReservedAddresses == 38);

PchSmbusPrivate *PrivateOf(const EFI_PEI_SMBUS2_PPI *This) {
  return reinterpret_cast<PchSmbusPrivate *>(reinterpret_cast<UINT8 *>(const_cast<EFI_PEI_SMBUS2_PPI *>(This)) -
                                             offsetof(PchSmbusPrivate, Interface));
}

UINT16 Base(const PchSmbusPrivate *Private) {
  return static_cast<UINT16>(Private->IoBase);
}

UINT8 In(const PchSmbusPrivate *Private, UINT16 Register) {
  return IoRead8(Base(Private) + Register);
}

VOID Out(const PchSmbusPrivate *Private, UINT16 Register, UINT8 Value) {
  IoWrite8(Base(Private) + Register, Value);
}

bool IsRead(EFI_SMBUS_OPERATION Operation) {
  switch (Operation) {
    case EfiSmbusQuickRead:
    case EfiSmbusReceiveByte:
    case EfiSmbusReadByte:
    case EfiSmbusReadWord:
    case EfiSmbusReadBlock:
    case EfiSmbusProcessCall:
      return true;
    default:
      return false;
  }
}

/// The fixed number of buffer bytes that an operation needs; 0 when it has no such number.
UINTN FixedLength(EFI_SMBUS_OPERATION Operation) {
  switch (Operation) {
    case EfiSmbusReceiveByte:
    case EfiSmbusSendByte:
    case EfiSmbusWriteByte:
      return 1;
    case EfiSmbusReadWord:
    case EfiSmbusWriteWord:
    case EfiSmbusProcessCall:
      return 2;
    default:
      return 0;
  }
}

/// How a transaction is set up: its protocol and command, or a status that ends it before the bus is used.
struct Setup {
  EFI_STATUS    Status;
  SmbusProtocol Protocol;
  UINT8         Command;
};

Setup PrepareTransaction(PchSmbusPrivate *Private, UINT8 Command, EFI_SMBUS_OPERATION Operation, BOOLEAN PecCheck,
                         UINTN *Length, UINT8 *Buffer) {
  UINTN Needed = FixedLength(Operation);
  if (Needed != 0 && *Length < Needed) {
    *Length = Needed;
    return {EFI_BUFFER_TOO_SMALL, SmbusProtocol::Quick, Command};
  }
  switch (Operation) {
    case EfiSmbusQuickRead:
    case EfiSmbusQuickWrite:
      if (PecCheck) {
        return {EFI_UNSUPPORTED, SmbusProtocol::Quick, Command};
      }
      return {EFI_SUCCESS, SmbusProtocol::Quick, Command};
    case EfiSmbusReceiveByte:
      *Length = 1;
      return {EFI_SUCCESS, SmbusProtocol::Byte, Command};
    case EfiSmbusSendByte:
      *Length = 1;
      return {EFI_SUCCESS, SmbusProtocol::Byte, Buffer[0]};
    case EfiSmbusReadByte:
      if (*Length == 0) {
        return {EFI_BUFFER_TOO_SMALL, SmbusProtocol::ByteData, Command};
      }
      if (*Length == 1) {
        return {EFI_SUCCESS, SmbusProtocol::ByteData, Command};
      }
      if (*Length > MaxI2cReadLength) {
        return {EFI_INVALID_PARAMETER, SmbusProtocol::I2cRead, Command};
      }
      if (PecCheck) {
        return {EFI_UNSUPPORTED, SmbusProtocol::I2cRead, Command};
      }
      Out(Private, SmbusIo::Data1, Command);
      return {EFI_SUCCESS, SmbusProtocol::I2cRead, Command};
    case EfiSmbusWriteByte:
      Out(Private, SmbusIo::Data0, Buffer[0]);
      *Length = 1;
      return {EFI_SUCCESS, SmbusProtocol::ByteData, Command};
    case EfiSmbusReadWord:
    case EfiSmbusWriteWord:
    case EfiSmbusProcessCall:
      if (Operation != EfiSmbusReadWord) {
        Out(Private, SmbusIo::Data1, Buffer[1]);
        Out(Private, SmbusIo::Data0, Buffer[0]);
      }
      *Length = 2;
      return {EFI_SUCCESS, Operation == EfiSmbusProcessCall ? SmbusProtocol::ProcessCall : SmbusProtocol::WordData,
              Command};
    case EfiSmbusReadBlock:
    case EfiSmbusWriteBlock:
    case EfiSmbusBWBRProcessCall:
      if (*Length < 1 || *Length > MaxBlockLength) {
        return {EFI_INVALID_PARAMETER, SmbusProtocol::Block, Command};
      }
      if (Operation != EfiSmbusReadBlock) {
        Out(Private, SmbusIo::Data0, static_cast<UINT8>(*Length));
      }
      return {EFI_SUCCESS,
              Operation == EfiSmbusBWBRProcessCall ? SmbusProtocol::BlockProcessCall : SmbusProtocol::Block, Command};
    default:
      return {EFI_INVALID_PARAMETER, SmbusProtocol::Quick, Command};
  }
}

/// Polls the host status until the transaction ends; 0 on a time-out.
UINT8 WaitForTransaction(PchSmbusPrivate *Private) {
  constexpr UINT8 Ends = static_cast<UINT8>(SmbusIo::ByteDone.Mask() | SmbusIo::BusError.Mask() |
                                            SmbusIo::DeviceError.Mask() | SmbusIo::Completed.Mask());
  for (UINT32 Poll = 0; Poll < TransactionPolls; Poll++) {
    UINT8 Status = In(Private, SmbusIo::HostStatus);
    if ((Status & Ends) != 0) {
      return Status;
    }
    MicroSecondDelay(PollIntervalUs);
  }
  return 0;
}

/// Reads the bytes of an I2C read one at a time, as the controller hands them over.
EFI_STATUS ReadI2cBytes(PchSmbusPrivate *Private, UINTN Length, UINT8 *Buffer) {
  for (UINTN Index = 0; Index < Length; Index++) {
    bool Last = Index + 1 == Length;
    if (Last) {
      Out(Private, SmbusIo::HostControl,
          static_cast<UINT8>(In(Private, SmbusIo::HostControl) | SmbusIo::LastByte.Mask()));
    }
    Buffer[Index] = In(Private, SmbusIo::BlockData);
    if (Last) {
      Out(Private, SmbusIo::HostControl,
          static_cast<UINT8>(In(Private, SmbusIo::HostControl) & ~SmbusIo::LastByte.Mask()));
    }
    Out(Private, SmbusIo::HostStatus, static_cast<UINT8>(SmbusIo::ByteDone.Mask()));
    if (Last) {
      break;
    }
    bool Ready = false;
    for (UINT32 Poll = 0; Poll < ByteDonePolls && !Ready; Poll++) {
      Ready = SmbusIo::ByteDone.IsSet(In(Private, SmbusIo::HostStatus));
      if (!Ready) {
        MicroSecondDelay(PollIntervalUs);
      }
    }
    if (!Ready) {
      return EFI_TIMEOUT;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS CollectResults(PchSmbusPrivate *Private, EFI_SMBUS_OPERATION Operation, UINTN *Length, UINT8 *Buffer) {
  switch (Operation) {
    case EfiSmbusReceiveByte:
      Buffer[0] = In(Private, SmbusIo::Data0);
      return EFI_SUCCESS;
    case EfiSmbusReadByte:
      if (*Length == 1) {
        Buffer[0] = In(Private, SmbusIo::Data0);
        return EFI_SUCCESS;
      }
      return ReadI2cBytes(Private, *Length, Buffer);
    case EfiSmbusReadWord:
    case EfiSmbusProcessCall:
      Buffer[1] = In(Private, SmbusIo::Data1);
      Buffer[0] = In(Private, SmbusIo::Data0);
      return EFI_SUCCESS;
    case EfiSmbusReadBlock: {
      UINTN Count = In(Private, SmbusIo::Data0);
      if (*Length < Count) {
        *Length = Count;
        return EFI_BUFFER_TOO_SMALL;
      }
      for (UINTN Index = 0; Index < Count; Index++) {
        Buffer[Index] = In(Private, SmbusIo::BlockData);
      }
      *Length = Count;
      return EFI_SUCCESS;
    }
    case EfiSmbusBWBRProcessCall: {
      UINTN Count = In(Private, SmbusIo::Data0);
      if (Count == 0) {
        return EFI_BUFFER_TOO_SMALL;
      }
      if (Count + *Length > MaxBlockLength) {
        return EFI_DEVICE_ERROR;
      }
      for (UINTN Index = 0; Index < Count; Index++) {
        Buffer[Index] = In(Private, SmbusIo::BlockData);
      }
      *Length = Count;
      return EFI_SUCCESS;
    }
    case EfiSmbusWriteBlock:
      Out(Private, SmbusIo::HostStatus, static_cast<UINT8>(SmbusIo::ByteDone.Mask()));
      return EFI_SUCCESS;
    default:
      return EFI_SUCCESS;
  }
}

EFI_STATUS RunTransaction(PchSmbusPrivate *Private, UINT8 Command, EFI_SMBUS_OPERATION Operation, UINT8 AddressByte,
                          BOOLEAN PecCheck, UINTN *Length, UINT8 *Buffer) {
  UINTN Requested = Length != nullptr ? *Length : 0;
  for (UINT32 Try = 1;; Try++) {
    if (Length != nullptr) {
      *Length = Requested;
    }
    UINTN Scratch = 0;
    Setup Plan =
        PrepareTransaction(Private, Command, Operation, PecCheck, Length != nullptr ? Length : &Scratch, Buffer);
    if (EFI_ERROR(Plan.Status)) {
      return Plan.Status;
    }
    Out(Private, SmbusIo::AuxControl, PecCheck ? static_cast<UINT8>(SmbusIo::AppendPec.Mask()) : 0);
    (VOID) In(Private, SmbusIo::HostControl); // Resets the block data pointer.
    if (Operation == EfiSmbusWriteBlock || Operation == EfiSmbusBWBRProcessCall) {
      for (UINTN Index = 0; Index < *Length; Index++) {
        Out(Private, SmbusIo::BlockData, Buffer[Index]);
      }
    }
    Out(Private, SmbusIo::Address, AddressByte);
    Out(Private, SmbusIo::Command, Plan.Command);
    Out(Private, SmbusIo::HostControl, static_cast<UINT8>(static_cast<UINT8>(Plan.Protocol) | SmbusIo::Start.Mask()));

    UINT8 Status = WaitForTransaction(Private);
    if (Status == 0) {
      return EFI_TIMEOUT;
    }
    if (SmbusIo::DeviceError.IsSet(Status)) {
      return SmbusIo::CrcError.IsSet(In(Private, SmbusIo::AuxStatus)) ? EFI_CRC_ERROR : EFI_DEVICE_ERROR;
    }
    if (SmbusIo::BusError.IsSet(Status)) {
      Out(Private, SmbusIo::HostStatus, static_cast<UINT8>(SmbusIo::BusError.Mask()));
      Out(Private, SmbusIo::HostStatus, SmbusIo::AllStatus);
      Out(Private, SmbusIo::AuxStatus, static_cast<UINT8>(SmbusIo::CrcError.Mask()));
      MicroSecondDelay(PollIntervalUs);
      if (Try == BusErrorTries) {
        return EFI_DEVICE_ERROR;
      }
      continue;
    }
    return CollectResults(Private, Operation, Length, Buffer);
  }
}

} // namespace

EFI_STATUS SmbusClearHostStatus(UINT16 IoBase) {
  UINT8 Status = IoRead8(IoBase + SmbusIo::HostStatus);
  if (SmbusIo::InUse.IsSet(Status)) {
    return EFI_TIMEOUT;
  }
  bool Busy = SmbusIo::Busy.IsSet(Status);
  IoWrite8(IoBase + SmbusIo::HostStatus, Busy ? SmbusIo::AllStatus : Status);
  return Busy ? EFI_TIMEOUT : EFI_SUCCESS;
}

EFI_STATUS SmbusExec(PchSmbusPrivate *Private, UINT8 Command, EFI_SMBUS_OPERATION Operation, UINT8 SlaveAddress,
                     BOOLEAN PecCheck, UINTN *Length, UINT8 *Buffer) {
  bool Quick = Operation == EfiSmbusQuickRead || Operation == EfiSmbusQuickWrite;
  if (!Quick && (Length == nullptr || Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = SmbusClearHostStatus(Base(Private));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT8 AddressByte = static_cast<UINT8>(SlaveAddress << 1 | (IsRead(Operation) ? 1 : 0));
  Status            = RunTransaction(Private, Command, Operation, AddressByte, PecCheck, Length, Buffer);
  Out(Private, SmbusIo::HostStatus, SmbusIo::AllStatus);
  Out(Private, SmbusIo::AuxStatus, static_cast<UINT8>(SmbusIo::CrcError.Mask()));
  Out(Private, SmbusIo::AuxControl, 0);
  return Status;
}

VOID SmbusDispatchHostNotify(PchSmbusPrivate *Private) {
  if (!Private->ArpEnabled || Private->NotifyCount == 0 || (In(Private, SmbusIo::NotifyStatus) & 1) == 0) {
    return;
  }
  UINT32 Address = In(Private, SmbusIo::NotifyAddress) >> 1;
  UINT32 Data    = In(Private, SmbusIo::NotifyDataLow) | static_cast<UINT32>(In(Private, SmbusIo::NotifyDataHigh)) << 8;
  // Cleared before the callbacks run, so that a callback's own transactions do not dispatch this notice again.
  Out(Private, SmbusIo::NotifyStatus, 1);
  for (UINTN Index = 0; Index < Private->NotifyCount; Index++) {
    const SmbusNotifyRegistration &Entry = Private->Notify[Index];
    if (Entry.Address == Address && Entry.Data == Data) {
      EFI_SMBUS_DEVICE_ADDRESS Device{};
      Device.SmbusDeviceAddress = Address;
      Entry.Function(&Private->Interface, Device, Data);
    }
  }
}

namespace {

EFI_STATUS EFIAPI Execute(CONST EFI_PEI_SMBUS2_PPI *This, EFI_SMBUS_DEVICE_ADDRESS SlaveAddress,
                          EFI_SMBUS_DEVICE_COMMAND Command, EFI_SMBUS_OPERATION Operation, BOOLEAN PecCheck,
                          UINTN *Length, VOID *Buffer) {
  PchSmbusPrivate *Private = PrivateOf(This);
  EFI_STATUS       Status =
      SmbusExec(Private, static_cast<UINT8>(Command), Operation, static_cast<UINT8>(SlaveAddress.SmbusDeviceAddress),
                PecCheck, Length, static_cast<UINT8 *>(Buffer));
  SmbusDispatchHostNotify(Private);
  return Status;
}

EFI_STATUS EFIAPI Notify(CONST EFI_PEI_SMBUS2_PPI *This, EFI_SMBUS_DEVICE_ADDRESS SlaveAddress, UINTN Data,
                         EFI_PEI_SMBUS_NOTIFY2_FUNCTION NotifyFunction) {
  PchSmbusPrivate *Private = PrivateOf(This);
  if (!Private->ArpEnabled) {
    return EFI_UNSUPPORTED;
  }
  if (NotifyFunction == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Private->NotifyCount >= SmbusMaxNotifications) {
    return EFI_OUT_OF_RESOURCES;
  }
  Private->Notify[Private->NotifyCount++] = {static_cast<UINT32>(SlaveAddress.SmbusDeviceAddress),
                                             static_cast<UINT32>(Data), NotifyFunction};
  SmbusDispatchHostNotify(Private);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetArpMap(CONST EFI_PEI_SMBUS2_PPI *This, UINTN *Length, EFI_SMBUS_DEVICE_MAP **SmbusDeviceMap) {
  PchSmbusPrivate *Private = PrivateOf(This);
  if (!Private->ArpEnabled) {
    return EFI_UNSUPPORTED;
  }
  if (Length == nullptr || SmbusDeviceMap == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Length         = Private->DeviceCount * sizeof(EFI_SMBUS_DEVICE_MAP);
  *SmbusDeviceMap = Private->DeviceMap;
  return EFI_SUCCESS;
}

VOID BuildDeviceMapHob() {
  EFI_PEI_SMBUS2_PPI *Smbus = nullptr;
  if (EFI_ERROR(PeiServicesLocatePpi(&gEfiPeiSmbus2PpiGuid, 0, nullptr, reinterpret_cast<VOID **>(&Smbus)))) {
    return;
  }
  const PchSmbusPrivate *Installed = PrivateOf(Smbus);
  BuildGuidDataHob(&gSmbusDeviceMapHobGuid, const_cast<EFI_SMBUS_DEVICE_MAP *>(Installed->DeviceMap),
                   Installed->DeviceCount * sizeof(EFI_SMBUS_DEVICE_MAP));
}

EFI_STATUS EFIAPI ArpDevice(CONST EFI_PEI_SMBUS2_PPI *This, BOOLEAN ArpAll, EFI_SMBUS_UDID *SmbusUdid,
                            EFI_SMBUS_DEVICE_ADDRESS *SlaveAddress) {
  PchSmbusPrivate *Private = PrivateOf(This);
  if (!Private->ArpEnabled) {
    return EFI_UNSUPPORTED;
  }
  UINT8      Before = Private->DeviceCount;
  EFI_STATUS Status;
  if (ArpAll) {
    Status = SmbusArpAllDevices(Private);
  } else {
    if (SmbusUdid == nullptr || SlaveAddress == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    UINT8 Address = 0;
    Status        = SmbusArpDirected(Private, SmbusUdid, &Address);
    if (!EFI_ERROR(Status)) {
      SlaveAddress->SmbusDeviceAddress = Address;
    }
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Before == 0 && Private->DeviceCount != 0) {
    BuildDeviceMapHob();
  }
  return EFI_SUCCESS;
}

UINT16 BigEndian16(const UINT8 *Bytes) {
  return static_cast<UINT16>(Bytes[0] << 8 | Bytes[1]);
}

VOID PutBigEndian16(UINT8 *Bytes, UINT16 Value) {
  Bytes[0] = static_cast<UINT8>(Value >> 8);
  Bytes[1] = static_cast<UINT8>(Value);
}

} // namespace

EFI_STATUS SmbusArpGetUdid(PchSmbusPrivate *Private, EFI_SMBUS_DEVICE_MAP *Entry) {
  UINT8      Bytes[MaxBlockLength] = {};
  UINTN      Length                = MaxBlockLength;
  EFI_STATUS Status                = SmbusExec(Private, 0x03, EfiSmbusReadBlock, SmbusArpAddress, TRUE, &Length, Bytes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Length != UdidLength) {
    return EFI_DEVICE_ERROR;
  }
  EFI_SMBUS_UDID &Udid      = Entry->SmbusDeviceUdid;
  Udid.DeviceCapabilities   = Bytes[0];
  Udid.VendorRevision       = Bytes[1];
  Udid.VendorId             = BigEndian16(Bytes + 2);
  Udid.DeviceId             = BigEndian16(Bytes + 4);
  Udid.Interface            = BigEndian16(Bytes + 6);
  Udid.SubsystemVendorId    = BigEndian16(Bytes + 8);
  Udid.SubsystemDeviceId    = BigEndian16(Bytes + 10);
  Udid.VendorSpecificId     = static_cast<UINT32>(BigEndian16(Bytes + 12)) << 16 | BigEndian16(Bytes + 14);
  Entry->SmbusDeviceAddress = {};
  Entry->SmbusDeviceAddress.SmbusDeviceAddress = Bytes[16] >> 1;
  return EFI_SUCCESS;
}

EFI_STATUS SmbusArpAssignAddress(PchSmbusPrivate *Private, const EFI_SMBUS_DEVICE_MAP *Entry) {
  UINT8                 Bytes[UdidLength] = {};
  const EFI_SMBUS_UDID &Udid              = Entry->SmbusDeviceUdid;
  Bytes[0]                                = Udid.DeviceCapabilities;
  Bytes[1]                                = Udid.VendorRevision;
  PutBigEndian16(Bytes + 2, Udid.VendorId);
  PutBigEndian16(Bytes + 4, Udid.DeviceId);
  PutBigEndian16(Bytes + 6, Udid.Interface);
  PutBigEndian16(Bytes + 8, Udid.SubsystemVendorId);
  PutBigEndian16(Bytes + 10, Udid.SubsystemDeviceId);
  PutBigEndian16(Bytes + 12, static_cast<UINT16>(Udid.VendorSpecificId >> 16));
  PutBigEndian16(Bytes + 14, static_cast<UINT16>(Udid.VendorSpecificId));
  Bytes[16]    = static_cast<UINT8>(Entry->SmbusDeviceAddress.SmbusDeviceAddress << 1);
  UINTN Length = UdidLength;
  return SmbusExec(Private, 0x04, EfiSmbusWriteBlock, SmbusArpAddress, TRUE, &Length, Bytes);
}

BOOLEAN SmbusIsAddressAvailable(const PchSmbusPrivate *Private, UINT8 Address) {
  for (UINTN Index = 0; Index < Private->DeviceCount; Index++) {
    if (Private->DeviceMap[Index].SmbusDeviceAddress.SmbusDeviceAddress == Address) {
      return FALSE;
    }
  }
  UINT8 Wire = static_cast<UINT8>(Address << 1);
  for (UINTN Index = 0; Index < Private->ReservedAddressCount; Index++) {
    if (Private->ReservedAddress[Index] == Wire) {
      return FALSE;
    }
  }
  for (UINT8 Reserved : FixedReservedAddresses) {
    if (Reserved == Wire) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_STATUS SmbusGetFreeAddress(PchSmbusPrivate *Private, UINT8 *Address) {
  for (UINT8 Candidate = 0x03; Candidate < 0x7E; Candidate++) {
    if (SmbusIsAddressAvailable(Private, Candidate)) {
      *Address = Candidate;
      return EFI_SUCCESS;
    }
  }
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS SmbusArpAllDevices(PchSmbusPrivate *Private) {
  UINT8      Prepare = 0x01;
  UINTN      Length  = 1;
  EFI_STATUS Status  = SmbusExec(Private, 0, EfiSmbusSendByte, SmbusArpAddress, TRUE, &Length, &Prepare);
  if (Status == EFI_DEVICE_ERROR) {
    return EFI_SUCCESS; // No device takes part in address resolution.
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 FailedAssignments = 0;
  while (Private->DeviceCount < SmbusMaxDevices) {
    EFI_SMBUS_DEVICE_MAP &Entry = Private->DeviceMap[Private->DeviceCount];
    if (EFI_ERROR(SmbusArpGetUdid(Private, &Entry))) {
      break;
    }
    UINT8 Address = static_cast<UINT8>(Entry.SmbusDeviceAddress.SmbusDeviceAddress);
    if (Address == SmbusUnassignedAddress ||
        (Entry.SmbusDeviceUdid.DeviceCapabilities >= 64 && !SmbusIsAddressAvailable(Private, Address))) {
      if (EFI_ERROR(SmbusGetFreeAddress(Private, &Address))) {
        return EFI_OUT_OF_RESOURCES;
      }
      Entry.SmbusDeviceAddress.SmbusDeviceAddress = Address;
    }
    Status = SmbusArpAssignAddress(Private, &Entry);
    if (Status == EFI_DEVICE_ERROR) {
      // A device that keeps refusing its address would answer every round: give up on it after a few.
      if (++FailedAssignments == AssignFailureLimit) {
        break;
      }
      continue;
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
    FailedAssignments = 0;
    Private->DeviceCount++;
  }
  return EFI_SUCCESS;
}

EFI_STATUS SmbusArpDirected(PchSmbusPrivate *Private, const EFI_SMBUS_UDID *Udid, UINT8 *SlaveAddress) {
  UINT8 Address = 0;
  if (Private->DeviceCount >= SmbusMaxDevices || EFI_ERROR(SmbusGetFreeAddress(Private, &Address))) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_SMBUS_DEVICE_MAP &Entry                 = Private->DeviceMap[Private->DeviceCount];
  Entry.SmbusDeviceUdid                       = *Udid;
  Entry.SmbusDeviceAddress                    = {};
  Entry.SmbusDeviceAddress.SmbusDeviceAddress = Address;
  EFI_STATUS Status                           = SmbusArpAssignAddress(Private, &Entry);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Private->DeviceCount++;
  *SlaveAddress = Address;
  return EFI_SUCCESS;
}

VOID SmbusInitPrivate(PchSmbusPrivate *Private, const SmbusPreMemConfig &Config) {
  ZeroMem(Private, sizeof *Private);
  Private->Signature            = PchSmbusPrivateSignature;
  Private->IoBase               = Config.IoBase;
  Private->ReservedAddressCount = static_cast<UINT8>(MIN(Config.ReservedAddressCount, SmbusMaxReserved));
  CopyMem(Private->ReservedAddress, Config.ReservedAddress, Private->ReservedAddressCount);
  Private->ArpEnabled = SmbusPreMemConfig::ArpEnabled.IsSet(Config.Options) ? 1 : 0;
  Private->Descriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiSmbus2PpiGuid,
                         &Private->Interface};
  Private->Interface.Execute   = Execute;
  Private->Interface.ArpDevice = ArpDevice;
  Private->Interface.GetArpMap = GetArpMap;
  Private->Interface.Notify    = Notify;
}

EFI_STATUS SmbusInstallPpi(ConfigBlockTable *Policy) {
  auto *Config = FindConfigBlock<SmbusPreMemConfig>(Policy, gSmbusPreMemConfigGuid);
  if (Config == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto *Private = static_cast<PchSmbusPrivate *>(AllocatePool(sizeof(PchSmbusPrivate)));
  if (Private == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SmbusInitPrivate(Private, *Config);
  PciExpressWrite32(PchSmbus.At(SmbusConfig::TcoBase), 0x0A0A0000);
  PciExpressAndThenOr16(PchSmbus.At(SmbusConfig::IoBar), 0x1F, static_cast<UINT16>(Config->IoBase & 0xFFE0));
  PciExpressOr16(PchSmbus.At(PciCommandRegister), static_cast<UINT16>(PciCommand::IoSpace.Mask()));
  UINT8 HostConfig = PciExpressRead8(PchSmbus.At(SmbusConfig::HostConfig));
  HostConfig = static_cast<UINT8>(SmbusConfig::HostConfigLow.Set(HostConfig, 1) | SmbusConfig::HostConfigBit3.Mask());
  if (SmbusPreMemConfig::HostConfigBit4.IsSet(Config->Options)) {
    HostConfig = static_cast<UINT8>(HostConfig | SmbusConfig::HostConfigBit4.Mask());
  }
  PciExpressWrite8(PchSmbus.At(SmbusConfig::HostConfig), HostConfig);
  IoWrite8(static_cast<UINT16>(Private->IoBase) + SmbusIo::HostStatus, SmbusIo::AllStatus);
  return PeiServicesInstallPpi(&Private->Descriptor);
}

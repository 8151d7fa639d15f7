// The SMBus host controller (D31 F4) and the SMBus PPI's private record.
#pragma once

#include "PchPreMem.h"

extern "C" {
#include <Ppi/Smbus2.h>
}

/// The host controller's I/O registers.
struct SmbusIo {
  static constexpr UINT16 HostStatus     = 0x00;
  static constexpr UINT16 HostControl    = 0x02;
  static constexpr UINT16 Command        = 0x03;
  static constexpr UINT16 Address        = 0x04;
  static constexpr UINT16 Data0          = 0x05;
  static constexpr UINT16 Data1          = 0x06;
  static constexpr UINT16 BlockData      = 0x07;
  static constexpr UINT16 AuxStatus      = 0x0C;
  static constexpr UINT16 AuxControl     = 0x0D;
  static constexpr UINT16 NotifyStatus   = 0x10;
  static constexpr UINT16 NotifyAddress  = 0x14;
  static constexpr UINT16 NotifyDataLow  = 0x16;
  static constexpr UINT16 NotifyDataHigh = 0x17;

  static constexpr Field Busy{0}, Completed{1}, DeviceError{2}, BusError{3}, InUse{6}, ByteDone{7};
  static constexpr Field LastByte{5}, Start{6};
  static constexpr Field CrcError{0}, AppendPec{0};
  static constexpr UINT8 AllStatus = 0xFF;
};

enum class SmbusProtocol : UINT8 {
  Quick            = 0x00,
  Byte             = 0x04,
  ByteData         = 0x08,
  WordData         = 0x0C,
  ProcessCall      = 0x10,
  Block            = 0x14,
  I2cRead          = 0x18,
  BlockProcessCall = 0x1C,
};

constexpr UINTN SmbusMaxDevices        = 8;
constexpr UINTN SmbusMaxNotifications  = 8;
constexpr UINTN SmbusMaxReserved       = 128;
constexpr UINT8 SmbusArpAddress        = 0x61;
constexpr UINT8 SmbusUnassignedAddress = 0x7F;

struct SmbusNotifyRegistration {
  UINT32                         Address;
  UINT32                         Data;
  EFI_PEI_SMBUS_NOTIFY2_FUNCTION Function;
};

struct PchSmbusPrivate {
  UINT32                  Signature;
  UINT32                  IoBase;
  EFI_PEI_PPI_DESCRIPTOR  Descriptor;
  EFI_PEI_SMBUS2_PPI      Interface;
  UINT8                   DeviceCount;
  EFI_SMBUS_DEVICE_MAP    DeviceMap[SmbusMaxDevices];
  UINT8                   ReservedAddressCount;
  UINT8                   ReservedAddress[SmbusMaxReserved];
  UINT8                   ArpEnabled;
  UINT8                   NotifyCount;
  SmbusNotifyRegistration Notify[SmbusMaxNotifications];
};
#if defined(MDE_CPU_IA32)
static_assert(sizeof(PchSmbusPrivate) == 444);
#endif

constexpr UINT32 PchSmbusPrivateSignature = SIGNATURE_32('p', 's', 'm', 'b');

struct SmbusPreMemConfig;

VOID       SmbusInitPrivate(PchSmbusPrivate *Private, const SmbusPreMemConfig &Config);
EFI_STATUS SmbusExec(PchSmbusPrivate *Private, UINT8 Command, EFI_SMBUS_OPERATION Operation, UINT8 SlaveAddress,
                     BOOLEAN PecCheck, UINTN *Length, UINT8 *Buffer);
EFI_STATUS SmbusClearHostStatus(UINT16 Base);
VOID       SmbusDispatchHostNotify(PchSmbusPrivate *Private);
EFI_STATUS SmbusArpGetUdid(PchSmbusPrivate *Private, EFI_SMBUS_DEVICE_MAP *Entry);
EFI_STATUS SmbusArpAssignAddress(PchSmbusPrivate *Private, const EFI_SMBUS_DEVICE_MAP *Entry);
EFI_STATUS SmbusArpAllDevices(PchSmbusPrivate *Private);
EFI_STATUS SmbusArpDirected(PchSmbusPrivate *Private, const EFI_SMBUS_UDID *Udid, UINT8 *SlaveAddress);
EFI_STATUS SmbusGetFreeAddress(PchSmbusPrivate *Private, UINT8 *Address);
BOOLEAN    SmbusIsAddressAvailable(const PchSmbusPrivate *Private, UINT8 Address);

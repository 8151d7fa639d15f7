// The 44 platform services of the memory code. Each is the plain platform operation that its slot names; the
// memory code reaches I/O, MMIO, time, SPD and the processor's mailbox only through them.
#include "MemoryServices.h"
#include "MemoryScenario.h"

#include "Cpp/Support.h"

namespace {

// --- I/O, MMIO ---------------------------------------------------------------------------------------------------

UINT8 EFIAPI ServiceIoRead8(UINT32 Port) {
  return IoRead8(Port);
}
UINT16 EFIAPI ServiceIoRead16(UINT32 Port) {
  return IoRead16(Port);
}
UINT32 EFIAPI ServiceIoRead32(UINT32 Port) {
  return IoRead32(Port);
}
void EFIAPI ServiceIoWrite8(UINT32 Port, UINT8 Value) {
  IoWrite8(Port, Value);
}
void EFIAPI ServiceIoWrite16(UINT32 Port, UINT16 Value) {
  IoWrite16(Port, Value);
}
void EFIAPI ServiceIoWrite32(UINT32 Port, UINT32 Value) {
  IoWrite32(Port, Value);
}
UINT8 EFIAPI ServiceMmioRead8(UINT32 Address) {
  return MmioRead8(Address);
}
UINT16 EFIAPI ServiceMmioRead16(UINT32 Address) {
  return MmioRead16(Address);
}
UINT32 EFIAPI ServiceMmioRead32(UINT32 Address) {
  return MmioRead32(Address);
}
UINT64 EFIAPI ServiceMmioRead64(UINT32 Address) {
  return MmioRead64(Address);
}
void EFIAPI ServiceMmioWrite8(UINT32 Address, UINT8 Value) {
  MmioWrite8(Address, Value);
}
void EFIAPI ServiceMmioWrite16(UINT32 Address, UINT16 Value) {
  MmioWrite16(Address, Value);
}
void EFIAPI ServiceMmioWrite32(UINT32 Address, UINT32 Value) {
  MmioWrite32(Address, Value);
}
void EFIAPI ServiceMmioWrite64(UINT32 Address, UINT64 Value) {
  MmioWrite64(Address, Value);
}

// --- PCI addressing ------------------------------------------------------------------------------------------------

UINT32 EFIAPI ServiceGetPciCf8Address(UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register) {
  return 0x80000000u | UINT32{Bus} << 16 | UINT32{Device & 0x1Fu} << 11 | UINT32{Function & 7u} << 8 |
         (Register & 0xFC);
}

UINT32 EFIAPI ServiceGetPciExpressOffset(UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register) {
  return UINT32{Bus} << 20 | UINT32{Device & 0x1Fu} << 15 | UINT32{Function & 7u} << 12 | (Register & 0xFFF);
}

// --- Date and time ---------------------------------------------------------------------------------------------

constexpr UINT8 RtcIndexPort = 0x70, RtcDataPort = 0x71;

UINT8 ReadRtc(UINT8 Register) {
  IoWrite8(RtcIndexPort, Register | 0x80); // NMIs stay masked while we look
  const UINT8 Value = IoRead8(RtcDataPort);
  // Register B bit 2 clear: the clock counts in BCD.
  IoWrite8(RtcIndexPort, 0x8B);
  const bool Binary = (IoRead8(RtcDataPort) & 4) != 0;
  return Binary ? Value : static_cast<UINT8>((Value >> 4) * 10 + (Value & 0xF));
}

/// Seconds, minutes, hours, day, month and year within the century, from the real-time clock.
void EFIAPI ServiceGetDateTime(UINT8 *Seconds, UINT8 *Minutes, UINT8 *Hours, UINT8 *Day, UINT8 *Month, UINT8 *Year) {
  // Wait while an update is in progress (register A bit 7); it lasts under 2 ms.
  for (UINTN Try = 0; Try < 10000; ++Try) {
    IoWrite8(RtcIndexPort, 0x8A);
    if ((IoRead8(RtcDataPort) & 0x80) == 0) {
      break;
    }
  }
  const UINT8  Values[]  = {ReadRtc(0), ReadRtc(2), ReadRtc(4), ReadRtc(7), ReadRtc(8), ReadRtc(9)};
  UINT8 *const Outputs[] = {Seconds, Minutes, Hours, Day, Month, Year};
  for (UINTN Index = 0; Index < 6; ++Index) {
    if (Outputs[Index] != nullptr) {
      *Outputs[Index] = Values[Index];
    }
  }
}

// --- Time stamp: microseconds of the processor's time-stamp counter --------------------------------------------

/// The counter's rate from the platform-information MSR: the non-turbo ratio times 100 MHz.
UINT64 TscPerMicrosecond() {
  const UINT64 Ratio = (AsmReadMsr64(0xCE) >> 8) & 0xFF;
  return Ratio != 0 ? Ratio * 100 : 1000;
}

UINT64 EFIAPI ServiceGetTimeStamp(VOID *) {
  return DivU64x64Remainder(AsmReadTsc(), TscPerMicrosecond(), nullptr);
}

// --- Memory and arithmetic -----------------------------------------------------------------------------------------

void EFIAPI ServiceCopyMem(VOID *Destination, const VOID *Source, UINT32 Count) {
  CopyMem(Destination, Source, Count);
}
void EFIAPI ServiceSetMem(VOID *Destination, UINT32 Count, UINT8 Value) {
  SetMem(Destination, Count, Value);
}
void EFIAPI ServiceSetMem16(VOID *Destination, UINT32 Count, UINT16 Value) {
  SetMem16(Destination, Count * sizeof(UINT16), Value);
}
void EFIAPI ServiceSetMem32(VOID *Destination, UINT32 Count, UINT32 Value) {
  SetMem32(Destination, Count * sizeof(UINT32), Value);
}
UINT64 EFIAPI ServiceLShiftU64(UINT64 Value, UINT8 Count) {
  return LShiftU64(Value, Count);
}
UINT64 EFIAPI ServiceRShiftU64(UINT64 Value, UINT8 Count) {
  return RShiftU64(Value, Count);
}
UINT64 EFIAPI ServiceMultU64x32(UINT64 Value, UINT32 Factor) {
  return MultU64x32(Value, Factor);
}
UINT64 EFIAPI ServiceDivU64x64(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder) {
  return DivU64x64Remainder(Dividend, Divisor, Remainder);
}

// --- SPD through the SMBus host controller ---------------------------------------------------------------------

constexpr UINTN SmbusFunction = PCI_EXPRESS_LIB_ADDRESS(0, 31, 4, 0);

struct SmbusHost {
  static constexpr UINT8 Status = 0x00, Control = 0x02, Command = 0x03, Address = 0x04, Data0 = 0x05;
  static constexpr UINT8 Busy = 1 << 0, Done = 1 << 1, Errors = 0x1C; // device, bus, failed
  static constexpr UINT8 ByteData = 0x08, Start = 0x40;
};

UINT16 SmbusBase() {
  return static_cast<UINT16>(PciExpressRead32(SmbusFunction + 0x20) & 0xFFE0);
}

/// One byte-data read or write; false when the device did not answer or the bus failed.
bool SmbusByte(UINT16 Base, UINT8 Target, UINT8 Offset, bool Read, UINT8 &Value) {
  IoWrite8(Base + SmbusHost::Status, 0xFF); // every status bit is write-1-to-clear
  IoWrite8(Base + SmbusHost::Address, static_cast<UINT8>(Target | (Read ? 1 : 0)));
  IoWrite8(Base + SmbusHost::Command, Offset);
  if (!Read) {
    IoWrite8(Base + SmbusHost::Data0, Value);
  }
  IoWrite8(Base + SmbusHost::Control, SmbusHost::ByteData | SmbusHost::Start);
  for (UINTN Poll = 0; Poll < 100000; ++Poll) {
    const UINT8 Status = IoRead8(Base + SmbusHost::Status);
    if ((Status & SmbusHost::Errors) != 0) {
      IoWrite8(Base + SmbusHost::Status, Status);
      return false;
    }
    if ((Status & SmbusHost::Done) != 0 && (Status & SmbusHost::Busy) == 0) {
      if (Read) {
        Value = IoRead8(Base + SmbusHost::Data0);
      }
      IoWrite8(Base + SmbusHost::Status, Status);
      return true;
    }
  }
  return false;
}

/// Reads the bytes that the three range tables name into the 512-byte image; a row is read when the bit of its
/// flags that the boot flow selects is set. The table sizes are in bytes. The upper 256 bytes of a DDR4 SPD lie in
/// its second page, selected by a write to the page address 0x6E (0x6C selects the first). A device that does not
/// answer leaves the rest of the image as it was.
VOID EFIAPI ServiceReadSpdData(UINT32 BootFlow, UINT8 Address, UINT8 *Image, const MrcSpdRange *First, UINT32 FirstSize,
                               const MrcSpdRange *Second, UINT32 SecondSize, const MrcSpdRange *Third,
                               UINT32 ThirdSize) {
  const UINT16 Base = SmbusBase();
  if (Base == 0 || Image == nullptr || BootFlow >= 32) {
    return;
  }
  const struct {
    const MrcSpdRange *Rows;
    UINT32             Size;
  } Tables[] = {{First, FirstSize}, {Second, SecondSize}, {Third, ThirdSize}};
  INTN Page  = -1;
  for (const auto &Table : Tables) {
    for (UINT32 Row = 0; Table.Rows != nullptr && Row < Table.Size / sizeof(MrcSpdRange); ++Row) {
      const MrcSpdRange Range = Table.Rows[Row];
      if (((Range.Flags >> BootFlow) & 1) == 0) {
        continue;
      }
      for (UINT32 Byte = Range.First; Byte <= Range.Last && Byte < 512; ++Byte) {
        const INTN Wanted = Byte >= 256 ? 1 : 0;
        if (Wanted != Page) {
          UINT8 Ignored = 0;
          SmbusByte(Base, Wanted ? 0x6E : 0x6C, 0, false, Ignored); // only DDR4 parts answer; others need no page
          Page = Wanted;
        }
        if (!SmbusByte(Base, Address, static_cast<UINT8>(Byte), true, Image[Byte])) {
          return;
        }
      }
    }
  }
  SwapModuleIdentity(Address, Image);
}

// --- Random numbers, mailbox, voltage, hooks, post codes, MSRs ---------------------------------------------------

/// A value that differs from call to call: the time-stamp counter stirred by a 32-bit xorshift.
void EFIAPI ServiceGetRandom32(UINT32 *Value) {
  UINT32 State = static_cast<UINT32>(AsmReadTsc()) | 1;
  State ^= State << 13;
  State ^= State >> 17;
  State ^= State << 5;
  if (Value != nullptr) {
    *Value = State;
  }
}

/// The power controller's mailbox in the MCHBAR window: interface (command, run/busy bit 31) and data.
struct PcodeMailbox {
  static constexpr UINT32 Interface = 0x5DA4, Data = 0x5DA0;
  static constexpr UINT32 RunBusy = 1u << 31;
};

UINTN MchBar() {
  return PciExpressRead32(PCI_EXPRESS_LIB_ADDRESS(0, 0, 0, 0x48)) & 0xFFFF8000u;
}

bool MailboxIdle(UINTN Base) {
  for (UINTN Poll = 0; Poll < 100000; ++Poll) {
    if ((MmioRead32(Base + PcodeMailbox::Interface) & PcodeMailbox::RunBusy) == 0) {
      return true;
    }
  }
  return false;
}

/// Runs one mailbox command; Status gets the completion code (bits 7:0 of the interface), or 0xFF on a time-out.
bool MailboxRun(UINT32 Command, UINT32 &Data, UINT32 *Status) {
  const UINTN Base = MchBar();
  if (Base == 0 || !MailboxIdle(Base)) {
    if (Status != nullptr) {
      *Status = 0xFF;
    }
    return false;
  }
  MmioWrite32(Base + PcodeMailbox::Data, Data);
  MmioWrite32(Base + PcodeMailbox::Interface, Command | PcodeMailbox::RunBusy);
  const bool Finished = MailboxIdle(Base);
  Data                = MmioRead32(Base + PcodeMailbox::Data);
  if (Status != nullptr) {
    *Status = Finished ? (MmioRead32(Base + PcodeMailbox::Interface) & 0xFF) : 0xFF;
  }
  return Finished;
}

void EFIAPI ServiceMailboxRead(UINT32 /*Kind*/, UINT32 Command, UINT32 *Data, UINT32 *Status) {
  UINT32 Value = 0;
  MailboxRun(Command, Value, Status);
  if (Data != nullptr) {
    *Data = Value;
  }
}

void EFIAPI ServiceMailboxWrite(UINT32 /*Kind*/, UINT32 Command, UINT32 Data, UINT32 *Status) {
  MailboxRun(Command, Data, Status);
}

// The DDR supply setting is kept in a HOB of its own, since the module runs from flash.
// 6A8E4B2D-1C73-4F90-A5D6-3B2E8C1F7049
constexpr EFI_GUID DdrVoltageHobGuid = {0x6A8E4B2D, 0x1C73, 0x4F90, {0xA5, 0xD6, 0x3B, 0x2E, 0x8C, 0x1F, 0x70, 0x49}};

UINT32 *DdrVoltageRecord() {
  const auto *Hob = static_cast<EFI_HOB_GUID_TYPE *>(GetFirstGuidHob(&DdrVoltageHobGuid));
  return Hob != nullptr ? static_cast<UINT32 *>(GET_GUID_HOB_DATA(Hob)) : nullptr;
}

UINT32 EFIAPI ServiceGetDdrVoltage(VOID *, UINT32 Nominal) {
  const UINT32 *Record = DdrVoltageRecord();
  return Record != nullptr ? *Record : Nominal;
}

void EFIAPI ServiceSetDdrVoltage(VOID *, UINT32 /*Nominal*/, UINT32 Target) {
  UINT32 *Record = DdrVoltageRecord();
  if (Record == nullptr) {
    Record = static_cast<UINT32 *>(BuildGuidHob(&DdrVoltageHobGuid, sizeof(UINT32)));
  }
  if (Record != nullptr) {
    *Record = Target;
  }
}

/// No task is skipped.
UINT32 EFIAPI ServiceTaskHook(VOID *, UINT32 /*Task*/, UINT32) {
  return 0;
}

/// The code's high byte to port 0x81, then its low byte to port 0x80, as the rest of pre-memory code does.
void EFIAPI ServicePostCode(VOID *, UINT16 Code) {
  IoWrite8(0x81, static_cast<UINT8>(Code >> 8));
  IoWrite8(0x80, static_cast<UINT8>(Code));
}

UINT64 EFIAPI ServiceReadMsr64(UINT32 Index) {
  return AsmReadMsr64(Index);
}
void EFIAPI ServiceWriteMsr64(UINT32 Index, UINT64 Value) {
  AsmWriteMsr64(Index, Value);
}

/// The DIMMs' reset line is the DDR reset control bit of the memory controller's miscellaneous control
/// register in MCHBAR (bit 1: 1 releases, 0 asserts).
VOID EFIAPI ServiceDramResetControl(UINT32 /*PciExpressBase*/, UINT32 Level) {
  constexpr UINT32 ResetControl = 0x5030;
  const UINTN      Base         = MchBar();
  if (Base != 0) {
    const UINT32 Value = MmioRead32(Base + ResetControl);
    MmioWrite32(Base + ResetControl, Level != 0 ? (Value | 2u) : (Value & ~2u));
  }
}

// The board's LPDDR3 wiring: each DRAM byte on the controller lane of the same number, and the two command halves
// on the low and the high four lanes. Read only for LPDDR3 memory.
constexpr UINT8 Lpddr3DqsByteMaps[2][8] = {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}};
constexpr UINT8 Lpddr3DqByteMaps[2][12] = {{0x0F, 0xF0, 0x00, 0xF0, 0x0F, 0xF0, 0x0F, 0, 0, 0, 0, 0},
                                           {0x0F, 0xF0, 0x00, 0xF0, 0x0F, 0xF0, 0x0F, 0, 0, 0, 0, 0}};

// The board's compensation: its three reference resistors in ohms (for the data termination, for the data and clock
// drivers, for the command and control drivers), then the five targets in ohms: the processor's data termination and
// the drivers of data, command, control and clock.
constexpr MrcCompensationBoardValues CompensationValues = {{100, 100, 100}, {50, 40, 20, 20, 33}};

} // namespace

void FillMemoryServices(MemoryServicesConfig &Block) {
  Block.CompensationValues  = &CompensationValues;
  Block.Lpddr3DqsByteMaps   = &Lpddr3DqsByteMaps;
  Block.Lpddr3DqByteMaps    = &Lpddr3DqByteMaps;
  auto &Slots               = Block.Services; // the slots without a service (14..17, 38, 39, 42) stay 0
  Slots.IoRead8             = ServiceIoRead8;
  Slots.IoRead16            = ServiceIoRead16;
  Slots.IoRead32            = ServiceIoRead32;
  Slots.IoWrite8            = ServiceIoWrite8;
  Slots.IoWrite16           = ServiceIoWrite16;
  Slots.IoWrite32           = ServiceIoWrite32;
  Slots.MmioRead8           = ServiceMmioRead8;
  Slots.MmioRead16          = ServiceMmioRead16;
  Slots.MmioRead32          = ServiceMmioRead32;
  Slots.MmioRead64          = ServiceMmioRead64;
  Slots.MmioWrite8          = ServiceMmioWrite8;
  Slots.MmioWrite16         = ServiceMmioWrite16;
  Slots.MmioWrite32         = ServiceMmioWrite32;
  Slots.MmioWrite64         = ServiceMmioWrite64;
  Slots.GetPciCf8Address    = ServiceGetPciCf8Address;
  Slots.GetPciExpressOffset = ServiceGetPciExpressOffset;
  Slots.GetDateTime         = ServiceGetDateTime;
  Slots.GetTimeStamp        = ServiceGetTimeStamp;
  Slots.CopyMem             = ServiceCopyMem;
  Slots.SetMem              = ServiceSetMem;
  Slots.SetMem16            = ServiceSetMem16;
  Slots.SetMem32            = ServiceSetMem32;
  Slots.LShiftU64           = ServiceLShiftU64;
  Slots.RShiftU64           = ServiceRShiftU64;
  Slots.MultU64x32          = ServiceMultU64x32;
  Slots.DivU64x64           = ServiceDivU64x64;
  Slots.ReadSpdData         = ServiceReadSpdData;
  Slots.GetRandom32         = ServiceGetRandom32;
  Slots.MailboxRead         = ServiceMailboxRead;
  Slots.MailboxWrite        = ServiceMailboxWrite;
  Slots.GetDdrVoltage       = ServiceGetDdrVoltage;
  Slots.SetDdrVoltage       = ServiceSetDdrVoltage;
  Slots.TaskHook            = ServiceTaskHook;
  Slots.PostCode            = ServicePostCode;
  Slots.ReadMsr64           = ServiceReadMsr64;
  Slots.WriteMsr64          = ServiceWriteMsr64;
  Slots.DramResetControl    = ServiceDramResetControl;
}

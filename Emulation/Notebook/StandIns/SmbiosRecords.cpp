// Stands in for the platform's SMBIOS producer: QEMU describes a desktop of its own, so the records that setup's
// system information shows are replaced by those of a known notebook (system, board, enclosure, one processor with
// its three cache levels, a memory array of three slots, two batteries). QEMU's BIOS record and memory ranges stay.
// Once the records are in place, at the end of DXE, the system information is declared ready.
#include <Cpp/Edk2Dxe.h>
#include <Cpp/Support.h>

extern "C" {
#include <Guid/EventGroup.h>
#include <IndustryStandard/SmBios.h>
#include <Protocol/PlatformInfo.h>
#include <Protocol/Smbios.h>
}

namespace {

/// One record being built: the formatted area, then its strings.
class RecordBuilder {
public:
  RecordBuilder(UINT8 Type, UINT8 Length) : mLength(Length) {
    mBytes[0] = Type;
    mBytes[1] = Length;
    mEnd      = Length;
  }
  RecordBuilder &U8(UINTN Offset, UINT8 Value) { return Put(Offset, &Value, 1); }
  RecordBuilder &U16(UINTN Offset, UINT16 Value) { return Put(Offset, &Value, 2); }
  RecordBuilder &U32(UINTN Offset, UINT32 Value) { return Put(Offset, &Value, 4); }
  RecordBuilder &Str(UINTN Offset, const CHAR8 *Text) {
    UINTN Size = AsciiStrSize(Text);
    if (mEnd + Size + 1 < sizeof(mBytes)) {
      CopyMem(&mBytes[mEnd], Text, Size);
      mEnd += Size;
      mBytes[Offset] = ++mStrings;
    }
    return *this;
  }
  /// Adds the record; its handle, or 0xFFFF when the service refused it.
  UINT16 AddTo(EFI_SMBIOS_PROTOCOL *Smbios) {
    if (mStrings == 0) {
      mBytes[mEnd++] = 0; // an empty string area still ends in two NULs
    }
    mBytes[mEnd]             = 0;
    EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
    if (EFI_ERROR(Smbios->Add(Smbios, nullptr, &Handle, reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(mBytes)))) {
      return 0xFFFF;
    }
    return Handle;
  }

private:
  RecordBuilder &Put(UINTN Offset, const VOID *Value, UINTN Size) {
    if (Offset + Size <= mLength) {
      CopyMem(&mBytes[Offset], Value, Size);
    }
    return *this;
  }
  UINT8 mBytes[512] = {};
  UINTN mLength     = 0;
  UINTN mEnd        = 0;
  UINT8 mStrings    = 0;
};

/// Takes out every record of the types this notebook describes itself.
void RemoveQemuRecords(EFI_SMBIOS_PROTOCOL *Smbios) {
  const UINT8 Replaced[] = {EFI_SMBIOS_TYPE_SYSTEM_INFORMATION, EFI_SMBIOS_TYPE_BASEBOARD_INFORMATION,
                            EFI_SMBIOS_TYPE_SYSTEM_ENCLOSURE,   EFI_SMBIOS_TYPE_PROCESSOR_INFORMATION,
                            EFI_SMBIOS_TYPE_CACHE_INFORMATION,  EFI_SMBIOS_TYPE_PHYSICAL_MEMORY_ARRAY,
                            EFI_SMBIOS_TYPE_MEMORY_DEVICE,      EFI_SMBIOS_TYPE_PORTABLE_BATTERY};
  for (UINT8 Type : Replaced) {
    for (;;) {
      EFI_SMBIOS_HANDLE        Handle = SMBIOS_HANDLE_PI_RESERVED;
      EFI_SMBIOS_TYPE          Wanted = Type;
      EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
      if (EFI_ERROR(Smbios->GetNext(Smbios, &Handle, &Wanted, &Record, nullptr)) ||
          EFI_ERROR(Smbios->Remove(Smbios, Handle))) {
        break;
      }
    }
  }
}

UINT16 AddCache(EFI_SMBIOS_PROTOCOL *Smbios, const CHAR8 *Name, UINT8 Level, UINT16 SizeWord, UINT8 Type) {
  return RecordBuilder(EFI_SMBIOS_TYPE_CACHE_INFORMATION, 0x13)
      .Str(0x04, Name)
      .U16(0x05, static_cast<UINT16>(0x0180 | (Level - 1))) // enabled, internal
      .U16(0x07, SizeWord)
      .U16(0x09, SizeWord)
      .U8(0x11, Type)
      .AddTo(Smbios);
}

void AddNotebookRecords(EFI_SMBIOS_PROTOCOL *Smbios) {
  RecordBuilder(EFI_SMBIOS_TYPE_SYSTEM_INFORMATION, 0x1B)
      .Str(0x04, "Qz Computers")
      .Str(0x05, "Qz Notebook 14")
      .Str(0x06, "1.0")
      .Str(0x07, "5CG7211QZK")
      .U32(0x08, 0x3E5AF21D)
      .U32(0x0C, 0x4C2B8E77)
      .U32(0x10, 0x1C9D36A4)
      .U32(0x14, 0x55E9D07B)
      .U8(0x18, 6) // power switch
      .Str(0x19, "Z3C51EA#ABA")
      .Str(0x1A, "Qz Notebook")
      .AddTo(Smbios);
  RecordBuilder(EFI_SMBIOS_TYPE_BASEBOARD_INFORMATION, 0x0F)
      .Str(0x04, "Qz Computers")
      .Str(0x05, "8079")
      .Str(0x06, "KBC Version 55.22")
      .Str(0x07, "PXPCK028J9P8AV")
      .AddTo(Smbios);
  RecordBuilder(EFI_SMBIOS_TYPE_SYSTEM_ENCLOSURE, 0x15)
      .Str(0x04, "Qz Computers")
      .U8(0x05, 0x0A) // notebook
      .Str(0x07, "5CG7211QZK")
      .Str(0x08, "QZ-ASSET-0042")
      .AddTo(Smbios);

  UINT16 L1Data        = AddCache(Smbios, "L1 Data Cache", 1, 32, 4);
  UINT16 L1Instruction = AddCache(Smbios, "L1 Instruction Cache", 1, 32, 3);
  UINT16 L2            = AddCache(Smbios, "L2 Cache", 2, 256, 5);
  UINT16 L3            = AddCache(Smbios, "L3 Cache", 3, 0x8020, 5); // 32 units of 64 KB
  (void)L1Instruction;
  RecordBuilder(EFI_SMBIOS_TYPE_PROCESSOR_INFORMATION, 0x30)
      .Str(0x04, "U3E1")
      .U8(0x05, 3) // central processor
      .U8(0x06, 0xCD)
      .Str(0x07, "Intel(R) Corporation")
      .U32(0x08, 0x000806E9) // processor id: stepping 9
      .U32(0x0C, 0xBFEBFBFF)
      .Str(0x10, "Intel(R) Core(TM) i5-7300U CPU @ 2.60GHz")
      .U16(0x14, 3500)
      .U16(0x16, 2600)
      .U8(0x18, 0x41)
      .U16(0x1A, L1Data)
      .U16(0x1C, L2)
      .U16(0x1E, L3)
      .U8(0x23, 2)
      .U8(0x24, 2)
      .U8(0x25, 4)
      .AddTo(Smbios);

  UINT16 Array = RecordBuilder(EFI_SMBIOS_TYPE_PHYSICAL_MEMORY_ARRAY, 0x17)
                     .U8(0x04, 3) // system board
                     .U8(0x05, 3) // system memory
                     .U8(0x06, 3) // no error correction
                     .U32(0x07, 32 * 1024 * 1024)
                     .U16(0x0B, 0xFFFE)
                     .U16(0x0D, 3)
                     .AddTo(Smbios);
  struct Slot {
    const CHAR8 *Locator;
    UINT16       SizeMb;
    const CHAR8 *Maker;
  } const Slots[] = {
      {"Bottom-Slot 1(left)", 8192, "Acme"}, {"Bottom-Slot 2(right)", 0, "Acme"}, {"Top-Slot", 4096, "0000"}};
  for (const Slot &Each : Slots) {
    RecordBuilder(EFI_SMBIOS_TYPE_MEMORY_DEVICE, 0x28)
        .U16(0x04, Array)
        .U16(0x06, 0xFFFE)
        .U16(0x08, 64)
        .U16(0x0A, 64)
        .U16(0x0C, Each.SizeMb)
        .U8(0x0E, 0x0D) // SODIMM
        .Str(0x10, Each.Locator)
        .Str(0x11, "BANK 0")
        .U8(0x12, 0x1A) // DDR4
        .U16(0x15, Each.SizeMb != 0 ? 2400 : 0)
        .Str(0x17, Each.Maker)
        .U16(0x20, Each.SizeMb != 0 ? 2133 : 0)
        .AddTo(Smbios);
  }

  // Batteries: SBDS serial numbers and manufacture dates (year - 1980, month, day packed in 16 bits).
  const UINT16 Serials[] = {1234, 5678};
  const UINT16 Dates[]   = {static_cast<UINT16>(((2017 - 1980) << 9) | (2 << 5) | 14),
                            static_cast<UINT16>(((2017 - 1980) << 9) | (3 << 5) | 1)};
  for (UINTN Index = 0; Index < 2; Index++) {
    RecordBuilder(EFI_SMBIOS_TYPE_PORTABLE_BATTERY, 0x1A)
        .Str(0x04, Index == 0 ? "Primary" : "Secondary")
        .Str(0x05, "Qz Power")
        .Str(0x08, "Primary Battery")
        .U16(0x10, Serials[Index])
        .U16(0x12, Dates[Index])
        .Str(0x14, "LION")
        .AddTo(Smbios);
  }
}

EFI_HANDLE mReadyHandle = nullptr;

VOID EFIAPI OnEndOfDxe(IN EFI_EVENT Event, IN VOID *Context) {
  gBS->CloseEvent(Event);
  EFI_SMBIOS_PROTOCOL *Smbios = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiSmbiosProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Smbios)))) {
    RemoveQemuRecords(Smbios);
    AddNotebookRecords(Smbios);
  }
  gBS->InstallProtocolInterface(&mReadyHandle, &gSystemInfoReadyProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
}

} // namespace

/// Called by the module's entry.
EFI_STATUS ArmSmbiosRecords() {
  EFI_EVENT Event = nullptr;
  return gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnEndOfDxe, nullptr, &gEfiEndOfDxeEventGroupGuid, &Event);
}

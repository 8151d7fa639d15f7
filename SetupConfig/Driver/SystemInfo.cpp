// The system-information lines of the Main page: once the platform says its system information is complete, one
// pass over the SMBIOS records and a few variables formats every line and hands it to the platform's string
// setter under its logical index. Texts too long for one line are spread over the following lines here, and the
// line counts go into SetupMemFlags for the forms' conditions.
#include "SetupDriver.h"

#include <Cpp/Boot.h>
#include <Cpp/Pool.h>

#include "SmbiosRecords.h"

extern "C" {
#include <Guid/FactoryDataVariable.h>
#include <Guid/SetupVariable.h>
#include <Guid/SetupVariables.h>
#include <Library/HiiLib.h>
#include <Library/PrintLib.h>
#include <Protocol/SetupStringUpdate.h>
}

using Qz::PoolString;
using Smbios::Record;

namespace {

/// Logical line indexes of the platform's string setter.
enum LineIndex : UINT32 {
  BiosVersionAndDate = 1,
  ProductName        = 3,
  SerialNumber       = 4,
  SkuNumber          = 6,
  SystemUuid         = 8,
  BoardSerialNumber  = 9,
  ChassisAssetTag    = 10,
  ChassisAssetTag2   = 11,
  AssetTracking      = 12,
  AssetTracking2     = 13,
  MemorySize         = 14,
  FeatureByteFirst   = 15,
  BuildIdLine        = 20,
  ProductFamily      = 21,
  BoardProduct       = 22,
  FirstBattery       = 28,
  BornOnDateLine     = 37,
  BiosInstallDate    = 38,
  BiosVersion        = 39,
  BiosReleaseDate    = 40,
  CacheSizes         = 41, // 42 for the second processor
  MemorySpeed        = 51,
  SlotLocator        = 52, // 60 for the second array
  SlotContents       = 68, // 76 for the second array
};
constexpr UINT32 FeatureByteLines[] = {15, 16, 17, 18, 19};

/// Record offsets of the fields read here, by record type.
namespace Bios {
constexpr UINTN Version = 0x05, ReleaseDate = 0x08;
}
namespace SystemRecord {
constexpr UINTN Product = 0x05, Serial = 0x07, Uuid = 0x08, Sku = 0x19, Family = 0x1A;
}
namespace Board {
constexpr UINTN Product = 0x05, Serial = 0x07;
}
namespace Chassis {
constexpr UINTN AssetTag = 0x08;
}
namespace Processor {
constexpr UINTN Id = 0x08, Version = 0x10, CurrentSpeed = 0x16, L1Cache = 0x1A, L2Cache = 0x1C, L3Cache = 0x1E;
}
namespace Cache {
constexpr UINTN Configuration = 0x05, InstalledSize = 0x09, SystemCacheType = 0x11;
}
namespace MemoryArray {
constexpr UINTN DeviceCount = 0x0D;
}
namespace MemoryDevice {
constexpr UINTN ArrayHandle = 0x04, Size = 0x0C, Locator = 0x10, Speed = 0x15, Manufacturer = 0x17, ExtendedSize = 0x1C,
                ConfiguredSpeed = 0x20;
}
namespace ArrayMappedAddress {
constexpr UINTN Start = 0x04, End = 0x08, ExtendedStart = 0x0F, ExtendedEnd = 0x17;
}
namespace Battery {
constexpr UINTN SbdsSerial = 0x10, SbdsDate = 0x12;
}

constexpr UINT8     CacheTypeData        = 4;
constexpr UINT8     CacheTypeInstruction = 3;
constexpr Qz::Field CacheLevel{1, 0};
constexpr Qz::Field SbdsYear{15, 9}, SbdsMonth{8, 5}, SbdsDay{4, 0};

constexpr UINT32 MsrBiosSignature = 0x8B;

constexpr UINTN LongLineLength     = 50;
constexpr UINTN BiosLineLength     = 99;
constexpr UINTN FeatureByteChars   = 250;
constexpr UINTN BuildIdChars       = 56;
constexpr UINTN AssetTrackingChars = 80;
constexpr UINTN SlotsPerArray      = 8;
constexpr UINTN MemoryArrays       = 2;

constexpr UINT32 VolatileAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

using SetStringFunction = SETUP_STRING_UPDATE_SET;

/// A new CHAR16 copy of an SMBIOS string; empty for a missing or empty string, "" for string number 0.
PoolString SmbiosText(const Record &Source, UINTN Offset) {
  const CHAR8 *Text = Source.StringAt(Offset);
  if (Text == nullptr) {
    return {};
  }
  UINT8 Number = 0;
  Source.Field(Offset, Number);
  if (Number != 0 && Text[0] == '\0') {
    return {};
  }
  UINTN Length = AsciiStrLen(Text);
  auto *Wide   = static_cast<CHAR16 *>(AllocatePool((Length + 1) * sizeof(CHAR16)));
  if (Wide != nullptr) {
    AsciiStrToUnicodeStrS(Text, Wide, Length + 1);
  }
  return PoolString(Wide);
}

/// A NUL-terminated copy of a CHAR16 text stored in Bytes, at most MaxChars characters.
PoolString TerminatedCopy(const VOID *Bytes, UINTN Size, UINTN MaxChars) {
  UINTN Chars = Size / sizeof(CHAR16);
  Chars       = Chars < MaxChars ? Chars : MaxChars;
  auto *Text  = static_cast<CHAR16 *>(AllocateZeroPool((MaxChars + 1) * sizeof(CHAR16)));
  if (Text != nullptr) {
    CopyMem(Text, Bytes, Chars * sizeof(CHAR16));
    Text[StrnLenS(Text, Chars + 1)] = u'\0';
  }
  return PoolString(Text);
}

/// Writes Text into the string of a logical line in every language; a line without a string is left alone.
void SetLineString(UINT32 Index, const CHAR16 *Text) {
  EFI_HII_HANDLE Handle = nullptr;
  EFI_STRING_ID  Id     = 0;
  if (!EFI_ERROR(GetSetupStringToken(Index, &Handle, &Id))) {
    HiiSetString(Handle, Id, const_cast<CHAR16 *>(Text), nullptr);
  }
}

/// Reads SetupMemFlags, lets Update change it, and writes it back with its own attributes.
template <class Update>
void UpdateSetupMemFlags(Update &&Change) {
  UINT32 Attributes = 0;
  auto   Flags      = Qz::ReadVariable<SETUP_MEM_FLAGS>(u"SetupMemFlags"_s, gSetupVariableGuid, &Attributes);
  if (!Flags) {
    return;
  }
  Change(*Flags);
  gRT->SetVariable(u"SetupMemFlags"_s, &gSetupVariableGuid, Attributes, sizeof(SETUP_MEM_FLAGS), Flags.Get());
}

/// A text longer than one line goes on two: the first half under IndexA, the rest under IndexB.
void SetLongStringTwoLines(CHAR16 *Text, UINT32 IndexA, UINT32 IndexB) {
  UpdateSetupMemFlags([&](SETUP_MEM_FLAGS &Flags) {
    Flags.SecondLineUsed = 0;
    UINTN Length         = StrLen(Text);
    if (Length <= LongLineLength) {
      return;
    }
    Flags.SecondLineUsed = 1;
    UINTN Half           = (Length + 1) / 2;
    SetLineString(IndexB, Text + Half);
    Text[Half] = u'\0';
    SetLineString(IndexA, Text);
  });
}

/// A text of up to five lines of at most 50 characters, spread evenly: the first lines take one more character
/// when the length does not divide. Text is cut in place.
void SetLongStringLines(CHAR16 *Text, const UINT32 (&Indexes)[5]) {
  UpdateSetupMemFlags([&](SETUP_MEM_FLAGS &Flags) {
    UINTN Length = StrnLenS(Text, FeatureByteChars + 1);
    if (Length > FeatureByteChars) {
      Length       = FeatureByteChars; // never more lines than the page has
      Text[Length] = u'\0';
    }
    if (Length <= LongLineLength) {
      Flags.FeatureByteLines = 1;
      return;
    }
    UINTN Lines            = (Length + LongLineLength - 1) / LongLineLength;
    Flags.FeatureByteLines = static_cast<UINT8>(Lines);
    UINTN Short = Length / Lines, Longer = Length % Lines;
    for (UINTN Line = Lines; Line-- > 0;) {
      UINTN Start = Line * Short + (Line < Longer ? Line : Longer);
      SetLineString(Indexes[Line], Text + Start);
      Text[Start] = u'\0';
    }
  });
}

// --- Processors and caches ---------------------------------------------------------------------------------------

struct ProcessorLines {
  UINT32 Type, Stepping, Speed, Cache, Microcode;
};
constexpr ProcessorLines ProcessorLineTable[] = {{43, 47, 45, 41, 49}, {44, 48, 46, 42, 50}};

/// The first two records of one kind of cache.
struct CacheList {
  Record Entries[2];
  UINTN  Count = 0;
  void   Add(const Record &Entry) {
      if (Count < 2) {
        Entries[Count++] = Entry;
    }
  }
};

struct CacheLists {
  CacheList L1Data, L1Other, L2, L3;
};

/// An SMBIOS cache size word in KB: bit 15 counts in 64 KB units.
UINT32 CacheSizeKb(UINT16 Word) {
  return (Word & 0x8000) != 0 ? static_cast<UINT32>(Word & 0x7FFF) * 64 : Word;
}

/// "64 KB", "2 MB", "0": the largest unit that divides the size.
void FormatCacheSize(CHAR16 (&Buffer)[12], UINT32 SizeKb) {
  const CHAR16 *const Units[] = {u" KB"_s, u" MB"_s, u" GB"_s};
  UINTN               Unit    = 0;
  while (SizeKb != 0 && SizeKb % 1024 == 0 && Unit + 1 < ARRAY_SIZE(Units)) {
    SizeKb /= 1024;
    Unit++;
  }
  UnicodeSPrint(Buffer, sizeof(Buffer), u"%d%s"_s, SizeKb, SizeKb == 0 ? u""_s : Units[Unit]);
}

UINT32 InstalledSizeKb(const Record *Entry) {
  UINT16 Word = 0;
  if (Entry != nullptr) {
    Entry->Field(Cache::InstalledSize, Word);
  }
  return CacheSizeKb(Word);
}

UINT8 CacheTypeOf(const Record &Entry) {
  UINT8 Type = 0;
  Entry.Field(Cache::SystemCacheType, Type);
  return Type;
}

/// The last entry of List that Matches.
template <class Match>
const Record *LastMatch(const CacheList &List, Match &&Matches) {
  const Record *Found = nullptr;
  for (UINTN Index = 0; Index < List.Count; Index++) {
    if (Matches(List.Entries[Index])) {
      Found = &List.Entries[Index];
    }
  }
  return Found;
}

void SetCacheInfoStrings(SetStringFunction SetString, const Record (&Processors)[2], UINTN ProcessorCount,
                         const CacheLists &Caches) {
  for (UINTN Socket = 0; Socket < ProcessorCount; Socket++) {
    const Record &Cpu      = Processors[Socket];
    UINT16        L1Handle = 0xFFFF, L2Handle = 0xFFFF, L3Handle = 0xFFFF;
    Cpu.Field(Processor::L1Cache, L1Handle);
    Cpu.Field(Processor::L2Cache, L2Handle);
    Cpu.Field(Processor::L3Cache, L3Handle);

    const Record *L1Data  = LastMatch(Caches.L1Data, [&](const Record &Entry) {
      return Entry.Handle() == L1Handle || CacheTypeOf(Entry) == CacheTypeData;
    });
    const Record *L1Other = LastMatch(Caches.L1Other, [&](const Record &Entry) {
      return Entry.Handle() == L1Handle || CacheTypeOf(Entry) == CacheTypeInstruction;
    });
    const Record *L2      = LastMatch(Caches.L2, [&](const Record &Entry) { return Entry.Handle() == L2Handle; });
    const Record *L3      = LastMatch(Caches.L3, [&](const Record &Entry) { return Entry.Handle() == L3Handle; });

    CHAR16 L1Text[12], L2Text[12], L3Text[12], Line[48];
    FormatCacheSize(L1Text, InstalledSizeKb(L1Data) + InstalledSizeKb(L1Other));
    FormatCacheSize(L2Text, InstalledSizeKb(L2));
    FormatCacheSize(L3Text, InstalledSizeKb(L3));
    UnicodeSPrint(Line, sizeof(Line), u"%s / %s / %s"_s, L1Text, L2Text, L3Text);
    SetString(ProcessorLineTable[Socket].Cache, Line);
  }
}

void AddCache(CacheLists &Caches, const Record &Entry) {
  UINT16 Configuration = 0;
  if (!Entry.Field(Cache::Configuration, Configuration)) {
    return;
  }
  switch (CacheLevel.Get(Configuration)) {
    case 2:
      Caches.L3.Add(Entry);
      break;
    case 1:
      Caches.L2.Add(Entry);
      break;
    case 0:
      (CacheTypeOf(Entry) == CacheTypeData ? Caches.L1Data : Caches.L1Other).Add(Entry);
      break;
    default:
      break;
  }
}

void SetProcessorStrings(SetStringFunction SetString, const Record &Cpu, UINTN Socket) {
  const ProcessorLines &Lines = ProcessorLineTable[Socket];
  if (PoolString Version = SmbiosText(Cpu, Processor::Version)) {
    SetString(Lines.Type, Version.Get());
  }
  CHAR16 Text[24];
  UINT8  Id = 0;
  if (Cpu.Field(Processor::Id, Id)) {
    UnicodeSPrint(Text, sizeof(Text), u"%2x"_s, static_cast<UINT32>(Id & 0x0F));
    SetString(Lines.Stepping, Text);
  }
  UINT16 Speed = 0;
  if (Cpu.Field(Processor::CurrentSpeed, Speed)) {
    UnicodeSPrint(Text, sizeof(Text), u"%4d MHz"_s, static_cast<UINT32>(Speed));
    SetString(Lines.Speed, Text);
  }
  auto Support = Qz::ReadVariable<PLATFORM_SUPPORT>(u"PlatformSupport"_s, gSetupVariableGuid);
  if (!Support) {
    return;
  }
  if (Support->ManagementEngine != 0) {
    // The revision lands in the register's upper half only after a signature write and CPUID leaf 1.
    AsmWriteMsr64(MsrBiosSignature, 0);
    AsmCpuid(1, nullptr, nullptr, nullptr, nullptr);
    UnicodeSPrint(Text, sizeof(Text), u"%8x"_s, static_cast<UINT32>(RShiftU64(AsmReadMsr64(MsrBiosSignature), 32)));
  } else {
    UnicodeSPrint(Text, sizeof(Text), u"%16lx"_s, AsmReadMsr64(MsrBiosSignature));
  }
  SetString(Lines.Microcode, Text);
}

// --- Memory ------------------------------------------------------------------------------------------------------

/// The size of a memory device in MB; false when the device takes no slot (a size in KB, or no size field).
bool DeviceSizeMb(const Record &Device, UINT32 &SizeMb) {
  UINT16 Word = 0;
  if (!Device.Field(MemoryDevice::Size, Word)) {
    return false;
  }
  if (Word == 0xFFFF) {
    SizeMb = 0; // not known: shown as empty
    return true;
  }
  if (Word == 0x7FFF) {
    UINT32 Extended = 0;
    Device.Field(MemoryDevice::ExtendedSize, Extended);
    SizeMb = Extended & 0x7FFFFFFF;
    return true;
  }
  if ((Word & 0x8000) != 0) {
    return false;
  }
  SizeMb = Word;
  return true;
}

void SetMemorySlotStrings(SetStringFunction SetString, EFI_SMBIOS_PROTOCOL *Service, QZ_CPU_FLAGS &CpuFlags) {
  // The arrays first, so that each device can be placed in its own array whatever the record order.
  UINT16 ArrayHandles[MemoryArrays] = {0xFFFF, 0xFFFF};
  UINTN  ArrayCount                 = 0;
  Smbios::ForEachRecord(Service, [&](const Record &Entry) {
    if (Entry.Type() != EFI_SMBIOS_TYPE_PHYSICAL_MEMORY_ARRAY || ArrayCount == MemoryArrays) {
      return;
    }
    UINT16 Devices = 0;
    Entry.Field(MemoryArray::DeviceCount, Devices);
    (ArrayCount == 0 ? CpuFlags.Processor1MemorySlots : CpuFlags.Processor2MemorySlots) = Devices;
    ArrayHandles[ArrayCount++]                                                          = Entry.Handle();
  });
  WriteSetupFlagVariable(u"QzCpuFlags"_s, sizeof(CpuFlags), &CpuFlags);

  UINTN Slots[MemoryArrays] = {0, 0};
  Smbios::ForEachRecord(Service, [&](const Record &Device) {
    UINT16 ArrayHandle = 0;
    UINT32 SizeMb      = 0;
    if (Device.Type() != EFI_SMBIOS_TYPE_MEMORY_DEVICE || !Device.Field(MemoryDevice::ArrayHandle, ArrayHandle) ||
        !DeviceSizeMb(Device, SizeMb)) {
      return;
    }
    UINTN Array = 0;
    while (Array < ArrayCount && ArrayHandles[Array] != ArrayHandle) {
      Array++;
    }
    if (Array == ArrayCount || Slots[Array] == SlotsPerArray) {
      return; // a device of no known array, or past the lines the page has
    }
    UINTN Position = Slots[Array]++;

    CHAR16 Size[16];
    if (SizeMb >= 1024) {
      UnicodeSPrint(Size, sizeof(Size), u"%d GB"_s, SizeMb / 1024);
    } else if (SizeMb != 0) {
      UnicodeSPrint(Size, sizeof(Size), u"%d MB"_s, SizeMb);
    } else {
      StrCpyS(Size, ARRAY_SIZE(Size), u"Empty"_s);
    }
    PoolString Maker = SmbiosText(Device, MemoryDevice::Manufacturer);
    PoolString Contents;
    if (SizeMb != 0 && Maker && Maker.Length() != 0 && StrCmp(Maker.Get(), u"0000"_s) != 0) {
      Contents = PoolString(CatSPrint(nullptr, u"%s %s"_s, Size, Maker.Get()));
    }
    UINT32 Offset = static_cast<UINT32>(Array * SlotsPerArray + Position);
    if (PoolString Locator = SmbiosText(Device, MemoryDevice::Locator)) {
      SetString(SlotLocator + Offset, Locator.Get());
    }
    SetString(SlotContents + Offset, Contents ? Contents.Get() : Size);
  });
}

// --- Variables ---------------------------------------------------------------------------------------------------

void SetFeatureByteLines(SetStringFunction SetString) {
  Qz::VariableBytes Stored = Qz::ReadVariableBytes(u"FactoryConfig"_s, gFactoryDataVariableGuid);
  if (EFI_ERROR(Stored.Status)) {
    return;
  }
  PoolString Text = TerminatedCopy(Stored.Bytes.Data(), Stored.Bytes.Bytes(), FeatureByteChars);
  if (Text && !EFI_ERROR(SetString(FeatureByteFirst, Text.Get()))) {
    SetLongStringLines(Text.Get(), FeatureByteLines);
  }
}

void SetBuildIdLine(SetStringFunction SetString) {
  Qz::VariableBytes Stored = Qz::ReadVariableBytes(u"BuildId"_s, gFactoryDataVariableGuid);
  if (EFI_ERROR(Stored.Status)) {
    return;
  }
  if (PoolString Text = TerminatedCopy(Stored.Bytes.Data(), Stored.Bytes.Bytes(), BuildIdChars)) {
    SetString(BuildIdLine, Text.Get());
  }
}

/// BornOnDate is YYYYMMDD in ASCII; shown as MM/DD/YYYY.
void SetBornOnDateLine(SetStringFunction SetString) {
  struct BornOn {
    CHAR8 Year[4], Month[2], Day[2];
  };
  static_assert(sizeof(BornOn) == 8);
  CHAR16 Text[16];
  StrCpyS(Text, ARRAY_SIZE(Text), u"00/00/0000"_s);
  if (auto Date = Qz::ReadVariable<BornOn>(u"BornOnDate"_s, gBornOnDateVariableGuid)) {
    CHAR8 Month[3] = {Date->Month[0], Date->Month[1], 0};
    CHAR8 Day[3]   = {Date->Day[0], Date->Day[1], 0};
    CHAR8 Year[5]  = {Date->Year[0], Date->Year[1], Date->Year[2], Date->Year[3], 0};
    UnicodeSPrint(Text, sizeof(Text), u"%a/%a/%a"_s, Month, Day, Year);
  }
  SetString(BornOnDateLine, Text);
}

/// The date of the first boot with this firmware, made from the clock the first time it is missing.
void SetInstallDateLine(SetStringFunction SetString) {
  EFI_TIME Time;
  if (auto Stored = Qz::ReadVariable<EFI_TIME>(u"BiosInstallDate"_s, gSetupVariableGuid)) {
    Time = *Stored;
  } else {
    ZeroMem(&Time, sizeof(Time));
    if (EFI_ERROR(gRT->GetTime(&Time, nullptr)) ||
        EFI_ERROR(gRT->SetVariable(u"BiosInstallDate"_s, &gSetupVariableGuid,
                                   EFI_VARIABLE_NON_VOLATILE | VolatileAttributes, sizeof(Time), &Time))) {
      return;
    }
  }
  CHAR16 Text[11];
  UnicodeSPrint(Text, sizeof(Text), u"%02d/%02d/%04d"_s, static_cast<UINT32>(Time.Month), static_cast<UINT32>(Time.Day),
                static_cast<UINT32>(Time.Year));
  SetString(BiosInstallDate, Text);
}

/// The asset tracking number, the first field of QZ_TAGS; a tag that cannot be read is shown blank.
void SetAssetTrackingLines(SetStringFunction SetString) {
  QZ_TAGS Tags;
  ZeroMem(&Tags, sizeof(Tags));
  if (auto Stored = Qz::ReadVariable<QZ_TAGS>(u"QZ_TAGS"_s, gSetupVariableGuid)) {
    Tags = *Stored;
  }
  PoolString Text = TerminatedCopy(Tags.AssetTrackingNumber, sizeof(Tags.AssetTrackingNumber), AssetTrackingChars);
  if (Text && !EFI_ERROR(SetString(AssetTracking, Text.Get()))) {
    SetLongStringTwoLines(Text.Get(), AssetTracking, AssetTracking2);
  }
}

// --- The walk ----------------------------------------------------------------------------------------------------

/// What the walk collects for the steps after it.
struct Collected {
  Record       Processors[2];
  UINTN        ProcessorCount = 0;
  CacheLists   Caches;
  UINT64       MemoryKb    = 0;
  bool         MemoryFound = false;
  UINT16       Speed       = 0;
  bool         SpeedFound  = false;
  UINTN        Batteries   = 0;
  QZ_CPU_FLAGS CpuFlags{};
};

void SetSmbiosString(SetStringFunction Set, UINT32 Index, const Record &Entry, UINTN Offset) {
  if (PoolString Text = SmbiosText(Entry, Offset)) {
    Set(Index, Text.Get());
  }
}

void OnBios(SetStringFunction Set, const Record &Entry) {
  PoolString Version = SmbiosText(Entry, Bios::Version);
  PoolString Date    = SmbiosText(Entry, Bios::ReleaseDate);
  if (Version) {
    Set(BiosVersion, Version.Get());
  }
  if (Date) {
    Set(BiosReleaseDate, Date.Get());
  }
  if (Version || Date) {
    CHAR16 Line[BiosLineLength + 1];
    UnicodeSPrint(Line, sizeof(Line), Version && Date ? u"%s  %s"_s : u"%s%s"_s, Version.Text(), Date.Text());
    Set(BiosVersionAndDate, Line);
  }
}

void OnSystem(SetStringFunction Set, const Record &Entry) {
  SetSmbiosString(Set, ProductName, Entry, SystemRecord::Product);
  SetSmbiosString(Set, SerialNumber, Entry, SystemRecord::Serial);
  SetSmbiosString(Set, SkuNumber, Entry, SystemRecord::Sku);
  SetSmbiosString(Set, ProductFamily, Entry, SystemRecord::Family);
  EFI_GUID Uuid;
  if (Entry.Field(SystemRecord::Uuid, Uuid)) {
    CHAR16 Text[40];
    UnicodeSPrint(Text, sizeof(Text), u"%g"_s, &Uuid);
    Set(SystemUuid, Text);
  }
}

void OnChassis(SetStringFunction Set, const Record &Entry) {
  if (PoolString Tag = SmbiosText(Entry, Chassis::AssetTag)) {
    if (!EFI_ERROR(Set(ChassisAssetTag, Tag.Get()))) {
      SetLongStringTwoLines(Tag.Get(), ChassisAssetTag, ChassisAssetTag2);
    }
  }
  SetAssetTrackingLines(Set);
}

void OnMappedAddress(Collected &Found, const Record &Entry) {
  UINT32 Start = 0, End = 0;
  if (!Entry.Field(ArrayMappedAddress::Start, Start) || !Entry.Field(ArrayMappedAddress::End, End)) {
    return;
  }
  UINT64 Kb = 0;
  if (Start == 0xFFFFFFFF) {
    UINT64 ExtendedStart = 0, ExtendedEnd = 0;
    if (!Entry.Field(ArrayMappedAddress::ExtendedStart, ExtendedStart) ||
        !Entry.Field(ArrayMappedAddress::ExtendedEnd, ExtendedEnd) || ExtendedEnd < ExtendedStart) {
      return;
    }
    Kb = (ExtendedEnd - ExtendedStart + 1) / 1024;
  } else {
    if (End < Start) {
      return;
    }
    Kb = static_cast<UINT64>(End) - Start + 1;
  }
  Found.MemoryKb += Kb;
  Found.MemoryFound = true;
}

void OnBattery(SetStringFunction Set, Collected &Found, const Record &Entry) {
  if (Found.Batteries == 2) {
    return;
  }
  UINT32 Index  = FirstBattery + static_cast<UINT32>(Found.Batteries++);
  UINT16 Serial = 0, Date = 0;
  if (!Entry.Field(Battery::SbdsSerial, Serial) || !Entry.Field(Battery::SbdsDate, Date)) {
    return;
  }
  CHAR16 Text[24];
  UnicodeSPrint(Text, sizeof(Text), u"%05d %04d/%02d/%02d"_s, static_cast<UINT32>(Serial),
                static_cast<UINT32>(SbdsYear.Get(Date) + 1980), static_cast<UINT32>(SbdsMonth.Get(Date)),
                static_cast<UINT32>(SbdsDay.Get(Date)));
  Set(Index, Text);
}

void Visit(SetStringFunction Set, Collected &Found, const Record &Entry) {
  switch (Entry.Type()) {
    case EFI_SMBIOS_TYPE_BIOS_INFORMATION:
      OnBios(Set, Entry);
      break;
    case EFI_SMBIOS_TYPE_SYSTEM_INFORMATION:
      OnSystem(Set, Entry);
      break;
    case EFI_SMBIOS_TYPE_BASEBOARD_INFORMATION:
      SetSmbiosString(Set, BoardSerialNumber, Entry, Board::Serial);
      SetSmbiosString(Set, BoardProduct, Entry, Board::Product);
      break;
    case EFI_SMBIOS_TYPE_SYSTEM_ENCLOSURE:
      OnChassis(Set, Entry);
      break;
    case EFI_SMBIOS_TYPE_PROCESSOR_INFORMATION:
      if (Found.ProcessorCount < 2) {
        UINTN Socket                                                          = Found.ProcessorCount++;
        Found.Processors[Socket]                                              = Entry;
        (Socket == 0 ? Found.CpuFlags.Processor1 : Found.CpuFlags.Processor2) = 1;
        SetProcessorStrings(Set, Entry, Socket);
      }
      break;
    case EFI_SMBIOS_TYPE_CACHE_INFORMATION:
      AddCache(Found.Caches, Entry);
      break;
    case EFI_SMBIOS_TYPE_MEMORY_ARRAY_MAPPED_ADDRESS:
      OnMappedAddress(Found, Entry);
      break;
    case EFI_SMBIOS_TYPE_MEMORY_DEVICE: {
      UINT16 Speed = 0, Configured = 0;
      if (Entry.Field(MemoryDevice::Speed, Speed) && Speed != 0 &&
          Entry.Field(MemoryDevice::ConfiguredSpeed, Configured)) {
        Found.Speed      = Configured;
        Found.SpeedFound = true;
      }
      break;
    }
    case EFI_SMBIOS_TYPE_PORTABLE_BATTERY:
      OnBattery(Set, Found, Entry);
      break;
    default:
      break;
  }
}

template <class T>
T *Locate(const EFI_GUID &Guid) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&Guid), nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<T *>(Interface);
}

} // namespace

VOID EFIAPI SetupInfoSmbiosNotify(IN EFI_EVENT Event, IN VOID *Context) {
  auto *Service = Locate<EFI_SMBIOS_PROTOCOL>(gEfiSmbiosProtocolGuid);
  auto *Update  = Locate<SETUP_STRING_UPDATE_PROTOCOL>(gSetupStringUpdateProtocolGuid);
  if (Service == nullptr || Update == nullptr) {
    gBS->CloseEvent(Event);
    return;
  }
  SetStringFunction Set = Update->SetString;

  Collected Found;
  Smbios::ForEachRecord(Service, [&](const Record &Entry) { Visit(Set, Found, Entry); });

  CHAR16 Text[32];
  if (Found.MemoryFound) {
    UnicodeSPrint(Text, sizeof(Text), u"%ld MB"_s, Found.MemoryKb / 1024);
    Set(MemorySize, Text);
  }
  if (Found.SpeedFound) {
    UnicodeSPrint(Text, sizeof(Text), u"%d MHz"_s, static_cast<UINT32>(Found.Speed));
    Set(MemorySpeed, Text);
  }
  WriteSetupFlagVariable(u"QzCpuFlags"_s, sizeof(Found.CpuFlags), &Found.CpuFlags);

  SetCacheInfoStrings(Set, Found.Processors, Found.ProcessorCount, Found.Caches);
  SetFeatureByteLines(Set);
  SetBuildIdLine(Set);
  SetBornOnDateLine(Set);
  SetMemorySlotStrings(Set, Service, Found.CpuFlags);
  SetInstallDateLine(Set);
  gBS->CloseEvent(Event);
}

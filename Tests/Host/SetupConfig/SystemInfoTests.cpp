// The system-information lines: what each SMBIOS record and variable puts under which line, the lines that long
// texts spread over, and records too short for the fields that are read.
#include "SetupServiceFakes.h"

#include "../../../SetupConfig/Driver/SmbiosRecords.h"

extern "C" {
#include <Guid/FactoryDataVariable.h>
#include <Guid/SetupVariable.h>
#include <Guid/SetupVariables.h>
}

using namespace Qz::Host;
using Fakes::SmbiosRecord;

namespace {

constexpr UINT32 Volatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

std::vector<UINT8> Utf16Bytes(const std::u16string &Text, size_t Size) {
  std::vector<UINT8> Bytes(Size, 0);
  std::memcpy(Bytes.data(), Text.data(), std::min(Size, Text.size() * 2));
  return Bytes;
}

class SystemInfo : public Fakes::Services {
protected:
  void SetUp() override {
    Services::SetUp();
    Variables::Set(u"SetupMemFlags", gSetupVariableGuid, {0, 0, 0, 0}, Volatile);
  }
  std::vector<UINT8> MemFlags() { return *Variables::Get(u"SetupMemFlags", gSetupVariableGuid); }
  bool               Has(UINT32 Index) { return Lines.count(Index) != 0; }
};

// A notebook of one processor with three caches and a memory array of three slots.
SmbiosRecord Processor(UINT16 Handle, UINT16 L1, UINT16 L2, UINT16 L3) {
  return SmbiosRecord(4, 0x30, Handle)
      .U8(0x08, 0xE9)
      .Str(0x10, "Notebook CPU @ 2.60GHz")
      .U16(0x16, 2600)
      .U16(0x1A, L1)
      .U16(0x1C, L2)
      .U16(0x1E, L3);
}
SmbiosRecord CacheRecord(UINT16 Handle, UINT8 Level, UINT16 Size, UINT8 Type) {
  return SmbiosRecord(7, 0x13, Handle).U16(0x05, static_cast<UINT16>(Level - 1)).U16(0x09, Size).U8(0x11, Type);
}
SmbiosRecord MemoryDevice(UINT16 Handle, UINT16 Array, UINT16 SizeWord, const std::string &Locator,
                          const std::string &Maker) {
  SmbiosRecord Device(17, 0x28, Handle);
  Device.U16(0x04, Array).U16(0x0C, SizeWord).Str(0x10, Locator);
  if (!Maker.empty()) {
    Device.Str(0x17, Maker);
  }
  return Device;
}

TEST_F(SystemInfo, CachesAndSlotsOfTheNotebook) {
  Smbios = {
      Processor(0x40, 0x70, 0x72, 0x73).Bytes(),
      CacheRecord(0x70, 1, 32, 4).Bytes(), // data
      CacheRecord(0x71, 1, 32, 3).Bytes(), // instruction
      CacheRecord(0x72, 2, 256, 5).Bytes(),
      CacheRecord(0x73, 3, 0x8020, 5).Bytes(), // 32 units of 64 KB
      SmbiosRecord(16, 0x17, 0x50).U16(0x0D, 3).Bytes(),
      MemoryDevice(0x51, 0x50, 8192, "ChannelA-DIMM0", "Acme").Bytes(),
      MemoryDevice(0x52, 0x50, 0, "ChannelA-DIMM1", "Acme").Bytes(),
      MemoryDevice(0x53, 0x50, 4096, "ChannelB-DIMM0", "0000").Bytes(),
  };
  RunSystemInfo();

  EXPECT_EQ(Lines[41], "64 KB / 256 KB / 2 MB");
  EXPECT_FALSE(Has(42)) << "no second processor";
  EXPECT_EQ(Lines[68], "8 GB Acme");
  EXPECT_EQ(Lines[69], "Empty");
  EXPECT_EQ(Lines[70], "4 GB");
  EXPECT_EQ(Lines[52], "ChannelA-DIMM0");
  EXPECT_EQ(Lines[54], "ChannelB-DIMM0");
  for (UINT32 Index : {55u, 71u, 60u, 76u}) {
    EXPECT_FALSE(Has(Index)) << Index;
  }
  EXPECT_EQ(*Variables::Get(u"QzCpuFlags", gSetupVariableGuid), (std::vector<UINT8>{1, 0, 3, 0, 0, 0}));
  EXPECT_EQ(Variables::AttributesOf(u"QzCpuFlags", gSetupVariableGuid), Volatile);

  EXPECT_EQ(Lines[43], "Notebook CPU @ 2.60GHz");
  EXPECT_EQ(Lines[47], " 9");
  EXPECT_EQ(Lines[45], "2600 MHz");
  EXPECT_FALSE(Has(49)) << "no microcode line without PlatformSupport";
}

TEST_F(SystemInfo, CacheSizesAreAddedInKilobytes) {
  struct Case {
    UINT16      L1Data, L1Other, L2, L3;
    const char *Line;
  } Cases[] = {
      {0x8001, 0x8001, 0, 0, "128 KB / 0 / 0"}, // the raw words would add to 2 KB
      {0, 0, 1024, 0x8000 | 512, "0 / 1 MB / 32 MB"},
      {0x7FFF, 1, 0, 0, "32 MB / 0 / 0"},
  };
  for (const Case &Each : Cases) {
    Lines.clear();
    Smbios = {Processor(0x40, 0xFFFF, 0x72, 0x73).Bytes(), CacheRecord(0x70, 1, Each.L1Data, 4).Bytes(),
              CacheRecord(0x71, 1, Each.L1Other, 3).Bytes(), CacheRecord(0x72, 2, Each.L2, 5).Bytes(),
              CacheRecord(0x73, 3, Each.L3, 5).Bytes()};
    RunSystemInfo();
    EXPECT_EQ(Lines[41], Each.Line);
  }
}

TEST_F(SystemInfo, MemorySizeSumsEveryRangeAndSlotsCountPerArray) {
  Smbios = {
      SmbiosRecord(19, 0x1F, 0x60).U32(0x04, 0).U32(0x08, 2 * 1024 * 1024 - 1).Bytes(), // 2 GB below 4 GB
      SmbiosRecord(19, 0x1F, 0x61)
          .U32(0x04, 0xFFFFFFFF)
          .U32(0x08, 0xFFFFFFFF)
          .U64(0x0F, 4ULL << 30)
          .U64(0x17, (8ULL << 30) - 1)
          .Bytes(), // 4 GB above
      SmbiosRecord(16, 0x17, 0x50).U16(0x0D, 9).Bytes(),
      SmbiosRecord(16, 0x17, 0x58).U16(0x0D, 2).Bytes(),
  };
  // The second array's devices come between the first's; the first array has one more than its page shows.
  std::vector<std::vector<UINT8>> Devices;
  Devices.push_back(MemoryDevice(0x70, 0x58, 512, "B0", "Acme").Bytes()); // below 1 GB
  for (UINT16 Slot = 0; Slot < 9; Slot++) {
    UINT16 Size = Slot == 1 ? 0xFFFF : Slot == 2 ? 0x7FFF : 2048;
    auto   Device =
        MemoryDevice(static_cast<UINT16>(0x80 + Slot), 0x50, Size, "A" + std::to_string(Slot), "").U32(0x1C, 16384);
    Devices.push_back(Device.Bytes());
  }
  Devices.push_back(MemoryDevice(0x71, 0x58, 0x8000 | 512, "KB", "Acme").Bytes()); // a size in KB takes no slot
  Devices.push_back(MemoryDevice(0x72, 0x58, 1024, "B1", "").Bytes());
  Smbios.insert(Smbios.end(), Devices.begin(), Devices.end());
  RunSystemInfo();

  EXPECT_EQ(Lines[14], "6144 MB");
  EXPECT_EQ(Lines[52], "A0");
  EXPECT_EQ(Lines[68], "2 GB");
  EXPECT_EQ(Lines[69], "Empty");
  EXPECT_EQ(Lines[70], "16 GB");
  EXPECT_EQ(Lines[59], "A7");
  EXPECT_EQ(LineCalls[52], 1u) << "the ninth device of the first array overwrites nothing";
  EXPECT_EQ(Lines[60], "B0");
  EXPECT_EQ(Lines[76], "512 MB Acme");
  EXPECT_EQ(Lines[61], "B1");
  EXPECT_EQ(Lines[77], "1 GB");
  EXPECT_FALSE(Has(62));
  EXPECT_EQ(*Variables::Get(u"QzCpuFlags", gSetupVariableGuid), (std::vector<UINT8>{0, 0, 9, 0, 2, 0}));
}

TEST_F(SystemInfo, LongTextsSpreadOverTheirLines) {
  std::string Tag(51, 'T');
  Tag[25] = '|';
  Smbios  = {SmbiosRecord(3, 0x15, 0x30).Str(0x08, Tag).Bytes()};
  std::u16string Asset(81, u'A'); // fills its field: no terminator inside it
  Variables::Set(u"QZ_TAGS", gSetupVariableGuid, Utf16Bytes(Asset, sizeof(QZ_TAGS)));
  std::u16string Feature;
  for (int Index = 0; Index < 120; Index++) {
    Feature += static_cast<char16_t>(u'a' + Index / 40);
  }
  Variables::Set(u"FactoryConfig", gFactoryDataVariableGuid, Utf16Bytes(Feature, 500));
  Variables::Set(u"BuildId", gFactoryDataVariableGuid, Utf16Bytes(std::u16string(56, u'B'), 112));
  RunSystemInfo();

  EXPECT_EQ(Lines[10], Tag) << "the setter gets the whole tag";
  EXPECT_EQ(LineString(10), Tag.substr(0, 26));
  EXPECT_EQ(LineString(11), Tag.substr(26));
  EXPECT_EQ(LineString(11, "de-DE"), Tag.substr(26)) << "every language";
  EXPECT_EQ(Lines[12], std::string(80, 'A')) << "the asset number is cut at its field";
  EXPECT_EQ(LineString(12), std::string(40, 'A'));
  EXPECT_EQ(Lines[15], std::string(40, 'a') + std::string(40, 'b') + std::string(40, 'c'));
  EXPECT_EQ(LineString(15), std::string(40, 'a'));
  EXPECT_EQ(LineString(16), std::string(40, 'b'));
  EXPECT_EQ(LineString(17), std::string(40, 'c'));
  EXPECT_EQ(LineString(18), "");
  EXPECT_EQ(Lines[20], std::string(56, 'B'));
  EXPECT_EQ(MemFlags(), (std::vector<UINT8>{1, 3, 0, 0}));
  EXPECT_EQ(Variables::AttributesOf(u"SetupMemFlags", gSetupVariableGuid), Volatile);
}

TEST_F(SystemInfo, LineSplitsForEachLength) {
  struct Case {
    size_t           Length;
    UINT8            Lines;
    std::vector<int> Widths;
  } Cases[] = {{50, 1, {50}}, {51, 2, {26, 25}}, {101, 3, {34, 34, 33}}, {250, 5, {50, 50, 50, 50, 50}}};
  for (const Case &Each : Cases) {
    std::u16string Feature;
    for (size_t Index = 0; Index < Each.Length; Index++) {
      Feature += static_cast<char16_t>(u'0' + Index % 10);
    }
    Variables::Set(u"FactoryConfig", gFactoryDataVariableGuid, Utf16Bytes(Feature, 500));
    RunSystemInfo();
    EXPECT_EQ(MemFlags()[1], Each.Lines) << Each.Length;
    for (size_t Line = 1; Line < Each.Widths.size(); Line++) {
      EXPECT_EQ(LineString(static_cast<UINT32>(15 + Line)).size(), static_cast<size_t>(Each.Widths[Line]))
          << Each.Length << " line " << Line;
    }
  }
}

TEST_F(SystemInfo, DatesAndBatteries) {
  Variables::Set(u"BornOnDate", gBornOnDateVariableGuid, {'2', '0', '1', '7', '0', '3', '1', '5'});
  auto SbdsDate = static_cast<UINT16>(((2017 - 1980) << 9) | (3 << 5) | 15);
  Smbios        = {SmbiosRecord(22, 0x1A, 0x90).U16(0x10, 1234).U16(0x12, SbdsDate).Bytes(),
                   SmbiosRecord(22, 0x12, 0x91).Bytes(), // too short for the SBDS fields
                   SmbiosRecord(22, 0x1A, 0x92).U16(0x10, 1).U16(0x12, SbdsDate).Bytes()};
  Clock.Year    = 2026;
  Clock.Month   = 12;
  Clock.Day     = 29;
  RunSystemInfo();

  EXPECT_EQ(Lines[37], "03/15/2017");
  EXPECT_EQ(Lines[38], "12/29/2026");
  EXPECT_EQ(Variables::AttributesOf(u"BiosInstallDate", gSetupVariableGuid), Variables::NvBsRt);
  EXPECT_EQ(Lines[28], "01234 2017/03/15");
  EXPECT_FALSE(Has(29)) << "the second battery's record is too short";

  // Another boot with another clock keeps the first date; a short born-on date shows zeros.
  Clock.Year = 2030;
  Variables::Set(u"BornOnDate", gBornOnDateVariableGuid, {'2', '0', '1', '7'});
  Lines.clear();
  RunSystemInfo();
  EXPECT_EQ(Lines[38], "12/29/2026");
  EXPECT_EQ(Lines[37], "00/00/0000");
}

TEST_F(SystemInfo, FieldsBeyondARecordsLengthAreAbsent) {
  Smbios = {
      // A system record of the first version: no SKU number and family.
      SmbiosRecord(1, 0x08, 0x10).Str(0x05, "Notebook").Str(0x07, "SN123").Str(0x19, "SKU").Str(0x1A, "Fam").Bytes(),
      // A processor record that ends before its speed and cache handles.
      SmbiosRecord(4, 0x16, 0x40).U8(0x08, 0x03).Str(0x10, "CPU").Bytes(),
      CacheRecord(0x70, 1, 64, 4).Bytes(),
      // A memory device that ends inside its speed field, and one whose size word is cut.
      SmbiosRecord(16, 0x17, 0x50).U16(0x0D, 2).Bytes(),
      SmbiosRecord(17, 0x16, 0x51).U16(0x04, 0x50).U16(0x0C, 2048).U16(0x15, 2400).Str(0x10, "DIMM0").Bytes(),
      SmbiosRecord(17, 0x0D, 0x52).U16(0x04, 0x50).Bytes(),
      // A BIOS record with a string number past its strings.
      SmbiosRecord(0, 0x12, 0x01).Str(0x05, "1.02").U8(0x08, 7).Bytes(),
  };
  RunSystemInfo();

  EXPECT_EQ(Lines[3], "Notebook");
  EXPECT_EQ(Lines[4], "SN123");
  EXPECT_FALSE(Has(6));
  EXPECT_FALSE(Has(21));
  EXPECT_FALSE(Has(8)) << "the UUID lies beyond the record";
  EXPECT_EQ(Lines[43], "CPU");
  EXPECT_EQ(Lines[47], " 3");
  EXPECT_FALSE(Has(45));
  EXPECT_EQ(Lines[41], "64 KB / 0 / 0") << "without handles the level-one data cache still counts";
  EXPECT_EQ(Lines[68], "2 GB");
  EXPECT_FALSE(Has(69));
  EXPECT_FALSE(Has(51)) << "no configured speed in the record";
  EXPECT_EQ(Lines[39], "1.02");
  EXPECT_FALSE(Has(40));
  EXPECT_EQ(Lines[1], "1.02");
}

TEST_F(SystemInfo, TheWholeSystemRecordAndTheMicrocode) {
  EFI_GUID     Uuid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  SmbiosRecord System(1, 0x1B, 0x10);
  System.Str(0x05, "Notebook").Str(0x07, "SN").Str(0x19, "SKU-1").Str(0x1A, "Family");
  std::vector<UINT8> Bytes = System.Bytes();
  std::memcpy(&Bytes[8], &Uuid, sizeof(Uuid));
  Smbios = {Bytes,
            SmbiosRecord(0, 0x12, 0x01).Str(0x05, "1.02").Str(0x08, "03/15/2017").Bytes(),
            SmbiosRecord(2, 0x08, 0x20).Str(0x05, "Board 42").Str(0x07, "CT-9").Bytes(),
            Processor(0x40, 0xFFFF, 0xFFFF, 0xFFFF).Bytes(),
            Processor(0x41, 0xFFFF, 0xFFFF, 0xFFFF).U16(0x16, 800).Bytes(),
            Processor(0x42, 0xFFFF, 0xFFFF, 0xFFFF).Bytes()};
  std::vector<UINT8> Support(sizeof(PLATFORM_SUPPORT), 0);
  Support[OFFSET_OF(PLATFORM_SUPPORT, ManagementEngine)] = 1;
  Variables::Set(u"PlatformSupport", gSetupVariableGuid, Support, Volatile);
  Msrs[0x8B] = 0x000000C600000000ULL;
  RunSystemInfo();

  EXPECT_EQ(Lines[6], "SKU-1");
  EXPECT_EQ(Lines[21], "Family");
  EXPECT_EQ(Lines[8], "12345678-9ABC-DEF0-0102-030405060708");
  EXPECT_EQ(Lines[1], "1.02  03/15/2017");
  EXPECT_EQ(Lines[40], "03/15/2017");
  EXPECT_EQ(Lines[22], "Board 42");
  EXPECT_EQ(Lines[9], "CT-9");
  EXPECT_EQ(Lines[49], "      C6");
  EXPECT_EQ(Lines[46], " 800 MHz");
  EXPECT_EQ(*Variables::Get(u"QzCpuFlags", gSetupVariableGuid), (std::vector<UINT8>{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(MsrWrites, (std::vector<UINT32>{0x8B, 0x8B})) << "the signature is cleared before each read";
  EXPECT_EQ(Cpuids, 2u);
  EXPECT_EQ(Lines[41], "0 / 0 / 0");
  EXPECT_EQ(Lines[42], "0 / 0 / 0");

  Support[OFFSET_OF(PLATFORM_SUPPORT, ManagementEngine)] = 0;
  Variables::Set(u"PlatformSupport", gSetupVariableGuid, Support, Volatile);
  RunSystemInfo();
  EXPECT_EQ(Lines[49], "      C600000000") << "the whole register, 16 characters";
}

TEST_F(SystemInfo, NothingWithoutTheServices) {
  Smbios = {SmbiosRecord(1, 0x1B, 0x10).Str(0x05, "Notebook").Bytes()};
  Variables::Set(u"BornOnDate", gBornOnDateVariableGuid, {'2', '0', '1', '7', '0', '3', '1', '5'});
  SmbiosInstalled = false;
  RunSystemInfo();
  EXPECT_TRUE(Lines.empty());
  EXPECT_FALSE(Variables::Get(u"QzCpuFlags", gSetupVariableGuid));
}

TEST(SmbiosRecord, StringsNeverReachPastTheRecord) {
  // Two strings, the second cut before its terminator.
  std::vector<UINT8> Bytes = {1, 6, 0x10, 0, 1, 2, 'A', 'B', 0, 'C', 'D'};
  Smbios::Record     Record(Qz::ByteSpan(Bytes.data(), Bytes.size()));
  ASSERT_TRUE(Record.Valid());
  EXPECT_STREQ(Record.StringAt(4), "AB");
  EXPECT_EQ(Record.StringAt(5), nullptr);
  EXPECT_EQ(Record.StringAt(6), nullptr) << "beyond the formatted area";
  EXPECT_STREQ(Record.String(0), "");
  EXPECT_EQ(Record.String(3), nullptr);

  std::vector<UINT8> Short = {1, 2, 0x10, 0}; // a length below the header's
  EXPECT_FALSE(Smbios::Record(Qz::ByteSpan(Short.data(), Short.size())).Valid());
  std::vector<UINT8> Cut = {1, 0x20, 0x10, 0}; // a length beyond the bytes there are
  EXPECT_FALSE(Smbios::Record(Qz::ByteSpan(Cut.data(), Cut.size())).Valid());
}

} // namespace

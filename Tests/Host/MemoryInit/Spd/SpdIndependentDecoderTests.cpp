// Every SPD image of the board files, read by an independent decoder (decode-dimms of i2c-tools) and by SPD
// processing: the checksums must hold, and what both read from the same bytes must agree - the module, and its
// latencies at each standard speed the decoder lists. A module dump dropped into the folder is checked the same way.
#include "SpdTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

/// The decoder's program, or empty when it is not installed.
std::string FindDecoder() {
  const char       *Path = std::getenv("PATH");
  std::stringstream Dirs(Path != nullptr ? Path : "/usr/bin:/usr/sbin");
  for (std::string Dir; std::getline(Dirs, Dir, ':');) {
    const fs::path Candidate = fs::path(Dir) / "decode-dimms";
    if (!Dir.empty() && access(Candidate.c_str(), X_OK) == 0) {
      return Candidate;
    }
  }
  return {};
}

/// The image in the "hexdump -C" form that the decoder reads with -x.
std::string HexDump(const SpdBytes &Image) {
  std::string Out;
  char        Line[96];
  for (size_t At = 0; At < Image.size(); At += 16) {
    int Used = std::snprintf(Line, sizeof Line, "%08zx ", At);
    for (size_t N = 0; N < 16 && At + N < Image.size(); ++N) {
      Used += std::snprintf(Line + Used, sizeof Line - Used, "%s%02x", N == 8 ? "  " : " ", Image[At + N]);
    }
    Out += Line;
    Out += "\n";
  }
  std::snprintf(Line, sizeof Line, "%08zx\n", Image.size());
  return Out + Line;
}

/// The decoder's report as "name -> value" lines (a name and its value are two or more spaces apart).
std::multimap<std::string, std::string> Decode(const std::string &Decoder, const fs::path &Dump) {
  // Both paths are the test's own (the decoder's install place and the test's scratch folder); quote them for the
  // shell all the same, and refuse a path that the quoting could not carry.
  for (const std::string &Part : {Decoder, Dump.string()}) {
    if (Part.find('\'') != std::string::npos) {
      ADD_FAILURE() << "unquotable path " << Part;
      return {};
    }
  }
  const std::string Command = "'" + Decoder + "' -x '" + Dump.string() + "' 2>/dev/null";
  FILE             *Pipe    = popen(Command.c_str(), "r");
  if (Pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << Command;
    return {};
  }
  std::string Report;
  char        Buffer[4096];
  for (size_t Got; (Got = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) {
    Report.append(Buffer, Got);
  }
  pclose(Pipe);
  std::multimap<std::string, std::string> Fields;
  std::stringstream                       Lines(Report);
  for (std::string Line; std::getline(Lines, Line);) {
    const size_t Gap = Line.find("  ");
    if (Line.empty() || Line[0] == ' ' || Gap == std::string::npos) {
      continue;
    }
    const size_t Value = Line.find_first_not_of(' ', Gap);
    const size_t End   = Line.find_last_not_of(' ');
    if (Value != std::string::npos) {
      Fields.emplace(Line.substr(0, Gap), Line.substr(Value, End + 1 - Value));
    }
  }
  return Fields;
}

/// A time the decoder prints in ns, in femtoseconds.
UINT64 Femtoseconds(const std::string &Ns) {
  return static_cast<UINT64>(std::llround(std::stod(Ns) * 1000.0)) * 1000;
}

/// Clocks of a time, forgiving 1 % of a clock, as SPD timings are rounded.
UINT32 Clocks(UINT64 TimeFs, UINT32 TckFs) {
  return static_cast<UINT32>((TimeFs + TckFs - TckFs / 100 - 1) / TckFs);
}

/// The clock period of a standard speed as the decoder names it ("DDR4-1866"), from the controller's table.
UINT32 TckOfSpeed(UINT32 Speed) {
  switch (Speed) {
    case 800:
      return 2500000;
    case 1066:
      return 1875000;
    case 1333:
      return 1500000;
    case 1600:
      return 1250000;
    case 1866:
      return 1071429;
    case 2133:
      return 938000;
    case 2400:
      return 833333;
    case 2666:
      return 750000;
    default:
      return 0;
  }
}

/// The rate our table gives a standard speed (the decoder rounds 1866.7 down, the table up).
UINT32 RateOfSpeed(UINT32 Speed) {
  return Speed == 1866 ? 1867 : (Speed == 1066 ? 1067 : Speed);
}

struct Ours {
  MrcStatus     Status;
  MrcDimmOutput Dimm;
  MrcTimingSet  Timing;
  UINT32        DataRate;
};

Ours Process(const SpdBytes &Image, UINT32 MinTckFs) {
  SpdHost Host;
  gCapabilityLimits          = {};
  gCapabilityLimits.MinTckFs = MinTckFs;
  Host.Fit(0, 0, Image);
  // A board's LPDDR3 wiring, which an LPDDR3 image needs to be accepted.
  MrcChannelInput &Channel = Host->Input.Channels[0];
  const UINT8      Dqs[8]  = {1, 0, 3, 2, 5, 4, 7, 6};
  const UINT8      Dq[12]  = {0x0F, 0xF0, 0x00, 0xF0, 0x0F, 0xF0, 0x0F, 0, 0, 0, 0, 0};
  std::memcpy(Channel.Lpddr3DqsByteMap, Dqs, sizeof(Dqs));
  std::memcpy(&Channel.Lpddr3DqByteMap, Dq, sizeof(Dq));
  const MrcStatus Status = MrcSpdProcessing(*Host);
  return {Status, Host->Output.Channels[0].Dimms[0], Host.Timings(0), Host->Output.DataRate};
}

TEST(SpdImages, AnIndependentDecoderReadsEveryBoardImageAsWeDo) {
  const std::string Decoder = FindDecoder();
  if (Decoder.empty()) {
    GTEST_SKIP() << "decode-dimms (i2c-tools) is not installed";
  }
  std::vector<fs::path> Images;
  for (const fs::directory_entry &Entry : fs::directory_iterator(QZ_SPD_IMAGE_DIR)) {
    if (Entry.path().extension() == ".spd") {
      Images.push_back(Entry.path());
    }
  }
  std::sort(Images.begin(), Images.end());
  ASSERT_GE(Images.size(), 9U);
  UINT32 SpeedRows = 0;
  for (const fs::path &Path : Images) {
    SCOPED_TRACE(Path.filename().string());
    const SpdBytes Image = BoardSpd(Path.filename().c_str());
    SpdBytes       Raw(fs::file_size(Path));
    std::ifstream(Path, std::ios::binary).read(reinterpret_cast<char *>(Raw.data()), Raw.size());
    const fs::path Dump = fs::path(testing::TempDir()) / (Path.filename().string() + ".hex");
    std::ofstream(Dump) << HexDump(Raw);
    const auto Report = Decode(Decoder, Dump);

    // The checksums of the layout, as the decoder computes them.
    auto Crcs = Report.equal_range("EEPROM CRC of bytes 0-125");
    if (Crcs.first == Crcs.second) {
      Crcs = Report.equal_range("EEPROM CRC of bytes 0-116");
    }
    ASSERT_NE(Crcs.first, Crcs.second) << "the decoder found no checksum";
    for (const auto &Field : Report) {
      if (Field.first.starts_with("EEPROM CRC of bytes")) {
        EXPECT_TRUE(Field.second.starts_with("OK")) << Field.first << ": " << Field.second;
      }
    }

    // The module.
    const Ours Best = Process(Image, 625000);
    ASSERT_EQ(Best.Status, MrcStatus::Success);
    const auto Type = Report.find("Fundamental Memory type");
    ASSERT_NE(Type, Report.end());
    const std::map<std::string, MrcDramType> Types = {
        {"DDR3 SDRAM", MrcDramType::Ddr3}, {"DDR4 SDRAM", MrcDramType::Ddr4}, {"LPDDR3 SDRAM", MrcDramType::Lpddr3}};
    ASSERT_TRUE(Types.contains(Type->second)) << Type->second;
    EXPECT_EQ(ValueOf(Best.Dimm.DramType), Types.at(Type->second));
    if (Types.at(Type->second) == MrcDramType::Lpddr3) {
      continue; // the decoder reads no more of an LPDDR3 image than its type and checksum
    }
    const auto Number = [&](const char *Name) -> long {
      const auto Found = Report.find(Name);
      return Found == Report.end() ? -1 : std::stol(Found->second);
    };
    EXPECT_EQ(Number("Size"), static_cast<long>(ValueOf(Best.Dimm.SizeMb)));
    EXPECT_EQ(Number("Ranks"), static_cast<long>(ValueOf(Best.Dimm.Ranks)));
    EXPECT_EQ(Number("SDRAM Device Width"), static_cast<long>(ValueOf(Best.Dimm.DeviceWidth)));
    EXPECT_EQ(Number("Primary Bus Width"), static_cast<long>(ValueOf(Best.Dimm.PrimaryBusWidth)));
    EXPECT_EQ(Number("Bus Width Extension") == 8 ? 1 : 0, static_cast<int>(ValueOf(Best.Dimm.Ecc)));
    const long MaxSpeed = Number("Maximum module speed");
    EXPECT_EQ(static_cast<long>(Best.DataRate), static_cast<long>(RateOfSpeed(static_cast<UINT32>(MaxSpeed))));

    // The latencies at each standard speed: the controller's limit moves the module down to it.
    for (const auto &[Name, Value] : Report) {
      int Counts[4] = {};
      if (!(Name.starts_with("AA-RCD-RP-RAS (cycles) as DDR4-") || Name.starts_with("tCL-tRCD-tRP-tRAS as DDR3-")) ||
          std::sscanf(Value.c_str(), "%d-%d-%d-%d", &Counts[0], &Counts[1], &Counts[2], &Counts[3]) != 4) {
        continue;
      }
      const UINT32 Rate = static_cast<UINT32>(std::stoul(Name.substr(Name.rfind('-') + 1)));
      SCOPED_TRACE(Name);
      ASSERT_NE(TckOfSpeed(Rate), 0U);
      const Ours At = Process(Image, TckOfSpeed(Rate));
      ASSERT_EQ(At.Status, MrcStatus::Success);
      EXPECT_EQ(At.DataRate, RateOfSpeed(Rate));
      EXPECT_EQ(static_cast<int>(At.Timing.Cl), Counts[0]);
      EXPECT_EQ(static_cast<int>(At.Timing.TrcdTrp), std::max(Counts[1], Counts[2]));
      EXPECT_EQ(static_cast<int>(At.Timing.Tras), Counts[3]);
      ++SpeedRows;
    }

    // The times the decoder lists, in clocks of the module's own speed.
    const bool Ddr4 = Types.at(Type->second) == MrcDramType::Ddr4;
    const struct {
      const char *Name;
      UINT32      Ours;
      UINT32      Least;
    } Times[] = {
        {Ddr4 ? "Minimum Recovery Delay (tRFC1)" : "Minimum Recovery Delay (tRFC)", Best.Timing.Trfc, 0},
        {"Minimum Four Activate Window Delay (tFAW)", Best.Timing.Tfaw, 0},
        {Ddr4 ? "Minimum Recovery Delay (tRFC2)" : "Minimum Row Active to Row Active Delay (tRRD)",
         Ddr4 ? Best.Timing.Trfc2 : Best.Timing.Trrd, Ddr4 ? 0U : 4U},
        {Ddr4 ? "Minimum Recovery Delay (tRFC4)" : "Minimum Write to Read CMD Delay (tWTR)",
         Ddr4 ? Best.Timing.Trfc4 : Best.Timing.Twtr, 0},
        {Ddr4 ? "Minimum Row Active to Row Active Delay (tRRD_S)" : "Minimum Read to Pre-charge CMD Delay (tRTP)",
         Ddr4 ? Best.Timing.TrrdS : Best.Timing.Trtp, 0},
        {Ddr4 ? "Minimum Row Active to Row Active Delay (tRRD_L)" : "Minimum Active to Precharge Delay (tRAS)",
         Ddr4 ? Best.Timing.TrrdL : Best.Timing.Tras, 0},
    };
    for (const auto &Time : Times) {
      const auto Found = Report.find(Time.Name);
      ASSERT_NE(Found, Report.end()) << Time.Name;
      const UINT32 Want = std::max(Clocks(Femtoseconds(Found->second), Best.Timing.TckFs), Time.Least);
      EXPECT_EQ(Time.Ours, Want) << Time.Name << " " << Found->second;
    }
  }
  EXPECT_GE(SpeedRows, 20U) << "the decoder's standard-speed rows were not found";
}

} // namespace

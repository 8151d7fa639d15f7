// The PEI runner: boots the PEI phase of the flash image on a simulated board, once for each requested boot, and
// prints what each boot did. It exits 0 only when every boot ended well.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Emulation/Board/Board.h"
#include "Emulation/Board/DebugPort.h"
#include "Emulation/Board/PostCodes.h"
#include "Emulation/Board/ResetControl.h"
#include "Emulation/Board/Silicon/MemoryController.h"
#include "Emulation/Pei/ConfigBlockList.h"
#include "Emulation/Pei/Scenario.h"
#include "FirmwareImage.h"
#include "Names.h"
#include "Processor.h"

namespace Emulation::Pei {

namespace {

// What the command line asks for. An empty Trace or DebugLog means that no such file is written,
// and without a Seed the board file's settings stand alone.
struct Options {
  std::string              Image;
  std::string              BoardFile;
  std::optional<U64>       Seed;
  std::vector<std::string> Boots{"cold"};
  unsigned                 Placement = 0; ///< 0: as the board says
  std::string              Trace;
  std::string              DebugLog;
  U32                      RegistersAt = 0; ///< a post code at which the memory controller's registers are shown
};

// Exit code 2 stands for a run that could not be set up, as it does in Run and main; a boot that
// failed gives 1.
[[noreturn]] void Usage(const std::string &Problem) {
  std::cerr << "error: " << Problem << "\n"
            << "usage: qz-pei-run --image file.fd --board file [--seed n] [--boots cold,fast,warm,s3]\n"
            << "                  [--placement 1|2] [--trace file] [--debug-log file] [--registers-at code]\n";
  std::exit(2);
}

// Arguments come in pairs of a name and a value, so a name in last place is an error even before
// it is looked up. Numbers that do not parse throw from the standard library and are reported by
// main.
Options ParseArguments(int Count, char **Arguments) {
  Options Result;
  for (int Index = 1; Index < Count; ++Index) {
    const std::string Name = Arguments[Index];
    if (Index + 1 >= Count) {
      Usage(Name + " needs a value");
    }
    const std::string Value = Arguments[++Index];
    if (Name == "--image") {
      Result.Image = Value;
    } else if (Name == "--board") {
      Result.BoardFile = Value;
    } else if (Name == "--seed") {
      // Base 0 lets the seed be written in decimal or, with 0x in front, in hexadecimal.
      Result.Seed = std::stoull(Value, nullptr, 0);
    } else if (Name == "--boots") {
      // The list replaces the default cold boot instead of adding to it: "cold,fast" gives two
      // boots, run in that order on the same board.
      Result.Boots.clear();
      std::stringstream List(Value);
      for (std::string Each; std::getline(List, Each, ',');) {
        if (Each != "cold" && Each != "fast" && Each != "warm" && Each != "s3") {
          Usage("unknown boot \"" + Each + "\" (cold, fast, warm or s3)");
        }
        Result.Boots.push_back(Each);
      }
    } else if (Name == "--placement") {
      Result.Placement = static_cast<unsigned>(std::stoul(Value));
      if (Result.Placement != 1 && Result.Placement != 2) {
        Usage("--placement is 1 or 2");
      }
    } else if (Name == "--trace") {
      Result.Trace = Value;
    } else if (Name == "--debug-log") {
      Result.DebugLog = Value;
    } else if (Name == "--registers-at") {
      // Post codes are read as hexadecimal with or without a prefix, so "DD1F" means 0xDD1F.
      Result.RegistersAt = static_cast<U32>(std::stoul(Value, nullptr, 16));
    } else {
      Usage("unknown option " + Name);
    }
  }
  if (Result.Image.empty() || Result.BoardFile.empty()) {
    Usage("--image and --board are needed");
  }
  return Result;
}

std::vector<U8> ReadFile(const std::string &Path) {
  std::ifstream Stream(Path, std::ios::binary);
  if (!Stream) {
    throw std::runtime_error("cannot read " + Path);
  }
  return {std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>()};
}

/// The platform's side of the board file: how the stand-in platform module behaves and which policy it publishes.
struct PlatformSettings {
  unsigned                           Placement;
  U32                                Flags = 0;
  unsigned                           MaxStarts;
  Nanoseconds                        TimeLimit;
  bool                               MemoryRequired;
  std::vector<QzPei::PolicyOverride> Overrides;

  // Turns the platform.* and policy.* keys into the fields of the scenario record and the limits
  // of the run. The checks on policy keys rely on Reject not returning: Block is dereferenced
  // right after a failed lookup would have been rejected.
  explicit PlatformSettings(const Description &Settings) {
    Placement = static_cast<unsigned>(Settings.Number("platform.placement", 1, 2));
    if (Placement == 0) {
      Settings.Reject("platform.placement", "the silicon module's placements are 1 and 2");
    }
    // The settings name what is present while some flags name what is absent, so those are set
    // when the setting is false. With none of these keys in the file, Flags stays 0.
    if (!Settings.Flag("platform.policy", true)) {
      Flags |= QzPei::NoPolicy;
    }
    if (Settings.Flag("platform.silicon-done-first", false)) {
      Flags |= QzPei::SiliconDoneFirst;
    }
    if (!Settings.Flag("platform.tpm", true)) {
      Flags |= QzPei::NoTpm;
    }
    if (!Settings.Flag("platform.hand-off", true)) {
      Flags |= QzPei::NoEndOfPeiHandOff;
    }
    // The index follows the order of the names in the list, so both must change together. Index 0,
    // "none", sets no flag, and one board file can ask for one probe at most.
    switch (Settings.Choice("platform.probe", {"none", "global-write", "unclaimed-read", "cold-reset"})) {
      case 1:
        Flags |= QzPei::ProbeGlobalWrite;
        break;
      case 2:
        Flags |= QzPei::ProbeUnclaimed;
        break;
      case 3:
        Flags |= QzPei::ProbeColdReset;
        break;
    }
    MaxStarts      = static_cast<unsigned>(Settings.Number("platform.max-starts", 8, 64));
    TimeLimit      = Settings.Number("platform.time-limit-s", 600, 100000) * Second;
    MemoryRequired = Settings.Flag("platform.memory-required", false);

    // policy.<block>.<offset>.<width> = value
    for (const auto &Key : Settings.KeysUnder("policy.")) {
      // The key is split whole, "policy" included: policy.<block>.0x10.4 gives four parts, with
      // the block in Parts[1], the offset in Parts[2] and the width in Parts[3].
      std::vector<std::string> Parts;
      std::stringstream        Split(Key);
      for (std::string Each; std::getline(Split, Each, '.');) {
        Parts.push_back(Each);
      }
      if (Parts.size() != 4) {
        Settings.Reject(Key, "a policy setting is policy.<block>.<offset>.<width in bytes>");
      }
      const QzPei::BlockKind *Block = nullptr;
      for (const auto &Each : QzPei::ConfigBlocks) {
        if (Parts[1] == Each.Name) {
          Block = &Each;
        }
      }
      if (!Block) {
        Settings.Reject(Key, "\"" + Parts[1] + "\" is not a config block of the policy");
      }
      U64 Offset = 0, Width = 0;
      try {
        Offset = std::stoull(Parts[2], nullptr, 0);
        Width  = std::stoull(Parts[3], nullptr, 0);
      } catch (const std::exception &) {
        Settings.Reject(Key, "the offset and the width are numbers");
      }
      // The lower bound keeps an override from touching the GUID and length at the head of the
      // block. The upper one keeps the field inside: in a block of 120 bytes, a 4-byte field fits
      // at offset 116 but not at 117.
      if ((Width != 1 && Width != 2 && Width != 4 && Width != 8) || Offset < QzPei::BlockHeaderSize ||
          Offset + Width > Block->Size) {
        Settings.Reject(Key, Format("the field must lie within the block's %u bytes, after its header, and be 1, 2, 4 "
                                    "or 8 bytes wide",
                                    Block->Size));
      }
      // Run copies the overrides into a record of fixed size, so their number has to be bounded
      // here.
      if (Overrides.size() >= QzPei::MaxOverrides) {
        Settings.Reject(Key, "too many policy settings");
      }
      QzPei::PolicyOverride Entry{};
      // Builds the GUID in its memory layout field by field, so that Entry.Block holds the same 16
      // bytes as a stored GUID.
      std::memcpy(&Entry.Block[0], &Block->Data1, 4);
      std::memcpy(&Entry.Block[4], &Block->Data2, 2);
      std::memcpy(&Entry.Block[6], &Block->Data3, 2);
      std::memcpy(&Entry.Block[8], Block->Data4, 8);
      Entry.Offset = static_cast<uint16_t>(Offset);
      Entry.Width  = static_cast<uint8_t>(Width);
      // The largest value follows from the width: two bytes allow (1 << 16) - 1 = 65535. Eight
      // bytes are a case of their own, because shifting a 64-bit value by 64 is undefined.
      Entry.Value  = Settings.Number(Key, 0, Width == 8 ? ~U64{0} : (U64{1} << (8 * Width)) - 1);
      Overrides.push_back(Entry);
    }
  }
};

// The two file names differ in their last byte, 0x17 against 0x18. Run uses them to find the two
// placements of the silicon module and to mark the unwanted one deleted.
constexpr Guid FirstPlacement  = {0x38, 0x1F, 0x6C, 0x0B, 0x2A, 0x7D, 0x91, 0x4E,
                                  0xA5, 0x4B, 0x93, 0xE6, 0xD8, 0xF2, 0xC0, 0x17};
constexpr Guid SecondPlacement = {0x38, 0x1F, 0x6C, 0x0B, 0x2A, 0x7D, 0x91, 0x4E,
                                  0xA5, 0x4B, 0x93, 0xE6, 0xD8, 0xF2, 0xC0, 0x18};

const char *StartName(ResetKind Kind) {
  switch (Kind) {
    case ResetKind::PowerOn:
      return "power-on";
    case ResetKind::Global:
      return "after a global reset";
    case ResetKind::Cold:
      return "after a cold reset";
    case ResetKind::Warm:
      return "after a warm reset";
    case ResetKind::Resume:
      return "resume from S3";
  }
  return "?";
}

// Walks the HOB list in the simulated machine's memory, starting at List, and writes one line for
// each HOB that is not a pool allocation. The walk ends at type 0xFFFF, at unreadable memory, at
// an impossible length or after 4096 HOBs, so that a damaged list cannot hold the runner up.
std::string HobReport(const Processor &Cpu, U32 List) {
  static const char *const Types[] = {"?",   "handoff", "memory allocation", "resource", "GUID", "firmware volume",
                                      "CPU", "pool"};
  std::string              Text;
  unsigned                 Pools = 0, PoolBytes = 0; // pool HOBs are many and alike: one line for each run of them
  // Has to run before any other line is added and before each return; otherwise a run of pool HOBs
  // would be reported out of place or lost.
  auto                     FlushPools = [&] {
    if (Pools != 0) {
      Text += Format("    %-17s %4u bytes in %u allocations\n", "pool", PoolBytes, Pools);
      Pools = PoolBytes = 0;
    }
  };
  for (int Count = 0; Count < 4096; ++Count) {
    U16 Header[2] = {};
    if (!Cpu.ReadMemory(List, Header, 4)) {
      FlushPools();
      return Text + Format("    (the HOB list runs off memory at 0x%08X)\n", List);
    }
    const U16 Type = Header[0], Length = Header[1];
    if (Type == 0xFFFF) {
      FlushPools();
      return Text;
    }
    // The common header alone takes 8 bytes. A smaller length would make Length - 8 below wrap
    // around, and a length of zero would keep the walk on the same HOB.
    if (Length < 8) {
      FlushPools();
      return Text + Format("    (a HOB of length %u at 0x%08X ends the walk)\n", Length, List);
    }
    if (Type == 7) {
      ++Pools;
      // Length counts the HOB's header too, so the total is what the allocations take from the
      // heap, not what the callers asked for.
      PoolBytes += Length;
      List += Length;
      continue;
    }
    FlushPools();
    std::string Line     = Format("    %-17s %4u bytes", Type < 8 ? Types[Type] : "other", Length);
    // Body begins behind the 8-byte header, so offsets into it are 8 less than those in the HOB.
    // It starts zeroed, and a HOB shorter than the fields read below shows zeros in their place.
    U8          Body[48] = {};
    Cpu.ReadMemory(List + 8, Body, std::min<std::size_t>(sizeof Body, Length - 8));
    auto Guid16 = [&](std::size_t Offset) { return NameOf(ReadGuid(Body, Offset)); };
    auto U64At  = [&](std::size_t Offset) {
      U64 Value;
      std::memcpy(&Value, Body + Offset, 8);
      return static_cast<unsigned long long>(Value);
    };
    if (Type == 4) {
      Line += "  " + Guid16(0);
    } else if (Type == 2) {
      // An allocation HOB has its base address at 24 and its length at 32, behind the header and a
      // GUID: 16 and 24 in Body.
      Line += Format("  0x%llX + 0x%llX", U64At(16), U64At(24));
    } else if (Type == 3) {
      U32 ResourceType;
      std::memcpy(&ResourceType, Body + 16, 4);
      Line += Format("  type %u, 0x%llX + 0x%llX", ResourceType, U64At(24), U64At(32));
    } else if (Type == 1) {
      U32 BootMode;
      std::memcpy(&BootMode, Body + 4, 4);
      Line += Format("  boot mode 0x%X", BootMode);
    }
    Text += Line + "\n";
    List += Length;
  }
  FlushPools();
  return Text;
}

/// The data of the first GUID HOB named Name in the list, or nothing.
std::vector<U8> GuidHobData(const Processor &Cpu, U32 List, const Guid &Name) {
  for (int Count = 0; Count < 4096; ++Count) {
    U16 Header[2] = {};
    // The end of the list, a failed read and a length too small to move on all count as "not
    // found".
    if (!Cpu.ReadMemory(List, Header, 4) || Header[0] == 0xFFFF || Header[1] < 8) {
      return {};
    }
    U8 Body[16] = {};
    // 24 bytes are the 8-byte header and the GUID. A shorter HOB cannot hold a name, and the
    // subtraction below would wrap.
    if (Header[0] == 4 && Header[1] >= 24 && Cpu.ReadMemory(List + 8, Body, 16) && ReadGuid(Body, 0) == Name) {
      // HOB lengths are rounded up to a multiple of 8, so the data may end in a few bytes of
      // padding.
      std::vector<U8> Data(Header[1] - 24);
      Cpu.ReadMemory(List + 24, Data.data(), Data.size());
      return Data;
    }
    List += Header[1];
  }
  return {};
}

// 721ACF02-4D77-4C2A-B3DC-270B7BA9E4B0, the memory code's training data, and 9B2071D4-B054-4E0C-8D09-11CF8B9F0323,
// what it says about the memory.
constexpr Guid SavedDataHob  = {0x02, 0xCF, 0x1A, 0x72, 0x77, 0x4D, 0x2A, 0x4C,
                                0xB3, 0xDC, 0x27, 0x0B, 0x7B, 0xA9, 0xE4, 0xB0};
// Both names are in memory order, with the first three fields byte-reversed, so that they compare
// directly with what ReadGuid returns.
constexpr Guid MemoryInfoHob = {0xD4, 0x71, 0x20, 0x9B, 0x54, 0xB0, 0x0C, 0x4E,
                                0x8D, 0x09, 0x11, 0xCF, 0x8B, 0x9F, 0x03, 0x23};

/// The memory as the information HOB describes it: type, rate, size and each DIMM with its timings.
std::string MemoryReport(const std::vector<U8> &Info) {
  // Offsets in the HOB's data (the HOB's own offsets less its 24-byte header).
  constexpr std::size_t DramType = 3, DataRate = 4, Total = 19, Channels = 55, ChannelSize = 293, Timings = 3,
                        Dimms = 171, DimmSize = 61;
  // This one check covers the reads below. Two channels need 55 + 2 * 293 = 641 bytes, and the
  // last DIMM entry, at 55 + 293 + 171 + 61 = 580, ends at 580 + 61 = 641 as well.
  if (Info.size() < Channels + 2 * ChannelSize) {
    return "  memory: no information HOB\n";
  }
  // The fields are put together from bytes because many lie at odd offsets, such as the total at
  // 19.
  auto U32At = [&](std::size_t At) {
    return static_cast<unsigned>(Info[At] | Info[At + 1] << 8 | Info[At + 2] << 16 | Info[At + 3] << 24);
  };
  auto                     U16At = [&](std::size_t At) { return static_cast<unsigned>(Info[At] | Info[At + 1] << 8); };
  static const char *const Types[] = {"DDR4", "DDR3", "LPDDR3", "unknown"};
  // A type code above 3 is clamped to 3 and so shows as "unknown" instead of indexing past the
  // table.
  std::string Text = Format("  memory: %s at %u MT/s, %u MB in all\n", Types[std::min<unsigned>(Info[DramType], 3)],
                            U32At(DataRate), U32At(Total));
  for (unsigned Channel = 0; Channel < 2; ++Channel) {
    const std::size_t At = Channels + Channel * ChannelSize;
    for (unsigned Slot = 0; Slot < 2; ++Slot) {
      const std::size_t Dimm = At + Dimms + Slot * DimmSize;
      if (Info[Dimm] != 2) {
        continue;
      }
      // The part number is a 20-byte field without a sure terminator, so it is copied whole and
      // trailing blanks and NULs are cut off. The set of characters needs its explicit length, or
      // it would end at the NUL. If nothing else is left, npos + 1 is 0 and the whole text is
      // erased.
      std::string Part(reinterpret_cast<const char *>(&Info[Dimm + 8]), 20);
      Part.erase(Part.find_last_not_of(std::string(" \0", 2)) + 1);
      // The standard profile's timing set: tCK in fs, then clocks (CL, CWL follow the N mode and the tCK).
      const std::size_t T = At + Timings;
      Text += Format("    DIMM %u.%u: %u MB, %u rank(s), part \"%s\"; tCK %u fs, CL %u, CWL %u, tRAS %u, tRCD/tRP %u, "
                     "tREFI %u, tRFC %u, N mode %u\n",
                     Channel, Slot, U32At(Dimm + 2), Info[Dimm + 28], Part.c_str(), U32At(T), U16At(T + 6),
                     U16At(T + 8), U16At(T + 12), U16At(T + 14), U16At(T + 16), U16At(T + 18), U16At(T + 4));
    }
  }
  return Text;
}

/// Every non-zero dword of the memory controller's register window, as " offset=value" pairs.
std::string MemoryControllerRegisters(const Board &Machine) {
  const auto *Controller = Machine.Find<Silicon::MemoryController>();
  if (Controller == nullptr) {
    return " no memory controller";
  }
  std::string Text;
  for (U32 Offset = 0; Offset < Silicon::MemoryController::RegisterSpan; Offset += 4) {
    // Zero registers are left out, so an offset missing from the report means a value of zero.
    if (const U32 Value = Controller->Registers().Get32(Offset); Value != 0) {
      Text += Format(" %04X=%08X", Offset, Value);
    }
  }
  return Text;
}

// Names other than the three tested give a cold boot; ParseArguments has already limited them to
// the four known ones.
QzPei::BootKind KindOf(const std::string &Boot) {
  return Boot == "fast"   ? QzPei::BootKind::Fast
         : Boot == "warm" ? QzPei::BootKind::Warm
         : Boot == "s3"   ? QzPei::BootKind::S3
                          : QzPei::BootKind::Cold;
}

// How the board comes up, as opposed to KindOf, which is what the firmware is told. The first cold
// or fast boot starts from power-on and later ones from a cold reset: "cold,fast" gives PowerOn,
// then Cold.
ResetKind StartOf(const std::string &Boot, bool First) {
  if (Boot == "warm") {
    return ResetKind::Warm;
  }
  if (Boot == "s3") {
    return ResetKind::Resume;
  }
  return First ? ResetKind::PowerOn : ResetKind::Cold;
}

// Sets up the board, prepares the image and loads it into flash, then takes each requested boot
// through as many starts as its resets call for. The board, its flash and SavedData live across
// all boots, so a later boot sees what earlier ones left behind. Returns 0 when every boot ended
// well, 1 when one did not and 2 when the setup failed.
int Run(const Options &Given) {
  Description                       Settings;
  std::unique_ptr<Board>            Machine;
  std::unique_ptr<PlatformSettings> Platform;
  try {
    Settings.Load(Given.BoardFile);
    if (Given.Seed) {
      Settings.Parse("seed = " + std::to_string(*Given.Seed), "command line");
    }
    Platform = std::make_unique<PlatformSettings>(Settings);
    Machine  = std::make_unique<Board>(Settings);
    // Must follow both constructors: a key that neither has read by now is unknown, and checking
    // sooner would reject valid settings.
    Settings.RejectUnread();
  } catch (const DescriptionError &Error) {
    std::cerr << "error: " << Error.what() << "\n";
    return 2;
  }

  // The image goes to the top of the flash chip once; flash keeps whatever the firmware writes from then on.
  auto           Image     = ReadFile(Given.Image);
  auto           Volumes   = ParseImage(Image);
  const auto    &Boot      = Volumes.front();
  // The command line's placement wins over the board file's; 0 means that none was given.
  const unsigned Placement = Given.Placement ? Given.Placement : Platform->Placement;
  const auto    *First = Boot.File(FirstPlacement), *Second = Boot.File(SecondPlacement);
  // The image may carry the module in both placements, and then the one not chosen is marked
  // deleted. This has to happen before LoadTop puts the image into flash. With a single placement
  // present, that one stays whatever was asked for.
  if (First && Second) {
    MarkDeleted(Image, Placement == 1 ? *Second : *First);
  }
  const auto *Core     = Boot.FirstOfType(FileTypePeiCore);
  const auto *Scenario = Boot.File(ReadGuid(QzPei::ScenarioFileGuid, 0));
  // Each start overwrites RecordSpace bytes at the scenario file's raw section, so a smaller
  // section is refused before anything is written over its neighbours.
  if (!Core || !Core->Section(SectionPe32) || !Scenario || !Scenario->Section(SectionRaw) ||
      Scenario->Section(SectionRaw)->Size < QzPei::RecordSpace) {
    std::cerr << "error: " << Given.Image << " lacks the PEI core or the scenario file\n";
    return 2;
  }
  Machine->Flash().LoadTop(Image);
  // The end of the image meets the end of the chip. With 16 MiB of flash mapped at 0xFF000000 and
  // an image of 1 MiB, the base is 0xFFF00000.
  const U64         ImageBase = Machine->Flash().MappedBase() + Machine->Flash().Size() - Image.size();
  const U32         Entry     = PeEntryPoint(Image, Core->Section(SectionPe32)->Offset, ImageBase);
  // An offset from the start of the flash chip, not an address: in the same example, a section at
  // 0x20000 in the image gives 0xF00000 + 0x20000 = 0xF20000.
  const std::size_t RecordAt  = Machine->Flash().Size() - Image.size() + Scenario->Section(SectionRaw)->Offset;

  std::ofstream Trace;
  if (!Given.Trace.empty()) {
    Trace.open(Given.Trace);
  }
  // The memory controller's registers as they stood when the memory code announced a step: its post code's high
  // byte goes to port 0x81, then the low byte to port 0x80.
  std::string RegisterSnapshot;
  U32         PostCodeHigh = 0;
  if (!Given.Trace.empty() || Given.RegistersAt != 0) {
    // The callback sees each bus access and serves both the trace file and the register snapshot,
    // so it is installed only when one of them is wanted.
    Machine->Lines().SetTrace([&](const BusAccess &Access) {
      if (Trace.is_open()) {
        // Indexed by the access's space, so the order has to match the enumeration.
        static const char *const Spaces[] = {"mem", "io ", "msr"};
        Trace << Format("%12llu %s %s %08llX/%u %llX\n", static_cast<unsigned long long>(Machine->Time().Now()),
                        Spaces[static_cast<int>(Access.Where)], Access.IsWrite ? "W" : "R",
                        static_cast<unsigned long long>(Access.Address), Access.Size,
                        static_cast<unsigned long long>(Access.Value));
      }
      if (Given.RegistersAt == 0 || Access.Where != BusAccess::Space::Io || !Access.IsWrite) {
        return;
      }
      // The high byte is held until the low one arrives: 0xDD to port 0x81 and then 0x1F to port
      // 0x80 make 0xDD1F. The snapshot is taken at the first match in a start, since later ones
      // find it filled.
      if (Access.Address == 0x81) {
        PostCodeHigh = static_cast<U32>(Access.Value & 0xFF);
      } else if (Access.Address == 0x80 && (PostCodeHigh << 8 | (Access.Value & 0xFF)) == Given.RegistersAt &&
                 RegisterSnapshot.empty()) {
        RegisterSnapshot = MemoryControllerRegisters(*Machine);
      }
    });
  }
  std::ofstream DebugLog;
  if (!Given.DebugLog.empty()) {
    DebugLog.open(Given.DebugLog);
  }

  std::printf("Board %s, image %s, silicon module: %s\n", Given.BoardFile.c_str(), Given.Image.c_str(),
              First ? (Placement == 1 ? "placement 1" : "placement 2 (rebased)") : "not in the image");
  std::vector<std::string> Tolerated;
  if (!Platform->MemoryRequired) {
    // No module of this image installs permanent memory yet; the core says so and goes on to the hand-off.
    Tolerated.push_back("PrivateData.PeiMemoryInstalled ==");
  }

  bool            AllWell = true;
  bool            First_  = true;
  std::vector<U8> SavedData; // what the platform's non-volatile store holds for the next boot
  for (std::size_t Number = 0; Number < Given.Boots.size(); ++Number) {
    const auto &Requested = Given.Boots[Number];
    std::printf("\n== boot %zu: %s ==\n", Number + 1, Requested.c_str());
    ResetKind       Start         = StartOf(Requested, First_);
    QzPei::BootKind Kind          = KindOf(Requested);
    First_                        = false;
    bool                     Well = false;
    std::vector<std::string> Resets;
    // One pass is one start of the board. A reset leads to another pass with the kind of start it
    // asked for; a hand-off or any other end leaves the loop. Well stays false unless a hand-off
    // sets it.
    for (unsigned Attempt = 1; Attempt <= Platform->MaxStarts; ++Attempt) {
      Machine->Start(Start);

      // The scenario record for this start.
      std::vector<U8>       Record(QzPei::RecordSpace, 0xFF);
      // The record is this header, then the overrides packed behind it, then the saved data at a
      // fixed offset with its length in front. The second field counts the header and the
      // overrides but not the saved data. Unused bytes stay 0xFF, like erased flash.
      QzPei::ScenarioRecord Header{
          QzPei::Signature,
          static_cast<uint32_t>(sizeof Header + Platform->Overrides.size() * sizeof(QzPei::PolicyOverride)),
          static_cast<uint32_t>(Kind),
          Platform->Flags,
          static_cast<uint32_t>(Platform->Overrides.size()),
          {}};
      std::memcpy(Record.data(), &Header, sizeof Header);
      std::memcpy(Record.data() + sizeof Header, Platform->Overrides.data(),
                  Platform->Overrides.size() * sizeof(QzPei::PolicyOverride));
      // Data beyond the space reserved in the record is cut off, and the stored length is the
      // shortened one.
      const U32 SavedBytes = static_cast<U32>(std::min<std::size_t>(SavedData.size(), QzPei::SavedDataSpace));
      if (SavedBytes != 0) {
        Header.Flags |= QzPei::SavedDataPresent;
        // The header is copied again because its flag changed after the first copy.
        std::memcpy(Record.data(), &Header, sizeof Header);
        std::memcpy(Record.data() + QzPei::SavedDataOffset, &SavedBytes, sizeof SavedBytes);
        std::memcpy(Record.data() + QzPei::SavedDataOffset + 4, SavedData.data(), SavedBytes);
      }
      // Written anew for each start, because Kind and SavedData can change between starts. It goes
      // straight into the flash contents, not over the simulated bus.
      std::memcpy(Machine->Flash().Bytes().data() + RecordAt, Record.data(), Record.size());

      const auto StartTime      = Machine->Time().Now();
      const auto AccessesBefore = Machine->Lines().AccessCount();
      const auto WallStart      = std::chrono::steady_clock::now();
      const auto ClockStart     = std::clock();
      // Each start gets a fresh processor, so its PPIs, assertions and peaks belong to this start
      // alone, while the state of the devices stays in Machine.
      Processor  Cpu(*Machine, static_cast<U32>(ImageBase + Boot.Offset), static_cast<U32>(Boot.Size), Entry);
      const auto End  = Cpu.Run(Tolerated, Platform->TimeLimit);
      const auto Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - WallStart).count();
      const auto Used = static_cast<double>(std::clock() - ClockStart) / CLOCKS_PER_SEC;

      std::printf("start %u (%s): %s: %s\n", Attempt, StartName(Start), Name(End.Kind), End.Reason.c_str());
      std::string Codes;
      for (const U32 Code : Machine->Find<PostCodePorts>()->Codes()) {
        Codes += Format(Code > 0xFFFF ? " %08X" : " %03X", Code);
      }
      std::printf("  post codes:%s\n", Codes.empty() ? " none" : Codes.c_str());
      if (Given.RegistersAt != 0) {
        std::printf("  controller registers at %X:%s\n", Given.RegistersAt,
                    RegisterSnapshot.empty() ? " not reached" : RegisterSnapshot.c_str());
        // An empty snapshot is what lets the callback take the next one, so it is cleared for the
        // following start.
        RegisterSnapshot.clear();
      }
      std::string Ppis;
      for (const auto &Each : Cpu.Ppis()) {
        Ppis += (Each.What == PpiEvent::Kind::Notify        ? "\n    notify    "
                 : Each.What == PpiEvent::Kind::Reinstalled ? "\n    reinstall "
                                                            : "\n    install   ") +
                NameOf(Each.Name);
      }
      std::printf("  PPIs:%s\n", Ppis.empty() ? " none" : Ppis.c_str());
      for (const auto &Each : Cpu.Assertions()) {
        std::printf("  assertion: %s\n", Each.c_str());
      }
      // A start that ended without reporting a HOB list is shown from the base of temporary RAM.
      const U32 HobList = End.HobList ? End.HobList : Processor::TemporaryRamBase;
      std::printf("  HOBs (at 0x%08X):\n%s", HobList, HobReport(Cpu, HobList).c_str());
      const U32 Heap = Cpu.HeapPeak(), Stack = Cpu.StackPeak();
      // Heap and stack may have peaked at different moments, so their sum is an upper bound on
      // what was in use at once.
      std::printf("  temporary RAM: heap %u bytes, stack %u bytes; peak %u of %u bytes\n", Heap, Stack, Heap + Stack,
                  Processor::TemporaryRamSize);
      // Virtual time is in nanoseconds: 2,500,000 prints as 2.500 ms.
      std::printf("  virtual time: %.3f ms; %llu device accesses\n", (Machine->Time().Now() - StartTime) / 1e6,
                  static_cast<unsigned long long>(Machine->Lines().AccessCount() - AccessesBefore));
      std::printf("  wall time: %.2f s (%.2f s of processor)\n", Wall, Used);
      Report Devices;
      Machine->Describe(Devices);
      for (const auto &Line : Devices.Lines) {
        std::printf("  %s: %s\n", Line.Label.c_str(), Line.Text.c_str());
      }
      if (DebugLog) {
        DebugLog << "=== boot " << Number + 1 << " start " << Attempt << "\n" << Machine->Find<DebugPort>()->Text();
      }

      if (End.Kind == EndKind::HandOff) {
        // Where the HOB list lies tells whether memory was installed: a list outside temporary RAM
        // has been moved to permanent memory.
        const bool MemoryInstalled = End.HobList < Processor::TemporaryRamBase ||
                                     End.HobList >= Processor::TemporaryRamBase + Processor::TemporaryRamSize;
        std::printf("  permanent memory: %s\n", MemoryInstalled ? "installed" : "not installed");
        std::printf("%s", MemoryReport(GuidHobData(Cpu, End.HobList, MemoryInfoHob)).c_str());
        // The platform keeps what the memory code published for the next boot, as its store would.
        if (auto Saved = GuidHobData(Cpu, End.HobList, SavedDataHob); !Saved.empty()) {
          SavedData = std::move(Saved);
        }
        Well = MemoryInstalled || !Platform->MemoryRequired;
        break;
      }
      if (End.Kind != EndKind::Reset) {
        break;
      }
      Resets.push_back(End.Reason);
      Start = End.Next;
      // The requested kind holds for the first start only. After a reset the firmware is told warm
      // or cold, so a fast boot that resets cold goes on as a cold boot.
      Kind  = End.Next == ResetKind::Warm ? QzPei::BootKind::Warm : QzPei::BootKind::Cold;
      if (Attempt == Platform->MaxStarts) {
        std::printf("  the board was reset %u times in a row; giving up\n", Attempt);
      }
    }
    std::string ResetList;
    for (const auto &Each : Resets) {
      ResetList += (ResetList.empty() ? " " : "; ") + Each;
    }
    std::printf("boot %zu: %s; resets:%s\n", Number + 1, Well ? "ended well" : "FAILED",
                ResetList.empty() ? " none" : ResetList.c_str());
    AllWell = AllWell && Well;
  }
  return AllWell ? 0 : 1;
}

} // namespace

} // namespace Emulation::Pei

// Catches what Run and ParseArguments throw, such as an unreadable file, a malformed image or a
// number that does not parse, and exits with 2.
int main(int Count, char **Arguments) {
  try {
    return Emulation::Pei::Run(Emulation::Pei::ParseArguments(Count, Arguments));
  } catch (const std::exception &Error) {
    std::cerr << "error: " << Error.what() << "\n";
    return 2;
  }
}

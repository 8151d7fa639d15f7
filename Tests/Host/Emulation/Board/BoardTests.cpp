// The board model's routing, reset lines and board-file parsing, seen from the processor's side.
#include <gtest/gtest.h>

#include <fstream>

#include "Emulation/Board/Board.h"
#include "Emulation/Board/Bus.h"
#include "Emulation/Board/Hpet.h"
#include "Emulation/Board/PostCodes.h"
#include "Emulation/Board/RealTimeClock.h"
#include "Emulation/Board/RegisterStore.h"
#include "Emulation/Board/ResetControl.h"

namespace Emulation {
namespace {

// Tests the board model from the bottom up: text becomes a Description, a bare Bus and Clock are
// driven directly, and whole Boards are then built from settings and reached through their Lines.
// The name "test.board" given here is the one the expected error messages quote. Settings are
// consumed when a Board is built, which is why RejectUnread comes after the construction. The end
// of a boot arrives as a BootEnd exception carrying a kind and a reason, so tests catch it rather
// than look at a return value. Time is virtual, and the tests move it on with Advance.
Description Parsed(const std::string &Text) {
  Description Settings;
  Settings.Parse(Text, "test.board");
  return Settings;
}

TEST(Description, MistakesNameTheirFileAndLine) {
  const struct {
    const char *Text;
    const char *Message;
  } Cases[] = {
      {"a = 1\nno equals sign\n", "test.board:2: expected"},
      {"\n\nflash size = 1\n", "test.board:3: \"flash size\" is not a setting name"},
      {"key =\n", "test.board:1: key: the value is missing"},
  };
  for (const auto &Case : Cases) {
    try {
      Parsed(Case.Text);
      // Reached only when nothing was thrown; without it, text that is wrongly accepted would pass
      // the test.
      ADD_FAILURE() << "accepted: " << Case.Text;
    } catch (const DescriptionError &Error) {
      EXPECT_NE(std::string(Error.what()).find(Case.Message), std::string::npos) << Error.what();
    }
  }
}

TEST(Description, ValuesAreCheckedWhereTheyAreRead) {
  auto Settings = Parsed("# comment\nsize = 0x20 # trailing\nlist = 1, 2 0x3\nflag = maybe\nbig = 300\n");
  EXPECT_EQ(Settings.Number("size", 0), 0x20u);
  EXPECT_EQ(Settings.Numbers("list"), (std::vector<U64>{1, 2, 3}));
  EXPECT_EQ(Settings.Number("missing", 7), 7u);
  EXPECT_THROW(Settings.Flag("flag"), DescriptionError);
  try {
    Settings.Number("big", 0, 255);
    ADD_FAILURE();
  } catch (const DescriptionError &Error) {
    EXPECT_NE(std::string(Error.what()).find("test.board:5: big"), std::string::npos) << Error.what();
  }
}

TEST(Description, UnreadSettingsAreRejected) {
  auto Settings = Parsed("known = 1\nunknown = 2\n");
  Settings.Number("known", 0);
  try {
    Settings.RejectUnread();
    ADD_FAILURE();
  } catch (const DescriptionError &Error) {
    EXPECT_NE(std::string(Error.what()).find("test.board:2: unknown"), std::string::npos) << Error.what();
  }
}

TEST(Description, LaterSettingsReplaceEarlierOnes) {
  auto Settings = Parsed("seed = 1\nseed = 2\n");
  EXPECT_EQ(Settings.Number("seed", 0), 2u);
  // Each call works on a freshly parsed Description, so equal first values come from the seed and
  // the name alone. A different name gives a different sequence from the same seed.
  EXPECT_EQ(Parsed("seed = 5").Random("a")(), Parsed("seed = 5").Random("a")());
  EXPECT_NE(Parsed("seed = 5").Random("a")(), Parsed("seed = 5").Random("b")());
}

TEST(Description, IncludedFilesReportTheirOwnLinesAndPaths) {
  const auto Folder = std::filesystem::path(::testing::TempDir()) / "board-include";
  std::filesystem::create_directories(Folder / "parts");
  // Each stream is a temporary, so its file is flushed and closed by the end of the statement,
  // before Load reads it.
  std::ofstream(Folder / "parts" / "base.board") << "# base\nflash.size = 0x800000\nspd = image.bin\n";
  std::ofstream(Folder / "parts" / "image.bin") << "SPD";
  std::ofstream(Folder / "parts" / "broken.board") << "seed = 1\nthis line is wrong\n";
  std::ofstream(Folder / "top.board") << "include = parts/base.board\nflash.size = 0x400000\n";
  std::ofstream(Folder / "bad.board") << "\ninclude = parts/broken.board\n";

  Description Settings;
  Settings.Load(Folder / "top.board");
  EXPECT_EQ(Settings.Number("flash.size", 0), 0x400000u);            // the later setting wins
  EXPECT_EQ(Settings.File("spd"), (std::vector<U8>{'S', 'P', 'D'})); // relative to the file that names it

  try {
    Description Broken;
    Broken.Load(Folder / "bad.board");
    ADD_FAILURE();
  } catch (const DescriptionError &Error) {
    EXPECT_NE(std::string(Error.what()).find("broken.board:2:"), std::string::npos) << Error.what();
  }
  // A file that includes itself must be reported as an error instead of being loaded without end.
  std::ofstream(Folder / "loop.board") << "include = loop.board\n";
  Description Loop;
  EXPECT_THROW(Loop.Load(Folder / "loop.board"), DescriptionError);
}

// Runs one access and turns the exception that ends a boot into a value. HandOff stands for
// "nothing was thrown", so use it only for accesses that cannot hand off themselves. Reason is
// written only when the boot ended; otherwise it keeps its earlier text.
EndKind EndOf(const std::function<void()> &Access, std::string *Reason = nullptr) {
  try {
    Access();
  } catch (const BootEnd &End) {
    if (Reason) {
      *Reason = End.Reason;
    }
    return End.Kind;
  }
  return EndKind::HandOff; // nothing ended the boot
}

TEST(Bus, AnUnclaimedAccessEndsTheBootWithItsAddress) {
  Clock       Time;
  Bus         Lines(Time);
  std::string Reason;
  EXPECT_EQ(EndOf([&] { Lines.ReadMemory(0xFED1C000, 4); }, &Reason), EndKind::Fault);
  EXPECT_NE(Reason.find("0xFED1C000"), std::string::npos) << Reason;
  EXPECT_EQ(EndOf([&] { Lines.WriteIo(0x1234, 2, 7); }, &Reason), EndKind::Fault);
  EXPECT_NE(Reason.find("0x1234"), std::string::npos) << Reason;
  // The port number sits in bits 16 and up and the register offset below them, so this is offset
  // 0x10 of port 0xAB. The reason names the port rather than the bare address.
  EXPECT_EQ(EndOf([&] { Lines.ReadMemory(Bus::PrivateBase | 0xAB << 16 | 0x10, 4); }, &Reason), EndKind::Fault);
  EXPECT_NE(Reason.find("private port 0xAB"), std::string::npos) << Reason;
  EXPECT_EQ(EndOf([&] { Lines.ReadMsr(0x1B); }), EndKind::Fault);
}

TEST(Bus, RoutesToTheNarrowestClaimAndFollowsMovedClaims) {
  Clock         Time;
  Bus           Lines(Time);
  RegisterStore Wide(0x1000), Narrow(0x10);
  Lines.ClaimMmio("wide", 0xFE000000, 0x1000, Wide);
  const ClaimId Moving = Lines.ClaimMmio("narrow", 0xFE000100, 0x10, Narrow);
  // Both claims cover this address. The 0x10-byte one wins over the 0x1000-byte one and sees
  // offset 4, while the wide one would have seen offset 0x104.
  Lines.WriteMemory(0xFE000104, 4, 0x11223344);
  EXPECT_EQ(Narrow.Get32(4), 0x11223344u);
  EXPECT_EQ(Wide.Get32(0x104), 0u);
  // A disabled claim no longer hides the wider one beneath it, so the next write lands there.
  Lines.Enable(Moving, false);
  Lines.WriteMemory(0xFE000104, 1, 0x55);
  EXPECT_EQ(Wide.Get8(0x104), 0x55);
  Lines.Enable(Moving, true);
  // The contents move with the claim: offset 4 still holds 0x11223344, and a two-byte read gives
  // its low half, 0x3344.
  Lines.Move(Moving, 0xFE100000);
  EXPECT_EQ(Lines.ReadMemory(0xFE100004, 2), 0x3344u);
}

TEST(Bus, ConfigurationSpaceOfAbsentFunctionsReadsAllOnes) {
  Clock         Time;
  Bus           Lines(Time);
  RegisterStore Lpc(0x1000);
  Lpc.Set32(0, 0x9D4E8086);
  Lines.ClaimPciFunction("lpc", {0, 31, 0}, Lpc);
  // In the memory window a device number is shifted by 15, a function by 12 and a bus by 20, so
  // device 31 starts at 0xF8000.
  EXPECT_EQ(Lines.ReadMemory(Bus::PciExpressBase + (31 << 15), 4), 0x9D4E8086u);
  // Nothing claims device 22, yet this does not end the boot as other unclaimed memory does:
  // software finds out which functions exist by reading here.
  EXPECT_EQ(Lines.ReadMemory(Bus::PciExpressBase + (22 << 15) + 2, 2), 0xFFFFu);
  Lines.WriteMemory(Bus::PciExpressBase + (22 << 15), 4, 0); // dropped, as on hardware
}

TEST(Board, PortsReachTheirDevices) {
  auto  Settings = Parsed("seed = 3\n");
  Board Machine(Settings);
  // Throws if building the board left a setting unread, so it also proves that "seed" is known to
  // the model.
  Settings.RejectUnread();
  auto &Lines = Machine.Lines();

  // Post codes: the high byte at 0x81, then the low one at 0x80; a wide write is a code of its width.
  Lines.WriteIo(0x81, 1, 0x0B);
  Lines.WriteIo(0x80, 1, 0x02);
  Lines.WriteIo(0x80, 4, 0x1111A001);
  EXPECT_EQ(Machine.Find<PostCodePorts>()->Codes(), (std::vector<U32>{0xB02, 0x1111A001}));

  // Configuration ports reach the same functions as the memory window.
  // (D22 F0 is the management engine's on every board; F7 is free.)
  RegisterStore Heci(0x1000);
  Heci.Set32(0x64, 0xCAFE0001);
  Lines.ClaimPciFunction("heci", {0, 22, 7}, Heci);
  // Bit 31 enables the access, 22 << 11 is 0xB000, 7 << 8 is 0x700 and the register is 0x64. If
  // 0xCF9 were part of this address, the byte read there below would be 0xB7 instead of 0.
  Lines.WriteIo(0xCF8, 4, 0x8000B764);
  EXPECT_EQ(Lines.ReadIo(0xCFC, 4), 0xCAFE0001u);
  EXPECT_EQ(Lines.ReadIo(0xCF9, 1), 0u); // port 0xCF9 is the reset register, not the address's second byte
}

TEST(Board, ResetControlDrivesTheResetKinds) {
  const struct {
    U8        Value;
    bool      GlobalArmed;
    ResetKind Expected;
  } Cases[] = {{0x06, false, ResetKind::Warm}, {0x0E, false, ResetKind::Cold}, {0x0E, true, ResetKind::Global}};
  for (const auto &Case : Cases) {
    // A reset ends the boot by exception, so each case gets a board of its own.
    auto  Settings = Parsed("seed = 1\n");
    Board Machine(Settings);
    Machine.Start(ResetKind::PowerOn);
    Machine.Resets().ArmGlobalReset(Case.GlobalArmed);
    Machine.Lines().WriteIo(0xCF9, 1, 0x02); // no reset without bit 2
    EXPECT_EQ(Machine.Lines().ReadIo(0xCF9, 1), 0x02u);
    try {
      Machine.Lines().WriteIo(0xCF9, 1, Case.Value);
      // The cast to int makes the stream print a number; a U8 would come out as a character.
      ADD_FAILURE() << "no reset for 0x" << std::hex << int(Case.Value);
    } catch (const BootEnd &End) {
      EXPECT_EQ(End.Kind, EndKind::Reset);
      EXPECT_EQ(End.Next, Case.Expected);
    }
  }
}

TEST(Clock, AlarmsRunInOrderAndMayEndTheBoot) {
  Clock            Time;
  std::vector<int> Order;
  Time.At(300, [&] { Order.push_back(3); });
  Time.At(100, [&] { Order.push_back(1); });
  const auto Cancelled = Time.At(200, [&] { Order.push_back(2); });
  Time.Cancel(Cancelled);
  // The exception leaves Advance at the moment this alarm is due, so the clock stands at 400 and
  // not at 1000. The alarm is already off the list by then, which is why none remains.
  Time.At(400, [] { throw BootEnd(EndKind::Reset, "watchdog", ResetKind::Cold); });
  EXPECT_THROW(Time.Advance(1000), BootEnd);
  EXPECT_EQ(Order, (std::vector<int>{1, 3}));
  EXPECT_EQ(Time.Now(), 400u);
  EXPECT_FALSE(Time.HasAlarm());
}

TEST(RealTimeClock, CountsVirtualTimeAndKeepsItsRamAcrossResets) {
  auto  Settings = Parsed("rtc.time = 2026-12-31 23:59:30\n");
  Board Machine(Settings);
  Settings.RejectUnread();
  auto &Lines = Machine.Lines();
  auto  Read  = [&](U8 Index) {
    // Bit 7 of the index port masks the NMI and the low bits choose the register, so every Read
    // leaves the NMI masked, as checked below.
    Lines.WriteIo(0x70, 1, 0x80 | Index);
    return Lines.ReadIo(0x71, 1);
  };
  EXPECT_EQ(Read(0), 0x30u); // BCD seconds
  EXPECT_EQ(Read(4), 0x23u);
  EXPECT_EQ(Read(9), 0x26u);
  EXPECT_TRUE(Machine.Find<RealTimeClock>()->NmiMasked());
  // 23:59:30 plus 45 seconds is 00:00:15 on 1 January 2027, so a single step carries through the
  // minute, hour, day, month and year.
  Machine.Time().Advance(45 * Second);
  EXPECT_EQ(Read(0), 0x15u);
  EXPECT_EQ(Read(7), 0x01u); // the new year
  EXPECT_EQ(Read(8), 0x01u);
  EXPECT_EQ(Read(9), 0x27u);

  // Binary mode, and setting the hour moves the clock.
  Lines.WriteIo(0x70, 1, 0x0B);
  // Register 0x0B takes 0x06: bit 2 selects binary values and bit 1 the 24-hour clock. From here
  // on the seconds read as 15 instead of 0x15.
  Lines.WriteIo(0x71, 1, 0x06);
  Lines.WriteIo(0x70, 1, 0x04);
  Lines.WriteIo(0x71, 1, 7);
  EXPECT_EQ(Read(4), 7u);
  EXPECT_EQ(Read(0), 15u);

  // The upper bank through 0x72/0x73, and the alias pair 0x74/0x75 of the lower one.
  Lines.WriteIo(0x72, 1, 0xC0);
  Lines.WriteIo(0x73, 1, 0x5A);
  Lines.WriteIo(0x74, 1, 0x0B);
  EXPECT_EQ(Lines.ReadIo(0x75, 1), 0x06u);
  Machine.Start(ResetKind::Cold);
  EXPECT_EQ(Machine.Find<RealTimeClock>()->Cmos(0xC0), 0x5A);

  // The text itself parses; the bad time is found when the board reads it, so the constructor
  // throws.
  auto Bad = Parsed("rtc.time = yesterday\n");
  EXPECT_THROW(Board{Bad}, DescriptionError);
}

TEST(Hpet, CountsAt24MhzOnlyWhileEnabled) {
  // Starts 16 counts below 2^32, so that the carry into the upper half comes right after the
  // counter is enabled.
  auto  Settings = Parsed("hpet.start = 0xFFFFFFF0\n");
  Board Machine(Settings);
  Machine.Start(ResetKind::PowerOn);
  auto &Lines = Machine.Lines();
  // 10^15 fs divided by 24,000,000 is 41,666,666.67, cut to a whole number.
  EXPECT_EQ(Lines.ReadMemory(0xFED00004, 4), 41666666u); // the period in femtoseconds
  EXPECT_EQ(Lines.ReadMemory(0xFED000F0, 4), 0xFFFFFFF0u);
  Machine.Time().Advance(Millisecond);
  EXPECT_EQ(Lines.ReadMemory(0xFED000F0, 4), 0xFFFFFFF0u); // stopped

  Lines.WriteMemory(0xFED00010, 4, 1);
  Machine.Time().Advance(Millisecond);
  // One millisecond at 24 MHz is 24,000 counts; less the 16 before the wrap, the lower half is at
  // 23,984 or slightly above.
  const U64 Low = Lines.ReadMemory(0xFED000F0, 4), High = Lines.ReadMemory(0xFED000F4, 4);
  EXPECT_EQ(High, 1u);           // a 64-bit counter: the carry goes to the upper half
  EXPECT_GE(Low, 24000u - 0x10); // the lower half wrapped after 16 of the 24,000 counts
  EXPECT_LT(Low, 24100u);

  Lines.WriteMemory(0xFED000F0, 4, 5); // ignored while running
  EXPECT_GT(Lines.ReadMemory(0xFED000F0, 4), 5u);

  // The second argument picks the 4 KB step above 0xFED00000, here 0xFED02000. The old address is
  // given up, so reading it ends the boot.
  Machine.Find<Hpet>()->Decode(true, 2);
  EXPECT_EQ(Lines.ReadMemory(0xFED02004, 4), 41666666u);
  EXPECT_EQ(EndOf([&] { Lines.ReadMemory(0xFED00004, 4); }), EndKind::Fault);
}

TEST(ManagementEngine, ReportsItsMemorySizeAtOnceOrAfterTheBoardsDelay) {
  constexpr U64 Request = Bus::PciExpressBase + (22 << 15) + 0x44; // HECI1 +0x44
  auto          Prompt  = Parsed("seed = 1\n");
  Board         Machine(Prompt);
  Machine.Start(ResetKind::PowerOn);
  // Bit 16 says that the size is valid and the low bits hold it in megabytes. Byte 2 of the
  // register is therefore 1, and it still is after the write below.
  EXPECT_EQ(Machine.Lines().ReadMemory(Request, 4), 0x10000u | 32); // valid, 32 MB
  Machine.Lines().WriteMemory(Request, 4, 0);                       // the engine's register: writes are dropped
  EXPECT_EQ(Machine.Lines().ReadMemory(Request + 2, 1), 1u);

  auto  Late = Parsed("me.memory-mb = 64\nme.memory-ready-ms = 5\n");
  Board Slow(Late);
  Slow.Start(ResetKind::PowerOn);
  EXPECT_EQ(Slow.Lines().ReadMemory(Request, 4), 0u);
  // The value appears exactly when the delay has run out, not one step later.
  Slow.Time().Advance(5 * Millisecond);
  EXPECT_EQ(Slow.Lines().ReadMemory(Request, 4), 0x10000u | 64);
  Slow.Start(ResetKind::Warm); // the engine starts over with every reset
  EXPECT_EQ(Slow.Lines().ReadMemory(Request, 4), 0u);
}

} // namespace
} // namespace Emulation

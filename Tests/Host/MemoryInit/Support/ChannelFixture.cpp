// The simulated platform of the training tests.
#include "ChannelFixture.h"

#include "Sequencer.h"
#include "TaskSteps.h"

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
}

namespace MrcTest {

// Gives the training code a complete platform in memory: a channel model behind the controller's
// registers, the host and sequencer records, and a service table. The constructor builds the model
// from a board description and points Current at the new object; the static service functions
// reach the platform through that pointer, so one platform should be alive at a time. Register
// accesses inside the controller's window go to the model, and others to a plain map.
// PlaceTrainedDelays skips the training by working out delays from the model's hidden values and
// writing them to both the registers and the records, with the DRAM reset in the middle.
ChannelPlatform *ChannelPlatform::Current = nullptr;

namespace {

// Does not check for null, so the services may only be called while a platform exists.
ChannelPlatform &Platform() {
  return *ChannelPlatform::Current;
}

// The service table holds plain function pointers, which cannot carry an object; this and the
// wrappers below therefore forward to the current platform.
UINT32 EFIAPI Read32(UINT32 Address) {
  return Platform().MmioRead32(Address);
}
UINT64 EFIAPI Read64(UINT32 Address) {
  return Platform().MmioRead64(Address);
}
VOID EFIAPI Write8(UINT32 Address, UINT8 Value) {
  Platform().MmioWrite(Address, 1, Value);
}
VOID EFIAPI Write32(UINT32 Address, UINT32 Value) {
  Platform().MmioWrite(Address, 4, Value);
}
VOID EFIAPI Write64(UINT32 Address, UINT64 Value) {
  Platform().MmioWrite(Address, 8, Value);
}
UINT64 EFIAPI TimeStampService(VOID *) {
  return Platform().NextTimeStamp();
}
// The line is active low: level 0 means that reset is asserted.
VOID EFIAPI DramReset(UINT32, UINT32 Level) {
  Platform().SetDramReset(Level == 0);
}
VOID EFIAPI PostCodeService(VOID *, UINT16 Code) {
  Platform().PostCode(Code);
}
// A test chooses the answer per task id through HookAnswers; an id without an entry answers 0.
UINT32 EFIAPI TaskHook(VOID *, UINT32 Id, UINT32) {
  auto Found = Platform().HookAnswers.find(Id);
  return Found == Platform().HookAnswers.end() ? 0 : Found->second;
}
VOID EFIAPI CopyMemService(VOID *Destination, const VOID *Source, UINT32 Count) {
  CopyMem(Destination, Source, Count);
}
VOID EFIAPI SetMemService(VOID *Destination, UINT32 Count, UINT8 Value) {
  SetMem(Destination, Count, Value);
}
// SetMem32 of BaseMemoryLib takes a length in bytes, so Count is bytes here and not a number of
// 32-bit words.
VOID EFIAPI SetMem32Service(VOID *Destination, UINT32 Count, UINT32 Value) {
  SetMem32(Destination, Count, Value);
}
VOID EFIAPI Random32(UINT32 *Value) {
  *Value = Platform().Random();
}
// Reads back what SetDdrVoltage stored, so code that sets a voltage and checks it sees its own
// value.
UINT32 EFIAPI GetDdrVoltage(VOID *, UINT32) {
  return Platform().DdrVoltageMv;
}
VOID EFIAPI SetDdrVoltage(VOID *, UINT32, UINT32 TargetMv) {
  Platform().DdrVoltageMv = TargetMv;
}
// The usual PCI Express configuration layout: 4 KB a function, 8 functions a device, 32 devices a
// bus. Device 2, function 0, register 0x10 on bus 0 gives 0x10010.
UINT32 EFIAPI PciExpressOffset(UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register) {
  return static_cast<UINT32>(Bus) << 20 | static_cast<UINT32>(Device) << 15 | static_cast<UINT32>(Function) << 12 |
         Register;
}

// Describe fills this by position, so adding or moving a field means changing its rows in the same
// order.
struct BoardDescription {
  MrcDramType Dram;
  UINT32      DataRate;
  UINT32      TckFs;
  MrcCpuId    Cpu;
  UINT8       RankPresent[MrcChannelCount]; // two bits a DIMM
  bool        Ecc;
  bool        Mirrored; // the odd rank of each dual-rank DIMM
  UINT16      Cl, Cwl, Twr, Trtp, CommandRate;
  UINT8       DeviceWidth, BanksPerGroup, BankGroups;
  UINT32      Rows;
  UINT16      Columns;
  // Size of one rank; DescribeBoard multiplies it by the ranks of each DIMM.
  UINT32      RankSizeMb;
};

constexpr BoardDescription Describe(TrainingBoard Board) {
  switch (Board) {
    case TrainingBoard::F:
      return {MrcDramType::Ddr4,
              2400,
              833333,
              MrcCpuId::LowPowerB,
              {1, 1},
              false,
              false,
              17,
              16,
              18,
              9,
              2,
              8,
              4,
              4,
              65536,
              1024,
              8192};
    case TrainingBoard::Ddr4OneChannel:
      return {MrcDramType::Ddr4,
              2400,
              833333,
              MrcCpuId::LowPowerB,
              {1, 0},
              false,
              false,
              17,
              16,
              18,
              9,
              2,
              8,
              4,
              4,
              65536,
              1024,
              8192};
    // The counterpart of the one-channel board with the memory on channel 1, which exposes code
    // that takes channel 0 for granted.
    case TrainingBoard::Ddr4Channel1:
      return {MrcDramType::Ddr4,
              2400,
              833333,
              MrcCpuId::LowPowerB,
              {0, 1},
              false,
              false,
              17,
              16,
              18,
              9,
              2,
              8,
              4,
              4,
              65536,
              1024,
              8192};
    // 0xF populates the four ranks of a channel, two DIMMs of two ranks. With ECC there are nine
    // lanes, and the odd ranks are mirrored.
    case TrainingBoard::Ddr4TwoDimmsEcc:
      return {MrcDramType::Ddr4,
              2133,
              938000,
              MrcCpuId::DesktopA,
              {0xF, 0xF},
              true,
              true,
              15,
              14,
              16,
              8,
              2,
              8,
              4,
              4,
              32768,
              1024,
              4096};
    // Channel 0 has two ranks and channel 1 has one, so the channels differ in size: 4096 MB
    // against 2048 MB.
    case TrainingBoard::Ddr3Unequal:
      return {MrcDramType::Ddr3,
              1600,
              1250000,
              MrcCpuId::DesktopA,
              {3, 1},
              false,
              false,
              11,
              8,
              12,
              6,
              1,
              8,
              8,
              1,
              32768,
              1024,
              2048};
    case TrainingBoard::Lpddr3LowPower:
      return {MrcDramType::Lpddr3,
              1867,
              1071000,
              MrcCpuId::LowPowerA,
              {1, 1},
              false,
              false,
              14,
              8,
              14,
              8,
              1,
              32,
              8,
              1,
              16384,
              1024,
              4096};
  }
  return {};
}

// A type that is neither DDR3 nor LPDDR3 is modelled as DDR4.
Sim::DramKind KindOf(MrcDramType Type) {
  return Type == MrcDramType::Ddr3     ? Sim::DramKind::Ddr3
         : Type == MrcDramType::Lpddr3 ? Sim::DramKind::Lpddr3
                                       : Sim::DramKind::Ddr4;
}

} // namespace

// One seed drives both the model's hidden delays and the random number service, so a failing run
// can be repeated with the same seed.
ChannelPlatform::ChannelPlatform(TrainingBoard Board, UINT64 Seed, const Sim::ChannelFaults &Faults)
    : mBoard(Board), mRandom(Seed) {
  const BoardDescription D = Describe(Board);
  Sim::ChannelLayout     Layout;
  Layout.Kind = KindOf(D.Dram);
  for (UINT32 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    Layout.RankMask[Channel] = D.RankPresent[Channel];
    // One bit per DIMM, set when its odd rank (bit 1 or bit 3 of the mask) is populated: 0xF on a
    // mirrored board gives 3.
    Layout.Mirrored[Channel] =
        D.Mirrored ? ((D.RankPresent[Channel] & 2) ? 1 : 0) | ((D.RankPresent[Channel] & 8) ? 2 : 0) : 0;
  }
  Layout.Ecc  = D.Ecc;
  Layout.X8   = D.DeviceWidth == 8;
  Layout.Seed = Seed;
  mModel      = std::make_unique<Sim::ChannelModel>(Layout, Faults);

  // Zero-filled, because the records are only partly written below and the remaining fields count
  // as zero.
  mHost      = static_cast<MrcHostRecord *>(AllocateZeroPool(sizeof(MrcHostRecord)));
  mSequencer = static_cast<MrcSequencerState *>(AllocateZeroPool(sizeof(MrcSequencerState)));
  mTable     = static_cast<MrcServiceTable *>(AllocateZeroPool(sizeof(MrcServiceTable)));
  // Needs no clearing, as the whole structure is assigned on the next line.
  mLimits    = static_cast<MrcMarginLimitTable *>(AllocatePool(sizeof(MrcMarginLimitTable)));
  *mLimits   = MrcDefaultMarginLimits();
  Current    = this;

  auto &P               = mTable->Platform;
  P.MmioRead32          = Read32;
  P.MmioRead64          = Read64;
  P.MmioWrite8          = Write8;
  P.MmioWrite32         = Write32;
  P.MmioWrite64         = Write64;
  P.GetTimeStamp        = TimeStampService;
  P.DramResetControl    = DramReset;
  P.PostCode            = PostCodeService;
  P.TaskHook            = TaskHook;
  P.CopyMem             = CopyMemService;
  P.SetMem              = SetMemService;
  P.SetMem32            = SetMem32Service;
  P.GetRandom32         = Random32;
  P.GetDdrVoltage       = GetDdrVoltage;
  P.SetDdrVoltage       = SetDdrVoltage;
  P.GetPciExpressOffset = PciExpressOffset;

  mHost->Signature            = MrcHostSignature;
  mHost->TotalSize            = sizeof(MrcHostRecord);
  mHost->Output.Size          = sizeof(MrcOutputRegion);
  mHost->Input.Services       = mTable;
  mHost->Input.MchBar         = MchBar;
  mHost->Input.HpetBase       = HpetBase;
  mHost->Input.PciExpressBase = PciExpressBase;
  mHost->Sequencer            = mSequencer;
  mSequencer->Size            = sizeof(MrcSequencerState);
  mSequencer->MarginLimits    = mLimits;
  // Comes last because it writes into the host record allocated and linked above.
  DescribeBoard(Seed);
}

// Clears Current only if it still points here, so destroying an older platform does not cut off a
// newer one. The model is released by its own smart pointer; the four records come from the pool
// and are freed by hand.
ChannelPlatform::~ChannelPlatform() {
  if (Current == this) {
    Current = nullptr;
  }
  FreePool(mHost);
  FreePool(mSequencer);
  FreePool(mTable);
  FreePool(mLimits);
}

void ChannelPlatform::DescribeBoard(UINT64) {
  const BoardDescription D   = Describe(mBoard);
  MrcInputRegion        &In  = mHost->Input;
  MrcOutputRegion       &Out = mHost->Output;
  // Timings and voltages are filled in for this profile only. The host was zero-filled, so it is
  // profile value 0; a test that selects another one later finds zeros there.
  const UINT32           P   = static_cast<UINT32>(In.Policy.Profile);

  In.CpuId       = D.Cpu;
  In.LowPowerCpu = D.Cpu == MrcCpuId::LowPowerA || D.Cpu == MrcCpuId::LowPowerB ? 1 : 0;
  In.OtherCpu    = In.LowPowerCpu ? 0 : 1;
  // The two-DIMM DDR4 board carries its termination rows in board types 1 and 7.
  In.BoardType     = mBoard == TrainingBoard::Ddr4TwoDimmsEcc ? 1 : 0;
  In.Policy.Flags  = static_cast<UINT32>(MemoryConfigFlags::RemapAllowed.Of(1) | MemoryConfigFlags::DecoderBit8.Of(1) |
                                        MemoryConfigFlags::DecoderBit9.Of(1));
  In.DdrIoSupplyMv = 950;
  In.Compensation  = {{200, 200, 200}, {100, 100, 100, 100, 100}};

  Out.DramType       = D.Dram;
  Out.DataRate       = D.DataRate;
  Out.MaxDataRate    = D.DataRate;
  Out.TckFs          = D.TckFs;
  Out.MinTckFs       = D.TckFs;
  // Half a clock in picoseconds: fs / 1000 / 2, truncated, so 833333 fs gives 416.
  Out.UnitIntervalPs = static_cast<UINT16>(D.TckFs / 2000);
  Out.EccEnabled     = D.Ecc ? 1 : 0;
  Out.LaneCount      = D.Ecc ? 9 : 8;
  Out.VddMv[P]       = D.Dram == MrcDramType::Ddr3 ? 1350 : 1200;
  UINT8 Channels = 0, Ranks = 0;
  for (UINT32 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const UINT8 Present = D.RankPresent[Channel];
    if (Present == 0) {
      In.Channels[Channel].State = MrcRecordState::Disabled;
      continue;
    }
    Channels |= 1 << Channel;
    // Collects the ranks found on either channel: masks 3 and 1 give 3, so a bit here does not
    // mean that both channels have the rank.
    Ranks |= Present;
    In.Channels[Channel].State = MrcRecordState::Present;
    MrcChannelOutput &Ch       = Out.Channels[Channel];
    Ch.State                   = MrcRecordState::Present;
    Ch.RankPresent             = Present;
    MrcTimingSet T             = {};
    T.TckFs                    = D.TckFs;
    T.CommandRate              = D.CommandRate;
    T.Cl                       = D.Cl;
    T.Cwl                      = D.Cwl;
    T.Twr                      = D.Twr;
    T.Trtp                     = D.Trtp;
    T.TrcdTrp                  = D.Cl;
    Ch.Timings[P]              = T;
    for (UINT32 Dimm = 0; Dimm < MrcDimmsPerChannel; ++Dimm) {
      // Two bits per slot: with 0xF, shifting by 2 and masking leaves 3 for the second DIMM as
      // well, which stands for two ranks.
      const UINT8 DimmRanks = (Present >> (2 * Dimm)) & 3;
      if (DimmRanks == 0) {
        continue;
      }
      Ch.DimmCount++;
      MrcDimmOutput &Out1 = Ch.Dimms[Dimm];
      Out1.State          = MrcRecordState::Present;
      Out1.DramType       = D.Dram;
      Out1.Ranks          = DimmRanks == 3 ? 2 : 1;
      Out1.Rank1Mirrored  = D.Mirrored && Out1.Ranks == 2 ? 1 : 0;
      Out1.Ecc            = D.Ecc ? 1 : 0;
      Out1.LaneCount      = D.Ecc ? 9 : 8;
      Out1.DeviceWidth    = D.DeviceWidth;
      Out1.BanksPerGroup  = D.BanksPerGroup;
      Out1.BankGroups     = D.BankGroups;
      Out1.Rows           = D.Rows;
      Out1.Columns        = D.Columns;
      Out1.SizeMb         = D.RankSizeMb * Out1.Ranks;
      Out1.Timings[P]     = T;
      Out1.VddMv[P]       = Out.VddMv[P];
      Ch.SizeMb += Out1.SizeMb;
    }
  }
  Out.ChannelMask                  = Channels;
  Out.RankMask                     = Ranks;
  Out.Controller.State             = MrcRecordState::Present;
  Out.Controller.PopulatedChannels = static_cast<UINT8>((Channels & 1) + ((Channels >> 1) & 1));
  In.EnabledChannels               = Channels;
}

// A 64-bit linear congruential step modulo 2^64. The upper half is returned because the low bits
// of such a generator repeat after short periods.
UINT32 ChannelPlatform::Random() {
  mRandom = mRandom * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<UINT32>(mRandom >> 32);
}

UINT32 ChannelPlatform::MmioRead32(UINT32 Address) {
  // The timer's main counter. It moves on by 4096 with each read, so a loop that waits for time to
  // pass ends without real waiting.
  if (Address == HpetBase + 0xF0) {
    mHpet += 4096;
    return mHpet;
  }
  // The model works with offsets into the window, not with addresses. Outside it, a register that
  // was never written reads as 0.
  if (Address >= MchBar && Address < MchBar + Sim::ChannelRegisters::Span) {
    return static_cast<UINT32>(mModel->Read(Address - MchBar, 4));
  }
  auto Found = mOtherMmio.find(Address);
  return Found == mOtherMmio.end() ? 0 : Found->second;
}

UINT64 ChannelPlatform::MmioRead64(UINT32 Address) {
  if (Address >= MchBar && Address < MchBar + Sim::ChannelRegisters::Span) {
    return mModel->Read(Address - MchBar, 8);
  }
  // Outside the window a 64-bit value is put together from two 32-bit reads, matching how an
  // 8-byte write is stored as two entries.
  return MmioRead32(Address) | static_cast<UINT64>(MmioRead32(Address + 4)) << 32;
}

void ChannelPlatform::MmioWrite(UINT32 Address, unsigned Size, UINT64 Value) {
  if (Address >= MchBar && Address < MchBar + Sim::ChannelRegisters::Span) {
    mModel->Write(Address - MchBar, Size, Value);
    // Bit 0 at offset 0x4800 starts the test engine. The callback runs after the model has taken
    // the write, so a test can change the model between one engine run and the next.
    if (AfterEngineRun && Address - MchBar == 0x4800 && (Value & 1) != 0) {
      AfterEngineRun(*mModel);
    }
    return;
  }
  mOtherMmio[Address] = static_cast<UINT32>(Value);
  if (Size == 8) {
    mOtherMmio[Address + 4] = static_cast<UINT32>(Value >> 32);
  }
}

void ChannelPlatform::SetDramReset(bool Asserted) {
  // Keeps the history of the line so that a test can check the order in which reset was asserted
  // and released.
  mResetLine.push_back(Asserted);
  mModel->SetDramReset(Asserted);
}

void ChannelPlatform::InitialiseDram() {
  // ASSERT returns from this function only; the caller carries on after a failure, which is still
  // recorded.
  ASSERT_EQ(MrcJedecReset(*mHost), MrcStatus::Success);
}

namespace {

// The model's register map, kept apart from the product's names so that a wrong offset there shows.
constexpr UINT32 ClockPhase = 0x180C, ChipSelect = 0x1C18, Group1 = 0x1408, Group2 = 0x1A08, Group3 = 0x1208;
constexpr UINT32 RoundTrip = 0x4020, IoLatencyRegister = 0x4024, CasTiming = 0x4070, WriteLevel = 0x4278;
// The first is a register offset; LeastLatency is the IO latency, in its register's units, given
// to each populated rank.
constexpr UINT32 Generators = 0x3684, LeastLatency = 2;

// Lanes lie 0x200 apart with the two channels interleaved at 0x100: lane 3 of channel 1 at offset
// 0x6C is 0x76C.
UINT32 Lane(UINT32 Channel, UINT32 LaneIndex, UINT32 Offset) {
  return 0x200 * LaneIndex + 0x100 * Channel + Offset;
}

} // namespace

void ChannelPlatform::PlaceTrainedDelays() {
  // On an LPDDR3 board this returns before anything is written, so the platform stays as it was.
  ASSERT_NE(mHost->Output.DramType, MrcDramType::Lpddr3) << "the LPDDR3 command bus is not placed";
  MrcOutputRegion &Out   = mHost->Output;
  const bool       Ddr4  = Out.DramType == MrcDramType::Ddr4;
  const UINT32     Lanes = Out.LaneCount;
  // Writes to the model directly and bypasses MmioWrite, so offsets are used instead of addresses
  // and AfterEngineRun is not triggered.
  auto             Put   = [&](UINT32 Offset, UINT32 Value) { mModel->Write(Offset, 4, Value); };

  // The command bus first: the DRAM loses commands sent outside its eye.
  UINT32 Vref = 0;
  for (UINT32 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const Sim::HiddenChannel &H  = mModel->Hidden(Channel);
    MrcChannelOutput         &Ch = Out.Channels[Channel];
    if (Ch.State != MrcRecordState::Present) {
      continue;
    }
    UINT32 Clock = 0, Select = 0;
    INT32  KeffSum = 0, Count = 0;
    for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      // 64 is the middle of the 7-bit phase, and the hidden offset shifts it: -3 gives 61. The
      // mask keeps a value out of the next rank's field.
      const UINT32 K = static_cast<UINT32>((64 + H.Hc[Rank]) & 0x7F);
      Clock |= K << (7 * Rank);
      Select |= 64U << (7 * Rank);
      Ch.ClockPhase[Rank]       = static_cast<UINT8>(K);
      Ch.ChipSelectPhase[Rank]  = 64;
      Ch.ChipSelectPhase2[Rank] = 64;
      // Only populated ranks enter the average, since the command lines are shared and must suit
      // the clocks that are really in use.
      if (((Ch.RankPresent >> Rank) & 1) != 0) {
        KeffSum += 64 + H.Hc[Rank];
        Count++;
      }
    }
    // The mean clock of the ranks, 64 if there are none: offsets 2 and 5 give (66 + 69) / 2 = 67.
    // The command groups are placed at their hidden distance from it.
    const INT32  Keff = Count == 0 ? 64 : KeffSum / Count;
    const UINT32 C1 = static_cast<UINT32>(Keff - H.H1[0]), C2 = static_cast<UINT32>(Keff - H.H2[0]);
    Put(ClockPhase + 0x100 * Channel, Clock);
    Put(ChipSelect + 0x100 * Channel, Select);
    Put(Group1 + 0x100 * Channel, C1 | C1 << 7);
    Put(Group2 + 0x100 * Channel, C2 | C2 << 7);
    Put(Group3 + 0x100 * Channel, C2 | C2 << 7);
    Ch.CommandGroups.Group1Half0 = Ch.CommandGroups.Group1Half1 = C1;
    Ch.CommandGroups.Group2 = Ch.CommandGroups.Group3 = C2;
    // The generators: command voltage in bits 6:0 (DDR4 channel 1: 13:7), data voltage of the other types in 20:14
    // (channel 0) and 13:7 (channel 1).
    if (Channel == 0 || !Ddr4) {
      Vref = (Vref & ~0x7Fu) | (static_cast<UINT32>(H.Vc) & 0x7F);
    } else {
      // Clears the field before setting it, so that the channel 0 voltage already collected in
      // Vref is kept.
      Vref = (Vref & ~(0x7Fu << 7)) | (static_cast<UINT32>(H.Vc) & 0x7F) << 7;
    }
    if (!Ddr4) {
      Vref |= (static_cast<UINT32>(H.Vw) & 0x7F) << (Channel == 0 ? 14 : 7);
    }
    // CAS latencies as the controller set-up programs them.
    const MrcTimingSet &T   = Ch.Timings[static_cast<UINT32>(mHost->Input.Policy.Profile)];
    // CL starts at bit 16 and CWL minus one at bit 21: 17 and 16 give 0x110000 + 0x1E00000 =
    // 0x1F10000.
    const UINT32        Cas = static_cast<UINT32>(T.Cl) << 16 | static_cast<UINT32>(T.Cwl - 1) << 21;
    Put(CasTiming + 0x400 * Channel, Cas);
    // The sequencer's copy must equal the register, because code that starts from the copy would
    // otherwise write back stale latencies.
    mSequencer->Channels[Channel].Timing4070 = Cas;
  }
  // The generators share one register between the channels, so it is written once, after both have
  // added their fields.
  Put(Generators, Vref);
  mSequencer->VrefGenerator = Vref;
  // Has to come after the clocks, commands, voltage and CAS latencies are in place and before the
  // data delays: the mode registers are set over the command bus just placed.
  InitialiseDram();

  for (UINT32 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const Sim::HiddenChannel &H  = mModel->Hidden(Channel);
    MrcChannelOutput         &Ch = Out.Channels[Channel];
    if (Ch.State != MrcRecordState::Present) {
      continue;
    }
    UINT32 RoundTrips = 0, Latencies = 0, Levels = 0;
    for (UINT32 L = 0; L < Lanes; ++L) {
      // The receive gate opens from 64 to 64 x 10 ticks after the IO latency.
      Put(Lane(Channel, L, 0x6C), 7u << 18);
      mSequencer->Channels[Channel].Lane6C[L] = 7u << 18;
      // Half of Vr, rounded down for negative values too: 5 gives 2 and -5 gives -3, where plain
      // division would give -2.
      Ch.ReadR4[L]                            = static_cast<INT8>(H.Vr[L] >= 0 ? H.Vr[L] / 2 : -((-H.Vr[L] + 1) / 2));
    }
    for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (((Ch.RankPresent >> Rank) & 1) == 0) {
        continue;
      }
      // Receive enable: T = E - 64 + G on every lane, with one round trip for the rank.
      INT32 Target[MrcLaneCount], Least = 1 << 20;
      for (UINT32 L = 0; L < Lanes; ++L) {
        // The targets of the rank's lanes are gathered first, because one round trip serves them
        // together and must suit the earliest.
        Target[L] = mModel->ExpectedTime(Channel, Rank, L) - 64 + H.Lane[Rank][L].G;
        Least     = Target[L] < Least ? Target[L] : Least;
      }
      // Takes whole steps of 64 ticks out of the earliest target and leaves it 64 to 127: a Least
      // of 300 gives 3 steps, and 300 - 192 = 108 remains for the lane's own delay.
      const INT32 Steps = (Least - 64) / 64; // RT - L
      // Eight bits a rank. Adding the IO latency here and programming it separately keeps the
      // difference of the two equal to Steps.
      RoundTrips |= static_cast<UINT32>(Steps + static_cast<INT32>(LeastLatency)) << (8 * Rank);
      Latencies |= LeastLatency << (4 * Rank);
      Ch.RoundTripLatency[Rank] = static_cast<UINT8>(Steps + LeastLatency);
      Ch.IoLatency[Rank]        = LeastLatency;
      Levels |= 1u << (2 * Rank);
      for (UINT32 L = 0; L < Lanes; ++L) {
        // The index uses the full lane count even when the board has eight lanes, so the place of
        // a rank's entries does not depend on ECC.
        const UINT32 K    = L + MrcLaneCount * Rank;
        const auto  &Here = H.Lane[Rank][L];
        Ch.ReadR0[K]      = static_cast<UINT16>(Target[L] - 64 * Steps);
        Ch.ReadR1[K]      = static_cast<UINT8>(32 + Here.Xp);
        Ch.ReadR3[K]      = static_cast<UINT8>(32 + Here.Xn);
        // Write levelling lands the strobe on its arrival one clock early (f = 1).
        const INT32 Arrival = Here.S + mModel->EffectiveClock(Channel, Rank, L) - 64;
        // 128 ticks are one clock; the level code 1 set for the rank above adds that clock back,
        // so the two must change together.
        Ch.WriteW1[K]       = static_cast<UINT16>(Arrival - 128);
        Ch.WriteW0[K]       = static_cast<UINT16>(Arrival - 128 + 32 + Here.Y);
        UINT32 Codes        = 0;
        for (UINT32 Bit = 0; Bit < 8; ++Bit) {
          Codes |= static_cast<UINT32>(H.N[L][Bit] & 0xF) << (4 * Bit);
          // 8 is the middle of the 4-bit deskew range; the same setting goes to the registers
          // below as 0x88888888, one digit per bit.
          Ch.ReadDeskew.Bit[Rank][L][Bit].Value     = 8;
          Ch.WriteDeskew.Bit[Rank][L][Bit].Value    = 8;
          Ch.ReceiverOffset.Bit[Rank][L][Bit].Value = static_cast<UINT8>(H.N[L][Bit] & 0xF);
        }
        // Packs the read delays into the lane's register. The mask cuts the signed R4 down to six
        // bits, so -3 becomes 0x3D and does not spill over.
        const UINT32 Read = Ch.ReadR0[K] | static_cast<UINT32>(Ch.ReadR1[K]) << 9 |
                            static_cast<UINT32>(Ch.ReadR3[K]) << 20 | (static_cast<UINT32>(Ch.ReadR4[L]) & 0x3F) << 26;
        const UINT32 Write = Ch.WriteW0[K] | static_cast<UINT32>(Ch.WriteW1[K]) << 9;
        Put(Lane(Channel, L, 4 * Rank), Read);
        Put(Lane(Channel, L, 0x20 + 4 * Rank), Write);
        Put(Lane(Channel, L, 0x10 + 4 * Rank), 0x88888888);
        Put(Lane(Channel, L, 0x30 + 4 * Rank), 0x88888888);
        Put(Lane(Channel, L, 0x50 + 4 * Rank), Codes);
      }
    }
    // Written once per channel after the rank loop, since each of these registers holds the fields
    // of its four ranks.
    Put(RoundTrip + 0x400 * Channel, RoundTrips);
    Put(IoLatencyRegister + 0x400 * Channel, Latencies);
    Put(WriteLevel + 0x400 * Channel, Levels);
    mSequencer->Channels[Channel].Latency4024 = Latencies;
    for (UINT32 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
      if (((Ch.RankPresent >> Rank) & 1) != 0) {
        // Checks the placement against the model itself, so that a test starting from trained
        // delays does not blame the code under test for a wrong start.
        EXPECT_TRUE(mModel->Passes(Channel, Rank)) << "channel " << Channel << " rank " << Rank;
      }
    }
  }
}

} // namespace MrcTest

// The address decoder reads the controller through IoLib rather than the service table.
extern "C" UINT64 EFIAPI MmioRead64(UINTN Address) {
  // Can be reached with no platform alive, so unlike the service functions it checks for null and
  // then answers 0.
  return MrcTest::ChannelPlatform::Current == nullptr
             ? 0
             : MrcTest::ChannelPlatform::Current->MmioRead64(static_cast<UINT32>(Address));
}

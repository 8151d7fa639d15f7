/*
 * Builds the host record that SPD processing runs on, loads board images into it and checks what
 * comes out. Constructing a host links a zeroed record to a service table holding the two 64-bit
 * arithmetic functions and marks the DIMMs as not fitted; Fit then places an image in a slot. The
 * frequency limits travel apart from the host: they sit in a global that is read when the
 * capability step runs, so a test sets them before processing, and nothing here resets them
 * between hosts.
 */
#include "SpdTestSupport.h"

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <Library/MemoryAllocationLib.h>
}

CapabilityLimits gCapabilityLimits;

// The capability step belongs to the controller configuration; here it only hands over the test's limits.
VOID MrcGetCapabilityFrequencyLimit(MrcHostRecord &Host) {
  Host.Output.MinTckFs         = gCapabilityLimits.MinTckFs;
  Host.Output.ReferenceClock   = gCapabilityLimits.Reference;
  Host.Output.Ref100MhzAllowed = gCapabilityLimits.Ref100MhzAllowed;
}

namespace {

UINT64 EFIAPI HostMultU64x32(UINT64 Value, UINT32 Factor) {
  return Value * Factor;
}

// A zero divisor is recorded as a test failure and yields 0 with the remainder left unwritten, so
// the run continues to its report instead of trapping.
UINT64 EFIAPI HostDivU64x64(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder) {
  EXPECT_NE(Divisor, 0U) << "division by zero through the service table";
  if (Divisor == 0) {
    return 0;
  }
  if (Remainder != nullptr) {
    *Remainder = Dividend % Divisor;
  }
  return Dividend / Divisor;
}

// Bitwise CRC-16, top bit first, polynomial 0x1021, starting from 0. The single byte 0x01 enters
// as 0x0100, reaches 0x8000 after seven shifts, and the eighth gives 0x1021.
UINT16 Crc16(const UINT8 *Data, UINTN Length) {
  UINT16 Crc = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    Crc = static_cast<UINT16>(Crc ^ Data[Index] << 8);
    for (int Bit = 0; Bit < 8; Bit++) {
      Crc = static_cast<UINT16>(Crc & 0x8000 ? (Crc << 1) ^ 0x1021 : Crc << 1);
    }
  }
  return Crc;
}

} // namespace

// The result has the full image size even for a 256-byte file, whose remainder stays zero, or for
// a file that fails to open; Fit relies on that length.
SpdBytes BoardSpd(const char *Name) {
  std::string Path = std::string(QZ_SPD_IMAGE_DIR) + "/" + Name;
  FILE       *File = std::fopen(Path.c_str(), "rb");
  EXPECT_NE(File, nullptr) << Path;
  SpdBytes Image(MrcSpdImageSize, 0);
  if (File != nullptr) {
    size_t Read = std::fread(Image.data(), 1, Image.size(), File);
    EXPECT_TRUE(Read == 256 || Read == 512) << Path << ": " << Read << " bytes";
    std::fclose(File);
  }
  return Image;
}

// Call this after editing covered bytes. Each checksum is stored low byte first.
void FixSpdChecksums(SpdBytes &Image) {
  auto Store = [&](UINTN At, UINT16 Crc) {
    Image[At]     = static_cast<UINT8>(Crc);
    Image[At + 1] = static_cast<UINT8>(Crc >> 8);
  };
  if (Image[2] == 0x0B || Image[2] == 0xF1) {
    // Bit 7 of byte 0 selects the coverage: 0x92 gives bytes 0-116, 0x12 gives bytes 0-125.
    Store(126, Crc16(Image.data(), (Image[0] & 0x80) != 0 ? 117 : 126));
  } else {
    Store(126, Crc16(Image.data(), 126));
    Store(254, Crc16(Image.data() + 128, 126));
  }
}

SpdHost::SpdHost() {
  mHost                       = static_cast<MrcHostRecord *>(AllocateZeroPool(sizeof(MrcHostRecord)));
  mTable                      = static_cast<MrcServiceTable *>(AllocateZeroPool(sizeof(MrcServiceTable)));
  mTable->Platform.MultU64x32 = HostMultU64x32;
  mTable->Platform.DivU64x64  = HostDivU64x64;
  mHost->Input.Services       = mTable;
  mHost->Input.CpuId          = MrcCpuId::LowPowerB;
  EmptyAll();
}

SpdHost::~SpdHost() {
  FreePool(mHost);
  FreePool(mTable);
}

void SpdHost::Fit(UINT32 Channel, UINT32 Dimm, const SpdBytes &Image, MrcRecordState State) {
  MrcDimmInput &Input = mHost->Input.Channels[Channel].Dimms[Dimm];
  Input.State         = State;
  // Copies a fixed length whatever the vector holds, so the image must have at least that many
  // bytes.
  std::memcpy(Input.Spd, Image.data(), MrcSpdImageSize);
}

void SpdHost::EmptyAll() {
  for (MrcChannelInput &Channel : mHost->Input.Channels) {
    for (MrcDimmInput &Dimm : Channel.Dimms) {
      Dimm.State = NotFitted;
    }
  }
}

void SpdHost::ClearOutputs() {
  // Inputs and the service table link survive, so the same host can be processed again.
  std::memset(&mHost->Output, 0, sizeof(mHost->Output));
}

bool IsSpdOutcome(MrcStatus Status) {
  switch (Status) {
    case MrcStatus::Success:
    case MrcStatus::InvalidArgument:
    case MrcStatus::ConfigNotSupported:
    case MrcStatus::MixedDramTypes:
    case MrcStatus::UnsupportedModule:
      return true;
    default:
      return false;
  }
}

// Meant for a host whose processing returned success; the policy's profile selects the timing set
// to check.
void ExpectConsistentSuccess(MrcHostRecord &Host) {
  const MrcOutputRegion &Out = Host.Output;
  EXPECT_GT(ValueOf(Out.Controller.PopulatedChannels), 0);
  UINT32 Tck      = Out.TckFs;
  UINT32 DataRate = Out.DataRate;
  bool   InTable  = false;
  // The first and last rows of the table are left out of the search.
  for (UINT32 Row = 1; Row + 1 < MrcFrequencyRowCount; Row++) {
    InTable = InTable || (MrcFrequencyTable[Row].TckFs == Tck && MrcFrequencyTable[Row].DataRate == DataRate);
  }
  EXPECT_TRUE(InTable) << "tCK " << Tck << " at " << DataRate << " MT/s is no row of the table";
  UINT32       Profile = static_cast<UINT32>(Host.Input.Policy.Profile);
  MrcTimingSet Set     = Out.Channels[0].Timings[Profile];
  EXPECT_EQ(ValueOf(Set.TckFs), Tck);
  EXPECT_GE(ValueOf(Set.Cl), 3);
  EXPECT_LE(ValueOf(Set.Cl), 40);
  // The CAS latency may last at most 20 ns: 17 clocks of 833333 fs are 14166661 fs and pass, 25
  // clocks are 20833325 fs and fail.
  EXPECT_LE(static_cast<UINT64>(Set.Cl) * Tck, 20000000U);
  for (const MrcChannelOutput &Channel : Out.Channels) {
    MrcTimingSet Other = Channel.Timings[Profile];
    EXPECT_EQ(std::memcmp(&Other, &Set, sizeof(Set)), 0) << "the channels' timing sets differ";
    for (const MrcDimmOutput &Dimm : Channel.Dimms) {
      // Timings are compared for empty slots too; only size and ranks depend on a module being
      // present.
      Other = Dimm.Timings[Profile];
      EXPECT_EQ(std::memcmp(&Other, &Set, sizeof(Set)), 0) << "a DIMM's timing set differs";
      if (Dimm.State == MrcRecordState::Present) {
        EXPECT_GE(ValueOf(Dimm.SizeMb), 1024U);
        EXPECT_LE(ValueOf(Dimm.SizeMb), 32768U);
        EXPECT_TRUE(Dimm.Ranks == 1 || Dimm.Ranks == 2);
      }
    }
  }
}

// Broadcast windows and self-clearing bits of the channel register file.
#include "Emulation/Board/Silicon/Memory/ChannelRegisters.h"

namespace Emulation::Silicon::Memory {

namespace {

// Fans one register write out to its targets, then stores, settles and reports each in turn.
// Targets are not expanded again, so a broadcast window has to list its final registers itself.
// For each target the value enters the byte store first, then the bits that finish at once are
// cleared there, and only then does the observer run. Reads use the same store.
constexpr U32 ChannelBroadcast = 0x3000, AllLanesBroadcast = 0x3600, BothBlocksBroadcast = 0x4C00;
constexpr U32 CommandBroadcast = 0x390C, InitControl = 0x5030, CompCycle = 0x5F08, InitStatus = 0x5084;
constexpr U32 LpCommand = 0x4214, LaneUpdate = 0x80, VoltageGenerator = 0x84;
constexpr U32 ChannelStride = 0x400;

} // namespace

std::vector<U32> ChannelRegisters::Targets(U32 Offset) {
  std::vector<U32> Out{Offset};
  const auto       AllLanes = [&Out](unsigned Channel, U32 Low) {
    for (unsigned Lane = 0; Lane < Lanes; ++Lane) {
      Out.push_back(LaneRegister(Channel, Lane, Low));
    }
  };
  // Bit 8 picks the channel: 0x3184 gives channel 1, register 0x84, and so lands at 0x184, 0x384
  // and on to 0x1184 for lane 8.
  if (Offset >= ChannelBroadcast && Offset < ChannelBroadcast + 0x200) {
    AllLanes((Offset - ChannelBroadcast) >> 8, Offset & 0xFF);
  } else if (Offset >= AllLanesBroadcast && Offset < AllLanesBroadcast + 0x100) {
    AllLanes(0, Offset & 0xFF);
    AllLanes(1, Offset & 0xFF);
  } else if (Offset >= BothBlocksBroadcast && Offset < BothBlocksBroadcast + 0x400) {
    Out.push_back(0x4000 + (Offset - BothBlocksBroadcast));
    Out.push_back(0x4400 + (Offset - BothBlocksBroadcast));
  } else if (Offset >= CommandBroadcast && Offset < CommandBroadcast + 4) {
    Out.push_back(0x180C + (Offset - CommandBroadcast));
    Out.push_back(0x190C + (Offset - CommandBroadcast));
  } else if (Offset >= 0x3200 && Offset < 0x3600) {
    // Per-channel command-group windows: 0x32xx reaches 0x14xx and 0x1Axx, 0x34xx reaches 0x1Cxx and 0x12xx.
    const unsigned Channel = (Offset >> 8) & 1, Low = Offset & 0xFF;
    // 0x3308 gives channel 1 and Low 8, hence 0x1508 and 0x1B08; a Low outside the accepted range
    // changes the window's own offset alone.
    const bool     Groups = (Offset & 0xE00) == 0x200;
    if (Groups && Low >= 0x04 && Low < 0x10) {
      Out.push_back(0x1400 + 0x100 * Channel + Low);
      Out.push_back(0x1A00 + 0x100 * Channel + Low);
    } else if (!Groups && Low >= 0x14 && Low < 0x1C) {
      Out.push_back(0x1C00 + 0x100 * Channel + Low);
      Out.push_back(0x1200 + 0x100 * Channel + Low);
    }
  }
  return Out;
}

U64 ChannelRegisters::Read(U32 Offset, unsigned Size) const {
  U64 Value = mStore.Get(Offset, Size);
  // The bit is added to the result only, so Get32 and Field do not see it. A 32-bit read at 0x5084
  // gets it as bit 16.
  if (Touches(Offset, Size, InitStatus + 2)) {
    Value |= U64{1} << (8 * (InitStatus + 2 - Offset)); // the controller's initialisation is always complete
  }
  return Value;
}

void ChannelRegisters::Write(U32 Offset, unsigned Size, U64 Value) {
  for (const U32 Target : Targets(Offset)) {
    mStore.Set(Target, Size, Value);
    SettleSelfClearing(Target, Size);
    // The observer needs the value as written, because the store has already dropped the go bits.
    if (mWatch) {
      mWatch(Target, Size, Value);
    }
  }
}

void ChannelRegisters::SettleSelfClearing(U32 Offset, unsigned Size) {
  // One overlapping byte is enough: a single-byte write to 0x5F09 still clears bit 8 of 0x5F08.
  const auto Reaches = [Offset, Size](U32 Register) { return Offset < Register + 4 && Offset + Size > Register; };
  if (Reaches(InitControl)) {
    mStore.ClearBit(InitControl, 24);
  }
  if (Reaches(CompCycle)) {
    mStore.ClearBit(CompCycle, 8);
  }
  for (unsigned Channel = 0; Channel < Channels; ++Channel) {
    if (Reaches(LpCommand + ChannelStride * Channel)) {
      mStore.ClearBit(LpCommand + ChannelStride * Channel, 31);
    }
  }
  // Lane registers end at 0x11FF; masking the low byte finds the same lane and channel's update
  // register.
  if (Offset < 0x1200 && Reaches((Offset & ~0xFFU) | LaneUpdate)) {
    mStore.SetField((Offset & ~0xFFU) | LaneUpdate, 21, 20, 0);
  }
  if (Reaches(VoltageGenerator)) {
    // Each generator's go bit starts a move that is over at once: 21 -> done 29, 22 -> 31, 23 -> 30.
    U32 Word = mStore.Get32(VoltageGenerator);
    for (const auto &[Go, Done] : {std::pair{21U, 29U}, {22U, 31U}, {23U, 30U}}) {
      if (IsSet(Word, Go)) {
        // With only bit 21 set, 0x00200000 becomes 0x20000000.
        Word = static_cast<U32>(WithBits(Word, Go, Go, 0) | Bit(Done));
      }
    }
    mStore.Set32(VoltageGenerator, Word);
  }
}

} // namespace Emulation::Silicon::Memory

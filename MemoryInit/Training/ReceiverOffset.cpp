// Receiver offset calibration: with the receivers put into their offset-sensing mode, find per byte lane the read
// voltage offset that balances the comparators, then per data bit the receiver code at which its comparator flips,
// and the lane's own strobe receiver code.
#include "../Include/DramCommands.h"
#include "../Include/McAccess.h"
#include "../Include/McHandshakes.h"
#include "../Include/MrcMath.h"
#include "../Include/MrcWait.h"
#include "../Include/ParameterAccess.h"
#include "../Include/Registers/DdrIo.h"
#include "../Include/TaskSteps.h"
#include "CenteringSupport.h"
#include "Compensation.h"

namespace {

/// The read-voltage offsets the sweep walks.
constexpr INT32 OffsetLow = -31, OffsetHigh = 31;
/// The receiver codes of the per-bit pass.
constexpr UINT32 CodeLow = 1, CodeHigh = 15;
/// The offset-sensing set-up of a lane's control register: bits 5 and 6 on, bits 21, 22 and 25 off; the per-bit
/// pass also clears the strobe receiver code (bits 12:9) and bits 8:7 before it puts its own code in.
constexpr UINT32    SenseOn = 1U << 5 | 1U << 6, SenseOff = 1U << 21 | 1U << 22 | 1U << 25;
constexpr UINT32    CodeBits = 0x1F80; // bits 12:7
constexpr Qz::Field StrobeCode{12, 9};
/// The pulse on a channel's byte-broadcast update register that makes the lanes sample their comparators.
constexpr UINT32 PulseRank = 0xE00000, PulseBits = 0x1100008, PulseRelease = 0x100008;
constexpr UINT32 PulseHoldTicks = 24;
/// LPDDR3: bits 30:28 of a lane's 0x6C are off while the comparators are sensed.
constexpr UINT32 Lpddr3SenseOff = 0x70000000;
/// DDR4 MR5: the RTT_PARK field.
constexpr UINT16 RttParkField = 0x1C0;
/// The per-bit feedback of a lane: eight data bits and the strobe.
constexpr UINT32 FeedbackBits = 9;

MrcChannelRegisterImage &Image(MrcHostRecord &Host, UINT8 Channel) {
  return Target(Host.Sequencer)->Channels[Channel];
}

bool CpuFamily(const MrcHostRecord &Host) {
  return Host.Input.LowPowerCpu != 0;
}

/// Makes every lane of the channel sample its comparators for the channel's first present rank.
VOID PulseSample(MrcHostRecord &Host, UINT8 Channel) {
  const UINT32 Register = LaneUpdate::For(Channel, McAllLanes);
  const UINT32 Value    = (Image(Host, Channel).LaneBroadcast80 & ~PulseRank) |
                       static_cast<UINT32>(LowestRank(MrcRanksOf(Host, Channel))) << 22 | PulseBits;
  McRegWrite32(Host, Register, Value);
  MrcStall(Host, PulseHoldTicks);
  McRegWrite32(Host, Register, Value & ~PulseRelease);
}

UINT32 ReadFeedback(MrcHostRecord &Host, UINT8 Channel, UINT8 Lane) {
  return McRegRead32(Host, LaneModeRegisterCopy::For(Channel, Lane, 0));
}

/// Writes the lane's read voltage field R4 from its stored copy to every present rank.
VOID RewriteReadVoltage(MrcHostRecord &Host, UINT8 Channel, UINT8 Lane) {
  for (auto [C, Rank] : RanksOf(Host, Channel)) {
    MrcSetRxTiming(Host, Channel, Rank, Lane, RxTimingField::R4,
                   static_cast<UINT32>(static_cast<INT32>(Host.Output.Channels[Channel].ReadR4[Lane])));
  }
}

/// DDR4: RTT_PARK off on every present rank, and the read voltage field back at 0, while the receivers are sensed.
VOID Ddr4Prepare(MrcHostRecord &Host) {
  for (auto [Channel, Rank] : PresentRanks(Host)) {
    const UINT16 Mr5 = RankShadow(Host, Channel, Rank).Mr[5];
    MrcWriteModeRegister(Host, Channel, static_cast<UINT8>(1U << Rank), 5, static_cast<UINT16>(Mr5 & ~RttParkField));
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      Host.Output.Channels[Channel].ReadR4[Lane] = 0;
      MrcWriteRxTimingFields(Host, Channel, Rank, Lane, RxTimingField::FromCopies, 0);
    }
    MrcForceTimingUpdate(Host, Channel, TRUE, Rank, MrcRankSource::Given, 0, TRUE, FALSE);
  }
}

/// Step one: per lane the read voltage offset in the middle of the run of offsets at which the comparators balance.
VOID FindLaneOffsets(MrcHostRecord &Host) {
  INT32 Best[MrcChannelCount][MrcLaneCount];
  INT32 First[MrcChannelCount][MrcLaneCount] = {};
  INT32 Last[MrcChannelCount][MrcLaneCount]  = {};
  for (auto &Row : Best) {
    for (INT32 &Score : Row) {
      Score = -static_cast<INT32>(FeedbackBits) - 1; // below every score, so the first offset is always taken
    }
  }
  for (INT32 Offset = OffsetLow; Offset <= OffsetHigh; ++Offset) {
    ShiftAll(Host, MarginParameter::ReadVoltage, Offset, false);
    for (UINT8 Channel : PresentChannels(Host)) {
      PulseSample(Host, Channel);
      UINT32 Ones[MrcLaneCount];
      McWriteByteGroupRegister(Host, LaneReceiverDeskew::AllGroups, 0xFFFFFFFF);
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        Ones[Lane] = MrcPopCount(ReadFeedback(Host, Channel, Lane) & 0xFF);
      }
      McWriteByteGroupRegister(Host, LaneReceiverDeskew::AllGroups, 0x11111111);
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        const INT32 Score =
            static_cast<INT32>(MrcPopCount(ReadFeedback(Host, Channel, Lane) & 0xFF)) - static_cast<INT32>(Ones[Lane]);
        if (Score > Best[Channel][Lane]) {
          Best[Channel][Lane]  = Score;
          First[Channel][Lane] = Offset;
          Last[Channel][Lane]  = Offset;
        } else if (Score == Best[Channel][Lane]) {
          Last[Channel][Lane] = Offset; // ties move only the far end: the middle of the tied run is kept
        }
      }
    }
  }
  ShiftAll(Host, MarginParameter::ReadVoltage, 0, false);
  for (UINT8 Channel : PresentChannels(Host)) {
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      const INT32 Middle = First[Channel][Lane] + (Last[Channel][Lane] - First[Channel][Lane]) / 2;
      // The offset counts twice the read voltage field.
      Host.Output.Channels[Channel].ReadR4[Lane] = static_cast<INT8>(DivideRound(Middle, 2));
      RewriteReadVoltage(Host, Channel, Lane);
    }
  }
}

/// Step two: per data bit and for the strobe, the receiver code at which the comparator flips.
VOID FindBitCodes(MrcHostRecord &Host) {
  const bool Lpddr3 = Host.Output.DramType == MrcDramType::Lpddr3;
  // Per (channel, lane, bit): the last code that read 1 and the first that read 0.
  UINT8 LastOne[MrcChannelCount][MrcLaneCount][FeedbackBits]   = {};
  UINT8 FirstZero[MrcChannelCount][MrcLaneCount][FeedbackBits] = {};
  for (UINT32 Code = CodeLow; Code <= CodeHigh; ++Code) {
    McWriteByteGroupRegister(Host, LaneReceiverDeskew::AllGroups, Code * 0x11111111U);
    for (UINT8 Channel : PresentChannels(Host)) {
      MrcChannelRegisterImage &Images = Image(Host, Channel);
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        McRegWrite32(Host, LaneControl70::For(Channel, Lane),
                     StrobeCode.Set((Images.Lane70[Lane] & ~(CodeBits | SenseOff)) | SenseOn, Code));
        if (Lpddr3) {
          McRegWrite32(Host, LaneControl6C::For(Channel, Lane), Images.Lane6C[Lane] & ~Lpddr3SenseOff);
        }
      }
      PulseSample(Host, Channel);
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        const UINT32 Feedback = ReadFeedback(Host, Channel, Lane);
        for (UINT32 Bit = 0; Bit < FeedbackBits; ++Bit) {
          if ((Feedback & (1U << Bit)) != 0) {
            LastOne[Channel][Lane][Bit] = static_cast<UINT8>(Code);
          } else if (FirstZero[Channel][Lane][Bit] == 0) {
            FirstZero[Channel][Lane][Bit] = static_cast<UINT8>(Code);
          }
        }
      }
    }
  }
  for (UINT8 Channel : PresentChannels(Host)) {
    MrcChannelOutput &Out = Host.Output.Channels[Channel];
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      UINT32 Packed = 0;
      for (UINT32 Bit = 0; Bit < FeedbackBits; ++Bit) {
        const UINT32 One = LastOne[Channel][Lane][Bit], Zero = FirstZero[Channel][Lane][Bit];
        UINT32       Code = One == 0 ? 0 : Zero != 0 ? (Zero + One) / 2 : CodeHigh;
        if (Bit < MrcBitsPerLane) {
          for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
            Out.ReceiverOffset.Bit[Rank][Lane][Bit].Value = static_cast<UINT8>(Code);
          }
          Packed |= Code << (4 * Bit);
        } else {
          if (Lpddr3) {
            Code = Code + 8 > CodeHigh ? CodeHigh : Code + 8;
          }
          MrcChannelRegisterImage &Images = Image(Host, Channel);
          Images.Lane70[Lane]             = StrobeCode.Set(Images.Lane70[Lane], Code);
        }
      }
      for (UINT8 Rank = 0; Rank < MrcRanksPerChannel; ++Rank) {
        McWriteChannelRankByteRegister(Host, Channel, Lane, Rank, Packed);
      }
    }
    for (auto [C, Rank] : RanksOf(Host, Channel)) {
      MrcForceTimingUpdate(Host, Channel, TRUE, Rank, MrcRankSource::Given, 0, TRUE, FALSE);
    }
  }
}

/// LPDDR3: puts the lanes' receive-window registers back from the images.
VOID RestoreLpddr3Windows(MrcHostRecord &Host) {
  if (Host.Output.DramType != MrcDramType::Lpddr3) {
    return;
  }
  for (UINT8 Channel : PresentChannels(Host)) {
    for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
      McRegWrite32(Host, LaneControl6C::For(Channel, Lane), Image(Host, Channel).Lane6C[Lane]);
    }
  }
}

} // namespace

MrcStatus TrainReceiverOffset(MrcHostRecord &Host) {
  const bool         Ddr4         = Host.Output.DramType == MrcDramType::Ddr4;
  const bool         Family       = CpuFamily(Host);
  const UINT16       Compensation = Host.Input.Compensation.Targets[0];
  MrcSequencerState &State        = *Target(Host.Sequencer);

  if (Ddr4) {
    Ddr4Prepare(Host);
  }
  {
    // The low-power processors sense the receivers of both channels, populated or not.
    const UINT8      Channels = Family ? 0x3 : Host.Output.ChannelMask;
    MrcLaneModeGuard Modes(Host, Channels);
    for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
      if ((Channels & (1U << Channel)) == 0) {
        continue;
      }
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        McRegWrite32(Host, LaneControl70::For(Channel, Lane),
                     (Image(Host, Channel).Lane70[Lane] & ~SenseOff) | SenseOn);
      }
    }
    if (Family || Ddr4) {
      McRegWrite32(Host, CompSlew::Offset, State.SlewImage & ~0x3U);
      SetCompVrefParameter(Host, 0, static_cast<UINT16>(Family ? 2 * Compensation : Compensation));
    }
    FindLaneOffsets(Host);
    FindBitCodes(Host);
  }
  RestoreLpddr3Windows(Host);
  if (Family) {
    // This processor keeps the per-bit codes only; the lane offset goes back to 0.
    for (UINT8 Channel : PresentChannels(Host)) {
      for (UINT8 Lane = 0; Lane < MrcLanes(Host); ++Lane) {
        Host.Output.Channels[Channel].ReadR4[Lane] = 0;
        RewriteReadVoltage(Host, Channel, Lane);
      }
    }
  }
  if (!Family && !Ddr4) {
    return MrcIoReset(Host);
  }
  McRegWrite32(Host, CompSlew::Offset, State.SlewImage);
  SetCompVrefParameter(Host, 0, Compensation);
  if (Ddr4) {
    for (auto [Channel, Rank] : PresentRanks(Host)) {
      MrcWriteModeRegister(Host, Channel, static_cast<UINT8>(1U << Rank), 5, RankShadow(Host, Channel, Rank).Mr[5]);
    }
  }
  MrcAverageOdtTiming(Host);
  return MrcIoReset(Host);
}

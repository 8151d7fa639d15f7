// What the next boot restores: the fast-boot check against the saved data, the copy of the trained state into the
// save region and back, and the two walks of the saved controller registers. Save and restore walk the same
// tables in the same order, so the k-th word of an area is the k-th register of its walk.
#include "../Include/McAccess.h"
#include "../Include/MrcClock.h"
#include "../Include/MrcMath.h"
#include "../Include/MrcWait.h"
#include "../Include/Registers/HostBridge.h"
#include "../Include/Spd.h"
#include "../Include/TaskSteps.h"

namespace {

struct Range {
  UINT16 First;
  UINT16 Last;
};

// Registers read once each.
constexpr Range Common[] = {
    {0x1800, 0x1800}, {0x1820, 0x1820}, {0x1900, 0x1900}, {0x1920, 0x1920}, {0x2000, 0x2004}, {0x3A1C, 0x3A24},
    {0x4030, 0x4038}, {0x4040, 0x4044}, {0x4068, 0x406C}, {0x4078, 0x4078}, {0x4210, 0x4210}, {0x4230, 0x4234},
    {0x4254, 0x4254}, {0x42B8, 0x42BC}, {0x42C0, 0x42C0}, {0x43FC, 0x43FC}, {0x4430, 0x4438}, {0x4440, 0x4444},
    {0x4468, 0x446C}, {0x4478, 0x4478}, {0x4610, 0x4610}, {0x4630, 0x4634}, {0x4654, 0x4654}, {0x46B8, 0x46BC},
    {0x46C0, 0x46C0}, {0x47FC, 0x47FC}, {0x5000, 0x5010}, {0x501C, 0x501C}, {0x5024, 0x5024}, {0x5030, 0x5034},
    {0x5060, 0x5060}, {0x5078, 0x5078}, {0x50B0, 0x50CC}, {0x5138, 0x5144}, {0x5880, 0x5880}, {0x5884, 0x5888},
    {0x5890, 0x589C}, {0x58A4, 0x58A4}, {0x58D0, 0x58E4},
};
// Per-lane registers: each offset for both channels and nine lanes.
constexpr Range LaneRegisters[] = {{0x08, 0x0C}, {0x18, 0x1C}, {0x28, 0x2C}, {0x38, 0x3C},
                                   {0x58, 0x5C}, {0x74, 0x78}, {0x8C, 0x8C}};
// Lane registers of the second kind: in the first area at the channel block 0x1000, in the second for eight lanes.
constexpr Range LaneRegistersB[] = {{0x00, 0x04}, {0x10, 0x14}, {0x20, 0x24}, {0x30, 0x34},
                                    {0x48, 0x48}, {0x50, 0x54}, {0x68, 0x70}, {0x7C, 0x80}};
// Command, timing and test registers, read once each.
constexpr Range Timing[] = {
    {0x84, 0x84},     {0x1204, 0x1208}, {0x1214, 0x1220}, {0x1304, 0x1308}, {0x1314, 0x1320}, {0x1404, 0x140C},
    {0x1504, 0x150C}, {0x1808, 0x1810}, {0x1908, 0x1910}, {0x1A04, 0x1A0C}, {0x1B04, 0x1B0C}, {0x1C14, 0x1C20},
    {0x1D14, 0x1D20}, {0x2008, 0x2008}, {0x3A14, 0x3A18}, {0x3A28, 0x3A28}, {0x4000, 0x402C}, {0x403C, 0x403C},
    {0x4070, 0x4070}, {0x4080, 0x4080}, {0x4238, 0x4250}, {0x4260, 0x4270}, {0x4278, 0x4278}, {0x43A0, 0x43CC},
    {0x4400, 0x442C}, {0x443C, 0x443C}, {0x4470, 0x4470}, {0x4480, 0x4480}, {0x4638, 0x4650}, {0x4660, 0x4670},
    {0x4678, 0x4678}, {0x47A0, 0x47CC}, {0x5130, 0x5134}, {0x59B8, 0x59B8},
};

template <UINTN N>
constexpr UINT32 Registers(const Range (&Rows)[N]) {
  UINT32 Count = 0;
  for (const Range &Row : Rows) {
    Count += (Row.Last - Row.First) / 4 + 1;
  }
  return Count;
}
static_assert(Registers(Common) == 78 && Registers(LaneRegisters) * 18 == 234 && Registers(LaneRegistersB) == 16);
static_assert(Registers(Timing) == 126);
static_assert(78 + 234 + 16 * 2 == MrcSavedRegistersA && 126 + 16 * 16 == MrcSavedRegistersB);

/// A part of a save area: rows of registers from a base, each register repeated over the channels (0x100 apart) and
/// the lanes (0x200 apart) of the part, lanes within channels within registers.
struct AreaPart {
  const Range *Rows;
  UINT32       RowCount;
  UINT32       Base;
  UINT32       Channels;
  UINT32       Lanes;
};
template <UINTN N>
constexpr AreaPart Part(const Range (&Rows)[N], UINT32 Base, UINT32 Channels, UINT32 Lanes) {
  return {Rows, N, Base, Channels, Lanes};
}
constexpr AreaPart AreaA[] = {Part(Common, 0, 1, 1), Part(LaneRegisters, 0, MrcChannelCount, MrcLaneCount),
                              Part(LaneRegistersB, 0x1000, MrcChannelCount, 1)};
constexpr AreaPart AreaB[] = {Part(Timing, 0, 1, 1), Part(LaneRegistersB, 0, MrcChannelCount, MrcLaneCount - 1)};

/// Saves the registers of an area into Words (Save) or writes them back from Words, in the stored order. False when
/// the area would overflow its Capacity words.
bool TransferArea(MrcHostRecord &Host, const AreaPart *Parts, UINT32 PartCount, UINT32 *Words, UINT32 Capacity,
                  bool Save) {
  UINT32 Count = 0;
  for (UINT32 PartIndex = 0; PartIndex < PartCount; ++PartIndex) {
    const AreaPart &Piece = Parts[PartIndex];
    for (UINT32 RowIndex = 0; RowIndex < Piece.RowCount; ++RowIndex) {
      const Range &Row = Piece.Rows[RowIndex];
      for (UINT32 Offset = Row.First; Offset <= Row.Last; Offset += 4) {
        for (UINT32 Channel = 0; Channel < Piece.Channels; ++Channel) {
          for (UINT32 Lane = 0; Lane < Piece.Lanes; ++Lane) {
            if (Count >= Capacity) {
              return false;
            }
            const UINT32 Register = Piece.Base + Offset + 0x100 * Channel + 0x200 * Lane;
            if (Save) {
              Words[Count] = McRegRead32(Host, Register);
            } else {
              McRegWrite32(Host, Register, Words[Count]);
            }
            ++Count;
          }
        }
      }
    }
  }
  return true;
}
template <UINTN N>
bool TransferArea(MrcHostRecord &Host, const AreaPart (&Parts)[N], UINT32 *Words, UINT32 Capacity, bool Save) {
  return TransferArea(Host, Parts, N, Words, Capacity, Save);
}

bool BothPassesFirst(const MrcHostRecord &Host) {
  return static_cast<MrcPassSelection>(Host.Input.Policy.PassSelection) == MrcPassSelection::BothPasses &&
         Target(Host.Sequencer)->Pass == 0;
}
bool BothPassesSecond(const MrcHostRecord &Host) {
  return static_cast<MrcPassSelection>(Host.Input.Policy.PassSelection) == MrcPassSelection::BothPasses &&
         Target(Host.Sequencer)->Pass == 1;
}

UINT32 *SavedAreaB(MrcHostRecord &Host) {
  return BothPassesSecond(Host) ? Host.Save.RegistersBSecondPass : Host.Save.RegistersB;
}

UINT32 HostBridgeRead32(MrcHostRecord &Host, UINT32 Register) {
  const auto &Services = MrcServices(Host).Platform;
  return Target(Services.MmioRead32)(
      Host.Input.PciExpressBase +
      Target(Services.GetPciExpressOffset)(HostBridge::Bus, HostBridge::Device, HostBridge::Function, Register));
}

/// Whether the slot's SPD has the 256-byte layout, where the identity lies at 117 instead of 320.
bool ShortLayout(MrcDramType Type, const UINT8 *Spd) {
  return Type == MrcDramType::Ddr3 || Spd[2] == 0xF1;
}

} // namespace

MrcStatus MrcRestoreRegisterSetB(MrcHostRecord &Host, const UINT32 *Area) {
  const bool Fits = TransferArea(Host, AreaB, const_cast<UINT32 *>(Area), MrcSavedRegistersB, false);
  return Fits ? MrcStatus::Success : MrcStatus::Failure;
}

MrcStatus MrcTaskFastBootCheck(MrcHostRecord &Host) {
  if (HostBridgeRead32(Host, HbCapabilityA::Offset) != Host.Save.CapabilityA ||
      HostBridgeRead32(Host, HbCapabilityB::Offset) != Host.Save.CapabilityB) {
    return MrcStatus::SavedDataUnusable;
  }
  for (UINT32 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    for (UINT32 Slot = 0; Slot < MrcDimmsPerChannel; ++Slot) {
      UINT16 Crc = 0;
      if (Host.Input.Channels[Channel].Dimms[Slot].State != MrcRecordState::Disabled) {
        UINT32       Length = 0;
        const UINT8 *Area   = SpdGetManufacturerArea(Host, 0, Channel, Slot, &Length);
        MrcSpdCrc16(Area, Length, &Crc);
      }
      if (Crc != Host.Save.Channels[Channel].Dimms[Slot].IdentityCrc) {
        return MrcStatus::SavedDataUnusable;
      }
    }
  }
  Host.Output.ShadowsValid = 1;
  return MrcStatus::Success;
}

MrcStatus MrcTaskSaveTrainingData(MrcHostRecord &Host) {
  auto       &Save       = Host.Save;
  const auto &Out        = Host.Output;
  Save.ControllerState   = static_cast<UINT32>(Out.Controller.State);
  Save.PopulatedChannels = Out.Controller.PopulatedChannels;
  for (UINT32 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcChannelOutput &From = Out.Channels[Channel];
    MrcSavedChannel        &To   = Save.Channels[Channel];
    To.State                     = From.State;
    To.DimmCount                 = From.DimmCount;
    To.RankPresent               = From.RankPresent;
    for (UINT32 Profile = 0; Profile < MrcProfileCount; ++Profile) {
      To.Timings[Profile] = From.Timings[Profile];
    }
    for (UINT32 Slot = 0; Slot < MrcDimmsPerChannel; ++Slot) {
      To.Dimms[Slot]        = From.Dimms[Slot];
      const UINT8    *Spd   = Host.Input.Channels[Channel].Dimms[Slot].Spd;
      const bool      Short = ShortLayout(Out.DramType, Spd);
      MrcDimmIdentity Identity{};
      Identity.SpdDramType   = Spd[2];
      Identity.SpdModuleType = Spd[3];
      Identity.BusWidth      = Short ? Spd[8] : Spd[13];
      CopyMem(Identity.Module, Spd + (Short ? 117 : 320), sizeof(Identity.Module));
      To.Identity[Slot] = Identity;
    }
  }
  Save.DataRate = Out.DataRate;
  Save.TckFs    = Out.TckFs;
  if (BothPassesFirst(Host)) {
    Save.HalfStepFirstPass = Out.HalfStep;
  } else {
    Save.HalfStep = Out.HalfStep;
  }
  Save.ReferenceClock = Out.ReferenceClock;
  Save.DdrRatio       = Out.DdrRatio;
  for (UINT32 Profile = 0; Profile < MrcProfileCount; ++Profile) {
    Save.VddMv[Profile] = Out.VddMv[Profile];
  }
  Save.EccEnabled          = Out.EccEnabled;
  Save.DramType            = Out.DramType;
  Save.XmpTck[0]           = Out.XmpTck[0];
  Save.XmpTck[1]           = Out.XmpTck[1];
  Save.XmpProfilesUsable   = Out.XmpProfilesUsable;
  Save.ThreeQuarterDensity = Out.ThreeQuarterDensity;
  for (UINT32 Index = 0; Index < 3; ++Index) {
    Save.DramVendorFlags[Index] = Out.DramVendorFlags[Index];
  }
  Save.Lpddr3ModeRegistersDone = Out.Lpddr3ModeRegistersDone;
  Save.AddressRangeCount       = Out.AddressRangeCount;
  for (UINT32 Index = 0; Index < 4; ++Index) {
    Save.AddressRanges[Index] = Out.AddressRanges[Index];
  }

  if (!BothPassesFirst(Host)) {
    if (!TransferArea(Host, AreaA, Save.RegistersA, MrcSavedRegistersA, true)) {
      return MrcStatus::Failure;
    }
  }
  if (!TransferArea(Host, AreaB, SavedAreaB(Host), MrcSavedRegistersB, true)) {
    return MrcStatus::Failure;
  }
  MrcVersion Version;
  MrcReadVersion(Host, &Version);
  Save.Version      = Version;
  Save.CpuId        = Host.Input.CpuId;
  Save.SteppingCode = Host.Input.SteppingCode;
  Save.CpuType      = Host.Input.CpuType;
  Save.PolicyCrc    = MrcCrc32(Target(Host.Input.PolicyBlock), Host.Input.PolicyCopySize);
  Save.Frame.Crc    = MrcCrc32(reinterpret_cast<const UINT8 *>(&Save) + sizeof(MrcSavedDataFrame),
                               sizeof(MrcSaveData) - sizeof(MrcSavedDataFrame));
  Save.Frame.Size   = MrcSavedDataSize;
  return MrcStatus::Success;
}

MrcStatus MrcTaskRestoreTrainingData(MrcHostRecord &Host) {
  const auto &Save                 = Host.Save;
  auto       &Out                  = Host.Output;
  Out.Controller.State             = static_cast<MrcRecordState>(Save.ControllerState);
  Out.Controller.PopulatedChannels = Save.PopulatedChannels;
  for (UINT32 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    const MrcSavedChannel &From = Save.Channels[Channel];
    MrcChannelOutput      &To   = Out.Channels[Channel];
    To.State                    = From.State;
    To.DimmCount                = From.DimmCount;
    To.RankPresent              = From.RankPresent;
    for (UINT32 Profile = 0; Profile < MrcProfileCount; ++Profile) {
      To.Timings[Profile] = From.Timings[Profile];
    }
    for (UINT32 Slot = 0; Slot < MrcDimmsPerChannel; ++Slot) {
      const MrcRecordState State = From.Dimms[Slot].State;
      if (State != MrcRecordState::Disabled && State != MrcRecordState::Present) {
        To.Dimms[Slot].State = State;
        continue;
      }
      To.Dimms[Slot] = From.Dimms[Slot];
      if (BothPassesFirst(Host)) {
        continue;
      }
      UINT8                *Spd      = Host.Input.Channels[Channel].Dimms[Slot].Spd;
      const MrcDimmIdentity Identity = From.Identity[Slot];
      const bool            Short    = Save.DramType == MrcDramType::Ddr3 || Spd[2] == 0xF1;
      CopyMem(Spd + (Short ? 117 : 320), Identity.Module, sizeof(Identity.Module));
    }
  }
  for (UINT32 Profile = 0; Profile < MrcProfileCount; ++Profile) {
    Out.VddMv[Profile] = Save.VddMv[Profile];
  }
  Host.Input.CpuId        = Save.CpuId;
  Host.Input.SteppingCode = Save.SteppingCode;
  Host.Input.CpuType      = Save.CpuType;
  Out.DataRate            = Save.DataRate;
  Out.TckFs               = Save.TckFs;
  Out.DdrRatio            = Save.DdrRatio;
  Out.ReferenceClock      = Save.ReferenceClock;
  Out.EccEnabled          = Save.EccEnabled;
  Out.DramType            = Save.DramType;
  for (UINT32 Index = 0; Index < 3; ++Index) {
    Out.DramVendorFlags[Index] = Save.DramVendorFlags[Index];
  }
  Out.XmpProfilesUsable       = Save.XmpProfilesUsable;
  Out.Lpddr3ModeRegistersDone = Save.Lpddr3ModeRegistersDone;
  Out.ThreeQuarterDensity     = Save.ThreeQuarterDensity;
  Out.AddressRangeCount       = Save.AddressRangeCount;
  for (UINT32 Index = 0; Index < 4; ++Index) {
    Out.AddressRanges[Index] = Save.AddressRanges[Index];
  }
  if (!BothPassesFirst(Host)) {
    Out.HalfStep = Save.HalfStep;
    return MrcStatus::Success;
  }
  // The first of two passes runs at its own, lower rate.
  const UINT16 Given = Target(Host.Input.PolicyBlock)->FirstPassDataRate;
  Out.HalfStep       = Save.HalfStepFirstPass;
  Out.DataRate       = Given != 0 ? Given : Out.DramType == MrcDramType::Ddr4 ? 1333 : 1067;
  Out.TckFs          = MrcFrequencyToTck(Out.DataRate);
  Out.DdrRatio =
      static_cast<UINT8>(MrcDataRateToRatio(Host, Out.DataRate, Out.ReferenceClock, Host.Input.Policy.BaseClockHz));
  return MrcStatus::Success;
}

MrcStatus MrcTaskRestoreRegisters(MrcHostRecord &Host) {
  if (!TransferArea(Host, AreaA, Host.Save.RegistersA, MrcSavedRegistersA, false)) {
    return MrcStatus::Failure;
  }
  if (const MrcStatus Status = MrcRestoreRegisterSetB(Host, SavedAreaB(Host)); Status != MrcStatus::Success) {
    return Status;
  }
  MrcTriggerAndWaitClear(Host);
  return MrcStatus::Success;
}

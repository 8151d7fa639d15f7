// SPD processing: which slots hold a usable DIMM, what each DIMM is, and the run over the timing calculators that
// ends in the populated channels.
#include "../Include/Capabilities.h"
#include "SpdInternal.h"

namespace {

// SDRAM capacity in MB by density code.
constexpr UINT32 DensityMb[] = {32, 64, 128, 256, 512, 1024, 2048, 4096, 1536, 3072, 384, 768, 2304};

constexpr UINT32 MinDimmMb = 1024, MaxDimmMb = 32768;

// The only density code a three-quarter-density LPDDR3 part may carry.
constexpr UINT8 ThreeQuarterDensityCode = 5;

// Module types (SPD byte 3 bits 3:0).
enum ModuleType : UINT32 {
  Registered     = 1,
  Unbuffered     = 2,
  SoDimm         = 3,
  Ddr3SoUdimm72  = 8, // 72-bit small-outline unbuffered, in the 256-byte layout
  Ddr4SoUdimm72  = 9, // the same, in the 512-byte layout
  Lpddr3Soldered = 7,
  Lpddr3NonDimm  = 14,
};

constexpr Qz::Field ModuleTypeField{3, 0}, DeviceWidthField{2, 0}, RanksField{5, 3}, BusWidthField{2, 0},
    BusExtensionField{4, 3}, DensityField{3, 0}, Ddr3BankField{6, 4}, ThreeQuarterField{7}, Ddr4BanksField{5, 4},
    BankGroupsField{7, 6}, RowsField{5, 3}, ColumnsField{2, 0}, MaxActivateField{3, 0}, MirroredField{0},
    RawCardField{4, 0}, RawCardExtensionField{7}, RawCardRevisionField{6, 5};

constexpr UINT8 Bus64Bits = 3, EccExtension = 1;

// DDR3 voltage byte.
constexpr Qz::Field Operable135{1};
// DDR3 thermal and refresh byte.
constexpr Qz::Field ExtendedTemp{0}, ExtendedTemp1x{1}, AutoSelfRefreshBit{2}, OnDieSensor{3},
    PartialArraySelfRefresh{7};
constexpr Qz::Field Lpddr3SensorBit{7};

constexpr Qz::Field XmpProfile1{0}, XmpProfile2{1};
constexpr UINT8     XmpDdr3RevisionMask = 0xFE, XmpDdr3RevisionBase = 0x12, XmpDdr4Revision = 0x20;

using SpdCheck = BOOLEAN (*)(MrcHostRecord &Host, const SpdImage &Spd, MrcDimmOutput &Dimm);

BOOLEAN SpdDecodeDramType(MrcHostRecord &, const SpdImage &Spd, MrcDimmOutput &Dimm) {
  Dimm.XmpProfiles = 0;
  Dimm.XmpRevision = 0;
  UINT32 Module    = ModuleTypeField.Get<UINT32>(Spd.Byte(SpdCommon::ModuleType));
  Dimm.ModuleType  = Module;
  MrcDramType Type = MrcDramType::Unknown;
  switch (Spd.Key()) {
    case SpdKey::Ddr3:
      Type = MrcDramType::Ddr3;
      break;
    case SpdKey::Ddr4:
      Type = MrcDramType::Ddr4;
      break;
    case SpdKey::Lpddr3:
    case SpdKey::Lpddr3Legacy:
      Type = MrcDramType::Lpddr3;
      break;
    default:
      break;
  }
  Dimm.DramType = Type;
  if (Type == MrcDramType::Unknown) {
    return FALSE;
  }

  bool ModuleFits = Module == Unbuffered || Module == SoDimm ||
                    ((Module == Lpddr3Soldered || Module == Lpddr3NonDimm) && Type == MrcDramType::Lpddr3) ||
                    (Module == Ddr3SoUdimm72 && Type == MrcDramType::Ddr3) ||
                    (Module == Ddr4SoUdimm72 && Type == MrcDramType::Ddr4);
  if (!ModuleFits) {
    return FALSE;
  }
  // The controller cannot drive 1.5 V: a DDR3 module must be operable at 1.35 V.
  if (Type == MrcDramType::Ddr3 && !Operable135.IsSet(Spd.Byte(SpdDdr3::Voltage))) {
    return FALSE;
  }

  UINT8 Profiles = 0;
  if (Spd.Layout() == SpdLayout::Ddr3) {
    if (Spd.Byte(SpdXmpDdr3::Header) == SpdXmpHeaderLow && Spd.Byte(SpdXmpDdr3::Header + 1) == SpdXmpHeaderHigh) {
      UINT8 Revision = Spd.Byte(SpdXmpDdr3::Revision);
      if ((Revision & XmpDdr3RevisionMask) == XmpDdr3RevisionBase) {
        Dimm.XmpRevision = Revision;
      }
      Profiles = Spd.Byte(SpdXmpDdr3::Profiles);
    }
  } else if (Spd.Byte(SpdXmpDdr4::Header) == SpdXmpHeaderLow && Spd.Byte(SpdXmpDdr4::Header + 1) == SpdXmpHeaderHigh) {
    if (Spd.Byte(SpdXmpDdr4::Revision) == XmpDdr4Revision) {
      Dimm.XmpRevision = XmpDdr4Revision;
    }
    Profiles = Spd.Byte(SpdXmpDdr4::Profiles);
  }
  Dimm.XmpProfiles =
      static_cast<UINT8>(XmpProfile1.Of(XmpProfile1.Get(Profiles)) | XmpProfile2.Of(XmpProfile2.Get(Profiles)));
  return TRUE;
}

UINT16 OrganizationByte(const SpdImage &Spd) {
  return Spd.Layout() == SpdLayout::Ddr3 ? SpdDdr3::Organization : SpdDdr4::Organization;
}
UINT16 BusWidthByte(const SpdImage &Spd) {
  return Spd.Layout() == SpdLayout::Ddr3 ? SpdDdr3::BusWidth : SpdDdr4::BusWidth;
}

BOOLEAN SpdDecodeDeviceWidth(MrcHostRecord &, const SpdImage &Spd, MrcDimmOutput &Dimm) {
  UINT8 Code = DeviceWidthField.Get(Spd.Byte(OrganizationByte(Spd)));
  if (Code > 3) {
    return FALSE;
  }
  Dimm.DeviceWidthCode = Code;
  Dimm.DeviceWidth     = static_cast<UINT8>(4U << Code);
  return TRUE;
}

BOOLEAN SpdDecodeBusWidth(MrcHostRecord &, const SpdImage &Spd, MrcDimmOutput &Dimm) {
  if (BusWidthField.Get(Spd.Byte(BusWidthByte(Spd))) != Bus64Bits) {
    return FALSE;
  }
  Dimm.PrimaryBusWidth = 64;
  return TRUE;
}

BOOLEAN SpdDecodeRanks(MrcHostRecord &Host, const SpdImage &Spd, MrcDimmOutput &Dimm) {
  UINT32 Ranks = RanksField.Get<UINT32>(Spd.Byte(OrganizationByte(Spd))) + 1;
  if (MemoryConfigFlags::SingleRankOnly.IsSet(Host.Input.Policy.Flags)) {
    Ranks = 1;
  }
  if (Ranks > MrcRanksPerDimm) {
    return FALSE;
  }
  Dimm.Ranks = static_cast<UINT8>(Ranks);
  return TRUE;
}

BOOLEAN SpdDecodeBanks(MrcHostRecord &Host, const SpdImage &Spd, MrcDimmOutput &Dimm) {
  UINT8 Byte       = Spd.Byte(SpdCommon::DensityBanks);
  Dimm.DensityCode = DensityField.Get(Byte);
  if (Spd.Layout() == SpdLayout::Ddr3) {
    if (Ddr3BankField.Get(Byte) != 0) {
      return FALSE;
    }
    Dimm.BanksPerGroup = 8;
    Dimm.BankGroups    = 1;
    if (Spd.Key() == SpdKey::Lpddr3Legacy && ThreeQuarterField.IsSet(Byte)) {
      Host.Output.ThreeQuarterDensity = 1;
    }
    return TRUE;
  }
  UINT8 Banks = Ddr4BanksField.Get(Byte);
  if (Banks > 1) {
    return FALSE;
  }
  Dimm.BanksPerGroup = Banks == 0 ? 4 : 8;
  UINT8 Groups       = BankGroupsField.Get(Byte);
  Dimm.BankGroups    = static_cast<UINT8>(1U << Groups);
  return Groups != 0 || Spd.Key() != SpdKey::Ddr4;
}

BOOLEAN SpdDecodeDimmSize(MrcHostRecord &Host, const SpdImage &, MrcDimmOutput &Dimm) {
  Dimm.SizeMb = 0;
  UINT8 Code  = Dimm.DensityCode;
  // Codes past the table are reserved by the standard: no size, not a wrapped read.
  if (Code >= Qz::CountOf(DensityMb) || Dimm.DeviceWidth == 0) {
    return FALSE;
  }
  if (Host.Output.ThreeQuarterDensity != 0 && Code != ThreeQuarterDensityCode) {
    return FALSE;
  }
  UINT32 Size = DensityMb[Code] * 64 / Dimm.DeviceWidth * Dimm.Ranks;
  if (Size < MinDimmMb || Size > MaxDimmMb) {
    return FALSE;
  }
  Dimm.SizeMb = Size;
  return TRUE;
}

BOOLEAN SpdDecodeRowBits(MrcHostRecord &, const SpdImage &Spd, MrcDimmOutput &Dimm) {
  UINT32 Code = RowsField.Get<UINT32>(Spd.Byte(SpdCommon::Addressing));
  if (Code > 5) {
    return FALSE;
  }
  Dimm.Rows = 4096U << Code;
  return TRUE;
}

BOOLEAN SpdDecodeColumnBits(MrcHostRecord &Host, const SpdImage &Spd, MrcDimmOutput &Dimm) {
  UINT32   Code = ColumnsField.Get<UINT32>(Spd.Byte(SpdCommon::Addressing));
  MrcCpuId Cpu  = Host.Input.CpuId;
  bool     Wide = Cpu == MrcCpuId::LowPowerA || Cpu == MrcCpuId::LowPowerB;
  if (Code == 1 || Code == 2 || (Code == 3 && Wide)) {
    Dimm.Columns = static_cast<UINT16>(512U << Code);
    return TRUE;
  }
  return FALSE;
}

BOOLEAN SpdDecodeEcc(MrcHostRecord &, const SpdImage &Spd, MrcDimmOutput &Dimm) {
  Dimm.Ecc = BusExtensionField.Get(Spd.Byte(BusWidthByte(Spd))) == EccExtension ? 1 : 0;
  return TRUE;
}

BOOLEAN SpdDecodeAddressMirror(MrcHostRecord &, const SpdImage &Spd, MrcDimmOutput &Dimm) {
  UINT8 Mirrored = 0;
  if (Spd.Layout() == SpdLayout::Ddr3) {
    Mirrored = MirroredField.Get(Spd.Byte(SpdDdr3::AddressMapping));
  } else if (Spd.Key() == SpdKey::Ddr4) {
    Mirrored = MirroredField.Get(Spd.Byte(SpdDdr4::AddressMapping));
  }
  Dimm.Rank1Mirrored = Mirrored;
  return TRUE;
}

BOOLEAN SpdDecodeThermalRefresh(MrcHostRecord &Host, const SpdImage &Spd, MrcDimmOutput &Dimm) {
  UINT32 Flags = Host.Input.Policy.Flags;
  if (Spd.Layout() == SpdLayout::Ddr3) {
    UINT8 Byte           = Spd.Byte(SpdDdr3::ThermalRefresh);
    Dimm.AutoSelfRefresh = AutoSelfRefreshBit.IsSet(Byte) && MemoryConfigFlags::AutoSelfRefreshAllowed.IsSet(Flags);
    Dimm.PartialArraySelfRefresh      = PartialArraySelfRefresh.Get(Byte);
    Dimm.OnDieThermalSensor           = OnDieSensor.Get(Byte);
    Dimm.ExtendedTemperature          = ExtendedTemp.Get(Byte);
    Dimm.ExtendedTemperature1xRefresh = ExtendedTemp1x.Get(Byte);
    Dimm.DoubleRefresh                = Dimm.AutoSelfRefresh == 0 && Dimm.ExtendedTemperature != 0 &&
                         MemoryConfigFlags::DoubleRefreshExtendedTemp.IsSet(Flags);
  } else if (Spd.Key() == SpdKey::Lpddr3) {
    Dimm.OnDieThermalSensor = Lpddr3SensorBit.Get(Spd.Byte(SpdDdr4::Lpddr3Thermal));
  }
  return TRUE;
}

BOOLEAN SpdDecodeMaxActivateCount(MrcHostRecord &, const SpdImage &Spd, MrcDimmOutput &Dimm) {
  UINT16 Index = Spd.Layout() == SpdLayout::Ddr3 ? SpdDdr3::MaxActivate : SpdDdr4::OptionalFeatures;
  UINT8  Code  = MaxActivateField.Get(Spd.Byte(Index));
  if (Code == 0 || Code == 8) {
    Dimm.MaxActivateCount = Code;
    return TRUE;
  }
  if (Code > 6) {
    return FALSE;
  }
  Dimm.MaxActivateCount = static_cast<UINT8>(8 - Code); // 1..6 stand for 700K down to 200K
  return TRUE;
}

BOOLEAN SpdDecodeRawCard(MrcHostRecord &, const SpdImage &Spd, MrcDimmOutput &Dimm) {
  UINT8 Byte           = Spd.Byte(Spd.Layout() == SpdLayout::Ddr3 ? SpdDdr3::RawCard : SpdDdr4::RawCard);
  Dimm.RawCard         = static_cast<UINT8>(RawCardField.Get(Byte) | RawCardExtensionField.Get(Byte) << 5);
  Dimm.RawCardRevision = RawCardRevisionField.Get(Byte);
  return TRUE;
}

constexpr SpdCheck SpdCheckTable[] = {
    SpdDecodeDramType,       SpdDecodeDeviceWidth,      SpdDecodeBusWidth,   SpdDecodeRanks, SpdDecodeBanks,
    SpdDecodeDimmSize,       SpdDecodeRowBits,          SpdDecodeColumnBits, SpdDecodeEcc,   SpdDecodeAddressMirror,
    SpdDecodeThermalRefresh, SpdDecodeMaxActivateCount, SpdDecodeRawCard,
};

bool KeyAndModuleAccepted(const SpdImage &Spd) {
  UINT8  Key      = Spd.Key();
  UINT32 Module   = ModuleTypeField.Get<UINT32>(Spd.Byte(SpdCommon::ModuleType));
  bool   KnownKey = Key == SpdKey::Ddr3 || Key == SpdKey::Ddr4 || Key == SpdKey::Lpddr3 || Key == SpdKey::Lpddr3Legacy;
  if (!KnownKey) {
    return false;
  }
  if (Module == Unbuffered || Module == SoDimm || Module == Ddr3SoUdimm72 || Module == Ddr4SoUdimm72) {
    return true;
  }
  return (Module == Lpddr3Soldered || Module == Lpddr3NonDimm) && Key == SpdKey::Lpddr3;
}

// DRAM-vendor workarounds that later steps apply, keyed by JEDEC manufacturer words.
constexpr UINT8  VendorA[2] = {0x80, 0xAD}, VendorB[2] = {0x80, 0x2C}, VendorC[2] = {0x80, 0xCE};
constexpr UINT16 VendorAFirstGoodDate = 0x1512; // year 0x15, week 0x12
constexpr UINT8  VendorBDensityCode = 4, VendorBWidthCode = 1, VendorBPartLetter = 0x41, VendorCPartLetter = 0x43;

bool MadeBy(const SpdImage &Spd, const UINT8 (&Vendor)[2]) {
  auto Is = [&](UINT16 Index) { return Spd.Byte(Index) == Vendor[0] && Spd.Byte(Index + 1) == Vendor[1]; };
  return Is(SpdDdr4::DramVendor) || Is(SpdDdr4::ModuleVendor);
}

void RaiseVendorFlags(MrcHostRecord &Host, const SpdImage &Spd) {
  UINT8 Flags[3] = {Host.Output.DramVendorFlags[0], Host.Output.DramVendorFlags[1], Host.Output.DramVendorFlags[2]};
  if (Flags[0] == 0 && Flags[1] == 0) {
    UINT16 Date = static_cast<UINT16>(Spd.Byte(SpdDdr4::ManufactureYear) << 8 | Spd.Byte(SpdDdr4::ManufactureWeek));
    if (MadeBy(Spd, VendorA) && Date < VendorAFirstGoodDate) {
      Flags[0] = 1;
    } else if (MadeBy(Spd, VendorB) && DensityField.Get(Spd.Byte(SpdCommon::DensityBanks)) == VendorBDensityCode &&
               DeviceWidthField.Get(Spd.Byte(SpdDdr4::Organization)) == VendorBWidthCode &&
               Spd.Byte(SpdDdr4::PartNumberByte15) == VendorBPartLetter) {
      Flags[1] = 1;
    }
  }
  if (Flags[2] == 0 && MadeBy(Spd, VendorC) && Spd.Byte(SpdDdr4::PartNumberByte9) == VendorCPartLetter) {
    Flags[2] = 1;
  }
  for (UINT32 Index = 0; Index < 3; Index++) {
    Host.Output.DramVendorFlags[Index] = Flags[Index];
  }
}

// Channels, rank masks and the system-wide DIMM properties, once every timing is known.
void SummariseChannels(MrcHostRecord &Host) {
  Host.Output.EccEnabled = 1;
  ForEachSlot(Host, [&](SpdSlot &Slot) {
    MrcRecordState State    = Slot.Output.State;
    bool           Examined = State == MrcRecordState::Present || State == MrcRecordState::Disabled;
    if (Examined && Host.Output.DramType == MrcDramType::Ddr4) {
      RaiseVendorFlags(Host, Slot.Image());
    }
    if (State != MrcRecordState::Present) {
      return;
    }
    MrcChannelOutput &Channel = Host.Output.Channels[Slot.Channel];
    UINT8             Ranks   = Slot.Output.Ranks == 2 ? 3 : 1;
    Channel.RankPresent       = static_cast<UINT8>(Channel.RankPresent | Ranks << (2 * Slot.Dimm));
    Host.Output.EccEnabled    = static_cast<UINT8>(Host.Output.EccEnabled & Slot.Output.Ecc);
    if (Slot.Output.MaxActivateCount < Host.Output.MinActivateCount) {
      Host.Output.MinActivateCount = Slot.Output.MaxActivateCount;
    }
  });
  for (MrcChannelOutput &Channel : Host.Output.Channels) {
    if (Channel.DimmCount > 0 && Channel.RankPresent != 0) {
      Channel.State = MrcRecordState::Present;
      Host.Output.Controller.PopulatedChannels++;
    }
  }
  if (Host.Output.Controller.PopulatedChannels > 0) {
    Host.Output.Controller.State = MrcRecordState::Present;
  }
}

} // namespace

void ForEachSlotCall(MrcHostRecord &Host, bool PresentOnly, VOID (*Visit)(VOID *Context, SpdSlot &Slot),
                     VOID *Context) {
  for (UINT32 Channel = 0; Channel < MrcChannelCount; Channel++) {
    for (UINT32 Dimm = 0; Dimm < MrcDimmsPerChannel; Dimm++) {
      SpdSlot Slot{Channel, Dimm, Host.Input.Channels[Channel].Dimms[Dimm], Host.Output.Channels[Channel].Dimms[Dimm]};
      if (!PresentOnly || Slot.IsPresent()) {
        Visit(Context, Slot);
      }
    }
  }
}

UINT32 SpdDeviceDensityMb(UINT8 DensityCode) {
  return DensityCode < Qz::CountOf(DensityMb) ? DensityMb[DensityCode] : 0;
}

BOOLEAN MrcIsProfileUsed(const MrcHostRecord &Host, UINT32 Profile) {
  UINT8 Usable = Host.Output.XmpProfilesUsable;
  return Profile < 2 || (Profile == 2 && XmpProfile1.IsSet(Usable)) || (Profile == 3 && XmpProfile2.IsSet(Usable));
}

BOOLEAN MrcIsXmpProfileValid(const MrcDimmOutput &Dimm, UINT32 Profile) {
  UINT8 Enabled = Dimm.XmpProfiles;
  return Profile < 2 || (Profile == 2 && XmpProfile1.IsSet(Enabled)) || (Profile == 3 && XmpProfile2.IsSet(Enabled));
}

BOOLEAN MrcSpdCrc16(const UINT8 *Data, UINT32 Length, UINT16 *Crc) {
  UINT16 Value = 0;
  for (UINT32 Index = 0; Index < Length; Index++) {
    Value = static_cast<UINT16>(Value ^ Data[Index] << 8);
    for (UINT32 Bit = 0; Bit < 8; Bit++) {
      Value = static_cast<UINT16>((Value & 0x8000) != 0 ? (Value << 1) ^ 0x1021 : Value << 1);
    }
  }
  *Crc = Value;
  return TRUE;
}

const UINT8 *SpdGetManufacturerArea(const MrcHostRecord &Host, UINT32 Controller, UINT32 Channel, UINT32 Dimm,
                                    UINT32 *Length) {
  *Length = 0;
  if (Controller != 0 || Channel >= MrcChannelCount || Dimm >= MrcDimmsPerChannel) {
    return nullptr;
  }
  const UINT8 *Spd = Host.Input.Channels[Channel].Dimms[Dimm].Spd;
  switch (Spd[SpdCommon::Key]) {
    case SpdKey::Ddr3:
    case SpdKey::Lpddr3Legacy:
      *Length = SpdDdr3::IdentityLength;
      return Spd + SpdDdr3::Identity;
    case SpdKey::Ddr4:
    case SpdKey::Lpddr3:
      *Length = SpdDdr4::IdentityLength;
      return Spd + SpdDdr4::Identity;
    default:
      return nullptr;
  }
}

MrcStatus SpdValidateDimm(MrcHostRecord &Host, UINT32 Controller, UINT32 Channel, UINT32 Dimm) {
  MrcDimmInput  &Input  = Host.Input.Channels[Channel].Dimms[Dimm];
  MrcDimmOutput &Output = Host.Output.Channels[Channel].Dimms[Dimm];
  SpdImage       Spd(Input);
  Output.State = MrcRecordState::Evaluating;
  if (!KeyAndModuleAccepted(Spd)) {
    bool IsRegistered = ModuleTypeField.Get<UINT32>(Spd.Byte(SpdCommon::ModuleType)) == Registered;
    return IsRegistered ? MrcStatus::UnsupportedModule : MrcStatus::ConfigNotSupported;
  }
  for (SpdCheck Check : SpdCheckTable) {
    if (!Check(Host, Spd, Output)) {
      Output.State = MrcRecordState::Disabled;
      return MrcStatus::ConfigNotSupported;
    }
  }
  Output.State        = MrcRecordState::Present;
  UINT32       Length = 0;
  const UINT8 *Area   = SpdGetManufacturerArea(Host, Controller, Channel, Dimm, &Length);
  UINT16       Crc    = 0;
  MrcSpdCrc16(Area, Length, &Crc);
  // A slot the policy disables keeps no identity: the fast-boot check expects 0 for it.
  if (Input.State == MrcRecordState::Disabled) {
    Output.State = MrcRecordState::Disabled;
    Crc          = 0;
  }
  Output.IdentityCrc = Crc;
  return MrcStatus::Success;
}

MrcStatus SpdCheckLpddr3ByteMaps(const MrcHostRecord &Host) {
  if (Host.Output.DramType != MrcDramType::Lpddr3) {
    return MrcStatus::Success;
  }
  for (UINT32 Channel = 0; Channel < MrcChannelCount; Channel++) {
    if (Host.Output.Channels[Channel].State != MrcRecordState::Present) {
      continue;
    }
    const MrcChannelInput &Input = Host.Input.Channels[Channel];
    // The DQ map is six pairs of byte masks; the pairs are compared as the board wires them.
    const UINT8 *Dq = reinterpret_cast<const UINT8 *>(&Input.Lpddr3DqByteMap);
    if ((Dq[0] | Dq[1]) != 0xFF || (Dq[4] | Dq[5]) != 0xFF || Dq[4] != Dq[6] || Dq[3] != Dq[5]) {
      return MrcStatus::InvalidArgument;
    }
    UINT32 Seen = 0;
    for (UINT8 Entry : Input.Lpddr3DqsByteMap) {
      if (Entry >= 8) {
        return MrcStatus::InvalidArgument;
      }
      Seen |= 1U << Entry;
    }
    if (Seen != 0xFF) {
      return MrcStatus::InvalidArgument;
    }
  }
  return MrcStatus::Success;
}

MrcStatus MrcSpdProcessing(MrcHostRecord &Host) {
  MrcOutputRegion &Out = Host.Output;
  Out.DramType         = MrcDramType::Unknown;
  Out.MinActivateCount = 8;
  Out.HalfStep         = MemoryConfigFlags::HalfStepAllowed.Get(Host.Input.Policy.Flags);

  MrcStatus Status    = MrcStatus::Success;
  UINT32    Passed    = 0;
  bool      FirstSeen = false;
  for (UINT32 Channel = 0; Channel < MrcChannelCount; Channel++) {
    Out.Channels[Channel].DimmCount = 0;
    for (UINT32 Dimm = 0; Dimm < MrcDimmsPerChannel; Dimm++) {
      MrcRecordState InputState = Host.Input.Channels[Channel].Dimms[Dimm].State;
      if (InputState != MrcRecordState::Enabled && InputState != MrcRecordState::Disabled) {
        continue;
      }
      Status = SpdValidateDimm(Host, 0, Channel, Dimm);
      if (Status == MrcStatus::UnsupportedModule) {
        return Status;
      }
      if (Status != MrcStatus::Success) {
        continue;
      }
      const MrcDimmOutput &Decoded = Out.Channels[Channel].Dimms[Dimm];
      Out.Channels[Channel].DimmCount++;
      Passed++;
      if (!FirstSeen) {
        FirstSeen             = true;
        Out.XmpProfilesUsable = Decoded.XmpProfiles;
        Out.DramType          = Decoded.DramType;
      } else {
        if (Decoded.XmpProfiles != Out.XmpProfilesUsable) {
          Out.XmpProfilesUsable = 0;
        }
        if (Decoded.DramType != Out.DramType) {
          return MrcStatus::MixedDramTypes;
        }
      }
    }
  }

  MrcGetCapabilityFrequencyLimit(Host);
  if (Passed == 0) {
    return MrcStatus::ConfigNotSupported;
  }

  for (UINT8 &Flag : Out.DramVendorFlags) {
    Flag = 0;
  }
  bool AllTimings = true;
  for (UINT32 Step = 0; Step < SpdTimingStepCount && AllTimings; Step++) {
    AllTimings = SpdTimingTable[Step](Host) != FALSE;
  }
  if (AllTimings) {
    SummariseChannels(Host);
  }
  // Without a populated channel nothing can run: a DIMM that passed validation but got no timings (no CAS latency
  // for the chosen profile), or every usable DIMM disabled by policy, is a refusal, not a success.
  Status = Out.Controller.PopulatedChannels > 0 ? MrcStatus::Success : MrcStatus::ConfigNotSupported;
  if (Status == MrcStatus::Success) {
    Status = SpdCheckLpddr3ByteMaps(Host);
  }
  if (Out.DramType != MrcDramType::Ddr4 && Host.Input.Policy.Ddr4Only != 0) {
    Status = MrcStatus::InvalidArgument;
  }
  return Status;
}

// What the memory code knows about one DIMM slot: the input record the memory-init flow fills from the policy and
// the SPD, and the output record that SPD processing derives from it.
#pragma once

#include "ModeRegisters.h"

#pragma pack(push, 1)

/// User timing words of one slot, in clocks (0 = not given), in the order of MrcTimingSet.
struct MrcUserTimingWords {
  UINT16 CommandRate;
  UINT16 Cl;
  UINT16 Cwl;
  UINT16 Tfaw;
  UINT16 Tras;
  UINT16 TrcdTrp;
  UINT16 Trefi;
  UINT16 Trfc;
  UINT16 Trfc2;
  UINT16 Trfc4;
  UINT16 Trpab;
  UINT16 Trrd;
  UINT16 TrrdL;
  UINT16 TrrdS;
  UINT16 Trtp;
  UINT16 Twr;
  UINT16 Twtr;
  UINT16 TwtrL;
  UINT16 TwtrS;
};
static_assert(sizeof(MrcUserTimingWords) == 38);

/// One DIMM slot as the policy and the SPD describe it.
struct MrcDimmInput {
  MrcRecordState     State; // Enabled, or Disabled by policy
  UINT8              ReservedA[64];
  CHAR8              Marker[3]; // "SPD"
  UINT8              Flags;     // MrcDimmInput::Channel, Slot, HasSmbusAddress
  UINT8              Spd[MrcSpdImageSize];
  UINT8              ReservedB[4];
  MrcUserTimingWords UserTimings;  // user profile only
  UINT8              SmbusAddress; // 0 = none: the image comes from the board's table

  static constexpr Qz::Field Slot{3, 0}, Channel{6, 4}, HasSmbusAddress{7};
};
static_assert(sizeof(MrcDimmInput) == 627);
static_assert(offsetof(MrcDimmInput, Marker) == 68);
static_assert(offsetof(MrcDimmInput, Flags) == 71);
static_assert(offsetof(MrcDimmInput, Spd) == 72);
static_assert(offsetof(MrcDimmInput, UserTimings) == 588);
static_assert(offsetof(MrcDimmInput, SmbusAddress) == 626);

/// One DIMM as SPD processing decoded it.
struct MrcDimmOutput {
  MrcRecordState        State; // Present, Disabled, or Evaluating while it is checked
  MrcTimingSet          Timings[MrcProfileCount];
  UINT32                VddMv[MrcProfileCount];
  UINT8                 Ecc; // the bus-width extension is 8 bits
  UINT8                 ReservedB;
  UINT8                 Rank1Mirrored;
  UINT8                 DoubleRefresh; // no auto self-refresh, extended temperature, and the policy asks for it
  UINT8                 AutoSelfRefresh;
  UINT8                 PartialArraySelfRefresh;
  UINT8                 OnDieThermalSensor;
  UINT8                 ExtendedTemperature;
  UINT8                 ExtendedTemperature1xRefresh;
  MrcDramType           DramType;
  UINT32                ModuleType; // SPD byte 3 bits 3:0
  UINT32                LaneCount;  // 9 with ECC, else 8
  UINT32                SizeMb;
  UINT32                Rows;
  UINT16                Columns;
  UINT16                IdentityCrc; // CRC-16 of the identity block; 0 for a slot disabled by policy
  UINT8                 Ranks;
  UINT8                 BanksPerGroup;
  UINT8                 BankGroups;
  UINT8                 PrimaryBusWidth;
  UINT8                 DeviceWidth;      // bits
  UINT8                 DeviceWidthCode;  // 0..3
  UINT8                 DensityCode;      // SPD byte 4 bits 3:0
  UINT8                 MaxActivateCount; // units of 100K; 0 untested, 8 unlimited
  UINT8                 RawCard;          // bits 4:0 of the raw-card byte, its bit 7 in bit 5
  UINT8                 RawCardRevision;
  UINT8                 XmpProfiles; // bit 0 profile 1, bit 1 profile 2
  UINT8                 XmpRevision;
  MrcModeRegisterShadow ModeRegisters[MrcRanksPerDimm];
};
static_assert(sizeof(MrcDimmOutput) == 301);
static_assert(offsetof(MrcDimmOutput, Timings) == 4);
static_assert(offsetof(MrcDimmOutput, VddMv) == 172);
static_assert(offsetof(MrcDimmOutput, Ecc) == 188);
static_assert(offsetof(MrcDimmOutput, Rank1Mirrored) == 190);
static_assert(offsetof(MrcDimmOutput, AutoSelfRefresh) == 192);
static_assert(offsetof(MrcDimmOutput, ExtendedTemperature1xRefresh) == 196);
static_assert(offsetof(MrcDimmOutput, DramType) == 197);
static_assert(offsetof(MrcDimmOutput, ModuleType) == 201);
static_assert(offsetof(MrcDimmOutput, LaneCount) == 205);
static_assert(offsetof(MrcDimmOutput, SizeMb) == 209);
static_assert(offsetof(MrcDimmOutput, Rows) == 213);
static_assert(offsetof(MrcDimmOutput, Columns) == 217);
static_assert(offsetof(MrcDimmOutput, IdentityCrc) == 219);
static_assert(offsetof(MrcDimmOutput, Ranks) == 221);
static_assert(offsetof(MrcDimmOutput, DeviceWidth) == 225);
static_assert(offsetof(MrcDimmOutput, MaxActivateCount) == 228);
static_assert(offsetof(MrcDimmOutput, XmpProfiles) == 231);
static_assert(offsetof(MrcDimmOutput, XmpRevision) == 232);
static_assert(offsetof(MrcDimmOutput, ModeRegisters) == 233);

/// A DIMM's identity as the saved data keeps it: enough of the SPD to tell the same module again.
struct MrcDimmIdentity {
  UINT8 SpdDramType;   // SPD byte 2
  UINT8 SpdModuleType; // SPD byte 3
  UINT8 BusWidth;      // SPD byte 8 in the 256-byte layout, else byte 13
  UINT8 Module[29];    // SPD 117..145, or 320..348 in the 512-byte layout
};
static_assert(sizeof(MrcDimmIdentity) == 32);

/// The SPD time bases of one DIMM and profile.
struct MrcTimeBase {
  UINT32 MediumFs;
  UINT32 FineFs;
};
static_assert(sizeof(MrcTimeBase) == 8);

#pragma pack(pop)

// The fields the optimisation parameters move: lane-register fields, DRAM mode-register fields and the ohms of
// their codes. Shared by the parameter writer and its tables; nothing outside the optimiser uses them.
#pragma once

#include "../Include/McAccess.h"
#include "Optimizer.h"

namespace OptFields {

/// The lane register that carries the drive, slew and termination offsets of a byte.
struct Lane68 {
  static constexpr Qz::Field DriveUp{5, 0}, DriveDown{11, 6}, TerminationUp{16, 12}, TerminationDown{21, 17},
      DriveOffset{26, 22}, Slew{31, 27};
};
constexpr Qz::Field Lane70SlewOff{31}, Lane70ReceiverBias{28, 26}, Lane6CReceiveSlew{13, 10};
/// The averaged receiver bias of all lanes in 0x3A28.
constexpr Qz::Field SlewReceiverBias{19, 17};
struct CommandEqualisationRegister {
  static constexpr UINT32    First = 0x140C, Second = 0x1A0C, Stride = 0x100;
  static constexpr Qz::Field Value{14, 13};
};

constexpr INT16 SlewOff = -17;

/// One lane-register parameter: its field(s) and range.
struct LaneField {
  OptParam  Param;
  Qz::Field First, Second; // Second equal to First when the parameter has one field
  UINT8     Scale;         // the value is multiplied by this within the field
  INT16     Low, High;
};
constexpr LaneField LaneFields[] = {
    {OptParam::Drive, Lane68::DriveUp, Lane68::DriveDown, 1, -32, 31},
    {OptParam::DriveUp, Lane68::DriveUp, Lane68::DriveUp, 1, -32, 31},
    {OptParam::DriveDown, Lane68::DriveDown, Lane68::DriveDown, 1, -32, 31},
    {OptParam::DriveUpFine, Lane68::DriveUp, Lane68::DriveUp, 4, -8, 7},
    {OptParam::DriveDownFine, Lane68::DriveDown, Lane68::DriveDown, 4, -8, 7},
    {OptParam::Slew, Lane68::Slew, Lane68::Slew, 1, -17, 15},
    {OptParam::DriveOffset, Lane68::DriveOffset, Lane68::DriveOffset, 1, -16, 15},
    {OptParam::ReadTermination, Lane68::TerminationUp, Lane68::TerminationDown, 1, -16, 15},
    {OptParam::ReadTerminationUp, Lane68::TerminationUp, Lane68::TerminationUp, 1, -16, 15},
    {OptParam::ReadTerminationDown, Lane68::TerminationDown, Lane68::TerminationDown, 1, -16, 15},
};

inline const LaneField *FindLaneField(OptParam Param) {
  for (const LaneField &Field : LaneFields) {
    if (Field.Param == Param) {
      return &Field;
    }
  }
  return nullptr;
}

inline MrcSequencerState &State(MrcHostRecord &Host) {
  return *Target(Host.Sequencer);
}

inline MrcModeRegisterShadow &Shadow(MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  return Host.Output.Channels[Channel].Dimms[Rank / MrcRanksPerDimm].ModeRegisters[Rank % MrcRanksPerDimm];
}
inline const MrcModeRegisterShadow &Shadow(const MrcHostRecord &Host, UINT8 Channel, UINT8 Rank) {
  return Host.Output.Channels[Channel].Dimms[Rank / MrcRanksPerDimm].ModeRegisters[Rank % MrcRanksPerDimm];
}

// DRAM mode-register fields of the terminations and the driver.
constexpr Qz::Field Ddr4RttWr{11, 9}, Ddr3RttWr{10, 9}, Ddr4RttNom{10, 8}, Ddr4RttPark{8, 6}, Ddr4Driver{2, 1};
constexpr Qz::Field Lpddr3Odt{1, 0}, Lpddr3Driver{3, 0};
constexpr UINT16    Ddr3RttNomMask = 0x0244, Ddr3DriverMask = 0x0022;
constexpr UINT16    Ddr3RttNomCodes[]   = {0, 1, 16, 17, 128, 129}; // shifted left by 2: bits 2, 6 and 9
constexpr UINT8     Lpddr3DriverCodes[] = {1, 2, 3};

// Ohms by mode-register code; 65535 stands for off and for high impedance.
constexpr UINT16 Off                = 0xFFFF;
constexpr UINT16 Ddr4RttWrOhms[]    = {Off, 120, 240, Off, 80};
constexpr UINT16 Ddr4RttNomOhms[]   = {Off, 60, 120, 40, 240, 48, 80, 34};
constexpr UINT16 Ddr3RttNomOhms[]   = {Off, 60, 120, 40, 20, 30};
constexpr UINT16 Ddr3RttWrOhms[]    = {Off, 60, 120};
constexpr UINT16 Lpddr3OdtOhms[]    = {0, 60, 120, 0};
constexpr UINT16 Lpddr3DriverOhms[] = {34, 40, 48};
constexpr UINT16 Ddr3DriverOhms[]   = {40, 34};
constexpr UINT16 Ddr4DriverOhms[]   = {34, 48};

template <UINT32 N>
inline UINT16 Lookup(const UINT16 (&Table)[N], UINT32 Index) {
  return Index < N ? Table[Index] : Off;
}

} // namespace OptFields

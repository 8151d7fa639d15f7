// What every DRAM rank knows of itself: the mode registers it received since its last reset, whether it had its
// ZQ initialisation, whether a command sent while the command bus was out of its eye has left it confused
// ("wedged"), and, for DDR4, the data reference voltage of each of its devices.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "Emulation/Board/Silicon/Memory/ChannelRegisters.h"

namespace Emulation::Silicon::Memory {

enum class DramKind { Ddr3, Ddr4, Lpddr3 };

/// One mode-register write as the command bus carried it.
struct ModeRegisterWrite {
  unsigned Channel, Rank, Register;
  U32      Value;
  bool     Arrived;     ///< false when the command was lost
  int      Device = -1; ///< the one device a per-device write reached, else -1
};

struct DramRank {
  std::array<U16, 64>                   Mr{};
  U64                                   Received   = 0; ///< bit n: mode register n was written
  bool                                  Zq         = false;
  bool                                  Wedged     = false;
  bool                                  CaTraining = false; ///< LPDDR3: in MR41 or MR48 command-bus training
  std::array<std::optional<int>, Lanes> Vref{};             ///< DDR4 VrefDQ of each device, in code steps
  std::array<std::optional<int>, Lanes> FirstVref{}; ///< the first code each device was ever given; kept over resets
};

class DramRanks {
public:
  explicit DramRanks(DramKind Kind) : mKind(Kind) {}

  DramKind Kind() const { return mKind; }

  /// The reset line (or, on LPDDR3, an MR63 reset): every rank forgets its set-up.
  void Reset();
  /// A reset of one rank only (LPDDR3 MR63).
  void Reset(unsigned Channel, unsigned Rank);

  /// A mode-register write reaches the rank, or is lost when CommandOk is false (which confuses the rank).
  /// DevicesInReach selects the devices of a DDR4 rank in per-device mode (bit n: device n takes it).
  void ModeRegister(unsigned Channel, unsigned Rank, unsigned Register, U32 Value, bool CommandOk,
                    U32 DevicesInReach = 0x1FF);
  void ZqCalibration(unsigned Channel, unsigned Rank, bool CommandOk);
  /// Any other command: lost and confusing when CommandOk is false.
  void Command(unsigned Channel, unsigned Rank, bool CommandOk);

  /// All the type's mode registers and a ZQ initialisation since reset, and not wedged.
  bool Ready(unsigned Channel, unsigned Rank) const;

  const DramRank                       &At(unsigned Channel, unsigned Rank) const { return mRanks[Channel][Rank]; }
  DramRank                             &At(unsigned Channel, unsigned Rank) { return mRanks[Channel][Rank]; }
  const std::vector<ModeRegisterWrite> &Log() const { return mLog; }
  void                                  ClearLog() { mLog.clear(); }

  /// A DDR4 MR6 code as a reference-voltage step: range 1 starts at code 13, range 2 (bit 6) at 36.
  static int VrefOfCode(U32 Mr6) {
    return IsSet(Mr6, 6) ? static_cast<int>(Mr6 & 0x3F) - 36 : static_cast<int>(Mr6 & 0x3F) - 13;
  }

private:
  DramKind                       mKind;
  DramRank                       mRanks[Channels][Ranks];
  std::vector<ModeRegisterWrite> mLog;
};

} // namespace Emulation::Silicon::Memory

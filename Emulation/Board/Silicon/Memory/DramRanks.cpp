// Mode registers, ZQ and confusion of the DRAM ranks.
#include "Emulation/Board/Silicon/Memory/DramRanks.h"

namespace Emulation::Silicon::Memory {

void DramRanks::Reset() {
  for (unsigned Channel = 0; Channel < Channels; ++Channel) {
    for (unsigned Rank = 0; Rank < Ranks; ++Rank) {
      Reset(Channel, Rank);
    }
  }
}

void DramRanks::Reset(unsigned Channel, unsigned Rank) {
  // The reference voltage a device's receivers want belongs to the device and its wiring, like the flight times: a
  // reset or a power cycle clears the mode registers but does not move the write eye's voltage centre, which stays
  // tied to the value the device was first given.
  const auto First                = mRanks[Channel][Rank].FirstVref;
  mRanks[Channel][Rank]           = DramRank{};
  mRanks[Channel][Rank].FirstVref = First;
}

void DramRanks::ModeRegister(unsigned Channel, unsigned Rank, unsigned Register, U32 Value, bool CommandOk,
                             U32 DevicesInReach) {
  DramRank &Target = mRanks[Channel][Rank];
  // The commands of command-bus training always arrive: the DRAM samples them in its own training mode.
  const bool Always =
      mKind == DramKind::Lpddr3 && (Register == 41 || Register == 42 || Register == 48 || Register == 63);
  const bool Arrives = CommandOk || Always;
  const bool PerDevice =
      mKind == DramKind::Ddr4 && IsSet(Target.Mr[3], 4) && (Target.Received & Bit(3)) != 0 && Register != 3;
  mLog.push_back({Channel, Rank, Register, Value, Arrives,
                  PerDevice && __builtin_popcount(DevicesInReach & 0xFF) == 1 ? __builtin_ctz(DevicesInReach) : -1});
  if (!Arrives) {
    Target.Wedged = true;
    return;
  }
  if (mKind == DramKind::Lpddr3 && Register == 63) {
    Reset(Channel, Rank);
    return;
  }
  if (mKind == DramKind::Lpddr3 && (Register == 41 || Register == 48 || Register == 42)) {
    Target.CaTraining = Register != 42;
  }
  if (mKind == DramKind::Lpddr3 && Register == 10 && (Value & 0xFF) == 0xFF) {
    Target.Zq = true; // the LPDDR3 ZQ initialisation is a mode-register write
  }
  if (!PerDevice) {
    Target.Mr[Register & 63] = static_cast<U16>(Value);
    Target.Received |= Bit(Register & 63);
  }
  if (mKind == DramKind::Ddr4 && Register == 6 && IsSet(Value, 7)) {
    for (unsigned Device = 0; Device < Lanes; ++Device) {
      // In per-device mode only the devices that were picked take the code; the ECC device keeps the rank's.
      if (PerDevice && (Device == Lanes - 1 || !IsSet(DevicesInReach, Device))) {
        continue;
      }
      Target.Vref[Device] = VrefOfCode(Value);
      if (!Target.FirstVref[Device]) {
        Target.FirstVref[Device] = Target.Vref[Device];
      }
    }
  }
}

void DramRanks::ZqCalibration(unsigned Channel, unsigned Rank, bool CommandOk) {
  if (!CommandOk) {
    mRanks[Channel][Rank].Wedged = true;
    return;
  }
  mRanks[Channel][Rank].Zq = true;
}

void DramRanks::Command(unsigned Channel, unsigned Rank, bool CommandOk) {
  if (!CommandOk) {
    mRanks[Channel][Rank].Wedged = true;
  }
}

bool DramRanks::Ready(unsigned Channel, unsigned Rank) const {
  const DramRank &Rank_  = mRanks[Channel][Rank];
  U64             Needed = 0;
  switch (mKind) {
    case DramKind::Ddr3:
      Needed = Mask(3, 0);
      break;
    case DramKind::Ddr4:
      Needed = Mask(6, 0);
      break;
    case DramKind::Lpddr3:
      Needed = Bit(1) | Bit(2) | Bit(3);
      break;
  }
  return (Rank_.Received & Needed) == Needed && Rank_.Zq && !Rank_.Wedged;
}

} // namespace Emulation::Silicon::Memory

// A whole board: the devices that a board file describes, wired to one bus, one clock and one flash chip.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "Emulation/Board/Bus.h"
#include "Emulation/Board/Clock.h"
#include "Emulation/Board/Description.h"
#include "Emulation/Board/Device.h"
#include "Emulation/Board/Flash.h"
#include "Emulation/Board/Timers.h"

namespace Emulation {

/// The reset lines that devices drive and that other devices listen to.
class ResetControl;

class Board;

/// What a device is given when it is made. Settings lives only as long as the making. Parts finds the devices made
/// before this one (DeviceKinds.cpp gives the order), for a device that drives another: the chipset's HPET decode.
struct Wiring {
  const Description &Settings;
  Bus               &Lines;
  Clock             &Time;
  FlashChip         &Flash;
  ResetControl      &Resets;
  const Board       &Parts;
};

/// Makes a device from its settings, or returns nullptr when the board has none of its kind.
using DeviceMaker = std::unique_ptr<Device> (*)(const Wiring &);

struct DeviceKind {
  const char *Name;
  DeviceMaker Make;
};

/// Every kind of device that a board can hold, in the order in which they are made (DeviceKinds.cpp).
std::span<const DeviceKind> DeviceKinds();

class Board {
public:
  /// Makes every device from Settings. Whoever else reads settings (the runner) does so too, and then calls
  /// Settings.RejectUnread(), so that a misspelt setting is reported with its file and line.
  explicit Board(const Description &Settings);
  ~Board();

  Bus              &Lines() { return mBus; }
  Clock            &Time() { return mClock; }
  FlashChip        &Flash() { return *mFlash; }
  ResetControl     &Resets() { return *mResets; }
  TimeStampCounter &Tsc() { return *mTsc; }

  /// Puts every device into the state that Kind leaves behind; called before each boot.
  void      Start(ResetKind Kind);
  ResetKind LastStart() const { return mLastStart; }

  /// The devices' share of the report of the boot that just ended.
  void Describe(Report &Out) const;

  /// The device of type T, or nullptr.
  template <typename T>
  T *Find() const {
    for (const auto &Each : mDevices) {
      if (auto *Match = dynamic_cast<T *>(Each.get())) {
        return Match;
      }
    }
    return nullptr;
  }

private:
  Clock                                mClock;
  Bus                                  mBus{mClock};
  std::unique_ptr<FlashChip>           mFlash;
  std::unique_ptr<ResetControl>        mResets;
  std::unique_ptr<TimeStampCounter>    mTsc;
  std::vector<std::unique_ptr<Device>> mDevices;
  ResetKind                            mLastStart = ResetKind::PowerOn;
};

} // namespace Emulation

// Making a board from its description.
#include "Emulation/Board/Board.h"

#include "Emulation/Board/ResetControl.h"

namespace Emulation {

Board::Board(const Description &Settings) {
  const U64 FlashSize = Settings.Number("flash.size", 16 << 20, 64 << 20);
  if (FlashSize < 64 * 1024 || (FlashSize & (FlashSize - 1)) != 0) {
    Settings.Reject("flash.size", "the flash chip must hold a power of two bytes, at least 64 KB");
  }
  mFlash = std::make_unique<FlashChip>(static_cast<U32>(FlashSize));
  Settings.Number("seed", 1); // every device draws from it through Settings.Random
  mBus.AddMemory("flash", mFlash->MappedBase(), mFlash->Bytes(), false);

  mTsc = std::make_unique<TimeStampCounter>(mClock, Settings.Number("tsc.mhz", 2400, 10000) * 1000000);

  mResets = std::make_unique<ResetControl>(mBus);
  mBus.ClaimIo("reset control", ResetControl::Port, 1, *mResets);

  const Wiring Wires{Settings, mBus, mClock, *mFlash, *mResets, *this};
  for (const auto &Kind : DeviceKinds()) {
    if (auto Made = Kind.Make(Wires)) {
      mDevices.push_back(std::move(Made));
    }
  }
}

Board::~Board() = default;

void Board::Start(ResetKind Kind) {
  mLastStart = Kind;
  mResets->Reset(Kind);
  for (const auto &Each : mDevices) {
    Each->Reset(Kind);
  }
}

void Board::Describe(Report &Out) const {
  for (const auto &Each : mDevices) {
    Each->Describe(Out);
  }
}

} // namespace Emulation

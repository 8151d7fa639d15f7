// The register file of the memory controller's channels and data byte lanes, as the training code reaches it:
// one byte store for every width, the broadcast windows that fan one write out to many registers, and the bits
// that clear themselves or report done at once. Fields take effect the moment they are written; nothing waits
// for an update bit, because the fast restore and the receiver-offset step change fields without raising one.
//
// A lane's registers lie at 0x200 x lane + 0x100 x channel + offset (lanes 0..8, offsets below 0x100).
#pragma once

#include <functional>
#include <vector>

#include "Emulation/Board/RegisterStore.h"

namespace Emulation::Silicon::Memory {

constexpr unsigned Channels = 2, Ranks = 4, Lanes = 9;

/// The offset of a lane register.
constexpr U32 LaneRegister(unsigned Channel, unsigned Lane, U32 Offset) {
  return 0x200 * Lane + 0x100 * Channel + Offset;
}

class ChannelRegisters {
public:
  static constexpr U32 Span = 0x6000;

  /// Called once for every register a write reached, with the write as that register sees it.
  using Observer = std::function<void(U32 Offset, unsigned Size, U64 Value)>;

  explicit ChannelRegisters(Observer Watch = {}) : mWatch(std::move(Watch)) {}

  U64  Read(U32 Offset, unsigned Size) const;
  void Write(U32 Offset, unsigned Size, U64 Value);

  /// The registers a write at Offset lands in (Offset itself first).
  static std::vector<U32> Targets(U32 Offset);

  RegisterStore       &Store() { return mStore; }
  const RegisterStore &Store() const { return mStore; }
  U32                  Get32(U32 Offset) const { return mStore.Get32(Offset); }
  U64                  Get64(U32 Offset) const { return mStore.Get64(Offset); }
  U32                  Field(U32 Offset, unsigned High, unsigned Low) const { return mStore.Field(Offset, High, Low); }
  void                 Clear() { mStore.Clear(); }

private:
  void SettleSelfClearing(U32 Offset, unsigned Size);

  RegisterStore mStore{Span};
  Observer      mWatch;
};

} // namespace Emulation::Silicon::Memory

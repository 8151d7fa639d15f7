// The memory controller and the DRAM behind it, as far as the memory initialisation uses them so far: the DDR
// PLL and the controller's handshakes in its register window (MCHBAR offsets below 0x6000, moving with MCHBAR),
// and the DRAM as plain memory from address 0 up to the host bridge's top of low usable memory. The DRAM is
// usable once the PLL runs and the controller has been told that initialisation is done; it keeps its contents
// over a warm reset and S3, and loses them at power-off. The DRAM's own reset and mode-register sequence, the
// training eyes and the test engine are to come; until then data is not checked against a trained channel.
//
// Settings: memory.pll-locks = no makes the PLL never lock; memory.pll-max-ratio = N makes it lock at N when a
// higher ratio is asked for.
#pragma once

#include <memory>

#include "Emulation/Board/Board.h"
#include "Emulation/Board/RegisterStore.h"

#include <vector>

namespace Emulation::Silicon {

class HostBridge;

class MemoryController final : public Device, public RegisterBlock {
public:
  static constexpr U32 RegisterSpan = 0x6000;

  explicit MemoryController(const Wiring &Wires);
  ~MemoryController() override;

  void Reset(ResetKind Kind) override;
  void Describe(Report &Out) const override;
  U64  Read(U32 Offset, unsigned Size) override;
  void Write(U32 Offset, unsigned Size, U64 Value) override;

  /// Whether the processor may use the DRAM now, and how much of it lies below 4 GB.
  bool Usable() const { return mMapped != 0; }
  U64  MappedBytes() const { return mMapped; }
  /// The controller's registers, as the firmware left them.
  const RegisterStore &Registers() const { return mRegisters; }
  /// Every write the firmware made to the registers since the last reset, for the budget of the fast flow.
  U64 Accesses() const { return mAccesses; }

private:
  /// One DRAM rank as the command path sees it: the mode registers it was given since its last reset.
  struct Rank {
    U16  Mr[7]       = {};
    U8   Written     = 0;     ///< bit n: MRn received
    bool Ddr4        = false; ///< the command family it was addressed with
    bool Addressed   = false;
    bool Initialised = false; ///< all of its type's mode registers, then a ZQ initialisation
  };

  void StartRatioChange(U32 Request);
  void UpdateMapping();
  void RunCommandEntries(unsigned Channel);
  void ResetDram();

  Rank             mRanks[2][4];
  std::vector<U64> mEntries[2];
  bool             mInReset = true;  ///< the DRAM reset line is asserted
  bool             mClockOn = false; ///< the DRAM clock runs

  Bus          &mBus;
  HostBridge   *mBridge;
  RegisterStore mRegisters{RegisterSpan};
  unsigned      mLockRatio  = 0; ///< 0: locks at any ratio; else the highest ratio the PLL reaches
  bool          mNeverLocks = false;
  U64           mAccesses   = 0;
  U64           mMapped     = 0;       ///< bytes of DRAM mapped at 0, 0 while it is not usable
  U8           *mDram       = nullptr; ///< reserved, not committed: pages are made as they are touched
  U64           mDramSize   = 0;
};

} // namespace Emulation::Silicon

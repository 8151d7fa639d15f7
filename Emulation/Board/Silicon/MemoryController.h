// The memory controller and the DRAM behind it. Its register window (MCHBAR offsets below 0x6000, moving with
// MCHBAR) is the channel model's register file (Memory/ChannelModel): the DRAM's command path, its ranks, the eyes,
// the training feedback and the test engine all live there. This file adds what lies around the channels: the DDR
// PLL, the controller's initialisation and self-refresh handshakes, the DRAM reset line and clock, and the DRAM as
// plain memory from address 0 up to the host bridge's top of low usable memory.
//
// The DRAM is usable as memory once the PLL runs, the controller has been told that initialisation is done and
// every rank the firmware began to set up (at least one) has had its reset, mode registers and ZQ initialisation. Plain
// memory accesses are not checked against the eyes: only the test engine's data tests are, so untrained channels fail
// those while the processor can still run from memory. With memory.data-needs-training = yes the DRAM is usable only
// when a data test of every fitted rank would also pass. It keeps its contents (and the ranks their set-up) over a warm
// reset and S3, and loses them at power-off.
//
// Settings (all optional; the population and wiring come from the SPD images of the slots when not given):
//   memory.kind = ddr3 | ddr4 | lpddr3             the DRAM type
//   memory.ranks.<channel> = mask                  the ranks fitted on the channel (bit 2 slot + r)
//   memory.mirrored.<channel> = mask               bit d: DIMM d's odd rank has its address lines mirrored
//   memory.ecc = yes | no                          the ninth byte lane is fitted
//   memory.x16 = yes | no                          DDR4 devices of 16 bits (mirroring keeps the bank groups)
//   memory.ddr4-read-base = n                      DDR4: the read-voltage field the termination gives
//   memory.seed = n                                the hidden flight times, eyes and optima (default from "seed")
//   memory.data-needs-training = yes | no          see above (default no)
//   memory.fault.stuck-lane = n, memory.fault.stuck-high = yes   a lane of channel 0 reads stuck low (or high)
//   memory.fault.narrow-lane = n                   a lane of channel 0 with an eye a quarter of the size
//   memory.fault.short-read-lane = n               a lane of channel 0 whose read timing eye is 8 ticks, not 20
//   memory.fault.engine-never-done = yes           the test engine never reports done
//   memory.fault.error-rank = n                    every test of this rank of channel 0 fails
//   memory.fault.mrw-stuck = yes                   the LPDDR3 command register stays busy
//   memory.fault.io-reset-stuck = yes              the DDR I/O reset (0x5030 bit 24) never ends
//   memory.fault.comp-stuck = yes                  the compensation cycle (0x5F08 bit 8) never ends
//   memory.fault.self-refresh-stuck = yes          the DRAM never leaves self-refresh (0x5074 bit 8)
//   memory.pll-locks = no                          the PLL never locks
//   memory.pll-max-ratio = n                       the PLL locks at n when a higher ratio is asked for
#pragma once

#include <memory>

#include "Emulation/Board/Board.h"
#include "Emulation/Board/RegisterStore.h"
#include "Emulation/Board/Silicon/Memory/ChannelModel.h"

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
  const RegisterStore &Registers() const { return mModel->Registers().Store(); }
  /// The channels: ranks, eyes and the data tests.
  const Memory::ChannelModel  &Channels() const { return *mModel; }
  const Memory::ChannelLayout &Layout() const { return mLayout; }
  /// Every access the firmware made to the registers since the last reset, for the budget of the fast flow.
  U64 Accesses() const { return mAccesses; }

private:
  void StartRatioChange(U32 Request);
  void InitControlWritten(U32 Written, U32 Before);
  void UpdateMapping();
  bool RanksReady() const;
  bool RanksPass() const;

  Memory::ChannelLayout                 mLayout;
  std::unique_ptr<Memory::ChannelModel> mModel;
  bool                                  mInReset    = true; ///< the DRAM reset line is asserted
  unsigned                              mDramResets = 0;    ///< times the reset line was asserted in this start

  Bus        &mBus;
  HostBridge *mBridge;
  unsigned    mLockRatio        = 0; ///< 0: locks at any ratio; else the highest ratio the PLL reaches
  bool        mNeverLocks       = false;
  bool        mIoResetStuck     = false;
  bool        mCompStuck        = false;
  bool        mSelfRefreshStuck = false;
  bool        mNeedsTrainedData = false;
  U64         mAccesses         = 0;
  U64         mMapped           = 0;       ///< bytes of DRAM mapped at 0, 0 while it is not usable
  U8         *mDram             = nullptr; ///< reserved, not committed: pages are made as they are touched
  U64         mDramSize         = 0;
};

} // namespace Emulation::Silicon

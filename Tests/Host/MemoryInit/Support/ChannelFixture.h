// Runs the memory code against the simulated channels: the service table's MMIO at MCHBAR goes to
// Emulation::Silicon::Memory::ChannelModel, the HPET counter advances 4096 ticks a read and the time stamp one unit a
// call (virtual time: a sweep stalls millions of ticks), the DRAM reset line reaches the model, and the host record is
// set up as SPD processing and the controller configuration leave it for one of the training boards.
//
// The model sees only register accesses and the reset line; tests read its hidden values and true margins to check
// what the product code found.
#pragma once

#include <Host.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Emulation/Board/Silicon/Memory/ChannelModel.h"
#include "HostRecord.h"
#include "ServiceTable.h"

namespace MrcTest {

namespace Sim = Emulation::Silicon::Memory;

/// The boards the training is tested on.
enum class TrainingBoard {
  F,               // DDR4-2400, one 8 GB x8 single-rank SO-DIMM per channel, low-power CPU 0x806E0
  Ddr4OneChannel,  // DDR4-2400, channel 0 only, one single-rank DIMM
  Ddr4TwoDimmsEcc, // DDR4-2133, two dual-rank DIMMs a channel, ECC, odd ranks mirrored, CPU 0x506E0
  Ddr4Channel1,    // DDR4-2400, channel 1 alone
  Ddr3Unequal,     // DDR3-1600, two ranks on channel 0 and one on channel 1, CPU 0x506E0
  Lpddr3LowPower,  // LPDDR3-1867 on the low-power CPU 0x406E0
};

inline constexpr UINT32 MchBar = 0xFED10000, HpetBase = 0xFED00000, PciExpressBase = 0xE0000000;

/// One simulated platform: the channel model, the service table that reaches it, and a host record.
class ChannelPlatform {
public:
  explicit ChannelPlatform(TrainingBoard Board, UINT64 Seed = 1, const Sim::ChannelFaults &Faults = {});
  ~ChannelPlatform();
  ChannelPlatform(const ChannelPlatform &)            = delete;
  ChannelPlatform &operator=(const ChannelPlatform &) = delete;

  MrcHostRecord     &Host() { return *mHost; }
  MrcSequencerState &Sequencer() { return *mSequencer; }
  Sim::ChannelModel &Model() { return *mModel; }
  TrainingBoard      Board() const { return mBoard; }

  /// The post codes the product sent.
  const std::vector<UINT16> &PostCodes() const { return mPostCodes; }
  /// The DRAM reset line's changes (true: asserted).
  const std::vector<bool> &ResetLine() const { return mResetLine; }
  UINT64                   TimeStamp() const { return mTimeStamp; }
  UINT32                   Hpet() const { return mHpet; }
  /// Answers of the platform's task hook, by task id (0 when not set).
  std::map<UINT32, UINT32> HookAnswers;
  /// The DDR voltage the platform reports and last set.
  UINT32 DdrVoltageMv = 1200;

  /// Brings the DRAM up as the JEDEC initialisation leaves it: reset, mode registers and ZQ through the product's
  /// MrcJedecReset. Asserts success.
  void InitialiseDram();
  /// A channel as training leaves it (DDR3 and DDR4): command and chip-select phases and the command voltage at the
  /// model's hidden centres, then the product's JEDEC initialisation, then receive enable, latencies, read and write
  /// strobes, write levelling and the reference voltages at theirs, in the registers, the sequencer's images and the
  /// record's stored copies. A test of one engine starts from here. Asserts that every present rank passes.
  void PlaceTrainedDelays();
  /// Called after every start of the test engine (0x4800 with bit 0), when set: a test can script the results.
  std::function<void(Sim::ChannelModel &)> AfterEngineRun;
  /// Reads one register of the model, as the firmware would see it (lane feedback computed).
  UINT64 Register(UINT32 Offset, unsigned Size = 4) { return mModel->Read(Offset, Size); }

  // The services, reached through the one platform that is current.
  static ChannelPlatform *Current;
  UINT32                  MmioRead32(UINT32 Address);
  UINT64                  MmioRead64(UINT32 Address);
  void                    MmioWrite(UINT32 Address, unsigned Size, UINT64 Value);
  UINT64                  NextTimeStamp() { return mTimeStamp++; }
  void                    SetDramReset(bool Asserted);
  void                    PostCode(UINT16 Code) { mPostCodes.push_back(Code); }
  UINT32                  Random();

private:
  void DescribeBoard(UINT64 Seed);

  TrainingBoard                      mBoard;
  std::unique_ptr<Sim::ChannelModel> mModel;
  MrcHostRecord                     *mHost      = nullptr;
  MrcSequencerState                 *mSequencer = nullptr;
  MrcServiceTable                   *mTable     = nullptr;
  MrcMarginLimitTable               *mLimits    = nullptr;
  std::map<UINT32, UINT32>           mOtherMmio; // MMIO outside the controller: plain storage
  std::vector<UINT16>                mPostCodes;
  std::vector<bool>                  mResetLine;
  UINT64                             mTimeStamp = 0;
  UINT32                             mHpet      = 0;
  UINT64                             mRandom    = 0;
};

/// A GoogleTest fixture holding one platform; Make() replaces it with another board or seed.
class ChannelTest : public testing::Test {
protected:
  ChannelPlatform &Make(TrainingBoard Board, UINT64 Seed = 1, const Sim::ChannelFaults &Faults = {}) {
    mPlatform.reset();
    mPlatform = std::make_unique<ChannelPlatform>(Board, Seed, Faults);
    return *mPlatform;
  }
  ChannelPlatform &Platform() { return *mPlatform; }
  MrcHostRecord   &Host() { return mPlatform->Host(); }

  std::unique_ptr<ChannelPlatform> mPlatform;
};

} // namespace MrcTest

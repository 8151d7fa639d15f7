// The boot processor as the pre-memory firmware sees it: its CPUID answers, the model-specific registers it
// reaches, and its three mailboxes (pcode in the host bridge's MCHBAR, overclocking in an MSR, and an MSR pair).
//
// A mailbox command runs when its run bit is written: the mailbox stays busy for a few reads, then shows the
// completion code in the low byte of its command and the answer in its data. Pcode and overclocking settings
// are kept per command and domain and survive resets other than power-on. A hung mailbox never finishes; a stuck
// one is busy from power-on. MSRs the processor does not model end the boot, as does a write to a locked one.
//
// The host bridge (HostBridge.h) serves configuration space 0:0.0; the pcode mailbox sits at +0x5DA0 in its MCHBAR
// and moves with it.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "Emulation/Board/Board.h"
#include "Emulation/Board/RegisterStore.h"

namespace Emulation::Silicon {

class Processor final : public Device, public CpuidSource {
public:
  explicit Processor(const Wiring &Wires);
  ~Processor() override;

  void        Reset(ResetKind Kind) override;
  void        Describe(Report &Out) const override;
  CpuidResult Cpuid(U32 Leaf, U32 Subleaf) override;

  enum Mailbox : unsigned { Pcode = 1, Overclocking = 2, MsrPair = 3 };

  /// Every command that ran, in order.
  struct Command {
    Mailbox Type;
    U32     Command;
    U32     Data;
  };
  const std::vector<Command> &Commands() const { return mCommands; }
  U64                         Msr(U32 Index) const;
  /// The stored voltage/frequency item of an overclocking domain.
  U32 OcItem(unsigned Domain) const { return mOcItems[Domain % mOcItems.size()]; }
  class MsrRegister;
  class PcodeWindow;

private:
  U64  ReadMsr(U32 Index);
  void WriteMsr(U32 Index, U64 Value);
  bool Busy(Mailbox Type);
  /// Runs a command; returns the completion code and sets Data to the answer.
  U8 Run(Mailbox Type, U32 Command, U32 &Data);

  Bus                                      &mBus;
  std::map<U32, U64>                        mMsrs;
  std::vector<std::unique_ptr<MsrRegister>> mMsrBlocks;
  std::unique_ptr<PcodeWindow>              mPcodeWindow;
  std::vector<Command>                      mCommands;
  std::array<U32, 5>                        mOcItems{};
  std::array<U32, 5>                        mOcItemsAtPowerOn{};
  std::map<U32, U32>                        mPcodeSettings;
  std::map<U32, U32>                        mOcSettings;
  U32                                       mPcodeCommand = 0, mPcodeData = 0;
  U32                                       mPairCommand = 0, mPairData = 0;
  std::array<unsigned, 4>                   mBusyReads{};
  std::array<bool, 4>                       mHung{}, mStuck{};
  U8                                        mPcodeCompletion = 0, mOcCompletion = 0;
  U64                                       mFeatureControlAtReset = 0;
  U32                                       mSignature = 0, mThreadsPerCore = 0, mApicId = 0, mAddressBits = 0;
  U32                                       mHighestExtended = 0;
  U32                                       mFeaturesEcx = 0, mFeaturesEdx = 0;
};

} // namespace Emulation::Silicon

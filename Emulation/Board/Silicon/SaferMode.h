// The processor's safer-mode extensions as the TXT step meets them: GETSEC (CAPABILITIES, PARAMETERS, ENTERACCS),
// the MSRs that the launch touches (APIC base, MTRRs, machine-check status, the TXT scratch MSR 0x2E6, the secrets
// status 0x2E7), the local APIC page with its interrupt command register, and a BIOS ACM image at a fixed address.
// ENTERACCS ends the boot: function 0 clears the secrets (the wake error goes) and resets the platform, function 7
// resets it too.
//
// Settings: txt.capabilities (what GETSEC[CAPABILITIES] answers, 0x41), txt.acm-debug-signed, txt.acm-size (bytes),
// txt.secrets-status (what MSR 0x2E7 reads, 0),
// and on the processor cpu.smx; the TXT registers' settings are the management engine's (txt.error-status, ...).
#pragma once

#include <memory>
#include <vector>

#include "Emulation/Board/Board.h"
#include "Emulation/Board/RegisterStore.h"

namespace Emulation::Silicon {

class ManagementEngine;

class SaferMode final : public Device, public GetsecSource {
public:
  static constexpr U32 AcmBase = 0xFEB00000, AcmWindow = 0x10000, ApicBase = 0xFEE00000;

  explicit SaferMode(const Wiring &Wires);
  ~SaferMode() override;

  void Reset(ResetKind Kind) override;
  void Describe(Report &Out) const override;
  void Getsec(GetsecState &State) override;

  struct Launch {
    U32  Function, Base, Size;
    bool Cached; ///< The variable MTRRs made the module's range write-back, and the MTRRs were on.
  };
  const std::vector<Launch> &Launches() const { return mLaunches; }
  U64                        Msr(U32 Index) const;
  bool                       MsrWritten(U32 Index) const;
  /// Interrupt commands sent through the APIC in this boot.
  const std::vector<U32> &Ipis() const { return mIpis; }

  class MsrBlock;
  class ApicPage;

private:
  Bus                                   &mBus;
  ManagementEngine                      *mEngine;
  std::vector<std::unique_ptr<MsrBlock>> mMsrBlocks;
  std::unique_ptr<ApicPage>              mApic;
  RegisterStore                          mAcm{AcmWindow};
  RegisterStore                          mApicRegisters{0x1000};
  std::vector<Launch>                    mLaunches;
  std::vector<U32>                       mIpis;
  std::vector<std::pair<U32, U64>>       mMsrs;
  std::vector<bool>                      mWritten;
  U32                                    mCapabilities;
  U64                                    mSecretsStatus = 0;
  bool                                   AcmRangeCached(U32 Base, U32 Size) const;
  unsigned                               mStartups = 0;
};

} // namespace Emulation::Silicon

// Centring of the data bus: the sweep engine, the read and write centring steps, the two-dimensional and per-bit
// centring, and the latency step.
#include "DataCentering.h"

#include "../Include/McAccess.h"
#include "../Include/Registers/TestEngine.h"

UINT8 MrcGetSweepStep(const MrcHostRecord &Host, BOOLEAN FineStep) {
  UINT8 Step = 8;
  if (Host.Output.DramType == MrcDramType::Ddr4 && Host.Output.DataRate >= 2400) {
    Step = 4;
  }
  if (FineStep && Host.Input.Policy.Profile != MrcMemoryProfile::Standard) {
    Step = 1;
  }
  return Step;
}

VOID MrcClearChannelOverride(MrcHostRecord &Host) {
  for (UINT8 Channel = 0; Channel < MrcChannelCount; ++Channel) {
    if (Host.Output.Channels[Channel].State == MrcRecordState::Present) {
      McRegWrite32(Host, CpgcLoopGeneratorEnable::For(Channel), 0);
    }
  }
}

// The memory-init flow: the run's record from the policy, the choice of boot flow, the attempts, the low-memory
// test and the hand-over to publication.
#pragma once

#include "HostRecord.h"
#include <Guid/GraphicsPreMemConfig.h>
#include <Guid/SaMiscPreMemConfig.h>

/// The policy blocks a run reads.
struct MrcPolicyBlocks {
  MemoryConfig         *Memory;
  SaMiscPreMemConfig   *SaMisc;
  MemoryServicesConfig *Services;
  GraphicsPreMemConfig *Graphics;
  UINT32                SecurityRangeBytes; // from the CPU security block, 0 when there is none
};

/// Fills the input region and the SPD images for a flow. Returns the flow when it is warm, S3 or fast, else cold.
MrcBootFlow MrcFillInputs(MrcHostRecord &Host, MrcBootFlow Flow, EFI_BOOT_MODE BootMode, const MrcPolicyBlocks &Policy);
/// The user profile's timing words into the four DIMM input records.
VOID MrcCopyUserTimingOverrides(MrcHostRecord &Host);
/// Writes the processor's kind, type and stepping code; Failure for an unknown processor.
MrcStatus MrcSetCpuModel(MrcHostRecord &Host, UINT32 CpuId, UINT32 Stepping);

/// Whether the saved data in the record's save region was made by another code version, processor or memory
/// policy (the policy is not compared on an S3 resume).
bool MrcSavedDataChanged(MrcHostRecord &Host, const MemoryConfig &Policy, MrcBootFlow Flow);
/// Whether saved data handed back by the platform may be used at all: its size word and CRC-32 are right.
bool MrcSavedDataIntact(const UINT8 *Data);
/// Whether this start follows a warm reset, from the PCH's reset state.
bool MrcDetectWarmReset(MrcHostRecord &Host);

/// What the flow choice looks at.
struct MrcFlowFacts {
  MrcBootFlow Detected;       // cold, warm or S3, from the boot mode and the reset state
  bool        SavedValid;     // intact, taken, and not discarded by the engine
  bool        SavedChanged;   // made by another code version, processor or policy
  bool        McInitDoneMark; // the controller still holds the mark of a finished initialisation
  bool        FastAllowed;    // the policy allows the fast flow
  bool        WarmFast;       // a warm reset may take the fast flow
  bool        FlashUpdate;    // the boot mode is "on flash update"
};
/// The flow of this boot. A pure function of the facts.
MrcBootFlow MrcChooseBootFlow(const MrcFlowFacts &Facts);

/// The management engine's share of memory in MB, from its host interface.
UINT32 MrcReadMeMemorySize(MrcHostRecord &Host);

/// Tests the first 4 KB of memory by writing and reading it back, destroying its contents. True when it held.
bool LowMemoryDestructiveTest();
/// Tests the first 4 KB while keeping its contents. 0 when it held, 1 on the first mismatch.
UINT32 LowMemoryNonDestructiveTest();
/// The test of the first 4 KB that the final flow asks for: destructive in the cold and fast flows, keeping the
/// contents after a warm reset, none on S3. A mismatch sends post code 0xD5 and gives EFI_DEVICE_ERROR; in the fast
/// flow with the policy's reset option it clears port 0x80 and resets the board cold instead.
EFI_STATUS MrcTestLowMemory(MrcHostRecord &Host, MrcBootFlow Flow, const EFI_PEI_SERVICES **PeiServices);

/// The whole memory initialisation, once the boot mode is known.
EFI_STATUS MrcMemoryInit(UINT32 Context, const EFI_PEI_SERVICES **PeiServices);

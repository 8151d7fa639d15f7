// The management engine's pre-memory messages.
#pragma once

#include <Cpp/Edk2Base.h>

/// Asks the engine for its ChipsetInit version. An error status means that the engine could not say.
EFI_STATUS MeGetChipsetInitVersion(UINT16 *Version);
/// Sets *ResetRequested to 1 when the engine asks for a reset; leaves it alone otherwise.
EFI_STATUS MeQueryResetRequest(UINT8 *ResetRequested);
EFI_STATUS MeSendGlobalResetRequest();
EFI_STATUS MeSendDramInitDoneMsg(UINT32 Data, UINT8 *Action);
/// Before training: sets *Retrain to 1 when saved training data must not be used; leaves it alone otherwise.
EFI_STATUS MeCheckRetrainRequired(UINT8 *Retrain);
/// After training: tells the engine where its memory is, and sets up the firmware TPM's command buffer.
EFI_STATUS MeDramInitDone(UINT8 MemoryStatus, UINT32 PttValue);

// TXT before memory: whether memory may still hold the secrets of an earlier measured launch, and the launch of
// the BIOS ACM that clears them; the platform's TXT settings for later phases.
#pragma once

#include <Guid/TxtInfoHob.h>
#include <SiliconAccess.h>

namespace Silicon::Txt {

/// What a launch needs, on the caller's stack.
struct TxtContext {
  UINT32      AcmBase;
  UINT32      AcmSize;
  UINT32      ApStartup;
  UINT32      ApicBase;
  TxtInfoHob *Hob;
};

/// ACM functions.
enum class AcmFunction : UINT8 { ClearSecrets = 0, Relaunch = 7 };

BOOLEAN    IsSmxSupportedByCpuid();
UINT32     TxtIsSmxCapable();
BOOLEAN    TxtIsTpmEstablished();
EFI_STATUS TxtInitContext(TxtContext *Context);
EFI_STATUS TxtBuildInfoHob(TxtContext *Context);
EFI_STATUS TxtCheckTpmInitialized(TxtContext *Context);
EFI_STATUS TxtHandleErrorState(TxtContext *Context);
/// Returns only when no launch was made.
EFI_STATUS TxtLaunchBiosAcm(TxtContext *Context, UINT8 Function);

} // namespace Silicon::Txt

extern "C" {
/// GETSEC with the given leaf and EBX; the new EAX. The caller sets CR4.SMXE.
UINT32 EFIAPI TxtGetsec(UINT32 Leaf, UINT32 Ebx);
/// The launcher's two entries. They run without memory and never return.
VOID EFIAPI TxtAcmLauncherFunction0();
VOID EFIAPI TxtAcmLauncherFunction7();
}

/// The memory code's second entry (its service slot 45): launches ACM function 7 when the error code asks for it.
EFI_STATUS EFIAPI TxtRelaunchAcmIfRequired();
EFI_STATUS EFIAPI TxtOnEndOfPei(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor, VOID *Ppi);

// The record that arms memory initialisation: a PEI notify descriptor with a signature in front and the run's
// context and done flag behind. It lives in PEI pool and is never freed.
#pragma once

#include <Cpp/Edk2Pei.h>
#include <Cpp/Support.h>

#include <stddef.h>

using MrcInitNotifyFn = EFI_STATUS EFIAPI(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor,
                                          VOID *Ppi);

inline constexpr UINT32 MrcInitNotifySignature = SIGNATURE_32('M', 'R', 'C', 'I');

/// Laid out naturally: in the 32-bit firmware that is the 24-byte record with the descriptor at offset 4.
struct MrcInitNotifyRecord {
  UINT32                    Signature;
  EFI_PEI_NOTIFY_DESCRIPTOR Descriptor; // what NotifyPpi is given
  UINT32                    Context;    // handed to the memory-init entry
  UINT32                    Done;       // 1 once memory initialisation has been entered
};

#if defined(MDE_CPU_IA32)
static_assert(sizeof(MrcInitNotifyRecord) == 24);
static_assert(offsetof(MrcInitNotifyRecord, Descriptor) == 4);
static_assert(offsetof(MrcInitNotifyRecord, Context) == 16);
static_assert(offsetof(MrcInitNotifyRecord, Done) == 20);
#endif

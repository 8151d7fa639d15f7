// The record that arms memory initialisation: a PEI notify descriptor with a signature in front and the run's
// context and done flag behind. It lives in PEI pool and is never freed.
#pragma once

#include <Cpp/Edk2Pei.h>
#include <Cpp/Support.h>

#include <stddef.h>

using MrcInitNotifyFn = EFI_STATUS EFIAPI(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor,
                                          VOID *Ppi);

inline constexpr UINT32 MrcInitNotifySignature = SIGNATURE_32('M', 'R', 'C', 'I');

#pragma pack(push, 1)

struct MrcInitNotifyRecord {
  UINT32                     Signature;
  UINT32                     Flags; // the notify descriptor starts here
  Qz::Ptr32<const EFI_GUID>  Guid;
  Qz::Ptr32<MrcInitNotifyFn> Notify;
  UINT32                     Context; // handed to the memory-init entry
  UINT32                     Done;    // 1 once memory initialisation has been entered
};

#pragma pack(pop)

static_assert(sizeof(MrcInitNotifyRecord) == 24);
static_assert(offsetof(MrcInitNotifyRecord, Flags) == 4);
static_assert(offsetof(MrcInitNotifyRecord, Context) == 16);
static_assert(offsetof(MrcInitNotifyRecord, Done) == 20);
#if defined(MDE_CPU_IA32)
// In the firmware the descriptor part is the PEI core's own notify descriptor.
static_assert(sizeof(EFI_PEI_NOTIFY_DESCRIPTOR) == 12);
#endif

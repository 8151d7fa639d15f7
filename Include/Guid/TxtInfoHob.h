// What the TXT step leaves for later phases: the platform's TXT settings, the accepted BIOS ACM and what the
// hardware offers. Offsets count from the start of the HOB, its GUID header included.
#pragma once

#include <Cpp/Edk2Pei.h>
#include <Cpp/Support.h>

#include <stddef.h>

extern "C" {
extern EFI_GUID gTxtInfoHobGuid;
extern EFI_GUID gTxtDonePpiGuid;
extern EFI_GUID gTxtDone2PpiGuid;
}

#pragma pack(push, 1)
struct TxtInfoHob {
  EFI_HOB_GUID_TYPE Header;
  UINT64            Policy28;
  UINT64            Policy32;
  UINT64            RangeBase; ///< The policy's until End of PEI, then the memory map's.
  UINT64            RangeSize;
  UINT64            AcmBase;
  UINT64            AcmSize; ///< From the module's header.
  UINT8             Reserved72[16];
  UINT64            Policy84;
  UINT64            Policy56;
  UINT64            Policy48;
  UINT32            Status;
  UINT32            Reserved116;
  UINT64            ApStartup;
  UINT8             Reserved128[32];
  UINT32            Flags;

  static constexpr Qz::Field NoTpmInitialized{2};                                 // Status
  static constexpr Qz::Field AcpiBase{15, 0}, ChipsetPresent{16}, TxtEnabled{17}, // Flags
      Option7{18}, RelaunchRequested{19}, Smx{20};
};
#pragma pack(pop)
static_assert(offsetof(TxtInfoHob, Policy28) == 24);
static_assert(offsetof(TxtInfoHob, RangeBase) == 40);
static_assert(offsetof(TxtInfoHob, AcmBase) == 56);
static_assert(offsetof(TxtInfoHob, Policy84) == 88);
static_assert(offsetof(TxtInfoHob, Status) == 112);
static_assert(offsetof(TxtInfoHob, ApStartup) == 120);
static_assert(offsetof(TxtInfoHob, Flags) == 160);
static_assert(sizeof(TxtInfoHob) == 164);

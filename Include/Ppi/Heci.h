// The management engine's host interface (HECI) before memory: messages to and from the engine's clients.
#pragma once

#include <Cpp/Edk2Base.h>

extern "C" {
extern EFI_GUID gHeciPpiGuid;
extern EFI_GUID gMeDramInitDonePpiGuid;
}

/// The HECI functions of device 22, by PCI function number.
enum class HeciDevice : UINT32 { Heci1 = 0, Heci2 = 1, Heci3 = 4 };

/// Messages are 32-bit aligned buffers; lengths are in bytes.
struct HeciPpi {
  /// Sends Message and receives the reply into the same buffer, *RecLength bytes at most.
  EFI_STATUS(EFIAPI *SendwAck)
  (UINT32 HeciDev, UINT32 *Message, UINT32 Length, UINT32 *RecLength, UINT8 HostAddress, UINT8 MeAddress);
  EFI_STATUS(EFIAPI *ReadMsg)(UINT32 HeciDev, UINT32 Blocking, UINT32 *MessageBody, UINT32 *Length);
  EFI_STATUS(EFIAPI *SendMsg)(UINT32 HeciDev, UINT32 *Message, UINT32 Length, UINT8 HostAddress, UINT8 MeAddress);
  EFI_STATUS(EFIAPI *Initialize)(UINT32 HeciDev);
  EFI_STATUS(EFIAPI *GetMeStatus)(UINT32 *Status);
  EFI_STATUS(EFIAPI *GetMeMode)(UINT32 *Mode);
};
#if defined(MDE_CPU_IA32)
static_assert(sizeof(HeciPpi) == 24);
#endif

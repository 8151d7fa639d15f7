// The HECI transport: device set-up, ready and reset handshakes, fragments, the message filter and the PPI.
#pragma once

#include <Guid/MePreMemConfig.h>
#include <Ppi/SiPreMemPolicy.h>

#include "HeciRegs.h"

/// The engine's config block of the installed policy, or nullptr.
MePreMemConfig *GetMePreMemConfig();
BOOLEAN         MeIsHeciTimeoutEnabled();
BOOLEAN         MeIsHeciRetryEnabled();

enum class MeFirmwareType : UINT32 { None = 0, Client = 1, Server = 2 };
MeFirmwareType GetMeFirmwareType();

enum class MeFunction : UINT32 { Heci1, Heci2, Heci3, Ider, Sol };

EFI_STATUS MeDeviceInitPreMem();
EFI_STATUS MeInstallHeciPpi();
VOID       MeDeviceControl(MeFunction Device, BOOLEAN Enable);
VOID       SetHeciBar(UINT32 Bar, HeciDevice Device);
VOID       HeciClearLowPowerRequest(HeciDevice Device);
VOID       HeciSetLowPowerRequest(HeciDevice Device);

UINT32     HeciGetMmioBase(HeciDevice Device);
BOOLEAN    HeciIsInitNeeded(HeciDevice Device);
EFI_STATUS HeciWaitForMeReady(HeciDevice Device);
EFI_STATUS HeciResetInterface(HeciDevice Device);
EFI_STATUS HeciSend(HeciDevice Device, const UINT32 *Message, UINT32 Length, UINT8 HostAddress, UINT8 MeAddress);
/// Receives one message; *Stored tells how many bytes reached Buffer, also on failure.
EFI_STATUS HeciReceive(HeciDevice Device, BOOLEAN Blocking, UINT32 *Buffer, UINT32 *Length, UINT32 *Stored = nullptr);

UINT32  HeciGetAllowedMessageMask(UINT32 FirmwareStatus1, UINT32 Status3);
BOOLEAN HeciIsMessageAllowed(HeciDevice Device, UINT8 HostAddress, UINT8 MeAddress, const UINT32 *Message);
/// Firmware status 1 of HECI1 through the configuration ports, with interrupts off.
UINT32 HeciReadFwStatusIo();

EFI_STATUS EFIAPI HeciSendwAck(UINT32 HeciDev, UINT32 *Message, UINT32 Length, UINT32 *RecLength, UINT8 HostAddress,
                               UINT8 MeAddress);
EFI_STATUS EFIAPI HeciReadMsg(UINT32 HeciDev, UINT32 Blocking, UINT32 *MessageBody, UINT32 *Length);
EFI_STATUS EFIAPI HeciSendMsg(UINT32 HeciDev, UINT32 *Message, UINT32 Length, UINT8 HostAddress, UINT8 MeAddress);
EFI_STATUS EFIAPI HeciInitialize(UINT32 HeciDev);
EFI_STATUS EFIAPI HeciGetMeStatus(UINT32 *Status);
EFI_STATUS EFIAPI HeciGetMeMode(UINT32 *Mode);

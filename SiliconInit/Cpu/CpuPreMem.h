// The processor's pre-memory set-up: identification, self-test result, straps, mailboxes and overclocking.
#pragma once

#include <Guid/CpuPreMemConfig.h>
#include <Ppi/SiPreMemPolicy.h>

#include <Cpp/Edk2Pei.h>

// --- Identification --------------------------------------------------------------------------------------------

/// The family-model signatures that this code knows.
enum class CpuFamily : UINT32 { Mobile4 = 0x406E0, Desktop5 = 0x506E0, Mobile8 = 0x806E0, Desktop9 = 0x906E0 };

/// The SKU classes of GetCpuSku.
enum class CpuSku : UINT8 { Mobile = 0, Desktop = 1, Ultra = 2, DesktopAlt = 3, Unknown = 4 };

UINT32 GetCpuFamilyModel();
UINT32 GetCpuStepping();
UINT8  GetApicId();
/// The SKU class from the family-model and the host bridge's device identifier.
CpuSku  GetCpuSku();
CpuSku  CpuSkuFor(UINT32 FamilyModel, UINT16 HostBridgeId);
BOOLEAN IsPegCapableSku(UINT32 FamilyModel);
VOID    CpuEnableSse();
BOOLEAN IsPrmrrSupported();

// --- Set-up on the policy ---------------------------------------------------------------------------------------

VOID CpuPreMemInitOnPolicy(ConfigBlockTable *Policy);
VOID CpuPreMemInit(ConfigBlockTable *Policy);
VOID CpuOcPreMemInit(ConfigBlockTable *Policy);
/// System-agent overclocking, run by the system-agent set-up with its block; then the engine's reset request.
VOID              SaOverclockingInit(SaOverclockingPreMemConfig *Config);
VOID              MeRequestedResetCheck();
EFI_STATUS EFIAPI CpuBistNotifyCallback(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor,
                                        VOID *Ppi);
VOID              ReportCpuMismatchError();

/// Programs the processor-reserved memory range on the calling processor; Size 0 only locks it.
VOID EFIAPI ProgramUncorePrmrr(UINT32 Base, UINT32 Size);

// --- Mailboxes ------------------------------------------------------------------------------------------------

enum class MailboxType : UINT32 { Pcode = 1, Overclocking = 2, MsrPair = 3 };

EFI_STATUS MailboxWaitReady(MailboxType Type);
EFI_STATUS MailboxWrite(MailboxType Type, UINT32 Command, UINT32 Data, UINT32 *Status);
EFI_STATUS MailboxRead(MailboxType Type, UINT32 Command, UINT32 *Data, UINT32 *Status);

// --- Overclocking -----------------------------------------------------------------------------------------------

struct OcDomainCapabilities {
  UINT8 MaxRatio;
  UINT8 RatioOverride;
  UINT8 VoltageOverride;
  UINT8 OffsetSupported;
  UINT8 Domain;
};

#pragma pack(push, 1)
struct OcVfItem {
  UINT8  MaxRatio;
  UINT8  VoltageMode;
  UINT16 VoltageTarget; ///< mV.
  INT16  VoltageOffset; ///< mV.
  UINT8  Domain;
  UINT8  Reserved;
};
#pragma pack(pop)
static_assert(sizeof(OcVfItem) == 8);

enum class OcDomain : UINT8 { Core = 0, SystemAgent = 1, Ring = 2, Io = 3, Analog = 4 };

/// Which way a voltage conversion goes.
enum class OcConvert : UINT8 { ToUnits = 0, ToMillivolts = 1 };

EFI_STATUS OcGetDomainCapabilities(OcDomainCapabilities *Caps, UINT32 *Status);
EFI_STATUS OcGetVoltageFrequencyItem(OcVfItem *Item, UINT32 *Status);
EFI_STATUS OcSetVoltageFrequencyItem(const OcVfItem &Item, UINT32 *Status);
VOID       OcConvertVoltageTarget(UINT32 Value, UINT16 *Out, OcConvert Direction);
VOID       OcConvertVoltageOffset(INT32 Value, INT16 *Out, OcConvert Direction);
/// The data dword of a voltage/frequency item (targets and offsets converted from mV).
UINT32 OcEncodeVfItem(const OcVfItem &Item);

// The engine's pre-memory messages: ChipsetInit version, reset query, global reset, DRAM-init-done, retrain check.
#include <ConfigBlockLookup.h>
#include <Guid/PttInfoHob.h>

#include "../Pch/PchPreMem.h"
#include "Heci.h"
#include "MeMessages.h"

namespace {

constexpr UINT8 MeClientAddress   = 7;
constexpr UINT8 HostClientAddress = 0;

/// The first dword of a message to the engine's client: group, command, reply bit, result.
struct MeMessageHeader {
  static constexpr Field Group{7, 0}, Command{14, 8}, IsReply{15}, Result{31, 24};
};

constexpr UINT32 DramInitDoneRequest = 0x000001F0;
constexpr UINT32 ResetQueryRequest   = 0x000001F1;
constexpr UINT32 ChipsetInitRequest  = 0x000001F2;
constexpr UINT32 GlobalResetRequest  = 0x00000B00;
constexpr UINT16 GlobalResetData     = 0x0102;

HeciPpi *LocateHeci() {
  HeciPpi *Heci = nullptr;
  return EFI_ERROR(PeiServicesLocatePpi(&gHeciPpiGuid, 0, nullptr, reinterpret_cast<VOID **>(&Heci))) ? nullptr : Heci;
}

/// One request to the engine's client and its reply. The reply must be at least ReplyLength bytes and carry a
/// zero result; request and reply share the buffer, so nothing of a short reply is taken.
EFI_STATUS Exchange(const UINT32 *Request, UINT32 RequestLength, UINT32 *Reply, UINT32 ReplyLength) {
  HeciPpi *Heci = LocateHeci();
  if (Heci == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT32 Buffer[4] = {};
  CopyMem(Buffer, Request, RequestLength);
  UINT32     Received = sizeof Buffer;
  EFI_STATUS Status   = Heci->SendwAck(static_cast<UINT32>(HeciDevice::Heci1), Buffer, RequestLength, &Received,
                                       HostClientAddress, MeClientAddress);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Received < ReplyLength || MeMessageHeader::Result.Get(Buffer[0]) != 0) {
    return EFI_DEVICE_ERROR;
  }
  CopyMem(Reply, Buffer, ReplyLength);
  return EFI_SUCCESS;
}

UINT32 FirmwareStatus(UINT32 Register) {
  return PciExpressRead32(HeciFunction(HeciDevice::Heci1).At(Register));
}

/// Polls Read every 140 us for at most Microseconds until Done accepts its value.
template <class ReadFunction, class DoneFunction>
bool PollPtt(UINT32 Microseconds, ReadFunction Read, DoneFunction Done) {
  for (UINT32 Waited = 0;; Waited += 140) {
    if (Done(Read())) {
      return true;
    }
    if (Waited >= Microseconds) {
      return false;
    }
    MicroSecondDelay(140);
  }
}

constexpr UINT32 TxtPttStatus     = 0xFED30800;
constexpr UINT32 TpmAccess        = 0xFED40000;
constexpr UINT32 TpmRequest       = 0xFED40008;
constexpr UINT32 TpmCommandClear  = 0xFED40040;
constexpr UINT32 TpmCommandState  = 0xFED40044;
constexpr UINT32 TpmCommandGo     = 0xFED4004C;
constexpr UINT32 TpmCommandBuffer = 0xFED40080;

bool TpmAccessSettled(UINT32 Access) {
  return (Access & 0x80) != 0 && (Access & 0x02) != 0 && (Access & 0x1C) == 0;
}

/// The firmware TPM's command buffer, when the engine provides one.
VOID SetUpPtt(UINT32 PttValue) {
  auto *Info = static_cast<PttInfo *>(BuildGuidHob(&gPttInfoHobGuid, sizeof(PttInfo)));
  if (Info != nullptr) {
    *Info = {PttValue, 0, 0, 0};
  }
  UINT32 Status3 = HeciReadFwStatusIo();
  if (Status3 == 0xFFFFFFFF || !MeStatus3::TpmReady.IsSet(Status3)) {
    if (!PollPtt(90000, HeciReadFwStatusIo, [](UINT32 Value) { return MeStatus3::TpmReady.IsSet(Value); })) {
      return;
    }
  }
  UINT32 Access = MmioRead32(TpmAccess);
  if (Info != nullptr) {
    Info->TpmAccess = Access;
  }
  if ((Access & 0x1C) != 0 || (Access & 0x02) == 0) {
    MmioWrite32(TpmRequest, 1);
    if (!PollPtt(
            750000, [] { return MmioRead32(TpmAccess); }, TpmAccessSettled)) {
      return;
    }
  }
  UINT32 State = MmioRead32(TpmCommandState);
  if ((State & 1) != 0) {
    return;
  }
  if ((State & 2) != 0) {
    MmioWrite32(TpmCommandClear, 1);
    if (!PollPtt(
            200000, [] { return MmioRead32(TpmCommandClear); }, [](UINT32 Value) { return (Value & 1) == 0; })) {
      return;
    }
  }
  MmioWrite32(TpmCommandBuffer, PttValue);
  MmioWrite32(TpmCommandGo, 3);
  PollPtt(
      200000, [] { return MmioRead32(TpmCommandGo); }, [](UINT32 Value) { return (Value & 1) == 0; });
}

} // namespace

EFI_STATUS MeGetChipsetInitVersion(UINT16 *Version) {
  UINT32     Request  = ChipsetInitRequest;
  UINT32     Reply[2] = {};
  EFI_STATUS Status   = Exchange(&Request, sizeof Request, Reply, sizeof Reply);
  if (!EFI_ERROR(Status)) {
    *Version = static_cast<UINT16>(Reply[1]);
  }
  return Status;
}

EFI_STATUS MeQueryResetRequest(UINT8 *ResetRequested) {
  UINT32     Request[2] = {ResetQueryRequest, 0};
  UINT32     Reply[2]   = {};
  EFI_STATUS Status     = Exchange(Request, sizeof Request, Reply, sizeof Reply);
  if (!EFI_ERROR(Status) && (Reply[1] & 1) != 0) {
    *ResetRequested = 1;
  }
  return Status;
}

EFI_STATUS MeSendGlobalResetRequest() {
  Silicon::PostCode(0xE06);
  HeciPpi *Heci = LocateHeci();
  if (Heci == nullptr) {
    Silicon::PostCode(0xEA6);
    return EFI_NOT_FOUND;
  }
  UINT32 Mode = 0;
  if (EFI_ERROR(Heci->GetMeMode(&Mode)) || Mode != 0) {
    Silicon::PostCode(0xE86);
    return EFI_UNSUPPORTED;
  }
  UINT32     Request[2] = {GlobalResetRequest, GlobalResetData};
  UINT32     Reply      = 0;
  UINT32     Buffer[4]  = {Request[0], Request[1]};
  UINT32     Received   = sizeof Buffer;
  EFI_STATUS Status =
      Heci->SendwAck(static_cast<UINT32>(HeciDevice::Heci1), Buffer, 6, &Received, HostClientAddress, MeClientAddress);
  if (EFI_ERROR(Status)) {
    Silicon::PostCode(0xEC6);
    return Status;
  }
  Reply = Buffer[0];
  if (Received < sizeof Reply || MeMessageHeader::Result.Get(Reply) != 0) {
    Silicon::PostCode(0xEE6);
    return EFI_DEVICE_ERROR;
  }
  Silicon::PostCode(0xE26);
  return EFI_SUCCESS;
}

EFI_STATUS MeSendDramInitDoneMsg(UINT32 Data, UINT8 *Action) {
  UINT32     Request[2] = {DramInitDoneRequest, Data};
  UINT32     Reply[2]   = {};
  EFI_STATUS Status     = Exchange(Request, sizeof Request, Reply, sizeof Reply);
  *Action               = EFI_ERROR(Status) ? 0 : static_cast<UINT8>(Reply[1]);
  return Status;
}

EFI_STATUS MeCheckRetrainRequired(UINT8 *Retrain) {
  if (GetMeFirmwareType() == MeFirmwareType::Server) {
    *Retrain = 1;
    return EFI_SUCCESS;
  }
  UINT32 Status2 = FirmwareStatus(HeciConfig::FirmwareStatus2);
  if (Status2 == 0xFFFFFFFF) {
    return EFI_SUCCESS;
  }
  MePreMemConfig *Config = GetMePreMemConfig();
  bool            Wait   = Config == nullptr || !MePreMemConfig::SkipRetrainWait.IsSet(Config->Options);
  for (UINT32 Check = 1; !MeStatus2::MemoryInitDone.IsSet(Status2) && Wait && Check < 50; Check++) {
    MicroSecondDelay(1000);
    Status2 = FirmwareStatus(HeciConfig::FirmwareStatus2);
  }
  if (!MeStatus2::MemoryInitDone.IsSet(Status2)) {
    *Retrain = 1;
    return EFI_SUCCESS;
  }
  if (MeStatus2::ResetRequested.IsSet(Status2)) {
    PciExpressWrite8(PchPmc.At(0xA2), 0);
    PchResetCf9(Cf9ResetType::Warm);
  }
  if (MeStatus2::RetrainRequired.IsSet(Status2)) {
    *Retrain = 1;
  }
  return EFI_SUCCESS;
}

EFI_STATUS MeDramInitDone(UINT8 MemoryStatus, UINT32 PttValue) {
  Silicon::PostCode(0xE01);
  ConfigBlockTable *Policy = LocateSiPreMemPolicy();
  if (Policy == nullptr) {
    Silicon::PostCode(0xE81);
    return EFI_NOT_FOUND;
  }
  MePreMemConfig *Config  = FindConfigBlock<MePreMemConfig>(Policy, gMePreMemConfigGuid);
  UINT32          Status1 = FirmwareStatus(HeciConfig::FirmwareStatus1);
  if (Config == nullptr || !MePreMemConfig::SendDramInitDone.IsSet(Config->Options) ||
      MeStatus1::OperationMode.Get(Status1) == static_cast<UINT32>(MeOperationMode::Debug)) {
    Silicon::PostCode(0xE21);
    return EFI_SUCCESS;
  }
  if (GetMeFirmwareType() != MeFirmwareType::Server && MeStatus1::ErrorCode.Get(Status1) == 0 &&
      Field{18, 16}.Get(MmioRead32(TxtPttStatus)) == 7 && MemoryStatus != 1) {
    SetUpPtt(PttValue);
  }

  constexpr Silicon::PciFunction HostBridge{0, 0};
  UINT32 BaseMb   = (PciExpressRead32(HostBridge.At(0x74)) << 12) + (PciExpressRead32(HostBridge.At(0x70)) >> 20);
  UINT32 Override = MePreMemConfig::DramInitStatusOverride.Get(Config->Options);
  UINT32 Status   = Override != 0 ? Override - 1 : (MemoryStatus & 0x7FU);
  UINT32 Data     = (BaseMb & 0xFFFF) | (1U << 28) | (Status << 24);

  UINT8      Action = 0;
  EFI_STATUS Result = MeSendDramInitDoneMsg(Data, &Action);
  (VOID) FirmwareStatus(HeciConfig::FirmwareStatus2);
  switch (Action) {
    case 1:
      PchResetCf9(Cf9ResetType::Warm);
      break;
    case 2:
      PchResetCf9(Cf9ResetType::Cold);
      break;
    case 6:
      PchResetCf9(Cf9ResetType::Global);
      break;
    default:
      break;
  }
  static constexpr EFI_PEI_PPI_DESCRIPTOR Done = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                                  &gMeDramInitDonePpiGuid, nullptr};
  PeiServicesInstallPpi(&Done);
  Silicon::PostCode(EFI_ERROR(Result) ? 0xEA1 : 0xE21);
  return EFI_SUCCESS;
}

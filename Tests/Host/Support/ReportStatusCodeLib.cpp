// ReportStatusCodeLib for host tests: every code reported is recorded, with its extended data, for the test to
// look at. All kinds of code are enabled, as on a platform with a status-code router.
#include "Host.h"
#include "HostInternal.h"

extern "C" {
#include <Library/ReportStatusCodeLib.h>
}

#include <cstring>

namespace {
std::vector<Qz::Host::StatusCodes::Report> gReports;
}

extern "C" {

BOOLEAN EFIAPI ReportProgressCodeEnabled(VOID) {
  return TRUE;
}
BOOLEAN EFIAPI ReportErrorCodeEnabled(VOID) {
  return TRUE;
}
BOOLEAN EFIAPI ReportDebugCodeEnabled(VOID) {
  return TRUE;
}

EFI_STATUS EFIAPI ReportStatusCodeEx(IN EFI_STATUS_CODE_TYPE Type, IN EFI_STATUS_CODE_VALUE Value, IN UINT32 Instance,
                                     IN CONST EFI_GUID *CallerId OPTIONAL, IN CONST EFI_GUID *ExtendedDataGuid OPTIONAL,
                                     IN CONST VOID *ExtendedData OPTIONAL, IN UINTN ExtendedDataSize) {
  Qz::Host::StatusCodes::Report Entry{Type, Value, Instance, {}, {}};
  if (ExtendedDataGuid != nullptr) {
    std::memcpy(Entry.DataType.data(), ExtendedDataGuid, Entry.DataType.size());
  }
  if (ExtendedData != nullptr) {
    auto *Bytes = static_cast<const UINT8 *>(ExtendedData);
    Entry.Data.assign(Bytes, Bytes + ExtendedDataSize);
  }
  gReports.push_back(std::move(Entry));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReportStatusCode(IN EFI_STATUS_CODE_TYPE Type, IN EFI_STATUS_CODE_VALUE Value) {
  return ReportStatusCodeEx(Type, Value, 0, nullptr, nullptr, nullptr, 0);
}

EFI_STATUS EFIAPI ReportStatusCodeWithDevicePath(IN EFI_STATUS_CODE_TYPE Type, IN EFI_STATUS_CODE_VALUE Value,
                                                 IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  return ReportStatusCodeEx(Type, Value, 0, nullptr, nullptr, nullptr, 0);
}
}

namespace Qz::Host {

void ResetStatusCodes() {
  gReports.clear();
}

namespace StatusCodes {
const std::vector<Report> &Reported() {
  return gReports;
}
} // namespace StatusCodes
} // namespace Qz::Host

// DebugLib for host tests: DEBUG() output is kept per test (and shown when the test fails); a failed ASSERT fails
// the running test and throws, so that the code under test stops where it would have hung in firmware.
#include "Host.h"

extern "C" {
#include <Library/BaseMemoryLib.h>
#include <Library/PrintLib.h>
}

namespace {

std::string gLog;
int         gExpectingAssert = 0;

void Append(const CHAR8 *Format, VA_LIST Marker) {
  CHAR8 Buffer[512];
  AsciiVSPrint(Buffer, sizeof Buffer, Format, Marker);
  gLog += Buffer;
}

} // namespace

namespace Qz::Host {

ExpectingAssert::ExpectingAssert() {
  ++gExpectingAssert;
}
ExpectingAssert::~ExpectingAssert() {
  --gExpectingAssert;
}

const std::string &DebugLog() {
  return gLog;
}

void ResetDebugLog() {
  gLog.clear();
}

} // namespace Qz::Host

extern "C" {

VOID EFIAPI DebugPrint(IN UINTN, IN CONST CHAR8 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  Append(Format, Marker);
  VA_END(Marker);
}

VOID EFIAPI DebugVPrint(IN UINTN, IN CONST CHAR8 *Format, IN VA_LIST Marker) {
  Append(Format, Marker);
}

VOID EFIAPI DebugBPrint(IN UINTN, IN CONST CHAR8 *Format, IN BASE_LIST Marker) {
  CHAR8 Buffer[512];
  AsciiBSPrint(Buffer, sizeof Buffer, Format, Marker);
  gLog += Buffer;
}

VOID EFIAPI DebugAssert(IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description) {
  std::string What = std::string("ASSERT (") + Description + ") at " + FileName + ":" + std::to_string(LineNumber);
  if (gExpectingAssert == 0) {
    ADD_FAILURE_AT(FileName, static_cast<int>(LineNumber)) << What;
  }
  throw Qz::Host::AssertFailure(What);
}

VOID *EFIAPI DebugClearMemory(OUT VOID *Buffer, IN UINTN Length) {
  return SetMem(Buffer, Length, 0xAF);
}

BOOLEAN EFIAPI DebugAssertEnabled(VOID) {
  return TRUE;
}
BOOLEAN EFIAPI DebugPrintEnabled(VOID) {
  return TRUE;
}
BOOLEAN EFIAPI DebugCodeEnabled(VOID) {
  return TRUE;
}
BOOLEAN EFIAPI DebugClearMemoryEnabled(VOID) {
  return TRUE;
}
BOOLEAN EFIAPI DebugPrintLevelEnabled(IN CONST UINTN) {
  return TRUE;
}

} // extern "C"

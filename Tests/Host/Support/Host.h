// What a host test sees of the stand-ins for the firmware's environment: the pool, boot services with a protocol
// database, the variable store, I/O ports, dynamic PCDs and HII strings. Every stand-in starts each test empty
// (PCDs at their declared defaults); see HostMain.cpp.
#pragma once

#include <gtest/gtest.h>

extern "C" {
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Pi/PiStatusCode.h>
}

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Qz::Host {

// --- Debug output and assertions -----------------------------------------------------------------------------

/// Thrown by a failed ASSERT, so that the code under test goes no further. Unless the test expects it (see
/// EXPECT_ASSERT), the assertion also fails the test.
struct AssertFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// While one exists, a failed ASSERT only throws AssertFailure.
class ExpectingAssert {
public:
  ExpectingAssert();
  ~ExpectingAssert();
  ExpectingAssert(const ExpectingAssert &)            = delete;
  ExpectingAssert &operator=(const ExpectingAssert &) = delete;
};

/// The text that DEBUG() printed during the current test.
const std::string &DebugLog();

// --- Pool ----------------------------------------------------------------------------------------------------

namespace Pool {
/// Pool allocations made during the current test and not yet freed. Any left at the end fail the test.
size_t Live();
/// The allocation after the next Skip ones returns NULL (once).
void FailAllocation(unsigned Skip = 0);
/// True when Pointer is the start of a live pool allocation.
bool IsLive(const void *Pointer);
/// Watcher sees the bytes of every pool or page allocation just before it is freed (until the test ends).
void OnFree(std::function<void(const void *Bytes, size_t Size)> Watcher);
} // namespace Pool

// --- Boot services ------------------------------------------------------------------------------------------

namespace Boot {
/// A new handle carrying Protocol with Interface (installed through gBS, so that notifications fire).
EFI_HANDLE Install(const EFI_GUID &Protocol, void *Interface, EFI_HANDLE Handle = nullptr);
void       Uninstall(EFI_HANDLE Handle, const EFI_GUID &Protocol, void *Interface);

/// The call of the named boot service (e.g. "CreateEvent") after the next Skip ones returns Status without doing
/// anything.
void FailNext(const std::string &Service, EFI_STATUS Status, unsigned Skip = 0);

struct ConnectCall {
  EFI_HANDLE Controller;
  bool       Recursive;
};
/// Every ConnectController call of the current test, in order.
const std::vector<ConnectCall> &Connected();
/// What ConnectController answers for Controller (EFI_SUCCESS unless set).
void SetConnectResult(EFI_HANDLE Controller, EFI_STATUS Status);

struct EventInfo {
  UINT32           Type;
  EFI_TPL          Tpl;
  EFI_EVENT_NOTIFY Notify;
  void            *Context;
  bool             Closed;
  unsigned         Notified;                  ///< how often its notification function ran
  EFI_TIMER_DELAY  Timer       = TimerCancel; ///< as SetTimer last set it
  UINT64           TriggerTime = 0;
};
/// Every event created during the current test, in order of creation.
std::vector<EventInfo> Events();
/// The number of protocol-notify registrations for Protocol.
size_t Registrations(const EFI_GUID &Protocol);
} // namespace Boot

// --- Variables -----------------------------------------------------------------------------------------------

namespace Variables {
constexpr UINT32 NvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

void Set(const std::u16string &Name, const EFI_GUID &Guid, std::vector<UINT8> Bytes, UINT32 Attributes = NvBsRt);
std::optional<std::vector<UINT8>> Get(const std::u16string &Name, const EFI_GUID &Guid);
std::optional<UINT32>             AttributesOf(const std::u16string &Name, const EFI_GUID &Guid);
/// Every SetVariable fails with Status until FailWrites(EFI_SUCCESS).
void FailWrites(EFI_STATUS Status);
/// The number of GetVariable calls for the variable in the current test.
unsigned Reads(const std::u16string &Name, const EFI_GUID &Guid);
} // namespace Variables

// --- I/O ports -----------------------------------------------------------------------------------------------

namespace Io {
struct Access {
  UINT16 Port;
  UINT8  Width; ///< bytes
  bool   Write;
  UINT32 Value;
};
/// Every port access of the current test, in order.
const std::vector<Access> &Log();

/// The CMOS banks: index port 0x70 with data 0x71, and 0x72 with 0x73; 128 bytes each.
UINT8 &Cmos(UINT16 IndexPort, UINT8 Index);

/// Serves a port that no built-in device answers. A read of a port nobody serves gives all ones.
void Map(UINT16 Port, std::function<UINT32(UINT8 Width)> Read, std::function<void(UINT8 Width, UINT32 Value)> Write);
} // namespace Io

// --- Status codes --------------------------------------------------------------------------------------------

namespace StatusCodes {
struct Report {
  EFI_STATUS_CODE_TYPE  Type;
  EFI_STATUS_CODE_VALUE Value;
  UINT32                Instance;
  std::array<UINT8, 16> DataType; ///< the GUID's bytes; zero when none was given
  std::vector<UINT8>    Data;
};
/// Every status code reported in the current test, in order.
const std::vector<Report> &Reported();
} // namespace StatusCodes

// --- DXE services --------------------------------------------------------------------------------------------

namespace Dxe {
/// The number of gDS->Dispatch calls in the current test.
unsigned Dispatches();
/// What gDS->Dispatch answers (EFI_NOT_FOUND, nothing left to dispatch, unless set).
void SetDispatchResult(EFI_STATUS Status);
} // namespace Dxe

// --- Files ---------------------------------------------------------------------------------------------------

namespace Files {
/// GetFileBufferByFilePath gives Contents for exactly this device path (its bytes, end node included).
void Put(const std::vector<UINT8> &DevicePath, std::vector<UINT8> Contents);
/// Every path GetFileBufferByFilePath was asked for in the current test, in order.
const std::vector<std::vector<UINT8>> &Asked();
} // namespace Files

// --- HII strings ---------------------------------------------------------------------------------------------

namespace Hii {
/// A new package-list handle with no strings.
EFI_HII_HANDLE NewHandle();
/// Adds Text under StringId in Language to Handle's strings. The first language added to a handle is its first
/// supported language.
void AddString(EFI_HII_HANDLE Handle, const std::string &Language, EFI_STRING_ID StringId, const std::u16string &Text);
/// Opens the browser's edit buffer of the varstore Name (HiiGetBrowserData, HiiSetBrowserData).
void                              SetBrowserData(const std::u16string &Name, std::vector<UINT8> Bytes);
std::optional<std::vector<UINT8>> BrowserData(const std::u16string &Name);
} // namespace Hii

// --- Conversions -------------------------------------------------------------------------------------------------

/// A CHAR16 string as UTF-8 (ASCII in practice), for assertions; "(null)" for NULL.
std::string          Narrow(const CHAR16 *Text);
inline const CHAR16 *Wide(const std::u16string &Text) {
  return reinterpret_cast<const CHAR16 *>(Text.c_str());
}

/// What CpuDeadLoop does instead of failing the test, until the handler is cleared (an empty function). A test
/// of code that waits in a dead loop for hardware (a watchdog) lets time run on there; the handler must not return.
void OnDeadLoop(std::function<void()> Handler);

/// Puts every stand-in back into its empty state; the test runner calls it before each test.
void ResetAll();

} // namespace Qz::Host

/// Expects Statement to fail an ASSERT.
#define EXPECT_ASSERT(Statement)                                                                                       \
  do {                                                                                                                 \
    Qz::Host::ExpectingAssert QzExpecting_;                                                                            \
    EXPECT_THROW(Statement, Qz::Host::AssertFailure);                                                                  \
  } while (0)

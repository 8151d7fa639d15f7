// PcdLib for host tests: the package's dynamic PCDs by token number, starting each test from their declared
// defaults. A token that the package does not declare fails the test.
#include "Host.h"
#include "HostInternal.h"

extern "C" {
#include "HostPcdTable.h"
}

#include <cstring>
#include <map>

namespace {

// Holds the current value of each dynamic PCD in a map from token number to PcdValue, which also
// points at the table row that declared it. ResetPcds fills the map from that table and must run
// before the first access, since a token missing from the map fails the test. The LibPcd functions
// then go through Lookup, directly or by way of GetNumber and SetNumber, except LibPcdGetSize,
// which accepts both kinds of PCD.
struct PcdValue {
  const QZ_HOST_PCD_DEFAULT *Declared;
  UINT64                     Number = 0;
  std::vector<UINT8>         Bytes;
};

std::map<UINTN, PcdValue> gPcds;

// A declared Size of 0 marks a PCD that holds a byte buffer; any other Size marks a number.
// Pointer says which kind the caller wants, and a mismatch fails the test.
PcdValue *Lookup(UINTN Token, bool Pointer) {
  auto Found = gPcds.find(Token);
  if (Found == gPcds.end()) {
    ADD_FAILURE() << "PCD token " << Token << " is not a dynamic PCD of the package";
    return nullptr;
  }
  if ((Found->second.Declared->Size == 0) != Pointer) {
    ADD_FAILURE() << "PCD " << Found->second.Declared->Name << " accessed as the wrong type";
    return nullptr;
  }
  return &Found->second;
}

UINT64 GetNumber(UINTN Token) {
  PcdValue *Value = Lookup(Token, false);
  return Value != nullptr ? Value->Number : 0;
}

// A PCD of the buffer kind also ends as RETURN_NOT_FOUND, because Lookup returns null for both
// failures.
RETURN_STATUS SetNumber(UINTN Token, UINT64 Number) {
  PcdValue *Value = Lookup(Token, false);
  if (Value == nullptr) {
    return RETURN_NOT_FOUND;
  }
  Value->Number = Number;
  return RETURN_SUCCESS;
}

} // namespace

namespace Qz::Host {

void ResetPcds() {
  gPcds.clear();
  // The table ends at the entry whose Name is null.
  for (const QZ_HOST_PCD_DEFAULT *Entry = gQzHostPcdDefaults; Entry->Name != nullptr; Entry++) {
    PcdValue Value{Entry, Entry->Value, {}};
    if (Entry->Size == 0) {
      Value.Bytes.assign(Entry->Bytes, Entry->Bytes + Entry->BytesSize);
    }
    gPcds[Entry->Token] = std::move(Value);
  }
}

} // namespace Qz::Host

extern "C" {

UINT8 EFIAPI LibPcdGet8(IN UINTN TokenNumber) {
  return static_cast<UINT8>(GetNumber(TokenNumber));
}
UINT16 EFIAPI LibPcdGet16(IN UINTN TokenNumber) {
  return static_cast<UINT16>(GetNumber(TokenNumber));
}
UINT32 EFIAPI LibPcdGet32(IN UINTN TokenNumber) {
  return static_cast<UINT32>(GetNumber(TokenNumber));
}
UINT64 EFIAPI LibPcdGet64(IN UINTN TokenNumber) {
  return GetNumber(TokenNumber);
}
BOOLEAN EFIAPI LibPcdGetBool(IN UINTN TokenNumber) {
  return GetNumber(TokenNumber) != 0;
}
// The pointer refers to the stored bytes themselves, so it dangles after the next ResetPcds.
VOID *EFIAPI LibPcdGetPtr(IN UINTN TokenNumber) {
  PcdValue *Value = Lookup(TokenNumber, true);
  return Value != nullptr ? Value->Bytes.data() : nullptr;
}
UINTN EFIAPI LibPcdGetSize(IN UINTN TokenNumber) {
  auto Found = gPcds.find(TokenNumber);
  if (Found == gPcds.end()) {
    ADD_FAILURE() << "PCD token " << TokenNumber << " is not a dynamic PCD of the package";
    return 0;
  }
  return Found->second.Declared->Size != 0 ? Found->second.Declared->Size : Found->second.Bytes.size();
}

RETURN_STATUS EFIAPI LibPcdSet8S(IN UINTN TokenNumber, IN UINT8 Value) {
  return SetNumber(TokenNumber, Value);
}
RETURN_STATUS EFIAPI LibPcdSet16S(IN UINTN TokenNumber, IN UINT16 Value) {
  return SetNumber(TokenNumber, Value);
}
RETURN_STATUS EFIAPI LibPcdSet32S(IN UINTN TokenNumber, IN UINT32 Value) {
  return SetNumber(TokenNumber, Value);
}
RETURN_STATUS EFIAPI LibPcdSet64S(IN UINTN TokenNumber, IN UINT64 Value) {
  return SetNumber(TokenNumber, Value);
}
RETURN_STATUS EFIAPI LibPcdSetBoolS(IN UINTN TokenNumber, IN BOOLEAN Value) {
  return SetNumber(TokenNumber, Value != FALSE);
}
RETURN_STATUS EFIAPI LibPcdSetPtrS(IN UINTN TokenNumber, IN OUT UINTN *SizeOfBuffer, IN CONST VOID *Buffer) {
  PcdValue *Value = Lookup(TokenNumber, true);
  if (Value == nullptr || SizeOfBuffer == nullptr || (*SizeOfBuffer != 0 && Buffer == nullptr)) {
    return RETURN_INVALID_PARAMETER;
  }
  // The limit is the declared size, not the current one: a 16-byte PCD set to 4 bytes can be set
  // to 16 again. A longer buffer leaves the value alone and reports the limit through
  // SizeOfBuffer.
  if (*SizeOfBuffer > Value->Declared->BytesSize) {
    *SizeOfBuffer = Value->Declared->BytesSize;
    return RETURN_INVALID_PARAMETER;
  }
  auto *Bytes = static_cast<const UINT8 *>(Buffer);
  Value->Bytes.assign(Bytes, Bytes + *SizeOfBuffer);
  return RETURN_SUCCESS;
}

} // extern "C"

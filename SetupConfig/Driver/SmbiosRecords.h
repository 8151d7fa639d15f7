// SMBIOS records as the setup driver reads them: a bounds-checked view of one record and the walk over every
// record of the SMBIOS service. A field that lies beyond the record's formatted length is absent, and so is a
// string whose number runs past the record's string area.
#pragma once

#include <Cpp/Edk2Dxe.h>
#include <Cpp/Support.h>

extern "C" {
#include <IndustryStandard/SmBios.h>
#include <Protocol/Smbios.h>
}

namespace Smbios {

/// One record: its formatted area (the header's Length, never more than the bytes given) and its string area.
class Record {
public:
  Record() = default;
  /// A record whose formatted area and strings lie inside Bytes.
  explicit Record(Qz::ByteSpan Bytes) : mBytes(Bytes) {
    UINT8 Length = Bytes[1];
    mFormatted   = Length >= sizeof(SMBIOS_STRUCTURE) && Bytes.Holds(0, Length) ? Length : 0;
  }

  bool   Valid() const { return mFormatted != 0; }
  UINT8  Type() const { return Valid() ? mBytes[0] : 0xFF; }
  UINT8  Length() const { return static_cast<UINT8>(mFormatted); }
  UINT16 Handle() const {
    UINT16 Value = 0xFFFF;
    Field(2, Value);
    return Value;
  }

  /// A field of the formatted area; false (Value untouched) when it lies beyond the record's length.
  template <class T>
  bool Field(UINTN Offset, T &Value) const {
    return Offset + sizeof(T) <= mFormatted && mBytes.Read(Offset, Value);
  }
  template <class T>
  bool Has(UINTN Offset) const {
    return Offset + sizeof(T) <= mFormatted;
  }

  /// The string whose number stands at Offset: "" for number 0, NULL when the field or the string is missing or
  /// the string area ends before the string does.
  const CHAR8 *StringAt(UINTN Offset) const {
    UINT8 Number = 0;
    if (!Field(Offset, Number)) {
      return nullptr;
    }
    return String(Number);
  }
  const CHAR8 *String(UINT8 Number) const {
    if (Number == 0) {
      return "";
    }
    UINTN Position = mFormatted;
    for (UINT8 Current = 1; Position < mBytes.Size(); Current++) {
      UINTN End = Position;
      while (End < mBytes.Size() && mBytes[End] != 0) {
        End++;
      }
      if (End == mBytes.Size() || End == Position) {
        return nullptr; // unterminated, or the empty string that ends the area
      }
      if (Current == Number) {
        return reinterpret_cast<const CHAR8 *>(mBytes.Data() + Position);
      }
      Position = End + 1;
    }
    return nullptr;
  }

private:
  Qz::ByteSpan mBytes;
  UINTN        mFormatted = 0;
};

/// The most a record's formatted and string areas may take together; a record that does not end inside it is
/// cut there, and its strings beyond the cut are missing.
constexpr UINTN MaxRecordSize = 0x10000;

/// A view of a record that the SMBIOS service handed out: its extent is found from its own double NUL.
inline Record FromService(const EFI_SMBIOS_TABLE_HEADER *Header) {
  if (Header == nullptr) {
    return {};
  }
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Header);
  UINTN       Size  = Header->Length;
  if (Size < sizeof(SMBIOS_STRUCTURE)) {
    return {};
  }
  // The string area ends with two NULs; a record without strings has them right after its formatted area.
  while (Size + 1 < MaxRecordSize && !(Bytes[Size] == 0 && Bytes[Size + 1] == 0)) {
    Size++;
  }
  return Record(Qz::ByteSpan(Bytes, Size + 2));
}

/// Calls Visit(Record) for every record of the service, in its order.
template <class Visitor>
void ForEachRecord(EFI_SMBIOS_PROTOCOL *Service, Visitor &&Visit) {
  if (Service == nullptr) {
    return;
  }
  EFI_SMBIOS_HANDLE        Handle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TABLE_HEADER *Header = nullptr;
  while (!EFI_ERROR(Service->GetNext(Service, &Handle, nullptr, &Header, nullptr))) {
    Record Current = FromService(Header);
    if (Current.Valid()) {
      Visit(Current);
    }
  }
}

} // namespace Smbios

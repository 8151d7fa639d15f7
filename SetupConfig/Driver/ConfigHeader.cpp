// The header of a configuration request or answer: "GUID=<32 hex digits>&NAME=<hex name>&...".
#include "SetupDriver.h"

#include <Cpp/Support.h>

namespace {

constexpr UINTN GuidDigits    = 32;
constexpr UINTN GuidStart     = 5;  // after "GUID="
constexpr UINTN NameStart     = 43; // after "&NAME="
constexpr UINTN DigitsPerChar = 4;

int HexValue(CHAR16 Digit) {
  if (Digit >= u'0' && Digit <= u'9') {
    return Digit - u'0';
  }
  if (Digit >= u'A' && Digit <= u'F') {
    return Digit - u'A' + 10;
  }
  if (Digit >= u'a' && Digit <= u'f') {
    return Digit - u'a' + 10;
  }
  return -1;
}

bool StartsWith(const CHAR16 *Text, const CHAR16 *Prefix) {
  return StrnCmp(Text, Prefix, StrLen(Prefix)) == 0;
}

} // namespace

EFI_STATUS HexStringToBuffer(OUT UINT8 *Buffer, IN OUT UINTN *BufferSize, IN CONST CHAR16 *Hex,
                             OUT UINTN *DigitCount OPTIONAL) {
  if (BufferSize == nullptr || Hex == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Count = 0;
  while (HexValue(Hex[Count]) >= 0) {
    Count++;
  }
  UINTN Needed = (Count + 1) / 2;
  if (*BufferSize < Needed || (Needed != 0 && Buffer == nullptr)) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  *BufferSize = Needed;
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT8 Nibble = static_cast<UINT8>(HexValue(Hex[Index]));
    if (Index % 2 == 0) {
      Buffer[Index / 2] = static_cast<UINT8>(Nibble << 4);
    } else {
      Buffer[Index / 2] |= Nibble;
    }
  }
  if (DigitCount != nullptr) {
    *DigitCount = Count;
  }
  return EFI_SUCCESS;
}

EFI_STATUS HexNameToUnicode(OUT CHAR16 *Buffer, IN OUT UINTN *BufferSize, IN CONST CHAR16 *Hex, IN UINTN HexLength) {
  if (BufferSize == nullptr || Hex == nullptr || HexLength % DigitsPerChar != 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Characters = HexLength / DigitsPerChar;
  UINTN Needed     = (Characters + 1) * sizeof(CHAR16);
  if (*BufferSize < Needed || Buffer == nullptr) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  *BufferSize = Needed;
  for (UINTN Index = 0; Index < Characters; Index++) {
    UINT16 Value = 0;
    for (UINTN Digit = 0; Digit < DigitsPerChar; Digit++) {
      int Nibble = HexValue(Hex[Index * DigitsPerChar + Digit]);
      if (Nibble < 0) {
        return EFI_INVALID_PARAMETER;
      }
      Value = static_cast<UINT16>((Value << 4) | Nibble);
    }
    Buffer[Index] = Value;
  }
  Buffer[Characters] = u'\0';
  return EFI_SUCCESS;
}

EFI_STATUS ParseConfigHeader(IN CONST CHAR16 *ConfigHdr, OUT EFI_GUID *Guid, OUT CHAR16 **Name) {
  if (Guid == nullptr || Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Name = nullptr;
  if (ConfigHdr == nullptr || StrnLenS(ConfigHdr, NameStart + 1) <= NameStart || !StartsWith(ConfigHdr, u"GUID="_s) ||
      !StartsWith(ConfigHdr + GuidStart + GuidDigits, u"&NAME="_s)) {
    return EFI_INVALID_PARAMETER;
  }

  // Exactly 32 digits, then the '&' checked above.
  UINT8 GuidBytes[sizeof(EFI_GUID)];
  UINTN Size   = sizeof(GuidBytes);
  UINTN Digits = 0;
  if (EFI_ERROR(HexStringToBuffer(GuidBytes, &Size, ConfigHdr + GuidStart, &Digits)) || Digits != GuidDigits) {
    return EFI_INVALID_PARAMETER;
  }

  const CHAR16 *Hex    = ConfigHdr + NameStart;
  UINTN         Length = 0;
  while (HexValue(Hex[Length]) >= 0) {
    Length++;
  }
  if (Hex[Length] != u'&' || Length == 0 || Length % DigitsPerChar != 0) {
    return EFI_INVALID_PARAMETER;
  }

  UINTN   NameSize = (Length / DigitsPerChar + 1) * sizeof(CHAR16);
  CHAR16 *Result   = static_cast<CHAR16 *>(AllocateZeroPool(NameSize));
  if (Result == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(HexNameToUnicode(Result, &NameSize, Hex, Length))) {
    FreePool(Result);
    return EFI_INVALID_PARAMETER;
  }
  CopyMem(Guid, GuidBytes, sizeof(EFI_GUID));
  *Name = Result;
  return EFI_SUCCESS;
}
